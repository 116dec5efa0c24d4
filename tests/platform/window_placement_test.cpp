// Where windows go: inside the frame's area and clear of the dialogs on the
// screen (place_window); the rule the headless front end applies to the
// units it models (place_unit_window: only a window made anew while a
// dialog runs is shown clear of it, and that place is never recorded); and
// the close box of a unit's window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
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

// A window's outer rectangle where the headless front end shows it.
PixelRect on_screen(int unit) {
  const platform::UnitRect r = platform::unit_screen_rect(unit);
  return {r.x, r.y, r.width, r.height};
}

// The headless front end puts the windows it models where a screen would
// show them: a plot window that a dialog's callback makes anew under the
// dialog is shown beside it, while the place asked for stays the window's
// own (unit_rect, which the recording routines read) and is where it goes
// when the dialog closes; one dragged under the dialog and brought forward
// by its opener stays where it was put; one asked for past the client
// area's edge comes inside it.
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
    ASSERT_TRUE(intersects({400, 300, 373 + 8, 490 + 30}, dialog)) << "the place asked for is meant to be under it";
    PixelRect shown = on_screen(48);
    EXPECT_FALSE(intersects(shown, dialog)) << shown.x << " " << shown.y;
    EXPECT_GE(shown.x, 0);
    EXPECT_GE(shown.y, 0);
    EXPECT_LE(shown.x + shown.width, 1600);
    EXPECT_LE(shown.y + shown.height, 900);
    EXPECT_EQ(platform::unit_rect(48).x, 400) << "the place shown to clear the dialog is not recorded";
    EXPECT_EQ(platform::unit_rect(48).y, 300);
    // A redraw and its opener's call at the same size move nothing.
    platform::with_unit_canvas(48, [](platform::Canvas& c, platform::Pen&) { c.clear(0xFFFFFF); });
    platform::focus_unit(48);
    EXPECT_EQ(on_screen(48).x, shown.x);
    EXPECT_EQ(on_screen(48).y, shown.y);
    // A window made anew under the dialog and dragged under it again
    // (unit 38), then brought forward by its opener: where it was put.
    platform::open_unit(38, {380, 500, "Spike waveforms comparison", "", 350, 250});
    platform::note_unit_position(38, 500, 300);
    platform::focus_unit(38);
    shown = on_screen(38);
    EXPECT_EQ(shown.x, 500);
    EXPECT_EQ(shown.y, 300);
    EXPECT_EQ(platform::unit_rect(38).x, 500) << "a drag is recorded";
    EXPECT_EQ(platform::unit_rect(38).y, 300);
    dlg.user_press(1);
  });
  d.run_modal();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  // The dialog closed: unit 48 goes to its own place, unit 38 stays.
  EXPECT_EQ(on_screen(48).x, 400);
  EXPECT_EQ(on_screen(48).y, 300);
  EXPECT_EQ(on_screen(38).x, 500);
  EXPECT_EQ(on_screen(38).y, 300);
  platform::close_unit(38);
  // No dialog: a window asked for past the right edge comes inside, and
  // that is its place.
  platform::open_unit(38, {380, 500, "Spike waveforms comparison", "", 1500, 0});
  EXPECT_EQ(platform::unit_rect(38).x, 1600 - 388);
  EXPECT_EQ(on_screen(38).x, 1600 - 388);
  // The close box closes the unit, so that its opener makes it anew.
  platform::user_close_unit(38);
  EXPECT_FALSE(platform::unit_is_open(38));
  platform::close_unit(48);
  platform::set_front_end(nullptr);
}

