// Batched re-matching of unclustered events to one cluster through its
// principal components and a count grid.
#include "review/rematch_lost_events.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "review/density_contours.h"
#include "review/reclaim_lost_events.h"
#include "templates/cluster_refresh.h"
#include "templates/eigen_vectors.h"
#include "templates/event_realignment.h"
#include "templates/pc_points.h"
#include "templates/pc_sampling.h"
#include "templates/principal_components.h"

namespace {

bool parallel_rows(int64_t rows) { return multi_threaded && !omp_in_parallel() && rows >= 2000; }

// Mean of the first two coordinates over about 1000 evenly spaced rows
// (every (n div 1000 + 1)-th from the first).
void mean_of_rows(const std::vector<float>& x, const std::vector<float>& y, int32_t n, float& mx, float& my) {
  mx = my = 0.0f;
  if (n <= 0) return;
  const int32_t step = n / 1000 + 1;
  double sx = 0.0, sy = 0.0;
  int32_t m = 0;
  for (int32_t r = 0; r < n; r += step, ++m) {
    sx += x[size_t(r)];
    sy += y[size_t(r)];
  }
  mx = float(sx / m);
  my = float(sy / m);
}

// The grid cell of row r about (mx, my), and whether it lies in the grid.
bool grid_cell(float x, float y, float mx, float my, int32_t& i, int32_t& j) {
  get_image_cell(x, y, mx, my, i, j);
  return std::abs(i) <= density_half_size && std::abs(j) <= density_half_size;
}

int32_t fullest_cell(const DensityImage& grid) {
  int32_t g = 0;
  for (int32_t i = -density_half_size; i <= density_half_size; ++i)
    for (int32_t j = -density_half_size; j <= density_half_size; ++j) g = std::max(g, grid.at(i, j));
  return g;
}

// First two coordinates of the rows (the cluster's events, then the
// batch) on the eigenvectors of their joint covariance; featureless: the
// rows without any feature of their own (none where every channel holds
// every event). False when there is no feature point or the eigenvectors
// cannot be found.
bool project_rows(int32_t k, const std::vector<int32_t>& rows_events, std::vector<float>& pc1,
                  std::vector<float>& pc2, std::vector<uint8_t>& featureless) {
  FeaturePoints points;
  select_pc_points(points, k);
  const int32_t n_pts = std::min(points.count(), max_pc_points);
  if (n_pts < 1) return false;
  const float scale = pc_voltage_scale.load(std::memory_order_relaxed);
  const int64_t rows = int64_t(rows_events.size());
  std::vector<float> features(size_t(rows) * size_t(n_pts));
  const bool parallel = parallel_rows(rows);
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t r = 0; r < rows; ++r) {
    const int32_t e = rows_events[size_t(r)];
    sample_event_features(e, event_time[e], interpolation_step_of(event_time_offset[e]), points.offsets.data(),
                          points.channels.data(), n_pts, scale, &features[size_t(r)], size_t(rows));
  }
  featureless = rows_without_features(features.data(), n_pts, rows);
  fill_missing_features_by_means(features.data(), n_pts, rows, rows);
  std::vector<float> cov(size_t(n_pts) * size_t(n_pts)), axes(size_t(n_pts) * size_t(n_pts));
  covariance_matrix(features.data(), n_pts, int32_t(rows), int32_t(rows), cov.data());
  int32_t status = 0;
  jacobi(cov.data(), axes.data(), n_pts, status);
  if (status != 0) return false;
  pc1.assign(size_t(rows), 0.0f);
  pc2.assign(size_t(rows), 0.0f);
#pragma omp parallel for schedule(static) if (parallel)
  for (int64_t r = 0; r < rows; ++r) {
    float x[max_pc_points];
    for (int32_t p = 0; p < n_pts; ++p) x[p] = features[size_t(p) * size_t(rows) + size_t(r)];
    pc1[size_t(r)] = vector_dot_product(&axes[0], x, n_pts);
    if (n_pts >= 2) pc2[size_t(r)] = vector_dot_product(&axes[size_t(n_pts)], x, n_pts);
  }
  return true;
}

