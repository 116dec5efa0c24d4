// The template deviation image of window 52: one 4 x 3 pixel cell per
// template point and deviation bin, grey by the log of its count against
// the mean count of bin 0 (white for that count, black for none), higher
// deviations higher up. The cells are read back from the picture.
#include <gtest/gtest.h>

#include <cstdint>

#include "../templates/cluster_fixture.h"
#include "analyses/template_deviations.h"
#include "analyses/ampdist_state.h"
#include "core/template_arrays.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "platform/canvas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/units.h"

using namespace cluster_test;

namespace {

class DeviationImage : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    make_line_recording(2, 20000, 40.0f, 0.0f);
    n_clusters = 1;
    ampdist_bin_width = 1;
    ASSERT_TRUE(deviation_histogram.allocate({1, -max_deviation_bin}, {max_template_points, max_deviation_bin}));
    deviation_histogram.fill_zero();
    deviation_sd.fill(0.0);
  }
  void TearDown() override {
    deviation_histogram.free();
    close_all();
    platform::set_front_end(nullptr);
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(DeviationImage, CellsArePaintedByTheirCounts) {
  constexpr int32_t n_points = 10;
  // Bin 0 holds 100 at every point: m0 = 100, so a count of 100 is white
  // (255), 10 is grey 127 (255 x log 10 / log 100) and 0 is black.
  for (int32_t p = 1; p <= n_points; ++p) deviation_histogram(p, 0) = 100;
  deviation_histogram(3, 8) = 10;
  deviation_histogram(4, 8) = 100;
  deviation_histogram(6, -9) = 10;
  int32_t w = 450, h = 600;
  open_isi_window(52, w, h);
  int32_t lowest = 0, highest = 0;
  draw_deviation_image(52, n_points, 1, 1, lowest, highest);
  // The image's own pixels (from 1, as the cells are given).
  const int32_t H = platform::copy_unit_canvas(52).height;
  const int32_t vlo = lowest;
  ASSERT_EQ(vlo, -(H / 6));
  ASSERT_EQ(highest, H / 6);
  // The centre pixel of cell (p, v): x = 52 + 4(p - 1), y = H - 12 - 3(v - vlo).
  auto cell = [&](int32_t p, int32_t v) { return uint32_t(image_get_pixel(52 + 4 * (p - 1), H - 12 - 3 * (v - vlo))); };
  struct Case {
    int32_t p, v;
    uint32_t colour;
  } cases[] = {
      {3, 8, 0x7F7F7F},   // 10 of 100
      {4, 8, 0xFFFFFF},   // 100
      {6, -9, 0x7F7F7F},  // below zero deviation, lower in the picture
      {5, 8, 0x000000},   // none
      {2, 20, 0x000000},  // none
  };
  for (const Case& k : cases) EXPECT_EQ(cell(k.p, k.v), k.colour) << "point " << k.p << ", bin " << k.v;
  // The whole 4 x 3 pixel cell of (3, 8) is painted, and nothing of it
  // spills into the cells above and below.
  for (int32_t dx = 0; dx < 4; ++dx)
    for (int32_t dy = -1; dy <= 1; ++dy)
      EXPECT_EQ(uint32_t(image_get_pixel(51 + 4 * 2 + dx, H - 12 - 3 * (8 - vlo) + dy)), 0x7F7F7Fu) << dx << "," << dy;
  EXPECT_EQ(cell(3, 9), 0x000000u);
  EXPECT_EQ(cell(3, 7), 0x000000u);
}

}  // namespace
