// Autosort shows the pair it works on in the principal-component window
// (when it is open, as the first pass leaves it): the merge and resplit of
// a pair draws the pool's principal components coloured by the split it
// decided; the automerge draws the two clusters it merges and, with
// "pause" ticked, also brings the pair into an open comparison window
// before it stops. With the window closed nothing is drawn or opened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "autosort/automerge.h"
#include "autosort/autosort_state.h"
#include "autosort/pair_resplit.h"
#include "autosort/status_lists.h"
#include "core/autosort_settings.h"
#include "core/display_settings.h"
#include "core/pair_index.h"
#include "core/pair_settings.h"
#include "displays/pair_display.h"
#include "graphics/window_units.h"
#include "platform/canvas.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "sorting_fixture.h"
#include "stage_fixture.h"

namespace {

// Pixels of the principal-component window in subcluster colour k.
int32_t pixels_in_colour(uint32_t k) {
  const platform::Canvas c = platform::copy_unit_canvas(pc_unit);
  int32_t n = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) n += c.get_bgr(x, y) == subcluster_colours[k];
  return n;
}

// Unit 1 split over clusters 1 and 3 (a safe pair), units 2 and 3 in
// clusters 2 and 4.
void split_unit_one_over_clusters_one_and_three() {
  sorting_test::clusters_from_units(4, [](int32_t u, int32_t i) { return u == 1 ? (i % 2 == 0 ? 1 : 3) : u == 2 ? 2 : 4; });
  ASSERT_TRUE(make_status_lists());
  ASSERT_TRUE(pair_is_safe(cluster_pair_index(1, 3, 4)));
}

// The automerge in a worker thread with "pause" ticked; finish() unticks it
// and resumes the worker until the run ends.
struct PausedAutomerge {
  std::atomic<bool> done{false};
  int32_t merged = 0;
  std::thread worker;
  PausedAutomerge() {
    autosort_pause.store(true);
    worker = std::thread([this] {
      automerge_safe_pairs(autosort_clock(), 0, 20, merged);
      done.store(true);
    });
  }
  void finish() {
    autosort_pause.store(false);
    while (!done.load()) {
      autosort_pause_gate.resume();
      platform::pump_until([&] { return done.load(); }, std::chrono::milliseconds(100));
    }
    worker.join();
  }
};

class PairStageDisplays : public AutosortStageTest {
 protected:
  void SetUp() override {
    AutosortStageTest::SetUp();
    platform::close_unit(comparison_unit);
    open_pc_window(0, 0, 0);  // as the first pass leaves it
    show_subcluster_colours = true;  // as while the Autosort dialog is open
  }
  void TearDown() override {
    show_subcluster_colours = false;
    platform::close_unit(pc_unit);
    platform::close_unit(comparison_unit);
    AutosortStageTest::TearDown();
  }
};

TEST_F(PairStageDisplays, ResplitDrawsThePoolColouredByTheSplit) {
  // Units 1 and 2 mixed over clusters 1 and 2: the pool splits in two, and
  // the window shows its events in the colours of split marks 1 and 2.
  sorting_test::clusters_from_units(3, [](int32_t u, int32_t i) { return u == 3 ? 3 : (i % 3 == 0 ? 3 - u : u); });
  ASSERT_TRUE(make_status_lists());
  bool split_found = false, limit = false;
  ASSERT_TRUE(merge_split_cluster_pair(split_found, cluster_pair_index(1, 2, 3), limit));
  ASSERT_TRUE(split_found);
  ASSERT_TRUE(platform::unit_is_open(pc_unit));
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    2");
  EXPECT_GT(pixels_in_colour(1), 50);
  EXPECT_GT(pixels_in_colour(2), 50);
  // With the window closed, the next pair is not drawn.
  platform::close_unit(pc_unit);
  ASSERT_TRUE(merge_split_cluster_pair(split_found, cluster_pair_index(1, 3, 3), limit));
  EXPECT_FALSE(platform::unit_is_open(pc_unit));
}

TEST_F(PairStageDisplays, AutomergeDrawsThePairAndShowsItWhenPaused) {
  // Unit 1 split over clusters 1 and 3: a safe pair. Its merge draws the
  // pair (cluster 3's events, label 1, in colour 1); paused, the open
  // comparison window shows the pair before the worker stops.
  ASSERT_NO_FATAL_FAILURE(split_unit_one_over_clusters_one_and_three());
  n_template1 = 2;
  n_template2 = 4;
  show_pair_waveforms = false;
  draw_template_pair();  // the comparison window open on another pair
  ASSERT_EQ(platform::unit_title(comparison_unit), "Comparing templates   2 and   4");
  PausedAutomerge run;
  const bool paused = platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(30));
  EXPECT_TRUE(paused);
  if (paused) {
    EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    3");
    EXPECT_GT(pixels_in_colour(1), 50);
    EXPECT_EQ(platform::unit_title(comparison_unit), "Comparing templates   1 and   3");
  }
  run.finish();
  EXPECT_GE(run.merged, 1);
  // With the window closed, a merge draws nothing.
  platform::close_unit(pc_unit);
  ASSERT_NO_FATAL_FAILURE(split_unit_one_over_clusters_one_and_three());
  int32_t merged = 0;
  automerge_safe_pairs(autosort_clock(), 0, 20, merged);
  EXPECT_GE(merged, 1);
  EXPECT_FALSE(platform::unit_is_open(pc_unit));
}

TEST_F(PairStageDisplays, AResumePressedWhileTheAnnouncedPairMergesIsKept) {
  // The user reads "Paused for clusters i j" and presses Resume while the
  // merge still runs: the worker goes on without a second Resume.
  ASSERT_NO_FATAL_FAILURE(split_unit_one_over_clusters_one_and_three());
  std::atomic<int> announced{0};
  const int observer = platform::add_run_log_observer([&](const std::string& line) {
    if (line.rfind("Paused for clusters", 0) == 0) {
      ++announced;
      autosort_pause_gate.resume();
    }
  });
  PausedAutomerge run;
  const bool finished = platform::pump_until([&] { return run.done.load(); }, std::chrono::seconds(30));
  EXPECT_TRUE(finished) << "the worker waits for a Resume already pressed";
  run.finish();
  platform::remove_run_log_observer(observer);
  EXPECT_GE(run.merged, 1);
  EXPECT_EQ(announced.load(), run.merged);
}

}  // namespace
