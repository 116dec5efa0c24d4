// Neuralynx readers and the tetrode layout: the header's log and parser,
// .ntt records laid into their slots with cells as clusters, .ncs records
// placed channel by channel, refusals of damaged files, and the real files
// of the shared test data read directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/close_recording.h"
#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "formats/neuralynx_header.h"
#include "formats/neuralynx_readers.h"
#include "formats/tetrode_geometry.h"
#include "platform/headless/headless.h"
#include "templates/template_builds.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

void put32(std::string& s, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}
void put64(std::string& s, size_t at, int64_t v) {
  for (int i = 0; i < 8; ++i) s[at + size_t(i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}
void put16(std::string& s, size_t at, int32_t v) {
  s[at] = char(uint32_t(v) & 0xFF);
  s[at + 1] = char((uint32_t(v) >> 8) & 0xFF);
}

std::string nlx_header(const std::string& lines) {
  std::string h = "######## Neuralynx Data File Header\r\n" + lines;
  h.resize(16384, '\0');
  return h;
}

struct NttRecord {
  int64_t time = 0;
  int32_t spike_channel = 0;
  int32_t cell = 0;
  std::array<int32_t, 8> features{};
  // samples[c][s], channel c 0..3, sample s 0..31
  std::array<std::array<int16_t, 32>, 4> samples{};
};

std::string ntt_record(const NttRecord& r) {
  std::string s(304, '\0');
  put64(s, 0, r.time);
  put32(s, 8, r.spike_channel);
  put32(s, 12, r.cell);
  for (int i = 0; i < 8; ++i) put32(s, 16 + 4 * size_t(i), r.features[size_t(i)]);
  for (int smp = 0; smp < 32; ++smp)
    for (int c = 0; c < 4; ++c) put16(s, 48 + 8 * size_t(smp) + 2 * size_t(c), r.samples[size_t(c)][size_t(smp)]);
  return s;
}

// A spike on channel `big` (a trough, a smaller rebound), smaller copies elsewhere.
NttRecord spike(int64_t time, int32_t cell, int big) {
  NttRecord r;
  r.time = time;
  r.cell = cell;
  r.spike_channel = 40 + big;
  for (int c = 0; c < 4; ++c)
    for (int s = 0; s < 32; ++s) {
      double d = (s - 8) / 2.0;
      double v = -400.0 * std::exp(-d * d) + 80.0 * std::exp(-((s - 14) / 4.0) * ((s - 14) / 4.0));
      r.samples[size_t(c)][size_t(s)] = int16_t(v * (c == big ? 1.0 : 0.3));
    }
  for (int i = 0; i < 8; ++i) r.features[size_t(i)] = int32_t(time % 1000) + i;
  return r;
}

std::string ncs_record(int64_t time, int32_t channel, int32_t rate, int32_t valid, int16_t first) {
  std::string s(1044, '\0');
  put64(s, 0, time);
  put32(s, 8, channel);
  put32(s, 12, rate);
  put32(s, 16, valid);
  for (int i = 0; i < 512; ++i) put16(s, 20 + 2 * size_t(i), int16_t(first + i));
  return s;
}

class NeuralynxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_nlx_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
  }
  void TearDown() override {
    close_recording();
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  bool read_ntt(const std::string& bytes) {
    close_recording();
    data_file_path = write("t.ntt", bytes);
    recording_format = format_ntt;
    bool ok = false, aborted = false;
    read_neuralynx_ntt_file(data_file_path, ok, aborted, nullptr, 0);
    return ok && !aborted;
  }
  bool read_ncs(const std::string& bytes) {
    close_recording();
    data_file_path = write("c.ncs", bytes);
    recording_format = format_ncs;
    bool ok = false, aborted = false;
    read_ncs_file(data_file_path, ok, aborted, nullptr, 0);
    return ok && !aborted;
  }
  bool has_message(const std::string& text) {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// ------------------------------------------------------------------ tetrode layout

TEST_F(NeuralynxTest, TetrodeLayoutDiamondsAndNearChannels) {
  struct Case {
    int channels, tetrodes;
    std::vector<std::array<int, 3>> sites;  // channel, x, y
    std::vector<std::array<int, 3>> near;   // a, b, 1 when b is near a
  };
  for (const Case& c : std::vector<Case>{
           {4, 1, {{1, 0, -50}, {2, -50, 0}, {3, 50, 0}, {4, 0, 50}}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {2, 3, 1}}},
           {8, 2, {{5, 0, 200}, {6, -50, 250}, {7, 50, 250}, {8, 0, 300}}, {{4, 5, 1}, {2, 5, 0}, {1, 8, 0}}},
           {6, 1, {{5, 0, 200}, {6, -50, 250}}, {{4, 5, 1}}},
           {1, 0, {{1, 0, -50}}, {}},
       }) {
    close_recording();
    lockout_distance_um = 90;
    channel_masked[2] = true;
    n_channels = c.channels;
    set_tetrode_geometry();
    EXPECT_EQ(n_tetrodes, c.tetrodes) << c.channels;
    EXPECT_EQ(lockout_distance_um, 150);
    EXPECT_FALSE(channel_masked[2]);
    for (auto [ch, x, y] : c.sites) {
      EXPECT_EQ(channel_xy[ch].x, x) << c.channels << " channel " << ch;
      EXPECT_EQ(channel_xy[ch].y, y) << c.channels << " channel " << ch;
      EXPECT_EQ(channel_group[ch], (ch - 1) / 4 + 1);
      EXPECT_EQ(channel_map[ch], ch);
    }
    for (auto [a, b, is_near] : c.near) {
      bool found = false;
      for (int k = 1; k <= near_channels(a, 0); ++k) found = found || near_channels(a, k) == b;
      EXPECT_EQ(found, is_near == 1) << c.channels << ": " << a << " and " << b;
    }
    if (c.channels == 1) {
      EXPECT_EQ(near_channels(1, 0), 0);
    }
    if (c.tetrodes >= 1) {
      EXPECT_EQ(tetrode_channels[1][3], 3);
    }
    if (c.channels == 8) {
      EXPECT_EQ(tetrode_channels[2][1], 5);
      EXPECT_FLOAT_EQ(channel_distance_matrix(4, 5), 150.0f);
    }
  }
}

// ------------------------------------------------------------------ header

TEST_F(NeuralynxTest, HeaderKeysAndTheirValues) {
  struct Case {
    std::string lines;
    bool fails;
    int32_t rate;
    float uv;
  };
  // Each header is parsed after an NSx file left 30,000 Hz and 0.25 µV per
  // unit: a key the header does not give takes its default (32,000 Hz,
  // 1 µV per unit), never the previous file's value.
  for (const Case& c : std::vector<Case>{
           {"-ADBitVolts 0.0000001\r\n-SamplingFrequency 32000\r\n-WaveformLength 32\r\n", false, 32000, 0.1f},
           {"-ADBitVolts 0.00002 0.00002\r\n", false, 32000, 0.05f},  // 20 µV exceeds 10: 0.05
           {"-WaveformLength 32.9\r\n", false, 32000, 1.0f},
           {"-WaveformLength 64\r\n", true, 32000, 1.0f},
           {"-WaveformLength x\r\n", true, 32000, 1.0f},
           {"-WaveformLength 0e99\r\n", true, 32000, 1.0f},  // zero, however large its exponent
           {"-WaveformLength 1e99\r\n", true, 32000, 1.0f},  // beyond every integer
           {"-SamplingFrequency 30000\r\n-SamplingFrequency 31250.7\r\n", false, 31250, 1.0f},  // the last wins
           {"-SamplingFrequency 0\r\n-ADBitVolts 0\r\n", false, 32000, 1.0f},  // no rate or scale of 0
           // Keys indented with a tab (older acquisition software), or blanks.
           {"\t-SamplingFrequency\t32556\r\n\t-ADBitVolts\t0.00000000763\r\n\t-WaveformLength\t32\r\n", false,
            32556, 0.00763f},
           {"   -ADBitVolts 0.000000244140625\r\n\t-WaveformLength\t64\r\n", true, 32000, 0.244140625f},
       }) {
    sampling_frequency = 30000;
    uv_per_bit = 0.25f;
    ntt_waveform_length = 32;
    neuralynx_header = nlx_header(c.lines);
    bool failed = false;
    NeuralynxHeaderKeys keys = parse_neuralynx_header(failed);
    EXPECT_EQ(failed, c.fails) << c.lines;
    EXPECT_EQ(sampling_frequency, c.rate) << c.lines;
    EXPECT_NEAR(uv_per_bit, c.uv, 1e-6) << c.lines;
    EXPECT_EQ(keys.rate, c.lines.find("-SamplingFrequency") != std::string::npos &&
                             c.lines.find("Frequency 0") == std::string::npos)
        << c.lines;
  }
  // The length refused is named as it was read.
  for (const auto& [line, shown] : std::vector<std::pair<std::string, std::string>>{
           {"-WaveformLength 0000e4577776380187970\r\n", "Unsupported waveform length= 0"},
           {"-WaveformLength -3e9\r\n", "Unsupported waveform length= -3000000000"},
           {"-WaveformLength 1e99\r\n", "Unsupported waveform length= inf"}}) {
    platform::run_log_clear();
    neuralynx_header = nlx_header(line);
    bool failed = false;
    parse_neuralynx_header(failed);
    EXPECT_TRUE(failed) << line;
    const std::vector<std::string> log = platform::run_log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), shown), log.end()) << line;
  }
  // Read as files: a tetrode file with tab-indented keys after an NSx
  // file, then one without either key, which the message log names.
  std::string tabbed = nlx_header("\t-SamplingFrequency\t32556\r\n\t-ADBitVolts\t0.00000000763\r\n") +
                       ntt_record(spike(1000, 1, 0));
  sampling_frequency = 30000;
  uv_per_bit = 0.25f;
  ASSERT_TRUE(read_ntt(tabbed)) << last_neuralynx_refusal;
  EXPECT_EQ(sampling_frequency, 32556);
  EXPECT_NEAR(uv_per_bit, 0.00763, 1e-7);
  EXPECT_FALSE(has_message("The header gives no"));
  ASSERT_TRUE(read_ntt(nlx_header("-WaveformLength 32\r\n") + ntt_record(spike(1000, 1, 0))));
  EXPECT_EQ(sampling_frequency, 32000);
  EXPECT_FLOAT_EQ(uv_per_bit, 1.0f);
  EXPECT_TRUE(has_message("The header gives no sampling rate (-SamplingFrequency): 32000 Hz assumed"));
  EXPECT_TRUE(has_message("The header gives no voltage scale (-ADBitVolts): 1 \xB5V per A/D unit assumed"));
  // A continuous file takes its rate from its records: only the scale is
  // named.
  clear_message_log();
  std::string ncs = nlx_header("\t-ADBitVolts\t0.000000244140625\r\n") + ncs_record(0, 1, 32000, 512, 0);
  uv_per_bit = 0.25f;
  ASSERT_TRUE(read_ncs(ncs)) << last_neuralynx_refusal;
  EXPECT_NEAR(uv_per_bit, 0.244140625, 1e-7);
  ASSERT_TRUE(read_ncs(nlx_header("") + ncs_record(0, 1, 32000, 512, 0)));
  EXPECT_FLOAT_EQ(uv_per_bit, 1.0f);
  EXPECT_FALSE(has_message("The header gives no sampling rate"));
  EXPECT_TRUE(has_message("The header gives no voltage scale"));
  // The log cuts lines at CR; the line feed begins the next line; an empty
  // line ends it.
  auto lines = neuralynx_header_log_lines(nlx_header("-A 1\r\n-B 2\r\r-C 3\r\n"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "######## Neuralynx Data File Header");
  EXPECT_EQ(lines[1], "\n-A 1");
  EXPECT_EQ(lines[2], "\n-B 2");
  std::string long_line(300, 'x');
  lines = neuralynx_header_log_lines(nlx_header(long_line));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].size(), 255u);
}

