// Jacobi eigen-decomposition, covariance and dot product (principal
// components). All arithmetic of the Jacobi method is single precision, as
// the coordinates of every split depend on it.
#include "templates/eigen_vectors.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "numerics/edit_descriptors.h"
#include "numerics/sorting.h"
#include "platform/run_log.h"

namespace {

// The cyclic Jacobi sweeps on a (strict upper triangle), leaving the
// eigenvalue estimates in d and the rotated vectors in v. Returns the
// status (0 converged, -1 after 50 sweeps) and counts the rotations.
int32_t jacobi_sweeps(float* a, float* v, int32_t n, std::vector<float>& d, int32_t& rotations) {
  // 1-based, column by column: with n = 3, A(1,2) is a[3]. The sweeps ask only for p <= q, so the
  // part of a below the diagonal is neither read nor changed.
  auto A = [a, n](int32_t p, int32_t q) -> float& { return a[size_t(q - 1) * size_t(n) + size_t(p - 1)]; };
  auto V = [v, n](int32_t p, int32_t q) -> float& { return v[size_t(q - 1) * size_t(n) + size_t(p - 1)]; };
  rotations = 0;
  d.assign(size_t(n) + 1, 0.0f);
  // b holds the eigenvalues as they stood when the sweep began, z the sum of their changes during
  // it.
  std::vector<float> b(size_t(n) + 1, 0.0f), z(size_t(n) + 1, 0.0f);
  for (int32_t p = 1; p <= n; ++p) {
    for (int32_t q = 1; q <= n; ++q) V(p, q) = p == q ? 1.0f : 0.0f;
    b[size_t(p)] = d[size_t(p)] = A(p, p);
  }
  for (int32_t sweep = 1; sweep <= jacobi_max_sweeps; ++sweep) {
    float sm = 0.0f;
    for (int32_t p = 1; p < n; ++p)
      for (int32_t q = p + 1; q <= n; ++q) sm += std::fabs(A(p, q));
    // The test for exact zero can succeed because treated elements are set to 0 outright. For n =
    // 1 the sum is empty, so the first sweep returns with v = 1.
    if (sm == 0.0f) return 0;
    // The first three sweeps rotate only the larger elements: n = 2 and sm = 5 give 0.2 * 5 / 4 =
    // 0.25. Later sweeps take every element that is not zero.
    const float tresh = sweep < 4 ? 0.2f * sm / float(n * n) : 0.0f;
    for (int32_t p = 1; p < n; ++p) {
      for (int32_t q = p + 1; q <= n; ++q) {
        const float g = 100.0f * std::fabs(A(p, q));
        const float dp = std::fabs(d[size_t(p)]), dq = std::fabs(d[size_t(q)]);
        // From the fifth sweep on, an element too small to alter either diagonal value, even a
        // hundredfold, is cleared without a rotation.
        if (sweep > 4 && dp + g == dp && dq + g == dq) {
          A(p, q) = 0.0f;
          continue;
        }
        // Written as a negated "greater than" so that a NaN is skipped as well; sm then never
        // reaches 0 and the call ends with -1.
        if (!(std::fabs(A(p, q)) > tresh)) continue;
        float h = d[size_t(q)] - d[size_t(p)];
        float t;
        // With h this dominant, theta squared could overflow; t = A / h is the limit of the
        // formula below.
        if (std::fabs(h) + g == std::fabs(h)) {
          t = A(p, q) / h;
        } else {
          // Takes the smaller root for t, so the rotation is at most 45 degrees. Diagonals 2 and 2
          // with A = 1 give theta = 0 and t = 1, and the eigenvalues become 1 and 3.
          const float theta = 0.5f * h / A(p, q);
          t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
          if (theta < 0.0f) t = -t;
        }
        const float c = 1.0f / std::sqrt(1.0f + t * t);
        const float s = t * c;
        const float tau = s / (1.0f + c);
        h = t * A(p, q);
        z[size_t(p)] -= h;
        z[size_t(q)] += h;
        d[size_t(p)] -= h;
        d[size_t(q)] += h;
        A(p, q) = 0.0f;
        // Three loops, because the partners of p and q lie before, between and after them; the
        // indices are exchanged to stay in the upper triangle. V is a full matrix and needs one.
        for (int32_t j = 1; j < p; ++j) rotate_element_pair(A(j, p), A(j, q), s, tau);
        for (int32_t j = p + 1; j < q; ++j) rotate_element_pair(A(p, j), A(j, q), s, tau);
        for (int32_t j = q + 1; j <= n; ++j) rotate_element_pair(A(p, j), A(q, j), s, tau);
        for (int32_t j = 1; j <= n; ++j) rotate_element_pair(V(j, p), V(j, q), s, tau);
        ++rotations;
      }
    }
    // Rebuilding d from b plus the summed changes keeps the rounding of many small updates from
    // building up in it.
    for (int32_t p = 1; p <= n; ++p) {
      b[size_t(p)] += z[size_t(p)];
      d[size_t(p)] = b[size_t(p)];
      z[size_t(p)] = 0.0f;
    }
  }
  platform::run_log_write(list_directed("Too many iterations in routine Jacobi; ", n, rotations));
  return -1;
}

// Puts the columns of v in the order order[0..n-1] (1-based column numbers).
void reorder_columns(float* v, int32_t n, const std::vector<int32_t>& order) {
  // The copy is needed because a column may be overwritten before its turn to be moved comes.
  std::vector<float> copy(v, v + size_t(n) * size_t(n));
  for (int32_t k = 1; k <= n; ++k)
    std::copy_n(copy.data() + size_t(order[size_t(k - 1)] - 1) * size_t(n), size_t(n),
                v + size_t(k - 1) * size_t(n));
}

}  // namespace

