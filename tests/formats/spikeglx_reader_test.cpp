// Neuropixels SpikeGLX reader: the .meta keys (channels kept and dropped,
// rates, the voltage scale, the date), geometry.txt, the warnings that let
// the read go on, the refusals, and cut .bin files.
#include <cmath>

#include "formats/spikeglx.h"
#include "reader_test_support.h"

namespace {

// Each test lays out a small recording in the fixture's folder, runs the reader on it and then
// checks the recording's global state, the message log and the refusal text. read() packs samples
// into bytes and hands them to read_bin(), which tests call directly when the .bin must end at an
// arbitrary byte.
class SpikeglxTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    recording_format = format_spikeglx;
  }
  // Writes x.bin with `values` (interleaved), x.meta and, unless null,
  // geometry.txt; then reads.
  bool read(const std::vector<int16_t>& values, const std::string& meta, const char* geometry) {
    Bytes b;
    for (int16_t v : values) b.i16(v);
    return read_bin(b.b, meta, geometry);
  }
  // Returns whether the read succeeded. A successful recording stays open for the caller to check,
  // and a caller that reads in a loop closes it before the next round.
  bool read_bin(const std::string& bin, const std::string& meta, const char* geometry) {
    data_file_path = write("x.bin", bin);
    write("x.meta", meta);
    // The three files keep the same names from one call to the next, so an earlier geometry.txt
    // has to go first, or a null `geometry` would still find one. With the error code, removing a
    // file that does not exist does not throw.
    std::error_code ec;
    std::filesystem::remove(folder_ / "geometry.txt", ec);
    if (geometry) write("geometry.txt", geometry);
    bool failed = false, aborted = false;
    read_neuropixels_file(failed, aborted, nullptr, 0);
    // A failed read is closed at once, so what the tests see after a false result is the state
    // that close_recording() leaves.
    if (failed) close_recording();
    return !failed;
  }
  // `saved` is the number of channels stored per sample time and `ap` the whole snsApLfSy triple,
  // whose first number is the count of channels to read: meta(3, "2,0,1") stores three and reads
  // two. Lines in `extra` bring their own line feeds.
  static std::string meta(int saved, const std::string& ap, const std::string& extra = "") {
    return "nSavedChans=" + std::to_string(saved) + "\nsnsApLfSy=" + ap + "\nimSampRate=30000\n" + extra;
  }
};

TEST_F(SpikeglxTest, TheApChannelsAreKeptAndTheRestDropped) {
  // 3 stored channels, 2 read; 4 sample times and half a fifth.
  std::vector<int16_t> v;
  // Sample times run in the outer loop because the file is interleaved. Channel 1 holds 0..3,
  // channel 2 100..103 and the dropped third one -4800..-4797, so a wrong stride or a channel too
  // many shows up in the values.
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < 3; ++c) v.push_back(int16_t(100 * c + t - (c == 2 ? 5000 : 0)));
  // The 13th value makes the file 26 bytes: four whole sample times of 6 bytes and 2 bytes left
  // over.
  v.push_back(77);
  ASSERT_TRUE(read(v, meta(3, "2,0,1"), "0 0\n0 20\n")) << last_spikeglx_refusal;
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_file_channels, 3);
  EXPECT_EQ(n_samples, 4);  // the sample times of the file: no zero tail
  for (int t = 0; t < 4; ++t) {
    // voltage_data counts samples and channels from 1, while t counts from 0 as in the loop that
    // built the values.
    EXPECT_EQ(voltage_data(t + 1, 1), t);
    EXPECT_EQ(voltage_data(t + 1, 2), 100 + t);
  }
  EXPECT_EQ(voltage_data(5, 1), 0);  // the cut fifth time is not read
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(channel_order[2], 2);
  EXPECT_EQ(channel_xy[2].y, 20);
  for (const char* m : {"Site geometry file read correctly", "Total number of channels in .bin file=   3",
                        "Number of channels being read=   2", "Neuropixels meta file read correctly"})
    EXPECT_TRUE(has_message(m)) << m;
  EXPECT_TRUE(run_log_contains("n spike channels in meta file = 2"));
}

