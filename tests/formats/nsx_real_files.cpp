// Real Blackrock continuous files of the shared test data, opened through
// File > Open (rows of the real-file table).
#include "real_files.h"

BW_REAL_FILE_ROWS(nsx) {
  return {
      RealFileRow{.name = "nsx_neuralsg_spec2_1",
                  .file = "blackrock/spec2_1/l101210-001.ns2",
                  .steps = {"answer yes \"continue anyway\""},
                  .expect = {{"n_channels", "6"},
                             {"n_samples", "3641"},
                             {"sampling_frequency", "1000"},
                             {"recording_format", "12"}},
                  .n_events = 0},
      RealFileRow{.name = "nsx_neuralcd_2_3",
                  .file = "blackrock/mne_ns3/Test_anonymized.ns3",
                  .steps = {"answer yes \"continue anyway\""},
                  // 100 samples per channel, behind 7600 samples of padding
                  // that line them up with their time stamp.
                  .expect = {{"n_channels", "5"},
                             {"n_samples", "7700"},
                             {"sampling_frequency", "2000"},
                             {"uv_per_bit", "0.25"}}},
  };
}
