// Reading and writing the parameter and preferences files. Each file is
// described once, as a table of items in file order; encoding and decoding
// walk that table with explicit 4-byte little-endian fields. Files are
// written under a temporary name and renamed over the old one, so a failed
// write never leaves a damaged settings file. No code here changes the
// process's current folder: the files are named by full path in
// program_folder.
#include "app/settings_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "analyses/correlogram_settings.h"
#include "core/settings_guard.h"
#include "core/autosort_settings.h"
#include "core/split_settings.h"
#include "conditioning/filter_settings.h"
#include "detection/detection_settings.h"
#include "core/display_settings.h"
#include "graphics/window_layout.h"
#include "numerics/sinc_interpolation.h"
#include "core/pair_settings.h"
#include "platform/platform.h"
#include "core/review_settings.h"
#include "core/setting_ranges.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "app/startup.h"
#include "core/template_settings.h"

// Copies the program's live settings to and from two flat files of 4-byte words. Saving encodes a
// table's current values and hands the bytes to write_file_bytes; reading lets decode store the
// file's words straight into the settings, then applies the corrections (parameters) or the window
// clamp (preferences). The tables are rebuilt on each call and hold pointers to the settings, so
// no second copy of the values lives between calls. program_folder_writable gates both saves; it
// starts true, so a save made before check_program_folder_writable has run is still tried.
const char* const parameter_file_name = "bw_parameters.sav";
const char* const prefs_file_name = "bw_prefs.sav";

