// Unit amplitude measure files (amplitude distribution tool).
#include "analyses/unit_measure_files.h"

#include <cmath>
#include <string>

#include "analyses/ampdist_state.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/amplitude_measures.h"
#include "analyses/linear_flank_fits.h"
#include "analyses/noise_gaussian_fits.h"
#include "analyses/analysis_services.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "detection/detection_settings.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"
#include "templates/template_measures.h"

namespace {

void log(const std::string& line) { platform::run_log_write(line); }

// The range test comes first, so a channel number outside 1..max_channels never indexes
// channel_masked; such a number counts as not masked.
bool masked(int32_t c) { return c >= 1 && c <= max_channels && channel_masked[c]; }

// The histogram of one analysis type for unit k (or channel ch), never
// over all channels; the number of values entered.
int32_t build(int32_t type, int32_t k, int32_t ch) {
  // The type is global state that the builder works from, and the histogram it fills is shared
  // too. Every fit, shoulder search and percentage that follows a build refers to the histogram
  // built last, so a unit's measures must be taken before the next build.
  ampdist_analysis_type = type;
  int32_t channel = ch, n_entered = 0;
  build_amplitude_histogram(k, false, channel, n_entered, 1);
  return n_entered;
}

// Returns -1 when the calculation leaves the start value in place; unit_selected_for_measures
// takes -1 as "no index" and rejects the unit.
float drift_index(int32_t k) {
  float k_d = -1.0f;
  calculate_height_drift_k(k_d, k, 10);
  return k_d;
}

// Template height in µV: 240 A/D units at 0.5 µV per unit give 120. A unit without a main channel
// (ch below 1) has height 0, and its template is not read.
float height_uv(int32_t k, int32_t ch) { return ch >= 1 ? template_channel_peak_to_peak(k, ch) * uv_per_bit : 0.0f; }

std::string text6(float v) { return real_text(v, 6); }

// The writers work on each unit by its number and leave the last unit
// handled current once they are through, never a unit in passing.
void leave_current_unit(int32_t k) {
  // With k = 0, as when there are no clusters, the setting stays as it was.
  if (k >= 1) set_setting(current_cluster, k);
}

}  // namespace

// cluster_snr is a stored copy that does not follow the templates by itself, so the exports that
// select units call this before their unit loop.
void refresh_cluster_snrs() {
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) cluster_snr[k] = cluster_template_snr(k);
}

// The caller passes the drift index because it also needs the value for its own output. The range
// test guards the read of cluster_snr. The limits are strict: exactly 2000 events or an S/N of
// exactly 1.5 fails, and a NaN index fails as well because it does not compare below 1.
bool unit_selected_for_measures(int32_t k, float k_d) {
  if (k < 1 || k > n_clusters || k > max_cluster_capacity) return false;
  return k_d != -1.0f && k_d < 1.0f && count_cluster_events(k) > 2000 && cluster_snr[k] > 1.5f;
}

// Writes every unit without applying the selection, which is why cluster_snr is not refreshed
// here. If the file cannot be opened, nothing is computed and the current unit stays.
void export_unit_noise_measures() {
  MeasureFile file;
  if (!file.open(recording_folder_file("unit_noise_measures.dat"))) return;
  file.line(" nunit     Ltemp   Rtemp    PtP        npts  sigma  mnoise     nchan");
  const float s = uv_per_bit;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    const float k_d = drift_index(k);
    const int32_t ch = unit_main_channel(k);
    // The steps build on each other through the shared state: the histogram first, then its
    // Gaussian, then the shoulders, then the straight lines on the flanks.
    const int32_t n_entered = build(ampdist_sorted_unit, k, ch);
    fit_amplitude_gaussian(s);
    find_shoulder_points(s);
    float aL = 0, bL = 0, rL = 0, eL = 0, aR = 0, bR = 0, rR = 0, eR = 0;
    fit_left_flank_linear(s, aL, bL, rL, eL);
    fit_right_flank_linear(s, aR, bR, rR, eR);
    // The flank temperatures as plain reciprocals: a flat flank (slope 0)
    // is an infinite temperature, written as the field writes infinities.
    FormattedLine l;
    // The reciprocal keeps the sign of the slope: 0.05 is written as 20.000 and -0.05 as -20.000.
    l.i(k, 6).x(2).f(1.0f / aL, 8, 3).f(1.0f / aR, 8, 3);
    l.f(height_uv(k, ch), 8, 1).x(2).i(n_entered, 8).x(2).f(std::fabs(gauss_fit_sigma()), 8, 2);
    l.f(channel_noise_uv(ch), 8, 2).x(2).f(k_d, 8, 2).i(ch, 6);
    file.line(l.str());
  }
  leave_current_unit(n_clusters);
  // Success is reported only when closing the file succeeds too.
  if (file.close()) report_done("File saved");
}

