// The autocorrelation tool on an event-based recording: the voltage record
// only lays the waveform records one after another (2 x 32 samples each
// after a lead of 100), so every time the tool measures (the rate
// scaling's T, the windows over time, the time block, Hi-Lo, chi2, the
// surrogate trains) runs on the records' time stamps, like the intervals.
// The recordings here are one channel at 32 kHz whose records are stamped
// by hand; their layout is 2 ms per record, far shorter than the stamps.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "acf/acf_graph_sets.h"
#include "acf/acf_poisson.h"
#include "acf/acf_time_image.h"
#include "acf/acf_unit_events.h"
#include "acf/hi_lo.h"
#include "acf/pair_comparisons.h"
#include "acf/pair_workers.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "analyses/event_times.h"
#include "core/cluster_events.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"
#include "replaced_hook.h"

namespace {

class AcfEventBasedTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    acf_clock_ms = [] { return int64_t(2024); };
    kept_ = {continuous_recording, electrode_type, n_channels, samples_per_event, n_channel_timestamps[1]};
    continuous_recording = false;
    electrode_type = 1;
    n_channels = 1;
    samples_per_event = 32;
    sampling_frequency = 32000;
    acf_min_spikes = 100;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    continuous_recording = kept_.continuous;
    electrode_type = kept_.electrode_type;
    n_channels = kept_.channels;
    samples_per_event = kept_.samples_per_event;
    n_channel_timestamps[1] = kept_.stamps;
    timestamp_map.free();
    AcfTest::TearDown();
  }
  // One record per spike on channel 1, in time order, stamped with its
  // time (ms, whole µs); each event sits on its record's event sample and
  // the voltage record ends after the last record.
  void stamp_records(std::vector<std::pair<double, int32_t>> spikes) {
    std::sort(spikes.begin(), spikes.end());
    const int32_t n = int32_t(spikes.size());
    ASSERT_TRUE(timestamp_map.allocate({0, 1}, {n, 1}));
    ASSERT_TRUE(ensure_event_capacity(n));
    for (int32_t k = 1; k <= n; ++k) {
      timestamp_map(k, 1) = std::llround(spikes[std::size_t(k - 1)].first * 1000.0);
      event_time[k] = int32_t(record_event_sample(k));
      event_time_offset[k] = 0.0f;
      event_channel[k] = 1;
      event_cluster[k] = spikes[std::size_t(k - 1)].second;
      n_clusters = std::max(n_clusters, spikes[std::size_t(k - 1)].second);
    }
    n_events = n;
    n_channel_timestamps[1] = n;
    n_samples = int32_t(record_first_sample(n + 1));
    note_event_list_changed();
    acf_forget_unit_events();
    fill_acf_unit_spike_counts();
  }
  // Unit 1 at 10 Hz for 300 s (spikes at 50 + 100 i ms, 3000 of them),
  // then at 20 Hz for 300 s (300025 + 50 j ms, 6000): 9000 records whose
  // layout is 18 s long, stamped up to 599.975 s. On the clock spike t ms
  // stands at sample 32 t; the recording spans 32 x 599975 + 1 samples.
  void two_rate_unit() {
    std::vector<std::pair<double, int32_t>> s;
    for (int32_t i = 0; i < 3000; ++i) s.emplace_back(50.0 + 100.0 * i, 1);
    for (int32_t j = 0; j < 6000; ++j) s.emplace_back(300025.0 + 50.0 * j, 1);
    stamp_records(s);
    current_cluster = 1;
  }
  // Unit 1 firing as a Poisson process at 20 Hz for 600 s (about 12000
  // spikes, whole µs).
  void poisson_unit() {
    mt64_init(4711);
    std::vector<std::pair<double, int32_t>> s;
    for (double t = 0.0;;) {
      t += -std::log(1.0 - mt64_random_half_open()) / 20.0;
      if (t >= 600.0) break;
      s.emplace_back(std::round(t * 1.0e6) / 1000.0, 1);
    }
    stamp_records(s);
    current_cluster = 1;
    cluster_snr[1] = 5.0f;
  }
  // The numbers after `head` on the first run-log line that starts with it.
  std::vector<double> numbers_after(const std::string& head) {
    for (const std::string& l : platform::run_log_lines()) {
      const std::size_t at = l.find(head);
      if (at == std::string::npos) continue;
      std::istringstream in(l.substr(at + head.size()));
      std::vector<double> v;
      for (double x; in >> x;) v.push_back(x);
      return v;
    }
    return {};
  }
  struct Kept {
    bool continuous;
    int32_t electrode_type, channels, samples_per_event, stamps;
  } kept_{};
  ReplacedHook<std::function<int64_t()>> keep_clock_{acf_clock_ms};
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// Clock samples of time stamps at 32 kHz (31.25 µs a sample): whole
// samples toward zero, at least 1, and the last index a 32-bit sample can
// hold for a stamp beyond it. The recording spans one past its last stamp.
TEST_F(AcfEventBasedTest, TimeStampsOnTheClock) {
  const struct {
    int64_t us;
    int32_t sample;
  } cases[] = {{0, 1},          {31, 1},          {62, 1},         {63, 2},
               {1000000, 32000}, {599975000, 19199200}, {-5, 1}, {int64_t(1) << 40, acf_max_clock_sample}};
  for (const auto& c : cases) EXPECT_EQ(acf_clock_sample_of_us(c.us), c.sample) << c.us;
  stamp_records({{0.0, 1}, {500.0, 1}, {14230.0, 2}});
  EXPECT_EQ(acf_n_samples(), 32 * 14230 + 1) << "not the layout's " << n_samples;
  EXPECT_EQ(acf_event_sample(1), 1);
  EXPECT_EQ(acf_event_sample(2), 16000);
  EXPECT_EQ(acf_unit_events(2)->sample, (std::vector<int32_t>{455360}));
  // Read with the waveforms at their times, or continuous, the layout is
  // the clock again.
  waveforms_at_their_times = true;
  EXPECT_EQ(acf_n_samples(), n_samples);
  EXPECT_EQ(acf_event_sample(2), event_time[2]);
  waveforms_at_their_times = false;
}

