// A window that draws from the record follows what other work writes
// under it. Each window of the table is drawn as its command draws it on
// the demo with Event detection and Convert channels to clusters made:
// the sorted waveforms in both views, with Autoscale on and with scales
// the user set, the voltage record with its events in their clusters'
// colours, the cluster waveform window (View opened and closed), the pair
// window, the principal components of the current cluster, its
// autocorrelograms and the template image. A writer then changes what
// they drew from, through its dialog as a person does: the high-pass
// filter, a mask of cluster 1's centre channel (Channel check), an
// injection of test spikes, Make test waveform's OK (no event and no
// cluster left), and Make status lists (the pair's template shift, which
// the pair window reads). Once the state is let go and the windows have followed,
// each window's picture equals the same window drawn afresh: by its
// dialog's opening where it has one (the sorted waveforms with the same
// event picks, the cluster waveform window by View), else by its own
// drawing routine with the same view settings; a window that cannot be
// drawn again from what is left is cleared. A window whose drawing reads
// only the events (the autocorrelograms) keeps its picture while the
// events stay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "app/default_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/settings_guard.h"
#include "core/template_settings.h"
#include "detection/detection_run.h"
#include "detection/event_detection_dialog.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "displays/sorted_waveforms.h"
#include "displays/template_image.h"
#include "displays/voltage_record.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "platform/units.h"
#include "templates/principal_components.h"
#include "sweeping_answers.h"

namespace {

constexpr int sorted_dialog = 144, view_dialog = 108, transform = 105, channel_check = 169, test_waveform = 137,
              status_lists = 145;

// Works each dialog a step opens by the steps given for its template (the
// read's Messages dialog closed with its OK); No to saving a mask file (a
// file beside the demo would mask the next case's channels), OK or Yes to
// anything else asked.
class StepAnswers : public SweepingAnswers {
 public:
  std::map<int, std::function<void(platform::Dialog&)>> steps;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    SweepingAnswers::on_message_box(r);
    if ((r.flags & platform::mb_yes_no) != platform::mb_yes_no) return platform::answer_ok;
    return r.text.find("mask file") != std::string::npos ? platform::answer_no : platform::answer_yes;
  }
  void on_modal_dialog(platform::Dialog& d) override {
    if (closed_as_messages(d)) return;
    const auto it = steps.find(d.template_id());
    if (it == steps.end()) {
      ADD_FAILURE() << "dialog " << d.template_id() << " opened";
      d.user_cancel();
      return;
    }
    it->second(d);
  }
};

// The dialog has given its controls back (its work has ended).
bool dialog_ready(platform::Dialog& d, int control) {
  return platform::pump_until([&] { return !d.busy() && d.is_enabled(control); }, std::chrono::seconds(120));
}

// The buttons pressed in turn, each once the dialog is ready; then the
// dialog, if still open, is left by `leave` (2: its close box).
std::function<void(platform::Dialog&)> pressing(std::vector<int> buttons, int leave) {
  return [buttons, leave](platform::Dialog& d) {
    for (int b : buttons) {
      ASSERT_TRUE(dialog_ready(d, 1)) << "before " << b;
      d.user_press(b);
    }
    ASSERT_TRUE(dialog_ready(d, 1));
    if (!d.is_running()) return;
    if (leave == 2)
      d.user_cancel();
    else
      d.user_press(leave);
  };
}

// A window of the table and the view settings it is drawn with.
struct Window {
  const char* name;
  int32_t unit;
  // What its drawing reads of the record: only the events (its picture
  // stays while they do), or more.
  bool events_only = false;
  // Cleared when what it drew changes (it cannot be drawn again from what
  // is left).
  bool cleared = false;
};

// Work that writes what the windows drew from, as a person does it: a
// command and the steps of the dialog it opens.
struct Writer {
  const char* what;
  const char* command;
  int dialog;
  std::function<void(platform::Dialog&)> (*steps)();
  // The events and clusters stay (every window's clusters are still there).
  bool clusters_stay;
  // Every window that reads more than the events is sure to change.
  bool changes_every_window;
  // The only window whose picture it changes (0: any may change); the
  // others keep theirs.
  int32_t changes_only = 0;
};

