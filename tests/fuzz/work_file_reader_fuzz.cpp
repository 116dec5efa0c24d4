// Fuzz target: the work-file reader of every version (1 to 8) on arbitrary
// bytes, onto a small recording opened once, as File > Open work file runs
// it, from the same state every time (a refused file must leave the state
// as it was, and that is checked). A file it loads must leave a state
// that holds together; saving that state and reading it back must give the
// same file; and Review > Recalculate templates must then run on it. The
// seeds are written at start into the first corpus folder: a sorted state
// saved by the program's writer, and files of versions 1 to 7.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "fuzz_support.h"
#include "persistence/work_file_reader.h"
#include "platform/platform.h"
#include "sorting_state_support.h"
#include "templates/cluster_refresh.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_init();
  fuzz_open_sorting_recording();
  fuzz_write_work_file_seeds(fuzz_corpus_folder(*argc, *argv));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  fuzz_open_sorting_recording();
  fuzz_start_input();
  platform::run_log_clear();
  static const std::string saved = fuzz_file(nullptr, 0, "saved.wrk"), again = fuzz_file(nullptr, 0, "again.wrk");
  const std::string path = fuzz_file(data, size, "input.wrk");
  bool ok = false, declined = false;
  std::string reason;
  std::vector<std::string> changes;
  read_work_file(path, ok, declined, reason, &changes);
  if (!ok) return 0;
  fuzz_input_changed_state();
  fuzz_check_sorting_state("reading the input");
  fuzz_check_resave_reads_back_equal(saved, again);
  fuzz_check_sorting_state("reading the re-saved state");
  if (n_clusters > 0) {
    make_all_templates();
    fuzz_check_sorting_state("recalculating the templates");
  }
  // Back to the fresh start before the input ends: what it took it gives
  // back, and the next input starts from a state checked to be the fresh
  // one. (Left for the next input, the memory still held would look to the
  // fuzzer like a leak, and it would run the input again to find out.)
  fuzz_reset_sorting_state();
  return 0;
}
