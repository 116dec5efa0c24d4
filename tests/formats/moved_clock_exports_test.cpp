// Recordings whose clock did not start near zero. The tetrode demo (.ntt)
// with every record's 64-bit time stamp moved on: by 1,698,932,395,972,006
// µs (a clock counting µs since 1970, as acquisition systems of today
// write), and to 2,000,000 s, that one written as a new .plx and read
// again. After Convert channels to clusters, every time of the .csv and of
// the per-unit files equals its record's stamp / 10^6 within 10 µs; the
// files are parsed here as text, and the stamps read from the .ntt's bytes,
// independently of the program's readers and writers. The new .plx read
// with its waveforms at their times lies beyond the voltage record's limit:
// it is refused, saying why and how it can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "clustering/channel_conversion.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/neuralynx_readers.h"
#include "formats/plexon_export.h"
#include "formats/plexon_reader.h"
#include "persistence/tetrode_demo.h"
#include "persistence/text_spike_exports.h"
#include "reader_test_support.h"
#include "spike_only_files.h"

namespace fs = std::filesystem;

namespace {

using spike_only_files::ntt_records;
using spike_only_files::NttRecord;

constexpr int64_t since_1970_us = 1698932395972006;
constexpr size_t ntt_header = 16384, ntt_record = 304;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's bytes with each record's stamp (its first 8 bytes, little
// endian) moved on by `by` µs.
std::string moved_records(std::string b, int64_t by) {
  for (size_t at = ntt_header; at + ntt_record <= b.size(); at += ntt_record) {
    uint64_t t = 0;
    for (int i = 0; i < 8; ++i) t |= uint64_t(uint8_t(b[at + size_t(i)])) << (8 * i);
    t += uint64_t(by);
    for (int i = 0; i < 8; ++i) b[at + size_t(i)] = char((t >> (8 * i)) & 0xFF);
  }
  return b;
}

// A time as the exports write it: digits, a point and 5 decimals, in units
// of 10 µs; -1 when the text is not that.
int64_t tens_of_us(const std::string& t) {
  const size_t point = t.find('.');
  if (point == std::string::npos || point == 0 || t.size() - point - 1 != 5) return -1;
  int64_t v = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == point) continue;
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + " (no CR LF at its end)");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// One exported time field: right-justified in 12 characters at the least
// (blanks before the digits only when it is shorter than 12), no asterisk.
::testing::AssertionResult time_field(const std::string& field, int64_t& tens) {
  const size_t digits = field.find_first_not_of(' ');
  if (digits == std::string::npos) return ::testing::AssertionFailure() << "an empty time field";
  if (field.size() < 12 || (field.size() > 12 && digits != 0))
    return ::testing::AssertionFailure() << "\"" << field << "\" is not right-justified in 12 characters or widened";
  tens = tens_of_us(field.substr(digits));
  if (tens < 0) return ::testing::AssertionFailure() << "\"" << field << "\" is no time with 5 decimals";
  return ::testing::AssertionSuccess();
}

// Whether a time given in units of 10 µs equals the stamp (µs) within 10 µs.
::testing::AssertionResult equals_stamp(int64_t tens, int64_t stamp_us) {
  const int64_t d = tens * 10 - stamp_us;
  if (d >= -10 && d <= 10) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << tens * 10 << " µs written for the stamp " << stamp_us << " µs";
}

class MovedClockExports : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    layout_for_next_read = 0;
  }
  // The demo moved on by `by` µs, written to name; its records as the
  // file's bytes give them.
  std::vector<NttRecord> moved_demo(const std::string& name, int64_t by) {
    const fs::path plain = folder_ / "plain.ntt";
    EXPECT_TRUE(write_tetrode_demo_recording(plain.string()));
    const std::string original = bytes_of(plain);
    const std::string moved = moved_records(original, by);
    write(name, moved);
    // The demo writer moves its stamps the same way (the scenarios' fixture).
    EXPECT_TRUE(write_tetrode_demo_recording((folder_ / "by_writer.ntt").string(), by));
    EXPECT_TRUE(bytes_of(folder_ / "by_writer.ntt") == moved);
    std::vector<NttRecord> records = ntt_records(moved);
    const std::vector<NttRecord> before = ntt_records(original);
    EXPECT_EQ(records.size(), 450u);
    for (size_t r = 0; r < records.size() && r < before.size(); ++r) EXPECT_EQ(records[r].t, before[r].t + by);
    return records;
  }
  void open_ntt(const std::string& path) {
    close_recording();
    data_file_path = path;
    recording_format = format_ntt;
    bool ok = false, aborted = true;
    read_neuralynx_ntt_file(path, ok, aborted, nullptr, 0);
    ASSERT_TRUE(ok) << last_neuralynx_refusal;
    ASSERT_FALSE(aborted);
    recording_file_path = path;
  }
  // Reads the .plx as File > Open does; true when the recording is in
  // memory.
  bool open_plx(const std::string& path) {
    close_recording();
    no_config_file = true;
    data_file_path = path;
    recording_format = format_plx;
    bool ok = false, failed = true;
    read_plexon_plx_file(ok, failed, nullptr, 0);
    recording_file_path = path;
    return ok && !failed && n_samples > 0;
  }
  // Sort > Convert channels to clusters, over the clusters the file's
  // units made.
  void convert() {
    responder_.expect_message_box(platform::answer_yes, "will overwrite all current cluster assignments!");
    responder_.expect_message_box(platform::answer_ok, "Events clustered by channel");
    convert_channels_to_clusters();
    ASSERT_TRUE(responder_.all_used()) << responder_.unused();
  }
  // The .csv and the per-unit files of the recording in memory, checked
  // against the records' stamps: event i is read from record i.
  void check_exports(const std::vector<NttRecord>& records, const std::string& tag) {
    ASSERT_EQ(n_events, int32_t(records.size()));
    std::vector<int32_t> clustered;
    std::map<int32_t, std::vector<int32_t>> of_unit;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] > 0) {
        clustered.push_back(i);
        of_unit[event_cluster[i]].push_back(i);
      }
    ASSERT_GT(clustered.size(), 400u) << "the conversion clusters the demo's spikes";

    const fs::path csv = folder_ / (tag + ".csv");
    std::string error, failed;
    ASSERT_TRUE(write_csv_spike_file(csv.string(), error)) << error;
    const std::string text = bytes_of(csv);
    EXPECT_EQ(text.find('*'), std::string::npos);
    const std::vector<std::string> lines = crlf_lines(text);
    ASSERT_EQ(lines.size(), clustered.size());
    int32_t wrong = 0;
    for (size_t k = 0; k < lines.size() && wrong < 5; ++k) {
      const int32_t i = clustered[k];
      const std::string& l = lines[k];
      // time ", " unit (4) ", " channel (4)
      const size_t comma = l.find(", ");
      int64_t tens = 0;
      const bool ok = comma != std::string::npos && l.size() == comma + 12 && l.substr(comma + 6, 2) == ", " &&
                      time_field(l.substr(0, comma), tens) && equals_stamp(tens, records[size_t(i - 1)].t) &&
                      std::stoi(l.substr(comma + 2, 4)) == event_cluster[i] &&
                      std::stoi(l.substr(comma + 8, 4)) == event_channel[i];
      EXPECT_TRUE(ok) << "line " << k + 1 << " \"" << l << "\" for event " << i << " at "
                      << records[size_t(i - 1)].t << " µs";
      wrong += !ok;
    }

    const fs::path chosen = folder_ / (tag + ".txt");
    ASSERT_TRUE(write_unit_spike_files(chosen.string(), error, failed)) << error;
    int32_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(tag + "_u", 0) != 0) continue;
      ++files;
      const int32_t u = std::stoi(name.substr(tag.size() + 2));
      SCOPED_TRACE(name);
      const std::string unit_text = bytes_of(entry.path());
      EXPECT_EQ(unit_text.find('*'), std::string::npos);
      const std::vector<std::string> unit_lines = crlf_lines(unit_text);
      const std::vector<int32_t>& events = of_unit[u];
      ASSERT_EQ(unit_lines.size(), events.size());
      for (size_t k = 0; k < unit_lines.size() && wrong < 5; ++k) {
        int64_t tens = 0;
        const bool ok = time_field(unit_lines[k], tens) && equals_stamp(tens, records[size_t(events[k] - 1)].t);
        EXPECT_TRUE(ok) << "line " << k + 1 << " \"" << unit_lines[k] << "\"";
        wrong += !ok;
      }
    }
    EXPECT_EQ(files, int32_t(of_unit.size()));
  }
};

