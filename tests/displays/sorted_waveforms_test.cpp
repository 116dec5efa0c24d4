// The sorted-waveform window and its dialog: the mappings of the scale
// spinners, the autoscale, the typed values the dialog takes or ignores,
// which channels are visible and which get events, the label fonts, and
// the event picks.
#include <chrono>
#include <cmath>

#include "../core/lock_holder.h"

#include "core/command_guards.h"
#include "core/preferences.h"
#include "core/setting_ranges.h"
#include "displays/display_colours.h"
#include "displays/sorted_waveforms.h"
#include "displays/sorted_waveforms_dialog.h"
#include "layout_test_support.h"
#include "numerics/random_numbers.h"

namespace {

class SortedWaveforms : public LayoutDisplayTest {
 protected:
  void SetUp() override {
    LayoutDisplayTest::SetUp();
    sorted_display_ms_scale = 100.0f;
    sorted_display_uv_scale = 0.5f;
    sorted_display_channel_spacing = 1.0f;
    sorted_display_voltage_axis = 100;
    sorted_display_channels = 1;
    sorted_display_events_shown = 5;
    sorted_display_show_events = false;
    sorted_display_show_axes = sorted_display_show_channel_numbers = true;
    sorted_display_show_cluster_numbers = sorted_display_show_scalebar = false;
    sorted_display_white_background = true;
    sorted_display_autoscale = false;
    sorted_display_first_open = true;
    sorted_display_scroll = {0, 0};
    window_layout.sorted_win_width = 400;
    window_layout.sorted_win_height = 300;
  }
  void open_window() {
    int32_t w = 400, h = 300;
    open_event_display_window(w, h);
    set_active_graphics_unit(event_display_unit);
    image_init(400, 300);
  }
  // A template on channel c of cluster k: a trough of depth uv µV.
  void trough(int32_t k, int32_t c, float uv) {
    for (int32_t p = 1; p <= n_template_points; ++p)
      cluster_templates.at(k, c, p) = -uv / uv_per_bit * std::exp(-0.5f * float((p - 11) * (p - 11)) / 4.0f);
  }
  // Any pixel in the canvas rectangle [x0, x1] x [y0, y1] not white.
  bool drawn_in(int x0, int y0, int x1, int y1) {
    const platform::Canvas c = canvas(event_display_unit);
    for (int y = std::max(y0, 0); y <= std::min(y1, c.height - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, c.width - 1); ++x)
        if (c.get_bgr(x, y) != 0xFFFFFF) return true;
    return false;
  }
};

TEST_F(SortedWaveforms, ScaleSpinnerMappings) {
  EXPECT_EQ(sorted_uv_scale_position(0.5f), 59);
  EXPECT_NEAR(sorted_uv_scale_from_position(50), 0.2f, 1e-6f);
  EXPECT_NEAR(sorted_uv_scale_from_position(57), 0.4f, 1e-6f);
  EXPECT_NEAR(sorted_uv_scale_from_position(51) / sorted_uv_scale_from_position(50), 1.1040895f, 1e-5f);
  EXPECT_EQ(sorted_uv_scale_position(0.0f), 0);
  struct Case {
    int32_t p;
    float ms;
    int32_t axis;
    float spacing;
  };
  for (const Case& c : {Case{1, 5, 10, 0.1f}, Case{38, 190, 380, 3.8f}, Case{50, 250, 500, 5.0f}}) {
    EXPECT_FLOAT_EQ(sorted_ms_scale_from_position(c.p), c.ms);
    EXPECT_EQ(sorted_ms_scale_position(c.ms), c.p);
    EXPECT_EQ(sorted_voltage_axis_from_position(c.p), c.axis);
    EXPECT_EQ(sorted_voltage_axis_position(c.axis), c.p);
    EXPECT_FLOAT_EQ(sorted_spacing_from_position(c.p), c.spacing);
    EXPECT_EQ(sorted_spacing_position(c.spacing), c.p);
  }
}

TEST_F(SortedWaveforms, AutoscaleFromTheLargestCentrePeak) {
  make_layout({{0, 0}, {0, 50}, {30, 25}});
  make_cluster(1, {1});
  make_cluster(2, {2});
  struct Case {
    float peak_uv;
    int32_t axis;
  };
  for (const Case& c : {Case{55, 40}, Case{230, 150}, Case{8, 10}}) {
    trough(1, 1, c.peak_uv);
    trough(2, 2, c.peak_uv / 2);
    trough(1, 3, 4 * c.peak_uv);  // not a centre channel: does not count
    sorted_display_uv_scale = 0.5f;
    autoscale_sorted_display();
    EXPECT_EQ(sorted_display_voltage_axis, c.axis) << c.peak_uv;
    // 2M pixels high at 100..150, otherwise 150.
    const int32_t h = int32_t(0.5f * 2 * c.peak_uv);
    if (h < 100 || h > 150) {
      EXPECT_NEAR(sorted_display_uv_scale * 2 * c.peak_uv, 150.0f, 0.5f);
    }
  }
  // Time scale: a template window of 1.5 ms at 100 px/ms is 150 px: kept.
  sorted_display_ms_scale = 100.0f;
  autoscale_sorted_display();
  EXPECT_FLOAT_EQ(sorted_display_ms_scale, 100.0f);
  sorted_display_ms_scale = 190.0f;
  autoscale_sorted_display();
  EXPECT_FLOAT_EQ(sorted_display_ms_scale, 100.0f);
  // Spacing from the closest pair (channels 1 and 3, 39 µm apart).
  EXPECT_GT(sorted_display_channel_spacing, 0.0f);
  EXPECT_TRUE(std::isfinite(sorted_display_channel_spacing));
  // Two channels at one place, or a single channel: the spacing stays.
  make_layout({{10, 10}, {10, 10}});
  make_cluster(1, {1});
  trough(1, 1, 100);
  sorted_display_channel_spacing = 2.5f;
  autoscale_sorted_display();
  EXPECT_FLOAT_EQ(sorted_display_channel_spacing, 2.5f);
  make_layout({{10, 10}});
  autoscale_sorted_display();
  EXPECT_FLOAT_EQ(sorted_display_channel_spacing, 2.5f);
}

// At the largest µV per bit the Acquisition properties take (about 1e34) a
// trough of 100 A/D units is a peak of 1e36 µV: 2e34 steps of 50 µV, more
// than a 32-bit count holds. The count saturates (2147483647), the axis one
// step below it, 50 x 2147483647 - 50, is beyond the setting's range and is
// held at its top, 2147483647; the µV scale keeps the waveform 150 pixels
// high, 150 / 2e36 = 7.5e-35. The preference file reads every scale back.
TEST_F(SortedWaveforms, AutoscaleAtAnExtremeMicrovoltsPerBitStaysWithinTheSettings) {
  make_layout({{0, 0}, {0, 50}});
  make_cluster(1, {1});
  const float saved_uv_per_bit = uv_per_bit;
  uv_per_bit = 1.0e34f;
  trough(1, 1, 1.0e36f);
  autoscale_sorted_display();
  EXPECT_EQ(sorted_display_voltage_axis, 2147483647);
  EXPECT_FLOAT_EQ(sorted_display_uv_scale, 7.5e-35f);
  const std::pair<const char*, float> scales[] = {{"sorted_display_ms_scale", sorted_display_ms_scale},
                                                  {"sorted_display_uv_scale", sorted_display_uv_scale},
                                                  {"sorted_display_channel_spacing", sorted_display_channel_spacing}};
  for (const auto& [name, v] : scales) EXPECT_TRUE(setting_value_readable(setting_range(name), v)) << name << " = " << v;
  EXPECT_TRUE(setting_value_readable(setting_range("sorted_display_voltage_axis"), sorted_display_voltage_axis));
  uv_per_bit = saved_uv_per_bit;
}

TEST_F(SortedWaveforms, DialogTakesTypedValuesOnlyInRange) {
  make_layout({{0, 0}, {0, 50}});
  make_cluster(1, {1});
  bool ran = false;
  responder.expect_dialog(144, [&](platform::Dialog& d) {
    ran = true;
    EXPECT_EQ(d.get_int(id_sorted_uv_spin), 59);
    // Voltage axis: 600 is position 60, beyond 50: ignored; 505 is taken.
    d.user_set_text(id_sorted_axis_edit, "600");
    EXPECT_EQ(sorted_display_voltage_axis, 100);
    d.user_set_text(id_sorted_axis_edit, "505");
    EXPECT_EQ(sorted_display_voltage_axis, 505);
    EXPECT_EQ(d.get_int(id_sorted_axis_spin), 50);
    // Zero, negative, illegal characters and an empty box change nothing;
    // of several numbers the first counts.
    for (const char* text : {"0", "-3", "2x", "", "abc"}) {
      d.user_set_text(id_sorted_thickness_edit, text);
      EXPECT_EQ(sorted_display_line_thickness, 1) << text;
    }
    d.user_set_text(id_sorted_thickness_edit, "3 1");
    EXPECT_EQ(sorted_display_line_thickness, 3);
    // Typing leaves Autoscale alone; a spinner clears it.
    sorted_display_autoscale = true;
    d.set_logical(id_sorted_autoscale, true);
    d.user_set_text(id_sorted_ms_edit, "200");
    EXPECT_FLOAT_EQ(sorted_display_ms_scale, 200.0f);
    EXPECT_TRUE(sorted_display_autoscale);
    d.user_set_int(id_sorted_uv_spin, 57);
    EXPECT_NEAR(sorted_display_uv_scale, 0.4f, 1e-6f);
    EXPECT_FALSE(sorted_display_autoscale);
    EXPECT_FALSE(d.get_logical(id_sorted_autoscale));
    // Events: the line thickness goes back to 1.
    d.user_press(id_sorted_events);
    EXPECT_TRUE(sorted_display_show_events);
    EXPECT_EQ(sorted_display_line_thickness, 1);
    EXPECT_EQ(d.get_int(id_sorted_thickness_spin), 1);
    // The scroll bars move the scroll point over the electrode.
    d.user_set_int(id_sorted_vscroll, 1000);
    EXPECT_EQ(sorted_display_scroll[1], site_y_max);
    d.user_press(1);
  });
  sorted_waveforms_dialog();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(platform::unit_is_open(event_display_unit));
  EXPECT_FALSE(sorted_display_first_open);
}

// The three real scale boxes take a number when the position it gives
// their spinner lies in 1..100, up to one step above the top included:
// time scale trunc(v / 5 + 0.5), channel spacing trunc(10 v), voltage
// scale trunc(7 log2(5 v) + 50); the number is kept as typed.
TEST_F(SortedWaveforms, ScaleBoxesTakeWhatTheirPositionTakes) {
  make_layout({{0, 0}, {0, 50}});
  make_cluster(1, {1});
  struct Case {
    int edit, spin;
    float* setting;
    const char* text;
    bool taken;
    float value;
    int position;
    const char* line = "";  // the run-log line of an illegal character
  };
  const Case cases[] = {
      {id_sorted_ms_edit, id_sorted_ms_spin, &sorted_display_ms_scale, "501", true, 501.0f, 100},
      {id_sorted_ms_edit, id_sorted_ms_spin, &sorted_display_ms_scale, "5o1", false, 0.0f, 0,
       "Illegal character 111 o 2"},
      {id_sorted_ms_edit, id_sorted_ms_spin, &sorted_display_ms_scale, "502.4", true, 502.4f, 100},
      {id_sorted_ms_edit, id_sorted_ms_spin, &sorted_display_ms_scale, "502.5", false, 0.0f, 0},
      {id_sorted_ms_edit, id_sorted_ms_spin, &sorted_display_ms_scale, "2.5", true, 2.5f, 1},
      {id_sorted_ms_edit, id_sorted_ms_spin, &sorted_display_ms_scale, "2.4", false, 0.0f, 0},
      {id_sorted_spacing_edit, id_sorted_spacing_spin, &sorted_display_channel_spacing, "10.05", true, 10.05f, 100},
      {id_sorted_spacing_edit, id_sorted_spacing_spin, &sorted_display_channel_spacing, "10.1", false, 0.0f, 0},
      {id_sorted_spacing_edit, id_sorted_spacing_spin, &sorted_display_channel_spacing, "0.1", true, 0.1f, 1},
      {id_sorted_spacing_edit, id_sorted_spacing_spin, &sorted_display_channel_spacing, "0.09", false, 0.0f, 0},
      {id_sorted_uv_edit, id_sorted_uv_spin, &sorted_display_uv_scale, "30", true, 30.0f, 100},
      {id_sorted_uv_edit, id_sorted_uv_spin, &sorted_display_uv_scale, "32", false, 0.0f, 0},
      {id_sorted_uv_edit, id_sorted_uv_spin, &sorted_display_uv_scale, "0.0016", true, 0.0016f, 1},
      {id_sorted_uv_edit, id_sorted_uv_spin, &sorted_display_uv_scale, "0.0015", false, 0.0f, 0},
  };
  responder.expect_dialog(144, [&](platform::Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.edit));
      const float before = *c.setting;
      const int position_before = d.get_int(c.spin);
      platform::run_log_clear();
      d.user_set_text(c.edit, c.text);
      EXPECT_EQ(platform::run_log_lines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
      EXPECT_EQ(d.is_refused(c.edit), !c.taken) << d.refusal(c.edit);
      EXPECT_FLOAT_EQ(*c.setting, c.taken ? c.value : before);
      EXPECT_EQ(d.get_int(c.spin), c.taken ? c.position : position_before);
    }
    EXPECT_EQ(d.refusal(id_sorted_ms_edit).rfind(
                  "Not taken: \"2.4\" is out of range; the value must be from 2.5 to below 502.5", 0),
              0u)
        << d.refusal(id_sorted_ms_edit);
    d.user_press(1);
  });
  sorted_waveforms_dialog();
}

