// Gamma and Poisson trains, the Poisson test of units and Poisson variance.
#include <cmath>
#include <random>
#include <string>

#include "acf/acf_dialog.h"
#include "acf/acf_poisson.h"
#include "acf/acf_time_image.h"
#include "acf/unit_acf.h"
#include "../core/lock_holder.h"
#include "acf_fixture.h"
#include "core/cluster_events.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"
#include "recording_snapshot.h"
#include "replaced_hook.h"

namespace {

class AcfPoissonTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    acf_clock_ms = [] { return int64_t(123456); };
  }
  ReplacedHook<std::function<int64_t()>> keep_clock_{acf_clock_ms};
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  std::vector<std::string> lines() { return platform::run_log_lines(); }
  // The unit's samples in list order.
  std::vector<int32_t> samples_of(int32_t k) {
    std::vector<int32_t> s;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == k) s.push_back(event_time[i]);
    return s;
  }
  bool list_in_time_order() {
    for (int32_t i = 2; i <= n_events; ++i)
      if (event_time[i] < event_time[i - 1]) return false;
    return true;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(AcfPoissonTest, CongruentialGenerator) {
  int32_t state = 0;
  EXPECT_EQ(lcg32_random(state), 7271263.0f / 8388608.0f);
  EXPECT_EQ(uint32_t(state), 1013904223u);
  state = 1;
  EXPECT_NEAR(lcg32_random(state), 0.0652289f, 1e-6f);
  EXPECT_EQ(uint32_t(state), 1015568748u);
  // The gamma trains' sequence from -23439.
  state = -23439;
  const int32_t bits[] = {7885596, 6575051, 4003502, 1076789, 5941776};
  for (int32_t b : bits) EXPECT_EQ(lcg32_random(state) * 8388608.0f, float(b));
  EXPECT_EQ(uint32_t(state), 349874704u);
}

TEST_F(AcfPoissonTest, GammaTrainReplacesTheUnit) {
  sampling_frequency = 10000;
  n_samples = 10000 * 600;
  recording_duration = 10.0f;
  const Train tr = gamma_train(5.0, 1, 3);  // about 3000 spikes
  add_unit(1, tr.samples, tr.offsets);
  add_unit(2, {7, 5000000});
  current_cluster = 1;
  acf_sg_order = 2;
  const int32_t n = count_cluster_events(1);
  const std::vector<int32_t> before = samples_of(1);
  responder_.expect_message_box(platform::answer_no, "This will overwrite the spike times for unit     1!");
  make_unit_gamma();
  EXPECT_EQ(samples_of(1), before) << "declined: nothing changes";

  responder_.expect_message_box(platform::answer_yes, "Are you sure?");
  make_unit_gamma();
  const std::vector<int32_t> after = samples_of(1);
  EXPECT_NE(after, before);
  EXPECT_LE(int32_t(after.size()), n) << "events the train has no spike for leave the unit";
  EXPECT_NEAR(double(after.size()), double(n), 4.0 * std::sqrt(double(n)));
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  EXPECT_TRUE(list_in_time_order()) << "the event list stays in time order";
  EXPECT_EQ(samples_of(2), (std::vector<int32_t>{7, 5000000}));
  EXPECT_EQ(acf_unit_spike_count_of(1), int32_t(after.size()));
  // The same press again from a counter at 0 gives the same train.
  std::vector<int32_t> again;
  int32_t counter = 0;
  again = gamma_train_samples(2, n, n, counter);
  counter = 0;
  EXPECT_EQ(gamma_train_samples(2, n, n, counter), again);
  // Order 2: intervals have a dip at short lags, unlike Poisson (order 1).
  int32_t short_gaps = 0;
  for (std::size_t i = 1; i < again.size(); ++i) short_gaps += again[i] - again[i - 1] < 100;  // < 10 ms
  counter = 0;
  const auto poisson = gamma_train_samples(1, n, n, counter);
  int32_t poisson_short = 0;
  for (std::size_t i = 1; i < poisson.size(); ++i) poisson_short += poisson[i] - poisson[i - 1] < 100;
  EXPECT_LT(short_gaps * 4, poisson_short);
}

TEST_F(AcfPoissonTest, GammaKeepsAtMostOneHundredThousand) {
  sampling_frequency = 1000;
  n_samples = 1000 * 2000;  // 2000 s at 75 Hz: 150,000 spikes
  recording_duration = 2000.0f / 60.0f;
  std::vector<int32_t> s(150000);
  for (int32_t i = 0; i < 150000; ++i) s[std::size_t(i)] = 1 + int32_t(int64_t(i) * 13 % 1999000);
  add_unit(1, s);
  current_cluster = 1;
  acf_sg_order = 1;
  responder_.expect_message_box(platform::answer_yes);
  make_unit_gamma();
  EXPECT_NE(std::find(lines().begin(), lines().end(), " Calculated times for  100000"), lines().end());
  EXPECT_EQ(count_cluster_events(1), 100000);
}

TEST_F(AcfPoissonTest, MakePoisson) {
  sampling_frequency = 1000;
  n_samples = 100000;
  std::vector<int32_t> s;
  for (int32_t i = 0; i < 1000; ++i) s.push_back(100 + i * 99);
  add_unit(3, s);
  add_unit(1, {50, 60});
  sort_event_list_by_time();
  fill_acf_unit_spike_counts();
  current_cluster = 3;
  responder_.expect_message_box(platform::answer_yes, "unit     3!");
  const int32_t now = make_unit_poisson(true);
  const auto l = lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[0], " seed = -123456");
  EXPECT_EQ(l.back(), " " + std::to_string(now) + "  spikes now in unit  3");
  const std::vector<int32_t> after = samples_of(3);
  EXPECT_EQ(int32_t(after.size()), now);
  EXPECT_NEAR(double(now), 1000.0 * (100000 - 100) / 100000.0, 4.0 * std::sqrt(1000.0));
  EXPECT_LE(now, 1000) << "at most the unit's own events";
  for (int32_t t : after) EXPECT_LT(t, n_samples - 100) << "no surrogate spike in the last 100 samples";
  EXPECT_TRUE(list_in_time_order());
  EXPECT_EQ(count_cluster_events(0), 1000 - now) << "surplus events leave the unit";
  EXPECT_EQ(samples_of(1), (std::vector<int32_t>{50, 60}));

  // From a batch: silent, no question; declined from the button: nothing.
  platform::run_log_clear();
  make_unit_poisson(false);
  EXPECT_TRUE(lines().empty());
  const auto kept = samples_of(3);
  responder_.expect_message_box(platform::answer_no);
  EXPECT_EQ(make_unit_poisson(true), -1);
  EXPECT_EQ(samples_of(3), kept);
  // A unit counted 0 at opening receives no spikes.
  acf_unit_spike_count[1] = 0;
  current_cluster = 1;
  make_unit_poisson(false);
  EXPECT_EQ(count_cluster_events(1), 0);
}

