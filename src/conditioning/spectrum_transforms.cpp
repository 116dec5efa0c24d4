// The spectrum tools' short transforms (see spectrum_transforms.h).
#include "conditioning/spectrum_transforms.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "numerics/fft.h"

namespace {

constexpr int32_t min_log2 = 6, max_log2 = 12;

int32_t log2_of(int32_t n) {
  for (int32_t k = min_log2; k <= max_log2; ++k)
    if (n == (1 << k)) return k;
  return -1;
}

struct Plans {
  fftwf_plan complex_forward = nullptr;
  fftwf_plan real_forward = nullptr;
};

// One pair of plans per length, made on first use under FFTW's planner
// lock (plans are made for arrays of FFTW's alignment; every call runs them
// on arrays of that alignment).
const Plans& plans_for(int32_t k) {
  static Plans plans[max_log2 + 1];
  static std::once_flag made[max_log2 + 1];
  std::call_once(made[k], [k] {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    const int32_t n = 1 << k;
    fftwf_complex* c = fftwf_alloc_complex(size_t(n));
    float* r = fftwf_alloc_real(size_t(n));
    plans[k].complex_forward = fftwf_plan_dft_1d(n, c, c, FFTW_FORWARD, FFTW_ESTIMATE);
    plans[k].real_forward = fftwf_plan_dft_r2c_1d(n, r, c, FFTW_ESTIMATE);
    fftwf_free(r);
    fftwf_free(c);
  });
  return plans[k];
}

// Per-thread arrays of FFTW's alignment, long enough for every length.
struct Buffers {
  fftwf_complex* c = fftwf_alloc_complex(size_t(1) << max_log2);
  float* r = fftwf_alloc_real(size_t(1) << max_log2);
  ~Buffers() {
    fftwf_free(c);
    fftwf_free(r);
  }
};
Buffers& buffers() {
  thread_local Buffers b;
  return b;
}

}  // namespace

bool spectrum_fft_length(int32_t n) { return log2_of(n) >= 0; }

bool spectrum_fft(int32_t n, int32_t sign, float* re, float* im) {
  const int32_t k = log2_of(n);
  if (k < 0) return false;
  Buffers& b = buffers();
  for (int32_t j = 0; j < n; ++j) {
    b.c[j][0] = re[j];
    b.c[j][1] = im[j];
  }
  fftwf_execute_dft(plans_for(k).complex_forward, b.c, b.c);
  const float scale = 1.0f / std::sqrt(float(n));
  for (int32_t j = 0; j < n; ++j) {
    re[j] = b.c[j][0] * scale;
    im[j] = b.c[j][1] * scale * float(sign);
  }
  return true;
}

bool frame_power(int32_t n, const float* frame, float* power) {
  const int32_t k = log2_of(n);
  if (k < 0) return false;
  Buffers& b = buffers();
  std::memcpy(b.r, frame, sizeof(float) * size_t(n));
  fftwf_execute_dft_r2c(plans_for(k).real_forward, b.r, b.c);
  const float scale = 1.0f / float(n);
  for (int32_t j = 0; j <= n / 2; ++j) power[j] = (b.c[j][0] * b.c[j][0] + b.c[j][1] * b.c[j][1]) * scale;
  return true;
}

void apply_taper_window(float* samples, int32_t n) {
  const float half = float(n / 2);
  for (int32_t i = 1; i <= n; ++i) samples[i - 1] *= 1.0f - std::fabs(float(i) - half) / (half - 1.0f);
}