// ------------------------------------------------------------------ .ntt

TEST_F(NeuralynxTest, NttRecordsInSlotsWithCellsAsClusters) {
  std::string bytes = nlx_header("-SamplingFrequency 32000\r\n-ADBitVolts 0.0000001\r\n-WaveformLength 32\r\n");
  NttRecord flat;
  flat.time = 2500;
  flat.cell = max_clusters + 1;
  bytes += ntt_record(spike(1000, 3, 2)) + ntt_record(spike(2000, 7, 0)) + ntt_record(flat) +
           ntt_record(spike(3000, 0, 3));
  ASSERT_TRUE(read_ntt(bytes)) << last_neuralynx_refusal;
  EXPECT_FALSE(continuous_recording);
  EXPECT_EQ(electrode_type, 4);
  EXPECT_EQ(n_channels, 4);
  EXPECT_EQ(sampling_frequency, 32000);
  EXPECT_NEAR(uv_per_bit, 0.1, 1e-6);
  ASSERT_EQ(n_events, 4);
  EXPECT_EQ(n_ntt_records, 4);
  // Samples 100..131 and 164..195 hold the first two waveforms.
  EXPECT_EQ(voltage_data(108, 3), spike(1000, 3, 2).samples[2][8]);
  EXPECT_EQ(voltage_data(132, 3), 0);
  EXPECT_EQ(voltage_data(164 + 8, 1), spike(2000, 7, 0).samples[0][8]);
  EXPECT_EQ(event_time[1], 116);
  EXPECT_EQ(event_time[2], 180);
  EXPECT_EQ(event_channel[1], 3);
  EXPECT_EQ(event_channel[2], 1);
  EXPECT_EQ(event_channel[3], 1);  // four flat channels: the previous record's
  EXPECT_EQ(event_channel[4], 4);
  EXPECT_EQ(event_cluster[1], 3);
  EXPECT_EQ(event_cluster[2], 7);
  EXPECT_EQ(event_cluster[3], 0);  // a cell above max_clusters
  EXPECT_EQ(event_cluster[4], 0);
  EXPECT_EQ(n_clusters, 7);  // the highest cell, clusters 1, 2 and 4..6 empty
  EXPECT_EQ(n_samples, 64 * 3 + 131);
  EXPECT_EQ(timestamp_offset, 1000);
  EXPECT_EQ(timestamp_map(2, 1), 1000);
  EXPECT_EQ(ntt_feature_params[8 * 1 + 2], spike(2000, 7, 0).features[2]);
  EXPECT_EQ(ntt_spike_channels[0], 42);
  EXPECT_FLOAT_EQ(template_window_start_ms, -0.64f);
  EXPECT_EQ(channel_xy[4].y, 50);
  EXPECT_TRUE(has_message("There are      7 clusters"));
  // Clusters 3 and 7 have templates over the whole tetrode, centred on the
  // channel of their largest waveform, placed within the tetrode's sites
  // and pulled toward that channel; the empty clusters have none.
  const int32_t centre_point = 1 - template_window_first_offset();
  for (auto [k, e] : std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {7, 2}}) {
    ASSERT_TRUE(cluster_templates.slot_present(k)) << k;
    for (int32_t c = 1; c <= 4; ++c)
      EXPECT_EQ(cluster_templates(k, c, centre_point), float(voltage_data(event_time[e], c))) << k << " " << c;
    EXPECT_EQ(template_channels(k, 1), event_channel[e]) << k;
    const ChannelXY main = channel_xy[event_channel[e]];
    float nearest = 1e9f;
    int32_t nearest_channel = 0;
    for (int32_t c = 1; c <= 4; ++c) {
      float d = std::hypot(cluster_position[k].x - channel_xy[c].x, cluster_position[k].y - channel_xy[c].y);
      if (d < nearest) nearest = d, nearest_channel = c;
    }
    EXPECT_EQ(nearest_channel, event_channel[e]) << k << " at " << cluster_position[k].x << "," << cluster_position[k].y
                                                 << " main " << main.x << "," << main.y;
  }
  for (int32_t k : {1, 2, 4, 5, 6}) EXPECT_FALSE(cluster_templates.slot_present(k)) << k;
}

