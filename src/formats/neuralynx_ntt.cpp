// read_neuralynx_ntt_file: the header checked and applied, then one event
// per record: its waveform in a slot of 64 samples (32 samples, then 32
// zeros) on the four channels, the event at the waveform's sample 17 on the
// channel of largest range, its cell as the cluster. Writes the recording
// model (continuous_recording, electrode_type, n_channels, n_samples,
// samples_per_event, voltage_data, timestamp_offset, timestamp_map,
// n_tetrode_timestamps, the tetrode layout), the event list, n_clusters,
// current and second cluster, the template window and the Neuralynx state.
#include <algorithm>
#include <filesystem>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "formats/byte_file.h"
#include "formats/file_clusters.h"
#include "formats/le_bytes.h"
#include "formats/neuralynx_header.h"
#include "formats/neuralynx_readers.h"
#include "formats/tetrode_geometry.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

std::string last_neuralynx_refusal;

void refuse_neuralynx_file(const std::string& reason) {
  last_neuralynx_refusal = reason;
  add_message("Neuralynx file refused: " + reason);
}

namespace {

struct Progress {
  platform::Dialog* dlg;
  int id;
  int last = -1;
  void set(int pos) {
    if (!dlg || pos == last) return;
    last = pos;
    dlg->set_int(id, pos);
  }
};

enum class NttHead { ok, unreadable, waveform_length, records };

// The checks of a tetrode file's header and its records' extent: the
// header read whole into `header`, its waveform length 32 samples, at
// least one whole record, the first one's time stamp not negative. What
// fails is named in `reason`: unreadable before the header is read,
// waveform_length, records after it.
NttHead check_ntt_head(ByteFile& f, std::string& header, int64_t& records, int64_t& first_time,
                       std::string& reason) {
  const int64_t size = f.size();
  header.assign(size_t(neuralynx_header_bytes), '\0');
  f.seek(0);
  if (size < neuralynx_header_bytes || !f.read_exact(header.data(), neuralynx_header_bytes)) {
    reason = "it is shorter than the 16,384-byte Neuralynx header (" + std::to_string(size) + " bytes)";
    return NttHead::unreadable;
  }
  if (!neuralynx_waveform_length_fits(header, 32)) {
    reason = "its -WaveformLength is not 32 samples";
    return NttHead::waveform_length;
  }
  records = (size - neuralynx_header_bytes) / ntt_record_bytes;
  if (records < 1) {
    reason = "it holds no spike records";
    return NttHead::records;
  }
  unsigned char rec[ntt_record_bytes];
  f.seek(neuralynx_header_bytes);
  if (!f.read_exact(rec, ntt_record_bytes)) {
    reason = "its first record cannot be read";
    return NttHead::records;
  }
  first_time = le::i64(rec);
  if (first_time < 0) {
    reason = "the time stamp of its first record is negative (" + std::to_string(first_time) + " \xB5" "s)";
    return NttHead::records;
  }
  return NttHead::ok;
}

}  // namespace

std::string ntt_file_problem(const std::string& path) {
  ByteFile f;
  std::string reason;
  if (!f.open(path, reason)) return "it cannot be opened: " + reason;
  std::string header;
  int64_t records = 0, first_time = 0;
  return check_ntt_head(f, header, records, first_time, reason) == NttHead::ok ? std::string() : reason;
}

