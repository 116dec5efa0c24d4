// Fuzz target: the parameter file (bw_parameters.sav) on arbitrary bytes,
// read as start-up reads it, after the defaults. Every setting must then lie
// in its range, and what exit would write must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/default_settings.h"
#include "app/initial_values.h"
#include "app/settings_files.h"
#include "core/program_state.h"
#include "fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  fuzz_clear_logs();
  program_folder = std::filesystem::path(fuzz_file(data, size, parameter_file_name)).parent_path().string();
  init_method_name_tables();
  set_default_display_prefs();
  set_default_parameters();
  set_sorting_strategy_defaults();
  read_parameters_file();
  std::string which;
  if (!parameter_values_in_range(&which)) {
    std::fprintf(stderr, "out of range after the read: %s\n", which.c_str());
    std::abort();
  }
  std::vector<uint8_t> written = encode_parameter_file();
  decode_parameter_file(written);
  correct_parameter_values();
  if (encode_parameter_file() != written) std::abort();
  return 0;
}
