// Error-weighted and elastic smoothing of the curve set, and the unit
// summary listing.
#include "acf/acf_curve_smoothers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "acf/acf_curve_routines.h"
#include "acf/acf_graph_sets.h"
#include "acf/acf_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_smoothing.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"

// The page functions keep the control position in asp_egain, let curve_sets pick the histogram set
// and the curve set after it, and pass their arrays to the numeric smoothers. The smoothers read
// the gain from that global rather than from an argument, so it has to be set before they run.
// Graph arrays are used from element 1, the smoothers' own arrays from 0. The unit summary shares
// nothing with this path and keeps only its call counter between calls.
int32_t unit_summary_calls = 0;

namespace {

// A Gaussian falls to this value about 3.69 widths from its centre, so points farther away than
// that contribute nothing.
constexpr float weight_floor = 0.00111f;

// Spreads the n inputs evenly by index over curve positions 0 to nout - 1, without looking at x:
// with n = 5 and nout = 50, input 2 lands at 2 x 49 / 4 = 24.5.
float source_position(int32_t i, int32_t n, int32_t nout) {
  return n > 1 ? float(i) * float(nout - 1) / float(n - 1) : 0.0f;
}

// The source and curve sets, or false when the page has no source.
bool curve_sets(int32_t& s, int32_t& c, int32_t& n) {
  const GraphState& g = graph_state;
  c = g.graph_n_sets;
  s = c - 1;
  if (s < 1 || c > graph_max_sets) {
    platform::run_log_write("The smooth curve needs a histogram set before it");
    return false;
  }
  // The cap leaves room for ten curve points per histogram point within graph_max_points.
  n = std::min(g.set_last_point[std::size_t(s)], graph_max_points / 10);
  return n >= 1;
}

}  // namespace

void error_weighted_smooth(const float* x, const float* y, const float* e, int32_t n, float* xout, float* yout,
                           int32_t nout) {
  platform::run_log_write(list_directed("Doing error-weighted smooth", n, nout));
  if (nout < 1 || !acf_log_grid(x, n, xout, nout)) return;
  for (int32_t j = 0; j < nout; ++j) {
    float w_sum = 0.0f, s = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      const float sigma = e[i] * asp_egain;
      // Written as a negated test so that a NaN error is skipped along with zero and negative
      // ones; a width of 0 would divide by zero below.
      if (!(sigma > 0.0f)) continue;
      const float d = float(j) - source_position(i, n, nout);
      float w = std::exp(-d * d / (2.0f * sigma * sigma));
      if (w < weight_floor) w = 0.0f;
      w_sum += w;
      s += w * y[i];
    }
    yout[j] = w_sum > 0.0f ? s / w_sum : 0.0f;
  }
}

void error_weighted_smooth_output_sigma(const float* x, const float* y, const float* e, int32_t n, float* xout,
                                        float* yout, int32_t nout) {
  platform::run_log_write(list_directed("Doing error-weighted smooth", n, nout));
  if (nout < 1 || !acf_log_grid(x, n, xout, nout)) return;
  std::vector<float> work(static_cast<std::size_t>(nout), 0.0f);
  for (int32_t j = 0; j < nout; ++j) {
    float num = 0.0f, den = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      const float d = float(j) - source_position(i, n, nout);
      // The divisor 50 is 2 x 5^2, a fixed width of five curve points that does not depend on the
      // gain.
      const float w = std::exp(-d * d / 50.0f);
      num += w * e[i];
      den += w;
    }
    work[std::size_t(j)] = den > 0.0f ? num / den : 0.0f;
  }
  for (int32_t j = 0; j < nout; ++j) {
    // The width belongs to the output point here, so one sigma weighs every input of this sum.
    const float sigma = work[std::size_t(j)] * asp_egain;
    float w_sum = 0.0f, s = 0.0f;
    if (sigma > 0.0f) {
      for (int32_t i = 0; i < n; ++i) {
        const float d = float(j) - source_position(i, n, nout);
        float w = std::exp(-d * d / (2.0f * sigma * sigma));
        if (w < weight_floor) w = 0.0f;
        w_sum += w;
        s += w * y[i];
      }
    }
    yout[j] = w_sum > 0.0f ? s / w_sum : 0.0f;
  }
}