// The sorted waveforms' view settings of a case.
struct SortedView {
  const char* name;
  bool events, autoscale;
};

bool holds_colour(const platform::Canvas& c, uint32_t bgr) {
  for (uint32_t p : c.pixels)
    if (p == bgr) return true;
  return false;
}

size_t colours_in(const platform::Canvas& c) { return std::set<uint32_t>(c.pixels.begin(), c.pixels.end()).size(); }

class WindowsFollowTheRecord : public DemoCommandsTest<StepAnswers> {
 protected:
  WindowsFollowTheRecord() : DemoCommandsTest("bw_windows_follow_the_record") {}

  void SetUp() override {
    DemoCommandsTest::SetUp();
    kept_clusters_ = {current_cluster, n_template1, n_template2};
    kept_layout_ = window_layout;
    kept_voltage_ = {show_events, show_cluster_colours};
    kept_voltage_start_ = voltage_display_start;
  }
  void TearDown() override {
    for (int32_t unit : units_with_clusters_drawn()) forget_clusters_drawn(unit);
    DemoCommandsTest::TearDown();
    current_cluster = kept_clusters_[0];
    n_template1 = kept_clusters_[1];
    n_template2 = kept_clusters_[2];
    window_layout = kept_layout_;
    show_events = kept_voltage_[0];
    show_cluster_colours = kept_voltage_[1];
    voltage_display_start = kept_voltage_start_;
    interrupt_requested.store(interrupt_);
    reset_sorted_event_picks();
  }

  // The demo with its events detected and put into clusters by channel:
  // every cluster with its template and channel list.
  void sort_the_demo() {
    open_demo_and_detect_its_events();
    run("convert_channels_to_clusters");
    ASSERT_GE(n_clusters, 4);
    for (int32_t k = 1; k <= 2; ++k) ASSERT_GE(n_template_channels[k], 1) << "cluster " << k << " has no template";
  }

  // Work started is done, the windows have followed, nothing waits.
  static void settle() {
    platform::wait_for_workers(60000);
    bool reached = false;
    platform::post_to_gui([&reached] { reached = true; });
    ASSERT_TRUE(platform::pump_until([&reached] { return reached && !state_free_actions_waiting(); },
                                     std::chrono::seconds(60)));
  }

  // View > Sorted waveforms opened on the same event picks as the first
  // opening of a run, and left by Done.
  void open_sorted_waveforms() {
    reset_sorted_event_picks();
    answers_.steps = {{sorted_dialog, pressing({}, 1)}};
    run("sorted_waveforms_dialog");
    settle();
  }
  // View, clean and split clusters opened and closed: the cluster waveform
  // window shows the current cluster as the opening draws it.
  void open_and_close_view() {
    answers_.steps = {{view_dialog, pressing({}, 2)}};
    run("view_clean_split_clusters");
    settle();
  }

