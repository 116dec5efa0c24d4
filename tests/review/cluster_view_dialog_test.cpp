// The View, clean and split clusters dialog on a small recording of nine
// units: the values its spinners snap to on opening and what closing puts
// back, the typed values each number edit takes or refuses, the subcluster
// display boxes, the events drawn, the ellipse and rectangle selections and
// the scale of the ellipses, deleting and splitting clusters and
// subclusters, the busy dialog while Autosplit runs, and the buttons with
// no cluster left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../core/lock_holder.h"
#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "analyses/correlogram_displays.h"
#include "analyses/event_times_plot.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/review_settings.h"
#include "core/settings_guard.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/waveform_marks.h"
#include "displays/pc_ellipse.h"
#include "displays/pc_scatter.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "replaced_hook.h"
#include "resources.h"
#include "review/cluster_renumbering.h"
#include "review/cluster_view_dialog.h"
#include "review/cluster_view_edits.h"
#include "review/cluster_view_selection.h"
#include "review/cluster_view_splits.h"
#include "templates/template_builds.h"

namespace {

namespace id = view_ids;

// GUI work processed for a short while: what waits for the sorting state
// must go on waiting meanwhile.

constexpr int32_t n_units = 9, per_unit = 12;

class ViewDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    cluster_test::make_line_recording(12, 200000, 25.0f, 3.0f, 20000);
    pc_test::default_pc_settings();
    for (int32_t e = 0; e < n_units * per_unit; ++e) {
      const int32_t k = 1 + e % n_units;
      cluster_test::add_unit_spike(double(500 + 1500 * e), 0.0f, 25.0f * float(k), 150.0f);
      cluster_test::add_event(500 + 1500 * e, 0.0f, k + 1, k);
    }
    n_clusters = n_units;
    for (int32_t k = 1; k <= n_units; ++k) make_cluster_template(k);
    recording_duration = float(n_samples) / float(sampling_frequency) / 60.0f;
    current_cluster = 1;
    last_viewed_cluster = -1;
    tell_new_cluster = false;
    show_time_plot = false;
    show_correlograms = false;
    show_pc_display = true;
    autoscale_pc_display = true;
    autoscale_voltage_and_positions = true;
    mark_method = 2;
    mark_channels = 1;
    mark_threshold = 2.5f;
    fixed_split_sigma = 5.0f;
    clear_message_log();
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    for (int32_t k = 1; k <= n_units + 2; ++k) n_waveform_marks[k] = 0;
    cluster_test::close_all();
  }
  // Opens the dialog, runs script in it and closes it with Done.
  void in_dialog(std::function<void(platform::Dialog&)> script) {
    responder_.expect_dialog(108, [script](platform::Dialog& d) {
      script(d);
      d.user_press(id::done);
    });
    view_clean_split_clusters();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  static std::vector<int32_t> events_of(int32_t k) {
    std::vector<int32_t> v;
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == k) v.push_back(e);
    return v;
  }
  // Cluster k's first two events in subcluster 1 and its third in
  // subcluster 2; the events of k.
  static std::vector<int32_t> two_subclusters_in(int32_t k) {
    const std::vector<int32_t> ev = events_of(k);
    sub_cluster_assignments[ev[0]] = 1;
    sub_cluster_assignments[ev[1]] = 1;
    sub_cluster_assignments[ev[2]] = 2;
    return ev;
  }
  static bool logged(const std::string& line) {
    for (std::string l : message_log_snapshot()) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      if (l == line) return true;
    }
    return false;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ViewDialog, OpeningSnapsTheSpinnersAndClosingRestores) {
  struct Case {
    float sigma, threshold;
    int sigma_position, threshold_position;
    float sigma_after, threshold_after;
  };
  const Case cases[] = {{5.0f, 2.5f, 20, 25, 5.0f, 2.5f},
                        {6.0f, 2.55f, 21, 25, 5.5f, 2.5f},
                        {2.0f, 1.0f, 10, 10, 1.93f, 1.0f}};
  for (const Case& c : cases) {
    fixed_split_sigma = c.sigma;
    mark_threshold = c.threshold;
    in_dialog([&](platform::Dialog& d) {
      EXPECT_EQ(d.get_int(id::sigma_spin), c.sigma_position);
      EXPECT_EQ(d.get_int(id::threshold_spin), c.threshold_position);
      // Changed while open; put back on closing.
      n_pc_dimensions = 4;
      starting_sigma = 9.0f;
    });
    EXPECT_FLOAT_EQ(fixed_split_sigma, c.sigma_after) << c.sigma;
    EXPECT_FLOAT_EQ(mark_threshold, c.threshold_after) << c.threshold;
    EXPECT_EQ(n_pc_dimensions, 2);
    EXPECT_FLOAT_EQ(starting_sigma, 5.0f);
  }
  // Method 1 always uses the template channels; cluster 0 opens on 1.
  mark_method = 1;
  mark_channels = 1;
  current_cluster = 0;
  in_dialog([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(id::channels), 3);
    EXPECT_EQ(d.get_int(id::cluster_spin), 1);
    EXPECT_EQ(d.get_text(id::n_clusters), "   9");
    EXPECT_EQ(d.get_text(id::events), "      12");
    // The PC scale follows the data: no callback, shown disabled.
    EXPECT_FALSE(d.is_enabled(id::pc_scale));
  });
  EXPECT_EQ(mark_channels, 3);
  EXPECT_EQ(last_viewed_cluster, 1);
}

// Closing the dialog puts the clustering settings back (the dimensions and
// the starting sigma, changed while it was open) as one edit. An autosave
// that copies the settings while the dialog closes reads both as they were
// open, or both as they were put back: never the dimensions of one and
// the sigma of the other. The copy reads the dimensions, then lets the
// dialog close, then reads the sigma; the closing waits for the copy.
TEST_F(ViewDialog, ClosingPutsTheClusteringSettingsBackAsOneEdit) {
  std::atomic<bool> copying{false}, closed{false};
  bool held_back = false;
  int32_t copied_dimensions = 0;
  float copied_sigma = 0.0f;
  std::thread autosave;
  in_dialog([&](platform::Dialog&) {
    n_pc_dimensions = 4;
    starting_sigma = 9.0f;
    autosave = std::thread([&] {
      SettingsEdit guard;
      copied_dimensions = n_pc_dimensions;
      copying.store(true);
      // The copy goes on once the closing waits for it, or once the dialog
      // has closed (the closing did not wait).
      while (settings_guard_waiters() == 0 && !closed.load()) std::this_thread::yield();
      held_back = settings_guard_waiters() > 0;
      copied_sigma = starting_sigma;
    });
    while (!copying.load()) std::this_thread::yield();
  });
  closed.store(true);
  autosave.join();
  EXPECT_TRUE(held_back) << "the closing did not wait for the copy";
  EXPECT_EQ(copied_dimensions, 4);
  EXPECT_FLOAT_EQ(copied_sigma, 9.0f) << "the copy holds the dimensions in use and the sigma put back";
  EXPECT_EQ(n_pc_dimensions, 2);
  EXPECT_FLOAT_EQ(starting_sigma, 5.0f);
}

