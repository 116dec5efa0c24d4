// Test data imports: the benchmark text and its ground-truth spikes, the
// spike-shape column, the labelled waveforms and the raw simulation
// converter, with the three buttons of the Make test waveform dialog.
#include "persistence/test_data_imports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <numeric>
#include <string_view>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/record_and_masks.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "detection/event_peak.h"
#include "displays/frame_title.h"
#include "numerics/file_names.h"
#include "numerics/text_parsing.h"
#include "persistence/test_data_state.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/file_writer.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"

namespace {

// Room left after the last sample written when the record has to grow.
constexpr int32_t spare_samples_after = 5000;
// Given as the reason by the three readers when the state lock is not obtained within
// command_lock_wait; none of them has changed the recording by then.
constexpr const char* busy_text = "Running work is changing the sorting state; import when it has finished";

// A run of these counts as one gap, so "3,,4" reads as two numbers and not as an empty field
// between them.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// The numbers of one text line, any number of them: fields separated by
// blanks, tabs or commas, each read as the program reads any number field.
// False when a field is not a number (or is the missing-value mark).
bool line_numbers(std::string_view line, std::vector<float>& out) {
  // Emptied first, then filled as fields are read: a blank line gives true with no numbers, and a
  // refused line leaves the fields before the bad one, so look at the result before using out.
  out.clear();
  float values[max_parsed_numbers];
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && is_separator(line[i])) ++i;
    if (i >= n) break;
    size_t j = i;
    while (j < n && !is_separator(line[j])) ++j;
    std::string_view field = line.substr(i, j - i);
    if (field.find('*') != std::string_view::npos) return false;
    int32_t count = 0;
    bool error = false;
    parse_numbers(field, values, count, error);
    if (error || count != 1 || !std::isfinite(values[0])) return false;
    out.push_back(values[0]);
    i = j;
  }
  return true;
}

bool blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return is_separator(c); });
}

// A value as a 16-bit sample: cut toward zero and held to -32767..32767
// (-32768 marks a masked sample).
int16_t to_sample(double v) {
  const double t = std::trunc(v);
  // Written as a negation so that NaN ends here as well. Both limits are tested before the cast,
  // which has no dependable result for a value outside int16_t: -12.9 gives -12 and 40000 gives
  // 32767.
  if (!(t > -32767.0)) return -32767;
  if (t > 32767.0) return 32767;
  return int16_t(t);
}

