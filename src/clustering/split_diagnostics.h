// Diagnostics of the split engine that nothing in the program calls: dumps
// of the subcluster maps and per-trial lists to the run log, a check of an
// assignment table, an older builder of the trial links, earlier ways of
// choosing a trial, the chains of persistent subclusters, a few small
// helpers, a self-test of the template shift measure and a guard on the
// cluster count. They read the split state the last split left (and the
// working set given); what they change is said for each.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/split_working_set.h"

// Run-log dumps of trials 1..T: "as_cluster_map" then per trial its number
// and entries 1..15 of its column; "as_cl_sizes" and "as_cl_scores" with
// entries 1..10; "nc_ge_tszlist,n_clusters_ge_tiny_size_list" then per
// trial its number and the two counts. One list-directed line each.
void dump_cluster_map(int32_t T);
void dump_subcluster_sizes(const SubclusterTable& sizes, int32_t T);
void dump_subcluster_scores(const SubclusterTable& scores, int32_t T);
void dump_trial_lists(int32_t T);

// The first zero in an assignment table of n events by `iterations`
// columns (column-major, event fastest): writes "zero in s_assignment at
// event, itnum=" with the event and iteration numbers to the run log and
// returns true with them; false when there is no zero.
bool find_zero_assignment(std::span<const int32_t> table, int32_t n, int32_t iterations, int32_t& event,
                          int32_t& iteration);

// The links of every trial 3..T into as_cluster_map as the trial analysis
// builds them, after a check of every label of those trials: a label
// outside 1..100 is written as "cluster map " label, point, trial (once
// per trial) and that trial and the one after it get no links.
void build_all_trial_links(const SplitWorkingSet& w, int32_t T);

// Earlier ways of choosing a trial.
// The trial of the most persistent leading large subcluster (ties: the
// larger, then the later), when its score reaches clustering_threshold and
// the trial has more than one large subcluster; sigma = trial_sigma of it.
// 0 (sigma 0) when there is none.
int32_t most_persistent_leading_trial(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t T,
                                      float& sigma);
// Σ score(j)/j over the large subclusters j of 1..5 of trial k, halved when
// one or five of them are large.
float weighted_persistence_score(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k);
// Σ size(j) score(j) / Σ size(j) over the large subclusters of 1..5 of
// trial k; 0 when none is large.
float size_weighted_persistence(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k);
// The highest score among the leading large subclusters of trial k
// (1..nc_ge_tszlist(k)); 0 when there is none.
int32_t highest_leading_persistence(const SubclusterTable& scores, int32_t k);
// The mean of each row j = 1..100 of a subcluster map over trials 1..T
// (entry j - 1 of the result).
std::vector<float> mean_row_sizes(const SubclusterTable& map, int32_t T);

// Chains of as_cluster_map links, trials 1..T, that hold at least one
// stable leading large subcluster (score at least clustering_threshold,
// label within 1..nc_ge_tszlist of its trial), counted once each.
int32_t count_persistent_chains(const SubclusterTable& scores, int32_t T);
// Writes "n_strings=" and that count to the run log.
void print_persistent_chains(const SubclusterTable& scores, int32_t T);

// Takes the events of cluster k labelled 100 out of it (cluster 0, label
// kept); returns how many.
int32_t remove_overflow_label_events(int32_t k);
// Whether any entry is false.
bool any_false(std::span<const bool> flags);
// Sample standard deviations of x and y over about 1000 evenly spaced
// points (1, 1 + s, 1 + 2s, ... with s = n / 1000 + 1); 0 with fewer than
// two points.
void point_set_spread(const float* x, const float* y, int32_t n, float& sd_x, float& sd_y);

// Self-test of the template shift measure: Gaussian templates of height 100
// (sd 3 points) centred on the middle template point of channel 1 in the
// two slots above n_clusters, the second displaced by `shift` points;
// events 1 and 2 in the first slot and event 3 in the second, so that the
// second is the shifted one; returns the shift get_template_shift measures.
// Everything it set (slots, lists, the events' clusters, the shift flag) is
// put back. 0 when the slots do not exist.
float template_shift_self_test(float shift);

// When n_clusters exceeds max_clusters: the box "Number of clusters has
// reached upper limit" (caption "Warning!") and n_clusters cut to
// max_clusters; returns true then.
bool guard_cluster_limit();
