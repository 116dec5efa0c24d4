// Template alignment: the feature of a cluster's template that its events
// should share (peak, trough, steepest slope, zero crossing or centre of
// gravity, by realign_method), measured as a shift in samples from the
// present alignment point; moving every event of the cluster by that
// shift; and the realignment of every cluster (template, feature, raw
// template, sliding realignment of each event, template and position).
//
// align_template and align_events share one shift measurement
// (template_feature_shift). An event that the shift would move outside the
// recording stays where it is.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/event_records.h"

// The kernels of realign_method 4 to 9, on cluster k's template; each
// returns the shift in samples (0 when the template lacks the feature).
// `refine` asks for the further template channels to count too (every
// caller sets it; without it only the main channel counts).
float template_align_positive_zero_crossing(int32_t k, bool refine);
float template_align_negative_zero_crossing(int32_t k, bool refine);
float template_align_max_positive_slope(int32_t k, bool refine);
float template_align_max_negative_slope(int32_t k, bool refine);
float template_align_centre_of_gravity(int32_t k, bool refine);
float template_align_peak_weighted_cog(int32_t k, bool refine);

// The shift of cluster k's template feature by `method` (1..9; any other
// value gives 0). Methods 1 to 3 take the first point of the largest,
// smallest or largest absolute value on the main channel.
float template_feature_shift(int32_t k, int32_t method);
// Adds shift samples to the time of each listed event (double precision;
// whole part into event_time, fraction in [0, 1) into event_time_offset),
// leaving any event that would leave samples 1..n_samples or its own
// waveform record (event_may_move_to). Returns the number left in place;
// `kept`, when given, receives them by why.
int32_t move_events_by(std::span<const int32_t> events, double shift, EventsKept* kept = nullptr);
// Moves the events of cluster k by the shift of its feature (realign_method),
// leaving every offset in [0, 1), also when the shift is 0; the template is
// not changed.
void align_template(int32_t k);
void align_template(int32_t k, std::span<const int32_t> events);
// align_template, then the template from raw samples.
void align_events(int32_t k);
void align_events(int32_t k, std::span<const int32_t> events);

// Realigns every cluster 1..n_clusters: template, feature alignment, raw
// template, sliding realignment of the events, template and position.
// Parallel over clusters when multi_threaded is set, with the same result.
// progress, when given, receives 0..100. stop, when given, is asked as
// the work goes on (from any thread): once it says so, no more events are
// moved and the clusters not yet begun are left as they were; a cluster
// begun ends with the templates and position its events then give.
void align_all_templates(const std::function<void(int32_t)>& progress = {},
                         const std::function<bool()>& stop = {});

// A self-test of align_all_templates: restore() puts a saved state in
// place (false: the test stops, returning -1), every cluster is aligned and
// each event's offset kept; the state is put back and aligned again, and
// the offsets compared. Writes "thread difference for N events" (N the
// events whose offsets differ) or "no thread difference" to the run log and
// returns N. Nothing calls it.
int32_t align_all_templates_self_test(const std::function<bool()>& restore);

// Installs the template stage's routines in the hook tables: the recording
// reader's alignment step (a recording read with clusters gets its
// templates aligned) and what a work file of an older version rebuilds
// (channel lists, templates, and the per-pair test of template overlap).
void install_template_hooks();
