// Neuralynx .ntt export: a file read and written back unchanged, cells of
// deleted and renumbered clusters, records whose slot holds no event or
// several, records whose events realignment moved, filtered samples, an empty file, and the export command's
// messages and failures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "formats/neuralynx_header.h"
#include "formats/neuralynx_ntt_export.h"
#include "formats/neuralynx_readers.h"
#include "platform/file_writer.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "replaced_hook.h"

namespace fs = std::filesystem;

namespace {

void put(std::string& s, size_t at, int64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}
int32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return int32_t(v);
}
int16_t get16(const std::string& s, size_t at) { return int16_t(uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8))); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A spike of realistic shape on channel `big` of the tetrode (trough 0.25
// ms wide at half depth at 32 kHz, a smaller slower rebound).
std::string record(int64_t time, int32_t spike_channel, int32_t cell, int big, double scale = 1.0) {
  std::string s(304, '\0');
  put(s, 0, time, 8);
  put(s, 8, spike_channel, 4);
  put(s, 12, cell, 4);
  for (int i = 0; i < 8; ++i) put(s, 16 + 4 * size_t(i), int32_t(time % 997) * (i + 1) - 3000, 4);
  for (int smp = 0; smp < 32; ++smp)
    for (int c = 0; c < 4; ++c) {
      double d = (smp - 8) / 4.8;
      double v = (-420.0 * std::exp(-d * d) + 90.0 * std::exp(-((smp - 16) / 6.0) * ((smp - 16) / 6.0))) * scale;
      put(s, 48 + 8 * size_t(smp) + 2 * size_t(c), int16_t(v * (c == big ? 1.0 : 0.35)), 2);
    }
  return s;
}

std::string header() {
  std::string h = "######## Neuralynx Data File Header\r\n-SamplingFrequency 32000\r\n-ADBitVolts 0.000000004577776380187970 "
                  "0.000000004577776380187970 0.000000004577776380187970 0.000000004577776380187970\r\n-WaveformLength 32\r\n";
  h.resize(16384, '\0');
  return h;
}

class NttExportTest : public ::testing::Test {
 protected:
  ReplacedHook<ProgramHooks> keep_hooks_{program_hooks};
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_nttw_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
  }
  void TearDown() override {
    close_recording();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  std::string read_fixture(const std::string& bytes) {
    std::string path = (folder_ / "in.ntt").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    close_recording();
    data_file_path = path;
    recording_format = format_ntt;
    bool ok = false, aborted = false;
    read_neuralynx_ntt_file(path, ok, aborted, nullptr, 0);
    EXPECT_TRUE(ok) << last_neuralynx_refusal;
    recording_file_path = path;
    return path;
  }
  std::string write_out(const std::string& name = "out.ntt") {
    std::string path = (folder_ / name).string();
    std::string reason;
    EXPECT_TRUE(write_ntt_records(path, nullptr, 0, reason)) << reason;
    return slurp(path);
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(NttExportTest, ReadThenWrittenGivesTheSameBytesBarCellsOutOfRange) {
  std::string bytes = header() + record(100000, 40, 3, 0) + record(100900, 41, 0, 1) +
                      record(101500, 43, max_clusters + 7, 3) + record(102000, 42, -2, 2) + record(180000, 40, 1, 0);
  read_fixture(bytes);
  std::string out = write_out();
  ASSERT_EQ(out.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool cell_of_record_3_or_4 = (i >= 16384 + 2 * 304 + 12 && i < 16384 + 2 * 304 + 16) ||
                                 (i >= 16384 + 3 * 304 + 12 && i < 16384 + 3 * 304 + 16);
    if (!cell_of_record_3_or_4) {
      ASSERT_EQ(out[i], bytes[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(get32(out, 16384 + 2 * 304 + 12), 0);
  EXPECT_EQ(get32(out, 16384 + 3 * 304 + 12), 0);
  EXPECT_EQ(get32(out, 16384 + 1 * 304 + 8), 41);  // the spike-channel field as read
}

TEST_F(NttExportTest, CellsFollowTheClustersAndTheSamplesTheVoltageRecord) {
  read_fixture(header() + record(1000, 40, 1, 0) + record(2000, 40, 2, 1) + record(3000, 40, 3, 2) +
               record(4000, 40, 3, 3));
  // Cluster 2 deleted: its events go to no cluster, cluster 3 becomes 2.
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] == 2) event_cluster[i] = 0;
    else if (event_cluster[i] == 3) event_cluster[i] = 2;
  }
  // Filtered samples of record 3.
  voltage_data(64 * 2 + 100 + 8, 3) = -1234;
  std::string out = write_out();
  EXPECT_EQ(get32(out, 16384 + 12), 1);
  EXPECT_EQ(get32(out, 16384 + 304 + 12), 0);
  EXPECT_EQ(get32(out, 16384 + 2 * 304 + 12), 2);
  EXPECT_EQ(get32(out, 16384 + 3 * 304 + 12), 2);
  EXPECT_EQ(get16(out, 16384 + 2 * 304 + 48 + 8 * 8 + 2 * 2), -1234);
}

TEST_F(NttExportTest, RecordsWithoutOrWithSeveralEventsInTheirSlot) {
  read_fixture(header() + record(1000, 40, 1, 0) + record(2000, 40, 2, 1) + record(3000, 40, 3, 2));
  // Re-detected and re-sorted into 9 clusters: record 1's slot holds
  // three events (clusters 5, 6 and 9), record 2's none, record 3's one.
  n_events = 0;
  for (auto [t, k] : std::vector<std::pair<int32_t, int32_t>>{{112, 5}, {120, 6}, {100, 9}, {250, 7}}) {
    ASSERT_TRUE(append_event(t, 0.0f, 1));
    event_cluster[n_events] = k;
  }
  n_clusters = 9;
  std::string out = write_out();
  EXPECT_EQ(get32(out, 16384 + 12), 5);            // the first of the slot's events
  EXPECT_EQ(get32(out, 16384 + 304 + 12), 0);      // none in the slot
  EXPECT_EQ(get32(out, 16384 + 2 * 304 + 12), 7);  // 250 - 228 = 22
  EXPECT_EQ(get32(out, 16384 + 304 + 8), 40);      // the field as read
}

// A record's cell is the cluster of its first event (in list order) that
// is in a cluster, 0 only when none of its events is: a second crossing of
// a waveform that stays sorted while the first was taken out of its
// cluster keeps the record sorted. Read back from the bytes (the cell of
// record r at 16384 + 304 (r - 1) + 12).
TEST_F(NttExportTest, ARecordTakesTheCellOfItsFirstEventInACluster) {
  read_fixture(header() + record(1000, 40, 1, 0) + record(2000, 40, 2, 1) + record(3000, 40, 3, 2) +
               record(4000, 40, 1, 3));
  // Re-detected: the records' waveforms are 100..131, 164..195, 228..259
  // and 292..323.
  clear_event_list();
  for (auto [t, k] : std::vector<std::pair<int32_t, int32_t>>{
           {110, 0}, {120, 2},            // record 1: cluster 2
           {170, 3}, {180, 1},            // record 2: cluster 3, the first
           {230, 0}, {240, 0},            // record 3: none sorted
           {300, 0}, {310, 3}, {305, 1}}) {  // record 4: cluster 3, the lower number
    ASSERT_TRUE(append_event(t, 0.0f, 1));
    event_cluster[n_events] = k;
  }
  n_clusters = 3;
  const std::string out = write_out();
  ASSERT_EQ(out.size(), size_t(16384 + 4 * 304));
  std::vector<int32_t> cells;
  for (size_t r = 0; r < 4; ++r) cells.push_back(get32(out, 16384 + 304 * r + 12));
  EXPECT_EQ(cells, (std::vector<int32_t>{2, 3, 0, 3}));
}

// A record's cell is the cluster of its own event, the one read from it,
// wherever realignment has put the event since: record 2's event (read at
// 180, its waveform 164..195) lies at 153, 11 samples before its record.
TEST_F(NttExportTest, EachRecordKeepsItsOwnEvent) {
  read_fixture(header() + record(1000, 40, 1, 0) + record(2000, 40, 2, 1) + record(3000, 40, 3, 2));
  EXPECT_EQ(std::vector<int32_t>(initial_event_time.data() + 1, initial_event_time.data() + 4),
            (std::vector<int32_t>{116, 180, 244}));
  event_time[2] = 153;
  event_time[3] = 259;  // record 3's last waveform sample
  std::string out = write_out();
  EXPECT_EQ(get32(out, 16384 + 12), 1);
  EXPECT_EQ(get32(out, 16384 + 304 + 12), 2);
  EXPECT_EQ(get32(out, 16384 + 2 * 304 + 12), 3);
}

TEST_F(NttExportTest, NoRecordsWritesTheHeaderOnly) {
  read_fixture(header() + record(1000, 40, 1, 0));
  n_ntt_records = 0;
  std::string out = write_out();
  EXPECT_EQ(out, header());
}

TEST_F(NttExportTest, ExportCommandReportsSuccessAndFailure) {
  std::string in = read_fixture(header() + record(1000, 40, 1, 0) + record(2000, 40, 2, 1));
  int recent_calls = 0;
  program_hooks.update_recent_file_list = [&] { ++recent_calls; };
  std::string path = (folder_ / "sorted.ntt").string();
  responder_.expect_file_dialog(path);
  responder_.expect_message_box(platform::answer_ok, "Neuralynx .NTT recording data saved");
  bool ok = false;
  write_neuralynx_ntt_file(ok, nullptr, 0);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(recording_file_path, path);
  EXPECT_EQ(export_file_name, path);
  EXPECT_EQ(recent_calls, 1);

  // Over the file it came from, with a write that fails: the file stays,
  // the recording file does not change, no success message.
  const std::string before = slurp(in);
  recording_file_path = in;
  responder_.expect_file_dialog(in);
  responder_.expect_message_box(platform::answer_ok, "Error saving Neuralynx .ntt data");
  platform::set_write_failure_after_bytes_for_tests(10000);
  write_neuralynx_ntt_file(ok, nullptr, 0);
  platform::set_write_failure_after_bytes_for_tests(-1);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_EQ(slurp(in), before);
  EXPECT_EQ(recording_file_path, in);
  EXPECT_EQ(recent_calls, 1);
  for (const auto& e : fs::directory_iterator(folder_)) EXPECT_NE(e.path().filename().string()[0], '.');

  // Cancel: nothing.
  responder_.expect_file_dialog("");
  write_neuralynx_ntt_file(ok, nullptr, 0);
  EXPECT_FALSE(ok);
}

}  // namespace
