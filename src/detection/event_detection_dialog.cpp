// The Event Detection dialog and its worker. The dialog runs on the GUI
// thread; Start hands the run to a worker thread that reports through the
// dialog's thread-safe setters. While the worker runs the dialog cannot be
// closed and its settings and masks cannot be changed (the scan reads
// them), only Interrupt stays live.
#include "detection/event_detection_dialog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/cluster_arrays.h"
#include "detection/automatic_thresholds.h"
#include "detection/channel_noise.h"
#include "detection/detection_run.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "core/followed_values.h"
#include "core/proto_event_state.h"
#include "core/display_settings.h"
#include "core/command_guards.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "core/mask_file.h"
#include "core/record_and_masks.h"
#include "platform/platform.h"
#include "resources.h"
#include "core/message_log.h"
#include "core/method_names.h"
#include "core/stage_hooks.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"

platform::Dialog* detection_dlg = nullptr;
int detection_thread_handle = 0;

namespace {

constexpr int dialog_id = 102;
enum : int {
  id_done = 1, id_channel_slider = 1000, id_sd = 1001, id_median = 1003, id_channel = 1004, id_noise = 1005,
  id_fixed_spin = 1007, id_fixed = 1009, id_multiple_spin = 1011, id_start = 1014, id_method = 1018,
  id_time_slider = 1021, id_sigma_um = 1025, id_sigma_ms = 1027, id_multiple = 1030, id_static = 1031,
  id_dynamic = 1033, id_window = 1035, id_window_spin = 1036, id_fixed_mode = 1039, id_variable_mode = 1042,
  id_progress = 1045, id_distance = 1047, id_distance_spin = 1049, id_elapsed = 1052, id_lockout_time = 1054,
  id_noise_time = 1056, id_width = 1057, id_width_spin = 1058, id_found = 1060, id_mask_quiet = 1067,
  id_mask = 1069, id_large = 1072, id_unmask_all = 1077, id_interrupt = 1081, id_align = 1084,
  id_mask_all = 1087, id_help_threshold = 1091, id_help_method = 1093, id_help_align = 1095,
  id_help_sigma = 1099, id_mask_level = 1111, id_large_spin = 1113, id_removed = 1116, id_mean = 1121,
  id_sigma_um_spin = 1137, id_large_limit = 1148, id_automatic_mode = 1181, id_stl = 1211,
  id_lockout_spin = 1217, id_sigma_ms_spin = 1218, id_proto = 1233, id_mask_level_spin = 1119,
};

std::atomic<bool> g_running{false};

int set_spin(platform::Dialog& d, int id, int pos, int lo, int hi) {
  pos = std::clamp(pos, lo, hi);
  d.set_int(id, pos);
  return pos;
}

float rate() { return float(sampling_frequency); }
// A time in ms of p samples, and the samples of a time t, trunc(t x rate /
// 1000), in single precision.
float ms_of_samples(int32_t p) { return float(p) * 1000.0f / rate(); }
int32_t samples_of_ms(float t) { return trunc_to_int(t * rate() / 1000.0f); }

// The up-downs that stand for real settings, each declared once for the
// opening, the up-down's own callback and the box beside it: the fixed
// threshold on 5 µV, the multiple on tenths, the lockout time and the
// temporal sigma on whole samples, the spatial sigma and the peak-to-peak
// limit on whole µm and µV, the masking level on tenths of a µV.
const ControlStep<float> fixed_step = {id_fixed_spin,         id_fixed, -32000, 32000, &fixed_threshold_uv,
                                       multiple_value<5>,     multiple_position<5>};
const ControlStep<float> multiple_step = {id_multiple_spin, id_multiple, -32000, 32000, &threshold_noise_multiple,
                                          [](int32_t p) { return 0.1f * float(p); }, fraction_position<10>};
const ControlStep<float> lockout_step = {id_lockout_spin, id_lockout_time, 1,           32000,
                                         &lockout_time_ms, ms_of_samples,   samples_of_ms};
const ControlStep<float> sigma_um_step = {id_sigma_um_spin,     id_sigma_um,          1,      32000,
                                          &proto_event_sigma_um, multiple_value<1>,    multiple_position<1>};
const ControlStep<float> sigma_ms_step = {id_sigma_ms_spin,     id_sigma_ms,   1,            32000,
                                          &proto_event_sigma_ms, ms_of_samples, samples_of_ms};
const ControlStep<float> large_step = {id_large_spin,         id_large_limit,     1,      32000,
                                       &large_event_limit_uv, multiple_value<1>,  multiple_position<1>};
const ControlStep<float> mask_step = {id_mask_level_spin,  id_mask_level,         1,      32000,
                                      &mask_noise_level_uv, fraction_value<10>,   fraction_position<10>};

// Numbers whose whole part is kept as a 32-bit integer: any x whose
// truncation a 32-bit integer holds.
TypedRange whole_part_range() {
  TypedRange r = typed_range(-2147483648.0, 2147483648.0);
  r.below_hi = true;
  return first_of(r);
}

// A number other than 0 whose whole part becomes the setting (0.5 gives
// 0); false, changing nothing, for 0 and for text that is not taken.
bool typed_nonzero_whole(platform::Dialog& d, int id, const char* zero_rule, int32_t& k) {
  float x = 0.0f;
  if (!typed_number(d, id, whole_part_range(), x)) return false;
  if (x == 0.0f) return refuse_typed_number(d, id, zero_rule);
  k = trunc_to_int(x);
  note_used_value(d, id, x, k, std::to_string(k));
  return true;
}

// The noise windows the box takes: a number whose whole part, the window
// in seconds, is 1 or more (0, 0.5 and a negative number would leave no
// window to measure the noise in) and a 32-bit integer holds.
constexpr const char* noise_window_rule = "the window must be 1 s or more";
bool is_noise_window(float x) { return x >= 1.0f; }
// The numbers the box takes, as a text that is no such number is told:
// from 1 s to below 2^31 s.
TypedRange noise_window_range() {
  TypedRange r = typed_range(1.0, 2147483648.0);
  r.below_hi = true;
  return first_of(r);
}

// The noise window as the read-outs take it from its box: only a text the
// box's own callback takes; any other leaves the window in use, and the
// box's mark and the run log as the typing left them.
void take_noise_window(const platform::Dialog& d) {
  const TypedCheck c = check_typed_number(d.get_text(id_window), whole_part_range(), 32, false);
  if (c.status == TypedStatus::taken && is_noise_window(c.value)) noise_window_secs = trunc_to_int(c.value);
}

// The detection window of a typed width of x ms: trunc(x fs / 1000 + 0.5)
// samples in single precision (0 for a width below half a sample; 0.175 ms
// at 20 kHz is 3500 / 1000 + 0.5 = 4 samples).
double window_width_samples(float x) { return std::trunc(x * rate() / 1000.0f + 0.5f); }

// The widths taken: above 0, with a window a 32-bit integer holds.
TypedRange window_width_range() {
  if (sampling_frequency <= 0) return typed_range_unbounded(0.0, true);
  const double most = double(std::numeric_limits<int32_t>::max());
  const float guess = float(most * 1000.0 / double(std::max(sampling_frequency, 1)));
  TypedRange r = step_range([](float x) { return window_width_samples(x); }, -std::numeric_limits<double>::infinity(),
                            most, 0.0f, guess, 0.0f);
  r.above_lo = true;
  r.hi_note = "a window of 2^31 samples";
  return r;
}

std::string two_decimals_ms(int32_t samples) {
  double ms = double(samples) * 1000.0 / double(sampling_frequency);
  return real_text(float(std::trunc(ms * 100.0 + 0.5) / 100.0), 6);
}

void show_static_noise(platform::Dialog& d) {
  d.set_text(id_noise, real_text(channel_noise[current_channel] * uv_per_bit, 6));
  d.set_text(id_mean, real_text(channel_mean_level(current_channel) * uv_per_bit, 6));
}

void dynamic_readout(platform::Dialog& d) {
  current_channel = std::clamp(d.get_int(id_channel_slider), 1, std::max(n_channels, 1));
  int p = d.get_int(id_time_slider);
  int64_t t = int64_t((double(p) - 1.0) / 99.0 * (double(n_samples) - 1.0) + 1.0);
  d.set_text(id_channel, int_text(current_channel, 4));
  take_noise_window(d);
  d.set_text(id_noise, real_text(window_channel_noise(current_channel, t) * uv_per_bit, 6));
  d.set_text(id_noise_time, real_text(float(double(t) / double(sampling_frequency) / 60.0), 6));
}

void show_channel(platform::Dialog& d) {
  if (d.get_logical(id_static))
    show_static_noise(d);
  else
    dynamic_readout(d);
}

void threshold_enable(platform::Dialog& d) {
  bool fixed = threshold_mode == -1, variable = threshold_mode == 0;
  d.set_enabled(id_fixed, fixed);
  d.set_enabled(id_fixed_spin, fixed);
  d.set_enabled(id_multiple, variable);
  d.set_enabled(id_multiple_spin, variable);
}

void family_enable(platform::Dialog& d) {
  bool proto = !use_spatiotemporal_lockout;
  for (int id : {id_sigma_um, id_sigma_um_spin, id_sigma_ms, id_sigma_ms_spin}) d.set_enabled(id, proto);
  for (int id : {id_distance, id_distance_spin, id_lockout_time, id_lockout_spin}) d.set_enabled(id, !proto);
}

void method_enable(platform::Dialog& d) {
  d.set_enabled(id_width, detection_method > 2);
  d.set_enabled(id_width_spin, detection_method > 2);
}

bool is_help_button(int id) {
  return id == id_help_threshold || id == id_help_method || id == id_help_align || id == id_help_sigma;
}

// The enable state of every control for idle (true) or detecting. While
// detecting only Interrupt and the four help buttons stay live: the
// settings and masks the worker reads do not change under it.
void set_detecting(platform::Dialog& d, bool detecting) {
  const platform::DialogTemplate* t = d.tmpl();
  if (t) {
    for (const auto& c : t->controls) {
      if (c.id <= 0 || c.id == id_interrupt || c.id == id_progress || is_help_button(c.id)) continue;
      if (c.kind == platform::ControlKind::static_text || c.kind == platform::ControlKind::group_box) continue;
      d.set_enabled(c.id, !detecting);
    }
  }
  d.set_enabled(id_interrupt, detecting);
  if (!detecting) {
    // Back to the rules of the idle dialog.
    threshold_enable(d);
    family_enable(d);
    method_enable(d);
    d.set_enabled(id_large_limit, delete_large_events);
    d.set_enabled(id_large_spin, delete_large_events);
    d.set_enabled(id_time_slider, true);
    if (!continuous_recording) {
      d.set_enabled(id_static, false);
      d.set_enabled(id_dynamic, false);
    }
    d.set_enabled(id_stl, !proto_event_memory_failed);
    d.set_enabled(id_proto, !proto_event_memory_failed);
  }
}

void recompute_noise() { estimate_channel_noise(); }

// The noise measure and Static/Dynamic rewrite every channel's noise,
// which the state carries and the workers read: as the Mask box beside
// them, a change waits at most command_lock_wait for running work, else
// it is refused with its reason and the radio buttons show the choice in
// use again.
void noise_choice(platform::Dialog& d, int id, int) {
  {
    StateForCommand state(id == id_sd || id == id_median ? "change the noise measure"
                                                         : "change between static and dynamic noise",
                          "Event detection");
    if (state.refused()) return;
    {
      SettingsEdit settings;
      static_noise = d.get_logical(id_static);
      noise_measure = d.get_logical(id_sd) ? 1 : 2;
    }
    recompute_noise();
  }
  d.set_enabled(id_time_slider, !static_noise);
  current_channel = std::clamp(d.get_int(id_channel_slider), 1, std::max(n_channels, 1));
  show_channel(d);
}

void threshold_choice(platform::Dialog& d, int, int) {
  threshold_mode = d.get_logical(id_automatic_mode) ? 1 : d.get_logical(id_fixed_mode) ? -1 : 0;
  threshold_enable(d);
}

void family_choice(platform::Dialog& d, int, int) {
  use_spatiotemporal_lockout = d.get_logical(id_stl);
  family_enable(d);
}

void method_choice(platform::Dialog& d, int, int) {
  detection_method = std::clamp(d.get_int(id_method), 1, 5);
  method_enable(d);
}

void align_choice(platform::Dialog& d, int, int) { alignment_method = std::clamp(d.get_int(id_align), 1, 9); }

void channel_slider(platform::Dialog& d, int, int) {
  current_channel = std::clamp(d.get_int(id_channel_slider), 1, std::max(n_channels, 1));
  d.set_logical(id_mask, channel_masked[current_channel]);
  d.set_text(id_channel, int_text(current_channel, 4));
  static_noise = d.get_logical(id_static);
  if (static_noise)
    show_static_noise(d);
  else
    dynamic_readout(d);
}

// The masks are saved with the state and read by the workers: a change
// waits at most command_lock_wait for running work, else it is refused
// with its reason and the box shows the mask in effect again.
void mask_check(platform::Dialog& d, int, int) {
  current_channel = std::clamp(d.get_int(id_channel_slider), 1, std::max(n_channels, 1));
  {
    StateForCommand state(d.get_logical(id_mask) ? "mask the channel" : "unmask the channel", "Mask channel");
    if (state.refused()) {
      d.set_logical(id_mask, channel_masked[current_channel]);
      return;
    }
    channel_masked[current_channel] = d.get_logical(id_mask);
  }
  request_voltage_record_redraw();
}

void mask_buttons(platform::Dialog& d, int id, int) {
  const char* what = id == id_mask_all     ? "mask all channels"
                     : id == id_unmask_all ? "unmask all channels"
                                           : "mask the quiet channels";
  StateForCommand state(what, "Mask channels");
  if (state.refused()) return;
  if (id == id_mask_all || id == id_unmask_all) {
    bool m = id == id_mask_all;
    for (int32_t c = 1; c <= 4096; ++c) channel_masked[c] = m;
    d.set_logical(id_mask, m);
  } else {
    for (int32_t c = 1; c <= std::min(n_channels, max_channels); ++c)
      if (channel_noise[c] * uv_per_bit < mask_noise_level_uv) channel_masked[c] = true;
    current_channel = std::clamp(d.get_int(id_channel_slider), 1, std::max(n_channels, 1));
    d.set_logical(id_mask, channel_masked[current_channel]);
  }
  request_voltage_record_redraw();
}

void large_check(platform::Dialog& d, int, int) {
  delete_large_events = d.get_logical(id_large);
  d.set_enabled(id_large_limit, delete_large_events);
  d.set_enabled(id_large_spin, delete_large_events);
}

void spin_changed(platform::Dialog& d, int id, int) {
  int p = d.get_int(id);
  switch (id) {
    case id_fixed_spin:
      if (p != 0) fixed_threshold_uv = fixed_step.value(p);
      d.set_text(id_fixed, real_text(fixed_threshold_uv, 6));
      break;
    case id_multiple_spin:
      if (p != 0) threshold_noise_multiple = multiple_step.value(p);
      d.set_text(id_multiple, real_text(threshold_noise_multiple, 6));
      break;
    case id_window_spin:
      noise_window_secs = 10 * p;
      d.set_text(id_window, int_text(noise_window_secs, 6));
      break;
    case id_distance_spin:
      lockout_distance_um = p;
      d.set_text(id_distance, int_text(lockout_distance_um, 6));
      make_near_channels();
      break;
    case id_lockout_spin:
      lockout_time_ms = lockout_step.value(p);
      d.set_text(id_lockout_time, real_text(lockout_time_ms, 4));
      break;
    case id_width_spin:
      detection_window_width = p;
      d.set_text(id_width, two_decimals_ms(p));
      break;
    case id_sigma_um_spin:
      proto_event_sigma_um = sigma_um_step.value(p);
      d.set_text(id_sigma_um, std::to_string(p));
      break;
    case id_sigma_ms_spin:
      proto_event_sigma_ms = sigma_ms_step.value(p);
      d.set_text(id_sigma_ms, two_decimals_ms(p));
      break;
    case id_large_spin:
      large_event_limit_uv = large_step.value(p);
      d.set_text(id_large_limit, real_text(large_event_limit_uv, 6));
      break;
    case id_mask_level_spin:
      mask_noise_level_uv = mask_step.value(p);
      d.set_text(id_mask_level, real_text(mask_noise_level_uv, 4));
      break;
    default:
      break;
  }
}

// The acceptance rules of the edits, shared by the edit callback and Start.
// The fixed threshold, the multiple, the spatial sigma, the distance, the
// noise window, the peak-to-peak limit and the masking level take any
// finite number their rule allows (their up-downs show the nearest end of
// their ranges); the distance and the noise window keep the whole part,
// which a 32-bit integer must hold (for the window, 1 s or more). The lockout time and the temporal sigma
// take any time above 0: the windows of samples they become saturate, and
// the scans clip them to the record. The window width takes any time above
// 0 whose number of samples a 32-bit integer holds. Returns true when the
// value was taken.
bool accept_edit(platform::Dialog& d, int id) {
  const double ms_per_sample = 1000.0 / double(std::max(sampling_frequency, 1));
  float x = 0.0f;
  switch (id) {
    case id_fixed:
      if (!typed_number(d, id, first_of(typed_range_any()), x)) return false;
      if (!(std::fabs(x) >= 3.0f)) return refuse_typed_number(d, id, "a fixed threshold must be at least 3 \xb5V either way");
      take_typed(d, fixed_step, x);
      return true;
    case id_multiple:
      if (!typed_number(d, id, first_of(typed_range_any()), x)) return false;
      if (x == 0.0f) return refuse_typed_number(d, id, "the multiple must not be 0");
      take_typed(d, multiple_step, x);
      return true;
    case id_window: {
      // A number below 1 s is refused with the window's rule; any other
      // text the box does not take, with the range it takes.
      const TypedCheck number = check_typed_number(d.get_text(id), whole_part_range(), 32, false);
      if (number.status == TypedStatus::taken && !is_noise_window(number.value))
        return refuse_typed_number(d, id, noise_window_rule);
      if (!typed_number(d, id, noise_window_range(), x)) return false;
      const int32_t secs = trunc_to_int(x);
      note_used_value(d, id, x, secs, std::to_string(secs));
      noise_window_secs = secs;
      set_spin(d, id_window_spin, trunc_to_int(double(secs) / 10.0), 1, 32000);
      return true;
    }
    case id_distance: {
      int32_t um = 0;
      if (!typed_nonzero_whole(d, id, "the distance must not be 0", um)) return false;
      lockout_distance_um = um;
      set_spin(d, id_distance_spin, um, 1, 32000);
      make_near_channels();
      return true;
    }
    case id_lockout_time:
      if (!typed_number(d, id, first_of(typed_range_unbounded(0.0, true)), x)) return false;
      take_typed(d, lockout_step, x);
      return true;
    case id_width: {
      if (!typed_number(d, id, first_of(window_width_range()), x)) return false;
      const int32_t w = int32_t(window_width_samples(x));
      detection_window_width = w;
      // The window is a whole number of samples.
      if (std::fabs(double(w) * ms_per_sample - double(x)) > 1.0e-4 * ms_per_sample) {
        char used[64];
        std::snprintf(used, sizeof used, "a window of %d sample%s (%.4g ms) is used", w, w == 1 ? "" : "s",
                      double(w) * ms_per_sample);
        note_typed_number(d, id, used);
      }
      set_spin(d, id_width_spin, w, 1, 100);
      return true;
    }
    case id_sigma_um:
      if (!typed_number(d, id, first_of(typed_range_any()), x)) return false;
      if (x == 0.0f) return refuse_typed_number(d, id, "the sigma must not be 0");
      take_typed(d, sigma_um_step, x);
      return true;
    case id_sigma_ms:
      if (!typed_number(d, id, first_of(typed_range_unbounded(0.0, true)), x)) return false;
      take_typed(d, sigma_ms_step, x);
      return true;
    case id_large_limit:
      if (!typed_number(d, id, first_of(typed_range_unbounded(0.0, true)), x)) return false;
      take_typed(d, large_step, x);
      return true;
    case id_mask_level:
      // Taken when trunc(10 x) is above 0.
      if (!typed_number(d, id, first_of(typed_range_unbounded(0.1, false)), x)) return false;
      take_typed(d, mask_step, x);
      return true;
    case id_channel: {
      int32_t c = 0;
      if (!typed_integer(d, id, first_whole(1, n_channels), c)) return false;
      current_channel = c;
      d.set_int(id_channel_slider, current_channel);
      show_channel(d);
      return true;
    }
    default:
      return false;
  }
}

void edit_changed(platform::Dialog& d, int id, int) { accept_edit(d, id); }

void help(platform::Dialog&, int id, int) {
  const char* heading = nullptr;
  int entry = 0;
  switch (id) {
    case id_help_threshold: heading = "Thresholding method", entry = 183; break;
    case id_help_method: heading = "Detection method", entry = 184; break;
    case id_help_align: heading = "Alignment method", entry = 185; break;
    case id_help_sigma: heading = "Spatio-temporal window", entry = 187; break;
    default: return;
  }
  platform::Dialog h;
  if (!h.init(173)) return;
  h.set_title("Event detection help");
  h.set_text(1005, heading);
  std::string text = resources::load_string(entry);
  // Line breaks of the string table become the edit's line breaks.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  h.set_text(1004, out);
  h.run_modal();
}

void log_line_both(const std::string& line) {
  platform::run_log_write(line);
  write_log_file_line(line);
}

// What a run stopped by Interrupt in its scan kept: what was found in the
// samples every channel was scanned through.
std::string search_cut_text(int64_t through) {
  const std::string at = "Event detection was interrupted after sample " + std::to_string(through) + " of " +
                         std::to_string(n_samples) + ": ";
  const std::string kept = use_spatiotemporal_lockout ? "the events found up to it are kept"
                                                      : "events were made from the proto-events found up to it";
  return at + kept + "; the samples after it were not searched";
}

// The stage of proto-event clustering an Interrupt stopped (2 to 4).
std::string later_stage_text(int stage) {
  switch (stage) {
    case 2: return "compiling the proto-event table";
    case 3: return "moving and merging the scout points";
    default: return "placing the events";
  }
}

// A method name of the name tables (a NUL-ended field) as 32 characters,
// blank-padded.
std::string padded_name(const std::string& field) {
  std::string s = method_name_text(field);
  std::string n = s.substr(0, std::min<size_t>(s.size(), 32));
  n.resize(32, ' ');
  return n;
}

}  // namespace

