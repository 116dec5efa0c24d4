// Reading and writing the parameter and preferences files. Each file is
// described once, as a table of items in file order; encoding and decoding
// walk that table with explicit 4-byte little-endian fields. Files are
// written under a temporary name and renamed over the old one, so a failed
// write never leaves a damaged settings file. No code here changes the
// process's current folder: the files are named by full path in
// program_folder.
#include "app/settings_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "analyses/correlogram_settings.h"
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

enum class Kind { marker, int32, uint32, real32, logical32 };

struct Item {
  Kind kind;
  void* value;
};

Item marker() { return {Kind::marker, nullptr}; }
Item i32(int32_t& v) { return {Kind::int32, &v}; }
Item u32(uint32_t& v) { return {Kind::uint32, &v}; }
Item r32(float& v) { return {Kind::real32, &v}; }
Item l32(bool& v) { return {Kind::logical32, &v}; }

std::vector<Item> parameter_items() {
  return {
      marker(), i32(recording_format), r32(spatial_smooth_radius), r32(high_pass_f0),
      r32(unused_filter_setting), i32(noise_window_secs), i32(noise_measure), l32(static_noise),
      i32(threshold_mode), r32(fixed_threshold_uv), r32(threshold_noise_multiple), r32(proto_event_sigma_um),
      r32(proto_event_sigma_ms), i32(lockout_distance_um), r32(lockout_time_ms), r32(template_window_start_ms),
      r32(template_window_end_ms), i32(detection_method), i32(alignment_method), i32(detection_window_width),
      i32(event_realign_method), i32(realign_method), i32(subcluster_max_iterations), r32(starting_sigma),
      r32(fixed_split_sigma), i32(subcluster_max_small_moves), r32(clustering_gain), r32(merge_radius),
      r32(subcluster_min_move), r32(split_test_threshold), i32(clustering_threshold), i32(min_cluster_size),
      l32(relabel_extra_subclusters), l32(first_pass_split_mode), l32(unused_flag_4),
      l32(autosort_remove_duplicates), l32(autosort_merge_split_overlaps), r32(distinct_overlap_threshold),
      r32(unused_autosort_setting_1), l32(autosort_merge_safe_pairs), l32(autosort_skip_clustering),
      l32(autosort_skip_detection), l32(unused_flag_1), l32(unused_flag_3), l32(unused_flag_2),
      r32(unused_pair_setting), i32(pair_search_order), l32(subsample_trial_points), i32(pc_point_selection),
      l32(unused_flag_6), i32(n_pc_dimensions), i32(delete_max_pp_uv), r32(unused_export_setting),
      i32(reorder_key), l32(show_correlograms), r32(correlogram_binwidth), i32(delete_min_members),
      r32(delete_min_template_snr), i32(delete_criterion), i32(match_method), i32(mark_channels),
      i32(mark_method), r32(voltage_display_scale), r32(voltage_time_scale), i32(voltage_channel_spacing),
      l32(show_proto_events), l32(show_events), l32(show_cluster_colours), l32(show_cluster_numbers),
      l32(show_msec_grid), r32(unused_autosort_setting_2), r32(unused_autosort_setting_3),
      r32(distinct_correlation_threshold), r32(unused_strategy_setting), i32(recluster_if_deleted),
      i32(interpolation_depth), i32(interpolation_width), i32(pc_point_limit),
      l32(use_equal_numbers_for_overlap), l32(force_one_cluster_per_tetrode), r32(template_channel_threshold1),
      r32(template_channel_threshold2), r32(channel_inclusion_radius), r32(realignment_window_ms),
      l32(remove_duplicates_before_export), l32(save_work_file_after_export), r32(mark_threshold),
      l32(use_multiplicative_matching), r32(alignment_sd_limit), r32(mask_noise_level_uv),
      l32(use_spatiotemporal_lockout), r32(snr_threshold), l32(sorted_display_autoscale),
      r32(sorted_display_ms_scale), r32(sorted_display_uv_scale), r32(sorted_display_channel_spacing),
      i32(sorted_display_line_thickness), i32(sorted_display_events_shown), i32(sorted_display_voltage_axis),
      i32(sorted_display_channels), l32(sorted_display_show_axes), l32(sorted_display_show_channel_numbers),
      l32(sorted_display_show_events), l32(sorted_display_show_cluster_numbers),
      l32(sorted_display_white_background), l32(channel_registration_cog), l32(delete_large_events),
      r32(large_event_limit_uv), r32(compress_75pc_point),
  };
}

