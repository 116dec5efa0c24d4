// Export > Sorted spike files (and its toolbar button "Save or export
// sorted data"): the "Export spike files" dialog, the one road by which the
// sorted spike times leave the program. The dialog shows the source file,
// the cluster and duplicate counts and offers eight formats; "Save As"
// starts a worker that optionally removes duplicate events within
// clusters, calls the writer of the chosen format, and then optionally
// saves the work file and a text file of the unit comments beside the
// exported file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int export_dialog_id = 130;
enum ExportDialogControl : int {
  id_export_done = 1,
  id_export_format = 1018,
  id_export_n_clusters = 1004,
  id_export_n_duplicates = 1030,
  id_export_source = 1005,
  id_export_exported = 1009,
  id_export_remove_duplicates = 1069,
  id_export_save_work_file = 1072,
  id_export_save_comments = 1108,
  id_export_progress = 1045,
  id_export_save_as = 1014,
};

// The eight entries of the format list, in order (1-based in the dialog):
// .csv, unit text files, Plexon, Neuralynx, Neuroscope, Blackrock, .ptcs, .tsf.
const std::vector<std::string>& export_format_labels();
// The entry selected when the dialog opens for a recording of this format.
int32_t default_export_format(int32_t format);

// Set when the dialog opens: some unit 1..n_clusters has a non-blank comment.
extern bool save_comments_in_txt;

// The menu and toolbar command (GUI thread); returns when "Done" closes it.
void export_spike_files_dialog();
// "Save As": starts export_spike_files in a worker and returns at once.
void start_export_thread(platform::Dialog& dialog);
// The worker's body: one export as the dialog's controls now say.
void export_spike_files(platform::Dialog& dialog);

// The follow-up files of an export to `exported`: the work file (its
// extension, in the file name only, replaced by ".wrk", or ".wrk"
// appended) and the comments file (".txt" appended).
std::string follow_up_work_file_name(const std::string& exported);
std::string follow_up_comments_file_name(const std::string& exported);

// The bytes of the unit comments file: a heading line with the recording's
// path, the program line, then each commented unit's number and comment.
// CR LF line ends.
std::string comments_file_bytes();
// Writes them to path. False with the reason when the file cannot be
// written (an old file is then untouched).
bool write_comments_file(const std::string& path, std::string& error);
