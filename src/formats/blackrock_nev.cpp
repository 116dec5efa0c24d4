// Blackrock NEV reader. Two passes over whole packets read in large pieces:
// the first counts each channel's waveforms, events and units and finds
// the earliest waveform stamp, so that every capacity (channels, time
// stamps per channel, events, clusters, samples) is checked before
// anything is allocated; the second lays the waveforms into their slots,
// fills the time stamps (µs, 64-bit, from the earliest waveform packet's,
// which becomes timestamp_offset) and the event list, and turns the
// online-sorted units into clusters numbered across channels. uv_per_bit
// is the scale of the lowest electrode; the waveforms of electrodes with
// another scale are rescaled to it, saturating. Writes the recording
// model, the event list and the cluster count.
#include "formats/blackrock_nev.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "formats/byte_file.h"
#include "formats/file_signature.h"
#include "formats/le_fields.h"
#include "formats/nev_templates.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

std::string last_nev_refusal;

namespace {

std::string text_field(const unsigned char* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Identifiers whose bodies are skipped without a word. Compared as 8-byte
// words: a file can hold thousands of extended headers.
bool known_extended_header(const unsigned char* id) {
  static const char known[][9] = {"ARRAYNME", "ECOMMENT", "CCOMMENT", "NEUEVLBL", "NEUEVFLT",
                                  "DIGLABEL", "VIDEOSYN", "TRACKOBJ", "MAPFILE "};
  uint64_t word;
  std::memcpy(&word, id, 8);
  for (const char* k : known) {
    uint64_t known_word;
    std::memcpy(&known_word, k, 8);
    if (word == known_word) return true;
  }
  return false;
}

// A waveform sample of an electrode whose scale differs from uv_per_bit,
// rescaled to it and saturated to the 16-bit range.
inline int16_t rescaled(int16_t raw, float ratio) {
  float v = std::trunc(float(raw) * ratio);
  if (!(v >= -32768.0f)) return -32768;
  if (v > 32767.0f) return 32767;
  return int16_t(v);
}

// Reads the packets from the data start in pieces of whole packets and
// hands each to `fn(const unsigned char* packet)`. A partial last packet is
// not handed on. Returns false when a read fails.
template <class Fn>
bool for_each_packet(ByteFile& in, const NevHeader& h, Fn&& fn) {
  const int64_t B = h.packet_bytes;
  const int64_t per_piece = std::min(std::max<int64_t>(1, h.n_packets), std::max<int64_t>(1, (int64_t(4) << 20) / B));
  std::vector<unsigned char> buf(size_t(per_piece * B));
  in.seek(h.data_offset);
  int64_t left = h.n_packets;
  while (left > 0) {
    int64_t n = std::min(left, per_piece);
    if (!in.read_exact(buf.data(), n * B)) return false;
    for (int64_t i = 0; i < n; ++i) fn(buf.data() + i * B);
    left -= n;
  }
  return true;
}

// Writes `before`, the number n and the texts after it as one run-log
// line. A damaged file can give a line for each of thousands of packets or
// headers: the line is built on the stack, without an allocation of its own.
void log_number_line(std::string_view before, int64_t n, std::string_view after = {},
                     std::string_view after2 = {}) {
  char line[128];
  if (before.size() + after.size() + after2.size() + 20 > sizeof line) {
    platform::run_log_write(std::string(before) + std::to_string(n) + std::string(after) + std::string(after2));
    return;
  }
  char* end = std::copy(before.begin(), before.end(), line);
  end = std::to_chars(end, line + sizeof line, n).ptr;
  end = std::copy(after.begin(), after.end(), end);
  end = std::copy(after2.begin(), after2.end(), end);
  platform::run_log_write(std::string_view(line, size_t(end - line)));
}

// Program channel of electrode p (0: not used).
inline int32_t program_channel(int32_t p) {
  int32_t c = no_config_file ? p : channel_map[p];
  return (c >= 1 && c <= n_channels) ? c : 0;
}

}  // namespace

int64_t nev_continuous_slot_start(uint32_t timestamp, int32_t sampling_rate, int32_t timestamp_resolution) {
  return int64_t(std::trunc(double(timestamp) * (double(sampling_rate) / double(timestamp_resolution))));
}

bool read_nev_header(ByteFile& in, NevHeader& h, std::string& reason) {
  h = NevHeader{};
  reason.clear();
  unsigned char b[nev_basic_header_bytes];
  in.seek(0);
  const int n = int(std::min<int64_t>(in.size(), 8));
  if (n < 1 || !in.read_exact(b, n)) {
    reason = "the file is empty";
    return false;
  }
  if (n < 8 || std::memcmp(b, "NEURALEV", 8) != 0) {
    if (n == 8 && std::memcmp(b, "BREVENTS", 8) == 0)
      reason = "it is a NEV file of file format 3.0 (\"BREVENTS\", 64-bit time stamps), which is not read: "
               "only \"NEURALEV\" files (formats 2.1 to 2.3) are";
    else if (std::memcmp(b, "NEURALEV", size_t(n)) == 0)
      reason = "the file is shorter than its 336-byte basic header";
    else
      reason = "it is not a NEV file: its first bytes are " + first_bytes_text(b, n) +
               ", where a NEV file has \"NEURALEV\"";
    return false;
  }
  if (!in.read_exact(b + 8, nev_basic_header_bytes - 8)) {
    reason = "the file is shorter than its 336-byte basic header";
    return false;
  }
  h.packet_bytes = le_i32(b + 16);
  h.timestamp_resolution = le_i32(b + 20);
  h.sampling_rate = le_i32(b + 24);
  h.year = le_i16(b + 28);
  h.month = le_i16(b + 30);
  h.day = le_i16(b + 34);
  h.hour = le_i16(b + 36);
  h.minute = le_i16(b + 38);
  h.second = le_i16(b + 40);
  h.application = text_field(b + 44, 32);
  h.comment = text_field(b + 76, 256);
  h.n_extended = le_i32(b + 332);
  if (h.packet_bytes <= nev_packet_header_bytes + 1 || h.packet_bytes > nev_max_packet_bytes) {
    reason = "its packet size " + std::to_string(h.packet_bytes) + " is outside 10.." +
             std::to_string(nev_max_packet_bytes) + " bytes";
    return false;
  }
  if (h.timestamp_resolution <= 0) {
    reason = "its time-stamp resolution " + std::to_string(h.timestamp_resolution) + " is not positive";
    return false;
  }
  if (h.sampling_rate <= 0) {
    reason = "its sampling rate " + std::to_string(h.sampling_rate) + " is not positive";
    return false;
  }
  if (h.n_extended < 0 || int64_t(h.n_extended) * nev_extended_header_bytes > in.remaining()) {
    reason = "its " + std::to_string(h.n_extended) + " extended headers do not fit the file";
    return false;
  }
  std::vector<unsigned char> ext(size_t(h.n_extended) * nev_extended_header_bytes);
  if (!in.read_exact(ext.data(), int64_t(ext.size()))) {
    reason = "its extended headers cannot be read";
    return false;
  }
  h.digitisation_nv.assign(size_t(max_channels) + 1, 0);
  for (int32_t i = 0; i < h.n_extended; ++i) {
    const unsigned char* e = ext.data() + size_t(i) * nev_extended_header_bytes;
    if (std::memcmp(e, "NEUEVWAV", 8) == 0) {
      int32_t electrode = le_i16(e + 8);
      int32_t factor = le_i16(e + 12);
      if (electrode > max_channels) {
        reason = "its electrode number " + std::to_string(electrode) + " is above " + std::to_string(max_channels);
        return false;
      }
      if (electrode < 1) continue;
      h.digitisation_nv[size_t(electrode)] = factor;
      h.n_file_channels = std::max(h.n_file_channels, electrode);
      if (h.lowest_electrode == 0 || electrode < h.lowest_electrode) h.lowest_electrode = electrode;
    } else if (!known_extended_header(e)) {
      h.unknown_headers.emplace_back(i + 1, std::string(reinterpret_cast<const char*>(e), 8));
    }
  }
  if (h.lowest_electrode > 0 && h.digitisation_nv[size_t(h.lowest_electrode)] <= 0) {
    reason = "electrode " + std::to_string(h.lowest_electrode) + " has a digitisation factor of " +
             std::to_string(h.digitisation_nv[size_t(h.lowest_electrode)]) + " nV";
    return false;
  }
  h.data_offset = in.position();
  h.n_packets = (in.size() - h.data_offset) / h.packet_bytes;
  return true;
}

std::string nev_file_problem(const std::string& path) {
  ByteFile in;
  std::string reason;
  if (!in.open(path, reason)) return reason;
  NevHeader h;
  return read_nev_header(in, h, reason) ? std::string() : reason;
}

void read_blackrock_nev_file(const std::string& path, bool& failed, bool& aborted, platform::Dialog* progress,
                             int progress_id) {
  failed = true;
  aborted = false;
  last_nev_refusal.clear();
  ByteFile in;
  std::string open_reason;
  if (!in.open(path, open_reason)) {
    add_message("Failed to Open NEV file");
    return;
  }
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  NevHeader h;
  std::string reason;
  auto refuse = [&](const std::string& why) {
    last_nev_refusal = why;
    add_message("NEV file refused: " + why);
  };
  if (!read_nev_header(in, h, reason)) {
    refuse(reason);
    return;
  }
  sampling_frequency = h.sampling_rate;
  add_message(h.application);
  add_message(h.comment);
  recording_year = h.year;
  recording_month = h.month;
  recording_day = h.day;
  recording_hour = h.hour;
  recording_minute = h.minute;
  recording_second = h.second;
  report_experiment_date();
  for (const auto& [index, id] : h.unknown_headers) {
    log_number_line({}, index, " Unrecognised extended header ", id);
    platform::run_log_write(" ");
  }
  if (no_config_file) n_channels = h.n_file_channels;
  n_file_channels = h.n_file_channels;
  if (h.lowest_electrode > 0) uv_per_bit = float(h.digitisation_nv[size_t(h.lowest_electrode)]) / 1000.0f;
  add_message("There are " + int_text(n_channels, 4) + " channels");
  add_message("Sample Frequency =" + int_text(sampling_frequency, 6) + " Hz");
  add_message("Reading waveforms, please wait ...");

  const int32_t S = h.samples();
  // The layout of the read: the preference, or the one a restore asks for.
  const bool continuous = next_read_at_their_times();
  // First pass: waveforms and events per program channel, largest unit per
  // channel, largest time stamp, and the earliest stamp of the waveforms
  // read (the packets need not be in time order, and digital-input packets
  // may come before them).
  std::vector<int64_t> per_channel(size_t(max_channels) + 1, 0);
  std::vector<int32_t> largest_unit(size_t(max_channels) + 1, 0);
  int64_t total_events = 0;
  uint32_t max_timestamp = 0;
  uint32_t first_waveform_timestamp = UINT32_MAX;
  bool any_waveform = false;
  // The voltage record's limit in samples per channel, and the packets
  // whose waveforms, laid out at their times, would end beyond it.
  constexpr int64_t sample_limit = int64_t(INT32_MAX) - 2000;
  int64_t packets_beyond = 0;
  bool read_ok = for_each_packet(in, h, [&](const unsigned char* pk) {
    int32_t p = le_i16(pk + 4);
    if (p < 1 || p > h.n_file_channels) return;
    uint32_t t = le_u32(pk);
    max_timestamp = std::max(max_timestamp, t);
    if (continuous && nev_continuous_slot_start(t, h.sampling_rate, h.timestamp_resolution) + S > sample_limit)
      ++packets_beyond;
    int32_t c = program_channel(p);
    if (c == 0) return;
    first_waveform_timestamp = std::min(first_waveform_timestamp, t);
    any_waveform = true;
    ++per_channel[size_t(c)];
    int32_t u = int8_t(pk[6]);
    if (u < 0) return;
    ++total_events;
    largest_unit[size_t(c)] = std::max(largest_unit[size_t(c)], u);
  });
  if (!read_ok) {
    refuse("its packets cannot be read");
    return;
  }
  int64_t largest_count = 0;
  int64_t clusters = 0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    largest_count = std::max(largest_count, per_channel[size_t(c)]);
    clusters += largest_unit[size_t(c)];
  }
  if (!continuous && largest_count > max_timestamps_utah) {
    refuse("a channel has " + std::to_string(largest_count) + " waveforms, more than the " +
           std::to_string(max_timestamps_utah) + " time stamps a channel can hold");
    return;
  }
  if (total_events > max_events) {
    refuse("its " + std::to_string(total_events) + " events exceed the limit of " + std::to_string(max_events));
    return;
  }
  if (clusters > max_clusters) {
    refuse("its " + std::to_string(clusters) + " units exceed the limit of " + std::to_string(max_clusters) +
           " clusters");
    return;
  }
  // In the continuous layout the record ends with the last waveform (the
  // sample of the largest time stamp and the S samples from it on).
  const int64_t samples = continuous
                              ? nev_continuous_slot_start(max_timestamp, h.sampling_rate, h.timestamp_resolution) + S
                              : 2 * int64_t(S) * largest_count + 1000;
  if (samples > sample_limit) {
    std::string why = "its " + std::to_string(samples) + " samples per channel exceed the voltage record's limit";
    if (continuous) {
      // Laid out one after another, its waveforms take 2 S samples each on
      // the channel that holds the most of them.
      const bool records_fit =
          largest_count <= max_timestamps_utah && 2 * int64_t(S) * largest_count + 1000 <= sample_limit;
      why += " (" + std::to_string(packets_beyond) + " of its waveform packets lie beyond it at their times): " +
             (records_fit ? "read it with the preference \"treat event based recording as continuous\" off, which "
                            "lays its waveforms out one after another"
                          : "no setting reads it");
    }
    refuse(why);
    return;
  }
  samples_per_event = S;
  n_samples = int32_t(samples);
  continuous_recording = false;
  // The layout read stays the recording's, whatever the preference says
  // later.
  waveforms_at_their_times = continuous;
  electrode_type = 1;
  use_spatiotemporal_lockout = true;
  // Time-stamp columns as long as the longest channel's waveform count.
  // The stamps are kept in both layouts (at their times too, when a
  // channel's waveforms fit the table), so that an event's waveform is
  // found in either layout: a work file saved in the other one is moved
  // onto this one by them.
  const bool keep_stamps = largest_count <= max_timestamps_utah;
  // The recording's times count from its first waveform packet, as those
  // of the other event-based readers count from their first record: a
  // file whose clock ran before it began (its stamps hours or days on)
  // lasts as long as its packets. Each record keeps its packet's stamp in
  // µs minus this one (a difference of the converted stamps, so that the
  // offset added back gives the packet's own stamp to the µs); what is
  // written keeps each spike's own stamp on the file's clock.
  timestamp_offset =
      keep_stamps && any_waveform ? nev_timestamp_us(first_waveform_timestamp, h.timestamp_resolution) : 0;
  timestamp_records_wanted = keep_stamps ? std::max<int64_t>(1, largest_count) : 1;
  stamp_placement = keep_stamps && h.timestamp_resolution <= 1000000 ? StampPlacement::file_ticks : StampPlacement::none;
  stamp_ticks_per_second = h.timestamp_resolution;
  if (!allocate_recording_arrays()) {
    aborted = true;
    return;
  }
  clear_event_list();
  if (!ensure_event_capacity(total_events)) {
    platform::message_box("Not enough memory for the event list", "Problem", platform::mb_ok);
    aborted = true;
    return;
  }

