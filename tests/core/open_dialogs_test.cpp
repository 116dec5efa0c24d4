// The open dialogs: a dialog is not opened a second time inside itself
// (the run log says why), and the dialog under one that closes is told
// what changed while that one ran: the clusters (an event's cluster or
// time, the counts), each cluster's number now, the undo copies; every
// dialog that runs is told, and the clusters are read once the state can
// be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "lock_holder.h"
#include "platform/gui_thread.h"
#include "platform/dialog.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "resources.h"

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
    free_undo_state(copy_);
    n_clusters = 0;
    clear_event_list();
    platform::run_log_clear();
  }
  static UndoCopy copy_;
  // What Compare cluster pairs is told when View, opened over it, did
  // `act` and closed.
  static std::optional<DialogChanges> told_over_view(void (*act)()) {
    std::optional<DialogChanges> told;
    OpenDialog outer(109, "Compare cluster pairs");
    outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
    {
      OpenDialog inner(108, "View, clean and split clusters");
      act();
    }
    return told;
  }
  static bool logged(const std::string& text) {
    const std::vector<std::string> lines = platform::run_log_lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  }
};

UndoCopy OpenDialogs::copy_;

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
      {"an undo snapshot taken", [] { save_undo_state(copy_); }, false, true},
      {"an undo copy emptied", [] { free_undo_state(copy_); }, false, true},
      {"a merge with its snapshot",
       [] {
         save_undo_state(copy_);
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

// What the clusters were is read once the state can be read: when running
// work holds it as the dialog on top opens, at the first taking of the
// state after the holder let it go, before any command of the dialog on
// top changes anything. A busy state is no change: what the running work
// did before it let the state go is not the dialog on top's doing (it may
// be the work of the dialog below itself, which its Undo takes back),
// while a change the dialog on top makes once the state is free is seen.
TEST_F(OpenDialogs, TheClustersAreReadOnceTheStateCanBeRead) {
  struct Case {
    const char* meanwhile;
    bool holder_changes;  // the running work changes the clusters before it lets go
    bool top_changes;     // then a command of the dialog on top changes them
    bool clusters;        // what the dialog below is told
  };
  const Case cases[] = {
      {"nothing done", false, false, false},
      {"the running work's own change", true, false, false},
      {"a change of the dialog on top", false, true, true},
      {"both", true, true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    std::optional<DialogChanges> told;
    OpenDialog outer(141, "Post-processing");
    outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
    {
      std::optional<OpenDialog> inner;
      {
        LockHolder<int32_t> busy([&c] {
          if (c.holder_changes) event_time[2] += 9;
          return n_clusters;
        });
        inner.emplace(108, "View, clean and split clusters");
        EXPECT_FALSE(busy.released()) << c.meanwhile << ": the opening does not wait for the running work";
      }
      if (c.top_changes) {
        SortingStateLock state;  // as the dialog's command takes it
        event_cluster[1] = 1;
      }
      inner.reset();
    }
    ASSERT_TRUE(told) << c.meanwhile;
    EXPECT_EQ(told->clusters, c.clusters) << c.meanwhile;
    EXPECT_FALSE(told->undo_store) << c.meanwhile;
    TearDown();
  }
}

// Running work that holds the state when the dialog on top opens and when
// it closes, nobody having taken it in between: nothing the dialog on top
// did can have changed the clusters, and the dialog below is told so at
// once, without waiting for the work.
TEST_F(OpenDialogs, AStateHeldThroughoutIsNoChange) {
  std::optional<DialogChanges> told;
  OpenDialog outer(109, "Compare cluster pairs");
  outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
  {
    HeldSortingState busy;
    {
      OpenDialog inner(108, "View, clean and split clusters");
    }
    ASSERT_TRUE(told) << "told while the work still holds the state";
    EXPECT_FALSE(told->clusters);
  }
}

// A state read when the dialog on top opens but held by running work past
// a command's wait when it closes: the dialog below is told as soon as the
// state is free, on the GUI thread, with what changed.
TEST_F(OpenDialogs, ADialogClosedWhileTheStateIsBusyIsToldOnceItIsFree) {
  std::optional<DialogChanges> told;
  OpenDialog outer(109, "Compare cluster pairs");
  outer.on_resume([&told](const DialogChanges& changes) { told = changes; });
  {
    std::optional<OpenDialog> inner;
    inner.emplace(108, "View, clean and split clusters");
    {
      SortingStateLock state;
      event_cluster[1] = 1;  // the dialog on top moves an event of cluster 2 into 1
    }
    HeldSortingState busy;
    inner.reset();
    EXPECT_FALSE(told) << "not told while the state cannot be read";
    EXPECT_TRUE(logged("Running work keeps the sorting state: Compare cluster pairs shows the clusters as they are "
                       "once it has finished"));
    busy.release();
    EXPECT_TRUE(platform::pump_until([&told] { return told.has_value(); }, std::chrono::seconds(60)));
  }
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->clusters);
}

// Cluster k as it was under the number it has now: a renumbering is
// followed, a deletion, a merge and a cleaning are not (the cluster that
// now has k's number holds other events). Clusters 1..3 of 2, 3 and 1
// events; each case changes them as a dialog on top would.
TEST_F(OpenDialogs, TheDialogBelowLearnsEachClustersNumberNow) {
  struct Case {
    const char* meanwhile;
    void (*act)();
    std::vector<int32_t> now;  // numbers now of clusters 1, 2, 3
  };
  const Case cases[] = {
      {"nothing", [] {}, {1, 2, 3}},
      {"cluster 1 deleted, the others renumbered",
       [] {
         for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = event_cluster[i] == 1 ? 0 : event_cluster[i] - 1;
         n_clusters = 2;
       },
       {0, 1, 2}},
      {"clusters 1 and 3 swapped",
       [] {
         for (int32_t i = 1; i <= n_events; ++i)
           if (event_cluster[i] != 2) event_cluster[i] = 4 - event_cluster[i];
       },
       {3, 2, 1}},
      {"cluster 3 merged into 2", [] {
         for (int32_t i = 1; i <= n_events; ++i)
           if (event_cluster[i] == 3) event_cluster[i] = 2;
         n_clusters = 2;
       },
       {1, 0, 0}},
      {"an event of cluster 2 cleaned out", [] { event_cluster[6] = 0; }, {1, 0, 3}},
      {"an event of cluster 1 realigned", [] { event_time[1] += 1; }, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(ensure_event_capacity(6));
    n_events = 6;
    const int32_t clusters[] = {1, 1, 2, 2, 3, 2};
    for (int32_t i = 1; i <= n_events; ++i) {
      event_cluster[i] = clusters[i - 1];
      event_time[i] = 100 * i;
    }
    n_clusters = 3;
    const std::optional<DialogChanges> told = told_over_view(c.act);
    ASSERT_TRUE(told) << c.meanwhile;
    for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(told->now(k), c.now[size_t(k - 1)]) << c.meanwhile << ", cluster " << k;
    EXPECT_EQ(told->now(4), told->clusters ? 0 : 4) << "a cluster that did not exist";
    TearDown();
  }
}

// Empty clusters hold the same (no) events: each is told apart by what it
// keeps (here its position), and is only the empty cluster of its own
// number that keeps it. A renumbering that moves only clusters with events
// leaves them as they were; one that moves an empty cluster, empty
// clusters exchanging their numbers (no event changes) included, leaves
// its number naming another cluster.
TEST_F(OpenDialogs, AnEmptyClusterIsTheEmptyClusterOfItsNumberThatKeepsWhatItKept) {
  struct Case {
    const char* meanwhile;
    void (*act)();
    std::vector<int32_t> now;  // numbers now of clusters 1..4
  };
  // Cluster k's place in the per-cluster arrays goes with it.
  static const auto exchange = [](int32_t a, int32_t b) {
    std::swap(cluster_position[a], cluster_position[b]);
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == a || event_cluster[i] == b) event_cluster[i] = a + b - event_cluster[i];
  };
  const Case cases[] = {
      {"nothing", [] {}, {1, 2, 3, 4}},
      {"clusters 1 and 2 exchanged", [] { exchange(1, 2); }, {2, 1, 3, 4}},
      {"empty clusters 3 and 4 exchanged", [] { exchange(3, 4); }, {1, 2, 0, 0}},
      {"cluster 2 and empty cluster 3 exchanged", [] { exchange(2, 3); }, {1, 3, 0, 4}},
      {"cluster 1 deleted, the others moved down", [] {
         for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = event_cluster[i] == 1 ? 0 : event_cluster[i] - 1;
         for (int32_t k = 1; k <= 3; ++k) cluster_position[k] = cluster_position[k + 1];
         n_clusters = 3;
       },
       {0, 1, 0, 0}},
      {"an event of cluster 2 given to empty cluster 4", [] { event_cluster[1] = 4; }, {1, 0, 3, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    // The events in clusters 2, 1, 2, 1; clusters 3 and 4 empty, apart by
    // their positions.
    n_clusters = 4;
    for (int32_t k = 1; k <= 4; ++k) cluster_position[k] = {10.0f, 50.0f * float(k)};
    const std::optional<DialogChanges> told = told_over_view(c.act);
    ASSERT_TRUE(told) << c.meanwhile;
    EXPECT_EQ(told->clusters, c.now != std::vector<int32_t>({1, 2, 3, 4})) << c.meanwhile;
    for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(told->now(k), c.now[size_t(k - 1)]) << c.meanwhile << ", cluster " << k;
    // The words for one no longer as it was: nothing merged, split or
    // cleaned a cluster without events.
    if (told->clusters) {
      for (int32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(told->no_longer_text(k),
                  k >= 3 ? " is no longer as it was (an empty cluster moved to another number, given events or deleted)"
                         : " is no longer as it was (merged, split, cleaned or deleted)")
            << c.meanwhile << ", cluster " << k;
      }
    }
    for (int32_t k = 1; k <= 4; ++k) cluster_position[k] = {};
    TearDown();
  }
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

// The clusters 1..4 of two events each (events 1-2, 3-4, 5-6, 7-8), as the
// tests of the choice boxes start from.
void four_clusters_of_two() {
  clear_event_list();
  ASSERT_TRUE(ensure_event_capacity(8));
  n_events = 8;
  for (int32_t i = 1; i <= n_events; ++i) {
    event_cluster[i] = (i + 1) / 2;
    event_time[i] = 100 * i;
  }
  n_clusters = 4;
}

// What a dialog opened over one that shows clusters in choice boxes does
// to the clusters, and the cluster it leaves current.
struct OverIt {
  const char* what;
  void (*act)();
  int32_t current;
};

void delete_cluster_1() {
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = std::max(event_cluster[i] - 1, 0);
  n_clusters = 3;
}

void merge_3_and_4() {
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 4) event_cluster[i] = 3;
  n_clusters = 3;
}

void delete_every_cluster() {
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 0;
  n_clusters = 0;
}

// View, opened over the innermost dialog from a window, changes the
// clusters as `o` says and leaves its current cluster.
void open_view_over_it(const OverIt& o) {
  OpenDialog view(108, "View, clean and split clusters");
  SortingStateLock state;
  o.act();
  current_cluster = o.current;
}

// The choice boxes a dialog names when it joins follow their clusters
// before its resume runs: under the number each has now, or, for a
// cluster no longer as it was, the current cluster the dialog over it
// left; the box's trackbar and ranges go with it, and the run log says
// what happened, naming the box (first, second) of a dialog that shows
// two. Here the cross-correlation template's two units (up-down, box and
// trackbar each) showing units 3 and 4 of four, or both unit 4.
TEST_F(OpenDialogs, ChoiceBoxesFollowTheirClustersBeforeTheResumeRuns) {
  resources::register_dialog_templates();
  const std::string over = "The clusters were changed in a dialog opened over Cross-correlate spike trains: ";
  struct Case {
    OverIt over_it;
    int32_t first_before, second_before;
    int32_t first, second;  // the boxes after
    bool first_same, second_same;
    int32_t range;
    std::vector<std::string> lines;
  };
  // Each box's line names the box (the dialog shows two), so that two
  // boxes on one unit give two lines that say which is which.
  const Case cases[] = {
      {{"nothing", [] {}, 2}, 3, 4, 3, 4, true, true, 4, {}},
      {{"cluster 1 deleted", delete_cluster_1, 1},
       3,
       4,
       2,
       3,
       true,
       true,
       3,
       {over + "first unit   3 is now unit   2", over + "second unit   4 is now unit   3"}},
      {{"cluster 1 deleted, both boxes on unit 4", delete_cluster_1, 1},
       4,
       4,
       3,
       3,
       true,
       true,
       3,
       {over + "first unit   4 is now unit   3", over + "second unit   4 is now unit   3"}},
      {{"clusters 3 and 4 merged", merge_3_and_4, 1},
       3,
       4,
       1,
       1,
       false,
       false,
       3,
       {over + "first unit   3 is no longer as it was (merged, split, cleaned or deleted); Cross-correlate spike "
               "trains shows unit   1 in its first box now, the current cluster",
        over + "second unit   4 is no longer as it was (merged, split, cleaned or deleted); Cross-correlate spike "
               "trains shows unit   1 in its second box now, the current cluster"}},
      {{"every cluster deleted", delete_every_cluster, 0},
       3,
       4,
       1,
       1,
       false,
       false,
       1,
       {over + "first unit   3 is no longer as it was (merged, split, cleaned or deleted); there are no clusters now, "
               "and Cross-correlate spike trains shows none",
        over + "second unit   4 is no longer as it was (merged, split, cleaned or deleted); there are no clusters now, "
               "and Cross-correlate spike trains shows none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over_it.what);
    four_clusters_of_two();
    current_cluster = 2;
    platform::Dialog d;
    ASSERT_TRUE(d.init(158));
    for (int id : {1007, 1011, 1021, 1061}) d.set_range(id, 1, 4);
    d.set_int(1007, c.first_before);
    d.set_text(1009, std::to_string(c.first_before));
    d.set_int(1021, c.first_before);
    d.set_int(1011, c.second_before);
    d.set_text(1030, std::to_string(c.second_before));
    d.set_int(1061, c.second_before);
    std::optional<DialogChanges> told;
    int32_t first_at_resume = 0;
    {
      OpenDialog outer(158, "Cross-correlate spike trains");
      outer.shows_clusters(d, {{1007, 1009, {1021}}, {1011, 1030, {1061}}}, "unit");
      outer.on_resume([&](const DialogChanges& changes) {
        told = changes;
        first_at_resume = d.get_int(1007);
      });
      platform::run_log_clear();
      open_view_over_it(c.over_it);
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(first_at_resume, c.first) << "brought up to date before the resume ran";
    EXPECT_EQ(d.get_int(1007), c.first);
    EXPECT_EQ(d.get_text(1009), std::to_string(c.first));
    EXPECT_EQ(d.get_int(1021), c.first);
    EXPECT_EQ(d.get_int(1011), c.second);
    EXPECT_EQ(d.get_text(1030), std::to_string(c.second));
    EXPECT_EQ(d.get_int(1061), c.second);
    for (int id : {1007, 1011, 1021, 1061}) EXPECT_EQ(d.control(id).max, c.range) << id;
    ASSERT_EQ(told->followed.size(), 2u);
    EXPECT_EQ(told->followed[0].was, c.first_before);
    EXPECT_EQ(told->followed[0].shown, n_clusters > 0 ? c.first : 0);
    EXPECT_EQ(told->followed[0].same, c.first_same);
    EXPECT_EQ(told->followed[1].was, c.second_before);
    EXPECT_EQ(told->followed[1].same, c.second_same);
    EXPECT_EQ(platform::run_log_lines(), c.lines);
    TearDown();
  }
}

// A dialog whose cluster is the current cluster shows the current cluster
// as the dialog over it left it, and the run log says so when that is
// another cluster than the one it showed (under that one's number now).
TEST_F(OpenDialogs, ADialogShowingTheCurrentClusterShowsItAsTheDialogOverItLeftIt) {
  resources::register_dialog_templates();
  const std::string name = "Voltage waveform display";
  const std::string over = "The clusters were changed in a dialog opened over " + name + ": ";
  const std::string left = name + " shows cluster   1, the current cluster as that dialog left it";
  struct Case {
    OverIt over_it;
    int32_t shown;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"nothing", [] {}, 3}, 3, {}},
      {{"another cluster made current", [] {}, 2},
       2,
       {name + " shows cluster   2, made current in a dialog opened over it (it showed cluster   3)"}},
      {{"cluster 1 deleted, its cluster current", delete_cluster_1, 2}, 2, {over + "cluster   3 is now cluster   2"}},
      {{"cluster 1 deleted, another current", delete_cluster_1, 1},
       1,
       {over + "cluster   3 is now cluster   2; " + left}},
      {{"clusters 3 and 4 merged", merge_3_and_4, 1},
       1,
       {over + "cluster   3 is no longer as it was (merged, split, cleaned or deleted); " + left}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over_it.what);
    four_clusters_of_two();
    current_cluster = 3;
    platform::Dialog d;
    ASSERT_TRUE(d.init(101));
    d.set_range(1019, 1, 4);
    d.set_int(1019, 3);
    d.set_text(1018, "3");
    std::optional<DialogChanges> told;
    {
      OpenDialog outer(101, name);
      outer.shows_current_cluster(d, {1019, 1018}, "cluster");
      outer.on_resume([&](const DialogChanges& changes) { told = changes; });
      platform::run_log_clear();
      open_view_over_it(c.over_it);
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(d.get_int(1019), c.shown);
    EXPECT_EQ(d.get_text(1018), std::to_string(c.shown));
    ASSERT_EQ(told->followed.size(), 1u);
    EXPECT_EQ(told->followed[0].shown, c.shown);
    EXPECT_EQ(platform::run_log_lines(), c.lines);
    TearDown();
  }
}

// A dialog that a command of the dialog under it opens as part of its own
// work (the Messages dialog of a read, a question, a help text) is that
// dialog's: its close resumes nothing under it, whatever the command's own
// work changed, unless a dialog opened over it from a window changed
// something, which is then passed on alone (the command shows anew what
// its own work changed). Which it is, is told by where the dialog's run
// begins: inside a control's callback of the dialog under it, or in a
// window's event. Clusters 1..4 of two events each; the outer dialog's
// Print values button runs the command.
TEST_F(OpenDialogs, ADialogACommandOpensResumesNothingUnderIt) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  // A window whose double click opens View over the innermost dialog and
  // deletes cluster 1 there.
  constexpr int window = 34, double_click = 2;
  platform::UnitConfig config;
  ASSERT_TRUE(platform::open_unit(window, config));
  platform::register_mouse_handler(window, double_click, [](int, int, int, int, int) {
    OpenDialog view(108, "View, clean and split clusters");
    ASSERT_FALSE(view.refused());
    SortingStateLock state;
    delete_cluster_1();
  });
  struct Case {
    const char* what;
    bool declared;     // the inner dialog declares itself (an OpenDialog without an opener)
    bool from_window;  // the inner dialog is opened from a window's event, not by the command
    bool view_over;    // View is opened over the inner dialog from the window
    int resumes;
    int32_t now_of_1, now_of_4;  // what the outer dialog is told of clusters 1 and 4
  };
  const Case cases[] = {
      {"the command's Messages dialog", false, false, false, 0, 0, 0},
      {"the command's own declared dialog", true, false, false, 0, 0, 0},
      {"the command's Messages dialog, View over it from the window", false, false, true, 1, 0, 3},
      {"a dialog the window opens", false, true, false, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    four_clusters_of_two();
    int resumes = 0;
    std::optional<DialogChanges> told;
    // The inner dialog: the command's own work changes cluster 4 (an event
    // realigned) while it runs.
    const auto run_inner = [&] {
      std::optional<OpenDialog> declared;
      if (c.declared) declared.emplace(162, "Manual split");
      responder.expect_dialog(c.declared ? 162 : 111, [&](platform::Dialog& inner) {
        {
          SortingStateLock state;
          event_time[8] += 3;
        }
        if (c.view_over) { EXPECT_TRUE(platform::deliver_mouse_event(window, double_click, 0, 10, 10)); }
        inner.close(1);
      });
      platform::Dialog inner;
      ASSERT_TRUE(inner.init(c.declared ? 162 : 111));
      inner.run_modal();
    };
    responder.expect_dialog(158, [&](platform::Dialog& d) {
      d.set_callback(1014, [&](platform::Dialog&, int, int) { run_inner(); });
      if (c.from_window) {
        platform::register_mouse_handler(window, double_click, [&](int, int, int, int, int) { run_inner(); });
        EXPECT_TRUE(platform::deliver_mouse_event(window, double_click, 0, 10, 10));
      } else {
        EXPECT_TRUE(d.user_press(1014));
      }
      d.close(1);
    });
    OpenDialog outer(158, "Cross-correlate spike trains");
    outer.on_resume([&](const DialogChanges& changes) {
      ++resumes;
      told = changes;
    });
    platform::Dialog d;
    ASSERT_TRUE(d.init(158));
    d.run_modal();
    EXPECT_EQ(resumes, c.resumes);
    if (c.resumes > 0) {
      ASSERT_TRUE(told);
      EXPECT_TRUE(told->clusters);
      EXPECT_EQ(told->now(4), c.now_of_4) << "0: the command's own change counted";
      EXPECT_EQ(told->now(1), c.now_of_1);
    }
    EXPECT_EQ(open_dialog_count(), 1);
    platform::register_mouse_handler(window, double_click, [](int, int, int, int, int) {
      OpenDialog view(108, "View, clean and split clusters");
      SortingStateLock state;
      delete_cluster_1();
    });
    TearDown();
  }
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::close_unit(window);
  platform::set_front_end(nullptr);
}

// The template ids of resources/dialogs, read from the files' first lines
// ("dialog 102 ...").
std::vector<int> dialog_template_ids() {
  std::vector<int> ids;
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(BW_SOURCE_DIR) / "resources" / "dialogs")) {
    if (f.path().extension() != ".dlg") continue;
    std::ifstream in(f.path());
    std::string word;
    int id = 0;
    if (in >> word >> id && word == "dialog") ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Every dialog the program runs is an open dialog, whether or not it
// declares itself: each template, run under the platform's modal run with
// a dialog of another template opened over it that changes the clusters
// (or nothing), is told what changed when that one closes. A template run
// inside itself opens (the help text serves several dialogs), and the one
// under it is told too.
TEST_F(OpenDialogs, EveryDialogTemplateOpenedUnderAnotherIsTold) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  const std::vector<int> ids = dialog_template_ids();
  ASSERT_GE(ids.size(), 30u);
  struct Over {
    const char* what;
    size_t step;  // the template opened over: the next one in the list, or the same
    bool change;
  };
  for (const Over over : {Over{"another, changing the clusters", 1, true}, Over{"another, changing nothing", 1, false},
                          Over{"the same template, changing the clusters", 0, true}}) {
    for (size_t i = 0; i < ids.size(); ++i) {
      SetUp();
      const int outer_id = ids[i], inner_id = ids[(i + over.step) % ids.size()];
      SCOPED_TRACE(std::string(over.what) + ": dialog " + std::to_string(outer_id) + " under " +
                   std::to_string(inner_id));
      ASSERT_NE(platform::find_dialog_template(outer_id), nullptr);
      std::optional<DialogChanges> told, before;
      bool inner_ran = false;
      responder.expect_dialog(outer_id, [&](platform::Dialog& outer) {
        before = last_told(outer);
        platform::Dialog inner;
        ASSERT_TRUE(inner.init(inner_id));
        responder.expect_dialog(inner_id, [&](platform::Dialog& top) {
          inner_ran = true;
          if (over.change) {
            SortingStateLock state;
            event_cluster[1] = 1;
          }
          top.close(1);
        });
        inner.run_modal();
        told = last_told(outer);
        outer.close(1);
      });
      platform::Dialog outer;
      ASSERT_TRUE(outer.init(outer_id));
      outer.run_modal();
      EXPECT_TRUE(inner_ran);
      EXPECT_FALSE(before) << "told before anything was opened over it";
      ASSERT_TRUE(told);
      EXPECT_EQ(told->clusters, over.change);
      EXPECT_EQ(told->now(1), over.change ? 0 : 1);
      EXPECT_EQ(open_dialog_count(), 0);
      TearDown();
    }
  }
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
}

void delete_cluster_4() {
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == 4) event_cluster[i] = 0;
  n_clusters = 3;
}

// A press made while the report of a dialog closed over this one waits
// acts on what the dialog showed at the press: it is carried out once the
// report has reached the dialog only when what it showed is still as it
// was and the dialog still shows it, under its number now; otherwise not,
// with the line "<dialog>: not done, <press>: <why>". Which clusters a
// press acts on the dialog declares: by default those of its choice
// boxes (here a pair, clusters 3 and 4 of four), else some of its boxes,
// what a function gives (a unit on show), nothing (a help, Undo all), or
// nothing while the clusters are unchanged (a merge). A cluster typed into
// a box before the press is what the press acts on. While the state stays
// busy past the press's wait, a press that acts on what the dialog shows
// is not carried out, with its line and a box; one that acts on nothing
// shown is made.
TEST_F(OpenDialogs, APressWhileTheReportWaitsIsCarriedOutOnlyOnWhatTheDialogShowedAtIt) {
  resources::register_dialog_templates();
  const std::string name = "Compare cluster pairs";
  const std::string not_done = name + ": not done, ";
  const std::string gone = " is no longer as it was (merged, split, cleaned or deleted)";
  // The presses of template 109 as the test declares them.
  constexpr int pair = 1087, first = 1077, unchanged = 1067, nothing = 1093, unit = 1099;
  struct Case {
    OverIt over_it;
    int press;
    const char* typed;        // typed into the first box before the press ("": nothing)
    bool unit_follows;        // the unit on show follows its cluster (else the current cluster is shown)
    bool state_comes_free;    // within the press's wait
    std::vector<int32_t> made;  // the boxes as the press found them ({}: not carried out)
    std::string line;
  };
  const Case cases[] = {
      {{"nothing changed", [] {}, 2}, pair, "", true, true, {3, 4}, ""},
      {{"cluster 1 deleted", delete_cluster_1, 1}, pair, "", true, true, {2, 3}, ""},
      {{"clusters 3 and 4 merged", merge_3_and_4, 1}, pair, "", true, true, {}, not_done + "Re-split: cluster   3" + gone},
      {{"cluster 4 deleted, the first box's press", delete_cluster_4, 1}, first, "", true, true, {3, 1}, ""},
      {{"cluster 4 deleted, the pair's press", delete_cluster_4, 1}, pair, "", true, true, {},
       not_done + "Re-split: cluster   4" + gone},
      {{"cluster 1 deleted, a merge", delete_cluster_1, 1}, unchanged, "", true, true, {},
       not_done + "Merge -|: the clusters were changed in a dialog opened over " + name},
      {{"another cluster made current, a merge", [] {}, 1}, unchanged, "", true, true, {3, 4}, ""},
      {{"cluster 1 deleted, a press on nothing shown", delete_cluster_1, 1}, nothing, "", true, true, {2, 3}, ""},
      {{"cluster 1 deleted, the unit on show followed", delete_cluster_1, 1}, unit, "", true, true, {2, 3}, ""},
      {{"cluster 1 deleted, another unit shown", delete_cluster_1, 1}, unit, "", false, true, {},
       not_done + "Undo: it shows cluster   1 now, not cluster   3 it showed at the press (cluster   2 now)"},
      {{"cluster 1 deleted, 4 typed before the press", delete_cluster_1, 1}, pair, "4", true, true, {3, 3}, ""},
      {{"cluster 4 deleted, 4 typed before the press", delete_cluster_4, 1}, first, "4", true, true, {},
       not_done + "Most similar: cluster   4" + gone},
      {{"the state held past the wait, cluster 1 deleted", delete_cluster_1, 1}, pair, "", true, false, {2, 3}, ""},
      {{"the state held past the wait, clusters 3 and 4 merged", merge_3_and_4, 1}, pair, "", true, false, {},
       not_done + "Re-split: cluster   3" + gone},
      {{"the state held past the wait, a press on nothing shown", delete_cluster_1, 1}, nothing, "", true, false,
       {3, 4}, ""},
  };
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over_it.what);
    four_clusters_of_two();
    current_cluster = 2;
    platform::Dialog d;
    ASSERT_TRUE(d.init(109));
    d.set_range(1007, 1, 4);
    d.set_range(1010, 1, 4);
    d.set_int(1007, 3);
    d.set_text(1004, "3");
    d.set_int(1010, 4);
    d.set_text(1005, "4");
    // A number typed into the first box moves its up-down.
    d.set_callback(1004, [](platform::Dialog& dd, int, int) {
      const int k = std::atoi(dd.get_text(1004).c_str());
      if (k >= 1 && k <= n_clusters) dd.set_int(1007, k);
    });
    std::vector<std::vector<int32_t>> made;
    for (int id : {pair, first, unchanged, nothing, unit})
      d.set_callback(id, [&made](platform::Dialog& dd, int, int) {
        made.push_back({dd.get_int(1007), dd.get_int(1010)});
      });
    int32_t on_show = 3;
    OpenDialog outer(109, name);
    outer.shows_clusters(d, {{1007, 1004}, {1010, 1005}}, "cluster");
    outer.on_resume([&](const DialogChanges& changes) {
      on_show = c.unit_follows ? changes.now(on_show) : current_cluster;
    });
    outer.presses_act_on_boxes(d, {first}, {0});
    outer.presses_need_clusters_unchanged(d, {unchanged});
    outer.presses_act_on_nothing_shown(d, {nothing, 1, 2});
    outer.presses_act_on(d, [&on_show] { return std::vector<int32_t>{on_show}; }, "cluster", {unit});
    std::vector<std::string> lines;
    responder.expect_dialog(109, [&](platform::Dialog& dd) {
      std::unique_ptr<HeldSortingState> busy;
      {
        OpenDialog view(108, "View, clean and split clusters");
        {
          SortingStateLock state;
          c.over_it.act();
          current_cluster = c.over_it.current;
        }
        busy = std::make_unique<HeldSortingState>();
      }
      ASSERT_FALSE(last_told(dd).has_value()) << "the report waits";
      platform::run_log_clear();
      if (*c.typed) {
        dd.user_type_text(1004, c.typed);
        dd.user_finish_text(1004);
      }
      // The state comes free, the report still waiting for its turn when
      // the press is made; or it stays busy past the press's wait: a press
      // on what the dialog shows then waits behind the report, one on
      // nothing shown is made at once.
      if (c.state_comes_free) busy->release();
      dd.user_press(c.press);
      if (!c.state_comes_free) {
        const auto waits = platform::run_log_lines();
        const std::string line = name + ": Re-split waits for running work to let the sorting state go: the dialog "
                                        "is told first what changed over it";
        EXPECT_EQ(std::find(waits.begin(), waits.end(), line) != waits.end(), c.press == pair);
        EXPECT_EQ(made.size(), c.press == pair ? 0u : 1u) << "made before the report";
      }
      busy->release();
      EXPECT_TRUE(platform::pump_until([&] { return last_told(dd).has_value(); }, std::chrono::seconds(60)));
      pump_briefly();
      lines = platform::run_log_lines();
      dd.close(1);
    });
    d.run_modal();
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    if (c.made.empty())
      EXPECT_TRUE(made.empty()) << "carried out";
    else
      EXPECT_EQ(made, std::vector<std::vector<int32_t>>{c.made});
    const auto said = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.starts_with(not_done); });
    if (c.line.empty())
      EXPECT_EQ(said, lines.end()) << *said;
    else
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.line) != lines.end()) << c.line;
  }
  platform::set_front_end(nullptr);
}

