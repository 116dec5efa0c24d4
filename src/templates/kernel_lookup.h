// Table lookup of the Gaussian kernel exp(-x), the weight of the
// scout-point moves of proto-event detection.
#pragma once

// kernel_table entry trunc(500 x): exp(-x) stepped at 1/500; 0 once the
// index passes 10000. A negative x (never passed: the callers give sums of
// squares) is taken as 0.
float kernel_table_lookup(float x);
