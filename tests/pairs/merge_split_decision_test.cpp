// Merge and split of a pair: the labels shown turned into 0..4 clusters,
// the labels of the pair as it stands changing nothing, the cluster limit,
// the crossed-labels count, and the whole decision on a pair that holds
// two units (automatic split, a forced manual dialog closed unanswered).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../clustering/two_unit_fixture.h"
#include "../core/lock_holder.h"
#include "../cluster_marks.h"
#include "../templates/pc_fixture.h"
#include "core/cluster_events.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "replaced_hook.h"

namespace {

bool log_has(const std::string& line) {
  auto lines = platform::run_log_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class MergeSplitDecision : public ::testing::Test {
 protected:
  ReplacedHook<decltype(manual_split_runner)> keep_runner_{manual_split_runner};
  ReplacedHook<std::function<void()>> keep_draw_{draw_ugm_pair_hook};
  ReplacedHook<SortingHooks> keep_sorting_hooks_{sorting_hooks};
  void SetUp() override {
    sorting_hooks = SortingHooks{};
    draw_ugm_pair_hook = nullptr;
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    saved_min_ = min_cluster_size;
    saved_max_ = max_clusters;
    max_clusters = 3990;
  }
  void TearDown() override {
    min_cluster_size = saved_min_;
    max_clusters = saved_max_;
    resplit_from_compare = false;
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }
  // Clusters 1..3 of a small recording; the pair (1, 2) has 24 events
  // alternating between them, cluster 3 four events.
  void small_pair() {
    cluster_test::make_line_recording(8, 60000, 25.0f, 3.0f, 20000);
    for (int32_t e = 0; e < 28; ++e) cluster_test::add_event(500 + 2000 * e, 0.0f, 2, e < 24 ? 1 + e % 2 : 3);
    n_clusters = 3;
    n_template1 = 1;
    n_template2 = 2;
    min_cluster_size = 3;
  }
  int32_t saved_min_ = 50, saved_max_ = 3990;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(MergeSplitDecision, LabelsShownBecomeClusters) {
  // Labels of the 24 pair events by position (cycled), then the expected
  // kept labels, cluster count and cluster of the first four events.
  struct Case {
    std::vector<int16_t> labels;
    int32_t n_split;
    int32_t clusters_after;
    std::vector<int32_t> first_clusters;  // of events 1..4 afterwards
  };
  const std::vector<Case> cases = {
      {{2, 1}, 2, 3, {2, 1, 2, 1}},             // the two clusters' events exchanged
      {{1, 1, 2, 2}, 2, 3, {1, 1, 2, 2}},
      {{1, 2, 3}, 3, 4, {1, 2, 4, 1}},          // label 3: a new cluster
      {{1, 2, 3, 4}, 4, 5, {1, 2, 4, 5}},
      {{1, 10}, 1, 2, {1, 0, 1, 0}},            // only label 1 kept: cluster 2 deleted
      {{5, 10}, 0, 1, {0, 0, 0, 0}},            // nothing kept: both deleted, cluster 3 -> 1
  };
  cluster_marks::ClearedAtEnd cleared;
  for (const Case& c : cases) {
    small_pair();
    // Marks and ellipses of the three clusters and of two earlier ones
    // above them.
    for (int32_t k = 1; k <= 5; ++k) {
      cluster_marks::give(k, k);
      cluster_marks::give_comment(k, k);
    }
    int32_t j = 0;
    for (int32_t e = 1; e <= 24; ++e) sub_cluster_assignments[e] = c.labels[size_t(j++) % c.labels.size()];
    std::array<int32_t, 4> list{};
    int32_t n_split = -1;
    bool changed = false, refused = true;
    current_cluster = 3;
    apply_split_as_shown(list, n_split, changed, refused);
    EXPECT_EQ(n_split, c.n_split);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(refused);
    EXPECT_EQ(n_clusters, c.clusters_after);
    std::vector<int32_t> got;
    for (int32_t e = 1; e <= 4; ++e) got.push_back(event_cluster[e]);
    EXPECT_EQ(got, c.first_clusters) << "case with " << c.labels.size() << " labels, n_split " << c.n_split;
    // Cluster 3's events keep their unit: last cluster number after the edit.
    EXPECT_EQ(event_cluster[25], c.n_split == 0 ? 1 : c.n_split == 1 ? 2 : 3);
    // ... and so do its marks and ellipse; a cluster the split makes
    // starts with none.
    EXPECT_EQ(cluster_marks::tag_of(event_cluster[25]), 3);
    EXPECT_EQ(cluster_marks::comment_tag(event_cluster[25]), 3);
    for (int32_t k = 4; k <= n_clusters; ++k) {
      EXPECT_EQ(cluster_marks::tag_of(k), 0) << "cluster " << k;
      EXPECT_EQ(cluster_marks::comment_tag(k), 0) << "cluster " << k;
    }
    EXPECT_LE(current_cluster, n_clusters);
    cluster_test::close_all();
  }
}

TEST_F(MergeSplitDecision, LabelsOfThePairAsItStandsChangeNothing) {
  // Revert then Split as shown: label 1 on cluster 1's events, 2 on
  // cluster 2's, even with a cluster below the size limit.
  small_pair();
  min_cluster_size = 20;
  for (int32_t e = 1; e <= 24; ++e) sub_cluster_assignments[e] = int16_t(event_cluster[e]);
  std::array<int32_t, 4> list{};
  int32_t n_split = 0;
  bool changed = true, refused = true;
  apply_split_as_shown(list, n_split, changed, refused);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(refused);
  EXPECT_EQ(n_clusters, 3);
  for (int32_t e = 1; e <= 24; ++e) EXPECT_EQ(event_cluster[e], 1 + (e - 1) % 2);
}

TEST_F(MergeSplitDecision, SplitPastTheClusterLimitIsRefused) {
  small_pair();
  max_clusters = 4;  // room for one more cluster, not two
  for (int32_t e = 1; e <= 24; ++e) sub_cluster_assignments[e] = int16_t(1 + (e - 1) % 4);
  responder_.expect_message_box(platform::answer_ok, "Cannot add new cluster as maximum number has been reached");
  std::array<int32_t, 4> list{};
  int32_t n_split = 0;
  bool changed = true, refused = false;
  apply_split_as_shown(list, n_split, changed, refused);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(changed);
  EXPECT_EQ(n_clusters, 3);
  for (int32_t e = 1; e <= 24; ++e) EXPECT_EQ(event_cluster[e], 1 + (e - 1) % 2);
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(MergeSplitDecision, CrossedLabels) {
  // (labels of cluster 1's events, of cluster 2's) -> crossed
  struct Case {
    int16_t la, lb;
    bool crossed;
  };
  for (Case c : {Case{1, 2, false}, Case{2, 1, true}, Case{1, 1, false}, Case{2, 2, false}, Case{0, 3, false}}) {
    small_pair();
    for (int32_t e = 1; e <= 24; ++e) sub_cluster_assignments[e] = event_cluster[e] == 1 ? c.la : c.lb;
    EXPECT_EQ(pair_labels_crossed(1, 2), c.crossed) << c.la << " " << c.lb;
    cluster_test::close_all();
  }
}

// A stand-in judge: the first trial in which exactly two subclusters hold
// at least min_cluster_size points splits into its non-empty subclusters
// 1..10; no such trial: no split.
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

// Two units mixed over clusters 1 and 2: unit 1's events and a third of
// unit 2's in cluster 1, the rest of unit 2's in cluster 2. A third unit of
// `third` events (at the far end of the line, after the others in time)
// is shared between the two clusters alternately.
void mixed_pair(int32_t third = 0) {
  two_units::make_cluster(300);
  for (int32_t i = 0; i < third; ++i) {
    const int32_t t = 64000 + 700 * i;
    cluster_test::add_unit_spike(double(t), 0.0f, 270.0f, 130.0f);
    cluster_test::add_event(t, 0.0f, 12, 1);
    two_units::event_unit.push_back(3);
  }
  pc_test::default_pc_settings();
  int32_t seen2 = 0, seen3 = 0;
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t unit = two_units::event_unit[size_t(e)];
    event_cluster[e] = unit == 1 ? 1 : unit == 2 ? (seen2++ % 3 == 0 ? 1 : 2) : 1 + seen3++ % 2;
  }
  n_clusters = 2;
  make_cluster_template(1);
  make_cluster_template(2);
  ASSERT_TRUE(ensure_pair_capacity(1));
  n_bw_pairs = 1;
  install_fake_judge();
}

TEST_F(MergeSplitDecision, PairOfTwoUnitsIsDividedByUnit) {
  mixed_pair();
  min_cluster_size = 50;
  bool drawn = false;
  draw_ugm_pair_hook = [&] { drawn = true; };
  manual_split_runner = [](SplitWorkingSet&, int32_t) { ADD_FAILURE() << "the dialog was not needed"; };
  const UgmResult r = apply_ugm_decision(1, false);
  EXPECT_TRUE(r.split_applied);
  EXPECT_FALSE(r.refused);
  EXPECT_TRUE(log_has("User guided merging and splitting clusters    1 &    2"));
  // Each cluster now holds (nearly) one unit.
  const auto comp = two_units::cluster_composition();
  ASSERT_GE(comp.size(), 2u);
  for (int32_t k : {1, 2}) {
    const auto [u1, u2] = comp.at(k);
    EXPECT_GE(double(std::max(u1, u2)) / double(u1 + u2), 0.95) << "cluster " << k;
  }
  EXPECT_NE(comp.at(1).first > comp.at(1).second, comp.at(2).first > comp.at(2).second);
  // Two clear subclusters: divided at once, shown first, the pair examined.
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(pair_examined[1]);
}

// A judge that finds three subclusters (in trial 3) sends the automatic
// path to the "Three clusters" dialog: the trial's sigma is already the
// fixed-split sigma and the pair counts as split, even when the dialog is
// closed unanswered and the clusters stay as they were.
TEST_F(MergeSplitDecision, AutomaticPathKeepsItsSigmaWhenItsDialogIsClosed) {
  mixed_pair();
  min_cluster_size = 50;
  sorting_hooks.merge_and_split_pair = [](SplitWorkingSet&, int32_t T, std::array<int32_t, 100>& list,
                                          int32_t& n_split, int32_t& chosen, bool& found) {
    list.fill(0);
    n_split = chosen = 0;
    found = false;
    if (T < 3) return;
    list[0] = 1, list[1] = 2, list[2] = 3;
    n_split = 3;
    chosen = 3;
    found = true;
  };
  int32_t asked = 0;
  manual_split_runner = [&](SplitWorkingSet&, int32_t) {
    ++asked;
    EXPECT_EQ(ugm_message, 3);  // "Three clusters appear to be present"
  };
  const std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  const float sigma_before = fixed_split_sigma;
  fixed_split_sigma = 99.0f;
  const UgmResult r = apply_ugm_decision(1, false);
  const float sigma_after = fixed_split_sigma;
  fixed_split_sigma = sigma_before;
  ASSERT_EQ(asked, 1);
  EXPECT_TRUE(r.split_applied);
  EXPECT_FALSE(r.refused);
  EXPECT_FLOAT_EQ(sigma_after, 1.21f * starting_sigma);  // trial 3: 1.1^2 x starting sigma
  EXPECT_TRUE(log_has("Unrecognised ugm_message"));
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), before);
  EXPECT_EQ(n_clusters, 2);
}

// The manual path folds every small, weak subcluster into its nearest
// neighbour in each trial before the dialog shows the trials: a third unit
// of 12 events (below the size limit of 50) is shown inside a subcluster
// that is kept, so "Split as shown" on the trial the dialog opens with
// leaves none of its events out of the clusters.
TEST_F(MergeSplitDecision, ManualPathShowsSmallSubclustersFolded) {
  mixed_pair(12);
  min_cluster_size = 50;
  manual_split_runner = [](SplitWorkingSet&, int32_t) {
    load_split_trial(split_trial);
    ugm_message = 10;
  };
  const UgmResult r = apply_ugm_decision(1, true);
  EXPECT_TRUE(r.split_applied);
  int32_t third = 0, left_out = 0;
  for (int32_t e = 1; e <= n_events; ++e) {
    if (two_units::event_unit[size_t(e)] != 3) continue;
    ++third;
    left_out += event_cluster[e] == 0;
  }
  EXPECT_EQ(third, 12);
  EXPECT_EQ(left_out, 0) << "events of the small unit left in no cluster";
}

TEST_F(MergeSplitDecision, ForcedManualDialogClosedChangesNothing) {
  mixed_pair();
  min_cluster_size = 50;
  int32_t asked = 0;
  manual_split_runner = [&](SplitWorkingSet& w, int32_t n_trials) {
    ++asked;
    EXPECT_EQ(ugm_message, 1);  // "Pair could not be split"
    EXPECT_GE(n_trials, 1);
    EXPECT_EQ(w.n, count_pair_events(1, 2));
  };
  std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  const float sigma_before = fixed_split_sigma;
  const UgmResult r = apply_ugm_decision(1, true);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(r.split_applied);
  EXPECT_TRUE(log_has("Unrecognised ugm_message"));
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), before);
  EXPECT_EQ(fixed_split_sigma, sigma_before);
  EXPECT_EQ(n_template1, 1);
  EXPECT_EQ(n_template2, 2);
}

