// The real Neuroscope .xml/.dat pair of the shared test data (8 channels,
// 10 samples), opened through File > Open on its .xml file.
#include <gtest/gtest.h>

#include "formats/neuroscope.h"
#include "in_process_read.h"
#include "real_files.h"

// The row's expectations cover the parameters and the log of the opened file; the check function
// then reads the same pair again within the test process, where it can compare every voltage
// value.
BW_REAL_FILE_ROWS(neuroscope) {
  return {
      RealFileRow{.name = "neuroscope_test1",
                  .file = "neuroscope/test1/test1.xml",
                  .side_files = {"neuroscope/test1/test1.dat"},
                  .steps = {"answer yes \"continue anyway\""},
                  .expect = {{"n_channels", "8"},
                             {"n_samples", "10"},
                             {"sampling_frequency", "10000"},
                             {"uv_per_bit", "0.305176"},
                             {"recording_format", "6"}},
                  .n_events = 0,
                  .expect_log = {"Finished reading .xml/.dat file!"},
                  .check =
                      [](const RealFileRun& run) {
                        // Declared first so that it lasts through both steps and all the
                        // comparisons.
                        InProcessRead r;
                        data_file_path = run.data_path;
                        recording_format = format_neuroscope;
                        bool ok = false, stop = true, failed = true;
                        // The .xml step must come first: the .dat step takes no path or parameters
                        // from the caller and relies on what this one left.
                        read_neuroscope_xml(ok, stop, nullptr, 0);
                        ASSERT_TRUE(ok);
                        read_neuroscope_dat(ok, failed, nullptr, 0);
                        ASSERT_TRUE(ok);
                        EXPECT_FLOAT_EQ(uv_per_bit, 0.3051758f);
                        EXPECT_EQ(voltage_data(1, 1), 2096);
                        EXPECT_EQ(voltage_data(10, 8), 2023);
                        // data_file_path was set to the .xml above, but these bytes are compared
                        // as samples, so the reader must have pointed it at the .dat by now.
                        std::string b = file_bytes(data_file_path);
                        // Samples are interleaved, 2 bytes each: sample 10 of channel 8 is at byte
                        // 2 * (9 * 8 + 7) = 158.
                        for (int32_t s = 0; s < 10; ++s)
                          for (int32_t c = 0; c < 8; ++c)
                            EXPECT_EQ(voltage_data(s + 1, c + 1), bytes_i16(b, 2 * (s * 8 + c)));
                      }},
  };
}
