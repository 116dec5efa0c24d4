// Test data brought in from text and raw files: the benchmark voltages and
// their ground-truth spikes, the spike-shape column, the labelled
// waveforms, the raw simulation converted to a test-spike file, and the
// three buttons of the Make test waveform dialog. Every input is a small
// file written by the test itself.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../cluster_marks.h"
#include "app/close_recording.h"
#include "app/default_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/recording_paths.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/channel_noise.h"
#include "detection/kernel_lookup.h"
#include "persistence/test_data_imports.h"
#include "persistence/test_data_state.h"
#include "persistence/test_spike_list.h"
#include "persistence/test_waveform_dialog.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 12;  // one column, 50 µm apart

class TestDataImports : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    platform::run_log_clear();
    fill_method_name_tables();
    set_default_parameters();
    init_kernel_table();
    n_channels = kChannels;
    sampling_frequency = 20000;
    uv_per_bit = 0.25f;
    site_spacing = 50;
    for (int c = 1; c <= kChannels; ++c) channel_xy[c] = {0, int16_t((c - 1) * 50)};
    make_channel_neighbours();
    make_near_channels();
    clear_event_list();
    clear_test_spike_list();
    n_clusters = 0;
    test_spikes_loaded = false;
    dir_ = fs::temp_directory_path() / ("bw_test_imports_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The recording (its record, templates, events, clusters, channel
    // tables) and the test spikes go, whatever the test read.
    close_recording();
    note_recording_from_import("", "", "");  // no import's file is the recording now
    max_vd_samples = 0;
    clear_test_spike_list();
    test_spikes_loaded = false;
    template_channels.free();
    recording_allocation_limit_bytes = int64_t(1) << 62;
    platform::set_front_end(nullptr);
    fs::remove_all(dir_);
  }
  // A record of n samples and the given capacity, every sample `fill`.
  void record(int32_t n, int32_t capacity, int16_t fill) {
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {capacity, kChannels + 1}));
    for (int c = 1; c <= kChannels; ++c)
      for (int32_t i = -250; i <= capacity; ++i) voltage_data(i, c) = fill;
    n_samples = n;
    max_vd_samples = capacity;
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<platform::headless::ScriptedResponder::Seen> message_boxes() const {
    std::vector<platform::headless::ScriptedResponder::Seen> boxes;
    for (const auto& s : responder_.seen())
      if (s.kind == "message box") boxes.push_back(s);
    return boxes;
  }
  bool logged(const std::string& line) const {
    auto lines = platform::run_log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  fs::path dir_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// ------------------------------------------------------------------ names

TEST_F(TestDataImports, GroundTruthFileName) {
  struct Case {
    std::string in, out;
    bool found;
  } cases[] = {
      {"/data/easy_data.txt", "/data/easy_spikes.txt", true},
      {"/data/C_Easy1_noise01_data.txt", "/data/C_Easy1_noise01_spikes.txt", true},
      // A folder's "_da" is not the file's: the file's own name decides.
      {"/my_data/set_dave/easy_data.txt", "/my_data/set_dave/easy_spikes.txt", true},
      {"/a/very/long/folder/name/that/goes/on/and/on/well/past/sixty/four/characters/easy_data.txt",
       "/a/very/long/folder/name/that/goes/on/and/on/well/past/sixty/four/characters/easy_spikes.txt", true},
      {"/my_data/plain.txt", "/my_data/plain.txt", false},
  };
  for (const Case& c : cases) {
    std::string p = c.in;
    EXPECT_EQ(ground_truth_file_name(p), c.found) << c.in;
    EXPECT_EQ(p, c.out);
  }
}

// ------------------------------------------------------------------ benchmark

// 1000 voltages on lines of every length (a header line, lines of one
// value, of seven, and one of 150 values, more than one parse of a line
// takes), with a bump of 0.75 mV peaking three samples after each spike.
struct BenchmarkFiles {
  std::vector<double> v;  // value of sample 51 + i
  std::string data, spikes;
};

BenchmarkFiles benchmark_files(const std::vector<int32_t>& spike_file_times, const std::vector<int32_t>& units) {
  BenchmarkFiles f;
  f.v.assign(1000, 0.0);
  // Values in sixteenths, exact in binary, so that every scaled value has
  // one truncation: ±47 A/D units of "noise".
  for (size_t i = 0; i < f.v.size(); ++i) f.v[i] = 0.0625 * double(int(i % 7) - 3);
  for (int32_t t : spike_file_times) {
    // Record sample t + 75 is the spike's; its peak is at t + 78.
    const int32_t peak = t + 78 - 51;
    const double bump[] = {0.25, 0.5, 0.75, 0.5, 0.25};
    for (int k = -2; k <= 2; ++k)
      if (peak + k >= 0 && peak + k < 1000) f.v[size_t(peak + k)] = bump[k + 2];
  }
  f.v[900] = -200.0;  // beyond the 16-bit range once scaled
  std::string text = "time voltage\r\n";
  size_t i = 0;
  auto line = [&](size_t count) {
    for (size_t k = 0; k < count && i < f.v.size(); ++k, ++i) {
      char b[32];
      std::snprintf(b, sizeof b, "%s%.4f", k ? "  " : " ", f.v[i]);
      text += b;
    }
    text += "\r\n";
  };
  line(1);
  line(7);
  line(150);
  while (i < f.v.size()) line(i % 3 == 0 ? 5 : 1);
  f.data = text;
  for (size_t k = 0; k < spike_file_times.size(); ++k)
    f.spikes += std::to_string(spike_file_times[k]) + ".0 " + std::to_string(units[k]) + " 0.5\n";
  f.spikes += "this line is not a spike\n";
  return f;
}

TEST_F(TestDataImports, BenchmarkFillsChannelOneRemovesOverlapsAndMakesThreeClusters) {
  record(300, 400, 7);  // too small: the record grows, keeping what it holds
  voltage_data(10, 2) = 123;
  // Spikes (file times): 100 alone; 300 and 364 are 64 apart (both removed);
  // 600 and 665 are 65 apart (both kept); 800 is of unit 7 (no cluster);
  // 2000 falls off the record.
  const std::vector<int32_t> times = {100, 300, 364, 600, 665, 800, 2000};
  const std::vector<int32_t> units = {1, 2, 3, 2, 3, 7, 1};
  BenchmarkFiles f = benchmark_files(times, units);
  const std::string data = write("easy_data.txt", f.data);
  write("easy_spikes.txt", f.spikes);
  // Window marks and ellipses of an earlier sort's clusters.
  cluster_marks::ClearedAtEnd cleared;
  for (int32_t k = 1; k <= 4; ++k) cluster_marks::give(k, k);

  TestDataRead r = read_benchmark_text_data(data);
  ASSERT_TRUE(r.ok) << r.why;
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(cluster_marks::tag_of(k), 0) << "slot " << k;
  EXPECT_EQ(n_samples, 1050);
  EXPECT_EQ(sampling_frequency, 24000);
  EXPECT_GE(max_vd_samples, 1050);
  EXPECT_EQ(voltage_data(10, 2), 123) << "growing the record keeps the other channels";
  for (int32_t s = 1; s <= 50; ++s) ASSERT_EQ(voltage_data(s, 1), 7) << "sample " << s << " is not written";
  // Every value, cut toward zero, saturated rather than wrapped; the
  // removed spikes' surroundings zeroed.
  auto zeroed = [](int32_t s) { return (s >= 343 && s <= 407) || (s >= 407 && s <= 471); };
  for (int32_t s = 51; s <= 1050; ++s) {
    const double v = f.v[size_t(s - 51)] * 250.0;
    const int16_t want = zeroed(s) ? 0 : v < -32767.0 ? -32767 : int16_t(std::trunc(v));
    ASSERT_EQ(voltage_data(s, 1), want) << "sample " << s;
  }
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(r.left_out, 1);
  EXPECT_TRUE(logged("2 overlapping spikes removed"));
  // The spikes kept, each moved to its peak; events of units 1..3 only.
  ASSERT_EQ(n_events, 4);
  ASSERT_EQ(n_fake_spikes, 4);
  const int32_t want_time[] = {178, 678, 743, 878};
  const int32_t want_cluster[] = {1, 2, 3, 0};
  const int32_t want_unit[] = {1, 2, 3, 7};
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(event_time[i], want_time[i - 1]) << i;
    EXPECT_EQ(fake_spike_time[size_t(i)], want_time[i - 1]) << i;
    EXPECT_EQ(event_channel[i], 1);
    EXPECT_EQ(fake_spike_channel[size_t(i)], 1);
    EXPECT_EQ(event_cluster[i], want_cluster[i - 1]) << i;
    EXPECT_EQ(fake_spike_cluster[size_t(i)], want_unit[i - 1]) << i;
  }
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(current_cluster, 1);
  EXPECT_TRUE(test_spikes_loaded);
  EXPECT_EQ(recording_file_path, (dir_ / "easy_spikes.txt").string());
  EXPECT_GT(n_template_channels[1], 0) << "templates are made";
}

