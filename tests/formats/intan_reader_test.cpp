// Intan RHD2000 reader: headers of the different versions and the data
// blocks they imply, from fixtures written here field by field; the sample
// conversion, the file's end, the default positions and the channel map;
// and the refusal of cut and damaged files.
#include <array>
#include <climits>
#include <functional>

#include "core/channel_geometry.h"
#include "formats/byte_file.h"
#include "formats/le_fields.h"
#include "formats/intan_rhd.h"
#include "reader_test_support.h"

namespace {

// One channel record of the fixture. `{0}` sets only the type and leaves the channel enabled; `{0,
// 0}` is a disabled amplifier channel. Types 0 to 5 index the result of counts_of; any other value
// still gets a header record but no samples.
struct RhdChannel {
  int type = 0;
  int enabled = 1;
};
// A signal group. With enabled other than 1 its channels still set the count in the header, but
// rhd_header writes no records for them and counts_of passes over them.
struct RhdGroup {
  int enabled = 1;
  std::vector<RhdChannel> channels;
  // An override makes the header claim a count that differs from the records that follow, as the
  // refusal tests need with -2 and 30000.
  int n_override = INT32_MIN;  // INT32_MIN: the number of channels given
};
// Describes a whole fixture file. The defaults give version 2.0 with two amplifier channels and
// two blocks, so 256 samples per channel.
struct RhdSpec {
  int major = 2, minor = 0;
  float rate = 20000.0f;
  std::array<std::string, 3> notes{};
  // The header holds this count only from version 1.1, while build_rhd adds the values to every
  // block whatever the version; keep it 0 for 1.0.
  int temps = 0;
  std::vector<RhdGroup> groups = {RhdGroup{1, {{0}, {0}}}};
  int blocks = 2;
  // Amplifier channel a (from 0), sample s (from 0 over the file), raw.
  std::function<uint16_t(int, int)> amp = [](int a, int s) { return uint16_t(32768 + 100 * a + s); };
};

// Writes the length in bytes, not characters, then each character as a low byte and a zero: "ab"
// gives length 4 and four bytes. An empty string is the length 0 alone.
void text16(Bytes& b, const std::string& s) {
  b.i32(int64_t(s.size()) * 2);
  for (char c : s) b.u8(uint8_t(c)).u8(0);
}

// The minor number matters only when the majors are equal: 1.10 passes for 1.3 but not for 2.0,
// and 3.0 passes for both.
bool at_least(const RhdSpec& s, int major, int minor) {
  return s.major > major || (s.major == major && s.minor >= minor);
}

int block_samples(const RhdSpec& s) { return at_least(s, 2, 0) ? 128 : 60; }

// Counts what contributes samples: enabled channels of known type in enabled groups. The range
// check on the type also keeps the index inside the array. n_override plays no part, so a false
// count in the header does not change the data blocks.
std::array<int, 6> counts_of(const RhdSpec& s) {
  std::array<int, 6> c{};
  for (const auto& g : s.groups)
    if (g.enabled == 1)
      for (const auto& ch : g.channels)
        if (ch.enabled == 1 && ch.type >= 0 && ch.type <= 5) ++c[size_t(ch.type)];
  return c;
}

// Writes the fields in file order, with those that depend on the version left out where it lacks
// them. Tests also take the length of the result as the offset of the first data block.
std::string rhd_header(const RhdSpec& s) {
  Bytes b;
  b.i32(int64_t(rhd_magic)).i16(s.major).i16(s.minor).f32(s.rate);
  // The fields so far take 4 + 2 + 2 + 4 = 12 bytes; these 36 bring the fixed part to 48, where
  // the length of the first note stands.
  for (int i = 0; i < 36; ++i) b.u8(0);
  for (const auto& n : s.notes) text16(b, n);
  if (at_least(s, 1, 1)) b.i16(s.temps);
  if (at_least(s, 1, 3)) b.i16(0);
  if (at_least(s, 2, 0)) text16(b, "n/a");
  b.i16(int32_t(s.groups.size()));
  for (const auto& g : s.groups) {
    text16(b, "Port");
    text16(b, "P");
    b.i16(g.enabled).i16(g.n_override != INT32_MIN ? g.n_override : int32_t(g.channels.size())).i16(0);
    // The group's count is already written, so a reader that expects that many records here would
    // take the next group's name for a channel.
    if (g.enabled != 1) continue;
    for (const auto& ch : g.channels) {
      text16(b, "A-000");
      text16(b, "A-000");
      b.i16(0).i16(0).i16(ch.type).i16(ch.enabled);
      for (int i = 0; i < 20; ++i) b.u8(0);
    }
  }
  return b.b;
}

// Header, then the blocks; every value that is not an amplifier sample is
// 0x7777, so that a reader that misplaces a block shows it.
std::string build_rhd(const RhdSpec& s) {
  Bytes b;
  b.raw(rhd_header(s));
  auto c = counts_of(s);
  const int K = block_samples(s);
  for (int k = 0; k < s.blocks; ++k) {
    // Time stamps run on over the blocks: with K = 128 the second block starts at 128.
    for (int i = 0; i < K; ++i) b.i32(k * K + i);
    for (int a = 0; a < c[0]; ++a)
      for (int i = 0; i < K; ++i) b.i16(s.amp(a, k * K + i));
    // Counted in 16-bit values per block: an auxiliary channel has K / 4, a supply channel and a
    // temperature sensor one each, an analog input K. Digital inputs share one run of K however
    // many are enabled, and so do digital outputs. One channel of each type with K = 60 and no
    // sensors gives 15 + 1 + 60 + 60 + 60 = 196.
    int others = c[1] * K / 4 + c[2] + s.temps + c[3] * K + (c[4] > 0 ? K : 0) + (c[5] > 0 ? K : 0);
    for (int i = 0; i < others; ++i) b.i16(0x7777);
  }
  return b.b;
}

class IntanTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    recording_format = format_rhd;
  }
  // Writes the bytes to a file and runs the reader on it in this thread. After a failure the
  // recording is already closed on return; after a success it stays open for the checks, so a test
  // that reads in a loop closes it before the next round.
  bool read(const std::string& bytes, bool* aborted_out = nullptr) {
    data_file_path = write("x.rhd", bytes);
    bool failed = false, aborted = false;
    read_intan_rhd_file(data_file_path, failed, aborted, nullptr, 0);
    if (aborted_out) *aborted_out = aborted;
    if (failed) close_recording();  // as the reader thread does
    return !failed;
  }
};

