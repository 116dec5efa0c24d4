// Blackrock NEV export: units of clusters per centre channel, the comment
// mark, the byte-exact copy with new units, pairing through the channel map
// and in the continuous layout, the save dialog's ends (cancel, a failing
// write, the source replaced by its own copy), and a round trip through the
// real file of the shared test data.
#include <array>
#include <map>
#include <set>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "formats/blackrock_nev.h"
#include "formats/blackrock_nev_export.h"
#include "formats/neuroscope_events.h"
#include "formats/plexon_export.h"
#include "in_process_read.h"
#include "nev_fixture.h"
#include "platform/file_writer.h"
#include "replaced_hook.h"

namespace fs = std::filesystem;

namespace {

class NevExportTest : public ReaderTest {
 protected:
  ReplacedHook<ProgramHooks> keep_hooks_{program_hooks};
  void SetUp() override {
    ReaderTest::SetUp();
    recording_format = format_nev;
    export_file_name.clear();
  }
  void TearDown() override {
    platform::set_write_failure_after_bytes_for_tests(-1);
    n_template_channels.fill(0);
    ReaderTest::TearDown();
  }
  // Writes the fixture as `name` and reads it as the recording in memory.
  std::string open(const NevSpec& s, const std::string& name = "rec.nev") {
    return open_bytes(build_nev(s), name);
  }
  // The electrode configuration (no_config_file, n_channels, channel_map)
  // is the caller's.
  std::string open_bytes(const std::string& bytes, const std::string& name) {
    bool config_off = no_config_file;
    int32_t configured = n_channels;
    close_recording();
    no_config_file = config_off;
    n_channels = configured;
    data_file_path = write(name, bytes);
    bool failed = true, aborted = true;
    read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
    EXPECT_FALSE(failed) << last_nev_refusal;
    recording_file_path = data_file_path;
    return data_file_path;
  }
  bool copy_to(const std::string& target) {
    std::string reason;
    bool ok = copy_nev_with_units(recording_file_path, target, reason, nullptr, 0);
    EXPECT_TRUE(ok || !reason.empty());
    return ok;
  }
  // Closes the recording and reads `path` as it would be opened again;
  // whether the read succeeded.
  static bool reopen(const std::string& path) {
    close_recording();
    data_file_path = path;
    bool failed = true, aborted = true;
    read_blackrock_nev_file(path, failed, aborted, nullptr, 0);
    return !failed;
  }
  // Export > Sorted spike files as .nev to `target` (the save dialog's
  // answer), the box that ends it answered; whether it says it saved.
  bool export_through_the_command(const std::string& target, const std::string& box) {
    responder_.expect_file_dialog(target);
    responder_.expect_message_box(platform::answer_ok, box);
    bool saved = false;
    write_blackrock_nev_file(saved, nullptr, 0);
    return saved;
  }
  static void set_centre(int32_t k, int32_t c) {
    ASSERT_TRUE(ensure_template_channels());
    n_template_channels[k] = 1;
    template_channels(k, 1) = c;
  }
  // Files in the scratch folder.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.insert(e.path().filename().string());
    return names;
  }
  static size_t packet_at(const NevSpec& s, size_t n) {  // byte of packet n (from 0)
    return 336 + 32 * (s.electrodes.size() + s.other_headers.size()) + n * size_t(s.packet_bytes);
  }
};

TEST_F(NevExportTest, ClustersWithOneCentreChannelAreItsUnitsInClusterOrder) {
  n_clusters = 8;
  for (auto [k, c] : std::vector<std::pair<int, int>>{{1, 5}, {2, 1}, {3, 4}, {4, 5}, {5, 1}, {6, 2}, {7, 4}, {8, 5}})
    set_centre(k, c);
  std::vector<int32_t> unit, per_channel;
  nev_units_of_clusters(unit, per_channel);
  EXPECT_EQ(unit, (std::vector<int32_t>{0, 1, 1, 1, 2, 2, 1, 2, 3}));
  EXPECT_EQ(per_channel[4], 2);  // clusters 3 and 7
  EXPECT_EQ(per_channel[5], 3);
  EXPECT_EQ(per_channel[3], 0);
}

TEST_F(NevExportTest, ClustersWithoutTemplatesTakeTheChannelOfMostOfTheirEvents) {
  n_channels = 4;
  ASSERT_TRUE(ensure_event_capacity(6));
  const int chan[] = {2, 3, 3, 1, 4, 4}, clus[] = {1, 1, 1, 2, 3, 3};
  for (int i = 0; i < 6; ++i) {
    event_channel[i + 1] = chan[i];
    event_cluster[i + 1] = clus[i];
  }
  n_events = 6;
  n_clusters = 4;  // cluster 4 has no events and no template: no unit
  set_centre(2, 3);  // a template wins over the events
  std::vector<int32_t> unit, per_channel;
  nev_units_of_clusters(unit, per_channel);
  EXPECT_EQ(unit, (std::vector<int32_t>{0, 1, 2, 1, 0}));
  EXPECT_EQ(per_channel[3], 2);
  EXPECT_EQ(per_channel[4], 1);
}

