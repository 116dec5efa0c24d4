// A sorted synthetic recording for the spike-train analyses: a test-spike
// file (format 1002, its events carrying their clusters) on the demo's
// 16-site probe, 30 s at 30 kHz, with four units whose timing is known:
//   1 (a) fires at random with a 20 ms refractory period;
//   2 (b), smaller, sits beside a and fires 3 ms after 60 % of a's spikes;
//   3 (c), elsewhere on the probe, fires 5 ms after half of a's spikes;
//   4 (d) fires every 50 ms.
// Every spike is a realistic extracellular waveform (trough 0.2-0.4 ms wide
// at half depth, a smaller slower rebound) scaled down with the distance
// from each site, on Gaussian noise of 10 µV. The same file results on
// every call.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t spike_train_demo_frequency = 30000;
constexpr int32_t spike_train_demo_seconds = 30;
constexpr int32_t spike_train_demo_b_delay = 90;    // samples: 3 ms
constexpr int32_t spike_train_demo_c_delay = 150;   // samples: 5 ms
constexpr int32_t spike_train_demo_d_period = 1500;  // samples: 50 ms

// Writes the recording to path; false when it cannot be written.
bool write_spike_train_demo(const std::string& path);
