// Histogram match options and the Within and Across comparisons.
#include <cmath>
#include <string>

#include "acf/histogram_match.h"
#include "acf/unit_acf.h"
#include "acf/unit_comparisons.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

// Checks how two interval histograms are scored for likeness, and how that score is applied to
// units. The first two tests call the comparison directly on synthetic histograms. The later ones
// go through a fixture that attaches a headless front end and turns the eligibility limits off.
// They add units, refresh the stored spike counts, and then compare half against half within a
// unit or one unit against another. Units, counts, limits and graph state are globals, so the
// counts must be refreshed after the units are added and before anything is compared.
TEST(HistogramMatch, OptionsTable) {
  AcfHistogram a, twice, zero, other;
  AcfIntHistogram ia, itwice, izero, iother;
  for (int32_t b = 0; b <= 68; ++b) {
    a(b) = 1.0f + std::sin(0.3f * float(b)) + 0.02f * float(b);
    twice(b) = 2.0f * a(b);
    other(b) = 1.0f + std::cos(0.7f * float(b));
    // Truncation keeps the integer copies from being exact multiples: at b = 1, a is about 1.3155,
    // so ia is 131 while itwice is 263, not 262.
    ia(b) = int32_t(100.0f * a(b));
    itwice(b) = int32_t(200.0f * a(b));
    iother(b) = int32_t(100.0f * other(b));
  }
  struct Case {
    const AcfHistogram* b;
    const AcfIntHistogram* ib;
    int32_t option;
    float want;
    const char* why;
  } cases[] = {
      {&a, &ia, 1, 1.0f, "identical, correlation"},   {&a, &ia, 2, 1.0f, "identical, areal"},
      {&a, &ia, 3, 1.0f, "identical, smoothed r"},     {&twice, &itwice, 1, 1.0f, "B = 2A, correlation"},
      {&twice, &itwice, 2, 1.0f, "B = 2A, areal (s = 0.5)"}, {&zero, &izero, 1, 1.0f, "zero B, correlation"},
      {&zero, &izero, 2, 1.01f, "zero B, areal"},
  };
  AcfMatchParams p;
  // Histogram a stays the first argument throughout; the zero B rows rely on zero and izero being
  // left unfilled.
  for (const Case& c : cases) {
    p.option = c.option;
    EXPECT_NEAR(compare_interval_histograms(a, *c.b, ia, *c.ib, p), c.want, 1e-5f) << c.why;
  }
  for (int32_t option : {1, 2, 3}) {
    p.option = option;
    EXPECT_LT(compare_interval_histograms(a, other, ia, iother, p), 0.9f) << "different shapes, option " << option;
  }
  platform::run_log_clear();
  p.option = 4;
  // An option outside 1 to 3 scores 0 even for identical histograms and logs one line; clearing
  // the log first makes the count of one exact.
  EXPECT_EQ(compare_interval_histograms(a, a, ia, ia, p), 0.0f);
  ASSERT_EQ(platform::run_log_lines().size(), 1u);
  EXPECT_EQ(platform::run_log_lines()[0], " invalid match option= 4");
}

TEST(HistogramMatch, SmoothedROfNoisyCopiesIsHigherThanPlainR) {
  // Two sparse noisy histograms of one shape: smoothing recovers the shape.
  AcfHistogram a, b;
  AcfIntHistogram ia, ib;
  uint32_t seed = 5;
  // The unsigned product wraps modulo 2^32, and the top 24 bits fit a float exactly, so each draw
  // lies in [-0.5, 0.5) and the sequence repeats on every run.
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24) - 0.5f;
  };
  for (int32_t k = 0; k <= 68; ++k) {
    const float shape = 3.0f + 2.0f * std::sin(0.15f * float(k));
    // a and b take alternate draws from one stream, so they share the shape but not the noise,
    // which reaches up to 1 either way on a shape between 1 and 5.
    a(k) = shape + 2.0f * noise();
    b(k) = shape + 2.0f * noise();
    ia(k) = int32_t(a(k));
    ib(k) = int32_t(b(k));
  }
  AcfMatchParams p;
  p.option = 1;
  const float plain = compare_interval_histograms(a, b, ia, ib, p);
  p.option = 3;
  const float smoothed = compare_interval_histograms(a, b, ia, ib, p);
  EXPECT_GT(smoothed, plain);
  EXPECT_GT(smoothed, 0.9f);
}

class UnitComparisonsTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    // With both limits off, units of a few spikes still take part; a test that needs the spike
    // limit turns it on itself.
    acf_limit_min_spikes = false;
    acf_limit_snr = false;
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  platform::headless::ScriptedResponder responder_;
  // Declared after responder_, whose address it takes, because members are built in declaration
  // order and destroyed in reverse.
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(UnitComparisonsTest, HalfSplits) {
  add_unit(1, {10, 20, 30, 40, 50, 60});
  add_unit(2, {500});
  add_unit(3, {});
  n_clusters = 3;
  fill_acf_unit_spike_counts();
  EXPECT_EQ(acf_half_split(1), 30) << "the third of six events";
  EXPECT_EQ(acf_half_split(2), 500) << "one spike: its first event, the first half empty";
  EXPECT_EQ(acf_half_split(3), 1);
  // Fewer events now than when counted: the unit's own middle.
  acf_unit_spike_count[1] = 40;
  // Half of the stale count, 20, would lie past the six events, so the split falls back to the
  // third event, 30.
  EXPECT_EQ(acf_half_split(1), 30);
}

TEST_F(UnitComparisonsTest, WithinAndAcross) {
  sampling_frequency = 10000;
  n_samples = 10000 * 600;
  add_unit(1, gamma_train(10.0, 1, 1).samples);
  add_unit(2, gamma_train(10.0, 2, 2).samples);
  add_unit(3, {7, 8});
  acf_limit_min_spikes = true;
  acf_min_spikes = 100;
  fill_acf_unit_spike_counts();
  const auto within = get_within_unit_correlations();
  ASSERT_EQ(within.size(), 2u) << "unit 3 fails the spike limit";
  EXPECT_EQ(within[0].n, acf_unit_spike_count_of(1));
  // The results hold eligible units only and count from 0, so within[1] is unit 2; its value
  // equals comparing that unit with itself.
  EXPECT_NEAR(compare_unit_acfs(2, 2), within[1].r, 1e-6f);
  EXPECT_GT(within[1].r, 0.8f) << "the gamma train's dip at short lags shows in both halves";
  EXPECT_LT(std::fabs(within[0].r), 0.5f) << "a Poisson train's flat halves differ only by noise";
  const auto across = get_cross_unit_correlations();
  ASSERT_EQ(across.size(), 2u) << "(1, 2) and (2, 1)";
  EXPECT_EQ(across[0].n, (acf_unit_spike_count_of(1) + acf_unit_spike_count_of(2)) / 2);
  // Two eligible units of two: the last unit is never the early one.
  n_clusters = 2;
  // With unit 3 gone, unit 2 becomes the last unit, so (2, 1) drops out and only (1, 2) remains.
  EXPECT_EQ(get_cross_unit_correlations().size(), 1u);
  n_clusters = 3;
  across_unit_correlation();
  EXPECT_EQ(graph_state.graph_n_sets, 1);
  EXPECT_EQ(graph_state.set_symbol_colour[1], 4);
  // Drawn after the across plot, this adds set 2 beside set 1, with one point for each of the two
  // eligible units.
  within_unit_correlation();
  EXPECT_EQ(graph_state.graph_n_sets, 2);
  EXPECT_EQ(graph_state.set_last_point[2], 2);
  EXPECT_EQ(graph_state.set_symbol_colour[2], 3);
  EXPECT_EQ(graph_state.graph_y_title, "Cross or within-unit Correlation");
}

TEST_F(UnitComparisonsTest, CrossPairsAreBounded) {
  // 72 units of 7 or 8 spikes: 72 x 71 - 71 = 5041 ordered pairs tried.
  for (int32_t k = 1; k <= 72; ++k) {
    std::vector<int32_t> s;
    // Odd units get 8 spikes and even units 7, so units 1 and 2 average 15 / 2 = 7.
    for (int32_t i = 0; i < 7 + (k % 2); ++i) s.push_back(100 * k + 37 * i);
    add_unit(k, s);
  }
  fill_acf_unit_spike_counts();
  const auto across = get_cross_unit_correlations();
  EXPECT_EQ(int32_t(across.size()), 5000);
  EXPECT_EQ(across[0].n, 7) << "the integer mean of 8 and 7";
  // 41 pairs dropped: the line for each of the first ten, then one line
  // counting the other 31.
  std::vector<std::string> told;
  for (const auto& l : platform::run_log_lines())
    if (l.find("arrays rvals and nvals") != std::string::npos) told.push_back(l);
  ASSERT_EQ(told.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(told[i], "!!!!!!!!!!!! Limits of arrays rvals and nvals exceeded") << i;
  EXPECT_EQ(told[10], " 31 further pairs dropped past the limits of arrays rvals and nvals");
}

}  // namespace
