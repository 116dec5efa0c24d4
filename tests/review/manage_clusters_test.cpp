// Manage Clusters: how a cluster's events spread over channels (with the
// duplicate count and the guards for an empty cluster and a cluster
// without a centre channel), the deletion criteria (ambiguity judged once,
// unknown S/N kept) and the eight renumbering items.
#include "review/manage_clusters_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/lock_holder.h"
#include "../templates/pc_fixture.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/review_settings.h"
#include "core/undo_store.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

class ManageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_test::make_line_recording(8, 20000, 25.0f, 3.0f);
    ASSERT_TRUE(make_channel_neighbours());
    n_clusters = 4;
    for (int32_t k = 1; k <= 4; ++k) {
      pc_test::set_list(k, {k + 2, k + 3});
      pc_test::set_template(k, k + 2, [k](int32_t p) { return p == 10 ? -20.0f * float(k) : 0.0f; });
      unit_comments[k] = "u" + std::to_string(k);
      cluster_position[k] = {0.0f, 25.0f * float(k + 1)};
    }
  }
  void TearDown() override { cluster_test::close_all(); }
  static std::vector<std::string> units() {
    std::vector<std::string> v;
    for (int32_t k = 1; k <= n_clusters; ++k) v.push_back(unit_comments[k]);
    return v;
  }
};

TEST_F(ManageTest, EventsSpreadOverCentreNeighbourAndOtherChannelsWithDuplicatesWithinFiveSamples) {
  // Cluster 1: centre channel 3, neighbours 2 and 4.
  cluster_test::add_event(1000, 0.0f, 3, 1);
  cluster_test::add_event(1002, 0.0f, 8, 1);  // other: 1000 and 1004 lie within 4 samples
  cluster_test::add_event(1004, 0.0f, 4, 1);  // neighbour
  cluster_test::add_event(1007, 0.0f, 1, 1);  // other: only 1004 within 4 (1002 is 5 away)
  cluster_test::add_event(3000, 0.0f, 2, 1);  // neighbour
  cluster_test::add_event(3000, 0.0f, 6, 2);  // another cluster: not counted
  const EventAssignmentCounts c = count_event_assignments(1);
  EXPECT_EQ(c.total, 5);
  EXPECT_EQ(c.template_channel, 1);
  EXPECT_EQ(c.neighbours, 2);
  EXPECT_EQ(c.other, 2);
  EXPECT_EQ(c.duplicates, 3);
  // Without a centre channel every event counts as on another channel; an
  // empty cluster counts nothing.
  n_template_channels[1] = 0;
  const EventAssignmentCounts none = count_event_assignments(1);
  EXPECT_EQ(none.other, 5);
  EXPECT_EQ(none.template_channel + none.neighbours, 0);
  const EventAssignmentCounts empty = count_event_assignments(3);
  EXPECT_EQ(empty.total, 0);
}

// On an event-based recording laid out in records of 32 samples (record
// k's event at 116 + 64 (k - 1)) every channel numbers its own records:
// events at one position on channels 3 and 8 lie 89 ms apart, and the one
// on channel 8 is the spike at 90 ms that channel 1 holds at 180. The
// duplicates go by the records' time stamps.
TEST_F(ManageTest, DuplicatesOfEventBasedRecordsGoByTheirTimeStamps) {
  continuous_recording = false;
  samples_per_event = 32;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {2, 8}));
  for (int32_t ch = 1; ch <= 8; ++ch) timestamp_map(1, ch) = 1000, timestamp_map(2, ch) = 300000;
  timestamp_map(1, 8) = 90000;
  timestamp_map(2, 1) = 90000;
  cluster_test::add_event(116, 0.0f, 3, 1);  // centre channel, 1 ms
  cluster_test::add_event(116, 0.0f, 8, 1);  // other, 90 ms
  cluster_test::add_event(180, 0.0f, 1, 1);  // other, 90 ms
  const EventAssignmentCounts c = count_event_assignments(1);
  EXPECT_EQ(c.total, 3);
  EXPECT_EQ(c.template_channel, 1);
  EXPECT_EQ(c.other, 2);
  EXPECT_EQ(c.duplicates, 2);
  timestamp_map.free();
  samples_per_event = 0;
  continuous_recording = true;
}

