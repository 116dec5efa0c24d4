// The manual split dialog: the delete, merge and Revert rules on a pair
// whose trials are set by hand, the slider discarding edits, the case
// messages, the sigma box and the swatches; and the dialog answering a
// merge and split for real ("Split as shown", Revert then Split as shown,
// a slider move and a delete, closing it), with no lock held while it is
// open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../clustering/two_unit_fixture.h"
#include "../core/lock_holder.h"
#include "../templates/pc_fixture.h"
#include "clustering/split_state.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/open_dialogs.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "numerics/number_to_text.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "replaced_hook.h"
#include "resources.h"

namespace {

constexpr int id_message = 1004, id_help = 1077, id_split = 1014, id_revert = 1067, id_slider = 1000,
              id_sigma = 1005;

std::vector<int16_t> shown_labels() {
  std::vector<int32_t> events;
  list_pair_events(n_template1, n_template2, events);
  std::vector<int16_t> out;
  for (int32_t e : events) out.push_back(sub_cluster_assignments[e]);
  return out;
}

class ManualSplitDialog : public ::testing::Test {
 protected:
  ReplacedHook<SortingHooks> keep_sorting_hooks_{sorting_hooks};
  void SetUp() override {
    sorting_hooks = SortingHooks{};
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    resources::register_dialog_templates();
    saved_sigma_ = starting_sigma;
    saved_min_ = min_cluster_size;
  }
  void TearDown() override {
    starting_sigma = saved_sigma_;
    min_cluster_size = saved_min_;
    sigma_trial_cluster_map.clear();
    sigma_trial_cluster_map_rows = 0;
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }
  // Eight events alternating between clusters 1 and 2 (points 1, 3, 5, 7
  // in cluster 1), and the labels of three trials by point.
  void eight_points(const std::vector<std::vector<int8_t>>& trials) {
    cluster_test::make_line_recording(8, 30000, 25.0f, 3.0f, 20000);
    for (int32_t e = 0; e < 8; ++e) {
      cluster_test::add_unit_spike(double(500 + 3000 * e), 0.0f, 50.0f, 100.0f);
      cluster_test::add_event(500 + 3000 * e, 0.0f, 3, 1 + e % 2);
    }
    n_clusters = 2;
    n_template1 = 1;
    n_template2 = 2;
    sigma_trial_cluster_map.assign(8 * size_t(max_split_trials), 0);
    sigma_trial_cluster_map_rows = 8;
    for (size_t t = 0; t < trials.size(); ++t)
      std::copy(trials[t].begin(), trials[t].end(), sigma_trial_cluster_map.begin() + long(8 * t));
  }
  float saved_sigma_ = 0.0f;
  int32_t saved_min_ = 50;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ManualSplitDialog, ButtonRules) {
  // Trial 1's labels by point, the buttons pressed in order ("r" Revert,
  // "d1".."d4" delete a row, "m1".."m3" merge a row with the next, "s2"
  // slider to trial 2), and the labels on show afterwards. Trial 2 is
  // {1, 1, 2, 2, 1, 1, 2, 2}.
  struct Case {
    const char* what;
    std::vector<int8_t> labels;
    std::vector<std::string> presses;
    std::vector<int16_t> shown;
  };
  const std::vector<Case> cases = {
      {"five subclusters, delete row 1", {1, 2, 3, 4, 5, 10, 12, 1}, {"d1"}, {10, 1, 2, 3, 4, 10, 12, 10}},
      {"delete row 1 twice", {1, 2, 3, 1, 2, 3, 1, 2}, {"d1", "d1"}, {10, 10, 1, 10, 10, 1, 10, 10}},
      {"delete row 4", {1, 2, 3, 4, 5, 6, 4, 11}, {"d4"}, {1, 2, 3, 10, 4, 5, 10, 11}},
      {"merge rows 1 and 2", {1, 2, 3, 4, 5, 6, 1, 2}, {"m1"}, {1, 1, 2, 3, 4, 5, 1, 1}},
      {"merge rows 3 and 4 of three subclusters", {1, 2, 3, 1, 2, 3, 1, 2}, {"m3"}, {1, 2, 3, 1, 2, 3, 1, 2}},
      {"Revert", {1, 2, 3, 4, 1, 2, 3, 4}, {"r"}, {1, 2, 1, 2, 1, 2, 1, 2}},
      // After Revert a delete writes every working label below 10; points
      // labelled 10 and up keep Revert's 1 or 2.
      {"Revert then delete row 2", {1, 2, 3, 10, 2, 1, 11, 3}, {"r", "d2"}, {1, 10, 2, 2, 10, 1, 1, 2}},
      // A merge writes only the labels it changes.
      {"Revert then merge rows 2 and 3", {1, 2, 3, 4, 1, 2, 3, 10}, {"r", "m2"}, {1, 2, 2, 3, 1, 2, 2, 2}},
      {"a slider move discards the edits", {1, 2, 3, 4, 1, 2, 3, 4}, {"d1", "m1", "s2"}, {1, 1, 2, 2, 1, 1, 2, 2}},
      {"a delete after a slider move", {1, 2, 3, 4, 1, 2, 3, 4}, {"r", "s2", "d2"}, {1, 1, 10, 10, 1, 1, 10, 10}},
  };
  for (const Case& c : cases) {
    eight_points({c.labels, {1, 1, 2, 2, 1, 1, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1}});
    split_trial = 1;
    ugm_message = 3;
    std::vector<int16_t> got;
    responder_.expect_dialog(162, [&](platform::Dialog& d) {
      EXPECT_EQ(d.get_int(id_slider), 1) << c.what;
      for (const std::string& p : c.presses) {
        const int id = p == "r"    ? id_revert
                       : p[0] == 'd' ? std::vector<int>{1081, 1087, 1091, 1093}[size_t(p[1] - '1')]
                       : p[0] == 'm' ? std::vector<int>{1099, 1095, 1097}[size_t(p[1] - '1')]
                                     : 0;
        if (p[0] == 's')
          EXPECT_TRUE(d.user_set_int(id_slider, p[1] - '0'));
        else
          EXPECT_TRUE(d.user_press(id)) << p;
      }
      got = shown_labels();
      d.user_cancel();
    });
    manual_split_dialog(3);
    EXPECT_TRUE(responder_.all_used());
    EXPECT_EQ(got, c.shown) << c.what;
    EXPECT_EQ(ugm_message, 3) << "closing leaves the case";
    cluster_test::close_all();
  }
}

TEST_F(ManualSplitDialog, OpeningFieldsHelpAndSplitAsShown) {
  eight_points({{1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 3, 1, 2, 3, 1, 2}});
  starting_sigma = 0.25f;  // trial 1: 0.25 -> 0.3 (halves up); trial 3: 0.3025 -> 0.3
  subcluster_colours[1] = 0x0000FF;
  subcluster_colours[4] = 0x00FF00;
  for (int32_t message : {1, 3, 4}) {
    const std::string text = message == 1   ? "Pair could not be split"
                             : message == 3 ? "Three clusters appear to be present"
                                            : "Two clusters + possibly spurious clusters present";
    split_trial = 2;
    ugm_message = message;
    responder_.expect_dialog(162, [&](platform::Dialog& d) {
      EXPECT_EQ(d.get_text(id_message), text);
      int lo = 0, hi = 0;
      d.get_range(id_slider, lo, hi);
      EXPECT_EQ(lo, 1);
      EXPECT_EQ(hi, 3);
      EXPECT_EQ(d.get_int(id_slider), 2) << "starts at the chosen trial";
      EXPECT_EQ(shown_labels(), (std::vector<int16_t>{1, 2, 1, 2, 1, 2, 1, 2}));
      EXPECT_EQ(d.get_text(id_sigma), "   0.3");  // sigma to one decimal, 6 characters
      EXPECT_EQ(d.control(1234).colour_bgr, 0x0000FFu);
      EXPECT_EQ(d.control(1237).colour_bgr, 0x00FF00u);
      d.user_set_int(id_slider, 1);
      EXPECT_EQ(split_trial, 1);
      EXPECT_EQ(d.get_text(id_sigma), "   0.3");  // sigma to one decimal, 6 characters
      d.user_set_int(id_slider, 3);
      EXPECT_EQ(shown_labels(), (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 1, 2}));
      d.user_press(id_help);
      EXPECT_TRUE(d.is_running()) << "help leaves the dialog open";
      d.user_press(id_split);
    });
    responder_.expect_dialog(173, [](platform::Dialog& h) {
      EXPECT_EQ(h.title(), "Guided merge and split help");
      EXPECT_EQ(h.get_text(1005), "Manual sigma selection");
      EXPECT_NE(h.get_text(1004).find("Revert followed by Split as shown changes nothing"), std::string::npos);
      h.user_press(1);
    });
    manual_split_dialog(3);
    EXPECT_TRUE(responder_.all_used());
    EXPECT_EQ(ugm_message, 10);
    EXPECT_EQ(split_trial, 3);
    EXPECT_EQ(shown_labels(), (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 1, 2})) << "the labels stay for the split";
  }
  EXPECT_EQ(manual_split_sigma_text(1), "   0.3");
  starting_sigma = 0.24f;
  EXPECT_EQ(manual_split_sigma_text(1), "   0.2");  // 0.24 to one decimal
}

