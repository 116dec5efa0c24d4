// High and low response pairs of all units, written to two text files.
#include "acf/hi_lo_all_units.h"

#include <algorithm>
#include <cmath>

#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/unit_acf.h"
#include "acf/unit_pair_analyses.h"
#include "analyses/analysis_services.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "numerics/edit_descriptors.h"
#include "numerics/line_fits.h"
#include "numerics/statistics.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"

// Splits the time windows of each eligible unit at the median window response, sums the histograms
// of both groups, and fits the high values against the low ones bin by bin. One function handles a
// single unit and reports through `pass` whether both groups were large enough; the driver loops
// over the units and turns each passing fit into fixed-width text lines. Units have to be handled
// one at a time, because each call refills the shared image rows and sets the global bin range.
// Both texts are collected in memory and written after the last unit.
HiLoUnitFit get_hi_lo_histograms(int32_t k) {
  HiLoUnitFit fit;
  const int32_t n_w = fill_acf_image_rows(k);
  const int32_t first = 0, last = acf_last_bin_for(acf_log_bin_width);
  acf_first_bin = first;
  acf_last_bin = last;
  if (n_w < 1) return fit;
  // A window's response is the sum of its histogram row, not its spike count, so the split can
  // differ from one made by firing rate.
  std::vector<float> response(std::size_t(n_w), 0.0f);
  for (int32_t w = 1; w <= n_w; ++w)
    for (int32_t b = first; b <= last; ++b) response[std::size_t(w - 1)] += acf_image_at(b, w);
  std::vector<float> scratch = response;
  const float median = median_of(scratch.data(), n_w);
  AcfHistogram low, high;
  float low_total = 0.0f, high_total = 0.0f;
  for (int32_t w = 1; w <= n_w; ++w) {
    const float rw = response[std::size_t(w - 1)];
    const bool is_high = rw > median;
    AcfHistogram& h = is_high ? high : low;
    for (int32_t b = first; b <= last; ++b) h(b) += acf_image_at(b, w);
    float& total = is_high ? high_total : low_total;
    // The fraction is dropped at every step, not once at the end: responses 2.6 and 2.6 give 2 and
    // then 4, not 5.
    total = std::trunc(total + rw);
  }
  // Both groups must reach the minimum, which is tested on the summed responses. A unit whose
  // windows all respond equally has an empty high group and fails for any positive minimum. On
  // failure x and y stay empty.
  if (low_total < float(acf_min_spikes) || high_total < float(acf_min_spikes)) return fit;
  fit.pass = true;
  if (acf_normalise_functions) {
    platform::run_log_write("normalising ");
    for (AcfHistogram* h : {&low, &high}) {
      float sum = 0.0f;
      for (int32_t b = first; b <= last; ++b) sum += (*h)(b);
      if (sum > 0.0f)
        for (float& v : h->v) v = v * 100.0f / sum;
    }
  }
  const int32_t n = last - first + 1;
  for (int32_t b = first; b <= last; ++b) {
    fit.x.push_back(low(b));
    fit.y.push_back(high(b));
  }
  bw_regr(fit.x.data(), fit.y.data(), n, fit.slope, fit.r, fit.intercept);
  std::vector<float> ones(std::size_t(n), 1.0f);
  float a = 0, b = 0, siga = 0, sigb = 0, chi2 = 0, q = 0;
  // A successful fit with errors in both coordinates replaces slope and intercept; otherwise the
  // bw_regr values stand. r comes from bw_regr in either case.
  if (fitexy(fit.x.data(), fit.y.data(), n, ones.data(), ones.data(), a, b, siga, sigb, chi2, q)) {
    fit.intercept = a;
    fit.slope = b;
  }
  return fit;
}