  // Each window drawn as its command draws it (the sorted waveforms with
  // the settings of `view`).
  void draw_the_windows(const SortedView& view) {
    {
      SettingsEdit guard;
      sorted_display_show_events = view.events;
      sorted_display_autoscale = view.autoscale;
      if (!view.autoscale) {
        // Scales the user set, far from those Autoscale chooses.
        sorted_display_uv_scale = 0.3f;
        sorted_display_voltage_axis = 200;
        sorted_display_channel_spacing = 1.5f;
      }
      autoscale_voltage_and_positions = true;
    }
    // The pair whose template shift the demo's lists hold (0.19 of a
    // sample, cluster 3 moved).
    current_cluster = 1;
    n_template1 = 2;
    n_template2 = 3;
    open_sorted_waveforms();
    // The voltage record from just before cluster 1's first event, its
    // events in their clusters' colours.
    show_events = true;
    show_cluster_colours = true;
    show_voltage_record();
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == 1) {
        voltage_display_start = std::max(1, event_time[e] - 100);
        break;
      }
    redraw_voltage_record();
    open_and_close_view();
    lay_out_pair_display();
    draw_cluster_pair_display(50);
    draw_pc_window();
    plot_autocorrelogram();
    // The column of the electrode that holds cluster 1's centre channel.
    const int32_t x = channel_xy[template_channels(1, 1)].x;
    draw_template_image(1, x < 0 ? 1 : (x == 0 ? 2 : 3));
  }

  // The principal components of the current cluster.
  static void draw_pc_window() {
    const int32_t k = current_cluster;
    const int32_t n = count_cluster_events(k);
    std::vector<float> v(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
    ASSERT_TRUE(cluster_principal_components(v.data(), n, k));
    draw_pc_scatter(v.data(), n, k, true);
  }

  // The window drawn afresh from the state as it is now, as its dialog's
  // opening draws it where it has one (the sorted waveforms and View need
  // clusters), else by its drawing routine.
  void draw_afresh(int32_t unit) {
    switch (unit) {
      case event_display_unit:
        if (n_clusters > 0) {
          open_sorted_waveforms();
        } else {
          set_active_graphics_unit(event_display_unit);
          image_init_unless_sized(window_layout.sorted_win_width, window_layout.sorted_win_height);
          redraw_sorted_display();
        }
        break;
      case voltage_unit: redraw_voltage_record(); break;
      case cluster_waveform_unit: open_and_close_view(); break;
      case comparison_unit: redraw_pair_display(); break;
      case pc_unit: draw_pc_window(); break;
      case correlation_unit: plot_autocorrelogram(); break;
      default: ADD_FAILURE() << "no fresh drawing of unit " << unit; break;
    }
  }

  void check(const SortedView& view, const Writer& writer);

  RecentFilesKept recent_;
  SettingsKept settings_;
  std::array<int32_t, 3> kept_clusters_{};
  WindowLayout kept_layout_;
  std::array<bool, 2> kept_voltage_{};
  int32_t kept_voltage_start_ = 0;
  const bool interrupt_ = interrupt_requested.load();
};

const Window windows[] = {
    {"sorted waveforms", event_display_unit},
    {"voltage record", voltage_unit},
    {"cluster waveforms", cluster_waveform_unit},
    {"pair window", comparison_unit},
    {"principal components", pc_unit},
    {"autocorrelograms", correlation_unit, true},
    {"template image", template_image_unit, false, true},
};

// A writer and one view of the sorted waveforms: every window drawn, the
// writer's work, the windows' follow, then each window against itself
// drawn afresh.
void WindowsFollowTheRecord::check(const SortedView& view, const Writer& writer) {
  sort_the_demo();
  draw_the_windows(view);
  std::map<int32_t, platform::Canvas> before, followed;
  for (const Window& w : windows) {
    ASSERT_TRUE(platform::unit_is_open(w.unit)) << w.name;
    ASSERT_TRUE(clusters_drawn(w.unit).has_value()) << w.name << " noted no clusters";
    before[w.unit] = platform::copy_unit_canvas(w.unit);
    ASSERT_GT(colours_in(before[w.unit]), 2u) << w.name << ": the picture is blank";
  }
  const auto sorted_scales = [] {
    return std::array<float, 4>{sorted_display_ms_scale, sorted_display_uv_scale, float(sorted_display_voltage_axis),
                                sorted_display_channel_spacing};
  };
  const std::array<float, 4> scales_before = sorted_scales();

  answers_.steps = {{writer.dialog, writer.steps()}};
  run(writer.command);
  settle();
  if (writer.clusters_stay) {
    ASSERT_GE(n_clusters, 2);
  } else {
    ASSERT_EQ(n_clusters, 0);
  }
  for (const Window& w : windows) {
    if (!platform::unit_is_open(w.unit)) continue;
    followed[w.unit] = platform::copy_unit_canvas(w.unit);
    EXPECT_TRUE(drawn_clusters_unchanged(w.unit)) << w.name << " shows what it drew from as it no longer is";
  }
  if (!view.autoscale) {
    EXPECT_EQ(sorted_scales(), scales_before) << "the scales the user set did not stay";
  } else if (!writer.clusters_stay) {
    EXPECT_EQ(sorted_scales(), scales_before) << "with no cluster left, Autoscale changed the scales";
  }

  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    if (w.unit == comparison_unit && (!writer.clusters_stay || n_template1 == n_template2)) {
      // No pair left (Make test waveform's opening makes cluster 1 both
      // clusters of the pair).
      EXPECT_FALSE(platform::unit_is_open(w.unit)) << "the pair window stays without its pair";
      continue;
    }
    ASSERT_TRUE(followed.count(w.unit)) << "the window closed";
    const platform::Canvas& after = followed[w.unit];
    if ((w.events_only && writer.clusters_stay) || (writer.changes_only != 0 && w.unit != writer.changes_only)) {
      // Nothing it drew from changed.
      EXPECT_EQ(after.pixels, before[w.unit].pixels) << "drawn again though what it drew from stayed";
      continue;
    }
    if (writer.changes_every_window || !writer.clusters_stay || w.unit == writer.changes_only) {
      EXPECT_NE(after.pixels, before[w.unit].pixels) << "the picture stays as it was";
    }
    if (w.cleared || (!writer.clusters_stay && w.unit != voltage_unit && w.unit != event_display_unit)) {
      // Cleared to its background, naming no cluster.
      EXPECT_EQ(colours_in(after), 1u) << "not cleared";
      EXPECT_FALSE(clusters_drawn(w.unit).has_value());
      continue;
    }
    draw_afresh(w.unit);
    const platform::Canvas fresh = platform::copy_unit_canvas(w.unit);
    ASSERT_EQ(fresh.width, after.width);
    ASSERT_EQ(fresh.height, after.height);
    EXPECT_TRUE(fresh.pixels == after.pixels) << "the window differs from the same window drawn afresh";
    if (!writer.clusters_stay) {
      for (int32_t k = 1; k <= 6; ++k) {
        EXPECT_FALSE(holds_colour(after, uint32_t(cluster_colour(k)))) << "cluster " << k << "'s colour stays";
      }
    }
  }
}