// Each number box takes one number v above 0 whose spinner position lies
// in the box's positions: the cluster int(v) in 1..n_clusters, pixels/µV
// int(100 v) in 1..500, the threshold int(10 v) in 1..100, the sigma
// int(ln(v / 5) / 0.0953102 + 20.001) in 0..100 (above 0.6756, below
// 11265). A threshold number outside is not framed (Mark reads the box);
// other text the boxes do not take is, and an illegal character leaves
// its parse line in the run log.
TEST_F(ViewDialog, TypedValuesTakenOrRefused) {
  in_dialog([](platform::Dialog& d) {
    struct Case {
      int edit;
      const char* text;
      bool taken, framed;
      int spin, position;  // the spinner the box moves when taken
      const char* line;
    };
    const Case cases[] = {
        {id::cluster, "10", false, true, 0, 0, ""},
        {id::cluster, "0", false, true, 0, 0, ""},
        {id::cluster, "2 3", false, true, 0, 0, ""},
        {id::cluster, "x", false, true, 0, 0, "Illegal character 120 x 1"},
        {id::cluster, "4.7", true, false, id::cluster_spin, 4, ""},
        {id::pixels_per_uv, "0.004", false, true, 0, 0, ""},
        {id::pixels_per_uv, "5.01", false, true, 0, 0, ""},
        {id::pixels_per_uv, "5.0", true, false, id::pixels_per_uv_spin, 500, ""},
        {id::threshold, "x", false, true, 0, 0, "Illegal character 120 x 1"},
        {id::threshold, "10.1", false, false, 0, 0, ""},
        {id::threshold, "0.05", false, false, 0, 0, ""},
        {id::threshold, "20", false, false, 0, 0, ""},
        {id::threshold, "-1", false, false, 0, 0, ""},
        {id::threshold, "1 2", false, false, 0, 0, ""},
        {id::threshold, "10.0", true, false, id::threshold_spin, 100, ""},
        {id::sigma, "1e30", false, true, 0, 0, ""},
        {id::sigma, "0.675", false, true, 0, 0, ""},
        {id::sigma, "11300", false, true, 0, 0, ""},
        {id::sigma, "-2", false, true, 0, 0, ""},
        {id::sigma, "11000", true, false, id::sigma_spin, 100, ""},
        {id::sigma, "0.7", true, false, id::sigma_spin, 0, ""},
        {id::sigma, "6.0", true, false, id::sigma_spin, 21, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.edit) + " \"" + c.text + "\"");
      const int32_t cluster = current_cluster;
      const float ppuv = pixels_per_uv, thr = mark_threshold, sig = fixed_split_sigma;
      platform::run_log_clear();
      d.user_set_text(c.edit, c.text);
      const bool changed = cluster != current_cluster || ppuv != pixels_per_uv || thr != mark_threshold ||
                           sig != fixed_split_sigma;
      EXPECT_EQ(changed, c.taken);
      EXPECT_EQ(d.is_refused(c.edit), c.framed) << d.refusal(c.edit);
      if (c.taken) {
        EXPECT_EQ(d.get_int(c.spin), c.position);
      }
      EXPECT_EQ(platform::run_log_lines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    platform::run_log_clear();
    EXPECT_EQ(d.refusal(id::sigma), "");
    d.user_set_text(id::sigma, "1e9");
    EXPECT_EQ(d.refusal(id::sigma),
              "Not taken: \"1e9\" is out of range; the value must be from 0.675588 to below 11265.1; 6 stays in use");
    EXPECT_EQ(current_cluster, 4);
    EXPECT_EQ(d.get_text(id::events), "      12");
    EXPECT_FLOAT_EQ(mark_threshold, 10.0f);
    // A typed sigma keeps its value; the spinner shows the lower grid step.
    EXPECT_FLOAT_EQ(fixed_split_sigma, 6.0f);
    // The cluster spinner carries its buddy edit.
    d.user_set_int(id::cluster_spin, 7);
    EXPECT_EQ(current_cluster, 7);
  });
}

// Mark reads the threshold box itself: its first number, of any size,
// becomes the threshold (the spinner stays where it was); text with an
// illegal character keeps the threshold and leaves the parse line in the
// run log. Mark with -1 marks every event (no score is below 0), with 1e30
// none.
TEST_F(ViewDialog, ThresholdBoxTakesTheNumberMarkUses) {
  current_cluster = 5;
  mark_method = 2;
  in_dialog([](platform::Dialog& d) {
    d.user_select(id::method, 2);
    d.user_set_int(id::threshold_spin, 25);
    struct Case {
      const char* text;
      float threshold;
      int marked;  // of the cluster's 12 events
      const char* line;
    };
    const Case cases[] = {
        {"-1", -1.0f, 12, ""},
        {"1e30", 1e30f, 0, ""},
        {"12 3", 12.0f, -1, ""},
        {"20", 20.0f, -1, ""},
        {"abc", 20.0f, -1, "Illegal character 97 a 1"},
        {"", 20.0f, -1, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      d.user_set_text(id::threshold, c.text);
      platform::run_log_clear();
      d.user_press(id::mark);
      EXPECT_FLOAT_EQ(mark_threshold, c.threshold);
      EXPECT_EQ(d.get_int(id::threshold_spin), 25);
      if (c.marked >= 0) {
        EXPECT_EQ(d.get_text(id::size_fields[1]), int_text(c.marked, 8));
      }
      EXPECT_EQ(platform::run_log_lines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    platform::run_log_clear();
  });
}

// A box holding a value it did not take (1e9 as the split sigma) holds
// back no command: Mark, Invert, Fixed split, Reclaim, Split and Delete
// each run with the values in use (Fixed split with the spinner's sigma,
// which it writes back into the box).
TEST_F(ViewDialog, ARefusedSigmaHoldsBackNoCommand) {
  current_cluster = 3;
  const auto label_count = [](int16_t label) {
    int32_t n = 0;
    for (int32_t e = 1; e <= n_events; ++e) n += event_cluster[e] == current_cluster && sub_cluster_assignments[e] == label;
    return n;
  };
  struct Case {
    int button;
    std::function<void()> prepare;
    std::function<void(platform::Dialog&)> check;
  };
  const Case cases[] = {
      {id::mark, {},
       [&](platform::Dialog& d) {
         EXPECT_FLOAT_EQ(mark_threshold, -1.0f);
         EXPECT_EQ(label_count(1), per_unit);
         EXPECT_EQ(d.get_text(id::size_fields[1]), int_text(per_unit, 8));
       }},
      {id::invert, {},
       [&](platform::Dialog& d) {
         EXPECT_EQ(label_count(0), per_unit);
         EXPECT_EQ(d.get_text(id::size_fields[0]), int_text(per_unit, 8));
       }},
      {id::fixed_split, {},
       [](platform::Dialog& d) {
         EXPECT_FLOAT_EQ(fixed_split_sigma, 5.0f);
         EXPECT_EQ(d.get_text(id::sigma), real_text(5.0f, 6));
         EXPECT_FALSE(d.is_refused(id::sigma));
       }},
      {id::reclaim, {}, [](platform::Dialog&) { EXPECT_EQ(reclaim_selectivity, 3); }},
      {id::split_buttons[1],
       [] {
         int32_t labelled = 0;
         for (int32_t e = 1; e <= n_events; ++e)
           if (event_cluster[e] == 3) sub_cluster_assignments[e] = int16_t(labelled++ < 4 ? 1 : 0);
       },
       [](platform::Dialog&) {
         EXPECT_EQ(n_clusters, n_units + 1);
         EXPECT_EQ(count_cluster_events(n_units + 1), 4);
       }},
      {id::delete_cluster, {},
       [](platform::Dialog&) {
         EXPECT_EQ(n_clusters, n_units);
         EXPECT_TRUE(logged("View clusters: user deleted cluster    3"));
       }},
  };
  in_dialog([&](platform::Dialog& d) {
    d.user_select(id::method, 2);
    d.user_set_text(id::threshold, "-1");
    d.user_set_int(id::high, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.button);
      d.user_set_text(id::sigma, "1e9");
      ASSERT_TRUE(d.is_refused(id::sigma));
      EXPECT_TRUE(d.refusal(id::sigma).ends_with("; 5 stays in use")) << d.refusal(id::sigma);
      if (c.prepare) c.prepare();
      EXPECT_TRUE(d.user_press(c.button));
      c.check(d);
    }
  });
}

TEST_F(ViewDialog, SigmaGridOfTheSpinner) {
  struct Case {
    int32_t position;
    float sigma;
  };
  for (const Case c : {Case{20, 5.0f}, Case{21, 5.5f}, Case{19, 4.55f}, Case{0, 0.74f}, Case{24, 7.32f}})
    EXPECT_FLOAT_EQ(sigma_of_position(c.position), c.sigma) << c.position;
  // Autosplit choosing trial 5 at starting sigma 5: 5 x 1.1^4 goes on to
  // position 24.
  EXPECT_EQ(position_of_sigma(5.0f * std::pow(1.1f, 4.0f)), 24);
  EXPECT_EQ(position_of_sigma(5.0f), 20);
}

TEST_F(ViewDialog, SubclusterBoxesAndEventsDrawn) {
  // Cluster 1: labels 0 x 6, 2 x 3, 4 x 3.
  const std::vector<int32_t> ev = events_of(1);
  for (size_t i = 0; i < ev.size(); ++i) sub_cluster_assignments[ev[i]] = int16_t(i < 6 ? 0 : i < 9 ? 2 : 4);
  in_dialog([](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(id::n_drawn), "  12");
    EXPECT_EQ(d.get_text(id::size_fields[2]), "       3");
    // Labels 2 and 4 ticked: their correlograms; a third box: back to one.
    d.user_set_int(id::label_boxes[2], 1);
    EXPECT_FALSE(view_all_events);
    EXPECT_FALSE(d.get_logical(id::view_all));
    EXPECT_EQ(d.get_text(id::n_drawn), "   3");
    d.user_set_int(id::label_boxes[4], 1);
    EXPECT_TRUE(two_labels_selected);
    EXPECT_EQ(correlogram_labels, (std::array<int32_t, 2>{2, 4}));
    EXPECT_EQ(d.get_text(id::n_drawn), "   6");
    d.user_set_int(id::label_boxes[0], 1);
    EXPECT_FALSE(two_labels_selected);
    for (int box : {id::label_boxes[0], id::label_boxes[2], id::label_boxes[4]}) d.user_set_int(box, 0);
    EXPECT_TRUE(view_all_events);  // the last box cleared
    EXPECT_TRUE(d.get_logical(id::view_all));
    // "View all" off: label 1 only, of which there is none.
    d.user_set_int(id::view_all, 0);
    EXPECT_TRUE(show_subcluster_label[1]);
    EXPECT_TRUE(d.get_logical(id::label_boxes[1]));
    EXPECT_EQ(d.get_text(id::n_drawn), "   0");
    EXPECT_EQ(d.get_text(id::event_number), "");
    EXPECT_EQ(d.get_text(id::event_minutes), "");
    d.user_set_int(id::view_all, 1);
    // One event: its number and time; the window slides over the events.
    d.user_set_int(id::count_bar, 1);
    EXPECT_EQ(d.get_text(id::event_number), "       1");
    d.user_set_int(id::position_bar, 1000);
    EXPECT_EQ(d.get_text(id::first_drawn), "    12");
    EXPECT_EQ(d.get_text(id::event_number), int_text(events_of(1).back(), 8));
  });
}

// On an event-based recording the minutes of the event drawn are those of
// its own record's time stamp, also when realignment has moved the event
// off its record (as it did before events kept to their records). The
// events' samples are laid out as records of 32 samples (record k's slot
// from 100 + 64 (k - 1)), every record stamped k x 0.1 minutes; cluster
// 1's first event (read at sample 500, record 7) lies at 483, in record
// 6's slot.
TEST_F(ViewDialog, EventBasedEventMinutesAreItsOwnRecords) {
  continuous_recording = false;
  samples_per_event = 32;
  const int64_t records = (n_samples - 100) / 64 + 1;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {records, int64_t(n_channels)}));
  for (int64_t k = 1; k <= records; ++k)
    for (int32_t c = 1; c <= n_channels; ++c) timestamp_map(k, c) = k * 6000000;
  ASSERT_EQ(events_of(1).front(), 1);
  ASSERT_EQ(initial_event_time[1], 500);
  event_time[1] = 483;
  in_dialog([](platform::Dialog& d) {
    d.user_set_int(id::count_bar, 1);
    EXPECT_EQ(d.get_text(id::event_number), "       1");
    EXPECT_EQ(d.get_text(id::event_minutes), real_text(0.7f, 8));
  });
  timestamp_map.free();
  samples_per_event = 0;
  continuous_recording = true;
}