TEST_F(IntanTest, VersionsGiveTheirFieldsAndBlockSizes) {
  struct Case {
    int major, minor, temps;
    int K;
    const char* why;
  };
  const Case cases[] = {
      {1, 0, 0, 60, "no temperature count before 1.1"},
      {1, 2, 2, 60, "1.2 reads T from the header"},
      {1, 3, 1, 60, "1.3 adds a field before G"},
      {2, 0, 0, 128, "2.0: K = 128 and a reference text before G"},
      {3, 0, 3, 128, "3.0 as 2.0"},
      {1, 10, 0, 60, "minor 10 is above minor 3, not 2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RhdSpec s;
    s.major = c.major;
    s.minor = c.minor;
    s.temps = c.temps;
    // The fraction shows that the rate is cut to a whole number, not rounded: 30000 is expected
    // below, not 30001.
    s.rate = 30000.7f;
    // Two amplifier channels around every other signal type.
    s.groups = {RhdGroup{1, {{0}, {1}, {2}, {3}, {4}, {5}, {0}, {1}}}};
    s.blocks = 3;
    ASSERT_TRUE(read(build_rhd(s))) << last_rhd_refusal;
    EXPECT_EQ(n_channels, 2);
    EXPECT_EQ(n_file_channels, 2);
    EXPECT_EQ(n_samples, 3 * c.K);
    EXPECT_EQ(sampling_frequency, 30000);
    EXPECT_FLOAT_EQ(uv_per_bit, 0.195f);
    // Mismatches are summed so that a misplaced block gives one failure instead of hundreds.
    // voltage_data takes sample, then channel, both from 1, while the fixture counts from 0.
    int differ = 0;
    for (int a = 0; a < 2; ++a)
      for (int i = 0; i < 3 * c.K; ++i) differ += voltage_data(i + 1, a + 1) != int16_t(100 * a + i);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(run_log_contains("Expected end of file"));
    close_recording();
    // Without this the log line of one case would satisfy the check of the next.
    platform::run_log_clear();
  }
}

TEST_F(IntanTest, SamplesAreOffsetBy32768) {
  // Both ends of the range, the middle and its neighbours: stored value minus 32768, so 0 becomes
  // -32768 and 65535 becomes 32767.
  const std::pair<uint16_t, int16_t> cases[] = {{32768, 0}, {0, -32768}, {65535, 32767}, {32769, 1}, {32767, -1}};
  RhdSpec s;
  s.groups = {RhdGroup{1, {{0}}}};
  s.blocks = 1;
  s.amp = [&](int, int i) { return i < 5 ? cases[i].first : uint16_t(32768); };
  ASSERT_TRUE(read(build_rhd(s)));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(voltage_data(i + 1, 1), cases[i].second) << cases[i].first;
}

TEST_F(IntanTest, DisabledGroupsChannelsAndUnknownTypesAreNotCounted) {
  RhdSpec s;
  // Two amplifier channels remain, both from the second group, and one analog input. The disabled
  // and unknown ones leave no gap, so the last `{0}` there is channel 2.
  s.groups = {RhdGroup{0, {{0}, {0}, {0}}},                  // disabled group: no records follow
              RhdGroup{1, {{0, 0}, {0}, {7}, {0}}},           // a disabled channel, an unknown type
              RhdGroup{1, {}},                                // enabled, no channels
              RhdGroup{1, {{3}, {4, 0}}}};                    // analog in; a disabled digital input
  s.blocks = 2;
  ASSERT_TRUE(read(build_rhd(s))) << last_rhd_refusal;
  EXPECT_EQ(n_channels, 2);
  // 256 samples reach into the second block, where a wrong count of any signal would have shifted
  // the data.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(voltage_data(i + 1, 1), i) << i;
    ASSERT_EQ(voltage_data(i + 1, 2), 100 + i) << i;
  }
}

