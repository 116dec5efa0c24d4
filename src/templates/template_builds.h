// Cluster templates: the mean waveform of a cluster's events on every
// channel at the points of the template window, with its standard
// deviation, built either from sinc-interpolated samples at each event's
// sub-sample time (make_cluster_template, which then chooses the cluster's
// template channels) or from the raw whole samples (make_cluster_template_raw,
// the template that events are matched against); and the cluster position
// weighted by the template's peak-to-peak heights.
//
// A build averages at most max_template_events events, evenly subsampled,
// with exact sums; an event whose window would read outside the voltage
// record is left out. Builds of different clusters may run at once (each
// writes only its own slot and list).
#pragma once

#include <cstdint>
#include <span>

// Offsets in samples of template points 1 and the window end from the
// alignment point: trunc(ms × rate / 1000) in single precision.
int32_t template_window_first_offset();
int32_t template_window_last_offset();

// Rebuilds cluster k's rows of cluster_templates and template_sd from its
// events, then its template channels and its position
// (compute_cluster_position). A cluster without events (or none whose
// window is readable) keeps what it had. False when k's template
// could not be given memory: rows that could not be had are left as they
// were (and the template arrays note the shortage).
bool make_cluster_template(int32_t k);
// The same from a given list of k's events (increasing event order).
bool make_cluster_template(int32_t k, std::span<const int32_t> events);
// The same rows from raw whole samples; the channel list stays.
bool make_cluster_template_raw(int32_t k);
bool make_cluster_template_raw(int32_t k, std::span<const int32_t> events);
// cluster_position(k) from the p-p-weighted positions of k's template
// channels ((0, 0) when every p-p is 0); cluster_width(k) = 50.
void compute_cluster_position(int32_t k);
// The channel-scope test of a template build for channel c, the reference
// event being the second entry of the build's event list (the first when
// it holds one): in grouped mode (electrode_type 4) the channels of the
// reference event's channel group, on other event-based recordings its
// channel alone, else every channel. Nothing calls it.
bool channel_in_cluster_scope(int32_t c, std::span<const int32_t> list);
// The weighted position alone, stored nowhere; false when there is no weight.
bool template_position(int32_t k, float& x, float& y);
// The events a build averages: list(j) = list(trunc((j − 1) × N / M + 1))
// for j = 1..M when N > M (M = max_template_events), in place; returns the
// number kept.
int32_t subsample_template_events(int32_t* list, int32_t n);
