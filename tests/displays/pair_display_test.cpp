// The pair comparison window: the template view's order of the two
// templates (and Swap), its error bands, the shifted template, the waveform
// view's events, titles, a redraw with the window closed, the window kept
// at the layout's width for a wide probe, the scale bar's place, and the
// window following what other work did to its clusters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "../templates/pc_fixture.h"
#include "core/display_settings.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "displays/cluster_display_services.h"
#include "displays/cluster_waveforms.h"
#include "displays/drawn_clusters.h"
#include "displays/pair_display.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "platform/units.h"

namespace {

class PairDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(4, 30000, 25.0f, 0.0f, 20000);
    window_layout.comparison_win_width = 400;
    window_layout.comparison_win_height = 500;
    pixels_per_micron_x = pixels_per_micron_y = 2.5f;
    pixels_per_msec = 150.0f;
    pixels_per_uv = 0.5f;
    uv_per_bit = 1.0f;
    n_clusters = 2;
    n_template1 = 1;
    n_template2 = 2;
    pc_test::set_list(1, {1, 2});
    pc_test::set_list(2, {2, 3});
    for (int32_t k = 1; k <= 2; ++k)
      for (int32_t ch = 1; ch <= 4; ++ch) {
        pc_test::set_template(k, ch, [](int32_t p) { return -80.0f * std::exp(-0.5f * std::pow((p - 16) / 3.0f, 2.0f)); });
        pc_test::set_sd(k, ch, [](int32_t) { return 20.0f; });
      }
    for (uint32_t k = 1; k <= 10; ++k) saved_[k] = subcluster_colours[k];
    subcluster_colours[1] = 0x0000FF;
    subcluster_colours[2] = 0x00FF00;
    show_error_bars = false;
    pair_display_order = 1;
    current_cluster = 1;
    lay_out_pair_display();
    set_waveform_display_centre();
  }
  void TearDown() override {
    for (uint32_t k = 1; k <= 10; ++k) subcluster_colours[k] = saved_[k];
    platform::close_unit(comparison_unit);
    cluster_test::close_all();
  }
  // Column of template point p on channel c and the row of value v there.
  static int32_t column(int32_t c, int32_t p) {
    const float pps = pixels_per_msec * 1000.0f / float(sampling_frequency);
    const int32_t t0 = int32_t(template_window_start_ms * float(sampling_frequency) / 1000.0f);
    const float x = float(display_offset_x) + (float(channel_xy[c].x) - waveform_display_centre_um[0]) * pixels_per_micron_x;
    return int32_t(x + (float(t0) + float(p - 1)) * pps);
  }
  static int32_t row(int32_t c, float v) {
    const float y = float(display_offset_y) + (float(channel_xy[c].y) - waveform_display_centre_um[1]) * pixels_per_micron_y;
    return int32_t(y - v * uv_per_bit * pixels_per_uv);
  }
  // Whether column x holds, within 3 rows of row y, a pixel of mainly the
  // given colour (the curves are anti-aliased: 0x0000FF red, 0x00FF00
  // green; the other component at most a quarter).
  static bool near(int32_t x, int32_t y, int32_t colour) {
    for (int32_t dy = -3; dy <= 3; ++dy) {
      const int32_t p = image_get_pixel(x, y + dy);
      const int32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
      if (b > 0x40) continue;
      if (colour == 0x0000FF && r >= 0xC0 && g <= 0x40) return true;
      if (colour == 0x00FF00 && g >= 0xC0 && r <= 0x40) return true;
    }
    return false;
  }
  std::array<uint32_t, 11> saved_{};
};

TEST_F(PairDisplay, SecondTemplateOnTopUntilSwapped) {
  draw_template_pair();
  EXPECT_EQ(platform::unit_title(comparison_unit), "Comparing templates   1 and   2");
  const int32_t x = column(2, 16), y = row(2, -80.0f);
  EXPECT_TRUE(near(x, y, 0x00FF00));
  EXPECT_FALSE(near(x, y, 0x0000FF));
  pair_display_order = -1;
  draw_template_pair();
  EXPECT_TRUE(near(x, y, 0x0000FF));
  EXPECT_FALSE(near(x, y, 0x00FF00));
}

