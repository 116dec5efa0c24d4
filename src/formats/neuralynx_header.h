// The Neuralynx file state that lasts from one Neuralynx read to the next:
// the 16 kB text header (written back unchanged by the .ntt export), the
// waveform length, the records read from the last .ntt file with their
// feature values and spike-channel fields. Closing a recording does not
// clear it. Also the header's log and its parser, shared by the .ntt and
// .ncs readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t neuralynx_header_bytes = 16384;
constexpr int32_t ntt_record_bytes = 304;
constexpr int32_t ncs_record_bytes = 1044;
constexpr int32_t ncs_record_samples = 512;

extern std::string neuralynx_header;      // 16,384 bytes as read
extern int32_t ntt_waveform_length;       // samples per channel of a waveform record (32)
extern int32_t n_ntt_records;             // records read from the last .ntt file
// The eight feature values of record n at entries 8 (n - 1) .. 8 (n - 1) + 7.
extern std::vector<int32_t> ntt_feature_params;
// The spike-channel field of record n at entry n - 1, kept for the export.
extern std::vector<int32_t> ntt_spike_channels;

// The lines the header log shows, cut as the log cuts them: each up to the
// first CR or NUL (at most 256 characters; a line feed after a CR begins
// the next line); the log ends at an empty line, after a line ended by NUL,
// or at the end of the header.
std::vector<std::string> neuralynx_header_log_lines(const std::string& header);
// Adds those lines to the message log (without their line feeds).
void log_neuralynx_header();
// What a header holds for the rate and the scale when no key gives them.
constexpr int32_t neuralynx_default_rate = 32000;       // Hz
constexpr float neuralynx_default_uv_per_bit = 1.0f;   // µV per A/D unit

// Which of the two keys the header gave a usable value.
struct NeuralynxHeaderKeys {
  bool rate = false;
  bool scale = false;
};
// Applies "-WaveformLength" (must equal ntt_waveform_length),
// "-SamplingFrequency" (sampling_frequency) and "-ADBitVolts" (uv_per_bit =
// value x 10^6, 0.05 when that exceeds 10) from the lines of
// neuralynx_header, each key found anywhere in its line (keys may be
// indented) with its numbers after it; the last occurrence of a key wins.
// A rate or scale the header does not give becomes its default above, so
// nothing of the previous recording stays; the caller says so. Sets failed
// when the waveform length is wrong or cannot be read; never clears it.
NeuralynxHeaderKeys parse_neuralynx_header(bool& failed);
// Whether every "-WaveformLength" line of a header gives `expected`
// samples, as the parser reads them (true when there is none). Changes
// nothing.
bool neuralynx_waveform_length_fits(const std::string& header, int32_t expected);
// The message-log lines for keys the header did not give: "The header
// gives no sampling rate (-SamplingFrequency): 32000 Hz assumed" and the
// like for the voltage scale. `rate_needed` false: the records give the
// rate, only the scale is reported.
void report_neuralynx_header_defaults(const NeuralynxHeaderKeys& keys, bool rate_needed);