TEST_F(TestDataImports, BenchmarkRemovesEveryLinkOfAChainOfCloseSpikes) {
  // 160 is close to 100 and to 220: all three overlap something, whatever
  // the order of the file; 500 stands alone.
  record(300, 400, 0);
  BenchmarkFiles f = benchmark_files({220, 500, 100, 160}, {1, 2, 3, 1});
  const std::string data = write("chain_data.txt", f.data);
  write("chain_spikes.txt", f.spikes);
  TestDataRead r = read_benchmark_text_data(data);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.removed, 3);
  ASSERT_EQ(n_events, 1);
  EXPECT_EQ(event_time[1], 578);
  EXPECT_EQ(event_cluster[1], 2);
  for (int32_t s = 175 - 32; s <= 295 + 32; ++s) ASSERT_EQ(voltage_data(s, 1), 0) << s;
}

TEST_F(TestDataImports, BenchmarkRefusalsChangeNothing) {
  BenchmarkFiles f = benchmark_files({100}, {1});
  const std::string good = write("a_data.txt", f.data);
  write("a_spikes.txt", f.spikes);
  const std::string no_spikes = write("b_data.txt", f.data);
  const std::string unnamed = write("plain.txt", f.data);
  const std::string empty = write("e_data.txt", "no numbers here\n\n");
  write("e_spikes.txt", f.spikes);
  struct Case {
    std::string path;
    int32_t channels;
    std::string why_part;
  } cases[] = {
      {good, 0, "No electrode data"},
      {(dir_ / "missing_data.txt").string(), kChannels, "cannot be opened"},
      {no_spikes, kChannels, "cannot be opened"},
      {unnamed, kChannels, "\"_da\""},
      {empty, kChannels, "no line of it reads as numbers"},
  };
  for (const Case& c : cases) {
    record(300, 400, 7);
    n_channels = c.channels;
    n_events = 0;
    TestDataRead r = read_benchmark_text_data(c.path);
    n_channels = kChannels;
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_NE(r.why.find(c.why_part), std::string::npos) << r.why;
    EXPECT_EQ(n_samples, 300) << c.path;
    EXPECT_EQ(max_vd_samples, 400);
    EXPECT_EQ(sampling_frequency, 20000);
    EXPECT_EQ(voltage_data(60, 1), 7);
    EXPECT_EQ(n_fake_spikes, 0);
    EXPECT_FALSE(test_spikes_loaded);
  }
  // Not enough memory to grow the record: refused, the record as it was.
  record(300, 400, 7);
  recording_allocation_limit_bytes = 1000;
  TestDataRead r = read_benchmark_text_data(good);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.why.find("not enough memory"), std::string::npos) << r.why;
  EXPECT_EQ(max_vd_samples, 400);
  EXPECT_EQ(voltage_data(60, 1), 7);
}

