// Reads the correlogram window (48) of the pair review back: the bin of
// the tallest bar in one panel of the 3 x 3 grid, so tests can say which
// pair's correlograms are on show.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <chrono>

#include "../core/lock_holder.h"
#include "core/pair_settings.h"
#include "platform/canvas.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/units.h"

namespace correlogram_probe {

// Panel `column` (1 AC of the first cluster, 2 AC of the second, 3 CC) of
// row `row` (1..3 = bin widths 0.5, 2, 25 ms): the lag bin (-50..50) of
// the tallest black bar (the first of equal ones) and its black pixels
// above the axis; height 0 when empty.
struct Peak {
  int32_t bin = 0;
  int32_t height = 0;
};
inline Peak tallest_bar(int32_t row, int32_t column) {
  const platform::Canvas c = platform::copy_unit_canvas(48);
  if (const char* dir = std::getenv("BW_TEST_PNG_DIR")) {
    static int shot = 0;
    c.save_png(std::string(dir) + "/window48_probe" + std::to_string(++shot) + ".png");
  }
  const int32_t x0 = column == 1 ? 12 : column == 2 ? 125 : 238, y0 = 150 * row + 7;
  Peak best;
  for (int32_t b = -50; b <= 50; ++b) {
    const int32_t x = x0 + 50 + b - 1;  // image pixels count from 1
    // Black pixels above the axis (the expected-count line is coloured).
    int32_t h = 0;
    for (int32_t y = y0 - 106; y <= y0 - 3; ++y) h += c.get_bgr(x, y) == 0;
    if (h > best.height) best = {b, h};
  }
  return best;
}

// Ticks correlogram box `box` of a pair dialog while another thread holds
// the sorting state (as the autosave does): the box shows it at once, the
// setting follows at once (or, where the choice is a step of the dialog
// that keeps its order, once the state is free), window 48 is not drawn
// while the state is busy, and it is drawn once the state is free.
inline void tick_box_while_state_busy(platform::Dialog& d, int box, bool setting_at_once = true) {
  {
    HeldSortingState held;
    d.user_set_int(box, 1);
    EXPECT_TRUE(d.get_logical(box));
    EXPECT_EQ(show_correlograms, setting_at_once);
    pump_briefly();
    EXPECT_FALSE(platform::unit_is_open(48)) << "drawn while the state was busy";
  }
  ASSERT_TRUE(platform::pump_until([] { return platform::unit_is_open(48); }, std::chrono::seconds(10)))
      << "not drawn once the state was free";
  EXPECT_TRUE(show_correlograms);
}

}  // namespace correlogram_probe
