// Peaks of the autocorrelation curve: the validity test on synthetic
// curves, markers, bin errors, the measures table, and the Add, Delete,
// Reset and Sav-Gol buttons on trains with and without a rhythm.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "acf/acf_graph_sets.h"
#include "acf/acf_peaks.h"
#include "acf/acf_time_image.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

class AcfPeaksTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    init_graph_defaults();
    clear_acf_peaks();
    platform::set_front_end(&fe_);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// One maximum at point `peak` of a 101-point curve with error 1 at every
// point: a line from y_first at point 0 up to `top`, down to a minimum
// y_min at point 80, then up to the end.
struct Curve {
  std::vector<float> x, y, e;
};
Curve one_peak(int32_t peak, float top, float y_first, float y_min, float err) {
  Curve c;
  for (int32_t i = 0; i <= 100; ++i) {
    float v;
    if (i <= peak)
      v = y_first + (top - y_first) * float(i) / float(peak);
    else if (i <= 80)
      v = top + (y_min - top) * float(i - peak) / float(80 - peak);
    else
      v = y_min + 0.01f * float(i - 80);
    c.x.push_back(float(i + 1));
    c.y.push_back(v);
    c.e.push_back(err);
  }
  return c;
}

TEST_F(AcfPeaksTest, ValidityTable) {
  struct Case {
    int32_t peak;
    float top, first, min, err;
    bool valid;
    const char* why;
  } cases[] = {
      {40, 10.0f, 5.0f, 7.0f, 1.0f, true, "2.5 error units left, 1.5 right"},
      {40, 10.0f, 7.0f, 5.0f, 1.0f, true, "1.5 left, 2.5 right"},
      {40, 10.0f, 7.0f, 7.0f, 1.0f, false, "1.5 on both sides"},
      {40, 10.0f, 9.0f, 5.0f, 0.2f, false, "a neighbour at 90 % of the peak"},
      {40, 10.0f, 8.9f, 5.0f, 0.2f, true, "just below 90 %"},
      {15, 10.0f, 5.0f, 5.0f, 1.0f, false, "within 20 points of point 1"},
      {21, 10.0f, 5.0f, 5.0f, 1.0f, true, "21 points away"},
  };
  for (const Case& c : cases) {
    const Curve k = one_peak(c.peak, c.top, c.first, c.min, c.err);
    platform::run_log_clear();
    find_acf_peaks(k.x.data(), k.y.data(), k.e.data(), int32_t(k.x.size()));
    ASSERT_EQ(acf_peak_table.n_acf_peaks, 1) << c.why;
    EXPECT_EQ(acf_peak_table.acf_peak_keep[1], c.valid) << c.why;
    EXPECT_EQ(acf_peak_table.acf_peaks[1].peak_time_ms, float(c.peak + 1));
    EXPECT_EQ(acf_peak_table.acf_peaks[1].height, c.top);
    const auto lines = platform::run_log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "   ");
    EXPECT_EQ(lines[1].back() == '*', c.valid) << lines[1];
  }
}

