// Channel amplitude measure files (amplitude distribution tool).
#include "analyses/channel_measure_files.h"

#include <cmath>
#include <string>

#include "analyses/ampdist_state.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/amplitude_measures.h"
#include "analyses/linear_flank_fits.h"
#include "analyses/noise_gaussian_fits.h"
#include "core/cluster_events.h"
#include "core/recording_model.h"
#include "detection/detection_settings.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

namespace {

// Writes text tables of amplitude measures, in most of them one row per unmasked channel and in
// the residual files one row per histogram bin. For each channel the shared amplitude histogram is
// rebuilt, the noise Gaussian is fitted, and where flanks are measured the shoulders are searched
// and the flanks fitted. These steps pass their results on through shared state, so their order
// matters and each channel overwrites the one before. A file that cannot be opened ends the export
// before any channel is processed.
void log(const std::string& line) { platform::run_log_write(line); }

// Channels of the files: 1..n_channels, or the ten LFP channels.
int32_t last_channel() { return ampdist_analysis_type == ampdist_lfp_values ? 10 : n_channels; }

// The range test guards the table lookup; a channel number outside 1..max_channels counts as
// unmasked.
bool masked(int32_t c) { return c >= 1 && c <= max_channels && channel_masked[c]; }

int32_t build_for_channel(int32_t c, int32_t sample_step) {
  // The builder gets a local copy of the channel number, so the caller's loop variable stays out
  // of its reach.
  int32_t channel = c, n_entered = 0;
  build_amplitude_histogram(0, false, channel, n_entered, sample_step);
  return n_entered;
}

// With the tag restriction on, suffix is ignored and the name is built from the tag: tag "N2" with
// tag_end "S.dat" gives "_N2S.dat" after the recording's name.
std::string tagged_or(const char* suffix, const char* tag_end) {
  if (ampdist_use_only_tag)
    return recording_path_with_suffix("_" + file_name_tag(selected_annotation_tag) + tag_end);
  return recording_path_with_suffix(suffix);
}

}  // namespace

void export_channel_deviation_measures(float scale, int32_t sample_step) {
  const bool lfp = ampdist_analysis_type == ampdist_lfp_values;
  MeasureFile file;
  if (!file.open(tagged_or(lfp ? "_lfp.dat" : "_vdm.dat", "S.dat"))) return;
  file.line(
      "set nchan events  mnoise    xpos    ypos     sigma   lTemp   rTemp         VSL       VSR   lcor   rcor      lpcnt  "
      "   rpcnt     fpcnt   Lsigma  Rsigma  Lpfit  Rpfit  Llfit  Rlfit");
  std::vector<int32_t> channels;
  // A tag-restricted export covers the current channel alone. If that channel is masked the list
  // stays empty and the file holds just its heading.
  if (ampdist_use_only_tag) {
    if (!masked(current_channel)) channels.push_back(current_channel);
  } else {
    for (int32_t c = 1; c <= last_channel(); ++c)
      if (!masked(c)) channels.push_back(c);
  }
  // Offset 64 numbers data sets by capital letter: 'A' has code 65 and gives 1, 'B' gives 2.
  const int32_t set = data_set_number(64);
  for (int32_t c : channels) {
    // Events are not counted under the tag restriction; the column then holds 0.
    int32_t events = ampdist_use_only_tag ? 0 : count_channel_events(c);
    build_for_channel(c, sample_step);
    fit_amplitude_gaussian(scale);
    find_shoulder_points(scale);
    float aL, bL, rL, eL, aR, bR, rR, eR, pL, qL, epL, pR, qR, epR;
    fit_left_flank_linear(scale, aL, bL, rL, eL);
    fit_right_flank_linear(scale, aR, bR, rR, eR);
    fit_left_flank(scale, pL, qL, epL);
    fit_right_flank(scale, pR, qR, epR);
    float lpcnt = 0, rpcnt = 0, fpcnt = 0;
    non_gaussian_percentages(scale, lpcnt, rpcnt);
    // flank_excess_percent does not search for the shoulders itself, so they are set afresh here.
    // The VSL and VSR columns below read the same shoulder bins.
    find_shoulder_points(scale);
    flank_excess_percent(scale, fpcnt);
    const float sigma = gauss_fit_sigma();
    const ChannelXY xy = c >= 1 && c <= max_channels ? channel_xy[c] : ChannelXY{};
    FormattedLine l;
    l.i(set, 2).x(2).i(c, 4).x(2).i(events, 6).x(2).f(channel_noise_uv(c), 6, 2).x(2).i(xy.x, 6).x(2).i(xy.y, 6).x(2);
    l.f(sigma, 8, 3).x(2).a(temperature_text(aL), 6).x(2).a(temperature_text(aR), 6).x(2);
    // Shoulder positions are written in units of the Gaussian's sigma: a shoulder at -30 µV with a
    // sigma of 10 µV gives -3.00.
    l.f(bin_value(left_shoulder_bin, scale) / sigma, 8, 2).f(bin_value(right_shoulder_bin, scale) / sigma, 8, 2).x(2);
    l.a(real_text(rL, 6), 6).x(1).a(real_text(rR, 6), 6).x(1);
    l.f(lpcnt, 10, 3).f(rpcnt, 10, 3).f(fpcnt, 10, 3).x(1);
    l.f(flank_width(pL), 8, 2).f(flank_width(pR), 8, 2).x(1);
    l.a(real_text(epL, 6), 6).x(1).a(real_text(epR, 6), 6).x(1).a(real_text(eL, 6), 6).x(1).a(real_text(eR, 6), 6);
    file.line(l.str());
  }
  // Success goes to the run log alone, without the box the other exports show.
  if (file.close()) log(list_directed("Data saved in " + file.path()));
}