// An event moved off its record (as realignment moved events before they
// kept to their records) is still timed by its own record: the event of
// record 2, read at its record's event sample, lies 17 samples earlier, in
// record 1's slot.
TEST_F(AcfEventBasedTest, AMovedEventKeepsItsOwnRecordsTime) {
  stamp_records({{0.0, 1}, {500.0, 1}, {14230.0, 2}});
  initial_event_time[2] = event_time[2];
  event_time[2] -= 17;
  ASSERT_LT(event_time[2], record_first_sample(2));
  EXPECT_EQ(acf_event_time_ms(2), 500.0);
  EXPECT_EQ(acf_event_sample(2), 16000);
}

// Windows of the image over the stamps: 600 s in 5 s windows are 120
// (int(599 / 5 + 1)); 60 s windows are 10. The layout's 18 s would give 4
// and 1.
TEST_F(AcfEventBasedTest, WindowsSpanTheTimeStamps) {
  two_rate_unit();
  EXPECT_EQ(acf_window_count(5.0f), 120);
  const std::vector<AcfWindow> w = acf_time_windows(60.0f);
  ASSERT_EQ(w.size(), 10u);
  EXPECT_EQ(w[0].first, 1);
  EXPECT_EQ(w[0].last, 1920001);
  EXPECT_EQ(w[9].last, 32 * 599975 + 1);
  // Each 60 s window of the first half holds 600 spikes, of the second
  // 1200 (the tenth 1199: its last spike opens no pair).
  acf_time_window = 60.0f;
  ASSERT_EQ(fill_acf_image_rows(1), 10);
  for (int32_t r = 1; r <= 10; ++r)
    EXPECT_EQ(acf_window_n_spikes[std::size_t(r)], r <= 5 ? 600 : r < 10 ? 1200 : 1199) << "window " << r;
}

// Hi-Lo on the two-rate unit in 60 s windows: median 600, so the five
// 20 Hz windows are the high-rate group, the five 10 Hz ones the low.
TEST_F(AcfEventBasedTest, HiLoSplitsTheWindowsByRate) {
  two_rate_unit();
  acf_time_window = 60.0f;
  acf_hi_lo_histograms_current_unit();
  EXPECT_EQ(numbers_after("Low, High spike counts="), (std::vector<double>{3000, 5999}));
  EXPECT_EQ(numbers_after("median rate ="), (std::vector<double>{600}));
}

// The block from 5 to 6 minutes holds the 20 Hz spikes of 300.025 s to
// 359.975 s: 1200 of them; the 10 Hz half lies wholly before it.
TEST_F(AcfEventBasedTest, BlockPairsFindTheSpikesInsideTheBlock) {
  two_rate_unit();
  acf_block_begin = 5.0f;
  acf_block_end = 6.0f;
  EXPECT_EQ(count_unit_spikes_inside_block(1), 1200);
  EXPECT_EQ(count_unit_spikes_outside_block(1), 7800);
  acf_limit_snr = false;
  const AcfPointSets sets = acf_block_pair_points(acf_pair_run_now());
  ASSERT_EQ(sets[0].size(), 1u) << "the unit is compared across the block";
  EXPECT_EQ(sets[0][0].x, 9000.0f);
  const auto l = platform::run_log_lines();
  EXPECT_NE(std::find(l.begin(), l.end(), list_directed(1, 1200, 7800)), l.end()) << "unit, inside, outside";
  // The current unit's pair: inside the block every interval is 50 ms
  // (bin floor(100 log10 50 / 4.3923) = 38), drawn as point 38 of the
  // inside set (bins 1..68).
  graph_state.graph_n_sets = 0;
  acf_block_pair_current_unit();
  EXPECT_GT(graph_state.graph_y[2][38], 0.0f);
  EXPECT_EQ(graph_state.set_legend[2], "Unit   1 inside block");
}

