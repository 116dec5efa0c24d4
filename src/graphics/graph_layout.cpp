// Graph layout: the size of a page unit, the place of the axes on the page,
// automatic axis ranges, tick steps and minor tick counts from the data,
// the checks that a page can be drawn on its scales, and the transform of a
// data value to a page coordinate on a linear, logarithmic or probability
// axis. Reads the data sets of graph_state; writes the layout results.
#include <algorithm>
#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"

namespace {

// Pointers to one axis's fields in graph_state, so that autoscale_axis can serve both axes and
// write its results in place. layout_graph fills it by position, so the member order matters.
struct AxisFields {
  float* min;
  float* max;
  float* step;
  float* first;
  int32_t* minor;
  int32_t* auto_minor;
  int32_t scale;
  bool is_x;
};

// Normal deviate of a percentage p: sqrt(2) * w with erf(w) = (p - 50) / 50,
// found by Newton's method from w = 0.
double probability_deviate(double p) {
  // Maps 0..100 per cent to -1..1, the range of erf; 50 per cent becomes 0.
  double u = (p - 50.0) / 50.0;
  if (std::fabs(u) <= 0.0001) return 0.0;
  // Limits beyond 0..100 per cent have no deviate: they are held at the
  // ends, where the iteration still ends within its tolerance.
  u = std::min(std::max(u, -1.0), 1.0);
  double w = 0.0;
  // The slope of erf is 2 / sqrt(pi) * exp(-w * w), so dividing by it means multiplying by exp(w *
  // w) and sqrt(pi) / 2 = 0.88622695. For p = 84.13 the result is about 1, one standard deviation.
  for (int iter = 0; iter < 200 && std::fabs(std::erf(w) - u) > 0.0001; ++iter)
    w = w - std::exp(w * w) * 0.88622695 * (std::erf(w) - u);
  return std::sqrt(2.0) * w;
}

// Multiplies step by step and inverts at the end for a negative exponent: base 10 with -2 gives 1
// / 100, and exponent 0 gives 1.
double int_power(double base, int exponent) {
  double r = 1.0;
  bool neg = exponent < 0;
  for (int k = 0; k < std::abs(exponent); ++k) r *= base;
  return neg ? 1.0 / r : r;
}

// Finds the data's extent on one axis, then rounds it outwards to tick positions by the rule of
// the scale. Results go straight into graph_state, so layout_graph must run this before its
// checks.
void autoscale_axis(AxisFields a) {
  GraphState& g = graph_state;
  const int32_t t = a.scale;
  // 1. Extent of the listed sets.
  bool found = false, bar = false;
  double lo = 0.0, hi = 0.0;
  for (int k = 1; k <= g.graph_n_sets && k <= graph_max_sets; ++k) {
    // A zero entry is changed to set 1 in the graph state itself, so later walks over the order
    // see set 1 too.
    if (g.graph_set_order[size_t(k)] == 0) g.graph_set_order[size_t(k)] = 1;
    int32_t s = g.graph_set_order[size_t(k)];
    if (s < 1 || s > graph_max_sets) continue;
    // Slot 0 of the point arrays is not used, and a last point beyond the capacity is held to it.
    int32_t first = std::max(g.set_first_point[size_t(s)], 1);
    int32_t last = std::min(g.set_last_point[size_t(s)], graph_max_points);
    for (int i = first; i <= last; ++i) {
      float x = g.graph_x[size_t(s)][size_t(i)], y = g.graph_y[size_t(s)][size_t(i)];
      if (is_missing_point(x) || is_missing_point(y)) continue;
      int32_t code = g.set_symbol_type[size_t(s)];
      if (a.is_x && (code == 10 || code == 11)) bar = true;
      double v = a.is_x ? x : y;
      double c0 = v, c1 = v;
      if (a.is_x && bar) {
        double w = g.set_bar_width[size_t(s)];
        // On a logarithmic axis the bar width is a factor: width 4 at x = 10 spans 10 / 2 to 10 *
        // 2, that is 5..20. A width of 0.25 counts as 4, and 0 as 1, which adds nothing.
        if (t == 1) {
          double wp = w == 0.0 ? 1.0 : (w < 1.0 ? 1.0 / w : w);
          c0 = v / std::sqrt(wp);
          c1 = v * std::sqrt(wp);
        } else {
          c0 = v - w / 2.0;
          c1 = v + w / 2.0;
        }
      }
      if (!found) {
        lo = c0;
        hi = c1;
        found = true;
      } else {
        lo = std::min(lo, c0);
        hi = std::max(hi, c1);
      }
    }
  }
  // 2. No point.
  if (!found) {
    // With no usable point, an axis that has both a range and a step takes fixed defaults and is
    // finished; a probability axis keeps its values. Otherwise an assumed extent goes on to the
    // steps below.
    if (*a.max != *a.min && *a.step != 0.0f) {
      if (t == 1) {
        *a.min = *a.first = 1.0f;
        *a.max = 100.0f;
        *a.step = 10.0f;
        *a.minor = 8;
      } else if (t == 0) {
        *a.min = *a.first = 0.0f;
        *a.max = 10.0f;
        *a.step = 1.0f;
        *a.minor = 0;
      }
      return;
    }
    lo = t == 1 ? 1.0 : 0.0;
    hi = t == 1 ? 1.0 : 9.0;
  }
  float mn = float(lo), mx = float(hi);
  // 3. A single value.
  if (mn == mx) {
    if (t == 0) {
      mx = mx + 1.0f;
      mn = mn - 1.0f;
    } else if (t == 1) {
      mx = 2.0f * mn;
      mn = mn / 2.0f;
    }
  }
  if (t == 2) {
    // 6. Probability: always 1..99 per cent.
    *a.min = 1.0f;
    *a.max = 99.0f;
    *a.step = 10.0f;
    *a.first = 10.0f;
    *a.minor = 0;
    *a.auto_minor = 0;
    return;
  }
  if (t == 0) {
    // 4. Linear.
    float d = mx - mn;
    // p is the power of ten at or below the span. The integer cast truncates towards zero, so
    // negative exponents are first lowered by 1: a span of 0.5 gives -0.3, then -1.3, and p = 0.1.
    float e = std::log10(d);
    if (e < 0.0f) e -= 1.0f;
    float p = float(std::pow(10.0, double(int32_t(e))));
    int32_t n = int32_t(d / p);
    // n is the span's leading digit. For data 3..47 the span is 44, p = 10 and n = 4, so the step
    // is 10 and the axis becomes 0..50.
    float step = n <= 0 ? 1.0f : (n <= 2 ? 0.5f * p : (n <= 4 ? p : 2.5f * p));
    // The tenth of a step is slack: with step 10 a maximum of 50.5 still ends the axis at 50.
    // Truncation rounds negative values up, so they need one step less.
    float top = float(int32_t((mx - 0.1f * step) / step) + 1) * step;
    if (mx < 0.0f) top -= step;
    // Truncation would put a negative minimum above the data, hence the extra step down: -12 with
    // step 10 gives -20. A positive minimum below half the maximum starts the axis at 0.
    float m = float(int32_t(mn / step)) * step;
    if (mn < 0.0f) m -= step;
    if (mn > 0.0f && mn < mx / 2.0f) m = 0.0f;
    *a.max = top;
    *a.min = *a.first = m;
    *a.step = step;
    // 8 is the count the logarithmic rule sets for step 10, so an axis changed back to linear
    // drops it.
    if (*a.auto_minor == 8) *a.minor = 0;
    *a.auto_minor = *a.minor;
    return;
  }
  if (t == 1) {
    // 5. Logarithmic.
    if (!(mn > 0.0f && mx > 0.0f)) return;
    float r = mx / mn;
    float step;
    int32_t minor;
    if (r > 10000000.0f) step = 100.0f, minor = 9;
    else if (r > 8.0f) step = 10.0f, minor = 8;
    else step = 2.0f, minor = 0;
    if (!a.is_x || !bar) *a.minor = minor;
    // The limits are whole powers of the step. Adding 100 before the cast and subtracting it
    // afterwards makes truncation round down for negative exponents too: 0.03 with step 10 gives
    // 98.48, then -2, so 0.01. Adding 0.99 rounds the maximum up, 250 to 1000, yet keeps an exact
    // 100.
    double L = std::log10(double(step));
    *a.min = *a.first = float(int_power(step, int32_t(100.0 + std::log10(double(mn)) / L) - 100));
    *a.max = float(int_power(step, int32_t(std::log10(double(mx)) / L + 100.99) - 100));
    *a.step = step;
    *a.auto_minor = *a.minor;
  }
}

// Tests whatever needs a positive value on a logarithmic or probability axis; a linear axis always
// passes. On a logarithmic axis the step is a factor, so 1 would never advance.
bool scale_bad(bool is_x) {
  const GraphState& g = graph_state;
  int32_t t = is_x ? g.graph_x_scale : g.graph_y_scale;
  float mn = is_x ? g.graph_x_min : g.graph_y_min, mx = is_x ? g.graph_x_max : g.graph_y_max;
  float first = is_x ? g.graph_x_first_tick : g.graph_y_first_tick;
  float step = is_x ? g.graph_x_tick_step : g.graph_y_tick_step;
  float g1 = is_x ? g.graph_x_break_start : g.graph_y_break_start;
  float g2 = is_x ? g.graph_x_break_end : g.graph_y_break_end;
  bool bad = false;
  if (t == 1) {
    if (mn <= 0.0f || first <= 0.0f || mx <= 0.0f || step <= 0.0f || step == 1.0f) bad = true;
    if (g1 != g2 && (g1 <= 0.0f || g2 <= 0.0f)) bad = true;
  }
  if (t == 1 || t == 2) {
    for (int k = 1; k <= g.graph_n_sets && k <= graph_max_sets; ++k) {
      int32_t s = g.graph_set_order[size_t(k)];
      if (s < 1 || s > graph_max_sets) continue;
      int32_t code = g.set_symbol_type[size_t(s)];
      if (is_x && (code == 10 || code == 11) && g.set_bar_width[size_t(s)] <= 0.0f) bad = true;
      if (g.set_label_len[size_t(s)] > 0 && (is_x ? g.set_label_x[size_t(s)] : g.set_label_y[size_t(s)]) <= 0.0f)
        bad = true;
      if (g.set_legend_len[size_t(s)] > 0 && code != 12 && (is_x ? g.graph_legend_x : g.graph_legend_y) <= 0.0f)
        bad = true;
      int32_t first_i = std::max(g.set_first_point[size_t(s)], 1);
      int32_t last_i = std::min(g.set_last_point[size_t(s)], graph_max_points);
      for (int i = first_i; i <= last_i; ++i) {
        float x = g.graph_x[size_t(s)][size_t(i)], y = g.graph_y[size_t(s)][size_t(i)];
        if (is_missing_point(x) || is_missing_point(y)) continue;
        if ((is_x ? x : y) <= 0.0f) {
          bad = true;
          break;
        }
      }
    }
  }
  return bad;
}
}  // namespace

