// Jacobi eigenvectors, covariance, dot product and the two small vector
// helpers: worked examples, ordering, failure handling and the
// observation stride of the covariance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "detection/kernel_lookup.h"
#include "platform/run_log.h"
#include "templates/eigen_vectors.h"

namespace {

using Matrix = std::vector<float>;  // column-major

float at(const Matrix& m, int n, int p, int q) { return m[size_t(q - 1) * size_t(n) + size_t(p - 1)]; }

TEST(Jacobi, TwoByTwoWorkedExample) {
  // [[2, 1], [1, 2]]: eigenvalues 3 and 1, one rotation in the first sweep.
  Matrix a = {2, 1, 1, 2}, v(4);
  int32_t status = 7;
  jacobi(a.data(), v.data(), 2, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(at(v, 2, 1, 1), 0.70710677f, 1e-6);  // eigenvalue 3 first
  EXPECT_NEAR(at(v, 2, 2, 1), 0.70710677f, 1e-6);
  EXPECT_NEAR(at(v, 2, 1, 2), 0.70710677f, 1e-6);
  EXPECT_NEAR(at(v, 2, 2, 2), -0.70710677f, 1e-6);
  // The strict upper triangle is destroyed; diagonal and lower triangle kept.
  EXPECT_EQ(at(a, 2, 1, 2), 0.0f);
  EXPECT_EQ(at(a, 2, 2, 1), 1.0f);
  EXPECT_EQ(at(a, 2, 1, 1), 2.0f);

  Matrix b = {2, 1, 1, 2}, w(4);
  float values[2];
  int32_t rotations = 0;
  jacobi_unsorted(b.data(), 2, values, w.data(), rotations, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rotations, 1);
  EXPECT_NEAR(values[0], 1.0f, 1e-6);
  EXPECT_NEAR(values[1], 3.0f, 1e-6);
  EXPECT_NEAR(at(w, 2, 1, 1), 0.70710677f, 1e-6);
  EXPECT_NEAR(at(w, 2, 2, 1), -0.70710677f, 1e-6);
  EXPECT_NEAR(at(w, 2, 1, 2), 0.70710677f, 1e-6);
  EXPECT_NEAR(at(w, 2, 2, 2), 0.70710677f, 1e-6);
}

TEST(Jacobi, DiagonalMatrixAndOrderOne) {
  Matrix a = {1, 0, 0, 0, 3, 0, 0, 0, 2}, v(9);
  int32_t status = 7;
  jacobi(a.data(), v.data(), 3, status);
  EXPECT_EQ(status, 0);
  // Columns e2, e3, e1: eigenvalues 3, 2, 1.
  const Matrix expected = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(v, expected);
  Matrix b = {1, 0, 0, 0, 3, 0, 0, 0, 2}, w(9);
  float values[3];
  int32_t rotations = 5;
  jacobi_unsorted(b.data(), 3, values, w.data(), rotations, status);
  EXPECT_EQ(rotations, 0);

  Matrix one = {4.5f}, vone = {0.0f};
  jacobi(one.data(), vone.data(), 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vone[0], 1.0f);
}

TEST(Jacobi, OrdersByMagnitudeAndDecomposes) {
  // A random symmetric 12 x 12 matrix with one large negative eigenvalue:
  // the columns are orthonormal eigenvectors, ordered by |lambda|.
  const int n = 12;
  std::mt19937 rng(5);
  std::normal_distribution<float> g(0.0f, 1.0f);
  Matrix a(size_t(n * n));
  for (int p = 1; p <= n; ++p)
    for (int q = p; q <= n; ++q) {
      float x = g(rng);
      a[size_t(q - 1) * n + p - 1] = a[size_t(p - 1) * n + q - 1] = x;
    }
  a[0] -= 30.0f;  // dominant negative direction near e1
  Matrix copy = a, v(size_t(n * n));
  int32_t status = 7;
  jacobi(a.data(), v.data(), n, status);
  ASSERT_EQ(status, 0);
  std::vector<double> lambda(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k) {
    // A v = lambda v, with lambda the Rayleigh quotient.
    double vav = 0.0;
    std::vector<double> av(size_t(n), 0.0);
    for (int p = 1; p <= n; ++p)
      for (int q = 1; q <= n; ++q) av[size_t(p - 1)] += double(at(copy, n, p, q)) * at(v, n, q, k);
    for (int p = 1; p <= n; ++p) vav += av[size_t(p - 1)] * at(v, n, p, k);
    lambda[size_t(k - 1)] = vav;
    for (int p = 1; p <= n; ++p) EXPECT_NEAR(av[size_t(p - 1)], vav * at(v, n, p, k), 2e-4);
    for (int l = 1; l <= n; ++l) {
      double dot = 0.0;
      for (int p = 1; p <= n; ++p) dot += double(at(v, n, p, k)) * at(v, n, p, l);
      EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-5);
    }
  }
  EXPECT_LT(lambda[0], -25.0);
  for (int k = 1; k < n; ++k) EXPECT_GE(std::fabs(lambda[size_t(k - 1)]), std::fabs(lambda[size_t(k)]) - 1e-5);
}

TEST(Jacobi, NonConvergenceIsLoggedAndStillOrdered) {
  // A NaN off the diagonal never rotates away: 50 sweeps, status -1, the
  // line in the run log, and the columns ordered by the diagonal (5 > 1).
  platform::run_log_clear();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Matrix a = {1, nan, nan, 5}, v(4);
  int32_t status = 0;
  jacobi(a.data(), v.data(), 2, status);
  EXPECT_EQ(status, -1);
  const Matrix expected = {0, 1, 1, 0};
  EXPECT_EQ(v, expected);
  auto lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " Too many iterations in routine Jacobi;  2 0");

