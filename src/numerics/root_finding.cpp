// Root finding and minimisation (numerical and utility routines): Brent's
// root finder (bisection with secant and inverse quadratic interpolation),
// downhill bracketing with golden-ratio steps and parabolic extrapolation,
// and Brent's minimiser, as given in Numerical Recipes (zbrent, mnbrak,
// brent). Single precision throughout.
#include "numerics/root_finding.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "platform/run_log.h"

namespace {

// Searches by function values alone, without derivatives, and keeps nothing between calls.
// bracket_minimum yields the triple of points that brent expects as its start; zbrent stands apart
// and needs two ends of opposite sign. Each loop has an iteration cap, so a function that defeats
// the tolerance test still ends.
constexpr int32_t max_iterations = 100;
constexpr float relative_precision = 3e-8f;
constexpr float golden_ratio = 1.618034f;
constexpr float parabolic_limit = 100.0f;
constexpr float tiny_divisor = 1e-20f;
constexpr float golden_fraction = 0.381966f;
constexpr float brent_floor = 1e-10f;
constexpr int32_t max_bracket_steps = 1000;

float with_sign(float magnitude, float sign_of) { return sign_of >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// Zero has no sign here, so an end that is itself a root passes as bracketed.
bool same_sign(float u, float v) { return (u > 0 && v > 0) || (u < 0 && v < 0); }

}  // namespace

float zbrent(const real_function& func, float x1, float x2, float tol) {
  float a = x1, b = x2;
  float fa = func(a), fb = func(b);
  if (same_sign(fa, fb)) {
    std::ostringstream line;
    line << "root must be bracketed for zbrent " << fa << ' ' << fb << ' ' << x1 << ' ' << x2;
    platform::run_log_write(line.str());
  }
  // b is the current estimate, a the one before, c the far end. Starting c at b makes the first
  // pass set c, d and e unless fb is 0.
  float c = b, fc = fb, d = 0, e = 0;
  for (int32_t iter = 0; iter < max_iterations; ++iter) {
    if (same_sign(fb, fc)) {
      c = a;
      fc = fa;
      e = d = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const float tol1 = 2 * relative_precision * std::fabs(b) + 0.5f * tol;
    const float xm = 0.5f * (c - b);
    if (std::fabs(xm) <= tol1 || fb == 0) return b;
    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      const float s = fb / fa;
      float p, q;
      // Two distinct points give a secant step, three an inverse quadratic one. With a = c = 3, b
      // = 1, fa = 4, fb = -1: p = -0.5, q = 1.25, and b moves by 0.4 to 1.4.
      if (a == c) {
        p = 2 * xm * s;
        q = 1 - s;
      } else {
        q = fa / fc;
        const float r = fb / fc;
        p = s * (2 * xm * q * (q - r) - (b - a) * (r - 1));
        q = (q - 1) * (r - 1) * (s - 1);
      }
      if (p > 0) q = -q;
      p = std::fabs(p);
      const float min1 = 3 * xm * q - std::fabs(tol1 * q);
      const float min2 = std::fabs(e * q);
      // Accepts the step only if it stays within about three quarters of the way to c and under
      // half the step before last; otherwise it bisects.
      if (2 * p < (min1 < min2 ? min1 : min2)) {
        e = d;
        d = p / q;
      } else {
        d = xm;
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    // Moves at least tol1, or b could stall on rounding.
    b += std::fabs(d) > tol1 ? d : with_sign(tol1, xm);
    fb = func(b);
  }
  platform::run_log_write("zbrent exceeded maximum iterations");
  return b;
}

void bracket_minimum(float& ax, float& bx, float& cx, float& fa, float& fb, float& fc,
                     const real_function& func) {
  fa = func(ax);
  fb = func(bx);
  if (fb > fa) {
    // Swapping makes ax to bx the downhill direction, so the points may run either way; the
    // product tests below work for both.
    std::swap(ax, bx);
    std::swap(fa, fb);
  }
  cx = bx + golden_ratio * (bx - ax);
  fc = func(cx);
  for (int32_t step = 0; fb >= fc && step < max_bracket_steps; ++step) {
    const float r = (bx - ax) * (fb - fc);
    const float q = (bx - cx) * (fb - fa);
    const float g = with_sign(std::fmax(std::fabs(q - r), tiny_divisor), q - r);
    float u = bx - ((bx - cx) * q - (bx - ax) * r) / (2 * g);
    const float ulim = bx + parabolic_limit * (cx - bx);
    float fu;
    if ((bx - u) * (u - cx) > 0) {
      fu = func(u);
      if (fu < fc) {
        ax = bx;
        fa = fb;
        bx = u;
        fb = fu;
        return;
      }
      if (fu > fb) {
        cx = u;
        fc = fu;
        return;
      }
      u = cx + golden_ratio * (cx - bx);
      fu = func(u);
    } else if ((cx - u) * (u - ulim) > 0) {
      fu = func(u);
      // For f = (x - 3)^2 from 0 and 1, cx is 2.618 and u is 3, lower still, so the points shift
      // and a golden step adds 3.618; the bracket becomes 2.618, 3, 3.618.
      if (fu < fc) {
        bx = cx;
        cx = u;
        u = cx + golden_ratio * (cx - bx);
        fb = fc;
        fc = fu;
        fu = func(u);
      }
    } else if ((u - ulim) * (ulim - cx) >= 0) {
      u = ulim;
      fu = func(u);
    } else {
      u = cx + golden_ratio * (cx - bx);
      fu = func(u);
    }
    ax = bx;
    bx = cx;
    cx = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
}

float brent(float ax, float bx, float cx, const real_function& func, float tol, float& xmin) {
  float a = ax < cx ? ax : cx;
  float b = ax > cx ? ax : cx;
  // x is the best point, w the second best, v the previous w; all start equal, hence the w == x
  // and v == x tests below.
  float x = bx, w = bx, v = bx;
  float fx = func(x), fw = fx, fv = fx;
  float d = 0, e = 0;
  bool converged = false;
  for (int32_t iter = 0; iter < max_iterations; ++iter) {
    const float xm = 0.5f * (a + b);
    const float tol1 = tol * std::fabs(x) + brent_floor;
    const float tol2 = 2 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5f * (b - a)) {
      converged = true;
      break;
    }
    bool golden = true;
    if (std::fabs(e) > tol1) {
      const float r = (x - w) * (fx - fv);
      float q = (x - v) * (fx - fw);
      float p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const float etemp = e;
      e = d;
      // Refuses a step of half the step before last or more, or one leaving a .. b. With q = 0 the
      // first test holds, so p / q is not reached.
      if (!(std::fabs(p) >= std::fabs(0.5f * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
        golden = false;
        d = p / q;
        const float u = x + d;
        if (u - a < tol2 || b - u < tol2) d = with_sign(tol1, xm - x);
      }
    }
    if (golden) {
      // Steps into the larger part: a = 0, b = 1, x = 0.4 gives e = 0.6, d = 0.229, u = 0.629.
      e = x >= xm ? a - x : b - x;
      d = golden_fraction * e;
    }
    const float u = std::fabs(d) >= tol1 ? x + d : x + with_sign(tol1, d);
    const float fu = func(u);
    if (fu <= fx) {
      if (u >= x) a = x;
      else b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) a = u;
      else b = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  if (!converged) platform::run_log_write("routine brent exceeded maximum iterations");
  xmin = x;
  return fx;
}
