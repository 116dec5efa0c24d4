// Event amplitude distribution dialog and its Graph action (spike-train and
// amplitude-distribution analyses).
#include "analyses/amplitude_distribution_dialog.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/amplitude_measures.h"
#include "analyses/analysis_graphs.h"
#include "analyses/distribution_tests.h"
#include "analyses/double_gaussian_fit.h"
#include "analyses/linear_flank_fits.h"
#include "analyses/noise_gaussian_fits.h"
#include "analyses/sleep_stage_access.h"
#include "analyses/voltage_record_tools.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/srf_records.h"
#include "core/state_lock.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "graphics/clusters_drawn.h"
#include "graphics/graph_file.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"

namespace {

using platform::Dialog;

void log(const std::string& line) { platform::run_log_write(line); }

bool unit_type(int32_t type) {
  return type == ampdist_sorted_unit || type == ampdist_template_deviations || type == ampdist_deviation_vs_time ||
         type == ampdist_sub_events || type == ampdist_spike_peak;
}

// The noise Gaussian at bin b, with the bin's position in µV.
float gaussian_at_bin(int32_t b, float scale) {
  const float s = gauss_fit_sigma();
  if (!(s != 0.0f)) return 0.0f;
  const float d = bin_value(b, scale) - gauss_fit_mean();
  return gauss_fit_amplitude() * std::exp(-(d * d) / (2.0f * s * s));
}

float round2(float v) { return std::round(v * 100.0f) / 100.0f; }

// The channel shown in the channel up-down, with its mask box.
void show_channel(Dialog& d, int32_t channel) {
  d.set_int(id_ad_channel_spin, channel);
  d.set_text(id_ad_channel_edit, std::to_string(channel));
  d.set_logical(id_ad_masked_check, channel >= 1 && channel <= max_channels && channel_masked[channel]);
}

void read_tag_choice(Dialog& d) {
  ampdist_use_only_tag = d.get_logical(id_ad_use_only_check);
  if (!ampdist_use_only_tag) return;
  const int32_t sel = d.get_int(id_ad_tag_combo);
  const auto items = d.get_items(id_ad_tag_combo);
  std::string tag = sel >= 1 && sel <= int32_t(items.size()) ? items[size_t(sel - 1)] : std::string();
  tag.resize(2, ' ');
  selected_annotation_tag = tag;
}

void export_button(Dialog& d, int, int) { export_amplitude_measures(d); }
void read_button(Dialog& d, int, int) { read_annotations(d); }
void save_graph_button(Dialog&, int, int) { save_graph_menu(); }

}  // namespace

std::string bin_width_uv_text(int32_t width, float uv_per_bit_value) {
  const float uv = std::trunc(float(width) * uv_per_bit_value * 100.0f + 0.5f) / 100.0f;
  return real_text(uv, 6);
}

void show_bin_width_uv(Dialog& d, int, int) {
  ampdist_bin_width = std::clamp(d.get_int(id_ad_bin_width_spin), 1, 500);
  d.set_text(id_ad_bin_width_uv, bin_width_uv_text(ampdist_bin_width, uv_per_bit));
}

namespace {

// The next free set of the graph page; 0 (with a run-log line) when all
// ten are in use.
int32_t next_graph_set(const char* what) {
  if (graph_state.graph_n_sets < graph_max_sets) return graph_state.graph_n_sets + 1;
  log(list_directed(what, "not added: the graph holds", graph_max_sets, "sets"));
  return 0;
}

// The detected events' distribution (analysis type 6) of the channel as
// the next graph set, over at most max_bins bins from its lowest occupied
// one; the histogram in memory and the analysis type are put back
// afterwards (the occupied range stays the event histogram's).
void append_event_distribution_set(int32_t channel, float scale, int32_t max_bins) {
  const int32_t s = next_graph_set("Event distribution");
  if (s == 0) return;
  std::vector<int32_t> saved(size_t(2 * max_ea_bins + 1));
  for (int32_t b = -max_ea_bins; b <= max_ea_bins; ++b) saved[size_t(b + max_ea_bins)] = amplitude_histogram[b];
  const int32_t saved_type = ampdist_analysis_type;
  ampdist_analysis_type = ampdist_detected_events;
  int32_t ch = channel, n_entered = 0;
  build_amplitude_histogram(current_cluster, false, ch, n_entered, 1);
  std::vector<float> ex, ey;
  const int32_t lo = std::max(histogram_low_bin, -max_ea_bins), hi = std::min(histogram_high_bin, max_ea_bins);
  for (int32_t b = lo; b <= hi && b - lo < max_bins; ++b) {
    ex.push_back(bin_value(b, scale));
    const float c = float(amplitude_histogram[b]);
    ey.push_back(c < 1.0f ? missing_point_mark : c);
  }
  fill_graph_set(s, ex, ey, {.symbol_type = 0, .symbol_size = 1, .line_colour = 4, .line_style = 1});
  ampdist_analysis_type = saved_type;
  for (int32_t b = -max_ea_bins; b <= max_ea_bins; ++b) amplitude_histogram[b] = saved[size_t(b + max_ea_bins)];
}

}  // namespace

