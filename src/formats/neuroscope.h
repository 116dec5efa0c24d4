// Neuroscope recordings: an .xml parameter file and a .dat file of the
// same name holding signed 16-bit samples interleaved across channels with
// no header. The .xml file is scanned line by line for five key names (not
// parsed as XML); the .dat file is read into the voltage record as a
// continuous recording, through the electrode configuration when there is
// one, else every channel with a default position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dialog.h"

constexpr float neuroscope_default_uv_per_bit = 0.4652f;
constexpr int64_t neuroscope_block_values = 725760;

// The values the .xml keys gave (a key found on several lines keeps its
// last line's value; the found flags say whether a usable line was seen).
struct NeuroscopeParameters {
  double n_channels = 0, sampling_rate = 0, n_bits = 0, voltage_range = 0, amplification = 0;
  bool has_channels = false, has_rate = false;
  bool opened = false;  // the .xml file could be opened
};

// Scans the text of an .xml file: each line (its first 256 characters) is
// searched for "nChannels", "samplingRate", "nBits", "voltageRange" and
// "amplification" in this order; the first key found decides and takes the
// first number of the line. A line with no number is ignored.
NeuroscopeParameters scan_neuroscope_xml(std::string_view text);
// µV per bit from the converter bits, input range (V) and gain; 0 when
// they give no valid scale (bits outside 1..30, range or gain not positive).
float neuroscope_scale(const NeuroscopeParameters& p);

// Reads and scans the .xml file at `xml_path`. False with the reason when
// it cannot be opened (p.opened false) or gives no channel count within
// 1..4096 or no sampling rate within 1 Hz..10 MHz.
bool read_neuroscope_parameters(const std::string& xml_path, NeuroscopeParameters& p, std::string& reason);
// The sample times the .dat file at `dat_path` holds for `file_channels`
// channels (a partial last one counted); missing: it is not there or cannot
// be read; too_long: more than the voltage record can hold. The reason
// says which.
enum class NeuroscopeDat { ok, missing, too_long };
NeuroscopeDat neuroscope_dat_times(const std::string& dat_path, int64_t file_channels, int64_t& times,
                                   std::string& reason);
// Why the open of the .xml file at `xml_path` would be refused from the
// .xml file and the size of the .dat file beside it ("" when they are
// sound). Changes nothing.
std::string neuroscope_file_problem(const std::string& xml_path);

// Reads the .xml file named by data_file_path: sets n_file_channels,
// sampling_frequency, uv_per_bit, n_channels (without a configuration) and
// max_vd_samples, and leaves data_file_path naming the .dat file.
// ok false with stop true: refused, the reason has been given (a
// configuration with more channels than the file, a size beyond the
// voltage record); ok false with stop false: unusable .xml file (no
// channel count or sampling rate) or no .dat file.
void read_neuroscope_xml(bool& ok, bool& stop, platform::Dialog* progress, int progress_id);
// Reads the .dat file named by data_file_path into the voltage record.
// failed: the recording arrays could not be allocated (the user has been
// told) or the file could not be opened; ok after a complete read.
void read_neuroscope_dat(bool& ok, bool& failed, platform::Dialog* progress, int progress_id);
// Why the last read refused its files ("" when it did not).
extern std::string last_neuroscope_refusal;
