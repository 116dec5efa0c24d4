// The declared ranges of the settings the files carry. The notes say where
// each end comes from: a control's end, what a box takes typed, or one of
// the program's own rules.
#include "core/setting_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace {

constexpr double largest_real = double(std::numeric_limits<float>::max());
constexpr double largest_int = double(std::numeric_limits<int32_t>::max());
constexpr double smallest_int = double(std::numeric_limits<int32_t>::min());

SettingRange logical(const char* name) { return {name, SettingKind::logical}; }
SettingRange colour(const char* name) { return {name, SettingKind::colour, 0.0, double(0xFFFFFF)}; }
SettingRange whole(const char* name, double lo, double hi) { return {name, SettingKind::integer, lo, hi}; }
// Any whole number a 32-bit integer holds.
SettingRange any_whole(const char* name) { return whole(name, smallest_int, largest_int); }
// 1 up to a count of the state read (at least 1), or lo up to it.
SettingRange counted(const char* name, double lo, RangeEnd end) {
  SettingRange r = whole(name, lo, 1.0);
  r.hi_end = end;
  return r;
}
SettingRange real(const char* name, double lo, double hi) { return {name, SettingKind::real, lo, hi}; }
// Any finite number.
SettingRange any_real(const char* name) { return real(name, -largest_real, largest_real); }
// An end of the event and template window: any finite number within the
// reach that keeps its sample offset a 32-bit count.
SettingRange window_end(const char* name) {
  SettingRange r = any_real(name);
  r.hi_end = RangeEnd::window_reach;
  return r;
}
// Above 0 and at most hi (any finite number above 0 without hi).
SettingRange positive(const char* name, double hi = largest_real) {
  SettingRange r = real(name, 0.0, hi);
  r.above_lo = true;
  return r;
}
SettingRange below(SettingRange r) {
  r.below_hi = true;
  return r;
}
SettingRange not_above(SettingRange r, const char* other) {
  r.not_above = other;
  return r;
}

// The split sigmas: a trial's sigma is the starting sigma (at most 10242,
// the Strategy up-down's top) times 1.1^49 at the 50th trial, about 1.1e6;
// the View dialog's box takes up to about 11266.
constexpr double largest_split_sigma = 1.0e7;

