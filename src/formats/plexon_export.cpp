// The Plexon .plx export: the unit numbering of the clusters, the new file
// written from the recording model (for an event-based recording laid out
// in records, from its waveform records, each at its own time stamp), the
// copy of the file read with new units, and the two ways of finding the
// cluster of each waveform of an event-based recording. Every file goes
// through the program's file writer: the target (possibly the file copied
// from) is replaced only when the new file is complete. Reads the
// recording model (the records' time-stamp table and the reader's clock
// among it), the event list, the clusters and the template window; writes
// timestamp_cluster_map2, n_tetrodes (non-tetrode recordings),
// recording_file_path, plx_file_path (a copy becomes the .plx later
// exports copy), export_file_name and the electrode configuration file
// beside the file written.
#include "formats/plexon_export.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <queue>

#include "conditioning/filter_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "core/written_recording.h"
#include "formats/byte_file.h"
#include "formats/file_clusters.h"
#include "formats/le_bytes.h"
#include "formats/plexon_blocks.h"
#include "formats/plexon_export_config.h"
#include "formats/plexon_reader.h"
#include "numerics/fixed_text.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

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

int16_t saturated(double v) {
  if (!(v >= -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return int16_t(v);
}

// Samples a copy brought to another scale that the 16 bits cannot hold:
// clipped to the range, counted by the channel they belong to, and said.
struct ClippedSamples {
  std::map<std::pair<int32_t, int32_t>, int64_t> by_channel;  // (file channel, program channel): 0 when none
  int64_t total = 0;
  // v (a whole number) saturated, counted when it lay outside the range.
  int16_t take(double v, int32_t file_channel, int32_t program_channel) {
    const int16_t s = saturated(v);
    if (double(s) != v) {
      ++by_channel[{file_channel, program_channel}];
      ++total;
    }
    return s;
  }
  // "12 of file channel 1 (program channel 1), 3 of ...", each channel
  // named as `kind` (with its program channel where it has one).
  std::string channels(const std::string& kind) const {
    std::string text;
    for (const auto& [c, n] : by_channel) {
      text += (text.empty() ? "" : ", ") + std::to_string(n) + " of " + kind + " " + std::to_string(c.first);
      if (c.second > 0) text += " (program channel " + std::to_string(c.second) + ")";
    }
    return text;
  }
};

// Sample of the voltage record, 0 outside it.
int16_t sample_at(int64_t t, int32_t c) {
  if (c < 1 || c > n_channels || t < -voltage_pre_samples || t > max_vd_samples) return 0;
  return voltage_data(t, c);
}

void put_samples(std::vector<unsigned char>& out, const std::vector<int16_t>& v) {
  size_t at = out.size();
  out.resize(at + 2 * v.size());
  for (size_t j = 0; j < v.size(); ++j) le::put16(out.data() + at + 2 * j, v[j]);
}

// Spike and waveform counts per (DSP channel, unit) as the file header's
// two count tables hold them.
struct CountTables {
  std::vector<int32_t> timestamps = std::vector<int32_t>(plx_count_table_channels * plx_count_table_units, 0);
  std::vector<int32_t> waveforms = timestamps;
  void count(int32_t channel, int32_t unit, int32_t n_waveforms) {
    if (channel < 0 || channel >= plx_count_table_channels || unit < 0 || unit >= plx_count_table_units) return;
    size_t e = size_t(plx_count_table_units * channel + unit);
    ++timestamps[e];
    waveforms[e] += std::max(n_waveforms, 0);
  }
  void put(unsigned char* header) const {
    for (int32_t c = 0; c < plx_count_table_channels; ++c)
      for (int32_t u = 0; u < plx_count_table_units; ++u) {
        size_t e = size_t(plx_count_table_units * c + u);
        le::put32(header + plx_count_offset(plx_timestamp_counts_offset, c, u), timestamps[e]);
        le::put32(header + plx_count_offset(plx_waveform_counts_offset, c, u), waveforms[e]);
      }
  }
};

}  // namespace

namespace {

// The date of a new file's header: the recording's when it has one, else
// the moment of the export.
void plexon_header_date(PlxFileHeader& h) {
  const bool known = recording_year >= 1900 && recording_year <= 9999 && recording_month >= 1 &&
                     recording_month <= 12 && recording_day >= 1 && recording_day <= 31;
  if (known) {
    h.year = recording_year;
    h.month = recording_month;
    h.day = recording_day;
    h.hour = std::clamp(recording_hour, 0, 23);
    h.minute = std::clamp(recording_minute, 0, 59);
    h.second = std::clamp(recording_second, 0, 59);
    return;
  }
  // A recording without a date (other readers refuse the year 0): the
  // moment of the export.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  h.year = local.tm_year + 1900;
  h.month = local.tm_mon + 1;
  h.day = local.tm_mday;
  h.hour = local.tm_hour;
  h.minute = local.tm_min;
  h.second = std::min(local.tm_sec, 59);
}

}  // namespace

PlxUnits plexon_units(bool by_group) {
  PlxUnits u;
  u.centre = cluster_centre_channels();
  u.unit.assign(u.centre.size(), 0);
  u.units_per_channel.assign(size_t(max_channels) + 1, 0);
  std::vector<int32_t> in_group(size_t(max_channels) + 1, 0);
  for (int32_t k = 1; k < int32_t(u.centre.size()); ++k) {
    int32_t h = u.centre[size_t(k)];
    if (h < 1 || h > max_channels) continue;
    int32_t g = (by_group && electrode_type == 4) ? channel_group[h] : h;
    if (g < 1 || g > max_channels) g = h;
    u.unit[size_t(k)] = ++in_group[size_t(g)];
    ++u.units_per_channel[size_t(h)];
  }
  return u;
}

int32_t file_channel_of_channel(int32_t c) {
  for (int32_t f = 1; f <= max_channels; ++f)
    if (channel_map[f] == c) return f;
  return -1;
}

// ------------------------------------------------------------------ the new file

namespace {

// The maximum magnitude (a 16-bit field, 1..32767 mV) and gain (at least 1)
// that state uv best: for each magnitude m the gain nearest
// at_gain_1(m) / uv (the scale stated at gain 1 divided by the one wanted),
// the pair of least error_of(m, gain) kept in f. The least error, infinity
// when no magnitude has a gain in range.
template <class AtGain1, class Error>
double nearest_magnitude_and_gain(float uv, AtGain1 at_gain_1, Error error_of, PlxScaleFields& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int32_t m = 1; m <= 32767; ++m) {
    const double gain = std::round(at_gain_1(m) / double(uv));
    if (!(gain >= 1.0 && gain <= 2147483520.0)) continue;
    const double e = error_of(m, int32_t(gain));
    if (e < best) {
      best = e;
      f.max_magnitude_mv = m;
      f.gain = int32_t(gain);
    }
  }
  return best;
}

}  // namespace

