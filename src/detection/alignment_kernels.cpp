// Alignment kernels on the 16-bit voltage record.
#include "detection/alignment_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "detection/event_peak.h"
#include "numerics/sinc_interpolation.h"
#include "core/channel_neighbour_tables.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"

namespace {

// Channels count from 1. The kernels on the voltage record ask this before they take a row
// pointer, and fall back to their default result when it fails.
bool channel_ok(int32_t ch) { return voltage_data.allocated() && ch >= 1 && ch <= voltage_data.upper(1); }

// Scan positions s of t0 - w .. t0 + w whose reads (s - before .. s +
// after) stay inside the record.
void clip_window(int64_t t0, int64_t w, int64_t before, int64_t after, int64_t& a, int64_t& b) {
  // The 64-bit sums cannot overflow near the ends of the 32-bit time range. A window wholly
  // outside the record comes out with a > b, so the callers' loops do not run and they report
  // nothing found.
  a = std::max<int64_t>(t0 - w, voltage_data.lower(0) + before);
  b = std::min<int64_t>(t0 + w, voltage_data.upper(0) - after);
}

bool sinc_readable(int64_t t) {
  // The width is clamped as a guard against odd settings, and one more sample is kept free on both
  // sides, even for width 0.
  int64_t w = std::min(std::max(interpolation_width, 0), max_interpolation_width) + 1;
  return t - w >= voltage_data.lower(0) && t + w <= voltage_data.upper(0);
}

// Best sub-sample step around sample t: the greatest interpolated value
// (first wins) or the smallest (last wins).
int32_t refine_step(int32_t t, int32_t ch, bool maximum) {
  if (!sinc_readable(t)) return 0;
  int32_t d = std::max(interpolation_depth, 1);
  int32_t best_k = 0;
  float best = maximum ? -1e30f : 1e30f;
  // Steps are 1/d of a sample and stop short of the neighbouring samples: d = 4 tries k = -3..3,
  // and d = 1 leaves k = 0 alone.
  for (int32_t k = -(d - 1); k <= d - 1; ++k) {
    float y = sinc_interpolate(t, ch, k);
    if (maximum ? y > best : y <= best) {
      best = y;
      best_k = k;
    }
  }
  return best_k;
}

}  // namespace

void sinc_maximum_offset(int32_t ch, int32_t& t, float& f) {
  f = 0.0f;
  if (!channel_ok(ch)) return;
  int32_t k = refine_step(t, ch, true);
  f = float(k) / float(std::max(interpolation_depth, 1));
  // The same instant is expressed from the sample before: k = -1 with d = 4 gives -0.25, which
  // becomes t - 1 and 0.75.
  if (f < 0.0f) {
    t -= 1;
    f += 1.0f;
  }
}

void sinc_minimum_offset(int32_t ch, int32_t& t, float& f) {
  f = 0.0f;
  if (!channel_ok(ch)) return;
  int32_t k = refine_step(t, ch, false);
  f = float(k) / float(std::max(interpolation_depth, 1));
}

namespace {

// The steepest zero crossing of cluster k's template on channel c between
// points p and p + 1 (p = 1..n_template_points - 1): rising a <= 0 < b
// (largest rise) or falling b < 0 <= a (largest fall), the first of equal
// steps winning; its place p - a / (b - a) in template points, 0 for none.
float template_zero_crossing(int32_t k, int32_t c, bool rising, bool log_points) {
  const int32_t n = std::min(n_template_points, max_template_points);
  const float* t = cluster_templates.row_if_present(k, c);
  if (t == nullptr || n < 2) return 0.0f;
  if (log_points)
    for (int32_t p = 1; p <= n; ++p) platform::run_log_write(list_directed(p, t[p - 1]));
  float best = 0.0f, where = 0.0f;
  for (int32_t p = 1; p < n; ++p) {
    const float a = t[p - 1], b = t[p];
    // A point at exactly zero belongs to the left end of the pair, so it is not counted twice: in
    // 2, 0, -3 only the pair 0, -3 falls through zero.
    const bool crosses = rising ? (a <= 0.0f && b > 0.0f) : (b < 0.0f && a >= 0.0f);
    if (!crosses) continue;
    // A crossing pair has a and b on different sides, so d is not 0 and the division holds. With p
    // = 10, a = -2 and b = 6 the place is 10 + 2/8 = 10.25.
    const float d = b - a;
    if (rising ? d > best : d < best) {
      best = d;
      where = float(p) - a / d;
    }
  }
  return where;
}

}  // namespace

