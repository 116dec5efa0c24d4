// A dialog's values derived from the clusters (its counts, the fields of
// the cluster or pair it shows) follow the templates and status lists made
// again as a step lets the sorting state go: after the step each equals
// what the dialog shows when opened afresh. Post-processing's Delete acts
// only on the clusters its count showed below the limit, and refuses with
// the reason when they changed before the press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../core/lock_holder.h"
#include "app/default_settings.h"
#include "autosort/autosort_dialog.h"
#include "autosort/autosort_state.h"
#include "autosort/make_status_lists_dialog.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/review_settings.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "pairs/compare_pairs_dialog.h"
#include "persistence/work_file_items.h"
#include "platform/run_log.h"
#include "review/cluster_renumbering.h"
#include "review/post_process_dialog.h"
#include "sweeping_answers.h"
#include "templates/cluster_refresh.h"
#include "../templates/template_dump.h"

namespace {

using platform::Dialog;

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Answers every question with Yes (OK where it has no Yes), keeping it;
// works each dialog the test names by its handler (closed with OK after
// it, when the handler left it open); the read's Messages dialog is closed
// with OK.
class ValueAnswers : public SweepingAnswers {
 public:
  std::map<int, std::function<void(Dialog&)>> dialogs;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    SweepingAnswers::on_message_box(r);
    return (r.flags & platform::mb_yes_no) == platform::mb_yes_no ? platform::answer_yes : platform::answer_ok;
  }
  void on_modal_dialog(Dialog& d) override {
    if (closed_as_messages(d)) return;
    const auto it = dialogs.find(d.template_id());
    if (it == dialogs.end()) {
      ADD_FAILURE() << "dialog " << d.template_id() << " opened";
      d.user_cancel();
      return;
    }
    it->second(d);
    if (d.is_running()) d.user_press(1);
  }
};

namespace pp {
constexpr int dialog = 141, ok = 1, delete_spin = 1007, measure = 1018, delete_limit = 1035, below = 1052,
              mark_threshold = 1056, mark_aligned = 1097, reclaim = 1077, delete_labelled = 1081,
              delete_clusters = 1093, low = 1181;
}  // namespace pp

// Until the dialog's worker has ended and what waits for the state (the
// counts filled once the state is let go) has been made.
bool settled(Dialog& d) {
  return platform::pump_until(
      [&] { return !post_process_worker_running.load() && !state_free_actions_waiting() && d.is_enabled(pp::ok); },
      std::chrono::seconds(60));
}

// Until no worker runs, nothing waits for the state and the dialog is not
// busy.
bool dialog_settled(Dialog& d) {
  return platform::pump_until(
      [&] { return platform::n_running_workers() == 0 && !state_free_actions_waiting() && !d.busy(); },
      std::chrono::seconds(120));
}

bool logged(const std::string& part) {
  for (const std::string& l : platform::run_log_lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Once a line holding `part` has reached the run log (a worker's lines
// reach it through the GUI thread).
bool logged_soon(const std::string& part) {
  return platform::pump_until([&] { return logged(part); }, std::chrono::seconds(60));
}

// The identity of each cluster: its events.
std::vector<std::vector<int32_t>> cluster_identities() {
  std::vector<std::vector<int32_t>> v(static_cast<size_t>(n_clusters));
  for (int32_t k = 1; k <= n_clusters; ++k) list_cluster_events(k, v[size_t(k - 1)]);
  return v;
}

class DialogValuesFollow : public DemoCommandsTest<ValueAnswers> {
 protected:
  DialogValuesFollow() : DemoCommandsTest("bw_dialog_values_follow") {}
  // The settings the program starts with (those a work file carries put
  // back at the end).
  void SetUp() override {
    DemoCommandsTest::SetUp();
    fill_method_name_tables();
    kept_settings_.capture();
    set_default_parameters();
    set_sorting_strategy_defaults();
  }
  void TearDown() override {
    DemoCommandsTest::TearDown();
    kept_settings_.apply();
    make_sinc_kernel();
    snr_threshold = kept_snr_;
    reclaim_selectivity = kept_selectivity_;
    post_delete_measure = kept_measure_;
    post_delete_limit = kept_events_limit_;
  }
  // The default demo, its events detected afresh (Event detection, Start)
  // and clustered by channel (Sort > Convert channels to clusters).
  void detect_and_convert() {
    open_demo(16);
    answers_.dialogs[102] = [](Dialog& d) {
      d.user_press(1014);
      ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1) && !d.busy(); }, std::chrono::seconds(120)));
      platform::wait_for_workers(60000);
    };
    run("event_detection_dialog");
    ASSERT_GT(n_events, 0);
    run("convert_channels_to_clusters");
    ASSERT_EQ(n_clusters, 6);
  }
  // Post-processing opened afresh with the S/N limit at `position` tenths:
  // the count of clusters below it.
  std::string count_opened_afresh(int position) {
    std::string count;
    answers_.dialogs[pp::dialog] = [&](Dialog& d) {
      d.user_set_int(pp::delete_spin, position);
      EXPECT_TRUE(settled(d));
      count = trimmed(d.get_text(pp::below));
    };
    run("post_process_dialog");
    return count;
  }
  // (a): S/N limit 5.0; alignment Mark at 7.5; Delete labelled, Yes.
  void delete_labelled_events(Dialog& d) {
    d.user_set_int(pp::delete_spin, 50);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(trimmed(d.get_text(pp::below)), "1") << "cluster 4 (S/N 4.87) below 5.0";
    d.user_set_text(pp::mark_threshold, "7.5");
    d.user_press(pp::mark_aligned);
    ASSERT_TRUE(settled(d));
    platform::run_log_clear();
    d.user_press(pp::delete_labelled);
    ASSERT_TRUE(settled(d));
    ASSERT_TRUE(logged_soon("Templates of 3 clusters made again")) << "the case shows nothing";
  }
  // The demo, its events detected and clustered by channel, the status
  // lists made; kept to be put back for each case.
  void make_base() {
    detect_and_convert();
    answers_.dialogs[145] = [](Dialog& d) {
      d.user_press(1014);
      ASSERT_TRUE(dialog_settled(d));
    };
    run("make_status_lists_dialog");
    ASSERT_GT(n_bw_pairs, 0);
    SortingStateLock state;
    ASSERT_TRUE(save_undo_state(base_));
    settings_.capture();
  }
  void put_base_back() {
    SortingStateLock state;
    ASSERT_TRUE(restore_undo_state(base_));
    ASSERT_TRUE(save_undo_state(base_));
    settings_.apply();
    for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
    current_cluster = 1;
    second_cluster = 2;
    n_template1 = 1;
    n_template2 = 2;
    snr_threshold = 1.5f;
    post_delete_measure = 1;
    reclaim_selectivity = 2;
  }
  // (b), after (a)'s Delete labelled and OK: S/N limit 5.6; Low; Reclaim.
  void reclaim_at_low(Dialog& d) {
    d.user_set_int(pp::delete_spin, 56);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(trimmed(d.get_text(pp::below)), "0");
    d.user_press(pp::low);
    platform::run_log_clear();
    d.user_press(pp::reclaim);
    ASSERT_TRUE(settled(d));
    ASSERT_TRUE(logged_soon("Templates of 4 clusters made again")) << "the case shows nothing";
  }

  UndoCopy base_;
  work_file::ScalarImage settings_;

 private:
  work_file::ScalarImage kept_settings_;
  const float kept_snr_ = snr_threshold;
  const int32_t kept_selectivity_ = reclaim_selectivity;
  const int32_t kept_measure_ = post_delete_measure, kept_events_limit_ = post_delete_limit;
};

