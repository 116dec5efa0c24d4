// Filling the hook tables with the autocorrelation tool's routines.
#include "acf/acf_hooks.h"

#include "acf/acf_dialog.h"
#include "acf/all_sets.h"
#include "core/stage_hooks.h"
#include "graphics/window_units.h"
#include "persistence/work_file_reader.h"

void install_acf_hooks() {
  window_hooks.acf_vs_time_dialog = [](int, int, int, int, int) { acf_vs_time_dialog(); };
  // The recording is opened as File > Open does (the program's routine,
  // reached through acf_hooks when the batch runs).
  all_sets_steps.open_recording = [](const std::string& path) {
    return acf_hooks.open_recording && acf_hooks.open_recording(path);
  };
  all_sets_steps.read_work_file = [](const std::string& path, bool& ok, bool& declined) {
    read_work_file(path, ok, declined);
  };
  all_sets_steps.compute_cluster_snrs = acf_compute_cluster_snrs;
}