void export_channel_flank_residuals(float scale, int32_t sample_step) {
  const bool lfp = ampdist_analysis_type == ampdist_lfp_values;
  MeasureFile file;
  if (!file.open(tagged_or(lfp ? "LFPR.dat" : "_cfr.dat", "R.dat"))) return;
  file.line("nchan    xuV   xsigma   Gfit     Efit   Pfit  Ydat");
  log(list_directed("starting export"));
  for (int32_t c = 1; c <= last_channel(); ++c) {
    log(list_directed(c));
    log(list_directed(histogram_low_bin, histogram_high_bin));
    if (masked(c)) continue;
    build_for_channel(c, sample_step);
    fit_amplitude_gaussian(scale);
    find_shoulder_points(scale);
    // Both flanks need more than 10 bins, shoulder included, or the channel gets no rows. With a
    // lowest bin of -50, a left shoulder at -41 makes 10 bins and is skipped; one at -40 makes 11
    // and passes.
    if (left_shoulder_bin - histogram_low_bin + 1 <= 10 || histogram_high_bin - right_shoulder_bin + 1 <= 10) continue;
    FlankFits f;
    // Takes the fit-quality outputs, which this file does not report; each fit overwrites them.
    float r = 0, e = 0;
    fit_left_flank_linear(scale, f.linear_slope[0], f.linear_intercept[0], r, e);
    fit_right_flank_linear(scale, f.linear_slope[1], f.linear_intercept[1], r, e);
    fit_left_flank(scale, f.parabolic_slope[0], f.parabolic_intercept[0], e);
    fit_right_flank(scale, f.parabolic_slope[1], f.parabolic_intercept[1], e);
    const float sigma = gauss_fit_sigma();
    for (int32_t j = histogram_low_bin; j <= histogram_high_bin; ++j) {
      // Bins between the two shoulders belong to the Gaussian core and are left out, as are those
      // beyond the flank ends.
      bool in_flank = (j >= left_flank_end_bin && j <= left_shoulder_bin) ||
                      (j >= right_shoulder_bin && j <= right_flank_end_bin);
      // Residuals are percentages of the bin's own count, so sparse bins would scatter widely and
      // an empty one would divide by zero.
      if (!in_flank || amplitude_histogram[j] < 10) continue;
      float x = bin_value(j, scale), gfit, efit, pfit;
      bin_residuals(j, x, f, gfit, efit, pfit);
      FormattedLine l;
      l.i(c, 3).x(1).f(x, 10, 2).f(x / sigma, 10, 2).f(gfit, 10, 2).f(efit, 10, 2).f(pfit, 10, 2).x(1);
      l.f(amplitude_histogram[j], 10, 0);
      file.line(l.str());
    }
  }
  if (file.close()) report_done("File of channel flank residuals saved in " + file.path());
}

