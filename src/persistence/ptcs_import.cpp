// Import of multi-spike time files: a bounded reader of the .ptcs layout
// into a staging copy, and the step that puts the copy into the model.
#include "persistence/ptcs_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <numeric>
#include <tuple>

#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "persistence/export_files.h"
#include "platform/platform.h"

namespace {

constexpr int64_t not_opened_version = -1111;

// Reads the file's bytes in order; every read checks what is left, so a
// count is never trusted beyond the file's length.
class Source {
 public:
  explicit Source(std::ifstream& in, int64_t size) : in_(in), left_(size) {}
  bool i64(int64_t& v) { return raw(&v, 8); }
  bool f32(float& v) { return raw(&v, 4); }
  bool f64(double& v) { return raw(&v, 8); }
  bool text(int64_t n, std::string& s) {
    if (n < 0 || n > left_) return false;
    s.resize(size_t(n));
    return raw(s.data(), size_t(n));
  }
  bool skip(int64_t n) {
    if (n < 0 || n > left_) return false;
    in_.seekg(n, std::ios::cur);
    left_ -= n;
    return bool(in_);
  }
  bool floats(int64_t n, std::vector<float>& v) {
    if (n < 0 || n > left_ / 4) return false;
    v.resize(size_t(n));
    return raw(v.data(), size_t(n) * 4);
  }
  int64_t left() const { return left_; }

