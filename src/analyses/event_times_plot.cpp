// The feature-versus-time plot.
#include "analyses/event_times_plot.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <cmath>
#include <string>
#include <vector>

#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "detection/event_peak_to_peak.h"
#include "core/cluster_events.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/event_colouring.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "templates/principal_components.h"

namespace {

// Plots one feature of a cluster's or a pair's events against time. plotted_events picks the
// events in event order, feature_range finds their values' extent, TimePlotGeometry turns
// milliseconds into pixels, and layout_points joins these for both draw_event_times_plot and
// time_plot_points, so the two agree. The picture is built in an off-screen image, shown, and then
// labelled on the window itself. Shared settings steer it: time_plot_quantity selects the feature,
// plot_span may rewrite the stored zoom, and a single-cluster layout sets current_channel. The
// follow functions redraw or clear the window when clusters change.
constexpr int32_t left = 40;
constexpr int32_t white = 0xFFFFFF, black = 0x000000;
constexpr int32_t gap_fill = 0x202020;       // (32, 32, 32)
constexpr int32_t gap_edge = 0x121230;       // (48, 18, 18)
constexpr int32_t epoch_colour = 0x1010CF;   // (207, 16, 16)
constexpr int32_t rectangle_colour = 0x00FFFF;  // (255, 255, 0)

int32_t centre_channel(int32_t k) {
  // No lists yet (templates never built): no centre channel.
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return 0;
  // The first entry of a cluster's channel list serves as its centre channel.
  return template_channels(k, 1);
}

// The events plotted, in event order.
void plotted_events(bool pair_mode, std::vector<int32_t>& events) {
  events.clear();
  // With one cluster both names are the same, so a single test serves both modes. The order of
  // this list matters: row r of a PcRows table is read as the r-th event found here.
  const int32_t a = pair_mode ? n_template1 : current_cluster;
  const int32_t b = pair_mode ? n_template2 : current_cluster;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == a || event_cluster[i] == b) events.push_back(i);
}

// Whole milliseconds, without the sub-sample offset that event_time_ms adds. Time stamps take
// precedence over both sample scales.
double event_ms(int32_t i) {
  if (event_times_from_time_stamps()) return double(event_record_time_stamp_ms(i));
  if (n_epochs > 1) return double(sample_time_ms(event_time[i]));
  return double(plain_time_ms(event_time[i]));
}

float pc_units() {
  const float s = pc_voltage_scale.load(std::memory_order_relaxed);
  // A scale of 0 gives the factor 0, which flattens the values to 0 instead of dividing by zero.
  return s != 0.0f ? uv_per_bit / s : 0.0f;
}

// The range of the plotted feature; heights (A/D units) when measured.
void feature_range(const PcRows& values, const std::vector<int32_t>& events, int32_t channel,
                   std::vector<int32_t>* heights, float& top, float& bottom) {
  if (time_plot_quantity == 2 || time_plot_quantity == 3) {
    const int32_t m = time_plot_quantity == 3 ? 2 : 1;
    // Start values beyond real data: with no rows read, the largest stays below the smallest, and
    // layout_points recognises that as no usable range.
    float largest = -1.0e27f, smallest = 1.0e27f;
    const int32_t rows = std::min<int32_t>(values.rows, int32_t(events.size()));
    for (int32_t r = 1; r <= rows && values.data != nullptr; ++r) {
      largest = std::max(largest, values.at(r, m));
      smallest = std::min(smallest, values.at(r, m));
    }
    top = largest * pc_units();
    bottom = smallest * pc_units();
    return;
  }
  // Starting at 0 keeps the top from going negative. The heights are stored in parallel with
  // events, so layout_points need not measure them a second time.
  int32_t largest = 0;
  if (heights != nullptr) heights->resize(events.size());
  for (size_t r = 0; r < events.size(); ++r) {
    const int32_t v = event_height_on(events[r], channel);
    if (heights != nullptr) (*heights)[r] = v;
    largest = std::max(largest, v);
  }
  top = float(largest) * uv_per_bit;
  bottom = 0.0f;
}