// Overwrites the upper triangle of a. The eigenvalues themselves are not handed back, only their
// axes, largest magnitude first; n < 1 leaves v untouched with status 0.
void jacobi(float* a, float* v, int32_t n, int32_t& status) {
  status = 0;
  if (n < 1) return;
  std::vector<float> d;
  int32_t rotations = 0;
  status = jacobi_sweeps(a, v, n, d, rotations);
  // Ordered by the eigenvalue estimates whether or not the sweeps
  // converged: unordered axes would give a split arbitrary coordinates.
  std::vector<float> key(static_cast<size_t>(n));
  // Negated so that an ascending sort puts the largest magnitude first: eigenvalues 1 and -3 give
  // keys -1 and -3, hence order 2, 1.
  for (int32_t p = 1; p <= n; ++p) key[size_t(p - 1)] = -std::fabs(d[size_t(p)]);
  std::vector<int32_t> order(static_cast<size_t>(n));
  index_sort(n, key.data(), order.data());
  reorder_columns(v, n, order);
}

// values[p - 1] belongs to column p of v, signs kept; both are filled even when status is -1.
void jacobi_unsorted(float* a, int32_t n, float* values, float* v, int32_t& rotations, int32_t& status) {
  status = 0;
  rotations = 0;
  if (n < 1) return;
  std::vector<float> d;
  status = jacobi_sweeps(a, v, n, d, rotations);
  for (int32_t p = 1; p <= n; ++p) values[p - 1] = d[size_t(p)];
}

void jacobi_selection_sorted(float* a, float* v, int32_t n, int32_t& status) {
  status = 0;
  if (n < 1) return;
  std::vector<float> d;
  int32_t rotations = 0;
  status = jacobi_sweeps(a, v, n, d, rotations);
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  std::vector<float> mag(static_cast<size_t>(n));
  for (int32_t p = 1; p <= n; ++p) mag[size_t(p - 1)] = std::fabs(d[size_t(p)]);
  // Equal magnitudes need not keep their column order, since the exchange moves entries: 2, 2, 3
  // ends as columns 3, 2, 1.
  for (int32_t q = 0; q < n - 1; ++q) {
    int32_t best = q;
    for (int32_t j = q + 1; j < n; ++j)
      if (mag[size_t(j)] > mag[size_t(best)]) best = j;
    std::swap(mag[size_t(q)], mag[size_t(best)]);
    std::swap(order[size_t(q)], order[size_t(best)]);
  }
  reorder_columns(v, n, order);
}

