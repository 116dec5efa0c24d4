// Principal components of a cluster and of a cluster pair.
#include "templates/principal_components.h"

#include <omp.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "detection/alignment_kernels.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/eigen_vectors.h"
#include "templates/pair_events.h"
#include "templates/pc_points.h"
#include "templates/pc_sampling.h"

std::atomic<float> pc_voltage_scale{1.0f};

namespace {

// The feature matrix of the sampled events (column-major, one column per
// feature point), its covariance and eigenvectors.
struct PcWork {
  int32_t p = 0;  // feature points used
  std::vector<int32_t> offsets, channels;
  std::vector<float> features;  // rows x p
  std::vector<float> vectors;   // p x p
};

void take_points(PcWork& w, const FeaturePoints& points) {
  w.p = std::min(points.count(), max_pc_points);
  w.offsets.assign(points.offsets.begin(), points.offsets.begin() + w.p);
  w.channels.assign(points.channels.begin(), points.channels.begin() + w.p);
}

// Event e's features (time t and fraction f already shifted) into row; a
// feature on a channel without e's record is missing_feature.
void sample_event(const PcWork& w, int32_t e, int32_t t, float f, float scale, float* row) {
  sample_event_features(e, t, interpolation_step_of(f), w.offsets.data(), w.channels.data(), w.p, scale, row);
}

// Eigenvectors of the covariance of rows 1..rows of the feature matrix.
void find_axes(PcWork& w, int32_t rows) {
  std::vector<float> cov(size_t(w.p) * size_t(w.p));
  covariance_matrix(w.features.data(), w.p, rows, rows, cov.data());
  w.vectors.assign(size_t(w.p) * size_t(w.p), 0.0f);
  int32_t status = 0;
  jacobi(cov.data(), w.vectors.data(), w.p, status);
}

// Projects one feature row on the first dims eigenvectors into row r of
// pc_values (ld rows); columns past the feature points get 0.
void project_row(const PcWork& w, const float* x, float* pc_values, int32_t ld, int32_t r, int32_t dims) {
  for (int32_t d = 1; d <= dims; ++d) {
    float v = 0.0f;
    if (d <= w.p) v = vector_dot_product(&w.vectors[size_t(d - 1) * size_t(w.p)], x, w.p);
    pc_values[size_t(d - 1) * size_t(ld) + size_t(r - 1)] = v;
  }
}

// Sampling and projection run in parallel over events when the parallel
// loops are on and this is not already inside one (the pair loops of the
// overlap and adjacency measures call the pair routine in parallel).
bool parallel_over_events(int32_t rows) {
  return multi_threaded && inner_threads_allowed && !omp_in_parallel() && rows >= 2000;
}

void report_mismatch(int32_t r, int32_t n) {
  platform::run_log_write(list_directed("possible mismatch with nevents", r, n));
}

}  // namespace

float compute_pc_voltage_scale() { return vscale_norm * uv_per_bit / (1.4142135f * starting_sigma); }

void set_pc_voltage_scale() { pc_voltage_scale.store(compute_pc_voltage_scale(), std::memory_order_relaxed); }

int32_t pc_dimensions() { return std::clamp(n_pc_dimensions, 2, 5); }

