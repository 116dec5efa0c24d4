// The overlapped-block scheme shared by the frequency-domain filters of the
// Transform/filter command (Butterworth, mains notch, hardware phase
// correction, 1/f): a channel is cut into 2^20-point blocks that share 65
// samples, each block is tapered by 64-sample linear ramps at both ends,
// transformed, multiplied bin by bin by a spectrum step, transformed back
// and written back, the first 64 samples of every block after the first
// being added to the previous block's output (the ramps' weights add up to
// exactly 1 there). The transforms are FFTW's single-precision real
// transforms, with the plans of filter_plans.h, which are the same on every
// run so that the same data always give the same samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <fftw3.h>

namespace platform { class Dialog; }

constexpr int32_t fft_block_points = 1 << 20;           // transform length
constexpr int32_t fft_block_half = fft_block_points / 2;  // bin of half the sampling rate
constexpr int32_t block_ramp_length = 64;
constexpr int32_t block_shared_samples = 65;

// What one block's spectrum is multiplied by, bin k = 0 .. 2^19 (the
// mirror bins of a real signal follow). The inverse transform's 2^-20
// scale is folded into the factors. With `rotation` empty, bin k is
// multiplied by gain[k]; otherwise by rotation[k].
struct SpectrumStep {
  std::vector<float> gain;
  std::vector<std::complex<float>> rotation;
};
// A step that leaves every bin as it is (the scale only).
SpectrumStep identity_spectrum_step();

// The linear taper of both ends of b[0 .. L-1] over m points: elements i
// and L-1-i (i = 0 .. m-1) are multiplied by i/m, so the first m rise from
// 0 to (m-1)/m and the last m fall back to 0 (an element within m of both
// ends is multiplied twice; indices outside the array are skipped). Each
// block of the scheme below is tapered so with m = 64.
void taper_block_ends(float* b, int64_t L, int32_t m);

// Work array of one thread: the block, transformed in place (its half
// spectrum takes the block's room and two more reals: half the memory of
// two arrays, which lets eight threads' transforms run from the caches
// noticeably faster), and the process's two plans (filter_plans.h).
struct BlockWork {
  float* block = nullptr;
  fftwf_complex* spectrum = nullptr;  // = block
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
};
// False when the arrays cannot be allocated (nothing is then held).
bool allocate_block_work(BlockWork& w);
void free_block_work(BlockWork& w);

// Nearest integer, halves away from zero, as the filters round their real
// results into samples.
inline int32_t round_half_away(float x) {
  if (!(x == x)) return 0;  // never produced by a valid step; keeps the sample defined
  if (x > 2.0e9f) return 2000000000;
  if (x < -2.0e9f) return -2000000000;
  return x > 0.0f ? int32_t(x + 0.5f) : int32_t(x - 0.5f);
}
// A 32-bit result stored as a 16-bit sample saturates; `clipped` counts it.
inline int16_t saturate_sample(int32_t v, int64_t& clipped) {
  if (v > 32767) { ++clipped; return 32767; }
  if (v < -32768) { ++clipped; return -32768; }
  return int16_t(v);
}

// Both at once, in a form the compiler can vectorise: the same result as
// saturate_sample(round_half_away(x)) for every finite x; `clipped` counts
// the saturated samples.
inline int16_t round_saturate(float x, int64_t& clipped) {
  clipped += int64_t(x >= 32767.5f) + int64_t(x <= -32768.5f);
  x = std::min(std::max(x, -32768.0f), 32767.0f);
  return int16_t(int32_t(x + std::copysign(0.5f, x)));
}

// Filters one channel in place: x[0 .. n_samples-1] are samples 1..n.
// Results are rounded and saturated; returns the number of samples that
// had to be saturated.
int64_t filter_channel_in_blocks(int16_t* x, int64_t n_samples, const SpectrumStep& step,
                                 BlockWork& w);
// The same scheme on a channel of reals, written back unrounded.
void filter_real_channel_in_blocks(float* x, int64_t n_samples, const SpectrumStep& step,
                                   BlockWork& w);

// The progress bar a step advances (no dialog: none). Steps may come from
// several threads; the dialog record serialises them.
struct ProgressBar {
  platform::Dialog* dialog = nullptr;
  int id = 0;
};
void progress_step(const ProgressBar& bar, int n_steps = 1);

// Filters the given channels (each x[c] holding samples 1..n_samples) with
// one spectrum step, in parallel over channels when `parallel` is set
// (each thread with its own work arrays; the result does not depend on the
// thread count). One progress step per channel. Returns false, changing
// nothing, when the work arrays cannot be allocated; `clipped` receives
// the number of saturated samples.
bool filter_channels_in_blocks(const std::vector<int16_t*>& channels, int64_t n_samples,
                               const SpectrumStep& step, bool parallel, const ProgressBar& bar,
                               int64_t& clipped);