 private:
  bool raw(void* p, size_t n) {
    if (int64_t(n) > left_) return false;
    in_.read(static_cast<char*>(p), std::streamsize(n));
    if (!in_) return false;
    left_ -= int64_t(n);
    return true;
  }
  std::ifstream& in_;
  int64_t left_;
};

std::string cut(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

bool refuse(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// The waveform records of an event-based recording, found by their time
// stamps on the acquisition clock (the file's first time stamp plus the
// table's value, as the export writes a spike's time): every stored record
// of every column, sorted by (time, column, record), so that a spike time
// is found by binary search whatever the size of the recording. A record
// takes one spike: of the records of one time in a column the next free
// one is taken, and a spike whose unit's column has none free goes to the
// first other column (lowest number) with a free record of that time.
class RecordIndex {
 public:
  enum class Found { placed, no_record, taken };
  struct Place {
    int32_t sample = 0;   // the record's event sample in the layout
    int32_t channel = 0;  // the event's channel
  };

  // Built from the recording in memory; false when the memory for it
  // cannot be had.
  bool build() {
    tetrode_ = electrode_type == 4;
    if (samples_per_event < 1 || !timestamp_map.allocated()) return true;
    const int64_t first_record = std::max<int64_t>(1, timestamp_map.lower(0));
    const int64_t last_record = timestamp_map.upper(0);
    const int32_t first_column = int32_t(std::max<int64_t>(1, timestamp_map.lower(1)));
    int32_t last_column = int32_t(std::min<int64_t>(timestamp_map.upper(1), tetrode_ ? 16 : n_channels));
    try {
      if (tetrode_) {
        groups_.assign(size_t(std::max(last_column, 0)) + 1, {});
        for (int32_t c = 1; c <= std::min(n_channels, max_channels); ++c) {
          const int32_t g = channel_group[c];
          if (g >= first_column && g <= last_column) groups_[size_t(g)].push_back(c);
        }
      }
      for (int32_t column = first_column; column <= last_column; ++column) {
        if (tetrode_ && groups_[size_t(column)].empty()) continue;
        const int64_t records =
            std::min<int64_t>(tetrode_ ? n_tetrode_timestamps[column] : n_channel_timestamps[column], last_record);
        for (int64_t k = first_record; k <= records; ++k) {
          if (record_event_sample(k) > n_samples) break;  // beyond the voltage record
          int64_t stamp = 0;
          if (__builtin_add_overflow(timestamp_offset, timestamp_map(k, column), &stamp)) continue;
          entries_.push_back({stamp, column, int32_t(k)});
        }
      }
      std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.stamp, a.column, a.record) < std::tie(b.stamp, b.column, b.record);
      });
      taken_.assign(entries_.size(), 0);
      next_run_.resize(entries_.size());
      std::iota(next_run_.begin(), next_run_.end(), size_t(0));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // The record of time t_us for a spike of the unit centred on `centre`:
  // in the centre's column when it has a free one, else in another column.
  Found place(int64_t t_us, int32_t centre, Place& where) {
    const auto lo = std::lower_bound(entries_.begin(), entries_.end(), t_us,
                                     [](const Entry& e, int64_t t) { return e.stamp < t; });
    const auto hi =
        std::upper_bound(lo, entries_.end(), t_us, [](int64_t t, const Entry& e) { return t < e.stamp; });
    if (lo == hi) return Found::no_record;
    const size_t first = size_t(lo - entries_.begin()), end = size_t(hi - entries_.begin());
    const int32_t own = time_stamp_column(centre);
    const auto [a, b] = std::equal_range(lo, hi, own, Column{});
    if (a != b && take(size_t(a - entries_.begin()), size_t(b - entries_.begin()), centre, where))
      return Found::placed;
    // Other columns, lowest first; a column all of whose records of this
    // time are taken is passed over for good.
    size_t& run = next_run_[first];
    while (run < end) {
      const size_t run_end =
          size_t(std::upper_bound(entries_.begin() + std::ptrdiff_t(run), hi, entries_[run].column, Column{}) -
                 entries_.begin());
      if (take(run, run_end, centre, where)) return Found::placed;
      run = run_end;
    }
    return Found::taken;
  }

 private:
  struct Entry {
    int64_t stamp;
    int32_t column, record;
  };
  struct Column {
    bool operator()(const Entry& e, int32_t c) const { return e.column < c; }
    bool operator()(int32_t c, const Entry& e) const { return c < e.column; }
  };

  // The next free record of the column run [run, run_end), if any.
  bool take(size_t run, size_t run_end, int32_t centre, Place& where) {
    if (size_t(taken_[run]) >= run_end - run) return false;
    const Entry& e = entries_[run + size_t(taken_[run]++)];
    where.sample = int32_t(record_event_sample(e.record));
    where.channel = channel_of(e, centre);
    return true;
  }

  // A record of a single channel is that channel's. A tetrode record
  // spans its group's channels: the unit's centre channel when it is one
  // of them, else the one whose waveform in the record has the largest
  // range, as the tetrode reader chooses.
  int32_t channel_of(const Entry& e, int32_t centre) const {
    if (!tetrode_) return e.column;
    if (centre >= 1 && centre <= max_channels && channel_group[centre] == e.column) return centre;
    const int64_t start = record_first_sample(e.record);
    const int64_t last = std::min<int64_t>(start + samples_per_event - 1, n_samples);
    int32_t best = groups_[size_t(e.column)].front(), best_range = -1;
    for (int32_t c : groups_[size_t(e.column)]) {
      int32_t lo = 32767, hi = -32768;
      for (int64_t t = start; t <= last; ++t) {
        lo = std::min<int32_t>(lo, voltage_data(t, c));
        hi = std::max<int32_t>(hi, voltage_data(t, c));
      }
      if (hi - lo > best_range) {
        best_range = hi - lo;
        best = c;
      }
    }
    return best;
  }

  bool tetrode_ = false;
  std::vector<Entry> entries_;
  std::vector<int32_t> taken_;    // at a column run's first entry: its records taken
  std::vector<size_t> next_run_;  // at a time's first entry: the first column run to look at
  std::vector<std::vector<int32_t>> groups_;  // tetrode: the channels of each column
};

// Spikes an event-based import leaves out, of one kind.
struct LeftOut {
  int64_t count = 0, first_us = 0;
  int32_t first_unit = 0;
  void add(int64_t t, int32_t unit) {
    if (count++ == 0) {
      first_us = t;
      first_unit = unit;
    }
  }
  std::string first() const {
    return "the first at " + std::to_string(first_us) + " \xB5s, of unit " + std::to_string(first_unit);
  }
};

// The sort's progress in the run log: every 500th place of the sorted
// list, as the events are put in time order.
void log_sort_progress(int32_t i) {
  if (i % 500 == 0) platform::run_log_write(list_directed(i));
}

}  // namespace

int64_t ptcs_sample_of_time(int64_t t_us, int32_t fs) { return (t_us * int64_t(fs) + 500000) / 1000000; }

bool read_ptcs_import(const std::string& path, PtcsImport& out, std::string& error, int64_t& version) {
  out = PtcsImport{};
  version = not_opened_version;
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(error, "the file cannot be opened");
  in.seekg(0, std::ios::end);
  const int64_t size = int64_t(in.tellg());
  in.seekg(0, std::ios::beg);
  if (size < 0) return refuse(error, "the file cannot be read");
  Source s(in, size);
  const std::string short_file = "the file ends before its counts are satisfied";

  if (!s.i64(out.version)) return refuse(error, short_file);
  version = out.version;
  if (out.version < 1 || out.version > 3) return refuse(error, "unknown format version");
  if (!voltage_data.allocated() || n_channels < 1 || sampling_frequency <= 0)
    return refuse(error, "no recording in memory to import into");

  // Header.
  int64_t n = 0;
  std::string text;
  if (!s.i64(n) || !s.text(n, text)) return refuse(error, short_file);
  out.description = cut(text.substr(0, text.find('\0')), 256);
  int64_t n_units = 0, n_spikes = 0, constant = 0, rate = 0;
  if (!s.i64(n_units) || !s.i64(n_spikes) || !s.i64(constant) || !s.i64(rate)) return refuse(error, short_file);
  if (n_units < 0 || n_units > max_clusters)
    return refuse(error, "number of units " + std::to_string(n_units) + " outside 0.." + std::to_string(max_clusters));
  if (!s.i64(n) || !s.skip(n)) return refuse(error, short_file);  // electrode name
  int64_t nch = 0;
  if (!s.i64(nch)) return refuse(error, short_file);
  if (nch < 0 || nch > n_channels)
    return refuse(error, "the file has " + std::to_string(nch) + " channels, the recording " +
                             std::to_string(n_channels));
  out.n_header_channels = int32_t(nch);
  if (!s.skip(16 * nch)) return refuse(error, short_file);  // channel positions
  if (!s.i64(n) || !s.text(n, text)) return refuse(error, short_file);
  out.source_path = trimmed_text(cut(text, 256));
  double start = 0.0;
  if (!s.f64(start)) return refuse(error, short_file);
  if (!s.i64(n) || !s.text(n, text)) return refuse(error, short_file);
  out.date_text = cut(text, 32);
  out.date_text.resize(32, ' ');

  // Unit records. An event-based recording's spikes go on the waveform
  // records whose time stamps they carry (its event_time is a place in the
  // layout of its records, not a time); a continuous recording's at their
  // times' samples.
  const bool on_records = event_times_from_time_stamps();
  RecordIndex records;
  if (on_records && !records.build()) return refuse(error, "there is not enough memory to find the records' times");
  LeftOut no_record, taken;
  int64_t file_spikes = 0;
  std::vector<bool> seen(size_t(max_clusters) + 1, false);
  for (int64_t u = 0; u < n_units; ++u) {
    PtcsImport::Unit unit;
    const std::string where = " in unit record " + std::to_string(u + 1);
    int64_t id = 0;
    if (!s.i64(id)) return refuse(error, short_file);
    if (id < 1 || id > max_clusters)
      return refuse(error, "unit number " + std::to_string(id) + " outside 1.." + std::to_string(max_clusters));
    if (seen[size_t(id)]) return refuse(error, "unit " + std::to_string(id) + " is listed twice");
    seen[size_t(id)] = true;
    unit.id = int32_t(id);
    if (!s.i64(n) || !s.skip(n) || !s.skip(4 + 4 + 8 + 8 + 8)) return refuse(error, short_file);
    int64_t m = 0;
    if (!s.i64(m)) return refuse(error, short_file);
    if (m < 0 || m > nch) return refuse(error, "channel count " + std::to_string(m) + where);
    for (int64_t j = 0; j < m; ++j) {
      int64_t c = 0;
      if (!s.i64(c)) return refuse(error, short_file);
      if (c < 0 || c >= nch) return refuse(error, "channel id " + std::to_string(c) + where);
      unit.channels.push_back(int32_t(c) + 1);
    }
    int64_t centre = 0, nt = 0, bytes = 0;
    if (!s.i64(centre) || !s.i64(nt) || !s.i64(bytes)) return refuse(error, short_file);
    if (centre < -1 || centre >= nch) return refuse(error, "centre channel " + std::to_string(centre) + where);
    if (nt < 0 || nt > max_template_points) return refuse(error, "waveform length " + std::to_string(nt) + where);
    // A unit exported without template channels has no centre channel
    // (-1): its events go on the first channel it lists.
    if (centre == -1 && !unit.channels.empty()) {
      unit.centre = unit.channels.front();
      out.notes.push_back("Unit " + std::to_string(id) + " has no centre channel in the file: its events go on channel " +
                          std::to_string(unit.centre) + ", the first it lists");
    } else {
      unit.centre = int32_t(centre) + 1;
    }
    unit.nt = int32_t(nt);
    if (!s.floats(m * nt, unit.mean)) return refuse(error, short_file);
    int64_t sd_bytes = 0;
    if (!s.i64(sd_bytes)) return refuse(error, short_file);
    int64_t sd_nt = nt;
    if (out.version == 1 && sd_bytes == 24) {
      // Files of the first version wrote the waveform length here too.
      platform::run_log_write(list_directed("Correcting error in iformat=1 ptcs file"));
      sd_nt = 24;
      if (!s.i64(sd_bytes)) return refuse(error, short_file);
    }
    if (sd_bytes > 0) {
      if (sd_nt != nt) return refuse(error, "deviation waveform length " + std::to_string(sd_nt) + where);
      if (!s.floats(m * nt, unit.sd)) return refuse(error, short_file);
    }
    int64_t count = 0;
    if (!s.i64(count)) return refuse(error, short_file);
    if (count < 0 || count > s.left() / 8) return refuse(error, short_file);
    if (count > 0 && unit.centre < 1)
      return refuse(error, "unit " + std::to_string(id) + " has no centre channel and lists no channel for its spikes");
    if (int64_t(out.spike_sample.size()) + count > max_events)
      return refuse(error, "more spikes than the " + std::to_string(max_events) + " events the program holds");
    file_spikes += count;
    for (int64_t j = 0; j < count; ++j) {
      int64_t t = 0;
      if (!s.i64(t)) return refuse(error, short_file);
      if (on_records) {
        RecordIndex::Place where;
        const RecordIndex::Found found = records.place(t, unit.centre, where);
        if (found == RecordIndex::Found::no_record) no_record.add(t, unit.id);
        if (found == RecordIndex::Found::taken) taken.add(t, unit.id);
        if (found != RecordIndex::Found::placed) continue;
        out.spike_sample.push_back(where.sample);
        out.spike_channel.push_back(where.channel);
        out.spike_unit.push_back(unit.id);
        continue;
      }
      // Within the record; checked before the product so it cannot overflow.
      const int64_t limit_us = (int64_t(n_samples) * 1000000) / sampling_frequency + 1;
      if (t < 0 || t > limit_us) return refuse(error, "spike time " + std::to_string(t) + " \xB5s" + where);
      const int64_t sample = ptcs_sample_of_time(t, sampling_frequency);
      if (sample > n_samples) return refuse(error, "spike time " + std::to_string(t) + " \xB5s" + where);
      out.spike_sample.push_back(int32_t(sample));
      out.spike_channel.push_back(unit.centre);
      out.spike_unit.push_back(unit.id);
    }
    out.largest_unit = std::max(out.largest_unit, unit.id);
    out.units.push_back(std::move(unit));
  }
  if (on_records && file_spikes > 0 && out.spike_sample.empty())
    return refuse(error, "no spike time of the file is the time stamp of a waveform record of the recording (" +
                             no_record.first() + ")");
  const std::string of_the_file = " of the file's " + std::to_string(file_spikes) + " spikes ";
  if (no_record.count > 0)
    out.left_out.push_back("Left out " + std::to_string(no_record.count) + of_the_file +
                           "whose time no waveform record of the recording has (" + no_record.first() + ")");
  if (taken.count > 0)
    out.left_out.push_back("Left out " + std::to_string(taken.count) + of_the_file +
                           "whose waveform records other spikes of the file took (" + taken.first() + ")");
  return true;
}

void sort_events_by_time() {
  const int32_t n = int32_t(std::min<int64_t>(n_events, event_capacity()));
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) { return event_time[a] < event_time[b]; });
  std::vector<int32_t> time(size_t(n) + 1), channel(size_t(n) + 1), cluster(size_t(n) + 1), initial(size_t(n) + 1);
  std::vector<float> offset(size_t(n) + 1);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t j = order[size_t(i - 1)];
    time[size_t(i)] = event_time[j];
    channel[size_t(i)] = event_channel[j];
    cluster[size_t(i)] = event_cluster[j];
    offset[size_t(i)] = event_time_offset[j];
    initial[size_t(i)] = initial_event_time[j];
    log_sort_progress(i);
  }
  adopt_event_list(n, time, offset, channel, cluster, &initial);
}

