// Every way out of Autosort leaves every template as Review > Recalculate
// templates makes it from the same events: Done, Next and the close box,
// after a whole run, after an Interrupt at a pause or as the run logs a
// step, after a template window moved in the idle dialog or during a run;
// and the template window moved in the idle dialog makes the templates
// again at once (the windows under the dialog draw them so), or, while
// running work keeps the state, once it is free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../autosort/autosort_run_fixture.h"
#include "../core/lock_holder.h"
#include "../replaced_hook.h"
#include "../templates/template_dump.h"
#include "autosort/autosort_dialog.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/undo_store.h"
#include "displays/sorted_waveforms.h"
#include "drive_autosort_way.h"
#include "graphics/window_units.h"
#include "platform/units.h"
#include "sweeping_answers.h"
#include "templates/cluster_refresh.h"

namespace {

constexpr int please_wait_dialog = 188;
constexpr int sorted_waveforms_dialog = 144;

// Answers as SweepingAnswers does; the Autosort dialog is worked by
// `autosort`; "Please wait ..." is left with OK once its worker has
// finished, its note kept.
class AutosortAnswers : public SweepingAnswers {
 public:
  std::function<void(platform::Dialog&)> autosort;
  std::vector<std::string> notes;  // the texts "Please wait ..." opened with
  void on_modal_dialog(platform::Dialog& d) override {
    if (closed_as_messages(d)) return;
    if (d.template_id() == autosort_dialog_id && autosort) {
      autosort(d);
      return;
    }
    if (d.template_id() == please_wait_dialog) {
      notes.push_back(d.get_text(1004));
      EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(1); }, std::chrono::minutes(5)));
      d.user_press(1);
      return;
    }
    // Sorted waveforms (its window stays open); anything else is not asked.
    if (d.template_id() != sorted_waveforms_dialog) ADD_FAILURE() << "dialog " << d.template_id() << " opened";
    d.user_cancel();
  }
};

// Each cluster's largest |mean| on its centre channel: a template is there.
bool every_template_drawn() {
  for (int32_t k = 1; k <= n_clusters; ++k) {
    float peak = 0.0f;
    for (int32_t p = 1; p <= n_template_points; ++p)
      peak = std::max(peak, std::abs(cluster_templates(k, template_channels(k, 1), p)));
    if (!(peak > 10.0f)) return false;
  }
  return n_clusters >= 2;
}

void type_keys(platform::Dialog& d, int id, const std::string& text) {
  for (size_t k = 1; k <= text.size(); ++k) d.user_type_text(id, text.substr(0, k));
  d.user_finish_text(id);
}

class AutosortTemplates : public DemoCommandsTest<AutosortAnswers> {
 protected:
  AutosortTemplates() : DemoCommandsTest("bw_autosort_templates") {}
  void TearDown() override {
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
    set_template_length();
    autosort_skip_clustering = false;
    autosort_interrupt.store(false);
    DemoCommandsTest::TearDown();
  }
  // The template window of the demo's opening, the skips as Autosort's
  // opening sets them, no pause.
  static void opening_settings() {
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
    set_template_length();
    autosort_skip_clustering = false;
    autosort_interrupt.store(false);
  }
  // What Recalculate templates makes of the events as they are.
  std::vector<float> recalculated() {
    run("recalculate_templates");
    return template_dump();
  }
  // The demo of 16 channels opened, with the settings and tables of the
  // program's start-up.
  void open_the_demo() {
    open_demo(16);
    autosort_test::prepare_autosort_run(true);
  }
  // The sorting recording opened (after the demo: the ways of the demo
  // come first), with the same settings and tables.
  void open_the_sorting_recording() {
    ASSERT_NO_FATAL_FAILURE(open_sorting_recording());
    autosort_test::prepare_autosort_run(true);
  }
  // A whole run from the Autosort dialog, left with Done.
  void sort_whole() {
    answers_.autosort = [](platform::Dialog& d) {
      d.user_press(id_as_start);
      ASSERT_TRUE(platform::pump_until([] { return !autosort_running(); }, std::chrono::minutes(10)));
      platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
      d.user_press(id_as_done);
    };
    run("autosort_dialog");
  }
};

