// Time-domain and spatial steps of the Transform/filter command. The loops
// over samples are cut into blocks that threads share out; every sample's
// result is computed exactly as in one serial pass, so the thread count
// never changes the data.
#include "conditioning/sample_transforms.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace {

// Rewrites rows of 16-bit samples in place, with each row pointer standing at the channel's first
// sample. Steps that look at one value at a time go through a lookup table, while steps that mix
// neighbours in time or space first set aside the original values they still need. Work on single
// channels is shared out by channel and work across channels by block of samples, so no two
// threads write the same sample. A channel beyond the end of the mask list counts as unmasked.
constexpr int64_t sample_block = 4096;

// A count of 1 makes the parallel regions run serially, so one loop body serves both modes.
int thread_count(bool parallel) { return parallel ? std::max(1, omp_get_max_threads()) : 1; }

// Progress steps owed for finishing samples start+1 .. end of n, one per
// hundredth of the record.
int hundredths_crossed(int64_t start, int64_t end, int64_t n) {
  if (n <= 0) return 0;
  // Both terms are rounded down at block borders, so the steps of consecutive blocks add up to
  // exactly 100. With n = 10,000, samples 0 to 1,024 give 10 and the last block, 9,216 to 10,000,
  // gives 100 - 92 = 8.
  return int(end * 100 / n - start * 100 / n);
}

}  // namespace

// A step whose result depends on the sample value alone is a table of
// 65,536 entries, computed with the step's own arithmetic.
struct SampleTable {
  std::vector<int16_t> value = std::vector<int16_t>(65536);
  std::vector<uint8_t> clipped = std::vector<uint8_t>(65536);
  template <class F>
  explicit SampleTable(F f) {
    // The counter is 32 bits wide because a 16-bit one could never pass 32767 to end the loop.
    // Entry v + 32768 holds the result for v: -32768 goes to 0, and 32767 to 65535.
    for (int32_t v = -32768; v <= 32767; ++v) {
      int64_t c = 0;
      value[size_t(v + 32768)] = f(int16_t(v), c);
      clipped[size_t(v + 32768)] = uint8_t(c != 0);
    }
  }
  // Returns how many samples saturated. It only reads the table, so several threads can share one.
  int64_t apply(int16_t* x, int64_t n) const {
    int64_t c = 0;
    for (int64_t t = 0; t < n; ++t) {
      const size_t k = size_t(int32_t(x[t]) + 32768);
      c += clipped[k];
      x[t] = value[k];
    }
    return c;
  }
};

int64_t subtract_channel_means(const std::vector<int16_t*>& channels, int64_t n_samples,
                               const std::vector<float>& mean, bool parallel,
                               const ProgressBar& bar) {
  const int n = int(channels.size());
  int64_t total = 0;
#pragma omp parallel for num_threads(thread_count(parallel)) schedule(static) reduction(+ : total)
  for (int c = 0; c < n; ++c) {
    const float m = mean[size_t(c)];
    // The mean differs by channel, so each gets its own table. With a mean of 100, a sample of
    // -32700 would become -32800; it is stored as -32768 and counted.
    const SampleTable table(
        [m](int16_t v, int64_t& clipped) { return saturate_sample(round_half_away(float(v) - m), clipped); });
    total += table.apply(channels[size_t(c)], n_samples);
    progress_step(bar);
  }
  return total;
}

int64_t remove_common_mean(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                           int64_t n_samples, bool parallel, const ProgressBar& bar) {
  std::vector<int16_t*> live;
  for (size_t c = 0; c < channels.size(); ++c)
    if (!(c < masked.size() && masked[c])) live.push_back(channels[c]);
  // At least 1, so that records under 100 samples do not cause a division by zero in the progress
  // step.
  const int64_t step_every = std::max<int64_t>(1, n_samples / 100);
  // Rounded up so that a partial block is included: 10,000 samples make 3 blocks, the last with
  // 1,808 samples.
  const int64_t n_blocks = (n_samples + sample_block - 1) / sample_block;
  int64_t total = 0;
  const float u = float(live.size());
#pragma omp parallel num_threads(thread_count(parallel)) reduction(+ : total)
  {
    // Declared inside the parallel region, so each thread adds up in its own buffer.
    std::vector<float> sum(static_cast<size_t>(sample_block));
#pragma omp for schedule(static)
    for (int64_t b = 0; b < n_blocks; ++b) {
      const int64_t t0 = b * sample_block;
      const int64_t len = std::min(sample_block, n_samples - t0);
      // With every channel masked, u is 0 and the division below must not run; the progress still
      // advances.
      if (!live.empty()) {
        std::fill(sum.begin(), sum.begin() + len, 0.0f);
        for (int16_t* x : live)
          for (int64_t t = 0; t < len; ++t) sum[size_t(t)] += float(x[t0 + t]);
        // The mean of the whole block is finished before any channel is rewritten, so all channels
        // lose the same value. Samples 10, 20 and 60 have mean 30 and become -20, -10 and 30.
        for (int64_t t = 0; t < len; ++t) sum[size_t(t)] /= u;
        int64_t clipped = 0;
        for (int16_t* x : live)
          for (int64_t t = 0; t < len; ++t)
            x[t0 + t] = round_saturate(float(x[t0 + t]) - sum[size_t(t)], clipped);
        total += clipped;
      }
      progress_step(bar, int((t0 + len) / step_every - t0 / step_every));
    }
  }
  return total;
}

