// Fuzz target: the test-spike (.tsf) reader on arbitrary bytes, as an open
// of a .tsf file runs it (with the completion steps the program installs);
// the recording is closed again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/reader_thread.h"
#include "core/recording_model.h"
#include "fuzz_support.h"
#include "persistence/tsf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  static const bool steps_installed = (install_tsf_completion_steps(), true);
  (void)steps_installed;
  data_file_path = fuzz_file(data, size, "input.tsf");
  recording_format = format_tsf;
  int32_t status = 0;
  bool memory_error = false;
  const std::string problem = tsf_file_problem(data_file_path);
  read_tsf_file(data_file_path, nullptr, 0, status, memory_error);
  fuzz_expect_refused(problem, status == 0);
  fuzz_end_input();
  return 0;
}