// Where a way starts: the 16-channel demo as opened (its units as
// clusters without templates, Event detection skipped), the same after a
// whole run left with Done, or the sorting recording (detected afresh: its
// sort has work in every stage, merges and splits of pairs among them).
enum class From { demo, demo_sorted, sorting };

// One way through Autosort: where it starts, what the user changes and
// when, and the way the dialog is driven (where the run is paused and
// interrupted, and how the dialog is left).
struct Way {
  std::string what{};
  From from = From::demo;
  std::string window_idle{};      // typed into the window's start before Start (or the way out)
  bool skip_both = false;         // Event detection and Clustering skipped
  std::string window_at_pause{};  // typed at the first pause
  AutosortWay run{};
  bool recalculated = false;      // "Please wait ..." realigns at the way out
};

// The dialog's script for a way.
std::function<void(platform::Dialog&)> script_of(const Way& w) {
  return [w](platform::Dialog& d) {
    if (w.from == From::sorting) d.user_set_int(id_as_skip_detection, 0);
    if (!w.window_idle.empty()) type_keys(d, id_as_window_start, w.window_idle);
    if (w.skip_both) d.user_set_int(id_as_skip_clustering, 1);
    const auto at_pause = [&w](platform::Dialog& dd, int pause, const std::string&) {
      if (pause == 1 && !w.window_at_pause.empty()) type_keys(dd, id_as_window_start, w.window_at_pause);
    };
    const auto after_run = [&w](platform::Dialog&, int pauses) {
      platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
      EXPECT_GE(pauses, std::max(w.run.interrupt_at_pause, w.window_at_pause.empty() ? 0 : 1))
          << "the run did not pause where the way interrupts it";
    };
    drive_autosort_way(d, w.run, {.at_pause = at_pause, .after_run = after_run, .undecided_without_run = true});
  };
}

