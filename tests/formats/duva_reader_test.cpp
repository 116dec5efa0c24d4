// DUVA (.srf) reader and probe layouts: fixtures written from the byte
// layouts (no public DUVA files exist), the record parse, the placement of
// spike-band records by time, the voltage scales, and the refusal of cut
// and damaged files with their reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/close_recording.h"
#include "core/channel_neighbour_tables.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "default_answers.h"
#include "duva_fixture.h"
#include "formats/duva_reader.h"
#include "formats/probe_layouts.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Each test starts with no recording loaded and empty logs, and works on a file of its own in a
// temporary folder. The reader leaves its results in globals such as n_channels, voltage_data and
// last_srf_refusal, so a test reads a file and then looks at those globals, the message log and
// the run log.
class DuvaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep the folders of test processes running at
    // the same time apart.
    folder_ = fs::temp_directory_path() / ("bw_duva_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    recording_format = format_srf;
  }
  // The allocation limit is put back here because one test lowers it and it is a global that would
  // otherwise carry over into the next test. The front end is detached before the fixture's
  // members, fe_ among them, are destroyed.
  void TearDown() override {
    close_recording();
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  // Writes the fixture as data_file_path and reads it.
  bool read(const std::string& bytes, bool lfp_pass = false, bool* allocation_failed_out = nullptr) {
    data_file_path = (folder_ / "rec.srf").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file. Binary mode keeps bytes equal to a line feed as they are.
    std::ofstream(data_file_path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // A test may call read several times. Closing the recording and emptying both logs here means
    // that what is checked afterwards comes from the latest file, not from an earlier one.
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    bool ok = false, allocation_failed = false;
    read_srf_file(ok, allocation_failed, lfp_pass, nullptr, 0);
    // A caller that passes no pointer does not expect memory to run out, so a failed allocation
    // then fails the test. A caller that passes one receives the flag and judges it itself.
    if (allocation_failed_out)
      *allocation_failed_out = allocation_failed;
    else
      EXPECT_FALSE(allocation_failed);
    return ok;
  }
  // Counts the log lines that contain the text, not its occurrences, so a line that holds it twice
  // counts once. The log's lines are numbered from 1.
  int count_messages(const std::string& text) {
    int n = 0;
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) ++n;
    return n;
  }
  bool has_message(const std::string& text) { return count_messages(text) > 0; }
  bool has_run_log(const std::string& text) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  // Declared before fe_, which keeps a pointer to it: members are destroyed in reverse order, so
  // the responder outlives the front end that uses it.
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// ---------------------------------------------------------------- probe layouts

TEST_F(DuvaTest, ProbeTableHoldsEveryDesignsSites) {
  const auto& designs = probe_designs();
  ASSERT_EQ(designs.size(), 6u);
  // The site list and the channel count are separate entries of a design and must agree. Names are
  // ten bytes long, the length on which the matching in the next test depends.
  for (const auto& d : designs) {
    EXPECT_EQ(int(d.sites.size()), d.n_channels) << d.name;
    EXPECT_EQ(d.name.size(), 10u);
  }
  EXPECT_EQ(designs[0].name, map54("Map54_1a"));
  EXPECT_EQ(designs[5].name, "pt16b_HS27");
  // Spot checks of the tables: first and last site of a column.
  EXPECT_EQ(designs[0].sites[0], (std::array<int16_t, 2>{-56, 1170}));
  // Site lists count from 0, so index 53 is the last site of a 54-channel design, while the
  // channel_xy table filled from a design counts from 1.
  EXPECT_EQ(designs[0].sites[53], (std::array<int16_t, 2>{56, 1040}));
  EXPECT_EQ(designs[3].sites[27], (std::array<int16_t, 2>{28, 1722}));
  EXPECT_EQ(designs[4].sites[32], (std::array<int16_t, 2>{25, 0}));
  EXPECT_EQ(designs[5].sites[15], (std::array<int16_t, 2>{27, 0}));
}

// A name has to match in full: "pt16b_HS2" is one byte short of a known design and is refused. A
// refusal is reported through the flag and the run log and leaves the channel count alone.
TEST_F(DuvaTest, ProbeNamesMatchOnAllTenBytes) {
  struct Case {
    std::string name;
    bool matches;
    int channels, columns, spacing;
  };
  for (const Case& c : std::vector<Case>{{map54("Map54_1b"), true, 54, 3, 50},
                                         {"Map54_1a", false, 0, 0, 0},  // without the 0xB5 byte
                                         {map54("Map54_2a"), true, 54, 2, 65},
                                         {"pt16b_HS27", true, 20, 2, 50},
                                         {"pt16b_HS2", false, 0, 0, 0}}) {
    close_recording();
    platform::run_log_clear();
    electrode_name = c.name;
    // A known starting value shows whether the call wrote the count: the 20-channel design must
    // replace 54 by 20, and an unknown name must leave 54 standing.
    n_channels = 54;
    bool failed = false;
    electrode_type_from_name(failed);
    EXPECT_EQ(failed, !c.matches) << c.name;
    if (c.matches) {
      EXPECT_EQ(n_channels, c.channels) << c.name;
      EXPECT_EQ(n_site_columns, c.columns) << c.name;
      EXPECT_EQ(site_spacing, c.spacing) << c.name;
    } else {
      EXPECT_EQ(n_channels, 54) << "tables untouched";
      EXPECT_TRUE(has_run_log("Unidentified Electrode type: ")) << c.name;
    }
  }
}

TEST_F(DuvaTest, MatchedProbeRebuildsTheGeometry) {
  electrode_name = map54("Map54_1b");
  // Starts as true so that the test also shows that a match clears the flag, rather than leaving
  // it as the caller set it.
  bool failed = true;
  electrode_type_from_name(failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(channel_xy[1].x, -43);
  EXPECT_EQ(channel_xy[1].y, 900);
  EXPECT_EQ(channel_xy[2].y, 850);
  // The two sites lie 900 - 850 = 50 apart in y, so a distance of exactly 50 also says that they
  // share their x, and that the distance matrix was rebuilt from the new coordinates.
  EXPECT_FLOAT_EQ(channel_distance_matrix(1, 2), 50.0f);
}

// ---------------------------------------------------------------- parse

TEST_F(DuvaTest, DescriptorBlocksAreSkippedAndTheProbeLaidOut) {
  for (int blocks : {0, 2}) {
    SrfBuilder f(blocks);
    f.layout(20, 25000, 500, 10, "pt16b_HS27", "spike probe").spikes(1, 50000);
    ASSERT_TRUE(read(f.bytes())) << blocks << " " << last_srf_refusal;
    EXPECT_EQ(n_channels, 20);
    EXPECT_EQ(sampling_frequency, 25000);
    EXPECT_EQ(n_hp_records, 1);
    // The stored position is that of the first sample, past the record's own 28-byte header. With
    // no blocks it is 2050 + 1728 + 28 = 3806; with two blocks of 2208 bytes it is 4416 more,
    // 8222.
    EXPECT_EQ(hp_record_pos[1], 2050 + 2208 * blocks + 1728 + 28);
    EXPECT_EQ(channel_xy[16].y, 0);  // pt16b_HS27's layout
    EXPECT_EQ(electrode_type, 10);
    EXPECT_TRUE(has_message("Probe description: spike probe"));
    EXPECT_TRUE(has_message("Internal gain=  500"));
    EXPECT_TRUE(has_message("Finished parsing."));
    EXPECT_TRUE(has_message("     1 HP records were read"));
  }
}

// One layout record of 54 channels at 1000 Hz fills the spike-band and the LFP settings together,
// which is why both internal gains are 300. The LFP site comes from the description, "LFP site 7",
// and is stored one higher, as 8.
TEST_F(DuvaTest, A54ChannelProbeAt1000HzSetsBothProbes) {
  SrfBuilder f;
  f.layout(54, 1000, 300, 7, map54("Map54_1c"), "LFP site 7").spikes(1, 135000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_EQ(hp_internal_gain, 300);
  EXPECT_EQ(lfp_internal_gain, 300);
  EXPECT_EQ(hp_external_gains[0], 7);
  EXPECT_EQ(lfp_external_gains[1], 8);
  EXPECT_EQ(lfp_site_numbers[1], 8);
  EXPECT_EQ(n_channels, 54);
}

// The number in the description may have several digits and is stored plus one, so 7 becomes 8 and
// 12 becomes 13. A description without a number, or a probe number outside 1 to 10, is reported
// and stores nothing, but the file is still read.
TEST_F(DuvaTest, LfpSitesFromTheProbeDescription) {
  struct Case {
    std::string description;
    int16_t probe;
    int expected_site;  // 0: none stored
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{"site 7 of the LFP probe", 3, 8, nullptr},
                                         {"LFP 12", 4, 13, nullptr},
                                         {"no digit at all", 5, 0, "Error decoding LFP site number   5"},
                                         {"site 3", 11, 0, "Error: LFP probe number 11 is outside 1..10"}}) {
    SrfBuilder f;
    f.layout(20, 25000).layout(1, 1000, 100, 4, "", c.description, c.probe).spikes(1, 50000);
    ASSERT_TRUE(read(f.bytes())) << c.description << ": " << last_srf_refusal;
    // The whole table is checked, so a site stored under a wrong probe number fails as well. For
    // probe 11 no entry may be set.
    for (int p = 1; p <= 10; ++p)
      EXPECT_EQ(lfp_site_numbers[p], p == c.probe ? c.expected_site : 0) << c.description << " " << p;
    if (c.message) {
      EXPECT_TRUE(has_message(c.message)) << c.description;
    }
  }
  EXPECT_EQ(lfp_site_from_description(std::string(64, 'x') + "5"), 0);  // only the first 64 characters
}

TEST_F(DuvaTest, DisplayRecordsCarryTheRecordingDate) {
  // The date is taken from a line of this form within the display text. The line feed at its end
  // matters, as the last checks of this test show.
  const std::string line = "  'time': datetime.datetime(2008, 3, 14, 10, 22, 5, 1000),\n";
  SrfBuilder f;
  f.layout(20, 25000).display(110, "display one", "header\n" + line + "tail").display(100, "short").spikes(1, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_EQ(recording_year, 2008);
  EXPECT_EQ(recording_month, 3);
  EXPECT_EQ(recording_day, 14);
  EXPECT_EQ(recording_hour, 10);
  EXPECT_EQ(recording_minute, 22);
  EXPECT_EQ(recording_second, 5);
  EXPECT_EQ(n_display_records, 2);
  EXPECT_EQ(current_display_record, 2);
  // The version kept is that of the record read last: the 110 record comes first and the 100
  // record after it. The date from the first one survives the second, whose text has none.
  EXPECT_EQ(display_header_version, 100);
  EXPECT_TRUE(has_message("display one"));
  EXPECT_TRUE(has_message("Old version duva file"));
  EXPECT_TRUE(has_message("n_display records= 2"));
  EXPECT_TRUE(has_message("Date of experiment was"));

  // The same line without its line feed, at the end of the text, is not read.
  recording_year = 0;
  EXPECT_FALSE(date_from_display_text("x\n" + line.substr(0, line.size() - 1)));
  EXPECT_EQ(recording_year, 0);
  EXPECT_TRUE(date_from_display_text(line));
}

// Text and digital records are variable or small items between the large ones. The test checks
// what is kept of them and that the parser steps over their full length in the file.
TEST_F(DuvaTest, MessagesAndDigitalValuesAreKept) {
  SrfBuilder f;
  f.layout(20, 25000)
      .message('U', 77, "user note")
      .message('S', 88, "")
      .message('U', 99, std::string(300, 'a') + "END")
      .digital(100, -3)
      .digital(200, 9)
      .spikes(1, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_TRUE(has_message("user note"));
  EXPECT_TRUE(has_message(std::string(100, 'a')));
  EXPECT_FALSE(has_message("END"));  // only the first 256 characters are kept
  // The message fields hold the last message read, so the time is 99 and not 77 or 88.
  EXPECT_EQ(message_record_timestamp, 99);
  EXPECT_DOUBLE_EQ(message_record_datetime, 39500.5);
  EXPECT_EQ(n_sval_records, 2);
  EXPECT_EQ(sval_record_time[2], 200);
  EXPECT_EQ(sval_record_value[1], -3);
  // The long text is 303 characters. Had the parser moved on by the 256 it keeps, the next record
  // id would have been read from the middle of the text and the spike record not found.
  EXPECT_EQ(n_hp_records, 1);  // the long message was consumed whole
}

TEST_F(DuvaTest, TheTenThousandthRecordSaysPleaseWaitOnce) {
  SrfBuilder f;
  f.layout(20, 25000);
  // With the layout and the spike record this makes 25,002 records, which passes 10,000 and
  // 20,000; the notice must still appear once.
  for (int k = 0; k < 25000; ++k) f.digital(k, 1);
  f.spikes(1, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_EQ(count_messages("Please wait, parsing records ..."), 1);
  EXPECT_EQ(n_sval_records, 25000);
}

// ---------------------------------------------------------------- spike-band placement

TEST_F(DuvaTest, SpikeRecordsArePlacedByTheirTimeStamps) {
  SrfBuilder f;
  f.layout(20, 25000)
      .spikes(40001, 50000, 1)   // sample 1001 on
      .spikes(1, 50000, 2)       // sample 1 on, out of file order
      .spikes(40001, 50000, 3)   // same time as the first: the later one wins
      .spikes(200001, 2500, 4);  // a short record: skipped
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  // Block c holds 2048 + tag + 10 c + j % 7 in the file: stored minus 2048.
  EXPECT_EQ(voltage_data(1, 1), 2 + 10 + 0);
  // Sample 1000 is the last one that the overlapping records leave alone, so it still carries tag
  // 2. It is number 999 of its block counted from 0, and 999 % 7 = 5 gives 2 + 10 + 5 = 17.
  EXPECT_EQ(voltage_data(1000, 1), 2 + 10 + 999 % 7);
  EXPECT_EQ(voltage_data(1001, 1), 3 + 10 + 0);
  EXPECT_EQ(voltage_data(1001, 20), 3 + 200 + 0);
  EXPECT_EQ(voltage_data(3500, 5), 3 + 50 + 2499 % 7);
  // The end comes from the latest placed record, 1001 + 2500 - 1 = 3500. The skipped record would
  // have started at sample 5001, so it must not lengthen the recording.
  EXPECT_EQ(n_samples, 3500);
  EXPECT_EQ(voltage_data(3501, 1), 0);
  EXPECT_TRUE(has_message("Error: Missing short record in file"));
  EXPECT_TRUE(has_run_log("2 Records out of order!"));
  EXPECT_TRUE(has_message("      3500 voltage values read"));
}

// The number of blocks in a record follows from its sample count, 135,000 / 2,500 = 54 or 50,000 /
// 2,500 = 20, and need not equal the channel count of the layout. The smaller of the two bounds
// what is copied.
TEST_F(DuvaTest, RecordsHoldingMoreOrFewerBlocksThanChannels) {
  // 20 channels, 54-block records: only the first 20 blocks are used.
  SrfBuilder a;
  a.layout(20, 25000).spikes(1, 135000);
  ASSERT_TRUE(read(a.bytes())) << last_srf_refusal;
  EXPECT_EQ(voltage_data(10, 20), 200 + 9 % 7);
  EXPECT_EQ(voltage_data(10, 21), 0);  // the marker row stays clear
  // 54 channels, 20-block records: channels 21..54 stay 0, nothing is read
  // beyond the record.
  SrfBuilder b;
  b.layout(54, 25000, 500, 10, map54("Map54_2b")).spikes(1, 50000);
  ASSERT_TRUE(read(b.bytes())) << last_srf_refusal;
  EXPECT_EQ(n_channels, 54);
  EXPECT_EQ(voltage_data(10, 20), 200 + 9 % 7);
  EXPECT_EQ(voltage_data(10, 21), 0);
  EXPECT_EQ(voltage_data(10, 54), 0);
}

// A record of 2,500 samples lasts 2,500 x 40 = 100,000 time units at 25,000 Hz, so the first three
// follow on without a gap. The fourth was due at 300001 and comes at 300501, a pause of 500.
TEST_F(DuvaTest, PausesAreReportedFromTheLowBitsOfTheTimeStamps) {
  SrfBuilder f;
  f.layout(20, 25000).spikes(1, 50000).spikes(100001, 50000).spikes(200001, 50000).spikes(300501, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_TRUE(has_run_log("Pause in record = 500"));
  EXPECT_FALSE(has_run_log("Records out of order!"));
}

TEST_F(DuvaTest, VoltageScalesFromTheGains) {
  SrfBuilder f;
  f.layout(20, 25000, 500, 10).layout(1, 1000, 125, 4, "", "LFP 2").spikes(1, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  // The product of internal gain, 2048 and external gain is 10,240,000, which gives 0.9765625 uV
  // per bit. The LFP probe's 125 and 4 give 1,024,000 and so 9.765625.
  EXPECT_FLOAT_EQ(uv_per_bit, 10000000.0f / (500.0f * 2048.0f * 10.0f));
  EXPECT_FLOAT_EQ(lfp_uv_per_bit, 10000000.0f / (125.0f * 2048.0f * 4.0f));
  EXPECT_TRUE(has_message("Spike voltage scale=.97656"));

  // No LFP probe: its scale is 0, the read goes on.
  SrfBuilder g;
  g.layout(20, 25000, 500, 10).spikes(1, 50000);
  ASSERT_TRUE(read(g.bytes())) << last_srf_refusal;
  EXPECT_EQ(lfp_uv_per_bit, 0.0f);
}

// The sample count follows the time of the last record, not the samples held: three records of 100
// hold 300, but at 1000 Hz the last starts 400 samples in and ends at 500. The second record joins
// the first without a gap; the third comes 200,000 time units late and brings the warning.
TEST_F(DuvaTest, TheLfpPassOfTheDevelopmentBuildCountsLfpSamples) {
  SrfBuilder f;
  f.layout(20, 25000).spikes(1, 50000);
  f.voltage('C', 0, 100, [](int32_t) { return int16_t(1); });
  f.voltage('C', 100000, 100, [](int32_t) { return int16_t(1); });
  f.voltage('C', 400000, 100, [](int32_t) { return int16_t(1); });
  ASSERT_TRUE(read(f.bytes(), true)) << last_srf_refusal;
  EXPECT_EQ(n_lp_records, 3);
  EXPECT_EQ(n_lfp_samples, 500);
  EXPECT_TRUE(has_message("Warning: pause in file at t="));
}

// ---------------------------------------------------------------- refusals

TEST_F(DuvaTest, DamagedFilesAreRefusedWithTheirReason) {
  SrfBuilder good;
  good.layout(20, 25000).message('U', 5, "hello").spikes(1, 50000);
  const std::string ok = good.bytes();
  // Offsets of the records in the good file, from the sizes before them: 2050 for the header, 1728
  // for the layout, then a 28-byte message header and the 5 characters of "hello". They are 2050,
  // 3778 and 3811; a changed fixture needs them changed too.
  const size_t layout_at = 2050, message_at = layout_at + 1728, spikes_at = message_at + 28 + 5;
  struct Case {
    const char* what;
    // The bytes are made when the case runs. The functions hold references to the good file and
    // the offsets above, so these must outlive the table.
    std::function<std::string()> bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"cut in the header", [&] { return ok.substr(0, 1000); }, "shorter than its 2050-byte header"},
      {"cut in a descriptor block", [&] { return SrfBuilder(1).bytes().substr(0, 3000); }, "descriptor block"},
      {"cut in the layout record", [&] { return ok.substr(0, layout_at + 900); }, "inside a probe layout record"},
      {"cut in a record id", [&] { return ok.substr(0, message_at + 1); }, "inside a record id"},
      {"cut in the message", [&] { return ok.substr(0, message_at + 30); }, "text length 5, beyond the end"},
      {"cut in the samples", [&] { return ok.substr(0, ok.size() - 2); }, "ends inside the voltage record"},
      {"unknown record id", [&] { return ok.substr(0, message_at) + "QQ" + ok.substr(message_at + 2); },
       "unknown id 0x51 0x51"},
      {"negative sample count",
       [&] {
         // In a record header the 32-bit count lies at byte 24 and the 64-bit time at byte 8. The
         // inner cast narrows the negative number to its 32-bit pattern before it is widened for
         // put_le.
         std::string s = ok;
         put_le(s, spikes_at + 24, uint64_t(uint32_t(-5)), 4);
         return s;
       },
       "sample count -5"},
      {"negative text length",
       [&] {
         std::string s = ok;
         put_le(s, message_at + 24, uint64_t(uint32_t(-1)), 4);
         return s;
       },
       "text length -1"},
      {"time before the voltage record",
       [&] {
         std::string s = ok;
         put_le(s, spikes_at + 8, uint64_t(int64_t(-10000)), 8);
         return s;
       },
       "before the start of the voltage record"},
      {"time beyond 32-bit indices",
       [&] {
         // At 40 time units a sample this starts near sample 2,147,483,000, which still fits 32
         // bits. The record's 2,500 samples then run past 2,147,483,647, so the end of a record
         // has to be checked as well as its start.
         std::string s = ok;
         put_le(s, spikes_at + 8, uint64_t(int64_t(40) * 2147483000), 8);
         return s;
       },
       "beyond the voltage record's 32-bit sample indices"},
      {"unknown display version", [&] { return SrfBuilder().layout(20, 25000).display(120, "x").bytes() + "zzzz"; },
       "unknown version 120"},
      {"cut in a display record",
       [&] { return SrfBuilder().layout(20, 25000).display(110, "x").bytes().substr(0, 2050 + 1728 + 40000); },
       "inside the display record"},
      {"no probe layout", [&] { return SrfBuilder().spikes(1, 50000).bytes(); }, "no layout record"},
      {"spike gain 0", [&] { return SrfBuilder().layout(20, 25000, 0, 10).spikes(1, 50000).bytes(); },
       "gain is not positive"},
      {"sampling frequency 0", [&] { return SrfBuilder().layout(20, 0).bytes(); }, "sampling frequency 0"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read(c.bytes())) << c.what;
    // The reason itself is compared, since a file refused for some other cause would otherwise
    // pass as the case intended.
    EXPECT_NE(last_srf_refusal.find(c.reason), std::string::npos) << c.what << ": " << last_srf_refusal;
    EXPECT_TRUE(has_message("DUVA file refused: ")) << c.what;
  }
  EXPECT_TRUE(has_message("DUVA file refused"));
  // An empty file has not even the start of a header and must be refused like the others.
  EXPECT_FALSE(read(std::string()));
}

TEST_F(DuvaTest, DisplayRecordsBeyondTheHundredthAreSkippedWhole) {
  SrfBuilder f;
  f.layout(20, 25000);
  // One record more than are kept. The last must still be stepped over in full, or the spike
  // record behind it would not be found.
  for (int k = 0; k < 101; ++k) f.display(100, "d" + std::to_string(k));
  f.spikes(1, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_EQ(n_display_records, 100);
  EXPECT_TRUE(has_message("Max # of display records exceeded in file"));
  EXPECT_EQ(n_hp_records, 1);
}

// When the index of spike-band records is full the parse stops and keeps what it has: the read
// succeeds with a warning instead of being refused.
TEST_F(DuvaTest, SpikeRecordsBeyondTheIndexEndTheParse) {
  SrfBuilder f;
  f.layout(20, 25000).spikes(1, 50000);
  // Records of no samples fill the index; the one after them is not read.
  for (int k = 1; k < max_hp_records; ++k) f.voltage('S', 1, 0, nullptr);
  // Placed at sample 1001, this record would bring the recording to 3500 samples. The count of
  // 2500 checked below shows that it was not read.
  f.spikes(40001, 50000);
  ASSERT_TRUE(read(f.bytes())) << last_srf_refusal;
  EXPECT_EQ(n_hp_records, max_hp_records);
  EXPECT_TRUE(has_message("Warning: more than 100000 spike-band records in file"));
  EXPECT_EQ(n_samples, 2500);
  // The empty records are named ten times, then counted once.
  EXPECT_EQ(count_messages("Error: Missing short record in file"), 10);
  // Of the 100,000 indexed records one is real and 99,999 are empty; ten are named one by one,
  // which leaves 99,989 for the closing line.
  EXPECT_TRUE(has_message("Error: 99989 more records of a size other than 50000 or 135000 samples were skipped"));
}

TEST_F(DuvaTest, MutatedAndCutFilesStayWithinTheFileAndTheTables) {
  SrfBuilder good;
  // A probe name of no known design: the reads skip the geometry tables.
  good.layout(20, 25000, 500, 10, "probe_x", "probe 3")
      .message('U', 3, "note")
      .digital(7, 1)
      .display(100, "disp")
      .spikes(1, 50000)
      .spikes(40001, 50000);
  const std::string base = good.bytes();
  // The allocation a file of this length can justify: its samples and the
  // 10,000-sample margin, with the fixed template tables.
  recording_allocation_limit_bytes = int64_t(64) << 20;
  DefaultAnswers answers;
  fe_.set_responder(&answers);
  uint32_t r = 2024;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence in
  // each run, so a failing trial can be repeated by its number.
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int trial = 0; trial < 200; ++trial) {
    std::string bytes = base;
    int flips = 1 + int(next() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly the record headers, where the counts and times are.
      size_t at = trial % 2 ? 2050 + size_t(next() % 1800) : 2050 + 1728 + size_t(next() % 3200);
      bytes[at % bytes.size()] = char(next() >> 24);
    }
    // Every third trial is also cut, to a length from 0 to the full size, so damage and a short
    // file occur together.
    if (trial % 3 == 0) bytes.resize(size_t(next() % uint32_t(bytes.size() + 1)));
    // Taking the flag keeps read from failing the test when a damaged count asks for more memory
    // than the limit allows; that is an accepted outcome here.
    bool allocation_failed = false;
    bool ok = read(bytes, false, &allocation_failed);
    if (ok) {
      EXPECT_GE(n_channels, 1);
      EXPECT_LE(n_samples, max_vd_samples);
    } else {
      // Refused with a reason, or the allocation it asked for was refused.
      EXPECT_TRUE(!last_srf_refusal.empty() || allocation_failed) << trial;
    }
  }
  // The local answers object ends with this test while fe_ lives on into TearDown, so the
  // fixture's own responder is put back first.
  fe_.set_responder(&responder_);
}

}  // namespace
