// A sorted synthetic recording of twenty minutes for the firing-pattern
// analyses (autocorrelation over time, Poisson tests): a test-spike file
// (format 1002, its events carrying their clusters) on two sites 50 µm
// apart, 10 kHz, with four units of known firing pattern:
//   1 fires at random (Poisson, 6 Hz, 1.5 ms dead time);
//   2 fires with gamma-distributed intervals of order 2 (8 Hz);
//   3 fires in bursts (bursts at random, 0.8 a second, of 2 to 5 spikes
//     3 to 6 ms apart);
//   4 fires rhythmically at 8 Hz (in 60 % of the 125 ms cycles, 8 ms
//     jitter).
// Every spike is a realistic extracellular waveform (trough 0.2-0.4 ms
// wide at half depth, a smaller slower rebound) scaled down with the
// distance from each site, on Gaussian noise of 10 µV. The same file
// results on every call.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t firing_pattern_demo_frequency = 10000;
constexpr int32_t firing_pattern_demo_seconds = 1200;
constexpr int32_t firing_pattern_demo_channels = 2;

// Writes the recording to path; false when it cannot be written.
bool write_firing_pattern_demo(const std::string& path);
