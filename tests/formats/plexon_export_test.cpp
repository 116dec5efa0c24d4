// Plexon .plx export: unit numbering, the byte layout of a new file, the
// copy of the file read with new units (unit fields, unit counts, samples
// on request, spike blocks of continuous recordings), the two cluster
// maps, round trips through the reader, and writes that fail or replace
// their own source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "app/close_recording.h"
#include "app/scenario/moved_plx.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "core/written_recording.h"
#include "conditioning/filter_settings.h"
#include "formats/file_clusters.h"
#include "formats/plexon_export.h"
#include "formats/plexon_reader.h"
#include "persistence/demo_recording.h"
#include "persistence/tsf_file.h"
#include "plexon_fixture.h"
#include "platform/file_writer.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace plx_fixture;

namespace {

// A time of the system clock in ns since 1970.
template <class Duration>
int64_t ns_since_1970(std::chrono::time_point<std::chrono::system_clock, Duration> t) {
  return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

std::string identity_cfg(int channels) {
  std::string s = "fixture\n";
  for (int c = 1; c <= channels; ++c) s += std::to_string(c) + " " + std::to_string(c) + " 0 " + std::to_string(50 * c) + "\n";
  return s;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Block waveform(int32_t channel, int32_t unit, int64_t ticks, int n = 32, int16_t first = 1) {
  Block b;
  b.channel = channel;
  b.unit = unit;
  b.ticks = ticks;
  b.samples = ramp(n, first);
  return b;
}

// Five continuous blocks of 100 samples on each of slow channels 0 and 1,
// at ticks 0, 100, ..., 400: block k of channel c a ramp from
// 1000 c + 100 k + offset.
void add_continuous_ramps(PlxFixtureFile& sp, int offset) {
  for (int k = 0; k < 5; ++k)
    for (int c = 0; c < 2; ++c) {
      Block a;
      a.type = 5;
      a.channel = c;
      a.ticks = 100 * k;
      a.samples = ramp(100, int16_t(1000 * c + 100 * k + offset));
      sp.blocks.push_back(a);
    }
}

class PlexonExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_plxw_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    treat_event_based_as_continuous = false;
    template_window_start_ms = -0.5f;
    template_window_end_ms = 0.75f;
  }
  void TearDown() override {
    close_recording();
    treat_event_based_as_continuous = false;
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  // Reads a .plx file as the open does (configuration beside it).
  bool read(const std::string& path, const std::string& cfg) {
    close_recording();
    data_file_path = path;
    if (!cfg.empty()) write(fs::path(path).stem().string() + ".cfg", cfg);
    recording_format = format_plx;
    bool ok = false, failed = false;
    read_plexon_plx_file(ok, failed, nullptr, 0);
    if (!ok || failed || n_samples < 1) return false;
    plx_file_path = path;
    recording_file_path = path;
    return true;
  }
  // A recording in memory without a file: c channels, n samples.
  void make_recording(int32_t c, int32_t n, int32_t rate = 30000) {
    close_recording();
    n_channels = c;
    n_samples = n;
    sampling_frequency = rate;
    uv_per_bit = 0.1f;
    continuous_recording = true;
    recording_format = format_tsf;
    electrode_type = 10;
    max_vd_samples = n + 1000;
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {int64_t(max_vd_samples), int64_t(c) + 1}));
    for (int32_t ch = 1; ch <= c; ++ch) {
      channel_xy[ch].x = int16_t(ch == 1 ? -50 : 0);
      channel_xy[ch].y = int16_t(ch == 1 ? 250 : 20 * ch);
      for (int32_t t = 1; t <= n; ++t) voltage_data(t, ch) = int16_t(100 * ch + t % 97);
    }
  }
  void add_event(int32_t t, int32_t ch, int32_t cluster) {
    ASSERT_TRUE(append_event(t, 0.0f, ch));
    event_cluster[n_events] = cluster;
    n_clusters = std::max(n_clusters, cluster);
  }
  // The demo recording, opened from its file, its events in the clusters
  // it was written with.
  void open_sorted_demo() {
    const std::string tsf = (folder_ / "demo.tsf").string();
    ASSERT_TRUE(write_demo_recording(tsf));
    int32_t status = -1;
    bool memory_error = false;
    close_recording();
    read_tsf_file(tsf, nullptr, 0, status, memory_error);
    ASSERT_EQ(status, 0);
    ASSERT_GT(n_events, 0);
    for (int32_t i = 1; i <= n_events; ++i) n_clusters = std::max(n_clusters, event_cluster[i]);
  }

  // Copies the file read to copy.plx with the current units (voltage
  // records kept) and gives the unit field of each spike block copied, in
  // file order, as the fixture's block parser reads them.
  std::vector<int> copied_spike_units() {
    const std::string out = (folder_ / "copy.plx").string();
    std::string reason;
    EXPECT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
    const std::string b = slurp(out);
    std::vector<int> units;
    for (const ReadBlock& blk : read_blocks(b, data_start(b)))
      if (blk.type == 1) units.push_back(blk.unit);
    return units;
  }

  bool run_log_has(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// ------------------------------------------------------------------ units

TEST_F(PlexonExportTest, ClustersBecomeUnitsPerChannelOrPerTetrode) {
  struct Case {
    bool tetrode;
    std::vector<int32_t> centres;
    std::vector<int32_t> units;
  };
  for (const Case& c : std::vector<Case>{
           {false, {2, 1, 2, 1}, {1, 1, 2, 2}},
           {false, {5, 5, 2, 5, 5, 5}, {1, 2, 1, 3, 4, 5}},
           {true, {1, 3, 6}, {1, 2, 1}},
       }) {
    make_recording(8, 200);
    electrode_type = c.tetrode ? 4 : 10;
    for (int32_t ch = 1; ch <= 8; ++ch) channel_group[ch] = (ch - 1) / 4 + 1;
    for (size_t k = 0; k < c.centres.size(); ++k) add_event(50 + int32_t(k), c.centres[k], int32_t(k) + 1);
    PlxUnits u = plexon_units(true);
    for (size_t k = 0; k < c.units.size(); ++k) EXPECT_EQ(u.unit[k + 1], c.units[k]) << c.tetrode << " cluster " << k + 1;
    for (size_t k = 0; k < c.centres.size(); ++k) EXPECT_EQ(u.centre[k + 1], c.centres[k]);
  }
  // Per channel: the number of clusters centred on it.
  PlxUnits u = plexon_units(false);
  EXPECT_EQ(u.units_per_channel[1], 1);
  EXPECT_EQ(u.units_per_channel[3], 1);
  EXPECT_EQ(u.units_per_channel[2], 0);
}

// ------------------------------------------------------------------ new file

TEST_F(PlexonExportTest, NewFileLayoutByteByByte) {
  make_recording(2, 250);
  template_window_start_ms = -0.8f;
  add_event(100, 2, 1);  // cluster 1 centred on channel 2
  add_event(150, 2, 1);
  add_event(60, 1, 0);   // in no cluster: on its own channel, unit 0
  std::string reason;
  std::string path = (folder_ / "new.plx").string();
  ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
  std::string s = slurp(path);
  EXPECT_EQ(s.substr(0, 4), "PLEX");
  EXPECT_EQ(get32(s, 4), 105);
  EXPECT_EQ(s.substr(8, 36), std::string("Plexon file exported by Brindlewick") + '\0');
  EXPECT_EQ(s[44], ' ');
  EXPECT_EQ(get32(s, 136), 30000);
  EXPECT_EQ(get32(s, 140), 2);
  EXPECT_EQ(get32(s, 148), 2);
  EXPECT_EQ(get32(s, 156), 24);  // 30 kHz x 0.8 ms before the crossing
  EXPECT_EQ(get32(s, 188), 30000);
  // Counts channel-major: channel 2 unit 1 has 2 spikes, channel 1 unit 0 one.
  EXPECT_EQ(get32(s, 256 + 4 * (5 * 2 + 1)), 2);
  EXPECT_EQ(get32(s, 2856 + 4 * (5 * 2 + 1)), 2);
  EXPECT_EQ(get32(s, 256 + 4 * (5 * 1 + 0)), 1);
  // Entry 300 + n of the event table: samples of slow channel n.
  EXPECT_EQ(get32(s, 5456 + 4 * 300), 250);
  EXPECT_EQ(get32(s, 5456 + 4 * 301), 250);
  // Channel headers: names, numbers, units.
  EXPECT_EQ(s.substr(7504, 8), std::string("sig   1") + '\0');
  EXPECT_EQ(get32(s, 7504 + 1020 + 64), 2);
  EXPECT_EQ(get32(s, 7504 + 1020 + 96), 1);
  EXPECT_EQ(get32(s, 7504 + 96), 0);
  EXPECT_EQ(get32(s, 7504 + 760), 26);
  // The scale fields: 5000 mV for spikes and slow samples, spike
  // preamplifier gain 1, and every channel's gain 5,000,000 / (0.1 x 32768).
  EXPECT_EQ(get16(s, 204), 5000);
  EXPECT_EQ(get16(s, 206), 5000);
  EXPECT_EQ(get16(s, 208), 1);
  EXPECT_EQ(get32(s, 7504 + 80), 1525);
  EXPECT_EQ(get32(s, 7504 + 1020 + 80), 1525);
  // Slow headers: number from 0, gain 5,000,000 / (0.1 x 32768), comment.
  const size_t slow1 = 7504 + 2 * 1020;
  EXPECT_EQ(get32(s, slow1 + 32), 0);
  EXPECT_EQ(get32(s, slow1 + 40), 1525);
  EXPECT_EQ(s.substr(slow1 + 56, 21), std::string("XPOS= -50  YPOS= 250") + '\0');
  // Blocks: stretches of 120 per channel, then the rest, then the spikes.
  auto blocks = read_blocks(s, data_start(s));
  ASSERT_EQ(blocks.size(), 6u + 3u);
  int64_t expect_ticks[6] = {0, 0, 120, 120, 240, 240};
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(blocks[size_t(b)].type, 5);
    EXPECT_EQ(blocks[size_t(b)].ticks, expect_ticks[b]);
    EXPECT_EQ(blocks[size_t(b)].channel, b % 2);
    EXPECT_EQ(blocks[size_t(b)].n_samples, b < 4 ? 120 : 10);
  }
  EXPECT_EQ(blocks[2].samples[0], voltage_data(121, 1));
  EXPECT_EQ(blocks[5].samples[9], voltage_data(250, 2));
  EXPECT_EQ(blocks[6].type, 1);
  EXPECT_EQ(blocks[6].ticks, 100);
  EXPECT_EQ(blocks[6].channel, 2);
  EXPECT_EQ(blocks[6].unit, 1);
  EXPECT_EQ(blocks[6].n_samples, 26);
  EXPECT_EQ(blocks[6].samples[0], voltage_data(88, 2));
  EXPECT_EQ(blocks[8].channel, 1);
  EXPECT_EQ(blocks[8].unit, 0);

  // 240 samples: the final blocks hold none.
  make_recording(2, 240);
  ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
  s = slurp(path);
  blocks = read_blocks(s, data_start(s));
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[4].ticks, 240);
  EXPECT_EQ(blocks[4].n_waveforms, 1);
  EXPECT_EQ(blocks[4].n_samples, 0);
}

