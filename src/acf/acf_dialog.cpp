// The "Autocorrelation vs time" dialog: opening, the settings callback,
// the unit change, the recomputation of the image and the command buttons.
//
// The dialog reads the units' events, which running work (Autosort holds
// the state for its whole run) may rewrite: it opens with the state held
// for reading, and what its settings and trackbars recompute and draw goes
// through the windows' state-free drawing (at once while the state can be
// read, else as soon as it is free; the newest action of each control
// counts). The two buttons that write new spike times into the event list
// take the state as commands do, after their question.
#include "acf/acf_dialog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "acf/acf_graph_sets.h"
#include "acf/acf_image_drawing.h"
#include "acf/acf_pca.h"
#include "acf/all_sets.h"
#include "acf/levels_analysis.h"
#include "acf/acf_poisson.h"
#include "acf/confusion_matrix.h"
#include "acf/hi_lo.h"
#include "acf/hi_lo_all_units.h"
#include "acf/pair_workers.h"
#include "acf/unit_pair_analyses.h"
#include "acf/pair_comparisons.h"
#include "acf/peak_export.h"
#include "acf/review_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "acf/unit_comparisons.h"
#include "acf/unit_spike_width.h"
#include "analyses/event_times_plot.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/dialog_steps.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "core/settings_guard.h"
#include "core/stage_hooks.h"
#include "templates/principal_components.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "core/control_steps.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/dialog.h"
#include "review/cluster_statistics.h"
#include "platform/run_log.h"

