// View > HP spectrum (see hp_spectrum.h): the spectrogram's frames, scaling
// and picture, the spike-rate trace, the sleep-stage row, the profile graph
// and the dialog's opening and control callbacks.
#include "conditioning/hp_spectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "conditioning/sleep_annotations.h"
#include "conditioning/spectrum_settings.h"
#include "conditioning/spectrum_test_signals.h"
#include "conditioning/spectrum_transforms.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "graphics/viridis_map.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "platform/canvas.h"
#include "platform/platform.h"
#include "platform/units.h"

std::vector<float> spectrogram(size_t(spectrogram_columns) * spectrogram_rows, 0.0f);
uint32_t spectrum_colour_table[256] = {};

namespace {

enum : int {
  id_ok = 1, id_time = 1000, id_step = 1004, id_stage = 1005, id_step_spin = 1007, id_minutes = 1009,
  id_test_32 = 1014, id_fft_size = 1018, id_fine_time = 1021, id_channel = 1030, id_unit = 1035,
  id_channel_spin = 1036, id_unit_spin = 1049, id_gamma = 1061, id_graph = 1067, id_spike_rate = 1072,
  id_colour_scale = 1074, id_save_spectra = 1077, id_test_1k = 1081, id_read_annotations = 1087,
  id_sum_units = 1108, id_sum_channels = 1133, id_log_scaling = 1135,
};

constexpr float smallest_normal = 1.1754944e-38f;
constexpr int32_t page_size = 600;

// The columns' first samples (64-bit: a start far past the record is zero
// padding, not an overflow).
int64_t column_start(int32_t c) {
  return int64_t(spectrum_start_sample) + int64_t(c - 1) * int64_t(std::trunc(spectrum_step));
}

// One channel's frame of column c into spectrum rows 1..550 (added to out).
void add_frame(int32_t channel, int32_t c, int32_t n, std::vector<float>& frame, std::vector<float>& power,
               float* out) {
  std::fill(frame.begin(), frame.end(), 0.0f);
  const int64_t s0 = column_start(c);
  for (int32_t i = 1; i <= n; ++i) {
    const int64_t s = s0 + i - 1;
    if (s >= 1 && s <= n_samples) frame[size_t(i - 1)] = float(voltage_data(s, channel)) * uv_per_bit;
  }
  apply_taper_window(frame.data(), n);
  frame_power(n, frame.data(), power.data());
  // Bin k of the whole transform: bins above n/2 mirror those below.
  auto bin_power = [&](int32_t k) { return power[size_t(k <= n / 2 ? k : n - k)]; };
  const int32_t bins = n == 512 ? 512 : n == 1024 ? 1024 : n / 2;
  const int32_t rows = std::min(bins, spectrogram_rows);
  for (int32_t r = 1; r <= rows; ++r) {
    const float p = bin_power(r - 1);
    float v = p;
    if (n == 512) v = p < smallest_normal ? 0.0f : std::sqrt(p);
    out[r - 1] += v;
  }
}

// Text on the window, drawn once over the picture just shown: its
// characters only.
void text_on_unit(int32_t unit, int32_t x, int32_t y, uint32_t colour, const std::string& text) {
  platform::with_unit_canvas(unit, [&](platform::Canvas& canvas, platform::Pen& pen) {
    pen.x = x;
    pen.y = y;
    pen.colour_bgr = colour;
    canvas_text(canvas, pen, text);
  });
}

// The sleep-stage tags of 20 columns, written on the window itself.
void draw_sleep_stage_row(int32_t height) {
  reset_sleep_stage_search();
  const int64_t step = int64_t(std::trunc(spectrum_step));
  for (int32_t j = 1; j <= 20; ++j) {
    const int32_t k = (j - 1) * spectrogram_columns / 20;
    const float t = float(double(step * k + spectrum_start_sample) / double(sampling_frequency) / 60.0);
    std::string tag;
    sleep_stage_at_time(t, tag);
    tag.resize(2, ' ');
    text_on_unit(spectrum_window_unit, k + 27, height - 28, 0x0000FF, tag);
  }
}

// The start time and the sleep stage at it, in the dialog.
void show_start_time(platform::Dialog& d) {
  const float t = float(double(spectrum_start_sample - 1) / double(sampling_frequency) / 60.0);
  d.set_text(id_minutes, real_text(t, 6));
  const SleepAnnotations& a = sleep_annotations;
  int32_t found = 0;
  for (int32_t i = 1; i < a.n_annotations; ++i)
    if (a.annotation_time[size_t(i)] <= t && t < a.annotation_time[size_t(i + 1)]) {
      found = i;
      break;
    }
  d.set_text(id_stage, found ? a.annotation_tag[size_t(found)] : std::string("**"));
  sleep_annotations.sleep_stage_search_index = found ? found : 1;
}

}  // namespace