// Rounds up to a multiple of 1000: 2,500 gives 3,000, and 3,000 stays 3,000.
int64_t smooth_121_end(int64_t n_samples) { return (n_samples + 999) / 1000 * 1000; }

void smooth_121_channel(int16_t* x, int64_t n_samples) {
  const int64_t end = smooth_121_end(n_samples);
  // Keeps the original of the previous sample, since x[i - 1] has been overwritten by the time it
  // is needed. The row must have a readable sample before its start and one after the rounded end.
  int32_t prev = x[-1];
  for (int64_t i = 0; i < end; ++i) {
    const int32_t cur = x[i];
    const int32_t next = x[i + 1];
    // The two integer divisions truncate separately: 3, 5, 4 gives 7 / 4 + 5 / 2 = 1 + 2 = 3, not
    // 4.25 cut to 4. The result cannot leave the 16-bit range, so no clamp is needed.
    x[i] = int16_t((prev + next) / 4 + cur / 2);
    prev = cur;
  }
}

void smooth_121(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                int64_t n_samples, bool parallel, const ProgressBar& bar) {
  const int n = int(channels.size());
#pragma omp parallel for num_threads(thread_count(parallel)) schedule(static)
  for (int c = 0; c < n; ++c) {
    if (!(size_t(c) < masked.size() && masked[size_t(c)])) smooth_121_channel(channels[size_t(c)], n_samples);
    // Masked channels advance the bar too, keeping the total at one step per channel.
    progress_step(bar);
  }
}

int16_t compress_sample(int16_t v, float p_uv, float uv_per_bit) {
  const float x = float(v) * uv_per_bit / p_uv;
  const float ax = std::fabs(x);
  // At ax = 1 this gives 0.75, and it levels off towards 3. With p_uv 150 and 1 uV per bit, 150
  // becomes 112.5, rounded to 113, 450 becomes 225, and larger samples approach 450.
  float y = 3.0f * ax / (ax + 3.0f);
  if (!(x > 0.0f)) y = -y;
  // The count is dropped: the curve never enlarges a value, so nothing saturates.
  int64_t clipped = 0;
  return saturate_sample(round_half_away(y * p_uv / uv_per_bit), clipped);
}

void compress_channels(const std::vector<int16_t*>& channels, int64_t n_samples, float p_uv,
                       float uv_per_bit, bool parallel, const ProgressBar& bar) {
  const int n = int(channels.size());
  if (!(p_uv > 0.0f) || !(uv_per_bit > 0.0f)) return;
  // The curve is the same for all channels, so one table is built before the loop and shared.
  const SampleTable table([=](int16_t v, int64_t&) { return compress_sample(v, p_uv, uv_per_bit); });
#pragma omp parallel for num_threads(thread_count(parallel)) schedule(static)
  for (int c = 0; c < n; ++c) {
    table.apply(channels[size_t(c)], n_samples);
    progress_step(bar);
  }
}

SmoothingWeights make_smoothing_weights(int32_t n_channels, const std::vector<bool>& masked,
                                        const std::function<float(int32_t, int32_t)>& distance,
                                        float sigma_um) {
  SmoothingWeights sw;
  // One extra entry lets channel numbers from 1 serve as indices; entry 0 stays empty.
  sw.neighbours.assign(size_t(n_channels) + 1, {});
  sw.weight_sum.assign(size_t(n_channels) + 1, 0.0f);
  // The empty lists and zero sums make spatial_smooth_channels leave every channel alone.
  if (!(sigma_um > 0.0f)) return sw;
  auto is_masked = [&](int32_t c) { return size_t(c - 1) < masked.size() && masked[size_t(c - 1)]; };
  const float cutoff = 3.0f * sigma_um;
  const double two_sigma_sq = 2.0 * double(sigma_um) * double(sigma_um);
  for (int32_t i = 1; i <= n_channels; ++i) {
    if (is_masked(i)) continue;
    float sum = 0.0f;
    for (int32_t j = 1; j <= n_channels; ++j) {
      if (is_masked(j)) continue;
      const float d = distance(i, j);
      if (!(d < cutoff)) continue;
      // At a distance of one sigma the weight is exp(-0.5), about 0.61; at the cutoff of three
      // sigma it has fallen to about 0.01. A channel is its own neighbour, with weight 1 at
      // distance 0.
      const float w = float(std::exp(-double(d) * double(d) / two_sigma_sq));
      sw.neighbours[size_t(i)].push_back({j, w});
      sum += w;
    }
    // Kept per channel because one at the edge of the array has fewer neighbours and so a smaller
    // sum to divide by.
    sw.weight_sum[size_t(i)] = sum;
  }
  return sw;
}