namespace {

// Every value of slot k zero, when the slot holds any.
void zero_template_slot(TemplateArray& a, int32_t k) {
  if (!a.slot_present(k)) return;
  for (int32_t c = 1; c <= a.channels(); ++c)
    if (float* r = a.row(k, c)) std::fill_n(r, max_template_points, 0.0f);
}

}  // namespace

bool apply_ptcs_import(const PtcsImport& in, const std::string& path) {
  // Events: each spike on its channel, in time order.
  const int32_t n = int32_t(in.spike_sample.size());
  if (in.spike_channel.size() != size_t(n) || in.spike_unit.size() != size_t(n)) return false;
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return in.spike_sample[size_t(a)] < in.spike_sample[size_t(b)]; });
  std::vector<int32_t> time(size_t(n) + 1), channel(size_t(n) + 1), cluster(size_t(n) + 1), initial(size_t(n) + 1);
  std::vector<float> offset(size_t(n) + 1, 0.0f);
  for (int32_t i = 1; i <= n; ++i) {
    const size_t j = size_t(order[size_t(i - 1)]);
    time[size_t(i)] = in.spike_sample[j];
    cluster[size_t(i)] = in.spike_unit[j];
    channel[size_t(i)] = in.spike_channel[j];
    log_sort_progress(i);
  }
  // What can fail (memory) comes first, and the model is changed only when
  // all of it has succeeded: the channel lists, the units' template slots,
  // then the event list.
  if (!ensure_template_channels()) return false;
  for (const auto& u : in.units)
    if (!cluster_templates.ensure_slot(u.id) || !template_sd.ensure_slot(u.id)) return false;
  if (!adopt_event_list(n, time, offset, channel, cluster, &initial)) return false;
  for (int32_t i = 1; i <= n; ++i) sub_cluster_assignments[i] = 0;

  // The previous sort's units are replaced: their templates, deviations
  // and channel lists go (with what their builds recorded: nothing is known
  // of how the file's were made), and so do the pair status lists, which
  // described them, and the window marks and ellipses drawn on them.
  const int32_t replaced = std::max(n_clusters, in.largest_unit);
  for (int32_t k = 1; k <= std::min(replaced, max_template_clusters); ++k) {
    zero_template_slot(cluster_templates, k);
    zero_template_slot(template_sd, k);
    cluster_templates.set_source(k, TemplateSource{});
    cluster_templates.set_lists_source(k, PairListsSource{});
  }
  for (int32_t k = 1; k <= std::min(replaced, TemplateChannelLists::max_lists); ++k) {
    std::fill_n(template_channels.list(k), TemplateChannelLists::list_length, 0);
    n_template_channels[k] = 0;
  }
  reset_pair_status_lists();
  clear_all_cluster_marks();

  // Units: waveforms, deviations and centre channels under their numbers.
  for (const auto& u : in.units) {
    for (size_t j = 0; j < u.channels.size(); ++j)
      for (int32_t p = 1; p <= u.nt; ++p) {
        const size_t at = j * size_t(u.nt) + size_t(p - 1);
        cluster_templates.at(u.id, u.channels[j], p) = u.mean[at] / uv_per_bit;
        if (!u.sd.empty()) template_sd.at(u.id, u.channels[j], p) = u.sd[at] / uv_per_bit;
      }
    template_channels(u.id, 1) = u.centre;
    n_template_channels[u.id] = u.centre > 0 ? 1 : 0;
  }
  // The channel mask of the last unit record: the mask at the export.
  if (!in.units.empty()) {
    for (int32_t c = 1; c <= max_channels; ++c) channel_masked[c] = true;
    for (int32_t c : in.units.back().channels) channel_masked[c] = false;
    n_template_points = in.units.back().nt;
    current_cluster = in.units.back().id;
  }
  n_clusters = in.largest_unit;
  srf_file_path = in.source_path;
  recording_date_text = in.date_text;
  data_file_path = path;
  if (n_events > 0 && reader_thread_steps.get_search_limits_for_cc) reader_thread_steps.get_search_limits_for_cc();
  return true;
}

