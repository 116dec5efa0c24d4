// Tests of the window layout (the default arrangement for given client
// sizes, position recording) and of the window openers (titles, placement,
// reuse and re-creation).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "replaced_hook.h"

namespace {

struct LayoutCase {
  int W, H;
  int runlog_h;
  int voltage_x, voltage_w, voltage_h;
  int column_x, column_w, column_h;
  int pc_x, pc_y, pc_side;
  int sat_x, sat_y, sat_h;
  int corr_x, corr_y;
};

TEST(WindowLayout, DefaultArrangementForClientSizes) {
  const LayoutCase cases[] = {
      // Wide frame: a 380-pixel column on the right.
      {1916, 900, 874, 488, 1032, 402, 1528, 380, 487, 1555, 517, 353, 1037, 620, 250, 488, 380},
      // Two-thirds arrangement: A = 1112, t = 741.
      {1600, 800, 774, 488, 733, 302, 1229, 363, 450, 1302, 480, 290, 784, 520, 250, 488, 280},
      // Narrow frame: the column is raised to 300 and reaches past the edge;
      // the voltage record's height is raised to 250.
      {1290, 700, 674, 488, 794, 250, 1022, 300, 412, 1054, 442, 228, 536, 442, 228, 488, 180},
      // A = 1163: still two thirds; A = 1164: the 380-pixel column.
      {1651, 900, 874, 488, 767, 402, 1263, 380, 540, 1343, 570, 300, 825, 620, 250, 488, 380},
      {1652, 900, 874, 488, 768, 402, 1264, 380, 540, 1344, 570, 300, 826, 620, 250, 488, 380},
  };
  for (const LayoutCase& c : cases) {
    window_layout = WindowLayout{};
    window_layout.client_width = c.W;
    window_layout.client_height = c.H;
    compute_window_layout();
    const WindowLayout& L = window_layout;
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H);
    EXPECT_EQ(L.runlog_win_x, 0);
    EXPECT_EQ(L.runlog_win_y, 0);
    EXPECT_EQ(L.runlog_win_height, c.runlog_h);
    EXPECT_EQ(L.voltage_win_x, c.voltage_x);
    EXPECT_EQ(L.voltage_win_y, 0);
    EXPECT_EQ(L.voltage_win_width, c.voltage_w);
    EXPECT_EQ(L.voltage_win_height, c.voltage_h);
    EXPECT_EQ(L.cluster_win_x, c.column_x);
    EXPECT_EQ(L.comparison_win_x, c.column_x);
    EXPECT_EQ(L.cluster_win_width, c.column_w);
    EXPECT_EQ(L.comparison_win_width, c.column_w);
    EXPECT_EQ(L.cluster_win_height, c.column_h);
    EXPECT_EQ(L.comparison_win_height, c.column_h);
    EXPECT_EQ(L.pc_win_x, c.pc_x);
    EXPECT_EQ(L.pc_win_y, c.pc_y);
    EXPECT_EQ(L.pc_win_width, c.pc_side);
    EXPECT_EQ(L.pc_win_height, c.pc_side);
    EXPECT_EQ(L.sat_win_x, c.sat_x);
    EXPECT_EQ(L.sat_win_y, c.sat_y);
    EXPECT_EQ(L.sat_win_width, 510);
    EXPECT_EQ(L.sat_win_height, c.sat_h);
    EXPECT_EQ(L.correlation_win_x, c.corr_x);
    EXPECT_EQ(L.correlation_win_y, c.corr_y);
    EXPECT_EQ(L.correlation_win_width, 373);
    EXPECT_EQ(L.sorted_win_width, 400);
    EXPECT_EQ(L.sorted_win_height, 500);
  }
}

