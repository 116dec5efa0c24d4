// The test-spike file (.tsf): this program's own recording format, a
// continuous multichannel voltage record with the electrode geometry and,
// by format number, a list of known test spikes (1000, 1001) or of sorted
// events with their clusters (1002). This header declares the reader that
// fills the recording model from such a file, the writers that save the
// model (or any content handed to them) in that layout, and the few
// recording properties that only this format carries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/recording_model.h"
#include "core/srf_records.h"

// Layout constants.
inline constexpr char tsf_magic[17] = "Test spike file ";  // 16 bytes, trailing blank
constexpr int32_t tsf_block_samples = 25000;              // samples moved per block
constexpr int32_t tsf_1000_positions = 54;
constexpr int32_t tsf_1001_positions = 56;
constexpr int32_t tsf_probe_gains = 64;
// uv_per_bit of every format-1000 file: the float with bits 0x3E79FFFE.
constexpr float tsf_1000_uv_per_bit = 0.2441406f;

// Recording properties carried by format 1000 (set by its reader).
extern int32_t master_clock_frequency;                      // Hz, carried, not used
// hp_external_gains (entry k = probe channel k+1) and hp_internal_gain are
// the DUVA probe gains of core/srf_records.h.
// Format 1002 also carries sleep_recording_start_mins (core/recording_model.h).

// Steps that finish an opening and belong to other parts of the program
// (channel geometry, templates, clusters, source path). The
// programs install them at start-up.
struct TsfCompletionSteps {
  std::function<void(int32_t& spacing)> min_channel_spacing;
  std::function<void()> make_channel_neighbours;
  std::function<void(float degrees)> order_channels_by_position;
  std::function<void()> make_near_channels;
  std::function<void()> make_all_templates;
  std::function<void(int32_t n_clusters)> set_cluster_count;  // n_clusters; current_cluster = 1
  std::function<void(const std::string& path)> set_source_path;  // srf_file_path
};
extern TsfCompletionSteps tsf_completion_steps;

// What the last read found (for the caller and for tests).
struct TsfReadInfo {
  int32_t iformat = 0;
  int32_t n_clusters = 0;
  bool order_recomputed = false;  // format 1002: some order entry was 0 or out of range
  std::string refusal;            // why a damaged file was refused ("" otherwise)
};
extern TsfReadInfo last_tsf_read;

// Reads the .tsf file at `path` into the recording model. `progress`, when
// not null, gets the position of its progress bar `progress_id` set as the
// channels are read. status is 0 after a successful read and -1 after a
// failed one; memory_error is true when the voltage or template arrays
// could not be allocated. A damaged file is refused before anything is
// allocated, with its reason in the message log; on any failure the voltage
// and template arrays are left freed.
void read_tsf_file(const std::string& path, platform::Dialog* progress, int progress_id, int32_t& status,
                   bool& memory_error);
// Why read_tsf_file would refuse the file at `path` ("" when it is sound):
// the checks it makes before it changes anything, of the header, the
// lengths and the events or test spikes. Changes nothing.
std::string tsf_file_problem(const std::string& path);
// The same check, a refusal said as read_tsf_file says it: the run-log
// lines ("Error opening tsf file"; "Error reading tsf file" for a file
// that is no test-spike file; "Unrecognised .tsf format" and "Error
// opening tsf file" for an unknown format number; "Refused .tsf file: "
// with the reason otherwise) and the reader's own box for too many
// channels ("# of channels in file exceeds upper limit of 4096", caption
// "Can't read file") and for a file that ends early ("Early end to file",
// caption "Error"); told_in_box says whether such a box was shown. The
// reason is returned ("" when the file is sound); the model is untouched.
std::string report_tsf_file_problem(const std::string& path, bool& told_in_box);

// Everything a .tsf file holds, for the writers.
struct TsfContent {
  int32_t iformat = 1002;  // 1000, 1001 or 1002
  int32_t sampling_frequency = 0;
  int32_t n_channels = 0;
  int32_t n_samples = 0;
  float uv_per_bit = 1.0f;                 // not stored by 1000
  std::vector<ChannelXY> xy;               // entry k = channel k+1; missing entries are written 0
  std::vector<int32_t> order;              // 1002: entry k = display position k+1; missing = 0
  // Samples 1..n_samples of channel c (1-based), contiguous.
  std::function<const int16_t*(int32_t channel)> channel_samples;
  int32_t master_clock_frequency = 0;      // 1000
  std::array<int16_t, tsf_probe_gains> hp_external_gains{};  // 1000
  int16_t hp_internal_gain = 0;            // 1000
  int32_t site_spacing = 0;                // 1000
  // 1002: the events; 1000 and 1001: the test spikes. Equal lengths.
  std::vector<int32_t> spike_time, spike_cluster, spike_channel;
  // Zero bytes after the last item (the LFP files end in an 8-byte zero:
  // an event count of 0 and four more).
  int32_t trailing_zero_bytes = 0;
};

// Writes `content` as a .tsf file through the program's file writer (a
// temporary name beside `path`, renamed over it once complete). The
// progress bar, when given, goes 0..90 over the channels, 94 and 97 over
// the event arrays, then 100. False when any write fails (the target is
// then untouched).
bool write_tsf_content(const std::string& path, const TsfContent& content, platform::Dialog* progress = nullptr,
                       int progress_id = 0);
// The same, with the reason of a failure (what failed, the file, the
// system's reason).
bool write_tsf_content(const std::string& path, const TsfContent& content, platform::Dialog* progress,
                       int progress_id, std::string& error);

// The recording in memory as format 1002, with its events.
bool write_tsf_file(const std::string& path, platform::Dialog* progress = nullptr, int progress_id = 0);
bool write_tsf_file(const std::string& path, std::string& error, platform::Dialog* progress = nullptr,
                    int progress_id = 0);
// The recording in memory as format 1000 (test waveform, probe gains and
// test-spike list), with no dialog and no message.
bool write_test_tsf(const std::string& path);
bool write_test_tsf(const std::string& path, std::string& error);
// Why event or test spike k (1-based; what names it) does not fit a
// recording of n_samples samples and n_channels channels: its time must
// lie in 1..n_samples and its channel in 1..n_channels. "" when it fits.
// The reader refuses such a file and the writers do not write one.
std::string tsf_item_problem(const char* what, int32_t k, int32_t time, int32_t channel, int32_t n_samples,
                             int32_t n_channels);
// "Save As ..." of the Make test waveform dialog: asks for a .tsf name
// (proposed from recording_file_path) and writes the test waveform as
// format 1000, then confirms "Test waveform saved successfully". A failed
// write, or a test-spike list that does not fit the recording (a spike
// outside its samples or channels), is reported with its reason instead; a cancelled dialog writes and shows nothing.
void save_test_tsf();