void error_weighted_smooth_curve(int32_t position) {
  if (!acf_show_smooth_curve) return;
  asp_egain = float(position);
  platform::run_log_write(list_directed("asp_egain=", asp_egain));
  int32_t s = 0, c = 0, n = 0;
  if (!curve_sets(s, c, n)) return;
  GraphState& g = graph_state;
  const int32_t nout = 10 * n;
  const float* x = &g.graph_x[std::size_t(s)][1];
  const float* y = &g.graph_y[std::size_t(s)][1];
  const float* e = &g.graph_point_value[std::size_t(s)][1];
  error_weighted_smooth(x, y, e, n, &g.graph_x[std::size_t(c)][1], &g.graph_y[std::size_t(c)][1], nout);
  // Cleared before measure_acf_peaks, which is handed this same array.
  for (int32_t j = 1; j <= nout; ++j) g.graph_point_value[std::size_t(c)][std::size_t(j)] = 0.0f;
  int32_t count = 0;
  measure_acf_peaks(y, n, &g.graph_x[std::size_t(c)][1], &g.graph_y[std::size_t(c)][1],
                    &g.graph_point_value[std::size_t(c)][1], nout, count, current_cluster, acf_normalise_functions);
  g.set_last_point[std::size_t(c)] = nout;
  lay_out_and_draw_acf_graph(false);
}

int32_t elastic_smooth(const float* y, const float* e, int32_t n, float* o) {
  platform::run_log_write(list_directed("gain =", 0.0075f));
  const float g = asp_egain / 200000.0f;
  std::copy(y, y + std::max(n, 0), o);
  std::vector<float> f(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  int32_t sweeps = 0;
  for (;;) {
    ++sweeps;
    if (n < 3) break;
    float largest = 0.0f;
    for (int32_t i = 1; i + 1 < n; ++i) {
      const float d = o[i] - y[i];
      const float e2 = e[i] * e[i];
      // The pull grows with the square of the distance and keeps its sign. With asp_egain = 50, g
      // is 0.00025, so d = 2 and e = 1 give 0.001.
      const float data = e2 > 0.0f ? g * d * std::fabs(d) / e2 : 0.0f;
      f[std::size_t(i)] = (o[i] - o[i + 1]) * 0.0075f + (o[i] - o[i - 1]) * 0.0075f + data;
    }
    // Moves are applied only after all forces are known, so each force comes from the previous
    // sweep's positions.
    for (int32_t i = 1; i + 1 < n; ++i) {
      o[i] -= f[std::size_t(i)];
      largest = std::max(largest, f[std::size_t(i)]);
    }
    if (largest <= 1.0e-7f || sweeps >= 200001) break;
  }
  platform::run_log_write(list_directed("elastic smooth convergence", sweeps));
  return sweeps;
}

void elastic_smooth_curve(int32_t position) {
  if (!acf_show_smooth_curve) return;
  asp_egain = float(position);
  platform::run_log_write(list_directed("asp_egain=", asp_egain));
  int32_t s = 0, c = 0, n = 0;
  if (!curve_sets(s, c, n)) return;
  GraphState& g = graph_state;
  std::vector<float> o(static_cast<std::size_t>(n)), knots(static_cast<std::size_t>(n));
  elastic_smooth(&g.graph_y[std::size_t(s)][1], &g.graph_point_value[std::size_t(s)][1], n, o.data());
  // Knots are point numbers, not intervals, so the spline works evenly over the index.
  for (int32_t i = 0; i < n; ++i) knots[std::size_t(i)] = float(i + 1);
  const int32_t m = 10 * n;
  spline(knots.data(), o.data(), &g.graph_x[std::size_t(c)][1], &g.graph_y[std::size_t(c)][1], n, m);
  // Follows the spline call, which is given this same x array together with knots in index units.
  acf_log_grid(&g.graph_x[std::size_t(s)][1], n, &g.graph_x[std::size_t(c)][1], m);
  for (int32_t j = 1; j <= m; ++j) g.graph_point_value[std::size_t(c)][std::size_t(j)] = 0.0f;
  lay_out_and_draw_acf_graph(false);
}

bool write_unit_summary(const std::string& path, std::string& error) {
  // Counted before the early return, so a call without units still uses up a number.
  ++unit_summary_calls;
  if (n_clusters < 1) return true;
  std::string text;
  // The duration is in minutes: 10 gives 600 s, and 1200 events then list as 2.00.
  const float seconds = recording_duration * 60.0f;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    const int32_t count = count_cluster_events(k);
    FormattedLine line;
    line.i(unit_summary_calls, 3).x(1).i(k, 3).x(1).i(count, 8).x(1).f(seconds > 0.0f ? float(count) / seconds : 0.0f, 8, 2)
        .x(1).f(k <= max_cluster_capacity ? cluster_snr[k] : -1.0f, 6, 2);
    text += line.str() + "\n";
  }
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
  // Flushing first lets a failed write of buffered text show in the stream state tested next.
  out.flush();
  if (!out) {
    error = "cannot append to " + path;
    return false;
  }
  return true;
}
