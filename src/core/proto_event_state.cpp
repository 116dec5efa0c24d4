// Proto-event arrays: capacity rule, allocation with its fall-back to
// smaller requests, and release.
#include "core/proto_event_state.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "core/recording_model.h"

// Sizes, reserves and frees the arrays of a detection run. allocate_proto_events derives a
// capacity from the recording, tests its worst case against the memory budget and tries smaller
// capacities when that fails. Only the three record arrays get storage here. After a run,
// free_proto_event_work_arrays drops what the display does not need, while free_proto_events drops
// everything and resets the count.
bool proto_events_present = false;
int64_t n_proto_events = 0;
int64_t max_pe_events = 0;
int64_t max_pe_table_entries = 0;
bool proto_event_memory_failed = false;

std::vector<int16_t> pe_voltage;
std::vector<int16_t> pe_channel;
std::vector<int32_t> pe_time;
std::vector<int64_t> pe_list_start;
std::vector<int32_t> pe_label;
std::vector<float> pe_x, pe_y;
std::vector<double> pe_t;
std::vector<float> scout_x, scout_y;
std::vector<double> scout_t;
std::vector<uint8_t> pe_isolated;
std::vector<int64_t> pe_neighbour_table;

int64_t proto_event_memory_limit_bytes = -1;
int64_t proto_event_capacity_cap = 0;

namespace {

// Swapping with an empty vector hands the storage back, where clear() would keep the capacity.
template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

int64_t mem_available_bytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    // Drops the rest of the line, the unit included, so that the next read starts at a key.
    std::getline(in, unit);
    if (key == "MemAvailable:") return value * 1024;
  }
  return INT64_MAX / 4;  // unknown: no limit of our own
}

// Makes the arrays ready for a run of capacity max_pe_events: false when
// the worst case would not fit in the budget (nothing is then held).
bool try_allocate() {
  // The smallest uncapped request, 50,000,000 proto-events at 216 bytes, needs a budget of 10.8
  // GB.
  if (max_pe_events > proto_event_memory_budget() / proto_event_bytes) return false;
  try {
    // The storage grows as proto-events are found; a first slice is taken now.
    int64_t first = std::min<int64_t>(max_pe_events, 1 << 20) + 1;
    pe_voltage.reserve(size_t(first));
    pe_channel.reserve(size_t(first));
    pe_time.reserve(size_t(first));
    // Each array gets its unused entry 0, so the first proto-event appended lands at index 1; the
    // reserved capacity stays.
    pe_voltage.assign(1, 0);
    pe_channel.assign(1, 0);
    pe_time.assign(1, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int64_t proto_event_memory_budget() {
  if (proto_event_memory_limit_bytes >= 0) return proto_event_memory_limit_bytes;
  // Dividing first matters: the fallback of INT64_MAX / 4 would overflow if multiplied by 8 first.
  return mem_available_bytes() / 10 * 8;
}

void free_proto_event_work_arrays() {
  release(pe_voltage);
  release(pe_list_start);
  release(pe_label);
  release(pe_x);
  release(pe_y);
  release(pe_t);
  release(scout_x);
  release(scout_y);
  release(scout_t);
  release(pe_isolated);
  release(pe_neighbour_table);
}

void free_proto_events() {
  free_proto_event_work_arrays();
  release(pe_time);
  release(pe_channel);
  proto_events_present = false;
  n_proto_events = 0;
}

bool allocate_proto_events() {
  // What an earlier run kept for the display goes before the available memory is measured.
  release(pe_time);
  release(pe_channel);
  double request = double(recording_duration) * 30000.0 * double(n_channels) + 2000.0;
  // 60 minutes of 64 channels ask for 115,202,000; 10 channels ask for 18,002,000 and are raised
  // to 50,000,000.
  request = std::clamp(request, 50000000.0, 500000000.0);
  max_pe_events = int64_t(request);
  if (proto_event_capacity_cap > 0) max_pe_events = std::min(max_pe_events, proto_event_capacity_cap);
  platform::run_log_write("Allocating memory for " + std::to_string(max_pe_events) + " proto-events");
  proto_event_memory_failed = false;
  // From 115,202,000 the attempts go on to 57,601,000 and 28,800,500, so halving may pass below
  // the 50 million floor.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt == 1) {
      max_pe_events /= 2;
      platform::run_log_write("Reducing memory request to " + std::to_string(max_pe_events));
    } else if (attempt == 2) {
      max_pe_events /= 2;
      platform::run_log_write("Reducing memory request to " + std::to_string(max_pe_events));
    }
    max_pe_table_entries = 20 * max_pe_events;
    if (try_allocate()) {
      proto_events_present = true;
      n_proto_events = 0;
      return true;
    }
    platform::run_log_write("Error allocationg memory for protoevents");
    // Drops whatever a failed attempt had reserved; max_pe_events is untouched, so the next
    // attempt can halve it.
    free_proto_events();
  }
  proto_event_memory_failed = true;
  free_proto_events();
  return false;
}
