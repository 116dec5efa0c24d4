// The Post-process dialog driven as a person would on a sorted recording
// with lost events: the counts, typed limits that the next refresh snaps
// to the up-down's grid, the deletion row of an event-based recording,
// deleting labelled events when there are none, a worker's run, and
// closing by the close box, which undoes everything.
#include "review/post_process_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

#include "../core/lock_holder.h"
#include "clustering/cluster_edits.h"
#include "core/message_log.h"
#include "core/open_dialogs.h"
#include "core/template_arrays.h"
#include "core/review_settings.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "lost_events_fixture.h"
#include "numerics/number_to_text.h"
#include "persistence/work_file_commands.h"
#include "persistence/work_file_writer.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "review/post_process_steps.h"

using platform::Dialog;

namespace {

enum : int {
  id_ok = 1, id_delete_spin = 1007, id_n_unclustered = 1009, id_remove_labels = 1014, id_delete_measure = 1018,
  id_delete_limit = 1035, id_percent = 1037, id_reclaim = 1077, id_delete_labelled = 1081,
  id_delete_clusters = 1093, id_mark_threshold = 1056, id_mark_spin = 1011, id_restored = 1060,
  id_found = 1030, id_reorder_key = 1084, id_reorder = 1095, id_mark_aligned = 1097,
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
    EXPECT_EQ(undo_copies_held(), 0);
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
  // A typed S/N limit v is used at once; the up-down goes to trunc(10 v),
  // raised to 1 and lowered to 150 before anything else, and the next
  // refresh takes the limit p / 10 from it. 15.1 gives 151, lowered to 150:
  // 15.0 after the refresh, though position 151 would stand for 15.1.
  struct Typed {
    const char* text;
    float used;
    int position;
    float refreshed;
    const char* shown;  // edit 1035 after the refresh
  };
  const Typed typed[] = {
      {"1.55", 1.55f, 15, 1.5f, " 1.5"},    {"20", 20.0f, 150, 15.0f, "  15"}, {"15.1", 15.1f, 150, 15.0f, "  15"},
      {"15", 15.0f, 150, 15.0f, "  15"},     {"0.05", 0.05f, 1, 0.1f, " 0.1"}, {"-3", -3.0f, 1, 0.1f, " 0.1"},
  };
  const int presses = int(std::size(typed)) + 1;
  for (int i = 0; i < presses; ++i) responder_.expect_message_box(platform::answer_ok, "All sub-cluster labelling removed");
  run([&](Dialog& d) {
    EXPECT_EQ(d.get_text(id_n_unclustered), int_text(unclustered, 8));
    const float percent = std::trunc(100.0f * (100.0f * float(n_events - unclustered) / float(n_events)) + 0.5f) / 100.0f;
    EXPECT_EQ(d.get_text(id_percent), real_text(percent, 6));
    for (const Typed& t : typed) {
      SCOPED_TRACE(t.text);
      d.user_set_text(id_delete_limit, t.text);
      EXPECT_FLOAT_EQ(snr_threshold, t.used);
      EXPECT_EQ(d.get_int(id_delete_spin), t.position);
      d.user_press(id_remove_labels);
      EXPECT_FLOAT_EQ(snr_threshold, t.refreshed);
      EXPECT_EQ(d.get_text(id_delete_limit), t.shown);
    }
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

// The cluster-deletion limit box takes one number as typed: an S/N limit
// of any size (the up-down goes to trunc(10 v), raised to 1 and lowered to
// 150), or the whole part of an event limit (the up-down goes to it / 50
// within 1..2000). Text that is no number, or more than one, changes
// nothing; an illegal character leaves its parse line in the run log.
TEST_F(PostProcessDialogTest, DeletionLimitBoxTable) {
  struct Case {
    int criterion;
    const char* text;
    bool taken;
    float snr;
    int32_t spikes;
    int position;
    const char* line;
  };
  const Case cases[] = {
      {1, "20", true, 20.0f, 100, 150, ""},         {1, "-3", true, -3.0f, 100, 1, ""},
      {1, "0.05", true, 0.05f, 100, 1, ""},         {1, "1e30", true, 1e30f, 100, 150, ""},
      {1, "2.55", true, 2.55f, 100, 25, ""},        {1, "x1", false, 1.5f, 100, 15, "Illegal character 120 x 1"},
      {1, "1 2", false, 1.5f, 100, 15, ""},         {1, "", false, 1.5f, 100, 15, ""},
      {2, "120", true, 1.5f, 120, 2, ""},           {2, "-120.7", true, 1.5f, -120, 1, ""},
      {2, "79000.9", true, 1.5f, 79000, 1580, ""},  {2, "3e9", false, 1.5f, 100, 2, ""},
      {2, "12a", false, 1.5f, 100, 2, "Illegal character 97 a 3"},
  };
  run([&](Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      d.user_select(id_delete_measure, c.criterion);
      snr_threshold = 1.5f;
      post_delete_limit = 100;
      d.set_int(id_delete_spin, c.criterion == 1 ? 15 : 2);
      platform::run_log_clear();
      d.user_set_text(id_delete_limit, c.text);
      EXPECT_EQ(d.is_refused(id_delete_limit), !c.taken) << d.refusal(id_delete_limit);
      EXPECT_FLOAT_EQ(snr_threshold, c.snr);
      EXPECT_EQ(post_delete_limit, c.spikes);
      EXPECT_EQ(d.get_int(id_delete_spin), c.position);
      EXPECT_EQ(platform::run_log_lines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    d.user_select(id_delete_measure, 1);
  });
  platform::run_log_clear();
  snr_threshold = 1.5f;
  post_delete_limit = 100;
}

// A limit in use is named whole and exact wherever it is shown, though
// the box's own writing holds 4 characters for an S/N limit and 6 for an
// event limit: the words of the dialog's run-log lines, and the box when
// the criterion is chosen again (then written by the dialog,
// right-justified where those characters hold the number exactly).
TEST_F(PostProcessDialogTest, TheLimitInUseIsNamedWhole) {
  struct Case {
    int criterion;
    const char* typed;
    const char* words;  // delete_limit_words
    const char* box;    // edit 1035 after the criterion is chosen again
  };
  const Case cases[] = {
      {2, "120", "fewer than 120 events", "   120"},
      {2, "999999", "fewer than 999999 events", "999999"},
      {2, "1000000", "fewer than 1000000 events", "1000000"},
      {2, "9999999", "fewer than 9999999 events", "9999999"},
      {2, "-120", "fewer than -120 events", "  -120"},
      {2, "-99999", "fewer than -99999 events", "-99999"},
      {2, "-100000", "fewer than -100000 events", "-100000"},
      {2, "2147483647", "fewer than 2147483647 events", "2147483647"},
      {1, "2.5", "S/N < 2.5", " 2.5"},
      {1, "1.555", "S/N < 1.555", "1.555"},
      {1, "1e30", "S/N < 1e+30", "1e+30"},
      {1, "9999", "S/N < 9999", "9999"},
      {1, "12345", "S/N < 12345", "12345"},
      {1, "-250", "S/N < -250", "-250"},
      {1, "-2500", "S/N < -2500", "-2500"},
  };
  run([&](Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      d.user_select(id_delete_measure, c.criterion);
      d.user_set_text(id_delete_limit, c.typed);
      ASSERT_FALSE(d.is_refused(id_delete_limit)) << d.refusal(id_delete_limit);
      EXPECT_EQ(delete_limit_words(c.criterion), c.words);
      d.user_select(id_delete_measure, 3 - c.criterion);
      d.user_select(id_delete_measure, c.criterion);
      EXPECT_EQ(d.get_text(id_delete_limit), c.box);
      EXPECT_EQ(delete_limit_words(c.criterion), c.words);
    }
    d.user_select(id_delete_measure, 1);
  });
  snr_threshold = 1.5f;
  post_delete_limit = 100;
}

// A box holding a value it did not take holds back no command: with "abc"
// in the deletion limit or -1 in the score threshold, each command runs
// with the values in use, and the box keeps its reason, which names them.
TEST_F(PostProcessDialogTest, ARefusedBoxHoldsBackNoCommand) {
  const auto clustered_with_label = [](int16_t label) {
    int32_t n = 0;
    for (int32_t i = 1; i <= n_events; ++i) n += event_cluster[i] > 0 && sub_cluster_assignments[i] == label;
    return n;
  };
  const auto wait_for_worker = [](Dialog& d) {
    EXPECT_TRUE(platform::pump_until([] { return !post_process_worker_running.load(); }, std::chrono::seconds(60)));
    platform::pump_until([&d] { return !d.busy(); }, std::chrono::seconds(60));
  };
  struct Case {
    int box;
    const char* text;
    int button;
    std::function<void(Dialog&)> check;
  };
  const Case cases[] = {
      {id_delete_limit, "abc", id_mark_aligned,
       [&](Dialog& d) {
         wait_for_worker(d);
         const auto lines = platform::run_log_lines();
         ASSERT_FALSE(lines.empty());
         EXPECT_EQ(lines.back(), "Alignment marking marked " + std::to_string(clustered_with_label(2)) + " events");
         EXPECT_EQ(d.get_text(id_found), int_text(clustered_with_label(2), 8));
       }},
      {id_mark_threshold, "-1", id_reorder,
       [](Dialog& d) { EXPECT_EQ(reorder_key, d.get_int(id_reorder_key)); }},
      {id_delete_limit, "abc", id_remove_labels,
       [&](Dialog&) {
         int32_t labelled = 0;
         for (int32_t i = 1; i <= n_events; ++i) labelled += sub_cluster_assignments[i] != 0;
         EXPECT_EQ(labelled, 0);
       }},
      {id_mark_threshold, "-1", id_delete_clusters,
       [&](Dialog& d) {
         wait_for_worker(d);
         EXPECT_EQ(n_clusters, 0);
       }},
  };
  responder_.expect_message_box(platform::answer_ok, "All sub-cluster labelling removed");
  responder_.expect_message_box(platform::answer_yes, "This will delete all the clusters!");
  std::map<int, std::string> in_use;
  run([&](Dialog& d) {
    d.user_select(id_reorder_key, 6);
    d.user_set_int(id_delete_spin, 2000);  // an S/N limit of 200: every cluster is below it
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.box) + " \"" + c.text + "\", " + std::to_string(c.button));
      // The value in use: what the box showed unless it held a refused value.
      if (!d.is_refused(c.box)) {
        const std::string text = d.get_text(c.box);
        in_use[c.box] = text.substr(text.find_first_not_of(' '));
      }
      const std::string shown = in_use[c.box];
      d.user_set_text(c.box, c.text);
      ASSERT_TRUE(d.is_refused(c.box));
      EXPECT_TRUE(d.refusal(c.box).ends_with("; " + shown + " stays in use")) << d.refusal(c.box);
      EXPECT_TRUE(d.user_press(c.button));
      c.check(d);
    }
    // The score threshold box is rewritten by nothing that ran: it still
    // shows -1 with its reason.
    EXPECT_EQ(d.refusal(id_mark_threshold),
              "Not taken: \"-1\" is out of range; the value must be 0 or more; 2.5 stays in use");
  });
  platform::run_log_clear();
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

// Events labelled in clusters 1 and 2 belong to the sort in memory: a work
// file opened over it (one the program wrote, which holds no labels)
// leaves no marked event. Delete labelled finds none to take out of the
// file's clusters, and renumbering by marked events has none to go by.
TEST_F(PostProcessDialogTest, AnOpenedWorkFileHasNoMarkedEventsOfTheSortBefore) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bw_post_wrk_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path_before = recording_file_path;
  const int32_t key_before = reorder_key;
  recording_file_path = (dir / "rec.ns5").string();
  const std::string file = (dir / "sorted.wrk").string();
  std::string error;
  ASSERT_TRUE(write_work_file_v8(file, error)) << error;
  const std::vector<int32_t> clusters = [] {
    std::vector<int32_t> c;
    for (int32_t i = 1; i <= n_events; ++i) c.push_back(event_cluster[i]);
    return c;
  }();
  int32_t labelled = 0;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 1 || event_cluster[i] == 2) sub_cluster_assignments[i] = 1, ++labelled;
  ASSERT_GT(labelled, 0);

