// Neuroscope event export: the fixed-width line, times of long recordings,
// the whole file parsed back against the event list, and the dialog's ends
// (cancel, an empty list, a failing write).
#include <cstdio>
#include <set>
#include <sstream>

#include "core/event_list.h"
#include "core/recording_model.h"
#include "formats/neuroscope_events.h"
#include "in_process_read.h"
#include "platform/file_writer.h"
#include "reader_test_support.h"

namespace {

class EvtTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    sampling_frequency = 20000;
    // A continuous polytrode recording, whatever the tests before left:
    // the lines carry the events' positions.
    continuous_recording = true;
    electrode_type = 10;
    export_file_name.clear();
  }
  void TearDown() override {
    platform::set_write_failure_after_bytes_for_tests(-1);
    ReaderTest::TearDown();
  }
  void set_events(const std::vector<std::array<int32_t, 3>>& ev) {
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(int64_t(ev.size())));
    for (size_t i = 0; i < ev.size(); ++i) {
      event_time[int64_t(i) + 1] = ev[i][0];
      event_channel[int64_t(i) + 1] = ev[i][1];
      event_cluster[int64_t(i) + 1] = ev[i][2];
    }
    n_events = int32_t(ev.size());
  }
};

TEST_F(EvtTest, LinesOfFixedWidthFields) {
  struct Case {
    int32_t rate, time, channel, cluster;
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {20000, 20001, 3, 12, "    1000.05   3  12", "the worked example"},
      {20000, 1, 1, 0, "       0.05   1   0", "in no cluster"},
      {30000, 30000, 4096, 3999, "    1000.0040963999", "fields side by side when full"},
      {30000, 7, 2, -1, "       0.23   2  -1", "rounded to 2 decimals"},
      // 2^31 - 1 samples at 20 kHz: 29.8 hours, wider than 11 characters
      // (0.05 ms per sample as a float is 0.0500000007: 1.6 ms more).
      {20000, 2147483647, 5, 1, "107374183.95   5   1", "a wider time widens its field"},
      {1000, 2000000000, 1, 2, "2000000000.00   1   2", ""},
      {30000, 1, 12345, 123456, "       0.03********", "channel and cluster too wide: asterisks"},
      // The ms per sample in single precision (0.025 at 40 kHz is
      // 0.0250000004 as a float), the product in double: ties round up.
      {40000, 5, 1, 1, "       0.13   1   1", "0.125000002 ms, not 0.125"},
      {40000, 4785, 1, 1, "     119.63   1   1", "119.625002 ms"},
      {32556, 3539, 1, 1, "     108.70   1   1", "the float factor lies below 1000 / 32556"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    sampling_frequency = c.rate;
    EXPECT_EQ(neuroscope_event_line(neuroscope_event_time_ms(c.time), c.channel, c.cluster), c.line);
  }
}

TEST_F(EvtTest, TheFileParsedBackIsTheEventList) {
  sampling_frequency = 30000;
  // Out of time order: written in list order.
  set_events({{900000, 3, 2}, {30, 1, 0}, {108000000, 64, 17}, {29999, 2, 1}});
  const std::string path = (folder_ / "s.evt").string();
  responder_.expect_file_dialog(path);
  responder_.expect_message_box(platform::answer_ok, "Neuroscope data saved");
  bool ok = false;
  export_neuroscope_events(ok, nullptr, 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(export_file_name, path);
  std::istringstream in(file_bytes(path));
  std::string line;
  int32_t e = 0;
  while (std::getline(in, line)) {
    ++e;
    ASSERT_LE(e, n_events);
    double ms = 0;
    int channel = 0, cluster = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %d %d", &ms, &channel, &cluster), 3) << line;
    // The ms per sample in single precision, the product in double.
    EXPECT_NEAR(ms, event_time[e] * double(1000.0f / 30000.0f), 0.005) << line;
    EXPECT_EQ(channel, event_channel[e]);
    EXPECT_EQ(cluster, event_cluster[e]);
  }
  EXPECT_EQ(e, n_events);
  EXPECT_EQ(file_bytes(path).substr(0, 20), "   30000.00   3   2\n");
}

// On an event-based recording laid out in records (32-sample waveforms:
// record k's slot from 100 + 64 (k - 1), its event 16 samples in), both
// channels number their own records, so a position is no time: each line
// carries the time stamp of the event's record on the acquisition clock
// (1 s offset), to the hundredth of a ms, a tie of 5 µs rounded up. An
// event realigned out of its slot keeps the record its detection found it
// in. With the waveforms laid out at their times, the positions again.
TEST_F(EvtTest, RecordsAreTimedByTheirTimeStamps) {
  sampling_frequency = 30000;
  samples_per_event = 32;
  set_events({{116, 1, 1}, {116, 2, 2}, {160, 1, 3}});
  for (int32_t i = 1; i <= 3; ++i) initial_event_time[i] = event_time[i];
  initial_event_time[3] = 180;  // detected in record 2, realigned to 160
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {2, 2}));
  timestamp_map(1, 1) = 2000;
  timestamp_map(2, 1) = 5000;
  timestamp_map(1, 2) = 123455;
  timestamp_offset = 1000000;
  struct Case {
    bool continuous, as_continuous;
    const char* bytes;
  };
  const Case cases[] = {
      {false, false, "    1002.00   1   1\n    1123.46   2   2\n    1005.00   1   3\n"},
      {false, true, "       3.87   1   1\n       3.87   2   2\n       5.33   1   3\n"},
      {true, false, "       3.87   1   1\n       3.87   2   2\n       5.33   1   3\n"},
  };
  const std::string path = (folder_ / "r.evt").string();
  std::string reason;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.continuous ? "continuous" : "event-based") +
                 (c.as_continuous ? ", laid out at the times" : ""));
    continuous_recording = c.continuous;
    waveforms_at_their_times = c.as_continuous;
    ASSERT_TRUE(write_neuroscope_event_file(path, reason, nullptr, 0)) << reason;
    EXPECT_EQ(file_bytes(path), c.bytes);
  }
  continuous_recording = true;
  waveforms_at_their_times = false;
  timestamp_map.free();
  timestamp_offset = 0;
  samples_per_event = 0;
}

