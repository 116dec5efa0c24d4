// The pair comparison window.
#include "displays/pair_display.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/alignment_kernels.h"
#include "displays/cluster_display_services.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/event_colouring.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"
#include "templates/pair_events.h"
#include "templates/template_channels.h"
#include "templates/template_measures.h"

namespace {

// Draws the pair n_template1 and n_template2 on the electrode layout, either as sampled events or
// as mean templates, and pans that picture with the mouse. A redraw first fixes the layout origin,
// then the chosen view opens the window, takes a Geometry from the shared scales and offsets, and
// paints traces into the off-screen image. Text goes straight to the window once the image has
// been shown. A drag changes only the shared display centre and asks for a redraw, which waits
// until the sorting state is free.
constexpr int32_t white = 0xFFFFFF, black = 0x000000, grey = 0x808080;

// Snapshot of the scales for one picture. Sample s of channel c lies at x(c) + s * pps, and
// voltages are subtracted from y(c) because pixel rows grow downwards. Take it after open_window,
// since h is read from the window.
struct Geometry {
  float pps = 0.0f;  // pixels per sample
  // t0 and t1 are the window's ends in samples relative to the event, L half the vertical axis in
  // pixels, h the window height.
  int32_t t0 = 0, t1 = 0, L = 0, h = 0;
  float x(int32_t c) const {
    return float(display_offset_x) + (float(channel_xy[c].x) - waveform_display_centre_um[0]) * pixels_per_micron_x;
  }
  float y(int32_t c) const {
    return float(display_offset_y) + (float(channel_xy[c].y) - waveform_display_centre_um[1]) * pixels_per_micron_y;
  }
  // Tests the channel's baseline row only: a channel panned off sideways still counts as in view,
  // and one whose baseline has left the window is dropped although its peaks might reach in.
  bool in_view(int32_t c) const {
    const int32_t Y = pixel_position(y(c));
    return Y > 0 && Y <= h;
  }
};

Geometry geometry() {
  Geometry g;
  const float fs = float(std::max(sampling_frequency, 1));
  // At 30000 samples per second and 15 pixels per millisecond this gives 0.5 pixels per sample.
  g.pps = pixels_per_msec * 1000.0f / fs;
  g.t0 = int32_t(template_window_start_ms * fs / 1000.0f);
  g.t1 = int32_t(template_window_end_ms * fs / 1000.0f);
  g.L = pixel_position(vertical_axis_length_uv * pixels_per_uv);
  int32_t w = 0;
  get_window_size(comparison_unit, w, g.h);
  return g;
}

// Lists and clusters count from 1; a cluster number outside the table, or a table not yet
// allocated, reads as "not in the list".
bool in_list(int32_t k, int32_t c) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return false;
  for (int32_t j = 1; j <= n_template_channels[k]; ++j)
    if (template_channels(k, j) == c) return true;
  return false;
}

std::string int_field(int32_t v, int32_t n) {
  // The string gets its full length first because the conversion writes into its buffer.
  std::string s(size_t(n), ' ');
  int_to_text(v, s.data(), n);
  return s;
}

// Gives the shift between the pair's templates and the cluster it applies to. A cluster compared
// with itself gets no shift; a pair outside the computed table gets shifted = 0, which matches no
// cluster since these count from 1, so nothing is moved.
void pair_shift(int32_t a, int32_t b, float& shift, int32_t& shifted) {
  shift = 0.0f;
  shifted = a;
  if (a == b) return;
  const int64_t k = cluster_pair_index(a, b, n_clusters);
  if (k >= 1 && k <= n_bw_pairs && k < pair_capacity()) {
    shift = rms_template_shift[k];
    shifted = n_shift_template[k];
  } else {
    shifted = 0;
  }
}

// The comparison window keeps the size the layout gives it, whatever the
// electrode's width: a layout wider than the window is panned.
void open_window() {
  int32_t w = window_layout.comparison_win_width, h = window_layout.comparison_win_height;
  open_waveform_comparison_window(w, h);
  image_init(w, h);
  image_clear(white);
}

// Only electrode type 4 can refuse a pair; on other electrodes clusters without a common channel
// are still compared.
bool different_tetrodes(int32_t a, int32_t b) { return electrode_type == 4 && !clusters_share_channels(a, b); }

void tetrode_message(int32_t colour) {
  window_set_font("t'Arial'h20w0pe");
  window_set_colour(colour);
  window_move_to(50, 250);
  window_out_text("Clusters belong to different tetrodes");
}