TEST_F(SortedWaveforms, FirstOpeningPutsChannelOneAtTheTop) {
  make_layout({{40, 100}, {40, 150}});
  make_cluster(1, {1});
  sorted_display_scroll = {40, 150};
  sorted_display_first_open = true;
  responder.expect_dialog(144, [&](platform::Dialog& d) { d.user_press(1); });
  sorted_waveforms_dialog();
  EXPECT_EQ(sorted_display_scroll, (std::array<int32_t, 2>{40, 100}));
  // A later opening keeps a point inside the layout, and resets one outside.
  sorted_display_scroll = {40, 150};
  responder.expect_dialog(144, [&](platform::Dialog& d) { d.user_press(1); });
  sorted_waveforms_dialog();
  EXPECT_EQ(sorted_display_scroll, (std::array<int32_t, 2>{40, 150}));
  sorted_display_scroll = {900, 150};
  responder.expect_dialog(144, [&](platform::Dialog& d) { d.user_press(1); });
  sorted_waveforms_dialog();
  EXPECT_EQ(sorted_display_scroll, (std::array<int32_t, 2>{40, 100}));
}

// Autoscale on two staggered columns 50 µm apart with a 50 µm pitch (the
// demo's electrode): a window of 1.5 ms at 100 px/ms is 150 px wide; a
// 300 µV trough makes the waveform 2·300·0.25 = 150 px high; the closest
// pair is the vertical one (sites 1 and 3, 50 µm; sites 1 and 2 are
// 55.9 µm apart), so the spacing is 150·1.2/50 = 3.6 px/µm: neighbours in a
// column 180 px apart, the columns 180 px apart. The two columns (180 +
// 50 + 150 = 380 px) fit the 400 px window, and still the first opening
// puts channel 1 at the top centre, as on any electrode.
TEST_F(SortedWaveforms, FirstOpeningScrollsToChannelOneWhateverTheWidth) {
  make_layout({{0, 0}, {50, 25}, {0, 50}, {50, 75}});
  make_cluster(1, {1});
  make_cluster(2, {2});
  trough(1, 1, 300);
  trough(2, 2, 200);
  sorted_display_autoscale = true;
  // Scroll bars: trunc((X - 0)·1000/(50 - 0)) and trunc((Y - 0)·1000/(75 -
  // 0)) for channel 1 at (0, 0): both 0.
  int32_t h = -1, v = -1;
  responder.expect_dialog(144, [&](platform::Dialog& d) {
    h = d.get_int(id_sorted_hscroll);
    v = d.get_int(id_sorted_vscroll);
    d.user_press(1);
  });
  sorted_waveforms_dialog();
  EXPECT_FLOAT_EQ(sorted_display_ms_scale, 100.0f);
  EXPECT_NEAR(sorted_display_uv_scale, 0.25f, 1e-6f);
  EXPECT_NEAR(sorted_display_channel_spacing, 3.6f, 1e-5f);
  EXPECT_TRUE(display_fits_window);
  EXPECT_EQ(sorted_display_scroll, (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 0);
  // Channel 1's box: 175 - 50 = 125 to 275 across, its zero line at 100;
  // channel 2's: 175 + 180 - 50 = 305 onward, its zero line at 100 + 25·3.6
  // = 190.
  EXPECT_TRUE(drawn_in(180, 98, 220, 102));
  EXPECT_TRUE(drawn_in(320, 188, 350, 192));

  // Channel 1 elsewhere on the same electrode, at (50, 25): the bars at
  // trunc(50·1000/50) = 1000 and trunc(25·1000/75) = 333, which stands for
  // trunc(333 / 1000 · 75) = 24: the bar stands at 334, whose point,
  // trunc(25.05), is 25 itself.
  make_layout({{50, 25}, {0, 0}, {50, 75}, {0, 50}});
  make_cluster(1, {1});
  make_cluster(2, {2});
  trough(1, 1, 300);
  sorted_display_first_open = true;
  responder.expect_dialog(144, [&](platform::Dialog& d) {
    h = d.get_int(id_sorted_hscroll);
    v = d.get_int(id_sorted_vscroll);
    d.user_press(1);
  });
  sorted_waveforms_dialog();
  EXPECT_TRUE(display_fits_window);
  EXPECT_EQ(sorted_display_scroll, (std::array<int32_t, 2>{50, 25}));
  EXPECT_EQ(h, 1000);
  EXPECT_EQ(v, 334);

  // Sites 50 µm apart in a column and one 1000 µm across: 3.6 px/µm again,
  // 3600 + 50 + 150 px across, wider than the window.
  make_layout({{0, 0}, {0, 50}, {1000, 0}});
  make_cluster(1, {1});
  make_cluster(2, {2});
  trough(1, 1, 300);
  sorted_display_first_open = true;
  responder.expect_dialog(144, [&](platform::Dialog& d) { d.user_press(1); });
  sorted_waveforms_dialog();
  EXPECT_FALSE(display_fits_window);
  EXPECT_EQ(sorted_display_scroll, (std::array<int32_t, 2>{0, 0}));
}

TEST_F(SortedWaveforms, VisibleChannelsAndLabelFonts) {
  // Window 400 x 300, time window -0.5..1 ms at 100 px/ms: a channel's box
  // spans 150 px across and ±50 px around its zero line.
  make_layout({{0, 0}, {0, 240}, {0, 320}, {0, 400}, {270, 0}, {330, 0}});
  open_window();
  const SortedLayout L = sorted_display_layout();
  EXPECT_EQ(L.width, 400);
  EXPECT_EQ(L.height, 300);
  // Channel 2's box reaches 10 px into the bottom; 3 lies below; 5 reaches
  // in from the right (its box starts at x 395), 6 starts beyond.
  EXPECT_EQ(L.visible, (std::vector<int32_t>{1, 2, 5}));
  EXPECT_EQ(L.channel_font, 16);
  EXPECT_EQ(L.cluster_font, 10);
  sorted_display_voltage_axis = 40;  // A·sv = 20
  const SortedLayout small = sorted_display_layout();
  EXPECT_EQ(small.channel_font, 8);
  EXPECT_EQ(small.cluster_font, 8);
}

TEST_F(SortedWaveforms, EventsOnlyWhereTheZeroLineIsInTheWindow) {
  // Channel 1 at the top; channel 2's box reaches in from below (zero line
  // at y 340, outside); channel 3 beside channel 1, masked.
  make_layout({{0, 0}, {0, 240}, {-180, 0}}, 4000);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t s = 1; s <= 4000; ++s) voltage_data(s, c) = int16_t((s % 40) * 20 - 400);
  make_cluster(1, {1, 2, 3});
  for (int i = 0; i < 20; ++i) add_event(100 + 150 * i, 1);
  sorted_display_channels = 3;
  sorted_display_show_axes = sorted_display_show_channel_numbers = false;
  channel_masked[3] = true;
  fill_sorted_event_picks();
  open_window();
  sorted_display_show_events = true;
  redraw_sorted_display();
  EXPECT_TRUE(drawn_in(150, 60, 300, 140));   // channel 1
  EXPECT_FALSE(drawn_in(150, 250, 300, 299));  // channel 2: zero line below the window
  EXPECT_FALSE(drawn_in(0, 60, 120, 140));     // channel 3: masked
  // Templates are drawn on both.
  trough(1, 2, 10);
  trough(1, 3, 10);
  // Channel 2's template 200 µV up, to rows 240 or so.
  for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(1, 2, p) += 800.0f;
  sorted_display_show_events = false;
  sorted_display_line_thickness = 1;
  redraw_sorted_display();
  EXPECT_TRUE(drawn_in(150, 200, 300, 299));
  EXPECT_TRUE(drawn_in(0, 60, 120, 140));
}

