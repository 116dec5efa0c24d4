// Where windows go: inside the frame's area and clear of the dialogs on the
// screen (place_window), as the headless front end applies it to the units
// it models, and the close box of a unit's window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

using platform::PixelRect;

bool intersects(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(WindowPlacement, InsideTheAreaAndClearOfTheDialogs) {
  const PixelRect area{0, 0, 1600, 900};
  struct Case {
    const char* what;
    PixelRect wanted;
    std::vector<PixelRect> dialogs;
    int x, y;  // where it goes, worked out by hand
  };
  const std::vector<Case> cases = {
      {"in view and clear: stays", {100, 50, 400, 300}, {}, 100, 50},
      {"past the right edge: moved left just enough", {1500, 10, 388, 530}, {}, 1212, 10},
      {"past the bottom: moved up", {0, 700, 518, 280}, {}, 0, 620},
      {"left of and above the area: moved in", {-30, -5, 200, 100}, {}, 0, 0},
      {"larger than the area: its corner at the area's", {300, 300, 1700, 1000}, {}, 0, 0},
      // A dialog 866 x 500 at the top left; a 381 x 520 window asked for
      // under it goes to the dialog's right edge, the nearest clear place.
      {"under a dialog: beside it", {300, 100, 381, 520}, {{0, 0, 866, 500}}, 866, 100},
      // Nearer below than right of it.
      {"under a dialog: below it when that is nearer", {100, 350, 300, 200}, {{0, 0, 1300, 400}}, 100, 400},
      // Right of the dialog is out of the area: left of it.
      {"under a dialog on the right: left of it", {1000, 100, 400, 300}, {{900, 0, 700, 900}}, 500, 100},
      // Two dialogs: clear of both, below the first (400 down) being nearer
      // than right of the second (900 across) or beside both (500 + 200).
      {"two dialogs", {100, 100, 300, 300}, {{0, 0, 600, 500}, {600, 0, 400, 300}}, 100, 500},
      // No clear place in the area: where the dialog covers it least (its
      // corner in the area's, then the smallest move).
      {"no room: least covered", {200, 200, 1000, 800}, {{0, 0, 1400, 850}}, 600, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelRect p = platform::place_window(c.wanted, area, c.dialogs);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.wanted.width);
    EXPECT_EQ(p.height, c.wanted.height);
  }
}

// The headless front end puts the windows it models where a screen would
// show them: a plot window that a dialog's callback opens under the dialog
// goes beside it, and one asked for past the client area's edge comes
// inside it.
TEST(WindowPlacement, HeadlessWindowsOpenBesideTheDialogThatMadeThem) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  platform::DialogTemplate t;
  std::string error;
  ASSERT_TRUE(platform::parse_dialog_template("dialog 9701 \"Maker\" 400 250\nbutton 1 \"OK\"\n", t, error)) << error;
  platform::register_dialog_template(t);
  int dialog_w = 0, dialog_h = 0;
  platform::dialog_pixel_size(t, dialog_w, dialog_h);
  const PixelRect dialog{platform::headless::headless_dialog_x, platform::headless::headless_dialog_y, dialog_w,
                         dialog_h + platform::headless::HeadlessFrontEnd::frame_height};

  platform::Dialog d;
  ASSERT_TRUE(d.init(9701));
  responder.expect_dialog(9701, [&](platform::Dialog& dlg) {
    // Asked for right under the dialog.
    platform::open_unit(48, {373, 490, "Auto- and cross-correlations", "", 400, 300});
    platform::UnitRect r = platform::unit_rect(48);
    const PixelRect outer{r.x, r.y, r.width + 8, r.height + 30};
    EXPECT_FALSE(intersects(outer, dialog)) << r.x << " " << r.y;
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + outer.width, 1600);
    EXPECT_LE(r.y + outer.height, 900);
    // Moved under the dialog and brought to the front again by its opener:
    // beside the dialog again.
    platform::note_unit_position(48, 500, 300);
    platform::focus_unit(48);
    r = platform::unit_rect(48);
    EXPECT_FALSE(intersects({r.x, r.y, r.width + 8, r.height + 30}, dialog)) << r.x << " " << r.y;
    dlg.user_press(1);
  });
  d.run_modal();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  // No dialog: a window asked for past the right edge comes inside.
  platform::open_unit(38, {380, 500, "Spike waveforms comparison", "", 1500, 0});
  EXPECT_EQ(platform::unit_rect(38).x, 1600 - 388);
  // The close box closes the unit, so that its opener makes it anew.
  platform::user_close_unit(38);
  EXPECT_FALSE(platform::unit_is_open(38));
  platform::close_unit(48);
  platform::set_front_end(nullptr);
}

}  // namespace