// The count below the S/N limit after a step equals the dialog opened
// afresh, and Delete deletes what the count showed: (a) nothing, its
// cluster having risen above the limit as its template was made again; (b)
// the cluster that fell below it.
TEST_F(DialogValuesFollow, PostProcessingCountsFollowTheTemplatesMadeAgainAndDeleteDeletesWhatTheyShowed) {
  detect_and_convert();
  std::string count_a, count_b;
  int32_t before_delete = 0, after_delete = 0;
  std::vector<std::vector<int32_t>> kept;
  answers_.dialogs[pp::dialog] = [&](Dialog& d) {
    delete_labelled_events(d);
    count_a = trimmed(d.get_text(pp::below));
    before_delete = n_clusters;
    platform::run_log_clear();
    d.user_press(pp::delete_clusters);
    ASSERT_TRUE(settled(d));
    after_delete = n_clusters;
    EXPECT_FALSE(logged("not done")) << "Delete acted on what the count showed";
  };
  run("post_process_dialog");
  EXPECT_EQ(count_a, count_opened_afresh(50)) << "(a) the count after Delete labelled";
  EXPECT_EQ(before_delete - after_delete, std::stoi(count_a)) << "(a) Delete deletes what the count showed";

  answers_.dialogs[pp::dialog] = [&](Dialog& d) {
    reclaim_at_low(d);
    count_b = trimmed(d.get_text(pp::below));
  };
  run("post_process_dialog");
  EXPECT_EQ(count_b, count_opened_afresh(56)) << "(b) the count after Reclaim";
  ASSERT_EQ(count_b, "1") << "cluster 3 (S/N 5.59) below 5.6";
  // Delete deletes that cluster, and only it: every other cluster keeps its
  // events, and none is left below the limit.
  answers_.dialogs[pp::dialog] = [&](Dialog& d) {
    d.user_set_int(pp::delete_spin, 56);
    ASSERT_TRUE(settled(d));
    ASSERT_EQ(trimmed(d.get_text(pp::below)), "1");
    const std::vector<std::vector<int32_t>> before = cluster_identities();
    d.user_press(pp::delete_clusters);
    ASSERT_TRUE(settled(d));
    const std::vector<std::vector<int32_t>> after = cluster_identities();
    ASSERT_EQ(after.size() + 1, before.size());
    for (const std::vector<int32_t>& c : after)
      EXPECT_NE(std::find(before.begin(), before.end(), c), before.end()) << "a cluster left was changed";
    EXPECT_EQ(trimmed(d.get_text(pp::below)), "0");
  };
  run("post_process_dialog");
  EXPECT_EQ(count_opened_afresh(56), "0");
}