void window_text_at(int32_t x, int32_t y, const std::string& s) {
  window_move_to(x, y);
  window_out_text(s);
}

std::string int_field(int32_t v, int32_t n) {
  std::string s(size_t(n), ' ');
  int_to_text(v, s.data(), n);
  return s;
}

std::string real_field(float v, int32_t n) {
  std::string s(size_t(n), ' ');
  real_to_text(v, s.data(), n);
  return s;
}

// The plotted events, their value axis and their pixels in geometry g of
// a window h pixels high (one pixel per event inside the visible span).
struct PointLayout {
  // The tick spacing and first tick are in the feature's units, px_v is pixels per unit, and n_v
  // counts the value ticks.
  std::vector<TimePlotPoint> points;
  float step = 1.0f, first_tick = 0.0f, px_v = 0.0f;
  int32_t n_v = 0;
};

void layout_points(const PcRows& values, bool pair_mode, const TimePlotGeometry& g, int32_t h, PointLayout& out) {
  const int32_t axis_y = h - 30;
  std::vector<int32_t> events;
  plotted_events(pair_mode, events);
  const int32_t channel = centre_channel(pair_mode ? n_template1 : current_cluster);
  // Only a single-cluster layout changes the shared channel; a pair leaves it as it was.
  if (!pair_mode) current_channel = channel;
  std::vector<int32_t> heights;
  float upper = 0.0f, lower = 0.0f;
  feature_range(values, events, channel, &heights, upper, lower);
  // No event (or no usable range): a plain axis 0..1.
  if (!(upper >= lower) || !std::isfinite(upper) || !std::isfinite(lower) || std::fabs(upper) > 1.0e26f) {
    // The negated comparison above also catches NaN, which would pass a plain upper < lower test.
    upper = 1.0f;
    lower = 0.0f;
  }
  float step = 1.0f, first_tick = 0.0f;
  nice_axis_limits(upper, lower, step, first_tick);
  const bool have_range = upper > lower && step > 0.0f;
  // Both ends of the axis count: a range of 0 to 100 with a step of 20 gives 100 / 20 + 1 = 6
  // ticks. Without a range there are no ticks, and px_v is 0.
  out.n_v = have_range ? int32_t(std::trunc((upper - lower) / step + 1.0f)) : 0;
  out.px_v = have_range ? float(g.H) / (upper - lower) : 0.0f;
  out.step = step;
  out.first_tick = first_tick;
  const bool pcs = time_plot_quantity == 2 || time_plot_quantity == 3;
  const int32_t m = time_plot_quantity == 3 ? 2 : 1;
  const float to_uv = pcs ? pc_units() : uv_per_bit;
  out.points.clear();
  out.points.reserve(events.size());
  for (size_t j = 0; j < events.size(); ++j) {
    const int32_t i = events[j];
    // Component rows may run out before the events do; the remaining events then get no point at
    // all.
    if (pcs && (values.data == nullptr || int32_t(j) >= values.rows)) break;
    TimePlotPoint p;
    p.event = i;
    const int32_t dx = g.dx(event_ms(i));
    // Events outside the visible span, including those for which dx returns an extreme value, are
    // still appended with shown false, so point j stays the j-th plotted event.
    if (dx >= 0 && dx <= g.W) {
      const float feature = pcs ? values.at(int32_t(j) + 1, m) * to_uv : float(heights[j]) * to_uv;
      p.x = left + dx;
      // Pixel rows grow downwards, so larger values are subtracted from the axis row. In a window
      // 250 high the axis is at 220 and H is 200; over a range of 0 to 100, px_v is 2 and a value
      // of 25 lands at 220 - 50 = 170.
      p.y = int32_t(std::trunc(float(axis_y) - (feature - lower) * out.px_v));
      p.shown = true;
    }
    out.points.push_back(p);
  }
}

