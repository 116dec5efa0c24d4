// Work files of versions 1 to 7, built here from their byte layouts: every
// item lands where it belongs (each setting carries its own value, reserved
// words carry a value that must land nowhere), the sizes of the layout's
// parts are those the layout gives, and the conversions and rebuilds of the
// older versions happen.
#include "work_file_fixture.h"
#include "old_work_files.h"

#include <array>
#include <functional>
#include <map>

using namespace wft;
using namespace old_files;

namespace {

class OldVersionTest : public WorkFileTest {
 protected:
  std::string rec() const { return recording_file_path; }
  bool read_file(const std::string& bytes, std::string* reason = nullptr) {
    write_all(path("old.wrk"), bytes);
    return read(path("old.wrk"), reason);
  }
};

TEST_F(OldVersionTest, LayoutsOfVersions4To7PutEveryItemInItsPlace) {
  struct Case {
    int version;
    size_t rows_1_to_7, scalars, strategy_words, word_block;
  };
  // The sizes the layout gives for each version.
  const Case cases[] = {{7, 784, 252, 24, 400}, {6, 788, 392, 26, 2000}, {5, 788, 392, 26, 2000}, {4, 788, 392, 3, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    fill_state({9, 5, 6, true, 1, 1, {{1, "in memory"}}}, 21);
    float correlation_threshold_before = distinct_correlation_threshold;
    int32_t format_before = recording_format;
    OldFile f;
    f.version = c.version;
    Sizes sizes;
    std::string bytes = build_old(f, rec(), &sizes);
    EXPECT_EQ(sizes.rows_1_to_7, c.rows_1_to_7);
    EXPECT_EQ(sizes.scalars, c.scalars);
    EXPECT_EQ(sizes.strategy_words, c.strategy_words);
    EXPECT_EQ(sizes.word_block, c.word_block);
    std::string reason;
    ASSERT_TRUE(read_file(bytes, &reason)) << reason;

    // Every setting of the version's rows holds its own value.
    auto names = names_of({c.version == 7 ? v7_scalars : v6_scalars,
                           c.version == 7 ? v7_strategy : c.version >= 5 ? v6_strategy : v4_strategy});
    work_file::ScalarImage im;
    im.capture();
    for (auto& [name, type] : names) {
      SCOPED_TRACE(name);
      if (c.version == 4 && (name == "use_template_shift" || name == "unused_flag_7")) continue;
      if (type == 'i') { EXPECT_EQ(im.get_i32(name.c_str()), int_value(name)); }
      if (type == 'f') { EXPECT_EQ(im.get_f32(name.c_str()), float_value(name)); }
      if (type == 'b') { EXPECT_EQ(im.get_b32(name.c_str()), bool_value(name)); }
    }
    if (c.version == 4) {
      EXPECT_TRUE(use_template_shift);
      EXPECT_FALSE(unused_flag_7);
    }
    if (c.version <= 6) { EXPECT_EQ(distinct_correlation_threshold, correlation_threshold_before); }
    // The stored format code is not kept.
    EXPECT_EQ(recording_format, format_before);
    // Arrays.
    EXPECT_EQ(n_events, 3);
    EXPECT_EQ(event_time[3], 300);
    EXPECT_EQ(event_channel[3], 4);
    EXPECT_EQ(event_cluster[2], 2);
    EXPECT_EQ(event_time_offset[2], 0.25f);
    EXPECT_EQ(initial_event_time[3], 297);
    EXPECT_TRUE(channel_masked[3]);
    EXPECT_FALSE(channel_masked[2]);
    EXPECT_EQ(channel_noise[4], 8.0f);
    EXPECT_EQ(dat_file_path, "/old/x.dat");
    EXPECT_EQ(prf_file_path, "/old/x.prf");
    EXPECT_EQ(n_clusters, 2);
    EXPECT_EQ(legacy_cluster_values_1[2], -2);
    EXPECT_EQ(cluster_legacy_values[2], 1.0f);
    EXPECT_EQ(first_pass_split_sigma[1], c.version >= 6 ? 1.5f : 0.0f);  // versions 4, 5: not held, cleared
    EXPECT_EQ(n_template_points, 4);
    EXPECT_EQ(cluster_templates(2, 3, 4), 2034.0f);
    EXPECT_EQ(template_sd(1, 4, 2), 11042.0f);
    EXPECT_EQ(template_channels(1, 1), 2);
    EXPECT_EQ(cluster_width[2], 22.0f);
    EXPECT_EQ(cluster_position[2].x, 2.0f);
    EXPECT_EQ(cluster_position[2].y, 102.0f);
    EXPECT_EQ(n_waveform_marks[2], 2);
    EXPECT_EQ(waveform_marks[2][49][2], 2503);
    EXPECT_EQ(waveform_mark_limits[1][4][0], -5);
    EXPECT_EQ(waveform_mark_time[1][9], 0.01f * 10.0f);
    EXPECT_EQ(waveform_mark_channel[2][3], 4);
    EXPECT_EQ(n_bw_pairs, 1);
    EXPECT_EQ(pair_correlation[1], 0.1f);
    EXPECT_EQ(pair_overlap[1], 0.2f);
    EXPECT_TRUE(pair_user_distinct[1]);
    EXPECT_FALSE(pair_examined[1]);
    // The saved log replaces the one in memory, then the read's own line.
    EXPECT_EQ(message_line_trimmed(1), "saved line 1");
    EXPECT_EQ(message_line_trimmed(2), "saved line 2");
    EXPECT_EQ(message_line_trimmed(3),
              "Reading V" + std::to_string(c.version) + " work file " + path("old.wrk").string());
    if (c.version >= 5) {
      EXPECT_EQ(unit_comments[2].substr(0, 12), "old comment ");
    }
    // No record: blank (versions 5 to 7 hold a record for every comment
    // that is not blank; version 4 holds no comments).
    EXPECT_EQ(unit_comments[1].substr(0, 9), std::string(9, ' '));
  }
}

TEST_F(OldVersionTest, ConversionsOfOlderVersions) {
  // Each case reads one file over a state whose values are known and
  // checks the values the version's conversions give.
  struct Case {
    const char* what;
    int version;
    std::map<std::string, int32_t> ints;
    std::vector<std::pair<int, int32_t>> words;  // word number, value
    std::function<void()> before;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"v4 word 2 = 500: lockout 0.5 ms; word 1 = 250: 2.5", 4, {}, {{2, 500}, {1, 250}}, [] {},
       [] {
         EXPECT_EQ(lockout_time_ms, 0.5f);
         EXPECT_EQ(unused_strategy_value_4, 2.5f);
       }},
      {"v4 word 20 = 3 sets the lockout", 4, {{"detection_method", 5}}, {{20, 3}}, [] { use_spatiotemporal_lockout = false; },
       [] { EXPECT_TRUE(use_spatiotemporal_lockout); }},
      {"v4 word 20 = 2 clears it", 4, {{"detection_method", 5}}, {{20, 2}}, [] { use_spatiotemporal_lockout = true; },
       [] { EXPECT_FALSE(use_spatiotemporal_lockout); }},
      {"v4 word 20 = 0 leaves the choice from the method (5: unchanged)", 4, {{"detection_method", 5}}, {},
       [] { use_spatiotemporal_lockout = true; }, [] { EXPECT_TRUE(use_spatiotemporal_lockout); }},
      {"v4 word 13 = 2: equal numbers off; 0 leaves it", 4, {}, {{13, 2}}, [] { use_equal_numbers_for_overlap = true; },
       [] { EXPECT_FALSE(use_equal_numbers_for_overlap); }},
      {"v4 word 13 = 0 leaves it", 4, {}, {}, [] { use_equal_numbers_for_overlap = true; },
       [] { EXPECT_TRUE(use_equal_numbers_for_overlap); }},
      {"v4 words 9 to 23", 4, {}, {{9, 7}, {10, 20}, {11, 9}, {12, 77}, {14, 2}, {15, 1}, {16, 5}, {17, 1}, {18, 3},
                                    {19, 6}, {21, 4}, {22, 1}, {23, 900}, {3, 1}, {4, 8}, {8, 2}},
       [] {
         channel_registration_cog = true;
         save_work_file_after_export = true;
       },
       [] {
         EXPECT_EQ(recluster_if_deleted, 7);
         EXPECT_EQ(interpolation_depth, 20);
         EXPECT_EQ(interpolation_width, 9);
         EXPECT_EQ(pc_point_limit, 77);
         EXPECT_EQ(realignment_window_ms, 2.0f);
         EXPECT_TRUE(remove_duplicates_before_export);
         EXPECT_FALSE(save_work_file_after_export);  // 5 is not 1
         EXPECT_TRUE(use_multiplicative_matching);
         EXPECT_EQ(alignment_sd_limit, 3.0f);
         EXPECT_EQ(mask_noise_level_uv, 6.0f);
         EXPECT_FALSE(channel_registration_cog);  // 4 is even
         EXPECT_TRUE(delete_large_events);
         EXPECT_EQ(large_event_limit_uv, 900.0f);
         EXPECT_EQ(distinct_overlap_threshold, 1.0f);
         EXPECT_EQ(unused_strategy_value_1, 8.0f);
         EXPECT_EQ(unused_strategy_value_5, 2.0f);
       }},
      {"v4 method 7 becomes 4 with proto-event clustering", 4, {{"detection_method", 7}}, {},
       [] { use_spatiotemporal_lockout = true; },
       [] {
         EXPECT_EQ(detection_method, 4);
         EXPECT_FALSE(use_spatiotemporal_lockout);
       }},
      {"v4 method 2 stays 2 with the lockout", 4, {{"detection_method", 2}}, {}, [] { use_spatiotemporal_lockout = false; },
       [] {
         EXPECT_EQ(detection_method, 2);
         EXPECT_TRUE(use_spatiotemporal_lockout);
       }},
      {"v4 match method 0 becomes 3", 4, {{"match_method", 0}}, {}, [] {}, [] { EXPECT_EQ(match_method, 3); }},
      {"v4 match method 8 becomes 3", 4, {{"match_method", 8}}, {}, [] {}, [] { EXPECT_EQ(match_method, 3); }},
      {"v4 match method 7 stays", 4, {{"match_method", 7}}, {}, [] {}, [] { EXPECT_EQ(match_method, 7); }},
      {"v4 template shift on whatever the file holds", 4, {}, {}, [] {
         use_template_shift = false;
         unused_flag_7 = true;
       },
       [] {
         EXPECT_TRUE(use_template_shift);
         EXPECT_FALSE(unused_flag_7);
       }},
      {"v7 word 1 = 1: filtered", 7, {}, {{1, 1}}, [] { voltage_filtered = false; }, [] { EXPECT_TRUE(voltage_filtered); }},
      {"v7 word 1 = 0: not filtered", 7, {}, {}, [] { voltage_filtered = true; }, [] { EXPECT_FALSE(voltage_filtered); }},
      {"v7 word 1 = 2: not filtered", 7, {}, {{1, 2}}, [] { voltage_filtered = true; }, [] { EXPECT_FALSE(voltage_filtered); }},
      {"v6 leaves filtered as it was", 6, {}, {{1, 1}}, [] { voltage_filtered = false; }, [] { EXPECT_FALSE(voltage_filtered); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_state({1, 1, 3, false, 0, 0, {}}, 31);
    c.before();
    OldFile f;
    f.version = c.version;
    f.ints = c.ints;
    for (auto& [n, v] : c.words) {
      if (f.word_block.size() < size_t(n)) f.word_block.resize(size_t(n), 0);
      f.word_block[size_t(n - 1)] = v;
    }
    std::string reason;
    ASSERT_TRUE(read_file(build_old(f, rec()), &reason)) << reason;
    c.check();
  }
}

TEST_F(OldVersionTest, WhereAnOlderFileMayEnd) {
  struct Case {
    const char* what;
    int version;
    int32_t ne;
    size_t cut_after_log;  // 0: the whole log, then nothing more
    bool ok;
  };
  const Case cases[] = {
      {"v7 ending after its log", 7, 3, 0, true},
      {"v6 with events ending after its log", 6, 3, 0, false},
      {"v5 with events ending after its log", 5, 3, 0, false},
      {"v6 without events ending after its log", 6, 0, 0, true},
      {"v4 ending after its log", 4, 3, 0, true},
      {"v4 ending within its log, at a line's end", 4, 3, 2, true},
      {"v7 ending within its log", 7, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_state({5, 2, 3, false, 0, 0, {{2, "kept"}}}, 41);
    int32_t initial_2 = initial_event_time[2];
    std::string before = state_bytes("before.wrk");
    OldFile f;
    f.version = c.version;
    f.ne = c.ne;
    f.nm = 3;
    f.initial = false;
    f.comments = {};
    f.cut_after_log = c.cut_after_log;
    std::string reason;
    bool ok = read_file(build_old(f, rec()), &reason);
    EXPECT_EQ(ok, c.ok) << reason;
    if (!ok) {
      EXPECT_TRUE(same_bytes(state_bytes("after.wrk"), before));
      continue;
    }
    // No comment of the sort in memory is kept: the file holds none.
    EXPECT_EQ(unit_comments[2].substr(0, 4), "    ");
    // Not in the file: the events carry no detection times, none of the
    // previous list's.
    ASSERT_NE(initial_2, 0);
    if (c.ne > 0) { EXPECT_EQ(initial_event_time[2], 0); }
    if (c.cut_after_log == 2) {
      // Version 4: the stored count stands; the lines not read keep their text.
      EXPECT_EQ(message_line_trimmed(1), "saved line 1");
      EXPECT_EQ(n_message_lines, 4);  // 3 stored, then the read's own line
    }
  }
}

// Version 7 may end inside its detection times, version 4 inside its
// message lines or its detection times: what the file holds is read, the
// message lines not read keep their text, the events whose detection time
// is not read carry none, and the box says what was cut. A whole item cut
// short is said; a file ending between items is a shape these versions
// allow and says nothing.
TEST_F(OldVersionTest, WhereAnOlderFileMayBeCutShort) {
  struct Case {
    const char* what;
    int version;
    size_t cut;           // bytes taken off the end of the whole file
    int32_t initial_read; // detection times read from the file (events 1..)
    int lines_read;       // saved message lines read
    std::string said;
  };
  const std::string times = "its detection times are cut short by the end of the file after ";
  const Case cases[] = {
      {"v7 inside its detection times", 7, 5, 1, 3, times + "1 of 3 events: the others carry none"},
      {"v7 one byte short", 7, 1, 2, 3, times + "2 of 3 events: the others carry none"},
      {"v4 inside its detection times", 4, 10, 0, 3, times + "0 of 3 events: the others carry none"},
      {"v4 inside its last message line", 4, 12 + 200, 0, 2,
       "its message log is cut short by the end of the file in line 3 of 3: the lines from there on keep their text "
       "in memory"},
      {"v4 at the end of its message lines", 4, 12, 0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_state({5, 2, 3, false, 4, 0, {{2, "kept"}}}, 43);
    // The list in memory carries detection times the file's events must
    // not take.
    for (int32_t i = 1; i <= 3; ++i) ASSERT_NE(initial_event_time[i], 0);
    OldFile f;
    f.version = c.version;
    f.ne = 3;
    f.nm = 3;
    f.comments = {};
    std::string bytes = build_old(f, rec());
    bytes.resize(bytes.size() - c.cut);
    std::string reason;
    ASSERT_TRUE(read_file(bytes, &reason)) << reason;
    EXPECT_EQ(changes_text(), c.said.empty() ? "" : c.said + "\n");
    EXPECT_EQ(n_events, 3);
    EXPECT_EQ(event_time[3], 300);
    for (int32_t i = 1; i <= 3; ++i)
      EXPECT_EQ(initial_event_time[i], i <= c.initial_read ? 100 * i - 3 : 0) << "event " << i;
    // The saved lines read replace the log; the others keep their text.
    for (int k = 1; k <= 3; ++k)
      EXPECT_EQ(message_line_trimmed(k), k <= c.lines_read ? "saved line " + std::to_string(k)
                                                           : "message line " + std::to_string(k) + " of seed 43")
          << "line " << k;
    EXPECT_EQ(unit_comments[2].substr(0, 4), "    ");
  }
}

TEST_F(OldVersionTest, OlderVersionsRebuildTemplateChannelsAndThePairOverlapFlags) {
  int channel_lists = 0, flag_runs = 0;
  work_file_steps.get_all_template_channels = [&] { ++channel_lists; };
  // The flags of every pair come after the channel lists they test, with
  // room for all pairs of the loaded clusters.
  work_file_steps.recompute_pair_overlap_flags = [&] {
    ++flag_runs;
    EXPECT_EQ(channel_lists, 1);
    EXPECT_GT(pair_capacity(), int64_t(n_clusters) * (n_clusters - 1) / 2);
    int64_t k = 0;
    for (int a = 1; a < n_clusters; ++a)
      for (int b = a + 1; b <= n_clusters; ++b) bw_templates_dont_overlap[++k] = (a + b) % 2 == 1;
  };
  // Ten clusters and no pair lists in the file: all 45 pairs get the flag.
  fill_state({3, 2, 3, false, 0, 0, {}}, 51);
  OldFile f;
  f.nc = 10;
  f.pairs = false;
  f.comments = {};
  std::string reason;
  ASSERT_TRUE(read_file(build_old(f, rec()), &reason)) << reason;
  EXPECT_EQ(channel_lists, 1);
  EXPECT_EQ(flag_runs, 1);
  EXPECT_EQ(n_clusters, 10);
  EXPECT_EQ(n_bw_pairs, 0);
  int64_t k = 0;
  for (int a = 1; a < 10; ++a)
    for (int b = a + 1; b <= 10; ++b) EXPECT_EQ(bw_templates_dont_overlap[++k], (a + b) % 2 == 1) << a << "," << b;
}

TEST_F(OldVersionTest, Versions1To3) {
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    int templates_made = 0;
    work_file_steps = {};
    work_file_steps.make_all_templates = [&] { ++templates_made; };
    fill_state({4, 2, 3, false, 0, 0, {}}, 61);
    ASSERT_TRUE(ensure_event_capacity(8));
    for (int64_t i = 1; i <= 8; ++i) sub_cluster_assignments[i] = 3, initial_event_time[i] = 1000 + int32_t(i);
    channel_masked[2] = false;
    std::string reason;
    ASSERT_TRUE(read_file(build_v1_to_v3(version, rec(), 6, 3, 5), &reason)) << reason;
    EXPECT_EQ(n_events, 6);
    EXPECT_EQ(event_time[6], 300);
    EXPECT_EQ(event_channel[6], 3);
    EXPECT_EQ(event_cluster[6], 2);
    EXPECT_EQ(event_time_offset[1], version >= 2 ? -0.5f : 0.0f);
    EXPECT_EQ(n_clusters, 3);
    EXPECT_EQ(current_cluster, 1);
    EXPECT_EQ(second_cluster, 1);
    for (int64_t i = 1; i <= 6; ++i) EXPECT_EQ(sub_cluster_assignments[i], 0);
    // These versions hold no detection times: the events carry none, not
    // the previous list's.
    for (int64_t i = 1; i <= 6; ++i) EXPECT_EQ(initial_event_time[i], 0) << "event " << i;
    // The 54 entries fill the recording's four channels.
    EXPECT_EQ(channel_noise[4], 4.0f);
    EXPECT_EQ(channel_masked[2], version >= 2);
    EXPECT_EQ(noise_window_secs, int_value("noise_window_secs"));
    EXPECT_EQ(detection_window_width, int_value("detection_window_width"));
    EXPECT_EQ(pc_scatter_offset_y, float_value("pc_display_offset_y"));
    EXPECT_EQ(n_pc_dimensions, int_value("n_pc_dimensions"));
    EXPECT_EQ(subcluster_max_small_moves, int_value("subcluster_count_limit"));
    EXPECT_EQ(merge_radius, float_value("merge_radius"));
    if (version >= 2) {
      EXPECT_EQ(interpolation_width, int_value("interpolation_width"));
      EXPECT_EQ(mark_threshold, float_value("mark_threshold"));
    }
    if (version >= 3) {
      EXPECT_EQ(match_method, int_value("match_method"));
      EXPECT_EQ(template_channels(3, 1), 4);
      EXPECT_EQ(cluster_position[2].y, 20.0f);
      EXPECT_EQ(legacy_cluster_values_1[3], -3);
      EXPECT_EQ(cluster_templates(2, 3, 4), 2034.0f);
      EXPECT_EQ(template_sd(3, 1, 5), 13015.0f);
    }
    EXPECT_EQ(templates_made, version <= 2 ? 1 : 0);
    EXPECT_TRUE(run_log_has("Finished calculating templates") || version == 3);
    EXPECT_TRUE(run_log_has("getting template overlap state"));
    bool logged = false;
    for (int k = 1; k <= n_message_lines; ++k)
      logged |= message_line_trimmed(k) == "Reading work file " + path("old.wrk").string();
    EXPECT_TRUE(logged);
  }
}

// What an older file does not hold of its clusters is not left from the
// sort in memory under the file's cluster numbers: the pairs' template
// shifts and shifted clusters (versions 4 to 7 hold the other pair lists;
// versions 1 to 3 none, so the lists are not built), the comments of
// clusters without a comment record (every cluster in versions 1 to 4),
// the split sigmas (versions 1 to 5), the window marks (versions 1 to 3),
// the widths (version 3; versions 1 and 2 build them with the templates)
// and the ellipses (no version). The state read is then saved and read
// back unchanged.
TEST_F(OldVersionTest, WhatAnOlderFileDoesNotHoldIsClearedNotKept) {
  for (int version = 1; version <= 7; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    // The sort in memory: five clusters, every pair's template shifted
    // onto cluster 5, two comments, split sigmas and ellipses.
    fill_state({9, 5, 6, true, 0, 0, {{1, "old one"}, {3, "old three"}}}, 71);
    ASSERT_EQ(n_bw_pairs, 10);
    for (int32_t k = 1; k <= 10; ++k) n_shift_template[k] = 5, rms_template_shift[k] = 2.5f, pair_overlap[k] = 0.7f;
    for (int32_t k = 1; k <= 5; ++k) {
      first_pass_split_sigma[k] = 3.0f;
      n_waveform_marks[k] = 2;
      cluster_ellipse[k] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    }
    // The file: three clusters (three pairs in versions 4 to 7, cluster 2
    // with a comment from version 5 on).
    std::string bytes;
    if (version <= 3) {
      bytes = build_v1_to_v3(version, rec(), 6, 3, 5);
    } else {
      OldFile f;
      f.version = version;
      f.nc = 3;
      f.comments = {{2, "file two"}};
      bytes = build_old(f, rec());
    }
    std::string reason;
    ASSERT_TRUE(read_file(bytes, &reason)) << reason;
    ASSERT_EQ(n_clusters, 3);
    if (version <= 3) {
      EXPECT_EQ(n_bw_pairs, 0);
      for (int32_t k = 1; k <= 10; ++k) {
        EXPECT_EQ(n_shift_template[k], 0) << "pair " << k;
        EXPECT_EQ(rms_template_shift[k], 0.0f) << "pair " << k;
        EXPECT_EQ(pair_overlap[k], -1.0f) << "pair " << k;
      }
    } else {
      ASSERT_EQ(n_bw_pairs, 3);
      EXPECT_EQ(pair_overlap[3], 0.2f * 3.0f);  // the file's
      for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(n_shift_template[k], 0) << "pair " << k;
        EXPECT_EQ(rms_template_shift[k], 0.0f) << "pair " << k;
      }
    }
    for (int32_t k = 1; k <= 3; ++k) {
      SCOPED_TRACE("cluster " + std::to_string(k));
      const std::string comment = unit_comments[k].substr(0, 9);
      EXPECT_EQ(comment, version >= 5 && k == 2 ? "file two " : std::string(9, ' '));
      if (version == 3) { EXPECT_EQ(cluster_width[k], 0.0f); }
      EXPECT_EQ(first_pass_split_sigma[k], version >= 6 ? 1.5f * float(k) : 0.0f);
      EXPECT_EQ(n_waveform_marks[k], version >= 4 ? k : 0);  // the file holds k marks on cluster k
      EXPECT_EQ(cluster_ellipse[k], (std::array<float, 5>{}));
    }
    // Saved, the state reads back as it was (the message log aside, which
    // the read adds a line to).
    const std::string saved = state_bytes("again.wrk");
    ASSERT_TRUE(read(path("again.wrk"), &reason)) << reason;
    EXPECT_TRUE(same_bytes(without_message_block(state_bytes("again2.wrk")), without_message_block(saved)));
  }
}

}  // namespace
