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
#include "core/preferences.h"
#include "core/recording_model.h"
#include "app/startup.h"
#include "core/template_settings.h"

const char* const parameter_file_name = "bw_parameters.sav";
const char* const prefs_file_name = "bw_prefs.sav";

namespace {

enum class Kind { marker, int32, colour, real32, logical32 };

// One 4-byte item of a settings file: where its value lives, its name for
// the run log, and the range a value read from the file must lie in (the
// range its dialog allows, or a plain sane range where no dialog sets it).
// Reals must also be finite; colours are 0x00BBGGRR values.
struct Item {
  Kind kind;
  void* value;
  const char* name = "";
  double lo = 0.0, hi = 0.0;
  bool above_lo = false;  // reals: lo itself is outside the range
};

Item marker() { return {Kind::marker, nullptr}; }
Item i32(int32_t& v, const char* name, int32_t lo, int32_t hi) { return {Kind::int32, &v, name, double(lo), double(hi)}; }
Item colour(uint32_t& v, const char* name) { return {Kind::colour, &v, name, 0.0, double(0xFFFFFF)}; }
// A real in lo..hi.
Item r32(float& v, const char* name, double lo, double hi) { return {Kind::real32, &v, name, lo, hi}; }
// A real above 0 and at most hi.
Item positive(float& v, const char* name, double hi) { return {Kind::real32, &v, name, 0.0, hi, true}; }
Item l32(bool& v, const char* name) { return {Kind::logical32, &v, name}; }

// Plain sane bounds for values no dialog limits.
constexpr double any_real = 1.0e6;       // unused and free reals
constexpr int32_t any_count = 10000000;  // counts of events or moves
constexpr int32_t max_window_side = 16384;
// Reals a dialog takes whatever their size: any finite value.
constexpr double any_finite = double(std::numeric_limits<float>::max());

std::vector<Item> parameter_items() {
  return {
      marker(),
      i32(recording_format, "recording_format", 1, 15),
      positive(spatial_smooth_radius, "spatial_smooth_radius", std::numeric_limits<float>::max()),
      // From 0, as the Transform box takes it (the range at a sampling rate
      // is narrower: butterworth_f0_range).
      r32(high_pass_f0, "high_pass_f0", 0.0, 1000.0),
      r32(unused_filter_setting, "unused_filter_setting", -any_real, any_real),
      // The whole part of any number the Event Detection box takes.
      i32(noise_window_secs, "noise_window_secs", std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max()),
      i32(noise_measure, "noise_measure", 1, 2),
      l32(static_noise, "static_noise"),
      i32(threshold_mode, "threshold_mode", -1, 1),
      r32(fixed_threshold_uv, "fixed_threshold_uv", -any_finite, any_finite),
      r32(threshold_noise_multiple, "threshold_noise_multiple", -any_finite, any_finite),
      r32(proto_event_sigma_um, "proto_event_sigma_um", -any_finite, any_finite),
      // Any time above 0, as the Event Detection boxes take it.
      positive(proto_event_sigma_ms, "proto_event_sigma_ms", any_finite),
      i32(lockout_distance_um, "lockout_distance_um", std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max()),
      positive(lockout_time_ms, "lockout_time_ms", any_finite),
      // Any window the Autosort dialog takes; reading a recording shortens
      // one of more than 150 samples (check_spike_window).
      r32(template_window_start_ms, "template_window_start_ms", -any_finite, any_finite),
      r32(template_window_end_ms, "template_window_end_ms", -any_finite, any_finite),
      // 5 ("Windowed Teager") and above are read and then turned into 4 by
      // the corrections, which also turn the spatio-temporal lockout off.
      i32(detection_method, "detection_method", 1, std::numeric_limits<int32_t>::max()),
      i32(alignment_method, "alignment_method", 1, 9),
      // Samples of any width the box takes: 0 for one below half a sample.
      i32(detection_window_width, "detection_window_width", 0, std::numeric_limits<int32_t>::max()),
      i32(event_realign_method, "event_realign_method", 1, 10),
      i32(realign_method, "realign_method", 1, 9),
      i32(subcluster_max_iterations, "subcluster_max_iterations", 1, any_count),
      positive(starting_sigma, "starting_sigma", 10000.0),
      // Typed sigmas reach 11265 (the View dialog's up-down position 100).
      positive(fixed_split_sigma, "fixed_split_sigma", 100000.0),
      i32(subcluster_max_small_moves, "subcluster_max_small_moves", 0, any_count),
      positive(clustering_gain, "clustering_gain", 10000.0),
      r32(merge_radius, "merge_radius", 0.0, 10000.0),
      r32(subcluster_min_move, "subcluster_min_move", 0.0, 10000.0),
      r32(split_test_threshold, "split_test_threshold", -any_real, any_real),
      i32(clustering_threshold, "clustering_threshold", 0, std::numeric_limits<int32_t>::max()),
      i32(min_cluster_size, "min_cluster_size", 0, std::numeric_limits<int32_t>::max()),
      l32(relabel_extra_subclusters, "relabel_extra_subclusters"),
      l32(first_pass_split_mode, "first_pass_split_mode"),
      l32(unused_flag_4, "unused_flag_4"),
      l32(autosort_remove_duplicates, "autosort_remove_duplicates"),
      l32(autosort_merge_split_overlaps, "autosort_merge_split_overlaps"),
      r32(distinct_overlap_threshold, "distinct_overlap_threshold", -1.0, any_finite),
      r32(unused_autosort_setting_1, "unused_autosort_setting_1", -any_real, any_real),
      l32(autosort_merge_safe_pairs, "autosort_merge_safe_pairs"),
      l32(autosort_skip_clustering, "autosort_skip_clustering"),
      l32(autosort_skip_detection, "autosort_skip_detection"),
      l32(unused_flag_1, "unused_flag_1"),
      l32(unused_flag_3, "unused_flag_3"),
      l32(unused_flag_2, "unused_flag_2"),
      r32(unused_pair_setting, "unused_pair_setting", -any_real, any_real),
      i32(pair_search_order, "pair_search_order", 1, 3),
      l32(subsample_trial_points, "subsample_trial_points"),
      i32(pc_point_selection, "pc_point_selection", -1, 4),
      l32(unused_flag_6, "unused_flag_6"),
      i32(n_pc_dimensions, "n_pc_dimensions", 2, 5),
      i32(delete_max_pp_uv, "delete_max_pp_uv", 0, std::numeric_limits<int32_t>::max()),
      r32(unused_export_setting, "unused_export_setting", -any_real, any_real),
      i32(reorder_key, "reorder_key", 1, 10),
      l32(show_correlograms, "show_correlograms"),
      // The correlogram windows plot with any bin width of the Preferences.
      positive(correlogram_binwidth, "correlogram_binwidth", any_finite),
      i32(delete_min_members, "delete_min_members", 0, std::numeric_limits<int32_t>::max()),
      r32(delete_min_template_snr, "delete_min_template_snr", -any_real, any_real),
      i32(delete_criterion, "delete_criterion", 1, 5),
      // Below 0 the corrections make it 3; above 7 it is out of range.
      i32(match_method, "match_method", std::numeric_limits<int32_t>::min(), 7),
      i32(mark_channels, "mark_channels", 1, 3),
      i32(mark_method, "mark_method", 1, 5),
      positive(voltage_display_scale, "voltage_display_scale", any_finite),
      // Out of 0.0001..10 the corrections make it 1.0.
      r32(voltage_time_scale, "voltage_time_scale", -std::numeric_limits<float>::max(),
          std::numeric_limits<float>::max()),
      i32(voltage_channel_spacing, "voltage_channel_spacing", 1, 500),
      l32(show_proto_events, "show_proto_events"),
      l32(show_events, "show_events"),
      l32(show_cluster_colours, "show_cluster_colours"),
      l32(show_cluster_numbers, "show_cluster_numbers"),
      l32(show_msec_grid, "show_msec_grid"),
      r32(unused_autosort_setting_2, "unused_autosort_setting_2", -any_real, any_real),
      r32(unused_autosort_setting_3, "unused_autosort_setting_3", -any_real, any_real),
      r32(distinct_correlation_threshold, "distinct_correlation_threshold", -1.0, 1.0),
      r32(unused_strategy_setting, "unused_strategy_setting", -any_real, any_real),
      i32(recluster_if_deleted, "recluster_if_deleted", 0, std::numeric_limits<int32_t>::max()),
      i32(interpolation_depth, "interpolation_depth", 1, max_interpolation_depth),
      i32(interpolation_width, "interpolation_width", 1, max_interpolation_width),
      i32(pc_point_limit, "pc_point_limit", 1, 100),
      l32(use_equal_numbers_for_overlap, "use_equal_numbers_for_overlap"),
      l32(force_one_cluster_per_tetrode, "force_one_cluster_per_tetrode"),
      r32(template_channel_threshold1, "template_channel_threshold1", -any_real, any_real),
      r32(template_channel_threshold2, "template_channel_threshold2", -any_real, any_real),
      r32(channel_inclusion_radius, "channel_inclusion_radius", 0.0, 100000.0),
      r32(realignment_window_ms, "realignment_window_ms", 0.0, 100.0),
      l32(remove_duplicates_before_export, "remove_duplicates_before_export"),
      l32(save_work_file_after_export, "save_work_file_after_export"),
      // Any finite threshold, as the View dialog's box takes it.
      r32(mark_threshold, "mark_threshold", -double(std::numeric_limits<float>::max()),
          double(std::numeric_limits<float>::max())),
      l32(use_multiplicative_matching, "use_multiplicative_matching"),
      r32(alignment_sd_limit, "alignment_sd_limit", -any_real, any_real),
      positive(mask_noise_level_uv, "mask_noise_level_uv", any_finite),
      l32(use_spatiotemporal_lockout, "use_spatiotemporal_lockout"),
      // Any finite limit, as the Post-process and Manage clusters boxes take it.
      r32(snr_threshold, "snr_threshold", -any_finite, any_finite),
      l32(sorted_display_autoscale, "sorted_display_autoscale"),
      positive(sorted_display_ms_scale, "sorted_display_ms_scale", 100000.0),
      positive(sorted_display_uv_scale, "sorted_display_uv_scale", 10000.0),
      positive(sorted_display_channel_spacing, "sorted_display_channel_spacing", 10000.0),
      i32(sorted_display_line_thickness, "sorted_display_line_thickness", 1, 20),
      i32(sorted_display_events_shown, "sorted_display_events_shown", 0, 50),
      i32(sorted_display_voltage_axis, "sorted_display_voltage_axis", 1, 1000000),
      i32(sorted_display_channels, "sorted_display_channels", 1, 4),
      l32(sorted_display_show_axes, "sorted_display_show_axes"),
      l32(sorted_display_show_channel_numbers, "sorted_display_show_channel_numbers"),
      l32(sorted_display_show_events, "sorted_display_show_events"),
      l32(sorted_display_show_cluster_numbers, "sorted_display_show_cluster_numbers"),
      l32(sorted_display_white_background, "sorted_display_white_background"),
      l32(channel_registration_cog, "channel_registration_cog"),
      l32(delete_large_events, "delete_large_events"),
      positive(large_event_limit_uv, "large_event_limit_uv", any_finite),
      positive(compress_75pc_point, "compress_75pc_point", 1000000.0),
  };
}

std::vector<Item> prefs_items() {
  WindowLayout& w = window_layout;
  auto side = [](int32_t& v, const char* name) { return i32(v, name, 50, max_window_side); };
  auto place = [](int32_t& v, const char* name) { return i32(v, name, -1, max_window_side); };
  // The display scales and bin widths: any above 0, as the Preferences
  // boxes take them.
  std::vector<Item> items = {
      positive(pixels_per_micron_x, "pixels_per_micron_x", any_finite),
      positive(pixels_per_micron_y, "pixels_per_micron_y", any_finite),
      positive(pixels_per_uv, "pixels_per_uv", any_finite),
      positive(pixels_per_msec, "pixels_per_msec", any_finite),
  };
  static const char* const colour_names[11] = {"", "subcluster_colours(1)", "subcluster_colours(2)",
                                               "subcluster_colours(3)", "subcluster_colours(4)",
                                               "subcluster_colours(5)", "subcluster_colours(6)",
                                               "subcluster_colours(7)", "subcluster_colours(8)",
                                               "subcluster_colours(9)", "delete_colour"};
  for (int k = 1; k <= 10; ++k) items.push_back(colour(subcluster_colours[size_t(k)], colour_names[k]));
  std::vector<Item> rest = {
      l32(sticky_parameters, "sticky_parameters"),
      l32(multi_threaded, "multi_threaded"),
      l32(save_log_file, "save_log_file"),
      // 1.0e27 is "Never"; below a minute the idle loop would save on every pass.
      r32(autosave_interval, "autosave_interval", 1.0, 1.0e30),
      positive(pc_display_scale, "pc_display_scale", any_finite),
      positive(pixels_per_msec, "pixels_per_msec", any_finite),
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
      positive(vertical_axis_length_uv, "vertical_axis_length_uv", any_finite),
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
  for (int k = 1; k <= 3; ++k)
    items.push_back(positive(correlogram_binwidths[size_t(k)], binwidth_names[k], any_finite));
  std::vector<Item> tail = {
      l32(treat_event_based_as_continuous, "treat_event_based_as_continuous"),
      l32(autoscale_voltage_and_positions, "autoscale_voltage_and_positions"),
      i32(recording_format, "recording_format", 1, 15),
      l32(tell_new_cluster, "tell_new_cluster"),
      side(w.voltage_win_width, "voltage_win_width"),
      side(w.voltage_win_height, "voltage_win_height"),
      l32(verbose_run_log, "verbose_run_log"),
      l32(center_pc_points, "center_pc_points"),
      l32(show_pca_points, "show_pca_points"),
      l32(autoscale_pc_display, "autoscale_pc_display"),
      l32(reverse_contrast, "reverse_contrast"),
      i32(voltage_channel_spacing, "voltage_channel_spacing", 1, 500),
      // Any scale the Voltage record dialog takes typed (the parameter
      // file's corrections bring one outside 0.0001..10 back to 1.0).
      positive(voltage_time_scale, "voltage_time_scale", any_finite),
      positive(voltage_display_scale, "voltage_display_scale", any_finite),
      l32(show_template_channel, "show_template_channel"),
      l32(reorder_increasing, "reorder_increasing"),
  };
  items.insert(items.end(), tail.begin(), tail.end());
  return items;
}

// Whether the item's value lies in its range.
bool in_range(const Item& it) {
  switch (it.kind) {
    case Kind::marker:
    case Kind::logical32: return true;
    case Kind::int32: {
      double v = *static_cast<const int32_t*>(it.value);
      return v >= it.lo && v <= it.hi;
    }
    case Kind::colour: return *static_cast<const uint32_t*>(it.value) <= uint32_t(it.hi);
    case Kind::real32: {
      double v = *static_cast<const float*>(it.value);
      return std::isfinite(v) && (it.above_lo ? v > it.lo : v >= it.lo) && v <= it.hi;
    }
  }
  return true;
}

std::string value_text(const Item& it) {
  char buf[48];
  switch (it.kind) {
    case Kind::int32: return std::to_string(*static_cast<const int32_t*>(it.value));
    case Kind::colour: std::snprintf(buf, sizeof buf, "0x%08X", *static_cast<const uint32_t*>(it.value)); return buf;
    case Kind::real32: std::snprintf(buf, sizeof buf, "%g", double(*static_cast<const float*>(it.value))); return buf;
    default: return "";
  }
}

std::string range_text(const Item& it) {
  char buf[96];
  if (it.kind == Kind::colour) return "0x00000000..0x00FFFFFF";
  if (it.kind == Kind::int32) return std::to_string(int64_t(it.lo)) + ".." + std::to_string(int64_t(it.hi));
  if (it.above_lo) std::snprintf(buf, sizeof buf, "above %g and at most %g", it.lo, it.hi);
  else std::snprintf(buf, sizeof buf, "%g..%g", it.lo, it.hi);
  return buf;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
}

uint32_t get_u32(const std::vector<uint8_t>& in, size_t at) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= uint32_t(in[at + size_t(b)]) << (8 * b);
  return v;
}

std::vector<uint8_t> encode(const std::vector<Item>& items) {
  std::vector<uint8_t> out;
  out.reserve(items.size() * 4);
  for (const Item& it : items) {
    uint32_t v = 0;
    switch (it.kind) {
      case Kind::marker: v = 0xFFFFFFFFu; break;
      case Kind::int32: v = uint32_t(*static_cast<int32_t*>(it.value)); break;
      case Kind::colour: v = *static_cast<uint32_t*>(it.value); break;
      case Kind::real32: std::memcpy(&v, it.value, 4); break;
      case Kind::logical32: v = *static_cast<bool*>(it.value) ? 0xFFFFFFFFu : 0u; break;
    }
    put_u32(out, v);
  }
  return out;
}

// Sets the items that the bytes hold in full, in order; returns how many.
// A value outside its item's range is not taken: the item keeps the value
// it had (at start-up, its default), and a run-log line names it.
int32_t decode(const std::vector<Item>& items, const std::vector<uint8_t>& bytes, const char* file) {
  int32_t n = 0;
  for (const Item& it : items) {
    size_t at = size_t(n) * 4;
    if (at + 4 > bytes.size()) break;
    uint32_t v = get_u32(bytes, at);
    ++n;
    if (it.kind == Kind::marker) continue;  // not checked
    if (it.kind == Kind::logical32) {
      *static_cast<bool*>(it.value) = (v & 1u) != 0;
      continue;
    }
    uint32_t kept;
    std::memcpy(&kept, it.value, 4);
    std::memcpy(it.value, &v, 4);  // int32, colour and real32 items are 4 bytes in memory too
    if (in_range(it)) continue;
    std::string bad = value_text(it);
    std::memcpy(it.value, &kept, 4);
    platform::run_log_write(std::string(file) + ": " + it.name + " = " + bad + " is outside " + range_text(it) +
                            "; " + value_text(it) + " kept");
  }
  return n;
}

// Puts back the items whose bytes differ from the settings now, as the
// bytes hold them (values taken from a state the program was in, so not
// checked again).
void put_back_items(const std::vector<Item>& items, const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> now = encode(items);
  if (now.size() != bytes.size()) return;
  for (size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    const size_t at = k * 4;
    if (it.kind == Kind::marker || std::memcmp(&now[at], &bytes[at], 4) == 0) continue;
    const uint32_t v = get_u32(bytes, at);
    if (it.kind == Kind::logical32)
      *static_cast<bool*>(it.value) = (v & 1u) != 0;
    else
      std::memcpy(it.value, &v, 4);
  }
}

bool all_in_range(const std::vector<Item>& items, std::string* which) {
  for (const Item& it : items)
    if (!in_range(it)) {
      if (which) *which = std::string(it.name) + " = " + value_text(it);
      return false;
    }
  return true;
}

// Writes the bytes through the program's file writer (the old file stays
// when anything fails); a failure is said in the run log, unless start-up
// has already said that nothing can be kept in the program folder.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!program_folder_writable) return false;
  std::string error;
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
  if (cw < 100 || ch < 100) return;
  auto clamp_to = [](int32_t& v, int32_t lo, int32_t hi, const char* name) {
    int32_t c = std::clamp(v, lo, std::max(lo, hi));
    if (c == v) return;
    platform::run_log_write(std::string(prefs_file_name) + ": " + name + " = " + std::to_string(v) +
                            " lies off the screen; " + std::to_string(c) + " used");
    v = c;
  };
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
    clamp_to(*win.x, 0, cw - 50, (name + " x").c_str());
    clamp_to(*win.y, 0, ch - 30, (name + " y").c_str());
  }
}

}  // namespace

