// Roots and minima of a real function of one real variable: zbrent finds a
// root between two values (Brent's method), bracket_minimum walks downhill
// until three points hold a minimum, and brent narrows such a bracket to
// the minimum (parabolic interpolation with golden-section steps). Searches
// that do not converge write one fixed line to the run log and return
// their best estimate.
#pragma once

#include <functional>

using real_function = std::function<float(float)>;

// A root between x1 and x2 to within tol. Writes "root must be bracketed
// for zbrent" with f(x1), f(x2), x1, x2 when the ends have the same sign,
// and "zbrent exceeded maximum iterations" after 100 iterations.
float zbrent(const real_function& func, float x1, float x2, float tol);

// From ax, bx, walks downhill until bx lies between ax and cx with f(bx) not
// above f(ax) and f(cx). Stops after 1000 steps on a function that never
// turns upwards (e.g. constant), with the points it has reached.
void bracket_minimum(float& ax, float& bx, float& cx, float& fa, float& fb, float& fc,
                     const real_function& func);

// The minimum within the bracket ax, bx, cx to within tol: xmin and the
// returned value f(xmin). Writes "routine brent exceeded maximum
// iterations" after 100 iterations.
float brent(float ax, float bx, float cx, const real_function& func, float tol, float& xmin);
