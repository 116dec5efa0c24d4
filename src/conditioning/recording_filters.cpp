// The Transform/filter steps on the recording in memory: they gather the
// channels of voltage_data, call the filters of frequency_filters.h and
// sample_transforms.h, and write the log lines.
#include "conditioning/recording_filters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "conditioning/filter_settings.h"
#include "conditioning/frequency_filters.h"
#include "conditioning/sample_transforms.h"
#include "detection/channel_noise.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"
#include "core/channel_neighbour_tables.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"

// Runs each conditioning step on the loaded record. A step checks that a recording exists and
// validates settings it depends on, then hands row pointers into voltage_data to a filter that
// rewrites the samples in place. Each step therefore works on what the previous one left, and the
// order of calls shapes the result. Steps that spare masked channels pass the mask list along with
// the pointers. Steps that finish go through samples_written, while a refusal returns false before
// that point, so callers can tell the two apart.
ConditioningHooks conditioning_hooks;

bool conditioning_multi_threaded() { return multi_threaded; }

// Channel numbers count from 1. Without the matrix the straight-line distance is used: positions
// (0, 0) and (30, 40) give 50.
float conditioning_channel_distance(int32_t a, int32_t b) {
  if (channel_distance_matrix.holds(a, b)) return channel_distance_matrix(a, b);
  const float dx = float(channel_xy[a].x) - float(channel_xy[b].x);
  const float dy = float(channel_xy[a].y) - float(channel_xy[b].y);
  return std::sqrt(dx * dx + dy * dy);
}

// The gate the steps pass before touching voltage_data. Dimension 0 counts samples and dimension 1
// channels; both upper bounds must cover the current counts, or the row pointers would run past
// the array. Allocation is tested before the bounds are asked for.
bool recording_in_memory() {
  return n_channels >= 1 && n_samples >= 1 && voltage_data.allocated() &&
         voltage_data.upper(1) >= n_channels && voltage_data.upper(0) >= n_samples;
}

// Entry c - 1 belongs to channel c and points at sample 1, so x[0] is sample 1 and x[-1] is sample
// 0. The pointers refer to the record itself, not a copy, and must not outlive its allocation.
std::vector<int16_t*> recording_channels() {
  std::vector<int16_t*> ch;
  if (!recording_in_memory()) return ch;
  for (int32_t c = 1; c <= n_channels; ++c) ch.push_back(voltage_data.ptr(1, c));
  return ch;
}

// Stops at max_channels, so the list can be shorter than the channel list; the filters in
// sample_transforms.cpp treat a channel without an entry as unmasked.
std::vector<bool> recording_channel_masks() {
  std::vector<bool> m;
  for (int32_t c = 1; c <= n_channels && c <= max_channels; ++c) m.push_back(channel_masked[c]);
  return m;
}

namespace {

void report_saturated(int64_t clipped) {
  if (clipped > 0)
    add_log_line(std::to_string(clipped) + " samples saturated at the 16-bit limits");
}

void report_refused(const std::string& why) { add_log_line(why); }

const std::string no_memory = "Not enough memory for the filter work arrays: filter not applied";

// A step that wrote the record's channel samples: the templates built from
// them no longer describe it. A step that wrote none (it leaves masked
// channels alone, and every channel is masked) leaves the record's state
// as it was.
bool samples_written(bool any_channel = true) {
  if (any_channel) channel_samples_written();
  // True even when no channel was written: a step that found every channel masked still counts as
  // applied.
  return true;
}

// Whether a step that leaves the masked channels alone writes a channel.
bool writes_a_channel(const std::vector<bool>& masked) {
  return std::find(masked.begin(), masked.end(), false) != masked.end();
}

}  // namespace

bool zero_channel_means_step(const ProgressBar& bar) {
  if (!recording_in_memory()) return false;
  std::vector<float> mean;
  // The levels are all taken before the subtraction starts rewriting samples. Entry c - 1 pairs
  // with the same entry of recording_channels(), and masked channels are included here.
  for (int32_t c = 1; c <= n_channels; ++c) mean.push_back(channel_mean_level(c));
  report_saturated(subtract_channel_means(recording_channels(), n_samples, mean,
                                          conditioning_multi_threaded(), bar));
  add_log_line("Channel means set to ~ 0");
  return samples_written();
}