// Channel numbers and the discs of the two template channel lists.
void channel_labels(const Geometry& g, int32_t upper, int32_t lower, uint32_t upper_colour, uint32_t lower_colour,
                    bool grey_off_pair) {
  window_set_font("t'Arial'h20w0pe");
  // The grey test uses the pair itself, as upper and lower may come in either order.
  const int32_t a = n_template1, b = n_template2;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (!g.in_view(c)) continue;
    const bool pair_channel = (in_list(a, c) || in_list(b, c)) && !channel_masked[c];
    window_set_colour(grey_off_pair && !pair_channel ? grey : black);
    // The label sits at the left end of the trace, level with the top of the vertical axis.
    const int32_t xl = pixel_position(g.x(c) + float(g.t0) * g.pps), yl = pixel_position(g.y(c) - float(g.L));
    if (c < 100) {
      window_move_to(xl, yl);
      window_out_text(int_field(c, 2));
    } else {
      window_move_to(xl, yl - 6);
      window_out_text(int_field(c, c < 1000 ? 3 : 4));
    }
    if (in_list(upper, c)) {
      window_set_colour(int32_t(upper_colour));
      window_fill_disc(xl - 7, yl + 4, 6);
    }
    // The discs have radius 6 but centres only 8 pixels apart, so where both lists hold the
    // channel this one partly covers the upper one.
    if (in_list(lower, c)) {
      window_set_colour(int32_t(lower_colour));
      window_fill_disc(xl - 7, yl + 12, 6);
    }
  }
}

// The events of cluster k from second T on, at most n, in event order.
void pick_events(int32_t k, int32_t n, std::vector<int32_t>& list) {
  const double T = 60.0 * double(time_plot_range[1]) * double(recording_duration);
  const int32_t fs = std::max(sampling_frequency, 1);
  int32_t taken = 0;
  for (int32_t e = 1; e <= n_events && taken < n; ++e) {
    // The integer division cuts event times to whole seconds: with T at 12.5, an event at 12.9 s
    // counts as 12 and is passed over.
    if (event_cluster[e] != k || double(event_time[e] / fs) < T) continue;
    list.push_back(e);
    ++taken;
  }
}

}  // namespace

