// The voltage record's two pictures. Both walk the visible stretch column
// by column: at a time scale of exactly 1.0 a column shows a stored sample,
// otherwise the windowed-sinc value at the column's sub-sample time. The
// picture goes to the off-screen image and is shown once; the labels, the
// cluster numbers and the read-out are then written on the window.
#include "displays/voltage_traces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/proto_event_state.h"
#include "displays/display_colours.h"
#include "core/display_settings.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/small_conversions.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {

std::recursive_mutex g_draw_mutex;

// The proto-events of a detection run while their arrays exist: entries
// 1..n of pe_time and pe_channel.
struct ProtoEventView {
  int64_t n = 0;
  const int32_t* pe_time = nullptr;
  const int16_t* pe_channel = nullptr;
};

ProtoEventView proto_events_now() {
  ProtoEventView v;
  if (!proto_events_present || n_proto_events <= 0) return v;
  int64_t held = std::min<int64_t>(int64_t(pe_time.size()), int64_t(pe_channel.size())) - 1;
  v.n = std::min<int64_t>(n_proto_events, held);
  if (v.n <= 0) return ProtoEventView{};
  v.pe_time = pe_time.data();
  v.pe_channel = pe_channel.data();
  return v;
}

int32_t rgb(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

// What one draw needs of the settings and the record, taken once.
struct View {
  int32_t width = 0, height = 0, margin = 16;
  float time_scale = 1.0f, display_scale = 0.1f;
  int32_t start = 0;
  int32_t first_row = 1, last_row = 0;
  int32_t sample_lo = 0, sample_hi = 0;     // stored samples that may be read
  int32_t interp_lo = 0, interp_hi = 0;     // samples whose interpolation stays inside the array
  bool ready = false;
};

bool record_ready() {
  return n_samples > 0 && n_channels > 0 && voltage_data.allocated() &&
         voltage_data.upper(1) >= std::min(n_channels, max_channels);
}

View take_view() {
  View v;
  v.width = window_layout.voltage_win_width;
  v.height = window_layout.voltage_win_height;
  v.margin = voltage_left_margin();
  v.time_scale = voltage_time_scale;
  v.display_scale = voltage_display_scale;
  v.start = voltage_display_start;
  if (!record_ready()) return v;
  int32_t lo = int32_t(voltage_data.lower(0)), hi = int32_t(voltage_data.upper(0));
  int32_t w = std::clamp(interpolation_width, 0, max_interpolation_width);
  v.sample_lo = lo;
  v.sample_hi = std::min(n_samples, hi);
  v.interp_lo = lo + w;
  v.interp_hi = std::min(n_samples, hi - w);
  v.ready = true;
  return v;
}

// Column of sample time t before truncation: the x of an event at t is
// the integer part of this value.
inline float column_of_time(int32_t t, int32_t start, float time_scale, int32_t margin) {
  return float(int64_t(t) - start) * time_scale + float(margin);
}

// The events whose column lies strictly between left (at least 0) and
// right, in list order. The list is not assumed to be in time order:
// detection leaves it nearly so, but neighbouring events may stand in
// either order, and a realignment moves events past their neighbours, so
// every event is looked at. The column never falls as the time grows, so
// the two column bounds are first turned into bounds on the time; the
// list is then read in blocks, each counted with one compare per event
// and walked only when it holds an event in view.
std::vector<int32_t> events_in_columns(int32_t start, float time_scale, int32_t margin, int32_t left,
                                       int32_t right) {
  std::vector<int32_t> out;
  const int64_t n = std::min<int64_t>(std::max<int64_t>(n_events, 0), event_time.capacity());
  if (n <= 0) return out;
  // trunc(x) > left >= 0 holds when x >= left + 1, and trunc(x) < right
  // when x < right.
  auto past_left = [&](int64_t t) {
    return column_of_time(int32_t(t), start, time_scale, margin) >= float(int64_t(left) + 1);
  };
  auto before_right = [&](int64_t t) { return column_of_time(int32_t(t), start, time_scale, margin) < float(right); };
  const int32_t* times = event_time.data();
  if (!(time_scale > 0.0f) || !std::isfinite(time_scale)) {
    // Every event stands at the same column (or at none).
    for (int64_t i = 1; i <= n; ++i)
      if (past_left(times[i]) && before_right(times[i])) out.push_back(int32_t(i));
    return out;
  }
  // Smallest time past the left bound and largest before the right one.
  int64_t lo = INT32_MIN, hi = int64_t(INT32_MAX) + 1;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (past_left(mid)) hi = mid; else lo = mid + 1;
  }
  const int64_t t_first = lo;
  lo = int64_t(INT32_MIN) - 1, hi = INT32_MAX;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo + 1) / 2;
    if (before_right(mid)) lo = mid; else hi = mid - 1;
  }
  const int64_t t_last = lo;
  if (t_first > t_last) return out;
  const uint32_t base = uint32_t(int32_t(t_first)), span = uint32_t(int32_t(t_last)) - base;
  auto in_view = [&](int32_t t) { return uint32_t(t) - base <= span; };
  constexpr int64_t block = 4096;
  for (int64_t b = 1; b <= n; b += block) {
    const int64_t e = std::min(n, b + block - 1);
    int32_t hits = 0;
    for (int64_t i = b; i <= e; ++i) hits += in_view(times[i]) ? 1 : 0;
    if (hits == 0) continue;
    for (int64_t i = b; i <= e; ++i)
      if (in_view(times[i])) out.push_back(int32_t(i));
  }
  return out;
}

