// Distribution tests of the amplitude tool. Of a sorted unit: do its spike
// heights (event_peak_to_peak) keep one spread through the recording? The
// unit's events, in event order, are cut into k consecutive groups of equal
// size and compared by Levene's W test of equal variances. Of a set of
// voltage values: are they normally distributed? A one-sample
// Kolmogorov–Smirnov test against a normal distribution with the values'
// own mean and standard deviation.
#pragma once

#include <cstdint>

// Levene's W of unit's heights in k groups (2..50); p is the probability
// of W in percent, −1 when not computed (fewer than 10k events, k out of
// range, no scatter). Writes "Levene's W, prob.=" and the "pcheck1=" check
// of the incomplete beta function to the run log.
void levene_w_test(float& p, int32_t unit, int32_t k);
// Group (1..k) of the j-th of n events.
int32_t levene_group(int32_t j, int32_t n, int32_t k);
// One-way analysis of variance of unit's heights in the same k groups (no
// caller): F = (S_b/(k − 1)) / (S_w/(n − k)); p the probability of F in
// percent, −1 when not computed (as Levene's W). Writes "ANOVA, F, p=" and
// the "pcheck2=" check of the incomplete beta function.
void anova_f_test(float& p, int32_t unit, int32_t k);

// Kolmogorov–Smirnov probability Q(λ) = 2 Σ (−1)^(j−1) exp(−2 j² λ²).
float ks_probability(float lambda);
// The values (n of them) are sorted ascending in place; p is the
// probability, a fraction; −1 with fewer than 2 values or no spread.
void ks_normal_test(float* values, int32_t n, float& p);

// The normality test on generated values (no caller): 2000 values in pairs,
// a normal deviate of mean 10 and s.d. 1 and a uniform deviate in (0, 1),
// from ks_test_seed; writes "KS prob =" with the probability (practically
// 0: the mixture is far from normal) and returns it.
extern int32_t ks_test_seed;  // -787778 at start-up, changed by every draw
float ks_self_test();
