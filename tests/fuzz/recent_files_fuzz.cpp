// Fuzz target: the recent-file list (bw.ufl) on arbitrary bytes, read as
// start-up reads it, then labelled as the File menu shows it. The list must
// keep at most ten entries of 256 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/frame_menus.h"
#include "app/recent_files.h"
#include "core/program_state.h"
#include "fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  fuzz_clear_logs();
  program_folder = std::filesystem::path(fuzz_file(data, size, "bw.ufl")).parent_path().string();
  read_recent_file_list();
  if (n_recent_files < 0 || n_recent_files > 10) std::abort();
  for (int32_t k = 1; k <= 10; ++k) {
    if (recent_files[k].size() != size_t(recent_entry_bytes)) std::abort();
    if (k <= n_recent_files && recent_file_label(k, recent_files[k]).empty()) std::abort();
  }
  return 0;
}