  Matrix b = {1, nan, nan, 5}, w(4);
  float values[2];
  int32_t rotations = 9;
  jacobi_unsorted(b.data(), 2, values, w.data(), rotations, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(rotations, 0);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 5.0f);
}

TEST(Jacobi, SelectionSortedVariantTakesTheFirstOfEqualMagnitudes) {
  // diag(2, 3, -2): 3 is swapped to the front, then of the two magnitudes
  // 2 the first stays: columns e2, e1, e3.
  Matrix a = {2, 0, 0, 0, 3, 0, 0, 0, -2}, v(9);
  int32_t status = 7;
  jacobi_selection_sorted(a.data(), v.data(), 3, status);
  EXPECT_EQ(status, 0);
  const Matrix expected = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(v, expected);
}

TEST(Covariance, ObservationStrideAndPopulationDivisor) {
  // One variable x = observation number: the rows used form an arithmetic
  // sequence of step s, whose population variance is s^2 (r^2 - 1) / 12.
  struct Case {
    int nobs, stride, rows;
  };
  for (Case c : {Case{4999, 1, 4999}, Case{5000, 2, 2500}, Case{10000, 3, 3334}, Case{3, 1, 3}}) {
    std::vector<float> x(size_t(c.nobs));
    for (int i = 0; i < c.nobs; ++i) x[size_t(i)] = float(i + 1);
    float cov = -1.0f;
    covariance_matrix(x.data(), 1, c.nobs, c.nobs, &cov);
    const double r = c.rows, s = c.stride;
    EXPECT_NEAR(cov, s * s * (r * r - 1.0) / 12.0, 1e-4 * s * s * r * r) << c.nobs;
  }
}

TEST(Covariance, TwoVariablesSymmetricAndEdgeSizes) {
  // Columns x = (1, 2, 3, 4) and y = 2x + 1 in a buffer of leading dimension 6.
  std::vector<float> data = {1, 2, 3, 4, 99, 99, 3, 5, 7, 9, 99, 99};
  float c[4];
  covariance_matrix(data.data(), 2, 6, 4, c);
  EXPECT_FLOAT_EQ(c[0], 1.25f);
  EXPECT_FLOAT_EQ(c[1], 2.5f);
  EXPECT_FLOAT_EQ(c[2], 2.5f);
  EXPECT_FLOAT_EQ(c[3], 5.0f);
  // No observation: a zero matrix (never 0/0); no variable: untouched.
  float z[4] = {7, 7, 7, 7};
  covariance_matrix(data.data(), 2, 6, 0, z);
  for (float e : z) EXPECT_EQ(e, 0.0f);
  float u = 7.0f;
  covariance_matrix(data.data(), 0, 6, 4, &u);
  EXPECT_EQ(u, 7.0f);
}

TEST(VectorRoutines, DotProductStandardiseAndRenumber) {
  const float a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
  EXPECT_EQ(vector_dot_product(a, b, 3), 12.0f);
  EXPECT_EQ(vector_dot_product(a, b, 0), 0.0f);

  std::vector<float> x = {1, 2, 3, 5, 5, 5};  // two vectors of length 3
  standardise_vectors(x.data(), 3, 2);
  EXPECT_FLOAT_EQ(x[0], -1.0f);
  EXPECT_FLOAT_EQ(x[1], 0.0f);
  EXPECT_FLOAT_EQ(x[2], 1.0f);
  EXPECT_FLOAT_EQ(x[3], 0.0f);  // constant: centred only

  std::vector<int32_t> labels = {3, 1, 3, 2, 3, 1, 7, 0};
  renumber_labels_by_frequency(labels.data(), int32_t(labels.size()), 3);
  const std::vector<int32_t> expected = {1, 2, 1, 3, 1, 2, -1, -1};
  EXPECT_EQ(labels, expected);
}

TEST(KernelTable, LookupStepsAtOneFiveHundredth) {
  init_kernel_table();
  struct Case {
    float x, expected;
  };
  for (Case c : {Case{0.0f, 1.0f}, Case{1.0f, std::exp(-1.0f)}, Case{20.0f, std::exp(-20.0f)}, Case{20.1f, 0.0f},
                 Case{0.0025f, std::exp(-1.0f / 500.0f)}, Case{0.0019f, 1.0f}})
    EXPECT_FLOAT_EQ(kernel_table_lookup(c.x), c.expected) << c.x;
}

}  // namespace
