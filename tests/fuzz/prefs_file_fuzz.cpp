// Fuzz target: the preferences file (bw_prefs.sav) on arbitrary bytes, read
// as start-up reads it on a frame of 1600 x 872 pixels. Every preference
// must then lie in its range (the windows on the frame), and what exit
// would write must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/default_settings.h"
#include "app/settings_files.h"
#include "core/program_state.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "graphics/window_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  fuzz_clear_logs();
  program_folder = std::filesystem::path(fuzz_file(data, size, prefs_file_name)).parent_path().string();
  set_default_display_prefs();
  window_layout.client_width = 1600;
  window_layout.client_height = 872;
  bool missing = true;
  read_prefs_file(missing);
  std::string which;
  if (!prefs_values_in_range(&which)) {
    std::fprintf(stderr, "out of range after the read: %s\n", which.c_str());
    std::abort();
  }
  const WindowLayout& w = window_layout;
  if (w.voltage_win_width > 1600 || w.voltage_win_height > 872 || w.voltage_win_x > 1600 || w.voltage_win_y > 872)
    std::abort();
  std::vector<uint8_t> written = encode_prefs_file();
  decode_prefs_file(written);
  if (encode_prefs_file() != written) std::abort();
  return 0;
}