void draw_cluster_pair_display(int32_t n) {
  const int32_t a = n_template1, b = n_template2;
  // The events aligned by their offsets, those of the cluster the pair's
  // template shift names moved by it.
  note_clusters_drawn(comparison_unit, {a, b},
                      {.templates = true, .samples = true, .masks = true, .event_offsets = true, .pair_shift = true});
  // Read once, so that the colouring noted for the window and the one used for every event below
  // agree even if the setting changes meanwhile.
  const bool by_labels = pair_events_coloured_by_labels();
  note_events_colouring(comparison_unit, by_labels);
  open_window();
  const Geometry g = geometry();
  set_window_title(comparison_unit, "Comparing clusters " + int_field(a, 3) + " and " + int_field(b, 3));
  float shift = 0.0f;
  int32_t shifted = a;
  pair_shift(a, b, shift, shifted);
  if (different_tetrodes(a, b)) {
    image_show();
    tetrode_message(0xB0B0FF);  // (255, 176, 176)
    return;
  }
  // Later events paint over earlier ones, so the cluster meant to be on top is listed second.
  // Order 1 puts a on top.
  const int32_t first = pair_display_order == 1 ? b : a, top = pair_display_order == 1 ? a : b;
  std::vector<int32_t> events;
  const int32_t count = std::clamp(n, 0, 1000);
  pick_events(first, count, events);
  // Marks where the second cluster's events begin; the colour choice below depends on it.
  const size_t n_first = events.size();
  pick_events(top, count, events);
  current_cluster = a;

  // Each event on every channel in view; on the records layout of an
  // event-based recording only on a's centre channel (its tetrode's
  // channels on a tetrode recording), and there only the events whose own
  // record that is.
  const bool every = events_on_every_channel();
  const int32_t centre = (a >= 1 && a <= TemplateChannelLists::max_lists && template_channels.allocated() &&
                          n_template_channels[a] > 0)
                             ? template_channels(a, 1)
                             : 0;
  auto eligible = [&](int32_t c) { return channel_draws_events(c, centre); };
  for (size_t j = 0; j < events.size(); ++j) {
    const int32_t e = events[j];
    // The list an event came from decides its colour: a's list colour 1,
    // b's colour 2 (a = b: the second listing, on top, covers the first).
    const bool of_a = j < n_first ? pair_display_order != 1 : pair_display_order == 1;
    int32_t colour = 0;
    if (by_labels) {
      const int32_t l = sub_cluster_assignments[e];
      // Unlabelled events are black, and labels above 10 share the last colour: label 14 is drawn
      // as 10.
      colour = l <= 0 ? black : int32_t(subcluster_colours[size_t(std::min(l, 10))]);
    } else {
      colour = int32_t(subcluster_colours[of_a ? 1 : 2]);
    }
    int32_t t = event_time[e];
    float f = event_time_offset[e];
    // Whole and fractional parts move together: t selects the samples read, while f only slides
    // the drawn trace by less than the sample grid can express.
    if (event_cluster[e] == shifted) add_fractional_offset(t, f, shift);
    for (int32_t c = 1; c <= n_channels; ++c) {
      if (!g.in_view(c) || !eligible(c)) continue;
      // Stays 0 when events are drawn on every channel; otherwise event_shift_on supplies the
      // sample displacement for this channel, or rejects the event there.
      int64_t d = 0;
      if (!every && !event_shift_on(e, c, d)) continue;
      // Set anew for each channel because the lightening below alters the current colour.
      image_set_colour(colour);
      if ((!in_list(a, c) && !in_list(b, c)) || channel_masked[c]) image_lighten_colour_third();
      // A fresh path per channel keeps the end of one trace from being joined to the start of the
      // next.
      ImagePath path;
      for (int32_t s = g.t0; s <= g.t1; ++s) {
        const int64_t idx = int64_t(t) + d + s;
        // Samples outside the voltage buffer are skipped. As idx rises steadily, they can only
        // fall at the ends of a trace, so no gap is bridged in its middle.
        if (idx < -250 || idx > max_vd_samples) continue;
        const float x = g.x(c) + (float(s) - f) * g.pps;
        const float y = g.y(c) - float(voltage_data(idx, c)) * uv_per_bit * pixels_per_uv;
        path.to(x, y);
      }
    }
  }
  // The axes come after the events so that dense traces don't hide them: the baseline spans t0 to
  // t1, and the upright stands at time 0.
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (!g.in_view(c)) continue;
    image_set_colour(0x404040);
    if ((!in_list(a, c) && !in_list(b, c)) || channel_masked[c]) image_lighten_colour_third();
    const int32_t Y = pixel_position(g.y(c)), X = pixel_position(g.x(c));
    image_move_to(pixel_position(g.x(c) + float(g.t0) * g.pps), Y);
    image_line_to(pixel_position(g.x(c) + float(g.t1) * g.pps), Y);
    image_move_to(X, Y - g.L);
    image_line_to(X, Y + g.L);
  }
  if (show_pca_points && a != b) {
    float s2 = 0.0f;
    int32_t shifted2 = 0;
    pair_shift(a, b, s2, shifted2);
    FeaturePoints points;
    // One past the last cluster, so the template read back from this slot below is not that of a
    // real cluster. The template array must have room for it.
    const int32_t slot = n_clusters + 1;
    select_pair_pc_points(a, b, s2, shifted2, points, slot);
    image_set_colour(0xFF0000);  // (0, 0, 255)
    for (int32_t m = 0; m < points.count(); ++m) {
      const int32_t c = points.channels[size_t(m)], off = points.offsets[size_t(m)];
      if (c < 1 || c > n_channels) continue;
      // Turns a sample offset into a template point counted from 1: with t0 = -30, offset -30 is
      // point 1 and offset 0 is point 31.
      const int32_t p = off - g.t0 + 1;
      if (p < 1 || p > n_template_points) continue;
      const int32_t x = pixel_position(g.x(c) + (float(off) - s2) * g.pps);
      const int32_t y = pixel_position(g.y(c) - cluster_templates(slot, c, p) * uv_per_bit * pixels_per_uv);
      // A cross of five pixels, as a single one would be lost among the traces.
      for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
        image_set_pixel(x + dx, y + dy);
    }
  }
  image_set_colour(black);
  int32_t w = 0, h = 0;
  get_window_size(comparison_unit, w, h);
  draw_scale_bars(w, h);
  image_show();
  channel_labels(g, a, b, subcluster_colours[1], subcluster_colours[2], true);
  window_set_colour(black);
  draw_scale_bar_labels(w, h);
  if (!every) {
    std::vector<int32_t> drawn;
    for (int32_t c = 1; c <= n_channels; ++c)
      if (g.in_view(c) && eligible(c)) drawn.push_back(c);
    int32_t line = 0;
    // A cluster compared with itself is reported once. The line advances only when events were
    // missing, so the second cluster's message moves up to row 2 if the first had none, else it
    // stands at row 18.
    for (int32_t k : first == top ? std::vector<int32_t>{first} : std::vector<int32_t>{first, top}) {
      const EventsWithoutRecord missing = events_without_record(k, drawn);
      say_events_without_record(k, missing, 4, 2 + 16 * line);
      if (missing.missing > 0) ++line;
    }
  }
}

