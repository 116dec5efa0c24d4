// Parsing and putting the fields of the Plexon .plx headers at their byte
// offsets, and the version-dependent voltage scales.
#include "formats/plexon_layout.h"

#include <cmath>

#include "formats/le_bytes.h"
#include "numerics/number_to_text.h"

// Converts .plx headers between their bytes on disk and structs, and derives the µV per unit that
// their gain fields state. For the file, channel and slow headers, a parse keeps the whole header
// in raw and decodes the known fields from it. The matching put writes those fields over raw, so a
// header parsed, edited and put back keeps its undecoded bytes. An edited field reaches raw only
// through that put. Block headers have no raw copy, as their fields fill all 16 bytes.
int64_t plx_count_offset(int64_t table, int32_t c, int32_t u) {
  if (c < 0 || c >= plx_count_table_channels || u < 0 || u >= plx_count_table_units) return -1;
  // Channel 2, unit 3 of the table at 256: entry 5 x 2 + 3 = 13, four bytes each, so 256 + 52 =
  // 308.
  return table + 4 * (int64_t(plx_count_table_units) * c + u);
}

// b must hold all 7504 bytes, since the whole header is copied. Bytes 184..187 and everything from
// 210 on, count tables included, are kept in raw alone.
void parse_plx_file_header(const unsigned char* b, PlxFileHeader& h) {
  std::copy(b, b + plx_file_header_bytes, h.raw.begin());
  h.magic = le::u32(b + 0);
  h.version = le::i32(b + 4);
  h.comment = le::text(b + 8, 128);
  h.ad_frequency = le::i32(b + 136);
  h.n_dsp_channels = le::i32(b + 140);
  h.n_event_channels = le::i32(b + 144);
  h.n_slow_channels = le::i32(b + 148);
  h.points_per_wave = le::i32(b + 152);
  h.points_pre_threshold = le::i32(b + 156);
  h.year = le::i32(b + 160);
  h.month = le::i32(b + 164);
  h.day = le::i32(b + 168);
  h.hour = le::i32(b + 172);
  h.minute = le::i32(b + 176);
  h.second = le::i32(b + 180);
  h.waveform_freq = le::i32(b + 188);
  h.last_timestamp = le::f64(b + 192);
  h.trodalness = b[200];
  h.data_trodalness = b[201];
  h.bits_per_spike_sample = b[202];
  h.bits_per_slow_sample = b[203];
  h.max_spike_magnitude_mv = le::i16(b + 204);
  h.max_slow_magnitude_mv = le::i16(b + 206);
  h.spike_preamp_gain = le::i16(b + 208);
}

// h is not const because its raw bytes are the output.
void put_plx_file_header(PlxFileHeader& h) {
  unsigned char* b = h.raw.data();
  le::put32(b + 0, h.magic);
  le::put32(b + 4, h.version);
  le::put_text(b + 8, 128, h.comment);
  le::put32(b + 136, h.ad_frequency);
  le::put32(b + 140, h.n_dsp_channels);
  le::put32(b + 144, h.n_event_channels);
  le::put32(b + 148, h.n_slow_channels);
  le::put32(b + 152, h.points_per_wave);
  le::put32(b + 156, h.points_pre_threshold);
  le::put32(b + 160, h.year);
  le::put32(b + 164, h.month);
  le::put32(b + 168, h.day);
  le::put32(b + 172, h.hour);
  le::put32(b + 176, h.minute);
  le::put32(b + 180, h.second);
  le::put32(b + 188, h.waveform_freq);
  le::put_f64(b + 192, h.last_timestamp);
  // These four fields have one byte each on disk: the cast keeps the low 8 bits, so 256 would be
  // stored as 0.
  b[200] = (unsigned char)h.trodalness;
  b[201] = (unsigned char)h.data_trodalness;
  b[202] = (unsigned char)h.bits_per_spike_sample;
  b[203] = (unsigned char)h.bits_per_slow_sample;
  le::put16(b + 204, h.max_spike_magnitude_mv);
  le::put16(b + 206, h.max_slow_magnitude_mv);
  le::put16(b + 208, h.spike_preamp_gain);
}

void parse_plx_channel_header(const unsigned char* b, PlxChannelHeader& h) {
  std::copy(b, b + plx_channel_header_bytes, h.raw.begin());
  h.name = le::text(b, 32);
  h.signal_name = le::text(b + 32, 32);
  h.channel = le::i32(b + 64);
  h.waveform_rate = le::i32(b + 68);
  h.signal_number = le::i32(b + 72);
  h.reference = le::i32(b + 76);
  h.gain = le::i32(b + 80);
  h.filter = le::i32(b + 84);
  h.threshold = le::i32(b + 88);
  h.sorting_method = le::i32(b + 92);
  h.n_units = le::i32(b + 96);
  // Bytes 100..759, between n_units and this field, are not decoded and survive only in raw.
  h.sort_width = le::i32(b + 760);
}

void put_plx_channel_header(PlxChannelHeader& h) {
  unsigned char* b = h.raw.data();
  le::put_text(b, 32, h.name);
  le::put_text(b + 32, 32, h.signal_name);
  le::put32(b + 64, h.channel);
  le::put32(b + 68, h.waveform_rate);
  le::put32(b + 72, h.signal_number);
  le::put32(b + 76, h.reference);
  le::put32(b + 80, h.gain);
  le::put32(b + 84, h.filter);
  le::put32(b + 88, h.threshold);
  le::put32(b + 92, h.sorting_method);
  le::put32(b + 96, h.n_units);
  le::put32(b + 760, h.sort_width);
}

