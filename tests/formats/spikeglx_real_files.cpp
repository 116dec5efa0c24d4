// The real SpikeGLX Neuropixels 2.0 recording of the shared test data
// (385 stored channels, 384 read), opened through File > Open with a
// geometry.txt written by the test, and without one.
#include <gtest/gtest.h>

#include "formats/spikeglx.h"
#include "in_process_read.h"
#include "real_files.h"

namespace {

// Two columns 32 µm apart, rows 15 µm apart.
std::string geometry_384() {
  std::string g;
  for (int k = 0; k < 384; ++k) g += std::to_string(27 + 32 * (k % 2)) + " " + std::to_string(15 * (k / 2)) + "\n";
  return g;
}

const char* const bin = "spikeglx/NP2_with_sync/all_chan_g0_imec0/all_chan_g0_t0.imec0.ap.bin";
const char* const meta = "spikeglx/NP2_with_sync/all_chan_g0_imec0/all_chan_g0_t0.imec0.ap.meta";

}  // namespace

BW_REAL_FILE_ROWS(spikeglx) {
  return {
      RealFileRow{.name = "spikeglx_np2_with_geometry",
                  .file = bin,
                  .side_files = {meta},
                  .written_files = {{"geometry.txt", geometry_384()}},
                  // The file was cut short: its .meta announces more bytes.
                  .steps = {"answer ok \"does not match\""},
                  .expect = {{"n_channels", "384"},
                             {"n_samples", "1000"},
                             {"sampling_frequency", "30000"},
                             // 0.62 V over imMaxInt 2048 at the AP gain of 100
                             // its .meta gives (imChan0apGain).
                             {"uv_per_bit", "3.02734"},
                             {"recording_format", "14"}},
                  .n_events = 0,
                  .expect_log = {"Site geometry file read correctly", "imMaxInt 2048, AP gain 100)", "AP gain from imChan0apGain"},
                  .check =
                      [](const RealFileRun& run) {
                        InProcessRead r;
                        r.responder.expect_message_box(1, "does not match");
                        data_file_path = run.data_path;
                        recording_format = format_spikeglx;
                        bool failed = true, aborted = true;
                        read_neuropixels_file(failed, aborted, nullptr, 0);
                        ASSERT_FALSE(failed);
                        EXPECT_EQ(voltage_data(1, 1), -292);
                        EXPECT_EQ(channel_xy[2].x, 59);
                        EXPECT_EQ(channel_xy[384].y, 15 * 191);
                        std::string b = file_bytes(run.data_path);
                        int64_t differ = 0;
                        for (int32_t t = 0; t < 1000; ++t)
                          for (int32_t c = 0; c < 384; ++c)
                            differ += voltage_data(t + 1, c + 1) != bytes_i16(b, 2 * (int64_t(t) * 385 + c));
                        EXPECT_EQ(differ, 0);
                        EXPECT_EQ(voltage_data(1001, 1), 0);  // no tail beyond the file's sample times
                      }},
      RealFileRow{.name = "spikeglx_np2_without_geometry",
                  .file = bin,
                  .side_files = {meta},
                  .expect_loaded = false,
                  .n_events = 0,
                  .expect_log = {"Error reading Site geometry file"}},
  };
}