  // Second pass: waveforms into their slots, time stamps and events.
  for (int32_t c = 1; c <= max_channels; ++c) n_channel_timestamps[c] = 0;
  std::vector<float> ratio(size_t(h.n_file_channels) + 1, 1.0f);
  for (int32_t e = 1; e <= h.n_file_channels; ++e) {
    int32_t nv = h.digitisation_nv[size_t(e)];
    float scale = nv > 0 ? float(nv) / 1000.0f : uv_per_bit;
    ratio[size_t(e)] = scale == uv_per_bit ? 1.0f : scale / uv_per_bit;
  }
  int last_position = 0;
  read_ok = for_each_packet(in, h, [&](const unsigned char* pk) {
    uint32_t t = le_u32(pk);
    int32_t p = le_i16(pk + 4);
    if (p == 0) return;
    if (p < 0 || p > h.n_file_channels) {
      log_number_line("Unrecognised packet id = ", p);
      return;
    }
    int32_t c = program_channel(p);
    if (c == 0) return;
    int32_t u = int8_t(pk[6]);
    int32_t k = 0;
    if (keep_stamps) {
      k = ++n_channel_timestamps[c];
      timestamp_map(k, c) = nev_timestamp_us(t, h.timestamp_resolution) - timestamp_offset;
    }
    const int64_t slot = continuous ? nev_continuous_slot_start(t, h.sampling_rate, h.timestamp_resolution)
                                    : nev_event_slot_start(k, S);
    int16_t* row = voltage_data.ptr(0, c);
    const float r = ratio[size_t(p)];
    const unsigned char* w = pk + nev_packet_header_bytes;
    int64_t j_end = std::min<int64_t>(S, int64_t(max_vd_samples) - slot + 1);
    for (int64_t j = 0; j < j_end; ++j) {
      int16_t raw = le_i16(w + 2 * j);
      row[slot + j] = r == 1.0f ? raw : rescaled(raw, r);
    }
    if (u >= 0 && slot + S / 2 <= max_vd_samples) {
      ++n_events;
      event_time[n_events] = int32_t(slot + S / 2);
      // The time it was read at names its packet for the export, however
      // the event is realigned later.
      initial_event_time[n_events] = event_time[n_events];
      event_time_offset[n_events] = 0.0f;
      event_channel[n_events] = c;
      event_cluster[n_events] = u;
    }
    int position = n_samples > 0 ? int(std::trunc(double(slot) * 90.0 / double(n_samples))) : 0;
    if (progress && position > last_position) {
      progress->set_int(progress_id, position);
      last_position = position;
    }
  });
  in.close();
  if (!read_ok) {
    refuse("its packets cannot be read");
    return;
  }
  platform::run_log_write("max_timestamp= " + std::to_string(max_timestamp));
  add_message("There are " + int_text(n_events, 8) + " events");