// A press made in a dialog while the report of a dialog closed over it
// waits, the state held past a command's wait: a command that takes the
// state is refused with its reason, changing nothing, and not again made
// to wait; a press that closes the dialog (Done) waits until the report
// has reached it, saying what comes first (the report and the key typed
// before it), and another press meanwhile is refused with the reason.
// A key typed meanwhile waits too. Once the state is free the report comes
// first (the dialog is still open then), then the key, then the closing.
TEST_F(OpenDialogs, APressWhileTheReportWaitsAndTheStateStaysBusyIsRefusedOrItsClosingWaits) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  std::vector<std::string> order;
  bool printed = false;
  platform::Dialog d;
  ASSERT_TRUE(d.init(158));
  OpenDialog outer(158, "Cross-correlate spike trains");
  outer.on_resume([&](const DialogChanges&) { order.push_back(d.is_running() ? "told, open" : "told, closed"); });
  d.set_callback(1014, [&](platform::Dialog&, int, int) {
    StateForCommand state("print the values", "Cross-correlate spike trains");
    if (!state.refused()) printed = true;
  });
  d.set_callback(1035, [&](platform::Dialog& dd, int, int) { order.push_back("key " + dd.get_text(1035)); });
  responder.expect_dialog(158, [&](platform::Dialog& dd) {
    std::unique_ptr<HeldSortingState> busy;
    {
      OpenDialog view(108, "View, clean and split clusters");
      {
        SortingStateLock state;
        event_cluster[1] = 1;
      }
      busy = std::make_unique<HeldSortingState>();
    }
    responder.expect_message_box(platform::answer_ok,
                                 "Running work is changing the sorting state; print the values when it has finished");
    EXPECT_TRUE(dd.user_press(1014));
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    EXPECT_FALSE(printed);
    dd.user_set_text(1035, "7");
    EXPECT_TRUE(dd.user_press(1));
    EXPECT_TRUE(dd.is_running()) << "the closing waits for the report";
    // What comes first, named: the report, and the key typed before the
    // press.
    EXPECT_TRUE(logged("Cross-correlate spike trains: Done waits for running work to let the sorting state go: first "
                       "the dialog is told what changed over it and \"7\" typed into Bin width (ms) is made"));
    responder.expect_message_box(platform::answer_ok, "Cross-correlate spike trains closes when it has finished");
    dd.user_press(1014);
    EXPECT_TRUE(responder.all_used()) << responder.unused();
    EXPECT_TRUE(order.empty()) << "nothing reached the dialog before the report";
    busy->release();
    EXPECT_TRUE(platform::pump_until([&] { return !dd.is_running(); }, std::chrono::seconds(60)));
  });
  EXPECT_EQ(d.run_modal(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"told, open", "key 7"}));
  EXPECT_FALSE(printed);
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
}