// While another thread keeps the sorting state (an autosave writing it),
// Gamma and Make Poisson change no event: each is refused with its reason
// once the user has agreed, and the list is exactly as it was while the
// state is held and after. With the state free the same press replaces
// the unit.
TEST_F(AcfPoissonTest, TrainsAreRefusedWhileRunningWorkKeepsTheState) {
  struct Case {
    const char* what;
    const char* refusal;
    std::function<void()> press;
  } cases[] = {
      {"Gamma", "Running work is changing the sorting state; make the gamma train when it has finished",
       [] { make_unit_gamma(); }},
      {"Make Poisson", "Running work is changing the sorting state; make the Poisson train when it has finished",
       [] { make_unit_poisson(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    sampling_frequency = 1000;
    n_samples = 100000;
    recording_duration = 100.0f / 60.0f;
    // Unit 2's events in reverse time order among unit 1's: a reorder
    // would move them.
    add_unit(1, {1000, 3000, 5000, 7000});
    add_unit(2, {6000, 4000, 2000});
    fill_acf_unit_spike_counts();
    current_cluster = 2;
    // Every event's time, channel and cluster in list order.
    const RecordingSnapshot before = RecordingSnapshot::take();
    {
      HeldSortingState held;
      responder_.expect_message_box(platform::answer_yes, "This will overwrite the spike times for unit     2!");
      responder_.expect_message_box(platform::answer_ok, c.refusal);
      c.press();
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      EXPECT_TRUE(RecordingSnapshot::take() == before) << "the list changed while the state was held";
    }
    EXPECT_TRUE(RecordingSnapshot::take() == before);
    responder_.expect_message_box(platform::answer_yes, "unit     2!");
    c.press();
    EXPECT_FALSE(RecordingSnapshot::take() == before) << "with the state free the unit's times are replaced";
    EXPECT_TRUE(list_in_time_order());
  }
}

// Trains of 20.5 minutes at 10 kHz with 60 s windows (the last one half
// full: a window past the end would hold no spikes and widen every bin's
// scatter); S/N above the limit.
class AcfPoissonChi2Test : public AcfPoissonTest {
 protected:
  void SetUp() override {
    AcfPoissonTest::SetUp();
    sampling_frequency = 10000;
    n_samples = 10000 * 1230;
    acf_min_snr = 2.0f;
  }
  void add_with_snr(int32_t k, const Train& tr, float snr) {
    add_unit(k, tr.samples, tr.offsets);
    cluster_snr[k] = snr;
  }
};

TEST_F(AcfPoissonChi2Test, PoissonTrainsNearOneBurstsFarAbove) {
  double sum = 0.0;
  for (int32_t seed = 1; seed <= 10; ++seed) {
    SetUp();
    add_with_snr(1, gamma_train(10.0, 1, uint64_t(seed)), 5.0f);
    const float chi2 = unit_poisson_chi2(1);
    ASSERT_TRUE(std::isfinite(chi2)) << seed;
    sum += chi2;
  }
  EXPECT_GE(sum / 10.0, 0.5);
  EXPECT_LE(sum / 10.0, 2.0);
  // Bursts of 4 spikes 20 ms apart at 3 bursts per second.
  SetUp();
  const Train bursts = gamma_train(3.0, 1, 99);
  Train tr;
  for (std::size_t i = 0; i < bursts.samples.size(); ++i)
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t s = bursts.samples[i] + 200 * j;
      if (s >= n_samples) break;
      tr.samples.push_back(s);
      tr.offsets.push_back(bursts.offsets[i]);
    }
  add_with_snr(1, tr, 5.0f);
  EXPECT_GT(unit_poisson_chi2(1), 20.0f);
}

// The time windows of the image and of the bin errors: a window that would
// start at the recording's last sample holds nothing and is left out.
TEST_F(AcfPoissonChi2Test, WindowsEndWithTheRecording) {
  struct Case {
    int32_t n_samples;
    int32_t count;
    AcfWindow last;
  } cases[] = {
      {10000 * 1200, 20, {1 + 19 * 600000, 10000 * 1200}},          // exactly 20 windows
      {10000 * 1200 + 1, 20, {1 + 19 * 600000, 10000 * 1200 + 1}},  // the 21st would start on the last sample
      {10000 * 1199, 20, {1 + 19 * 600000, 10000 * 1199}},          // the last 59 s long
      {10000 * 1230, 21, {1 + 20 * 600000, 10000 * 1230}},          // the last half full
      {10000 * 100, 2, {600001, 10000 * 100}},                      // 100 s: 60 s and 40 s
  };
  for (const Case& c : cases) {
    n_samples = c.n_samples;
    const std::vector<AcfWindow> w = acf_time_windows(60.0f);
    ASSERT_EQ(int32_t(w.size()), c.count) << c.n_samples;
    EXPECT_EQ(acf_window_count(60.0f), c.count) << c.n_samples;
    EXPECT_EQ(w.back().first, c.last.first) << c.n_samples;
    EXPECT_EQ(w.back().last, c.last.last) << c.n_samples;
    for (const AcfWindow& x : w) EXPECT_LT(x.first, x.last) << c.n_samples << ": no empty window";
  }
}

// The chi2 value of a Poisson train on a recording of exactly 20 windows of
// 60 s, against the value formed here from those 20 windows (the bin
// errors of errors_from_windows): the mean of ((H - 1) / error)^2 over the
// bins from 10 ms to 1 s.
TEST_F(AcfPoissonChi2Test, ChiSquareFromTheRecordingsOwnWindows) {
  n_samples = 10000 * 1200;
  add_with_snr(1, gamma_train(10.0, 1, 7), 5.0f);
  const std::vector<std::pair<int32_t, int32_t>> windows = whole_windows(60);
  ASSERT_EQ(windows.size(), 20u);
  AcfParams p = acf_params_now();
  p.hist_normalise = true;
  AcfHistogram H;
  unit_acf(*acf_unit_events(1), p, H, nullptr, 1, n_samples, acf_all_spikes);
  const std::vector<double> err = errors_from_windows(1, H, windows);
  const int32_t L = acf_last_bin_for(p.log_bin_width), F = int32_t(100.0f / p.log_bin_width);
  double chi2 = 0.0;
  int32_t m = 0;
  for (int32_t b = F; b <= L; ++b) {
    const double e = err[std::size_t(b)];
    if (std::isnan(e)) continue;
    chi2 += (H(b) - 1.0) * (H(b) - 1.0) / (e * e);
    ++m;
  }
  ASSERT_GT(m, 40);
  chi2 /= m;
  EXPECT_NEAR(unit_poisson_chi2(1), chi2, 1.0e-3 * chi2);
  EXPECT_GT(chi2, 0.5) << "a Poisson train: near 1";
  EXPECT_LT(chi2, 2.0);
}

TEST_F(AcfPoissonChi2Test, AreUnitsPoisson) {
  add_with_snr(1, gamma_train(10.0, 1, 4), 5.0f);
  add_with_snr(2, gamma_train(10.0, 1, 5), 2.0f);  // S/N equal to the limit: not tested
  add_with_snr(3, gamma_train(10.0, 1, 6), 3.0f);
  fill_acf_unit_spike_counts();
  acf_limit_snr = false;  // the limit applies whatever the box says
  current_cluster = 2;
  std::vector<int32_t> units;
  std::vector<float> values;
  int32_t n = 0;
  test_units_poisson(units, values, n, 2);
  EXPECT_EQ(units, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(current_cluster, 2) << "given back";
  EXPECT_TRUE(lines().empty()) << "silent unless report = 1";
  // Set 1 holds seven points of another analysis (block-pair similarities
  // numbered 1000 a + b): the chi2 values replace them.
  for (int32_t q = 1; q <= 7; ++q) {
    graph_state.graph_x[1][std::size_t(q)] = 500.0f;
    graph_state.graph_y[1][std::size_t(q)] = -0.5f;
    graph_state.graph_point_value[1][std::size_t(q)] = float(1000 + q);
  }
  graph_state.set_last_point[1] = 7;
  analyse_units_poisson();
  EXPECT_EQ(graph_state.set_last_point[1], 2) << "one point per tested unit";
  EXPECT_EQ(graph_state.graph_point_value[1][1], 1.0f);
  EXPECT_EQ(graph_state.graph_point_value[1][2], 3.0f);
  EXPECT_EQ(graph_state.graph_x[1][1], float(acf_unit_spike_count_of(1)));
  EXPECT_EQ(graph_state.graph_y[1][1], values[0]);
  EXPECT_FALSE(graph_state.graph_error_bars);
  analyse_units_poisson();
  EXPECT_EQ(graph_state.set_last_point[1], 2) << "a second press shows the same units again, not twice";
  // One window only: no value, never "looks Poisson", not plotted.
  n_samples = 10000 * 50;
  acf_forget_unit_events();
  EXPECT_TRUE(std::isnan(unit_poisson_chi2(1)));
}

TEST_F(AcfPoissonChi2Test, PoissonVarianceLeavesTheUnitAndMatchesCountingError) {
  add_with_snr(1, gamma_train(20.0, 2, 8), 5.0f);
  current_cluster = 1;
  const auto before = samples_of(1);
  estimate_poisson_variance();
  EXPECT_EQ(samples_of(1), before) << "the unit keeps its own times";
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u + 100u + 100u + 1u);
  EXPECT_EQ(l[0], " seed = -123456");
  EXPECT_EQ(l[1], " 2");
  EXPECT_EQ(l[100], " 101");
  EXPECT_EQ(l.back(), "finished");
  const GraphState& g = graph_state;
  EXPECT_EQ(g.graph_n_sets, 3);
  EXPECT_EQ(g.set_last_point[1], 69);
  int32_t compared = 0;
  // Bins from about 20 to about 430 ms, with many pairs each; at longer lags
  // the pairs share more spikes and the spread grows past the counting error.
  for (int32_t p = 30; p <= 61; ++p) {
    EXPECT_NEAR(g.graph_y[1][std::size_t(p)], 1.0f, 0.1f) << "mean of Poisson trains near 1, bin " << p - 1;
    const float sd = g.graph_y[2][std::size_t(p)] - 1.0f, counting = g.graph_y[3][std::size_t(p)] - 1.0f;
    EXPECT_NEAR(sd / counting, 1.0f, 0.35f) << "bin " << p - 1;
    ++compared;
  }
  EXPECT_EQ(compared, 32);
}

}  // namespace
