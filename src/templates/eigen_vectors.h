// Eigen-decomposition and vector routines of the principal-component code:
// the cyclic Jacobi method for a symmetric matrix (eigenvectors ordered by
// decreasing eigenvalue magnitude, or unordered with their eigenvalues),
// the covariance matrix of sampled observations and the dot product. The
// pair overlap measure, the reclaiming of lost events and the
// autocorrelation tool use them as well. Every routine keeps its work data
// per call, so any of them may run in several threads at once.
//
// Matrices are single precision, square of order n, column-major with
// leading dimension n: element (p, q), 1-based, is m[(q - 1) * n + p - 1].
// Eigenvectors are the columns of the vector matrix.
#pragma once

#include <cstdint>

constexpr int32_t jacobi_max_sweeps = 50;

// Eigenvectors of the symmetric matrix a (n x n; its strict upper triangle
// is destroyed, its diagonal and lower triangle are kept) into v (n x n),
// ordered by decreasing absolute eigenvalue. status 0, or -1 when 50
// sweeps did not converge: the run log then says "Too many iterations in
// routine Jacobi; " with n and the rotation count, and the vectors are
// still ordered, by the diagonal as it stands.
void jacobi(float* a, float* v, int32_t n, int32_t& status);

// The same method, unordered: eigenvalues in values (n), eigenvectors as
// the columns of v in the order the rotations leave them, and the number of
// rotations made (also on failure). status 0 or -1 as for jacobi.
void jacobi_unsorted(float* a, int32_t n, float* values, float* v, int32_t& rotations, int32_t& status);

// jacobi with the ordering made by a selection sort on the eigenvalue
// magnitude (each step swaps the first largest remaining magnitude to the
// front) instead of the index sort. Offered beside jacobi; nothing in the program relies on it.
void jacobi_selection_sorted(float* a, float* v, int32_t n, int32_t& status);

// One Jacobi rotation of an element pair (x, y) with the sine s and
// tau = s / (1 + cos): (x - s (y + x tau), y + s (x - y tau)).
inline void rotate_element_pair(float& x, float& y, float s, float tau) {
  const float g = x, h = y;
  x = g - s * (h + g * tau);
  y = h + s * (g - h * tau);
}

// Covariance matrix c (nvar x nvar) of the nvar variables held as the
// columns of data (leading dimension ld, one row per observation), over
// the observations 1, 1 + s, 1 + 2s, ... up to nobs, s = nobs / 5000 + 1,
// so at most 5000 of them: (sum xy - sum x sum y / r) / r, sums in double
// precision, r the number of observations used. Nothing is done when
// nvar < 1; with nobs < 1 the matrix is zero.
void covariance_matrix(const float* data, int32_t nvar, int32_t ld, int32_t nobs, float* c);

// Sum of a[i] b[i], i = 0..n-1, in single precision; 0 when n <= 0.
float vector_dot_product(const float* a, const float* b, int32_t n);

// Each of m vectors of length len (vector j at x + j * len) in place to
// (x - mean) / sd, sd = sqrt((sum x^2 - (sum x)^2 / len) / (len - 1)). A
// vector whose sd is 0 (or shorter than 2) is only centred.
void standardise_vectors(float* x, int32_t len, int32_t m);

// Renumbers the labels 1..m held in one column (n entries) by decreasing
// frequency: the most frequent label becomes 1, the next 2 (of equal
// frequencies the lower label first); labels outside 1..m become -1.
void renumber_labels_by_frequency(int32_t* column, int32_t n, int32_t m);