namespace {

// The order matters: layout_of turns a kind into its letter by using the enumerator's number as an
// index. A marker is a word that fills a place in the file but belongs to no setting.
enum class Kind { marker, int32, colour, real32, logical32 };

// One 4-byte item of a settings file: where its value lives, its name for
// the run log, and the declared range of its setting (core/setting_ranges),
// which a value read from the file must lie in. The parameter file's
// corrected items are checked after the corrections instead.
struct Item {
  Kind kind;
  // Points at the live setting itself, so storing through it changes the program's state at once.
  // Null for a marker, which is why the helpers below test the kind before they touch it.
  void* value;
  const char* name = "";
  // Null for a marker; value_text and range_text dereference it, so they may be called only for
  // items that have a setting.
  const SettingRange* range = nullptr;
  // Makes decode accept the word unchecked, leaving it to correct_parameter_values. all_in_range
  // ignores this flag and checks such items like the others.
  bool corrected = false;
};

Item marker() { return {Kind::marker, nullptr}; }
// The name serves both the log and the lookup of the range, so it has to be the one under which
// the setting's range is declared. Settings whose item name differs from that need a helper that
// passes the two separately.
Item i32(int32_t& v, const char* name) { return {Kind::int32, &v, name, &setting_range(name)}; }
// The colours share one range, so the name is used for the log and the layout alone and may carry
// an index.
Item colour(uint32_t& v, const char* name) { return {Kind::colour, &v, name, &setting_range("subcluster_colours")}; }
Item r32(float& v, const char* name) { return {Kind::real32, &v, name, &setting_range(name)}; }
// A bool in memory but a full word in the file; word_of and set_word convert between the two.
Item l32(bool& v, const char* name) { return {Kind::logical32, &v, name, &setting_range(name)}; }
// An item of an array setting: "correlogram_binwidths(2)" has the range of
// "correlogram_binwidths".
Item r32_of(float& v, const char* name, const char* setting) {
  return {Kind::real32, &v, name, &setting_range(setting)};
}
// Items the parameter file's corrections bring into range.
Item corrected(Item it) {
  it.corrected = true;
  return it;
}

// The position in this list is the file format: item k sits at byte 4k, so the marker is at byte
// 0, recording_format at 4 and spatial_smooth_radius at 8. Inserting, removing or moving an entry
// shifts the later ones and makes existing files decode into the wrong settings, which is why the
// unused entries hold their places.
std::vector<Item> parameter_items() {
  return {
      marker(),
      i32(recording_format, "recording_format"),
      r32(spatial_smooth_radius, "spatial_smooth_radius"),
      r32(high_pass_f0, "high_pass_f0"),
      r32(unused_filter_setting, "unused_filter_setting"),
      i32(noise_window_secs, "noise_window_secs"),
      i32(noise_measure, "noise_measure"),
      l32(static_noise, "static_noise"),
      i32(threshold_mode, "threshold_mode"),
      r32(fixed_threshold_uv, "fixed_threshold_uv"),
      r32(threshold_noise_multiple, "threshold_noise_multiple"),
      r32(proto_event_sigma_um, "proto_event_sigma_um"),
      r32(proto_event_sigma_ms, "proto_event_sigma_ms"),
      i32(lockout_distance_um, "lockout_distance_um"),
      r32(lockout_time_ms, "lockout_time_ms"),
      r32(template_window_start_ms, "template_window_start_ms"),
      r32(template_window_end_ms, "template_window_end_ms"),
      corrected(i32(detection_method, "detection_method")),
      i32(alignment_method, "alignment_method"),
      i32(detection_window_width, "detection_window_width"),
      i32(event_realign_method, "event_realign_method"),
      i32(realign_method, "realign_method"),
      i32(subcluster_max_iterations, "subcluster_max_iterations"),
      r32(starting_sigma, "starting_sigma"),
      r32(fixed_split_sigma, "fixed_split_sigma"),
      i32(subcluster_max_small_moves, "subcluster_max_small_moves"),
      r32(clustering_gain, "clustering_gain"),
      r32(merge_radius, "merge_radius"),
      r32(subcluster_min_move, "subcluster_min_move"),
      r32(split_test_threshold, "split_test_threshold"),
      i32(clustering_threshold, "clustering_threshold"),
      i32(min_cluster_size, "min_cluster_size"),
      l32(relabel_extra_subclusters, "relabel_extra_subclusters"),
      l32(first_pass_split_mode, "first_pass_split_mode"),
      l32(unused_flag_4, "unused_flag_4"),
      l32(autosort_remove_duplicates, "autosort_remove_duplicates"),
      l32(autosort_merge_split_overlaps, "autosort_merge_split_overlaps"),
      r32(distinct_overlap_threshold, "distinct_overlap_threshold"),
      r32(unused_autosort_setting_1, "unused_autosort_setting_1"),
      l32(autosort_merge_safe_pairs, "autosort_merge_safe_pairs"),
      l32(autosort_skip_clustering, "autosort_skip_clustering"),
      l32(autosort_skip_detection, "autosort_skip_detection"),
      l32(unused_flag_1, "unused_flag_1"),
      l32(unused_flag_3, "unused_flag_3"),
      l32(unused_flag_2, "unused_flag_2"),
      r32(unused_pair_setting, "unused_pair_setting"),
      i32(pair_search_order, "pair_search_order"),
      l32(subsample_trial_points, "subsample_trial_points"),
      i32(pc_point_selection, "pc_point_selection"),
      l32(unused_flag_6, "unused_flag_6"),
      i32(n_pc_dimensions, "n_pc_dimensions"),
      i32(delete_max_pp_uv, "delete_max_pp_uv"),
      r32(unused_export_setting, "unused_export_setting"),
      i32(reorder_key, "reorder_key"),
      l32(show_correlograms, "show_correlograms"),
      r32(correlogram_binwidth, "correlogram_binwidth"),
      i32(delete_min_members, "delete_min_members"),
      r32(delete_min_template_snr, "delete_min_template_snr"),
      i32(delete_criterion, "delete_criterion"),
      corrected(i32(match_method, "match_method")),
      i32(mark_channels, "mark_channels"),
      i32(mark_method, "mark_method"),
      r32(voltage_display_scale, "voltage_display_scale"),
      corrected(r32(voltage_time_scale, "voltage_time_scale")),
      i32(voltage_channel_spacing, "voltage_channel_spacing"),
      l32(show_proto_events, "show_proto_events"),
      l32(show_events, "show_events"),
      l32(show_cluster_colours, "show_cluster_colours"),
      l32(show_cluster_numbers, "show_cluster_numbers"),
      l32(show_msec_grid, "show_msec_grid"),
      r32(unused_autosort_setting_2, "unused_autosort_setting_2"),
      r32(unused_autosort_setting_3, "unused_autosort_setting_3"),
      r32(distinct_correlation_threshold, "distinct_correlation_threshold"),
      r32(unused_strategy_setting, "unused_strategy_setting"),
      i32(recluster_if_deleted, "recluster_if_deleted"),
      i32(interpolation_depth, "interpolation_depth"),
      i32(interpolation_width, "interpolation_width"),
      i32(pc_point_limit, "pc_point_limit"),
      l32(use_equal_numbers_for_overlap, "use_equal_numbers_for_overlap"),
      l32(force_one_cluster_per_tetrode, "force_one_cluster_per_tetrode"),
      r32(template_channel_threshold1, "template_channel_threshold1"),
      r32(template_channel_threshold2, "template_channel_threshold2"),
      r32(channel_inclusion_radius, "channel_inclusion_radius"),
      r32(realignment_window_ms, "realignment_window_ms"),
      l32(remove_duplicates_before_export, "remove_duplicates_before_export"),
      l32(save_work_file_after_export, "save_work_file_after_export"),
      r32(mark_threshold, "mark_threshold"),
      l32(use_multiplicative_matching, "use_multiplicative_matching"),
      r32(alignment_sd_limit, "alignment_sd_limit"),
      r32(mask_noise_level_uv, "mask_noise_level_uv"),
      l32(use_spatiotemporal_lockout, "use_spatiotemporal_lockout"),
      r32(snr_threshold, "snr_threshold"),
      l32(sorted_display_autoscale, "sorted_display_autoscale"),
      r32(sorted_display_ms_scale, "sorted_display_ms_scale"),
      r32(sorted_display_uv_scale, "sorted_display_uv_scale"),
      r32(sorted_display_channel_spacing, "sorted_display_channel_spacing"),
      i32(sorted_display_line_thickness, "sorted_display_line_thickness"),
      i32(sorted_display_events_shown, "sorted_display_events_shown"),
      i32(sorted_display_voltage_axis, "sorted_display_voltage_axis"),
      i32(sorted_display_channels, "sorted_display_channels"),
      l32(sorted_display_show_axes, "sorted_display_show_axes"),
      l32(sorted_display_show_channel_numbers, "sorted_display_show_channel_numbers"),
      l32(sorted_display_show_events, "sorted_display_show_events"),
      l32(sorted_display_show_cluster_numbers, "sorted_display_show_cluster_numbers"),
      l32(sorted_display_white_background, "sorted_display_white_background"),
      l32(channel_registration_cog, "channel_registration_cog"),
      l32(delete_large_events, "delete_large_events"),
      r32(large_event_limit_uv, "large_event_limit_uv"),
      r32(compress_75pc_point, "compress_75pc_point"),
  };
}

// Positions are the file format here too: 4 scales, 10 colours, 29 items in rest, 3 bin widths and
// 16 in tail make 62 words, or 248 bytes. pixels_per_msec occurs twice, at bytes 12 and 76; both
// get the same value on saving, and on reading the later word decides. A few settings, such as
// recording_format and voltage_time_scale, are in the parameter file as well, so the file read
// last sets them.
std::vector<Item> prefs_items() {
  WindowLayout& w = window_layout;
  // The window widths and heights share the range window_side, and the corners share window_place,
  // so these two helpers keep the item's own name for the log and look up the common range.
  auto side = [](int32_t& v, const char* name) {
    return Item{Kind::int32, &v, name, &setting_range("window_side")};
  };
  auto place = [](int32_t& v, const char* name) {
    return Item{Kind::int32, &v, name, &setting_range("window_place")};
  };
  std::vector<Item> items = {
      r32(pixels_per_micron_x, "pixels_per_micron_x"),
      r32(pixels_per_micron_y, "pixels_per_micron_y"),
      r32(pixels_per_uv, "pixels_per_uv"),
      r32(pixels_per_msec, "pixels_per_msec"),
  };
  // Entry 0 is a filler so that the index equals the 1-based number in the name. The tenth colour
  // has a name of its own, delete_colour, though it lives in the same array.
  static const char* const colour_names[11] = {"", "subcluster_colours(1)", "subcluster_colours(2)",
                                               "subcluster_colours(3)", "subcluster_colours(4)",
                                               "subcluster_colours(5)", "subcluster_colours(6)",
                                               "subcluster_colours(7)", "subcluster_colours(8)",
                                               "subcluster_colours(9)", "delete_colour"};
  // Elements 1 to 10 are stored, at bytes 16 to 55; element 0 is not part of the file.
  for (int k = 1; k <= 10; ++k) items.push_back(colour(subcluster_colours[size_t(k)], colour_names[k]));
  std::vector<Item> rest = {
      l32(sticky_parameters, "sticky_parameters"),
      l32(multi_threaded, "multi_threaded"),
      l32(save_log_file, "save_log_file"),
      r32(autosave_interval, "autosave_interval"),
      r32(pc_display_scale, "pc_display_scale"),
      r32(pixels_per_msec, "pixels_per_msec"),
      side(w.cluster_win_width, "cluster_win_width"),
      side(w.cluster_win_height, "cluster_win_height"),
      side(w.comparison_win_width, "comparison_win_width"),
      side(w.comparison_win_height, "comparison_win_height"),
      side(w.pc_win_width, "pc_win_width"),
      side(w.pc_win_height, "pc_win_height"),
      side(w.sat_win_width, "sat_win_width"),
      side(w.sat_win_height, "sat_win_height"),
      side(w.sorted_win_width, "sorted_win_width"),
      side(w.sorted_win_height, "sorted_win_height"),
      r32(vertical_axis_length_uv, "vertical_axis_length_uv"),
      place(w.voltage_win_x, "voltage_win_x"),
      place(w.voltage_win_y, "voltage_win_y"),
      place(w.comparison_win_x, "comparison_win_x"),
      place(w.comparison_win_y, "comparison_win_y"),
      place(w.pc_win_x, "pc_win_x"),
      place(w.pc_win_y, "pc_win_y"),
      place(w.sat_win_x, "sat_win_x"),
      place(w.sat_win_y, "sat_win_y"),
      place(w.cluster_win_x, "cluster_win_x"),
      place(w.cluster_win_y, "cluster_win_y"),
      place(w.correlation_win_x, "correlation_win_x"),
      place(w.correlation_win_y, "correlation_win_y"),
  };
  items.insert(items.end(), rest.begin(), rest.end());
  static const char* const binwidth_names[4] = {"", "correlogram_binwidths(1)", "correlogram_binwidths(2)",
                                                "correlogram_binwidths(3)"};
  // As with the colours, elements 1 to 3 are stored and element 0 is left out; they start at byte
  // 172.
  for (int k = 1; k <= 3; ++k)
    items.push_back(r32_of(correlogram_binwidths[size_t(k)], binwidth_names[k], "correlogram_binwidths"));
  std::vector<Item> tail = {
      l32(treat_event_based_as_continuous, "treat_event_based_as_continuous"),
      l32(autoscale_voltage_and_positions, "autoscale_voltage_and_positions"),
      i32(recording_format, "recording_format"),
      l32(tell_new_cluster, "tell_new_cluster"),
      side(w.voltage_win_width, "voltage_win_width"),
      side(w.voltage_win_height, "voltage_win_height"),
      l32(verbose_run_log, "verbose_run_log"),
      l32(center_pc_points, "center_pc_points"),
      l32(show_pca_points, "show_pca_points"),
      l32(autoscale_pc_display, "autoscale_pc_display"),
      l32(reverse_contrast, "reverse_contrast"),
      i32(voltage_channel_spacing, "voltage_channel_spacing"),
      r32(voltage_time_scale, "voltage_time_scale"),
      r32(voltage_display_scale, "voltage_display_scale"),
      l32(show_template_channel, "show_template_channel"),
      l32(reorder_increasing, "reorder_increasing"),
  };
  items.insert(items.end(), tail.begin(), tail.end());
  return items;
}

// Gives the item's value as the word the file would hold: true becomes 0xFFFFFFFF, and a float is
// passed on as its bit pattern, so 1.0 gives 0x3F800000. A marker gives 0 here, and encode puts in
// the marker's own word.
uint32_t word_of(const Item& it) {
  uint32_t v = 0;
  if (it.kind == Kind::logical32)
    v = *static_cast<const bool*>(it.value) ? 0xFFFFFFFFu : 0u;
  else if (it.kind != Kind::marker)
    std::memcpy(&v, it.value, 4);  // int32, colour and real32 items are 4 bytes in memory
  return v;
}

// Whether the item's value lies in its setting's declared range.
bool in_range(const Item& it) {
  // The marker test must come first, since a marker has no range to dereference. A logical is
  // judged by word_of's all-ones or zero form, not by the word that stood in the file.
  return it.kind == Kind::marker || setting_word_readable(*it.range, word_of(it));
}

std::string value_text(const Item& it) { return setting_value_text(*it.range, word_of(it)); }

std::string range_text(const Item& it) { return setting_range_text(*it.range); }

// Shifting instead of copying memory fixes the byte order on every machine: 0x3F800000 goes out as
// 00 00 80 3F.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
}