bool detection_running() { return g_running.load(); }

void event_detection_thread(platform::Dialog* d) {
  // The run replaces the event list: it holds the sorting state throughout.
  SortingStateLock state_lock;
  DetectionProgress progress;
  progress.dialog = d;
  // 1. The dialog to its detecting state.
  if (d) set_detecting(*d, true);
  auto finish = [&] {
    if (d) {
      set_detecting(*d, false);
      d->set_busy(false);
    }
    g_running.store(false);
  };
  // Memory for proto-event clustering is made sure of before anything of
  // the previous sort is cleared.
  bool arrays_ready = false;
  if (!use_spatiotemporal_lockout) {
    free_proto_events();
    if (!allocate_proto_events()) {
      // Nothing of the sort has changed: the box waits with the state free.
      state_lock.unlock();
      platform::message_box("Not enough memory for proto-event arrays, please use STL method instead",
                            "Memory error", platform::mb_ok | platform::mb_icon_warning);
      request_voltage_record_redraw();
      finish();
      return;
    }
    arrays_ready = true;
  }
  // 2. Empty the event list; no clusters, no unit comments.
  clear_event_list();
  set_no_clusters();
  n_events = 0;
  clear_unit_comments();
  mark_selected_event = false;  // the event it marked is gone
  // 3 - 5.
  if (d) {
    d->set_text(id_found, int_text(0, 8));
    d->set_text(id_removed, int_text(0, 8));
    d->set_text(id_elapsed, real_text(0.0f, 6));
  }
  auto start = std::chrono::steady_clock::now();
  // 6 - 9. The method and thresholds in the logs.
  int32_t method = std::clamp(detection_method, 1, 5);
  std::string name = padded_name(detection_method_names[method]);
  log_line_both("Event detection method is: " + name);
  log_line_both(" ");
  add_log_line("Detection method is " + name);
  switch (threshold_mode) {
    case 1:
      add_log_line("with automatic thresholding");
      fit_channel_thresholds();
      break;
    case 0:
      add_log_line("with variable threshold =" + real_text(threshold_noise_multiple, 6) +
                   (noise_measure == 1 ? " x s.d. noise" : " x median noise"));
      break;
    case -1:
      add_log_line("with fixed threshold =" + int_text(trunc_to_int(fixed_threshold_uv), 6));
      break;
    default:
      platform::run_log_write("Error in threshold selection flag");
      break;
  }
  if (detection_method > 2)
    add_log_line("window width =" +
                 real_text(float(detection_window_width) * 1000.0f / float(sampling_frequency), 6) + " msecs");
  // 10. Progress bar.
  if (d) {
    d->set_range(id_progress, 0, 1000);
    d->set_step(id_progress, 1);
    d->set_int(id_progress, 1);
  }
  // 11. Detection.
  bool failed = false;
  if (use_spatiotemporal_lockout)
    detect_events_lockout(progress);
  else
    detect_events_proto_clustering(progress, failed, arrays_ready);
  if (!failed) {
    // 12. Elapsed time.
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (d) d->set_text(id_elapsed, real_text(float(std::nearbyint(secs * 10.0) / 10.0), 8));
    // 13. Coincident events.
    int32_t n = delete_coincident_events();
    platform::run_log_write(int_text(n, 8) + " coincident events were deleted");
    add_log_line("  " + int_text(n, 8) + " coincident events were removed");
    // 14. Large events.
    if (delete_large_events) {
      n = remove_marked_events();
      if (d) d->set_text(id_removed, int_text(n, 8));
      add_log_line("  " + int_text(n, 8) + " large events were removed");
    }
    // 15. An interrupted run says where it was stopped and what it kept.
    if (d) d->set_text(id_found, int_text(n_events, 8));
    const DetectionInterrupt cut = detection_interrupt;
    if (cut.stage >= 2) {
      add_log_line("  Event detection was interrupted while " + later_stage_text(cut.stage) + ": no events kept");
    } else {
      add_log_line("  " + int_text(n_events, 8) + " events detected");
      if (cut.stage == 1) add_log_line("  " + search_cut_text(cut.through));
    }
    // 16. The correlogram search limits, through the hook their owner fills.
    if (reader_thread_steps.get_search_limits_for_cc) reader_thread_steps.get_search_limits_for_cc();
    // 17.
    if (d) d->set_int(id_progress, 1000);
    if (cut.stage >= 2) {
      platform::run_log_write("Event detection interrupted while " + later_stage_text(cut.stage) +
                              ": no events kept");
    } else {
      if (cut.stage == 1) platform::run_log_write(search_cut_text(cut.through));
      platform::run_log_write("Finished event detection");
    }
  }
  // 18, 19.
  request_voltage_record_redraw();
  finish();
}

