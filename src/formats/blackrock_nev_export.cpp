// Blackrock NEV export. The copy streams the source in large pieces of
// whole packets through the program's file writer (temporary file beside
// the target, every write checked, rename last), so a failure leaves both
// the source and an existing target untouched. Packets are paired with
// events through the channel map, as the reader placed them, in the layout
// the recording was read in. In the layout of waveform records packet k of
// an electrode is its record k, which holds the events whose record
// (event_slot_record: the record each was read from or detected in) is k,
// however they were realigned since. In the layout at the waveforms' times
// a packet's slot holds its own event (the event that keeps the time it
// was read at, initial_event_time = slot start + S div 2) and the events
// that lie in slot .. slot + S and are no other packet's own. A packet
// takes the unit of the cluster of its record's first event in a cluster
// (record_unit_event), 0 when none of its events is in one, 255 when it
// holds none. Reads the event list, the clusters, their template channels,
// channel_map, samples_per_event, the recorded layout and nev_file_path;
// writes nev_file_path, recording_file_path and export_file_name, and
// forgets the paths of the files read for the recording the copy replaces.
#include "formats/blackrock_nev_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/state_lock.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "core/written_recording.h"
#include "formats/blackrock_nev.h"
#include "formats/byte_file.h"
#include "formats/le_fields.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

namespace {

constexpr size_t nev_comment_offset = 76;
constexpr size_t nev_comment_bytes = 256;
const char nev_mark_text[] = "Created by Brindlewick";

// Program channel of electrode p, as the reader mapped it (0: not used).
int32_t program_channel_of(int32_t p) {
  if (p < 1 || p > max_channels) return 0;
  int32_t c = no_config_file ? p : channel_map[p];
  return (c >= 1 && c <= n_channels) ? c : 0;
}

// The events of each record of each channel, in the layout of waveform
// records: record k of a channel is its k-th packet.
struct RecordEvents {
  struct Key {
    int32_t channel;
    int64_t record;
    bool operator<(const Key& o) const { return channel != o.channel ? channel < o.channel : record < o.record; }
  };
  std::vector<Key> keys;      // ordered by channel, record and event
  std::vector<int32_t> event;  // the event of each key

