// read_plexon_plx_file: headers, electrode configuration, a first pass over
// the block headers that sizes the arrays, a second that fills them, then
// the clusters made from the file's units. Writes the recording model
// (dates, electrode_type, continuous_recording, n_file_channels,
// n_channels, samples_per_event, sampling_frequency, uv_per_bit,
// max_vd_samples, n_samples, voltage_data, the time-stamp arrays and
// counts), the event list, n_clusters, current_cluster and unit comments.
#include "formats/plexon_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/channel_order.h"
#include "core/cluster_arrays.h"
#include "core/electrode_config.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/le_bytes.h"
#include "formats/file_clusters.h"
#include "formats/plexon_blocks.h"
#include "formats/tetrode_geometry.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

std::string last_plx_refusal;
int64_t plx_read_end_position = std::numeric_limits<int64_t>::max();

namespace {

constexpr float fallback_uv_per_bit = 0.0075f;

const char* drop_text(int d) {
  switch (d) {
    case plx_drop_negative_time: return "with negative time stamps";
    case plx_drop_channel: return "on channels that are not read";
    case plx_drop_beyond_limit: return "beyond the voltage record's limit or outside the record";
    case plx_drop_column_full: return "beyond the time-stamp map's capacity";
    case plx_drop_not_waveform: return "of spike type without exactly one waveform";
    case plx_drop_bad_type: return "of unknown types";
    case plx_drop_group_lost: return "in tetrode groups whose first record was not read";
    default: return "";
  }
}

int16_t saturated(float v) {
  if (!(v >= -32768.0f)) return -32768;
  if (v > 32767.0f) return 32767;
  return int16_t(v);
}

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

std::string line_of(std::initializer_list<int64_t> values) {
  std::string s;
  for (int64_t v : values) s += " " + std::to_string(v);
  return s;
}

// Continuous files: the continuous blocks of one file channel whose
// samples, at their times, would end beyond the voltage record's limit.
struct BlocksBeyond {
  int32_t program_channel = 0;  // 0: a channel that is not read
  int64_t blocks = 0;
  int64_t first_stamp = 0;      // of the first of them in the file
};

// "1 continuous block" / "2 continuous blocks".
std::string blocks_text(int64_t n, const std::string& kind) {
  return std::to_string(n) + " " + kind + (n == 1 ? " block" : " blocks");
}

// Where blocks left out lie: "at time stamp T" for one block, "from time
// stamp T on" for more.
std::string beyond_limit_where_phrase(int64_t blocks, int64_t first_stamp) {
  return blocks == 1 ? "at time stamp " + std::to_string(first_stamp)
                     : "from time stamp " + std::to_string(first_stamp) + " on";
}

// Why they are left out, in phrases that stay whole on a line of the
// Messages.
std::vector<std::string> beyond_limit_why_phrases(int64_t blocks) {
  const bool one = blocks == 1;
  return {std::string(one ? "it lies" : "they lie") + " beyond the voltage record's limit",
          "of " + std::to_string(plx_max_sample_index) + " samples per channel", one ? "at its time" : "at their times"};
}

// The run-log line of blocks left out: what, where and why on one line
// ("...: left out 2 spike blocks, from time stamp T on: they lie beyond
// ...").
std::string left_out_line(const std::string& what, int64_t blocks, int64_t first_stamp) {
  std::string line = what + (blocks == 1 ? " " : ", ") + beyond_limit_where_phrase(blocks, first_stamp) + ":";
  for (const std::string& p : beyond_limit_why_phrases(blocks)) line += " " + p;
  return line;
}

// The run-log line of one file channel's continuous blocks left out.
std::string channel_left_out_line(int32_t file_channel, const BlocksBeyond& c) {
  const std::string which = c.program_channel > 0 ? "program channel " + std::to_string(c.program_channel)
                                                  : "not read: no program channel";
  return left_out_line("Plexon file: left out " + blocks_text(c.blocks, "continuous") + " of file channel " +
                           std::to_string(file_channel) + " (" + which + ")",
                       c.blocks, c.first_stamp);
}

// What a read leaves out beyond the voltage record's limit of the
// continuous blocks of channels read (file channel and program channel)
// and of the spike blocks, as the Messages say it: what (how many, of
// which channels; up to three channels are named, the run log names every
// one), then where and why (from which time stamp, the limit). Each is a
// list of phrases that stay whole on a line, so that a line breaks where
// the sense does and no number stands alone.
struct LeftOutText {
  std::vector<std::string> what, why;
};
LeftOutText left_out_text(const std::vector<std::pair<int32_t, BlocksBeyond>>& read_channels, int64_t spikes,
                          int64_t first_spike_stamp) {
  int64_t continuous = 0, first_stamp = spikes > 0 ? first_spike_stamp : std::numeric_limits<int64_t>::max();
  for (const auto& [file_channel, c] : read_channels) {
    continuous += c.blocks;
    first_stamp = std::min(first_stamp, c.first_stamp);
  }
  LeftOutText said;
  std::vector<std::string>& what = said.what;
  if (continuous > 0) {
    what.push_back("Plexon file: left out " + blocks_text(continuous, "continuous") + (spikes > 0 ? "," : ""));
    constexpr size_t named = 3;
    const size_t n = read_channels.size(), shown = std::min(n, named);
    for (size_t k = 0; k < shown; ++k) {
      std::string p = k == 0 ? (n == 1 ? "of file channel " : "of file channels ")
                             : (k + 1 == shown && n <= named ? "and " : "");
      p += std::to_string(read_channels[k].first) + " (program channel " +
           std::to_string(read_channels[k].second.program_channel) + ")";
      if (k + 1 < shown && !(k + 2 == shown && n <= named)) p += ",";
      what.push_back(p);
    }
    if (n > named)
      what.push_back("and " + std::to_string(n - named) + (n - named == 1 ? " other" : " others") +
                     " (named in the run log)");
    if (spikes > 0) {
      what.back() += ",";
      what.push_back("and " + blocks_text(spikes, "spike"));
    }
  } else {
    what.push_back("Plexon file: left out " + blocks_text(spikes, "spike"));
  }
  what.back() += ":";
  const int64_t blocks = continuous + spikes;
  said.why = beyond_limit_why_phrases(blocks);
  said.why.insert(said.why.begin(), beyond_limit_where_phrase(blocks, first_stamp));
  return said;
}

std::string tetrode_too_few_text(const PlxFileHeader& h) {
  return "a tetrode file needs at least 4 spike channels; it has " + std::to_string(h.n_dsp_channels);
}

void header_messages(const PlxFile& plx) {
  const PlxFileHeader& h = plx.header;
  add_message("Reading PLX File Version (" + int_text(h.version, 3) + ")");
  add_message("Recording Date (d/m/y): " + int_text(h.day, 2) + "/" + int_text(h.month, 2) + "/" + int_text(h.year, 4));
  add_message("Recording started at (h:m:s) " + int_text(h.hour, 2) + ":" + int_text(h.minute, 2) + ":" +
              int_text(h.second, 2));
  add_message(" ADFrequency " + int_text(h.ad_frequency, 8));
  add_message(" WaveformFreq  " + int_text(h.waveform_freq, 6));
  add_message(" NumpointsWave   " + int_text(h.points_per_wave, 6));
  add_message(" NumpointsPreThr   " + int_text(h.points_pre_threshold, 6));
  double lts = h.last_timestamp;
  int64_t last = (std::isfinite(lts) && std::fabs(lts) < 9.0e18) ? int64_t(lts) : 0;
  // Right-justified in 10 characters; a stamp of 10^10 ticks or more (a
  // clock past 2.8 hours at 1 MHz) is written whole.
  const std::string last_digits = std::to_string(last);
  add_message(" LastTimeStamp " + (last_digits.size() > 10 ? last_digits : int8_text(last, 10)));
  if (!h.comment.empty()) add_message(h.comment);
  add_message("There are " + int_text(h.n_dsp_channels, 4) + " DSP Channels");
  // What the channel headers announce (the units actually read decide
  // the clusters).
  for (const PlxChannelHeader& c : plx.channels) {
    if (c.n_units == 1)
      add_message("There is   " + int_text(c.n_units, 4) + " sorted unit on channel " + int_text(c.channel, 4));
    else if (c.n_units > 1)
      add_message("There are" + int_text(c.n_units, 4) + " sorted units on channel" + int_text(c.channel, 4));
  }
  if (h.n_event_channels == 1)
    add_message("There is   " + int_text(1, 4) + " Event Channel");
  else
    add_message("There are " + int_text(h.n_event_channels, 4) + " Event Channels");
  add_message("There are " + int_text(h.n_slow_channels, 4) + " Slow Channels");
}

}  // namespace

