// Fuzz target: the DUVA (.srf) reader on arbitrary bytes, as an open of a
// .srf file runs it (the recording closed first, the development build's
// LFP pass included); the recording is closed again after each input.
#include <cstddef>
#include <cstdint>

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/duva_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  close_recording();
  data_file_path = fuzz_file(data, size, "input.srf");
  recording_format = format_srf;
  bool ok = false, allocation_failed = false;
  read_srf_file(ok, allocation_failed, true, nullptr, 0);
  close_recording();
  clear_message_log();
  return 0;
}
