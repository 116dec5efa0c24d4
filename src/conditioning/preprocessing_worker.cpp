// The pre-processing worker: the fixed order of the transform steps, the
// filter history they append to, and the end of a run.
#include "conditioning/preprocessing_worker.h"

#include <algorithm>
#include <optional>

#include "conditioning/filter_settings.h"
#include "conditioning/frequency_filters.h"
#include "conditioning/recording_filters.h"
#include "detection/channel_noise.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/state_lock.h"

std::atomic<bool> preprocessing_running{false};

namespace {

// Controls of the Transform voltage waveform dialog that the worker uses.
constexpr int id_done = 1, id_do_it = 1014, id_progress = 1045;
constexpr int id_common_mean = 1069, id_spatial = 1072, id_smooth_121 = 1108, id_high_pass = 1133;
constexpr int id_compress = 1135, id_zero_means = 1194, id_low_pass = 1196, id_phase = 1200;
constexpr int id_notch = 1202, id_one_over_f = 1206, id_compress_spin = 1011;

}  // namespace

FilterRun filter_run_from_dialog(platform::Dialog& dlg) {
  FilterRun r;
  // The ticks become the settings, so that the dialog opens again with
  // the boxes the run left ticked.
  r.common_mean = filter_common_mean = dlg.get_logical(id_common_mean);
  r.spatial_smooth = filter_spatial_smooth = dlg.get_logical(id_spatial);
  r.smooth_121 = filter_smooth_121 = dlg.get_logical(id_smooth_121);
  r.high_pass = filter_high_pass = dlg.get_logical(id_high_pass);
  r.compress = filter_compress = dlg.get_logical(id_compress);
  r.zero_means = filter_zero_means = dlg.get_logical(id_zero_means);
  r.phase_correction = filter_phase_correction = dlg.get_logical(id_phase);
  r.notch = filter_notch = dlg.get_logical(id_notch);
  r.low_pass = dlg.get_logical(id_low_pass);
  r.one_over_f = dlg.has_control(id_one_over_f) && dlg.get_logical(id_one_over_f);
  if (dlg.has_control(id_compress_spin)) compress_75pc_point = float(dlg.get_int(id_compress_spin));
  r.radius_um = spatial_smooth_radius;
  r.f0_khz = high_pass_f0;
  r.poles = high_pass_poles;
  r.phase_f0_khz = phase_correct_f0;
  r.shift_per_decade = phase_shift_per_decade;
  r.compress_point_uv = compress_75pc_point;
  return r;
}

std::string filter_run_problem(const FilterRun& r) {
  if (r.spatial_smooth && !(r.radius_um > 0.0f)) return "Spatial smooth radius must be above 0";
  if (r.phase_correction) {
    const std::string p = phase_settings_problem(r.phase_f0_khz, sampling_frequency);
    if (!p.empty()) return p;
  }
  if (r.high_pass && !r.one_over_f) {
    const std::string p = butterworth_settings_problem(r.f0_khz, r.poles, sampling_frequency, r.low_pass);
    if (!p.empty()) return p;
  }
  if (r.compress && !(r.compress_point_uv > 0.0f)) return "The 75% point must be above 0";
  return "";
}

int32_t filter_run_progress_total(const FilterRun& r) {
  int32_t t = 0;
  if (r.zero_means && !means_zeroed) t += n_channels;
  if (r.common_mean && !common_mean_removed) t += 100;
  if (r.spatial_smooth) t += 100;
  if (r.smooth_121) t += n_channels;
  // The phase correction and the high-pass step (Butterworth or 1/f)
  // weigh n_channels together.
  if (r.phase_correction || r.high_pass) t += n_channels;
  if (r.notch) t += n_channels;
  if (r.compress) t += n_channels;
  return t;
}

namespace {
// The steps of a run and what ends it (noise, redraw, voltage_filtered);
// the caller holds the sorting state. Returns the progress total.
int32_t filter_steps_locked(const FilterRun& run, platform::Dialog* dlg, bool& history_full);
}  // namespace