TEST_F(NeuralynxTest, NttRefusals) {
  std::string good = nlx_header("-WaveformLength 32\r\n") + ntt_record(spike(1000, 1, 0)) + ntt_record(spike(2000, 1, 0));
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  NttRecord negative = spike(-5, 1, 0);
  for (const Case& c : std::vector<Case>{
           {"shorter than the header", good.substr(0, 9000), "shorter than the 16,384-byte"},
           {"a waveform length of 64", nlx_header("-WaveformLength 64\r\n") + ntt_record(spike(1000, 1, 0)),
            "-WaveformLength is not 32"},
           {"a negative first time stamp", nlx_header("") + ntt_record(negative), "first record is negative"},
           {"no records", nlx_header("") + std::string(100, '\0'), "no spike records"},
       }) {
    if (std::string(c.what) == "a waveform length of 64")
      responder_.expect_message_box(platform::answer_ok, "This record length currently unsupported");
    EXPECT_FALSE(read_ntt(c.bytes)) << c.what;
    EXPECT_NE(last_neuralynx_refusal.find(c.reason), std::string::npos) << c.what << ": " << last_neuralynx_refusal;
    EXPECT_FALSE(voltage_data.allocated()) << c.what;
  }
  EXPECT_TRUE(responder_.all_used());
  EXPECT_FALSE(read_ntt(""));  // an empty file
  data_file_path = (folder_ / "absent.ntt").string();
  bool ok = true, aborted = true;
  read_neuralynx_ntt_file(data_file_path, ok, aborted, nullptr, 0);
  EXPECT_FALSE(ok);
  EXPECT_NE(last_neuralynx_refusal.find("cannot be opened"), std::string::npos);

  // Time stamps going back: the records before are read, with a message.
  std::string back = nlx_header("") + ntt_record(spike(5000, 1, 0)) + ntt_record(spike(6000, 1, 0)) +
                     ntt_record(spike(5500, 1, 0)) + ntt_record(spike(7000, 1, 0));
  ASSERT_TRUE(read_ntt(back));
  EXPECT_EQ(n_events, 2);
  EXPECT_TRUE(has_message("Time stamps go back at record 3"));
}