void add_event_distribution_set(int32_t channel, float scale) {
  append_event_distribution_set(channel, scale, 2 * max_ea_bins + 1);
}

void add_flank_fit_curve_set(float scale) {
  flank_fit_parabolic = true;
  float bl = 0, al = 0, el = 0, br = 0, ar = 0, er = 0;
  fit_left_flank(scale, bl, al, el);
  fit_right_flank(scale, br, ar, er);
  flank_fit_parabolic = true;
  const int32_t s = next_graph_set("Flank fit curve");
  if (s == 0) return;
  const bool left_ok = !is_missing_point(bl), right_ok = !is_missing_point(br);
  const int32_t lo = std::clamp(histogram_low_bin, -max_ea_bins, max_ea_bins);
  const int32_t hi = std::clamp(histogram_high_bin, lo, max_ea_bins);
  std::vector<float> px, py, pv;
  for (int32_t b = lo; b <= hi; ++b) {
    const float xv = bin_value(b, scale);
    float y = missing_point_mark;
    if (b <= left_shoulder_bin || b >= right_shoulder_bin) {
      const bool left = xv < 0.0f;
      if (left ? left_ok : right_ok) {
        const float p = left ? std::pow(10.0f, bl * xv * xv + al) : std::pow(10.0f, br * xv * xv + ar);
        y = p + gaussian_at_bin(b, scale);
      }
    }
    if (!(y >= 0.1f) || is_missing_point(y)) y = missing_point_mark;
    px.push_back(xv);
    py.push_back(y);
    pv.push_back(is_missing_point(y) ? -1.0f : 0.0f);
  }
  fill_graph_set(s, px, py, {.symbol_type = 0, .symbol_size = 1, .line_colour = 8, .line_style = 1}, &pv);
}

bool gaussian_fit_deviation(float scale, float& result) {
  double sum = 0.0;
  int32_t n = 0;
  for (int32_t b = std::max(left_shoulder_bin + 1, -max_ea_bins); b < right_shoulder_bin && b <= max_ea_bins; ++b) {
    const int32_t c = amplitude_histogram[b];
    if (c == 0) continue;  // an empty bin has no relative misfit
    sum += std::fabs(double(c) - double(gaussian_at_bin(b, scale))) * 100.0 / double(c);
    ++n;
  }
  if (n == 0) return false;
  result = float(sum / n);
  return true;
}

void fit_flanks_or_double_gaussian(float scale, float& left_slope, float& right_slope, float& left_intercept,
                                   float& right_intercept, float& left_error, float& right_error) {
  if (ampdist_fit_double_gaussian) {
    fit_double_gaussian(scale);
    return;
  }
  find_shoulder_points(scale);
  float r = 0.0f;
  fit_left_flank_linear(scale, left_slope, left_intercept, r, left_error);
  fit_right_flank_linear(scale, right_slope, right_intercept, r, right_error);
}

void draw_odds_ratio_graph(const float* values, float w, int32_t n) {
  init_graph_defaults();
  graph_state.graph_n_sets = 0;
  std::vector<float> x, y;
  for (int32_t i = 1; i <= n; ++i) {
    x.push_back((float(i) - 0.5f) * w);
    y.push_back(values[i - 1]);
  }
  fill_graph_set(1, x, y, {.symbol_type = 1, .symbol_size = 4, .line_colour = 1, .line_style = 1});
  set_graph_titles("Voltage (\xb5V)", "Odds ratio", 4.0f, 3.0f);
  lay_out_and_draw_graph(600, 400);
}

