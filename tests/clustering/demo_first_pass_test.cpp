// The first pass of autosort on the demo recording, end to end in the
// process: detection with the defaults, conversion of channels to
// clusters, then the split of every cluster (a cluster left too small is
// deleted, as the first pass does). Each unit's spikes are followed into
// the clusters: the share in its best cluster and the number of clusters
// holding a tenth or more of them; one trial table is printed.
//
// Figures found on the demo: units 1 and 3 to 6 end in one cluster
// each (92 % to 98 % of their spikes; the rest unclustered by the final
// cleaning, mostly spikes that overlap another unit's); unit 2, midway
// between two sites, in one cluster per site (57 % and 34 %).
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <vector>

#include "app/default_settings.h"
#include "clustering/autosort_split.h"
#include "clustering/channel_conversion.h"
#include "clustering/cluster_edits.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_events.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "detection/event_detection_dialog.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "split_fixture.h"

namespace {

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

TEST(DemoFirstPass, UnitsEndInTheirOwnClusters) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_first_pass_demo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);
  make_channel_neighbours();
  fill_method_name_tables();
  set_default_parameters();
  init_kernel_table();
  multi_threaded = true;
  make_near_channels();
  const auto t0 = std::chrono::steady_clock::now();
  event_detection_thread(nullptr);
  const auto t1 = std::chrono::steady_clock::now();
  ASSERT_GT(n_events, 300);
  convert_channels_to_clusters_auto();
  const auto t2 = std::chrono::steady_clock::now();
  ASSERT_GT(n_clusters, 0);
  const int32_t converted = n_clusters;

  // The first pass: every cluster split in turn; the trial table of the
  // first cluster goes to the run log.
  platform::run_log_clear();
  verbose_run_log = true;
  for (int32_t k = 1; k <= n_clusters;) {
    bool too_small = false, max_reached = false;
    const int32_t before = k;
    subcluster_cluster_auto(k, too_small, max_reached);
    verbose_run_log = false;
    ASSERT_FALSE(max_reached);
    if (k > n_clusters) break;
    if (k != before) continue;  // an empty number was passed over
    if (count_cluster_events(k) < min_cluster_size) delete_cluster(k);
    else ++k;
  }
  const auto t3 = std::chrono::steady_clock::now();
  auto ms = [](auto a, auto b) { return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count(); };
  std::cout << "detection " << ms(t0, t1) << " ms, conversion " << ms(t1, t2) << " ms, first pass " << ms(t2, t3)
            << " ms\n";
  bool in_table = false;
  for (const auto& l : platform::run_log_lines()) {
    if (l.rfind("  # sigma", 0) == 0) in_table = true;
    else if (in_table && (l.empty() || l[0] != ' ')) break;
    if (in_table) std::cout << l << "\n";
  }

  const std::vector<int32_t> match = match_spikes();
  std::cout << converted << " clusters after conversion, " << n_clusters << " after the first pass\n";
  for (int32_t u = 1; u <= demo_units; ++u) {
    std::map<int32_t, int32_t> per_cluster;
    int32_t spikes = 0;
    for (int32_t k = 1; k <= n_fake_spikes; ++k) {
      if (fake_spike_cluster[size_t(k)] != u) continue;
      ++spikes;
      const int32_t e = match[size_t(k)];
      ++per_cluster[e > 0 ? event_cluster[e] : 0];
    }
    // The clusters holding a tenth or more of the unit's spikes.
    std::vector<int32_t> pieces;
    int32_t in_pieces = 0;
    for (auto [cluster, count] : per_cluster)
      if (cluster != 0 && count * 10 >= spikes) pieces.push_back(cluster), in_pieces += count;
    std::cout << "unit " << u << ": " << spikes << " spikes, " << in_pieces << " (" << (100 * in_pieces / spikes)
              << " %) in " << pieces.size() << " clusters holding a tenth or more:";
    for (int32_t k : pieces) std::cout << " cluster " << k << " " << per_cluster[k] << " of " << count_cluster_events(k);
    std::cout << "; unclustered " << per_cluster[0] << "\n";
    // Each unit stays whole (at least 80 % in one cluster), except unit 2,
    // midway between sites 5 and 6: the conversion makes a cluster of its
    // events on each site and the first pass keeps both (the pair stages
    // of autosort merge them). Every piece is mostly this unit's spikes.
    EXPECT_EQ(pieces.size(), u == 2 ? 2u : 1u) << "unit " << u;
    EXPECT_GE(in_pieces * 10, spikes * 8) << "unit " << u;
    for (int32_t k : pieces)
      EXPECT_GE(per_cluster[k] * 10, count_cluster_events(k) * 9) << "unit " << u << ": cluster " << k
                                                                   << " is mostly other spikes";
  }

  clear_event_list();
  voltage_data.free();
  n_channels = n_samples = 0;
  n_clusters = 0;
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
