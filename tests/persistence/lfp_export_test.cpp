// The LFP export: the decimated test-spike file byte for byte (rate, count,
// channel table, every step-th sample from sample step, the eight zero
// bytes at the end), that it opens again as a recording, and the refusals:
// below 1000 Hz, DUVA, a cancelled dialog, a failed write, the recording's
// own file.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "persistence/lfp_export.h"
#include "persistence/tsf_file.h"

namespace {

using namespace ext;

class LfpExport : public ExportTest {
 protected:
  // Three channels; sample t of channel c holds (t + 7c) mod 30011.
  void make_record(int32_t fs, int32_t samples) {
    n_channels = 3;
    sampling_frequency = fs;
    n_samples = samples;
    uv_per_bit = 0.195f;
    recording_format = format_nsx;
    recording_file_path = path("rec.ns5").string();
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {int64_t(samples) + 5000, 4}));
    max_vd_samples = samples + 5000;
    for (int32_t c = 1; c <= 3; ++c) {
      channel_xy[c] = {int16_t(-10 * c), int16_t(50 * c)};
      int16_t* v = voltage_data.ptr(1, c) - 1;
      for (int64_t t = 1; t <= samples; ++t) v[t] = int16_t((t + 7 * c) % 30011);
    }
    channel_order[1] = 3;
    channel_order[2] = 1;
    channel_order[3] = 2;
  }
  static int16_t recorded(int64_t t, int32_t c) { return int16_t((t + 7 * c) % 30011); }
};

TEST(LfpStep, TruncatedRateOverAThousand) {
  const std::pair<int32_t, int32_t> cases[] = {{999, 0},    {1000, 1},   {1999, 1},  {20000, 20},
                                               {25000, 25}, {30000, 30}, {32556, 32}, {40000, 40}};
  const int32_t saved = sampling_frequency;
  for (auto [fs, step] : cases) {
    sampling_frequency = fs;
    EXPECT_EQ(lfp_decimation_step(), step) << fs << " Hz";
  }
  sampling_frequency = saved;
}

TEST_F(LfpExport, ThirtyKilohertzBecomesAThousandAndOpensAgain) {
  make_record(30000, 3000000);
  const fs::path out = path("lfp.tsf");
  responder_.expect_file_dialog(out.string());
  responder_.expect_message_box(1, "Downsampled LFP data waveform saved successfully");
  export_lfp_tsf();
  EXPECT_EQ(channel_order[1], 3) << "the recording's order is untouched";

  const std::string b = read_all(out);
  const int32_t n_out = 100000;
  ASSERT_EQ(b.size(), 16u + 16u + 4u + 3u * 8u + 3u * 2u * n_out + 8u);
  Bytes head;
  head.text("Test spike file ");
  for (int32_t v : {1002, 1000, 3, n_out}) head.raw(&v, 4);
  head.f32(0.195f);
  for (int32_t c = 1; c <= 3; ++c) {
    const int16_t x = int16_t(-10 * c), y = int16_t(50 * c);
    const int32_t order = c == 1 ? 3 : c - 1;
    head.raw(&x, 2).raw(&y, 2).raw(&order, 4);
  }
  ASSERT_EQ(b.substr(0, head.b.size()), head.b);
  auto sample = [&](int32_t c, int32_t j) {  // output sample j (1-based) of channel c
    int16_t v;
    std::memcpy(&v, b.data() + head.b.size() + (size_t(c - 1) * n_out + size_t(j - 1)) * 2, 2);
    return v;
  };
  EXPECT_EQ(sample(1, 1), recorded(30, 1)) << "the first sample is the recording's sample 30";
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t j : {1, 2, 777, 25000, 25001, 99999, n_out}) ASSERT_EQ(sample(c, j), recorded(int64_t(j) * 30, c));
  EXPECT_EQ(b.substr(b.size() - 8), std::string(8, '\0'));
  auto log = platform::run_log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), " Down sampled frequency = 1000"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), " Finished saving downsampled data "), log.end());

  // The file is a recording of its own.
  close_recording();
  int32_t status = 99;
  bool memory_error = true;
  read_tsf_file(out.string(), nullptr, 0, status, memory_error);
  ASSERT_EQ(status, 0) << last_tsf_read.refusal;
  EXPECT_EQ(sampling_frequency, 1000);
  EXPECT_EQ(n_channels, 3);
  EXPECT_EQ(n_samples, n_out);
  EXPECT_EQ(voltage_data(1, 1), recorded(30, 1));
  EXPECT_EQ(voltage_data(n_out, 3), recorded(3000000, 3));
  EXPECT_EQ(channel_order[1], 3);
  EXPECT_EQ(n_events, 0);
}

// 32,556 Hz: step 32, 1017 Hz out; the last n_samples mod 32 samples are
// not exported.
TEST_F(LfpExport, OddRateKeepsWholeStepsOnly) {
  make_record(32556, 32 * 500 + 31);
  std::string error;
  ASSERT_TRUE(write_downsampled_lfp_tsf(path("odd.tsf").string(), error)) << error;
  const std::string b = read_all(path("odd.tsf"));
  int32_t rate = 0, count = 0;
  std::memcpy(&rate, b.data() + 20, 4);
  std::memcpy(&count, b.data() + 28, 4);
  EXPECT_EQ(rate, 1017);
  EXPECT_EQ(count, 500);
  const size_t data = 36 + 3 * 8;
  int16_t last;
  std::memcpy(&last, b.data() + data + (3 * 500 - 1) * 2, 2);
  EXPECT_EQ(last, recorded(32 * 500, 3));
  EXPECT_EQ(b.size(), data + 3 * 500 * 2 + 8);
}

TEST_F(LfpExport, RefusalsAndFailuresAreShown) {
  // Below 1000 Hz nothing is asked.
  make_record(999, 5000);
  responder_.expect_message_box(1, "below 1000 Hz");
  export_lfp_tsf();
  std::string error;
  EXPECT_FALSE(write_downsampled_lfp_tsf(path("slow.tsf").string(), error));
  EXPECT_NE(error.find("below 1000 Hz"), std::string::npos);

  // DUVA: its LFP samples are not in memory.
  make_record(25000, 50000);
  recording_format = format_srf;
  responder_.expect_message_box(1, "LFP data not present");
  export_lfp_tsf();
  EXPECT_EQ(platform::run_log_lines().back(), " LFP data not present");

  // A cancelled dialog.
  recording_format = format_nsx;
  responder_.expect_file_dialog("");
  responder_.expect_message_box(1, "Error saving downsampled LFP data");
  export_lfp_tsf();

  // A failed write keeps the old file and says so (not success).
  write_all(path("old.tsf"), "old");
  platform::set_write_failure_after_bytes_for_tests(100);
  responder_.expect_file_dialog(path("old.tsf").string());
  responder_.expect_message_box(1, "Error saving downsampled data");
  export_lfp_tsf();
  EXPECT_EQ(read_all(path("old.tsf")), "old");
  platform::set_write_failure_after_bytes_for_tests(-1);

  // The recording's own file is not replaced by its decimated copy.
  write_all(path("rec.ns5"), "recording");
  responder_.expect_file_dialog(path("rec.ns5").string());
  responder_.expect_message_box(1, "it is the recording in memory");
  export_lfp_tsf();
  EXPECT_EQ(read_all(path("rec.ns5")), "recording");
  EXPECT_EQ(files(), (std::vector<std::string>{"old.tsf", "rec.ns5"}));
}

}  // namespace