// The same cut toward zero, with limits at the ends of int32_t: 2.7 gives 2, 3e9 gives 2147483647,
// and NaN gives the lowest value.
int32_t to_int(double v) {
  const double t = std::trunc(v);
  if (!(t > double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
  if (t > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(t);
}

// Relies on errno having been set to 0 before the file was opened; otherwise an older error could
// be named as the reason.
std::string system_reason() { return errno != 0 ? std::string(std::strerror(errno)) : std::string("read error"); }

bool fail(TestDataRead& r, const std::string& path, const std::string& why) {
  r.ok = false;
  r.failed_path = path;
  r.why = why;
  return false;
}

// Calls `each(line_number, line)` for every line of a text file (CR LF or
// LF ends a line); `each` returns false to stop early (the caller keeps its
// own reason). The file is closed on every way out. False (with r set)
// when it cannot be opened or read.
template <class Each>
bool for_each_line(const std::string& path, TestDataRead& r, Each each) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(r, path, "cannot be opened: " + system_reason());
  std::string line;
  int64_t number = 0;
  try {
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // An early stop is not a read failure, so the result is true; the caller must test its own
      // flag, such as too_long, before using what it gathered.
      if (!each(++number, std::string_view(line))) return true;
    }
  } catch (const std::bad_alloc&) {
    // Covers the line buffer and also the vectors that each fills, since each runs inside the try
    // block.
    return fail(r, path, "not enough memory to hold what it contains");
  }
  // getline ends the loop both at the end of the file and on an error; bad() tells the two apart.
  // A last line without a line end has already been passed to each.
  if (in.bad()) return fail(r, path, system_reason());
  return true;
}

// Makes room in the voltage record for samples up to `last` on every
// channel, keeping what it holds (a record that is missing is made, all
// zero). False, with the reason, when the size does not fit or the memory
// is not there; the record is then as it was.
bool ensure_voltage_capacity(int64_t last, std::string& why) {
  const int64_t rows = int64_t(n_channels) + 1;
  // The present record will do only if it starts at -voltage_pre_samples and reaches last, with
  // one row more than n_channels; its samples are left alone then.
  if (voltage_data.allocated() && voltage_data.lower(0) == -voltage_pre_samples && voltage_data.upper(0) >= last &&
      voltage_data.upper(1) >= rows) {
    if (max_vd_samples < last) max_vd_samples = int32_t(std::min<int64_t>(voltage_data.upper(0), INT32_MAX));
    return true;
  }
  // Not below max_vd_samples, so growing for more channels does not cut the samples: last =
  // 100,000 with max_vd_samples = 60,000 makes 105,000.
  const int64_t capacity = std::max<int64_t>(last + spare_samples_after, max_vd_samples);
  if (capacity > std::numeric_limits<int32_t>::max()) {
    why = "the file needs " + std::to_string(last) + " samples per channel, more than a record can hold";
    return false;
  }
  const int64_t bytes = recording_bytes_needed(n_channels, capacity);
  // The old record counts as well, because its copy in saved and the new record are in memory
  // together until the rows are put back.
  const int64_t held = voltage_data.allocated() ? voltage_data.size() * int64_t(sizeof(int16_t)) : 0;
  if (bytes < 0 || bytes + held > recording_memory_available()) {
    why = "not enough memory for a record of " + std::to_string(capacity) + " samples on " +
          std::to_string(n_channels) + " channels";
    return false;
  }
  // The old rows are set aside, the record is made at its new size and
  // they are put back.
  std::vector<int16_t> saved;
  int64_t old_lo = 0, old_hi = -1, old_rows = 0;
  if (voltage_data.allocated()) {
    old_lo = voltage_data.lower(0);
    old_hi = voltage_data.upper(0);
    old_rows = voltage_data.upper(1);
    try {
      saved.assign(voltage_data.data(), voltage_data.data() + voltage_data.size());
    } catch (const std::bad_alloc&) {
      why = "not enough memory to grow the record";
      return false;
    }
  }
  const int64_t old_len = old_hi - old_lo + 1;
  if (!voltage_data.allocate({-int64_t(voltage_pre_samples), 1}, {capacity, rows})) {
    // Put the old record back as it was.
    if (!saved.empty() && voltage_data.allocate({old_lo, 1}, {old_hi, old_rows}))
      std::copy(saved.begin(), saved.end(), voltage_data.data());
    why = "not enough memory to grow the record";
    return false;
  }
  for (int64_t row = 1; row <= std::min(old_rows, rows); ++row) {
    // Only samples in both the old and the new range are copied. Rows lie one after another in
    // saved: with an old range of -10 to 99 (110 samples), row 2 from sample -10 begins at entry
    // 110.
    const int64_t from = std::max<int64_t>(old_lo, -voltage_pre_samples);
    const int64_t to = std::min<int64_t>(old_hi, capacity);
    if (to < from) continue;
    const int16_t* src = saved.data() + (row - 1) * old_len + (from - old_lo);
    std::copy(src, src + (to - from + 1), voltage_data.ptr(from, row));
  }
  max_vd_samples = int32_t(capacity);
  return true;
}

// Replaces the event list: times, channels and clusters of n events
// (entry 0 unused), sub-cluster labels cleared. False when memory fails
// (the list is then as it was).
bool replace_events(std::vector<int32_t>& time, std::vector<int32_t>& channel, std::vector<int32_t>& cluster) {
  const int32_t n = int32_t(time.size()) - 1;
  std::vector<float> offset(time.size(), 0.0f);
  // A copy made before adopt_event_list gets time, so that the initial times start equal to the
  // event times.
  std::vector<int32_t> initial = time;
  if (!adopt_event_list(n, time, offset, channel, cluster, &initial)) return false;
  // Reached only once the new list is in, so a failed import leaves the old labels with the old
  // events.
  for (int32_t i = 1; i <= n; ++i) sub_cluster_assignments[i] = 0;
  return true;
}

bool set_test_spikes(const std::vector<int32_t>& time, const std::vector<int32_t>& channel,
                     const std::vector<int32_t>& cluster) {
  const int32_t n = int32_t(time.size()) - 1;
  if (!set_test_spike_count(n)) return false;
  for (int32_t i = 1; i <= n; ++i) {
    fake_spike_time[size_t(i)] = time[size_t(i)];
    fake_spike_channel[size_t(i)] = channel[size_t(i)];
    fake_spike_cluster[size_t(i)] = cluster[size_t(i)];
  }
  return true;
}

// Templates of the clusters just made, at the template length of the
// recording's rate.
void finish_clusters() {
  // The length comes first, as the templates are made at it. By now the sampling rate, the
  // samples, the events and n_clusters must be final, since the templates are built from them.
  set_template_length();
  make_all_templates();
  current_cluster = 1;
}

platform::FileDialogRequest text_file_request(const std::string& title) {
  platform::FileDialogRequest request;
  request.save = false;
  request.title = title;
  request.filters = {{"Text files(*.TXT)", "*.txt"}, {"All files(*.*)", "*.*"}};
  request.filter_index = 1;
  request.default_extension = "txt";
  request.initial_path = recording_file_path;
  return request;
}

std::string failure_text(const TestDataRead& r) {
  if (r.failed_path.empty()) return r.why;
  return "Failed to read file " + r.failed_path + "\n" + r.why;
}

// Low byte first, whatever the machine's own order; the unsigned copy makes the shift well defined
// for negative values: -2 gives FE FF.
void put_i16(std::vector<uint8_t>& b, int16_t v) {
  const uint16_t u = uint16_t(v);
  b.push_back(uint8_t(u & 0xff));
  b.push_back(uint8_t(u >> 8));
}
void put_i32(std::vector<uint8_t>& b, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(u >> (8 * k)));
}
void put_f32(std::vector<uint8_t>& b, float v) {
  uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  put_i32(b, int32_t(u));
}

}  // namespace