bool plx_scale_fields(float uv, PlxScaleFields& f, std::string& reason) {
  f = PlxScaleFields{};
  if (!std::isfinite(uv) || !(uv > 0.0f)) {
    reason = "the voltage scale is not a positive number";
    return false;
  }
  // The larger error of the two formulas the fields go to (the slow and
  // the spike channels').
  const auto error_of = [uv](int32_t magnitude, int32_t gain) {
    const float slow = plx_slow_scale_uv(105, gain, 1, magnitude, 16);
    const float spike = plx_spike_scale_uv(105, gain, 1, magnitude, 16);
    return std::max(std::fabs(double(slow) - double(uv)), std::fabs(double(spike) - double(uv))) / double(uv);
  };
  // The usual fields: a maximum magnitude of 5000 mV and the gain that
  // gives the scale back, as near as an integer gain allows.
  const float g = std::trunc(5000.0f * 1000.0f / (uv * 32768.0f));
  f.gain = int32_t(std::clamp(g, 1.0f, 2147483520.0f));
  f.max_magnitude_mv = 5000;
  if (error_of(f.max_magnitude_mv, f.gain) <= plx_scale_tolerance) return true;
  // A scale they cannot state (above 152.6 µV per unit the gain would be
  // below 1): the magnitude and gain that state it best.
  const double best = nearest_magnitude_and_gain(
      uv, [](int32_t m) { return double(m) * 1000.0 / 32768.0; }, error_of, f);
  if (best <= plx_scale_tolerance) return true;
  reason = "its voltage scale of " + std::to_string(uv) +
           " \xB5V per A/D unit cannot be stated in a .plx file (16-bit slow channels state at most " +
           std::to_string(plx_slow_scale_uv(105, 1, 1, 32767, 16)) + " \xB5V per unit)";
  return false;
}

