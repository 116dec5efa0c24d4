// Intan RHD2000 data files (.rhd): a header of versioned fields, UTF-16
// texts and signal groups, then data blocks of K samples (60 before
// version 2.0, 128 from it) that hold each enabled amplifier channel's K
// samples in a row, followed by the other signals, which are read past.
// The reader puts the amplifier channels into the recording model as a
// continuous recording at 0.195 µV per bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dialog.h"

class ByteFile;

// Enabled channels of each signal type, in the order of the type codes 0..5.
struct RhdCounts {
  int64_t amplifier = 0;        // A
  int64_t auxiliary = 0;        // X
  int64_t supply = 0;           // S
  int64_t analog_input = 0;     // D
  int64_t digital_input = 0;    // I
  int64_t digital_output = 0;   // O
};

// What the header of an .rhd file says, checked against the file's length.
struct RhdHeader {
  int32_t major = 0, minor = 0;
  float sampling_rate = 0;
  std::array<std::string, 3> notes;   // low bytes of the UTF-16 code units
  int32_t temperature_sensors = 0;    // T
  int32_t block_samples = 0;          // K
  int32_t n_signal_groups = 0;        // G
  RhdCounts counts;
  int64_t data_offset = 0;            // first byte of the first data block
  int64_t block_bytes = 0;            // bytes of one whole data block
};

constexpr uint32_t rhd_magic = 0xC6912702u;
constexpr float rhd_uv_per_bit = 0.195f;

// Reads and checks the header. False with a reason when the file is not an
// .rhd file (reason "not an RHD file") or a count or text does not fit the
// file or the channel tables.
bool read_rhd_header(ByteFile& in, RhdHeader& h, std::string& reason);

// Reads one signal group at the file's position and adds its enabled
// channels to the counts. False with a reason when it runs past the end of
// the file or holds a negative channel count.
bool read_rhd_signal_group(ByteFile& in, RhdCounts& counts, std::string& reason);

// Bytes of one data block for these counts.
int64_t rhd_block_bytes(const RhdCounts& c, int32_t temperature_sensors, int32_t block_samples);

// Stores the amplifier samples of one data block (the first `available`
// bytes of it are in `block`) at sample indices m+1..m+K of their channels.
// Returns false when the block's time stamps are incomplete (nothing is
// stored then); `complete` tells whether the whole block was there (a
// channel whose K samples are cut is not stored).
bool read_rhd_data_block(const unsigned char* block, int64_t available, const RhdHeader& h, int64_t m,
                         bool& complete);

// The data blocks of a file of `file_size` bytes with this header (a last
// block cut short counts when its time stamps are there). False with the
// reason when it holds none, or more samples than the voltage record can.
bool rhd_data_blocks(const RhdHeader& h, int64_t file_size, int64_t& blocks, std::string& reason);
// Why read_intan_rhd_file would refuse the file at `path` from its header
// and its length alone ("" when they are sound). Changes nothing.
std::string rhd_file_problem(const std::string& path);

// Reads the file at `path` into the recording model. failed: the file
// could not be opened, is not an .rhd file or was refused; aborted: the
// recording arrays could not be allocated (the user has been told; failed
// is set too). Expects channel_map and no_config_file as the electrode
// configuration left them. `progress` (may be null) gets the position of
// its bar `progress_id`.
void read_intan_rhd_file(const std::string& path, bool& failed, bool& aborted, platform::Dialog* progress,
                         int progress_id);
// Why the last read refused its file ("" when it did not).
extern std::string last_rhd_refusal;