// The header's date: the recording's when it has one; a recording without
// one (a year 0, which other readers refuse) gets the day of the export.
TEST_F(PlexonExportTest, NewFileCarriesTheRecordingsDateElseTheExportsDate) {
  struct Case {
    int32_t year, month, day, hour, minute, second;
    bool today;
  };
  std::string path = (folder_ / "dated.plx").string();
  for (const Case& c : {Case{2019, 3, 4, 10, 11, 12, false}, Case{0, 0, 0, 0, 0, 0, true},
                        Case{2020, 13, 1, 5, 6, 7, true}}) {
    make_recording(2, 250);
    recording_year = c.year;
    recording_month = c.month;
    recording_day = c.day;
    recording_hour = c.hour;
    recording_minute = c.minute;
    recording_second = c.second;
    std::time_t before = std::time(nullptr);
    std::string reason;
    ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
    std::time_t after = std::time(nullptr);
    std::string s = slurp(path);
    const int32_t y = get32(s, 160), m = get32(s, 164), d = get32(s, 168);
    if (!c.today) {
      EXPECT_EQ(std::vector<int32_t>({y, m, d, get32(s, 172), get32(s, 176), get32(s, 180)}),
                std::vector<int32_t>({c.year, c.month, c.day, c.hour, c.minute, c.second}));
      continue;
    }
    auto same_day = [&](std::time_t t) {
      std::tm l{};
      localtime_r(&t, &l);
      return y == l.tm_year + 1900 && m == l.tm_mon + 1 && d == l.tm_mday;
    };
    EXPECT_TRUE(same_day(before) || same_day(after)) << c.year << " " << c.month << ": " << y << "-" << m << "-" << d;
    EXPECT_GE(get32(s, 172), 0);
    EXPECT_LE(get32(s, 172), 23);
  }
}

TEST_F(PlexonExportTest, NewFileOfTheDemoReadsBackTheSame) {
  ASSERT_NO_FATAL_FAILURE(open_sorted_demo());
  ASSERT_GT(n_clusters, 1);
  const int32_t channels = n_channels, samples = n_samples, rate = sampling_frequency;
  const float uv = uv_per_bit;
  std::vector<int16_t> some;
  for (int32_t c = 1; c <= channels; ++c)
    for (int32_t t : {1, 777, samples}) some.push_back(voltage_data(t, c));
  std::vector<std::array<int32_t, 3>> events;
  for (int32_t i = 1; i <= n_events; ++i) events.push_back({event_time[i], event_channel[i], event_cluster[i]});
  std::string path = (folder_ / "demo.plx").string();
  std::string reason;
  ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;

  ASSERT_TRUE(read(path, identity_cfg(channels))) << last_plx_refusal;
  EXPECT_EQ(n_channels, channels);
  EXPECT_EQ(n_samples, samples);
  EXPECT_EQ(sampling_frequency, rate);
  EXPECT_NEAR(uv_per_bit, uv, uv / 500.0);  // as near as an integer gain allows
  size_t k = 0;
  for (int32_t c = 1; c <= channels; ++c)
    for (int32_t t : {1, 777, samples}) EXPECT_EQ(voltage_data(t, c), some[k++]) << c << " " << t;
  ASSERT_EQ(n_events, int32_t(events.size()));
  // The same events; clusters numbered anew, channel by channel, but the
  // same partition of the events.
  std::map<int32_t, int32_t> old_to_new;
  for (int32_t i = 1; i <= n_events; ++i) {
    EXPECT_EQ(event_time[i], events[size_t(i - 1)][0]);
    int32_t old = events[size_t(i - 1)][2];
    if (old == 0) {
      EXPECT_EQ(event_cluster[i], 0);
      continue;
    }
    auto [it, inserted] = old_to_new.emplace(old, event_cluster[i]);
    EXPECT_EQ(it->second, event_cluster[i]) << "event " << i;
  }
  std::set<int32_t> news;
  for (auto [o, n] : old_to_new) news.insert(n);
  EXPECT_EQ(news.size(), old_to_new.size());
}

// The slow channels state the recording's scale whatever it is: the usual
// gain where it gives the scale within 0.1 % (0.1 µV per unit: 1525 at
// 5000 mV), else the maximum magnitude and gain that give it best (an MCS recording at 381.47 µV per unit would
// get gain 1 at 5000 mV, which reads back as 152.59). Read back through the
// reader, each gives its own scale; a scale no .plx file can state is
// refused, and nothing is written.
TEST_F(PlexonExportTest, NewFileStatesTheRecordingsScaleOrIsNotWritten) {
  struct Case {
    float uv;
    int32_t magnitude, gain;  // header offset 206, slow channel gain
    float read_back;
  };
  const Case cases[] = {
      {0.1f, 5000, 1525, 0.100057632f},     // 5000 / (1525 x 32768) mV
      {152.0f, 19923, 4, 152.000427f},      // the usual gain 1 is 0.4 % off
      {381.47f, 12500, 1, 381.469727f},     // 12500 / 32768 mV
      {999.0f, 32735, 1, 998.992920f},      // 32735 / 32768 mV
  };
  std::string path = (folder_ / "scaled.plx").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uv);
    make_recording(2, 250);
    uv_per_bit = c.uv;
    std::string reason;
    ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
    std::string s = slurp(path);
    const size_t slow1 = 7504 + 2 * 1020;
    EXPECT_EQ(int16_t(uint8_t(s[206]) | uint8_t(s[207]) << 8), c.magnitude);
    EXPECT_EQ(get32(s, slow1 + 40), c.gain);
    EXPECT_EQ(get32(s, slow1 + 40 + 296), c.gain);  // the second slow channel
    const int16_t first = voltage_data(1, 1), last = voltage_data(250, 2);
    ASSERT_TRUE(read(path, identity_cfg(2))) << last_plx_refusal;
    EXPECT_NEAR(uv_per_bit, c.read_back, 1e-6 * c.read_back);
    EXPECT_NEAR(uv_per_bit, c.uv, 1e-3 * c.uv);
    EXPECT_EQ(voltage_data(1, 1), first);  // the samples as they were
    EXPECT_EQ(voltage_data(250, 2), last);
  }
  // Above what 16-bit slow channels can state: refused with the reason.
  for (float uv : {1001.5f, 5000.0f}) {
    make_recording(2, 250);
    uv_per_bit = uv;
    fs::remove(path);
    std::string reason;
    EXPECT_FALSE(write_new_plexon_file(path, nullptr, 0, reason)) << uv;
    EXPECT_NE(reason.find("cannot be stated in a .plx file (16-bit slow channels state at most 999.969"),
              std::string::npos)
        << reason;
    EXPECT_FALSE(fs::exists(path)) << uv;
  }
}

// The voltage scale each channel of a .plx file states to any reader of
// the format, worked here from the header bytes alone: the file header,
// then the spike channel headers (1020 bytes), the event channel headers
// and the slow channel headers (296 bytes each). With M the maximum spike
// magnitude at 204, P the spike preamplifier gain at 208, b the bits per
// spike sample at 202 and G the channel's gain at 80, a spike channel
// states, in µV per unit, 3,000,000 / (G x 2,048,000) below version 103,
// M x 1000 / (G x 500 x 2^b) in versions 103 and 104, and
// M x 1000 / (P x 0.5 x G x 2^b) from version 105 on. A slow channel (M
// at 206, b at 203, G and P at 40 and 48 of its header) states, in mV,
// 5000 / (G x 2,048,000) up to version 101, 5000 / (G x 2048 x P) in
// version 102 and M / (G x 0.5 x P x 2^b) from version 103 on.
struct StatedScales {
  std::vector<double> spike, slow;  // µV per A/D unit, header by header
  std::map<int32_t, double> spike_of, slow_of;  // by DSP channel number, by slow channel number
};
StatedScales stated_scales(const std::string& s) {
  StatedScales r;
  const int32_t version = get32(s, 4);
  const int32_t dsp = get32(s, 140), events = get32(s, 144), slow = get32(s, 148);
  const double spike_bits = std::ldexp(1.0, uint8_t(s[202])), slow_bits = std::ldexp(1.0, uint8_t(s[203]));
  const double max_spike = get16(s, 204), max_slow = get16(s, 206), spike_preamp = get16(s, 208);
  for (int32_t i = 0; i < dsp; ++i) {
    const size_t at = 7504 + 1020 * size_t(i);
    const double gain = get32(s, at + 80);
    const double uv = version < 103    ? 3000000.0 / (gain * 2048000.0)
                      : version < 105 ? max_spike * 1000.0 / (gain * 500.0 * spike_bits)
                                      : max_spike * 1000.0 / (spike_preamp * 0.5 * gain * spike_bits);
    r.spike.push_back(uv);
    r.spike_of[get32(s, at + 64)] = uv;
  }
  const size_t slow_start = 7504 + 1020 * size_t(dsp) + 296 * size_t(events);
  for (int32_t j = 0; j < slow; ++j) {
    const size_t at = slow_start + 296 * size_t(j);
    const double gain = get32(s, at + 40), preamp = get32(s, at + 48);
    const double mv = version <= 101  ? 5000.0 / (gain * 2048000.0)
                      : version == 102 ? 5000.0 / (gain * 2048.0 * preamp)
                                       : max_slow / (gain * 0.5 * preamp * slow_bits);
    r.slow.push_back(mv * 1000.0);
    r.slow_of[get32(s, at + 32)] = mv * 1000.0;
  }
  return r;
}

