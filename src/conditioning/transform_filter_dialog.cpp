// The Transform voltage waveform dialog: filling it from the filter
// settings, the callbacks of its edits and up-down controls, and "Do It!".
#include "conditioning/transform_filter_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "conditioning/filter_settings.h"
#include "conditioning/frequency_filters.h"
#include "conditioning/preprocessing_worker.h"
#include "conditioning/recording_filters.h"
#include "detection/channel_noise.h"
#include "core/command_guards.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"

platform::Dialog* transform_dlg = nullptr;

namespace {

constexpr int dialog_id = 105;
enum : int {
  id_done = 1, id_radius = 1004, id_compress_point = 1005, id_radius_spin = 1007, id_f0 = 1009,
  id_compress_spin = 1011, id_do_it = 1014, id_poles = 1030, id_phase_f0 = 1035, id_f0_spin = 1036,
  id_progress = 1045, id_shift = 1047, id_poles_spin = 1049, id_phase_f0_spin = 1058,
  id_common_mean = 1069, id_spatial = 1072, id_smooth_121 = 1108, id_high_pass = 1133,
  id_compress = 1135, id_shift_spin = 1137, id_zero_means = 1194, id_low_pass = 1196,
  id_phase = 1200, id_notch = 1202,
};

// Sets a spin position within [lo, hi] and returns it (a spin control holds
// only positions inside its range).
int set_spin(platform::Dialog& d, int id, int pos, int lo, int hi) {
  pos = std::clamp(pos, lo, hi);
  d.set_int(id, pos);
  return pos;
}

// The up-downs that stand for real settings, each declared once for the
// opening, the up-down's own callback and a typed value: the smoothing
// radius on 5 µm, the corner frequencies on 0.1 kHz, the phase shift on 5
// degrees per decade.
const ControlStep<float> radius_step = {id_radius_spin,         id_radius, 1, 3200, &spatial_smooth_radius,
                                        multiple_value<5>,      multiple_position<5>};
const ControlStep<float> f0_step = {id_f0_spin,          id_f0, 1, 3200, &high_pass_f0,
                                    fraction_value<10>,  fraction_position<10>};
const ControlStep<float> phase_f0_step = {id_phase_f0_spin,   id_phase_f0, 1, 32000, &phase_correct_f0,
                                          fraction_value<10>, fraction_position<10>};
const ControlStep<float> shift_step = {id_shift_spin,      id_shift, -200, 200, &phase_shift_per_decade,
                                       multiple_value<5>,  multiple_position<5>};

// Typed values: any radius above 0, any count of poles above 0 (its whole
// part), any phase corner and shift from 0 on (their up-downs then show the
// nearest end of their ranges); the corner frequency of the Butterworth
// filter from 0 to below half the sampling rate, where the high-pass curve
// would clear the record.
void edit_changed(platform::Dialog& d, int id, int) {
  constexpr size_t chars = 31;
  float x = 0.0f;
  switch (id) {
    case id_radius:
      if (!typed_number(d, id, typed_range_unbounded(0.0, true), x, chars)) return;
      take_typed(d, radius_step, x);
      break;
    case id_compress_point: {
      if (!typed_number(d, id, typed_range_capped(0.0, 2000.0), x, chars)) return;
      const int p = set_spin(d, id_compress_spin, trunc_to_int(x), 1, 2000);
      compress_75pc_point = float(p);
      if (d.refusal(id).empty()) note_used_value(d, id, x, p, std::to_string(p));
      break;
    }
    case id_f0: {
      // The corners the filter takes: the box, "Do It!" and the readers of
      // settings take the same ones.
      if (!typed_number(d, id, butterworth_f0_range(sampling_frequency), x, chars)) return;
      take_typed(d, f0_step, x);
      break;
    }
    case id_poles: {
      // Any number above 0 whose whole part a 32-bit integer holds, also
      // more than the up-down's 10 (below 1 it is 0 poles, which "Do It!"
      // does not filter with).
      if (!typed_number(d, id, typed_range_above(0.0, 2147483647.0), x, chars)) return;
      const int32_t poles = trunc_to_int(x);
      note_used_value(d, id, x, poles, std::to_string(poles));
      high_pass_poles = poles;
      set_spin(d, id_poles_spin, poles, 1, 10);
      break;
    }
    case id_phase_f0:
      if (!typed_number(d, id, typed_range_unbounded(0.0, false), x, chars)) return;
      take_typed(d, phase_f0_step, x);
      break;
    case id_shift:
      if (!typed_number(d, id, typed_range_unbounded(0.0, false), x, chars)) return;
      take_typed(d, shift_step, x);
      break;
    default:
      break;
  }
}

void spin_changed(platform::Dialog& d, int id, int) {
  const int p = d.get_int(id);
  switch (id) {
    case id_radius_spin:
      spatial_smooth_radius = radius_step.value(p);
      d.set_text(id_radius, real_text(spatial_smooth_radius, 6));
      break;
    case id_f0_spin:
      high_pass_f0 = f0_step.value(p);
      d.set_text(id_f0, real_text(high_pass_f0, 4));
      break;
    case id_poles_spin:
      high_pass_poles = p;
      break;
    case id_phase_f0_spin:
      phase_correct_f0 = phase_f0_step.value(p);
      d.set_text(id_phase_f0, real_text(phase_correct_f0, 4));
      break;
    case id_shift_spin:
      phase_shift_per_decade = shift_step.value(p);
      d.set_text(id_shift, real_text(phase_shift_per_decade, 4));
      break;
    default:
      break;
  }
}

}  // namespace

