// Savitzky-Golay coefficients, LU decomposition, windowed smoothing, the
// natural cubic spline and error resampling of the autocorrelation tool.
#include "acf/acf_smoothing.h"

#include <cmath>

#include "platform/run_log.h"

namespace {

// k^p by repeated squaring of the real base in double precision, rounded
// to single precision.
float int_power(int32_t k, int32_t p) {
  double base = double(k), r = 1.0;
  for (int32_t e = p; e > 0; e >>= 1) {
    // Each set bit of p multiplies in the matching square: p = 5 (binary 101) takes k and k^4. A
    // negative k keeps its sign for odd p, and p = 0 gives 1.
    if (e & 1) r *= base;
    base *= base;
  }
  return float(r);
}

}  // namespace

bool ludcmp(float* a, int32_t n, int32_t np, int32_t* indx, float& d) {
  auto A = [&](int32_t i, int32_t j) -> float& { return a[std::size_t(j - 1) * std::size_t(np) + std::size_t(i - 1)]; };
  std::vector<float> scale(std::size_t(n) + 1, 0.0f);
  d = 1.0f;
  for (int32_t i = 1; i <= n; ++i) {
    float big = 0.0f;
    // The reciprocal of each row's largest element scales its pivot candidates, so a row is not
    // preferred merely for having large coefficients. An all-zero row is caught here, before a is
    // modified.
    for (int32_t j = 1; j <= n; ++j) big = std::max(big, std::fabs(A(i, j)));
    if (big == 0.0f) {
      platform::run_log_write("singular matrix in ludcmp");
      return false;
    }
    scale[std::size_t(i)] = 1.0f / big;
  }
  // Works column by column: elements above the diagonal become U, those below become L, whose unit
  // diagonal is not stored.
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i < j; ++i) {
      float sum = A(i, j);
      for (int32_t k = 1; k < i; ++k) sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
    }
    float big = 0.0f;
    int32_t imax = j;
    for (int32_t i = j; i <= n; ++i) {
      float sum = A(i, j);
      for (int32_t k = 1; k < j; ++k) sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
      const float t = scale[std::size_t(i)] * std::fabs(sum);
      // With >=, the lowest of equally good rows becomes the pivot.
      if (t >= big) {
        big = t;
        imax = i;
      }
    }
    if (imax != j) {
      // The whole row moves, including the L factors already found, so the factors stay consistent
      // with the exchanges in indx.
      for (int32_t k = 1; k <= n; ++k) std::swap(A(imax, k), A(j, k));
      d = -d;
      // Row j is finished and its scale is not read again, so only the displaced row's scale needs
      // keeping.
      scale[std::size_t(imax)] = scale[std::size_t(j)];
    }
    indx[j - 1] = imax;
    // A zero pivot becomes a tiny number so that the division below stays defined; a true result
    // therefore does not prove the matrix regular.
    if (A(j, j) == 0.0f) A(j, j) = 1.0e-20f;
    if (j != n) {
      const float dum = 1.0f / A(j, j);
      for (int32_t i = j + 1; i <= n; ++i) A(i, j) *= dum;
    }
  }
  return true;
}

void lu_back_substitute(const float* a, int32_t n, int32_t np, const int32_t* indx, float* b) {
  auto A = [&](int32_t i, int32_t j) { return a[std::size_t(j - 1) * std::size_t(np) + std::size_t(i - 1)]; };
  auto B = [&](int32_t i) -> float& { return b[i - 1]; };
  // Marks the first row with a nonzero right-hand side; the sums before it would only add zeros
  // and are skipped.
  int32_t ii = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t r = indx[i - 1];
    // Applies the row exchanges during forward substitution: the value of the pivot row is taken
    // and the displaced one is parked in its place for a later step.
    float sum = B(r);
    B(r) = B(i);
    if (ii != 0) {
      for (int32_t j = ii; j < i; ++j) sum -= A(i, j) * B(j);
    } else if (sum != 0.0f) {
      ii = i;
    }
    B(i) = sum;
  }
  for (int32_t i = n; i >= 1; --i) {
    float sum = B(i);
    for (int32_t j = i + 1; j <= n; ++j) sum -= A(i, j) * B(j);
    B(i) = sum / A(i, i);
  }
}

