// The cluster waveform window: which events are drawn and counted, the
// redraw that leaves a closed window closed, the threshold lines, the
// colour and visibility rules of subcluster labels, and the window (with
// the principal-component window) following what other work did to its
// cluster.
#include <functional>
#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/waveform_marks.h"
#include "detection/detection_settings.h"
#include "displays/cluster_display_services.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/pc_scatter.h"
#include "layout_test_support.h"

namespace {

class ClusterWaveforms : public LayoutDisplayTest {
 protected:
  void SetUp() override {
    LayoutDisplayTest::SetUp();
    make_layout({{0, 0}, {0, 50}, {30, 25}}, 40000);
    make_cluster(1, {1, 2});
    make_cluster(2, {3});
    current_cluster = 1;
    pixels_per_micron_x = pixels_per_micron_y = 2.5f;
    pixels_per_msec = 100.0f;
    pixels_per_uv = 0.5f;
    vertical_axis_length_uv = 100.0f;
    window_layout.cluster_win_width = 400;
    window_layout.cluster_win_height = 500;
    waveform_first_event = 0;
    detection_method = 2;
    threshold_mode = -1;
    fixed_threshold_uv = 50.0f;
    show_pca_points = false;
  }
  // Events of cluster 1 every 1000 samples, with the given labels.
  void add_events(int32_t n, int16_t label = 0) {
    for (int32_t i = 0; i < n; ++i) add_event(1000 + 1000 * (n_events + 1), 1, label);
  }
};

TEST_F(ClusterWaveforms, RedrawOfAClosedWindowDoesNothing) {
  add_events(30);
  waveform_events_shown = 3;
  redraw_cluster_waveforms();
  EXPECT_FALSE(platform::unit_is_open(cluster_waveform_unit));
  EXPECT_EQ(waveform_events_shown, 3);
}

TEST_F(ClusterWaveforms, EventsChosenByRunningNumberAmongTheShown) {
  add_events(30);
  for (int i = 0; i < 40; ++i) add_event(100000 + 10 * i, 2);  // another cluster's
  add_events(50, 3);
  int32_t first_drawn = 0;
  draw_cluster_waveforms(10, 5, first_drawn);
  EXPECT_EQ(first_drawn, 10);
  EXPECT_EQ(platform::unit_title(cluster_waveform_unit), "Cluster    1 waveforms");
  EXPECT_EQ(waveform_first_event, 10);
  EXPECT_EQ(waveform_events_shown, 5);
  // The redraw keeps the first event and shows up to 50 from there.
  redraw_cluster_waveforms();
  EXPECT_EQ(waveform_first_event, 10);
  EXPECT_EQ(waveform_events_shown, 50);
  // Label 3 hidden: those events are neither drawn nor counted.
  view_all_events = false;
  show_subcluster_label = {true, true, true, false, true, true};
  draw_cluster_waveforms(31, 5, first_drawn);
  EXPECT_EQ(first_drawn, 0);
  view_all_events = true;
  draw_cluster_waveforms(31, 5, first_drawn);
  EXPECT_EQ(first_drawn, 71);  // the first event with label 3
  // Counts beyond the fixed list are kept to it.
  draw_cluster_waveforms(1, 5000, first_drawn);
  EXPECT_EQ(first_drawn, 1);
}

TEST_F(ClusterWaveforms, UnipolarThresholdIsOneLineAtItsSignedLevel) {
  detection_method = 1;
  fixed_threshold_uv = -80.0f;
  display_offset_x = 200;
  display_offset_y = 250;
  waveform_display_centre_um = {0.0f, 0.0f};
  int32_t first_drawn = 0;
  draw_cluster_waveforms(1, 50, first_drawn);
  // Channel 1's baseline is row 250 (canvas row 249); 80 µV at 0.5 px/µV
  // lies 40 rows lower. The window spans samples -10..20 from column 150
  // to 300; column 230 lies right of the channel's number (written from
  // column 150, its cell covering what lies under it).
  const platform::Canvas c = canvas(cluster_waveform_unit);
  const uint32_t pink = 0xCACAFF;
  EXPECT_EQ(c.get_bgr(230, 250 + 40 - 1), pink);
  EXPECT_NE(c.get_bgr(230, 250 - 40 - 1), pink);
  detection_method = 2;
  draw_cluster_waveforms(1, 50, first_drawn);
  const platform::Canvas d = canvas(cluster_waveform_unit);
  EXPECT_EQ(d.get_bgr(230, 250 + 40 - 1), pink);
  EXPECT_EQ(d.get_bgr(230, 250 - 40 - 1), pink);
}

// Scales typed however large draw along their lines. The event at 2000
// holds 0 on channel 1 up to sample 4 after it and -4 from sample 5 on;
// channel 1's baseline is row 250, sample s lies at column 200 + 5 s. At
// 1e30 pixels per µV the trace runs along row 250 to column 220 and then
// straight down out of the window: nothing of it above row 250 (an overflow
// sent it up to the top). At 1e30 pixels per ms only the template's sample
// at the event lies in the window, and its flat line of 0 crosses the whole
// window along row 250.
TEST_F(ClusterWaveforms, HugeScalesDrawAlongTheirLines) {
  display_offset_x = 200;
  display_offset_y = 250;
  waveform_display_centre_um = {0.0f, 0.0f};
  add_events(1);
  for (int32_t s = 5; s <= 20; ++s) voltage_data(2000 + s, 1) = -4;
  pixels_per_uv = 1.0e30f;
  int32_t first_drawn = 0;
  draw_cluster_waveforms(1, 50, first_drawn);
  const platform::Canvas c = canvas(cluster_waveform_unit);
  int32_t above = 0;
  for (int y = 0; y < 249; ++y)
    for (int x = 25; x < c.width; ++x) above += c.get_bgr(x, y) == 0x000000u;
  EXPECT_EQ(above, 0) << "trace pixels above the baseline";
  for (int y : {299, 349, 449}) EXPECT_EQ(c.get_bgr(219, y), 0x000000u) << y;

  pixels_per_uv = 0.5f;
  for (int32_t s = 5; s <= 20; ++s) voltage_data(2000 + s, 1) = 0;
  pixels_per_msec = 1.0e30f;
  draw_cluster_waveforms(1, 50, first_drawn);
  const platform::Canvas d = canvas(cluster_waveform_unit);
  int32_t cyan = 0;
  for (int x = 25; x < d.width; ++x) cyan += d.get_bgr(x, 249) == 0xFFFF00u;
  EXPECT_EQ(cyan, d.width - 25);
}

TEST_F(ClusterWaveforms, ChannelLabelsOfThreeDigitsSitHigher) {
  // Channels 99 and 100 side by side at one height; 100 is the centre
  // channel (black label), 99 a template channel (grey, with a disc).
  std::vector<std::pair<int, int>> sites(100, {0, 2000});
  sites[98] = {-40, 0};
  sites[99] = {40, 0};
  make_layout(sites);
  make_cluster(1, {100, 99});
  display_offset_x = 200;
  display_offset_y = 250;
  waveform_display_centre_um = {0.0f, 0.0f};
  int32_t first_drawn = 0;
  draw_cluster_waveforms(1, 50, first_drawn);
  const platform::Canvas c = canvas(cluster_waveform_unit);
  auto top_row = [&](uint32_t colour, int x0, int x1) {
    for (int y = 0; y < c.height; ++y)
      for (int x = x0; x <= x1; ++x)
        if (c.get_bgr(x, y) == colour) return y;
    return -1;
  };
  // Labels start at X(c) + t0·pps: 200 ∓ 100 - 50, i.e. x 50 and 250.
  const int grey99 = top_row(0x808080, 50, 80), black100 = top_row(0x000000, 250, 290);
  ASSERT_GE(grey99, 0);
  ASSERT_GE(black100, 0);
  EXPECT_EQ(grey99 - black100, 6);
  EXPECT_EQ(c.get_bgr(50 - 7 - 1, 250 - 3 - 50 + 8 - 1), 0x808080u);  // channel 99's disc
}

TEST_F(ClusterWaveforms, SubclusterColoursAndVisibility) {
  struct Case {
    int32_t label;
    int32_t colour, light;
  };
  subcluster_colours[9] = 0x030609;
  subcluster_colours[10] = 0x0000FF;  // the delete colour
  auto lighter = [](int32_t c) {
    int32_t r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
    r += (255 - r) / 3, g += (255 - g) / 3, b += (255 - b) / 3;
    return r | (g << 8) | (b << 16);
  };
  const Case cases[] = {{0, 0x000000, 0x808080},
                        {3, 0x030303, lighter(0x030303)},
                        {100, 0x0000FF, lighter(0x030609)},
                        {50, 0x123456, lighter(0x030609)}};
  image_init(10, 10);
  for (const Case& c : cases) {
    image_set_colour(0x123456);
    set_cluster_colour(c.label);
    EXPECT_EQ(off_screen_image.image_colour, c.colour) << c.label;
    set_cluster_colour_light(c.label);
    EXPECT_EQ(off_screen_image.image_colour, c.light) << c.label;
  }
  view_all_events = false;
  show_subcluster_label = {false, true, false, false, false, true};
  EXPECT_FALSE(subcluster_shown(0));
  EXPECT_TRUE(subcluster_shown(1));
  EXPECT_TRUE(subcluster_shown(7));
  EXPECT_TRUE(subcluster_shown(100));
  show_subcluster_label[5] = false;
  EXPECT_FALSE(subcluster_shown(100));
  view_all_events = true;
  EXPECT_TRUE(subcluster_shown(0));
}

TEST_F(ClusterWaveforms, ShownAndMarkedEventsOfACluster) {
  // Cluster 1: labels 0, 1, 2, 7 and 100 (2, 1, 1, 1, 1 events); cluster
  // 2: label 1 (3 events), which counts for neither of cluster 1's counts.
  for (int16_t label : {0, 0, 1, 2, 7, 100}) add_events(1, label);
  for (int i = 0; i < 3; ++i) add_event(200000 + 10 * i, 2, 1);
  struct Case {
    bool all;
    std::array<bool, 6> boxes;
    int32_t shown;
  };
  const Case cases[] = {{true, {}, 6},
                        {false, {true, false, false, false, false, false}, 2},
                        {false, {false, true, true, false, false, false}, 2},
                        {false, {false, false, false, false, false, true}, 2},  // 7 and 100
                        {false, {}, 0}};
  for (const Case& c : cases) {
    view_all_events = c.all;
    show_subcluster_label = c.boxes;
    EXPECT_EQ(count_shown_cluster_events(1), c.shown);
    EXPECT_EQ(count_marked_cluster_events(1), 4) << "labels 1, 2, 7, 100 whatever is shown";
  }
  EXPECT_EQ(count_marked_cluster_events(2), 3);
  EXPECT_EQ(count_shown_cluster_events(3), 0);
}

// The cluster-waveform window and the principal-component window show
// cluster 1. When other work changes that cluster, following the change
// draws the waveform window again from the cluster as it is (a mark put on
// its picture goes; the picture is the one a redraw gives) and the
// principal-component window follows it too (the mark put on its picture
// goes, and it shows no cluster other than as it is); a change of cluster
// 2 alone leaves both as they are.
TEST_F(ClusterWaveforms, TheWindowsOfAClusterFollowWhatOtherWorkDidToIt) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool followed;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, false},
      {"cluster 2 lost an event", [] { event_cluster[4] = 0; }, false},
      {"cluster 1 lost an event", [] { event_cluster[2] = 0; }, true},
      {"an event of cluster 2 went to cluster 1", [] { event_cluster[4] = 1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_event_list();
    add_events(3);
    add_event(100000, 2);
    add_event(101000, 2);
    current_cluster = 1;
    int32_t first_drawn = 0;
    draw_cluster_waveforms(1, 50, first_drawn);
    const std::vector<float> points{1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f};
    draw_pc_scatter(points.data(), 3, 1, false);
    ASSERT_TRUE(platform::unit_is_open(pc_unit));
    for (int32_t unit : {cluster_waveform_unit, pc_unit})
      platform::with_unit_canvas(unit, [](platform::Canvas& canvas, platform::Pen&) { canvas.set_bgr(0, 0, 0x123456); });
    const platform::Canvas marked = platform::copy_unit_canvas(cluster_waveform_unit);
    const platform::Canvas pc_marked = platform::copy_unit_canvas(pc_unit);
    c.change();
    windows_follow_cluster_changes();
    const platform::Canvas followed = platform::copy_unit_canvas(cluster_waveform_unit);
    const platform::Canvas pc_followed = platform::copy_unit_canvas(pc_unit);
    if (!c.followed) {
      EXPECT_EQ(followed.pixels, marked.pixels);
      EXPECT_EQ(pc_followed.pixels, pc_marked.pixels);
      continue;
    }
    EXPECT_NE(pc_followed.get_bgr(0, 0), 0x123456u) << "the principal components not drawn again";
    EXPECT_TRUE(drawn_clusters_unchanged(pc_unit));
    EXPECT_NE(followed.get_bgr(0, 0), 0x123456u) << "not drawn again";
    redraw_cluster_waveforms();
    EXPECT_EQ(followed.pixels, platform::copy_unit_canvas(cluster_waveform_unit).pixels);
  }
}

