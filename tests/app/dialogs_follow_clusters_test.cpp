// Every dialog that shows a cluster or a pair by its number follows its
// clusters when a dialog opened over it from a window deletes or merges
// clusters: a box whose cluster is still as it was shows it under its
// number now, one whose cluster is no longer as it was shows the current
// cluster the dialog over it left. A box of the current cluster changes
// only for what the dialog over it changed: another cluster made current,
// its own cluster renumbered, merged or deleted; the run log says which,
// and the dialog draws what its boxes show. The menu layout plays no
// part: the development layout's dialogs (the template image, the
// autocorrelation vs time dialog, the event amplitude distribution, the HP
// spectrum, Make test waveform, the ISI height tool, Manage clusters) are
// opened here as their menu items open them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../autosort/sorting_fixture.h"
#include "acf/acf_dialog.h"
#include "analyses/amplitude_distribution_dialog.h"
#include "analyses/cross_correlation_dialog.h"
#include "analyses/isi_height_tool.h"
#include "clustering/cluster_edits.h"
#include "conditioning/hp_spectrum.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/state_lock.h"
#include "displays/spatiotemporal_view.h"
#include "displays/template_image.h"
#include "displays/voltage_dialog.h"
#include "numerics/number_to_text.h"
#include "persistence/test_waveform_dialog.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "review/cluster_view_dialog.h"
#include "review/manage_clusters_dialog.h"

namespace {

using platform::Dialog;

// A dialog of the table: how it opens, its name in the run log, what it
// calls a cluster, its choice boxes (up-down and box; two for a pair) and
// whether its unit is the current cluster; what else it shows of the
// clusters its boxes show, checked after the change.
struct Shown {
  const char* name;
  void (*open)();
  int template_id;
  const char* what;
  std::vector<std::pair<int, int>> boxes;
  bool current;
  std::function<void(Dialog&)> shows_its_boxes;
};

// The change made over the dialog (by the program's own cluster edits)
// and the current cluster the dialog over it leaves. The boxes of the
// dialogs that follow their clusters show `before` (one box: the first)
// and then `after`, `same` when that is the box's cluster under its
// number now (else the current cluster); a dialog whose unit is the
// current cluster shows `current_before`, whose number is then
// `current_now` (0: no longer as it was), and then the current cluster.
struct Change {
  const char* what;
  void (*act)();
  int32_t left_current;
  int32_t before[2], after[2];
  bool same[2];
  int32_t current_before, current_now;
};

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

class DialogsFollowClusters : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    fill_method_name_tables();
    platform::set_front_end(&fe_);
    kept_current_ = current_cluster;
    kept_pair_ = {n_template1, n_template2};
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    current_cluster = kept_current_;
    n_template1 = kept_pair_.first;
    n_template2 = kept_pair_.second;
  }
  bool logged(const std::string& line) {
    const std::vector<std::string> lines = platform::run_log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  int32_t kept_current_ = 0;
  std::pair<int32_t, int32_t> kept_pair_;
};

// The counts of the clusters a dialog's boxes show, in its read-outs.
std::function<void(Dialog&)> counts_shown(int spin_a, int text_a, int spin_b, int text_b, int width) {
  return [=](Dialog& d) {
    EXPECT_EQ(d.get_text(text_a), int_text(count_cluster_events(d.get_int(spin_a)), width));
    if (spin_b != 0) { EXPECT_EQ(d.get_text(text_b), int_text(count_cluster_events(d.get_int(spin_b)), width)); }
  };
}