void draw_template_pair() {
  const int32_t a = n_template1, b = n_template2;
  // The masks grey the channel numbers; the pair's template shift moves
  // one template.
  note_clusters_drawn(comparison_unit, {a, b}, {.templates = true, .masks = true, .pair_shift = true});
  open_window();
  set_window_title(comparison_unit, "Comparing templates " + int_field(a, 3) + " and " + int_field(b, 3));
  const Geometry g = geometry();
  if (different_tetrodes(a, b)) {
    tetrode_message(0xFFFFB0);  // (176, 255, 255)
    return;
  }
  float shift = 0.0f;
  int32_t shifted = a;
  pair_shift(a, b, shift, shifted);
  if (a == b) shift = 0.0f;
  // With order 1, a is drawn first and b over it, the reverse of the event view. The colours stay
  // with the clusters: a has colour 1, b colour 2.
  const int32_t first = pair_display_order == 1 ? a : b, second = pair_display_order == 1 ? b : a;
  const uint32_t first_colour = subcluster_colours[pair_display_order == 1 ? 1 : 2];
  const uint32_t second_colour = subcluster_colours[pair_display_order == 1 ? 2 : 1];
  const int32_t depth = std::max(interpolation_depth, 1);
  // Template value at point p, read at p + shift for the shifted cluster. With depth 8, p = 5 and
  // shift = -0.25, u is 4.75, giving point 4 and interpolation step 6.
  auto value = [&](int32_t q, int32_t c, int32_t p) {
    if (q != shifted || shift == 0.0f) return cluster_templates(q, c, p);
    const float u = float(p) + shift;
    const float i = std::floor(u);  // floor: a negative step stays within 0..depth
    return interpolated_template_value(q, c, int32_t(i), int32_t(float(depth) * (u - i)));
  };
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (!g.in_view(c)) continue;
    const float X = g.x(c), Yf = g.y(c);
    const int32_t Y = pixel_position(Yf);
    image_set_colour(black);
    image_move_to(pixel_position(X + float(g.t0) * g.pps), Y);
    image_line_to(pixel_position(X + float(g.t1) * g.pps), Y);
    image_move_to(pixel_position(X), Y - g.L);
    image_line_to(pixel_position(X), Y + g.L);
    for (int pass = 0; pass < 2; ++pass) {
      const int32_t q = pass == 0 ? first : second;
      const int32_t colour = int32_t(pass == 0 ? first_colour : second_colour);
      if (q < 1) continue;
      // The scale must be positive because the band divides by it to turn columns back into
      // template points.
      if (show_error_bars && g.pps > 0.0f) {
        image_set_colour(colour);
        image_lighten_colour_half();
        // The columns of the template's span that lie on the picture.
        const int32_t xa = std::max(pixel_position(X + float(g.t0) * g.pps), 0);
        const int32_t xb = std::min(pixel_position(X + (float(g.t0) + float(n_template_points - 1)) * g.pps),
                                    off_screen_image.image_width + 1);
        for (int32_t px = xa; px <= xb; ++px) {
          // Inverse of the x position used for the curve: with X = 100, pps = 0.5 and t0 = -30,
          // column 85 gives point 1. Working by column leaves no gaps between bars at high zoom.
          float u = (float(px) - X) / g.pps + 1.0f - float(g.t0);
          if (q == shifted) u += shift;
          const float i = std::floor(u);
          if (i < 1.0f || i > float(n_template_points)) continue;
          const float m = interpolated_template_value(q, c, int32_t(i), int32_t(float(depth) * (u - i)));
          // The mean is interpolated, but the deviation is taken from the whole point at or before
          // the column.
          const float d = template_sd(q, c, int32_t(i));
          image_move_to(px, pixel_position(Yf - (m + d) * uv_per_bit * pixels_per_uv));
          image_line_to(px, pixel_position(Yf - (m - d) * uv_per_bit * pixels_per_uv));
        }
      }
      // Restores the full colour after the band's lightened one, and the curve goes over its own
      // band.
      image_set_colour(colour);
      image_set_line_width(2);
      for (int32_t p = 1; p <= n_template_points; ++p) {
        const float x = X + (float(g.t0) + float(p - 1)) * g.pps;
        const float y = Yf - value(q, c, p) * uv_per_bit * pixels_per_uv;
        if (p == 1)
          image_move_to_real(x, y);
        else
          image_line_to_real(x, y);
      }
      // Back to thin lines, or the next channel's axes would be drawn double width.
      image_set_line_width(1);
    }
  }
  int32_t w = 0, h = 0;
  get_window_size(comparison_unit, w, h);
  image_set_colour(black);
  draw_scale_bars(w, h);
  image_show();
  // The first template drawn gets the upper disc, and false keeps all channel numbers black.
  channel_labels(g, first, second, first_colour, second_colour, false);
  window_set_colour(black);
  draw_scale_bar_labels(w, h);
}