std::vector<SettingRange> declare() {
  return {
      // ------------------------------------------------ recording and filters
      // 0: a command-line file of a type no reader knows leaves it 0; the
      // Open dialog's filters 1..15 give the others.
      whole("recording_format", 0, 15),
      // Any radius above 0 typed; the up-down reaches 16000 µm.
      positive("spatial_smooth_radius"),
      // The box takes 0 to below half the sampling rate of the recording
      // open then (any rate), the up-down 0.1 to 320 kHz; "Do It!" refuses
      // a corner the filter cannot apply to the recording in memory.
      real("high_pass_f0", 0.0, largest_real),
      any_real("unused_filter_setting"),
      logical("voltage_filtered"),
      // The 75% point: the up-down's 1..3200 µV.
      positive("compress_75pc_point", 1.0e6),
      // ------------------------------------------------ detection
      // The whole part of any number the box takes, 1 s or more (its
      // up-down: 10 to 320000 s).
      whole("noise_window_secs", 1, largest_int),
      whole("noise_measure", 1, 2),
      logical("static_noise"),
      whole("threshold_mode", -1, 1),
      // Start reads the threshold, multiple, distance and lockout boxes
      // with no range: any finite number (any whole number).
      any_real("fixed_threshold_uv"),
      any_real("threshold_noise_multiple"),
      any_whole("lockout_distance_um"),
      any_real("lockout_time_ms"),
      // Typed -80 is a sigma of 80; any number but 0.
      any_real("proto_event_sigma_um"),
      // Any time above 0 typed.
      positive("proto_event_sigma_ms"),
      // 5 ("Windowed Teager") is a list entry; the parameter file's
      // corrections turn it into 4.
      whole("detection_method", 1, 5),
      whole("alignment_method", 1, 9),
      // A window of 0 samples for a typed width below half a sample, up to
      // what a 32-bit integer holds.
      whole("detection_window_width", 0, largest_int),
      logical("use_spatiotemporal_lockout"),
      logical("channel_registration_cog"),
      logical("delete_large_events"),
      positive("large_event_limit_uv"),
      // The box takes from 0.1 µV on.
      positive("mask_noise_level_uv"),
      whole("event_realign_method", 1, 10),
      whole("realign_method", 1, 9),
      // The event and template window: any finite ends (the Autosort boxes
      // take any within the record's length); it never ends before it
      // starts. Its up-downs give start = end at one sample.
      not_above(window_end("template_window_start_ms"), "template_window_end_ms"),
      window_end("template_window_end_ms"),
      // ------------------------------------------------ current cluster and channel
      counted("current_cluster", 0, RangeEnd::clusters),
      counted("current_channel", 1, RangeEnd::channels),
      // ------------------------------------------------ principal components
      any_real("pc_display_angle"),
      any_real("pc_scatter_offset_x"),
      any_real("pc_scatter_offset_y"),
      // The PC display scale of the Preferences (any above 0) becomes the
      // scatter's scale when an ellipse marks events.
      positive("pc_scatter_scale_x"),
      positive("pc_scatter_scale_y"),
      any_real("unused_pc_display_value"),
      whole("n_pc_dimensions", 2, 5),
      whole("interpolation_depth", 1, 50),
      whole("interpolation_width", 1, 50),
      // ------------------------------------------------ clustering
      whole("subcluster_max_iterations", 1, 10000000),
      positive("starting_sigma", largest_split_sigma),
      positive("fixed_split_sigma", largest_split_sigma),
      whole("subcluster_max_small_moves", 0, 10000000),
      // The Strategy boxes take 0.1 to below 10.1.
      positive("clustering_gain", 10000.0),
      real("merge_radius", 0.0, 10000.0),
      real("subcluster_min_move", 0.0, 10000.0),
      any_real("split_test_threshold"),
      // The Autosort box takes any whole part above 1 a 32-bit integer
      // holds.
      whole("clustering_threshold", 0, largest_int),
      whole("min_cluster_size", 0, largest_int),
      logical("relabel_extra_subclusters"),
      logical("first_pass_split_mode"),
      logical("unused_flag_1"),
      logical("unused_flag_2"),
      logical("unused_flag_3"),
      logical("unused_flag_4"),
      logical("unused_flag_5"),
      logical("unused_flag_6"),
      logical("unused_flag_7"),
      whole("pc_point_selection", -1, 4),
      whole("pc_point_limit", 1, 100),
      logical("subsample_trial_points"),
      // ------------------------------------------------ autosort and strategy
      logical("autosort_remove_duplicates"),
      logical("autosort_merge_split_overlaps"),
      logical("autosort_merge_safe_pairs"),
      logical("autosort_skip_clustering"),
      logical("autosort_skip_detection"),
      logical("autosort_first_pass_option"),
      // The Autosort box takes any number from 0.01 on; -1 is "not
      // computed".
      real("distinct_overlap_threshold", -1.0, largest_real),
      // The Strategy up-down's -1..1, its box up to below 1.01 (the step
      // trunc(100 x) still 100).
      below(real("distinct_correlation_threshold", -1.0, 1.01)),
      any_real("unused_autosort_setting_1"),
      any_real("unused_autosort_setting_2"),
      any_real("unused_autosort_setting_3"),
      any_real("unused_strategy_setting"),
      any_real("unused_cluster_setting"),
      any_real("unused_strategy_value_1"),
      any_real("unused_strategy_value_2"),
      any_real("unused_strategy_value_3"),
      any_real("unused_strategy_value_4"),
      any_real("unused_strategy_value_5"),
      // The Strategy box takes any whole part above 0.
      whole("recluster_if_deleted", 0, largest_int),
      logical("use_equal_numbers_for_overlap"),
      logical("force_one_cluster_per_tetrode"),
      any_real("template_channel_threshold1"),
      any_real("template_channel_threshold2"),
      // The Strategy box takes 0 to below 5005 µm.
      real("channel_inclusion_radius", 0.0, 100000.0),
      // The Strategy box takes 0.01 to below 5.01 ms.
      real("realignment_window_ms", 0.0, 100.0),
      logical("use_multiplicative_matching"),
      logical("use_template_shift"),
      // ------------------------------------------------ pairs
      any_real("unused_pair_setting"),
      whole("pair_search_order", 1, 3),
      // ------------------------------------------------ review and post-processing
      // The Manage clusters boxes take any whole number from 1 on.
      whole("delete_max_pp_uv", 0, largest_int),
      whole("delete_min_members", 0, largest_int),
      any_real("delete_min_template_snr"),
      whole("delete_criterion", 1, 5),
      // Below 0 the parameter file's corrections make it 3.
      whole("match_method", 1, 7),
      whole("mark_channels", 1, 3),
      whole("mark_method", 1, 5),
      // Any finite number typed into the View and Post-process boxes.
      any_real("mark_threshold"),
      any_real("alignment_sd_limit"),
      any_real("snr_threshold"),
      whole("reorder_key", 1, 10),
      any_real("unused_export_setting"),
      logical("remove_duplicates_before_export"),
      logical("save_work_file_after_export"),
      // ------------------------------------------------ correlograms
      logical("show_correlograms"),
      positive("correlogram_binwidth"),
      positive("correlogram_binwidths"),
      // ------------------------------------------------ voltage record
      // Any scale typed; the wheel scales them by ratios of spacings.
      positive("voltage_display_scale"),
      // Any scale typed (the parameter file's corrections bring one
      // outside 0.0001..10 back to 1.0).
      positive("voltage_time_scale"),
      // The layout of a new recording gives up to the window's height
      // less 80 pixels (16304 at the largest window); the wheel stops at
      // 100000.
      whole("voltage_channel_spacing", 1, 100000),
      logical("show_proto_events"),
      logical("show_events"),
      logical("show_cluster_colours"),
      logical("show_cluster_numbers"),
      logical("show_msec_grid"),
      // ------------------------------------------------ sorted waveforms
      logical("sorted_display_autoscale"),
      // Autoscale gives 150 pixels over the template window's length,
      // whatever that is, and the wheel scales without end.
      positive("sorted_display_ms_scale"),
      positive("sorted_display_uv_scale"),
      positive("sorted_display_channel_spacing"),
      whole("sorted_display_line_thickness", 1, 20),
      whole("sorted_display_events_shown", 0, 50),
      // Autoscale gives 0 for a largest peak of 10 to 20 µV, and multiples
      // of 50 µV below any peak.
      whole("sorted_display_voltage_axis", 0, largest_int),
      whole("sorted_display_channels", 1, 4),
      logical("sorted_display_show_axes"),
      logical("sorted_display_show_channel_numbers"),
      logical("sorted_display_show_events"),
      logical("sorted_display_show_cluster_numbers"),
      logical("sorted_display_white_background"),
      // ------------------------------------------------ preferences
      // Any scale above 0 typed; the waveform displays' autoscale gives
      // 150 pixels over a window or a peak of any size.
      positive("pixels_per_micron_x"),
      positive("pixels_per_micron_y"),
      positive("pixels_per_uv"),
      positive("pixels_per_msec"),
      colour("subcluster_colours"),
      logical("sticky_parameters"),
      logical("multi_threaded"),
      logical("save_log_file"),
      // The list's minutes, 1.0e27 being "Never".
      real("autosave_interval", 1.0, 1.0e30),
      positive("pc_display_scale"),
      // The View dialog's scale rule gives 0 for templates below 10 µV.
      real("vertical_axis_length_uv", 0.0, largest_real),
      logical("treat_event_based_as_continuous"),
      logical("autoscale_voltage_and_positions"),
      logical("tell_new_cluster"),
      logical("verbose_run_log"),
      logical("center_pc_points"),
      logical("show_pca_points"),
      logical("autoscale_pc_display"),
      logical("reverse_contrast"),
      logical("show_template_channel"),
      logical("reorder_increasing"),
      // Windows: sizes from the Preferences (150..1200) and the layout of
      // the screen; places anywhere the desktop puts them (left of and
      // above the first screen too), -1 for one not placed yet. Reading
      // fits them into the screen.
      whole("window_side", 50, 16384),
      whole("window_place", -16384, 16384),
  };
}