std::string plx_file_problem(const std::string& path) {
  ByteFile f;
  std::string reason;
  if (!f.open(path, reason)) return "it cannot be opened: " + reason;
  PlxFile plx;
  if (!read_plx_headers(f, plx, reason)) return reason;
  const PlxFileHeader& h = plx.header;
  const bool continuous = h.n_slow_channels > 0 && plx_holds_continuous_blocks(f, plx);
  if (h.trodalness == 4 && !continuous && h.n_dsp_channels < 4) return tetrode_too_few_text(h);
  return "";
}

void read_plexon_plx_file(bool& succeeded, bool& failed, platform::Dialog* progress_dlg, int progress_id) {
  succeeded = false;
  failed = false;
  last_plx_refusal.clear();
  plx_read_end_position = std::numeric_limits<int64_t>::max();
  auto refuse = [](const std::string& reason) {
    last_plx_refusal = reason;
    add_message("Error reading Plexon data file");
    add_message("Plexon file refused: " + reason);
  };

  add_message("Estimating recording duration ...");
  ByteFile f;
  std::string reason;
  if (!f.open(data_file_path, reason)) {
    refuse("it cannot be opened: " + reason);
    return;
  }
  PlxFile plx;
  if (!read_plx_headers(f, plx, reason)) {
    refuse(reason);
    return;
  }
  const PlxFileHeader& h = plx.header;
  platform::run_log_write("Data trodalness 1= " + std::to_string(h.trodalness));
  platform::run_log_write("Data trodalness 2= " + std::to_string(h.data_trodalness));
  const bool tetrode = h.trodalness == 4;
  // The blocks decide the kind: slow-channel headers without a single
  // continuous block (spike-only files) make an event-based recording.
  const bool continuous = h.n_slow_channels > 0 && plx_holds_continuous_blocks(f, plx);
  if (!continuous) platform::run_log_write("Electrode type = " + std::to_string(tetrode ? 4 : 10));
  add_message("          ... finished initial scan");
  config_file_chosen = false;

  // ---- electrode configuration (none for tetrode data)
  const int32_t file_channels = continuous ? h.n_slow_channels : h.n_dsp_channels;
  int32_t channels = 0;
  if (tetrode) {
    channels = std::min(file_channels, max_tetrode_channels);
    if (!continuous && channels < 4) {
      refuse(tetrode_too_few_text(h));
      return;
    }
  } else {
    bool chosen = false;
    // A restore of a copy of another .plx file may read that file's
    // configuration (plx_config_source_for_next_read).
    if (find_electrode_config_file(data_file_path, plx_config_source_for_next_read, chosen)) {
      platform::message_box("Cannot find electrode configuration file, aborting read", "Error", platform::mb_ok);
      succeeded = true;
      return;
    }
    int32_t count = 0;
    read_electrode_config_file(count, chosen);
    if (no_config_file) {
      // The read ends here: say why the file was refused.
      add_message(config_file_refusal_text());
      platform::message_box(config_file_refusal_text() + ", aborting read", "Error", platform::mb_ok);
      succeeded = true;
      return;
    }
    channels = count;
  }
  if (channels < 1 || channels > max_channels) {
    refuse("it has no channel to read");
    return;
  }

  Progress progress{progress_dlg, progress_id};
  if (progress_dlg) {
    progress_dlg->set_range(progress_id, 0, 100);
    progress_dlg->set_step(progress_id, 1);
  }
  progress.set(1);
  header_messages(plx);

  // ---- sampling rate and voltage scale; each channel's own scale
  PlxPlan plan;
  plan.ad_frequency = h.ad_frequency;
  plan.tetrode = tetrode;
  plan.n_channels = channels;
  plan.max_records = max_timestamps_other;
  std::vector<float> channel_scale(size_t(channels) + 1, 0.0f);
  int32_t rate = 0;
  float scale = 0.0f;
  if (continuous) {
    add_message("Reading continuous A/D records");
    std::string rate_name;
    bool any = false;
    for (const PlxSlowHeader& s : plx.slow_channels) {
      int32_t m = plx_program_channel_of_slow(s.channel, tetrode, channels);
      if (m == 0) continue;
      if (s.ad_frequency <= 0) {
        refuse("its slow channel " + s.name + " (number " + std::to_string(s.channel) + ") is sampled at " +
               std::to_string(s.ad_frequency) + " Hz");
        return;
      }
      if (any && s.ad_frequency != rate) {
        refuse("the slow channels in use are sampled at different rates: " + rate_name + " at " +
               std::to_string(rate) + " Hz, " + s.name + " at " + std::to_string(s.ad_frequency) + " Hz");
        return;
      }
      any = true;
      rate = s.ad_frequency;
      rate_name = s.name;
      float sc = plx_slow_scale_uv(h.version, s.gain, s.preamp_gain, h.max_slow_magnitude_mv, h.bits_per_slow_sample);
      channel_scale[size_t(m)] = sc;
      scale = sc;  // the last channel in use gives the recording's scale
    }
    if (!any) {
      refuse("none of its " + std::to_string(h.n_slow_channels) +
             " slow channels is in use (not in the electrode configuration)");
      return;
    }
    if (scale == 0.0f) {
      platform::run_log_write("Zero voltage scale in the slow channel header: " + std::to_string(fallback_uv_per_bit) +
                              " used");
      scale = fallback_uv_per_bit;
    }
    platform::run_log_write("Version#= " + std::to_string(h.version) + " ; vscale_HP = " + std::to_string(scale));
    plan.layout = PlxLayout::continuous_file;
    plan.n_columns = channels;
  } else {
    if (h.n_slow_channels > 0)
      add_message("Its " + std::to_string(h.n_slow_channels) +
                  " slow channels hold no samples: the file is read as event-based (spike waveforms only)");
    add_message("Reading event based A/D records");
    rate = h.waveform_freq;
    if (rate <= 0) {
      rate = h.ad_frequency;
      add_message("Using A/D Frequency as Waveform Frequency");
    }
    for (const PlxChannelHeader& c : plx.channels) {
      int32_t m = plx_program_channel_of_dsp(c.channel, tetrode, channels);
      float sc = plx_spike_scale_uv(h.version, c.gain, h.spike_preamp_gain, h.max_spike_magnitude_mv,
                                    h.bits_per_spike_sample);
      if (m > 0) channel_scale[size_t(m)] = sc;
    }
    // The gain of the last spike channel header sets the recording's scale.
    if (!plx.channels.empty())
      scale = plx_spike_scale_uv(h.version, plx.channels.back().gain, h.spike_preamp_gain, h.max_spike_magnitude_mv,
                                 h.bits_per_spike_sample);
    if (scale == 0.0f) {
      platform::run_log_write("Zero spike voltage scale: maximum magnitude " + std::to_string(h.max_spike_magnitude_mv) +
                              " gain " + std::to_string(plx.channels.empty() ? 0 : plx.channels.back().gain) +
                              " preamplifier gain " + std::to_string(h.spike_preamp_gain));
      scale = fallback_uv_per_bit;
    }
    plan.layout = tetrode ? PlxLayout::tetrode_waveforms : PlxLayout::waveforms;
    // The layout of the read: the preference, or the one a restore asks for.
    plan.slots = !next_read_at_their_times();
    plan.n_columns = tetrode ? std::min(channels / 4, 16) : channels;
    if (tetrode)
      add_message(plan.slots ? "Reading Event based tetrode data" : "Reading Event based tetrode data as continuous record");
    else
      add_message(plan.slots ? "Reading Event based recording data" : "Reading Event based data as continuous record");
  }
  plan.sampling_frequency = rate;
  // Samples of a channel whose scale differs from the recording's are
  // rescaled to it.
  std::vector<float> ratio(size_t(channels) + 1, 1.0f);
  for (int32_t m = 1; m <= channels; ++m) {
    float sc = channel_scale[size_t(m)];
    if (sc > 0.0f && sc != scale) ratio[size_t(m)] = sc / scale;
  }

  // ---- first pass: what the blocks really hold
  PlxBlockPlacer scan(plan);
  int64_t event_blocks = 0;
  // Waveforms whose place at their times lies beyond the voltage record's
  // limit, and the samples per channel the farthest of them needs.
  int64_t beyond_limit = 0, beyond_extent = 0;
  // Continuous files: the continuous blocks (of any channel: each sets how
  // far the record reaches) and the spike blocks of the channels read whose
  // times lie beyond the voltage record's limit, the samples per channel
  // the farthest of them needs, and the time stamp of the first of them.
  int64_t beyond_continuous = 0, beyond_spikes = 0, beyond_reach = 0, first_beyond_stamp = 0;
  // The continuous blocks within the limit, those beyond it by file
  // channel, and the time stamp of the first spike block beyond it.
  int64_t placed_continuous = 0, first_spike_beyond_stamp = 0;
  std::map<int32_t, BlocksBeyond> continuous_beyond;
  PlxPlacement stop;
  int64_t stop_pos = -1, group_pos = -1;
  bool group_refused = false;
  PlxWalkEnd end = walk_plx_blocks(f, plx.data_start, [&](const PlxBlockHeader& b, int64_t pos, int64_t available) {
    // A tetrode group counts only when all four of its blocks pass the
    // checks: one that fails ends the first pass before its first block
    // raises a count or the estimate. A group with a record beyond the
    // channel tables is one the read goes on past.
    if (scan.starts_tetrode_group(b)) {
      const std::vector<PlxBlockHeader> group = plx_spike_headers_from(f, pos, 4);
      if (!plx_tetrode_group_line(group).empty()) {
        group_refused = true;
        stop.first_of_group = true;
        for (const PlxBlockHeader& g : group) stop.beyond_channel_tables |= g.channel > plx_max_file_channel;
        stop_pos = pos;
        return false;
      }
    }
    PlxPlacement p = scan.place(b, available, f, pos);
    // The first pass ends at a tetrode group it cannot take; the read goes
    // on past a record beyond the channel tables.
    if (p.stop || p.beyond_channel_tables) {
      stop = p;
      stop_pos = pos;
      return false;
    }
    // Where the group of four being read begins, whether or not its first
    // block was taken.
    if (b.type == plx_spike_block && p.first_of_group) group_pos = pos;
    if (p.event) ++event_blocks;
    if (continuous && b.type == plx_continuous_block && p.used) ++placed_continuous;
    if (p.drop == plx_drop_beyond_limit) {
      ++beyond_limit;
      beyond_extent = std::max(beyond_extent, p.beyond_extent);
      if (continuous && p.beyond_extent > 0) {
        if (beyond_continuous + beyond_spikes == 0) first_beyond_stamp = b.timestamp();
        if (b.type == plx_continuous_block) {
          BlocksBeyond& c = continuous_beyond[b.channel + 1];
          if (c.blocks++ == 0) {
            c.first_stamp = b.timestamp();
            c.program_channel = plx_program_channel_of_slow(b.channel, tetrode, channels);
          }
          ++beyond_continuous;
        } else {
          if (beyond_spikes++ == 0) first_spike_beyond_stamp = b.timestamp();
        }
        beyond_reach = std::max(beyond_reach, p.beyond_extent);
      }
    }
    progress.set(1 + int(9.0 * double(pos) / double(std::max<int64_t>(plx.size, 1))));
    return true;
  });
  if (!end.reason.empty()) platform::run_log_write("Plexon file: " + end.reason + "; the rest of the file is not read");
  const bool group_problem = group_refused || stop.stop_kind == plx_stop_group_counts ||
                             stop.stop_kind == plx_stop_mixed_tetrodes || stop.beyond_channel_tables;
  std::string group_line;
  if (group_problem) {
    // The group the scan stopped in, as the file holds it.
    group_line = plx_tetrode_group_line(plx_spike_headers_from(f, stop.first_of_group ? stop_pos : group_pos, 4));
    if (group_line.empty()) group_line = "Plexon file: " + stop.stop_reason + "; the groups after it are not scanned";
    platform::run_log_write(group_line);
  } else if (stop.stop) {
    platform::run_log_write("Plexon file: " + stop.stop_reason + "; the rest of the file is not read");
  }
  const bool tetrode_scan = tetrode && !continuous;
  // A continuous file's first pass is its headers and last time stamp.
  if (!continuous)
    platform::run_log_write(std::string(tetrode_scan ? "Finished scanning event-based recording file "
                                                     : "Finished scanning event file ") +
                            std::to_string(scan.estimate()));

  // Waveforms laid out at their times that the voltage record cannot reach
  // (a clock that ran for days before the file began, stamps in µs since
  // 1970) would be left out, and with all of them the recording: the read
  // is refused, saying how the file can be read.
  if (!continuous && !plan.slots && beyond_limit > 0) {
    refuse("its " + std::to_string(std::max(beyond_extent, scan.needed())) +
           " samples per channel exceed the voltage record's limit (" + std::to_string(beyond_limit) +
           " of its waveform records lie beyond it at their times): read it with the preference \"treat event based "
           "recording as continuous\" off, which lays its waveforms out one after another");
    return;
  }
  // A continuous file's samples and spikes lie at their times, whatever the
  // preferences say: those beyond the voltage record's limit (a clock that
  // ran for a day before the file began) cannot be placed. The blocks
  // within it are read and those beyond it left out, and said; a file
  // none of whose continuous blocks lies within it (its whole clock moved
  // on) has no record to read, and is refused with its cause.
  if (continuous && beyond_continuous > 0 && placed_continuous == 0) {
    const bool one = beyond_continuous + beyond_spikes == 1;
    std::string which = std::to_string(beyond_continuous) + " continuous";
    if (beyond_spikes > 0) which += " and " + std::to_string(beyond_spikes) + " spike";
    which += one ? " block lies" : " blocks lie";
    char hours[32];
    std::snprintf(hours, sizeof hours, "%.1f", double(first_beyond_stamp) / double(h.ad_frequency) / 3600.0);
    const std::string cause = "its " + std::to_string(beyond_reach) +
                              " samples per channel exceed the voltage record's limit of " +
                              std::to_string(plx_max_sample_index) + " (" + which + " beyond it at " +
                              (one ? "its time" : "their times") + ", from time stamp " +
                              std::to_string(first_beyond_stamp) +
                              " on, " + hours + " hours into the file's clock)";
    // The cause, then what it means in a message of its own: one message
    // of the Messages holds about 300 characters.
    refuse(cause);
    const std::string no_setting = "continuous samples lie at their times whatever the preferences say";
    add_message("A .plx file's " + no_setting + ": no setting reads this file");
    last_plx_refusal = cause + ": " + no_setting + ", so no setting reads it";
    return;
  }

  // ---- the model
  recording_year = h.year;
  recording_month = h.month;
  recording_day = h.day;
  recording_hour = h.hour;
  recording_minute = h.minute;
  recording_second = h.second;
  electrode_type = tetrode ? 4 : 10;
  continuous_recording = continuous;
  n_file_channels = file_channels;
  n_channels = channels;
  sampling_frequency = rate;
  uv_per_bit = scale;
  waveforms_at_their_times = !continuous && !plan.slots;
  // Both layouts keep every column's time stamps and place a waveform at
  // its time from its stamp in µs: either layout's positions follow from
  // them.
  stamp_placement = continuous ? StampPlacement::none : StampPlacement::microseconds;
  // The record holds the estimate with a margin of 10000 samples, and at
  // the least every waveform the scan placed with the 100 samples after it
  // (waveforms longer than the margin, or longer than the waveform that set
  // the estimate).
  const int64_t needed = continuous ? std::max(scan.n_samples(), scan.max_extent()) + 10000
                                    : std::max(scan.estimate() + 10000, scan.needed());
  max_vd_samples = int32_t(needed);
  if (!continuous) {
    int64_t records = 1;
    for (int64_t r : scan.column_records()) records = std::max(records, r);
    // Past a record the scan stopped at, the read takes as many more as the
    // voltage record's margin holds (two samples each at the least).
    if (stop.beyond_channel_tables) records += 5000;
    timestamp_records_wanted = std::min<int64_t>(records, max_timestamps_other);
  }
  if (!allocate_recording_arrays()) {
    if (!continuous) platform::run_log_write("Not enough memory for data " + std::to_string(max_vd_samples));
    free_recording_arrays();
    failed = true;
    return;
  }
  if (!ensure_event_capacity(std::min<int64_t>(event_blocks, max_events))) {
    refuse("there is not enough memory for its " + std::to_string(event_blocks) + " events");
    free_recording_arrays();
    return;
  }

  // ---- second pass: the samples, time stamps and events
  const int64_t n_samples_final = continuous ? scan.n_samples() : 0;
  n_events = 0;
  n_samples = 0;
  for (int32_t c = 1; c <= max_channels; ++c) n_channel_timestamps[c] = 0;
  for (int32_t t = 1; t <= 16; ++t) n_tetrode_timestamps[t] = 0;
  std::vector<int32_t> event_unit, event_column;
  event_unit.reserve(size_t(std::min<int64_t>(event_blocks, max_events)));
  event_column.reserve(event_unit.capacity());
  std::vector<int64_t> drops(plx_drop_count, 0);
  std::vector<unsigned char> raw;
  bool offset_set = false;
  int64_t blocks_taken = 0;
  bool events_full = false;
  PlxBlockPlacer placer(plan);
  const bool waveform_file = plan.layout == PlxLayout::waveforms;
  const bool tetrode_file = plan.layout == PlxLayout::tetrode_waveforms;
  if (waveform_file) platform::run_log_write("Reading non-tetrode event based data");
  // Blocks read (tetrode files count every block), the estimate of the
  // blocks in the file from the size of the first one, and the blocks of
  // each type.
  int64_t blocks_read = 0, blocks_estimated = 0;
  int64_t type_count[6] = {0, 0, 0, 0, 0, 0};
  const int64_t data_bytes = plx.size - plx.data_start;
  // Continuous files: the sample count of the spike blocks so far.
  int32_t reference_length = 0;
  platform::CappedRunLogLines length_changes, bad_types, unparsed;
  // The blocks' samples laid out so far ask the record for this many.
  int64_t laid_out = 0;
  plx_read_end_position = plx.size;
  // The record or the event list is full: the read ends before this block.
  auto read_no_further = [&](int64_t pos, int64_t samples) {
    platform::run_log_write(std::to_string(max_events) + " " + std::to_string(max_vd_samples));
    platform::run_log_write("max exceeded " + std::to_string(n_events) + " " + std::to_string(samples));
    plx_read_end_position = pos;
    return false;
  };
  walk_plx_blocks(f, plx.data_start, [&](const PlxBlockHeader& b, int64_t pos, int64_t available) {
    const int64_t samples_before = placer.n_samples();
    PlxPlacement p = placer.place(b, available, f, pos);
    if (tetrode_file && ++blocks_read == 1) blocks_estimated = data_bytes / b.block_bytes();
    if (b.type == plx_spike_block || b.type == plx_event_block || b.type == plx_continuous_block) ++type_count[b.type];
    if (p.stop) {
      plx_read_end_position = pos;
      return false;
    }
    if (continuous && available < b.sample_count())
      platform::run_log_write("Early end to file" + line_of({b.type, b.n_samples, available, placer.sample_time(b),
                                                             samples_before}));
    if (p.beyond_channel_tables && unparsed.take())
      platform::run_log_write("Unparsed data record with unit and channel #s =" + line_of({b.unit, b.channel}));
    ++drops[size_t(p.drop)];
    if (continuous) {
      const int32_t length = b.n_waveforms >= 1 ? b.n_samples : 0;
      if (n_events == 0) reference_length = length;
      if (p.event) {
        if (length != reference_length && length_changes.take())
          platform::run_log_write("Spike block length change" + line_of({n_events, length, reference_length}));
        reference_length = length;
      }
      if (p.drop == plx_drop_bad_type && bad_types.take()) {
        platform::run_log_write("Bad data, datatype=" + line_of({b.type}));
        for (int64_t v : {int64_t(b.upper), int64_t(b.lower), int64_t(b.channel), int64_t(b.unit),
                          int64_t(b.n_waveforms), int64_t(b.n_samples)})
          platform::run_log_write(std::to_string(v));
      }
    }
    if (waveform_file && p.drop == plx_drop_channel &&
        (b.channel < 1 || (b.channel > h.n_dsp_channels && b.channel != 257)) && unparsed.take())
      platform::run_log_write("Unparsed records with channel and unit #s =" + line_of({b.channel, b.unit}));
    if (!p.used) return true;
    // Past where the first pass stopped, a waveform with its margin of 100
    // samples may lie beyond the record, or its record beyond the
    // time-stamp map's rows: the reading ends there.
    if (!continuous && (p.start + int64_t(b.n_samples) + 100 > max_vd_samples ||
                        (p.record > 0 && p.first_of_group && p.record > timestamp_map.upper(0))))
      return read_no_further(pos, samples_before);
    laid_out = placer.n_samples();
    ++blocks_taken;
    if (waveform_file && blocks_taken == 1) blocks_estimated = data_bytes / b.block_bytes();
    if (p.row > 0 && p.count > 0) {
      const int32_t m = p.row;
      raw.resize(size_t(2 * p.count));
      f.seek(pos + plx_block_header_bytes);
      int64_t got = f.read(raw.data(), 2 * int64_t(p.count)) / 2;
      const float r = ratio[size_t(m)];
      int16_t* row = voltage_data.ptr(0, m);
      for (int64_t j = 0; j < got; ++j) {
        int64_t idx = p.start + j;
        if (idx < -voltage_pre_samples || idx > max_vd_samples) break;
        int16_t v = le::i16(raw.data() + 2 * j);
        row[idx] = r == 1.0f ? v : saturated(std::trunc(float(v) * r));
      }
    }
    if (p.record > 0) {
      if (!offset_set) {
        timestamp_offset = p.t_us;
        offset_set = true;
      }
      if (p.row >= 1) ++n_channel_timestamps[p.row];
      samples_per_event = b.n_samples;
      if (p.first_of_group && p.record <= timestamp_map.upper(0) && p.column <= timestamp_map.upper(1))
        timestamp_map(p.record, p.column) = p.t_us - timestamp_offset;
      if (tetrode && p.first_of_group && p.column <= 16) n_tetrode_timestamps[p.column] = int32_t(p.record);
    }
    if (p.event && !events_full) {
      if (continuous && p.event_time > n_samples_final) {
        ++drops[plx_drop_beyond_limit];
      } else if (append_event(int32_t(p.event_time), 0.0f, p.event_channel)) {
        event_unit.push_back(p.unit);
        // Event-based tetrode files number their units tetrode by tetrode;
        // continuous files (tetrode ones too) channel by channel.
        event_column.push_back(tetrode_file ? (p.event_channel - 1) / 4 + 1 : p.event_channel);
      } else {
        events_full = true;
        return read_no_further(pos, placer.n_samples());
      }
    }
    progress.set(10 + int(85.0 * double(pos) / double(std::max<int64_t>(plx.size, 1))));
    return true;
  });
  f.close();
  if (end.early_end && !continuous)
    platform::run_log_write("Early end to file: the last block is cut short at byte " + std::to_string(plx.size));
  length_changes.finish("spike block length changes");
  bad_types.finish("blocks of other types");
  unparsed.finish("unparsed records");
  for (int d = 1; d < plx_drop_count; ++d)
    if (drops[size_t(d)] > 0)
      platform::run_log_write("Plexon blocks dropped: " + std::to_string(drops[size_t(d)]) + " " + drop_text(d));
  if (continuous) {
    // The blocks left out beyond the voltage record's limit: each file
    // channel's continuous blocks in the run log; those of the channels
    // read, and the spike blocks, in the Messages too.
    platform::CappedRunLogLines left_out_lines;
    std::vector<std::pair<int32_t, BlocksBeyond>> read_beyond;
    for (const auto& [file_channel, c] : continuous_beyond) {
      if (left_out_lines.take()) platform::run_log_write(channel_left_out_line(file_channel, c));
      if (c.program_channel > 0) read_beyond.emplace_back(file_channel, c);
    }
    left_out_lines.finish("channels with continuous blocks left out");
    if (beyond_spikes > 0)
      platform::run_log_write(left_out_line("Plexon file: left out " + blocks_text(beyond_spikes, "spike"),
                                            beyond_spikes, first_spike_beyond_stamp));
    if (!read_beyond.empty() || beyond_spikes > 0) {
      const LeftOutText said = left_out_text(read_beyond, beyond_spikes, first_spike_beyond_stamp);
      add_message_phrases(said.what);
      add_message_phrases(said.why);
    }
    platform::run_log_write("n_blocks in file = " + std::to_string(blocks_taken));
  } else {
    const int64_t blocks = tetrode_file ? blocks_read : blocks_taken;
    platform::run_log_write("n_blocks in file =" + line_of({blocks, blocks_estimated}));
    if (waveform_file)
      platform::run_log_write("Types of block=" + line_of({type_count[plx_spike_block], type_count[plx_event_block],
                                                          type_count[plx_continuous_block]}));
  }

  int64_t final_samples = continuous ? n_samples_final : laid_out;
  if (final_samples > max_vd_samples) final_samples = max_vd_samples - 100;
  n_samples = int32_t(std::max<int64_t>(final_samples, 0));
  if (!continuous) add_message(int_text(n_events, 8) + " spike waveforms read");

  succeeded = true;
  progress.set(100);
  // The neighbour lists follow from the positions: the open that called
  // this reader builds them once it returns.
  if (tetrode) set_tetrode_geometry();
  order_channels_by_position(15.0f);
  if (!continuous) {
    // The units stacked column by column, numbers that never occur
    // included: the empty ones go as the clusters are made.
    std::vector<int64_t> highest(size_t(plan.n_columns) + 1, 0);
    for (size_t i = 0; i < event_unit.size(); ++i) {
      const int32_t col = event_column[i];
      if (col >= 1 && col <= plan.n_columns)
        highest[size_t(col)] = std::max<int64_t>(highest[size_t(col)], event_unit[i]);
    }
    int64_t stacked = 0;
    for (int64_t u : highest) stacked += u;
    add_message(int8_text(stacked, 4) + " clusters in file");
    add_message("Calculating templates ...");
  }
  // A continuous file numbers its units by the counts its spike channel
  // headers declare: program channel m's units follow the declared units of
  // the channels before it (each the first file channel 1..256 mapped to
  // it). The clusters keep the numbering of the units that occur; the run
  // log names the empty clusters of the file's own numbering.
  std::vector<int64_t> declared_offset;
  if (continuous) {
    std::vector<int64_t> declared(257, 0);
    for (const PlxChannelHeader& c : plx.channels)
      if (c.channel >= 1 && c.channel <= 256) declared[size_t(c.channel)] = std::max(c.n_units, 0);
    std::vector<int32_t> first_file(size_t(channels) + 1, 0);
    for (int32_t fc = 1; fc <= 256; ++fc) {
      const int32_t m = plx_program_channel_of_dsp(fc, tetrode, channels);
      if (m > 0 && first_file[size_t(m)] == 0) first_file[size_t(m)] = fc;
    }
    declared_offset.assign(size_t(channels) + 1, 0);
    for (int32_t m = 2; m <= channels; ++m)
      declared_offset[size_t(m)] = declared_offset[size_t(m - 1)] + declared[size_t(first_file[size_t(m - 1)])];
  }
  make_clusters_from_units(event_unit, event_column, declared_offset);
  make_read_cluster_templates();
  if (n_clusters == 0)
    add_message("There are no clusters in the file");
  else if (n_clusters == 1)
    add_message("There is one cluster in the file");
  else
    add_message("There are " + int_text(n_clusters, 4) + " clusters in the file");
  platform::run_log_write("Allocating memory for " + std::to_string(n_samples) + " voltage samples");
}
