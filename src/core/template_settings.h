// Template settings and per-cluster template channel lists: the event and
// template window around the alignment point, the template length that
// follows from it and the sampling rate, and the channels each cluster's
// template uses.
#pragma once

#include <cstdint>
#include <string>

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
// centre channel. Each cluster's list is contiguous (list(k)), so builds of
// different clusters in parallel write apart and a renumbering moves one
// block. 64 MB when allocated, so it is allocated on first use: call
// ensure_template_channels() before writing it.
class TemplateChannelLists {
 public:
  static constexpr int32_t max_lists = 4000;
  static constexpr int32_t list_length = 4096;
  int32_t& operator()(int32_t k, int32_t j) { return store_(j, k); }
  int32_t operator()(int32_t k, int32_t j) const { return store_(j, k); }
  // Entries 1..4096 of cluster k's list (pointer to entry 1).
  int32_t* list(int32_t k) { return store_.ptr(1, k); }
  const int32_t* list(int32_t k) const { return &store_(1, k); }
  bool allocated() const { return store_.allocated(); }
  bool allocate() { return store_.allocate({1, 1}, {list_length, max_lists}); }
  void free() { store_.free(); }

 private:
  BoundedArray<int32_t, 2> store_;  // (position, cluster): position fastest
};
extern TemplateChannelLists template_channels;
extern FixedTable<int32_t, 1, 4000> n_template_channels;
bool ensure_template_channels();
// Copies cluster `from`'s list and count into cluster `to` (both 1..4000).
void copy_template_channel_list(int32_t from, int32_t to);

// The longest offset (ms) either end of the template window may have from
// the alignment point at the recording's rate: the record's length, since
// a window end further off reads outside the record for every event (0
// without a record).
double template_window_reach_ms();
// Whether a window end (ms) lies within that reach.
bool template_window_end_within_reach(float ms);

// The rule of the event and template window: it never ends before it
// starts (a window of one sample, start = end, is the shortest; the
// Autosort up-downs give it at their ends). The reason a window breaks it
// ("the window would end before it starts"), empty when it keeps it. The
// readers of the settings and work files keep the same order through the
// declared ranges of the two ends (core/setting_ranges).
std::string template_window_order_problem(float start_ms, float end_ms);

// n_template_points from the template window and sampling_frequency:
// trunc(end × rate / 1000) − trunc(start × rate / 1000) + 1, in single
// precision truncated toward zero, clamped to 3..151.
void set_template_length();
