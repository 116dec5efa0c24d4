// Polytrode Recording Format (.prf) reader: fixtures written from the byte
// layout (no public files exist), the epochs with their one-second gaps and
// stimulus codes, a probe layout applied only when it fits the file's
// channels, and the refusal of damaged and cut files with their reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "app/close_recording.h"
#include "byte_builder.h"
#include "core/message_log.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "default_answers.h"
#include "formats/prf_reader.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Sample j (0-based) of channel c (1-based) in epoch e (1-based).
int16_t sample_value(int e, int c, int64_t j) { return int16_t(1000 * e + 100 * c + j % 97); }

struct PrfEpoch {
  std::string name;
  int64_t start = 0;
  int64_t n = 0;
};

struct PrfSpec {
  std::string header = "Polytrode Data  ";
  int32_t format = -1;
  std::string name = "probe_x";
  std::string date = "2009-03-01";
  int32_t frequency = 25000;
  int32_t channels = 3;
  std::function<int32_t(int)> x = [](int c) { return 10 * c; };
  std::function<int32_t(int)> y = [](int c) { return -5 * c; };
  std::function<float(int)> scale = [](int) { return 0.3f; };
  std::function<int16_t(int, int, int64_t)> sample = sample_value;
  std::vector<PrfEpoch> epochs;
  int32_t epoch_count = -1;  // -1: as many as given
};

std::string build_prf(const PrfSpec& s) {
  ByteBuilder b;
  b.text(s.header, 16).i32(s.format).text("comments", 1024).text(s.name, 64).text(s.date, 32);
  b.i32(s.frequency).i32(s.channels);
  for (int c = 1; c <= s.channels; ++c) b.i32(c == 2 ? -1 : 0);
  for (int c = 1; c <= s.channels; ++c) b.i32(77);
  for (int c = 1; c <= s.channels; ++c) b.i32(s.x(c)).i32(s.y(c));
  for (int c = 1; c <= s.channels; ++c) b.f32(s.scale(c));
  b.i32(s.epoch_count >= 0 ? s.epoch_count : int32_t(s.epochs.size()));
  int e = 0;
  for (const PrfEpoch& ep : s.epochs) {
    ++e;
    b.text(ep.name, 256).i64(ep.start).i64(ep.n);
    for (int c = 1; c <= s.channels; ++c)
      for (int64_t j = 0; j < ep.n; ++j) b.i16(s.sample(e, c, j));
  }
  return b.bytes;
}

class PrfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_prf_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
  }
  void TearDown() override {
    close_recording();
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  bool read(const std::string& bytes, bool* allocation_failed_out = nullptr) {
    data_file_path = (folder_ / "rec.prf").string();
    std::ofstream(data_file_path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    recording_format = format_prf;
    bool ok = false, allocation_failed = false;
    read_prf_file(ok, nullptr, 0, allocation_failed);
    if (allocation_failed_out)
      *allocation_failed_out = allocation_failed;
    else
      EXPECT_FALSE(allocation_failed);
    return ok;
  }
  bool has_message(const std::string& text) {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(PrfTest, EpochsFollowEachOtherWithOneSecondGaps) {
  PrfSpec s;
  s.epochs = {{"blank screen", 100, 1000}, {"grating 45 deg", 160, 1000}};
  ASSERT_TRUE(read(build_prf(s))) << last_prf_refusal;
  EXPECT_EQ(n_channels, 3);
  EXPECT_EQ(sampling_frequency, 25000);
  EXPECT_EQ(n_epochs, 2);
  EXPECT_EQ(epoch_first_sample[1], 1);
  EXPECT_EQ(epoch_first_sample[2], 26001);
  EXPECT_EQ(epoch_n_samples[2], 1000);
  EXPECT_EQ(epoch_start_time[2], 160);
  EXPECT_EQ(n_samples, 52000);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(voltage_data(1, c), sample_value(1, c, 0)) << c;
    EXPECT_EQ(voltage_data(1000, c), sample_value(1, c, 999)) << c;
    EXPECT_EQ(voltage_data(1001, c), 0) << c;  // the gap
    EXPECT_EQ(voltage_data(26001, c), sample_value(2, c, 0)) << c;
    EXPECT_EQ(voltage_data(27000, c), sample_value(2, c, 999)) << c;
  }
  EXPECT_EQ(epoch_names[1].substr(0, 12), "blank screen");
  EXPECT_EQ(epoch_stimulus_code[1], "BL");
  EXPECT_EQ(epoch_stimulus_code[2], "GR");
  // Channel tables from the file: masks, positions, the last channel's scale.
  EXPECT_TRUE(channel_masked[2]);
  EXPECT_FALSE(channel_masked[1]);
  EXPECT_EQ(channel_xy[3].x, 30);
  EXPECT_EQ(channel_xy[3].y, -15);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.3f);
  EXPECT_EQ(electrode_name, "probe_x" + std::string(3, '\0'));
  EXPECT_EQ(recording_date_text.substr(0, 10), "2009-03-01");
  EXPECT_TRUE(has_message("Reading data from recording epoch   2"));
  EXPECT_TRUE(has_message("Name of epoch is grating 45 deg"));
  EXPECT_TRUE(has_message("      1000 voltage values read"));
}

// Channels of different scales: the last channel's scale is the
// recording's, and every other channel's samples are brought to it,
// truncated toward zero and saturated to 16 bits, with a message, so that
// each sample times uv_per_bit is the microvolts the file holds.
TEST_F(PrfTest, ChannelsOfOtherScalesAreRescaledToTheRecordingsScale) {
  PrfSpec s;
  s.scale = [](int c) { return c == 1 ? 0.5f : c == 2 ? 4.0f : 1.0f; };
  s.epochs = {{"blank", 0, 200}};
  ASSERT_TRUE(read(build_prf(s))) << last_prf_refusal;
  EXPECT_FLOAT_EQ(uv_per_bit, 1.0f);
  // Raw samples 1000 + 100 c + j % 97: channel 1 halves them (1100 -> 550,
  // 1101 -> 550.5 -> 550), channel 2 takes four times them (1200 -> 4800,
  // 1296 -> 5184), channel 3 keeps them.
  struct Sample {
    int c;
    int64_t j;
    int16_t expected;
  };
  const Sample samples[] = {{1, 0, 550}, {1, 1, 550}, {1, 96, 598}, {2, 0, 4800}, {2, 96, 5184}, {3, 5, 1305}};
  for (const Sample& x : samples) EXPECT_EQ(voltage_data(1 + x.j, x.c), x.expected) << x.c << " " << x.j;
  EXPECT_TRUE(has_message("Channel scales differ: 2 channels rescaled to 1 uV per unit (the last channel's scale)"));

  // Saturation: a channel at 40 times the recording's scale.
  s.scale = [](int c) { return c == 1 ? 40.0f : 1.0f; };
  ASSERT_TRUE(read(build_prf(s))) << last_prf_refusal;
  EXPECT_EQ(voltage_data(1, 1), 32767);  // 1100 x 40 = 44000
  EXPECT_EQ(voltage_data(1, 2), 1200);

  // One scale for all: no rescaling and no message.
  s.scale = [](int) { return 0.25f; };
  ASSERT_TRUE(read(build_prf(s))) << last_prf_refusal;
  EXPECT_EQ(voltage_data(1, 1), 1100);
  EXPECT_FALSE(has_message("Channel scales differ"));
}

// A channel whose own scale is 0, negative or not a number is read as it
// is: its values stay, the run log names it with its scale, and it is not
// counted among the rescaled channels. Only the last channel's scale, the
// one the others are brought to, must be usable.
TEST_F(PrfTest, AChannelWithoutAUsableScaleKeepsItsValues) {
  struct Case {
    const char* what;
    float scales[3];
    int16_t values[3];  // of the raw 100 on each channel
    const char* log_line;
    const char* message;
  };
  const Case cases[] = {
      {"0.5, 0, 1", {0.5f, 0.0f, 1.0f}, {50, 100, 100}, "Channel 2 voltage scale 0 uV per unit is not usable",
       "Channel scales differ: 1 channel rescaled to 1 uV per unit (the last channel's scale)"},
      {"-2, 0.5, 0.5", {-2.0f, 0.5f, 0.5f}, {100, 100, 100}, "Channel 1 voltage scale -2 uV per unit is not usable",
       nullptr},
      {"inf, 2, 1", {INFINITY, 2.0f, 1.0f}, {100, 200, 100}, "Channel 1 voltage scale inf uV per unit is not usable",
       "Channel scales differ: 1 channel rescaled"},
      {"nan, 1, 1", {NAN, 1.0f, 1.0f}, {100, 100, 100}, "Channel 1 voltage scale nan uV per unit is not usable",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrfSpec s;
    s.scale = [&c](int ch) { return c.scales[ch - 1]; };
    s.sample = [](int, int, int64_t) { return int16_t(100); };
    s.epochs = {{"blank", 0, 10}};
    ASSERT_TRUE(read(build_prf(s))) << last_prf_refusal;
    EXPECT_EQ(uv_per_bit, c.scales[2]);
    for (int ch = 1; ch <= 3; ++ch) {
      EXPECT_EQ(voltage_data(1, ch), c.values[ch - 1]) << ch;
      EXPECT_EQ(voltage_data(10, ch), c.values[ch - 1]) << ch;
    }
    const auto log = platform::run_log_lines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&c](const std::string& l) {
                              return l == std::string(c.log_line) + ": its values are kept as read";
                            }),
              1);
    if (c.message) {
      EXPECT_TRUE(has_message(c.message));
    } else {
      EXPECT_FALSE(has_message("Channel scales differ"));
    }
  }
  // The last channel's scale unusable: the file is refused.
  for (float last : {0.0f, -1.0f, float(NAN)}) {
    PrfSpec s;
    s.scale = [last](int ch) { return ch == 3 ? last : 1.0f; };
    s.epochs = {{"blank", 0, 10}};
    EXPECT_FALSE(read(build_prf(s))) << last;
    EXPECT_NE(last_prf_refusal.find("its voltage scale"), std::string::npos) << last_prf_refusal;
    EXPECT_NE(last_prf_refusal.find("is not a positive number"), std::string::npos) << last_prf_refusal;
  }
}

