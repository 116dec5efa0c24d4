// The Post-process dialog driven as a person would on a sorted recording
// with lost events: the counts, typed limits that the next refresh snaps
// to the up-down's grid, the deletion row of an event-based recording,
// deleting labelled events when there are none, a worker's run, and
// closing by the close box, which undoes everything.
#include "review/post_process_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "core/message_log.h"
#include "core/review_settings.h"
#include "core/undo_store.h"
#include "lost_events_fixture.h"
#include "numerics/number_to_text.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

using platform::Dialog;

namespace {

enum : int {
  id_ok = 1, id_delete_spin = 1007, id_n_unclustered = 1009, id_remove_labels = 1014, id_delete_measure = 1018,
  id_delete_limit = 1035, id_percent = 1037, id_reclaim = 1077, id_delete_labelled = 1081,
  id_delete_clusters = 1093, id_mark_threshold = 1056, id_mark_spin = 1011, id_restored = 1060,
};

class PostProcessDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    rec_ = lost_events_test::make_lost_events_recording();
    post_delete_measure = 1;
    snr_threshold = 1.5f;
    post_delete_limit = 100;
    mark_threshold = 2.5f;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_FALSE(undo_state_held());
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }
  void run(const std::function<void(Dialog&)>& script, bool ok = true) {
    responder_.expect_dialog(post_process_dialog_id, [&, ok](Dialog& d) {
      script(d);
      if (d.is_running()) {
        if (ok) d.user_press(id_ok);
        else d.user_cancel();
      }
    });
    post_process_dialog();
  }

  lost_events_test::Recording rec_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(PostProcessDialogTest, CountsAndTypedLimitsSnapToTheUpDownAtTheNextRefresh) {
  const int32_t unclustered = int32_t(rec_.lost.size() + rec_.noise.size());
  responder_.expect_message_box(platform::answer_ok, "All sub-cluster labelling removed");
  responder_.expect_message_box(platform::answer_ok, "All sub-cluster labelling removed");
  run([&](Dialog& d) {
    EXPECT_EQ(d.get_text(id_n_unclustered), int_text(unclustered, 8));
    const float percent = std::trunc(100.0f * (100.0f * float(n_events - unclustered) / float(n_events)) + 0.5f) / 100.0f;
    EXPECT_EQ(d.get_text(id_percent), real_text(percent, 6));
    // S/N limit typed as 1.55: used at once, 1.5 after the next refresh.
    d.user_set_text(id_delete_limit, "1.55");
    EXPECT_FLOAT_EQ(snr_threshold, 1.55f);
    EXPECT_EQ(d.get_int(id_delete_spin), 15);
    d.user_press(id_remove_labels);
    EXPECT_FLOAT_EQ(snr_threshold, 1.5f);
    // A typed 20 is within the up-down's range and stays 20.
    d.user_set_text(id_delete_limit, "20");
    EXPECT_EQ(d.get_int(id_delete_spin), 200);
    // Event limit typed as 120: 100 after the next refresh.
    d.user_select(id_delete_measure, 2);
    d.user_set_text(id_delete_limit, "120");
    EXPECT_EQ(post_delete_limit, 120);
    d.user_press(id_remove_labels);
    EXPECT_EQ(post_delete_limit, 100);
    // Not one number, or a negative score threshold: ignored.
    d.user_set_text(id_delete_limit, "1 2");
    EXPECT_EQ(post_delete_limit, 100);
    d.user_set_text(id_mark_threshold, "-1");
    EXPECT_FLOAT_EQ(mark_threshold, 2.5f);
    d.user_set_text(id_mark_threshold, "3.27");
    EXPECT_FLOAT_EQ(mark_threshold, 3.27f);
    EXPECT_EQ(d.get_int(id_mark_spin), 32);
  });
}

