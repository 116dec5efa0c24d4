// The short transforms of the spectrum tools: discrete Fourier transforms
// of 64 to 4096 points divided by the square root of their length, and the
// triangular taper applied to each frame before it is transformed. They
// run on FFTW (single precision; one plan per length, made once and shared
// by every thread, each call on its own arrays), so frames may be
// transformed in parallel.
#pragma once

#include <cstdint>

// Whether n is a length these transforms take (a power of two, 64..4096).
bool spectrum_fft_length(int32_t n);
// In place on n complex values: X(k) = (1/sqrt n) sum x(j) e^(-2 pi i jk/n)
// (k, j from 0), the imaginary part of the result then multiplied by sign.
// False, changing nothing, for a length it does not take.
bool spectrum_fft(int32_t n, int32_t sign, float* re, float* im);
// The power re^2 + im^2 of bins 0..n/2 of the transform above of n real
// values (the other bins mirror them); power has n/2 + 1 entries.
bool frame_power(int32_t n, const float* frame, float* power);
// Multiplies samples 1..n (entries 0..n-1) by w(i) = 1 - |i - n/2| / (n/2 - 1):
// 0 at i = 1, 1 at i = n/2, slightly negative at i = n.
void apply_taper_window(float* samples, int32_t n);
