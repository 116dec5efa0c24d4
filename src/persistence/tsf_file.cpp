// Reader and writers of the test-spike file (.tsf), the program's own
// recording format. Layout: a 16-byte magic "Test spike file " and an i32
// format number, then by format a header (rate, channels, samples, scale,
// positions, probe gains), the samples channel by channel (one contiguous
// run of i16 per channel, moved 25,000 at a time), then events or test
// spikes. All numbers are little-endian and read field by field.
//
// The reader checks every count and size in the file against the file's
// length and the program's capacities before it allocates or changes
// anything, so a damaged file is refused with its reason and leaves the
// model as it found it.
#include "persistence/tsf_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "conditioning/filter_settings.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "persistence/test_spike_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "platform/file_writer.h"

// Replaced only by a format-1000 read. Reading the other formats leaves the earlier value
// standing, and write_test_tsf puts it into the header of the format-1000 file it writes.
int32_t master_clock_frequency = 0;
// Hooks that read_tsf_file runs once the recording is in memory. Each one is tested before its
// call, so a hook that is not set means that step is skipped.
TsfCompletionSteps tsf_completion_steps;
// Reset at the start of each read_tsf_file call. On failure its refusal text tells the caller why;
// iformat is set as soon as the head has passed, so it can be filled even when the body is then
// refused.
TsfReadInfo last_tsf_read;

// Shared by the reader and the writer so that both apply the same bounds. Times and channels count
// from 1, and k serves the message alone. In a record of 100 samples, time 0 and time 101 are
// reported while 1 and 100 pass. The time is tested first, so an item wrong in both gets the
// message about its time. An empty string means the item fits.
std::string tsf_item_problem(const char* what, int32_t k, int32_t time, int32_t channel, int32_t n_samples,
                             int32_t n_channels) {
  if (time < 1 || time > n_samples)
    return std::string(what) + " " + std::to_string(k) + " lies at sample " + std::to_string(time) + ", outside 1.." +
           std::to_string(n_samples);
  if (channel < 1 || channel > n_channels)
    return std::string(what) + " " + std::to_string(k) + " is on channel " + std::to_string(channel) +
           ", outside 1.." + std::to_string(n_channels);
  return "";
}

namespace {

// Two bytes per sample, so a block of 25,000 samples is 50,000 bytes.
constexpr int32_t block_bytes = tsf_block_samples * 2;
// The 16 bytes of magic and the 4 bytes of format number that come before the part that differs by
// format.
constexpr int64_t head_bytes = 20;

// ------------------------------------------------------------ byte helpers
int16_t get_i16(const uint8_t* p) { return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8); }
// Each byte is widened to unsigned before it is shifted, so a top byte of 0x80 or more does not
// shift into the sign of an int. The bytes 10 27 00 00 (hex) give 0x2710, which is 10,000.
int32_t get_i32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
// The bit pattern is assembled as an integer and copied into the float, so the result depends
// neither on the machine's byte order nor on the alignment of p.
float get_f32(const uint8_t* p) {
  uint32_t u = uint32_t(get_i32(p));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Low byte first, the inverse of get_i16: -2 is 0xFFFE and goes out as FE FF.
void put_i16(std::vector<uint8_t>& b, int16_t v) {
  b.push_back(uint8_t(uint16_t(v) & 0xFF));
  b.push_back(uint8_t(uint16_t(v) >> 8));
}
void put_i32(std::vector<uint8_t>& b, int32_t v) {
  uint32_t u = uint32_t(v);
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(u >> (8 * k)));
}
// Passes the float's bits on unchanged through put_i32, so get_f32 gives back exactly the same
// value.
void put_f32(std::vector<uint8_t>& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put_i32(b, int32_t(u));
}

// Pads with blanks on the left and never cuts: 64 in width 4 becomes two blanks and "64", while a
// number wider than the field is returned whole.
std::string right_justified(int64_t v, int width) {
  std::string s = std::to_string(v);
  if (int(s.size()) < width) s.insert(0, std::size_t(width - int(s.size())), ' ');
  return s;
}

// An input file read field by field, with its length known.
class InFile {
 public:
  // The length is measured once, by seeking to the end and back. If the file does not open or
  // cannot be seeked, length_ stays -1 and open() answers false, so the parsers can compare
  // against length() without a further test.
  explicit InFile(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (f_ != nullptr && std::fseek(f_, 0, SEEK_END) == 0) {
      length_ = int64_t(ftello(f_));
      std::fseek(f_, 0, SEEK_SET);
    }
  }
  ~InFile() { close(); }
  // The object owns its FILE handle and closes it in the destructor; a copy would close the same
  // handle twice.
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  bool open() const { return f_ != nullptr && length_ >= 0; }
  // May be called more than once: the handle is cleared after the first close, and reads or seeks
  // after that return false.
  void close() {
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
  }
  int64_t length() const { return length_; }
  bool seek(int64_t pos) { return f_ != nullptr && fseeko(f_, off_t(pos), SEEK_SET) == 0; }
  // A short read counts as failure, so a caller either has all n bytes or gives up.
  bool bytes(void* to, std::size_t n) { return f_ != nullptr && std::fread(to, 1, n, f_) == n; }
  bool i32(int32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = get_i32(b);
    return true;
  }
  bool f32(float& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = get_f32(b);
    return true;
  }
  // n i32 values into entries 0..n-1.
  bool i32_array(std::vector<int32_t>& v, int32_t n) {
    // n must already be checked by the caller: a negative value would turn into a huge size here.
    // The callers also compare the arrays' size with the file's length before coming here, so a
    // damaged count cannot cause a large allocation.
    std::vector<uint8_t> raw(std::size_t(n) * 4);
    if (n > 0 && !bytes(raw.data(), raw.size())) return false;
    v.resize(std::size_t(n));
    for (int32_t k = 0; k < n; ++k) v[std::size_t(k)] = get_i32(raw.data() + 4 * std::size_t(k));
    return true;
  }

 private:
  std::FILE* f_ = nullptr;
  int64_t length_ = -1;
};

// Everything taken from the file before the model is touched.
struct Parsed {
  int32_t iformat = 0;
  int32_t rate = 0, n_channels = 0, n_samples = 0;
  float uv_per_bit = 1.0f;
  std::vector<ChannelXY> xy;     // entry k = channel k+1
  std::vector<int32_t> order;    // 1002
  bool order_missing = false;
  // Counted from the start of the file, not from the end of the header.
  int64_t samples_offset = 0;
  int64_t channel_bytes = 0;     // bytes of one channel in the file
  int32_t master_clock = 0;
  std::array<int16_t, tsf_probe_gains> gains{};
  int16_t internal_gain = 0;
  bool has_spacing = false;
  int32_t spacing = 0;
  bool has_spikes = false;       // 1000, 1001: the file carries a test-spike count
  bool has_sleep = false;
  float sleep_mins = 0.0f;
  int32_t n_items = 0;           // events (1002) or test spikes (1000, 1001)
  int32_t stray_spikes = 0;      // test spikes of the file left out: outside the record or off its channels
  std::vector<int32_t> time, cluster, channel;
};