bool program_folder_writable = true;

std::vector<uint8_t> encode_parameter_file() { return encode(parameter_items()); }
int32_t decode_parameter_file(const std::vector<uint8_t>& bytes) {
  return decode(parameter_items(), bytes, parameter_file_name);
}
std::vector<uint8_t> encode_prefs_file() { return encode(prefs_items()); }
int32_t decode_prefs_file(const std::vector<uint8_t>& bytes) { return decode(prefs_items(), bytes, prefs_file_name); }
namespace {
std::vector<SettingsItemInfo> layout_of(const std::vector<Item>& items) {
  std::vector<SettingsItemInfo> out;
  for (const Item& it : items) {
    const char kinds[] = {'m', 'i', 'c', 'r', 'l'};
    out.push_back({it.name, kinds[int(it.kind)], it.lo, it.hi, it.above_lo});
  }
  return out;
}
}  // namespace

void install_typing_state_hooks() {
  platform::TypingStateHooks hooks;
  hooks.save = [] {
    const std::vector<uint8_t> p = encode_parameter_file(), q = encode_prefs_file();
    std::string state(p.begin(), p.end());
    state.append(q.begin(), q.end());
    return state;
  };
  hooks.restore = [](const std::string& state) {
    if (state.size() != size_t(parameter_file_bytes + prefs_file_bytes)) return;
    // Settings put back at once, as one edit (the autosave copies them).
    SettingsEdit guard;
    const auto* b = reinterpret_cast<const uint8_t*>(state.data());
    put_back_items(parameter_items(), std::vector<uint8_t>(b, b + parameter_file_bytes));
    put_back_items(prefs_items(), std::vector<uint8_t>(b + parameter_file_bytes, b + state.size()));
  };
  platform::set_typing_state_hooks(std::move(hooks));
}