float template_rising_zero_crossing(int32_t k, int32_t c) { return template_zero_crossing(k, c, true, false); }

float template_falling_zero_crossing(int32_t k, int32_t c) { return template_zero_crossing(k, c, false, true); }

namespace {
// The largest sample (sign +1) or smallest (sign -1) of the window that is
// also a local maximum or minimum, refined between samples.
void align_to_signed_extremum(int32_t t0, int32_t w, int32_t ch, int sign, int32_t& t, float& f) {
  t = t0;
  f = 0.0f;
  if (!channel_ok(ch)) return;
  const int16_t* v = voltage_data.ptr(0, ch);
  int64_t a, b;
  // One sample before and six after each position are kept inside the record for
  // local_extremum_at.
  clip_window(t0, w, 1, 6, a, b);
  // The extreme 16-bit value itself is never taken, as before.
  int32_t best = sign > 0 ? -32768 : -32767;
  bool found = false;
  for (int64_t s = a; s <= b; ++s) {
    // The sign turns troughs into peaks, so one comparison serves both. In 32 bits the negated
    // -32768 is 32768 and does not overflow. The strict comparison keeps the earliest of equal
    // extrema.
    int32_t key = sign * int32_t(v[s]);
    if (key > best && sign * local_extremum_at(v, s) > 0) {
      best = key;
      t = int32_t(s);
      found = true;
    }
  }
  if (!found) {
    t = t0;
    return;
  }
  if (sign > 0)
    sinc_maximum_offset(ch, t, f);
  else
    sinc_minimum_offset(ch, t, f);
}
}  // namespace

void align_to_positive_peak(int32_t t0, int32_t w, int32_t ch, int32_t& t, float& f) {
  align_to_signed_extremum(t0, w, ch, +1, t, f);
}

void align_to_negative_trough(int32_t t0, int32_t w, int32_t ch, int32_t& t, float& f) {
  align_to_signed_extremum(t0, w, ch, -1, t, f);
}

void align_to_largest_extremum(int32_t t0, int32_t w, int32_t ch, int32_t& t, float& f) {
  t = t0;
  f = 0.0f;
  if (!channel_ok(ch)) return;
  const int16_t* v = voltage_data.ptr(0, ch);
  int64_t a, b;
  clip_window(t0, w, 1, 6, a, b);
  // Lies below any magnitude, so the first local extremum is taken even if its value is 0.
  int32_t best = -1000;
  int kind = 0;
  for (int64_t s = a; s <= b; ++s) {
    int e = local_extremum_at(v, s);
    if (e == 0) continue;
    int32_t m = std::abs(int32_t(v[s]));
    if (m > best) {
      best = m;
      t = int32_t(s);
      kind = e;
    }
  }
  if (kind == 0) {
    t = t0;
    return;
  }
  // The kind of extremum picks the refinement, not the sign of the voltage: a local minimum above
  // zero is refined as a minimum.
  if (kind > 0)
    sinc_maximum_offset(ch, t, f);
  else
    sinc_minimum_offset(ch, t, f);
}

void v2_weighted_centre_of_gravity(int32_t ch, int32_t t, int32_t w, float& d) {
  d = 0.0f;
  if (!channel_ok(ch) || ch > 4096) return;
  // Entry 0 holds the neighbour count and the channels follow from entry 1. A count of 0 still
  // leaves ch itself; a negative one gives offset 0.
  int32_t n = channel_neighbours[ch][0];
  if (n < 0) return;
  n = std::min(n, 6);
  int64_t a, b;
  clip_window(t, w, 0, 0, a, b);
  float sw = 0.0f, ss = 0.0f;
  for (int32_t j = 0; j <= n; ++j) {
    int32_t c = j == 0 ? ch : channel_neighbours[ch][size_t(j)];
    // This test covers ch as well: when it is masked, the centre comes from its neighbours alone.
    if (!channel_ok(c) || c > 4096 || channel_masked[c]) continue;
    const int16_t* v = voltage_data.ptr(0, c);
    for (int64_t s = a; s <= b; ++s) {
      // The squared voltage is the weight: values 10 at t and 20 at t + 1 give 400 / 500, an
      // offset of 0.8.
      float sq = float(v[s]) * float(v[s]);
      sw += sq;
      ss += float(s - t) * sq;
    }
  }
  d = sw > 0.0f ? ss / sw : 0.0f;
}