namespace {

using platform::Dialog;

// A text without its leading and trailing blanks.
std::string without_blanks(const std::string& t) {
  const std::size_t a = t.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

std::string text6(float v) { return real_text(v, 6); }

// The spins that stand for real settings, each declared once for the
// opening, the spin's own callback and its box: the time window on 5 s, the
// log bin width on the steps 3 x 1.1^(p - 20), the S/N limit on tenths.
const ControlStep<float> window_step = {acf_id::window_spin, acf_id::window, 1, acf_max_windows, &acf_time_window,
                                        multiple_value<5>,   multiple_position<5>, nullptr, text6};
const ControlStep<float> bin_width_step = {
    acf_id::bin_width_spin, acf_id::bin_width, 1, 500, &acf_log_bin_width,
    [](int32_t p) { return acf_checked_log_bin_width(3.0f * std::pow(1.1f, float(p - 20))); },
    [](float w) { return trunc_to_int(std::log(acf_checked_log_bin_width(w) / 3.0f) / 0.095310204f + 20.001f); },
    nullptr, text6};
const ControlStep<float> min_snr_step = {acf_id::min_snr_spin, acf_id::min_snr,       1,       200,
                                         &acf_min_snr,         fraction_value<10>,    fraction_position<10>,
                                         nullptr,              text6};

void show_eligible(Dialog& d) {
  d.set_text(acf_id::n_eligible, int_text(count_eligible_units(), 6));
  d.set_logical(acf_id::eligible_box, current_cluster >= 1 && current_cluster <= n_clusters &&
                                          acf_unit_eligible(current_cluster));
}

void draw_current(Dialog& d) {
  acf_gain = acf_gain_of_position(d.get_int(acf_id::gain));
  acf_gamma = acf_gamma_of_position(d.get_int(acf_id::gamma));
  draw_acf_vs_time_image();
}

void show_acf_unit_anew(Dialog& d);

// What the units are: the recording's samples and every event's cluster
// and time (read with the state held for reading; 0 while running work
// keeps it).
uint64_t units_seen() {
  SortingStateLock state(command_lock_wait, for_reading);
  if (!state.owns()) return 0;
  return cluster_state_fingerprint() ^ (uint64_t(uint32_t(n_samples)) << 1);
}

void register_buttons(Dialog& d) {
  d.set_callback(acf_id::add, [](Dialog&, int, int) { add_acf_graph_set(); });
  d.set_callback(acf_id::remove, [](Dialog&, int, int) { delete_last_graph_set(); });
  d.set_callback(acf_id::reset, [](Dialog&, int, int) { reset_graph_sets(); });
  d.set_callback(acf_id::reset_all, [](Dialog&, int, int) { reset_all_sets(); });
  d.set_callback(acf_id::savgol, [](Dialog&, int, int) { add_savgol_smoothed_acf(); });
  d.set_callback(acf_id::check_order, [](Dialog&, int, int) { check_spike_order(); });
  d.set_callback(acf_id::window_spin, [](Dialog& dlg, int, int) {
    char text[7] = {};
    change_acf_time_window(dlg.get_int(acf_id::window_spin), text);
    dlg.set_text(acf_id::window, std::string(text, 6));
    draw_current(dlg);
  });
  d.set_callback(acf_id::gain, [](Dialog& dlg, int, int) { acf_trackbars_changed(dlg); });
  d.set_callback(acf_id::gamma_train, [](Dialog&, int, int) { make_unit_gamma(); });
  d.set_callback(acf_id::make_poisson, [](Dialog&, int, int) { make_unit_poisson(true); });
  d.set_callback(acf_id::poisson_variance, [](Dialog&, int, int) { estimate_poisson_variance(); });
  d.set_callback(acf_id::analyse, [](Dialog& dlg, int, int) { acf_analyse(dlg); });
  d.set_callback(acf_id::within, [](Dialog&, int, int) { within_unit_correlation(); });
  d.set_callback(acf_id::export_peaks, [](Dialog&, int, int) { export_acf_peak_data(); });
  d.set_callback(acf_id::review, [](Dialog&, int, int) { review_acf_peaks(); });
  // The batch loads each data set in turn, under the Messages dialog of
  // each read: those dialogs are its own work and resume nothing of this
  // one. When it has replaced the units, the dialog shows its unit anew
  // from the units it left.
  d.set_callback(acf_id::all_sets, [](Dialog& dlg, int, int) {
    acf_all_sets_choice = dlg.get_int(acf_id::all_sets_choice);
    const uint64_t before = units_seen();
    acf_all_sets_analysis(acf_all_sets_choice, dlg.get_logical(acf_id::log_pca));
    if (units_seen() != before) show_acf_unit_anew(dlg);
  });
  d.set_callback(acf_id::across, [](Dialog&, int, int) { across_unit_correlation(); });
  d.set_callback(acf_id::interrupt, [](Dialog&, int, int) { interrupt_acf_pair_workers(); });
  d.set_callback(acf_id::gamma, [](Dialog& dlg, int, int) { acf_trackbars_changed(dlg); });
  d.set_callback(acf_id::levels, [](Dialog&, int, int) { acf_levels_analysis(); });
  d.set_callback(acf_id::pca, [](Dialog& dlg, int, int) { acf_pca_analysis(dlg.get_logical(acf_id::log_pca)); });
}

}  // namespace

void acf_compute_cluster_snrs() { compute_cluster_snrs(); }

void show_acf_unit_events(int32_t k) {
  if (k < 1 || k > n_clusters) return;
  const int32_t n = count_cluster_events(k);
  const int32_t dims = pc_dimensions();
  std::vector<float> table;
  try {
    table.assign(std::size_t(std::max(n, 1)) * std::size_t(dims), 0.0f);
  } catch (const std::bad_alloc&) {
    platform::run_log_write(list_directed("No memory for the principal components of unit", k));
    return;
  }
  if (n > 0 && cluster_principal_components(table.data(), n, k))
    draw_event_times_plot(PcRows{table.data(), n, n}, false, false);
  if (cluster_stage_hooks.redraw_cluster_waveforms) cluster_stage_hooks.redraw_cluster_waveforms();
}

void acf_trackbars_changed(Dialog& d) { draw_current(d); }

void acf_analyse(Dialog& d) {
  acf_analyse_choice = d.get_int(acf_id::analyse_choice);
  d.set_text(acf_id::r_value, "      ");
  const bool several_epochs = n_epochs >= 2;
  // The block and Hi-Lo items need a recording of one epoch.
  auto refused = [several_epochs] {
    if (several_epochs) platform::run_log_write("Not available for multiple epochs");
    return several_epochs;
  };
  switch (acf_analyse_choice) {
    case 1:
    case 2:
      plot_cross_unit_correlation(acf_analyse_choice);
      return;
    case 3:
      compare_self_and_cross_similarity();
      return;
    case 4:
      show_acf_confusion_matrix();
      return;
    case 5:  // the epoch items need two epochs and do nothing, silently, with one
      if (several_epochs) acf_epoch_pair_current_unit(&d);
      return;
    case 6:
      if (several_epochs) start_acf_epoch_pair_thread(d);
      return;
    case 7:
      if (!refused()) d.set_text(acf_id::r_value, real_text(acf_block_pair_current_unit(), 6));
      return;
    case 8:
      if (!refused()) start_acf_block_pair_thread(d);
      return;
    case 9: {
      if (refused()) return;
      const float r = hilo_state ? acf_hi_lo_regression_current_unit() : acf_hi_lo_histograms_current_unit();
      hilo_state = !hilo_state;
      platform::run_log_write(list_directed("state=", hilo_state));
      d.set_text(acf_id::r_value, real_text(r, 6));
      return;
    }
    case 10:
      if (!refused()) acf_hi_lo_all_units();
      return;
    case 11:
      analyse_units_poisson();
      return;
    default:
      return;
  }
}

namespace {
// The image of unit k made from the settings as they are, and drawn.
void draw_acf_image_of(Dialog& d, int32_t k);
}  // namespace

void acf_recompute(Dialog& d) {
  int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) {
    platform::run_log_write(list_directed("Resetting invalid value for n_cluster=", k));
    k = std::clamp(d.get_int(acf_id::unit_spin), n_clusters > 0 ? 1 : 0, n_clusters);
    // Putting the current cluster right changes the state: only a holder
    // that may change it does so (a drawing made with the state held for
    // reading shows the unit in range and leaves the state alone).
    if (sorting_state_writable_by_this_thread()) set_setting(current_cluster, k);
  }
  platform::run_log_write(list_directed(acf_interval_mode ? "Calling interval distribution" : "Calling autocorrelation"));
  draw_acf_image_of(d, k);
}