TEST_F(ViewDialog, TimeMarkerMovesByExclusiveOr) {
  show_time_plot = true;
  in_dialog([](platform::Dialog& d) {
    // The plot is drawn afresh (no marker) when a cluster is shown; the
    // next refresh puts the marker at the first event drawn.
    EXPECT_EQ(time_marker_x, -1);
    d.user_set_int(id::count_bar, 1);
    const int32_t xa = time_marker_x;
    ASSERT_GT(xa, 40);
    const platform::Canvas with_a = platform::copy_unit_canvas(sat_unit);
    // Another first event: the old line is erased, a new one drawn.
    d.user_set_int(id::position_bar, 1000);
    const int32_t xb = time_marker_x;
    ASSERT_GT(xb, xa + 2);
    const platform::Canvas with_b = platform::copy_unit_canvas(sat_unit);
    // Back to the first: the picture is the one with marker a again.
    d.user_set_int(id::position_bar, 1);
    EXPECT_EQ(time_marker_x, xa);
    EXPECT_TRUE(platform::copy_unit_canvas(sat_unit).pixels == with_a.pixels);
    EXPECT_FALSE(with_b.pixels == with_a.pixels);
    // No event drawn: the marker goes to the left edge.
    d.user_set_int(id::view_all, 0);
    EXPECT_EQ(d.get_text(id::n_drawn), "   0");
    EXPECT_EQ(time_marker_x, 40);
    // A forgotten marker is not erased by the next move: both lines stay.
    d.user_set_int(id::view_all, 1);
    d.user_set_int(id::position_bar, 1);
    ASSERT_EQ(time_marker_x, xa);
    reset_time_marker();
    EXPECT_EQ(time_marker_x, -1);
    d.user_set_int(id::position_bar, 1000);
    EXPECT_EQ(time_marker_x, xb);
    const platform::Canvas both = platform::copy_unit_canvas(sat_unit);
    EXPECT_FALSE(both.pixels == with_b.pixels);
    EXPECT_FALSE(both.pixels == with_a.pixels);
  });
}

