// The work-file writer: the whole sorting state as a version-8 work file
// (header "Brindlewick work file V8", then the recording's identity, the
// event list, the settings, the clusters with their templates and marks,
// the pair status lists, the message log, the filter history and the unit
// comments, little-endian items back to back). Every work file the program
// writes is written here: File > Save work file, the autorecover and
// restart files, the work file after an export.
//
// The file is streamed through the platform's file writer, so a failed or
// interrupted write leaves the previous file of that name as it was. The
// writer holds the sorting-state lock while it reads the state.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* work_file_v8_header = "Brindlewick work file V8";

struct WorkFileWriteStats {
  int64_t bytes = 0;
  double write_seconds = 0.0;  // streaming the items, fsync excluded
  double sync_seconds = 0.0;   // waiting for the disk
};

// Writes the whole sorting state to file_name; ok is false when the file
// could not be written completely (nothing is shown or logged: the callers
// report it).
void write_work_file_v8(const std::string& file_name, bool& ok);
// The same, with the reason of a failure and the figures of the write. A
// state the reader would refuse, an event on no channel of the recording
// (outside 1..n_channels), is not written: false with that reason.
bool write_work_file_v8(const std::string& file_name, std::string& error, WorkFileWriteStats* stats = nullptr);

// The exact size in bytes of the file write_work_file_v8 would write now.
int64_t work_file_v8_size();