// Kept apart from the reason text because the outcomes are announced differently: truncated leads
// to the "Early end to file" box, too_many_channels to a box of its own, and refused to lines in
// the log.
enum class Verdict { ok, truncated, refused, too_many_channels };

struct Check {
  Verdict verdict = Verdict::ok;
  std::string reason;
};

Check truncated(const std::string& where) { return {Verdict::truncated, "the file ends " + where}; }
Check refused(const std::string& why) { return {Verdict::refused, why}; }

Check check_common_header(const Parsed& p) {
  // The reason stays empty here because body_verdict builds the text for this case from the
  // channel count.
  if (p.n_channels > max_channels) return {Verdict::too_many_channels, ""};
  if (p.n_channels < 1) return refused("channel count " + std::to_string(p.n_channels) + " is below 1");
  // The upper limit leaves room for the 2,000,000 spare samples that read_tsf_file adds for
  // formats 1000 and 1001. With at most 2,145,483,647 samples the sum still fits an int32_t, which
  // max_vd_samples needs.
  if (p.n_samples < 1 || p.n_samples > std::numeric_limits<int32_t>::max() - 2000000)
    return refused("sample count " + std::to_string(p.n_samples) + " per channel is out of range");
  if (p.rate < 1) return refused("sampling frequency " + std::to_string(p.rate) + " Hz is out of range");
  // The finite test comes first because a NaN would pass the comparison with zero.
  if (!std::isfinite(p.uv_per_bit) || p.uv_per_bit <= 0.0f) return refused("the voltage scale is not a positive number");
  return {};
}

// Times, channels and clusters of the events in range.
Check check_events(const Parsed& p) {
  for (int32_t k = 0; k < p.n_items; ++k) {
    std::size_t i = std::size_t(k);
    const std::string problem = tsf_item_problem("event", k + 1, p.time[i], p.channel[i], p.n_samples, p.n_channels);
    if (!problem.empty()) return refused(problem);
    // Cluster 0 is accepted. The upper bound must hold because the highest cluster number found
    // becomes the cluster count handed to the completion steps.
    if (p.cluster[i] < 0 || p.cluster[i] > max_clusters)
      return refused("event " + std::to_string(k + 1) + " has cluster " + std::to_string(p.cluster[i]) + ", outside 0.." +
                     std::to_string(max_clusters));
  }
  return {};
}

// Reads the three arrays of n items at the current position.
bool read_items(InFile& in, Parsed& p) {
  // The file holds all times, then all clusters, then all channels, not one record per item. The
  // order of these three calls is therefore part of the format, and the writer follows the same
  // order.
  return in.i32_array(p.time, p.n_items) && in.i32_array(p.cluster, p.n_items) && in.i32_array(p.channel, p.n_items);
}

// These 16 bytes follow the 20-byte head in formats 1001, 1002 and 1003, so on success the file
// stands at byte 36, where the format's own part begins.
Check parse_rate_channels_samples_scale(InFile& in, Parsed& p) {
  uint8_t b[16];
  if (!in.bytes(b, 16)) return truncated("inside its header");
  p.rate = get_i32(b);
  p.n_channels = get_i32(b + 4);
  p.n_samples = get_i32(b + 8);
  p.uv_per_bit = get_f32(b + 12);
  return check_common_header(p);
}

// Works out where each part must end and compares that with the file's length before reading it.
// With 4 channels of 100 samples the table ends at 36 + 32 = 68, the samples take 4 x 200 bytes
// and end at 868, and the event count lies in bytes 868 to 871. Two events then need 24 more
// bytes, so the file must hold at least 896.
Check parse_1002(InFile& in, Parsed& p) {
  Check c = parse_rate_channels_samples_scale(in, p);
  if (c.verdict != Verdict::ok) return c;
  // This size can be trusted to be small because check_common_header has already limited
  // n_channels to 1..max_channels.
  std::vector<uint8_t> table(std::size_t(p.n_channels) * 8);
  if (!in.bytes(table.data(), table.size())) return truncated("inside its channel table");
  p.xy.resize(std::size_t(p.n_channels));
  p.order.resize(std::size_t(p.n_channels));
  for (int32_t k = 0; k < p.n_channels; ++k) {
    const uint8_t* e = table.data() + 8 * std::size_t(k);
    p.xy[std::size_t(k)] = {get_i16(e), get_i16(e + 2)};
    int32_t o = get_i32(e + 4);
    // An entry naming no channel of the file counts as "no order given".
    if (o < 1 || o > p.n_channels) {
      o = 0;
      p.order_missing = true;
    }
    p.order[std::size_t(k)] = o;
  }
  p.samples_offset = 36 + 8 * int64_t(p.n_channels);
  p.channel_bytes = 2 * int64_t(p.n_samples);
  // Computed in 64 bits, since the samples of many channels can easily pass 2 GB.
  int64_t end = p.samples_offset + p.channel_bytes * p.n_channels;
  if (in.length() < end) return truncated("inside the samples");
  if (in.length() < end + 4 || !in.seek(end) || !in.i32(p.n_items)) return truncated("before the event count");
  // Comes before the length test so that an excessive count is reported as such, and before
  // read_items, which allocates by this count.
  if (p.n_items > max_events)
    return refused("event count " + std::to_string(p.n_items) + " exceeds the limit of " + std::to_string(max_events));
  if (p.n_items > 0) {
    if (in.length() < end + 4 + 12 * int64_t(p.n_items)) return truncated("inside the event arrays");
    if (!read_items(in, p)) return truncated("inside the event arrays");
    return check_events(p);
  }
  // A count of zero or below is taken as no events. It is set to 0 because later loops and sizes
  // use n_items directly.
  p.n_items = 0;
  // The sleep start time is looked for only in a file without events, directly after the count,
  // where the file already stands. Its absence is no error; has_sleep just stays false.
  if (in.length() >= end + 8 && in.f32(p.sleep_mins)) p.has_sleep = true;
  return {};
}