bool ground_truth_file_name(std::string& path) {
  // Only the file's own name is searched: a "_da" in a folder name must not
  // send the reader to another file.
  const size_t start = file_name_start(path);
  const size_t at = path.find("_da", start);
  if (at == std::string::npos) return false;
  // The underscore is kept and all after it replaced: name_data.txt becomes name_spikes.txt.
  path = path.substr(0, at + 1) + "spikes.txt";
  return true;
}

// Both text files are read and checked into local lists before the state lock is taken, so a bad
// file leaves the recording untouched. Under the lock the record is grown first, then the events
// are replaced, the samples written, the events moved to their peaks and the templates made; the
// last two steps need samples and events in place.
TestDataRead read_benchmark_text_data(const std::string& data_path) {
  TestDataRead r;
  if (n_channels < 1) {
    r.why = "No electrode data in memory: open a recording or its electrode configuration first";
    return r;
  }
  // The voltages, every number of every line that reads as numbers.
  std::vector<int16_t> values;
  std::vector<float> numbers;
  int64_t skipped_lines = 0;
  bool too_long = false;
  // Keeps skipped samples, values and spare_samples_after together within int32_t, which n_samples
  // and the record's capacity need.
  const int64_t most = int64_t(std::numeric_limits<int32_t>::max()) - benchmark_skipped_samples - spare_samples_after;
  if (!for_each_line(data_path, r, [&](int64_t, std::string_view line) {
        if (!line_numbers(line, numbers)) {
          ++skipped_lines;
          return true;
        }
        if (int64_t(values.size() + numbers.size()) > most) {
          too_long = true;
          return false;
        }
        for (float v : numbers) values.push_back(to_sample(double(v) * double(benchmark_scale)));
        return true;
      }))
    return r;
  if (too_long) {
    fail(r, data_path, "it holds more values than a record can hold");
    return r;
  }
  if (values.empty()) {
    fail(r, data_path, "no line of it reads as numbers");
    return r;
  }
  // The first value read becomes sample benchmark_skipped_samples + 1, so the record is longer
  // than the data by that lead.
  const int64_t n = benchmark_skipped_samples + int64_t(values.size());

  std::string spike_path = data_path;
  if (!ground_truth_file_name(spike_path)) {
    fail(r, data_path, "its name has no \"_da\" (as in name_data.txt) to find its spike-time file by");
    return r;
  }
  r.spike_path = spike_path;

  // The ground-truth spikes: a time and a unit per line; a time that falls
  // off the record is left out.
  std::vector<int32_t> time, unit;
  bool too_many = false;
  if (!for_each_line(spike_path, r, [&](int64_t, std::string_view line) {
        if (!line_numbers(line, numbers) || numbers.size() < 2) return true;
        const double t = std::trunc(double(numbers[0]) + benchmark_time_offset);
        if (!(t >= 1.0 && t <= double(n))) {
          ++r.left_out;
          return true;
        }
        if (int64_t(time.size()) >= max_fake_spikes) {
          too_many = true;
          return false;
        }
        time.push_back(int32_t(t));
        unit.push_back(to_int(double(numbers[1])));
        return true;
      }))
    return r;
  if (too_many) {
    fail(r, spike_path, "it holds more than " + std::to_string(max_fake_spikes) + " spikes");
    return r;
  }

  // Spikes closer than 65 samples to another one are both removed (the
  // times in order, so every close pair is a pair of neighbours).
  const size_t m = time.size();
  std::vector<size_t> order(m);
  std::iota(order.begin(), order.end(), size_t(0));
  // Sorts indices and not the times, so time and unit keep the file's order and stay paired.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return time[a] < time[b]; });
  std::vector<uint8_t> removed(m, 0);
  // Flagging both neighbours also clears a chain: times 100, 150 and 200 are all removed, although
  // 100 and 200 lie further apart than the limit.
  for (size_t j = 1; j < m; ++j)
    if (int64_t(time[order[j]]) - time[order[j - 1]] <= benchmark_overlap_samples) removed[order[j]] = removed[order[j - 1]] = 1;

  std::vector<int32_t> ev_time(1, 0), ev_channel(1, 0), ev_cluster(1, 0), sp_cluster(1, 0);
  for (size_t i = 0; i < m; ++i) {
    if (removed[i]) {
      ++r.removed;
      continue;
    }
    ev_time.push_back(time[i]);
    ev_channel.push_back(1);
    sp_cluster.push_back(unit[i]);
    // An event whose unit is outside 1..benchmark_clusters is kept without a cluster (0), while
    // the test-spike list keeps the file's number.
    ev_cluster.push_back(unit[i] >= 1 && unit[i] <= benchmark_clusters ? unit[i] : 0);
  }
  const int32_t kept = int32_t(ev_time.size()) - 1;

  SortingStateLock state(command_lock_wait);
  if (!state.owns()) {
    r.why = busy_text;
    return r;
  }
  if (!ensure_voltage_capacity(n, r.why)) return r;
  // Copies, because replace_events may give away the contents of the three lists it is handed, and
  // the test spikes need the same times and channels.
  std::vector<int32_t> sp_time = ev_time, sp_channel = ev_channel;
  if (!replace_events(ev_time, ev_channel, ev_cluster)) {
    r.why = "not enough memory for " + std::to_string(kept) + " events";
    return r;
  }
  set_test_spikes(sp_time, sp_channel, sp_cluster);

  int16_t* ch1 = voltage_data.ptr(int64_t(benchmark_skipped_samples) + 1, 1);
  std::copy(values.begin(), values.end(), ch1);
  sampling_frequency = benchmark_sampling_frequency;
  n_samples = int32_t(n);
  // Samples around each removed spike are set to 0 on channel 1, held to 1..n. This has to follow
  // the copy above, which would bring them back.
  for (size_t i = 0; i < m; ++i) {
    if (!removed[i]) continue;
    const int64_t a = std::max<int64_t>(1, int64_t(time[i]) - benchmark_cleared_half_width);
    const int64_t b = std::min<int64_t>(n, int64_t(time[i]) + benchmark_cleared_half_width);
    for (int64_t s = a; s <= b; ++s) voltage_data(s, 1) = 0;
  }
  channel_samples_written();
  n_clusters = benchmark_clusters;
  // The clusters are the file's units: nothing drawn on the earlier ones stays.
  clear_all_cluster_marks();
  platform::run_log_write(std::to_string(r.removed) + " overlapping spikes removed");
  if (r.left_out > 0) platform::run_log_write(std::to_string(r.left_out) + " spikes off the record left out");
  if (skipped_lines > 0) platform::run_log_write(std::to_string(skipped_lines) + " lines of the data file not read as numbers");
  test_spikes_loaded = true;
  recording_file_path = spike_path;
  set_frame_title("Brindlewick test data -  " + spike_path);

  // Each spike moved to the largest peak around it.
  for (int32_t i = 1; i <= kept; ++i) {
    int32_t i_peak = 0, i_trough = 0, v_peak = 0, v_trough = 0;
    find_event_peak(1, event_time[i], i_peak, i_trough, v_peak, v_trough);
    // The event, its initial time and its test spike move together, so the three lists still agree
    // in time.
    event_time[i] = i_peak;
    initial_event_time[i] = i_peak;
    fake_spike_time[size_t(i)] = i_peak;
  }
  // The times were changed in place above, without adopt_event_list, so the change has to be
  // announced here, before the templates are made.
  note_event_list_changed();
  compute_recording_duration();
  finish_clusters();
  r.values = int32_t(values.size());
  r.spikes = kept;
  r.ok = true;
  return r;
}