TEST_F(ManageTest, AmbiguousClustersAreJudgedOnceThenDeleted) {
  ASSERT_TRUE(ensure_pair_capacity(6));
  n_bw_pairs = 6;
  for (int32_t a = 1; a <= 4; ++a)
    for (int32_t b = a + 1; b <= 4; ++b) {
      const int32_t k = cluster_pair_index(a, b, 4);
      pair_overlap[k] = 0.0f;  // distinct
      pair_correlation[k] = 0.99f;
    }
  // Units 1 and 3 overlap: both go, whatever the renumbering in between.
  pair_overlap[cluster_pair_index(1, 3, 4)] = 0.9f;
  current_cluster = 4;
  EXPECT_EQ(delete_clusters_by_criterion_of_dialog(4), 2);
  EXPECT_EQ(units(), (std::vector<std::string>{"u2", "u4"}));
  EXPECT_EQ(current_cluster, 2);
}

TEST_F(ManageTest, MembersAndAmplitudeCriteriaWalkTheClustersAndUnknownSnrIsKept) {
  struct Case {
    int32_t criterion, min_members, max_pp_uv;
    std::vector<std::string> remaining;
  };
  const Case cases[] = {
      {1, 25, 0, {"u3", "u4"}},        // 10 and 20 members: consecutive deletions
      {2, 0, 50, {"u3", "u4"}},        // 20 and 40 µV below 50
      {2, 0, 1000, {}},                // every cluster: none left
      {5, 0, 0, {"u1", "u2", "u3", "u4"}},  // event-based: S/N unknown for all
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    for (int32_t k = 1; k <= 4; ++k)
      for (int32_t e = 0; e < 10 * k; ++e) cluster_test::add_event(100 * (e + 1) + k, 0.0f, k + 2, k);
    delete_min_members = c.min_members;
    delete_max_pp_uv = c.max_pp_uv;
    continuous_recording = c.criterion != 5;
    snr_threshold = 1000.0f;
    current_cluster = 4;
    const int32_t deleted = delete_clusters_by_criterion_of_dialog(c.criterion);
    EXPECT_EQ(deleted, 4 - int32_t(c.remaining.size())) << c.criterion;
    EXPECT_EQ(units(), c.remaining) << c.criterion;
    EXPECT_EQ(current_cluster, n_clusters);
  }
}

TEST_F(ManageTest, SortItemsUseTheirKeyAndDirection) {
  struct Case {
    int32_t item;
    std::vector<std::string> order;
  };
  for (int32_t k = 1; k <= 4; ++k)
    for (int32_t e = 0; e < 5 - k; ++e) cluster_test::add_event(100 * (e + 1) + k, 0.0f, k + 2, k);
  const Case cases[] = {
      {1, {"u4", "u3", "u2", "u1"}},  // events 4, 3, 2, 1: increasing
      {4, {"u4", "u3", "u2", "u1"}},  // height 20k: decreasing
      {8, {"u1", "u2", "u3", "u4"}},  // centre channel: increasing
      {2, {"u1", "u2", "u3", "u4"}},  // y: increasing
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(renumber_clusters_by_manage_key(c.item));
    EXPECT_EQ(units(), c.order) << c.item;
  }
  EXPECT_FALSE(renumber_clusters_by_manage_key(9));
  EXPECT_FALSE(renumber_clusters_by_manage_key(0));
}

// The shares of the "Events registered to" group, count x 100 / events in
// 4 characters. Cluster 1: one event on its centre channel 3 and one on
// channel 8 two samples later (another channel, and a duplicate of the
// first): 50, 0, 50 and 50. Cluster 3 has no events: 0 x 100 / 0 is not a
// number, and each field shows "NaN" (the text ends there).
TEST_F(ManageTest, SharesOfTheEventsAndNaNForAnEmptyCluster) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  cluster_test::add_event(1000, 0.0f, 3, 1);
  cluster_test::add_event(1002, 0.0f, 8, 1);
  cluster_test::add_event(3000, 0.0f, 4, 2);
  cluster_test::add_event(5000, 0.0f, 6, 4);
  current_cluster = 3;
  const int share_fields[] = {1121, 1123, 1125, 1131};
  const auto shown = [](const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); };
  responder.expect_dialog(manage_clusters_dialog_id, [&](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(1011), 3);
    EXPECT_EQ(d.get_text(1009), "       0");
    for (int id : share_fields) EXPECT_EQ(shown(d.get_text(id)), "NaN") << id;
    d.user_set_int(1011, 1);
    EXPECT_EQ(d.get_text(1009), "       2");
    const char* expected[] = {"  50", "   0", "  50", "  50"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.get_text(share_fields[i]), expected[i]) << share_fields[i];
    d.user_set_text(1005, "3");  // typed: the same fields for the empty cluster
    for (int id : share_fields) EXPECT_EQ(shown(d.get_text(id)), "NaN") << id;
    d.user_press(1);
  });
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
}

