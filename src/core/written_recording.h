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
// read, and replaced by what a work file read records. The file is known
// by what it is, not by how its path is spelled: the same file on disk,
// and, where the note records them, the size and modification time the
// file had when the export had closed it (a file moved with its work file
// is still the file written; one written over by another is not).
#pragma once

#include <cstdint>
#include <string>

struct WrittenRecording {
  std::string path;           // full path of the file written ("" when none)
  int32_t format = 0;         // its format code (1..15)
  int32_t filter_steps = 0;   // the first steps of the filter history its samples hold
  bool plx_copy = false;      // it is a copy of the .plx read last (plx_file_path)
  int64_t file_size = 0;      // its size in bytes once written (0: not recorded)
  int64_t file_time_ns = 0;   // its modification time then, ns since 1970 (0: not recorded)
  bool operator==(const WrittenRecording&) const = default;
};
extern WrittenRecording written_recording;

// Notes the file an export wrote and made the recording file, with the
// number of filter steps its samples hold (0 when it holds the samples of
// the file read, the steps the record in memory holds when it holds that
// record). Called once the file is complete and closed: its size and
// modification time are taken from the disk then.
void note_written_recording(const std::string& path, int32_t format, int32_t filter_steps, bool plx_copy);
void clear_written_recording();

// The size and modification time of a file on disk (false when it cannot
// be told: no such file).
struct FileStamp {
  int64_t size = 0;
  int64_t time_ns = 0;
};
bool file_stamp(const std::string& path, FileStamp& stamp);
// Whether two paths name the same file: the same file on disk when both
// exist, else the same absolute path once normalised ("x/../a" is "a").
bool same_recording_file(const std::string& a, const std::string& b);

// Whether the file at path is the file a note names, as the export left it:
// the note's path names it (same_recording_file), and its size and
// modification time, where the note records them (nonzero), are the
// file's now. Whatever filter steps the note counts, none included.
bool note_fits_file(const WrittenRecording& note, const std::string& path);

// Whether the recording file in memory (recording_file_path) is the file
// the note names.
bool recording_file_is_written();
// The filter steps the recording file in memory holds already: the note's
// count when it names that file, else 0 (a file read raw).
int32_t filter_steps_in_recording_file();
// The filter steps the file at path holds: the note's count when the note
// names that file, else 0.
int32_t filter_steps_in_file(const std::string& path);

// What the file on disk says of a note a work file brought: whether the
// recording file in memory is the file the note names.
enum class WrittenNoteCheck {
  none,       // no note, or nothing to say of it (it holds no filter step)
  fits,       // the recording file is the file written, as it was written
  moved,      // it is the file written, found elsewhere (same size and time);
              // the note now names it where it is
  replaced,   // the note's path names it, but its size or time changed since:
              // the note's step count is dropped (format and copy flag kept)
  elsewhere,  // it is not at the path the note names, and the note records no
              // size and time that tell it is the file written: none of the
              // steps the note counts is held by the recording file
};
// Checks the note against the recording file and settles it as above.
// written_before: the note as it was before the check (its path and count,
// for what is said of it).
WrittenNoteCheck check_written_recording_note(WrittenRecording& written_before);
