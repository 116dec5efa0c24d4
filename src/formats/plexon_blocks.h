// How the blocks of a Plexon .plx file map onto the recording model. The
// reader walks the blocks twice (once to size the voltage record and the
// time-stamp arrays from what the file really holds, once to fill them),
// and the .plx copy walks them again to find the event of each waveform;
// all three ask one PlxBlockPlacer, so they agree block for block on what
// is taken, where its samples lie and which record of which column it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_file.h"
#include "formats/plexon_layout.h"

// The headers of a .plx file, checked against the file's length.
struct PlxFile {
  PlxFileHeader header;
  std::vector<PlxChannelHeader> channels;
  std::vector<PlxSlowHeader> slow_channels;
  int64_t size = 0;        // bytes
  int64_t data_start = 0;  // byte of the first block header
};
// Reads and checks the file header and every channel header. False with a
// reason when the file is not a .plx file, is cut inside its headers or
// announces counts that do not fit its length.
bool read_plx_headers(ByteFile& f, PlxFile& plx, std::string& reason);

// Whether a block of the file holds continuous (slow-channel) samples. A
// file with such blocks is a continuous recording; one whose blocks are
// all spikes and events is event-based even when it carries slow-channel
// headers (spike-only files keep the headers of channels they never
// sampled). Stops at the first continuous block.
bool plx_holds_continuous_blocks(ByteFile& f, const PlxFile& plx);

// Highest channel numbers the readers look up (the channel tables' size).
constexpr int32_t plx_max_file_channel = 4096;

// The three ways a .plx file becomes a recording.
enum class PlxLayout {
  continuous_file,    // slow channels: samples at their times, spikes become events
  waveforms,          // event-based: each waveform on its channel's row
  tetrode_waveforms,  // event-based tetrode file: groups of four blocks
};

// What the passes over the blocks are fixed by.
struct PlxPlan {
  PlxLayout layout = PlxLayout::continuous_file;
  bool tetrode = false;           // program channel = file channel (no map)
  bool slots = true;              // event-based files: waveforms in slots of 2 S (else at their times)
  int32_t ad_frequency = 1;       // ticks per second (> 0)
  int32_t sampling_frequency = 1; // Hz (> 0)
  int32_t n_channels = 0;         // program channels 1..n_channels
  int64_t max_records = 0;        // records per time-stamp column
  int32_t n_columns = 0;          // time-stamp columns (channels, or tetrodes)
};

// Why a block's samples are not used; the reader reports the counts.
enum PlxDrop : int {
  plx_drop_none = 0,
  plx_drop_negative_time,   // the time stamp is negative
  plx_drop_channel,         // no program channel, or a channel the tables cannot hold
  plx_drop_beyond_limit,    // its samples would lie beyond the voltage record's 32-bit limit
  plx_drop_column_full,     // the time-stamp column is full
  plx_drop_not_waveform,    // an event-based block that holds no single waveform
  plx_drop_bad_type,        // a block type other than 1, 4 and 5
  plx_drop_group_lost,      // a tetrode group whose first record was not read
  plx_drop_count
};

// Why the blocks end before the file does (tetrode files); the reader's
// run-log lines differ by kind.
enum PlxStop : int {
  plx_stop_none = 0,
  plx_stop_other,        // stop_reason says why
  plx_stop_group_counts, // a spike block inside a group of four holds another waveform count
  plx_stop_mixed_tetrodes,  // a spike block of another tetrode inside a group of four
};

