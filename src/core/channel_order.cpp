// Channel order by position: the channels sorted by their projection
// x sin(angle) + y cos(angle), in single precision with pi taken as 3.14159,
// so that orders agree with files written by earlier versions.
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
  // The order a selection of the smallest projection below 100000 gives,
  // again and again, the lower channel first among equals: a stable sort of
  // those channels.
  std::vector<int32_t> order;
  order.reserve(size_t(n));
  for (int32_t ch = 1; ch <= n; ++ch)
    if (p[size_t(ch)] < 100000.0f) order.push_back(ch);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return p[size_t(a)] < p[size_t(b)]; });
  // Then, when every projection left lies at or above that (only when
  // positions reach the int16 limits at a steep angle), the channels below
  // 1000000 in channel order; a channel with none below (a projection that
  // is not a number) is never placed, and its places in the order read 0.
  for (int32_t ch = 1; ch <= n; ++ch)
    if (!(p[size_t(ch)] < 100000.0f) && p[size_t(ch)] < 1000000.0f) order.push_back(ch);
  for (int32_t k = 1; k <= n; ++k) channel_order[k] = k <= int32_t(order.size()) ? order[size_t(k - 1)] : 0;
}
