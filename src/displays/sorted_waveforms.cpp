// Drawing of the sorted-waveform window and its pan.
//
// Events: the event lists of all clusters are built in one pass over the
// event list per redraw (a counting sort by cluster), not one pass per
// cluster.
#include "displays/sorted_waveforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "displays/cluster_display_services.h"
#include "displays/display_colours.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/random_numbers.h"
#include "numerics/sinc_interpolation.h"
#include "platform/platform.h"
#include "templates/template_measures.h"

namespace {

// One drawing step of the off-screen image, as recorded.
struct DrawOp {
  enum Kind : uint8_t { colour, width, move, line, move_real, line_real } kind;
  int32_t value;  // colour or width
  float x, y;
};
using DrawOps = std::vector<DrawOp>;

void op_colour(DrawOps& ops, int32_t c) { ops.push_back({DrawOp::colour, c, 0.0f, 0.0f}); }
void op_width(DrawOps& ops, int32_t w) { ops.push_back({DrawOp::width, w, 0.0f, 0.0f}); }
void op_move(DrawOps& ops, int32_t x, int32_t y) { ops.push_back({DrawOp::move, 0, float(x), float(y)}); }
void op_line(DrawOps& ops, int32_t x, int32_t y) { ops.push_back({DrawOp::line, 0, float(x), float(y)}); }
void op_move_real(DrawOps& ops, float x, float y) { ops.push_back({DrawOp::move_real, 0, x, y}); }
void op_line_real(DrawOps& ops, float x, float y) { ops.push_back({DrawOp::line_real, 0, x, y}); }
// The image colour of cluster k as set_cluster_number_colour sets it.
void op_cluster_colour(DrawOps& ops, int32_t k) {
  if (k >= 1 && k <= std::min(max_clusters, cluster_colour_table_size)) op_colour(ops, cluster_colour(k));
}

// A line as played: both ends, its colour and width (every line stands on
// its own, so a band plays only the lines that reach into it).
struct Stroke {
  float x0, y0, x1, y1;
  int32_t colour;
  int16_t width;
  bool real;  // anti-aliased (image_line_to_real) or pixel (image_line_to)
};

constexpr int32_t band_rows = 32;

// Plays the steps into this thread's image, band by band.
void play(const DrawOps& ops) {
  OffScreenImage main = std::move(off_screen_image);
  const int32_t W = main.image_width, H = main.image_height;
  if (W > 0 && H > 0 && !ops.empty() && main.image_buffer.size() >= size_t(image_header_bytes) + 4 * size_t(W) * H) {
    // The lines with their state, and which bands each reaches (its rows
    // with the line's half width and the anti-aliasing reach around them).
    // Kept from one redraw to the next, so that a drag does not fetch fresh
    // memory from the system for every move.
    // (Named through references: the bands run on other threads, whose own
    // thread-local stores are not these.)
    thread_local std::vector<Stroke> stroke_store;
    thread_local std::vector<std::vector<uint32_t>> band_store;
    std::vector<Stroke>& strokes = stroke_store;
    std::vector<std::vector<uint32_t>>& in_band = band_store;
    strokes.clear();
    const int32_t n_bands = (H + band_rows - 1) / band_rows;
    if (in_band.size() < size_t(n_bands)) in_band.resize(size_t(n_bands));
    for (auto& list : in_band) list.clear();
    int32_t colour = main.image_colour;
    float width = main.image_line_width;
    float rx = main.image_real_x, ry = main.image_real_y;
    int32_t ix = main.image_x, iy = main.image_y;
    for (const DrawOp& op : ops) {
      switch (op.kind) {
        case DrawOp::colour: colour = op.value; continue;
        case DrawOp::width: width = float(op.value); continue;
        case DrawOp::move: ix = int32_t(op.x), iy = int32_t(op.y); continue;
        case DrawOp::move_real:
          rx = op.x, ry = op.y;
          ix = int32_t(op.x), iy = int32_t(op.y);
          continue;
        case DrawOp::line:
        case DrawOp::line_real: break;
      }
      Stroke st{};
      st.colour = colour;
      st.width = int16_t(std::clamp(width, 0.0f, 1000.0f));
      st.real = op.kind == DrawOp::line_real;
      if (st.real) {
        st.x0 = rx, st.y0 = ry;
        rx = op.x, ry = op.y;
        ix = int32_t(op.x), iy = int32_t(op.y);
      } else {
        st.x0 = float(ix), st.y0 = float(iy);
        ix = int32_t(op.x), iy = int32_t(op.y);
      }
      st.x1 = op.x, st.y1 = op.y;
      const float reach = width / 2.0f + 3.0f;
      const float lo = std::min(st.y0, st.y1) - reach, hi = std::max(st.y0, st.y1) + reach;
      if (!(hi >= 0.0f) || !(lo <= float(H + 1))) {
        strokes.push_back(st);  // outside the picture: no band plays it
        continue;
      }
      // Row r (1-based) lies in band (r - 1) / band_rows.
      const int32_t r0 = int32_t(std::floor(std::max(lo, 1.0f))), r1 = int32_t(std::ceil(std::min(hi, float(H))));
      const int32_t b0 = std::clamp((r0 - 1) / band_rows, 0, n_bands - 1);
      const int32_t b1 = std::clamp((r1 - 1) / band_rows, 0, n_bands - 1);
      const uint32_t index = uint32_t(strokes.size());
      strokes.push_back(st);
      for (int32_t b = b0; b <= b1; ++b) in_band[size_t(b)].push_back(index);
    }

    auto row = [W](OffScreenImage& im, int32_t y) {
      return im.image_buffer.data() + image_header_bytes + 4 * int64_t(W) * (im.image_height - y);
    };
    auto run_band = [&](int32_t b) {
      OffScreenImage& im = off_screen_image;  // this thread's scratch
      const int32_t y0 = b * band_rows + 1, y1 = std::min(H, y0 + band_rows - 1), bh = y1 - y0 + 1;
      im.image_buffer.resize(size_t(image_header_bytes) + 4 * size_t(W) * size_t(bh));
      im.image_width = W;
      im.image_height = bh;
      im.image_line_style = main.image_line_style;
      im.image_dash_length = main.image_dash_length;
      im.image_dash_phase = main.image_dash_phase;
      for (int32_t y = y0; y <= y1; ++y) std::memcpy(row(im, y - y0 + 1), row(main, y), 4 * size_t(W));
      const int32_t shift = y0 - 1;
      const float fshift = float(shift);
      for (uint32_t i : in_band[size_t(b)]) {
        const Stroke& st = strokes[i];
        image_set_colour(st.colour);
        image_set_line_width(st.width);
        if (st.real) {
          image_move_to_real(st.x0, st.y0 - fshift);
          image_line_to_real(st.x1, st.y1 - fshift);
        } else {
          image_move_to(int32_t(st.x0), int32_t(st.y0) - shift);
          image_line_to(int32_t(st.x1), int32_t(st.y1) - shift);
        }
      }
      for (int32_t y = y0; y <= y1; ++y) std::memcpy(row(main, y), row(im, y - y0 + 1), 4 * size_t(W));
    };
    // Small pictures are quicker on one thread (the bands are the same).
    if (multi_threaded && strokes.size() > 20000) {
#pragma omp parallel for schedule(dynamic, 1)
      for (int32_t b = 0; b < n_bands; ++b) run_band(b);
    } else {
      for (int32_t b = 0; b < n_bands; ++b) run_band(b);
    }
    // The drawing state after the last step stays with the picture.
    main.image_colour = colour;
    main.image_line_width = width;
    main.image_real_x = rx, main.image_real_y = ry;
    main.image_x = ix, main.image_y = iy;
  }
  off_screen_image = std::move(main);
}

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

void draw_axes(const Frame& f, DrawOps& ops) {
  if (!sorted_display_show_axes) return;
  op_colour(ops, foreground());
  op_width(ops, 1);
  for (int32_t c : f.visible_list) {
    const float dx = f.dx(c), dy = f.dy(c);
    const int32_t ya = int32_t(100.0f + dy), xa = int32_t(f.xo + dx + f.t0 * f.sx);
    op_move(ops, xa, ya);
    op_line(ops, int32_t(float(xa) + (f.t1 - f.t0) * f.sx), ya);
    const int32_t yb = int32_t(float(ya) - f.A * f.sv), xz = int32_t(f.xo + dx);
    op_move(ops, xz, yb);
    op_line(ops, xz, int32_t(float(yb) + 2.0f * f.A * f.sv));
  }
}

void draw_template_of(const Frame& f, int32_t k, DrawOps& ops) {
  op_cluster_colour(ops, k);
  const int32_t s0 = int32_t(std::trunc(f.fs * f.t0 / 1000.0f));
  const int32_t D = interpolation_depth;
  const int32_t ntp = n_template_points;
  const float step = 1000.0f / f.fs * f.sx;
  const float vy = f.sv * f.g;
  for (int32_t ch : sorted_display_channel_list(k)) {
    if (ch < 1 || ch >= int32_t(f.visible.size()) || !f.visible[size_t(ch)]) continue;
    const float ox = f.xo + f.dx(ch), oy = 100.0f + f.dy(ch);
    op_move_real(ops, ox + f.t0 * f.sx, oy - vy * cluster_templates(k, ch, 1));
    for (int32_t i = 1; i <= ntp - 1; ++i) {
      if (D < 1) {
        // Without sub-sample steps: straight to the next template point.
        op_line_real(ops, ox + step * float(i + s0), oy - vy * cluster_templates(k, ch, i + 1));
        continue;
      }
      for (int32_t j = 0; j <= D; ++j)
        op_line_real(ops, ox + step * (float(i - 1 + s0) + float(j) / float(D)),
                     oy - vy * interpolated_template_value(k, ch, i, j));
    }
  }
}

// Cluster k's events (the picks of the n given) on its channels in view,
// each on the channels that hold it (on the records layout of an
// event-based recording, those of its own record). Returns
// how many of the cluster's events no channel drawn holds.
EventsWithoutRecord draw_events_of(const Frame& f, int32_t k, const int32_t* events, int32_t n, DrawOps& ops) {
  const std::vector<int32_t> list = sorted_display_channel_list(k);
  bool any = false;
  for (int32_t ch : list)
    if (ch >= 1 && ch < int32_t(f.visible.size()) && f.visible[size_t(ch)]) any = true;
  if (!any || n <= 0) return {};
  const bool every = events_on_every_channel();
  std::vector<int32_t> drawn;
  op_cluster_colour(ops, k);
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
    if (!every) drawn.push_back(ch);
    const float ox = f.xo + f.dx(ch);
    for (int32_t e = 1; e <= shown; ++e) {
      const int32_t ev = events[sorted_event_pick(n, sorted_display_event_picks[size_t(e)]) - 1];
      const float off = event_time_offset[ev];
      int64_t d = 0;
      if (!every && !event_shift_on(ev, ch, d)) continue;
      const int64_t t = int64_t(event_time[ev]) + d;
      bool started = false;
      for (int32_t s = s0; s <= s1; ++s) {
        const int64_t i = t + s;
        if (i < lo || i > hi) continue;
        const float x = 1000.0f * f.sx * (float(s) - off) / f.fs + ox;
        const float y = oy - vy * float(voltage_data(int32_t(i), ch));
        if (!started) {
          op_move_real(ops, x, y);
          started = true;
        } else {
          op_line_real(ops, x, y);
        }
      }
    }
  }
  return every ? EventsWithoutRecord{} : events_without_record(k, drawn);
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

void draw_scale_bar(const Frame& f, DrawOps& ops) {
  if (!sorted_display_show_scalebar) return;
  op_colour(ops, foreground());
  op_width(ops, 1);
  op_move(ops, 18, 18);
  op_line(ops, int32_t(0.5f * f.sx + 18.0f), 18);
  op_move(ops, 18, 18);
  op_line(ops, 18, int32_t(100.0f * f.sv + 18.0f));
}

// The steps of every cluster, each cluster's written apart (in parallel
// when allowed) and joined in cluster order.
template <class F>
void record_clusters(int32_t nk, DrawOps& ops, F&& record) {
  thread_local std::vector<DrawOps> per_store;
  std::vector<DrawOps>& per = per_store;  // the loop's other threads write this thread's store
  if (per.size() < size_t(std::max(nk, 0)) + 1) per.resize(size_t(std::max(nk, 0)) + 1);
  for (DrawOps& p : per) p.clear();
  // One channel per cluster is little work: not worth a team of threads.
  if (multi_threaded && sorted_display_channels != 1 && nk >= 8) {
#pragma omp parallel for schedule(dynamic, 4)
    for (int32_t k = 1; k <= nk; ++k) record(k, per[size_t(k)]);
  } else {
    for (int32_t k = 1; k <= nk; ++k) record(k, per[size_t(k)]);
  }
  size_t total = ops.size();
  for (const DrawOps& p : per) total += p.size();
  ops.reserve(total);
  for (const DrawOps& p : per) ops.insert(ops.end(), p.begin(), p.end());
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

// The steps of a redraw, kept (with their memory) from one to the next.
static DrawOps& redraw_ops() {
  thread_local DrawOps ops;
  ops.clear();
  return ops;
}

void draw_sorted_templates() {
  const Frame f = make_frame();
  DrawOps& ops = redraw_ops();
  draw_axes(f, ops);
  op_width(ops, sorted_display_line_thickness);
  cluster_colour_table();  // built before the parallel loop
  note_every_cluster_drawn(event_display_unit, {.templates = true});
  record_clusters(std::min(n_clusters, 4000), ops, [&f](int32_t k, DrawOps& o) { draw_template_of(f, k, o); });
  draw_scale_bar(f, ops);
  play(ops);
  image_show();
  draw_labels(f);
}

void draw_sorted_events() {
  const Frame f = make_frame();
  DrawOps& ops = redraw_ops();
  draw_axes(f, ops);
  op_width(ops, sorted_display_line_thickness);
  cluster_colour_table();
  // The events' samples on the channels their clusters' lists choose,
  // masked channels left out, each event aligned by its sub-sample offset.
  note_every_cluster_drawn(event_display_unit,
                           {.channel_lists = true, .samples = true, .masks = true, .event_offsets = true});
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
  std::vector<EventsWithoutRecord> missing(size_t(nk) + 1);
  record_clusters(nk, ops, [&](int32_t k, DrawOps& o) {
    missing[size_t(k)] =
        draw_events_of(f, k, events.data() + start[size_t(k)], start[size_t(k) + 1] - start[size_t(k)], o);
  });
  draw_scale_bar(f, ops);
  play(ops);
  image_show();
  draw_labels(f);
  EventsWithoutRecord all;
  for (const EventsWithoutRecord& m : missing) all.add(m);
  if (all.missing > 0) {
    // At the top right, clear of the scale bar at the top left.
    window_set_colour(foreground());
    window_set_font(events_without_record_font);
    const int32_t width = window_text_width(events_without_record_text(0, all));
    say_events_without_record(0, all, std::max(f.W - width - 4, 0), 2);
  }
}

void redraw_sorted_display() {
  image_set_line_style(1, 1000, int32_t(off_screen_image.image_line_width));
  image_clear(sorted_display_white_background ? 0xFFFFFF : 0x000000);
  if (sorted_display_show_events)
    draw_sorted_events();
  else
    draw_sorted_templates();
}

// A pan or the wheel draws the templates and events of every cluster, which
// running work may move or free (cluster edits move template blocks,
// detection grows the event list): drawn at once when that cannot happen
// meanwhile, else as soon as the state is free (the view moves at once).
namespace {
const char sorted_browsing = 0;
}  // namespace

void browse_sorted_display(int unit) {
  draw_from_sorting_state(&sorted_browsing, [unit] {
    if (!platform::unit_is_open(unit)) return;
    set_active_graphics_unit(unit);
    const WindowLayout& L = window_layout;
    image_init_unless_sized(L.sorted_win_width, L.sorted_win_height);
    redraw_sorted_display();
  });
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
  browse_sorted_display(unit);
}
