// Levene's test and the Kolmogorov–Smirnov normality test (amplitude
// distribution tool).
#include "analyses/distribution_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/cluster_events.h"
#include "detection/event_peak_to_peak.h"
#include "numerics/edit_descriptors.h"
#include "numerics/incomplete_beta.h"
#include "numerics/random_numbers.h"
#include "numerics/sorting.h"
#include "platform/run_log.h"

namespace {

void log(const std::string& line) { platform::run_log_write(line); }

}  // namespace

int32_t levene_group(int32_t j, int32_t n, int32_t k) { return int32_t(float(k) * float(j - 1) / float(n) + 1.0f); }

namespace {

// The heights of a unit's events in event order, cut into k groups (the
// first walk of both grouped tests): each event's height and group, each
// group's count and height sum, and the sum of every height (events whose
// group falls outside 1..k included; they are reported and take no part
// in the groups).
struct UnitGroups {
  int32_t n = 0, k = 0;
  std::vector<float> x;
  std::vector<int32_t> group;
  std::vector<int32_t> count;
  std::vector<double> sum;
  double grand_total = 0.0;
  bool in_range(int32_t j) const { return group[size_t(j - 1)] >= 1 && group[size_t(j - 1)] <= k; }
  // The group's mean height (0 for an empty group).
  double mean(int32_t g) const { return count[size_t(g)] > 0 ? sum[size_t(g)] / count[size_t(g)] : 0.0; }
};

// False (nothing computed) for k outside 2..50 or fewer than 10 events per
// group.
bool group_unit_heights(int32_t unit, int32_t k, UnitGroups& u) {
  if (k > 50 || k < 2) return false;
  std::vector<int32_t> list;
  list_cluster_events(unit, list);
  const int32_t n = int32_t(list.size());
  if (n / k < 10) return false;
  u.n = n;
  u.k = k;
  u.x.assign(size_t(n), 0.0f);
  u.group.assign(size_t(n), 0);
  u.count.assign(size_t(k) + 1, 0);
  u.sum.assign(size_t(k) + 1, 0.0);
  u.grand_total = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    const float h = event_peak_to_peak(list[size_t(j - 1)]);
    const int32_t g = levene_group(j, n, k);
    u.x[size_t(j - 1)] = h;
    u.group[size_t(j - 1)] = g;
    u.grand_total += h;
    if (!u.in_range(j)) {
      log(list_directed("1 error calculating k", g, k, j, n));
      continue;
    }
    u.count[size_t(g)] += 1;
    u.sum[size_t(g)] += h;
  }
  return true;
}

// Upper-tail probability in percent of the F distribution with k − 1 and
// n − k degrees of freedom at f.
float f_tail_percent(float f, int32_t n, int32_t k) {
  const float xb = float(n - k) / (float(n - k) + float(k - 1) * f);
  return 100.0f * betai(0.5f * float(n - k), 0.5f * float(k - 1), xb);
}

// The fixed check of the incomplete beta function: F = 6.55 with 3 and 10
// degrees of freedom, whose tail is 1 %.
float beta_check_percent() { return 100.0f * betai(5.0f, 1.5f, 0.3372681f); }

}  // namespace

void levene_w_test(float& p, int32_t unit, int32_t k) {
  p = -1.0f;
  UnitGroups u;
  if (!group_unit_heights(unit, k, u)) return;
  const int32_t n = u.n;
  std::vector<double> dev_sum(size_t(k) + 1, 0.0), dev_mean(size_t(k) + 1, 0.0);
  double total = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t g = u.group[size_t(j - 1)];
    if (!u.in_range(j)) {
      log(list_directed("2 error calculating k", g, k, j, n));
      continue;
    }
    float z = float(std::fabs(double(u.x[size_t(j - 1)]) - u.mean(g)));
    total += z;
    dev_sum[size_t(g)] += z;
  }
  for (int32_t g = 1; g <= k; ++g)
    if (u.count[size_t(g)] != 0) dev_mean[size_t(g)] = dev_sum[size_t(g)] / u.count[size_t(g)];
  float e = 0.0f;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t g = u.group[size_t(j - 1)];
    if (!u.in_range(j)) {
      log(list_directed("3 error calculating k", g, k, j, n));
      continue;
    }
    float z = float(std::fabs(double(u.x[size_t(j - 1)]) - u.mean(g)));
    float d = z - float(dev_mean[size_t(g)]);
    e += d * d;
  }
  float zbar = float(total / n);
  float b = 0.0f;
  for (int32_t g = 1; g <= k; ++g) {
    float d = float(dev_mean[size_t(g)]) - zbar;
    b += float(u.count[size_t(g)]) * d * d;
  }
  if (!(e > 0.0f)) {
    log(list_directed("Levene's W not computed: every deviation equals its group's mean"));
    return;
  }
  float w = float(n - k) * b / (float(k - 1) * e);
  p = f_tail_percent(w, n, k);
  log(list_directed("Levene's W, prob.=", w, p));
  log(list_directed("pcheck1=", beta_check_percent()));
}

