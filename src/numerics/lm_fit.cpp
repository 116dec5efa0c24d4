// Levenberg-Marquardt fitting (numerical and utility routines), after the
// method as given in Numerical Recipes (mrqmin): the curvature matrix's
// diagonal is damped by (1 + λ), the step solved by Gauss-Jordan
// elimination with full pivoting, λ divided by 10 after an accepted step
// and multiplied by 10 after a rejected one. The fit is unweighted: it
// minimises the mean squared residual.
#include "numerics/lm_fit.h"

#include <cmath>
#include <utility>

// Initialised on each thread's first use by a function of this file: other
// files then reach it through an initialisation that exists, which the
// undefined-behaviour sanitizer of GCC 12 needs (with a plain zero
// initialisation it reports their member accesses as made through null).
namespace {
FitData empty_fit_data() { return FitData{}; }
}  // namespace
thread_local FitData fit_data = empty_fit_data();
thread_local bool gauss_jordan_singular = false;

namespace {

// The work vectors shared by lm_fit and lm_step (per thread); every fit
// initialises them at its start.
struct LmWork {
  float beta[max_fit_parameters];
  float da[max_fit_parameters];
  float atry[max_fit_parameters];
  int32_t mfit;
  float best;
};
thread_local LmWork work;

using Matrix = float[max_fit_parameters][max_fit_parameters];

int32_t count_free(const int32_t* ia, int32_t ma) {
  int32_t mfit = 0;
  for (int32_t l = 0; l < ma; ++l)
    if (ia[l] != 0) ++mfit;
  return mfit;
}

// covar = alpha's mfit block with the diagonal multiplied by (1 + λ); da = beta;
// then solve.
void solve_damped(const Matrix& alpha, Matrix& covar, float lambda) {
  for (int32_t j = 0; j < work.mfit; ++j) {
    for (int32_t k = 0; k < work.mfit; ++k) covar[j][k] = alpha[j][k];
    covar[j][j] = alpha[j][j] * (1.0f + lambda);
    work.da[j] = work.beta[j];
  }
  gauss_jordan(&covar[0][0], work.mfit, max_fit_parameters, work.da);
}

void make_trial(const float* a, const int32_t* ia, int32_t ma) {
  for (int32_t l = 0, j = 0; l < ma; ++l) {
    if (ia[l] == 0) continue;
    work.atry[l] = a[l] + work.da[j];
    ++j;
  }
}

// Decision on the trial parameters; returns the mean square to carry on with.
float accept_or_reject(float* a, int32_t ma, Matrix& alpha, const Matrix& covar, float chisq_try, float& lambda) {
  if (chisq_try < work.best) {  // a NaN never counts as lower
    lambda *= 0.1f;
    work.best = chisq_try;
    for (int32_t j = 0; j < work.mfit; ++j) {
      for (int32_t k = 0; k < work.mfit; ++k) alpha[j][k] = covar[j][k];
      work.beta[j] = work.da[j];
    }
    for (int32_t l = 0; l < ma; ++l) a[l] = work.atry[l];
    return chisq_try;
  }
  lambda *= 10.0f;
  return work.best;
}

}  // namespace

void gauss_jordan_2(float* m, int32_t n, int32_t np, float* b, int32_t k) {
  gauss_jordan_singular = false;
  if (n <= 0) return;
  auto at = [m, np](int32_t r, int32_t q) -> float& { return m[int64_t(r) * np + q]; };
  auto rhs = [b, k](int32_t r, int32_t c) -> float& { return b[int64_t(r) * k + c]; };
  int32_t piv[max_fit_parameters] = {}, rowpos[max_fit_parameters], colpos[max_fit_parameters];
  if (n > max_fit_parameters) {
    gauss_jordan_singular = true;  // beyond the work vectors' capacity
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    float big = 0;
    int32_t prow = -1, pcol = -1;
    for (int32_t r = 0; r < n; ++r) {
      if (piv[r] == 1) continue;
      for (int32_t q = 0; q < n; ++q) {
        if (piv[q] == 0) {
          if (std::fabs(at(r, q)) >= big) {
            big = std::fabs(at(r, q));
            prow = r;
            pcol = q;
          }
        } else if (piv[q] > 1) {
          gauss_jordan_singular = true;
          return;
        }
      }
    }
    if (pcol < 0) {  // only NaN values left: no pivot can be chosen
      gauss_jordan_singular = true;
      return;
    }
    ++piv[pcol];
    if (prow != pcol) {
      for (int32_t q = 0; q < n; ++q) std::swap(at(prow, q), at(pcol, q));
      for (int32_t c = 0; c < k; ++c) std::swap(rhs(prow, c), rhs(pcol, c));
    }
    rowpos[i] = prow;
    colpos[i] = pcol;
    if (at(pcol, pcol) == 0) {
      gauss_jordan_singular = true;
      return;
    }
    const float inv = 1.0f / at(pcol, pcol);
    at(pcol, pcol) = 1;
    for (int32_t q = 0; q < n; ++q) at(pcol, q) *= inv;
    for (int32_t c = 0; c < k; ++c) rhs(pcol, c) *= inv;
    for (int32_t r = 0; r < n; ++r) {
      if (r == pcol) continue;
      const float f = at(r, pcol);
      at(r, pcol) = 0;
      for (int32_t q = 0; q < n; ++q) at(r, q) -= f * at(pcol, q);
      for (int32_t c = 0; c < k; ++c) rhs(r, c) -= f * rhs(pcol, c);
    }
  }
  for (int32_t i = n - 1; i >= 0; --i)
    if (rowpos[i] != colpos[i])
      for (int32_t r = 0; r < n; ++r) std::swap(at(r, rowpos[i]), at(r, colpos[i]));
}