TEST_F(EvtTest, TimeStampsInHundredthsOfAMs) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "       0.00"},      {4, "       0.00"},       {5, "       0.01"},  {125, "       0.13"},
      {1005, "       1.01"},   {-125, "      -0.13"},    {123456789, "  123456.79"},
      {4000000000005, "4000000000.01"},
  };
  for (const auto& [us, text] : cases)
    EXPECT_EQ(neuroscope_event_line(neuroscope_time_stamp_ms(us), 1, 1), std::string(text) + "   1   1") << us;
}

TEST_F(EvtTest, AnEmptyListGivesAnEmptyFile) {
  set_events({});
  const std::string path = (folder_ / "empty.evt").string();
  responder_.expect_file_dialog(path);
  responder_.expect_message_box(platform::answer_ok, "Neuroscope data saved");
  bool ok = false;
  export_neuroscope_events(ok, nullptr, 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(file_bytes(path), "");
}

TEST_F(EvtTest, CancelAndFailedWrites) {
  set_events(std::vector<std::array<int32_t, 3>>(2000, {100, 1, 1}));
  bool ok = true;
  {
    SCOPED_TRACE("cancel");
    responder_.expect_file_dialog("");
    export_neuroscope_events(ok, nullptr, 0);
    EXPECT_FALSE(ok);
  }
  {
    SCOPED_TRACE("a write fails: the old file stays, no partial file");
    const std::string path = write("old.evt", "old contents\n");
    platform::set_write_failure_after_bytes_for_tests(4000);
    responder_.expect_file_dialog(path);
    responder_.expect_message_box(platform::answer_ok, "Error exporting Neuroscope format data ");
    export_neuroscope_events(ok, nullptr, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(file_bytes(path), "old contents\n");
    std::set<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(folder_)) names.insert(f.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"old.evt"}));
    EXPECT_EQ(export_file_name, "");
  }
  {
    SCOPED_TRACE("a folder that does not exist");
    platform::set_write_failure_after_bytes_for_tests(-1);
    responder_.expect_file_dialog((folder_ / "none" / "x.evt").string());
    responder_.expect_message_box(platform::answer_ok, "Error exporting Neuroscope format data ");
    export_neuroscope_events(ok, nullptr, 0);
    EXPECT_FALSE(ok);
  }
}

}  // namespace