// A break from g1 to g2 is cut out of the axis and values inside it land on g1. On a linear axis
// 0..100 of length 6 with break 20..60 and origin 1, 60 units remain: 80 maps to (80 + 20 - 60) *
// 6 / 60 + 1 = 5. Equal ends mean no break.
float graph_transform(float v, float mn, float mx, float len, float org, float g1, float g2, int32_t t, bool& in_gap) {
  if (g1 < v && v <= g2) {
    in_gap = true;
    v = g1;
  } else {
    in_gap = false;
  }
  if (t == 0) {
    float span = mx + g1 - mn - g2;
    float r = 0.0f;
    if (v <= g1) r = (v - mn) * len / span + org;
    if (v > g2) r = (v + g1 - mn - g2) * len / span + org;
    return r;
  }
  if (t == 1) {
    // k is the ratio removed by the break; a zero end means none and avoids dividing by zero. On
    // 1..10000 with break 10..100, k is 0.1 and three decades remain, so 1000 lies two thirds
    // along.
    float k = (g1 == 0.0f || g2 == 0.0f) ? 1.0f : g1 / g2;
    float D = std::log10(k * mx / mn);
    float r = 0.0f;
    if (v <= g1) r = std::log10(v / mn) * len / D + org;
    if (v > g2) r = std::log10(v * k / mn) * len / D + org;
    return r;
  }
  if (t == 2) {
    double p = std::min(std::max(double(v), 0.0), 100.0);
    // Position is proportional to the normal deviate, so on a 1..99 axis 50 per cent falls in the
    // middle.
    double z = probability_deviate(p), z0 = probability_deviate(mn), z1 = probability_deviate(mx);
    return float((z - z0) * len / (z1 - z0) + org);
  }
  return 0.0f;
}