// The inverse of put_u32. It does not check the length, so the caller must make sure that at + 4
// lies within the bytes.
uint32_t get_u32(const std::vector<uint8_t>& in, size_t at) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= uint32_t(in[at + size_t(b)]) << (8 * b);
  return v;
}

// The result has exactly four bytes per item with no header, so the word of item k starts at 4k.
// decode relies on this when it uses an encoded table as its store of earlier values.
std::vector<uint8_t> encode(const std::vector<Item>& items) {
  std::vector<uint8_t> out;
  out.reserve(items.size() * 4);
  for (const Item& it : items) put_u32(out, it.kind == Kind::marker ? 0xFFFFFFFFu : word_of(it));
  return out;
}

// The item that item k may not exceed (its range's not_above), within the
// first n items; -1 for none.
int partner_of(const std::vector<Item>& items, size_t k, size_t n) {
  const char* other = items[k].range ? items[k].range->not_above : nullptr;
  if (!other) return -1;
  // The match is on the name of the range, not of the item, so where several items share a range
  // the first of them is taken.
  for (size_t j = 0; j < n && j < items.size(); ++j)
    if (items[j].range && std::strcmp(items[j].range->name, other) == 0) return int(j);
  return -1;
}

// False when the item has no partner. Both values are read from the live settings, so in decode
// this is meaningful only after the words have been stored.
bool exceeds_partner(const std::vector<Item>& items, size_t k, size_t n) {
  const int j = partner_of(items, k, n);
  return j >= 0 && setting_words_out_of_order(*items[k].range, word_of(items[k]), *items[size_t(j)].range,
                                              word_of(items[size_t(j)]));
}

