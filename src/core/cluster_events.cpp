// Cluster membership queries over the event list.
#include "core/cluster_events.h"

#include <algorithm>
#include <atomic>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"

namespace {

// The index that the queries below try first, null while no scope is live. It is one pointer for
// the whole process, so a scope opened on one thread also answers queries made on the others.
std::atomic<const ClusterEventIndex*> active_index{nullptr};

// The active index when it covers cluster k.
const ClusterEventIndex* index_for(int32_t k) {
  const ClusterEventIndex* idx = active_index.load(std::memory_order_acquire);
  // A cluster number beyond the index gives nullptr, which sends the caller to its own pass over
  // the event list.
  return idx != nullptr && k >= 0 && k <= idx->clusters() ? idx : nullptr;
}

}  // namespace

const ClusterEventIndex* active_cluster_event_index() { return active_index.load(std::memory_order_acquire); }

ScopedClusterEventIndex::ScopedClusterEventIndex(int32_t n_clusters_now) {
  // The index is built in full before the exchange publishes it; the release there pairs with the
  // acquire in index_for, so a thread that sees the pointer also sees the finished buckets.
  index_.build(n_clusters_now);
  previous_ = active_index.exchange(&index_, std::memory_order_acq_rel);
}

// Scopes must end in the reverse order of their making, or this would put back a pointer to an
// index already destroyed.
ScopedClusterEventIndex::~ScopedClusterEventIndex() { active_index.store(previous_, std::memory_order_release); }

int32_t count_cluster_events(int32_t k) {
  // Reads n_events, event_cluster.
  if (const ClusterEventIndex* idx = index_for(k)) return idx->count(k);
  const int32_t* c = event_cluster.data();
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += (c[i] == k);
  return n;
}

void list_cluster_events(int32_t k, std::vector<int32_t>& list) {
  list.clear();
  if (const ClusterEventIndex* idx = index_for(k)) {
    const auto ev = idx->events(k);
    list.assign(ev.begin(), ev.end());
    return;
  }
  const int32_t* c = event_cluster.data();
  for (int32_t i = 1; i <= n_events; ++i)
    if (c[i] == k) list.push_back(i);
}

void list_cluster_events(int32_t k, int32_t* list, int32_t capacity, int32_t& n) {
  n = 0;
  if (const ClusterEventIndex* idx = index_for(k)) {
    for (int32_t e : idx->events(k)) {
      // When the list is full the rest is dropped, so n tells how many were written, not how many
      // the cluster has.
      if (n >= capacity) break;
      list[n++] = e;
    }
    return;
  }
  const int32_t* c = event_cluster.data();
  for (int32_t i = 1; i <= n_events && n < capacity; ++i)
    if (c[i] == k) list[n++] = i;
}

bool cluster_has_events(int32_t k) {
  if (const ClusterEventIndex* idx = index_for(k)) return idx->count(k) > 0;
  const int32_t* c = event_cluster.data();
  for (int32_t i = 1; i <= n_events; ++i)
    if (c[i] == k) return true;
  return false;
}

int32_t count_pair_events(int32_t a, int32_t b) {
  // Both clusters must be covered; if either is not, one pass over the events answers for the two
  // together.
  if (index_for(a) != nullptr && index_for(b) != nullptr) {
    const ClusterEventIndex* idx = index_for(a);
    return a == b ? idx->count(a) : idx->count(a) + idx->count(b);
  }
  const int32_t* c = event_cluster.data();
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += (c[i] == a || c[i] == b);
  return n;
}