namespace {
void draw_acf_image_of(Dialog& d, int32_t k) {
  if (!acf_interval_mode) {
    fill_acf_image_rows(k);
    draw_current(d);
  } else {
    draw_interval_distribution_image(interval_distribution_vs_time(k));
  }
}
}  // namespace

void acf_unit_changed(Dialog& d, int32_t k) {
  // The unit becomes the current cluster: the callers hold the state for
  // writing (the unit's box, the opening, the resume).
  set_setting(current_cluster, k);
  d.set_int(acf_id::unit_spin, k);
  d.set_text(acf_id::unit, std::to_string(k));
  const int32_t n = acf_unit_spike_count_of(k);
  d.set_text(acf_id::events, int_text(n, 8));
  d.set_text(acf_id::epoch1, int_text(count_cluster_events_in_epoch(k, 1), 8));
  d.set_text(acf_id::epoch2, int_text(count_cluster_events_in_epoch(k, 2), 8));
  const float minutes = recording_duration * 60.0f;
  d.set_text(acf_id::rate, real_text(minutes > 0.0f ? float(n) / minutes : 0.0f, 6));
  d.set_text(acf_id::snr, real_text(k <= max_cluster_capacity ? cluster_snr[k] : -1.0f, 4));
  d.set_logical(acf_id::eligible_box, acf_unit_eligible(k));
  const float width = get_unit_spike_width(k);
  platform::run_log_write(list_directed("Unit ", k, " has width =", width, " msecs"));
  show_acf_unit_events(k);
  acf_recompute(d);
}

