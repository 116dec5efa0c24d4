// Storage of the test-spike list shared by the test-spike file reader and
// writers and the test-waveform generator.
#include "persistence/test_spike_list.h"

int32_t n_fake_spikes = 0;
std::vector<int32_t> fake_spike_time;
std::vector<int32_t> fake_spike_cluster;
std::vector<int32_t> fake_spike_channel;

bool set_test_spike_count(int32_t n) {
  if (n < 0 || n > max_fake_spikes) return false;
  fake_spike_time.assign(std::size_t(n) + 1, 0);
  fake_spike_cluster.assign(std::size_t(n) + 1, 0);
  fake_spike_channel.assign(std::size_t(n) + 1, 0);
  n_fake_spikes = n;
  return true;
}

void clear_test_spike_list() {
  n_fake_spikes = 0;
  std::vector<int32_t>().swap(fake_spike_time);
  std::vector<int32_t>().swap(fake_spike_cluster);
  std::vector<int32_t>().swap(fake_spike_channel);
}
