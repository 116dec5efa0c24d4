// High and low firing-rate comparison of the current unit.
#include "acf/hi_lo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "acf/acf_graph_sets.h"
#include "acf/acf_peaks.h"
#include "acf/acf_time_image.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/line_fits.h"
#include "numerics/number_to_text.h"
#include "numerics/statistics.h"
#include "platform/questions.h"
#include "platform/run_log.h"

// Splits the time windows of the current unit into a low and a high firing group, sums the window
// histograms of each group, and compares the two sums. Both entry points first refill the shared
// image rows through rebuild_rows(), because hi_lo_sums() reads those rows and the window spike
// counts from global state. The sums then go to the log and to the graph sets, either as two
// curves or as a scatter with two fitted lines. Both leave the global bin range at 0 to the last
// bin. Scaling to percentages comes after the steps that need the raw sums, so the order of calls
// matters.
bool hilo_state = true;

// The image rows and acf_window_n_spikes must already hold windows 1..n_w of the wanted unit. With
// no windows the result is returned as constructed.
HiLoSums hi_lo_sums(int32_t n_w, int32_t last) {
  HiLoSums s;
  if (n_w < 1) return s;
  std::vector<float> counts(static_cast<std::size_t>(n_w));
  for (int32_t w = 1; w <= n_w; ++w) counts[std::size_t(w - 1)] = float(acf_window_n_spikes[std::size_t(w)]);
  // The median is taken on a copy, because the counts are still needed in window order below.
  std::vector<float> scratch = counts;
  s.median = median_of(scratch.data(), n_w);
  float low_total = 0.0f, high_total = 0.0f;
  for (int32_t w = 1; w <= n_w; ++w) {
    // Windows equal to the median go to the low group. Counts 2, 5, 5, 9 have median 5, so the low
    // group gets 12 spikes and the high group 9; if all windows have the same count, the high
    // group stays empty.
    const bool high = counts[std::size_t(w - 1)] > s.median;
    AcfHistogram& h = high ? s.high : s.low;
    for (int32_t b = 0; b <= last; ++b) h(b) += acf_image_at(b, w);
    float& total = high ? high_total : low_total;
    total = float(int32_t(total + counts[std::size_t(w - 1)]));
  }
  s.low_spikes = int32_t(low_total);
  s.high_spikes = int32_t(high_total);
  return s;
}

namespace {

bool room() {
  if (graph_state.graph_n_sets < 9) return true;
  platform::message_box("Number of sets exceeded", "Graph data", platform::mb_ok | platform::mb_icon_information);
  return false;
}

// Each group is scaled by its own sum, so the two are compared by shape and not by size: a bin of
// 10 in a group summing to 50 becomes 20. An empty group is left at zero to avoid a division by
// zero.
void normalise(HiLoSums& s, int32_t last) {
  if (!acf_normalise_functions) return;
  platform::run_log_write("normalising ");
  for (AcfHistogram* h : {&s.low, &s.high}) {
    float sum = 0.0f;
    for (int32_t b = 0; b <= last; ++b) sum += (*h)(b);
    if (sum > 0.0f)
      for (float& v : h->v) v = v * 100.0f / sum;
  }
}

// Rows of the current unit's windows rebuilt, so both variants compare the
// unit they name.
int32_t rebuild_rows(int32_t& last) {
  // Refills the shared rows, which may hold another unit's windows from an earlier analysis.
  const int32_t n_w = fill_acf_image_rows(current_cluster);
  acf_first_bin = 0;
  last = acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  return n_w;
}

void set_legend(int32_t s, const std::string& text) {
  graph_state.set_legend[std::size_t(s)] = text;
  graph_state.set_legend_len[std::size_t(s)] = int32_t(text.size());
}

}  // namespace

float acf_hi_lo_histograms_current_unit() {
  platform::run_log_write("Getting histograms for low firing vs high firing rates");
  int32_t last = 0;
  const int32_t n_w = rebuild_rows(last);
  HiLoSums s = hi_lo_sums(n_w, last);
  const int32_t n = last + 1;
  float slope = 0.0f, r = 0.0f, intercept = 0.0f;
  // Runs before normalise(), so the slope and intercept logged from it refer to the raw sums. It
  // also gives r a value before room() can end the function.
  bw_regr(&s.low(0), &s.high(0), n, slope, r, intercept);
  platform::run_log_write(list_directed("median rate =", s.median));
  normalise(s, last);
  if (!room()) return r;
  GraphState& g = graph_state;
  g.graph_n_sets = 2;
  g.graph_set_order[1] = 1;
  g.graph_set_order[2] = 2;
  const std::string u = "Unit " + int_text(current_cluster, 3);
  set_legend(1, u + " low rate periods");
  set_legend(2, u + " high rate periods");
  g.graph_legend_x = 4.5f;
  g.graph_legend_y = 6.0f;
  for (int32_t b = 0; b <= last; ++b) {
    // Graph points count from 1, so bin 0 becomes point 1 and `last` becomes point n.
    const std::size_t i = std::size_t(b + 1);
    g.graph_x[1][i] = g.graph_x[2][i] = acf_bin_time_ms(b);
    g.graph_y[1][i] = s.low(b);
    g.graph_y[2][i] = s.high(b);
    g.graph_point_value[1][i] = g.graph_point_value[2][i] = 0.0f;
  }
  platform::run_log_write(list_directed("Low, High spike counts=", s.low_spikes, s.high_spikes));
  platform::run_log_write(list_directed("correlation=", r));
  platform::run_log_write(list_directed("bw_regr: slope, intercept=", slope, intercept));
  // No high-rate spikes: the ratio is infinite (not a number when neither
  // group has any).
  const float ratio = s.high_spikes != 0 ? float(s.low_spikes) / float(s.high_spikes)
                      : s.low_spikes != 0  ? std::numeric_limits<float>::infinity()
                                           : std::numeric_limits<float>::quiet_NaN();
  platform::run_log_write(list_directed("ratio =", ratio));
  // Equal errors of 1 give every bin and both coordinates the same weight. The fit reads the
  // curves back from the graph sets, so they must be filled first, and it works on percentages
  // when normalising is on.
  std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
  float a = 0, bb = 0, siga = 0, sigb = 0, chi2 = 0, q = 0;
  if (fitexy(&g.graph_y[1][1], &g.graph_y[2][1], n, ones.data(), ones.data(), a, bb, siga, sigb, chi2, q)) {
    platform::run_log_write(list_directed(" fitexy: slope, intercept=", bb, a));
    platform::run_log_write(list_directed(siga, sigb, chi2, q));
  }
  g.set_last_point[1] = g.set_last_point[2] = n;
  g.set_symbol_type[1] = 1;
  g.set_symbol_size[1] = 4;
  g.set_line_colour[1] = g.set_symbol_colour[1] = 4;
  g.set_line_style[1] = 1;
  set_acf_histogram_page();
  lay_out_and_draw_acf_graph(true);
  return r;
}

