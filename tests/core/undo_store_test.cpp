// Tests of the undo copies: a save, an edit of everything a copy keeps,
// and a restore bring the state back exactly; one level per copy; an
// empty copy after a restore; empty extents; refusals; copies kept apart.
#include <gtest/gtest.h>

#include <vector>

#include "core/pair_lists.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/undo_store.h"
#include "core/waveform_marks.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {

// Drives the undo store through sorting state that lives in globals, not in the fixture. A typical
// test calls fill() to write a known state, flattens it with state(), saves it into an UndoCopy,
// calls fill() again with other sizes and another seed as the edit, then restores and compares the
// two vectors. SetUp gives the arrays room for 3 channels and 5 template points, the same bounds
// that fill() and state() loop over, so these numbers must change together. TearDown resets the
// shared globals so that one test's sorting does not reach the next.
class UndoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_format = format_nsx;
    n_channels = 3;
    n_samples = 1000;
    // The counts are set before this call because the allocators take no sizes as arguments. A
    // fatal failure in SetUp makes GoogleTest skip the test body, so fill() does not run on arrays
    // that were not allocated.
    ASSERT_TRUE(allocate_recording_arrays());
    ASSERT_TRUE(ensure_template_channels());
    n_template_points = 5;
  }
  void TearDown() override {
    free_undo_state(copy_);
    free_recording_arrays();
    clear_event_list();
    clear_pair_match_list();
    // The counts outlive the fixture object, so they go back to zero along with the arrays they
    // describe.
    n_clusters = n_bw_pairs = 0;
    n_channels = n_samples = 0;
    clear_unit_comments();
    clear_waveform_marks();
  }

  // GoogleTest builds a new fixture for each test, so each one starts with its own copy.
  UndoCopy copy_;

  // A sorting state with n clusters and m events, every value derived from seed.
  void fill(int32_t n, int32_t m, int32_t seed) {
    n_clusters = n;
    n_bw_pairs = n * (n - 1) / 2;
    // The max avoids a modulo by zero when n is 0, which then gives cluster 1. With n = 30 and
    // seed = 3 this is cluster 4.
    current_cluster = 1 + seed % std::max(n, 1);
    n_template1 = seed, n_template2 = seed + 1;
    // Room is made before the count is raised and the entries 1..m are written. A failed ASSERT
    // here returns from fill() only; the calling test carries on.
    ASSERT_TRUE(ensure_event_capacity(m));
    n_events = m;
    for (int32_t i = 1; i <= m; ++i) {
      event_time[i] = 10 * i + seed;
      event_time_offset[i] = 0.01f * float(seed);
      event_channel[i] = 1 + (i + seed) % 3;
      // Without clusters an event gets cluster 0, which also avoids a modulo by zero.
      event_cluster[i] = n ? 1 + (i + seed) % n : 0;
      sub_cluster_assignments[i] = int16_t(seed % 5);
      initial_event_time[i] = 7 * i + seed;
    }
    ASSERT_TRUE(ensure_pair_capacity(n_bw_pairs));
    for (int32_t k = 1; k <= n_bw_pairs; ++k) {
      pair_correlation[k] = 0.001f * float(k + seed);
      pair_overlap[k] = 0.002f * float(k * seed);
      rms_template_shift[k] = float(seed);
      n_shift_template[k] = seed;
      pair_user_distinct[k] = (k + seed) % 2;
      pair_examined[k] = (k + seed) % 3 == 0;
      bw_templates_dont_overlap[k] = (k * seed) % 5 == 0;
    }
    for (int32_t k = 1; k <= n; ++k) {
      for (int32_t c = 1; c <= 3; ++c) {
        for (int32_t p = 1; p <= 5; ++p) {
          // Cluster, channel, point and seed all enter the value, so a mixed-up index shows: k =
          // 2, c = 3, p = 4, seed = 3 gives 237.
          cluster_templates.at(k, c, p) = float(k * 100 + c * 10 + p + seed);
          template_sd.at(k, c, p) = float(seed);
        }
        template_channels(k, c) = 1 + (c + k + seed) % 3;
      }
      n_template_channels[k] = 1 + (k + seed) % 3;
      cluster_position[k] = {float(k + seed), float(seed)};
      cluster_width[k] = float(seed);
      unit_comments[k] = "unit " + std::to_string(k + seed);
      n_waveform_marks[k] = seed % 4;
      waveform_mark_channel[k][0] = seed;
      cluster_snr[k] = float(seed) / 3.0f;
    }
    // At least one entry is asked for, even when there are no pairs (n of 0 or 1).
    ASSERT_TRUE(ensure_pair_match_capacity(std::max(n_bw_pairs, 1)));
    n_pair_matches = std::min(n_bw_pairs, 5000);
    pair_match_position = seed % 7;
    for (int32_t k = 1; k <= n_bw_pairs; ++k) {
      pair_match_value[k] = float(seed * k);
      pair_match_first[k] = seed;
      pair_match_second[k] = k;
    }
  }

  // Everything the store keeps, as one comparable record.
  std::vector<double> state() {
    // Doubles hold the float, 16-bit and 32-bit values exactly, so two states can be compared with
    // plain equality and no tolerance.
    std::vector<double> v{double(current_cluster), double(n_clusters), double(n_bw_pairs), double(n_events),
                          double(n_pair_matches), double(pair_match_position), double(n_template1),
                          double(n_template2)};
    for (int32_t i = 1; i <= n_events; ++i)
      for (double x : {double(event_time[i]), double(event_time_offset[i]), double(event_channel[i]),
                       double(event_cluster[i]), double(sub_cluster_assignments[i]), double(initial_event_time[i])})
        v.push_back(x);
    for (int32_t k = 1; k <= n_bw_pairs; ++k)
      for (double x : {double(pair_correlation[k]), double(pair_overlap[k]), double(rms_template_shift[k]),
                       double(n_shift_template[k]), double(pair_user_distinct[k]), double(pair_examined[k]),
                       double(bw_templates_dont_overlap[k])})
        v.push_back(x);
    for (int32_t k = 1; k <= n_clusters; ++k) {
      for (int32_t c = 1; c <= 3; ++c) {
        for (int32_t p = 1; p <= 5; ++p) v.push_back(cluster_templates(k, c, p)), v.push_back(template_sd(k, c, p));
        v.push_back(template_channels(k, c));
      }
      // A comment enters as its length and last character. back() needs a non-empty string, which
      // fill() ensures by writing "unit " and a number.
      for (double x : {double(n_template_channels[k]), double(cluster_position[k].x), double(cluster_position[k].y),
                       double(cluster_width[k]), double(n_waveform_marks[k]), double(waveform_mark_channel[k][0]),
                       double(cluster_snr[k]), double(unit_comments[k].size()), double(unit_comments[k].back())})
        v.push_back(x);
    }
    // This part runs over the capacity, not n_pair_matches, so entries past the list's end are
    // compared too. The vector therefore grows with the capacity; keeping this part last lets a
    // test cut the extra entries off the end.
    for (int64_t k = 1; k < pair_match_capacity(); ++k)
      v.push_back(pair_match_value[k]), v.push_back(pair_match_first[k]), v.push_back(pair_match_second[k]);
    return v;
  }
};

