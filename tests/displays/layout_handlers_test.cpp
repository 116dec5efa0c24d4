// The mouse handlers of the layout windows: window-discrimination marks
// and pans in the cluster waveform window, the pan of the sorted-waveform
// window, the principal-component ellipse drags, the selection rectangles
// of the height-against-time and ISI plot windows, and the pointer shape
// during and after each drag.
#include <cfloat>
#include <cmath>

#include <xmmintrin.h>

#include "displays/cluster_display_services.h"
#include "displays/pc_ellipse.h"
#include "displays/selection_rectangles.h"
#include "graphics/graph_state.h"
#include "graphics/window_figures.h"
#include "../core/lock_holder.h"
#include "layout_test_support.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "replaced_hook.h"

namespace {

using platform::CursorShape;

class ClusterWindowHandlers : public LayoutDisplayTest {
 protected:
  void SetUp() override {
    LayoutDisplayTest::SetUp();
    // Two channels 40 µm apart vertically; at 2.5 px/µm their trace
    // origins lie 100 px apart around the window centre.
    make_layout({{0, 0}, {0, 40}});
    make_cluster(1, {1, 2});
    current_cluster = 1;
    pixels_per_micron_x = pixels_per_micron_y = 2.5f;
    pixels_per_msec = 100.0f;  // 5 px per sample at 20 kHz
    pixels_per_uv = 0.5f;
    waveform_display_centre_um = {0.0f, 20.0f};
    display_offset_x = 200;
    display_offset_y = 250;  // channel 1 at y 200, channel 2 at y 300
    int32_t w = 400, h = 500;
    open_cluster_waveform_window(w, h);
  }
};

TEST_F(ClusterWindowHandlers, MarkSpansFollowThePressAndTheDragDirection) {
  struct Case {
    std::vector<std::pair<int, int>> drag;
    int32_t top, bottom;
  };
  const Case cases[] = {
      {{{210, 190}}, 191, 192},                         // a click without a drag
      {{{210, 190}, {230, 195}, {214, 205}}, 190, 205},  // downward: the pointer's x does not matter
      {{{210, 190}, {210, 180}}, 180, 192},              // upward
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    right_drag(cluster_waveform_unit, c.drag);
    ++n;
    ASSERT_EQ(n_waveform_marks[1], n);
    EXPECT_EQ(waveform_marks[1][size_t(n - 1)], (std::array<int32_t, 3>{210, c.top, c.bottom}));
    EXPECT_EQ(waveform_mark_channel[1][size_t(n - 1)], 1);
  }
}

TEST_F(ClusterWindowHandlers, MarkTimeAndLimitsInSamplesAndADUnits) {
  waveform_display_shift = 3;
  // Column 215 is 15 px = 3 samples right of channel 1's origin; rows 181
  // and 210 are 19 px above and 10 px below it: ±(px / (0.25 µV × 0.5)).
  right_drag(cluster_waveform_unit, {{215, 181}, {215, 210}});
  ASSERT_EQ(n_waveform_marks[1], 1);
  EXPECT_EQ(waveform_mark_channel[1][0], 1);
  EXPECT_FLOAT_EQ(waveform_mark_time[1][0], 0.0f);  // 3 samples less the shift of 3
  EXPECT_EQ(waveform_mark_limits[1][0], (std::array<int32_t, 2>{-80, 152}));
}

TEST_F(ClusterWindowHandlers, TheFiftyFirstMarkIsDrawnButNotStored) {
  n_waveform_marks[1] = 50;
  const platform::Canvas before = canvas(cluster_waveform_unit);
  press(cluster_waveform_unit, platform::mouse_right_down, 210, 190);
  move(cluster_waveform_unit, platform::mouse_key_right, 210, 199);
  EXPECT_NE(canvas(cluster_waveform_unit).pixels, before.pixels);  // the figure shows
  EXPECT_EQ(platform::unit_cursor(cluster_waveform_unit), CursorShape::mark);
  release(cluster_waveform_unit, platform::mouse_right_up, 210, 199);
  EXPECT_EQ(n_waveform_marks[1], 50);
  EXPECT_EQ(platform::unit_cursor(cluster_waveform_unit), CursorShape::arrow);
}

TEST_F(ClusterWindowHandlers, TheMarkIsReadAgainstTheClusterTheWindowShows) {
  // The window shows cluster 1; a dialog over it has made another cluster
  // current (cluster 2 has no template, 3 and -1 are none): the mark is
  // cluster 1's, read against cluster 1's centre channel.
  make_cluster(2, {});
  int32_t w = 400, h = 500;
  open_cluster_waveform_window(w, h);  // drawn with the two clusters
  int32_t n = 0;
  for (int32_t k : {0, 2, 3, -1}) {
    current_cluster = k;
    right_drag(cluster_waveform_unit, {{215, 181}, {215, 210}});
    ++n;
    ASSERT_EQ(n_waveform_marks[1], n) << "current cluster " << k;
    EXPECT_EQ(waveform_mark_channel[1][size_t(n - 1)], 1);
    EXPECT_FLOAT_EQ(waveform_mark_time[1][size_t(n - 1)], 3.0f);
    EXPECT_EQ(waveform_mark_limits[1][size_t(n - 1)], (std::array<int32_t, 2>{-80, 152}));
  }
  EXPECT_EQ(n_waveform_marks[2], 0);
}

TEST_F(ClusterWindowHandlers, NoMarkWithoutAShownClusterWithATemplate) {
  // A window drawn while no cluster was current shows none.
  for (int32_t k : {0, 2, -1}) {
    current_cluster = k;
    int32_t w = 400, h = 500;
    open_cluster_waveform_window(w, h);
    right_drag(cluster_waveform_unit, {{210, 190}, {210, 220}});
  }
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(n_waveform_marks[k], 0);
  // A cluster without template channels has no geometry: nothing stored.
  current_cluster = 1;
  int32_t w = 400, h = 500;
  open_cluster_waveform_window(w, h);
  n_template_channels[1] = 0;
  right_drag(cluster_waveform_unit, {{210, 190}, {210, 220}});
  EXPECT_EQ(n_waveform_marks[1], 0);
}

TEST_F(ClusterWindowHandlers, StrokeGeometry) {
  int32_t ch = 7, v2 = 0, v1 = 0;
  float t = 0.0f;
  // Exactly between the two origins (rows 200 and 300): the lower channel.
  ASSERT_TRUE(window_point_to_channel_time(1, 200, 250, 250, ch, t, v2, v1));
  EXPECT_EQ(ch, 1);
  // 10 px above a trace origin at 0.195 µV per unit and 0.5 px/µV: 103.
  uv_per_bit = 0.195f;
  ASSERT_TRUE(window_point_to_channel_time(1, 200, 290, 290, ch, t, v2, v1));
  EXPECT_EQ(ch, 2);
  EXPECT_EQ(v1, 103);
  EXPECT_EQ(v2, 103);
  // Far beyond the bound (and beyond 32-bit squares): the given channel
  // stays and the stroke is read against its origin (200, 300): 15 px is 3
  // samples, and -(60000 - 300) / (0.195 x 0.5) = -612307.7 and
  // -(280 - 300) / 0.0975 = 205.1, rounded.
  ch = 2;
  ASSERT_TRUE(window_point_to_channel_time(1, 215, 280, 60000, ch, t, v2, v1));
  EXPECT_EQ(ch, 2);
  EXPECT_FLOAT_EQ(t, 3.0f);
  EXPECT_EQ(v2, -612308);
  EXPECT_EQ(v1, 205);
  // ... unless the given channel is none of the recording's: nothing changes.
  for (int32_t given : {0, 3}) {
    ch = given, t = -1.0f, v2 = v1 = -1;
    EXPECT_FALSE(window_point_to_channel_time(1, 215, 60000, 60000, ch, t, v2, v1));
    EXPECT_EQ(ch, given);
    EXPECT_EQ(t, -1.0f);
    EXPECT_EQ(v2, -1);
  }
}

TEST_F(ClusterWindowHandlers, StrokeTimeAtAlmostNoPixelsPerMsIsHeldFinite) {
  // The program computes with denormals flushed to zero. At 1e-37 px/ms
  // a sample is 1000 x 1e-37 / 20000 = 5e-39 px wide, below the smallest
  // normal float: flushed to 0, and 15 px from channel 1's origin (column
  // 200) is 3e39 samples, beyond the floats in any case. The time is held to
  // the largest float; at the origin it is 0 (not 0 / 0). At 1e-36 px/ms
  // a sample is 5e-38 px and 15 px is 15 / 5e-38 = 3e38 samples, a float.
  struct Case {
    float pixels_per_ms;
    int32_t x;
    float t;
  };
  const Case cases[] = {
      {1e-37f, 215, FLT_MAX}, {1e-37f, 185, -FLT_MAX}, {1e-37f, 200, 0.0f},
      {1.17549435e-38f, 201, FLT_MAX}, {1.17549435e-38f, 200, 0.0f}, {1e-36f, 215, 3e38f},
  };
  const unsigned saved_csr = _mm_getcsr();
  _mm_setcsr(saved_csr | 0x8040);
  for (const Case& c : cases) {
    pixels_per_msec = c.pixels_per_ms;
    int32_t ch = 1, v2 = 0, v1 = 0;
    float t = -1.0f;
    const bool read = window_point_to_channel_time(1, c.x, 200, 200, ch, t, v2, v1);
    EXPECT_TRUE(read) << c.pixels_per_ms << " px/ms at column " << c.x;
    EXPECT_TRUE(std::isfinite(t)) << c.pixels_per_ms << " px/ms at column " << c.x;
    EXPECT_NEAR(t, c.t, std::fabs(c.t) * 1e-6f) << c.pixels_per_ms << " px/ms at column " << c.x;
  }
  _mm_setcsr(saved_csr);
}

TEST_F(ClusterWindowHandlers, PanRedrawsOnlyForSmallMoves) {
  waveform_first_event = 9;
  waveform_events_shown = 7;
  press(cluster_waveform_unit, platform::mouse_left_down, 100, 100);
  EXPECT_EQ(platform::unit_cursor(cluster_waveform_unit), CursorShape::hand);
  move(cluster_waveform_unit, platform::mouse_key_left, 110, 100);  // a jump of 10 px: no redraw
  EXPECT_FLOAT_EQ(waveform_display_centre_um[0], -4.0f);
  EXPECT_EQ(waveform_events_shown, 7);
  move(cluster_waveform_unit, platform::mouse_key_left, 112, 95);  // 5 px up: still no redraw
  EXPECT_EQ(waveform_events_shown, 7);
  move(cluster_waveform_unit, platform::mouse_key_left, 114, 97);  // small: redraws events 1 to 50
  EXPECT_FLOAT_EQ(waveform_display_centre_um[0], -5.6f);
  EXPECT_FLOAT_EQ(waveform_display_centre_um[1], 21.2f);
  EXPECT_EQ(waveform_first_event, 1);
  EXPECT_EQ(waveform_events_shown, 50);
  release(cluster_waveform_unit, platform::mouse_left_up, 114, 97);
  EXPECT_EQ(platform::unit_cursor(cluster_waveform_unit), CursorShape::arrow);
  move(cluster_waveform_unit, platform::mouse_key_left, 140, 95);  // no drag any more
  EXPECT_FLOAT_EQ(waveform_display_centre_um[0], -5.6f);
}

TEST_F(ClusterWindowHandlers, AMarkWhileTheStateIsBusyIsRefusedAndTakenAway) {
  // Marks are saved with the sorting state: while running work (here
  // another thread) holds it, a mark is refused with its reason, never
  // waited for, and nothing of it stays on the window.
  const std::vector<uint32_t> before = canvas(cluster_waveform_unit).pixels;
  {
    HeldSortingState held;
    responder.expect_message_box(platform::answer_ok, "draw the mark again when it has finished");
    right_drag(cluster_waveform_unit, {{210, 190}, {210, 220}});
    EXPECT_TRUE(responder.all_used()) << "refused at the press";
    EXPECT_EQ(n_waveform_marks[1], 0);
    EXPECT_EQ(canvas(cluster_waveform_unit).pixels, before);
  }
  // Busy from the release on: the figure drawn so far goes.
  press(cluster_waveform_unit, platform::mouse_right_down, 210, 190);
  move(cluster_waveform_unit, platform::mouse_key_right, 210, 220);
  EXPECT_NE(canvas(cluster_waveform_unit).pixels, before);
  {
    HeldSortingState held;
    responder.expect_message_box(platform::answer_ok, "draw the mark again when it has finished");
    release(cluster_waveform_unit, platform::mouse_right_up, 210, 220);
    EXPECT_TRUE(responder.all_used()) << "refused at the release";
    EXPECT_EQ(n_waveform_marks[1], 0);
    EXPECT_EQ(canvas(cluster_waveform_unit).pixels, before);
    EXPECT_EQ(platform::unit_cursor(cluster_waveform_unit), CursorShape::arrow);
  }
  // Free again: the same mark is stored.
  right_drag(cluster_waveform_unit, {{210, 190}, {210, 220}});
  EXPECT_EQ(n_waveform_marks[1], 1);
}

TEST_F(ClusterWindowHandlers, APanWhileTheStateIsBusyIsDrawnOnceItIsFree) {
  waveform_first_event = 9;
  waveform_events_shown = 7;
  {
    HeldSortingState held;
    left_drag(cluster_waveform_unit, {{100, 100}, {102, 101}});
    EXPECT_FLOAT_EQ(waveform_display_centre_um[0], -0.8f);
    platform::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(waveform_events_shown, 7) << "drawn while the state was busy";
  }
  EXPECT_TRUE(platform::pump_until([] { return waveform_events_shown == 50; }, std::chrono::seconds(60)))
      << "not drawn once the state was free";
  EXPECT_EQ(waveform_first_event, 1);
}

TEST_F(ClusterWindowHandlers, SortedPanCarriesFractions) {
  sorted_display_channel_spacing = 2.0f;
  sorted_display_scroll = {10, 10};
  int32_t w = 300, h = 200;
  open_event_display_window(w, h);
  press(event_display_unit, platform::mouse_left_down, 50, 50);
  std::vector<int32_t> xs;
  for (int i = 1; i <= 4; ++i) {
    move(event_display_unit, platform::mouse_key_left, 50 + i, 50);
    xs.push_back(sorted_display_scroll[0]);
  }
  EXPECT_EQ(xs, (std::vector<int32_t>{9, 9, 8, 8}));
  EXPECT_EQ(platform::unit_cursor(event_display_unit), CursorShape::hand);
  release(event_display_unit, platform::mouse_left_up, 54, 50);
  move(event_display_unit, platform::mouse_key_left, 70, 50);
  EXPECT_EQ(sorted_display_scroll[0], 8);
}

class EllipseHandler : public LayoutDisplayTest {
 protected:
  void SetUp() override {
    LayoutDisplayTest::SetUp();
    make_layout({{0, 0}});
    make_cluster(1, {1});
    current_cluster = 1;
    open_pc_window(1, 1, 0);
  }
};

TEST_F(EllipseHandler, DragChosenByRadiusAndAngle) {
  const std::array<float, 5> e{200.0f, 200.0f, 100.0f, 100.0f, 0.0f};
  // On the rim (r = 1) at angle φ from the a axis.
  struct Case {
    float phi;
    EllipseDrag drag;
  };
  const Case rim[] = {{0, EllipseDrag::rotate},     {14, EllipseDrag::rotate},   {15, EllipseDrag::stretch},
                      {75, EllipseDrag::stretch},   {76, EllipseDrag::rotate},   {104, EllipseDrag::rotate},
                      {105, EllipseDrag::stretch},  {165, EllipseDrag::stretch}, {166, EllipseDrag::rotate},
                      {-100, EllipseDrag::rotate}, {-120, EllipseDrag::stretch}};
  for (const Case& c : rim) {
    const double a = (std::fabs(c.phi) + 0.5) * M_PI / 180.0 * (c.phi < 0 ? -1 : 1);
    const int x = int(std::lround(200 + 100 * std::cos(a))), y = int(std::lround(200 - 100 * std::sin(a)));
    EXPECT_EQ(ellipse_drag_for(e, x, y), c.drag) << "phi " << c.phi;
  }
  // By r² along the a axis at 45°: r² = d²/10000.
  struct RCase {
    int dx, dy;
    EllipseDrag drag;
  };
  const RCase radial[] = {{54, -54, EllipseDrag::move},     // 0.583
                          {55, -55, EllipseDrag::stretch},  // 0.605: rim
                          {77, -77, EllipseDrag::stretch},  // 1.186
                          {78, -78, EllipseDrag::create}};  // 1.217
  for (const RCase& c : radial) EXPECT_EQ(ellipse_drag_for(e, 200 + c.dx, 200 + c.dy), c.drag) << c.dx;
  // A zero semi-axis counts every press as outside.
  EXPECT_EQ(ellipse_drag_for({200, 200, 0, 10, 0}, 200, 200), EllipseDrag::create);
}

// Over all clusters' ellipses: the first cluster whose ellipse holds the
// point, 2 inside (r² below 0.6), 1 on the rim (up to 1.2), else 0; a
// cluster without an ellipse holds nothing.
TEST_F(EllipseHandler, FirstClusterWhoseEllipseHoldsThePoint) {
  n_clusters = 4;
  cluster_ellipse[1] = {};                                   // no ellipse
  cluster_ellipse[2] = {100.0f, 100.0f, 20.0f, 10.0f, 0.0f};
  cluster_ellipse[3] = {130.0f, 100.0f, 30.0f, 30.0f, 0.0f};  // overlaps 2
  cluster_ellipse[4] = {400.0f, 100.0f, 10.0f, 40.0f, 90.0f};  // a axis upward
  int32_t k = -1;
  EXPECT_EQ(find_cluster_ellipse_at(100, 100, k), 2);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(find_cluster_ellipse_at(115, 100, k), 2);  // r² = 0.5625
  EXPECT_EQ(k, 2);
  EXPECT_EQ(find_cluster_ellipse_at(116, 100, k), 1);  // 0.64: the rim
  EXPECT_EQ(k, 2);
  EXPECT_EQ(find_cluster_ellipse_at(121, 100, k), 1);  // 1.1025, also inside 3
  EXPECT_EQ(k, 2);
  EXPECT_EQ(find_cluster_ellipse_at(122, 100, k), 2);  // 1.21 for 2; 3 holds it
  EXPECT_EQ(k, 3);
  EXPECT_EQ(find_cluster_ellipse_at(170, 100, k), 0);
  EXPECT_EQ(k, 0);
  // Turned by 90 degrees: the 10-pixel axis points up the screen.
  EXPECT_EQ(find_cluster_ellipse_at(400, 93, k), 2);  // r² = 0.49
  EXPECT_EQ(k, 4);
  EXPECT_EQ(find_cluster_ellipse_at(400, 90, k), 1);  // 1.0
  EXPECT_EQ(find_cluster_ellipse_at(400, 88, k), 0);  // 1.44
  EXPECT_EQ(find_cluster_ellipse_at(430, 100, k), 2);  // 30 of 40 across: 0.5625
  EXPECT_EQ(k, 4);
}

TEST_F(EllipseHandler, NewEllipseFromTheDraggedBox) {
  left_drag(pc_unit, {{100, 100}, {130, 130}, {140, 120}});
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{120, 110, 20, 10, 18}));
  // A small one (both semi-axes 4 or less) is not stored.
  left_drag(pc_unit, {{300, 300}, {309, 308}});
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{120, 110, 20, 10, 18}));
}

