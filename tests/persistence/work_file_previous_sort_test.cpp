// A work file opened over a sort keeps nothing of that sort that the file
// does not hold: the events' labels (no version holds them), the comments
// of the clusters without a comment record (versions 5 to 7 write records
// only for comments that are not blank) and the cluster widths of version
// 3 (which holds none). The files are built here from their byte layouts,
// or written by the program's writer from another state.
#include "work_file_fixture.h"
#include "old_work_files.h"

#include "persistence/state_files.h"
#include "persistence/work_file_commands.h"
#include "review/post_process_steps.h"

using namespace wft;
using namespace old_files;

namespace {

class PreviousSortTest : public WorkFileTest {
 protected:
  std::string rec() const { return recording_file_path; }
  bool read_file(const std::string& bytes, std::string* reason = nullptr) {
    write_all(path("opened.wrk"), bytes);
    return read(path("opened.wrk"), reason);
  }
  // Labels on every event the list has room for, as View's marks and
  // Post-processing's markings leave them.
  static void label_every_event() {
    for (int64_t i = 1; i <= event_capacity(); ++i) sub_cluster_assignments[i] = int16_t(1 + i % 4);
  }
  static int64_t labelled_events() {
    int64_t n = 0;
    for (int64_t i = 1; i <= event_capacity(); ++i) n += sub_cluster_assignments[i] != 0;
    return n;
  }
  static std::vector<int32_t> clusters_of_events() {
    std::vector<int32_t> c;
    for (int32_t i = 1; i <= n_events; ++i) c.push_back(event_cluster[i]);
    return c;
  }
  // A comment record as the writer makes it: length, cluster, characters.
  static std::string comment_record(int32_t k, const std::string& text) {
    std::string b(8, '\0');
    put_i32(b, 0, int32_t(text.size()));
    put_i32(b, 4, k);
    return b + text;
  }
};

// The sort in memory has every event labelled (as after marking events in
// clusters 1 and 2); a file of any version opened over it leaves no label:
// Post-processing finds no marked event to delete, and renumbering by
// marked events has none to go by and leaves the file's clusters as they
// are.
TEST_F(PreviousSortTest, NoVersionLeavesTheLabelsOfTheSortBefore) {
  for (int version = 1; version <= 8; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    std::string bytes;
    if (version == 8) {
      fill_state({12, 3, 6, true, 0, 0, {}}, 90);
      bytes = state_bytes("written.wrk");
    } else if (version <= 3) {
      bytes = build_v1_to_v3(version, rec(), 6, 3, 5);
    } else {
      OldFile f;
      f.version = version;
      f.ne = 7;
      f.nc = 3;
      bytes = build_old(f, rec());
    }
    fill_state({20, 4, 6, true, 0, 0, {}}, 91);
    label_every_event();
    ASSERT_GE(labelled_events(), 20);
    std::string reason;
    ASSERT_TRUE(read_file(bytes, &reason)) << reason;
    ASSERT_GT(n_events, 0);
    EXPECT_EQ(labelled_events(), 0);
    EXPECT_EQ(count_labelled_clustered_events(), 0);
    const std::vector<int32_t> clusters = clusters_of_events();
    EXPECT_EQ(reorder_clusters_by_key(9, true), ReorderResult::no_marked_events);
    EXPECT_EQ(clusters_of_events(), clusters) << "renumbered by the labels of the sort before";
    EXPECT_EQ(delete_labelled_events(), 0);
    EXPECT_EQ(clusters_of_events(), clusters);
  }
}

// The same through File > Open work file, for a file the program wrote.
TEST_F(PreviousSortTest, OpenWorkFileLeavesNoMarkedEvent) {
  fill_state({25, 3, 6, true, 0, 0, {}}, 92);
  const std::string written = state_bytes("saved.wrk");
  for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = event_cluster[i] >= 1 ? 1 : 0;
  ASSERT_GT(count_labelled_clustered_events(), 0);
  responder_.expect_file_dialog(path("saved.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Retrieved file " + path("saved.wrk").string());
  open_work_file_menu();
  EXPECT_EQ(count_labelled_clustered_events(), 0);
  EXPECT_EQ(labelled_events(), 0);
  // Nothing else of the read changed: the state is the file's.
  EXPECT_TRUE(same_bytes(without_message_block(state_bytes("again.wrk")), without_message_block(written)));
}

// The development layout's alignment self-test reads the restart file of
// the sort in memory back, twice: that sort's labels stay. A read of the
// same file as a work file clears them.
TEST_F(PreviousSortTest, TheAlignmentSelfTestKeepsTheLabelsOfTheSortItReadsBack) {
  const std::string folder_before = program_folder;
  program_folder = dir_.string();
  fill_state({30, 3, 9, false, 0, 0, {}}, 93);
  std::vector<int16_t> labels;
  for (int32_t i = 1; i <= n_events; ++i) {
    sub_cluster_assignments[i] = int16_t(i % 3);
    labels.push_back(sub_cluster_assignments[i]);
  }
  ASSERT_TRUE(save_restart_state());
  EXPECT_EQ(restart_state_alignment_self_test(), 0);
  std::vector<int16_t> after;
  for (int32_t i = 1; i <= n_events; ++i) after.push_back(sub_cluster_assignments[i]);
  EXPECT_EQ(after, labels);
  ASSERT_TRUE(read(path(restart_file_name)));
  EXPECT_EQ(labelled_events(), 0);
  program_folder = folder_before;
}

// Versions 5 to 7 hold a record for each comment that is not blank: a
// cluster without one has a blank comment, also in a file that ends before
// its records or inside its last one. The sort in memory had comments on
// clusters 1 and 3; the file's three clusters show none of them, and the
// next save holds only the file's own comments.
TEST_F(PreviousSortTest, ClustersWithoutACommentRecordHaveBlankComments) {
  struct Case {
    const char* what;
    int version;
    bool initial;
    std::vector<std::pair<int32_t, std::string>> records;
    size_t cut;             // bytes taken off the end of the file
    std::string comment_2;  // cluster 2's comment after the read
  };
  const Case cases[] = {
      {"v7 with a record for cluster 2", 7, true, {{2, "file two"}}, 0, "file two"},
      {"v6 with a record for cluster 2", 6, true, {{2, "file two"}}, 0, "file two"},
      {"v5 with a record for cluster 2", 5, true, {{2, "file two"}}, 0, "file two"},
      {"v7 without records", 7, true, {}, 0, ""},
      {"v7 ending right after its message lines", 7, false, {}, 0, ""},
      {"v5 ending inside its only record", 5, true, {{2, "file two"}}, 3, ""},
      {"v6 ending inside its last record", 6, true, {{1, "file one"}, {2, "file two"}}, 3, ""},
      {"v7 ending inside a record's cluster number", 7, true, {{2, "file two"}}, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_state({9, 5, 6, true, 0, 0, {{1, "a clean unit, well isolated"}, {3, "small, near unit 1"}}}, 94);
    OldFile f;
    f.version = c.version;
    f.nc = 3;
    f.initial = c.initial;
    f.comments = c.records;
    std::string bytes = build_old(f, rec());
    bytes.resize(bytes.size() - c.cut);
    std::string reason;
    ASSERT_TRUE(read_file(bytes, &reason)) << reason;
    ASSERT_EQ(n_clusters, 3);
    const bool one_read = c.records.size() == 2 && c.cut > 0;
    std::string expected_1 = one_read ? "file one" : "";
    for (int32_t k = 1; k <= 5; ++k) {
      std::string expected = k == 1 ? expected_1 : k == 2 ? c.comment_2 : "";
      expected.resize(256, ' ');
      EXPECT_EQ(unit_comments[k], expected) << "cluster " << k;
    }
    // The next save writes the records of the file's comments only.
    const std::string saved = state_bytes("next.wrk");
    std::string records;
    if (!expected_1.empty()) records += comment_record(1, expected_1);
    if (!c.comment_2.empty()) records += comment_record(2, c.comment_2);
    EXPECT_EQ(saved.substr(offsets_of(saved).comments), records);
  }
}

// Version 3 holds the clusters' positions but no widths: the file's
// clusters have a width of 0, as when the file is opened on a freshly read
// recording, not the width the sort before left under their numbers (which
// Manage clusters would show and the .ptcs export write).
TEST_F(PreviousSortTest, Version3ClustersHaveNoWidthOfTheSortBefore) {
  // A fresh open: the recording as reading it leaves the clusters (the
  // fixture's start).
  std::string reason;
  ASSERT_TRUE(read_file(build_v1_to_v3(3, rec(), 6, 3, 5), &reason)) << reason;
  std::vector<float> fresh;
  for (int32_t k = 1; k <= 3; ++k) fresh.push_back(cluster_width[k]);
  EXPECT_EQ(fresh, (std::vector<float>{0.0f, 0.0f, 0.0f}));

  // Over a sort whose clusters were 50 wide.
  fill_state({9, 5, 6, true, 0, 0, {}}, 95);
  for (int32_t k = 1; k <= 5; ++k) cluster_width[k] = 50.0f;
  ASSERT_TRUE(read_file(build_v1_to_v3(3, rec(), 6, 3, 5), &reason)) << reason;
  ASSERT_EQ(n_clusters, 3);
  const std::string saved = state_bytes("next.wrk");
  const Offsets o = offsets_of(saved);
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(cluster_width[k], fresh[size_t(k - 1)]) << "cluster " << k;
    EXPECT_EQ(get_f32(saved, o.cluster_width + 4 * size_t(k - 1)), 0.0f) << "cluster " << k;
  }
  EXPECT_EQ(cluster_position[2].y, 20.0f) << "the positions are the file's";
}

}  // namespace
