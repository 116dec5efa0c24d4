// The pair windows after a dialog that colours them by labels. The sorting
// recording is sorted, and Compare cluster pairs shows a pair and closes
// with OK: the pair comparison window and the pair's principal components
// in the pair's two colours. Then, for every way into and out of Autosort
// (and through the guided merge and Compare's Re-split, the other dialogs
// that colour the windows), with show_subcluster_colours off or left on by
// a single cluster's feature-versus-time plot when the dialog opens: once
// the dialog has closed, the flag is what it was at the opening, and the
// two windows show their pair in its colours, as Compare cluster pairs
// opened afresh on that pair draws them. At a pause of a run the
// comparison window's title names the pair it draws: the pair the run
// pauses at, or none while it shows no pair (its pair drawn before the run
// no longer being those clusters).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../autosort/autosort_run_fixture.h"
#include "analyses/event_times_plot.h"
#include "autosort/autosort_dialog.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/undo_store.h"
#include "displays/display_colours.h"
#include "displays/event_colouring.h"
#include "drive_autosort_way.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/canvas.h"
#include "platform/units.h"
#include "sweeping_answers.h"

namespace {

constexpr int compare_dialog = 109, guided_merge_dialog_id = 142, decision_dialog = 143, manual_split = 162;
constexpr int compare_ok = 1, compare_first = 1004, compare_second = 1005, compare_resplit = 1087;
constexpr int guided_finish = 1;

// Each dialog is worked by its script; the guided merge is left with
// Finish, a manual split with Revert and "Split as shown".
class ColouringAnswers : public SweepingAnswers {
 public:
  std::function<void(platform::Dialog&)> autosort, compare, guided;
  void on_modal_dialog(platform::Dialog& d) override {
    if (closed_as_messages(d)) return;
    const int id = d.template_id();
    if (id == autosort_dialog_id && autosort) return autosort(d);
    if (id == compare_dialog && compare) return compare(d);
    if (id == guided_merge_dialog_id) {
      if (guided) return guided(d);
      d.user_press(guided_finish);
      return;
    }
    if (id == manual_split) {
      d.user_press(1067);
      d.user_press(1014);
      return;
    }
    ADD_FAILURE() << "dialog " << id << " opened";
    if (id == decision_dialog) d.user_cancel();
    d.user_cancel();
  }
};

// Pixels of a canvas in subcluster colour k (the pair colours are 1 and 2).
int32_t in_colour(const platform::Canvas& c, int k) {
  int32_t n = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) n += c.get_bgr(x, y) == subcluster_colours[size_t(k)];
  return n;
}
int32_t pixels_in_colour(int32_t unit, int k) { return in_colour(platform::copy_unit_canvas(unit), k); }
bool all_white(int32_t unit) {
  const platform::Canvas c = platform::copy_unit_canvas(unit);
  return std::all_of(c.pixels.begin(), c.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; });
}

std::string field(int32_t v, int32_t width) {
  std::string s(size_t(width), ' ');
  int_to_text(v, s.data(), width);
  return s;
}
std::string comparison_title(int32_t a, int32_t b) { return "Comparing clusters " + field(a, 3) + " and " + field(b, 3); }

void type_keys(platform::Dialog& d, int id, const std::string& text) {
  for (size_t k = 1; k <= text.size(); ++k) d.user_type_text(id, text.substr(0, k));
  d.user_finish_text(id);
}

// The two windows as a fresh drawing shows the pair: the canvases, or
// empty when a window is not open.
struct PairPictures {
  platform::Canvas comparison, components;
};
PairPictures pictures_now() {
  PairPictures p;
  if (platform::unit_is_open(comparison_unit)) p.comparison = platform::copy_unit_canvas(comparison_unit);
  if (platform::unit_is_open(pc_unit)) p.components = platform::copy_unit_canvas(pc_unit);
  return p;
}

