// Settings files: exact sizes and byte layouts of a run that changed
// nothing, round trips of every item, the read corrections and short files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include "analyses/correlogram_settings.h"
#include "core/review_settings.h"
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
#include "conditioning/filter_settings.h"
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
    program_folder_writable = true;
    all_defaults();
  }
  void TearDown() override {
    program_folder = saved_folder_;
    program_folder_writable = true;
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

// The defaults lie in the ranges that values read from the files must.
TEST_F(SettingsFilesTest, DefaultsAreInRange) {
  std::string which;
  EXPECT_TRUE(parameter_values_in_range(&which)) << which;
  EXPECT_TRUE(prefs_values_in_range(&which)) << which;
}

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

// A smoothing radius the spinner reaches (16000 µm) and one typed far
// beyond it come back from the file; 0 is no radius and is not taken.
TEST_F(SettingsFilesTest, LargeSmoothingRadiusComesBack) {
  for (float radius : {16000.0f, 1.0e7f}) {
    spatial_smooth_radius = radius;
    save_parameters_file();
    spatial_smooth_radius = 50.0f;
    read_parameters_file();
    EXPECT_EQ(spatial_smooth_radius, radius);
  }
  spatial_smooth_radius = 0.0f;
  save_parameters_file();
  spatial_smooth_radius = 50.0f;
  read_parameters_file();
  EXPECT_EQ(spatial_smooth_radius, 50.0f);
}

// The marking threshold comes back as the View dialog's box takes it: any
// finite number, also above the spinners' 50 and beyond a million; what is
// not a finite number goes back to the default with a run-log line.
TEST_F(SettingsFilesTest, MarkThresholdComesBackAsTyped) {
  for (float threshold : {60.0f, 2.0e6f, 1.0e30f, -1.0f, 0.0f}) {
    mark_threshold = threshold;
    ASSERT_TRUE(save_parameters_file());
    mark_threshold = 2.5f;
    platform::run_log_clear();
    read_parameters_file();
    EXPECT_EQ(mark_threshold, threshold);
    EXPECT_TRUE(platform::run_log_lines().empty()) << threshold;
  }
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    mark_threshold = bad;
    ASSERT_TRUE(save_parameters_file());
    mark_threshold = 2.5f;
    platform::run_log_clear();
    read_parameters_file();
    EXPECT_EQ(mark_threshold, 2.5f);
    bool named = false;
    for (const auto& l : platform::run_log_lines()) named = named || l.find(": mark_threshold = ") != std::string::npos;
    EXPECT_TRUE(named) << bad;
  }
}

