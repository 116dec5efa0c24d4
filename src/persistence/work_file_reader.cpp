// Reading a work file: the name check, the version, the body readers of
// versions 8 and 1 to 3 (versions 4 to 7 are in work_file_old_versions),
// and what follows a successful read.
#include "persistence/work_file_reader.h"

#include <algorithm>
#include <cstring>

#include "conditioning/filter_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "core/written_recording.h"
#include "detection/channel_noise.h"
#include "numerics/fixed_text.h"
#include "numerics/number_to_text.h"
#include "persistence/work_file_layout.h"
#include "persistence/work_file_staging.h"
#include "platform/platform.h"
#include "templates/pair_list_sources.h"

using namespace work_file;

namespace {

// Loads a work file into the sorting state by way of a Staging copy: the body is read and checked
// there, and commit_staging then puts it in place. read_work_file takes the header and saved name
// first, asks the user when the name does not match the recording, and picks a body reader by
// version. Under the sorting-state lock it then checks the values, settles the event layout,
// commits, and runs the after_ function that derives what that version does not store. Work
// belonging to other stages is reached through hook pointers, which may be unset.
constexpr int64_t text_length = 256;
// These versions do not store a channel count: their masks and noise values have this many entries
// whatever the recording has.
constexpr int32_t old_channel_count = 54;  // versions 1 to 3

// Each header is exactly 24 bytes, and its index is the version less one. The first has a zero
// byte and two spaces where the others have a space, V and a digit, so the entries must be
// compared by length and not as C strings.
const char* const headers[8] = {
    "Brindlewick work file\0  ",  "Brindlewick work file V2", "Brindlewick work file V3",
    "Brindlewick work file V4", "Brindlewick work file V5", "Brindlewick work file V6",
    "Brindlewick work file V7", "Brindlewick work file V8",
};

// Reduces a path to the name two files of one recording share. It cuts at the first zero byte,
// drops the trailing spaces of a padded field, then the directory with either kind of slash, then
// the last extension: "/data/day1.raw.dat   " gives "day1.raw".
std::string base_name(const std::string& path) {
  std::string p = path.substr(0, path.find('\0'));
  while (!p.empty() && p.back() == ' ') p.pop_back();
  size_t slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A dot in first place is part of the name, so ".dat" stays whole instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// Folder and extension are ignored, so a recording that was moved or converted still matches;
// upper and lower case count as different. Equal names say nothing about equal contents.
bool same_file_name(const std::string& path_a, const std::string& path_b) {
  return base_name(path_a) == base_name(path_b);
}

// Needs 24 readable bytes, which need not end in a zero. Returns 1 to 8, or 0 when no header
// matches exactly.
int work_file_version(const char* header24) {
  for (int v = 1; v <= 8; ++v)
    if (std::memcmp(header24, headers[v - 1], 24) == 0) return v;
  return 0;
}

namespace work_file {

// ------------------------------------------------------------ version 8

bool read_body_v8(Source& in, Staging& s) {
  s.has_paths = true;
  if (!in.text(s.dat_file_path, text_length, "the .dat path") || !in.text(s.plx_file_path, text_length, "the .plx path") ||
      !in.text(s.prf_file_path, text_length, "the .prf path"))
    return false;
  int32_t format = 0, ne = 0, nc = 0, nch = 0;
  if (!in.i32(format, "the recording format") || !in.i32(ne, "the event count") ||
      !in.i32(nc, "the cluster count") || !in.i32(nch, "the channel count"))
    return false;
  // The file's format code is staged here, whereas versions 4 to 7 keep that of the loaded
  // recording.
  s.scalars.set_i32("recording_format", format);
  if (!stage_counts(in, s, ne, nc, nch)) return false;
  if (!read_event_rows(in, s, true)) return false;
  s.n_channel_entries = nch;
  s.has_channel_masked = true;
  if (!in.array(s.channel_masked, nch, "the channel masks") || !in.array(s.channel_noise, nch, "the channel noise"))
    return false;
  if (!in.scalars(group_a(), s.scalars, "the detection settings") ||
      !in.scalars(group_b(), s.scalars, "the display settings") ||
      !in.scalars(group_c(), s.scalars, "the clustering settings") ||
      !in.scalars(group_d(), s.scalars, "the sorting settings"))
    return false;
  s.has_legacy_1 = s.has_legacy_2 = s.has_legacy_3 = true;
  if (!in.array(s.legacy_1, nc, "the cluster values") || !in.array(s.legacy_2, nc, "the cluster values") ||
      !in.array(s.legacy_3, nc, "the cluster values"))
    return false;
  if (!in.i32(s.n_template_points, "the template length")) return false;
  if (s.n_template_points < 0 || s.n_template_points > max_template_points) {
    in.set_reason("its template length " + std::to_string(s.n_template_points) + " is outside 3.." +
                  std::to_string(max_template_points));
    return false;
  }
  s.has_templates = true;
  int64_t block = int64_t(nc) * nch * s.n_template_points;
  if (!in.array(s.templates, block, "the templates") || !in.array(s.template_sd, block, "the template spreads"))
    return false;
  s.has_channel_lists = true;
  // One entry for each cluster and channel, whatever the number in use; the counts in use,
  // n_template_channels, come later, after the cluster positions.
  if (!in.array(s.template_channels, int64_t(nc) * nch, "the template channel lists")) return false;
  s.has_cluster_shape = true;
  s.has_marks = true;
  if (!in.array(s.cluster_width, nc, "the cluster widths") ||
      !in.array(s.cluster_position, 2 * int64_t(nc), "the cluster positions") ||
      !in.array(s.n_template_channels, nc, "the template channel counts") ||
      !in.array(s.n_waveform_marks, nc, "the window mark counts") ||
      !in.array(s.waveform_marks, 3 * 50 * int64_t(nc), "the window marks") ||
      !in.array(s.waveform_mark_limits, 2 * 50 * int64_t(nc), "the window mark limits") ||
      !in.array(s.waveform_mark_time, 50 * int64_t(nc), "the window mark times") ||
      !in.array(s.waveform_mark_channel, 50 * int64_t(nc), "the window mark channels"))
    return false;
  if (!in.i32(s.n_bw_pairs, "the pair count")) return false;
  int64_t full = int64_t(nc) * (nc - 1) / 2;
  // A file may store 0 to say that it holds no pair values; any other count must cover every pair,
  // for instance 6 for 4 clusters. A partial list could not be matched to pair numbers.
  if (s.n_bw_pairs != 0 && s.n_bw_pairs != full) {
    in.set_reason("its pair count " + std::to_string(s.n_bw_pairs) + " is neither 0 nor " + std::to_string(full) +
                  " for " + std::to_string(nc) + " clusters");
    return false;
  }
  s.has_pairs = s.has_shift_lists = s.has_dont_overlap = true;
  const int64_t np = s.n_bw_pairs;
  if (!in.array(s.pair_correlation, np, "the pair correlations") || !in.array(s.pair_overlap, np, "the pair overlaps") ||
      !in.array(s.rms_template_shift, np, "the pair template shifts") ||
      !in.array(s.n_shift_template, np, "the pair shift clusters") ||
      !in.array(s.pair_user_distinct, np, "the pair distinctness flags") ||
      !in.array(s.pair_examined, np, "the pair examined flags") ||
      !in.array(s.bw_templates_dont_overlap, np, "the pair overlap flags"))
    return false;
  char reserved[recording_block_bytes];
  if (!in.scalars(template_shift_flags(), s.scalars, "the template shift flags") ||
      !in.scalars(group_e(), s.scalars, "the export settings") ||
      !in.bytes(reserved, recording_block_bytes, "the reserved block"))
    return false;
  std::string problem;
  // An unusable block does not refuse the file: the problem becomes a reported change and reading
  // goes on.
  s.block = decode_recording_block(reserved, problem);
  if (!problem.empty())
    s.changes.push_back("its reserved block records no usable value (" + problem +
                        "): what it says of the recording file is left out");
  // The message log is carried but not read back: the log in memory stays.
  int32_t nm = 0;
  if (!in.i32(nm, "the message-log count")) return false;
  // The count must be checked although the log is not kept, because it sets how far the skip below
  // goes: 40 lines are 10240 bytes.
  if (nm < 0 || nm > max_message_lines) {
    in.set_reason("its message-log count " + std::to_string(nm) + " is outside 0.." + std::to_string(max_message_lines));
    return false;
  }
  if (!in.skip(int64_t(nm) * text_length, "the message log")) return false;
  s.has_initial_event_time = true;
  if (!in.array(s.initial_event_time, ne, "the detection-time samples", true)) return false;
  // The file may end here, or inside the filter-history count or the
  // filter arrays: what it holds of them is not a history, and the one in
  // memory stays. The comments are the clusters' the file holds, whose
  // records it has none of: theirs are blank, not the previous sort's.
  s.reached_comments = true;
  if (in.at_end()) return true;
  // The shared ending of both notes about a shortened filter history.
  constexpr const char* kept = " is cut short by the end of the file: the filter history in memory is kept";
  int32_t nf = 0;
  // One to three bytes are left, too few for the count. The rest is not read, and the file is
  // still accepted.
  if (in.remaining() < 4) {
    s.changes.push_back(std::string("its filter-history count") + kept);
    return true;
  }
  if (!in.i32(nf, "the filter-history count")) return false;
  if (nf < 0 || nf > max_filter_history) {
    in.set_reason("its filter-history count " + std::to_string(nf) + " is outside 0.." +
                  std::to_string(max_filter_history));
    return false;
  }
  // A step takes 12 bytes, one 4-byte value in each of three arrays. With 5 steps announced and 50
  // bytes left, 60 are needed, so none is taken: the arrays lie one after another, and the first
  // ones alone would give operations without all their parameters.
  if (in.remaining() < 12 * int64_t(nf)) {
    s.changes.push_back("its filter history of " + std::to_string(nf) + (nf == 1 ? " step" : " steps") + kept);
    return true;
  }
  if (!in.array(s.filter_history_op, nf, "the filter history") ||
      !in.array(s.filter_history_p1, nf, "the filter history") ||
      !in.array(s.filter_history_p2, nf, "the filter history"))
    return false;
  // Set only once all three arrays are complete, so a history is taken whole or not at all.
  s.has_filter_history = true;
  s.n_filter_history = nf;
  return read_comment_records(in, s);
}

// ------------------------------------------------------------ versions 1 to 3

bool read_body_v1_to_v3(Source& in, Staging& s) {
  const int v = s.version;
  int32_t ne = 0, nc = 0, cc = 0;
  if (!in.i32(ne, "the event count") || !in.i32(nc, "the cluster count") || !in.i32(cc, "the current cluster"))
    return false;
  // The channel count is the loaded recording's, since the file gives none. The version 3
  // templates are read with this same number.
  if (!stage_counts(in, s, ne, nc, n_channels)) return false;
  s.scalars.set_i32("current_cluster", cc);
  if (!read_event_rows(in, s, false)) return false;
  if (v >= 2) {
    if (!in.array(s.event_time_offset, ne, "the event time offsets", true)) return false;
  } else {
    // Version 1 has no offsets, so every event gets 0. The extra entry is for the list counting
    // from 1.
    s.event_time_offset.assign(size_t(ne) + 1, 0.0f);
  }
  // Values with no place in the staging copy: 64 bytes per event and then 128 more, passed over to
  // reach the masks and noise.
  if (!in.skip(64 * int64_t(ne), "the per-event values") || !in.skip(128, "the reserved values")) return false;
  FileArray<uint32_t> masks;
  FileArray<float> noise;
  if (v >= 2 && !in.array(masks, old_channel_count, "the channel masks")) return false;
  // All 54 entries are read even when the recording has fewer channels, because the file always
  // contains them.
  if (!in.array(noise, old_channel_count, "the channel noise")) return false;
  // The 54 entries of these versions go to the recording's first channels.
  s.n_channel_entries = std::min(old_channel_count, n_channels);
  // For version 1 the mask array is empty, and this flag is what marks it as not read.
  s.has_channel_masked = v >= 2;
  s.channel_masked = masks;
  s.channel_noise = noise;
  static const std::vector<int> row10 = layout(
      {"noise_window_secs", "noise_measure", "static_noise", "threshold_mode", "fixed_threshold_uv",
       "threshold_noise_multiple", "lockout_distance_um", "detection_method", "alignment_method",
       "template_window_start_ms", "template_window_end_ms", "spatial_smooth_radius", "detection_window_width"});
  static const std::vector<int> row11 =
      layout({"pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale",
              "pc_display_y_scale", "unused_pc_display_value", "pc_display_offset_y", 16, 1, "n_pc_dimensions"});
  // merge_radius stands here and again in row15, so a version 3 file holds it twice.
  static const std::vector<int> row12 =
      layout({3, "merge_radius", 5, 6, 5, "unused_flag_4", 1, "subcluster_count_limit", 1});
  static const std::vector<int> row13 =
      layout({"proto_event_sigma_um", "proto_event_sigma_ms", 9, "autosort_first_pass_option", 1, "realign_method", 1,
              "unused_flag_2", "unused_flag_3", "min_cluster_size", "clustering_threshold", "unused_cluster_setting", 1,
              "mark_threshold", 1});
  static const std::vector<int> row14 = layout({"interpolation_depth", "interpolation_width"});
  static const std::vector<int> row15 = layout({"clustering_gain", "fixed_split_sigma", "starting_sigma",
                                                "max_cluster_iterations", "merge_radius", "cluster_convergence_distance"});
  static const std::vector<int> row16 =
      layout({"split_engine_auto_mode", "match_method", "unused_flag_6", "subsample_split_points"});
  if (!in.scalars(row10, s.scalars, "the detection settings") || !in.scalars(row11, s.scalars, "the display settings") ||
      !in.scalars(row12, s.scalars, "the clustering settings"))
    return false;
  // A version 1 body has no more settings, so those of the two skipped groups keep the values in
  // memory.
  if (v >= 2 && (!in.scalars(row13, s.scalars, "the sorting settings") ||
                 !in.scalars(row14, s.scalars, "the interpolation settings")))
    return false;
  if (v >= 3) {
    if (!in.scalars(row15, s.scalars, "the clustering settings") || !in.scalars(row16, s.scalars, "the split settings"))
      return false;
    std::vector<int32_t> rows;
    // A record is four 4-byte words per cluster: the centre channel, two position values and one
    // cluster value. Cluster k starts at word 4 * k, so the second cluster takes words 4 to 7.
    if (!in.array(rows, 4 * int64_t(nc), "the cluster records")) return false;
    s.has_centre_channels = s.has_cluster_shape = s.has_legacy_1 = true;
    s.centre_channels.resize(size_t(nc));
    s.cluster_position.resize(2 * size_t(nc));
    s.legacy_1.resize(size_t(nc));
    for (int32_t k = 0; k < nc; ++k) {
      s.centre_channels[size_t(k)] = rows[size_t(4 * k)];
      // The two position values were read as integers along with the rest of the record. Copying
      // their 8 bytes keeps the bit patterns; assigning the integers would convert them to other
      // numbers.
      std::memcpy(&s.cluster_position[size_t(2 * k)], &rows[size_t(4 * k + 1)], 8);
      s.legacy_1[size_t(k)] = rows[size_t(4 * k + 3)];
    }
    if (!in.i32(s.n_template_points, "the template length")) return false;
    // Without clusters a length outside the range does not refuse the file; it is clamped below
    // instead.
    if (nc > 0 && (s.n_template_points < 3 || s.n_template_points > max_template_points)) {
      in.set_reason("its template length " + std::to_string(s.n_template_points) + " is outside 3.." +
                    std::to_string(max_template_points));
      return false;
    }
    // Points fastest per cluster and channel here; the staging copy holds
    // the current order (cluster fastest).
    const int64_t np = nc > 0 ? s.n_template_points : 0, nch = n_channels;
    for (FileArray<float>* dst : {&s.templates, &s.template_sd}) {
      FileArray<float> raw;
      if (!in.array(raw, int64_t(nc) * nch * np, dst == &s.templates ? "the templates" : "the template spreads"))
        return false;
      dst->assign(raw.size(), 0.0f);
      size_t j = 0;
      for (int64_t k = 0; k < nc; ++k)
        for (int64_t c = 0; c < nch; ++c)
          for (int64_t p = 0; p < np; ++p) (*dst)[size_t((p * nch + c) * nc + k)] = raw[j++];
    }
    s.has_templates = true;
    // Brings the length the range check let through into the permitted range before it goes on to
    // the later steps.
    if (nc == 0) s.n_template_points = std::clamp(s.n_template_points, 0, int32_t(max_template_points));
  }
  return true;
}

}  // namespace work_file

// ------------------------------------------------------------ the reader

namespace {

// The test of channel overlap of every cluster pair, by pair number (the
// template stage's routine, installed at start-up).
void recompute_pair_overlap_flags() {
  // An unset hook means the step is left out without a message; the same holds for the two helpers
  // below.
  if (work_file_steps.recompute_pair_overlap_flags) work_file_steps.recompute_pair_overlap_flags();
}

void get_all_template_channels_step() {
  if (work_file_steps.get_all_template_channels) work_file_steps.get_all_template_channels();
}

// Does nothing without events. It reads the live n_events, so it must be called after the commit.
void get_search_limits_step() {
  if (n_events > 0 && reader_thread_steps.get_search_limits_for_cc) reader_thread_steps.get_search_limits_for_cc();
}

// The counts as the file holds them (events outside the recording are
// reported after them).
void after_version_8(int32_t events_read) {
  add_message("# of events = " + int_text(events_read, 10));
  add_message("# of clusters = " + int_text(n_clusters, 6));
  get_search_limits_step();
}

// Derives what the oldest versions lack, in dependent order. Templates must exist before the
// overlap test at the end: version 3 brought them, while for versions 1 and 2 they are made here
// from the events.
void after_versions_1_to_3(int version, const std::string& file_name) {
  set_template_length();
  make_near_channels();
  get_all_template_channels_step();
  // The selection starts at cluster 1, whatever current cluster the file stored.
  current_cluster = 1;
  second_cluster = 1;
  if (version <= 2) {
    if (n_clusters > 0 && work_file_steps.make_all_templates) work_file_steps.make_all_templates();
    platform::run_log_write("Finished calculating templates");
  }
  get_search_limits_step();
  add_log_line("Reading work file " + file_name);
  platform::run_log_write("getting template overlap state");
  recompute_pair_overlap_flags();
}

// These versions store templates but neither channel lists nor overlap flags. The lists are made
// first because the test after them is about the clusters' channels.
void after_versions_4_to_7() {
  get_all_template_channels_step();
  recompute_pair_overlap_flags();
  get_search_limits_step();
}

// The note a version 8 file brought of the file an export wrote, against
// the recording file in memory: the steps it counts are taken as held only
// by the file written, as it was written. What is not taken is said (the
// caller says it before it asks to repeat the filtering).
void check_written_file_note(std::vector<std::string>& changes) {
  WrittenRecording before;
  const WrittenNoteCheck check = check_written_recording_note(before);
  const std::string here = unpadded_text(recording_file_path);
  const int32_t n = before.filter_steps;
  const std::string counted = "the " + std::to_string(n) + (n == 1 ? " filter step " : " filter steps ");
  const std::string verb = n == 1 ? " is" : " are";
  // The noted count may exceed the history in memory, so the list of steps stops at the shorter:
  // with 5 noted and 3 in memory, steps 1 to 3 are named.
  const std::string steps = " (" + filter_steps_text(1, std::min(n, n_filter_history)) + ")";
  switch (check) {
    case WrittenNoteCheck::none:
    case WrittenNoteCheck::fits:
      break;
    case WrittenNoteCheck::moved:
      // Goes to the run log only and not into the changes, because the steps are still taken as
      // held and nothing is lost to the user.
      platform::run_log_write("The recording file " + here + " is the file the export wrote as " + before.path +
                              " (the same size and modification time): " + counted + "it was written with" +
                              verb + " taken as held");
      break;
    case WrittenNoteCheck::replaced:
      changes.push_back("the recording file " + here +
                        " is no longer the file the export wrote there (its size or modification time is not the "
                        "one noted): " + counted + "that file was written with" + steps + verb +
                        " not taken as held by it");
      break;
    case WrittenNoteCheck::elsewhere:
      changes.push_back("the recording file " + here + " is not at the path the export wrote, " + before.path + ": " +
                        counted + "noted as held by that file" + steps + verb + " not taken as held by it");
      break;
  }
}

}  // namespace

void read_work_file(const std::string& file_name, bool& ok, bool& declined, std::string& reason,
                    std::vector<std::string>* changes) {
  read_work_file(file_name, ok, declined, reason, changes, EventLabelsOnRead::cleared);
}

// Does the work for all the overloads. ok becomes true only at the end; a user's no sets declined
// and leaves reason empty, while every other early return gives a reason. Up to commit_staging the
// file's contents are only in the staging copy, so the checks that can refuse it must stay ahead
// of that call.
void read_work_file(const std::string& file_name, bool& ok, bool& declined, std::string& reason,
                    std::vector<std::string>* changes, EventLabelsOnRead labels) {
  ok = false;
  declined = false;
  reason.clear();
  if (changes) changes->clear();
  Source in;
  if (!in.open(file_name, reason)) return;
  char header[24];
  std::string saved_name;
  // The header and name take 280 bytes together; a shorter file is refused here.
  if (!in.bytes(header, 24, "the header") || !in.text(saved_name, text_length, "the recording's name")) {
    reason = "the file is shorter than a work file's header";
    return;
  }
  // The comparison ignores folder and extension, so the question comes only when the bare names
  // differ.
  if (!same_file_name(saved_name, recording_file_path)) {
    platform::run_log_write("Saved filename: " + saved_name);
    platform::run_log_write("data filename: " + recording_file_path);
    int a = platform::message_box("Continue reading work file?", "Warning: filename mismatch",
                                  platform::mb_yes_no | platform::mb_icon_question);
    if (a != platform::answer_yes) {
      declined = true;
      return;
    }
  }
  int version = work_file_version(header);
  if (version == 0) {
    reason = "it is not a work file (its first bytes are not a work-file header)";
    return;
  }
  if (verbose_run_log) {
    platform::run_log_write(" ");
    platform::run_log_write("Reading Version " + int_text(version, 2) + " workfile");
  }

  // Taken after the question, so the lock is not held while the user decides. It covers everything
  // from capturing the settings to recording the pairs, so that the state compared and the state
  // replaced are the same.
  SortingStateLock lock(command_lock_wait);
  if (!lock.owns()) {
    reason = "the sorting state is being changed by running work";
    return;
  }
  Staging s;
  s.version = version;
  s.file_name = file_name;
  s.reset_subcluster_labels = labels == EventLabelsOnRead::cleared;
  s.before.capture();
  // Starting from the settings in memory means that one the file does not store keeps its value.
  // s.before stays as captured, and check_loaded_settings compares the loaded ones with it.
  s.scalars = s.before;
  bool read = version == 8 ? read_body_v8(in, s) : version <= 3 ? read_body_v1_to_v3(in, s) : read_body_v4_to_v7(in, s);
  if (!read) {
    reason = in.reason().empty() ? "it cannot be read" : in.reason();
    return;
  }
  // The same checks for every version: what cannot be used refuses the
  // file; what can be left out or put back is, and is said.
  std::string why = check_staged_values(s);
  if (!why.empty()) {
    reason = why;
    return;
  }
  // Events saved in the other layout of an event-based recording are put
  // on their own waveforms in the layout in memory, or the file is refused.
  if (!settle_event_layout(s, reason)) return;
  if (!prepare_commit(s, reason)) return;
  mend_staged_values(s);
  check_loaded_settings(s.scalars, s.before, s.n_clusters, n_channels, s.changes);
  if (!commit_staging(s)) {
    reason = "there is not enough memory for the events";
    return;
  }
  if (version == 8) {
    check_written_file_note(s.changes);
    add_message("Reading V8 work file " + file_name);
    // Adding the removed events back gives the count the file held: 990 kept and 10 removed are
    // reported as 1000.
    after_version_8(s.n_events + s.events_removed);
    if (s.events_removed > 0) platform::run_log_write(events_removed_line(s.events_removed));
  } else if (version <= 3) {
    after_versions_1_to_3(version, file_name);
  } else {
    after_versions_4_to_7();
    add_message("Reading V" + std::to_string(version) + " work file " + file_name);
  }
  // The state's events, templates, channel lists and masks are in place,
  // and so are its status lists (read, or computed here): each cluster's
  // pairs are recorded as computed from them, as a make records them, so
  // that the pairs of a template made again once the record is settled are
  // computed again.
  note_all_pairs_computed();
  ok = true;
  // Released before the message box, which waits for the user and would otherwise keep other work
  // from the sorting state.
  lock.unlock();
  // A caller that passes a list gets the changes and must report them itself. Without one they are
  // shown here, and that call also writes them to the run log.
  if (changes) {
    *changes = std::move(s.changes);
  } else if (!s.changes.empty()) {
    platform::message_box(work_file_changes_text(file_name, s.changes), "Brindlewick work file",
                          platform::mb_ok | platform::mb_icon_warning);
  }
}

// Passes no list, so any changes are shown in a message box; event labels are cleared, as in the
// overload it calls.
void read_work_file(const std::string& file_name, bool& ok, bool& declined, std::string& reason) {
  read_work_file(file_name, ok, declined, reason, nullptr);
}

// Drops the reason: the caller learns only whether the read succeeded or was declined.
void read_work_file(const std::string& file_name, bool& ok, bool& declined) {
  std::string reason;
  read_work_file(file_name, ok, declined, reason, nullptr);
}

bool work_file_history_taken = false;

// Does more than build text: every change is also written to the run log, so calling it twice logs
// them twice. The text lists at most 12; with 15 changes it ends in "and 3 more", and with exactly
// 12 that line is left out.
std::string work_file_changes_text(const std::string& file_name, const std::vector<std::string>& changes) {
  constexpr size_t shown = 12;
  std::string text = "Read " + file_name + " with these changes:";
  for (size_t i = 0; i < changes.size() && i < shown; ++i) text += "\n - " + changes[i];
  if (changes.size() > shown) text += "\n - and " + std::to_string(changes.size() - shown) + " more (see the run log)";
  for (const std::string& c : changes) platform::run_log_write("Work file " + file_name + ": " + c);
  return text;
}
