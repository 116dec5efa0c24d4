// The cluster waveform window and the pair comparison window on a tetrode
// recording read in the layout of waveform records, whose two tetrodes
// share most of their time stamps (tests/coincident_spikes.h): a cluster
// of tetrode 1 is drawn on tetrode 1's four channels only, never on
// tetrode 2's, whose records of the same time stamps are other spikes.
// What a picture shows of one event is the difference between the picture
// with it and the same picture without it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/close_recording.h"
#include "coincident_spikes.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "detection/detection_settings.h"
#include "displays/cluster_waveforms.h"
#include "displays/layout_display_hooks.h"
#include "displays/pair_display.h"
#include "formats/plexon_reader.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

namespace fs = std::filesystem;

// Answers every question as a user pressing the default button would.
class AnyAnswer : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest& r) override {
    return (r.flags & 0xF) == 4 ? platform::answer_no : platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.close(2); }
};

// The rows of the pictures a channel's traces may reach: its baseline
// ± 60 pixels.
struct Band {
  float top, bottom;
};

class TetrodeRecordsDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* v : {&pixels_per_micron_x, &pixels_per_micron_y, &pixels_per_msec, &pixels_per_uv,
                    &vertical_axis_length_uv, &fixed_threshold_uv})
      keep(*v);
    for (auto* v : {&display_offset_x, &display_offset_y, &waveform_display_shift, &detection_method, &threshold_mode,
                    &current_cluster, &n_template1, &n_template2, &pair_display_order})
      keep(*v);
    for (auto* v : {&view_all_events, &use_event_offsets_in_displays, &show_pca_points, &show_subcluster_colours,
                    &treat_event_based_as_continuous})
      keep(*v);
    keep(window_layout);
    keep(waveform_display_centre_um);
    keep(time_plot_range);
    fe_ = std::make_unique<platform::headless::HeadlessFrontEnd>(&answers_);
    platform::set_front_end(fe_.get());
    resources::register_dialog_templates();
    install_layout_display_hooks();
    folder_ = fs::temp_directory_path() / ("bw_tetrode_displays_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const fs::path file = folder_ / "tetrodes.plx";
    std::ofstream(file, std::ios::binary) << coincident_spikes::tetrode_plx_bytes();
    close_recording();
    treat_event_based_as_continuous = false;
    data_file_path = file.string();
    recording_format = format_plx;
    bool ok = false, failed = false;
    read_plexon_plx_file(ok, failed, nullptr, 0);
    ASSERT_TRUE(ok && !failed);
    ASSERT_EQ(electrode_type, 4);
    ASSERT_EQ(n_channels, 8);
    ASSERT_EQ(n_events, 2 * coincident_spikes::tetrode_spikes);

    // The scales: 1 pixel per µm down and across, 1000 A/D units in 40
    // pixels, 100 pixels per ms, the middle of the two tetrodes (y = 100 µm)
    // at row 300.
    window_layout = WindowLayout{};
    window_layout.cluster_win_width = window_layout.comparison_win_width = 400;
    window_layout.cluster_win_height = window_layout.comparison_win_height = 600;
    pixels_per_micron_x = pixels_per_micron_y = 1.0f;
    pixels_per_msec = 100.0f;
    ASSERT_GT(uv_per_bit, 0.0f);
    pixels_per_uv = 40.0f / (1000.0f * uv_per_bit);
    vertical_axis_length_uv = 100.0f;
    waveform_display_centre_um = {0.0f, 100.0f};
    display_offset_x = 200;
    display_offset_y = 300;
    detection_method = 2;
    threshold_mode = -1;
    fixed_threshold_uv = 50.0f;
    show_pca_points = false;
    show_subcluster_colours = false;
    view_all_events = true;
    use_event_offsets_in_displays = false;
    waveform_display_shift = 0;
    pair_display_order = 1;
    time_plot_range = {0.0f, 0.0f};
    clear_waveform_marks();

    // Tetrode 1's events in clusters 1 and 3 (alternately), tetrode 2's in
    // cluster 2; the centre channels those of the first of each tetrode.
    int32_t alternate = 0;
    for (int32_t i = 1; i <= n_events; ++i) {
      const bool first_tetrode = channel_group[event_channel[i]] == channel_group[1];
      event_cluster[i] = first_tetrode ? (alternate++ % 2 == 0 ? 1 : 3) : 2;
    }
    n_clusters = 3;
    ASSERT_TRUE(ensure_template_channels());
    for (auto [k, c] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{3, 2}}) {
      template_channels(k, 1) = c;
      n_template_channels[k] = 1;
    }
    ASSERT_NE(channel_group[1], channel_group[5]);
  }
  void TearDown() override {
    for (int u : platform::open_units()) platform::close_unit(u);
    set_active_graphics_unit(-1);
    for (int32_t k = 1; k <= 3; ++k) n_template_channels[k] = 0;
    close_recording();
    for (auto r = restores_.rbegin(); r != restores_.rend(); ++r) (*r)();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  template <class T>
  void keep(T& v) {
    restores_.push_back([&v, old = v] { v = old; });
  }
  // The rows channel c's traces may reach.
  static Band band_of(int32_t c) {
    const float y = 300.0f + (float(channel_xy[c].y) - 100.0f);
    return {y - 45.0f, y + 45.0f};
  }
  // Whether a pixel of two pictures differs within the rows of tetrode g.
  static bool differs_on_tetrode(const platform::Canvas& a, const platform::Canvas& b, int32_t g) {
    for (int32_t c = 1; c <= n_channels; ++c) {
      if (channel_group[c] != channel_group[4 * (g - 1) + 1]) continue;
      const Band band = band_of(c);
      for (int y = std::max(0, int(band.top)); y <= std::min(a.height - 1, int(band.bottom)); ++y)
        for (int x = 0; x < a.width; ++x)
          if (a.get_bgr(x, y) != b.get_bgr(x, y)) return true;
    }
    return false;
  }

  AnyAnswer answers_;
  std::unique_ptr<platform::headless::HeadlessFrontEnd> fe_;
  fs::path folder_;

 private:
  std::vector<std::function<void()>> restores_;
};