// For a logical only the lowest bit counts: 1 and 0xFFFFFFFF both give true, 2 gives false. A
// marker stores nothing.
void set_word(const Item& it, uint32_t v) {
  if (it.kind == Kind::logical32)
    *static_cast<bool*>(it.value) = (v & 1u) != 0;
  else if (it.kind != Kind::marker)
    std::memcpy(it.value, &v, 4);
}

// Sets the items that the bytes hold in full, in order; returns how many.
// A value outside its setting's declared range is not taken: the item keeps
// the value it had (at start-up, its default), and a run-log line names it.
// The same for a pair of values that breaks their order (a template window
// that ends before it starts): both keep theirs. The parameter file's
// corrected items are checked by the corrections.
int32_t decode(const std::vector<Item>& items, const std::vector<uint8_t>& bytes, const char* file) {
  // The values from before the read, taken ahead of the first store because set_word overwrites
  // the settings in place. It has the file's layout, so one offset finds both the new word and the
  // old one.
  const std::vector<uint8_t> before = encode(items);
  int32_t n = 0;
  for (const Item& it : items) {
    size_t at = size_t(n) * 4;
    // A short file ends the loop without an error: 10 bytes set items 0 and 1, the 2 left over are
    // ignored, and later items keep their values. Bytes beyond the table are not looked at.
    if (at + 4 > bytes.size()) break;
    uint32_t v = get_u32(bytes, at);
    // Counted before the checks, so markers and refused values are included. The result says how
    // far the file reached, not how many values were accepted.
    ++n;
    if (it.kind == Kind::marker) continue;  // not checked
    // Stored first and checked afterwards, because in_range and value_text read the value through
    // the item's pointer.
    set_word(it, v);
    if (it.corrected || in_range(it)) continue;
    // The text of the refused value has to be made before the next line puts the old one back.
    std::string bad = value_text(it);
    set_word(it, get_u32(before, at));
    platform::run_log_write(std::string(file) + ": " + it.name + " = " + bad + " is outside " + range_text(it) +
                            "; " + value_text(it) + " kept");
  }
  // A second pass, because a partner can come later in the table and both values must be in place
  // to be compared. The partner is sought in the whole table, so a value from a short file is also
  // compared with a setting the file did not reach.
  for (size_t k = 0; k < size_t(n); ++k) {
    if (!exceeds_partner(items, k, items.size())) continue;
    const size_t j = size_t(partner_of(items, k, items.size()));
    // Built while both new values are still stored; the log line below then shows the restored
    // ones.
    const std::string bad = std::string(items[k].name) + " = " + value_text(items[k]) + " lies after " +
                            items[j].name + " = " + value_text(items[j]);
    // Both go back, since the earlier values belong together: restoring one alone could pair an
    // old start with a new end. before covers the whole table, so j may lie past the n items that
    // were read.
    set_word(items[k], get_u32(before, 4 * k));
    set_word(items[j], get_u32(before, 4 * j));
    platform::run_log_write(std::string(file) + ": " + bad + "; " + value_text(items[k]) + " and " +
                            value_text(items[j]) + " kept");
  }
  return n;
}

