// The guided merge review with scripted answers: the order pairs come up
// in, mark as distinct, ambiguous, no answer, undo of this review's last
// decision only, merge, the end of the review; the rule that forces the
// manual split dialog; best match as the lowest correlation; the end at the
// program's exit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../templates/pc_fixture.h"
#include "core/autosort_settings.h"
#include "core/cluster_events.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/undo_store.h"
#include "pairs/guided_review.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "templates/template_builds.h"

namespace {

using Pair = std::pair<int32_t, int32_t>;

int32_t count_line(const std::string& line) {
  int32_t n = 0;
  for (const auto& l : platform::run_log_lines()) n += l == line;
  return n;
}

class GuidedReview : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    // Four clusters of 40 events each on a small recording.
    cluster_test::make_line_recording(8, 200000, 25.0f, 3.0f, 20000);
    pc_test::default_pc_settings();
    for (int32_t e = 0; e < 160; ++e) {
      const int32_t k = 1 + e % 4;
      cluster_test::add_unit_spike(double(500 + 1200 * e), 0.0f, 25.0f * float(k), 120.0f);
      cluster_test::add_event(500 + 1200 * e, 0.0f, k + 1, k);
    }
    n_clusters = 4;
    for (int32_t k = 1; k <= 4; ++k) make_cluster_template(k);
    get_all_template_channels_for_test();
    ASSERT_TRUE(ensure_pair_capacity(6));
    clear_pair_status_lists();
    n_bw_pairs = 6;
    distinct_overlap_threshold = 0.15f;
    distinct_correlation_threshold = 0.1f;
    const std::vector<std::pair<Pair, float>> overlaps = {{{1, 2}, 0.9f}, {{1, 3}, 0.8f}, {{1, 4}, 0.1f},
                                                          {{2, 3}, 0.7f}, {{2, 4}, 0.05f}, {{3, 4}, 0.6f}};
    for (auto [p, v] : overlaps) {
      const int32_t k = cluster_pair_index(p.first, p.second, 4);
      pair_overlap[k] = v;
      pair_correlation[k] = 0.95f - 0.1f * float(k);  // (3,4) lowest, 0.35
    }
    current_cluster = 4;
  }
  void TearDown() override {
    EXPECT_EQ(undo_copies_held(), 0) << "the review's copy goes with it";
    platform::set_front_end(nullptr);
    cluster_test::close_all();
  }
  static void get_all_template_channels_for_test() {
    for (int32_t k = 1; k <= 4; ++k) pc_test::set_list(k, {k, k + 1, k + 2});
  }
  // Runs a review answering from the script; records the pairs asked about.
  std::vector<Pair> run(std::vector<int32_t> script, bool most = true, bool least = false, bool best = false,
                        std::vector<bool>* forced = nullptr) {
    std::vector<Pair> asked;
    size_t next = 0;
    GuidedReviewSteps steps;
    steps.ask = [&] {
      asked.push_back({n_template1, n_template2});
      EXPECT_EQ(pair_pc_values.rows, count_pair_events(n_template1, n_template2));
      return next < script.size() ? script[next++] : int32_t(ugm_finish);
    };
    steps.merge_and_split = [&](int32_t, bool force) {
      if (forced != nullptr) forced->push_back(force);
    };
    run_guided_review(most, least, best, steps);
    return asked;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(GuidedReview, ScriptedDecisionsToTheEnd) {
  // (1,2) distinct; (1,3) no answer, then ambiguous; (2,3) undo, which
  // brings (1,3) back; (1,3) merged; what is left is distinct: "Finished!".
  responder_.expect_message_box(platform::answer_ok, "Finished!");
  const auto asked = run({ugm_mark_distinct, ugm_no_decision, ugm_ambiguous, ugm_undo, ugm_merge});
  EXPECT_EQ(asked, (std::vector<Pair>{{1, 2}, {1, 3}, {1, 3}, {2, 3}, {1, 3}}));
  EXPECT_EQ(count_line("Unrecognised command"), 1);
  EXPECT_EQ(count_line(" Merging clusters 1  and 3"), 1);
  EXPECT_EQ(n_clusters, 3);
  EXPECT_TRUE(pair_user_distinct[cluster_pair_index(1, 2, 3)]);
  EXPECT_TRUE(ugm_finished);
  EXPECT_EQ(second_cluster, 3);
  EXPECT_EQ(current_cluster, 3);  // 4 at the start, clamped to the clusters left
  EXPECT_TRUE(responder_.all_used());
}

// While (1,3) is asked about, a dialog opened over the decision dialog
// changed the clusters: no decision is made on it, the review asks about
// the pair that needs it most now, and an undo no longer takes back the
// merge of (1,2) made before (it would take the other dialog's change back
// too).
TEST_F(GuidedReview, AfterTheStateChangedTheReviewChoosesAgainAndUndoesNothing) {
  const auto asked = run({ugm_merge, ugm_state_changed, ugm_undo, ugm_finish});
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0], (Pair{1, 2}));
  EXPECT_EQ(asked[2], asked[1]) << "the same clusters need it most: asked again";
  EXPECT_EQ(n_clusters, 3) << "the merge stays";
  EXPECT_EQ(count_line(" Merging clusters 1  and 2"), 1);
  EXPECT_EQ(count_line("Unrecognised command"), 0);
}