TEST_F(AcfPeaksTest, PlateausMarkersAndTheFiftyPeakBound) {
  // A rising plateau then a fall: one maximum at the plateau's last point.
  const std::vector<float> x = {1, 2, 3, 4, 5, 6}, y = {1, 2, 2, 2, 1, 0.5f}, e(6, 0.1f);
  acf_peak_table.acf_peak_keep[1] = true;  // flags left by an earlier detection
  acf_peak_table.acf_peak_keep[5] = true;
  find_acf_peaks(x.data(), y.data(), e.data(), 6);
  ASSERT_EQ(acf_peak_table.n_acf_peaks, 1);
  EXPECT_EQ(acf_peak_table.acf_peaks[1].peak_time_ms, 4.0f) << "the plateau's last point";
  EXPECT_FALSE(acf_peak_table.acf_peak_keep[1]) << "judged afresh: too close to its neighbours";
  EXPECT_TRUE(acf_peak_table.acf_peak_keep[5]) << "beyond the peaks found the flags stay";
  acf_peak_table.acf_peak_keep[5] = false;
  // A saw of 80 teeth: 50 records, the rest left out with one line.
  std::vector<float> sx, sy, se;
  for (int i = 0; i < 161; ++i) {
    sx.push_back(float(i));
    sy.push_back(i % 2 ? 2.0f : 1.0f);
    se.push_back(1.0f);
  }
  platform::run_log_clear();
  acf_peak_table.acf_peaks[3].gof = 7.0f;  // left from an earlier measure
  find_acf_peaks(sx.data(), sy.data(), se.data(), 161);
  EXPECT_EQ(acf_peak_table.n_acf_peaks, 50);
  EXPECT_EQ(acf_peak_table.acf_peaks[3].gof, 0.0f) << "a detection clears the measures of its records";
  int told = 0;
  for (const auto& l : platform::run_log_lines()) told += l.find("peaks: the rest are left out") != std::string::npos;
  EXPECT_EQ(told, 1);
  // Markers: kept peaks in set 3 (colour 4), the others in set 4 (colour 1).
  acf_peak_table.acf_peak_keep[2] = true;
  show_acf_peak_markers();
  EXPECT_EQ(graph_state.graph_n_sets, 4);
  EXPECT_EQ(graph_state.set_last_point[3], 1);
  EXPECT_EQ(graph_state.set_last_point[4], 49);
  EXPECT_FLOAT_EQ(graph_state.graph_y[3][1], 1.15f * 2.0f);
  EXPECT_EQ(graph_state.graph_x[3][1], acf_peak_table.acf_peaks[2].peak_time_ms);
  EXPECT_EQ(graph_state.set_symbol_colour[3], 4);
  EXPECT_EQ(graph_state.set_symbol_colour[4], 1);
  EXPECT_EQ(graph_state.set_symbol_type[3], 6);
  EXPECT_EQ(graph_state.set_line_style[4], 0);
}

// A curve that lies at about 0 for its first 60 points, with rounding
// ripples of 1e-22 there, before a real bump: the ripples are no peaks,
// so the bump is the first and only one.
TEST_F(AcfPeaksTest, RipplesAreNotPeaks) {
  std::vector<float> x, y, e;
  for (int32_t i = 0; i < 200; ++i) {
    x.push_back(float(i + 1));
    e.push_back(0.05f);
    if (i < 60)
      y.push_back(i % 2 ? 1.0e-22f : (i % 4 ? -1.0e-22f : 3.0e-23f));
    else
      y.push_back(std::min(1.0f, float(i - 60) / 20.0f) + 2.0f * std::exp(-float((i - 120) * (i - 120)) / 200.0f));
  }
  platform::run_log_clear();
  find_acf_peaks(x.data(), y.data(), e.data(), int32_t(x.size()));
  ASSERT_EQ(acf_peak_table.n_acf_peaks, 1);
  EXPECT_EQ(acf_peak_table.acf_peaks[1].peak_time_ms, 121.0f);
  EXPECT_TRUE(acf_peak_table.acf_peak_keep[1]);
  EXPECT_EQ(platform::run_log_lines().size(), 2u) << "one line for the one maximum";
  // A bump in the flat stretch counts once it rises 1 % of the curve's
  // range (3) above its neighbours: 0.01 does not, 0.1 does.
  for (auto [bump, peaks] : {std::pair{0.01f, 1}, std::pair{0.1f, 2}}) {
    y[30] = bump;
    find_acf_peaks(x.data(), y.data(), e.data(), int32_t(x.size()));
    ASSERT_EQ(acf_peak_table.n_acf_peaks, peaks) << bump;
  }
  // In time order: the small bump (within 20 points of its neighbours,
  // not valid), then the valid one.
  EXPECT_EQ(acf_peak_table.acf_peaks[1].peak_time_ms, 31.0f);
  EXPECT_FALSE(acf_peak_table.acf_peak_keep[1]);
  EXPECT_EQ(acf_peak_table.acf_peaks[2].peak_time_ms, 121.0f);
  EXPECT_TRUE(acf_peak_table.acf_peak_keep[2]);
}

