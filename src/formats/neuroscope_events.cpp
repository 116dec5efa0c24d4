// Neuroscope event export. The file is streamed through the program's file
// writer, so a failed write leaves no partial file behind and is reported
// as a failure. Reads the event list, sampling_frequency and, on an
// event-based recording laid out in records, the records' time stamps;
// writes export_file_name.
#include "formats/neuroscope_events.h"

#include <cinttypes>
#include <cstdio>

#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "numerics/number_to_text.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

std::string neuroscope_event_line(double time_ms, int32_t channel, int32_t cluster) {
  char t[64];
  std::snprintf(t, sizeof t, "%11.2f", time_ms);
  return std::string(t) + int_text(channel, 4) + int_text(cluster, 4);
}

double neuroscope_event_time_ms(int32_t t) {
  // The ms per sample in single precision, the product in double, so that
  // a time on a tie between two hundredths rounds as the .evt times do.
  const float ms_per_sample = 1000.0f / float(sampling_frequency);
  return double(t) * double(ms_per_sample);
}

double neuroscope_time_stamp_ms(int64_t us) {
  // Whole hundredths of a ms (10 µs), a half rounded away from zero, in
  // integers: a time stamp ending in 5 µs lies exactly on a tie.
  const int64_t hundredths = us >= 0 ? (us + 5) / 10 : -((-us + 5) / 10);
  return double(hundredths) / 100.0;
}

double neuroscope_event_ms(int32_t i) {
  // On the records layout a position is a place in a slot: the spike's time
  // is its record's time stamp on the acquisition clock.
  if (event_times_from_time_stamps()) return neuroscope_time_stamp_ms(timestamp_offset + event_record_time_stamp_us(i));
  return neuroscope_event_time_ms(event_time[i]);
}

bool write_neuroscope_event_file(const std::string& path, std::string& reason, platform::Dialog* progress,
                                 int progress_id) {
  reason.clear();
  if (sampling_frequency <= 0) {
    reason = "the recording has no sampling rate";
    return false;
  }
  platform::FileWriter out;
  if (!out.open(path)) {
    reason = out.error();
    return false;
  }
  std::string piece;
  piece.reserve(1 << 16);
  for (int32_t e = 1; e <= n_events && !out.failed(); ++e) {
    piece += neuroscope_event_line(neuroscope_event_ms(e), event_channel[e], event_cluster[e]);
    piece += '\n';
    if (piece.size() >= (1 << 16) - 64) {
      out.write(piece);
      piece.clear();
    }
  }
  out.write(piece);
  if (!out.commit()) {
    reason = out.error();
    return false;
  }
  if (progress) progress->set_int(progress_id, 100);
  return true;
}

void export_neuroscope_events(bool& ok, platform::Dialog* progress, int progress_id) {
  ok = false;
  platform::FileDialogRequest req;
  req.save = true;
  req.filters = {{"(Neuroscope text file (*.EVT)", "*.evt"}, {"All files(*.*)", "*.*"}};
  req.filter_index = 1;
  req.initial_path = data_file_path;
  req.default_extension = "evt";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return;
  data_file_path = a.path;
  std::string reason;
  if (!write_neuroscope_event_file(a.path, reason, progress, progress_id)) {
    if (progress) progress->set_int(progress_id, 100);
    platform::run_log_write("Neuroscope export failed: " + reason);
    platform::message_box("Error exporting Neuroscope format data ", "Save sorted spikes",
                          platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  platform::message_box("Neuroscope data saved", "Save sorted spikes", platform::mb_ok | platform::mb_icon_information);
  ok = true;
  export_file_name = a.path;
}
