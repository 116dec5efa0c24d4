// Template settings and per-cluster template channel lists: the event and
// template window around the alignment point, the template length that
// follows from it and the sampling rate, and the channels each cluster's
// template uses.
#pragma once

#include <cstdint>

#include "core/bounded_array.h"

extern float template_window_start_ms;  // relative to the alignment point
extern float template_window_end_ms;
extern int32_t n_template_points;       // 3..151
extern bool template_channel_option;    // centre channel = channel with most events
extern int32_t template_shift_cluster;
extern int32_t max_template_events;     // largest number of events averaged
extern float template_channel_threshold1;
extern float template_channel_threshold2;
extern float channel_inclusion_radius;  // µm
// When false, the template shift of a cluster pair is taken as zero (no
// search). True at start-up; set by autosort; saved in the work file.
extern bool use_template_shift;

// template_channels(cluster 1..4000, position 1..4096): the template channel
// list of each cluster, n_template_channels[cluster] long, position 1 the
// centre channel. 64 MB when allocated, so it is allocated on first use:
// call ensure_template_channels() before writing it.
extern BoundedArray<int32_t, 2> template_channels;
extern FixedTable<int32_t, 1, 4000> n_template_channels;
bool ensure_template_channels();

// n_template_points from the template window and sampling_frequency.
void set_template_length();
