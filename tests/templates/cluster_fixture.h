// A small recording with realistic spikes and hand-made clusters for the
// template, alignment and cluster-edit tests: channels in a line (or given
// places), Gaussian noise, spikes whose trough is about 0.28 ms wide at half
// depth with a smaller, slower rebound, and footprints falling off over
// tens of µm; events placed by hand into clusters.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "../detection/detection_fixture.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"

namespace cluster_test {

// Spike waveform in µV per unit amplitude at t ms from its trough.
inline double spike_shape(double t_ms) {
  const double trough = -std::exp(-t_ms * t_ms / (2.0 * 0.12 * 0.12));
  const double rebound = 0.3 * std::exp(-(t_ms - 0.45) * (t_ms - 0.45) / (2.0 * 0.25 * 0.25));
  return trough + rebound;
}

// Adds a spike of trough depth amp (A/D units at the source) whose trough
// lies at sample time t (sub-sample allowed), seen on every channel with
// amplitude amp × exp(−d / 40 µm), d the channel's distance from (x, y).
inline void add_unit_spike(double t, float x, float y, float amp) {
  const double fs = double(sampling_frequency);
  for (int32_t c = 1; c <= n_channels; ++c) {
    const double dx = channel_xy[c].x - x, dy = channel_xy[c].y - y;
    const double a = amp * std::exp(-std::sqrt(dx * dx + dy * dy) / 40.0);
    if (a < 0.5) continue;
    const int64_t first = int64_t(std::floor(t - 0.8e-3 * fs)), last = int64_t(std::ceil(t + 1.6e-3 * fs));
    for (int64_t s = std::max<int64_t>(first, 1); s <= std::min<int64_t>(last, n_samples); ++s) {
      double v = double(voltage_data(s, c)) + a * spike_shape((double(s) - t) / fs * 1000.0);
      voltage_data(s, c) = int16_t(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
    }
  }
}

// Sorting state back to empty and the settings the tests assume.
inline void reset_sorting_state() {
  clear_event_list();
  n_clusters = 0;
  current_cluster = 0;
  n_bw_pairs = 0;
  cluster_templates.reset(0);
  template_sd.reset(0);
  ensure_template_channels();
  for (int32_t k = 1; k <= 4000; ++k) n_template_channels[k] = 0;
  cluster_position.fill(ClusterXY{});
  cluster_split_sigma.fill(0.0f);
  cluster_snr.fill(0.0f);
  clear_unit_comments();
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  max_template_events = 200;
  template_channel_option = false;
  template_channel_threshold1 = 0.2f;
  template_channel_threshold2 = 2.0f;
  channel_inclusion_radius = 250.0f;
  interpolation_depth = 10;
  interpolation_width = 6;
  make_sinc_kernel();
  realign_method = 9;
  event_realign_method = 10;
  realignment_window_ms = 0.5f;
  use_multiplicative_matching = true;
  duplicate_event_window = 0.2f;
  multi_threaded = false;
  inner_threads_allowed = false;
  n_epochs = 1;
  n_site_columns = 1;
  electrode_type = 10;
}

// A recording of `channels` channels `pitch` µm apart in a line, noise of
// sigma A/D units, then set_template_length.
inline void make_line_recording(int32_t channels, int32_t samples, float pitch, float sigma, int32_t fs = 30000,
                                uint32_t seed = 7) {
  detection_test::make_recording(channels, samples, fs, 1.0f);
  detection_test::line_layout(pitch);
  for (int32_t c = 1; c <= channels; ++c) {
    channel_group[c] = 0;
    if (sigma > 0.0f) detection_test::fill_gaussian(c, sigma, seed + uint32_t(c));
  }
  allocate_template_arrays();
  reset_sorting_state();
  set_template_length();
}

// Appends an event (time, offset, channel) in cluster k; returns its index.
inline int32_t add_event(int32_t t, float offset, int32_t channel, int32_t k) {
  append_event(t, offset, channel);
  event_cluster[n_events] = k;
  initial_event_time[n_events] = t;
  return n_events;
}

inline void close_all() {
  reset_sorting_state();
  detection_test::close_recording_for_test();
  cluster_templates.reset(0);
  template_sd.reset(0);
}

}  // namespace cluster_test
