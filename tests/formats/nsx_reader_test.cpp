// Blackrock NSx reader: headers of both layouts from fixtures written here
// byte by byte, the refusals of damaged files, the samples placed in the
// voltage record (offset, scale, channel map, short files), and the real
// files of the shared test data when they are present.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "formats/blackrock_nsx.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/channel_neighbour_tables.h"
#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/event_list.h"
#include "core/template_arrays.h"

namespace fs = std::filesystem;

namespace {

struct NsxChannel {
  int16_t min_d = -32764, max_d = 32764, min_a = -8191, max_a = 8191;
  std::string units = "uV";
};

struct NsxSpec {
  std::string type = "NEURALCD";
  std::string comment = "fixture";
  int32_t period = 1, resolution = 30000;
  int16_t year = 2021, month = 3, day = 5, hour = 9, minute = 5, second = 3;
  std::vector<NsxChannel> channels = std::vector<NsxChannel>(2);
  int32_t timestamp = 0;
  int32_t points = INT32_MIN;  // INT32_MIN: as many as the samples give
  std::vector<int16_t> samples;  // interleaved
  bool packet = true;
  int32_t count_override = -1;
};

void put16(std::string& s, size_t at, int16_t v) {
  s[at] = char(uint16_t(v) & 0xFF);
  s[at + 1] = char(uint16_t(v) >> 8);
}
void put32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

// The NEURALCD layout: basic header 314 bytes, 66 per channel, a 9-byte
// packet header, then interleaved int16 samples.
std::string build_nsx(const NsxSpec& sp) {
  int32_t C = int32_t(sp.channels.size());
  std::string s(size_t(314 + 66 * C), '\0');
  std::memcpy(&s[0], sp.type.data(), 8);
  std::memcpy(&s[30], sp.comment.data(), sp.comment.size());
  put32(s, 286, sp.period);
  put32(s, 290, sp.resolution);
  put16(s, 294, sp.year);
  put16(s, 296, sp.month);
  put16(s, 300, sp.day);
  put16(s, 302, sp.hour);
  put16(s, 304, sp.minute);
  put16(s, 306, sp.second);
  put32(s, 310, sp.count_override >= 0 ? sp.count_override : C);
  for (int32_t f = 0; f < C; ++f) {
    size_t b = size_t(314 + 66 * f);
    s[b] = 'C';
    s[b + 1] = 'C';
    put16(s, b + 22, sp.channels[size_t(f)].min_d);
    put16(s, b + 24, sp.channels[size_t(f)].max_d);
    put16(s, b + 26, sp.channels[size_t(f)].min_a);
    put16(s, b + 28, sp.channels[size_t(f)].max_a);
    std::memcpy(&s[b + 30], sp.channels[size_t(f)].units.data(), sp.channels[size_t(f)].units.size());
  }
  if (sp.packet) {
    std::string ph(9, '\0');
    ph[0] = 1;
    put32(ph, 1, sp.timestamp);
    put32(ph, 5, sp.points != INT32_MIN ? sp.points : int32_t(sp.samples.size()) / std::max(C, 1));
    s += ph;
  }
  for (int16_t v : sp.samples) {
    s.push_back(char(uint16_t(v) & 0xFF));
    s.push_back(char(uint16_t(v) >> 8));
  }
  return s;
}

// The NEURALSG layout: type, 16-byte label, period, count, channel ids, samples.
std::string build_neuralsg(int32_t period, const std::vector<int32_t>& ids, const std::vector<int16_t>& samples) {
  std::string s(size_t(32 + 4 * ids.size()), '\0');
  std::memcpy(&s[0], "NEURALSG", 8);
  std::memcpy(&s[8], "1 kS/s", 6);
  put32(s, 24, period);
  put32(s, 28, int32_t(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) put32(s, 32 + 4 * i, ids[i]);
  for (int16_t v : samples) {
    s.push_back(char(uint16_t(v) & 0xFF));
    s.push_back(char(uint16_t(v) >> 8));
  }
  return s;
}

class NsxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_nsx_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    no_config_file = true;
    recording_format = format_nsx;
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
  bool header_of(const std::string& bytes, NsxHeader& h, std::string& reason) {
    std::istringstream in(bytes);
    return read_nsx_header(in, int64_t(bytes.size()), h, reason);
  }
  // A message, also one that the log split over up to four lines at the
  // blanks that end them.
  bool has_message(const std::string& text) {
    for (int k = 1; k <= n_message_lines; ++k) {
      std::string run;
      for (int j = k; j <= n_message_lines && j < k + 4; ++j) {
        run += message_line_trimmed(j);
        if (run == text) return true;
        run += ' ';
      }
    }
    return false;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(NsxTest, NeuralcdHeaderFieldsAndScales) {
  NsxSpec sp;
  sp.period = 15;  // 2000 Hz
  sp.channels[1].units = "mV";
  sp.channels[1].min_a = -5000;
  sp.channels[1].max_a = 5000;
  sp.timestamp = 45;  // 45 ticks of 1/30000 s at 2000 Hz: 3 samples
  sp.samples = {1, 2, 3, 4, 5, 6};
  std::string bytes = build_nsx(sp);
  NsxHeader h;
  std::string reason;
  ASSERT_TRUE(header_of(bytes, h, reason)) << reason;
  EXPECT_EQ(h.file_type, "NEURALCD");
  EXPECT_EQ(h.comment, "fixture");
  EXPECT_EQ(h.sampling_frequency, 2000);
  EXPECT_EQ(h.n_file_channels, 2);
  EXPECT_FLOAT_EQ(h.scale[0], 16382.0f / 65528.0f);
  EXPECT_FLOAT_EQ(h.scale[1], 10000.0f / 65528.0f * 1000.0f);  // "m" units: millivolts
  EXPECT_EQ(h.start_offset, 3);
  EXPECT_EQ(h.n_values, 6);
  EXPECT_EQ(h.data_offset, 314 + 2 * 66 + 9);
  // Samples per channel from the length, the 9 packet bytes not subtracted.
  EXPECT_EQ(h.samples_per_channel, (9 + 12) / 4);
  EXPECT_EQ(h.year, 2021);
  EXPECT_EQ(h.second, 3);
}

TEST_F(NsxTest, SamplePeriodsGiveTruncatedRates) {
  for (auto [period, rate] : std::vector<std::pair<int, int>>{{1, 30000}, {15, 2000}, {7, 4285}, {30000, 1}}) {
    NsxSpec sp;
    sp.period = period;
    sp.samples = {0, 0};
    NsxHeader h;
    std::string reason;
    ASSERT_TRUE(header_of(build_nsx(sp), h, reason)) << period;
    EXPECT_EQ(h.sampling_frequency, rate) << period;
  }
}

TEST_F(NsxTest, DamagedHeadersAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void(NsxSpec&)> damage;
    size_t cut;  // file cut to this many bytes (0: whole)
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"other type", [](NsxSpec& s) { s.type = "NEURALXX"; }, 0, "not an NSx file"},
      {"file format 3.0", [](NsxSpec& s) { s.type = "BRSMPGRP"; }, 0,
       "it is an NSx file of file format 3.0 (\"BRSMPGRP\", 64-bit time stamps), which is not read: only "
       "\"NEURALCD\" (formats 2.2 and 2.3) and \"NEURALSG\" (2.1) files are"},
      {"no channels", [](NsxSpec& s) { s.count_override = 0; }, 0, "channel count 0"},
      {"too many channels", [](NsxSpec& s) { s.count_override = 4097; }, 0, "channel count 4097"},
      {"count beyond the file", [](NsxSpec& s) { s.count_override = 40; }, 0, "shorter than its channel headers"},
      {"period 0", [](NsxSpec& s) { s.period = 0; }, 0, "sample period 0"},
      {"negative period", [](NsxSpec& s) { s.period = -2; }, 0, "sample period -2"},
      {"resolution 0", [](NsxSpec& s) { s.resolution = 0; }, 0, "resolution 0"},
      {"no packet", [](NsxSpec& s) { s.packet = false; }, 0, "ends before its first data packet"},
      {"negative time stamp", [](NsxSpec& s) { s.timestamp = -5; }, 0, "negative time stamp"},
      {"negative length", [](NsxSpec& s) { s.points = -1000; }, 0, "negative time stamp or length"},
      {"empty digital range", [](NsxSpec& s) { s.channels[1].max_d = s.channels[1].min_d; },
       0, "empty digital range"},
      {"cut in the basic header", [](NsxSpec&) {}, 200, "shorter than its basic header"},
      {"cut in the type", [](NsxSpec&) {}, 5, "shorter than its basic header"},
  };
  for (const auto& c : cases) {
    NsxSpec sp;
    sp.samples = {1, 2, 3, 4};
    c.damage(sp);
    std::string built = build_nsx(sp);
    if (c.cut > 0) built.resize(c.cut);
    NsxHeader h;
    std::string reason;
    EXPECT_FALSE(header_of(built, h, reason)) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
}

TEST_F(NsxTest, ReadsSamplesDefaultPositionsAndDate) {
  NsxSpec sp;
  sp.channels.resize(12);
  for (int k = 0; k < 5; ++k)
    for (int c = 0; c < 12; ++c) sp.samples.push_back(int16_t(100 * (c + 1) + k));
  std::string path = write("a.ns5", build_nsx(sp));
  bool failed = true, aborted = true;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed) << last_nsx_refusal;
  EXPECT_FALSE(aborted);
  EXPECT_EQ(n_channels, 12);
  EXPECT_EQ(n_file_channels, 12);
  EXPECT_EQ(sampling_frequency, 30000);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.25f);
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(electrode_type, 10);
  // (size - 314 - 66 C) / 2C with the 9 packet bytes counted as samples.
  EXPECT_EQ(n_samples, (9 + 120) / 24);
  for (int k = 0; k < 5; ++k)
    for (int c = 1; c <= 12; ++c) EXPECT_EQ(voltage_data(k + 1, c), 100 * c + k);
  // Ten columns at 150 µm: channel 12 is the second of the second row.
  EXPECT_EQ(channel_xy[12].x, 150);
  EXPECT_EQ(channel_xy[12].y, 150);
  EXPECT_EQ(channel_xy[10].x, 1350);
  EXPECT_EQ(n_site_columns, 10);
  EXPECT_TRUE(has_message("Warning: missing config file: assigning default channel positions"));
  EXPECT_TRUE(has_message("NB these will not support proper sorting"));
  EXPECT_TRUE(has_message("Date of experiment was  5/ 3/2021"));
  EXPECT_TRUE(has_message("fixture"));
  EXPECT_EQ(recording_hour, 9);
  // Neighbours on the 150 µm grid: none (nearest 150 µm, not under 100).
  EXPECT_EQ(channel_neighbours[1][0], 0);
}

