// Blackrock NSx continuous recordings (.ns1 .. .ns9): the "NEURALCD" files
// (basic header of 314 bytes, 66 bytes per channel, then data packets, one
// per stretch of a paused recording, each placed at its time stamp) and
// the older "NEURALSG" files (a 32-byte header,
// the channel ids, then the interleaved samples). The reader fills the
// recording model: date, sampling rate, channel count, one voltage scale,
// and the 16-bit voltage record of every channel.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int32_t nsx_basic_header_bytes = 314;
constexpr int32_t nsx_channel_header_bytes = 66;
constexpr int32_t nsx_packet_header_bytes = 9;
constexpr int32_t nsx_block_values = 25000;

// One data packet of a "NEURALCD" file: a paused recording holds one per
// stretch of recording, each with the time stamp of its first sample.
struct NsxPacket {
  int64_t timestamp = 0;    // ticks
  int64_t data_offset = 0;  // byte of its first value
  int64_t frames = 0;       // sample times announced
  int64_t held = 0;         // sample times the file holds of them
  int64_t start = 0;        // samples of the record before its first sample
};

// Most data packets read from one file (each pause of a recording adds
// one; a file of more is refused).
constexpr int64_t nsx_max_packets = 1000000;

// What the headers of an NSx file say, checked against the file's length.
struct NsxHeader {
  std::string file_type;          // "NEURALCD" or "NEURALSG"
  std::string comment;            // NEURALCD comment, NEURALSG label (trailing NULs and blanks cut)
  bool has_date = false;          // NEURALCD carries the recording date
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t sample_period = 0;      // 1/30000 s
  int32_t sampling_frequency = 0; // Hz
  double timestamp_resolution = 0;
  int32_t n_file_channels = 0;
  std::vector<float> scale;       // µV per A/D unit, entry f-1 = file channel f
  int64_t samples_per_channel = 0;  // from the file's length
  int64_t data_offset = 0;        // byte of the first sample value
  int64_t n_values = 0;           // values the packet announces (P x C)
  int64_t start_offset = 0;       // samples before the first packet sample
  int64_t first_timestamp = 0;    // time stamp of the first data packet (ticks)
  // Every data packet with samples, in file order (NEURALCD; one entry for
  // the whole of a NEURALSG file). A packet whose time stamp lies before
  // the end of the one before starts right after it (moved > 0).
  std::vector<NsxPacket> packets;
  int64_t packets_moved = 0;      // packets placed after the one before rather than at their time stamps
  std::string packets_end;        // why the packets end before the file does ("" when they reach its end)
  // Samples per channel the record needs: the file's length rule for the
  // first packet (its time stamp's padding counted), or the end of the
  // last packet when later packets reach further.
  int64_t record_samples() const;
};

// Reads and checks the headers. False with a reason when the file is not an
// NSx file or a count, size or offset does not fit the file or the tables.
bool read_nsx_header(std::istream& in, int64_t file_size, NsxHeader& h, std::string& reason);

// Why the record of samples these headers announce does not fit the
// voltage record ("" when it does).
std::string nsx_record_problem(const NsxHeader& h);
// Why read_blackrock_nsx_file would refuse the file at `path` from its
// headers and its length alone ("" when they are sound). Changes nothing.
std::string nsx_file_problem(const std::string& path);

// Reads the file at `path` into the recording model. failed: the file could
// not be opened, is not an NSx file or was refused (last_nsx_refusal says
// why, and so does the Messages dialog); aborted: the recording would not
// fit the memory there is, or its arrays could not be allocated (the user
// has been told; failed is set too). Expects n_channels, channel_map and no_config_file as the electrode
// configuration left them. `progress` (may be null) gets the position of
// its bar `progress_id`.
void read_blackrock_nsx_file(const std::string& path, bool& failed, bool& aborted, platform::Dialog* progress,
                             int progress_id);
// Why the last read refused its file ("" when it did not).
extern std::string last_nsx_refusal;