TEST_F(DialogsFollowClusters, EveryDialogShowingAClusterOrAPairFollowsADeletionAndAMergeOverIt) {
  const Shown dialogs[] = {
      {"Cross-correlate spike trains", cross_correlation_dialog, 158, "unit",
       {{id_cc_first_unit_spin, id_cc_first_unit_edit}, {id_cc_second_unit_spin, id_cc_second_unit_edit}}, false,
       [](Dialog& d) {
         counts_shown(id_cc_first_unit_spin, id_cc_first_spikes, id_cc_second_unit_spin, id_cc_second_spikes, 6)(d);
         EXPECT_EQ(d.get_int(id_cc_first_unit_trackbar), d.get_int(id_cc_first_unit_spin));
         EXPECT_EQ(d.get_int(id_cc_second_unit_trackbar), d.get_int(id_cc_second_unit_spin));
       }},
      {"Spatio-temporal spike view", spatiotemporal_view_dialog, 211, "cluster",
       {{id_st_cluster_spin, id_st_cluster_edit}}, false,
       [](Dialog& d) {
         counts_shown(id_st_cluster_spin, id_st_spikes, 0, 0, 8)(d);
         EXPECT_EQ(d.get_text(id_st_of), int_text(n_clusters, 6));
       }},
      {"Template image", view_template_image, 212, "cluster", {{id_ti_cluster_spin, id_ti_cluster_edit}}, false,
       [](Dialog& d) { EXPECT_EQ(template_image_cluster, d.get_int(id_ti_cluster_spin)) << "the image drawn"; }},
      {"Event amplitude distribution", amplitude_distribution_dialog, 168, "unit", {{id_ad_unit_spin, 1060}}, false,
       nullptr},
      {"HP spectrum", hp_spectrum_dialog, 138, "unit", {{1049, 1035}}, false, nullptr},
      {"Make test waveform", make_test_waveform_dialog, 137, "template",
       {{id_tw_template1_spin, 1035}, {id_tw_template2_spin, 1046}}, false, nullptr},
      {"ISI height tool", isi_height_dialog, 163, "unit", {{1007, 1004}, {1011, 1047}}, false,
       counts_shown(1007, 1035, 1011, 1052, 6)},
      {"Voltage waveform display", voltage_display_dialog, id_voltage_dialog, "cluster",
       {{id_vd_cluster_spin, id_vd_cluster_edit}}, true, nullptr},
      {"Autocorrelation vs time", acf_vs_time_dialog, acf_id::dialog, "unit", {{acf_id::unit_spin, acf_id::unit}}, true,
       nullptr},
      {"View, clean and split clusters", view_clean_split_clusters, 108, "cluster",
       {{view_ids::cluster_spin, view_ids::cluster}}, true, nullptr},
  };
  // Clusters 1..4 of the sorted recording (60, 120, 120 and 60 events).
  // Cluster 1 deleted: 2, 3 and 4 become 1, 2 and 3. Cluster 2 merged into
  // 1: 1 and 2 are no longer as they were, 3 and 4 become 2 and 3.
  const Change changes[] = {
      {"cluster 1 deleted", [] { delete_cluster(1); }, 1, {3, 4}, {2, 3}, {true, true}, 3, 2},
      {"clusters 1 and 2 merged", [] { merge_clusters(1, 2); }, 3, {2, 3}, {3, 2}, {false, true}, 2, 0},
  };
  for (const Change& c : changes)
    for (const Shown& s : dialogs) {
      SCOPED_TRACE(std::string(s.name) + ", " + c.what);
      sorting_test::make_sorted_recording(true);
      ASSERT_EQ(n_clusters, 4);
      current_cluster = c.current_before;
      n_template1 = c.before[0];
      n_template2 = c.before[1];
      const std::string name = s.name;
      const std::string over = "The clusters were changed in a dialog opened over " + name + ": ";
      const auto unit = [&](int32_t k) { return std::string(s.what) + int_text(k, 4); };
      const std::string gone = " is no longer as it was (merged, split, cleaned or deleted); ";
      std::vector<std::string> lines;
      std::vector<int32_t> after;
      if (s.current) {
        const std::string left =
            name + " shows " + unit(c.left_current) + ", the current cluster as that dialog left it";
        const int32_t k = c.current_before;
        lines.push_back(over + unit(k) + (c.current_now != 0 ? " is now " + unit(c.current_now) + "; " : gone) + left);
        after.push_back(c.left_current);
      } else {
        for (size_t b = 0; b < s.boxes.size(); ++b) {
          const int32_t k = c.before[b], j = c.after[b];
          // A dialog of two boxes names the box in each line.
          const std::string box = s.boxes.size() < 2 ? "" : b == 0 ? "first " : "second ";
          const std::string in_box = box.empty() ? "" : " in its " + box + "box";
          lines.push_back(c.same[b] ? over + box + unit(k) + " is now " + unit(j)
                                    : over + box + unit(k) + gone + name + " shows " + unit(j) + in_box +
                                          " now, the current cluster");
          after.push_back(j);
        }
      }
      responder_.expect_dialog(s.template_id, [&](Dialog& d) {
        for (size_t b = 0; b < s.boxes.size(); ++b) {
          const int32_t k = s.current ? c.current_before : c.before[b];
          if (!s.current) {
            d.set_int(s.boxes[b].first, k);
            d.set_text(s.boxes[b].second, std::to_string(k));
            if (s.template_id == 158)
              d.set_int(b == 0 ? id_cc_first_unit_trackbar : id_cc_second_unit_trackbar, k);
          }
          ASSERT_EQ(d.get_int(s.boxes[b].first), k);
        }
        platform::run_log_clear();
        {
          OpenDialog compare(109, "Compare cluster pairs");
          SortingStateLock state;
          c.act();
          current_cluster = c.left_current;
        }
        ASSERT_TRUE(platform::pump_until([&] { return !state_free_action_waiting(&d); }, std::chrono::seconds(60)));
        for (size_t b = 0; b < s.boxes.size(); ++b) {
          EXPECT_EQ(d.get_int(s.boxes[b].first), after[b]) << "box " << b + 1;
          EXPECT_EQ(trimmed(d.get_text(s.boxes[b].second)), std::to_string(after[b])) << "box " << b + 1;
        }
        for (const std::string& l : lines) EXPECT_TRUE(logged(l)) << l;
        EXPECT_EQ(current_cluster, c.left_current) << "the dialog makes no cluster current over the other one";
        if (s.shows_its_boxes) s.shows_its_boxes(d);
        d.close(2);
      });
      s.open();
      EXPECT_EQ(open_dialog_count(), 0);
      cluster_test::close_all();
    }
}

