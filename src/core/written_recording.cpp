// The note of the recording file an export wrote.
#include "core/written_recording.h"

#include "core/recording_model.h"
#include "numerics/fixed_text.h"

WrittenRecording written_recording;

void note_written_recording(const std::string& path, int32_t format, int32_t filter_steps, bool plx_copy) {
  written_recording = {unpadded_text(path), format, filter_steps, plx_copy};
}

void clear_written_recording() { written_recording = {}; }

bool recording_file_is_written() {
  return !written_recording.path.empty() && written_recording.path == unpadded_text(recording_file_path);
}

int32_t filter_steps_in_recording_file() { return recording_file_is_written() ? written_recording.filter_steps : 0; }
