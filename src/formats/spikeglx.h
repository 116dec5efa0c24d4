// Neuropixels recordings made with SpikeGLX: the .bin file of interleaved
// 16-bit samples (nSavedChans values per sample time), the .meta key file
// beside it, and geometry.txt in the same folder with one x y position in
// µm per recording site. The first n_channels stored channels (the AP
// channels) are read; the rest (the sync channel) are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/recording_model.h"
#include "platform/dialog.h"

// The keys of a .meta file that the reader uses; the has_ flags say which
// were present.
struct SpikeglxMeta {
  bool has_create_time = false;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool has_file_size = false;
  int64_t file_size_bytes = 0;
  bool has_saved_channels = false;
  int64_t n_saved_channels = 0;      // C
  bool has_ap_channels = false;
  double n_ap_channels = 0;          // first number of snsApLfSy
  bool has_sample_rate = false;
  double sample_rate = 0;            // imSampRate
  bool has_range_max = false;
  double range_max = 0;              // imAiRangeMax, volts
  bool has_max_int = false;
  int64_t max_int = 0;               // imMaxInt
  bool has_chan0_ap_gain = false;
  double chan0_ap_gain = 0;          // imChan0apGain
  // AP gain of each acquisition channel from the imro table ("~imroTbl="),
  // entry = channel; empty when its entries carry no gains (probes of a
  // fixed gain list (channel bank reference electrode) only).
  std::vector<double> imro_ap_gain;
  // Acquisition channel of each stored channel (snsSaveChanSubset), in
  // stored order; empty when every channel is stored ("all" or no key).
  std::vector<int64_t> saved_subset;
};

// Scans the lines of a .meta text; a line counts when it begins with one of
// the keys (lines are cut to 256 characters, except the imro table's).
SpikeglxMeta scan_spikeglx_meta(std::string_view text);

// The AP gain of stored channel k (1-based): the imro table's entry of its
// acquisition channel when the table carries gains (Neuropixels 1.0), else
// imChan0apGain, else 80 (the fixed gain of Neuropixels 2.0).
double spikeglx_ap_gain(const SpikeglxMeta& m, int32_t k);
// imMaxInt, or when the file does not give it 512 for probes with gains in
// their imro table (1.0: 10-bit samples), 8192 for the others (2.0).
double spikeglx_max_int(const SpikeglxMeta& m);
// µV per A/D unit of stored channel k: imAiRangeMax × 10^6 / (max int ×
// AP gain); 0 without imAiRangeMax.
double spikeglx_channel_scale(const SpikeglxMeta& m, int32_t k);
// µV per A/D unit of a recording of n channels: the largest of their
// scales (channels of a smaller scale are rescaled to it, never
// saturating). `valid` false when no range is given or the scale is
// outside 0.01..10 (1.0 is returned then).
float spikeglx_scale(const SpikeglxMeta& m, int32_t n, bool& valid);

// Reads geometry.txt text: site k (the k-th line that parses) gives
// channel k its position. False with a reason when a line is 80
// characters or longer, a position leaves the 16-bit range or there are
// more than 4096 sites. A last line without a line feed is not used.
bool parse_geometry_text(std::string_view text, std::vector<ChannelXY>& sites, std::string& reason);

// Reads the .meta file beside the .bin file named by data_file_path: found
// when it was read to its end; the expected .bin size and the stored
// channel count C. Sets the recording date, n_channels, sampling_frequency,
// sampling_frequency_exact and uv_per_bit from it.
void read_neuropixels_meta_file(bool& found, int64_t& expected_size, int32_t& n_stored, SpikeglxMeta* meta = nullptr);

// Reads the recording whose .bin file data_file_path names. failed: a side
// file is missing or wrong, or the file was refused (the reason has been
// given); aborted: the recording arrays could not be allocated (the user
// has been told; failed is set too).
void read_neuropixels_file(bool& failed, bool& aborted, platform::Dialog* progress, int progress_id);
// Why a .meta file's keys do not describe a .bin file of `bin_size` bytes
// the voltage record can hold ("" when they do).
std::string spikeglx_meta_problem(const SpikeglxMeta& meta, int64_t bin_size);
// Why read_neuropixels_file would refuse the .bin file at `bin_path` from
// geometry.txt beside it, its .meta file and its size ("" when they are
// sound). Changes nothing.
std::string spikeglx_file_problem(const std::string& bin_path);
// Why the last read refused its files ("" when it did not).
extern std::string last_spikeglx_refusal;