const SortedView sorted_views[] = {
    {"Events view, Autoscale on", true, true},
    {"Templates view, Autoscale on", false, true},
    {"Events view, scales the user set", true, false},
    {"Templates view, scales the user set", false, false},
};

const Writer writers[] = {
    {"a high-pass filter run (Transform/filter: High pass, Do It!, Done)", "transform_filter_dialog", transform,
     []() -> std::function<void(platform::Dialog&)> {
       return [](platform::Dialog& d) {
         ASSERT_TRUE(dialog_ready(d, 1014));
         d.user_set_int(1133, 1);
         d.user_press(1014);
         ASSERT_TRUE(dialog_ready(d, 1014));
         d.user_press(1);
       };
     },
     true, true},
    {"cluster 1's centre channel masked in Channel check", "channel_check_dialog", channel_check,
     []() -> std::function<void(platform::Dialog&)> {
       const int32_t centre = template_channels(1, 1);
       return [centre](platform::Dialog& d) {
         d.user_set_text(1035, std::to_string(centre));
         d.user_set_int(1108, 1);
         d.user_press(1);
       };
     },
     true, true},
    {"test spikes injected (Make test waveform's Inject, then its close box)", "make_test_waveform_dialog",
     test_waveform, [] { return pressing({1081}, 2); }, true, false},
    {"Make test waveform's OK", "make_test_waveform_dialog", test_waveform, [] { return pressing({}, 1); }, false,
     true},
    // The pair window, drawn before there were lists, moves the events of
    // the cluster the pair's template shift names by that shift.
    {"the status lists made (Make status lists: Begin, Done)", "make_status_lists_dialog", status_lists,
     [] { return pressing({1014}, 1); }, true, false, comparison_unit},
};

TEST_F(WindowsFollowTheRecord, EachWindowAfterAWriterEqualsTheSameWindowDrawnAfresh) {
  for (const Writer& writer : writers)
    for (const SortedView& view : sorted_views) {
      SCOPED_TRACE(std::string(writer.what) + "; sorted waveforms: " + view.name);
      check(view, writer);
      for (int unit : platform::open_units())
        if (unit != 0) platform::close_unit(unit);
      for (int32_t unit : units_with_clusters_drawn()) forget_clusters_drawn(unit);
    }
}

}  // namespace
