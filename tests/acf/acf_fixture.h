// A small recording model for the autocorrelation tool's tests: a sampling
// rate, a length, and units given as lists of spike samples (with
// optional sub-sample offsets), written into the event list in the order
// given.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/preferences.h"
#include "numerics/random_numbers.h"
#include "platform/run_log.h"

class AcfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_acf_state();
    clear_event_list();
    sampling_frequency = 1000;
    n_samples = 10000;
    n_epochs = 1;
    n_clusters = 0;
    current_cluster = 1;
    cluster_snr.fill(0.0f);
    cluster_position.fill(ClusterXY{});
    platform::run_log_clear();
    acf_forget_unit_events();
  }
  void TearDown() override {
    clear_event_list();
    n_clusters = 0;
    n_samples = 0;
    cluster_snr.fill(0.0f);
    reset_acf_state();
    acf_forget_unit_events();
    multi_threaded = true;
  }
  // Appends the events of unit k at the given samples (and offsets).
  void add_unit(int32_t k, const std::vector<int32_t>& samples, const std::vector<float>& offsets = {}) {
    const int32_t n0 = n_events;
    ASSERT_TRUE(ensure_event_capacity(int64_t(n0) + int64_t(samples.size())));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const int32_t e = n0 + int32_t(i) + 1;
      event_time[e] = samples[i];
      event_time_offset[e] = i < offsets.size() ? offsets[i] : 0.0f;
      event_cluster[e] = k;
      event_channel[e] = 1;
    }
    n_events = n0 + int32_t(samples.size());
    if (k > n_clusters) n_clusters = k;
    note_event_list_changed();
  }
  // A renewal train of the given order (1: Poisson) and rate over the
  // whole recording: each interval is the sum of `order` exponential
  // intervals of rate order x rate. Sample indices with their sub-sample
  // offsets (0..1), so intervals are not rounded to whole samples.
  struct Train {
    std::vector<int32_t> samples;
    std::vector<float> offsets;
  };
  static Train gamma_train(double rate_hz, int32_t order, uint64_t seed) {
    mt64_init(seed);
    Train tr;
    double t = 0.0;
    for (;;) {
      for (int32_t k = 0; k < order; ++k) t += -std::log(1.0 - mt64_random_half_open()) / (rate_hz * order);
      const double sample = 1.0 + t * sampling_frequency;
      if (sample >= double(n_samples) - 1.0) break;
      tr.samples.push_back(int32_t(sample));
      tr.offsets.push_back(float(sample - std::floor(sample)));
    }
    return tr;
  }
};
