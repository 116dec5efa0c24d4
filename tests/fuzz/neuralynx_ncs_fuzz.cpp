// Fuzz target: the Neuralynx continuous (.ncs) reader on arbitrary bytes;
// the recording is closed again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/neuralynx_readers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  data_file_path = fuzz_file(data, size, "input.ncs");
  recording_format = format_ncs;
  bool ok = false, aborted = false;
  const std::string problem = ncs_file_problem(data_file_path);
  read_ncs_file(data_file_path, ok, aborted, nullptr, 0);
  fuzz_expect_refused(problem, ok);
  fuzz_end_input();
  return 0;
}