struct PlxPlacement {
  PlxDrop drop = plx_drop_none;
  // The block contributes samples, an event, an extent or a time-stamp
  // record. A tetrode group's first block that is left out (a channel
  // below 1, a negative time stamp) is used with no row: it keeps its
  // group's record and start, and its own samples and event are dropped.
  bool used = false;
  int32_t row = 0;            // program channel whose samples it fills (0: none)
  int64_t start = 0;          // sample index of its first sample
  int32_t count = 0;          // samples to place
  int64_t extent = 0;         // sample index just past what it asks the record to hold
  // A block dropped as lying beyond the voltage record's limit: the
  // samples per channel the record would need to hold it (a waveform of an
  // event-based file: start + S + 100; a continuous file's continuous
  // block: its time in samples + its samples; its spike block: its time in
  // samples). 0 for any other drop, a spike stamped before the record's
  // first sample among them.
  int64_t beyond_extent = 0;
  bool event = false;         // it makes an event
  int64_t event_time = 0;     // sample index of that event
  int32_t event_channel = 0;
  int32_t column = 0;         // time-stamp column (channel or tetrode), 0 = none
  int32_t unit = 0;           // the file's unit for the event (0 = unsorted)
  int64_t record = 0;         // record number k within its column (from 1), 0 = none
  bool first_of_group = true; // tetrode files: the block starts a group of four
  int64_t t_us = 0;           // waveform time stamp in µs
  bool stop = false;          // the file's structure ends here: read no further
  PlxStop stop_kind = plx_stop_none;
  std::string stop_reason;    // why it stops (or why the first pass ends)
  // A tetrode record on a channel above the channel tables: it is skipped
  // and counts in its group of four (a group whose first record it is has
  // no place for the other three). The first pass ends at it.
  bool beyond_channel_tables = false;
};

class PlxBlockPlacer {
 public:
  explicit PlxBlockPlacer(const PlxPlan& plan);
  // Where block b goes; `available` is the number of its samples that the
  // file holds (fewer than waveforms x samples when the file ends inside it).
  PlxPlacement place(const PlxBlockHeader& b, int64_t available);
  // The same for block b at byte `pos` of file f: a tetrode group's first
  // block is placed only when the group's blocks, read ahead, all hold as
  // many waveforms as it does and, where their channels lie in the channel
  // tables, lie on its tetrode; otherwise the file's structure ends there
  // and no block of the group is taken (a record beyond the tables is left
  // to the block's own rule: the read goes on past it).
  PlxPlacement place(const PlxBlockHeader& b, int64_t available, ByteFile& f, int64_t pos);
  // n_samples by the layout's rule, over the blocks placed so far. For
  // event-based files, the largest start + S + 100 of a waveform placed:
  // every waveform lies within the record with the 100 samples after it,
  // the last of a column too (in slots of 2 S, when S is below 100, a
  // start that lies short of the end set by an earlier waveform may still
  // reach beyond it).
  int64_t n_samples() const { return n_samples_; }
  // Event-based files: the samples per channel the voltage record is sized
  // for. In slots, a waveform whose start lies beyond the estimate makes
  // it that start + S, the sample just after the waveform; at their times,
  // the largest time stamp in samples.
  int64_t estimate() const { return estimate_; }
  // Event-based files: the largest start + S + 100 of a waveform placed,
  // which the voltage record must reach for the reading to take it.
  int64_t needed() const { return needed_; }
  // Largest sample index just past anything placed so far.
  int64_t max_extent() const { return max_extent_; }
  // Records per column so far (index 1..n_columns).
  const std::vector<int64_t>& column_records() const { return column_records_; }
  // Continuous files: the block's time stamp in samples of the recording.
  int64_t sample_time(const PlxBlockHeader& b) const;
  // Event-based tetrode files: block b would start a group of four.
  bool starts_tetrode_group(const PlxBlockHeader& b) const {
    return plan_.layout == PlxLayout::tetrode_waveforms && b.type == plx_spike_block && group_blocks_ == 0;
  }