// Puts one column of numbers onto channel shape_collection_channel of the record in memory and
// drops all events and clusters. The file is read in full first; unlike the benchmark reader, it
// refuses the whole file at the first line that is neither blank nor numeric.
TestDataRead read_template_text_data(const std::string& path) {
  TestDataRead r;
  if (n_channels < shape_collection_channel) {
    r.why = "The recording in memory has no channel " + std::to_string(shape_collection_channel) +
            ": open or make one of at least " + std::to_string(shape_collection_channel) + " channels first";
    return r;
  }
  std::vector<int16_t> values;
  std::vector<float> numbers;
  std::string bad;
  const int64_t most = int64_t(std::numeric_limits<int32_t>::max()) - shape_collection_first_sample - spare_samples_after;
  if (!for_each_line(path, r, [&](int64_t number, std::string_view line) {
        if (blank_line(line)) return true;
        if (!line_numbers(line, numbers) || numbers.empty()) {
          bad = "line " + std::to_string(number) + " is not a number";
          return false;
        }
        if (int64_t(values.size()) >= most) {
          bad = "it holds more values than a record can hold";
          return false;
        }
        // Further numbers on the line must be readable but are not used.
        values.push_back(to_sample(double(numbers[0]) * double(shape_collection_scale)));
        return true;
      }))
    return r;
  if (!bad.empty()) {
    fail(r, path, bad);
    return r;
  }
  // One less than the first sample when the file had no values; nothing is copied then, but events
  // and clusters are still cleared.
  const int64_t last = int64_t(shape_collection_first_sample) + int64_t(values.size()) - 1;

  SortingStateLock state(command_lock_wait);
  if (!state.owns()) {
    r.why = busy_text;
    return r;
  }
  if (!ensure_voltage_capacity(last, r.why)) return r;
  clear_event_list();
  set_no_clusters();
  if (!values.empty()) {
    std::copy(values.begin(), values.end(), voltage_data.ptr(shape_collection_first_sample, shape_collection_channel));
    channel_samples_written();
  }
  // The samples written are shown: the record reaches at least to the last.
  if (last > n_samples) {
    n_samples = int32_t(last);
    compute_recording_duration();
  }
  recording_file_path = path;
  set_frame_title("Brindlewick template data -  " + path);
  r.values = int32_t(values.size());
  r.ok = true;
  return r;
}