TEST_F(AcfPeaksTest, BinErrorsFromTheWindows) {
  n_samples = 179999;  // three windows of 60 s at 1 kHz
  acf_normalise_across_time = true;
  // Bin 10 varies over the windows (1, 2, 3), bin 11 is 0 everywhere.
  acf_image_at(10, 1) = 1.0f;
  acf_image_at(10, 2) = 2.0f;
  acf_image_at(10, 3) = 3.0f;
  AcfHistogram h, err;
  h(10) = 4.0f;
  h(11) = 4.0f;
  acf_bin_errors(h, err);
  EXPECT_NEAR(err(10), 4.0f * (1.0f / 2.0f) / std::sqrt(3.0f), 1e-6f);
  EXPECT_EQ(err(11), 0.05f) << "no spread to measure";
  EXPECT_EQ(err(12), 0.05f) << "no whole-recording value";
  // Per cent rows: a row twice as large counts the same.
  acf_normalise_across_time = false;
  acf_image_at(20, 1) = 1.0f;
  acf_image_at(20, 2) = 2.0f;
  acf_image_at(20, 3) = 3.0f;
  h(20) = 1.0f;
  const float before = acf_image_at(10, 2);
  acf_bin_errors(h, err);
  EXPECT_EQ(acf_image_at(10, 2), before) << "the image is only read";
  EXPECT_NEAR(err(20), 0.0f, 1e-6f) << "bins 10 and 20 are in the same proportion in every window";
}

TEST_F(AcfPeaksTest, MeasuresTable) {
  // A Gaussian bump on a floor, 120 curve points from 12 raw points.
  std::vector<float> x(120), y(120), e(120, 0.1f), raw(12);
  for (int i = 0; i < 120; ++i) {
    x[std::size_t(i)] = float(i + 1);
    y[std::size_t(i)] = 1.0f + 4.0f * std::exp(-float((i - 60) * (i - 60)) / 200.0f);
  }
  for (int j = 0; j < 12; ++j) raw[std::size_t(j)] = y[std::size_t(10 * j)];
  platform::run_log_clear();
  int32_t count = -1;
  measure_acf_peaks(raw.data(), 12, x.data(), y.data(), e.data(), 120, count, 7, false);
  ASSERT_EQ(count, 1);
  const AcfPeak& p = acf_peak_table.acf_peaks[1];
  EXPECT_EQ(p.peak_time_ms, 61.0f);
  EXPECT_NEAR(p.sharpness, (5.0f / y[70] - 2.0f + 5.0f / y[50]) * 100.0f, 1e-3f);
  EXPECT_EQ(p.gof, 0.0f) << "raw points on the curve";
  EXPECT_NEAR(p.isolation, 5.9f, 1e-5f) << "no minimum: distances to points 2 and n";
  EXPECT_TRUE(acf_peak_table.acf_peak_keep[1]);
  const auto lines = platform::run_log_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "  #    tmsecs      isol     sharp      peak     gof");
  EXPECT_EQ(lines[3].substr(0, 14), "   1    61.000");
  // 21 points: none.
  measure_acf_peaks(raw.data(), 12, x.data(), y.data(), e.data(), 21, count, 7, false);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(acf_peak_table.n_acf_peaks, 0);
}

// Trains of 20 minutes at 20 kHz: a Poisson unit and an 8 Hz rhythmic
// unit (one spike in most cycles, 12 ms jitter).
class AcfAddTest : public AcfPeaksTest {
 protected:
  void SetUp() override {
    AcfPeaksTest::SetUp();
    sampling_frequency = 20000;
    n_samples = 20000 * 1200;
    const Train poisson = gamma_train(8.0, 1, 5);
    add_unit(1, poisson.samples, poisson.offsets);
    std::mt19937_64 gen(8);
    std::normal_distribution<double> jitter(0.0, 12.0);
    std::bernoulli_distribution fires(0.8);
    std::vector<int32_t> s;
    std::vector<float> o;
    for (int32_t k = 1; k < 9590; ++k) {
      if (!fires(gen)) continue;
      const double ms = 125.0 * k + jitter(gen);
      const double sample = 1.0 + ms * 20.0;
      s.push_back(int32_t(sample));
      o.push_back(float(sample - std::floor(sample)));
    }
    add_unit(2, s, o);
    acf_show_smooth_curve = true;
  }
  // The dialog's path: the unit's image rows, then Add.
  void add(int32_t k) {
    current_cluster = k;
    fill_acf_image_rows(k);
    add_acf_graph_set();
  }
  int32_t kept_near(float ms, float tolerance) {
    int32_t n = 0;
    for (int32_t i = 1; i <= acf_peak_table.n_acf_peaks; ++i)
      if (acf_peak_table.acf_peak_keep[std::size_t(i)] &&
          std::fabs(acf_peak_table.acf_peaks[std::size_t(i)].peak_time_ms - ms) < tolerance)
        ++n;
    return n;
  }
  int32_t kept() { return kept_near(500.0f, 1.0e6f); }
};

