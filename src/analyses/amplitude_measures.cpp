// The Export button of the amplitude tool and the shared parts of its
// measure files.
#include "analyses/amplitude_measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/analysis_services.h"
#include "analyses/channel_measure_files.h"
#include "analyses/event_times.h"
#include "analyses/noise_gaussian_fits.h"
#include "analyses/unit_measure_files.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/srf_records.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "detection/event_peak_to_peak.h"
#include "numerics/edit_descriptors.h"
#include "numerics/file_names.h"
#include "numerics/number_to_text.h"
#include "platform/platform.h"

namespace {

// Holds the Export action of the amplitude tool and the calculations and file handling that its
// measure writers share. The dialog overload copies the controls into shared settings and a
// MeasureExport, and the request overload then picks a writer by measure kind and analysis type.
// The percentages and residuals work on the current amplitude_histogram, Gaussian fit and shoulder
// bins, so those must be up to date before they are called. MeasureFile wraps one output file from
// open through line to close and shows at most one failure message for each opening.
void log(const std::string& line) { platform::run_log_write(line); }

// Evaluates the most recent noise fit in µV: the full amplitude at the mean and about 0.61 of it
// one sigma away. Sigma must not be zero.
float gaussian_at(float x) {
  float d = x - gauss_fit_mean();
  float s = gauss_fit_sigma();
  return gauss_fit_amplitude() * std::exp(-(d * d) / (2.0f * s * s));
}

void cannot_export(const std::string& text) {
  platform::message_box(text, "Can't export", platform::mb_ok | platform::mb_icon_warning);
}

// Controls of dialog 168 that Export reads.
enum : int {
  // These numbers repeat those of AmpdistControl, so a control renumbered there has to be changed
  // here as well.
  id_use_combo = 1018,
  id_sample_step_spin = 1011,
  id_channel_spin = 1036,
  id_masked_check = 1200,
  id_deviation_radio = 1001,
  id_flank_radio = 1003,
  id_gaussian_radio = 1181,
  id_matched_radio = 1184,
  id_truncation_check = 1069,
  id_use_only_check = 1133,
  id_tag_combo = 1023,
};

}  // namespace

// The reciprocal of the slope, so 0.05 gives 20. A flat flank has no finite value and is reported
// as 0, where temperature_text prints a star in the same six-character width.
float flank_temperature(float slope) { return slope == 0.0f ? 0.0f : 1.0f / slope; }

std::string temperature_text(float slope) {
  if (slope == 0.0f) return "     *";
  return real_text(1.0f / slope, 6);
}

// Converts the quadratic coefficient of a log10 parabola into a Gaussian sigma: 10^(p·x²) equals
// exp(-x²/(2s²)) when s² = -1/(2·p·ln 10), and 2.3025851 is ln 10. A p of -0.00217 gives about 10.
// p must be negative, otherwise there is no real root.
float flank_width(float p) { return std::sqrt(-1.0f / (2.0f * p * 2.3025851f)); }

float channel_noise_uv(int32_t c) {
  if (c < 1 || c > max_channels) return 0.0f;
  return channel_noise[c] * uv_per_bit;
}

float noise_gaussian_at(float x) { return gaussian_at(x); }

// The count of bin j must not be zero, since all three residuals are percentages of it: 200 counts
// against a Gaussian of 150 give 25. Bin 0 belongs to the right side. The linear flank is compared
// alone, whereas the parabolic one is added to the Gaussian first.
void bin_residuals(int32_t j, float x, const FlankFits& f, float& gfit, float& efit, float& pfit) {
  const int side = j >= 0 ? 1 : 0;
  const float n = float(amplitude_histogram[j]);
  const float g = gaussian_at(x);
  const float e = std::pow(10.0f, f.linear_intercept[side] - f.linear_slope[side] * x);
  const float p = std::pow(10.0f, f.parabolic_slope[side] * x * x + f.parabolic_intercept[side]);
  gfit = 100.0f * (n - g) / n;
  efit = 100.0f * (n - e) / n;
  pfit = 100.0f * (n - (p + g)) / n;
}