std::vector<SettingsItemInfo> parameter_file_layout() { return layout_of(parameter_items()); }
std::vector<SettingsItemInfo> prefs_file_layout() { return layout_of(prefs_items()); }
bool parameter_values_in_range(std::string* which) { return all_in_range(parameter_items(), which); }
bool prefs_values_in_range(std::string* which) { return all_in_range(prefs_items(), which); }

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
  if (!(voltage_time_scale >= 0.0001f && voltage_time_scale <= 10.0f)) voltage_time_scale = 1.0f;
  if (match_method < 0) match_method = 3;
  if (detection_method >= 5) {
    detection_method = 4;
    use_spatiotemporal_lockout = false;
  }
  // Values that select an entry of a table or size a table: one outside its
  // range (a damaged or foreign file) would index past the table, so it
  // gets its default back.
  auto reset = [](int32_t& v, int32_t lo, int32_t hi, int32_t def, const char* name) {
    if (v >= lo && v <= hi) return;
    platform::run_log_write(std::string("Parameter file: ") + name + " out of range, default used");
    v = def;
  };
  reset(detection_method, 1, 4, 4, "detection_method");
  reset(alignment_method, 1, 9, 2, "alignment_method");
  reset(realign_method, 1, 9, 9, "realign_method");
  reset(event_realign_method, 1, 10, 10, "event_realign_method");
  reset(match_method, 1, 7, 3, "match_method");
  reset(threshold_mode, -1, 1, 0, "threshold_mode");
  reset(n_pc_dimensions, 2, 5, 2, "n_pc_dimensions");
  reset(interpolation_depth, 1, max_interpolation_depth, 10, "interpolation_depth");
  reset(interpolation_width, 1, max_interpolation_width, 6, "interpolation_width");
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
  if (platform::read_file_head(path, size_t(parameter_file_bytes), bytes, error))
    decode_parameter_file(bytes);
  else
    platform::run_log_write(std::string(parameter_file_name) + " not read: " + error);
  correct_parameter_values();
}

bool save_prefs_file() { return write_file_bytes(program_file(prefs_file_name), encode_prefs_file()); }

void read_prefs_file(bool& prefs_file_missing) {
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
  clamp_window_layout_to_client();
  if (n == int32_t(prefs_items().size())) inner_threads_allowed = multi_threaded;
}
