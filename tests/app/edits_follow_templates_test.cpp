// Outside Autosort, every edit that moves events out of or into a cluster
// leaves, once it lets the sorting state go, every template, channel list
// and position as Review > Recalculate templates makes them from the same
// events, and the pair status lists as a make of them gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame_menus.h"
#include "app/recent_files.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "review/post_process_steps.h"
#include "../templates/template_dump.h"
#include "sweeping_answers.h"
#include "templates/event_realignment.h"

namespace {

// Each event's cluster and time: what the edits move.
std::vector<int64_t> event_places() {
  std::vector<int64_t> v;
  for (int32_t e = 1; e <= n_events; ++e) {
    v.push_back(event_cluster[e]);
    v.push_back(int64_t(event_time[e]));
    v.push_back(int64_t(event_time_offset[e] * 1000.0f));
  }
  return v;
}

int32_t events_of(int32_t k) {
  int32_t n = 0;
  for (int32_t e = 1; e <= n_events; ++e) n += event_cluster[e] == k ? 1 : 0;
  return n;
}

// An event of 2 placed one sample after its neighbour of 1: a merge of 1
// and 2 holds a coincident pair, and one of them leaves.
void make_a_coincident_pair_of_1_and_2() {
  for (int32_t e = 1; e < n_events; ++e)
    if (event_cluster[e] == 1 && event_cluster[e + 1] == 2) {
      event_time[e + 1] = event_time[e] + 1;
      event_time_offset[e + 1] = event_time_offset[e];
      event_channel[e + 1] = event_channel[e];
      return;
    }
  ADD_FAILURE() << "no event of 2 follows one of 1";
}

// Until the dialog has done its work (its list built, a press carried out).
bool settled(platform::Dialog& d) {
  return platform::pump_until([&] { return !d.busy() && d.is_enabled(1); }, std::chrono::seconds(60));
}

// Every third event of cluster k labelled 1.
void label_every_third_of(int32_t k) {
  int32_t i = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k && i++ % 3 == 0) sub_cluster_assignments[e] = 1;
}

// Answers every question with OK (Yes where it asks yes or no); closes the read's Messages dialog;
// any other dialog is not asked for.
class EditAnswers : public SweepingAnswers {
 public:
  static constexpr int compare_pairs = 109, realign = 119;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    SweepingAnswers::on_message_box(r);
    return (r.flags & platform::mb_yes_no) == platform::mb_yes_no ? platform::answer_yes : platform::answer_ok;
  }
  // Works the dialog of the edit (Compare cluster pairs, Realign), which
  // it leaves with OK.
  std::function<void(platform::Dialog&)> dialog;
  void on_modal_dialog(platform::Dialog& d) override {
    if (closed_as_messages(d)) return;
    if (dialog && (d.template_id() == compare_pairs || d.template_id() == realign)) {
      dialog(d);
      if (d.is_running()) d.user_press(1);
      return;
    }
    ADD_FAILURE() << "dialog " << d.template_id() << " opened";
    d.user_cancel();
  }
};

class EditsFollowTemplates : public DemoCommandsTest<EditAnswers> {
 protected:
  EditsFollowTemplates() : DemoCommandsTest("bw_edits_follow_templates") {}

  // The demo opened again for each case goes into the recent-file list:
  // the list and its menu are put back as they were.
  RecentFilesKept recent_;
};

// One edit: what is set up before the templates are made (the events as
// the edit finds them), the edit itself as its command makes it (with the
// sorting state held, unless the command takes it itself), and whether it
// must leave a template stale (what the case shows: its events moved after
// a template was made of them).
struct Edit {
  std::string what;
  std::function<void()> before = [] {};
  std::function<void()> edit;
  bool takes_the_state_itself = false;
  bool moves_events_of_a_built_template = true;
  // The edit's dialog, worked by the answers.
  std::function<void(platform::Dialog&)> dialog = {};
};

void run_command(const std::string& routine) {
  auto action = command_action(routine, routine);
  ASSERT_TRUE(action) << routine;
  action();
  platform::wait_for_workers(10000);
}

TEST_F(EditsFollowTemplates, EveryEditLeavesTheTemplatesRecalculateTemplatesMakes) {
  const std::vector<Edit> edits = {
      {"merge_clusters (Compare's and the guided merge's Merge): a coincident event removed",
       make_a_coincident_pair_of_1_and_2,
       [] {
         const int32_t both = events_of(1) + events_of(2);
         merge_clusters(1, 2);
         EXPECT_LT(events_of(1), both) << "no coincident event was removed";
       }},
      {"Compare cluster pairs: Merge pressed on clusters 1 and 2", make_a_coincident_pair_of_1_and_2,
       [] {
         const int32_t both = events_of(1) + events_of(2);
         run_command("compare_cluster_pairs_dialog");
         EXPECT_LT(events_of(1), both) << "no coincident event was removed";
       },
       true, true,
       [](platform::Dialog& d) {
         ASSERT_TRUE(settled(d));
         d.user_set_text(1004, "1");
         d.user_set_text(1005, "2");
         const int32_t before = n_clusters;
         d.user_press(1067);
         ASSERT_TRUE(settled(d));
         EXPECT_EQ(n_clusters, before - 1) << "Merge did not merge";
       }},
      {"Realign: Realign events pressed on cluster 2",
       [] {},
       [] {
         current_cluster = 2;
         run_command("realign_dialog");
       },
       true, true,
       [](platform::Dialog& d) {
         d.user_press(1067);
         ASSERT_TRUE(settled(d));
       }},
      {"Realign: Realign events of a cluster", [] {}, [] { realign_events_in_cluster(2); }},
      {"Post-processing: labelled events deleted from clusters", [] {},
       [] {
         label_every_third_of(1);
         label_every_third_of(3);
         EXPECT_GT(delete_labelled_events(), 0);
       }},
      {"Manage clusters: a cluster deleted, its events unclustered", [] {},
       [] { delete_cluster(2); }, false, false},
      {"Convert channels to clusters", [] {},
       [] { run_command("convert_channels_to_clusters"); },
       true, false},
  };
  for (const Edit& c : edits) {
    SCOPED_TRACE(c.what);
    close_recording();
    open_demo(16);
    for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
    c.before();
    answers_.dialog = c.dialog;
    run("recalculate_templates");
    make_status_lists();
    ASSERT_GE(n_clusters, 3);
    ASSERT_GT(n_bw_pairs, 0);
    const std::vector<int64_t> places = event_places();
    const std::vector<float> built = template_dump();
    if (c.takes_the_state_itself) {
      c.edit();
    } else {
      SortingStateLock state;
      c.edit();
    }
    ASSERT_NE(event_places(), places) << "the edit moved no event";
    const std::vector<float> after = template_dump();
    const std::vector<float> lists_after = pair_entries();
    // Made again independently: every template, then the lists of them.
    run("recalculate_templates");
    const std::vector<float> recalculated = template_dump();
    if (c.moves_events_of_a_built_template) {
      EXPECT_NE(recalculated, built) << "the edit changed no template's events: the case shows nothing";
    }
    EXPECT_EQ(after, recalculated) << "a template, channel list or position is not what its events make";
    // Lists the edit left (Convert channels to clusters drops them, its
    // clusters being new) describe the templates as they are.
    if (lists_after.front() > 0) {
      make_status_lists();
      EXPECT_EQ(lists_after, pair_entries()) << "the status lists do not describe the templates";
    }
  }
}

}  // namespace
