// Template deviation analysis (amplitude distribution tool).
#include "analyses/template_deviations.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/analysis_graphs.h"
#include "analyses/analysis_services.h"
#include "analyses/correlogram_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "displays/window_text.h"
#include "graphics/graph_state.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/lm_fit.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "platform/platform.h"

// Measures how far the spikes of a unit stray from its template, sample point by sample point, on
// the unit's main channel. analyse_template_deviations fills deviation_histogram and deviation_sd,
// then calls draw_deviation_image for the grey-scale picture and fit_deviation_distributions for
// the Gaussian fits and their graph. Both later steps read the shared histogram, and the image
// reads the deviations' spread too, so the filling has to come first. Histogram bins count in
// steps of ampdist_bin_width A/D units, and uv_per_bit converts to µV for output.
BoundedArray<int32_t, 2> deviation_histogram;
// Standard deviation in µV per sample point, indexed from 1. Entries beyond the points of the
// latest analysis keep their former values.
std::array<double, 152> deviation_sd{};

namespace {

constexpr int32_t deviation_unit = 52;

void log(const std::string& line) { platform::run_log_write(line); }

// Allocates on first use and afterwards only clears, so that counts of an earlier unit do not add
// to the new ones. A false result ends the analysis.
bool ensure_histogram() {
  if (!deviation_histogram.allocated())
    return deviation_histogram.allocate({1, -max_deviation_bin}, {max_template_points, max_deviation_bin});
  deviation_histogram.fill_zero();
  return true;
}

void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  image_move_to(x1, y1);
  image_line_to(x2, y2);
}

}  // namespace

// Converting a huge or non-finite float to an integer is undefined, so such values get a bin far
// outside the histogram, which the caller skips. A NaN goes to the positive side, as d < 0 is
// false for it.
int32_t deviation_bin_of(float d, int32_t width) {
  if (!std::isfinite(d) || std::fabs(d) > 1.0e8f) return d < 0 ? -1000000 : 1000000;
  return histogram_bin_of(int32_t(std::lround(d)), width);
}

// Makes one pass over the unit's events, gathering the histogram and running sums together. The
// window is opened before the checks, so it appears even when there is nothing to analyse.
void analyse_template_deviations(int32_t k, int32_t& lowest_bin, int32_t& highest_bin) {
  int32_t w = 450, h = 600;
  open_isi_window(deviation_unit, w, h);
  if (!ensure_histogram()) return;
  if (n_events == 0 || n_clusters == 0) return;
  int32_t a = 0, b = 0;
  spike_window_samples(a, b);
  const int32_t n_points = std::min(b - a + 1, max_template_points);
  lowest_bin = highest_bin = 0;
  std::vector<int64_t> count(size_t(max_template_points) + 1, 0);
  std::vector<double> sum(size_t(max_template_points) + 1, 0.0), sumsq(size_t(max_template_points) + 1, 0.0);
  const int32_t ch = unit_main_channel(k);
  const int32_t width = std::max(ampdist_bin_width, 1);
  if (ch >= 1 && ch <= n_channels) {
    std::vector<int32_t> list;
    list_cluster_events(k, list);
    for (int32_t e : list) {
      // Read where the channel holds the event; an event whose own record
      // is not on the channel has no deviations on it.
      int32_t t = 0;
      if (!event_sample_on(e, ch, t)) continue;
      // The event's sub-sample offset in whole interpolation steps, truncated: a depth of 10 and
      // an offset of 0.37 give 3. This lines the spike up with the template before the
      // subtraction.
      const int32_t q = int32_t(float(interpolation_depth) * event_time_offset[e]);
      for (int32_t s = t + a; s <= t + b; ++s) {
        // Sample t + a is point 1: with a = −10 the event's own sample is point 11.
        const int32_t p = s - t - a + 1;
        if (p > max_template_points) break;
        // A spike cut off by the start or end of the recording still contributes its remaining
        // points, each at its proper p.
        if (s < 1 || s > n_samples) continue;
        float d = sinc_interpolate(s, ch, q) - cluster_templates(k, ch, p);
        int32_t v = deviation_bin_of(d, width);
        // Outliers beyond the histogram are left out of the sums too, so the standard deviation
        // describes the same values as the bins.
        if (v < -max_deviation_bin || v > max_deviation_bin) continue;
        deviation_histogram(p, v) += 1;
        count[size_t(p)] += 1;
        sum[size_t(p)] += d;
        sumsq[size_t(p)] += double(d) * d;
        lowest_bin = std::min(lowest_bin, v);
        highest_bin = std::max(highest_bin, v);
      }
    }
  }
  time_plot_rect = {0, 0, 0, 0};
  for (int32_t p = 1; p <= n_points; ++p) {
    int64_t c = count[size_t(p)];
    // Sample variance from running sums: deviations 1, 2, 3 give (14 − 36/3) / 2 = 1. Rounding can
    // push a tiny variance below 0, hence the max before the root; fewer than two values give 0.
    double var = c > 1 ? (sumsq[size_t(p)] - sum[size_t(p)] * sum[size_t(p)] / double(c)) / double(c - 1) : 0.0;
    deviation_sd[size_t(p)] = std::sqrt(std::max(var, 0.0)) * double(uv_per_bit);
    log(list_directed(p, deviation_sd[size_t(p)]));
  }
  draw_deviation_image(deviation_unit, n_points, k, ch, lowest_bin, highest_bin);
  clear_graph_data();
  fit_deviation_distributions(k, ch, n_points);
}

