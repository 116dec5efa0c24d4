// Sorted spike trains for the benchmarks of the spike-train tools: n events
// at exponential gaps over a recording of `seconds` at `fs` (time order,
// each with its sub-sample offset, all on channel 1), the unit of event i
// drawn by unit_of(i, gen) after its gap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"

template <class UnitOf>
void fill_random_spike_trains(int32_t fs, int32_t seconds, int32_t n, int32_t units, uint64_t seed,
                              UnitOf unit_of) {
  sampling_frequency = fs;
  n_samples = fs * seconds;
  n_epochs = 1;
  if (!ensure_event_capacity(n)) std::abort();
  std::mt19937_64 gen(seed);
  const double mean_gap = double(n_samples - 2) / n;
  std::exponential_distribution<double> gap(1.0 / mean_gap);
  double t = 1.0;
  for (int32_t i = 1; i <= n; ++i) {
    t += gap(gen);
    if (t >= n_samples - 1) t = n_samples - 1;
    event_time[i] = int32_t(t);
    event_time_offset[i] = float(t - double(int32_t(t)));
    event_channel[i] = 1;
    event_cluster[i] = unit_of(i, gen);
  }
  n_events = n;
  n_clusters = units;
  note_event_list_changed();
}
