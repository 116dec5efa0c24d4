// Sampling events for principal components: the sub-sample step of an
// event's fractional time and the interpolated voltage at a feature point,
// read only inside the voltage record (a window that would leave it is
// moved back to its edge, so an event shifted to the very end of the record
// is sampled at the last readable place instead of past the array).
#pragma once

#include <cstdint>

// trunc(interpolation_depth x offset).
int32_t interpolation_step_of(float offset);
// The voltage (A/D units) of channel ch at sample t plus q sub-sample
// steps; 0 when no recording is loaded.
float sample_voltage(int64_t t, int32_t ch, int32_t q);