TEST_F(NevExportTest, TheCommentMark) {
  struct Case {
    std::string comment;
    bool marked;
    size_t at;
    const char* why;
  };
  const Case cases[] = {
      {"", true, 0, "an empty comment"},
      {"session 4", true, 9, "after the text"},
      {std::string(231, 'x'), true, 231, "the last place the mark fits"},
      {std::string(232, 'x'), false, 0, "no NUL within the first 232 bytes"},
      {"x\r\nCreated by Brindlewick", false, 0, "already marked"},
      {"Recorded by Bruno", false, 0, "holds the seven characters of the test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    unsigned char comment[256] = {};
    std::memcpy(comment, c.comment.data(), c.comment.size());
    unsigned char before[256];
    std::memcpy(before, comment, 256);
    mark_nev_comment(comment);
    if (!c.marked) {
      EXPECT_EQ(std::memcmp(comment, before, 256), 0);
      continue;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(comment + c.at), 24), "\r\nCreated by Brindlewick");
    EXPECT_EQ(comment[c.at + 24], 0);
    EXPECT_EQ(std::memcmp(comment, before, c.at), 0);
  }
}

TEST_F(NevExportTest, TheCopyChangesOnlyUnitsCountsAndTheComment) {
  NevSpec s;
  s.electrodes = {{1, 250}, {2, 250}, {7, 250}};
  s.other_headers = {"NEUEVLBL", "ODDHEADR"};
  s.packets = {{10, 1, 0}, {20, 2, 5}, {30, 0, 9}, {40, 1, 0}, {50, 2, 0}, {60, 9, 3}, {70, 1, 0}, {80, 7, 0}};
  const std::string source = open(s);
  const std::string before = build_nev(s);
  ASSERT_EQ(n_events, 6);
  // Events (in file order of their packets): 1:e1, 2:e2, 3:e1, 4:e2, 5:e1, 6:e7.
  n_clusters = 3;
  event_cluster[1] = 2;  // unit 1 on channel 1 (cluster 2 is channel 1's first)
  event_cluster[3] = 2;
  event_cluster[2] = 3;  // channel 2
  event_cluster[4] = 0;  // in no cluster: unit 0
  event_cluster[5] = 1;  // cluster 1 on channel 1 as well: unit 1, cluster 2 becomes unit 2
  delete_event(6);       // its waveform has no event any more: unit 255
  set_centre(1, 1);
  set_centre(2, 1);
  set_centre(3, 2);
  const std::string target = (folder_ / "out.nev").string();
  ASSERT_TRUE(copy_to(target));
  const std::string after = file_bytes(target);
  ASSERT_EQ(after.size(), before.size());
  std::map<size_t, uint8_t> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed[i] = uint8_t(after[i]);
  const size_t comment = 76 + std::string("fixture comment").size();
  std::map<size_t, uint8_t> expected = {
      {336 + 20, 2},                   // electrode 1: two units
      {336 + 32 + 20, 1},              // electrode 2: one unit
      {packet_at(s, 0) + 6, 2},        // cluster 2 -> unit 2
      {packet_at(s, 1) + 6, 1},        // cluster 3 -> unit 1 of channel 2 (was 5)
      {packet_at(s, 3) + 6, 2},
      {packet_at(s, 4) + 6, 0},        // no cluster (was 0: unchanged, listed below only if it changed)
      {packet_at(s, 6) + 6, 1},        // cluster 1
      {packet_at(s, 7) + 6, 255},      // no event
  };
  expected.erase(packet_at(s, 4) + 6);
  const std::string mark = "\r\nCreated by Brindlewick";
  for (size_t i = 0; i < mark.size(); ++i) expected[comment + i] = uint8_t(mark[i]);
  EXPECT_EQ(changed, expected);
  EXPECT_TRUE(run_log_contains("Unrecognised packet id = 9"));
  EXPECT_EQ(file_bytes(source), before);  // the source is untouched

  // Read back: the same partition of the waveforms.
  recording_file_path = target;
  close_recording();
  data_file_path = target;
  bool failed = true, aborted = true;
  read_blackrock_nev_file(target, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(n_events, 5);  // the unit-255 waveform gives no event
  EXPECT_EQ(event_cluster[1], event_cluster[3]);
  EXPECT_NE(event_cluster[1], event_cluster[5]);
  EXPECT_NE(event_cluster[1], 0);
  EXPECT_NE(event_cluster[2], 0);
  EXPECT_EQ(event_cluster[4], 0);
}

// Events moved out of their waveform's slot, even into the slot of the
// next waveform (as realignment moved them before events kept to their
// records, and as work files of that time hold them): each event keeps the
// time it was read at, which names its packet. Lists without that time
// (saved before events kept it) are paired by the slot their positions lie
// in.
TEST_F(NevExportTest, RealignedEventsKeepTheirPackets) {
  NevSpec s;  // S = 48: slots of 96 samples from 100, events at slot + 24
  s.packets = {{10, 1, 1}, {20, 1, 1}, {30, 1, 2}, {40, 2, 1}, {50, 1, 2}};
  open(s);
  ASSERT_EQ(n_events, 5);
  // Events 1, 2, 3, 5 on channel 1 at 124, 220, 316, 412; event 4 on channel 2 at 124.
  EXPECT_EQ(std::vector<int32_t>(initial_event_time.data() + 1, initial_event_time.data() + 6),
            (std::vector<int32_t>{124, 220, 316, 124, 412}));
  n_clusters = 3;
  const int32_t cluster[] = {1, 2, 2, 3, 1};
  for (int i = 0; i < 5; ++i) event_cluster[i + 1] = cluster[i];
  set_centre(1, 1);
  set_centre(2, 1);
  set_centre(3, 2);
  event_time[1] += 30;   // beyond its slot's window (slot + 0..48)
  event_time[2] += 80;   // into the window of the third waveform's slot
  event_time[5] -= 7;
  struct Case {
    const char* what;
    bool read_times_kept;
    std::vector<int> units;  // of the five packets
  };
  const Case cases[] = {
      {"events keep their packets", true, {1, 2, 2, 1, 1}},
      // By the slot each event's position lies in (record k's slot is its
      // waveform and the empty half after it): event 1 (at 154) is still
      // in record 1's slot, event 2 (at 300) in record 3's, before event
      // 3; nothing is left in record 2's.
      {"a list without read times", false, {1, 255, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.read_times_kept)
      for (int32_t i = 1; i <= n_events; ++i) initial_event_time[i] = 0;
    const std::string target = (folder_ / "out.nev").string();
    ASSERT_TRUE(copy_to(target));
    const std::string after = file_bytes(target);
    std::vector<int> units;
    for (size_t n = 0; n < 5; ++n) units.push_back(uint8_t(after[packet_at(s, n) + 6]));
    EXPECT_EQ(units, c.units);
  }
}

// After Event detection the events are the detection's, each kept with
// the time it was found at (as the detection keeps it): a packet takes the
// unit of the first event detected in its waveform's record that is in a
// cluster, wherever realignment has put the event since; 0 when none of
// them is, 255 for a record without an event. The copy reads back with the
// same partition of its waveforms.
TEST_F(NevExportTest, DetectedEventsGiveTheirRecordsTheirUnits) {
  NevSpec s;  // S = 48: record k's waveform at 100 + 96 (k - 1), 48 samples
  s.packets = {{10, 1, 0}, {20, 2, 0}, {30, 1, 0}, {40, 1, 0}, {50, 2, 0}};
  open(s);
  ASSERT_EQ(n_events, 5);
  // Electrode 1's records 1, 2, 3 at 100, 196, 292; electrode 2's 1, 2 at 100, 196.
  struct Detected {
    int32_t time, channel, cluster;
  };
  const Detected detected[] = {
      {110, 1, 2},  // electrode 1 record 1
      {130, 2, 3},  // electrode 2 record 1
      {200, 1, 1},  // electrode 1 record 2, realigned below to 190 (record 1's slot)
      {300, 1, 0},  // electrode 1 record 3, in no cluster: the record's first event
      {320, 1, 2},  // electrode 1 record 3, a second event of the record, sorted: its unit
  };
  clear_event_list();
  for (const Detected& d : detected) {
    ASSERT_TRUE(append_event(d.time, 0.0f, d.channel));
    event_cluster[n_events] = d.cluster;
  }
  copy_initial_event_times();
  event_time[3] = 190;
  n_clusters = 3;
  set_centre(1, 1);  // electrode 1's units: cluster 1 is unit 1, cluster 2 unit 2
  set_centre(2, 1);
  set_centre(3, 2);  // electrode 2's unit 1
  const std::string target = (folder_ / "out.nev").string();
  ASSERT_TRUE(copy_to(target));
  const std::string after = file_bytes(target);
  std::vector<int> units;
  for (size_t n = 0; n < 5; ++n) units.push_back(uint8_t(after[packet_at(s, n) + 6]));
  EXPECT_EQ(units, (std::vector<int>{2, 1, 1, 2, 255}));

  // Reopened: packets with units 0..254 give events; units stack channel
  // by channel (electrode 1's units 1 and 2 are clusters 1 and 2,
  // electrode 2's unit 1 is cluster 3).
  ASSERT_TRUE(reopen(target));
  ASSERT_EQ(n_events, 4);
  EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + 5), (std::vector<int32_t>{2, 3, 1, 2}));
}