TEST_F(ViewDialog, SubclusterCorrelogramsFollowTheLabelFlags) {
  // Cluster 1: labels 1 and 3 alternating.
  const std::vector<int32_t> ev = events_of(1);
  for (size_t i = 0; i < ev.size(); ++i) sub_cluster_assignments[ev[i]] = int16_t(i % 2 == 0 ? 1 : 3);
  show_correlograms = true;
  in_dialog([](platform::Dialog& d) {
    view_all_events = false;
    d.set_logical(id::view_all, false);
    // Labels 3 and 1 (and the class above 4, which is not one of 0..4).
    show_subcluster_label = {false, true, false, true, false, true};
    update_subcluster_correlograms(d);
    EXPECT_TRUE(two_labels_selected);
    EXPECT_EQ(correlogram_labels, (std::array<int32_t, 2>{1, 3}));
    const platform::Canvas pair = platform::copy_unit_canvas(correlation_unit);
    plot_subcluster_correlograms(1, 3);
    EXPECT_TRUE(platform::copy_unit_canvas(correlation_unit).pixels == pair.pixels);
    // A third label of 0..4: the record is cleared and the cluster's own
    // autocorrelogram is drawn.
    show_subcluster_label[0] = true;
    update_subcluster_correlograms(d);
    EXPECT_FALSE(two_labels_selected);
    EXPECT_EQ(correlogram_labels, (std::array<int32_t, 2>{0, 0}));
    const platform::Canvas own = platform::copy_unit_canvas(correlation_unit);
    EXPECT_FALSE(own.pixels == pair.pixels);
    plot_autocorrelogram();
    EXPECT_TRUE(platform::copy_unit_canvas(correlation_unit).pixels == own.pixels);
    EXPECT_FALSE(view_all_events);
    // No flag at all: "View all" and its box go on again.
    show_subcluster_label.fill(false);
    update_subcluster_correlograms(d);
    EXPECT_TRUE(view_all_events);
    EXPECT_TRUE(d.get_logical(id::view_all));
  });
}

TEST_F(ViewDialog, SameClusterShownAgainKeepsItsScales) {
  in_dialog([](platform::Dialog& d) {
    pixels_per_uv = 7.0f;  // far outside what the scale rule gives
    show_view_cluster(d, -1);
    EXPECT_FLOAT_EQ(pixels_per_uv, 7.0f);
    show_view_cluster(d, id::cluster);
    EXPECT_LT(pixels_per_uv, 7.0f);
  });
}

TEST_F(ViewDialog, EllipseSelection) {
  current_cluster = 1;
  const std::vector<int32_t> ev = events_of(1);
  const int32_t n = int32_t(ev.size());
  // PC1 = 0..11, PC2 = 0 for the cluster's events.
  std::vector<float> pc(size_t(n) * 2, 0.0f);
  for (int32_t r = 0; r < n; ++r) pc[size_t(r)] = float(r);
  pc_display_scale = 10.0f;
  pc_display_origin = {0.0f, 0.0f};
  const int32_t cx = window_layout.pc_win_width / 2, cy = window_layout.pc_win_height / 2;
  // Round, radius 35 pixels, about the window centre: the events 0..3 lie
  // within it (a point's U is its pixel offset less 1).
  cluster_ellipse[1] = {float(cx), float(cy), 35.0f, 35.0f, 0.0f};
  mark_events_in_ellipse(pc.data(), n);
  for (int32_t r = 0; r < n; ++r) EXPECT_EQ(sub_cluster_assignments[ev[size_t(r)]], r <= 3 ? 1 : 0) << r;
  // An ellipse never drawn holds nothing.
  cluster_ellipse[1] = {float(cx), float(cy), 0.0f, 35.0f, 0.0f};
  mark_events_in_ellipse(pc.data(), n);
  for (int32_t e : ev) EXPECT_EQ(sub_cluster_assignments[e], 0);
}