void export_channel_gaussian_residuals(float scale, int32_t sample_step) {
  MeasureFile file;
  if (!file.open(recording_path_with_suffix("_gsr.dat"))) return;
  file.line("set nchan xGauss pcnt");
  // Offset 48 is the code of '0', so here the data set is numbered by digit: '3' gives 3. The
  // deviation measures use 64, for letters.
  const int32_t set = data_set_number(48);
  for (int32_t c = 1; c <= last_channel(); ++c) {
    if (masked(c)) continue;
    log(list_directed("Exporting channel ", c));
    build_for_channel(c, sample_step);
    fit_amplitude_gaussian(scale);
    const float sigma = gauss_fit_sigma();
    for (int32_t j = -max_ea_bins; j <= max_ea_bins; ++j) {
      float x = bin_value(j, scale);
      // Keeps the core within three sigma, limits included: a sigma of 10 µV keeps bins from -30
      // to 30 µV.
      if (std::fabs(x) > 3.0f * sigma) continue;
      float n = float(amplitude_histogram[j]);
      // The excess is relative to the observed count, not the fitted one: 200 counted where the
      // Gaussian predicts 150 gives 25 percent.
      float gfit = 100.0f * (n - noise_gaussian_at(x)) / n;
      FormattedLine l;
      l.i(set, 2).x(1).i(c, 6).x(2).f(x / sigma, 9, 3).x(1).f(gfit, 9, 3);
      file.line(l.str());
    }
  }
  if (file.close()) report_done("Channel goodness of fit measures saved");
}

void export_event_free_noise_measures() {
  MeasureFile file;
  if (!file.open(recording_folder_file("event_free_noise_measures.dat"))) return;
  file.line("nchan Ltemp  Rtemp   npts sigma mnoise nchan");
  // The analysis type is shared state, not an argument of the builder. It is set after the file
  // has opened, so a failed open leaves the user's choice alone; otherwise the new type stays set
  // after the export.
  ampdist_analysis_type = ampdist_event_free;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (masked(c)) continue;
    int32_t n_entered = build_for_channel(c, 1);
    // The fits here take uv_per_bit as their scale, where the exports above use the scale their
    // caller passes.
    fit_amplitude_gaussian(uv_per_bit);
    find_shoulder_points(uv_per_bit);
    float aL, bL, rL, eL, aR, bR, rR, eR;
    fit_left_flank_linear(uv_per_bit, aL, bL, rL, eL);
    fit_right_flank_linear(uv_per_bit, aR, bR, rR, eR);
    FormattedLine l;
    l.i(c, 6).x(2).f(1.0f / aL, 8, 3).x(1).f(1.0f / aR, 8, 3).x(1).i(n_entered, 10).x(1).f(0.0, 8, 3).x(1);
    l.f(channel_noise_uv(c), 8, 3).x(1).f(rL, 8, 3).x(1).f(rR, 8, 3);
    file.line(l.str());
  }
  if (file.close()) report_done("Event free noise measures saved");
}

void export_channel_noise_measures() {
  MeasureFile file;
  if (!file.open(recording_folder_file("channel_noise_measures.dat"))) return;
  file.line("nchan Ltemp  Rtemp   npts sigma flank% mnoise  fitl  fitr");
  ampdist_analysis_type = ampdist_raw_values;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (masked(c)) continue;
    const int32_t n_entered = build_for_channel(c, 1);
    fit_amplitude_gaussian(uv_per_bit);
    find_shoulder_points(uv_per_bit);
    float flank = 0.0f;
    // The result comes first and the scale second, the reverse of flank_excess_percent. Both are
    // floats, so a swapped call could still compile.
    shoulders_and_flank_excess_percent(flank, uv_per_bit);
    find_shoulder_points(uv_per_bit);
    float aL, bL, rL, eL, aR, bR, rR, eR;
    fit_left_flank_linear(uv_per_bit, aL, bL, rL, eL);
    fit_right_flank_linear(uv_per_bit, aR, bR, rR, eR);
    FormattedLine l;
    l.i(c, 6).x(2).f(1.0f / aL, 8, 3).f(1.0f / aR, 8, 3).x(1).i(n_entered, 10).x(2).f(0.0, 8, 3);
    l.x(2).f(flank, 8, 3).x(2).f(channel_noise_uv(c), 8, 3).x(2).f(eL, 8, 3).x(2).f(eR, 8, 3);
    file.line(l.str());
  }
  // close shows its own message box on failure, so the success box must depend on its result.
  if (file.close()) report_done("Channel noise measures saved");
}
