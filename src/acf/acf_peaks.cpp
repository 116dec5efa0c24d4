// Bin errors, the histogram and smoothed-curve graph sets, peak detection,
// peak markers and peak measures of the autocorrelation tool.
#include "acf/acf_peaks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "acf/acf_smoothing.h"
#include "acf/acf_time_image.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"

// Gives histogram bins an error, turns them into graph points and a finer smoothed curve, and
// finds and measures the maxima of that curve. The error functions end in acf_bin_errors_of_rows,
// whose result travels as the point value of a graph set through build_acf_points_set and
// build_smoothed_acf_curve to the peak tests. Two detectors, find_acf_peaks and measure_acf_peaks,
// refill the same acf_peak_table, so show_acf_peak_markers draws whichever ran last. Curve
// pointers are 0-based, while table records and graph points start at 1.
AcfPeakTable acf_peak_table;

void clear_acf_peaks() {
  // The fields are reset one by one, because assigning a fresh table would also empty the export
  // path.
  acf_peak_table.acf_peaks.fill(AcfPeak{});
  acf_peak_table.acf_peak_keep.fill(false);
  acf_peak_table.n_acf_peaks = 0;
}

void acf_bin_errors(const AcfHistogram& h, AcfHistogram& err) {
  AcfIntHistogram estimated;
  acf_bin_errors(h, err, estimated);
}

void acf_bin_errors(const AcfHistogram& h, AcfHistogram& err, AcfIntHistogram& estimated) {
  // The image is passed as a bare pointer to the lowest bin of window 1. This relies on
  // consecutive windows lying acf_n_bins floats apart, the layout the row reader assumes.
  acf_bin_errors_of_rows(h, &acf_image_at(acf_low_bin, 1), acf_window_count(acf_time_window), err, estimated);
}

void acf_unit_bin_errors(int32_t k, const AcfHistogram& h, AcfHistogram& err) {
  std::vector<float> rows;
  const int32_t n = acf_unit_window_rows(k, rows);
  AcfIntHistogram estimated;
  acf_bin_errors_of_rows(h, rows.data(), n, err, estimated);
}

// The relative standard error of the mean across windows is carried over to the histogram's own
// scale. The bin range globals are reset here, so a caller that works on a narrower range has to
// set it again afterwards.
void acf_bin_errors_of_rows(const AcfHistogram& h, const float* rows, int32_t n, AcfHistogram& err,
                            AcfIntHistogram& estimated) {
  estimated.clear();
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  const int32_t last = acf_last_bin;
  auto at = [rows](int32_t b, int32_t w) { return rows[std::size_t(w - 1) * acf_n_bins + std::size_t(b - acf_low_bin)]; };
  // Each row's factor to per cent of its own sum (1 with the rate-scaled
  // rows of "normalise across time").
  std::vector<float> factor(std::size_t(std::max(n, 0)) + 1, 1.0f);
  if (!acf_normalise_across_time) {
    for (int32_t w = 1; w <= n; ++w) {
      // The sum runs from bin 0, although a row starts at acf_low_bin. A row adding up to 50 gets
      // factor 2. A row without a positive sum keeps factor 1, which avoids a division by zero.
      float s = 0.0f;
      for (int32_t b = 0; b <= last; ++b) s += at(b, w);
      if (s > 0.0f) factor[std::size_t(w)] = 100.0f / s;
    }
  }
  for (int32_t b = 0; b <= last; ++b) {
    float sum = 0.0f, sum2 = 0.0f;
    for (int32_t w = 1; w <= n; ++w) {
      const float v = at(b, w) * factor[std::size_t(w)];
      sum += v;
      sum2 += v * v;
    }
    const float mean = n > 0 ? sum / float(n) : 0.0f;
    if (n >= 2 && mean > 0.0f && h(b) > 0.0f) {
      // Rounding can push the difference slightly below zero when the windows agree closely, and
      // the square root would then give NaN.
      const float var = std::max(0.0f, (sum2 - sum * sum / float(n)) / float(n - 1));
      // Two windows of 40 and 60 have mean 50 and sd 14.14. For h = 2 the error is 2 x 0.283 /
      // 1.414 = 0.4.
      err(b) = h(b) * (std::sqrt(var) / mean) / std::sqrt(float(n));
      estimated(b) = 1;
    } else {
      err(b) = 0.05f;
    }
  }
}