// Stops at the first item that is out of range or above its partner and, if which is given,
// describes it as "name = value". which is left untouched when all values pass. A marker cannot
// fail, so value_text has a range to work with.
bool all_in_range(const std::vector<Item>& items, std::string* which) {
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    if (!in_range(it) || exceeds_partner(items, k, items.size())) {
      if (which) *which = std::string(it.name) + " = " + value_text(it);
      return false;
    }
  }
  return true;
}

// Writes the bytes through the program's file writer (the old file stays
// when anything fails); a failure is said in the run log, unless start-up
// has already said that nothing can be kept in the program folder.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!program_folder_writable) return false;
  std::string error;
  // The view covers the vector's memory without copying it and carries the length, so zero bytes
  // within the data do not end it.
  bool ok = platform::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 error);
  if (!ok) platform::run_log_write("Failed to save " + path + ": " + error);
  return ok;
}

// Window positions and sizes within the frame's client area (when it is
// known): a size no larger than the area, a placed window's corner inside
// it, so that every window can be seen and reached.
void clamp_window_layout_to_client() {
  WindowLayout& w = window_layout;
  const int32_t cw = w.client_width, ch = w.client_height;
  // An unknown or tiny client area leaves the layout alone. It also keeps the limits below
  // sensible: from 100 pixels on, cw - 50 and ch - 30 are positive.
  if (cw < 100 || ch < 100) return;
  auto clamp_to = [](int32_t& v, int32_t lo, int32_t hi, const char* name) {
    // std::clamp requires the lower limit not to exceed the upper one, which the max ensures. In
    // an area 1000 wide, a width of 1200 becomes 1000 and a width of 20 becomes 50.
    int32_t c = std::clamp(v, lo, std::max(lo, hi));
    if (c == v) return;
    platform::run_log_write(std::string(prefs_file_name) + ": " + name + " = " + std::to_string(v) +
                            " lies off the screen; " + std::to_string(c) + " used");
    v = c;
  };
  // Null pointers mark what the layout does not hold: the sorted waveform window has no stored
  // corner and the correlogram window no stored size.
  struct Window {
    int32_t *x, *y, *width, *height;
    const char* name;
  } windows[] = {
      {&w.voltage_win_x, &w.voltage_win_y, &w.voltage_win_width, &w.voltage_win_height, "voltage window"},
      {&w.cluster_win_x, &w.cluster_win_y, &w.cluster_win_width, &w.cluster_win_height, "cluster window"},
      {&w.comparison_win_x, &w.comparison_win_y, &w.comparison_win_width, &w.comparison_win_height,
       "comparison window"},
      {&w.pc_win_x, &w.pc_win_y, &w.pc_win_width, &w.pc_win_height, "PC window"},
      {&w.sat_win_x, &w.sat_win_y, &w.sat_win_width, &w.sat_win_height, "height-against-time window"},
      {nullptr, nullptr, &w.sorted_win_width, &w.sorted_win_height, "sorted waveform window"},
      {&w.correlation_win_x, &w.correlation_win_y, nullptr, nullptr, "correlogram window"},
  };
  for (const Window& win : windows) {
    std::string name = win.name;
    if (win.width) clamp_to(*win.width, 50, cw, (name + " width").c_str());
    if (win.height) clamp_to(*win.height, 50, ch, (name + " height").c_str());
    // -1, -1: not placed yet; the window's opener places it.
    if (!win.x || (*win.x == -1 && *win.y == -1)) continue;
    // The margins keep a strip of the window inside the area: with cw = 1000, an x of 1200 becomes
    // 950. Only the pair -1, -1 means unplaced, so -1 with a y of 40 is moved to x = 0.
    clamp_to(*win.x, 0, cw - 50, (name + " x").c_str());
    clamp_to(*win.y, 0, ch - 30, (name + " y").c_str());
  }
}

}  // namespace