TEST_F(PairDisplay, ErrorBandsAndShift) {
  // With bands: 10 µV above the trough (half the s.d.) is coloured, lighter
  // than the curve; without, white.
  const int32_t x = column(2, 16), y = row(2, -70.0f);
  draw_template_pair();
  EXPECT_EQ(image_get_pixel(x, y), 0xFFFFFF);
  show_error_bars = true;
  draw_template_pair();
  const int32_t band = image_get_pixel(x, y);
  EXPECT_NE(band, 0xFFFFFF);
  EXPECT_NE(band, 0x00FF00);
  show_error_bars = false;
  // Cluster 2 shifted by 2 samples: its trough is drawn 2 points earlier.
  ASSERT_TRUE(ensure_pair_capacity(1));
  n_bw_pairs = 1;
  rms_template_shift[1] = 2.0f;
  n_shift_template[1] = 2;
  draw_template_pair();
  EXPECT_TRUE(near(column(2, 14), row(2, -80.0f), 0x00FF00));
  EXPECT_TRUE(near(column(2, 16), row(2, -80.0f), 0x0000FF));
  n_bw_pairs = 0;
}

// The template view at 1e30 pixels per µV: every template point lies far
// below the window (all are below 0), so no curve shows; where the band of
// one s.d. (20 µV) spans 0, as at the first point, it covers its whole
// column (an overflow left it out).
TEST_F(PairDisplay, HugeVoltageScaleDrawsWholeColumnsOfTheBand) {
  pixels_per_uv = 1.0e30f;
  show_error_bars = true;
  draw_template_pair();
  int32_t curve = 0;
  for (int32_t x = 1; x <= 400; ++x)
    for (int32_t y = 1; y <= 500; ++y) curve += image_get_pixel(x, y) == 0x0000FF || image_get_pixel(x, y) == 0x00FF00;
  EXPECT_EQ(curve, 0);
  const int32_t x = column(2, 1) + 1;
  for (int32_t y : {2, 100, 250, 400, 499}) {
    const int32_t p = image_get_pixel(x, y);
    EXPECT_NE(p, 0xFFFFFF) << y;
    EXPECT_NE(p, 0x000000) << y;
  }
  show_error_bars = false;
  pixels_per_uv = 0.5f;
}

TEST_F(PairDisplay, WaveformViewAndRedraw) {
  for (int32_t e = 0; e < 6; ++e) {
    cluster_test::add_unit_spike(double(1000 + 2000 * e), 0.0f, 25.0f, e % 2 == 0 ? 100.0f : 40.0f);
    cluster_test::add_event(1000 + 2000 * e, 0.0f, 2, 1 + e % 2);
  }
  current_cluster = 2;
  draw_cluster_pair_display(50);
  EXPECT_EQ(platform::unit_title(comparison_unit), "Comparing clusters   1 and   2");
  EXPECT_EQ(current_cluster, 1);
  int32_t red = 0, green = 0;
  for (int32_t x = 0; x < 400; ++x)
    for (int32_t y = 0; y < 500; ++y) {
      red += image_get_pixel(x, y) == 0x0000FF;
      green += image_get_pixel(x, y) == 0x00FF00;
    }
  EXPECT_GT(red, 0);
  EXPECT_GT(green, 0);
  // Closed window: nothing drawn, the current cluster kept.
  platform::close_unit(comparison_unit);
  current_cluster = 2;
  redraw_pair_display();
  EXPECT_FALSE(platform::unit_is_open(comparison_unit));
  EXPECT_EQ(current_cluster, 2);
}

