// A whole autosort of the demo recording without a dialog: detection, the
// first pass, the pair stages and the final check end with the closing box;
// every unit ends mostly in one cluster of its own; and
// the run gives the same clusters and event times with the parallel loops
// off and on (four threads).
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <map>
#include <set>
#include <vector>

#include "autosort_run_fixture.h"
#include "app/default_settings.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_state.h"
#include "autosort/sorting_strategy_dialog.h"
#include "autosort/autosort_hooks.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/split_settings.h"
#include "detection/channel_noise.h"
#include "detection/kernel_lookup.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"

namespace {

struct RunResult {
  std::vector<int32_t> clusters, times;
  int32_t n_clusters = 0;
};

RunResult autosort_demo(const std::string& path, bool threaded, platform::headless::ScriptedResponder& r,
                        const std::function<void()>& before_run = {}) {
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  EXPECT_EQ(status, 0);
  autosort_test::prepare_autosort_run(threaded);
  if (before_run) before_run();
  r.expect_message_box(platform::answer_ok, "Finished Autosort");
  const int saved = omp_get_max_threads();
  if (threaded) omp_set_num_threads(4);
  run_autosort();
  omp_set_num_threads(saved);
  RunResult out;
  out.n_clusters = n_clusters;
  for (int32_t e = 1; e <= n_events; ++e) {
    out.clusters.push_back(event_cluster[e]);
    out.times.push_back(event_time[e]);
  }
  return out;
}

// The event nearest in time (within 10 samples) to each true spike, on a
// channel within 100 µm of the spike's site; 0 when none.
std::vector<int32_t> match_spikes() {
  std::vector<int32_t> match(size_t(n_fake_spikes) + 1, 0);
  for (int32_t k = 1; k <= n_fake_spikes; ++k) {
    const int32_t t = fake_spike_time[size_t(k)], c = fake_spike_channel[size_t(k)];
    int32_t best = 0, best_d = 11;
    for (int32_t i = 1; i <= n_events; ++i) {
      const int32_t d = std::abs(event_time[i] - t);
      if (d < best_d && channel_distance_matrix(c, event_channel[i]) <= 100.0f) best_d = d, best = i;
    }
    match[size_t(k)] = best;
  }
  return match;
}

TEST(DemoAutosort, UnitsFoundAndSerialEqualsParallel) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_demo_autosort_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));

  const RunResult parallel = autosort_demo(path, true, r);
  const RunResult serial = autosort_demo(path, false, r);
  EXPECT_TRUE(r.all_used()) << r.unused();
  EXPECT_EQ(serial.n_clusters, parallel.n_clusters);
  EXPECT_EQ(serial.clusters, parallel.clusters);
  EXPECT_EQ(serial.times, parallel.times);
  ASSERT_GE(n_clusters, 2);
  EXPECT_EQ(n_bw_pairs, n_clusters * (n_clusters - 1) / 2);

  const std::vector<int32_t> match = match_spikes();
  std::set<int32_t> own_clusters;
  for (int32_t u = 1; u <= demo_units; ++u) {
    std::map<int32_t, int32_t> per_cluster;
    int32_t spikes = 0;
    for (int32_t k = 1; k <= n_fake_spikes; ++k) {
      if (fake_spike_cluster[size_t(k)] != u) continue;
      ++spikes;
      const int32_t e = match[size_t(k)];
      ++per_cluster[e > 0 ? event_cluster[e] : 0];
    }
    int32_t best = 0, best_count = 0;
    for (auto [cluster, count] : per_cluster)
      if (cluster != 0 && count > best_count) best = cluster, best_count = count;
    // Every unit of the demo fires well over min_cluster_size times; the
    // two clusters unit 2 starts in (one per site) are merged by now.
    EXPECT_GE(best_count * 10, spikes * 8) << "unit " << u;
    EXPECT_GE(best_count * 10, count_cluster_events(best) * 9) << "unit " << u;
    EXPECT_TRUE(own_clusters.insert(best).second) << "unit " << u << " shares cluster " << best;
  }

  clear_event_list();
  voltage_data.free();
  n_channels = n_samples = 0;
  n_clusters = 0;
  clear_pair_status_lists();
  multi_threaded = false;
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

// A depth typed into the Sorting strategy dialog, then a typing that is
// refused on the way ("5" of "51" is a depth, taken at once; "51" is not,
// and changes nothing): the demo sorts as with the depth 5 typed alone, the
// table made for it in use; and, from the defaults, Cancel puts back the
// depth of the opening, so the refused typing and Cancel sort as no typing
// at all.
TEST(DemoAutosort, ARefusedDepthSortsAsTheDepthItsTakenKeyLeft) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bw_demo_refused_depth_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));
  auto type_keys = [](platform::Dialog& d, int id, const std::string& text) {
    for (size_t k = 1; k <= text.size(); ++k) d.user_type_text(id, text.substr(0, k));
    d.user_finish_text(id);
  };
  // The strategy dialog with these typings into the depth, closed so.
  auto strategy = [&](std::vector<std::string> typings, int close_with) {
    return [&r, &type_keys, typings, close_with] {
      r.expect_message_box(platform::answer_ok, "critically affect sorting performance");
      r.expect_dialog(172, [&type_keys, typings, close_with](platform::Dialog& d) {
        for (const std::string& t : typings) type_keys(d, 1060, t);
        d.user_press(close_with);
      });
      sorting_strategy_dialog();
    };
  };
  const RunResult five = autosort_demo(path, false, r, strategy({"5"}, 1));
  const RunResult twelve_then_refused = autosort_demo(path, false, r, strategy({"12", "51"}, 1));
  EXPECT_EQ(twelve_then_refused.n_clusters, five.n_clusters);
  EXPECT_EQ(twelve_then_refused.clusters, five.clusters);
  EXPECT_EQ(twelve_then_refused.times, five.times);
  const RunResult untouched = autosort_demo(path, false, r);
  const RunResult refused_and_cancelled = autosort_demo(path, false, r, strategy({"51"}, 2));
  EXPECT_EQ(refused_and_cancelled.n_clusters, untouched.n_clusters);
  EXPECT_EQ(refused_and_cancelled.clusters, untouched.clusters);
  EXPECT_EQ(refused_and_cancelled.times, untouched.times);
  EXPECT_TRUE(r.all_used()) << r.unused();

  set_sorting_strategy_defaults();
  clear_event_list();
  voltage_data.free();
  n_channels = n_samples = 0;
  n_clusters = 0;
  clear_pair_status_lists();
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