TEST_F(SortedWaveforms, ClusterNumbersSideBySideAtTheirCentreChannel) {
  make_layout({{0, 0}, {0, 100}});
  make_cluster(1, {1});
  make_cluster(2, {1});
  make_cluster(3, {2});
  sorted_display_show_cluster_numbers = true;
  sorted_display_show_channel_numbers = sorted_display_show_axes = false;
  open_window();
  redraw_sorted_display();
  // The numbers start 5 px left of channel 1's time window (x 125 - 5) on
  // the row below its box (98 + 50): cluster 1's digit, then cluster 2's
  // further right, each in its colour; cluster 3's at channel 2.
  const platform::Canvas c = canvas(event_display_unit);
  auto first_x = [&](int32_t colour, int y0, int y1) {
    for (int x = 0; x < c.width; ++x)
      for (int y = y0; y <= y1; ++y)
        if (c.get_bgr(x, y) == uint32_t(colour)) return x;
    return -1;
  };
  const int x1 = first_x(cluster_colour(1), 140, 170), x2 = first_x(cluster_colour(2), 140, 170);
  ASSERT_GE(x1, 110);
  EXPECT_GT(x2, x1);
  EXPECT_EQ(first_x(cluster_colour(3), 140, 170), -1);
  EXPECT_GE(first_x(cluster_colour(3), 240, 270), 110);
}

