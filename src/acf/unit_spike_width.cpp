// Spike width of a unit from a Gaussian fit to its template's peak.
#include "acf/unit_spike_width.h"

#include <algorithm>
#include <cmath>

#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/lm_fit.h"

// Measures how wide a unit's spike is by fitting a curve around the template's largest point. The
// point count is worked out first and bounds both the peak search and the fit window. The samples
// and starting values then go through the shared fit_data to lm_fit, so other fits overwrite them.
int32_t acf_template_points() {
  const float fs = float(sampling_frequency);
  const int32_t n = int32_t(template_window_end_ms * fs / 1000.0f) - int32_t(template_window_start_ms * fs / 1000.0f) + 1;
  return std::clamp(n, 3, max_template_points);
}

float get_unit_spike_width(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || sampling_frequency <= 0)
    return 0.0f;
  const int32_t n = acf_template_points();
  const int32_t c = template_channels(k, 1);
  if (c < 1) return 0.0f;
  int32_t p = 0;
  float best = 0.0f;
  for (int32_t i = 1; i <= n; ++i) {
    const float v = std::fabs(cluster_templates(k, c, i));
    // The strict comparison keeps the first of equal points and leaves p at 0 when every value is
    // 0.
    if (v > best) {
      best = v;
      p = i;
    }
  }
  if (p == 0) return 0.0f;
  FitData& f = fit_data;
  f.fit_n_points = 0;
  f.fit_model = 4;
  for (int32_t d = -5; d <= 5; ++d) {
    if (p + d < 1 || p + d > n) continue;
    const float v = std::fabs(cluster_templates(k, c, p + d));
    if (v == 0.0f) continue;
    // Times are in ms from the largest point: at 20000 Hz, d = -5 gives -0.25.
    f.fit_x[f.fit_n_points] = float(d) * 1000.0f / float(sampling_frequency);
    f.fit_y[f.fit_n_points] = v * uv_per_bit;
    ++f.fit_n_points;
  }
  float a[max_fit_parameters] = {best * uv_per_bit, 0.001f, 0.08f};
  const int32_t ia[3] = {1, 1, 1};
  int32_t iterations = 0;
  bool failed = true;
  lm_fit(a, ia, 3, 500, iterations, failed);
  // A Gaussian depends on sigma squared, so the fit may end with a negative sigma.
  return failed ? 0.0f : 3.0f * std::fabs(a[2]);
}
