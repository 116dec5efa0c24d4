// Interleaved 16-bit recordings: files whose samples come as frames, one
// value per file channel for each sample time, in file channel order
// (Blackrock NSx, SpikeGLX .bin, Neuroscope .dat and the like). One routine
// moves such frames into the rows of the voltage record for every reader of
// these formats: it reads the file in large sequential pieces with pread,
// de-interleaves them on all processors (serially when the "Multi-threaded
// code" preference is off; the samples stored are the same either way),
// each thread filling its own stretch of every row so that the page faults
// of a freshly allocated record are taken side by side.
// Writes voltage_data only; reads multi_threaded.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a file value becomes a sample of the voltage record.
enum class SampleConversion : uint8_t {
  copy,           // the value as it is (signed 16-bit)
  rescale,        // truncate(value x scale / reference) in single precision, saturated to 16 bits
  offset_binary,  // an unsigned value with 32768 as zero: value - 32768
};

// A 16-bit sample of a channel whose A/D unit is `scale` µV, in units of
// `reference` µV (the record's): truncate(raw x scale / reference) in
// single precision, saturated to the int16 range (a value that is not a
// number gives -32768). Readers whose channels differ in scale bring every
// channel to the record's one scale with it.
inline int16_t rescaled_sample(int16_t raw, float scale, float reference) {
  if (scale == reference) return raw;
  float v = std::trunc(float(raw) * scale / reference);
  if (!(v >= -32768.0f)) return -32768;
  if (v > 32767.0f) return 32767;
  return int16_t(v);
}

// What becomes of one file channel's values.
struct InterleavedChannel {
  int32_t row = 0;  // program channel (row of voltage_data) that receives them; 0 = dropped
  SampleConversion conversion = SampleConversion::copy;
  float scale = 1.0f;      // rescale only: this channel's units per A/D step ...
  float reference = 1.0f;  // ... and those of the record (uv_per_bit)
};

// Where the frames are and where they go.
struct InterleavedSamples {
  std::string path;               // the file (read-only)
  // An open descriptor of `path` to read through (the caller keeps it open
  // and closes it: a reader that reads many short stretches of one file
  // opens it once), or -1: the file is opened by its path for this read.
  int fd = -1;
  int64_t data_offset = 0;        // byte of the first frame's first value
  int32_t values_per_frame = 0;   // 16-bit little-endian values per sample time (file channels)
  int64_t n_frames = 0;           // frames announced; reading stops earlier at the file's end
  std::vector<InterleavedChannel> channels;  // values_per_frame entries, in file order
  int64_t first_sample = 1;       // sample index in voltage_data of frame 0
  // Called after each piece with the values handled so far (rising, up to
  // values_total), from one thread at a time; may be empty.
  std::function<void(int64_t values_done, int64_t values_total)> progress;
};

struct InterleavedReadResult {
  bool ok = false;
  int64_t values_wanted = 0;  // n_frames x values_per_frame
  int64_t values_read = 0;    // values taken from the file: fewer when it ends first (a last frame
                              // may be partial: its leading channels are stored) or when the record's
                              // capacity ends first
  std::string error;          // why the read failed, as a reason the user can act on
};

// Reads the frames of `src` into voltage_data, which must be allocated with
// every row named in `channels`. Frame k goes to sample first_sample + k
// while that index is within the record's capacity (max_vd_samples).
// Samples the file does not reach keep their values. False with a reason
// when the layout does not fit the record, the file cannot be opened or
// read, or the memory for the samples cannot be had; the rows may then be
// partly written.
bool read_interleaved_samples(const InterleavedSamples& src, InterleavedReadResult& result);

// The same placement for values already in memory (a piece that a reader
// decoded itself): values[0 .. n_values-1] are the values numbered
// first_value .. first_value + n_values - 1 of the frame sequence described
// by `layout` (its path, offset and progress are not used). False with a
// reason, storing nothing, when the layout does not fit the record.
bool store_interleaved_values(const InterleavedSamples& layout, const int16_t* values, int64_t first_value,
                              int64_t n_values, std::string& error);