class PairWindowColouring : public DemoCommandsTest<ColouringAnswers> {
 protected:
  PairWindowColouring() : DemoCommandsTest("bw_pair_window_colouring") {}
  void SetUp() override {
    DemoCommandsTest::SetUp();
    kept_ = {distinct_overlap_threshold, distinct_correlation_threshold};
    kept_quantity_ = time_plot_quantity;
  }
  void TearDown() override {
    show_subcluster_colours = false;
    autosort_interrupt.store(false);
    autosort_pause.store(false);
    distinct_overlap_threshold = kept_[0];
    distinct_correlation_threshold = kept_[1];
    time_plot_quantity = kept_quantity_;
    DemoCommandsTest::TearDown();
  }
  std::array<float, 2> kept_{};
  int32_t kept_quantity_ = 1;
  // The sorting recording opened with the settings and tables of the
  // program's start-up, sorted by a whole run left with Done.
  void open_and_sort() {
    ASSERT_NO_FATAL_FAILURE(open_sorting_recording());
    autosort_test::prepare_autosort_run(true);
    answers_.autosort = [](platform::Dialog& d) {
      d.user_press(id_as_start);
      ASSERT_TRUE(platform::pump_until([] { return !autosort_running(); }, std::chrono::minutes(10)));
      d.user_press(id_as_done);
    };
    run("autosort_dialog");
    ASSERT_GE(n_clusters, 4);
  }
  // Compare cluster pairs on the pair (a, b), left with OK: what it draws
  // in the two windows. (0, 0): the pair its list shows first.
  PairPictures compare_on(int32_t a, int32_t b, std::function<void(platform::Dialog&)> then = {}) {
    answers_.compare = [a, b, then](platform::Dialog& d) {
      EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(compare_ok); }, std::chrono::seconds(60)));
      if (a > 0) {
        type_keys(d, compare_first, std::to_string(a));
        type_keys(d, compare_second, std::to_string(b));
        EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(compare_ok); }, std::chrono::seconds(60)));
      }
      if (then) then(d);
      EXPECT_TRUE(platform::pump_until([&] { return !d.busy() && d.is_enabled(compare_ok); }, std::chrono::seconds(60)));
      d.user_press(compare_ok);
      if (d.is_running()) {
        ADD_FAILURE() << "Compare cluster pairs stays open after OK: " << d.busy_reason();
        d.close(compare_ok);
      }
    };
    run("compare_cluster_pairs_dialog");
    return pictures_now();
  }
  // With a pair drawn by Compare (its first cluster a), the flag as the
  // dialog under test finds it at its opening: on, as a single cluster's
  // feature-versus-time plot sets it and leaves it set, or off.
  void set_flag_at_opening(int32_t a, bool on) {
    ASSERT_GT(pixels_in_colour(comparison_unit, 1), 1000) << "no pair drawn to look at";
    if (on) {
      time_plot_quantity = 1;
      current_cluster = a;
      draw_event_times_plot(PcRows{}, false, false);
      ASSERT_TRUE(show_subcluster_colours);
    } else {
      show_subcluster_colours = false;
    }
  }
};

// Both windows in the pair's colours (each cluster's waveforms in its
// colour: thousands of pixels, where the channels' discs alone take about
// 160), as Compare draws them afresh for the same pair. Compare centres
// the comparison window on the pair's first cluster: when the pair shown
// is not the one Compare centred it on before the dialog (a run's pause
// at a pair made another pair current), the layout differs and only the
// principal components are compared whole.
void expect_pair_colours(const PairPictures& left, const PairPictures& fresh, int32_t a, int32_t b,
                         bool centred_alike) {
  ASSERT_TRUE(platform::unit_is_open(comparison_unit));
  EXPECT_EQ(platform::unit_title(comparison_unit), comparison_title(a, b));
  EXPECT_GT(in_colour(left.comparison, 1), 1000) << "cluster " << a << " not in its colour";
  EXPECT_GT(in_colour(left.comparison, 2), 1000) << "cluster " << b << " not in its colour";
  if (centred_alike) {
    EXPECT_TRUE(left.comparison.pixels == fresh.comparison.pixels) << "comparison window otherwise than Compare draws it";
  }
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters " + field(a, 4) + " and " + field(b, 4));
  EXPECT_TRUE(left.components.pixels == fresh.components.pixels)
      << "principal components otherwise than Compare draws them";
}

// The windows have followed once the GUI thread has served what the
// dialog's closing asked of it: both show the pair (x, y) with events in
// the pair's colours.
void wait_for_pair_pictures(int32_t x, int32_t y) {
  const std::string pcs_title = "PC values for clusters " + field(x, 4) + " and " + field(y, 4);
  platform::pump_until(
      [&] {
        return platform::unit_is_open(comparison_unit) && platform::unit_is_open(pc_unit) &&
               platform::unit_title(comparison_unit) == comparison_title(x, y) &&
               platform::unit_title(pc_unit) == pcs_title && pixels_in_colour(comparison_unit, 1) > 1000 &&
               pixels_in_colour(comparison_unit, 2) > 1000 && pixels_in_colour(pc_unit, 1) > 0 &&
               pixels_in_colour(pc_unit, 2) > 0;
      },
      std::chrono::seconds(60));
}

// One way through Autosort: Event detection skipped or not, and the way
// the dialog is driven.
struct Way {
  std::string what{};
  bool detect = false;  // Event detection not skipped: the run detects afresh (and merges safe pairs)
  AutosortWay run{};
};