// Optional test-spike count and its arrays at `pos` (1000, 1001).
Check parse_test_spikes(InFile& in, Parsed& p, int64_t pos) {
  // A file that stops before the count is still accepted as a recording without test spikes.
  // has_spikes then stays false, which tells it apart from a file with a count of 0.
  if (in.length() < pos + 4 || !in.seek(pos) || !in.i32(p.n_items)) {
    p.n_items = 0;
    return {};
  }
  p.has_spikes = true;
  if (p.n_items < 0 || p.n_items > max_fake_spikes)
    return refused("test-spike count " + std::to_string(p.n_items) + " is outside 0.." + std::to_string(max_fake_spikes));
  if (in.length() < pos + 4 + 12 * int64_t(p.n_items) || !read_items(in, p))
    return truncated("inside the test-spike arrays");
  // A test spike injected before the record or off the probe has no place
  // in the recording: it is left out (and counted, for the message), and
  // the file is read with the others.
  int32_t kept = 0;
  // Packs the spikes to keep towards the front of the same arrays. kept never runs ahead of k, so
  // no entry is overwritten before it has been looked at. If the second and fourth of 5 spikes lie
  // outside, entries 1, 3 and 5 move to the first three places, n_items becomes 3 and stray_spikes
  // 2.
  for (int32_t k = 0; k < p.n_items; ++k) {
    const std::size_t i = std::size_t(k);
    if (!tsf_item_problem("test spike", k + 1, p.time[i], p.channel[i], p.n_samples, p.n_channels).empty()) continue;
    p.time[std::size_t(kept)] = p.time[i];
    p.cluster[std::size_t(kept)] = p.cluster[i];
    p.channel[std::size_t(kept)] = p.channel[i];
    ++kept;
  }
  p.stray_spikes = p.n_items - kept;
  p.n_items = kept;
  // The arrays are cut to the new count so that their sizes and n_items agree.
  p.time.resize(std::size_t(kept));
  p.cluster.resize(std::size_t(kept));
  p.channel.resize(std::size_t(kept));
  return {};
}

Check parse_1001(InFile& in, Parsed& p) {
  Check c = parse_rate_channels_samples_scale(in, p);
  if (c.verdict != Verdict::ok) return c;
  // Must come before the loop below, which reads one position per channel out of a block of fixed
  // size.
  if (p.n_channels > tsf_1001_positions)
    return refused("format 1001 holds positions for " + std::to_string(tsf_1001_positions) + " channels only, the file has " +
                   std::to_string(p.n_channels));
  uint8_t pos[tsf_1001_positions * 4];
  // The block is read whole whatever the channel count, because the samples start at a fixed
  // place, byte 260; the slots beyond n_channels are ignored.
  if (!in.bytes(pos, sizeof pos)) return truncated("inside its position block");
  p.xy.resize(std::size_t(p.n_channels));
  for (int32_t k = 0; k < p.n_channels; ++k) p.xy[std::size_t(k)] = {get_i16(pos + 4 * k), get_i16(pos + 4 * k + 2)};
  p.samples_offset = 260;
  p.channel_bytes = 2 * int64_t(p.n_samples);
  int64_t end = p.samples_offset + p.channel_bytes * p.n_channels;
  if (in.length() < end) return truncated("inside the samples");
  // Two values the reader does not use, then the optional test spikes.
  return parse_test_spikes(in, p, end + 8);
}

// The header is read in one piece and picked apart by offset. h starts at byte 20 of the file, so
// an offset in h is 20 less than the place in the file: the sampling rate at h + 216 is bytes 236
// to 239. The common checks can run only after this, since the channel and sample counts stand at
// the very end of the header.
Check parse_1000(InFile& in, Parsed& p) {
  uint8_t h[382 - 20];
  if (!in.bytes(h, sizeof h)) return truncated("inside its header");
  p.xy.resize(tsf_1000_positions);
  for (int k = 0; k < tsf_1000_positions; ++k) p.xy[std::size_t(k)] = {get_i16(h + 4 * k), get_i16(h + 4 * k + 2)};
  p.rate = get_i32(h + 216);
  p.master_clock = get_i32(h + 220);
  for (int k = 0; k < tsf_probe_gains; ++k) p.gains[std::size_t(k)] = get_i16(h + 224 + 2 * k);
  p.internal_gain = get_i16(h + 352);
  p.n_channels = get_i32(h + 354);
  p.n_samples = get_i32(h + 358);
  // The header of this format has no voltage scale, so a constant takes its place.
  p.uv_per_bit = tsf_1000_uv_per_bit;
  Check c = check_common_header(p);
  if (c.verdict != Verdict::ok) return c;
  // Rounds up to whole blocks, because in this format the last block of a channel is padded.
  // 60,000 samples need (60,000 + 24,999) / 25,000 = 3 blocks, so each channel takes 150,000 bytes
  // in the file instead of 120,000.
  int64_t blocks = (int64_t(p.n_samples) + tsf_block_samples - 1) / tsf_block_samples;
  p.samples_offset = 382;
  p.channel_bytes = blocks * block_bytes;
  int64_t end = p.samples_offset + p.channel_bytes * p.n_channels;
  if (in.length() < end) return truncated("inside the samples");
  if (in.length() >= end + 4 && in.seek(end) && in.i32(p.spacing)) p.has_spacing = true;
  // The test spikes come after the site spacing, so without the spacing there can be none.
  if (!p.has_spacing) return {};
  return parse_test_spikes(in, p, end + 4);
}

// Why a file that opened is no test-spike file ("" when its first 20
// bytes are a test-spike file's head); the head goes to `head`.
std::string tsf_head_problem(InFile& in, uint8_t (&head)[head_bytes]) {
  // The parameter is a reference to an array, so sizeof gives the full 20 bytes and not the size
  // of a pointer.
  if (in.length() < head_bytes || !in.bytes(head, sizeof head))
    return in.length() == 0 ? std::string("the file is empty")
                            : "the file is shorter than its header (" + std::to_string(in.length()) + " of " +
                                  std::to_string(head_bytes) + " bytes)";
  if (std::memcmp(head, tsf_magic, 16) != 0) {
    std::string text;
    // Bytes outside printable ASCII are shown as dots, so that a binary file cannot put control
    // characters into the message.
    for (int i = 0; i < 16; ++i) text += (head[i] >= 0x20 && head[i] < 0x7F) ? char(head[i]) : '.';
    return "it is not a test-spike file: it begins \"" + text + "\", where a test-spike file begins \"Test spike file \"";
  }
  return "";
}

