// DUVA (.srf) reader: the record pass, the voltage scales and layout, and
// the placement of the spike-band records. Writes the record index and
// probe data of core/srf_records.h, the display and message records,
// digital values, the recording date, electrode_name, sampling_frequency,
// n_channels, uv_per_bit, lfp_uv_per_bit, n_samples, voltage_data,
// electrode_type and srf_file_path; clears the filters' done-once flags.
#include "formats/duva_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "conditioning/filter_settings.h"
#include "core/message_log.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "formats/probe_layouts.h"
#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/platform.h"

// Walks the tagged records of a file once, noting where each voltage record's samples lie, then
// goes back by those positions to convert the spike-band samples and to measure the LFP length. A
// full read runs in that order: records, gains and scales, array allocation, placement, then the
// optional LFP count. The same walk can run as a check that leaves the recording's globals alone,
// so both uses share one set of refusal rules. A refusal carries a text reason; the full read
// keeps it in this string, which it empties at the start of each attempt.
std::string last_srf_refusal;

namespace {

// At one LFP sample per millisecond this is 8000 seconds, a little over two hours.
constexpr int32_t max_lfp_samples = 8000000;
// Records of an unexpected size are each named in the message log up to
// this many times; the rest are counted in one line.
constexpr int32_t max_short_record_messages = 10;

// A stop ends the pass successfully with the records indexed so far; refused fails the whole file
// and goes with a filled reason.
enum class RecordResult { next, stop, refused };

// One pass over the records. With `store` the records fill the record
// index, probe data, display and message records; without, the pass only
// checks them, and keeps here what the checks after it need.
struct SrfPass {
  bool store = true;
  int32_t hp_records = 0, lp_records = 0;
  // Stays 0 until a layout record with 20 or 54 channels is met, which is how the later check
  // knows that no spike-band probe was found.
  int32_t spike_band_channels = 0;           // of the last spike-band layout record
  int16_t hp_internal_gain = 0, hp_external_gain = 0;  // its gains (first external)
};

// "Error: Missing short record in file" for the first records of a pass,
// then one count of the others at the end.
struct ShortRecords {
  int32_t count = 0;
  // With 13 odd-sized records, the first 10 get a line each and finish() reports 3 more.
  void note() {
    if (++count <= max_short_record_messages) add_message("Error: Missing short record in file");
  }
  // Has to be called on each successful way out of a record loop, early returns included, or the
  // records past the tenth go unreported.
  void finish() {
    if (count > max_short_record_messages)
      add_message("Error: " + std::to_string(count - max_short_record_messages) +
                  " more records of a size other than 50000 or 135000 samples were skipped");
  }
};

void set_progress(platform::Dialog* progress, int id, int value) {
  if (progress) progress->set_int(id, value);
}

void step_progress(platform::Dialog* progress, int id) {
  if (progress) progress->step_it(id);
}

std::string trimmed_text(const std::string& s) {
  // The cut at the first NUL comes first, so that blanks in front of the padding become the end of
  // the string and are trimmed too.
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
  return t;
}

// Gives two digits even for small values: 'L' becomes 0x4C and 0 becomes 0x00.
std::string hex_byte(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// Reads the rest of a record of `total` bytes whose first `have` bytes are
// already in rec.
bool read_rest(BoundedFileReader& in, std::vector<unsigned char>& rec, int64_t have, int64_t total) {
  // Growing the vector keeps its first bytes, so offsets into rec count from the record's id. The
  // reader must stand just after those bytes, and total must not be less than have.
  rec.resize(size_t(total));
  return in.read(rec.data() + have, total - have);
}

// Handles both kinds of probe layout: 20 or 54 channels mark a spike-band probe, and a frequency
// of 1000 marks an LFP probe. The fields used reach to byte 831 of the record, so the record
// length must cover that.
RecordResult layout_record(BoundedFileReader& in, std::vector<unsigned char>& rec, SrfPass& pass,
                           std::string& reason) {
  if (!read_rest(in, rec, 2, srf_layout_record_bytes)) {
    reason = "the file ends inside a probe layout record";
    return RecordResult::refused;
  }
  const unsigned char* r = rec.data();
  int16_t probe = le_i16_at(r + 30);
  int16_t channels = le_i16_at(r + 34);
  int32_t frequency = le_i32_at(r + 56);
  std::array<int16_t, 64> gains{};
  for (int i = 0; i < 64; ++i) gains[size_t(i)] = le_i16_at(r + 60 + 2 * i);
  int16_t internal_gain = le_i16_at(r + 188);
  std::string description(reinterpret_cast<const char*>(r + 319), 256);
  std::string name(reinterpret_cast<const char*>(r + 575), 256);

  if (channels == 20 || channels == 54) {
    // Checked in both modes. The lower bound also matters later, because the recording's duration
    // is found by dividing by this frequency.
    if (frequency < 1 || frequency > 1000000) {
      reason = "its spike-band probe's sampling frequency " + std::to_string(frequency) + " Hz is outside 1..1000000";
      return RecordResult::refused;
    }
    // A later spike-band layout record replaces the values of an earlier one, here and in the
    // stored globals alike.
    pass.spike_band_channels = channels;
    pass.hp_internal_gain = internal_gain;
    pass.hp_external_gain = gains[0];
  }
  // What lies above runs in both modes; from here on the function writes globals and messages,
  // which a checking pass must not do.
  if (!pass.store) return RecordResult::next;
  srf_layout_value = le_i32_at(r + 20);
  if (channels == 20 || channels == 54) {
    electrode_name = name.substr(0, 10);
    sampling_frequency = frequency;
    n_channels = channels;
    hp_internal_gain = internal_gain;
    hp_external_gains = gains;
    add_message("Probe description: " + trimmed_text(description));
    add_message("Electrode name: " + trimmed_text(name));
    add_message("Internal gain= " + int_text(internal_gain, 4));
  }
  // This is a separate test rather than an else, so a 20- or 54-channel record at 1000 Hz would
  // set the LFP values as well.
  if (frequency == 1000) {
    lfp_internal_gain = internal_gain;
    lfp_external_gains = gains;
    int32_t site = lfp_site_from_description(description);
    // Zero can only mean that no digit was found, since a decoded number has 1 added and the digit
    // 0 gives site 1.
    if (site == 0) {
      add_message("Error decoding LFP site number" + int_text(probe, 4));
    } else if (probe >= 1 && probe <= 10) {
      lfp_site_numbers[probe] = site;
    } else {
      add_message("Error: LFP probe number " + std::to_string(probe) + " is outside 1..10; its site is not kept");
    }
  }
  return RecordResult::next;
}

// Reads the header and steps over the samples, leaving their file position and time in the index
// for the placement step. Spike-band and LFP records are numbered separately, and the spike-band
// ones have extra limits on their time because it later becomes an array index.
RecordResult voltage_record(BoundedFileReader& in, std::vector<unsigned char>& rec, bool spike_band, SrfPass& pass,
                            std::string& reason) {
  if (!read_rest(in, rec, 2, srf_voltage_header_bytes)) {
    reason = "the file ends inside a voltage record header";
    return RecordResult::refused;
  }
  // The header has just been consumed, so going back by its length gives the byte of the record's
  // id, which the refusal texts quote.
  int64_t start = in.pos() - srf_voltage_header_bytes;
  int64_t t = le_i64_at(rec.data() + 8);
  int32_t n = le_i32_at(rec.data() + 24);
  if (n < 0) {
    reason = "the voltage record at byte " + std::to_string(start) + " has the sample count " + std::to_string(n);
    return RecordResult::refused;
  }
  // Samples take two bytes each. The product is formed in 64 bits because a large count from the
  // file would overflow 32 bits and could slip through the comparison.
  if (2 * int64_t(n) > in.remaining()) {
    reason = "the file ends inside the voltage record at byte " + std::to_string(start);
    return RecordResult::refused;
  }
  int64_t samples_at = in.pos();
  if (spike_band) {
    // A full index is not an error: the pass ends with true and the records already indexed are
    // used.
    if (pass.hp_records >= max_hp_records) {
      if (pass.store)
        add_message("Warning: more than " + std::to_string(max_hp_records) +
                    " spike-band records in file: the rest of the file is not read");
      return RecordResult::stop;
    }
    if (t <= srf_earliest_time_us) {
      reason = "the spike-band record at byte " + std::to_string(start) + " has the time stamp " + std::to_string(t) +
               " us, before the start of the voltage record";
      return RecordResult::refused;
    }
    // The voltage record's capacity, 10,000 samples beyond the record's
    // end, must stay within the 32-bit sample indices.
    int64_t extent = (t - 1) / 40 + int64_t(n) + 1 + 10000;
    if (extent > int64_t(INT32_MAX) - 1000) {
      reason = "the spike-band record at byte " + std::to_string(start) + " has the time stamp " + std::to_string(t) +
               " us, beyond the voltage record's 32-bit sample indices";
      return RecordResult::refused;
    }
    // The index is 1-based: the first record goes into entry 1 and the last into entry
    // max_hp_records, so the arrays need one element more than the limit. The count also runs in a
    // checking pass, so both modes stop at the same record.
    const int32_t k = ++pass.hp_records;
    if (pass.store) {
      n_hp_records = k;
      hp_record_pos[k] = samples_at;
      hp_record_time[k] = t;
      hp_record_n_samples[k] = n;
    }
  } else {
    if (pass.lp_records >= max_lp_records) {
      if (pass.store)
        add_message("Warning: more than " + std::to_string(max_lp_records) +
                    " LFP records in file: the rest of the file is not read");
      return RecordResult::stop;
    }
    // LFP times get no range check here; the LFP count clamps its result instead.
    const int32_t k = ++pass.lp_records;
    if (pass.store) {
      n_lp_records = k;
      lp_record_pos[k] = samples_at;
      lp_record_time[k] = t;
      lp_record_n_samples[k] = n;
    }
  }
  if (!in.skip(2 * int64_t(n))) {
    reason = "the file ends inside the voltage record at byte " + std::to_string(start);
    return RecordResult::refused;
  }
  return RecordResult::next;
}

// Logs the text of a message record and keeps its two time fields, which the next message record
// overwrites, so after the pass they belong to the last one.
RecordResult message_record(BoundedFileReader& in, std::vector<unsigned char>& rec, const SrfPass& pass,
                            std::string& reason) {
  if (!read_rest(in, rec, 2, srf_message_header_bytes)) {
    reason = "the file ends inside a message record";
    return RecordResult::refused;
  }
  int64_t start = in.pos() - srf_message_header_bytes;
  if (pass.store) {
    message_record_timestamp = le_i64_at(rec.data() + 8);
    message_record_datetime = le_f64_at(rec.data() + 16);
  }
  int32_t n = le_i32_at(rec.data() + 24);
  // The length is compared with what remains before any text is read, so a damaged count cannot
  // ask for a huge string.
  if (n < 0 || int64_t(n) > in.remaining()) {
    reason = "the message record at byte " + std::to_string(start) + " has the text length " + std::to_string(n) +
             (n < 0 ? "" : ", beyond the end of the file");
    return RecordResult::refused;
  }
  // The message log keeps the first 256 characters.
  std::string text;
  int64_t kept = std::min<int64_t>(n, 256);
  // The unread tail must still be skipped to land on the next record's id: a text of 300 bytes
  // reads 256 and skips 44.
  if (!in.text(text, kept) || !in.skip(int64_t(n) - kept)) {
    reason = "the file ends inside the message record at byte " + std::to_string(start);
    return RecordResult::refused;
  }
  if (pass.store) add_message(text.substr(0, text.find('\0')));
  return RecordResult::next;
}

RecordResult digital_record(BoundedFileReader& in, std::vector<unsigned char>& rec, const SrfPass& pass,
                            std::string& reason) {
  if (!read_rest(in, rec, 2, srf_digital_record_bytes)) {
    reason = "the file ends inside a digital value record";
    return RecordResult::refused;
  }
  if (!pass.store) return RecordResult::next;
  // The record's bytes are already consumed at this point, so dropping it leaves the reader at the
  // next id and the pass can go on.
  if (n_sval_records >= max_sval_records) {
    add_message("Error: max # of digital SVal records exceeded");
    return RecordResult::next;
  }
  ++n_sval_records;
  sval_record_time[n_sval_records] = le_i64_at(rec.data() + 8);
  sval_record_value[n_sval_records] = le_i16_at(rec.data() + 16);
  return RecordResult::next;
}

RecordResult display_record(BoundedFileReader& in, std::vector<unsigned char>& rec, const SrfPass& pass,
                            std::string& reason) {
  // The version sits in bytes 26 and 27, so this is the shortest piece that tells how long the
  // whole record is.
  const int64_t fixed = 28;
  if (!read_rest(in, rec, 2, fixed)) {
    reason = "the file ends inside a display record";
    return RecordResult::refused;
  }
  int64_t start = in.pos() - fixed;
  int64_t t = le_i64_at(rec.data() + 8);
  int16_t version = le_i16_at(rec.data() + 26);
  if (version != 100 && version != 110) {
    // Only the two known versions give the record's length: the parse
    // cannot go on past a record of another.
    if (pass.store) add_message("Mistake reading file header");
    reason = "the display record at byte " + std::to_string(start) + " has the unknown version " +
             std::to_string(version);
    return RecordResult::refused;
  }
  int64_t total = version == 100 ? srf_display_record_bytes_v100 : srf_display_record_bytes_v110;
  // Done before the branches below, which is why the skip of a record that is not kept needs no
  // test of its own.
  if (total - fixed > in.remaining()) {
    reason = "the file ends inside the display record at byte " + std::to_string(start);
    return RecordResult::refused;
  }
  if (!pass.store || n_display_records >= max_display_records) {
    if (pass.store) add_message("Max # of display records exceeded in file");
    in.skip(total - fixed);
    return RecordResult::next;
  }
  // The first 28 bytes are still in rec and are kept; the rest is added behind them.
  if (!read_rest(in, rec, fixed, total)) {
    reason = "the file ends inside the display record at byte " + std::to_string(start);
    return RecordResult::refused;
  }
  const unsigned char* r = rec.data();
  int32_t k = ++n_display_records;
  current_display_record = k;
  display_record_time[k] = t;
  display_header_version = version;
  // The two versions share the first 28 bytes and then differ: the older has a 16-byte name with
  // headers at 48, the newer a 64-byte name with headers at 92 and a text block at 3088. The
  // recording date comes from that text, so the older version supplies none here.
  if (version == 100) {
    display_record_short_name[k] = std::string(reinterpret_cast<const char*>(r + 28), 16);
    add_message("Old version duva file");
    add_message(text_at(r + 28, 16));
    display_record_headers[k] = std::string(reinterpret_cast<const char*>(r + 48), size_t(display_record_header_bytes));
  } else {
    display_record_name[k] = std::string(reinterpret_cast<const char*>(r + 28), 64);
    add_message(text_at(r + 28, 64));
    display_record_headers[k] = std::string(reinterpret_cast<const char*>(r + 92), size_t(display_record_header_bytes));
    display_record_text[k] = std::string(reinterpret_cast<const char*>(r + 3088), size_t(display_record_text_chars));
    date_from_display_text(display_record_text[k]);
  }
  add_message("n_display records=" + int_text(n_display_records, 2));
  return RecordResult::next;
}

void refuse(const std::string& reason) {
  last_srf_refusal = reason;
  add_message("DUVA file refused: " + reason);
}

}  // namespace

// Takes the first digit found in the first 64 characters, joins a second digit if one follows
// directly, and adds 1. "CH07" gives 8, "site 12" gives 13, and "123" also gives 13, as a third
// digit is ignored. Without a digit the result is 0.
int32_t lfp_site_from_description(const std::string& description) {
  size_t limit = std::min<size_t>(64, description.size());
  for (size_t i = 0; i < limit; ++i) {
    if (description[i] < '0' || description[i] > '9') continue;
    int32_t d = description[i] - '0';
    if (i + 1 < description.size() && description[i + 1] >= '0' && description[i + 1] <= '9')
      return 10 * d + (description[i + 1] - '0') + 1;
    return d + 1;
  }
  return 0;
}

// Scans line by line for a datetime.datetime(...) call and takes the numbers after its last
// opening parenthesis. A later valid line overwrites an earlier one, and when no line is valid the
// recording's date globals keep their values.
bool date_from_display_text(const std::string& text) {
  bool found = false;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t lf = text.find('\n', begin);
    if (lf == std::string::npos) break;  // text after the last line feed is not looked at
    std::string line = text.substr(begin, std::min<size_t>(lf + 1 - begin, 256));
    begin = lf + 1;
    if (line.find("datetime.datetime") == std::string::npos) continue;
    size_t paren = line.rfind('(');
    if (paren == std::string::npos) continue;
    // Parentheses become blanks in place, so the position found above still points at the same
    // character and the closing one does not reach the number parser.
    std::replace(line.begin(), line.end(), '(', ' ');
    std::replace(line.begin(), line.end(), ')', ' ');
    if (line.size() > 80) line.resize(80);
    // The cut to 80 characters may have removed the parenthesis; without this test substr could be
    // given a start beyond the end and throw.
    if (paren + 1 >= line.size()) continue;
    float v[max_parsed_numbers];
    int32_t count = 0;
    bool error = false;
    parse_numbers(std::string_view(line).substr(paren + 1), v, count, error);
    if (error || count < 3) continue;
    // Year, month and day are required, while missing time fields count as 0. The array is not
    // initialised, so the range test below relies on this fill.
    for (int32_t i = count; i < 6; ++i) v[i] = 0.0f;
    // Only a real date and time of day is taken.
    if (!(v[0] >= 1 && v[0] <= 9999 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 && v[3] >= 0 &&
          v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 60))
      continue;
    // The negated range test also turns away NaN, so these conversions receive values that fit;
    // any fraction is dropped.
    recording_year = int32_t(v[0]);
    recording_month = int32_t(v[1]);
    recording_day = int32_t(v[2]);
    recording_hour = int32_t(v[3]);
    recording_minute = int32_t(v[4]);
    recording_second = int32_t(v[5]);
    found = true;
  }
  return found;
}

