// Fast Fourier transform (numerical and utility routines) of the fixed
// size 2^20 used by the frequency-domain filters.
//
// Radix-2 form: twenty stages of decimation-in-frequency butterflies in
// natural input order, spans 2^19 down to 1; the twiddle of block b is
// entry 2b of tables stored in bit-reversed order, so each block needs one
// look-up and no sine, cosine or division. A final pass reorders from
// bit-reversed order and scales by 1/1024 (imaginary parts by sign/1024).
//
// FFTW form: one plan for the forward DFT, made once (planning is not
// thread-safe; executing a plan on distinct arrays is), then the same
// scaling.
#include "numerics/fft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

int32_t fft_bit_reversal[fft_size];
float fft_sin[fft_size];
float fft_cos[fft_size];

namespace {

int32_t reverse_bits(int32_t value) {
  uint32_t v = uint32_t(value) & uint32_t(fft_size - 1);
  uint32_t r = 0;
  for (int32_t b = 0; b < fft_stages; ++b) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return int32_t(r);
}

std::once_flag global_tables_once;

// FFTW runs on interleaved complex data in a per-thread buffer with the
// alignment the plan was made for: executing a split-array plan on new
// arrays would require the same distance between the real and imaginary
// arrays as at planning time, which callers' arrays do not have.
fftwf_plan forward_plan() {
  static fftwf_plan plan = [] {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    fftwf_complex* buffer = fftwf_alloc_complex(size_t(fft_size));
    fftwf_plan p = fftwf_plan_dft_1d(fft_size, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_free(buffer);
    return p;
  }();
  return plan;
}

struct FftwBuffer {
  fftwf_complex* data = fftwf_alloc_complex(size_t(fft_size));
  ~FftwBuffer() { fftwf_free(data); }
};

}  // namespace

std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

void bit_reverse_20(int32_t& result, int32_t value) { result = reverse_bits(value); }

void make_fft_tables_into(float* sin_table, float* cos_table, int32_t* stage_index, int32_t* bit_reversal) {
  const float step = 6.2831853f / float(fft_size);  // 2π/N in single precision
  for (int32_t i = 0; i < fft_size; ++i) {
    const int32_t r = reverse_bits(i);
    bit_reversal[i] = r + 1;
    const float theta = float(r) * step;
    sin_table[i] = std::sin(theta);
    cos_table[i] = std::cos(theta);
  }
  if (stage_index != nullptr) {
    for (int32_t s = 0; s < fft_stages; ++s) {
      int32_t* row = stage_index + int64_t(s) * (fft_size + 1);
      for (int32_t e = 0; e <= fft_size; ++e) row[e] = (e >> s) + 1;
    }
  }
}

void make_fft_tables() {
  // Writes fft_bit_reversal, fft_sin, fft_cos once; their contents never change.
  std::call_once(global_tables_once, [] { make_fft_tables_into(fft_sin, fft_cos, nullptr, fft_bit_reversal); });
}

void fft_in_place_radix2(int32_t sign, float* re, float* im, const float* sin_table, const float* cos_table,
                         const int32_t* bit_reversal) {
  for (int32_t s = fft_stages - 1; s >= 0; --s) {
    const int32_t h = 1 << s;
    const int32_t n_blocks = fft_size >> (s + 1);
    for (int32_t b = 0; b < n_blocks; ++b) {
      const float c = cos_table[2 * b];
      const float sn = sin_table[2 * b];
      float* ru = re + int64_t(2) * b * h;
      float* iu = im + int64_t(2) * b * h;
      float* rl = ru + h;
      float* il = iu + h;
      for (int32_t m = 0; m < h; ++m) {
        const float t_re = c * rl[m] + sn * il[m];
        const float t_im = c * il[m] - sn * rl[m];
        rl[m] = ru[m] - t_re;
        il[m] = iu[m] - t_im;
        ru[m] = ru[m] + t_re;
        iu[m] = iu[m] + t_im;
      }
    }
  }
  const float scale = 1.0f / 1024.0f;
  const float scale_im = float(sign) / 1024.0f;
  for (int32_t i = 0; i < fft_size; ++i) {
    const int32_t j = bit_reversal[i] - 1;
    if (j < i) continue;
    const float ri = re[i], ii = im[i];
    re[i] = re[j] * scale;
    im[i] = im[j] * scale_im;
    re[j] = ri * scale;
    im[j] = ii * scale_im;
  }
}

void fft_in_place_fftw(int32_t sign, float* re, float* im) {
  const fftwf_plan plan = forward_plan();
  thread_local FftwBuffer buffer;
  fftwf_complex* data = buffer.data;
  for (int32_t n = 0; n < fft_size; ++n) {
    data[n][0] = re[n];
    data[n][1] = im[n];
  }
  fftwf_execute_dft(plan, data, data);
  const float scale = 1.0f / 1024.0f;
  const float scale_im = float(sign) / 1024.0f;
  for (int32_t k = 0; k < fft_size; ++k) {
    re[k] = data[k][0] * scale;
    im[k] = data[k][1] * scale_im;
  }
}

void fft_in_place(int32_t sign, float* re, float* im) { fft_in_place_fftw(sign, re, im); }

void fft_in_place_tables(int32_t sign, float* re, float* im, const float*, const float*, const int32_t*,
                         const int32_t*) {
  fft_in_place_fftw(sign, re, im);
}