std::vector<Item> prefs_items() {
  WindowLayout& w = window_layout;
  std::vector<Item> items = {r32(pixels_per_micron_x), r32(pixels_per_micron_y), r32(pixels_per_uv),
                             r32(pixels_per_msec)};
  for (int k = 1; k <= 10; ++k) items.push_back(u32(subcluster_colours[size_t(k)]));
  std::vector<Item> rest = {
      l32(sticky_parameters), l32(multi_threaded), l32(save_log_file), r32(autosave_interval),
      r32(pc_display_scale), r32(pixels_per_msec), i32(w.cluster_win_width), i32(w.cluster_win_height),
      i32(w.comparison_win_width), i32(w.comparison_win_height), i32(w.pc_win_width), i32(w.pc_win_height),
      i32(w.sat_win_width), i32(w.sat_win_height), i32(w.sorted_win_width), i32(w.sorted_win_height),
      r32(vertical_axis_length_uv), i32(w.voltage_win_x), i32(w.voltage_win_y), i32(w.comparison_win_x),
      i32(w.comparison_win_y), i32(w.pc_win_x), i32(w.pc_win_y), i32(w.sat_win_x), i32(w.sat_win_y),
      i32(w.cluster_win_x), i32(w.cluster_win_y), i32(w.correlation_win_x), i32(w.correlation_win_y),
  };
  items.insert(items.end(), rest.begin(), rest.end());
  for (int k = 1; k <= 3; ++k) items.push_back(r32(correlogram_binwidths[size_t(k)]));
  std::vector<Item> tail = {
      l32(treat_event_based_as_continuous), l32(autoscale_voltage_and_positions), i32(recording_format),
      l32(tell_new_cluster), i32(w.voltage_win_width), i32(w.voltage_win_height), l32(verbose_run_log),
      l32(center_pc_points), l32(show_pca_points), l32(autoscale_pc_display), l32(reverse_contrast),
      i32(voltage_channel_spacing), r32(voltage_time_scale), r32(voltage_display_scale),
      l32(show_template_channel), l32(reorder_increasing),
  };
  items.insert(items.end(), tail.begin(), tail.end());
  return items;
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
      case Kind::uint32: v = *static_cast<uint32_t*>(it.value); break;
      case Kind::real32: std::memcpy(&v, it.value, 4); break;
      case Kind::logical32: v = *static_cast<bool*>(it.value) ? 0xFFFFFFFFu : 0u; break;
    }
    put_u32(out, v);
  }
  return out;
}

// Sets the items that the bytes hold in full, in order; returns how many.
int32_t decode(const std::vector<Item>& items, const std::vector<uint8_t>& bytes) {
  int32_t n = 0;
  for (const Item& it : items) {
    size_t at = size_t(n) * 4;
    if (at + 4 > bytes.size()) break;
    uint32_t v = get_u32(bytes, at);
    switch (it.kind) {
      case Kind::marker: break;  // not checked
      case Kind::int32: *static_cast<int32_t*>(it.value) = int32_t(v); break;
      case Kind::uint32: *static_cast<uint32_t*>(it.value) = v; break;
      case Kind::real32: std::memcpy(it.value, &v, 4); break;
      case Kind::logical32: *static_cast<bool*>(it.value) = (v & 1u) != 0; break;
    }
    ++n;
  }
  return n;
}

// Reads at most max_bytes of a file; false when it cannot be opened.
bool read_file_bytes(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes.assign(max_bytes, 0);
  f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(max_bytes));
  bytes.resize(size_t(f.gcount()));
  return true;
}

// Writes the bytes under a temporary name beside the target, then renames
// it over the target; on any failure the old file stays and the temporary
// one is removed.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  return platform::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              error);
}

}  // namespace

std::vector<uint8_t> encode_parameter_file() { return encode(parameter_items()); }
int32_t decode_parameter_file(const std::vector<uint8_t>& bytes) { return decode(parameter_items(), bytes); }
std::vector<uint8_t> encode_prefs_file() { return encode(prefs_items()); }
int32_t decode_prefs_file(const std::vector<uint8_t>& bytes) { return decode(prefs_items(), bytes); }

void correct_parameter_values() {
  if (voltage_time_scale < 0.0001f || voltage_time_scale > 10.0f) voltage_time_scale = 1.0f;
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

void save_parameters_file() { write_file_bytes(program_file(parameter_file_name), encode_parameter_file()); }

void read_parameters_file() {
  std::string path = program_file(parameter_file_name);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;  // the defaults stand, no corrections
  std::vector<uint8_t> bytes;
  if (read_file_bytes(path, size_t(parameter_file_bytes), bytes)) decode_parameter_file(bytes);
  correct_parameter_values();
}

void save_prefs_file() { write_file_bytes(program_file(prefs_file_name), encode_prefs_file()); }

void read_prefs_file(bool& prefs_file_missing) {
  prefs_file_missing = true;
  std::vector<uint8_t> bytes;
  std::string path = program_file(prefs_file_name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  if (!read_file_bytes(path, size_t(prefs_file_bytes), bytes)) return;
  prefs_file_missing = false;
  int32_t n = decode_prefs_file(bytes);
  if (n == int32_t(prefs_items().size())) inner_threads_allowed = multi_threaded;
}