// The dialog itself: typed S/N limits move the up-down (20 per unit, at
// most 1000); deleting the shown cluster and Cancel bring the unit back
// with its comment under its old number.
TEST_F(ManageTest, TypedSnrLimitAndCancelRestoringUnitsWithTheirComments) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  for (int32_t k = 1; k <= 4; ++k) cluster_test::add_event(1000 * k, 0.0f, k + 2, k);
  current_cluster = 2;
  responder.expect_dialog(manage_clusters_dialog_id, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(1011), 2);
    EXPECT_EQ(d.get_text(1006), "stable");
    d.user_set_text(1037, "2.5");
    EXPECT_FLOAT_EQ(snr_threshold, 2.5f);
    EXPECT_EQ(d.get_int(1119), 50);
    d.user_set_text(1037, "60");
    EXPECT_FLOAT_EQ(snr_threshold, 60.0f);
    EXPECT_EQ(d.get_int(1119), 1000);
    d.user_press(1091);  // delete the shown cluster, unit 2
    EXPECT_EQ(units(), (std::vector<std::string>{"u1", "u3", "u4"}));
    d.user_cancel();
  });
  responder.expect_message_box(platform::answer_ok, "All changes undone!");
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  EXPECT_EQ(units(), (std::vector<std::string>{"u1", "u2", "u3", "u4"}));
  EXPECT_EQ(undo_copies_held(), 0);

  // Without an undo copy to put back (it could not be had, or is gone),
  // Cancel says that the changes stay rather than "All changes undone!".
  responder.expect_dialog(manage_clusters_dialog_id, [](platform::Dialog& d) {
    d.user_press(1091);
    d.user_cancel();
  });
  responder.expect_message_box(platform::answer_ok, "The changes could not be undone");
  fail_next_undo_saves(1);
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  EXPECT_EQ(units(), (std::vector<std::string>{"u1", "u3", "u4"}));
  platform::set_front_end(nullptr);
}

// While another thread keeps the sorting state (an autosave writing it),
// the dialog does not open, and each command of the open dialog is
// refused with its reason and changes no cluster: sorting, the deletions,
// duplicate removal and Cancel's undo (the dialog stays open). A cluster
// chosen meanwhile is shown once the state is free.
TEST_F(ManageTest, CommandsAreRefusedWhileRunningWorkKeepsTheState) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  for (int32_t k = 1; k <= 4; ++k) cluster_test::add_event(1000 * k, 0.0f, k + 2, k);
  cluster_test::add_event(1001, 0.0f, 3, 1);  // cluster 1: two events, the others one
  const auto refusal = [](const std::string& what) {
    return "Running work is changing the sorting state; " + what + " when it has finished";
  };
  {
    HeldSortingState held;
    responder.expect_message_box(platform::answer_ok, refusal("open Cluster management"));
    manage_clusters();
    EXPECT_TRUE(responder.all_used()) << responder.unused();
  }
  EXPECT_EQ(undo_copies_held(), 0);
  struct Case {
    int button;
    const char* what;
  } cases[] = {{1014, "sort the clusters"},   {1067, "delete the clusters"},
               {1091, "delete the cluster"},  {1097, "remove the duplicates"},
               {1081, "delete all the cluster assignments"}, {2, "undo the changes"}};
  current_cluster = 1;
  responder.expect_dialog(manage_clusters_dialog_id, [&](platform::Dialog& d) {
    d.user_press(1091);  // unit 1 deleted: Cancel would bring it back
    ASSERT_EQ(units(), (std::vector<std::string>{"u2", "u3", "u4"}));
    d.user_set_int(1039, 1);  // delete clusters with fewer than 100 members: all of them
    const std::string shown = d.get_text(1022);  // the centre channel of the cluster shown
    ASSERT_EQ(shown, "     4");
    {
      HeldSortingState held;
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.button == 1081) responder.expect_message_box(platform::answer_yes, "Are you sure?");
        responder.expect_message_box(platform::answer_ok, refusal(c.what));
        d.user_press(c.button);
        EXPECT_TRUE(responder.all_used()) << responder.unused();
        EXPECT_TRUE(d.is_running());
        EXPECT_EQ(units(), (std::vector<std::string>{"u2", "u3", "u4"}));
        EXPECT_EQ(n_clusters, 3);
      }
      d.user_set_int(1011, 3);
      pump_briefly();
      EXPECT_EQ(d.get_text(1022), shown) << "shown while the state was held";
    }
    EXPECT_TRUE(platform::pump_until([&] { return d.get_text(1022) == "     6"; }, std::chrono::seconds(60)))
        << "the cluster chosen meanwhile is shown once the state is free";
    EXPECT_EQ(current_cluster, 3);
    responder.expect_message_box(platform::answer_ok, "All changes undone!");
    d.user_cancel();
  });
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  EXPECT_EQ(units(), (std::vector<std::string>{"u1", "u2", "u3", "u4"}));
  platform::set_front_end(nullptr);
}