float acf_hi_lo_regression_current_unit() {
  platform::run_log_write("Getting histograms for low firing vs high firing rates + graph of regression");
  int32_t last = 0;
  const int32_t n_w = rebuild_rows(last);
  HiLoSums s = hi_lo_sums(n_w, last);
  platform::run_log_write(list_directed("median rate =", s.median));
  const AcfParams p = acf_params_now();
  const int32_t n = last + 1;
  // Summed values times bin width, cut to whole counts. They are taken before normalise(), since
  // percentages no longer tell how many counts a bin held.
  std::vector<float> lc(static_cast<std::size_t>(n)), hc(static_cast<std::size_t>(n));
  for (int32_t b = 0; b <= last; ++b) {
    const float width = acf_bin_width_of(b, p);
    lc[std::size_t(b)] = float(int32_t(width * s.low(b)));
    hc[std::size_t(b)] = float(int32_t(width * s.high(b)));
  }
  normalise(s, last);
  if (!room()) return 0.0f;
  GraphState& g = graph_state;
  g.graph_n_sets = 3;
  for (int32_t k = 1; k <= 3; ++k) g.graph_set_order[std::size_t(k)] = k;
  set_legend(1, "Unit " + int_text(current_cluster, 3) + " low vs high rates");
  set_legend(2, " xy regression");
  g.graph_legend_x = 1.5f;
  g.graph_legend_y = 6.0f;
  std::vector<float> ex(static_cast<std::size_t>(n)), ey(static_cast<std::size_t>(n));
  float xmax = 0.0f;
  for (int32_t b = 0; b <= last; ++b) {
    const std::size_t i = std::size_t(b + 1);
    g.graph_x[1][i] = s.low(b);
    g.graph_y[1][i] = s.high(b);
    g.graph_point_value[1][i] = 0.0f;
    // Relative counting errors; a bin without counts gets error 1.
    const float c1 = lc[std::size_t(b)], c2 = hc[std::size_t(b)];
    // sqrt(c) / c shrinks as counts grow: 25 counts give 0.2 and 100 give 0.1. The test for zero
    // avoids dividing by zero.
    ex[std::size_t(b)] = c1 > 0.0f ? std::sqrt(c1) / c1 : 1.0f;
    ey[std::size_t(b)] = c2 > 0.0f ? std::sqrt(c2) / c2 : 1.0f;
    xmax = std::max(xmax, s.low(b));
  }
  g.set_last_point[1] = n;
  float a = 0, bb = 0, siga = 0, sigb = 0, chi2 = 0, q = 0;
  fitexy(&g.graph_x[1][1], &g.graph_y[1][1], n, ex.data(), ey.data(), a, bb, siga, sigb, chi2, q);
  float slope = 0.0f, r = 0.0f, intercept = 0.0f;
  // Unlike in the curve variant, this runs on the plotted values, after any scaling, so that the
  // line drawn from it matches the scatter.
  bw_regr(&g.graph_x[1][1], &g.graph_y[1][1], n, slope, r, intercept);
  // Fifty points span 49 equal steps, so j = 1 falls on 0 and j = 50 on xmax, the largest low
  // value. Set 2 holds the line fitted with errors in both coordinates, set 3 the least-squares
  // line.
  for (int32_t j = 1; j <= 50; ++j) {
    const float x = float(j - 1) * xmax / 49.0f;
    g.graph_x[2][std::size_t(j)] = g.graph_x[3][std::size_t(j)] = x;
    g.graph_y[2][std::size_t(j)] = a + bb * x;
    g.graph_y[3][std::size_t(j)] = intercept + slope * x;
    g.graph_point_value[2][std::size_t(j)] = g.graph_point_value[3][std::size_t(j)] = 0.0f;
  }
  g.set_last_point[2] = g.set_last_point[3] = 50;
  // The scatter has symbols and no line; the two fitted sets have lines and no symbols, told apart
  // by line styles 1 and 2.
  g.set_symbol_type[1] = 2;
  g.set_line_colour[1] = g.set_symbol_colour[1] = 8;
  g.set_line_style[1] = 0;
  g.set_symbol_type[2] = 0;
  g.set_line_style[2] = 1;
  g.set_symbol_type[3] = 0;
  g.set_line_style[3] = 2;
  draw_acf_point_page("Low count", "High count");
  return r;
}