// Fixed columns of 1, 4, 6, 7 and 9 characters with two blanks between them, 35 in all. Programs
// reading the file by column depend on these widths.
std::string hi_lo_correlation_line(char digit, int32_t k, float slope, float r, float scaled_intercept) {
  return FormattedLine()
      .a(std::string(1, digit), 1)
      .x(2)
      .i(k, 4)
      .x(2)
      .f(slope, 6, 3)
      .x(2)
      .f(r, 7, 3)
      .x(2)
      .f(scaled_intercept, 9, 3)
      .str();
}

// Same layout idea with 57 characters: the digit, two 4-wide integers and four 9-wide reals.
std::string hi_lo_residual_line(char digit, int32_t k, int32_t i, float x, float x_scaled, float residual, float xmax) {
  return FormattedLine()
      .a(std::string(1, digit), 1)
      .x(2)
      .i(k, 4)
      .x(2)
      .i(i, 4)
      .x(2)
      .f(x, 9, 3)
      .x(2)
      .f(x_scaled, 9, 3)
      .x(2)
      .f(residual, 9, 3)
      .x(2)
      .f(xmax, 9, 3)
      .str();
}

int32_t acf_hi_lo_all_units(std::string* correlations_path, std::string* residuals_path) {
  // The second character of the recording's file name labels the results: "R1 - m065_PFC.tsf"
  // gives '1' and files starting with "R1".
  const char digit = file_name_second_char(recording_file_path);
  const std::string stem = std::string("R") + digit;
  const std::string correlations_name = stem + " - response pair correlations.dat";
  const std::string residuals_name = stem + " - response pair residuals.dat";
  std::string correlations, residuals;
  int32_t written = 0;
  const int32_t n = n_clusters;
  for (int32_t k = 1; k <= n; ++k) {
    if (!acf_unit_eligible(k)) continue;
    const HiLoUnitFit fit = get_hi_lo_histograms(k);
    if (!fit.pass) {
      platform::run_log_write(list_directed("Not enough spikes for unit", k));
      continue;
    }
    // The largest low value sets the scale: with xmax = 40, s is 2.5 and an x of 10 is also
    // written as 25.
    float xmax = 0.0f;
    for (float v : fit.x) xmax = std::max(xmax, v);
    // Without a positive low-response value there is nothing to scale to:
    // the values are written unscaled.
    const float s = xmax > 0.0f ? 100.0f / xmax : 1.0f;
    const float a_scaled = fit.intercept * s;
    const std::string line = hi_lo_correlation_line(digit, k, fit.slope, fit.r, a_scaled);
    correlations += line + "\n";
    platform::run_log_write(line);
    for (std::size_t i = 0; i < fit.x.size(); ++i) {
      const float residual = (fit.y[i] - a_scaled) - fit.slope * fit.x[i];
      platform::run_log_write(list_directed(int32_t(i + 1), residual, fit.x[i]));
      // Bins are numbered from 1 in the file, so bin 0 appears as 1.
      residuals += hi_lo_residual_line(digit, k, int32_t(i + 1), fit.x[i], fit.x[i] * s, residual, xmax) + "\n";
    }
    ++written;
  }
  acf_hist_normalise = true;
  // Holds references to the local strings above, so an Out must not outlive this function.
  struct Out {
    const std::string& name;
    const std::string& text;
    std::string* path_out;
  };
  // The files are written independently, so a failure of the first does not stop the second. A
  // caller's path is emptied on failure, and a null pointer means the path is not wanted. With no
  // passing unit the texts are empty but are still written.
  for (const Out& o : {Out{correlations_name, correlations, correlations_path},
                       Out{residuals_name, residuals, residuals_path}}) {
    const std::string path = acf_result_file_path(o.name);
    std::string error;
    const bool ok = platform::write_file(path, o.text, error);
    platform::run_log_write(ok ? "Data saved in file " + o.name : o.name + " not written: " + error);
    if (o.path_out != nullptr) *o.path_out = ok ? path : std::string();
  }
  // Counts the units that passed, whether or not the files could be written.
  return written;
}