TEST_F(SortedWaveforms, SamePictureWithOneThreadOrMany) {
  std::vector<std::pair<int, int>> sites;
  for (int c = 0; c < 16; ++c) sites.emplace_back((c % 2) * 50, (c / 2) * 50 + (c % 2) * 25);
  make_layout(sites, 20000);
  int32_t seed = -9;
  for (int32_t c = 1; c <= 16; ++c)
    for (int32_t s = 1; s <= 20000; ++s) voltage_data(s, c) = int16_t(40.0f * (uniform_random(seed) - 0.5f));
  for (int32_t k = 1; k <= 12; ++k) {
    make_cluster(k, {1 + (k * 5) % 16, 1 + (k * 5 + 1) % 16});
    for (int32_t c = 1; c <= 16; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p)
        cluster_templates.at(k, c, p) = -float(40 * k) / float(1 + std::abs(c - k)) * std::exp(-0.1f * float((p - 11) * (p - 11)));
    for (int i = 0; i < 30; ++i) add_event(200 + 97 * (i * 12 + k), k);
  }
  sorted_display_channel_spacing = 0.8f;
  sorted_display_line_thickness = 2;
  fill_sorted_event_picks();
  open_window();
  for (bool events : {false, true}) {
    sorted_display_show_events = events;
    for (int32_t choice : {1, 4}) {
      sorted_display_channels = choice;
      multi_threaded = false;
      redraw_sorted_display();
      const platform::Canvas serial = canvas(event_display_unit);
      multi_threaded = true;
      redraw_sorted_display();
      EXPECT_EQ(canvas(event_display_unit).pixels, serial.pixels) << events << " " << choice;
      EXPECT_TRUE(drawn_in(0, 0, 399, 299));
    }
  }
  multi_threaded = false;
}