// The spike waveforms of a new file are samples of the voltage record, so
// its spike channels state the scale its slow channels state: the
// recording's. (Fixed spike fields of 3000 mV, preamplifier gain 500 and
// gain 5 stated 3,000,000 / (500 x 0.5 x 5 x 65536) = 0.0366 µV per unit
// whatever the recording's scale: the demo's spikes, at 0.25 µV per unit,
// read 6.8 times too small.) The program's reader gives the scale back
// from the slow channels, and from the spike channels when the file holds
// spike blocks only.
TEST_F(PlexonExportTest, NewFileStatesTheRecordingsScaleForSpikeAndSlowChannels) {
  std::string path = (folder_ / "stated.plx").string();
  auto check = [&](float uv, int32_t channels) {
    SCOPED_TRACE(uv);
    std::string reason;
    ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
    std::string s = slurp(path);
    const StatedScales st = stated_scales(s);
    ASSERT_EQ(st.spike.size(), size_t(channels));
    ASSERT_EQ(st.slow.size(), size_t(channels));
    for (int32_t c = 0; c < channels; ++c) {
      EXPECT_NEAR(st.spike[size_t(c)], st.slow[size_t(c)], 1e-9 * uv) << "channel " << c + 1;
      EXPECT_NEAR(st.spike[size_t(c)], uv, 1e-3 * uv) << "channel " << c + 1;  // as an integer gain allows
    }
    // A spike block holds the voltage record's samples at its time.
    auto blocks = read_blocks(s, data_start(s));
    auto spike = std::find_if(blocks.begin(), blocks.end(), [](const ReadBlock& b) { return b.type == 1; });
    ASSERT_NE(spike, blocks.end());
    for (int j = 0; j < 26; ++j)
      EXPECT_EQ(spike->samples[size_t(j)], voltage_data(spike->ticks - 12 + j, spike->channel)) << j;

    // Read back by the program, as written and with its continuous blocks
    // left out (an event-based file: the scale comes from the spike
    // channel headers).
    const std::string cfg = identity_cfg(channels);
    ASSERT_TRUE(read(path, cfg)) << last_plx_refusal;
    EXPECT_TRUE(continuous_recording);
    EXPECT_NEAR(uv_per_bit, uv, 1e-3 * uv);
    EXPECT_FLOAT_EQ(uv_per_bit, float(st.slow.back()));
    std::string spikes_only = s.substr(0, size_t(data_start(s)));
    for (const ReadBlock& b : blocks)
      if (b.type != 5) spikes_only += s.substr(size_t(b.position), size_t(16 + 2 * b.samples.size()));
    const std::string spikes_path = write("spikes_only.plx", spikes_only);
    ASSERT_TRUE(read(spikes_path, cfg)) << last_plx_refusal;
    EXPECT_FALSE(continuous_recording);
    EXPECT_NEAR(uv_per_bit, uv, 1e-3 * uv);
    EXPECT_FLOAT_EQ(uv_per_bit, float(st.spike.back()));
  };

  // The demo recording, sorted as it was written.
  ASSERT_NO_FATAL_FAILURE(open_sorted_demo());
  check(uv_per_bit, n_channels);
  // Scales from a fine one to the largest a .plx file can state, with
  // events in and out of clusters.
  for (float uv : {0.1f, 2.5f, 152.0f, 381.47f, 999.0f}) {
    make_recording(3, 500);
    uv_per_bit = uv;
    add_event(100, 2, 1);
    add_event(300, 3, 0);
    check(uv, 3);
  }
}

// ------------------------------------------------------------------ copy

PlxFixtureFile event_based_fixture() {
  PlxFixtureFile sp;
  for (int c = 1; c <= 3; ++c) sp.dsp.push_back(Dsp{c, 1000, 1});
  sp.n_event_channels = 1;
  const Block ev = event_block(1, 5);
  sp.blocks = {waveform(1, 1, 40000, 32, 10), waveform(2, 1, 40400, 32, 20), ev, waveform(1, 2, 40800, 32, 30),
               waveform(3, 0, 41200, 32, 40), waveform(1, 1, 41600, 32, 50)};
  return sp;
}

// The map of a file read at the waveforms' times holds each record's time
// from the file's first waveform. A column's first record at 0 is that
// waveform, or one beside it on another channel, and is not warned of; a
// later record of a column at 0 lies at the time of an earlier one of its
// own column (two waveforms of channel 1 at the file's first tick here),
// and is.
TEST_F(PlexonExportTest, OnlyALaterRecordOfAColumnAtTheFirstTimeIsWarnedOf) {
  struct Case {
    const char* what;
    std::vector<int64_t> channel_1_ticks;
    std::vector<std::string> warnings;
  };
  for (const Case& c : {Case{"in time order", {40000, 40800, 41600}, {}},
                        Case{"two at the first tick", {40000, 40000, 41600}, {"Unexpected zero in timestamp_map, m= 2"}},
                        Case{"three at the first tick",
                             {40000, 40000, 40000},
                             {"Unexpected zero in timestamp_map, m= 2", "Unexpected zero in timestamp_map, m= 3"}}}) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp;
    for (int ch = 1; ch <= 3; ++ch) sp.dsp.push_back(Dsp{ch, 1000, 1});
    for (size_t k = 0; k < c.channel_1_ticks.size(); ++k)
      sp.blocks.push_back(waveform(1, 1, c.channel_1_ticks[k], 32, int16_t(10 * k)));
    sp.blocks.push_back(waveform(2, 1, 40000, 32, 20));  // beside the first, on channel 2
    sp.blocks.push_back(waveform(3, 1, 42000, 32, 30));
    treat_event_based_as_continuous = true;
    ASSERT_TRUE(read(write("z.plx", build(sp)), identity_cfg(3))) << last_plx_refusal;
    ASSERT_EQ(timestamp_offset, 1000000);
    EXPECT_EQ(timestamp_map(1, 1), 0);
    EXPECT_EQ(timestamp_map(1, 2), 0);
    platform::run_log_clear();
    make_timestamp_cluster_map_by_time();
    std::vector<std::string> expected = {"Making timestamp_cluster_map2", "Records per channel", "1 3", "2 1", "3 1"};
    expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
    EXPECT_EQ(platform::run_log_lines(), expected);
  }
}

TEST_F(PlexonExportTest, CopyWithoutOverwriteChangesOnlyUnitsAndTheirCounts) {
  std::string src = write("ev.plx", build(event_based_fixture()));
  ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
  ASSERT_EQ(n_events, 4);
  // Read: clusters 1 (channel 1 unit 1: events 1, 4), 2 (channel 1 unit 2:
  // event 3), 3 (channel 2: event 2). Re-sort: event 3 joins cluster 1, a
  // new cluster 4 for event 4; cluster 2 is left empty.
  event_cluster[3] = 1;
  event_cluster[4] = 4;
  n_clusters = 4;
  std::string out = (folder_ / "copy.plx").string();
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
  std::string a = slurp(src), b = slurp(out);
  ASSERT_EQ(a.size(), b.size());
  auto before = read_blocks(a, data_start(a)), after = read_blocks(b, data_start(b));
  ASSERT_EQ(before.size(), after.size());
  std::vector<int> units;
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].samples, before[i].samples);
    EXPECT_EQ(after[i].ticks, before[i].ticks);
    if (after[i].type == 1) units.push_back(after[i].unit);
    if (after[i].type == 4) {
      EXPECT_EQ(after[i].unit, 5);  // an event block keeps its value
    }
  }
  // The read built each cluster's template: clusters 1 and 2 centred on
  // channel 1, cluster 3 on channel 2. Cluster 2, emptied by the re-sort,
  // keeps its template and so its place among channel 1's units: clusters
  // 1, 2 and 4 are channel 1's units 1, 2 and 3 (cluster 4, which has no
  // template yet, is centred where its event lies), cluster 3 is channel
  // 2's unit 1.
  EXPECT_EQ(units, (std::vector<int>{1, 1, 1, 0, 3}));
  std::vector<int32_t> centre = cluster_centre_channels();
  EXPECT_EQ(centre, (std::vector<int32_t>{0, 1, 1, 2, 1}));
  // Everything else is the same, byte for byte, bar the unit fields, the
  // channel headers' unit counts and the header's count tables.
  std::set<size_t> allowed;
  for (size_t c = 0; c < 3; ++c) for (size_t k = 0; k < 4; ++k) allowed.insert(7504 + 1020 * c + 96 + k);
  for (size_t off = 256; off < 5456; ++off) allowed.insert(off);
  for (const auto& blk : after) allowed.insert(size_t(blk.position) + 10), allowed.insert(size_t(blk.position) + 11);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      EXPECT_TRUE(allowed.count(i)) << "byte " << i;
    }
  }
  EXPECT_EQ(get32(b, 7504 + 96), 3);         // channel 1: clusters 1, 2 and 4
  EXPECT_EQ(get32(b, 7504 + 1020 + 96), 1);  // channel 2: cluster 3
  EXPECT_EQ(get32(b, 7504 + 2040 + 96), 0);
  EXPECT_EQ(get32(b, 256 + 4 * (5 * 1 + 1)), 2);  // channel 1 unit 1: two spikes
  EXPECT_EQ(get32(b, 256 + 4 * (5 * 3 + 0)), 1);  // channel 3 unsorted
  // The copy reads back with the new partition.
  ASSERT_TRUE(read(out, identity_cfg(3)));
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(event_cluster[1], 1);
  EXPECT_EQ(event_cluster[3], 1);
  EXPECT_EQ(event_cluster[4], 2);
  EXPECT_EQ(event_cluster[2], 3);
}