// ------------------------------------------------------------------ spike shapes

TEST_F(TestDataImports, SpikeShapesFillChannelTenFromSample100) {
  record(200, 500, 5);
  ASSERT_TRUE(ensure_event_capacity(3));
  n_events = 3;
  n_clusters = 2;
  std::string text;
  for (int i = 0; i < 300; ++i) text += (i == 0 ? "  12" : i == 1 ? " -2.57" : " " + std::to_string(i) + ".05") + std::string("\n");
  TestDataRead r = read_template_text_data(write("cat.txt", text));
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.values, 300);
  EXPECT_EQ(voltage_data(99, 10), 5);
  EXPECT_EQ(voltage_data(100, 10), 120) << "a number without a point is read as written";
  EXPECT_EQ(voltage_data(101, 10), -25);
  EXPECT_EQ(voltage_data(102, 10), 20);
  EXPECT_EQ(voltage_data(399, 10), 2990);
  EXPECT_EQ(voltage_data(400, 10), 5);
  EXPECT_EQ(voltage_data(150, 9), 5) << "only channel 10 is written";
  EXPECT_EQ(n_samples, 399) << "the record reaches the last sample written";
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(n_clusters, 0);
  EXPECT_EQ(recording_file_path, (dir_ / "cat.txt").string());

  // Refusals: fewer than ten channels; a line that is not a number.
  record(200, 300, 5);
  n_channels = 9;
  r = read_template_text_data(write("cat2.txt", "1.0\n"));
  n_channels = kChannels;
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.why.find("no channel 10"), std::string::npos) << r.why;
  r = read_template_text_data(write("cat3.txt", "1.0\n2.0\nabc\n"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.why.find("line 3"), std::string::npos) << r.why;
  EXPECT_EQ(voltage_data(100, 10), 5);
}