struct Table {
  std::vector<SettingRange> ranges = declare();
  std::map<std::string, size_t, std::less<>> index;
  Table() {
    for (size_t i = 0; i < ranges.size(); ++i) index.emplace(ranges[i].name, i);
  }
};

const Table& table() {
  static const Table t;
  return t;
}

double upper_end(const SettingRange& r, const RangeCounts& counts) {
  switch (r.hi_end) {
    case RangeEnd::clusters: return double(std::max(counts.clusters, 1));
    case RangeEnd::channels: return double(std::max(counts.channels, 1));
    case RangeEnd::window_reach:
      if (counts.sampling_frequency > 0) return window_end_limit_ms(counts.sampling_frequency);
      break;
    case RangeEnd::fixed: break;
  }
  return r.hi;
}

// The ends of a real range for the counts read: a window end's reach is a
// whole float inside the limit.
double real_hi(const SettingRange& r, const RangeCounts& counts) {
  if (r.hi_end != RangeEnd::window_reach || counts.sampling_frequency <= 0) return r.hi;
  const double limit = window_end_limit_ms(counts.sampling_frequency);
  float f = float(limit);
  if (double(f) > limit) f = std::nextafter(f, 0.0f);
  return double(f);
}
double real_lo(const SettingRange& r, const RangeCounts& counts) {
  return r.hi_end == RangeEnd::window_reach && counts.sampling_frequency > 0 ? -real_hi(r, counts) : r.lo;
}

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

}  // namespace