TEST_F(PairDisplay, DraggingPansTheLayoutWithThePointer) {
  show_pair_waveforms = false;
  draw_template_pair();
  const std::array<float, 2> start = waveform_display_centre_um;
  const int32_t old_x = column(2, 16), old_y = row(2, -80.0f);
  ASSERT_TRUE(near(old_x, old_y, 0x00FF00));
  comparison_drag(comparison_unit, platform::mouse_left_down, platform::mouse_key_left, 100, 100);
  comparison_pointer_move(comparison_unit, platform::mouse_move, platform::mouse_key_left, 104, 98);
  comparison_pointer_move(comparison_unit, platform::mouse_move, platform::mouse_key_left, 110, 95);
  // 10 px right and 5 up at 2.5 px/µm: the centre moves 4 µm left, 2 down.
  EXPECT_FLOAT_EQ(waveform_display_centre_um[0], start[0] - 4.0f);
  EXPECT_FLOAT_EQ(waveform_display_centre_um[1], start[1] + 2.0f);
  // Redrawn at every move: the troughs sit where the new centre puts them.
  EXPECT_TRUE(near(column(2, 16), row(2, -80.0f), 0x00FF00));
  EXPECT_FALSE(near(old_x, old_y, 0x00FF00)) << "nothing left at the old place";
  // Released: later moves change nothing.
  comparison_pointer_move(comparison_unit, platform::mouse_left_up, 0, 110, 95);
  comparison_pointer_move(comparison_unit, platform::mouse_move, 0, 150, 150);
  EXPECT_FLOAT_EQ(waveform_display_centre_um[0], start[0] - 4.0f);
  EXPECT_FLOAT_EQ(waveform_display_centre_um[1], start[1] + 2.0f);
}

// Two staggered columns 80 µm apart: at 2.5 px/µm the layout needs more
// than the 300-pixel window. The frame has room, yet the window keeps the
// width the layout gives it, "fits window" is judged on that width, and
// the layout is centred on the first cluster's centre channel (x 0); the
// other column is reached by panning.
TEST_F(PairDisplay, WindowKeepsTheLayoutWidth) {
  const int32_t saved_min = site_x_min, saved_max = site_x_max, saved_client = window_layout.client_width;
  for (int32_t ch = 1; ch <= 4; ++ch) channel_xy[ch].x = int16_t(ch % 2 == 0 ? 80 : 0);
  site_x_min = 0;
  site_x_max = 80;
  window_layout.client_width = 1000;
  window_layout.comparison_win_width = 300;
  platform::close_unit(comparison_unit);
  lay_out_pair_display();
  set_waveform_display_centre();
  EXPECT_FALSE(display_fits_window);
  EXPECT_EQ(display_offset_x, 150);
  EXPECT_FLOAT_EQ(waveform_display_centre_um[0], 0.0f);
  show_pair_waveforms = false;
  draw_template_pair();
  EXPECT_EQ(platform::unit_rect(comparison_unit).width, 300);
  site_x_min = saved_min;
  site_x_max = saved_max;
  window_layout.client_width = saved_client;
}

// The scale bar stays at the bottom left, its upright at x = 15 and its
// foot 16 pixels above the bottom, also when a channel's waveforms cover
// that corner.
TEST_F(PairDisplay, ScaleBarStaysAtTheBottomLeft) {
  window_layout.comparison_win_height = 200;
  platform::close_unit(comparison_unit);
  lay_out_pair_display();
  show_pair_waveforms = false;
  draw_template_pair();  // opens the window at its size
  int32_t w = 0, h = 0;
  get_window_size(comparison_unit, w, h);
  // Channel 1's origin at (60, h - 50): its cell (120 pixels either side,
  // 50 up and down) covers the corner.
  waveform_display_centre_um = {float(channel_xy[1].x) + float(display_offset_x - 60) / 2.5f,
                                float(channel_xy[1].y) - float(h - 50 - display_offset_y) / 2.5f};
  draw_template_pair();
  ASSERT_EQ(column(1, 1), 60 - 120);
  ASSERT_EQ(row(1, 0.0f), h - 50);
  const int32_t b = h - 16;
  EXPECT_EQ(image_get_pixel(15, b - 40), 0) << "upright";
  EXPECT_EQ(image_get_pixel(15, b - 8), 0) << "upright";
  EXPECT_EQ(image_get_pixel(30, b), 0) << "foot";
  EXPECT_EQ(image_get_pixel(14, b - 40), 0xFFFFFF);
}