// Channel c's samples, indexed by sample number.
const int16_t* channel_samples(int32_t c) {
  return voltage_data.data() + (int64_t(c) - voltage_data.lower(1)) * voltage_data.extent(0) - voltage_data.lower(0);
}

bool channel_in_record(int32_t c) { return c >= 1 && c <= n_channels && c < voltage_data.upper(1) + 1; }

// Value of column k: stored sample (time scale 1.0, bounded by
// stored_hi) or interpolated value; 0 outside the record.
inline int32_t column_value(const View& v, const int16_t* row, int32_t k, int32_t stored_hi) {
  if (v.time_scale == 1.0f) {
    int64_t s = int64_t(v.start) + k;
    return (s < v.sample_lo || s > stored_hi) ? 0 : row[s];
  }
  float q = float(k) / v.time_scale;
  // A column far beyond the record (a typed time scale close to 0) holds 0.
  if (!(q < 4.0e9f)) return 0;
  int64_t j = int64_t(q);
  int64_t s = int64_t(v.start) + j;
  if (s < v.interp_lo || s > v.interp_hi) return 0;
  int32_t step = int32_t(float(interpolation_depth) * (q - float(j)));
  return int32_t(sinc_interpolate_samples(row + s, step));
}

inline int32_t stored_value(const View& v, const int16_t* row, int64_t s) {
  return (s < v.sample_lo || s > v.sample_hi) ? 0 : row[s];
}

std::vector<int32_t> rows_of_channels() {
  std::vector<int32_t> row(size_t(max_channels) + 1, 0);
  for (int32_t r = 1; r <= std::min(n_channels, max_channels); ++r) {
    int32_t c = channel_order[r];
    if (c >= 1 && c <= max_channels && row[size_t(c)] == 0) row[size_t(c)] = r;
  }
  return row;
}

int32_t centre_channel(int32_t cluster) {
  if (cluster < 1 || cluster > max_cluster_capacity || !template_channels.allocated()) return 0;
  return template_channels(cluster, 1);
}

// The channel an event is drawn on.
int32_t display_channel(int64_t i) {
  int32_t c = event_channel[i];
  if (show_template_channel && event_cluster[i] > 0) {
    int32_t centre = centre_channel(event_cluster[i]);
    if (centre >= 1 && centre <= max_channels) c = centre;
  }
  return c;
}