TEST_F(SortedWaveforms, EventPicksAreRepeatableAndMayRepeatEvents) {
  reset_sorted_event_picks();
  fill_sorted_event_picks();
  const std::array<float, 51> first = sorted_display_event_picks;
  // Other draws in between change nothing; the thread's generator is left
  // as it was.
  reset_sorted_event_picks();
  int32_t other = -5;
  const float a = uniform_random(other);
  const UniformShuffleState before = uniform_shuffle_state();
  fill_sorted_event_picks();
  EXPECT_EQ(sorted_display_event_picks, first);
  const UniformShuffleState after = uniform_shuffle_state();
  EXPECT_EQ(std::vector<int32_t>(before.table, before.table + 32), std::vector<int32_t>(after.table, after.table + 32));
  EXPECT_EQ(before.last, after.last);
  (void)a;
  // Shuffle: the next fifty differ.
  fill_sorted_event_picks();
  EXPECT_NE(sorted_display_event_picks, first);
  for (int e = 1; e <= 50; ++e) {
    EXPECT_GT(first[size_t(e)], 0.0f);
    EXPECT_LT(first[size_t(e)], 1.0f);
  }
  // Three events, fifty picks: every pick is one of them, some repeat.
  std::array<int, 4> seen{};
  for (int e = 1; e <= 50; ++e) ++seen[size_t(sorted_event_pick(3, first[size_t(e)]))];
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1] + seen[2] + seen[3], 50);
  EXPECT_EQ(sorted_event_pick(3, 0.9999999f), 3);
  EXPECT_EQ(sorted_event_pick(10, 0.0f), 1);
}