// The copy gives each spike block the unit of the cluster of its own
// event, the event read from it, however realignment has moved the event
// since: here channel 1's second event (record 2, waveform 164..195) lies
// at 163, in the slot of record 1, as realignment left events before they
// kept to their records.
TEST_F(PlexonExportTest, CopyGivesEachBlockTheUnitOfItsOwnEvent) {
  std::string src = write("ev.plx", build(event_based_fixture()));
  ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
  ASSERT_EQ(n_events, 4);
  // Read: event 1 channel 1 record 1 (116), event 2 channel 2 record 1
  // (116), event 3 channel 1 record 2 (180), event 4 channel 1 record 3
  // (244), each keeping the time it was read at.
  EXPECT_EQ(std::vector<int32_t>(initial_event_time.data() + 1, initial_event_time.data() + 5),
            (std::vector<int32_t>{116, 116, 180, 244}));
  ASSERT_EQ(event_cluster[3], 2);
  event_time[3] = 163;
  // Channel 1's clusters 1 and 2 are its units 1 and 2, channel 2's
  // cluster 3 its unit 1; channel 3's block has no event.
  EXPECT_EQ(copied_spike_units(), (std::vector<int>{1, 1, 2, 0, 1}));
  ASSERT_TRUE(read((folder_ / "copy.plx").string(), identity_cfg(3)));
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + 5),
            (std::vector<int32_t>{1, 3, 2, 1}));
}