void anova_f_test(float& p, int32_t unit, int32_t k) {
  p = -1.0f;
  UnitGroups u;
  if (!group_unit_heights(unit, k, u)) return;
  const int32_t n = u.n;
  const double grand_mean = u.grand_total / n;
  double within = 0.0, between = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t g = u.group[size_t(j - 1)];
    if (!u.in_range(j)) {
      log(list_directed("2 error calculating k", g, k, j, n));
      continue;
    }
    const double d = double(u.x[size_t(j - 1)]) - u.mean(g), m = u.mean(g) - grand_mean;
    within += d * d;
    between += m * m;
  }
  if (!(within > 0.0) && !(between > 0.0)) {
    log(list_directed("ANOVA not computed: every height is the same"));
    return;
  }
  // No scatter within the groups but between them: F is infinite, p 0.
  const float f = within > 0.0 ? float((between / double(k - 1)) / (within / double(n - k)))
                               : std::numeric_limits<float>::infinity();
  p = within > 0.0 ? f_tail_percent(f, n, k) : 0.0f;
  log(list_directed("ANOVA, F, p=", f, p));
  log(list_directed("pcheck2=", beta_check_percent()));
}

float ks_probability(float lambda) {
  const float a2 = -2.0f * lambda * lambda;
  float term = 2.0f * std::exp(a2);
  if (term == 0.0f) return 0.0f;
  float sum = term, previous = std::fabs(term);
  for (int32_t j = 2;; ++j) {
    if (std::fabs(term) <= 1.0e-8f * sum) return sum;
    if (j > 100) return 1.0f;
    float sign = (j % 2 == 0) ? -1.0f : 1.0f;
    term = sign * 2.0f * std::exp(a2 * float(j) * float(j));
    sum += term;
    if (std::fabs(term) <= 0.001f * previous) return sum;
    previous = std::fabs(term);
  }
}

void ks_normal_test(float* values, int32_t n, float& p) {
  p = -1.0f;
  if (n < 2 || values == nullptr) return;
  float mu = 0.0f;
  for (int32_t i = 1; i <= n; ++i) mu += (values[i - 1] - mu) / float(i);
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    float d = values[i] - mu;
    s += double(d * d);
  }
  float sigma = float(std::sqrt(s / n));
  sort_real_array(values, n);
  if (!(sigma > 0.0f)) return;
  float d_max = 0.0f;
  for (int32_t i = 1; i <= n; ++i) {
    float phi = (1.0f + std::erf((values[i - 1] - mu) / (sigma * 1.4142135f))) / 2.0f;
    float f_before = float(i - 1) / float(n), f_at = float(i) / float(n);
    d_max = std::max(d_max, std::max(std::fabs(f_before - phi), std::fabs(f_at - phi)));
  }
  float root = std::sqrt(float(n));
  float lambda = (root + 0.12f + 0.11f / root) * d_max;
  p = ks_probability(lambda);
}

int32_t ks_test_seed = -787778;

float ks_self_test() {
  std::vector<float> v(2000);
  for (size_t i = 0; i < v.size(); i += 2) {
    gaussian_random(ks_test_seed, 10.0f, 1.0f, v[i]);
    v[i + 1] = uniform_random(ks_test_seed);
  }
  float p = 0.0f;
  ks_normal_test(v.data(), int32_t(v.size()), p);
  log(list_directed("KS prob =", p));
  return p;
}
