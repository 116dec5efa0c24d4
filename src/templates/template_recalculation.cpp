// Template recalculation and cluster location fits.
#include "templates/template_recalculation.h"

#include <algorithm>
#include <cmath>

#include "core/channel_geometry.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/lm_fit.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"
#include "templates/template_builds.h"
#include "templates/template_measures.h"

namespace {

constexpr float height_decay_reach_um = 500.0f;

// Adds cluster k's points of the height-decay fit (distance from its main
// channel, uv_per_bit x squared p-p) to the fit data; the largest value
// goes into top.
void add_height_decay_points(int32_t k, float& top) {
  if (k < 1 || k > n_clusters || k > TemplateChannelLists::max_lists || !template_channels.allocated() ||
      n_template_channels[k] < 1)
    return;
  const int32_t m = template_channels(k, 1);
  for (int32_t c = 1; c <= n_channels && fit_data.fit_n_points < max_fit_points; ++c) {
    if (channel_masked[c]) continue;
    const float d = channel_distance(m, c);
    if (!(d <= height_decay_reach_um)) continue;
    const float pp = template_channel_peak_to_peak(k, c);
    const float v = uv_per_bit * pp * pp;
    fit_data.fit_x[fit_data.fit_n_points] = d;
    fit_data.fit_y[fit_data.fit_n_points] = 0.0f;
    fit_data.fit_z[fit_data.fit_n_points] = v;
    ++fit_data.fit_n_points;
    top = std::max(top, v);
  }
}

// A exp(-d² / (2 w²)) through the points gathered, from (top, 50).
bool fit_height_decay(float top, float& amplitude, float& width) {
  amplitude = 0.0f;
  width = 0.0f;
  if (fit_data.fit_n_points < 2 || !(top > 0.0f)) return false;
  fit_data.fit_model = 3;
  float a[max_fit_parameters] = {top, 50.0f};
  const int32_t ia[max_fit_parameters] = {1, 1};
  const int32_t limit = 500;
  int32_t iterations = 0;
  bool failed = false;
  lm_fit(a, ia, 2, limit, iterations, failed);
  amplitude = a[0];
  width = std::fabs(a[1]);
  return !failed && iterations < limit;
}

}  // namespace

void recalculate_templates() {
  {
    // Every template, channel list and position is rebuilt from the events:
    // with the state held, so that the events cannot change meanwhile and a
    // save holds the templates all old or all new.
    StateForCommand state("recalculate the templates", "Recalculate templates");
    if (state.refused()) return;
    platform::run_log_write("Recalculating templates, please wait ...");
    if (!make_all_templates()) {
      platform::run_log_write(" not finished: templates that could not be given memory are as they were");
      return;
    }
  }
  platform::run_log_write(" finished");
  platform::message_box("Templates recalculated", "Done!", platform::mb_ok | platform::mb_icon_information);
}

void fit_cluster_location(int32_t k) {
  ClusterXY where{};
  if (fitted_cluster_location(k, where)) cluster_position[k] = where;
}

bool fitted_cluster_location(int32_t k, ClusterXY& where) {
  // Reads k's template and channel list, channel_xy, n_site_columns; writes
  // this thread's fit data only.
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return false;
  const int32_t n = std::clamp(n_template_channels[k], 0, std::min(TemplateChannelLists::list_length, max_fit_points));
  if (n < 1) return false;  // no site to place the cluster at
  const bool one_column = n_site_columns == 1;
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t c = template_channels(k, j);
    const float pp = template_channel_peak_to_peak(k, c);
    const float x = float(channel_xy[c].x), y = float(channel_xy[c].y);
    if (one_column) {
      fit_data.fit_x[j - 1] = y;
      fit_data.fit_y[j - 1] = pp * pp;
    } else {
      fit_data.fit_x[j - 1] = x;
      fit_data.fit_y[j - 1] = y;
      fit_data.fit_z[j - 1] = pp * pp;
    }
  }
  fit_data.fit_n_points = n;
  fit_data.fit_model = one_column ? 4 : 1;
  const int32_t c1 = template_channels(k, 1), cn = template_channels(k, n);
  const float h1 = template_channel_peak_to_peak(k, c1);
  float a[max_fit_parameters] = {};
  int32_t ia[max_fit_parameters] = {};
  int32_t ma = 0;
  if (one_column) {
    a[0] = h1 * h1, a[1] = float(channel_xy[c1].y), a[2] = 50.0f;
    ma = 3;
  } else {
    a[0] = h1 * h1, a[1] = float(channel_xy[c1].x), a[2] = float(channel_xy[c1].y), a[3] = 50.0f;
    ma = 4;
  }
  for (int32_t i = 0; i < ma; ++i) ia[i] = 1;
  const int32_t limit = 500;
  int32_t iterations = 0;
  bool failed = false;
  lm_fit(a, ia, ma, limit, iterations, failed);
  float x = 0.0f, y = 0.0f;
  if (one_column) {
    x = float(channel_xy[cn].x), y = a[1];
  } else {
    x = a[1], y = a[2];
  }
  if (failed || iterations >= limit || !std::isfinite(x) || !std::isfinite(y)) {
    // The weighted position of the template channels (the main channel's
    // when the template is flat) rather than an arbitrary last channel.
    if (!template_position(k, x, y)) x = float(channel_xy[c1].x), y = float(channel_xy[c1].y);
  }
  where = ClusterXY{clamp_location_x(x), y};
  return true;
}

float clamp_location_x(float x) {
  if (n_channels < 1) return x;
  const float lo = float(min_channel_x()) - location_x_margin_um, hi = float(max_channel_x()) + location_x_margin_um;
  return std::clamp(x, lo, hi);
}

bool fit_current_cluster_height_decay(float& amplitude, float& width) {
  fit_data.fit_n_points = 0;
  float top = 0.0f;
  add_height_decay_points(current_cluster, top);
  return fit_height_decay(top, amplitude, width);
}

bool fit_all_clusters_height_decay(float& amplitude, float& width) {
  fit_data.fit_n_points = 0;
  float top = 0.0f;
  for (int32_t k = 1; k <= n_clusters; ++k) add_height_decay_points(k, top);
  return fit_height_decay(top, amplitude, width);
}

float first_template_extremum_uv(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0.0f;
  const int32_t m = template_channels(k, 1);
  const int32_t last = std::min({150, n_template_points - 1, max_template_points - 1});
  for (int32_t p = 2; p <= last; ++p) {
    const float before = cluster_templates(k, m, p - 1), v = cluster_templates(k, m, p),
                after = cluster_templates(k, m, p + 1);
    const bool extremum = (v > before && v > after) || (v < before && v < after);
    if (extremum && std::fabs(v * uv_per_bit) > 10.0f) return v * uv_per_bit;
  }
  return 0.0f;
}