// The window shows cluster 1's components while cluster 2 has been made
// current (by a dialog opened over the one that drew them): the ellipse
// drawn is cluster 1's. Once the clusters have changed since the window
// was drawn, its picture may stand for another cluster: no ellipse, and
// the run log says why.
TEST_F(EllipseHandler, TheEllipseBelongsToTheClusterTheWindowShows) {
  make_cluster(2, {1});
  open_pc_window(1, 1, 0);
  cluster_ellipse[1] = cluster_ellipse[2] = {};
  current_cluster = 2;
  left_drag(pc_unit, {{100, 100}, {130, 130}, {140, 120}});
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{120, 110, 20, 10, 18}));
  EXPECT_EQ(cluster_ellipse[2], (std::array<float, 5>{}));
  make_cluster(3, {1});
  platform::run_log_clear();
  left_drag(pc_unit, {{200, 200}, {230, 230}, {240, 220}});
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{120, 110, 20, 10, 18}));
  EXPECT_EQ(cluster_ellipse[2], (std::array<float, 5>{}));
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"The principal-component window was drawn before the clusters changed: no "
                                      "ellipse is drawn on it until it is drawn again"}));
}

TEST_F(EllipseHandler, MoveStretchAndRotate) {
  cluster_ellipse[1] = {120.5f, 110.0f, 40.0f, 20.0f, 0.0f};
  left_drag(pc_unit, {{121, 110}, {125, 112}, {131, 117}});  // inside: move
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{130.5f, 117.0f, 40.0f, 20.0f, 0.0f}));
  // On the rim at about 45°: stretch; a drag 10 px to the left shrinks a by
  // 5 and moves the centre 5 px left (from its whole-pixel part).
  cluster_ellipse[1] = {100.5f, 100.0f, 40.0f, 20.0f, 0.0f};
  const int x = 100 + 20, y = 100 - 14;  // r² = 0.25 + 0.49 ≈ 0.74 at ~55°
  ASSERT_EQ(ellipse_drag_for(cluster_ellipse[1], x, y), EllipseDrag::stretch);
  press(pc_unit, platform::mouse_left_down, x, y);
  move(pc_unit, platform::mouse_key_left, x - 10, y);
  release(pc_unit, platform::mouse_left_up, x - 10, y);
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{95.0f, 100.0f, 35.0f, 20.0f, 0.0f}));
  // Rotating about the centre from the end of the a axis: a quarter turn up.
  cluster_ellipse[1] = {100.0f, 100.0f, 40.0f, 20.0f, 0.0f};
  left_drag(pc_unit, {{140, 100}, {128, 72}, {100, 60}});
  EXPECT_NEAR(cluster_ellipse[1][4], 90.0f, 0.01f);
  EXPECT_EQ(cluster_ellipse[1][2], 40.0f);
  // The angle is not brought into 0..360: from 350 degrees (the pointer at
  // -10) to the pointer at 30 leaves about 390.
  cluster_ellipse[1] = {100.0f, 100.0f, 40.0f, 20.0f, 350.0f};
  left_drag(pc_unit, {{139, 107}, {140, 100}, {135, 80}});
  EXPECT_GT(cluster_ellipse[1][4], 385.0f);
  EXPECT_LT(cluster_ellipse[1][4], 395.0f);
}

