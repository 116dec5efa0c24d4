// Image rows of a unit over time, interval distributions over time and the
// temporal-order check of the autocorrelation tool.
#include "acf/acf_time_image.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"

namespace {

// The window count before the empty windows are left out, over a
// recording of `span` samples on the tool's clock.
int32_t windows_by_length(float window_s, int32_t span) {
  // The comparison is negated so that a NaN window length also gives no windows, as zero and
  // negative lengths do.
  if (sampling_frequency <= 0 || !(window_s > 0.0f)) return 0;
  // The integer division drops a started second: 3,216,000 samples at 32,000 Hz count as 100 s,
  // and with 30 s windows n is 4.33, so 4 windows.
  const float seconds = float(span / sampling_frequency);
  const float n = seconds / window_s + 1.0f;
  // Capped while still a float, because a very short window can give a count that int32_t cannot
  // hold.
  if (!(n < float(acf_max_windows))) return acf_max_windows;
  return std::max(0, int32_t(n));
}

}  // namespace

std::vector<AcfWindow> acf_time_windows(float window_s) {
  const int32_t span = acf_n_samples();
  std::vector<AcfWindow> w(std::size_t(windows_by_length(window_s, span)));
  int32_t start = 1;
  for (AcfWindow& x : w) {
    x.first = start;
    // Compared as a float before the conversion, so an end far past the recording becomes span and
    // cannot overflow. Since last is exclusive and the next window starts on it, a spike on the
    // boundary falls only in the later window.
    const float end = float(sampling_frequency) * window_s + float(start);
    x.last = end >= float(span) ? span : int32_t(end);
    start = x.last;
  }
  // A recording a whole number of windows long would get one more window
  // that starts at its last sample and holds no spike; as a row of zeros
  // it would widen every bin's scatter across the windows.
  while (!w.empty() && w.back().first >= span) w.pop_back();
  return w;
}

int32_t acf_window_count(float window_s) { return int32_t(acf_time_windows(window_s).size()); }

int32_t acf_unit_window_rows(int32_t k, std::vector<float>& rows, std::vector<int32_t>* n_spikes) {
  const std::vector<AcfWindow> windows = acf_time_windows(acf_time_window);
  const int32_t n_w = int32_t(windows.size());
  // Sized and zeroed before the early return, so the array matches the returned count; bins
  // outside the range filled below stay 0.
  rows.assign(std::size_t(n_w) * acf_n_bins, 0.0f);
  if (n_spikes != nullptr) n_spikes->assign(std::size_t(n_w), 0);
  AcfParams p = acf_params_now();
  p.hist_normalise = acf_normalise_across_time;
  const int32_t first_bin = 0, last_bin = acf_last_bin_for(p.log_bin_width);
  if (n_w < 1) return 0;
  // Fetched once ahead of the parallel loop: the threads only read this list, without waiting for
  // the cache's lock, and u keeps it alive until they finish. Each pass writes just its own row
  // and spike count, so the loop needs no lock either.
  const auto u = acf_unit_events(k);
  const int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1 && n_w > 1)
  for (int32_t r = 1; r <= n_w; ++r) {
    AcfHistogram h;
    const AcfWindow& w = windows[std::size_t(r - 1)];
    const AcfCounts c = unit_acf(*u, p, h, nullptr, w.first, w.last, acf_all_spikes);
    if (n_spikes != nullptr) (*n_spikes)[std::size_t(r - 1)] = c.n_spikes;
    float* row = rows.data() + std::size_t(r - 1) * acf_n_bins;
    for (int32_t b = first_bin; b <= last_bin; ++b) row[b - acf_low_bin] = h(b);
  }
  return n_w;
}

int32_t fill_acf_image_rows(int32_t k) {
  clear_acf_image();
  acf_window_n_spikes.fill(0);
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  std::vector<float> rows;
  std::vector<int32_t> spikes;
  const int32_t n_w = acf_unit_window_rows(k, rows, &spikes);
  if (n_w < 1) return 0;
  // One block copy works only while the image stores its rows as this vector does: acf_n_bins
  // values per window from acf_low_bin, one window after another.
  std::copy(rows.begin(), rows.end(), &acf_image_at(acf_low_bin, 1));
  for (int32_t r = 1; r <= n_w; ++r) acf_window_n_spikes[std::size_t(r)] = spikes[std::size_t(r - 1)];
  if (!acf_interval_mode) acf_last_n_spikes = acf_window_n_spikes[std::size_t(n_w)];
  return n_w;
}