// One batch: restores the batch events whose grid cell holds more than
// selectivity tenths of the fullest cell's count of the cluster's events.
int32_t process_batch(int32_t k, const std::vector<int32_t>& batch, int32_t selectivity) {
  set_pc_voltage_scale();
  if (batch.empty()) return 0;
  std::vector<int32_t> rows;
  list_cluster_events(k, rows);
  const int32_t c = int32_t(rows.size());
  rows.insert(rows.end(), batch.begin(), batch.end());
  std::vector<float> pc1, pc2;
  std::vector<uint8_t> featureless;
  if (!project_rows(k, rows, pc1, pc2, featureless)) {
    platform::run_log_write("No principal components for cluster " + std::to_string(k) + ": batch left unmatched");
    return 0;
  }
  float mx = 0.0f, my = 0.0f;
  mean_of_rows(pc1, pc2, c, mx, my);
  DensityImage grid;
  int32_t i = 0, j = 0;
  for (int32_t r = 0; r < c; ++r)
    if (grid_cell(pc1[size_t(r)], pc2[size_t(r)], mx, my, i, j)) ++grid.at(i, j);
  const float threshold = float(selectivity) * float(fullest_cell(grid)) / 10.0f;
  int32_t restored = 0;
  for (size_t b = 0; b < batch.size(); ++b) {
    const size_t r = size_t(c) + b;
    // An event none of whose own channels holds a feature point has no
    // place of its own among the cluster's events: not restored.
    if (!featureless.empty() && featureless[r]) continue;
    if (!grid_cell(pc1[r], pc2[r], mx, my, i, j) || !(float(grid.at(i, j)) > threshold)) continue;
    const int32_t e = batch[b];
    event_cluster[e] = k;
    sub_cluster_assignments[e] = 1;
    ++restored;
    platform::run_log_write("restoring event " + std::to_string(e));
  }
  if (restored > 0) {
    note_event_list_changed();
    rebuild_cluster_template(k);
  }
  return restored;
}

// The final check: label 2 for the label-1 events of k whose cell holds at
// most selectivity tenths of the fullest cell's count of the label-0
// events.
int32_t final_check(int32_t k, int32_t selectivity) {
  std::vector<int32_t> members;
  list_cluster_events(k, members);
  const int32_t n = int32_t(members.size());
  if (n == 0) return 0;
  const int32_t dims = pc_dimensions();
  std::vector<float> pc(size_t(n) * size_t(dims));
  if (!cluster_principal_components(pc.data(), n, k)) return 0;
  std::vector<float> x(pc.begin(), pc.begin() + n), y(pc.begin() + n, pc.begin() + 2 * int64_t(n));
  float mx = 0.0f, my = 0.0f;
  mean_of_rows(x, y, n, mx, my);
  DensityImage grid;
  int32_t i = 0, j = 0;
  for (int32_t r = 0; r < n; ++r)
    if (sub_cluster_assignments[members[size_t(r)]] == 0 && grid_cell(x[size_t(r)], y[size_t(r)], mx, my, i, j))
      ++grid.at(i, j);
  const float threshold = float(selectivity) * float(fullest_cell(grid)) / 10.0f;
  int32_t relabelled = 0;
  for (int32_t r = 0; r < n; ++r) {
    const int32_t e = members[size_t(r)];
    if (sub_cluster_assignments[e] != 1 || !grid_cell(x[size_t(r)], y[size_t(r)], mx, my, i, j)) continue;
    if (float(grid.at(i, j)) <= threshold) {
      sub_cluster_assignments[e] = 2;
      ++relabelled;
    }
  }
  return relabelled;
}

}  // namespace

int32_t rematch_batch_size(int32_t n) { return std::min<int32_t>(rematch_batch_limit, int32_t(0.1 * double(n))); }

int32_t rematch_lost_events(int32_t k, int32_t selectivity) {
  int32_t restored = 0;
  if (n_events < 1 || k < 1 || k > n_clusters || k > TemplateChannelLists::max_lists || !template_channels.allocated())
    return 0;
  const float radius = reclaim_candidate_radius_um();
  const int32_t b = rematch_batch_size(count_cluster_events(k));
  platform::run_log_write(list_directed("max potential matches in one cycle =", b));
  std::vector<char> on_template(size_t(max_channels) + 1, 0);
  const int32_t n_list = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  for (int32_t s = 1; s <= n_list; ++s) {
    const int32_t ch = template_channels(k, s);
    if (ch >= 1 && ch <= max_channels) on_template[size_t(ch)] = 1;
  }
  const ClusterXY centre = cluster_position[k];
  std::vector<int32_t> batch;
  bool processed = false, realigned = false;
  for (int32_t i = 1; i <= n_events; ++i) {
    const int32_t ch = event_channel[i];
    if (event_cluster[i] != 0 || ch < 1 || ch > max_channels || !on_template[size_t(ch)]) continue;
    if (int32_t(batch.size()) >= b) {
      // A full batch is matched when the scan meets one more candidate
      // channel's event; that event is passed over.
      restored += process_batch(k, batch, selectivity);
      batch.clear();
      processed = true;
      continue;
    }
    const float dx = centre.x - float(channel_xy[ch].x), dy = centre.y - float(channel_xy[ch].y);
    if (!(std::sqrt(dx * dx + dy * dy) < radius)) continue;
    float shift = 0.0f;
    event_cluster[i] = k;  // realigned against k's template
    realign_event(i, shift);
    event_cluster[i] = 0;
    batch.push_back(i);
    realigned = true;
  }
  if (realigned) note_event_list_changed();
  if (!batch.empty()) {
    restored += process_batch(k, batch, selectivity);
    processed = true;
  }
  if (processed)
    platform::run_log_write(list_directed("n relabelled on final check=", final_check(k, selectivity)));
  return restored;
}