// The body of a file by its format number; an unknown number is refused.
Check parse_tsf_body(InFile& in, Parsed& p) {
  switch (p.iformat) {
    case 1000: return parse_1000(in, p);
    case 1001: return parse_1001(in, p);
    case 1002: return parse_1002(in, p);
    case 1003: {
      Check check = parse_rate_channels_samples_scale(in, p);
      uint8_t skipped[8];
      // The header is still read to its end, so that a damaged or cut-off file is reported for
      // that fault before the format itself is refused.
      if (check.verdict == Verdict::ok && !in.bytes(skipped, sizeof skipped)) check = truncated("inside its header");
      // A format-1003 file carries no samples, so there is nothing to open.
      if (check.verdict == Verdict::ok) check = refused("format 1003 holds no samples");
      return check;
    }
    default: return refused("its format number " + std::to_string(p.iformat) + " is not one of 1000..1003");
  }
}

std::string too_many_channels_text(const Parsed& p) {
  return "its channel count " + std::to_string(p.n_channels) + " exceeds the limit of " + std::to_string(max_channels);
}

void set_progress(platform::Dialog* d, int id, int pos) {
  // Callers may pass no dialog; progress is then simply not shown.
  if (d != nullptr) d->set_int(id, pos);
}

void early_end() { platform::message_box("Early end to file", "Error", platform::mb_ok | platform::mb_icon_warning); }

// Used when loading fails after the new recording has begun to replace the old one. Setting
// n_samples to 0 along with the release keeps the sample count from describing a record that is
// gone.
void free_recording_storage() {
  voltage_data.free();
  cluster_templates.reset(0);
  template_sd.reset(0);
  n_samples = 0;
}

// Reads the samples of every channel into rows 1..n_channels.
bool read_samples(InFile& in, const Parsed& p, platform::Dialog* progress, int progress_id) {
  // Needed because the parsers leave the file standing at the parts that follow the samples.
  if (!in.seek(p.samples_offset)) return false;
  std::vector<uint8_t> buffer(block_bytes);
  for (int32_t c = 1; c <= p.n_channels; ++c) {
    // Samples are numbered from 1 in the record, and a channel's samples lie next to each other,
    // so the row can be filled through a plain pointer.
    int16_t* row = voltage_data.ptr(1, c);
    // A channel of 30,000 samples in format 1002 is 60,000 bytes and is read as 50,000 and then
    // 10,000. channel_bytes is even in all formats, so done / 2 is always a whole sample index. In
    // format 1000 the padding is read into the row as well, behind the last real sample.
    for (int64_t done = 0; done < p.channel_bytes;) {
      std::size_t n = std::size_t(std::min<int64_t>(block_bytes, p.channel_bytes - done));
      if (!in.bytes(buffer.data(), n)) return false;
      int16_t* to = row + done / 2;
      for (std::size_t k = 0; k < n / 2; ++k) to[k] = get_i16(buffer.data() + 2 * k);
      done += int64_t(n);
    }
    if (p.iformat == 1002) set_progress(progress, progress_id, int(100 * int64_t(c) / p.n_channels));
  }
  return true;
}

bool allocate_voltage(int64_t upper, int32_t channels) {
  // The old record goes first so that its memory is available to the new one; after a failure here
  // there is no record at all.
  voltage_data.free();
  // The sample index starts below 1 to leave voltage_pre_samples entries before the record, and
  // there is one channel row more than the recording has.
  std::array<int64_t, 2> lo{-int64_t(voltage_pre_samples), 1}, hi{upper, int64_t(channels) + 1};
  int64_t bytes = BoundedArray<int16_t, 2>::byte_count(lo, hi);
  // A negative byte count is treated like a lack of memory, so no allocation is attempted with it.
  if (bytes < 0 || bytes > recording_memory_available()) return false;
  return voltage_data.allocate(lo, hi, recording_reserve_bytes);
}

bool store_events(const Parsed& p) {
  // The list is emptied before it grows, and n_events is set only after all entries are filled, so
  // the count never covers entries that have not been written.
  clear_event_list();
  if (p.n_items > 0 && !ensure_event_capacity(p.n_items)) return false;
  for (int32_t k = 1; k <= p.n_items; ++k) {
    // The file's arrays count from 0 and the event list from 1, hence the shift by one.
    event_time[k] = p.time[std::size_t(k - 1)];
    event_cluster[k] = p.cluster[std::size_t(k - 1)];
    event_channel[k] = p.channel[std::size_t(k - 1)];
  }
  n_events = p.n_items;
  return true;
}

bool store_test_spikes(const Parsed& p) {
  if (!set_test_spike_count(p.n_items)) return false;
  // Entry 0 of the fake_spike arrays is left unused, as in the event list; write_test_tsf relies
  // on the same numbering.
  for (int32_t k = 1; k <= p.n_items; ++k) {
    fake_spike_time[std::size_t(k)] = p.time[std::size_t(k - 1)];
    fake_spike_cluster[std::size_t(k)] = p.cluster[std::size_t(k - 1)];
    fake_spike_channel[std::size_t(k)] = p.channel[std::size_t(k - 1)];
  }
  return true;
}

}  // namespace