// While another thread keeps the sorting state (an autosave writing it),
// each button that changes the labels on show is refused with its reason
// and changes none: Revert, a delete and a merge; a move of the slider
// waits (it shows where it was moved) and shows its trial once the state
// is free, as a key waits. The opening, on the GUI thread, is refused the
// same way, and the dialog does not open.
TEST_F(ManualSplitDialog, ControlsAreRefusedWhileRunningWorkKeepsTheState) {
  eight_points({{1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 3, 1, 2, 3, 1, 2}});
  struct Case {
    const char* what;
    const char* refusal;  // none: it waits
    std::function<void(platform::Dialog&)> act;
  } cases[] = {
      {"slider", nullptr, [](platform::Dialog& d) { d.user_set_int(id_slider, 2); }},
      {"Revert", "go back to the pair", [](platform::Dialog& d) { d.user_press(id_revert); }},
      {"delete", "delete the subcluster", [](platform::Dialog& d) { d.user_press(1081); }},
      {"Merge", "merge the subclusters", [](platform::Dialog& d) { d.user_press(1099); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    split_trial = 3;
    ugm_message = 3;
    responder_.expect_dialog(162, [&c](platform::Dialog& d) {
      const std::vector<int16_t> shown = shown_labels();
      ASSERT_EQ(shown, (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 1, 2}));
      {
        HeldSortingState held;
        c.act(d);
        EXPECT_EQ(shown_labels(), shown);
        EXPECT_EQ(split_trial, 3);
        EXPECT_EQ(d.get_int(id_slider), c.refusal ? 3 : 2) << "the slider shows the trial in effect, or where moved";
      }
      if (!c.refusal) {
        ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
        EXPECT_EQ(split_trial, 2) << "the move waited, and is made";
        EXPECT_EQ(shown_labels(), (std::vector<int16_t>{1, 2, 1, 2, 1, 2, 1, 2}));
      }
      d.user_cancel();
    });
    if (c.refusal)
      responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                             c.refusal + " when it has finished");
    manual_split_dialog(3);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  // The dialog that opens it (Compare cluster pairs' Re-split) is told
  // nothing: a refused opening was never a dialog over it, and the
  // clusters did not change.
  OpenDialog below(109, "Compare cluster pairs");
  bool told = false;
  below.on_resume([&told](const DialogChanges&) { told = true; });
  HeldSortingState held;
  responder_.expect_message_box(platform::answer_ok,
                                "Running work is changing the sorting state; open the manual split when it has "
                                "finished");
  ugm_message = 3;
  manual_split_dialog(3);
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(ugm_message, 3) << "as when the dialog is closed";
  EXPECT_FALSE(told);
}

// A stand-in judge: the first trial with exactly two subclusters of at
// least min_cluster_size points.
void install_fake_judge() {
  sorting_hooks.merge_and_split_pair = [](SplitWorkingSet& w, int32_t T, std::array<int32_t, 100>& list,
                                          int32_t& n_split, int32_t& chosen, bool& found) {
    list.fill(0);
    n_split = 0;
    chosen = 0;
    found = false;
    for (int32_t t = 1; t <= T; ++t) {
      int32_t big = 0;
      for (int32_t s = 1; s <= 100; ++s) big += w.sizes(s, t) >= min_cluster_size;
      if (big != 2) continue;
      for (int32_t s = 1; s <= 10; ++s)
        if (w.sizes(s, t) > 0) list[size_t(n_split++)] = s;
      chosen = t;
      found = n_split >= 2;
      return;
    }
  };
}

TEST_F(ManualSplitDialog, AnswersAMergeAndSplit) {
  // Two units mixed over clusters 1 and 2; Merge and split forced to the
  // dialog ("Pair could not be split"), answered four ways.
  struct Case {
    const char* what;
    std::function<void(platform::Dialog&)> answer;
    bool changed;
  };
  std::vector<int16_t> at_split;  // labels on show when the dialog ended
  const std::vector<Case> cases = {
      {"Split as shown", [](platform::Dialog& d) { d.user_press(id_split); }, true},
      {"Revert, Split as shown",
       [](platform::Dialog& d) {
         d.user_press(id_revert);
         d.user_press(id_split);
       },
       false},
      {"closed", [](platform::Dialog& d) { d.user_cancel(); }, false},
      {"finest trial, row 1 deleted, Split as shown",
       [](platform::Dialog& d) {
         d.user_set_int(id_slider, 1);
         d.user_press(1081);
         d.user_press(id_split);
       },
       true},
  };
  for (const Case& c : cases) {
    two_units::make_cluster(300);
    pc_test::default_pc_settings();
    int32_t seen2 = 0;
    for (int32_t e = 1; e <= n_events; ++e)
      event_cluster[e] = two_units::event_unit[size_t(e)] == 1 ? 1 : (seen2++ % 3 == 0 ? 1 : 2);
    n_clusters = 2;
    make_cluster_template(1);
    make_cluster_template(2);
    ASSERT_TRUE(ensure_pair_capacity(1));
    n_bw_pairs = 1;
    install_fake_judge();
    min_cluster_size = 50;
    const std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
    const float sigma_before = fixed_split_sigma;
    int32_t chosen = 0;
    responder_.expect_dialog(162, [&](platform::Dialog& d) {
      EXPECT_FALSE(sorting_state_held_by_this_thread()) << c.what;
      EXPECT_EQ(d.get_text(id_message), "Pair could not be split");
      chosen = d.get_int(id_slider);
      c.answer(d);
      at_split = shown_labels();
    });
    const UgmResult r = apply_ugm_decision(1, true);
    EXPECT_TRUE(responder_.all_used()) << c.what;
    EXPECT_GE(chosen, 1);
    EXPECT_EQ(r.split_applied, c.changed) << c.what;
    EXPECT_FALSE(r.refused) << c.what;
    EXPECT_EQ(fixed_split_sigma, sigma_before) << "a dialog forced by the user leaves the fixed sigma";
    const std::vector<int32_t> after(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
    if (!c.changed) {
      EXPECT_EQ(after, before) << c.what;
    } else if (std::string(c.what) == "Split as shown") {
      // The chosen trial holds the two units apart.
      const auto comp = two_units::cluster_composition();
      for (int32_t k : {1, 2}) {
        const auto [u1, u2] = comp.at(k);
        EXPECT_GE(double(std::max(u1, u2)) / double(u1 + u2), 0.95) << "cluster " << k;
      }
    } else {
      // Every event on show as deleted (label 10) left the pair.
      int32_t deleted = 0;
      std::vector<int32_t> events;
      for (int32_t e = 1; e <= n_events; ++e)
        if (before[size_t(e - 1)] != 0) events.push_back(e);
      for (size_t m = 0; m < events.size(); ++m)
        if (at_split[m] == 10) {
          ++deleted;
          EXPECT_EQ(event_cluster[events[m]], 0);
        }
      EXPECT_GT(deleted, 0);
    }
    if (std::string(c.what) == "closed") {
      const auto lines = platform::run_log_lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Unrecognised ugm_message"), lines.end());
    }
    cluster_test::close_all();
  }
}

}  // namespace
