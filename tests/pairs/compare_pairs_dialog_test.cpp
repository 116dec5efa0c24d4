// The Compare cluster pairs dialog: the list built on opening (method 5 or
// more opens as "Cluster overlap"), the fields of a pair, stepping, Merge
// |< and its Undo giving back the list exactly, a new method rebuilding
// the list, and a list with no pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "../core/lock_holder.h"
#include "../templates/pc_fixture.h"
#include "comparison_window.h"
#include "counting_front_end.h"
#include "four_unit_pairs.h"
#include "correlogram_probe.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_events.h"
#include "core/open_dialogs.h"
#include "numerics/number_to_text.h"
#include "core/autosort_settings.h"
#include "core/cluster_events.h"
#include "core/method_names.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "displays/voltage_record.h"
#include "graphics/dialog_windows.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "pairs/compare_pairs_dialog.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/workers.h"
#include "resources.h"
#include "review/cluster_view_services.h"
#include "templates/template_builds.h"

namespace {

struct PairCommand {
  int id;
  const char* reason;
};

struct ListCopy {
  std::vector<float> v;
  std::vector<int32_t> a, b;
  bool operator==(const ListCopy&) const = default;
};
ListCopy copy_list() {
  ListCopy c;
  for (int32_t e = 1; e <= n_pair_matches; ++e) {
    c.v.push_back(pair_match_value[e]);
    c.a.push_back(pair_match_first[e]);
    c.b.push_back(pair_match_second[e]);
  }
  return c;
}

bool wait_built(platform::Dialog& d) {
  return platform::pump_until([&] { return !d.busy() && d.is_enabled(1); }, std::chrono::seconds(60));
}

// GUI work processed for a short while: what waits for the sorting state
// must go on waiting meanwhile.

class ComparePairsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    fill_method_name_tables();
    four_unit_pairs::make_sort();
    if (HasFatalFailure()) return;
    match_method = 6;  // opens as "Cluster overlap"
    multi_threaded = false;
    tell_new_cluster = false;
    n_template1 = 1;
    n_template2 = 2;
    show_time_plot = false;
    show_correlograms = false;
    saved_autoscale_ = autoscale_voltage_and_positions;
    autoscale_voltage_and_positions = false;
    show_pair_waveforms = false;
    time_plot_quantity = 1;
  }
  void TearDown() override {
    // The test leaves no work running (a pair list still being built would
    // show itself in the next test's dialog).
    EXPECT_TRUE(platform::wait_for_workers(30000)) << "a worker of this test still runs";
    autoscale_voltage_and_positions = saved_autoscale_;
    // Every window the dialog opened is closed, so that the next test's
    // windows open afresh and are placed by its own layout.
    for (int unit : platform::open_units()) platform::close_unit(unit);
    platform::set_front_end(nullptr);
    clear_pair_match_list();
    cluster_test::close_all();
  }
  // The dialog with its first list built, the script run in it, then
  // closed with OK (also when a failed assertion left the script early).
  void expect_built_dialog(std::function<void(platform::Dialog&)> script) {
    responder_.expect_dialog(109, [script](platform::Dialog& d) {
      const comparison_window::OnReturn close{[&d] {
        if (d.is_running() && !d.busy()) d.user_press(1);
      }};
      ASSERT_TRUE(wait_built(d));
      script(d);
    });
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  bool saved_autoscale_ = true;
};

// The voltage scale box takes a number when trunc(100 v) lies in 2..500
// (5.005 gives 500), the waveform count when trunc(v) does; the scale is
// kept as typed, the count is the whole part.
TEST_F(ComparePairsDialog, ScaleAndCountBoxesTakeWhatTheirRulesTake) {
  const float saved_scale = pixels_per_uv;
  struct Case {
    int edit, spin;
    const char* text;
    bool taken;
    int position;
    const char* line = "";  // the run-log line of an illegal character
  };
  const Case cases[] = {
      {1111, 1119, "5.005", true, 500},  {1111, 1119, "5;", false, 0, "Illegal character 59 ; 2"}, {1111, 1119, "5.01", false, 0}, {1111, 1119, "0.02", true, 2},
      {1111, 1119, "0.0199", false, 0}, {1111, 1119, "0", false, 0},    {1111, 1119, "2 3", false, 0},
      {1012, 1049, "500.9", true, 500}, {1012, 1049, "501", false, 0},  {1012, 1049, "1.9", false, 0},
      {1012, 1049, "2", true, 2},
  };
  responder_.expect_dialog(109, [&](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.edit));
      const int before = d.get_int(c.spin);
      const float scale_before = pixels_per_uv;
      platform::run_log_clear();
      d.user_set_text(c.edit, c.text);
      std::vector<std::string> lines;
      for (const std::string& l : platform::run_log_lines())
        if (l.find("Illegal character") != std::string::npos) lines.push_back(l);
      EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
      EXPECT_EQ(d.is_refused(c.edit), !c.taken) << d.refusal(c.edit);
      EXPECT_EQ(d.get_int(c.spin), c.taken ? c.position : before);
      if (c.edit == 1111) {
        EXPECT_FLOAT_EQ(pixels_per_uv, c.taken ? std::stof(c.text) : scale_before);
      }
    }
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  pixels_per_uv = saved_scale;
}