// The clusters below the limit changed after the count was shown, and the
// count was not shown again (running work changed them): Delete deletes
// nothing, the run log says what changed, and the count shows the
// clusters as they are, as the dialog opened afresh does.
TEST_F(DialogValuesFollow, PostProcessingDeleteRefusesWhenTheClustersBelowTheLimitChangedBeforeThePress) {
  struct Case {
    const char* what;
    int measure, position;  // the deletion row: S/N or events, and its up-down
    const char* shown;      // the count before the change
    // What the running work does, with the state held.
    std::function<void()> change;
    std::string said;
  };
  // The first n events of cluster k taken out of it.
  const auto take_out_of = [](int32_t k, int32_t n) {
    for (int32_t e = 1; e <= n_events && n > 0; ++e)
      if (event_cluster[e] == k) {
        event_cluster[e] = 0;
        --n;
      }
  };
  const Case cases[] = {
      // Cluster 4 (450 events, S/N 4.87) is below 5.0.
      {"the cluster the count showed loses events", 1, 50, "1", [&] { take_out_of(4, 225); },
       "Post-processing: not done, Delete: the clusters with S/N < 5 are no longer those its count showed: "
       "cluster   4 is no longer as it was (merged, split, cleaned or deleted); cluster   4 as it is now is below "
       "it (S/N "},
      // Cluster 3 (78 events) has fewer than 100; cluster 2 (127) comes
      // below with 57.
      {"a cluster comes below the limit", 2, 2, "1", [&] { take_out_of(2, 70); },
       "Post-processing: not done, Delete: the clusters with fewer than 100 events are no longer those its count "
       "showed: cluster   2 as it is now is below it (    57 events); the count shows   2 now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_recording();
    detect_and_convert();
    int32_t before = 0;
    std::string count_after;
    answers_.dialogs[pp::dialog] = [&](Dialog& d) {
      d.user_select(pp::measure, c.measure);
      d.user_set_int(pp::delete_spin, c.position);
      ASSERT_TRUE(settled(d));
      ASSERT_EQ(trimmed(d.get_text(pp::below)), c.shown);
      std::thread running_work([&] {
        SortingStateLock work;
        c.change();
      });
      running_work.join();
      before = n_clusters;
      platform::run_log_clear();
      d.user_press(pp::delete_clusters);
      ASSERT_TRUE(settled(d));
      EXPECT_EQ(n_clusters, before) << "Delete deleted clusters its count did not show";
      EXPECT_TRUE(logged_soon(c.said)) << c.said;
      count_after = trimmed(d.get_text(pp::below));
    };
    run("post_process_dialog");
    std::string afresh;
    answers_.dialogs[pp::dialog] = [&](Dialog& d) {
      d.user_select(pp::measure, c.measure);
      d.user_set_int(pp::delete_spin, c.position);
      ASSERT_TRUE(settled(d));
      afresh = trimmed(d.get_text(pp::below));
    };
    run("post_process_dialog");
    EXPECT_EQ(count_after, afresh) << "the count after the refusal";
  }
}

// A count filled again while the person types a limit into its box leaves
// the box as typed, and the limit typed in use.
TEST_F(DialogValuesFollow, ACountFilledAgainLeavesTheLimitBeingTypedAsTyped) {
  detect_and_convert();
  answers_.dialogs[pp::dialog] = [&](Dialog& d) {
    d.user_select(pp::measure, 1);
    d.user_set_int(pp::delete_spin, 56);
    ASSERT_TRUE(settled(d));
    {
      HeldSortingState held;  // running work keeps the state: the refill waits
      update_post_process_counts(d);
      d.user_type_text(pp::delete_limit, "5.55");
      EXPECT_FLOAT_EQ(snr_threshold, 5.55f);
    }
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(d.get_text(pp::delete_limit), "5.55");
    EXPECT_TRUE(d.control(pp::delete_limit).typing) << "the typing was ended by the refill";
    EXPECT_FLOAT_EQ(snr_threshold, 5.55f) << "the limit typed is no longer in use";
    d.user_finish_text(pp::delete_limit);
  };
  run("post_process_dialog");
}


// ------------------------------------------- Delete with empty clusters
//
// The demo detected and clustered by channel holds six clusters (events,
// S/N): 1 (182, 6.79), 2 (127, 5.69), 3 (78, 5.60), 4 (450, 4.87), 5
// (134, 6.42), 6 (187, 5.79); each carries the comment "u" and its number,
// which stays with it when it is renumbered. A case empties some clusters
// before Post-processing opens (each keeps its template and with it its
// S/N), sets the deletion row and reads the count, makes a change or none,
// and presses Delete. Delete deletes every cluster its count showed; after
// a change it is carried out on the count shown again, or it is not done,
// with the line that says what changed, and the count shows the clusters
// as they are: pressed again it deletes those. None below is left.

namespace pp_delete {

enum class Change { none, reorder, running_work, view_deletes, compare_merges };

struct Case {
  const char* what;
  std::vector<int32_t> emptied;
  int measure, position;  // 1 S/N at position / 10, 2 # of spikes at 50 x position
  const char* count;
  Change change = Change::none;
  // Reorder: the key and the order; running work: what it does; View:
  // the cluster it deletes; Compare: the pair it merges.
  int key = 0;
  bool increasing = true;
  std::function<void()> work = {};
  std::vector<int32_t> clusters = {};
  // The count after a dialog over Post-processing closed (empty: as
  // before); the refusal's line and the count it says (empty: Delete is
  // carried out at once).
  const char* count_after_change = "";
  std::string said = "";
  const char* count_after_refusal = "";
  std::vector<std::string> left = {};
};

constexpr int view_dialog = 108, compare_dialog = 109, view_cluster = 1007, view_delete = 1077, compare_first = 1004, compare_second = 1005, compare_merge = 1067,
              reorder_key = 1084, increasing = 1001, decreasing = 1003, reorder = 1095;

std::string refusal(const std::string& limit, const std::string& change) {
  return "Post-processing: not done, Delete: the clusters with " + limit +
         " are no longer those its count showed: " + change + " now";
}

// Every event of cluster k out of it.
void empty_cluster(int32_t k) {
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k) event_cluster[e] = 0;
}

std::vector<std::string> comments_of_clusters() {
  std::vector<std::string> v;
  for (int32_t k = 1; k <= n_clusters; ++k) v.push_back(trimmed(unit_comments[k]));
  return v;
}

const std::string merged = "Comment deleted because it was merged with another unit";

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"no empty cluster, # of spikes < 100", {}, 2, 2, "1", Change::none, 0, true, {}, {}, "", "", "",
       {"u1", "u2", "u4", "u5", "u6"}},
      {"no empty cluster, S/N < 5", {}, 1, 50, "1", Change::none, 0, true, {}, {}, "", "", "",
       {"u1", "u2", "u3", "u5", "u6"}},
      {"one empty cluster, below # of spikes < 100", {5}, 2, 2, "2", Change::none, 0, true, {}, {}, "", "", "",
       {"u1", "u2", "u4", "u6"}},
      {"one empty cluster, not below S/N < 5.5", {1}, 1, 55, "1", Change::none, 0, true, {}, {}, "", "", "",
       {"u1", "u2", "u3", "u5", "u6"}},
      {"two empty clusters, # of spikes < 100 (clusters 2 and 3 emptied by Delete labelled)", {2, 3}, 2, 2, "2",
       Change::none, 0, true, {}, {}, "", "", "", {"u1", "u4", "u5", "u6"}},
      {"two empty clusters, one below S/N < 6 (clusters 1 and 2 emptied)", {1, 2}, 1, 60, "4", Change::none, 0,
       true, {}, {}, "", "", "", {"u1", "u5"}},
      {"three empty clusters, two below S/N < 6.5", {1, 3, 6}, 1, 65, "5", Change::none, 0, true, {}, {}, "", "",
       "", {"u1"}},
      {"three empty clusters, # of spikes < 150", {1, 2, 6}, 2, 3, "5", Change::none, 0, true, {}, {}, "", "", "",
       {"u4"}},
      // S/N decreasing: 1 (empty), 5, 6, 2, 3, 4.
      {"a renumbering of clusters with events by S/N, the empty cluster staying, S/N < 5.5", {1}, 1, 55, "1",
       Change::reorder, 5, false, {}, {}, "", "", "", {"u1", "u5", "u6", "u2", "u3"}},
      // Spike height increasing: 4, 3, 2, 6, 5 (empty), 1.
      {"a renumbering of clusters with events by spike height, the empty cluster staying, # of spikes < 100", {5},
       2, 2, "2", Change::reorder, 4, true, {}, {}, "", "", "", {"u4", "u2", "u6", "u1"}},
      // S/N increasing: 4, 3 (empty), 2, 6, 5, 1.
      {"a renumbering that moves the empty cluster, # of spikes < 100", {3}, 2, 2, "1", Change::reorder, 5, true,
       {}, {}, "",
       refusal("fewer than 100 events", "cluster   3 (empty) is no longer as it was; cluster   2 as it is now is "
                                        "below it (     0 events); the count shows   1"),
       "1", {"u4", "u2", "u6", "u5", "u1"}},
      // Vertical position decreasing: 6, 5, 4, 3, 2 (empty), 1 (empty).
      {"a renumbering that moves empty clusters, S/N < 6", {1, 2}, 1, 60, "4", Change::reorder, 1, false, {}, {},
       "",
       refusal("S/N < 6", "cluster   2 (empty) is no longer as it was; cluster   5 as it is now is below it (S/N "
                          " 5.69); the count shows   4"),
       "4", {"u5", "u1"}},
      {"two empty clusters exchange their numbers (running work), # of spikes < 100", {2, 3}, 2, 2, "2",
       Change::running_work, 0, true, [] { ASSERT_TRUE(apply_cluster_permutation({1, 3, 2, 4, 5, 6})); }, {}, "",
       refusal("fewer than 100 events",
               "cluster   2 (empty) is no longer as it was; cluster   3 (empty) is no longer as it was; cluster   2 "
               "as it is now is below it (     0 events); cluster   3 as it is now is below it (     0 events); the "
               "count shows   2"),
       "2", {"u1", "u4", "u5", "u6"}},
      {"the cluster below emptied (running work), S/N < 5", {2}, 1, 50, "1", Change::running_work, 0, true,
       [] { empty_cluster(4); }, {}, "",
       refusal("S/N < 5", "cluster   4 is no longer as it was (merged, split, cleaned or deleted); cluster   4 as it "
                          "is now is below it (S/N 4.871); the count shows   1"),
       "1", {"u1", "u2", "u3", "u5", "u6"}},
      {"a cluster below the empty ones deleted in View opened over Post-processing, # of spikes < 100", {2, 3}, 2,
       2, "2", Change::view_deletes, 0, true, {}, {1}, "2", "", "", {"u4", "u5", "u6"}},
      {"two clusters merged in Compare cluster pairs opened over Post-processing, # of spikes < 100", {2}, 2, 2,
       "2", Change::compare_merges, 0, true, {}, {3, 5}, "1", "", "", {"u1", merged, "u4", "u6"}},
      {"an empty cluster merged in Compare cluster pairs opened over Post-processing, S/N < 5.7", {3}, 1, 57, "3",
       Change::compare_merges, 0, true, {}, {2, 3}, "2", "", "", {"u1", "u5", "u6"}},
  };
  return c;
}

}  // namespace pp_delete

