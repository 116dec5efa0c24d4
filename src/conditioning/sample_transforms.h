// The sample-by-sample steps of the Transform/filter command: channel means
// to about zero, common-mean removal, the temporal 1:2:1 smooth, the
// compressive transform and the spatial smooth (a Gaussian-weighted mean
// over nearby channels). Each works on plain channel arrays (x[c][0] is
// sample 1 of channel c + 1) so that tests and benchmarks can call them
// directly; real results are rounded halves away from zero and saturate at
// -32768 / 32767, the number of saturated samples being returned.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "conditioning/block_filter.h"

// Every sample becomes round(sample - mean[c]) (32-bit reals).
int64_t subtract_channel_means(const std::vector<int16_t*>& channels, int64_t n_samples,
                               const std::vector<float>& mean, bool parallel,
                               const ProgressBar& bar);

// At each sample the mean over the unmasked channels (summed in 32-bit
// reals in channel order) is subtracted from every unmasked channel;
// masked channels are neither summed nor changed. The progress bar steps
// at every multiple of max(1, n_samples / 100).
int64_t remove_common_mean(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                           int64_t n_samples, bool parallel, const ProgressBar& bar);

// Last sample the 1:2:1 smooth rewrites: n_samples rounded up to a multiple
// of 1000 (the smooth runs in 1000-sample blocks into the spare samples).
int64_t smooth_121_end(int64_t n_samples);
// Non-recursive (v(i-1) + v(i+1)) / 4 + v(i) / 2 with truncating integer
// divisions, for samples 1 .. smooth_121_end(n). x points at sample 1 and
// must be readable from x[-1] (sample 0) to x[smooth_121_end(n)].
void smooth_121_channel(int16_t* x, int64_t n_samples);
void smooth_121(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                int64_t n_samples, bool parallel, const ProgressBar& bar);

// u -> 3u / (|u| / p + 3) in µV (p the 75% point, g µV per A/D unit).
int16_t compress_sample(int16_t v, float p_uv, float uv_per_bit);
void compress_channels(const std::vector<int16_t*>& channels, int64_t n_samples, float p_uv,
                       float uv_per_bit, bool parallel, const ProgressBar& bar);

// Spatial smooth weights: for each unmasked channel i (1-based), the
// unmasked channels j (i included, ascending) with d(i, j) < 3 sigma and
// their weights exp(-d^2 / (2 sigma^2)); the list is the dense weight row
// without its zeros, so the sums come out the same.
struct SmoothingNeighbour {
  int32_t channel;
  float weight;
};
struct SmoothingWeights {
  std::vector<std::vector<SmoothingNeighbour>> neighbours;  // index 1..n_channels
  std::vector<float> weight_sum;                              // W(i)
};
SmoothingWeights make_smoothing_weights(int32_t n_channels, const std::vector<bool>& masked,
                                        const std::function<float(int32_t, int32_t)>& distance,
                                        float sigma_um);
// Smooths every unmasked channel in place (all channels of a sample from
// the values before any is rewritten). masked is indexed 0..n-1.
void spatial_smooth_channels(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                             int64_t n_samples, const SmoothingWeights& weights, bool parallel,
                             const ProgressBar& bar);

// Causal smooth (no menu): each sample of each unmasked channel becomes
// trunc(0.6 v(t) + 0.3 v(t-1) + 0.1 v(t-2)) of the unsmoothed values (32-bit
// reals); x must be readable from x[-2].
void causal_smooth(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                   int64_t n_samples, bool parallel);

// Copies samples first..last (1-based) of each channel into the row of the
// next channel (no command uses it): channel c + 1 receives channel c's
// samples as they were, the first channel keeps its own and the last
// channel's are passed nowhere (the row after it is not a channel). False,
// changing nothing, when first..last is not a range within 1..n_samples.
bool copy_samples_to_next_channel(const std::vector<int16_t*>& channels, int64_t n_samples, int64_t first,
                                  int64_t last);