float acf_bin_time_ms(int32_t b) {
  // With a checked width of 5, bin 20 lies at 10 ms and bin 40 at 100 ms.
  return std::pow(10.0f, float(b) * acf_checked_log_bin_width(acf_log_bin_width) / 100.0f);
}

int32_t build_acf_points_set(const AcfHistogram& h, const AcfHistogram& err, int32_t s) {
  GraphState& g = graph_state;
  int32_t p = 0;
  const int32_t last = acf_last_bin_for(acf_log_bin_width);
  for (int32_t b = 0; b <= last; ++b) {
    const float t = acf_bin_time_ms(b);
    // The negated test also skips an abscissa that is NaN. Bin 0 lies at exactly 1 ms, so point p
    // is bin p - 1, which the fit in measure_acf_peak_at relies on when it pairs raw and smoothed
    // points.
    if (!(t >= 1.0f && t < 1000.0f)) continue;
    ++p;
    g.graph_x[std::size_t(s)][std::size_t(p)] = t;
    g.graph_y[std::size_t(s)][std::size_t(p)] = h(b);
    g.graph_point_value[std::size_t(s)][std::size_t(p)] = err(b);
  }
  g.set_last_point[std::size_t(s)] = p;
  return p;
}

bool build_smoothed_acf_curve(int32_t from) {
  GraphState& g = graph_state;
  const int32_t n = g.set_last_point[std::size_t(from)];
  if (n < 1) {
    platform::run_log_write("No histogram points to smooth");
    return false;
  }
  const int32_t s = acf_sg_size;
  std::vector<float> c;
  // The window has s points on either side plus the centre. A refusal returns here, before set 2
  // has been touched.
  if (!savgol(c, 2 * s + 1, s, s, 0, acf_sg_order)) return false;
  const int32_t m = std::min(10 * n, graph_max_points);
  const float* xs = &g.graph_x[std::size_t(from)][1];
  const float* ys = &g.graph_y[std::size_t(from)][1];
  const float* es = &g.graph_point_value[std::size_t(from)][1];
  const std::size_t nn = std::size_t(n), mm = std::size_t(m);
  std::vector<float> smooth(nn), knots(nn), xout(mm), yout(mm), e2(mm);
  smooth_acf_points(ys, n, c, smooth.data());
  // The spline runs over the point number, not over milliseconds. Bins are evenly spaced in log
  // time, so this matches the logarithmic grid built below.
  for (int32_t j = 0; j < n; ++j) knots[std::size_t(j)] = float(j + 1);
  spline(knots.data(), smooth.data(), xout.data(), yout.data(), n, m);
  resample_acf_errors(es, n, e2.data(), m);
  const float l1 = std::log10(xs[0]), ln = std::log10(xs[n - 1]);
  for (int32_t k = 0; k < m; ++k) {
    const float step = m > 1 ? float(k) * (ln - l1) / float(m - 1) : 0.0f;
    // Between 1 and 100 ms the middle of the grid lies at 10 ms, not near 50.
    g.graph_x[2][std::size_t(k + 1)] = std::pow(10.0f, l1 + step);
    g.graph_y[2][std::size_t(k + 1)] = yout[std::size_t(k)];
    g.graph_point_value[2][std::size_t(k + 1)] = e2[std::size_t(k)];
  }
  g.set_last_point[2] = m;
  return true;
}