void read_neuralynx_ntt_file(const std::string& path, bool& ok, bool& aborted, platform::Dialog* progress_dlg,
                             int progress_id) {
  ok = false;
  aborted = false;
  last_neuralynx_refusal.clear();
  const auto refuse = refuse_neuralynx_file;
  Progress progress{progress_dlg, progress_id};
  if (progress_dlg) {
    progress_dlg->set_range(progress_id, 0, 100);
    progress_dlg->set_step(progress_id, 1);
  }
  progress.set(1);
  add_message("Opening tetrode (.ntt) data file " + std::filesystem::path(path).filename().string());

  ByteFile f;
  std::string why;
  if (!f.open(path, why)) {
    refuse("it cannot be opened: " + why);
    return;
  }
  const int64_t size = f.size();
  std::string header;
  int64_t records = 0, first_time = 0;
  const NttHead head = check_ntt_head(f, header, records, first_time, why);
  if (head == NttHead::unreadable) {
    refuse(why);
    return;
  }
  neuralynx_header = header;
  log_neuralynx_header();
  const int64_t capacity = size / 4 + 10000;
  platform::run_log_write("max_vd_samples= " + std::to_string(capacity));

  ntt_waveform_length = 32;
  bool header_failed = false;
  const NeuralynxHeaderKeys keys = parse_neuralynx_header(header_failed);
  if (head == NttHead::waveform_length) {
    platform::message_box("This record length currently unsupported", "Unsupported file format",
                          platform::mb_ok | platform::mb_icon_information);
    refuse(why);
    return;
  }

  report_neuralynx_header_defaults(keys, true);

  if ((size - neuralynx_header_bytes) % ntt_record_bytes != 0)
    platform::run_log_write("The last " + std::to_string((size - neuralynx_header_bytes) % ntt_record_bytes) +
                            " bytes of the file are not a whole record and are not read");
  if (head != NttHead::ok) {
    refuse(why);
    return;
  }
  unsigned char rec[ntt_record_bytes];
  // One event per record, and one time stamp per record in the tetrode's
  // column: both capacities bound the records read.
  int64_t to_read = records;
  bool capped = false;
  if (to_read > int64_t(max_timestamps_other)) {
    to_read = max_timestamps_other;
    capped = true;
  }
  if (to_read > max_events) {
    to_read = max_events;
    capped = true;
  }

  continuous_recording = false;
  waveforms_at_their_times = false;
  electrode_type = 4;
  if (treat_event_based_as_continuous) {
    platform::run_log_write("Turning off option to 'treat_event_based_recording_as_continuous'");
    treat_event_based_as_continuous = false;
  }
  timestamp_records_wanted = to_read;
  if (!allocate_recording_arrays()) {
    free_recording_arrays();
    aborted = true;
    return;
  }
  if (!ensure_event_capacity(to_read)) {
    refuse("there is not enough memory for its " + std::to_string(to_read) + " events");
    free_recording_arrays();
    return;
  }
  try {
    std::vector<int32_t>(size_t(8 * to_read), 0).swap(ntt_feature_params);
    std::vector<int32_t>(size_t(to_read), 0).swap(ntt_spike_channels);
  } catch (const std::bad_alloc&) {
    refuse("there is not enough memory for the feature values of its " + std::to_string(to_read) + " records");
    free_recording_arrays();
    return;
  }

  n_events = 0;
  n_clusters = 0;
  n_tetrode_timestamps[1] = 0;
  n_ntt_records = 0;
  n_samples = 0;
  timestamp_offset = first_time;
  samples_per_event = ntt_waveform_length;
  const int32_t wl = ntt_waveform_length;
  int32_t channel = 1;  // a first record with four flat channels lies on channel 1
  int64_t previous_time = first_time;
  f.seek(neuralynx_header_bytes);
  for (int64_t k = 1; k <= to_read; ++k) {
    if (!f.read_exact(rec, ntt_record_bytes)) break;
    const int64_t t = le::i64(rec);
    if (t < previous_time) {
      add_message("Time stamps go back at record " + std::to_string(k) + " (" + std::to_string(t) + " after " +
                  std::to_string(previous_time) + " \xB5" "s): the records from there on are not read");
      break;
    }
    previous_time = t;
    const int32_t n = int32_t(k);
    n_events = n;
    n_ntt_records = n;
    n_tetrode_timestamps[1] = n;
    timestamp_map(k, 1) = t - timestamp_offset;
    const int64_t slot = 2 * int64_t(wl) * (k - 1);
    event_time[n] = int32_t(slot + 100 + wl / 2);
    // The time it was read at names its record for good, however the event
    // is realigned later.
    initial_event_time[n] = event_time[n];
    event_time_offset[n] = 0.0f;
    ntt_spike_channels[size_t(k - 1)] = le::i32(rec + 8);
    const int32_t cell = le::i32(rec + 12);
    if (cell >= 1 && cell <= max_clusters) {
      event_cluster[n] = cell;
      n_clusters = std::max(n_clusters, cell);
    } else {
      event_cluster[n] = 0;
    }
    for (int i = 0; i < 8; ++i) ntt_feature_params[size_t(8 * (k - 1) + i)] = le::i32(rec + 16 + 4 * i);
    int32_t best = 0;
    for (int32_t c = 1; c <= 4; ++c) {
      int16_t lo = 32767, hi = -32768;
      for (int32_t s = 1; s <= wl; ++s) {
        int16_t v = le::i16(rec + 48 + 8 * (s - 1) + 2 * (c - 1));
        voltage_data(slot + 99 + s, c) = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      int32_t range = int32_t(hi) - int32_t(lo);
      if (range > best) {
        best = range;
        channel = c;
      }
    }
    event_channel[n] = channel;
    n_samples = int32_t(slot + 99 + wl);
    progress.set(int(double(n_samples) * 100.0 / double(std::max(max_vd_samples, 1))));
  }
  if (capped && n_events == to_read) {
    platform::message_box("Max events reached, Aborting read", "Neuralynx", platform::mb_ok | platform::mb_icon_information);
    platform::run_log_write("MAX EVENTS REACHED, ABORTING READ");
  }
  f.close();
  ok = true;
  add_message("There are " + int_text(n_clusters, 6) + " clusters");

  n_channels = 4;
  n_tetrodes = 1;
  n_site_columns = 2;
  set_tetrode_geometry();
  ntt_file_path = path;
  template_window_start_ms = -0.64f;
  template_window_end_ms = 0.64f;
  set_template_length();
  make_read_cluster_templates();
  progress.set(100);
  current_cluster = 1;
  second_cluster = 1;
}