// Empty clusters with the same channel list and no template hold nothing
// that tells them apart but what a person wrote on them (here a window
// mark): the window of empty cluster 1 follows when the clusters exchange
// their numbers (the mark going with its cluster), and is left as it is
// when nothing changed.
TEST_F(ClusterWaveforms, TheWindowOfAnEmptyClusterFollowsWhenAnotherEmptyClusterTakesItsNumber) {
  struct Case {
    const char* what;
    bool exchanged;
  };
  const Case cases[] = {{"nothing changed", false}, {"the empty clusters exchanged their numbers", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_event_list();
    make_cluster(2, {1, 2});
    for (int32_t k : {1, 2}) {
      cluster_position[k] = {};
      cluster_width[k] = 0.0f;
    }
    n_waveform_marks[1] = 1;
    waveform_mark_channel[1][0] = 1;
    waveform_mark_time[1][0] = 0.2f;
    waveform_mark_limits[1][0] = {-40, 40};
    current_cluster = 1;
    int32_t first_drawn = 0;
    draw_cluster_waveforms(1, 50, first_drawn);
    ASSERT_TRUE(drawn_clusters_unchanged(cluster_waveform_unit));
    platform::with_unit_canvas(cluster_waveform_unit,
                               [](platform::Canvas& canvas, platform::Pen&) { canvas.set_bgr(0, 0, 0x123456); });
    const platform::Canvas marked = platform::copy_unit_canvas(cluster_waveform_unit);
    if (c.exchanged) {
      std::swap(n_waveform_marks[1], n_waveform_marks[2]);
      std::swap(waveform_mark_channel[1], waveform_mark_channel[2]);
      std::swap(waveform_mark_time[1], waveform_mark_time[2]);
      std::swap(waveform_mark_limits[1], waveform_mark_limits[2]);
    }
    EXPECT_EQ(drawn_clusters_unchanged(cluster_waveform_unit), !c.exchanged);
    windows_follow_cluster_changes();
    const platform::Canvas followed = platform::copy_unit_canvas(cluster_waveform_unit);
    if (c.exchanged) {
      EXPECT_NE(followed.get_bgr(0, 0), 0x123456u) << "not drawn again";
    } else {
      EXPECT_EQ(followed.pixels, marked.pixels);
    }
    for (int32_t k : {1, 2}) n_waveform_marks[k] = 0;
  }
}

}  // namespace