void find_acf_peaks(const float* x, const float* y, const float* e, int32_t n, const float* raw, int32_t n_raw) {
  struct Extremum {
    int32_t i;
    bool max;
  };
  std::vector<Extremum> all;
  for (int32_t i = 1; i + 1 < n; ++i) {
    // The loose test on the left and the strict one on the right count a flat top once, at its
    // last point: 1, 3, 3, 2 gives one maximum at the second 3. The end points are not candidates.
    if (y[i] >= y[i - 1] && y[i] > y[i + 1])
      all.push_back({i, true});
    else if (y[i] <= y[i - 1] && y[i] < y[i + 1])
      all.push_back({i, false});
  }
  // Where the curve has no pairs it lies at about 0, and the smoothing and
  // the spline leave a rounding ringing there (maxima of 1e-22 growing to
  // 1e-3 before the curve rises). A maximum that rises less than a small
  // fraction of the curve's range above both its neighbouring extrema (the
  // ends of the curve where it has none) is such a ripple, not a peak.
  float lowest = 0.0f, highest = 0.0f;
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    // Non-finite values are passed over, and the first finite one seeds both limits, so a curve
    // that stays above 0 does not get 0 as its lowest value.
    if (!std::isfinite(y[i])) continue;
    lowest = any ? std::min(lowest, y[i]) : y[i];
    highest = any ? std::max(highest, y[i]) : y[i];
    any = true;
  }
  const float least_rise = acf_peak_ripple_fraction * (highest - lowest);
  std::vector<Extremum> ext;
  for (std::size_t q = 0; q < all.size(); ++q) {
    if (all[q].max) {
      const int32_t i = all[q].i;
      const int32_t lo = q > 0 ? all[q - 1].i : 0;
      const int32_t hi = q + 1 < all.size() ? all[q + 1].i : n - 1;
      // Both sides must be shallow for a maximum to go. For a curve between 0 and 5 the limit is
      // 0.05, so a shoulder rising 0.01 on one side and 2 on the other stays.
      if (y[i] - y[lo] < least_rise && y[i] - y[hi] < least_rise) continue;
    }
    ext.push_back(all[q]);
  }
  // Records and keep flags beyond the peaks found keep what an earlier
  // detection left there.
  AcfPeakTable& t = acf_peak_table;
  t.n_acf_peaks = 0;
  platform::run_log_write("   ");
  int32_t m = 0;
  bool told = false;
  for (std::size_t q = 0; q < ext.size(); ++q) {
    if (!ext[q].max) continue;
    if (m == acf_max_peaks) {
      if (!told) platform::run_log_write(list_directed("More than", acf_max_peaks, "peaks: the rest are left out"));
      told = true;
      continue;
    }
    ++m;
    const int32_t i = ext[q].i;
    // Neighbours are looked up again in the filtered list. Minima are not filtered, so next to a
    // dropped ripple the nearer of its two minima is used.
    const int32_t lo = q > 0 ? ext[q - 1].i : 0;
    const int32_t hi = q + 1 < ext.size() ? ext[q + 1].i : n - 1;
    AcfPeak& p = t.acf_peaks[std::size_t(m)];
    if (raw != nullptr) {
      // The richer measures at the same point, for the exports.
      p = measure_acf_peak_at(raw, n_raw, x, y, e, n, i + 1, acf_normalise_functions);
    } else {
      p = AcfPeak{};
    }
    // Time and height are written after the branch, so they are set with or without raw points.
    p.peak_time_ms = x[i];
    p.height = y[i];
    t.n_acf_peaks = m;
    // The rise is measured in units of the two points' summed errors. A peak of 2.0 over a minimum
    // of 1.0, with errors 0.2 and 0.3, gives 1.0 / 0.5 = 2.
    const float zl = (y[i] - y[lo]) / (e[lo] + e[i]);
    const float zr = (y[i] - y[hi]) / (e[i] + e[hi]);
    const float z = std::sqrt(zl * zl + zr * zr);
    const int32_t wl = i - lo, wr = hi - i;
    // Twenty curve points are about two histogram bins at tenfold resampling. A peak of height 2
    // needs both neighbouring extrema below 1.8.
    const bool valid = wl > 20 && wr > 20 && 100.0f * y[lo] / y[i] < 90.0f && 100.0f * y[hi] / y[i] < 90.0f &&
                       ((zl >= 1.0f && zr >= 2.0f) || (zr >= 1.0f && zl >= 2.0f));
    t.acf_peak_keep[std::size_t(m)] = valid;
    std::string line = list_directed(m, zl, zr, z, wl, wr);
    if (valid) line += " *";
    platform::run_log_write(line);
  }
}