inline int32_t event_x(const View& v, int32_t t) { return trunc_to_int(column_of_time(t, v.start, v.time_scale, v.margin)); }

void fill_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // image_fill_rect takes the lower corner first and drops a box that
  // reaches past the bottom, so the box is clipped here.
  int32_t bottom = std::min(y2, off_screen_image.image_height), top = std::max(y1, 1);
  if (bottom < top) return;
  image_fill_rect(x1, bottom, x2, top);
}

void small_marker(int32_t x, int32_t y) {
  for (int32_t dx = -1; dx <= 1; ++dx)
    for (int32_t dy = -1; dy <= 1; ++dy) image_set_pixel(x + dx, y + dy);
  image_set_pixel(x - 2, y);
  image_set_pixel(x + 2, y);
  image_set_pixel(x, y - 2);
  image_set_pixel(x, y + 2);
}

void plus_marker(int32_t x, int32_t y) {
  image_set_pixel(x, y);
  image_set_pixel(x - 1, y);
  image_set_pixel(x + 1, y);
  image_set_pixel(x, y - 1);
  image_set_pixel(x, y + 1);
}

std::string channel_label(int32_t c) { return int_text(c, c >= 1000 ? 4 : (c >= 100 ? 3 : 2)); }

void set_first_and_last_rows(View& v) {
  find_first_visible_channel();
  int32_t sp = std::max(voltage_channel_spacing, 1);
  v.first_row = voltage_first_channel;
  v.last_row = std::min(v.height / sp + v.first_row, n_channels);
}

VoltageReadout compute_readout(const View& v) {
  VoltageReadout out;
  int32_t best_d = 1000, best_x = 0, best_c = 0, best_v = 0;
  int32_t kmax = v.width - v.margin - 28;
  for (int32_t r = v.first_row; r <= v.last_row; ++r) {
    int32_t c = channel_order[r];
    if (!channel_in_record(c)) continue;
    const int16_t* row = channel_samples(c);
    int32_t yr = voltage_row_y(r, v.first_row);
    for (int32_t k = 2; k <= kmax; ++k) {
      int32_t x = v.margin + k;
      float fx = float(x - 2);
      if (!(float(mouse_x) - v.time_scale < fx && fx < float(mouse_x) + v.time_scale)) continue;
      int32_t val = column_value(v, row, k, v.sample_hi);
      int32_t y = trunc_to_int(float(yr) - v.display_scale * uv_per_bit * float(val));
      const int64_t d = std::llabs(int64_t(y) - mouse_y);
      if (d < best_d) best_d = int32_t(d), best_x = x, best_c = c, best_v = val;
    }
  }
  out.distance = best_d;
  if (best_d >= 4) return out;
  out.found = true;
  out.x = best_x;
  out.channel = best_c;
  out.value = best_v;
  out.microvolts = std::trunc(float(best_v) * uv_per_bit * 10.0f + 10000.5f) / 10.0f - 1000.0f;
  out.index = trunc_to_int(double(v.start) + std::trunc(double(float(best_x - v.margin) / v.time_scale)));
  out.minutes = voltage_readout_minutes(out.index, best_c);
  return out;
}