// Only a move shows a cursor of its own: the hand while it drags, then the
// arrow. A rotation, a stretch and a new ellipse leave the cursor as it
// was, through the drag and after it.
TEST_F(EllipseHandler, OnlyAMoveChangesTheCursor) {
  struct Case {
    EllipseDrag drag;
    std::pair<int, int> press, to;
    CursorShape during, after;  // kept: the shape before the press
    bool kept;
  };
  const Case cases[] = {
      {EllipseDrag::move, {100, 100}, {110, 104}, CursorShape::hand, CursorShape::arrow, false},
      {EllipseDrag::rotate, {140, 100}, {128, 72}, {}, {}, true},
      {EllipseDrag::stretch, {120, 86}, {110, 86}, {}, {}, true},
      {EllipseDrag::create, {300, 300}, {340, 330}, {}, {}, true},
  };
  for (const Case& c : cases) {
    for (CursorShape before : {CursorShape::cross, CursorShape::size_diagonal}) {
      SCOPED_TRACE(int(c.drag));
      cluster_ellipse[1] = {100.0f, 100.0f, 40.0f, 20.0f, 0.0f};
      ASSERT_EQ(ellipse_drag_for(cluster_ellipse[1], c.press.first, c.press.second), c.drag);
      platform::set_unit_cursor(pc_unit, before);
      press(pc_unit, platform::mouse_left_down, c.press.first, c.press.second);
      move(pc_unit, platform::mouse_key_left, c.to.first, c.to.second);
      EXPECT_EQ(platform::unit_cursor(pc_unit), c.kept ? before : c.during);
      release(pc_unit, platform::mouse_left_up, c.to.first, c.to.second);
      EXPECT_EQ(platform::unit_cursor(pc_unit), c.kept ? before : c.after);
      EXPECT_NE(cluster_ellipse[1], (std::array<float, 5>{100.0f, 100.0f, 40.0f, 20.0f, 0.0f})) << "it did drag";
    }
  }
}

