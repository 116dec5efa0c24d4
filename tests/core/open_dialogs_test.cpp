// The open dialogs: a dialog is not opened a second time inside itself
// (the run log says why), and the dialog under one that closes is told
// what changed while that one ran: the clusters (an event's cluster or
// time, the counts; anything, when the state could not be read), the undo
// store.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/undo_store.h"
#include "lock_holder.h"
#include "platform/run_log.h"

namespace {

class OpenDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(4));
    n_events = 4;
    // Clusters 2, 1, 2, 1.
    for (int32_t i = 1; i <= n_events; ++i) {
      event_cluster[i] = 1 + i % 2;
      event_time[i] = 100 * i;
    }
    n_clusters = 2;
    platform::run_log_clear();
  }
  void TearDown() override {
    free_undo_state();
    n_clusters = 0;
    clear_event_list();
    platform::run_log_clear();
  }
  static bool logged(const std::string& text) {
    const std::vector<std::string> lines = platform::run_log_lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  }
};

TEST_F(OpenDialogs, ADialogOpenAlreadyIsRefusedWithARunLogLine) {
  OpenDialog outer(109, "Compare cluster pairs");
  ASSERT_FALSE(outer.refused());
  {
    OpenDialog view(108, "View, clean and split clusters");
    EXPECT_FALSE(view.refused());
    OpenDialog again(109, "Compare cluster pairs");
    EXPECT_TRUE(again.refused());
    EXPECT_TRUE(logged("Compare cluster pairs is open already: it is not opened a second time inside itself"));
    EXPECT_EQ(open_dialog_count(), 2) << "the refused one is not listed";
  }
  EXPECT_TRUE(dialog_is_open(109));
  EXPECT_FALSE(dialog_is_open(108));
  // Closed, it opens again.
  OpenDialog view(108, "View, clean and split clusters");
  EXPECT_FALSE(view.refused());
}

// What the dialog opened on top changed, as the dialog under it is told
// when it closes.
TEST_F(OpenDialogs, TheDialogUnderneathIsToldWhatChanged) {
  struct Case {
    const char* meanwhile;
    void (*act)();
    bool clusters, undo_store;
  };
  const Case cases[] = {
      {"nothing", [] {}, false, false},
      {"an event moved to another cluster", [] { event_cluster[1] = 1; }, true, false},
      {"an event realigned", [] { event_time[4] = 401; }, true, false},
      {"a cluster added", [] { n_clusters = 3; }, true, false},
      {"only labels", [] { sub_cluster_assignments[2] = 1; }, false, false},
      {"an undo snapshot taken", [] { save_undo_state(); }, false, true},
      {"the undo store emptied", [] { free_undo_state(); }, false, true},
      {"a merge with its snapshot",
       [] {
         save_undo_state();
         event_cluster[2] = 2;
       },
       true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    std::optional<DialogChanges> told;
    OpenDialog outer(109, "Compare cluster pairs");
    outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
    {
      OpenDialog inner(108, "View, clean and split clusters");
      c.act();
      EXPECT_FALSE(told) << c.meanwhile << ": told only when the inner dialog closes";
    }
    ASSERT_TRUE(told) << c.meanwhile;
    EXPECT_EQ(told->clusters, c.clusters) << c.meanwhile;
    EXPECT_EQ(told->undo_store, c.undo_store) << c.meanwhile;
    TearDown();
  }
}

// A state held by running work when the dialog on top opens and when it
// closes is read once it is let go within a command's wait: unchanged, it
// is told so (an autosave or a short worker is no change of the clusters).
TEST_F(OpenDialogs, AStateHeldBrieflyIsReadAfterTheWait) {
  std::optional<DialogChanges> told;
  OpenDialog outer(109, "Compare cluster pairs");
  outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
  {
    std::optional<OpenDialog> inner;
    {
      LockHolder<int32_t> busy(std::chrono::milliseconds(100), [] { return n_clusters; });
      inner.emplace(108, "View, clean and split clusters");
      EXPECT_TRUE(busy.released()) << "the fingerprint was read after the holder let go";
    }
    LockHolder<int32_t> busy(std::chrono::milliseconds(100), [] { return n_clusters; });
    inner.reset();
    EXPECT_TRUE(busy.released());
  }
  ASSERT_TRUE(told);
  EXPECT_FALSE(told->clusters);
  EXPECT_FALSE(told->undo_store);
}

// A state that cannot be read within a command's wait when the dialog on
// top opens (running work holds it) may change meanwhile: the clusters
// count as changed.
TEST_F(OpenDialogs, AStateHeldByRunningWorkCountsAsChanged) {
  std::optional<DialogChanges> told;
  OpenDialog outer(109, "Compare cluster pairs");
  outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
  {
    HeldSortingState busy;
    OpenDialog inner(108, "View, clean and split clusters");
    busy.release();
  }
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->clusters);
  EXPECT_FALSE(told->undo_store);
}

// A dialog that the one under it opens for its own work (the manual split
// of a re-split) changes nothing by itself before it closes: the one under
// it is told only when something changed meanwhile (a dialog opened over
// it from a window did).
// With no dialog ever opened over it, it is not told at all: not even when
// it closes while running work keeps the state (the split's own work is
// its opener's business).
TEST_F(OpenDialogs, ADialogOfTheOneBelowTellsItOnlyOfChanges) {
  struct Case {
    bool view_over_it, change, busy_at_close;
    bool told;
  };
  for (const Case c : {Case{true, false, false, false}, Case{true, true, false, true},
                       Case{false, false, false, false}, Case{false, false, true, false}}) {
    bool told = false;
    OpenDialog outer(109, "Compare cluster pairs");
    outer.on_resume([&told](const DialogChanges&) { told = true; });
    {
      std::optional<OpenDialog> split;
      split.emplace(162, "Manual split", DialogOpener::dialog_below);
      split->on_resume([](const DialogChanges&) {});
      if (c.view_over_it) {
        OpenDialog view(108, "View, clean and split clusters");
        if (c.change) event_time[1] += 5;
      }
      std::optional<HeldSortingState> busy;
      if (c.busy_at_close) busy.emplace();
      split.reset();
    }
    EXPECT_EQ(told, c.told) << c.view_over_it << c.change << c.busy_at_close;
  }
}

// Only the dialog right under the one that closes is told, and only once
// that one closes: a dialog two levels down waits for the one above it.
TEST_F(OpenDialogs, OnlyTheDialogRightUnderneathIsTold) {
  std::vector<std::string> told;
  OpenDialog bottom(141, "Post-processing");
  bottom.on_resume([&told](const DialogChanges&) { told.push_back("bottom"); });
  {
    OpenDialog middle(109, "Compare cluster pairs");
    middle.on_resume([&told](const DialogChanges&) { told.push_back("middle"); });
    {
      OpenDialog top(108, "View, clean and split clusters");
    }
    EXPECT_EQ(told, (std::vector<std::string>{"middle"}));
  }
  EXPECT_EQ(told, (std::vector<std::string>{"middle", "bottom"}));
}

}  // namespace