void spatial_smooth_channels(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                             int64_t n_samples, const SmoothingWeights& weights, bool parallel,
                             const ProgressBar& bar) {
  const int32_t n = int32_t(channels.size());
  auto is_masked = [&](int32_t c) { return size_t(c - 1) < masked.size() && masked[size_t(c - 1)]; };
  std::vector<int32_t> targets;
  for (int32_t i = 1; i <= n; ++i)
    if (!is_masked(i) && size_t(i) < weights.neighbours.size() && weights.weight_sum[size_t(i)] > 0.0f)
      targets.push_back(i);
  const int64_t block = 1024;
  const int64_t n_blocks = (n_samples + block - 1) / block;
#pragma omp parallel num_threads(thread_count(parallel))
  {
    // Unsmoothed values of the block, channel by channel.
    std::vector<float> orig(size_t(n) * size_t(block));
    std::vector<float> acc(static_cast<size_t>(block));
#pragma omp for schedule(static)
    for (int64_t b = 0; b < n_blocks; ++b) {
      const int64_t t0 = b * block;
      const int64_t len = std::min(block, n_samples - t0);
      // All channels are copied before any is rewritten; otherwise a later target would average
      // neighbours that were already smoothed. Masked rows are copied too, which keeps the row
      // position at channel - 1.
      for (int32_t c = 1; c <= n; ++c) {
        const int16_t* x = channels[size_t(c - 1)] + t0;
        float* o = orig.data() + size_t(c - 1) * size_t(block);
        for (int64_t t = 0; t < len; ++t) o[t] = float(x[t]);
      }
      int64_t clipped = 0;
      for (int32_t i : targets) {
        std::fill(acc.begin(), acc.begin() + len, 0.0f);
        for (const SmoothingNeighbour& nb : weights.neighbours[size_t(i)]) {
          const float* o = orig.data() + size_t(nb.channel - 1) * size_t(block);
          for (int64_t t = 0; t < len; ++t) acc[size_t(t)] += o[t] * nb.weight;
        }
        const float w = weights.weight_sum[size_t(i)];
        int16_t* x = channels[size_t(i - 1)] + t0;
        for (int64_t t = 0; t < len; ++t) x[t] = round_saturate(acc[size_t(t)] / w, clipped);
      }
      progress_step(bar, hundredths_crossed(t0, t0 + len, n_samples));
    }
  }
}

void causal_smooth(const std::vector<int16_t*>& channels, const std::vector<bool>& masked,
                   int64_t n_samples, bool parallel) {
  const int n = int(channels.size());
#pragma omp parallel for num_threads(thread_count(parallel)) schedule(static)
  for (int c = 0; c < n; ++c) {
    if (size_t(c) < masked.size() && masked[size_t(c)]) continue;
    int16_t* x = channels[size_t(c)];
    // Reads two samples before the row's start, which the caller must provide.
    float v1 = x[-1], v2 = x[-2];
    for (int64_t t = 0; t < n_samples; ++t) {
      const float v0 = x[t];
      // Uses original values only, not earlier outputs: 101 after 50 and 20 gives 60.6 + 15 + 2 =
      // 77.6, truncated to 77.
      const float y = std::trunc(0.6f * v0 + 0.3f * v1 + 0.1f * v2);
      x[t] = int16_t(std::max(-32768.0f, std::min(32767.0f, y)));
      // v2 must take over v1 before v1 is replaced, or both would hold the current sample.
      v2 = v1;
      v1 = v0;
    }
  }
}

bool copy_samples_to_next_channel(const std::vector<int16_t*>& channels, int64_t n_samples, int64_t first,
                                  int64_t last) {
  // Checked before any copy. The range counts from 1 with both ends included: 5 to 8 covers x[4]
  // to x[7].
  if (first < 1 || last > n_samples || first > last) return false;
  // From the last channel down, so that each row receives the samples the
  // channel before it held, not a copy already passed on.
  for (size_t c = channels.size(); c-- > 1;)
    std::copy(channels[c - 1] + (first - 1), channels[c - 1] + last, channels[c] + (first - 1));
  return true;
}
