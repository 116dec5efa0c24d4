// read_ncs_file: a first pass over the records finds the channels, the
// sampling rate of the first record and how many valid samples each
// channel holds, so that the voltage record is allocated once at the size
// of the samples placed; the second pass copies each record's valid
// samples behind those already placed for its channel. Writes the
// recording model (n_channels, n_samples, sampling_frequency, uv_per_bit,
// voltage_data, electrode_type, and the tetrode layout of files of more
// than one channel) and neuralynx_header.
#include <algorithm>
#include <map>

#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/byte_file.h"
#include "formats/le_bytes.h"
#include "formats/neuralynx_header.h"
#include "formats/neuralynx_readers.h"
#include "formats/tetrode_geometry.h"
#include "platform/platform.h"

namespace {

int32_t valid_count(const unsigned char* rec) { return std::clamp(le::i32(rec + 16), 0, ncs_record_samples); }

}  // namespace

void read_ncs_file(const std::string& path, bool& ok, bool& aborted, platform::Dialog* progress, int progress_id) {
  ok = false;
  aborted = false;
  last_neuralynx_refusal.clear();
  auto refuse = [](const std::string& reason) {
    last_neuralynx_refusal = reason;
    add_message("Neuralynx file refused: " + reason);
  };
  if (progress) {
    progress->set_range(progress_id, 0, 100);
    progress->set_step(progress_id, 1);
    progress->set_int(progress_id, 1);
  }
  ByteFile f;
  std::string why;
  if (!f.open(path, why)) {
    refuse("it cannot be opened: " + why);
    return;
  }
  const int64_t size = f.size();
  if (size < neuralynx_header_bytes) {
    refuse("it is shorter than the 16,384-byte Neuralynx header (" + std::to_string(size) + " bytes)");
    return;
  }
  const int64_t records = (size - neuralynx_header_bytes) / ncs_record_bytes;
  if (records < 1) {
    refuse("it holds no records");
    return;
  }
  // First pass: channels, the first record's rate, valid samples per channel.
  std::map<int32_t, int64_t> samples_of_channel;
  unsigned char rec[ncs_record_bytes];
  int32_t f0 = 0;
  f.seek(neuralynx_header_bytes);
  for (int64_t r = 0; r < records; ++r) {
    if (!f.read_exact(rec, 20)) break;
    f.skip(ncs_record_bytes - 20);
    if (r == 0) f0 = le::i32(rec + 12);
    samples_of_channel[le::i32(rec + 8)] += valid_count(rec);
  }
  const int64_t lowest = samples_of_channel.begin()->first;
  const int64_t highest = samples_of_channel.rbegin()->first;
  const int64_t span = highest - lowest + 1;
  if (span > max_tetrode_channels) {
    refuse("its channel numbers " + std::to_string(lowest) + " to " + std::to_string(highest) + " span " +
           std::to_string(span) + " channels; files of several channels are read as tetrodes, at most " +
           std::to_string(max_tetrode_channels) + " channels");
    return;
  }
  if (f0 <= 0) {
    refuse("its first record gives a sampling rate of " + std::to_string(f0) + " Hz");
    return;
  }
  int64_t most = 0;
  for (const auto& [channel, count] : samples_of_channel) most = std::max(most, count);
  if (most < 1) {
    refuse("its records hold no valid samples");
    return;
  }
  if (most > int64_t(2147483647) - 2000) {
    refuse("its " + std::to_string(most) + " samples per channel exceed the voltage record's limit");
    return;
  }
  n_samples = int32_t(most);
  n_channels = int32_t(span);
  platform::run_log_write("allocating " + std::to_string(n_samples) + " " + std::to_string(n_channels) + " " +
                          std::to_string(f0));
  if (!allocate_recording_arrays()) {
    free_recording_arrays();
    aborted = true;
    return;
  }

  // Second pass: the header, then the samples.
  neuralynx_header.assign(size_t(neuralynx_header_bytes), '\0');
  f.seek(0);
  f.read_exact(neuralynx_header.data(), neuralynx_header_bytes);
  log_neuralynx_header();
  bool header_failed = false;  // a waveform length means nothing here
  parse_neuralynx_header(header_failed);
  std::vector<int64_t> fill(size_t(n_channels) + 1, 0);
  int last_position = -1;
  for (int64_t r = 0; r < records; ++r) {
    if (!f.read_exact(rec, ncs_record_bytes)) break;
    if (r == 0) sampling_frequency = f0;
    const int32_t c = int32_t(le::i32(rec + 8) - lowest + 1);
    const int32_t valid = valid_count(rec);
    int16_t* row = voltage_data.ptr(0, c);
    for (int32_t i = 1; i <= valid; ++i) {
      int64_t idx = fill[size_t(c)] + i;
      if (idx <= n_samples) row[idx] = le::i16(rec + 20 + 2 * (i - 1));
    }
    fill[size_t(c)] += valid;
    int position = int(double(r + 1) * 100.0 / double(records));
    if (progress && position != last_position) {
      progress->set_int(progress_id, position);
      last_position = position;
    }
  }
  f.close();
  ok = true;
  if (n_channels > 1) {
    electrode_type = 4;
    set_tetrode_geometry();
  } else {
    electrode_type = 10;
  }
}
