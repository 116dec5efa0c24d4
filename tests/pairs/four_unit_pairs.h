// The sort of the Compare cluster pairs tests: four units along a line of
// eight channels 25 µm apart (200,000 samples at 20 kHz), 40 events each,
// clustered by unit with their templates, cluster k listing channels k to
// k + 2; the status lists of the six pairs with the overlaps (1,2) 0.9,
// (1,3) 0.3, (1,4) -1 (not measured), (2,3) 0.7, (2,4) 0.1, (3,4) 0.5 and
// every correlation 0.8, and the distinctness thresholds 0.15 (overlap)
// and 0.1 (correlation). Its "Cluster overlap" list, largest first, is
// (1,2) (2,3) (3,4) (1,3) (2,4): (1,4) share no template channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "core/autosort_settings.h"
#include "core/pair_lists.h"
#include "templates/template_builds.h"

namespace four_unit_pairs {

inline void make_sort() {
  cluster_test::make_line_recording(8, 200000, 25.0f, 3.0f, 20000);
  pc_test::default_pc_settings();
  for (int32_t e = 0; e < 160; ++e) {
    const int32_t k = 1 + e % 4;
    cluster_test::add_unit_spike(double(500 + 1200 * e), 0.0f, 25.0f * float(k), 120.0f);
    cluster_test::add_event(500 + 1200 * e, 0.0f, k + 1, k);
  }
  n_clusters = 4;
  for (int32_t k = 1; k <= 4; ++k) {
    make_cluster_template(k);
    pc_test::set_list(k, {k, k + 1, k + 2});
  }
  ASSERT_TRUE(ensure_pair_capacity(6));
  clear_pair_status_lists();
  n_bw_pairs = 6;
  distinct_overlap_threshold = 0.15f;
  distinct_correlation_threshold = 0.1f;
  const float overlap[] = {0.9f, 0.3f, -1.0f, 0.7f, 0.1f, 0.5f};  // (1,2) (1,3) (1,4) (2,3) (2,4) (3,4)
  for (int k = 1; k <= 6; ++k) {
    pair_overlap[k] = overlap[k - 1];
    pair_correlation[k] = 0.8f;
  }
}

}  // namespace four_unit_pairs
