// The Make status lists dialog: counts shown on opening, Done without Begin
// leaves the count of pairs set but computes nothing, Begin makes the lists
// once (Begin stays disabled) and refreshes the counts.
#include <gtest/gtest.h>

#include <chrono>

#include "../core/lock_holder.h"
#include "autosort/make_status_lists_dialog.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "sorting_fixture.h"

namespace {

class MakeStatusListsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    sorting_test::make_sorted_recording(true);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    clear_pair_status_lists();
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(MakeStatusListsDialog, DoneWithoutBeginComputesNothing) {
  // Left-over entries of an earlier sort: opening the dialog neither
  // computes them nor makes them count as lists.
  ASSERT_TRUE(ensure_pair_capacity(6));
  for (int32_t k = 1; k <= 6; ++k) {
    pair_overlap[k] = 0.9f;
    pair_correlation[k] = 0.95f;
  }
  r_.expect_dialog(145, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(id_status_clusters), "   4");
    EXPECT_EQ(d.get_text(id_status_pairs), "     0");
    d.user_press(1);
  });
  make_status_lists_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_bw_pairs, 0);
  for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(pair_overlap[k], 0.9f);
}

TEST_F(MakeStatusListsDialog, BeginMakesTheListsOnce) {
  r_.expect_dialog(145, [](platform::Dialog& d) {
    ASSERT_TRUE(d.user_press(id_status_begin));
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(d.is_enabled(id_status_begin));
    EXPECT_TRUE(d.is_enabled(1));
    EXPECT_EQ(d.get_int(id_status_progress), 100);
    // The two halves of unit 1 remain to be examined; units 2 and 3 are
    // stable.
    EXPECT_EQ(d.get_text(id_status_pairs), "   1");
    EXPECT_EQ(d.get_text(id_status_stable), "   2");
    d.user_press(1);
  });
  make_status_lists_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_bw_pairs, 6);
  EXPECT_GT(pair_overlap[cluster_pair_index(1, 4, 4)], 0.5f);
}

// After the lists were made, View, opened over the dialog from a window,
// merges cluster 4 into cluster 1 (the two halves of unit 1): the dialog
// shows the clusters as they now are (three), and Begin makes the lists
// again for them.
TEST_F(MakeStatusListsDialog, ClustersChangedOverItAreShownAndTheListsCanBeMadeAgain) {
  r_.expect_dialog(145, [](platform::Dialog& d) {
    ASSERT_TRUE(d.user_press(id_status_begin));
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(d.is_enabled(id_status_begin));
    {
      OpenDialog view(108, "View, clean and split clusters");
      SortingStateLock state;
      for (int32_t e = 1; e <= n_events; ++e)
        if (event_cluster[e] == 4) event_cluster[e] = 1;
      n_clusters = 3;
    }
    EXPECT_EQ(d.get_text(id_status_clusters), "   3");
    EXPECT_TRUE(d.is_enabled(id_status_begin));
    ASSERT_TRUE(d.user_press(id_status_begin));
    ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)));
    d.user_press(1);
  });
  make_status_lists_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_bw_pairs, 3);
}

// While another thread keeps the sorting state (an autosave writing it),
// the dialog does not open: its counts come from the pair lists, which
// running work may be replacing. It says why instead of waiting.
TEST_F(MakeStatusListsDialog, OpeningIsRefusedWhileRunningWorkKeepsTheState) {
  HeldSortingState held;
  r_.expect_message_box(platform::answer_ok,
                        "Running work is changing the sorting state; open Make status lists when it has finished");
  make_status_lists_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(r_.seen().back().caption, "Make status lists");
}

}  // namespace