void covariance_matrix(const float* data, int32_t nvar, int32_t ld, int32_t nobs, float* c) {
  if (nvar < 1) return;
  const size_t nv = size_t(nvar);
  std::fill(c, c + nv * nv, 0.0f);
  if (nobs < 1) return;
  // Thins the observations to at most 5000: 12000 give stride 3 and r = 4000, while 5000 already
  // give stride 2 and r = 2500. r must equal the number of passes of the loop below, as it is the
  // divisor.
  const int32_t stride = nobs / 5000 + 1;
  const int32_t r = (nobs + stride - 1) / stride;
  // Upper triangle j <= l packed row by row, sums of x_j and of x_j x_l.
  std::vector<double> sxy(nv * (nv + 1) / 2, 0.0), sx(nv, 0.0);
  std::vector<float> row(nv);
  for (int32_t obs = 1; obs <= nobs; obs += stride) {
    for (size_t j = 0; j < nv; ++j) row[j] = data[j * size_t(ld) + size_t(obs - 1)];
    size_t m = 0;
    for (size_t j = 0; j < nv; ++j) {
      const float xj = row[j];
      sx[j] += double(xj);
      // The product of two single-precision values is exact in double.
      for (size_t l = j; l < nv; ++l) sxy[m++] += double(xj) * double(row[l]);
    }
  }
  size_t m = 0;
  for (size_t j = 0; j < nv; ++j)
    for (size_t l = j; l < nv; ++l, ++m) {
      // Divides by r, not r - 1, so a single observation gives 0. Values 1 and 3 give (10 - 4 * 4
      // / 2) / 2 = 1.
      const float cv = float((sxy[m] - sx[j] * sx[l] / double(r)) / double(r));
      c[l * nv + j] = cv;
      c[j * nv + l] = cv;
    }
}

// Sums in single precision from first to last, so reordering the additions can change the last
// digits; n < 1 gives 0.
float vector_dot_product(const float* a, const float* b, int32_t n) {
  float s = 0.0f;
  for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

void standardise_vectors(float* x, int32_t len, int32_t m) {
  if (len < 1) return;
  for (int32_t j = 0; j < m; ++j) {
    float* p = x + size_t(j) * size_t(len);
    double s = 0.0, s2 = 0.0;
    for (int32_t i = 0; i < len; ++i) {
      s += p[i];
      s2 += double(p[i]) * p[i];
    }
    const double mean = s / len;
    // Rounding can leave a constant column slightly below zero; sd is then 0 and the column is
    // only centred, which avoids a division by zero. Values 1, 2, 3 give variance 1 and become -1,
    // 0, 1.
    const double var = len > 1 ? (s2 - s * s / len) / (len - 1) : 0.0;
    const double sd = var > 0.0 ? std::sqrt(var) : 0.0;
    for (int32_t i = 0; i < len; ++i) p[i] = float(sd > 0.0 ? (p[i] - mean) / sd : p[i] - mean);
  }
}

void renumber_labels_by_frequency(int32_t* column, int32_t n, int32_t m) {
  if (m < 1) {
    for (int32_t i = 0; i < n; ++i) column[i] = -1;
    return;
  }
  std::vector<int64_t> count(size_t(m) + 1, 0);
  for (int32_t i = 0; i < n; ++i)
    if (column[i] >= 1 && column[i] <= m) ++count[size_t(column[i])];
  std::vector<int32_t> order(static_cast<size_t>(m));
  std::iota(order.begin(), order.end(), 1);
  // Stable, so equally frequent labels keep their old order. Unused labels sort last, leaving the
  // used ones numbered without gaps: with m = 3, the column 3, 3, 1, 0 becomes 1, 1, 2, -1.
  std::stable_sort(order.begin(), order.end(),
                   [&count](int32_t x, int32_t y) { return count[size_t(x)] > count[size_t(y)]; });
  std::vector<int32_t> new_label(size_t(m) + 1, -1);
  for (int32_t r = 0; r < m; ++r) new_label[size_t(order[size_t(r)])] = r + 1;
  for (int32_t i = 0; i < n; ++i) column[i] = (column[i] >= 1 && column[i] <= m) ? new_label[size_t(column[i])] : -1;
}