// ------------------------------------------------------------------ .ncs

TEST_F(NeuralynxTest, NcsRecordsFollowOnPerChannelWithoutATail) {
  std::string head = nlx_header("-SamplingFrequency 30000\r\n-ADBitVolts 0.000000030517578125\r\n");
  std::string bytes = head;
  for (int r = 0; r < 10; ++r) bytes += ncs_record(1000000 + 16000 * r, 95, 32000, 512, int16_t(r * 1000));
  ASSERT_TRUE(read_ncs(bytes)) << last_neuralynx_refusal;
  EXPECT_EQ(n_channels, 1);
  EXPECT_EQ(n_samples, 5120);  // the samples placed, no zero tail
  EXPECT_EQ(sampling_frequency, 32000);  // the records' rate over the header's
  EXPECT_NEAR(uv_per_bit, 0.0305176, 1e-6);
  EXPECT_EQ(voltage_data(1, 1), 0);
  EXPECT_EQ(voltage_data(513, 1), 1000);
  EXPECT_EQ(voltage_data(5120, 1), 9000 + 511);
  EXPECT_EQ(electrode_type, 10);

  // 100 valid samples, a count beyond 512 (at most 512 are taken), a
  // record without samples (it places nothing), all following on.
  bytes = head + ncs_record(0, 3, 32000, 100, 0) + ncs_record(3125, 3, 32000, 512, 1000) +
          ncs_record(19125, 3, 32000, 9999, 5000) + ncs_record(35125, 3, 32000, -4, 7000);
  ASSERT_TRUE(read_ncs(bytes));
  EXPECT_EQ(n_samples, 100 + 512 + 512);
  EXPECT_EQ(voltage_data(100, 1), 99);
  EXPECT_EQ(voltage_data(101, 1), 1000);
  EXPECT_EQ(voltage_data(613, 1), 5000);
  EXPECT_EQ(voltage_data(1124, 1), 5511);

  // Channels 5 and 6 interleaved: two channels in the tetrode layout.
  // Channel 6's records hold 200 samples each, 16 ms apart: each starts at
  // its time stamp, the rest of its 16 ms stays zero.
  bytes = head;
  for (int r = 0; r < 3; ++r) bytes += ncs_record(16000 * r, 5, 32000, 512, 100) + ncs_record(16000 * r, 6, 32000, 200, 200);
  ASSERT_TRUE(read_ncs(bytes));
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_samples, 1536);
  EXPECT_EQ(voltage_data(200, 2), 399);
  EXPECT_EQ(voltage_data(201, 2), 0);
  EXPECT_EQ(voltage_data(513, 2), 200);
  EXPECT_EQ(voltage_data(713, 2), 0);
  EXPECT_EQ(voltage_data(1025, 2), 200);
  EXPECT_EQ(electrode_type, 4);
  EXPECT_EQ(channel_xy[2].x, -50);
}