// The Event Detection dialog's times, however long, a lockout time of 0 or
// less (Start takes any number its box holds), and a window of 0 samples (a
// width below half a sample), and a correlogram bin width of the
// Preferences far beyond the spinners' come back from the parameter file
// as saved, with no run-log line.
TEST_F(SettingsFilesTest, DetectionTimesAndBinWidthsTheBoxesTakeComeBack) {
  struct Case {
    float lockout, sigma;
    int32_t width;
    float binwidth;
  };
  for (const Case& c : {Case{5000.0f, 2000.0f, 0, 20000.0f}, Case{1.0e30f, 3.0e38f, 2147483520, 1.0e30f},
                        Case{0.0f, 0.25f, 6, 1.0f}, Case{-2.5f, 0.25f, 6, 1.0f}, Case{-3.0e38f, 0.25f, 6, 1.0f}}) {
    lockout_time_ms = c.lockout;
    proto_event_sigma_ms = c.sigma;
    detection_window_width = c.width;
    correlogram_binwidth = c.binwidth;
    ASSERT_TRUE(save_parameters_file());
    all_defaults();
    platform::run_log_clear();
    read_parameters_file();
    EXPECT_EQ(lockout_time_ms, c.lockout);
    EXPECT_EQ(proto_event_sigma_ms, c.sigma);
    EXPECT_EQ(detection_window_width, c.width);
    EXPECT_EQ(correlogram_binwidth, c.binwidth);
    for (const std::string& l : platform::run_log_lines()) ADD_FAILURE() << l;
  }
  all_defaults();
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

// A value of its own for item k, inside the item's range (odd or even
// choices, so that the logicals take both values across the two patterns).
uint32_t in_range_word(const SettingsItemInfo& it, size_t k, uint32_t parity) {
  switch (it.kind) {
    case 'l': return ((k + parity) % 2) ? 0xFFFFFFFFu : 0u;
    case 'c': return uint32_t(k * 40503u + parity * 977u) & 0xFFFFFFu;
    case 'i': {
      double lo = std::max(it.lo, -1000.0), hi = std::min(it.hi, 100000.0);
      return uint32_t(int32_t(lo + double((k * 7 + parity) % size_t(hi - lo + 1))));
    }
    case 'r': {
      double lo = std::max(it.lo, -1000.0), hi = std::min(it.hi, 1000.0);
      double f = double((k * 37 + parity * 11) % 97 + 1) / 99.0;  // strictly inside 0..1
      return bits(float(lo + (hi - lo) * f));
    }
    default: return 0xFFFFFFFFu;
  }
}

// Fills every item with an in-range value of its own and checks that a
// write and a read through the file bring each of them back.
TEST_F(SettingsFilesTest, EveryItemSurvivesAWriteAndARead) {
  const auto pl = parameter_file_layout(), ql = prefs_file_layout();
  ASSERT_EQ(pl.size(), 109u);
  ASSERT_EQ(ql.size(), 62u);
  for (uint32_t parity : {0u, 1u}) {
    SCOPED_TRACE(parity);
    std::vector<uint8_t> p(436), q(248);
    for (size_t k = 0; k < 109; ++k) put_word(p, 4 * k, in_range_word(pl[k], k, parity));
    for (size_t k = 0; k < 62; ++k) put_word(q, 4 * k, in_range_word(ql[k], k + 200, parity));
    // The template window in its order (it never ends before it starts).
    size_t start = 0, end = 0;
    for (size_t k = 0; k < 109; ++k) {
      if (pl[k].name == "template_window_start_ms") start = 4 * k;
      if (pl[k].name == "template_window_end_ms") end = 4 * k;
    }
    float a, z;
    const uint32_t wa = word_at(p, start), wz = word_at(p, end);
    std::memcpy(&a, &wa, 4);
    std::memcpy(&z, &wz, 4);
    if (a > z) put_word(p, start, wz), put_word(p, end, wa);
    platform::run_log_clear();
    // Read in start-up order: the parameter file wins the items both carry.
    ASSERT_EQ(decode_prefs_file(q), 62);
    ASSERT_EQ(decode_parameter_file(p), 109);
    correct_parameter_values();
    for (const auto& l : platform::run_log_lines()) ADD_FAILURE() << "in-range value refused: " << l;
    EXPECT_TRUE(parameter_values_in_range());
    auto params = encode_parameter_file();
    auto prefs = encode_prefs_file();
    // Every item took the file's value, but for the three corrections.
    for (size_t k = 1; k < 109; ++k)
      if (pl[k].name != "voltage_time_scale" && pl[k].name != "match_method" && pl[k].name != "detection_method" &&
          pl[k].name != "use_spatiotemporal_lockout") {
        EXPECT_EQ(word_at(params, 4 * k), word_at(p, 4 * k) & (pl[k].kind == 'l' ? 0xFFFFFFFFu : ~0u))
            << pl[k].name;
      }
    ASSERT_TRUE(save_parameters_file());
    ASSERT_TRUE(save_prefs_file());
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

// Damaged files as users have met them: every value outside its range
// keeps its default, says so in the run log by name, and nothing of the
// damage is written back at exit.
TEST_F(SettingsFilesTest, DamagedFilesLeaveEveryValueInRange) {
  const auto pl = parameter_file_layout(), ql = prefs_file_layout();
  const auto default_params = encode_parameter_file(), default_prefs = encode_prefs_file();
  std::mt19937 gen(14);
  auto fill = [&](std::vector<uint8_t>& b, const std::vector<SettingsItemInfo>& layout, int how) {
    for (size_t k = 0; k < layout.size(); ++k) {
      uint32_t w = word_at(b, 4 * k);
      switch (how) {
        case 0: w = 0x7F7F7F7Fu; break;                                          // all bytes 0x7F
        case 1: if (layout[k].kind == 'r') w = 0x7FC00000u; break;               // NaN
        case 2: if (layout[k].kind == 'r') w = k % 2 ? 0x7F800000u : 0xFF800000u; break;  // +-Inf
        case 3: w = uint32_t(gen()); break;                                      // random words
        case 4: if (layout[k].name.find("_win_") != std::string::npos) w = 1000000u; break;  // huge windows
      }
      put_word(b, 4 * k, w);
    }
  };
  const char* const what[] = {"all bytes 0x7F", "NaN reals", "infinite reals", "random words", "huge windows"};
  for (int how = 0; how < 5; ++how) {
    SCOPED_TRACE(what[how]);
    all_defaults();
    auto p = default_params, q = default_prefs;
    fill(p, pl, how);
    fill(q, ql, how);
    write_bytes("bw_parameters.sav", p);
    write_bytes("bw_prefs.sav", q);
    platform::run_log_clear();
    bool missing = true;
    read_prefs_file(missing);
    read_parameters_file();
    EXPECT_TRUE(parameter_values_in_range());
    EXPECT_TRUE(prefs_values_in_range());
    // The values that were refused are the defaults again, and named.
    auto lines = platform::run_log_lines();
    auto named = [&](const std::string& name) {
      for (const auto& l : lines)
        if (l.find(": " + name + " = ") != std::string::npos) return true;
      return false;
    };
    if (how == 1 || how == 2) {
      EXPECT_TRUE(named("lockout_time_ms"));
      EXPECT_EQ(lockout_time_ms, 0.5f);
      EXPECT_TRUE(named("pixels_per_uv"));
      EXPECT_EQ(pixels_per_uv, 0.5f);
      EXPECT_EQ(threshold_noise_multiple, 5.0f);
    }
    if (how == 4) {
      EXPECT_TRUE(named("voltage_win_width"));
      EXPECT_EQ(window_layout.voltage_win_width, 790);
      EXPECT_EQ(window_layout.pc_win_height, 350);
    }
    // What exit writes back is in range too.
    ASSERT_TRUE(save_parameters_file());
    ASSERT_TRUE(save_prefs_file());
    all_defaults();
    platform::run_log_clear();
    read_prefs_file(missing);
    read_parameters_file();
    for (const auto& l : platform::run_log_lines()) ADD_FAILURE() << "written back out of range: " << l;
  }
}

// Window positions and sizes are kept on the frame's client area (here
// 1600 x 872): a size no larger than the area, a placed window's corner
// inside it; a window not placed yet (-1, -1) stays so.
TEST_F(SettingsFilesTest, WindowGeometryIsClampedToTheScreen) {
  const auto ql = prefs_file_layout();
  auto offset_of = [&](const std::string& name) {
    for (size_t k = 0; k < ql.size(); ++k)
      if (ql[k].name == name) return 4 * k;
    ADD_FAILURE() << name;
    return size_t(0);
  };
  WindowLayout saved = window_layout;
  window_layout.client_width = 1600;
  window_layout.client_height = 872;
  auto b = encode_prefs_file();
  put_word(b, offset_of("voltage_win_width"), 5000);
  put_word(b, offset_of("voltage_win_height"), 3000);
  put_word(b, offset_of("voltage_win_x"), 9000);
  put_word(b, offset_of("voltage_win_y"), 9000);
  put_word(b, offset_of("cluster_win_x"), 700);  // on the screen: kept
  write_bytes("bw_prefs.sav", b);
  platform::run_log_clear();
  bool missing = true;
  read_prefs_file(missing);
  EXPECT_EQ(window_layout.voltage_win_width, 1600);
  EXPECT_EQ(window_layout.voltage_win_height, 872);
  EXPECT_EQ(window_layout.voltage_win_x, 1550);
  EXPECT_EQ(window_layout.voltage_win_y, 842);
  EXPECT_EQ(window_layout.cluster_win_x, 700);
  EXPECT_EQ(window_layout.pc_win_x, -1);
  EXPECT_EQ(window_layout.pc_win_y, -1);
  EXPECT_EQ(platform::run_log_lines().size(), 4u);
  window_layout = saved;
}

// A save that fails says why in the run log; a program folder that cannot
// be written is said once at start-up, and the saves then stay silent.
TEST_F(SettingsFilesTest, FailedSavesAreReported) {
  program_folder = (folder_ / "gone").string();
  platform::run_log_clear();
  EXPECT_FALSE(save_prefs_file());
  ASSERT_EQ(platform::run_log_lines().size(), 1u);
  EXPECT_EQ(platform::run_log_lines()[0].rfind("Failed to save " + program_folder + "/bw_prefs.sav: ", 0), 0u)
      << platform::run_log_lines()[0];

  platform::run_log_clear();
  check_program_folder_writable();
  EXPECT_FALSE(program_folder_writable);
  ASSERT_EQ(platform::run_log_lines().size(), 1u);
  EXPECT_NE(platform::run_log_lines()[0].find("cannot be written"), std::string::npos);
  EXPECT_FALSE(save_parameters_file());
  EXPECT_FALSE(save_prefs_file());
  EXPECT_EQ(platform::run_log_lines().size(), 1u);

  program_folder = folder_.string();
  check_program_folder_writable();
  EXPECT_TRUE(program_folder_writable);
  EXPECT_TRUE(save_prefs_file());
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
  // Windowed Teager (5), and any method above it, is not restored: the
  // method becomes 4 and the lockout is turned off, whatever the file says.
  for (uint32_t method : {5u, 6u, 1000u, 0x7FFFFFFFu}) {
    auto b = encode_parameter_file();
    put_word(b, 0, 12345);         // marker not checked
    put_word(b, 68, method);
    put_word(b, 360, 0xFFFFFFFF);  // lockout true in the file
    put_word(b, 236, uint32_t(-1));
    write_bytes("bw_parameters.sav", b);
    detection_method = 2;
    use_spatiotemporal_lockout = true;
    read_parameters_file();
    EXPECT_EQ(detection_method, 4) << method;
    EXPECT_FALSE(use_spatiotemporal_lockout) << method;
    EXPECT_EQ(match_method, 3) << method;
  }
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
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

}  // namespace
