// The recording of the Qt tests that open View, clean and split clusters
// and its windows: twelve channels in a line 25 µm apart, 200,000 samples
// at 20 kHz, and nine units of twelve spikes each (unit k at 25 k µm along
// the line), their events clustered by unit with the clusters' templates
// made; cluster 1 is current.
#pragma once

#include <cstdint>

#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "templates/template_builds.h"

namespace qt_view {

inline void make_nine_unit_recording() {
  cluster_test::make_line_recording(12, 200000, 25.0f, 3.0f, 20000);
  pc_test::default_pc_settings();
  for (int32_t e = 0; e < 108; ++e) {
    const int32_t k = 1 + e % 9;
    cluster_test::add_unit_spike(double(500 + 1500 * e), 0.0f, 25.0f * float(k), 150.0f);
    cluster_test::add_event(500 + 1500 * e, 0.0f, k + 1, k);
  }
  n_clusters = 9;
  for (int32_t k = 1; k <= 9; ++k) make_cluster_template(k);
  current_cluster = 1;
}

}  // namespace qt_view