bool savgol(std::vector<float>& c, int32_t np, int32_t nl, int32_t nr, int32_t ld, int32_t m) {
  // nl + nr < np gives each offset its own slot in the wrap-around array, and m <= 6 keeps the m +
  // 1 equations within the 7 x 7 matrix.
  if (np < 1 || nl < 0 || nr < 0 || nl + nr >= np || ld < 0 || ld > m || m > 6 || m < 0 || nl + nr < m) {
    platform::run_log_write("invalid parameters for savgol");
    return false;
  }
  constexpr int32_t lda = 7;
  float a[lda * lda] = {};
  auto A = [&](int32_t i, int32_t j) -> float& { return a[(j - 1) * lda + (i - 1)]; };
  for (int32_t p = 0; p <= 2 * m; ++p) {
    // The point itself (k = 0) adds 1 to the zeroth power sum and nothing to the higher ones.
    float sum = p == 0 ? 1.0f : 0.0f;
    for (int32_t k = 1; k <= nr; ++k) sum += int_power(k, p);
    for (int32_t k = 1; k <= nl; ++k) sum += int_power(-k, p);
    const int32_t mm = std::min(p, 2 * m - p);
    // Element (i, j) of the normal equations is the sum of k^(i+j-2), so one sum fills a whole
    // antidiagonal: for m = 2, p = 2 it goes to (1,3), (2,2) and (3,1).
    for (int32_t q = -mm; q <= mm; q += 2) A(1 + (p + q) / 2, 1 + (p - q) / 2) = sum;
  }
  int32_t indx[lda] = {};
  float d = 0.0f;
  if (!ludcmp(a, m + 1, lda, indx, d)) return false;
  float b[lda] = {};
  // Solving for this unit vector gives one row of the inverse matrix, from which all the weights
  // follow. For ld > 0 they yield the polynomial's coefficient of order ld, which is the
  // derivative divided by ld!.
  b[ld] = 1.0f;
  lu_back_substitute(a, m + 1, lda, indx, b);
  c.assign(std::size_t(np), 0.0f);
  for (int32_t k = -nl; k <= nr; ++k) {
    float sum = b[0];
    float fac = 1.0f;
    for (int32_t q = 1; q <= m; ++q) {
      fac *= float(k);
      sum += b[q] * fac;
    }
    // For np = 5, nl = nr = 2, m = 2 and ld = 0, c becomes 17, 12, -3, -3, 12, each over 35. Slots
    // that belong to no offset stay 0.
    c[std::size_t((np - k) % np)] = sum;
  }
  return true;
}

float savgol_weight(const std::vector<float>& c, int32_t k) {
  const int32_t np = int32_t(c.size());
  if (np == 0) return 0.0f;
  // The second modulo keeps the index non-negative for large offsets: np = 5 and k = 7 give -2,
  // then 3.
  return c[std::size_t(((np - k) % np + np) % np)];
}

void smooth_acf_points(const float* y, int32_t n, const std::vector<float>& c, float* out) {
  // An empty coefficient array gives s = 0 and a zero weight, so the points are copied unchanged.
  // out must not overlap y, because later points still read their earlier neighbours.
  const int32_t s = (int32_t(c.size()) - 1) / 2;
  for (int32_t i = 0; i < n; ++i) {
    float num = 0.0f, den = 0.0f;
    for (int32_t m = -s; m <= s; ++m) {
      if (i + m < 0 || i + m >= n) continue;
      const float w = savgol_weight(c, -m);
      num += w * y[i + m];
      den += w;
    }
    out[i] = den != 0.0f ? num / den : y[i];
  }
}