class WindowUnits : public testing::Test {
 protected:
  ReplacedHook<WindowHooks> keep_hooks_{window_hooks};
  void SetUp() override {
    platform::set_front_end(&fe_);
    for (int u : platform::open_units()) platform::close_unit(u);
    window_layout = WindowLayout{};
    window_layout.client_width = 1916;
    window_layout.client_height = 900;
    window_hooks = WindowHooks{};
    platform::run_log_clear();
  }
  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    set_active_graphics_unit(-1);
    platform::set_front_end(nullptr);
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(WindowUnits, TitlesCarryNumbersInFourCharacters) {
  int cluster = 7;
  window_hooks.current_cluster = [&] { return cluster; };
  int w = 400, h = 500;
  open_cluster_waveform_window(w, h);
  EXPECT_EQ(platform::unit_title(34), "Cluster    7 waveforms");
  EXPECT_EQ(active_graphics_unit(), 34);
  // Same cluster: the title is left alone; a new cluster renews it.
  platform::set_unit_title(34, "moved by hand");
  open_cluster_waveform_window(w, h);
  EXPECT_EQ(platform::unit_title(34), "moved by hand");
  cluster = 12;
  open_cluster_waveform_window(w, h);
  EXPECT_EQ(platform::unit_title(34), "Cluster   12 waveforms");

  open_pc_window(2, 3, 12);
  EXPECT_EQ(platform::unit_title(49), "PC values for clusters    3 and   12");
  open_pc_window(1, 5, 0);
  EXPECT_EQ(platform::unit_title(49), "PC values for cluster    5");
  open_pc_window(0, 0, 0);
  EXPECT_EQ(platform::unit_title(49), "Principal Components display");
  EXPECT_EQ(int_to_text_field(12345, 4), "****");
}

TEST_F(WindowUnits, HeightAgainstTimeWindowPlacesItselfOnce) {
  window_hooks.time_plot_quantity = [] { return 1; };
  window_hooks.current_cluster = [] { return 4; };
  window_hooks.template_centre_channel = [](int32_t) { return 17; };
  int w = 510, h = 250;
  open_sat_window(w, h, 1);
  EXPECT_EQ(window_layout.sat_win_x, 0);
  EXPECT_EQ(window_layout.sat_win_y, 628);
  // Asked for at (0, 628), its outer rectangle (250 + 30 high) would reach
  // 8 pixels past the 900-pixel area: the front end shows it just inside.
  platform::UnitRect r = platform::unit_rect(50);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 900 - 280);
  auto lines = platform::run_log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Autopositioning SAT window"), 1);
  EXPECT_EQ(platform::unit_title(50), "P-P Height (\xB5V) vs time for cluster    4 on channel  17 ");
  window_hooks.time_plot_quantity = [] { return 3; };
  open_sat_window(w, h, 1);
  EXPECT_EQ(platform::unit_title(50), "PC2 vs time for cluster    4 ");

  // Only one coordinate unset: the stored values are used as they are.
  platform::close_unit(50);
  platform::run_log_clear();
  window_layout.sat_win_x = -1;
  window_layout.sat_win_y = 100;
  open_sat_window(w, h, 1);
  EXPECT_TRUE(platform::run_log_lines().empty());
  EXPECT_EQ(platform::unit_rect(50).y, 100);
}

// The height-against-time window of one cluster notes that cluster (its
// value save is of it); of a pair it notes none.
TEST_F(WindowUnits, HeightAgainstTimeWindowNotesItsOneCluster) {
  const int32_t saved_clusters = n_clusters;
  n_clusters = 5;
  int32_t current = 4;
  window_hooks.current_cluster = [&] { return current; };
  int w = 510, h = 250;
  open_sat_window(w, h, 1);
  current = 2;
  EXPECT_EQ(window_cluster(sat_unit), 4);
  open_sat_window(w, h, 2);
  EXPECT_EQ(window_cluster(sat_unit), 0);
  note_window_cluster(sat_unit, 0);
  n_clusters = saved_clusters;
}

TEST_F(WindowUnits, ReuseKeepsThePlaceAndAResizeRecreates) {
  int w = 790, h = 600;
  open_voltage_window(w, h);
  EXPECT_EQ(platform::unit_rect(30).x, 50);
  // The user drags the window; the next call at the same size leaves it.
  platform::UnitRect r = platform::unit_rect(30);
  r.x = 222;
  platform::set_unit_rect(30, r);
  open_voltage_window(w, h);
  EXPECT_EQ(platform::unit_rect(30).x, 222);
  // Another size: re-created at the table position.
  int w2 = 700;
  open_voltage_window(w2, h);
  EXPECT_EQ(platform::unit_rect(30).x, 50);
  EXPECT_EQ(platform::unit_rect(30).width, 700);

  // Units 48, 49 and 50 come back where the user had put them.
  int cw = 373, ch = 490;
  window_layout.correlation_win_x = 10;
  window_layout.correlation_win_y = 20;
  open_correlation_window(cw, ch);
  r = platform::unit_rect(48);
  r.x = 300;
  r.y = 310;
  platform::set_unit_rect(48, r);
  int cw2 = 380;
  open_correlation_window(cw2, ch);
  EXPECT_EQ(platform::unit_rect(48).x, 300);
  EXPECT_EQ(platform::unit_rect(48).y, 310);
  EXPECT_EQ(platform::unit_rect(48).width, 380);
}