// The zoom and offset of the plot; a zoom of exactly 1 is stored as 0.99.
void plot_span(float& z, float& o) {
  float& zoom = time_plot_range[0];
  if (zoom == 1.0f) zoom = 0.99f;
  // Other values out of range are limited for this plot only and stay stored as they are. The
  // ceiling of 0.99 leaves a hundredth of the recording visible, so the span of a recording with a
  // positive duration cannot shrink to zero.
  z = std::clamp(zoom, 0.0f, 0.99f);
  o = std::clamp(time_plot_range[1], 0.0f, 1.0f);
}

}  // namespace

TimeTicks time_plot_ticks(float span_ms, float t0_ms) {
  const float S = span_ms / 1000.0f, M = S / 60.0f, Hr = M / 60.0f;
  struct Row {
    float limit;
    TimeUnit unit;
    float step;
  };
  // The first row whose limit holds the span wins, so the order from seconds to hours matters. A
  // span of 30 minutes is 1800 s, beyond all the seconds rows, and passes the 10 and 25 minute
  // limits; the 100 minute row gives steps of 10 minutes.
  static const Row rows[] = {
      {10.0f, TimeUnit::seconds, 1.0f},  {25.0f, TimeUnit::seconds, 5.0f}, {100.0f, TimeUnit::seconds, 10.0f},
      {250.0f, TimeUnit::seconds, 25.0f}, {10.0f, TimeUnit::minutes, 1.0f}, {25.0f, TimeUnit::minutes, 5.0f},
      {100.0f, TimeUnit::minutes, 10.0f}, {250.0f, TimeUnit::minutes, 25.0f}, {10.0f, TimeUnit::hours, 1.0f},
      {25.0f, TimeUnit::hours, 5.0f},    {100.0f, TimeUnit::hours, 10.0f}};
  TimeTicks t;
  for (const Row& r : rows) {
    const float in_unit = r.unit == TimeUnit::seconds ? S : r.unit == TimeUnit::minutes ? M : Hr;
    if (in_unit <= r.limit) {
      t.unit = r.unit;
      t.step = r.step;
      break;
    }
    t.unit = TimeUnit::hours;
    t.step = 0.0f;
  }
  // A step of 0 marks that no row matched. A span of 2500 hours tries 10 (250 steps), 100 (25
  // steps) and stops at 1000 (2.5 steps).
  if (t.step == 0.0f) {
    // Beyond 100 hours: steps of 10 h x 10^k, at most 10 of them.
    t.step = 10.0f;
    while (Hr / t.step > 10.0f) t.step *= 10.0f;
  }
  const float span_in_unit = span_ms / t.unit_ms();
  // The first tick is the multiple of the step at or before the left edge, so it can lie outside
  // the plot and drawing must skip it. For 30 minutes starting at minute 5 the ticks are 0, 10, 20
  // and 30, and 0 is skipped.
  t.first = t.step * std::trunc(t0_ms / (t.step * t.unit_ms()));
  t.count = int32_t(std::trunc(span_in_unit / t.step));
  return t;
}

TimePlotGeometry::TimePlotGeometry(int32_t width, int32_t height, double duration, float zoom, float offset)
    : w(width), h(height), W(width - 50), H(height - 50), duration_ms(duration) {
  // The offset moves the view through the part that the zoom hides. For 60 minutes at zoom 0.75
  // the span is 15 minutes; offset 1 starts it at minute 45, so the view ends exactly with the
  // recording.
  t0_ms = duration * double(offset) * double(zoom);
  span_ms = duration * (1.0 - double(zoom));
}

int32_t TimePlotGeometry::dx(double t_ms) const {
  if (!(span_ms > 0.0) || W <= 0) return INT32_MIN;
  // Truncation is toward zero, so a time less than one pixel before the left edge still gives 0
  // and counts as visible.
  const double d = std::trunc((t_ms - t0_ms) * double(W) / span_ms);
  // Checked while still a double, because converting a value outside the int32 range is undefined.
  if (d < double(INT32_MIN / 2) || d > double(INT32_MAX / 2)) return d < 0 ? INT32_MIN : INT32_MAX;
  return int32_t(d);
}

