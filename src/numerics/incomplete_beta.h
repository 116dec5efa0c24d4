// Significance levels: ln Γ, the regularised incomplete beta function
// I_x(a, b) with its continued fraction, and Student's t tests built on it.
// Trouble is never returned as a status: a fixed line goes to the run log
// and the computation goes on with a defined value.
#pragma once

#include <cstdint>

// ln Γ(x) for x > 0 (Lanczos approximation, six terms, summed in double).
float log_gamma(float x);
// Continued fraction of I_x(a, b) (modified Lentz method, at most 100
// iterations; "a or b too big,or MAXIT too small in betacf" when it does
// not converge).
float betacf(float a, float b, float x);
// I_x(a, b); x outside 0..1 writes "Error in argument x to betai function"
// and gives 1.
float betai(float a, float b, float x);

// One-sample test of mean against 0: t, and the two-sided significance p in
// percent rounded to two decimals. Fewer than 2 values or a variance that
// is not positive give t = 0 and p = 100.
void t_test_significance(float mean, float variance, int32_t n, float& p, float& t);
// Two-sample test with a pooled variance: t, and p as a fraction (not
// rounded). Fewer than 3 values in all or a pooled variance that is not
// positive give t = 0 and p = 1.
void t_test_two_sample(float mean1, float mean2, float variance1, float variance2, int32_t count1,
                       int32_t count2, float& p, float& t);
