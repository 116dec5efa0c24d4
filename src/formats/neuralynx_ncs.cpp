// read_ncs_file: a first pass reads every record's header (time stamp,
// channel, rate, valid samples) and lays the records out: each channel's
// records follow one another, a record whose time stamp lies a sample or
// more away from the end of the one before is placed at its time stamp
// (a gap stays zero, and is listed), and a channel's first record starts at its time from the file's earliest
// record. The voltage record is then allocated once at the size of that
// layout, and the second pass copies each record's valid samples to its
// place. The sampling rate is the records' own, unless the time stamps of
// full consecutive records give a rate more than 0.5 % away from it (an
// older acquisition program wrote a rounded rate): the time stamps' rate
// is used then. Writes the recording model (n_channels, n_samples,
// sampling_frequency, uv_per_bit, voltage_data, electrode_type, and the
// tetrode layout of files of more than one channel) and neuralynx_header.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/byte_file.h"
#include "formats/le_bytes.h"
#include "formats/neuralynx_header.h"
#include "formats/neuralynx_readers.h"
#include "formats/tetrode_geometry.h"
#include "platform/platform.h"

namespace {

int32_t valid_count(const unsigned char* rec) { return std::clamp(le::i32(rec + 16), 0, ncs_record_samples); }

struct RecordHead {
  int64_t time;     // µs
  int32_t channel;  // program channel, 1..
  int32_t valid;    // 0..512
};

// The rate the time stamps give: 512 samples over the step from a full
// record to the next record of its channel, the steps near their lower
// median averaged (gaps lie far above it). 0 when fewer than two steps, or
// when no majority of the steps agree.
double time_stamp_rate(const std::vector<RecordHead>& heads, int32_t n_channels) {
  std::vector<int64_t> last(size_t(n_channels) + 1, -1);
  std::vector<int64_t> steps;
  for (size_t r = 0; r < heads.size(); ++r) {
    const RecordHead& h = heads[r];
    int64_t& before = last[size_t(h.channel)];
    if (before >= 0 && heads[size_t(before)].valid == ncs_record_samples) {
      // Differences beyond the 64-bit range wrap to negative: not a step.
      const int64_t step = int64_t(uint64_t(h.time) - uint64_t(heads[size_t(before)].time));
      if (step > 0) steps.push_back(step);
    }
    before = int64_t(r);
  }
  if (steps.size() < 2) return 0.0;
  std::vector<int64_t> sorted = steps;
  auto mid = sorted.begin() + int64_t(sorted.size() - 1) / 2;
  std::nth_element(sorted.begin(), mid, sorted.end());
  const double median = double(*mid);
  double sum = 0.0;
  int64_t agreeing = 0;
  for (int64_t s : steps)
    if (std::fabs(double(s) - median) <= 0.01 * median) sum += double(s), ++agreeing;
  if (2 * agreeing <= int64_t(steps.size()) || sum <= 0.0) return 0.0;
  return double(ncs_record_samples) * 1.0e6 * double(agreeing) / sum;
}

// A stretch of zeros the layout leaves between two records.
struct Gap {
  int64_t start;   // first sample of the gap
  int64_t length;  // samples
  int32_t channel;
};

std::string text_of(const char* format, double a, double b = 0.0, double c = 0.0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// Where every record of a .ncs file goes: the first pass over the
// records' headers and the layout it gives. False with the reason when
// the file is refused.
struct NcsLayout {
  std::vector<RecordHead> heads;
  std::vector<int64_t> start;  // sample of each record's first sample
  std::vector<Gap> gaps;
  int64_t overlaps = 0;
  int64_t extent = 0;          // samples per channel
  int32_t channels = 0;
  int32_t f0 = 0;              // the first record's rate
  int32_t rate = 0;            // the rate used
  double stamped = 0.0;        // the time stamps' rate (0 when they give none)
};

bool lay_out_ncs_file(ByteFile& f, NcsLayout& L, std::string& reason) {
  auto refuse = [&](const std::string& why) {
    reason = why;
    return false;
  };
  const int64_t size = f.size();
  if (size < neuralynx_header_bytes) {
    return refuse("it is shorter than the 16,384-byte Neuralynx header (" + std::to_string(size) + " bytes)");
  }
  const int64_t records = (size - neuralynx_header_bytes) / ncs_record_bytes;
  if (records < 1) {
    return refuse("it holds no records");
  }
  // First pass: every record's header; the channels and the first record's rate.
  std::vector<RecordHead>& heads = L.heads;
  heads.clear();
  heads.reserve(size_t(records));
  unsigned char rec[ncs_record_bytes];
  int32_t f0 = 0;
  int64_t lowest = 0, highest = 0;
  f.seek(neuralynx_header_bytes);
  for (int64_t r = 0; r < records; ++r) {
    if (!f.read_exact(rec, 20)) break;
    f.skip(ncs_record_bytes - 20);
    const int32_t channel = le::i32(rec + 8);
    if (r == 0) {
      f0 = le::i32(rec + 12);
      lowest = highest = channel;
    }
    lowest = std::min<int64_t>(lowest, channel);
    highest = std::max<int64_t>(highest, channel);
    heads.push_back({le::i64(rec), channel, valid_count(rec)});
  }
  if (heads.empty()) {
    return refuse("its first record cannot be read");
  }
  const int64_t span = highest - lowest + 1;
  if (span > max_tetrode_channels) {
    return refuse("its channel numbers " + std::to_string(lowest) + " to " + std::to_string(highest) + " span " +
                  std::to_string(span) + " channels; files of several channels are read as tetrodes, at most " +
                  std::to_string(max_tetrode_channels) + " channels");
  }
  if (f0 <= 0) {
    return refuse("its first record gives a sampling rate of " + std::to_string(f0) + " Hz");
  }
  const int32_t channels = int32_t(span);
  for (RecordHead& h : heads) h.channel = int32_t(h.channel - lowest + 1);

  // The rate: the records' own unless their time stamps say otherwise.
  int32_t rate = f0;
  const double stamped = time_stamp_rate(heads, channels);
  if (stamped > 0.0 && std::fabs(stamped - double(f0)) > 0.005 * double(f0)) {
    const double rounded = std::round(stamped);
    if (rounded >= 1.0 && rounded <= 2147483647.0) rate = int32_t(rounded);
  }

  // The layout: where each record starts, the gaps left between records.
  // Records are placed by the time stamps' own clock when the stamps give
  // one (so that a rate a little off the records' own does not open a gap
  // at every record), else by the rate.
  const double us_per_sample = 1.0e6 / (stamped > 0.0 ? stamped : double(rate));
  int64_t earliest = heads[0].time;
  for (const RecordHead& h : heads) earliest = std::min(earliest, h.time);
  std::vector<int64_t>& start = L.start;
  start.assign(heads.size(), 0);
  std::vector<int64_t> next(size_t(channels) + 1, -1);      // sample after the channel's last record
  std::vector<double> expected(size_t(channels) + 1, 0.0);  // time stamp the next record would have
  std::vector<Gap>& gaps = L.gaps;
  gaps.clear();
  int64_t overlaps = 0;
  int64_t extent = 0;
  constexpr int64_t sample_limit = int64_t(2147483647) - 2000;
  for (size_t r = 0; r < heads.size(); ++r) {
    const RecordHead& h = heads[r];
    const size_t c = size_t(h.channel);
    if (h.valid == 0) {  // no samples: it neither places nor opens a gap
      start[r] = std::max<int64_t>(next[c], 1);
      continue;
    }
    int64_t s;
    if (next[c] < 0) {
      s = 1 + int64_t(std::llround(std::min((double(h.time) - double(earliest)) / us_per_sample, 4.0e18)));
    } else {
      // A record whose time stamp lies a sample or more away from where the
      // samples before it end is placed at its time stamp: later, it leaves
      // a gap of that length; earlier, it goes over the last samples
      // placed. Within a sample it follows on directly.
      const double late = (double(h.time) - expected[c]) / us_per_sample;
      if (late >= 1.0) {
        const int64_t length = int64_t(std::llround(std::min(late, 4.0e18)));
        gaps.push_back({next[c], length, h.channel});
        s = next[c] + length;
      } else if (late <= -1.0) {
        ++overlaps;
        s = std::max<int64_t>(1, next[c] + int64_t(std::llround(std::max(late, -4.0e18))));
      } else {
        s = next[c];
      }
    }
    if (s > sample_limit) {
      return refuse("its record at " + std::to_string(h.time) + " \xB5s would lie at sample " + std::to_string(s) +
                    ", beyond the voltage record's limit");
    }
    start[r] = s;
    next[c] = s + h.valid;
    expected[c] = double(h.time) + double(h.valid) * us_per_sample;
    extent = std::max(extent, next[c] - 1);
  }
  if (extent < 1) {
    return refuse("its records hold no valid samples");
  }
  if (extent > sample_limit) {
    return refuse("its " + std::to_string(extent) + " samples per channel exceed the voltage record's limit");
  }
  L.overlaps = overlaps;
  L.extent = extent;
  L.channels = channels;
  L.f0 = f0;
  L.rate = rate;
  L.stamped = stamped;
  return true;
}

}  // namespace

std::string ncs_file_problem(const std::string& path) {
  ByteFile f;
  std::string reason;
  if (!f.open(path, reason)) return "it cannot be opened: " + reason;
  NcsLayout layout;
  return lay_out_ncs_file(f, layout, reason) ? std::string() : reason;
}

void read_ncs_file(const std::string& path, bool& ok, bool& aborted, platform::Dialog* progress, int progress_id) {
  ok = false;
  aborted = false;
  last_neuralynx_refusal.clear();
  const auto refuse = refuse_neuralynx_file;
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  ByteFile f;
  std::string why;
  if (!f.open(path, why)) {
    refuse("it cannot be opened: " + why);
    return;
  }
  NcsLayout layout;
  if (!lay_out_ncs_file(f, layout, why)) {
    refuse(why);
    return;
  }
  const std::vector<RecordHead>& heads = layout.heads;
  const std::vector<int64_t>& start = layout.start;
  std::vector<Gap>& gaps = layout.gaps;
  const int64_t overlaps = layout.overlaps, extent = layout.extent;
  const int32_t channels = layout.channels, f0 = layout.f0, rate = layout.rate;
  if (rate != f0)
    add_message(text_of("Sampling rate from the time stamps: %.1f Hz (%.2f \xB5s per sample), %.1f %% off",
                        layout.stamped, 1.0e6 / layout.stamped, 100.0 * std::fabs(layout.stamped - f0) / f0) +
                text_of(" the file's %.0f Hz", double(f0)));
  n_samples = int32_t(extent);
  n_channels = channels;
  platform::run_log_write("allocating " + std::to_string(n_samples) + " " + std::to_string(n_channels) + " " +
                          std::to_string(rate));
  if (!allocate_recording_arrays()) {
    free_recording_arrays();
    aborted = true;
    return;
  }
  // Records that hold most of the samples up to the extent (gaps between
  // them few and short) fill the record: its memory is taken beforehand.
  // Records spread thinly take their pages as written.
  int64_t held = 0;
  for (const auto& h : heads) held += h.valid;
  if (held >= extent * channels / 2) ready_record_for_filling(1, extent, 1, channels);

  // Second pass: the header, then the samples.
  unsigned char rec[ncs_record_bytes];
  neuralynx_header.assign(size_t(neuralynx_header_bytes), '\0');
  f.seek(0);
  f.read_exact(neuralynx_header.data(), neuralynx_header_bytes);
  log_neuralynx_header();
  bool header_failed = false;  // a waveform length means nothing here
  const NeuralynxHeaderKeys keys = parse_neuralynx_header(header_failed);
  report_neuralynx_header_defaults(keys, false);
  sampling_frequency = rate;
  int last_position = -1;
  for (size_t r = 0; r < heads.size(); ++r) {
    if (!f.read_exact(rec, ncs_record_bytes)) break;
    int16_t* row = voltage_data.ptr(0, heads[r].channel);
    for (int32_t i = 0; i < heads[r].valid; ++i) row[start[r] + i] = le::i16(rec + 20 + 2 * i);
    int position = int(double(r + 1) * 100.0 / double(heads.size()));
    if (progress && position != last_position) {
      progress->set_int(progress_id, position);
      last_position = position;
    }
  }
  f.close();
  ok = true;

  if (!gaps.empty()) {
    // One line per gap, the same gap of several channels once.
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
      return a.start != b.start ? a.start < b.start : a.length != b.length ? a.length < b.length : a.channel < b.channel;
    });
    struct Line {
      Gap gap;
      int32_t channels;
    };
    std::vector<Line> lines;
    for (const Gap& g : gaps) {
      if (!lines.empty() && lines.back().gap.start == g.start && lines.back().gap.length == g.length)
        ++lines.back().channels;
      else
        lines.push_back({g, 1});
    }
    add_message("The recording has " + std::to_string(lines.size()) +
                (lines.size() == 1 ? " gap" : " gaps") + " between its records, filled with zeros:");
    constexpr size_t shown = 20;
    for (size_t k = 0; k < lines.size() && k < shown; ++k) {
      const Gap& g = lines[k].gap;
      std::string where = n_channels > 1 ? (lines[k].channels == n_channels
                                                ? ", all channels"
                                                : lines[k].channels > 1 ? ", " + std::to_string(lines[k].channels) +
                                                                              " channels"
                                                                        : ", channel " + std::to_string(g.channel))
                                         : "";
      add_message(text_of("  %.1f ms (", double(g.length) * 1000.0 / double(rate)) + std::to_string(g.length) +
                  " samples) from sample " + std::to_string(g.start) +
                  text_of(" (%.3f s)", double(g.start - 1) / double(rate)) + where);
    }
    if (lines.size() > shown) add_message("  ... and " + std::to_string(lines.size() - shown) + " more");
  }
  if (overlaps > 0)
    add_message(std::to_string(overlaps) + (overlaps == 1 ? " record begins" : " records begin") +
                " a sample or more before the end of the one before: placed at " +
                (overlaps == 1 ? "its time stamp" : "their time stamps"));
  if (n_channels > 1) {
    electrode_type = 4;
    set_tetrode_geometry();
  } else {
    electrode_type = 10;
  }
}