// The read-out line: four labels, each followed by its value's field. The
// fields are laid out in the window's own font (label width, then room for
// the field's characters), so a value never lands on a label whatever the
// font's widths; the whole line is cleared before it is written, so no
// digit of an earlier read-out stays.
void draw_readout(const View& v) {
  VoltageReadout r = compute_readout(v);
  window_set_font("t'Arial'h16w5");
  struct Field {
    const char* label;
    int chars;
    std::string value;
  };
  const std::vector<Field> fields{
      {"Voltage=", 6, r.found ? real_text(r.microvolts, 6) : ""},
      {"\xB5V; Channel #=", 3, r.found ? int_text(r.channel, 3) : ""},
      {"; time=", 8, r.found ? real_text(r.minutes, 8) : ""},
      {"mins; index=", 10, r.found ? int_text(r.index, 10) : ""},
  };
  const int32_t digit = std::max(window_text_width("0"), 1), gap = digit / 2 + 1;
  std::vector<WindowText> labels, values;
  int32_t x = 5;
  for (const Field& f : fields) {
    labels.push_back({x, 1, f.label});
    x += window_text_width(f.label) + gap;
    values.push_back({x, 1, f.value});
    x += f.chars * digit + gap;
  }
  const int32_t box = reverse_contrast ? 0x000000 : rgb(242, 242, 242);
  window_set_colour(box);
  window_fill_rect(5, 0, std::max(x, 380), 18);
  // The texts' cells in the box's colour, so the box stays one colour.
  const int32_t background = window_background();
  window_set_background(box);
  window_set_colour(reverse_contrast ? 0xFFFFFF : rgb(255, 0, 0));
  window_rewrite_texts(labels);
  if (r.found) window_rewrite_texts(values);
  window_set_background(background);
}

}  // namespace

float voltage_readout_minutes(int32_t n, int32_t c) {
  if (event_times_from_time_stamps()) {
    if (samples_per_event < 1) return 0.0f;
    // The record (n - 100) / 2s + 1, toward zero: the lead's last 2s - 1
    // samples show record 1's time.
    const int64_t record = (int64_t(n) - 100) / (2 * int64_t(samples_per_event)) + 1;
    int64_t us = 0;
    record_time_stamp(record, time_stamp_column(c), us);
    return float(double(us / 1000) / 60000.0);
  }
  if (recording_format == format_spikeglx && sampling_frequency_exact > 0.0)
    return float(double(n) / (sampling_frequency_exact * 60.0));
  if (sampling_frequency <= 0) return 0.0f;
  return float(n) / (float(sampling_frequency) * 60.0f);
}

VoltageReadout voltage_readout() {
  std::lock_guard<std::recursive_mutex> lock(g_draw_mutex);
  View v = take_view();
  if (n_samples <= 0 || !v.ready) return VoltageReadout{};
  set_first_and_last_rows(v);
  return compute_readout(v);
}

int32_t voltage_left_margin() { return n_channels >= 100 ? 24 : 16; }

int32_t voltage_row_y(int32_t r, int32_t f) {
  int32_t y = voltage_trace_offset + (r - 1) * voltage_channel_spacing;
  if (electrode_type == 4) y += ((r - 1) / 4 - (f - 1) / 4) * 20;
  return y;
}

int32_t display_row_of_channel(int32_t c) {
  for (int32_t r = 1; r <= std::min(n_channels, max_channels); ++r)
    if (channel_order[r] == c) return r;
  return 0;
}

void find_first_visible_channel() {
  float limit = float(voltage_channel_spacing) / 2.0f + 11.0f;
  for (int32_t r = 1; r <= std::min(n_channels, max_channels); ++r)
    if (float((r - 1) * voltage_channel_spacing + voltage_trace_offset) >= limit) {
      voltage_first_channel = r;
      return;
    }
}

int32_t voltage_column_value(int32_t c, int32_t k) {
  View v = take_view();
  if (!v.ready || !channel_in_record(c)) return 0;
  return column_value(v, channel_samples(c), k, v.sample_hi);
}