TEST_F(WindowUnits, GraphAndSpectrumWindows) {
  window_layout.voltage_win_x = 999;
  int w = 800, h = 600;
  open_graph_window(w, h);
  platform::UnitRect r = platform::unit_rect(51);
  EXPECT_EQ(r.x, 400);
  EXPECT_EQ(r.y, 50);
  EXPECT_EQ(r.width, 800);
  EXPECT_EQ(platform::copy_unit_canvas(51).get_bgr(10, 10), 0xFFFFFFu);
  EXPECT_EQ(active_graphics_unit(), 51);

  int sw = 17, sh = 3;
  open_spectrum_window(sw, sh);
  EXPECT_EQ(sw, 600);
  EXPECT_EQ(sh, 600);
  EXPECT_TRUE(platform::unit_is_open(43));
  // A spectrum window closed by the user is opened again.
  platform::close_unit(43);
  open_spectrum_window(sw, sh);
  EXPECT_TRUE(platform::unit_is_open(43));
}

TEST_F(WindowUnits, MouseHandlersComeFromTheHooks) {
  int pressed = 0;
  window_hooks.comparison_drag = [&](int, int, int, int, int) { ++pressed; };
  int w = 400, h = 500;
  open_waveform_comparison_window(w, h);
  EXPECT_TRUE(platform::deliver_mouse_event(38, platform::mouse_left_down, 1, 5, 5));
  EXPECT_FALSE(platform::deliver_mouse_event(38, platform::mouse_left_double_click, 1, 5, 5));
  EXPECT_EQ(pressed, 1);
}

TEST_F(WindowUnits, PositionRecording) {
  int w = 790, h = 600;
  open_voltage_window(w, h);
  platform::UnitRect r = platform::unit_rect(30);
  r.x = 123;
  r.y = 45;
  platform::set_unit_rect(30, r);
  window_layout.comparison_win_x = 77;  // unit 38 is not open: kept
  save_window_positions();
  EXPECT_EQ(window_layout.voltage_win_x, 123);
  EXPECT_EQ(window_layout.voltage_win_y, 45);
  EXPECT_EQ(window_layout.comparison_win_x, 77);

  // Closing unit 34 records nothing; closing 49 records its place.
  int cw = 400, ch = 500;
  open_cluster_waveform_window(cw, ch);
  r = platform::unit_rect(34);
  r.x = 5;
  platform::set_unit_rect(34, r);
  close_window_saving_position(34);
  EXPECT_FALSE(platform::unit_is_open(34));
  EXPECT_EQ(window_layout.cluster_win_x, 320);
  open_pc_window(0, 0, 0);
  r = platform::unit_rect(49);
  r.x = 66;
  r.y = 77;
  platform::set_unit_rect(49, r);
  close_window_saving_position(49);
  EXPECT_EQ(window_layout.pc_win_x, 66);
  EXPECT_EQ(window_layout.pc_win_y, 77);
  close_window_saving_position(49);  // not open: nothing happens
  EXPECT_FALSE(platform::unit_is_open(49));
}

// The outer size (client size with an 8-pixel wider and 30-pixel higher
// frame), the position with the 28-pixel toolbar counted and the centre of
// the outer rectangle of an open window; nothing for a closed one.
TEST_F(WindowUnits, OuterSizeClientAreaPositionAndCentre) {
  platform::UnitConfig cfg;
  cfg.width = 400;
  cfg.height = 300;
  cfg.x = 100;
  cfg.y = 50;
  ASSERT_TRUE(platform::open_unit(38, cfg));
  int32_t w = 0, h = 0, x = 0, y = 0;
  ASSERT_TRUE(unit_outer_size(38, w, h));
  EXPECT_EQ(w, 408);
  EXPECT_EQ(h, 330);
  ASSERT_TRUE(unit_position_in_client_area(38, x, y));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 78);
  ASSERT_TRUE(unit_centre_position(38, x, y));
  EXPECT_EQ(x, 100 + 204);
  EXPECT_EQ(y, 50 + 165);
  w = h = x = y = -7;
  EXPECT_FALSE(unit_outer_size(49, w, h));
  EXPECT_FALSE(unit_position_in_client_area(49, x, y));
  EXPECT_FALSE(unit_centre_position(49, x, y));
  EXPECT_EQ(w, -7);
  EXPECT_EQ(x, -7);
}