std::string recording_path_with_suffix(const std::string& suffix) {
  std::string path = recording_file_path.substr(0, recording_file_path.find('\0'));
  while (!path.empty() && path.back() == ' ') path.pop_back();
  if (path.empty()) return "";
  size_t start = file_name_start(path);
  // A dot that belongs to a folder name is no extension; in that case the suffix is appended to
  // the whole path.
  size_t dot = path.rfind('.');
  std::string name = (dot == std::string::npos || dot < start) ? path + suffix : path.substr(0, dot) + suffix;
  // A result equal to the recording's own path is refused, so the measures cannot replace the
  // recording. MeasureFile::open turns the empty string into a message.
  return name == path ? std::string() : name;
}

std::string recording_folder_file(const std::string& name) {
  std::string path = recording_file_path.substr(0, recording_file_path.find('\0'));
  return path.substr(0, file_name_start(path)) + name;
}

// Anything but ASCII letters and digits becomes an underscore, so a tag padded with a blank, such
// as "R ", gives "R_".
std::string file_name_tag(const std::string& tag) {
  std::string t = tag;
  for (char& c : t)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return t;
}

int32_t data_set_number(int32_t offset) {
  // The character code less the offset: 'c' is 99, so an offset of 96 gives 3. The unsigned cast
  // keeps codes above 127 from turning negative.
  return int32_t(static_cast<unsigned char>(file_name_second_char(recording_file_path))) - offset;
}

void flank_excess_percent(float scale, float& percentage) {
  float total = 0.0f, excess = 0.0f;
  for (int32_t j = -max_ea_bins; j <= max_ea_bins; ++j) {
    float n = float(amplitude_histogram[j]);
    total += n;
    // Both shoulder bins count as centre here and add only to the total. An empty flank bin still
    // contributes, lowering the excess by the Gaussian's value there.
    if (j >= left_shoulder_bin && j <= right_shoulder_bin) continue;
    float x = bin_value(j, scale), g = gaussian_at(x);
    excess += n - g;
    if (n != 0.0f && excess < 0.0f) log(list_directed(j, x, excess, n, g));
  }
  percentage = total > 0.0f ? 100.0f * excess / total : 0.0f;
}

void shoulders_and_flank_excess_percent(float& percentage, float scale) {
  // The shoulder search must run first, because the percentage reads the shoulder bins to decide
  // where the flanks begin.
  find_shoulder_points(scale);
  flank_excess_percent(scale, percentage);
}

// Unlike flank_excess_percent, the shoulder bins belong to the flanks here and empty bins are
// skipped. Each side is divided by its own half of the histogram, bins below 0 and bins from 0 up,
// so 30 excess counts among 600 on the left give 5 percent.
void non_gaussian_percentages(float scale, float& left, float& right) {
  float left_sum = 0.0f, right_sum = 0.0f, left_total = 0.0f, right_total = 0.0f;
  if (left_shoulder_bin >= -max_ea_bins)
    for (int32_t j = -max_ea_bins; j <= left_shoulder_bin && j <= max_ea_bins; ++j) {
      float n = float(amplitude_histogram[j]);
      if (n == 0.0f) continue;
      float g = gaussian_at(bin_value(j, scale));
      left_sum += n - g;
      if (left_sum < 0.0f) log(list_directed(j, 0.0f, left_sum, n, g));
    }
  if (right_shoulder_bin <= max_ea_bins)
    for (int32_t j = std::max(right_shoulder_bin, -max_ea_bins); j <= max_ea_bins; ++j) {
      float n = float(amplitude_histogram[j]);
      if (n == 0.0f) continue;
      right_sum += n - gaussian_at(bin_value(j, scale));
    }
  for (int32_t j = -max_ea_bins; j <= -1; ++j) left_total += float(amplitude_histogram[j]);
  for (int32_t j = 0; j <= max_ea_bins; ++j) right_total += float(amplitude_histogram[j]);
  left = left_total > 0.0f ? 100.0f * left_sum / left_total : 0.0f;
  right = right_total > 0.0f ? 100.0f * right_sum / right_total : 0.0f;
}