void show_acf_peak_markers() {
  GraphState& g = graph_state;
  int32_t kept = 0, other = 0;
  const AcfPeakTable& t = acf_peak_table;
  for (int32_t k = 1; k <= t.n_acf_peaks; ++k) {
    const std::size_t s = t.acf_peak_keep[std::size_t(k)] ? 3 : 4;
    const int32_t p = s == 3 ? ++kept : ++other;
    g.graph_x[s][std::size_t(p)] = t.acf_peaks[std::size_t(k)].peak_time_ms;
    g.graph_y[s][std::size_t(p)] = 1.15f * t.acf_peaks[std::size_t(k)].height;
    g.graph_point_value[s][std::size_t(p)] = 0.0f;
  }
  // Both counts are written even when they are 0, which removes markers left by an earlier
  // detection.
  g.set_last_point[3] = kept;
  g.set_last_point[4] = other;
  for (std::size_t s : {std::size_t(3), std::size_t(4)}) {
    g.set_symbol_type[s] = 6;
    g.set_symbol_size[s] = 10;
    g.set_line_style[s] = 0;
  }
  g.set_symbol_colour[3] = 4;
  g.set_symbol_colour[4] = 1;
  g.graph_n_sets = 4;
}

namespace {

// Distance to the nearest strict minimum on each side of point i (1-based)
// and its value; point 2 (distance i - 1) or point n - 1 (distance n - i)
// when there is none.
struct Flanks {
  int32_t dl, dr;
  float yl, yr;
};
// Walks outwards from the peak and stops at the nearest strict minimum, so a flat valley floor is
// passed over. The scans stay within 2..n-1 because the test reads a neighbour on each side. The
// curve needs at least two points for the default values, which the caller's end margin ensures.
Flanks peak_flanks(const float* y, int32_t n, int32_t i) {
  auto Y = [&](int32_t j) { return y[j - 1]; };
  Flanks f{i - 1, n - i, Y(2), Y(n - 1)};
  for (int32_t m = i - 1; m >= 2; --m)
    if (Y(m - 1) > Y(m) && Y(m + 1) > Y(m)) {
      f.dl = i - m;
      f.yl = Y(m);
      break;
    }
  for (int32_t m = i + 1; m <= n - 1; ++m)
    if (Y(m - 1) > Y(m) && Y(m + 1) > Y(m)) {
      f.dr = m - i;
      f.yr = Y(m);
      break;
    }
  return f;
}

}  // namespace

