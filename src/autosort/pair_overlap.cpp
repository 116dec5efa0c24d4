// The pair overlap measure of the cluster-pair status lists.
#include "autosort/pair_overlap.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/autosort_settings.h"
#include "core/event_list.h"
#include "core/split_settings.h"
#include "detection/alignment_kernels.h"
#include "templates/eigen_vectors.h"
#include "templates/pair_events.h"
#include "templates/pc_points.h"
#include "templates/pc_sampling.h"

namespace {

// Samples the events of list at the feature points into the column-major
// matrix x (rows = list size), the events of cluster c moved by shift.
void sample_rows(const std::vector<int32_t>& list, const FeaturePoints& points, int32_t p, float shift, int32_t c,
                 std::vector<float>& x) {
  // The rows are laid out column by column: feature j of list entry r sits at x[j * rows + r], so
  // with 100 events feature 2 of entry 5 is x[205].
  const size_t rows = list.size();
  x.assign(rows * size_t(p), 0.0f);
  for (size_t r = 0; r < rows; ++r) {
    const int32_t e = list[r];
    // Time and offset are copied to locals, so the shift moves only the sampling position and the
    // stored event times stay as they are. With c = 0 no event is moved.
    int32_t t = event_time[e];
    float phi = event_time_offset[e];
    if (c != 0 && event_cluster[e] == c) add_fractional_offset(t, phi, shift);
    sample_event_features(e, t, interpolation_step_of(phi), points.offsets.data(), points.channels.data(), p, 1.0f,
                          &x[r], rows);
  }
}

// As sample_rows for list, taking the rows of events that are also in the
// list `sampled` was sampled for (into `known`) from there: a row depends
// only on its event.
void sample_rows_reusing(const std::vector<int32_t>& list, const std::vector<int32_t>& sampled,
                         const std::vector<float>& known, const FeaturePoints& points, int32_t p, float shift,
                         int32_t c, std::vector<float>& x) {
  // Reuse holds only when the known rows were sampled with the same points, shift and c, as they
  // are in compute_pair_overlap.
  std::vector<std::pair<int32_t, int32_t>> where;  // (event, row of known), by event
  where.reserve(sampled.size());
  for (size_t r = 0; r < sampled.size(); ++r) where.emplace_back(sampled[r], int32_t(r));
  std::sort(where.begin(), where.end());
  const size_t rows = list.size(), known_rows = sampled.size();
  std::vector<int32_t> missing;
  std::vector<size_t> missing_rows;
  x.assign(rows * size_t(p), 0.0f);
  for (size_t r = 0; r < rows; ++r) {
    // Row numbers start at 0, so searching with row -1 lands on the first entry of the event if it
    // has one.
    const auto it = std::lower_bound(where.begin(), where.end(), std::make_pair(list[r], int32_t(-1)));
    if (it == where.end() || it->first != list[r]) {
      missing.push_back(list[r]);
      missing_rows.push_back(r);
      continue;
    }
    // The two matrices have different row counts, so each index uses its own stride.
    for (int32_t j = 0; j < p; ++j) x[size_t(j) * rows + r] = known[size_t(j) * known_rows + size_t(it->second)];
  }
  if (missing.empty()) return;
  std::vector<float> y;
  // The events not found are sampled in one batch into a matrix of their own, then scattered to
  // the rows they were missing from.
  sample_rows(missing, points, p, shift, c, y);
  const size_t m = missing.size();
  for (size_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < p; ++j) x[size_t(j) * rows + missing_rows[i]] = y[size_t(j) * m + i];
}

}  // namespace

