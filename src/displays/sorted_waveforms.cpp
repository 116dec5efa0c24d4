// Drawing of the sorted-waveform window and its pan.
//
// Events: the event lists of all clusters are built in one pass over the
// event list per redraw (a counting sort by cluster), not one pass per
// cluster.
#include "displays/sorted_waveforms.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "displays/cluster_display_services.h"
#include "displays/display_colours.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "platform/platform.h"
#include "templates/template_measures.h"

namespace {

struct Frame {
  float sx = 0, sv = 0, sp = 0, A = 0, t0 = 0, t1 = 0, fs = 1, g = 0, xo = 0;
  float X = 0, Y = 0;
  int32_t W = 0, H = 0;
  std::vector<char> visible;  // by channel
  std::vector<int32_t> visible_list;
  float dx(int32_t c) const { return (float(channel_xy[c].x) - X) * sp; }
  float dy(int32_t c) const { return (float(channel_xy[c].y) - Y) * sp; }
};

int32_t label_font(float size, int32_t divisor, int32_t cap) {
  int32_t h = int32_t(std::trunc(size / float(divisor)));
  return std::clamp(h, 8, cap);
}

Frame make_frame() {
  Frame f;
  get_window_size(event_display_unit, f.W, f.H);
  f.sx = sorted_display_ms_scale;
  f.sv = sorted_display_uv_scale;
  f.sp = sorted_display_channel_spacing;
  f.A = float(sorted_display_voltage_axis);
  f.t0 = template_window_start_ms;
  f.t1 = template_window_end_ms;
  f.fs = float(std::max(sampling_frequency, 1));
  f.g = uv_per_bit;
  f.X = float(sorted_display_scroll[0]);
  f.Y = float(sorted_display_scroll[1]);
  f.xo = float(f.W / 2) - ((f.t0 + f.t1) / 2.0f) * f.sx;
  const int32_t n = std::min(n_channels, max_channels);
  f.visible.assign(size_t(n) + 1, 0);
  for (int32_t c = 1; c <= n; ++c) {
    const float dx = f.dx(c), dy = f.dy(c);
    if (int32_t(f.xo + dx + f.t1 * f.sx) >= 0 && int32_t(f.xo + dx + f.t0 * f.sx) <= f.W &&
        int32_t(100.0f + dy + f.A * f.sv) >= 0 && int32_t(100.0f + dy - f.A * f.sv) <= f.H) {
      f.visible[size_t(c)] = 1;
      f.visible_list.push_back(c);
    }
  }
  return f;
}

int32_t foreground() { return sorted_display_white_background ? 0x000000 : 0xFFFFFF; }

void draw_axes(const Frame& f) {
  if (!sorted_display_show_axes) return;
  image_set_colour(foreground());
  image_set_line_width(1);
  for (int32_t c : f.visible_list) {
    const float dx = f.dx(c), dy = f.dy(c);
    const int32_t ya = int32_t(100.0f + dy), xa = int32_t(f.xo + dx + f.t0 * f.sx);
    image_move_to(xa, ya);
    image_line_to(int32_t(float(xa) + (f.t1 - f.t0) * f.sx), ya);
    const int32_t yb = int32_t(float(ya) - f.A * f.sv), xz = int32_t(f.xo + dx);
    image_move_to(xz, yb);
    image_line_to(xz, int32_t(float(yb) + 2.0f * f.A * f.sv));
  }
}

void draw_template_of(const Frame& f, int32_t k) {
  set_cluster_number_colour(k);
  const int32_t s0 = int32_t(std::trunc(f.fs * f.t0 / 1000.0f));
  const int32_t D = interpolation_depth;
  const int32_t ntp = n_template_points;
  const float step = 1000.0f / f.fs * f.sx;
  const float vy = f.sv * f.g;
  for (int32_t ch : sorted_display_channel_list(k)) {
    if (ch < 1 || ch >= int32_t(f.visible.size()) || !f.visible[size_t(ch)]) continue;
    const float ox = f.xo + f.dx(ch), oy = 100.0f + f.dy(ch);
    image_move_to_real(ox + f.t0 * f.sx, oy - vy * cluster_templates(k, ch, 1));
    for (int32_t i = 1; i <= ntp - 1; ++i) {
      if (D < 1) {
        // Without sub-sample steps: straight to the next template point.
        image_line_to_real(ox + step * float(i + s0), oy - vy * cluster_templates(k, ch, i + 1));
        continue;
      }
      for (int32_t j = 0; j <= D; ++j)
        image_line_to_real(ox + step * (float(i - 1 + s0) + float(j) / float(D)),
                           oy - vy * interpolated_template_value(k, ch, i, j));
    }
  }
}

void draw_events_of(const Frame& f, int32_t k, const int32_t* events, int32_t n) {
  const std::vector<int32_t> list = sorted_display_channel_list(k);
  bool any = false;
  for (int32_t ch : list)
    if (ch >= 1 && ch < int32_t(f.visible.size()) && f.visible[size_t(ch)]) any = true;
  if (!any || n <= 0) return;
  set_cluster_number_colour(k);
  const int32_t s0 = int32_t(std::trunc(f.t0 * f.fs / 1000.0f));
  const int32_t s1 = int32_t(std::trunc(f.t1 * f.fs / 1000.0f));
  const int32_t shown = std::clamp(sorted_display_events_shown, 0, 50);
  const float vy = f.sv * f.g;
  const int64_t lo = voltage_data.allocated() ? voltage_data.lower(0) : 1;
  const int64_t hi = voltage_data.allocated() ? voltage_data.upper(0) : 0;
  for (int32_t ch : list) {
    if (ch < 1 || ch >= int32_t(f.visible.size()) || !f.visible[size_t(ch)]) continue;
    const float oy = 100.0f + f.dy(ch);
    if (!(oy > 0.0f && oy <= float(f.H))) continue;
    if (channel_masked[ch]) continue;
    const float ox = f.xo + f.dx(ch);
    for (int32_t e = 1; e <= shown; ++e) {
      const int32_t ev = events[sorted_event_pick(n, sorted_display_event_picks[size_t(e)]) - 1];
      const float off = event_time_offset[ev];
      const int64_t t = event_time[ev];
      bool started = false;
      for (int32_t s = s0; s <= s1; ++s) {
        const int64_t i = t + s;
        if (i < lo || i > hi) continue;
        const float x = 1000.0f * f.sx * (float(s) - off) / f.fs + ox;
        const float y = oy - vy * float(voltage_data(int32_t(i), ch));
        if (!started) {
          image_move_to_real(x, y);
          started = true;
        } else {
          image_line_to_real(x, y);
        }
      }
    }
  }
}

std::string right_justified(int32_t value, int32_t width) {
  char text[16];
  int_to_text(value, text, width);
  return std::string(text, size_t(width));
}

// Numbers of up to three digits in three characters, larger ones in four.
int32_t label_width(int32_t value) { return value < 1000 ? 3 : 4; }

void draw_labels(const Frame& f) {
  const int32_t fg = foreground();
  if (sorted_display_show_scalebar) {
    window_set_colour(fg);
    window_set_font("t'Arial'h14w6pe");
    window_move_to((int32_t(0.5f * f.sx + 20.0f) + 20) / 2 - 10, 1);
    window_out_text("0.5 ms");
    window_set_font("t'Arial'h12w6pe");
    window_set_text_rotation(900);
    window_move_to(1, int32_t(80.0f * f.sv + 18.0f));
    window_out_text("100 \xB5V");
    window_set_text_rotation(0);
  }
  if (sorted_display_show_channel_numbers) {
    const int32_t h = label_font(f.A * f.sv, 3, 28);
    char size[3];
    int_to_text(h, size, 2);
    if (size[0] == ' ') size[0] = '0';
    window_set_font("t'Arial'h" + std::string(size, 2) + "w0pe");
    window_set_colour(fg);
    std::vector<WindowText> texts;
    for (int32_t c : f.visible_list)
      texts.push_back({int32_t(f.xo + f.dx(c) + f.t0 * f.sx), int32_t(98.0f - f.A * f.sv + f.dy(c)),
                       right_justified(c, label_width(c))});
    window_out_texts(texts);
  }
  if (sorted_display_show_cluster_numbers) {
    const int32_t h = label_font(f.A * f.sv, 5, 16);
    char size[3];
    int_to_text(h, size, 2);
    if (size[0] == ' ') size[0] = '0';
    window_set_font("t'Arial'h" + std::string(size, 2) + "w0pe");
    window_set_colour(fg);
    // Clusters by centre channel, in increasing number.
    std::vector<std::vector<int32_t>> by_channel(f.visible.size());
    for (int32_t k = 1; k <= std::min(n_clusters, 4000); ++k) {
      const int32_t c = (template_channels.allocated() && n_template_channels[k] >= 1) ? template_channels(k, 1) : 0;
      if (c >= 1 && c < int32_t(f.visible.size()) && f.visible[size_t(c)]) by_channel[size_t(c)].push_back(k);
    }
    for (int32_t c : f.visible_list) {
      int32_t x = int32_t(f.xo + f.dx(c) + f.t0 * f.sx - 5.0f);
      const int32_t y = int32_t(98.0f + f.A * f.sv + f.dy(c));
      for (int32_t k : by_channel[size_t(c)]) {
        set_cluster_number_colour(k);
        std::string text = right_justified(k, label_width(k));
        if (k >= 100) text += ' ';
        window_move_to(x, y);
        window_out_text(text);
        x += window_text_width(text);
      }
    }
  }
}

void draw_scale_bar(const Frame& f) {
  if (!sorted_display_show_scalebar) return;
  image_set_colour(foreground());
  image_set_line_width(1);
  image_move_to(18, 18);
  image_line_to(int32_t(0.5f * f.sx + 18.0f), 18);
  image_move_to(18, 18);
  image_line_to(18, int32_t(100.0f * f.sv + 18.0f));
}

// The drag under way in unit 46 (GUI thread only).
struct SortedDrag {
  bool active = false;
  int32_t last_x = 0, last_y = 0;
  double scroll_x = 0.0, scroll_y = 0.0;
};
SortedDrag g_drag;

}  // namespace

