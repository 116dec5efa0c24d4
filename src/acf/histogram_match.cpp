// The three match options of the autocorrelation tool's histogram
// comparison.
#include "acf/histogram_match.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/edit_descriptors.h"
#include "numerics/statistics.h"
#include "platform/run_log.h"

// Scores two histograms against each other over one bin range, as a correlation, an areal match or
// a correlation after smoothing. The settings are copied into a parameter block first, and the
// comparison works from that block and its arguments alone, so a caller that keeps one block gets
// the same rules for every pair. The short overload takes a fresh block on each call and therefore
// follows settings changed in between.
AcfMatchParams acf_match_params_now() {
  AcfMatchParams p;
  p.option = acf_match_option;
  p.sigma = acf_sigma;
  p.sigma_lower = sigma_lower;
  p.first_bin = acf_first_bin;
  p.last_bin = std::min(acf_last_bin, acf_max_last_bin);
  return p;
}

namespace {

float correlation(const float* x, const float* y, int32_t n) {
  float slope = 0.0f, r = 0.0f, intercept = 0.0f;
  bw_regr(x, y, n, slope, r, intercept);
  return r;
}

// Gaussian smoothing of v[0..n-1] onto m = 10 n grid points.
void smooth_on_grid(const float* v, const int32_t* counts, int32_t n, const AcfMatchParams& p, std::vector<float>& out) {
  const int32_t m = 10 * n;
  out.assign(std::size_t(m), 0.0f);
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c = std::max(c, counts[i]);
  // Sparse histograms start with wider kernels: a peak count of 100 gives 5 - 2 = 3, 10000 or more
  // gives 1, and an empty histogram 5.
  const float start = c > 0 ? std::max(1.0f, 5.0f - std::log10(float(c))) : 5.0f;
  std::vector<float> width(static_cast<std::size_t>(m));
  // The factor falls linearly from start at k = 1 to sigma_lower at k = m. With sigma 1,
  // sigma_lower 0.5 and start 3 the width goes from 30 grid points to 5.
  for (int32_t k = 1; k <= m; ++k)
    width[std::size_t(k - 1)] =
        10.0f * p.sigma * (p.sigma_lower + (start - p.sigma_lower) * float(m - k) / float(std::max(m - 1, 1)));
  std::vector<int32_t> q(static_cast<std::size_t>(n));
  for (int32_t i = 1; i <= n; ++i)
    q[std::size_t(i - 1)] = n > 1 ? int32_t(1.0f + float(i - 1) * float(m - 1) / float(n - 1)) : 1;
  for (int32_t j = 1; j <= m; ++j) {
    float num = 0.0f, den = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t qi = q[std::size_t(i)];
      const float s = width[std::size_t(qi - 1)];
      const float d = float(j - qi);
      // A zero width would divide by zero, so such a bin then counts only at its own grid point.
      const float w = s != 0.0f ? std::exp(-d * d / (2.0f * s * s)) : (d == 0.0f ? 1.0f : 0.0f);
      num += w * v[i];
      den += w;
    }
    out[std::size_t(j - 1)] = den > 0.0f ? num / den : 0.0f;
  }
}

}  // namespace

float compare_interval_histograms(const AcfHistogram& a, const AcfHistogram& b, const AcfIntHistogram& ia,
                                  const AcfIntHistogram& ib, const AcfMatchParams& p, bool report) {
  const int32_t first = std::max(p.first_bin, acf_low_bin), last = std::min(p.last_bin, acf_high_bin);
  const int32_t n = last - first + 1;
  const float* A = n > 0 ? &a(first) : nullptr;
  const float* B = n > 0 ? &b(first) : nullptr;
  switch (p.option) {
    case 1:
      return n > 0 ? correlation(A, B, n) : 1.0f;
    case 2: {
      float ab = 0.0f, bb = 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        ab += A[i] * B[i];
        bb += B[i] * B[i];
      }
      // A true match cannot exceed 1, so 1.01 marks a pair that could not be scaled.
      if (n < 1 || !(bb > 0.0f)) return 1.01f;
      const float s = ab / bb;
      float d = 0.0f, t = 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        d += std::fabs(A[i] - s * B[i]);
        t += A[i] + s * B[i];
      }
      if (!(t > 0.0f)) return 1.01f;
      // The score is 1 - 2d/t. For A = {1, 0} and B = {1, 1}, s is 0.5, d is 1 and t is 2, which
      // gives 0.
      const float mismatch = 100.0f * d / (0.5f * t);
      return 1.0f - mismatch / 100.0f;
    }
    case 3: {
      if (n < 2) return 1.0f;
      std::vector<float> sa, sb;
      smooth_on_grid(A, &ia(first), n, p, sa);
      smooth_on_grid(B, &ib(first), n, p, sb);
      return correlation(sa.data(), sb.data(), int32_t(sa.size()));
    }
    default:
      if (report) platform::run_log_write(list_directed("invalid match option=", p.option));
      return 0.0f;
  }
}

float compare_interval_histograms(const AcfHistogram& a, const AcfHistogram& b, const AcfIntHistogram& ia,
                                  const AcfIntHistogram& ib) {
  return compare_interval_histograms(a, b, ia, ib, acf_match_params_now(), true);
}
