// A small recording model for the autocorrelation tool's tests: a sampling
// rate, a length, and units given as lists of spike samples (with
// optional sub-sample offsets), written into the event list in the order
// given.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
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
  // The error of every bin b = 0..L of unit k's whole-recording histogram
  // H, formed here from the given windows [first, last): each window's
  // histogram (rate-scaled only with "normalise across time", else in per
  // cent of its own sum over bins 0..L), err(b) = H(b) x (sd / mean of the
  // bin over the windows) / sqrt(n); NaN where mean or H(b) is not
  // positive.
  static std::vector<double> errors_from_windows(int32_t k, const AcfHistogram& H,
                                                 const std::vector<std::pair<int32_t, int32_t>>& windows) {
    AcfParams p = acf_params_now();
    p.hist_normalise = acf_normalise_across_time;
    const int32_t L = acf_last_bin_for(p.log_bin_width);
    std::vector<std::vector<double>> rows;
    for (const auto& [first, last] : windows) {
      AcfHistogram h;
      unit_acf(*acf_unit_events(k), p, h, nullptr, first, last, acf_all_spikes);
      double sum = 0.0;
      for (int32_t b = 0; b <= L; ++b) sum += h(b);
      const double scale = !acf_normalise_across_time && sum > 0.0 ? 100.0 / sum : 1.0;
      std::vector<double> row;
      for (int32_t b = 0; b <= L; ++b) row.push_back(h(b) * scale);
      rows.push_back(row);
    }
    const double n = double(rows.size());
    std::vector<double> err(std::size_t(L) + 1, std::nan(""));
    for (int32_t b = 0; b <= L; ++b) {
      double s = 0.0, q = 0.0;
      for (const auto& row : rows) {
        s += row[std::size_t(b)];
        q += row[std::size_t(b)] * row[std::size_t(b)];
      }
      const double mean = s / n;
      if (!(mean > 0.0) || !(H(b) > 0.0f) || n < 2) continue;
      err[std::size_t(b)] = H(b) * (std::sqrt(std::max(0.0, (q - s * s / n) / (n - 1))) / mean) / std::sqrt(n);
    }
    return err;
  }
  // Windows of `seconds` from sample 1 to the end of the recording.
  static std::vector<std::pair<int32_t, int32_t>> whole_windows(int32_t seconds) {
    std::vector<std::pair<int32_t, int32_t>> w;
    for (int64_t first = 1; first < n_samples; first += int64_t(seconds) * sampling_frequency)
      w.emplace_back(int32_t(first), int32_t(std::min<int64_t>(first + int64_t(seconds) * sampling_frequency, n_samples)));
    return w;
  }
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