bool program_folder_writable = true;

std::vector<uint8_t> encode_parameter_file() { return encode(parameter_items()); }
// Changes the settings but does not run the corrections, so a caller other than
// read_parameters_file has to call correct_parameter_values itself. The result is the number of
// items the bytes reached.
int32_t decode_parameter_file(const std::vector<uint8_t>& bytes) {
  return decode(parameter_items(), bytes, parameter_file_name);
}
std::vector<uint8_t> encode_prefs_file() { return encode(prefs_items()); }
// Leaves out the window clamp and the threading switch, both of which read_prefs_file adds.
int32_t decode_prefs_file(const std::vector<uint8_t>& bytes) { return decode(prefs_items(), bytes, prefs_file_name); }
namespace {
// Describes a table for callers outside this file, which cannot see Item. home is the address of
// the live setting, so what is read through it later is the value at that time.
std::vector<SettingsItemInfo> layout_of(const std::vector<Item>& items) {
  std::vector<SettingsItemInfo> out;
  for (const Item& it : items) {
    // One letter per Kind, in the order of the enumeration; a new kind needs its letter at the
    // same place.
    const char kinds[] = {'m', 'i', 'c', 'r', 'l'};
    SettingsItemInfo info;
    info.name = it.name;
    info.kind = kinds[int(it.kind)];
    info.home = it.value;
    // A marker has no range, so its entry keeps the defaults of SettingsItemInfo for these fields.
    if (it.range) {
      info.setting = it.range->name;
      info.lo = it.range->lo;
      info.hi = it.range->hi;
      info.above_lo = it.range->above_lo;
      info.below_hi = it.range->below_hi;
      info.corrected = it.corrected;
    }
    out.push_back(info);
  }
  return out;
}
}  // namespace