void lay_out_pair_display() {
  const WindowLayout& L = window_layout;
  const int32_t width = L.comparison_win_width;
  // Both saturate for any scale (the offset then lies far off the window).
  display_fits_window = trunc_to_int(float(site_x_max - site_x_min) * pixels_per_micron_x + 50.0f +
                                     (template_window_end_ms - template_window_start_ms) * pixels_per_msec) <= width;
  // Moves time 0 off the middle so that the waveform itself is centred: for width 600, a window of
  // -1 to 2 ms and 20 pixels per millisecond, the origin is 290 and the trace runs from 270 to
  // 330.
  display_offset_x =
      trunc_to_int(float(width / 2) - (template_window_end_ms + template_window_start_ms) * 0.5f * pixels_per_msec);
  display_offset_y = L.comparison_win_height / 2;
}

void redraw_pair_display() {
  // The event view makes n_template1 the current cluster; a mere redraw must not change the user's
  // selection, so it is put back at the end.
  const int32_t remembered = current_cluster;
  if (!platform::unit_is_open(comparison_unit)) return;
  // Must precede the drawing, which reads the offsets set here.
  lay_out_pair_display();
  if (!show_pair_waveforms)
    draw_template_pair();
  else
    draw_cluster_pair_display(50);
  current_cluster = remembered;
}

namespace {

// The pan under way in the comparison window: the last pointer position
// and the centre in full precision.
struct ComparisonPan {
  bool active = false;
  int last_x = 0, last_y = 0;
  // Kept in double so that rounding doesn't build up over the many small steps of a long drag.
  double centre_x = 0.0, centre_y = 0.0;
};
ComparisonPan g_pan;  // GUI thread only

}  // namespace

void comparison_drag(int unit, int, int, int x, int y) {
  if (!platform::unit_is_open(unit)) return;
  g_pan.active = true;
  g_pan.last_x = x;
  g_pan.last_y = y;
  // Starting from the centre now in use keeps the layout from jumping at the first move.
  g_pan.centre_x = waveform_display_centre_um[0];
  g_pan.centre_y = waveform_display_centre_um[1];
  platform::set_unit_cursor(unit, platform::CursorShape::hand);
}

void comparison_pointer_move(int unit, int, int key_state, int x, int y) {
  if (!g_pan.active) return;
  // The state must be exactly the left button: a modifier or second button reported with it ends
  // the pan too.
  if (key_state != platform::mouse_key_left) {
    g_pan.active = false;
    platform::set_unit_cursor(unit, platform::CursorShape::arrow);
    return;
  }
  const int dx = x - g_pan.last_x, dy = y - g_pan.last_y;
  g_pan.last_x = x;
  g_pan.last_y = y;
  // The centre moves against the pointer so that the layout moves with it: 10 pixels right at 2
  // pixels per micron lowers the centre by 5 microns. A zero scale leaves that axis alone.
  if (pixels_per_micron_x != 0.0f) g_pan.centre_x -= double(float(dx) / pixels_per_micron_x);
  if (pixels_per_micron_y != 0.0f) g_pan.centre_y -= double(float(dy) / pixels_per_micron_y);
  waveform_display_centre_um = {float(g_pan.centre_x), float(g_pan.centre_y)};
  redraw_panned_pair_display();
}

void redraw_panned_pair_display() {
  // Drawn while no worker is changing the clusters, else once none does.
  run_when_state_free(&g_pan, 0, [] {
    // The pair is read when the redraw runs, not when it is requested, and checked again because a
    // worker may have removed clusters while it waited.
    const int32_t a = n_template1, b = n_template2;
    if (a >= 1 && b >= 1 && a <= n_clusters && b <= n_clusters) redraw_pair_display();
  });
}
