// The spike-time exports of a .nev whose acquisition clock had run before
// the file began (tests/nev_clock_start.h): the project's real .nev, and
// copies of it with every packet moved on by half an hour of the file's
// clock, moved to the top of the 32-bit stamp field, and with a digital
// packet before its first waveform packet. Each channel with packets is
// made a cluster; then every file written (.csv, the per-unit text files,
// .ptcs, Neuroscope .evt, a new .plx and the .nev copy) gives each spike
// the time of its own packet, and those of the real file keep the bytes
// they had before the recording's times were counted from its first
// packet (the digests of the files the program wrote then). The
// spike-height values file follows its plot: its times count from the
// first packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../formats/plexon_fixture.h"
#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "formats/blackrock_nev.h"
#include "formats/blackrock_nev_export.h"
#include "formats/neuroscope_events.h"
#include "formats/plexon_export.h"
#include "nev_clock_start.h"
#include "persistence/export_files.h"
#include "persistence/ptcs_file.h"
#include "persistence/ptcs_import.h"
#include "persistence/text_spike_exports.h"
#include "persistence/value_exports.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "templates/cluster_refresh.h"

namespace {

namespace fs = std::filesystem;
using namespace nev_clock;

class NevClockStartExports : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(real_nev)) GTEST_SKIP() << real_nev << " is not present";
    folder_ = fs::temp_directory_path() / ("bw_nev_clock_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    clear_message_log();
    treat_event_based_as_continuous = false;
    layout_for_next_read = 0;
  }
  void TearDown() override {
    close_recording();
    clear_template_channel_counts();
    clear_message_log();
    platform::set_front_end(nullptr);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  fs::path path(const std::string& name) const { return folder_ / name; }

  void open_sorted(const std::string& bytes) {
    const std::string why = nev_clock::open_sorted(bytes, path("FileSpec2.3001.nev"));
    ASSERT_TRUE(why.empty()) << why;
  }

  struct Written {
    std::string csv, ptcs, evt, plx, nev;
    std::vector<std::string> units;  // the per-unit files, unit 1 first
  };
  Written export_all() {
    Written w;
    std::string error, failed_name;
    EXPECT_TRUE(write_csv_spike_file(path("spikes.csv").string(), error)) << error;
    w.csv = file_bytes(path("spikes.csv"));
    EXPECT_TRUE(write_unit_spike_files(path("spikes.txt").string(), error, failed_name)) << error;
    for (int32_t k = 1; k <= n_clusters; ++k)
      w.units.push_back(file_bytes(make_unit_file_name(path("spikes.txt").string(), k, sorted_channels[size_t(k - 1)])));
    // The .ptcs names its source file: one name whatever the scratch
    // folder.
    const std::string recording = recording_file_path;
    recording_file_path = "FileSpec2.3001.nev";
    EXPECT_TRUE(write_ptcs_records(path("spikes.ptcs").string(), error)) << error;
    recording_file_path = recording;
    w.ptcs = file_bytes(path("spikes.ptcs"));
    EXPECT_TRUE(write_neuroscope_event_file(path("spikes.evt").string(), error, nullptr, 0)) << error;
    w.evt = file_bytes(path("spikes.evt"));
    EXPECT_TRUE(write_new_plexon_file(path("spikes.plx").string(), nullptr, 0, error)) << error;
    w.plx = file_bytes(path("spikes.plx"));
    EXPECT_TRUE(copy_nev_with_units(recording_file_path, path("sorted.nev").string(), error, nullptr, 0)) << error;
    w.nev = file_bytes(path("sorted.nev"));
    return w;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// The numbers of a text file's lines, each split at commas and blanks.
std::vector<std::vector<double>> numbers_of_lines(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string f; fields >> f;) row.push_back(std::strtod(f.c_str(), nullptr));
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The spike times (µs) of each unit of a .ptcs file, at the offsets of its
// layout: after the header, per unit its number, comment, measures,
// channels, waveforms and then the count and times.
std::map<int64_t, std::vector<int64_t>> ptcs_times(const std::string& b) {
  size_t at = 0;
  auto i64 = [&] {
    int64_t v = 0;
    if (at + 8 <= b.size()) std::memcpy(&v, b.data() + at, 8);
    at += 8;
    return v;
  };
  std::map<int64_t, std::vector<int64_t>> times;
  i64();                  // version
  at += size_t(i64());    // description
  const int64_t units = i64();
  i64();                  // spikes
  i64();                  // 4
  i64();                  // rate
  at += size_t(i64());    // electrode name
  at += 16 * size_t(i64());  // channel positions
  at += size_t(i64());    // source path
  at += 8;                // start
  at += size_t(i64());    // date
  for (int64_t u = 0; u < units && at < b.size(); ++u) {
    const int64_t id = i64();
    at += size_t(i64());  // comment
    at += 4 + 4 + 8 * 3;  // snr, overlap, x, y, width
    at += 8 * size_t(i64());  // channels
    i64();                // centre
    i64();                // points
    at += size_t(i64());  // means
    at += size_t(i64());  // deviations
    const int64_t n = i64();
    for (int64_t s = 0; s < n; ++s) times[id].push_back(i64());
  }
  return times;
}

// Each variant's exports give every spike its own packet's time stamp:
// .csv and per-unit lines in seconds, .ptcs in µs (within 10 µs), .evt in
// ms (within 10 µs), the new .plx block at its packet's tick, and the .nev
// copy re-read gives every event the stamp it had.
TEST_F(NevClockStartExports, EveryExportedTimeIsItsOwnPacketsStamp) {
  for (const Variant& v : real_nev_variants()) {
    SCOPED_TRACE(v.name);
    ASSERT_NO_FATAL_FAILURE(open_sorted(v.bytes));
    const std::vector<Packet> packets = waveform_packets(v.bytes);
    ASSERT_EQ(packets.size(), 964u);
    const int32_t rate = ticks_per_second(v.bytes);
    std::vector<int64_t> us;
    for (const Packet& p : packets) us.push_back(stamp_us(p.ticks, rate));
    const Written w = export_all();

    // .csv: one line per event, in event order: the packets.
    const auto csv = numbers_of_lines(w.csv);
    ASSERT_EQ(csv.size(), packets.size());
    int32_t wrong = 0;
    for (size_t n = 0; n < csv.size() && wrong < 5; ++n) {
      const bool right = csv[n].size() == 3 && std::llabs(std::llround(csv[n][0] * 1e6) - us[n]) <= 10 &&
                         int32_t(csv[n][2]) == packets[n].electrode &&
                         int32_t(csv[n][1]) == cluster_of_channel(packets[n].electrode);
      EXPECT_TRUE(right) << ".csv line " << n + 1 << ": " << csv[n][0] << " s, packet at " << us[n] << " us";
      wrong += !right;
    }
    // Per unit: its channel's packets in order.
    for (int32_t k = 1; k <= 4; ++k) {
      std::vector<int64_t> own;
      for (size_t n = 0; n < packets.size(); ++n)
        if (packets[n].electrode == sorted_channels[size_t(k - 1)]) own.push_back(us[n]);
      const auto lines = numbers_of_lines(w.units[size_t(k - 1)]);
      ASSERT_EQ(lines.size(), own.size()) << "unit " << k;
      for (size_t n = 0; n < lines.size(); ++n)
        ASSERT_LE(std::llabs(std::llround(lines[n][0] * 1e6) - own[n]), 10) << "unit " << k << " line " << n + 1;
      // .ptcs: the same times, ascending.
      std::vector<int64_t> sorted_own = own;
      std::sort(sorted_own.begin(), sorted_own.end());
      const auto ptcs = ptcs_times(w.ptcs);
      ASSERT_EQ(ptcs.count(k), 1u) << "unit " << k;
      ASSERT_EQ(ptcs.at(k).size(), sorted_own.size()) << "unit " << k;
      for (size_t n = 0; n < sorted_own.size(); ++n)
        ASSERT_LE(std::llabs(ptcs.at(k)[n] - sorted_own[n]), 10) << ".ptcs unit " << k << " spike " << n + 1;
    }
    // The .ptcs read back (Import events from ptcs file) puts every spike
    // on its own record again: the time stamps meet the records' own.
    {
      PtcsImport back;
      std::string error;
      int64_t version = 0;
      ASSERT_TRUE(read_ptcs_import(path("spikes.ptcs").string(), back, error, version)) << error;
      EXPECT_TRUE(back.left_out.empty());
      std::multiset<std::tuple<int32_t, int32_t, int32_t>> read, imported;
      for (int32_t i = 1; i <= n_events; ++i) read.insert({event_time[i], event_channel[i], event_cluster[i]});
      for (size_t n = 0; n < back.spike_sample.size(); ++n)
        imported.insert({back.spike_sample[n], back.spike_channel[n], back.spike_unit[n]});
      EXPECT_TRUE(imported == read) << imported.size() << " spikes imported";
    }
    // .evt: time in ms, channel, cluster; one line per event.
    const auto evt = numbers_of_lines(w.evt);
    ASSERT_EQ(evt.size(), packets.size());
    for (size_t n = 0; n < evt.size(); ++n) {
      ASSERT_EQ(evt[n].size(), 3u) << ".evt line " << n + 1;
      ASSERT_LE(std::llabs(std::llround(evt[n][0] * 1000.0) - us[n]), 10) << ".evt line " << n + 1;
      ASSERT_EQ(int32_t(evt[n][1]), packets[n].electrode) << ".evt line " << n + 1;
    }
    // The new .plx: one block per packet, in order, at its tick (the file's
    // clock, 30,000 a second).
    ASSERT_EQ(plx_fixture::get32(w.plx, 136), rate) << "ADFrequency";
    const auto blocks = plx_fixture::read_blocks(w.plx, plx_fixture::data_start(w.plx));
    ASSERT_EQ(blocks.size(), packets.size());
    for (size_t n = 0; n < blocks.size(); ++n) {
      ASSERT_EQ(blocks[n].ticks, int64_t(packets[n].ticks)) << ".plx block " << n + 1;
      ASSERT_EQ(blocks[n].channel, packets[n].electrode) << ".plx block " << n + 1;
    }
    // The .nev copy holds the source's packets at their stamps and reads
    // back with every event's stamp as before.
    std::vector<int64_t> before;
    for (int32_t i = 1; i <= n_events; ++i) before.push_back(event_time_stamp_us(i));
    for (size_t n = 0; n < before.size(); ++n) ASSERT_EQ(before[n], us[n]) << "event " << n + 1;
    const std::vector<Packet> copied = waveform_packets(w.nev);
    ASSERT_EQ(copied.size(), packets.size());
    for (size_t n = 0; n < copied.size(); ++n) ASSERT_EQ(copied[n].ticks, packets[n].ticks) << "packet " << n + 1;
    ASSERT_NO_FATAL_FAILURE(open_sorted(w.nev));
    for (int32_t i = 1; i <= n_events; ++i)
      ASSERT_EQ(event_time_stamp_us(i), before[size_t(i - 1)]) << "event " << i << " of the copy";
  }
}

// The real file's exports are the bytes the program wrote before its times
// were counted from its first packet.
TEST_F(NevClockStartExports, TheRealFilesExportsKeepTheirBytes) {
  ASSERT_NO_FATAL_FAILURE(open_sorted(file_bytes(real_nev)));
  const Written w = export_all();
  // What is compared is there: every event in a cluster, each unit's file.
  ASSERT_EQ(numbers_of_lines(w.csv).size(), 964u);
  ASSERT_EQ(w.units.size(), 4u);
  struct File {
    const char* name;
    const std::string& bytes;
    uint64_t digest;
  };
  const File files[] = {
      {".csv", w.csv, 0xfd862e7af49f5013u},     {"unit 1", w.units[0], 0xf059b0bbac2654c4u},
      {"unit 2", w.units[1], 0x457a6b6305b6050au}, {"unit 3", w.units[2], 0xb03893b651c992e2u},
      {"unit 4", w.units[3], 0x65ef549cde4a25a9u}, {".ptcs", w.ptcs, 0xe7efeae8c8c363beu},
      {".evt", w.evt, 0x9a7bd9285d3f4e07u},     {".plx", w.plx, 0x4dbe0f259a8764a5u},
      {".nev", w.nev, 0xd3ba86dc47573d45u},
  };
  for (const File& f : files) {
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    EXPECT_EQ(digest(f.bytes), f.digest) << f.name << ": 0x" << std::hex << digest(f.bytes);
  }
}

// The spike-height values file (the height-versus-time window's values):
// each event's time in ms from the recording's first packet, whole ms
// toward zero, as its plot shows it; the heights do not depend on the
// clock.
TEST_F(NevClockStartExports, TheSpikeHeightFileCountsFromTheFirstPacket) {
  std::map<int32_t, std::vector<double>> unmoved_heights;
  for (const Variant& v : real_nev_variants()) {
    SCOPED_TRACE(v.name);
    ASSERT_NO_FATAL_FAILURE(open_sorted(v.bytes));
    const std::vector<Packet> packets = waveform_packets(v.bytes);
    const int32_t rate = ticks_per_second(v.bytes);
    const int64_t first = first_waveform_us(v.bytes);
    for (int32_t k = 1; k <= 4; ++k) {
      std::vector<int64_t> ms;
      for (const Packet& p : packets)
        if (p.electrode == sorted_channels[size_t(k - 1)]) ms.push_back((stamp_us(p.ticks, rate) - first) / 1000);
      const auto lines = numbers_of_lines(sat_values_text(k));
      ASSERT_EQ(lines.size(), ms.size()) << "cluster " << k;
      std::vector<double> heights;
      for (size_t n = 0; n < lines.size(); ++n) {
        ASSERT_EQ(lines[n].size(), 2u);
        ASSERT_EQ(lines[n][0], double(ms[n])) << "cluster " << k << " line " << n + 1;
        heights.push_back(lines[n][1]);
      }
      if (unmoved_heights.count(k) == 0)
        unmoved_heights[k] = heights;
      else
        EXPECT_EQ(heights, unmoved_heights[k]) << "cluster " << k;
    }
  }
  EXPECT_EQ(unmoved_heights.size(), 4u);
}

}  // namespace
