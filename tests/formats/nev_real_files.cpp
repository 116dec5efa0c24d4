// The real Blackrock NEV file of the shared test data, opened through
// File > Open (a row of the real-file table): 964 unsorted spike packets on
// four electrodes; the waveform slots are checked against the packets'
// own bytes by an in-process read.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>

#include "formats/blackrock_nev.h"
#include "in_process_read.h"
#include "real_files.h"

BW_REAL_FILE_ROWS(nev) {
  return {
      RealFileRow{.name = "nev_spec2_3",
                  .file = "blackrock/spec2_3/FileSpec2.3001.nev",
                  .steps = {"answer yes \"continue anyway\""},
                  // Electrodes 1..128 at 250 nV, the analog inputs 129..144 at
                  // 21,516 nV: the lowest electrode's scale holds.
                  .expect = {{"n_channels", "144"},
                             {"n_samples", "25864"},
                             {"sampling_frequency", "30000"},
                             {"uv_per_bit", "0.25"},
                             {"recording_format", "11"}},
                  .n_events = 964,
                  .expect_log = {"There are    0 clusters", "There are      964 events"},
                  .check =
                      [](const RealFileRun& run) {
                        std::map<int64_t, int64_t> per_channel;
                        for (const auto& e : run.events) {
                          ++per_channel[e[1]];
                          EXPECT_EQ(e[2], 0);
                        }
                        EXPECT_EQ(per_channel, (std::map<int64_t, int64_t>{{1, 259}, {3, 234}, {5, 218}, {7, 253}}));

                        InProcessRead r;
                        data_file_path = run.data_path;
                        recording_format = format_nev;
                        bool failed = true, aborted = true;
                        read_blackrock_nev_file(run.data_path, failed, aborted, nullptr, 0);
                        ASSERT_FALSE(failed);
                        std::string b = file_bytes(run.data_path);
                        const int64_t start = 336 + 434 * 32;
                        std::map<int32_t, int32_t> k_of;
                        int64_t differ = 0, stamps_differ = 0, first_us = INT64_MAX;
                        for (int64_t at = start; at + 104 <= int64_t(b.size()); at += 104) {
                          int32_t p = bytes_i16(b, at + 4);
                          if (p < 1 || p > 144) continue;
                          int32_t k = ++k_of[p];
                          const uint32_t ticks = uint32_t(uint16_t(bytes_i16(b, at))) | (uint32_t(uint16_t(bytes_i16(b, at + 2))) << 16);
                          const int64_t us = int64_t(ticks) * 1000000 / 30000;
                          first_us = std::min(first_us, us);
                          stamps_differ += timestamp_offset + timestamp_map(k, p) != us;
                          for (int32_t j = 0; j < 48; ++j)
                            differ += voltage_data(100 + 2 * (k - 1) * 48 + j, p) != bytes_i16(b, at + 8 + 2 * j);
                        }
                        EXPECT_EQ(differ, 0);
                        // Times count from the first packet (4302 ticks, 0.1434 s);
                        // each record keeps its packet's own stamp with it.
                        EXPECT_EQ(first_us, 143400);
                        EXPECT_EQ(timestamp_offset, first_us);
                        EXPECT_EQ(stamps_differ, 0);
                        EXPECT_EQ(n_channel_timestamps[1], 259);
                      }},
  };
}