bool common_mean_step(const ProgressBar& bar) {
  if (!recording_in_memory()) return false;
  // One copy of the masks serves both the filter and the final writes_a_channel test, so the two
  // agree on which channels were changed.
  const std::vector<bool> masked = recording_channel_masks();
  report_saturated(remove_common_mean(recording_channels(), masked, n_samples, conditioning_multi_threaded(), bar));
  add_log_line("Common mean subtracted");
  return samples_written(writes_a_channel(masked));
}

bool spatial_smooth(const ProgressBar& bar, float radius_um) {
  if (!recording_in_memory()) return false;
  // Written as a negated comparison so that a NaN radius is refused too.
  if (!(radius_um > 0.0f)) {
    report_refused("Spatial smooth radius must be above 0: smooth not applied");
    return false;
  }
  const std::vector<bool> masked = recording_channel_masks();
  // Distances and masks are turned into weights once, before the pass over the samples; the radius
  // acts as the sigma of a Gaussian.
  const SmoothingWeights w =
      make_smoothing_weights(n_channels, masked, conditioning_channel_distance, radius_um);
  // No saturation count comes back, because a weighted average with positive weights cannot leave
  // the range of its inputs.
  spatial_smooth_channels(recording_channels(), masked, n_samples, w, conditioning_multi_threaded(), bar);
  add_log_line("Spatial smooth done with radius " + real_text(radius_um, 6) + " um");
  return samples_written(writes_a_channel(masked));
}

bool smooth_121_step(const ProgressBar& bar) {
  if (!recording_in_memory()) return false;
  // The smooth runs on to the next multiple of 1000 samples, inside the
  // record's spare capacity, and reads the sample after that.
  if (voltage_data.upper(0) < smooth_121_end(n_samples) + 1) {
    // For example, 2,500 samples are smoothed up to sample 3,000, so the record's upper bound must
    // be at least 3,001.
    report_refused("Voltage record too short for the 1:2:1 smooth: smooth not applied");
    return false;
  }
  const std::vector<bool> masked = recording_channel_masks();
  smooth_121(recording_channels(), masked, n_samples, conditioning_multi_threaded(), bar);
  add_log_line("Temporal 1:2:1 smooth done");
  return samples_written(writes_a_channel(masked));
}

bool correct_hardware_phase(const ProgressBar& bar, float f0_khz, float shift_per_decade) {
  if (!recording_in_memory()) return false;
  // The settings are checked against the sampling frequency before any work, and the returned text
  // doubles as the log line; an empty text means they are usable.
  const std::string problem = phase_settings_problem(f0_khz, sampling_frequency);
  if (!problem.empty()) {
    report_refused(problem);
    return false;
  }
  int64_t clipped = 0;
  if (!phase_correct_channels(recording_channels(), n_samples, sampling_frequency, f0_khz,
                              shift_per_decade, conditioning_multi_threaded(), bar, clipped)) {
    report_refused(no_memory);
    return false;
  }
  report_saturated(clipped);
  add_log_line("Hardware phase distortion corrected at f=" + real_text(f0_khz, 4) + "KHz and" +
               real_text(shift_per_decade, 4) + " degs per decade");
  // Cleared only after the correction succeeded; a refused run leaves the setting as it was.
  filter_phase_correction = false;
  return samples_written();
}

bool butterworth_step(const ProgressBar& bar, float f0_khz, int32_t poles, bool low_pass) {
  if (!recording_in_memory()) return false;
  // low_pass takes part in the check as well as in the filter call and the log text, so the same
  // value must reach all three.
  const std::string problem = butterworth_settings_problem(f0_khz, poles, sampling_frequency, low_pass);
  if (!problem.empty()) {
    report_refused(problem);
    return false;
  }
  int64_t clipped = 0;
  if (!butterworth_filter_channels(recording_channels(), n_samples, sampling_frequency, f0_khz, poles,
                                   low_pass, conditioning_multi_threaded(), bar, clipped)) {
    report_refused(no_memory);
    return false;
  }
  report_saturated(clipped);
  add_log_line(std::string(low_pass ? "Low-pass" : "High-pass") + " filtering done with f0=" +
               real_text(f0_khz, 6) + " and" + int_text(poles, 4) + " poles");
  return samples_written();
}

