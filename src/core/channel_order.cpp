// Channel order by position: a selection sort of the channels by their
// projection x sin(angle) + y cos(angle), in single precision with pi taken
// as 3.14159, so that orders agree with files written by earlier versions.
#include "core/channel_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/recording_model.h"

void order_channels_by_position(float angle) {
  int32_t n = std::clamp(n_channels, 0, max_channels);
  if (n == 0) return;
  float theta = angle * 3.14159f / 180.0f;
  float s = std::sin(theta), c = std::cos(theta);
  std::vector<float> p(size_t(n) + 1);
  for (int32_t ch = 1; ch <= n; ++ch) p[size_t(ch)] = float(channel_xy[ch].x) * s + float(channel_xy[ch].y) * c;
  for (int32_t k = 1; k <= n; ++k) {
    float best = 100000.0f;
    int32_t chosen = 0;
    for (int32_t ch = 1; ch <= n; ++ch) {
      if (p[size_t(ch)] < best) {
        best = p[size_t(ch)];
        chosen = ch;
      }
    }
    if (chosen == 0) {
      // Every projection left lies at or above the start value (only when
      // positions reach the int16 limits at a steep angle): take the
      // lowest-numbered channel not yet placed.
      for (int32_t ch = 1; ch <= n && chosen == 0; ++ch)
        if (p[size_t(ch)] < 1000000.0f) chosen = ch;
    }
    channel_order[k] = chosen;
    p[size_t(chosen)] = 1000000.0f;
  }
}
