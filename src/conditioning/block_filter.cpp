// The overlapped-block scheme of the frequency-domain filters: loading,
// tapering, transforming and writing back 2^20-point blocks of one channel,
// and the parallel loop over channels that the filters share.
#include "conditioning/block_filter.h"

#include <omp.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "conditioning/filter_plans.h"
#include "platform/dialog.h"

namespace {

constexpr float inverse_scale = 1.0f / float(fft_block_points);

// Bins from which on the step's factor is the plain inverse scale 2^-20
// (the high-pass leaves two thirds of the spectrum so). The scale is
// applied when the block is written back instead, and those bins are left
// alone: multiplying by a power of two commutes exactly with every
// operation of the transform, so the samples are the same.
int32_t first_plain_bin(const SpectrumStep& step) {
  int32_t k = fft_block_half + 1;
  if (step.rotation.empty()) {
    while (k > 0 && step.gain[size_t(k - 1)] == inverse_scale) --k;
  } else {
    while (k > 0 && step.rotation[size_t(k - 1)] == std::complex<float>(inverse_scale, 0.0f)) --k;
  }
  return k;
}

// Block input: samples s+1 .. s+L of the channel (the first 65 from the
// copy kept before the previous block was written back), zero beyond L,
// then the two 64-sample ramps. Ramp indices outside a very short block
// (fewer than 64 samples) are skipped.
template <typename T>
void load_block(float* b, const T* x, int64_t s, int64_t L, const float* saved) {
  int64_t j0 = 0;
  if (saved) {
    for (int j = 0; j < block_shared_samples; ++j) b[j] = saved[j];
    j0 = block_shared_samples;
  }
  for (int64_t j = j0; j < L; ++j) b[j] = float(x[s + j]);
  std::memset(b + L, 0, size_t(fft_block_points - L) * sizeof(float));
  taper_block_ends(b, L, block_ramp_length);
}

// out[j] = round_saturate(b[j] x scale) for j < n (n < 2^31); returns the
// number of saturated samples. Four samples at a time where SSE2 is there
// (the compiler keeps the plain loop scalar): the same operations in the
// same order, so the same samples.
int64_t scale_round_saturate(const float* b, float scale, int16_t* out, int64_t n) {
  int64_t j = 0;
  int64_t clipped = 0;
#if defined(__SSE2__)
  const __m128 s = _mm_set1_ps(scale);
  const __m128 top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
  const __m128 clip_top = _mm_set1_ps(32767.5f), clip_bottom = _mm_set1_ps(-32768.5f);
  const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
  __m128i count = _mm_setzero_si128();
  auto four = [&](const float* p) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(p), s);
    count = _mm_sub_epi32(count, _mm_castps_si128(_mm_cmpge_ps(v, clip_top)));  // a true lane is -1
    count = _mm_sub_epi32(count, _mm_castps_si128(_mm_cmple_ps(v, clip_bottom)));
    v = _mm_min_ps(_mm_max_ps(v, bottom), top);
    v = _mm_add_ps(v, _mm_or_ps(_mm_and_ps(v, sign), half));  // + copysign(0.5, v)
    return _mm_cvttps_epi32(v);
  };
  for (; j + 8 <= n; j += 8) {
    const __m128i lo = four(b + j), hi = four(b + j + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(lo, hi));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
  clipped = int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; j < n; ++j) out[j] = round_saturate(b[j] * scale, clipped);
  return clipped;
}

// Transforms the block, multiplies bins 0 .. plain_from-1 by the step's
// factors (without the inverse scale) and transforms back: the block then
// holds 2^20 times the filtered values.
void transform_block(BlockWork& w, const SpectrumStep& step, int32_t plain_from) {
  fftwf_execute_dft_r2c(w.forward, w.block, w.spectrum);
  fftwf_complex* c = w.spectrum;
  const float n = float(fft_block_points);
  if (step.rotation.empty()) {
    const float* g = step.gain.data();
    for (int32_t k = 0; k < plain_from; ++k) {
      const float f = g[k] * n;
      c[k][0] *= f;
      c[k][1] *= f;
    }
  } else {
    const std::complex<float>* r = step.rotation.data();
    for (int32_t k = 0; k < plain_from; ++k) {
      const float re = c[k][0], im = c[k][1];
      const float fr = r[k].real() * n, fi = r[k].imag() * n;
      c[k][0] = re * fr - im * fi;
      c[k][1] = re * fi + im * fr;
    }
  }
  fftwf_execute_dft_c2r(w.inverse, w.spectrum, w.block);
}

}  // namespace

void taper_block_ends(float* b, int64_t L, int32_t m) {
  for (int32_t i = 0; i < m; ++i) {
    const float f = float(i) / float(m);
    if (i < L) b[i] *= f;
    const int64_t k = L - 1 - i;
    if (k >= 0) b[k] *= f;
  }
}

SpectrumStep identity_spectrum_step() {
  SpectrumStep st;
  st.gain.assign(size_t(fft_block_half) + 1, 1.0f / float(fft_block_points));
  return st;
}