TEST_F(EllipseHandler, AnEllipseWhileTheStateIsBusyIsRefusedAndTheOldOneStays) {
  // Ellipses move with their clusters under running work: while it (here
  // another thread) holds the sorting state, a drag is refused with its
  // reason, never waited for, and the window shows the old ellipse again.
  const std::array<float, 5> old{120.5f, 110.0f, 40.0f, 20.0f, 0.0f};
  cluster_ellipse[1] = old;
  set_active_graphics_unit(pc_unit);
  window_set_figure_colour(0x00FFFF);
  window_set_exclusive_or(true);
  window_draw_ellipse(old);  // as the scatter draws it
  window_set_exclusive_or(false);
  const std::vector<uint32_t> before = canvas(pc_unit).pixels;
  {
    HeldSortingState held;
    responder.expect_message_box(platform::answer_ok, "draw the ellipse again when it has finished");
    left_drag(pc_unit, {{121, 110}, {125, 112}, {131, 117}});
    EXPECT_TRUE(responder.all_used()) << "refused at the press";
  }
  EXPECT_EQ(cluster_ellipse[1], old);
  EXPECT_EQ(canvas(pc_unit).pixels, before);
  // Busy from the release on: a move, and a new ellipse dragged from
  // outside. The move's hand gives way to the arrow; the new ellipse leaves
  // the cursor as it was.
  struct Refused {
    std::vector<std::pair<int, int>> drag;
    CursorShape after;
  };
  for (const Refused& r : {Refused{{{121, 110}, {131, 117}}, CursorShape::arrow},
                           Refused{{{300, 300}, {340, 330}}, CursorShape::cross}}) {
    const auto& drag = r.drag;
    platform::set_unit_cursor(pc_unit, CursorShape::cross);
    press(pc_unit, platform::mouse_left_down, drag[0].first, drag[0].second);
    move(pc_unit, platform::mouse_key_left, drag[1].first, drag[1].second);
    EXPECT_NE(canvas(pc_unit).pixels, before);
    HeldSortingState held;
    responder.expect_message_box(platform::answer_ok, "draw the ellipse again when it has finished");
    release(pc_unit, platform::mouse_left_up, drag[1].first, drag[1].second);
    EXPECT_TRUE(responder.all_used()) << "refused at the release";
    EXPECT_EQ(cluster_ellipse[1], old);
    EXPECT_EQ(canvas(pc_unit).pixels, before);
    EXPECT_EQ(platform::unit_cursor(pc_unit), r.after);
  }
  // Free again: the move is stored.
  left_drag(pc_unit, {{121, 110}, {131, 117}});
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{130.5f, 117.0f, 40.0f, 20.0f, 0.0f}));
}