// Paints one column of grey cells per sample point, with the template and the standard deviation
// drawn over it. It overwrites both bin arguments with the range drawn, which is what the analysis
// then returns.
void draw_deviation_image(int32_t unit, int32_t n_points, int32_t k, int32_t main_channel, int32_t& lowest_bin,
                          int32_t& highest_bin) {
  platform::UnitRect r = platform::unit_rect(unit);
  const int32_t W = std::max(r.width, 1), H = std::max(r.height, 1);
  set_active_graphics_unit(unit);
  note_clusters_drawn(unit, {k}, {.templates = true, .samples = true, .event_offsets = true});
  image_init(W, H);
  const int32_t w = std::max(ampdist_bin_width, 1);
  // The average count of bin 0 over the points sets the level that is shown as full white.
  double m0 = 0.0;
  for (int32_t p = 1; p <= n_points; ++p) m0 += deviation_histogram(p, 0);
  if (n_points > 0) m0 /= n_points;
  // A bin takes 3 rows, so H / 6 bins fit on each side of zero. With H = 600 and a large enough
  // histogram, vlo is −100 and y0 is 290, just under the rows 287..289 of bin 0.
  const int32_t vlo = std::max(-(H / 6), -max_deviation_bin), vhi = -vlo;
  lowest_bin = vlo;
  highest_bin = vhi;
  const int32_t y0 = H - 10 + 3 * vlo;
  const double log_m0 = m0 > 1.0 ? std::log10(m0) : 0.0;
  for (int32_t p = 1; p <= n_points; ++p)
    for (int32_t v = vlo; v <= vhi; ++v) {
      int32_t c = deviation_histogram(p, v);
      int32_t g = 0;
      // Logarithmic grey: with m0 = 100 a count of 10 gives 127 and 100 or more gives 255, while a
      // single count gives 0 like an empty bin. When m0 is 1 or less, any filled bin is white.
      if (c > 0) g = log_m0 > 0.0 ? std::min(255, int32_t(255.0 * std::log10(double(c)) / log_m0)) : 255;
      // 65793 is 1 + 256 + 65536, so the product repeats g in three bytes: 127 becomes 0x7F7F7F.
      image_set_colour(g * 65793);
      // Rows H - 13 - 3(v - vlo) (top) to H - 11 - 3(v - vlo); image_fill_rect
      // takes the lower corner first.
      int32_t x1 = 51 + 4 * (p - 1), x2 = 54 + 4 * (p - 1);
      int32_t top = H - 13 - 3 * (v - vlo), bottom = H - 11 - 3 * (v - vlo);
      image_fill_rect(x1, bottom, x2, top);
    }
  const float scale = float(w) * uv_per_bit;
  if (n_points >= 1) {
    image_set_line_width(2);
    image_set_colour(255);
    // The template is in A/D units and is divided by the bin width alone, whereas deviation_sd is
    // in µV and is divided by µV per bin. With w = 2 and 0.5 µV per unit, 40 units and 20 µV both
    // rise 60 rows.
    image_move_to_real(52.0f, float(y0) - 3.0f * cluster_templates(k, main_channel, 1) / float(w));
    for (int32_t i = 2; i <= n_points; ++i)
      image_line_to_real(float(52 + 4 * (i - 1)), float(y0) - 3.0f * cluster_templates(k, main_channel, i) / float(w));
    image_set_colour(0xFF0000);
    image_move_to_real(52.0f, float(y0) - 3.0f * float(deviation_sd[1]) / scale);
    for (int32_t i = 2; i <= n_points; ++i)
      image_line_to_real(float(52 + 4 * (i - 1)), float(y0) - 3.0f * float(deviation_sd[size_t(i)]) / scale);
    image_set_line_width(1);
  }
  image_set_colour(0);
  std::vector<int32_t> tick_y;
  for (int32_t u = -100; u <= 100; u += 10) {
    float y = float(y0) - 3.0f * float(u) / scale;
    // A very small or zero scale makes y huge or not a number; such ticks go far outside the image
    // instead of through an undefined conversion.
    int32_t yu = std::isfinite(y) && std::fabs(y) < 1.0e6f ? int32_t(y) : -100000;
    tick_y.push_back(yu);
    line(43, yu, 50, yu);
  }
  line(50 + 4 * n_points, y0, 57 + 4 * n_points, y0);
  image_show();
  window_set_font("t'Arial'h20w0pe");
  window_set_colour(0);
  window_set_text_rotation(0);
  std::vector<WindowText> labels;
  // i runs alongside u to pick the tick stored for the same value: −100 is entry 0 and 0 is entry
  // 10.
  for (int32_t i = 0, u = -100; u <= 100; u += 10, ++i) {
    int32_t x = u == 100 ? 8 : (u == -100 ? 7 : (u == 0 ? 15 : 11));
    labels.push_back({x, tick_y[size_t(i)] - 10, int_text(u, 4)});
  }
  window_out_texts(labels);
}