void change_acf_time_window(int32_t position, char* window_text) {
  position = std::clamp(position, 1, acf_max_windows);
  acf_time_window = 5.0f * float(position);
  if (window_text != nullptr) real_to_text(acf_time_window, window_text, 6);
  fill_acf_image_rows(current_cluster);
}

int32_t fill_interval_counts(int32_t k, double span_s) {
  const auto u = acf_unit_events(k);
  const int32_t n = u->size();
  for (int32_t i = 1; i < n; ++i)
    if (u->sample[std::size_t(i)] < u->sample[std::size_t(i - 1)])
      platform::run_log_write(list_directed("event", u->index[std::size_t(i)], "is out of temporal order"));
  // Both images are cleared before span_s is tested, so an unusable window length returns 0 with
  // blank images instead of an earlier unit's.
  clear_acf_count_image();
  clear_acf_image();
  const AcfParams p = acf_params_now();
  int32_t highest = 0;
  if (!(span_s > 0.0)) return 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double t1 = u->ms[std::size_t(i)];
    const double dt = u->ms[std::size_t(i + 1)] - t1;
    // Misordered spikes give negative intervals, which pass this test when short. Logarithmic bins
    // turn them away on the next line, together with zero intervals, as neither has a logarithm.
    if (std::fabs(dt) > 2000.0) continue;
    if (p.log_bins && !(dt > 0.0)) continue;
    const int32_t b = acf_interval_bin(dt, p);
    if (b < 1 || b > acf_count_bins) continue;
    // With 10 s windows a spike at 25,000 ms gives floor(2.5) + 1 = 3. The range is tested on the
    // double, so a number too large for int32_t is not converted.
    const double wd = std::floor(t1 / (1000.0 * span_s)) + 1.0;
    if (!(wd >= 1.0 && wd <= double(acf_max_windows))) continue;
    const int32_t w = int32_t(wd);
    acf_image_at(b, w) += 1.0f;
    acf_count_image_at(b, w) += 1;
    highest = std::max(highest, w);
  }
  for (int32_t w = 1; w <= highest; ++w) {
    // The division by bin width comes before the scaling to per cent, so the percentages are
    // shares of the densities; acf_count_image keeps the plain counts.
    if (p.log_bins)
      for (int32_t b = 1; b <= acf_count_bins; ++b) acf_image_at(b, w) /= acf_bin_width_of(b, p);
    if (acf_normalise_across_time) {
      float s = 0.0f;
      for (int32_t b = 1; b <= acf_count_bins; ++b) s += acf_image_at(b, w);
      if (s > 0.0f)
        for (int32_t b = 1; b <= acf_count_bins; ++b) acf_image_at(b, w) *= 100.0f / s;
    }
  }
  return highest;
}

int32_t interval_distribution_vs_time(int32_t k) { return fill_interval_counts(k, double(acf_time_window)); }

int32_t fill_interval_time_image(int32_t k) { return fill_interval_counts(k, 2.0 * double(acf_time_window)); }

// Each spike is compared only with the one listed just before it: samples 10, 30, 20, 25 give out
// = 1, since 25 follows 20 in order, and 25 per cent of the 4 spikes.
AcfSpikeOrder spike_order_of(int32_t k) {
  const auto u = acf_unit_events(k);
  AcfSpikeOrder r;
  r.n = u->size();
  for (int32_t i = 1; i < r.n; ++i)
    if (u->sample[std::size_t(i)] < u->sample[std::size_t(i - 1)]) ++r.out;
  r.percent = r.n > 0 ? 100.0f * float(r.out) / float(r.n) : 0.0f;
  return r;
}

AcfSpikeOrder check_spike_order() {
  const AcfSpikeOrder r = spike_order_of(current_cluster);
  platform::run_log_write(list_directed("Checking unit ", current_cluster));
  platform::run_log_write(list_directed("% out of order=", r.percent, " total=", r.out, " out of ", r.n));
  return r;
}