// Lays the waveforms out along channel 1, waveform k in the labelled_points samples from
// labelled_stride × k + 1, with one event and one test spike for each. A line gives the points
// first and its unit after them; numbers beyond that are ignored.
TestDataRead read_labelled_waveform_text(const std::string& path) {
  TestDataRead r;
  if (n_channels < 1 || sampling_frequency <= 0) {
    r.why = "No recording in memory";
    return r;
  }
  std::vector<int16_t> samples;  // labelled_points per line kept
  std::vector<int32_t> unit;
  std::vector<float> numbers;
  bool too_many = false;
  if (!for_each_line(path, r, [&](int64_t, std::string_view line) {
        if (blank_line(line)) return true;
        if (!line_numbers(line, numbers) || numbers.size() < size_t(labelled_points) + 1) {
          ++r.left_out;
          return true;
        }
        // Tests the record as it would be with this line added: size() + 1 waveforms need
        // labelled_stride × (size() + 2) samples, the same sum as last below.
        if (int64_t(unit.size()) >= max_fake_spikes ||
            (int64_t(unit.size()) + 2) * labelled_stride + spare_samples_after > std::numeric_limits<int32_t>::max()) {
          too_many = true;
          return false;
        }
        for (int32_t p = 0; p < labelled_points; ++p)
          samples.push_back(to_sample(double(numbers[size_t(p)]) * double(labelled_scale)));
        unit.push_back(to_int(double(numbers[size_t(labelled_points)])));
        return true;
      }))
    return r;
  if (too_many) {
    fail(r, path, "it holds more waveforms than the test-spike list or a record can hold");
    return r;
  }
  const int32_t k_max = int32_t(unit.size());
  // One stride more than the last waveform's start: with 3 waveforms, starting after 1, 2 and 3
  // strides, the record reaches 4 strides.
  const int64_t last = int64_t(labelled_stride) * (int64_t(k_max) + 1);

  std::vector<int32_t> ev_time(1, 0), ev_channel(1, 0), ev_cluster(1, 0);
  std::vector<int32_t> sp_time(1, 0), sp_channel(1, 0), sp_cluster(1, 0);
  int32_t largest = 0;
  for (int32_t k = 1; k <= k_max; ++k) {
    const int32_t u = unit[size_t(k - 1)];
    // The event gets cluster 0 for a unit outside 1..labelled_max_unit; the test spike below keeps
    // the number as read.
    const int32_t cluster = u >= 1 && u <= labelled_max_unit ? u : 0;
    largest = std::max(largest, cluster);
    ev_time.push_back(labelled_stride * k + labelled_event_offset);
    ev_channel.push_back(1);
    ev_cluster.push_back(cluster);
    sp_time.push_back(labelled_stride * k);
    sp_channel.push_back(1);
    sp_cluster.push_back(u);
  }

  SortingStateLock state(command_lock_wait);
  if (!state.owns()) {
    r.why = busy_text;
    return r;
  }
  if (!ensure_voltage_capacity(last, r.why)) return r;
  if (!replace_events(ev_time, ev_channel, ev_cluster)) {
    r.why = "not enough memory for " + std::to_string(k_max) + " events";
    return r;
  }
  set_test_spikes(sp_time, sp_channel, sp_cluster);
  for (int32_t k = 1; k <= k_max; ++k) {
    const int16_t* from = samples.data() + size_t(k - 1) * size_t(labelled_points);
    std::copy(from, from + labelled_points, voltage_data.ptr(int64_t(labelled_stride) * k + 1, 1));
    const int32_t u = unit[size_t(k - 1)];
    // Logged only: the waveform and its event are kept, and a unit above 3 keeps its cluster as
    // long as it is within labelled_max_unit.
    if (u < 1 || u > 3) platform::run_log_write("Unexpected cluster ID in file " + std::to_string(u));
  }
  if (k_max > 0) channel_samples_written();
  if (last > n_samples) {
    n_samples = int32_t(last);
    compute_recording_duration();
  }
  // The largest cluster number given, not the number of different units: units 1 and 3 alone make
  // 3 clusters.
  n_clusters = largest;
  clear_all_cluster_marks();
  if (r.left_out > 0)
    platform::run_log_write(std::to_string(r.left_out) + " lines without " + std::to_string(labelled_points + 1) +
                            " numbers left out");
  platform::run_log_write(std::string("continuous_recording= ") + (continuous_recording ? "T" : "F"));
  platform::run_log_write("there are " + std::to_string(n_clusters) + " units");
  test_spikes_loaded = true;
  recording_file_path = path;
  set_frame_title("Brindlewick test data -  " + path);
  finish_clusters();
  r.values = k_max * labelled_points;
  r.spikes = k_max;
  r.ok = true;
  return r;
}