float graph_transform_x(float value) {
  const GraphState& g = graph_state;
  bool in_gap = false;
  return graph_transform(value, g.graph_x_min, g.graph_x_max, g.graph_x_axis_length, g.graph_x_origin,
                         g.graph_x_break_start, g.graph_x_break_end, g.graph_x_scale, in_gap);
}

float graph_transform_y(float value) {
  const GraphState& g = graph_state;
  bool in_gap = false;
  return graph_transform(value, g.graph_y_min, g.graph_y_max, g.graph_y_axis_length, g.graph_y_origin,
                         g.graph_y_break_start, g.graph_y_break_end, g.graph_y_scale, in_gap);
}

void check_graph_layout(bool& x_bad, bool& y_bad, bool& page_bad) {
  const GraphState& g = graph_state;
  x_bad = scale_bad(true);
  y_bad = scale_bad(false);
  // These zeros and equal limits would make the transform divide by zero or leave the ticks no
  // advance.
  page_bad = g.graph_x_axis_length == 0.0f || g.graph_y_axis_length == 0.0f || g.graph_x_tick_step == 0.0f ||
             g.graph_y_tick_step == 0.0f || g.graph_x_min == g.graph_x_max || g.graph_y_min == g.graph_y_max;
}

// Returns false at once, with the three flags untouched, when there are no sets or the first order
// entry is 0.
bool layout_graph(bool& x_bad, bool& y_bad, bool& page_bad) {
  GraphState& g = graph_state;
  if (g.graph_n_sets <= 0 || g.graph_set_order[1] == 0) return false;
  // Counts beyond the record's capacity are held to it.
  if (g.graph_n_sets > graph_max_sets) g.graph_n_sets = graph_max_sets;
  // One scale serves both directions, so a page unit is equally long across and up.
  g.graph_px_per_unit_x = g.graph_px_per_unit_y = g.graph_page_scale / 13.0f;
  float W = float(g.graph_width_px) / g.graph_px_per_unit_x;
  float H = float(g.graph_height_px) / g.graph_px_per_unit_x;
  // Six tenths of the free space go to the left and below: a page 10 wide with a 6-unit axis
  // starts at 2.4, leaving 1.6 on the right.
  g.graph_x_origin = 0.6f * (W - g.graph_x_axis_length);
  g.graph_y_origin = 0.6f * (H - g.graph_y_axis_length);
  g.graph_layout_done_flag = true;
  if (g.graph_autoscale_x)
    autoscale_axis({&g.graph_x_min, &g.graph_x_max, &g.graph_x_tick_step, &g.graph_x_first_tick,
                    &g.graph_x_minor_ticks, &g.graph_x_auto_minor, g.graph_x_scale, true});
  if (g.graph_autoscale_y)
    autoscale_axis({&g.graph_y_min, &g.graph_y_max, &g.graph_y_tick_step, &g.graph_y_first_tick,
                    &g.graph_y_minor_ticks, &g.graph_y_auto_minor, g.graph_y_scale, false});
  check_graph_layout(x_bad, y_bad, page_bad);
  return !(x_bad || y_bad || page_bad);
}
