// Settings files: exact sizes and byte layouts of a run that changed
// nothing, round trips of every item, the read corrections and short files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/split_settings.h"
#include "detection/detection_settings.h"
#include "core/display_settings.h"
#include "graphics/window_layout.h"
#include "numerics/sinc_interpolation.h"
#include "core/pair_settings.h"
#include "platform/platform.h"
#include "app/default_settings.h"
#include "app/initial_values.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "app/settings_files.h"
#include "app/startup.h"

namespace fs = std::filesystem;

namespace {

uint32_t bits(float x) {
  uint32_t v;
  std::memcpy(&v, &x, 4);
  return v;
}

uint32_t word_at(const std::vector<uint8_t>& b, size_t off) {
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

void put_word(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[off + size_t(k)] = uint8_t(v >> (8 * k));
}

void all_defaults() {
  init_method_name_tables();
  set_default_display_prefs();
  set_default_parameters();
  set_sorting_strategy_defaults();
}

class SettingsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_settings_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    saved_folder_ = program_folder;
    program_folder = folder_.string();
    all_defaults();
  }
  void TearDown() override {
    program_folder = saved_folder_;
    fs::remove_all(folder_);
    all_defaults();
  }
  std::vector<uint8_t> file_bytes(const std::string& name) {
    std::ifstream f(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  void write_bytes(const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream f(folder_ / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  fs::path folder_;
  std::string saved_folder_;
};

TEST_F(SettingsFilesTest, ParameterFileOfAnUnchangedRun) {
  save_parameters_file();
  auto b = file_bytes("bw_parameters.sav");
  ASSERT_EQ(b.size(), 436u);
  const std::vector<uint8_t> first = {0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), first);
  struct Field {
    size_t offset;
    uint32_t value;
    const char* item;
  };
  const Field fields[] = {
      {8, bits(50.0f), "spatial_smooth_radius"},      {20, 10, "noise_window_secs"},
      {28, 0xFFFFFFFF, "static_noise"},               {32, 0, "threshold_mode"},
      {60, bits(-0.8f), "template_window_start_ms"},  {68, 4, "detection_method"},
      {80, 10, "event_realign_method"},               {84, 9, "realign_method"},
      {112, bits(0.0005f), "subcluster_min_move"},    {136, 0, "unused_flag_4"},
      {148, bits(0.15f), "distinct_overlap_threshold"}, {172, 0, "unused_flag_3"},
      {196, 0xFFFFFFFF, "unused_flag_6"},             {220, bits(0.2f), "correlogram_binwidth"},
      {236, 3, "match_method"},                       {248, bits(0.1f), "voltage_display_scale"},
      {256, 20, "voltage_channel_spacing"},           {260, 0, "show_proto_events"},
      {280, 0, "unused_autosort_setting_2"},          {292, bits(0.34f), "unused_strategy_setting"},
      {300, 10, "interpolation_depth"},               {304, 6, "interpolation_width"},
      {352, bits(-1.0f), "alignment_sd_limit"},       {360, 0, "use_spatiotemporal_lockout"},
      {372, bits(190.0f), "sorted_display_ms_scale"}, {412, 0, "sorted_display_show_cluster_numbers"},
      {420, 0xFFFFFFFF, "channel_registration_cog"},  {428, bits(1000.0f), "large_event_limit_uv"},
      {432, bits(150.0f), "compress_75pc_point"},
  };
  for (const auto& f : fields) EXPECT_EQ(word_at(b, f.offset), f.value) << f.item << " at " << f.offset;
}

TEST_F(SettingsFilesTest, PrefsFileOfAnUnchangedRun) {
  save_prefs_file();
  auto b = file_bytes("bw_prefs.sav");
  ASSERT_EQ(b.size(), 248u);
  const std::vector<uint8_t> first = {0x00, 0x00, 0x20, 0x40};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), first);
  const std::vector<uint8_t> colour1 = {0xCD, 0x22, 0x2A, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 20), colour1);
  struct Field {
    size_t offset;
    uint32_t value;
    const char* item;
  };
  const Field fields[] = {
      {12, bits(150.0f), "pixels_per_msec"},      {52, 0x0000D5D5, "delete colour"},
      {56, 0xFFFFFFFF, "sticky_parameters"},      {64, 0, "save_log_file"},
      {68, bits(5.0f), "autosave_interval"},      {72, bits(2.5f), "pc_display_scale"},
      {76, bits(150.0f), "pixels_per_msec again"}, {80, 400, "cluster_win_width"},
      {104, 510, "sat_win_width"},                {120, bits(100.0f), "vertical_axis_length_uv"},
      {124, 50, "voltage_win_x"},                 {132, 300, "comparison_win_x"},
      {140, 0xFFFFFFFF, "pc_win_x"},              {156, 320, "cluster_win_x"},
      {172, bits(0.5f), "correlogram_binwidths 1"}, {180, bits(25.0f), "correlogram_binwidths 3"},
      {184, 0, "treat_event_based_as_continuous"}, {192, 5, "recording_format"},
      {200, 790, "voltage_win_width"},            {204, 600, "voltage_win_height"},
      {228, 20, "voltage_channel_spacing"},       {232, bits(1.0f), "voltage_time_scale"},
      {236, bits(0.1f), "voltage_display_scale"}, {244, 0xFFFFFFFF, "reorder_increasing"},
  };
  for (const auto& f : fields) EXPECT_EQ(word_at(b, f.offset), f.value) << f.item << " at " << f.offset;
}