TEST_F(NsxTest, TimeStampOffsetLeavesTheFirstSamplesZero) {
  NsxSpec sp;
  sp.timestamp = 3;  // 3 ticks at 30 kHz
  sp.samples = {7, 8, 9, 10};
  std::string path = write("b.ns6", build_nsx(sp));
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(voltage_data(t, 1), 0);
  EXPECT_EQ(voltage_data(4, 1), 7);
  EXPECT_EQ(voltage_data(4, 2), 8);
  EXPECT_EQ(voltage_data(5, 1), 9);
  EXPECT_EQ(n_samples, (9 + 8) / 4 + 3);
}

TEST_F(NsxTest, ChannelsOfAnotherScaleAreRescaledAndSaturated) {
  NsxSpec sp;
  sp.channels[1].min_a = -32764;  // scale 1.0 against channel 1's 0.25
  sp.channels[1].max_a = 32764;
  sp.samples = {100, 100, -100, 10000, 5, -10000};
  std::string path = write("c.ns3", build_nsx(sp));
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(voltage_data(1, 1), 100);
  EXPECT_EQ(voltage_data(1, 2), 400);
  EXPECT_EQ(voltage_data(2, 2), 32767);   // 40000 saturates, never wraps
  EXPECT_EQ(voltage_data(3, 2), -32768);
}