// What a pause showed in the comparison window: the pair the run announced
// ("Paused for clusters i j", none at a pause of a single cluster), the
// window's title and whether it was blank.
struct PauseSeen {
  std::string announced;
  std::string title;
  bool blank = false;
};

// The dialog's script for a way: at each pause (three are enough to look
// at) what the comparison window shows is kept in `seen`.
std::function<void(platform::Dialog&)> script_of(const Way& w, std::vector<PauseSeen>& seen) {
  return [&w, &seen](platform::Dialog& d) {
    if (w.detect) d.user_set_int(id_as_skip_detection, 0);
    const auto look = [&seen](platform::Dialog&, int, const std::string& announced) {
      PauseSeen p;
      p.announced = announced;
      // The window shows the announced pair, titled after it, or no pair.
      std::string wanted = "Spike waveforms comparison";
      if (!p.announced.empty()) {
        const int32_t i = std::stoi(p.announced), j = std::stoi(p.announced.substr(p.announced.find(' ')));
        wanted = comparison_title(i, j);
      }
      platform::pump_until(
          [&] {
            return platform::unit_title(comparison_unit) == wanted && (!p.announced.empty() || all_white(comparison_unit));
          },
          std::chrono::seconds(60));
      p.title = platform::unit_title(comparison_unit);
      p.blank = all_white(comparison_unit);
      seen.push_back(p);
    };
    drive_autosort_way(d, w.run, {.at_pause = look, .pauses_without_interrupt = 3});
  };
}

