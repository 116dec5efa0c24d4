// Fuzz target: the Blackrock NSx reader on arbitrary bytes, as an open of a
// .ns5 file runs it; the recording is closed again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/blackrock_nsx.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  data_file_path = fuzz_file(data, size, "input.ns5");
  recording_format = format_nsx;
  no_config_file = true;
  bool failed = false, aborted = false;
  const std::string problem = nsx_file_problem(data_file_path);
  read_blackrock_nsx_file(data_file_path, failed, aborted, nullptr, 0);
  fuzz_expect_refused(problem, !failed);
  fuzz_end_input();
  return 0;
}
