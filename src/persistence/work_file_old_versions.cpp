// The bodies of work files of versions 4 to 7, read into the staging copy:
// each version's layout, the conversions of what these versions stored in
// another form, and the parts a version may lack at its end.
#include <algorithm>
#include <cstring>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "persistence/work_file_staging.h"

namespace work_file {

namespace {

// Reads the body of a work file of versions 4 to 7 from a Source, front to back, into the Staging
// copy. The tables of setting names give the order in which a version stores its scalars, and the
// body reader picks one by version before it reads them. The format has no index, so each read or
// skip must consume exactly what the version wrote; otherwise the fields after it are taken from
// the wrong place. Flags such as has_pairs tell the later steps which parts the file brought.
// After a false return the staging copy is only partly filled.
constexpr int64_t text_length = 256;

// Rows 14 to 68 of version 7.
const std::vector<int>& scalars_v7() {
  // Each entry, a name or a bare number, is one row, in stored order. The file stores
  // clustering_gain, realign_method and pc_display_offset_y in two places each, so they are listed
  // twice: dropping one as a duplicate would shift what follows. The list is built on the first
  // call and then shared.
  static const std::vector<int> l = layout({
      "noise_window_secs", "noise_measure", "static_noise", "threshold_mode", "fixed_threshold_uv",
      "threshold_noise_multiple", "lockout_distance_um", "detection_method", "template_window_start_ms",
      "template_window_end_ms", "spatial_smooth_radius", "high_pass_f0", "unused_filter_setting",
      "detection_window_width",                                                        // row 27
      "current_cluster", "current_channel", "alignment_method", "event_realign_method", "realign_method",
      "pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale",
      "pc_display_y_scale", "unused_pc_display_value", "pc_display_offset_y",         // row 39
      "n_pc_dimensions", "interpolation_depth", "interpolation_width",                // row 42
      "clustering_gain", "fixed_split_sigma", "starting_sigma", "max_cluster_iterations", "merge_radius",
      "cluster_convergence_distance",                                                 // row 48
      "clustering_gain", 1, "unused_flag_4", 4, "unused_flag_5", 5, "subcluster_count_limit",  // rows 49-55
      "proto_event_sigma_um", "proto_event_sigma_ms", 2, "autosort_first_pass_option", "realign_method",
      "min_cluster_size", "clustering_threshold", "unused_cluster_setting", "mark_threshold",  // rows 56-64
      "split_engine_auto_mode", "match_method", "unused_flag_6", "subsample_split_points"});
  return l;
}

// The same rows in versions 4 to 6.
const std::vector<int>& scalars_v4_to_v6() {
  // The names run in the same order as in version 7, with unused_flag_2 and unused_flag_3 added
  // before min_cluster_size. The bare numbers differ, the first time right after
  // detection_window_width, so reading one version with the other's list would misplace the
  // settings from there on.
  static const std::vector<int> l = layout({
      "noise_window_secs", "noise_measure", "static_noise", "threshold_mode", "fixed_threshold_uv",
      "threshold_noise_multiple", "lockout_distance_um", "detection_method", "template_window_start_ms",
      "template_window_end_ms", "spatial_smooth_radius", "high_pass_f0", "unused_filter_setting",
      "detection_window_width", 2,
      "current_cluster", "current_channel", "alignment_method", "event_realign_method", "realign_method",
      "pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale",
      "pc_display_y_scale", "unused_pc_display_value", "pc_display_offset_y", 8,
      "n_pc_dimensions", "interpolation_depth", "interpolation_width", 8,
      "clustering_gain", "fixed_split_sigma", "starting_sigma", "max_cluster_iterations", "merge_radius",
      "cluster_convergence_distance",
      2, "clustering_gain", 3, "unused_flag_4", 4, "unused_flag_5", 7, "subcluster_count_limit", 1,
      "proto_event_sigma_um", "proto_event_sigma_ms", 7, "autosort_first_pass_option", "realign_method", 1,
      "unused_flag_2", "unused_flag_3", "min_cluster_size", "clustering_threshold", "unused_cluster_setting", 1,
      "mark_threshold", 1,
      "split_engine_auto_mode", "match_method", "unused_flag_6", "subsample_split_points"});
  return l;
}

// Rows 88 to 111.
const std::vector<int>& strategy_v7() {
  // The interpolation settings are absent here: version 7 stores them only in its rows 14 to 68.
  static const std::vector<int> l = layout({
      1, "use_template_shift", "unused_flag_7", "unused_strategy_value_4", "lockout_time_ms",
      "distinct_overlap_threshold", "unused_strategy_value_1", "unused_strategy_value_2", "unused_strategy_value_3",
      "distinct_correlation_threshold", "unused_strategy_value_5", "recluster_if_deleted", "pc_point_limit",
      "use_equal_numbers_for_overlap", "realignment_window_ms", "remove_duplicates_before_export",
      "save_work_file_after_export", "use_multiplicative_matching", "alignment_sd_limit", "mask_noise_level_uv",
      "use_spatiotemporal_lockout", "channel_registration_cog", "delete_large_events", "large_event_limit_uv"});
  return l;
}

// Differs from version 7 in two places. A bare 1 stands where that version has
// distinct_correlation_threshold, so this setting is not taken from such a file, and
// interpolation_depth and interpolation_width are stored here a second time, after their place in
// the earlier settings.
const std::vector<int>& strategy_v5_v6() {
  static const std::vector<int> l = layout({
      1, "use_template_shift", "unused_flag_7", "unused_strategy_value_4", "lockout_time_ms",
      "distinct_overlap_threshold", "unused_strategy_value_1", "unused_strategy_value_2", "unused_strategy_value_3",
      1, "unused_strategy_value_5", "recluster_if_deleted", "interpolation_depth", "interpolation_width",
      "pc_point_limit", "use_equal_numbers_for_overlap", "realignment_window_ms", "remove_duplicates_before_export",
      "save_work_file_after_export", "use_multiplicative_matching", "alignment_sd_limit", "mask_noise_level_uv",
      "use_spatiotemporal_lockout", "channel_registration_cog", "delete_large_events", "large_event_limit_uv"});
  return l;
}

// Version 4 stores no more than this here; its other strategy settings come from the word block
// through apply_version_4_words. The two named values are read to get past them and are then
// overwritten by the body reader.
const std::vector<int>& strategy_v4() {
  static const std::vector<int> l = layout({1, "use_template_shift", "unused_flag_7"});
  return l;
}

// Version 4 kept 23 settings as integers in its word block; a word of 0
// leaves its setting as it was.
void apply_version_4_words(const std::vector<int32_t>& w, ScalarImage& im) {
  // Words are numbered from 1, so word 23 is w[22]. The block must hold at least 23 words; the
  // caller reads 500.
  auto word = [&](int n) { return w[size_t(n - 1)]; };
  // Undoes the scaling of a real kept as an integer: word 2 holding 1500 with scale 1000 gives
  // lockout_time_ms 1.5. A stored 0 cannot be told from an unset word, so a setting of exactly 0
  // does not come through this way.
  auto real_of = [&](int n, const char* name, float scale) {
    if (word(n) != 0) im.set_f32(name, float(word(n)) / scale);
  };
  auto int_of = [&](int n, const char* name) {
    if (word(n) != 0) im.set_i32(name, word(n));
  };
  // Any non-zero word other than 1 turns the setting off: 1 gives true, 2 gives false, and 0
  // changes nothing.
  auto one_of = [&](int n, const char* name) {  // true when the word is 1
    if (word(n) != 0) im.set_b32(name, word(n) == 1);
  };
  // Only the lowest bit counts, which differs from one_of for larger odd words: 3 gives true here
  // and false there.
  auto odd_of = [&](int n, const char* name) {  // true when the word is odd
    if (word(n) != 0) im.set_b32(name, (word(n) & 1) != 0);
  };
  real_of(1, "unused_strategy_value_4", 100.0f);
  real_of(2, "lockout_time_ms", 1000.0f);
  real_of(3, "distinct_overlap_threshold", 1.0f);
  real_of(4, "unused_strategy_value_1", 1.0f);
  real_of(8, "unused_strategy_value_5", 1.0f);
  int_of(9, "recluster_if_deleted");
  int_of(10, "interpolation_depth");
  int_of(11, "interpolation_width");
  int_of(12, "pc_point_limit");
  one_of(13, "use_equal_numbers_for_overlap");
  real_of(14, "realignment_window_ms", 1.0f);
  one_of(15, "remove_duplicates_before_export");
  one_of(16, "save_work_file_after_export");
  one_of(17, "use_multiplicative_matching");
  real_of(18, "alignment_sd_limit", 1.0f);
  real_of(19, "mask_noise_level_uv", 1.0f);
  odd_of(20, "use_spatiotemporal_lockout");
  odd_of(21, "channel_registration_cog");
  odd_of(22, "delete_large_events");
  real_of(23, "large_event_limit_uv", 1.0f);
}

// The detection-time samples of a file that ends before or inside them
// (versions 4 and 7): the events whose sample the file holds get it, the
// others none (0), as when the file holds none: a value in memory belongs
// to the previous list and would name another record for them. Ending
// inside them is said; the body ends there.
bool read_cut_detection_times(Source& in, Staging& s) {
  const int32_t ne = std::max(s.n_events, 0);
  // With nothing left at all, has_initial_event_time stays unset and no change is reported, unlike
  // a file that ends partway through the values.
  if (in.at_end()) return true;
  // Whole 4-byte values only. With 10 events and 22 bytes left, held is 5. The caller comes here
  // only when fewer than 4 bytes per event remain, so held is below the event count and fits 32
  // bits.
  const int32_t held = int32_t(in.remaining() / 4);
  std::vector<int32_t> read;
  if (!in.array(read, held, "the detection-time samples")) return false;
  // Consumes the one to three bytes of a value cut in half, so that the source stands at its end.
  in.skip(in.remaining(), "the detection-time samples");
  // The staged list is counted from 1 with entry 0 unused, while read starts at 0, hence the i - 1
  // below. In the example above, events 1 to 5 get read[0] to read[4] and events 6 to 10 get 0.
  s.initial_event_time.assign(size_t(ne) + 1, 0);
  for (int32_t i = 1; i <= ne; ++i)
    s.initial_event_time[size_t(i)] =
        i <= held ? read[size_t(i - 1)] : 0;
  s.has_initial_event_time = true;
  s.changes.push_back("its detection times are cut short by the end of the file after " + std::to_string(held) +
                      " of " + std::to_string(ne) + " events: the others carry none");
  return true;
}

}  // namespace

// Reads the four versions in one pass, branching on v wherever their layouts differ. The counts
// come first because they size the arrays after them. Settings go into s.scalars, which the caller
// has filled with the values in memory, so a setting the version does not store keeps its present
// value. False means the file is refused.
bool read_body_v4_to_v7(Source& in, Staging& s) {
  const int v = s.version;
  // Rows 1 to 7 (and the feature count of versions 4 to 6).
  s.has_paths = true;
  if (!in.text(s.dat_file_path, text_length, "the .dat path") || !in.text(s.plx_file_path, text_length, "the .plx path") ||
      !in.text(s.prf_file_path, text_length, "the .prf path"))
    return false;
  int32_t stored_format = 0, ne = 0, nc = 0, nch = 0, n_features = 0;
  if (!in.i32(stored_format, "the recording format") || !in.i32(ne, "the event count") ||
      !in.i32(nc, "the cluster count") || !in.i32(nch, "the channel count"))
    return false;
  // The stored format code is not kept: the loaded recording's stays.
  s.keep_recording_format = true;
  if (v <= 6 && !in.i32(n_features, "the feature count")) return false;
  // A negative count is taken as no features, so that the skip lengths below cannot become
  // negative.
  if (n_features < 0) n_features = 0;
  if (!stage_counts(in, s, ne, nc, nch)) return false;
  // Rows 8 to 13.
  if (!read_event_rows(in, s, true)) return false;
  // Nothing of the features is kept, but their bytes must be passed to reach the channel masks.
  // With 1000 events and 6 features that is 24000 bytes and then another 48.
  if (v <= 6 && (!in.skip(4 * int64_t(ne) * n_features, "the event features") ||
                 !in.skip(8 * int64_t(n_features), "the event features")))
    return false;
  s.n_channel_entries = nch;
  s.has_channel_masked = true;
  if (!in.array(s.channel_masked, nch, "the channel masks") || !in.array(s.channel_noise, nch, "the channel noise"))
    return false;
  // Rows 14 to 68.
  if (!in.scalars(v == 7 ? scalars_v7() : scalars_v4_to_v6(), s.scalars, "the settings")) return false;
  if (v == 4) {
    // Detection methods 6 and 7 of this version are proto-event clustering
    // with method 4; methods below 4 used the spatio-temporal lockout.
    int32_t m = s.scalars.get_i32("detection_method");
    // Methods 6 and 7 become 4 with the lockout off, methods below 4 turn it on, and the others
    // leave it alone. This is not the last word: a non-zero word 20 of the reserved block, applied
    // further down, sets use_spatiotemporal_lockout again.
    if (m == 6 || m == 7) {
      s.scalars.set_i32("detection_method", 4);
      s.scalars.set_b32("use_spatiotemporal_lockout", false);
    } else if (m < 4) {
      s.scalars.set_b32("use_spatiotemporal_lockout", true);
    }
  }
  // Rows 69 to 82.
  s.has_legacy_1 = s.has_legacy_2 = true;
  // The third array exists from version 6 on; reading it from version 4 or 5 would consume the
  // template length and what follows it.
  s.has_legacy_3 = v >= 6;
  if (!in.array(s.legacy_1, nc, "the cluster values") || !in.array(s.legacy_2, nc, "the cluster values") ||
      (v >= 6 && !in.array(s.legacy_3, nc, "the cluster values")))
    return false;
  if (!in.i32(s.n_template_points, "the template length")) return false;
  // With clusters the length must be at least 3; a file without clusters may store 0, since its
  // template block is empty anyway.
  if (s.n_template_points < (nc > 0 ? 3 : 0) || s.n_template_points > max_template_points) {
    in.set_reason("its template length " + std::to_string(s.n_template_points) + " is outside 3.." +
                  std::to_string(max_template_points));
    return false;
  }
  s.has_templates = true;
  // The cast on the first factor makes the whole product 64-bit, so large counts do not overflow
  // before the read.
  int64_t block = int64_t(nc) * nch * s.n_template_points;
  if (!in.array(s.templates, block, "the templates") || !in.array(s.template_sd, block, "the template spreads"))
    return false;
  // has_channel_lists is not set, because these versions store no template channel lists;
  // after_versions_4_to_7 has them made after the commit.
  s.has_centre_channels = s.has_cluster_shape = s.has_marks = true;
  // Every cluster has room for 50 marks, used or not, so the array sizes depend on the cluster
  // count and not on n_waveform_marks.
  if (!in.array(s.centre_channels, nc, "the centre channels") || !in.array(s.cluster_width, nc, "the cluster widths") ||
      !in.array(s.cluster_position, 2 * int64_t(nc), "the cluster positions") ||
      !in.array(s.n_waveform_marks, nc, "the window mark counts") ||
      !in.array(s.waveform_marks, 3 * 50 * int64_t(nc), "the window marks") ||
      !in.array(s.waveform_mark_limits, 2 * 50 * int64_t(nc), "the window mark limits") ||
      !in.array(s.waveform_mark_time, 50 * int64_t(nc), "the window mark times") ||
      !in.array(s.waveform_mark_channel, 50 * int64_t(nc), "the window mark channels"))
    return false;
  // Rows 83 to 87.
  if (!in.i32(s.n_bw_pairs, "the pair count")) return false;
  // The number of unordered cluster pairs: 5 clusters give 10, and 0 or 1 cluster gives 0. A
  // stored count must be this or 0; with 0 the four pair arrays are read as empty.
  int64_t full = int64_t(nc) * (nc - 1) / 2;
  if (s.n_bw_pairs != 0 && s.n_bw_pairs != full) {
    in.set_reason("its pair count " + std::to_string(s.n_bw_pairs) + " is neither 0 nor " + std::to_string(full) +
                  " for " + std::to_string(nc) + " clusters");
    return false;
  }
  s.has_pairs = true;
  const int64_t np = s.n_bw_pairs;
  if (!in.array(s.pair_correlation, np, "the pair correlations") || !in.array(s.pair_overlap, np, "the pair overlaps") ||
      !in.array(s.pair_user_distinct, np, "the pair distinctness flags") ||
      !in.array(s.pair_examined, np, "the pair examined flags"))
    return false;
  // Rows 88 to 111 and the word block.
  const std::vector<int>& strategy = v == 7 ? strategy_v7() : v >= 5 ? strategy_v5_v6() : strategy_v4();
  if (!in.scalars(strategy, s.scalars, "the strategy settings")) return false;
  if (v == 4) {
    // These replace the values just read from the file, so the order matters: set before the read,
    // they would be overwritten.
    s.scalars.set_b32("use_template_shift", true);
    s.scalars.set_b32("unused_flag_7", false);
  }
  std::vector<int32_t> words;
  // The block's length depends on the version, and the message-log count comes directly after it.
  // A wrong length would make that count come from the middle of other data.
  if (!in.array(words, v == 7 ? 100 : 500, "the reserved block")) return false;
  // Only version 7 records this, in its first word: 1 is true and anything else false. For
  // versions 4 to 6 the value in memory stays.
  if (v == 7) s.scalars.set_b32("voltage_filtered", words[0] == 1);
  if (v == 4) {
    apply_version_4_words(words, s.scalars);
    // A match_method outside 1 to 7 in a version 4 file becomes 3 instead of refusing the file.
    int32_t m = s.scalars.get_i32("match_method");
    if (m < 1 || m > 7) s.scalars.set_i32("match_method", 3);
  }
  // Rows 113 and 114: the saved message log replaces the one in memory.
  if (!in.i32(s.n_message_lines, "the message-log count")) return false;
  // The count is checked before the loop because it decides how many lines are asked for.
  if (s.n_message_lines < 0 || s.n_message_lines > max_message_lines) {
    in.set_reason("its message-log count " + std::to_string(s.n_message_lines) + " is outside 0.." +
                  std::to_string(max_message_lines));
    return false;
  }
  s.has_message_log = true;
  for (int32_t k = 0; k < s.n_message_lines; ++k) {
    // Version 4 files may end within the log: the lines from there on keep
    // their text, and a line cut short is not read.
    if (v == 4 && in.remaining() < text_length) {
      if (!in.at_end()) {
        s.changes.push_back("its message log is cut short by the end of the file in line " + std::to_string(k + 1) +
                            " of " + std::to_string(s.n_message_lines) +
                            ": the lines from there on keep their text in memory");
        in.skip(in.remaining(), "the message log");
      }
      break;
    }
    // Lines are stored at a fixed width without a terminator, so all 256 characters are kept,
    // padding included.
    std::string line(size_t(text_length), ' ');
    if (!in.bytes(line.data(), text_length, "the message log")) return false;
    s.message_lines.push_back(std::move(line));
  }
  // Row 115: the detection-time samples; versions 4 and 7 may end before or
  // inside them.
  bool read_initial = v == 4 || ne > 0;
  // Versions 5 and 6 get no such leeway and go on to the full read. A version 7 file that is short
  // here also has no comment records to read, so returning directly passes over nothing.
  if (read_initial && (v == 4 || v == 7) && in.remaining() < 4 * int64_t(std::max(ne, 0)))
    return read_cut_detection_times(in, s);
  if (read_initial) {
    if (!in.array(s.initial_event_time, ne, "the detection-time samples", true)) return false;
    s.has_initial_event_time = true;
  }
  // Row 116: unit comments (versions 5 to 7), up to the end of the file.
  if (v >= 5) return read_comment_records(in, s);
  return true;
}

}  // namespace work_file