void plot_amplitude_histogram(float scale, int32_t channel, bool log_scaling, float left_amplitude, float left_slope,
                              float right_amplitude, float right_slope) {
  init_graph_defaults();
  graph_state.graph_n_sets = 0;
  const int32_t lo = std::clamp(histogram_low_bin, -max_ea_bins, max_ea_bins);
  const int32_t hi = std::clamp(histogram_high_bin, lo, max_ea_bins);
  const float missing = missing_point_mark;
  std::vector<float> x, counts, gauss, flanks, flank_values;
  for (int32_t b = lo; b <= hi; ++b) {
    const float xv = bin_value(b, scale);
    x.push_back(xv);
    const float c = float(amplitude_histogram[b]);
    counts.push_back(log_scaling && c <= 0.0f ? missing : c);
    const float g = gaussian_at_bin(b, scale);
    gauss.push_back(g <= 0.1f ? missing : g);
    const float base = flank_fit_parabolic ? g : 0.0f;
    float y = missing;
    if (b <= left_shoulder_bin && left_slope != 0.0f)
      y = base + std::pow(10.0f, -left_slope * xv) * left_amplitude;
    else if (b >= right_shoulder_bin && right_slope != 0.0f)
      y = base + std::pow(10.0f, -right_slope * xv) * right_amplitude;
    if (!(y > 0.1f) || is_missing_point(y)) y = missing;
    flanks.push_back(y);
    flank_values.push_back(is_missing_point(y) ? -1.0f : 0.0f);
  }
  fill_graph_set(1, x, counts,
                 {.symbol_type = 11, .symbol_size = 1, .line_colour = 1, .line_style = 12,
                  .bar_width = float(ampdist_bin_width) * scale});
  fill_graph_set(2, x, gauss, {.symbol_type = 0, .symbol_size = 1, .line_colour = 1, .line_style = 1});
  fill_graph_set(3, x, flanks, {.symbol_type = 0, .symbol_size = 1, .line_colour = 4, .line_style = 1},
                 &flank_values);
  set_graph_titles("Voltage (\xb5V)", "# of points", 4.5f, 3.0f);

  // The detected events' distribution over the raw values, from the same
  // channel, over as many bins as the raw values spanned.
  if (ampdist_analysis_type == ampdist_raw_values && ampdist_add_event_distribution)
    append_event_distribution_set(channel, scale, hi - lo + 1);
  if (flank_fits_enabled) add_flank_fit_curve_set(scale);
  graph_state.graph_y_scale = log_scaling ? 1 : 0;
  lay_out_and_draw_graph(600, 400);
}

