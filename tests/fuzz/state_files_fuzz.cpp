// Fuzz target: the state files on arbitrary bytes, as a start-up restore
// reads them onto the recording it has reopened: the recording path at the
// start of the file and the reserved block the restore reads before the
// recording, then the whole state through the reader thread's read step
// (its changes said in a box, answered OK). A loaded state must hold
// together, and the restart and autorecover writers must save it so that
// it reads back the same. The first input byte chooses the file (even:
// bw_restart.sav, odd: bw_autorecover.sav); the rest is the file. Seeds:
// the sorted state saved by the restart writer, written at start into the
// first corpus folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/restart_recovery.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "fuzz_support.h"
#include "persistence/state_files.h"
#include "persistence/work_file_block.h"
#include "platform/platform.h"
#include "sorting_state_support.h"

namespace {

void use_scratch_program_folder() {
  static bool done = false;
  if (done) return;
  done = true;
  program_folder = std::filesystem::path(fuzz_file(nullptr, 0, "folder_marker")).parent_path().string();
  restart_file_name = "bw_restart.sav";
  autorecover_file_name = "bw_autorecover.sav";
  install_work_file_steps();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_init();
  fuzz_open_sorting_recording();
  use_scratch_program_folder();
  const std::string folder = fuzz_corpus_folder(*argc, *argv);
  if (folder.empty() || !std::filesystem::is_directory(folder)) return 0;
  fuzz_make_sorted_state();
  for (int which = 0; which < 2; ++which) {
    const std::string name = which == 0 ? restart_file_name : autorecover_file_name;
    bool saved = which == 0 ? save_restart_state() : save_autorecover() == StateSaveOutcome::saved;
    if (!saved) __builtin_trap();
    std::ifstream in(program_file(name), std::ios::binary);
    std::ofstream out(std::filesystem::path(folder) / ("seed_" + name), std::ios::binary);
    out.put(char(which));
    out << in.rdbuf();
  }
  fuzz_reset_sorting_state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  fuzz_open_sorting_recording();
  use_scratch_program_folder();
  fuzz_start_input();
  platform::run_log_clear();
  if (size == 0) return 0;
  const std::string& name = (data[0] & 1) ? autorecover_file_name : restart_file_name;
  const std::string file = program_file(name);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  std::string path, why;
  if (!read_state_path(file, path, why)) return 0;
  // What a restore reads of the file before the recording: its block,
  // reached by stepping over the items by their counts, holds only values
  // it can hold.
  work_file::StateFileStart start;
  if (work_file::read_state_file_start(file, start, why) && start.block.tagged &&
      (start.block.layout < 0 || start.block.layout > 2 || start.block.written.filter_steps < 0 ||
       start.block.written.filter_steps > 50 || start.block.written.format < 0 || start.block.written.format > 15 ||
       start.block.written.file_size < 0))
    __builtin_trap();
  fuzz_input_changed_state();
  bool ok = false, bad_name = false;
  std::vector<std::string> changes;
  reader_thread_steps.read_work_file(file, ok, bad_name, changes);
  if (!ok) return 0;
  fuzz_check_sorting_state("reading the state file");
  // The restart writer saves it, the read step reads that back, and the
  // autorecover writer saves the result: both files are the same.
  clear_message_log();
  if (!save_restart_state()) __builtin_trap();
  const std::string first = fuzz_file_bytes(program_file(restart_file_name));
  reader_thread_steps.read_work_file(program_file(restart_file_name), ok, bad_name, changes);
  // What the program saved it reads back whole.
  if (!ok || !changes.empty()) __builtin_trap();
  fuzz_check_sorting_state("reading the saved restart file");
  clear_message_log();
  allow_autosaves();
  if (save_autorecover() != StateSaveOutcome::saved) __builtin_trap();
  if (fuzz_file_bytes(program_file(autorecover_file_name)) != first) __builtin_trap();
  return 0;
}