TEST_F(ViewDialog, DisplayScaleMovesEveryEllipse) {
  n_clusters = 2;
  pc_display_scale = 2.5f;
  const float cx = float(window_layout.pc_win_width / 2), cy = float(window_layout.pc_win_height / 2);
  cluster_ellipse[1] = {cx + 10.0f, cy - 5.0f, 4.0f, 2.0f, 30.0f};
  cluster_ellipse[2] = {cx, cy, 1.0f, 1.0f, 0.0f};
  set_pc_display_scale_position(200);
  EXPECT_FLOAT_EQ(pc_display_scale, 10.0f);
  EXPECT_FLOAT_EQ(cluster_ellipse[1][0], cx + 40.0f);
  EXPECT_FLOAT_EQ(cluster_ellipse[1][1], cy - 20.0f);
  EXPECT_FLOAT_EQ(cluster_ellipse[1][2], 16.0f);
  EXPECT_FLOAT_EQ(cluster_ellipse[1][3], 8.0f);
  EXPECT_FLOAT_EQ(cluster_ellipse[1][4], 30.0f);
  EXPECT_FLOAT_EQ(cluster_ellipse[2][2], 4.0f);
}

TEST_F(ViewDialog, RectangleSelectionIsStrictAndKeepsUnplottedEvents) {
  current_cluster = 1;
  time_plot_quantity = 2;
  time_plot_range = {0.0f, 0.0f};
  const std::vector<int32_t> ev = events_of(1);
  const int32_t n = int32_t(ev.size());
  std::vector<float> pc(size_t(n) * 2, 0.0f);
  for (int32_t r = 0; r < n; ++r) pc[size_t(r)] = float(r % 3);
  std::vector<TimePlotPoint> where;
  time_plot_points(PcRows{pc.data(), n, n}, false, 500, 250, where);
  ASSERT_EQ(int32_t(where.size()), n);
  // A rectangle whose left edge runs through event 3 and that holds events
  // 4..6 otherwise: the event on the edge is outside.
  const TimePlotPoint& a = where[3];
  const TimePlotPoint& b = where[6];
  time_plot_rect = {a.x, 0, b.x + 1, 250};
  mark_events_in_time_rectangle(pc.data(), n, 500, 250);
  for (int32_t r = 0; r < n; ++r) EXPECT_EQ(sub_cluster_assignments[ev[size_t(r)]], r >= 4 && r <= 6 ? 1 : 0) << r;
  // Every value the same (top = bottom): the axis is widened around it, the
  // points lie on one row inside the plot, and the selection goes by time.
  std::vector<float> same(size_t(n) * 2, 1.0f);
  time_plot_points(PcRows{same.data(), n, n}, false, 500, 250, where);
  for (const TimePlotPoint& p : where) {
    EXPECT_EQ(p.y, where[0].y);
    EXPECT_TRUE(p.y >= 20 && p.y <= 250 - 30) << p.y;
  }
  mark_events_in_time_rectangle(same.data(), n, 500, 250);
  for (int32_t r = 0; r < n; ++r) EXPECT_EQ(sub_cluster_assignments[ev[size_t(r)]], r >= 4 && r <= 6 ? 1 : 0) << r;
  // No duration: nothing is plotted, every label stays.
  sub_cluster_assignments[ev[0]] = 3;
  recording_duration = 0.0f;
  time_plot_rect = {0, 0, 500, 250};
  mark_events_in_time_rectangle(pc.data(), n, 500, 250);
  EXPECT_EQ(sub_cluster_assignments[ev[0]], 3);
  EXPECT_EQ(sub_cluster_assignments[ev[5]], 1);
  // A zoom of exactly 1 is stored as 0.99.
  time_plot_range = {1.0f, 0.0f};
  time_plot_points(PcRows{pc.data(), n, n}, false, 500, 250, where);
  EXPECT_FLOAT_EQ(time_plot_range[0], 0.99f);
}

TEST_F(ViewDialog, DeletingClusters) {
  current_cluster = 5;
  const std::vector<int32_t> sixth = events_of(6);
  in_dialog([&](platform::Dialog& d) {
    d.user_press(id::delete_cluster);
    EXPECT_EQ(n_clusters, 8);
    EXPECT_EQ(current_cluster, 5);
    EXPECT_EQ(events_of(5), sixth);  // now showing the cluster that was 6
    EXPECT_EQ(d.get_text(id::n_clusters), "   8");
    d.user_set_text(id::cluster, "8");
    d.user_press(id::delete_cluster);
    EXPECT_EQ(current_cluster, 7);
    int lo = 0, hi = 0;
    d.get_range(id::cluster_spin, lo, hi);
    EXPECT_EQ(hi, 7);
  });
  EXPECT_TRUE(logged("View clusters: user deleted cluster    5"));
  EXPECT_TRUE(logged("View clusters: user deleted cluster    8"));
  // The last one: nothing is left, and a further Delete logs nothing.
  n_clusters = 1;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] > 1) event_cluster[e] = 0;
  current_cluster = 1;
  clear_message_log();
  in_dialog([&](platform::Dialog& d) {
    d.user_press(id::delete_cluster);
    EXPECT_EQ(n_clusters, 0);
    EXPECT_EQ(current_cluster, 0);
    EXPECT_EQ(d.get_text(id::n_clusters), "   0");
    d.user_press(id::delete_cluster);
    // Every other button does nothing without a cluster.
    for (int b : {id::windows, id::delete_windows, id::invert, id::unmark, id::mark, id::fixed_split, id::ellipse,
                  id::rectangle, id::reclaim, id::annotate, id::autosplit, id::realign, id::split_buttons[1],
                  id::delete_buttons[1]})
      d.user_press(b);
    EXPECT_FALSE(d.busy());
  });
  EXPECT_EQ(message_log_snapshot().size(), 1u);
}

TEST_F(ViewDialog, SplittingSubclustersOff) {
  current_cluster = 3;
  const std::vector<int32_t> ev = two_subclusters_in(3);
  tell_new_cluster = true;
  responder_.expect_message_box(platform::answer_ok, "New cluster   10 created");
  in_dialog([&](platform::Dialog& d) {
    // The sizes as shown, then an empty column: nothing, and no message.
    d.user_press(id::split_buttons[4]);
    EXPECT_EQ(n_clusters, 9);
    d.user_press(id::split_buttons[1]);
    EXPECT_EQ(n_clusters, 10);
    EXPECT_EQ(second_cluster, 3);
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(events_of(10), (std::vector<int32_t>{ev[0], ev[1]}));
    EXPECT_EQ(sub_cluster_assignments[ev[0]], 0);
    EXPECT_EQ(d.get_text(id::size_fields[1]), "       0");
    int lo = 0, hi = 0;
    d.get_range(id::cluster_spin, lo, hi);
    EXPECT_EQ(hi, 10);
    EXPECT_TRUE(d.is_enabled(id::done));
    // Column 0 when every event of the cluster is unlabelled: nothing.
    d.user_set_text(id::cluster, "10");
    d.user_press(id::split_buttons[0]);
    EXPECT_EQ(n_clusters, 10);
  });
  // At the cluster limit the message comes even for an empty column.
  const int32_t kept = max_clusters;
  max_clusters = n_clusters;
  responder_.expect_message_box(platform::answer_ok, "Cannot add new cluster as maximum number has been reached");
  in_dialog([](platform::Dialog& d) { d.user_press(id::split_buttons[4]); });
  max_clusters = kept;
  EXPECT_EQ(n_clusters, 10);
}