// Start reads the fixed threshold, the multiple, the lockout distance and
// the lockout time afresh from their boxes: any number a box holds is
// taken, also one its rule refused as it was typed (a threshold of 2.5 µV,
// a lockout time of 0), the distance as its whole part, which must lie in
// the 32-bit range (-3e9 is no distance); a box whose text is not such a
// number leaves its setting as it is, and keeps the mark that says which
// value stays in use. A box whose number is taken shows the value in
// effect; the up-downs keep their
// positions.
static void read_start_boxes(platform::Dialog& d) {
  const TypedRange any = first_of(typed_range_any());
  auto take = [&d](int id, const TypedRange& range, float& x) {
    const std::string mark = d.refusal(id);
    const bool refused = d.is_refused(id);
    if (!typed_number(d, id, range, x)) {
      if (refused) d.set_refusal(id, mark);
      return false;
    }
    d.set_text(id, d.get_text(id));
    return true;
  };
  float x = 0.0f;
  if (take(id_fixed, any, x)) fixed_threshold_uv = x;
  if (take(id_multiple, any, x)) threshold_noise_multiple = x;
  if (take(id_distance, whole_part_range(), x)) {
    const int32_t um = trunc_to_int(x);
    note_used_value(d, id_distance, x, um, std::to_string(um));
    if (um != lockout_distance_um) {
      lockout_distance_um = um;
      // The near-channel lists follow the distance the run uses.
      make_near_channels();
    }
  }
  if (take(id_lockout_time, any, x)) lockout_time_ms = x;
}