  responder_.expect_file_dialog(file);
  responder_.expect_message_box(platform::answer_ok, "Retrieved file " + file);
  open_work_file_menu();
  responder_.expect_message_box(platform::answer_yes, "This will delete        0 marked events from clusters!");
  responder_.expect_message_box(platform::answer_ok, "There are no marked events!");
  clear_message_log();
  run([](Dialog& d) {
    d.user_press(id_delete_labelled);
    d.user_select(id_reorder_key, 9);
    d.user_press(id_reorder);
  });
  EXPECT_TRUE(message_log_contains("Post-processing:       0 marked events removed from clusters"));
  for (int32_t i = 1; i <= n_events; ++i) ASSERT_EQ(event_cluster[i], clusters[size_t(i - 1)]) << "event " << i;
  recording_file_path = path_before;
  reorder_key = key_before;
  std::filesystem::remove_all(dir);
}

TEST_F(PostProcessDialogTest, EventBasedRecordingKeepsTheDeletionRowOffAfterAWorker) {
  continuous_recording = false;
  run([](Dialog& d) {
    EXPECT_FALSE(d.is_enabled(id_delete_clusters));
    EXPECT_FALSE(d.is_enabled(id_delete_limit));
    EXPECT_FALSE(d.is_enabled(id_delete_spin));
    d.user_press(id_reclaim);
    EXPECT_TRUE(platform::pump_until([] { return !post_process_worker_running.load(); }, std::chrono::seconds(60)));
    platform::pump_until([&d] { return d.is_enabled(id_ok); }, std::chrono::seconds(60));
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
        EXPECT_TRUE(platform::pump_until([] { return !post_process_worker_running.load(); }, std::chrono::seconds(60)));
        platform::pump_until([&d] { return !d.busy(); }, std::chrono::seconds(60));
        EXPECT_NE(d.get_text(id_restored), int_text(0, 8)) << "lost spikes were reclaimed";
      },
      false);
  EXPECT_TRUE(lost_events_test::capture_events() == before);
}

