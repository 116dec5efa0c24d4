// The Plexon .plx file layout: a 7504-byte file header, the spike (DSP)
// channel headers of 1020 bytes, the event and slow (continuous) channel
// headers of 296 bytes, then data blocks of a 16-byte header followed by
// waveforms x samples 16-bit samples. Every field the readers interpret
// and the writers set is parsed from, or put into, explicit little-endian
// byte offsets here; the rest of a header is kept as raw bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int64_t plx_file_header_bytes = 7504;
constexpr int64_t plx_channel_header_bytes = 1020;
constexpr int64_t plx_event_header_bytes = 296;
constexpr int64_t plx_slow_header_bytes = 296;
constexpr int64_t plx_block_header_bytes = 16;
constexpr uint32_t plx_magic = 0x58454C50;  // "PLEX"

// Block types.
constexpr int32_t plx_spike_block = 1;
constexpr int32_t plx_event_block = 4;
constexpr int32_t plx_continuous_block = 5;

// Count tables of the file header. The two 650-entry tables hold 130 DSP
// channels (0..129) x 5 units (0 unsorted, 1..4), channel-major as the
// acquisition systems write them: channel c, unit u is entry 5c + u. In the
// 512-entry event table, entry 300 + n counts the samples of slow channel n.
constexpr int64_t plx_timestamp_counts_offset = 256;
constexpr int64_t plx_waveform_counts_offset = 2856;
constexpr int64_t plx_event_counts_offset = 5456;
constexpr int32_t plx_count_table_channels = 130;
constexpr int32_t plx_count_table_units = 5;
constexpr int32_t plx_event_count_entries = 512;
constexpr int32_t plx_slow_count_first_entry = 300;

// Byte offset of the count of DSP channel c (0..129), unit u (0..4) in the
// table starting at `table`; -1 outside the table.
int64_t plx_count_offset(int64_t table, int32_t c, int32_t u);

struct PlxFileHeader {
  std::array<unsigned char, plx_file_header_bytes> raw{};
  uint32_t magic = 0;
  int32_t version = 0;
  std::string comment;
  int32_t ad_frequency = 0;  // time-stamp ticks per second
  int32_t n_dsp_channels = 0, n_event_channels = 0, n_slow_channels = 0;
  int32_t points_per_wave = 0, points_pre_threshold = 0;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t waveform_freq = 0;  // Hz
  double last_timestamp = 0;  // ticks
  int32_t trodalness = 0, data_trodalness = 0;
  int32_t bits_per_spike_sample = 0, bits_per_slow_sample = 0;
  int32_t max_spike_magnitude_mv = 0, max_slow_magnitude_mv = 0;
  int32_t spike_preamp_gain = 0;
};
void parse_plx_file_header(const unsigned char* b, PlxFileHeader& h);
// Puts the parsed fields back into h.raw (the count tables and unused
// bytes stay as they are in raw).
void put_plx_file_header(PlxFileHeader& h);

struct PlxChannelHeader {
  std::array<unsigned char, plx_channel_header_bytes> raw{};
  std::string name, signal_name;
  int32_t channel = 0;  // DSP channel number, from 1
  int32_t waveform_rate = 0, signal_number = 0, reference = 0;
  int32_t gain = 0, filter = 0, threshold = 0, sorting_method = 0;
  int32_t n_units = 0;
  int32_t sort_width = 0;
};
void parse_plx_channel_header(const unsigned char* b, PlxChannelHeader& h);
void put_plx_channel_header(PlxChannelHeader& h);

struct PlxSlowHeader {
  std::array<unsigned char, plx_slow_header_bytes> raw{};
  std::string name;
  int32_t channel = 0;  // slow channel number, from 0 (file channel = number + 1)
  int32_t ad_frequency = 0, gain = 0, enabled = 0, preamp_gain = 0, spike_channel = 0;
  std::string comment;
};
void parse_plx_slow_header(const unsigned char* b, PlxSlowHeader& h);
void put_plx_slow_header(PlxSlowHeader& h);

struct PlxBlockHeader {
  int32_t type = 0;
  int32_t upper = 0;        // signed 16-bit upper part of the time stamp
  uint32_t lower = 0;
  int32_t channel = 0, unit = 0;
  int32_t n_waveforms = 0, n_samples = 0;
  // upper x 2^32 + lower, in ADFrequency ticks (negative when upper is).
  int64_t timestamp() const { return int64_t(upper) * 4294967296LL + int64_t(lower); }
  // Samples that follow the header (waveforms x samples; 0 when either is
  // not positive).
  int64_t sample_count() const {
    return (n_waveforms > 0 && n_samples > 0) ? int64_t(n_waveforms) * n_samples : 0;
  }
  // Bytes from this header to the next one.
  int64_t block_bytes() const { return plx_block_header_bytes + 2 * sample_count(); }
};
void parse_plx_block_header(const unsigned char* b, PlxBlockHeader& h);
void put_plx_block_header(const PlxBlockHeader& h, unsigned char* b);
// Splits a time stamp (ticks) into the block's upper (bits 32..47) and
// lower fields.
void set_plx_block_timestamp(PlxBlockHeader& h, int64_t ticks);

// Voltage scales in µV per A/D unit, by file version, from the fields the
// acquisition systems store; 0 when a gain or the bit count gives a zero
// denominator (2^b counts as 0 above 31 bits).
float plx_slow_scale_uv(int32_t version, int32_t gain, int32_t preamp_gain, int32_t max_slow_magnitude_mv,
                        int32_t bits_per_slow_sample);
float plx_spike_scale_uv(int32_t version, int32_t gain, int32_t preamp_gain, int32_t max_spike_magnitude_mv,
                         int32_t bits_per_spike_sample);

// "sig" followed by n right-justified in four characters.
std::string plx_signal_name(int32_t n);
// "XPOS=" x (4) "  YPOS=" y (4).
std::string plx_position_comment(int32_t x, int32_t y);