std::vector<SettingsItemInfo> parameter_file_layout() { return layout_of(parameter_items()); }
std::vector<SettingsItemInfo> prefs_file_layout() { return layout_of(prefs_items()); }
bool parameter_values_in_range(std::string* which) { return all_in_range(parameter_items(), which); }
bool prefs_values_in_range(std::string* which) { return all_in_range(prefs_items(), which); }

// Tries to open the preferences file for writing and lets the outcome stand for the whole folder.
// The probe is abandoned, as no settings are to be saved here. On failure the one log line covers
// later saves too, which write_file_bytes then refuses silently.
void check_program_folder_writable() {
  platform::FileWriter probe;
  program_folder_writable = probe.open(program_file(prefs_file_name));
  if (program_folder_writable) {
    probe.abandon();
    return;
  }
  platform::run_log_write("The program folder " + program_folder + " cannot be written (" + probe.error() +
                          "): settings, the recent-file list and saved states will not be kept");
}

void correct_parameter_values() {
  // Written as a negated range test so that a NaN, for which both comparisons are false, is also
  // replaced by 1.
  if (!(voltage_time_scale >= 0.0001f && voltage_time_scale <= 10.0f)) voltage_time_scale = 1.0f;
  // These two rules come before the resets below and change values without a log line: a match
  // method of -2 becomes 3, and a detection method of 7 becomes 4 with the spatiotemporal lockout
  // switched off. The resets see only what is left.
  if (match_method < 0) match_method = 3;
  if (detection_method >= 5) {
    detection_method = 4;
    use_spatiotemporal_lockout = false;
  }
  // What the corrections leave outside its declared range (a method of 0,
  // a match method above the list) would index past a table: its default.
  auto reset = [](int32_t& v, int32_t def, const char* name) {
    if (setting_value_readable(setting_range(name), double(v))) return;
    platform::run_log_write(std::string("Parameter file: ") + name + " out of range, default used");
    v = def;
  };
  // Unlike the rule for 5 and above, this reset leaves use_spatiotemporal_lockout as it was.
  reset(detection_method, 4, "detection_method");
  reset(match_method, 3, "match_method");
}

