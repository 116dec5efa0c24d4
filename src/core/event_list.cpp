// The event list's storage: six parallel arrays that grow geometrically up
// to the 50,000,000-event capacity, and are released when emptied.
#include "core/event_list.h"

#include <algorithm>
#include <atomic>
#include <new>

EventArray<int32_t> event_time;
EventArray<float> event_time_offset;
EventArray<int32_t> event_channel;
EventArray<int32_t> event_cluster;
EventArray<int16_t> sub_cluster_assignments;
EventArray<int32_t> initial_event_time;
int32_t n_events = 0;

namespace {
std::atomic<uint64_t> revision{1};
}

uint64_t event_list_revision() { return revision.load(std::memory_order_acquire); }
void note_event_list_changed() { revision.fetch_add(1, std::memory_order_acq_rel); }

int64_t event_capacity() { return event_time.capacity(); }

bool ensure_event_capacity(int64_t n) {
  if (n > max_events) return false;
  int64_t cap = event_capacity();
  if (n <= cap) return true;
  note_event_list_changed();
  // Doubling keeps the growth of a list filled one event at a time cheap;
  // a list of a few events takes a few entries.
  int64_t new_cap = std::min<int64_t>(max_events, std::max<int64_t>({n, 2 * cap, 64}));
  try {
    event_time.resize_to(new_cap);
    event_time_offset.resize_to(new_cap);
    event_channel.resize_to(new_cap);
    event_cluster.resize_to(new_cap);
    sub_cluster_assignments.resize_to(new_cap);
    initial_event_time.resize_to(new_cap);
  } catch (const std::bad_alloc&) {
    // Bring all six back to one common capacity (the old one).
    event_time.resize_to(cap);
    event_time_offset.resize_to(cap);
    event_channel.resize_to(cap);
    event_cluster.resize_to(cap);
    sub_cluster_assignments.resize_to(cap);
    initial_event_time.resize_to(cap);
    return false;
  }
  return true;
}

void clear_event_list() {
  note_event_list_changed();
  n_events = 0;
  event_time.release();
  event_time_offset.release();
  event_channel.release();
  event_cluster.release();
  sub_cluster_assignments.release();
  initial_event_time.release();
}

bool adopt_event_list(int32_t n, std::vector<int32_t>& time, std::vector<float>& offset,
                      std::vector<int32_t>& channel, std::vector<int32_t>& cluster,
                      std::vector<int32_t>* initial) {
  if (n < 0 || n > max_events) return false;
  const size_t size = size_t(n) + 1;
  if (time.size() != size || offset.size() != size || channel.size() != size || cluster.size() != size ||
      (initial != nullptr && initial->size() != size))
    return false;
  // The arrays that are not replaced get the new capacity first; only
  // then is anything swapped, so a failure changes nothing.
  std::vector<int16_t> labels;
  std::vector<int32_t> kept_initial;
  try {
    labels.assign(size, 0);
    for (int64_t i = 1; i <= std::min<int64_t>(n, sub_cluster_assignments.capacity()); ++i)
      labels[size_t(i)] = sub_cluster_assignments[i];
    // Without given detection times the events carry none (0): a value
    // left from the list in memory would name another recording's or
    // another sort's record for them.
    if (initial == nullptr) kept_initial.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  event_time.swap_storage(time);
  event_time_offset.swap_storage(offset);
  event_channel.swap_storage(channel);
  event_cluster.swap_storage(cluster);
  sub_cluster_assignments.swap_storage(labels);
  initial_event_time.swap_storage(initial != nullptr ? *initial : kept_initial);
  n_events = n;
  note_event_list_changed();
  return true;
}

int64_t event_list_bytes() {
  int64_t n = event_capacity() + 1;
  if (n <= 1) return 0;
  return n * int64_t(4 + 4 + 4 + 4 + 2 + 4);
}
