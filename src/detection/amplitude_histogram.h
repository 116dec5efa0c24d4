// The amplitude histogram of the amplitude-distribution analysis, which the
// automatic detection thresholds also use as scratch, and that analysis's
// truncation-correction setting.
#pragma once

#include <cstdint>

#include "core/bounded_array.h"

// Counts indexed -2000..2000.
extern FixedTable<int32_t, -2000, 2000> amplitude_histogram;
// "correct integer truncation error" of the amplitude-distribution dialog.
extern bool ampdist_correct_truncation;