namespace {

// Opens the new file for writing; on failure the reason and the run-log line.
bool open_new_file(platform::FileWriter& out, const std::string& path, std::string& reason) {
  if (out.open(path)) return true;
  reason = out.error();
  platform::run_log_write("Error opening unit 20");
  return false;
}

// The fields of every new file's header: the clock and the waveforms'
// length are the caller's, the count tables and the event table too.
PlxFileHeader new_file_header(const PlxScaleFields& scale) {
  PlxFileHeader h;
  h.magic = plx_magic;
  h.version = 105;
  h.comment = "Plexon file exported by Brindlewick";
  h.n_dsp_channels = n_channels;
  h.n_event_channels = 0;
  h.n_slow_channels = n_channels;
  h.points_pre_threshold = int32_t(std::trunc(float(sampling_frequency) * template_window_start_ms / -1000.0f));
  plexon_header_date(h);
  h.waveform_freq = sampling_frequency;
  h.trodalness = electrode_type == 4 ? 4 : 1;
  h.data_trodalness = 1;
  h.bits_per_spike_sample = 16;
  h.bits_per_slow_sample = 16;
  // The spike waveforms are samples of the voltage record: their channels
  // state its scale with the fields of the slow channels.
  h.max_spike_magnitude_mv = scale.max_magnitude_mv;
  h.max_slow_magnitude_mv = scale.max_magnitude_mv;
  h.spike_preamp_gain = 1;
  return h;
}

// The channel headers of a new file, units[c] the units of channel c, then
// its slow channel headers. False (the run log told) when they cannot be
// written.
bool write_new_file_channels(platform::FileWriter& out, const PlxScaleFields& scale,
                             const std::vector<int32_t>& units, std::string& reason) {
  for (int32_t c = 1; c <= n_channels; ++c) {
    PlxChannelHeader ch;
    ch.name = ch.signal_name = plx_signal_name(c);
    ch.channel = c;
    ch.waveform_rate = 100;
    ch.signal_number = c;
    ch.reference = c;
    ch.gain = scale.gain;
    ch.filter = 4;
    ch.threshold = 122;
    ch.sorting_method = 1;
    ch.n_units = c < int32_t(units.size()) ? units[size_t(c)] : 0;
    ch.sort_width = 26;
    put_plx_channel_header(ch);
    out.write(ch.raw.data(), plx_channel_header_bytes);
  }
  // The gain that, with the header's maximum magnitude and 16 bits, makes
  // the reader's version-105 formulas give uv_per_bit back.
  const int32_t slow_gain = scale.gain;
  for (int32_t c = 1; c <= n_channels; ++c) {
    PlxSlowHeader s;
    s.name = plx_signal_name(c);
    s.channel = c - 1;
    s.ad_frequency = sampling_frequency;
    s.gain = slow_gain;
    s.enabled = 1;
    s.preamp_gain = 1;
    s.spike_channel = c;
    s.comment = plx_position_comment(channel_xy[c].x, channel_xy[c].y);
    put_plx_slow_header(s);
    out.write(s.raw.data(), plx_slow_header_bytes);
  }
  if (out.failed()) {
    platform::run_log_write("Error opening unit 20");
    reason = out.error();
    return false;
  }
  return true;
}

// A spike block of one waveform.
void put_spike_block(std::vector<unsigned char>& block, int64_t ticks, int32_t channel, int32_t unit,
                     const std::vector<int16_t>& samples) {
  PlxBlockHeader b;
  b.type = plx_spike_block;
  set_plx_block_timestamp(b, ticks);
  b.channel = channel;
  b.unit = unit;
  b.n_waveforms = 1;
  b.n_samples = int32_t(samples.size());
  block.assign(plx_block_header_bytes, 0);
  put_plx_block_header(b, block.data());
  put_samples(block, samples);
}

// ---- the spike-only file of an event-based recording read in records
//
// Its waveforms are not samples at their times but records, each with its
// own time stamp: the file holds one spike block per record (a group of
// four, one per channel of its tetrode, on a tetrode recording) at that
// stamp on the source's clock, so that it reads back as the recording it
// was written from, record for record.

// A block's time stamp: 48 bits, the upper 16 signed.
constexpr int64_t plx_stamp_limit = int64_t(1) << 47;

struct RecordBlock {
  int32_t column = 0;    // its channel, or its tetrode
  int64_t record = 0;    // its number in the column, from 1
  int64_t ticks = 0;     // its time stamp on the file's clock
  int32_t channel = 0;   // its own channel (a tetrode group's first block)
  int32_t unit = 0;      // the unit of its first clustered event, 0 when none
};

struct SpikeOnlyPlan {
  int32_t ad_frequency = 1000000;
  bool tetrode = false;
  std::vector<RecordBlock> records;  // in the file's order
  int64_t last_ticks = 0;
  int64_t events_without_record = 0;
};

// The channels of tetrode g, its own channel first.
std::array<int32_t, 4> group_channels(int32_t g, int32_t own) {
  std::array<int32_t, 4> c{};
  size_t n = 0;
  c[n++] = own;
  for (int32_t m = 4 * g - 3; m <= 4 * g; ++m)
    if (m != own) c[n++] = m;
  return c;
}

// Every record of the recording in memory, its time stamp on the clock of
// the file (the .nev's own ticks, when the reader kept the stamps as such
// ticks, at most 10^6 a second; else µs), its own channel and unit. False
// with the reason when a record's stamp does not fit a block or the
// recording holds no record.
bool plan_spike_only_file(SpikeOnlyPlan& plan, std::string& reason) {
  plan = SpikeOnlyPlan{};
  plan.tetrode = electrode_type == 4;
  if (samples_per_event < 1 || samples_per_event > 32767) {
    reason = "its waveform records hold " + std::to_string(samples_per_event) + " samples each";
    return false;
  }
  const bool file_ticks = stamp_placement == StampPlacement::file_ticks && stamp_ticks_per_second >= 1 &&
                          stamp_ticks_per_second <= 1000000;
  plan.ad_frequency = file_ticks ? int32_t(stamp_ticks_per_second) : 1000000;
  const int32_t columns = plan.tetrode ? std::min(n_channels / 4, 16) : n_channels;
  const auto column_name = [&](int32_t g) {
    return (plan.tetrode ? "tetrode " : "channel ") + std::to_string(g);
  };

  // The records of each column, one after the other.
  std::vector<int64_t> first(size_t(std::max(columns, 0)) + 2, 0);
  for (int32_t g = 1; g <= columns; ++g) first[size_t(g) + 1] = first[size_t(g)] + column_record_count(g);
  const int64_t n_records = first[size_t(std::max(columns, 0)) + 1];
  if (n_records < 1) {
    reason = "the recording in memory keeps no time stamp of its waveform records";
    return false;
  }
  // The events of each record, in list order.
  const auto record_of = [&](int32_t i) -> int64_t {
    const int32_t g = time_stamp_column(event_channel[i]);
    const int64_t k = event_slot_record(i);
    if (g < 1 || g > columns || k < 1 || k > first[size_t(g) + 1] - first[size_t(g)]) return -1;
    return first[size_t(g)] + k - 1;
  };
  std::vector<int64_t> held(size_t(n_records) + 1, 0);
  for (int32_t i = 1; i <= n_events; ++i)
    if (const int64_t r = record_of(i); r >= 0) ++held[size_t(r) + 1];
  for (size_t r = 1; r < held.size(); ++r) held[r] += held[r - 1];
  std::vector<int32_t> events(size_t(held.back()));
  {
    std::vector<int64_t> next(held.begin(), held.end() - 1);
    for (int32_t i = 1; i <= n_events; ++i) {
      const int64_t r = record_of(i);
      if (r < 0)
        ++plan.events_without_record;
      else
        events[size_t(next[size_t(r)]++)] = i;
    }
  }
  // Of each record's events, the first (in the list), and the one whose
  // cluster it carries when it is in one, as the copies choose it
  // (record_unit_event).
  std::vector<int32_t> first_event(size_t(n_records), 0), first_sorted(size_t(n_records), 0);
  for (int64_t r = 0; r < n_records; ++r) {
    const int64_t n = held[size_t(r) + 1] - held[size_t(r)];
    if (n == 0) continue;
    const int32_t* of_record = events.data() + held[size_t(r)];
    first_event[size_t(r)] = of_record[0];
    const int32_t e = record_unit_event(of_record, size_t(n));
    if (e != 0 && event_in_cluster(e)) first_sorted[size_t(r)] = e;
  }
  // Units: on each column, the clusters its records carry, 1, 2, .. in
  // cluster order (per channel, or per tetrode). A cluster merged across
  // columns has a unit of its own on each.
  std::vector<std::pair<int32_t, int32_t>> carried;  // (column, cluster)
  for (int32_t g = 1; g <= columns; ++g)
    for (int64_t r = first[size_t(g)]; r < first[size_t(g) + 1]; ++r)
      if (first_sorted[size_t(r)] != 0) carried.push_back({g, event_cluster[first_sorted[size_t(r)]]});
  std::sort(carried.begin(), carried.end());
  carried.erase(std::unique(carried.begin(), carried.end()), carried.end());
  const auto unit_of = [&](int32_t g, int32_t k) {
    const auto at = std::lower_bound(carried.begin(), carried.end(), std::make_pair(g, k));
    const auto column_start = std::lower_bound(carried.begin(), carried.end(), std::make_pair(g, 0));
    return int32_t(at - column_start) + 1;
  };

  // Each record's block.
  std::vector<RecordBlock> blocks(static_cast<size_t>(n_records));
  for (int32_t g = 1; g <= columns; ++g)
    for (int64_t k = 1; k <= first[size_t(g) + 1] - first[size_t(g)]; ++k) {
      RecordBlock& b = blocks[size_t(first[size_t(g)] + k - 1)];
      b.column = g;
      b.record = k;
      const int32_t e = first_sorted[size_t(first[size_t(g)] + k - 1)];
      b.unit = e != 0 ? unit_of(g, event_cluster[e]) : 0;
      b.channel = g;
      if (plan.tetrode) {
        // The channel of its event (the reader puts the event there), else
        // the tetrode's first.
        const int32_t own = e != 0 ? e : first_event[size_t(first[size_t(g)] + k - 1)];
        const int32_t c = own != 0 ? event_channel[own] : 0;
        b.channel = c >= 4 * g - 3 && c <= 4 * g ? c : 4 * g - 3;
      }
      int64_t stamp = 0, us = 0;
      if (!record_time_stamp(k, g, stamp) || __builtin_add_overflow(stamp, timestamp_offset, &us)) {
        reason = "record " + std::to_string(k) + " of " + column_name(g) + " has no time stamp a .plx file can hold";
        return false;
      }
      const __int128 ticks = file_ticks ? (__int128(us) * plan.ad_frequency + 999999) / 1000000 : __int128(us);
      if (us < 0 || ticks >= plx_stamp_limit) {
        reason = "record " + std::to_string(k) + " of " + column_name(g) + " has the time stamp " +
                 std::to_string(us) + " \xB5s" +
                 (file_ticks ? " (" + std::to_string(int64_t(ticks)) + " ticks at " +
                                   std::to_string(plan.ad_frequency) + " a second)"
                             : std::string()) +
                 ", and a .plx block holds time stamps from 0 to 2^47 - 1 (" + std::to_string(plx_stamp_limit - 1) +
                 ") ticks";
        return false;
      }
      b.ticks = int64_t(ticks);
      plan.last_ticks = std::max(plan.last_ticks, b.ticks);
    }

  // The file's order: by time stamp, each column's records in their order;
  // records of one stamp in the order of their events in the list (records
  // without an event after them), then by column.
  const auto after = [&](int64_t a, int64_t b) {  // record indexes: a comes after b
    const RecordBlock &x = blocks[size_t(a)], &y = blocks[size_t(b)];
    if (x.ticks != y.ticks) return x.ticks > y.ticks;
    const int64_t ex = first_event[size_t(a)] != 0 ? first_event[size_t(a)] : INT64_MAX;
    const int64_t ey = first_event[size_t(b)] != 0 ? first_event[size_t(b)] : INT64_MAX;
    if (ex != ey) return ex > ey;
    return x.column > y.column;
  };
  std::priority_queue<int64_t, std::vector<int64_t>, decltype(after)> heads(after);
  for (int32_t g = 1; g <= columns; ++g)
    if (first[size_t(g) + 1] > first[size_t(g)]) heads.push(first[size_t(g)]);
  plan.records.reserve(size_t(n_records));
  while (!heads.empty()) {
    const int64_t r = heads.top();
    heads.pop();
    plan.records.push_back(blocks[size_t(r)]);
    if (r + 1 < first[size_t(blocks[size_t(r)].column) + 1]) heads.push(r + 1);
  }
  return true;
}

bool write_spike_only_file(const std::string& path, const PlxScaleFields& scale, Progress& progress,
                           std::string& reason) {
  SpikeOnlyPlan plan;
  if (!plan_spike_only_file(plan, reason)) return false;
  if (plan.events_without_record > 0)
    platform::run_log_write(std::to_string(plan.events_without_record) +
                            (plan.events_without_record == 1 ? " event lies" : " events lie") +
                            " in no waveform record of its channel and is not written");
  const int32_t S = samples_per_event;
  // The blocks of each record: its own channel first (a tetrode's other
  // three after it), each carrying the record's unit.
  const auto channels_of = [&](const RecordBlock& r) {
    std::vector<int32_t> c;
    if (plan.tetrode) {
      const std::array<int32_t, 4> g = group_channels(r.column, r.channel);
      c.assign(g.begin(), g.end());
    } else {
      c.push_back(r.channel);
    }
    return c;
  };
  CountTables counts;
  std::vector<std::vector<int32_t>> units_on(size_t(n_channels) + 1);
  for (const RecordBlock& r : plan.records)
    for (int32_t c : channels_of(r)) {
      counts.count(c, r.unit, 1);
      if (r.unit > 0 && c >= 1 && c <= n_channels) units_on[size_t(c)].push_back(r.unit);
    }
  std::vector<int32_t> units(size_t(n_channels) + 1, 0);
  for (int32_t c = 1; c <= n_channels; ++c) {
    auto& u = units_on[size_t(c)];
    std::sort(u.begin(), u.end());
    units[size_t(c)] = int32_t(std::unique(u.begin(), u.end()) - u.begin());
  }

  platform::FileWriter out;
  if (!open_new_file(out, path, reason)) return false;
  progress.set(1);
  PlxFileHeader h = new_file_header(scale);
  h.ad_frequency = plan.ad_frequency;
  h.points_per_wave = S;
  h.last_timestamp = double(plan.last_ticks);
  put_plx_file_header(h);
  // The event table stays zero: the slow channels hold no samples.
  counts.put(h.raw.data());
  out.write(h.raw.data(), plx_file_header_bytes);
  if (!write_new_file_channels(out, scale, units, reason)) return false;

  progress.set(2);
  std::vector<unsigned char> block;
  std::vector<int16_t> samples(static_cast<size_t>(S));
  const size_t n = plan.records.size();
  for (size_t q = 0; q < n && !out.failed(); ++q) {
    const RecordBlock& r = plan.records[q];
    const int64_t from = record_first_sample(r.record);
    for (int32_t c : channels_of(r)) {
      for (int32_t j = 0; j < S; ++j) samples[size_t(j)] = sample_at(from + j, c);
      put_spike_block(block, r.ticks, c, r.unit, samples);
      out.write(block.data(), block.size());
    }
    progress.set(2 + int(std::trunc(98.0 * double(q + 1) / double(n))));
  }
  progress.set(100);
  if (!out.commit()) {
    reason = out.error();
    return false;
  }
  return true;
}

// The checks of a new file that come before anything is written: a
// recording, a voltage scale its header can state and, for the spike-only
// file, time stamps its blocks can hold.
bool new_file_problem(PlxScaleFields& scale, std::string& reason) {
  if (n_channels < 1 || !voltage_data.allocated()) {
    reason = "there is no recording in memory";
    return true;
  }
  // The header must state the recording's voltage scale: a file whose
  // samples would read back at another scale is not written.
  if (!plx_scale_fields(uv_per_bit, scale, reason)) return true;
  if (event_times_from_time_stamps()) {
    SpikeOnlyPlan plan;
    if (!plan_spike_only_file(plan, reason)) return true;
  }
  return false;
}

}  // namespace

