// Fuzz target: the Blackrock NEV reader on arbitrary bytes, as an open of a
// .nev file runs it, in the event-based layout and (when the first byte is
// odd) the continuous one; the recording is closed again after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/recording_model.h"
#include "formats/blackrock_nev.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  data_file_path = fuzz_file(data, size, "input.nev");
  recording_format = format_nev;
  no_config_file = true;
  // The layout follows a byte the reader does not use (the file
  // revision's minor part).
  treat_event_based_as_continuous = size > 9 && (data[9] & 1) != 0;
  bool failed = false, aborted = false;
  const std::string problem = nev_file_problem(data_file_path);
  read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
  fuzz_expect_refused(problem, !failed);
  fuzz_end_input();
  treat_event_based_as_continuous = false;
  return 0;
}
