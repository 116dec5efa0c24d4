// Feature points of principal components: the (time offset, channel)
// places on the spike waveform at which every event of a cluster (or of a
// cluster pair) is sampled before its principal components are found. The
// Sorting strategy dialog's "method" chooses how: spread evenly over the
// template channels ("distributed"), where the template's spread is largest
// ("max variance"), where the events' amplitudes are most varied ("max
// entropy"), where the template is largest or steepest near the main
// channel ("voltage magnitude", "voltage gradient"), or both on the
// template channels ("voltage plus gradient"). At most pc_point_limit
// points are chosen, the best first.
//
// Reads the cluster's template, spread and template channel list (which
// must be current), the channel positions and masks, and the events; keeps
// nothing between calls, so several threads may choose at once.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t max_pc_candidates = 5000;
constexpr int32_t max_pc_points = 100;  // largest pc_point_limit

// Values of pc_point_selection (the combo box lists them in the order
// distributed, max variance, max entropy, voltage magnitude, voltage
// gradient, voltage plus gradient).
enum PcPointSelection : int32_t {
  pc_points_max_variance = -1,
  pc_points_distributed = 0,
  pc_points_max_entropy = 1,
  pc_points_voltage_magnitude = 2,
  pc_points_voltage_gradient = 3,
  pc_points_voltage_plus_gradient = 4,
};

// Feature points: offsets (samples from the event's alignment sample,
// negative before it) and channels, as two parallel lists.
struct FeaturePoints {
  std::vector<int32_t> offsets;
  std::vector<int32_t> channels;
  int32_t count() const { return int32_t(offsets.size()); }
  void clear() {
    offsets.clear();
    channels.clear();
  }
  void add(int32_t offset, int32_t channel) {
    offsets.push_back(offset);
    channels.push_back(channel);
  }
};

// The feature points of cluster (or template slot) k by pc_point_selection.
// A method value outside -1..4 writes "Error in pc_point_selection flag"
// and the value to the run log and selects as "max variance". Without a
// template channel the template methods give no point.
void select_pc_points(FeaturePoints& points, int32_t k);

// The "max entropy" candidates, ranked, without the pc_point_limit cut
// (at most 5000): the amplitude entropy of the events at every template
// point of every unmasked channel within about 743 µm of k's main channel,
// weighted by a Gaussian of the distance (s.d. 200 µm). Single mode: the
// events of cluster k; pair mode: the events select_pair_events(a, b)
// chooses, k being the slot of the pair's combined template.
// scores, when given, receives the ranked scores.
void get_pc_candidate_points(int32_t a, int32_t b, FeaturePoints& points, int32_t k, bool pair_mode,
                             std::vector<float>* scores = nullptr);

// The effective point limit: pc_point_limit within 1..100.
int32_t pc_point_cap();
// The "distributed" spreading: for each channel in order a number of
// offsets from s0 to the window's last in proportion to its height (its
// share of pc_point_cap() points), evenly spaced, one point per offset.
void distribute_points_by_height(const std::vector<int32_t>& channels, const std::vector<float>& heights, int32_t s0,
                                 FeaturePoints& out);
// The candidates by descending score (index_sort's ascending order read
// from the end, so equal scores come in the reverse of its order), with
// their scores when asked.
void rank_feature_candidates(const FeaturePoints& candidates, const std::vector<float>& scores, FeaturePoints& out,
                             std::vector<float>* ranked_scores = nullptr);
// Keeps the first pc_point_cap() points.
void cut_feature_points_to_limit(FeaturePoints& points);

// Cuts a ranked score list at its first score below 5% of the top score;
// returns the number of scores before it.
int32_t cut_scores_below_five_percent(const std::vector<float>& ranked_scores);
