// Fast Fourier transform of the frequency-domain filters: one fixed size,
// N = 2^20 complex points on split real and imaginary arrays, in place,
// unitary scaling (1/1024 = 1/√N), natural output order:
//   X_k = (1/1024) Σ_n x_n e^{-2πi nk/N}, imaginary part multiplied by sign.
// With sign = -1 the result is the conjugate of the forward transform; the
// inverse is obtained by negating the spectrum's imaginary part and calling
// with sign = -1. Element n of an array holds sample n (0-based).
//
// The transform runs on FFTW (single precision, plans made once and shared
// by all threads); the table-driven radix-2 form is kept beside it as the
// reference the tests compare against. Both give the same results to
// single-precision rounding.
#pragma once

#include <cstdint>
#include <mutex>

constexpr int32_t fft_stages = 20;
constexpr int32_t fft_size = 1 << fft_stages;

// The global table set, filled by make_fft_tables (contents as the table
// builders below write them):
//   fft_bit_reversal[i] = rev(i) + 1 (rev reverses 20 bits; 1-based values,
//   so fft_bit_reversal[1] = 524289);
//   fft_sin[i], fft_cos[i] = sin, cos of rev(i)·(2π/N) in single precision.
extern int32_t fft_bit_reversal[fft_size];
extern float fft_sin[fft_size];
extern float fft_cos[fft_size];

// Fills the global tables (built once; later calls find them ready).
void make_fft_tables();
// Fills a caller's table set with the same contents. stage_index, when not
// null, gets 20 rows of N + 1 entries: row s, entry e = ⌊e / 2^s⌋ + 1 (the
// twiddle entry of element e at the stage of span 2^s); the transforms here
// do not need it, so callers may pass null and save its 84 MB.
void make_fft_tables_into(float* sin_table, float* cos_table, int32_t* stage_index, int32_t* bit_reversal);

// The transform (sign +1 forward, -1 conjugate), any thread, distinct arrays.
void fft_in_place(int32_t sign, float* re, float* im);
// The same with a caller's table set (tables may be those of
// make_fft_tables_into; stage_index may be null).
void fft_in_place_tables(int32_t sign, float* re, float* im, const float* sin_table, const float* cos_table,
                         const int32_t* stage_index, const int32_t* bit_reversal);

// The two implementations behind the transform.
void fft_in_place_radix2(int32_t sign, float* re, float* im, const float* sin_table, const float* cos_table,
                         const int32_t* bit_reversal);
void fft_in_place_fftw(int32_t sign, float* re, float* im);

// FFTW's planner is not thread-safe across the whole process: every code
// that makes or destroys an FFTW plan holds this lock while doing so.

std::mutex& fftw_planner_mutex();

// rev(value): value's low 20 bits reversed.
void bit_reverse_20(int32_t& result, int32_t value);