TEST_F(ComparePairsDialog, ListStepMergeUndoAndNewMethod) {
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(match_method, 2);
    // Overlap, largest first: (1,2) 0.9, (2,3) 0.7, (3,4) 0.5, (1,3) 0.3,
    // (2,4) 0.1.
    EXPECT_EQ(n_pair_matches, 5);  // (1,4) share no template channel
    EXPECT_EQ(d.get_text(1022), "    0.9");
    EXPECT_EQ(d.get_text(1146), "No");
    EXPECT_EQ(d.get_text(1060), "No");
    EXPECT_EQ(d.get_text(1150), "overlap <0.15?");
    // Step to entry 5: (2,4), overlap 0.1: distinct.
    d.user_set_int(1137, 5);
    EXPECT_EQ(n_template1, 2);
    EXPECT_EQ(n_template2, 4);
    EXPECT_EQ(d.get_text(1027), "   0.1");
    EXPECT_EQ(d.get_text(1060), "Yes");
    EXPECT_EQ(d.get_text(1146), "Yes");
    // A pair typed in that the list does not hold, (1,4): asterisks; its
    // overlap was never measured.
    d.user_set_text(1004, "1");
    EXPECT_EQ(d.get_text(1022), "      *");
    EXPECT_EQ(d.get_text(1146), "*");
    // Typed numbers: 0 gives cluster 1, 9 the last, "3 4" is ignored.
    d.user_set_text(1005, "9");
    EXPECT_EQ(n_template2, 4);
    d.user_set_text(1004, "2.5");
    EXPECT_EQ(n_template1, 2);
    d.user_set_text(1004, "3 4");
    EXPECT_EQ(n_template1, 2);
    d.user_set_text(1004, "0");
    EXPECT_EQ(n_template1, 1);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(ComparePairsDialog, MergeToStartThenUndo) {
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    const ListCopy before = copy_list();
    d.user_set_int(1137, 2);  // (2,3)
    d.user_press(1071);       // Merge |<
    EXPECT_EQ(n_clusters, 3);
    EXPECT_TRUE(d.is_enabled(1099));
    // (2,3) and (3,4)->(2,3 after renumbering) ... cluster 3 gone: no entry
    // names 4 any more, and the pair shown is the list's first.
    for (int32_t e = 1; e <= n_pair_matches; ++e) {
      EXPECT_LE(pair_match_first[e], 3);
      EXPECT_LE(pair_match_second[e], 3);
    }
    EXPECT_EQ(n_template1, pair_match_first[1]);
    EXPECT_EQ(n_template2, pair_match_second[1]);
    EXPECT_EQ(d.get_int(1137), 1);
    d.user_press(1099);  // Undo
    EXPECT_EQ(n_clusters, 4);
    EXPECT_TRUE(copy_list() == before);
    EXPECT_FALSE(d.is_enabled(1099));
    // Another method: the list is built again (correlation, all 0 here).
    EXPECT_TRUE(d.is_enabled(1018));
    EXPECT_TRUE(d.user_select(1018, 1));
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(match_method, 1);
    EXPECT_EQ(n_pair_matches, 5);
    EXPECT_EQ(d.get_text(1018), "Spatial separation (\xB5m)");
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_EQ(current_cluster, n_template1);
  EXPECT_EQ(second_cluster, n_template2);
}

// Merge -|, Merge |< and Re-split act on two clusters that exist: the same
// number typed into both cluster boxes, or a cluster of the pair taken away
// under the dialog (here without the dialog being told, as running work or
// a dialog that has not closed yet would), is refused by each with its
// reason, and the clusters, the events, the list and the message log stay
// as they were, with nothing to undo.
TEST_F(ComparePairsDialog, PairCommandsRefuseAPairTheyCannotActOn) {
  struct Case {
    const char *first, *second;
    bool delete_cluster_2;
    const char *merge_reason, *resplit_reason;
  };
  const Case cases[] = {
      {"2", "2", false, "Both cluster boxes hold cluster    2: choose two different clusters to merge",
       "Both cluster boxes hold cluster    2: choose two different clusters to re-split"},
      {"3", "4", true, "Cluster    4 does not exist: there are    3 clusters now; choose two clusters to merge",
       "Cluster    4 does not exist: there are    3 clusters now; choose two clusters to re-split"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + std::string("/") + c.second);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    tell_new_cluster = true;
    clear_message_log();
    const PairCommand commands[] = {{1067, c.merge_reason}, {1071, c.merge_reason}, {1087, c.resplit_reason}};
    for (const PairCommand& command : commands) responder_.expect_message_box(platform::answer_ok, command.reason);
    responder_.expect_dialog(109, [&](platform::Dialog& d) {
      ASSERT_TRUE(wait_built(d));
      d.user_set_text(1005, c.second);
      d.user_set_text(1004, c.first);
      if (c.delete_cluster_2) {
        SortingStateLock state;
        delete_cluster(2);
      }
      const int32_t clusters = n_clusters, first = n_template1, second = n_template2;
      const ListCopy list_before = copy_list();
      const std::vector<int32_t> events_before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
      for (const PairCommand& command : commands) {
        SCOPED_TRACE(command.id);
        EXPECT_TRUE(d.user_press(command.id));
        EXPECT_EQ(n_clusters, clusters);
        EXPECT_EQ(n_template1, first);
        EXPECT_EQ(n_template2, second);
        EXPECT_TRUE(copy_list() == list_before);
        EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), events_before);
        EXPECT_FALSE(d.is_enabled(1099)) << "nothing to undo";
        EXPECT_TRUE(d.is_enabled(1087)) << "the pair controls stay usable";
      }
      d.user_press(1);
    });
    compare_cluster_pairs_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    for (int k = 1; k <= n_message_lines; ++k)
      EXPECT_EQ(message_line_trimmed(k).find("merged"), std::string::npos) << message_line_trimmed(k);
    clear_message_log();
  }
}