 private:
  PlxPlacement place_continuous(const PlxBlockHeader& b, int64_t available);
  PlxPlacement place_waveform(const PlxBlockHeader& b, int64_t available);
  PlxPlacement place_tetrode(const PlxBlockHeader& b, int64_t available);
  // Why the group of four that b starts (its spike headers from b on) is
  // no group: stop set with its kind and reason; none when it is one.
  static PlxPlacement refuse_group(const PlxBlockHeader& b, const std::vector<PlxBlockHeader>& group);
  int64_t waveform_start(int64_t k, int32_t samples, int64_t t_us) const;
  void note_extent(PlxPlacement& p);
  // A waveform (or a tetrode group's record) placed at `start`; the group's
  // other blocks do not move the estimate, their first block's time does.
  void note_waveform(const PlxBlockHeader& b, int64_t start, bool sets_estimate = true);
  PlxPlacement next_in_group(PlxPlacement p);
  PlxPlan plan_;
  int64_t n_samples_ = 0;
  int64_t max_extent_ = 0;
  int64_t estimate_ = 0;
  int64_t needed_ = 0;
  std::vector<int64_t> column_records_;
  // The tetrode group being read: spike blocks seen (0..3), the waveform
  // count of its first block, its tetrode, start and record. Every spike
  // block counts in its group, whether or not its samples are used.
  int32_t group_blocks_ = 0;
  int32_t group_waveforms_ = 0;
  bool group_placed_ = false;  // the group has a record and a start
  int32_t group_tetrode_ = 0;
  int64_t group_start_ = 0;
  int64_t group_record_ = 0;
  int64_t group_t_us_ = 0;
};

// Largest sample index a placement may reach: the voltage record's
// capacity is a 32-bit count with a margin above the last sample.
constexpr int64_t plx_max_sample_index = 2147483647LL - 20000;

// Time conversions in exact integer arithmetic, truncating toward zero;
// results beyond 64 bits saturate.
int64_t plx_scale_time(int64_t value, int64_t numerator, int64_t denominator);
// Ticks to µs.
int64_t plx_ticks_to_us(int64_t ticks, int32_t ad_frequency);

// The program channel of DSP channel c (file channel c) and of slow
// channel number n (file channel n + 1); 0 when it has none.
int32_t plx_program_channel_of_dsp(int32_t c, bool tetrode, int32_t n_channels);
int32_t plx_program_channel_of_slow(int32_t n, bool tetrode, int32_t n_channels);

// The headers of up to n spike blocks from the block at `from` on, in file
// order, passing over event and continuous blocks as the tetrode groups do.
std::vector<PlxBlockHeader> plx_spike_headers_from(ByteFile& f, int64_t from, int n);

// The first pass's run-log line for a tetrode group of four it cannot
// take, by its checks in their order: waveform counts that differ ("Error,
// records not grouped in blocks of 4" and the counts), a first record on a
// channel above the channel tables ("? bad records with these unit and
// channel #s", the channels and the count), records of different tetrodes
// ("Different tetrode values in same block", the channels and their
// tetrodes). Empty when the group passes all three.
std::string plx_tetrode_group_line(const std::vector<PlxBlockHeader>& group);

// Walks the blocks from the data start: calls visit(header, position,
// available samples) for each until it returns false, the file ends, or a
// block cannot be stepped over (a negative count: reason set).
struct PlxWalkEnd {
  int64_t position = 0;      // where the walk ended
  bool early_end = false;    // the last block is cut short by the end of the file
  int64_t trailing_bytes = 0;  // bytes after the last whole block header
  std::string reason;        // set when a block's counts are unusable
};
template <class Visit>
PlxWalkEnd walk_plx_blocks(ByteFile& f, int64_t data_start, Visit&& visit) {
  PlxWalkEnd end;
  int64_t p = data_start;
  unsigned char hb[plx_block_header_bytes];
  const int64_t size = f.size();
  while (p + plx_block_header_bytes <= size) {
    f.seek(p);
    if (!f.read_exact(hb, plx_block_header_bytes)) break;
    PlxBlockHeader b;
    parse_plx_block_header(hb, b);
    if (b.n_waveforms < 0 || b.n_samples < 0) {
      end.reason = "the block at byte " + std::to_string(p) + " has a negative waveform or sample count";
      break;
    }
    int64_t samples = b.sample_count();
    int64_t available = std::min<int64_t>(samples, (size - p - plx_block_header_bytes) / 2);
    if (available < samples) end.early_end = true;
    if (!visit(b, p, available)) {
      p += b.block_bytes();
      end.position = p;
      return end;
    }
    p += b.block_bytes();
  }
  end.position = std::min(p, size);
  if (p < size && end.reason.empty()) end.trailing_bytes = size - p;
  return end;
}