namespace {

// Steps from id to id, handing each record to the function that knows its length. The reader must
// stand at the start of the file. Returns true at a clean end or when an index is full, and false
// with a reason otherwise. An empty list of records counts as true, so the caller must still check
// that a probe was found.
bool parse_records(BoundedFileReader& in, SrfPass& pass, platform::Dialog* progress, int progress_id,
                   std::string& reason) {
  reason.clear();
  if (pass.store) {
    // Gains come from this file's layout records only.
    hp_internal_gain = 0;
    hp_external_gains.fill(0);
    lfp_internal_gain = 0;
    lfp_external_gains.fill(0);
  } else {
    // The progress helpers do nothing for a null dialog, so a checking pass leaves the display
    // still.
    progress = nullptr;
  }
  if (!in.skip(srf_file_header_bytes)) {
    reason = "the file is shorter than its " + std::to_string(srf_file_header_bytes) + "-byte header";
    return false;
  }
  uint8_t id0 = 0, id1 = 0;
  if (!in.u8(id0)) return true;  // no record at all
  while (id0 == 2) {
    // One byte less than the block, because its first byte was already read to recognise it.
    if (!in.skip(srf_descriptor_block_bytes - 1)) {
      reason = "the file ends inside a record descriptor block";
      return false;
    }
    if (!in.u8(id0)) return true;
  }
  if (!in.u8(id1)) {
    reason = "the file ends inside a record id";
    return false;
  }
  set_progress(progress, progress_id, 1);
  std::vector<unsigned char> rec(static_cast<size_t>(srf_display_record_bytes_v110));
  int64_t handled = 0;
  while (true) {
    // Shrinking keeps the vector's capacity, so its memory is reused from record to record. The id
    // goes back in front so that the field offsets count from the record's start.
    rec.resize(2);
    rec[0] = id0;
    rec[1] = id1;
    RecordResult r;
    if (id0 == 'L' && id1 == 0) {
      r = layout_record(in, rec, pass, reason);
    } else if (id0 == 'P' && (id1 == 'S' || id1 == 'C')) {
      r = voltage_record(in, rec, id1 == 'S', pass, reason);
    } else if (id0 == 'M' && (id1 == 'U' || id1 == 'S')) {
      r = message_record(in, rec, pass, reason);
    } else if (id0 == 'D' && id1 == 0) {
      r = display_record(in, rec, pass, reason);
    } else if (id0 == 'V' && id1 == 'D') {
      r = digital_record(in, rec, pass, reason);
    } else {
      if (pass.store) add_message(std::string("Error: Unparsed record ID=") + char(id0) + char(id1));
      // An unknown id gives no length to step over, so the pass cannot find the next record and
      // has to end. Both id bytes are already read, hence the 2 subtracted.
      reason = "the record at byte " + std::to_string(in.pos() - 2) + " has the unknown id " + hex_byte(id0) + " " +
               hex_byte(id1);
      return false;
    }
    if (r == RecordResult::refused) return false;
    if (r == RecordResult::stop) return true;
    // The equality makes this happen once, at the 10000th record.
    if (++handled == 10000 && pass.store) {
      set_progress(progress, progress_id, 10);
      add_message("Please wait, parsing records ...");
    }
    // The end of the file is accepted only between records; a single leftover byte fails the id
    // read below and refuses the file.
    if (in.remaining() == 0) return true;
    if (!in.u8(id0) || !in.u8(id1)) {
      reason = "the file ends inside a record id";
      return false;
    }
  }
}

// The checks after the record pass: a spike-band probe, with a gain.
std::string spike_band_problem(const SrfPass& pass) {
  if (pass.spike_band_channels < 1) return "it holds no layout record of a spike-band probe (20 or 54 channels)";
  // The product is 64-bit because two gains near 32767 times 2048 come to about 2.2e12.
  if (int64_t(pass.hp_internal_gain) * 2048 * int64_t(pass.hp_external_gain) <= 0)
    return "the spike-band probe's gain is not positive (internal " + std::to_string(pass.hp_internal_gain) +
           ", external " + std::to_string(pass.hp_external_gain) + ")";
  return "";
}

}  // namespace