void fill_spectrum_colour_table() {
  for (int32_t k = 0; k < 256; ++k) {
    const auto& c = viridis_map[size_t(k)];
    spectrum_colour_table[k] = uint32_t(c[0]) + 256u * uint32_t(c[1]) + 65536u * uint32_t(c[2]);
  }
}

int32_t spectrum_frame_length() {
  switch (spectrum_fft_size_index) {
    case 1: return 512;
    case 3: return 2048;
    case 4: return 4096;
    default: return 1024;
  }
}

void compute_spectrogram() {
  const int32_t n = spectrum_frame_length();
  std::fill(spectrogram.begin(), spectrogram.end(), 0.0f);
  if (n_channels < 1 || !voltage_data.allocated()) return;
  // The channel is kept within the recording's channels (a value left from
  // a larger recording names no row).
  spectrum_channel = std::clamp(spectrum_channel, 1, n_channels);
  const int32_t first = spectrum_sum_channels ? 1 : spectrum_channel;
  const int32_t last = spectrum_sum_channels ? n_channels : spectrum_channel;
#pragma omp parallel if (multi_threaded)
  {
    std::vector<float> frame(4096), power(4096 / 2 + 1);
#pragma omp for schedule(dynamic, 4)
    for (int32_t c = 1; c <= spectrogram_columns; ++c) {
      float* out = &spectrogram_at(c, 1);
      for (int32_t ch = first; ch <= last; ++ch) add_frame(ch, c, n, frame, power, out);
    }
  }
  if (spectrum_log_scaling)
    for (float& v : spectrogram) v = std::log(v);
}

int32_t spectrum_level(float value, float m, float gamma) {
  const double v = std::pow(double(value) / double(m), 1.0 / double(gamma));
  if (!std::isfinite(v) || v <= 0.0) return 0;
  return int32_t(std::clamp(std::trunc(255.0 * v), 0.0, 255.0));
}

void spike_rate_counts(std::vector<int32_t>& counts) {
  counts.assign(size_t(spectrogram_columns), 0);
  const double step = double(spectrum_step);
  for (int32_t c = 1; c <= spectrogram_columns; ++c) {
    const double t = double(spectrum_start_sample) + double(c - 1) * step;
    const double lo = std::trunc(t - step), hi = std::trunc(t + step);
    int32_t n = 0;
    for (int32_t e = 1; e <= n_events; ++e)
      if ((spectrum_sum_units || event_cluster[e] == spectrum_unit) && double(event_time[e]) >= lo &&
          double(event_time[e]) < hi)
        ++n;
    counts[size_t(c - 1)] = n;
  }
}

void draw_spike_rate_trace() {
  std::vector<int32_t> counts;
  spike_rate_counts(counts);
  image_set_colour(0x00FFFF);
  for (int32_t c = 1; c <= spectrogram_columns; ++c)
    image_set_pixel(19 + c, 220 - std::min(200, counts[size_t(c - 1)]));
}

void compute_hp_spectrum(int32_t width, int32_t height) {
  image_init(width, height);
  image_clear(0xFFFFFF);
  compute_spectrogram();
  float m = spectrogram[0];
  for (float v : spectrogram)
    if (v > m) m = v;
  for (int32_t c = 1; c <= spectrogram_columns; ++c)
    for (int32_t r = 1; r <= spectrogram_rows; ++r) {
      const int32_t level = spectrum_level(spectrogram_at(c, r), m, spectrum_gamma);
      image_set_colour(int32_t(spectrum_colour_scale ? spectrum_colour_table[level] : uint32_t(level) * 0x010101u));
      image_set_pixel(29 + c, (height - 30) - (r - 1));
    }
  // Ticks every 10 Hz from 0 to 100 Hz.
  image_set_colour(0);
  const int32_t n = spectrum_frame_length();
  for (int32_t f = 0; f <= 100; f += 10) {
    const int32_t b = int32_t(std::trunc(double(n) * f / double(std::max(sampling_frequency, 1)))) + 1;
    if (b > spectrogram_rows) continue;
    const int32_t y = (height - 30) - b + 1;
    image_move_to(19, y);
    image_line_to(29, y);
  }
  if (spectrum_show_spike_rate) draw_spike_rate_trace();
  int32_t w = 0, h = 0;
  open_spectrum_window(w, h);
  image_show();
  draw_sleep_stage_row(height);
}