AcfPeak measure_acf_peak_at(const float* raw, int32_t n_raw, const float* x, const float* y, const float* e,
                            int32_t n, int32_t i, bool scale_flag) {
  AcfPeak p;
  // The value -1 marks a fit that could not be formed. It passes the gof test in
  // measure_acf_peaks, so a missing fit does not reject a peak.
  p.gof = -1.0f;
  if (i < 1 || i > n) return p;
  p.peak_time_ms = x[i - 1];
  p.height = y[i - 1];
  if (i < 11 || i > n - 10) return p;  // the sharpness needs the points 10 either side
  // 1-based views of the curve, as the measures are defined on points 1..n.
  auto Y = [&](int32_t j) { return y[j - 1]; };
  const float h = Y(i);
  const float below = Y(i + 10), above = Y(i - 10);
  // Ten curve points are about one histogram bin; below is the later point and above the earlier
  // one. A height of 2 with 1.6 on both sides gives (1.25 - 2 + 1.25) x 100 = 50.
  const float sharp = below != 0.0f && above != 0.0f ? (h / below - 2.0f + h / above) * 100.0f : 0.0f;
  Flanks f = peak_flanks(y, n, i);
  p.isolation = float(std::min(f.dl, f.dr)) / 10.0f;
  if (f.yl == 0.0f) f.yl = 0.1f;
  if (f.yr == 0.0f) f.yr = 0.1f;
  // Maps the curve point back to a histogram point: i = 47 gives j0 = 5, whose place on the curve
  // is point 41.
  const int32_t j0 = (i - 1) / 10 + 1;
  // The fit covers the nearer flank's width in histogram points, but at least 4 on either side.
  // Flanks of 75 and 60 curve points give 6.
  const int32_t hw = std::max(4, std::min(f.dl / 10, f.dr / 10));
  float S = 0.0f, Q = 0.0f;
  int32_t c = 0;
  for (int32_t j = j0 - hw; j <= j0 + hw; ++j) {
    if (j < 1 || j > n_raw) continue;
    const int32_t ci = 10 * (j - 1) + 1;
    if (ci > n) continue;
    S += Y(ci);
    const float d = raw[j - 1] - Y(ci);
    Q += d * d;
    ++c;
  }
  // The root mean square misfit is divided by the sum of the smoothed values, not by their mean.
  // Nine points with a misfit of 0.1 and a sum of 18 give 0.56.
  p.gof = c > 0 && S > 0.0f ? 100.0f * std::sqrt(Q / float(c)) / S : -1.0f;
  p.sharpness = sharp;
  p.sharpness_copy = sharp;
  // Each area is a rectangle of flank distance times depth: 40 points and a depth of 0.5 give 20.
  p.left_area = float(f.dl) * (h - f.yl);
  p.right_area = float(f.dr) * (h - f.yr);
  p.depth = (h - f.yl) + (h - f.yr);
  p.area = (p.left_area + p.right_area) / 10000.0f;
  // With sharpness 50 and both side areas 20, area is 0.004 and the value 0.4, or 800 with the
  // scale flag.
  p.peak_value = 2.0f * sharp * p.area * (scale_flag ? 2000.0f : 1.0f);
  p.error_at_peak = e[i - 1];
  const float ei = e[i - 1];
  p.sharpness_per_error = ei != 0.0f ? sharp / ei : 0.0f;
  p.depth_per_error = ei != 0.0f ? p.depth / ei : 0.0f;
  p.area_per_error = ei != 0.0f ? p.area / ei : 0.0f;
  return p;
}

void measure_acf_peaks(const float* raw, int32_t n_raw, const float* x, const float* y, const float* e, int32_t n,
                       int32_t& count, int32_t unit, bool scale_flag) {
  auto Y = [&](int32_t i) { return y[i - 1]; };
  platform::run_log_write(" ");
  platform::run_log_write(list_directed("Unit ", unit));
  platform::run_log_write("  #    tmsecs      isol     sharp      peak     gof");
  AcfPeakTable& t = acf_peak_table;
  t.acf_peak_keep.fill(false);
  count = 0;
  // With 22 points the loop has exactly one candidate, point 11. Its bounds keep i inside the
  // range where measure_acf_peak_at fills in the full set of measures.
  if (n >= 22) {
    for (int32_t i = 11; i <= n - 11 && count < acf_max_peaks; ++i) {
      // Both sides are strict here, so a flat top is not counted, unlike in find_acf_peaks.
      if (!(Y(i) > Y(i - 1) && Y(i) > Y(i + 1))) continue;
      const AcfPeak p = measure_acf_peak_at(raw, n_raw, x, y, e, n, i, scale_flag);
      ++count;
      const bool keep = !(p.gof > 5.0f || p.peak_value < 0.05f);
      t.acf_peaks[std::size_t(count)] = p;
      t.acf_peak_keep[std::size_t(count)] = keep;
      FormattedLine line;
      line.i(count, 4).f(p.peak_time_ms, 10, 3).f(p.isolation, 10, 3).f(p.sharpness, 10, 3).f(p.peak_value, 10, 3)
          .f(p.gof, 10, 3);
      platform::run_log_write_coloured(line.str(), keep ? 0x0000FFu : 0u);
    }
  }
  t.n_acf_peaks = count;
}