void pp_thread(FilterRun run, platform::Dialog* dlg) {
  preprocessing_running.store(true);
  auto release_dialog = [&] {
    if (dlg) {
      dlg->set_enabled(id_do_it, true);
      dlg->set_enabled(id_done, true);
      dlg->set_busy(false);
    }
    preprocessing_running.store(false);
  };
  // Settings that would divide by zero or make no filter: nothing runs.
  const std::string problem = filter_run_problem(run);
  if (!problem.empty()) {
    add_log_line(problem);
    if (dlg) platform::message_box(problem, "Error ", platform::mb_ok | platform::mb_icon_error);
    release_dialog();
    return;
  }
  // The filters change the voltage record in place: the run holds the
  // sorting state until the record, its noise, the history and
  // voltage_filtered agree again; the boxes that close the run wait for
  // the user with the state free (Do It! and Done stay off until then).
  bool history_full = false;
  int32_t total = 0;
  {
    SortingStateLock state_lock;
    total = filter_steps_locked(run, dlg, history_full);
  }
  if (dlg && !platform::workers_stop_requested()) {
    dlg->set_int(id_progress, total + 2);
    if (history_full)
      platform::message_box(
          "The filter history is full (50 steps). Further steps were not applied, so that a saved "
          "state can still rebuild the filtered data.",
          "Warning!", platform::mb_ok | platform::mb_icon_warning);
    platform::message_box("Finished transforming", "Done!", platform::mb_ok | platform::mb_icon_information);
  }
  release_dialog();
}

namespace {

int32_t filter_steps_locked(const FilterRun& run, platform::Dialog* dlg, bool& history_full) {
  const ProgressBar bar{dlg, id_progress};
  const int32_t total = filter_run_progress_total(run);
  if (dlg) {
    dlg->set_range(id_progress, 0, total + 2);
    dlg->set_step(id_progress, 1);
    dlg->set_int(id_progress, 0);
  }
  auto untick = [&](int id) {
    if (dlg) dlg->set_logical(id, false);
  };
  // A step that could not be recorded would make the saved state
  // unreplayable: with the history full, steps are not applied.
  history_full = false;
  // At program exit the remaining steps are left out (a step that has
  // begun runs to its end, so the data and the history stay in step).
  auto room = [&] {
    if (platform::workers_stop_requested()) return false;
    // A history whose later entries the record lacks is cut to those it
    // holds before the step is recorded.
    if (std::min(n_record_filter_steps, n_filter_history) < max_filter_history) return true;
    history_full = true;
    return false;
  };

  // The steps write the voltage record in place: the windows may be browsed
  // meanwhile (the pictures are drawn again below, once the steps are done
  // and no window draws any more without the state).
  std::optional<InPlaceChangesOnly> in_place(std::in_place);
  if (run.zero_means && !means_zeroed && room() && zero_channel_means_step(bar)) {
    means_zeroed = true;
    record_applied_filter_step(history_zero_means);
  }
  if (run.common_mean && !common_mean_removed && room() && common_mean_step(bar)) {
    common_mean_removed = true;
    filter_common_mean = false;
    untick(id_common_mean);
    record_applied_filter_step(history_common_mean);
  }
  // The smooth records the radius it was made with: a replay remakes this
  // record whatever radius is typed by then.
  if (run.spatial_smooth && room() && spatial_smooth(bar, run.radius_um))
    record_applied_filter_step(history_spatial_smooth, spatial_smooth_radius_recorded, run.radius_um);
  if (run.smooth_121 && room() && smooth_121_step(bar)) record_applied_filter_step(history_smooth_121);
  if (run.phase_correction && room() &&
      correct_hardware_phase(bar, run.phase_f0_khz, run.shift_per_decade)) {
    if (dlg) dlg->set_logical(id_phase, filter_phase_correction);
    record_applied_filter_step(history_phase_correction, run.phase_f0_khz, run.shift_per_decade);
  }
  if (run.high_pass && room()) {
    bool done;
    if (run.one_over_f) {
      done = one_over_f_filter(bar);
      if (done) record_applied_filter_step(history_one_over_f);
    } else {
      done = butterworth_step(bar, run.f0_khz, run.poles, run.low_pass);
      if (done)
        record_applied_filter_step(run.low_pass ? history_low_pass : history_high_pass, run.f0_khz,
                              float(run.poles));
    }
    if (done) {
      filter_high_pass = false;
      untick(id_high_pass);
    }
  }
  if (run.notch && room() && notch_filter_60_120(bar)) {
    filter_notch = false;
    untick(id_notch);
    record_applied_filter_step(history_notch);
  }
  if (run.compress && room() && compress_step(bar, run.compress_point_uv)) {
    filter_compress = false;
    untick(id_compress);
    record_applied_filter_step(history_compress, run.compress_point_uv);
  }
  in_place.reset();
  if (history_full)
    add_log_line("Filter history full (50 steps): further steps were not applied");

  get_channel_noise();
  if (conditioning_hooks.mean_channel_noise) conditioning_hooks.mean_channel_noise();
  voltage_filtered = true;
  if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
  return total;
}

}  // namespace
