// Detection with the default settings on the demo recording, scored against
// its ground-truth spikes: nearly every true spike of every unit must be
// found within a few samples of its trough, by both methods, with few
// extra events.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "detection/event_detection_dialog.h"
#include "core/proto_event_state.h"
#include "detection_fixture.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/channel_neighbour_tables.h"
#include "app/default_settings.h"
#include "core/method_names.h"

namespace {

struct Score {
  int truth = 0, within1 = 0, within3 = 0, within5 = 0, events = 0, unmatched_events = 0;
  std::array<int, demo_units + 1> unit_truth{}, unit_within3{};  // entry u = unit u
};

// Each true spike is matched to the nearest event (any channel within
// 100 µm of the spike's channel) by time.
Score score_events() {
  Score s;
  s.truth = n_fake_spikes;
  s.events = n_events;
  std::vector<bool> used(size_t(n_events) + 1, false);
  int32_t first = 1;
  for (int32_t k = 1; k <= n_fake_spikes; ++k) {
    int32_t t = fake_spike_time[size_t(k)], c = fake_spike_channel[size_t(k)];
    int32_t u = std::clamp(fake_spike_cluster[size_t(k)], 0, demo_units);
    ++s.unit_truth[size_t(u)];
    while (first <= n_events && event_time[first] < t - 40) ++first;
    int32_t best = -1, best_d = 1000;
    for (int32_t i = first; i <= n_events && event_time[i] <= t + 40; ++i) {
      int32_t d = std::abs(event_time[i] - t);
      if (channel_distance_matrix(c, event_channel[i]) > 100.0f) continue;
      if (d < best_d) best_d = d, best = i;
    }
    if (best < 0) continue;
    used[size_t(best)] = true;
    if (best_d <= 1) ++s.within1;
    if (best_d <= 3) ++s.within3, ++s.unit_within3[size_t(u)];
    if (best_d <= 5) ++s.within5;
  }
  for (int32_t i = 1; i <= n_events; ++i)
    if (!used[size_t(i)]) ++s.unmatched_events;
  return s;
}

TEST(DemoAccuracy, DefaultsFindMostTrueSpikes) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_detection_demo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);
  ASSERT_GT(n_fake_spikes, 100);
  make_channel_neighbours();
  fill_method_name_tables();
  set_default_parameters();
  multi_threaded = true;
  make_near_channels();
  // 2 ms of events sit within both ends: events an alignment pushed past
  // the record would show as bad times.
  // The default test (dynamic multiphasic over 6 samples, 0.3 ms here)
  // asks for a swing of twice the threshold (100 uV) within the window;
  // the demo's troughs (0.22-0.34 ms wide at half depth, 145-240 uV on
  // their own sites) pass it. What is missed is the odd spike that
  // overlaps another unit's. The figures found with the defaults: 99 % of
  // the spikes, one extra event.
  struct Run {
    int32_t method;
    bool stl;
    int min_percent;       // true spikes found within 3 samples
    int min_unit_percent;  // the same, for each unit
    int max_extra_percent; // events that match no true spike
  };
  // The bipolar test also takes the rebounds, which cross the 50 uV
  // threshold on the sites of most units (55-85 uV): proto-event
  // clustering keeps an event 0.75-1.25 ms after the trough of about half
  // of unit 6's spikes, whose rebound is among the widest, and of a few of
  // the others' (about 160 in all), and finds unit 2, midway between sites
  // 5 and 6, on both sites for about a third of its spikes (about 80):
  // about 19 % extra events; lockout keeps the rare rebound that lies
  // beyond the 0.5 ms lockout (about 1 %).
  for (Run run : {Run{4, false, 97, 95, 1}, Run{4, true, 97, 95, 1}, Run{2, false, 97, 95, 25},
                  Run{2, true, 97, 95, 2}}) {
    detection_method = run.method;
    use_spatiotemporal_lockout = run.stl;
    event_detection_thread(nullptr);
    ASSERT_EQ(check_event_times(), 0);
    Score s = score_events();
    std::cout << (run.stl ? "lockout" : "proto-event clustering") << ", method " << run.method << ": " << s.truth
              << " true spikes, " << s.events << " events; found within 1 sample " << s.within1 << ", within 3 "
              << s.within3 << ", within 5 " << s.within5 << "; events matching no spike " << s.unmatched_events
              << "; found within 3 by unit:";
    for (int u = 1; u <= demo_units; ++u) std::cout << " " << s.unit_within3[size_t(u)] << "/" << s.unit_truth[size_t(u)];
    std::cout << "\n";
    EXPECT_GE(s.within3, s.truth * run.min_percent / 100) << run.method << " " << run.stl;
    EXPECT_LE(s.unmatched_events, s.events * run.max_extra_percent / 100) << run.method << " " << run.stl;
    for (int u = 1; u <= demo_units; ++u)
      EXPECT_GE(s.unit_within3[size_t(u)], s.unit_truth[size_t(u)] * run.min_unit_percent / 100)
          << "unit " << u << ", method " << run.method << " " << run.stl;
  }
  free_proto_events();
  clear_event_list();
  voltage_data.free();
  n_channels = n_samples = 0;
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