// A dialog opened over this one (as a double click in a window opens View)
// deletes cluster 2 while pair 3/4 is shown, after a merge that Undo could
// take back. Once it closes, the list is built again and the pair shown is
// the same two clusters under their numbers now, 2 and 3; Undo, whose
// snapshot would also bring cluster 2 back, is withdrawn, as the dialog
// says at once.
TEST_F(ComparePairsDialog, AfterADialogOpenedOverItChangesTheClustersThePairIsFoundAgain) {
  n_clusters = 5;  // a fifth cluster, made of cluster 4's last ten events, to merge first
  int32_t moved = 0;
  for (int32_t e = n_events; e >= 1 && moved < 10; --e)
    if (event_cluster[e] == 4) event_cluster[e] = 5, ++moved;
  for (int32_t k = 4; k <= 5; ++k) {
    make_cluster_template(k);
    pc_test::set_list(k, {k, k + 1, k + 2});
  }
  n_bw_pairs = 0;
  expect_built_dialog([&](platform::Dialog& d) {
    d.user_set_text(1004, "4");
    d.user_set_text(1005, "5");
    d.user_press(1067);
    ASSERT_TRUE(wait_built(d));
    ASSERT_EQ(n_clusters, 4);
    ASSERT_TRUE(d.is_enabled(1099)) << "the merge can be undone";
    d.user_set_text(1004, "3");
    d.user_set_text(1005, "4");
    const int32_t events_of_3 = count_cluster_events(3), events_of_4 = count_cluster_events(4);
    responder_.expect_message_box(platform::answer_ok, "The clusters were changed in a dialog opened over this one. "
                                                       "Undo would take those changes back too");
    {
      OpenDialog over(108, "View, clean and split clusters");
      SortingStateLock state;
      delete_cluster(2);
    }
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(n_clusters, 3);
    EXPECT_EQ(n_template1, 2);
    EXPECT_EQ(n_template2, 3);
    EXPECT_EQ(d.get_text(1004), "2");
    EXPECT_EQ(d.get_text(1005), "3");
    EXPECT_EQ(d.get_text(1054), int_text(events_of_3, 6));
    EXPECT_EQ(d.get_text(1056), int_text(events_of_4, 6));
    EXPECT_EQ(d.get_text(1057), "     3");
    EXPECT_FALSE(d.is_enabled(1099)) << "Undo would bring cluster 2 back";
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// With "Autoscale voltage and channel position scaling values" on, the
// dialog opens on the scales of the waveform displays' rule; off, the
// scales stay.
TEST_F(ComparePairsDialog, OpeningAutoscalesWhenTheSettingIsOn) {
  for (bool autoscale : {true, false}) {
    SCOPED_TRACE(autoscale ? "autoscale on" : "autoscale off");
    pixels_per_uv = 3.0f;
    pixels_per_msec = 900.0f;
    set_waveform_display_scales();
    const float ruled_uv = pixels_per_uv, ruled_msec = pixels_per_msec;
    ASSERT_LT(ruled_uv, 1.0f);
    pixels_per_uv = 3.0f;
    pixels_per_msec = 900.0f;
    autoscale_voltage_and_positions = autoscale;
    const float uv = autoscale ? ruled_uv : 3.0f, msec = autoscale ? ruled_msec : 900.0f;
    responder_.expect_dialog(109, [uv, msec](platform::Dialog& d) {
      ASSERT_TRUE(wait_built(d));
      EXPECT_FLOAT_EQ(pixels_per_uv, uv);
      EXPECT_FLOAT_EQ(pixels_per_msec, msec);
      d.user_press(1);
    });
    compare_cluster_pairs_dialog();
    EXPECT_TRUE(responder_.all_used());
  }
}

// A merge redraws the voltage record: the merged cluster's events show in
// its colour at once. The box that tells of the merge ("Clusters a and b
// were merged", each number in 4 characters) carries the exclamation icon,
// as the box that says only one cluster is left does.
TEST_F(ComparePairsDialog, MergeRedrawsTheVoltageRecord) {
  tell_new_cluster = true;
  responder_.expect_message_box(platform::answer_ok, "Clusters    1 and    2 were merged");
  show_voltage_record();
  const std::vector<uint32_t> before = platform::copy_unit_canvas(voltage_unit).pixels;
  responder_.expect_dialog(109, [&before](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(platform::copy_unit_canvas(voltage_unit).pixels, before);  // opening draws nothing there
    d.user_press(1071);  // Merge |< of (1,2)
    EXPECT_EQ(n_clusters, 3);
    EXPECT_NE(platform::copy_unit_canvas(voltage_unit).pixels, before);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
  const auto seen = responder_.seen();
  const auto box = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.kind == "message box"; });
  ASSERT_NE(box, seen.end());
  EXPECT_EQ(box->caption, "Merge clusters");
  EXPECT_EQ(box->flags, platform::mb_ok | platform::mb_icon_warning);
}

// While the dialog is open the windows it draws cannot be brought to the
// front, so each is laid out in view: the waveforms, the principal
// components, the feature against time and the correlograms lie clear of
// the dialog and of each other, inside the screen, and they are drawn at
// the sizes they were given.
TEST_F(ComparePairsDialog, ItsWindowsAreAllInView) {
  const WindowLayout saved_layout = window_layout;
  window_layout.client_width = platform::headless::HeadlessFrontEnd::client_width;
  window_layout.client_height = platform::headless::HeadlessFrontEnd::client_height;
  compute_window_layout();
  const platform::DialogWatcher saved_watcher =
      platform::set_dialog_watcher({arrange_dialog_windows, dialog_windows_closed});
  show_time_plot = true;
  show_correlograms = true;
  show_pair_waveforms = true;
  struct Seen {
    int32_t unit;
    platform::PixelRect outer;
    int canvas_w, canvas_h;
  };
  std::vector<Seen> seen;
  std::vector<platform::PixelRect> dialogs;
  responder_.expect_dialog(109, [&](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    d.user_set_int(1137, 2);  // another pair: every window drawn again
    dialogs = platform::dialog_rects();
    for (int32_t unit : {comparison_unit, pc_unit, sat_unit, correlation_unit}) {
      if (!platform::unit_is_open(unit)) continue;
      const platform::UnitRect r = platform::unit_rect(unit);
      const platform::Canvas c = platform::copy_unit_canvas(unit);
      seen.push_back({unit, {r.x, r.y, r.width + 8, r.height + 30}, c.width, c.height});
    }
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  platform::set_dialog_watcher(saved_watcher);
  window_layout = saved_layout;
  EXPECT_TRUE(responder_.all_used());
  ASSERT_EQ(dialogs.size(), 1u);
  ASSERT_EQ(seen.size(), 4u) << "the four windows open";
  const auto meet = [](const platform::PixelRect& a, const platform::PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    const platform::PixelRect& r = seen[i].outer;
    const auto text = [](const platform::PixelRect& q) {
      return std::to_string(q.x) + "," + std::to_string(q.y) + " " + std::to_string(q.width) + "x" +
             std::to_string(q.height);
    };
    SCOPED_TRACE("unit " + std::to_string(seen[i].unit) + " at " + text(r) + ", the dialog at " + text(dialogs[0]));
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, platform::headless::HeadlessFrontEnd::client_width);
    EXPECT_LE(r.y + r.height, platform::headless::HeadlessFrontEnd::client_height);
    EXPECT_FALSE(meet(r, dialogs[0])) << "under the dialog";
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(meet(r, seen[j].outer)) << "under unit " << seen[j].unit << " at " << text(seen[j].outer);
    EXPECT_EQ(seen[i].canvas_w, r.width - 8) << "drawn at its size";
    EXPECT_EQ(seen[i].canvas_h, r.height - 30);
  }
}

TEST_F(ComparePairsDialog, NoPairsInTheList) {
  for (int32_t k = 1; k <= 4; ++k) pc_test::set_list(k, {k});  // no shared channel
  responder_.expect_message_box(platform::answer_ok, "There are no pairs in this list");
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(n_pair_matches, 0);
    EXPECT_EQ(d.get_text(1022), "      *");
    EXPECT_FALSE(d.is_enabled(1137));
    EXPECT_FALSE(d.is_enabled(1081));
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(ComparePairsDialog, CorrelogramsFollowThePairOnShow) {
  // Events every 60 ms cycling through clusters 1..4: cluster 2 fires
  // 60 ms after cluster 1, cluster 4 60 ms before it, each every 240 ms.
  // At 2 ms bins the cross-correlogram of (1, 2) peaks at bin +30, that
  // of (1, 4) at bin -30; at 25 ms the autocorrelograms peak at bin 10.
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    EXPECT_FALSE(platform::unit_is_open(48));
    d.user_set_int(1200, 1);
    ASSERT_TRUE(platform::unit_is_open(48));
    EXPECT_TRUE(show_correlograms);
    EXPECT_EQ(correlogram_probe::tallest_bar(2, 3).bin, 30);
    EXPECT_GE(correlogram_probe::tallest_bar(2, 3).height, 95) << "the full height of the panel";
    EXPECT_EQ(correlogram_probe::tallest_bar(3, 1).bin, 10);
    EXPECT_EQ(correlogram_probe::tallest_bar(3, 2).bin, 10);
    EXPECT_EQ(correlogram_probe::tallest_bar(1, 3).height, 0) << "nothing within 25 ms";
    d.user_set_text(1005, "4");  // the second cluster: the pair (1, 4)
    EXPECT_EQ(n_template2, 4);
    EXPECT_EQ(correlogram_probe::tallest_bar(2, 3).bin, -30);
    d.user_set_int(1200, 0);
    EXPECT_FALSE(platform::unit_is_open(48));
    EXPECT_FALSE(show_correlograms);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(ComparePairsDialog, CorrelogramBoxTickedWhileTheStateIsBusyTakesEffect) {
  // Ticked while the autosave (here another thread) holds the sorting
  // state: the box shows it at once, and the setting follows and the
  // correlograms of the pair on show appear as soon as the state is free
  // (a choice of the dialog, taken in its turn).
  expect_built_dialog([](platform::Dialog& d) {
    correlogram_probe::tick_box_while_state_busy(d, 1200, false);
    EXPECT_EQ(correlogram_probe::tallest_bar(2, 3).bin, 30);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(ComparePairsDialog, UndoWaitsForTheListBuildAndIsOfferedAgainAfterIt) {
  // A merge can be undone; a new method then builds its list while the
  // state is busy (the build waits for it): Undo is held back meanwhile and
  // offered again once the list is shown. Without a merge, a new method
  // offers no Undo.
  expect_built_dialog([](platform::Dialog& d) {
    ASSERT_TRUE(d.user_select(1018, 3));
    ASSERT_TRUE(wait_built(d));
    EXPECT_FALSE(d.is_enabled(1099)) << "nothing to undo";
    ASSERT_TRUE(d.user_select(1018, 2));
    ASSERT_TRUE(wait_built(d));
    d.user_set_int(1137, 2);
    d.user_press(1071);  // Merge |<
    ASSERT_EQ(n_clusters, 3);
    ASSERT_TRUE(d.is_enabled(1099));
    {
      HeldSortingState held;
      ASSERT_TRUE(d.user_select(1018, 1));
      pump_briefly();
      EXPECT_TRUE(d.busy()) << "the list is built while the state is held";
      EXPECT_FALSE(d.is_enabled(1099)) << "Undo offered during the build";
    }
    ASSERT_TRUE(wait_built(d));
    EXPECT_TRUE(d.is_enabled(1099)) << "the merge can still be undone";
    EXPECT_EQ(n_clusters, 3);
    EXPECT_EQ(match_method, 1);
    EXPECT_EQ(d.get_text(1018), "Spatial separation (\xB5m)");
    EXPECT_EQ(n_template1, pair_match_first[1]);
    EXPECT_EQ(n_template2, pair_match_second[1]);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

// Merge under cluster overlap, choose spatial separation, Undo: the
// clusters come back, and the list is the one spatial separation gives the
// unmerged clusters (not the overlap list the snapshot holds), ascending,
// with the restored pair (2,3) on show at its place; the method stays.
TEST_F(ComparePairsDialog, UndoAfterANewMethodBuildsTheListOfThatMethod) {
  expect_built_dialog([](platform::Dialog& d) {
    const std::vector<int32_t> clusters_before(event_cluster.data(), event_cluster.data() + n_events + 1);
    ASSERT_TRUE(d.user_select(1018, 1));
    ASSERT_TRUE(wait_built(d));
    const ListCopy by_separation = copy_list();
    ASSERT_TRUE(d.user_select(1018, 2));
    ASSERT_TRUE(wait_built(d));
    const ListCopy by_overlap = copy_list();
    ASSERT_FALSE(by_separation == by_overlap);
    d.user_set_int(1137, 2);  // (2,3), overlap 0.7
    ASSERT_EQ(n_template1, 2);
    ASSERT_EQ(n_template2, 3);
    d.user_press(1071);  // Merge |<
    ASSERT_EQ(n_clusters, 3);
    ASSERT_TRUE(d.user_select(1018, 1));
    ASSERT_TRUE(wait_built(d));
    ASSERT_TRUE(d.is_enabled(1099));
    EXPECT_TRUE(d.user_press(1099));  // Undo
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(n_clusters, 4);
    EXPECT_EQ(std::vector<int32_t>(event_cluster.data(), event_cluster.data() + n_events + 1), clusters_before);
    EXPECT_TRUE(copy_list() == by_separation);
    EXPECT_TRUE(std::is_sorted(by_separation.v.begin(), by_separation.v.end()));
    EXPECT_EQ(match_method, 1);
    EXPECT_EQ(d.get_int(1018), 1);
    EXPECT_EQ(d.get_text(1018), "Spatial separation (\xB5m)");
    EXPECT_EQ(n_template1, 2);
    EXPECT_EQ(n_template2, 3);
    const int32_t e = d.get_int(1137);
    ASSERT_TRUE(e >= 1 && e <= n_pair_matches);
    EXPECT_TRUE((pair_match_first[e] == 2 && pair_match_second[e] == 3) ||
                (pair_match_first[e] == 3 && pair_match_second[e] == 2));
    EXPECT_EQ(d.get_text(1057), "     4");
    EXPECT_FALSE(d.is_enabled(1099)) << "the snapshot is used up";
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

// Merge, Undo and Re-split change the clusters: while running work holds
// the sorting state (another thread here, as a worker or a long autosave
// would), each is refused with its reason after a short wait, never waited
// for to the end, and nothing changes. The snapshot stays: Undo works once
// the state is free.
TEST_F(ComparePairsDialog, PairEditsWhileTheStateIsBusyAreRefusedWithTheirReason) {
  struct Command {
    int id;
    const char* reason;
  };
  const Command commands[] = {
      {1099, "Running work is changing the sorting state; undo the edit when it has finished"},
      {1067, "Running work is changing the sorting state; merge the clusters when it has finished"},
      {1071, "Running work is changing the sorting state; merge the clusters when it has finished"},
      {1087, "Running work is changing the sorting state; re-split the pair when it has finished"},
  };
  for (const Command& c : commands) responder_.expect_message_box(platform::answer_ok, c.reason);
  expect_built_dialog([&](platform::Dialog& d) {
    d.user_press(1071);  // Merge |< with the state free
    ASSERT_EQ(n_clusters, 3);
    ASSERT_TRUE(d.is_enabled(1099));
    const ListCopy list_before = copy_list();
    const int32_t t1 = n_template1, t2 = n_template2;
    for (const Command& c : commands) {
      SCOPED_TRACE(c.id);
      LockHolder<int32_t> holder([] { return n_clusters; });
      EXPECT_TRUE(d.user_press(c.id));
      EXPECT_FALSE(holder.released()) << "the command waited for the running work to end";
      EXPECT_EQ(holder.seen(), 3) << "the clusters changed under the running work";
      EXPECT_EQ(n_clusters, 3);
      EXPECT_EQ(n_template1, t1);
      EXPECT_EQ(n_template2, t2);
      EXPECT_TRUE(copy_list() == list_before);
      EXPECT_TRUE(d.is_enabled(1099)) << "the snapshot is kept";
      EXPECT_TRUE(d.is_enabled(1087)) << "the pair controls stay usable";
    }
    d.user_press(1099);
    EXPECT_EQ(n_clusters, 4);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// A step through the list while the state is busy is made once it is
// free; meanwhile the pair shown stays, the dialog does not close, and
// Merge, Re-split and the method are refused with the reason, so that
// nothing acts on the pair being replaced: each refusal says the command
// was not done, and the method's box shows the method in use.
TEST_F(ComparePairsDialog, ListStepWhileTheStateIsBusyIsShownOnceItIsFree) {
  const std::string why =
      "Running work is changing the sorting state; the choices made in Compare cluster pairs are carried out when it "
      "has finished; till then the dialog does not close and its choices wait; Merge -|, Merge |<, Re-split, Undo, "
      "the Match method and OK wait at most half a second for them and are dropped past it";
  const std::string refused =
      "Running work is changing the sorting state; the choices made in Compare cluster pairs are carried out when it "
      "has finished; ";
  for (const char* command : {"Merge -|", "Merge |<", "Re-split"})
    responder_.expect_message_box(platform::answer_ok,
                                  refused + command + " was not done: press it again then");
  responder_.expect_message_box(platform::answer_ok,
                                refused + "the choice of Match method was not made: make it again then");
  expect_built_dialog([&](platform::Dialog& d) {
    ASSERT_GE(n_pair_matches, 2);
    const int32_t t1 = n_template1, t2 = n_template2;
    const int32_t e1 = pair_match_first[2], e2 = pair_match_second[2];
    ASSERT_FALSE(e1 == t1 && e2 == t2);
    const int method = d.get_int(1018);
    ASSERT_NE(method, 1);
    {
      LockHolder<int32_t> holder([] { return 100 * n_template1 + n_template2; });
      d.user_set_int(1137, 2);
      EXPECT_FALSE(holder.released()) << "the step waited for the running work to end";
      EXPECT_EQ(n_template1, t1);
      EXPECT_EQ(n_template2, t2);
      EXPECT_TRUE(d.busy());
      EXPECT_EQ(d.busy_reason(), why);
      for (int id : {1067, 1071, 1087}) EXPECT_TRUE(d.user_press(id)) << id;
      d.user_select(1018, 1);
      EXPECT_EQ(d.get_int(1018), method);
      EXPECT_EQ(n_clusters, 4);
      EXPECT_EQ(holder.seen(), 100 * t1 + t2);
    }
    ASSERT_TRUE(platform::pump_until([&] { return n_template1 == e1 && n_template2 == e2; }, std::chrono::seconds(60)))
        << "the step not made once the state was free";
    EXPECT_EQ(d.get_int(1007), e1);
    EXPECT_FALSE(d.busy());
    EXPECT_EQ(d.get_int(1018), method);
    EXPECT_EQ(match_method, method);
    for (int id : {1067, 1071, 1087, 1077, 1081, 1095, 1113, 1018}) EXPECT_TRUE(d.is_enabled(id)) << id;
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

// A choice that takes the state (a number typed into the second cluster's
// box, the correlogram box ticked) waits while running work holds it; the
// Match method chosen then, and Merge -| pressed, are refused, not kept:
// the run log and the box say that each was not done and is to be made
// again, the method's box shows the method in use (the one the list was
// built with), and the clusters stay as they were. Once the state is free
// the waiting choice is made, the list still holds the method in use, and
// the same method chosen and Merge pressed again are done.
TEST_F(ComparePairsDialog, ACommandRefusedWhileChoicesWaitIsNotDoneTillMadeAgain) {
  struct Choice {
    const char* what;
    std::function<void(platform::Dialog&)> make;
  };
  const Choice choices[] = {
      {"7 typed into the second cluster's box", [](platform::Dialog& d) { d.user_set_text(1005, "7"); }},
      {"the correlogram box ticked", [](platform::Dialog& d) { d.user_press(1200); }},
  };
  const std::string refused =
      "Running work is changing the sorting state; the choices made in Compare cluster pairs are carried out when it "
      "has finished; ";
  const std::string method_refused = refused + "the choice of Match method was not made: make it again then";
  const std::string merge_refused = refused + "Merge -| was not done: press it again then";
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.what);
    // Each on the fixture's clusters as they were.
    if (&c != &choices[0]) {
      TearDown();
      SetUp();
    }
    responder_.clear();
    responder_.expect_message_box(platform::answer_ok, method_refused);
    responder_.expect_message_box(platform::answer_ok, merge_refused);
    std::vector<std::string> said;
    expect_built_dialog([&](platform::Dialog& d) {
      // The list is built by cluster overlap (2); Spatial separation (1)
      // is chosen.
      ASSERT_EQ(match_method, 2);
      ASSERT_EQ(d.get_int(1018), 2);
      const std::string in_use = d.get_text(1018);
      const std::vector<int32_t> clusters_before(&event_cluster[1], &event_cluster[1] + n_events);
      const ListCopy list_before = copy_list();
      platform::run_log_clear();
      {
        HeldSortingState held;
        c.make(d);
        pump_briefly();
        ASSERT_TRUE(d.busy()) << "the choice did not wait";
        EXPECT_TRUE(d.user_select(1018, 1));
        EXPECT_EQ(d.get_int(1018), 2) << "the combo shows a method not in use";
        EXPECT_EQ(d.get_text(1018), in_use);
        EXPECT_TRUE(d.user_press(1067));
        EXPECT_EQ(n_clusters, 4);
      }
      ASSERT_TRUE(platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60)))
          << "the waiting choice was not made once the state was free";
      ASSERT_TRUE(wait_built(d));
      EXPECT_EQ(d.get_int(1018), 2);
      EXPECT_EQ(match_method, 2);
      EXPECT_TRUE(copy_list() == list_before) << "the list is not the method in use's";
      EXPECT_EQ(n_clusters, 4);
      EXPECT_TRUE(std::equal(clusters_before.begin(), clusters_before.end(), &event_cluster[1]))
          << "the refused merge changed the clusters";
      for (const std::string& l : platform::run_log_lines())
        if (l.find("not done") != std::string::npos) said.push_back(l);
      // Made again with the state free, each is done.
      d.user_select(1018, 1);
      ASSERT_TRUE(wait_built(d));
      EXPECT_EQ(match_method, 1);
      EXPECT_EQ(d.get_text(1018), "Spatial separation (\xB5m)");
      const int32_t t1 = n_template1, t2 = n_template2;
      ASSERT_NE(t1, t2);
      d.user_press(1067);
      EXPECT_EQ(n_clusters, 3);
      d.user_press(1);
    });
    compare_cluster_pairs_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(said, (std::vector<std::string>{"Compare cluster pairs: not done: " + method_refused,
                                              "Compare cluster pairs: not done: " + merge_refused}));
  }
}

// Undo after a merge, pressed while a step that changes the pair shown
// waits for the state (running work holds it): such a step greys Undo when
// it is made, so the refusal says that the step waiting before Undo ends
// the undo of the merge, and not that Undo can be pressed again; once the
// state is free Undo is greyed. With the state let go within the wait that
// every command makes (the holder lets go as soon as the press waits), the
// step is made first and Undo, greyed by it, is refused with that reason.
// Either way the merge stays.
TEST_F(ComparePairsDialog, UndoBehindAWaitingStepThatGreysItIsSaidToBeEnded) {
  struct Step {
    const char* words;
    std::function<void(platform::Dialog&)> make;
  };
  const Step steps[] = {
      {"the list choice", [](platform::Dialog& d) { d.user_set_int(1137, 2); }},
      {"the list's Most similar", [](platform::Dialog& d) { d.user_press(1081); }},
      {"the step to another pair of the first cluster", [](platform::Dialog& d) { d.user_set_int(1113, 1); }},
  };
  const std::string busy =
      "Running work is changing the sorting state; the choices made in Compare cluster pairs are carried out when it "
      "has finished; ";
  bool first = true;
  for (const Step& step : steps)
    for (const LetGo let_go : {LetGo::when_told, LetGo::when_wanted}) {
      SCOPED_TRACE(std::string(step.words) + (let_go == LetGo::when_told ? ", state kept" : ", state let go"));
      // Each on the fixture's clusters as they were.
      if (!first) {
        TearDown();
        SetUp();
      }
      first = false;
      responder_.clear();
      const std::string said =
          let_go == LetGo::when_told
              ? busy + "Undo was not done, and " + step.words + " waiting before it ends the undo of the merge"
              : std::string("Undo was not done: ") + step.words + " made before it ended the undo of the merge";
      responder_.expect_message_box(platform::answer_ok, said);
      expect_built_dialog([&](platform::Dialog& d) {
        d.user_press(1071);  // Merge |< with the state free
        ASSERT_EQ(n_clusters, 3);
        ASSERT_TRUE(d.is_enabled(1099));
        platform::run_log_clear();
        {
          LockHolder<int32_t> holder([] { return n_clusters; }, let_go);
          step.make(d);
          EXPECT_TRUE(d.user_press(1099));
          EXPECT_EQ(holder.released(), let_go == LetGo::when_wanted);
        }
        ASSERT_TRUE(platform::pump_until([&] { return !d.busy() && !state_free_actions_waiting(); },
                                         std::chrono::seconds(60)));
        EXPECT_FALSE(d.is_enabled(1099)) << "the step made did not grey Undo";
        EXPECT_EQ(n_clusters, 3) << "the merge was undone";
        const std::vector<std::string> lines = platform::run_log_lines();
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Compare cluster pairs: not done: " + said) != lines.end());
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("press it again") != std::string::npos;
        }));
        d.user_press(1);
      });
      compare_cluster_pairs_dialog();
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    }
}

// A command pressed while a step waits and the state comes free within the
// command's wait (the holder lets go as soon as the press waits) is made
// after the step, on what the step left: Merge -| merges the pair of the
// list entry chosen.
TEST_F(ComparePairsDialog, ACommandMadeAsTheStateComesFreeWithinItsWaitFollowsTheWaitingStep) {
  expect_built_dialog([&](platform::Dialog& d) {
    ASSERT_GE(n_pair_matches, 2);
    const int32_t e1 = pair_match_first[2], e2 = pair_match_second[2];
    ASSERT_FALSE(e1 == n_template1 && e2 == n_template2);
    const int32_t with_e2 = count_cluster_events(e1) + count_cluster_events(e2);
    platform::run_log_clear();
    {
      LockHolder<int32_t> holder([] { return n_clusters; }, LetGo::when_wanted);
      d.user_set_int(1137, 2);
      EXPECT_TRUE(d.user_press(1067));
      EXPECT_TRUE(holder.released()) << "the press did not wait for the state";
      EXPECT_EQ(holder.seen(), 4);
    }
    EXPECT_EQ(n_clusters, 3) << "the merge was not made";
    EXPECT_EQ(count_cluster_events(std::min(e1, e2)), with_e2) << "another pair than entry 2's was merged";
    for (const std::string& l : platform::run_log_lines()) EXPECT_EQ(l.find("not done"), std::string::npos) << l;
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// Program exit asks running work to stop: a list build stops at its next
// unit (here at once, as it gets the state) with the list empty, and the
// dialog is handed back without "There are no pairs in this list".
TEST_F(ComparePairsDialog, ExitStopsAListBuildAndHandsTheDialogBack) {
  expect_built_dialog([](platform::Dialog& d) {
    ASSERT_GT(n_pair_matches, 0);
    {
      HeldSortingState held;
      ASSERT_TRUE(d.user_select(1018, 1));
      pump_briefly();
      ASSERT_TRUE(d.busy());
      platform::request_workers_stop();
    }
    const bool handed_back = wait_built(d);
    platform::reset_workers_stop();
    ASSERT_TRUE(handed_back);
    EXPECT_EQ(n_pair_matches, 0);
    EXPECT_EQ(n_clusters, 4);
    EXPECT_EQ(d.get_text(1018), "Spatial separation (\xB5m)");
    EXPECT_FALSE(d.is_enabled(1137)) << "the list spin of an empty list";
    EXPECT_TRUE(d.is_enabled(1018));
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(ComparePairsDialog, DisplayChangesWhileTheStateIsBusyAreDrawnOnceItIsFree) {
  // Swap display, the PC rotation and the time plot: each setting changes,
  // and its window is drawn, once the state is free (each a choice of the
  // dialog taken in its turn); the boxes show the choices at once.
  CountingFrontEnd counting(&responder_);
  platform::set_front_end(&counting);
  n_pc_dimensions = 3;
  expect_built_dialog([&](platform::Dialog& d) {
    HeldSortingState held;
    const int before = counting.draws.load();
    const int32_t order = pair_display_order;
    d.user_press(1093);
    d.user_set_int(1202, 30);
    d.user_set_int(1194, 1);
    EXPECT_EQ(d.get_int(1202), 30);
    EXPECT_TRUE(d.get_logical(1194));
    pump_briefly();
    EXPECT_EQ(counting.draws.load(), before) << "drawn while the state was busy";
    EXPECT_FALSE(platform::unit_is_open(50));
    held.release();
    EXPECT_TRUE(platform::pump_until([] { return platform::unit_is_open(50); }, std::chrono::seconds(60)))
        << "the time plot not drawn once the state was free";
    EXPECT_GT(counting.draws.load(), before + 2);
    EXPECT_EQ(pair_display_order, -order);
    EXPECT_FLOAT_EQ(pc_display_angle, 60.0f);
    EXPECT_TRUE(show_time_plot);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
  platform::set_front_end(&fe_);
}

TEST_F(ComparePairsDialog, ResplitAsksInTheManualDialogOnThisThread) {
  // Without a judge no split is clean, so Re-split opens the manual split
  // dialog from the Compare dialog's own callback (the GUI thread): the
  // sorting state must be free meanwhile. Revert then "Split as shown"
  // leaves the clusters and the list as they were.
  const std::vector<int32_t> events_before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    const ListCopy before = copy_list();
    const int32_t a = n_template1, b = n_template2;
    EXPECT_TRUE(d.user_press(1087));
    ASSERT_TRUE(wait_built(d));
    EXPECT_EQ(n_template1, a);
    EXPECT_EQ(n_template2, b);
    EXPECT_EQ(n_clusters, 4);
    EXPECT_TRUE(copy_list() == before);
    EXPECT_TRUE(d.is_enabled(1087)) << "the pair controls are given back";
    EXPECT_TRUE(d.is_enabled(1099)) << "the re-split can be undone";
    d.user_press(1);
  });
  responder_.expect_dialog(162, [](platform::Dialog& m) {
    EXPECT_FALSE(sorting_state_held_by_this_thread());
    EXPECT_EQ(m.get_text(1004), "Pair could not be split");
    m.user_press(1067);
    m.user_press(1014);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), events_before);
}

// Running work that takes the state while the manual split dialog is open
// (an autosave): "Split as shown" is refused with its reason, and the end
// of the re-split (the pair's labels cleared, the pair controls given back)
// waits for the state instead of the GUI thread waiting without limit: the
// dialog stays busy until the state is free, then ends the re-split.
TEST_F(ComparePairsDialog, ResplitEndsOnceTheStateIsFreeWhenRunningWorkTookIt) {
  std::optional<HeldSortingState> held;
  const std::vector<int32_t> events_before(event_cluster.data() + 1, event_cluster.data() + n_events + 1);
  responder_.expect_dialog(109, [&held](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    EXPECT_TRUE(d.user_press(1087));
    EXPECT_TRUE(d.busy()) << "the re-split waits for the state";
    EXPECT_FALSE(d.is_enabled(1087));
    held.reset();
    ASSERT_TRUE(platform::pump_until([&d] { return !d.busy(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(wait_built(d));
    EXPECT_TRUE(d.is_enabled(1087)) << "the pair controls are given back";
    std::vector<int32_t> pair;
    list_pair_events(n_template1, n_template2, pair);
    for (int32_t e : pair) EXPECT_EQ(sub_cluster_assignments[e], 0) << e;
    d.user_press(1);
  });
  responder_.expect_dialog(162, [&held](platform::Dialog& m) {
    m.user_press(1014);
    held.emplace();
  });
  responder_.expect_message_box(platform::answer_ok,
                                "Running work is changing the sorting state; split the pair as shown when it has "
                                "finished");
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + n_events + 1), events_before);
  // The dialog stayed busy until the list it built again was shown: opened
  // again, it builds its list (none of the closed dialog is left pending).
  clear_pair_match_list();
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    EXPECT_GT(n_pair_matches, 0);
    d.user_press(1);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

using namespace comparison_window;

TEST_F(ComparePairsDialog, PositionScrollBarsPanTheLayout) {
  SmallComparisonWindow window;
  ASSERT_EQ(site_x_min, -10);  // one column at x = 0, widened by 10 µm
  ASSERT_EQ(site_x_max, 10);
  ASSERT_EQ(site_y_min, 0);
  ASSERT_EQ(site_y_max, 175);
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    const OnReturn close{[&d] {
      if (d.is_running()) d.user_press(1);
    }};
    ASSERT_TRUE(wait_built(d));
    ASSERT_EQ(n_template1, 1);
    // The bars show the centre: x in the middle of -10..10, y on channel
    // 1 (0 µm) at the top of 0..175.
    EXPECT_EQ(d.get_int(1231), 500);
    EXPECT_EQ(d.get_int(1215), 0);
    // The colours of the two clusters beside their numbers.
    EXPECT_EQ(d.control(1234).colour_bgr, subcluster_colours[1]);
    EXPECT_EQ(d.control(1235).colour_bgr, subcluster_colours[2]);
    // Cluster 4 (channels 4..6, 75..125 µm) as the second cluster: its
    // channels are below the window.
    d.user_set_text(1005, "4");
    ASSERT_EQ(n_template2, 4);
    EXPECT_EQ(d.get_int(1215), 0);
    // Layout origin: x = 200 - (1.0 - 0.5) / 2 x 50 = 187, y = 150; the
    // baseline of channel c lies at y = 150 + (y(c) - centre y) x 2.5 and
    // runs from x = 187 - 0.5 x 50 = 162 to 187 + 1.0 x 50 = 237 (black
    // in the template view; the templates start and end on it, so its
    // middle part, 190..234, is counted).
    const platform::Canvas before = platform::copy_unit_canvas(38);
    // Half way down: the centre goes to 87.5 µm, channel 4 (75 µm) to
    // y = 118.75, channel 5 (100 µm) to y = 181.25.
    ASSERT_TRUE(d.user_set_int(1215, 500));
    EXPECT_FLOAT_EQ(waveform_display_centre_um[1], 87.5f);
    EXPECT_FLOAT_EQ(waveform_display_centre_um[0], 0.0f);
    const platform::Canvas after = platform::copy_unit_canvas(38);
    keep_png(before, "compare_pan_before");
    keep_png(after, "compare_pan_after");
    for (int row : {118, 181}) {
      EXPECT_LT(black_in_rows(before, row - 2, row + 1, 190, 234), 5) << row;
      EXPECT_GT(black_in_rows(after, row - 2, row + 1, 190, 234), 25) << row;
    }
    // The horizontal bar at its right end puts the rightmost site
    // position (10 µm) at the origin: the baselines run 10 µm x 2 = 20
    // pixels further left, from 142 to 217.
    ASSERT_TRUE(d.user_set_int(1231, 1000));
    EXPECT_FLOAT_EQ(waveform_display_centre_um[0], 10.0f);
    EXPECT_FLOAT_EQ(waveform_display_centre_um[1], 87.5f);
    const platform::Canvas left = platform::copy_unit_canvas(38);
    keep_png(left, "compare_pan_left");
    EXPECT_GT(black_in_rows(left, 116, 119, 170, 214), 35);
    EXPECT_LT(black_in_rows(left, 116, 119, 220, 236), 3);
    // The waveform count redraws at the bars' position too.
    ASSERT_TRUE(d.user_set_int(1049, 20));
    EXPECT_FLOAT_EQ(waveform_display_centre_um[0], 10.0f);
    // Another pair centres the layout on its first cluster again, and the
    // bars follow.
    d.user_set_text(1004, "3");
    EXPECT_FLOAT_EQ(waveform_display_centre_um[1], 50.0f);
    EXPECT_EQ(d.get_int(1215), 285);  // trunc(1000 x 50 / 175)
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

// The time plot's offset chooses the waveforms shown from that point of
// the recording on, and at zoom 0 (where the plot does not move) a mark
// shows the offset on the time axis.
TEST_F(ComparePairsDialog, OffsetRedrawsTheWaveformsAndMarksThePlot) {
  SmallComparisonWindow window;
  show_pair_waveforms = true;
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    const OnReturn close{[&d] {
      if (d.is_running()) d.user_press(1);
    }};
    ASSERT_TRUE(wait_built(d));
    ASSERT_TRUE(d.user_set_int(1194, 1));  // the time plot
    ASSERT_TRUE(platform::unit_is_open(50));
    const platform::Canvas plot = platform::copy_unit_canvas(50);
    ASSERT_EQ(plot.width, 510);
    ASSERT_EQ(plot.height, 250);
    const int32_t shown = pair_colour_pixels(platform::copy_unit_canvas(38), 170);
    keep_png(platform::copy_unit_canvas(38), "compare_offset_0");
    EXPECT_GT(shown, 1000);
    // Offset 0.5 (position 501): only the events from 5 s of the 10 s on;
    // the mark at x = trunc(460 x 0.5 + 40) = 270, from
    // y = 30 to 220, in exclusive-or with (10, 96, 60); the rest of the
    // plot is as it was.
    ASSERT_TRUE(d.user_set_int(1204, 501));
    EXPECT_FLOAT_EQ(time_plot_range[1], 0.5f);
    const int32_t half = pair_colour_pixels(platform::copy_unit_canvas(38), 170);
    keep_png(platform::copy_unit_canvas(38), "compare_offset_half");
    keep_png(platform::copy_unit_canvas(50), "compare_offset_half_plot");
    EXPECT_LT(half, shown);
    EXPECT_GT(half, 0);
    const platform::Canvas marked = platform::copy_unit_canvas(50);
    ASSERT_EQ(marked.width, 510);
    int32_t differing = 0;
    for (int y = 0; y < 250; ++y)
      for (int x = 0; x < 510; ++x) {
        const uint32_t want = (x == 270 && y >= 30 && y <= 220) ? plot.get_bgr(x, y) ^ 0x3C600Au : plot.get_bgr(x, y);
        differing += marked.get_bgr(x, y) != want;
      }
    EXPECT_EQ(differing, 0);
    // Offset 1.0: no event lies at or after the end, so no waveform.
    ASSERT_TRUE(d.user_set_int(1204, 1001));
    keep_png(platform::copy_unit_canvas(38), "compare_offset_end");
    EXPECT_EQ(pair_colour_pixels(platform::copy_unit_canvas(38), 170), 0);
    EXPECT_EQ(platform::copy_unit_canvas(50).get_bgr(500, 100), plot.get_bgr(500, 100) ^ 0x3C600Au);
    // Zoomed in, the plot moves with the offset and carries no mark.
    ASSERT_TRUE(d.user_set_int(1203, 51));
    EXPECT_FLOAT_EQ(time_plot_range[0], 0.5f);
    const platform::Canvas zoomed = platform::copy_unit_canvas(50);
    int32_t mark_colour = 0;
    for (int y = 30; y <= 220; ++y)
      for (int x = 0; x < 510; ++x) mark_colour += zoomed.get_bgr(x, y) == 0x3C600Au;
    EXPECT_EQ(mark_colour, 0);
    // With the plot hidden the offset only stores its value (and redraws
    // the waveforms): window 50 stays closed.
    ASSERT_TRUE(d.user_set_int(1194, 0));
    ASSERT_FALSE(platform::unit_is_open(50));
    ASSERT_TRUE(d.user_set_int(1203, 1));
    ASSERT_TRUE(d.user_set_int(1204, 1));
    EXPECT_FALSE(platform::unit_is_open(50));
    EXPECT_FLOAT_EQ(time_plot_range[1], 0.0f);
    EXPECT_EQ(pair_colour_pixels(platform::copy_unit_canvas(38), 170), shown);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

// The time plot's window title names the pair and the first cluster's
// centre channel, and follows the quantity shown.
TEST_F(ComparePairsDialog, TimePlotTitleNamesThePair) {
  SmallComparisonWindow window;
  responder_.expect_dialog(109, [](platform::Dialog& d) {
    const OnReturn close{[&d] {
      if (d.is_running()) d.user_press(1);
    }};
    ASSERT_TRUE(wait_built(d));
    d.user_set_text(1004, "3");
    d.user_set_text(1005, "4");
    ASSERT_TRUE(d.user_set_int(1194, 1));
    EXPECT_EQ(platform::unit_title(50), "P-P Height (\xB5V) vs time for clusters    3 and    4 on channel   3 ");
    ASSERT_TRUE(d.user_select(1195, 2));
    EXPECT_EQ(platform::unit_title(50), "PC1 vs time for clusters    3 and    4 ");
    d.user_set_text(1005, "2");
    EXPECT_EQ(platform::unit_title(50), "PC1 vs time for clusters    3 and    2 ");
    EXPECT_EQ(platform::unit_title(38), "Comparing templates   3 and   2");
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used());
}

}  // namespace

namespace {

// OK makes the pair shown the current and second cluster, a change of the
// sorting state: while running work keeps the state, OK waits half a
// second and is refused with the reason, the dialog stays open and neither
// cluster changes; once the state is free OK takes them and closes.
TEST_F(ComparePairsDialog, OkMakesThePairCurrentOnlyWithTheStateHeld) {
  responder_.expect_dialog(109, [&](platform::Dialog& d) {
    ASSERT_TRUE(wait_built(d));
    const int32_t first = n_template1, second = n_template2;
    ASSERT_NE(first, second);
    set_setting(current_cluster, 4);
    set_setting(second_cluster, 4);
    {
      HeldSortingState held;
      responder_.expect_message_box(
          platform::answer_ok,
          "Running work is changing the sorting state; close Compare cluster pairs when it has finished");
      d.user_press(1);
      EXPECT_TRUE(responder_.all_used()) << "no refusal: " << responder_.unused();
      responder_.clear();
      EXPECT_TRUE(d.is_running());
      EXPECT_EQ(current_cluster, 4);
      EXPECT_EQ(second_cluster, 4);
    }
    EXPECT_EQ(current_cluster, 4);
    d.user_press(1);
    EXPECT_FALSE(d.is_running());
    EXPECT_EQ(current_cluster, first);
    EXPECT_EQ(second_cluster, second);
  });
  compare_cluster_pairs_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

}  // namespace