TEST_F(GuidedReview, FinishEndsSilentlyAndFirstUndoDoesNothing) {
  // A snapshot left by an earlier edit is not this review's: undo as the
  // first decision changes nothing.
  UndoCopy earlier;
  ASSERT_TRUE(save_undo_state(earlier));
  n_clusters = 4;
  pair_overlap[1] = 0.95f;
  const auto asked = run({ugm_undo, ugm_finish});
  EXPECT_EQ(asked, (std::vector<Pair>{{1, 2}, {1, 2}}));
  EXPECT_EQ(pair_overlap[1], 0.95f);
  EXPECT_TRUE(ugm_finished);
  EXPECT_EQ(current_cluster, 4);
  free_undo_state(earlier);
}

// The program's exit asks workers to stop while the user answers a pair:
// the answer is applied, and the review ends before the next pair, without
// "Finished!" (the exit waits for the review's worker).
TEST_F(GuidedReview, ExitEndsTheReviewBeforeTheNextPair) {
  std::vector<Pair> asked;
  GuidedReviewSteps steps;
  steps.ask = [&] {
    asked.push_back({n_template1, n_template2});
    platform::request_workers_stop();
    return int32_t(ugm_mark_distinct);
  };
  EXPECT_FALSE(run_guided_review(true, false, false, steps));
  platform::reset_workers_stop();
  EXPECT_EQ(asked, (std::vector<Pair>{{1, 2}}));
  EXPECT_TRUE(pair_user_distinct[cluster_pair_index(1, 2, 4)]);
  EXPECT_EQ(current_cluster, 4);
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(GuidedReview, ManualSplitForcedAfterSplitThenUndo) {
  // (script) -> forced flags of the merge-and-split calls.
  struct Case {
    std::vector<int32_t> script;
    std::vector<bool> forced;
  };
  const std::vector<Case> cases = {
      {{ugm_merge_and_split, ugm_undo, ugm_merge_and_split}, {false, true}},
      {{ugm_merge_and_split, ugm_undo, ugm_mark_distinct, ugm_merge_and_split}, {false, false}},
      {{ugm_merge_and_split, ugm_merge_and_split}, {false, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> forced;
    run(c.script, true, false, false, &forced);
    EXPECT_EQ(forced, c.forced);
  }
}

TEST_F(GuidedReview, SearchOrders) {
  // Least overlap: (2,3) at 0.7 is the least of those left (0.6 for (3,4)
  // comes first); best match: the lowest correlation, (3,4).
  EXPECT_EQ(run({ugm_finish}, false, true, false).front(), (Pair{3, 4}));
  EXPECT_EQ(run({ugm_finish}, false, false, true).front(), (Pair{3, 4}));
  EXPECT_EQ(run({ugm_finish}, true, true, true).front(), (Pair{1, 2}));
}

}  // namespace
