// The real Intan RHD2000 file of the shared test data, opened through
// File > Open (a row of the real-file table); its samples are checked
// against the file's bytes by an in-process read.
#include <gtest/gtest.h>

#include "formats/intan_rhd.h"
#include "in_process_read.h"
#include "real_files.h"

BW_REAL_FILE_ROWS(intan) {
  return {
      RealFileRow{.name = "intan_rhd_3_0",
                  .file = "intan/sampledata_7a2429c.rhd",
                  .steps = {"answer yes \"continue anyway\""},
                  .expect = {{"n_channels", "64"},
                             {"n_samples", "17664"},
                             {"sampling_frequency", "20000"},
                             {"uv_per_bit", "0.195"},
                             {"recording_format", "13"}},
                  .n_events = 0,
                  .expect_log = {"RHD Version=   3", "Expected end of file"},
                  .check =
                      [](const RealFileRun& run) {
                        InProcessRead r;
                        data_file_path = run.data_path;
                        recording_format = format_rhd;
                        bool failed = true, aborted = true;
                        read_intan_rhd_file(run.data_path, failed, aborted, nullptr, 0);
                        ASSERT_FALSE(failed);
                        EXPECT_EQ(voltage_data(1, 1), -26);
                        EXPECT_EQ(voltage_data(17664, 64), 120);
                        // 138 blocks of 128 samples at the end of the file: time
                        // stamps, 64 amplifier runs, 6 auxiliary channels at a
                        // quarter rate.
                        std::string b = file_bytes(run.data_path);
                        const int64_t block = 4 * 128 + 2 * 64 * 128 + 2 * 6 * 32;
                        const int64_t start = int64_t(b.size()) - 138 * block;
                        int64_t differ = 0;
                        for (int64_t k = 0; k < 138; ++k)
                          for (int32_t a = 0; a < 64; ++a)
                            for (int32_t i = 0; i < 128; ++i) {
                              int16_t v = int16_t(uint16_t(bytes_i16(b, start + k * block + 512 + 2 * (a * 128 + i))) ^
                                                  0x8000u);
                              differ += voltage_data(int32_t(k * 128 + i + 1), a + 1) != v;
                            }
                        EXPECT_EQ(differ, 0);
                      }},
  };
}
