// The Transform/filter settings, done-once flags and filter history, with
// their defaults.
#include "conditioning/filter_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/run_log.h"

// Holds the shared state of the transform steps and the rules for changing it. The history is
// three parallel arrays read from index 1, and a second count tells how many of its leading
// entries the voltage record holds. A step just applied passes through record_applied_filter_step,
// which drops entries the record lacks, appends the new one and makes the two counts equal.
// Nothing here takes a lock, so callers must keep threads from changing this state at the same
// time.
bool filter_zero_means = false;
bool filter_common_mean = false;
bool filter_spatial_smooth = false;
bool filter_smooth_121 = false;
bool filter_phase_correction = false;
bool filter_high_pass = false;
bool filter_notch = false;
bool filter_compress = false;
bool filter_sh_correction = false;
float spatial_smooth_radius = 50.0f;
float high_pass_f0 = 0.5f;
float unused_filter_setting = 0.5f;
int32_t high_pass_poles = 4;
float phase_correct_f0 = 2.0f;
float phase_shift_per_decade = 200.0f;
float compress_75pc_point = 150.0f;
bool filter_low_pass = false;
bool filter_one_over_f = false;

bool means_zeroed = false;
bool common_mean_removed = false;
bool smoothed_121 = false;
bool sh_corrected = false;
bool voltage_filtered = false;

int32_t n_filter_history = 0;
std::array<int32_t, max_filter_history + 1> filter_history_op{};
std::array<float, max_filter_history + 1> filter_history_p1{};
std::array<float, max_filter_history + 1> filter_history_p2{};

bool append_filter_history(int32_t code, float p1, float p2) {
  // A negative count would make the increment below land on slot 0 or before the arrays.
  if (n_filter_history < 0) n_filter_history = 0;
  if (n_filter_history >= max_filter_history) return false;
  ++n_filter_history;
  filter_history_op[size_t(n_filter_history)] = code;
  filter_history_p1[size_t(n_filter_history)] = p1;
  filter_history_p2[size_t(n_filter_history)] = p2;
  return true;
}

int32_t n_record_filter_steps = 0;

void set_record_filter_steps(int32_t n) {
  // The inner clamp keeps the upper bound from falling below 0, which std::clamp does not allow.
  // With 5 entries in the history, a request for 7 gives 5.
  n_record_filter_steps = std::clamp(n, 0, std::clamp(n_filter_history, 0, max_filter_history));
}

bool record_applied_filter_step(int32_t code, float p1, float p2) {
  // This is not a no-op: n_filter_history can be assigned directly, so the held count is brought
  // back into its range before the two are compared.
  set_record_filter_steps(n_record_filter_steps);
  if (n_record_filter_steps < n_filter_history) {
    const int32_t held = n_record_filter_steps, n = n_filter_history;
    // The line is written before the cut, because the cut zeroes the slots that filter_steps_text
    // reads. With 5 entries of which the record holds 3, steps 4 and 5 are named and dropped, and
    // the new step becomes entry 4.
    platform::run_log_write("The filter history is cut to the " + std::to_string(held) +
                            (held == 1 ? " step" : " steps") +
                            " the voltage record holds before the new step is recorded; dropped, as the record "
                            "does not hold " + (n - held == 1 ? "it: " : "them: ") +
                            filter_steps_text(held + 1, n));
    keep_first_filter_steps(held);
  }
  const bool recorded = append_filter_history(code, p1, p2);
  n_record_filter_steps = n_filter_history;
  return recorded;
}

namespace {
std::string short_number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(v));
  return buf;
}
}  // namespace

std::string filter_step_text(int32_t i) {
  // The check is against the array size, not the current count, so an emptied slot after the last
  // entry reads as "code 0".
  if (i < 1 || i > max_filter_history) return "no step";
  const size_t j = size_t(i);
  return filter_entry_text(filter_history_op[j], filter_history_p1[j], filter_history_p2[j]);
}