TEST_F(AcfAddTest, RhythmicUnitHasAValidPeakNear125Ms) {
  add(2);
  EXPECT_EQ(kept_near(125.0f, 20.0f), 1);
  EXPECT_EQ(graph_state.graph_n_sets, 2) << "marker sets drawn once, then dropped";
  EXPECT_EQ(graph_state.set_last_point[1], 69);
  EXPECT_EQ(graph_state.set_last_point[2], 690);
  EXPECT_EQ(graph_state.set_legend[1], "Unit   2");
  EXPECT_EQ(graph_state.set_legend_len[2], 0);
  EXPECT_EQ(graph_state.graph_x_title, "Interval (ms)");
}

// The rhythmic unit fires no two spikes within about 50 ms, so its curve
// lies at 0 there, where the smoothing leaves a rounding ringing: no
// maximum of that stretch is listed. The table holds the peaks in order of
// increasing time, valid or not (a minor peak before the real one near
// 125 ms stays ahead of it), and the real one is kept.
TEST_F(AcfAddTest, PeaksInTimeOrder) {
  add(2);
  const AcfPeakTable& t = acf_peak_table;
  ASSERT_GE(t.n_acf_peaks, 2);
  int32_t real = 0;
  for (int32_t k = 1; k <= t.n_acf_peaks; ++k) {
    const AcfPeak& p = t.acf_peaks[std::size_t(k)];
    EXPECT_GT(p.peak_time_ms, 45.0f) << "peak " << k << " in the empty stretch";
    if (k > 1) {
      EXPECT_GT(p.peak_time_ms, t.acf_peaks[std::size_t(k - 1)].peak_time_ms) << "peak " << k;
    }
    if (std::fabs(p.peak_time_ms - 125.0f) < 20.0f) real = k;
  }
  ASSERT_GT(real, 0);
  EXPECT_TRUE(t.acf_peak_keep[std::size_t(real)]);
}

// Add takes the bin errors (and so the peaks' validity) from the current
// unit's own windows, whatever the image holds: here the Poisson unit's
// rows, as the Poisson test leaves them. The errors are checked against
// the ones formed from the unit's twenty 60 s windows; the image is left
// as it was.
TEST_F(AcfAddTest, ErrorsComeFromTheUnitsOwnWindows) {
  fill_acf_image_rows(1);
  const float cell = acf_image_at(40, 7);
  current_cluster = 2;
  add_acf_graph_set();
  EXPECT_EQ(acf_image_at(40, 7), cell) << "the image is left alone";
  AcfHistogram H;
  AcfIntHistogram ih;
  get_unit_acf(2, H, ih, 0, n_samples, acf_all_spikes);
  const std::vector<double> err = errors_from_windows(2, H, whole_windows(60));
  int32_t p = 0, compared = 0;
  for (int32_t b = 0; b <= acf_last_bin_for(acf_log_bin_width); ++b) {
    const float t = acf_bin_time_ms(b);
    if (!(t >= 1.0f && t < 1000.0f)) continue;
    ++p;
    const float shown = graph_state.graph_point_value[1][std::size_t(p)];
    const double want = err[std::size_t(b)];
    if (std::isnan(want)) {
      EXPECT_EQ(shown, 0.05f) << "bin " << b;
    } else {
      EXPECT_NEAR(shown, want, 2.0e-3 * want) << "bin " << b;
      ++compared;
    }
  }
  EXPECT_GT(compared, 25);
  EXPECT_EQ(kept_near(125.0f, 20.0f), 1);
}