// Another cluster made current while the dialog shows cluster 1 (by a
// dialog opened over it, or by what another dialog drew once the state was
// free): the first command shows the current cluster and is not carried
// out, so that nothing acts on a cluster the dialog does not show; the next
// one acts on the cluster now shown.
TEST_F(ViewDialog, ACommandOnAClusterMadeCurrentElsewhereShowsItFirst) {
  current_cluster = 1;
  const std::vector<int32_t> first = events_of(1), third = events_of(3), fourth = events_of(4);
  in_dialog([&](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(id::cluster), "1");
    set_setting(current_cluster, 3);
    d.user_press(id::delete_cluster);
    EXPECT_EQ(n_clusters, n_units) << "nothing deleted";
    EXPECT_EQ(events_of(3), third);
    EXPECT_EQ(d.get_text(id::cluster), "3");
    EXPECT_EQ(d.get_int(id::cluster_spin), 3);
    EXPECT_EQ(d.get_text(id::events), int_text(int32_t(third.size()), 8));
    const std::vector<std::string> lines = platform::run_log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Cluster   3 was made current elsewhere: View, clean and split clusters shows it now; the "
                        "command was not carried out"),
              lines.end());
    d.user_press(id::delete_cluster);
    EXPECT_EQ(n_clusters, n_units - 1);
    EXPECT_EQ(events_of(1), first) << "cluster 1 untouched";
    EXPECT_EQ(events_of(3), fourth) << "the cluster that was 4 is 3 now";
  });
  EXPECT_TRUE(logged("View clusters: user deleted cluster    3"));
  EXPECT_FALSE(logged("View clusters: user deleted cluster    1"));
}

TEST_F(ViewDialog, DeletingSubclusters) {
  current_cluster = 2;
  const std::vector<int32_t> ev = events_of(2);
  const int16_t labels[] = {5, 6, 100, 4, 0, 1};
  for (size_t i = 0; i < 6; ++i) sub_cluster_assignments[ev[i]] = labels[i];
  in_dialog([&](platform::Dialog& d) {
    d.user_press(id::delete_buttons[5]);  // ">4": labels 5, 6 and 100 only
    EXPECT_EQ(events_of(2).size(), ev.size() - 3);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(event_cluster[ev[i]], 0);
      EXPECT_EQ(sub_cluster_assignments[ev[i]], 0);
    }
    EXPECT_EQ(event_cluster[ev[3]], 2);
    d.user_press(id::delete_buttons[3]);  // empty column: nothing asked, nothing moved
    EXPECT_EQ(events_of(2).size(), ev.size() - 3);
  });
  // Every event in the column: asked first; No keeps everything.
  for (int32_t e : events_of(2)) sub_cluster_assignments[e] = 1;
  responder_.expect_message_box(platform::answer_no, "There will be no points left: delete the whole cluster?");
  responder_.expect_message_box(platform::answer_yes, "There will be no points left: delete the whole cluster?");
  in_dialog([](platform::Dialog& d) {
    d.user_press(id::delete_buttons[1]);
    EXPECT_EQ(n_clusters, 9);
    d.user_press(id::delete_buttons[1]);
    EXPECT_EQ(n_clusters, 8);
  });
  EXPECT_TRUE(logged("View clusters: user deleted cluster    2"));
}

TEST_F(ViewDialog, AutosplitHoldsTheDialogBusyUntilItEnds) {
  current_cluster = 4;
  for (int32_t e : events_of(4)) sub_cluster_assignments[e] = 3;
  in_dialog([](platform::Dialog& d) {
    {
      // While the sorting state is held the worker waits in the middle of
      // its run: the dialog cannot be closed or edited.
      SortingStateLock lock;
      d.user_press(id::autosplit);
      EXPECT_TRUE(d.busy());
      for (int c : view_edit_controls) EXPECT_FALSE(d.is_enabled(c)) << c;
      for (int c : {id::cluster, id::cluster_spin, id::reclaim, id::annotate}) EXPECT_FALSE(d.is_enabled(c)) << c;
      EXPECT_FALSE(d.user_press(id::done));
      EXPECT_FALSE(d.user_cancel());
    }
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    for (int c : view_edit_controls) EXPECT_TRUE(d.is_enabled(c)) << c;
    EXPECT_EQ(d.get_int(id::progress), 100);
    // No judge is installed here: no split, every label 0.
    EXPECT_EQ(d.get_text(id::size_fields[0]), "      12");
  });
  for (int32_t e : events_of(4)) EXPECT_EQ(sub_cluster_assignments[e], 0);
}

TEST_F(ViewDialog, PairListsFollowEveryTemplateChange) {
  std::vector<std::string> calls;
  ReplacedHook update(cluster_stage_hooks.update_status_lists_for_cluster,
                      [&](int32_t k) { calls.push_back("update " + std::to_string(k)); });
  ReplacedHook add(cluster_stage_hooks.add_cluster_to_status_lists,
                   [&] { calls.push_back("add " + std::to_string(n_clusters)); });
  current_cluster = 2;
  const std::vector<int32_t> ev = events_of(2);
  sub_cluster_assignments[ev[0]] = 1;
  sub_cluster_assignments[ev[1]] = 2;
  in_dialog([&](platform::Dialog& d) {
    d.user_press(id::split_buttons[1]);
    d.user_press(id::delete_buttons[2]);
    d.user_press(id::realign);
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
  });
  EXPECT_EQ(calls, (std::vector<std::string>{"add 10", "update 2", "update 2", "update 2"}));
}

