// Waveform records of event-based recordings: the record of an event, its
// time stamp, the moves an event may make and the coincidence of events.
#include "core/event_records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"

namespace {

// The sample that names event i's record: its detection or read time when
// it has one, else its position.
int64_t record_naming_sample(int32_t i) {
  const int32_t initial = initial_event_time[i];
  return initial != 0 ? initial : event_time[i];
}

}  // namespace

bool event_times_from_time_stamps() { return !continuous_recording && !waveforms_at_their_times; }

EventLayout recording_event_layout() {
  if (continuous_recording) return EventLayout::none;
  return waveforms_at_their_times ? EventLayout::at_their_times : EventLayout::records;
}

bool record_start_in_layout(int64_t k, int32_t c, EventLayout layout, int64_t& start) {
  start = 0;
  if (k < 1 || k > column_record_count(c)) return false;
  if (layout == EventLayout::records) {
    start = record_first_sample(k);
    return true;
  }
  if (layout != EventLayout::at_their_times || sampling_frequency <= 0) return false;
  int64_t us = 0;
  if (!record_time_stamp(k, c, us) || __builtin_add_overflow(us, timestamp_offset, &us) || us < 0) return false;
  switch (stamp_placement) {
    case StampPlacement::microseconds:
      start = int64_t(__int128(us) * sampling_frequency / 1000000);
      return true;
    case StampPlacement::file_ticks: {
      const int64_t rate = stamp_ticks_per_second;
      if (rate <= 0 || rate > 1000000) return false;
      // The stamp was made from the file's ticks as ticks x 10^6 / rate,
      // toward zero; at most a million ticks a second, the smallest tick
      // count that gives the stamp is the one it was made from.
      const int64_t ticks = int64_t((__int128(us) * rate + 999999) / 1000000);
      start = int64_t(std::trunc(double(ticks) * (double(sampling_frequency) / double(rate))));
      return true;
    }
    case StampPlacement::none: break;
  }
  return false;
}

int32_t time_stamp_column(int32_t ch) {
  if (electrode_type == 4) return (ch >= 1 && ch <= max_channels) ? channel_group[ch] : 0;
  return ch;
}

int64_t record_first_sample(int64_t k) { return 100 + 2 * int64_t(samples_per_event) * (k - 1); }

int64_t record_event_sample(int64_t k) { return record_first_sample(k) + samples_per_event / 2; }

int64_t record_of_sample(int64_t t) {
  if (samples_per_event < 1 || t < 100) return 0;
  return (t - 100) / (2 * int64_t(samples_per_event)) + 1;
}

bool record_time_stamp(int64_t k, int32_t c, int64_t& us) {
  us = 0;
  if (k < 1 || !timestamp_map.allocated()) return false;
  if (k < timestamp_map.lower(0) || k > timestamp_map.upper(0) || c < timestamp_map.lower(1) ||
      c > timestamp_map.upper(1))
    return false;
  us = timestamp_map(k, c);
  return true;
}

int64_t record_time_stamp_us(int32_t t, int32_t ch) {
  int64_t us = 0;
  record_time_stamp(record_of_sample(t), time_stamp_column(ch), us);
  return us;
}

int64_t record_time_stamp_ms(int32_t t, int32_t ch) { return record_time_stamp_us(t, ch) / 1000; }

int64_t event_slot_record(int32_t i) { return record_of_sample(record_naming_sample(i)); }

int64_t event_record(int32_t i) { return event_times_from_time_stamps() ? event_slot_record(i) : 0; }

bool event_in_cluster(int32_t i) {
  const int32_t k = event_cluster[i];
  return k >= 1 && k <= n_clusters;
}

int32_t record_unit_event(const int32_t* events, size_t n) {
  int32_t first = 0, first_sorted = 0;
  for (size_t j = 0; j < n; ++j) {
    const int32_t e = events[j];
    if (e < 1) continue;
    if (first == 0 || e < first) first = e;
    if (event_in_cluster(e) && (first_sorted == 0 || e < first_sorted)) first_sorted = e;
  }
  return first_sorted != 0 ? first_sorted : first;
}

bool event_record_time_stamp(int32_t i, int64_t& us) {
  us = 0;
  const int64_t k = event_record(i);
  return k >= 1 && record_time_stamp(k, time_stamp_column(event_channel[i]), us);
}

int64_t event_record_time_stamp_us(int32_t i) {
  int64_t us = 0;
  event_record_time_stamp(i, us);
  return us;
}

int64_t event_record_time_stamp_ms(int32_t i) { return event_record_time_stamp_us(i) / 1000; }

