// Alignment sharpness of one event against a cluster's template: how
// sharply the mean squared difference between the event and the template
// rises when the event is moved a few samples either way from its best
// fit. A real spike of the unit fits well at one offset and clearly worse
// next to it; noise or a mixture of two spikes fits about equally badly
// everywhere. Alignment cleaning, the View dialog's "Realignment clean"
// marking and the relocation of duplicate events use it.
//
// Reads event_time, voltage_data, cluster_templates, n_template_points,
// template_window_start_ms, realignment_window_ms and sampling_frequency;
// writes nothing shared, so any number of threads may call it.
#pragma once

#include <cstdint>
#include <span>

// The half-width W of the shift table in samples: trunc(realignment_window_ms
// x sampling_frequency / 1000), at least 0 and at most 1000.
int32_t sharpness_shift_window();

// Curvature (0 or more) of event e against the template of cluster k on
// the given channels: for every shift s = -W..W the mean over the channels
// and template points of (template - voltage)^2, the voltage read from the
// template window's start plus s; at the smallest mean (the most negative
// shift on ties) the absolute second difference of the table. 0 when the
// best shift is at the edge of the table (±W), when there is no channel or
// template point, or for an event or cluster out of range. Samples beyond
// the voltage record are read at its nearest edge.
void event_alignment_sharpness(int32_t e, int32_t k, std::span<const int32_t> channels, float& curvature);

// The correlation form of the sharpness, against the current cluster's
// template over the shifts -50..50: c(s) = Σ T·v over the given channels and
// all template points, v read from the template window's start plus s; the
// table holds -sign(c) sqrt|c| / (sqrt(Σ T²) sqrt(Σ v² at shift 0)). Among
// the shifts -49..49 whose value lies strictly below both neighbours the
// lowest wins (the most negative on ties), and curvature becomes the
// absolute second difference there. curvature is left as it was when no
// shift is such a minimum, when the template or the event at shift 0 has
// no energy, or for an event or current cluster out of range.
void event_alignment_sharpness_correlation(int32_t e, std::span<const int32_t> channels, float& curvature);

// Cluster k's template channel list (positions 1..n_template_channels(k)).
std::span<const int32_t> cluster_channel_list(int32_t k);

// Mean and standard deviation of ln(curvature) over the events of cluster k
// whose curvature against k is positive (m of them): mean = Σ ln c / m,
// sd = sqrt((Σ (ln c)² − (Σ ln c)² / m) / (m − 1)), single precision. Both
// 0 when m is 0; sd 0 when m is 1. m is returned.
int32_t log_sharpness_statistics(int32_t k, float& mean, float& sd);
// The same for current_cluster.
void cluster_log_sharpness_statistics(float& mean, float& sd);
// Mean and deviation of the curvatures themselves over every event of
// current_cluster, zero curvatures included (the same formulas, on c);
// returns the number of events. Nothing calls it.
int32_t cluster_sharpness_statistics(float& mean, float& sd);