// Delete clusters pressed while a cluster chosen waits for the state
// (running work keeps it) is refused, not kept: the run log and the box
// say that it was not done and is to be pressed again, and no cluster is
// deleted, then or once the state is free; pressed again then, it deletes
// the clusters its criterion names (fewer than 100 members: all four).
TEST_F(ManageTest, DeleteClustersRefusedWhileAChoiceWaitsIsNotDoneTillPressedAgain) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  for (int32_t k = 1; k <= 4; ++k) cluster_test::add_event(1000 * k, 0.0f, k + 2, k);
  const std::string why =
      "Running work is changing the sorting state; the choices made in Manage clusters are carried out when it has "
      "finished; Delete clusters was not done: press it again then";
  const std::vector<std::string> all = {"u1", "u2", "u3", "u4"};
  std::vector<std::string> said, after_free;
  int32_t left = -1;
  current_cluster = 1;
  const int32_t criterion = delete_criterion, members = delete_min_members;
  responder.expect_dialog(manage_clusters_dialog_id, [&](platform::Dialog& d) {
    d.user_set_int(1039, 1);  // delete clusters with fewer than 100 members
    d.user_set_int(1007, 100);
    platform::run_log_clear();
    {
      HeldSortingState held;
      d.user_set_int(1011, 3);
      pump_briefly();
      ASSERT_TRUE(d.busy()) << "the cluster chosen did not wait";
      responder.expect_message_box(platform::answer_ok, why);
      d.user_press(1067);
      EXPECT_TRUE(responder.all_used()) << responder.unused();
      EXPECT_EQ(units(), all);
    }
    EXPECT_TRUE(platform::pump_until([&] { return !d.busy() && current_cluster == 3; }, std::chrono::seconds(60)));
    pump_briefly();
    after_free = units();
    for (const std::string& l : platform::run_log_lines())
      if (l.find("not done") != std::string::npos) said.push_back(l);
    responder.expect_message_box(platform::answer_ok, "   4 clusters were deleted");
    d.user_press(1067);
    left = n_clusters;
    d.user_press(1);
  });
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  EXPECT_EQ(after_free, all) << "the refused command deleted clusters";
  EXPECT_EQ(said, std::vector<std::string>{"Manage clusters: not done: " + why});
  EXPECT_EQ(left, 0);
  delete_criterion = criterion;
  delete_min_members = members;
  platform::set_front_end(nullptr);
}

// Delete by criterion takes its member and µV limits from the spinners
// (ranges 1..100 and 1..1000): a larger limit typed, or held when the
// dialog opens, is marked with the spinner's value, the one Delete uses.
// Worked example: cluster 1 holds 150 events, clusters 2..4 one each; with
// "members" 250 typed, Delete uses 100 and keeps cluster 1.
TEST_F(ManageTest, LimitsBeyondTheSpinnersAreMarkedWithTheValueDeleteUses) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  for (int32_t i = 1; i <= 150; ++i) cluster_test::add_event(100 * i, 0.0f, 3, 1);
  for (int32_t k = 2; k <= 4; ++k) cluster_test::add_event(15000 + 1000 * k, 0.0f, k + 2, k);
  const int32_t members = delete_min_members, pp = delete_max_pp_uv, criterion = delete_criterion;
  delete_min_members = 250;
  delete_max_pp_uv = 150;
  delete_criterion = 1;
  struct Row {
    int box;
    const char* text;
    const char* mark;  // "" for none
    int spin, position;
  };
  const Row rows[] = {
      {1004, "250", "\"250\": Delete takes the spinner's limit: 100 is used", 1007, 100},
      {1004, "100", "", 1007, 100},
      {1004, "99.5", "\"99.5\": 99 is used", 1007, 99},
      {1025, "5000", "\"5000\": Delete takes the spinner's limit: 1000 is used", 1049, 1000},
      {1025, "1000", "", 1049, 1000},
      {1004, "250", "\"250\": Delete takes the spinner's limit: 100 is used", 1007, 100},
  };
  responder.expect_dialog(manage_clusters_dialog_id, [&](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(1004), "250");
    EXPECT_EQ(d.refusal(1004), "\"250\": Delete takes the spinner's limit: 100 is used") << "marked at opening";
    EXPECT_FALSE(d.is_refused(1004));
    EXPECT_EQ(d.refusal(1025), "") << "150 is within its spinner's range";
    for (const Row& r : rows) {
      SCOPED_TRACE(std::to_string(r.box) + " \"" + r.text + "\"");
      d.user_set_text(r.box, r.text);
      EXPECT_FALSE(d.is_refused(r.box));
      EXPECT_EQ(d.refusal(r.box), r.mark);
      EXPECT_EQ(d.get_int(r.spin), r.position);
    }
    // A number the box does not take names the limit Delete uses.
    d.user_set_text(1004, "0");
    EXPECT_EQ(d.refusal(1004),
              "Not taken: \"0\" is out of range; the value must be a whole number from 1 to 2147483647; 100 stays in use");
    d.user_set_text(1004, "250");
    d.user_press(1067);  // Delete clusters "with <" members
    EXPECT_EQ(delete_min_members, 100);
    EXPECT_EQ(n_clusters, 1) << "the 150-event cluster kept: 100 is the limit used";
    EXPECT_EQ(unit_comments[1], "u1");
    d.user_press(1);
  });
  responder.expect_message_box(platform::answer_ok, "   3 clusters were deleted");
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
  delete_min_members = members;
  delete_max_pp_uv = pp;
  delete_criterion = criterion;
}

