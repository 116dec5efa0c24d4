// Reading the headers of a .plx file and placing its blocks: where each
// waveform or stretch of continuous samples goes in the voltage record,
// which events it makes and which time-stamp record it is. Reads
// channel_map (non-tetrode files); writes nothing of the model.
#include "formats/plexon_blocks.h"

#include <cstdio>
#include <limits>

#include "core/recording_model.h"
#include "formats/le_bytes.h"

namespace {

// A waveform's place: the row and start of its samples, how many, and its
// time-stamp record.
void set_place(PlxPlacement& p, int32_t row, int64_t start, int64_t count, int32_t column, int64_t record,
               int64_t t_us) {
  p.used = true;
  p.row = row;
  p.start = start;
  p.count = int32_t(count);
  p.column = column;
  p.record = record;
  p.t_us = t_us;
}

// The samples per channel a record needs to hold a waveform of s samples
// at start with the 100 after it (saturating: a start from a saturated
// time conversion lies at the top of the 64-bit range).
int64_t samples_to_hold(int64_t start, int32_t s) {
  const int64_t after = int64_t(s) + 100;
  return start > std::numeric_limits<int64_t>::max() - after ? std::numeric_limits<int64_t>::max() : start + after;
}

std::string hex_bytes(const unsigned char* b, int n) {
  std::string s;
  char t[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, "%02X", b[i]);
    if (i) s += ' ';
    s += t;
  }
  return s;
}

}  // namespace

bool read_plx_headers(ByteFile& f, PlxFile& plx, std::string& reason) {
  plx = PlxFile{};
  plx.size = f.size();
  unsigned char magic[4];
  f.seek(0);
  if (plx.size < 4 || !f.read_exact(magic, 4)) {
    reason = "it is shorter than the 7504-byte Plexon file header (" + std::to_string(plx.size) + " bytes)";
    return false;
  }
  if (le::u32(magic) != plx_magic) {
    reason = "it is not a Plexon file: it begins with " + hex_bytes(magic, 4) + ", not \"PLEX\"";
    return false;
  }
  std::vector<unsigned char> b(static_cast<size_t>(plx_file_header_bytes));
  f.seek(0);
  if (!f.read_exact(b.data(), plx_file_header_bytes)) {
    reason = "it is shorter than the 7504-byte Plexon file header (" + std::to_string(plx.size) + " bytes)";
    return false;
  }
  parse_plx_file_header(b.data(), plx.header);
  const PlxFileHeader& h = plx.header;
  if (h.n_dsp_channels < 0 || h.n_event_channels < 0 || h.n_slow_channels < 0) {
    reason = "its header announces a negative channel count (" + std::to_string(h.n_dsp_channels) + " spike, " +
             std::to_string(h.n_event_channels) + " event, " + std::to_string(h.n_slow_channels) + " slow)";
    return false;
  }
  plx.data_start = plx_file_header_bytes + plx_channel_header_bytes * int64_t(h.n_dsp_channels) +
                   plx_event_header_bytes * int64_t(h.n_event_channels) +
                   plx_slow_header_bytes * int64_t(h.n_slow_channels);
  if (plx.data_start > plx.size) {
    reason = "it ends inside its channel headers: " + std::to_string(h.n_dsp_channels) + " spike, " +
             std::to_string(h.n_event_channels) + " event and " + std::to_string(h.n_slow_channels) +
             " slow channel headers need " + std::to_string(plx.data_start) + " bytes, the file has " +
             std::to_string(plx.size);
    return false;
  }
  if (h.ad_frequency <= 0) {
    reason = "its time-stamp frequency (ADFrequency) is " + std::to_string(h.ad_frequency) + " Hz";
    return false;
  }
  plx.channels.resize(size_t(h.n_dsp_channels));
  for (auto& c : plx.channels) {
    unsigned char cb[plx_channel_header_bytes];
    if (!f.read_exact(cb, plx_channel_header_bytes)) {
      reason = "its spike channel headers cannot be read";
      return false;
    }
    parse_plx_channel_header(cb, c);
  }
  f.skip(plx_event_header_bytes * int64_t(h.n_event_channels));
  plx.slow_channels.resize(size_t(h.n_slow_channels));
  for (auto& s : plx.slow_channels) {
    unsigned char sb[plx_slow_header_bytes];
    if (!f.read_exact(sb, plx_slow_header_bytes)) {
      reason = "its slow channel headers cannot be read";
      return false;
    }
    parse_plx_slow_header(sb, s);
  }
  return true;
}

