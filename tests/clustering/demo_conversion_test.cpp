// End to end on the demo recording: detection with the default settings,
// then the conversion of channels to clusters. Each unit's spikes are
// matched to events by time; the cluster holding most of a unit's spikes
// must be centred on one of the two sites nearest the unit.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <vector>

#include "app/default_settings.h"
#include "clustering/channel_conversion.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/proto_event_state.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "detection/event_detection_dialog.h"
#include "detection/channel_noise.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// Takes a synthetic recording through a file and back into the program's global arrays, then runs
// detection and conversion on it, each stage working on what the one before left there. The events
// are compared with the demo's known spike list: a first loop counts the clusters each unit's
// spikes landed in, and a second reports each unit and checks its main cluster. The globals are
// emptied at the end because they outlive the test.
TEST(DemoConversion, EachUnitsMainClusterSitsBesideIt) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bw_conversion_demo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(path));
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(path, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);
  make_channel_neighbours();
  fill_method_name_tables();
  set_default_parameters();
  multi_threaded = true;
  inner_threads_allowed = true;
  make_near_channels();
  event_detection_thread(nullptr);
  ASSERT_GT(n_events, 100);
  convert_channels_to_clusters_auto();
  ASSERT_GE(n_clusters, 1);
  // Spike k of unit u -> the nearest event in time (within 5 samples).
  std::vector<std::map<int32_t, int32_t>> per_unit(demo_units + 1);
  std::vector<int32_t> truth(demo_units + 1, 0);
  for (int32_t k = 1; k <= n_fake_spikes; ++k) {
    // Clamping keeps the index inside the tables of demo_units + 1 entries. Slot 0 collects
    // numbers of 0 or less; the report starts at unit 1 and passes it over.
    int32_t t = fake_spike_time[size_t(k)], u = std::clamp(fake_spike_cluster[size_t(k)], 0, demo_units);
    ++truth[size_t(u)];
    // Starting at 6 with a strict comparison accepts distances 0 to 5 and keeps the first event on
    // a tie: for a spike at 1000 and events at 997 and 1003, the lower-numbered event wins.
    int32_t best = -1, best_d = 6;
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t d = std::abs(event_time[i] - t);
      if (d < best_d) best_d = d, best = i;
    }
    // Key -1 counts spikes with no event in reach, key 0 those whose event belongs to no cluster.
    ++per_unit[size_t(u)][best < 0 ? -1 : event_cluster[best]];
  }
  for (int32_t u = 1; u <= demo_units; ++u) {
    const DemoUnit& du = demo_unit_table[size_t(u - 1)];
    // The two sites nearest the unit.
    std::vector<std::pair<double, int32_t>> sites;
    for (int32_t c = 1; c <= demo_channels; ++c) {
      double x, y;
      demo_site_position(c, x, y);
      sites.push_back({std::hypot(x - du.x_um, y - du.y_um), c});
    }
    std::sort(sites.begin(), sites.end());
    int32_t best_cluster = 0, best_count = 0;
    std::cout << "unit " << u << " at (" << du.x_um << ", " << du.y_um << "), " << truth[size_t(u)]
              << " spikes; nearest sites " << sites[0].second << ", " << sites[1].second << ":";
    for (auto [k, n] : per_unit[size_t(u)]) {
      std::cout << " " << (k < 0 ? "missed" : k == 0 ? "unclustered" : "cluster " + std::to_string(k)) << " " << n;
      // Only real clusters compete. The map runs in ascending order, so equal counts keep the
      // lower cluster number.
      if (k > 0 && n > best_count) best_count = n, best_cluster = k;
    }
    if (best_cluster > 0) {
      const double dist = std::hypot(cluster_position[best_cluster].x - du.x_um, cluster_position[best_cluster].y - du.y_um);
      std::cout << "; main cluster " << best_cluster << " centre channel " << template_channels(best_cluster, 1)
                << ", position (" << cluster_position[best_cluster].x << ", " << cluster_position[best_cluster].y
                << "), " << dist << " um from the unit";
      // The position is judged only when the main cluster holds at least half of the unit's
      // spikes: of 41 spikes, 21 are enough (42 >= 41) and 20 are not.
      if (best_count * 2 >= truth[size_t(u)]) {
        int32_t centre = template_channels(best_cluster, 1);
        EXPECT_TRUE(centre == sites[0].second || centre == sites[1].second) << "unit " << u << " centre " << centre;
        EXPECT_LT(dist, 60.0) << "unit " << u;
      }
    }
    std::cout << "\n";
  }
  free_proto_events();
  clear_event_list();
  n_clusters = 0;
  voltage_data.free();
  n_channels = n_samples = 0;
  // The front end is local to this test, so the global pointer to it must be cleared before it
  // goes out of scope.
  platform::set_front_end(nullptr);
}

}  // namespace
