// The pre-processing worker started by "Do It!" of the Transform voltage
// waveform dialog: it applies the ticked steps to the whole recording in
// their fixed order (channel means, common mean, spatial smooth, 1:2:1
// smooth, phase correction, high-pass or 1/f, notch, compressive
// transform), records each applied step in the filter history, then
// re-measures the noise, rescales and redraws the voltage display and says
// "Finished transforming".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform { class Dialog; }

// Everything one run uses, taken when "Do It!" is pressed, so that edits
// made in the dialog while the worker runs do not change a run half way and
// the history records the values actually applied.
struct FilterRun {
  bool zero_means = false, common_mean = false, spatial_smooth = false, smooth_121 = false;
  bool phase_correction = false, high_pass = false, notch = false, compress = false;
  bool low_pass = false, one_over_f = false;
  float radius_um = 50.0f, f0_khz = 0.5f, phase_f0_khz = 2.0f, shift_per_decade = 200.0f;
  float compress_point_uv = 150.0f;
  int32_t poles = 4;
};

// The run from the dialog's check boxes and the 75% point's up-down
// position (and the current settings for the rest). The eight step boxes
// are also stored in their filter settings (filter_zero_means ...
// filter_compress), which the dialog shows when it opens.
FilterRun filter_run_from_dialog(platform::Dialog& dlg);
// "" when every ticked step can run, else the message that refuses it.
std::string filter_run_problem(const FilterRun& run);
// The progress-bar total of a run: n_channels per per-channel step (twice
// for the 1/f filter), 100 for the common mean and the spatial smooth.
int32_t filter_run_progress_total(const FilterRun& run);

// True while a worker runs.
extern std::atomic<bool> preprocessing_running;

// The worker body: refuses a run whose settings make no filter (message
// box "Error "; nothing changes), otherwise runs the steps with the dialog's progress bar (control
// 1045), unticks the boxes of the steps that run once, re-enables "Do It!"
// and "Done" at the end. dlg may be null (no dialog: no progress, no
// message box).
void pp_thread(FilterRun run, platform::Dialog* dlg);
