// Review > Realign driven as a person would, on a small recording whose
// events sit a known 3 samples after their spikes' troughs: the template
// and event realignments with their Undo, the spinner, the method question
// at closing, "Undo all", and the "Realign All" worker against the serial
// result.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "../core/lock_holder.h"
#include "cluster_fixture.h"
#include "core/cluster_events.h"
#include "core/method_names.h"
#include "core/undo_store.h"
#include "numerics/number_to_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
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
    EXPECT_FALSE(undo_state_held());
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

TEST_F(RealignDialogTest, NeedsClusters) {
  n_clusters = 0;
  responder_.expect_message_box(platform::answer_ok, "No clusters present");
  realign_dialog();
}

TEST_F(RealignDialogTest, OpeningShowsTheCurrentCluster) {
  run([](Dialog& d) {
    EXPECT_EQ(d.get_int(id_spinner), 2);
    EXPECT_EQ(d.get_text(id_events), "      30");
    EXPECT_EQ(d.get_text(id_spread), real_text(realign_template_spread_uv(2), 8));
    EXPECT_GT(realign_template_spread_uv(2), 0.0f);
    EXPECT_EQ(d.get_text(id_mean_spread), real_text(realign_mean_spread_uv(), 8));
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
      if (event_cluster[i] != 2) EXPECT_EQ(event_time[i], before.times[size_t(i - 1)]);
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
    after = snapshot();
    d.user_set_int(id_spinner, 3);
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(d.get_text(id_spread), real_text(realign_template_spread_uv(3), 8));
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

// A realignment waits for the sorting state while another thread holds it
// (the autosave writing the work file), and "Undo all" says so when the
// opening state cannot be put back instead of leaving silently.
TEST_F(RealignDialogTest, RealignWaitsForTheStateAndAFailedUndoAllIsSaid) {
  const Snapshot before = snapshot();
  responder_.expect_message_box(platform::answer_ok, "The changes could not be undone");
  run([&](Dialog& d) {
    LockHolder<std::vector<int32_t>> holder(std::chrono::milliseconds(300), [] {
      return std::vector<int32_t>(event_time.data() + 1, event_time.data() + n_events + 1);
    });
    d.user_press(id_template_realign);
    EXPECT_EQ(holder.seen(), before.times);  // nothing moved while the lock was held
    EXPECT_NE(snapshot().times, before.times);
    free_undo_state();  // the opening copy is gone (as when it could not be had)
  }, false);
  EXPECT_NE(snapshot().times, before.times);  // the realignment stays, as the box says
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
        if (realign_worker_running.load()) EXPECT_FALSE(d.is_enabled(id)) << id;
      if (realign_worker_running.load()) {
        EXPECT_TRUE(d.busy());
        EXPECT_FALSE(d.user_cancel());
      }
      ASSERT_TRUE(platform::pump_until([] { return !realign_worker_running.load(); }, std::chrono::seconds(30)));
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

}  // namespace
