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
};

// Scans the lines of a .meta text; a line counts when it begins with one of
// the keys (lines are cut to 256 characters).
SpikeglxMeta scan_spikeglx_meta(std::string_view text);

// µV per A/D unit from the .meta: imAiRangeMax × 10^6 / (imMaxInt × 80)
// (imMaxInt 8192 when the file does not give it; 80 is the probe's gain).
// `valid` false when no range is given or the scale is outside 0.01..10.
float spikeglx_scale(const SpikeglxMeta& m, bool& valid);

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
// Why the last read refused its files ("" when it did not).
extern std::string last_spikeglx_refusal;