// Every way out, after every kind of change the user or a run can make
// to the templates' events or window: the templates are those Recalculate
// templates makes, and they are so already when Next hands over to the
// guided merge (with the status lists a make gives of them). "Please wait
// ..." realigns the events when the window in use is not the one they were
// aligned on, naming the window; a whole run left as it ended recalculates
// nothing.
TEST_F(AutosortTemplates, EveryWayOutLeavesTheTemplatesRecalculateTemplatesMakes) {
  constexpr int done = id_as_done, next = 1, close_box = 2;
  const std::vector<Way> ways = {
      {.what = "a whole run, Done", .run = {.way_out = done}},
      {.what = "a whole run, Next", .run = {.way_out = next}},
      {.what = "after a sort, the window moved, Next", .from = From::demo_sorted, .window_idle = "-1.2",
       .run = {.start = false, .way_out = next}, .recalculated = true},
      {.what = "after a sort, the window moved, the close box", .from = From::demo_sorted, .window_idle = "-1.2",
       .run = {.start = false, .way_out = close_box}, .recalculated = true},
      {.what = "after a sort, the window moved, Done", .from = From::demo_sorted, .window_idle = "-1.2",
       .run = {.start = false, .way_out = done}, .recalculated = true},
      {.what = "after a sort, the window moved, both stages skipped, Start, Done", .from = From::demo_sorted,
       .window_idle = "-1.2", .skip_both = true, .run = {.way_out = done}, .recalculated = true},
      {.what = "after a sort, the window moved, Interrupt at the first pause, Next", .from = From::demo_sorted,
       .window_idle = "-1.2", .run = {.pause = true, .interrupt_at_pause = 1, .way_out = next}},
      {.what = "the window moved at a pause, Interrupt as the templates are aligned, Done", .window_at_pause = "-1.2",
       .run = {.pause = true, .interrupt_at_line = "Aligning templates ...", .way_out = done}, .recalculated = true},
      {.what = "the window moved at a pause, Interrupt as the templates are aligned, Next", .window_at_pause = "-1.2",
       .run = {.pause = true, .interrupt_at_line = "Aligning templates ...", .way_out = next}, .recalculated = true},
      {.what = "the window moved at a pause, Interrupt at the next pause, the close box", .window_at_pause = "-1.2",
       .run = {.pause = true, .interrupt_at_pause = 2, .way_out = close_box}, .recalculated = true},
      {.what = "Interrupt at pause 3, Done", .run = {.pause = true, .interrupt_at_pause = 3, .way_out = done}},
      {.what = "Interrupt at pause 4, Next", .run = {.pause = true, .interrupt_at_pause = 4, .way_out = next}},
      {.what = "Interrupt at pause 5, the close box",
       .run = {.pause = true, .interrupt_at_pause = 5, .way_out = close_box}},
      {.what = "Interrupt as the channels become clusters, Done",
       .run = {.interrupt_at_line = "Events clustered based on channel assignments", .way_out = done}},
      {.what = "Interrupt as the clusters are realigned, Next",
       .run = {.interrupt_at_line = "Realigning all clusters", .way_out = next}},
      {.what = "Interrupt as the first pass looks at cluster 2, the close box",
       .run = {.interrupt_at_line = "Looking for subclusters in cluster    2", .way_out = close_box}},
      {.what = "Interrupt as small clusters are deleted, Done",
       .run = {.interrupt_at_line = "Deleting any clusters < threshold size", .way_out = done}},
      {.what = "Interrupt as the last merges are looked for, Next",
       .run = {.interrupt_at_line = "Doing final search for merges", .way_out = next}},
      {.what = "Interrupt as the final check begins, the close box",
       .run = {.interrupt_at_line = "Making final check", .way_out = close_box}},
      {.what = "sorting: a whole run, Done", .from = From::sorting, .run = {.way_out = done}},
      {.what = "sorting: Interrupt as safe pairs are merged, the close box", .from = From::sorting,
       .run = {.interrupt_at_line = "Automerge #   1 merging clusters", .way_out = close_box}},
      {.what = "sorting: Interrupt as a pair is merged and split, Next", .from = From::sorting,
       .run = {.interrupt_at_line = "Merging & splitting clusters", .way_out = next}},
      {.what = "sorting: Interrupt as the final check splits a cluster, Done", .from = From::sorting,
       .run = {.interrupt_at_line = "Splitting cluster", .way_out = done}},
      {.what = "sorting: the window moved at a pause of the pair stage (it waits for the run's end), Next",
       .from = From::sorting, .window_at_pause = "-1.2",
       .run = {.pause_at_line = "Merging & splitting clusters", .way_out = next}, .recalculated = true},
      {.what = "sorting: the window moved at a pause of the pair stage, Interrupt at the next pause, Done",
       .from = From::sorting, .window_at_pause = "-1.2",
       .run = {.pause_at_line = "Automerge #   1 merging clusters", .interrupt_at_pause = 2, .way_out = done},
       .recalculated = true},
  };
  // Each start as a copy of the whole sorting state, put back before a way.
  open_the_demo();
  UndoCopy opened, sorted, sorting;
  ASSERT_TRUE(save_undo_state(opened));
  sort_whole();
  ASSERT_TRUE(every_template_drawn());
  ASSERT_TRUE(save_undo_state(sorted));
  auto start_of = [&](From f) -> UndoCopy& { return f == From::demo ? opened : f == From::demo_sorted ? sorted : sorting; };
  int handed_over_ways = 0;
  bool sorting_open = false;
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    if (w.from == From::sorting && !sorting_open) {
      open_the_sorting_recording();
      ASSERT_TRUE(save_undo_state(sorting));
      sorting_open = true;
    }
    opening_settings();
    UndoCopy& from = start_of(w.from);
    ASSERT_TRUE(restore_undo_state(from));
    ASSERT_TRUE(save_undo_state(from));
    answers_.notes.clear();
    answers_.autosort = script_of(w);
    int handed_over = 0;
    bool handed_over_fresh = true;
    // What the guided merge is handed: compared there with what
    // Recalculate templates makes of the same events.
    ReplacedHook guided(sorting_hooks.guided_merge_dialog, [&] {
      ++handed_over;
      const std::vector<float> handed = template_dump(), lists = pair_entries();
      SortingStateLock state;
      ASSERT_TRUE(make_all_templates());
      handed_over_fresh = handed_over_fresh && handed == template_dump();
      // The status lists too: those a make gives of these templates.
      make_status_lists_threaded();
      handed_over_fresh = handed_over_fresh && lists == pair_entries();
    });
    const float overlap_threshold = distinct_overlap_threshold, correlation_threshold = distinct_correlation_threshold;
    run("autosort_dialog");
    const bool pairs_left = w.run.way_out != id_as_done && count_undecided_pairs() > 0;
    distinct_overlap_threshold = overlap_threshold;
    distinct_correlation_threshold = correlation_threshold;
    EXPECT_EQ(handed_over, pairs_left ? 1 : 0);
    handed_over_ways += handed_over;
    EXPECT_EQ(answers_.notes.size(), w.recalculated ? 1u : 0u);
    if (w.recalculated && !answers_.notes.empty()) {
      EXPECT_NE(answers_.notes.front().find("because the spike window was"), std::string::npos) << answers_.notes.front();
    }
    EXPECT_TRUE(handed_over_fresh) << "the guided merge was handed stale templates";
    ASSERT_TRUE(every_template_drawn()) << "no templates to compare";
    const std::vector<float> left = template_dump();
    EXPECT_TRUE(left == recalculated()) << "templates left otherwise than Recalculate templates makes them";
  }
  // The ways that end with status lists (a whole run, a run that reached
  // them, a window moved after a sort) hand their pairs over.
  EXPECT_GE(handed_over_ways, 4);
}