// The close box (as Undo) after a dialog opened over this one from a
// window (as a double click opens View or Compare cluster pairs): when
// that dialog changed the clusters, putting the opening snapshot back
// would take its change back too, so the dialog says so as soon as the
// other one closes, and the clusters stay. A dialog over it that keeps an
// undo copy of its own (Compare's merge, then its Undo) leaves this one's
// copy as it was: the clusters are as this dialog left them and Undo puts
// back the opening state. When only the templates changed over it, the
// dialog says that its Undo takes them back too, and Undo does. Running
// work that held the state as the other dialog opened changed nothing of
// that dialog's doing: Undo puts back the opening state.
TEST_F(PostProcessDialogTest, CancelLeavesWhatADialogOpenedOverItChanged) {
  struct Case {
    const char* over;
    void (*act)();
    std::vector<const char*> boxes;
    bool undone;
    bool busy_at_opening = false;  // running work holds the state as the dialog over it opens
  };
  const Case cases[] = {
      {"a cluster deleted",
       [] {
         SortingStateLock state;
         delete_cluster(1);
       },
       {"The clusters were changed in a dialog opened over this one. Undo would take those changes back too",
        undo_withdrawn_text},
       false},
      {"nothing", [] {}, {"All changes undone!"}, true},
      {"a deletion undone with its own copy",
       [] {
         UndoCopy own;
         SortingStateLock state;
         ASSERT_TRUE(save_undo_state(own));
         delete_cluster(1);
         ASSERT_TRUE(restore_undo_state(own));
       },
       {"All changes undone!"}, true},
      {"a template recalculated",
       [] {
         SortingStateLock state;
         cluster_templates.at(1, 1, 1) += 7.0f;
       },
       {"The clusters are as this dialog left them, but a dialog opened over it changed the templates. Undo puts "
        "back the copy this dialog took, and takes those changes back too.",
        "All changes undone!"},
       true},
      {"nothing, the state busy as it opened (a busy state is no change)", [] {}, {"All changes undone!"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    const int32_t clusters = n_clusters;
    const lost_events_test::EventState before = lost_events_test::capture_events();
    const float template_value = cluster_templates(1, 1, 1);
    for (const char* box : c.boxes) responder_.expect_message_box(platform::answer_ok, box);
    run(
        [&](Dialog& d) {
          d.user_press(id_reorder);  // a change of the dialog's own: the clusters renumbered
          std::optional<HeldSortingState> busy;
          if (c.busy_at_opening) busy.emplace();
          OpenDialog over(109, "Compare cluster pairs");
          busy.reset();
          c.act();
        },
        false);
    EXPECT_EQ(n_clusters, c.undone ? clusters : clusters - 1);
    if (c.undone) {
      EXPECT_TRUE(lost_events_test::capture_events() == before);
      EXPECT_EQ(cluster_templates(1, 1, 1), template_value);
    }
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
}

// Undo (and the close box) puts back the state of the opening: while
// another thread keeps the sorting state it is refused with its reason and
// the dialog stays open with the changes; once the state is free it
// undoes them.
TEST_F(PostProcessDialogTest, UndoIsRefusedWhileRunningWorkKeepsTheState) {
  const lost_events_test::EventState before = lost_events_test::capture_events();
  for (int i = 0; i < 2; ++i)
    responder_.expect_message_box(platform::answer_ok,
                                  "Running work is changing the sorting state; undo the changes when it has finished");
  responder_.expect_message_box(platform::answer_ok, "All changes undone!");
  run(
      [&](Dialog& d) {
        {
          // A change of the dialog's (as its commands make them).
          SortingStateLock state;
          for (int32_t i = 1; i <= n_events; ++i)
            if (event_cluster[i] == 1) event_cluster[i] = 0;
        }
        const lost_events_test::EventState changed = lost_events_test::capture_events();
        ASSERT_FALSE(changed == before);
        {
          HeldSortingState held;
          d.user_press(2);
          d.user_cancel();
          EXPECT_TRUE(d.is_running()) << "closed while the state was held";
          EXPECT_TRUE(lost_events_test::capture_events() == changed);
        }
      },
      false);
  EXPECT_TRUE(lost_events_test::capture_events() == before);
}

// While running work keeps the sorting state longer than a command waits
// (a long autosave here, held by another thread), each command that
// changes the events or clusters says why it is refused, never waits for
// the work to end, and changes nothing.
TEST_F(PostProcessDialogTest, EditsWhileTheStateIsBusyAreRefusedWithTheirReason) {
  struct Command {
    int id;
    const char* what;
  };
  const Command commands[] = {
      {id_remove_labels, "remove the labels"},       {id_delete_labelled, "delete the marked events"},
      {1099, "mark the duplicates"},                 {1087, "remove the duplicates"},
      {1067, "relocate the events"},                 {id_reorder, "reorder the clusters"},
  };
  for (const Command& c : commands)
    responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                           c.what + " when it has finished");
  const lost_events_test::EventState before = lost_events_test::capture_events();
  run([&](Dialog& d) {
    for (const Command& c : commands) {
      SCOPED_TRACE(c.what);
      LockHolder<int32_t> holder([] { return n_clusters; });
      const int32_t clusters = n_clusters;
      d.user_press(c.id);
      EXPECT_FALSE(holder.released()) << "the command waited for the running work to end";
      EXPECT_EQ(holder.seen(), clusters);
      EXPECT_TRUE(lost_events_test::capture_events() == before);
    }
  });
}

// A step of the deletion limit while the state is busy: the limit is in
// effect at once, the count of clusters below it is shown once the state
// is free; meanwhile its box shows no count (the one shown was for the
// limit before), and the run log says which count waits.
TEST_F(PostProcessDialogTest, DeletionLimitStepWhileTheStateIsBusyCountsOnceItIsFree) {
  run([&](Dialog& d) {
    const std::string count_before = d.get_text(1052);
    {
      LockHolder<int32_t> holder([] { return 0; });
      platform::run_log_clear();
      d.user_set_int(id_delete_spin, 2000);
      EXPECT_FALSE(holder.released()) << "the step waited for the running work to end";
      EXPECT_FLOAT_EQ(snr_threshold, 200.0f);
      EXPECT_EQ(d.get_text(1052), "");
      EXPECT_EQ(platform::run_log_lines(),
                std::vector<std::string>{"Post-processing: the count of clusters with S/N < 200 is made once running "
                                         "work lets the sorting state go"});
      holder.seen();
    }
    const std::string every_cluster = int_text(n_clusters, 6);
    ASSERT_NE(count_before, every_cluster);
    EXPECT_TRUE(platform::pump_until([&] { return d.get_text(1052) == every_cluster; }, std::chrono::seconds(60)))
        << d.get_text(1052);
  });
}

}  // namespace
