// Principal-component scatter displays: where a point lands (scale,
// centre, rotation), the pair colours and the label colours, the origin
// from the cloud's mean, autoscale with no spread; a pair handed to the
// window by a worker, drawn later on the GUI thread as it was handed.
#include <gtest/gtest.h>

#include <vector>

#include "../templates/cluster_fixture.h"
#include "core/display_settings.h"
#include "core/split_settings.h"
#include "displays/event_colouring.h"
#include "displays/pc_scatter.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/units.h"

namespace {

class PcScatter : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(2, 1000, 25.0f, 0.0f, 20000);
    for (int32_t e = 0; e < 4; ++e) cluster_test::add_event(100 + 100 * e, 0.0f, 1, 1 + e % 2);
    window_layout.pc_win_width = window_layout.pc_win_height = 350;
    n_pc_dimensions = 2;
    saved_ = subcluster_colours;
    subcluster_colours[1] = 0x0000FF;
    subcluster_colours[2] = 0x00FF00;
    subcluster_colours[10] = 0xFF00FF;
    autoscale_pc_display = false;
    center_pc_points = false;
    pc_display_scale = 10.0f;
    pc_display_angle = 90.0f;
    show_subcluster_colours = false;
  }
  void TearDown() override {
    subcluster_colours = saved_;
    autoscale_pc_display = center_pc_points = true;
    pc_display_scale = 2.5f;
    pc_display_angle = 90.0f;
    platform::close_unit(pc_unit);
    cluster_test::close_all();
  }
  std::array<uint32_t, 11> saved_{};
};

TEST_F(PcScatter, PairPointsWhereAndInWhichColour) {
  // Events 1, 3 in cluster 1 and 2, 4 in cluster 2; rows in event order.
  const std::vector<float> v = {1.0f, 2.0f, -3.0f, 4.0f, /* PC2 */ 1.0f, -1.0f, 0.5f, 0.0f};
  draw_pair_pc_scatter(v.data(), 4, 1, 2);
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    2");
  EXPECT_EQ(pc_display_centre, (std::array<int32_t, 2>{175, 175}));
  EXPECT_EQ(image_get_pixel(185, 165), 0x0000FF);  // (1, 1), cluster 1
  EXPECT_EQ(image_get_pixel(195, 185), 0x00FF00);  // (2, -1), cluster 2
  EXPECT_EQ(image_get_pixel(145, 170), 0x0000FF);  // (-3, 0.5)
  EXPECT_EQ(image_get_pixel(215, 175), 0x00FF00);  // (4, 0)
  // Turned to PC3 with two dimensions: every point on the centre's column.
  pc_display_angle = 0.0f;
  draw_pair_pc_scatter(v.data(), 4, 1, 2);
  EXPECT_EQ(image_get_pixel(175, 165), 0x0000FF);
  EXPECT_EQ(image_get_pixel(175, 185), 0x00FF00);
  // By label: label 10 in the delete colour.
  pc_display_angle = 90.0f;
  sub_cluster_assignments[1] = 10;
  {
    DialogColouring labels(true);  // a dialog that labels the events is open
    draw_pair_pc_scatter(v.data(), 4, 1, 2);
    EXPECT_EQ(image_get_pixel(185, 165), 0xFF00FF);
  }
}

TEST_F(PcScatter, SingleClusterCentredAndAutoscaled) {
  // Cluster 1's two events at (1, 1) and (3, 1): centred, their mean (2, 1)
  // is the origin; autoscale: rms radius 1 -> 35 pixels per unit.
  const std::vector<float> v = {1.0f, 3.0f, 1.0f, 1.0f};
  center_pc_points = true;
  autoscale_pc_display = true;
  sub_cluster_assignments[1] = 100;
  draw_pc_scatter(v.data(), 2, 1, false);
  EXPECT_EQ(pc_display_origin, (std::array<float, 2>{2.0f, 1.0f}));
  EXPECT_FLOAT_EQ(pc_display_scale, 35.0f);
  EXPECT_EQ(image_get_pixel(140, 175), 0xFF00FF);  // label 100: the delete colour
  EXPECT_EQ(image_get_pixel(210, 175), 0xFFFFFF);  // label 0: white
  // No spread: the scale stays.
  const std::vector<float> same = {2.0f, 2.0f, 1.0f, 1.0f};
  draw_pc_scatter(same.data(), 2, 1, false);
  EXPECT_FLOAT_EQ(pc_display_scale, 35.0f);
}

TEST_F(PcScatter, AHandedPairIsDrawnOnTheGuiThreadAsItWasWhenHanded) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  platform::close_unit(pc_unit);
  // Events 1, 3 in cluster 1 and 2, 4 in cluster 2, as in the first test;
  // then a second picture of the same pair, every value negated.
  std::vector<float> v = {1.0f, 2.0f, -3.0f, 4.0f, /* PC2 */ 1.0f, -1.0f, 0.5f, 0.0f};
  hand_pair_pc_scatter_to_window(v.data(), 4, 1, 2);
  for (float& x : v) x = -x;
  hand_pair_pc_scatter_to_window(v.data(), 4, 1, 2);
  // Nothing is drawn until the GUI thread's turn; meanwhile the values go
  // and the pair merges (cluster 2's events join cluster 1).
  EXPECT_FALSE(platform::unit_is_open(pc_unit));
  v.assign(v.size(), 0.0f);
  event_cluster[2] = event_cluster[4] = 1;
  fe.process_events(20);
  ASSERT_TRUE(platform::unit_is_open(pc_unit));
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    2");
  // Only the newer picture: (-1, -1) and (3, -0.5) of cluster 1, (-2, 1)
  // and (-4, 0) of cluster 2, at 10 pixels per unit about (175, 175).
  EXPECT_EQ(image_get_pixel(165, 185), 0x0000FF);
  EXPECT_EQ(image_get_pixel(205, 180), 0x0000FF);
  EXPECT_EQ(image_get_pixel(155, 165), 0x00FF00);
  EXPECT_EQ(image_get_pixel(135, 175), 0x00FF00);
  EXPECT_EQ(image_get_pixel(185, 165), 0x000000);  // (1, 1) of the older one
  platform::set_front_end(nullptr);
}

}  // namespace
