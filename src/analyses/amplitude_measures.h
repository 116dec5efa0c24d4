// The amplitude tool's Export button and what its measure files share: the
// dispatch by analysis type and radio button to one file writer, the name
// of a file beside the recording, the data-set number taken from the
// recording's file name, the file itself (written under a temporary name
// and renamed; a failure is said, never "Done it"), and three measures that
// several writers and the graph use: the flank excess percentage, the
// non-Gaussian tail percentages and the interval height R value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_writer.h"

namespace platform {
class Dialog;
}

// Which measures the radio group of dialog 168 asks for.
enum class MeasureKind { deviation_measures, flank_residuals, gaussian_residuals, matched_channel_units };

// What a writer needs from the dialog besides the shared settings.
struct MeasureExport {
  MeasureKind kind = MeasureKind::deviation_measures;
  int32_t sample_step = 1;  // of the raw-value histograms
};

// The Export button of dialog 168.
void export_amplitude_measures(platform::Dialog& d);
// The same without the dialog (what the button does after reading it).
// An analysis type and kind without a writer do nothing and say nothing.
void export_amplitude_measures(const MeasureExport& request);
// Whether an analysis type (1..14) and kind have a file writer: the matched
// channel and units file for any type; the other kinds for raw voltage and
// LFP values, event free sections, sorted units, and template deviations
// but for their Gaussian residuals.
bool amplitude_export_has_writer(int32_t analysis_type, MeasureKind kind);
// The kind the radio group of dialog 168 selects.
MeasureKind selected_measure_kind(const platform::Dialog& d);

// recording_file_path with everything from its file name's last '.' (or
// its end) replaced by suffix; "" when that would name the recording.
std::string recording_path_with_suffix(const std::string& suffix);
// The path of a fixed file name in the recording's folder.
std::string recording_folder_file(const std::string& name);
// A tag as it may stand in a file name: letters and digits kept, anything
// else '_'.
std::string file_name_tag(const std::string& tag);
// Character code of the second character of the recording's file name
// minus offset.
int32_t data_set_number(int32_t offset);

// 100 × (counts outside the shoulders in excess of the Gaussian) / all counts.
void flank_excess_percent(float scale, float& percentage);
// The same after a fresh search of the shoulders (find_shoulder_points).
void shoulders_and_flank_excess_percent(float& percentage, float scale);
// Tail counts beyond each shoulder in excess of the Gaussian, in percent of
// the counts on that side of zero.
void non_gaussian_percentages(float scale, float& left, float& right);
// (mean − 100) / s.d. of the later spike's height in percent of the
// earlier one over the unit's consecutive spikes 1..10 ms apart (more
// than 1); 0 with fewer than two such pairs. Sets current_channel to the
// unit's main channel, on which the heights are read (event_height_on).
void isi_height_r_value(int32_t unit, float& r);

// Derived measures of the measure files.
// A linear flank's temperature, 1 / slope (µV per decade of count); 0 for a
// slope of 0 (the dialog's fields show that).
float flank_temperature(float slope);
// The measure files' field: 1 / slope as 6 characters ("     *" for a
// slope of exactly 0).
std::string temperature_text(float slope);
// Width (µV) of the Gaussian-shaped excess a parabolic flank fit with
// slope p describes: sqrt(−1 / (2 p ln 10)).
float flank_width(float p);
// Noise of channel c in µV (channel_noise × uv_per_bit).
float channel_noise_uv(int32_t c);
// The fits of both flanks, for the residuals of a bin.
struct FlankFits {
  float linear_slope[2] = {}, linear_intercept[2] = {};  // [0] left, [1] right
  float parabolic_slope[2] = {}, parabolic_intercept[2] = {};
};
// Residuals of bin j (count n at x µV): 100 (n − g) / n against the
// Gaussian, against the linear fit E = 10^(b − a x), and against the
// parabolic excess plus the Gaussian P + g, P = 10^(p x² + q); the right
// flank's fits for j >= 0, the left's below.
void bin_residuals(int32_t j, float x, const FlankFits& f, float& gfit, float& efit, float& pfit);
// The noise Gaussian at x (µV).
float noise_gaussian_at(float x);

// One measure file being written (lines of fixed-width fields).
class MeasureFile {
 public:
  bool open(const std::string& path);
  void line(const std::string& text);
  // Finishes the file; false when anything failed, with the reason shown in
  // a message box.
  bool close();
  const std::string& path() const { return path_; }

 private:
  platform::FileWriter writer_;
  std::string path_;
  bool reported_ = false;
};

// Lets a writer's success be said: the box "Done it" with text.
void report_done(const std::string& text);
