// Review > Realign driven as a person would, on a small recording whose
// events sit a known 3 samples after their spikes' troughs: the template
// and event realignments with their Undo, the spinner, the method question
// at closing, "Undo all", and the "Realign All" worker against the serial
// result.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../core/lock_holder.h"
#include "../replaced_hook.h"
#include "cluster_fixture.h"
#include "clustering/cluster_edits.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/cluster_events.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "numerics/number_to_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"
#include "templates/event_realignment.h"
#include "templates/realign_dialog.h"
#include "templates/template_alignment.h"
#include "templates/template_builds.h"

using platform::Dialog;

namespace {

enum : int {
  id_ok = 1, id_undo_all = 2, id_events = 1005, id_spinner = 1007, id_spread = 1009, id_template_realign = 1014,
  id_template_method = 1018, id_event_method = 1023, id_progress_events = 1045, id_mean_spread = 1047,
  id_event_realign = 1067, id_event_realign_all = 1077, id_template_realign_all = 1081, id_event_undo = 1091,
  id_template_undo = 1093,
};

constexpr int32_t known_shift = 3;  // events lie this many samples after the trough

struct Snapshot {
  std::vector<int32_t> times;
  std::vector<float> offsets;
  std::vector<float> spreads;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s;
  s.times.assign(event_time.data() + 1, event_time.data() + n_events + 1);
  s.offsets.assign(event_time_offset.data() + 1, event_time_offset.data() + n_events + 1);
  for (int32_t k = 1; k <= n_clusters; ++k) s.spreads.push_back(template_spread(k));
  return s;
}

class RealignDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace cluster_test;
    resources::register_dialog_templates();
    fill_method_name_tables();
    platform::set_front_end(&fe_);
    make_line_recording(8, 40000, 25.0f, 4.0f);
    uv_per_bit = 0.5f;
    n_clusters = 3;
    for (int32_t u = 0; u < 3; ++u)
      for (int32_t s = 0; s < 30; ++s) {
        const int32_t t = 300 + 1250 * s + 61 * u;
        add_unit_spike(double(t), 0.0f, 12.0f + 60.0f * float(u), 150.0f);
        trough_.push_back(t);
        add_event(t + known_shift, 0.0f, 1 + 2 * u, u + 1);
      }
    for (int32_t k = 1; k <= 3; ++k) {
      make_cluster_template(k);
      compute_cluster_position(k);
    }
    current_cluster = 2;
    realign_method = 9;
    event_realign_method = 10;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(undo_copies_held(), 0);
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }

  void run(const std::function<void(Dialog&)>& script, bool ok = true) {
    responder_.expect_dialog(realign_dialog_id, [&](Dialog& d) {
      script(d);
      if (d.is_running()) {
        if (ok) d.user_press(id_ok);
        else d.user_press(id_undo_all);
      }
    });
    realign_dialog();
  }

  std::vector<int32_t> trough_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(RealignDialogTest, TheFifteenWorkerControlsInOneCall) {
  run([](Dialog& d) {
    const int held[] = {id_ok,           id_undo_all,    id_template_realign, id_event_realign,
                        id_template_realign_all, id_event_realign_all, id_event_undo,
                        id_template_undo, id_template_method, id_event_method, id_spinner,
                        1004,            id_events,      id_spread,           id_mean_spread};
    set_realign_controls_enabled(d, false);
    for (int id : held) EXPECT_FALSE(d.is_enabled(id)) << id;
    EXPECT_TRUE(d.is_enabled(id_progress_events)) << "the progress bars are not among them";
    set_realign_controls_enabled(d, true);
    for (int id : held) EXPECT_TRUE(d.is_enabled(id)) << id;
  });
}

TEST_F(RealignDialogTest, NeedsClusters) {
  n_clusters = 0;
  responder_.expect_message_box(platform::answer_ok, "No clusters present");
  realign_dialog();
}

// Sets the standard deviation of cluster k's template on its main channel
// to sd(p) at every point p.
void set_main_channel_sd(int32_t k, float (*sd)(int32_t)) {
  const int32_t m = template_channels(k, 1);
  for (int32_t p = 1; p <= n_template_points; ++p) template_sd.at(k, m, p) = sd(p);
}