// Fills every item with a value of its own (odd or even words, so that the
// logicals take both values across the two patterns) and checks that a
// write and a read through the file bring each of them back.
TEST_F(SettingsFilesTest, EveryItemSurvivesAWriteAndARead) {
  for (uint32_t parity : {0u, 1u}) {
    SCOPED_TRACE(parity);
    std::vector<uint8_t> p(436), q(248);
    for (size_t k = 0; k < 109; ++k) put_word(p, 4 * k, uint32_t(2 * k + 2 + parity));
    for (size_t k = 0; k < 62; ++k) put_word(q, 4 * k, uint32_t(2 * k + 4 + parity));
    // Read in start-up order: the parameter file wins the items both carry.
    ASSERT_EQ(decode_prefs_file(q), 62);
    ASSERT_EQ(decode_parameter_file(p), 109);
    correct_parameter_values();
    auto params = encode_parameter_file();
    auto prefs = encode_prefs_file();
    save_parameters_file();
    save_prefs_file();
    all_defaults();
    ASSERT_NE(encode_parameter_file(), params);
    bool missing = true;
    read_prefs_file(missing);
    EXPECT_FALSE(missing);
    read_parameters_file();
    auto got = encode_parameter_file();
    for (size_t off = 0; off < 436; off += 4) EXPECT_EQ(word_at(got, off), word_at(params, off)) << "offset " << off;
    EXPECT_EQ(encode_prefs_file(), prefs);
  }
}

TEST_F(SettingsFilesTest, ParameterReadCorrections) {
  struct Case {
    float time_scale;
    float expected;
  };
  const Case cases[] = {{0.0f, 1.0f}, {20.0f, 1.0f}, {0.0001f, 0.0001f}, {10.0f, 10.0f}, {-3.0f, 1.0f}};
  for (const auto& c : cases) {
    auto b = encode_parameter_file();
    put_word(b, 252, bits(c.time_scale));
    write_bytes("bw_parameters.sav", b);
    read_parameters_file();
    EXPECT_EQ(voltage_time_scale, c.expected) << c.time_scale;
  }
  auto b = encode_parameter_file();
  put_word(b, 0, 12345);        // marker not checked
  put_word(b, 68, 5);           // Windowed Teager is not restored
  put_word(b, 360, 0xFFFFFFFF); // lockout true in the file
  put_word(b, 236, uint32_t(-1));
  write_bytes("bw_parameters.sav", b);
  read_parameters_file();
  EXPECT_EQ(detection_method, 4);
  EXPECT_FALSE(use_spatiotemporal_lockout);
  EXPECT_EQ(match_method, 3);
}

