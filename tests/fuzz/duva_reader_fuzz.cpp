// Fuzz target: the DUVA (.srf) reader on arbitrary bytes, as an open of a
// .srf file runs it (the recording closed first, the development build's
// LFP pass included); the recording is closed again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/duva_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  data_file_path = fuzz_file(data, size, "input.srf");
  recording_format = format_srf;
  bool ok = false, allocation_failed = false;
  const std::string problem = srf_file_problem(data_file_path);
  read_srf_file(ok, allocation_failed, true, nullptr, 0);
  fuzz_expect_refused(problem, ok);
  fuzz_end_input();
  return 0;
}
