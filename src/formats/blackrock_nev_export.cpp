// Blackrock NEV export. The copy streams the source in large pieces of
// whole packets through the program's file writer (temporary file beside
// the target, every write checked, rename last), so a failure leaves both
// the source and an existing target untouched. Packets are paired with
// events through the channel map, as the reader placed them. In the layout
// of waveform records each packet is record k of its electrode, and its
// event is the first event of that channel whose record (event_slot_record:
// the record it was read from or detected in) is k, however the event was
// realigned since. In the layout at the waveforms' times an event that
// keeps the time it was read at (initial_event_time, its packet's slot
// start + S div 2) names its packet; the others are found by the slot
// window, in a per-channel index of event times. Reads the event list, the
// clusters, their template channels, channel_map, samples_per_event and
// the layout preference; writes recording_file_path and export_file_name.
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
#include "core/stage_hooks.h"
#include "core/template_settings.h"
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

// The events that keep the time they were read at, ordered by channel,
// that time and list position; each is handed to one packet only.
struct ReadTimeIndex {
  struct Entry {
    int32_t channel, time, event;
  };
  std::vector<Entry> entries;
  std::vector<char> taken;

  void build() {
    for (int32_t i = 1; i <= n_events; ++i)
      if (initial_event_time[i] != 0) entries.push_back({event_channel[i], initial_event_time[i], i});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.channel != b.channel ? a.channel < b.channel : a.time != b.time ? a.time < b.time : a.event < b.event;
    });
    taken.assign(entries.size(), 0);
  }
  // The first event not yet taken of channel c read at `time` (0 when
  // there is none).
  int32_t take(int32_t c, int64_t time) {
    if (time < INT32_MIN || time > INT32_MAX) return 0;
    auto it = std::lower_bound(entries.begin(), entries.end(), Entry{c, int32_t(time), 0},
                               [](const Entry& a, const Entry& b) {
                                 return a.channel != b.channel ? a.channel < b.channel : a.time < b.time;
                               });
    for (; it != entries.end() && it->channel == c && it->time == time; ++it) {
      char& t = taken[size_t(it - entries.begin())];
      if (!t) {
        t = 1;
        return it->event;
      }
    }
    return 0;
  }
};

// The events of each channel ordered by time (ties by list position).
struct ChannelEventIndex {
  std::vector<int64_t> start;  // channel c's entries are start[c] .. start[c + 1] - 1
  std::vector<int32_t> event;  // event numbers
  std::vector<int32_t> time;   // their event_time

  void build() {
    const int32_t nc = std::max(n_channels, 0);
    start.assign(size_t(nc) + 2, 0);
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t c = event_channel[i];
      if (c >= 1 && c <= nc) ++start[size_t(c) + 1];
    }
    for (int32_t c = 1; c <= nc + 1; ++c) start[size_t(c)] += start[size_t(c) - 1];
    event.assign(size_t(start[size_t(nc) + 1]), 0);
    std::vector<int64_t> next(start.begin(), start.end());
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t c = event_channel[i];
      if (c >= 1 && c <= nc) event[size_t(next[size_t(c)]++)] = i;
    }
    for (int32_t c = 1; c <= nc; ++c)
      std::stable_sort(event.begin() + start[size_t(c)], event.begin() + start[size_t(c) + 1],
                       [](int32_t a, int32_t b) { return event_time[a] < event_time[b]; });
    time.resize(event.size());
    for (size_t k = 0; k < event.size(); ++k) time[k] = event_time[event[k]];
  }

  // The first event of the list on channel c whose time lies in
  // from..from + width (0 when there is none).
  int32_t first_within(int32_t c, int64_t from, int64_t width) const {
    if (c < 1 || size_t(c) + 1 >= start.size()) return 0;
    auto b = time.begin() + start[size_t(c)], e = time.begin() + start[size_t(c) + 1];
    auto it = std::lower_bound(b, e, from, [](int32_t t, int64_t v) { return int64_t(t) < v; });
    int32_t best = 0;
    for (; it != e && int64_t(*it) <= from + width; ++it) {
      int32_t i = event[size_t(it - time.begin())];
      if (best == 0 || i < best) best = i;
    }
    return best;
  }
};

// The first event (by list position) of each record of each channel, in
// the layout of waveform records.
struct RecordEventIndex {
  struct Entry {
    int32_t channel;
    int64_t record;
    int32_t event;
  };
  std::vector<Entry> entries;

  void build() {
    for (int32_t i = 1; i <= n_events; ++i) {
      const int64_t k = event_slot_record(i);
      if (k >= 1) entries.push_back({event_channel[i], k, i});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.channel != b.channel ? a.channel < b.channel : a.record != b.record ? a.record < b.record : a.event < b.event;
    });
  }
  // The first event of record k of channel c (0 when there is none).
  int32_t first_of(int32_t c, int64_t k) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), Entry{c, k, 0}, [](const Entry& a, const Entry& b) {
      return a.channel != b.channel ? a.channel < b.channel : a.record < b.record;
    });
    return (it != entries.end() && it->channel == c && it->record == k) ? it->event : 0;
  }
};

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
    reason = "the recording file " + source + " cannot be opened";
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

  const bool continuous = treat_event_based_as_continuous;
  ReadTimeIndex by_read_time;
  ChannelEventIndex index;
  RecordEventIndex by_record;
  if (continuous) {
    by_read_time.build();
    index.build();
  } else {
    by_record.build();
  }
  std::vector<int32_t> counted(size_t(max_channels) + 1, 0);
  // Electrodes the reader read: those of its "NEUEVWAV" headers.
  int32_t n_electrodes = 0;
  for (int32_t i = 0; i < X; ++i) {
    const unsigned char* e = ext.data() + size_t(i) * nev_extended_header_bytes;
    if (std::memcmp(e, "NEUEVWAV", 8) == 0) n_electrodes = std::max<int32_t>(n_electrodes, le_i16(e + 8));
  }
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
      int32_t c = program_channel_of(p);
      if (c == 0) continue;
      int64_t slot = 0;
      int32_t i = 0;
      if (continuous) {
        slot = nev_continuous_slot_start(le_u32(pk), sampling_frequency, resolution);
        i = by_read_time.take(c, slot + S / 2);
        if (i == 0) i = index.first_within(c, slot, S);
      } else {
        const int32_t k = ++counted[size_t(c)];
        slot = nev_event_slot_start(k, S);
        i = by_record.first_of(c, k);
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
  data_file_path = a.path;
  std::string target = a.path;
  std::string reason;
  if (!copy_nev_with_units(recording_file_path, target, reason, progress, progress_id)) {
    platform::run_log_write("Blackrock .nev export failed: " + reason);
    platform::message_box("Error saving Blackrock .nev data", "Export sorted data",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  std::error_code ec;
  bool same = std::filesystem::equivalent(target, recording_file_path, ec) && !ec;
  if (!same) {
    recording_file_path = target;
    platform::set_frame_title("Brindlewick  -  " + target);
    if (program_hooks.update_recent_file_list) program_hooks.update_recent_file_list();
  }
  platform::message_box("Blackrock .nev recording data saved", "Save sorted spikes",
                        platform::mb_ok | platform::mb_icon_information);
  saved = true;
  export_file_name = target;
}
