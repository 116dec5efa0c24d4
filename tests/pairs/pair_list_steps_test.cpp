// Stepping through the pair match list, the best entry of a cluster, and
// the list after a merge (removal, renumbering, new values, new order).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/stage_hooks.h"
#include "pairs/pair_list_steps.h"
#include "replaced_hook.h"

namespace {

struct Entry {
  int32_t a, b;
  float v;
};

void set_list(const std::vector<Entry>& entries) {
  clear_pair_match_list();
  ASSERT_TRUE(ensure_pair_match_capacity(int64_t(entries.size())));
  int32_t e = 0;
  for (const Entry& x : entries) {
    ++e;
    pair_match_first[e] = x.a;
    pair_match_second[e] = x.b;
    pair_match_value[e] = x.v;
  }
  n_pair_matches = e;
}

std::vector<Entry> get_list() {
  std::vector<Entry> v;
  for (int32_t e = 1; e <= n_pair_matches; ++e) v.push_back({pair_match_first[e], pair_match_second[e], pair_match_value[e]});
  return v;
}

bool operator==(const Entry& x, const Entry& y) { return x.a == y.a && x.b == y.b && x.v == y.v; }

class PairListSteps : public ::testing::Test {
 protected:
  void SetUp() override { sorting_hooks = SortingHooks{}; }
  ReplacedHook<SortingHooks> keep_sorting_hooks_{sorting_hooks};
  void TearDown() override {
    clear_pair_match_list();
    match_method = 3;
    n_clusters = 0;
    n_bw_pairs = 0;
  }
};

TEST_F(PairListSteps, MergingThreeAndSeven) {
  // Adjacency (largest first), faked as a table of the merged cluster's
  // new pairs.
  match_method = 7;
  sorting_hooks.pc_adjacency_measure = [](int32_t a, int32_t b, float& r, int32_t) {
    r = (a == 3 && b == 5) ? 0.1f : (a == 1 && b == 3) ? 0.95f : -7.0f;
  };
  set_list({{7, 8, 0.9f}, {3, 5, 0.8f}, {8, 9, 0.7f}, {3, 7, 0.6f}, {1, 2, 0.5f}, {2, 7, 0.4f}, {1, 3, 0.3f}});
  n_clusters = 8;  // 9 before the merge
  update_pair_list_after_merge(3, 7);
  EXPECT_EQ(get_list(), (std::vector<Entry>{{1, 3, 0.95f}, {7, 8, 0.7f}, {1, 2, 0.5f}, {3, 5, 0.1f}}));
  // Stale numbers are renumbered even when neither merged cluster is listed.
  set_list({{1, 2, 0.9f}, {5, 6, 0.8f}, {2, 6, 0.7f}});
  n_clusters = 5;
  update_pair_list_after_merge(3, 4);
  EXPECT_EQ(get_list(), (std::vector<Entry>{{1, 2, 0.9f}, {4, 5, 0.8f}, {2, 5, 0.7f}}));
  // A cluster "merged" with itself changed nothing: neither does the list.
  const std::vector<Entry> kept = {{1, 2, 0.9f}, {2, 3, 0.8f}, {3, 4, 0.7f}, {1, 4, 0.6f}};
  for (auto [a, b] : {std::pair{2, 2}, std::pair{4, 4}, std::pair{0, 3}}) {
    set_list(kept);
    n_clusters = 4;
    update_pair_list_after_merge(a, b);
    EXPECT_EQ(get_list(), kept) << a << " " << b;
  }
  // Merging the only listed pair empties the list.
  set_list({{1, 2, 0.9f}});
  n_clusters = 1;
  update_pair_list_after_merge(1, 2);
  EXPECT_EQ(n_pair_matches, 0);
}

TEST_F(PairListSteps, SteppingThroughOneClustersPartners) {
  // Descending list (correlation) with cluster 1's partners at equal
  // values: next and previous keep cluster 1 and go to the entry nearest
  // the displayed pair.
  match_method = 3;
  set_list({{1, 2, 0.9f}, {1, 3, 0.8f}, {4, 5, 0.8f}, {1, 4, 0.8f}, {1, 5, 0.5f}, {2, 3, 0.4f}});
  struct Case {
    int32_t first, second;
    bool forward;
    int32_t entry;
  };
  for (Case c : {Case{1, 2, true, 2},     // nearest of the tied 0.8 entries
                 Case{1, 3, true, 4},     // equal value, later entry
                 Case{1, 4, true, 5},     // next lower value
                 Case{1, 5, true, 0},     // no later partner
                 Case{2, 3, true, 0},     // last entry
                 Case{2, 4, true, 0},     // pair not in the list
                 Case{1, 4, false, 2},    // nearest earlier with |d| smallest: 0.8 at entry 2
                 Case{1, 5, false, 4},    // nearest in value, nearest in place
                 Case{1, 2, false, 0},    // first entry
                 Case{3, 1, true, 6}}) {  // first cluster 3: its partner 2 at 0.4
    EXPECT_EQ(next_partner_entry(c.first, c.second, c.forward), c.entry)
        << c.first << "," << c.second << (c.forward ? " next" : " previous");
  }
  // Ascending list (distance): forward takes the smallest d >= 0.
  match_method = 1;
  set_list({{1, 2, 10.0f}, {1, 3, 20.0f}, {2, 3, 25.0f}, {1, 4, 20.0f}, {1, 5, 40.0f}});
  EXPECT_EQ(next_partner_entry(1, 2, true), 2);
  EXPECT_EQ(next_partner_entry(1, 3, true), 4);
  EXPECT_EQ(next_partner_entry(1, 5, false), 4);
  EXPECT_EQ(entry_partner(4, 1), 4);
  EXPECT_EQ(entry_partner(3, 3), 2);
}

TEST_F(PairListSteps, MostSimilarAndPosition) {
  match_method = 3;
  set_list({{2, 3, 0.9f}, {1, 3, 0.7f}, {4, 3, 0.9f}, {1, 2, 0.7f}, {1, 4, 0.2f}});
  EXPECT_EQ(pair_list_position(3, 1), 2);
  EXPECT_EQ(pair_list_position(1, 5), 0);
  EXPECT_EQ(most_similar_entry(1), 2);  // two at 0.7: the earlier
  EXPECT_EQ(most_similar_entry(3), 1);
  EXPECT_EQ(most_similar_entry(4), 3);
  EXPECT_EQ(most_similar_entry(9), 0);
  match_method = 4;  // smallest first
  EXPECT_EQ(most_similar_entry(1), 5);
}

}  // namespace
