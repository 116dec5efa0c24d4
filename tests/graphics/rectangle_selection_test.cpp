// Tests of the rectangle selection and its copy to the clipboard: the drag
// through pointer moves, the exclusive-or outline, the handlers taken away
// and given back, the toolbar states and the clipboard image.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/rectangle_selection.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/menus.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "replaced_hook.h"

namespace {

class RectangleSelection : public testing::Test {
 protected:
  ReplacedHook<WindowHooks> keep_hooks_{window_hooks};
  void SetUp() override {
    platform::set_front_end(&fe_);
    for (int u : platform::open_units()) platform::close_unit(u);
    window_layout = WindowLayout{};
    window_hooks = WindowHooks{};
    window_hooks.voltage_record_drag = [this](int, int, int, int, int) { ++drags_; };
    selection_present = false;
    platform::run_log_clear();
    std::vector<platform::ToolButton> tb(2);
    tb[0].command_id = 40004;
    tb[0].check_button = true;
    tb[1].command_id = 40007;
    tb[1].enabled = false;
    platform::set_toolbar(tb);
    int w = 60, h = 40;
    open_voltage_window(w, h);
    // A picture with a different colour in every pixel.
    platform::with_unit_canvas(30, [](platform::Canvas& c, platform::Pen&) {
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) c.set_bgr(x, y, uint32_t(x * 4 + (y * 4 << 8) + 0x400000));
    });
    picture_ = platform::copy_unit_canvas(30);
  }
  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    platform::set_front_end(nullptr);
  }
  void move(int key, int x, int y) { platform::deliver_mouse_event(30, platform::mouse_move, key, x, y); }
  platform::ToolButton tool(int id) {
    for (auto& b : platform::toolbar())
      if (b.command_id == id) return b;
    return {};
  }
  bool canvas_equals_picture() { return platform::copy_unit_canvas(30).pixels == picture_.pixels; }

  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
  int drags_ = 0;
  platform::Canvas picture_;
};

TEST_F(RectangleSelection, DragSelectsAndCopyPutsTheRegionOnTheClipboard) {
  select_window_region();
  EXPECT_TRUE(selection_in_progress());
  EXPECT_EQ(platform::run_log_lines().back(), "Selecting ...");
  EXPECT_EQ(platform::unit_cursor(30), platform::CursorShape::region_select);
  // The window's own left-button handler is away during the selection.
  EXPECT_FALSE(platform::deliver_mouse_event(30, platform::mouse_left_down, 1, 3, 3));
  move(0, 5, 5);    // waiting: no button held
  move(1, 10, 10);  // the drag starts here
  move(1, 20, 15);
  EXPECT_FALSE(canvas_equals_picture());  // the outline shows
  move(1, 25, 18);
  move(0, 25, 18);  // button released
  EXPECT_FALSE(selection_in_progress());
  EXPECT_TRUE(selection_present);
  EXPECT_EQ(platform::unit_cursor(30), platform::CursorShape::arrow);
  EXPECT_EQ(selection_unit, 30);
  EXPECT_EQ(selection_rect, (std::array<int32_t, 4>{10, 10, 25, 18}));
  EXPECT_TRUE(tool(40007).enabled);
  EXPECT_TRUE(platform::deliver_mouse_event(30, platform::mouse_left_down, 1, 3, 3));
  EXPECT_EQ(drags_, 1);

  int w = 100, h = 100;
  open_graph_window(w, h);  // the focus is elsewhere when the copy is made
  copy_selection_to_clipboard();
  EXPECT_EQ(platform::run_log_lines().back(), "selection copied to clipboard");
  EXPECT_TRUE(canvas_equals_picture());  // the outline is gone
  const platform::Canvas& clip = fe_.clipboard();
  ASSERT_EQ(clip.width, 16);
  ASSERT_EQ(clip.height, 9);
  for (int y = 0; y < clip.height; ++y)
    for (int x = 0; x < clip.width; ++x) ASSERT_EQ(clip.pixel(x, y), picture_.pixel(10 + x, 10 + y));
  EXPECT_EQ(platform::focused_unit(), 51);
  EXPECT_FALSE(selection_present);
  EXPECT_FALSE(tool(40007).enabled);
  EXPECT_TRUE(tool(40004).enabled);
  EXPECT_FALSE(tool(40004).checked);
}

TEST_F(RectangleSelection, DragLeftOrUpStaysOnePixel) {
  select_window_region();
  move(1, 30, 20);
  move(1, 12, 8);
  move(0, 12, 8);
  EXPECT_EQ(selection_rect, (std::array<int32_t, 4>{30, 20, 31, 21}));
}

TEST_F(RectangleSelection, ASecondSelectionOnTheSameWindowReplacesTheFirstOutline) {
  select_window_region();
  move(1, 5, 5);
  move(1, 20, 20);
  move(0, 20, 20);
  select_window_region();
  move(1, 30, 10);
  move(1, 40, 30);
  move(0, 40, 30);
  // Removing the second outline leaves exactly the picture: the first one
  // was taken away when the second selection started.
  draw_selection_outline(30, selection_rect);
  EXPECT_TRUE(canvas_equals_picture());
}

TEST_F(RectangleSelection, OutlineDrawnTwiceLeavesTheWindowUnchanged) {
  const std::array<int32_t, 4> rects[] = {{1, 1, 2, 2}, {0, 0, 59, 39}, {10, 5, 11, 30}, {-3, -3, 50, 30}};
  for (const auto& r : rects) {
    draw_selection_outline(30, r);
    EXPECT_FALSE(canvas_equals_picture());
    draw_selection_outline(30, r);
    EXPECT_TRUE(canvas_equals_picture());
  }
}

TEST_F(RectangleSelection, PressingSelectAgainGivesUpTheUnfinishedSelection) {
  select_window_region();
  move(1, 10, 10);
  move(1, 20, 20);  // outline drawn, drag not finished
  select_window_region();
  EXPECT_TRUE(canvas_equals_picture());
  EXPECT_TRUE(selection_in_progress());
  move(1, 30, 30);
  move(1, 35, 36);
  move(0, 35, 36);
  EXPECT_EQ(selection_rect, (std::array<int32_t, 4>{30, 30, 35, 36}));
  EXPECT_TRUE(platform::deliver_mouse_event(30, platform::mouse_left_down, 1, 3, 3));
}

TEST_F(RectangleSelection, CopyWithoutSelectionFails) {
  copy_selection_to_clipboard();
  EXPECT_EQ(platform::run_log_lines().back(), "copy failed");
  EXPECT_EQ(fe_.clipboard().width, 0);
}

}  // namespace