// Records whose time stamps lie a sample or more beyond the end of the
// record before them start that much later: the gap stays zero and the
// message log lists it; one that starts a sample or more early is placed
// at its time stamp too. Records 16 ms apart hold 512 samples at 32 kHz; a
// record missing, a pause of 65 ms after a record of 100 samples, a record
// of 505 samples (7 samples short: the records after it keep their
// places), a record 62 µs early, and a pause on one channel of two.
TEST_F(NeuralynxTest, NcsGapsBetweenRecordsAreZeroFilledAtTheirTimeStampsAndListed) {
  const std::string head = nlx_header("-SamplingFrequency 32000\r\n-ADBitVolts 0.000000030517578125\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> records;
    int32_t n_samples;
    std::vector<std::pair<int32_t, int16_t>> samples;  // (sample, value) of channel 1
    std::vector<std::string> lines;                    // message-log lines, in order
  };
  const std::vector<Case> cases = {
      {"one record missing",
       {ncs_record(1000000, 7, 32000, 512, 0), ncs_record(1016000, 7, 32000, 512, 1000),
        ncs_record(1048000, 7, 32000, 512, 2000)},
       512 * 4,
       {{512, 511}, {513, 1000}, {1024, 1511}, {1025, 0}, {1536, 0}, {1537, 2000}, {2048, 2511}},
       {"The recording has 1 gap between its records, filled with zeros:",
        "16.0 ms (512 samples) from sample 1025 (0.032 s)"}},
      {"a pause of 65 ms after 100 samples, then jitter of a microsecond",
       {ncs_record(0, 7, 32000, 100, 0), ncs_record(68125, 7, 32000, 512, 1000),
        ncs_record(84124, 7, 32000, 512, 2000)},
       100 + 2080 + 1024,
       {{100, 99}, {101, 0}, {2180, 0}, {2181, 1000}, {2693, 2000}},
       {"The recording has 1 gap between its records, filled with zeros:",
        "65.0 ms (2080 samples) from sample 101 (0.003 s)"}},
      {"a record holding 505 of its 512 samples",
       {ncs_record(0, 7, 32000, 512, 0), ncs_record(16000, 7, 32000, 512, 1000), ncs_record(32000, 7, 32000, 505, 2000),
        ncs_record(48000, 7, 32000, 512, 3000), ncs_record(64000, 7, 32000, 512, 4000),
        ncs_record(80000, 7, 32000, 512, 5000)},
       512 * 6,
       {{1529, 2504}, {1530, 0}, {1536, 0}, {1537, 3000}, {2049, 4000}, {2561, 5000}, {3072, 5511}},
       {"The recording has 1 gap between its records, filled with zeros:",
        "0.2 ms (7 samples) from sample 1530 (0.048 s)"}},
      {"a record two samples early",
       {ncs_record(0, 7, 32000, 512, 0), ncs_record(16000, 7, 32000, 512, 1000), ncs_record(31938, 7, 32000, 512, 2000),
        ncs_record(48000, 7, 32000, 512, 3000)},
       512 * 4,
       {{1022, 1509}, {1023, 2000}, {1534, 2511}, {1535, 0}, {1536, 0}, {1537, 3000}},
       {"The recording has 1 gap between its records, filled with zeros:",
        "0.1 ms (2 samples) from sample 1535 (0.048 s)",
        "1 record begins a sample or more before the end of the one before: placed at its time stamp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_message_log();
    std::string bytes = head;
    for (const std::string& r : c.records) bytes += r;
    ASSERT_TRUE(read_ncs(bytes)) << last_neuralynx_refusal;
    EXPECT_EQ(sampling_frequency, 32000);
    EXPECT_EQ(n_samples, c.n_samples);
    for (auto [t, v] : c.samples) EXPECT_EQ(voltage_data(t, 1), v) << t;
    int at = 1;
    for (const std::string& line : c.lines) {
      while (at <= n_message_lines && message_line_trimmed(at).find(line) == std::string::npos) ++at;
      EXPECT_LE(at, n_message_lines) << line;
    }
  }
  // Two channels, channel 6 paused for two records: its samples wait for
  // their time while channel 5's follow on.
  std::string bytes = head;
  for (int r = 0; r < 4; ++r) {
    bytes += ncs_record(16000 * r, 5, 32000, 512, int16_t(100 * r));
    if (r != 1 && r != 2) bytes += ncs_record(16000 * r, 6, 32000, 512, int16_t(1000 + 100 * r));
  }
  clear_message_log();
  ASSERT_TRUE(read_ncs(bytes)) << last_neuralynx_refusal;
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_samples, 2048);
  EXPECT_EQ(voltage_data(1537, 1), 300);
  EXPECT_EQ(voltage_data(513, 2), 0);
  EXPECT_EQ(voltage_data(1536, 2), 0);
  EXPECT_EQ(voltage_data(1537, 2), 1300);
  EXPECT_TRUE(has_message("32.0 ms (1024 samples) from sample 513 (0.016 s), channel 2"));
}

// The rate: the records' own, unless the time stamps of full consecutive
// records disagree with it by more than 0.5 %; then the time stamps' rate,
// said in the message log. An older acquisition program wrote 27,789 Hz
// for records 17,920 µs apart (35 µs per sample: 28,571 Hz).
TEST_F(NeuralynxTest, NcsRateFromTheTimeStampsWhenTheFileIsOffByMoreThanHalfAPercent) {
  struct Case {
    int32_t file_rate;
    int64_t step_us;  // between consecutive records of 512 samples
    int32_t rate;
    bool said;
  };
  for (const Case& c : std::vector<Case>{{27789, 17920, 28571, true},
                                         {32000, 16000, 32000, false},
                                         {32000, 16064, 32000, false},    // 0.4 % slower: kept
                                         {32000, 15900, 32201, true}}) {  // 0.6 % faster
    std::string bytes = nlx_header("-SamplingFrequency " + std::to_string(c.file_rate) + "\r\n");
    for (int r = 0; r < 8; ++r) bytes += ncs_record(5000000 + c.step_us * r, 1, c.file_rate, 512, int16_t(r));
    clear_message_log();
    ASSERT_TRUE(read_ncs(bytes)) << last_neuralynx_refusal;
    EXPECT_EQ(sampling_frequency, c.rate) << c.file_rate << " " << c.step_us;
    EXPECT_EQ(n_samples, 8 * 512) << "no gaps at the rate used";
    bool said = false;
    for (int k = 1; k <= n_message_lines; ++k)
      said |= message_line_trimmed(k).find("Sampling rate from the time stamps") != std::string::npos;
    EXPECT_EQ(said, c.said) << c.file_rate << " " << c.step_us;
  }
  EXPECT_TRUE(has_message("Sampling rate from the time stamps: 32201.3 Hz (31.05 \xB5s per sample), 0.6 % off the "
                          "file's 32000 Hz"));
}

TEST_F(NeuralynxTest, NcsRefusals) {
  std::string head = nlx_header("");
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{
           {"shorter than the header", head.substr(0, 400), "shorter than the 16,384-byte"},
           {"no records", head + std::string(1000, '\0'), "no records"},
           {"no valid samples", head + ncs_record(0, 1, 32000, 0, 0), "no valid samples"},
           {"rate 0", head + ncs_record(0, 1, 0, 512, 0), "sampling rate of 0 Hz"},
           {"channels 1 and 100", head + ncs_record(0, 1, 32000, 512, 0) + ncs_record(0, 100, 32000, 512, 0),
            "span 100 channels"},
           {"channels -2147483648 and 2147483647",
            head + ncs_record(0, std::numeric_limits<int32_t>::min(), 32000, 512, 0) +
                ncs_record(0, std::numeric_limits<int32_t>::max(), 32000, 512, 0),
            "span 4294967296 channels"},
       }) {
    EXPECT_FALSE(read_ncs(c.bytes)) << c.what;
    EXPECT_NE(last_neuralynx_refusal.find(c.reason), std::string::npos) << c.what << ": " << last_neuralynx_refusal;
    EXPECT_FALSE(voltage_data.allocated()) << c.what;
  }
}