void setup_transform_filter_dialog(platform::Dialog& d) {
  d.set_logical(id_common_mean, filter_common_mean);
  d.set_logical(id_spatial, filter_spatial_smooth);
  d.set_logical(id_smooth_121, filter_smooth_121);
  d.set_logical(id_high_pass, filter_high_pass);
  d.set_logical(id_compress, filter_compress);
  d.set_logical(id_zero_means, filter_zero_means);
  d.set_logical(id_phase, filter_phase_correction);
  d.set_logical(id_notch, filter_notch);
  d.set_logical(id_low_pass, false);

  place_control(d, radius_step);
  d.set_text(id_radius, real_text(spatial_smooth_radius, 4));

  d.set_range(id_compress_spin, 1, 3200);
  const int p = set_spin(d, id_compress_spin, trunc_to_int(compress_75pc_point), 1, 3200);
  d.set_text(id_compress_point, std::to_string(p));

  place_control(d, f0_step);
  d.set_text(id_f0, real_text(high_pass_f0, 4));

  d.set_range(id_poles_spin, 1, 10);
  const int poles = set_spin(d, id_poles_spin, high_pass_poles, 1, 10);
  d.set_text(id_poles, std::to_string(poles));

  // The phase settings are read back from their spins, so that they become
  // whole multiples of 0.1 kHz and of 5 degrees per decade.
  snap_setting(d, phase_f0_step);
  d.set_text(id_phase_f0, real_text(phase_correct_f0, 4));

  snap_setting(d, shift_step);
  d.set_text(id_shift, real_text(phase_shift_per_decade, 4));

  d.set_range(id_progress, 0, 100);
  d.set_int(id_progress, 0);

  for (int id : {id_radius, id_compress_point, id_f0, id_poles, id_phase_f0, id_shift})
    d.set_callback(id, settings_callback(edit_changed));
  for (int id : {id_radius_spin, id_f0_spin, id_poles_spin, id_phase_f0_spin, id_shift_spin})
    d.set_callback(id, settings_callback(spin_changed));
  d.set_callback(id_do_it, [](platform::Dialog& dlg, int, int) { start_preprocessing(dlg); });
}

void start_preprocessing(platform::Dialog& d) {
  if (preprocessing_running.load()) return;
  const FilterRun run = filter_run_from_dialog(d);
  d.set_enabled(id_do_it, false);
  d.set_enabled(id_done, false);
  d.set_busy(true);
  preprocessing_running.store(true);
  platform::Dialog* dlg = &d;
  // A failure that ends the worker early gives the dialog back to the user.
  platform::start_worker("preprocessing", [run, dlg] { pp_thread(run, dlg); }, platform::Priority::normal,
                         [dlg](const std::string&) {
                           dlg->set_enabled(id_do_it, true);
                           dlg->set_enabled(id_done, true);
                           dlg->set_busy(false);
                           preprocessing_running.store(false);
                         });
}

void transform_filter_dialog() {
  if (require_recording_data()) return;
  platform::Dialog d;
  if (!d.init(dialog_id)) return;
  setup_transform_filter_dialog(d);
  transform_dlg = &d;
  d.run_modal();
  transform_dlg = nullptr;
  compute_vscale_norm();
}
