// Incomplete beta function and t tests (numerical and utility routines),
// after Numerical Recipes (gammln, betacf, betai): the Lanczos series for
// ln Γ, the continued fraction of I_x(a, b) by the modified Lentz method,
// and the symmetry I_x(a, b) = 1 − I_(1−x)(b, a) to keep the fraction in
// its fast-converging range.
#include "numerics/incomplete_beta.h"

#include <cmath>

#include "platform/run_log.h"

namespace {

constexpr int32_t max_iterations = 100;
constexpr float convergence = 3e-7f;
constexpr float tiny = 1e-30f;

// A value within 1e-30 of zero, of either sign, becomes +1e-30, so the reciprocals and quotients
// in betacf never divide by zero.
float floor_tiny(float v) { return std::fabs(v) < tiny ? tiny : v; }

}  // namespace

float log_gamma(float x_in) {
  static const double c[6] = {76.18009172947146,     -86.50532032941678,    24.01409824083091,
                              -1.231739572450155,    0.001208650973866179, -5.395239384953e-06};
  const double x = x_in;
  const double tmp = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
  double ser = 1.000000000190015;
  for (int32_t j = 0; j < 6; ++j) ser += c[j] / (x + double(j + 1));
  return float(tmp + std::log(2.5066282746310007 * ser / x));
}

float betacf(float a, float b, float x) {
  const float qab = a + b, qap = a + 1, qam = a - 1;
  float c = 1;
  float d = 1 / floor_tiny(1 - qab * x / qap);
  float h = d;
  for (int32_t m = 1; m <= max_iterations; ++m) {
    const float m2 = float(2 * m);
    const float fm = float(m);
    // Each pass applies two coefficients of the fraction: this even one and the odd one below.
    // Both update d, the reciprocal of the denominator ratio, and c, the numerator ratio; h is the
    // running product of d * c.
    float aa = fm * (b - fm) * x / ((qam + m2) * (a + m2));
    d = 1 / floor_tiny(1 + aa * d);
    c = floor_tiny(1 + aa / c);
    h *= d * c;
    aa = -(a + fm) * (qab + fm) * x / ((a + m2) * (qap + m2));
    d = 1 / floor_tiny(1 + aa * d);
    c = floor_tiny(1 + aa / c);
    const float del = d * c;
    h *= del;
    // Only the odd step's factor is tested: once it is within 3e-7 of 1, another pass would hardly
    // change h.
    if (std::fabs(del - 1) < convergence) return h;
  }
  platform::run_log_write("a or b too big,or MAXIT too small in betacf");
  return h;
}

float betai(float a, float b, float x) {
  if (x < 0 || x > 1) {
    platform::run_log_write("Error in argument x to betai function");
    return 1;
  }
  // At x = 0 and x = 1 a logarithm would be infinite, so bt stays 0 and the branches below give
  // exactly 0 and 1.
  float bt = 0;
  if (x != 0 && x != 1)
    bt = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) + b * std::log(1 - x));
  if (x < (a + 1) / (a + b + 2)) return bt * betacf(a, b, x) / a;
  return 1 - bt * betacf(b, a, 1 - x) / b;
}

void t_test_significance(float mean, float variance, int32_t n, float& p, float& t) {
  // Written as !(variance > 0) so that a NaN variance is caught too.
  if (n < 2 || !(variance > 0)) {
    t = 0;
    p = 100;
    return;
  }
  t = mean / std::sqrt(variance / float(n));
  const float df = float(n - 1);
  // x falls from 1 at t = 0 towards 0 as |t| grows, so betai gives the two-sided probability
  // directly.
  const float x = df / (t * t + df);
  const float i = betai(df / 2, 0.5f, x);
  // Rounds by truncating after adding 0.5: i = 0.04567 gives 457.2, then 457, then 4.57 percent.
  p = float(int32_t(i * 100.0f * 100.0f + 0.5f)) / 100.0f;
}

void t_test_two_sample(float mean1, float mean2, float variance1, float variance2, int32_t count1,
                       int32_t count2, float& p, float& t) {
  const float df = float(count1 + count2 - 2);
  const float pooled = (float(count1 - 1) * variance1 + float(count2 - 1) * variance2) / df;
  // Tested after the divisions: with df = 0 they yield infinity or NaN in floating point, and
  // neither result is used. One sample may hold a single value; its variance then has weight 0.
  if (count1 < 1 || count2 < 1 || !(df > 0) || !(pooled > 0)) {
    t = 0;
    p = 1;
    return;
  }
  t = (mean1 - mean2) / std::sqrt(pooled * (1 / float(count1) + 1 / float(count2)));
  const float x = df / (t * t + df);
  p = betai(df / 2, 0.5f, x);
}