TEST_F(RealignDialogTest, OpeningShowsTheCurrentCluster) {
  // Known deviations on each main channel, 49 points (-0.8..0.8 ms at
  // 30 kHz), 0.5 µV per bit. Cluster 2: 3 at the 25 odd points, 4 at the
  // 24 even ones: sqrt((25 * 9 + 24 * 16) / 49) = 3.52543 A/D units, 1.763
  // µV. Clusters 1 and 3: 2 and 6 everywhere. Mean of the three:
  // (2 + 3.52543 + 6) / 3 * 0.5 = 1.920905 µV, shown to three decimals.
  ASSERT_EQ(n_template_points, 49);
  set_main_channel_sd(1, [](int32_t) { return 2.0f; });
  set_main_channel_sd(2, [](int32_t p) { return p % 2 == 1 ? 3.0f : 4.0f; });
  set_main_channel_sd(3, [](int32_t) { return 6.0f; });
  run([](Dialog& d) {
    EXPECT_EQ(d.get_int(id_spinner), 2);
    EXPECT_EQ(d.get_text(id_events), "      30");
    EXPECT_EQ(d.get_text(id_spread), "   1.763");
    EXPECT_EQ(d.get_text(id_mean_spread), "   1.921");
    EXPECT_EQ(d.get_int(id_template_method), 9);
    EXPECT_EQ(d.get_int(id_event_method), 10);
    EXPECT_EQ(d.get_items(id_template_method).size(), 9u);
    EXPECT_EQ(d.get_items(id_event_method).size(), 10u);
    EXPECT_FALSE(d.is_enabled(id_template_undo));
    EXPECT_FALSE(d.is_enabled(id_event_undo));
  });
}

// "Negative trough" moves each event of the cluster by the known shift;
// Undo puts every time and offset back exactly and rebuilds the template.
TEST_F(RealignDialogTest, TemplateRealignByTheTroughAndUndo) {
  const Snapshot before = snapshot();
  responder_.expect_message_box(platform::answer_yes, "Continue to use newly selected template realignment method?");
  run([&](Dialog& d) {
    d.user_select(id_template_method, 2);
    d.user_press(id_template_realign);
    EXPECT_TRUE(d.is_enabled(id_template_undo));
    EXPECT_FALSE(d.is_enabled(id_event_undo));
    std::vector<int32_t> events;
    list_cluster_events(2, events);
    for (int32_t i : events) {
      const double moved = double(event_time[i]) + double(event_time_offset[i]) - double(before.times[size_t(i - 1)]);
      EXPECT_NEAR(moved, -known_shift, 0.5) << i;
    }
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] != 2) { EXPECT_EQ(event_time[i], before.times[size_t(i - 1)]); }
    d.user_press(id_template_undo);
    EXPECT_EQ(snapshot(), before);
    d.user_press(id_template_undo);  // a second press restores the same times
    EXPECT_EQ(snapshot(), before);
  });
  EXPECT_EQ(realign_method, 2);
}

TEST_F(RealignDialogTest, EventRealignAndUndoRestoreExactly) {
  const Snapshot before = snapshot();
  run([&](Dialog& d) {
    for (int method : {2, 10}) {
      d.user_select(id_event_method, method);
      d.user_press(id_event_realign);
      EXPECT_NE(snapshot().times, before.times) << method;
      EXPECT_TRUE(d.is_enabled(id_event_undo));
      d.user_press(id_event_undo);
      EXPECT_EQ(snapshot(), before) << method;
    }
  });
  EXPECT_EQ(event_realign_method, 10);
}

// The spinner disables both Undo buttons; the realigned cluster keeps its
// new times; OK keeps everything.
TEST_F(RealignDialogTest, SpinnerDisablesUndo) {
  Snapshot after;
  run([&](Dialog& d) {
    d.user_press(id_event_realign);
    d.user_press(id_template_realign);
    EXPECT_TRUE(d.is_enabled(id_template_undo));
    EXPECT_TRUE(d.is_enabled(id_event_undo));
    set_main_channel_sd(3, [](int32_t) { return 6.0f; });  // 3 µV
    after = snapshot();
    d.user_set_int(id_spinner, 3);
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(d.get_text(id_spread), "       3");
    EXPECT_FALSE(d.is_enabled(id_template_undo));
    EXPECT_FALSE(d.is_enabled(id_event_undo));
  });
  EXPECT_EQ(snapshot(), after);
}