// A spike block takes the unit of the first event (in list order) of its
// waveform that is in a cluster, 0 only when none is, in both layouts the
// file can be read in: the spikes of channel 1's first waveform are in no
// cluster, cluster 2 and cluster 1, those of its second in clusters 1 and
// 2, its third's in none. Read back by the fixture's block parser.
TEST_F(PlexonExportTest, AWaveformTakesTheUnitOfItsFirstEventInACluster) {
  struct Event {
    int32_t channel, time, cluster;
  };
  struct Case {
    const char* what;
    bool at_their_times;
    std::vector<Event> events;
  };
  // Records: channel 1's waveforms at 100, 164 and 228 (32 samples each),
  // channel 2's at 100. At their times (40 kHz, the file starting at 1 s):
  // channel 1's at 40000, 40800 and 41600, channel 2's at 40400.
  const Case cases[] = {
      {"records",
       false,
       {{1, 110, 0}, {1, 120, 2}, {1, 125, 1}, {1, 170, 1}, {1, 185, 2}, {1, 240, 0}, {2, 116, 3}}},
      {"waveforms at their times",
       true,
       {{1, 40010, 0}, {1, 40020, 2}, {1, 40025, 1}, {1, 40810, 1}, {1, 40825, 2}, {1, 41610, 0}, {2, 40416, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    treat_event_based_as_continuous = c.at_their_times;
    std::string src = write("ev.plx", build(event_based_fixture()));
    ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
    treat_event_based_as_continuous = false;
    ASSERT_EQ(n_clusters, 3);  // channel 1's units 1 and 2, channel 2's unit 1
    clear_event_list();
    for (const Event& e : c.events) add_event(e.time, e.channel, e.cluster);
    // Spike blocks in file order: channel 1's first, channel 2's, channel
    // 1's second, channel 3's (no event), channel 1's third.
    EXPECT_EQ(copied_spike_units(), (std::vector<int>{2, 1, 1, 0, 0}));
  }
}

// Spike-only files keep the headers of slow channels that were never
// sampled: the blocks, not the header's slow-channel count, make such a
// file event-based, and its copy is accepted as the recording read.
TEST_F(PlexonExportTest, SpikeOnlyFileWithSlowChannelHeadersIsEventBasedAndCopiesBack) {
  PlxFixtureFile sp = event_based_fixture();
  for (int n = 0; n < 4; ++n) sp.slow.push_back(Slow{n, 1000, 1000, 1, "FP0" + std::to_string(n + 1)});
  std::string src = write("spikes.plx", build(sp));
  ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
  EXPECT_FALSE(continuous_recording);
  EXPECT_EQ(sampling_frequency, 40000);  // WaveformFreq, not the slow channels' 1000 Hz
  bool said = false;
  for (int k = 1; k <= n_message_lines; ++k)
    said |= message_line_trimmed(k) ==
            "Its 4 slow channels hold no samples: the file is read as event-based (spike waveforms only)";
  EXPECT_TRUE(said);
  // The four sorted waveforms as events in their slots: channel 1's at
  // 116, 180 and 244, channel 2's first at 116.
  ASSERT_EQ(n_events, 4);
  const int32_t times[] = {116, 116, 180, 244}, channels[] = {1, 2, 1, 1}, clusters[] = {1, 3, 2, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(event_time[i + 1], times[i]) << i;
    EXPECT_EQ(event_channel[i + 1], channels[i]) << i;
    EXPECT_EQ(event_cluster[i + 1], clusters[i]) << i;
  }
  EXPECT_EQ(voltage_data(100, 1), 10);
  EXPECT_EQ(voltage_data(164, 1), 30);
  EXPECT_EQ(n_clusters, 3);
  // Units written back: event 3 moved to cluster 1.
  event_cluster[3] = 1;
  std::string out = (folder_ / "copy.plx").string();
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
  std::string b = slurp(out);
  ASSERT_EQ(b.size(), slurp(src).size());
  std::vector<int> units;
  for (const ReadBlock& blk : read_blocks(b, data_start(b)))
    if (blk.type == 1) units.push_back(blk.unit);
  EXPECT_EQ(units, (std::vector<int>{1, 1, 1, 0, 1}));
}

TEST_F(PlexonExportTest, CopyWithOverwriteTakesTheVoltageRecord) {
  PlxFixtureFile sp = event_based_fixture();
  sp.dsp[0].gain = 2000;  // channel 1 at half the scale of the others: halved when read
  std::string src = write("ev.plx", build(sp));
  ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
  // The second waveform of channel 1 lies at 164..195, the first of
  // channel 2 at 100..131.
  EXPECT_EQ(voltage_data(164, 1), 15);  // 30 halved
  voltage_data(164, 1) = -7;
  voltage_data(100, 2) = 1234;
  std::string out = (folder_ / "filtered.plx").string();
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(out, true, nullptr, 0, reason)) << reason;
  std::string b = slurp(out);
  auto blocks = read_blocks(b, data_start(b));
  EXPECT_EQ(blocks[3].samples[0], -14);  // back in channel 1's own units
  EXPECT_EQ(blocks[1].samples[0], 1234);
  EXPECT_EQ(blocks[1].samples[1], 21);
  EXPECT_EQ(blocks[2].type, 4);
}

TEST_F(PlexonExportTest, ContinuousCopyReplacesTheSpikeBlocksByTheEvents) {
  PlxFixtureFile sp;
  sp.dsp = {Dsp{1, 1000, 0}, Dsp{2, 1000, 0}};
  sp.slow = {Slow{0, 40000, 1000, 1, "WB01"}, Slow{1, 40000, 1000, 1, "WB02"}};
  add_continuous_ramps(sp, 0);
  sp.blocks.push_back(waveform(1, 0, 150));
  sp.blocks.push_back(waveform(2, 3, 250));
  std::string src = write("co.plx", build(sp));
  ASSERT_TRUE(read(src, identity_cfg(2))) << last_plx_refusal;
  ASSERT_EQ(n_events, 2);
  add_event(420, 1, 1);
  event_cluster[1] = 1;
  event_cluster[2] = 2;
  n_clusters = 2;
  template_window_start_ms = -0.5f;   // 20 samples before at 40 kHz
  template_window_end_ms = 0.25f;     // 10 after
  std::string out = (folder_ / "co_copy.plx").string();
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
  std::string b = slurp(out);
  auto blocks = read_blocks(b, data_start(b));
  ASSERT_EQ(blocks.size(), 10u + 3u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(blocks[i].type, 5);
  EXPECT_EQ(blocks[10].type, 1);
  EXPECT_EQ(blocks[10].ticks, 150);
  EXPECT_EQ(blocks[10].channel, 1);
  EXPECT_EQ(blocks[10].unit, 1);
  EXPECT_EQ(blocks[10].n_samples, 31);
  EXPECT_EQ(blocks[10].samples[0], voltage_data(130, 1));
  EXPECT_EQ(blocks[11].channel, 2);
  EXPECT_EQ(blocks[11].unit, 1);
  EXPECT_EQ(blocks[12].ticks, 420);
  EXPECT_EQ(get32(b, 7504 + 96), 1);
  EXPECT_EQ(get32(b, 7504 + 1020 + 96), 1);
  ASSERT_TRUE(read(out, identity_cfg(2)));
  EXPECT_EQ(n_events, 3);
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(event_cluster[1], event_cluster[3]);
}

// A continuous file whose clock ran on before some of its blocks were
// stored: the read leaves out the blocks beyond the voltage record's limit
// (3,000,000,000 samples on here: FP01 and FP02 at 1000 Hz, 40 ticks a
// sample; file channel 1 read, file channel 2 not). The copy carries them
// over in their places as the file holds them, byte for byte, whether or
// not the voltage records are overwritten (the record holds no sample of
// theirs); a spike block so left out is no event and stays beside the
// spike blocks made from the events, counted in the header's tables. Where
// the copy's spike channel states another scale than the file's did (the
// spike channels' 1.46484375 µV per unit stated as the record's 2.44140625,
// gain 1000 becoming 600), its samples are brought to that scale: each
// keeps its µV value to the nearest unit. The copy reads back the same.
TEST_F(PlexonExportTest, CopyCarriesTheBlocksTheReadLeftOutOver) {
  auto slow = [](int32_t channel, int64_t ticks, int16_t first) {
    Block b;
    b.type = 5;
    b.channel = channel;
    b.ticks = ticks;
    b.samples = ramp(10, first);
    return b;
  };
  const int64_t far = 120000000000;
  struct Case {
    const char* what;
    int32_t max_spike_mv;  // 5000: the spike channels state the slow channels' scale
    bool overwrite;
    int32_t copy_gain;     // the spike channels' gain in the copy
  };
  const Case cases[] = {
      {"the spike scale kept, the records kept", 5000, false, 1000},
      {"the spike scale kept, the records overwritten", 5000, true, 1000},
      {"the spike scale stated anew, the records kept", 3000, false, 600},
      {"the spike scale stated anew, the records overwritten", 3000, true, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp;
    sp.max_spike_mv = c.max_spike_mv;
    sp.dsp = {Dsp{1, 1000, 2}, Dsp{2, 1000, 1}};
    sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}};
    // Blocks 0-3 read; 4-6 left out beyond the limit (the continuous
    // blocks of both channels, a spike of the channel read); 7 a spike of
    // the channel not read, dropped by the copy as every spike block the
    // read did not make an event of.
    sp.blocks = {slow(0, 0, 1),        slow(1, 0, 101),          waveform(1, 1, 80, 8, -300),
                 event_block(1, 7),    slow(0, far, 201),        slow(1, far + 40, 301),
                 waveform(1, 2, far + 80, 8, -1000), waveform(2, 1, far + 120, 8, 5)};
    const std::string src = write("far.plx", build(sp));
    ASSERT_TRUE(read(src, "one\n1 1 0 0\n")) << last_plx_refusal;
    ASSERT_EQ(n_samples, 10);
    ASSERT_EQ(n_events, 1);
    event_cluster[1] = 1;
    n_clusters = 1;
    // A filtered record: the overwritten copy takes it.
    for (int32_t t = 1; t <= 10; ++t) voltage_data(t, 1) = int16_t(-t);
    const std::string out = (folder_ / "far_copy.plx").string();
    std::string reason;
    ASSERT_TRUE(copy_plexon_file_with_units(out, c.overwrite, nullptr, 0, reason)) << reason;
    const std::string a = slurp(src), b = slurp(out);
    EXPECT_EQ(get32(b, 7504 + 80), c.copy_gain);
    const auto before = read_blocks(a, data_start(a)), after = read_blocks(b, data_start(b));
    // The file's blocks but its spike blocks, the spike block left out
    // among them in its place, then the block of the one event.
    ASSERT_EQ(after.size(), 7u);
    const size_t kept[] = {0, 1, 3, 4, 5, 6};
    for (size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      const ReadBlock &was = before[kept[k]], &now = after[k];
      const size_t bytes = 16 + 2 * was.samples.size();
      // Its header as the file holds it.
      EXPECT_EQ(b.substr(size_t(now.position), 16), a.substr(size_t(was.position), 16));
      if (k == 0 && c.overwrite) {
        EXPECT_EQ(now.samples, (std::vector<int16_t>{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10}));
      } else if (k == 5 && c.copy_gain != 1000) {
        // µV = unit x 3000 / (gain x 0.5 x 4096) x 1000, kept.
        for (size_t j = 0; j < was.samples.size(); ++j)
          EXPECT_EQ(now.samples[j], int16_t(std::lround(was.samples[j] * double(c.copy_gain) / 1000.0))) << j;
      } else {
        EXPECT_EQ(b.substr(size_t(now.position), bytes), a.substr(size_t(was.position), bytes));
      }
    }
    EXPECT_EQ(after[5].ticks, far + 80);
    EXPECT_EQ(after[5].unit, 2);
    EXPECT_EQ(after[6].type, 1);
    EXPECT_EQ(after[6].ticks, 80);
    EXPECT_EQ(after[6].unit, 1);
    // The count tables: channel 1's unit 1 (the event) and unit 2 (the
    // spike block left out); channel 2 none.
    EXPECT_EQ(get32(b, 256 + 4 * (5 * 1 + 1)), 1);
    EXPECT_EQ(get32(b, 256 + 4 * (5 * 1 + 2)), 1);
    EXPECT_EQ(get32(b, 256 + 4 * (5 * 2 + 1)), 0);
    EXPECT_EQ(run_log_has("spike blocks the read left out carried over at the scale"), c.copy_gain != 1000);
    // Read back: the same blocks left out, the event read.
    clear_message_log();
    platform::run_log_clear();
    ASSERT_TRUE(read(out, "one\n1 1 0 0\n")) << last_plx_refusal;
    EXPECT_EQ(n_samples, 10);
    EXPECT_EQ(n_events, 1);
    EXPECT_TRUE(run_log_has("Plexon file: left out 1 continuous block of file channel 2 (not read: no program "
                            "channel) at time stamp 120000000040"));
    EXPECT_TRUE(run_log_has("Plexon file: left out 1 continuous block of file channel 1 (program channel 1) at "
                            "time stamp 120000000000"));
    EXPECT_TRUE(run_log_has("Plexon file: left out 1 spike block at time stamp 120000000080"));
  }
}

// Samples the copy brings to another scale that 16 bits cannot hold are
// clipped to the range, and the run log says how many of which channels:
// - spike blocks the read left out (beyond the voltage record's limit),
//   carried over from DSP gain 100 (14.6484375 µV per unit, 3000 mV, 12
//   bits) to the gain 600 that states the record's 2.44140625: six times
//   their units, so -6000 becomes -32768 and 5462 32767, while -5461 and
//   5461 (32766) still fit;
// - the record's samples rewritten into the blocks the read kept, on a slow
//   channel of gain 2000 (1.220703125 µV per unit) beside one of gain 1000
//   that gives the record's scale: twice the record's units, so 16384
//   becomes 32767 and -16385 -32768, while 16383 and -16384 fit; the
//   other channel, at the record's scale, is written as it is;
// - the same in an event-based file whose channel 1 (DSP gain 2000) was
//   halved when read.
// With nothing beyond the range no clipping is said.
TEST_F(PlexonExportTest, CopySaysHowManySamplesOfWhichChannelsItClipped) {
  auto slow = [](int32_t channel, int64_t ticks, std::vector<int16_t> samples) {
    Block b;
    b.type = 5;
    b.channel = channel;
    b.ticks = ticks;
    b.samples = std::move(samples);
    return b;
  };
  auto spike = [](int32_t channel, int64_t ticks, std::vector<int16_t> samples) {
    Block b;
    b.channel = channel;
    b.unit = 1;
    b.ticks = ticks;
    b.samples = std::move(samples);
    return b;
  };
  const int64_t far = 120000000000;  // 3,000,000,000 samples at 1000 Hz
  const std::string two_cfg = "two\n1 1 0 0\n2 2 0 50\n";
  auto clipping_lines = [] {
    std::vector<std::string> lines;
    for (const std::string& l : platform::run_log_lines())
      if (l.find("clipped") != std::string::npos) lines.push_back(l);
    return lines;
  };

  {
    SCOPED_TRACE("spike blocks left out, DSP gain 100 copied at gain 600");
    for (const bool beyond : {true, false}) {
      SCOPED_TRACE(beyond ? "samples beyond the range" : "samples within it");
      PlxFixtureFile sp;
      sp.dsp = {Dsp{1, 100, 1}, Dsp{2, 100, 1}};
      sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}};
      const std::vector<int16_t> one = beyond ? std::vector<int16_t>{-6000, -5462, -5461, 0, 5461, 5462, 6000, 1}
                                              : std::vector<int16_t>{-5461, 0, 5461, 1};
      const std::vector<int16_t> two = beyond ? std::vector<int16_t>{-6000, 100} : std::vector<int16_t>{100};
      sp.blocks = {slow(0, 0, ramp(10, 1)), slow(1, 0, ramp(10, 101)), spike(1, far + 80, one),
                   spike(2, far + 120, two)};
      const std::string src = write("gain100.plx", build(sp));
      ASSERT_TRUE(read(src, two_cfg)) << last_plx_refusal;
      ASSERT_EQ(n_samples, 10);
      ASSERT_EQ(n_events, 0);
      platform::run_log_clear();
      const std::string out = (folder_ / "gain100_copy.plx").string();
      std::string reason;
      ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
      const std::string b = slurp(out);
      ASSERT_EQ(get32(b, 7504 + 80), 600);
      ASSERT_EQ(get32(b, 7504 + 1020 + 80), 600);
      const auto after = read_blocks(b, data_start(b));
      ASSERT_EQ(after.size(), 4u);
      if (beyond) {
        EXPECT_EQ(after[2].samples, (std::vector<int16_t>{-32768, -32768, -32766, 0, 32766, 32767, 32767, 6}));
        EXPECT_EQ(after[3].samples, (std::vector<int16_t>{-32768, 600}));
        EXPECT_EQ(clipping_lines(),
                  (std::vector<std::string>{
                      "Plexon copy: 2 spike blocks the read left out carried over at the scale their channels now "
                      "state; 5 of their samples clipped to the 16-bit range there: 4 of spike channel 1, 1 of spike "
                      "channel 2"}));
      } else {
        EXPECT_EQ(after[2].samples, (std::vector<int16_t>{-32766, 0, 32766, 6}));
        EXPECT_EQ(after[3].samples, (std::vector<int16_t>{600}));
        EXPECT_TRUE(clipping_lines().empty());
        EXPECT_TRUE(run_log_has("Plexon copy: 2 spike blocks the read left out carried over at the scale their "
                                "channels now state"));
      }
    }
  }
  {
    SCOPED_TRACE("the record rewritten on a slow channel of gain 2000 beside one of gain 1000");
    PlxFixtureFile sp;
    sp.dsp = {Dsp{1, 1000, 0}, Dsp{2, 1000, 0}};
    sp.slow = {Slow{0, 1000, 2000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}};
    sp.blocks = {slow(0, 0, ramp(10, 1)), slow(1, 0, ramp(10, 101))};
    const std::string src = write("gain2000.plx", build(sp));
    ASSERT_TRUE(read(src, two_cfg)) << last_plx_refusal;
    ASSERT_EQ(n_samples, 10);
    ASSERT_FLOAT_EQ(uv_per_bit, 2.44140625f);
    ASSERT_EQ(voltage_data(2, 1), 1);  // 2 halved
    const std::vector<int16_t> record = {20000, -20000, 16383, 16384, -16384, -16385, 1, 2, 3, 4};
    for (const bool beyond : {true, false}) {
      SCOPED_TRACE(beyond ? "a filtered record beyond the file's range" : "the record within it");
      for (int32_t t = 1; t <= 10; ++t) {
        voltage_data(t, 1) = beyond ? record[size_t(t - 1)] : int16_t(t);
        voltage_data(t, 2) = int16_t(beyond ? 30000 : -30000);
      }
      platform::run_log_clear();
      const std::string out = (folder_ / "gain2000_copy.plx").string();
      std::string reason;
      ASSERT_TRUE(copy_plexon_file_with_units(out, true, nullptr, 0, reason)) << reason;
      const std::string b = slurp(out);
      const auto after = read_blocks(b, data_start(b));
      ASSERT_EQ(after.size(), 2u);
      EXPECT_EQ(after[1].samples, std::vector<int16_t>(10, int16_t(beyond ? 30000 : -30000)));
      if (beyond) {
        EXPECT_EQ(after[0].samples,
                  (std::vector<int16_t>{32767, -32768, 32766, 32767, -32768, -32768, 2, 4, 6, 8}));
        EXPECT_EQ(clipping_lines(), (std::vector<std::string>{
                                        "Plexon copy: 4 samples of the voltage record clipped to the 16-bit range at "
                                        "the scale their file channels state: 4 of file channel 1 (program channel "
                                        "1)"}));
      } else {
        EXPECT_EQ(after[0].samples, (std::vector<int16_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
        EXPECT_TRUE(clipping_lines().empty());
      }
    }
  }
  {
    SCOPED_TRACE("an event-based file's channel 1 halved when read");
    PlxFixtureFile sp = event_based_fixture();
    sp.dsp[0].gain = 2000;
    const std::string src = write("ev.plx", build(sp));
    ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
    // The second waveform of channel 1 lies at 164..195.
    voltage_data(164, 1) = 16384;
    voltage_data(165, 1) = -16385;
    voltage_data(166, 1) = 16383;
    voltage_data(100, 2) = 32000;  // channel 2 at the record's scale
    platform::run_log_clear();
    const std::string out = (folder_ / "ev_copy.plx").string();
    std::string reason;
    ASSERT_TRUE(copy_plexon_file_with_units(out, true, nullptr, 0, reason)) << reason;
    const std::string b = slurp(out);
    const auto blocks = read_blocks(b, data_start(b));
    EXPECT_EQ(blocks[3].samples[0], 32767);
    EXPECT_EQ(blocks[3].samples[1], -32768);
    EXPECT_EQ(blocks[3].samples[2], 32766);
    EXPECT_EQ(blocks[1].samples[0], 32000);
    EXPECT_EQ(clipping_lines(), (std::vector<std::string>{
                                    "Plexon copy: 2 samples of the voltage record clipped to the 16-bit range at the "
                                    "scale their file channels state: 2 of file channel 1 (program channel 1)"}));
  }
}

// The µV value of every sample of every spike block of a copied continuous
// file, by the scale its spike channel states, against the µV value of the
// same instant in the copy's own continuous blocks, by the scale their slow
// channel states; both read from the copy's bytes alone. The copy cuts
// spike sample j of an event at tick T from the voltage record at
// T + pre + j, which the reader filled from the continuous sample at tick
// T + pre + j - 1 (time stamps count samples: ADFrequency is the slow
// channels' rate); DSP channel d goes with slow channel d - 1. A sample
// may differ by `units` units of the spike scale (a channel the reader
// rescaled lost its remainder). Returns the samples compared and, for
// those that differ, their count and the first.
struct SpikeScaleCheck {
  int64_t compared = 0, differing = 0;
  std::string first;
};
SpikeScaleCheck spikes_against_the_continuous_samples(const std::string& s, int32_t pre, double units) {
  SpikeScaleCheck r;
  const StatedScales st = stated_scales(s);
  const auto blocks = read_blocks(s, data_start(s));
  std::map<int32_t, std::map<int64_t, int16_t>> slow;  // slow channel number -> tick -> sample
  std::set<int32_t> wanted;
  for (const ReadBlock& b : blocks)
    if (b.type == 1) wanted.insert(b.channel - 1);
  for (const ReadBlock& b : blocks)
    if (b.type == 5 && wanted.count(b.channel))
      for (size_t j = 0; j < b.samples.size(); ++j) slow[b.channel][b.ticks + int64_t(j)] = b.samples[j];
  for (const ReadBlock& b : blocks) {
    if (b.type != 1) continue;
    const double spike_uv = st.spike_of.at(b.channel), slow_uv = st.slow_of.at(b.channel - 1);
    const auto& record = slow[b.channel - 1];
    for (size_t j = 0; j < b.samples.size(); ++j) {
      auto at = record.find(b.ticks + pre + int64_t(j) - 1);
      if (at == record.end()) continue;
      ++r.compared;
      if (std::fabs(b.samples[j] * spike_uv - at->second * slow_uv) <= units * spike_uv + 1e-9 * slow_uv) continue;
      if (r.differing++ == 0) {
        std::ostringstream m;
        m << "DSP channel " << b.channel << " tick " << b.ticks << " sample " << j << ": " << b.samples[j] << " x "
          << spike_uv << " uV = " << b.samples[j] * spike_uv << " uV against " << at->second << " x " << slow_uv
          << " uV = " << at->second * slow_uv << " uV";
        r.first = m.str();
      }
    }
  }
  return r;
}

// A continuous recording's copy drops the file's spike blocks and cuts new
// ones from the voltage record, which holds the slow channels' samples at
// the recording's scale (uv_per_bit). Its spike channels must state that
// scale, not the one of the blocks dropped: with a channel gain alone when
// one states it, else with the file header's spike fields too; a file
// whose version leaves no field to state it is not written. Every other
// header byte stays as it was (bar the unit counts and count tables).
TEST_F(PlexonExportTest, ContinuousCopyStatesTheRecordsScaleForItsSpikeBlocks) {
  struct Case {
    const char* what;
    int32_t version, bits_spike, max_spike_mv, spike_preamp, dsp_gain, slow_gain;
    double spike_before, uv;  // µV per unit, worked by hand from the formulas above
    enum { already, by_gain, by_header, refused } how;
  };
  // The slow channels: 5000 mV, 12 bits, preamplifier gain 1.
  const Case cases[] = {
      // 3000 x 1000 / (1 x 0.5 x 1000 x 4096) = 1.46484375 stated for
      // samples at 5000 / (1000 x 0.5 x 1 x 4096) x 1000 = 2.44140625: the
      // spikes would read 0.6 times their size. Gain 600 states 2.44140625.
      {"version 105, gain", 105, 12, 3000, 1, 1000, 1000, 1.46484375, 2.44140625, Case::by_gain},
      // 3000 x 1000 / (1000 x 0.5 x 1 x 4096) = 1.46484375; no gain of at
      // least 1 states 2.44140625 with these header fields.
      {"version 105, header", 105, 12, 3000, 1000, 1, 1000, 1.46484375, 2.44140625, Case::by_header},
      // 100 x 1000 / (1000 x 500 x 4096) = 0.000048828125 (no preamplifier
      // gain in this version's formula) for samples at
      // 5000 / (5000 x 0.5 x 1 x 4096) x 1000 = 0.48828125; a gain would
      // have to be 0.1.
      {"version 104, header", 104, 12, 100, 7, 1000, 5000, 0.000048828125, 0.48828125, Case::by_header},
      // 100 x 1000 / (1000 x 500 x 4096) for samples at 2.44140625: with
      // 16 bits this version's spike channels state at most
      // 32767 x 1000 / (1 x 500 x 65536) = 0.99997 µV per unit.
      {"version 104, refused", 104, 12, 100, 7, 1000, 1000, 0.000048828125, 2.44140625, Case::refused},
      // 3,000,000 / (1000 x 2,048,000) = 0.00146484375 for samples at
      // 5000 / (1000 x 2,048,000) x 1000 = 0.00244140625: gain 600.
      {"version 101, gain", 101, 12, 3000, 1, 1000, 1000, 0.00146484375, 0.00244140625, Case::by_gain},
      // 3,000,000 / (1 x 2,048,000) = 1.46484375 for samples at 2.44140625:
      // only a gain of 0.6 would state it.
      {"version 101, refused", 101, 12, 3000, 1, 1, 1, 1.46484375, 2.44140625, Case::refused},
      // 3000 x 1000 / (1 x 0.5 x 600 x 4096) = 2.44140625 already.
      {"version 105, stated", 105, 12, 3000, 1, 600, 1000, 2.44140625, 2.44140625, Case::already},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp;
    sp.version = c.version;
    sp.bits_spike = c.bits_spike;
    sp.max_spike_mv = c.max_spike_mv;
    sp.spike_preamp = c.spike_preamp;
    sp.dsp = {Dsp{1, c.dsp_gain, 0}, Dsp{2, c.dsp_gain, 0}};
    sp.slow = {Slow{0, 40000, c.slow_gain, 1, "WB01"}, Slow{1, 40000, c.slow_gain, 1, "WB02"}};
    add_continuous_ramps(sp, -250);
    sp.blocks.push_back(waveform(1, 1, 150));
    sp.blocks.push_back(waveform(2, 0, 250));
    const std::string source = build(sp);
    const StatedScales before = stated_scales(source);
    EXPECT_DOUBLE_EQ(before.spike_of.at(1), c.spike_before);
    EXPECT_DOUBLE_EQ(before.slow_of.at(0), c.uv);
    std::string src = write("scale.plx", source);
    ASSERT_TRUE(read(src, identity_cfg(2))) << last_plx_refusal;
    ASSERT_TRUE(continuous_recording);
    EXPECT_FLOAT_EQ(uv_per_bit, float(c.uv));
    add_event(420, 1, 0);
    add_event(300, 2, 0);
    std::string out = (folder_ / "scale_copy.plx").string();
    fs::remove(out);
    std::string reason;
    const bool written = copy_plexon_file_with_units(out, false, nullptr, 0, reason);
    if (c.how == Case::refused) {
      EXPECT_FALSE(written);
      EXPECT_NE(reason.find("2.44"), std::string::npos) << reason;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_TRUE(written) << reason;
    const std::string b = slurp(out);
    const StatedScales after = stated_scales(b);
    for (const auto& [channel, uv] : after.spike_of) EXPECT_NEAR(uv, c.uv, 1e-9 * c.uv) << "DSP channel " << channel;
    // The window of -0.5 to 0.75 ms at 40 kHz: 20 samples before the
    // event, 30 after; 4 events of 51 samples.
    const SpikeScaleCheck check = spikes_against_the_continuous_samples(b, -20, 0.0);
    EXPECT_EQ(check.compared, 4 * 51);
    EXPECT_EQ(check.differing, 0) << check.first;

    // The headers as they were, bar the unit counts, the count tables and
    // the fields that state the spike scale where they had to change.
    const size_t headers = size_t(data_start(source));
    ASSERT_EQ(size_t(data_start(b)), headers);
    std::set<size_t> allowed;
    for (size_t off = 256; off < 5456; ++off) allowed.insert(off);
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t k = 0; k < 4; ++k) {
        allowed.insert(7504 + 1020 * ch + 96 + k);
        if (c.how != Case::already) allowed.insert(7504 + 1020 * ch + 80 + k);
      }
    if (c.how == Case::by_header)
      for (size_t off : {202, 204, 205, 208, 209}) allowed.insert(off);
    for (size_t i = 0; i < headers; ++i) EXPECT_TRUE(source[i] == b[i] || allowed.count(i)) << "header byte " << i;
    if (c.how == Case::by_gain) {
      EXPECT_EQ(get32(b, 7504 + 80), 600);
      EXPECT_EQ(get32(b, 7504 + 1020 + 80), 600);
    }

    // The program reads the copy back at the same scale, and its spike
    // channels at that scale too when the continuous blocks are left out.
    ASSERT_TRUE(read(out, identity_cfg(2))) << last_plx_refusal;
    EXPECT_FLOAT_EQ(uv_per_bit, float(c.uv));
    std::string spikes_only = b.substr(0, headers);
    for (const ReadBlock& blk : read_blocks(b, data_start(b)))
      if (blk.type != 5) spikes_only += b.substr(size_t(blk.position), size_t(16 + 2 * blk.samples.size()));
    ASSERT_TRUE(read(write("scale_spikes.plx", spikes_only), identity_cfg(2))) << last_plx_refusal;
    EXPECT_FALSE(continuous_recording);
    EXPECT_NEAR(uv_per_bit, c.uv, 1e-6 * c.uv);
  }

  // A real recording whose channels differ in scale: slow channel 0 (file
  // channel 1) states 2500 / (500 x 0.5 x 1 x 65536) x 1000 = 0.152587890625
  // µV per unit, slow channel 2 (file channel 3) 0.30517578125, which, the
  // last in use, becomes the recording's scale: channel 1 is read at half
  // its values. Spike channel 1 states 2500 x 1000 / (1 x 0.5 x 500 x 65536)
  // = 0.152587890625 too, for spikes cut at 0.30517578125: gain 250 states
  // that, as spike channels 2..8 already do.
  fs::path real = fs::path(BW_SHARED_DIR) / "data" / "formats" / "plexon" / "opx141ch1to3analogOnly003.plx";
  if (!fs::exists(real)) GTEST_SKIP() << "shared test recordings absent";
  fs::path src = folder_ / "opx141.plx";
  fs::create_symlink(real, src);
  const std::string source = slurp(src);
  const StatedScales before = stated_scales(source);
  EXPECT_DOUBLE_EQ(before.spike_of.at(1), 0.152587890625);
  EXPECT_DOUBLE_EQ(before.spike_of.at(3), 0.30517578125);
  ASSERT_TRUE(read(src.string(), identity_cfg(3))) << last_plx_refusal;
  EXPECT_FLOAT_EQ(uv_per_bit, 0.30517578125f);
  ASSERT_EQ(n_events, 0);
  for (int32_t t : {1000, 100000, 250000}) {
    add_event(t, 1, 0);
    add_event(t + 500, 3, 0);
  }
  std::string out = (folder_ / "opx141_copy.plx").string();
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
  const std::string b = slurp(out);
  const StatedScales after = stated_scales(b);
  for (const auto& [channel, uv] : after.spike_of) EXPECT_DOUBLE_EQ(uv, 0.30517578125) << "DSP channel " << channel;
  EXPECT_EQ(get32(b, 7504 + 80), 250);
  const SpikeScaleCheck check = spikes_against_the_continuous_samples(b, -20, 1.0);
  EXPECT_EQ(check.compared, 6 * 51);
  EXPECT_EQ(check.differing, 0) << check.first;
  const size_t headers = size_t(data_start(source));
  for (size_t i = 0; i < headers; ++i) {
    if (source[i] != b[i]) {
      const bool allowed = (i >= 256 && i < 5456) || (i >= 7504 + 80 && i < 7504 + 84) ||
                           (i >= 7504 && i < 7504 + 8 * 1020 && (i - 7504) % 1020 >= 96 && (i - 7504) % 1020 < 100);
      EXPECT_TRUE(allowed) << "header byte " << i;
    }
  }
}

TEST_F(PlexonExportTest, ClusterMapsFindEachWaveformsEvent) {
  // Event-based layout, S = 32: the event at 180 lies in slot 2 of its
  // own channel, whatever the cluster's centre channel.
  PlxFixtureFile sp = event_based_fixture();
  std::string src = write("ev.plx", build(sp));
  ASSERT_TRUE(read(src, identity_cfg(3)));
  event_cluster[2] = 1;  // channel 2's waveform joins cluster 1, centred on channel 1
  make_timestamp_cluster_map_by_slot();
  EXPECT_EQ(timestamp_cluster_map2(2, 1), event_cluster[3]);
  EXPECT_EQ(timestamp_cluster_map2(1, 2), 1);
  EXPECT_EQ(timestamp_cluster_map2(1, 1), 1);

  // Layout at the waveforms' times, the first one a second into the file:
  // the map adds the time-stamp offset back.
  treat_event_based_as_continuous = true;
  ASSERT_TRUE(read(src, identity_cfg(3)));
  EXPECT_EQ(timestamp_offset, 1000000);
  EXPECT_EQ(event_time[1], 40016);
  platform::run_log_clear();
  make_timestamp_cluster_map_by_time();
  EXPECT_EQ(timestamp_cluster_map2(1, 1), event_cluster[1]);
  EXPECT_EQ(timestamp_cluster_map2(2, 1), event_cluster[3]);
  EXPECT_EQ(timestamp_cluster_map2(1, 2), event_cluster[2]);
  // The records of each channel, and nothing more: the one zero of the map
  // is the file's first waveform, the time origin of the others.
  EXPECT_EQ(timestamp_map(1, 1), 0);
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>{"Making timestamp_cluster_map2", "Records per channel",
                                                                 "1 3", "2 1", "3 1"}));
  // An event between channel 1's waveforms (starting at 40000, 40800 and
  // 41600) matches none; the line names the waveform of the smallest
  // distance d = time - start, the last one.
  const int32_t kept_time = event_time[3];
  event_time[3] = 40100;
  platform::run_log_clear();
  make_timestamp_cluster_map_by_time();
  EXPECT_EQ(platform::run_log_lines().back(), "No waveform for event 3 at 40100: s= 41600 d= -1500 k= 3");
  EXPECT_EQ(timestamp_cluster_map2(2, 1), 0);
  event_time[3] = kept_time;
  make_timestamp_cluster_map_by_time();
  // A copy made under the other preference still follows the layout read.
  treat_event_based_as_continuous = false;
  event_cluster[4] = 0;
  std::string out = (folder_ / "t.plx").string();
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
  std::string b = slurp(out);
  auto blocks = read_blocks(b, data_start(b));
  EXPECT_EQ(blocks[0].unit, 1);
  EXPECT_EQ(blocks[5].unit, 0);
}

