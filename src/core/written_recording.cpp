// The note of the recording file an export wrote.
#include "core/written_recording.h"

#include "core/recording_model.h"

WrittenRecording written_recording;

namespace {
std::string trimmed_path(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}
}  // namespace

void note_written_recording(const std::string& path, int32_t format, int32_t filter_steps, bool plx_copy) {
  written_recording = {trimmed_path(path), format, filter_steps, plx_copy};
}

void clear_written_recording() { written_recording = {}; }

bool recording_file_is_written() {
  return !written_recording.path.empty() && written_recording.path == trimmed_path(recording_file_path);
}

int32_t filter_steps_in_recording_file() { return recording_file_is_written() ? written_recording.filter_steps : 0; }