void gauss_jordan(float* m, int32_t n, int32_t np, float* b) { gauss_jordan_2(m, n, np, b, 1); }

void lm_fit(float* a, const int32_t* ia, int32_t ma, int32_t itmax, int32_t& niter, bool& status) {
  lm_fit(fit_data, a, ia, ma, itmax, niter, status);
}

void lm_fit(const FitData& fit_data, float* a, const int32_t* ia, int32_t ma, int32_t itmax, int32_t& niter,
            bool& status) {
  // Uses this thread's work vectors.
  niter = 0;
  gauss_jordan_singular = false;
  if (itmax < 1 || ma < 0 || ma > max_fit_parameters || !is_fit_model(fit_data.fit_model) ||
      fit_data.fit_n_points < 0 || fit_data.fit_n_points > max_fit_points) {
    status = true;
    return;
  }
  Matrix alpha = {}, covar = {};
  float lambda = -1, chisq = 0, previous = 0;
  int32_t converging = 0;
  for (int32_t k = 1;; ++k) {
    if (lambda < 0) {
      work.mfit = count_free(ia, ma);
      lambda = 0.001f;
      lm_model(fit_data, a, ia, ma, alpha, work.beta, chisq);
      work.best = chisq;
      for (int32_t l = 0; l < max_fit_parameters; ++l) work.atry[l] = a[l];
    }
    solve_damped(alpha, covar, lambda);
    if (gauss_jordan_singular) {
      status = true;
      return;
    }
    if (lambda != 0) {
      make_trial(a, ia, ma);
      float chisq_try = 0;
      lm_model(fit_data, work.atry, ia, ma, covar, work.da, chisq_try);
      chisq = accept_or_reject(a, ma, alpha, covar, chisq_try, lambda);
    }
    ++niter;
    a[max_fit_parameters - 1] = std::sqrt(chisq);
    const float d = previous - chisq;
    if (d >= 0 && d < 1e-5f) {
      if (++converging == 25) {
        status = false;
        return;
      }
    } else {
      converging = 0;
    }
    previous = chisq;
    if (k + 1 > itmax) {
      status = true;
      return;
    }
  }
}

void lm_step(float* a, const int32_t* ia, int32_t ma, float alpha[][max_fit_parameters], float& chisq,
             float& lambda) {
  if (ma < 0 || ma > max_fit_parameters) return;
  Matrix& alpha_matrix = *reinterpret_cast<Matrix*>(alpha);
  if (lambda < 0) {
    work.mfit = count_free(ia, ma);
    lambda = 0.001f;
    lm_model(a, ia, ma, alpha, work.beta, chisq);
    work.best = chisq;
    for (int32_t l = 0; l < max_fit_parameters; ++l) work.atry[l] = a[l];
  }
  Matrix covar = {};
  solve_damped(alpha_matrix, covar, lambda);
  if (gauss_jordan_singular) return;
  if (lambda == 0) return;
  make_trial(a, ia, ma);
  float chisq_try = 0;
  lm_model(work.atry, ia, ma, covar, work.da, chisq_try);
  chisq = accept_or_reject(a, ma, alpha_matrix, covar, chisq_try, lambda);
}

void covariance_sort(float* c, int32_t npc, int32_t ma, const int32_t* ia, int32_t mfit) {
  auto at = [c, npc](int32_t r, int32_t q) -> float& { return c[int64_t(r) * npc + q]; };
  for (int32_t i = mfit; i < ma; ++i)
    for (int32_t j = 0; j <= i; ++j) at(i, j) = at(j, i) = 0;
  int32_t k = mfit - 1;
  for (int32_t j = ma - 1; j >= 0; --j) {
    if (ia[j] == 0) continue;
    for (int32_t i = 0; i < ma; ++i) std::swap(at(i, k), at(i, j));
    for (int32_t i = 0; i < ma; ++i) std::swap(at(k, i), at(j, i));
    --k;
  }
}
