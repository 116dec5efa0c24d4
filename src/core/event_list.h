// The event list: every detected spike event, 1-based, at most 50,000,000,
// with its count n_events. Detection (and the event-based readers, the work
// file and the spike-time import) fill it; templates, clustering, sorting
// and the displays read it. The six arrays grow together on demand, up to
// the capacity, so that a program with nothing loaded holds no memory for
// them: a writer calls ensure_event_capacity(n) before writing event n.
// Growing reallocates, so it must not run while another thread reads.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t max_events = 50000000;

// One per-event array, indexed 0..capacity (entry 0 is a spare that stays
// 0); indices above the current capacity are out of range.
template <class T>
class EventArray {
 public:
  T& operator[](int64_t i) {
    assert(i >= 0 && i < int64_t(v_.size()) && "event index beyond the event list's capacity");
    return v_[std::size_t(i)];
  }
  const T& operator[](int64_t i) const {
    assert(i >= 0 && i < int64_t(v_.size()) && "event index beyond the event list's capacity");
    return v_[std::size_t(i)];
  }
  int64_t capacity() const { return v_.empty() ? 0 : int64_t(v_.size()) - 1; }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  // Internal to the event list: grow (new entries 0) or release.
  void resize_to(int64_t capacity) { v_.resize(std::size_t(capacity + 1), T{}); }
  void release() { std::vector<T>().swap(v_); }
  // Internal to the event list: takes v's storage (n + 1 entries, entry 0
  // unused) and gives v the old one.
  void swap_storage(std::vector<T>& v) { v_.swap(v); }
  void zero_first(int64_t n);

 private:
  std::vector<T> v_;
};

extern EventArray<int32_t> event_time;           // sample index of the alignment point
extern EventArray<float> event_time_offset;      // sub-sample offset within -1..1
extern EventArray<int32_t> event_channel;        // channel detection gave it
extern EventArray<int32_t> event_cluster;        // 0 = in no cluster
extern EventArray<int16_t> sub_cluster_assignments;  // 0 none, 1..4 subcluster, 100 temporary
extern EventArray<int32_t> initial_event_time;
extern int32_t n_events;

// Makes room for events 1..n in all six arrays (new entries 0). False when
// n exceeds max_events or memory cannot be had; the list is then unchanged.
bool ensure_event_capacity(int64_t n);
// Current capacity (entries usable without growing).
int64_t event_capacity();
// Empties the list: n_events 0 and every entry 0 (the storage is released).
void clear_event_list();
// Replaces the whole list by n events given as arrays of n + 1 entries
// (entry 0 unused): times, offsets, channels, clusters and, when given, the
// detection-time samples. The given vectors receive the old storage (no
// copy of the events is made). Sub-cluster labels keep their entries 1..n
// (0 beyond the old list); the detection-time samples, when not given, are
// 0 (the events carry none).
// False when n is out of range, a vector has the wrong size or memory
// cannot be had; the list is then unchanged.
bool adopt_event_list(int32_t n, std::vector<int32_t>& time, std::vector<float>& offset,
                      std::vector<int32_t>& channel, std::vector<int32_t>& cluster,
                      std::vector<int32_t>* initial);
// Bytes held by the six arrays now.
int64_t event_list_bytes();

// A counter that moves on whenever the list is cleared, grown, replaced or
// edited through the routines here, and whenever a writer that changes
// times or cluster numbers in place says so (note_event_list_changed).
// Caches built from the list (per-cluster event lists) compare it to know
// they are stale. Any thread may read it.
uint64_t event_list_revision();
void note_event_list_changed();

template <class T>
void EventArray<T>::zero_first(int64_t n) {
  for (int64_t i = 0; i <= n && i < int64_t(v_.size()); ++i) v_[std::size_t(i)] = T{};
}

// ------------------------------------------------------------ edits
// Appends an event (time, offset, channel) after the last, with the time it
// was found or read at (initial_event_time) = time; its cluster and
// sub-cluster label stay as they are (0 after a clearing). False when the
// list is full (max_events) or memory for it cannot be had.
bool append_event(int32_t time, float offset, int32_t channel);
// Removes event i (1..n_events) by moving the later events of all six
// arrays down by one; the old last entry keeps its values.
void delete_event(int32_t i);
// Deletes every event that repeats an earlier event of the list (at most 50
// positions before it) on the same channel within duplicate_event_window
// ms (at least one sample). Returns the number deleted.
int32_t delete_coincident_events();
// Counts those events without deleting them and writes the count followed
// by " coincident events detected" to the run log.
int32_t count_coincident_events();
// Deletes every event whose peak-to-peak on its channel within
// +-2 x lockout_time_ms exceeds large_event_limit_uv; reports the count.
// Returns the number deleted.
int32_t remove_marked_events();
// Compacts the list over the events whose event_cluster is -1, keeping the
// order of the others; zeroes the time, channel and cluster of the freed
// entries at the end. Returns the number removed.
int32_t compact_marked_events();
// Copies event_time of every entry into initial_event_time.
void copy_initial_event_times();
