// While status lists exist, every command that makes templates leaves, once
// it has let the sorting state go, the lists a fresh Make status lists
// gives from the templates as they are: each pair's correlation, overlap,
// template shift, shifted cluster and channel flag. The user's decisions
// on the pairs (distinct, examined) stay where no cluster came or went.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/default_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/state_lock.h"
#include "detection/detection_run.h"
#include "detection/event_detection_dialog.h"
#include "review/cluster_view_dialog.h"
#include "../templates/template_dump.h"
#include "sweeping_answers.h"

namespace {

// Answers every question with OK (Yes where it asks yes or no), closes the
// read's Messages dialog, and works each dialog the case opens by the
// steps given for it, in turn; any other dialog is not asked for.
class ListAnswers : public SweepingAnswers {
 public:
  std::map<int, std::deque<std::function<void(platform::Dialog&)>>> steps;
  // What a dialog is answered with once its steps have been used.
  std::map<int, std::function<void(platform::Dialog&)>> then;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    SweepingAnswers::on_message_box(r);
    return (r.flags & platform::mb_yes_no) == platform::mb_yes_no ? platform::answer_yes : platform::answer_ok;
  }
  void on_modal_dialog(platform::Dialog& d) override {
    if (closed_as_messages(d)) return;
    auto it = steps.find(d.template_id());
    if ((it == steps.end() || it->second.empty()) && then.count(d.template_id()) > 0) {
      then[d.template_id()](d);
      return;
    }
    if (it == steps.end() || it->second.empty()) {
      ADD_FAILURE() << "dialog " << d.template_id() << " opened";
      d.user_cancel();
      return;
    }
    auto step = std::move(it->second.front());
    it->second.pop_front();
    step(d);
  }
};

class StatusListsFollow : public DemoCommandsTest<ListAnswers> {
 protected:
  StatusListsFollow() : DemoCommandsTest("bw_status_lists_follow") {}

 private:
  // The demo opened again for each case goes into the recent-file list;
  // each case works from the default settings: the list, its menu and the
  // settings are put back as they were.
  RecentFilesKept recent_;
  SettingsKept settings_;
  const bool interrupt_ = interrupt_requested.load();

 protected:
  void TearDown() override {
    DemoCommandsTest::TearDown();
    interrupt_requested.store(interrupt_);
  }
};

// Until the dialog has done its work and given its controls back.
bool settled(platform::Dialog& d, int control = 1) {
  return platform::pump_until([&] { return !d.busy() && d.is_enabled(control); }, std::chrono::seconds(60));
}

// Presses the buttons in turn (each once the dialog has settled), then OK.
std::function<void(platform::Dialog&)> presses(std::vector<int> buttons) {
  return [buttons](platform::Dialog& d) {
    for (int b : buttons) {
      ASSERT_TRUE(settled(d)) << "before " << b;
      d.user_press(b);
    }
    ASSERT_TRUE(settled(d));
    if (d.is_running()) d.user_press(1);
  };
}

// Compare cluster pairs on clusters 1 and 2, the buttons pressed in turn.
std::function<void(platform::Dialog&)> on_clusters_1_and_2(std::vector<int> buttons) {
  return [buttons](platform::Dialog& d) {
    ASSERT_TRUE(settled(d));
    d.user_set_text(1004, "1");
    d.user_set_text(1005, "2");
    presses(buttons)(d);
  };
}

// Post-processing with the alignment score limit at 7.5, the buttons
// pressed in turn.
std::function<void(platform::Dialog&)> at_alignment_limit_7_5(std::vector<int> buttons) {
  return [buttons](platform::Dialog& d) {
    ASSERT_TRUE(settled(d));
    d.user_set_text(1056, "7.5");
    presses(buttons)(d);
  };
}

// Each pair's user decisions.
std::vector<int> pair_marks() {
  std::vector<int> v;
  for (int32_t k = 1; k <= n_bw_pairs; ++k) v.push_back((pair_user_distinct[k] ? 1 : 0) + (pair_examined[k] ? 2 : 0));
  return v;
}

// Every third event of cluster k labelled 1.
void label_every_third_of(int32_t k) {
  int32_t i = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k && i++ % 3 == 0) sub_cluster_assignments[e] = 1;
}

struct Command {
  std::string what;
  std::function<void()> before = {};
  // The command's routine, and the steps of the dialogs it opens.
  std::string routine;
  std::map<int, std::deque<std::function<void(platform::Dialog&)>>> steps = {};
  // Clusters come or go: the pairs' decisions are not compared.
  bool changes_the_clusters = false;
  // The command undoes the change it first made: it may leave the
  // templates and lists as they were.
  bool undoes = false;
  // The demo's clusters as it opens them (without templates), instead of
  // those Event detection and Convert channels to clusters make.
  bool demo_clusters = false;
  std::map<int, std::function<void(platform::Dialog&)>> then = {};
};

constexpr int realign = 119, post_process = 141, view = 108, compare = 109, guided = 142, decision = 143;

