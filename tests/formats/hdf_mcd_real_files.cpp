// Real Multi Channel Systems (HDF5 and .mcd) and NWB files of the shared
// test data, opened through File > Open (rows of the real-file table).
#include "real_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Select and double-click entry 1 of the member list.
void open_first_member(std::vector<std::string>& steps) {
  steps.push_back("select 1079 1");
  steps.push_back("double-click 1079 1");
}

std::vector<std::string> mcs_steps() {
  std::vector<std::string> s = {"answer yes \"continue anyway\"", "dialog 133"};
  for (int k = 0; k < 5; ++k) open_first_member(s);  // Data ... ChannelData
  s.push_back("press 1");
  return s;
}

// The same with a configuration beside it (8 sites in a column, 50 µm
// apart): no question, the positions from the file.
std::vector<std::string> mcs_configured_steps() {
  std::vector<std::string> s = {"dialog 133"};
  for (int k = 0; k < 5; ++k) open_first_member(s);
  s.push_back("press 1");
  return s;
}

std::string linear_configuration(int n, int pitch) {
  std::string s = "Linear8\n";
  for (int c = 1; c <= n; ++c) s += std::to_string(c) + " " + std::to_string(c) + " 0 " + std::to_string(pitch * (c - 1)) + "\n";
  return s;
}

std::vector<std::string> nwb_steps() {
  std::vector<std::string> s = {"answer yes \"continue anyway\"", "dialog 133"};
  open_first_member(s);  // acquisition
  open_first_member(s);  // ElectricalSeries
  open_first_member(s);  // data: 50 x 4 float64 values
  s.push_back("press 1");
  s.push_back("answer ok \"Check dimensions: this is probably not a valid data folder!\"");
  s.push_back("press 2");
  return s;
}

}  // namespace

BW_REAL_FILE_ROWS(hdf_mcd) {
  return {
      RealFileRow{.name = "mcs_hdf5_linear8",
                  .file = "mcs_hdf5/2014-02-27T08-30-03W8SpikeCutoutsAndTimestampsAndRawData.h5",
                  .steps = mcs_steps(),
                  .expect = {{"n_channels", "8"},
                             {"n_samples", "158024"},
                             {"sampling_frequency", "20000"},
                             {"uv_per_bit", "381.469"},
                             {"recording_format", "9"}},
                  .n_events = 0,
                  .expect_log = {"MEA name = Linear8", "Recording date = Donnerstag, 27. Februar 2014",
                                 "Setting vscale_HP=", "Finished reading hdf file"}},
      // With its configuration: the near-channel lists follow the sites
      // (checked for every row that loads).
      RealFileRow{.name = "mcs_hdf5_linear8_configured",
                  .file = "mcs_hdf5/2014-02-27T08-30-03W8SpikeCutoutsAndTimestampsAndRawData.h5",
                  .written_files = {{"2014-02-27T08-30-03W8SpikeCutoutsAndTimestampsAndRawData.cfg",
                                     linear_configuration(8, 50)}},
                  .steps = mcs_configured_steps(),
                  .expect = {{"n_channels", "8"}, {"n_samples", "158024"}, {"recording_format", "9"}},
                  .n_events = 0},
      RealFileRow{.name = "nwb_float_volts_refused",
                  .file = "nwb/ecephys_tutorial_v2.5.0.nwb",
                  .steps = nwb_steps(),
                  .expect_loaded = false,
                  .expect_log = {"User cancelled operation", "Aborting read of"}},
      // No Neuroshare library is configured for the runner: the read is
      // abandoned and says where the library was looked for.
      RealFileRow{.name = "mcd_without_library",
                  .file = "mcs_mcd/Example10kHz.mcd",
                  .steps = {"answer ok \"Can't find nsMCDLibrary64.dll\""},
                  .expect_loaded = false,
                  .expect_log = {"MESSAGE BOX [Missing dll] Can't find nsMCDLibrary64.dll",
                                 "Looked for the Neuroshare library at: /", "Aborting read of"}},
  };
}
