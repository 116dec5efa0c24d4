// A spike-only recording in the layout of waveform records whose events
// lie on different channels at different times, for the tests of every
// routine that reads an event's samples (templates, principal components,
// matching, measures, displays): each channel numbers its own records, so
// an event's position read on another channel lies in a record of another
// time, another spike. Some time stamps are shared between channels, as
// real files share them (cross-talk, one unit on neighbouring electrodes):
// the other channel's record of that time is a spike of its own, with its
// own event, and holds nothing of this one.
//
// Four channels 50 µm apart in a line, S = 32 samples a waveform at 32 kHz
// (record k's waveform is samples 100 + 64 (k - 1) .. + 31, its event
// sample 16 samples in). Events in list order:
//   1: channel 1, record 1, 100 ms, cluster 1
//   2: channel 1, record 2, 104 ms, cluster 1
//   3: channel 2, record 1, 104 ms, cluster 1  (channel 1's record 2 has its time)
//   4: channel 2, record 2, 107 ms, cluster 1  (no other channel has 107 ms)
//   5: channel 1, record 3, 110 ms, cluster 1  (channel 3's record 1 has its time)
//   6: channel 3, record 1, 110 ms, cluster 2
//   7: channel 3, record 2, 115 ms, cluster 2
//   8: channel 2, record 3, 120 ms, cluster 2
// Channel 4 holds no record. Every record has a waveform of its own
// (own_time::wave), so a record of another time always reads other values.
//
// The expected values of the tests come from this table and the samples
// written here (record_on, sample_on), never from the routines that find
// an event's records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "event_record_layout.h"
#include "numerics/sinc_interpolation.h"

