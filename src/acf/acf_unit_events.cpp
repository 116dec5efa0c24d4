// The per-unit spike lists of the autocorrelation tool and their cache.
#include "acf/acf_unit_events.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"

double acf_event_time_ms(int32_t i) {
  // An event-based recording's event_time is a place in the layout of its
  // waveform records, not a time: the record's time stamp times the spike.
  if (event_times_from_time_stamps()) return double(event_record_time_stamp_us(i)) / 1000.0;
  if (n_epochs >= 2) return event_time_ms(i);
  const float ms_per_sample = 1000.0f / float(sampling_frequency);
  return (double(event_time[i]) + double(event_time_offset[i])) * double(ms_per_sample);
}

int32_t acf_clock_sample_of_us(int64_t us) {
  if (sampling_frequency <= 0 || us <= 0) return 1;
  // The product is exact in a double up to 2^53 (over 8 years of µs at
  // 32 kHz), long past what a 32-bit sample index can follow.
  const double s = std::floor(double(us) * double(sampling_frequency) / 1.0e6);
  if (!(s < double(acf_max_clock_sample))) return acf_max_clock_sample;
  return std::max(1, int32_t(s));
}

int32_t acf_event_sample(int32_t i) {
  if (!event_times_from_time_stamps()) return event_time[i];
  return acf_clock_sample_of_us(event_record_time_stamp_us(i));
}

int32_t acf_n_samples() {
  if (!event_times_from_time_stamps()) return n_samples;
  return acf_clock_sample_of_us(last_time_stamp_us()) + 1;
}

namespace {

void fill_times(AcfUnitEvents& u) {
  const int32_t n = u.size();
  u.sample.resize(std::size_t(n));
  u.ms.resize(std::size_t(n));
  u.time_ordered = true;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t i = u.index[std::size_t(p)];
    u.sample[std::size_t(p)] = acf_event_sample(i);
    u.ms[std::size_t(p)] = sampling_frequency > 0 ? acf_event_time_ms(i) : 0.0;
    if (p > 0 && u.sample[std::size_t(p)] < u.sample[std::size_t(p - 1)]) u.time_ordered = false;
  }
}

// What the cached lists were built from.
struct CacheKey {
  uint64_t revision = 0;
  int32_t n_events = -1, n_clusters = -1, sampling_frequency = 0, n_epochs = 0;
  bool time_stamps = false;  // times from the records' time stamps
  const void* times = nullptr;
  const void* stamps = nullptr;
  const void* clusters = nullptr;
  uint64_t segments = 0;
  bool operator==(const CacheKey&) const = default;
};

CacheKey key_now() {
  CacheKey k;
  k.revision = event_list_revision();
  k.n_events = n_events;
  k.n_clusters = n_clusters;
  k.sampling_frequency = sampling_frequency;
  k.n_epochs = n_epochs;
  k.time_stamps = event_times_from_time_stamps();
  if (k.time_stamps) k.stamps = timestamp_map.data();
  k.times = event_time.data();
  k.clusters = event_cluster.data();
  if (n_epochs >= 2) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t e = 1; e <= n_epochs && e < int32_t(epoch_first_sample.size()); ++e) {
      h = (h ^ uint64_t(epoch_first_sample[std::size_t(e)])) * 1099511628211ull;
      h = (h ^ uint64_t(epoch_start_time[std::size_t(e)])) * 1099511628211ull;
    }
    k.segments = h;
  }
  return k;
}

struct Cache {
  std::mutex lock;
  CacheKey key;
  std::unique_ptr<ClusterEventIndex> index;
  std::unordered_map<int32_t, std::shared_ptr<const AcfUnitEvents>> units;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

AcfUnitEvents build_acf_unit_events(int32_t k) {
  AcfUnitEvents u;
  u.unit = k;
  list_cluster_events(k, u.index);
  fill_times(u);
  return u;
}

std::shared_ptr<const AcfUnitEvents> acf_unit_events(int32_t k) {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  const CacheKey now = key_now();
  if (!(now == c.key)) {
    c.units.clear();
    c.index.reset();
    c.key = now;
  }
  auto found = c.units.find(k);
  if (found != c.units.end()) return found->second;
  auto u = std::make_shared<AcfUnitEvents>();
  u->unit = k;
  // The first unit asked for after a change takes one scan of its own;
  // when a second is asked for, every unit is bucketed in one pass (loops
  // over units and pairs then take theirs without scanning again).
  if (k >= 0 && k <= n_clusters && (c.index || !c.units.empty())) {
    if (!c.index) {
      c.index = std::make_unique<ClusterEventIndex>();
      c.index->build(n_clusters);
    }
    auto span = c.index->events(k);
    u->index.assign(span.begin(), span.end());
  } else {
    list_cluster_events(k, u->index);
  }
  fill_times(*u);
  c.units.emplace(k, u);
  return u;
}

void acf_forget_unit_events() {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  c.units.clear();
  c.index.reset();
  c.key = CacheKey{};
}