void acf_setting_changed(Dialog& d, int id, int) {
  namespace c = acf_id;
  float v = 0.0f;
  int32_t k = 0;
  switch (id) {
    case c::unit:
      if (!typed_integer(d, id, 1, n_clusters, k)) return;
      acf_unit_changed(d, k);
      return;
    case c::window:
      // Any window above 0 s (one of 0 s or less would give the image no
      // windows: it is refused, the window in use stays); the spin and the
      // edit show what they can hold of it.
      if (!typed_number(d, id, typed_range_unbounded(0.0, true), v)) return;
      take_typed(d, window_step, v);
      d.set_text(c::window, int_text(trunc_to_int(v), 8));
      // The box shows whole seconds: a window with a fraction is named.
      if (std::trunc(v) != v) note_typed_number(d, id, "whole seconds are shown: " + typed_value_text(v) + " is used");
      platform::run_log_write(list_directed("setting ", d.get_int(c::window_spin), acf_time_window));
      acf_recompute(d);
      return;
    case c::bin_width_spin:
      take_position(d, bin_width_step);
      acf_first_bin = 0;
      acf_last_bin = acf_last_bin_for(acf_log_bin_width);
      acf_recompute(d);
      return;
    case c::bin_width: {
      // The box only shows the width its spin sets: typing in it changes
      // nothing, and until the spin writes it again the box says so.
      const std::string typed = without_blanks(d.get_text(id).substr(0, 32));
      const std::string in_use = without_blanks(real_text(acf_log_bin_width, 6));
      if (typed == in_use) {
        d.set_refusal(id, "");
        return;
      }
      // What is wrong with the number itself comes first: no number, or
      // one of a size the program cannot hold.
      const TypedCheck c = check_typed_number(typed, typed_range_any(), 32, false);
      std::string why = "Not taken: \"" + typed + "\"";
      if (c.status == TypedStatus::not_a_number) {
        why += " is not a number";
      } else if (c.status == TypedStatus::out_of_range) {
        const size_t rule = c.reason.find("; the value must be");
        why = c.reason.substr(0, rule);
      }
      d.set_refusal(id, why + "; the bin width is set by the spin beside it; " + in_use + " stays in use");
      return;
    }
    case c::min_spikes:
      // The number truncated, whatever its sign; beyond the 32-bit range
      // no count can hold it.
      if (!typed_integer(d, id, INT32_MIN, INT32_MAX, k)) return;
      acf_min_spikes = k;
      d.set_int(c::min_spikes_spin, std::clamp(acf_min_spikes / 250, 1, 200));
      d.set_text(c::min_spikes, int_text(acf_min_spikes, 8));
      platform::run_log_write(list_directed("setting ", d.get_int(c::min_spikes_spin), acf_min_spikes));
      show_eligible(d);
      return;
    case c::min_spikes_spin:
      acf_min_spikes = 250 * d.get_int(id);
      d.set_text(c::min_spikes, int_text(acf_min_spikes, 6));
      show_eligible(d);
      return;
    case c::min_snr:
      if (!typed_number(d, id, typed_range_any(), v)) return;
      take_typed(d, min_snr_step, v);
      platform::run_log_write(list_directed("setting snr limit=", acf_min_snr));
      show_eligible(d);
      return;
    case c::min_snr_spin:
      take_position(d, min_snr_step);
      show_eligible(d);
      return;
    case c::max_distance:
      if (!typed_integer(d, id, INT32_MIN, INT32_MAX, k)) return;
      acf_max_pair_distance = k;
      d.set_int(c::max_distance_spin, std::clamp(acf_max_pair_distance / 50, 1, 200));
      d.set_text(c::max_distance, int_text(acf_max_pair_distance, 8));
      platform::run_log_write(list_directed("setting ", d.get_int(c::max_distance_spin), acf_max_pair_distance));
      return;
    case c::max_distance_spin:
      acf_max_pair_distance = 50 * d.get_int(id);
      d.set_text(c::max_distance, int_text(acf_max_pair_distance, 6));
      return;
    case c::sigma:
    case c::sigma_upper:
    case c::sigma_lower: {
      if (!typed_number(d, id, typed_range_any(), v)) return;
      float& target = id == c::sigma ? acf_sigma : id == c::sigma_upper ? sigma_upper : sigma_lower;
      target = v;
      const char* name = id == c::sigma ? "setting sigma=" : id == c::sigma_upper ? "setting sigma_upper=" : "setting sigma_lower=";
      platform::run_log_write(list_directed(name, v));
      return;
    }
    case c::block_begin:
    case c::block_end:
      // Minutes into the recording.
      if (!typed_number(d, id, typed_range_any(), v)) return;
      (id == c::block_begin ? acf_block_begin : acf_block_end) = v;
      platform::run_log_write(list_directed(id == c::block_begin ? "setting block begin= " : "setting block end= ", v));
      return;
    case c::sg_order_spin:
      acf_sg_order = d.get_int(id);
      return;
    case c::sg_size_spin:
      acf_sg_size = d.get_int(id);
      return;
    case c::log_bins:
      acf_log_bins = d.get_logical(id);
      acf_recompute(d);
      return;
    case c::across_time:
      acf_normalise_across_time = d.get_logical(id);
      acf_recompute(d);
      return;
    case c::spike_count:
      acf_normalise_spike_count = d.get_logical(id);
      acf_recompute(d);
      return;
    case c::log_scaling:
      acf_log_scaling = d.get_logical(id);
      acf_recompute(d);
      return;
    case c::autocorrelation:
    case c::intervals:
      acf_interval_mode = d.get_logical(c::intervals);
      acf_recompute(d);
      return;
    case c::limit_spikes:
      acf_limit_min_spikes = d.get_logical(id);
      show_eligible(d);
      return;
    case c::limit_snr:
      acf_limit_snr = d.get_logical(id);
      show_eligible(d);
      return;
    case c::limit_distance:
      acf_limit_pair_distance = d.get_logical(id);
      return;
    case c::normalise_functions:
      acf_normalise_functions = d.get_logical(id);
      return;
    case c::exclude_block:
      acf_block_enabled = d.get_logical(id);
      return;
    case c::error_estimates:
      acf_show_error_estimates = d.get_logical(id);
      return;
    case c::smooth_curve:
      acf_show_smooth_curve = d.get_logical(id);
      return;
    case c::correlation:
    case c::areal:
    case c::smoothed_r:
      if (!d.get_logical(id)) return;
      acf_match_option = id == c::correlation ? 1 : id == c::areal ? 2 : 3;
      platform::run_log_write(list_directed(acf_match_option));
      return;
    case c::analyse_choice:
      acf_analyse_choice = d.get_int(id);
      return;
    case c::all_sets_choice:
      acf_all_sets_choice = d.get_int(id);
      return;
    default:
      return;
  }
}