TEST_F(ViewDialog, FixedSplitLabelsBySize) {
  // A tight cluster splits into one subcluster: every label 0.
  for (int32_t e : events_of(6)) sub_cluster_assignments[e] = 2;
  ASSERT_TRUE(fixed_split_cluster(6, 1000.0f));
  for (int32_t e : events_of(6)) EXPECT_EQ(sub_cluster_assignments[e], 0);
  // A tiny sigma leaves many subclusters, the largest as label 0.
  ASSERT_TRUE(fixed_split_cluster(6, 0.01f));
  int32_t zero = 0, above = 0;
  for (int32_t e : events_of(6)) (sub_cluster_assignments[e] == 0 ? zero : above) += 1;
  EXPECT_GE(zero, 1);
  EXPECT_GE(above, 1);
}

TEST_F(ViewDialog, RealignmentCleanMarksWithLabelTwoOnTemplateChannels) {
  current_cluster = 5;
  mark_method = 2;
  mark_channels = 1;
  in_dialog([](platform::Dialog& d) {
    for (int32_t e : events_of(5)) sub_cluster_assignments[e] = 1;
    d.user_select(id::method, 1);
    d.user_set_int(id::threshold_spin, 500);  // 50: every event scores below
    d.user_press(id::mark);
    EXPECT_EQ(d.get_int(id::channels), 3);
    EXPECT_EQ(d.get_text(id::size_fields[1]), "       0");
    EXPECT_EQ(d.get_text(id::size_fields[2]), "      12");
    d.user_set_int(id::threshold_spin, 1);  // 0.1
    d.user_press(id::mark);
    EXPECT_EQ(d.get_text(id::size_fields[0]), "      12");
  });
  EXPECT_EQ(mark_method, 1);
  EXPECT_EQ(mark_channels, 3);
}

TEST_F(ViewDialog, ReclaimReadsTheSelectivityAndKeepsTheCluster) {
  current_cluster = 3;
  const std::vector<int32_t> ev = events_of(3);
  for (size_t i = 0; i < 4; ++i) event_cluster[ev[i]] = 0;  // lost events of unit 3
  reclaim_selectivity = 2;
  in_dialog([](platform::Dialog& d) {
    EXPECT_TRUE(d.get_logical(id::medium));
    d.user_set_int(id::low, 1);
    d.user_press(id::reclaim);
    EXPECT_EQ(reclaim_selectivity, 1);
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(d.get_text(id::events), int_text(int32_t(events_of(3).size()), 8));
    d.user_set_int(id::high, 1);
    d.user_press(id::reclaim);
    EXPECT_EQ(reclaim_selectivity, 3);
  });
}

TEST_F(ViewDialog, AnnotateKeepsTheOldCommentUnlessOk) {
  current_cluster = 2;
  unit_comments[2] = "old";
  responder_.expect_dialog(108, [](platform::Dialog& d) {
    d.user_press(id::annotate);
    EXPECT_EQ(unit_comments[2], "old");
    d.user_press(id::annotate);
    d.user_press(id::done);
  });
  responder_.expect_dialog(186, [](platform::Dialog& a) {
    EXPECT_EQ(a.title(), "Annotate unit   2");
    EXPECT_EQ(a.get_text(1004), "old");
    a.user_set_text(1004, "closed by the box");
    a.user_cancel();
  });
  responder_.expect_dialog(186, [](platform::Dialog& a) {
    a.user_set_text(1004, std::string(300, 'c'));
    a.user_press(1);
  });
  view_clean_split_clusters();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(unit_comments[2], std::string(256, 'c'));
}

TEST_F(ViewDialog, ClusterTypedWhileTheStateIsBusyBecomesCurrentAsItIsShown) {
  // Typed while the autosave (here another thread) holds the sorting state:
  // cluster 2 stays current and on show, with every edit held back (the
  // dialog says why), until the state is free; then cluster 3 is shown and
  // current, its template offset back at the middle. The cluster's number
  // stays in use: a later choice takes its turn after this one.
  current_cluster = 2;
  in_dialog([](platform::Dialog& d) {
    ASSERT_EQ(platform::unit_title(cluster_waveform_unit).rfind("Cluster    2", 0), 0u);
    d.user_set_int(id::offset_bar, 30);
    ASSERT_EQ(view_template_offset, 20);
    {
      HeldSortingState held;
      d.user_set_text(id::cluster, "3");
      pump_briefly();
      EXPECT_EQ(current_cluster, 2) << "current before it is shown";
      EXPECT_TRUE(d.busy());
      for (int c : view_edit_controls) EXPECT_FALSE(d.is_enabled(c)) << c;
      EXPECT_TRUE(d.is_enabled(id::cluster));
      EXPECT_NE(d.busy_reason().find("Running work is changing the sorting state"), std::string::npos)
          << d.busy_reason();
    }
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(platform::unit_title(cluster_waveform_unit).rfind("Cluster    3", 0), 0u)
        << platform::unit_title(cluster_waveform_unit);
    EXPECT_EQ(d.get_text(id::events), int_text(per_unit, 8));
    EXPECT_EQ(d.get_int(id::offset_bar), 50);
    EXPECT_EQ(view_template_offset, 0);
    for (int c : view_edit_controls) EXPECT_TRUE(d.is_enabled(c)) << c;
  });
}

TEST_F(ViewDialog, DisplayChangesWhileTheStateIsBusyAreDrawnOnceItIsFree) {
  // The voltage scale and the correlogram box while a worker (here another
  // thread) holds the sorting state: the boxes show the choices at once;
  // the settings change, and the windows are drawn, once the state is free
  // (each choice a step in the order made).
  current_cluster = 4;
  platform::close_unit(correlation_unit);
  in_dialog([](platform::Dialog& d) {
    const std::vector<uint32_t> before = platform::copy_unit_canvas(cluster_waveform_unit).pixels;
    {
      HeldSortingState held;
      d.user_set_int(id::pixels_per_uv_spin, 300);
      d.user_set_int(id::correlograms, 1);
      EXPECT_EQ(d.get_int(id::pixels_per_uv_spin), 300);
      EXPECT_TRUE(d.get_logical(id::correlograms));
      pump_briefly();
      EXPECT_EQ(platform::copy_unit_canvas(cluster_waveform_unit).pixels, before) << "drawn while busy";
      EXPECT_FALSE(platform::unit_is_open(correlation_unit));
    }
    EXPECT_TRUE(platform::pump_until(
        [&] { return platform::copy_unit_canvas(cluster_waveform_unit).pixels != before; }, std::chrono::seconds(60)))
        << "the waveforms not drawn once the state was free";
    EXPECT_TRUE(platform::pump_until([] { return platform::unit_is_open(correlation_unit); }, std::chrono::seconds(60)))
        << "the correlogram not drawn once the state was free";
    EXPECT_FLOAT_EQ(pixels_per_uv, 3.0f);
    EXPECT_TRUE(show_correlograms);
  });
  show_correlograms = false;
}

