// What each cluster's pair status-list entries were computed from: a
// cluster is found stale exactly when its template, spread, channel list or
// events differ from those its pairs were computed from, whoever changed
// them; the record goes with the cluster wherever it goes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cluster_fixture.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_events.h"
#include "core/pair_lists.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/undo_store.h"
#include "platform/run_log.h"
#include "review/cluster_renumbering.h"
#include "templates/cluster_refresh.h"
#include "templates/pair_list_sources.h"
#include "templates/template_channels.h"

namespace {

using namespace cluster_test;

class PairListSources : public ::testing::Test {
 protected:
  // Six channels 40 µm apart; three units under channels 1, 3 and 6 (40
  // events each), every template built and the lists' record taken.
  void SetUp() override {
    make_line_recording(6, 40000, 40.0f, 3.0f);
    int32_t t = 300;
    for (int32_t e = 0; e < 40; ++e)
      for (int32_t k = 1; k <= 3; ++k, t += 110) {
        const int32_t site = k == 1 ? 1 : k == 2 ? 3 : 6;
        add_unit_spike(t, 0.0f, float(channel_xy[site].y), 120.0f + 20.0f * float(k));
        add_event(t, 0.0f, site, k);
      }
    ASSERT_LT(t, 39000);
    n_clusters = 3;
    ASSERT_TRUE(make_all_templates());
    // Lists exist (their entries are not read here).
    ASSERT_TRUE(ensure_pair_capacity(3));
    n_bw_pairs = 3;
    note_all_pairs_computed();
  }
  void TearDown() override {
    reset_pair_status_lists();
    close_all();
    channel_masked.fill(false);
  }
};

TEST_F(PairListSources, AClusterIsStaleExactlyWhenWhatItsPairsAreMadeOfChanged) {
  struct Case {
    std::string what;
    std::function<void()> change;
    std::vector<int32_t> stale;
    // Why, as the status lists' line says it.
    std::string cause = "";
  };
  const std::string templates = "their templates having changed", masks = "the channel masks having changed";
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, {}},
      {"every template built again from the same events", [] { ASSERT_TRUE(make_all_templates()); }, {}},
      {"an event of 2 moved and 2's template built again",
       [] {
         ++event_time[first_event_of(2)];
         rebuild_cluster_template(2);
       },
       {2}, templates},
      {"a value of 3's template written by hand", [] { cluster_templates.at(3, 6, 10) += 1.0f; }, {3}, templates},
      {"a value of 1's spread written by hand", [] { template_sd.at(1, 1, 5) += 1.0f; }, {1}, templates},
      // A list changes without its template only when it is chosen under
      // other masks.
      {"2's channel list made shorter", [] { n_template_channels[2] = std::max(n_template_channels[2] - 1, 0); },
       {2}, masks},
      {"2's channel list chosen while its centre channel was masked, the mask then taken back",
       [] {
         const int32_t c = template_channels(2, 1);
         channel_masked[c] = true;
         get_template_channels(2);
         channel_masked[c] = false;
         ASSERT_NE(template_channels(2, 1), c) << "the list did not change";
       },
       {2}, masks},
      {"channel 3 masked, nothing chosen again", [] { channel_masked[3] = true; }, {1, 2, 3}, masks},
      {"an event of 1 given to 3, no template built", [] { event_cluster[first_event_of(1)] = 3; }, {1, 3},
       "their events having changed"},
      {"an event of 1 given to 3 and 3's template built again",
       [] {
         event_cluster[first_event_of(1)] = 3;
         rebuild_cluster_template(3);
       },
       {1, 3}, "their templates and their events having changed"},
      {"channel 3 masked and a value of 3's template written by hand",
       [] {
         channel_masked[3] = true;
         cluster_templates.at(3, 6, 10) += 1.0f;
       },
       {1, 2, 3}, "the channel masks and their templates having changed"},
      {"2's lists brought back by an undo without the templates they were computed from",
       [] { cluster_templates.set_lists_source(2, PairListsSource{true, 0}); },
       {2}, templates},
      // A dialog that masks channels (Channel check) open: the masks ticked
      // there are not followed until it closes, and then only where pairs
      // were computed under other masks than those it leaves.
      {"channel 3 masked and unmasked again in a mask dialog, nothing computed there",
       [] {
         ChannelMaskEdits edits;
         channel_masked[3] = true;
         EXPECT_TRUE(find_clusters_with_stale_pairs().empty()) << "followed while the dialog is open";
         channel_masked[3] = false;
         edits.end();
       },
       {}},
      {"no list record for 2 (lists read from a file): taken as computed from what it holds",
       [] { cluster_templates.set_lists_source(2, PairListsSource{}); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.change();
    // What a work file's writer asks: whether any cluster's pairs wait.
    EXPECT_EQ(pair_lists_wait_to_follow(), !c.stale.empty());
    EXPECT_EQ(stale_pairs_cause(find_clusters_with_stale_pairs()), c.cause);
    EXPECT_EQ(find_clusters_with_stale_pairs(), c.stale);
    // Once found, a cluster stays stale until its pairs are computed again.
    EXPECT_EQ(find_clusters_with_stale_pairs(), c.stale);
    note_pairs_computed(c.stale);
    EXPECT_TRUE(find_clusters_with_stale_pairs().empty());
    TearDown();
  }
}

// Pairs computed while a mask dialog has a channel masked leave that
// channel out: they record those masks, so that once the dialog closes
// on other masks (the channel unmasked again before OK, the masks then as
// at its opening) they are computed again, with the masks named as why.
TEST_F(PairListSources, PairsComputedUnderAMaskDialogsTickedMasksFollowTheMasksItLeaves) {
  platform::run_log_clear();
  {
    ChannelMaskEdits edits;
    channel_masked[3] = true;
    note_all_pairs_computed();
    EXPECT_TRUE(find_clusters_with_stale_pairs().empty()) << "followed while the dialog is open";
    channel_masked[3] = false;
    EXPECT_TRUE(find_clusters_with_stale_pairs().empty()) << "followed while the dialog is open";
    EXPECT_TRUE(pair_lists_wait_to_follow()) << "a work file written now would take them as current";
    edits.end();
  }
  std::vector<std::string> lines;
  for (const std::string& l : platform::run_log_lines())
    if (l.find("Status lists:") != std::string::npos) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u) << "the pairs were not computed again as the dialog closed";
  EXPECT_NE(lines.front().find("the channel masks having changed"), std::string::npos) << lines.front();
  EXPECT_FALSE(pair_lists_wait_to_follow());
  platform::run_log_clear();
}