  // Unit u of channel c becomes cluster u + the largest units of channels
  // 1..c-1 together; unsorted events stay in no cluster.
  std::vector<int64_t> before(size_t(n_channels) + 2, 0);
  for (int32_t c = 1; c <= n_channels; ++c) before[size_t(c) + 1] = before[size_t(c)] + largest_unit[size_t(c)];
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] != 0) event_cluster[i] += int32_t(before[size_t(event_channel[i])]);

  if (no_config_file) {
    // The 10-column grid, 150 µm apart; a grid deeper than the 16-bit range
    // allows gets a smaller pitch.
    int32_t rows = (n_channels - 1) / 10;
    int32_t pitch = rows > 0 ? std::min(150, 32767 / rows) : 150;
    for (int32_t k = 1; k <= n_channels; ++k)
      channel_xy[k] = ChannelXY{int16_t(((k - 1) % 10) * pitch), int16_t(((k - 1) / 10) * pitch)};
    n_site_columns = 10;
  }
  make_channel_neighbours();
  order_channels_by_position(1.0f);
  make_near_channels();
  if (!continuous)
    for (int32_t c = 1; c <= n_channels; ++c) channel_group[c] = c;

  n_clusters = 0;
  for (int32_t i = 1; i <= n_events; ++i) n_clusters = std::max(n_clusters, event_cluster[i]);
  if (n_clusters == 1)
    add_message("There is one cluster");
  else
    add_message("There are " + int_text(n_clusters, 4) + " clusters");
  template_window_end_ms = float(S) * 1000.0f / (2.0f * float(sampling_frequency));
  template_window_start_ms = -template_window_end_ms;
  set_template_length();
  make_nev_cluster_templates();
  if (progress) progress->set_int(progress_id, 100);
  current_cluster = 1;
  platform::run_log_write("Allocating memory for " + std::to_string(n_samples) + " voltage samples");
  // The .nev export copies this file until a .nev export writes another.
  nev_file_path = path;
  failed = false;
}