std::vector<int32_t> sorted_display_channel_list(int32_t k) {
  std::vector<int32_t> list;
  const int32_t n = std::min(n_channels, max_channels);
  const int32_t centre =
      (k >= 1 && k <= 4000 && template_channels.allocated() && n_template_channels[k] >= 1) ? template_channels(k, 1)
                                                                                             : 0;
  switch (sorted_display_channels) {
    case 1:
      if (centre >= 1 && centre <= n) list.push_back(centre);
      break;
    case 2:
      if (centre >= 1 && centre <= n) {
        list.push_back(centre);
        const int32_t m = std::clamp(channel_neighbours[centre][0], 0, 6);
        for (int32_t j = 1; j <= m; ++j) list.push_back(channel_neighbours[centre][size_t(j)]);
      }
      break;
    case 3:
      if (k >= 1 && k <= 4000 && template_channels.allocated())
        for (int32_t j = 1; j <= std::min(n_template_channels[k], 4096); ++j) list.push_back(template_channels(k, j));
      break;
    default:
      for (int32_t c = 1; c <= n; ++c) list.push_back(c);
      break;
  }
  return list;
}

namespace {
// The picks' own generator state, so that other draws of the thread do not
// change which events a run shows (all zero: never drawn).
UniformShuffleState g_picks_state;
}  // namespace

