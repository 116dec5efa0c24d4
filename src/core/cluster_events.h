// Cluster membership queries: how many events a cluster (a pair of
// clusters, a channel, an epoch) holds and which they are. Membership lives
// only in event_cluster, so each query is one pass over the event list; the
// cluster event index answers the same questions for every cluster at once
// from one pass, for loops that visit all clusters while no event changes
// cluster, and a scoped index makes the plain queries answer from it. All read the shared event list only and may run on any thread
// while nobody changes cluster numbers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Events i in 1..n_events with event_cluster(i) = k (k = 0: unclustered).
int32_t count_cluster_events(int32_t k);
// Their indices in increasing order; the list is resized to hold them.
void list_cluster_events(int32_t k, std::vector<int32_t>& list);
// The same into list[0..n-1]; list has room for count_cluster_events(k)
// entries (at most `capacity` are written). n = the number written.
void list_cluster_events(int32_t k, int32_t* list, int32_t capacity, int32_t& n);
// True when cluster k has at least one event (stops at the first).
bool cluster_has_events(int32_t k);
// The first event of cluster k (0 when it has none), and the cluster that
// event e belongs to (0: none, or no such event): a cluster found again by
// one of its events after the clusters were renumbered.
int32_t first_event_of(int32_t k);
int32_t cluster_of_event(int32_t e);
// Events of cluster a or b, each counted once (a = b counts a's).
int32_t count_pair_events(int32_t a, int32_t b);
// Events detected on channel ch, whatever their cluster.
int32_t count_channel_events(int32_t ch);
// Events of cluster k in epoch e: an event belongs to the last epoch whose
// first sample (epoch_first_sample) is at or before its time.
int32_t count_cluster_events_in_epoch(int32_t k, int32_t e);

// Every cluster's events, bucketed from one pass: events(k) lists cluster
// k's events in increasing event order, for k = 0..n_clusters at the time
// of the build. Valid until an event changes cluster.
class ClusterEventIndex {
 public:
  void build(int32_t n_clusters_now);
  std::span<const int32_t> events(int32_t k) const;
  int32_t count(int32_t k) const { return int32_t(events(k).size()); }
  int32_t clusters() const { return int32_t(start_.empty() ? 0 : start_.size() - 2); }

 private:
  std::vector<int64_t> start_;   // start_[k] .. start_[k+1]-1 in order_
  std::vector<int32_t> order_;
};

// A fingerprint of the clusters as the events make them: the numbers of
// events and clusters and every event's cluster and time, mixed into 64
// bits (FNV-1a a word at a time). Two readings give the same value when no event changed
// cluster or time and no cluster or event came or went in between. Reads
// n_clusters, n_events, event_cluster and event_time (the caller holds the
// state, at least for reading).
uint64_t cluster_state_fingerprint();

// Events of cluster a or b in increasing event order (a = b lists a's once).
void list_pair_events(int32_t a, int32_t b, std::vector<int32_t>& list);

// While one of these lives, the membership queries above (counts, lists,
// cluster_has_events, count_pair_events, list_pair_events) answer for
// clusters 0..n from an index built once, instead of walking the event
// list each time: for loops over many clusters or pairs that ask again and
// again (the pair match list). The owner guarantees that no event changes
// cluster and no event is added meanwhile; queries for clusters beyond the
// index still walk the list. Scopes nest; the innermost one answers.
class ScopedClusterEventIndex {
 public:
  explicit ScopedClusterEventIndex(int32_t n_clusters_now);
  ~ScopedClusterEventIndex();
  ScopedClusterEventIndex(const ScopedClusterEventIndex&) = delete;
  ScopedClusterEventIndex& operator=(const ScopedClusterEventIndex&) = delete;
  const ClusterEventIndex& index() const { return index_; }

 private:
  ClusterEventIndex index_;
  const ClusterEventIndex* previous_ = nullptr;
};
// The index of the innermost live scope, or nullptr.
const ClusterEventIndex* active_cluster_event_index();
