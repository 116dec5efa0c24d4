// A whole autosort of a busy recording gives the same events, times,
// channels and clusters with the parallel loops off and with eight
// threads. The recording: 16 sites in two staggered columns (25 µm pitch,
// 30 µm apart), 30 kHz, 40 s, Gaussian noise of 10 µV, five units with
// realistic spikes (troughs 0.2-0.3 ms wide at half depth, a smaller,
// slower rebound, footprints falling off over 40 µm), two pairs of them
// sharing sites so that the channel clusters must be split, and one unit
// firing at 65 Hz so that a cluster holds well over 2,048 events (the
// demo's clusters hold about a hundred): its trial series samples its
// points and runs its trials side by side, and the pair overlaps sample
// subsets of its events.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../detection/detection_fixture.h"
#include "autosort/autosort_driver.h"
#include "autosort_run_fixture.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

constexpr int32_t fs = 30000, channels = 16, seconds = 40;

struct Unit {
  double x, y, z, amp_uv, sd_ms, rate_hz;
};
const Unit units[] = {
    {0.0, 60.0, 15.0, 180.0, 0.10, 65.0},  // the busy unit
    {15.0, 85.0, 20.0, 150.0, 0.12, 25.0},  // shares its sites
    {30.0, 200.0, 15.0, 200.0, 0.09, 20.0},
    {10.0, 230.0, 25.0, 130.0, 0.13, 15.0},  // shares the third one's sites
    {20.0, 330.0, 15.0, 160.0, 0.11, 10.0},
};

void make_busy_recording() {
  const int32_t n = fs * seconds;
  detection_test::make_recording(channels, n, fs, 0.25f);
  autosort_test::two_column_layout(25);
  for (int32_t c = 1; c <= channels; ++c) detection_test::fill_gaussian(c, 40.0f, uint32_t(300 + c));  // 10 µV
  std::mt19937 gen(41);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (const Unit& u : units) {
    double t = 200.0;
    while (true) {
      // A refractory 2 ms, then exponential intervals.
      t += fs * (0.002 - std::log(u01(gen) + 1e-12) / u.rate_hz);
      if (t >= n - 200) break;
      for (int32_t c = 1; c <= channels; ++c) {
        const double dx = channel_xy[c].x - u.x, dy = channel_xy[c].y - u.y;
        const double d = std::sqrt(dx * dx + dy * dy + u.z * u.z);
        const double a = u.amp_uv / (1.0 + (d / 40.0) * (d / 40.0)) * 4.0;  // A/D units
        for (int32_t j = -30; j < 120; ++j) {
          const double ms = j * 1000.0 / fs;
          const double v = -std::exp(-0.5 * (ms / u.sd_ms) * (ms / u.sd_ms)) +
                           0.3 * std::exp(-0.5 * ((ms - 0.5) / 0.3) * ((ms - 0.5) / 0.3));
          const int64_t s = int64_t(t) + j;
          voltage_data(s, c) = int16_t(std::clamp<double>(voltage_data(s, c) + a * v, -32768, 32767));
        }
      }
    }
  }
}

struct RunResult {
  std::vector<int32_t> clusters, times, channels_of;
  int32_t n_clusters = 0, largest = 0;
};

RunResult sort_busy_recording(bool threaded, platform::headless::ScriptedResponder& r) {
  clear_event_list();
  n_clusters = 0;
  autosort_test::prepare_autosort_run(threaded);
  r.expect_message_box(platform::answer_ok, "Finished Autosort");
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threaded ? 8 : 1);
  run_autosort();
  omp_set_num_threads(saved);
  RunResult out;
  out.n_clusters = n_clusters;
  for (int32_t e = 1; e <= n_events; ++e) {
    out.clusters.push_back(event_cluster[e]);
    out.times.push_back(event_time[e]);
    out.channels_of.push_back(event_channel[e]);
  }
  for (int32_t k = 1; k <= n_clusters; ++k) out.largest = std::max(out.largest, count_cluster_events(k));
  return out;
}

TEST(LargeClusterAutosort, SerialEqualsEightThreads) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  make_busy_recording();

  const RunResult serial = sort_busy_recording(false, r);
  const RunResult parallel = sort_busy_recording(true, r);
  EXPECT_TRUE(r.all_used()) << r.unused();
  // The run sorted: several clusters, one of them large.
  EXPECT_GE(serial.n_clusters, 3);
  EXPECT_GT(serial.largest, 2048);
  EXPECT_EQ(serial.n_clusters, parallel.n_clusters);
  EXPECT_EQ(serial.largest, parallel.largest);
  EXPECT_EQ(serial.times, parallel.times);
  EXPECT_EQ(serial.channels_of, parallel.channels_of);
  EXPECT_EQ(serial.clusters, parallel.clusters);

  clear_event_list();
  detection_test::close_recording_for_test();
  n_clusters = 0;
  clear_pair_status_lists();
  multi_threaded = false;
  platform::set_front_end(nullptr);
}

}  // namespace
