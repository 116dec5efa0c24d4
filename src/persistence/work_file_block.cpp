// The reserved block of the version-8 work file, and the part of a state
// file a restore reads before the recording.
#include "persistence/work_file_block.h"

#include <algorithm>
#include <cstring>

#include "conditioning/filter_settings.h"
#include "core/event_records.h"
#include "numerics/fixed_text.h"
#include "persistence/work_file_staging.h"
#include "persistence/work_file_writer.h"

namespace work_file {

namespace {

constexpr int64_t path_length = 256;
// Each offset is the one before plus that field's width: 20 + 256 = 276, 276 + 8 = 284, 284 + 8 =
// 292. Moving or widening a field shifts those after it and breaks blocks already saved.
constexpr size_t path_at = 20;
constexpr size_t size_at = 276;
constexpr size_t time_at = 284;
constexpr size_t templates_at = 292;

// These four helpers copy bytes because a field need not be aligned for its type: the 8-byte size
// sits at 276, which is not a multiple of 8. They check no bounds, so the buffer must reach past
// the field's end.
void put_word(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put_long(std::string& b, size_t at, int64_t v) { std::memcpy(&b[at], &v, 8); }
uint32_t word_at(const char* b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b + at, 4);
  return v;
}
int64_t long_at(const char* b, size_t at) {
  int64_t v;
  std::memcpy(&v, b + at, 8);
  return v;
}

}  // namespace

std::string recording_block_bytes_now(bool templates_describe) {
  // Starting from zeros leaves bytes 296 to 399 zero without a write of their own.
  std::string b(size_t(recording_block_bytes), '\0');
  const WrittenRecording& w = written_recording;
  put_word(b, 0, recording_block_tag);
  put_word(b, 4, uint32_t(int32_t(recording_event_layout())));
  put_word(b, 8, uint32_t(w.filter_steps));
  // True is stored with all 32 bits set, while the decoder tests only the lowest bit, so a stored
  // 1 also reads as true.
  put_word(b, 12, w.plx_copy ? 0xFFFFFFFFu : 0u);
  put_word(b, 16, uint32_t(w.format));
  // A path over 256 bytes is cut to its first 256, and a shorter one is padded with blanks that
  // decoding strips again.
  std::string path = unpadded_text(w.path).substr(0, size_t(path_length));
  path.resize(size_t(path_length), ' ');
  std::memcpy(&b[path_at], path.data(), size_t(path_length));
  put_long(b, size_at, w.file_size);
  put_long(b, time_at, w.file_time_ns);
  put_word(b, templates_at, uint32_t(templates_describe ? TemplatesNote::describe : TemplatesNote::waited));
  return b;
}

RecordingBlock decode_recording_block(const char* bytes, std::string& problem) {
  problem.clear();
  RecordingBlock block;
  // A missing tag is not an error: the default block goes back with `problem` empty, unlike a
  // tagged block with a bad value.
  if (word_at(bytes, 0) != recording_block_tag) return block;
  const int32_t layout = int32_t(word_at(bytes, 4));
  const int32_t steps = int32_t(word_at(bytes, 8));
  const int32_t format = int32_t(word_at(bytes, 16));
  const int64_t size = long_at(bytes, size_at);
  const int32_t templates = int32_t(word_at(bytes, templates_at));
  if (layout < 0 || layout > 2)
    problem = "the layout " + std::to_string(layout) + " is none of 0, 1 and 2";
  else if (format < 0 || format > 15)
    problem = "the format code " + std::to_string(format) + " is outside 0..15";
  else if (steps < 0 || steps > max_filter_history)
    problem = "the filter-step count " + std::to_string(steps) + " is outside 0.." + std::to_string(max_filter_history);
  else if (size < 0)
    problem = "the written file's size " + std::to_string(size) + " is negative";
  else if (templates < 0 || templates > 2)
    problem = "the note of its templates " + std::to_string(templates) + " is none of 0, 1 and 2";
  // Nothing has been copied into the block yet, so a rejected one comes back with `tagged` false
  // and all its defaults.
  if (!problem.empty()) return block;
  block.tagged = true;
  block.layout = layout;
  block.templates = TemplatesNote(templates);
  block.written.path = unpadded_text(std::string(bytes + path_at, size_t(path_length)));
  // The layout and templates note are kept, while the step count, format, size and time stay at
  // their defaults.
  if (block.written.path.empty()) return block;  // no written file: nothing more to note
  block.written.filter_steps = steps;
  block.written.plx_copy = (word_at(bytes, 12) & 1u) != 0;
  block.written.format = format;
  block.written.file_size = size;
  block.written.file_time_ns = long_at(bytes, time_at);
  return block;
}

bool read_state_file_start(const std::string& path, StateFileStart& start, std::string& why) {
  // Clears what an earlier call left. A failure further down can still leave the paths or format
  // filled in, but `has_block` stays false.
  start = StateFileStart{};
  Source in;
  if (!in.open(path, why)) return false;
  char header[24];
  if (!in.bytes(header, 24, "the header")) {
    why = in.reason();
    return false;
  }
  if (std::memcmp(header, work_file_v8_header, 24) != 0) {
    why = "it is not a version 8 work file";
    return false;
  }
  std::string dat, prf;
  int32_t ne = 0, nc = 0, nch = 0, np = 0, npair = 0;
  if (!in.text(start.recording_path, path_length, "the recording's path") ||
      !in.text(dat, path_length, "the .dat path") || !in.text(start.plx_file_path, path_length, "the .plx path") ||
      !in.text(prf, path_length, "the .prf path") || !in.i32(start.recording_format, "the recording format") ||
      !in.i32(ne, "the event count") || !in.i32(nc, "the cluster count") || !in.i32(nch, "the channel count")) {
    why = in.reason();
    return false;
  }
  // The counts become skip lengths below, so a negative one must stop here.
  if (ne < 0 || nc < 0 || nch < 0) {
    why = "a count of it is negative";
    return false;
  }
  // The items before the template length, then those before the pair
  // count, then those before the block, in words by the counts just read
  // (each skip is checked against what is left of the file).
  const int64_t e = ne, c = nc, ch = nch;
  const int64_t per_cluster = 1 + 2 + 1 + 1 + 150 + 100 + 50 + 50;  // items 27 to 34
  // Lengths are counted in 4-byte words using 64-bit arithmetic. With 1000 events, 4 channels and
  // 3 clusters, the first skip is 4 * (4000 + 8 + 70 + 9) = 16348 bytes. A template length of 32
  // makes the second 4 * (768 + 12 + 1065) = 7380.
  if (!in.skip(4 * (4 * e + 2 * ch + 70 + 3 * c), "the items before the template length") ||
      !in.i32(np, "the template length") || np < 0 ||
      !in.skip(4 * (2 * c * ch * np + c * ch + per_cluster * c), "the items before the pair count") ||
      !in.i32(npair, "the pair count") || npair < 0 ||
      !in.skip(4 * (7 * int64_t(npair) + 2 + 7), "the items before the reserved block")) {
    // An empty reason means that no read failed and a negative count ended the chain.
    why = in.reason().empty() ? "its template length or pair count is negative" : in.reason();
    return false;
  }
  char block[recording_block_bytes];
  if (!in.bytes(block, recording_block_bytes, "the reserved block")) {
    why = in.reason();
    return false;
  }
  std::string problem;
  // `problem` is not passed on: a block with bad values still counts as present, only untagged,
  // and the call succeeds.
  start.block = decode_recording_block(block, problem);
  start.has_block = true;
  return true;
}

}  // namespace work_file
