// Template-match sharpness of one event and a Gaussian peak fit.
#include "review/cluster_measures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/alignment_kernels.h"
#include "numerics/edit_descriptors.h"
#include "numerics/lm_fit.h"
#include "numerics/typed_numbers.h"
#include "platform/run_log.h"

// Measures how sharply one event fits its cluster's template in time, and separately fits a
// Gaussian peak to a short series. The sharpness path finds where each template channel holds the
// event, tabulates the mean squared difference over the shifts, and takes the curvature at the
// smallest entry. The dialog report passes it a typed event number and logs the result only on
// success. The peak fit hands its points to lm_fit through the shared fit_data, so that must be
// filled before the call.
bool cluster_sharpness(int32_t e, int32_t& cluster, float& curvature) {
  cluster = 0;
  curvature = 0.0f;
  if (e < 1 || e > n_events) return false;
  const int32_t k = event_cluster[e];
  if (k < 1 || k > n_clusters || k > TemplateChannelLists::max_lists || !template_channels.allocated() ||
      !voltage_data.allocated() || n_template_points < 1)
    return false;
  // The cap of 50 keeps s + 50 inside the 101 table entries: 0.5 ms at 30000 Hz gives w = 15 and
  // fills entries 35..65.
  const int32_t w = std::min(50, int32_t(realignment_window_ms * float(sampling_frequency) / 1000.0f));
  const int32_t b0 = int32_t(template_window_start_ms * float(sampling_frequency) / 1000.0f);
  const int32_t n_list = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  // Where each template channel holds the event (none: not a channel of
  // its own record, no terms).
  constexpr int64_t none = INT64_MIN;
  std::vector<int64_t> at(size_t(std::max(n_list, 0)) + 1, none);
  for (int32_t l = 1; l <= n_list; ++l) {
    const int32_t c = template_channels(k, l);
    int32_t t = 0;
    if (c < 1 || c > n_channels || !event_sample_on(e, c, t)) continue;
    at[size_t(l)] = t;
    // The extreme shifts are checked here because the loops below index voltage_data without
    // clamping. With t = 1000, b0 = -10, w = 15 and 32 points, samples 975..1036 must exist; one
    // channel falling outside rejects the event.
    const int64_t first = int64_t(t) + b0 - std::max(w, 0);
    const int64_t last = int64_t(t) + b0 + std::max(w, 0) + n_template_points - 1;
    if (first < voltage_data.lower(0) || last > voltage_data.upper(0)) return false;
  }
  if (n_list < 1) return false;
  float table[101] = {};  // shifts -50..50
  int32_t best = 0;
  double best_sum = 0.0;
  bool have_best = false;
  for (int32_t s = -w; s <= w; ++s) {
    double sum = 0.0;
    int64_t terms = 0;
    for (int32_t l = 1; l <= n_list; ++l) {
      const int32_t c = template_channels(k, l);
      if (c < 1 || c > n_channels || at[size_t(l)] == none) continue;
      for (int32_t j = 1; j <= n_template_points; ++j) {
        const double d = double(cluster_templates.at(k, c, j)) -
                         double(voltage_data(at[size_t(l)] + b0 + s + j - 1, c));
        sum += d * d;
        ++terms;
      }
    }
    if (terms == 0) return false;
    table[s + 50] = float(sum / double(terms));
    // terms is the same at every shift, so comparing sums ranks the means too; the strict test
    // keeps the earliest of equal shifts.
    if (!have_best || sum < best_sum) {
      best = s;
      best_sum = sum;
      have_best = true;
    }
  }
  float delta = 0.0f;
  // best is passed as a shift (-50..50), not as a table index.
  interpolate_peak_parabolic(table, best, delta, curvature);
  cluster = k;
  return true;
}

void report_cluster_sharpness(platform::Dialog& dialog) {
  int32_t event = 0;
  if (!typed_integer(dialog, id_sharpness_event, 1, n_events, event, 31)) return;
  int32_t k = 0;
  float curvature = 0.0f;
  if (!cluster_sharpness(event, k, curvature)) return;
  platform::run_log_write(list_directed("sharpness value for cluster", k, " =", curvature));
}

bool fit_gaussian_peak(const float* x, const float* y, int32_t n, float& amplitude, float& centre, float& width) {
  float a[max_fit_parameters] = {};
  a[0] = -1e20f;
  a[1] = 0.0f;
  a[2] = 10.0f;
  // Returns before fit_data is touched, with the starting values as outputs.
  if (n < 1 || n > max_fit_points) {
    amplitude = a[0];
    centre = a[1];
    width = a[2];
    return true;
  }
  for (int32_t p = 0; p < n; ++p) {
    fit_data.fit_x[p] = x[p];
    fit_data.fit_y[p] = y[p];
    // Strictly greater, so the first of equal peaks wins: y = 3, 7, 7 at x = 1, 2, 3 starts from 7
    // and 2.
    if (y[p] > a[0]) {
      a[0] = y[p];
      a[1] = x[p];
    }
  }
  // The fit takes exactly the n points given.
  fit_data.fit_n_points = n;
  fit_data.fit_model = 4;
  const int32_t ia[3] = {1, 1, 1};
  int32_t iterations = 0;
  bool failed = true;
  lm_fit(a, ia, 3, 500, iterations, failed);
  // Copied out even when the fit failed, so check the returned flag before using them.
  amplitude = a[0];
  centre = a[1];
  width = a[2];
  return failed;
}
