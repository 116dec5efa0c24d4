// Everything a template dump holds, for tests that compare the templates
// left by some work with those a fresh build gives: the length, the number
// of clusters, and per cluster its channel list, position and every mean
// and spread of points 1..length.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"

inline std::vector<float> template_dump() {
  std::vector<float> v{float(n_template_points), float(n_clusters)};
  for (int32_t k = 1; k <= n_clusters; ++k) {
    v.push_back(float(n_template_channels[k]));
    for (int32_t j = 1; j <= n_template_channels[k]; ++j) v.push_back(float(template_channels(k, j)));
    v.push_back(cluster_position[k].x);
    v.push_back(cluster_position[k].y);
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) {
        v.push_back(cluster_templates(k, c, p));
        v.push_back(template_sd(k, c, p));
      }
  }
  return v;
}