TEST_F(NsxTest, ConfigurationMapsAndDropsFileChannels) {
  NsxSpec sp;
  sp.channels.resize(3);
  sp.channels[0].min_a = -16382;  // channel 1: 0.5 µV per bit, dropped below
  sp.channels[0].max_a = 16382;
  sp.samples = {11, 12, 13, 21, 22, 23};
  std::string path = write("d.ns5", build_nsx(sp));
  no_config_file = false;
  channel_map.fill(0);
  channel_map[1] = 0;
  channel_map[2] = 2;
  channel_map[3] = 1;
  n_channels = 2;
  channel_xy[1] = {0, 0};
  channel_xy[2] = {0, 20};
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(n_channels, 2);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.5f);  // channel 1's scale even though it is dropped
  // Channels 2 and 3 are at 0.25, rescaled to 0.5: halved, truncated.
  EXPECT_EQ(voltage_data(1, 1), 6);
  EXPECT_EQ(voltage_data(1, 2), 6);
  EXPECT_EQ(voltage_data(2, 1), 11);
  EXPECT_EQ(voltage_data(2, 2), 11);
  EXPECT_EQ(channel_xy[2].y, 20);  // positions of the configuration kept
  EXPECT_FALSE(has_message("NB these will not support proper sorting"));
  EXPECT_EQ(channel_neighbours[1][0], 1);
}