// ------------------------------------------------------------------ labelled waveforms

TEST_F(TestDataImports, LabelledWaveformsPlaceOneSpikeEvery500Samples) {
  record(600, 700, 0);
  // A trough at point 16 and a slower rebound, in 64ths (exact in binary).
  auto waveform = [](double depth) {
    std::vector<double> v(64);
    for (int p = 1; p <= 64; ++p) {
      const double t = (p - 16) / 24.0;  // ms at 24 kHz
      const double x = depth * (-std::exp(-0.5 * std::pow(t / 0.12, 2)) + 0.3 * std::exp(-0.5 * std::pow((t - 0.45) / 0.2, 2)));
      v[size_t(p - 1)] = std::round(x * 64.0) / 64.0;
    }
    return v;
  };
  auto line = [](const std::vector<double>& v, int unit) {
    std::string s;
    for (double x : v) s += std::to_string(x) + " ";
    return s + std::to_string(unit) + "\n";
  };
  const std::vector<double> w1 = waveform(0.4), w2 = waveform(0.2), w3 = waveform(0.3);
  const std::string text = line(w1, 1) + "1 2 3\n" + line(w2, 2) + "\n" + line(w3, 12);
  cluster_marks::ClearedAtEnd cleared;
  for (int32_t k = 1; k <= 3; ++k) cluster_marks::give(k, k);
  TestDataRead r = read_labelled_waveform_text(write("labelled.txt", text));
  ASSERT_TRUE(r.ok) << r.why;
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(cluster_marks::tag_of(k), 0) << "slot " << k;
  EXPECT_EQ(r.left_out, 1) << "the line of three numbers";
  ASSERT_EQ(n_fake_spikes, 3);
  ASSERT_EQ(n_events, 3);
  const int32_t want_cluster[] = {1, 2, 0};
  const int32_t want_unit[] = {1, 2, 12};
  const std::vector<double>* w[] = {&w1, &w2, &w3};
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(fake_spike_time[size_t(k)], 500 * k);
    EXPECT_EQ(fake_spike_cluster[size_t(k)], want_unit[k - 1]);
    EXPECT_EQ(event_time[k], 500 * k + 16);
    EXPECT_EQ(event_channel[k], 1);
    EXPECT_EQ(event_cluster[k], want_cluster[k - 1]);
    for (int p = 1; p <= 64; ++p)
      ASSERT_EQ(voltage_data(500 * k + p, 1), int16_t(std::trunc((*w[k - 1])[size_t(p - 1)] * 500.0))) << k << " " << p;
    EXPECT_EQ(voltage_data(500 * k, 1), 0);
    EXPECT_EQ(voltage_data(500 * k + 65, 1), 0);
  }
  EXPECT_EQ(n_clusters, 2);
  EXPECT_GE(n_samples, 2000);
  EXPECT_GE(max_vd_samples, 2000) << "the record grows to hold every line";
  EXPECT_TRUE(logged("Unexpected cluster ID in file 12"));
  EXPECT_TRUE(logged("there are 2 units"));
  EXPECT_TRUE(test_spikes_loaded);
  EXPECT_GT(n_template_channels[1], 0) << "templates are made";
}