void list_pair_events(int32_t a, int32_t b, std::vector<int32_t>& list) {
  list.clear();
  if (index_for(a) != nullptr && index_for(b) != nullptr) {
    const ClusterEventIndex* idx = index_for(a);
    const auto ea = idx->events(a);
    if (a == b) {
      list.assign(ea.begin(), ea.end());
      return;
    }
    const auto eb = idx->events(b);
    list.resize(ea.size() + eb.size());
    // Both lists are increasing and share no event, since an event has one cluster number, so the
    // merge gives the same order as the walk below.
    std::merge(ea.begin(), ea.end(), eb.begin(), eb.end(), list.begin());
    return;
  }
  const int32_t* c = event_cluster.data();
  for (int32_t i = 1; i <= n_events; ++i)
    if (c[i] == a || c[i] == b) list.push_back(i);
}

int32_t count_channel_events(int32_t ch) {
  const int32_t* c = event_channel.data();
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) n += (c[i] == ch);
  return n;
}

int32_t count_cluster_events_in_epoch(int32_t k, int32_t e) {
  // Reads n_events, event_cluster, event_time, n_epochs, epoch_first_sample.
  // A spike on the first sample of an epoch belongs to that epoch.
  const int32_t ne = std::clamp(n_epochs, 1, max_epochs);
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] != k) continue;
    int32_t epoch = 1;
    // Searched from the last epoch down, so the first hit is the latest start at or before the
    // event. With epochs starting at 0, 1000 and 5000, time 1000 falls in epoch 2 and time 999
    // matches none, keeping the default of 1.
    for (int32_t j = ne; j >= 2; --j)
      if (epoch_first_sample[size_t(j)] <= event_time[i]) {
        epoch = j;
        break;
      }
    n += (epoch == e);
  }
  return n;
}

void ClusterEventIndex::build(int32_t n_clusters_now) {
  // A counting sort by cluster number: one pass to count, one to place, so
  // each bucket keeps increasing event order. Numbers outside 0..n go nowhere.
  const int32_t nc = std::max(n_clusters_now, 0);
  // Cluster k is counted in slot k + 1, so the running sum leaves its first place in slot k and
  // its end in slot k + 1. Events with clusters 1, 0, 1 and nc = 1 count as {0, 1, 2}, sum to {0,
  // 1, 3} and place order_ as {2, 1, 3}.
  start_.assign(size_t(nc) + 2, 0);
  const int32_t* c = event_cluster.data();
  for (int32_t i = 1; i <= n_events; ++i)
    if (c[i] >= 0 && c[i] <= nc) ++start_[size_t(c[i]) + 1];
  for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
  order_.resize(size_t(start_.back()));
  // The places advance in a copy, because events() still needs start_ unchanged.
  std::vector<int64_t> next(start_.begin(), start_.end() - 1);
  for (int32_t i = 1; i <= n_events; ++i)
    if (c[i] >= 0 && c[i] <= nc) order_[size_t(next[size_t(c[i])]++)] = i;
}

std::span<const int32_t> ClusterEventIndex::events(int32_t k) const {
  // This also covers an index never built, whose start_ is empty.
  if (k < 0 || size_t(k) + 1 >= start_.size()) return {};
  return std::span<const int32_t>(order_.data() + start_[size_t(k)], size_t(start_[size_t(k) + 1] - start_[size_t(k)]));
}

int32_t first_event_of(int32_t k) {
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k) return e;
  return 0;
}

int32_t cluster_of_event(int32_t e) { return e >= 1 && e <= n_events ? event_cluster[e] : 0; }

uint64_t cluster_state_fingerprint() {
  uint64_t h = 14695981039346656037ull;
  // A word at a time: each step is a bijection of h, so one changed word
  // always changes the result.
  const auto mix = [&h](uint32_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(uint32_t(n_clusters));
  mix(uint32_t(n_events));
  // Bounds the reads by what both arrays hold, while n_events itself is mixed in uncut above.
  const int64_t n = std::min<int64_t>(n_events, std::min(event_cluster.capacity(), event_time.capacity()));
  const int32_t* c = event_cluster.data();
  const int32_t* t = event_time.data();
  for (int64_t i = 1; i <= n; ++i) {
    mix(uint32_t(c[i]));
    mix(uint32_t(t[i]));
  }
  return h;
}
