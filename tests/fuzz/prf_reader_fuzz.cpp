// Fuzz target: the Polytrode Recording Format (.prf) reader on arbitrary
// bytes, as an open of a .prf file runs it; the recording is closed again
// after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/prf_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  data_file_path = fuzz_file(data, size, "input.prf");
  recording_format = format_prf;
  bool ok = false, allocation_failed = false;
  const std::string problem = prf_file_problem(data_file_path);
  read_prf_file(ok, nullptr, 0, allocation_failed);
  fuzz_expect_refused(problem, ok);
  fuzz_end_input();
  return 0;
}