// The placement rule case by case, on the headless front end, with unit 38
// (380 x 500, outer 388 x 530) and a dialog at the headless dialog spot
// (and, for the nested cases, a second one opened from it beside it): where
// the window is shown while the dialog runs (beside it, or at a given
// place), the place recorded for it, and where it is shown once the
// dialogs have closed. A window made anew by the command that opens the
// dialog, before it runs, counts as made while it runs; one made before
// the program went back to its event loop was open before the dialog.
TEST(WindowPlacement, OnlyAWindowMadeAnewWhileADialogRunsIsShownClearOfIt) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  std::string error;
  for (const char* text : {"dialog 9702 \"Outer\" 300 200\nbutton 1 \"OK\"\n",
                           "dialog 9703 \"Inner\" 100 60\nbutton 1 \"OK\"\n"}) {
    platform::DialogTemplate t;
    ASSERT_TRUE(platform::parse_dialog_template(text, t, error)) << error;
    platform::register_dialog_template(t);
  }
  const auto open38 = [](int x, int y, bool recreated = false) {
    platform::UnitConfig c{380, 500, "Spike waveforms comparison", "", x, y};
    c.recreated = recreated;
    platform::open_unit(38, c);
  };
  const auto move38 = [](int x, int y) {
    platform::UnitRect r = platform::unit_rect(38);
    r.x = x;
    r.y = y;
    platform::set_unit_rect(38, r);
  };
  const PixelRect no_place{-1, -1, 0, 0};  // "beside the dialogs": anywhere clear of them
  struct Case {
    const char* what;
    std::function<void()> before;  // with no dialog, then back to the event loop
    std::function<void()> in_dialog;
    bool nested;                    // run in_dialog in the inner dialog too
    PixelRect shown_in_dialog;      // no_place: beside the dialogs
    int recorded_x, recorded_y;     // unit_rect while the dialog runs and after
    int after_x, after_y;           // shown once the dialogs have closed
    // `before` is the command that opens the dialog, which runs next (no
    // turn of the event loop between).
    bool before_opens_the_dialog = false;
  };
  const std::vector<Case> cases = {
      {"made anew under the dialog: beside it, its own place kept", nullptr, [&] { open38(350, 250); }, false,
       no_place, 350, 250, 350, 250},
      {"made anew, then moved by its opener: beside the dialog, the opener's place kept", nullptr,
       [&] {
         open38(40, 0);
         move38(300, 200);
       },
       false, no_place, 300, 200, 300, 200},
      {"made anew past the bottom edge: its place inside the area recorded", nullptr, [&] { open38(350, 800); },
       false, no_place, 350, 900 - 530, 350, 900 - 530},
      {"made again at another size by its opener: where the opener puts it", [&] { open38(350, 250); },
       [&] {
         platform::close_unit(38);
         open38(350, 250, true);
       },
       false, {350, 250, 0, 0}, 350, 250, 350, 250},
      {"open before the dialog, drawn again: not moved", [&] { open38(350, 250); },
       [&] {
         platform::with_unit_canvas(38, [](platform::Canvas& c, platform::Pen&) { c.clear(0); });
         platform::focus_unit(38);
       },
       false, {350, 250, 0, 0}, 350, 250, 350, 250},
      {"open before the dialog, moved by the program: taken", [&] { open38(0, 0); }, [&] { move38(350, 250); },
       false, {350, 250, 0, 0}, 350, 250, 350, 250},
      {"no place of its own: beside the dialog, unrecorded, and stays there", nullptr, [&] { open38(-1, -1); },
       false, no_place, -1, -1, -2, -2},
      {"made anew under both dialogs: beside them until the outer one closes", nullptr,
       [&] { open38(350, 250); }, true, no_place, 350, 250, 350, 250},
      // The dialog's own window, made anew by the command that opens it
      // just before it runs (as Sorted waveforms makes its window).
      {"made anew by the command opening the dialog: beside it, its own place kept", [&] { open38(350, 250); },
       [] {}, false, no_place, 350, 250, 350, 250, true},
      {"made anew by the command opening the dialog, drawn again: beside it", [&] { open38(350, 250); },
       [] {
         platform::with_unit_canvas(38, [](platform::Canvas& c, platform::Pen&) { c.clear(0); });
         platform::focus_unit(38);
       },
       false, no_place, 350, 250, 350, 250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    if (!c.before_opens_the_dialog) {
      // A turn of the event loop: what `before` posted has run.
      bool turned = false;
      fe.post([&turned] { turned = true; });
      ASSERT_TRUE(platform::pump_until([&turned] { return turned; }));
    }
    std::vector<PixelRect> dialogs;
    PixelRect in_dialog{}, after_inner{};
    platform::Dialog outer, inner;
    ASSERT_TRUE(outer.init(9702));
    ASSERT_TRUE(inner.init(9703));
    inner.set_placement(outer, 0, 250);
    responder.expect_dialog(9702, [&](platform::Dialog& d) {
      dialogs = fe.dialog_rects();
      if (c.nested) {
        responder.expect_dialog(9703, [&](platform::Dialog& i) {
          dialogs = fe.dialog_rects();
          c.in_dialog();
          in_dialog = on_screen(38);
          i.user_press(1);
        });
        inner.run_modal();
        after_inner = on_screen(38);
      } else {
        c.in_dialog();
        in_dialog = on_screen(38);
      }
      EXPECT_EQ(platform::unit_rect(38).x, c.recorded_x) << "recorded while the dialog runs";
      EXPECT_EQ(platform::unit_rect(38).y, c.recorded_y);
      d.user_press(1);
    });
    outer.run_modal();
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    // Every case is about a window whose own place (or the area's corner,
    // for one that has none) lies under a dialog.
    const PixelRect own{std::max(c.recorded_x, 0), std::max(c.recorded_y, 0), 388, 530};
    EXPECT_TRUE(std::any_of(dialogs.begin(), dialogs.end(), [&](const PixelRect& d) { return intersects(own, d); }))
        << "the window's own place is meant to lie under a dialog";
    if (c.shown_in_dialog.x == no_place.x) {
      for (const PixelRect& d : dialogs) EXPECT_FALSE(intersects(in_dialog, d)) << in_dialog.x << " " << in_dialog.y;
      EXPECT_TRUE(in_dialog.x >= 0 && in_dialog.y >= 0 && in_dialog.x + in_dialog.width <= 1600 &&
                  in_dialog.y + in_dialog.height <= 900)
          << "inside the area";
    } else {
      EXPECT_EQ(in_dialog.x, c.shown_in_dialog.x);
      EXPECT_EQ(in_dialog.y, c.shown_in_dialog.y);
    }
    if (c.nested) {
      EXPECT_EQ(after_inner.x, in_dialog.x) << "the dialog under the inner one still runs";
      EXPECT_EQ(after_inner.y, in_dialog.y);
    }
    const PixelRect after = on_screen(38);
    // -2, -2: where it was shown while the dialog ran.
    EXPECT_EQ(after.x, c.after_x == -2 ? in_dialog.x : c.after_x);
    EXPECT_EQ(after.y, c.after_y == -2 ? in_dialog.y : c.after_y);
    EXPECT_EQ(platform::unit_rect(38).x, c.recorded_x) << "recorded after the dialog closed";
    EXPECT_EQ(platform::unit_rect(38).y, c.recorded_y);
    platform::close_unit(38);
  }
  platform::set_front_end(nullptr);
}

}  // namespace
