// Opening a recording: the File > Open command and its toolbar button, the
// open of a named file without a dialog (command line, recent files,
// restores), the mapping from file name or file-dialog filter to the
// format code, File > Close, and the file-name extension helper that the
// readers and writers share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numerics/file_names.h"
#include "platform/questions.h"

extern std::string recording_base_name;  // name of the recording without folder and extension
extern int reader_thread_handle;         // worker id of the reader thread started last

// One row of the format table: code, file-dialog filter and the
// extensions (lower case, with their dot) by which a file's name gives the
// format (the HDF5 filter's "*.hd5" is not one of them).
struct RecordingFormatEntry {
  int32_t code;
  const char* filter_label;
  const char* filter_patterns;
  std::vector<std::string> extensions;
  const char* name;  // what the format is called in messages
};
// Codes 1..15 in code order.
const std::vector<RecordingFormatEntry>& recording_format_table();
// The 16 filters of the open dialog: the 15 formats, then "All files(*.*)".
std::vector<platform::FileFilter> recording_file_filters();
// The format code of the open commands (the command line, and the open
// dialog under "All files"), of a recent-file entry and of the recording a
// restart or autorecover file names: the extension of the file name only,
// one of the format table's in any case (".srf", ".SRF" or ".Srf";
// ".hdf5" and ".h5" for HDF5, not ".hd5"). 0 when unknown.
int32_t format_code_from_extension(const std::string& path);
// Sets recording_format from data_file_path by format_code_from_extension.
void recording_format_from_extension();
// The format code for a file chosen in the open dialog under filter
// `filter_index`: the filter itself when it is one of the 15 formats'
// (whatever the name; the reader checks the file), else (All files) the
// name's by format_code_from_extension; 0 when that does not know it.
int32_t format_code_for_dialog_choice(int32_t filter_index, const std::string& path);
// True when the file can be opened for reading; otherwise a message box
// says why ("Cannot open PATH: reason") and false.
bool recording_file_opens(const std::string& path);

// The text shown for a common file dialog's extended error code.
std::string file_dialog_error_text(int32_t code);
// Shows the message for a non-zero dialog error code (caption "FILE OPEN
// DIALOG FAILURE") and leaves code non-zero; nothing for 0.
void report_file_dialog_error(int32_t& code);

// Starts the recording reader thread on data_file_path/recording_format
// and runs the Messages dialog until the user closes it. When the read is
// refused before the model was touched, recording_format goes back to
// previous_format (unless it is negative).
void run_recording_reader(int32_t previous_format = -1);

// Reads the recording file in memory (recording_file_path) again, in its
// format, an event-based one in the layout it was read in, a copy of a
// .plx with the configuration it was read with: true when the record read
// again is in memory (what a failed read left is as File > Open leaves it).
bool read_recording_file_again();
// File > "&Open a recording file" and toolbar command 40006.
void open_recording_menu();
// Opens the file named, taken as given, when it exists; `exists` says
// whether it does. A name the program's paths cannot keep (one ending in a
// blank, or holding a NUL) is refused with its reason (run log and box),
// and counts as not existing.
void open_recording_file(const std::string& name, bool& exists);
// File > "&Close".
void close_file_menu();