TEST_F(NeuralynxTest, MutatedAndCutFilesWithinWhatTheirLengthJustifies) {
  std::string ntt = nlx_header("-WaveformLength 32\r\n-SamplingFrequency 32000\r\n");
  for (int k = 0; k < 6; ++k) ntt += ntt_record(spike(1000 * (k + 1), k % 3, k % 4));
  std::string ncs = nlx_header("-SamplingFrequency 32000\r\n");
  for (int k = 0; k < 6; ++k) ncs += ncs_record(16000 * k, 1 + k % 2, 32000, 512 - 7 * k, int16_t(k));
  uint32_t r = 77;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int which = 0; which < 2; ++which) {
    const std::string& good = which == 0 ? ntt : ncs;
    for (int trial = 0; trial < 120; ++trial) {
      std::string bytes = good;
      int flips = 1 + int(next() % 10);
      for (int i = 0; i < flips; ++i) {
        size_t at = (next() % 2) ? 16384 + size_t(next() % uint32_t(bytes.size() - 16384))
                                 : size_t(next() % 600);
        bytes[at] = char(next() >> 24);
      }
      if (trial % 3 == 0) bytes.resize(size_t(next() % uint32_t(bytes.size() + 1)));
      const int64_t L = int64_t(bytes.size());
      // Templates take no memory at open: the voltage record and time stamps only.
      recording_allocation_limit_bytes = 5 * 2 * (L / 4 + 12000) + L / 20 + 4096;
      responder_.clear();
      for (int k = 0; k < 3; ++k) responder_.expect_message_box(platform::answer_ok);
      bool ok = which == 0 ? read_ntt(bytes) : read_ncs(bytes);
      recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
      if (ok) {
        EXPECT_LE(n_samples, max_vd_samples);
        EXPECT_GE(n_channels, 1);
        for (int32_t i = 1; i <= n_events; ++i) EXPECT_LE(event_time[i], n_samples);
      } else {
        EXPECT_FALSE(voltage_data.allocated()) << which << " " << trial;
      }
    }
  }
  responder_.clear();
}