void alignment_point_centre_of_gravity(int32_t ch, int32_t t, int32_t& t_out, float& f, int32_t w) {
  t_out = t;
  f = 0.0f;
  if (!channel_ok(ch)) return;
  const int16_t* v = voltage_data.ptr(0, ch);
  int64_t a, b;
  clip_window(t, w, 0, 0, a, b);
  float sa = 0.0f, sb = 0.0f;
  for (int64_t s = a; s <= b; ++s) {
    float m = float(std::abs(int32_t(v[s])));
    sa += m;
    sb += float(s - t) * m;
  }
  if (sa <= 0.0f) return;  // no signal: the time stays, fraction 0
  float c = sb / sa;
  // The shift makes truncation act as a floor for offsets down to -1000: c = -0.25 gives 999.75,
  // so k = 999, f = 0.75 and the time moves back one sample.
  float g = c + 1000.0f;
  int32_t k = int32_t(g);
  f = g - float(k);
  t_out = t + k - 1000;
}

namespace {

// The pair scan shared by the zero-crossing and slope finders. kind: 1
// rising crossing, 2 falling crossing, 3 either crossing, 4 rising slope,
// 5 falling slope. Returns false when nothing qualifies.
bool best_pair(int32_t ch, int32_t t, int32_t w, int kind, int64_t& s_best, int32_t& a_best, int32_t& d_best) {
  // On a false return the three outputs are not set, so callers must test the result before
  // reading them.
  if (!channel_ok(ch)) return false;
  const int16_t* v = voltage_data.ptr(0, ch);
  int64_t lo, hi;
  clip_window(t, w, 0, 1, lo, hi);
  // Differences of 16-bit samples stay within 65535 either way, so for kinds 1 and 2 the first
  // crossing beats the start value. The slopes start from 0, which leaves a flat window without a
  // result.
  int32_t best = kind == 1 ? -100000 : kind == 2 ? 100000 : 0;
  bool found = false;
  for (int64_t s = lo; s <= hi; ++s) {
    int32_t a = v[s], b = v[s + 1], d = b - a;
    bool better = false;
    switch (kind) {
      case 1: better = a <= 0 && b > 0 && d > best; break;
      case 2: better = b < 0 && a >= 0 && d < best; break;
      // Both samples must be nonzero here, whereas kinds 1 and 2 accept a zero as the left sample.
      case 3: better = int64_t(a) * int64_t(b) < 0 && std::abs(d) > best; break;
      case 4: better = d > 0 && d > best; break;
      default: better = d < 0 && d < best; break;
    }
    if (better) {
      // Kind 3 ranks by size, but d_best keeps its sign because the caller divides by it.
      best = kind == 3 ? std::abs(d) : d;
      s_best = s;
      a_best = a;
      d_best = d;
      found = true;
    }
  }
  return found;
}

}  // namespace

void alignment_point_positive_zero_crossing(int32_t ch, int32_t& t, int32_t w, float& f) {
  f = 0.0f;
  int64_t s;
  int32_t a, d;
  if (!best_pair(ch, t, w, 1, s, a, d)) return;
  t = int32_t(s);
  // Linear interpolation between the two samples: a = -3 and b = 9 give 3/12 = 0.25. Since a <= 0
  // < b, the fraction lies in [0, 1).
  f = float(-a) / float(d);
}

void alignment_point_negative_zero_crossing(int32_t ch, int32_t& t, int32_t w, float& f) {
  f = 0.0f;
  int64_t s;
  int32_t a, d;
  if (!best_pair(ch, t, w, 2, s, a, d)) return;
  t = int32_t(s);
  // Both terms are negative or zero, so the quotient is again a fraction of the step: a = 6 and b
  // = -2 give -6/-8 = 0.75.
  f = float(-a) / float(d);
}