bool plx_holds_continuous_blocks(ByteFile& f, const PlxFile& plx) {
  bool found = false;
  walk_plx_blocks(f, plx.data_start, [&found](const PlxBlockHeader& b, int64_t, int64_t) {
    found = b.type == plx_continuous_block;
    return !found;
  });
  return found;
}

std::vector<PlxBlockHeader> plx_spike_headers_from(ByteFile& f, int64_t from, int n) {
  std::vector<PlxBlockHeader> out;
  if (from < 0 || n < 1) return out;
  walk_plx_blocks(f, from, [&](const PlxBlockHeader& b, int64_t, int64_t) {
    if (b.type != plx_event_block && b.type != plx_continuous_block) out.push_back(b);
    return int(out.size()) < n;
  });
  return out;
}

std::string plx_tetrode_group_line(const std::vector<PlxBlockHeader>& group) {
  if (group.empty()) return "";
  auto values = [&group](auto field) {
    std::string s;
    for (const PlxBlockHeader& g : group) s += " " + std::to_string(field(g));
    return s;
  };
  // The tetrode of a channel, the division truncating toward zero.
  auto tetrode_of = [](const PlxBlockHeader& g) { return (int32_t(g.channel) - 1) / 4 + 1; };
  auto channel_of = [](const PlxBlockHeader& g) { return int32_t(g.channel); };
  for (const PlxBlockHeader& g : group)
    if (g.n_waveforms != group.front().n_waveforms)
      return "Error, records not grouped in blocks of 4" +
             values([](const PlxBlockHeader& x) { return int32_t(x.n_waveforms); });
  if (group.front().channel > plx_max_file_channel)
    return "? bad records with these unit and channel #s" + values(channel_of) + " " +
           std::to_string(group.front().n_waveforms);
  for (const PlxBlockHeader& g : group)
    if (tetrode_of(g) != tetrode_of(group.front()))
      return "Different tetrode values in same block" + values(channel_of) + values(tetrode_of);
  return "";
}