// In the layout at the waveforms' times (slot start = the time stamp at
// 30 kHz) detected events are found by the slot window, whatever time they
// were detected at.
TEST_F(NevExportTest, DetectedEventsFindTheirPacketsInTheContinuousLayout) {
  treat_event_based_as_continuous = true;
  NevSpec s;
  s.packets = {{1000, 1, 0}, {2000, 1, 0}, {1500, 2, 0}};
  open(s);
  clear_event_list();
  for (auto [t, c, k] : std::vector<std::array<int32_t, 3>>{{1010, 1, 1}, {2040, 1, 2}, {1600, 2, 1}}) {
    ASSERT_TRUE(append_event(t, 0.0f, c));
    event_cluster[n_events] = k;
  }
  copy_initial_event_times();
  n_clusters = 2;
  set_centre(1, 1);
  set_centre(2, 1);
  const std::string target = (folder_ / "out.nev").string();
  ASSERT_TRUE(copy_to(target));
  const std::string after = file_bytes(target);
  EXPECT_EQ(uint8_t(after[packet_at(s, 0) + 6]), 1);
  EXPECT_EQ(uint8_t(after[packet_at(s, 1) + 6]), 2);
  EXPECT_EQ(uint8_t(after[packet_at(s, 2) + 6]), 255) << "100 samples after its slot start: beyond 0..S";
}