// A dialog that shows the report of a dialog closed over it only once work
// its resume starts has ended (Compare cluster pairs building its pair
// list again) holds the person's choices made before the report and
// meanwhile: none reaches it, and a list's choice is not the list's value
// (the work started reads the method the person saw), until the dialog
// says that it shows what changed; they are then made in the order made,
// a cluster typed into a box that the dialog brings up to date itself
// (the registry leaves it as it is) taken under its number now. Choices
// still held when the dialog closes are not made, each with its line.
TEST_F(OpenDialogs, ChoicesHeldTillTheDialogShowsItsReportAreMadeThenInTheOrderMade) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  four_clusters_of_two();
  current_cluster = 1;
  std::vector<std::string> order;
  int method_at_resume = 0;
  platform::Dialog d;
  ASSERT_TRUE(d.init(109));
  d.set_items(1018, {"one", "two", "three"});
  d.set_int(1018, 1);
  for (int id : {1007, 1010}) d.set_range(id, 1, 4);
  d.set_int(1007, 2);
  d.set_text(1004, "2");
  d.set_callback(1018, [&](platform::Dialog& dd, int, int) {
    order.push_back("method " + std::to_string(dd.get_int(1018)));
  });
  d.set_callback(1004, [&](platform::Dialog& dd, int, int) { order.push_back("first " + dd.get_text(1004)); });
  d.set_callback(1072,
                 [&](platform::Dialog& dd, int, int) { order.push_back("bars " + std::to_string(dd.get_int(1072))); });
  {
    OpenDialog outer(109, "Compare cluster pairs");
    outer.takes_cluster_choices(d, {{1007, 1004, {}, limited_whole(1, 1)}, {1010, 1005, {}, limited_whole(1, 1)}},
                                "cluster");
    outer.on_resume([&](const DialogChanges&) {
      order.push_back("told");
      method_at_resume = d.get_int(1018);
      hold_choices_till_shown(d);
    });
    responder.expect_dialog(109, [&](platform::Dialog& dd) {
      std::unique_ptr<HeldSortingState> busy;
      {
        OpenDialog view(108, "View, clean and split clusters");
        {
          SortingStateLock state;
          delete_cluster_1();
        }
        busy = std::make_unique<HeldSortingState>();
      }
      platform::run_log_clear();
      EXPECT_TRUE(dd.user_select(1018, 3));
      EXPECT_EQ(dd.get_int(1018), 1) << "a choice that waits is not the list's value";
      for (const char* text : {"9", "9.", "9.0"}) dd.user_type_text(1004, text);  // past the end: cluster 4
      dd.user_finish_text(1004);
      busy->release();
      EXPECT_TRUE(platform::pump_until([&] { return !order.empty(); }, std::chrono::seconds(60)));
      dd.user_set_int(1072, 1);
      platform::pump_until([] { return false; }, std::chrono::milliseconds(100));
      EXPECT_EQ(order, std::vector<std::string>{"told"}) << "held till the dialog shows what changed";
      EXPECT_EQ(method_at_resume, 1);
      EXPECT_EQ(dd.get_int(1007), 2) << "the registry leaves the box to the dialog";
      changes_shown(dd);
      EXPECT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
      EXPECT_EQ(order, (std::vector<std::string>{"told", "method 3", "first 3", "bars 1"}));
      EXPECT_EQ(dd.get_int(1018), 3);
      EXPECT_EQ(platform::run_log_lines(),
                std::vector<std::string>{"Compare cluster pairs: first cluster   4 chosen while the clusters changed "
                                         "over Compare cluster pairs were not yet shown in it is cluster   3 now"});
      // Held again, and closed before the dialog shows what changed.
      hold_choices_till_shown(dd);
      dd.user_set_int(1072, 0);
      dd.close(1);
    });
    EXPECT_EQ(d.run_modal(), 1);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"told", "method 3", "first 3", "bars 1"}));
  const std::vector<std::string> lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Compare cluster pairs: not done, " + d.control_name(1072) +
                              " set to 0: the dialog closed before it could be carried out");
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
}

}  // namespace