TEST_F(UndoStore, SaveEditRestoreIsExact) {
  fill(30, 500, 3);
  std::vector<double> before = state();
  ASSERT_TRUE(save_undo_state(copy_));
  EXPECT_TRUE(undo_state_held(copy_));
  // Fewer clusters than the first fill (406 pairs after 435), so the edit needs no larger pair
  // list and the two vectors can match in length.
  fill(29, 480, 8);  // a merge-like change of everything
  ASSERT_TRUE(restore_undo_state(copy_));
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(undo_state_held(copy_));
  // The refused second restore must also leave the live state alone, which the next line checks.
  EXPECT_FALSE(restore_undo_state(copy_));  // consumed
  EXPECT_EQ(state(), before);
}

TEST_F(UndoStore, OneLevelOnly) {
  fill(10, 100, 1);
  ASSERT_TRUE(save_undo_state(copy_));
  fill(12, 120, 2);
  std::vector<double> second = state();
  // Saving into a copy that already holds a state replaces it: the restore below gives the 12
  // clusters of this save, not the 10 of the first.
  ASSERT_TRUE(save_undo_state(copy_));
  fill(9, 90, 4);
  ASSERT_TRUE(restore_undo_state(copy_));
  EXPECT_EQ(state(), second);
}

TEST_F(UndoStore, PairListEntriesAddedAfterTheSaveReturnToZero) {
  fill(5, 10, 1);
  std::vector<double> before = state();
  ASSERT_TRUE(save_undo_state(copy_));
  ASSERT_TRUE(ensure_pair_match_capacity(50000));
  for (int32_t k = 1; k <= 50000; ++k) pair_match_value[k] = 9.0f, pair_match_first[k] = 9;
  ASSERT_TRUE(restore_undo_state(copy_));
  // Five clusters make 10 pairs, so entry 11 is the first that fill() did not write.
  for (int32_t k = 11; k <= 50000; ++k) ASSERT_EQ(pair_match_value[k], 0.0f) << k;
  std::vector<double> after = state();
  // The capacity grew after the save, so the later vector is longer; only its tail of added
  // pair-match entries is dropped.
  after.resize(before.size());
  EXPECT_EQ(after, before);
}