void amplitude_distribution_graph(Dialog& d, int, int) {
  // The analyses of a unit's events have nothing to draw without clusters
  // (every cluster deleted over the dialog, or none made yet): said, and
  // nothing is changed.
  const int32_t type_chosen = std::clamp(d.get_int(id_ad_use_combo), 1, n_ampdist_analysis_types);
  if (unit_type(type_chosen) && (n_clusters < 1 || n_events < 1)) {
    platform::message_box(std::string("There are no clusters: \"") + ampdist_analysis_names[size_t(type_chosen - 1)] +
                              "\" draws the events of a unit, and there is no unit to draw.",
                          "Event amplitude distribution", platform::mb_ok | platform::mb_icon_information);
    return;
  }
  // 1-3. Sample step, unit and the unit's statistics.
  const int32_t sample_step = std::clamp(d.get_int(id_ad_sample_step_spin), 1, 50);
  // The unit shown, within the clusters there are (none when there are no
  // clusters: the current cluster is then left as it is).
  int32_t unit = 0;
  if (n_clusters > 0) {
    unit = std::clamp(d.get_int(id_ad_unit_spin), 1, n_clusters);
    set_setting(current_cluster, unit);
  }
  const int32_t type_now = std::clamp(d.get_int(id_ad_use_combo), 1, n_ampdist_analysis_types);
  float k_drift = -1.0f, r_isi = -1.0f;
  if (n_clusters > 0 && (type_now == ampdist_sorted_unit || type_now == ampdist_distribution_test ||
                         type_now == ampdist_template_deviations || type_now == ampdist_deviation_vs_time ||
                         type_now == ampdist_sub_events)) {
    float p = 0.0f;
    levene_w_test(p, unit, 10);
    calculate_height_drift_k(k_drift, unit, 10);
    isi_height_r_value(unit, r_isi);
    platform::beep(1000, 100);  // the unit's statistics are in the run log
  }
  d.set_text(id_ad_isi_r, real_text(r_isi, 8));
  d.set_text(id_ad_q_variability, real_text(k_drift, 8));
  d.set_text(id_ad_unit_spikes, int_text(n_clusters > 0 ? count_cluster_events(unit) : 0, 8));

  // 4-6. Bin width, channel, check boxes, analysis type.
  ampdist_bin_width = std::clamp(d.get_int(id_ad_bin_width_spin), 1, 500);
  int32_t channel = std::clamp(d.get_int(id_ad_channel_spin), 1, std::max(n_channels, 1));
  set_setting(current_channel, channel);
  show_channel(d, channel);
  d.set_text(id_ad_channel_events, int_text(count_channel_events(channel), 8));
  read_tag_choice(d);
  ampdist_correct_truncation = d.get_logical(id_ad_truncation_check);
  const bool all_channels = d.get_logical(id_ad_all_channels_check);
  ampdist_log_scaling = d.get_logical(id_ad_log_scaling_check);
  ampdist_add_event_distribution = d.get_logical(id_ad_add_events_check);
  ampdist_fit_double_gaussian = d.get_logical(id_ad_double_gaussian_check);
  flank_fits_enabled = true;
  ampdist_analysis_type = type_now;
  const float scale = ampdist_analysis_type == ampdist_lfp_values ? lfp_uv_per_bit : uv_per_bit;

  // 7-8. The histogram; unit types move to the unit's main channel.
  int32_t n_entered = 0;
  build_amplitude_histogram(unit, all_channels, current_channel, n_entered, sample_step);
  if (unit_type(ampdist_analysis_type) && unit >= 1 && template_channels.allocated() &&
      n_template_channels[unit] >= 1) {
    channel = template_channels(unit, 1);
    show_channel(d, channel);
  }
  const bool own_graphs =
      ampdist_analysis_type == ampdist_deviation_vs_time || ampdist_analysis_type == ampdist_sub_events;
  if (!own_graphs) {
    // 10-11. Noise Gaussian, shoulders, parabolic flanks.
    fit_amplitude_gaussian(scale);
    find_shoulder_points(scale);
    float bl = 0, al = 0, el = 0, br = 0, ar = 0, er = 0;
    fit_both_flanks(scale, bl, al, br, ar, el, er);
    auto flank_fields = [&](float b, float e, int sigma_id, int fit_id) {
      if (!is_missing_point(b) && b < 0.0f) {
        d.set_text(sigma_id, real_text(std::sqrt(-1.0f / (2.0f * b * 2.3025851f)), 6));
        d.set_text(fit_id, real_text(e, 6));
      } else {
        d.set_text(sigma_id, "*");
        d.set_text(fit_id, "*");
      }
    };
    flank_fields(bl, el, id_ad_left_flank_sigma, id_ad_left_parabolic);
    flank_fields(br, er, id_ad_right_flank_sigma, id_ad_right_parabolic);
    find_shoulder_points(scale);

    // 13. Counts outside the shoulders in excess of the Gaussian.
    double total = 0.0, excess = 0.0;
    for (int32_t b = -max_ea_bins; b <= max_ea_bins; ++b) {
      const int32_t c = amplitude_histogram[b];
      total += c;
      if (b < left_shoulder_bin || b > right_shoulder_bin) {
        const float g = gaussian_at_bin(b, scale);
        excess += double(c) - double(g);
        if (c != 0 && excess < 0.0)
          log(list_directed(b, bin_value(b, scale), float(excess), c, g));
      }
    }
    const float non_gaussian = total > 0.0 ? round2(float(excess * 100.0 / total)) : 0.0f;
    d.set_text(id_ad_non_gaussian, real_text(non_gaussian, 8));
    // 14. Goodness of fit between the shoulders (bins holding counts).
    float gof = 0.0f;
    d.set_text(id_ad_gof, gaussian_fit_deviation(scale, gof) ? real_text(gof, 8) : std::string("*"));

    // 15. Double Gaussian, or straight lines on the flanks.
    float sl = 0, il = 0, el2 = 0, sr = 0, ir = 0, er2 = 0;
    fit_flanks_or_double_gaussian(scale, sl, sr, il, ir, el2, er2);
    if (ampdist_fit_double_gaussian) {
      d.set_text(id_ad_left_linear, "*");
      d.set_text(id_ad_right_linear, "*");
    } else {
      d.set_text(id_ad_left_linear, real_text(el2, 6));
      d.set_text(id_ad_right_linear, real_text(er2, 6));
    }
    // 16-18. Shoulders in noise widths, tail percentages, points entered.
    const float sigma = gauss_fit_sigma();
    auto in_sigmas = [&](int32_t b) { return sigma != 0.0f ? round2(bin_value(b, scale) / sigma) : 0.0f; };
    d.set_text(id_ad_left_shoulder, real_text(in_sigmas(left_shoulder_bin), 8));
    d.set_text(id_ad_right_shoulder, real_text(in_sigmas(right_shoulder_bin), 8));
    float pl = 0.0f, pr = 0.0f;
    non_gaussian_percentages(scale, pl, pr);
    d.set_text(id_ad_left_counts, real_text(pl, 8));
    d.set_text(id_ad_right_counts, real_text(pr, 8));
    d.set_text(id_ad_total_points, int_text(n_entered, 8));

    // 19-20. The graph, the flank temperatures and the noise width.
    if (ampdist_fit_double_gaussian) {
      draw_double_gaussian_fit(scale);
      d.set_text(id_ad_left_temperature, "*");
      d.set_text(id_ad_right_temperature, "*");
    } else {
      const bool left_ok = !is_missing_point(sl), right_ok = !is_missing_point(sr);
      plot_amplitude_histogram(scale, channel, ampdist_log_scaling, left_ok ? std::pow(10.0f, il) : 0.0f,
                               left_ok ? sl : 0.0f, right_ok ? std::pow(10.0f, ir) : 0.0f, right_ok ? sr : 0.0f);
      d.set_text(id_ad_left_temperature, real_text(flank_temperature(left_ok ? sl : 0.0f), 6));
      d.set_text(id_ad_right_temperature, real_text(flank_temperature(right_ok ? sr : 0.0f), 6));
    }
    d.set_text(id_ad_gaussian_sigma, real_text(gauss_fit_sigma(), 6));
  }
  // 21. The unit's waveforms and principal components follow; the graph
  // is of the unit.
  if (unit_type(ampdist_analysis_type)) {
    if (unit >= 1 && platform::unit_is_open(graph_unit)) note_clusters_drawn(graph_unit, {unit}, {.templates = true, .samples = true, .masks = true, .event_offsets = true});
    if (cluster_stage_hooks.redraw_cluster_waveforms) cluster_stage_hooks.redraw_cluster_waveforms();
    if (cluster_stage_hooks.redraw_current_cluster_pcs) cluster_stage_hooks.redraw_current_cluster_pcs();
  }
}