namespace {

// What the checks of a file found before anything of it goes into the
// model, with the reason of a refusal.
struct TsfVerdict {
  // Covers all three stages, opening, head and body, while Verdict knows the body alone. Every
  // kind but sound comes with a reason that is not empty, because tsf_file_problem returns the
  // reason by itself and its callers take an empty one as a good file.
  enum class Kind { sound, not_opened, not_tsf, unknown_format, too_many_channels, early_end, refused };
  Kind kind = Kind::sound;
  std::string reason;
  bool sound() const { return kind == Kind::sound; }
};

TsfVerdict open_verdict(const std::string& problem, const InFile& in) {
  if (problem.empty() && in.open()) return {};
  // The reason found by file_read_problem is preferred; the system's error text is used when that
  // found nothing and the file still did not open.
  return {TsfVerdict::Kind::not_opened, problem.empty() ? std::string(std::strerror(errno)) : problem};
}

// The head: the magic, then the format number into p.
TsfVerdict head_verdict(InFile& in, Parsed& p) {
  uint8_t head[head_bytes];
  if (std::string why = tsf_head_problem(in, head); !why.empty()) return {TsfVerdict::Kind::not_tsf, why};
  // The format number follows the 16 bytes of magic. It goes into p even if it is unknown, since
  // the refusal text and tell_tsf_refusal need it.
  p.iformat = get_i32(head + 16);
  return {};
}

// The body by its format number.
TsfVerdict body_verdict(InFile& in, Parsed& p) {
  const Check check = parse_tsf_body(in, p);
  // parse_tsf_body reports an unknown format as an ordinary refusal. It is given its own kind here
  // so that the run log can name it as an unrecognised format.
  if (p.iformat < 1000 || p.iformat > 1003) return {TsfVerdict::Kind::unknown_format, check.reason};
  switch (check.verdict) {
    case Verdict::ok: return {};
    case Verdict::too_many_channels: return {TsfVerdict::Kind::too_many_channels, too_many_channels_text(p)};
    case Verdict::truncated: return {TsfVerdict::Kind::early_end, check.reason};
    case Verdict::refused: break;
  }
  return {TsfVerdict::Kind::refused, check.reason};
}

// The whole check of the file at path, changing nothing.
TsfVerdict tsf_verdict(const std::string& path, Parsed& p) {
  const std::string problem = platform::file_read_problem(path);
  InFile in(path);
  TsfVerdict v = open_verdict(problem, in);
  // Each stage runs only if the one before it passed: the body parsers expect the file to stand
  // right after the 20-byte head and p.iformat to be set.
  if (v.sound()) v = head_verdict(in, p);
  if (v.sound()) v = body_verdict(in, p);
  return v;
}

// Says a refusal as the reader does, in the run log and, for too many
// channels and a file that ends early, in the reader's own box. True when
// such a box was shown.
bool tell_tsf_refusal(const TsfVerdict& v, int32_t iformat) {
  using Kind = TsfVerdict::Kind;
  // The return value tells the caller whether the user has already seen a box, so that the same
  // refusal is not shown twice. Opening errors, foreign files, unknown formats and plain refusals
  // leave a trace in the run log only.
  switch (v.kind) {
    case Kind::sound: return false;
    case Kind::not_opened: platform::run_log_write("Error opening tsf file"); return false;
    case Kind::not_tsf: platform::run_log_write("Error reading tsf file"); return false;
    case Kind::unknown_format:
      platform::run_log_write("Unrecognised .tsf format");
      platform::run_log_write("Error opening tsf file");
      return false;
    case Kind::too_many_channels:
      report_too_many_channels(max_channels);
      if (iformat == 1002 || iformat == 1003) platform::run_log_write("Error opening tsf file");
      return true;
    case Kind::early_end:
      platform::run_log_write("Refused .tsf file: " + v.reason);
      early_end();
      platform::run_log_write("Error opening tsf file");
      return true;
    case Kind::refused:
      platform::run_log_write("Refused .tsf file: " + v.reason);
      platform::run_log_write("Error opening tsf file");
      return false;
  }
  return false;
}

}  // namespace