TEST_F(IntanTest, TheFileEndsWithinABlock) {
  RhdSpec s;
  s.groups = {RhdGroup{1, {{0}, {0}}}};
  s.blocks = 2;
  const std::string whole = build_rhd(s);
  // Time stamps of 4 bytes, then two amplifier runs of 2 bytes a sample: 512 + 512 = 1024 bytes.
  const size_t block = 4 * 128 + 2 * 2 * 128;
  struct Case {
    size_t cut;  // bytes cut from the end
    int32_t samples;
    bool channel_1_of_last, channel_2_of_last;
    const char* log;
  };
  // An amplifier run counts only when whole. Cutting 257 bytes takes channel 2 and a single byte
  // of channel 1, yet even the first sample of channel 1 in that block, number 129, is expected to
  // be 0. The block itself still counts towards n_samples as long as its time stamps are complete.
  const Case cases[] = {
      {0, 256, true, true, "Expected end of file"},
      {100, 256, true, false, "Error or end of file"},            // inside channel 2 of block 2
      {2 * 128 + 1, 256, false, false, "Error or end of file"},   // inside channel 1
      {block - 4 * 128, 256, false, false, "Error or end of file"},  // time stamps only
      {block - 4 * 128 + 2, 128, false, false, "Expected end of file"},  // time stamps cut: no block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    ASSERT_TRUE(read(whole.substr(0, whole.size() - c.cut)));
    EXPECT_EQ(n_samples, c.samples);
    EXPECT_EQ(voltage_data(129, 1), c.channel_1_of_last ? 128 : 0);
    EXPECT_EQ(voltage_data(256, 2), c.channel_2_of_last ? 100 + 255 : 0);
    EXPECT_EQ(voltage_data(128, 2), 100 + 127);  // the first block is whole
    EXPECT_TRUE(run_log_contains(c.log));
    close_recording();
    platform::run_log_clear();
  }
}

TEST_F(IntanTest, MessagesAndDefaultPositionsWithoutAConfiguration) {
  RhdSpec s;
  s.notes = {"first", "", "third note"};
  // Default-constructed channels are enabled amplifier channels, so this is 32 of them.
  s.groups = {RhdGroup{1, std::vector<RhdChannel>(32)}};
  s.blocks = 1;
  ASSERT_TRUE(read(build_rhd(s)));
  for (const char* m : {"RHD Version=   2", "User comment 1: first", "User comment 3: third note",
                        "# of signal groups =   1", "Voltage scaling (uV/bit) = 0.195",
                        "Number of channels in file =  32", "Number of channels read =  32",
                        "Warning: missing config file: assigning default channel positions",
                        "NB these will not support proper sorting"})
    EXPECT_TRUE(has_message(m)) << m;
  EXPECT_FALSE(message_contains("User comment 2"));
  // A single column with a step of 100: channel 1 at y = 0, channel 32 at y = 3100.
  for (int k = 1; k <= 32; ++k) {
    EXPECT_EQ(channel_xy[k].x, 0);
    EXPECT_EQ(channel_xy[k].y, (k - 1) * 100);
  }
  EXPECT_TRUE(run_log_contains("Allocating memory for 128 voltage samples"));
  EXPECT_TRUE(continuous_recording);
}