void time_plot_value_range(const PcRows& values, bool pair_mode, float& top, float& bottom) {
  std::vector<int32_t> events;
  plotted_events(pair_mode, events);
  // Unlike the axis in layout_points, this range is neither rounded to tick limits nor replaced by
  // 0..1 when there are no events.
  feature_range(values, events, centre_channel(pair_mode ? n_template1 : current_cluster), nullptr, top, bottom);
}

void event_value_range(const float* values, int32_t n, float& top, float& bottom) {
  // feature_range reads the quantity from the shared setting, so it is switched to a component for
  // the call and put back afterwards. A setting of 3 is kept and selects column 2.
  const int32_t saved = time_plot_quantity;
  if (time_plot_quantity != 3) time_plot_quantity = 2;
  time_plot_value_range(PcRows{values, n, n}, false, top, bottom);
  time_plot_quantity = saved;
}

void max_event_peak_to_peak(float& top) {
  current_channel = centre_channel(current_cluster);
  const int32_t saved = time_plot_quantity;
  // Forces the height branch of feature_range, whose bottom is always 0 and is dropped here.
  time_plot_quantity = 1;
  float bottom = 0.0f;
  time_plot_value_range(PcRows{}, false, top, bottom);
  time_plot_quantity = saved;
}

void time_plot_points(const PcRows& values, bool pair_mode, int32_t w, int32_t h, std::vector<TimePlotPoint>& points) {
  float z = 0.0f, o = 0.0f;
  plot_span(z, o);
  // The duration is held in minutes; the geometry works in milliseconds.
  const TimePlotGeometry g(w, h, double(recording_duration) * 60000.0, z, o);
  PointLayout pl;
  layout_points(values, pair_mode, g, h, pl);
  points = std::move(pl.points);
}

