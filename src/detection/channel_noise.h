// Per-channel noise and the channel lists derived from channel positions
// that detection uses, and the display normalisation that follows from the
// noise. The noise is in A/D units (multiply by uv_per_bit for µV); it is
// estimated from a sparse sample of the whole record (continuous
// recordings), from the non-zero samples (event-based recordings) or in
// moving windows during a detection scan (dynamic noise).
#pragma once

#include <cstdint>

#include "core/bounded_array.h"

extern FixedTable<float, 1, 4096> channel_noise;  // A/D units, 0 = not known
// near_channels(channel, k): entry 0 the count n, entries 1..n the channels
// within lockout_distance_um of the channel (at a non-zero distance),
// ascending. Sized for the recording's channels and the longest list when
// it is built; unallocated, or for a channel beyond those it was built for,
// every list is empty.
extern ChannelPairTable<int32_t, 0> near_channels;
// Allocates the lists for n_channels channels (all empty) unless the table
// already holds that many.
bool ensure_near_channels();
// Count of near channels of c (0 when the table is not allocated).
int32_t near_channel_count(int32_t c);

// Number of the noise window whose noise channel_noise holds during a scan
// with dynamic noise; 0 = none. Detection runs reset it when they start.
extern int32_t dynamic_noise_window;

// Sets channel_noise of every channel from evenly spaced samples of the
// whole record (stride n_samples / 10000 + 1): the median of |v| / 0.6745
// (noise_measure 2, at least 6 values) or the standard deviation
// (noise_measure 1). A sample is skipped when it and the next are both 0.
// Does nothing when noise_measure is neither 1 nor 2.
void get_channel_noise();
// Sets channel_noise of every channel from the non-zero samples of the
// record (event-based recordings): the standard deviation of all of them,
// or the median of |v| / 0.6745 of the first 10,000 (more than 10 needed).
void get_channel_noise_event_based();
// The estimate a detection run or the Event Detection dialog uses for the
// recording in memory: the event-based one for event-based recordings.
void estimate_channel_noise();
// Noise of one channel in a window of noise_window_secs centred on sample
// t (samples outside 1..n_samples are not used); 0 when it cannot be had.
float local_channel_noise(int32_t channel, int64_t t);
inline float window_channel_noise(int32_t channel, int64_t t) { return local_channel_noise(channel, t); }
// Window length in samples of the dynamic noise (noise_window_secs, at
// least 1 s, times the sampling frequency).
int64_t dynamic_noise_window_length();
// The dynamic-noise step of a detection scan at sample t: when t lies in a
// new window, every channel's noise is measured around that window's
// centre. Returns true when the noise changed.
bool update_dynamic_noise(int64_t t);
// Mean sample value of a channel over the sparse samples (A/D units).
float channel_mean_level(int32_t channel);

// vscale_norm from the mean noise in µV of the unmasked channels with known
// noise: 20 / mean for event-based recordings, 8 / mean for continuous ones,
// 1.0 when no channel has a known noise. Returns the number of channels in
// the mean.
int32_t compute_vscale_norm();

// Rebuilds near_channels from channel_distance_matrix and
// lockout_distance_um (Utah arrays: all channels, itself included, when the
// distance is 2500 µm or more, else none). False when the table cannot be
// allocated (the lists are then all empty).
bool make_near_channels();
// Makes near_channels again when lockout_distance_um differs from the
// distance they were last made from (lists never made are left alone: a
// recording's reading makes them), with the sorting state held: at once
// when it is free or this thread holds it, else as soon as it is.
void near_channels_follow_settings();

// Positions of a 10-column Utah array with a 150 µm pitch for channels
// 1..n_channels; sets n_site_columns to 10.
void default_utah_positions();
