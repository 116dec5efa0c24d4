// Real Plexon and Neuralynx files of the shared test data, opened through
// File > Open (rows of the real-file table). A non-tetrode .plx file needs
// an electrode configuration: the rows write the one they use beside it.
#include <string>

#include "real_files.h"

namespace {

// File channels first..last as program channels 1.., 50 µm apart.
std::string plx_cfg(const std::string& name, int first, int last) {
  std::string s = name + "\n";
  for (int f = first; f <= last; ++f)
    s += std::to_string(f) + " " + std::to_string(f - first + 1) + " 0 " + std::to_string(50 * (f - first)) + "\n";
  return s;
}

}  // namespace

BW_REAL_FILE_ROWS(plexon_neuralynx) {
  return {
      // The 16 field-potential channels FP01..FP16 (slow channels 128..143).
      RealFileRow{.name = "plx_16sp_field_potentials",
                  .file = "plexon/16sp_lfp_with_2coords.plx",
                  .written_files = {{"16sp_lfp_with_2coords.cfg", plx_cfg("FP01-16", 129, 144)}},
                  .expect = {{"n_channels", "16"},
                             {"n_samples", "15966"},
                             {"sampling_frequency", "1000"},
                             {"uv_per_bit", "0.0762939"},
                             {"recording_format", "5"}},
                  .n_events = 0},
      // The wide-band channels 1..8, which hold no samples of their own:
      // the record reaches as far as the file's continuous blocks, and the
      // spike blocks of channels 1..8 are unsorted events.
      RealFileRow{.name = "plx_16sp_wide_band",
                  .file = "plexon/16sp_lfp_with_2coords.plx",
                  .written_files = {{"16sp_lfp_with_2coords.cfg", plx_cfg("WB01-08", 1, 8)}},
                  .expect = {{"n_channels", "8"},
                             {"n_samples", "638427"},
                             {"sampling_frequency", "40000"},
                             {"uv_per_bit", "0.0762939"}},
                  .n_events = 9294,
                  .expect_log = {"There are no clusters in the file"}},
      // Channels 1 and 3: WB01 (gain 500) rescaled to WB03's scale (gain 250).
      RealFileRow{.name = "plx_opx141_channels_1_3",
                  .file = "plexon/opx141ch1to3analogOnly003.plx",
                  .written_files = {{"opx141ch1to3analogOnly003.cfg", "WB01 WB03\n1 1 0 0\n3 2 0 50\n"}},
                  .expect = {{"n_channels", "2"},
                             {"n_samples", "318062"},
                             {"sampling_frequency", "40000"},
                             {"uv_per_bit", "0.305176"}},
                  .n_events = 0,
                  .expect_log = {"There are no clusters in the file"}},
      RealFileRow{.name = "ncs_pegasus",
                  .file = "neuralynx/pegasus_2_1_3/LAHCu1.ncs",
                  .expect = {{"n_channels", "1"},
                             {"n_samples", "187071"},
                             {"sampling_frequency", "32000"},
                             {"uv_per_bit", "0.0305176"},
                             {"recording_format", "3"}},
                  .n_events = 0},
      // Damaged: its records start 9 bytes early, so the first time stamp
      // read is negative.
      RealFileRow{.name = "ntt_cheetah_damaged",
                  .file = "neuralynx/cheetah_5_6_3/TT1.ntt",
                  .steps = {"answer ok \"Error reading .ntt file\""},
                  .expect_loaded = false,
                  .expect_log = {"the time stamp of its first record is negative", "Aborting read of "}},
  };
}