int64_t column_record_count(int32_t c) {
  if (!timestamp_map.allocated() || c < std::max<int64_t>(1, timestamp_map.lower(1)) || c > timestamp_map.upper(1))
    return 0;
  int64_t held = 0;
  if (electrode_type == 4)
    held = c <= 16 ? n_tetrode_timestamps[c] : 0;
  else
    held = c <= max_channels ? n_channel_timestamps[c] : 0;
  return std::clamp<int64_t>(held, 0, timestamp_map.upper(0));
}

bool events_on_every_channel() { return !event_times_from_time_stamps(); }

bool event_sample_on(int32_t i, int32_t c, int32_t& t) {
  t = event_time[i];
  if (!event_times_from_time_stamps()) return true;
  // The event's own record only: its channel, or the channels of its
  // column (its tetrode). Another column's record of the same time stamp
  // is another spike, whatever channel wrote it.
  const int32_t own = event_channel[i];
  if (c == own) return true;
  const int32_t column = time_stamp_column(own);
  return column >= 1 && time_stamp_column(c) == column;
}

bool event_shift_on(int32_t i, int32_t c, int64_t& d) {
  int32_t t = 0;
  const bool held = event_sample_on(i, c, t);
  d = held ? int64_t(t) - int64_t(event_time[i]) : 0;
  return held;
}

EventReading event_reading_on(int32_t i, int32_t c) {
  int32_t t = 0;
  if (event_sample_on(i, c, t)) return {c, t};
  return {event_channel[i], event_time[i]};
}

MoveRefusal event_move_refusal(int32_t i, int64_t t) {
  if (t < 1 || t > n_samples) return MoveRefusal::off_recording;
  const int64_t k = event_record(i);
  if (k < 1) return MoveRefusal::none;
  const int64_t first = record_first_sample(k);
  return t >= first && t < first + samples_per_event ? MoveRefusal::none : MoveRefusal::off_own_record;
}

bool event_may_move_to(int32_t i, int64_t t) { return event_move_refusal(i, t) == MoveRefusal::none; }

namespace {

// Sample t of record k, whose time stamp is us, on the acquisition clock in
// millionths of a sample: (stamp µs x rate) + (place in the record x 10^6),
// exact integers whatever the stamps' size.
__int128 clock_place(int64_t us, int64_t t, int64_t k) {
  return __int128(us) * sampling_frequency + __int128(t - record_event_sample(k)) * 1000000;
}

// Whether two clock places lie at most w samples apart.
bool clock_places_within(__int128 a, __int128 b, int64_t w) {
  __int128 d = a - b;
  if (d < 0) d = -d;
  return d <= __int128(w) * 1000000;
}

}  // namespace

bool position_clock_time(int64_t t, int32_t ch, __int128& at) {
  at = 0;
  if (!event_times_from_time_stamps() || sampling_frequency <= 0) return false;
  const int64_t k = record_of_sample(t);
  int64_t us = 0;
  if (k < 1 || !record_time_stamp(k, time_stamp_column(ch), us)) return false;
  at = clock_place(us, t, k);
  return true;
}

bool positions_coincide(int64_t ta, int32_t cha, int64_t tb, int32_t chb, int64_t w) {
  const int64_t positions = ta - tb;
  if (!event_times_from_time_stamps()) return std::llabs(positions) <= w;
  __int128 a = 0, b = 0;
  if (!position_clock_time(ta, cha, a) || !position_clock_time(tb, chb, b))
    return time_stamp_column(cha) == time_stamp_column(chb) && std::llabs(positions) <= w;
  return clock_places_within(a, b, w);
}

bool event_clock_time(int32_t i, __int128& at) {
  at = 0;
  int64_t us = 0;
  if (sampling_frequency <= 0 || !event_record_time_stamp(i, us)) return false;
  at = clock_place(us, event_time[i], event_record(i));
  return true;
}

bool events_coincide(int32_t i, int32_t j, int32_t w) {
  const int64_t positions = int64_t(event_time[i]) - int64_t(event_time[j]);
  if (!event_times_from_time_stamps()) return std::llabs(positions) <= w;
  int64_t si = 0, sj = 0;
  if (!event_record_time_stamp(i, si) || !event_record_time_stamp(j, sj))
    return time_stamp_column(event_channel[i]) == time_stamp_column(event_channel[j]) && std::llabs(positions) <= w;
  if (sampling_frequency <= 0) return false;
  return clock_places_within(clock_place(si, event_time[i], event_record(i)),
                             clock_place(sj, event_time[j], event_record(j)), w);
}