// A No to the method question puts the old method back but keeps the
// realigned events; "Undo all" restores the opening state.
TEST_F(RealignDialogTest, MethodQuestionAndUndoAll) {
  const Snapshot before = snapshot();
  responder_.expect_message_box(platform::answer_no, "Continue to use newly selected template realignment method?");
  Snapshot after;
  run([&](Dialog& d) {
    d.user_select(id_template_method, 2);
    d.user_press(id_template_realign);
    after = snapshot();
  });
  EXPECT_EQ(realign_method, 9);
  EXPECT_EQ(snapshot(), after);
  EXPECT_NE(after.times, before.times);

  const Snapshot opening = snapshot();
  run([&](Dialog& d) {
    d.user_press(id_template_realign);
    d.user_set_int(id_spinner, 1);
    d.user_press(id_event_realign);
    EXPECT_NE(snapshot(), opening);
  }, false);
  EXPECT_EQ(snapshot(), opening);
}

// A dialog opened over this one from a window (as a double click opens
// View) deletes cluster 1 after a realignment of cluster 2: the spinner's
// range follows the clusters (two now) and it shows the current cluster,
// the realignment's Undo is withdrawn (its saved times are of a cluster
// that is now numbered 1), the dialog says at once that "Undo all" now
// keeps the clusters, and "Undo all" says that the clusters stay as they
// are rather than bringing cluster 1 back.
TEST_F(RealignDialogTest, ADialogOverItThatChangesTheClustersWithdrawsBothUndos) {
  responder_.expect_message_box(platform::answer_ok, "The clusters were changed in a dialog opened over this one. "
                                                     "Undo all would take those changes back too");
  responder_.expect_message_box(platform::answer_ok, undo_withdrawn_text);
  run(
      [&](Dialog& d) {
        d.user_press(id_template_realign);
        ASSERT_TRUE(d.is_enabled(id_template_undo));
        {
          OpenDialog over(108, "View, clean and split clusters");
          SortingStateLock state;
          delete_cluster(1);
        }
        EXPECT_FALSE(d.is_enabled(id_template_undo));
        EXPECT_EQ(n_clusters, 2);
        EXPECT_EQ(d.get_int(id_spinner), current_cluster);
        int lo = 0, hi = 0;
        d.get_range(id_spinner, lo, hi);
        EXPECT_EQ(hi, 2);
      },
      false);
  EXPECT_EQ(n_clusters, 2);
}

// A dialog opened over this one from a window that takes and puts back an
// undo copy of its own (Compare cluster pairs' merge, then its Undo)
// leaves this one's copy as it was: the clusters are as Realign left them,
// and "Undo all" puts back the state of the opening.
TEST_F(RealignDialogTest, ADialogOverItWithItsOwnUndoCopyLeavesUndoAllItsCopy) {
  const Snapshot before = snapshot();
  run(
      [&](Dialog& d) {
        d.user_press(id_template_realign);
        ASSERT_NE(snapshot().times, before.times);
        OpenDialog over(109, "Compare cluster pairs");
        UndoCopy own;
        SortingStateLock state;
        ASSERT_TRUE(save_undo_state(own));
        delete_cluster(1);
        ASSERT_TRUE(restore_undo_state(own));
      },
      false);
  EXPECT_EQ(snapshot().times, before.times);
  EXPECT_EQ(snapshot().offsets, before.offsets);
  EXPECT_EQ(n_clusters, 3);
}