TEST_F(NevExportTest, PacketsFindTheirEventsThroughTheChannelMap) {
  NevSpec s;
  s.electrodes = {{1, 250}, {2, 250}, {3, 250}};
  s.packets = {{10, 3, 0}, {20, 2, 0}, {30, 1, 0}, {40, 3, 0}};
  no_config_file = false;
  n_channels = 2;
  channel_map[1] = 0;
  channel_map[2] = 2;
  channel_map[3] = 1;
  open(s);
  ASSERT_EQ(n_events, 3);
  n_clusters = 2;
  event_cluster[1] = 1;  // electrode 3's first waveform, channel 1
  event_cluster[2] = 2;  // electrode 2, channel 2
  event_cluster[3] = 1;  // electrode 3's second
  set_centre(1, 1);
  set_centre(2, 2);
  const std::string target = (folder_ / "out.nev").string();
  ASSERT_TRUE(copy_to(target));
  const std::string after = file_bytes(target);
  EXPECT_EQ(uint8_t(after[packet_at(s, 0) + 6]), 1);
  EXPECT_EQ(uint8_t(after[packet_at(s, 1) + 6]), 1);
  EXPECT_EQ(uint8_t(after[packet_at(s, 2) + 6]), 0);  // electrode 1 is not read: copied
  EXPECT_EQ(uint8_t(after[packet_at(s, 3) + 6]), 1);
  EXPECT_EQ(uint8_t(after[336 + 2 * 32 + 20]), 1);   // electrode 3 (channel 1): one unit
  EXPECT_EQ(uint8_t(after[336 + 20]), 0);            // electrode 1 keeps its byte
  for (int f = 1; f <= 3; ++f) channel_map[f] = 0;
}

TEST_F(NevExportTest, PacketsFindTheirEventsInTheContinuousLayout) {
  treat_event_based_as_continuous = true;
  NevSpec s;
  s.packets = {{16777217, 1, 0}, {300, 1, 0}, {600, 2, 0}};
  open(s);
  ASSERT_EQ(n_events, 3);
  n_clusters = 2;
  event_cluster[1] = 2;
  event_cluster[2] = 1;
  event_cluster[3] = 0;
  set_centre(1, 1);
  set_centre(2, 1);
  const std::string target = (folder_ / "out.nev").string();
  ASSERT_TRUE(copy_to(target));
  const std::string after = file_bytes(target);
  EXPECT_EQ(uint8_t(after[packet_at(s, 0) + 6]), 2);
  EXPECT_EQ(uint8_t(after[packet_at(s, 1) + 6]), 1);
  EXPECT_EQ(uint8_t(after[packet_at(s, 2) + 6]), 0);
}