bool new_plexon_file_writable(std::string& reason) {
  PlxScaleFields scale;
  return !new_file_problem(scale, reason);
}

bool write_new_plexon_file(const std::string& path, platform::Dialog* progress_dlg, int progress_id,
                           std::string& reason) {
  Progress progress{progress_dlg, progress_id};
  progress.set(0);
  PlxScaleFields scale;
  if (n_channels < 1 || !voltage_data.allocated()) {
    reason = "there is no recording in memory";
    return false;
  }
  // The header must state the recording's voltage scale: a file whose
  // samples would read back at another scale is not written.
  if (!plx_scale_fields(uv_per_bit, scale, reason)) return false;
  if (scale.max_magnitude_mv != 5000) {
    add_message("The channels state the scale of " + std::to_string(uv_per_bit) +
                " \xB5V per A/D unit with a maximum magnitude of " + std::to_string(scale.max_magnitude_mv) +
                " mV and gain " + std::to_string(scale.gain));
  }
  // An event-based recording laid out in records: its records as they are.
  if (event_times_from_time_stamps()) return write_spike_only_file(path, scale, progress, reason);

  const PlxUnits units = plexon_units(false);
  auto channel_of = [&](int32_t i) {
    int32_t k = event_cluster[i];
    return (k >= 1 && k < int32_t(units.centre.size()) && units.centre[size_t(k)] > 0) ? units.centre[size_t(k)]
                                                                                         : event_channel[i];
  };
  auto unit_of = [&](int32_t i) {
    int32_t k = event_cluster[i];
    return (k >= 1 && k < int32_t(units.unit.size())) ? units.unit[size_t(k)] : 0;
  };

  platform::FileWriter out;
  if (!open_new_file(out, path, reason)) return false;
  progress.set(1);
  PlxFileHeader h = new_file_header(scale);
  h.ad_frequency = sampling_frequency;
  h.points_per_wave = 26;
  h.last_timestamp = double(n_samples);
  put_plx_file_header(h);
  CountTables counts;
  for (int32_t i = 1; i <= n_events; ++i) counts.count(channel_of(i), unit_of(i), 1);
  counts.put(h.raw.data());
  // Entry 300 + n of the event table counts the samples of slow channel n.
  for (int32_t c = 1; c <= n_channels && plx_slow_count_first_entry + c - 1 < plx_event_count_entries; ++c)
    le::put32(h.raw.data() + plx_event_counts_offset + 4 * (plx_slow_count_first_entry + c - 1), n_samples);
  out.write(h.raw.data(), plx_file_header_bytes);
  if (!write_new_file_channels(out, scale, units.units_per_channel, reason)) return false;

  progress.set(2);
  std::vector<unsigned char> block;
  auto write_block = [&](int32_t type, int64_t ticks, int32_t channel, int32_t unit, int32_t n_waveforms,
                         const std::vector<int16_t>& samples) {
    PlxBlockHeader b;
    b.type = type;
    set_plx_block_timestamp(b, ticks);
    b.channel = channel;
    b.unit = unit;
    b.n_waveforms = n_waveforms;
    b.n_samples = int32_t(samples.size());
    block.assign(plx_block_header_bytes, 0);
    put_plx_block_header(b, block.data());
    put_samples(block, samples);
    out.write(block.data(), block.size());
  };
  const int64_t stretches = n_samples / 120;
  std::vector<int16_t> samples;
  for (int64_t b = 0; b < stretches && !out.failed(); ++b) {
    for (int32_t c = 1; c <= n_channels; ++c) {
      samples.resize(120);
      const int16_t* row = voltage_data.ptr(int64_t(120 * b + 1), c);
      std::copy(row, row + 120, samples.begin());
      write_block(plx_continuous_block, 120 * b, c - 1, 0, 1, samples);
    }
    progress.set(2 + int(std::trunc(double(b + 1) * 120.0 * 90.0 / double(n_samples))));
  }
  const int64_t rest = n_samples - 120 * stretches;
  for (int32_t c = 1; c <= n_channels; ++c) {
    samples.resize(size_t(rest));
    for (int64_t j = 0; j < rest; ++j) samples[size_t(j)] = voltage_data(120 * stretches + 1 + j, c);
    write_block(plx_continuous_block, 120 * stretches, c - 1, 0, 1, samples);
  }
  samples.resize(26);
  for (int32_t i = 1; i <= n_events && !out.failed(); ++i) {
    const int64_t t = event_time[i];
    const int32_t c = channel_of(i);
    for (int j = 0; j < 26; ++j) samples[size_t(j)] = sample_at(t - 12 + j, c);
    write_block(plx_spike_block, t, c, unit_of(i), 1, samples);
  }
  progress.set(100);
  if (!out.commit()) {
    reason = out.error();
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ cluster maps

void make_timestamp_cluster_map_by_slot() {
  if (!timestamp_cluster_map2.allocated()) return;
  timestamp_cluster_map2.fill_zero();
  if (samples_per_event < 1) return;
  const int64_t rows = timestamp_cluster_map2.upper(0), columns = timestamp_cluster_map2.upper(1);
  // A record takes the cluster of its first event in a cluster: later ones
  // leave an entry already set.
  for (int32_t i = 1; i <= n_events; ++i) {
    if (!event_in_cluster(i)) continue;
    int32_t column = electrode_type == 4 ? (event_channel[i] - 1) / 4 + 1 : event_channel[i];
    // The record the event was read from or detected in, wherever
    // realignment has put it since.
    int64_t k = event_slot_record(i);
    if (column >= 1 && column <= columns && k >= 1 && k <= rows && timestamp_cluster_map2(k, column) == 0)
      timestamp_cluster_map2(k, column) = int16_t(event_cluster[i]);
  }
}

void make_timestamp_cluster_map_by_time() {
  platform::run_log_write("Making timestamp_cluster_map2");
  platform::run_log_write("Records per channel");
  for (int32_t c = 1; c <= n_channels && c <= max_channels; ++c)
    platform::run_log_write(std::to_string(c) + " " + std::to_string(n_channel_timestamps[c]));
  if (!timestamp_cluster_map2.allocated() || !timestamp_map.allocated()) return;
  timestamp_cluster_map2.fill_zero();
  const bool tetrode = electrode_type == 4;
  const int64_t rows = std::min(timestamp_cluster_map2.upper(0), timestamp_map.upper(0));
  const int32_t columns = int32_t(std::min(timestamp_cluster_map2.upper(1), timestamp_map.upper(1)));
  // Start of each waveform, in samples from the start of the file, as the
  // reader placed it: the map holds times from the first waveform, so its
  // offset is added back.
  // The map's columns are channels, or tetrodes for tetrode recordings,
  // each checked over the records it holds.
  std::vector<std::vector<int64_t>> starts(size_t(columns) + 1);
  std::vector<char> ordered(size_t(columns) + 1, 1);
  platform::CappedRunLogLines zeros;
  for (int32_t g = 1; g <= columns; ++g) {
    int64_t records = tetrode ? (g <= 16 ? n_tetrode_timestamps[g] : 0) : n_channel_timestamps[g];
    records = std::clamp<int64_t>(records, 0, rows);
    auto& s = starts[size_t(g)];
    s.resize(size_t(records));
    for (int64_t k = 1; k <= records; ++k) {
      // The map holds times from the file's first waveform: a column's
      // first record at that time is 0 (the file's first waveform, or one
      // beside it on another channel). A later record at 0 comes after an
      // earlier record of its own column at the first waveform's time or
      // later: two records at one time, or records out of time order.
      if (k > 1 && timestamp_map(k, g) == 0 && zeros.take())
        platform::run_log_write("Unexpected zero in timestamp_map, m= " + std::to_string(k));
      s[size_t(k - 1)] = plx_scale_time(timestamp_map(k, g) + timestamp_offset, sampling_frequency, 1000000);
      if (k > 1 && s[size_t(k - 1)] < s[size_t(k - 2)]) ordered[size_t(g)] = 0;
    }
  }
  zeros.finish("zeros in timestamp_map");
  platform::CappedRunLogLines unmatched;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (!event_in_cluster(i)) continue;
    const int32_t c = event_cluster[i];
    int32_t g = tetrode ? (event_channel[i] - 1) / 4 + 1 : event_channel[i];
    if (g < 1 || g > columns) continue;
    const auto& s = starts[size_t(g)];
    const int64_t t = event_time[i];
    int64_t best_k = -1;
    if (ordered[size_t(g)]) {
      // The last waveform starting at or before the event: the nearest one.
      auto it = std::upper_bound(s.begin(), s.end(), t);
      if (it != s.begin()) best_k = (it - s.begin());
    } else {
      int64_t best_d = std::numeric_limits<int64_t>::max();
      for (size_t k = 0; k < s.size(); ++k)
        if (t - s[k] >= 0 && t - s[k] < best_d) {
          best_d = t - s[k];
          best_k = int64_t(k) + 1;
        }
    }
    if (best_k >= 1 && t - s[size_t(best_k - 1)] <= samples_per_event) {
      // The waveform takes the cluster of its first event in a cluster.
      if (timestamp_cluster_map2(best_k, g) == 0) timestamp_cluster_map2(best_k, g) = int16_t(c);
    } else if (unmatched.take()) {
      // The waveform of the smallest distance d = t - s (the one that
      // starts last), with its start s and number k; 9999999 for each
      // while none is nearer.
      int64_t kept_s = 9999999, kept_d = 9999999, kept_k = 9999999;
      for (size_t k = 0; k < s.size(); ++k)
        if (t - s[k] < kept_d) {
          kept_d = t - s[k];
          kept_s = s[k];
          kept_k = int64_t(k) + 1;
        }
      platform::run_log_write("No waveform for event " + std::to_string(i) + " at " + std::to_string(t) +
                              ": s= " + std::to_string(kept_s) + " d= " + std::to_string(kept_d) +
                              " k= " + std::to_string(kept_k));
    }
  }
  if (unmatched.beyond() > 0) platform::run_log_write(std::to_string(unmatched.count) + " events matched no waveform");
}

// ------------------------------------------------------------------ the copy

namespace {

bool states_scale(float stated, float uv) {
  return std::fabs(double(stated) - double(uv)) <= plx_scale_tolerance * double(uv);
}

float stated_spike_scale(const PlxFileHeader& h, int32_t gain) {
  return plx_spike_scale_uv(h.version, gain, h.spike_preamp_gain, h.max_spike_magnitude_mv, h.bits_per_spike_sample);
}

// The spike blocks of a continuous recording's copy are cut from the
// voltage record, at uv µV per A/D unit, whatever scale the file's own
// spike blocks (dropped) were at: the spike channel headers must state uv.
// A channel that states it already keeps its header. Otherwise, when one
// gain states it with the file header's spike fields as they are, the
// channels that do not state it get that gain; else (version 103 on) the
// file header's bits per spike sample become 16, its maximum spike
// magnitude and every channel's gain those that state uv (from version 105
// on with spike preamplifier gain 1, the fields of a new file). Only those
// fields' bytes change. False with the reason when no fields state uv:
// below version 103 a spike channel states only 1.46484375 µV per unit
// divided by its gain; in versions 103 and 104, M x 2 / (gain x 2^16) µV
// with a maximum magnitude M of at most 32767 mV.
bool state_spike_scale(PlxFileHeader& h, std::vector<PlxChannelHeader>& channels, float uv, std::string& reason) {
  if (std::all_of(channels.begin(), channels.end(),
                  [&](const PlxChannelHeader& c) { return states_scale(stated_spike_scale(h, c.gain), uv); }))
    return true;
  const auto cannot = [&] {
    reason = "its spike waveforms, cut from the voltage record at " + std::to_string(uv) +
             " \xB5V per A/D unit, cannot be stated at that scale in the spike channel headers of this version " +
             std::to_string(h.version) + " file";
    return false;
  };
  if (!std::isfinite(uv) || !(uv > 0.0f)) return cannot();
  // Every formula's scale is its scale at gain 1 divided by the gain.
  const auto gain_for = [uv](float at_gain_1) {
    const double g = std::round(double(at_gain_1) / double(uv));
    return (g >= 1.0 && g <= 2147483520.0) ? int32_t(g) : 0;
  };
  // A gain alone.
  if (const int32_t g = gain_for(stated_spike_scale(h, 1)); g > 0 && states_scale(stated_spike_scale(h, g), uv)) {
    for (PlxChannelHeader& c : channels) {
      if (states_scale(stated_spike_scale(h, c.gain), uv)) continue;
      c.gain = g;
      le::put32(c.raw.data() + 80, c.gain);
    }
    platform::run_log_write("Spike channels state the recording's scale of " + std::to_string(uv) +
                            " \xB5V per A/D unit with gain " + std::to_string(g));
    return true;
  }
  if (h.version < 103) return cannot();
  // The file header's spike fields with a gain.
  PlxFileHeader n = h;
  n.bits_per_spike_sample = 16;
  PlxScaleFields f;
  if (n.version >= 105) {
    n.spike_preamp_gain = 1;
    std::string no_fields;
    if (!plx_scale_fields(uv, f, no_fields)) return cannot();
  } else {
    // Versions 103 and 104 (no preamplifier gain): the magnitude and gain
    // that state uv best.
    const auto stated = [&n](int32_t m, int32_t g) {
      return double(plx_spike_scale_uv(n.version, g, n.spike_preamp_gain, m, n.bits_per_spike_sample));
    };
    nearest_magnitude_and_gain(
        uv, [&](int32_t m) { return stated(m, 1); },
        [&](int32_t m, int32_t g) { return std::fabs(stated(m, g) - double(uv)); }, f);
  }
  n.max_spike_magnitude_mv = f.max_magnitude_mv;
  if (!states_scale(stated_spike_scale(n, f.gain), uv)) return cannot();
  n.raw[202] = 16;
  le::put16(n.raw.data() + 204, n.max_spike_magnitude_mv);
  if (n.version >= 105) le::put16(n.raw.data() + 208, n.spike_preamp_gain);
  h = n;
  for (PlxChannelHeader& c : channels) {
    c.gain = f.gain;
    le::put32(c.raw.data() + 80, c.gain);
  }
  platform::run_log_write("Spike channels state the recording's scale of " + std::to_string(uv) +
                          " \xB5V per A/D unit with a maximum spike magnitude of " +
                          std::to_string(f.max_magnitude_mv) + " mV, 16 bits and gain " + std::to_string(f.gain));
  return true;
}

}  // namespace

bool copy_plexon_file_with_units(const std::string& path, bool overwrite, platform::Dialog* progress_dlg,
                                 int progress_id, std::string& reason) {
  Progress progress{progress_dlg, progress_id};
  progress.set(0);
  if (n_channels < 1 || !voltage_data.allocated()) {
    reason = "there is no recording in memory";
    return false;
  }
  const bool tetrode = electrode_type == 4;
  const PlxUnits units = plexon_units(true);
  if (!tetrode) n_tetrodes = n_channels;
  if (!release_version) {
    platform::run_log_write("Cluster to unit number");
    for (int32_t k = 1; k < int32_t(units.centre.size()); ++k)
      platform::run_log_write(std::to_string(units.centre[size_t(k)]) + " " + std::to_string(k) + " " +
                              std::to_string(units.unit[size_t(k)]));
  }

  ByteFile src;
  if (!src.open(plx_file_path, reason)) {
    reason = "the file read, " + plx_file_path + ", cannot be opened: " + reason;
    return false;
  }
  PlxFile plx;
  if (!read_plx_headers(src, plx, reason)) {
    reason = "the file read, " + plx_file_path + ", is no longer readable: " + reason;
    return false;
  }
  const PlxFileHeader& h = plx.header;
  const bool continuous_file = h.n_slow_channels > 0 && plx_holds_continuous_blocks(src, plx);
  if (continuous_file != continuous_recording || (h.trodalness == 4) != tetrode) {
    reason = plx_file_path + " is not the recording in memory";
    return false;
  }
  // The headers written: the file header gets the new count tables, the
  // spike channel headers their new unit counts and, for the spike blocks
  // cut from the voltage record, the fields that state its scale.
  PlxFileHeader header = h;
  std::vector<PlxChannelHeader> channel_headers = plx.channels;
  if (continuous_recording && !state_spike_scale(header, channel_headers, uv_per_bit, reason)) return false;
  std::vector<unsigned char> event_headers(size_t(plx_event_header_bytes) * size_t(std::max(h.n_event_channels, 0)));
  src.seek(plx_file_header_bytes + plx_channel_header_bytes * int64_t(h.n_dsp_channels));
  if (!event_headers.empty() && !src.read_exact(event_headers.data(), int64_t(event_headers.size()))) {
    reason = "the event channel headers of " + plx_file_path + " cannot be read";
    return false;
  }

  // Each channel's own scale, to turn voltage-record samples back into the
  // file's units where the reader rescaled them.
  std::vector<double> ratio(size_t(n_channels) + 1, 1.0);
  if (overwrite) {
    auto set_ratio = [&](int32_t m, float scale) {
      if (m >= 1 && scale > 0.0f && uv_per_bit > 0.0f && scale != uv_per_bit) ratio[size_t(m)] = scale / uv_per_bit;
    };
    if (continuous_recording) {
      for (const PlxSlowHeader& s : plx.slow_channels)
        set_ratio(plx_program_channel_of_slow(s.channel, tetrode, n_channels),
                  plx_slow_scale_uv(h.version, s.gain, s.preamp_gain, h.max_slow_magnitude_mv, h.bits_per_slow_sample));
    } else {
      for (const PlxChannelHeader& c : plx.channels)
        set_ratio(plx_program_channel_of_dsp(c.channel, tetrode, n_channels),
                  plx_spike_scale_uv(h.version, c.gain, h.spike_preamp_gain, h.max_spike_magnitude_mv,
                                     h.bits_per_spike_sample));
    }
  }
  // The record's samples rewritten in the file's units: those the 16 bits
  // cannot hold at the file's scale (a filtered record, a file channel at a
  // finer scale than the record's) are clipped, and counted.
  ClippedSamples clipped_rewritten;
  auto file_sample = [&](int64_t t, int32_t m, int32_t file_channel) {
    double r = ratio[size_t(m)];
    int16_t v = sample_at(t, m);
    return r == 1.0 ? v : clipped_rewritten.take(std::trunc(double(v) / r), file_channel, m);
  };

  if (!continuous_recording) {
    platform::run_log_write("Making cluster map for event based recording");
    if (waveforms_at_their_times)
      make_timestamp_cluster_map_by_time();
    else
      make_timestamp_cluster_map_by_slot();
    platform::run_log_write("Finished Making map");
  }

  // The blocks, placed exactly as the reader placed them.
  PlxPlan plan;
  plan.ad_frequency = h.ad_frequency;
  plan.tetrode = tetrode;
  plan.n_channels = n_channels;
  plan.sampling_frequency = std::max(sampling_frequency, 1);
  plan.max_records = max_timestamps_other;
  plan.slots = !waveforms_at_their_times;
  if (continuous_recording) {
    plan.layout = PlxLayout::continuous_file;
    plan.n_columns = n_channels;
  } else {
    plan.layout = tetrode ? PlxLayout::tetrode_waveforms : PlxLayout::waveforms;
    plan.n_columns = tetrode ? std::min(n_channels / 4, 16) : n_channels;
  }
  const int64_t map_rows = timestamp_cluster_map2.allocated() ? timestamp_cluster_map2.upper(0) : 0;
  const int64_t map_columns = timestamp_cluster_map2.allocated() ? timestamp_cluster_map2.upper(1) : 0;
  // A copied spike block's unit: the unit of the cluster that holds its
  // event when the reader took its samples, else the unit it had (a tetrode
  // group's first block left out keeps it too).
  auto unit_of_block = [&](const PlxBlockHeader& b, const PlxPlacement& p) {
    if (!(p.used && b.type == plx_spike_block && p.record > 0 && p.row > 0)) return b.unit;
    int32_t c = (p.record <= map_rows && p.column <= map_columns) ? timestamp_cluster_map2(p.record, p.column) : 0;
    return (c >= 1 && c < int32_t(units.unit.size())) ? units.unit[size_t(c)] : 0;
  };
  // A continuous recording's spike block that the reader left out as lying
  // beyond the voltage record's limit at its time is no event: it is
  // copied as it is, as are the continuous blocks left out so (no sample
  // of theirs is in the record to overwrite them with). Where the copy's
  // header of its spike channel states another scale than the file's did,
  // its samples are brought to that scale, so that they keep their values.
  auto left_out_spike = [&](const PlxBlockHeader& b, const PlxPlacement& p) {
    return continuous_recording && b.type == plx_spike_block && p.drop == plx_drop_beyond_limit && p.beyond_extent > 0;
  };
  std::map<int32_t, double> left_out_ratio;  // by spike channel: the file's scale / the copy's
  for (size_t k = 0; k < plx.channels.size(); ++k) {
    const float was = stated_spike_scale(h, plx.channels[k].gain);
    const float now = stated_spike_scale(header, channel_headers[k].gain);
    if (!left_out_ratio.count(plx.channels[k].channel) && was > 0.0f && now > 0.0f && was != now)
      left_out_ratio[plx.channels[k].channel] = double(was) / double(now);
  }
  int64_t left_out_rescaled = 0;
  ClippedSamples clipped_left_out;  // by spike channel
  // The spike blocks of a continuous recording: one per event.
  const int32_t pre = int32_t(std::trunc(template_window_start_ms * float(sampling_frequency) / 1000.0f));
  const int32_t post = int32_t(std::trunc(template_window_end_ms * float(sampling_frequency) / 1000.0f));
  const int32_t window = std::clamp(post - pre + 1, 0, 32767);
  auto event_block = [&](int32_t i, int32_t& c) {
    int32_t k = event_cluster[i];
    c = (k >= 1 && k < int32_t(units.centre.size()) && units.centre[size_t(k)] > 0) ? units.centre[size_t(k)]
                                                                                    : event_channel[i];
    int32_t f = tetrode ? c : file_channel_of_channel(c);
    PlxBlockHeader b;
    b.type = plx_spike_block;
    set_plx_block_timestamp(b, plx_scale_time(event_time[i], h.ad_frequency, std::max(sampling_frequency, 1)));
    b.channel = f >= 1 ? f : c;
    b.unit = (k >= 1 && k < int32_t(units.unit.size())) ? units.unit[size_t(k)] : 0;
    b.n_waveforms = 1;
    b.n_samples = window;
    return b;
  };

  // First the count tables of the spike blocks as they will be written:
  // the file header comes first in the file.
  CountTables counts;
  {
    PlxBlockPlacer counter(plan);
    bool placing = true;
    walk_plx_blocks(src, plx.data_start, [&](const PlxBlockHeader& b, int64_t pos, int64_t available) {
      PlxPlacement p;
      if (placing && pos >= plx_read_end_position) placing = false;
      if (placing) {
        p = counter.place(b, available, src, pos);
        if (p.stop) placing = false;
      }
      if (b.type == plx_spike_block && (!continuous_recording || left_out_spike(b, p)))
        counts.count(b.channel, unit_of_block(b, p), b.n_waveforms);
      return true;
    });
    if (continuous_recording) {
      int32_t c = 0;
      for (int32_t i = 1; i <= n_events; ++i) {
        PlxBlockHeader b = event_block(i, c);
        counts.count(b.channel, b.unit, 1);
      }
    }
  }

  platform::FileWriter out;
  if (!out.open(path)) {
    reason = out.error();
    return false;
  }
  // Headers: the file header with the new count tables, the spike channel
  // headers with their new unit counts (and the scale fields set above),
  // the event and slow channel headers unchanged.
  counts.put(header.raw.data());
  out.write(header.raw.data(), plx_file_header_bytes);
  for (PlxChannelHeader& ch : channel_headers) {
    int32_t m = plx_program_channel_of_dsp(ch.channel, tetrode, n_channels);
    if (m >= 1) le::put32(ch.raw.data() + 96, units.units_per_channel[size_t(m)]);
    out.write(ch.raw.data(), plx_channel_header_bytes);
  }
  if (!event_headers.empty()) out.write(event_headers.data(), event_headers.size());
  for (const PlxSlowHeader& s : plx.slow_channels) out.write(s.raw.data(), plx_slow_header_bytes);

  PlxBlockPlacer placer(plan);
  bool placing = true;
  std::vector<unsigned char> block;
  PlxWalkEnd end = walk_plx_blocks(src, plx.data_start, [&](const PlxBlockHeader& b, int64_t pos, int64_t available) {
    PlxPlacement p;
    if (placing && pos >= plx_read_end_position) placing = false;  // the blocks the reader did not take
    if (placing) {
      p = placer.place(b, available, src, pos);
      if (p.stop) placing = false;  // the reader read no further: the rest is copied unchanged
    }
    // Replaced by the events below.
    if (b.type == plx_spike_block && continuous_recording && !left_out_spike(b, p)) return true;
    block.assign(size_t(plx_block_header_bytes + 2 * available), 0);
    src.seek(pos);
    src.read(block.data(), int64_t(block.size()));
    PlxBlockHeader nb = b;
    nb.unit = unit_of_block(b, p);
    if (nb.unit != b.unit) put_plx_block_header(nb, block.data());
    if (overwrite && p.used && p.row > 0 && p.count > 0) {
      // A continuous block's file channel is its slow channel number + 1.
      const int32_t file_channel = b.type == plx_continuous_block ? b.channel + 1 : b.channel;
      for (int32_t j = 0; j < p.count; ++j)
        le::put16(block.data() + plx_block_header_bytes + 2 * j, file_sample(p.start + j, p.row, file_channel));
    }
    if (const auto r = left_out_ratio.find(b.channel); r != left_out_ratio.end() && left_out_spike(b, p)) {
      unsigned char* at = block.data() + plx_block_header_bytes;
      for (int64_t j = 0; j < available; ++j)
        le::put16(at + 2 * j, clipped_left_out.take(std::round(double(le::i16(at + 2 * j)) * r->second), b.channel, 0));
      ++left_out_rescaled;
    }
    out.write(block.data(), block.size());
    progress.set(int(std::trunc(75.0 * double(pos) / double(std::max<int64_t>(plx.size, 1)))));
    return !out.failed();
  });
  if (left_out_rescaled > 0)
    platform::run_log_write("Plexon copy: " + std::to_string(left_out_rescaled) +
                            " spike blocks the read left out carried over at the scale their channels now state" +
                            (clipped_left_out.total > 0
                                 ? "; " + std::to_string(clipped_left_out.total) +
                                       " of their samples clipped to the 16-bit range there: " +
                                       clipped_left_out.channels("spike channel")
                                 : std::string()));
  if (clipped_rewritten.total > 0)
    platform::run_log_write("Plexon copy: " + std::to_string(clipped_rewritten.total) +
                            " samples of the voltage record clipped to the 16-bit range at the scale their file "
                            "channels state: " +
                            clipped_rewritten.channels("file channel"));
  // What could not be stepped over (a block with a negative count, a
  // header cut short) is copied as it is.
  if (!out.failed() && end.position < plx.size) {
    src.seek(end.position);
    std::vector<unsigned char> tail(1 << 20);
    for (int64_t n; (n = src.read(tail.data(), int64_t(tail.size()))) > 0;) out.write(tail.data(), size_t(n));
  }
  src.close();

  if (continuous_recording) {
    platform::run_log_write("Writing spike data records for continuous data");
    std::vector<int16_t> samples(static_cast<size_t>(window));
    for (int32_t i = 1; i <= n_events && !out.failed(); ++i) {
      int32_t c = 0;
      PlxBlockHeader b = event_block(i, c);
      for (int32_t j = 0; j < window; ++j) samples[size_t(j)] = sample_at(int64_t(event_time[i]) + pre + j, c);
      block.assign(plx_block_header_bytes, 0);
      put_plx_block_header(b, block.data());
      put_samples(block, samples);
      out.write(block.data(), block.size());
      progress.set(75 + int(std::trunc(25.0 * double(i) / double(n_events))));
    }
  }
  if (!out.commit()) {
    reason = out.error();
    return false;
  }
  progress.set(100);
  return true;
}

// ------------------------------------------------------------------ the export

bool plexon_export_is_copy() { return recording_format == format_plx && !unpadded_text(plx_file_path).empty(); }

void write_plexon_plx_file(bool& saved, platform::Dialog* progress, int progress_id) {
  saved = false;
  platform::FileDialogRequest req;
  req.save = true;
  req.title = "Save sorted spikes as a Plexon file";
  req.filters = {{"Plexon files(*.PLX)", "*.plx"}, {"All files(*.*)", "*.*"}};
  req.filter_index = 1;
  req.initial_path = data_file_path;
  req.default_extension = "plx";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return;
  auto refuse = [](const std::string& why) {
    platform::run_log_write("Plexon file not written: " + why);
    platform::message_box("Error saving Plexon data: " + why, "Save sorted spikes",
                          platform::mb_ok | platform::mb_icon_warning);
  };
  if (const std::string refusal = export_path_refusal(a.path); !refusal.empty()) {
    refuse(refusal);
    return;
  }
  data_file_path = a.path;
  bool written = false;
  std::string reason;
  const bool copy = plexon_export_is_copy();
  // A new file the recording cannot be written as is refused before
  // anything is written, its configuration included.
  if (!copy && !new_plexon_file_writable(reason)) {
    refuse(reason);
    return;
  }
  bool overwrite = false;
  if (copy) {
    int answer = platform::message_box("Overwrite voltage records with new ones?", "Save plexon file options",
                                       platform::mb_yes_no | platform::mb_icon_information);
    overwrite = answer == platform::answer_yes;
  }
  // The configuration its read looks for, written first beside it (an
  // existing one is left as it is): a file that cannot have it is not
  // written either.
  PlxExportConfig config;
  if (!plexon_export_config(a.path, copy, config, reason)) {
    refuse(reason);
    return;
  }
  const bool write_config = !config.path.empty() && !config.exists;
  if (write_config && !platform::write_file(config.path, config.text, reason)) {
    refuse("its electrode configuration file " + config.path + " cannot be written: " + reason);
    return;
  }
  if (copy)
    written = copy_plexon_file_with_units(a.path, overwrite, progress, progress_id, reason);
  else
    written = write_new_plexon_file(a.path, progress, progress_id, reason);
  if (!written) {
    if (write_config) {
      std::error_code ec;
      std::filesystem::remove(config.path, ec);
    }
    refuse(reason);
    return;
  }
  if (write_config) platform::run_log_write("Electrode configuration of the Plexon file written: " + config.path);
  bool switched = false;
  {
    // The file is the recording file now: a copy of the .plx read, with its
    // samples (the filter steps that file holds: none unless an export
    // wrote it) or the record's (the steps the record holds); a new file
    // holds the record. The copy is the .plx later exports copy from; the
    // files read for the recording it replaces are forgotten. The autosave
    // reads both with the state held.
    SortingStateLock state;
    const int32_t steps = copy && !overwrite ? filter_steps_in_file(plx_file_path) : n_record_filter_steps;
    switched = a.path != recording_file_path;
    if (switched) recording_file_path = a.path;
    note_written_recording(recording_file_path, format_plx, steps, copy);
    forget_source_paths_after_export(copy ? a.path : std::string());
  }
  if (switched) platform::set_frame_title("Brindlewick  -  " + a.path);
  if (!config.differs.empty())
    platform::message_box("The electrode configuration file " + config.path +
                              " was left as it is, but it gives other channels than this recording's (" +
                              config.differs + "). A read of " + a.path +
                              ", the resume of this sort included, takes its channels from it.",
                          "Save sorted spikes", platform::mb_ok | platform::mb_icon_warning);
  platform::message_box("Plexon recording data saved", "Save sorted spikes",
                        platform::mb_ok | platform::mb_icon_information);
  saved = true;
  export_file_name = a.path;
}