// A realignment waits for the sorting state while another thread holds it
// (the autosave writing the work file), and "Undo all" says so when the
// opening state cannot be put back instead of leaving silently.
TEST_F(RealignDialogTest, RealignWaitsForTheStateAndAFailedUndoAllIsSaid) {
  const Snapshot before = snapshot();
  responder_.expect_message_box(platform::answer_ok, "The changes could not be undone");
  fail_next_undo_saves(1);  // the opening copy cannot be had
  run([&](Dialog& d) {
    LockHolder<std::vector<int32_t>> holder(
        [] { return std::vector<int32_t>(event_time.data() + 1, event_time.data() + n_events + 1); },
        LetGo::when_wanted);
    d.user_press(id_template_realign);
    EXPECT_EQ(holder.seen(), before.times);  // nothing moved while the lock was held
    EXPECT_NE(snapshot().times, before.times);
  }, false);
  EXPECT_NE(snapshot().times, before.times);  // the realignment stays, as the box says
}

// Running work that keeps the state longer than a command waits (another
// thread here): Realign and Undo of the cluster say why they are refused,
// never wait for the work to end, and move no event.
TEST_F(RealignDialogTest, RealignAndUndoWhileTheStateIsBusyAreRefusedWithTheirReason) {
  struct Command {
    int id;
    const char* what;
  };
  const Command commands[] = {
      {id_template_realign, "realign the template"},
      {id_event_realign, "realign the events"},
      {id_template_undo, "undo the realignment"},
      {id_event_undo, "undo the realignment"},
  };
  for (const Command& c : commands)
    responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                           c.what + " when it has finished");
  run([&](Dialog& d) {
    d.user_press(id_event_realign);  // with the state free: both Undo buttons in use after the next one
    d.user_press(id_template_realign);
    ASSERT_TRUE(d.is_enabled(id_template_undo));
    ASSERT_TRUE(d.is_enabled(id_event_undo));
    const Snapshot realigned = snapshot();
    for (const Command& c : commands) {
      SCOPED_TRACE(c.what);
      LockHolder<int32_t> holder([] { return n_events; });
      d.user_press(c.id);
      EXPECT_FALSE(holder.released()) << "the command waited for the running work to end";
      holder.seen();
      EXPECT_EQ(snapshot(), realigned);
    }
  });
}

