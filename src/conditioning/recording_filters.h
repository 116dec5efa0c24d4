// The Transform/filter steps applied to the recording in memory: each step
// takes the samples 1..n_samples of channels 1..n_channels of voltage_data,
// changes them in place, advances the given progress bar and writes its
// line to the message log. A step returns true when it was applied (it
// then moves the generation of the record's channel samples on,
// core/record_and_masks.h: the caller holds the sorting state for
// writing, and the templates follow as it lets it go); it is refused, with
// a log line and the data untouched, when its settings make no filter (a
// corner below one frequency bin, no poles, a radius or 75% point of zero)
// or its work arrays cannot be had. Samples saturate at -32768 / 32767;
// saturated samples are counted in a log line.
//
// The displays' rescale at the end of a run is reached through
// conditioning_hooks, which the displays fill in at start-up; the redraw
// goes through the graphics windows' hook of the voltage record.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "conditioning/block_filter.h"

struct ConditioningHooks {
  // Displays: rescale the voltage display from the mean channel noise.
  std::function<void()> mean_channel_noise;
};
extern ConditioningHooks conditioning_hooks;

// True when the filter loops may run in parallel (the "Multi-threaded
// code" preference).
bool conditioning_multi_threaded();
// Distance of two channels in µm: channel_distance_matrix when it has been
// built, else the distance of their positions in channel_xy.
float conditioning_channel_distance(int32_t a, int32_t b);

// Sample 1 of each channel 1..n_channels, and their masks.
std::vector<int16_t*> recording_channels();
std::vector<bool> recording_channel_masks();
bool recording_in_memory();

// The steps (worker order). Each writes its own log line.
bool zero_channel_means_step(const ProgressBar& bar);              // "Channel means set to ~ 0"
bool common_mean_step(const ProgressBar& bar);                     // "Common mean subtracted"
bool spatial_smooth(const ProgressBar& bar, float radius_um);      // "Spatial smooth done with radius ..."
bool smooth_121_step(const ProgressBar& bar);                      // "Temporal 1:2:1 smooth done"
bool correct_hardware_phase(const ProgressBar& bar, float f0_khz, float shift_per_decade);
bool butterworth_step(const ProgressBar& bar, float f0_khz, int32_t poles, bool low_pass);
bool one_over_f_filter(const ProgressBar& bar);                    // "1/f filtering completed"
bool notch_filter_60_120(const ProgressBar& bar);                  // "60 + 120 Hz notch filtering completed"
bool compress_step(const ProgressBar& bar, float point_uv);

// One Butterworth call on a channel pair (first_channel and, when it is
// below n_channels, first_channel + 1) with the current high_pass_f0 and
// high_pass_poles; no log line. Nothing happens when the settings make no
// filter.
void fft_butterworth_filter(int32_t& first_channel, bool& low_pass);

// Sample-and-hold correction (no menu, no history code): undoes the
// sampling skew of a front end that samples the channels of a 32-channel
// bank one after another within each sample period, by shifting channel c
// by (c - 1)/40 of a sample earlier (c = 2..32) or (c - 33)/40 (c = 34..54)
// with a windowed-sinc kernel of 40 steps per sample and 12 samples' half
// width; channels 1, 33 and above 54 keep their samples. Results are
// truncated toward zero (and saturate). The interpolation settings are
// restored afterwards. One run-log line per shifted channel. The caller
// holds the sorting state for writing.
void sample_hold_correction();

// Variants of the steps that no menu reaches: channel means to about zero
// on the unmasked channels only (sets means_zeroed), and the causal smooth
// of the unmasked channels.
bool zero_unmasked_channel_means_step(const ProgressBar& bar);
bool causal_smooth_step();
// Copies samples first..last of each channel 1..n_channels - 1 of the
// record into the row of the next channel (no menu); the marker row is
// left alone. A range outside the record is refused with a run-log line.
bool copy_samples_into_next_channel(int64_t first_sample, int64_t last_sample);