void draw_voltage_traces(int32_t& first_event, int32_t& n_shown, bool readout_only) {
  std::lock_guard<std::recursive_mutex> lock(g_draw_mutex);
  first_event = 0;
  n_shown = 0;
  if (n_samples <= 0) return;
  View v = take_view();
  if (!v.ready) return;
  voltage_event_lead = sampling_frequency / 200;
  set_first_and_last_rows(v);
  if (readout_only) {
    draw_readout(v);
    return;
  }
  // The events drawn in their clusters' colours, with their numbers (on
  // their clusters' centre channels when show_template_channel), over the
  // traces, masked channels in grey.
  note_every_cluster_drawn(voltage_unit, {.channel_lists = show_template_channel, .samples = true, .masks = true});
  const int32_t W = v.width, H = v.height, L = v.margin;
  const int32_t foreground = reverse_contrast ? 0xFFFFFF : 0x000000;
  image_clear(reverse_contrast ? 0x000000 : 0xFFFFFF);
  std::vector<int32_t> row_of = rows_of_channels();
  auto visible_row = [&](int32_t c) {
    if (c < 1 || c > max_channels) return 0;
    int32_t r = row_of[size_t(c)];
    return (r >= v.first_row && r <= v.last_row) ? r : 0;
  };

  // Millisecond grid.
  if (show_msec_grid && sampling_frequency > 0) {
    float step = 1.0f;
    if (trunc_to_int(v.time_scale * float(sampling_frequency) / 1000.0f) < 10) step = 10.0f;
    float m = float(W - 28) / v.time_scale * 1000.0f / float(sampling_frequency) / step;
    image_set_colour(reverse_contrast ? rgb(64, 64, 64) : rgb(224, 224, 224));
    int32_t lines = int32_t(std::min(m + 1.0f, 100000.0f));
    // At a small time scale many lines fall on one pixel column: each
    // column is drawn once.
    int32_t drawn = std::numeric_limits<int32_t>::min();
    for (int32_t i = 1; i <= lines; ++i) {
      int32_t x = trunc_to_int(float(sampling_frequency) * v.time_scale * step * float(i - 1) / 1000.0f + float(L));
      if (x > W) break;
      if (x == drawn) continue;
      drawn = x;
      image_move_to(x, 18);
      image_line_to(x, H - 1);
    }
  }

  // The events within the columns that carry marks and numbers, in list
  // order (one pass over the event list serves both). Such an event lies
  // after the left edge, so the numbers, which start at the first event
  // not before the edge, take the same events.
  std::vector<int32_t> in_view;
  if (show_events || show_cluster_numbers) in_view = events_in_columns(v.start, v.time_scale, L, L + 8, W - 28);

  // Event overlays, under the traces.
  if (show_events) {
    if (mark_selected_event) {
      // The column saturates at the ends of int32 far outside the view:
      // the circle's reach is compared in 64 bits.
      const int64_t x = trunc_to_int(float(int64_t(marked_sample) - v.start + voltage_event_lead) * v.time_scale + float(L));
      int32_t r = visible_row(marked_channel);
      if (L < x - 18 && x + 18 < W - 28 && r > 0) {
        image_set_colour(rgb(255, 96, 96));
        image_circle(int32_t(x), voltage_row_y(r, v.first_row), 18, 2);
      }
    }
    const int32_t none_colour = reverse_contrast ? rgb(33, 33, 33) : rgb(216, 216, 216);
    for (int64_t i : in_view) {
      int32_t x = event_x(v, event_time[i]);
      if (first_event == 0) first_event = int32_t(i);
      ++n_shown;
      int32_t c = display_channel(i);
      int32_t r = visible_row(c);
      if (r == 0) continue;
      int32_t y = voltage_row_y(r, v.first_row);
      int32_t k = event_cluster[i];
      if (!show_cluster_colours) {
        image_set_colour(c == event_channel[i] ? rgb(255, 0, 0) : rgb(0, 0, 255));
        small_marker(x, y);
        continue;
      }
      image_set_colour(k > 0 ? cluster_colour(k) : none_colour);
      image_lighten_colour_third();
      fill_box(x - 8, y - 10, x + 8, y + 10);
      if (k > 0 && sub_cluster_assignments[i] == 1) {
        image_set_colour(0xFFFFFF);
        fill_box(x + 6, y + 7, x + 7, y + 8);
      }
    }
  }

  // Traces.
  const int32_t kmax = W - L - 28;
  for (int32_t r = v.first_row; r <= v.last_row; ++r) {
    int32_t c = channel_order[r];
    if (!channel_in_record(c)) continue;
    const int16_t* row = channel_samples(c);
    const float yr = float(voltage_row_y(r, v.first_row));
    const float gain = v.display_scale * uv_per_bit;
    image_set_colour(channel_masked[c] ? rgb(176, 176, 176) : foreground);
    image_set_pixel(L, trunc_to_int(yr - gain * float(stored_value(v, row, int64_t(v.start) + 1))));
    for (int32_t k = 2; k <= kmax; ++k)
      image_line_to(L + k, trunc_to_int(yr - gain * float(column_value(v, row, k, v.sample_hi))));
  }

  // Proto-events, on the traces.
  if (show_proto_events) {
    ProtoEventView pe = proto_events_now();
    if (pe.n > 0 && pe.pe_time && pe.pe_channel) {
      image_set_colour(rgb(0, 255, 0));
      for (int64_t p = 1; p <= pe.n; ++p) {
        int32_t x = event_x(v, pe.pe_time[p]);
        if (!(L < x && x < W - 28)) continue;
        int32_t c = pe.pe_channel[p];
        int32_t r = visible_row(c);
        if (r == 0 || !channel_in_record(c)) continue;
        int32_t val = stored_value(v, channel_samples(c), pe.pe_time[p]);
        int32_t y = trunc_to_int(float(voltage_row_y(r, v.first_row)) - v.display_scale * uv_per_bit * float(val));
        for (int32_t dx = -1; dx <= 1; ++dx)
          for (int32_t dy = -1; dy <= 1; ++dy) image_set_pixel(x + dx, y + dy);
      }
    }
  }

  // Scale bars: time (10, 5 or 1 ms, at most 400 pixels) and 200 µV.
  int32_t q = sampling_frequency / 1000;
  int32_t bar_ms = 10;
  int32_t len = trunc_to_int(10.0f * float(q) * v.time_scale);
  if (len > 400) bar_ms = 5, len = trunc_to_int(5.0f * float(q) * v.time_scale);
  if (len > 400) bar_ms = 1, len = std::min(trunc_to_int(float(q) * v.time_scale), 1 << 30);
  int32_t x0 = W - len - 20;
  image_set_colour(foreground);
  for (int32_t y : {3, 4}) {
    image_move_to(x0, y);
    image_line_to(x0 + len, y);
  }
  // Any voltage scale typed is drawn: a bar beyond the window saturates.
  int32_t h200 = std::min(trunc_to_int(200.0f * v.display_scale), 1 << 30);
  for (int32_t x : {W - 25, W - 24}) {
    image_move_to(x, 30);
    image_line_to(x, 30 + h200);
  }

  image_show();

  // Labels on the window.
  window_set_colour(foreground);
  window_set_font("t'Arial'h12w6pe");
  window_move_to(x0 - 20 + len / 2, 5);
  window_out_text(int_text(bar_ms, 2) + " ms");
  window_set_text_rotation(900);
  window_move_to(W - 22, h200 / 2 + 50);
  window_out_text("200 \xB5V");
  window_set_text_rotation(0);
  window_set_colour(rgb(255, 0, 0));
  std::vector<WindowText> labels;
  for (int32_t r = v.first_row; r <= v.last_row; ++r)
    labels.push_back({0, voltage_row_y(r, v.first_row) - 6, channel_label(channel_order[r])});
  window_out_texts(labels);

  if (show_cluster_numbers && !in_view.empty()) {
    bool small = voltage_channel_spacing < 26;
    int32_t dx = small ? -10 : -14, dy = small ? -19 : -22;
    window_set_font(small ? "t'Arial'h10w0" : "t'Arial'h14w0");
    window_set_colour(foreground);
    std::vector<WindowText> numbers;
    for (int64_t i : in_view) {
      int32_t k = event_cluster[i];
      if (k <= 0) continue;
      int32_t x = event_x(v, event_time[i]);
      int32_t r = visible_row(display_channel(i));
      if (r == 0) continue;
      int32_t y = voltage_row_y(r, v.first_row) - 1;
      numbers.push_back({x + dx, y + dy, int_text(k, 4)});
    }
    window_out_texts(numbers);
  }
}

