// The table of the work file's scalar items and the groups of the current
// layout. The names are those of the file layout; where a setting has
// another name in memory the table says which variable it is.
#include "persistence/work_file_items.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "core/split_settings.h"
#include "conditioning/filter_settings.h"
#include "conditioning/frequency_filters.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/typed_numbers.h"
#include "platform/run_log.h"

namespace work_file {

namespace {

ScalarItem i32(const char* name, int32_t* home) { return {name, ItemType::i32, home}; }
// An integer that sizes a loop or a table: lo..hi.
ScalarItem i32(const char* name, int32_t* home, int32_t lo, int32_t hi) {
  return {name, ItemType::i32, home, Allowed::range, double(lo), double(hi)};
}
// A real that is only shown or kept: any finite value.
ScalarItem f32(const char* name, float* home) { return {name, ItemType::f32, home}; }
// A real in lo..hi.
ScalarItem f32(const char* name, float* home, double lo, double hi) {
  return {name, ItemType::f32, home, Allowed::range, lo, hi};
}
// A real above 0, at most hi.
ScalarItem positive(const char* name, float* home, double hi) {
  return {name, ItemType::f32, home, Allowed::positive, 0.0, hi};
}
ScalarItem b32(const char* name, bool* home) { return {name, ItemType::b32, home}; }

// Plain bounds for counts that no dialog limits.
constexpr int32_t any_count = 10000000;

}  // namespace

const std::vector<ScalarItem>& scalar_items() {
  static const std::vector<ScalarItem> items = {
      i32("recording_format", &recording_format),
      // Detection, filter and alignment settings, current cluster and channel.
      positive("spatial_smooth_radius", &spatial_smooth_radius, std::numeric_limits<float>::max()),
      f32("high_pass_f0", &high_pass_f0, 0.0, 1000.0),
      f32("unused_filter_setting", &unused_filter_setting),
      b32("voltage_filtered", &voltage_filtered),
      i32("noise_window_secs", &noise_window_secs),
      i32("noise_measure", &noise_measure),
      b32("static_noise", &static_noise),
      f32("proto_event_sigma_um", &proto_event_sigma_um),
      positive("proto_event_sigma_ms", &proto_event_sigma_ms, std::numeric_limits<float>::max()),
      i32("threshold_mode", &threshold_mode),
      f32("fixed_threshold_uv", &fixed_threshold_uv),
      f32("threshold_noise_multiple", &threshold_noise_multiple),
      i32("lockout_distance_um", &lockout_distance_um),
      i32("detection_method", &detection_method),
      f32("template_window_start_ms", &template_window_start_ms),
      f32("template_window_end_ms", &template_window_end_ms),
      i32("detection_window_width", &detection_window_width, 0, std::numeric_limits<int32_t>::max()),
      b32("use_spatiotemporal_lockout", &use_spatiotemporal_lockout),
      f32("lockout_time_ms", &lockout_time_ms),  // Event Detection's Start takes 0 and less
      b32("channel_registration_cog", &channel_registration_cog),
      b32("delete_large_events", &delete_large_events),
      positive("large_event_limit_uv", &large_event_limit_uv, std::numeric_limits<float>::max()),
      f32("realignment_window_ms", &realignment_window_ms, 0.0, 100.0),
      b32("use_multiplicative_matching", &use_multiplicative_matching),
      i32("alignment_method", &alignment_method),
      i32("event_realign_method", &event_realign_method),
      i32("realign_method", &realign_method),
      positive("mask_noise_level_uv", &mask_noise_level_uv, std::numeric_limits<float>::max()),
      i32("current_cluster", &current_cluster),
      i32("current_channel", &current_channel),
      // Principal-component display and interpolation.
      f32("pc_display_angle", &pc_display_angle),
      f32("pc_display_offset_x", &pc_scatter_offset_x),
      f32("pc_display_offset_y", &pc_scatter_offset_y),
      positive("pc_display_x_scale", &pc_scatter_scale_x, 1000000.0),
      positive("pc_display_y_scale", &pc_scatter_scale_y, 1000000.0),
      f32("unused_pc_display_value", &unused_pc_display_value),
      i32("n_pc_dimensions", &n_pc_dimensions),
      i32("interpolation_depth", &interpolation_depth),
      i32("interpolation_width", &interpolation_width),
      // Clustering.
      positive("clustering_gain", &clustering_gain, 10000.0),
      positive("fixed_split_sigma", &fixed_split_sigma, 10000.0),
      positive("starting_sigma", &starting_sigma, 10000.0),
      i32("max_cluster_iterations", &subcluster_max_iterations, 1, any_count),
      f32("merge_radius", &merge_radius, 0.0, 10000.0),
      f32("cluster_convergence_distance", &subcluster_min_move, 0.0, 10000.0),
      b32("unused_flag_4", &unused_flag_4),
      b32("unused_flag_5", &unused_flag_5),
      i32("subcluster_count_limit", &subcluster_max_small_moves, 0, any_count),
      i32("pc_point_selection", &pc_point_selection, -1, 4),
      i32("pc_point_limit", &pc_point_limit, 1, 100),
      // Autosort and strategy.
      i32("min_cluster_size", &min_cluster_size, 0, std::numeric_limits<int32_t>::max()),
      i32("clustering_threshold", &clustering_threshold, 0, std::numeric_limits<int32_t>::max()),
      f32("unused_cluster_setting", &unused_cluster_setting),
      f32("distinct_overlap_threshold", &distinct_overlap_threshold, -1.0, std::numeric_limits<float>::max()),
      f32("unused_strategy_value_1", &unused_strategy_value_1),
      f32("unused_strategy_value_2", &unused_strategy_value_2),
      f32("unused_strategy_value_3", &unused_strategy_value_3),
      i32("recluster_if_deleted", &recluster_if_deleted, 0, std::numeric_limits<int32_t>::max()),
      b32("autosort_first_pass_option", &autosort_first_pass_option),
      b32("split_engine_auto_mode", &first_pass_split_mode),
      f32("mark_threshold", &mark_threshold),
      f32("template_channel_threshold1", &template_channel_threshold1),
      f32("template_channel_threshold2", &template_channel_threshold2),
      b32("force_one_cluster_per_tetrode", &force_one_cluster_per_tetrode),
      f32("channel_inclusion_radius", &channel_inclusion_radius, 0.0, 100000.0),
      i32("match_method", &match_method),
      b32("unused_flag_6", &unused_flag_6),
      b32("subsample_split_points", &subsample_trial_points),
      // Template shift and flags.
      b32("use_template_shift", &use_template_shift),
      b32("unused_flag_7", &unused_flag_7),
      // Post-processing, pair distinctness and export.
      f32("alignment_sd_limit", &alignment_sd_limit),
      f32("unused_strategy_value_4", &unused_strategy_value_4),
      f32("distinct_correlation_threshold", &distinct_correlation_threshold, -1.0, 1.0),
      f32("unused_strategy_value_5", &unused_strategy_value_5),
      b32("use_equal_numbers_for_overlap", &use_equal_numbers_for_overlap),
      b32("remove_duplicates_before_export", &remove_duplicates_before_export),
      b32("save_work_file_after_export", &save_work_file_after_export),
      // Only in versions 4 to 6.
      b32("unused_flag_2", &unused_flag_2),
      b32("unused_flag_3", &unused_flag_3),
  };
  return items;
}

int item_index(const char* name) {
  static const std::map<std::string, int> index = [] {
    std::map<std::string, int> m;
    const auto& items = scalar_items();
    for (size_t i = 0; i < items.size(); ++i) m[items[i].name] = int(i);
    return m;
  }();
  auto it = index.find(name);
  if (it == index.end()) {
    std::fprintf(stderr, "work file layout names an unknown item: %s\n", name);
    std::abort();
  }
  return it->second;
}

std::vector<int> resolve_layout(const std::vector<const char*>& names) {
  std::vector<int> v;
  v.reserve(names.size());
  for (const char* n : names) v.push_back(std::strcmp(n, reserved) == 0 ? -1 : item_index(n));
  return v;
}

std::vector<int> layout(std::initializer_list<LayoutEntry> entries) {
  std::vector<const char*> names;
  for (const LayoutEntry& e : entries) {
    if (e.name) names.push_back(e.name);
    for (int i = 0; i < e.reserved_words; ++i) names.push_back(reserved);
  }
  return resolve_layout(names);
}

const std::vector<int>& group_a() {
  static const std::vector<int> g = resolve_layout({
      "spatial_smooth_radius", "high_pass_f0", "unused_filter_setting", "voltage_filtered",
      "noise_window_secs", "noise_measure", "static_noise", "proto_event_sigma_um", "proto_event_sigma_ms",
      "threshold_mode", "fixed_threshold_uv", "threshold_noise_multiple", "lockout_distance_um",
      "detection_method", "template_window_start_ms", "template_window_end_ms", "detection_window_width",
      "use_spatiotemporal_lockout", "lockout_time_ms", "channel_registration_cog", "delete_large_events",
      "large_event_limit_uv", "realignment_window_ms", "use_multiplicative_matching", "alignment_method",
      "event_realign_method", "realign_method", "mask_noise_level_uv", "current_cluster", "current_channel"});
  return g;
}

const std::vector<int>& group_b() {
  static const std::vector<int> g = resolve_layout({
      "pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale",
      "pc_display_y_scale", "unused_pc_display_value", "pc_display_offset_y", "n_pc_dimensions",
      "interpolation_depth", "interpolation_width"});
  return g;
}

const std::vector<int>& group_c() {
  static const std::vector<int> g = resolve_layout({
      "clustering_gain", "fixed_split_sigma", "starting_sigma", "max_cluster_iterations", "merge_radius",
      "cluster_convergence_distance", "unused_flag_4", "unused_flag_5", "subcluster_count_limit",
      "pc_point_selection", "pc_point_limit"});
  return g;
}

const std::vector<int>& group_d() {
  static const std::vector<int> g = resolve_layout({
      "realign_method", "min_cluster_size", "clustering_threshold", "unused_cluster_setting",
      "distinct_overlap_threshold", "unused_strategy_value_1", "unused_strategy_value_2",
      "unused_strategy_value_3", "recluster_if_deleted", "autosort_first_pass_option",
      "split_engine_auto_mode", "mark_threshold", "template_channel_threshold1",
      "template_channel_threshold2", "force_one_cluster_per_tetrode", "channel_inclusion_radius",
      "match_method", "unused_flag_6", "subsample_split_points"});
  return g;
}

const std::vector<int>& group_e() {
  static const std::vector<int> g = resolve_layout({
      "alignment_sd_limit", "unused_strategy_value_4", "distinct_correlation_threshold",
      "unused_strategy_value_5", "use_equal_numbers_for_overlap", "remove_duplicates_before_export",
      "save_work_file_after_export"});
  return g;
}

const std::vector<int>& template_shift_flags() {
  static const std::vector<int> g = resolve_layout({"use_template_shift", "unused_flag_7"});
  return g;
}

// ------------------------------------------------------------ image

void ScalarImage::capture() {
  const auto& items = scalar_items();
  words.assign(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    const ScalarItem& it = items[i];
    switch (it.type) {
      case ItemType::i32: std::memcpy(&words[i], it.home, 4); break;
      case ItemType::f32: std::memcpy(&words[i], it.home, 4); break;
      case ItemType::b32: words[i] = *static_cast<const bool*>(it.home) ? 0xFFFFFFFFu : 0u; break;
    }
  }
}

void ScalarImage::apply() const {
  const auto& items = scalar_items();
  for (size_t i = 0; i < items.size() && i < words.size(); ++i) {
    const ScalarItem& it = items[i];
    switch (it.type) {
      case ItemType::i32: std::memcpy(it.home, &words[i], 4); break;
      case ItemType::f32: std::memcpy(it.home, &words[i], 4); break;
      case ItemType::b32: *static_cast<bool*>(it.home) = (words[i] & 1u) != 0; break;
    }
  }
}

int32_t ScalarImage::get_i32(const char* name) const {
  int32_t v;
  std::memcpy(&v, &words[size_t(item_index(name))], 4);
  return v;
}
float ScalarImage::get_f32(const char* name) const {
  float v;
  std::memcpy(&v, &words[size_t(item_index(name))], 4);
  return v;
}
bool ScalarImage::get_b32(const char* name) const { return (words[size_t(item_index(name))] & 1u) != 0; }
void ScalarImage::set_i32(const char* name, int32_t v) { std::memcpy(&words[size_t(item_index(name))], &v, 4); }
void ScalarImage::set_f32(const char* name, float v) { std::memcpy(&words[size_t(item_index(name))], &v, 4); }
void ScalarImage::set_b32(const char* name, bool v) { words[size_t(item_index(name))] = v ? 0xFFFFFFFFu : 0u; }

// ------------------------------------------------------------ checks

namespace {

// Whether a real item's value is one the program allows. The high-pass
// corner of a recording in memory must be one the filter can apply at its
// sampling rate: the range the Transform box and the filter take.
bool corner_of_recording(const ScalarItem& it) { return it.home == &high_pass_f0 && sampling_frequency > 0; }

bool real_allowed(const ScalarItem& it, float v) {
  if (!std::isfinite(v)) return false;
  if (corner_of_recording(it)) return typed_in_range(v, butterworth_f0_range(sampling_frequency));
  switch (it.allowed) {
    case Allowed::any: return true;
    case Allowed::range: return v >= it.lo && v <= it.hi;
    case Allowed::positive: return v >= std::numeric_limits<float>::min() && v <= it.hi;
  }
  return true;
}

std::string allowed_text(const ScalarItem& it) {
  if (corner_of_recording(it))
    return "a corner the filter can apply at the recording's sampling rate, " +
           typed_range_text(butterworth_f0_range(sampling_frequency));
  if (it.allowed == Allowed::positive) return "above 0 and at most " + number_text(it.hi);
  if (it.allowed == Allowed::range) return number_text(it.lo) + ".." + number_text(it.hi);
  return "a finite number";
}

}  // namespace

std::string number_text(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

std::string template_window_fault(const ScalarImage& image) {
  // Any window the Autosort dialog takes: each end within the record's
  // length of the alignment point.
  const float a = image.get_f32("template_window_start_ms"), b = image.get_f32("template_window_end_ms");
  const double reach = template_window_reach_ms();
  if (template_window_end_within_reach(a) && template_window_end_within_reach(b) && a < b) return {};
  return "its template window " + number_text(a) + " to " + number_text(b) + " ms is not a window within -" +
         number_text(reach) + ".." + number_text(reach) + " ms that starts before it ends";
}

void check_loaded_settings(ScalarImage& image, const ScalarImage& before, int32_t n_clusters, int32_t n_channels,
                           std::vector<std::string>& changes) {
  auto say = [&](const std::string& line) {
    changes.push_back(line);
    platform::run_log_write("Work file value of " + line);
  };
  // Settings that choose a table entry or size an array: the range the
  // program allows and the default a value outside it goes back to.
  struct Range {
    const char* name;
    int32_t lo, hi, fallback;
  };
  const Range ranges[] = {
      {"noise_measure", 1, 2, 2},
      {"threshold_mode", -1, 1, 0},
      {"detection_method", 1, 5, 4},
      {"alignment_method", 1, 9, 2},
      {"realign_method", 1, 9, 9},
      {"event_realign_method", 1, 10, 10},
      {"match_method", 1, 7, 3},
      {"n_pc_dimensions", 2, 5, 2},
      {"interpolation_depth", 1, 50, 10},
      {"interpolation_width", 1, 50, 6},
      {"current_cluster", 0, n_clusters > 1 ? n_clusters : 1, 1},
      {"current_channel", 1, n_channels > 1 ? n_channels : 1, 1},
  };
  for (const Range& r : ranges) {
    int32_t v = image.get_i32(r.name);
    if (v >= r.lo && v <= r.hi) continue;
    image.set_i32(r.name, r.fallback);
    say(std::string(r.name) + " (" + std::to_string(v) + ") is outside " + std::to_string(r.lo) + ".." +
        std::to_string(r.hi) + "; set to " + std::to_string(r.fallback));
  }
  int32_t format = image.get_i32("recording_format");
  if (format < 1 || format > 15) {
    image.set_i32("recording_format", before.get_i32("recording_format"));
    say("recording_format (" + std::to_string(format) + ") is outside 1..15; the recording's format is kept");
  }
  const auto& items = scalar_items();
  for (size_t i = 0; i < items.size(); ++i) {
    const ScalarItem& it = items[i];
    if (it.type == ItemType::f32) {
      float v;
      std::memcpy(&v, &image.words[i], 4);
      if (real_allowed(it, v)) continue;
      image.words[i] = before.words[i];
      float kept;
      std::memcpy(&kept, &image.words[i], 4);
      const std::string what = std::isfinite(v) ? " (" + number_text(v) + ") is not " + allowed_text(it)
                                                 : " is not a number";
      say(std::string(it.name) + what + "; the value in memory (" + number_text(kept) + ") is kept");
    } else if (it.type == ItemType::i32 && it.allowed == Allowed::range) {
      int32_t v;
      std::memcpy(&v, &image.words[i], 4);
      if (v >= it.lo && v <= it.hi) continue;
      image.words[i] = before.words[i];
      int32_t kept;
      std::memcpy(&kept, &image.words[i], 4);
      say(std::string(it.name) + " (" + std::to_string(v) + ") is outside " + std::to_string(int64_t(it.lo)) +
          ".." + std::to_string(int64_t(it.hi)) + "; the value in memory (" + std::to_string(kept) + ") is kept");
    }
  }
}

std::string settings_dump_text() {
  std::string out;
  char line[160];
  for (const ScalarItem& it : scalar_items()) {
    switch (it.type) {
      case ItemType::i32:
        std::snprintf(line, sizeof line, "%s %d\n", it.name, int(*static_cast<const int32_t*>(it.home)));
        break;
      case ItemType::f32:
        std::snprintf(line, sizeof line, "%s %.9g\n", it.name, double(*static_cast<const float*>(it.home)));
        break;
      case ItemType::b32:
        std::snprintf(line, sizeof line, "%s %c\n", it.name, *static_cast<const bool*>(it.home) ? 'T' : 'F');
        break;
    }
    out += line;
  }
  return out;
}

}  // namespace work_file