// On the GUI thread (Re-split of Compare pairs) the decision waits for
// running work as a command does: with the state kept by another thread
// from the start it is refused before the pair is looked at; kept from
// the moment the manual dialog closed, "Split as shown" is refused. Either
// way the reason is said and the clusters stay as they were.
TEST_F(MergeSplitDecision, RefusedOnTheGuiThreadWhileRunningWorkKeepsTheState) {
  struct Case {
    const char* what;
    bool held_from_start;
    const char* refusal;
  } cases[] = {
      {"from the start", true, "merge and split the pair"},
      {"after the dialog", false, "split the pair as shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixed_pair();
    min_cluster_size = 50;
    std::optional<HeldSortingState> held;
    if (c.held_from_start) held.emplace();
    int32_t asked = 0;
    manual_split_runner = [&](SplitWorkingSet&, int32_t) {
      ++asked;
      held.emplace();
      load_split_trial(split_trial);
      ugm_message = 10;
    };
    const std::vector<int32_t> before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
    const int32_t clusters = n_clusters;
    responder_.expect_message_box(platform::answer_ok, std::string("Running work is changing the sorting state; ") +
                                                           c.refusal + " when it has finished");
    const UgmResult r = apply_ugm_decision(1, true);
    held.reset();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_TRUE(r.refused);
    EXPECT_FALSE(r.split_applied);
    EXPECT_EQ(asked, c.held_from_start ? 0 : 1);
    EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), before);
    EXPECT_EQ(n_clusters, clusters);
    cluster_test::close_all();
  }
}

}  // namespace