// The decoded fields end at byte 184; the remaining 112 bytes stay in raw.
void parse_plx_slow_header(const unsigned char* b, PlxSlowHeader& h) {
  std::copy(b, b + plx_slow_header_bytes, h.raw.begin());
  h.name = le::text(b, 32);
  h.channel = le::i32(b + 32);
  h.ad_frequency = le::i32(b + 36);
  h.gain = le::i32(b + 40);
  h.enabled = le::i32(b + 44);
  h.preamp_gain = le::i32(b + 48);
  h.spike_channel = le::i32(b + 52);
  h.comment = le::text(b + 56, 128);
}

void put_plx_slow_header(PlxSlowHeader& h) {
  unsigned char* b = h.raw.data();
  le::put_text(b, 32, h.name);
  le::put32(b + 32, h.channel);
  le::put32(b + 36, h.ad_frequency);
  le::put32(b + 40, h.gain);
  le::put32(b + 44, h.enabled);
  le::put32(b + 48, h.preamp_gain);
  le::put32(b + 52, h.spike_channel);
  le::put_text(b + 56, 128, h.comment);
}

void parse_plx_block_header(const unsigned char* b, PlxBlockHeader& h) {
  // The time stamp is split on disk with its upper 16 bits ahead of the lower 32.
  h.type = le::i16(b);
  h.upper = le::i16(b + 2);
  h.lower = le::u32(b + 4);
  h.channel = le::i16(b + 8);
  h.unit = le::i16(b + 10);
  h.n_waveforms = le::i16(b + 12);
  h.n_samples = le::i16(b + 14);
}

void put_plx_block_header(const PlxBlockHeader& h, unsigned char* b) {
  le::put16(b, h.type);
  le::put16(b + 2, h.upper);
  le::put32(b + 4, h.lower);
  le::put16(b + 8, h.channel);
  le::put16(b + 10, h.unit);
  le::put16(b + 12, h.n_waveforms);
  le::put16(b + 14, h.n_samples);
}

// Holds -2^47 to 2^47 - 1. 4294967301 gives upper 1, lower 5; -1 gives upper -1, lower 0xFFFFFFFF,
// which timestamp() adds back to -1. A stamp of 2^47 would read back negative.
void set_plx_block_timestamp(PlxBlockHeader& h, int64_t ticks) {
  h.lower = uint32_t(uint64_t(ticks) & 0xFFFFFFFFu);
  h.upper = int32_t(int16_t(uint16_t((uint64_t(ticks) >> 32) & 0xFFFF)));
}

namespace {

// The 0 for a bit count out of range makes the callers' denominator 0, and so their scale 0.
double power_of_two(int32_t bits) { return (bits < 0 || bits > 31) ? 0.0 : std::ldexp(1.0, bits); }

float finite_or_zero(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

}  // namespace

float plx_slow_scale_uv(int32_t version, int32_t gain, int32_t preamp_gain, int32_t max_slow_magnitude_mv,
                        int32_t bits_per_slow_sample) {
  double g = gain, p = preamp_gain, mv = 0.0;
  // Up to version 101 only the gain counts; the result equals the version 102 formula with a
  // preamplifier gain of 1000.
  if (version <= 101) {
    double d = g * 2048000.0;
    mv = d == 0.0 ? 0.0 : 5000.0 / d;
  } else if (version == 102) {
    double d = g * 2048.0 * p;
    mv = d == 0.0 ? 0.0 : 5000.0 / d;
  } else {
    // Half of 2^bits is the number of steps from zero to the maximum magnitude. With both gains 1,
    // 16 bits and 5000 mV: 5000 / 32768 = 0.1526 mV, returned as 152.6 µV.
    double d = g * 0.5 * p * power_of_two(bits_per_slow_sample);
    mv = d == 0.0 ? 0.0 : double(max_slow_magnitude_mv) / d;
  }
  return finite_or_zero(mv * 1000.0);
}

float plx_spike_scale_uv(int32_t version, int32_t gain, int32_t preamp_gain, int32_t max_spike_magnitude_mv,
                         int32_t bits_per_spike_sample) {
  double g = gain, p = preamp_gain, uv = 0.0;
  if (version < 103) {
    double d = g * 2048000.0;
    // Gain 1 gives 3000000 / 2048000 = 1.465 µV.
    uv = d == 0.0 ? 0.0 : 3000000.0 / d;
  } else if (version <= 104) {
    // 500 is 0.5 x a fixed preamplifier gain of 1000, so preamp_gain is ignored here, whereas the
    // slow formula already uses it from version 102. Gain 1, 12 bits and 3000 mV give the same
    // 1.465 µV as the older formula.
    double d = g * 500.0 * power_of_two(bits_per_spike_sample);
    uv = d == 0.0 ? 0.0 : double(max_spike_magnitude_mv) * 1000.0 / d;
  } else {
    double d = p * 0.5 * g * power_of_two(bits_per_spike_sample);
    uv = d == 0.0 ? 0.0 : double(max_spike_magnitude_mv) * 1000.0 / d;
  }
  return finite_or_zero(uv);
}

std::string plx_signal_name(int32_t n) { return "sig" + int_text(n, 4); }

// x 12 and y 5 give "XPOS=  12  YPOS=   5".
std::string plx_position_comment(int32_t x, int32_t y) {
  return "XPOS=" + int_text(x, 4) + "  YPOS=" + int_text(y, 4);
}