void export_template_deviation_measures(float scale) {
  MeasureFile file;
  if (!file.open(recording_path_with_suffix("_tdm.dat"))) return;
  refresh_cluster_snrs();
  file.line(
      "set nunit  R    nchan #spikes mnoise  xpos    ypos       sigma  lTemp  rTemp      VSL     VSR   lcor   rcor   "
      "lpcnt   rpcnt   fpcnt  Lsigma   Rsigma  Lpfit  Rpfit  Llfit  Rlfit");
  const int32_t set = data_set_number(48);
  for (int32_t k = 1; k <= n_clusters; ++k) {
    const int32_t ch = unit_main_channel(k);
    const float k_d = drift_index(k);
    float r = 0.0f;
    isi_height_r_value(k, r);
    // The selection stands ahead of the build, so a rejected unit costs no histogram or fits and
    // gets no line.
    if (!unit_selected_for_measures(k, k_d)) continue;
    build(ampdist_template_deviations, k, ch);
    fit_amplitude_gaussian(scale);
    find_shoulder_points(scale);
    float aL = 0, bL = 0, rL = 0, eL = 0, aR = 0, bR = 0, rR = 0, eR = 0;
    fit_left_flank_linear(scale, aL, bL, rL, eL);
    fit_right_flank_linear(scale, aR, bR, rR, eR);
    // These fits give the Lsigma and Rsigma columns by way of flank_width and the Lpfit and Rpfit
    // columns from their third result; the linear fits above supply lTemp, rTemp, Llfit and Rlfit.
    float pL = 0, qL = 0, epL = 0, pR = 0, qR = 0, epR = 0;
    fit_left_flank(scale, pL, qL, epL);
    fit_right_flank(scale, pR, qR, epR);
    float lpcnt = 0, rpcnt = 0, fpcnt = 0;
    non_gaussian_percentages(scale, lpcnt, rpcnt);
    // The shoulders are found afresh so that flank_excess_percent starts from those of this
    // histogram, whatever the calls in between did to the shared bins.
    // export_matched_channel_units repeats the search for the same reason wherever flank fits come
    // before the percentage.
    find_shoulder_points(scale);
    flank_excess_percent(scale, fpcnt);
    const float sigma = gauss_fit_sigma();
    // A channel outside the table gets a default position instead of a read past the array.
    const ChannelXY xy = ch >= 1 && ch <= max_channels ? channel_xy[ch] : ChannelXY{};
    FormattedLine l;
    l.i(set, 3).x(1).i(k, 3).x(1).a(text6(r), 6).x(1).i(ch, 4).x(2).i(count_cluster_events(k), 6).x(2);
    l.f(channel_noise_uv(ch), 6, 2).x(2).i(xy.x, 6).x(2).i(xy.y, 6).x(2).f(sigma, 10, 3).x(1);
    l.a(temperature_text(aL), 6).x(1).a(temperature_text(aR), 6).x(1);
    // The shoulders are expressed in standard deviations: a left shoulder at -30 with a sigma of
    // 10 gives -3.000. Both bins must still be those of this unit, so this line has to run before
    // the next build.
    l.f(bin_value(left_shoulder_bin, scale) / sigma, 8, 3).f(bin_value(right_shoulder_bin, scale) / sigma, 8, 3).x(1);
    l.a(text6(rL), 6).x(1).a(text6(rR), 6);
    l.f(lpcnt, 8, 3).f(rpcnt, 8, 3).f(fpcnt, 8, 3).x(1);
    l.f(flank_width(pL), 8, 2).f(flank_width(pR), 8, 2).x(1);
    l.a(text6(epL), 6).x(1).a(text6(epR), 6).x(1).a(text6(eL), 6).x(1).a(text6(eR), 6);
    file.line(l.str());
  }
  leave_current_unit(n_clusters);
  if (file.close()) log(list_directed("Data saved in " + file.path()));
}