// In the development layout the copy lists each cluster's centre
// channel, number and unit first.
TEST_F(PlexonExportTest, DevelopmentLayoutListsTheUnitOfEachCluster) {
  std::string src = write("ev.plx", build(event_based_fixture()));
  ASSERT_TRUE(read(src, identity_cfg(3))) << last_plx_refusal;
  ASSERT_EQ(n_clusters, 3);  // channel 1 units 1 and 2, channel 2 unit 1
  const bool release_before = release_version;
  std::string reason;
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "release layout" : "development layout");
    release_version = release;
    platform::run_log_clear();
    EXPECT_TRUE(copy_plexon_file_with_units((folder_ / "copy.plx").string(), false, nullptr, 0, reason)) << reason;
    const std::vector<std::string> log = platform::run_log_lines();
    const std::vector<std::string> listed = {"Cluster to unit number", "1 1 1", "1 2 2", "2 3 1"};
    if (release) {
      EXPECT_EQ(std::find(log.begin(), log.end(), listed[0]), log.end());
    } else {
      ASSERT_GE(log.size(), listed.size());
      EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), listed);
    }
  }
  release_version = release_before;
}

TEST_F(PlexonExportTest, ExportOverTheSourceLeavesOneFileAndFailuresLeaveItIntact) {
  std::string src = write("self.plx", build(event_based_fixture()));
  ASSERT_TRUE(read(src, identity_cfg(3)));
  const std::string original = slurp(src);
  event_cluster[1] = 0;
  std::string reason;
  ASSERT_TRUE(copy_plexon_file_with_units(src, false, nullptr, 0, reason)) << reason;
  int plx_files = 0;
  for (const auto& e : fs::directory_iterator(folder_)) {
    std::string n = e.path().filename().string();
    EXPECT_EQ(n.find(".___tmp"), std::string::npos) << n;
    EXPECT_NE(n[0], '.') << n;  // no temporary file left
    if (e.path().extension() == ".plx") ++plx_files;
  }
  EXPECT_EQ(plx_files, 1);
  std::string replaced = slurp(src);
  ASSERT_EQ(replaced.size(), original.size());
  EXPECT_NE(replaced, original);
  EXPECT_EQ(get16(replaced, size_t(data_start(replaced)) + 10), 0);

  // A write that fails (as on a full disk): the target stays as it was
  // and the export says so.
  ASSERT_TRUE(read(src, identity_cfg(3)));
  const std::string before = slurp(src);
  event_cluster[1] = 1;
  platform::set_write_failure_after_bytes_for_tests(9000);
  bool ok = copy_plexon_file_with_units(src, false, nullptr, 0, reason);
  bool ok_new = write_new_plexon_file(src, nullptr, 0, reason);
  platform::set_write_failure_after_bytes_for_tests(-1);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(ok_new);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(slurp(src), before);
  for (const auto& e : fs::directory_iterator(folder_)) EXPECT_NE(e.path().filename().string()[0], '.');

  // Through the export command: the failure is reported, no success box.
  responder_.expect_file_dialog(src);
  responder_.expect_message_box(platform::answer_no, "Overwrite voltage records with new ones?");
  responder_.expect_message_box(platform::answer_ok, "Error saving Plexon data");
  platform::set_write_failure_after_bytes_for_tests(9000);
  recording_format = format_plx;
  bool saved = true;
  write_plexon_plx_file(saved, nullptr, 0);
  platform::set_write_failure_after_bytes_for_tests(-1);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(slurp(src), before);
}