void setup_acf_vs_time_dialog(Dialog& d) {
  namespace c = acf_id;
  GraphState& g = graph_state;
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  g.graph_n_sets = 0;
  for (int32_t s = 1; s <= graph_max_sets; ++s) g.graph_set_order[std::size_t(s)] = s;
  acf_log_bins = true;
  acf_normalise_across_time = false;
  acf_normalise_spike_count = true;
  acf_interval_mode = false;
  acf_match_option = 1;
  acf_limit_min_spikes = true;
  acf_limit_pair_distance = false;
  acf_limit_snr = true;
  acf_gain = 1.0f;
  acf_bin_width_ms = 10.0f;
  acf_hist_normalise = true;
  acf_gamma = 1.0f;
  acf_sg_order = 6;
  acf_sg_size = 7;
  asp_egain = 50.0f;
  acf_log_bin_width = acf_checked_log_bin_width(acf_log_bin_width);
  compute_recording_duration();
  acf_block_begin = recording_duration / 2.0f;
  acf_block_end = recording_duration;
  acf_compute_cluster_snrs();
  fill_acf_unit_spike_counts();
  acf_forget_unit_events();
  if (acf_selection_rect[0] == 0) acf_selection_rect = {5, 10, 135, 145};
  g.graph_width_px = 800;
  g.graph_height_px = 600;
  if (n_clusters >= 1 && (current_cluster < 1 || current_cluster > n_clusters)) set_setting(current_cluster, 1);

  d.set_range(c::unit_spin, 1, std::max(1, n_clusters));
  d.set_int(c::unit_spin, std::max(1, current_cluster));
  d.set_text(c::unit, std::to_string(current_cluster));
  d.set_text(c::n_units, int_text(n_clusters, 6));
  snap_setting(d, window_step);
  place_control(d, bin_width_step);
  show_setting(d, bin_width_step);
  d.set_int(c::min_spikes_spin, std::clamp(acf_min_spikes / 250, 1, 200));
  d.set_text(c::min_spikes, int_text(acf_min_spikes, 6));
  d.set_int(c::max_distance_spin, std::clamp(acf_max_pair_distance / 50, 1, 200));
  d.set_text(c::max_distance, int_text(acf_max_pair_distance, 6));
  place_control(d, min_snr_step);
  show_setting(d, min_snr_step);
  d.set_text(c::block_begin, real_text(acf_block_begin, 6));
  d.set_text(c::block_end, real_text(acf_block_end, 6));
  d.set_text(c::sigma, real_text(acf_sigma, 6));
  d.set_text(c::sigma_upper, real_text(sigma_upper, 6));
  d.set_text(c::sigma_lower, real_text(sigma_lower, 6));
  d.set_logical(c::log_bins, acf_log_bins);
  d.set_logical(c::across_time, acf_normalise_across_time);
  d.set_logical(c::spike_count, acf_normalise_spike_count);
  d.set_logical(c::autocorrelation, !acf_interval_mode);
  d.set_logical(c::intervals, acf_interval_mode);
  d.set_logical(c::limit_spikes, acf_limit_min_spikes);
  d.set_logical(c::limit_snr, acf_limit_snr);
  d.set_logical(c::limit_distance, acf_limit_pair_distance);
  d.set_logical(c::normalise_functions, acf_normalise_functions);
  d.set_logical(c::exclude_block, acf_block_enabled);
  d.set_logical(c::log_scaling, acf_log_scaling);
  d.set_logical(c::correlation, true);
  d.set_logical(c::error_estimates, acf_show_error_estimates);
  d.set_logical(c::smooth_curve, acf_show_smooth_curve);
  d.set_int(c::gain, 931);
  d.set_int(c::gamma, 1000);
  d.set_int(c::sg_order_spin, acf_sg_order);
  d.set_text(c::sg_order, std::to_string(acf_sg_order));
  d.set_int(c::sg_size_spin, acf_sg_size);
  d.set_text(c::sg_size, std::to_string(acf_sg_size));
  d.set_int(c::analyse_choice, std::clamp(acf_analyse_choice, 1, 11));
  d.set_int(c::all_sets_choice, std::clamp(acf_all_sets_choice, 1, 9));

  static const int settings[] = {
      c::unit, c::window, c::bin_width, c::bin_width_spin, c::log_bins, c::across_time, c::spike_count, c::autocorrelation,
      c::intervals, c::limit_spikes, c::min_spikes, c::min_spikes_spin, c::limit_snr, c::min_snr, c::min_snr_spin,
      c::limit_distance, c::max_distance, c::max_distance_spin, c::normalise_functions, c::exclude_block,
      c::block_begin, c::block_end, c::log_scaling, c::correlation, c::areal, c::smoothed_r, c::sigma,
      c::sigma_upper, c::sigma_lower, c::error_estimates, c::smooth_curve, c::sg_order_spin, c::sg_size_spin,
      c::analyse_choice, c::all_sets_choice};
  for (int id : settings) d.set_callback(id, acf_setting_changed);
  register_buttons(d);
  d.set_enabled(c::interrupt, acf_pair_worker_running());

  // First image, then the unit shown as if its number had been typed.
  fill_acf_image_rows(current_cluster);
  draw_current(d);
  if (current_cluster >= 1 && current_cluster <= n_clusters) acf_unit_changed(d, current_cluster);
  show_eligible(d);
  platform::run_log_write(list_directed("# of eligible units =", count_eligible_units()));
}