void export_template_flank_residuals() {
  MeasureFile file;
  if (!file.open(recording_path_with_suffix("_tfr.dat"))) return;
  file.line("nunit nchan   nevents       Q      PtP        xuV   xSigma   Gfit     Efit   Pfit  Ydat");
  refresh_cluster_snrs();
  const float s = uv_per_bit;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    const int32_t ch = unit_main_channel(k);
    const float k_d = drift_index(k);
    const float ptp = height_uv(k, ch);
    if (!unit_selected_for_measures(k, k_d)) continue;
    build(ampdist_template_deviations, k, ch);
    fit_amplitude_gaussian(s);
    find_shoulder_points(s);
    // In each pair of this structure index 0 is the left flank and index 1 the right;
    // bin_residuals gets the whole set for every bin.
    FlankFits f;
    float r = 0, e = 0;
    // A side without ten bins from the histogram's end to its shoulder gets
    // no straight line: its Efit values are the failure value.
    const bool left_line = left_shoulder_bin - histogram_low_bin + 1 >= 10;
    // Both end bins count: a shoulder at bin 31 and a last bin of 40 make 40 - 31 + 1 = 10 bins,
    // just enough, while a shoulder at 32 leaves 9 and no line.
    const bool right_line = histogram_high_bin - right_shoulder_bin + 1 >= 10;
    if (left_line) fit_left_flank_linear(s, f.linear_slope[0], f.linear_intercept[0], r, e);
    if (right_line) fit_right_flank_linear(s, f.linear_slope[1], f.linear_intercept[1], r, e);
    // The parabolic fits run on both sides even where the straight line was left out, so only the
    // Efit column depends on left_line and right_line.
    fit_left_flank(s, f.parabolic_slope[0], f.parabolic_intercept[0], e);
    fit_right_flank(s, f.parabolic_slope[1], f.parabolic_intercept[1], e);
    const float sigma = gauss_fit_sigma();
    const int32_t n_k = count_cluster_events(k);
    for (int32_t j = histogram_low_bin; j <= histogram_high_bin; ++j) {
      const bool in_flank = (j >= left_flank_end_bin && j <= left_shoulder_bin) ||
                            (j >= right_shoulder_bin && j <= right_flank_end_bin);
      // Only bins from a shoulder to the end of its flank, both included, are written. The centre
      // between the shoulders is passed over, and so are bins with fewer than 10 counts.
      if (!in_flank || amplitude_histogram[j] < 10) continue;
      const float x = bin_value(j, s);
      float gfit = 0, efit = 0, pfit = 0;
      bin_residuals(j, x, f, gfit, efit, pfit);
      // Bins from 0 upwards belong to the right line and negative bins to the left. Without a fit
      // that side of f still holds its initial values, so the residual computed from them is
      // replaced.
      if (!(j >= 0 ? right_line : left_line)) efit = fit_failure_value();
      FormattedLine l;
      l.i(k, 3).x(1).i(ch, 3).x(1).i(n_k, 5).x(1).f(k_d, 10, 2).f(ptp, 10, 2).f(x, 10, 2).f(x / sigma, 10, 2);
      l.f(gfit, 10, 2).f(efit, 10, 2).f(pfit, 10, 2).x(1).f(amplitude_histogram[j], 10, 0);
      file.line(l.str());
    }
  }
  leave_current_unit(n_clusters);
  if (file.close()) report_done("File of template flank residuals saved in " + file.path());
}