TEST_F(UndoStore, EmptyExtentsSaveAndRestore) {
  // No clusters and no events means fill()'s loops do not run, and the copy is taken of
  // zero-length extents.
  fill(0, 0, 2);
  ASSERT_TRUE(save_undo_state(copy_));
  fill(3, 5, 1);
  ASSERT_TRUE(restore_undo_state(copy_));
  EXPECT_EQ(n_clusters, 0);
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(n_bw_pairs, 0);
  free_undo_state(copy_);
  free_undo_state(copy_);  // harmless when empty
  EXPECT_FALSE(undo_state_held(copy_));
}

TEST_F(UndoStore, ChannelCountChangeRefusesTheRestore) {
  fill(4, 20, 1);
  ASSERT_TRUE(save_undo_state(copy_));
  int32_t saved_clusters = n_clusters;
  // A live value different from the saved 4 shows whether a refused restore wrote anything.
  n_clusters = 3;
  // The copy was taken with 5 template points, so its templates no longer fit the live layout. The
  // refusal also drops the copy.
  n_template_points = 7;
  EXPECT_FALSE(restore_undo_state(copy_));
  EXPECT_EQ(n_clusters, 3);
  EXPECT_NE(n_clusters, saved_clusters);
  EXPECT_FALSE(undo_state_held(copy_));
}

// Two dialogs nested, each with its copy: the inner one's save, restore
// and free leave the outer one's snapshot as it was, so the outer restore
// still brings back the state of its own save. Cases: what the inner
// dialog does with its copy.
TEST_F(UndoStore, NestedCopiesStayApart) {
  struct Case {
    const char* inner;
    bool inner_saves, inner_restores, inner_saves_fail;
  };
  const Case cases[] = {
      {"merges and undoes", true, true, false},
      {"merges and keeps the merge (its copy freed at its close)", true, false, false},
      {"cannot have a copy for lack of memory", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    fill(8, 60, 2);
    const std::vector<double> opening = state();
    ASSERT_TRUE(save_undo_state(copy_));  // the outer dialog opens
    fill(7, 55, 5);                       // its own edit
    const std::vector<double> outer_edit = state();
    {
      UndoCopy inner;
      // Armed after the outer save, so the single failure falls on the inner one.
      if (c.inner_saves_fail) fail_next_undo_saves(1);
      EXPECT_EQ(save_undo_state(inner), !c.inner_saves_fail);
      EXPECT_TRUE(undo_state_held(copy_)) << "the outer copy is untouched by the inner save";
      EXPECT_EQ(undo_copies_held(), c.inner_saves_fail ? 1 : 2);
      fill(6, 50, 9);  // the inner edit
      if (c.inner_restores) {
        ASSERT_TRUE(restore_undo_state(inner));
        EXPECT_EQ(state(), outer_edit);
      }
      // Runs in all three cases, including those where the inner copy is already empty after a
      // restore or a failed save.
      free_undo_state(inner);
      EXPECT_TRUE(undo_state_held(copy_));
    }
    EXPECT_EQ(undo_copies_held(), 1);
    ASSERT_TRUE(restore_undo_state(copy_));
    EXPECT_EQ(state(), opening);
  }
}

// A copy that goes out of scope releases its memory and is no longer
// counted.
TEST_F(UndoStore, ACopyGoneHoldsNothing) {
  fill(5, 40, 1);
  // Measured after fill() and before any save, as the level the store must return to.
  const int64_t before = undo_store_bytes();
  {
    UndoCopy other;
    ASSERT_TRUE(save_undo_state(other));
    EXPECT_GT(undo_store_bytes(), before);
    EXPECT_EQ(undo_copies_held(), 1);
  }
  // Nothing freed the inner copy explicitly, so leaving its scope must have done it.
  EXPECT_EQ(undo_store_bytes(), before);
  EXPECT_EQ(undo_copies_held(), 0);
}

}  // namespace