TEST_F(ViewDialog, DeleteWindowsWhileTheStateIsBusyIsRefusedAndKeepsTheMarks) {
  // The marks are saved with the state: while running work (here another
  // thread) holds it longer than a command waits, Delete says why and the
  // marks stay; once it is free they go.
  current_cluster = 3;
  n_waveform_marks[3] = 2;
  responder_.expect_message_box(platform::answer_ok, "delete the windows when it has finished");
  in_dialog([](platform::Dialog& d) {
    {
      HeldSortingState held;
      d.user_press(id::delete_windows);
      EXPECT_EQ(n_waveform_marks[3], 2);
    }
    d.user_press(id::delete_windows);
    EXPECT_EQ(n_waveform_marks[3], 0);
  });
}

TEST_F(ViewDialog, EditsWhileTheStateIsBusyAreRefusedWithTheirReason) {
  // Running work (another thread here) keeps the state longer than a
  // command waits: each button that changes the events, marks or clusters
  // says why it is refused, never waits for the work to end, and changes
  // nothing.
  current_cluster = 3;
  const std::vector<int32_t> ev = two_subclusters_in(3);
  struct Command {
    int id;
    const char* what;
  };
  const Command commands[] = {
      {id::delete_cluster, "delete the cluster"},
      {id::split_buttons[1], "make the new cluster"},
      {id::delete_buttons[1], "delete the events"},
      {id::mark, "mark the events"},
      {id::unmark, "unmark the events"},
      {id::invert, "invert the marks"},
      {id::windows, "mark the events outside the windows"},
      {id::fixed_split, "split the cluster"},
      {id::ellipse, "mark the events in the ellipse"},
      {id::reclaim, "reclaim the lost events"},
  };
  for (const Command& c : commands)
    responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                           c.what + " when it has finished");
  const std::vector<int32_t> clusters_before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  const std::vector<int16_t> labels_before(sub_cluster_assignments.data() + 1,
                                           sub_cluster_assignments.data() + n_events + 1);
  in_dialog([&](platform::Dialog& d) {
    for (const Command& c : commands) {
      SCOPED_TRACE(c.what);
      LockHolder<int32_t> holder([] { return n_clusters; });
      d.user_press(c.id);
      EXPECT_FALSE(holder.released()) << "the command waited for the running work to end";
      EXPECT_EQ(holder.seen(), n_units);
      EXPECT_EQ(n_clusters, n_units);
      EXPECT_EQ(current_cluster, 3);
      EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), clusters_before);
      EXPECT_EQ(std::vector<int16_t>(sub_cluster_assignments.data() + 1, sub_cluster_assignments.data() + n_events + 1),
                labels_before);
      EXPECT_FALSE(d.busy());
    }
  });
  for (int32_t e : ev) sub_cluster_assignments[e] = 0;
}

TEST_F(ViewDialog, AnnotateWhileTheStateIsBusyIsRefusedAndChangesNothing) {
  // Busy while the comment is typed: OK waits a moment, then says why the
  // comment was not stored. Busy at the press: refused before the comment
  // dialog opens.
  current_cluster = 2;
  unit_comments[2] = "old";
  std::unique_ptr<HeldSortingState> held;
  responder_.expect_dialog(108, [&](platform::Dialog& d) {
    d.user_press(id::annotate);
    held.reset();
    EXPECT_EQ(unit_comments[2], "old");
    {
      HeldSortingState busy;
      d.user_press(id::annotate);
    }
    EXPECT_EQ(unit_comments[2], "old");
    d.user_press(id::done);
  });
  responder_.expect_dialog(186, [&](platform::Dialog& a) {
    held = std::make_unique<HeldSortingState>();
    a.user_set_text(1004, "new");
    a.user_press(1);
  });
  responder_.expect_message_box(platform::answer_ok, "the comment was not stored: annotate unit   2 when it has finished");
  responder_.expect_message_box(platform::answer_ok, "sorting state; annotate unit   2 when it has finished");
  view_clean_split_clusters();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(unit_comments[2], "old");
}

// A unit annotated while a dialog opened over Annotate unit from a window
// changes the clusters: an empty unit is the empty cluster of its number
// that keeps what it kept (its template, position, ...), so OK stores the
// comment with it after a renumbering that moves only clusters with
// events, and says why it was not stored when the unit itself moved to
// another number, lost its number to a deletion below it or was given
// events.
TEST_F(ViewDialog, AnnotateFindsAnEmptyUnitUnderItsOwnNumberOnly) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int32_t stored_in;  // 0: not stored
  };
  const Case cases[] = {
      {"clusters 1 and 2 exchanged", [] { ASSERT_TRUE(apply_cluster_permutation({2, 1, 3, 4, 5, 6, 7, 8, 9})); }, 5},
      {"the empty unit exchanged with cluster 6",
       [] { ASSERT_TRUE(apply_cluster_permutation({1, 2, 3, 4, 6, 5, 7, 8, 9})); }, 0},
      {"cluster 4 deleted", [] { delete_cluster(4); }, 0},
      {"an event of cluster 6 given to the empty unit", [] { event_cluster[events_of(6)[0]] = 5; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (int32_t e : events_of(5)) event_cluster[e] = 0;
    clear_unit_comments();
    current_cluster = 5;
    responder_.expect_dialog(108, [](platform::Dialog& d) {
      d.user_press(id::annotate);
      d.user_press(id::done);
    });
    responder_.expect_dialog(186, [&c](platform::Dialog& a) {
      EXPECT_EQ(a.title(), "Annotate unit   5");
      {
        OpenDialog over(109, "Compare cluster pairs", DialogOpener::user);
        SortingStateLock state;
        c.change();
      }
      a.user_set_text(1004, "typed");
      a.user_press(1);
    });
    if (c.stored_in == 0)
      responder_.expect_message_box(platform::answer_ok,
                                    "unit   5 is no longer a cluster as it was (an empty cluster moved to another "
                                    "number, given events or deleted): the comment was not stored.");
    view_clean_split_clusters();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    for (int32_t k = 1; k <= n_clusters; ++k)
      EXPECT_EQ(unit_comments[k].substr(0, 5), k == c.stored_in ? "typed" : "     ") << "cluster " << k;
  }
  clear_unit_comments();
}

}  // namespace