TEST_F(DialogValuesFollow, PostProcessingDeleteDeletesWhatItsCountShowedWhateverClustersAreEmpty) {
  using namespace pp_delete;
  // The dialog `id` opened over Post-processing shows what `show` chooses,
  // and `press` takes a cluster away (deleted, or merged into another).
  const auto one_cluster_less = [this](int id, int press, std::function<void(Dialog&)> show) {
    answers_.dialogs[id] = [press, show](Dialog& over) {
      ASSERT_TRUE(dialog_settled(over));
      show(over);
      ASSERT_TRUE(dialog_settled(over));
      const int32_t before = n_clusters;
      over.user_press(press);
      ASSERT_TRUE(dialog_settled(over));
      EXPECT_EQ(n_clusters, before - 1) << "no cluster was taken away";
    };
  };
  make_base();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    put_base_back();
    {
      SortingStateLock state;
      for (int32_t k = 1; k <= n_clusters; ++k) unit_comments[k] = "u" + std::to_string(k);
      for (int32_t k : c.emptied) empty_cluster(k);
    }
    for (int32_t k : c.emptied) ASSERT_EQ(count_cluster_events(k), 0);
    answers_.dialogs[pp::dialog] = [&](Dialog& d) {
      d.user_select(pp::measure, c.measure);
      d.user_set_int(pp::delete_spin, c.position);
      ASSERT_TRUE(settled(d));
      ASSERT_EQ(trimmed(d.get_text(pp::below)), c.count);
      switch (c.change) {
        case Change::none: break;
        case Change::reorder:
          d.user_select(reorder_key, c.key);
          d.user_press(c.increasing ? increasing : decreasing);
          d.user_press(reorder);
          break;
        case Change::running_work: {
          std::thread running_work([&] {
            SortingStateLock work;
            c.work();
          });
          running_work.join();
          break;
        }
        case Change::view_deletes:
          one_cluster_less(view_dialog, view_delete, [&](Dialog& v) { v.user_set_int(view_cluster, c.clusters[0]); });
          view_clean_split_clusters();
          break;
        case Change::compare_merges:
          one_cluster_less(compare_dialog, compare_merge, [&](Dialog& m) {
            m.user_set_text(compare_first, std::to_string(c.clusters[0]));
            m.user_set_text(compare_second, std::to_string(c.clusters[1]));
          });
          compare_cluster_pairs_dialog();
          break;
      }
      ASSERT_TRUE(settled(d));
      if (*c.count_after_change) {
        ASSERT_EQ(trimmed(d.get_text(pp::below)), c.count_after_change);
      }
      const std::vector<std::string> before = comments_of_clusters();
      platform::run_log_clear();
      d.user_press(pp::delete_clusters);
      ASSERT_TRUE(settled(d));
      if (!c.said.empty()) {
        EXPECT_TRUE(logged_soon(c.said)) << c.said;
        EXPECT_EQ(comments_of_clusters(), before) << "Delete deleted clusters though it was not done";
        EXPECT_EQ(trimmed(d.get_text(pp::below)), c.count_after_refusal) << "the count the line says";
        platform::run_log_clear();
        d.user_press(pp::delete_clusters);
        ASSERT_TRUE(settled(d));
      }
      EXPECT_FALSE(logged("not done")) << "Delete refused what its count showed";
      EXPECT_EQ(comments_of_clusters(), c.left);
      EXPECT_EQ(trimmed(d.get_text(pp::below)), "0") << "a cluster below the limit was left";
    };
    run("post_process_dialog");
  }
}