// ------------------------------------------------------------------ in silico

std::vector<int16_t> simulation_samples() {
  std::vector<int16_t> s(size_t(in_silico_channels) * in_silico_samples);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(int32_t(i * 7919 % 65536) - 32768);
  return s;
}

// The samples' bytes (low byte first), cut to n_bytes or followed by zero
// bytes up to n_bytes.
std::string raw_bytes(const std::vector<int16_t>& s, size_t n_bytes) {
  std::string b(n_bytes, '\0');
  for (size_t i = 0; i < n_bytes && i / 2 < s.size(); ++i) b[i] = char(uint16_t(s[i / 2]) >> (8 * (i % 2)));
  return b;
}

TEST_F(TestDataImports, InSilicoConversionWritesATestSpikeFileAndLeavesTheModel) {
  const std::vector<int16_t> s = simulation_samples();
  const std::string input = write("sim.raw", raw_bytes(s, size_t(in_silico_input_bytes) + 10));  // extra bytes unread
  record(300, 400, 5);
  n_fake_spikes = 0;
  std::string output, why;
  ASSERT_TRUE(convert_in_silico_recording(input, output, why)) << why;
  EXPECT_EQ(output, (dir_ / "sim.tsf").string());
  EXPECT_EQ(int64_t(fs::file_size(output)), 5000264);
  // The model is as it was.
  EXPECT_EQ(n_channels, kChannels);
  EXPECT_EQ(sampling_frequency, 20000);
  EXPECT_EQ(n_samples, 300);
  EXPECT_EQ(channel_xy[3].y, 100);
  EXPECT_TRUE(logged("n_channel= 10"));
  EXPECT_TRUE(logged(std::to_string(s[998]) + " " + std::to_string(s[999]) + " " + std::to_string(s[249999])));
  EXPECT_TRUE(logged("Save was successful"));

  // The header bytes, and the file opens as a recording.
  std::ifstream in(output, std::ios::binary);
  char head[36];
  in.read(head, 36);
  EXPECT_EQ(std::string(head, 16), "Test spike file ");
  int32_t ints[4];
  float scale = 0;
  std::memcpy(ints, head + 16, 16);
  std::memcpy(&scale, head + 32, 4);
  EXPECT_EQ(ints[0], 1001);
  EXPECT_EQ(ints[1], 25000);
  EXPECT_EQ(ints[2], 10);
  EXPECT_EQ(ints[3], 250000);
  EXPECT_EQ(scale, 0.01f);
  int32_t status = -1;
  bool memory_error = false;
  read_tsf_file(output, nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(n_channels, 10);
  EXPECT_EQ(n_samples, 250000);
  EXPECT_EQ(sampling_frequency, 25000);
  EXPECT_EQ(channel_xy[3].y, 80);
  EXPECT_EQ(channel_xy[3].x, 0);
  for (int c = 1; c <= 10; c += 3)
    for (int32_t i : {1, 1000, 250000}) EXPECT_EQ(voltage_data(i, c), s[size_t(c - 1) * 250000 + size_t(i - 1)]);
}

TEST_F(TestDataImports, InSilicoRefusesAShortOrMisnamedInputAndWritesNothing) {
  const std::vector<int16_t> s = simulation_samples();
  const std::string short_input = write("short.raw", raw_bytes(s, size_t(in_silico_input_bytes) - 1));
  std::string output, why;
  EXPECT_FALSE(convert_in_silico_recording(short_input, output, why));
  EXPECT_NE(why.find("ends after 4999999 bytes"), std::string::npos) << why;
  EXPECT_TRUE(logged("Read failed " + short_input));
  EXPECT_FALSE(fs::exists(dir_ / "short.tsf"));
  // A name that already ends in .tsf would be overwritten by its own output.
  const std::string tsf = write("sim.tsf", raw_bytes(s, size_t(in_silico_input_bytes)));
  EXPECT_FALSE(convert_in_silico_recording(tsf, output, why));
  EXPECT_EQ(int64_t(fs::file_size(tsf)), in_silico_input_bytes);
  EXPECT_FALSE(convert_in_silico_recording((dir_ / "none.raw").string(), output, why));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2) << "no file left behind";
}