// Rewrites a raw 16-bit simulation as a format 1001 recording beside it, without opening it.
// output is set before the first test, so it names the intended file even when the result is
// false.
bool convert_in_silico_recording(const std::string& input, std::string& output, std::string& why) {
  output = replace_file_extension(input, ".tsf");
  if (file_name_extension(input) == ".tsf") {
    why = input + " already has the extension .tsf: the converted file would replace it";
    return false;
  }
  // The whole simulation is read first (5 MB), so a short or unreadable
  // input writes nothing.
  std::vector<int16_t> samples(size_t(in_silico_channels) * size_t(in_silico_samples));
  {
    errno = 0;
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      platform::run_log_write("Read failed " + input);
      why = "Read failed " + input + ": " + system_reason();
      return false;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(in_silico_input_bytes));
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    const int64_t got = int64_t(in.gcount());
    // A longer file is accepted, since no more than in_silico_input_bytes are read; the rest is
    // ignored.
    if (got < in_silico_input_bytes) {
      platform::run_log_write("Read failed " + input);
      why = "Read failed " + input + ": it ends after " + std::to_string(got) + " bytes; a simulation holds " +
            std::to_string(in_silico_input_bytes);
      return false;
    }
    // Joins two bytes, low one first, and reads the result as signed: FE FF becomes hex FFFE,
    // which is -2.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8)));
  }

  std::vector<uint8_t> header;
  header.insert(header.end(), tsf_magic, tsf_magic + 16);
  put_i32(header, 1001);
  put_i32(header, in_silico_sampling_frequency);
  put_i32(header, in_silico_channels);
  put_i32(header, in_silico_samples);
  put_f32(header, in_silico_uv_per_bit);
  // The format's 56 positions: the simulation's column, then the others as
  // they stand.
  for (int32_t c = 1; c <= tsf_1001_positions; ++c) {
    // The simulation's sites stand at x = 0, one pitch apart from y = 0, so channel 3 lies at
    // twice the pitch. The remaining positions come from the recording now in memory.
    ChannelXY xy = c <= in_silico_channels ? ChannelXY{0, int16_t(in_silico_site_pitch_um * (c - 1))} : channel_xy[c];
    put_i16(header, xy.x);
    put_i16(header, xy.y);
  }

  platform::FileWriter out;
  if (!out.open(output)) {
    platform::run_log_write("Save failed");
    why = out.error();
    return false;
  }
  out.write(header.data(), header.size());
  // Samples are stored channel by channel, each channel whole, as the input is read; a failed
  // write ends the loop and is reported below.
  for (int32_t c = 1; c <= in_silico_channels && !out.failed(); ++c) {
    platform::run_log_write("n_channel= " + std::to_string(c));
    const int16_t* s = samples.data() + size_t(c - 1) * size_t(in_silico_samples);
    platform::run_log_write(std::to_string(s[998]) + " " + std::to_string(s[999]) + " " +
                            std::to_string(s[in_silico_samples - 1]));
    std::vector<uint8_t> block;
    block.reserve(size_t(in_silico_samples) * 2);
    for (int32_t i = 0; i < in_silico_samples; ++i) put_i16(block, s[i]);
    out.write(block.data(), block.size());
  }
  std::vector<uint8_t> tail;
  put_i32(tail, 0);  // the first of the format's two optional values; no test spikes follow
  out.write(tail.data(), tail.size());
  // commit is tried only when no write before it failed; either failure gives the writer's reason.
  if (out.failed() || !out.commit()) {
    platform::run_log_write("Save failed");
    why = out.error();
    return false;
  }
  platform::run_log_write("Save was successful");
  return true;
}

