// Fit models (numerical and utility routines): values and derivatives of
// the model catalogue, and the normal equations of an unweighted
// Levenberg-Marquardt fit over the points of fit_data. All values and
// derivatives are single precision.
#include "numerics/fit_models.h"

#include <cmath>
#include <sstream>

#include "numerics/lm_fit.h"
#include "platform/run_log.h"

namespace {

// Code 6 value and its diagnostic line when it exceeds 1e8.
float gauss_exp_model_value(const float* a, float x) {
  const float u = x - a[1];
  float k;
  if (u >= 0) k = a[4] < 0 ? 10000.0f : a[4];
  else k = a[5] > 0 ? -10000.0f : a[5];
  // k is zero or has the sign of u, because a rate of the wrong sign was replaced above. The
  // exponent is therefore never positive, and the tail falls away from the centre on both sides
  // instead of growing.
  const float tail = std::exp(-u * k);
  const float f = a[0] * std::exp(-u * u / (2 * a[2] * a[2])) + a[3] * tail;
  // The line is only a diagnostic; the large value is still returned unchanged.
  if (f > 1e8f) {
    std::ostringstream line;
    line << a[4] << ' ' << a[5] << ' ' << k << ' ' << u << ' ' << tail;
    platform::run_log_write(line.str());
  }
  return f;
}

// Value f and derivatives of one model at (x, y). Returns false for a code
// outside the catalogue.
bool evaluate_model(int32_t code, float x, float y, const float* a, float& f, float* dyda) {
  // Most derivatives are built from f or the exponential just computed, so f has to be set first.
  // Each case writes just the entries of its own parameters and leaves the rest of dyda alone.
  switch (code) {
    case 1: {
      const float dx = x - a[1], dy = y - a[2], w2 = a[3] * a[3];
      const float e = std::exp(-(dx * dx + dy * dy) / (2 * w2));
      f = a[0] * e;
      dyda[0] = e;
      dyda[1] = dx * f / w2;
      dyda[2] = dy * f / w2;
      dyda[3] = (dx * dx + dy * dy) * f / (w2 * a[3]);
      return true;
    }
    case 2: {
      const float dx = x - a[1], dy = y - a[2];
      const float r = std::sqrt(dx * dx + dy * dy);
      const float e = std::exp(-r / a[3]);
      f = a[0] * e;
      dyda[0] = e;
      // The cusp at r = 0 has no derivative by the centre, and the formula would be 0/0 there.
      // Zero lets a point lying exactly on the centre add nothing for a[1] and a[2].
      dyda[1] = r == 0 ? 0.0f : dx * f / (r * a[3]);
      dyda[2] = r == 0 ? 0.0f : dy * f / (r * a[3]);
      dyda[3] = r * f / (a[3] * a[3]);
      return true;
    }
    case 3:
    case 101: {
      const float e = std::exp(-x * x / (2 * a[1] * a[1]));
      f = a[0] * e;
      dyda[0] = e;
      dyda[1] = x * x * f / (a[1] * a[1] * a[1]);
      return true;
    }
    case 4:
    case 14: {
      const float dx = x - a[1], w2 = a[2] * a[2];
      const float e = std::exp(-dx * dx / (2 * w2));
      f = a[0] * e;
      dyda[0] = e;
      dyda[1] = dx * f / w2;
      dyda[2] = dx * dx * f / (w2 * a[2]);
      return true;
    }
    case 5: {
      const float e = std::exp(-x * x / (2 * a[2] * a[2]));
      const float erf_ax = std::erf(a[1] * x);
      f = a[0] * (1 + erf_ax) * e;
      dyda[0] = (1 + erf_ax) * e;
      // Forward difference by a[1] with a relative step of 0.0001: the second erf is taken at
      // 1.0001·a[1], and the divisor is the step itself.
      dyda[1] = a[0] * e * (std::erf(1.0001f * a[1] * x) - erf_ax) / (0.0001f * a[1]);
      dyda[2] = x * x * f / (a[2] * a[2] * a[2]);
      return true;
    }
    case 6:
      f = gauss_exp_model_value(a, x);
      gauss_exp_derivatives(a, x, dyda);
      return true;
    case 7: {
      const float dx = x - a[1];
      const float e1 = std::exp(-dx * dx / (2 * a[2] * a[2]));
      const float e2 = std::exp(-dx * dx / (2 * a[4] * a[4]));
      const float g1 = a[0] * e1, g2 = a[3] * e2;
      f = g1 + g2;
      dyda[0] = e1;
      // Both Gaussians share the centre a[1], so its derivative is the sum of their two slopes.
      dyda[1] = dx * (g1 / (a[2] * a[2]) + g2 / (a[4] * a[4]));
      dyda[2] = dx * dx * g1 / (a[2] * a[2] * a[2]);
      dyda[3] = e2;
      dyda[4] = dx * dx * g2 / (a[4] * a[4] * a[4]);
      return true;
    }
    case 8: {
      const float e = std::exp(-a[1] * x);
      f = a[0] * e;
      dyda[0] = e;
      dyda[1] = -x * f;
      return true;
    }
    case 10: {
      // The centre is read from a[9] and a[10], far outside the two differentiated parameters, so
      // the caller must fill them although the parameter count is 2. They get no derivative, and
      // freeing them in a fit would add rows of zeros to alpha.
      const float dx = x - a[9], dy = y - a[10], w2 = a[1] * a[1];
      const float e = std::exp(-(dx * dx + dy * dy) / (2 * w2));
      f = a[0] * e;
      dyda[0] = e;
      dyda[1] = (dx * dx + dy * dy) * f / (w2 * a[1]);
      return true;
    }
    case 100: {
      const float p = std::pow(x, a[2]);
      f = a[0] + a[1] * p;
      dyda[0] = 1;
      dyda[1] = p;
      // The derivative of x^a[2] by its exponent brings in log(x), so this model and code 102 need
      // x above 0.
      dyda[2] = a[1] * p * std::log(x);
      return true;
    }
    case 102: {
      const float p = std::pow(x, a[2]);
      const float d = 1 + a[1] * p;
      f = (1 + a[0] * a[1] * p) / d;
      dyda[0] = a[1] * p / d;
      // Quotient rule with the common terms cancelled. At a[0] = 1 the model is 1 for every x, so
      // this derivative and the next vanish and the data cannot determine a[1] or a[2].
      dyda[1] = (a[0] - 1) * p / (d * d);
      dyda[2] = (a[0] - 1) * a[1] * p * std::log(x) / (d * d);
      return true;
    }
    default:
      return false;
  }
}

// Shared by lm_model_2 and lm_model, so that both agree on where the model value belongs. Code 3
// is listed although its formula uses x alone.
bool compares_with_z(int32_t code) { return code == 1 || code == 2 || code == 3 || code == 10; }

}  // namespace