TEST_F(NevExportTest, ExportingOverTheRecordingLeavesOneFile) {
  NevSpec s;
  s.packets = {{10, 1, 0}, {20, 2, 0}};
  const std::string source = open(s);
  n_clusters = 1;
  event_cluster[2] = 1;
  set_centre(1, 2);
  int recent = 0;
  program_hooks.update_recent_file_list = [&] { ++recent; };
  responder_.expect_file_dialog(source);
  responder_.expect_message_box(platform::answer_ok, "Blackrock .nev recording data saved");
  bool saved = false;
  write_blackrock_nev_file(saved, nullptr, 0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(files(), (std::set<std::string>{"rec.nev"}));
  EXPECT_EQ(uint8_t(file_bytes(source)[packet_at(s, 1) + 6]), 1);
  EXPECT_EQ(recording_file_path, source);
  EXPECT_EQ(export_file_name, source);
  EXPECT_EQ(recent, 0);

  // A second export over it gets no second mark.
  responder_.expect_file_dialog(source);
  responder_.expect_message_box(platform::answer_ok, "saved");
  write_blackrock_nev_file(saved, nullptr, 0);
  const std::string twice = file_bytes(source);
  EXPECT_EQ(twice.find("Created by Brindlewick"), twice.rfind("Created by Brindlewick"));
}

TEST_F(NevExportTest, ACopyUnderAnotherNameBecomesTheRecordingFile) {
  NevSpec s;
  s.packets = {{10, 1, 0}};
  open(s);
  int recent = 0;
  program_hooks.update_recent_file_list = [&] { ++recent; };
  const std::string target = (folder_ / "sorted.nev").string();
  EXPECT_TRUE(export_through_the_command(target, "Blackrock .nev recording data saved"));
  EXPECT_EQ(recording_file_path, target);
  EXPECT_EQ(data_file_path, target);
  EXPECT_EQ(export_file_name, target);
  EXPECT_EQ(recent, 1);
}

TEST_F(NevExportTest, FailuresLeaveTheSourceIntactAndSaySo) {
  NevSpec s;
  for (int k = 0; k < 40; ++k) s.packets.push_back({uint32_t(10 * k), 1 + k % 2, 0});
  const std::string source = open(s);
  const std::string before = file_bytes(source);
  n_clusters = 1;
  event_cluster[1] = 1;
  set_centre(1, 1);
  bool saved = true;
  {
    SCOPED_TRACE("cancel");
    responder_.expect_file_dialog("");
    write_blackrock_nev_file(saved, nullptr, 0);
    EXPECT_FALSE(saved);
  }
  {
    SCOPED_TRACE("a write fails over the source");
    platform::set_write_failure_after_bytes_for_tests(1000);
    responder_.expect_file_dialog(source);
    responder_.expect_message_box(platform::answer_ok, "Error saving Blackrock .nev data");
    write_blackrock_nev_file(saved, nullptr, 0);
    platform::set_write_failure_after_bytes_for_tests(-1);
    EXPECT_FALSE(saved);
    EXPECT_EQ(file_bytes(source), before);
    EXPECT_EQ(files(), (std::set<std::string>{"rec.nev"}));
    EXPECT_EQ(export_file_name, "");
  }
  {
    SCOPED_TRACE("the recording file is gone");
    fs::rename(source, folder_ / "moved.nev");
    responder_.expect_file_dialog((folder_ / "out.nev").string());
    responder_.expect_message_box(platform::answer_ok, "Error saving Blackrock .nev data");
    write_blackrock_nev_file(saved, nullptr, 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(files(), (std::set<std::string>{"moved.nev"}));
  }
  {
    SCOPED_TRACE("the recording file is not a NEV file");
    write("rec.nev", "not a nev file at all");
    responder_.expect_file_dialog((folder_ / "out.nev").string());
    responder_.expect_message_box(platform::answer_ok, "Error saving Blackrock .nev data");
    write_blackrock_nev_file(saved, nullptr, 0);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(folder_ / "out.nev"));
  }
}

// The unit byte of every packet of a .nev file, parsed from its bytes:
// the packet size at offset 16, the count X of extended headers at 332,
// the packets after the 336-byte header and X headers of 32 bytes.
std::vector<int> parsed_units(const std::string& b) {
  auto i32 = [&b](size_t at) {
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24);
  };
  std::vector<int> units;
  if (b.size() < 336) return units;
  const size_t B = size_t(i32(16)), X = size_t(i32(332));
  for (size_t at = 336 + 32 * X; B > 0 && at + B <= b.size(); at += B) units.push_back(uint8_t(b[at + 6]));
  return units;
}