void isi_height_r_value(int32_t unit, float& r) {
  std::vector<int32_t> list;
  list_cluster_events(unit, list);
  const int32_t m = int32_t(list.size());
  // This changes the shared current_channel, which the height helper below reads, and leaves it on
  // the unit's main channel.
  current_channel = unit_main_channel(unit);
  double c = 0, sum = 0, sumsq = 0;
  auto height = [](int32_t e) { return event_height_on(e, current_channel); };
  for (int32_t i = 0; i + 1 < m && current_channel >= 1; ++i) {
    int32_t e1 = list[size_t(i)], e2 = list[size_t(i + 1)];
    int64_t t1, t2;
    if (event_times_from_time_stamps()) {
      t1 = event_record_time_stamp_ms(e1);
      t2 = event_record_time_stamp_ms(e2);
    } else {
      t1 = plain_time_ms(event_time[e1]);
      t2 = plain_time_ms(event_time[e2]);
    }
    const int64_t d = t2 - t1;
    // Only neighbouring spikes 2 to 10 ms apart form a pair. The test also drops pairs whose times
    // run backwards.
    if (d <= 1 || d > 10) continue;
    int32_t h1 = height(e1);
    if (h1 == 0) continue;  // no ratio to a spike of no height
    // Second height as a percentage of the first: 200 followed by 180 gives 90.
    double p = 100.0 * height(e2) / h1;
    c += 1;
    sum += p;
    sumsq += p * p;
  }
  float pave = 0.0f, psdev = 0.0f, pct = 0.0f;
  r = 0.0f;
  // The sample deviation divides by c - 1 and so needs two pairs. The max absorbs a slightly
  // negative rounding result. A mean of 90 with a deviation of 5 gives r = -2, so negative values
  // mean that the second spike tends to be smaller.
  if (c > 1) {
    pave = float(sum / c);
    psdev = float(std::sqrt(std::max((sumsq - sum * sum / c) / (c - 1), 0.0)));
    r = psdev > 0.0f ? (pave - 100.0f) / psdev : 0.0f;
    pct = float(100.0 * c / m);
  }
  const std::string stars(23, '*');
  log(list_directed(stars));
  log(list_directed("             pave, psdev=", pave, psdev));
  log(list_directed("             ISI R value=", r));
  log(list_directed("             percent within 10 msecs=", pct));
  log(list_directed(stars));
}

bool MeasureFile::open(const std::string& path) {
  path_ = path;
  reported_ = false;
  if (path.empty()) {
    cannot_export("No file name beside the recording can be formed for the measures");
    reported_ = true;
    return false;
  }
  if (!writer_.open(path)) {
    cannot_export("The measures cannot be written: " + writer_.error());
    reported_ = true;
    return false;
  }
  return true;
}

void MeasureFile::line(const std::string& text) {
  // Lines after a failed open are ignored, so writers can run through without testing each call.
  if (!writer_.is_open()) return;
  writer_.write(text);
  writer_.write("\n");
}

bool MeasureFile::close() {
  // The user has already seen a message for this file, so the failure is returned without a second
  // one.
  if (reported_) return false;
  if (!writer_.is_open() || !writer_.commit()) {
    cannot_export("The measures were not saved: " + writer_.error());
    reported_ = true;
    return false;
  }
  return true;
}

void report_done(const std::string& text) {
  platform::message_box(text, "Done it", platform::mb_ok | platform::mb_icon_warning);
}

