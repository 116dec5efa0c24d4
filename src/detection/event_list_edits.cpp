// Edits of the event list: appending and deleting single events, and the
// two clean-ups that follow every detection run (coincident duplicates on
// one channel, and events too large to be spikes). Both clean-ups mark the
// events to drop with event_cluster = -1 and then compact the list once.
#include <algorithm>
#include <cstring>
#include <string>

#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"
#include "core/review_settings.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"

namespace {

// Window of delete_coincident_events in samples (at least 1).
int32_t coincidence_window() {
  int32_t d = int32_t(float(sampling_frequency) * duplicate_event_window / 1000.0f);
  return d <= 1 ? 1 : d;
}

// True when event j repeats one of the 50 events before it on its channel.
bool is_coincident(int32_t j, int32_t d) {
  int32_t ch = event_channel[j];
  for (int32_t i = std::max(1, j - 50); i < j; ++i) {
    if (event_channel[i] != ch) continue;
    if (events_coincide(i, j, d)) return true;
  }
  return false;
}

// Marks (event_cluster = -1) every coincident event; returns the count.
// Whether j is marked depends only on the 50 events before it, never on
// their marks, so the marking runs in parallel with identical results.
int32_t mark_coincident_events() {
  int32_t d = coincidence_window();
  int32_t n = n_events;
  int32_t count = 0;
  std::vector<uint8_t> mark(size_t(n) + 1, 0);
#pragma omp parallel for schedule(static) reduction(+ : count) if (multi_threaded && n > 100000)
  for (int32_t j = 2; j <= n; ++j) {
    if (is_coincident(j, d)) {
      mark[size_t(j)] = 1;
      ++count;
    }
  }
  for (int32_t j = 2; j <= n; ++j)
    if (mark[size_t(j)]) event_cluster[j] = -1;
  return count;
}

void report_negative_clusters(const char* text) {
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] < 0) platform::run_log_write(std::string(text) + " " + std::to_string(i));
}

}  // namespace

bool append_event(int32_t time, float offset, int32_t channel) {
  if (n_events >= max_events) return false;
  if (!ensure_event_capacity(int64_t(n_events) + 1)) return false;
  ++n_events;
  note_event_list_changed();
  event_time[n_events] = time;
  event_time_offset[n_events] = offset;
  event_channel[n_events] = channel;
  initial_event_time[n_events] = time;
  return true;
}

void delete_event(int32_t i) {
  if (i < 1 || i > n_events) return;
  note_event_list_changed();
  int64_t count = int64_t(n_events) - i;
  if (count > 0) {
    auto move_down = [&](auto& a) {
      std::memmove(a.data() + i, a.data() + i + 1, size_t(count) * sizeof(a[0]));
    };
    move_down(event_time);
    move_down(event_time_offset);
    move_down(event_channel);
    move_down(event_cluster);
    move_down(sub_cluster_assignments);
    move_down(initial_event_time);
  }
  --n_events;
}

int32_t compact_marked_events() {
  int32_t n = n_events;
  int32_t k = 0;
  note_event_list_changed();
  for (int32_t i = 1; i <= n; ++i) {
    if (event_cluster[i] == -1) continue;
    ++k;
    if (k != i) {
      event_time[k] = event_time[i];
      event_time_offset[k] = event_time_offset[i];
      event_channel[k] = event_channel[i];
      event_cluster[k] = event_cluster[i];
      sub_cluster_assignments[k] = sub_cluster_assignments[i];
      initial_event_time[k] = initial_event_time[i];
    }
  }
  for (int32_t i = k + 1; i <= n; ++i) {
    event_time[i] = 0;
    event_channel[i] = 0;
    event_cluster[i] = 0;
  }
  n_events = k;
  return n - k;
}

int32_t delete_coincident_events() {
  if (n_events < 1) return 0;
  if (mark_coincident_events() == 0) return 0;
  int32_t n_deleted = compact_marked_events();
  report_negative_clusters("Error deleting coincident events");
  write_log_file_line(int_text(n_deleted, 8) + " coincident events were deleted");
  return n_deleted;
}

int32_t count_coincident_events() {
  int32_t d = coincidence_window();
  int32_t count = 0;
  for (int32_t j = 2; j <= n_events; ++j)
    if (is_coincident(j, d)) ++count;
  platform::run_log_write(int_text(count, 8) + " coincident events detected");
  return count;
}

int32_t remove_marked_events() {
  platform::run_log_write(" Looking for very large events ...");
  write_log_file_line(" Looking for very large events ...");
  // Saturates for a lockout time longer than any record (the window is
  // clipped to the record below).
  int32_t h = trunc_to_int(float(sampling_frequency) * (2.0f * lockout_time_ms) / 1000.0f);
  if (h < 0) h = 0;
  int32_t n = n_events;
  int32_t count = 0;
  if (voltage_data.allocated()) {
    // The window is clipped to the readable record (its 250 spare samples
    // before sample 1 and those after the last).
    int64_t lo_limit = voltage_data.lower(0), hi_limit = voltage_data.upper(0);
    int64_t channels = std::min<int64_t>(n_channels, voltage_data.upper(1));
    std::vector<uint8_t> mark(size_t(n) + 1, 0);
#pragma omp parallel for schedule(static) reduction(+ : count) if (multi_threaded && n > 100000)
    for (int32_t i = 1; i <= n; ++i) {
      int32_t c = event_channel[i];
      if (c < 1 || c > channels) continue;
      const int16_t* v = voltage_data.ptr(0, c);
      int64_t a = std::max<int64_t>(int64_t(event_time[i]) - h, lo_limit);
      int64_t b = std::min<int64_t>(int64_t(event_time[i]) + h, hi_limit);
      int32_t vmax = -100000, vmin = 100000;
      for (int64_t k = a; k <= b; ++k) {
        vmax = std::max<int32_t>(vmax, v[k]);
        vmin = std::min<int32_t>(vmin, v[k]);
      }
      if (a > b) continue;
      if (float(vmax - vmin) * uv_per_bit > large_event_limit_uv) {
        mark[size_t(i)] = 1;
        ++count;
      }
    }
    for (int32_t i = 1; i <= n; ++i)
      if (mark[size_t(i)]) event_cluster[i] = -1;
  }
  int32_t n_removed = compact_marked_events();
  if (count != n_removed) platform::run_log_write("Check on n_removed failed");
  report_negative_clusters("Error removing marked events");
  std::string line = int_text(n_removed, 8) + " were deleted";
  platform::run_log_write(line);
  write_log_file_line(line);
  add_log_line(line);
  return n_removed;
}

void copy_initial_event_times() {
  int64_t cap = event_capacity();
  if (cap <= 0) return;
  std::memcpy(initial_event_time.data(), event_time.data(), size_t(cap + 1) * sizeof(int32_t));
}