// While another thread keeps the sorting state (an autosave writing it),
// the dialog does not open (it takes the undo copy), a cluster chosen with
// the spinner waits (the spinner shows it, the cluster in effect and its
// Undo stay) and is chosen once the state is free, as a key waits, and
// Undo all, pressed behind it, is refused with the dialog left open; Undo
// all once the state is free puts the opening state back.
TEST_F(RealignDialogTest, OpeningSpinnerAndUndoAllAreRefusedWhileRunningWorkKeepsTheState) {
  const auto refusal = [](const std::string& what) {
    return "Running work is changing the sorting state; " + what + " when it has finished";
  };
  const Snapshot opening = snapshot();
  {
    HeldSortingState held;
    responder_.expect_message_box(platform::answer_ok, refusal("open Realign"));
    realign_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  EXPECT_EQ(undo_copies_held(), 0);
  responder_.expect_message_box(platform::answer_ok, refusal("undo the realignments"));
  run([&](Dialog& d) {
    d.user_press(id_event_realign);
    const Snapshot realigned = snapshot();
    ASSERT_NE(realigned, opening);
    {
      HeldSortingState held;
      d.user_set_int(id_spinner, 3);
      EXPECT_EQ(current_cluster, 2);
      EXPECT_EQ(d.get_int(id_spinner), 3) << "the spinner shows the cluster chosen";
      EXPECT_TRUE(d.is_enabled(id_event_undo)) << "the cluster's Undo stays";
      d.user_press(id_undo_all);
      EXPECT_TRUE(d.is_running()) << "closed while the state was held";
      EXPECT_EQ(snapshot(), realigned);
    }
    ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
    EXPECT_EQ(current_cluster, 3) << "chosen once the state is free";
    EXPECT_FALSE(d.is_enabled(id_event_undo)) << "the saved times belong to the cluster shown before";
  }, false);
  EXPECT_EQ(snapshot(), opening);
}

// With autoscaling on, the opening sets the display scales from the
// templates with the sorting state held, as it takes its undo copy: no
// running work can change the templates under it, nor read half-set
// scales.
TEST_F(RealignDialogTest, OpeningAutoscalesWithTheStateHeld) {
  const bool kept = autoscale_voltage_and_positions;
  autoscale_voltage_and_positions = true;
  int calls = 0;
  bool held = false;
  {
    ReplacedHook scales(cluster_stage_hooks.set_waveform_display_scales, [&] {
      ++calls;
      held = sorting_state_held_by_this_thread();
    });
    run([](Dialog&) {});
  }
  autoscale_voltage_and_positions = kept;
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(held) << "the scales were set with the state free";
}

// The older "Realign All" (events) runs in the calling thread: with
// "Negative trough" every event of every cluster moves back by the known
// shift, the bar ends full and the cluster shown stays.
TEST_F(RealignDialogTest, RealignAllInTheWindowThread) {
  const Snapshot before = snapshot();
  run([&](Dialog& d) {
    d.user_select(id_event_method, 2);
    realign_all_clusters_in_window_thread(d, id_event_realign_all, 0);
    EXPECT_FALSE(realign_worker_running.load());
    EXPECT_EQ(d.get_int(id_progress_events), 100);
    EXPECT_TRUE(d.is_enabled(id_event_realign_all));
    EXPECT_EQ(current_cluster, 2);
    // Each event goes to its own trough, within the noise of the samples;
    // on the mean, back by the known shift.
    double sum = 0.0;
    for (int32_t i = 1; i <= n_events; ++i) {
      const double moved = double(event_time[i]) + double(event_time_offset[i]) - double(before.times[size_t(i - 1)]);
      EXPECT_NEAR(moved, -known_shift, 1.5) << i;
      sum += moved;
    }
    EXPECT_NEAR(sum / n_events, -known_shift, 0.3);
  });
  EXPECT_EQ(event_realign_method, 2);
}

// "Printing values": one line per template channel, the channel and the
// values point by point.
TEST_F(RealignDialogTest, PrintingTheCurrentTemplate) {
  const int32_t points = n_template_points;
  n_template_points = 3;
  n_template_channels[2] = 2;
  template_channels(2, 1) = 3;
  template_channels(2, 2) = 4;
  const float values[2][3] = {{1.5f, -2.0f, 10.25f}, {0.0f, 123.5f, -0.5f}};
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t p = 1; p <= 3; ++p) cluster_templates.at(2, 3 + j, p) = values[j][p - 1];
  platform::run_log_clear();
  print_current_template_values();
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{"Printing values", "Ch    3:      1.5       -2    10.25",
                                                                 "Ch    4:        0    123.5     -0.5"}));
  n_template_points = points;
}

// The older redraw shows the current cluster's first 50 events only.
TEST_F(RealignDialogTest, RedrawOfTheFirstFiftyEvents) {
  std::vector<std::pair<int32_t, int32_t>> scatters, waveforms;
  ReplacedHook scatter(sorting_hooks.draw_pc_scatter,
                       [&](const float*, int32_t n, int32_t k, bool) { scatters.push_back({n, k}); });
  ReplacedHook cluster(cluster_stage_hooks.draw_cluster_waveforms,
                       [&](int32_t first, int32_t count) { waveforms.push_back({first, count}); });
  redraw_cluster_displays_first_50_events();  // cluster 2: 30 events
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 2;  // now 90
  make_cluster_template(2);
  redraw_cluster_displays_first_50_events();
  EXPECT_EQ(scatters, (std::vector<std::pair<int32_t, int32_t>>{{30, 2}, {50, 2}}));
  EXPECT_EQ(waveforms, (std::vector<std::pair<int32_t, int32_t>>{{1, 50}, {1, 50}}));
}

