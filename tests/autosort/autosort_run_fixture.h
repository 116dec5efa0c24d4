// Helpers of the whole-autosort tests and benchmarks: the tables and
// settings a run starts from, and the site layout of a two-column probe.
#pragma once

#include <cmath>
#include <cstdint>

#include "app/default_settings.h"
#include "autosort/autosort_hooks.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/kernel_lookup.h"

namespace autosort_test {

// The neighbour tables of the open recording, the default settings, the
// kernel table and the autosort hooks; the parallel loops on or off; both
// skips off and no interrupt or cluster-limit flag left from a former run.
inline void prepare_autosort_run(bool threaded) {
  make_channel_neighbours();
  fill_method_name_tables();
  set_default_parameters();
  init_kernel_table();
  make_near_channels();
  install_autosort_hooks();
  multi_threaded = threaded;
  autosort_skip_detection = false;
  autosort_skip_clustering = false;
  autosort_interrupt.store(false);
  autosort_cluster_limit_hit.store(false);
}

// Sites 1..n_channels of the open recording in two columns 30 µm apart,
// `pitch` µm along each, the second column half a pitch lower (rounded
// down), all in one group; and their distance matrix.
inline void two_column_layout(int32_t pitch) {
  ensure_channel_distance_matrix();
  for (int32_t c = 1; c <= n_channels; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 2) * 30);
    channel_xy[c].y = int16_t(((c - 1) / 2) * pitch + ((c - 1) % 2) * (pitch / 2));
    channel_group[c] = 0;
  }
  for (int32_t a = 1; a <= n_channels; ++a)
    for (int32_t b = 1; b <= n_channels; ++b)
      channel_distance_matrix(a, b) =
          std::hypot(float(channel_xy[a].x - channel_xy[b].x), float(channel_xy[a].y - channel_xy[b].y));
}

}  // namespace autosort_test