namespace {

// The unit up-down and its box, enabled while there are units to choose.
void enable_unit_choice(Dialog& d) {
  const bool units = n_events > 0 && n_clusters > 0;
  d.set_enabled(id_ad_unit_spin, units);
  d.set_enabled(1060, units);
}

// A dialog opened over this one from a window has closed: the unit
// up-down has followed its unit (the registry brought it up to date). The
// unit's statistics stay shown while it is the unit they were made for,
// under its number now.
void resume_amplitude_distribution(Dialog& d, const DialogChanges& changes) {
  enable_unit_choice(d);
  if (!changes.clusters || changes.followed.empty()) return;
  const int32_t k = changes.followed[0].shown;
  if (!changes.followed[0].same) {
    for (int id : {id_ad_isi_r, id_ad_q_variability, id_ad_unit_spikes}) d.set_text(id, "*");
    return;
  }
  SortingStateLock state(command_lock_wait, for_reading);
  if (state.owns()) d.set_text(id_ad_unit_spikes, int_text(count_cluster_events(k), 8));
}

}  // namespace

void amplitude_distribution_dialog() {
  if (require_recording_data()) return;
  OpenDialog open(168, "Event amplitude distribution");
  if (open.refused()) return;
  Dialog d;
  if (!d.init(168)) return;
  // The excluded sample ranges of the data sets and the Import button's
  // test file, as the configuration file in the program folder says now.
  read_ampdist_configuration(program_file(ampdist_configuration_file));
  if (ampdist_analysis_type < 1 || ampdist_analysis_type > n_ampdist_analysis_types) ampdist_analysis_type = 1;
  std::vector<std::string> names(ampdist_analysis_names.begin(), ampdist_analysis_names.end());
  d.set_items(id_ad_use_combo, names);
  d.set_int(id_ad_use_combo, ampdist_analysis_type);
  ampdist_bin_width = std::clamp(ampdist_bin_width, 1, 500);
  d.set_range(id_ad_bin_width_spin, 1, 500);
  d.set_int(id_ad_bin_width_spin, ampdist_bin_width);
  d.set_text(1004, std::to_string(ampdist_bin_width));
  d.set_callback(id_ad_bin_width_spin, show_bin_width_uv);
  tie_edit_to_spin(d, 1004, id_ad_bin_width_spin);
  d.set_text(id_ad_bin_width_uv, bin_width_uv_text(ampdist_bin_width, uv_per_bit));
  d.set_range(id_ad_sample_step_spin, 1, 50);
  d.set_int(id_ad_sample_step_spin, 1);
  d.set_text(1019, "1");
  tie_edit_to_spin(d, 1019, id_ad_sample_step_spin);
  for (int id : {id_ad_truncation_check, id_ad_all_channels_check, id_ad_use_only_check, id_ad_add_events_check})
    d.set_logical(id, false);
  ampdist_correct_truncation = false;
  d.set_logical(id_ad_log_scaling_check, true);
  ampdist_fit_double_gaussian = false;
  d.set_logical(id_ad_double_gaussian_check, false);
  d.set_range(id_ad_channel_spin, 1, std::max(n_channels, 1));
  set_setting(current_channel, 1);
  show_channel(d, 1);
  // Graph makes the unit current and reads the events: with the state
  // held, refused with the reason while running work keeps it.
  const auto graph_holding_state =
      holding_state_for_command("draw the graph", "Event amplitude distribution", amplitude_distribution_graph);
  d.set_callback(id_ad_channel_spin, graph_holding_state);
  tie_edit_to_spin(d, 1030, id_ad_channel_spin);
  d.set_range(id_ad_unit_spin, 1, std::max(n_clusters, 1));
  d.set_int(id_ad_unit_spin, std::clamp(current_cluster, 1, std::max(n_clusters, 1)));
  d.set_text(1060, std::to_string(d.get_int(id_ad_unit_spin)));
  d.set_callback(id_ad_unit_spin, graph_holding_state);
  tie_edit_to_spin(d, 1060, id_ad_unit_spin);
  enable_unit_choice(d);
  d.set_logical(id_ad_deviation_radio, true);
  d.set_callback(id_ad_graph, graph_holding_state);
  d.set_callback(id_ad_ks_test, ks_normality_test);
  d.set_callback(id_ad_import, [](Dialog& dd, int i, int t) { import_amplitude_test_file(dd, i, t); });
  d.set_callback(id_ad_gradient, [](Dialog& dd, int i, int t) { replace_by_negative_gradient(dd, i, t); });
  d.set_callback(id_ad_autocorrelation, plot_voltage_autocorrelation);
  d.set_callback(id_ad_two_gaussians, add_gaussian_noise_events);
  d.set_callback(id_ad_ch1_gauss, [](Dialog& dd, int i, int t) { put_gaussian_noise_channel1(dd, i, t); });
  d.set_callback(id_ad_model_events, add_model_events);
  // Export stays offered whatever the analysis type and radio button: a
  // pair without a measure file does nothing when pressed.
  d.set_callback(id_ad_export, export_button);
  d.set_callback(id_ad_read, read_button);
  d.set_callback(id_ad_save_graph, save_graph_button);
  // The tag choices: interval 1's tag first, then each new tag in order.
  annotation_tag_choices.clear();
  annotation_tag_choices.push_back(annotation_count() >= 1 ? annotation_tag_at(1) : std::string("  "));
  for (int32_t i = 1; i <= annotation_count(); ++i) {
    const std::string t = annotation_tag_at(i);
    if (std::find(annotation_tag_choices.begin(), annotation_tag_choices.end(), t) == annotation_tag_choices.end())
      annotation_tag_choices.push_back(t);
  }
  d.set_items(id_ad_tag_combo, annotation_tag_choices);
  d.set_int(id_ad_tag_combo, 1);
  init_graph_defaults();
  Dialog* dp = &d;
  open.shows_clusters(d, {{id_ad_unit_spin, 1060}}, "unit");
  // Graph and Export read the unit shown; the other commands act on the
  // record, its channels or files.
  open.presses_act_on_nothing_shown(d, {id_ad_import, id_ad_save_graph, id_ad_autocorrelation, id_ad_two_gaussians,
                                        id_ad_ks_test, id_ad_ch1_gauss, id_ad_model_events, id_ad_gradient, id_ad_read,
                                        1, 2});
  open.on_resume([dp](const DialogChanges& changes) { resume_amplitude_distribution(*dp, changes); });
  d.run_modal();
}
