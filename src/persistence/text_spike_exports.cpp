// Comma-separated and per-unit text exports of the sorted spike times.
#include "persistence/text_spike_exports.h"

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "numerics/file_names.h"
#include "persistence/export_files.h"
#include "platform/platform.h"

namespace {

// Exports sorted spike times either as one comma-separated file or as one text file per unit. The
// two dialog commands at the end ask for a name, call the matching writer and report the outcome;
// the writers can also run without a progress dialog. The CSV writer formats blocks of events in
// parallel and writes them in event order, while the unit writer completes all its files before
// renaming the first. Both take their times from put_seconds and refuse to overwrite the recording
// in memory.
constexpr int32_t default_csv_block_events = 1 << 18;
// Changes only how the work is divided among threads, not the text written.
int32_t csv_block_events = default_csv_block_events;
constexpr const char* caption_sorted = "Save sorted spikes";

// Right-justified in width; width asterisks when it does not fit.
void put_field(std::string& out, const char* text, size_t n, size_t width) {
  if (n > width) {
    out.append(width, '*');
    return;
  }
  out.append(width - n, ' ');
  out.append(text, n);
}

// A time in seconds with 5 decimals, right-justified in 12 characters. A
// time of 1,000,000 s or more (a clock counting µs since 1970, a recording
// of over 11 days) takes as many characters as its digits need: a reader
// splitting at the commas, or at the line ends, gets every time whole.
void put_seconds(std::string& out, double seconds) {
  char buf[64];
  if (!std::isfinite(seconds)) {
    out.append(12, '*');
    return;
  }
  // Fails only when the digits overrun the buffer, which then gives asterisks as a non-finite time
  // does.
  auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 5);
  if (r.ec != std::errc()) {
    out.append(12, '*');
    return;
  }
  const size_t n = size_t(r.ptr - buf);
  // The width is never below n, so put_field cannot replace a time by asterisks: 12.5 becomes
  // "12.50000" after four spaces, and 1000000 takes 13 characters.
  put_field(out, buf, n, std::max<size_t>(n, 12));
}

// Holds -999 to 9999; a longer number such as 12345 is written as four asterisks, which keeps the
// column width but loses the value.
void put_int4(std::string& out, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  put_field(out, buf, size_t(r.ptr - buf), 4);
}

void append_csv_line(std::string& out, double seconds, int32_t unit, int32_t channel) {
  put_seconds(out, seconds);
  out += ", ";
  put_int4(out, unit);
  out += ", ";
  put_int4(out, channel);
  out += "\r\n";
}

// The range of k is tested before it indexes the array. A result of 0 means no centre channel and
// shows up in a unit file's name as "_c0".
int32_t centre_channel_of(int32_t k) {
  if (k < 1 || k > max_cluster_capacity || n_template_channels[k] < 1 || !template_channels.allocated()) return 0;
  return template_channels(k, 1);
}

std::string refused_recording(const std::string& path) {
  return "Cannot write " + path + ": it is the recording in memory";
}

void tell(const std::string& text, const std::string& caption) {
  platform::message_box(text, caption, platform::mb_ok | platform::mb_icon_information);
}

}  // namespace

void set_csv_block_events_for_tests(int32_t events) {
  // A count of zero or less restores the default, so the block count below never divides by 0.
  csv_block_events = events > 0 ? events : default_csv_block_events;
}

std::string csv_spike_line(double seconds, int32_t unit, int32_t channel) {
  std::string s;
  append_csv_line(s, seconds, unit, channel);
  return s;
}

std::string unit_spike_line(double seconds) {
  std::string s;
  put_seconds(s, seconds);
  s += "\r\n";
  return s;
}

std::string make_unit_file_name(const std::string& chosen, int32_t unit, int32_t channel) {
  std::string base = trimmed_text(chosen);
  size_t dot = base.rfind('.');
  // Cuts at the last dot only when it lies in the file name, so a dot in a folder name survives.
  // "run.txt" with unit 3 and channel 12 becomes "run_u3_c12.txt".
  if (dot != std::string::npos && dot >= file_name_start(base)) base.resize(dot);
  return base + "_u" + std::to_string(unit) + "_c" + std::to_string(channel) + ".txt";
}

