// The near-channel rule of detection, worked out by brute force from the
// channel positions alone (no distance matrix): channel j is near channel c
// when their distance, computed in single precision, is not 0 and at most
// the lockout distance; a Utah array (electrode type 1) lists every
// channel, itself included, when the lockout distance is 2500 µm or more,
// and none otherwise. Lists are in increasing channel number.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"

// positions[c - 1] = (x, y) of channel c, µm.
inline std::vector<std::vector<int32_t>> near_channel_rule(const std::vector<std::pair<int32_t, int32_t>>& positions,
                                                           int32_t lockout_um, int32_t electrode) {
  const int32_t n = int32_t(positions.size());
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(n));
  for (int32_t c = 1; c <= n; ++c) {
    for (int32_t j = 1; j <= n; ++j) {
      if (electrode == 1) {
        if (lockout_um >= 2500) lists[size_t(c - 1)].push_back(j);
        continue;
      }
      const float dx = float(positions[size_t(c - 1)].first) - float(positions[size_t(j - 1)].first);
      const float dy = float(positions[size_t(c - 1)].second) - float(positions[size_t(j - 1)].second);
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d != 0.0f && d <= float(lockout_um)) lists[size_t(c - 1)].push_back(j);
    }
  }
  return lists;
}

// "c: j1 j2 ..." for every channel whose list differs from the rule's, ""
// when all agree. `listed` holds the lists found (entry c - 1).
inline std::string near_lists_against_rule(const std::vector<std::vector<int32_t>>& listed,
                                           const std::vector<std::vector<int32_t>>& rule) {
  std::string out;
  auto text = [](const std::vector<int32_t>& v) {
    std::string t;
    for (int32_t j : v) t += " " + std::to_string(j);
    return t;
  };
  for (size_t c = 0; c < rule.size() || c < listed.size(); ++c) {
    const std::vector<int32_t> none;
    const auto& a = c < listed.size() ? listed[c] : none;
    const auto& b = c < rule.size() ? rule[c] : none;
    if (a != b) out += "channel " + std::to_string(c + 1) + " lists" + text(a) + ", the rule gives" + text(b) + "\n";
  }
  return out;
}

// The near-channel lists in memory against the rule for the recording in
// memory ("" when they agree).
inline std::string model_near_lists_against_rule() {
  std::vector<std::pair<int32_t, int32_t>> positions;
  std::vector<std::vector<int32_t>> listed;
  for (int32_t c = 1; c <= n_channels; ++c) {
    positions.emplace_back(channel_xy[c].x, channel_xy[c].y);
    std::vector<int32_t> list;
    for (int32_t j = 1; j <= near_channel_count(c); ++j) list.push_back(near_channels(c, j));
    listed.push_back(list);
  }
  return near_lists_against_rule(listed, near_channel_rule(positions, lockout_distance_um, electrode_type));
}

// Near-channel counts of channels 1..n in memory, "ch1=a ch2=b ...".
inline std::string model_near_counts() {
  std::string t;
  for (int32_t c = 1; c <= n_channels; ++c) t += (c > 1 ? " ch" : "ch") + std::to_string(c) + "=" + std::to_string(near_channel_count(c));
  return t;
}
