// The event amplitude distribution tool's dialog (Export > Event amplitude
// distribution, development layout): the choice among the fourteen kinds
// of voltage values, the bin width and the channel or unit, and the Graph
// action that builds their histogram, fits its noise Gaussian, flanks or a
// double Gaussian, writes the resulting measures into the dialog and draws
// the histogram with its fitted curves in the graph window. The buttons
// that test or overwrite the voltage record and the Export of measure files
// hang off the same dialog.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Dialog;
}

// Control ids of dialog 168 that more than one part of the tool reads.
enum AmpdistControl : int {
  id_ad_use_combo = 1018,
  id_ad_add_events_check = 1135,
  id_ad_import = 1099,
  id_ad_sample_step_spin = 1011,
  id_ad_unit_spin = 1058,
  id_ad_unit_spikes = 1148,
  id_ad_isi_r = 1025,
  id_ad_q_variability = 1027,
  id_ad_bin_width_spin = 1007,
  id_ad_bin_width_uv = 1009,
  id_ad_graph = 1014,
  id_ad_all_channels_check = 1072,
  id_ad_channel_edit = 1030,
  id_ad_channel_spin = 1036,
  id_ad_masked_check = 1200,
  id_ad_save_graph = 1097,
  id_ad_channel_events = 1005,
  id_ad_total_points = 1052,
  id_ad_autocorrelation = 1142,
  id_ad_gaussian_sigma = 1032,
  id_ad_gof = 1146,
  id_ad_left_temperature = 1054,
  id_ad_right_temperature = 1056,
  id_ad_two_gaussians = 1081,
  id_ad_left_shoulder = 1037,
  id_ad_right_shoulder = 1038,
  id_ad_ks_test = 1067,
  id_ad_left_counts = 1035,
  id_ad_right_counts = 1047,
  id_ad_ch1_gauss = 1087,
  id_ad_left_flank_sigma = 1057,
  id_ad_right_flank_sigma = 1012,
  id_ad_model_events = 1093,
  id_ad_left_parabolic = 1059,
  id_ad_right_parabolic = 1013,
  id_ad_gradient = 1095,
  id_ad_left_linear = 1061,
  id_ad_right_linear = 1015,
  id_ad_non_gaussian = 1022,
  id_ad_deviation_radio = 1001,
  id_ad_flank_radio = 1003,
  id_ad_gaussian_radio = 1181,
  id_ad_matched_radio = 1184,
  id_ad_export = 1077,
  id_ad_truncation_check = 1069,
  id_ad_read = 1091,
  id_ad_use_only_check = 1133,
  id_ad_tag_combo = 1023,
  id_ad_log_scaling_check = 1108,
  id_ad_double_gaussian_check = 1074,
};

// The menu command: set-up, modal run.
void amplitude_distribution_dialog();
// Up-down 1007: the bin width into ampdist_bin_width and, in µV, field 1009.
void show_bin_width_uv(platform::Dialog& d, int id, int type);
// The Graph action (button 1014, the channel and Unit up-downs).
void amplitude_distribution_graph(platform::Dialog& d, int id, int type);
// The histogram graph: bars, the noise Gaussian, the linear flanks (slopes
// of log10 count per µV, amplitudes at 0 µV), the optional event
// distribution and the parabolic flanks, 600 × 400 pixels.
void plot_amplitude_histogram(float scale, int32_t channel, bool log_scaling, float left_amplitude, float left_slope,
                              float right_amplitude, float right_slope);
// Steps of the Graph action as routines of their own (the graph uses
// them; the stand-alone forms have no other caller):
// - the detected events' distribution (type 6) of the channel as the next
//   graph set over its occupied bins, missing below 1 count, no symbols,
//   solid line colour 4; the histogram and analysis type are put back;
void add_event_distribution_set(int32_t channel, float scale);
// - the parabolic flank fits and their curve (fit plus Gaussian outside the
//   shoulders, missing between them and below 0.1) as the next graph set,
//   solid line colour 8, point values −1 at missing points;
void add_flank_fit_curve_set(float scale);
// - the mean of 100·|c − g|/c over the non-empty bins strictly between the
//   shoulders; false (result unchanged) when there is none;
bool gaussian_fit_deviation(float scale, float& result);
// - with "fit double Gaussian" the double Gaussian (outputs untouched),
//   otherwise the shoulders and both linear flank fits.
void fit_flanks_or_double_gaussian(float scale, float& left_slope, float& right_slope, float& left_intercept,
                                   float& right_intercept, float& left_error, float& right_error);
// Odds ratios (no caller): values[0..n-1] at (i − 0.5)·w µV, symbols of size
// 4 joined by a line, "Voltage (µV)" against "Odds ratio", 600 × 400.
void draw_odds_ratio_graph(const float* values, float w, int32_t n);
// The bin width in µV as field 1009 shows it: two decimals, 6 characters.
std::string bin_width_uv_text(int32_t width, float uv_per_bit_value);