// For each event of the smaller cluster this searches all other rows by brute force, so the cost
// grows as the smaller count times the total. With na = 10 and nb = 30, f is 0.25: p = 1 gives 0,
// p = 0.25 gives 1, and p = 0 gives about 1.33.
float nearest_neighbour_overlap(const float* coords, int32_t na, int32_t nb, int32_t dims) {
  const int32_t n = na + nb;
  if (na <= 0 || nb <= 0 || n < 2) return overlap_not_measured;
  const bool examine_a = na < nb;
  const int32_t first = examine_a ? 0 : na, last = examine_a ? na : n;
  const int32_t n_small = last - first;
  int32_t count = 0;
  for (int32_t r = first; r < last; ++r) {
    const float* y = coords + size_t(r) * size_t(dims);
    float best = 1.0e20f;
    int32_t nearest = -1;
    for (int32_t o = 0; o < n; ++o) {
      if (o == r) continue;
      const float* z = coords + size_t(o) * size_t(dims);
      float d2 = 0.0f;
      for (int32_t d = 0; d < dims; ++d) d2 += (y[d] - z[d]) * (y[d] - z[d]);
      if (d2 < best) {
        best = d2;
        nearest = o;
      }
    }
    // When no distance is below the starting bound, as with NaN coordinates, nearest stays -1 and
    // the row is not counted as having its own kind nearest.
    if (nearest >= 0 && (nearest < na) == (r < na)) ++count;
  }
  const float p = float(count) / float(n_small);
  const float f = float(n_small) / float(n);
  // The examined cluster is never the larger one, so f is at most 0.5 and the divisor at least
  // 0.5.
  const float overlap = (1.0f - p) / (1.0f - f);
  return std::isfinite(overlap) ? overlap : overlap_not_measured;
}

void compute_pair_overlap(int32_t a, int32_t b, int32_t s, float& overlap, float shift, int32_t c) {
  // Set first, so that each early return below leaves the pair as not measured.
  overlap = overlap_not_measured;
  try {
    FeaturePoints points;
    select_pair_pc_points(a, b, shift, c, points, s);
    const int32_t p = std::min(points.count(), max_pc_points);
    if (p < 1) return;

    std::vector<int32_t> list;
    if (use_equal_numbers_for_overlap) {
      int32_t n = 0;
      select_pair_events_capped(a, b, list, n);
    } else {
      int32_t na = 0, nb = 0;
      select_pair_events(a, b, list, na, nb);
    }
    if (list.size() < 2) return;
    std::vector<float> x;
    sample_rows(list, points, p, shift, c, x);
    // Missing features (events without a record on a point's channel) take
    // the means of the axes' events, here and in the rows compared.
    const std::vector<float> means = fill_missing_features_by_means(x.data(), p, int64_t(list.size()), int64_t(list.size()));
    std::vector<float> cov(size_t(p) * size_t(p)), vectors(size_t(p) * size_t(p), 0.0f);
    covariance_matrix(x.data(), p, int32_t(list.size()), int32_t(list.size()), cov.data());
    int32_t status = 0;
    jacobi(cov.data(), vectors.data(), p, status);

    int32_t na = 0, nb = 0;
    std::vector<int32_t> overlap_list;
    select_pair_events_for_overlap(a, b, overlap_list, na, nb);
    if (na < 1 || nb < 1) return;
    {
      std::vector<float> axes_rows;
      // The rows that gave the axes already have their gaps filled; they move aside as the source
      // for reuse, and x is free for the rows to be compared.
      axes_rows.swap(x);
      sample_rows_reusing(overlap_list, list, axes_rows, points, p, shift, c, x);
    }
    const int32_t rows = na + nb;
    if (!means.empty()) fill_missing_features(x.data(), p, rows, means);
    // Two or three dimensions whatever the setting: 1 gives 2, and 5 gives 3.
    const int32_t dims = std::min(std::clamp(n_pc_dimensions, 2, 5), 3);
    std::vector<float> coords(size_t(rows) * size_t(dims), 0.0f);
    std::vector<float> row(static_cast<size_t>(p));
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t j = 0; j < p; ++j) row[size_t(j)] = x[size_t(j) * size_t(rows) + size_t(r)];
      // The mean is not subtracted, since a constant offset cancels in the distances between rows.
      // When p is below dims the remaining coordinates stay zero and add nothing to a distance.
      for (int32_t d = 0; d < dims && d < p; ++d)
        coords[size_t(r) * size_t(dims) + size_t(d)] =
            vector_dot_product(&vectors[size_t(d) * size_t(p)], row.data(), p);
    }
    overlap = nearest_neighbour_overlap(coords.data(), na, nb, dims);
  } catch (const std::bad_alloc&) {
    overlap = overlap_not_measured;
  }
}
