// Geometry of the cluster waveform displays: the time and voltage scale
// rules, the channel spacing from the closest channel pair, the display
// centre and the position scroll bars.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "core/channel_geometry.h"
#include "core/display_settings.h"
#include "core/recording_model.h"
#include "core/setting_ranges.h"
#include "review/cluster_view_services.h"

namespace {

// Fixture for tests that set global display and cluster values, call one view function and read
// the globals it wrote. Each test starts from a fresh four-channel line recording, which a test
// may then reshape with the two helpers below.
class ViewGeometry : public ::testing::Test {
 protected:
  void SetUp() override { cluster_test::make_line_recording(4, 20000, 25.0f, 0.0f); }
  void TearDown() override {
    // The scales and the fit flag are globals that outlive the recording, so they are set back by
    // hand; otherwise one test's scale would be the next one's starting point.
    cluster_test::close_all();
    pixels_per_msec = 150.0f;
    pixels_per_uv = 0.5f;
    vertical_axis_length_uv = 100.0f;
    display_fits_window = false;
  }
  // Channels at the given places (µm), distances recomputed.
  static void place(const std::vector<std::pair<float, float>>& xy) {
    // Channels count from 1 and the list from 0. The list needs at least n_channels entries, and
    // fractions are cut off by the int16_t conversion.
    for (int32_t c = 1; c <= n_channels; ++c) {
      channel_xy[c].x = int16_t(xy[size_t(c - 1)].first);
      channel_xy[c].y = int16_t(xy[size_t(c - 1)].second);
    }
    for (int32_t a = 1; a <= n_channels; ++a)
      for (int32_t b = 1; b <= n_channels; ++b)
        channel_distance_matrix(a, b) = std::hypot(float(channel_xy[a].x - channel_xy[b].x),
                                                   float(channel_xy[a].y - channel_xy[b].y));
    // The site limits have to follow the new positions, because the centre and scroll bar test
    // reads them after placing channels.
    channel_position_extent();
  }
  // One cluster whose main-channel template spans pp A/D units.
  static void one_cluster(float pp) {
    n_clusters = 1;
    template_channels(1, 1) = 1;
    n_template_channels[1] = 1;
    // Point 10 is the only one off zero, so maximum minus minimum is exactly pp.
    cluster_templates.at(1, 1, 10) = -pp;
    for (int32_t p = 1; p <= n_template_points; ++p)
      if (p != 10) cluster_templates.at(1, 1, p) = 0.0f;
  }
};

TEST_F(ViewGeometry, TimeScaleKeptWithin100To150Pixels) {
  // Window -0.8..0.8 ms (1.6 ms): 100 / 1.6 = 62.5 keeps 100 pixels; 61
  // gives 97 and 95 gives 152, both reset to 150 / 1.6.
  struct Case {
    float before, after;
  };
  for (const Case c : {Case{62.5f, 62.5f}, Case{93.75f, 93.75f}, Case{61.0f, 93.75f}, Case{95.0f, 93.75f}}) {
    // The function reads this scale as well as writing it, so each case sets its own start.
    pixels_per_msec = c.before;
    set_waveform_display_scales();
    EXPECT_FLOAT_EQ(pixels_per_msec, c.after) << c.before;
  }
}

TEST_F(ViewGeometry, ScaleBarFromMeanPeakToPeak) {
  struct Case {
    float pp, bar;
  };
  // At 0.5 pixels per µV the doubled amplitudes are 180, 40, 12 and 8 pixels, all outside 100 to
  // 150, so each case forces a new scale. The expected bar stays at or below the amplitude: 180
  // gives three steps of 50, while 8 gives no bar.
  for (const Case c : {Case{180, 150}, Case{40, 25}, Case{12, 10}, Case{8, 0}}) {
    SCOPED_TRACE(c.pp);
    one_cluster(c.pp);
    pixels_per_uv = 0.5f;
    set_waveform_display_scales();
    EXPECT_EQ(vertical_axis_length_uv, c.bar);
    const int32_t h = int32_t(pixels_per_uv * 2.0f * c.pp);
    EXPECT_GE(h, 100);
    EXPECT_LE(h, 150);
  }
  // The last case left a bar of 0 and a scale of at least 100 / 16 = 6.25, so the 150 and 0.5
  // expected here must come from this call.
  n_clusters = 0;
  set_waveform_display_scales();
  EXPECT_EQ(vertical_axis_length_uv, 150.0f);
  EXPECT_EQ(pixels_per_uv, 0.5f);
}

// At the largest µV per bit the Acquisition properties take (about 1e34),
// a template spanning 100 A/D units is 1e36 µV: 2e34 steps of 50 µV, more
// than a 32-bit count holds, so the count saturates at 2147483647 and the
// axis is 50 x 2147483647 = 107374182350 µV; the µV scale keeps the
// waveform 150 pixels high, 150 / 2e36 = 7.5e-35. The preference file reads
// both back.
TEST_F(ViewGeometry, ExtremeMicrovoltsPerBitGiveAnAxisTheFilesReadBack) {
  const float saved_uv_per_bit = uv_per_bit;
  uv_per_bit = 1.0e34f;
  one_cluster(100.0f);
  pixels_per_uv = 0.5f;
  set_waveform_display_scales();
  // Near 1e11 neighbouring floats lie 8192 apart, so the expected value is rounded to float as
  // well before the exact comparison.
  EXPECT_EQ(vertical_axis_length_uv, float(107374182350.0));
  EXPECT_FLOAT_EQ(pixels_per_uv, 7.5e-35f);
  const std::pair<const char*, float> written[] = {{"vertical_axis_length_uv", vertical_axis_length_uv},
                                                   {"pixels_per_uv", pixels_per_uv},
                                                   {"pixels_per_msec", pixels_per_msec}};
  for (const auto& [name, v] : written) EXPECT_TRUE(setting_value_readable(setting_range(name), v)) << name << " = " << v;
  // TearDown does not reset this global. The checks above are EXPECT, not ASSERT, so a failure
  // still reaches this line.
  uv_per_bit = saved_uv_per_bit;
}

TEST_F(ViewGeometry, ChannelSpacingFromTheClosestPair) {
  pixels_per_msec = 93.75f;  // w = 150
  n_clusters = 0;            // h = 150
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> xy;
    float p;
  };
  // A pair sharing an axis gets one 150-pixel waveform plus 40 pixels between its channels: 190 /
  // 20 = 9.5 pixels per µm. A diagonal pair is scaled by its larger separation, 0.9 x 150 / 40 =
  // 3.375, whichever axis that is. Without a usable pair the spacing falls back to 3.
  const Case cases[] = {
      {"same x, 20 apart", {{0, 0}, {0, 20}, {0, 60}, {0, 100}}, (150.0f + 40.0f) / 20.0f},
      {"same y, 30 apart", {{0, 0}, {30, 0}, {100, 0}, {200, 0}}, (150.0f + 40.0f) / 30.0f},
      {"diagonal, wider", {{0, 0}, {40, 30}, {200, 200}, {400, 400}}, 0.9f * 150.0f / 40.0f},
      {"diagonal, taller", {{0, 0}, {30, 40}, {200, 200}, {400, 400}}, 0.9f * 150.0f / 40.0f},
      {"all at one point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 3.0f},
      {"all 10000 or more apart", {{0, 0}, {0, 10000}, {0, 20000}, {0, 30000}}, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(c.xy);
    set_waveform_display_scales();
    EXPECT_FLOAT_EQ(pixels_per_micron_x, c.p);
    EXPECT_FLOAT_EQ(pixels_per_micron_y, c.p);
  }
}

TEST_F(ViewGeometry, OneChannelKeepsTheSpacing) {
  cluster_test::make_line_recording(1, 20000, 25.0f, 0.0f);
  // One channel forms no pair. The two values differ from each other and from the fallback of 3,
  // so a reset or a swap of the axes would show.
  pixels_per_micron_x = 1.25f;
  pixels_per_micron_y = 1.75f;
  set_waveform_display_scales();
  EXPECT_EQ(pixels_per_micron_x, 1.25f);
  EXPECT_EQ(pixels_per_micron_y, 1.75f);
}

TEST_F(ViewGeometry, CentreAndScrollBars) {
  place({{0, 0}, {20, 100}, {40, 200}, {60, 300}});
  one_cluster(50.0f);
  // Must follow one_cluster, which makes channel 1 the main channel. Channel 3 lies at (40, 200),
  // the centre expected below.
  template_channels(1, 1) = 3;
  current_cluster = 1;
  cluster_view_display_centre();
  EXPECT_EQ(waveform_display_centre_um[0], 40.0f);
  EXPECT_EQ(waveform_display_centre_um[1], 200.0f);
  display_fits_window = true;
  cluster_view_display_centre();
  EXPECT_EQ(waveform_display_centre_um[0], float((site_x_min + site_x_max) / 2));
  platform::DialogTemplate t;
  std::string error;
  ASSERT_TRUE(platform::parse_dialog_template("dialog 9108 \"Positions\" 100 100\n"
                                              "scroll 1231 \"\" row=0 col=0 min=0 max=1000\n"
                                              "vscroll 1215 \"\" row=1 col=0 min=0 max=1000\n",
                                              t, error))
      << error;
  platform::register_dialog_template(t);
  platform::Dialog dlg;
  ASSERT_TRUE(dlg.init(9108));
  set_display_position_controls(dlg);
  EXPECT_EQ(dlg.get_int(id_display_position_x),
            int32_t((waveform_display_centre_um[0] - float(site_x_min)) * 1000.0f / float(site_x_max - site_x_min)));
  // Kept before the call below, which overwrites the centre from the scroll bars.
  const float cx = waveform_display_centre_um[0], cy = waveform_display_centre_um[1];
  display_centre_from_position_controls(dlg);
  // Whole scroll steps lose up to a thousandth of the extent: about 0.06 µm for channels spread
  // over 60 µm in x and 0.3 µm for 300 µm in y, hence the two tolerances.
  EXPECT_NEAR(waveform_display_centre_um[0], cx, 0.1f);
  EXPECT_NEAR(waveform_display_centre_um[1], cy, 0.5f);
}

}  // namespace