TEST_F(IntanTest, AConfigurationPicksAndPlacesAmplifierChannels) {
  RhdSpec s;
  s.groups = {RhdGroup{1, {{0}, {0}, {0}}}};
  s.blocks = 1;
  // Makes the reader follow channel_map, indexed by the amplifier's number in the file and holding
  // the channel it is shown as, both from 1.
  no_config_file = false;
  channel_map[1] = 2;  // amplifier 1 shown as channel 2
  channel_map[2] = 0;  // dropped
  channel_map[3] = 9;  // beyond the channel count: dropped
  channel_xy[1] = ChannelXY{5, 7};
  ASSERT_TRUE(read(build_rhd(s)));
  EXPECT_EQ(n_channels, 3);  // the amplifier count, whatever the configuration holds
  // Sample 5 is index 4 of the first amplifier, stored as 32772 and read as 4. Channels 1 and 3
  // have no source and stay 0.
  EXPECT_EQ(voltage_data(5, 2), 4);
  EXPECT_EQ(voltage_data(5, 1), 0);
  EXPECT_EQ(voltage_data(5, 3), 0);
  EXPECT_EQ(channel_xy[1].x, 5);  // the configuration's positions stay
  EXPECT_FALSE(message_contains("missing config file"));
  // The map is global and would carry over into later tests.
  for (int f = 1; f <= 3; ++f) channel_map[f] = 0;
}

TEST_F(IntanTest, DamagedHeadersAreRefusedWithTheirReason) {
  RhdSpec base;
  base.notes = {"n", "", ""};
  base.groups = {RhdGroup{1, {{0}, {1}}}, RhdGroup{1, {{0}}}};
  base.blocks = 2;
  const std::string good = build_rhd(base);
  const size_t header = rhd_header(base).size();
  // Room for what the undamaged file holds: two amplifier channels of two blocks.
  recording_allocation_limit_bytes = allocation_for(2, 256);
  // 48 fixed bytes, three notes (4 + 2, 4, 4), the reference text (4 + 6),
  // then G at this offset.
  const size_t g_at = 48 + 6 + 4 + 4 + 2 + 2 + 10;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  // Offsets follow rhd_header: magic at 0, version at 4 and 6, rate at 8, first note at 48,
  // temperature count at 62. 0x7FC00000 is the bit pattern of a float NaN. The overlong note has
  // an even length, so it is its size that is refused and not its parity.
  const std::vector<Case> cases = {
      {"magic", [](std::string& s) { s[0] = 'X'; }, "not an RHD file"},
      {"rate 0", [](std::string& s) { put_i32_at(s, 8, 0); }, "sampling rate"},
      {"rate NaN", [](std::string& s) { put_i32_at(s, 8, 0x7FC00000); }, "sampling rate"},
      {"version 0.5", [](std::string& s) { put_i16_at(s, 4, 0); put_i16_at(s, 6, 5); }, "version 0.5"},
      {"note longer than the file", [](std::string& s) { put_i32_at(s, 48, 0x7FFFFFF0); }, "text field"},
      {"note of odd length", [](std::string& s) { put_i32_at(s, 48, 3); }, "text field"},
      {"negative temperature count", [](std::string& s) { put_i16_at(s, 48 + 6 + 4 + 4, -1); }, "temperature"},
      {"negative group count", [g_at](std::string& s) { put_i16_at(s, g_at, -3); }, "signal groups"},
      {"groups beyond the file", [g_at](std::string& s) { put_i16_at(s, g_at, 32000); }, "signal groups"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.damage(bad);
    EXPECT_FALSE(read(bad));
    // A wrong magic number is reported by a message of its own and leaves no refusal reason.
    if (std::string(c.reason) == "not an RHD file") {
      EXPECT_TRUE(message_contains("Not an Intan RHD2000 file"));
      EXPECT_EQ(last_rhd_refusal, "");
    } else {
      EXPECT_NE(last_rhd_refusal.find(c.reason), std::string::npos) << last_rhd_refusal;
      EXPECT_TRUE(message_contains("RHD file refused: "));
    }
    EXPECT_EQ(n_samples, 0);
    EXPECT_FALSE(voltage_data.allocated());
    clear_message_log();
  }
  ASSERT_GT(header, g_at);
}

TEST_F(IntanTest, ChannelCountsOutsideTheTablesAreRefused) {
  struct Case {
    std::vector<RhdGroup> groups;
    const char* reason;
  };
  // The body is built from the channels actually listed, so in the last two cases only the count
  // in the header is wrong. 30000 is a valid positive number, but that many records would run past
  // the end of the file.
  const std::vector<Case> cases = {
      {{RhdGroup{1, {{1}, {2}}}}, "0 amplifier channels"},
      {{RhdGroup{1, std::vector<RhdChannel>(4097)}}, "4097 amplifier channels"},
      {{RhdGroup{1, {{0}}, -2}}, "-2 channels"},
      {{RhdGroup{1, {{0}}, 30000}}, "does not fit the file"},
  };
  recording_allocation_limit_bytes = allocation_for(1, 128);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    RhdSpec s;
    s.groups = c.groups;
    s.blocks = 1;
    EXPECT_FALSE(read(build_rhd(s)));
    EXPECT_NE(last_rhd_refusal.find(c.reason), std::string::npos) << last_rhd_refusal;
  }
}

