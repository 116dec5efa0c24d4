// Telling and converting the layout of a work file's events (see the
// header). Reads the recording model's time-stamp table through
// core/event_records; writes only the staging copy.
#include "persistence/work_file_layout.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/event_records.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "platform/run_log.h"

namespace work_file {

namespace {

constexpr const char* preference = "Preferences' \"treat event based recording as continuous\"";

const char* layout_name(EventLayout l) {
  return l == EventLayout::at_their_times ? "with their waveforms at their times" : "in waveform records";
}

// The sample that names event i's waveform: its detection time, or its
// position when it has none.
int64_t naming_sample(const Staging& s, int32_t i) {
  const int32_t initial = s.has_initial_event_time ? s.initial_event_time[size_t(i)] : 0;
  return initial != 0 ? initial : s.event_time[size_t(i)];
}

// The waveforms of one column in a layout, looked up by sample.
class ColumnWaveforms {
 public:
  ColumnWaveforms(int32_t column, EventLayout layout) : column_(column), layout_(layout) {}

  // Where waveform k begins (false when the column has none such).
  bool start(int64_t k, int64_t& at) const { return record_start_in_layout(k, column_, layout_, at); }

  // The waveforms that hold sample x: the latest of them (it was laid
  // over the earlier ones), and those placed exactly so that the reader's
  // event of them lies at x (records with one time stamp lie side by side:
  // the first of them and how many).
  struct Holding {
    int64_t latest = 0, first_exact = 0, n_exact = 0;
  };
  Holding holding(int64_t x) const {
    Holding h;
    const int64_t S = samples_per_event, n = column_record_count(column_);
    if (S < 1 || n < 1) return h;
    int64_t at = 0;
    if (layout_ == EventLayout::records) {
      const int64_t k = record_of_sample(x);
      if (k >= 1 && k <= n && start(k, at) && x >= at && x < at + S) h.latest = k;
      return h;
    }
    // The last record that starts at or before x (the records of a column
    // lie in time order, as the files store them).
    int64_t lo = 1, hi = n;
    if (!start(1, at) || at > x) return h;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo + 1) / 2;
      if (start(mid, at) && at <= x)
        lo = mid;
      else
        hi = mid - 1;
    }
    for (int64_t k = lo; k >= 1 && start(k, at) && at <= x && at + S > x; --k) {
      if (h.latest == 0) h.latest = k;
      if (at + S / 2 == x) {
        h.first_exact = k;
        ++h.n_exact;
      }
    }
    return h;
  }
  // The record of an event whose waveform is named by sample x: the one
  // the reader placed it on (of several placed alike, the nth, the reader
  // having made their events in record order), else the latest that holds
  // x; 0 when none holds it.
  int64_t record_of(int64_t x, int64_t nth = 0) const {
    const Holding h = holding(x);
    if (h.n_exact == 0) return h.latest;
    return h.first_exact + std::min(nth, h.n_exact - 1);
  }

 private:
  int32_t column_;
  EventLayout layout_;
};

// Whether every event's waveform is found in the layout.
bool every_event_fits(const Staging& s, EventLayout layout) {
  for (int32_t i = 1; i <= s.n_events; ++i) {
    const ColumnWaveforms w(time_stamp_column(s.event_channel[size_t(i)]), layout);
    if (w.record_of(naming_sample(s, i)) == 0) return false;
  }
  return true;
}

