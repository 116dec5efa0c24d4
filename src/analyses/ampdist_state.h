// The event amplitude distribution tool's shared state: its settings (bound
// to dialog 168 and kept from one opening to the next for the run), the
// results its histogram builder, fits and graph leave for one another (the
// histogram's occupied range, the noise Gaussian, the shoulder and flank
// bins), the bin rule and bin positions, and its configuration (excluded
// sample ranges per data set, the Import test file). Everything here is
// read and written by the window thread inside the tool's dialog callbacks;
// the histogram itself (amplitude_histogram, −2000..2000) lives with the
// detection stage, whose automatic thresholds use it as scratch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "detection/amplitude_histogram.h"

constexpr int32_t max_ea_bins = 2000;
constexpr int32_t n_ampdist_analysis_types = 14;

// ------------------------------------------------------------ settings
extern int32_t ampdist_analysis_type;  // 1..14 ("use" combo), 0 before the first opening
extern int32_t ampdist_bin_width;      // A/D units per bin, 1..500
extern bool ampdist_log_scaling;
// ampdist_correct_truncation: detection/amplitude_histogram.h.
extern bool ampdist_add_event_distribution;
extern bool ampdist_fit_double_gaussian;
extern bool ampdist_use_only_tag;
extern std::string selected_annotation_tag;  // two characters
extern std::vector<std::string> annotation_tag_choices;

// The combo's item texts, entry k − 1 for analysis type k.
extern const std::array<const char*, n_ampdist_analysis_types> ampdist_analysis_names;
enum AmpdistAnalysis : int32_t {
  ampdist_raw_values = 1,
  ampdist_peak_trough_values = 2,
  ampdist_peak_trough_sharpness = 3,
  ampdist_dv_dt = 4,
  ampdist_peak_trough_height = 5,
  ampdist_detected_events = 6,
  ampdist_event_free = 7,
  ampdist_sorted_unit = 8,
  ampdist_distribution_test = 9,
  ampdist_lfp_values = 10,
  ampdist_template_deviations = 11,
  ampdist_deviation_vs_time = 12,
  ampdist_sub_events = 13,
  ampdist_spike_peak = 14,
};

// ------------------------------------------------------------ results
extern int32_t histogram_low_bin, histogram_high_bin;  // occupied range of the last completed build
// The noise Gaussian (members 1..3), the double Gaussian's wide part (4, 5)
// and the fit's root mean square residual (20); index 1..20.
extern std::array<float, 21> gauss_fit_parameters;
inline float& gauss_fit_amplitude() { return gauss_fit_parameters[1]; }
inline float& gauss_fit_mean() { return gauss_fit_parameters[2]; }
inline float& gauss_fit_sigma() { return gauss_fit_parameters[3]; }
inline float& dg_wide_amplitude() { return gauss_fit_parameters[4]; }
inline float& dg_wide_sigma() { return gauss_fit_parameters[5]; }
extern int32_t left_shoulder_bin, right_shoulder_bin;
extern int32_t left_flank_end_bin, right_flank_end_bin;
extern bool flank_fit_parabolic;  // the flank fit made last was parabolic
extern bool flank_fits_enabled;

// A fit that cannot be made returns this in each output (bit pattern
// FF7FFFFD, the graph package's missing-point mark).
float fit_failure_value();

// ------------------------------------------------------------ bins
// Bin of a value for a width w >= 1: floor(v / w) for an even width (bin k
// holds k·w .. k·w + w − 1); v / w rounded to the nearest integer, halves
// away from zero, for an odd one (bin k centred on k·w).
int32_t histogram_bin_of(int32_t value, int32_t width);
// Centre of bin j in A/D units: j·w for an odd width, j·w + (w − 1)/2 for
// an even one (the middle of its values).
float bin_position(int32_t j, int32_t w);
// Bin j's position in µV at scale s for the current bin width.
float bin_value(int32_t j, float scale);

// ------------------------------------------------------------ configuration
// A stretch of samples left out of the raw-value histograms and the KS test
// of the recordings whose data-set character is `letter`, when the
// sampling rate lies in min_rate..max_rate Hz.
struct ExcludedSampleRange {
  char letter = ' ';
  int32_t first = 0, last = 0;  // samples, inclusive
  int32_t min_rate = 0, max_rate = 2000000000;
};
extern std::vector<ExcludedSampleRange> ampdist_excluded_ranges;  // empty by default
// The Import button's test file; empty: none configured.
extern std::string ampdist_import_file_path;
// The tool's configuration file, in the program folder; read each time the
// dialog opens.
inline constexpr const char* ampdist_configuration_file = "bw_ampdist.cfg";
// Reads the tool's configuration file (program folder, "bw_ampdist.cfg"):
// lines "exclude LETTER FIRST LAST [MIN_HZ MAX_HZ]" and "import PATH";
// '#' starts a comment. A missing file leaves both empty; a bad line is
// named on the run log and skipped.
void read_ampdist_configuration(const std::string& path);
// True when sample t of the current recording lies in an excluded range of
// data set `letter`.
bool in_excluded_interval(char letter, int32_t t);