  void build() {
    std::vector<std::pair<Key, int32_t>> entries;
    for (int32_t i = 1; i <= n_events; ++i) {
      const int64_t k = event_slot_record(i);
      if (k >= 1) entries.push_back({{event_channel[i], k}, i});
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    for (const auto& [key, i] : entries) {
      keys.push_back(key);
      event.push_back(i);
    }
  }
  // The event whose unit record k of channel c takes (0 when the record
  // holds none).
  int32_t of_record(int32_t c, int64_t k) const {
    const auto [b, e] = std::equal_range(keys.begin(), keys.end(), Key{c, k});
    return record_unit_event(event.data() + (b - keys.begin()), size_t(e - b));
  }
};

// A waveform packet of a read electrode: its program channel and its slot
// start in the layout at the waveforms' times.
struct WavePacket {
  int32_t channel;
  int64_t slot;
};

// The event each packet takes in the layout at the waveforms' times, from
// the packets of the whole file. A packet's own event is an event of its
// channel that keeps the time it was read at (initial_event_time, its slot
// start + S div 2); packets that share a time stamp take one each, in file
// and list order. Its slot also holds the events of its channel whose
// positions lie in slot .. slot + S and that are no other packet's own
// (detected events, lists without read times). Of these the packet takes
// the one record_unit_event chooses.
std::vector<int32_t> events_of_packets_at_their_times(const std::vector<WavePacket>& packets, int32_t S) {
  // Events keyed by channel, a time (read or present) and number.
  struct ChannelTime {
    int32_t channel, time, event;
    bool operator<(const ChannelTime& o) const {
      return channel != o.channel ? channel < o.channel : time != o.time ? time < o.time : event < o.event;
    }
  };
  // Own events: the events read at each time.
  std::vector<ChannelTime> read_at;
  for (int32_t i = 1; i <= n_events; ++i)
    if (initial_event_time[i] != 0) read_at.push_back({event_channel[i], initial_event_time[i], i});
  std::sort(read_at.begin(), read_at.end());
  std::vector<char> taken(read_at.size(), 0);
  std::vector<int32_t> own(packets.size(), 0);
  std::vector<int64_t> own_packet(size_t(std::max(n_events, 0)) + 1, -1);
  for (size_t n = 0; n < packets.size(); ++n) {
    const int64_t time = packets[n].slot + S / 2;
    if (time < INT32_MIN || time > INT32_MAX) continue;
    auto it = std::lower_bound(read_at.begin(), read_at.end(), ChannelTime{packets[n].channel, int32_t(time), 0});
    for (; it != read_at.end() && it->channel == packets[n].channel && it->time == time; ++it) {
      char& t = taken[size_t(it - read_at.begin())];
      if (t) continue;
      t = 1;
      own[n] = it->event;
      own_packet[size_t(it->event)] = int64_t(n);
      break;
    }
  }
  // The events of each channel by position (ties by number).
  std::vector<ChannelTime> by_position;
  for (int32_t i = 1; i <= n_events; ++i) by_position.push_back({event_channel[i], event_time[i], i});
  std::sort(by_position.begin(), by_position.end());
  std::vector<int32_t> chosen(packets.size(), 0), in_slot;
  for (size_t n = 0; n < packets.size(); ++n) {
    const int32_t c = packets[n].channel;
    in_slot.clear();
    if (own[n] != 0) in_slot.push_back(own[n]);
    const int64_t from = packets[n].slot, to = packets[n].slot + S;
    if (from <= INT32_MAX && to >= INT32_MIN) {
      const int32_t first = int32_t(std::max<int64_t>(from, INT32_MIN)), last = int32_t(std::min<int64_t>(to, INT32_MAX));
      auto it = std::lower_bound(by_position.begin(), by_position.end(), ChannelTime{c, first, 0});
      for (; it != by_position.end() && it->channel == c && it->time <= last; ++it)
        if (own_packet[size_t(it->event)] < 0) in_slot.push_back(it->event);
    }
    chosen[n] = record_unit_event(in_slot.data(), in_slot.size());
  }
  return chosen;
}

}  // namespace

void nev_units_of_clusters(std::vector<int32_t>& unit_of_cluster, std::vector<int32_t>& clusters_on_channel) {
  const int32_t nk = std::clamp(n_clusters, 0, max_cluster_capacity);
  unit_of_cluster.assign(size_t(nk) + 1, 0);
  clusters_on_channel.assign(size_t(max_channels) + 1, 0);
  // Centre channels; clusters without a template take the channel that
  // holds most of their events (the lowest of equal counts).
  std::vector<int32_t> centre(size_t(nk) + 1, 0);
  std::vector<char> needs_events(size_t(nk) + 1, 0);
  bool any = false;
  for (int32_t k = 1; k <= nk; ++k) {
    if (template_channels.allocated() && n_template_channels[k] > 0) {
      centre[size_t(k)] = template_channels(k, 1);
    } else {
      needs_events[size_t(k)] = 1;
      any = true;
    }
  }
  if (any) {
    std::map<std::pair<int32_t, int32_t>, int64_t> count;  // (cluster, channel)
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t k = event_cluster[i];
      if (k >= 1 && k <= nk && needs_events[size_t(k)]) ++count[{k, event_channel[i]}];
    }
    std::vector<int64_t> best(size_t(nk) + 1, 0);
    for (const auto& [key, n] : count)
      if (n > best[size_t(key.first)]) {
        best[size_t(key.first)] = n;
        centre[size_t(key.first)] = key.second;
      }
  }
  for (int32_t k = 1; k <= nk; ++k) {
    int32_t c = centre[size_t(k)];
    if (c < 1 || c > max_channels) continue;
    unit_of_cluster[size_t(k)] = ++clusters_on_channel[size_t(c)];
  }
}

void mark_nev_comment(unsigned char* comment) {
  static const unsigned char signature[] = {'d', ' ', 'b', 'y', ' ', 'B', 'r'};
  const unsigned char* end = comment + nev_comment_bytes;
  if (std::search(static_cast<const unsigned char*>(comment), end, signature, signature + 7) != end) return;
  const size_t room = 254 - (sizeof(nev_mark_text) - 1);  // 232
  const unsigned char* nul = std::find(comment, comment + room, '\0');
  if (nul == comment + room) return;
  size_t at = size_t(nul - comment);
  comment[at] = '\r';
  comment[at + 1] = '\n';
  std::memcpy(comment + at + 2, nev_mark_text, sizeof(nev_mark_text));  // with its NUL
}