void export_matched_channel_units(int32_t sample_step) {
  if (n_clusters == 0) return;
  MeasureFile file;
  if (!file.open(recording_path_with_suffix("_mcu.dat"))) return;
  file.line(
      "nset nunit nchan   nevents     Q      PtP    chansd   chlwid   chrwid   chfpct chsdef chflef chlwef  chrwef "
      "unsdev  unlwid  unrwid  unfpcnt");
  refresh_cluster_snrs();
  const float s = uv_per_bit;
  const int32_t set = data_set_number(48);
  // Stays 0 until a unit on an unmasked channel is met, and then leave_current_unit changes
  // nothing.
  int32_t last_unit = 0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (masked(c)) continue;
    float p = 0, q = 0, e = 0, p2 = 0, q2 = 0, e2 = 0;
    // The type is set here by hand because build() has a fixed step of 1, while the raw values are
    // taken with the caller's sample_step.
    ampdist_analysis_type = ampdist_raw_values;
    int32_t channel = c, n_entered = 0;
    build_amplitude_histogram(0, false, channel, n_entered, sample_step);
    fit_amplitude_gaussian(s);
    const float chansd = gauss_fit_sigma();
    find_shoulder_points(s);
    fit_left_flank(s, p, q, e);
    fit_right_flank(s, p2, q2, e2);
    // The widths are taken out at once because p and p2 are reused by the next fits. All channel
    // measures are kept in locals for the same reason: the unit builds further down replace the
    // histogram they came from.
    const float chlwid = flank_width(p), chrwid = flank_width(p2);
    find_shoulder_points(s);
    float chfpct = 0;
    flank_excess_percent(s, chfpct);
    build(ampdist_event_free, 0, c);
    fit_amplitude_gaussian(s);
    const float chsdef = gauss_fit_sigma();
    find_shoulder_points(s);
    float chflef = 0;
    // Here the percentage is taken before the flank fits, so a single shoulder search serves both.
    flank_excess_percent(s, chflef);
    fit_left_flank(s, p, q, e);
    fit_right_flank(s, p2, q2, e2);
    const float chlwef = flank_width(p), chrwef = flank_width(p2);
    // The units are scanned once per channel, so the lines come out grouped by channel and each
    // unit appears at most once. A unit centred on a masked channel gets none.
    for (int32_t k = 1; k <= n_clusters; ++k) {
      if (unit_main_channel(k) != c) continue;
      // Recorded before the selection, so a rejected unit can also end up as the current one.
      last_unit = k;
      const float k_d = drift_index(k);
      const float ptp = height_uv(k, c);
      if (!unit_selected_for_measures(k, k_d)) continue;
      build(ampdist_template_deviations, k, c);
      fit_amplitude_gaussian(s);
      const float unsdev = gauss_fit_sigma();
      find_shoulder_points(s);
      fit_left_flank(s, p, q, e);
      fit_right_flank(s, p2, q2, e2);
      const float unlwid = flank_width(p), unrwid = flank_width(p2);
      find_shoulder_points(s);
      float unfpcnt = 0;
      flank_excess_percent(s, unfpcnt);
      FormattedLine l;
      l.i(set, 8).i(k, 8).i(c, 8).i(count_cluster_events(k), 8).x(1).f(k_d, 8, 3).x(1).f(ptp, 8, 0).x(1);
      // The order of this list is the order of the last twelve column titles; the two must be
      // changed together.
      for (float v : {chansd, chlwid, chrwid, chfpct, chsdef, chflef, chlwef, chrwef, unsdev, unlwid, unrwid, unfpcnt})
        l.f(v, 10, 2).x(1);
      file.line(l.str());
    }
  }
  leave_current_unit(last_unit);
  if (file.close()) report_done("File of matched channel and unit data saved in " + file.path());
}
