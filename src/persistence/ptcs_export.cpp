// The .ptcs commands of the export: file names, questions, side files and
// messages around the writer of persistence/ptcs_file.h. No current folder
// is changed: every path is made absolute from the chosen file's folder or
// the recording's.
#include "persistence/ptcs_export.h"

#include <filesystem>

#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "core/state_lock.h"
#include "numerics/edit_descriptors.h"
#include "numerics/file_names.h"
#include "numerics/number_to_text.h"
#include "persistence/duva_side_files.h"
#include "persistence/export_files.h"
#include "persistence/ptcs_file.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Chooses the paths for .ptcs files, calls the writers and tells the user how it went.
// write_ptcs_file asks for one name and, for a DUVA recording, writes the side files beside it
// first; write_ptcs_epochs builds its names from the epoch names and asks only before replacing a
// file. Both set ok to false at the start and to true as their last step, so every early return
// counts as not saved.
constexpr const char* caption_sorted = "Save sorted spikes";

void inform(const std::string& text) {
  platform::message_box(text, caption_sorted, platform::mb_ok | platform::mb_icon_information);
}

void report_failure(const std::string& path, const std::string& error) {
  platform::run_log_write("Error saving " + path + ": " + error);
  platform::message_box("Error saving multi-spike time file " + path + "\n" + error, caption_sorted,
                        platform::mb_ok | platform::mb_icon_warning);
}

// A file name's stem: the part after the last '/' or '\' and before the
// last '.' of what remains.
std::string stem_of(const std::string& path) {
  // "rec.01.prf" gives "rec.01". A dot in first place is not taken for an extension, so ".prf"
  // stays whole.
  std::string name = trimmed_text(path).substr(file_name_start(trimmed_text(path)));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string two_digits(int32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The side files of a DUVA recording beside the .ptcs file at `path`.
bool write_side_files(const std::string& path, std::string& error) {
  const int32_t n = std::min(n_display_records, max_display_records);
  // No display records is a success with nothing to write, so the .ptcs file still follows.
  if (n < 1) return true;
  const fs::path folder = fs::path(path).parent_path();
  for (int32_t r = 1; r <= n; ++r) {
    // This shared setting moves with the loop and is not put back afterwards.
    current_display_record = r;
    const std::string stem = (folder / side_file_stem(r, n)).string();
    // A single record is passed as 0, several by their own numbers from 1. The first failure ends
    // the loop, and files already written are not removed here.
    if (!write_din_file(stem + ".din", n == 1 ? 0 : r, error)) return false;
    bool kept = false;
    bool ok = display_header_version == 110 ? write_textheader_file(stem + ".textheader", r, kept, error)
                                            : write_stt_file(stem + ".stt", r, kept, error);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Record 2 of 3 of "rec01.srf" gives "rec01_exp_02"; a single record gives plain "rec01".
std::string side_file_stem(int32_t r, int32_t n) {
  std::string stem = stem_of(recording_file_path);
  if (n > 1) stem += "_exp_" + two_digits(r);
  return stem;
}

std::string epoch_export_file_name(int32_t e) {
  std::string stem = stem_of(epoch_names[size_t(e)]);
  // Epoch 3 without a name becomes "rec01_epoch03" for a recording "rec01.prf". A name ".."
  // reaches this test as ".", because stem_of cuts at its last dot.
  if (stem.empty() || stem == "." || stem == "..") stem = stem_of(recording_file_path) + "_epoch" + two_digits(e);
  return stem + ".ptcs";
}

void write_ptcs_file(bool& ok) {
  ok = false;
  std::string path;
  std::string proposed = replace_file_extension(export_source_path(), ".ptcs");
  if (!ask_export_file_name("Save multi-spike time file",
                            {{"Multi-spike time files(*.PTCS)", "*.ptcs"}, {"All files(*.*)", "*.*"}}, "ptcs",
                            proposed, path))
    return;
  std::string error;
  {
    // The lock object lives only in this block, so it is gone before the success message waits for
    // an answer.
    SortingStateLock state;
    // A DUVA recording's stimulus side files first, then the records.
    if (recording_format == format_srf && !write_side_files(path, error)) {
      report_failure(path, "its stimulus side files: " + error);
      return;
    }
    if (!write_ptcs_records(path, error)) {
      report_failure(path, error);
      return;
    }
  }
  inform("Spike data from" + int_text(n_clusters, 4) + " units saved");
  export_file_name = path;
  ok = true;
}

void write_ptcs_epochs(bool& ok) {
  ok = false;
  const fs::path folder = recording_folder();
  int32_t saved = 0;
  // At least one pass is made: with n_epochs at 0, epoch 1 is still tried.
  const int32_t n = std::clamp<int32_t>(n_epochs, 1, max_epochs);
  for (int32_t e = 1; e <= n; ++e) {
    const std::string name = epoch_export_file_name(e);
    const std::string path = (folder / name).string();
    std::error_code ec;
    // Declining skips this epoch only. Two epochs whose names share a stem get the same path, so
    // the second asks about the file the first has written.
    if (fs::exists(path, ec) && platform::message_box("Replace " + name + "?", "File already exists",
                                                       platform::mb_yes_no | platform::mb_icon_question) !=
                                    platform::answer_yes)
      continue;
    platform::run_log_write(list_directed("Exporting", e, name));
    platform::run_log_write(list_directed("to directory", folder.string()));
    data_file_path = path;
    bool written = false;
    std::string error;
    {
      SortingStateLock state;
      // A failure ends the whole command with ok still false; files of earlier epochs stay. An
      // epoch without sorted spikes is no failure: it returns true with written false, and the
      // loop goes on.
      if (!write_combined_prf_export(e, path, written, error)) {
        report_failure(path, error);
        return;
      }
    }
    if (written) {
      ++saved;
    } else {
      platform::run_log_write("Epoch " + std::to_string(e) + " holds no sorted spike: no file written");
    }
  }
  // Also reached when every epoch was declined or held no sorted spike.
  if (saved == 0) {
    inform("No recording epoch was saved");
    return;
  }
  inform("Spike data from " + int_text(saved, 2) + " recording epochs saved");
  export_file_name = recording_file_path;
  ok = true;
}
