// Fuzz target: the .ptcs import on arbitrary bytes, as Export > Import
// events from ptcs file runs it, onto a small recording opened once (four
// channels, one second at 30 kHz) taken twice: as a continuous recording
// (spike times become samples) and as an event-based one whose channels
// hold 64 waveform records of 8 samples each, stamped 1000 k + c µs
// (record k of channel c; records 10 and 11 of channel 1 share a stamp),
// where a spike goes on the record of its time. The events and clusters
// are emptied again after each import.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "fuzz_support.h"
#include "persistence/ptcs_import.h"

namespace {

constexpr int32_t records_per_channel = 64;

void open_small_recording() {
  static bool open = false;
  if (open) return;
  open = true;
  n_channels = 4;
  n_samples = 30000;
  sampling_frequency = 30000;
  uv_per_bit = 0.5f;
  continuous_recording = false;
  electrode_type = 1;
  samples_per_event = 8;
  recording_format = format_nev;
  timestamp_records_wanted = records_per_channel;
  if (!allocate_recording_arrays() || !allocate_template_arrays() || !ensure_template_channels()) __builtin_trap();
  if (!timestamp_map.allocated()) __builtin_trap();
  timestamp_offset = 0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    n_channel_timestamps[c] = records_per_channel;
    for (int64_t k = 1; k <= records_per_channel; ++k) timestamp_map(k, c) = 1000 * k + c;
  }
  timestamp_map(11, 1) = timestamp_map(10, 1);
}

void import_once(const std::string& path, bool continuous) {
  continuous_recording = continuous;
  import_ptcs_file(path);
  clear_event_list();
  n_clusters = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_init();
  open_small_recording();
  const std::string path = fuzz_file(data, size, "input.ptcs");
  import_once(path, true);
  import_once(path, false);
  fuzz_clear_logs();
  return 0;
}