// The window shows clusters 1 and 2 of three; other work then changes the
// clusters. Where the two it drew hold the same events (at the same times)
// under the same numbers, following the change leaves the window as it is
// (a mark put on its picture stays); where they do not, it is drawn again
// from the clusters as they are now (the picture a fresh redraw gives, the
// mark gone), or closed when the numbers no longer make a pair.
TEST_F(PairDisplay, AWindowWhoseClustersChangedIsDrawnAgainOrClosed) {
  enum class Then { kept, drawn_again, closed };
  struct Case {
    const char* what;
    std::function<void()> change;
    Then then;
  };
  // Events 1..6 alternate between clusters 1 and 2; 7 and 8 are cluster 3's.
  const Case cases[] = {
      {"nothing changed", [] {}, Then::kept},
      {"the third cluster lost an event", [] { event_cluster[8] = 0; }, Then::kept},
      {"an event of cluster 2 went to cluster 1", [] { event_cluster[2] = 1; }, Then::drawn_again},
      {"an event of cluster 2 moved in time", [] { event_time[4] += 7; }, Then::drawn_again},
      {"clusters 1 and 2 exchanged their numbers",
       [] {
         for (int32_t e = 1; e <= 6; ++e) event_cluster[e] = 3 - event_cluster[e];
       },
       Then::drawn_again},
      {"a cluster made from the third: its pair unchanged",
       [] {
         event_cluster[8] = 4;
         n_clusters = 4;
       },
       Then::kept},
      {"clusters 1 and 3 deleted: cluster 2 is cluster 1, no pair left",
       [] {
         for (int32_t e = 1; e <= n_events; ++e) event_cluster[e] = event_cluster[e] == 2 ? 1 : 0;
         n_clusters = 1;
       },
       Then::closed},
  };
  const bool saved_show = show_pair_waveforms;
  show_pair_waveforms = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cluster_test::reset_sorting_state();
    n_clusters = 3;
    pc_test::set_list(3, {3, 4});
    for (int32_t e = 0; e < 8; ++e) {
      const int32_t k = e < 6 ? 1 + e % 2 : 3;
      cluster_test::add_unit_spike(double(1000 + 2000 * e), 0.0f, 25.0f * float(k), e % 2 == 0 ? 100.0f : 40.0f);
      cluster_test::add_event(1000 + 2000 * e, 0.0f, k + 1, k);
    }
    n_template1 = 1;
    n_template2 = 2;
    draw_cluster_pair_display(50);
    redraw_pair_display();
    ASSERT_TRUE(drawn_clusters_unchanged(comparison_unit));
    platform::with_unit_canvas(comparison_unit, [](platform::Canvas& canvas, platform::Pen&) {
      canvas.set_bgr(0, 0, 0x123456);
    });
    const platform::Canvas marked = platform::copy_unit_canvas(comparison_unit);
    c.change();
    EXPECT_EQ(drawn_clusters_unchanged(comparison_unit), c.then == Then::kept);
    windows_follow_cluster_changes();
    switch (c.then) {
      case Then::kept:
        EXPECT_EQ(platform::copy_unit_canvas(comparison_unit).pixels, marked.pixels);
        break;
      case Then::drawn_again: {
        ASSERT_TRUE(platform::unit_is_open(comparison_unit));
        const platform::Canvas followed = platform::copy_unit_canvas(comparison_unit);
        EXPECT_NE(followed.get_bgr(0, 0), 0x123456u) << "not drawn again";
        EXPECT_EQ(platform::unit_title(comparison_unit), "Comparing clusters   1 and   2");
        redraw_pair_display();
        EXPECT_EQ(followed.pixels, platform::copy_unit_canvas(comparison_unit).pixels);
        EXPECT_TRUE(drawn_clusters_unchanged(comparison_unit));
        break;
      }
      case Then::closed:
        EXPECT_FALSE(platform::unit_is_open(comparison_unit));
        break;
    }
    platform::close_unit(comparison_unit);
  }
  show_pair_waveforms = saved_show;
}

}  // namespace
