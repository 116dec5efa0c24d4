// Windowed-sinc interpolation of the 16-bit voltage records: voltages at
// sub-sample times on a grid of 1/D sample (D = interpolation_depth), with
// a Hamming-windowed sinc kernel reaching W = interpolation_width samples to
// each side. make_sinc_kernel tabulates the kernel once for the current D
// and W; template code of other stages reads sinc_kernel directly, so its
// layout (entry j = weight at a distance of j/D samples) is an interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Settings of the sorting-strategy group, defined here with their defaults
// (10 and 6). The table records the depth and width it was built for, and
// is built again whenever they differ from these settings, whoever changed
// them: the settings guard (core/settings_guard.h) brings it up to date as
// its outermost holder lets go, and so do the readers of settings and work
// files, before the next interpolation.
extern int32_t interpolation_depth;  // D: sub-sample steps per sample (1..50)
extern int32_t interpolation_width;  // W: half-width of the kernel in samples (1..50)

// The largest depth and width the table has room for. Entries beyond
// W·D, and any index past the table, count as 0.
constexpr int32_t max_interpolation_depth = 50;
constexpr int32_t max_interpolation_width = 50;
constexpr int32_t sinc_kernel_size =
    max_interpolation_depth * max_interpolation_width + max_interpolation_depth + 1;

// sinc_kernel[j], j = 0.., the weight at a distance of j/D samples;
// entries W·D onwards are 0. Shared read-only by every thread between builds.
extern std::array<float, sinc_kernel_size> sinc_kernel;

// Rebuilds sinc_kernel from interpolation_depth and interpolation_width.
// Not to be called while an interpolation is running.
void make_sinc_kernel();
// Rebuilds it only when the settings differ from the depth and width it was
// last built for; true when it did.
bool sinc_kernel_follows_settings();
// The table of a depth and width of its own (one that the settings do not
// hold, as the sample-and-hold correction uses), built as make_sinc_kernel
// builds sinc_kernel.
void fill_sinc_kernel(int32_t depth, int32_t width, std::array<float, sinc_kernel_size>& table);

// The kernel weight at table index j (0 outside the table).
inline float sinc_weight(int64_t j) {
  return (j >= 0 && j < sinc_kernel_size) ? sinc_kernel[std::size_t(j)] : 0.0f;
}

// Interpolated voltage at sample t + k/D of one channel. centre points at
// sample t of a channel's contiguous samples; samples t - W .. t + W are
// read. k = 0 returns the sample itself; the weights are not normalised.
// Returns 0 for a negative width; widths above 50 are taken as 50.
float sinc_interpolate_samples(const int16_t* centre, int32_t k);
