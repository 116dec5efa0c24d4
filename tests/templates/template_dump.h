// For tests that compare the templates (and the status lists made of
// them) left by some work with those a fresh build gives. A template dump:
// the length, the number of clusters, and per cluster its channel list,
// position and every mean and spread of points 1..length.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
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

// The status lists' entries that templates decide: each pair's
// correlation, overlap, shift and whether the templates overlap.
inline std::vector<float> pair_entries() {
  std::vector<float> v{float(n_bw_pairs)};
  for (int32_t k = 1; k <= n_bw_pairs; ++k) {
    v.push_back(pair_correlation[k]);
    v.push_back(pair_overlap[k]);
    v.push_back(rms_template_shift[k]);
    v.push_back(float(n_shift_template[k]));
    v.push_back(bw_templates_dont_overlap[k] ? 1.0f : 0.0f);
  }
  return v;
}