// The count for a limit the person sets while running work keeps the
// sorting state waits: its box is blank, and the run log says which count
// is made once the work lets the state go. Delete pressed while it waits,
// whenever the state comes free (before the press reaches the dialog, as
// the press waits for it, or after), is not done: nothing is deleted, the
// line says that the count had not been made and what it shows now, and
// the box shows it. Each promise is checked: the count waited for is made
// once the state is free, for the limit the line names (what the dialog
// opened afresh shows), and Delete pressed again deletes the clusters it
// shows. On the demo detected and clustered by channel, cluster 4 (S/N
// 4.87) alone is below 5.0 and 5.5.
TEST_F(DialogValuesFollow, PostProcessingCountForALimitSetWhileTheStateIsBusyWaitsAndDeleteMeanwhileIsNotDone) {
  enum class Press { none, while_held, as_it_comes_free, once_free_before_the_count };
  struct Case {
    const char* what;
    std::vector<int> positions;  // the up-down moved to each while the state is held
    Press press;
    std::vector<std::string> lines;  // the waiting lines, in order
    std::string said = "";           // Delete's line
  };
  const std::string waits = "Post-processing: the count of clusters with ";
  const std::string once = " is made once running work lets the sorting state go";
  const std::string not_made = "Post-processing: not done, Delete: the count for ";
  const Case cases[] = {
      {"a limit set, no Delete", {50}, Press::none, {waits + "S/N < 5" + once}},
      {"Delete pressed while the state is held", {50}, Press::while_held, {waits + "S/N < 5" + once},
       not_made + "S/N < 5 had not been made; it shows 1 now: press Delete again"},
      {"Delete pressed as the state comes free", {52, 55}, Press::as_it_comes_free,
       {waits + "S/N < 5.2" + once, waits + "S/N < 5.5" + once + ", in place of that for S/N < 5.2"},
       not_made + "S/N < 5.5 had not been made; it shows 1 now: press Delete again"},
      {"Delete pressed once the state is free, before the count was made", {50}, Press::once_free_before_the_count,
       {waits + "S/N < 5" + once}, not_made + "S/N < 5 had not been made; it shows 1 now: press Delete again"},
  };
  make_base();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_base_back();
    std::string afresh;
    answers_.dialogs[pp::dialog] = [&](Dialog& d) {
      d.user_select(pp::measure, 1);
      d.user_set_int(pp::delete_spin, 10);
      ASSERT_TRUE(settled(d));
      const int32_t clusters = n_clusters;
      platform::run_log_clear();
      {
        std::optional<LockHolder<int>> work;
        work.emplace([] { return 0; },
                     c.press == Press::as_it_comes_free ? LetGo::when_wanted : LetGo::when_told);
        for (int p : c.positions) {
          d.user_set_int(pp::delete_spin, p);
          EXPECT_EQ(trimmed(d.get_text(pp::below)), "") << "the box shows a count made for another limit";
        }
        if (c.press == Press::while_held) {
          d.user_press(pp::delete_clusters);
          pump_briefly();
          EXPECT_EQ(n_clusters, clusters);
        }
        if (c.press == Press::as_it_comes_free) d.user_press(pp::delete_clusters);
        work.reset();  // the running work ends
      }
      // Once free, the press's beginning makes the count that waited.
      if (c.press == Press::once_free_before_the_count) d.user_press(pp::delete_clusters);
      ASSERT_TRUE(settled(d));
      std::vector<std::string> lines;
      for (const std::string& l : platform::run_log_lines())
        if (l.rfind(waits, 0) == 0) lines.push_back(l);
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(n_clusters, clusters) << "Delete deleted clusters on a count that had not been made";
      if (!c.said.empty()) {
        EXPECT_TRUE(logged_soon(c.said)) << c.said;
      } else {
        EXPECT_FALSE(logged("not done"));
      }
      // The count waited for, made for the limit in use.
      afresh = trimmed(d.get_text(pp::below));
      EXPECT_EQ(afresh, "1");
      if (c.said.empty()) return;
      d.user_press(pp::delete_clusters);
      ASSERT_TRUE(settled(d));
      EXPECT_EQ(n_clusters, clusters - 1) << "Delete pressed again";
      EXPECT_EQ(trimmed(d.get_text(pp::below)), "0");
    };
    run("post_process_dialog");
    EXPECT_EQ(count_opened_afresh(c.positions.back()), c.said.empty() ? afresh : "0") << "the dialog opened afresh";
  }
}