void read_tsf_file(const std::string& path, platform::Dialog* progress, int progress_id, int32_t& status,
                   bool& memory_error) {
  status = 0;
  memory_error = false;
  // Cleared before anything can fail, so the caller never sees the result of an earlier file.
  last_tsf_read = {};
  const std::string problem = platform::file_read_problem(path);
  InFile in(path);
  Parsed p;
  // A refused file: its reason goes to the caller and the Messages dialog
  // (the box of too many channels says it there), and the run log and the
  // reader's own boxes say it as the reader does.
  auto refuse = [&](const TsfVerdict& v) {
    in.close();
    last_tsf_read.refusal = v.reason;
    if (v.kind != TsfVerdict::Kind::too_many_channels) add_message("Refused .tsf file: " + v.reason);
    tell_tsf_refusal(v, p.iformat);
    if (v.kind == TsfVerdict::Kind::too_many_channels && p.iformat != 1002) n_channels = 0;
    status = -1;
  };
  // Goes through the same three stages as tsf_verdict, but one by one, because messages and the
  // format number have to go out between them. A stage added to one of the two functions is needed
  // in the other as well.
  TsfVerdict v = open_verdict(problem, in);
  if (!v.sound()) return refuse(v);
  add_message("Opening .tsf recording data file " + path);
  v = head_verdict(in, p);
  if (!v.sound()) return refuse(v);
  last_tsf_read.iformat = p.iformat;
  if (p.iformat == 1001) add_message(" format=1001");
  v = body_verdict(in, p);
  if (!v.sound()) return refuse(v);

  // For failures after the checks have passed. The caller sets last_tsf_read.refusal and, where it
  // applies, memory_error itself; this closes the file, writes the log line and sets status.
  auto failure_exit = [&]() {
    in.close();
    platform::run_log_write("Error opening tsf file");
    status = -1;
  };

  // The file has passed every check: fill the model.
  if (p.iformat == 1002) add_message("using .tsf format 1002");
  if (p.iformat == 1001) {
    platform::run_log_write(std::to_string(p.rate) + " " + std::to_string(p.n_channels) + " " +
                            std::to_string(p.n_samples) + " " + std::to_string(p.uv_per_bit));
  }
  // Room for samples beyond the end of the recording: 1,000,000 samples give an upper bound of
  // 1,050,000 in format 1002 and of 3,000,000 in the others. In format 1000 the padding of the
  // last block also lands in this space.
  int64_t upper = int64_t(p.n_samples) + (p.iformat == 1002 ? 50000 : 2000000);
  if (!allocate_voltage(upper, p.n_channels)) {
    last_tsf_read.refusal = "not enough memory for " + std::to_string(p.n_channels) + " channels of " +
                            std::to_string(p.n_samples) + " samples";
    if (p.iformat == 1002) {
      platform::run_log_write("Memory allocation error");
      platform::run_log_write("Requested samples= " + std::to_string(p.n_samples) +
                              " # channels= " + std::to_string(p.n_channels));
    }
    memory_error = true;
    failure_exit();
    return;
  }
  // The counts are set only after the record exists. allocate_template_arrays below takes no
  // arguments, so what it needs from the new recording has to be in the program state before it is
  // called.
  n_channels = p.n_channels;
  n_samples = p.n_samples;
  sampling_frequency = p.rate;
  uv_per_bit = p.uv_per_bit;
  if (p.iformat == 1001) {
    // Clears the positions of a larger earlier recording, since the loop below sets only as many
    // entries as this file has channels.
    for (int32_t c = 1; c <= max_channels; ++c) channel_xy[c] = ChannelXY{};
  }
  // For format 1000 this sets the header's fixed number of positions, whatever the channel count.
  for (std::size_t k = 0; k < p.xy.size(); ++k) {
    channel_xy[int32_t(k) + 1] = p.xy[k];
    if (p.iformat == 1001)
      platform::run_log_write(std::to_string(k + 1) + " " + std::to_string(p.xy[k].x) + " " + std::to_string(p.xy[k].y));
  }
  if (p.iformat == 1002) {
    // Entries without a usable channel are 0 at this point. The order is worked out anew further
    // down when order_missing is set.
    for (std::size_t k = 0; k < p.order.size(); ++k) channel_order[int32_t(k) + 1] = p.order[k];
  }
  if (!allocate_template_arrays()) {
    last_tsf_read.refusal = "not enough memory for the template arrays of " + std::to_string(p.n_channels) + " channels";
    memory_error = true;
    free_recording_storage();
    failure_exit();
    return;
  }
  // In format 1002 the limit stays 30,000 samples below what was allocated: for 1,000,000 samples
  // it is 1,020,000 of 1,050,000. The other formats use the whole allocation.
  max_vd_samples = int32_t(p.iformat == 1002 ? int64_t(p.n_samples) + 20000 : upper);
  continuous_recording = true;
  electrode_type = 10;
  if (p.iformat == 1002) add_message("There are " + right_justified(p.n_channels, 4) + " channels in the file");

  auto t0 = std::chrono::steady_clock::now();
  // Has to come before read_samples. The range goes up to the samples stored in the file, padding
  // included, and not just to n_samples.
  ready_record_for_filling(1, p.channel_bytes / 2, 1, p.n_channels);
  // The length was checked earlier, but a read can still fail, for example on a disk error. The
  // partly filled record is then dropped instead of being left for use.
  if (!read_samples(in, p, progress, progress_id)) {
    last_tsf_read.refusal = "the file cannot be read to the end of its samples";
    in.close();
    free_recording_storage();
    early_end();
    status = -1;
    return;
  }
  in.close();
  if (p.iformat == 1002) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Keeps the division below from dividing by zero on a very quick read. For scale, 1,000,000
    // samples on 64 channels are 128,000,000 bytes; read in 800 ms, that gives 160 MBytes/s.
    if (ms < 1.0) ms = 1.0;
    float rate = float(2.0 * double(p.n_samples) * double(p.n_channels) / (ms * 1000.0));
    platform::run_log_write("reading rate = " + std::to_string(rate) + " MBytes/s");
  }

  int32_t clusters = 0;
  bool events_ok = true;
  // The start time on the sleep-stage clock belongs to this recording: 0
  // unless the file gives one.
  sleep_recording_start_mins = 0.0f;
  if (p.iformat == 1002) {
    events_ok = store_events(p);
    // clusters is the highest cluster number in use, not the number of different ones: events in
    // clusters 1 and 4 alone give 4.
    for (int32_t k = 0; k < p.n_items; ++k) clusters = std::max(clusters, p.cluster[std::size_t(k)]);
    if (p.has_sleep) {
      sleep_recording_start_mins = p.sleep_mins;
      platform::run_log_write("sleep recording started at " + std::to_string(p.sleep_mins) + " mins");
    }
    set_progress(progress, progress_id, 100);
    if (clusters == 0) platform::run_log_write("No clusters present in file");
  } else if (p.iformat == 1001) {
    platform::run_log_write("Reading fake spike record");
    // The spikes left out are added back, so the log shows the count that stands in the file.
    if (p.has_spikes) platform::run_log_write("n_fake_spikes= " + std::to_string(p.n_items + p.stray_spikes));
    // The test-spike list keeps all spikes that lie within the recording, whatever their cluster
    // number; the range of clusters is applied only to the events made from them below.
    events_ok = store_test_spikes(p);
    // Events from the test spikes, in file order; clusters the program
    // cannot hold (or negative ones) are left out.
    clear_event_list();
    int32_t n = 0;
    for (int32_t k = 0; k < p.n_items && events_ok; ++k) {
      std::size_t i = std::size_t(k);
      if (p.cluster[i] > max_clusters || p.cluster[i] < 0) continue;
      if (!ensure_event_capacity(n + 1)) {
        events_ok = false;
        break;
      }
      ++n;
      event_time[n] = p.time[i];
      event_cluster[n] = p.cluster[i];
      event_channel[n] = p.channel[i];
      // Logs a line each time the highest cluster number rises. Clusters 1, 1, 3, 2 in file order
      // give lines for 1 and 3, and clusters ends as 3.
      if (p.cluster[i] > clusters) {
        clusters = p.cluster[i];
        platform::run_log_write("Cl, ch= " + std::to_string(p.cluster[i]) + " " + std::to_string(p.channel[i]));
      }
    }
    n_events = events_ok ? n : 0;
    platform::run_log_write("n_clusters, n_events= " + std::to_string(clusters) + " " + std::to_string(n_events));
  } else {  // 1000
    master_clock_frequency = p.master_clock;
    hp_external_gains = p.gains;
    hp_internal_gain = p.internal_gain;
    if (p.has_spacing) site_spacing = p.spacing;
    // Format 1000 fills the test-spike list alone. The event list is emptied and clusters stays 0,
    // so no templates are made for it at the end.
    events_ok = store_test_spikes(p);
    clear_event_list();
  }
  // The samples are already loaded here, but the recording is given up as a whole, so that it is
  // not left with a partial list of events.
  if (!events_ok) {
    last_tsf_read.refusal = "not enough memory for its " + std::to_string(p.n_items) + " events";
    clear_event_list();
    free_recording_storage();
    memory_error = true;
    failure_exit();
    return;
  }
  last_tsf_read.n_clusters = clusters;
  last_tsf_read.order_recomputed = p.iformat == 1002 && p.order_missing;

  // Completion steps.
  const TsfCompletionSteps& steps = tsf_completion_steps;
  if (p.iformat == 1002 && p.order_missing && steps.order_channels_by_position) steps.order_channels_by_position(1.0f);
  if (p.stray_spikes > 0)
    add_message(std::to_string(p.stray_spikes) + (p.stray_spikes == 1 ? " test spike" : " test spikes") +
                " of the file left out: outside the recording's samples or channels");
  if (n_fake_spikes > 0) add_message(right_justified(n_fake_spikes, 8) + " test spikes present");
  add_message("Sampling frequency =" + right_justified(sampling_frequency, 8));
  // A spacing other than 0 from a format-1000 file is kept. In all other cases the hook is called
  // with site_spacing.
  if (!(p.iformat == 1000 && p.has_spacing && p.spacing != 0) && steps.min_channel_spacing)
    steps.min_channel_spacing(site_spacing);
  n_site_columns = 2;
  if (steps.make_channel_neighbours) steps.make_channel_neighbours();
  // Format 1002 brings its own channel order and was dealt with above if that was incomplete. The
  // other formats hold none, so it is always derived from the positions here, with 15.0 as the
  // argument instead of 1.0.
  if (p.iformat != 1002 && steps.order_channels_by_position) steps.order_channels_by_position(15.0f);
  if (steps.make_near_channels) steps.make_near_channels();
  if (steps.set_source_path) steps.set_source_path(path);
  // The record is as the file holds it: no transform step has run on it.
  common_mean_removed = false;
  smoothed_121 = false;
  sh_corrected = false;
  clear_filter_history();
  if (steps.set_cluster_count) steps.set_cluster_count(clusters);
  // Format 1001 makes no templates at this point even when its test spikes gave clusters.
  if (p.iformat != 1001 && clusters > 0) {
    add_message("Making templates");
    if (steps.make_all_templates) steps.make_all_templates();
    add_message("Finished making templates");
  }
  status = 0;
}

