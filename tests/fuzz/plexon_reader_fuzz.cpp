// Fuzz target: the Plexon .plx reader on arbitrary bytes, as an open of a
// .plx file runs it, with an electrode configuration of 8 channels beside
// the input (tetrode files use none); the recording is closed again after
// each input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <filesystem>
#include <fstream>

#include "core/recording_model.h"
#include "formats/plexon_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  data_file_path = fuzz_file(data, size, "input.plx");
  static const bool cfg_written = [] {
    std::ofstream cfg(std::filesystem::path(data_file_path).replace_extension(".cfg"));
    cfg << "fuzz\n";
    for (int c = 1; c <= 8; ++c) cfg << c << " " << c << " 0 " << 50 * c << "\n";
    return true;
  }();
  (void)cfg_written;
  recording_format = format_plx;
  bool ok = false, failed = false;
  const std::string problem = plx_file_problem(data_file_path);
  read_plexon_plx_file(ok, failed, nullptr, 0);
  fuzz_expect_refused(problem, ok && !failed);
  fuzz_end_input();
  return 0;
}
