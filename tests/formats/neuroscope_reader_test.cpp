// Neuroscope reader: the line scan of the .xml keys, the voltage scale,
// default positions, the channel map, the .dat file's length, and the
// refusal of unusable parameter files.
#include "formats/neuroscope.h"
#include "reader_test_support.h"

namespace {

// Fixture for reading a small .xml/.dat pair built in memory. xml() and dat() make the contents,
// read() writes them to the scratch folder and runs the two reader steps, and the tests then look
// at the recording globals and the message log.
class NeuroscopeTest : public ReaderTest {
 protected:
  // The format is set after the base class's SetUp, so nothing done there can replace it.
  void SetUp() override {
    ReaderTest::SetUp();
    recording_format = format_neuroscope;
  }
  // Every key stands on a line of its own because the scan takes one key per line; a caller's
  // extra text has to keep to that unless it tests the rule. The default extra gives 20 V / 2^16
  // steps / gain 1000 = 0.30518 microvolts per bit.
  static std::string xml(int channels, int rate = 20000, const std::string& extra =
                                                              "<nBits>16</nBits>\n<voltageRange>20</voltageRange>\n"
                                                              "<amplification>1000</amplification>\n") {
    return "<parameters>\n <nChannels>" + std::to_string(channels) + "</nChannels>\n <samplingRate>" +
           std::to_string(rate) + "</samplingRate>\n" + extra + "</parameters>\n";
  }
  // Writes x.xml and (unless null) x.dat; runs both steps as the reader
  // thread does. Returns ok of the step that ended the read.
  bool read(const std::string& xml_text, const std::string* dat, bool* stop_out = nullptr) {
    // Set anew on every call, so a test can call read() repeatedly whatever path the previous read
    // left here.
    data_file_path = write("x.xml", xml_text);
    std::error_code ec;
    // Tests call read() several times in one folder; without the removal, a case with a null dat
    // would find the .dat of the case before it. The error code form keeps a file that isn't there
    // from throwing.
    std::filesystem::remove(folder_ / "x.dat", ec);
    if (dat) write("x.dat", *dat);
    bool ok = false, stop = false, failed = false;
    read_neuroscope_xml(ok, stop, nullptr, 0);
    // Copied before the early return, so the caller also sees stop when the .xml step refuses the
    // file.
    if (stop_out) *stop_out = stop;
    if (!ok) return false;
    read_neuroscope_dat(ok, failed, nullptr, 0);
    return ok && !failed;
  }
  // The values are interleaved by channel, and each tells where it belongs: 100 * channel +
  // sample, both from 0. With 32 channels, sample 3 of channel 32 holds 100 * 31 + 2 = 3102. The
  // tests recompute this to find swapped or shifted channels.
  static std::string dat(int64_t values, int channels) {
    Bytes b;
    for (int64_t i = 0; i < values; ++i) b.i16(int32_t(100 * (i % channels) + i / channels));
    return b.b;
  }
};

TEST_F(NeuroscopeTest, KeyScanTable) {
  // The expected values are all doubles so that whole and fractional parameters fit one table; 0
  // is what a parameter keeps when no line sets it.
  struct Case {
    const char* text;
    double channels, rate, bits, range, gain;
    const char* why;
  };
  // The key starts after 3 + 260 = 263 characters, so it lies wholly beyond the 256 that are
  // scanned.
  const std::string long_line = "<x>" + std::string(260, ' ') + "<nChannels>4</nChannels>\n";
  const Case cases[] = {
      {"<nChannels>8</nChannels>\n<samplingRate>10000</samplingRate>\n", 8, 10000, 0, 0, 0, "plain"},
      {"a nChannels b samplingRate 7 9\n", 7, 0, 0, 0, 0, "the first key of the list decides the line"},
      {"<samplingRate>1</samplingRate>\n<samplingRate>2.9</samplingRate>\n", 0, 2, 0, 0, 0, "the last line wins, truncated"},
      {"<lfpSamplingRate>1250</lfpSamplingRate>\n", 0, 0, 0, 0, 0, "keys are case-sensitive"},
      {"<xnBitsy>12</xnBitsy>\n", 0, 0, 12, 0, 0, "a key inside a longer word counts"},
      {"<voltageRange>20</voltageRange>\n<voltageRange></voltageRange>\n", 0, 0, 0, 20, 0, "a line without a number says nothing"},
      {"<amplification>-5.5</amplification>\r\n", 0, 0, 0, 0, -5.5, "CR LF, a negative number"},
      {long_line.c_str(), 0, 0, 0, 0, 0, "only the first 256 characters of a line count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NeuroscopeParameters p = scan_neuroscope_xml(c.text);
    EXPECT_EQ(p.n_channels, c.channels);
    EXPECT_EQ(p.sampling_rate, c.rate);
    EXPECT_EQ(p.n_bits, c.bits);
    EXPECT_EQ(p.voltage_range, c.range);
    EXPECT_EQ(p.amplification, c.gain);
  }
}

TEST_F(NeuroscopeTest, VoltageScaleOrTheDefault) {
  struct Case {
    const char* extra;
    // 0 marks a case in which no scale can be worked out and the reader must fall back to 0.4652.
    float uv;
  };
  const Case cases[] = {
      {"<nBits>16</nBits>\n<voltageRange>20</voltageRange>\n<amplification>1000</amplification>\n", 0.30517578f},
      // Two keys on one line: the first of the list decides, so no range.
      {"<nBits>16</nBits><voltageRange>20</voltageRange>\n<amplification>1000</amplification>\n", 0.0f},
      {"<nBits>16</nBits>\n<voltageRange>20</voltageRange>\n", 0.0f},
      {"<nBits>31</nBits>\n<voltageRange>20</voltageRange>\n<amplification>1</amplification>\n", 0.0f},
      {"<nBits>0</nBits>\n<voltageRange>20</voltageRange>\n<amplification>1</amplification>\n", 0.0f},
      {"<nBits>12</nBits>\n<voltageRange>0</voltageRange>\n<amplification>1</amplification>\n", 0.0f},
  };
  const std::string data = dat(8, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    // Emptied for each case, or a message logged by an earlier one would satisfy the checks below.
    clear_message_log();
    ASSERT_TRUE(read(xml(2, 20000, c.extra), &data));
    if (c.uv > 0) {
      EXPECT_FLOAT_EQ(uv_per_bit, c.uv);
      // The message holds the micro sign as the single byte B5, not as UTF-8. The escape ends
      // before the V because V is no hexadecimal digit.
      EXPECT_TRUE(has_message("Voltage scaling = .30518 \xB5V per bit"));
    } else {
      EXPECT_FLOAT_EQ(uv_per_bit, 0.4652f);
      EXPECT_TRUE(has_message("Warning: cannot get voltage scaling from XML file"));
      EXPECT_TRUE(has_message("Assuming default voltage scaling = 0.4652 \xB5V per bit"));
    }
    close_recording();
  }
}

TEST_F(NeuroscopeTest, DefaultPositionsOfOneColumnOrColumnsOfEight) {
  {
    const std::string data = dat(32 * 3, 32);
    ASSERT_TRUE(read(xml(32), &data));
    // With 32 channels all sites share one column, 50 apart: channel 32 lies at y = 1550.
    for (int c = 1; c <= 32; ++c) {
      EXPECT_EQ(channel_xy[c].x, 0);
      EXPECT_EQ(channel_xy[c].y, 50 * (c - 1));
    }
    EXPECT_EQ(n_site_columns, 1);
    EXPECT_TRUE(has_message("Data file has  32 channels"));
    EXPECT_TRUE(has_message("Sampling frequency =    20000 Hz"));
    EXPECT_EQ(count_messages("Warning: missing config file: assigning default channel positions"), 2);
    EXPECT_EQ(count_messages("NB these will not support proper sorting"), 2);
    EXPECT_TRUE(has_message("Finished reading .xml/.dat file!"));
    EXPECT_EQ(voltage_data(3, 32), 3100 + 2);
    close_recording();
  }
  {
    const std::string data = dat(128, 128);
    ASSERT_TRUE(read(xml(128), &data));
    // With 128 channels the sites go into 128 / 8 = 16 columns, 200 apart, with 40 between sites.
    // Channel 8 ends the first column at 7 * 40 = 280, channel 9 starts the second at x = 200, and
    // channel 128 is in the last at 15 * 200 = 3000.
    EXPECT_EQ(n_site_columns, 16);
    EXPECT_EQ(site_spacing, 40);
    EXPECT_EQ(channel_xy[1].x, 0);
    EXPECT_EQ(channel_xy[8].y, 280);
    EXPECT_EQ(channel_xy[9].x, 200);
    EXPECT_EQ(channel_xy[9].y, 0);
    EXPECT_EQ(channel_xy[128].x, 3000);
    EXPECT_EQ(channel_order[77], 77);
  }
}

TEST_F(NeuroscopeTest, AConfigurationPicksFileChannels) {
  const std::string data = dat(16 * 5, 16);
  // These stand in for a loaded configuration and must be set before read(). The map is indexed by
  // file channel and gives the recording channel: file channel 3 becomes channel 1, and file
  // channel 5 becomes channel 2.
  no_config_file = false;
  n_channels = 2;
  channel_map[3] = 1;
  channel_map[5] = 2;
  ASSERT_TRUE(read(xml(16), &data));
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_file_channels, 16);
  EXPECT_EQ(n_samples, 5);
  for (int s = 1; s <= 5; ++s) {
    // File channel 3 has index 2 in dat(), hence 200 plus the sample counted from 0.
    EXPECT_EQ(voltage_data(s, 1), 200 + s - 1);
    EXPECT_EQ(voltage_data(s, 2), 400 + s - 1);
  }
  EXPECT_TRUE(has_message("Will use the    2 channels in the configuration file"));
  EXPECT_FALSE(message_contains("missing config file"));
  channel_map[3] = channel_map[5] = 0;
}

TEST_F(NeuroscopeTest, AConfigurationWithMoreChannelsThanTheFileStops) {
  no_config_file = false;
  n_channels = 9;
  // The answer has to be queued before the read, which raises the box.
  responder_.expect_message_box(platform::answer_ok, "Number of channels in config file exceeds number in data file");
  const std::string data = dat(8, 8);
  bool stop = false;
  EXPECT_FALSE(read(xml(8), &data, &stop));
  EXPECT_TRUE(stop);
  EXPECT_TRUE(has_message("More channels in config file than in data file"));
  // The .xml step ends this read, so the .dat step never runs and no voltage array may exist.
  EXPECT_FALSE(voltage_data.allocated());
}

TEST_F(NeuroscopeTest, TheDatFilesLengthGivesTheSamples) {
  struct Case {
    int64_t values;
    int channels;
    int32_t samples;
    const char* why;
  };
  const Case cases[] = {
      {725761, 1, 725761, "one whole block and one value more"},
      {725760 * 2 + 3, 3, 483841, "two blocks and a cut last sample time"},
      {10, 4, 3, "a partial last sample counts as one"},
      {0, 2, 0, "an empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string data = dat(c.values, c.channels);
    ASSERT_TRUE(read(xml(c.channels), &data));
    // The count is rounded up: 10 values on 4 channels are two full samples and a third with only
    // two channels.
    EXPECT_EQ(n_samples, c.samples);
    EXPECT_EQ(max_vd_samples, c.samples + 1000);
    // An empty file has no last value; its index would be -1.
    if (c.samples > 0) {
      int64_t last = c.values - 1;  // the last value of the file
      // Index 9 of the 10 values on 4 channels is sample 3, channel 2, holding 102. The cast to 16
      // bits matters for the long single-channel case, where 725760 wraps to 4864 in the file as
      // well.
      EXPECT_EQ(voltage_data(int32_t(last / c.channels + 1), int32_t(last % c.channels + 1)),
                int16_t(100 * (last % c.channels) + last / c.channels));
    }
    // Channels that the cut sample lacks must read as 0: here sample 3 of channel 4.
    if (c.values % c.channels != 0) { EXPECT_EQ(voltage_data(c.samples, c.channels), 0); }
    close_recording();
  }
}

TEST_F(NeuroscopeTest, UnusableFilesAreRefused) {
  const std::string data = dat(8, 2);
  struct Case {
    std::string xml;
    const std::string* dat;
    const char* reason;
  };
  const Case cases[] = {
      {"<parameters><samplingRate>1</samplingRate></parameters>\n", &data, "no channel count"},
      {xml(0), &data, "no channel count"},
      {xml(4097), &data, "no channel count"},
      {"<nChannels>2</nChannels>\n", &data, "no sampling rate"},
      {xml(2, 0), &data, "no sampling rate"},
      {xml(2), nullptr, ""},  // no .dat file
  };
  // The limit is set for the 2 channels and 4 samples that the data really holds, so a refused
  // file cannot pass by allocating for a larger count.
  recording_allocation_limit_bytes = allocation_for(2, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // Starts as true so that the check below proves the reader cleared it: a refusal is a failed
    // read, not a stop.
    bool stop = true;
    EXPECT_FALSE(read(c.xml, c.dat, &stop));
    EXPECT_FALSE(stop);  // the reader thread then says "Error reading xml data file"
    EXPECT_NE(last_neuroscope_refusal.find(c.reason), std::string::npos) << last_neuroscope_refusal;
    EXPECT_FALSE(voltage_data.allocated());
  }
}

TEST_F(NeuroscopeTest, EveryCutOfTheDatFileIsReadWithinItsLength) {
  const std::string data = dat(3 * 9, 3);
  recording_allocation_limit_bytes = allocation_for(3, 9);
  // The bound is inclusive, so the 54 bytes are read at 55 lengths, from the empty file to the
  // whole one.
  for (size_t len = 0; len <= data.size(); ++len) {
    SCOPED_TRACE(len);
    const std::string cut = data.substr(0, len);
    ASSERT_TRUE(read(xml(3), &cut));
    // An odd last byte is half a value and does not count. A cut at 15 bytes leaves 7 values,
    // which make (7 + 2) / 3 = 3 samples, the last with one channel.
    int64_t values = int64_t(len / 2);
    EXPECT_EQ(n_samples, (values + 2) / 3);
    for (int64_t v = 0; v < values; ++v) ASSERT_EQ(voltage_data(int32_t(v / 3 + 1), int32_t(v % 3 + 1)), 100 * (v % 3) + v / 3);
    close_recording();
  }
}

}  // namespace
