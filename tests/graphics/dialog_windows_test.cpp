// Where the windows of a modal dialog go while it is open: the table of the
// pair dialogs' windows (the two clusters' waveforms, their principal
// components, the feature against time and the correlograms) laid out in
// the free part of the screen on screens of several sizes, each window in
// view, clear of the dialogs and of the others, as large as the room
// allows; and the tiling under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/dialog_windows.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/dialog.h"
#include "platform/units.h"
#include "resources.h"

namespace {

using platform::PixelRect;

bool intersects(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
bool contains(const PixelRect& outer, const PixelRect& r) {
  return r.x >= outer.x && r.y >= outer.y && r.x + r.width <= outer.x + outer.width &&
         r.y + r.height <= outer.y + outer.height;
}
std::string text(const PixelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// A dialog's outer rectangle at (x, y): its template's size and a title bar.
PixelRect dialog_at(int template_id, int x, int y) {
  const platform::DialogTemplate* t = platform::find_dialog_template(template_id);
  EXPECT_NE(t, nullptr) << template_id;
  PixelRect r{x, y, 0, 0};
  if (t) platform::dialog_pixel_size(*t, r.width, r.height);
  r.height += 30;
  return r;
}

constexpr int frame_w = 8, frame_h = 30;

TEST(DialogWindows, WhichWindowsEachDialogUses) {
  const std::vector<int32_t> pair{comparison_unit, pc_unit, sat_unit, correlation_unit};
  for (int id : {109, 142, 143, 162}) EXPECT_EQ(dialog_window_units(id), pair) << id;
  EXPECT_EQ(dialog_window_units(105), std::vector<int32_t>{voltage_unit});
  EXPECT_EQ(dialog_window_units(102), std::vector<int32_t>{voltage_unit});
  EXPECT_EQ(dialog_window_units(136), (std::vector<int32_t>{voltage_unit, pc_unit, comparison_unit}));
  EXPECT_TRUE(dialog_window_units(155).empty());  // About: none
}

// The pair dialogs' windows on screens of several sizes, under Compare
// cluster pairs alone, under the guided merge with its decision dialog
// above it, and with its manual split: all four in the screen's free part,
// none under a dialog or under another, none below its least size; on a
// screen with room, each at its full size.
TEST(DialogWindows, PairDialogsKeepEveryWindowInView) {
  resources::register_dialog_templates();
  struct Case {
    const char* what;
    int width, height;  // the windows' area
    int template_id;    // the innermost dialog
    std::vector<PixelRect> dialogs;
    bool full_size;     // every window keeps its full size
  };
  const std::vector<Case> cases = {
      {"Compare pairs, 1600 x 900", 1600, 900, 109, {dialog_at(109, 320, 240)}, false},
      {"Compare pairs at the corner, 1916 x 1000", 1916, 1000, 109, {dialog_at(109, 0, 0)}, true},
      {"Compare pairs, 1280 x 720", 1280, 720, 109, {dialog_at(109, 320, 240)}, false},
      {"guided merge and its decision, 1600 x 900", 1600, 900, 143,
       {dialog_at(142, 320, 240), dialog_at(143, 340, 70)}, false},
      {"guided merge and its decision, 1916 x 1000", 1916, 1000, 143,
       {dialog_at(142, 0, 200), dialog_at(143, 20, 30)}, false},
      {"guided merge and manual split, 1600 x 900", 1600, 900, 162,
       {dialog_at(142, 320, 240), dialog_at(162, 340, 70)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_layout = WindowLayout{};
    window_layout.client_width = c.width;
    window_layout.client_height = c.height;
    compute_window_layout();
    const WindowLayout full = window_layout;
    const PixelRect area{0, 0, c.width, c.height};
    const std::vector<WindowPlace> plan = plan_dialog_windows(c.template_id, area, c.dialogs, frame_w, frame_h);
    ASSERT_EQ(plan.size(), 4u);
    const int32_t order[] = {comparison_unit, pc_unit, sat_unit, correlation_unit};
    // Full outer sizes, and the least the windows may be made.
    const int full_w[] = {full.comparison_win_width, full.pc_win_width, full.sat_win_width, full.correlation_win_width};
    const int full_h[] = {full.comparison_win_height, full.pc_win_height, full.sat_win_height,
                          full.correlation_win_height};
    // The correlograms keep their size (they are drawn at fixed places).
    const int least_w[] = {200, 150, 250, full.correlation_win_width},
              least_h[] = {200, 150, 120, full.correlation_win_height};
    for (size_t i = 0; i < plan.size(); ++i) {
      const PixelRect& r = plan[i].outer;
      SCOPED_TRACE("unit " + std::to_string(plan[i].unit) + " at " + text(r));
      EXPECT_EQ(plan[i].unit, order[i]);
      EXPECT_TRUE(contains(area, r)) << "in the screen";
      for (const PixelRect& d : c.dialogs) EXPECT_FALSE(intersects(r, d)) << "under the dialog at " << text(d);
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(intersects(r, plan[j].outer)) << "under " << text(plan[j].outer);
      EXPECT_GE(r.width, std::min(least_w[i], full_w[i]) + frame_w);
      EXPECT_GE(r.height, std::min(least_h[i], full_h[i]) + frame_h);
      EXPECT_LE(r.width, full_w[i] + frame_w);
      EXPECT_LE(r.height, full_h[i] + frame_h);
      if (c.full_size) {
        EXPECT_EQ(r.width, full_w[i] + frame_w);
        EXPECT_EQ(r.height, full_h[i] + frame_h);
      }
    }
  }
}

// The tiling itself, worked by hand on a 1000 x 600 area.
TEST(DialogWindows, TilingKeepsSizesWhereThereIsRoomAndShrinksWhereNot) {
  const PixelRect area{0, 0, 1000, 600};
  using Requests = std::vector<platform::TileRequest>;
  {
    SCOPED_TRACE("room for both: each where it asked, full size");
    const Requests r{{{0, 0, 400, 300}, 100, 100}, {{500, 0, 400, 300}, 100, 100}};
    const auto p = platform::tile_windows(area, {}, r);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(text(p[0]), "0,0 400x300");
    EXPECT_EQ(text(p[1]), "500,0 400x300");
  }
  {
    SCOPED_TRACE("the second asked for the first's place: the nearest free place");
    const Requests r{{{0, 0, 400, 300}, 100, 100}, {{100, 0, 400, 300}, 100, 100}};
    const auto p = platform::tile_windows(area, {}, r);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(text(p[0]), "0,0 400x300");
    EXPECT_EQ(text(p[1]), "400,0 400x300");  // 300 across, against 300 down
  }
  {
    SCOPED_TRACE("a dialog over the left 700: one 400 x 600 window goes right, smaller");
    // 300 x 600 is free; 400 x 600 does not fit and is made 300 x 450.
    const Requests r{{{0, 0, 400, 600}, 100, 100}};
    const auto p = platform::tile_windows(area, {{0, 0, 700, 600}}, r);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(text(p[0]), "700,0 300x450");
  }
  {
    SCOPED_TRACE("no room at the least size: it covers the dialog least");
    const Requests r{{{0, 0, 400, 400}, 400, 400}};
    const auto p = platform::tile_windows(area, {{0, 0, 900, 600}}, r);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].width, 400);
    EXPECT_EQ(p[0].height, 400);
    EXPECT_TRUE(contains(area, p[0]));
  }
}

}  // namespace
