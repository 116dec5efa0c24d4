// Work files of versions 1 to 7 built from their byte layouts, for the
// tests of the older versions and the work-file fuzz target: every setting
// carries a value of its own within the range the program allows (so each
// can be found where it belongs), reserved words carry a value that must
// land nowhere.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "persistence/work_file_items.h"

namespace old_files {

// The channel count of the recording the files are built for.
inline int32_t channels = 4;

// All four bytes are equal, so the pattern reads the same in either byte order. As an integer it
// is 2139062143 and as a real about 3.4e38, far beyond the 100000 at which int_value and
// float_value cap a range.
constexpr uint32_t poison = 0x7F7F7F7Fu;

// The index is used without a check, so the name must be one that item_index knows. A misspelt row
// in the lists below would end up here.
inline const work_file::ScalarItem& item_named(const std::string& name) {
  return work_file::scalar_items()[size_t(work_file::item_index(name.c_str()))];
}

// The value each setting carries: within the range the program allows,
// and different from every other setting's.
inline int32_t int_value(const std::string& name) {
  // These names are answered before any range is looked up, so a value added here must itself be
  // one the program accepts.
  static const std::map<std::string, int32_t> chosen = {
      {"noise_measure", 1},         {"threshold_mode", -1},      {"detection_method", 5},
      {"alignment_method", 8},      {"realign_method", 6},       {"event_realign_method", 9},
      {"match_method", 6},          {"n_pc_dimensions", 4},      {"interpolation_depth", 12},
      {"interpolation_width", 7},   {"current_cluster", 2},      {"current_channel", 3},
      {"recording_format", 12},     {"pc_point_selection", 3},
  };
  auto it = chosen.find(name);
  if (it != chosen.end()) return it->second;
  // The hash gives 0 to 8999. It is stable within one run but may differ between standard
  // libraries, so an expected value has to come from this function and not from a literal.
  const int32_t h = int32_t(std::hash<std::string>{}(name) % 9000);
  const work_file::ScalarItem& item = item_named(name);
  const SettingRange& r = *item.range;
  // The cap at 100000 either way keeps the difference and the casts below well inside 32 bits,
  // even for a setting whose range is practically unlimited.
  const double lo = std::max(r.lo, -100000.0), hi = std::min(r.hi, 100000.0);
  // The + 1 makes the upper bound reachable. For a range of 0 to 10 there are 11 values, so a hash
  // of 8999 gives 8999 % 11 = 1. A range at least as wide as the cap on both sides falls through
  // to 1000 + h.
  if (r.lo > -100000.0 || r.hi < 100000.0)
    return int32_t(lo) + int32_t(h % std::min<int64_t>(9000, int64_t(hi - lo) + 1));
  return 1000 + h;
}
// Reals: a fraction of the allowed range (below 15 kHz for the high-pass
// corner, the window from before to after the alignment point).
inline float float_value(const std::string& name) {
  const size_t h = std::hash<std::string>{}(name) % 9000;
  // The start lies between -0.25 and about -1.15 and the end between 0.25 and about 1.15, so the
  // window has its start before its end whatever the hashes are.
  if (name == "template_window_start_ms") return -0.25f - float(h) / 10000.0f;
  if (name == "template_window_end_ms") return 0.25f + float(h) / 10000.0f;
  if (name == "high_pass_f0") return 0.25f + float(h) / 1000.0f;
  const work_file::ScalarItem& item = item_named(name);
  const SettingRange& r = *item.range;
  // The fraction runs from 1/9002 to 9000/9002, never 0 or 1, which keeps the value off both ends
  // of the range.
  const float fraction = (float(h) + 1.0f) / 9002.0f;
  const double lo = std::max(r.lo, -100000.0), hi = std::min(r.hi, 100000.0);
  if (r.lo > -100000.0 || r.hi < 100000.0) return float(lo) + fraction * float(hi - lo);
  // Halves up to 8999.5 are exact in a float, so these values can be compared for equality after a
  // round trip.
  return 0.5f + float(h);
}
// An odd hash means true. Two values cannot tell one flag from another, so a flag shows less about
// its place in the file than a number does.
inline bool bool_value(const std::string& name) { return std::hash<std::string>{}(name + "b") % 2 == 1; }

// A little-endian byte builder that writes layout rows: "i:name", "f:name",
// "b:name" carry their setting's value ("!" after the type marks a first
// copy of a repeated item, which carries a decoy), "r:N" N reserved words.
struct Builder {
  // The bytes written so far. The build functions take differences of its size to measure
  // sections.
  std::string b;
  // Keyed by the bare name without the type prefix. An entry replaces the generated value in every
  // row of that name, and a decoy is then derived from the replacement. Flags have no such
  // override.
  std::map<std::string, int32_t> ints;  // settings given another value
  std::map<std::string, float> reals;
  // The bytes are copied as the host holds them, so the output is little-endian when the host is.
  void i32(int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
  void f32(float v) { b.append(reinterpret_cast<const char*>(&v), 4); }
  void u32(uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
  // The resize pads with blanks and also cuts a longer string, so the field is exactly n bytes and
  // whatever follows stays at its offset.
  void text(const std::string& s, size_t n = 256) {
    std::string t = s;
    t.resize(n, ' ');
    b += t;
  }
  void rows(const std::vector<std::string>& rows) {
    for (const std::string& r : rows) {
      char type = r[0];
      // In "i!:realign_method" the second character is the mark and the name starts at index 3; in
      // "i:realign_method" it starts at index 2.
      bool decoy = r[1] == '!';
      std::string name = r.substr(decoy ? 3 : 2);
      if (type == 'r') {
        // For a reserved row the name part is a count of four-byte words: "r:8" writes 32 bytes.
        for (int k = 0; k < std::stoi(name); ++k) u32(poison);
      } else if (type == 'i') {
        int32_t v = ints.count(name) ? ints.at(name) : int_value(name);
        // A decoy is off by one, so a reader that keeps the first copy instead of the later one
        // ends up with a visibly different value.
        i32(decoy ? v + 1 : v);
      } else if (type == 'f') {
        float v = reals.count(name) ? reals.at(name) : float_value(name);
        f32(decoy ? v + 0.25f : v);
      } else {
        // Any type letter other than r, i and f lands here. True is written as a word with all
        // bits set, and a decoy is the opposite flag.
        u32((decoy ? !bool_value(name) : bool_value(name)) ? 0xFFFFFFFFu : 0u);
      }
    }
  }
};

// Rows 14 to 68 of version 7, from the layout table.
inline const std::vector<std::string> v7_scalars = {
    "i:noise_window_secs", "i:noise_measure", "b:static_noise", "i:threshold_mode", "f:fixed_threshold_uv",
    "f:threshold_noise_multiple", "i:lockout_distance_um", "i:detection_method", "f:template_window_start_ms",
    "f:template_window_end_ms", "f:spatial_smooth_radius", "f:high_pass_f0", "f:unused_filter_setting",
    "i:detection_window_width", "i:current_cluster", "i:current_channel", "i:alignment_method",
    "i:event_realign_method", "i!:realign_method", "f:pc_display_angle", "f:pc_display_offset_x",
    "f!:pc_display_offset_y", "f:pc_display_x_scale", "f:pc_display_y_scale", "f:unused_pc_display_value",
    "f:pc_display_offset_y", "i:n_pc_dimensions", "i:interpolation_depth", "i:interpolation_width",
    "f!:clustering_gain", "f:fixed_split_sigma", "f:starting_sigma", "i:max_cluster_iterations", "f:merge_radius",
    "f:cluster_convergence_distance", "f:clustering_gain", "r:1", "b:unused_flag_4", "r:4", "b:unused_flag_5",
    "r:5", "i:subcluster_count_limit", "f:proto_event_sigma_um", "f:proto_event_sigma_ms", "r:2",
    "b:autosort_first_pass_option", "i:realign_method", "i:min_cluster_size", "i:clustering_threshold",
    "f:unused_cluster_setting", "f:mark_threshold", "b:split_engine_auto_mode", "i:match_method", "b:unused_flag_6",
    "b:subsample_split_points"};

// The same rows in versions 4 to 6.
inline const std::vector<std::string> v6_scalars = {
    "i:noise_window_secs", "i:noise_measure", "b:static_noise", "i:threshold_mode", "f:fixed_threshold_uv",
    "f:threshold_noise_multiple", "i:lockout_distance_um", "i:detection_method", "f:template_window_start_ms",
    "f:template_window_end_ms", "f:spatial_smooth_radius", "f:high_pass_f0", "f:unused_filter_setting",
    "i:detection_window_width", "r:2", "i:current_cluster", "i:current_channel", "i:alignment_method",
    "i:event_realign_method", "i!:realign_method", "f:pc_display_angle", "f:pc_display_offset_x",
    "f!:pc_display_offset_y", "f:pc_display_x_scale", "f:pc_display_y_scale", "f:unused_pc_display_value",
    "f:pc_display_offset_y", "r:8", "i:n_pc_dimensions", "i!:interpolation_depth", "i!:interpolation_width", "r:8",
    "f!:clustering_gain", "f:fixed_split_sigma", "f:starting_sigma", "i:max_cluster_iterations", "f:merge_radius",
    "f:cluster_convergence_distance", "r:2", "f:clustering_gain", "r:3", "b:unused_flag_4", "r:4",
    "b:unused_flag_5", "r:7", "i:subcluster_count_limit", "r:1", "f:proto_event_sigma_um",
    "f:proto_event_sigma_ms", "r:7", "b:autosort_first_pass_option", "i:realign_method", "r:1", "b:unused_flag_2",
    "b:unused_flag_3", "i:min_cluster_size", "i:clustering_threshold", "f:unused_cluster_setting", "r:1",
    "f:mark_threshold", "r:1", "b:split_engine_auto_mode", "i:match_method", "b:unused_flag_6",
    "b:subsample_split_points"};

// Rows 88 to 111.
inline const std::vector<std::string> v7_strategy = {
    "r:1", "b:use_template_shift", "b:unused_flag_7", "f:unused_strategy_value_4", "f:lockout_time_ms",
    "f:distinct_overlap_threshold", "f:unused_strategy_value_1", "f:unused_strategy_value_2",
    "f:unused_strategy_value_3", "f:distinct_correlation_threshold", "f:unused_strategy_value_5",
    "i:recluster_if_deleted", "i:pc_point_limit", "b:use_equal_numbers_for_overlap", "f:realignment_window_ms",
    "b:remove_duplicates_before_export", "b:save_work_file_after_export", "b:use_multiplicative_matching",
    "f:alignment_sd_limit", "f:mask_noise_level_uv", "b:use_spatiotemporal_lockout", "b:channel_registration_cog",
    "b:delete_large_events", "f:large_event_limit_uv"};
// Used for versions 5 and 6. The interpolation settings have their valid copy here, which is why
// v6_scalars marks its own as decoys, and a reserved word stands where version 7 has
// distinct_correlation_threshold. That makes 26 words against 24 in version 7.
inline const std::vector<std::string> v6_strategy = {
    "r:1", "b:use_template_shift", "b:unused_flag_7", "f:unused_strategy_value_4", "f:lockout_time_ms",
    "f:distinct_overlap_threshold", "f:unused_strategy_value_1", "f:unused_strategy_value_2",
    "f:unused_strategy_value_3", "r:1", "f:unused_strategy_value_5", "i:recluster_if_deleted",
    "i:interpolation_depth", "i:interpolation_width", "i:pc_point_limit", "b:use_equal_numbers_for_overlap",
    "f:realignment_window_ms", "b:remove_duplicates_before_export", "b:save_work_file_after_export",
    "b:use_multiplicative_matching", "f:alignment_sd_limit", "f:mask_noise_level_uv", "b:use_spatiotemporal_lockout",
    "b:channel_registration_cog", "b:delete_large_events", "f:large_event_limit_uv"};
// Three words in all. The interpolation settings are not among them, so in version 4 the copy in
// the scalar rows has to be the valid one.
inline const std::vector<std::string> v4_strategy = {"r:1", "b:use_template_shift", "b:unused_flag_7"};

// The names (and types) a list of rows sets.
inline std::map<std::string, char> names_of(const std::vector<std::vector<std::string>>& lists) {
  // Both copies of a repeated item share one key because the "!" is stripped with the prefix, and
  // reserved rows are left out.
  std::map<std::string, char> m;
  for (auto& l : lists)
    for (auto& r : l)
      if (r[0] != 'r') m[r.substr(r[1] == '!' ? 3 : 2)] = r[0];
  return m;
}

// The defaults give a small version 7 file. Some members matter only for certain versions:
// n_features up to 6, comments from 5 on. With pairs off, the pair count is written as 0 and no
// pair values follow.
struct OldFile {
  int version = 7;
  int32_t ne = 3, nc = 2, np = 4, n_features = 2;
  bool pairs = true;
  int32_t nm = 2;
  bool initial = true;
  std::vector<std::pair<int32_t, std::string>> comments = {{2, "old comment"}};
  // Must hold no more entries than the block itself, 100 in version 7 and 500 before, since
  // build_old copies them by index. Words not given stay 0.
  std::vector<int32_t> word_block;  // overrides of the word block (word n at index n - 1)
  std::map<std::string, int32_t> ints;  // settings given another value
  std::map<std::string, float> reals;
  size_t cut_after_log = 0;  // > 0: the file ends this many message lines into the log
};

// Sizes in bytes, except strategy_words, which counts four-byte words.
struct Sizes {
  size_t rows_1_to_7 = 0, scalars = 0, strategy_words = 0, word_block = 0;
};

// A whole file of version 4 to 7.
inline std::string build_old(const OldFile& f, const std::string& recording, Sizes* sizes = nullptr) {
  Builder w;
  w.ints = f.ints;
  w.reals = f.reals;
  // The name, the V and one digit fill the 24 bytes exactly, so a single-digit version needs no
  // padding.
  w.text("Brindlewick work file V" + std::to_string(f.version), 24);
  w.text(recording);
  // Measuring starts after the header and the recording path. Up to the event arrays that gives 3
  // * 256 + 4 * 4 = 784 bytes in version 7, and 788 before it because of n_features.
  size_t at = w.b.size();
  w.text("/old/x.dat");
  w.text("");
  w.text("/old/x.prf");
  w.i32(3);  // a stored format code that is not kept
  w.i32(f.ne);
  w.i32(f.nc);
  w.i32(channels);
  if (f.version <= 6) w.i32(f.n_features);
  if (sizes) sizes->rows_1_to_7 = w.b.size() - at;
  for (int i = 1; i <= f.ne; ++i) w.i32(100 * i);
  for (int i = 1; i <= f.ne; ++i) w.i32(1 + i % channels);
  // The remainder includes 0. With three events and nc = 2 the numbers are 1, 2, 0, so an event
  // belonging to no cluster is covered too.
  for (int i = 1; i <= f.ne; ++i) w.i32(i % (f.nc + 1));
  for (int i = 1; i <= f.ne; ++i) w.f32(0.125f * float(i));
  if (f.version <= 6)
    for (int i = 0; i < f.ne * f.n_features + 2 * f.n_features; ++i) w.u32(poison);
  for (int c = 1; c <= channels; ++c) w.u32(c == 3 ? 0xFFFFFFFFu : 0u);
  for (int c = 1; c <= channels; ++c) w.f32(4.0f + float(c));
  at = w.b.size();
  // A copy, because version 4 strips the "!" from its two interpolation rows and the shared list
  // must stay as it is for later calls.
  std::vector<std::string> scalars = f.version == 7 ? v7_scalars : v6_scalars;
  // Version 4 holds no second copy of the interpolation settings.
  if (f.version == 4)
    for (auto& r : scalars)
      if (r.rfind("i!:interpolation_", 0) == 0) r.erase(1, 1);
  w.rows(scalars);
  if (sizes) sizes->scalars = w.b.size() - at;
  for (int k = 1; k <= f.nc; ++k) w.i32(-k);
  for (int k = 1; k <= f.nc; ++k) w.f32(0.5f * float(k));
  if (f.version >= 6)
    for (int k = 1; k <= f.nc; ++k) w.f32(1.5f * float(k));
  w.i32(f.np);
  // The cluster index runs fastest here. Each value spells out its indices, so a reader that swaps
  // two axes is caught: sd 1, cluster 2, channel 3, point 4 gives 12034. This holds while np is
  // below 10 and channels below 100.
  for (int sd = 0; sd < 2; ++sd)
    for (int p = 1; p <= f.np; ++p)
      for (int c = 1; c <= channels; ++c)
        for (int k = 1; k <= f.nc; ++k) w.f32(float(sd * 10000 + k * 1000 + c * 10 + p));
  for (int k = 1; k <= f.nc; ++k) w.i32(1 + k % channels);  // centre channels
  for (int k = 1; k <= f.nc; ++k) w.f32(20.0f + float(k));
  for (int k = 1; k <= f.nc; ++k) {
    w.f32(float(k));
    w.f32(100.0f + float(k));
  }
  for (int k = 1; k <= f.nc; ++k) w.i32(k);  // mark counts
  // All 50 slots are written for each cluster whatever its mark count says, so the section has a
  // fixed size per cluster.
  for (int k = 1; k <= f.nc; ++k)
    for (int m = 1; m <= 50; ++m)
      for (int v = 1; v <= 3; ++v) w.i32(k * 1000 + m * 10 + v);
  for (int k = 1; k <= f.nc; ++k)
    for (int m = 1; m <= 50; ++m) {
      w.i32(-m);
      w.i32(m);
    }
  for (int k = 1; k <= f.nc; ++k)
    for (int m = 1; m <= 50; ++m) w.f32(0.01f * float(m));
  for (int k = 1; k <= f.nc; ++k)
    for (int m = 1; m <= 50; ++m) w.i32(m % (channels + 1));
  // One entry per unordered pair: nc = 2 gives 1 and nc = 3 gives 3, while nc of 0 or 1 gives
  // none.
  int32_t npair = f.pairs ? f.nc * (f.nc - 1) / 2 : 0;
  w.i32(npair);
  for (int k = 1; k <= npair; ++k) w.f32(0.1f * float(k));
  for (int k = 1; k <= npair; ++k) w.f32(0.2f * float(k));
  for (int k = 1; k <= npair; ++k) w.u32(k % 2 ? 0xFFFFFFFFu : 0u);
  // The complement of the flags just before, so mixing up the two arrays shows.
  for (int k = 1; k <= npair; ++k) w.u32(k % 2 ? 0u : 0xFFFFFFFFu);
  at = w.b.size();
  w.rows(f.version == 7 ? v7_strategy : f.version >= 5 ? v6_strategy : v4_strategy);
  if (sizes) sizes->strategy_words = (w.b.size() - at) / 4;
  at = w.b.size();
  std::vector<int32_t> block(f.version == 7 ? 100 : 500, 0);
  for (size_t i = 0; i < f.word_block.size(); ++i) block[i] = f.word_block[i];
  for (int32_t v : block) w.i32(v);
  if (sizes) sizes->word_block = w.b.size() - at;
  w.i32(f.nm);
  for (int m = 1; m <= f.nm; ++m) {
    if (f.cut_after_log > 0 && size_t(m) > f.cut_after_log - 1) return w.b;
    w.text("saved line " + std::to_string(m));
  }
  if (f.initial && (f.version == 4 || f.ne > 0))
    for (int i = 1; i <= f.ne; ++i) w.i32(100 * i - 3);
  if (f.version >= 5)
    for (auto& [k, text] : f.comments) {
      // Length, key, then the text without padding: "old comment" takes 4 + 4 + 11 bytes. No count
      // or end mark is written, so the comments run to the end of the file.
      w.i32(int32_t(text.size()));
      w.i32(k);
      w.b += text;
    }
  return w.b;
}

// Versions 1 to 3: 54 channel entries, no channel count, older rows.
inline std::string build_v1_to_v3(int version, const std::string& recording, int32_t ne, int32_t nc, int32_t np,
                                  const std::map<std::string, float>& reals = {}) {
  Builder w;
  // Only reals can be overridden here. The version 1 header has a zero byte inside it, so its
  // string is built with an explicit length of 24; without that it would stop at the zero.
  w.reals = reals;
  if (version == 1)
    w.b += std::string("Brindlewick work file\0  ", 24);
  else
    w.text("Brindlewick work file V" + std::to_string(version), 24);
  w.text(recording);
  w.i32(ne);
  w.i32(nc);
  w.i32(2);  // current cluster
  for (int i = 1; i <= ne; ++i) w.i32(50 * i);
  for (int i = 1; i <= ne; ++i) w.i32(1 + i % channels);
  for (int i = 1; i <= ne; ++i) w.i32(i % (nc + 1));
  if (version >= 2)
    for (int i = 1; i <= ne; ++i) w.f32(-0.5f);
  // The same shape as the feature block in build_old with n_features fixed at 16: 16 words per
  // event plus 2 * 16. Three events give 80 words.
  for (int i = 0; i < 16 * ne + 32; ++i) w.u32(poison);
  if (version >= 2)
    for (int c = 1; c <= 54; ++c) w.u32(c == 2 ? 0xFFFFFFFFu : 0u);
  // The per-channel arrays have 54 entries whatever channels is, and the file holds no channel
  // count to say otherwise.
  for (int c = 1; c <= 54; ++c) w.f32(float(c));
  w.rows({"i:noise_window_secs", "i:noise_measure", "b:static_noise", "i:threshold_mode", "f:fixed_threshold_uv",
          "f:threshold_noise_multiple", "i:lockout_distance_um", "i:detection_method", "i:alignment_method",
          "f:template_window_start_ms", "f:template_window_end_ms", "f:spatial_smooth_radius",
          "i:detection_window_width"});
  w.rows({"f:pc_display_angle", "f:pc_display_offset_x", "f!:pc_display_offset_y", "f:pc_display_x_scale",
          "f:pc_display_y_scale", "f:unused_pc_display_value", "f:pc_display_offset_y", "r:16", "r:1",
          "i:n_pc_dimensions"});
  // From version 3 on the valid merge_radius comes later, with the clustering settings, so this
  // one becomes a decoy. In versions 1 and 2 it is the sole copy.
  w.rows({"r:3", version >= 3 ? "f!:merge_radius" : "f:merge_radius", "r:5", "r:6", "r:5", "b:unused_flag_4", "r:1",
          "i:subcluster_count_limit", "r:1"});
  if (version >= 2) {
    w.rows({"f:proto_event_sigma_um", "f:proto_event_sigma_ms", "r:9", "b:autosort_first_pass_option", "r:1",
            "i:realign_method", "r:1", "b:unused_flag_2", "b:unused_flag_3", "i:min_cluster_size",
            "i:clustering_threshold", "f:unused_cluster_setting", "r:1", "f:mark_threshold", "r:1"});
    w.rows({"i:interpolation_depth", "i:interpolation_width"});
  }
  if (version >= 3) {
    w.rows({"f:clustering_gain", "f:fixed_split_sigma", "f:starting_sigma", "i:max_cluster_iterations",
            "f:merge_radius", "f:cluster_convergence_distance"});
    w.rows({"b:split_engine_auto_mode", "i:match_method", "b:unused_flag_6", "b:subsample_split_points"});
    // Each cluster's four values stand together as one record here, whereas build_old writes a
    // separate array for each quantity. Versions 1 and 2 end before this point, so np has no
    // effect on them.
    for (int k = 1; k <= nc; ++k) {
      w.i32(1 + k % channels);
      w.f32(float(k));
      w.f32(10.0f * float(k));
      w.i32(-k);
    }
    w.i32(np);
    // Points fastest for each cluster and channel.
    for (int sd = 0; sd < 2; ++sd)
      for (int k = 1; k <= nc; ++k)
        for (int c = 1; c <= channels; ++c)
          for (int p = 1; p <= np; ++p) w.f32(float(sd * 10000 + k * 1000 + c * 10 + p));
  }
  return w.b;
}


}  // namespace old_files
