// A headless front end that counts the redraws of the graphics windows:
// for tests that a display is (or is not yet) drawn again.
#pragma once

#include <atomic>

#include "platform/headless/headless.h"

class CountingFrontEnd : public platform::headless::HeadlessFrontEnd {
 public:
  using HeadlessFrontEnd::HeadlessFrontEnd;
  void unit_changed(int) override { draws.fetch_add(1); }
  std::atomic<int> draws{0};
};
