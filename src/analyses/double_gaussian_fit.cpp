// Double-Gaussian fit and graph (amplitude distribution tool).
#include "analyses/double_gaussian_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/analysis_graphs.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/lm_fit.h"
#include "platform/run_log.h"

namespace {

void log(const std::string& line) { platform::run_log_write(line); }

std::string parameters_line(const char* label) {
  const auto& a = gauss_fit_parameters;
  return list_directed(label, a[1], a[2], a[3], a[4], a[5]);
}

}  // namespace

// Both terms share the distance d from the common centre a[2], so at the centre the result is a[1]
// + a[4]. Widths are squared, so their sign has no effect, but neither may be zero.
float double_gaussian_at(float x) {
  const auto& a = gauss_fit_parameters;
  float d = x - a[2];
  return a[1] * std::exp(-(d * d) / (2.0f * a[3] * a[3])) + a[4] * std::exp(-(d * d) / (2.0f * a[5] * a[5]));
}

// Works in two stages on the shared gauss_fit_parameters, which serve as start values and as
// result, so the previous fit is lost. The tallest bin used supplies the first amplitude.
void fit_double_gaussian(float scale) {
  auto fd = std::make_unique<FitData>();
  auto& a = gauss_fit_parameters;
  a[1] = 0.0f;
  int32_t n = 0;
  for (int32_t j = -max_ea_bins; j <= max_ea_bins && n < max_fit_points; ++j) {
    int32_t c = amplitude_histogram[j];
    if (c <= 10) continue;
    fd->fit_x[n] = bin_value(j, scale);
    fd->fit_y[n] = float(c);
    a[1] = std::max(a[1], float(c));
    ++n;
  }
  fd->fit_n_points = n;
  int32_t ia[max_fit_parameters];
  std::fill(ia, ia + max_fit_parameters, 1);
  int32_t iterations = 0;
  bool failed = false;
  // A single Gaussian first; its outcome only starts the second stage.
  a[2] = 0.01f;
  a[3] = 5.0f;
  fd->fit_model = 14;
  // Passing &a[1] makes the fit's first parameter a[1]; the count 3 keeps a[4] and a[5] out of
  // this stage.
  lm_fit(*fd, &a[1], ia, 3, 500, iterations, failed);
  // Order matters: a[4] is taken from the already reduced a[1]. A first-stage peak of 1000 with
  // width 5 starts the second stage at 900, 9 and a wide width of 20.
  a[1] = 0.9f * a[1];
  a[4] = 0.01f * a[1];
  a[5] = 4.0f * a[3];
  fd->fit_model = 7;
  log(parameters_line("initial fit values for DG ="));
  lm_fit(*fd, &a[1], ia, 5, 500, iterations, failed);
  // A failure is only logged; the caller gets no sign of it, and the parameters stay as the fit
  // left them.
  if (failed)
    log(list_directed("LM error", 500, iterations));
  else
    log(list_directed(500, iterations));
  log(parameters_line("Fit values for DG ="));
}

// Reads gauss_fit_parameters, so the fit must have run before. Bins with 1 to 10 counts are drawn
// although the fit skipped them.
void draw_double_gaussian_fit(float scale) {
  log(list_directed("graphing double Gaussian fit"));
  std::vector<float> x, counts, curve;
  for (int32_t j = -max_ea_bins; j <= max_ea_bins; ++j) {
    int32_t c = amplitude_histogram[j];
    if (c <= 0) continue;
    float xj = bin_value(j, scale);
    float f = double_gaussian_at(xj);
    x.push_back(xj);
    counts.push_back(float(c));
    // A logarithmic axis cannot show values near zero, so they become the missing mark. A mark is
    // still pushed, which keeps the three vectors the same length.
    curve.push_back(ampdist_log_scaling && !(f > 0.01f) ? missing_point_mark : f);
  }
  GraphState& g = graph_state;
  g.graph_n_sets = 0;
  fill_graph_set(1, x, counts, {.symbol_type = 2, .symbol_size = 3, .symbol_colour = 1, .line_colour = 1, .line_style = 0});
  fill_graph_set(2, x, curve, {.symbol_type = 0, .symbol_size = 5, .symbol_colour = 1, .line_colour = 1, .line_style = 1});
  set_graph_titles("Voltage (\xB5V)", "# of points", 4.0f, 3.0f);
  g.graph_y_scale = ampdist_log_scaling ? 1 : 0;
  lay_out_and_draw_graph(600, 400);
}

bool fit_skewed_tails(float scale, std::array<float, 21>& p) {
  auto fd = std::make_unique<FitData>();
  const auto& g = gauss_fit_parameters;
  const float a1 = g[1], mean = g[2], sigma = g[3];
  auto gaussian = [&](float x) {
    const float d = x - mean;
    return sigma != 0.0f ? a1 * std::exp(-(d * d) / (2.0f * sigma * sigma)) : 0.0f;
  };
  // The tails: every bin where the noise Gaussian has fallen to 1 % of its
  // peak, with what its count holds beyond the Gaussian.
  int32_t n = 0;
  // Clamping keeps the histogram index within its range; if lo ends above hi, no points are
  // collected.
  const int32_t lo = std::max(histogram_low_bin, -max_ea_bins), hi = std::min(histogram_high_bin, max_ea_bins);
  for (int32_t j = lo; j <= hi && n < max_fit_points; ++j) {
    const float x = bin_value(j, scale), gx = gaussian(x);
    // For a positive peak this holds from about 3.03 sigma outwards: with sigma 5, bins at least
    // 15.2 µV from the mean.
    if (!(gx <= 0.01f * a1)) continue;
    fd->fit_x[n] = x;
    // May be negative, for example 3 counts where the Gaussian gives 8 yields −5.
    fd->fit_y[n] = float(amplitude_histogram[j]) - gx;
    ++n;
  }
  fd->fit_n_points = n;
  fd->fit_model = 5;
  p.fill(0.0f);
  p[1] = 0.15f * a1;
  p[2] = 0.005f;
  p[3] = 25.0f;
  int32_t ia[max_fit_parameters];
  std::fill(ia, ia + max_fit_parameters, 1);
  int32_t iterations = 0;
  bool failed = false;
  log(list_directed("Doing skewed fit"));
  lm_fit(*fd, &p[1], ia, 3, 500, iterations, failed);
  log(list_directed(iterations, failed));
  if (!failed) log(list_directed("Skewed fit values =", p[1], p[2], p[3]));
  return !failed;
}
