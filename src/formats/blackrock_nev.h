// Blackrock NEV spike-event files (.nev): a 336-byte basic header, 32-byte
// extended headers (the "NEUEVWAV" ones give each electrode's voltage
// scale), then packets of B bytes holding a time stamp, an electrode, an
// online-sorted unit and one cut-out waveform. The reader lays the
// waveforms into the voltage record in slots (the event-based layout
// below), makes every waveform an event and every unit of every electrode a
// cluster. The .nev export copies the file back with the program's units
// and relies on the same layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

class ByteFile;

constexpr int32_t nev_basic_header_bytes = 336;
constexpr int32_t nev_extended_header_bytes = 32;
constexpr int32_t nev_packet_header_bytes = 8;
constexpr int32_t nev_first_slot = 100;        // sample of the first waveform of a channel
constexpr int32_t nev_max_packet_bytes = 8 + 2 * 32767;

// What the headers of a NEV file say, checked against the file's length.
struct NevHeader {
  int32_t packet_bytes = 0;          // B
  int32_t timestamp_resolution = 0;  // ticks per second
  int32_t sampling_rate = 0;         // of the waveforms, Hz
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string application;           // 32 characters, NULs cut
  std::string comment;               // 256 characters, NULs cut
  int32_t n_extended = 0;            // X
  int64_t data_offset = 0;           // first byte of the first packet
  int64_t n_packets = 0;             // whole packets in the file
  int32_t n_file_channels = 0;       // largest electrode of the "NEUEVWAV" headers
  // nV per A/D unit of electrode e (entry e, 0 when it has no header).
  std::vector<int32_t> digitisation_nv;
  int32_t lowest_electrode = 0;      // the scale of this one becomes uv_per_bit
  std::vector<std::pair<int32_t, std::string>> unknown_headers;  // index, identifier
  int32_t samples() const { return (packet_bytes - nev_packet_header_bytes) / 2; }  // S
};

// Reads and checks the headers. False with a reason when the file is not a
// "NEURALEV" file (the reason names what it is instead: a format 3.0
// "BREVENTS" file, or the first bytes it has) or a size, count or
// electrode number does not fit the file or the channel tables.
bool read_nev_header(ByteFile& in, NevHeader& h, std::string& reason);

// Why read_blackrock_nev_file would refuse the file at `path` from its
// headers and its length alone ("" when they are sound). Changes nothing.
std::string nev_file_problem(const std::string& path);

// Slot start (sample index of a waveform's first sample) in the event-based
// layout: the k-th waveform of a channel, k from 1.
inline int64_t nev_event_slot_start(int64_t k, int32_t samples_per_waveform) {
  return 2 * (k - 1) * int64_t(samples_per_waveform) + nev_first_slot;
}
// Slot start in the continuous layout: the sample of the time stamp, in
// double precision so that long recordings keep their places.
int64_t nev_continuous_slot_start(uint32_t timestamp, int32_t sampling_rate, int32_t timestamp_resolution);
// Time stamp in µs (64-bit integers, toward zero). The reader keeps each
// record's stamp as this minus that of the earliest waveform packet
// (timestamp_offset).
inline int64_t nev_timestamp_us(uint32_t timestamp, int32_t timestamp_resolution) {
  return int64_t(timestamp) * 1000000 / timestamp_resolution;
}

// Reads the file at `path` into the recording model. failed: the file
// could not be opened, is not a NEV file or was refused; aborted: the
// recording arrays could not be allocated (the user has been told; failed
// is set too). Expects n_channels, channel_map and no_config_file as the
// electrode configuration left them.
void read_blackrock_nev_file(const std::string& path, bool& failed, bool& aborted, platform::Dialog* progress,
                             int progress_id);
// Why the last read refused its file ("" when it did not).
extern std::string last_nev_refusal;
