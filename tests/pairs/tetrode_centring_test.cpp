// The pair dialogs on a tetrode recording centre the comparison layout on
// the middle of the first cluster's tetrode, not on its centre channel:
// the guided merge dialog when it opens and the review at each pair, the
// compare dialog when it opens and when a cluster number is typed.
#include <gtest/gtest.h>

#include <chrono>

#include "../templates/pc_fixture.h"
#include "core/channel_geometry.h"
#include "core/display_settings.h"
#include "core/method_names.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "graphics/window_layout.h"
#include "pairs/compare_pairs_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/workers.h"
#include "resources.h"
#include "templates/template_builds.h"

namespace {

constexpr int id_position_x = 1231, id_position_y = 1215;

// Two tetrodes of four sites, 20 µm squares 200 µm apart. Clusters 1 and 2
// have their centre channel at site 2, (20, 0) µm, of the first tetrode,
// whose middle is (10, 10); cluster 3 lies on the second, middle (210, 10).
class TetrodeCentring : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    fill_method_name_tables();
    cluster_test::make_line_recording(8, 200000, 25.0f, 3.0f, 20000);
    const int16_t xy[8][2] = {{0, 0}, {20, 0}, {0, 20}, {20, 20}, {200, 0}, {220, 0}, {200, 20}, {220, 20}};
    saved_tetrodes_ = tetrode_channels;
    for (int32_t c = 1; c <= 8; ++c) {
      channel_xy[c] = {xy[c - 1][0], xy[c - 1][1]};
      channel_group[c] = c <= 4 ? 1 : 2;
      tetrode_channels[(c - 1) / 4 + 1][(c - 1) % 4 + 1] = c;
    }
    electrode_type = 4;
    channel_position_extent();
    pc_test::default_pc_settings();
    for (int32_t e = 0; e < 120; ++e) {
      const int32_t k = 1 + e % 3;
      const float x = k == 3 ? 210.0f : 15.0f, amp = k == 2 ? 90.0f : 120.0f;
      cluster_test::add_unit_spike(double(500 + 1500 * e), x, 5.0f, amp);
      cluster_test::add_event(500 + 1500 * e, 0.0f, k == 3 ? 6 : 2, k);
    }
    n_clusters = 3;
    for (int32_t k = 1; k <= 3; ++k) make_cluster_template(k);
    pc_test::set_list(1, {2, 1, 3, 4});
    pc_test::set_list(2, {2, 1, 4, 3});
    pc_test::set_list(3, {6, 5, 7, 8});
    ASSERT_TRUE(ensure_pair_capacity(3));
    clear_pair_status_lists();
    n_bw_pairs = 3;
    distinct_overlap_threshold = 0.15f;
    distinct_correlation_threshold = 0.1f;
    pair_overlap[1] = 0.9f;   // (1,2): to examine
    pair_overlap[2] = 0.05f;  // (1,3)
    pair_overlap[3] = 0.05f;  // (2,3)
    for (int k = 1; k <= 3; ++k) pair_correlation[k] = 0.9f;
    // The layout does not fit across the window: the centre's x is the
    // tetrode's, not the electrode's middle.
    saved_layout_ = window_layout;
    window_layout.comparison_win_width = 200;
    pixels_per_micron_x = pixels_per_micron_y = 2.5f;
    saved_autoscale_ = autoscale_voltage_and_positions;
    autoscale_voltage_and_positions = false;
    show_time_plot = false;
    show_correlograms = false;
    show_pair_waveforms = false;
    multi_threaded = false;
  }
  void TearDown() override {
    // The test leaves no work running (a pair list still being built would
    // show itself in the next test's dialog).
    EXPECT_TRUE(platform::wait_for_workers(30000)) << "a worker of this test still runs";
    autoscale_voltage_and_positions = saved_autoscale_;
    window_layout = saved_layout_;
    electrode_type = 10;
    tetrode_channels = saved_tetrodes_;
    platform::set_front_end(nullptr);
    clear_pair_match_list();
    cluster_test::close_all();
  }
  static void expect_centre(float x, float y) {
    EXPECT_FLOAT_EQ(waveform_display_centre_um[0], x);
    EXPECT_FLOAT_EQ(waveform_display_centre_um[1], y);
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  WindowLayout saved_layout_;
  decltype(tetrode_channels) saved_tetrodes_{};
  bool saved_autoscale_ = true;
};

TEST_F(TetrodeCentring, GuidedMergeOpeningAndEachPair) {
  responder_.expect_dialog(142, [](platform::Dialog& d) {
    EXPECT_FALSE(display_fits_window);
    expect_centre(10.0f, 10.0f);
    waveform_display_centre_um = {0.0f, 0.0f};  // moved away: the review centres again
    d.user_press(1067);
    ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1067) && !d.busy(); }, std::chrono::seconds(60)));
    d.user_press(1);
  });
  responder_.expect_dialog(143, [](platform::Dialog& q) {
    EXPECT_EQ(n_template1, 1);
    expect_centre(10.0f, 10.0f);
    // The decision dialog's position bars show that centre: 10 of the
    // 0..220 µm across, 10 of the 0..20 µm down.
    EXPECT_EQ(q.get_int(id_position_x), 45);
    EXPECT_EQ(q.get_int(id_position_y), 500);
    q.user_press(1081);  // Finish
  });
  guided_merge_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

TEST_F(TetrodeCentring, CompareOpeningAndATypedCluster) {
  match_method = 3;
  n_template1 = 1;
  n_template2 = 2;
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy() && d.is_enabled(1); }, std::chrono::seconds(60)));
    expect_centre(10.0f, 10.0f);
    EXPECT_EQ(d.get_int(id_position_y), 500);
    d.user_set_text(1004, "3");  // the first cluster on the second tetrode
    EXPECT_EQ(n_template1, 3);
    expect_centre(210.0f, 10.0f);
    EXPECT_EQ(d.get_int(id_position_x), 954);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

}  // namespace