void spline(const float* xa, const float* ya, float* xout, float* yout, int32_t n, int32_t nout) {
  if (n < 1 || nout < 1) return;
  std::vector<float> y2(std::size_t(n), 0.0f), u(std::size_t(n), 0.0f);
  // Forward sweep of the tridiagonal system: y2 temporarily holds the elimination factors and u
  // the reduced right-hand side. The zeros left at both ends are the natural boundary condition.
  for (int32_t i = 1; i + 1 < n; ++i) {
    const float sig = (xa[i] - xa[i - 1]) / (xa[i + 1] - xa[i - 1]);
    const float p = sig * y2[std::size_t(i - 1)] + 2.0f;
    y2[std::size_t(i)] = (sig - 1.0f) / p;
    u[std::size_t(i)] = (ya[i + 1] - ya[i]) / (xa[i + 1] - xa[i]) - (ya[i] - ya[i - 1]) / (xa[i] - xa[i - 1]);
    u[std::size_t(i)] = (6.0f * u[std::size_t(i)] / (xa[i + 1] - xa[i - 1]) - sig * u[std::size_t(i - 1)]) / p;
  }
  y2[std::size_t(n - 1)] = 0.0f;
  // The backward sweep turns the factors into second derivatives, each needing the one to its
  // right.
  for (int32_t k = n - 2; k >= 0; --k) y2[std::size_t(k)] = y2[std::size_t(k)] * y2[std::size_t(k + 1)] + u[std::size_t(k)];
  float previous = 0.0f;
  for (int32_t j = 0; j < nout; ++j) {
    const float x = nout > 1 ? float(j) * (xa[n - 1] - xa[0]) / float(nout - 1) + xa[0] : xa[0];
    int32_t klo = 0, khi = n - 1;
    // Bisection keeps x between klo and khi, which end as neighbours. With a single knot both stay
    // 0 and the zero-width branch below is taken.
    while (khi - klo > 1) {
      const int32_t k = (khi + klo) / 2;
      if (xa[k] > x)
        khi = k;
      else
        klo = k;
    }
    const float h = xa[khi] - xa[klo];
    float value;
    if (h == 0.0f) {
      platform::run_log_write("Error in spline routine");
      value = previous;
    } else {
      const float a = (xa[khi] - x) / h, b = (x - xa[klo]) / h;
      // The cubic terms vanish where a or b is 1, so the curve passes through the knots.
      value = (a * ya[klo] + b * ya[khi]) +
              h * h * ((a * a * a - a) * y2[std::size_t(klo)] + (b * b * b - b) * y2[std::size_t(khi)]) / 6.0f;
    }
    xout[j] = x;
    yout[j] = value;
    previous = value;
  }
}

void spline_value(const float* xa, const float* ya, const float* y2a, float x, float& y, int32_t n) {
  if (n < 1) return;
  // An x outside the knots ends in the first or last interval, whose cubic is then extrapolated.
  int32_t klo = 0, khi = n - 1;
  while (khi - klo > 1) {
    const int32_t k = (khi + klo) / 2;
    if (xa[k] > x)
      khi = k;
    else
      klo = k;
  }
  const float h = xa[khi] - xa[klo];
  if (h == 0.0f) {
    platform::run_log_write("Error in spline routine");
    return;
  }
  const float a = (xa[khi] - x) / h, b = (x - xa[klo]) / h;
  y = (a * ya[klo] + b * ya[khi]) + h * h * ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) / 6.0f;
}

void resample_acf_errors(const float* e, int32_t N, float* e2, int32_t M) {
  if (N < 1 || M < 1) return;
  for (int32_t k = 0; k < M; ++k) {
    // A single coarse point is handled apart because its place would divide by N - 1 = 0.
    if (N == 1) {
      e2[k] = e[0];
      continue;
    }
    float num = 0.0f, den = 0.0f;
    for (int32_t j = 0; j < N; ++j) {
      // Fine point k (from 0) enters as k + 2 against coarse point j's
      // place on the fine grid: the error profile lies two fine points
      // to the left of the curve it goes with.
      const float centre = float(j) * float(M - 1) / float(N - 1);
      const float d = float(k + 2) - centre;
      // With N = 3 and M = 101, coarse point 1 has its centre at 50 and weighs most at k = 48.
      const float w = std::exp(-d * d / 800.0f);
      num += w * e[j];
      den += w;
    }
    // Far from every centre all weights can underflow to 0: N = 2 and M = 1001 put k = 498 at
    // distance 500 from both, and the error becomes 0 instead of NaN.
    e2[k] = den > 0.0f ? num / den : 0.0f;
  }
}