bool import_ptcs_file(const std::string& path) {
  PtcsImport in;
  std::string error;
  int64_t version = 0;
  const bool ok = read_ptcs_import(path, in, error, version);
  if (!ok) {
    add_log_line("Error opening file");
    add_log_line(path);
    add_log_line("format in file =" + int8_text(version, 6));
    add_log_line("Nothing imported: " + error);
    platform::run_log_write(list_directed("Finished reading ptcs file", -1, path));
    return false;
  }
  {
    SortingStateLock state(command_lock_wait);
    if (!state.owns()) {
      platform::message_box("Running work is changing the sorting state; import when it has finished",
                            "Import events from ptcs file", platform::mb_ok | platform::mb_icon_information);
      return false;
    }
    if (!apply_ptcs_import(in, path)) {
      add_log_line("Not enough memory to import " + path + ": nothing imported");
      platform::run_log_write(list_directed("Finished reading ptcs file", -1, path));
      return false;
    }
  }
  add_log_line(in.description);
  add_log_line("Reading spike times sorted from duva file " + in.source_path);
  add_log_line(trimmed_text(in.date_text));
  for (const std::string& note : in.notes) platform::run_log_write(note);
  for (const std::string& line : in.left_out) {
    add_log_line(line);
    platform::run_log_write(line);
  }
  platform::run_log_write(list_directed("n_template_points=", n_template_points));
  platform::run_log_write(list_directed("Finished reading ptcs file", 0, path));
  return true;
}

void import_ptcs_events() {
  if (require_recording_data()) return;
  platform::FileDialogRequest request;
  request.save = false;
  request.title = "Open PTCS File";
  request.filters = {{"PTCS files(*.PTCS)", "*.ptcs"}, {"All files(*.*)", "*.*"}};
  request.filter_index = 1;
  request.default_extension = "ptcs";
  platform::FileDialogAnswer answer = platform::file_dialog(request);
  if (!answer.ok || answer.path.empty()) return;
  import_ptcs_file(answer.path);
}