// The count for a limit set while running work keeps the state, still
// waiting as the dialog closes, is not made: the run log says so.
TEST_F(DialogValuesFollow, PostProcessingCountStillWaitingAsTheDialogClosesIsSaidNotMade) {
  detect_and_convert();
  answers_.dialogs[pp::dialog] = [&](Dialog& d) {
    d.user_select(pp::measure, 2);
    ASSERT_TRUE(settled(d));
    HeldSortingState held;
    platform::run_log_clear();
    d.user_set_int(pp::delete_spin, 2);
    EXPECT_TRUE(logged("Post-processing: the count of clusters with fewer than 100 events is made once running work "
                       "lets the sorting state go"));
    d.user_press(pp::ok);
  };
  run("post_process_dialog");
  EXPECT_TRUE(logged("Post-processing: the count of clusters with fewer than 100 events was not made: the dialog "
                     "closed first"));
}


// ------------------------------------------------------------- the table
//
// Over every dialog that shows values derived from the templates or the
// status lists, and every command that makes templates while status lists
// exist: the command is made in the dialog, or in a dialog opened over it
// from a window (View, Compare cluster pairs), or, for a command of the
// menus, before it opens; each value the dialog then shows equals what it
// shows when opened afresh. The lists those values are read from are
// compared with a fresh make of them too (the review's decisions kept).


// A dialog that shows values derived from the clusters: how it opens, the
// controls it fills from them, what it shows them of (read after the
// command, and shown again in the dialog opened afresh), and what is set
// in it before it is read (the S/N limit).
struct ShowingDialog {
  const char* name;
  int id;
  const char* routine;
  std::vector<int> fields;
  std::function<std::vector<int32_t>(Dialog&)> subject = {};
  std::function<void(Dialog&, const std::vector<int32_t>&)> show_subject = {};
  std::function<void(Dialog&)> prepare = {};
};

// A command: made in dialog `in` (0: before the dialog that shows the
// values opens, from the menus); `changes`: it leaves the templates, the
// lists or the events otherwise than it found them (an Undo does not).
struct TableCommand {
  const char* name;
  int in;
  std::function<void(Dialog&)> act = {};
  std::function<void()> before = {};
  bool changes = true;
  // What the command needs to find, made with the state held before the
  // dialogs open.
  std::function<void()> arrange = {};
};

// Five events of cluster 1 moved to one sample after the event of 1 before
// them in the list, on its channel: five duplicate pairs in cluster 1, the
// later event of each drifted from where it was detected; the templates
// and the lists made afresh from the events as they are then.
void make_duplicates_in_cluster_1() {
  int32_t made = 0;
  for (int32_t e = 1; e < n_events && made < 5; ++e)
    if (event_cluster[e] == 1 && event_cluster[e + 1] == 1) {
      event_time[e + 1] = event_time[e] + 1;
      event_time_offset[e + 1] = event_time_offset[e];
      event_channel[e + 1] = event_channel[e];
      ++made;
      ++e;
    }
  ASSERT_EQ(made, 5) << "events of 1 that follow one of 1";
  ASSERT_TRUE(make_all_templates());
  ASSERT_TRUE(make_status_lists());
}

constexpr int post_processing = 141, manage = 122, view = 108, guided_merge = 142, summary = 151, compare = 109,
              realign = 119, decision = 143, manual_split = 162;

std::vector<std::string> field_values(Dialog& d, const std::vector<int>& ids) {
  std::vector<std::string> v;
  for (int id : ids) v.push_back(std::to_string(id) + ": " + trimmed(d.get_text(id)));
  return v;
}

const std::vector<ShowingDialog>& showing_dialogs() {
  static const std::vector<ShowingDialog> dialogs = {
      {"Post-processing", post_processing, "post_process_dialog", {1004, 1005, 1009, 1037, 1054, 1052, 1060, 1030},
       {}, {}, [](Dialog& d) { d.user_set_int(pp::delete_spin, 60); }},
      {"Manage clusters", manage, "manage_clusters",
       {1005, 1009, 1052, 1022, 1146, 1035, 1047, 1030, 1054, 1111, 1114, 1117, 1127, 1121, 1123, 1125, 1131, 1006,
        1057, 1060, 1032, 1059},
       [](Dialog& d) { return std::vector<int32_t>{d.get_int(1011)}; },
       [](Dialog& d, const std::vector<int32_t>& k) { d.user_set_int(1011, k[0]); }},
      {"View, clean and split clusters", view, "view_clean_split_clusters",
       {1004, 1047, 1005, 1009, 1125, 1148, 1111, 1116, 1121, 1131, 1123},
       [](Dialog& d) { return std::vector<int32_t>{d.get_int(1007)}; },
       [](Dialog& d, const std::vector<int32_t>& k) { d.user_set_int(1007, k[0]); }},
      {"Guided merge and split", guided_merge, "guided_merge_dialog",
       {1004, 1005, 1009, 1006, 1008, 1030, 1032, 1035, 1047, 1052, 1054, 1057}},
      {"Sorting summary", summary, "sorting_summary_dialog", {1022, 1008, 1019, 1025, 1006, 1015, 1146}},
      {"Compare cluster pairs", compare, "compare_cluster_pairs_dialog",
       {1004, 1005, 1035, 1030, 1054, 1057, 1032, 1056, 1022, 1027, 1034, 1146, 1038, 1047, 1060, 1148},
       [](Dialog& d) { return std::vector<int32_t>{d.get_int(1007), d.get_int(1010)}; },
       [](Dialog& d, const std::vector<int32_t>& pair) {
         d.user_set_text(1004, std::to_string(pair[0]));
         d.user_set_text(1005, std::to_string(pair[1]));
       }},
  };
  return dialogs;
}

// The review's decisions on the guided merge's questions, one a question
// (the last repeated); the review ends with Finish after them.
std::function<void(Dialog&)> decisions(std::vector<int> presses) {
  auto asked = std::make_shared<size_t>(0);
  return [presses, asked](Dialog& d) {
    const size_t k = (*asked)++;
    d.user_press(k < presses.size() ? presses[k] : 1081);
  };
}


class DialogValuesTable : public DialogValuesFollow, public ::testing::WithParamInterface<size_t> {
 public:
  ValueAnswers& answers() { return answers_; }
  void run_routine(const std::string& routine) { run(routine); }