// The score threshold box takes any number from 0 on, also above the
// up-down's 50; the up-down goes to trunc(10 v) within 1..500. A negative
// number or text that is not a number changes nothing.
TEST_F(PostProcessDialogTest, ScoreThresholdTakesAnyNumberFromZero) {
  run([](Dialog& d) {
    struct Case {
      const char* text;
      float threshold;
      int position;
    };
    for (const Case& c : {Case{"60", 60.0f, 500}, Case{"0", 0.0f, 1}, Case{"1e30", 1e30f, 500},
                          Case{"12.34", 12.34f, 123}, Case{"50.1", 50.1f, 500}}) {
      d.user_set_text(id_mark_threshold, c.text);
      EXPECT_EQ(d.refusal(id_mark_threshold), "") << c.text;
      EXPECT_FLOAT_EQ(mark_threshold, c.threshold) << c.text;
      EXPECT_EQ(d.get_int(id_mark_spin), c.position) << c.text;
    }
    for (const char* text : {"-0.5", "abc", "*", "1e39", "2 3"}) {
      d.user_set_text(id_mark_threshold, "7");
      d.user_set_text(id_mark_threshold, text);
      EXPECT_TRUE(d.is_refused(id_mark_threshold)) << text;
      EXPECT_FLOAT_EQ(mark_threshold, 7.0f) << text;
      EXPECT_EQ(d.get_int(id_mark_spin), 70) << text;
    }
    d.user_set_text(id_mark_threshold, "-0.5");
    EXPECT_EQ(d.refusal(id_mark_threshold),
              "Not taken: \"-0.5\" is out of range; the value must be 0 or more; 7 stays in use");
    d.user_set_text(id_mark_threshold, "60");
  });
  EXPECT_FLOAT_EQ(mark_threshold, 60.0f);  // OK keeps it
}

TEST_F(PostProcessDialogTest, AlignmentLimitFromAnUpDownInTenths) {
  alignment_sd_limit = -1.0f;
  run([](Dialog& d) {
    d.set_range(id_mark_spin, -50, 50);
    for (auto [position, limit, text] : {std::tuple{-15, -1.5f, "  -1.5"}, std::tuple{23, 2.3f, "   2.3"}}) {
      d.set_int(id_mark_spin, position);
      step_alignment_sd_limit(d, id_mark_spin, id_mark_threshold);
      EXPECT_FLOAT_EQ(alignment_sd_limit, limit);
      EXPECT_EQ(d.get_text(id_mark_threshold), text);
    }
  });
  alignment_sd_limit = -1.0f;
}

TEST_F(PostProcessDialogTest, DeletingLabelledEventsWithNoneStillAsksAndLogsZero) {
  responder_.expect_message_box(platform::answer_yes, "This will delete        0 marked events from clusters!");
  clear_message_log();
  run([](Dialog& d) { d.user_press(id_delete_labelled); });
  EXPECT_TRUE(message_log_contains("Post-processing:       0 marked events removed from clusters"));
}

TEST_F(PostProcessDialogTest, EventBasedRecordingKeepsTheDeletionRowOffAfterAWorker) {
  continuous_recording = false;
  run([](Dialog& d) {
    EXPECT_FALSE(d.is_enabled(id_delete_clusters));
    EXPECT_FALSE(d.is_enabled(id_delete_limit));
    EXPECT_FALSE(d.is_enabled(id_delete_spin));
    d.user_press(id_reclaim);
    EXPECT_TRUE(platform::pump_until([] { return !post_process_worker_running.load(); }, std::chrono::seconds(30)));
    platform::pump_until([&d] { return d.is_enabled(id_ok); }, std::chrono::seconds(5));
    EXPECT_TRUE(d.is_enabled(id_reclaim));
    EXPECT_FALSE(d.is_enabled(id_delete_clusters));
  });
}

TEST_F(PostProcessDialogTest, ReclaimWorkerThenCloseBoxUndoesEverything) {
  const lost_events_test::EventState before = lost_events_test::capture_events();
  responder_.expect_message_box(platform::answer_ok, "All changes undone!");
  run(
      [](Dialog& d) {
        d.user_press(id_reclaim);
        EXPECT_TRUE(d.busy() || !post_process_worker_running.load());
        EXPECT_TRUE(platform::pump_until([] { return !post_process_worker_running.load(); }, std::chrono::seconds(30)));
        platform::pump_until([&d] { return !d.busy(); }, std::chrono::seconds(5));
        EXPECT_NE(d.get_text(id_restored), int_text(0, 8)) << "lost spikes were reclaimed";
      },
      false);
  EXPECT_TRUE(lost_events_test::capture_events() == before);
}

}  // namespace