TEST_F(SpikeglxTest, MetaKeysTable) {
  struct Case {
    std::string lines;
    int32_t rate;
    double exact;
    float uv;
    bool scale_warning;
  };
  // Without imMaxInt or a gain in the .meta the scale uses 8192 and 80: 0.5 V gives 500000 / (8192
  // x 80) = 0.7629 µV per bit. The third row gives 620000 / (2048 x 80) = 3.784. A range of 1000 V
  // would give about 1526 µV, so the read goes on with a scale of 1 and a warning. The integer
  // rate is the rounded one, and the exact rate is kept beside it.
  const Case cases[] = {
      {"imSampRate=30000.0\nimAiRangeMax=0.5\n", 30000, 30000.0, 0.762939453125f, false},
      {"imSampRate=29999.5\nimAiRangeMax=0.5\n", 30000, 29999.5, 0.762939453125f, false},
      {"imSampRate=30000.25\nimAiRangeMax=0.62\nimMaxInt=2048\n", 30000, 30000.25, 3.78418f, false},
      {"imSampRate=2500\nimAiRangeMax=1000\n", 2500, 2500.0, 1.0f, true},
      {"imSampRate=2500\n", 2500, 2500.0, 1.0f, true},
      {"imSampRate=2500\nimAiRangeMin=-0.5\nimAiRangeMax=0.6\nimMaxInt=512\n", 2500, 2500.0, 1.0f,
       true},  // 14.6 µV per bit is outside 0.01..10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // The .meta is put together by hand because meta() already writes an imSampRate line, and here
    // each row brings its own.
    ASSERT_TRUE(read({1, 2}, "nSavedChans=1\nsnsApLfSy=1,0,0\n" + c.lines, "0 0\n"));
    EXPECT_EQ(sampling_frequency, c.rate);
    EXPECT_DOUBLE_EQ(sampling_frequency_exact, c.exact);
    EXPECT_FLOAT_EQ(uv_per_bit, c.scale_warning ? 1.0f : c.uv);
    EXPECT_EQ(message_contains("Warning: no valid voltage scale"), c.scale_warning);
    // The last three rows all expect the warning, so one left in the log by the fourth row would
    // let the next two pass without giving their own.
    close_recording();
    clear_message_log();
  }
}

