// Two development measures of the noise of a test recording that no menu
// offers: the autocorrelation by channel distance and lag (how the noise of
// neighbouring sites is related in space and time), and the noise of the
// longest stretch without events.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t st_distance_bins = 30;  // bins of 50 µm: 0, 50, ..., 1450
constexpr int32_t st_lags = 50;

// Correlation by distance bin j (1..30, channel pairs closer than j × 50
// µm and at least (j - 1) × 50) and lag k (0..49): the mean product of
// sample i of channel a and sample i + k of channel b over the pairs a <= b
// of the bin and the unmasked samples, in percent of bin 1's lag-0 mean.
// Samples are taken in order until the one after which bin 1 holds more
// than 800,000,000 lag-0 products. The sums are exact, whatever the thread
// count.
struct SpatiotemporalCorrelation {
  int32_t n_bins = 0;  // the highest bin with a lag-0 product
  std::array<std::array<double, st_lags>, st_distance_bins> value{};
  std::array<std::array<int64_t, st_lags>, st_distance_bins> count{};
};
// False with `why` when there is no record or every sample is masked or
// zero.
bool spatiotemporal_correlation(SpatiotemporalCorrelation& result, std::string& why);

// The run-log table (distance, lag 0, lag 1, counts), the text file
// "ST-autocorrelation.txt" (one line of 50 values per bin) in the
// recording's folder (the working folder when there is none), and the
// graph of lags 0..4 against distance. False (with a message) when there is
// nothing to measure or the file cannot be written.
bool spatiotemporal_noise_autocorrelation();

// The longest gap between events consecutive in time, in samples (the
// first of equal ones), with its two ends. 0 with fewer than two events.
struct EventFreeInterval {
  int32_t start = 0, end = 0;
  int32_t samples() const { return end - start; }
};
EventFreeInterval find_longest_event_free_interval();

// The longest gap in seconds. When it is positive and both ends lie beyond
// sample 49, channel 1 becomes the current channel and the run log gets
// "t free=" with the gap, channel 1's autocorrelation inside the gap at
// lags 0..29 (percent of lag 0, one line each), and the mean zero-lag
// product of the channel pairs inside the gap per 50-µm distance bin 1..30
// (distance, percent of bin 1, products).
double longest_event_free_interval();