// Runs the reader's checks without loading anything or showing a message; what was parsed is
// thrown away. An empty string means that the file passed.
std::string tsf_file_problem(const std::string& path) {
  Parsed p;
  return tsf_verdict(path, p).reason;
}

std::string report_tsf_file_problem(const std::string& path, bool& told_in_box) {
  Parsed p;
  const TsfVerdict v = tsf_verdict(path, p);
  // For a good file this is false and nothing is logged, so the function can be called without
  // testing first.
  told_in_box = tell_tsf_refusal(v, p.iformat);
  return v.reason;
}

// ------------------------------------------------------------ writers

namespace {

// An empty buffer counts as written. The callers here do not look at the result: a failed write
// shows in out.failed() and in the outcome of commit().
bool put(platform::FileWriter& out, const std::vector<uint8_t>& b) { return b.empty() || out.write(b.data(), b.size()); }

void put_array(std::vector<uint8_t>& b, const std::vector<int32_t>& v, std::size_t n) {
  // A list shorter than n is filled up with zeros, so the array in the file always has the length
  // that the count before it promises.
  for (std::size_t k = 0; k < n; ++k) put_i32(b, k < v.size() ? v[k] : 0);
}

}  // namespace

bool write_tsf_content(const std::string& path, const TsfContent& c, platform::Dialog* progress, int progress_id) {
  std::string error;
  return write_tsf_content(path, c, progress, progress_id, error);
}

bool write_tsf_content(const std::string& path, const TsfContent& c, platform::Dialog* progress, int progress_id,
                       std::string& error) {
  std::size_t n_items = c.spike_time.size();
  // The three spike lists must be of equal length because the file has one count for all of them.
  // Zero channels or samples are accepted here; negative ones are not.
  if (c.iformat < 1000 || c.iformat > 1002 || c.n_channels < 0 || c.n_samples < 0 || !c.channel_samples ||
      c.spike_cluster.size() != n_items || c.spike_channel.size() != n_items) {
    error = "Cannot write " + path + ": nothing to write";
    return false;
  }
  // Every event within the recording, as the reader wants them: a file it
  // would refuse is not written. Test spikes are written as they are (the
  // reader leaves out those that lie outside the recording).
  for (std::size_t i = 0; i < n_items && c.iformat == 1002; ++i) {
    const std::string problem =
        tsf_item_problem("event", int32_t(i + 1), c.spike_time[i], c.spike_channel[i], c.n_samples, c.n_channels);
    if (!problem.empty()) {
      error = "Not written: " + problem;
      return false;
    }
  }
  set_progress(progress, progress_id, 0);
  platform::FileWriter out;
  if (!out.open(path)) {
    error = out.error();
    return false;
  }

  // Missing positions are written as a default ChannelXY, so the tables keep their size even when
  // c.xy is short.
  auto xy_of = [&](std::size_t k) { return k < c.xy.size() ? c.xy[k] : ChannelXY{}; };
  std::vector<uint8_t> b(tsf_magic, tsf_magic + 16);
  put_i32(b, c.iformat);
  // This format puts the positions ahead of the sampling rate and stores no voltage scale, so
  // c.uv_per_bit has no effect here; the reader uses its constant instead.
  if (c.iformat == 1000) {
    for (std::size_t k = 0; k < std::size_t(tsf_1000_positions); ++k) {
      put_i16(b, xy_of(k).x);
      put_i16(b, xy_of(k).y);
    }
    put_i32(b, c.sampling_frequency);
    put_i32(b, c.master_clock_frequency);
    for (int16_t g : c.hp_external_gains) put_i16(b, g);
    put_i16(b, c.hp_internal_gain);
    put_i32(b, c.n_channels);
    put_i32(b, c.n_samples);
  } else {
    put_i32(b, c.sampling_frequency);
    put_i32(b, c.n_channels);
    put_i32(b, c.n_samples);
    put_f32(b, c.uv_per_bit);
    if (c.iformat == 1002) {
      for (std::size_t k = 0; k < std::size_t(c.n_channels); ++k) {
        put_i16(b, xy_of(k).x);
        put_i16(b, xy_of(k).y);
        // A missing order is written as 0, which the reader takes as "no order given" and answers
        // by recomputing the order from the positions.
        put_i32(b, k < c.order.size() ? c.order[k] : 0);
      }
    } else {
      // All slots are written whatever the channel count, because the reader expects the samples
      // at a fixed offset.
      for (std::size_t k = 0; k < std::size_t(tsf_1001_positions); ++k) {
        put_i16(b, xy_of(k).x);
        put_i16(b, xy_of(k).y);
      }
    }
  }
  put(out, b);

  // Samples channel by channel in blocks of 25,000; format 1000 pads the
  // last block with zeros. On a little-endian machine a block goes out
  // straight from the record.
  int64_t file_samples = c.n_samples;
  if (c.iformat == 1000)
    file_samples = (int64_t(c.n_samples) + tsf_block_samples - 1) / tsf_block_samples * tsf_block_samples;
  for (int32_t ch = 1; ch <= c.n_channels && !out.failed(); ++ch) {
    // The channel number counts from 1, but the pointer is to the channel's first sample, so s is
    // indexed from 0.
    const int16_t* s = c.channel_samples(ch);
    for (int64_t first = 0; first < file_samples && !out.failed(); first += tsf_block_samples) {
      int64_t n = std::min<int64_t>(tsf_block_samples, file_samples - first);
      // How many samples of this block really exist. With 60,000 samples in format 1000, the third
      // block starts at 50,000 and has n = 25,000 but stored = 10,000, so it takes the padded path
      // below. In the other formats the last block is simply shorter, and stored equals n.
      int64_t stored = std::clamp<int64_t>(int64_t(c.n_samples) - first, 0, n);
      if constexpr (std::endian::native == std::endian::little) {
        if (stored == n) {
          out.write(s + first, std::size_t(n) * 2);
          continue;
        }
      }
      b.clear();
      // Reads s only below n_samples and writes zeros from there on. On a big-endian machine every
      // block comes this way, so that the bytes go out in the file's order.
      for (int64_t k = first; k < first + n; ++k) put_i16(b, k < c.n_samples ? s[k] : int16_t(0));
      put(out, b);
    }
    // The samples take the bar to 90; the three event arrays account for the rest.
    if (c.iformat == 1002) set_progress(progress, progress_id, int(90 * int64_t(ch) / c.n_channels));
  }

  b.clear();
  // The arrays go out one at a time here so that progress can move between them; the last one
  // stays in b and is written together with the trailing bytes. The other formats collect
  // everything in b first.
  if (c.iformat == 1002) {
    put_i32(b, int32_t(n_items));
    if (n_items > 0) {
      put_array(b, c.spike_time, n_items);
      put(out, b);
      b.clear();
      set_progress(progress, progress_id, 94);
      put_array(b, c.spike_cluster, n_items);
      put(out, b);
      b.clear();
      set_progress(progress, progress_id, 97);
      put_array(b, c.spike_channel, n_items);
    }
  } else {
    if (c.iformat == 1000) {
      put_i32(b, c.site_spacing);
    } else {
      put_i32(b, 0);  // two values a reader does not use
      put_i32(b, 0);
    }
    put_i32(b, int32_t(n_items));
    put_array(b, c.spike_time, n_items);
    put_array(b, c.spike_cluster, n_items);
    put_array(b, c.spike_channel, n_items);
  }
  // A negative number counts as none. In a format-1002 file without events, 4 of these bytes fall
  // where the reader looks for the sleep start time and are read as 0 minutes.
  b.insert(b.end(), std::size_t(std::max(0, c.trailing_zero_bytes)), uint8_t(0));
  put(out, b);
  // Success is decided here: the writes above are not tested one by one, so a failure among them
  // has to be picked up at this point.
  if (!out.commit()) {
    error = out.error();
    return false;
  }
  set_progress(progress, progress_id, 100);
  return true;
}

