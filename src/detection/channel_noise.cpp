// Channel noise storage and the voltage-scale normalisation.
#include "detection/channel_noise.h"

#include "shell/recording_model.h"

FixedTable<float, 1, 4096> channel_noise;
BoundedArray<int32_t, 2> near_channels;

bool ensure_near_channels() {
  if (near_channels.allocated()) return true;
  return near_channels.allocate({1, 0}, {4096, 4096});
}

void compute_vscale_norm() {
  double sum = 0.0;
  int32_t n = 0;
  int32_t last = n_channels < 0 ? 0 : (n_channels > 4096 ? 4096 : n_channels);
  for (int32_t c = 1; c <= last; ++c) {
    if (channel_masked[c] || channel_noise[c] == 0.0f) continue;
    sum += double(channel_noise[c]) * double(uv_per_bit);
    ++n;
  }
  if (n == 0 || sum == 0.0) {
    vscale_norm = 1.0f;
    return;
  }
  float mean = float(sum / n);
  vscale_norm = (continuous_recording ? 8.0f : 20.0f) / mean;
}