// A paused recording holds one data packet per stretch: each is placed at
// its time stamp (a packet whose time stamp lies before the end of the one
// before follows it directly), the gaps stay zero, and the message log
// says how many packets there are and where the gaps lie.
TEST_F(NsxTest, EveryDataPacketIsPlacedAtItsTimeStamp) {
  struct Packet {
    uint32_t timestamp;
    std::vector<int16_t> values;  // interleaved, 2 channels
    uint8_t kind = 1;             // the packet header's first byte
  };
  struct Case {
    const char* what;
    int32_t period;
    std::vector<Packet> packets;  // after the first, which holds {1, 2, 3, 4} at time stamp 0
    int32_t n_samples;
    std::vector<std::pair<int32_t, int16_t>> channel_1;  // (sample, value)
    std::vector<std::string> messages;
  };
  std::vector<Case> cases = {
      {"a pause of 98 samples at 30 kHz", 1, {{100, {5, 6, 7, 8}}}, 102,
       {{1, 1}, {2, 3}, {3, 0}, {100, 0}, {101, 5}, {102, 7}},
       {"The recording has 2 data packets (it was paused); the gaps between them are filled with zeros:",
        "packet 2 at time stamp 100: sample 101 (0.003 s), after a gap of 98 samples (0.003 s)"}},
      {"three packets at 2 kHz, the third stamped inside the second", 15,
       {{300, {5, 6, 7, 8}}, {30, {9, 10}}}, 23,
       {{2, 3}, {3, 0}, {20, 0}, {21, 5}, {22, 7}, {23, 9}},
       {"The recording has 3 data packets (it was paused); the gaps between them are filled with zeros:",
        "packet 2 at time stamp 300: sample 21 (0.010 s), after a gap of 18 samples (0.009 s)",
        "packet 3 at time stamp 30: sample 23 (0.011 s), after a gap of 0 samples (0.000 s)",
        "1 packets begin before the end of the packet before them: each follows it directly"}},
      // The record still reaches as far as the file's length says.
      {"bytes after the first packet that are no packet", 1, {{100, {5, 6, 7, 8}, 7}}, (9 + 8 + 9 + 8) / 4,
       {{2, 3}, {3, 0}, {8, 0}},
       {"Data packets end early: the 17 bytes after data packet 1 are no data packet (their first byte is 7, not 1); "
        "the rest is not read"}},
      {"a packet beyond the voltage record's limit", 1, {{50, {5, 6}}, {4000000000u, {7, 8}}}, 51,
       {{50, 0}, {51, 5}},
       {"Data packets end early: data packet 3 (time stamp 4000000000) would end at sample 4000000001, beyond the "
        "voltage record's limit; the rest is not read"}},
  };
  // Many short packets, whose headers lie across several of the reader's
  // reads of the file: packet k (k = 2..2001, one sample time each) at time
  // stamp 10 k holds (k, -k).
  Case many{"2,000 packets of one sample time, 10 samples apart", 1, {}, 20011, {{2, 3}, {3, 0}}, {}};
  for (int32_t k = 2; k <= 2001; ++k) {
    many.packets.push_back({uint32_t(10 * k), {int16_t(k), int16_t(-k)}});
    many.channel_1.push_back({10 * k + 1, int16_t(k)});
    many.channel_1.push_back({10 * k + 2, 0});
  }
  many.messages = {"The recording has 2001 data packets (it was paused); the gaps between them are filled with zeros:",
                   "packet 2 at time stamp 20: sample 21 (0.001 s), after a gap of 18 samples (0.001 s)",
                   "... and 1980 more packets"};
  cases.push_back(many);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NsxSpec sp;
    sp.period = c.period;
    sp.samples = {1, 2, 3, 4};
    std::string bytes = build_nsx(sp);
    for (const Packet& p : c.packets) {
      std::string head(9, '\0');
      head[0] = char(p.kind);
      put32(head, 1, int32_t(p.timestamp));
      put32(head, 5, int32_t(p.values.size() / 2));
      bytes += head;
      for (int16_t v : p.values) bytes += std::string{char(uint16_t(v) & 0xFF), char(uint16_t(v) >> 8)};
    }
    close_recording();
    clear_message_log();
    bool failed = true, aborted = false;
    read_blackrock_nsx_file(write("paused.ns5", bytes), failed, aborted, nullptr, 0);
    ASSERT_FALSE(failed) << last_nsx_refusal;
    EXPECT_EQ(n_samples, c.n_samples);
    for (auto [t, v] : c.channel_1) EXPECT_EQ(voltage_data(t, 1), v) << t;
    for (const std::string& m : c.messages) {
      bool found = false;
      for (int k = 1; k <= n_message_lines && !found; ++k)
        found = message_line_trimmed(k).find(m) != std::string::npos || has_message(m);
      EXPECT_TRUE(found) << m;
    }
  }
}

