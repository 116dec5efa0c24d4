// The version-8 work file: its size, its bytes, the round trip, what the
// reader refuses (leaving the state as it was), files cut short, and the
// name check.
#include "work_file_fixture.h"

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "formats/blackrock_nsx.h"
#include "persistence/state_files.h"
#include "persistence/work_file_commands.h"
#include "core/program_state.h"
#include "../core/lock_holder.h"
#include "state_probes.h"

using namespace wft;

namespace {

int64_t formula(const Shape& sh) {
  int64_t npair = sh.pairs && sh.nc >= 2 ? int64_t(sh.nc) * (sh.nc - 1) / 2 : 0;
  int64_t size = 1796 + 20 * int64_t(sh.ne) + 8 * test_channels + 1432 * int64_t(sh.nc) +
                 4 * int64_t(sh.nc) * test_channels * (2 * sh.np + 1) + 28 * npair + 256 * int64_t(sh.nm) +
                 12 * int64_t(sh.nf);
  for (auto& [k, text] : sh.comments) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty() && k <= sh.nc) size += 8 + int64_t(t.size());
  }
  return size;
}

TEST_F(WorkFileTest, SizeFollowsTheFormulaOnATableOfSmallStates) {
  struct Case {
    const char* what;
    Shape shape;
  };
  const Case cases[] = {
      {"empty", {0, 0, 41, false, 0, 0, {}}},
      {"empty with a log and a filter history", {0, 0, 41, false, 3, 2, {}}},
      {"events only", {7, 0, 41, false, 1, 0, {}}},
      {"one cluster, shortest template", {5, 1, 3, false, 0, 0, {}}},
      {"two clusters with pair lists", {9, 2, 5, true, 0, 1, {}}},
      {"three clusters, comments", {4, 3, 7, true, 2, 0, {{1, "good unit"}, {2, "   "}, {3, std::string(256, 'x')}}}},
      {"clusters without pair lists", {3, 4, 151, false, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_state(c.shape, 11);
    std::string bytes = state_bytes();
    EXPECT_EQ(int64_t(bytes.size()), formula(c.shape));
    EXPECT_EQ(work_file_v8_size(), formula(c.shape));
    if (c.shape.ne == 0 && c.shape.nc == 0) {
      EXPECT_EQ(int64_t(bytes.size()), 1796 + 8 * test_channels + 256 * c.shape.nm + 12 * c.shape.nf);
    }
    // The window marks take 600 bytes per cluster whatever their count: the
    // pair count stands right after the mark blocks.
    Offsets o = offsets_of(bytes);
    EXPECT_EQ(o.waveform_mark_limits - o.waveform_marks, size_t(600 * c.shape.nc));
    EXPECT_EQ(get_i32(bytes, o.n_bw_pairs), n_bw_pairs);
    EXPECT_EQ(get_i32(bytes, o.n_message_lines), c.shape.nm);
  }
}

TEST_F(WorkFileTest, BytesOfHeaderLogicalsPositionsAndRepeatedItems) {
  fill_state({3, 2, 5, true, 1, 1, {}}, 5);
  channel_masked.fill(false);
  channel_masked[2] = true;
  cluster_position[1] = {1.5f, 2.5f};
  cluster_position[2] = {3.5f, 4.5f};
  realign_method = 7;
  pc_scatter_offset_y = 1.25f;
  std::string b = state_bytes();
  Offsets o = offsets_of(b);
  EXPECT_EQ(b.substr(0, 24), "Brindlewick work file V8");
  // Logicals: -1 for true, 0 for false.
  EXPECT_EQ(get_u32(b, o.channel_masked), 0u);
  EXPECT_EQ(get_u32(b, o.channel_masked + 4), 0xFFFFFFFFu);
  EXPECT_EQ(get_u32(b, o.channel_masked + 8), 0u);
  // x and y interleaved per cluster.
  EXPECT_EQ(get_f32(b, o.cluster_position), 1.5f);
  EXPECT_EQ(get_f32(b, o.cluster_position + 4), 2.5f);
  EXPECT_EQ(get_f32(b, o.cluster_position + 8), 3.5f);
  EXPECT_EQ(get_f32(b, o.cluster_position + 12), 4.5f);
  // Both copies of the repeated items hold the same value.
  EXPECT_EQ(get_i32(b, o.group_a + 26 * 4), 7);
  EXPECT_EQ(get_i32(b, o.group_d), 7);
  EXPECT_EQ(get_f32(b, o.group_b + 2 * 4), 1.25f);
  EXPECT_EQ(get_f32(b, o.group_b + 6 * 4), 1.25f);
  // The file's own counts, the template length and the current cluster.
  EXPECT_EQ(get_i32(b, 1052), 3);
  EXPECT_EQ(get_i32(b, 1056), 2);
  EXPECT_EQ(get_i32(b, 1060), test_channels);
  EXPECT_EQ(get_i32(b, o.template_points), 5);
  EXPECT_EQ(get_i32(b, o.group_a + 28 * 4), current_cluster);

  // When the copies differ the later one wins; a logical is read by its
  // lowest bit.
  put_i32(b, o.group_a + 26 * 4, 3);
  put_i32(b, o.group_d, 5);
  put_f32(b, o.group_b + 2 * 4, 1.0f);
  put_f32(b, o.group_b + 6 * 4, 2.0f);
  put_u32(b, o.channel_masked, 0x00000001u);
  put_u32(b, o.channel_masked + 4, 0xFFFFFFFEu);
  write_all(path("edited.wrk"), b);
  std::string reason;
  ASSERT_TRUE(read(path("edited.wrk"), &reason)) << reason;
  EXPECT_EQ(realign_method, 5);
  EXPECT_EQ(pc_scatter_offset_y, 2.0f);
  EXPECT_TRUE(channel_masked[1]);
  EXPECT_FALSE(channel_masked[2]);
}

TEST_F(WorkFileTest, WriteReadWriteGivesTheSameBytesOutsideTheMessageBlock) {
  Shape shape{25, 3, 9, true, 4, 3, {{1, "first unit"}, {3, "third, with a longer comment"}}};
  fill_state(shape, 1);
  std::string first = state_bytes("first.wrk");
  std::vector<std::string> log_before = message_log_snapshot();
  // A different state in memory (with ellipses drawn on its clusters,
  // which no work file holds), then the file read over it.
  fill_state({40, 5, 12, true, 1, 7, {{2, "other"}, {5, "other"}}}, 2);
  for (int32_t k = 1; k <= 5; ++k) cluster_ellipse[k] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  for (auto& l : log_before) add_log_line(l);
  std::vector<std::string> log_in_memory = message_log_snapshot();
  std::string reason;
  ASSERT_TRUE(read(path("first.wrk"), &reason)) << reason;
  std::string second = state_bytes("second.wrk");
  for (int32_t k = 1; k <= 5; ++k) EXPECT_EQ(cluster_ellipse[k], (std::array<float, 5>{})) << "cluster " << k;
  EXPECT_EQ(second.size(), first.size() + 256 * (message_log_snapshot().size() - log_before.size()));
  EXPECT_TRUE(same_bytes(without_message_block(first), without_message_block(second)));
  // The log in memory is kept; the read adds its lines.
  std::vector<std::string> log_after = message_log_snapshot();
  ASSERT_GE(log_after.size(), log_in_memory.size() + 3);
  EXPECT_TRUE(std::equal(log_in_memory.begin(), log_in_memory.end(), log_after.begin()));
  std::string added;
  for (size_t k = log_in_memory.size() + 1; k <= log_after.size(); ++k) added += message_line_trimmed(int(k)) + "|";
  EXPECT_NE(added.find("Reading V8 work file"), std::string::npos) << added;
  EXPECT_NE(added.find("first.wrk|# of events =         25|# of clusters =      3|"), std::string::npos) << added;
}

TEST_F(WorkFileTest, AlignmentSelfTestRunsTwiceFromTheRestartFile) {
  const std::string folder_before = program_folder;
  program_folder = dir_.string();
  fill_state({30, 3, 9, false, 0, 0, {}}, 12);
  ASSERT_TRUE(save_restart_state());
  platform::run_log_clear();
  EXPECT_EQ(restart_state_alignment_self_test(), 0);
  EXPECT_TRUE(run_log_has("no thread difference"));
  fs::remove(path(restart_file_name));
  EXPECT_EQ(restart_state_alignment_self_test(), -1);
  EXPECT_TRUE(run_log_has("Cannot restore " + path(restart_file_name).string()));
  program_folder = folder_before;
}

TEST_F(WorkFileTest, HeadersNameTheirVersionsExactly) {
  struct Case {
    std::string header;
    int version;
  };
  const Case cases[] = {
      {std::string("Brindlewick work file\0  ", 24), 1},
      {"Brindlewick work file   ", 0},  // the same 21 characters and three blanks
      {"Brindlewick work file V2", 2}, {"Brindlewick work file V3", 3}, {"Brindlewick work file V4", 4},
      {"Brindlewick work file V5", 5}, {"Brindlewick work file V6", 6}, {"Brindlewick work file V7", 7},
      {"Brindlewick work file V8", 8}, {"Brindlewick work file V9", 0}, {"brindlewick work file V8", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(work_file_version(c.header.data()), c.version) << c.header;
}

TEST_F(WorkFileTest, CommentRecordsBlankNoneFullLengthAndAtMostOnePerCluster) {
  fill_state({0, 2, 3, false, 0, 0, {{1, "   "}, {2, std::string(256, 'c')}}}, 3);
  std::string b = state_bytes();
  Offsets o = offsets_of(b);
  ASSERT_EQ(b.size(), o.comments + 8 + 256);
  EXPECT_EQ(get_i32(b, o.comments), 256);
  EXPECT_EQ(get_i32(b, o.comments + 4), 2);
  // Records for clusters 2, 5 and 9 with two clusters: the first two are read.
  b.resize(o.comments);
  for (int k : {2, 5, 9}) {
    std::string text = "note " + std::to_string(k);
    std::string rec(8, '\0');
    put_i32(rec, 0, int32_t(text.size()));
    put_i32(rec, 4, k);
    b += rec + text;
  }
  write_all(path("comments.wrk"), b);
  clear_unit_comments();
  unit_comments[9] = std::string("kept") + std::string(252, ' ');
  std::string reason;
  ASSERT_TRUE(read(path("comments.wrk"), &reason)) << reason;
  EXPECT_EQ(unit_comments[2].substr(0, 6), "note 2");
  EXPECT_EQ(unit_comments[5].substr(0, 6), "note 5");
  EXPECT_EQ(unit_comments[9].substr(0, 4), "kept");
  EXPECT_EQ(unit_comments[1], std::string(256, ' '));
}

// The comments belong to the clusters: a file that ends before its comment
// records has none (its clusters' are blank, not the previous sort's),
// while the filter history in memory stays.
TEST_F(WorkFileTest, AFileEndingAfterTheDetectionTimesKeepsTheFilterHistoryAndClearsTheComments) {
  fill_state({6, 2, 3, false, 0, 2, {{1, "a comment"}}}, 4);
  std::string b = state_bytes();
  Offsets o = offsets_of(b);
  b.resize(o.n_filter_history);
  write_all(path("short.wrk"), b);
  fill_state({2, 2, 3, false, 0, 3, {{1, "in memory"}}}, 5);
  std::array<int32_t, 4> ops = {filter_history_op[1], filter_history_op[2], filter_history_op[3], n_filter_history};
  std::string reason;
  ASSERT_TRUE(read(path("short.wrk"), &reason)) << reason;
  EXPECT_EQ(n_events, 6);
  EXPECT_EQ(n_filter_history, ops[3]);
  EXPECT_EQ(filter_history_op[1], ops[0]);
  EXPECT_EQ(unit_comments[1], std::string(256, ' '));
}

// A file that ends inside its filter-history count or its filter arrays
// loads everything before them; the filter history in memory stays, the
// clusters' comments are blank (none of its comment records is there),
// and the box says what was cut. One that ends right before the count is a
// whole file of that shape and says nothing.
TEST_F(WorkFileTest, AFileCutInsideItsFilterHistoryLoadsWhatItHoldsAndSaysWhatWasCut) {
  fill_state({7, 2, 3, false, 1, 3, {{2, "from the file"}}}, 21);
  const std::string whole = state_bytes("whole.wrk");
  const Offsets o = offsets_of(whole);
  ASSERT_EQ(o.nf, 3);
  const std::vector<int32_t> file_times = {event_time[1], event_time[7]};
  const std::string steps = "its filter history of 3 steps is cut short by the end of the file: the filter history "
                            "in memory is kept";
  struct Case {
    const char* what;
    size_t length;
    std::string said;  // "" for nothing
  };
  const Case cases[] = {
      {"at the filter-history count", o.n_filter_history, ""},
      {"inside the filter-history count", o.n_filter_history + 3,
       "its filter-history count is cut short by the end of the file: the filter history in memory is kept"},
      {"right after the count", o.filter_arrays, steps},
      {"inside the operation codes", o.filter_arrays + 6, steps},
      {"after the operation codes", o.filter_arrays + 12, steps},
      {"inside the second parameters", o.filter_arrays + 30, steps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_all(path("cut.wrk"), whole.substr(0, c.length));
    fill_state({2, 1, 3, false, 0, 2, {{2, "in memory"}}}, 22);
    const std::array<int32_t, 3> history = {n_filter_history, filter_history_op[1], filter_history_op[2]};
    const float p2 = filter_history_p2[2];
    std::string reason;
    ASSERT_TRUE(read(path("cut.wrk"), &reason)) << reason;
    EXPECT_EQ(changes_text(), c.said.empty() ? "" : c.said + "\n");
    // What the file holds is loaded ...
    EXPECT_EQ(n_events, 7);
    EXPECT_EQ(n_clusters, 2);
    EXPECT_EQ(event_time[1], file_times[0]);
    EXPECT_EQ(event_time[7], file_times[1]);
    // ... and what it cut short stays as it was.
    EXPECT_EQ(n_filter_history, history[0]);
    EXPECT_EQ(filter_history_op[1], history[1]);
    EXPECT_EQ(filter_history_op[2], history[2]);
    EXPECT_EQ(filter_history_p2[2], p2);
    EXPECT_EQ(unit_comments[2], std::string(256, ' '));
  }
  // Read as a user reads it, the box names the file and the cut.
  write_all(path("cut.wrk"), whole.substr(0, o.filter_arrays + 30));
  responder_.expect_message_box(platform::answer_ok, "Read " + path("cut.wrk").string() + " with these changes:\n - " + steps);
  bool ok = false, declined = false;
  std::string reason;
  read_work_file(path("cut.wrk").string(), ok, declined, reason);
  EXPECT_TRUE(ok) << reason;
  ASSERT_FALSE(responder_.seen().empty());
  EXPECT_EQ(responder_.seen().back().caption, "Brindlewick work file");
}

TEST_F(WorkFileTest, EventsBeyondTheRecordingAreRemovedAndCounted) {
  fill_state({6, 1, 3, false, 0, 0, {}}, 6);
  event_time[2] = test_samples + 1;
  event_time[5] = 0;
  int32_t kept_third = event_time[3], kept_channel = event_channel[3], kept_initial = initial_event_time[3];
  std::string b = state_bytes();
  write_all(path("beyond.wrk"), b);
  clear_event_list();
  // What the message log holds when the run log reports the removal.
  std::vector<std::string> messages_at_removal;
  const int observer = platform::add_run_log_observer([&](const std::string& line) {
    if (line.find("events with invalid time indices") != std::string::npos)
      messages_at_removal = message_log_snapshot();
  });
  std::string reason;
  const bool read_ok = read(path("beyond.wrk"), &reason);
  platform::remove_run_log_observer(observer);
  ASSERT_TRUE(read_ok) << reason;
  EXPECT_EQ(n_events, 4);
  EXPECT_EQ(event_time[2], kept_third);  // the later events moved down together
  EXPECT_EQ(event_channel[2], kept_channel);
  EXPECT_EQ(initial_event_time[2], kept_initial);
  EXPECT_TRUE(run_log_has("Removed 2 events with invalid time indices"));
  // The counts as the file holds them come first, then the removal.
  ASSERT_GE(messages_at_removal.size(), 2u);
  auto trimmed = [](std::string l) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\0')) l.pop_back();
    return l;
  };
  EXPECT_EQ(trimmed(messages_at_removal[messages_at_removal.size() - 2]), "# of events =          6");
  EXPECT_EQ(trimmed(messages_at_removal.back()), "# of clusters =      1");
}

// Changes of a good file that make it unusable: each is refused and the
// state in memory stays exactly as it was.
TEST_F(WorkFileTest, RefusedFilesLeaveTheStateUnchanged) {
  fill_state({12, 3, 6, true, 2, 2, {{2, "kept comment"}}}, 7);
  const std::string good = state_bytes("good.wrk");
  const Offsets o = offsets_of(good);
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"another channel count", [&](std::string& b) { put_i32(b, 1060, 5); }, "holds 5 channels"},
      {"too many events", [&](std::string& b) { put_i32(b, 1052, 50000001); }, "event count 50000001"},
      {"a negative event count", [&](std::string& b) { put_i32(b, 1052, -1); }, "event count -1"},
      {"more clusters than the limit", [&](std::string& b) { put_i32(b, 1056, 3993); }, "cluster count 3993"},
      {"more events than the file holds", [&](std::string& b) { put_i32(b, 1052, 1000); }, "the file ends inside"},
      {"an event on channel 0", [&](std::string& b) { put_i32(b, o.events + 4 * 12, 0); }, "on channel 0"},
      {"an event in cluster 4 of 3", [&](std::string& b) { put_i32(b, o.events + 8 * 12 + 4, 4); }, "in cluster 4"},
      {"a time offset that is not a number",
       [&](std::string& b) { put_u32(b, o.events + 12 * 12, 0x7FC00000u); }, "not a number"},
      {"a template length of 152", [&](std::string& b) { put_i32(b, o.template_points, 152); }, "template length 152"},
      {"a template channel 5 of 4 among a cluster's channels",
       [&](std::string& b) {
         put_i32(b, o.n_template_channels + 4, 1);  // cluster 2 has one channel: place 1 of its list
         put_i32(b, o.template_channels + 4, 5);
       },
       "names a channel"},
      {"51 window marks", [&](std::string& b) { put_i32(b, o.n_waveform_marks, 51); }, "51 window marks"},
      {"a pair count that fits no cluster count", [&](std::string& b) { put_i32(b, o.n_bw_pairs, 2); }, "pair count 2"},
      {"a pair naming cluster 4", [&](std::string& b) { put_i32(b, o.pairs + 12 * 3, 4); }, "names cluster 4"},
      {"1025 message lines", [&](std::string& b) { put_i32(b, o.n_message_lines, 1025); }, "message-log count 1025"},
      {"51 filter steps", [&](std::string& b) { put_i32(b, o.n_filter_history, 51); }, "filter-history count 51"},
      {"a comment of 257 characters", [&](std::string& b) { put_i32(b, o.comments, 257); }, "length 257"},
      {"a comment for cluster 0", [&](std::string& b) { put_i32(b, o.comments + 4, 0); }, "cluster 0"},
      {"a header of another program", [&](std::string& b) { b.replace(0, 24, "Some other file V8      "); },
       "not a work file"},
      {"cut inside the header", [&](std::string& b) { b.resize(100); }, "shorter than a work file's header"},
      {"cut inside the events", [&](std::string& b) { b.resize(o.events + 10); }, "the file ends inside the event"},
      {"cut inside the message log", [&](std::string& b) { b.resize(o.message_lines + 100); },
       "the file ends inside the message log"},
      {"cut inside the detection times", [&](std::string& b) { b.resize(o.initial_event_time + 6); },
       "the file ends inside the detection-time samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    c.change(b);
    write_all(path("bad.wrk"), b);
    std::string before = state_bytes("before.wrk");
    std::string reason;
    EXPECT_FALSE(read(path("bad.wrk"), &reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_TRUE(same_bytes(state_bytes("after.wrk"), before));
  }
}

// A save killed at any moment leaves a temporary cut somewhere: read as a
// work file it is refused (or, where the layout allows the file to end, read
// as far as it goes: a cut from the filter history on costs only the filter
// history or the comment cut short), and the saved file beside it stays
// readable.
TEST_F(WorkFileTest, TemporariesCutAtRandomLengthsAreRefusedAndTheTargetStaysIntact) {
  fill_state({30, 3, 8, true, 3, 2, {{1, "one"}, {3, "three"}}}, 8);
  const std::string good = state_bytes("target.wrk");
  const Offsets o = offsets_of(good);
  // Where the file may end: anywhere after the detection times.
  fill_state({5, 1, 3, false, 0, 0, {}}, 9);
  const std::string before = state_bytes("before.wrk");
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<size_t> cut(0, good.size() - 1);
  std::vector<size_t> lengths = {0, 279, 280, o.n_filter_history, o.comments, good.size() - 1};
  for (int i = 0; i < 100; ++i) lengths.push_back(cut(rng));
  const fs::path temporary = path(".target.wrk.2147483646.Ab12Cd.bwtmp");
  for (size_t len : lengths) {
    SCOPED_TRACE("cut at " + std::to_string(len));
    write_all(temporary, good.substr(0, len));
    std::string reason;
    bool ok = read(temporary, &reason);
    EXPECT_EQ(ok, len >= o.n_filter_history) << reason;
    if (!ok) {
      EXPECT_TRUE(same_bytes(without_message_block(state_bytes("after.wrk")), without_message_block(before)));
    }
    if (ok) {
      // Put the state back for the next cut.
      ASSERT_TRUE(read(path("before.wrk")));
    }
  }
  std::string reason;
  EXPECT_TRUE(read(path("target.wrk"), &reason)) << reason;
  EXPECT_TRUE(same_bytes(without_message_block(state_bytes("again.wrk")), without_message_block(good)));
  // The next start takes the dead writer's temporary away.
  EXPECT_EQ(platform::remove_leftover_temporaries(dir_.string()), 1);
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(WorkFileTest, ANameMismatchIsAskedAndNoLeavesTheStateUnchanged) {
  fill_state({4, 1, 3, false, 0, 0, {}}, 10);
  state_bytes("saved.wrk");
  recording_file_path = (dir_ / "session01_shank2.ns5").string();
  std::string before = state_bytes("before.wrk");
  // Saved from rec.ns5: the names differ.
  responder_.expect_message_box(platform::answer_no, "Continue reading work file?");
  bool ok = true, declined = false;
  std::string reason;
  read_work_file(path("saved.wrk").string(), ok, declined, reason);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(declined);
  EXPECT_EQ(responder_.seen().back().caption, "Warning: filename mismatch");
  EXPECT_TRUE(run_log_has("Saved filename: " + path("rec.ns5").string()));
  EXPECT_TRUE(run_log_has("data filename: " + path("session01_shank2.ns5").string()));
  EXPECT_TRUE(same_bytes(state_bytes("after.wrk"), before));
  responder_.expect_message_box(platform::answer_yes, "Continue reading work file?");
  read_work_file(path("saved.wrk").string(), ok, declined, reason);
  EXPECT_TRUE(ok) << reason;
  EXPECT_FALSE(declined);
}

TEST(SameFileName, WholeBaseNamesAreCompared) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/data/rec1.ns5", "/other/rec1.wrk", true},
      {"C:\\data\\rec1.ns5", "/home/me/rec1.ns5", true},   // saved on another system
      {"/data/session01_shank1.ns5", "/data/session01_shank2.ns5", false},
      {"/data/abcdefghijklmnopq.ns5", "/data/abcdefghijklmnopZ.ns5", false},  // differ after 16 characters
      {"/data/rec.ns5", "/data/rec_extra.ns5", false},
      {"", "/data/rec.ns5", false},
      {"/data/Rec.ns5", "/data/rec.ns5", false},
      {"/data/rec.ns5   ", "/data/rec.ns5", true},
      {"/data.v2/rec", "/data.v3/rec.ns5", true},  // a dot in a folder is no extension
  };
  for (const Case& c : cases) EXPECT_EQ(same_file_name(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST_F(WorkFileTest, RunningWorkThatHoldsTheStateMakesReadAndWriteRefuseRatherThanWait) {
  fill_state({3, 1, 3, false, 0, 0, {}}, 12);
  state_bytes("saved.wrk");
  std::atomic<bool> held{false}, release{false};
  std::thread worker([&] {
    SortingStateLock lock;
    held.store(true);
    while (!release.load()) platform::sleep_ms(2);
  });
  while (!held.load()) platform::sleep_ms(2);
  std::string reason, error;
  EXPECT_FALSE(read(path("saved.wrk"), &reason));
  EXPECT_NE(reason.find("being changed by running work"), std::string::npos);
  EXPECT_FALSE(write_work_file_v8(path("other.wrk").string(), error));
  EXPECT_NE(error.find("being changed by running work"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("other.wrk")));
  release.store(true);
  worker.join();
  EXPECT_TRUE(read(path("saved.wrk"), &reason)) << reason;
}

TEST_F(WorkFileTest, AFailedSaveKeepsTheEarlierFile) {
  fill_state({8, 2, 3, true, 0, 0, {}}, 13);
  std::string old_bytes = state_bytes("keep.wrk");
  fill_state({9, 3, 3, true, 0, 0, {}}, 14);
  platform::set_write_failure_after_bytes_for_tests(1500);
  std::string error;
  EXPECT_FALSE(write_work_file_v8(path("keep.wrk").string(), error));
  platform::set_write_failure_after_bytes_for_tests(-1);
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_TRUE(same_bytes(read_all(path("keep.wrk")), old_bytes));
  // A folder that does not exist.
  EXPECT_FALSE(write_work_file_v8(path("missing/x.wrk").string(), error));
  EXPECT_NE(error.find("Cannot create a file in"), std::string::npos) << error;
}

TEST_F(WorkFileTest, CommandsSayWhatHappened) {
  // Save work file proposes the recording's name beside it.
  recording_file_path = "/data/r12.ncs";
  EXPECT_EQ(proposed_work_file_name(), "/data/r12.wrk");
  recording_file_path = "/data/rec.v2/r12";
  EXPECT_EQ(proposed_work_file_name(), "/data/rec.v2/r12.wrk");
  recording_file_path = (dir_ / "rec.ns5").string();

  fill_state({3, 1, 3, false, 0, 0, {}}, 15);
  responder_.expect_file_dialog(path("w1.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Work saved in file " + path("w1.wrk").string());
  save_work_file_menu();
  EXPECT_TRUE(fs::exists(path("w1.wrk")));
  responder_.expect_file_dialog(path("missing/w2.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Failed to save file " + path("missing/w2.wrk").string());
  save_work_file_menu();
  responder_.expect_file_dialog("");  // cancelled: nothing said
  save_work_file_menu();

  responder_.expect_file_dialog(path("w1.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Retrieved file " + path("w1.wrk").string());
  open_work_file_menu();
  std::string junk = read_all(path("w1.wrk"));
  junk.replace(0, 24, "Not a work file at all  ");
  write_all(path("junk.wrk"), junk);
  responder_.expect_file_dialog(path("junk.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Failed to read file " + path("junk.wrk").string());
  open_work_file_menu();
  recording_file_path = (dir_ / "another.ns5").string();
  responder_.expect_file_dialog(path("w1.wrk").string());
  responder_.expect_message_box(platform::answer_no, "Continue reading work file?");
  responder_.expect_message_box(platform::answer_ok, "Work file does not belong to current data file");
  open_work_file_menu();
  auto seen = responder_.seen();
  EXPECT_EQ(seen.back().caption, "Brindlewick work file");

  // Without a recording neither dialog opens.
  n_samples = 0;
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  open_work_file_menu();
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  save_work_file_menu();
}

// A state saved from a filtered record, opened over the raw record: the
// answer to "Repeat previous filtering?" is carried out with the sorting
// state held. When running work took the state while the question was up
// (an autosave), the answer waits for it instead of the GUI thread waiting
// without limit, and is carried out as soon as the state is free: No
// leaves the record raw and the state says so.
TEST_F(WorkFileTest, AnswerToRepeatFilteringWaitsForRunningWork) {
  fill_state({3, 1, 3, false, 0, 2, {}}, 15);
  voltage_filtered = true;
  std::string error;
  ASSERT_TRUE(write_work_file_v8(path("filtered.wrk").string(), error)) << error;
  n_filter_history = 0;
  voltage_filtered = false;
  state_probes::ProbedResponder probed;
  platform::headless::HeadlessFrontEnd fe{&probed};
  platform::set_front_end(&fe);
  std::optional<HeldSortingState> held;
  probed.probe_box("Repeat previous filtering?", [&held] { held.emplace(); });
  probed.expect_file_dialog(path("filtered.wrk").string());
  probed.expect_message_box(platform::answer_no, "Repeat previous filtering?");
  probed.expect_message_box(platform::answer_ok, "Retrieved file " + path("filtered.wrk").string());
  open_work_file_menu();
  EXPECT_TRUE(probed.all_used()) << probed.unused();
  EXPECT_TRUE(probed.all_probed());
  EXPECT_EQ(n_filter_history, 2) << "changed while the state was held";
  held.reset();
  EXPECT_TRUE(platform::pump_until([] { return n_filter_history == 0; }, std::chrono::seconds(60)))
      << "the answer was not carried out once the state was free";
  EXPECT_FALSE(voltage_filtered);
  // The history emptied whole: both parameters of every slot cleared.
  for (size_t j = 1; j <= 2; ++j) {
    EXPECT_EQ(filter_history_p1[j], 0.0f) << j;
    EXPECT_EQ(filter_history_p2[j], 0.0f) << j;
  }
  platform::set_front_end(&fe_);
}

// A real recording: an NSx file read by its reader, a hand-filled sorting
// state on it, saved, replaced and read back.
TEST_F(WorkFileTest, RoundTripOnARealBlackrockRecording) {
  std::string file = std::string(BW_SHARED_DIR) + "/data/formats/blackrock/spec2_1/l101210-001.ns2";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  close_recording();
  data_file_path = file;
  recording_format = format_nsx;
  bool failed = false, aborted = false;
  read_blackrock_nsx_file(file, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed || aborted);
  ASSERT_GT(n_channels, 0);
  ASSERT_GT(n_samples, 0);
  recording_file_path = file;
  if (cluster_templates.channels() != n_channels) { ASSERT_TRUE(allocate_template_arrays()); }
  ASSERT_TRUE(ensure_template_channels());
  // A sorting state on its channels.
  std::mt19937 rng(3);
  const int32_t ne = std::min(n_samples / 50, 400), nc = 3;
  ASSERT_TRUE(ensure_event_capacity(ne));
  for (int32_t i = 1; i <= ne; ++i) {
    event_time[i] = 1 + i * (n_samples / (ne + 1));
    event_channel[i] = 1 + int32_t(rng() % uint32_t(n_channels));
    event_cluster[i] = int32_t(rng() % 4);
    event_time_offset[i] = 0.25f;
    initial_event_time[i] = event_time[i];
  }
  n_events = ne;
  n_clusters = nc;
  n_template_points = 21;
  for (int32_t k = 1; k <= nc; ++k) {
    n_template_channels[k] = 1;
    template_channels(k, 1) = k;
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= 21; ++p) cluster_templates.at(k, c, p) = float(k * 1000 + c * 30 + p);
  }
  n_bw_pairs = 3;
  ASSERT_TRUE(ensure_pair_capacity(3));
  for (int k = 1; k <= 3; ++k) pair_overlap[k] = 0.1f * float(k);
  unit_comments[2] = std::string("a unit on a real recording") + std::string(230, ' ');
  std::string first = state_bytes("real.wrk");
  Offsets o = offsets_of(first);
  EXPECT_EQ(o.nch, n_channels);
  // Another state, then the file.
  clear_event_list();
  n_clusters = 0;
  n_bw_pairs = 0;
  clear_unit_comments();
  std::string reason;
  ASSERT_TRUE(read(path("real.wrk"), &reason)) << reason;
  EXPECT_EQ(n_events, ne);
  EXPECT_EQ(cluster_templates(3, n_channels, 21), float(3000 + n_channels * 30 + 21));
  EXPECT_TRUE(same_bytes(without_message_block(state_bytes("real2.wrk")), without_message_block(first)));
}

}  // namespace

namespace {

TEST_F(WorkFileTest, LoadedSettingsOutsideTheirRangesAreMended) {
  fill_state({2, 1, 3, false, 0, 0, {}}, 16);
  float radius_in_memory = spatial_smooth_radius;
  int32_t format_in_memory = recording_format;
  const int32_t dimensions_in_memory = n_pc_dimensions, depth_in_memory = interpolation_depth,
                match_in_memory = match_method;
  std::string b = state_bytes();
  Offsets o = offsets_of(b);
  put_i32(b, o.group_b + 7 * 4, 9);                // n_pc_dimensions (2..5)
  put_i32(b, o.group_b + 8 * 4, 0);                // interpolation_depth (1..50)
  put_i32(b, o.group_d + 16 * 4, 12);              // match_method (1..7)
  put_u32(b, o.group_a, 0x7FC00000u);              // spatial_smooth_radius: not a number
  put_i32(b, 1048, 99);                            // recording_format
  write_all(path("odd.wrk"), b);
  std::string reason;
  ASSERT_TRUE(read(path("odd.wrk"), &reason)) << reason;
  EXPECT_EQ(n_pc_dimensions, dimensions_in_memory);
  EXPECT_EQ(interpolation_depth, depth_in_memory);
  EXPECT_EQ(match_method, match_in_memory);
  EXPECT_EQ(spatial_smooth_radius, radius_in_memory);
  EXPECT_EQ(recording_format, format_in_memory);
  EXPECT_TRUE(run_log_has("Work file value of n_pc_dimensions (9) is outside 2..5; the value in memory (" +
                          std::to_string(dimensions_in_memory) + ") is kept"));
  EXPECT_TRUE(run_log_has("Work file value of spatial_smooth_radius is not a number"));
  EXPECT_TRUE(run_log_has("Work file value of recording_format (99)"));
}

// Times the Event Detection dialog takes typed, however long, a lockout
// time of 0 or less (Start takes any number its box holds), and a window
// of 0 samples (a width below half a sample) come back from the file as
// they were saved.
TEST_F(WorkFileTest, DetectionTimesAndWindowsTheDialogTakesComeBack) {
  fill_state({2, 1, 3, false, 0, 0, {}}, 17);
  const float lockout_before = lockout_time_ms, sigma_before = proto_event_sigma_ms;
  const int32_t width_before = detection_window_width;
  struct Case {
    float lockout, sigma;
    int32_t width;
  };
  for (const Case& c : {Case{5000.0f, 2000.0f, 0}, Case{1.0e30f, 3.0e38f, 2147483520}, Case{0.0f, 0.25f, 6},
                        Case{-2.5f, 0.25f, 6}, Case{-3.0e38f, 0.25f, 6}}) {
    lockout_time_ms = c.lockout;
    proto_event_sigma_ms = c.sigma;
    detection_window_width = c.width;
    state_bytes("times.wrk");
    lockout_time_ms = 0.5f;
    proto_event_sigma_ms = 0.25f;
    detection_window_width = 6;
    platform::run_log_clear();
    std::string reason;
    ASSERT_TRUE(read(path("times.wrk"), &reason)) << reason;
    EXPECT_EQ(lockout_time_ms, c.lockout);
    EXPECT_EQ(proto_event_sigma_ms, c.sigma);
    EXPECT_EQ(detection_window_width, c.width);
    EXPECT_FALSE(run_log_has("Work file value of")) << c.lockout;
  }
  lockout_time_ms = lockout_before;
  proto_event_sigma_ms = sigma_before;
  detection_window_width = width_before;
}

}  // namespace

namespace {

// An event on no channel of the recording, or in no cluster of the sort,
// makes a file the reader refuses ("event 2 is on channel 0, outside
// 1..4", "event 2 is in cluster 3, outside 0..2"): the save says so and is
// not reported done, and the earlier file of that name stays.
TEST_F(WorkFileTest, AnEventOnNoChannelIsNotSavedAsDone) {
  fill_state({6, 2, 3, false, 0, 0, {}}, 21);
  const std::string old_bytes = state_bytes("w.wrk");
  ASSERT_EQ(n_clusters, 2);
  const int32_t channel = event_channel[2], cluster = event_cluster[2];
  struct Case {
    int32_t channel, cluster;
    std::string why;
  };
  for (const Case& c : std::vector<Case>{
           {0, cluster, "event 2 is on channel 0, outside 1.." + std::to_string(test_channels)},
           {test_channels + 1, cluster,
            "event 2 is on channel " + std::to_string(test_channels + 1) + ", outside 1.." + std::to_string(test_channels)},
           {channel, 3, "event 2 is in cluster 3, outside 0..2"},
           {channel, -1, "event 2 is in cluster -1, outside 0..2"},
       }) {
    SCOPED_TRACE(c.why);
    event_channel[2] = c.channel;
    event_cluster[2] = c.cluster;
    std::string error;
    EXPECT_FALSE(write_work_file_v8(path("w.wrk").string(), error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    responder_.expect_file_dialog(path("w.wrk").string());
    responder_.expect_message_box(platform::answer_ok, c.why);
    save_work_file_menu();
    EXPECT_EQ(responder_.seen().back().text.rfind("Failed to save file " + path("w.wrk").string(), 0), 0u);
    EXPECT_TRUE(same_bytes(read_all(path("w.wrk")), old_bytes));
  }
  event_channel[2] = channel;
  event_cluster[2] = cluster;
}

// A cluster's template channel list holds n_template_channels channels;
// the places after them keep what an earlier recording's sort put there
// (closing a recording clears the counts, not the lists). Such a leftover,
// channel 40 of a larger recording, is written as 0: the file opens, and
// the list comes back with its channels.
TEST_F(WorkFileTest, ListPlacesAfterAClustersChannelsAreWrittenAsZero) {
  fill_state({6, 2, 3, false, 0, 0, {}}, 22);
  n_template_channels[2] = 2;
  template_channels(2, 1) = 3;
  template_channels(2, 2) = 1;
  template_channels(2, 3) = 40;
  template_channels(2, 4) = 4;
  std::string error, reason;
  ASSERT_TRUE(write_work_file_v8(path("lists.wrk").string(), error)) << error;
  template_channels(2, 3) = 7;
  ASSERT_TRUE(read(path("lists.wrk"), &reason)) << reason;
  EXPECT_EQ(n_template_channels[2], 2);
  EXPECT_EQ(template_channels(2, 1), 3);
  EXPECT_EQ(template_channels(2, 2), 1);
  EXPECT_EQ(template_channels(2, 3), 0);
  EXPECT_EQ(template_channels(2, 4), 0);
}

}  // namespace

// The settings go into the file as one state. A dialog in the middle of an
// edit holds the settings guard: it has moved the template window's start
// and not yet made the template length follow. The autosave, which has the
// sorting state, waits for the edit to be whole before it copies the
// settings: the file holds the new start with its length, never the new
// start with the old length.
TEST_F(WorkFileTest, AnEditInProgressIsSavedWholeByTheAutosave) {
  fill_state({3, 1, 3, false, 0, 0, {}}, 21);
  state_probes::ScratchProgramFolder folder;
  template_window_start_ms = -0.5f;
  template_window_end_ms = 0.5f;
  set_template_length();
  ASSERT_EQ(n_template_points, 31);
  std::atomic<bool> editing{false}, saving{false};
  std::atomic<bool> copy_held_back{false};
  std::thread editor([&] {
    SettingsEdit guard;
    template_window_start_ms = -1.0f;
    editing.store(true);
    // The edit ends once the autosave waits for it (the guard answers
    // that); the deadline only guards against a save that never waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (settings_guard_waiters() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    copy_held_back.store(settings_guard_waiters() > 0 && saving.load());
    set_template_length();
  });
  while (!editing.load()) std::this_thread::yield();
  saving.store(true);
  const StateSaveOutcome saved = save_autorecover();
  editor.join();
  EXPECT_TRUE(copy_held_back.load()) << "the autosave copied the settings while an edit was in progress";
  ASSERT_EQ(saved, StateSaveOutcome::saved);
  const std::string b = read_all(folder.file(autorecover_file_name));
  const Offsets o = offsets_of(b);
  EXPECT_FLOAT_EQ(get_f32(b, o.group_a + 14 * 4), -1.0f);  // template_window_start_ms
  EXPECT_FLOAT_EQ(get_f32(b, o.group_a + 15 * 4), 0.5f);   // template_window_end_ms
  EXPECT_EQ(o.np, 46);                                     // -30..15 samples at 30 kHz
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  set_template_length();
}