// Fills the record index and probe data without computing scales or placing samples; the summary
// held in pass is dropped.
bool parse_srf_records(BoundedFileReader& in, platform::Dialog* progress, int progress_id, std::string& reason) {
  SrfPass pass;
  return parse_records(in, pass, progress, progress_id, reason);
}

// An empty result means that the records parse and a usable gain exists. The reader must be at the
// start of the file and is left wherever the pass ended, so it has to be repositioned before
// another parse.
std::string srf_stream_problem(BoundedFileReader& in) {
  SrfPass pass;
  pass.store = false;
  std::string reason;
  if (!parse_records(in, pass, nullptr, 0, reason)) return reason;
  return spike_band_problem(pass);
}

std::string srf_file_problem(const std::string& path) {
  BoundedFileReader in;
  if (!in.open(path)) return "the file cannot be opened";
  return srf_stream_problem(in);
}

// Turns indexed records into samples at the places their time stamps give, so gaps keep their
// length. The record index, n_channels and voltage_data must be ready beforehand. Returns false
// when a record's bytes cannot be read; running out of room is logged and still returns true.
bool place_srf_hp_records(BoundedFileReader& in, platform::Dialog* progress, int progress_id) {
  int64_t largest_end = 0;
  int32_t last_progress = -1;
  std::vector<unsigned char> buf;
  ShortRecords short_records;
  const int32_t n_records = std::min(n_hp_records, max_hp_records);
  // Records that follow one another fill every sample up to the last
  // record's end: the record's memory for them is taken beforehand. Records
  // spread thinly (a long recording with gaps) take their pages as written.
  int64_t record_samples = 0;
  for (int32_t k = 1; k <= n_records; ++k)
    if (hp_record_n_samples[k] == 135000 || hp_record_n_samples[k] == 50000) record_samples += srf_block_samples;
  const int64_t extent = get_srf_sample_extent();
  if (record_samples >= extent) ready_record_for_filling(1, extent, 1, n_channels);
  for (int32_t k = 1; k <= n_records; ++k) {
    // Zero-based first sample at 40 µs each. A record with t = 100001 gives s = 2500, and its
    // first sample goes to index 2501 of the 1-based array.
    const int64_t s = (hp_record_time[k] - 1) / 40;
    const int32_t n = hp_record_n_samples[k];
    if (n == 135000 || n == 50000) {
      // A record that would end beyond the array or start before its lead-in ends the placement:
      // later records are not tried, and the length is that of the records placed so far.
      if (s + srf_block_samples > max_vd_samples || s + 1 < -voltage_pre_samples) {
        platform::run_log_write("HP Data in file exceeded max possible " + std::to_string(n) + " " +
                                std::to_string(s + srf_block_samples) + " " + std::to_string(max_vd_samples));
        n_samples = int32_t(std::min<int64_t>(largest_end, max_vd_samples));
        short_records.finish();
        return true;
      }
      buf.resize(size_t(2) * size_t(n));
      if (!in.seek(hp_record_pos[k]) || !in.read(buf.data(), 2 * int64_t(n))) return false;
      // Only the blocks the record holds: a 20-block record on a 54-channel
      // probe fills its first 20 channels.
      const int32_t channels = std::min(n_channels, n / srf_block_samples);
      // If the record has more blocks than the probe has channels, the extra blocks are read but
      // not stored.
      for (int32_t c = 1; c <= channels; ++c) {
        int16_t* row = voltage_data.ptr(int32_t(s + 1), c);
        // Samples are stored channel after channel, not interleaved, so channel c starts c - 1
        // whole blocks into the buffer.
        const unsigned char* src = buf.data() + size_t(2) * size_t(c - 1) * srf_block_samples;
        for (int32_t j = 0; j < srf_block_samples; ++j) {
          // Moves mid-scale to zero: a raw 2048 becomes 0 and a raw 0 becomes -2048. The clamp
          // keeps very negative raw values at -32768 instead of letting them wrap to positive.
          int32_t v = int32_t(le_i16_at(src + 2 * j)) - 2048;
          row[j] = int16_t(std::max(-32768, std::min(32767, v)));
        }
      }
      // The maximum is needed because records may be out of time order, and an earlier one read
      // later must not shorten the recording.
      largest_end = std::max(largest_end, s + srf_block_samples);
      if (s + 5000 > max_vd_samples) {
        n_samples = int32_t(s + srf_block_samples);
        platform::run_log_write("HP Data in file exceeded max possible " + std::to_string(n) + " " +
                                std::to_string(s + srf_block_samples) + " " + std::to_string(max_vd_samples));
        short_records.finish();
        return true;
      }
    } else {
      short_records.note();
    }
    // The bar moves when the scaled value changes, not once per record, so a long file causes at
    // most 86 steps here.
    int32_t p = int32_t(float(k) * 85.0f / float(n_records));
    if (p != last_progress) {
      step_progress(progress, progress_id);
      last_progress = p;
    }
  }
  short_records.finish();
  n_samples = int32_t(largest_end);
  if (n_records >= 2) {
    // Differences of the low 32 bits of the time stamps, in µs.
    auto low_difference = [](int64_t a, int64_t b) { return int64_t(int32_t(uint32_t(uint64_t(a)) - uint32_t(uint64_t(b)))); };
    // The first interval serves as the normal spacing. If it is 100000 µs, a later interval of
    // 100150 is logged as a pause of 150; these checks write to the log and do not move samples.
    const int64_t d0 = low_difference(hp_record_time[2], hp_record_time[1]);
    for (int32_t k = 2; k <= n_records; ++k) {
      int64_t d = low_difference(hp_record_time[k], hp_record_time[k - 1]);
      if (d - d0 > 100) platform::run_log_write("Pause in record = " + std::to_string(d - d0));
      if (d < 0) platform::run_log_write(std::to_string(k) + " Records out of order!");
    }
  }
  return true;
}

