// A work file of version 7, read by the whole program through the scenario
// runner. The demo recording is clustered by channel and its pair status
// lists made; the state is saved, and the saved version 8 file is laid out
// again as version 7 here, from that version's layout table (version 7
// stores no overlap flags, no template channel lists beyond the centre
// channel and no template shifts). Opening it on the recording must give
// each pair the overlap flag the fresh make gave it, and the lists the
// reader rebuilds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {


std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The version 8 file, item by item (its layout table).
class V8Reader {
 public:
  explicit V8Reader(std::string bytes) : b_(std::move(bytes)) {}
  std::string take(size_t n) {
    if (at_ + n > b_.size()) {
      ok_ = false;
      return std::string(n, '\0');
    }
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  int32_t i32() {
    int32_t v = 0;
    std::string s = take(4);
    std::memcpy(&v, s.data(), 4);
    return v;
  }
  // n words as they are.
  std::string words(int64_t n) { return take(size_t(std::max<int64_t>(n, 0)) * 4); }
  bool ok() const { return ok_; }
  size_t left() const { return b_.size() - at_; }

 private:
  std::string b_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string word(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Groups A to E of version 8 and items 43 and 44, by name.
const std::vector<std::string> v8_group_a = {
    "spatial_smooth_radius", "high_pass_f0", "unused_filter_setting", "voltage_filtered", "noise_window_secs",
    "noise_measure", "static_noise", "proto_event_sigma_um", "proto_event_sigma_ms", "threshold_mode",
    "fixed_threshold_uv", "threshold_noise_multiple", "lockout_distance_um", "detection_method",
    "template_window_start_ms", "template_window_end_ms", "detection_window_width", "use_spatiotemporal_lockout",
    "lockout_time_ms", "channel_registration_cog", "delete_large_events", "large_event_limit_uv",
    "realignment_window_ms", "use_multiplicative_matching", "alignment_method", "event_realign_method",
    "realign_method", "mask_noise_level_uv", "current_cluster", "current_channel"};
const std::vector<std::string> v8_group_b = {
    "pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale", "pc_display_y_scale",
    "unused_pc_display_value", "pc_display_offset_y", "n_pc_dimensions", "interpolation_depth",
    "interpolation_width"};
const std::vector<std::string> v8_group_c = {
    "clustering_gain", "fixed_split_sigma", "starting_sigma", "max_cluster_iterations", "merge_radius",
    "cluster_convergence_distance", "unused_flag_4", "unused_flag_5", "subcluster_count_limit",
    "pc_point_selection", "pc_point_limit"};
const std::vector<std::string> v8_group_d = {
    "realign_method", "min_cluster_size", "clustering_threshold", "unused_cluster_setting",
    "distinct_overlap_threshold", "unused_strategy_value_1", "unused_strategy_value_2", "unused_strategy_value_3",
    "recluster_if_deleted", "autosort_first_pass_option", "split_engine_auto_mode", "mark_threshold",
    "template_channel_threshold1", "template_channel_threshold2", "force_one_cluster_per_tetrode",
    "channel_inclusion_radius", "match_method", "unused_flag_6", "subsample_split_points"};
const std::vector<std::string> v8_flags = {"use_template_shift", "unused_flag_7"};
const std::vector<std::string> v8_group_e = {
    "alignment_sd_limit", "unused_strategy_value_4", "distinct_correlation_threshold", "unused_strategy_value_5",
    "use_equal_numbers_for_overlap", "remove_duplicates_before_export", "save_work_file_after_export"};

// Rows 14 to 68 and 88 to 111 of version 7 ("" is a reserved word).
const std::vector<std::string> v7_scalars = {
    "noise_window_secs", "noise_measure", "static_noise", "threshold_mode", "fixed_threshold_uv",
    "threshold_noise_multiple", "lockout_distance_um", "detection_method", "template_window_start_ms",
    "template_window_end_ms", "spatial_smooth_radius", "high_pass_f0", "unused_filter_setting",
    "detection_window_width", "current_cluster", "current_channel", "alignment_method", "event_realign_method",
    "realign_method", "pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale",
    "pc_display_y_scale", "unused_pc_display_value", "pc_display_offset_y", "n_pc_dimensions",
    "interpolation_depth", "interpolation_width", "clustering_gain", "fixed_split_sigma", "starting_sigma",
    "max_cluster_iterations", "merge_radius", "cluster_convergence_distance", "clustering_gain", "",
    "unused_flag_4", "", "", "", "", "unused_flag_5", "", "", "", "", "", "subcluster_count_limit",
    "proto_event_sigma_um", "proto_event_sigma_ms", "", "", "autosort_first_pass_option", "realign_method",
    "min_cluster_size", "clustering_threshold", "unused_cluster_setting", "mark_threshold", "split_engine_auto_mode",
    "match_method", "unused_flag_6", "subsample_split_points"};
const std::vector<std::string> v7_strategy = {
    "", "use_template_shift", "unused_flag_7", "unused_strategy_value_4", "lockout_time_ms",
    "distinct_overlap_threshold", "unused_strategy_value_1", "unused_strategy_value_2", "unused_strategy_value_3",
    "distinct_correlation_threshold", "unused_strategy_value_5", "recluster_if_deleted", "pc_point_limit",
    "use_equal_numbers_for_overlap", "realignment_window_ms", "remove_duplicates_before_export",
    "save_work_file_after_export", "use_multiplicative_matching", "alignment_sd_limit", "mask_noise_level_uv",
    "use_spatiotemporal_lockout", "channel_registration_cog", "delete_large_events", "large_event_limit_uv"};

// The same state laid out as a version 7 file.
bool version_7_of(const std::string& v8, std::string& v7) {
  V8Reader in(v8);
  if (in.take(24) != "Brindlewick work file V8") return false;
  const std::string recording = in.take(256);
  const std::string paths = in.take(3 * 256);
  const std::string format = in.words(1);
  const int32_t ne = in.i32(), nc = in.i32(), nch = in.i32();
  const std::string events = in.words(4 * int64_t(ne));
  const std::string channels = in.words(2 * int64_t(nch));
  std::map<std::string, std::string> scalar;
  auto group = [&](const std::vector<std::string>& names) {
    for (const std::string& n : names) scalar[n] = in.words(1);
  };
  group(v8_group_a);
  group(v8_group_b);
  group(v8_group_c);
  group(v8_group_d);
  const std::string legacy = in.words(3 * int64_t(nc));
  const int32_t np = in.i32();
  const std::string templates = in.words(2 * int64_t(nc) * nch * np);
  const std::string channel_lists = in.words(int64_t(nc) * nch);
  const std::string width_position = in.words(3 * int64_t(nc));
  in.words(nc);  // n_template_channels: not in version 7
  const std::string marks = in.words(int64_t(nc) * (1 + 150 + 100 + 50 + 50));
  const int32_t npair = in.i32();
  const std::string correlation_overlap = in.words(2 * int64_t(npair));
  in.words(2 * int64_t(npair));  // shifts: not in version 7
  const std::string distinct_examined = in.words(2 * int64_t(npair));
  in.words(npair);  // overlap flags: not in version 7, recomputed by the reader
  group(v8_flags);
  group(v8_group_e);
  in.take(400);
  const int32_t nm = in.i32();
  const std::string lines = in.take(size_t(std::max(nm, 0)) * 256);
  const std::string initial = in.words(ne);
  if (!in.ok()) return false;

  std::string& w = v7;
  w = "Brindlewick work file V7";
  w += recording + paths + format + word(ne) + word(nc) + word(nch) + events + channels;
  auto rows = [&](const std::vector<std::string>& names) {
    for (const std::string& n : names) w += n.empty() ? word(0) : scalar.at(n);
  };
  rows(v7_scalars);
  w += legacy + word(np) + templates;
  w += channel_lists.substr(0, size_t(nc) * 4);  // the centre channel: entry 1 of each list
  w += width_position + marks + word(npair) + correlation_overlap + distinct_examined;
  rows(v7_strategy);
  // The word block: word 1 says whether the voltage data were filtered.
  int32_t filtered = 0;
  std::memcpy(&filtered, scalar.at("voltage_filtered").data(), 4);
  w += word((filtered & 1) ? 1 : 0) + std::string(99 * 4, '\0');
  w += word(nm) + lines + initial;
  return true;
}

// The rows of a pair dump: pair -> its fields.
std::map<int, std::vector<std::string>> pair_rows(const fs::path& p) {
  std::map<int, std::vector<std::string>> rows;
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);  // n_bw_pairs
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string x; std::getline(s, x, ',');) f.push_back(x);
    if (f.size() == 8) rows[std::stoi(f[0])] = f;
  }
  return rows;
}