bool cluster_principal_components(float* pc_values, int32_t n, int32_t k, int32_t table_dims) {
  set_pc_voltage_scale();
  const float scale = pc_voltage_scale.load(std::memory_order_relaxed);
  const int32_t dims = table_dims > 0 ? table_dims : pc_dimensions();
  try {
    FeaturePoints points;
    select_pc_points(points, k);
    PcWork w;
    take_points(w, points);
    std::vector<int32_t> events;
    list_cluster_events(k, events);
    int32_t m = int32_t(events.size());
    if (m > n) {
      report_mismatch(m, n);
      m = std::max(n, 0);
    }
    if (m == 0) return true;
    w.features.assign(size_t(m) * size_t(w.p), 0.0f);
    const bool parallel = parallel_over_events(m);
#pragma omp parallel for schedule(static) if (parallel)
    for (int32_t i = 0; i < m; ++i) {
      float row[max_pc_points];
      const int32_t e = events[size_t(i)];
      sample_event(w, e, event_time[e], event_time_offset[e], scale, row);
      for (int32_t j = 0; j < w.p; ++j) w.features[size_t(j) * size_t(m) + size_t(i)] = row[j];
    }
    fill_missing_features_by_means(w.features.data(), w.p, m, m);
    if (w.p > 0) find_axes(w, m);
#pragma omp parallel for schedule(static) if (parallel)
    for (int32_t i = 0; i < m; ++i) {
      float row[max_pc_points];
      for (int32_t j = 0; j < w.p; ++j) row[j] = w.features[size_t(j) * size_t(m) + size_t(i)];
      project_row(w, row, pc_values, n, i + 1, dims);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool pair_principal_components(float* pc_values, int32_t& nevents, int32_t a, int32_t b,
                               int32_t template_slot_offset, int32_t table_dims) {
  const int32_t capacity = std::max(nevents, 0);
  const int32_t dims = table_dims > 0 ? table_dims : pc_dimensions();
  try {
    float shift = 0.0f;
    int32_t shift_cluster = 0;
    if (a != b && a >= 1 && b >= 1) {
      // Only a shift the lists hold for the clusters now numbered a and b.
      const int64_t k = cluster_pair_index(a, b, n_clusters);
      if (k >= 1 && k <= n_bw_pairs && k < pair_capacity()) {
        shift = rms_template_shift[k];
        shift_cluster = n_shift_template[k];
      }
    }
    FeaturePoints points;
    select_pair_pc_points(a, b, shift, shift_cluster, points, n_clusters + 1 + template_slot_offset);
    set_pc_voltage_scale();
    const float scale = pc_voltage_scale.load(std::memory_order_relaxed);
    PcWork w;
    take_points(w, points);
    w.p = std::min(w.p, pc_point_cap());

    std::vector<int32_t> chosen;
    if (use_equal_numbers_for_overlap) {
      int32_t n = 0;
      select_pair_events_capped(a, b, chosen, n);
    } else {
      int32_t na = 0, nb = 0;
      select_pair_events(a, b, chosen, na, nb);
    }
    const int32_t counted = count_pair_events(a, b);

    auto shifted_time = [&](int32_t e, int32_t& t, float& f) {
      t = event_time[e];
      f = event_time_offset[e];
      if (shift_cluster != 0 && event_cluster[e] == shift_cluster) add_fractional_offset(t, f, shift);
    };
    std::vector<float> row(size_t(std::max(w.p, 1)));
    const int32_t rows = int32_t(chosen.size());
    // The means that stand in for missing features, from the covariance's
    // events (0 without any).
    std::vector<float> means;
    if (!events_on_every_channel()) means.assign(size_t(w.p), 0.0f);
    if (w.p > 0 && rows > 0) {
      w.features.assign(size_t(rows) * size_t(w.p), 0.0f);
      for (int32_t i = 0; i < rows; ++i) {
        int32_t t = 0;
        float f = 0.0f;
        const int32_t e = chosen[size_t(i)];
        shifted_time(e, t, f);
        sample_event(w, e, t, f, scale, row.data());
        for (int32_t j = 0; j < w.p; ++j) w.features[size_t(j) * size_t(rows) + size_t(i)] = row[size_t(j)];
      }
      if (!means.empty()) means = fill_missing_features_by_means(w.features.data(), w.p, rows, rows);
      find_axes(w, rows);
    } else {
      // No event for the covariance: the axes are the unit vectors.
      w.vectors.assign(size_t(w.p) * size_t(w.p), 0.0f);
      for (int32_t j = 0; j < w.p; ++j) w.vectors[size_t(j) * size_t(w.p) + size_t(j)] = 1.0f;
    }

    std::vector<int32_t> members;
    members.reserve(size_t(std::max(counted, 0)));
    list_pair_events(a, b, members);
    const int32_t r = int32_t(members.size());
    const int32_t written = std::min(r, capacity);
#pragma omp parallel for schedule(static) if (parallel_over_events(written))
    for (int32_t i = 0; i < written; ++i) {
      float x[max_pc_points];
      int32_t t = 0;
      float f = 0.0f;
      const int32_t e = members[size_t(i)];
      shifted_time(e, t, f);
      sample_event(w, e, t, f, scale, x);
      fill_missing_features(x, w.p, means);
      project_row(w, x, pc_values, capacity, i + 1, dims);
    }
    if (r != counted || r > capacity) report_mismatch(r, counted);
    nevents = written;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