// The first sample of column 1 at time position p1 and fine position p2:
// trunc(p1 x n_samples / 500 + 1 + (5 p2 - 2500)) in single precision, at
// least 1.
int32_t start_at(int32_t p1, int32_t p2) {
  const float start = float(p1) * float(n_samples) / 500.0f + 1.0f + float(5 * p2 - 2500);
  const double t = std::trunc(double(start));
  return t < 1.0 ? 1 : int32_t(std::min(t, 2.0e9));
}

// The controls that stand for settings, each declared once for the
// opening and the callbacks: the gamma trackbar (6 - p / 20), the window
// spin (10 p samples) and the time trackbar, which opens with the fine
// trackbar at its middle (a start on the time trackbar's own steps).
const ControlStep<float> gamma_step = {id_gamma, 0, 1, 100, &spectrum_gamma,
                                       [](int32_t p) { return 6.0f - float(p) / 20.0f; },
                                       [](float g) { return trunc_to_int((6.0f - g) * 20.0f); }};
const ControlStep<float> window_step = {id_step_spin,        id_step, 1, 100, &spectrum_step,
                                        multiple_value<10>,  multiple_position<10>, nullptr,
                                        [](float v) { return real_text(v, 6); }};
// The start grows with the record: its position is worked in double
// precision.
const ControlStep<int32_t> time_step = {id_time, 0, 0, 500, &spectrum_start_sample,
                                        [](int32_t p) { return start_at(p, 500); },
                                        [](int32_t s) {
                                          return n_samples > 0 ? trunc_to_int(double(s - 1) * 500.0 / n_samples) : 0;
                                        }};

void read_spectrum_controls(platform::Dialog& d) {
  const int32_t p1 = d.get_int(id_time), p2 = d.get_int(id_fine_time);
  spectrum_channel = d.get_int(id_channel_spin);
  spectrum_fft_size_index = std::clamp(d.get_int(id_fft_size), 1, 4);
  spectrum_show_spike_rate = d.get_logical(id_spike_rate);
  spectrum_sum_channels = d.get_logical(id_sum_channels);
  spectrum_log_scaling = d.get_logical(id_log_scaling);
  spectrum_colour_scale = d.get_logical(id_colour_scale);
  spectrum_sum_units = d.get_logical(id_sum_units);
  spectrum_unit = d.get_int(id_unit_spin);
  spectrum_start_sample = start_at(p1, p2);
  spectrum_gamma = gamma_step.value(d.get_int(id_gamma));
  show_start_time(d);
}

void spectrum_settings_changed(platform::Dialog& d, int, int) {
  read_spectrum_controls(d);
  compute_hp_spectrum(page_size, page_size);
}

void spectrum_step_changed(platform::Dialog& d, int control, int event) {
  take_position(d, window_step);
  spectrum_settings_changed(d, control, event);
}

bool graph_spectrum(const std::vector<float>& spectrum, float hz_per_bin) {
  init_graph_defaults();
  GraphState& g = graph_state;
  const int32_t n = int32_t(std::min<size_t>(spectrum.size(), g.graph_x[1].size() - 1));
  for (int32_t r = 1; r <= n; ++r) {
    g.graph_x[1][size_t(r)] = float(r - 1) * hz_per_bin;
    g.graph_y[1][size_t(r)] = spectrum[size_t(r - 1)];
  }
  g.graph_n_sets = 1;
  g.graph_set_order[1] = 1;
  g.set_first_point[1] = 1;
  g.set_last_point[1] = n;
  g.set_symbol_type[1] = 0;
  g.set_line_colour[1] = 3;
  g.set_line_width[1] = 1;
  g.set_line_style[1] = 1;
  g.graph_x_title = "Frequency (Hz)";
  g.graph_x_title_len = int32_t(g.graph_x_title.size());
  g.graph_y_title = "Power";
  g.graph_y_title_len = int32_t(g.graph_y_title.size());
  // The page is 600 x 400 pixels (6.2 x 4.2 units): a y axis as long as the
  // x axis (4.5) would push the frequency axis and its title below the
  // page, so it is 3 units long and leaves them room underneath.
  g.graph_x_axis_length = 4.5f;
  g.graph_y_axis_length = profile_y_axis_length;
  g.graph_width_px = 600;
  g.graph_height_px = 400;
  bool x_bad = false, y_bad = false, page_bad = false;
  if (!layout_graph(x_bad, y_bad, page_bad)) {
    platform::run_log_write(std::string("Failed check ") + (x_bad ? "T" : "F") + " " + (y_bad ? "T" : "F") + " " +
                            (page_bad ? "T" : "F"));
    return false;
  }
  draw_graph(600, 400);
  return true;
}