const char* open_demo = R"(menu File "Open a recording file"
file demo64.tsf 7
dialog 111
wait-idle
press 1
)";

TEST(OlderWorkFile, Version7FileGetsTheOverlapFlagsOfAFreshMake) {
  fs::path out = fs::temp_directory_path() / ("bw_older_work_file_" + std::to_string(::getpid()));
  fs::remove_all(out);
  fs::create_directories(out / "program");

  std::string output;
  // The 64-channel demo clustered by channel with a small minimum cluster
  // size: 23 clusters, some on shared channels, most far apart.
  std::string sort = std::string("write-demo demo64.tsf 64\n") + open_demo + R"(menu Pre-process "Event detection"
dialog 102
press 1014
wait-log "Finished event detection" 120
wait-idle
press 1
menu Sort Autosort
dialog 136
set 1193 5
press 1091
menu Sort "Convert channels to clusters"
answer ok "23 clusters found"
menu Sort "Make status lists"
dialog 145
press 1014
wait-idle
press 1
write-pairs fresh.csv
write-templates fresh_templates.txt
menu File "Save work file"
file demo.wrk
answer ok "Work saved in file"
menu File Exit
answer no "Save program state"
)";
  ASSERT_EQ(run_scenario_script(out, "sort", sort, output), 0) << output;

  std::string v7;
  ASSERT_TRUE(version_7_of(file_bytes(out / "demo.wrk"), v7));
  std::ofstream(out / "old.wrk", std::ios::binary) << v7;

  std::string reopen = std::string(open_demo) + R"(menu File "Open work file"