TEST_F(StatusListsFollow, EveryCommandThatMakesTemplatesLeavesTheListsAFreshMakeGives) {
  namespace vid = view_ids;
  const std::vector<Command> commands = {
      {"Realign: Realign All templates", {}, "realign_dialog", {{realign, {presses({1081})}}}},
      {"Realign: Realign All events", {}, "realign_dialog", {{realign, {presses({1077})}}}},
      {"Realign: Realign the templates of cluster 2", [] { current_cluster = 2; }, "realign_dialog",
       {{realign, {presses({1014})}}}},
      {"Realign: Realign the events of cluster 2", [] { current_cluster = 2; }, "realign_dialog",
       {{realign, {presses({1067})}}}},
      {"Realign: Realign All templates, then Undo", {}, "realign_dialog", {{realign, {presses({1081, 1093})}}},
       false, true},
      {"Realign: Realign All events, then Undo", {}, "realign_dialog", {{realign, {presses({1077, 1091})}}},
       false, true},
      {"Post-processing: alignment limit 7.5, Remove",
       {},
       "post_process_dialog",
       {{post_process, {at_alignment_limit_7_5({1091})}}},
       true},
      {"Post-processing: alignment limit 7.5, Mark, Delete labelled",
       {},
       "post_process_dialog",
       {{post_process, {at_alignment_limit_7_5({1097, 1081})}}},
       true},
      {"Post-processing: Reclaim", {}, "post_process_dialog", {{post_process, {presses({1077})}}}, true},
      {"Post-processing: Remove, then Undo",
       {},
       "post_process_dialog",
       {{post_process, {at_alignment_limit_7_5({1091, 2})}}},
       true, true},
      {"View: a subcluster made a cluster", [] { current_cluster = 2; label_every_third_of(2); },
       "view_clean_split_clusters", {{view, {presses({vid::split_buttons[1]})}}}, true},
      {"View: labelled events deleted", [] { current_cluster = 2; label_every_third_of(2); },
       "view_clean_split_clusters", {{view, {presses({vid::delete_buttons[1]})}}}},
      {"View: Realign", [] { current_cluster = 2; }, "view_clean_split_clusters",
       {{view, {presses({vid::realign})}}}},
      {"Compare cluster pairs: Merge -| on clusters 1 and 2",
       {},
       "compare_cluster_pairs_dialog",
       {{compare, {on_clusters_1_and_2({1067})}}},
       true},
      {"Compare cluster pairs: Re-split clusters 1 and 2",
       {},
       "compare_cluster_pairs_dialog",
       {{compare, {on_clusters_1_and_2({1087})}}},
       true},
      {"Compare cluster pairs: Merge, then Undo",
       {},
       "compare_cluster_pairs_dialog",
       {{compare, {on_clusters_1_and_2({1067, 1099})}}},
       true, true},
      {"Guided merge: the first pair merged",
       {},
       "guided_merge_dialog",
       {{guided,
         {[](platform::Dialog& d) {
           d.user_press(1067);
           ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1067) && !d.busy(); },
                                            std::chrono::seconds(60)));
           d.user_press(1);
         }}},
        {decision, {[](platform::Dialog& q) { q.user_press(1014); }}}},
       true, false, false,
       // Then Finish.
       {{decision, [](platform::Dialog& q) { q.user_press(1081); }}}},
      {"Recalculate templates of the demo's clusters", {}, "recalculate_templates", {}, false, false, true},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.what);
    close_recording();
    set_default_parameters();
    open_demo(16);
    if (!c.demo_clusters) {
      // Nothing asks the detection to stop (an exit made by another test may
      // have asked it).
      interrupt_requested.store(false);
      event_detection_thread(nullptr);
      ASSERT_GT(n_events, 100);
      run("convert_channels_to_clusters");
    }
    ASSERT_GE(n_clusters, 4);
    for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
    {
      SortingStateLock state;
      if (c.before) c.before();
      make_status_lists();
    }
    ASSERT_GT(n_bw_pairs, 0);
    // Some decisions of the user's (not on pair 6, clusters 2 and 3, which
    // the guided merge offers first).
    for (int32_t k = 1; k <= n_bw_pairs; ++k) {
      pair_user_distinct[k] = k % 5 == 0;
      pair_examined[k] = k % 4 == 0;
    }
    const std::vector<float> lists_before = pair_entries();
    const std::vector<int> marks_before = pair_marks();
    const std::vector<float> templates_before = template_dump();
    answers_.steps = c.steps;
    answers_.then = c.then;
    run(c.routine);
    ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
    for (const auto& [id, left] : answers_.steps) EXPECT_TRUE(left.empty()) << "dialog " << id << " did not open";
    const std::vector<float> lists_after = pair_entries();
    const std::vector<int> marks_after = pair_marks();
    if (!c.undoes) {
      EXPECT_NE(template_dump(), templates_before) << "the command made no template: the case shows nothing";
    }
    // Made afresh from the templates as they are now.
    {
      SortingStateLock state;
      make_status_lists();
    }
    const std::vector<float> fresh = pair_entries();
    if (!c.undoes) {
      EXPECT_NE(fresh, lists_before) << "the templates the command made give the same lists: the case shows nothing";
    }
    ASSERT_EQ(lists_after.size(), fresh.size());
    int32_t differing = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
      if (lists_after[i] != fresh[i]) ++differing;
    EXPECT_EQ(differing, 0) << "values of the status lists differ from those a fresh make gives";
    if (!c.changes_the_clusters) {
      EXPECT_EQ(marks_after, marks_before) << "the user's decisions on the pairs changed";
    }
  }
}

}  // namespace