// Moves the events from layout `from` to `to`; false with the reason (and
// nothing moved) when one cannot be.
bool move_events(Staging& s, EventLayout from, EventLayout to, std::string& reason) {
  const int64_t S = samples_per_event;
  std::vector<int32_t> times(size_t(s.n_events) + 1, 0), initials(times.size(), 0);
  // Events placed alike at their times: how many of each place were taken.
  std::map<std::pair<int32_t, int64_t>, int64_t> taken;
  auto refuse = [&](int32_t i, const std::string& why) {
    reason = "its events were saved " + std::string(layout_name(from)) + ", the recording in memory is laid out " +
             layout_name(to) + " (" + preference + " " + (to == EventLayout::at_their_times ? "on" : "off") +
             " when it was read), and event " + std::to_string(i) + " (channel " +
             std::to_string(s.event_channel[size_t(i)]) + ", sample " + std::to_string(s.event_time[size_t(i)]) +
             ") " + why + ": read the recording again with that preference " +
             (from == EventLayout::at_their_times ? "on" : "off") + ", then open the work file";
    return false;
  };
  for (int32_t i = 1; i <= s.n_events; ++i) {
    const int32_t column = time_stamp_column(s.event_channel[size_t(i)]);
    const ColumnWaveforms saved(column, from), now(column, to);
    const int64_t x = naming_sample(s, i);
    // Records of one time stamp share their place: the events the reader
    // made of them are taken in turn.
    int64_t nth = 0;
    if (saved.holding(x).n_exact > 1) nth = taken[{column, x}]++;
    const int64_t k = saved.record_of(x, nth);
    int64_t was = 0, is = 0;
    if (k == 0 || !saved.start(k, was)) return refuse(i, "lies on no waveform of its channel");
    if (!now.start(k, is)) return refuse(i, "has no waveform in the layout in memory");
    // The same place relative to the same waveform: within it, or in the
    // S samples either side of it, which the layout in records keeps empty
    // for it (the end of the slot before and the end of its own).
    const int64_t place = s.event_time[size_t(i)] - was;
    if (place < -S || place >= 2 * S)
      return refuse(i, "lies " + std::to_string(place) + " samples from the start of its " + std::to_string(S) +
                           "-sample waveform (record " + std::to_string(k) + " of its channel), more than " +
                           std::to_string(S) + " samples away from it");
    const int64_t t = is + place;
    if (t < 1 || t > n_samples) return refuse(i, "would lie outside the recording in memory");
    times[size_t(i)] = int32_t(t);
    const int32_t initial = s.has_initial_event_time ? s.initial_event_time[size_t(i)] : 0;
    if (initial != 0) {
      const int64_t t0 = is + (initial - was);
      if (t0 < 1 || t0 > n_samples) return refuse(i, "has a detection time outside the recording in memory");
      initials[size_t(i)] = int32_t(t0);
    }
  }
  for (int32_t i = 1; i <= s.n_events; ++i) {
    s.event_time[size_t(i)] = times[size_t(i)];
    if (s.has_initial_event_time) s.initial_event_time[size_t(i)] = initials[size_t(i)];
  }
  return true;
}

}  // namespace

bool settle_event_layout(Staging& s, std::string& reason) {
  const EventLayout now = recording_event_layout();
  if (now == EventLayout::none || s.n_events <= 0) return true;
  EventLayout saved = EventLayout::none;
  const EventLayout recorded = EventLayout(s.block.layout);
  if (s.block.tagged && recorded != EventLayout::none) {
    saved = recorded;
  } else {
    const bool records = every_event_fits(s, EventLayout::records);
    const bool at_times = every_event_fits(s, EventLayout::at_their_times);
    if (records == at_times) {
      platform::run_log_write("The events of " + s.file_name + ": the layout they were saved in cannot be told from " +
                              (records ? "them (they fit both layouts)" : "them (they fit neither layout)") +
                              "; they are read as they lie, in the layout in memory (" + layout_name(now) + ")");
      return true;
    }
    saved = records ? EventLayout::records : EventLayout::at_their_times;
  }
  if (saved == now) return true;
  if (!move_events(s, saved, now, reason)) return false;
  const std::string moved = "The " + std::to_string(s.n_events) + " events of " + s.file_name + ", saved " +
                            layout_name(saved) + ", were put on the same waveforms " + layout_name(now);
  platform::run_log_write(moved);
  add_message(moved);
  return true;
}

}  // namespace work_file