// A packet takes the unit of the first event (the lowest-numbered) of its
// record that is in a cluster; 0 only when none of its events is, 255 when
// it holds none. In the layout at the waveforms' times a packet's record
// is its slot: its own event (read at its slot start + 24) and the events
// of slot .. slot + 48 that are no other packet's own; packets of one time
// stamp keep one own event each, and an event that another packet owns
// (an overlapping slot) is not the slot's.
TEST_F(NevExportTest, ARecordTakesTheUnitOfItsFirstEventInACluster) {
  struct Event {
    int32_t channel, time, read_at, cluster;  // read_at: initial_event_time
  };
  struct Case {
    const char* what;
    bool at_their_times;
    std::vector<NevPacket> packets;
    std::vector<Event> events;
    std::vector<int> units;
  };
  const Case cases[] = {
      // S = 48: electrode 1's records at 100, 196, 292, 388; electrode 2's
      // first at 100. Clusters 1 and 2 are electrode 1's units 1 and 2,
      // cluster 3 electrode 2's unit 1.
      {"records",
       false,
       {{10, 1, 0}, {20, 1, 0}, {30, 1, 0}, {40, 1, 0}, {50, 2, 0}},
       {{1, 110, 110, 0},    // record 1: a crossing in no cluster ...
        {1, 190, 120, 1},    // ... and a sorted one, realigned since: cluster 1
        {1, 200, 200, 2},    // record 2: cluster 2 first ...
        {1, 210, 210, 1},    // ... then cluster 1
        {1, 300, 300, 0},    // record 3: two events in no cluster
        {1, 320, 320, 0},
        {2, 130, 130, 3}},   // record 4 holds none; electrode 2's record 1
       {1, 2, 0, 255, 1}},
      // Slot start = the time stamp (30 kHz both): packets at 1000 (twice),
      // 2000, 2010, 3000, 4000 and 5000 on electrode 1.
      {"waveforms at their times",
       true,
       {{1000, 1, 0}, {1000, 1, 0}, {2000, 1, 0}, {2010, 1, 0}, {3000, 1, 0}, {4000, 1, 0}, {5000, 1, 0}},
       {{1, 1024, 1024, 0},   // the first packet's own, in no cluster
        {1, 1024, 1024, 1},   // the second's: one own event each
        {1, 2024, 2024, 0},   // the third's own, in no cluster ...
        {1, 2034, 2034, 2},   // ... this one lies in its slot but is the fourth's own
        {1, 3024, 3024, 0},   // detected where the fifth's own would be, in no cluster ...
        {1, 3030, 3030, 1},   // ... and a sorted one in its slot
        {1, 4003, 4003, 0},   // the sixth's slot: three detected events,
        {1, 4040, 4040, 2},   // the lowest-numbered sorted one is cluster 2's
        {1, 4010, 4010, 1}},  // the seventh's slot holds none
       {0, 1, 0, 2, 1, 2, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    treat_event_based_as_continuous = c.at_their_times;
    NevSpec s;
    s.packets = c.packets;
    open(s);
    clear_event_list();
    for (const Event& e : c.events) {
      ASSERT_TRUE(append_event(e.time, 0.0f, e.channel));
      event_cluster[n_events] = e.cluster;
      initial_event_time[n_events] = e.read_at;
    }
    n_clusters = 3;
    set_centre(1, 1);
    set_centre(2, 1);
    set_centre(3, 2);
    const std::string target = (folder_ / "out.nev").string();
    ASSERT_TRUE(copy_to(target));
    EXPECT_EQ(parsed_units(file_bytes(target)), c.units);
    treat_event_based_as_continuous = false;
  }
}

// The layout is the one the recording was read in: a .nev read in the
// layout of waveform records and exported after the preference was
// ticked keeps every packet's unit, and its .evt lines are the records'
// time stamps; one read with its waveforms at their times and exported
// after the preference was cleared pairs its packets by their times. The
// preference takes effect at the next read.
TEST_F(NevExportTest, TheLayoutReadDecidesThePairingWhateverThePreferenceSaysAfterIt) {
  NevSpec s;  // 1 s, 1.5 s (electrode 2), 2 s and 3 s at 30 kHz
  s.packets = {{30000, 1, 0}, {45000, 2, 0}, {60000, 1, 0}, {90000, 1, 0}};
  struct Case {
    bool at_their_times;
    const char* evt;
  };
  const Case cases[] = {
      {false, "    1000.00   1   1\n    1500.00   2   3\n    2000.00   1   2\n    3000.00   1   1\n"},
      {true, "    1000.80   1   1\n    1500.80   2   3\n    2000.80   1   2\n    3000.80   1   1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at_their_times ? "read at their times, preference cleared" : "read in records, preference ticked");
    treat_event_based_as_continuous = c.at_their_times;
    open(s);
    ASSERT_EQ(n_events, 4);
    treat_event_based_as_continuous = !c.at_their_times;
    n_clusters = 3;
    const int32_t cluster[] = {1, 3, 2, 1};
    for (int32_t i = 1; i <= 4; ++i) event_cluster[i] = cluster[i - 1];
    set_centre(1, 1);
    set_centre(2, 1);
    set_centre(3, 2);
    const std::string target = (folder_ / "out.nev").string();
    ASSERT_TRUE(copy_to(target));
    EXPECT_EQ(parsed_units(file_bytes(target)), (std::vector<int>{1, 1, 2, 1}));
    std::string reason;
    const std::string evt = (folder_ / "out.evt").string();
    ASSERT_TRUE(write_neuroscope_event_file(evt, reason, nullptr, 0)) << reason;
    EXPECT_EQ(file_bytes(evt), c.evt);
    // Reopened (now in the layout the preference gives): every packet is
    // an event, in the partition exported.
    ASSERT_TRUE(reopen(target));
    ASSERT_EQ(n_events, 4);
    EXPECT_EQ(waveforms_at_their_times, !c.at_their_times);
    EXPECT_EQ(std::vector<int32_t>(event_cluster.data() + 1, event_cluster.data() + 5),
              (std::vector<int32_t>{1, 3, 2, 1}));
    treat_event_based_as_continuous = false;
  }
}

// The .nev export copies the .nev file read, or the one it wrote last,
// whatever the .plx export made the recording file since: to a new name,
// and over the file read itself. The copy becomes the recording file and
// the .nev file of the next export.
TEST_F(NevExportTest, ANevExportFollowsAPlxExport) {
  NevSpec s;
  s.packets = {{10, 1, 0}, {20, 2, 0}, {30, 1, 0}};
  int recent = 0;  // the program's own recent-file list stays untouched
  program_hooks.update_recent_file_list = [&] { ++recent; };
  for (const char* name : {"sorted.nev", "rec.nev"}) {
    SCOPED_TRACE(name);
    recent = 0;
    const std::string source = open(s);
    ASSERT_EQ(nev_file_path, source);
    const std::string before = file_bytes(source);
    n_clusters = 2;
    const int32_t cluster[] = {1, 2, 0};
    for (int32_t i = 1; i <= 3; ++i) event_cluster[i] = cluster[i - 1];
    set_centre(1, 1);
    set_centre(2, 2);
    const std::string plx = (folder_ / "spikes.plx").string();
    responder_.expect_file_dialog(plx);
    responder_.expect_message_box(platform::answer_ok, "Plexon recording data saved");
    bool saved = false;
    write_plexon_plx_file(saved, nullptr, 0);
    ASSERT_TRUE(saved);
    ASSERT_EQ(recording_file_path, plx);
    EXPECT_EQ(nev_file_path, source) << "another format's export leaves it";

    const std::string target = (folder_ / name).string();
    EXPECT_TRUE(export_through_the_command(target, "Blackrock .nev recording data saved"));
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_EQ(parsed_units(file_bytes(target)), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(recording_file_path, target);
    EXPECT_EQ(recent, 1) << "the recording file it names now";
    EXPECT_EQ(nev_file_path, target);
    EXPECT_EQ(export_file_name, target);
    EXPECT_EQ(file_bytes(source).size(), before.size());
    // The new .plx comes with the configuration its read looks for.
    std::set<std::string> expected = {"rec.nev", "spikes.plx", "spikes.cfg", name};
    EXPECT_EQ(files(), expected);
    fs::remove(folder_ / "spikes.plx");
    fs::remove(folder_ / "spikes.cfg");
    fs::remove(folder_ / "sorted.nev");
  }
}

// The real file: clusters set on its 964 events, exported over a copy of
// it, read back.
TEST_F(NevExportTest, RoundTripThroughTheRealFile) {
  fs::path real = fs::path(BW_SHARED_DIR) / "data/formats/blackrock/spec2_3/FileSpec2.3001.nev";
  if (!fs::exists(real)) GTEST_SKIP() << real << " is not present";
  const std::string source = open_bytes(file_bytes(real.string()), "real.nev");
  ASSERT_EQ(n_events, 964);
  // Channel c's events alternate between two clusters, in channel order:
  // channel 1 gets clusters 1 and 2, channel 3 clusters 3 and 4, ...
  std::map<int32_t, int32_t> seen;
  n_clusters = 8;
  for (int32_t i = 1; i <= n_events; ++i) {
    int32_t c = event_channel[i];
    int32_t base = (c - 1);  // 0, 2, 4, 6 for channels 1, 3, 5, 7
    event_cluster[i] = base + 1 + (seen[c]++ % 3 == 0 ? 1 : 0);
  }
  std::vector<int32_t> clusters_before;
  for (int32_t i = 1; i <= n_events; ++i) clusters_before.push_back(event_cluster[i]);
  std::vector<int32_t> channels_before, times_before;
  for (int32_t i = 1; i <= n_events; ++i) {
    channels_before.push_back(event_channel[i]);
    times_before.push_back(event_time[i]);
  }
  responder_.expect_file_dialog(source);
  responder_.expect_message_box(platform::answer_ok, "Blackrock .nev recording data saved");
  bool saved = false;
  write_blackrock_nev_file(saved, nullptr, 0);
  ASSERT_TRUE(saved);
  EXPECT_EQ(files(), (std::set<std::string>{"real.nev"}));
  const std::string bytes = file_bytes(source);
  EXPECT_EQ(bytes.find("Created by Brindlewick"), size_t(76 + 2));
  EXPECT_EQ(bytes.find("Created by Brindlewick"), bytes.rfind("Created by Brindlewick"));
  // Unit counts of the NEUEVWAV headers: 2 on electrodes 1, 3, 5, 7, else 0.
  for (int32_t i = 0; i < 434; ++i) {
    size_t at = 336 + 32 * size_t(i);
    if (bytes.compare(at, 8, "NEUEVWAV") != 0) continue;
    int32_t e = int16_t(uint16_t(uint8_t(bytes[at + 8]) | (uint8_t(bytes[at + 9]) << 8)));
    EXPECT_EQ(uint8_t(bytes[at + 20]), (e <= 7 && e % 2 == 1) ? 2 : 0) << e;
  }
  // Read back: the same events, the same partition.
  close_recording();
  data_file_path = source;
  bool failed = true, aborted = true;
  read_blackrock_nev_file(source, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  ASSERT_EQ(n_events, 964);
  std::map<int32_t, int32_t> relabel;
  for (int32_t i = 1; i <= n_events; ++i) {
    ASSERT_EQ(event_channel[i], channels_before[size_t(i - 1)]);
    ASSERT_EQ(event_time[i], times_before[size_t(i - 1)]);
    auto [it, fresh] = relabel.emplace(clusters_before[size_t(i - 1)], event_cluster[i]);
    ASSERT_EQ(it->second, event_cluster[i]) << i;
  }
  EXPECT_EQ(relabel.size(), 8u);
  EXPECT_EQ(n_clusters, 8);
}

// The real file after a detection: each waveform's event is put where a
// detection finds it (somewhere in the record's waveform, the time kept as
// the detection keeps it), a third of them then moved by realignment to
// the sample before their record. The events of channel c (1, 3, 5, 7)
// alternate between clusters c and c + 1. Every packet is written with the
// unit of its own event's cluster, and the copy reopens with that
// partition.
TEST_F(NevExportTest, DetectedEventsOfTheRealFileReopenWithTheirClusters) {
  fs::path real = fs::path(BW_SHARED_DIR) / "data/formats/blackrock/spec2_3/FileSpec2.3001.nev";
  if (!fs::exists(real)) GTEST_SKIP() << real << " is not present";
  const std::string source = open_bytes(file_bytes(real.string()), "real.nev");
  ASSERT_EQ(n_events, 964);
  ASSERT_EQ(samples_per_event, 48);
  std::map<int32_t, int32_t> seen;
  std::vector<int32_t> channel(size_t(n_events) + 1), cluster(size_t(n_events) + 1);
  n_clusters = 8;
  for (int32_t i = 1; i <= n_events; ++i) {
    const int32_t c = event_channel[i], k = seen[c]++;
    const int32_t first = event_time[i] - 24;  // the record's first sample
    event_time[i] = first + (7 * i) % 48;
    initial_event_time[i] = event_time[i];
    if (i % 3 == 0) event_time[i] = first - 1;
    channel[size_t(i)] = c;
    cluster[size_t(i)] = c + (k % 2);  // channel c (1, 3, 5, 7): clusters c and c + 1
    event_cluster[i] = cluster[size_t(i)];
  }
  // Cluster c is channel c's unit 1, cluster c + 1 its unit 2.
  for (int32_t k = 1; k <= 8; ++k) set_centre(k, k - (k + 1) % 2);
  auto unit = [](int32_t k) { return k % 2 == 1 ? 1 : 2; };
  const std::string target = (folder_ / "sorted.nev").string();
  ASSERT_TRUE(copy_to(target));
  // The packets parsed from the layout: 336-byte header, 434 extended
  // headers of 32 bytes, packets of 104 bytes (electrode at 4, unit at 6).
  const std::string b = file_bytes(target);
  int32_t i = 0, differ = 0;
  for (size_t at = 336 + 434 * 32; at + 104 <= b.size(); at += 104) {
    const int32_t p = int16_t(uint16_t(uint8_t(b[at + 4]) | (uint8_t(b[at + 5]) << 8)));
    if (p < 1 || p > 128) continue;
    ++i;
    ASSERT_EQ(p, channel[size_t(i)]);
    differ += uint8_t(b[at + 6]) != unit(cluster[size_t(i)]);
  }
  EXPECT_EQ(i, 964);
  EXPECT_EQ(differ, 0);
  close_recording();
  data_file_path = target;
  bool failed = true, aborted = true;
  read_blackrock_nev_file(target, failed, aborted, nullptr, 0);
  ASSERT_FALSE(failed);
  ASSERT_EQ(n_events, 964);
  std::map<int32_t, int32_t> relabel;
  for (int32_t e = 1; e <= n_events; ++e) {
    auto [it, fresh] = relabel.emplace(cluster[size_t(e)], event_cluster[e]);
    ASSERT_EQ(it->second, event_cluster[e]) << e;
  }
  EXPECT_EQ(relabel.size(), 8u);
}

TEST_F(NevExportTest, AFailingWriteOverTheRealFileLeavesItIntact) {
  fs::path real = fs::path(BW_SHARED_DIR) / "data/formats/blackrock/spec2_3/FileSpec2.3001.nev";
  if (!fs::exists(real)) GTEST_SKIP() << real << " is not present";
  const std::string original = file_bytes(real.string());
  const std::string source = open_bytes(original, "real.nev");
  n_clusters = 1;
  for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = 1;
  platform::set_write_failure_after_bytes_for_tests(100000);
  responder_.expect_file_dialog(source);
  responder_.expect_message_box(platform::answer_ok, "Error saving Blackrock .nev data");
  bool saved = true;
  write_blackrock_nev_file(saved, nullptr, 0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(file_bytes(source), original);
  EXPECT_EQ(files(), (std::set<std::string>{"real.nev"}));
  for (const auto& seen : responder_.seen()) EXPECT_EQ(seen.text.find("saved"), std::string::npos) << seen.text;
}

}  // namespace