bool write_csv_spike_file(const std::string& path, std::string& error, platform::Dialog* progress, int progress_id) {
  if (is_recording_file(path)) {
    error = refused_recording(path);
    return false;
  }
  platform::FileWriter out;
  if (!out.open(path)) {
    error = out.error();
    return false;
  }
  set_export_progress(progress, progress_id, 5);
  const int32_t n = int32_t(std::min<int64_t>(n_events, event_capacity()));
  const int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
  // Rounds up: 600000 events in blocks of 262144 make 3 blocks. With no events there are none, and
  // an empty file is committed.
  const int64_t n_blocks = (int64_t(n) + csv_block_events - 1) / csv_block_events;
  // One buffer per thread, reused by every batch. Each parallel iteration touches only its own
  // buffer, so no locking is needed.
  std::vector<std::string> text(static_cast<size_t>(threads));
  int last_percent = 5;
  // Batches of one block per thread: formatted side by side, written in order.
  for (int64_t first = 0; first < n_blocks; first += threads) {
    int64_t batch = std::min<int64_t>(threads, n_blocks - first);
#pragma omp parallel for num_threads(threads) schedule(static, 1)
    for (int64_t b = 0; b < batch; ++b) {
      std::string& s = text[size_t(b)];
      s.clear();
      // Events count from 1: with the default size, the second block runs from 262145 to 524288.
      int32_t from = int32_t((first + b) * csv_block_events) + 1;
      int32_t to = int32_t(std::min<int64_t>(int64_t(from) + csv_block_events - 1, n));
      // An ordinary line is 12 + 2 + 4 + 2 + 4 + 2 = 26 characters; longer times simply make the
      // string grow.
      s.reserve(size_t(to - from + 1) * 26);
      // Events whose cluster is 0 or less belong to no unit and are left out, though they still
      // count towards the progress.
      for (int32_t i = from; i <= to; ++i)
        if (event_cluster[i] > 0) append_csv_line(s, event_time_seconds(i), event_cluster[i], event_channel[i]);
    }
    for (int64_t b = 0; b < batch; ++b)
      if (!out.write(text[size_t(b)])) break;
    // A failed write leaves the loop without returning, so the result of commit below is what
    // reports it.
    if (out.failed()) break;
    int64_t done = std::min<int64_t>((first + batch) * csv_block_events, n);
    int percent = n > 0 ? int(done * 100 / n) : 100;
    if (percent != last_percent) set_export_progress(progress, progress_id, percent);
    last_percent = percent;
  }
  if (!out.commit()) {
    error = out.error();
    return false;
  }
  set_export_progress(progress, progress_id, 100);
  return true;
}

bool write_unit_spike_files(const std::string& chosen, std::string& error, std::string& failed_name,
                            platform::Dialog* progress, int progress_id) {
  set_export_progress(progress, progress_id, 5);
  const int32_t nc = std::clamp<int32_t>(n_clusters, 0, max_cluster_capacity);
  EventsByCluster by = events_by_cluster();
  // Every file is finished under its temporary name before any is renamed.
  std::vector<std::unique_ptr<platform::FileWriter>> files;
  files.reserve(size_t(nc));
  for (int32_t u = 1; u <= nc; ++u) {
    std::string name = make_unit_file_name(chosen, u, centre_channel_of(u));
    auto w = std::make_unique<platform::FileWriter>();
    // The recording check comes first, so a refused name is never opened.
    bool ok = !is_recording_file(name) && w->open(name);
    std::string s;
    // Unit u owns the entries from start[u] up to, but not including, start[u + 1]. A unit without
    // events still gets an empty file.
    for (int64_t k = by.start[size_t(u)]; ok && k < by.start[size_t(u) + 1]; ++k) {
      s.append(unit_spike_line(event_time_seconds(by.index[size_t(k)])));
      // Writing out at about 1 MiB bounds the memory a unit with many spikes needs.
      if (s.size() >= (1u << 20)) {
        ok = w->write(s);
        s.clear();
      }
    }
    // Writes what is left after the last full piece; finish completes the file but leaves the
    // renaming to the second loop.
    ok = ok && w->write(s) && w->finish();
    set_export_progress(progress, progress_id, int(float(u) * 100.0f / float(nc)));
    if (!ok) {
      failed_name = name;
      // If the writer reports no failure, the name was refused because it is the recording.
      error = w->failed() ? w->error() : refused_recording(name);
      return false;  // the finished files before it are dropped with their writers
    }
    files.push_back(std::move(w));
  }
  // Reached only when every unit's file is complete. A rename that fails here stops the loop, and
  // units renamed before it keep their new files.
  for (int32_t u = 1; u <= nc; ++u) {
    platform::FileWriter& w = *files[size_t(u - 1)];
    if (!w.commit()) {
      failed_name = w.target_path();
      error = w.error();
      return false;
    }
  }
  set_export_progress(progress, progress_id, 100);
  return true;
}

void write_csv_spikes(bool& ok, platform::Dialog* progress, int progress_id) {
  // Stays false without any message when no file name is chosen.
  ok = false;
  std::string path;
  if (!ask_export_file_name("Save sorted spikes as comma-separated text",
                            {{"(Comma separated text file (*.CSV)", "*.csv"}, {"All files(*.*)", "*.*"}}, "csv",
                            recording_folder(), path))
    return;
  std::string error;
  if (write_csv_spike_file(path, error, progress, progress_id)) {
    ok = true;
    export_file_name = path;
    tell("CSV data saved", caption_sorted);
  } else {
    platform::run_log_write("Error exporting CSV format data: " + error);
    tell("Error exporting CSV format data \n" + error, caption_sorted);
  }
}

void write_unit_text_files(bool& ok, platform::Dialog* progress, int progress_id) {
  ok = false;
  std::string path;
  if (!ask_export_file_name("Save one spike-time file per unit",
                            {{"One file per unit (*.TXT)", "*.txt"}, {"All files(*.*)", "*.*"}}, "txt",
                            recording_folder(), path))
    return;
  std::string error, failed_name;
  if (write_unit_spike_files(path, error, failed_name, progress, progress_id)) {
    ok = true;
    // Remembers the name as chosen, not any of the per-unit names derived from it.
    export_file_name = path;
    tell("Spike times successfully exported", caption_sorted);
  } else {
    platform::run_log_write("Error saving file " + failed_name + ": " + error);
    tell("Error saving file " + failed_name + "\n" + error, "Save TXT data");
    tell("Error exporting TXT format data ", caption_sorted);
  }
}