void start_event_detection(platform::Dialog& d) {
  if (g_running.load()) return;
  interrupt_requested = false;
  {
    // The boxes' values are settings the work file carries, and the
    // near-channel lists part of the state: taken with the state held,
    // refused with the reason while running work keeps it.
    StateForCommand state("start the detection", "Event detection");
    if (state.refused()) return;
    noise_measure = d.get_logical(id_sd) ? 1 : 2;
    static_noise = d.get_logical(id_static);
    read_start_boxes(d);
  }
  detection_method = std::clamp(d.get_int(id_method), 1, 5);
  alignment_method = std::clamp(d.get_int(id_align), 1, 9);
  detection_dlg = &d;
  g_running.store(true);
  d.set_busy(true);
  set_detecting(d, true);
  platform::Dialog* dp = &d;
  // A failure that ends the worker early gives the dialog back to the user.
  detection_thread_handle = platform::start_worker(
      "event detection", [dp] { event_detection_thread(dp); }, platform::Priority::below_normal,
      [dp](const std::string&) {
        set_detecting(*dp, false);
        dp->set_busy(false);
        g_running.store(false);
      });
}

void interrupt_event_detection(platform::Dialog&) { interrupt_requested = true; }

int32_t check_event_times() {
  int32_t errors = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_time[i] >= 1 && event_time[i] <= n_samples) continue;
    platform::run_log_write("bad event time " + std::to_string(event_time[i]) + " " + std::to_string(i));
    if (++errors > 100) {
      platform::run_log_write("Too many errors; deleting events");
      int64_t cap = event_capacity();
      for (int64_t k = 0; k <= cap; ++k) event_time[k] = 0;
      n_events = 0;
      break;
    }
  }
  return errors;
}

