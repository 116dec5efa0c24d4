// The Neuralynx header: its state, the message-log listing of its lines and
// the parser of the three keys the program uses. Reads and writes
// neuralynx_header, ntt_waveform_length, sampling_frequency and uv_per_bit.
#include "formats/neuralynx_header.h"

#include <algorithm>
#include <cmath>

#include "core/message_log.h"
#include "core/recording_model.h"
#include "numerics/text_parsing.h"
#include "platform/platform.h"

std::string neuralynx_header;
int32_t ntt_waveform_length = 32;
int32_t n_ntt_records = 0;
std::vector<int32_t> ntt_feature_params;
std::vector<int32_t> ntt_spike_channels;

namespace {
constexpr size_t max_line = 256;
}

std::vector<std::string> neuralynx_header_log_lines(const std::string& header) {
  std::vector<std::string> lines;
  const size_t end = std::min<size_t>(header.size(), neuralynx_header_bytes);
  size_t p = 0;
  while (p < end) {
    size_t q = p;
    while (q < end && q - p < max_line && header[q] != '\r' && header[q] != '\0') ++q;
    if (q == p) break;  // an empty line ends the log
    if (q - p >= max_line) {
      // 256 characters without a terminator: the last one gives way to the
      // line's end, and the next line starts right after them.
      lines.push_back(header.substr(p, max_line - 1));
      p = q;
      continue;
    }
    lines.push_back(header.substr(p, q - p));
    if (q < end && header[q] == '\0') break;
    p = q + 1;
  }
  return lines;
}

void log_neuralynx_header() {
  for (std::string line : neuralynx_header_log_lines(neuralynx_header)) {
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    if (!line.empty()) add_message(line);
  }
}

namespace {

// Calls fn(line) for each non-empty line of a header as the parser reads
// it: lines end at CR, LF or NUL (a NUL also ends the header), and are cut
// to 255 characters.
template <class Fn>
void for_each_header_line(const std::string& header, Fn&& fn) {
  const size_t end = std::min<size_t>(header.size(), neuralynx_header_bytes);
  size_t p = 0;
  while (p < end) {
    size_t q = p;
    while (q < end && q - p < max_line && header[q] != '\r' && header[q] != '\n' && header[q] != '\0') ++q;
    const bool nul_ended = q < end && header[q] == '\0';
    std::string line = header.substr(p, q - p);
    p = (q - p >= max_line) ? q : q + 1;
    if (!line.empty()) fn(line);
    if (nul_ended) break;
  }
}

// The numbers after a key where it stands in its line (some acquisition
// programs indent their keys with a tab).
void numbers_after(const std::string& line, size_t key_end, float& first, int32_t& count, bool& error) {
  float values[max_parsed_numbers];
  std::string_view rest = key_end < line.size() ? std::string_view(line).substr(key_end) : "";
  parse_numbers(rest, values, count, error);
  first = count > 0 ? values[0] : 0.0f;
}

// Whether a "-WaveformLength" line's numbers give `expected` samples.
bool waveform_length_fits(float first, int32_t count, bool error, int32_t expected) {
  if (error || count < 1) return false;
  const double v = std::trunc(double(first));
  return v >= -2147483648.0 && v <= 2147483647.0 && int32_t(v) == expected;
}

}  // namespace

bool neuralynx_waveform_length_fits(const std::string& header, int32_t expected) {
  bool fits = true;
  for_each_header_line(header, [&](const std::string& line) {
    const size_t at = line.find("-WaveformLength");
    if (at == std::string::npos) return;
    float first = 0.0f;
    int32_t count = 0;
    bool error = false;
    numbers_after(line, at + 15, first, count, error);
    fits = fits && waveform_length_fits(first, count, error, expected);
  });
  return fits;
}

NeuralynxHeaderKeys parse_neuralynx_header(bool& failed) {
  NeuralynxHeaderKeys keys;
  for_each_header_line(neuralynx_header, [&](const std::string& line) {
    float first = 0.0f;
    int32_t count = 0;
    bool error = false;
    size_t at = 0;
    if ((at = line.find("-WaveformLength")) != std::string::npos) {
      numbers_after(line, at + 15, first, count, error);
      platform::run_log_write(std::to_string(first) + " " + std::to_string(count) + " " + (error ? "T" : "F") + " " +
                              std::to_string(ntt_waveform_length));
      if (error || count < 1) {
        platform::run_log_write("Error decoding header");
        failed = true;
      } else if (!waveform_length_fits(first, count, error, ntt_waveform_length)) {
        failed = true;
        // A length beyond the integers (an overflowed exponent) is shown
        // as the value it read as.
        const double v = std::trunc(double(first));
        platform::run_log_write("Unsupported waveform length= " +
                                (std::isfinite(v) ? std::to_string(int64_t(std::clamp(v, -9e18, 9e18)))
                                                  : std::to_string(first)));
      }
    } else if ((at = line.find("-SamplingFrequency")) != std::string::npos) {
      numbers_after(line, at + 18, first, count, error);
      double v = std::trunc(double(first));
      if (!error && count > 0 && v >= 1.0 && v <= 2147483647.0) {
        sampling_frequency = int32_t(v);
        keys.rate = true;
      }
    } else if ((at = line.find("-ADBitVolts")) != std::string::npos) {
      numbers_after(line, at + 11, first, count, error);
      if (!error && count > 0 && std::isfinite(first) && first > 0.0f) {
        uv_per_bit = first * 1000000.0f;
        platform::run_log_write("vscale_HP= " + std::to_string(uv_per_bit));
        if (uv_per_bit > 10.0f) uv_per_bit = 0.05f;
        keys.scale = true;
      }
    }
  });
  // Nothing of the previous recording stays: a key the header does not
  // give (or gives without a usable value) takes its stated default.
  if (!keys.rate) sampling_frequency = neuralynx_default_rate;
  if (!keys.scale) uv_per_bit = neuralynx_default_uv_per_bit;
  return keys;
}

void report_neuralynx_header_defaults(const NeuralynxHeaderKeys& keys, bool rate_needed) {
  if (rate_needed && !keys.rate)
    add_message("The header gives no sampling rate (-SamplingFrequency): " + std::to_string(neuralynx_default_rate) +
                " Hz assumed");
  if (!keys.scale)
    add_message("The header gives no voltage scale (-ADBitVolts): 1 \xB5V per A/D unit assumed (set the right one "
                "in View > Acquisition properties)");
}