// The template window moved in the idle dialog: the templates are made
// again with it at once, so that the sorted-waveform window drawn under the
// dialog (a wheel over it draws it again) shows what Recalculate templates
// would give; a move made while running work keeps the state waits for
// the state, the templates and the window as they were, and is made once
// the state is free.
TEST_F(AutosortTemplates, TheWindowMovedInTheIdleDialogMakesTheTemplatesAgainAtOnce) {
  open_the_demo();
  sort_whole();
  ASSERT_TRUE(every_template_drawn());
  // The sorted-waveform window as it opens the first time in a run,
  // scaled to the templates, on white, the templates alone.
  struct KeptDisplay {
    bool autoscale = sorted_display_autoscale, events = sorted_display_show_events,
         white = sorted_display_white_background, first = sorted_display_first_open;
    int32_t channels = sorted_display_channels;
    ~KeptDisplay() {
      sorted_display_autoscale = autoscale;
      sorted_display_show_events = events;
      sorted_display_white_background = white;
      sorted_display_first_open = first;
      sorted_display_channels = channels;
    }
  } kept_display;
  sorted_display_autoscale = true;
  sorted_display_show_events = false;
  sorted_display_white_background = true;
  sorted_display_first_open = true;
  sorted_display_channels = 1;
  run("sorted_waveforms_dialog");
  ASSERT_TRUE(platform::unit_is_open(event_display_unit));
  const platform::Canvas before = platform::copy_unit_canvas(event_display_unit);
  ASSERT_TRUE(std::any_of(before.pixels.begin(), before.pixels.end(),
                          [&](uint32_t p) { return p != before.pixels.front(); }))
      << "window 46 draws nothing to compare";
  const std::vector<float> sorted = template_dump();
  answers_.autosort = [&](platform::Dialog& d) {
    {
      HeldSortingState held;
      type_keys(d, id_as_window_start, "-1.2");
      pump_briefly();
      EXPECT_FLOAT_EQ(template_window_start_ms, -0.8f) << "the window moved while running work kept the state";
      EXPECT_EQ(template_dump(), sorted);
    }
    ASSERT_TRUE(platform::pump_until([] { return template_window_start_ms == -1.2f; }, std::chrono::minutes(2)));
    pump_briefly();
    browse_sorted_display(event_display_unit);
    const platform::Canvas typed = platform::copy_unit_canvas(event_display_unit);
    const std::vector<float> followed = template_dump();
    EXPECT_NE(followed, sorted);
    {
      SortingStateLock state;
      ASSERT_TRUE(make_all_templates());
    }
    EXPECT_TRUE(followed == template_dump()) << "templates of another window than the one in use";
    browse_sorted_display(event_display_unit);
    const platform::Canvas recalculated = platform::copy_unit_canvas(event_display_unit);
    EXPECT_FALSE(typed.pixels == before.pixels) << "the picture does not show the window's change";
    EXPECT_TRUE(typed.pixels == recalculated.pixels) << "window 46 drew templates that are not those of the window";
    d.user_press(id_as_done);
  };
  run("autosort_dialog");
  EXPECT_EQ(answers_.notes.size(), 1u);
}

}  // namespace
