// Autosort shows the pair it works on in the principal-component window,
// opening it when it is closed: the merge and resplit of a pair shows the
// pool's principal components coloured by the split it decided; the
// automerge shows the two clusters it merges and, with "pause" ticked, also
// brings the pair into an open comparison window before it stops. The
// stage hands each picture to the window and goes on; the GUI thread draws
// the newest it has been handed (here the test's thread, when it processes
// its queue).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "autosort/automerge.h"
#include "autosort/autosort_state.h"
#include "autosort/pair_resplit.h"
#include "autosort/status_lists.h"
#include "core/autosort_settings.h"
#include "core/display_settings.h"
#include "core/pair_index.h"
#include "core/pair_settings.h"
#include "displays/event_colouring.h"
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
    platform::close_unit(pc_unit);  // as in a run whose first pass did not open it
    colouring_.emplace(true);  // as while the Autosort dialog is open
    // Marks 1 and 2 in colours of their own, apart from the white of mark
    // 0, the black ground and the grey centre cross.
    saved_colours_ = {subcluster_colours[1], subcluster_colours[2]};
    subcluster_colours[1] = 0x2A22CD;
    subcluster_colours[2] = 0x00FF00;
  }
  // The GUI thread's turn: it draws what the stages handed over.
  void run_gui_queue() { fe_.process_events(50); }
  void TearDown() override {
    subcluster_colours[1] = saved_colours_[0];
    subcluster_colours[2] = saved_colours_[1];
    colouring_.reset();
    platform::close_unit(pc_unit);
    platform::close_unit(comparison_unit);
    AutosortStageTest::TearDown();
  }
  std::array<uint32_t, 2> saved_colours_{};
  std::optional<DialogColouring> colouring_;
};

TEST_F(PairStageDisplays, ResplitDrawsThePoolColouredByTheSplit) {
  // Units 1 and 2 mixed over clusters 1 and 2: the pool splits in two, and
  // the window shows its events in the colours of split marks 1 and 2.
  sorting_test::clusters_from_units(3, [](int32_t u, int32_t i) { return u == 3 ? 3 : (i % 3 == 0 ? 3 - u : u); });
  ASSERT_TRUE(make_status_lists());
  bool split_found = false, limit = false;
  ASSERT_TRUE(merge_split_cluster_pair(split_found, cluster_pair_index(1, 2, 3), limit));
  ASSERT_TRUE(split_found);
  EXPECT_FALSE(platform::unit_is_open(pc_unit)) << "drawn inside the stage, not by the GUI thread";
  run_gui_queue();
  ASSERT_TRUE(platform::unit_is_open(pc_unit));
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    2");
  EXPECT_GT(pixels_in_colour(1), 20);
  EXPECT_GT(pixels_in_colour(2), 20);
  // Closed by the user, the window opens again for the next pair.
  platform::close_unit(pc_unit);
  ASSERT_TRUE(merge_split_cluster_pair(split_found, cluster_pair_index(1, 3, 3), limit));
  run_gui_queue();
  ASSERT_TRUE(platform::unit_is_open(pc_unit));
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    3");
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
  const bool paused = platform::pump_until([] { return autosort_pause_gate.waiting(); }, std::chrono::seconds(60));
  EXPECT_TRUE(paused);
  if (paused) {
    run_gui_queue();  // handed over before the worker stopped
    EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters    1 and    3");
    EXPECT_GT(pixels_in_colour(1), 50);
    EXPECT_EQ(platform::unit_title(comparison_unit), "Comparing templates   1 and   3");
  }
  run.finish();
  EXPECT_GE(run.merged, 1);
}

TEST_F(PairStageDisplays, TheMergesGoOnWithoutTheGuiAndTheWindowDrawsTheLastPair) {
  // Unit 1 over clusters 1 and 3, unit 2 over clusters 2 and 4: two safe
  // pairs. The automerge runs in a worker while the GUI thread does
  // nothing: both merges are made without it. Then the window draws the
  // pair of the last merge, as the clusters and marks were when it was
  // handed over (its first cluster's events marked 0, in white; its
  // second's marked 1, in colour 1), although the two have merged since.
  sorting_test::clusters_from_units(4, [](int32_t u, int32_t i) {
    return u == 1 ? (i % 2 == 0 ? 1 : 3) : u == 2 ? (i % 2 == 0 ? 2 : 4) : 0;
  });
  ASSERT_TRUE(make_status_lists());
  ASSERT_TRUE(pair_is_safe(cluster_pair_index(1, 3, 4)));
  ASSERT_TRUE(pair_is_safe(cluster_pair_index(2, 4, 4)));
  std::string last_merge;
  const int observer = platform::add_run_log_observer([&](const std::string& line) {
    if (line.rfind("Automerge #", 0) == 0) last_merge = line;
  });
  std::atomic<bool> done{false};
  int32_t merged = 0;
  std::thread worker([&] {
    automerge_safe_pairs(autosort_clock(), 0, 20, merged);
    done.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(done.load()) << "the worker waits for the GUI thread";
  if (!done.load()) run_gui_queue();
  worker.join();
  platform::remove_run_log_observer(observer);
  EXPECT_EQ(merged, 2);
  EXPECT_FALSE(platform::unit_is_open(pc_unit));
  run_gui_queue();
  ASSERT_TRUE(platform::unit_is_open(pc_unit));
  // "Automerge #   2 merging clusters    a &    b"
  const std::string::size_type at = last_merge.find(" merging clusters ");
  ASSERT_NE(at, std::string::npos) << last_merge;
  const std::string pair = last_merge.substr(at + 18);
  const std::string a = pair.substr(0, 4), b = pair.substr(7, 4);
  EXPECT_EQ(pair.substr(4, 3), " & ") << last_merge;
  EXPECT_EQ(platform::unit_title(pc_unit), "PC values for clusters " + a + " and " + b);
  EXPECT_GT(pixels_in_colour(1), 40);
  const platform::Canvas c = platform::copy_unit_canvas(pc_unit);
  int32_t white = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) white += c.get_bgr(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 40);
  EXPECT_EQ(pixels_in_colour(2), 0);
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
  const bool finished = platform::pump_until([&] { return run.done.load(); }, std::chrono::seconds(60));
  EXPECT_TRUE(finished) << "the worker waits for a Resume already pressed";
  run.finish();
  platform::remove_run_log_observer(observer);
  EXPECT_GE(run.merged, 1);
  EXPECT_EQ(announced.load(), run.merged);
}

}  // namespace
