// A synthetic demo recording: a short 16-channel polytrode record with a
// few units of known spike times in Gaussian noise, saved as a test-spike
// file with its ground-truth spikes, for first runs and tests.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t demo_channels = 16;
constexpr int32_t demo_sampling_frequency = 20000;
constexpr int32_t demo_seconds = 10;
constexpr int32_t demo_units = 4;

// Writes the demo recording to `path` (format 1001, test spikes included).
// The same file results on every call. False when the file cannot be written.
bool write_demo_recording(const std::string& path);
