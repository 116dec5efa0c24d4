// Where a typed number moves an up-down that stands for a setting: the
// position rule's result, or the neighbour standing for the number itself,
// and never past the ends a dialog's typing rule holds positions within.
#include "core/control_steps.h"

#include <gtest/gtest.h>

namespace {

float tenths_setting = 0.0f;

// Tenths of a unit on an up-down of 1..2000 whose typed positions are held
// within 1..150, and the same up-down without such ends.
const ControlStep<float> capped = {0, 0, 1, 2000, &tenths_setting, fraction_value<10>, fraction_position<10>,
                                   nullptr, nullptr, nullptr, nullptr, 1, 150};
const ControlStep<float> uncapped = {0, 0, 1, 2000, &tenths_setting, fraction_value<10>, fraction_position<10>};

TEST(ControlSteps, TypedPositionsStayWithinTheTypingRulesEnds) {
  struct Case {
    float typed;
    int32_t capped, uncapped;
  };
  // 15.1: trunc(151.0) = 151, lowered to 150; position 151 stands for 15.1,
  // but lies past the typing rule's end. 0.05: trunc(0.5) = 0, raised to 1.
  const Case cases[] = {
      {15.1f, 150, 151}, {20.0f, 150, 200}, {15.0f, 150, 150}, {12.3f, 123, 123},
      {0.05f, 1, 1},     {-3.0f, 1, 1},     {1e30f, 150, 2000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed_position(capped, c.typed), c.capped) << c.typed;
    EXPECT_EQ(typed_position(uncapped, c.typed), c.uncapped) << c.typed;
  }
}

}  // namespace