// A 20 Hz Poisson train reads about 1 in every bin of its rate-scaled
// histogram (Add's set): T is the 600 s of the stamps, not the layout's
// 24 s.
TEST_F(AcfEventBasedTest, PoissonTrainReadsAboutOne) {
  poisson_unit();
  acf_show_smooth_curve = false;
  acf_time_window = 5.0f;
  fill_acf_image_rows(1);
  add_acf_graph_set();
  const GraphState& g = graph_state;
  ASSERT_EQ(g.set_last_point[1], 69);
  double sum = 0.0;
  for (int32_t p = 23; p <= 69; ++p) {  // bins 22..68, 10 ms to 1 s
    EXPECT_NEAR(g.graph_y[1][std::size_t(p)], 1.0f, 0.3f) << "bin " << p - 1;
    sum += g.graph_y[1][std::size_t(p)];
  }
  EXPECT_NEAR(sum / 47.0, 1.0, 0.05);
}

// Its chi2 against the flat 1, errors from its 120 windows of 5 s: near 1.
TEST_F(AcfEventBasedTest, PoissonTrainChiSquareNearOne) {
  poisson_unit();
  acf_time_window = 5.0f;
  const float chi2 = unit_poisson_chi2(1);
  EXPECT_GT(chi2, 0.5f);
  EXPECT_LT(chi2, 2.0f);
}

// Poisson variance draws its surrogates at the unit's rate over the
// stamps: with N spikes at 20 Hz a bin of w ms holds about C = N x 20 x
// w / 1000 pairs, so the counting-error curve reads 1 + 1 / sqrt(C) (a
// train drawn over the layout would fire 25 times as fast, with 25 times
// the pairs). The mean stays about 1.
TEST_F(AcfEventBasedTest, PoissonVarianceDrawsOverTheTimeStamps) {
  poisson_unit();
  const double n = double(acf_unit_events(1)->size());
  estimate_poisson_variance();
  const GraphState& g = graph_state;
  ASSERT_EQ(g.set_last_point[3], 69);
  for (int32_t b : {30, 45, 61}) {
    const double w = std::pow(10.0, (b + 1) * 0.043923) - std::pow(10.0, b * 0.043923);
    const double c = n * 20.0 * w / 1000.0;
    EXPECT_NEAR(g.graph_y[3][std::size_t(b + 1)] - 1.0, 1.0 / std::sqrt(c), 0.1 / std::sqrt(c)) << "bin " << b;
    EXPECT_NEAR(g.graph_y[1][std::size_t(b + 1)], 1.0f, 0.15f) << "bin " << b;
  }
}

// Gamma and Make Poisson would give events times that no record holds:
// refused with their reason before asking, the unit keeps every event,
// each on its own record.
TEST_F(AcfEventBasedTest, NewSpikeTimesAreRefused) {
  stamp_records({{10.0, 1}, {40.0, 2}, {75.0, 1}, {130.0, 1}, {200.0, 2}});
  std::vector<int32_t> times(event_time.data() + 1, event_time.data() + 6);
  std::vector<int32_t> clusters(event_cluster.data() + 1, event_cluster.data() + 6);
  current_cluster = 1;
  for (int press = 0; press < 3; ++press) {
    platform::run_log_clear();
    if (press == 0) {
      make_unit_gamma();
    } else {
      EXPECT_EQ(make_unit_poisson(press == 1), -1) << "from the button: " << (press == 1);
    }
    EXPECT_EQ(platform::run_log_lines(), std::vector<std::string>{acf_fixed_spike_times_line}) << press;
    for (int32_t i = 1; i <= 5; ++i) {
      EXPECT_EQ(event_time[i], record_event_sample(i)) << "event " << i << " on its record, press " << press;
      EXPECT_EQ(event_cluster[i], clusters[std::size_t(i - 1)]) << "event " << i << ", press " << press;
    }
  }
  EXPECT_EQ(count_cluster_events(1), 3);
  EXPECT_EQ(std::vector<int32_t>(event_time.data() + 1, event_time.data() + 6), times);
}

}  // namespace