void event_detection_dialog() {
  if (require_recording_data()) return;
  FixedTable<bool, 1, max_channels> masks_before = channel_masked;
  platform::Dialog d;
  if (!d.init(dialog_id)) {
    platform::run_log_write("Event Detection dialog template missing");
    return;
  }
  // The clusters' channel lists follow the masks the dialog leaves, as it
  // closes (masks ticked and unticked back change nothing).
  ChannelMaskEdits mask_edits;
  detection_dlg = &d;
  recompute_noise();
  d.set_logical(noise_measure == 1 ? id_sd : id_median, true);
  d.set_logical(static_noise ? id_static : id_dynamic, true);
  d.set_logical(threshold_mode == 1 ? id_automatic_mode : threshold_mode == -1 ? id_fixed_mode : id_variable_mode,
                true);
  threshold_enable(d);
  if (proto_event_memory_failed) use_spatiotemporal_lockout = true;
  d.set_logical(use_spatiotemporal_lockout ? id_stl : id_proto, true);
  family_enable(d);
  d.set_enabled(id_stl, !proto_event_memory_failed);
  d.set_enabled(id_proto, !proto_event_memory_failed);
  d.set_text(id_fixed, real_text(fixed_threshold_uv, 6));
  d.set_text(id_multiple, real_text(threshold_noise_multiple, 6));
  d.set_text(id_elapsed, "");
  d.set_text(id_width, two_decimals_ms(detection_window_width));
  // Up-down controls; some read their position back (quantising).
  place_control(d, fixed_step);
  place_control(d, multiple_step);
  noise_window_secs = 10 * set_spin(d, id_window_spin, noise_window_secs / 10, 1, 32000);
  d.set_text(id_window, int_text(noise_window_secs, 6));
  set_spin(d, id_distance_spin, lockout_distance_um, 1, 32000);
  snap_setting(d, lockout_step);
  d.set_text(id_lockout_time, real_text(lockout_time_ms, 4));
  set_spin(d, id_width_spin, detection_window_width, 1, 100);
  place_control(d, sigma_um_step);
  d.set_text(id_sigma_um, real_text(proto_event_sigma_um, 6));
  snap_setting(d, large_step);
  d.set_text(id_large_limit, real_text(large_event_limit_uv, 6));
  snap_setting(d, mask_step);
  d.set_text(id_mask_level, real_text(mask_noise_level_uv, 4));
  place_control(d, sigma_ms_step);
  d.set_text(id_sigma_ms, real_text(proto_event_sigma_ms, 6));
  // Combo boxes.
  std::vector<std::string> methods, aligns;
  for (int i = 1; i <= 5; ++i) methods.push_back(method_name_text(detection_method_names[i]));
  for (int i = 1; i <= std::min(n_align_methods, 9); ++i) aligns.push_back(method_name_text(align_method_names[i]));
  d.set_items(id_method, methods);
  d.set_int(id_method, std::clamp(detection_method, 1, 5));
  d.set_items(id_align, aligns);
  d.set_int(id_align, std::clamp(alignment_method, 1, int(aligns.size())));
  // Sliders.
  d.set_range(id_channel_slider, 1, std::max(n_channels, 1));
  d.set_int(id_channel_slider, 1);
  d.set_range(id_time_slider, 1, 100);
  d.set_int(id_time_slider, 1);
  current_channel = 1;
  d.set_text(id_channel, int_text(current_channel, 4));
  take_noise_window(d);
  d.set_text(id_noise_time, real_text(float(1.0 / double(sampling_frequency) / 60.0), 6));
  d.set_logical(id_mask, channel_masked[current_channel]);
  d.set_logical(id_large, delete_large_events);
  d.set_enabled(id_large_limit, delete_large_events);
  d.set_enabled(id_large_spin, delete_large_events);
  d.set_enabled(id_interrupt, false);
  detection_method = std::clamp(d.get_int(id_method), 1, 5);
  method_enable(d);
  show_static_noise(d);
  d.set_text(id_distance, int_text(lockout_distance_um, 6));
  d.set_range(id_progress, 0, 1000);
  d.set_int(id_progress, 0);
  // Both sliders are live in the idle dialog, Static or Dynamic.
  d.set_enabled(id_time_slider, true);
  if (!continuous_recording) {
    d.set_enabled(id_static, false);
    d.set_enabled(id_dynamic, false);
  }
  d.set_text(id_found, int_text(n_events, 8));
  // Callbacks.
  for (int id : {id_sd, id_median, id_static, id_dynamic}) d.set_callback(id, noise_choice);
  // The callbacks that only change settings hold the settings guard, so
  // that the autosave copies the settings as one state.
  for (int id : {id_automatic_mode, id_fixed_mode, id_variable_mode}) d.set_callback(id, settings_callback(threshold_choice));
  for (int id : {id_stl, id_proto}) d.set_callback(id, settings_callback(family_choice));
  d.set_callback(id_method, settings_callback(method_choice));
  d.set_callback(id_align, settings_callback(align_choice));
  d.set_callback(id_channel_slider, channel_slider);
  d.set_callback(id_time_slider, [](platform::Dialog& dd, int, int) { dynamic_readout(dd); });
  d.set_callback(id_mask, mask_check);
  for (int id : {id_mask_all, id_unmask_all, id_mask_quiet}) d.set_callback(id, mask_buttons);
  d.set_callback(id_large, settings_callback(large_check));
  for (int id : {id_fixed_spin, id_multiple_spin, id_window_spin, id_distance_spin, id_lockout_spin, id_width_spin,
                 id_sigma_um_spin, id_large_spin, id_mask_level_spin, id_sigma_ms_spin})
    d.set_callback(id, settings_callback(spin_changed));
  for (int id : {id_channel, id_fixed, id_multiple, id_window, id_distance, id_lockout_time, id_width, id_sigma_um,
                 id_sigma_ms, id_large_limit, id_mask_level})
    d.set_callback(id, settings_callback(edit_changed));
  for (int id : {id_help_threshold, id_help_method, id_help_align, id_help_sigma}) d.set_callback(id, help);
  d.set_callback(id_start, [](platform::Dialog& dd, int, int) { start_event_detection(dd); });
  d.set_callback(id_interrupt, [](platform::Dialog& dd, int, int) { interrupt_event_detection(dd); });
  // The channel shown follows one that a window's command makes current
  // (saving the template voltages from the cluster waveform window): the
  // slider, its number, its mask and its noise.
  FollowedValues followed;
  platform::Dialog* dp = &d;
  followed.follow(
      [dp] {
        if (current_channel < 1 || current_channel > n_channels) return;
        dp->set_int(id_channel_slider, current_channel);
        channel_slider(*dp, id_channel_slider, platform::callback_changed);
      },
      current_channel);
  d.run_modal();
  // The worker may still be finishing its last step after the dialog let go.
  platform::pump_until([] { return !g_running.load(); }, std::chrono::milliseconds(600000));
  detection_dlg = nullptr;
  if (detection_incomplete)
    platform::message_box("Event detection was incomplete.", "Warning", platform::mb_ok | platform::mb_icon_warning);
  bool masks_changed = false;
  for (int32_t c = 1; c <= std::min(n_channels, max_channels); ++c)
    if (channel_masked[c] != masks_before[c]) masks_changed = true;
  if (masks_changed) save_mask_file();
  mask_edits.end();
  // The event times are checked in every case: out-of-range times would be
  // read past the record by later stages. The check may delete the events,
  // so it is made with the sorting state held: at once when it is free,
  // else as soon as running work lets it go.
  static const int closing_check = 0;
  run_step_when_state_free(&closing_check, StateUse::writing, [] {
    check_event_times();
    compute_vscale_norm();
  });
}
