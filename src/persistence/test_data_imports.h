// Test data brought in from outside the program: a simulated benchmark
// recording given as text with its ground-truth spike-time file, a
// collection of spike shapes given as a column of numbers, waveforms given
// one per line with their unit number, and a raw simulation file of ten
// channels converted to a test-spike file. The readers write into the
// voltage record in memory (growing it when the file needs more room),
// make the known spikes the test-spike list and, where the file says which
// unit each spike belongs to, the event list and clusters, so that a
// detection or a sorting can be scored against them. The Make test
// waveform dialog runs three of them from its Import and In silico
// buttons.
#pragma once

#include <cstdint>
#include <string>

// Benchmark text: voltages in µV, one or more numbers per line, stored
// from sample 51 on (samples 1..50 are left as they are) at 24 kHz; the
// spike-time file holds a time (samples of the data file) and a unit per
// line.
constexpr int32_t benchmark_sampling_frequency = 24000;
constexpr int32_t benchmark_skipped_samples = 50;
constexpr float benchmark_scale = 250.0f;         // A/D units per value
constexpr double benchmark_time_offset = 75.0;    // added to each spike time
constexpr int32_t benchmark_overlap_samples = 64;  // spikes this close are both removed
constexpr int32_t benchmark_cleared_half_width = 32;  // samples zeroed each side of a removed spike
constexpr int32_t benchmark_clusters = 3;

// Spike-shape column: value × 10 into channel 10 from sample 100 on.
constexpr int32_t shape_collection_channel = 10;
constexpr int32_t shape_collection_first_sample = 100;
constexpr float shape_collection_scale = 10.0f;

// Labelled waveforms: line k (from 1) holds 64 values (× 500, into channel
// 1 at samples 500k + 1 .. 500k + 64) and the unit; its event is at
// 500k + 16.
constexpr int32_t labelled_stride = 500;
constexpr int32_t labelled_points = 64;
constexpr int32_t labelled_event_offset = 16;
constexpr float labelled_scale = 500.0f;
constexpr int32_t labelled_max_unit = 10;  // units above this are left unclustered

// The raw simulation: 10 channels of 250,000 little-endian 16-bit samples,
// channel after channel, no header; converted to a format-1001 test-spike
// file in a single column of sites 40 µm apart.
constexpr int32_t in_silico_channels = 10;
constexpr int32_t in_silico_samples = 250000;
constexpr int32_t in_silico_sampling_frequency = 25000;
constexpr float in_silico_uv_per_bit = 0.01f;
constexpr int32_t in_silico_site_pitch_um = 40;
constexpr int64_t in_silico_input_bytes = int64_t(in_silico_channels) * in_silico_samples * 2;
// Header (36), positions (224), samples and the one trailing zero (4).
constexpr int64_t in_silico_output_bytes = 36 + 224 + in_silico_input_bytes + 4;

// The ground-truth file of a benchmark data file: the first "_da" whose
// underscore is one of the path's characters 2..64 has everything after
// its underscore replaced by "spikes.txt" (".../easy_data.txt" gives
// ".../easy_spikes.txt"). False, with the path unchanged, when there is
// none.
bool ground_truth_file_name(std::string& path);

// What a reader did, or why it did nothing.
struct TestDataRead {
  bool ok = false;
  std::string failed_path;  // the file that could not be read ("" when the refusal is not about a file)
  std::string why;          // the reason, for the message or the log
  std::string spike_path;   // benchmark: the ground-truth file
  int32_t values = 0;       // samples written
  int32_t spikes = 0;       // ground-truth spikes kept
  int32_t removed = 0;      // benchmark: overlapping spikes removed
  int32_t left_out = 0;     // spikes or lines that could not be placed on the record
};

// The benchmark data file and its ground-truth file, into channel 1 of the
// record in memory: sampling_frequency 24000, n_samples 50 + the values
// read, the spikes (closer than 65 samples to another both removed and the
// record around them zeroed) as the test-spike list and as events of
// clusters 1..3 moved to their peaks, templates made, current_cluster 1,
// test_spikes_loaded set, recording_file_path the ground-truth file. Both
// files are read before anything changes: a refusal changes nothing.
TestDataRead read_benchmark_text_data(const std::string& data_path);

// One number per line into channel 10 from sample 100 on (× 10); the
// events and clusters are emptied. n_samples grows to cover the samples
// written. Refused (nothing changed) without a tenth channel.
TestDataRead read_template_text_data(const std::string& path);

// Waveforms of 64 values and a unit per line into channel 1, one every 500
// samples, each a test spike at 500k and an event at 500k + 16 of the
// unit's cluster (0 above 10); n_clusters the largest unit clustered;
// templates made. Lines with fewer than 65 numbers are left out and
// counted. Refused (nothing changed) without a recording.
TestDataRead read_labelled_waveform_text(const std::string& path);

// The raw simulation file `input` written as a test-spike file beside it
// (its extension replaced by ".tsf"), with run-log lines as it goes. The
// recording in memory is not touched. An input shorter than
// in_silico_input_bytes, or one whose name already ends in .tsf, is
// refused and nothing is written; the output is written under a temporary
// name and renamed only when complete. `output` receives the file name.
bool convert_in_silico_recording(const std::string& input, std::string& output, std::string& why);

// The three buttons of the Make test waveform dialog: the file chosen in
// an open dialog, the reader, and its message (or the run-log lines of the
// conversion). True when something was imported.
bool import_benchmark_spike_file();
bool import_spike_shape_collection();
bool import_in_silico_recording();