// Every peak record of Add carries the measures of its point of the
// smooth curve: the sharpness by its definition, 100 (h / y(i + 10) - 2 +
// h / y(i - 10)); the real peak near 125 ms a positive sharpness and peak
// value and a fit to the histogram points.
TEST_F(AcfAddTest, PeakRecordsCarryTheirMeasures) {
  add(2);
  const GraphState& g = graph_state;
  const int32_t n = g.set_last_point[2];
  auto Y = [&](int32_t i) { return g.graph_y[2][std::size_t(i)]; };
  for (int32_t k = 1; k <= acf_peak_table.n_acf_peaks; ++k) {
    const AcfPeak& pk = acf_peak_table.acf_peaks[std::size_t(k)];
    int32_t i = 0;
    for (int32_t j = 1; j <= n; ++j)
      if (g.graph_x[2][std::size_t(j)] == pk.peak_time_ms) i = j;
    ASSERT_GT(i, 0) << "peak " << k;
    if (i < 11 || i > n - 10) continue;
    const float h = Y(i);
    EXPECT_NEAR(pk.sharpness, 100.0f * (h / Y(i + 10) - 2.0f + h / Y(i - 10)), 1.0e-3f * std::fabs(pk.sharpness) + 1e-4f)
        << "peak " << k;
  }
  const AcfPeak* real = nullptr;
  for (int32_t k = 1; k <= acf_peak_table.n_acf_peaks; ++k)
    if (std::fabs(acf_peak_table.acf_peaks[std::size_t(k)].peak_time_ms - 125.0f) < 20.0f)
      real = &acf_peak_table.acf_peaks[std::size_t(k)];
  ASSERT_NE(real, nullptr);
  EXPECT_GT(real->sharpness, 0.0f);
  EXPECT_GT(real->peak_value, 0.0f);
  EXPECT_GE(real->gof, 0.0f);
  EXPECT_GT(real->isolation, 0.0f);
}

TEST_F(AcfAddTest, PoissonUnitHasNoValidPeak) {
  add(1);
  EXPECT_EQ(kept(), 0);
}

TEST_F(AcfAddTest, PageCountsOfAddDeleteResetAndSavGol) {
  acf_show_smooth_curve = false;
  add(1);
  EXPECT_EQ(graph_state.graph_n_sets, 1);
  EXPECT_EQ(graph_state.set_line_style[1], 1);
  EXPECT_EQ(graph_state.set_symbol_type[1], 1);
  for (int i = 0; i < 8; ++i) add_acf_graph_set();
  EXPECT_EQ(graph_state.graph_n_sets, 9);
  acf_show_smooth_curve = true;
  responder_.expect_message_box(platform::answer_ok, "Number of sets exceeded");
  add_acf_graph_set();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_EQ(graph_state.graph_n_sets, 9) << "two sets are needed even though the page would be replaced";
  EXPECT_EQ(graph_state.set_legend_len[1], 0) << "the legends stay cleared";
  acf_show_smooth_curve = false;
  add_acf_graph_set();
  EXPECT_EQ(graph_state.graph_n_sets, 10);
  add_savgol_smoothed_acf();
  EXPECT_EQ(graph_state.graph_n_sets, 10) << "Sav-Gol on a full page does nothing";
  delete_last_graph_set();
  EXPECT_EQ(graph_state.graph_n_sets, 9);
  reset_graph_sets();
  EXPECT_EQ(graph_state.graph_n_sets, 0);
  delete_last_graph_set();
  EXPECT_EQ(graph_state.graph_n_sets, 0);
  // Sav-Gol on an empty page: x from the bin abscissae, L + 1 points.
  add_savgol_smoothed_acf();
  EXPECT_EQ(graph_state.graph_n_sets, 1);
  EXPECT_EQ(graph_state.set_last_point[1], 69);
  EXPECT_FLOAT_EQ(graph_state.graph_x[1][1], 1.0f);
  // A refused order adds nothing.
  acf_sg_order = 7;
  add_savgol_smoothed_acf();
  EXPECT_EQ(graph_state.graph_n_sets, 1);
  // Width 3.0: the last bin (x = 1000) is dropped, 100 points.
  acf_log_bin_width = 3.0f;
  add_acf_graph_set();
  EXPECT_EQ(graph_state.set_last_point[2], 100);
}