// The run log gives the gap between epoch starts in milliseconds; start
// times too far apart for a 64-bit count of milliseconds (a damaged header)
// say so, and the file still opens.
TEST_F(PrfTest, StartTimeGapsInTheRunLogWhateverTheStartTimes) {
  struct Case {
    int64_t first, second;
    std::string line;
  };
  const Case cases[] = {
      {100, 160, "1 60000 40"},
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "1 out of range 40"},
      {0, std::numeric_limits<int64_t>::max() / 100, "1 out of range 40"},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), "1 out of range 40"},
  };
  for (const Case& c : cases) {
    PrfSpec s;
    s.epochs = {{"blank", c.first, 1000}, {"spont", c.second, 10}};
    ASSERT_TRUE(read(build_prf(s))) << last_prf_refusal;
    const auto lines = platform::run_log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
  }
}

TEST_F(PrfTest, NoEpochsAndLongEpochs) {
  PrfSpec none;
  ASSERT_TRUE(read(build_prf(none))) << last_prf_refusal;
  EXPECT_EQ(n_samples, 0);
  EXPECT_EQ(n_epochs, 0);

  // 120,000 samples per channel: read whole, the same as block by block.
  PrfSpec longer;
  longer.channels = 2;
  longer.epochs = {{"spont", 0, 120000}};
  ASSERT_TRUE(read(build_prf(longer))) << last_prf_refusal;
  EXPECT_EQ(n_samples, 145000);
  for (int64_t j : {0, 49999, 50000, 119999}) EXPECT_EQ(voltage_data(j + 1, 2), sample_value(1, 2, j)) << j;
  EXPECT_EQ(epoch_stimulus_code[1], "SP");
}

TEST_F(PrfTest, StimulusCodesByTheFirstKeywordOfTheTable) {
  struct Case {
    const char* name;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{{"driftbar", "OR"},
                                         {"csd_probe", "CS"},
                                         {"grating then blank", "BL"},  // "blank" is tried before "grating"
                                         {"mseq32", "MS"},
                                         {"MVI_0123", "MV"},
                                         {"f-1_noise", "F1"},
                                         {"sparsebars", "SB"},
                                         {"jitter", "JI"},
                                         {"Blank (upper case)", " ?"},
                                         {"", " ?"}})
    EXPECT_EQ(stimulus_code_from_name(c.name), c.code) << c.name;
}

TEST_F(PrfTest, AProbeLayoutReplacesThePositionsOnlyWhenItFits) {
  // pt16b_HS27 has 20 sites: with 20 channels it lays them out.
  PrfSpec fits;
  fits.name = "pt16b_HS27";
  fits.channels = 20;
  fits.epochs = {{"blank", 0, 10}};
  ASSERT_TRUE(read(build_prf(fits))) << last_prf_refusal;
  EXPECT_EQ(channel_xy[1].x, -27);
  EXPECT_EQ(channel_xy[1].y, 155);
  EXPECT_EQ(n_site_columns, 2);
  // With 3 channels the voltage record has 3 rows: the file's positions stay.
  PrfSpec other = fits;
  other.channels = 3;
  ASSERT_TRUE(read(build_prf(other))) << last_prf_refusal;
  EXPECT_EQ(n_channels, 3);
  EXPECT_EQ(channel_xy[1].x, 10);
  EXPECT_TRUE(has_message("Warning: the probe pt16b_HS27 has 20 channels, the file 3"));
}