void fill_sorted_event_picks() {
  const UniformShuffleState saved = uniform_shuffle_state();
  set_uniform_shuffle_state(g_picks_state);
  for (int32_t e = 1; e <= 50; ++e) sorted_display_event_picks[size_t(e)] = uniform_random(sorted_display_seed);
  g_picks_state = uniform_shuffle_state();
  set_uniform_shuffle_state(saved);
}

void reset_sorted_event_picks() {
  sorted_display_seed = -1;
  g_picks_state = UniformShuffleState{};
}

int32_t sorted_event_pick(int32_t n, float r) {
  return std::clamp(int32_t(std::trunc(float(n) * r + 1.0f)), 1, std::max(n, 1));
}

SortedLayout sorted_display_layout() {
  Frame f = make_frame();
  SortedLayout L;
  L.width = f.W;
  L.height = f.H;
  L.origin_x = f.xo;
  L.visible = f.visible_list;
  L.channel_font = label_font(f.A * f.sv, 3, 28);
  L.cluster_font = label_font(f.A * f.sv, 5, 16);
  return L;
}

void draw_sorted_templates() {
  const Frame f = make_frame();
  draw_axes(f);
  image_set_line_width(sorted_display_line_thickness);
  for (int32_t k = 1; k <= std::min(n_clusters, 4000); ++k) draw_template_of(f, k);
  draw_scale_bar(f);
  image_show();
  draw_labels(f);
}