// "Realign All" of either group: the 15 controls are off and the dialog
// cannot close while the worker runs; afterwards they are back, each Undo
// as it was, and the result is the serial one.
TEST_F(RealignDialogTest, RealignAllWorkersMatchTheSerialRun) {
  const Snapshot opening = snapshot();
  auto back_to_opening = [&] {
    for (int32_t i = 1; i <= n_events; ++i) {
      event_time[i] = opening.times[size_t(i - 1)];
      event_time_offset[i] = opening.offsets[size_t(i - 1)];
    }
    for (int32_t k = 1; k <= 3; ++k) make_cluster_template(k);
  };
  struct Case {
    bool templates;
    int button, bar, method_combo, method;
    std::function<void()> serial;
  };
  const std::vector<Case> cases = {
      {false, id_event_realign_all, id_progress_events, id_event_method, 10, [] { realign_all_clusters(10); }},
      {true, id_template_realign_all, 1225, id_template_method, 2, [] {
         realign_method = 2;
         align_all_templates();
       }},
  };
  for (const Case& c : cases) {
    back_to_opening();
    multi_threaded = false;
    c.serial();
    const Snapshot serial = snapshot();
    back_to_opening();
    realign_method = 9;

    multi_threaded = true;
    if (c.templates)
      responder_.expect_message_box(platform::answer_yes, "Continue to use newly selected template realignment method?");
    run([&](Dialog& d) {
      d.user_press(id_event_realign);  // Undo (events) on before the run
      d.user_press(id_event_undo);
      ASSERT_TRUE(d.is_enabled(id_event_undo));
      d.user_select(c.method_combo, c.method);
      d.user_press(c.button);
      for (int id : std::initializer_list<int>{id_ok, id_undo_all, id_template_realign, id_event_realign,
                                               id_template_realign_all, id_event_realign_all, id_event_undo,
                                               id_template_undo, id_template_method, id_event_method, id_spinner,
                                               1004, id_events, id_spread, id_mean_spread})
        if (realign_worker_running.load()) { EXPECT_FALSE(d.is_enabled(id)) << id; }
      if (realign_worker_running.load()) {
        EXPECT_TRUE(d.busy());
        EXPECT_FALSE(d.user_cancel());
      }
      ASSERT_TRUE(platform::pump_until([] { return !realign_worker_running.load(); }, std::chrono::seconds(60)));
      EXPECT_FALSE(d.busy());
      EXPECT_TRUE(d.is_enabled(id_ok));
      EXPECT_TRUE(d.is_enabled(id_event_undo));
      EXPECT_FALSE(d.is_enabled(id_template_undo));
      EXPECT_EQ(d.get_int(c.bar), 100);
      EXPECT_EQ(current_cluster, 2);
    });
    EXPECT_EQ(snapshot(), serial) << c.templates;
    EXPECT_NE(snapshot().times, opening.times) << c.templates;
  }
}

// The event half's "Realign All" times its loop: the parallel loop's line
// only in the development layout, the serial loop's in either.
TEST_F(RealignDialogTest, RealignAllEventsWritesItsTimingLine) {
  struct Case {
    bool threaded, release;
    const char* line;  // "" for none
  };
  const Case cases[] = {
      {true, false, " Parallel realign clusters took "},
      {true, true, ""},
      {false, true, " Serial realign clusters took "},
      {false, false, " Serial realign clusters took "},
  };
  const bool saved_release = release_version;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.threaded ? "threaded" : "serial") + (c.release ? ", release" : ", development"));
    multi_threaded = c.threaded;
    release_version = c.release;
    platform::run_log_clear();
    run([](Dialog& d) {
      d.user_press(id_event_realign_all);
      ASSERT_TRUE(platform::pump_until([] { return !realign_worker_running.load(); }, std::chrono::seconds(60)));
    });
    std::vector<std::string> timing;
    for (const std::string& l : platform::run_log_lines())
      if (l.find("realign clusters took") != std::string::npos) timing.push_back(l);
    if (*c.line == '\0') {
      EXPECT_TRUE(timing.empty()) << timing.front();
      continue;
    }
    ASSERT_EQ(timing.size(), 1u);
    const std::string& l = timing.front();
    EXPECT_EQ(l.rfind(c.line, 0), 0u) << l;
    // The milliseconds, then "msecs".
    const std::string rest = l.substr(std::string(c.line).size());
    ASSERT_GE(rest.size(), 6u) << l;
    EXPECT_EQ(rest.substr(rest.size() - 6), " msecs") << l;
    const std::string ms = rest.substr(0, rest.size() - 6);
    EXPECT_FALSE(ms.find_first_not_of(' ') == std::string::npos) << l;
    EXPECT_EQ(ms.find_first_not_of(" 0123456789"), std::string::npos) << l;
  }
  release_version = saved_release;
  multi_threaded = false;
}

}  // namespace
