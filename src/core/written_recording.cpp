// The note of the recording file an export wrote.
#include "core/written_recording.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "core/recording_model.h"
#include "numerics/fixed_text.h"

// Keeps the single note of the file an export made the recording, and answers whether a path names
// that file. An export sets the note through note_written_recording; the queries compare paths by
// file identity and give 0 filter steps when they differ. check_written_recording_note also weighs
// size and time and may rewrite the shared note, so it hands the earlier state back to its caller.
WrittenRecording written_recording;

bool file_stamp(const std::string& path, FileStamp& stamp) {
  stamp = FileStamp{};
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.size = int64_t(st.st_size);
  stamp.time_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  return true;
}

void note_written_recording(const std::string& path, int32_t format, int32_t filter_steps, bool plx_copy) {
  // Size and time fall back to 0 here, so a failed stamp leaves a note that is matched by path
  // alone.
  written_recording = {unpadded_text(path), format, filter_steps, plx_copy};
  FileStamp stamp;
  if (file_stamp(written_recording.path, stamp)) {
    written_recording.file_size = stamp.size;
    written_recording.file_time_ns = stamp.time_ns;
  }
}

void clear_written_recording() { written_recording = {}; }

bool same_recording_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  const std::string pa = unpadded_text(a), pb = unpadded_text(b);
  if (pa.empty() || pb.empty()) return false;
  std::error_code ec_a, ec_b, ec;
  // The error_code forms return false instead of throwing; equivalent follows links, so two
  // spellings of one file match.
  if (fs::exists(pa, ec_a) && fs::exists(pb, ec_b)) {
    const bool same = fs::equivalent(pa, pb, ec);
    if (!ec) return same;
  }
  // Either is gone (or cannot be asked): the paths themselves.
  const fs::path na = fs::absolute(pa, ec_a).lexically_normal();
  const fs::path nb = fs::absolute(pb, ec_b).lexically_normal();
  // absolute resets the codes left by exists, so these tell of its own failure only.
  if (ec_a || ec_b) return pa == pb;
  return na == nb;
}

bool note_fits_file(const WrittenRecording& note, const std::string& path) {
  if (note.path.empty() || !same_recording_file(note.path, path)) return false;
  FileStamp now;
  if (!file_stamp(unpadded_text(path), now)) return false;
  return (note.file_size == 0 || now.size == note.file_size) &&
         (note.file_time_ns == 0 || now.time_ns == note.file_time_ns);
}

bool recording_file_is_written() {
  return !written_recording.path.empty() && same_recording_file(written_recording.path, recording_file_path);
}

int32_t filter_steps_in_recording_file() { return recording_file_is_written() ? written_recording.filter_steps : 0; }

int32_t filter_steps_in_file(const std::string& path) {
  return !written_recording.path.empty() && same_recording_file(written_recording.path, path)
             ? written_recording.filter_steps
             : 0;
}

WrittenNoteCheck check_written_recording_note(WrittenRecording& written_before) {
  WrittenRecording& w = written_recording;
  written_before = w;
  if (w.path.empty()) return WrittenNoteCheck::none;
  // 0 for either means it was not recorded (a note of an earlier writer).
  const bool stamped = w.file_size != 0 || w.file_time_ns != 0;
  FileStamp now;
  const bool found = file_stamp(unpadded_text(recording_file_path), now);
  // With neither value recorded this is true for any file found, which is why stamped is tested
  // beside it below.
  const bool as_written = found && (w.file_size == 0 || now.size == w.file_size) &&
                          (w.file_time_ns == 0 || now.time_ns == w.file_time_ns);
  if (same_recording_file(w.path, recording_file_path)) {
    if (!stamped || as_written) return w.filter_steps > 0 ? WrittenNoteCheck::fits : WrittenNoteCheck::none;
    if (w.filter_steps <= 0) return WrittenNoteCheck::none;
    // Only the count goes, so a second check returns none.
    w.filter_steps = 0;
    return WrittenNoteCheck::replaced;
  }
  if (stamped && as_written) {
    // Size and time matched under another path, so later path comparisons succeed; a note of 0
    // steps is moved too.
    w.path = unpadded_text(recording_file_path);
    return WrittenNoteCheck::moved;
  }
  return w.filter_steps > 0 ? WrittenNoteCheck::elsewhere : WrittenNoteCheck::none;
}