bool copy_nev_with_units(const std::string& source, const std::string& target, std::string& reason,
                         platform::Dialog* progress, int progress_id) {
  reason.clear();
  ByteFile in;
  std::string open_reason;
  if (!in.open(source, open_reason)) {
    reason = "the .nev file " + source + " cannot be opened";
    return false;
  }
  unsigned char head[nev_basic_header_bytes];
  if (!in.read_exact(head, nev_basic_header_bytes) || std::memcmp(head, "NEURALEV", 8) != 0) {
    reason = source + " is not a NEV file";
    return false;
  }
  const int32_t B = le_i32(head + 16);
  const int32_t resolution = le_i32(head + 20);
  const int32_t X = le_i32(head + 332);
  if (B <= nev_packet_header_bytes + 1 || B > nev_max_packet_bytes || resolution <= 0 || X < 0 ||
      int64_t(X) * nev_extended_header_bytes > in.remaining()) {
    reason = source + " has damaged headers";
    return false;
  }
  const int32_t S = (B - nev_packet_header_bytes) / 2;
  std::vector<int32_t> unit_of_cluster, clusters_on_channel;
  nev_units_of_clusters(unit_of_cluster, clusters_on_channel);
  if (progress) progress->set_int(progress_id, 0);

  platform::FileWriter out;
  if (!out.open(target)) {
    reason = out.error();
    return false;
  }
  mark_nev_comment(head + nev_comment_offset);
  out.write(head, nev_basic_header_bytes);
  std::vector<unsigned char> ext(size_t(X) * nev_extended_header_bytes);
  if (!in.read_exact(ext.data(), int64_t(ext.size()))) {
    reason = source + " cannot be read";
    return false;
  }
  for (int32_t i = 0; i < X; ++i) {
    unsigned char* e = ext.data() + size_t(i) * nev_extended_header_bytes;
    if (std::memcmp(e, "NEUEVWAV", 8) != 0) continue;
    int32_t c = program_channel_of(le_i16(e + 8));
    if (c != 0) e[8 + 12] = uint8_t(clusters_on_channel[size_t(c)] & 0xFF);
  }
  out.write(ext.data(), ext.size());
  if (progress) progress->set_int(progress_id, 2);

  // Electrodes the reader read: those of its "NEUEVWAV" headers.
  int32_t n_electrodes = 0;
  for (int32_t i = 0; i < X; ++i) {
    const unsigned char* e = ext.data() + size_t(i) * nev_extended_header_bytes;
    if (std::memcmp(e, "NEUEVWAV", 8) == 0) n_electrodes = std::max<int32_t>(n_electrodes, le_i16(e + 8));
  }
  // The program channel of a packet whose unit the copy sets (0: copied
  // as it is).
  auto waveform_channel = [n_electrodes](const unsigned char* pk) {
    const int32_t p = le_i16(pk + 4);
    return (p >= 1 && p <= n_electrodes) ? program_channel_of(p) : 0;
  };
  // The layout the recording was read in decides the pairing.
  const bool continuous = !event_times_from_time_stamps();
  RecordEvents by_record;
  std::vector<int32_t> event_of_packet;  // continuous: per waveform packet of a read electrode, in file order
  if (continuous) {
    // Packets of one time stamp and slots that overlap share events: the
    // packets of the whole file are paired before the copy.
    const int64_t data_start = in.position();
    std::vector<WavePacket> packets;
    unsigned char pk[nev_packet_header_bytes];
    for (int64_t at = data_start; at + B <= in.size(); at += B) {
      in.seek(at);
      if (!in.read_exact(pk, nev_packet_header_bytes)) {
        reason = source + " cannot be read";
        return false;
      }
      if (int32_t c = waveform_channel(pk))
        packets.push_back({c, nev_continuous_slot_start(le_u32(pk), sampling_frequency, resolution)});
    }
    in.seek(data_start);
    event_of_packet = events_of_packets_at_their_times(packets, S);
  } else {
    by_record.build();
  }
  std::vector<int32_t> counted(size_t(max_channels) + 1, 0);
  size_t waveform_packets = 0;
  const int64_t per_piece = std::max<int64_t>(1, (int64_t(4) << 20) / B);
  std::vector<unsigned char> buf(size_t(std::min<int64_t>(per_piece, std::max<int64_t>(1, in.remaining() / B)) * B));
  const int64_t packets_per_buf = int64_t(buf.size()) / B;
  int last_position = 2;
  while (in.remaining() > 0 && !out.failed()) {
    int64_t got = in.read(buf.data(), packets_per_buf * B);
    if (got <= 0) {
      reason = source + " cannot be read";
      return false;
    }
    const int64_t whole = got / B;
    for (int64_t n = 0; n < whole; ++n) {
      unsigned char* pk = buf.data() + n * B;
      int32_t p = le_i16(pk + 4);
      if (p == 0) continue;
      if (p < 0 || p > n_electrodes) {
        platform::run_log_write("Unrecognised packet id = " + std::to_string(p));
        continue;
      }
      int32_t c = waveform_channel(pk);
      if (c == 0) continue;
      int64_t slot = 0;
      int32_t i = 0;
      if (continuous) {
        slot = nev_continuous_slot_start(le_u32(pk), sampling_frequency, resolution);
        const size_t w = waveform_packets++;
        i = w < event_of_packet.size() ? event_of_packet[w] : 0;
      } else {
        const int32_t k = ++counted[size_t(c)];
        slot = nev_event_slot_start(k, S);
        i = by_record.of_record(c, k);
      }
      int32_t unit = 255;
      if (i != 0) {
        int32_t k = event_cluster[i];
        unit = (k >= 1 && k < int32_t(unit_of_cluster.size())) ? unit_of_cluster[size_t(k)] : 0;
      }
      pk[6] = uint8_t(unit & 0xFF);
      int position = n_samples > 0 ? int(std::trunc(double(slot) * 100.0 / double(n_samples))) : 0;
      if (progress && position > last_position && position <= 100) {
        progress->set_int(progress_id, position);
        last_position = position;
      }
    }
    out.write(buf.data(), size_t(got));  // a cut last packet is copied as it is
  }
  in.close();
  if (!out.commit()) {
    reason = out.error();
    return false;
  }
  if (progress) progress->set_int(progress_id, 100);
  return true;
}