void draw_voltage_grey_scale(int32_t& first_event, int32_t& n_shown) {
  std::lock_guard<std::recursive_mutex> lock(g_draw_mutex);
  first_event = 0;
  n_shown = 0;
  image_clear(0xFFFFFF);
  note_every_cluster_drawn(voltage_unit, {.samples = true});
  View v = take_view();
  voltage_event_lead = sampling_frequency / 200;
  if (!v.ready) {
    image_show();
    return;
  }
  const int32_t W = v.width;
  float b = 3.0f, t = 0.0f;
  if (n_channels <= 8) b = 10.0f;
  if (recording_format == format_ntt) b = 10.0f, t = 50.0f;
  const int32_t band = int32_t(b);
  const int32_t stored_hi = std::min(max_vd_samples, int32_t(voltage_data.upper(0)));
  const int32_t image_h = off_screen_image.image_height;
  std::vector<int32_t> row_of = rows_of_channels();
  auto band_top = [&](int32_t r) { return int32_t(float(r) * b + t); };

  for (int32_t r = 1; r <= std::min(n_channels, max_channels); ++r) {
    int32_t top = band_top(r);
    if (top + 1 > image_h) break;
    int32_t c = channel_order[r];
    if (!channel_in_record(c)) continue;
    const int16_t* row = channel_samples(c);
    for (int32_t x = 1; x <= W; ++x) {
      int32_t val = column_value(v, row, x, stored_hi);
      int32_t g = std::clamp(trunc_to_int(v.display_scale * 2.25f * float(val) + 127.0f), 0, 255);
      image_set_colour(rgb(g, g, g));
      for (int32_t y = top + 1; y <= top + band; ++y) image_set_pixel(x + 16, y);
    }
  }

  auto mark_x = [&](int32_t time) { return trunc_to_int(float(int64_t(time) - v.start) * v.time_scale + 16.0f); };
  auto mark_y = [&](int32_t r) { return band_top(r) + int32_t(b * 0.5f + 1.0f); };
  if (show_proto_events) {
    ProtoEventView pe = proto_events_now();
    if (pe.n > 0 && pe.pe_time && pe.pe_channel) {
      image_set_colour(rgb(0, 255, 0));
      for (int64_t p = 1; p <= pe.n; ++p) {
        int32_t x = mark_x(pe.pe_time[p]);
        int32_t c = pe.pe_channel[p];
        if (!(16 < x && x < W) || c < 1 || c > max_channels || row_of[size_t(c)] == 0) continue;
        plus_marker(x, mark_y(row_of[size_t(c)]));
      }
    }
  }
  if (show_events) {
    // In row order, then event order: the first event is the one on the
    // lowest row, and the lowest number on it.
    image_set_colour(rgb(255, 0, 0));
    int32_t first_row = 0;
    for (int32_t i : events_in_columns(v.start, v.time_scale, 16, 16, W)) {
      int32_t c = event_channel[i];
      if (c < 1 || c > max_channels || row_of[size_t(c)] == 0) continue;
      int32_t x = mark_x(event_time[i]);
      int32_t r = row_of[size_t(c)];
      ++n_shown;
      if (first_event == 0 || r < first_row) first_event = int32_t(i), first_row = r;
      plus_marker(x, mark_y(r));
    }
  }
  image_show();
}
