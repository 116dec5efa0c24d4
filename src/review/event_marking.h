// Marking the current cluster's events in the View, clean and split
// clusters dialog: "Mark" scores every event against the cluster's
// template by one of five methods and gives the outliers a subcluster
// label; "Windows" labels the events that fail one of the cluster's
// waveform windows; "Invert", "Unmark" and the removal of the windows. The
// labelled events can then be looked at, split off or deleted.
#pragma once

#include <cstdint>
#include <vector>

#include "numerics/typed_numbers.h"
#include "platform/dialog.h"

// Registers "Mark", the threshold spinner, "Windows", "Delete" (windows),
// "Invert" and "Unmark" on the View dialog.
void install_event_marking_callbacks(platform::Dialog& d);

// The marking threshold Mark reads from the View dialog's threshold box:
// its first number, any finite one. (Typing sets the threshold and the
// spinner beside it only for 0.1 to below 10.1; Mark takes any.)
TypedRange mark_threshold_range();

// The channels a template-match score uses for cluster k: its centre
// channel (choice 1), the centre channel and its neighbours (2), or the
// template channels (3). Empty without a centre channel.
void marking_channel_set(int32_t k, int32_t choice, std::vector<int32_t>& channels);

// The template-match scores of mark methods 2 to 5 for events of cluster k
// on a channel set: 2 the RMS of the deviations from the template in units
// of its standard deviation, 3 the ten largest squared deviations, 4 the
// deviations at the template's troughs, 5 the deviations weighted by the
// template's curvature. Only interior template points take part; a point
// whose template standard deviation is 0, or whose sample lies outside the
// record, is left out.
class TemplateMatchScorer {
 public:
  TemplateMatchScorer(int32_t k, int32_t method, const std::vector<int32_t>& channels);
  // The score of event e; NaN when no point can be used.
  float score(int32_t e) const;

 private:
  int32_t k_, method_, ws_, np_;
  std::vector<int32_t> channels_;
  std::vector<float> weight_;  // method 5: per channel, np_ points
  std::vector<uint8_t> trough_;  // method 4: per channel, np_ points
};

// Label 1 for the current cluster's events whose score by mark_method on
// mark_channels is above mark_threshold, 0 for the others.
void mark_events_by_template_match();
// Every event of the current cluster label 0.
void unmark_cluster_events();
// Labels 0 and 1 of the current cluster's events exchanged; others kept.
void invert_cluster_marks();
// When the current cluster has waveform windows: label 1 for its events
// that fail one of them (the sample at the window's time, interpolated at
// the event's sub-sample offset, not strictly between its limits), 0 for
// the others. False when it has no window (nothing changed).
bool mark_events_outside_windows();