TEST_F(NsxTest, NinetySixChannelsOnTheDefaultGridAndProgressEndsAt100) {
  NsxSpec sp;
  sp.channels.resize(96);
  sp.samples.assign(96 * 600, 3);  // 57,600 values: two full blocks and a rest
  std::string path = write("utah.ns5", build_nsx(sp));
  platform::Dialog d;
  platform::DialogTemplate t;
  t.id = 9911;
  platform::ControlTemplate bar;
  bar.id = 1045;
  bar.kind = platform::ControlKind::progress_bar;
  t.controls.push_back(bar);
  platform::register_dialog_template(t);
  ASSERT_TRUE(d.init(9911));
  d.set_range(1045, 0, 115);
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, &d, 1045);
  ASSERT_FALSE(failed);
  EXPECT_EQ(d.get_int(1045), 100);
  for (int k = 91; k <= 96; ++k) {
    EXPECT_EQ(channel_xy[k].x, (k - 91) * 150) << k;
    EXPECT_EQ(channel_xy[k].y, 1350) << k;
  }
  EXPECT_EQ(voltage_data(600, 96), 3);
}

TEST_F(NsxTest, AFileEndingInsideItsSamplesIsReadAsFarAsItGoes) {
  NsxSpec sp;
  sp.points = 100000;  // announces far more than it holds
  sp.samples = {1, 2, 3, 4, 5};
  std::string path = write("e.ns2", build_nsx(sp));
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(voltage_data(3, 1), 5);
  EXPECT_EQ(voltage_data(3, 2), 0);
}