std::string filter_entry_text(int32_t code, float p1, float p2) {
  switch (code) {
    case history_zero_means: return "channel means made zero";
    case history_common_mean: return "common mean removed";
    case history_spatial_smooth: {
      const float r = recorded_smooth_radius(p1, p2);
      // The micro sign is the single byte B5, as in Latin-1, not UTF-8. The hex escape ends there
      // only because "m" is not a hex digit; a letter from a to f straight after it would be taken
      // into the escape.
      return r > 0.0f ? "spatial smooth, radius " + short_number(r) + " \xB5m" : std::string("spatial smooth");
    }
    case history_smooth_121: return "1:2:1 temporal smooth";
    case history_high_pass:
    case history_low_pass:
      return std::string(code == history_high_pass ? "high-pass" : "low-pass") + " filter, f0 " +
             short_number(p1) + " kHz, " + short_number(p2) + " poles";
    case history_notch: return "60 Hz notch filter";
    case history_phase_correction: return "phase correction, " + short_number(p2) + " degrees per decade";
    case history_compress: return "compressive transform, 75% point " + short_number(p1) + " \xB5V";
    case history_one_over_f: return "1/f filter";
    default: return "code " + std::to_string(code);
  }
}

std::string filter_steps_text(int32_t first, int32_t last) {
  std::string text;
  for (int32_t i = std::max(first, 1); i <= last && i <= max_filter_history; ++i)
    text += (text.empty() ? "" : "; ") + ("step " + std::to_string(i) + ": " + filter_step_text(i));
  return text;
}

float recorded_smooth_radius(float p1, float p2) {
  // Exact comparison works because -1 has an exact float form and is the marker itself. So (-1,
  // 50) gives 50, while (0, 50) and (-1, NaN) give 0.
  if (p1 != spatial_smooth_radius_recorded || !std::isfinite(p2) || !(p2 > 0.0f)) return 0.0f;
  return p2;
}

void clear_filter_history() { keep_first_filter_steps(0); }

void keep_first_filter_steps(int32_t n) {
  n = std::clamp(n, 0, std::clamp(n_filter_history, 0, max_filter_history));
  n_filter_history = n;
  // Cutting the history never raises the held count: cut to 3 entries, a held count of 5 becomes 3
  // and one of 2 stays 2. The samples themselves are not touched.
  n_record_filter_steps = std::clamp(n_record_filter_steps, 0, n);
  // Clearing runs to the end of the arrays rather than to the old count, so values left beyond
  // that count go too.
  for (size_t j = size_t(n) + 1; j < filter_history_op.size(); ++j) {
    filter_history_op[j] = 0;
    filter_history_p1[j] = 0.0f;
    filter_history_p2[j] = 0.0f;
  }
  filter_history_op[0] = 0;
  filter_history_p1[0] = 0.0f;
  filter_history_p2[0] = 0.0f;
}

// These values repeat the initialisers at the top, so a changed default must be changed in both
// places. The phase correction, low-pass and 1/f switches are left alone here;
// set_default_filter_settings resets them.
void set_filter_parameter_defaults() {
  spatial_smooth_radius = 50.0f;
  high_pass_f0 = 0.5f;
  unused_filter_setting = 0.5f;
  high_pass_poles = 4;
  phase_correct_f0 = 2.0f;
  phase_shift_per_decade = 200.0f;
  compress_75pc_point = 150.0f;
  filter_zero_means = filter_common_mean = filter_smooth_121 = filter_sh_correction = false;
  filter_compress = filter_high_pass = filter_spatial_smooth = filter_notch = false;
}

void set_default_filter_settings() {
  set_filter_parameter_defaults();
  filter_phase_correction = false;
  filter_low_pass = filter_one_over_f = false;
  clear_filter_done_flags();
  voltage_filtered = false;
  clear_filter_history();
}

// voltage_filtered is left as it is, so a caller that wants a wholly fresh state must reset it
// separately, as set_default_filter_settings does.
void clear_filter_done_flags() {
  means_zeroed = common_mean_removed = smoothed_121 = sh_corrected = false;
}
