// Two further synthetic recordings beside the demo recording, each with a
// known answer, for first runs of the channel check and the Realign dialog
// and for the tests that score them:
//
// - the probe recording: 64 sites whose background activity is shared
//   between sites in proportion to their closeness, so that the correlation
//   of two channels falls smoothly with their distance; one pair of
//   channels is shorted together, one channel carries loud noise of its
//   own, and two channels have their positions exchanged in the file's
//   geometry. A sleep-stage annotation file is written beside it.
// - the sorted recording: the demo recording's units saved as sorted
//   events with their clusters (.tsf format 1002), each event placed a
//   known number of samples before its spike's trough.
//
// Both are written the same on every machine and run.
#pragma once

#include <cstdint>
#include <string>

// The probe recording.
constexpr int32_t probe_demo_channels = 64;
constexpr int32_t probe_demo_sampling_frequency = 20000;
constexpr int32_t probe_demo_seconds = 6;
constexpr float probe_demo_uv_per_bit = 0.2f;
constexpr int32_t probe_demo_shorted_a = 20, probe_demo_shorted_b = 21;  // identical samples
constexpr int32_t probe_demo_loud_channel = 40;                          // own noise, 8 times louder
constexpr int32_t probe_demo_exchanged_a = 5, probe_demo_exchanged_b = 58;  // positions swapped in the file
// Site k (1..64) as it really lies: two columns 30 µm apart, 25 µm pitch.
void probe_demo_site_position(int32_t channel, double& x_um, double& y_um);
// Writes the probe recording (format 1002, no events) to `path`, and its
// annotation file (the same name with ".txt") beside it: stages W, N1, N2,
// N3 from the recording's start, two seconds each, on a clock that starts at
// midnight. False when a file cannot be written.
bool write_probe_demo_recording(const std::string& path);

// The sorted recording: every event lies this many samples before the
// trough of its spike.
constexpr int32_t sorted_demo_trough_shift = 3;
// Writes the sorted recording (format 1002, the demo recording's samples,
// one cluster per unit) to `path`. False when it cannot be written.
bool write_sorted_demo_recording(const std::string& path);

// The sorting recording: a short record on which the automatic sort has
// work in every stage. Twenty sites in two staggered columns 30 µm apart
// (25 µm pitch), 20 s at 20 kHz, Gaussian noise of 10 µV, ten units of the
// demo's waveform family, their spikes stored as test spikes (unit k = test
// cluster k), each unit's train drawn from a generator of its own:
//   1 sits midway between sites 5 and 6: its events are detected on both
//     and start in two clusters that are one unit;
//   2 and 3 sit at one place beside site 11 with nearly the same shape,
//     one much larger than the other, and start in one cluster;
//   4 and 5 sit 5 µm apart either side of the midpoint of sites 14 and 15
//     with similar shapes and sizes: each site's events are a mixture of
//     both;
//   6 sits by site 3 and grows by a quarter over the record (the electrode
//     drifting towards it);
//   7 and 8 sit 1 µm apart by site 7, 8 a little smaller and wider;
//   9 and 10 sit 3 µm apart either side of the midpoint of sites 18 and 19,
//     as 4 and 5 do.
constexpr int32_t sorting_demo_channels = 20;
constexpr int32_t sorting_demo_units = 10;
constexpr int32_t sorting_demo_sampling_frequency = 20000;
constexpr int32_t sorting_demo_seconds = 20;
bool write_sorting_demo_recording(const std::string& path);
