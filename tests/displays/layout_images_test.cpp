// The spatio-temporal spike view and the template image: map sizes, the
// nearest-channel partition, scale bars, grey levels by gamma, the time
// field, the movie worker (play, stop, play again, close while playing),
// and the template image's columns and kept sums.
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "../core/lock_holder.h"

#include "displays/spatiotemporal_view.h"
#include "displays/template_image.h"
#include "layout_test_support.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"

namespace {

class LayoutImages : public LayoutDisplayTest {
 protected:
  // A cluster whose template on channel c at point p is value(c, p).
  template <class F>
  void fill_template(int32_t k, F value) {
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(k, c, p) = value(c, p);
  }
  uint32_t window_pixel(int unit, int x, int y) { return canvas(unit).get_bgr(x - 1, y - 1); }
};

TEST_F(LayoutImages, MapSizesAndScaleBars) {
  struct Case {
    std::vector<std::pair<int, int>> sites;
    int32_t W, H, window_width, bar;
  };
  const Case cases[] = {
      // A tetrode: a small picture, a window 150 wide, no bar.
      {{{0, 0}, {20, 0}, {0, 20}, {20, 20}}, 29, 29, 150, 0},
      // A probe 3000 µm wide: the 1 mm bar, 175 pixels long.
      {{{0, 0}, {3000, 0}, {1500, 100}}, 551, 43, 581, 1000},
      {{{0, 0}, {600, 0}}, 131, 29, 161, 250},
  };
  for (const Case& c : cases) {
    make_layout(c.sites);
    int32_t W = 0, H = 0, ww = 0, wh = 0;
    spatiotemporal_size(W, H);
    spatiotemporal_window_size(ww, wh);
    EXPECT_EQ(W, c.W);
    EXPECT_EQ(H, c.H);
    EXPECT_EQ(ww, c.window_width);
    EXPECT_EQ(wh, H + 55);
    int32_t length = -1;
    const char* label = nullptr;
    spatiotemporal_scale_bar(site_x_max - site_x_min, length, label);
    EXPECT_EQ(length, c.bar);
    make_spatiotemporal_channel_map();
    // The bar's three rows run from x 24 to 24 + 0.175 × length.
    const uint32_t bar_pixel = window_pixel(template_image_unit, 24 + int(0.175f * float(length)), wh - 36);
    EXPECT_EQ(bar_pixel, length > 0 ? 0x000000u : 0xFFFFFFu);
  }
}

TEST_F(LayoutImages, NearestChannelWithinTheMargin) {
  // Channels 1 and 2 lie 40 µm apart; channel 3 sits on channel 2's place.
  make_layout({{0, 0}, {40, 0}, {40, 0}});
  make_spatiotemporal_channel_map();
  int32_t W = 0, H = 0;
  spatiotemporal_size(W, H);
  auto at = [&](float x_um, float y_um) {
    const int32_t i = int32_t(std::lround((x_um - float(site_x_min) + 75.0f) * 0.175f)) + 1;
    const int32_t j = int32_t(std::lround((y_um - float(site_y_min) + 75.0f) * 0.175f)) + 1;
    return spatiotemporal_channel_map[size_t(j - 1) * size_t(W) + size_t(i - 1)];
  };
  EXPECT_EQ(at(-5, 0), 1);
  EXPECT_EQ(at(45, 0), 2);  // never 3: equal distances go to the lower channel
  EXPECT_EQ(spatiotemporal_channel_map[0], 0);  // the corner lies beyond 75 µm
  int n3 = 0;
  for (int16_t c : spatiotemporal_channel_map) n3 += c == 3;
  EXPECT_EQ(n3, 0);
}

TEST_F(LayoutImages, GreyLevelsByGamma) {
  EXPECT_FLOAT_EQ(spatiotemporal_gamma_from_position(100), 1.0f);
  EXPECT_FLOAT_EQ(spatiotemporal_gamma_from_position(1), 5.95f);
  EXPECT_EQ(spatiotemporal_grey_level(50, 100, 1.0f), 192);
  EXPECT_EQ(spatiotemporal_grey_level(50, 100, 5.95f), 241);
  EXPECT_EQ(spatiotemporal_grey_level(-100, 100, 1.0f), 0);
  EXPECT_EQ(spatiotemporal_grey_level(100, 100, 2.0f), 255);
  EXPECT_EQ(spatiotemporal_grey_level(0, 0, 1.0f), 128);  // a template of zeros
}

TEST_F(LayoutImages, FramesAndTheMovie) {
  make_layout({{0, 0}, {0, 60}});
  template_window_start_ms = -0.6f;
  template_window_end_ms = 1.0f;
  make_cluster(1, {1});
  make_cluster(2, {2});
  current_cluster = 1;
  fill_template(1, [](int32_t c, int32_t p) { return c == 1 ? -float(p) : 0.0f; });
  bool ran = false;
  responder.expect_dialog(211, [&](platform::Dialog& d) {
    ran = true;
    EXPECT_EQ(d.get_int(id_st_time), 1);
    EXPECT_EQ(d.get_text(id_st_time_ms), "  -0.6");  // the start of the window at 20 kHz
    EXPECT_EQ(d.get_text(id_st_gamma_value), "     1");
    // The centre of channel 1's area is darker than mid grey; a cluster
    // whose template is all zero draws mid grey.
    int32_t W = 0, H = 0;
    spatiotemporal_size(W, H);
    const int x = int(75 * 0.175f) + 11, y = int(75 * 0.175f) + 11;
    d.user_set_int(id_st_time, 20);
    EXPECT_LT(window_pixel(template_image_unit, x, y) & 0xFF, 128u);
    d.user_set_int(id_st_cluster_spin, 2);
    EXPECT_EQ(current_cluster, 2);
    EXPECT_EQ(window_pixel(template_image_unit, x, y), 0x808080u);
    // Play: the frames advance in the worker; stop ends it; play again
    // starts from the first frame.
    d.user_press(id_st_play);
    EXPECT_TRUE(spatiotemporal_movie_running());
    EXPECT_FALSE(d.is_enabled(1));
    platform::pump_until([&] { return d.get_int(id_st_time) >= 3; }, std::chrono::seconds(60));
    EXPECT_GE(d.get_int(id_st_time), 3);
    d.user_press(id_st_stop);
    platform::pump_until([] { return !spatiotemporal_movie_running(); }, std::chrono::seconds(60));
    EXPECT_FALSE(spatiotemporal_movie_running());
    EXPECT_TRUE(d.is_enabled(1));
    EXPECT_TRUE(d.is_enabled(id_st_play));
    d.user_press(id_st_play);
    platform::pump_until([&] { return d.get_int(id_st_time) == 1; }, std::chrono::seconds(60));
    EXPECT_EQ(d.get_int(id_st_time), 1);
    // Closing while it plays: the movie ends before the dialog goes.
    d.user_cancel();
    EXPECT_FALSE(spatiotemporal_movie_running());
  });
  spatiotemporal_view_dialog();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(spatiotemporal_movie_running());
  EXPECT_TRUE(spatiotemporal_channel_map.empty());
  EXPECT_EQ(current_cluster, 2);
}

// The cluster chosen in the spatio-temporal view becomes current, a change
// of the sorting state. While a paused run has lent the state to readers
// only, the view shows the cluster chosen at once and leaves the current
// cluster to the run; closed before the state is free, it says that the
// cluster was not made current. While running work keeps the state, the
// cluster becomes current as soon as the state is free.
TEST_F(LayoutImages, AClusterChosenInTheViewBecomesCurrentOnlyWithTheStateHeld) {
  make_layout({{0, 0}, {0, 60}});
  template_window_start_ms = -0.6f;
  template_window_end_ms = 1.0f;
  make_cluster(1, {1});
  make_cluster(2, {2});
  fill_template(1, [](int32_t c, int32_t p) { return c == 1 ? -float(p) : 0.0f; });
  const int x = int(75 * 0.175f) + 11, y = int(75 * 0.175f) + 11;
  auto logged = [](const std::string& part) {
    for (const std::string& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  };
  // Paused: shown, not made current.
  current_cluster = 1;
  platform::run_log_clear();
  {
    LentSortingStateHolder paused;
    responder.expect_dialog(211, [&](platform::Dialog& d) {
      d.user_set_int(id_st_time, 20);
      EXPECT_LT(window_pixel(template_image_unit, x, y) & 0xFF, 128u);
      d.user_set_int(id_st_cluster_spin, 2);
      EXPECT_EQ(window_pixel(template_image_unit, x, y), 0x808080u) << "cluster 2 is shown";
      EXPECT_EQ(current_cluster, 1);
      EXPECT_TRUE(logged("Spatio-temporal spike view: cluster   2 becomes the current cluster once running work lets the "
                       "sorting state go"));
      d.user_press(1);
    });
    spatiotemporal_view_dialog();
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    EXPECT_EQ(current_cluster, 1);
    EXPECT_TRUE(logged("Spatio-temporal spike view: not done, cluster   2 becomes the current cluster: running work "
                       "kept the sorting state while the dialog was open"));
  }
  pump_briefly();
  EXPECT_EQ(current_cluster, 1) << "a choice of a closed view";
  // Busy: made current once the state is free.
  responder.expect_dialog(211, [&](platform::Dialog& d) {
    std::optional<HeldSortingState> busy(std::in_place);
    d.user_set_int(id_st_cluster_spin, 2);
    pump_briefly();
    EXPECT_EQ(current_cluster, 1);
    busy.reset();
    EXPECT_TRUE(platform::pump_until([] { return current_cluster == 2; }, std::chrono::seconds(60)));
    d.user_press(1);
  });
  spatiotemporal_view_dialog();
  EXPECT_EQ(current_cluster, 2);
}

// The template image reads the cluster's events and the recording with the
// state held, and OK makes its cluster current with the state held for
// writing: while running work keeps the state, the opening and OK wait half
// a second and are refused with the reason (the dialog stays open), and a
// cluster chosen is drawn once the state is free.
TEST_F(LayoutImages, TemplateImageReadsAndWritesTheStateOnlyWithItHeld) {
  make_layout({{-20, 0}, {0, 0}, {20, 0}}, 4000);
  make_cluster(1, {2});
  make_cluster(2, {2});
  for (int i = 0; i < 5; ++i) add_event(500 + 500 * i, 1 + i % 2);
  current_cluster = 1;
  const std::string busy_text = "Running work is changing the sorting state; ";
  {
    HeldSortingState busy;
    responder.expect_message_box(platform::answer_ok, busy_text + "open the template image when it has finished");
    view_template_image();
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    responder.clear();
  }
  template_image_cluster = 0;
  responder.expect_dialog(212, [&](platform::Dialog& d) {
    EXPECT_EQ(template_image_cluster, 1);
    std::optional<HeldSortingState> busy(std::in_place);
    const int32_t sums = template_image_sum_count();
    d.user_set_int(id_ti_cluster_spin, 2);
    pump_briefly();
    EXPECT_EQ(template_image_sum_count(), sums) << "the events read while the state was busy";
    responder.expect_message_box(platform::answer_ok, busy_text + "close the template image when it has finished");
    d.user_press(1);
    EXPECT_TRUE(responder.all_used()) << "no refusal: " << responder.unused();
    EXPECT_TRUE(d.is_running());
    EXPECT_EQ(current_cluster, 1);
    busy.reset();
    EXPECT_TRUE(platform::pump_until([] { return template_image_cluster == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(template_image_sum_count(), sums + 1);
    d.user_press(1);
    EXPECT_FALSE(d.is_running());
  });
  view_template_image();
  EXPECT_EQ(current_cluster, 2);
}

TEST_F(LayoutImages, TemplateImageColumnsAndKeptSums) {
  // Channel 1 left (x < 0), channel 2 in the middle, channel 3 right.
  make_layout({{-20, 0}, {0, 0}, {20, 0}}, 4000);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t s = 1; s <= 4000; ++s) voltage_data(s, c) = int16_t(c == 2 ? -100 : 100);
  make_cluster(1, {2});
  for (int i = 0; i < 5; ++i) add_event(500 + 500 * i, 1);
  template_image_cluster = 0;
  template_image_gamma = 1.0f;
  const int32_t before = template_image_sum_count();
  draw_template_image(1, 2);
  EXPECT_EQ(template_image_sum_count(), before + 1);
  EXPECT_EQ(template_image_peak, 500);
  // Channel 2's band (rows 28..37) is black across columns 51..192.
  EXPECT_EQ(window_pixel(template_image_unit, 51, 28), 0x000000u);
  EXPECT_EQ(window_pixel(template_image_unit, 192, 37), 0x000000u);
  EXPECT_EQ(window_pixel(template_image_unit, 50, 28), 0xFFFFFFu);
  EXPECT_EQ(window_pixel(template_image_unit, 193, 28), 0xFFFFFFu);
  EXPECT_EQ(window_pixel(template_image_unit, 51, 38), 0xFFFFFFu);  // one band only
  // Another column or gamma: the same sums.
  draw_template_image(1, 3);
  template_image_gamma = 3.0f;
  draw_template_image(1, 1);
  EXPECT_EQ(template_image_sum_count(), before + 1);
  EXPECT_EQ(window_pixel(template_image_unit, 51, 28), 0xFFFFFFu);  // channel 1 at full positive: white
  // An event added to the cluster under the same number: computed again.
  add_event(3500, 1);
  draw_template_image(1, 1);
  EXPECT_EQ(template_image_sum_count(), before + 2);
  EXPECT_EQ(template_image_peak, 600);
  // A column without channels leaves the image white; a masked channel is mid grey.
  make_layout({{-20, 0}, {-20, 30}}, 4000);
  channel_masked[2] = true;
  draw_template_image(1, 3);
  for (int y = 20; y < 60; y += 5) EXPECT_EQ(window_pixel(template_image_unit, 100, y), 0xFFFFFFu);
  draw_template_image(1, 1);
  EXPECT_EQ(window_pixel(template_image_unit, 100, 38), 0x808080u);
}

TEST_F(LayoutImages, TemplateImageRefusesMoreThan54Channels) {
  std::vector<std::pair<int, int>> sites;
  for (int c = 0; c < 64; ++c) sites.emplace_back(0, 20 * c);
  make_layout(sites);
  make_cluster(1, {1});
  responder.expect_message_box(platform::answer_ok, "at most 54 channels");
  view_template_image();
}

}  // namespace