bool is_fit_model(int32_t code) { return fit_model_parameter_count(code) > 0; }

// The 0 for an unknown code is what is_fit_model tests. A new model needs its count here as well
// as its case in evaluate_model.
int32_t fit_model_parameter_count(int32_t code) {
  switch (code) {
    case 1: case 2: return 4;
    case 3: case 8: case 10: case 101: return 2;
    case 4: case 5: case 14: case 100: case 102: return 3;
    case 6: return 6;
    case 7: return 5;
    default: return 0;
  }
}

float gauss_exp_value(const float* a, float x) {
  const float u = x - a[1];
  float k;
  if (u >= 0) k = a[4] < 0 ? 1000.0f : a[4];
  else k = a[5] > 0 ? -10000.0f : a[5];
  return a[0] * std::exp(-u * u / (2 * a[2] * a[2])) + a[3] * std::exp(-u * k);
}

void gauss_exp_derivatives(const float* a, float x, float* dyda) {
  // The values are single precision, but their difference is formed in double so that the
  // subtraction adds no further rounding.
  const double base = gauss_exp_value(a, x);
  for (int32_t j = 0; j < 6; ++j) {
    float shifted[max_fit_parameters];
    // A fresh copy for each j keeps the other five parameters at their unshifted values. The step
    // takes the sign of a[j], and dividing by the same h keeps the quotient's sign right.
    for (int32_t i = 0; i < 6; ++i) shifted[i] = a[i];
    const float h = 0.0001f * a[j];
    shifted[j] = a[j] + h;
    dyda[j] = float((double(gauss_exp_value(shifted, x)) - base) / double(h));
  }
}

