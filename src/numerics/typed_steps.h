// Boxes beside an up-down whose number is taken when the position it gives
// the up-down (a step, worked out in single precision from the number)
// lies in a range of positions. The numbers taken form a range of typed
// numbers; its ends are found from the step rule itself, so that the box
// takes exactly the numbers whose step lies in range, and its reason names
// the range ("from 0.02 to below 5.01").
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/typed_numbers.h"

// The least single-precision number at which `holds` (false below some
// number, true from it on) becomes true, searched from a guess near it.
template <class Holds>
float least_float_where(float guess, Holds holds) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  float f = guess;
  if (holds(f)) {
    for (float g = std::nextafter(f, -inf); std::isfinite(g) && holds(g); g = std::nextafter(f, -inf)) f = g;
  } else {
    while (std::isfinite(f) && !holds(f)) f = std::nextafter(f, inf);
  }
  return f;
}

// The numbers x from `from` on (x >= from) whose step (a truncated value,
// nondecreasing in x) lies in lo..hi; lo = -infinity: no lower end but
// `from`. lo_guess and hi_guess: numbers near the least x whose step
// reaches lo and the least whose step passes hi.
template <class Step>
TypedRange step_range(Step step, double lo, double hi, float lo_guess, float hi_guess,
                      float from = -std::numeric_limits<float>::max()) {
  const float a = lo > -std::numeric_limits<double>::infinity()
                      ? least_float_where(lo_guess, [&](float x) { return double(step(x)) >= lo; })
                      : -std::numeric_limits<float>::max();
  const float b = least_float_where(hi_guess, [&](float x) { return double(step(x)) > hi; });
  TypedRange r = typed_range(double(std::fmax(a, from)), double(b));
  r.below_hi = true;
  return r;
}
