// The "Autocorrelation vs time" dialog (resource 191), opened by Review >
// "Autocorrelation vs time plot" of the development layout and by a double
// click in the graph window: it shows the current unit (its events, rate,
// S/N, epoch counts and whether it passes the unit limits) and its image of
// histograms over time, holds every setting of the tool, and runs the
// tool's commands from its buttons. Each setting is stored when its control
// changes; most changes recompute and redraw the image.
#pragma once

#include <cstdint>

namespace platform { class Dialog; }

// Control ids of dialog 191.
namespace acf_id {
constexpr int dialog = 191;
constexpr int ok = 1, unit = 1004, unit_spin = 1007, n_units = 1030, events = 1009, rate = 1027, snr = 1146,
              eligible_box = 1208, epoch1 = 1035, epoch2 = 1054, window = 1005, window_spin = 1011,
              bin_width = 1060, bin_width_spin = 1058, log_bins = 1069, across_time = 1072, spike_count = 1108,
              autocorrelation = 1001, intervals = 1003, limit_spikes = 1133, min_spikes = 1047,
              min_spikes_spin = 1036, n_eligible = 1025, limit_snr = 1194, min_snr = 1037, min_snr_spin = 1010,
              limit_distance = 1135, max_distance = 1052, max_distance_spin = 1049, normalise_functions = 1196,
              exclude_block = 1074, block_begin = 1056, block_end = 1057, gain = 1000, gamma = 1021,
              log_scaling = 1207, log_pca = 1206, correlation = 1181, areal = 1184, smoothed_r = 1031,
              sigma = 1012, sigma_upper = 1019, sigma_lower = 1022, error_estimates = 1202, smooth_curve = 1200,
              sg_order = 1148, sg_order_spin = 1137, sg_size = 1111, sg_size_spin = 1113, add = 1014,
              remove = 1144, reset = 1067, across = 1081, within = 1077, analyse_choice = 1018, analyse = 1095,
              r_value = 1032, all_sets_choice = 1084, all_sets = 1159, reset_all = 1097, levels = 1092, pca = 1091,
              gamma_train = 1153, make_poisson = 1087, poisson_variance = 1149, savgol = 1151, export_peaks = 1093,
              review = 1142, check_order = 1099, interrupt = 1160;
}  // namespace acf_id

// The menu and double-click command: runs dialog 191 modally.
void acf_vs_time_dialog();
// The dialog's controls filled from the settings, the per-opening values
// set, the first image drawn and the callbacks registered (opening without
// running it).
void setup_acf_vs_time_dialog(platform::Dialog& d);
// The settings callback of every settings control.
void acf_setting_changed(platform::Dialog& d, int id, int type);
// Show unit k (1..n_clusters) and recompute.
void acf_unit_changed(platform::Dialog& d, int32_t k);
// The principal components of unit k's events plotted against time in the
// event-times window, and the cluster waveform window redrawn (when open).
void show_acf_unit_events(int32_t k);
// Rebuild the image of the current unit with the settings now and draw it.
void acf_recompute(platform::Dialog& d);
// The gain and gamma trackbars into acf_gain and acf_gamma, then the image
// redrawn from the stored rows.
void acf_trackbars_changed(platform::Dialog& d);
// "Analyse": the item chosen in the list beside it.
void acf_analyse(platform::Dialog& d);

// The S/N of every unit as the unit limits read it (the sorting
// statistics' measure; -1 where it cannot be measured).
void acf_compute_cluster_snrs();
