// The frequency-domain filters of the Transform/filter command: the
// Butterworth high-pass and low-pass magnitude curves, the 60 Hz mains
// notches, the hardware phase correction and the 1/f filter. Each is a
// spectrum step of the overlapped-block scheme (block_filter.h). Each comes
// in two forms: on a list of channels (plain sample arrays, for tests and
// benchmarks) and on the recording in memory (the routines the worker and
// the filter-history replay call).
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "conditioning/block_filter.h"
#include "numerics/typed_numbers.h"

// ------------------------------------------------------------ Butterworth
// Corner bin k0 = f0 (kHz) x 1,048,576,000 / sampling rate, in 32-bit reals,
// truncated: the corner frequency in bins of the 2^20-point transform.
int32_t butterworth_corner_bin(float f0_khz, int32_t sampling_frequency);
// Gain of bin k: low-pass 1/sqrt(1 + (k/k0)^2n) for k < 2^19 (bin 2^19
// keeps 1); high-pass one minus that for k < min(10 k0, 2^19), else 1.
float butterworth_gain(int64_t k, int32_t k0, int32_t poles, bool low_pass);
SpectrumStep butterworth_spectrum_step(int32_t k0, int32_t poles, bool low_pass);
// The curve at x = f / f0: low-pass 1/sqrt(1 + x^2n), high-pass one minus it.
float butterworth_ratio_gain(double x, int32_t poles, bool low_pass);
// Steps that no command uses: the same curves of the frequency itself,
// f = k x sampling rate / 2^20 against f0 in Hz, over every bin of the
// spectrum (bin 0 and the bin of half the sampling rate included, with no
// limit at 10 f0); and a Gaussian roll-off, gain exp(-(f / width)^2 / 2),
// 1 at 0 Hz and exp(-1/2) at the width. Settings that make no curve
// (f0 or width not above 0, no poles, no sampling rate) leave every bin.
SpectrumStep butterworth_frequency_step(float f0_hz, int32_t poles, int32_t sampling_frequency, bool low_pass);
SpectrumStep gaussian_rolloff_step(float width_hz, int32_t sampling_frequency);
// "" when the settings make a filter, else the reason (a low-pass k0 below
// one bin, k0 at or above half the sampling rate, fewer than one pole, no
// sampling rate). A high-pass corner below one bin is a filter that leaves
// every bin as it is.
std::string butterworth_settings_problem(float f0_khz, int32_t poles, int32_t sampling_frequency,
                                         bool low_pass);
// The corners (kHz) the filter takes at a sampling rate, as one range for
// the Transform box, the filter and the readers of settings: from 0 to
// below half the sampling rate (k0 below 2^19, the end found from
// butterworth_corner_bin itself), where the high-pass curve would clear
// the record. Without a sampling rate: 0 to 1000.
TypedRange butterworth_f0_range(int32_t sampling_frequency);
// Whether a history step's corner can be repeated on this recording: in
// the range above and, for a low-pass step, on a bin of the spectrum.
bool butterworth_corner_usable(float f0_khz, int32_t sampling_frequency, bool low_pass);

// ------------------------------------------------------------ mains notch
// Gaussian notches (sigma 500 bins) at 60, 120, 180 and 240 Hz.
SpectrumStep notch_spectrum_step(int32_t sampling_frequency);

// ------------------------------------------------------------ phase correction
// Rotates bin k (1 .. 2^19 - 1) by s x log10(k / k0), s in radians per decade.
SpectrumStep phase_spectrum_step(int32_t k0, float shift_degrees_per_decade);
std::string phase_settings_problem(float f0_khz, int32_t sampling_frequency);
// The same rotation on a whole 2^20-point complex spectrum (no command
// uses it): bin k (1 .. 2^19 - 1) is turned by cos + i sin of its angle and
// its mirror bin 2^20 - k set to the conjugate of the result, so that the
// spectrum of a real signal stays that of a real signal; bins 0 and 2^19
// keep their values. False, changing nothing, for a spectrum of another
// length or k0 below 1.
bool rotate_phase_with_conjugate_mirror(std::vector<std::complex<float>>& spectrum, int32_t k0,
                                        float shift_degrees_per_decade);

// ------------------------------------------------------------ 1/f
// Bins 0 and 2^19 to zero; bin k times 10 / sqrt(k + 1).
SpectrumStep one_over_f_spectrum_step();
// A table of 1/f weights for the 2^20 bins of a spectrum (no command uses
// it): 100 / k for bin k and its mirror bin 2^20 - k (k = 1 .. 2^19), 0 for
// bin 0.
std::vector<float> one_over_f_weight_table();
// The rescaling window of the 1/f filter (1-based, inclusive), clamped to
// a record of n samples: 3,000,000 .. 20,000,000, or the whole record when
// it ends before the window starts.
void one_over_f_window(int64_t n_samples, int64_t& first, int64_t& last);

// ------------------------------------------------------------ on plain channels
// Each filters the channels in place (x[c][0] = sample 1), in parallel over
// channels when `parallel`, and returns false, changing nothing, when its
// work arrays cannot be allocated. `clipped` receives the number of samples
// saturated at -32768 / 32767.
bool butterworth_filter_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                                 int32_t sampling_frequency, float f0_khz, int32_t poles,
                                 bool low_pass, bool parallel, const ProgressBar& bar,
                                 int64_t& clipped);
bool notch_filter_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                           int32_t sampling_frequency, bool parallel, const ProgressBar& bar,
                           int64_t& clipped);
bool phase_correct_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                            int32_t sampling_frequency, float f0_khz, float shift_per_decade,
                            bool parallel, const ProgressBar& bar, int64_t& clipped);
// Per channel: the filtered channel (in µV, `uv_per_bit` per A/D unit) is
// rescaled so that its standard deviation over the window equals
// noise[c] (A/D units); a zero noise or standard deviation leaves the
// filtered samples unscaled. `log` receives the run-log lines.
bool one_over_f_filter_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                                float uv_per_bit, const std::vector<float>& noise,
                                bool parallel, const ProgressBar& bar, int64_t& clipped,
                                std::vector<std::string>* log);