TEST_F(PlexonExportTest, ExportCommandSwitchesTheRecordingFile) {
  make_recording(2, 300);
  add_event(100, 1, 1);
  std::string path = (folder_ / "out.plx").string();
  responder_.expect_file_dialog(path);
  responder_.expect_message_box(platform::answer_ok, "Plexon recording data saved");
  bool saved = false;
  write_plexon_plx_file(saved, nullptr, 0);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(recording_file_path, path);
  EXPECT_EQ(export_file_name, path);
  EXPECT_TRUE(fs::exists(path));
  // Cancel: nothing written, nothing said.
  responder_.expect_file_dialog("");
  write_plexon_plx_file(saved, nullptr, 0);
  EXPECT_FALSE(saved);
}

// An export that writes the record notes the filter steps the record holds
// (here the first of its two, a 1:2:1 smooth and a high-pass filter: the
// second was kept by a declined replay); a copy that keeps the voltage
// records of the .plx read notes what that file holds: none for a raw
// .plx, the note's count for one an export wrote. The note takes the
// file's size and time once the file is complete.
TEST_F(PlexonExportTest, TheExportNotesTheFilterStepsItsFileHolds) {
  struct Case {
    const char* what;
    bool copy;
    int overwrite;         // the answer to "Overwrite voltage records ...?"
    int32_t source_held;   // the steps the .plx read holds (an export wrote it)
    int32_t noted;
  };
  const Case cases[] = {
      {"a new file of the record", false, 0, 0, 1},
      {"a copy with the record's voltage records", true, platform::answer_yes, 0, 1},
      {"a copy of a raw .plx with its own records", true, platform::answer_no, 0, 0},
      {"a copy of a .plx an export wrote with 2 steps", true, platform::answer_no, 2, 2},
  };
  const std::string out = (folder_ / "out.plx").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.copy) {
      ASSERT_TRUE(read(write("source.plx", build(event_based_fixture())), identity_cfg(3))) << last_plx_refusal;
    } else {
      make_recording(2, 300);
      add_event(100, 1, 1);
    }
    clear_filter_history();
    append_filter_history(history_smooth_121);
    append_filter_history(history_high_pass, 0.5f, 4.0f);
    set_record_filter_steps(1);
    clear_written_recording();
    if (c.source_held > 0) note_written_recording(plx_file_path, format_plx, c.source_held, false);
    // Each case writes its file afresh, with the configuration beside it.
    fs::remove(out);
    fs::remove(folder_ / "out.cfg");
    responder_.expect_file_dialog(out);
    if (c.copy) responder_.expect_message_box(c.overwrite, "Overwrite voltage records with new ones?");
    responder_.expect_message_box(platform::answer_ok, "Plexon recording data saved");
    bool saved = false;
    const int64_t before_ns = ns_since_1970(std::chrono::system_clock::now());
    write_plexon_plx_file(saved, nullptr, 0);
    const int64_t after_ns = ns_since_1970(std::chrono::system_clock::now());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(written_recording.path, out);
    EXPECT_EQ(written_recording.format, format_plx);
    EXPECT_EQ(written_recording.filter_steps, c.noted);
    EXPECT_EQ(written_recording.plx_copy, c.copy);
    EXPECT_EQ(written_recording.file_size, int64_t(fs::file_size(out)));
    // The file's modification time as the file system library tells it,
    // in ns since 1970; written during the export (the file system's clock
    // is a coarse one, a tick behind the system clock at most: a second
    // either side is room enough).
    const int64_t written_ns = ns_since_1970(std::chrono::file_clock::to_sys(fs::last_write_time(out)));
    EXPECT_EQ(written_recording.file_time_ns, written_ns);
    EXPECT_GE(written_ns, before_ns - 1000000000);
    EXPECT_LE(written_ns, after_ns + 1000000000);
  }
  clear_filter_history();
}