bool amplitude_export_has_writer(int32_t analysis_type, MeasureKind kind) {
  // Matched units do not depend on the analysis type, so this test precedes the switch, as it does
  // in export_amplitude_measures.
  if (kind == MeasureKind::matched_channel_units) return true;
  switch (analysis_type) {
    case ampdist_raw_values:
    case ampdist_lfp_values:
    case ampdist_event_free:
    case ampdist_sorted_unit: return true;
    case ampdist_template_deviations: return kind != MeasureKind::gaussian_residuals;
    default: return false;
  }
}

void export_amplitude_measures(const MeasureExport& request) {
  if (request.kind == MeasureKind::matched_channel_units) {
    export_matched_channel_units(request.sample_step);
    return;
  }
  if (!amplitude_export_has_writer(ampdist_analysis_type, request.kind)) return;
  const bool gaussian = request.kind == MeasureKind::gaussian_residuals;
  const bool flank = request.kind == MeasureKind::flank_residuals;
  switch (ampdist_analysis_type) {
    case ampdist_raw_values:
    case ampdist_lfp_values: {
      float scale = uv_per_bit;
      if (ampdist_analysis_type == ampdist_lfp_values) {
        if (n_lfp_samples == 0) {
          cannot_export("There are no LFP values in memory");
          return;
        }
        // The readers keep the LFP records' count, rate and scale, not
        // their values: there is nothing to measure.
        cannot_export("The LFP values of this recording are not kept in memory");
        return;
      }
      if (gaussian)
        export_channel_gaussian_residuals(scale, request.sample_step);
      else if (flank)
        export_channel_flank_residuals(scale, request.sample_step);
      else
        export_channel_deviation_measures(scale, request.sample_step);
      break;
    }
    case ampdist_event_free: export_event_free_noise_measures(); break;
    case ampdist_sorted_unit: export_unit_noise_measures(); break;
    case ampdist_template_deviations:
      if (flank) {
        export_template_flank_residuals();
      } else {
        log(list_directed("Exporting template deviation measures"));
        export_template_deviation_measures(uv_per_bit);
      }
      break;
    default: break;
  }
}

MeasureKind selected_measure_kind(const platform::Dialog& d) {
  if (d.get_logical(id_flank_radio)) return MeasureKind::flank_residuals;
  if (d.get_logical(id_gaussian_radio)) return MeasureKind::gaussian_residuals;
  if (d.get_logical(id_matched_radio)) return MeasureKind::matched_channel_units;
  // With none of the three tested buttons set, the deviation measures are the default.
  return MeasureKind::deviation_measures;
}

void export_amplitude_measures(platform::Dialog& d) {
  ampdist_correct_truncation = d.get_logical(id_truncation_check);
  int32_t type = d.get_int(id_use_combo);
  // An empty or invalid choice keeps the analysis type that was set before.
  if (type >= 1 && type <= n_ampdist_analysis_types) ampdist_analysis_type = type;
  MeasureExport request;
  request.kind = selected_measure_kind(d);
  ampdist_use_only_tag = d.get_logical(id_use_only_check);
  if (ampdist_use_only_tag) {
    int32_t sel = d.get_int(id_tag_combo);
    auto items = d.get_items(id_tag_combo);
    std::string tag = sel >= 1 && sel <= int32_t(items.size()) ? items[size_t(sel - 1)] : std::string();
    // The tag is brought to exactly two characters, the form in which histogram_raw_samples
    // compares it with the stage. Without a valid list selection it becomes two blanks.
    tag.resize(2, ' ');
    selected_annotation_tag = tag;
  }
  set_setting(current_channel, d.get_int(id_channel_spin));
  // The channel number indexes the mask array, so a value outside its range leaves the check box
  // as it is.
  if (current_channel >= 1 && current_channel <= max_channels)
    d.set_logical(id_masked_check, channel_masked[current_channel]);
  request.sample_step = std::max(d.get_int(id_sample_step_spin), 1);
  export_amplitude_measures(request);
}
