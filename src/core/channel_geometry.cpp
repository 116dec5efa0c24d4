// Channel geometry helpers over channel_xy: distances, tetrode centres,
// group membership of clusters, the site extent and the vertical site
// spacing. Reads n_channels, channel_xy, channel_group, template_channels
// and tetrode_channels; writes only the site extent.
#include "core/channel_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/recording_model.h"
#include "core/template_settings.h"

// Computes each answer afresh from the shared 1-based tables and caches nothing, so results follow
// the current positions. The scans cover only the channels in use, while the distance and centre
// look-ups take their arguments as given. The stored site extent stays as it was until
// channel_position_extent is called again.
FixedTable<FixedTable<int32_t, 1, 4>, 1, 16> tetrode_channels;

namespace {

// Keeps the scans inside the channel tables whatever n_channels holds; a negative count gives 0
// and the loops do nothing.
int32_t channels_in_use() { return std::clamp(n_channels, 0, max_channels); }

// float -> int32 as a conversion that saturates to the smallest int32 when
// out of range (what the unbounded start values give with no channels).
int32_t truncate_to_int32(float v) {
  // The negated test also catches NaN; converting such values directly would be undefined.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

float channel_distance(int32_t a, int32_t b) {
  int16_t dx = int16_t(channel_xy[a].x - channel_xy[b].x);
  int16_t dy = int16_t(channel_xy[a].y - channel_xy[b].y);
  int32_t dx2 = int32_t(dx) * dx;
  int32_t dy2 = int32_t(dy) * dy;
  // Each square is at most 32768 * 32768 = 2^30, but two of them can reach 2^31, one more than
  // int32 holds, so they are added as floats.
  return std::sqrt(float(dx2) + float(dy2));
}

void tetrode_centre(int32_t k, float& x, float& y) {
  float sx = 0.0f, sy = 0.0f;
  for (int32_t w = 1; w <= 4; ++w) {
    // A wire entry still at 0 counts as channel 1, so there are always four terms to average.
    int32_t c = std::clamp(tetrode_channels[k][w], 1, max_channels);
    sx += float(channel_xy[c].x);
    sy += float(channel_xy[c].y);
  }
  x = sx * 0.25f;
  y = sy * 0.25f;
}

bool clusters_in_same_group(int32_t a, int32_t b) {
  if (!template_channels.allocated()) return false;
  int32_t ca = template_channels(a, 1);
  int32_t cb = template_channels(b, 1);
  // Checked before channel_group is indexed; two clusters without a channel therefore never match.
  if (ca < 1 || ca > max_channels || cb < 1 || cb > max_channels) return false;
  return channel_group[ca] == channel_group[cb];
}

void channel_position_extent() {
  int32_t x_min = channel_xy[1].x, x_max = channel_xy[1].x;
  int32_t y_min = channel_xy[1].y, y_max = channel_xy[1].y;
  for (int32_t c = 1; c <= channels_in_use(); ++c) {
    x_min = std::min<int32_t>(x_min, channel_xy[c].x);
    x_max = std::max<int32_t>(x_max, channel_xy[c].x);
    y_min = std::min<int32_t>(y_min, channel_xy[c].y);
    y_max = std::max<int32_t>(y_max, channel_xy[c].y);
  }
  // Sites all at x = 0 give -10 to 10, so the width stays above zero.
  if (x_min == x_max) {
    x_min -= 10;
    x_max += 10;
  }
  if (y_min == y_max) {
    y_min -= 10;
    y_max += 10;
  }
  site_x_min = x_min;
  site_y_min = y_min;
  site_x_max = x_max;
  site_y_max = y_max;
}

void min_channel_spacing(int32_t& spacing) {
  if (n_channels == 1) {
    spacing = 0;
    return;
  }
  // Larger than any 16-bit difference, so it survives only when no pair differs in height. Heights
  // 0, 20, 20 and 50 give 20, the equal pair being skipped.
  int32_t best = 100000;
  int32_t n = channels_in_use();
  for (int32_t i = 1; i <= n; ++i) {
    for (int32_t j = i + 1; j <= n; ++j) {
      int32_t d = std::abs(int32_t(int16_t(channel_xy[i].y - channel_xy[j].y)));
      if (d != 0 && d < best) best = d;
    }
  }
  spacing = best;
}

int32_t min_channel_x() {
  float v = 1.0e27f;
  for (int32_t c = 1; c <= channels_in_use(); ++c) v = std::min(v, float(channel_xy[c].x));
  return truncate_to_int32(v);
}

int32_t max_channel_x() {
  float v = -1.0e27f;
  for (int32_t c = 1; c <= channels_in_use(); ++c) v = std::max(v, float(channel_xy[c].x));
  return truncate_to_int32(v);
}

int32_t min_channel_y() {
  float v = 1.0e27f;
  for (int32_t c = 1; c <= channels_in_use(); ++c) v = std::min(v, float(channel_xy[c].y));
  return truncate_to_int32(v);
}

int32_t max_channel_y() {
  // Starts below every coordinate, so the first channel scanned replaces it.
  float v = -1.0e27f;
  for (int32_t c = 1; c <= channels_in_use(); ++c) v = std::max(v, float(channel_xy[c].y));
  return truncate_to_int32(v);
}