bool allocate_block_work(BlockWork& w) {
  const bool planned = get_filter_plans(w.forward, w.inverse);
  // In place: the half spectrum (2^19 + 1 complex values) takes the
  // block's room and two more reals.
  w.block = fftwf_alloc_real(2 * (size_t(fft_block_half) + 1));
  w.spectrum = reinterpret_cast<fftwf_complex*>(w.block);
  if (!w.block || !planned) {
    free_block_work(w);
    return false;
  }
  return true;
}

void free_block_work(BlockWork& w) {
  if (w.block) fftwf_free(w.block);
  w.block = nullptr;
  w.spectrum = nullptr;
  w.forward = w.inverse = nullptr;
}

int64_t filter_channel_in_blocks(int16_t* x, int64_t n_samples, const SpectrumStep& step,
                                 BlockWork& w) {
  int64_t clipped = 0;
  if (n_samples <= 0) return 0;
  const int32_t plain_from = first_plain_bin(step);
  const float sc = inverse_scale;
  float saved[block_shared_samples];
  int32_t carry[block_ramp_length] = {};
  int64_t s = 0;
  for (;;) {
    const int64_t L = std::min<int64_t>(n_samples - s, fft_block_points);
    load_block(w.block, x, s, L, s > 0 ? saved : nullptr);
    transform_block(w, step, plain_from);
    const bool more = s + L < n_samples;
    const int64_t next = L - block_shared_samples;  // first shared sample, within this block
    // The next block's input overlaps this block's last 65 samples: keep
    // them before they are overwritten.
    if (more)
      for (int j = 0; j < block_shared_samples; ++j) saved[j] = float(x[s + next + j]);
    const float* b = w.block;
    // Head: the first 64 samples of a later block add to the previous
    // block's output. Tail: the 64 samples the next block adds to are kept
    // exactly (unsaturated) for it.
    const int64_t head_end = s > 0 ? std::min<int64_t>(block_ramp_length, L) : 0;
    const int64_t tail_start = more ? next : L;
    for (int64_t j = 0; j < head_end; ++j)
      x[s + j] = saturate_sample(round_half_away(b[j] * sc) + carry[j], clipped);
    clipped += scale_round_saturate(b + head_end, sc, x + s + head_end, tail_start - head_end);
    if (more) {
      for (int64_t j = next; j < L - 1; ++j) {
        const int32_t y = round_half_away(b[j] * sc);
        carry[j - next] = y;
        x[s + j] = int16_t(std::clamp(y, -32768, 32767));
      }
      x[s + L - 1] = saturate_sample(round_half_away(b[L - 1] * sc), clipped);
    }
    if (!more) break;
    s += next;
  }
  return clipped;
}

void filter_real_channel_in_blocks(float* x, int64_t n_samples, const SpectrumStep& step,
                                   BlockWork& w) {
  if (n_samples <= 0) return;
  const int32_t plain_from = first_plain_bin(step);
  const float sc = inverse_scale;
  float saved[block_shared_samples];
  int64_t s = 0;
  for (;;) {
    const int64_t L = std::min<int64_t>(n_samples - s, fft_block_points);
    load_block(w.block, x, s, L, s > 0 ? saved : nullptr);
    transform_block(w, step, plain_from);
    const bool more = s + L < n_samples;
    const int64_t next = L - block_shared_samples;
    if (more)
      for (int j = 0; j < block_shared_samples; ++j) saved[j] = x[s + next + j];
    const float* b = w.block;
    for (int64_t j = 0; j < L; ++j) {
      if (s > 0 && j < block_ramp_length)
        x[s + j] += b[j] * sc;
      else
        x[s + j] = b[j] * sc;
    }
    if (!more) break;
    s += next;
  }
}

void progress_step(const ProgressBar& bar, int n_steps) {
  if (!bar.dialog) return;
  for (int i = 0; i < n_steps; ++i) bar.dialog->step_it(bar.id);
}

bool filter_channels_in_blocks(const std::vector<int16_t*>& channels, int64_t n_samples,
                               const SpectrumStep& step, bool parallel, const ProgressBar& bar,
                               int64_t& clipped) {
  clipped = 0;
  const int n = int(channels.size());
  if (n == 0 || n_samples <= 0) return true;
  int n_threads = parallel ? std::max(1, omp_get_max_threads()) : 1;
  n_threads = std::min(n_threads, n);
  std::vector<BlockWork> work(static_cast<size_t>(n_threads));
  for (auto& w : work) {
    if (!allocate_block_work(w)) {
      for (auto& v : work) free_block_work(v);
      return false;
    }
  }
  int64_t total = 0;
#pragma omp parallel for num_threads(n_threads) schedule(dynamic, 1) reduction(+ : total) if (n_threads > 1)
  for (int c = 0; c < n; ++c) {
    BlockWork& w = work[size_t(omp_get_thread_num())];
    total += filter_channel_in_blocks(channels[size_t(c)], n_samples, step, w);
    progress_step(bar);
  }
  for (auto& w : work) free_block_work(w);
  clipped = total;
  return true;
}