double window_end_limit_ms(int32_t sampling_frequency) {
  if (sampling_frequency <= 0) return 0.0;
  return double(int64_t(1) << 30) * 1000.0 / double(sampling_frequency);
}

const std::vector<SettingRange>& setting_ranges() { return table().ranges; }

const SettingRange* find_setting_range(std::string_view name) {
  const Table& t = table();
  auto it = t.index.find(name);
  return it == t.index.end() ? nullptr : &t.ranges[it->second];
}

const SettingRange& setting_range(std::string_view name) {
  const SettingRange* r = find_setting_range(name);
  if (!r) {
    std::fprintf(stderr, "no readable range is declared for the setting %.*s\n", int(name.size()), name.data());
    std::abort();
  }
  return *r;
}

bool setting_value_readable(const SettingRange& r, double value, const RangeCounts& counts) {
  switch (r.kind) {
    case SettingKind::logical: return true;
    case SettingKind::colour: return value >= 0.0 && value <= r.hi;
    case SettingKind::integer: return value >= r.lo && value <= upper_end(r, counts);
    case SettingKind::real: {
      const float v = float(value), lo = float(real_lo(r, counts)), hi = float(real_hi(r, counts));
      if (!std::isfinite(value) || !std::isfinite(v)) return false;
      if (r.above_lo ? !(v > lo) : !(v >= lo)) return false;
      return r.below_hi ? v < hi : v <= hi;
    }
  }
  return false;
}