// A small recording takes memory in proportion to itself, whatever the
// channel limit: the voltage record for its samples (with the 250 before
// and the 1000 after) and channels (with the marker row), the distance
// matrix and near-channel lists for its channels, nothing for events or
// templates. Bytes worked out from those counts, for 1, 12 and 96 channels
// of 5 samples.
TEST_F(NsxTest, ASmallRecordingTakesMemoryInProportionToItself) {
  for (int32_t C : {1, 12, 96}) {
    close_recording();
    NsxSpec sp;
    sp.channels.resize(size_t(C));
    sp.samples.assign(size_t(5 * C), 7);
    std::string path = write("small.ns5", build_nsx(sp));
    bool failed = true, aborted = true;
    read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
    ASSERT_FALSE(failed) << last_nsx_refusal;
    // (size - headers) / 2C samples: the 9 packet-header bytes count too.
    const int64_t samples = (9 + 10 * int64_t(C)) / (2 * C);
    ASSERT_EQ(n_samples, samples) << C;
    EXPECT_EQ(voltage_data.size() * 2, (250 + samples + 1000 + 1) * (C + 1) * 2) << C;
    EXPECT_EQ(channel_distance_matrix.bytes_held(), int64_t(C) * C * 4) << C;
    // The near-channel lists: a count and room for the longest list, worked
    // out from the positions by brute force.
    int64_t longest = 0;
    for (int32_t c = 1; c <= C; ++c) {
      int64_t near = 0;
      for (int32_t j = 1; j <= C; ++j) {
        const double dx = channel_xy[c].x - channel_xy[j].x, dy = channel_xy[c].y - channel_xy[j].y;
        const double d = std::sqrt(dx * dx + dy * dy);
        near += d > 0.0 && d <= lockout_distance_um;
      }
      longest = std::max(longest, near);
    }
    if (C == 96) { EXPECT_GT(longest, 0); }
    EXPECT_LT(longest, C);
    EXPECT_EQ(near_channels.bytes_held(), int64_t(C) * (longest + 1) * 4) << C;
    EXPECT_EQ(event_capacity(), 0) << C;
    EXPECT_EQ(cluster_templates.bytes_held() + template_sd.bytes_held(), 0) << C;
  }
}

TEST_F(NsxTest, RefusalsLeaveNothingAllocated) {
  NsxSpec sp;
  sp.count_override = 4097;
  sp.samples = {1, 2};
  std::string path = write("f.ns5", build_nsx(sp));
  bool failed = false, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(aborted);
  EXPECT_FALSE(voltage_data.allocated());
  EXPECT_TRUE(has_message("NSx file refused: its channel count 4097 is outside 1..4096"));

  std::string text = write("g.ns5", "just some text, not a recording\n");
  read_blackrock_nsx_file(text, failed, aborted, nullptr, 0);
  EXPECT_TRUE(failed);
  read_blackrock_nsx_file((folder_ / "missing.ns5").string(), failed, aborted, nullptr, 0);
  EXPECT_TRUE(failed);
}