// ------------------------------------------------------------------ real file

// The real file copied with clusters, as it is and with its last
// continuous block (file channel 144, not read here) moved on by
// 3,000,000,000 ticks, beyond the voltage record's limit: the read leaves
// that block out, and the copy carries it over as the file holds it.
TEST_F(PlexonExportTest, RealFileCopiedWithClusters) {
  fs::path real = fs::path(BW_SHARED_DIR) / "data" / "formats" / "plexon" / "16sp_lfp_with_2coords.plx";
  if (!fs::exists(real)) GTEST_SKIP() << "shared test recordings absent";
  std::string moved = slurp(real), why;
  ASSERT_TRUE(scenario::move_plx_blocks(moved, 3000000000, scenario::PlxMove::last_continuous_block, why)) << why;
  for (const bool moved_on : {false, true}) {
    SCOPED_TRACE(moved_on ? "its last continuous block moved on" : "as it is");
    fs::path src = folder_ / "16sp.plx";
    fs::remove(src);
    if (moved_on)
      write("16sp.plx", moved);
    else
      fs::create_symlink(real, src);
    ASSERT_TRUE(read(src.string(), identity_cfg(8))) << last_plx_refusal;
    ASSERT_EQ(n_events, 9294);
    ASSERT_EQ(run_log_has("Plexon file: left out 1 continuous block of file channel 144"), moved_on);
    // Two clusters on channel 1 (alternating events), one on channel 5;
    // the rest unsorted.
    int32_t counts[4] = {0, 0, 0, 0};
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t k = event_channel[i] == 1 ? 1 + (i % 2) : event_channel[i] == 5 ? 3 : 0;
      event_cluster[i] = k;
      ++counts[k];
    }
    n_clusters = 3;
    std::string out = (folder_ / "16sp_sorted.plx").string();
    std::string reason;
    ASSERT_TRUE(copy_plexon_file_with_units(out, false, nullptr, 0, reason)) << reason;
    std::string a = slurp(src), b = slurp(out);
    auto before = read_blocks(a, data_start(a)), after = read_blocks(b, data_start(b));
    // Every block but the spike blocks unchanged, byte for byte, and in
    // order (the block moved on among them); one spike block per event
    // after them.
    size_t j = 0;
    for (const auto& blk : before) {
      if (blk.type == 1) continue;
      ASSERT_LT(j, after.size());
      const size_t bytes = 16 + 2 * blk.samples.size();
      ASSERT_EQ(b.compare(size_t(after[j].position), bytes, a, size_t(blk.position), bytes), 0)
          << "the block at byte " << blk.position;
      ++j;
    }
    EXPECT_EQ(after.size() - j, 9294u);
    EXPECT_EQ(get32(b, 7504 + 96), 2);
    EXPECT_EQ(get32(b, 7504 + 4 * 1020 + 96), 1);
    EXPECT_EQ(get32(b, 7504 + 1020 + 96), 0);
    EXPECT_EQ(get32(b, 256 + 4 * (5 * 1 + 1)) + get32(b, 256 + 4 * (5 * 1 + 2)), counts[1] + counts[2]);
    EXPECT_EQ(get32(b, 256 + 4 * (5 * 5 + 1)), counts[3]);
    ASSERT_TRUE(read(out, identity_cfg(8))) << last_plx_refusal;
    EXPECT_EQ(n_events, 9294);
    EXPECT_EQ(n_clusters, 3);
    int32_t back[4] = {0, 0, 0, 0};
    for (int32_t i = 1; i <= n_events; ++i) ++back[event_cluster[i]];
    EXPECT_EQ(back[0], counts[0]);
    EXPECT_EQ(back[3], counts[3]);
    EXPECT_EQ(back[1] + back[2], counts[1] + counts[2]);
    EXPECT_EQ(n_samples, 638427);
  }
}

}  // namespace