// Opens srf_file_path, so the record index in memory must come from that same file.
bool read_srf_hp_records(platform::Dialog* progress, int progress_id) {
  BoundedFileReader in;
  if (!in.open(srf_file_path)) return false;
  return place_srf_hp_records(in, progress, progress_id);
}

// Finds the LFP length from the time stamps and checks that each 100-sample record can be read;
// the samples themselves are not kept.
bool count_srf_lp_records(BoundedFileReader& in, platform::Dialog* progress, int progress_id) {
  n_lfp_samples = 0;
  int32_t last_progress = -1;
  std::vector<unsigned char> buf(200);
  ShortRecords short_records;
  const int32_t n_records = std::min(n_lp_records, max_lp_records);
  for (int32_t k = 1; k <= n_records; ++k) {
    // Microseconds become milliseconds, which are sample numbers at 1000 Hz: a record at 2500000
    // µs starts at 2500 and raises the length to at least 2600.
    const int64_t s = lp_record_time[k] / 1000;
    if (lp_record_n_samples[k] == 100) {
      if (!in.seek(lp_record_pos[k]) || !in.read(buf.data(), 200)) return false;
      if (s + 100 > max_lfp_samples) {
        // The start time comes unchecked from the file, so it is held between 0 and the limit
        // before narrowing to 32 bits.
        n_lfp_samples = int32_t(std::max<int64_t>(0, std::min<int64_t>(s, max_lfp_samples)));
        platform::run_log_write("LFP Data in file exceeded max possible " + std::to_string(s) + " " +
                                std::to_string(max_lfp_samples));
        short_records.finish();
        return true;
      }
      n_lfp_samples = int32_t(std::max<int64_t>(n_lfp_samples, s + 100));
    } else {
      short_records.note();
    }
    int32_t p = int32_t(float(k) * 100.0f / float(n_records));
    if (p != last_progress) {
      step_progress(progress, progress_id);
      last_progress = p;
    }
  }
  short_records.finish();
  if (n_records >= 2) {
    // In milliseconds, with the first interval as the reference: after a first interval of 100,
    // one of 250 exceeds it by 150 and is reported.
    const int64_t d0 = (lp_record_time[2] - lp_record_time[1]) / 1000;
    for (int32_t k = 2; k <= n_records; ++k) {
      int64_t d = (lp_record_time[k] - lp_record_time[k - 1]) / 1000;
      if (d - d0 > 100)
        add_message("Warning: pause in file at t=" + real_text(float(double(lp_record_time[k]) / 1e6), 6) + " secs");
    }
  }
  return true;
}

