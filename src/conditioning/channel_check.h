// The channel integrity check: finds channels of a continuous recording
// that may be faulty (shorted pairs, noisy or grounded channels, channels
// whose configured position does not match their signal). The correlation
// of two channels on a probe falls smoothly with their distance, so the
// check correlates every pair of nearby channels over a sample of time
// points, fits one curve of correlation against distance to all pairs,
// measures how far each channel's pairs lie from the curve, turns those
// measures into z-scores across channels and lists pairs that correlate
// almost fully and channels with extreme z-scores.
//
// State: channel_check_state (for the whole run, overwritten by each
// check). Reads the voltage record, channel_xy, channel_masked; writes
// fit_data of the calling thread. Runs on the GUI thread; the pair
// correlations run as a parallel loop with the serial result.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bounded_array.h"
#include "platform/dialog.h"

constexpr int32_t max_check_time_points = 10000;
constexpr int32_t max_channel_pairs = 10000;
constexpr int32_t max_problem_items = 16;
constexpr int32_t problem_item_length = 64;
constexpr float channel_check_start_cutoff = 750.0f;  // µm
// Draws of time points before the check gives up looking for valid ones.
constexpr int64_t max_time_point_draws = 100 * int64_t(max_check_time_points);

struct ChannelCheckState {
  float channel_check_cutoff = channel_check_start_cutoff;
  int32_t channel_check_seed = -1;
  int32_t n_channel_pairs = 0;
  std::vector<int32_t> channel_pair_a, channel_pair_b;  // 1-based: entry k of 1..n_channel_pairs
  std::vector<float> channel_pair_r;
  std::array<float, 21> channel_check_fit{};  // entries 1..20; 1..3 are a1, a2, a3
  bool fit_failed = false;                    // the last fit did not converge
  FixedTable<int32_t, 1, 4096> deviation_channel;  // ranking order; 0 past the last listed
  FixedTable<float, 1, 4096> rms_deviation;
  FixedTable<float, 1, 4096> signed_deviation;
  int32_t n_listed = 0;
  std::array<int32_t, max_problem_items + 1> problem_channel{};  // 1..16; -1 no channel
  std::vector<std::string> problem_items;  // the list's texts, 64 characters each
  bool check_include_masked = false;
  int32_t n_time_points = 0;  // time points the last sampling found
};
extern ChannelCheckState channel_check_state;

// Problem-list control of the Channel Check dialog.
constexpr int id_problem_list = 1018;

// A: the distance limit; shrunk by 0.9 at a time until fewer than 10000
// pairs of channels lie closer than it (only probes of 142 channels or more).
void get_channel_check_cutoff();
// B and C: the time points and the correlations of the pairs closer than
// the cutoff (masked channels included).
void sample_channel_pair_correlations();
// Whether pair k (1-based) takes part in the fit and the evaluation.
bool channel_pair_usable(int32_t k);
// The correlation of channels a and b over time points[0 .. n-1].
float channel_pair_correlation(const int32_t* time_points, int32_t n, int32_t a, int32_t b);
// D: the curve (1 + a1 a2 d^a3) / (1 + a2 d^a3) fitted to the usable pairs.
void fit_correlation_vs_distance();
// The fitted curve at distance d (µm).
float correlation_model(float d);
// E to G: deviations, z-scores, ranking and the problem list, written into
// the dialog's list 1018 (item 1 selected) when a dialog is given.
void evaluate_channel_problems(platform::Dialog* dialog);
// E and F alone: each listed channel's rms and signed deviation from the
// curve over its usable pairs, as z-scores across the listed channels,
// ranked by rms deviation (deviation_channel, rms_deviation,
// signed_deviation, n_listed). A listed channel with no usable pair gets
// the run-log line "npts=0 when nchan=" when log_empty_channels is set.
void compute_channel_deviations(bool log_empty_channels);

// Channel-swap validation (no menu or control starts it): how well the
// evaluation finds a mislocalised channel. Masked channels are left out
// (check_include_masked becomes false). For every pair i < j of unmasked
// channels the two positions in channel_xy are exchanged, the curve is
// refitted on the pair correlations as measured and the deviations and
// z-scores are computed; i and j count as found when their rms z-score is
// at least 2.5, every other channel at or above 2.5 as a false positive;
// then the positions are put back. The run log gets "***Using threshold =
// 2.5 criterion; Now on channel" and i for each channel, then "The
// Results", the header "#correct  out of    d        %" and one line per
// 100 µm class of separation that held exchanges (found, exchanged (two
// per exchange), the class centre in µm, percent found), a line of all
// classes, "Total false positives =", "Total swaps =" (two per exchange)
// and "FP rate =" (false positives x 100 / swaps). with_histograms adds the
// histograms of the rms z-scores (classes of 0.25 from -5 to 10; "Value
// falls outside histogram" for one beyond them) of the channels as they
// are and of the exchanged channels by class of separation. Afterwards the
// fit and the deviations are those of the channels where they are.
struct ChannelSwapResult {
  std::vector<int64_t> found, exchanged;  // by class k = trunc(d / 100) + 1, index 1..
  int64_t false_positives = 0;
  int64_t swaps = 0;  // channels exchanged, two per exchange
};
ChannelSwapResult validate_channel_swaps(bool with_histograms);
constexpr int32_t z_score_histogram_classes = 60;
// The histogram class 1..60 of an rms z-score (class 1 holds -5 .. -4.75),
// 0 outside -5 .. 10.
int32_t z_score_histogram_class(float z);
