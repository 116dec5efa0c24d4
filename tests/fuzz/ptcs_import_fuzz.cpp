// Fuzz target: the .ptcs import on arbitrary bytes, onto a small recording
// opened once (four channels, one second at 30 kHz), as Export > Import
// events from ptcs file runs it; the events and clusters are emptied again
// after each input.
#include <cstddef>
#include <cstdint>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "fuzz_support.h"
#include "persistence/ptcs_import.h"

namespace {

void open_small_recording() {
  static bool open = false;
  if (open) return;
  open = true;
  n_channels = 4;
  n_samples = 30000;
  sampling_frequency = 30000;
  uv_per_bit = 0.5f;
  continuous_recording = true;
  recording_format = format_ncs;
  if (!allocate_recording_arrays() || !allocate_template_arrays() || !ensure_template_channels()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  open_small_recording();
  import_ptcs_file(fuzz_file(data, size, "input.ptcs"));
  clear_event_list();
  n_clusters = 0;
  fuzz_clear_logs();
  return 0;
}