bool read_srf_lp_records(platform::Dialog* progress, int progress_id) {
  BoundedFileReader in;
  if (!in.open(srf_file_path)) return false;
  return count_srf_lp_records(in, progress, progress_id);
}

// Runs the whole read. ok turns true only at the very end, so any early return means failure;
// allocation_failed separates lack of memory from a refusal and leaves the refusal text empty.
void read_srf_stream(BoundedFileReader& in, bool& ok, bool& allocation_failed, bool lfp_pass,
                     platform::Dialog* progress, int progress_id) {
  ok = false;
  allocation_failed = false;
  last_srf_refusal.clear();
  std::string reason;
  SrfPass pass;
  if (!parse_records(in, pass, progress, progress_id, reason)) {
    refuse(reason);
    return;
  }
  srf_file_path = data_file_path;
  add_message("Finished parsing.");
  add_message(int_text(n_hp_records, 6) + " HP records were read");
  add_message(int_text(n_lp_records, 6) + " LP records were read");
  if (n_channels < 1) {
    refuse(spike_band_problem(pass));
    return;
  }
  bool unknown = false;
  // Depends on the electrode name stored by the layout records, so it must follow the parse. An
  // unknown name is reported but does not stop the read.
  electrode_type_from_name(unknown);
  if (unknown) add_message("Error: unrecognised electrode type");
  report_experiment_date();
  set_progress(progress, progress_id, 10);

  // µV per A/D unit: 10 V over the 2048 steps of half the range, divided
  // by the gains.
  const int64_t hp_product = int64_t(hp_internal_gain) * 2048 * int64_t(hp_external_gains[0]);
  if (hp_product <= 0) {
    refuse(spike_band_problem(pass));
    return;
  }
  // With an internal gain of 1 and an external gain of 1000, this is 10000000 / 2048000, about
  // 4.88 µV per step.
  uv_per_bit = 10000000.0f / float(hp_product);
  const int64_t lfp_product = int64_t(lfp_internal_gain) * 2048 * int64_t(lfp_external_gains[0]);
  // Unlike the spike band, a missing or non-positive LFP gain does not refuse the file; the scale
  // becomes 0, which also avoids dividing by zero.
  lfp_uv_per_bit = lfp_product > 0 ? 10000000.0f / float(lfp_product) : 0.0f;
  add_message("Spike voltage scale=" + real_text(uv_per_bit, 6));
  add_message("LFP voltage scale=" + real_text(lfp_uv_per_bit, 6));

  add_message("Reading voltage data from file ...");
  recording_format = format_srf;
  continuous_recording = true;
  // Must come before the placement, which writes straight into these arrays.
  if (!allocate_recording_arrays()) {
    allocation_failed = true;
    return;
  }
  if (!place_srf_hp_records(in, progress, progress_id)) {
    refuse("its spike-band samples cannot be read");
    return;
  }
  add_message(int_text(n_samples, 10) + " voltage values read");
  add_message("Recording duration =" + real_text(float(n_samples / sampling_frequency) / 60.0f, 8) + " minutes");
  // Without lfp_pass the LFP length is left as it was, since the count is what resets it.
  if (lfp_pass && !count_srf_lp_records(in, progress, progress_id)) {
    refuse("its LFP samples cannot be read");
    return;
  }
  step_progress(progress, progress_id);
  // The samples have just been replaced by unfiltered ones, so flags left from an earlier
  // recording would wrongly mark them as processed.
  common_mean_removed = false;
  smoothed_121 = false;
  sh_corrected = false;
  electrode_type = 10;
  srf_file_path = data_file_path;
  ok = true;
}

void read_srf_file(bool& ok, bool& allocation_failed, bool lfp_pass, platform::Dialog* progress, int progress_id) {
  ok = false;
  allocation_failed = false;
  last_srf_refusal.clear();
  BoundedFileReader in;
  // A file that cannot be opened returns with ok false and an empty refusal text, so the caller
  // can tell this from a file that was read and refused.
  if (!in.open(data_file_path)) return;
  read_srf_stream(in, ok, allocation_failed, lfp_pass, progress, progress_id);
}