namespace {

// The recording in memory as writer content (samples read in place).
bool model_content(TsfContent& c, int32_t iformat) {
  // Besides the counts, the bounds of the record itself are compared, so that the writer cannot
  // run past the allocated samples or channels if the counts and the record disagree.
  if (!voltage_data.allocated() || n_channels < 1 || n_samples < 0 || n_channels > max_channels ||
      voltage_data.upper(0) < n_samples || voltage_data.upper(1) < n_channels)
    return false;
  c.iformat = iformat;
  c.sampling_frequency = sampling_frequency;
  c.n_channels = n_channels;
  c.n_samples = n_samples;
  c.uv_per_bit = uv_per_bit;
  // Format 1000 has a fixed number of position slots, so that many are copied even if the
  // recording has fewer channels.
  int32_t positions = iformat == 1000 ? tsf_1000_positions : n_channels;
  for (int32_t k = 1; k <= positions; ++k) c.xy.push_back(channel_xy[k]);
  // Hands out pointers into the live record and copies nothing, so voltage_data must not be freed
  // or reallocated until write_tsf_content has returned.
  c.channel_samples = [](int32_t ch) -> const int16_t* { return voltage_data.ptr(1, ch); };
  return true;
}

}  // namespace

bool write_tsf_file(const std::string& path, platform::Dialog* progress, int progress_id) {
  std::string error;
  return write_tsf_file(path, error, progress, progress_id);
}

bool write_tsf_file(const std::string& path, std::string& error, platform::Dialog* progress, int progress_id) {
  set_progress(progress, progress_id, 0);
  TsfContent c;
  if (!model_content(c, 1002)) {
    error = "No recording data in memory";
    return false;
  }
  add_log_line("Saving .tsf file iformat=1002");
  for (int32_t k = 1; k <= n_channels; ++k) c.order.push_back(channel_order[k]);
  if (n_events > 0) {
    // Events are copied as they stand, cluster 0 included. If one of them lies outside the
    // recording, write_tsf_content refuses the whole file.
    for (int32_t k = 1; k <= n_events; ++k) {
      c.spike_time.push_back(event_time[k]);
      c.spike_cluster.push_back(event_cluster[k]);
      c.spike_channel.push_back(event_channel[k]);
    }
  }
  return write_tsf_content(path, c, progress, progress_id, error);
}

bool write_test_tsf(const std::string& path) {
  std::string error;
  return write_test_tsf(path, error);
}

bool write_test_tsf(const std::string& path, std::string& error) {
  TsfContent c;
  if (!model_content(c, 1000)) {
    error = "No recording data in memory";
    return false;
  }
  c.master_clock_frequency = master_clock_frequency;
  c.hp_external_gains = hp_external_gains;
  c.hp_internal_gain = hp_internal_gain;
  c.site_spacing = site_spacing;
  // The count is limited by what the array really holds. Entry 0 is unused, hence the minus 1;
  // with an empty array this gives -1 and the loop below does not run.
  int32_t n = std::min<int32_t>(n_fake_spikes, int32_t(fake_spike_time.size()) - 1);
  for (int32_t k = 1; k <= n; ++k) {
    c.spike_time.push_back(fake_spike_time[std::size_t(k)]);
    c.spike_cluster.push_back(fake_spike_cluster[std::size_t(k)]);
    c.spike_channel.push_back(fake_spike_channel[std::size_t(k)]);
  }
  return write_tsf_content(path, c, nullptr, 0, error);
}

// Asks for a name, writes the recording with its test spikes in format 1000 through
// write_test_tsf, and reports the outcome in a box.
void save_test_tsf() {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save test waveform";
  request.filters = {{"Test spike file(*.TSF)", "*.tsf"}, {"All files(*.*)", "*.*"}};
  request.filter_index = 1;
  request.default_extension = "tsf";
  // Proposed name: the recording's name with ".tsf" for its extension
  // (looked for in the file name only); a name without one is proposed as it is.
  std::filesystem::path proposed(recording_file_path);
  std::string name = proposed.filename().string();
  // The last dot decides, so "rec.01.dat" is proposed as "rec.01.tsf". Looking in the file name
  // alone keeps a dot in a folder's name from being taken for the extension.
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) proposed.replace_filename(name.substr(0, dot) + ".tsf");
  request.initial_path = proposed.string();
  platform::FileDialogAnswer answer = platform::file_dialog(request);
  // A cancelled dialog ends quietly, with nothing written and no message.
  if (!answer.ok || answer.path.empty()) return;
  std::string error;
  if (write_test_tsf(answer.path, error)) {
    platform::message_box("Test waveform saved successfully", "Save test spikes",
                          platform::mb_ok | platform::mb_icon_information);
  } else {
    platform::message_box("Test waveform could not be saved to " + answer.path + "\n" + error, "Save test spikes",
                          platform::mb_ok | platform::mb_icon_warning);
  }
}
