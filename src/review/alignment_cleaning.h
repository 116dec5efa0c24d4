// Alignment cleaning: every clustered event is scored by the sharpness of
// its best fit to its cluster's template, relative to the size of the
// template, and events scoring below mark_threshold are marked (label 2)
// or taken out of their cluster. One cluster for the View dialog's
// "Realignment clean" marking; all clusters, in parallel over clusters,
// for the Post-process dialog's alignment row.
//
// Reads the event list, templates, template channel lists and
// mark_threshold; writes event_cluster and sub_cluster_assignments, and
// rebuilds the template and position of every cluster that lost events.
// The caller holds the sorting-state lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// sqrt(Σ v² / (n × n_template_points)) over cluster k's template on its n
// template channels, single precision; 0 without channels.
float template_rms(int32_t k);

// 5 (2 − 1.14 rms^¼ + log10 c) for a positive curvature c, else 0.
float alignment_score(float curvature, float rms);

// Cleans cluster k. mark true: every event of k gets label 2 when its score
// is below mark_threshold (counted in n_marked), else label 0. mark false:
// those events leave the cluster with label 0 (counted in n_removed); the
// others are unchanged. A cluster without template channels measures no
// curvature: its events score 0. On the records layout of an event-based
// recording an event whose own record (its channel, its tetrode) covers
// none of k's template channels has nothing to be scored by and is not
// judged: marking gives it label 0 and removal leaves it, as an event above
// the threshold; the run log says how many ("2 events have no record on
// the template channels: not judged"). The template is not rebuilt here.
void alignment_clean_one_cluster(int32_t k, int32_t& n_removed, int32_t& n_marked, bool mark);

// Cleans clusters 1..n_clusters as above, in parallel over clusters when
// multi_threaded is set (the result is that of the serial loop), then
// rebuilds the template and position of every cluster that lost events. A
// cluster that loses every event keeps its number. progress, when given,
// receives the share of clusters done (0..100, only forward) from whichever
// thread finished one. Writes "n_marked, n_cleaned=" with both totals to
// the run log, then, when the run met events it did not judge, one line
// with their count.
void alignment_clean_all_clusters(const std::function<void(int32_t)>& progress, int32_t& n_cleaned,
                                  int32_t& n_marked, bool mark);

// A test of two clusters' curvatures: with the log-sharpness statistics of
// a and b (each against its own template channels), every event of a or b
// in index order gets one line in the text file at path: 1 when it is in b
// else 0 (I4), 2 blanks, ln of its curvature against a (F8.3, -5.000 for
// none), 2 blanks, the same against b, 2 blanks, then mean and deviation of
// a and of b (4 x F8.4), CR LF. With za = ln ca - mean_a -
// alignment_sd_limit sd_a and zb likewise, an event of a with zb > za moves
// to b and one of b with zb < za to a, realigned by squared difference
// within the realignment window against its new template; n_moved counts
// them. Templates are not rebuilt. False (the reason in the run log) when
// the file cannot be written (nothing moves when it cannot be created), or
// when a and b are not two clusters.
bool write_template_sharpness_test(int32_t a, int32_t b, int32_t& n_moved,
                                   const std::string& path = "test sharpness values.dat");