 protected:
  // The status lists made afresh, with the review's decisions on each pair
  // as they were.
  static void make_lists_keeping_decisions() {
    SortingStateLock state;
    std::vector<bool> distinct, examined;
    for (int32_t k = 1; k <= n_bw_pairs; ++k) {
      distinct.push_back(pair_user_distinct[k]);
      examined.push_back(pair_examined[k]);
    }
    make_status_lists();
    for (int32_t k = 1; k <= n_bw_pairs && size_t(k) <= distinct.size(); ++k) {
      pair_user_distinct[k] = distinct[size_t(k - 1)];
      pair_examined[k] = examined[size_t(k - 1)];
    }
  }
  // The values `s` shows opened now, showing `subject` (when it shows one).
  // The guided merge does not open when no pair is left to examine ("There
  // are no pairs to examine!"): it shows no pair then, the clusters there
  // are, the stable ones as Make status lists shows them, and no pair left.
  std::vector<std::string> opened_afresh(const ShowingDialog& s, const std::vector<int32_t>& subject) {
    std::vector<std::string> values;
    answers_.dialogs[s.id] = [&](Dialog& d) {
      ASSERT_TRUE(dialog_settled(d));
      if (s.prepare) s.prepare(d);
      if (s.show_subject && !subject.empty()) s.show_subject(d, subject);
      ASSERT_TRUE(dialog_settled(d));
      values = field_values(d, s.fields);
    };
    answers_.boxes.clear();
    run(s.routine);
    if (s.id != guided_merge || !values.empty()) return values;
    EXPECT_EQ(answers_.boxes, std::vector<std::string>{"Guided merge: There are no pairs to examine!"});
    std::string stable;
    answers_.dialogs[145] = [&](Dialog& d) { stable = trimmed(d.get_text(1005)); };
    run("make_status_lists_dialog");
    for (int id : s.fields)
      values.push_back(std::to_string(id) + ": " +
                       (id == 1009 ? std::to_string(n_clusters) : id == 1052 ? stable : id == 1054 ? "0" : ""));
    return values;
  }

};

// The commands of the table, and the dialogs each is checked in.
std::vector<TableCommand> table_commands(DialogValuesTable* t) {
  const auto press_and_settle = [](std::vector<int> presses) {
    return [presses](Dialog& d) {
      for (int id : presses) {
        ASSERT_TRUE(dialog_settled(d));
        d.user_press(id);
      }
      ASSERT_TRUE(dialog_settled(d));
    };
  };
  const auto mark_at_7_5 = [](Dialog& d) { d.user_set_text(pp::mark_threshold, "7.5"); };
  const auto in_realign = [t](std::vector<int> presses) {
    return [t, presses] {
      t->answers().dialogs[realign] = [presses](Dialog& d) {
        for (int id : presses) {
          ASSERT_TRUE(dialog_settled(d));
          d.user_press(id);
        }
        ASSERT_TRUE(dialog_settled(d));
      };
      t->run_routine("realign_dialog");
    };
  };
  const auto review = [](std::vector<int> presses, DialogValuesTable* t) {
    return [presses, t](Dialog& d) {
      t->answers().dialogs[decision] = decisions(presses);
      d.user_press(1067);  // Begin
      ASSERT_TRUE(dialog_settled(d));
    };
  };
  return {
      {"Post-processing: alignment Mark at 7.5, Delete labelled", post_processing,
       [=](Dialog& d) {
         mark_at_7_5(d);
         press_and_settle({pp::mark_aligned, pp::delete_labelled})(d);
       }},
      {"Post-processing: alignment Remove at 7.5", post_processing,
       [=](Dialog& d) {
         mark_at_7_5(d);
         press_and_settle({1091})(d);
       }},
      {"Post-processing: Reclaim at Low", post_processing, press_and_settle({pp::low, pp::reclaim})},
      {"Post-processing: Remove duplicates", post_processing, press_and_settle({1087}), {}, true,
       make_duplicates_in_cluster_1},
      {"Post-processing: Relocate", post_processing, press_and_settle({1067}), {}, true,
       make_duplicates_in_cluster_1},
      {"Post-processing: Delete the clusters below the limit", post_processing,
       press_and_settle({pp::delete_clusters})},
      {"Manage clusters: Remove duplicates", manage, press_and_settle({1097}), {}, true,
       make_duplicates_in_cluster_1},
      {"Manage clusters: Delete", manage, press_and_settle({1091})},
      {"View: Realign", view, press_and_settle({1204})},
      {"View: Delete", view, press_and_settle({1077})},
      {"Compare cluster pairs: Merge -|", compare, press_and_settle({1067})},
      {"Compare cluster pairs: Re-split", compare,
       [t, press_and_settle](Dialog& d) {
         // The split as the manual split shows it; the list is not sorted
         // again, the pair keeps its place in it.
         t->answers().dialogs[manual_split] = [](Dialog& m) { m.user_press(1014); };
         ASSERT_TRUE(dialog_settled(d));
         const int place = d.get_int(1137);
         press_and_settle({1087})(d);
         EXPECT_EQ(d.get_int(1137), place) << "the pair's place in the list";
       }},
      {"Compare cluster pairs: Merge -|, then Undo", compare,
       [press_and_settle](Dialog& d) {
         // Undo puts the list back as it was, the pair at its place.
         ASSERT_TRUE(dialog_settled(d));
         const int place = d.get_int(1137);
         press_and_settle({1067, 1099})(d);
         EXPECT_EQ(d.get_int(1137), place) << "the pair's place in the list";
       },
       {}, false},
      {"Guided merge: Merge", guided_merge, review({1014}, t)},
      {"Realign: Realign All templates", 0, {}, in_realign({1081})},
      {"Realign: Realign All events", 0, {}, in_realign({1077})},
      {"Realign: Realign events of the cluster", 0, {}, in_realign({1067})},
      {"Realign: Realign events of the cluster, then Undo", 0, {}, in_realign({1067, 1091}), false},
      {"Realign: Realign All templates; Review: Recalculate templates", 0, {},
       [t, in_realign] {
         in_realign({1081})();
         t->run_routine("recalculate_templates");
       }},
      {"Post-processing: alignment Remove at 7.5, then OK", 0, {},
       [t, mark_at_7_5, press_and_settle] {
         t->answers().dialogs[post_processing] = [=](Dialog& d) {
           mark_at_7_5(d);
           press_and_settle({1091})(d);
         };
         t->run_routine("post_process_dialog");
       }},
      {"Post-processing: Delete labelled, then Undo", 0, {},
       [t, mark_at_7_5, press_and_settle] {
         t->answers().dialogs[post_processing] = [=](Dialog& d) {
           mark_at_7_5(d);
           press_and_settle({pp::mark_aligned, pp::delete_labelled})(d);
           d.user_press(2);
         };
         t->run_routine("post_process_dialog");
       },
       false},
  };
}

