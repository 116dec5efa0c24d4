// "Within" and "Across" of the autocorrelation tool: how stable a unit's
// firing pattern is against the differences between units. Within
// compares, for every unit that passes the unit limits, the histogram of
// the first half of its spikes with that of the second half; Across the
// first half of every unit with the second half of every other. Both plot
// the similarity against the number of spikes: across-unit points as set
// 1, within-unit points as set 2.
#pragma once

#include <cstdint>
#include <vector>

// The sample that splits unit k's spikes into halves: the time of its
// (count / 2)-th event in list order (count as when the dialog opened; the
// unit's own events when it has fewer now), its first event when that is
// at most 1; 1 for a unit without events.
int32_t acf_half_split(int32_t k);

// Similarity of a and b over the whole recording, or of the two halves of
// a when a = b.
float compare_unit_acfs(int32_t a, int32_t b);

struct AcfCorrelationPoint {
  int32_t n = 0;  // spike count (mean count of a pair)
  float r = 0.0f;
};
std::vector<AcfCorrelationPoint> get_within_unit_correlations();
// Ordered pairs of eligible units (a up to n_clusters - 1, b any other):
// the first half of a against the second half of b; at most 5000. Each
// pair dropped beyond them writes acf_cross_pairs_exceeded_line to the run
// log, the first acf_cross_pair_lines of them; past those one line counts
// the rest ("<n> further pairs dropped past the limits of arrays rvals and
// nvals").
constexpr int32_t acf_max_cross_pairs = 5000;
constexpr int32_t acf_cross_pair_lines = 10;
inline constexpr const char* acf_cross_pairs_exceeded_line = "!!!!!!!!!!!! Limits of arrays rvals and nvals exceeded";
std::vector<AcfCorrelationPoint> get_cross_unit_correlations();

void plot_within_unit_correlations(const std::vector<AcfCorrelationPoint>& points);
void plot_cross_unit_correlations(const std::vector<AcfCorrelationPoint>& points);
void within_unit_correlation();
void across_unit_correlation();