// Every way out of Autosort, with the flag off and left on at the opening:
// the flag as it was, the two windows in the pair's colours as Compare
// draws them afresh, and at each pause a title naming the pair drawn.
TEST_F(PairWindowColouring, EveryWayOutOfAutosortLeavesThePairWindowsInThePairsColours) {
  const std::vector<Way> ways = {
      {.what = "a whole run, Done"},
      {.what = "a whole run, the close box", .run = {.way_out = 2}},
      {.what = "a whole run, Next (the guided merge, Finish)", .run = {.way_out = 1}},
      {.what = "no run, Done", .run = {.start = false}},
      {.what = "no run, the close box", .run = {.start = false, .way_out = 2}},
      {.what = "Interrupt at the second pause, Done", .run = {.pause = true, .interrupt_at_pause = 2}},
      {.what = "the close box at a pause (refused), Interrupt at the next pause, the close box",
       .run = {.pause = true, .interrupt_at_pause = 2, .close_at_pause = true, .way_out = 2}},
      {.what = "pauses, Next", .run = {.pause = true, .way_out = 1}},
      {.what = "Interrupt as the first pass looks at cluster 3, Done",
       .run = {.interrupt_at_line = "Looking for subclusters in cluster    3"}},
      {.what = "Interrupt as the final check begins, the close box",
       .run = {.interrupt_at_line = "Making final check", .way_out = 2}},
      {.what = "events detected afresh, a pause at the first safe pair merged, Interrupt at the next pause, Done",
       .detect = true, .run = {.pause_at_line = "Automerging safe pairs", .interrupt_at_pause = 2}},
  };
  ASSERT_NO_FATAL_FAILURE(open_and_sort());
  compare_on(0, 0);
  int pair_pauses = 0;
  const int32_t a = n_template1, b = n_template2;
  ASSERT_TRUE(a >= 1 && b >= 1 && a != b);
  UndoCopy sorted;
  ASSERT_TRUE(save_undo_state(sorted));
  for (const bool flag_at_opening : {false, true}) {
    for (const Way& w : ways) {
      SCOPED_TRACE(w.what + (flag_at_opening ? ", the flag left on by a time plot" : ", the flag off"));
      ASSERT_TRUE(restore_undo_state(sorted));
      ASSERT_TRUE(save_undo_state(sorted));
      autosort_interrupt.store(false);
      compare_on(a, b);
      ASSERT_EQ(platform::unit_title(comparison_unit), comparison_title(a, b));
      ASSERT_NO_FATAL_FAILURE(set_flag_at_opening(a, flag_at_opening));
      std::vector<PauseSeen> seen;
      answers_.autosort = script_of(w, seen);
      run("autosort_dialog");
      EXPECT_EQ(show_subcluster_colours, flag_at_opening) << "the flag is not what it was at the opening";
      for (const PauseSeen& p : seen) {
        SCOPED_TRACE("pause at " + (p.announced.empty() ? std::string("a cluster") : "the pair " + p.announced));
        if (p.announced.empty()) {
          EXPECT_EQ(p.title, "Spike waveforms comparison");
          EXPECT_TRUE(p.blank) << "a picture of clusters the run changed under a title naming none";
        } else {
          const int32_t i = std::stoi(p.announced), j = std::stoi(p.announced.substr(p.announced.find(' ')));
          EXPECT_EQ(p.title, comparison_title(i, j));
          ++pair_pauses;
        }
      }
      if (w.run.pause) {
        EXPECT_FALSE(seen.empty()) << "the run did not pause";
      }
      const int32_t x = n_template1, y = n_template2;
      if (!(x >= 1 && y >= 1 && x <= n_clusters && y <= n_clusters && x != y)) {
        platform::pump_until([] { return !platform::unit_is_open(comparison_unit); }, std::chrono::seconds(60));
        EXPECT_FALSE(platform::unit_is_open(comparison_unit)) << "a window of a pair that is gone";
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(wait_for_pair_pictures(x, y));
      const PairPictures left = pictures_now();
      const PairPictures fresh = compare_on(x, y);
      expect_pair_colours(left, fresh, x, y, x == a && y == b);
    }
  }
  EXPECT_GE(pair_pauses, 2) << "a run paused at a pair with each flag";
}

// The other dialogs that colour the pair windows by labels: the guided
// merge (opened from the menu, left with Finish or the close box) and
// Compare cluster pairs' Re-split (its manual split left with Revert and
// "Split as shown", the dialog with OK or the close box), each with the
// flag off and left on at the opening.
TEST_F(PairWindowColouring, TheOtherDialogsThatColourThePairWindowsLeaveThemInThePairsColours) {
  struct Case {
    const char* what;
    const char* routine;
    std::function<void()> set_up;
  };
  const std::vector<Case> cases = {
      {"the guided merge, Finish", "guided_merge_dialog",
       [this] { answers_.guided = [](platform::Dialog& d) { d.user_press(guided_finish); }; }},
      {"the guided merge, the close box", "guided_merge_dialog",
       [this] { answers_.guided = [](platform::Dialog& d) { d.user_cancel(); }; }},
      {"Compare's Re-split, OK", "compare_cluster_pairs_dialog", [] {}},
      {"Compare's Re-split, the close box", "compare_cluster_pairs_dialog", [] {}},
  };
  ASSERT_NO_FATAL_FAILURE(open_and_sort());
  compare_on(0, 0);
  const int32_t a = n_template1, b = n_template2;
  // Every pair left undecided: the guided merge has pairs to show.
  distinct_overlap_threshold = -1.0f;
  distinct_correlation_threshold = -1.0f;
  UndoCopy sorted;
  ASSERT_TRUE(save_undo_state(sorted));
  for (const bool flag_at_opening : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (flag_at_opening ? ", the flag left on by a time plot" : ", the flag off"));
      ASSERT_TRUE(restore_undo_state(sorted));
      ASSERT_TRUE(save_undo_state(sorted));
      compare_on(a, b);
      ASSERT_NO_FATAL_FAILURE(set_flag_at_opening(a, flag_at_opening));
      c.set_up();
      const bool resplit = std::string(c.routine) == "compare_cluster_pairs_dialog";
      bool coloured_by_labels = false;
      if (resplit) {
        const bool close_box = std::string(c.what).find("close box") != std::string::npos;
        answers_.compare = [&, close_box](platform::Dialog& d) {
          EXPECT_TRUE(platform::pump_until([&] { return !d.busy() && d.is_enabled(compare_ok); }, std::chrono::seconds(60)));
          EXPECT_TRUE(d.user_press(compare_resplit));
          EXPECT_TRUE(platform::pump_until([&] { return !d.busy() && d.is_enabled(compare_ok); }, std::chrono::seconds(60)));
          if (close_box)
            d.user_cancel();
          else
            d.user_press(compare_ok);
        };
      } else {
        answers_.guided = [&, finish = answers_.guided](platform::Dialog& d) {
          // Its first pair is drawn by the review's labels.
          coloured_by_labels = pair_events_coloured_by_labels();
          finish(d);
        };
      }
      run(c.routine);
      answers_.guided = nullptr;
      EXPECT_EQ(show_subcluster_colours, flag_at_opening) << "the flag is not what it was at the opening";
      if (!resplit) {
        EXPECT_TRUE(coloured_by_labels) << "the guided merge did not colour its pair by labels";
      }
      const int32_t x = n_template1, y = n_template2;
      ASSERT_TRUE(x >= 1 && y >= 1 && x <= n_clusters && y <= n_clusters && x != y);
      ASSERT_NO_FATAL_FAILURE(wait_for_pair_pictures(x, y));
      const PairPictures left = pictures_now();
      const PairPictures fresh = compare_on(x, y);
      expect_pair_colours(left, fresh, x, y, x == a && y == b);
    }
  }
}

}  // namespace
