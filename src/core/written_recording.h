// The recording file an export wrote and made the recording: the .tsf
// export, the .plx export (a copy of the .plx read, or a new file), the
// .ntt and the .nev exports write a file that then stands for the recording
// in memory. What such a file holds differs from the file read: the
// filtering applied before the export (the samples written are the record
// in memory), and for a copy of a .plx the electrode configuration of the
// file it was copied from. The export notes it here; the work file keeps
// the note (its reserved block), so that a restore or an opened work file
// knows which of the filter steps the recording file already holds, and
// a restore can reopen the file with its format and configuration.
//
// The note is the recording's: it is cleared when another recording is
// read, and replaced by what a work file read records.
#pragma once

#include <cstdint>
#include <string>

struct WrittenRecording {
  std::string path;           // full path of the file written ("" when none)
  int32_t format = 0;         // its format code (1..15)
  int32_t filter_steps = 0;   // the first steps of the filter history its samples hold
  bool plx_copy = false;      // it is a copy of the .plx read last (plx_file_path)
  bool operator==(const WrittenRecording&) const = default;
};
extern WrittenRecording written_recording;

// Notes the file an export wrote and made the recording file, with the
// number of filter steps its samples hold (0 when it holds the samples of
// the file read, n_filter_history when it holds the record in memory).
void note_written_recording(const std::string& path, int32_t format, int32_t filter_steps, bool plx_copy);
void clear_written_recording();
// Whether the recording file in memory (recording_file_path) is the file
// the note names: the same full path.
bool recording_file_is_written();
// The filter steps the recording file in memory holds already: the note's
// count when it names that file, else 0 (a file read raw).
int32_t filter_steps_in_recording_file();