// Files that are no NSx recording at all are refused with their reason:
// the system's when the file cannot be opened, what the first bytes were,
// how much of the header there is.
TEST_F(NsxTest, EveryRefusalSaysWhy) {
  fs::create_directories(folder_ / "folder.ns5");
  std::string png("\x89PNG\r\n\x1a\n and more", 17);
  NsxSpec sp;
  sp.samples = {1, 2};
  std::string nsx = build_nsx(sp);
  struct Case {
    std::string name, bytes;  // bytes of the file ("" with no_file: not written)
    bool no_file;
    std::string reason;
  } cases[] = {
      {"missing.ns5", "", true, "No such file or directory"},
      {"folder.ns5", "", true, "it is a folder, not a file"},
      {"empty.ns5", "", false, "the file is empty"},
      {"png.ns5", png, false,
       "it is not an NSx file: its first bytes are 89 50 4E 47 0D 0A 1A 0A (\".PNG....\"), where an NSx file has "
       "\"NEURALCD\" or \"NEURALSG\""},
      {"text.ns5", "Hi", false, "it is not an NSx file: its first bytes are 48 69 (\"Hi\")"},
      {"type_only.ns5", "NEURA", false, "the file is shorter than its basic header (5 of 8 bytes)"},
      {"cut_basic.ns5", nsx.substr(0, 200), false, "the file is shorter than its basic header (200 of 314 bytes)"},
      {"cut_channels.ns5", nsx.substr(0, 400), false, "the file is shorter than its channel headers (400 of 446 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.no_file ? (folder_ / c.name).string() : write(c.name, c.bytes);
    clear_message_log();
    bool failed = false, aborted = true;
    read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(last_nsx_refusal.substr(0, c.reason.size()), c.reason);
    EXPECT_FALSE(voltage_data.allocated());
    bool said = false;
    for (int k = 1; k <= n_message_lines; ++k) said |= message_line_trimmed(k).rfind("NSx file refused: ", 0) == 0;
    EXPECT_TRUE(said);
  }
}

// The time stamp of the first data packet pads the record with zeros so
// that sample indices keep the recording's clock: the padding is said, and
// a padding that would not fit the memory is refused before anything is
// allocated, with the box "Problem" and an explanation; a packet cut short
// is said too.
TEST_F(NsxTest, PaddingAndShortPacketsAreSaid) {
  NsxSpec sp;
  sp.timestamp = 90;  // 3 ms at 30 kHz
  sp.samples = {1, 2, 3, 4, 5, 6};
  bool failed = true, aborted = true;
  read_blackrock_nsx_file(write("padded.ns5", build_nsx(sp)), failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(has_message("The first data packet starts at time stamp 90: the first 90 samples of every channel are "
                          "padding (zeros)"));
  EXPECT_EQ(voltage_data(90, 1), 0);
  EXPECT_EQ(voltage_data(91, 1), 1);
  EXPECT_EQ(n_samples, 90 + 5);  // the file's size counts the packet header in, as the format's rule has it

  // 855 bytes that claim to start 18.5 hours in.
  close_recording();
  clear_message_log();
  sp.timestamp = 1998000000;
  recording_allocation_limit_bytes = int64_t(64) << 20;
  responder_.expect_message_box(platform::answer_ok, "Not enough memory: about");
  responder_.expect_message_box(platform::answer_ok, "1998000000 of the 1998000005 samples per channel are padding before the file's first data packet (time stamp "
      "1998000000); the packet itself holds 3.");
  read_blackrock_nsx_file(write("far.ns5", build_nsx(sp)), failed, aborted, nullptr, 0);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(voltage_data.allocated());
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  ASSERT_EQ(responder_.seen().size(), 2u);
  EXPECT_EQ(responder_.seen()[0].caption, "Problem");
  EXPECT_EQ(responder_.seen()[1].caption, "Suggestion");

  // 43 of the 100 announced samples per channel.
  close_recording();
  clear_message_log();
  recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
  sp.timestamp = 0;
  sp.points = 100;
  sp.samples.assign(86, 7);
  read_blackrock_nsx_file(write("short.ns5", build_nsx(sp)), failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(has_message("The file ends inside its data packet: it holds 43 of the 100 samples per channel that the "
                          "packet announces; the rest are 0"));
  EXPECT_EQ(voltage_data(43, 2), 7);
  EXPECT_EQ(voltage_data(44, 2), 0);
}

TEST_F(NsxTest, AllocationFailureAborts) {
  NsxSpec sp;
  sp.samples = {1, 2, 3, 4};
  std::string path = write("h.ns5", build_nsx(sp));
  recording_allocation_limit_bytes = 16;
  responder_.expect_message_box(platform::answer_ok, "Not enough memory");
  bool failed = false, aborted = false;
  read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(responder_.all_used());
}

TEST_F(NsxTest, NeuralsgLayoutWithItsChannelIds) {
  // Two amplifier channels (ids <= 128, 0.25 µV) and one analog input.
  std::string bytes = build_neuralsg(30, {1, 2, 130}, {10, 20, 1, 11, 21, 2});
  NsxHeader h;
  std::string reason;
  ASSERT_TRUE(header_of(bytes, h, reason)) << reason;
  EXPECT_EQ(h.sampling_frequency, 1000);
  EXPECT_EQ(h.comment, "1 kS/s");
  EXPECT_FALSE(h.has_date);
  EXPECT_EQ(h.samples_per_channel, 2);
  EXPECT_FLOAT_EQ(h.scale[0], 0.25f);
  EXPECT_FLOAT_EQ(h.scale[2], 5000000.0f / 32767.0f);
  EXPECT_FALSE(header_of(bytes.substr(0, 36), h, reason));  // cut in the channel ids
}

TEST_F(NsxTest, MutatedAndCutFilesNeverReadPastTheirTables) {
  // Deterministic mutations of a valid file: random bytes in the headers and
  // random cut lengths. Every outcome must be a clean refusal or a read
  // within the capacities (the sanitizer builds watch the memory).
  NsxSpec sp;
  sp.channels.resize(3);
  for (int k = 0; k < 30; ++k) sp.samples.push_back(int16_t(k * 101));
  const std::string good = build_nsx(sp);
  uint32_t r = 12345;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int trial = 0; trial < 300; ++trial) {
    std::string bytes = good;
    int flips = 1 + int(next() % 6);
    for (int i = 0; i < flips; ++i) {
      size_t at = size_t(next() % uint32_t(314 + 66 * 3 + 9));
      bytes[at] = char(next() >> 24);
    }
    if (trial % 3 == 0) bytes.resize(size_t(next() % uint32_t(bytes.size() + 1)));
    std::string path = write("m.ns5", bytes);
    close_recording();
    no_config_file = true;
    bool failed = false, aborted = false;
    read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
    if (!failed) {
      EXPECT_GE(n_channels, 1);
      EXPECT_LE(n_channels, max_channels);
      EXPECT_LE(n_samples, max_vd_samples);
    } else if (!aborted) {
      EXPECT_FALSE(voltage_data.allocated()) << trial;
    }
  }
}

// ---------------------------------------------------------------- real files

const fs::path real_folder = "/work/shared/data/formats/blackrock";

TEST_F(NsxTest, RealFilesOfBothLayouts) {
  if (!fs::exists(real_folder)) GTEST_SKIP() << "shared test recordings absent";
  struct Case {
    const char* file;
    int channels, rate, samples_at_least;
  };
  for (const Case& c : std::vector<Case>{{"mne_ns3/Test_anonymized.ns3", 5, 2000, 100},
                                         {"mne_ns3/test_NEURALCD_raw.ns3", 128, 2000, 100},
                                         {"mne_ns3/test_NEURALSG_raw.ns3", 128, 2000, 100},
                                         {"spec2_1/l101210-001.ns2", 6, 1000, 3641}}) {
    close_recording();
    no_config_file = true;
    bool failed = true, aborted = false;
    read_blackrock_nsx_file((real_folder / c.file).string(), failed, aborted, nullptr, 0);
    ASSERT_FALSE(failed) << c.file << ": " << last_nsx_refusal;
    EXPECT_EQ(n_channels, c.channels) << c.file;
    EXPECT_EQ(sampling_frequency, c.rate) << c.file;
    EXPECT_GE(n_samples, c.samples_at_least) << c.file;
  }
}

TEST_F(NsxTest, RealNeuralsgFileAgreesWithTheVendorExport) {
  fs::path p = real_folder / "spec2_1/l101210-001.ns2";
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(p.string(), failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(n_samples, 3641);
  // ns2_data.txt: ainp9 starts 20905.17773438 µV, ainp10 116122.9296875 µV;
  // the export ends one sample short of the file, at 36622.2109375 and
  // 131687.359375 µV.
  EXPECT_NEAR(voltage_data(1, 1) * uv_per_bit, 20905.17773438, 0.01);
  EXPECT_NEAR(voltage_data(1, 2) * uv_per_bit, 116122.9296875, 0.01);
  EXPECT_NEAR(voltage_data(3640, 1) * uv_per_bit, 36622.2109375, 0.01);
  EXPECT_NEAR(voltage_data(3640, 2) * uv_per_bit, 131687.359375, 0.01);
}

TEST_F(NsxTest, RealFileWithSixtyFourBitTimeStampsIsRefused) {
  fs::path p = real_folder / "mne_ns3/test_BRSMPGRP_raw.ns3";
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  bool failed = false, aborted = false;
  read_blackrock_nsx_file(p.string(), failed, aborted, nullptr, 0);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(voltage_data.allocated());
  EXPECT_EQ(last_nsx_refusal.find("it is an NSx file of file format 3.0 (\"BRSMPGRP\""), 0u) << last_nsx_refusal;
}

}  // namespace