TEST_F(EllipseHandler, PressesIgnoredWithoutAClusterOrOverAPair) {
  cluster_ellipse[1] = {};
  current_cluster = 0;
  left_drag(pc_unit, {{100, 100}, {140, 120}});
  current_cluster = 1;
  open_pc_window(2, 1, 2);
  left_drag(pc_unit, {{100, 100}, {140, 120}});
  EXPECT_EQ(cluster_ellipse[1], (std::array<float, 5>{}));
}

TEST_F(EllipseHandler, OutlineDrawnTwiceLeavesTheWindowUnchanged) {
  set_active_graphics_unit(pc_unit);
  platform::with_unit_canvas(pc_unit, [](platform::Canvas& c, platform::Pen&) {
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) c.set_bgr(x, y, uint32_t(x * 3 + (y << 9)));
  });
  const platform::Canvas before = canvas(pc_unit);
  window_set_figure_colour(0x00FFFF);
  window_set_exclusive_or(true);
  for (const std::array<float, 5>& e : {std::array<float, 5>{100, 90, 40, 20, 30}, {50.7f, 60.2f, 3, 80, -75}}) {
    window_draw_ellipse(e);
    EXPECT_NE(canvas(pc_unit).pixels, before.pixels);
    window_draw_ellipse(e);
    EXPECT_EQ(canvas(pc_unit).pixels, before.pixels);
  }
  // A whole move drag: the old outline (drawn by the display) goes, the
  // new one stays; removing the new one leaves the picture.
  cluster_ellipse[1] = {100, 90, 40, 20, 30};
  window_draw_ellipse(cluster_ellipse[1]);
  left_drag(pc_unit, {{100, 90}, {104, 93}, {110, 95}});
  set_active_graphics_unit(pc_unit);
  window_set_exclusive_or(true);
  window_draw_ellipse(cluster_ellipse[1]);
  EXPECT_EQ(canvas(pc_unit).pixels, before.pixels);
}

