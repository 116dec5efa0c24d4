// Probe designs known by name: DUVA (.srf) and Polytrode Recording Format
// (.prf) files name the probe they were recorded with but carry no site
// positions (or, for .prf, positions that the probe's own layout replaces).
// The table gives each design's channel count, site columns, site spacing
// and the position of every site; electrode_type_from_name looks up
// electrode_name and, on a match, lays the channels out and rebuilds the
// channel geometry tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ProbeDesign {
  std::string name;          // the 10 bytes electrode_name must equal
  int32_t n_channels = 0;
  int32_t n_site_columns = 0;
  int32_t site_spacing = 0;  // µm
  std::vector<std::array<int16_t, 2>> sites;  // x, y in µm of channels 1..n_channels
};

// The six designs in the order they are tried: the five Map54 probes (names
// stored as the byte 0xB5, the 8 letters and a NUL) and pt16b_HS27.
const std::vector<ProbeDesign>& probe_designs();
// The design whose name equals the first 10 bytes of `name` (blank-padded
// to 10), or null.
const ProbeDesign* find_probe_design(const std::string& name);

// Looks up electrode_name. On a match writes n_channels, channel_xy of
// channels 1..n_channels, n_site_columns and site_spacing, rebuilds the
// neighbour lists, orders the channels by position at 15 degrees and makes
// the near-channel lists; failed = false. Otherwise writes "Unidentified
// Electrode type: " and the name to the run log and leaves every table as
// it was; failed = true.
void electrode_type_from_name(bool& failed);
