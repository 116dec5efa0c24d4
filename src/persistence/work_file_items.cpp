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
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "platform/run_log.h"

namespace work_file {

namespace {

// An item whose setting has the same name in memory, or another (the
// file's "max_cluster_iterations" is subcluster_max_iterations).
ScalarItem i32(const char* name, int32_t* home, const char* setting = nullptr) {
  // The item keeps only the address of the range, so what setting_range returns must live as long
  // as the table. Without a third argument the file's name serves for the lookup too;
  // "max_cluster_iterations" needs one because its range is declared under
  // "subcluster_max_iterations".
  return {name, ItemType::i32, home, &setting_range(setting ? setting : name)};
}
// Taking a float* here, though the item stores a void*, lets the compiler reject a home of the
// wrong type. Later code copies through the void* and goes by the type tag alone.
ScalarItem f32(const char* name, float* home, const char* setting = nullptr) {
  return {name, ItemType::f32, home, &setting_range(setting ? setting : name)};
}
// The home is a C++ bool, not a 4-byte word, so capture and apply convert it instead of copying
// its bytes.
ScalarItem b32(const char* name, bool* home, const char* setting = nullptr) {
  return {name, ItemType::b32, home, &setting_range(setting ? setting : name)};
}

}  // namespace

// Built on the first call and unchanged afterwards. An item's position is also its index in
// ScalarImage::words and in the resolved layouts: recording_format is 0, spatial_smooth_radius 1.
// The homes are addresses of the live settings, so the table itself holds no values. The lists
// below name items and resolve them at run time, so a new item may go anywhere in the table,
// though it moves the lines of the settings dump.
const std::vector<ScalarItem>& scalar_items() {
  static const std::vector<ScalarItem> items = {
      i32("recording_format", &recording_format),
      // Detection, filter and alignment settings, current cluster and channel.
      f32("spatial_smooth_radius", &spatial_smooth_radius),
      f32("high_pass_f0", &high_pass_f0),
      f32("unused_filter_setting", &unused_filter_setting),
      b32("voltage_filtered", &voltage_filtered),
      i32("noise_window_secs", &noise_window_secs),
      i32("noise_measure", &noise_measure),
      b32("static_noise", &static_noise),
      f32("proto_event_sigma_um", &proto_event_sigma_um),
      f32("proto_event_sigma_ms", &proto_event_sigma_ms),
      i32("threshold_mode", &threshold_mode),
      f32("fixed_threshold_uv", &fixed_threshold_uv),
      f32("threshold_noise_multiple", &threshold_noise_multiple),
      i32("lockout_distance_um", &lockout_distance_um),
      i32("detection_method", &detection_method),
      f32("template_window_start_ms", &template_window_start_ms),
      f32("template_window_end_ms", &template_window_end_ms),
      i32("detection_window_width", &detection_window_width),
      b32("use_spatiotemporal_lockout", &use_spatiotemporal_lockout),
      f32("lockout_time_ms", &lockout_time_ms),
      b32("channel_registration_cog", &channel_registration_cog),
      b32("delete_large_events", &delete_large_events),
      f32("large_event_limit_uv", &large_event_limit_uv),
      f32("realignment_window_ms", &realignment_window_ms),
      b32("use_multiplicative_matching", &use_multiplicative_matching),
      i32("alignment_method", &alignment_method),
      i32("event_realign_method", &event_realign_method),
      i32("realign_method", &realign_method),
      f32("mask_noise_level_uv", &mask_noise_level_uv),
      i32("current_cluster", &current_cluster),
      i32("current_channel", &current_channel),
      // Principal-component display and interpolation.
      f32("pc_display_angle", &pc_display_angle),
      f32("pc_display_offset_x", &pc_scatter_offset_x, "pc_scatter_offset_x"),
      f32("pc_display_offset_y", &pc_scatter_offset_y, "pc_scatter_offset_y"),
      f32("pc_display_x_scale", &pc_scatter_scale_x, "pc_scatter_scale_x"),
      f32("pc_display_y_scale", &pc_scatter_scale_y, "pc_scatter_scale_y"),
      f32("unused_pc_display_value", &unused_pc_display_value),
      i32("n_pc_dimensions", &n_pc_dimensions),
      i32("interpolation_depth", &interpolation_depth),
      i32("interpolation_width", &interpolation_width),
      // Clustering.
      f32("clustering_gain", &clustering_gain),
      f32("fixed_split_sigma", &fixed_split_sigma),
      f32("starting_sigma", &starting_sigma),
      i32("max_cluster_iterations", &subcluster_max_iterations, "subcluster_max_iterations"),
      f32("merge_radius", &merge_radius),
      f32("cluster_convergence_distance", &subcluster_min_move, "subcluster_min_move"),
      b32("unused_flag_4", &unused_flag_4),
      b32("unused_flag_5", &unused_flag_5),
      i32("subcluster_count_limit", &subcluster_max_small_moves, "subcluster_max_small_moves"),
      i32("pc_point_selection", &pc_point_selection),
      i32("pc_point_limit", &pc_point_limit),
      // Autosort and strategy.
      i32("min_cluster_size", &min_cluster_size),
      i32("clustering_threshold", &clustering_threshold),
      f32("unused_cluster_setting", &unused_cluster_setting),
      f32("distinct_overlap_threshold", &distinct_overlap_threshold),
      f32("unused_strategy_value_1", &unused_strategy_value_1),
      f32("unused_strategy_value_2", &unused_strategy_value_2),
      f32("unused_strategy_value_3", &unused_strategy_value_3),
      i32("recluster_if_deleted", &recluster_if_deleted),
      b32("autosort_first_pass_option", &autosort_first_pass_option),
      b32("split_engine_auto_mode", &first_pass_split_mode, "first_pass_split_mode"),
      f32("mark_threshold", &mark_threshold),
      f32("template_channel_threshold1", &template_channel_threshold1),
      f32("template_channel_threshold2", &template_channel_threshold2),
      b32("force_one_cluster_per_tetrode", &force_one_cluster_per_tetrode),
      f32("channel_inclusion_radius", &channel_inclusion_radius),
      i32("match_method", &match_method),
      b32("unused_flag_6", &unused_flag_6),
      b32("subsample_split_points", &subsample_trial_points, "subsample_trial_points"),
      // Template shift and flags.
      b32("use_template_shift", &use_template_shift),
      b32("unused_flag_7", &unused_flag_7),
      // Post-processing, pair distinctness and export.
      f32("alignment_sd_limit", &alignment_sd_limit),
      f32("unused_strategy_value_4", &unused_strategy_value_4),
      f32("distinct_correlation_threshold", &distinct_correlation_threshold),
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

// Looks the name up in a map made once from the table, by the file's name and not the one in
// memory: "pc_display_offset_x" is found, "pc_scatter_offset_x" aborts.
int item_index(const char* name) {
  static const std::map<std::string, int> index = [] {
    std::map<std::string, int> m;
    const auto& items = scalar_items();
    // Names must be unique in the table: of two alike, the later index would replace the earlier
    // one here, and the first item could no longer be reached by name.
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

// Gives one index per name, in the order given, so entry n of the result stands for word n of the
// list. An item may occur more than once.
std::vector<int> resolve_layout(const std::vector<const char*>& names) {
  std::vector<int> v;
  v.reserve(names.size());
  // The text is compared, not the pointer, so a literal "reserved" in a list counts as well as the
  // constant. It must be caught before item_index, which would abort on it.
  for (const char* n : names) v.push_back(std::strcmp(n, reserved) == 0 ? -1 : item_index(n));
  return v;
}

// Expands the counts, then resolves the names. An entry holds either a name or a count, so one of
// the two steps in the loop does nothing for it. For example {"recording_format", 2,
// "merge_radius"} becomes recording_format, reserved, reserved, merge_radius and resolves to 0,
// -1, -1, 44.
std::vector<int> layout(std::initializer_list<LayoutEntry> entries) {
  std::vector<const char*> names;
  for (const LayoutEntry& e : entries) {
    if (e.name) names.push_back(e.name);
    for (int i = 0; i < e.reserved_words; ++i) names.push_back(reserved);
  }
  return resolve_layout(names);
}

// Thirty words, which follow the table's own order and so resolve to the indices 1 to 30. The
// order of the names is the order of the words in the layout, so moving one changes which word
// belongs to which setting.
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

// Ten words for nine items: pc_display_offset_y stands third and seventh, so both places resolve
// to index 33 and share one word of the image. Dropping the second would move the three entries
// after it up by one word.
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

// Begins with realign_method, which group A also lists. Both resolve to index 27 and so to the
// same word of a ScalarImage; the other eighteen entries are the indices 51 to 68.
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
  // Sizes the image to the table, whatever it held before. The getters and setters index words
  // without a bounds check, so an image must have been filled like this before they are used.
  const auto& items = scalar_items();
  words.assign(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    const ScalarItem& it = items[i];
    switch (it.type) {
      // Copies the bits without converting them: -1 becomes 0xFFFFFFFF, and the float 1.0 becomes
      // 0x3F800000.
      case ItemType::i32: std::memcpy(&words[i], it.home, 4); break;
      case ItemType::f32: std::memcpy(&words[i], it.home, 4); break;
      case ItemType::b32: words[i] = *static_cast<const bool*>(it.home) ? 0xFFFFFFFFu : 0u; break;
    }
  }
}

// Writes straight into the live settings and tests no range, so check_loaded_settings has to come
// before it for values from a file. An image with fewer words than the table leaves the remaining
// settings as they are, and an empty one changes nothing.
void ScalarImage::apply() const {
  const auto& items = scalar_items();
  for (size_t i = 0; i < items.size() && i < words.size(); ++i) {
    const ScalarItem& it = items[i];
    switch (it.type) {
      case ItemType::i32: std::memcpy(it.home, &words[i], 4); break;
      case ItemType::f32: std::memcpy(it.home, &words[i], 4); break;
      // Only the lowest bit counts, so a stored 1 and a stored -1 both give true, while 2 gives
      // false.
      case ItemType::b32: *static_cast<bool*>(it.home) = (words[i] & 1u) != 0; break;
    }
  }
}

// The item's type is not compared with the getter's, so the caller must pick the one that fits: a
// real of 1.0 read here would come back as 1065353216. The same holds for the other getters and
// the setters.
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
// The setters change the image only; the setting in memory keeps its value until apply.
void ScalarImage::set_i32(const char* name, int32_t v) { std::memcpy(&words[size_t(item_index(name))], &v, 4); }
void ScalarImage::set_f32(const char* name, float v) { std::memcpy(&words[size_t(item_index(name))], &v, 4); }
void ScalarImage::set_b32(const char* name, bool v) { words[size_t(item_index(name))] = v ? 0xFFFFFFFFu : 0u; }

// ------------------------------------------------------------ checks

std::string number_text(double v) {
  // Nine significant digits are enough to bring a 32-bit float back exactly from its text.
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Works in two passes over the image: first each value against its own range, then the ordered
// pairs. Both images must hold a word for each table item, and before must be the capture of
// memory made ahead of the read, since it supplies the replacements. Live settings are not
// touched.
void check_loaded_settings(ScalarImage& image, const ScalarImage& before, int32_t n_clusters, int32_t n_channels,
                           std::vector<std::string>& changes) {
  auto say = [&](const std::string& line) {
    changes.push_back(line);
    platform::run_log_write("Work file value of " + line);
  };
  // The counts come from the state being loaded, not from memory, because some ranges depend on
  // them.
  const RangeCounts counts{n_clusters, n_channels, sampling_frequency};
  const auto& items = scalar_items();
  for (size_t i = 0; i < items.size(); ++i) {
    const ScalarItem& it = items[i];
    const SettingRange& r = *it.range;
    const uint32_t word = image.words[i];
    if (setting_word_readable(r, word, counts)) continue;
    const std::string bad = setting_value_text(r, word);
    const std::string is = r.kind == SettingKind::real && setting_value_text(r, word) == "nan"
                               ? " is not a number"
                               : " (" + bad + ") is outside " + setting_range_text(r, counts);
    // The value in memory was set for another state, so it has to pass the same test before it can
    // stand in. With 5 clusters loaded, a current cluster of 9 in the file and 7 in memory,
    // neither fits and the result is 1; a 3 in memory would be kept.
    if (setting_word_readable(r, before.words[i], counts)) {
      image.words[i] = before.words[i];
      say(std::string(it.name) + is + "; the value in memory (" + setting_value_text(r, image.words[i]) +
          ") is kept");
    } else if (r.kind == SettingKind::real) {
      // A window end in memory beyond the reach of the recording read:
      // the alignment point.
      image.set_f32(it.name, 0.0f);
      say(std::string(it.name) + is + "; set to 0");
    } else {
      // The value in memory is outside the range of the state read (a
      // current cluster beyond its clusters): the first.
      image.set_i32(it.name, 1);
      say(std::string(it.name) + is + "; set to 1");
    }
  }
  // Pairs of settings in an order (the window's start never after its end).
  for (size_t i = 0; i < items.size(); ++i) {
    // Runs after the single values are settled, so a word replaced above is compared in its new
    // form. Items whose range names no upper partner are passed over.
    const char* other = items[i].range->not_above;
    if (!other) continue;
    for (size_t j = 0; j < items.size(); ++j) {
      // not_above is matched against the name of the range, not of the item, as the two differ for
      // settings renamed in the file.
      if (std::strcmp(items[j].range->name, other) != 0) continue;
      if (!setting_words_out_of_order(*items[i].range, image.words[i], *items[j].range, image.words[j])) break;
      // The text is made before the words are overwritten, so that the message shows the values
      // from the file.
      const std::string was = std::string(items[i].name) + " (" + setting_value_text(*items[i].range, image.words[i]) +
                              ") lies after " + items[j].name + " (" +
                              setting_value_text(*items[j].range, image.words[j]) + ")";
      // Both go back together, since one from the file and one from memory might still be out of
      // order. With 2 and -1 in the file and -0.5 and 1 in memory, restoring only the end would
      // leave 2 before 1.
      image.words[i] = before.words[i];
      image.words[j] = before.words[j];
      // The first pass tested a value in memory only where the file's own was unreadable, so the
      // restored pair still has to be tested against the loaded state.
      if (!setting_word_readable(*items[i].range, image.words[i], counts) ||
          !setting_word_readable(*items[j].range, image.words[j], counts)) {
        // The window in memory is beyond the reach of the recording read.
        image.set_f32(items[i].name, 0.0f);
        // Both are set to 0 even when only one is out of range: equal values keep the start from
        // lying after the end, which 0 beside the other old value might not.
        image.set_f32(items[j].name, 0.0f);
      }
      say(was + "; the values in memory (" + setting_value_text(*items[i].range, image.words[i]) + " and " +
          setting_value_text(*items[j].range, image.words[j]) + ") are kept");
      break;
    }
  }
}

// Reads the settings in memory through their homes, not a ScalarImage, so values still waiting in
// an image do not show until apply has run.
std::string settings_dump_text() {
  std::string out;
  // One buffer serves for all lines. A name and value beyond 159 characters would be cut and lose
  // the newline, joining two lines of the dump.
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