class RectangleHandlers : public LayoutDisplayTest {
 protected:
  void SetUp() override {
    LayoutDisplayTest::SetUp();
    int32_t w = 510, h = 250;
    open_sat_window(w, h, 1);
    time_plot_rect = {100, 50, 200, 150};
  }
};

TEST_F(RectangleHandlers, PressChoosesCreateResizeOrMove) {
  const std::array<int32_t, 4> r{100, 50, 200, 150};
  struct Case {
    int x, y;
    RectangleDrag drag;
  };
  const Case cases[] = {{95, 100, RectangleDrag::resize}, {94, 100, RectangleDrag::create},
                        {205, 100, RectangleDrag::resize}, {206, 100, RectangleDrag::create},
                        {150, 45, RectangleDrag::resize}, {150, 156, RectangleDrag::create},
                        {105, 55, RectangleDrag::move},   {195, 145, RectangleDrag::move},
                        {104, 100, RectangleDrag::resize}, {150, 146, RectangleDrag::resize}};
  for (const Case& c : cases) EXPECT_EQ(rectangle_drag_for(r, c.x, c.y), c.drag) << c.x << "," << c.y;
  // Corners: (x1, y2) first on ties, then (x1, y1), (x2, y1), (x2, y2).
  EXPECT_EQ(nearest_rectangle_corner(r, 150, 100), 0);  // all four equal
  EXPECT_EQ(nearest_rectangle_corner(r, 150, 50), 1);
  EXPECT_EQ(nearest_rectangle_corner(r, 201, 49), 2);
  EXPECT_EQ(nearest_rectangle_corner(r, 199, 151), 3);
}