// The record goes with the template wherever its cluster goes: a deletion
// moves the clusters above it down, a renumbering permutes them, an undo
// puts templates, lists and records back together.
TEST_F(PairListSources, TheRecordGoesWithItsClusterAndComesBackWithAnUndo) {
  struct Case {
    std::string what;
    std::function<void()> edit;
    int32_t clusters_after;
  };
  const std::vector<Case> cases = {
      {"cluster 1 deleted", [] { delete_cluster(1); }, 2},
      {"clusters renumbered 3, 1, 2", [] { ASSERT_TRUE(apply_cluster_permutation({3, 1, 2})); }, 3},
      {"templates made of other events, then undone",
       [] {
         UndoCopy copy;
         ASSERT_TRUE(save_undo_state(copy));
         event_cluster[first_event_of(2)] = 1;
         ASSERT_TRUE(make_all_templates());
         note_pairs_computed(std::vector<int32_t>{1, 2});
         ASSERT_TRUE(restore_undo_state(copy));
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.edit();
    ASSERT_EQ(n_clusters, c.clusters_after);
    n_bw_pairs = c.clusters_after * (c.clusters_after - 1) / 2;
    EXPECT_TRUE(find_clusters_with_stale_pairs().empty());
    TearDown();
  }
}

// Lists without a record are taken as computed from the templates they
// came with before any of those is built again (as the state is let go):
// a template then built from other events makes its pairs stale.
TEST_F(PairListSources, ListsWithoutARecordAreTakenAsComputedFromTheTemplatesTheyCameWith) {
  cluster_templates.set_lists_source(2, PairListsSource{});
  EXPECT_FALSE(pair_lists_wait_to_follow());
  adopt_unrecorded_pair_sources();
  EXPECT_TRUE(cluster_templates.lists_source(2).known);
  event_cluster[first_event_of(2)] = 1;
  ASSERT_TRUE(make_all_templates());
  EXPECT_TRUE(pair_lists_wait_to_follow());
  EXPECT_EQ(find_clusters_with_stale_pairs(), (std::vector<int32_t>{1, 2}));
}

// While no lists exist nothing is stale, and nothing is recorded.
TEST_F(PairListSources, NoListsNoStaleClusters) {
  n_bw_pairs = 0;
  cluster_templates.at(2, 3, 10) += 5.0f;
  cluster_templates.set_lists_source(1, PairListsSource{});
  EXPECT_TRUE(find_clusters_with_stale_pairs().empty());
  EXPECT_FALSE(cluster_templates.lists_source(1).known);
}

}  // namespace