void draw_sorted_events() {
  const Frame f = make_frame();
  draw_axes(f);
  image_set_line_width(sorted_display_line_thickness);
  // Every cluster's events, in event order, from one pass.
  const int32_t nk = std::min(n_clusters, 4000);
  std::vector<int32_t> start(size_t(nk) + 2, 0);
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t k = event_cluster[e];
    if (k >= 1 && k <= nk) ++start[size_t(k) + 1];
  }
  for (int32_t k = 1; k <= nk + 1; ++k) start[size_t(k)] += start[size_t(k) - 1];
  std::vector<int32_t> events(static_cast<size_t>(start[size_t(nk) + 1]));
  std::vector<int32_t> fill(start.begin(), start.end());
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t k = event_cluster[e];
    if (k >= 1 && k <= nk) events[size_t(fill[size_t(k)]++)] = e;
  }
  for (int32_t k = 1; k <= nk; ++k)
    draw_events_of(f, k, events.data() + start[size_t(k)], start[size_t(k) + 1] - start[size_t(k)]);
  draw_scale_bar(f);
  image_show();
  draw_labels(f);
}

void redraw_sorted_display() {
  image_set_line_style(1, 1000, int32_t(off_screen_image.image_line_width));
  image_clear(sorted_display_white_background ? 0xFFFFFF : 0x000000);
  if (sorted_display_show_events)
    draw_sorted_events();
  else
    draw_sorted_templates();
}

void sorted_waveforms_drag(int unit, int, int, int x, int y) {
  if (!platform::unit_is_open(unit)) return;
  set_active_graphics_unit(unit);
  image_init(window_layout.sorted_win_width, window_layout.sorted_win_height);
  g_drag.active = true;
  g_drag.last_x = x;
  g_drag.last_y = y;
  g_drag.scroll_x = sorted_display_scroll[0];
  g_drag.scroll_y = sorted_display_scroll[1];
  platform::set_unit_cursor(unit, platform::CursorShape::hand);
}

void sorted_waveforms_pointer_move(int unit, int, int key_state, int x, int y) {
  platform::set_unit_cursor(unit, platform::CursorShape::hand);
  if (!g_drag.active) return;
  if (key_state != platform::mouse_key_left) {
    g_drag.active = false;
    return;
  }
  set_active_graphics_unit(unit);
  const int32_t dx = x - g_drag.last_x, dy = y - g_drag.last_y;
  g_drag.last_x = x;
  g_drag.last_y = y;
  const float sp = sorted_display_channel_spacing;
  if (sp != 0.0f) {
    g_drag.scroll_x -= double(float(dx) / sp);
    g_drag.scroll_y -= double(float(dy) / sp);
  }
  auto to_int = [](double v) { return int32_t(std::clamp(std::trunc(v), -2.0e9, 2.0e9)); };
  sorted_display_scroll = {to_int(g_drag.scroll_x), to_int(g_drag.scroll_y)};
  redraw_sorted_display();
}