namespace {

// The dialog's choices are steps (core/dialog_steps.h), taken at once
// while the state can be had, else in the order made, with the controls as
// they were, as soon as it is free: a unit chosen becomes the current
// cluster, a change of the state made with the state held for writing
// (never under a hold for reading, which a paused run grants, nor while
// running work changes values in place), and the choices after it wait
// for it, since the image and the read-outs follow the unit; the other
// settings and the image's trackbars are made from the state read. The
// buttons are commands, refused while choices wait.
void take_steps(DialogSteps& steps) {
  namespace c = acf_id;
  steps.take({int(c::unit)}, StateUse::writing);
  steps.take_all_but({int(c::add), int(c::remove), int(c::reset), int(c::reset_all), int(c::savgol),
                      int(c::check_order), int(c::gamma_train), int(c::make_poisson), int(c::poisson_variance),
                      int(c::analyse), int(c::within), int(c::export_peaks), int(c::review), int(c::all_sets),
                      int(c::across), int(c::levels), int(c::pca)},
                     StateUse::reading, {int(c::interrupt), int(c::unit)});
}

// A dialog opened over this one from a window has closed, or a command of
// the dialog changed what it shows: the unit is shown again from the
// clusters as they now are. The dialog's unit is the current cluster: one
// that the other dialog made current is the unit shown now (the dialog
// never makes its old unit current again over it); without a current
// cluster, the unit the up-down holds, within the clusters there are.
void show_acf_unit_anew(Dialog& d) {
  namespace c = acf_id;
  const int32_t n = std::max(1, n_clusters);
  d.set_range(c::unit_spin, 1, n);
  d.set_text(c::n_units, int_text(n_clusters, 6));
  const int32_t k =
      current_cluster >= 1 && current_cluster <= n_clusters ? current_cluster : std::clamp(d.get_int(c::unit_spin), 1, n);
  // The unit is made current again: with the state held for writing, at
  // once when it is free, else as soon as it is.
  Dialog* dp = &d;
  run_when_state_free(dp, int(c::unit), [dp, k] {
    fill_acf_unit_spike_counts();
    acf_forget_unit_events();
    if (k <= n_clusters) acf_unit_changed(*dp, k);
    show_eligible(*dp);
  });
}

}  // namespace