namespace own_time {

using event_record_layout::first_sample;
using event_record_layout::Recording;
using event_record_layout::Spike;

constexpr int32_t s = 32, rate = 32000, channels = 4;

inline std::vector<Spike> spikes() {
  return {{1, 100.0, 1}, {1, 104.0, 1}, {2, 104.0, 1}, {2, 107.0, 1},
          {1, 110.0, 1}, {3, 110.0, 2}, {3, 115.0, 2}, {2, 120.0, 2}};
}

// The waveform of record k of channel c at place p (0..s-1) of its slot: a
// trough at the event sample (p = 16) with a rebound, of a depth and a
// level that differ from record to record.
inline int16_t wave(int32_t c, int64_t k, int32_t p) {
  const double x = double(p - s / 2);
  const double depth = 60.0 + 23.0 * double((3 * c + 5 * k) % 7) + 4.0 * double(c);
  const double shape = -std::exp(-x * x / 6.0) + 0.35 * std::exp(-(x - 5.0) * (x - 5.0) / 10.0);
  return int16_t(std::lround(depth * shape)) + int16_t(2 * c - 3 * k);
}

// The record of channel c that holds event i (1-based), by the table: its
// own record on its own channel; 0 on every other channel, also one with a
// record of the event's time stamp (another spike).
inline int64_t record_on(int32_t i, int32_t c, const std::vector<Spike>& sp = spikes()) {
  const Spike& x = sp[size_t(i - 1)];
  if (x.channel != c) return 0;
  int64_t k = 0;
  for (size_t j = 0; j < size_t(i); ++j)
    if (sp[j].channel == c) ++k;
  return k;
}

// Sample `offset` samples from the event sample of record k of channel c,
// as written.
inline int16_t sample_on(int32_t c, int64_t k, int32_t offset) {
  return voltage_data(first_sample(k, s) + s / 2 + offset, c);
}

// Where channel c holds event i, by the table: the place the event has in
// its own record (rec.record_of) on its own channel; -1 on any other.
inline int64_t position_on(const Recording& rec, int32_t i, int32_t c) {
  const int64_t k = record_on(i, c);
  if (k == 0) return -1;
  return first_sample(k, s) + (int64_t(event_time[i]) - first_sample(rec.record_of(i), s));
}

// The recording in memory with every waveform written, the channels in a
// line 50 µm apart, templates and template lists empty, the template
// window -0.3..0.5 ms (points at offsets -9..16) with whole-sample
// offsets; everything it sets goes back as it was.
class RecordsLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* v : {&uv_per_bit, &template_window_start_ms, &template_window_end_ms, &template_channel_threshold1,
                    &template_channel_threshold2, &channel_inclusion_radius})
      keep(*v);
    for (auto* v : {&n_template_points, &max_template_events, &interpolation_depth, &interpolation_width, &n_clusters})
      keep(*v);
    keep(template_channel_option);
    for (int32_t c = 1; c <= channels; ++c) {
      keep(channel_xy[c]);
      keep(channel_masked[c]);
    }
    lists_were_allocated_ = template_channels.allocated();
    distances_were_allocated_ = channel_distance_matrix.allocated();
    kept_template_rows_ = cluster_templates.channels();
    kept_sd_rows_ = template_sd.channels();

    lay_out(spikes(), wave);
    uv_per_bit = 0.5f;
    template_window_start_ms = -0.3f;
    template_window_end_ms = 0.5f;
    set_template_length();
    max_template_events = 200;
    interpolation_depth = 10;
    interpolation_width = 6;
    make_sinc_kernel();
    template_channel_threshold1 = 0.2f;
    template_channel_threshold2 = 2.0f;
    channel_inclusion_radius = 250.0f;
    template_channel_option = false;
    ensure_channel_distance_matrix();
    for (int32_t c = 1; c <= channels; ++c) {
      channel_xy[c] = {0, int16_t(50 * (c - 1))};
      channel_masked[c] = false;
    }
    for (int32_t a = 1; a <= channels; ++a)
      for (int32_t b = 1; b <= channels; ++b) channel_distance_matrix(a, b) = 50.0f * float(std::abs(a - b));
    cluster_templates.reset(channels);
    template_sd.reset(channels);
    ASSERT_TRUE(ensure_template_channels());
    for (int32_t k = 1; k <= 8; ++k) n_template_channels[k] = 0;
  }
  void TearDown() override {
    for (int32_t k = 1; k <= 8; ++k) n_template_channels[k] = 0;
    if (!lists_were_allocated_) template_channels.free();
    cluster_templates.reset(kept_template_rows_);
    template_sd.reset(kept_sd_rows_);
    if (!distances_were_allocated_) channel_distance_matrix.free();
    rec_.reset();
    for (auto r = restores_.rbegin(); r != restores_.rend(); ++r) (*r)();
    restores_.clear();
    make_sinc_kernel();
  }

  // The recording of these spikes in place of the one in memory, record k
  // of channel c holding the waveform w(c, k, place).
  void lay_out(const std::vector<Spike>& spikes, int16_t (*w)(int32_t, int64_t, int32_t)) {
    rec_.reset();
    rec_ = std::make_unique<Recording>(spikes, channels, s, rate, true);
    for (int32_t i = 1; i <= n_events; ++i) {
      const int32_t c = event_channel[i];
      const int64_t k = rec_->record_of(i);
      for (int32_t p = 0; p < s; ++p) voltage_data(first_sample(k, s) + p, c) = w(c, k, p);
    }
  }
  // Puts v back as it is now when the test ends.
  template <class T>
  void keep(T& v) {
    restores_.push_back([&v, old = v] { v = old; });
  }
  // The events of cluster k, in list order.
  static std::vector<int32_t> events_of(int32_t k) {
    std::vector<int32_t> list;
    for (int32_t i = 1; i <= n_events; ++i)
      if (event_cluster[i] == k) list.push_back(i);
    return list;
  }
  // Cluster k's template list.
  static void set_list(int32_t k, const std::vector<int32_t>& list) {
    int32_t j = 0;
    for (int32_t c : list) template_channels(k, ++j) = c;
    n_template_channels[k] = j;
  }

  std::unique_ptr<Recording> rec_;

 private:
  std::vector<std::function<void()>> restores_;
  bool lists_were_allocated_ = false, distances_were_allocated_ = false;
  int32_t kept_template_rows_ = 0, kept_sd_rows_ = 0;
};

}  // namespace own_time