// The scale is imAiRangeMax / (imMaxInt x AP gain), both from the .meta:
// Neuropixels 1.0 probes give each channel's AP gain in their imro table
// (channel bank reference AP-gain LF-gain filter) and store 10-bit samples
// (imMaxInt 512, also when older files do not say so); others give
// imChan0apGain, or have the fixed gain 80. Channels of a higher gain are
// rescaled to the recording's (the largest) scale.
TEST_F(SpikeglxTest, ApGainAndMaxIntComeFromTheMeta) {
  // Both channels have an AP gain of 500, so neither is rescaled in the rows that use this table.
  const std::string np1 = "~imroTbl=(0,2)(0 0 0 500 250 1)(1 0 0 500 250 1)\n";
  struct Case {
    const char* what;
    std::string lines;
    double uv;
    int16_t channel_1, channel_2;  // samples of 100 and 200 as stored
    std::vector<std::string> said;
  };
  // With gains of 500 and 250 the recording takes the scale of 250, 600000 / (512 x 250) = 4.6875
  // µV per bit, and channel 1's stored 100 becomes 100 x 250 / 500 = 50. In the fourth row the
  // saved subset 1:2 picks the second and third table entries, so the gain of 1000 plays no part
  // and channel 2's 200 becomes 100.
  const Case cases[] = {
      {"1.0 probe", "imAiRangeMax=0.6\nimMaxInt=512\n" + np1, 0.6e6 / (512 * 500), 100, 200,
       {"Voltage scaling = 2.34375 \xB5V per bit (imAiRangeMax 0.6 V, imMaxInt 512, AP gain 500)",
        "AP gain from the imro table"}},
      {"1.0 probe of an older file without imMaxInt", "imAiRangeMax=0.6\n" + np1, 0.6e6 / (512 * 500), 100, 200,
       {"imMaxInt 512, AP gain 500)", "imMaxInt not given: 512 assumed (a probe with gains in its imro table)"}},
      {"1.0 probe, channel 2 at gain 250",
       "imAiRangeMax=0.6\nimMaxInt=512\n~imroTbl=(0,2)(0 0 0 500 250 1)(1 0 0 250 250 1)\n", 0.6e6 / (512 * 250), 50,
       200, {"AP gain 250 to 500)", "Channels of a higher AP gain are rescaled to this scale"}},
      {"stored channels 1 and 2 of three",
       "imAiRangeMax=0.6\nimMaxInt=512\nsnsSaveChanSubset=1:2\n"
       "~imroTbl=(0,3)(0 0 0 1000 250 1)(1 0 0 250 250 1)(2 0 0 500 250 1)\n",
       0.6e6 / (512 * 250), 100, 100, {"AP gain 250 to 500)"}},
      {"a probe of another fixed gain",
       "imAiRangeMax=0.62\nimMaxInt=2048\nimChan0apGain=100\n~imroTbl=(2013,2)(0 0 0 0 0)(1 0 0 0 1)\n",
       0.62e6 / (2048 * 100), 100, 200, {"imMaxInt 2048, AP gain 100)", "AP gain from imChan0apGain"}},
      {"2.0 probe", "imAiRangeMax=0.5\n~imroTbl=(21,2)(0 0 0 0)(1 0 0 1)\n", 0.5e6 / (8192 * 80), 100, 200,
       {"imMaxInt 8192, AP gain 80)", "imMaxInt not given: 8192 assumed",
        "AP gain not given (no gains in the imro table, no imChan0apGain): 80 assumed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(read({100, 200}, meta(2, "2,0,0", c.lines), "0 0\n0 20\n")) << last_spikeglx_refusal;
    // The tolerance is relative, one part in a million of the expected scale.
    EXPECT_NEAR(uv_per_bit, c.uv, 1e-6 * c.uv);
    EXPECT_EQ(voltage_data(1, 1), c.channel_1);
    EXPECT_EQ(voltage_data(1, 2), c.channel_2);
    for (const std::string& line : c.said) EXPECT_TRUE(message_contains(line)) << line;
    EXPECT_FALSE(message_contains("Warning: no valid voltage scale"));
    close_recording();
    clear_message_log();
  }
}

TEST_F(SpikeglxTest, TheCreationTimeGivesTheRecordingDate) {
  // The six parts of the time all differ, so two fields exchanged by the parser would be noticed.
  ASSERT_TRUE(read({1}, meta(1, "1,0,0", "fileCreateTime=2021-03-15T10:22:33\n"), "0 0\n"));
  EXPECT_EQ(recording_day, 15);
  EXPECT_EQ(recording_month, 3);
  EXPECT_EQ(recording_year, 2021);
  EXPECT_EQ(recording_hour, 10);
  EXPECT_EQ(recording_minute, 22);
  EXPECT_EQ(recording_second, 33);
}

TEST_F(SpikeglxTest, GeometryLines) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::pair<int, int>> sites;
    const char* why;
  };
  // The table keeps only pointers to the text, so these two strings need names that outlive it.
  // Here the numbers begin after 80 blanks, past the length that `longest` fills exactly (76
  // blanks and 3 characters).
  const std::string long_line = std::string(80, ' ') + "1 2\n";
  const std::string longest = std::string(76, ' ') + "1 2\n";  // 79 characters
  // Fractions are cut towards zero, not rounded: 30.9 gives 30 and -40.2 gives -40. A line with an
  // illegal character is skipped, but an empty one takes a place in the list and so shifts the
  // sites after it.
  const Case cases[] = {
      {"10 20\r\n30.9,-40.2\n5\t6 7\n", true, {{10, 20}, {30, -40}, {5, 6}}, "CR LF, commas, tabs, a third number"},
      {"10 20\n30 40", true, {{10, 20}}, "a last line without a line feed is not used"},
      {"10 20\nx 3\n30 40\n", true, {{10, 20}, {30, 40}}, "a line with an illegal character is no site"},
      {"10 20\n\n30 40\n", true, {{10, 20}, {0, 0}, {30, 40}}, "an empty line is a site at 0, 0"},
      {long_line.c_str(), false, {}, "80 characters"},
      {longest.c_str(), true, {{1, 2}}, "79 characters"},
      {"1 40000\n", false, {}, "beyond the 16-bit range"},
      {"0e99 5\n", true, {{0, 5}}, "zero, however large its exponent"},
      {"1e99 5\n", false, {}, "an overflowing power of ten"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<ChannelXY> sites;
    std::string reason;
    EXPECT_EQ(parse_geometry_text(c.text, sites, reason), c.ok) << reason;
    if (!c.ok) continue;
    ASSERT_EQ(sites.size(), c.sites.size());
    for (size_t k = 0; k < sites.size(); ++k) {
      EXPECT_EQ(sites[k].x, c.sites[k].first);
      EXPECT_EQ(sites[k].y, c.sites[k].second);
    }
  }
  std::string many;
  // The loop includes 4096, which makes 4097 lines, one more than the limit.
  for (int k = 0; k <= 4096; ++k) many += "0 " + std::to_string(k) + "\n";
  std::vector<ChannelXY> sites;
  std::string reason;
  EXPECT_FALSE(parse_geometry_text(many, sites, reason));
  EXPECT_NE(reason.find("more than 4096 sites"), std::string::npos);
}

TEST_F(SpikeglxTest, SideFileFailuresAndWarnings) {
  {
    SCOPED_TRACE("no geometry.txt");
    EXPECT_FALSE(read({1, 2}, meta(2, "2,0,0"), nullptr));
    EXPECT_TRUE(has_message("Error reading Site geometry file"));
    EXPECT_FALSE(voltage_data.allocated());
  }
  {
    SCOPED_TRACE("a line of 80 characters");
    // The block before logged the same geometry error, so the log is emptied to make sure the
    // message checked below comes from this read.
    clear_message_log();
    EXPECT_FALSE(read({1, 2}, meta(2, "2,0,0"), (std::string(80, '1') + "\n").c_str()));
    EXPECT_TRUE(has_message("Error reading Site geometry file"));
  }
  {
    SCOPED_TRACE("no .meta file");
    clear_message_log();
    // Another name is needed because x.meta from the blocks above is still in the folder, and
    // read_bin() would write it again. The geometry file is replaced too, since the last one was
    // the refused line.
    data_file_path = write("y.bin", std::string(8, '\0'));
    write("geometry.txt", "0 0\n");
    responder_.expect_message_box(platform::answer_ok, "Missing matching .meta file, cancelling read");
    bool failed = false, aborted = false;
    read_neuropixels_file(failed, aborted, nullptr, 0);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(has_message("Matching .meta file not found, cancelling read"));
    close_recording();
  }
  {
    SCOPED_TRACE("fewer sites than channels, another size than announced");
    // Both boxes are announced before the read that raises them. One site is given for two
    // channels, and the four samples make 8 bytes against the 1000 announced, which is 8 / (2 x 2)
    // = 2 sample times.
    responder_.expect_message_box(platform::answer_ok, "Number of channels in geometry.txt is less");
    responder_.expect_message_box(platform::answer_ok, "Size of recording file does not match");
    EXPECT_TRUE(read({1, 2, 3, 4}, meta(2, "2,0,0", "fileSizeBytes=1000\n"), "0 0\n"));
    EXPECT_TRUE(run_log_contains("   in .meta file: 1000"));
    EXPECT_TRUE(run_log_contains("     actual file: 8"));
    EXPECT_EQ(n_samples, 2);
  }
}

TEST_F(SpikeglxTest, MetaFilesThatCannotBeReadAreRefused) {
  struct Case {
    std::string meta;
    const char* reason;
  };
  const Case cases[] = {
      {"nSavedChans=3\nimSampRate=30000\n", "gives no snsApLfSy"},
      {"snsApLfSy=3,0,0\nimSampRate=30000\n", "gives no nSavedChans"},
      {meta(385, "386,0,0"), "nSavedChans 385 is outside 386.."},  // fewer stored than read
      {meta(5000, "4097,0,0"), "4097 channels are outside 1..4096"},
      {meta(2, "0,2,0"), "0 channels are outside"},
      {"nSavedChans=2\nsnsApLfSy=2,0,0\n", "no sampling rate"},
      {meta(100000, "2,0,0"), "nSavedChans 100000 is outside"},
  };
  recording_allocation_limit_bytes = allocation_for(2, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // The samples and geometry.txt stay the same for all rows, so only the .meta text decides
    // which reason is given.
    EXPECT_FALSE(read({1, 2, 3, 4}, c.meta, "0 0\n"));
    EXPECT_NE(last_spikeglx_refusal.find(c.reason), std::string::npos) << last_spikeglx_refusal;
    EXPECT_TRUE(message_contains("Neuropixels file refused: "));
    EXPECT_FALSE(voltage_data.allocated());
    clear_message_log();
  }
  // A .bin shorter than one sample time holds nothing.
  EXPECT_FALSE(read({1, 2}, meta(3, "3,0,0"), "0 0\n"));
  // Three stored channels need 6 bytes per sample time and the file has 4, so the whole number of
  // times is 0.
  EXPECT_NE(last_spikeglx_refusal.find("0 sample times"), std::string::npos);
}

TEST_F(SpikeglxTest, EveryCutOfTheBinFileReadsItsWholeSampleTimes) {
  std::vector<int16_t> v;
  // Five stored channels at seven times are numbered 1 to 35 in file order, so a sample's value
  // tells its place in the file.
  for (int i = 0; i < 5 * 7; ++i) v.push_back(int16_t(i + 1));
  Bytes b;
  for (int16_t x : v) b.i16(x);
  // The figures are the four channels read and the seven sample times of the uncut file; the fifth
  // stored channel is not counted.
  recording_allocation_limit_bytes = allocation_for(4, 7);
  // The length grows by single bytes from one whole sample time (10 bytes) to the full 70, so cuts
  // between channels and in the middle of a sample are both covered. A cut at 29 bytes gives 29 /
  // 10 = 2 sample times.
  for (size_t len = 2 * 5; len <= b.size(); ++len) {
    SCOPED_TRACE(len);
    ASSERT_TRUE(read_bin(b.b.substr(0, len), meta(5, "4,0,0"), "0 0\n0 1\n0 2\n0 3\n"));
    ASSERT_EQ(n_samples, int32_t(len / 10));
    for (int t = 1; t <= n_samples; ++t)
      for (int c = 1; c <= 4; ++c) ASSERT_EQ(voltage_data(t, c), (t - 1) * 5 + c);
    // read_bin() closes only a failed read, so the successful one is closed here before the next
    // cut.
    close_recording();
  }
}

}  // namespace