// The four number boxes, each with its own rule for one number x: the
// cluster int(x) of 1..n_clusters, the member and µV limits int(x) of 1 or
// more, the S/N limit x whose position int(20 x) is 0 or more. Each up-down
// goes to min(position, 1000) within its own range. What a box does not
// take changes nothing; an illegal character leaves its parse line.
TEST_F(ManageTest, TypedBoxesTable) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  for (int32_t k = 1; k <= 4; ++k) cluster_test::add_event(1000 * k, 0.0f, k + 2, k);
  const int32_t members = delete_min_members, pp = delete_max_pp_uv;
  const float snr = snr_threshold;
  current_cluster = 1;
  struct Case {
    int edit;
    const char* text;
    bool taken;
    double value;  // the setting the box sets
    int spin, position;
    const char* line;
  };
  const Case cases[] = {
      {1005, "2", true, 2, 1011, 2, ""},
      {1005, "4.9", true, 4, 1011, 4, ""},
      {1005, "5", false, 4, 1011, 4, ""},
      {1005, "0.9", false, 4, 1011, 4, ""},
      {1005, "abc", false, 4, 1011, 4, "Illegal character 97 a 1"},
      {1004, "150", true, 150, 1007, 100, ""},
      {1004, "1.9", true, 1, 1007, 1, ""},
      {1004, "0.9", false, 1, 1007, 1, ""},
      {1004, "2147483647", true, 2147483647.0, 1007, 100, ""},
      {1004, "1e10", false, 2147483647.0, 1007, 100, ""},
      {1025, "5000", true, 5000, 1049, 1000, ""},
      {1025, "-1", false, 5000, 1049, 1000, ""},
      {1025, "7", true, 7, 1049, 7, ""},
      {1037, "2.5", true, 2.5, 1119, 50, ""},
      {1037, "60", true, 60, 1119, 1000, ""},
      {1037, "-0.04", true, -0.04, 1119, 1, ""},
      {1037, "-0.05", false, -0.04, 1119, 1, ""},
      {1037, "1e30", true, 1e30, 1119, 1000, ""},
      {1037, "2 3", false, 1e30, 1119, 1000, ""},
      {1037, "x", false, 1e30, 1119, 1000, "Illegal character 120 x 1"},
  };
  responder.expect_dialog(manage_clusters_dialog_id, [&](platform::Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.edit) + " \"" + c.text + "\"");
      platform::run_log_clear();
      d.user_set_text(c.edit, c.text);
      EXPECT_EQ(d.is_refused(c.edit), !c.taken) << d.refusal(c.edit);
      const double set = c.edit == 1005   ? double(current_cluster)
                         : c.edit == 1004 ? double(delete_min_members)
                         : c.edit == 1025 ? double(delete_max_pp_uv)
                                          : double(snr_threshold);
      EXPECT_EQ(set, c.edit == 1037 ? double(float(c.value)) : c.value);
      EXPECT_EQ(d.get_int(c.spin), c.position);
      EXPECT_EQ(platform::run_log_lines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    d.user_press(1);
  });
  manage_clusters();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
  platform::run_log_clear();
  delete_min_members = members;
  delete_max_pp_uv = pp;
  snr_threshold = snr;
}

}  // namespace