// An event of cluster k.
int32_t event_of(int32_t k) {
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k) return e;
  return 0;
}

// The dialogs whose box shows the current cluster (or, in the voltage
// display, a cluster it chose to show apart from it: "Go to event" sets the
// box to the event's cluster and leaves the current cluster as it is). The
// box changes only for what a dialog opened over it changed: (a) another
// cluster made current than the one current before it opened (under that
// one's number now) is shown; (b) otherwise the box's own cluster is
// followed to its new number, or, no longer as it was, gives way to the
// current cluster; (c) otherwise the box stays, whatever cluster is
// current. Clusters 1..4 of the sorted recording.
TEST_F(DialogsFollowClusters, ABoxOfTheCurrentClusterChangesOnlyForWhatTheDialogOverItChanged) {
  struct BoxDialog {
    const char* name;
    void (*open)();
    int template_id;
    const char* what;
    int spin, edit;
    bool box_apart;  // the box may show another cluster than the current one
  };
  const BoxDialog dialogs[] = {
      {"Voltage waveform display", voltage_display_dialog, id_voltage_dialog, "cluster", id_vd_cluster_spin,
       id_vd_cluster_edit, true},
      {"Autocorrelation vs time", acf_vs_time_dialog, acf_id::dialog, "unit", acf_id::unit_spin, acf_id::unit, false},
      {"View, clean and split clusters", view_clean_split_clusters, 108, "cluster", view_ids::cluster_spin,
       view_ids::cluster, false},
      {"Manage clusters", manage_clusters, manage_clusters_dialog_id, "cluster", 1011, 1005, false},
  };
  // What the dialog over it did: the box's and the current cluster before
  // it opened, the change it made, the current cluster it left; the box
  // after, and the run log's line (with "@" for the dialog's name, "#" for
  // what it calls a cluster; empty: no line).
  struct Row {
    const char* what;
    int32_t box, current;
    void (*act)();
    int32_t left, box_after;
    std::string line;
  };
  const std::string over = "The clusters were changed in a dialog opened over @: ";
  const std::string gone = " is no longer as it was (merged, split, cleaned or deleted); ";
  const Row rows[] = {
      // The box shows the current cluster.
      {"(c) nothing changed", 3, 3, [] {}, 3, 3, ""},
      {"(a) another cluster made current", 3, 3, [] {}, 2, 2,
       "@ shows #   2, made current in a dialog opened over it (it showed #   3)"},
      {"(c) a cluster after the box's deleted", 3, 3, [] { delete_cluster(4); }, 3, 3, ""},
      {"(b) a cluster before the box's deleted: renumbered with the current cluster", 3, 3,
       [] { delete_cluster(1); }, 2, 2, over + "#   3 is now #   2"},
      {"(a) a cluster before the box's deleted and another made current", 3, 3, [] { delete_cluster(1); }, 1, 1,
       over + "#   3 is now #   2; @ shows #   1, the current cluster as that dialog left it"},
      {"(a) the cluster shown chosen elsewhere, another deleted there", 4, 4, [] { delete_cluster(2); }, 2, 2,
       over + "#   4 is now #   3; @ shows #   2, the current cluster as that dialog left it"},
      {"(a) the box's cluster merged with the next, the merged one current", 3, 3, [] { merge_clusters(3, 4); }, 3,
       3, over + "#   3" + gone + "@ shows #   3, the current cluster as that dialog left it"},
      // The box shows another cluster than the current one.
      {"(c) nothing changed, the box apart", 3, 1, [] {}, 1, 3, ""},
      {"(a) the box's cluster made current: the box shows it already", 3, 1, [] {}, 3, 3, ""},
      {"(c) another cluster chosen and the current one again", 3, 1, [] { current_cluster = 2; }, 1, 3, ""},
      {"(a) another cluster made current, the box apart", 3, 1, [] {}, 2, 2,
       "@ shows #   2, made current in a dialog opened over it (it showed #   3)"},
      {"(b) the box's cluster renumbered with the current one", 4, 2, [] { delete_cluster(1); }, 1, 3,
       over + "#   4 is now #   3"},
      {"(b) the box's cluster renumbered, the current one kept", 4, 1, [] { delete_cluster(2); }, 1, 3,
       over + "#   4 is now #   3"},
      {"(b) the box's cluster merged, the current one kept", 3, 1, [] { merge_clusters(3, 4); }, 1, 1,
       over + "#   3" + gone + "@ shows #   1 now, the current cluster"},
      {"(c) a cluster after the box's deleted, the box apart", 2, 1, [] { delete_cluster(4); }, 1, 2, ""},
  };
  const auto filled = [](std::string text, const BoxDialog& b) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, b.name);
    for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, b.what);
    return text;
  };
  for (const BoxDialog& b : dialogs)
    for (const Row& r : rows) {
      if (r.box != r.current && !b.box_apart) continue;
      SCOPED_TRACE(std::string(b.name) + ", " + r.what);
      sorting_test::make_sorted_recording(true);
      ASSERT_EQ(n_clusters, 4);
      current_cluster = r.current;
      std::vector<std::string> lines;
      responder_.expect_dialog(b.template_id, [&](Dialog& d) {
        if (r.box != r.current) {
          // Go to an event of the box's cluster: the box shows it, the
          // current cluster stays.
          ASSERT_TRUE(d.user_set_text(id_vd_event_edit, std::to_string(event_of(r.box))));
          ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
        }
        ASSERT_EQ(d.get_int(b.spin), r.box);
        ASSERT_EQ(current_cluster, r.current);
        platform::run_log_clear();
        {
          OpenDialog compare(109, "Compare cluster pairs");
          SortingStateLock state;
          const uint64_t before = cluster_state_fingerprint();
          r.act();
          current_cluster = r.left;
          // Manage clusters withdraws its undo copy when the clusters
          // changed over it, and says so.
          if (b.template_id == manage_clusters_dialog_id && cluster_state_fingerprint() != before)
            responder_.expect_message_box(platform::answer_ok, "Cancel would take those changes back too");
        }
        ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
        EXPECT_EQ(d.get_int(b.spin), r.box_after);
        EXPECT_EQ(trimmed(d.get_text(b.edit)), std::to_string(r.box_after));
        EXPECT_EQ(current_cluster, r.left) << "the dialog makes no other cluster current";
        for (const std::string& l : platform::run_log_lines())
          if (l.find("in a dialog opened over") != std::string::npos) lines.push_back(l);
        d.close(b.template_id == manage_clusters_dialog_id ? 1 : 2);
      });
      b.open();
      EXPECT_EQ(lines, r.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{filled(r.line, b)});
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      responder_.clear();
      EXPECT_EQ(open_dialog_count(), 0);
      cluster_test::close_all();
    }
}

}  // namespace
