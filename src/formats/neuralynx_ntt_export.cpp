// write_neuralynx_ntt_file: the header and the records of the .ntt file
// read, with new cells. The events of record r are those whose record
// (event_slot_record: the record each was read from or detected in,
// wherever realignment has put it since) is r; the record's cell is the
// cluster of the first of them in a cluster, 0 when none is
// (record_unit_event). The events of each record are indexed once so the
// search does not rescan the list.
// Reads neuralynx_header,
// n_ntt_records, ntt_feature_params, ntt_spike_channels, timestamp_offset,
// timestamp_map, the event list and voltage_data; writes
// recording_file_path and export_file_name, and forgets the paths of the
// files read for the recording the new file replaces.
#include "formats/neuralynx_ntt_export.h"

#include <algorithm>

#include "conditioning/filter_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/state_lock.h"
#include "core/stage_hooks.h"
#include "core/written_recording.h"
#include "formats/le_bytes.h"
#include "formats/neuralynx_header.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

bool write_ntt_records(const std::string& path, platform::Dialog* progress, int progress_id, std::string& reason) {
  const int64_t wl = ntt_waveform_length;
  const int64_t records = std::max(n_ntt_records, 0);
  if (progress) progress->set_int(progress_id, 0);
  // Events of each record, in list order.
  std::vector<int64_t> first(size_t(records) + 2, 0);
  auto slot_of = [&](int32_t e) -> int64_t {
    if (wl < 1 || wl != samples_per_event) return 0;
    const int64_t r = event_slot_record(e);
    return (r >= 1 && r <= records) ? r : 0;
  };
  for (int32_t e = 1; e <= n_events; ++e)
    if (int64_t r = slot_of(e)) ++first[size_t(r) + 1];
  for (size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
  std::vector<int32_t> events(size_t(first.back()));
  {
    std::vector<int64_t> fill(first.begin(), first.end() - 1);
    for (int32_t e = 1; e <= n_events; ++e)
      if (int64_t r = slot_of(e)) events[size_t(fill[size_t(r)]++)] = e;
  }

  platform::FileWriter out;
  if (!out.open(path)) {
    reason = out.error();
    return false;
  }
  std::string header = neuralynx_header;
  header.resize(size_t(neuralynx_header_bytes), '\0');
  out.write(header.data(), neuralynx_header_bytes);
  unsigned char rec[ntt_record_bytes];
  int last_position = -1;
  for (int64_t r = 1; r <= records && !out.failed(); ++r) {
    std::fill(rec, rec + ntt_record_bytes, 0);
    int64_t stamp = timestamp_offset;
    if (timestamp_map.allocated() && r <= timestamp_map.upper(0)) stamp += timestamp_map(r, 1);
    le::put64(rec, stamp);
    int32_t spike_channel = size_t(r) <= ntt_spike_channels.size() ? ntt_spike_channels[size_t(r - 1)] : 1;
    const int32_t e = record_unit_event(events.data() + first[size_t(r)], size_t(first[size_t(r) + 1] - first[size_t(r)]));
    const int32_t cell = e != 0 && event_in_cluster(e) ? event_cluster[e] : 0;
    le::put32(rec + 8, spike_channel);
    le::put32(rec + 12, cell);
    for (int i = 0; i < 8; ++i) {
      size_t k = size_t(8 * (r - 1) + i);
      le::put32(rec + 16 + 4 * i, k < ntt_feature_params.size() ? ntt_feature_params[k] : 0);
    }
    const int64_t base = 2 * wl * (r - 1) + 99;
    for (int64_t s = 1; s <= std::min<int64_t>(wl, 32); ++s)
      for (int32_t c = 1; c <= 4; ++c) {
        int64_t t = base + s;
        int16_t v = (c <= n_channels && t <= max_vd_samples && voltage_data.allocated()) ? voltage_data(t, c) : 0;
        le::put16(rec + 48 + 8 * (s - 1) + 2 * (c - 1), v);
      }
    out.write(rec, ntt_record_bytes);
    int position = int(double(r) * 100.0 / double(records));
    if (progress && position != last_position) {
      progress->set_int(progress_id, position);
      last_position = position;
    }
  }
  if (!out.commit()) {
    reason = out.error();
    return false;
  }
  return true;
}

void write_neuralynx_ntt_file(bool& ok, platform::Dialog* progress, int progress_id) {
  ok = false;
  platform::FileDialogRequest req;
  req.save = true;
  req.filters = {{"Neuralynx (*.NTT)", "*.ntt"}, {"All files(*.*)", "*.*"}};
  req.filter_index = 1;
  req.initial_path = data_file_path;
  req.default_extension = "ntt";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return;
  if (const std::string refusal = export_path_refusal(a.path); !refusal.empty()) {
    platform::run_log_write("Neuralynx file not written: " + refusal);
    platform::message_box(refusal, "Export sorted data", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  data_file_path = a.path;
  std::string reason;
  if (!write_ntt_records(a.path, progress, progress_id, reason)) {
    platform::run_log_write("Neuralynx file not written: " + reason);
    platform::message_box("Error saving Neuralynx .ntt data", "Export sorted data",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  {
    // The file holds the record as it is now, with the filter steps the
    // record holds. The autosave reads both with the state held.
    SortingStateLock state;
    recording_file_path = a.path;
    note_written_recording(recording_file_path, format_ntt, n_record_filter_steps, false);
    forget_source_paths_after_export("");
  }
  platform::set_frame_title("Brindlewick  -  " + recording_file_path);
  if (program_hooks.update_recent_file_list) program_hooks.update_recent_file_list();
  platform::message_box("Neuralynx .NTT recording data saved", "Save sorted spikes",
                        platform::mb_ok | platform::mb_icon_information);
  ok = true;
  export_file_name = a.path;
}