double setting_word_value(const SettingRange& r, uint32_t word) {
  switch (r.kind) {
    case SettingKind::logical: return double(word & 1u);
    case SettingKind::colour: return double(word);
    case SettingKind::integer: {
      int32_t v;
      std::memcpy(&v, &word, 4);
      return double(v);
    }
    case SettingKind::real: {
      float v;
      std::memcpy(&v, &word, 4);
      return double(v);
    }
  }
  return 0.0;
}

bool setting_word_readable(const SettingRange& r, uint32_t word, const RangeCounts& counts) {
  return setting_value_readable(r, setting_word_value(r, word), counts);
}

bool setting_words_out_of_order(const SettingRange& r, uint32_t word, const SettingRange& above, uint32_t above_word) {
  return setting_word_value(r, word) > setting_word_value(above, above_word);
}

double lowest_setting_value(const SettingRange& r, const RangeCounts& counts) {
  switch (r.kind) {
    case SettingKind::logical: return 0.0;
    case SettingKind::real:
      return r.above_lo ? double(std::nextafter(float(r.lo), std::numeric_limits<float>::infinity()))
                        : real_lo(r, counts);
    default: return r.lo;
  }
}

double highest_setting_value(const SettingRange& r, const RangeCounts& counts) {
  switch (r.kind) {
    case SettingKind::logical: return 1.0;
    case SettingKind::real:
      return r.below_hi ? double(std::nextafter(float(r.hi), -std::numeric_limits<float>::infinity()))
                        : real_hi(r, counts);
    default: return upper_end(r, counts);
  }
}

double held_in_setting_range(std::string_view name, double value, const RangeCounts& counts) {
  const SettingRange& r = setting_range(name);
  double lo = lowest_setting_value(r, counts);
  const double hi = highest_setting_value(r, counts);
  if (r.kind == SettingKind::real && lo > 0.0 && lo < double(std::numeric_limits<float>::min()))
    lo = double(std::numeric_limits<float>::min());
  if (std::isnan(value)) return lo;
  return std::clamp(value, lo, hi);
}

std::string setting_range_text(const SettingRange& r, const RangeCounts& counts) {
  switch (r.kind) {
    case SettingKind::logical: return "true or false";
    case SettingKind::colour: return "0x00000000..0x00FFFFFF";
    case SettingKind::integer:
      return std::to_string(int64_t(r.lo)) + ".." + std::to_string(int64_t(upper_end(r, counts)));
    case SettingKind::real: break;
  }
  if (r.hi_end == RangeEnd::window_reach && counts.sampling_frequency > 0)
    return number(real_lo(r, counts)) + ".." + number(real_hi(r, counts)) + " (2^30 samples either side)";
  const bool no_lo = r.lo <= -largest_real && !r.above_lo, no_hi = r.hi >= largest_real && !r.below_hi;
  if (no_lo && no_hi) return "the finite numbers";
  if (no_hi) return (r.above_lo ? "the numbers above " : "the numbers from ") + number(r.lo) + " on";
  if (no_lo) return (r.below_hi ? "the numbers below " : "the numbers up to ") + number(r.hi);
  const std::string hi = (r.below_hi ? "below " : "") + number(r.hi);
  if (r.above_lo) return "above " + number(r.lo) + " and " + (r.below_hi ? hi : "at most " + hi);
  return r.below_hi ? number(r.lo) + " to " + hi : number(r.lo) + ".." + hi;
}

std::string setting_value_text(const SettingRange& r, uint32_t word) {
  switch (r.kind) {
    case SettingKind::logical: return (word & 1u) ? "T" : "F";
    case SettingKind::colour: {
      char b[16];
      std::snprintf(b, sizeof b, "0x%08X", word);
      return b;
    }
    case SettingKind::integer: {
      int32_t v;
      std::memcpy(&v, &word, 4);
      return std::to_string(v);
    }
    case SettingKind::real: {
      float v;
      std::memcpy(&v, &word, 4);
      return std::isnan(v) ? std::string("nan") : number(double(v));
    }
  }
  return {};
}
