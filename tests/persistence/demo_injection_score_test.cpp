// Ground truth end to end on the demo recording, in the process: the demo
// is read with its own known spikes, which give the clusters (one per
// unit) and their templates; 200 spikes of cluster 1 with a second
// template recorded as ground truth are injected; the record is detected
// and Test scores it. The
// percentage, hit count and false-positive count that Test writes to the
// run log must equal a plain count over every test spike and every event
// (first event in list order within 14 samples and 250 µm). Recall and
// precision are printed for the record.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "app/default_settings.h"
#include "app/reader_thread.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/channel_noise.h"
#include "detection/event_detection_dialog.h"
#include "detection/kernel_lookup.h"
#include "persistence/demo_recording.h"
#include "templates/cluster_refresh.h"
#include "persistence/test_data_state.h"
#include "persistence/test_injection.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"

namespace {

struct BruteCount {
  int32_t hits = 0, scored = 0, false_positives = 0;
  int32_t injected_hits = 0, injected = 0;
};

// Each test spike with a channel takes the first event of the list within
// 13 samples and nearer than 250 µm; events taken by none are false.
BruteCount brute_count(int32_t first_injected) {
  BruteCount b;
  std::vector<char> taken(size_t(n_events) + 1, 0);
  for (int32_t i = 1; i <= n_fake_spikes; ++i) {
    const int32_t c = fake_spike_channel[size_t(i)];
    if (c < 1 || c > n_channels) continue;
    ++b.scored;
    const bool injected = i >= first_injected;
    b.injected += injected;
    for (int32_t e = 1; e <= n_events; ++e) {
      const double dx = channel_xy[c].x - channel_xy[event_channel[e]].x;
      const double dy = channel_xy[c].y - channel_xy[event_channel[e]].y;
      if (std::abs(event_time[e] - fake_spike_time[size_t(i)]) < 14 && std::sqrt(dx * dx + dy * dy) < 250.0) {
        ++b.hits;
        b.injected_hits += injected;
        taken[size_t(e)] = 1;
        break;
      }
    }
  }
  for (int32_t e = 1; e <= n_events; ++e) b.false_positives += !taken[size_t(e)];
  return b;
}

std::string log_line_starting(const std::string& start) {
  for (const std::string& l : platform::run_log_lines())
    if (l.rfind(start, 0) == 0) return l;
  return "";
}

TEST(DemoInjectionScore, LoggedFiguresEqualABruteForceCount) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bw_demo_injection_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));
  // The reader's completion steps as the program installs them (site
  // spacing, neighbours, near channels).
  install_tsf_completion_steps();
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);
  ASSERT_GT(site_spacing, 0);
  make_channel_neighbours();
  fill_method_name_tables();
  set_default_parameters();
  init_kernel_table();
  multi_threaded = true;
  make_near_channels();
  const int32_t demo_spikes = n_fake_spikes;
  ASSERT_GT(demo_spikes, 100);

  // Clusters to take the templates from: the demo's units, from its own
  // known spikes.
  ASSERT_TRUE(ensure_event_capacity(demo_spikes));
  for (int32_t i = 1; i <= demo_spikes; ++i) {
    event_time[i] = fake_spike_time[size_t(i)];
    initial_event_time[i] = event_time[i];
    event_channel[i] = fake_spike_channel[size_t(i)];
    event_cluster[i] = fake_spike_cluster[size_t(i)];
  }
  n_events = demo_spikes;
  n_clusters = demo_units;
  set_template_length();
  make_all_templates();

  // Template 2: a cluster centred in template 1's column (its spikes are
  // recorded on the site template 1 sits on), else cluster 1 itself.
  auto centre_x = [](int32_t k) { return channel_xy[template_channels(k, 1)].x; };
  int32_t template2 = 1;
  for (int32_t k = 2; k <= n_clusters && template2 == 1; ++k)
    if (n_template_channels[k] > 0 && centre_x(k) == centre_x(1)) template2 = k;
  InjectionSettings s;
  s.n_spikes = 200;
  s.add_template2 = true;
  s.template2 = template2;
  s.original_position = true;
  s.random_times = true;
  injection_batch = 0;
  InjectionResult injected = inject_template_spikes(1, s);
  ASSERT_EQ(injected.status, InjectionStatus::done);
  ASSERT_EQ(n_fake_spikes, demo_spikes + 200);

  clear_event_list();
  event_detection_thread(nullptr);
  ASSERT_GT(n_events, 0);
  const BruteCount b = brute_count(demo_spikes + 1);

  platform::run_log_clear();
  ASSERT_TRUE(test_event_detection());
  const std::string correct = log_line_starting("% correct");
  const std::string false_pos = log_line_starting("false positive rate=");
  char want[128];
  std::snprintf(want, sizeof want, "%% correct          = %5.1f     %8d%8d", 100.0 * b.hits / b.scored, b.hits,
                b.scored);
  EXPECT_EQ(correct, want);
  const std::string total = "total number=";
  ASSERT_NE(false_pos.find(total), std::string::npos) << false_pos;
  EXPECT_EQ(std::stoi(false_pos.substr(false_pos.find(total) + total.size())), b.false_positives) << false_pos;
  // The matched events are cluster 1, the others keep theirs.
  int32_t in_cluster1 = 0;
  for (int32_t e = 1; e <= n_events; ++e) in_cluster1 += event_cluster[e] == 1;
  EXPECT_GE(in_cluster1, n_events - b.false_positives);

  const double recall = double(b.hits) / b.scored;
  const double precision = double(n_events - b.false_positives) / n_events;
  std::cout << "test spikes " << b.scored << " (" << demo_spikes << " of the demo, 200 injected), events " << n_events
            << ", hits " << b.hits << " (injected " << b.injected_hits << " of " << b.injected << "), false positives "
            << b.false_positives << " (template 2 = cluster " << template2 << "); recall " << recall << ", precision " << precision << "\n"
            << correct << "\n" << false_pos << "\n";
  // The injected spikes are copies of a cluster's template well above the
  // noise: detection finds nearly all of them.
  EXPECT_EQ(b.injected, 200) << "every injected spike is recorded on a site";
  EXPECT_GE(b.injected_hits * 10, b.injected * 9);

  close_recording();
  clear_test_spike_list();
  // Template channel lists outlive a closed recording; later tests in this
  // process start without them.
  template_channels.free();
  n_template_channels.fill(0);
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
