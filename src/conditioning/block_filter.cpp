// The overlapped-block scheme of the frequency-domain filters: loading,
// tapering, transforming and writing back 2^20-point blocks of one channel,
// and the parallel loop over channels that the filters share.
#include "conditioning/block_filter.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "numerics/fft.h"
#include "platform/dialog.h"

namespace {

fftwf_plan forward_plan = nullptr;
fftwf_plan inverse_plan = nullptr;

// FFTW's planner is not thread-safe (the program shares one planner lock);
// executing a plan on new arrays is.
// FFTW_ESTIMATE chooses the algorithm without timing, so every run of the
// program transforms the same data into the same bits (a replayed filter
// history then rebuilds exactly the samples it was recorded on).
void make_plans() {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  if (forward_plan && inverse_plan) return;
  float* r = fftwf_alloc_real(fft_block_points);
  fftwf_complex* c = fftwf_alloc_complex(fft_block_half + 1);
  forward_plan = fftwf_plan_dft_r2c_1d(fft_block_points, r, c, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  inverse_plan = fftwf_plan_dft_c2r_1d(fft_block_points, c, r, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  fftwf_free(r);
  fftwf_free(c);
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
  for (int i = 0; i < block_ramp_length; ++i) {
    const float f = float(i) / float(block_ramp_length);
    if (i < L) b[i] *= f;
    const int64_t k = L - 1 - i;
    if (k >= 0) b[k] *= f;
  }
}

void transform_block(BlockWork& w, const SpectrumStep& step) {
  fftwf_execute_dft_r2c(forward_plan, w.block, w.spectrum);
  fftwf_complex* c = w.spectrum;
  if (step.rotation.empty()) {
    const float* g = step.gain.data();
    for (int32_t k = 0; k <= fft_block_half; ++k) {
      c[k][0] *= g[k];
      c[k][1] *= g[k];
    }
  } else {
    const std::complex<float>* r = step.rotation.data();
    for (int32_t k = 0; k <= fft_block_half; ++k) {
      const float re = c[k][0], im = c[k][1];
      c[k][0] = re * r[k].real() - im * r[k].imag();
      c[k][1] = re * r[k].imag() + im * r[k].real();
    }
  }
  fftwf_execute_dft_c2r(inverse_plan, w.spectrum, w.block);
}

}  // namespace

SpectrumStep identity_spectrum_step() {
  SpectrumStep st;
  st.gain.assign(size_t(fft_block_half) + 1, 1.0f / float(fft_block_points));
  return st;
}

bool allocate_block_work(BlockWork& w) {
  make_plans();
  w.block = fftwf_alloc_real(fft_block_points);
  w.spectrum = fftwf_alloc_complex(fft_block_half + 1);
  if (!w.block || !w.spectrum || !forward_plan || !inverse_plan) {
    free_block_work(w);
    return false;
  }
  return true;
}

void free_block_work(BlockWork& w) {
  if (w.block) fftwf_free(w.block);
  if (w.spectrum) fftwf_free(w.spectrum);
  w.block = nullptr;
  w.spectrum = nullptr;
}

int64_t filter_channel_in_blocks(int16_t* x, int64_t n_samples, const SpectrumStep& step,
                                 BlockWork& w) {
  int64_t clipped = 0;
  if (n_samples <= 0) return 0;
  float saved[block_shared_samples];
  int32_t carry[block_ramp_length] = {};
  int64_t s = 0;
  for (;;) {
    const int64_t L = std::min<int64_t>(n_samples - s, fft_block_points);
    load_block(w.block, x, s, L, s > 0 ? saved : nullptr);
    transform_block(w, step);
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
      x[s + j] = saturate_sample(round_half_away(b[j]) + carry[j], clipped);
    int16_t* out = x + s;
    int64_t middle_clipped = 0;
    for (int64_t j = head_end; j < tail_start; ++j) out[j] = round_saturate(b[j], middle_clipped);
    clipped += middle_clipped;
    if (more) {
      for (int64_t j = next; j < L - 1; ++j) {
        const int32_t y = round_half_away(b[j]);
        carry[j - next] = y;
        x[s + j] = int16_t(std::clamp(y, -32768, 32767));
      }
      x[s + L - 1] = saturate_sample(round_half_away(b[L - 1]), clipped);
    }
    if (!more) break;
    s += next;
  }
  return clipped;
}

void filter_real_channel_in_blocks(float* x, int64_t n_samples, const SpectrumStep& step,
                                   BlockWork& w) {
  if (n_samples <= 0) return;
  float saved[block_shared_samples];
  int64_t s = 0;
  for (;;) {
    const int64_t L = std::min<int64_t>(n_samples - s, fft_block_points);
    load_block(w.block, x, s, L, s > 0 ? saved : nullptr);
    transform_block(w, step);
    const bool more = s + L < n_samples;
    const int64_t next = L - block_shared_samples;
    if (more)
      for (int j = 0; j < block_shared_samples; ++j) saved[j] = x[s + next + j];
    const float* b = w.block;
    for (int64_t j = 0; j < L; ++j) {
      if (s > 0 && j < block_ramp_length)
        x[s + j] += b[j];
      else
        x[s + j] = b[j];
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
#pragma omp parallel for num_threads(n_threads) schedule(static) reduction(+ : total) if (n_threads > 1)
  for (int c = 0; c < n; ++c) {
    BlockWork& w = work[size_t(omp_get_thread_num())];
    total += filter_channel_in_blocks(channels[size_t(c)], n_samples, step, w);
    progress_step(bar);
  }
  for (auto& w : work) free_block_work(w);
  clipped = total;
  return true;
}