TEST_F(RectangleHandlers, DragsAndTheirPointers) {
  // Move from inside.
  press(sat_unit, platform::mouse_left_down, 150, 100);
  EXPECT_EQ(platform::unit_cursor(sat_unit), CursorShape::hand);
  move(sat_unit, platform::mouse_key_left, 160, 90);
  release(sat_unit, platform::mouse_left_up, 160, 90);
  EXPECT_EQ(time_plot_rect, (std::array<int32_t, 4>{110, 40, 210, 140}));
  EXPECT_EQ(platform::unit_cursor(sat_unit), CursorShape::arrow);
  // Resize from (x2, y2) past the opposite corner: stored in order.
  press(sat_unit, platform::mouse_left_down, 212, 142);
  EXPECT_EQ(platform::unit_cursor(sat_unit), CursorShape::size_diagonal);
  move(sat_unit, platform::mouse_key_left, 62, 12);
  release(sat_unit, platform::mouse_left_up, 62, 12);
  EXPECT_EQ(time_plot_rect, (std::array<int32_t, 4>{60, 10, 110, 40}));
  // A new one dragged up and to the left stays one pixel wide and high.
  press(sat_unit, platform::mouse_left_down, 300, 200);
  EXPECT_EQ(platform::unit_cursor(sat_unit), CursorShape::size_diagonal);
  move(sat_unit, platform::mouse_key_left, 280, 180);
  release(sat_unit, platform::mouse_left_up, 280, 180);
  EXPECT_EQ(time_plot_rect, (std::array<int32_t, 4>{300, 200, 301, 201}));
  EXPECT_EQ(platform::unit_cursor(sat_unit), CursorShape::arrow);
}

TEST_F(RectangleHandlers, OutlineFollowsInExclusiveOr) {
  set_active_graphics_unit(sat_unit);
  window_set_figure_colour(0x00FFFF);
  window_set_exclusive_or(true);
  window_draw_rect(time_plot_rect);  // as the plot draws it
  window_set_exclusive_or(false);
  left_drag(sat_unit, {{150, 100}, {155, 100}, {170, 120}});
  set_active_graphics_unit(sat_unit);
  window_set_exclusive_or(true);
  window_draw_rect(time_plot_rect);
  const platform::Canvas c = canvas(sat_unit);
  for (uint32_t px : c.pixels) ASSERT_EQ(platform::pixel_to_bgr(px), 0xFFFFFFu);
}

