// Fuzz target: the work-file reader on arbitrary bytes, as File > Open work
// file runs it onto a small recording in memory (four channels, 10,000
// samples); the autorecover and restart files are work files too and go
// through the same reader. The recording is closed after each input and
// opened afresh before the next, so that every input starts from the same
// state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "fuzz_support.h"
#include "persistence/work_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  const std::string path = fuzz_file(data, size, "input.wrk");
  n_channels = 4;
  n_samples = 10000;
  sampling_frequency = 30000;
  uv_per_bit = 0.5f;
  continuous_recording = true;
  recording_format = format_nsx;
  recording_file_path = path.substr(0, path.size() - 4) + ".ns5";
  if (!allocate_recording_arrays() || !allocate_template_arrays() || !ensure_template_channels()) __builtin_trap();
  bool ok = false, declined = false;
  std::string reason;
  read_work_file(path, ok, declined, reason);
  close_recording();
  clear_message_log();
  return 0;
}
