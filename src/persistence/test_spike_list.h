// The test-spike list: the known (ground-truth) spikes of a test recording,
// each a sample time, a unit (cluster) number and a channel, 1-based. The
// test-waveform generator fills it as it injects or imports spikes; the
// test-spike file reader replaces it when a file carries one. Closing a
// recording leaves it alone.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t max_fake_spikes = 1000000;

extern int32_t n_fake_spikes;
// Entries 1..n_fake_spikes are used; entry 0 is a spare. The vectors are
// sized by set_test_spike_count.
extern std::vector<int32_t> fake_spike_time;     // sample index
extern std::vector<int32_t> fake_spike_cluster;  // unit number
extern std::vector<int32_t> fake_spike_channel;

// Sizes the three arrays for n spikes (0..max_fake_spikes) and sets
// n_fake_spikes; false (and nothing changed) when n is out of range.
bool set_test_spike_count(int32_t n);
// Empties the list.
void clear_test_spike_list();