void acf_vs_time_dialog() {
  // The first image is made from the state as it is now, and the opening
  // changes it (the units' S/N ratios worked out, the unit made current):
  // it takes the state for writing; the dialog waits for the user with the
  // state free. Taken before the dialog counts as open: an opening refused
  // while running work keeps the state is no dialog over the one under it.
  StateForCommand state("open Autocorrelation vs time", "Autocorrelation vs time");
  if (state.refused()) return;
  OpenDialog open(acf_id::dialog, "Autocorrelation vs time");
  if (open.refused()) return;
  Dialog d;
  if (!d.init(acf_id::dialog)) return;
  const StateFreeActionsOwner drawings(&d);
  setup_acf_vs_time_dialog(d);
  state.unlock();
  DialogSteps steps(d, &d, "Autocorrelation vs time");
  take_steps(steps);
  Dialog* dp = &d;
  open.shows_current_cluster(d, {acf_id::unit_spin, acf_id::unit}, "unit");
  // Add, Sav-Gol, Analyse, Gamma, Make Poisson, Poisson variance and Check
  // order act on the unit shown; the others on the graph's sets, on every
  // eligible unit or on a file.
  {
    namespace c = acf_id;
    open.presses_act_on_nothing_shown(d, {c::remove, c::reset, c::reset_all, c::all_sets, c::across, c::within,
                                          c::levels, c::pca, c::export_peaks, c::review, c::interrupt, c::ok, 2});
  }
  open.on_resume([dp](const DialogChanges&) { show_acf_unit_anew(*dp); });
  d.run_modal();
  close_acf_peak_export();
  close_acf_histogram_text_export();
  graph_state.graph_width_px = 600;
  graph_state.graph_height_px = 400;
}
