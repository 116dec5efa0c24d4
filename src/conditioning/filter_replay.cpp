// Filter-history replay on a freshly read recording.
#include "conditioning/filter_replay.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "conditioning/filter_settings.h"
#include "conditioning/recording_filters.h"
#include "detection/channel_noise.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "core/message_log.h"
#include "core/stage_hooks.h"
#include "core/recording_model.h"

// Applies the recorded filter steps again to the samples in memory and shows their progress on one
// bar. The total is worked out first, from the same range of entries that the replay loop then
// walks. Each entry's code picks the step routine, and its two parameters supply the values;
// several are also written to the shared filter settings, which keep them afterwards. Once the
// loop ends, the record is marked as holding the history and compute_vscale_norm runs on the
// changed samples.
int32_t filter_history_progress_total(int32_t first_step) {
  int32_t total = 0;
  for (int32_t i = std::max(first_step, 1); i <= n_filter_history && i <= max_filter_history; ++i) {
    switch (filter_history_op[size_t(i)]) {
      case 2: case 3: total += 100; break;
      case -5: case 1: case 4: case 5: case 6: case 7: case 8: case 9: total += n_channels; break;
      default: break;
    }
  }
  return total;
}

// The test is written as a negated range so that NaN, which fails both comparisons, also gives 0.
// A recorded 4.0 gives 4, 4.7 gives 4 and 0.5 gives 0.
int32_t recorded_poles(float p2) {
  // The largest count, 2^31 - 1, is recorded as the real 2^31.
  if (!(p2 >= 1.0f && p2 <= 2147483648.0f)) return 0;
  // The cast goes through 64 bits because 2147483648.0 does not fit in an int32_t; the minimum
  // then brings it to 2147483647.
  return int32_t(std::min<int64_t>(int64_t(p2), std::numeric_limits<int32_t>::max()));
}

void repeat_previous_filtering(const ProgressBar& bar, int32_t first_step) {
  first_step = std::max(first_step, 1);
  const int32_t total = filter_history_progress_total(first_step);
  if (bar.dialog) {
    // The extra unit keeps the bar short of its end until the closing call, and gives an empty
    // history a range above zero. With 16 channels and codes 1, 3 and 5 the total is 16 + 100 + 16
    // = 132, so the range is 0 to 133.
    bar.dialog->set_range(bar.id, 0, total + 1);
    bar.dialog->set_step(bar.id, 1);
    bar.dialog->set_int(bar.id, 0);
  }
  add_message("Repeating previous filtering:");
  // The count is limited to the arrays' last slot, so a larger count cannot index past them.
  const int32_t n = std::min(n_filter_history, max_filter_history);
  for (int32_t i = first_step; i <= n; ++i) {
    const float p1 = filter_history_p1[size_t(i)];
    const float p2 = filter_history_p2[size_t(i)];
    switch (filter_history_op[size_t(i)]) {
      case history_zero_means:
        add_message(" - making channel means zero");
        zero_channel_means_step(bar);
        means_zeroed = true;
        break;
      case history_common_mean:
        add_message(" - removing common mean");
        common_mean_step(bar);
        common_mean_removed = true;
        filter_common_mean = false;
        break;
      case history_spatial_smooth: {
        // The radius the smooth was made with, when its entry records one;
        // an entry written without it (its slots hold whatever was there)
        // uses the current radius. The setting is left as it is.
        const float recorded = recorded_smooth_radius(p1, p2);
        add_message(" - doing spatial smooth");
        spatial_smooth(bar, recorded > 0.0f ? recorded : spatial_smooth_radius);
        break;
      }
      case history_smooth_121:
        add_message(" - doing 1:2:1 temporal smooth");
        smooth_121_step(bar);
        break;
      case history_high_pass:
        high_pass_f0 = p1;
        high_pass_poles = recorded_poles(p2);
        add_message(" - applying high pass filter with" + int_text(high_pass_poles, 4) + " poles and f0=" +
                    real_text(high_pass_f0, 6) + "KHz");
        butterworth_step(bar, high_pass_f0, high_pass_poles, false);
        filter_high_pass = false;
        break;
      // A low-pass entry uses the same corner and pole settings as a high-pass one, so after the
      // replay they hold the values of the last Butterworth entry of either kind. Only the final
      // argument tells butterworth_step which curve to use.
      case history_low_pass:
        high_pass_f0 = p1;
        high_pass_poles = recorded_poles(p2);
        add_message(" - applying low pass filter");
        butterworth_step(bar, high_pass_f0, high_pass_poles, true);
        filter_high_pass = false;
        break;
      case history_notch:
        add_message(" - applying 60 Hz notch filter");
        notch_filter_60_120(bar);
        break;
      case history_phase_correction:
        add_message(" - applying phase rotation");
        phase_shift_per_decade = p2;
        // The corner the correction was applied with; entries that do not
        // record it carry 0.0 and use the current corner. The setting
        // itself is left as it is.
        correct_hardware_phase(bar, p1 > 0.0f ? p1 : phase_correct_f0, phase_shift_per_decade);
        break;
      case history_compress:
        add_message("- applying compressive transform");
        compress_75pc_point = p1;
        compress_step(bar, compress_75pc_point);
        filter_compress = false;
        break;
      case history_one_over_f:
        add_message(" - applying 1/f filter");
        one_over_f_filter(bar);
        break;
      // An unknown code changes no samples, and it adds nothing to the progress total either.
      default:
        break;
    }
  }
  if (bar.dialog) bar.dialog->set_int(bar.id, total + 1);
  // The record holds the whole history now.
  set_record_filter_steps(n_filter_history);
  compute_vscale_norm();
  add_message("Finished filtering!");
}

void repeat_filtering_thread() { repeat_previous_filtering(ProgressBar{messages_dlg, 1045}); }

// The installed step captures nothing: the reader passes its dialog at each call. The ProgressBar
// holds only that dialog's address, so the dialog must stay alive until the replay returns.
void install_filter_replay_step() {
  reader_thread_steps.repeat_previous_filtering = [](platform::Dialog& dlg, int32_t first_step) {
    repeat_previous_filtering(ProgressBar{&dlg, id_messages_progress}, first_step);
  };
}