void graph_spectrum_profile(platform::Dialog&, int, int) {
  const int32_t n = spectrum_frame_length();
  std::vector<float> p(200, 0.0f);
  for (int32_t r = 1; r <= 200; ++r)
    for (int32_t c = 1; c <= spectrogram_columns; ++c) p[size_t(r - 1)] += spectrogram_at(c, r);
  float top = 0.0f;
  for (float v : p) top = std::max(top, v);
  for (float& v : p) v = top > 0.0f ? 100.0f * v / top : 0.0f;
  graph_spectrum(p, float(sampling_frequency) / float(n));
  int32_t w = 0, h = 0;
  open_spectrum_window(w, h);
  image_show();
}

namespace {

// A dialog opened over this one from a window has closed: the unit
// up-down follows its unit (the registry has brought it up to date), and a
// spike-rate trace of one unit is drawn again for it.
void resume_hp_spectrum(platform::Dialog& d, const DialogChanges& changes) {
  if (!changes.clusters || !spectrum_show_spike_rate || spectrum_sum_units) return;
  platform::Dialog* dp = &d;
  run_when_state_free(dp, 0, [dp] { spectrum_settings_changed(*dp, id_unit_spin, platform::callback_changed); });
}

}  // namespace

void hp_spectrum_dialog() {
  if (require_recording_data()) return;
  OpenDialog open(hp_spectrum_dialog_id, "HP spectrum");
  if (open.refused()) return;
  platform::Dialog d;
  if (!d.init(hp_spectrum_dialog_id)) return;
  int32_t w = 0, h = 0;
  open_spectrum_window(w, h);
  fill_spectrum_colour_table();

  spectrum_channel = std::clamp(spectrum_channel, 1, std::max(n_channels, 1));
  d.set_range(id_channel_spin, 1, std::max(n_channels, 1));
  d.set_int(id_channel_spin, spectrum_channel);
  d.set_text(id_channel, int_text(spectrum_channel, 4));
  d.set_logical(id_sum_channels, spectrum_sum_channels);
  d.set_items(id_fft_size, {"512", "1024", "2048", "4096"});
  d.set_int(id_fft_size, std::clamp(spectrum_fft_size_index, 1, 4));
  place_control(d, window_step);
  show_setting(d, window_step);
  d.set_logical(id_spike_rate, spectrum_show_spike_rate);
  d.set_range(id_unit_spin, 1, std::max(n_clusters, 1));
  d.set_int(id_unit_spin, std::max(current_cluster, 1));
  d.set_text(id_unit, int_text(std::max(current_cluster, 1), 4));
  d.set_logical(id_sum_units, false);
  place_control(d, gamma_step);
  place_control(d, time_step);
  d.set_range(id_fine_time, 0, 1000);
  d.set_int(id_fine_time, 500);
  d.set_logical(id_colour_scale, spectrum_colour_scale);
  d.set_logical(id_log_scaling, spectrum_log_scaling);

  for (int id : {id_channel_spin, id_unit_spin, id_time, id_fine_time, id_gamma, id_spike_rate, id_sum_channels,
                 id_log_scaling, id_colour_scale})
    d.set_callback(id, spectrum_settings_changed);
  d.set_callback(id_step_spin, spectrum_step_changed);
  // Typed channel and unit numbers move their up-downs; a typed window is
  // used as typed, within those its up-down steps through.
  tie_edit_to_spin(d, id_channel, id_channel_spin);
  tie_edit_to_spin(d, id_unit, id_unit_spin);
  d.set_callback(id_step, [](platform::Dialog& dlg, int id, int) {
    float v = 0.0f;
    if (!typed_number(dlg, id, typed_range(10.0, 1000.0), v)) return;
    take_typed(dlg, window_step, v);
    spectrum_settings_changed(dlg, id_step_spin, platform::callback_changed);
  });
  d.set_callback(id_graph, graph_spectrum_profile);
  d.set_callback(id_read_annotations, read_sleep_annotations);
  d.set_callback(id_test_32, add_test_signal_32hz);
  d.set_callback(id_test_1k, add_test_signal_1khz);
  d.set_callback(id_save_spectra, save_spectra);

  spectrum_settings_changed(d, 0, 0);
  const StateFreeActionsOwner drawings(&d);
  platform::Dialog* dp = &d;
  open.shows_clusters(d, {{id_unit_spin, id_unit}}, "unit");
  // Its commands act on the channel's spectrogram, the record or a file,
  // none on the unit.
  open.presses_act_on_nothing_shown(d, {id_graph, id_save_spectra, id_read_annotations, id_test_32, id_test_1k, 1, 2});
  open.on_resume([dp](const DialogChanges& changes) { resume_hp_spectrum(*dp, changes); });
  d.run_modal();
}