TEST_F(IntanTest, EveryCutOfTheFileIsRefusedOrReadWithinItsLength) {
  RhdSpec s;
  s.notes = {"ab", "", "c"};
  s.groups = {RhdGroup{1, {{0}, {2}, {0}}}};
  s.blocks = 2;
  const std::string whole = build_rhd(s);
  const size_t header = rhd_header(s).size();
  // What the whole file justifies: 3 channels of 256 samples.
  recording_allocation_limit_bytes = allocation_for(3, 256);
  // Each length is tried through the header, the first block's 512 bytes of time stamps and a
  // little beyond. After that the step of 97, being odd, lands on both halves of the 16-bit
  // samples.
  for (size_t len = 0; len <= whole.size(); len += (len < header + 600 ? 1 : 97)) {
    SCOPED_TRACE(len);
    bool aborted = true;
    bool ok = read(whole.substr(0, len), &aborted);
    EXPECT_FALSE(aborted);
    if (len < header + 4 * 128) {
      EXPECT_FALSE(ok);  // no block with its time stamps
      // With fewer than 4 bytes not even the magic number is whole, so no reason is demanded.
      if (len >= 4) { EXPECT_FALSE(last_rhd_refusal.empty()); }
    } else {
      // A block counts when its time stamps are whole.
      const size_t block = 4 * 128 + 2 * 2 * 128 + 2;
      size_t data = len - header;
      // A block here has 1026 bytes. 1537 bytes of data hold one block and 511 bytes of stamps, so
      // 128 samples; one byte more completes the stamps and gives 256.
      int32_t blocks = int32_t(data / block + (data % block >= 4 * 128 ? 1 : 0));
      ASSERT_TRUE(ok);
      EXPECT_EQ(n_samples, 128 * blocks);
    }
    close_recording();
  }
}

TEST_F(IntanTest, HeaderReadBackAsWritten) {
  RhdSpec s;
  s.major = 1;
  s.minor = 2;
  s.temps = 2;
  // One amplifier, four auxiliary and one channel of each other type, so every term of the block
  // size is present. Version 1.2 has the temperature count but neither the 1.3 field nor the
  // reference text.
  s.groups = {RhdGroup{1, {{0}, {1}, {1}, {1}, {1}, {2}, {3}, {4}, {5}}}};
  std::string bytes = build_rhd(s);
  ByteFile in;
  std::string open_reason;
  ASSERT_TRUE(in.open(write("h.rhd", bytes), open_reason));
  RhdHeader h;
  std::string reason;
  ASSERT_TRUE(read_rhd_header(in, h, reason)) << reason;
  EXPECT_EQ(h.block_samples, 60);
  EXPECT_EQ(h.temperature_sensors, 2);
  EXPECT_EQ(h.counts.amplifier, 1);
  EXPECT_EQ(h.counts.auxiliary, 4);
  EXPECT_EQ(h.counts.supply, 1);
  EXPECT_EQ(h.data_offset, int64_t(rhd_header(s).size()));
  // 60 stamps, 60 amplifier samples, 4 x 15 auxiliary, 1 supply, 2
  // temperatures, 60 analog, 60 digital in, 60 digital out.
  EXPECT_EQ(h.block_bytes, 4 * 60 + 2 * (60 + 60 + 1 + 2 + 60 + 60 + 60));
}

}  // namespace