// ------------------------------------------------------------------ real files

const fs::path real_folder = fs::path(BW_SHARED_DIR) / "data" / "formats" / "neuralynx";

TEST_F(NeuralynxTest, RealContinuousFileAgreesWithItsRecords) {
  fs::path p = real_folder / "pegasus_2_1_3/LAHCu1.ncs";
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  bool ok = false, aborted = false;
  data_file_path = p.string();
  recording_format = format_ncs;
  read_ncs_file(data_file_path, ok, aborted, nullptr, 0);
  ASSERT_TRUE(ok) << last_neuralynx_refusal;
  EXPECT_EQ(n_channels, 1);
  EXPECT_EQ(n_samples, 187071);  // 365 records of 512 and one of 191
  EXPECT_EQ(sampling_frequency, 32000);
  EXPECT_NEAR(uv_per_bit, 0.0305176, 1e-6);
  EXPECT_EQ(voltage_data(1, 1), -95);
  EXPECT_EQ(voltage_data(2, 1), -17);
  EXPECT_EQ(voltage_data(3, 1), 59);
  EXPECT_EQ(voltage_data(513, 1), -105);  // the second record's first sample
}

TEST_F(NeuralynxTest, RealDamagedTetrodeFileIsRefused) {
  fs::path p = real_folder / "cheetah_5_6_3/TT1.ntt";
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  bool ok = true, aborted = false;
  read_neuralynx_ntt_file(p.string(), ok, aborted, nullptr, 0);
  EXPECT_FALSE(ok);
  EXPECT_NE(last_neuralynx_refusal.find("first record is negative"), std::string::npos) << last_neuralynx_refusal;
  EXPECT_FALSE(voltage_data.allocated());
  EXPECT_EQ(n_events, 0);
}

}  // namespace