TEST_F(AcfAddTest, ResetAllAndSingleSetClearing) {
  acf_show_smooth_curve = false;
  add(1);
  all_sets_n_units = 5;
  all_sets_n_values = 9;
  reset_all_sets();
  EXPECT_EQ(all_sets_file_index, 1);
  EXPECT_EQ(all_sets_n_values, 0);
  EXPECT_EQ(all_sets_n_units, 0);
  EXPECT_EQ(graph_state.graph_n_sets, 1) << "the graph page is not touched";
  const float y = graph_state.graph_y[1][10];
  clear_graph_set(0);
  clear_graph_set(11);
  EXPECT_EQ(graph_state.graph_y[1][10], y);
  clear_graph_set(1);
  EXPECT_EQ(graph_state.graph_y[1][10], 0.0f);
  EXPECT_EQ(graph_state.set_last_point[1], 69) << "counts stay";
}

// The graph set of the sections picked in the image (three pixel columns
// per section from column 10): a unit firing every 100 ms only within
// 40..50 s, in windows of 10 s, has intervals in section 5 and none in
// sections 1 and 2. The set has a point for every bin below 1000 ms; a
// full page has its last set replaced.
TEST_F(AcfPeaksTest, IntervalGraphSetOfPickedSections) {
  n_samples = 100000;
  acf_time_window = 10.0f;
  std::vector<int32_t> s;
  for (int32_t t = 40000; t < 50000; t += 100) s.push_back(t);
  add_unit(1, s);
  auto pick = [](int32_t x1, int32_t x2) {
    acf_selection_rect = {x1, 0, x2, 0};
    add_interval_graph_data_set(1);
    return graph_state.graph_n_sets;
  };
  auto run_log_has = [](const std::string& text) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  ASSERT_EQ(pick(12, 13), 1);
  EXPECT_TRUE(run_log_has("Getting new graph data for sections  1  to  2"));
  const GraphState& g = graph_state;
  EXPECT_EQ(g.set_last_point[1], 69) << "bins 0..68 at the default width";
  EXPECT_FLOAT_EQ(g.graph_x[1][1], 1.0f);
  for (int32_t p = 1; p <= 69; ++p) EXPECT_EQ(g.graph_y[1][std::size_t(p)], 0.0f) << p;
  // Bins of 0.02 decades: bins 0..100 only (up to 100 ms), though bins up to
  // 149 lie below 1000 ms.
  const float width = acf_log_bin_width;
  acf_log_bin_width = 2.0f;
  ASSERT_EQ(pick(12, 13), 2);
  EXPECT_EQ(g.set_last_point[2], 101);
  EXPECT_FLOAT_EQ(g.graph_x[2][101], 100.0f);
  acf_log_bin_width = width;
  graph_state.graph_n_sets = 1;
  ASSERT_EQ(pick(22, 23), 2);
  float near_100 = 0.0f;
  for (int32_t p = 1; p <= g.set_last_point[2]; ++p) {
    const float x = g.graph_x[2][std::size_t(p)], y = g.graph_y[2][std::size_t(p)];
    if (x < 80.0f) {
      EXPECT_EQ(y, 0.0f) << x;
    }
    if (x >= 80.0f && x <= 125.0f) near_100 = std::max(near_100, y);
  }
  EXPECT_GT(near_100, 0.0f);
  graph_state.graph_n_sets = 10;
  responder_.expect_message_box(platform::answer_ok, "Number of sets exceeded");
  EXPECT_EQ(pick(22, 22), 10);
  EXPECT_TRUE(responder_.all_used());
  EXPECT_EQ(g.set_last_point[10], 69);
}

}  // namespace
