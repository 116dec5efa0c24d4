// The version-8 work file's reserved block (item 46, 400 bytes), which
// older writers fill with zeros and every reader skips: it records what the
// rest of the file cannot say about the recording the state was saved on.
//
//   bytes   0-3    tag: "BWR1" (0x31525742); without it the block records
//                  nothing (a file written before the block was used, or
//                  by another program)
//   bytes   4-7    int32: the layout of the recording's events when the
//                  file was written: 0 a continuous recording, 1 an
//                  event-based recording laid out in waveform records,
//                  2 one laid out at its waveforms' times
//   bytes   8-11   int32: the number of filter-history steps the written
//                  recording file (below) holds
//   bytes  12-15   bool32: the written file is a copy of the .plx file
//                  read last (item 4)
//   bytes  16-19   int32: the written file's format code (0 for none)
//   bytes  20-275  text(256): the full path of the file an export wrote and
//                  made the recording file (blanks for none)
//   bytes 276-283  int64: that file's size in bytes, taken once the export
//                  had closed it (0: not recorded)
//   bytes 284-291  int64: its modification time then, in nanoseconds since
//                  1970-01-01 00:00 UTC (0: not recorded)
//   bytes 292-295  int32: whether the file's templates, channel lists and
//                  status lists describe the record and the channel masks
//                  it holds: 1 they do, 2 they do not (they waited to
//                  follow a change of either when it was written), 0 not
//                  recorded (a file written before this was)
//   bytes 296-399  zeros
//
// A block written before the size and time were recorded holds zeros
// there: its note is read as it always was. Readers of those builds step
// over bytes 292 on, so they read a file of this one as before.
// The layout is the recording's as it was read; the rest is the note of
// core/written_recording.h. A file whose block is all zeros loads as it
// always did.
#pragma once

#include <cstdint>
#include <string>

#include "core/written_recording.h"

namespace work_file {

constexpr uint32_t recording_block_tag = 0x31525742u;  // "BWR1" as stored
constexpr int64_t recording_block_bytes = 400;

// What the block says of the file's templates and lists (bytes 292-295).
enum class TemplatesNote : int32_t { not_recorded = 0, describe = 1, waited = 2 };

struct RecordingBlock {
  bool tagged = false;          // the block records something
  int32_t layout = 0;           // 0, 1 or 2 (EventLayout)
  WrittenRecording written;
  TemplatesNote templates = TemplatesNote::not_recorded;
};

// The block for the state in memory: the tag, the layout of the recording
// in memory, the note of the written recording file and whether the
// templates and lists describe the record and masks written
// (`templates_describe`: nothing waits to follow them).
std::string recording_block_bytes_now(bool templates_describe);
// Reads a 400-byte block. A tagged block whose words are not values it can
// hold (a layout other than 0..2, a format code outside 0..15, a step count
// outside 0..50, a negative file size, a templates note other than 0..2)
// records nothing; why goes to `problem`.
RecordingBlock decode_recording_block(const char* bytes, std::string& problem);

// What a restore reads of a state file before it reopens the recording:
// the recording's path, the .plx read last, the format code and the block.
struct StateFileStart {
  std::string recording_path, plx_file_path;
  int32_t recording_format = 0;
  bool has_block = false;       // a whole version-8 file up to its block
  RecordingBlock block;
};
// Reads them from a version-8 file, stepping over the items before the
// block by their counts, each checked against the file's size. False with
// the reason when the file is not a version-8 file or ends before its
// block (its state is then told by the reader of the whole file).
bool read_state_file_start(const std::string& path, StateFileStart& start, std::string& why);

}  // namespace work_file