bool save_parameters_file() {
  return write_file_bytes(program_file(parameter_file_name), encode_parameter_file());
}

void read_parameters_file() {
  std::string path = program_file(parameter_file_name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;  // the defaults stand, no corrections
  std::vector<uint8_t> bytes;
  std::string error;
  // After a failed read the settings still hold their earlier values, and the corrections below
  // are applied to those.
  if (platform::read_file_head(path, size_t(parameter_file_bytes), bytes, error))
    decode_parameter_file(bytes);
  else
    platform::run_log_write(std::string(parameter_file_name) + " not read: " + error);
  // Must follow the decoding, which stores the corrected items without checking them; without this
  // step a bad method number from the file would stay in use.
  correct_parameter_values();
}

bool save_prefs_file() { return write_file_bytes(program_file(prefs_file_name), encode_prefs_file()); }

void read_prefs_file(bool& prefs_file_missing) {
  // Set before anything can fail, so the early returns report true. The flag therefore also covers
  // a file that exists but could not be read.
  prefs_file_missing = true;
  std::vector<uint8_t> bytes;
  std::string path = program_file(prefs_file_name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  std::string error;
  if (!platform::read_file_head(path, size_t(prefs_file_bytes), bytes, error)) {
    platform::run_log_write(std::string(prefs_file_name) + " not read: " + error);
    return;
  }
  prefs_file_missing = false;
  int32_t n = decode_prefs_file(bytes);
  // Runs after the decoding, as it works on the stored layout. It needs the client size in
  // window_layout to be set before this function is called; otherwise it changes nothing.
  clamp_window_layout_to_client();
  // The switch is copied only if the file held all 62 items. A shorter file may still have set
  // multi_threaded, but inner_threads_allowed then keeps its value.
  if (n == int32_t(prefs_items().size())) inner_threads_allowed = multi_threaded;
}