bool one_over_f_filter(const ProgressBar& bar) {
  if (!recording_in_memory()) return false;
  // Must run before channel_noise is read below, where the values are copied into a list with
  // channel c at entry c - 1.
  get_channel_noise();
  std::vector<float> noise;
  for (int32_t c = 1; c <= n_channels; ++c) noise.push_back(channel_noise[c]);
  int64_t clipped = 0;
  // The filter collects its text here, and it is written only after the filter has returned
  // successfully; a failed run leaves none of it in the run log.
  std::vector<std::string> lines;
  if (!one_over_f_filter_channels(recording_channels(), n_samples, uv_per_bit, noise,
                                  conditioning_multi_threaded(), bar, clipped, &lines)) {
    report_refused(no_memory);
    return false;
  }
  for (const std::string& l : lines) platform::run_log_write(l);
  report_saturated(clipped);
  add_log_line("1/f filtering completed");
  return samples_written();
}

bool notch_filter_60_120(const ProgressBar& bar) {
  if (!recording_in_memory()) return false;
  if (sampling_frequency <= 0) {
    report_refused("No sampling frequency: notch filter not applied");
    return false;
  }
  int64_t clipped = 0;
  if (!notch_filter_channels(recording_channels(), n_samples, sampling_frequency,
                             conditioning_multi_threaded(), bar, clipped)) {
    report_refused(no_memory);
    return false;
  }
  report_saturated(clipped);
  add_log_line("60 + 120 Hz notch filtering completed");
  return samples_written();
}

bool compress_step(const ProgressBar& bar, float point_uv) {
  if (!recording_in_memory()) return false;
  // compress_channels returns without doing anything for these values, so they are refused here;
  // otherwise the step would report success on unchanged samples. Both numbers are divisors in the
  // curve.
  if (!(point_uv > 0.0f) || !(uv_per_bit > 0.0f)) {
    report_refused("Compressive transform needs a 75% point above 0: transform not applied");
    return false;
  }
  compress_channels(recording_channels(), n_samples, point_uv, uv_per_bit, conditioning_multi_threaded(), bar);
  return samples_written();
}

void fft_butterworth_filter(int32_t& first_channel, bool& low_pass) {
  if (!recording_in_memory() || first_channel < 1 || first_channel > n_channels) return;
  std::vector<int16_t*> pair{voltage_data.ptr(1, first_channel)};
  // The last channel has no partner and is filtered alone: with 5 channels, first_channel 5 gives
  // a list of one.
  if (first_channel < n_channels) pair.push_back(voltage_data.ptr(1, first_channel + 1));
  int64_t clipped = 0;
  // The corner and pole count come from the high-pass settings even when low_pass is true. The
  // call runs single-threaded with an empty progress bar, and the record is marked as changed only
  // if the filter reports success.
  if (butterworth_filter_channels(pair, n_samples, sampling_frequency, high_pass_f0, high_pass_poles, low_pass,
                                  false, ProgressBar{}, clipped))
    channel_samples_written();
}

bool zero_unmasked_channel_means_step(const ProgressBar& bar) {
  if (!recording_in_memory()) return false;
  std::vector<int16_t*> live;
  std::vector<float> mean;
  for (int32_t c = 1; c <= n_channels; ++c) {
    // Skipping before both push_backs keeps live and mean in step. With channel 2 of 3 masked,
    // both hold two entries, for channels 1 and 3, so an entry's position no longer gives its
    // channel number.
    if (channel_masked[c]) continue;
    live.push_back(voltage_data.ptr(1, c));
    mean.push_back(channel_mean_level(c));
  }
  report_saturated(subtract_channel_means(live, n_samples, mean, conditioning_multi_threaded(), bar));
  means_zeroed = true;
  add_log_line("Channel means set to ~ 0");
  return samples_written(!live.empty());
}

bool causal_smooth_step() {
  // The smooth reads the two samples before sample 1, which are samples 0 and -1, so the record
  // must start at -1 or lower.
  if (!recording_in_memory() || voltage_data.lower(0) > -1) return false;
  const std::vector<bool> masked = recording_channel_masks();
  causal_smooth(recording_channels(), masked, n_samples, conditioning_multi_threaded());
  return samples_written(writes_a_channel(masked));
}

bool copy_samples_into_next_channel(int64_t first_sample, int64_t last_sample) {
  if (!recording_in_memory()) return false;
  // The callee checks the range before it copies, so a refusal leaves the rows untouched. Sample
  // numbers count from 1 and both ends are included.
  if (!copy_samples_to_next_channel(recording_channels(), n_samples, first_sample, last_sample)) {
    platform::run_log_write("Samples " + std::to_string(first_sample) + " to " + std::to_string(last_sample) +
                            " are not a range of the record (1 to " + std::to_string(n_samples) +
                            "): nothing copied");
    return false;
  }
  return samples_written();
}