void draw_event_times_plot(const PcRows& values, bool pair_mode, bool show_rectangle) {
  float z = 0.0f, o = 0.0f;
  plot_span(z, o);

  int32_t ww = window_layout.sat_win_width, wh = window_layout.sat_win_height;
  open_sat_window(ww, wh, pair_mode ? 2 : 1);
  // Principal components, or the heights of the events' samples on the
  // centre channel.
  const bool heights = time_plot_quantity != 2 && time_plot_quantity != 3;
  const DrawnFrom from = heights     ? DrawnFrom{.channel_lists = true, .samples = true}
                         : pair_mode ? pair_principal_components_read
                                     : principal_components_read;
  if (pair_mode)
    note_clusters_drawn(sat_unit, {n_template1, n_template2}, from);
  else
    note_clusters_drawn(sat_unit, {current_cluster}, from);
  if (!pair_mode) show_subcluster_colours = true;
  // A pair in the pair colours or by label; one cluster always by label.
  const bool by_label = !pair_mode || pair_events_coloured_by_labels();
  if (pair_mode) note_events_colouring(sat_unit, by_label);
  // The window's actual size decides the image and the geometry; the layout's size is used only
  // where the window reports none.
  const platform::UnitRect r = platform::unit_rect(sat_unit);
  const int32_t w = r.width > 0 ? r.width : ww, h = r.height > 0 ? r.height : wh;
  image_init(w, h);
  image_clear(black);
  const TimePlotGeometry g(w, h, double(recording_duration) * 60000.0, z, o);
  const int32_t axis_y = h - 30;

  // Events, their feature range and where each is drawn.
  PointLayout pl;
  layout_points(values, pair_mode, g, h, pl);
  const float step = pl.step, first_tick = pl.first_tick, px_v = pl.px_v;
  const int32_t n_v = pl.n_v;
  for (const TimePlotPoint& p : pl.points) {
    if (!p.shown) continue;
    const int32_t i = p.event;
    // By label, the event's subcluster label is the colour code. Otherwise events of n_template1
    // get 1 and the rest 2; if both names mean the same cluster, all get 2.
    int32_t code = 0;
    if (by_label)
      code = sub_cluster_assignments[i];
    else
      code = (event_cluster[i] == n_template1 && n_template1 != n_template2) ? 1 : 2;
    if (code == 10) code = 100;  // an event marked to leave: the delete colour
    set_cluster_plot_colour(code);
    image_set_pixel(p.x, p.y);
  }

  // Gaps between epochs.
  const int32_t ne = std::clamp(n_epochs, 1, max_epochs);
  // At least 1, since the epoch positions below divide by it.
  const int32_t fs = std::max(sampling_frequency, 1);
  // Places epoch k by its start on the acquisition clock, in seconds from epoch 1. A start left of
  // the axis, as when start times do not ascend, is placed by the epoch's first sample in the
  // voltage record instead.
  auto epoch_x = [&](int32_t k) {
    const double s = double(epoch_start_time[size_t(k)] - epoch_start_time[1]) * 1000.0;
    int32_t xs = g.dx(s);
    xs = xs == INT32_MIN ? INT32_MIN : left + xs;
    if (xs < left) {
      const int32_t d = g.dx(double(epoch_first_sample[size_t(k)] * 1000 / fs));
      xs = d == INT32_MIN ? INT32_MIN : left + d;
    }
    return xs;
  };
  if (ne >= 2 && g.span_ms > 0.0) {
    for (int32_t k = 2; k <= ne; ++k) {
      const int32_t xs = epoch_x(k);
      // The gap opens where the previous epoch's samples end. If epoch 1 holds 80 s and epoch 2
      // starts at 100 s, the band runs from 80 s to 100 s.
      const double e = double(epoch_start_time[size_t(k - 1)] - epoch_start_time[1]) * 1000.0 +
                       double(epoch_n_samples[size_t(k - 1)] * 1000 / fs);
      int32_t xe = g.dx(e);
      xe = xe == INT32_MIN ? INT32_MIN : left + xe;
      if (xs != INT32_MIN && xe != INT32_MIN) {
        // image_fill_rect takes the lower corner (the axis) first.
        int32_t x1 = std::max(xe, left), bottom = axis_y, x2 = std::min(xs, left + g.W), top = 20;
        if (x1 <= x2) {
          image_set_colour(gap_fill);
          image_fill_rect(x1, bottom, x2, top);
        }
      }
      image_set_colour(gap_edge);
      // The edges use the unclipped positions, so an edge outside the view is not drawn at the
      // border.
      for (int32_t x : {xs, xe})
        if (x != INT32_MIN && x >= left && x <= left + g.W) {
          image_move_to(x, axis_y);
          image_line_to(x, 20);
        }
    }
  }

  // Axes and value ticks.
  image_set_colour(white);
  // Drawn after the bands so that the axes stay on top; each axis is two adjacent lines.
  image_move_to(left, axis_y);
  image_line_to(left + g.W, axis_y);
  image_move_to(left, axis_y - 1);
  image_line_to(left + g.W, axis_y - 1);
  image_move_to(left, axis_y);
  image_line_to(left, 20);
  image_move_to(left - 1, axis_y);
  image_line_to(left - 1, 20);
  for (int32_t i = 0; i < n_v; ++i) {
    const int32_t y = int32_t(std::trunc(float(axis_y) - step * px_v * float(i)));
    image_move_to(left, y);
    image_line_to(left - 5, y);
  }
  // Time ticks.
  TimeTicks ticks;
  const bool time_axis = g.span_ms > 0.0 && g.W > 0;
  if (time_axis) {
    ticks = time_plot_ticks(float(g.span_ms), float(g.t0_ms));
    for (int32_t i = 0; i <= ticks.count; ++i) {
      const int32_t dx = g.dx(double(ticks.first + float(i) * ticks.step) * double(ticks.unit_ms()));
      if (dx < 0 || dx > g.W) continue;
      image_move_to(left + dx, axis_y);
      image_line_to(left + dx, axis_y + 5);
    }
  }
  // The image has to be on the window before the labels, which are written straight onto the
  // window and would be covered by it.
  image_show();

  // Labels on the window.
  window_set_font("t'Courier'h12w8f");
  window_set_colour(white);
  for (int32_t i = 1; i <= n_v; ++i) {
    const float v = first_tick + float(i - 1) * step;
    // Steps of 1 or less are printed as real numbers, since whole numbers would drop the fractions
    // that tell such ticks apart.
    const std::string s = step > 1.0f ? int_field(int32_t(std::trunc(v)), 4) : real_field(v, 4);
    window_text_at(4, int32_t(std::trunc(float(h - 37) - step * px_v * float(i - 1))), s);
  }
  if (time_axis) {
    for (int32_t i = 0; i <= ticks.count; ++i) {
      const float v = ticks.first + float(i) * ticks.step;
      const int32_t dx = g.dx(double(v) * double(ticks.unit_ms()));
      // The same test as for the tick marks, so each label has its mark.
      if (dx < 0 || dx > g.W) continue;
      const int32_t x = left + dx;
      const int32_t shift = v <= 9.0f ? 25 : v <= 99.0f ? 22 : 20;
      window_text_at(x - shift, h - 25, int_field(int32_t(std::trunc(v)), 4));
    }
    window_text_at(w / 2 - 25, h - 15,
                   ticks.unit == TimeUnit::seconds ? " Seconds" : ticks.unit == TimeUnit::minutes ? " Minutes" : " Hours");
  }
  if (ne > 1 && time_axis) {
    window_set_font("t'Arial'h20w0pe");
    window_set_colour(epoch_colour);
    for (int32_t k = 1; k <= ne; ++k) {
      const int32_t xs = epoch_x(k);
      if (xs == INT32_MIN || xs < left || xs > left + g.W) continue;
      // Half the epoch's length in pixels, to centre the code over it. An epoch of 80 s gives
      // 40000 ms; with 400 pixels for 200 s that is 80 pixels. The final 8 pixels allow for the
      // width of the text.
      const double half = double(epoch_n_samples[size_t(k)] * 500 / fs) * double(g.W) / g.span_ms;
      window_text_at(int32_t(std::trunc(double(xs) + half)) - 8, 10, epoch_stimulus_code[size_t(k)].substr(0, 2));
    }
  }
  if (show_rectangle) {
    const auto& rc = time_plot_rect;
    platform::with_unit_canvas(sat_unit, [&](platform::Canvas& c, platform::Pen& pen) {
      // A copy, so the unit's own pen keeps its colour and mode. In exclusive-or mode, drawing the
      // same rectangle again restores the pixels beneath.
      platform::Pen p = pen;
      p.colour_bgr = uint32_t(rectangle_colour);
      p.mode = platform::WriteMode::exclusive_or;
      platform::canvas_rectangle(c, p, false, rc[0], rc[1], rc[2], rc[3]);
    });
  }
}