void write_blackrock_nev_file(bool& saved, platform::Dialog* progress, int progress_id) {
  saved = false;
  platform::FileDialogRequest req;
  req.save = true;
  req.title = "Save sorted spikes as a Blackrock .nev file";
  req.filters = {{"Blackrock (Utah array) (*.NEV)", "*.nev"}, {"All files(*.*)", "*.*"}};
  req.filter_index = 1;
  req.initial_path = data_file_path;
  req.default_extension = "nev";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return;
  if (const std::string refusal = export_path_refusal(a.path); !refusal.empty()) {
    platform::run_log_write("Blackrock .nev export refused: " + refusal);
    platform::message_box(refusal, "Export sorted data", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  data_file_path = a.path;
  std::string target = a.path;
  std::string reason;
  if (!copy_nev_with_units(nev_file_path, target, reason, progress, progress_id)) {
    platform::run_log_write("Blackrock .nev export failed: " + reason);
    platform::message_box("Error saving Blackrock .nev data", "Export sorted data",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  std::error_code ec;
  bool same = std::filesystem::equivalent(target, recording_file_path, ec) && !ec;
  {
    // The autosave reads the recording file and its note with the state held.
    SortingStateLock state;
    if (!same) recording_file_path = target;
    // Its samples are those of the file copied, with no filter step.
    note_written_recording(recording_file_path, format_nev, 0, false);
    if (!same) forget_source_paths_after_export("");
  }
  if (!same) {
    platform::set_frame_title("Brindlewick  -  " + target);
    if (program_hooks.update_recent_file_list) program_hooks.update_recent_file_list();
  }
  platform::message_box("Blackrock .nev recording data saved", "Save sorted spikes",
                        platform::mb_ok | platform::mb_icon_information);
  // The next .nev export copies this file, which holds the sort.
  nev_file_path = target;
  saved = true;
  export_file_name = target;
}