TEST_F(SettingsFilesTest, TableIndexesFromTheFileStayInRange) {
  struct Case {
    size_t offset;
    uint32_t value;
    int32_t* setting;
    int32_t expected;
  };
  const Case cases[] = {
      {68, 0, &detection_method, 4},         {72, 42, &alignment_method, 2},
      {84, 0, &realign_method, 9},           {80, 11, &event_realign_method, 10},
      {236, 8, &match_method, 3},            {200, 9, &n_pc_dimensions, 2},
      {300, 0, &interpolation_depth, 10},    {304, 1000, &interpolation_width, 6},
      {32, 7, &threshold_mode, 0},
  };
  for (const auto& c : cases) {
    auto b = encode_parameter_file();
    put_word(b, c.offset, c.value);
    write_bytes("bw_parameters.sav", b);
    read_parameters_file();
    EXPECT_EQ(*c.setting, c.expected) << "offset " << c.offset;
  }
}

TEST_F(SettingsFilesTest, MissingParameterFileChangesNothing) {
  voltage_time_scale = 20.0f;  // no correction without a file
  read_parameters_file();
  EXPECT_EQ(voltage_time_scale, 20.0f);
}

TEST_F(SettingsFilesTest, ShortParameterFileSetsTheItemsItHolds) {
  auto b = encode_parameter_file();
  put_word(b, 4, 12);        // recording_format
  put_word(b, 20, 33);       // noise_window_secs
  put_word(b, 24, 1);        // noise_measure: only half of this item is in the file
  b.resize(26);
  write_bytes("bw_parameters.sav", b);
  read_parameters_file();
  EXPECT_EQ(recording_format, 12);
  EXPECT_EQ(noise_window_secs, 33);
  EXPECT_EQ(noise_measure, 2);
}

TEST_F(SettingsFilesTest, ShortPrefsFileKeepsTheRestAndThreadDefault) {
  auto b = encode_prefs_file();
  put_word(b, 0, bits(3.5f));        // pixels_per_micron_x
  put_word(b, 60, 0);                // multi_threaded false
  put_word(b, 72, bits(9.0f));       // pc_display_scale, the last item of 76 bytes
  put_word(b, 80, 999);              // beyond the short file
  b.resize(76);
  write_bytes("bw_prefs.sav", b);
  bool missing = true;
  read_prefs_file(missing);
  EXPECT_FALSE(missing);
  EXPECT_EQ(pixels_per_micron_x, 3.5f);
  EXPECT_EQ(pc_display_scale, 9.0f);
  EXPECT_FALSE(multi_threaded);
  EXPECT_TRUE(inner_threads_allowed);
  EXPECT_EQ(window_layout.cluster_win_width, 400);
}

TEST_F(SettingsFilesTest, CompletePrefsFile) {
  auto b = encode_prefs_file();
  put_word(b, 60, 0);            // multi_threaded false
  put_word(b, 12, bits(111.0f)); // first pixels_per_msec
  put_word(b, 76, bits(222.0f)); // the second one stays
  b.push_back(0xAB);             // bytes beyond 248 are ignored
  write_bytes("bw_prefs.sav", b);
  bool missing = true;
  read_prefs_file(missing);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(inner_threads_allowed);
  EXPECT_EQ(pixels_per_msec, 222.0f);
}

TEST_F(SettingsFilesTest, MissingPrefsFile) {
  bool missing = false;
  read_prefs_file(missing);
  EXPECT_TRUE(missing);
  EXPECT_EQ(pixels_per_micron_x, 2.5f);
}

TEST_F(SettingsFilesTest, WritingLeavesNoTemporaryFile) {
  save_parameters_file();
  save_prefs_file();
  EXPECT_FALSE(fs::exists(folder_ / "bw_parameters.sav.tmp"));
  EXPECT_FALSE(fs::exists(folder_ / "bw_prefs.sav.tmp"));
}

}  // namespace