void show_time_plot_of_no_cluster() {
  std::string title = " ";
  switch (time_plot_quantity) {
    case 1: title = "P-P Height (\xB5V) vs time"; break;
    case 2: title = "PC1 vs time"; break;
    case 3: title = "PC2 vs time"; break;
    default: break;
  }
  show_no_clusters(sat_unit, title, black);
}

void follow_time_plot_of_current_cluster() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) {
    show_time_plot_of_no_cluster();
    return;
  }
  const int32_t n = count_cluster_events(k);
  try {
    // At least one row is allocated even for a cluster without events, which then skips the
    // component step and draws an empty plot. The table must outlive the drawing, because PcRows
    // only points into it.
    std::vector<float> table(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
    if (n > 0 && !cluster_principal_components(table.data(), n, k)) {
      show_time_plot_of_no_cluster();
      return;
    }
    draw_event_times_plot(PcRows{table.data(), n, n}, false, false);
  } catch (const std::bad_alloc&) {
    show_time_plot_of_no_cluster();
  }
}

void follow_time_plot() {
  // Only a record of exactly two clusters clears the window; with no record at all, the current
  // cluster is drawn.
  const std::optional<ClustersDrawn> drawn = clusters_drawn(sat_unit);
  if (drawn && drawn->clusters.size() == 2)
    show_time_plot_of_no_cluster();
  else
    follow_time_plot_of_current_cluster();
}