// A Pegasus clock: every time 1.7 x 10^9 s, written whole.
TEST_F(MovedClockExports, TheTetrodeDemoOnAClockSince1970ExportsEveryTimeWhole) {
  const std::string ntt = (folder_ / "pegasus.ntt").string();
  const std::vector<NttRecord> records = moved_demo("pegasus.ntt", since_1970_us);
  ASSERT_EQ(records.size(), 450u);
  ASSERT_NO_FATAL_FAILURE(open_ntt(ntt));
  ASSERT_NO_FATAL_FAILURE(convert());
  check_exports(records, "pegasus");
}

// Moved to 2,000,000 s and written as a new .plx (stamps in µs): read again
// with the waveforms one after another, its exports give every record's
// time; its header's LastTimeStamp, 13 digits, is said whole. Read at their
// times, the waveforms would lie at sample 64,000,000,000 and more: the
// read is refused with the cause and what to do, and nothing is read.
TEST_F(MovedClockExports, TheTetrodeDemoAt2000000SecondsAsANewPlxFile) {
  const int64_t by = 2000000000000 - 1000000;  // the demo's first record lies a second into its clock
  const std::string ntt = (folder_ / "far.ntt").string();
  const std::vector<NttRecord> records = moved_demo("far.ntt", by);
  ASSERT_EQ(records.size(), 450u);
  ASSERT_GT(records.front().t, 2000000000000);
  ASSERT_NO_FATAL_FAILURE(open_ntt(ntt));
  const std::string plx = (folder_ / "far.plx").string();
  responder_.expect_file_dialog(plx);
  responder_.expect_message_box(platform::answer_ok, "Plexon recording data saved");
  bool saved = false;
  write_plexon_plx_file(saved, nullptr, 0);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(spike_only_files::last_time_stamp(bytes_of(plx)), double(records.back().t));

  clear_message_log();
  ASSERT_TRUE(open_plx(plx)) << last_plx_refusal;
  EXPECT_TRUE(has_message(" LastTimeStamp " + std::to_string(records.back().t))) << records.back().t;
  EXPECT_FALSE(message_contains("*"));
  ASSERT_NO_FATAL_FAILURE(convert());
  check_exports(records, "far");

  treat_event_based_as_continuous = true;
  clear_message_log();
  platform::run_log_clear();
  EXPECT_FALSE(open_plx(plx));
  // The last record's first sample at 32 kHz, its 32 samples and the 100
  // after them.
  const int64_t needed = records.back().t * 32 / 1000 + 32 + 100;
  const std::string why = "its " + std::to_string(needed) +
                          " samples per channel exceed the voltage record's limit (450 of its waveform records lie "
                          "beyond it at their times): read it with the preference \"treat event based recording as "
                          "continuous\" off, which lays its waveforms out one after another";
  EXPECT_EQ(last_plx_refusal, why);
  std::string said;
  for (int k = 1; k <= n_message_lines; ++k) said += message_line_trimmed(k) + "\n";
  EXPECT_NE(said.find("Error reading Plexon data file\nPlexon file refused: its " + std::to_string(needed)),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("spike waveforms read"), std::string::npos) << said;
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(n_samples, 0);
}

}  // namespace