int64_t plx_scale_time(int64_t value, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return 0;
  __int128 r = (__int128)value * numerator / denominator;
  if (r > (__int128)std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (r < (__int128)std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

int64_t plx_ticks_to_us(int64_t ticks, int32_t ad_frequency) { return plx_scale_time(ticks, 1000000, ad_frequency); }

int32_t plx_program_channel_of_dsp(int32_t c, bool tetrode, int32_t n_channels) {
  if (c < 1 || c > plx_max_file_channel) return 0;
  int32_t m = tetrode ? c : channel_map[c];
  return (m >= 1 && m <= n_channels) ? m : 0;
}

int32_t plx_program_channel_of_slow(int32_t n, bool tetrode, int32_t n_channels) {
  if (n < 0 || n + 1 > plx_max_file_channel) return 0;
  return plx_program_channel_of_dsp(n + 1, tetrode, n_channels);
}

PlxBlockPlacer::PlxBlockPlacer(const PlxPlan& plan) : plan_(plan) {
  column_records_.assign(size_t(std::max(plan_.n_columns, 0)) + 1, 0);
}

PlxPlacement PlxBlockPlacer::place(const PlxBlockHeader& b, int64_t available) {
  switch (plan_.layout) {
    case PlxLayout::continuous_file: return place_continuous(b, available);
    case PlxLayout::waveforms: return place_waveform(b, available);
    case PlxLayout::tetrode_waveforms: return place_tetrode(b, available);
  }
  return {};
}

PlxPlacement PlxBlockPlacer::place(const PlxBlockHeader& b, int64_t available, ByteFile& f, int64_t pos) {
  if (starts_tetrode_group(b)) {
    PlxPlacement refused = refuse_group(b, plx_spike_headers_from(f, pos, 4));
    if (refused.stop) return refused;
  }
  return place(b, available);
}

PlxPlacement PlxBlockPlacer::refuse_group(const PlxBlockHeader& b, const std::vector<PlxBlockHeader>& group) {
  PlxPlacement p;
  p.first_of_group = true;
  auto tetrode_of = [](int32_t c) { return (c - 1) / 4 + 1; };
  for (const PlxBlockHeader& g : group) {
    if (g.n_waveforms == b.n_waveforms) continue;
    p.stop = true;
    p.stop_kind = plx_stop_group_counts;
    p.stop_reason = "the tetrode records are not grouped in blocks of 4";
    return p;
  }
  if (b.channel > plx_max_file_channel) return p;
  for (const PlxBlockHeader& g : group) {
    if (g.channel > plx_max_file_channel || tetrode_of(g.channel) == tetrode_of(b.channel)) continue;
    p.stop = true;
    p.stop_kind = plx_stop_mixed_tetrodes;
    p.stop_reason = "channel " + std::to_string(g.channel) + " (tetrode " + std::to_string(tetrode_of(g.channel)) +
                    ") lies in a group of tetrode " + std::to_string(tetrode_of(b.channel));
    return p;
  }
  return p;
}

void PlxBlockPlacer::note_extent(PlxPlacement& p) {
  if (p.count > 0) max_extent_ = std::max(max_extent_, p.start + p.count - 1);
  max_extent_ = std::max(max_extent_, p.extent);
}

void PlxBlockPlacer::note_waveform(const PlxBlockHeader& b, int64_t start, bool sets_estimate) {
  const int64_t s = b.n_samples;
  n_samples_ = std::max(n_samples_, start + s + 100);
  needed_ = std::max(needed_, start + s + 100);
  if (!sets_estimate) return;
  if (plan_.slots) {
    if (start > estimate_) estimate_ = start + s;
  } else {
    estimate_ = std::max(estimate_, sample_time(b));
  }
}

int64_t PlxBlockPlacer::waveform_start(int64_t k, int32_t samples, int64_t t_us) const {
  if (plan_.slots) return 100 + 2 * (k - 1) * int64_t(samples);
  return plx_scale_time(t_us, plan_.sampling_frequency, 1000000);
}

int64_t PlxBlockPlacer::sample_time(const PlxBlockHeader& b) const {
  const int64_t t = b.timestamp();
  return plan_.sampling_frequency == plan_.ad_frequency ? t
                                                        : plx_scale_time(t, plan_.sampling_frequency, plan_.ad_frequency);
}

PlxPlacement PlxBlockPlacer::place_continuous(const PlxBlockHeader& b, int64_t available) {
  PlxPlacement p;
  const int64_t t = b.timestamp();
  if (b.type == plx_event_block) return p;
  if (b.type != plx_continuous_block && b.type != plx_spike_block) {
    p.drop = plx_drop_bad_type;
    return p;
  }
  if (t < 0) {
    p.drop = plx_drop_negative_time;
    return p;
  }
  const int64_t ts = sample_time(b);
  if (b.type == plx_continuous_block) {
    if (b.channel < 0 || b.channel + 1 > plx_max_file_channel) {
      p.drop = plx_drop_channel;
      return p;
    }
    int64_t s = b.n_waveforms >= 1 ? available : 0;
    // Where its samples end (a time converted to the top of the 64-bit
    // range stays there).
    const int64_t reach = ts > std::numeric_limits<int64_t>::max() - s ? std::numeric_limits<int64_t>::max() : ts + s;
    if (reach > plx_max_sample_index) {
      p.drop = plx_drop_beyond_limit;
      p.beyond_extent = reach;
      return p;
    }
    p.used = true;
    // Every continuous block, mapped or not, sets how far the record reaches.
    p.extent = ts + s;
    n_samples_ = std::max(n_samples_, p.extent);
    int32_t m = plx_program_channel_of_slow(b.channel, plan_.tetrode, plan_.n_channels);
    if (m > 0) {
      p.row = m;
      p.start = ts + 1;
      p.count = int32_t(s);
    }
    note_extent(p);
    return p;
  }
  // A spike block: an event at its time on its program channel.
  int32_t m = plx_program_channel_of_dsp(b.channel, plan_.tetrode, plan_.n_channels);
  if (m == 0) {
    p.drop = plx_drop_channel;
    return p;
  }
  if (ts < 1 || ts > plx_max_sample_index) {
    p.drop = plx_drop_beyond_limit;
    if (ts > plx_max_sample_index) p.beyond_extent = ts;
    return p;
  }
  p.used = true;
  p.event = true;
  p.event_time = ts;
  p.event_channel = m;
  p.column = m;
  p.unit = b.unit > 0 ? b.unit : 0;
  return p;
}

PlxPlacement PlxBlockPlacer::place_waveform(const PlxBlockHeader& b, int64_t available) {
  PlxPlacement p;
  if (b.type == plx_event_block || b.type == plx_continuous_block) return p;
  if (b.type != plx_spike_block) {
    p.drop = plx_drop_bad_type;
    return p;
  }
  if (b.n_waveforms != 1 || b.n_samples < 1) {
    p.drop = plx_drop_not_waveform;
    return p;
  }
  const int64_t t = b.timestamp();
  if (t < 0) {
    p.drop = plx_drop_negative_time;
    return p;
  }
  int32_t m = plx_program_channel_of_dsp(b.channel, false, plan_.n_channels);
  if (m == 0 || m > plan_.n_columns) {
    p.drop = plx_drop_channel;
    return p;
  }
  int64_t k = column_records_[size_t(m)] + 1;
  if (k > plan_.max_records) {
    p.drop = plx_drop_column_full;
    return p;
  }
  const int32_t s = b.n_samples;
  int64_t t_us = plx_ticks_to_us(t, plan_.ad_frequency);
  int64_t start = waveform_start(k, s, t_us);
  if (start < 0 || start > plx_max_sample_index - 100 - s) {
    p.drop = plx_drop_beyond_limit;
    if (start >= 0) p.beyond_extent = samples_to_hold(start, s);
    return p;
  }
  column_records_[size_t(m)] = k;
  set_place(p, m, start, available, m, k, t_us);
  note_waveform(b, start);
  p.extent = start + s - 1;
  if (b.unit > 0) {
    p.event = true;
    p.event_time = start + s / 2;
    p.event_channel = m;
    p.unit = b.unit;
  }
  note_extent(p);
  return p;
}

PlxPlacement PlxBlockPlacer::next_in_group(PlxPlacement p) {
  group_blocks_ = (group_blocks_ + 1) % 4;
  return p;
}

PlxPlacement PlxBlockPlacer::place_tetrode(const PlxBlockHeader& b, int64_t available) {
  PlxPlacement p;
  // Event and continuous blocks lie outside the groups of four: one between
  // the blocks of a group shifts nothing.
  if (b.type == plx_event_block || b.type == plx_continuous_block) return p;
  if (b.type != plx_spike_block) {
    p.drop = plx_drop_bad_type;
    return p;
  }
  const bool first = group_blocks_ == 0;
  p.first_of_group = first;
  if (first) {
    group_waveforms_ = b.n_waveforms;
    group_placed_ = false;
  }
  if (b.channel > plx_max_file_channel) {
    // Skipped, whatever it holds, and counted in its group of four.
    p.drop = plx_drop_channel;
    p.beyond_channel_tables = true;
    p.stop_reason = "a record of channel " + std::to_string(b.channel) + " lies beyond the channel tables";
    return next_in_group(p);
  }
  // The four blocks of a group hold as many waveforms as its first does: a
  // group whose counts differ is not a group, and the grouping of
  // everything after it is lost.
  if (!first && b.n_waveforms != group_waveforms_) {
    p.stop = true;
    p.stop_kind = plx_stop_group_counts;
    p.stop_reason = "the tetrode records are not grouped in blocks of 4";
    return p;
  }
  const int32_t c = b.channel;
  const int32_t s = b.n_samples;
  if (!first) {
    if (!group_placed_) {
      // A group without waveforms is passed over whole; one whose first
      // record has no place has none for the other three.
      p.drop = b.n_waveforms == 1 && s >= 1 ? plx_drop_group_lost : plx_drop_not_waveform;
      return next_in_group(p);
    }
    if (s < 1) {
      p.drop = plx_drop_not_waveform;
      return next_in_group(p);
    }
    if (c < 1) {
      p.drop = plx_drop_channel;
      return next_in_group(p);
    }
    const int32_t tetrode = (c - 1) / 4 + 1;
    if (tetrode != group_tetrode_) {
      p.stop = true;
      p.stop_kind = plx_stop_mixed_tetrodes;
      p.stop_reason = "channel " + std::to_string(c) + " (tetrode " + std::to_string(tetrode) +
                      ") lies in a group of tetrode " + std::to_string(group_tetrode_);
      return p;
    }
    if (group_start_ + s + 100 > plx_max_sample_index) {
      p.stop = true;
      p.stop_kind = plx_stop_other;
      p.stop_reason = "a waveform would lie beyond the voltage record's limit";
      return p;
    }
    // The group's time is its first block's: this block's own time stamp
    // is not looked at.
    set_place(p, c, group_start_, available, group_tetrode_, group_record_, group_t_us_);
    note_waveform(b, p.start, false);
    p.extent = p.start + s - 1;
    note_extent(p);
    return next_in_group(p);
  }

  // The group's first block: a group of blocks without exactly one
  // waveform each is passed over whole.
  if (b.n_waveforms != 1 || s < 1) {
    p.drop = plx_drop_not_waveform;
    return next_in_group(p);
  }
  // Its tetrode, the division truncating toward zero (channel 0 lies on
  // tetrode 1).
  const int32_t tetrode = (c - 1) / 4 + 1;
  if (tetrode < 1) {
    p.drop = plx_drop_channel;
    return next_in_group(p);
  }
  if (tetrode > plan_.n_columns) {
    p.stop = true;
    p.stop_kind = plx_stop_other;
    p.stop_reason = "a block of channel " + std::to_string(c) + " lies beyond the " +
                    std::to_string(plan_.n_columns) + " tetrodes read";
    return p;
  }
  const int64_t k = column_records_[size_t(tetrode)] + 1;
  if (k > plan_.max_records) {
    p.stop = true;
    p.stop_kind = plx_stop_other;
    p.stop_reason = "tetrode " + std::to_string(tetrode) + " holds more waveforms than the time-stamp map";
    return p;
  }
  const int64_t t = b.timestamp();
  const int64_t t_us = plx_ticks_to_us(t, plan_.ad_frequency);
  const int64_t start = waveform_start(k, s, t_us);
  if (start < 0 || start > plx_max_sample_index - 100 - s) {
    // No start for the group (a negative time stamp read at the waveforms'
    // times, or beyond the record's limit): the other three have no place.
    p.drop = t < 0 ? plx_drop_negative_time : plx_drop_beyond_limit;
    if (start >= 0) p.beyond_extent = samples_to_hold(start, s);
    return next_in_group(p);
  }
  column_records_[size_t(tetrode)] = k;
  group_placed_ = true;
  group_tetrode_ = tetrode;
  group_start_ = start;
  group_record_ = k;
  group_t_us_ = t_us;
  note_waveform(b, start);
  if (c < 1 || t < 0) {
    // Left out: the group keeps its record and start for the other three,
    // this block's samples are not stored and it makes no event.
    set_place(p, 0, start, 0, tetrode, k, t_us);
    p.drop = c < 1 ? plx_drop_channel : plx_drop_negative_time;
    return next_in_group(p);
  }
  set_place(p, c, start, available, tetrode, k, t_us);
  if (b.unit > 0) {
    p.event = true;
    p.event_time = start + s / 2;
    p.event_channel = c;
    p.unit = b.unit;
  }
  p.extent = start + s - 1;
  note_extent(p);
  return next_in_group(p);
}