// Stored positions of units 49, 50, 34 and 38 that would put a window
// (outer rectangle) outside the 1000 x 700 area come back inside it; an
// unplaced window and the other units' positions are left.
TEST(WindowLayout, ClampOfStoredPositions) {
  window_layout = WindowLayout{};
  WindowLayout& L = window_layout;
  L.client_width = 1000;
  L.client_height = 700;
  L.pc_win_x = 900, L.pc_win_y = 650;  // 350 x 350: outer 358 x 380
  L.sat_win_x = -1, L.sat_win_y = -1;   // not placed yet
  L.cluster_win_x = -20, L.cluster_win_y = 10;
  L.comparison_win_x = 100, L.comparison_win_y = 100;
  L.comparison_win_width = 1200;  // wider than the area: to its left edge
  L.voltage_win_x = 5000, L.voltage_win_y = 5000;
  L.correlation_win_x = -50;
  clamp_stored_window_positions();
  EXPECT_EQ(L.pc_win_x, 642);
  EXPECT_EQ(L.pc_win_y, 320);
  EXPECT_EQ(L.sat_win_x, -1);
  EXPECT_EQ(L.sat_win_y, -1);
  EXPECT_EQ(L.cluster_win_x, 0);
  EXPECT_EQ(L.cluster_win_y, 10);
  EXPECT_EQ(L.comparison_win_x, 0);
  EXPECT_EQ(L.comparison_win_y, 100);
  EXPECT_EQ(L.voltage_win_x, 5000);
  EXPECT_EQ(L.correlation_win_x, -50);
  // Placed inside already: unchanged.
  L.sat_win_x = 100, L.sat_win_y = 200;
  clamp_stored_window_positions();
  EXPECT_EQ(L.sat_win_x, 100);
  EXPECT_EQ(L.sat_win_y, 200);
}

TEST_F(WindowUnits, AutoArrangeMovesOpenWindowsKeepingTheirSize) {
  // The headless frame measures 1600 x 900 with the toolbar.
  int w = 790, h = 600;
  open_voltage_window(w, h);
  int redraws = 0;
  window_hooks.redraw_voltage_record = [&] { ++redraws; };
  auto_arrange_windows();
  EXPECT_EQ(window_layout.client_width, 1600);
  EXPECT_EQ(window_layout.client_height, 872);
  platform::UnitRect r = platform::unit_rect(30);
  EXPECT_EQ(r.x, 488);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 790);
  EXPECT_EQ(redraws, 1);
  EXPECT_FALSE(platform::unit_is_open(34));
}

}  // namespace

