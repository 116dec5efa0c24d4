// 1/f filter: divides the power of each frequency bin k by (k + 1)/100,
// removes each block's mean and its component at half the sampling rate,
// then rescales each channel so that its standard deviation over a fixed
// window equals the channel's noise level measured before filtering.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "conditioning/frequency_filters.h"
#include "numerics/statistics.h"

// The filter works on each channel through a float copy in microvolts: the spectrum step reshapes
// the copy block by block, the s.d. is measured over a window, and only then are rescaled integers
// written back. Channels may run in parallel, sharing the read-only step while each thread owns
// its work buffers and copy. The step's gains are amplitudes, hence the square root of the power
// weight: bin 99 gets 1 and bin 399 gets 0.5, each also times 1/fft_block_points.
SpectrumStep one_over_f_spectrum_step() {
  SpectrumStep st;
  st.gain.resize(size_t(fft_block_half) + 1);
  const float scale = 1.0f / float(fft_block_points);
  st.gain[0] = 0.0f;
  st.gain[size_t(fft_block_half)] = 0.0f;
  for (int32_t k = 1; k < fft_block_half; ++k)
    st.gain[size_t(k)] = float(10.0 / std::sqrt(double(k) + 1.0)) * scale;
  return st;
}

// Full-length table, symmetric about the half-way bin: entries k and fft_block_points - k both
// hold 100/k, so 1 at k = 100. Entry 0 stays 0.
std::vector<float> one_over_f_weight_table() {
  std::vector<float> w(size_t(fft_block_points), 0.0f);
  for (int32_t k = 1; k <= fft_block_half; ++k)
    w[size_t(k)] = w[size_t(fft_block_points - k)] = float(100.0 / double(k));
  return w;
}

// A record of 5,000,000 samples gives 3,000,000 to 5,000,000; one of 2,000,000 ends before the
// start, so all of it is used, counted from 1.
void one_over_f_window(int64_t n_samples, int64_t& first, int64_t& last) {
  first = 3000000;
  last = std::min<int64_t>(20000000, n_samples);
  if (first > last) {
    first = 1;
    last = n_samples;
  }
}

namespace {

constexpr int max_overflow_lines_per_channel = 10;

// Filters one channel through its real copy w and stores it rescaled.
int64_t one_over_f_channel(int c, int16_t* x, int64_t n, float uv_per_bit, float noise_ad,
                           const SpectrumStep& st, BlockWork& bw, float* w,
                           std::vector<std::string>& lines) {
  for (int64_t t = 0; t < n; ++t) w[t] = float(x[t]) * uv_per_bit;
  filter_real_channel_in_blocks(w, n, st, bw);
  int64_t first, last;
  one_over_f_window(n, first, last);
  float sigma = 0.0f;
  if (last - first >= 1) std_dev_range(w, n, first, last, sigma);
  // The negated test also turns a NaN into 0, which selects the branch without rescaling.
  if (!(sigma > 0.0f)) sigma = 0.0f;
  const float noise = uv_per_bit * noise_ad;
  float factor = 1.0f / uv_per_bit;
  char line[160];
  if (sigma > 0.0f && noise > 0.0f) {
    // With noise 10 uV, s.d. 20 uV and 0.5 uV per bit the factor is 1: a filtered 20 uV is stored
    // as 20 counts, which is 10 uV.
    factor = (noise / sigma) / uv_per_bit;
  } else {
    std::snprintf(line, sizeof line, "1/f filter: channel %d not rescaled (noise %.3f uV, s.d. %.3f)",
                  c, double(noise), double(sigma));
    lines.push_back(line);
  }
  int64_t clipped = 0;
  int n_lines = 0;
  for (int64_t t = 0; t < n; ++t) {
    const float v = w[t] * factor;
    const int32_t r = round_half_away(v);
    if (r > 32767 || r < -32767) {
      if (n_lines < max_overflow_lines_per_channel) {
        std::snprintf(line, sizeof line, "2 byte overflow %lld %.1f", (long long)(t + 1), double(v));
        lines.push_back(line);
      }
      // Counting goes on past the line limit, so the summary below gives the full number.
      ++n_lines;
    }
    x[t] = saturate_sample(r, clipped);
  }
  if (n_lines > max_overflow_lines_per_channel) {
    std::snprintf(line, sizeof line, "2 byte overflow on %d samples of channel %d", n_lines, c);
    lines.push_back(line);
  }
  std::snprintf(line, sizeof line, "Channel %5d noise %10.3f uV  s.d. %12.4f", c, double(noise),
                double(sigma));
  lines.push_back(line);
  return clipped;
}

}  // namespace

bool one_over_f_filter_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                                float uv_per_bit, const std::vector<float>& noise,
                                bool parallel, const ProgressBar& bar, int64_t& clipped,
                                std::vector<std::string>* log) {
  clipped = 0;
  const int n = int(channels.size());
  if (n == 0 || n_samples <= 0) return true;
  if (!(uv_per_bit > 0.0f) || noise.size() < size_t(n)) return false;
  // Keeps the byte size of a channel copy within size_t.
  if (uint64_t(n_samples) > SIZE_MAX / sizeof(float)) return false;
  int n_threads = parallel ? std::max(1, omp_get_max_threads()) : 1;
  // Each thread holds a whole channel as floats, so threads beyond the channel count would only
  // cost memory.
  n_threads = std::min(n_threads, n);
  std::vector<BlockWork> work(static_cast<size_t>(n_threads));
  std::vector<float*> copies(static_cast<size_t>(n_threads), nullptr);
  bool ok = true;
  // All memory is obtained before any channel is touched, so a failed allocation returns false
  // with the record unchanged.
  for (int i = 0; i < n_threads && ok; ++i) {
    ok = allocate_block_work(work[size_t(i)]);
    if (ok) copies[size_t(i)] = new (std::nothrow) float[size_t(n_samples)];
    ok = ok && copies[size_t(i)] != nullptr;
  }
  if (!ok) {
    for (auto& w : work) free_block_work(w);
    for (float* p : copies) delete[] p;
    return false;
  }
  const SpectrumStep st = one_over_f_spectrum_step();
  // One list per channel lets threads write without locking and keeps the log in channel order.
  std::vector<std::vector<std::string>> lines(static_cast<size_t>(n));
  int64_t total = 0;
#pragma omp parallel for num_threads(n_threads) schedule(dynamic, 1) reduction(+ : total) if (n_threads > 1)
  for (int c = 0; c < n; ++c) {
    const int t = omp_get_thread_num();
    total += one_over_f_channel(c + 1, channels[size_t(c)], n_samples, uv_per_bit, noise[size_t(c)],
                                st, work[size_t(t)], copies[size_t(t)], lines[size_t(c)]);
    progress_step(bar, 2);
  }
  for (auto& w : work) free_block_work(w);
  for (float* p : copies) delete[] p;
  clipped = total;
  if (log)
    for (auto& l : lines) log->insert(log->end(), l.begin(), l.end());
  return true;
}