// Each event's cluster and time, every template and the status lists'
// entries: what a command changes.
std::vector<float> sorting_state_dump() {
  std::vector<float> v = template_dump();
  const std::vector<float> lists = pair_entries();
  v.insert(v.end(), lists.begin(), lists.end());
  for (int32_t e = 1; e <= n_events; ++e) {
    v.push_back(float(event_cluster[e]));
    v.push_back(float(event_time[e]));
  }
  return v;
}

// Where a command is checked: in the dialog it is made in, in every other
// dialog that shows such values when it is made in View or Compare cluster
// pairs (which a window opens over any of them), in every one when it is
// made from the menus (before the dialog opens).
bool checked_in(const TableCommand& c, const ShowingDialog& s) {
  return c.in == 0 || c.in == s.id || c.in == view || c.in == compare;
}

// View or Compare cluster pairs opened from its window over the dialog
// that runs.
void open_from_window(int dialog) {
  if (dialog == view)
    view_clean_split_clusters();
  else
    compare_cluster_pairs_dialog();
}

TEST_P(DialogValuesTable, AfterEveryCommandEachValueIsWhatTheDialogOpenedAfreshShows) {
  const ShowingDialog& s = showing_dialogs()[GetParam()];
  make_base();
  for (const TableCommand& c : table_commands(this)) {
    if (!checked_in(c, s)) continue;
    const std::string name = std::string(s.name) + " / " + c.name;
    SCOPED_TRACE(name);
    put_base_back();
    if (c.arrange) {
      SortingStateLock state;
      c.arrange();
    }
    const std::vector<float> before = sorting_state_dump();
    std::vector<std::string> after;
    std::vector<int32_t> subject;
    if (c.in == 0) c.before();
    answers_.dialogs[s.id] = [&](Dialog& d) {
      ASSERT_TRUE(dialog_settled(d));
      if (s.prepare) s.prepare(d);
      ASSERT_TRUE(dialog_settled(d));
      if (c.in == s.id) {
        c.act(d);
      } else if (c.in != 0) {
        answers_.dialogs[c.in] = [&](Dialog& over) {
          ASSERT_TRUE(dialog_settled(over));
          c.act(over);
        };
        open_from_window(c.in);
      }
      ASSERT_TRUE(dialog_settled(d));
      after = field_values(d, s.fields);
      if (s.subject) subject = s.subject(d);
    };
    run(s.routine);
    if (c.changes) {
      EXPECT_NE(sorting_state_dump(), before) << "the command changed nothing: the case shows nothing";
    }
    ASSERT_FALSE(after.empty());
    const std::vector<std::string> afresh = opened_afresh(s, subject);
    EXPECT_EQ(after, afresh) << "a value the dialog shows after the command is not what it shows opened afresh";
    make_lists_keeping_decisions();
    const std::vector<std::string> relisted = opened_afresh(s, subject);
    EXPECT_EQ(afresh, relisted) << "the values read from the lists are not those of a fresh make of them";
  }
}

// Autosort's number of stable clusters at the end of a run is that of the
// lists the run leaves, once it has let the sorting state go (the templates
// and lists that follow its last changes made again): what Make status
// lists shows opened afresh. The run's lists themselves are those a fresh
// make gives.
TEST_F(DialogValuesFollow, AutosortsStableCountIsThatOfTheListsTheRunLeaves) {
  detect_and_convert();
  std::string stable_shown;
  answers_.dialogs[autosort_dialog_id] = [&](Dialog& d) {
    d.user_press(id_as_start);
    ASSERT_TRUE(platform::pump_until([] { return !autosort_running(); }, std::chrono::minutes(10)));
    ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
    stable_shown = trimmed(d.get_text(id_autosort_stable));
    d.user_press(id_as_done);
  };
  // Done hands over to the guided merge while pairs wait: left with Finish.
  answers_.dialogs[guided_merge] = [](Dialog& d) { d.user_press(1); };
  answers_.dialogs[188] = [](Dialog& d) {
    ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(1); }, std::chrono::minutes(5)));
  };
  run("autosort_dialog");
  ASSERT_FALSE(stable_shown.empty());
  std::string stable_afresh, stable_made;
  answers_.dialogs[145] = [&](Dialog& d) {
    stable_afresh = trimmed(d.get_text(id_status_stable));
    d.user_press(id_status_begin);
    ASSERT_TRUE(dialog_settled(d));
    stable_made = trimmed(d.get_text(id_status_stable));
  };
  run("make_status_lists_dialog");
  EXPECT_EQ(stable_shown, stable_afresh) << "the stable clusters Autosort shows at the end of its run";
  EXPECT_EQ(stable_afresh, stable_made) << "the run's lists are not those of a fresh make";
}

INSTANTIATE_TEST_SUITE_P(EveryDialogShowingValues, DialogValuesTable,
                         ::testing::Range(size_t(0), showing_dialogs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string n = showing_dialogs()[info.param].name;
                           std::string id;
                           for (char ch : n)
                             if (std::isalnum(static_cast<unsigned char>(ch))) id += ch;
                           return id;
                         });

}  // namespace