namespace {

TEST_F(WindowUnits, UserResizeRecreatesAndFinishingStepsApply) {
  int w = 400, h = 500;
  open_event_display_window(w, h);
  EXPECT_EQ(platform::unit_title(46), "Display of sorted waveforms ");
  EXPECT_EQ(platform::copy_unit_canvas(46).get_bgr(3, 3), 0xFFFFFFu);
  window_hooks.sorted_display_white_background = [] { return false; };
  // The user makes the window larger: the next call re-creates it at the
  // requested size, with a black background this time.
  platform::UnitRect r = platform::unit_rect(46);
  r.width = 450;
  platform::set_unit_rect(46, r);
  open_event_display_window(w, h);
  EXPECT_EQ(platform::unit_rect(46).width, 400);
  EXPECT_EQ(platform::copy_unit_canvas(46).get_bgr(3, 3), 0x000000u);

  int tw = 300, th = 200;
  open_template_image_window(tw, th);
  platform::set_unit_title(45, "changed");
  open_template_image_window(tw, th);
  EXPECT_EQ(platform::unit_title(45), "2D template image");

  int pressed = 0;
  window_hooks.histogram_rectangle_handler = [&](int, int, int, int, int) { ++pressed; };
  int iw = 600, ih = 400;
  open_isi_window(52, iw, ih);
  EXPECT_EQ(platform::unit_title(52), "ISI plot");
  EXPECT_TRUE(platform::deliver_mouse_event(52, platform::mouse_left_down, 1, 1, 1));
  EXPECT_EQ(pressed, 1);
}

// The openers while a dialog runs (the headless front end's, at its spot
// (320, 240) in the 1600 x 900 area): a window made anew is shown beside
// the dialog while its layout place stays its own, the one the recording
// routines save, and it goes there when the dialog closes; one made again
// at another size goes where its opener puts it (the voltage record to its
// layout place, the principal components to where the user had put them),
// under the dialog; the correlations, which have no place of their own
// (-1, -1), are shown beside it and leave the layout at -1, -1.
TEST_F(WindowUnits, UnderADialogTheLayoutKeepsTheWindowsOwnPlaces) {
  platform::DialogTemplate t;
  std::string error;
  ASSERT_TRUE(platform::parse_dialog_template("dialog 9705 \"Working\" 300 200\nbutton 1 \"OK\"\n", t, error))
      << error;
  platform::register_dialog_template(t);
  WindowLayout& L = window_layout;
  const auto shown = [](int32_t unit) { return platform::unit_screen_rect(unit); };
  constexpr int beside = -9;  // anywhere clear of the dialog
  struct Case {
    const char* what;
    int32_t unit;
    std::function<void()> before, in_dialog;
    int shown_x, shown_y;        // while the dialog runs (beside: clear of it)
    int own_x, own_y;            // unit_rect, and the layout after save_window_positions
    std::function<std::pair<int32_t, int32_t>()> layout;
  };
  int vw = 790, vh = 600;
  const std::vector<Case> cases = {
      {"the voltage record made anew", voltage_unit, nullptr, [&] { open_voltage_window(vw, vh); }, beside, beside,
       300, 100, [&] { return std::pair{L.voltage_win_x, L.voltage_win_y}; }},
      {"the voltage record made again at another size", voltage_unit, [&] { open_voltage_window(vw, vh); },
       [&] {
         int narrower = 700;
         open_voltage_window(narrower, vh);
       },
       300, 100, 300, 100, [&] { return std::pair{L.voltage_win_x, L.voltage_win_y}; }},
      {"the principal components, dragged, made again at another size", pc_unit,
       [&] {
         open_pc_window(0, 0, 0);
         platform::note_unit_position(pc_unit, 420, 260);
       },
       [&] {
         L.pc_win_width = L.pc_win_height = 300;
         open_pc_window(0, 0, 0);
       },
       420, 260, 420, 260, [&] { return std::pair{L.pc_win_x, L.pc_win_y}; }},
      {"the correlations, with no place", correlation_unit, nullptr,
       [&] {
         int cw = 373, ch = 490;
         open_correlation_window(cw, ch);
       },
       beside, beside, -1, -1, [&] { return std::pair{L.correlation_win_x, L.correlation_win_y}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    L = WindowLayout{};
    L.client_width = 1600;
    L.client_height = 900;
    L.voltage_win_x = 300, L.voltage_win_y = 100;
    L.pc_win_x = 400, L.pc_win_y = 300;
    if (c.before) c.before();
    platform::UnitRect during{}, dialog{};
    platform::Dialog d;
    ASSERT_TRUE(d.init(9705));
    r_.expect_dialog(9705, [&](platform::Dialog& dlg) {
      const platform::PixelRect r = fe_.dialog_rects().at(0);
      dialog = {r.x, r.y, r.width, r.height};
      c.in_dialog();
      during = shown(c.unit);
      save_window_positions();  // as the reader thread does while its Messages dialog is open
      EXPECT_EQ(platform::unit_rect(c.unit).x, c.own_x);
      EXPECT_EQ(platform::unit_rect(c.unit).y, c.own_y);
      dlg.user_press(1);
    });
    d.run_modal();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    EXPECT_EQ(c.layout(), (std::pair<int32_t, int32_t>{c.own_x, c.own_y}));
    const auto meets_dialog = [&](const platform::UnitRect& w) {
      return w.x < dialog.x + dialog.width && dialog.x < w.x + w.width && w.y < dialog.y + dialog.height &&
             dialog.y < w.y + w.height;
    };
    if (c.shown_x == beside) {
      EXPECT_FALSE(meets_dialog(during)) << during.x << " " << during.y;
    } else {
      EXPECT_EQ(during.x, c.shown_x);
      EXPECT_EQ(during.y, c.shown_y);
      EXPECT_TRUE(meets_dialog(during)) << "meant to lie under the dialog";
    }
    // The dialog closed: at its own place, or, with none, where it was.
    const platform::UnitRect after = shown(c.unit);
    EXPECT_EQ(after.x, c.own_x >= 0 ? c.own_x : during.x);
    EXPECT_EQ(after.y, c.own_y >= 0 ? c.own_y : during.y);
    for (int u : platform::open_units()) platform::close_unit(u);
  }
}

}  // namespace