// Fits a Gaussian to the deviations at each sample point and plots five curves over the points:
// scaled template, sigma, excess in the lower and upper tails, and asymmetry.
void fit_deviation_distributions(int32_t k, int32_t main_channel, int32_t n_points) {
  init_graph_defaults();
  // Starting the limits crossed over makes lo > hi the sign of an empty histogram. The range found
  // covers all points, so the fits share one x axis.
  int32_t lo = max_deviation_bin + 1, hi = -max_deviation_bin - 1;
  for (int32_t p = 1; p <= max_template_points; ++p)
    for (int32_t v = -max_deviation_bin; v <= max_deviation_bin; ++v)
      if (deviation_histogram(p, v) != 0) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  if (lo > hi) {
    log(list_directed("No deviations to fit"));
    return;
  }
  const int32_t w = std::max(ampdist_bin_width, 1);
  auto fd = std::make_unique<FitData>();
  fd->fit_model = 14;
  const int32_t m = std::min(hi - lo + 1, max_fit_points);
  std::vector<float> x, set1, set2, set3, set4, set5;
  for (int32_t p = 1; p <= n_points; ++p) {
    float y_max = 0.0f;
    for (int32_t i = 1; i <= m; ++i) {
      fd->fit_y[i - 1] = float(deviation_histogram(p, lo + i - 1));
      fd->fit_x[i - 1] = float(lo + i - 1) * float(w) * uv_per_bit;
      y_max = std::max(y_max, fd->fit_y[i - 1]);
    }
    fd->fit_n_points = m;
    float a[max_fit_parameters] = {};
    int32_t ia[max_fit_parameters];
    std::fill(ia, ia + max_fit_parameters, 1);
    // Start values are set anew for each point, so a poor fit at one does not carry over to the
    // next.
    a[0] = y_max;
    a[1] = 0.01f;
    a[2] = 10.0f;
    int32_t iterations = 0;
    bool failed = false;
    lm_fit(*fd, a, ia, 3, 500, iterations, failed);
    if (failed) log(list_directed("LM error", fd->fit_y[m / 2], y_max));
    // The sign of sigma has no effect on the curve, but the tail limits below need a positive
    // width.
    const float sigma = std::fabs(a[2]);
    double total = 0, upper = 0, lower = 0, off_zero = 0, positive = 0, negative = 0;
    for (int32_t i = 0; i < m; ++i) {
      float xi = fd->fit_x[i], yi = fd->fit_y[i];
      float d = xi - a[1];
      float g = a[0] * std::exp(-(d * d) / (2.0f * sigma * sigma));
      total += yi;
      // Counts beyond two sigma less what the Gaussian predicts there; a tail thinner than the
      // curve makes the sum negative.
      if (xi > 2.0f * sigma) upper += yi - g;
      if (xi < -2.0f * sigma) lower += yi - g;
      if (xi != 0.0f) off_zero += yi;
      if (xi > 0.0f) positive += yi;
      if (xi < 0.0f) negative += yi;
    }
    x.push_back(float(p));
    // At a fifth of its size the template shares the axis with the other curves: 100 µV plots as
    // 20.
    set1.push_back(cluster_templates(k, main_channel, p) * uv_per_bit * 0.2f);
    set2.push_back(sigma);
    // Negated so that surplus in the lower tail plots below zero: 30 of 1000 counts give −3, while
    // 50 in the upper tail give 5.
    set3.push_back(total > 0 ? float(-100.0 * lower / total) : 0.0f);
    set4.push_back(total > 0 ? float(100.0 * upper / total) : 0.0f);
    // Balance of the two sides without bin 0: 300 positive and 200 negative counts give 20 %.
    set5.push_back(off_zero > 0 ? float(100.0 * (positive - negative) / off_zero) : 0.0f);
  }
  graph_state.graph_n_sets = 0;
  fill_graph_set(1, x, set1, {.symbol_type = 0, .symbol_size = 4, .line_colour = 1, .line_style = 1, .line_width = 2});
  fill_graph_set(2, x, set2, {.symbol_type = 1, .symbol_size = 4, .line_colour = 1, .line_style = 1});
  fill_graph_set(3, x, set3, {.symbol_type = 0, .symbol_size = 4, .line_colour = 4, .line_style = 1});
  fill_graph_set(4, x, set4, {.symbol_type = 0, .symbol_size = 4, .line_colour = 8, .line_style = 1});
  fill_graph_set(5, x, set5, {.symbol_type = 0, .symbol_size = 4, .line_colour = 10, .line_style = 1});
  set_graph_titles("Time", "Deviation", 4.0f, 3.0f);
  lay_out_and_draw_graph(600, 400);
  note_clusters_drawn(graph_unit, {k}, {.templates = true, .samples = true, .event_offsets = true});
}