void lm_model_2(float x, float& y, const float* a, float& z, float* dyda, int32_t code) {
  float f = 0;
  // An unknown code returns here with y, z and dyda as the caller left them.
  if (!evaluate_model(code, x, y, a, f, dyda)) return;
  if (compares_with_z(code)) z = f;
  else y = f;
}

void lm_model(const float* a, const int32_t* ia, int32_t ma, float alpha[][max_fit_parameters], float* beta,
              float& chisq) {
  lm_model(fit_data, a, ia, ma, alpha, beta, chisq);
}

void lm_model(const FitData& fit_data, const float* a, const int32_t* ia, int32_t ma,
              float alpha[][max_fit_parameters], float* beta, float& chisq) {
  // The parameter hides the global fit_data, so everything below reads the caller's record.
  const int32_t code = fit_data.fit_model;
  int32_t mfit = 0;
  // alpha and beta are packed: only parameters with a nonzero ia get a row. With ia = {1, 0, 1},
  // mfit is 2 and a[2] owns row 1.
  for (int32_t l = 0; l < ma; ++l)
    if (ia[l] != 0) ++mfit;
  for (int32_t j = 0; j < mfit; ++j) {
    for (int32_t k = 0; k <= j; ++k) alpha[j][k] = 0;
    beta[j] = 0;
  }
  float sum = 0;
  const int32_t n = fit_data.fit_n_points;
  // Zeroed once, because a model leaves the entries past its own parameters unwritten and the sums
  // below may read them.
  float dyda[max_fit_parameters] = {};
  for (int32_t i = 0; i < n; ++i) {
    const float x = fit_data.fit_x[i], y = fit_data.fit_y[i];
    float f = 0;
    evaluate_model(code, x, y, a, f, dyda);
    float dy;
    if (compares_with_z(code)) {
      dy = fit_data.fit_z[i] - f;
    } else if (code == 14) {
      // Points outside the window |x| <= 1.5·a3 add nothing to the
      // gradient or the mean square; their curvature terms still count.
      dy = std::fabs(x) <= 1.5f * a[2] ? y - f : 0.0f;
    } else {
      dy = y - f;
    }
    // l and m walk all parameters while j and k count just the free ones. Since m stops at l, only
    // the lower triangle is summed.
    for (int32_t l = 0, j = 0; l < ma; ++l) {
      if (ia[l] == 0) continue;
      for (int32_t m = 0, k = 0; m <= l; ++m) {
        if (ia[m] == 0) continue;
        alpha[j][k] += dyda[l] * dyda[m];
        ++k;
      }
      // dy is data minus model, so solving alpha·d = beta gives a step d to be added to the
      // parameters.
      beta[j] += dy * dyda[l];
      ++j;
    }
    sum += dy * dy;
  }
  // The divisor is the number of all points, including those that code 14 leaves out of the sum.
  chisq = sum / float(n);
  // Copies the lower triangle into the upper one, which was neither cleared nor summed above.
  for (int32_t j = 1; j < mfit; ++j)
    for (int32_t k = 0; k < j; ++k) alpha[k][j] = alpha[j][k];
}
