// The two inputs of every principal-component comparison of a cluster
// pair: which events enter the covariance (a bounded subset, in proportion
// to the cluster sizes or in equal numbers from each cluster) and at which
// feature points they are sampled (chosen on a combined template of the
// pair, built with the pair's template shift in a spare template slot above
// the clusters). The pair comparison displays, the principal components of
// a pair and the pair overlap measure use them.
#pragma once

#include <cstdint>
#include <vector>

#include "templates/pc_points.h"

constexpr int32_t max_pair_events = 2000;
constexpr int32_t max_equal_pair_events = 1000;  // of each cluster

// At most 2000 events of a and b in proportion to their sizes, at least 10
// of each cluster that has 10: list = a's n_a events, then b's n_b, each
// an even subsample in increasing event order that includes the first.
void select_pair_events(int32_t a, int32_t b, std::vector<int32_t>& list, int32_t& n_a, int32_t& n_b);
// The same rule, as the overlap measure uses it after finding its axes.
void select_pair_events_for_overlap(int32_t a, int32_t b, std::vector<int32_t>& list, int32_t& n_a, int32_t& n_b);
// k = min(N_a, N_b, 1000) events of a, then k of b; n = 2k.
void select_pair_events_capped(int32_t a, int32_t b, std::vector<int32_t>& list, int32_t& n);

// Writes slot's template, spread and template channel list: the mean of
// a's and b's templates weighted by their event counts, the template of
// the shift cluster read `shift` samples earlier (interpolated), the
// spreads combined as sqrt(f_a SD_a^2 + f_b SD_b^2). False when the slot
// is out of range or its storage cannot be had (nothing written).
bool make_pair_template(int32_t a, int32_t b, int32_t slot, float shift, int32_t shift_cluster);

// make_pair_template, then the feature points of the slot by
// pc_point_selection ("max entropy" over the events of select_pair_events).
void select_pair_pc_points(int32_t a, int32_t b, float shift, int32_t shift_cluster, FeaturePoints& points,
                           int32_t slot);

// Older choices of a pair's feature points, which nothing calls: on the
// union of the two template channel lists (a's channels, then b's not
// listed yet) rather than on a combined template, the shifted cluster's
// template read `shift` samples earlier (interpolated). Each candidate
// (template point of a union channel) is scored and the candidates ranked
// by descending score, cut to pc_point_limit:
// - voltage_magnitude: the larger of |Ta| and |Tb|;
// - voltage_gradient: the larger of the two |T(p+1) - T(p-1)| (points
//   2..n-1; the shifted cluster's gradient is 0 where its place p - shift
//   lies outside 2..n-1);
// - voltage_plus_gradient: the larger of gradient + |T|/2 (writes "get
//   paired channels a b" to the run log first);
// - template_difference: |Ta - Tb|;
// - amplitude_entropy: the entropy of the amplitudes (5 µV bins from about
//   -505 to +505 µV, amplitudes beyond counted in the end bins) of the
//   events select_pair_events chooses, the shifted cluster's event times
//   moved by the shift (sampled `shift` samples later);
// - distributed: not ranked; per union channel a number of points in
//   proportion to the mean of the two p-p heights, spread evenly over the
//   window, as the "distributed" method.
enum class UnionPointSelection {
  voltage_magnitude,
  voltage_gradient,
  voltage_plus_gradient,
  template_difference,
  amplitude_entropy,
  distributed,
};
void select_pair_pc_points_on_union(int32_t a, int32_t b, float shift, int32_t shift_cluster,
                                    UnionPointSelection how, FeaturePoints& points);