bool import_benchmark_spike_file() {
  platform::FileDialogAnswer answer = platform::file_dialog(text_file_request("Open Benchmark data File"));
  if (!answer.ok || answer.path.empty()) return false;
  TestDataRead r = read_benchmark_text_data(answer.path);
  if (!r.ok) {
    platform::message_box(failure_text(r), "Benchmark data file", platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  note_recording_from_import(r.spike_path, "the spike-time file of the benchmark import",
                             "import the benchmark data again");
  platform::message_box("Retrieved file " + r.spike_path, "Benchmark data file",
                        platform::mb_ok | platform::mb_icon_information);
  say_if_recording_path_not_kept();
  say_if_restart_cannot_reopen("Benchmark data file");
  return true;
}

bool import_spike_shape_collection() {
  platform::FileDialogAnswer answer = platform::file_dialog(text_file_request("Open Collection of spike shapes File"));
  if (!answer.ok || answer.path.empty()) return false;
  TestDataRead r = read_template_text_data(answer.path);
  if (!r.ok) {
    platform::message_box(failure_text(r), "Cat data file", platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  note_recording_from_import(answer.path, "the file of the spike-shape import",
                             "import the spike shapes again over a recording of at least " +
                                 std::to_string(shape_collection_channel) + " channels");
  platform::message_box("Retrieved file " + answer.path, "Cat data file", platform::mb_ok | platform::mb_icon_information);
  say_if_recording_path_not_kept();
  say_if_restart_cannot_reopen("Cat data file");
  return true;
}

// Writes a converted file and leaves the recording in memory as it is; to see the result it has to
// be opened as a recording. Success is silent here, while a failure shows the converter's reason.
bool import_in_silico_recording() {
  platform::FileDialogRequest request;
  request.save = false;
  request.title = "Open in silico simulation (10 channels x 250,000 samples)";
  request.filters = {{"All files(*.*)", "*.*"}};
  request.filter_index = 1;
  request.initial_path = recording_file_path;
  platform::FileDialogAnswer answer = platform::file_dialog(request);
  if (!answer.ok || answer.path.empty()) return false;
  std::string output, why;
  if (!convert_in_silico_recording(answer.path, output, why)) {
    platform::message_box(why, "In silico", platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  return true;
}