file old.wrk
answer ok "Retrieved file"
expect-log "Reading V7 work file"
write-pairs after.csv
write-templates after_templates.txt
menu File Exit
answer no "Save program state"
)";
  output.clear();
  ASSERT_EQ(run_scenario_script(out, "reopen", reopen, output), 0) << output;
  for (const char* stand_in : {"not recomputed yet", "not built yet", "not available yet"})
    EXPECT_EQ(output.find(stand_in), std::string::npos) << stand_in;

  const auto fresh = pair_rows(out / "fresh.csv");
  const auto after = pair_rows(out / "after.csv");
  ASSERT_GT(fresh.size(), 10u);
  ASSERT_EQ(after.size(), fresh.size());
  int apart = 0;
  for (const auto& [k, row] : fresh) {
    apart += row[7] == "T";
    EXPECT_EQ(after.at(k)[7], row[7]) << "overlap flag of pair " << k;
    // What the file holds comes back as it was.
    EXPECT_EQ(after.at(k)[1], row[1]) << "correlation of pair " << k;
    EXPECT_EQ(after.at(k)[5], row[5]) << "user distinct of pair " << k;
    EXPECT_EQ(after.at(k)[6], row[6]) << "examined of pair " << k;
  }
  // Both kinds of pair are there, so the flags could not all come out the
  // same by chance.
  EXPECT_GT(apart, 0);
  EXPECT_LT(apart, int(fresh.size()));
  // The channel lists the file does not hold are rebuilt as the make had them.
  EXPECT_EQ(file_bytes(out / "after_templates.txt"), file_bytes(out / "fresh_templates.txt"));
  if (!::testing::Test::HasFailure() && !std::getenv("BW_SCENARIO_KEEP")) fs::remove_all(out);
}

}  // namespace
