// The comma-separated and per-unit text exports: line formats, 64-bit
// times, the unit file names, the bytes of small exports, the threaded
// comma-separated file against the serial one, a reading by pandas, and
// failures that leave the old files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/preferences.h"
#include "export_fixture.h"
#include "persistence/export_files.h"
#include "persistence/text_spike_exports.h"

namespace {

using namespace ext;

class TextExportTest : public ExportTest {};

// A time that fits its 12 characters keeps today's bytes; one of 1,000,000
// s or more (a clock counting µs since 1970 gives 1.7 x 10^9 s) widens its
// field and is written whole, with its 5 decimals. A unit or channel too
// wide for its 4 characters is still written as asterisks.
TEST(TextExportLines, FieldsAreRightJustifiedAndATimeTooWideIsWrittenWhole) {
  struct Case {
    double seconds;
    int32_t unit, channel;
    const char* line;
  };
  const std::vector<Case> cases = {
      {1000.0, 1, 12, "  1000.00000,    1,   12\r\n"},
      {0.0000333, 12, 1024, "     0.00003,   12, 1024\r\n"},
      {999999.999994, 9999, 1, "999999.99999, 9999,    1\r\n"},
      {999999.99999, 3, 4, "999999.99999,    3,    4\r\n"},
      {999999.999996, 3, 4, "1000000.00000,    3,    4\r\n"},
      {1000000.0, 1, 2, "1000000.00000,    1,    2\r\n"},
      {2000000.0, 3, 4, "2000000.00000,    3,    4\r\n"},
      {1698932395.972006, 2, 3, "1698932395.97201,    2,    3\r\n"},
      {1000000.0, 10000, 12345, "1000000.00000, ****, ****\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_spike_line(c.seconds, c.unit, c.channel), c.line) << c.seconds;
  EXPECT_EQ(unit_spike_line(1.5), "     1.50000\r\n");
  EXPECT_EQ(unit_spike_line(999999.99999), "999999.99999\r\n");
  EXPECT_EQ(unit_spike_line(1000000.0), "1000000.00000\r\n");
  EXPECT_EQ(unit_spike_line(2.0e6), "2000000.00000\r\n");
  EXPECT_EQ(unit_spike_line(1698932395.972006), "1698932395.97201\r\n");
}

TEST(TextExportLines, UnitFileNames) {
  struct Case {
    const char* chosen;
    int32_t unit, channel;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"/x/rec.txt", 1, 12, "/x/rec_u1_c12.txt"},
      {"/x/rec.txt", 9, 5, "/x/rec_u9_c5.txt"},
      {"/x/rec.txt", 10, 120, "/x/rec_u10_c120.txt"},
      {"/x/rec.txt", 1000, 1024, "/x/rec_u1000_c1024.txt"},
      {"/x/rec.a.txt", 2, 0, "/x/rec.a_u2_c0.txt"},
      {"/x.d/rec", 3, 7, "/x.d/rec_u3_c7.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(make_unit_file_name(c.chosen, c.unit, c.channel), c.name) << c.chosen;
}

TEST_F(TextExportTest, SecondsUse64BitArithmetic) {
  make_recording(true);
  set_events({{30000000, 1, 1}, {30000, 1, 1}, {1, 1, 1}});
  EXPECT_EQ(csv_spike_line(event_time_seconds(1), 1, 1), "  1000.00000,    1,    1\r\n");
  EXPECT_EQ(event_time_seconds(2), 1.0);
  EXPECT_EQ(event_time_seconds(3), 1.0 / 30000.0);
}

TEST_F(TextExportTest, SmallExportsByteForByte) {
  make_recording(true);
  std::string error, failed;
  ASSERT_TRUE(write_csv_spike_file(path("s.csv").string(), error)) << error;
  EXPECT_EQ(read_all(path("s.csv")),
            "     1.00000,    1,    2\r\n"
            "     0.00033,    2,    1\r\n"
            "     0.00003,    1,    2\r\n"
            "     0.00010,    1,    2\r\n")
      << "event order; the event outside every cluster is left out";

  n_clusters = 3;  // unit 3 has no events: an empty file
  ASSERT_TRUE(write_unit_spike_files(path("rec.txt").string(), error, failed)) << error;
  EXPECT_EQ(files(), (std::vector<std::string>{"rec_u1_c2.txt", "rec_u2_c0.txt", "rec_u3_c0.txt", "s.csv"}));
  EXPECT_EQ(read_all(path("rec_u1_c2.txt")), "     1.00000\r\n     0.00003\r\n     0.00010\r\n");
  EXPECT_EQ(read_all(path("rec_u2_c0.txt")), "     0.00033\r\n");
  EXPECT_EQ(read_all(path("rec_u3_c0.txt")), "");

  n_clusters = 0;
  set_events({});
  ASSERT_TRUE(write_csv_spike_file(path("empty.csv").string(), error)) << error;
  EXPECT_EQ(read_all(path("empty.csv")), "");
}

// Events 1..n: time i·97 + i mod 7, channel 1 + i mod 2, cluster i mod 3
// (a third outside every cluster).
void fill_events(int32_t n) {
  clear_event_list();
  ASSERT_TRUE(ensure_event_capacity(n));
  for (int32_t i = 1; i <= n; ++i) {
    event_time[i] = i * 97 + (i % 7);
    event_channel[i] = 1 + i % 2;
    event_cluster[i] = i % 3;
  }
  n_events = n;
}

TEST_F(TextExportTest, ThreadedCsvIsTheSerialBytes) {
  make_recording(true);
  fill_events(30001);
  // Blocks of 1000 events: several batches of blocks, each formatted by
  // all threads at once and written in order.
  set_csv_block_events_for_tests(1000);
  std::string error;
  const bool was = multi_threaded;
  multi_threaded = false;
  EXPECT_TRUE(write_csv_spike_file(path("serial.csv").string(), error)) << error;
  multi_threaded = true;
  EXPECT_TRUE(write_csv_spike_file(path("threaded.csv").string(), error)) << error;
  multi_threaded = was;
  set_csv_block_events_for_tests(0);
  const std::string serial = read_all(path("serial.csv"));
  EXPECT_EQ(serial.size(), size_t(26) * 20001);
  EXPECT_TRUE(serial == read_all(path("threaded.csv")));
}

// Takes a few seconds: most of it is the start of Python and pandas.
TEST_F(TextExportTest, PandasReadsTheCsv) {
  // The system's interpreter, which the Debian package serves.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import pandas' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-pandas is not installed";
  make_recording(true);
  fill_events(3001);
  std::string error;
  ASSERT_TRUE(write_csv_spike_file(path("p.csv").string(), error)) << error;
  // pandas reads the file without a header line: seconds = sample / rate,
  // to the 5 decimals written, and the unit and channel columns.
  const std::string script = path("check.py").string();
  write_all(script,
            "import sys, pandas\n"
            "d = pandas.read_csv(sys.argv[1], header=None, names=['s', 'u', 'c'])\n"
            "i = pandas.Series(range(1, 3002))\n"
            "i = i[i % 3 != 0].reset_index(drop=True)\n"
            "t = i * 97 + i % 7\n"
            "ok = len(d) == 2001 and (abs(d.s - t / 30000.0) <= 5.1e-6).all() and (d.u == i % 3).all() "
            "and (d.c == 1 + i % 2).all()\n"
            "sys.exit(0 if ok else 1)\n");
  EXPECT_EQ(std::system((python + " " + script + " " + path("p.csv").string()).c_str()), 0);
}

TEST_F(TextExportTest, WritersAskForTheNameAndReportInTheirBoxes) {
  make_recording(true);
  responder_.expect_file_dialog(path("out.csv").string());
  responder_.expect_message_box(platform::answer_ok, "CSV data saved");
  bool ok = false;
  write_csv_spikes(ok, nullptr, 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(export_file_name, path("out.csv").string());

  responder_.expect_file_dialog("");  // cancelled: nothing, no message
  write_unit_text_files(ok, nullptr, 0);
  EXPECT_FALSE(ok);

  responder_.expect_file_dialog(path("u.txt").string());
  responder_.expect_message_box(platform::answer_ok, "Spike times successfully exported");
  write_unit_text_files(ok, nullptr, 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"out.csv", "u_u1_c2.txt", "u_u2_c0.txt"}));
}

TEST_F(TextExportTest, AFailureLeavesEveryOldFileAndIsReported) {
  make_recording(true);
  write_all(path("old.csv"), "old csv");
  write_all(path("u_u1_c2.txt"), "old unit 1");
  platform::set_write_failure_after_bytes_for_tests(20);
  responder_.expect_file_dialog(path("old.csv").string());
  responder_.expect_message_box(platform::answer_ok, "Error exporting CSV format data ");
  bool ok = true;
  write_csv_spikes(ok, nullptr, 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_all(path("old.csv")), "old csv");

  // Unit 1's file (one line) is complete; unit 2's (three lines) fails.
  // Neither is put in place.
  set_events({{30, 2, 1}, {60, 1, 2}, {90, 1, 2}, {120, 1, 2}});
  platform::set_write_failure_after_bytes_for_tests(30);
  std::string error, failed;
  EXPECT_FALSE(write_unit_spike_files(path("u.txt").string(), error, failed));
  platform::set_write_failure_after_bytes_for_tests(-1);
  EXPECT_EQ(failed, path("u_u2_c0.txt").string());
  EXPECT_EQ(read_all(path("u_u1_c2.txt")), "old unit 1");
  EXPECT_EQ(files(), (std::vector<std::string>{"old.csv", "u_u1_c2.txt"}));

  responder_.expect_file_dialog(path("missing/u.txt").string());
  responder_.expect_message_box(platform::answer_ok, "Error saving file ");
  responder_.expect_message_box(platform::answer_ok, "Error exporting TXT format data ");
  write_unit_text_files(ok, nullptr, 0);
  EXPECT_FALSE(ok);
}

}  // namespace