void alignment_point_zero_crossing(int32_t ch, int32_t& t, int32_t w, float& f) {
  f = 0.0f;
  int64_t s;
  int32_t a, d;
  if (!best_pair(ch, t, w, 3, s, a, d)) return;
  t = int32_t(s);
  f = float(-a) / float(d);
}

void max_positive_slope_sample(int32_t ch, int32_t t, int32_t w, int32_t& s_out) {
  s_out = t;
  int64_t s;
  int32_t a, d;
  if (best_pair(ch, t, w, 4, s, a, d)) s_out = int32_t(s);
}

void alignment_point_max_positive_slope(int32_t ch, int32_t& t, int32_t w, float& f) {
  // The steepest step lies between two samples, so its midpoint stands for it. The value is 0.5
  // even when no rising pair is found and t stays.
  f = 0.5f;
  int64_t s;
  int32_t a, d;
  if (best_pair(ch, t, w, 4, s, a, d)) t = int32_t(s);
}

void alignment_point_max_negative_slope(int32_t ch, int32_t& t, int32_t w, float& f) {
  f = 0.5f;
  int64_t s;
  int32_t a, d;
  if (best_pair(ch, t, w, 5, s, a, d)) t = int32_t(s);
}

void interpolate_peak_parabolic(const float* y, int32_t i, float& delta, float& c) {
  delta = 0.0f;
  c = 0.0f;
  // The fit needs a neighbour on both sides, so the end points of the curve return zeros.
  if (i <= -50 || i >= 50) return;
  float y0 = y[i + 50], ym = y[i + 49], yp = y[i + 51];
  // Positive at a peak, negative at a trough and 0 for three points in line. With 1, 4, 3 it is 4,
  // and delta = (3 - 1) / 2 / 4 = 0.25.
  float c0 = 2.0f * y0 - ym - yp;
  c = std::fabs(c0);
  if (c0 != 0.0f) delta = (yp - ym) * 0.5f / c0;
}

void add_fractional_offset(int32_t& t, float& f, float d) {
  // The same shift as in the centre of gravity, so d must not go below -1000. With d = -0.25 and f
  // = 0.5, k is 999 and the parts sum to 1.25: t steps back and forward again, and f ends at 0.25.
  float g = 1000.0f + d;
  int32_t k = int32_t(g);
  float fp = (g - float(k)) + f;
  t = t + k - 1000;
  if (fp > 1.0f) {
    t += 1;
    fp -= 1.0f;
  }
  f = fp;
}

void align_to_chosen_feature(int32_t ch, int32_t t, int32_t w, int32_t& t_out, float& fraction) {
  // Must come first: several finders read t_out as the centre of their window and leave it alone
  // when nothing qualifies. Code 9 and unknown codes return these values as they are.
  t_out = t;
  fraction = 0.0f;
  switch (alignment_method) {
    case 1: align_to_positive_peak(t, w, ch, t_out, fraction); break;
    case 2: align_to_negative_trough(t, w, ch, t_out, fraction); break;
    case 3: align_to_largest_extremum(t, w, ch, t_out, fraction); break;
    case 4: alignment_point_positive_zero_crossing(ch, t_out, w, fraction); break;
    case 5: alignment_point_negative_zero_crossing(ch, t_out, w, fraction); break;
    // Gives a whole sample, so the fraction stays 0, while code 7 returns the midpoint 0.5.
    case 6: max_positive_slope_sample(ch, t, w, t_out); break;
    case 7: alignment_point_max_negative_slope(ch, t_out, w, fraction); break;
    case 8: {
      // The event goes to t + d: the whole sample at or before it, and
      // the fraction after that sample (0 <= fraction < 1, also for d < 0).
      float d;
      v2_weighted_centre_of_gravity(ch, t, w, d);
      // floor rather than truncation keeps the fraction positive: d = -0.3 gives whole = -1 and
      // fraction 0.7.
      double whole = std::floor(double(d));
      fraction = float(double(d) - whole);
      if (fraction >= 1.0f) {  // a tiny negative d rounds up to a whole sample
        whole += 1.0;
        fraction = 0.0f;
      }
      t_out = t + int32_t(whole);
      break;
    }
    case 9: break;
    case 10: alignment_point_centre_of_gravity(ch, t, t_out, fraction, w); break;
    case 11: alignment_point_zero_crossing(ch, t_out, w, fraction); break;
    default: break;
  }
}
