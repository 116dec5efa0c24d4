// A hand-made event-based recording for the tests of what times, writes
// and compares the events of one: channels whose waveform records lie in
// slots as the readers lay them (a lead of 100 samples, then 2 S samples a
// record, the waveform in the first S), every record stamped by hand, and
// events that stay on their records or were moved off them (as realignment
// did before events kept to their records, and as work files of that time
// hold them).
//
// With S = 32 record k's waveform is samples 100 + 64 (k - 1) .. + 31 and
// its event sample 16 samples in. Records of different channels share
// those samples: record 1 of every channel starts at sample 100.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"

namespace event_record_layout {

struct Spike {
  int32_t channel = 1;
  double ms = 0.0;      // its record's time stamp (kept in whole µs)
  int32_t cluster = 0;
  int32_t moved = 0;    // samples the event lies from its record's event sample
  int16_t trough = 0;   // depth of a trough at the record's event sample (0: flat)
  bool read_time = true;  // the event keeps the time it was read at
};

constexpr int32_t lead = 100;

// First sample of record k's waveform for S samples per waveform.
inline int64_t first_sample(int64_t k, int32_t s) { return lead + 2 * int64_t(s) * (k - 1); }

// The recording and its events. Each channel numbers its records in the
// order its spikes are given, which is also the event list's order.
// Events sit at their record's event sample + moved and keep that sample
// without `moved` as the time they were read at (unless read_time is
// false). With `samples` the voltage record holds every waveform: 10 A/D
// units on each waveform sample, a trough of -trough at the event sample
// when trough is set, and 0 in the empty halves; the voltage record is
// freed again at the end. Everything else the recording sets goes back as
// it was.
class Recording {
 public:
  Recording(const std::vector<Spike>& spikes, int32_t channels = 2, int32_t s = 32, int32_t rate = 32000,
            bool samples = false)
      : samples_(samples),
        kept_{continuous_recording, treat_event_based_as_continuous, waveforms_at_their_times, electrode_type, n_channels,
              samples_per_event, sampling_frequency, n_samples, max_vd_samples, n_clusters} {
    continuous_recording = false;
    treat_event_based_as_continuous = false;
    waveforms_at_their_times = false;
    electrode_type = 1;
    n_channels = channels;
    samples_per_event = s;
    sampling_frequency = rate;
    std::map<int32_t, int64_t> count;
    for (const Spike& x : spikes) ++count[x.channel];
    int64_t most = 1;
    for (const auto& [c, n] : count) most = std::max(most, n);
    n_samples = int32_t(first_sample(most + 1, s));
    EXPECT_TRUE(timestamp_map.allocate({0, 1}, {most, int64_t(channels)}));
    if (samples) {
      max_vd_samples = n_samples + 1000;
      EXPECT_TRUE(voltage_data.allocate({-voltage_pre_samples, 1}, {int64_t(max_vd_samples), int64_t(channels) + 1}));
    }
    clear_event_list();
    EXPECT_TRUE(ensure_event_capacity(int64_t(spikes.size())));
    std::map<int32_t, int64_t> k_of;
    n_clusters = 0;
    for (size_t j = 0; j < spikes.size(); ++j) {
      const Spike& x = spikes[j];
      const int64_t k = ++k_of[x.channel];
      const int32_t i = int32_t(j) + 1;
      records_.push_back(k);
      timestamp_map(k, x.channel) = std::llround(x.ms * 1000.0);
      n_channel_timestamps[x.channel] = int32_t(k);
      const int64_t event_sample = first_sample(k, s) + s / 2;
      event_time[i] = int32_t(event_sample + x.moved);
      initial_event_time[i] = x.read_time ? int32_t(event_sample) : 0;
      event_time_offset[i] = 0.0f;
      event_channel[i] = x.channel;
      event_cluster[i] = x.cluster;
      n_clusters = std::max(n_clusters, x.cluster);
      if (samples) {
        for (int32_t p = 0; p < s; ++p) voltage_data(first_sample(k, s) + p, x.channel) = 10;
        if (x.trough != 0) voltage_data(event_sample, x.channel) = int16_t(-x.trough);
      }
    }
    n_events = int32_t(spikes.size());
    note_event_list_changed();
  }
  ~Recording() {
    clear_event_list();
    timestamp_map.free();
    if (samples_) voltage_data.free();
    for (int32_t c = 1; c <= max_channels; ++c) n_channel_timestamps[c] = 0;
    continuous_recording = kept_.continuous;
    treat_event_based_as_continuous = kept_.treat;
    waveforms_at_their_times = kept_.at_times;
    electrode_type = kept_.electrode;
    n_channels = kept_.channels;
    samples_per_event = kept_.s;
    sampling_frequency = kept_.rate;
    n_samples = kept_.samples;
    max_vd_samples = kept_.capacity;
    n_clusters = kept_.clusters;
    note_event_list_changed();
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // The record of event i (1-based) on its channel.
  int64_t record_of(int32_t i) const { return records_[size_t(i - 1)]; }

 private:
  bool samples_;
  struct Kept {
    bool continuous, treat, at_times;
    int32_t electrode, channels, s, rate, samples, capacity, clusters;
  } kept_;
  std::vector<int64_t> records_;
};

}  // namespace event_record_layout
