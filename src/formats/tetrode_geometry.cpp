// set_tetrode_geometry: the diamond layout of tetrode sites. Site 1 of
// tetrode t lies at (0, Y - 50), site 2 at (-50, Y), site 3 at (50, Y),
// site 4 at (0, Y + 50), with Y = 250 (t - 1) µm; so the facing sites of
// two adjacent tetrodes are 150 µm apart, exactly the lockout distance set
// here, and every other pair of sites of different tetrodes is farther.
// Reads n_channels; writes the channel tables, the tetrode table, the
// distance matrix, the near-channel lists, lockout_distance_um, n_tetrodes,
// n_site_columns, site_spacing and the site extent.
#include "formats/tetrode_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"

namespace {

int16_t position_value(float v) { return int16_t(std::clamp(std::trunc(v), -32768.0f, 32767.0f)); }

}  // namespace

void set_tetrode_geometry() {
  const int32_t n = std::clamp(n_channels, 0, max_channels);
  channel_masked.fill(false);
  n_tetrodes = n / 4;
  for (int32_t c = 1; c <= n; ++c) {
    channel_group[c] = (c - 1) / 4 + 1;
    channel_map[c] = c;
  }
  for (int32_t t = 1; t <= std::min(n_tetrodes, 16); ++t)
    for (int32_t k = 1; k <= 4; ++k) tetrode_channels[t][k] = 4 * (t - 1) + k;

  // Every group holding at least one channel gets its four sites, the
  // missing channels of a last partial group too (they lie beyond
  // n_channels and are not used).
  const int32_t groups = (n + 3) / 4;
  for (int32_t t = 1; t <= groups; ++t) {
    float y = 250.0f * float(t - 1);
    const int32_t first = 4 * (t - 1);
    const int16_t xs[4] = {0, -50, 50, 0};
    const float ys[4] = {y - 50.0f, y, y, y + 50.0f};
    for (int32_t k = 0; k < 4; ++k) {
      int32_t c = first + k + 1;
      if (c > max_channels) break;
      channel_xy[c].x = xs[k];
      channel_xy[c].y = position_value(ys[k]);
    }
  }
  n_site_columns = 2;

  // A fresh matrix for these channels.
  set_channel_distances_from_positions(n);
  lockout_distance_um = 150;
  make_near_channels();
  for (int32_t k = 1; k <= n; ++k) channel_order[k] = k;
  site_spacing = 70;
  channel_position_extent();
}