TEST_F(RectangleHandlers, HistogramSectionsBecomeGraphSets) {
  int32_t t_lo = 0, t_hi = 0, v_lo = 0, v_hi = 0;
  ASSERT_TRUE(deviation_histogram_section({58, 400, 90, 500}, t_lo, t_hi, v_lo, v_hi));
  EXPECT_EQ((std::array<int32_t, 4>{t_lo, t_hi, v_lo, v_hi}), (std::array<int32_t, 4>{3, 11, -46, -12}));
  // Reaching outside the histogram: clipped.
  ASSERT_TRUE(deviation_histogram_section({-500, -2000, 2000, 2000}, t_lo, t_hi, v_lo, v_hi));
  EXPECT_EQ((std::array<int32_t, 4>{t_lo, t_hi, v_lo, v_hi}), (std::array<int32_t, 4>{1, 151, -200, 151}));
  std::array<int32_t, 4> thin{50, 100, 90, 109};
  add_deviation_histogram_set(thin);
  EXPECT_EQ(thin, (std::array<int32_t, 4>{0, 0, 0, 0}));

  ReplacedHook count(deviation_histogram_source.count, [](int32_t t, int32_t v) { return v == -40 ? float(t) : 0.0f; });
  graph_state.graph_n_sets = 0;
  for (int i = 1; i <= 5; ++i) {
    std::array<int32_t, 4> r{58, 400, 90, 500};
    add_deviation_histogram_set(r);
    EXPECT_EQ(graph_state.graph_n_sets, i == 5 ? 1 : i);
  }
  EXPECT_EQ(graph_state.graph_y_scale, 1);  // a fresh graph after four sets: logarithmic
  EXPECT_EQ(graph_state.set_last_point[1], 35);
  EXPECT_FLOAT_EQ(graph_state.graph_y[1][size_t(-40 + 46 + 1)], 63.0f);  // points 3..11 summed
  EXPECT_TRUE(is_missing_point(graph_state.graph_y[1][1]));               // an empty bin
  ReplacedHook empty_source(deviation_histogram_source, DeviationHistogramSource{});
  // Through the ISI plot window's handler.
  int32_t w = 600, h = 600;
  open_isi_window(53, w, h);
  time_plot_rect = {};
  graph_state.graph_n_sets = 1;
  left_drag(53, {{58, 400}, {90, 500}});
  EXPECT_EQ(time_plot_rect, (std::array<int32_t, 4>{58, 400, 90, 500}));
  EXPECT_EQ(graph_state.graph_n_sets, 2);
}

// A section's template points are cut to the histogram's 1..151 as a
// range: partly outside, it sums the points it covers; wholly beside the
// histogram, it covers none and every value is missing. With count(t, v) =
// t at v = -40 (point 7 of rows 400..500, values -46..-12), the sum over
// t_lo..t_hi is worked by hand; t = (x - 50) / 4 + 1, truncated toward zero.
TEST_F(RectangleHandlers, SectionsOutsideTheHistogramCoverOnlyWhatTheyReach) {
  ReplacedHook count(deviation_histogram_source.count, [](int32_t t, int32_t v) { return v == -40 ? float(t) : 0.0f; });
  struct Case {
    const char* what;
    std::array<int32_t, 4> r;
    int32_t t_lo, t_hi;
    float sum;  // 0: missing
  };
  const Case cases[] = {
      {"inside: points 3..11", {58, 400, 90, 500}, 3, 11, 63.0f},
      {"across the left edge: -4..4 cut to 1..4", {30, 400, 62, 500}, 1, 4, 10.0f},
      {"in the left margin: -9..-1", {10, 400, 40, 500}, 1, -1, 0.0f},
      {"across the right edge: 148..163 cut to 148..151", {640, 400, 700, 500}, 148, 151, 598.0f},
      {"right of the histogram: 163..178", {700, 400, 760, 500}, 163, 151, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t t_lo = 0, t_hi = 0, v_lo = 0, v_hi = 0;
    ASSERT_TRUE(deviation_histogram_section(c.r, t_lo, t_hi, v_lo, v_hi));
    EXPECT_EQ((std::array<int32_t, 4>{t_lo, t_hi, v_lo, v_hi}), (std::array<int32_t, 4>{c.t_lo, c.t_hi, -46, -12}));
    graph_state.graph_n_sets = 0;
    std::array<int32_t, 4> r = c.r;
    add_deviation_histogram_set(r);
    ASSERT_EQ(graph_state.set_last_point[1], 35);
    const float y = graph_state.graph_y[1][size_t(-40 + 46 + 1)];
    if (c.sum > 0.0f)
      EXPECT_FLOAT_EQ(y, c.sum);
    else
      EXPECT_TRUE(is_missing_point(y)) << y;
  }
  // Rows below the histogram's lowest value: 1000..1100 give values
  // -245..-212, none of them in -200..200, so the set has no points.
  int32_t t_lo = 0, t_hi = 0, v_lo = 0, v_hi = 0;
  ASSERT_TRUE(deviation_histogram_section({58, 1000, 90, 1100}, t_lo, t_hi, v_lo, v_hi));
  EXPECT_GT(v_lo, v_hi);
  graph_state.graph_n_sets = 0;
  std::array<int32_t, 4> below{58, 1000, 90, 1100};
  add_deviation_histogram_set(below);
  EXPECT_EQ(graph_state.set_last_point[1], 0);
  graph_state.graph_n_sets = 0;
}

}  // namespace
