// Peak export and histogram text export of the autocorrelation tool.
#include "acf/peak_export.h"

#include <filesystem>
#include <memory>

#include "acf/acf_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/file_writer.h"
#include "platform/questions.h"
#include "platform/run_log.h"

namespace {

// Formats the kept peaks as fixed-width text lines for one file and whole histograms for a second.
// Each file has its own writer, which is null while that export is closed. A peak export is
// opened, takes lines unit by unit, may hold back the lines of the last unit, and is committed on
// closing, when held lines go in first. The batch forms are steered by the shared
// all_sets_file_index: 1 means open a file, higher values mean carry on with it.
std::unique_ptr<platform::FileWriter> peak_file;
std::unique_ptr<platform::FileWriter> histogram_file;
// The last reviewed unit's lines, held apart from the file until the
// export is finished (or another unit's lines follow), so that a later
// Next on that unit replaces them.
std::string held_lines;

bool open_writer(std::unique_ptr<platform::FileWriter>& w, const std::string& path) {
  // The new writer replaces w before the open is tried, and a failure resets it, so a non-null
  // pointer can stand for an open export everywhere else.
  w = std::make_unique<platform::FileWriter>();
  if (w->open(path)) return true;
  platform::run_log_write("Peak data export to \r" + path + "\rfailed: " + w->error());
  w.reset();
  return false;
}

// The writer is dropped even when the commit fails; the failure is only logged, and a later open
// starts from null.
void finish(std::unique_ptr<platform::FileWriter>& w, const std::string& what) {
  if (!w) return;
  if (!w->commit()) platform::run_log_write(what + " was not written: " + w->error());
  w.reset();
}

}  // namespace

int32_t recording_file_number(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // Only the first run of digits counts: "/data7/rat12_03.dat" gives 12.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] >= '0' && name[i] <= '9') {
      int64_t v = 0;
      for (std::size_t j = i; j < name.size() && name[j] >= '0' && name[j] <= '9' && v < 1000000000; ++j)
        v = v * 10 + (name[j] - '0');
      return int32_t(v);
    }
  return 0;
}

std::string acf_peak_line(int32_t file_number, int32_t unit, int32_t spikes, float time_ms, float height,
                          float sharpness, float peak_value, float gof) {
  // The widths add up to 60: 2 + 4 + 4 + 2 + 8 = 20 for the integers, then five times 2 + 6 = 40.
  std::string line = int_text(file_number, 2) + "    " + int_text(unit, 4) + "  " + int_text(spikes, 8);
  for (float v : {time_ms, height, sharpness, peak_value, gof}) line += "  " + real_text(v, 6);
  return line;
}

bool acf_peak_export_open() { return peak_file != nullptr; }

bool open_acf_peak_export(const std::string& path) {
  // Must come before peak_export_path changes, because closing writes the held lines to the old
  // file and names the old path if that fails.
  close_acf_peak_export();
  all_sets_file_index = 1;
  platform::run_log_write(list_directed("Exporting from file #", all_sets_file_index));
  acf_peak_table.peak_export_path = path;
  if (!open_writer(peak_file, path)) return false;
  peak_file->write(std::string(peak_export_header) + "\r\n");
  // Set only after the header is written, so a failed open leaves 1 and the next batch call tries
  // to open again.
  all_sets_file_index = 2;
  platform::run_log_write("Have opened file for export of peak data: " + path);
  return true;
}

void export_acf_peak_data() {
  platform::FileDialogRequest r;
  r.save = true;
  r.title = "Export peak data";
  r.filters = {{"Data files(*.DAT)", "*.dat"}, {"Text files(*.TXT)", "*.txt"}, {"All files(*.*)", "*.*"}};
  r.filter_index = 1;
  r.initial_path = "*.dat";
  r.default_extension = "dat";
  const platform::FileDialogAnswer a = platform::file_dialog(r);
  if (!a.ok || a.path.empty()) return;
  open_acf_peak_export(a.path);
}

namespace {

// The kept peaks of the peak table as unit `unit`'s lines.
std::string unit_peak_lines(int32_t unit) {
  const int32_t number = recording_file_number(recording_file_path);
  const int32_t spikes = acf_unit_spike_count_of(unit);
  const AcfPeakTable& t = acf_peak_table;
  std::string lines;
  for (int32_t k = 1; k <= t.n_acf_peaks; ++k) {
    // A unit with no kept peak yields an empty string and so leaves no line in the file.
    if (!t.acf_peak_keep[std::size_t(k)]) continue;
    const AcfPeak& p = t.acf_peaks[std::size_t(k)];
    lines += acf_peak_line(number, unit, spikes, p.peak_time_ms, p.height, p.sharpness, p.peak_value, p.gof) + "\r\n";
  }
  return lines;
}

void write_held_lines() {
  if (peak_file && !held_lines.empty()) peak_file->write(held_lines);
  // Cleared even when no file is open, so old lines cannot slip into a later export.
  held_lines.clear();
}

}  // namespace

void write_unit_peak_lines(int32_t unit) {
  if (!peak_file) return;
  write_held_lines();
  peak_file->write(unit_peak_lines(unit));
}

void hold_last_unit_peak_lines(int32_t unit) {
  if (!peak_file) return;
  held_lines = unit_peak_lines(unit);
}

void close_acf_peak_export() {
  write_held_lines();
  finish(peak_file, "The peak export " + acf_peak_table.peak_export_path);
}

int32_t export_unit_peaks_batch(const std::string& path) {
  platform::run_log_write(list_directed("Exporting from file #", all_sets_file_index));
  // This first call writes no peaks, only the header; the current unit's lines need a further
  // call.
  if (all_sets_file_index == 1) return open_acf_peak_export(path) ? -1 : 0;
  write_unit_peak_lines(current_cluster);
  ++all_sets_file_index;
  return -1;
}

int32_t export_unit_acfs_text(const std::string& path) {
  // A call at index 1 commits any earlier histogram file before starting afresh.
  if (all_sets_file_index == 1 || !histogram_file) {
    finish(histogram_file, "The histogram export");
    if (!open_writer(histogram_file, path)) return 0;
  }
  const AcfParams p = acf_params_now();
  const int32_t last = acf_last_bin_for(p.log_bin_width);
  for (int32_t k = 1; k <= n_clusters; ++k) {
    if (!acf_unit_eligible(k)) continue;
    AcfHistogram h;
    unit_acf(*acf_unit_events(k), p, h, nullptr, 1, acf_n_samples(), acf_outside_block);
    platform::run_log_write(list_directed("exporting for unit ", k));
    std::string line = "#" + int_text(all_sets_file_index, 2);
    // The explicit length 3 keeps the NUL byte in the separator; without it the string would end
    // after the two spaces.
    for (int32_t b = 1; b <= last; ++b) line += "  " + real_text(h(b), 6) + std::string("  \0", 3);
    histogram_file->write(line + "\r\n");
  }
  ++all_sets_file_index;
  return -1;
}

void close_acf_histogram_text_export() { finish(histogram_file, "The histogram export"); }