// ------------------------------------------------------------------ the buttons

TEST_F(TestDataImports, DialogButtonsImportAndReport) {
  record(300, 400, 0);
  BenchmarkFiles f = benchmark_files({100, 600}, {1, 2});
  const std::string data = write("easy_data.txt", f.data);
  write("easy_spikes.txt", f.spikes);
  const std::string short_input = write("short.raw", std::string(100, '\0'));
  responder_.expect_dialog(137, [&](platform::Dialog& d) {
    responder_.expect_file_dialog(data);
    responder_.expect_message_box(platform::answer_ok, "Retrieved file " + (dir_ / "easy_spikes.txt").string());
    responder_.expect_message_box(platform::answer_ok, "the next start cannot read it as one");
    d.user_press(id_tw_import_benchmark);
    EXPECT_EQ(n_samples, 1050);
    EXPECT_EQ(d.get_text(id_tw_total), "     2");
    responder_.expect_file_dialog("");  // cancelled: nothing happens
    d.user_press(id_tw_import_shapes);
    responder_.expect_file_dialog(short_input);
    responder_.expect_message_box(platform::answer_ok, "ends after 100 bytes");
    d.user_press(id_tw_in_silico);
    responder_.expect_file_dialog((dir_ / "missing_data.txt").string());
    responder_.expect_message_box(platform::answer_ok, "Failed to read file");
    d.user_press(id_tw_import_benchmark);
    EXPECT_EQ(n_fake_spikes, 2) << "a failed import keeps what was there";
    d.user_cancel();
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
}

// The file read becomes the recording's path: one longer than a work file
// keeps (256 characters) is said at once, one of 256 is not.
TEST_F(TestDataImports, AShapesFileReadFromAPathLongerThanAWorkFileKeepsIsSaidAtOnce) {
  const std::string shapes = "1.0\n2.0\n3.0\n";
  for (const size_t length : {size_t(256), size_t(257)}) {
    SCOPED_TRACE(length);
    record(200, 500, 5);
    const std::string head = (dir_ / "x").string();
    ASSERT_LT(head.size() + 10, length);
    // dir_/xxx…x/cat.txt, the folder name making up the length.
    const fs::path folder = dir_ / std::string(length - dir_.string().size() - 1 - 8, 'x');
    fs::create_directories(folder);
    const std::string path = (folder / "cat.txt").string();
    ASSERT_EQ(path.size(), length);
    std::ofstream(path, std::ios::binary) << shapes;
    responder_.expect_dialog(137, [&](platform::Dialog& d) {
      responder_.expect_file_dialog(path);
      responder_.expect_message_box(platform::answer_ok, "Retrieved file " + path);
      if (length > 256)
        responder_.expect_message_box(platform::answer_ok, "The path of this recording is 257 characters long");
      responder_.expect_message_box(platform::answer_ok, "the next start cannot read it as one");
      d.user_press(id_tw_import_shapes);
      d.user_cancel();
    });
    make_test_waveform_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(recording_file_path, path);
    EXPECT_EQ(logged("The sort of " + path + " cannot be saved: its path is longer than a work file keeps"),
              length > 256);
    fs::remove_all(folder);
  }
}

// The benchmark import and the spike-shape import make the text file read
// the recording's path, which a restart cannot read as a recording: each
// says so at once, after its "Retrieved file" box, naming the file and what
// keeps the work (a work file, opened after importing again). It holds
// while that file is the recording, and is not said of a recording read
// after it or of an import that failed.
TEST_F(TestDataImports, AnImportWhoseFileARestartCannotReopenSaysSoAtOnce) {
  record(300, 400, 0);
  BenchmarkFiles f = benchmark_files({100, 600}, {1, 2});
  const std::string data = write("easy_data.txt", f.data);
  const std::string spikes = write("easy_spikes.txt", f.spikes);
  const std::string shapes = write("cat.txt", "1.0\n2.0\n3.0\n");
  struct Case {
    const char* what;
    int button;
    std::string chosen, recording, caption, said;
  };
  const Case cases[] = {
      {"benchmark", id_tw_import_benchmark, data, spikes, "Benchmark data file",
       "The recording's path is now " + spikes +
           ", the spike-time file of the benchmark import, which is no recording file: the next start cannot read "
           "it as one, so a state kept for it (at exit, or by the autosave for a crash recovery) cannot be brought "
           "back. A work file keeps the work: File > Save work file, then, after you import the benchmark data "
           "again, File > Open work file."},
      {"spike shapes", id_tw_import_shapes, shapes, shapes, "Cat data file",
       "The recording's path is now " + shapes +
           ", the file of the spike-shape import, which is no recording file: the next start cannot read it as "
           "one, so a state kept for it (at exit, or by the autosave for a crash recovery) cannot be brought back. "
           "A work file keeps the work: File > Save work file, then, after you import the spike shapes again over "
           "a recording of at least 10 channels, File > Open work file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_other_format_paths(format_tsf);
    recording_file_path = (dir_ / "demo.tsf").string();
    ASSERT_EQ(restart_cannot_reopen_recording(), "");
    platform::run_log_clear();
    responder_.clear();
    responder_.expect_dialog(137, [&](platform::Dialog& d) {
      responder_.expect_file_dialog(c.chosen);
      responder_.expect_message_box(platform::answer_ok, "Retrieved file " + c.recording);
      responder_.expect_message_box(platform::answer_ok, c.said);
      d.user_press(c.button);
      d.user_cancel();
    });
    make_test_waveform_dialog();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    const auto boxes = message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Retrieved file " + c.recording);
    EXPECT_EQ(boxes[1].text, c.said);
    EXPECT_EQ(boxes[1].caption, c.caption);
    EXPECT_EQ(recording_file_path, c.recording);
    EXPECT_EQ(restart_cannot_reopen_recording(), c.said);
    EXPECT_TRUE(logged("A restart cannot reopen the recording " + c.recording + ": a work file keeps the work"));
    // Another recording read after it is not the import's file.
    forget_other_format_paths(format_tsf);
    EXPECT_EQ(restart_cannot_reopen_recording(), "");
  }
  // An import that fails changes nothing and says nothing of it.
  recording_file_path = (dir_ / "demo.tsf").string();
  responder_.clear();
  responder_.expect_dialog(137, [&](platform::Dialog& d) {
    responder_.expect_file_dialog((dir_ / "missing_data.txt").string());
    responder_.expect_message_box(platform::answer_ok, "Failed to read file");
    d.user_press(id_tw_import_benchmark);
    d.user_cancel();
  });
  make_test_waveform_dialog();
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(message_boxes().size(), 1u);
  EXPECT_EQ(restart_cannot_reopen_recording(), "");
}

}  // namespace
