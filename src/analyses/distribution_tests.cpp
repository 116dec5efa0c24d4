// Levene's test and the Kolmogorov–Smirnov normality test (amplitude
// distribution tool).
#include "analyses/distribution_tests.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cluster_events.h"
#include "detection/event_peak_to_peak.h"
#include "numerics/edit_descriptors.h"
#include "numerics/incomplete_beta.h"
#include "numerics/sorting.h"
#include "platform/run_log.h"

namespace {

void log(const std::string& line) { platform::run_log_write(line); }

}  // namespace

int32_t levene_group(int32_t j, int32_t n, int32_t k) { return int32_t(float(k) * float(j - 1) / float(n) + 1.0f); }

void levene_w_test(float& p, int32_t unit, int32_t k) {
  p = -1.0f;
  if (k > 50 || k < 2) return;
  std::vector<int32_t> list;
  list_cluster_events(unit, list);
  const int32_t n = int32_t(list.size());
  if (n / k < 10) return;
  std::vector<float> x(static_cast<size_t>(n));
  std::vector<int32_t> group(static_cast<size_t>(n));
  std::vector<int32_t> count(size_t(k) + 1, 0);
  std::vector<double> sum(size_t(k) + 1, 0.0), dev_sum(size_t(k) + 1, 0.0);
  for (int32_t j = 1; j <= n; ++j) {
    x[size_t(j - 1)] = event_peak_to_peak(list[size_t(j - 1)]);
    int32_t g = levene_group(j, n, k);
    group[size_t(j - 1)] = g;
    if (g < 1 || g > k) {
      log(list_directed("1 error calculating k", g, k, j, n));
      continue;
    }
    count[size_t(g)] += 1;
    sum[size_t(g)] += x[size_t(j - 1)];
  }
  std::vector<double> mean(size_t(k) + 1, 0.0), dev_mean(size_t(k) + 1, 0.0);
  for (int32_t g = 1; g <= k; ++g)
    if (count[size_t(g)] > 0) mean[size_t(g)] = sum[size_t(g)] / count[size_t(g)];
  double total = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    int32_t g = group[size_t(j - 1)];
    if (g < 1 || g > k) {
      log(list_directed("2 error calculating k", g, k, j, n));
      continue;
    }
    float z = float(std::fabs(double(x[size_t(j - 1)]) - mean[size_t(g)]));
    total += z;
    dev_sum[size_t(g)] += z;
  }
  for (int32_t g = 1; g <= k; ++g)
    if (count[size_t(g)] != 0) dev_mean[size_t(g)] = dev_sum[size_t(g)] / count[size_t(g)];
  float e = 0.0f;
  for (int32_t j = 1; j <= n; ++j) {
    int32_t g = group[size_t(j - 1)];
    if (g < 1 || g > k) {
      log(list_directed("3 error calculating k", g, k, j, n));
      continue;
    }
    float z = float(std::fabs(double(x[size_t(j - 1)]) - mean[size_t(g)]));
    float d = z - float(dev_mean[size_t(g)]);
    e += d * d;
  }
  float zbar = float(total / n);
  float b = 0.0f;
  for (int32_t g = 1; g <= k; ++g) {
    float d = float(dev_mean[size_t(g)]) - zbar;
    b += float(count[size_t(g)]) * d * d;
  }
  if (!(e > 0.0f)) {
    log(list_directed("Levene's W not computed: every deviation equals its group's mean"));
    return;
  }
  float w = float(n - k) * b / (float(k - 1) * e);
  float xb = float(n - k) / (float(n - k) + float(k - 1) * w);
  float prob = betai(0.5f * float(n - k), 0.5f * float(k - 1), xb);
  p = 100.0f * prob;
  log(list_directed("Levene's W, prob.=", w, p));
  log(list_directed("pcheck1=", 100.0f * betai(5.0f, 1.5f, 0.3372681f)));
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