TEST_F(SortedWaveforms, GuardsRefuseWithoutRecordingOrClusters) {
  responder.expect_message_box(platform::answer_ok, "No recording data in memory");
  sorted_waveforms_dialog();
  make_layout({{0, 0}});
  responder.expect_message_box(platform::answer_ok, "No clusters present");
  sorted_waveforms_dialog();
  EXPECT_FALSE(platform::unit_is_open(event_display_unit));
}

// A pan draws the templates of every cluster, which running work may move
// or free (cluster edits move template blocks): while it holds the state
// (another thread here) the view moves at once and the window is drawn
// once the state is free; while the holder changes values in place only,
// at once.
TEST_F(SortedWaveforms, PanWhileTheStateIsBusyIsDrawnOnceItIsFreeOrAtOnceDuringInPlaceChanges) {
  make_layout({{0, 0}, {0, 50}, {0, 100}, {0, 150}}, 20000);
  make_cluster(1, {1, 2});
  for (int32_t c = 1; c <= 4; ++c) trough(1, c, 100.0f);
  sorted_display_channels = 4;
  open_window();
  redraw_sorted_display();
  auto pixels = [] { return platform::copy_unit_canvas(event_display_unit).pixels; };
  const auto before = pixels();
  sorted_waveforms_drag(event_display_unit, platform::mouse_left_down, 0, 200, 150);
  {
    HeldSortingState held;
    sorted_waveforms_pointer_move(event_display_unit, platform::mouse_move, platform::mouse_key_left, 260, 190);
    EXPECT_NE(sorted_display_scroll, (std::array<int32_t, 2>{0, 0}));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(pixels(), before) << "drawn while the state was busy";
  }
  ASSERT_TRUE(platform::pump_until([&] { return pixels() != before; }, std::chrono::seconds(60)))
      << "not drawn once the state was free";
  const auto panned = pixels();
  {
    HeldSortingState held(true);
    sorted_waveforms_pointer_move(event_display_unit, platform::mouse_move, platform::mouse_key_left, 200, 150);
    EXPECT_NE(pixels(), panned) << "not drawn during changes in place";
  }
  sorted_waveforms_pointer_move(event_display_unit, platform::mouse_move, 0, 200, 150);
}

}  // namespace