TEST_F(PrfTest, DamagedFilesAreRefusedWithTheirReason) {
  PrfSpec good;
  good.epochs = {{"blank", 0, 100}, {"spont", 10, 100}};
  const std::string ok = build_prf(good);
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    const char* reason;
  };
  auto with = [](std::function<void(PrfSpec&)> change) {
    PrfSpec s;
    s.epochs = {{"blank", 0, 100}};
    change(s);
    return build_prf(s);
  };
  const std::vector<Case> cases = {
      {"wrong header", [&] { return with([](PrfSpec& s) { s.header = "Polytrode data  "; }); }, "does not begin with"},
      {"format 1", [&] { return with([](PrfSpec& s) { s.format = 1; }); }, "format number 1 is not -1"},
      {"no channels", [&] { return with([](PrfSpec& s) { s.channels = 0; }); }, "channel count 0"},
      {"4097 channels", [&] { return with([](PrfSpec& s) { s.channels = 4097; }); }, "channel count 4097"},
      {"rate 0", [&] { return with([](PrfSpec& s) { s.frequency = 0; }); }, "sampling frequency 0 Hz"},
      {"x beyond 16 bits", [&] { return with([](PrfSpec& s) { s.x = [](int c) { return c == 2 ? 40000 : 0; }; }); },
       "position (40000, -10) of channel 2 is outside the 16-bit range"},
      {"y beyond 16 bits", [&] { return with([](PrfSpec& s) { s.y = [](int) { return -32769; }; }); },
       "outside the 16-bit range"},
      {"scale 0", [&] { return with([](PrfSpec& s) { s.scale = [](int) { return 0.0f; }; }); }, "not a positive"},
      {"51 epochs", [&] { return with([](PrfSpec& s) { s.epoch_count = 51; }); }, "epoch count 51"},
      {"more epochs than the file holds", [&] { return with([](PrfSpec& s) { s.epoch_count = 2; }); },
       "ends inside the header of epoch 2"},
      {"cut in the header", [&] { return ok.substr(0, 500); }, "shorter than its header"},
      {"cut in the channel tables", [&] { return ok.substr(0, 1148 + 30); }, "channel tables"},
      {"cut in the samples", [&] { return ok.substr(0, ok.size() - 1); }, "epoch 2 announces 100 samples"},
      {"negative sample count",
       [&] {
         std::string s = ok;
         put_le(s, 1148 + 20 * 3 + 4 + 256 + 8, uint64_t(int64_t(-4)), 8);
         return s;
       },
       "announces -4 samples"},
      {"gaps beyond the spare samples",
       [&] {
         return with([](PrfSpec& s) {
           s.frequency = 1000000;
           s.epochs.assign(6, PrfEpoch{"blank", 0, 1});
         });
       },
       "fit the voltage record"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read(c.bytes())) << c.what;
    EXPECT_NE(last_prf_refusal.find(c.reason), std::string::npos) << c.what << ": " << last_prf_refusal;
    EXPECT_FALSE(voltage_data.allocated()) << c.what << ": checked before allocating";
    EXPECT_TRUE(has_message("PRF file refused: ")) << c.what;
  }
}

TEST_F(PrfTest, MutatedAndCutFilesStayWithinTheFileAndTheTables) {
  PrfSpec s;
  s.channels = 4;
  s.epochs = {{"blank", 0, 300}, {"mseq", 5, 200}};
  const std::string base = build_prf(s);
  // What a file of this length justifies: its samples plus the 5,000,000
  // spare samples of the gaps per channel, and the template tables.
  recording_allocation_limit_bytes = int64_t(64) << 20;
  DefaultAnswers answers;
  fe_.set_responder(&answers);
  uint32_t r = 77;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int trial = 0; trial < 150; ++trial) {
    std::string bytes = base;
    int flips = 1 + int(next() % 6);
    for (int i = 0; i < flips; ++i) {
      size_t header = 1148 + 20 * 4 + 4;
      size_t at = trial % 2 ? 1140 + size_t(next() % uint32_t(header - 1140)) : header + size_t(next() % 300);
      bytes[at] = char(next() >> 24);
    }
    if (trial % 3 == 0) bytes.resize(size_t(next() % uint32_t(bytes.size() + 1)));
    bool allocation_failed = false;
    if (read(bytes, &allocation_failed)) {
      EXPECT_LE(n_samples, max_vd_samples);
      EXPECT_GE(n_channels, 1);
    } else {
      EXPECT_TRUE(!last_prf_refusal.empty() || allocation_failed) << trial;
    }
  }
  fe_.set_responder(&responder_);
}

}  // namespace