// Whichever event of tetrode 1's cluster is drawn (with tetrode 2's
// record of the same time stamp or without one), the picture changes on
// tetrode 1's rows and never on tetrode 2's.
TEST_F(TetrodeRecordsDisplays, TheClusterWindowDrawsTheCentreChannelsTetrodeOnly) {
  // The two tetrodes' rows lie apart.
  for (int32_t c = 1; c <= 4; ++c)
    for (int32_t d = 5; d <= 8; ++d) ASSERT_LT(band_of(c).bottom, band_of(d).top) << c << " " << d;
  current_cluster = 1;
  int32_t first_drawn = 0;
  draw_cluster_waveforms(1000, 1, first_drawn);  // no event: the picture without
  ASSERT_EQ(first_drawn, 0);
  const platform::Canvas without = platform::copy_unit_canvas(cluster_waveform_unit);
  // Cluster 1's events 1, 2, ...: the first ones share their time stamps
  // with tetrode 2's spikes, the last ones do not.
  int32_t shown = 0;
  for (int32_t r = 1; r <= coincident_spikes::tetrode_spikes / 2; r += 7) {
    draw_cluster_waveforms(r, 1, first_drawn);
    ASSERT_NE(first_drawn, 0);
    SCOPED_TRACE("event " + std::to_string(first_drawn));
    const platform::Canvas with = platform::copy_unit_canvas(cluster_waveform_unit);
    EXPECT_TRUE(differs_on_tetrode(with, without, 1));
    EXPECT_FALSE(differs_on_tetrode(with, without, 2));
    ++shown;
  }
  EXPECT_GE(shown, 5);
}

// Clusters 1 and 3 of tetrode 1 compared: their events are drawn on
// tetrode 1's channels only; the pair of clusters 3 and 1 the same.
TEST_F(TetrodeRecordsDisplays, ThePairWindowDrawsTheFirstClustersTetrodeOnly) {
  for (auto [a, b] : {std::pair{1, 3}, std::pair{3, 1}}) {
    SCOPED_TRACE("clusters " + std::to_string(a) + " and " + std::to_string(b));
    n_template1 = a;
    n_template2 = b;
    draw_cluster_pair_display(0);
    const platform::Canvas without = platform::copy_unit_canvas(comparison_unit);
    draw_cluster_pair_display(20);
    const platform::Canvas with = platform::copy_unit_canvas(comparison_unit);
    EXPECT_TRUE(differs_on_tetrode(with, without, 1));
    EXPECT_FALSE(differs_on_tetrode(with, without, 2));
  }
}

}  // namespace
