// The PC adjacency measure of a cluster pair.
#include "pairs/pc_adjacency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/cluster_events.h"
#include "core/event_list.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/principal_components.h"

namespace {

// Treats a pair's events as points in the plane of two principal components, counts each cluster
// into its own grid over a common window and sums where the two count gradients oppose.
// pc_adjacency_measure gathers the points and the membership flags, all in the row order of the
// pair's event list, and pc_adjacency_of_points does the arithmetic.
constexpr int32_t grid = 50;

// Keeps a running mean and raw sums of squares, so one pass is enough. For x = 1, 3 the mean is 2
// and sxx is 10, giving a variance of (10 - 2 * 4) / 1 = 2. The deviations divide by n - 1 and
// need at least two points.
struct Moments {
  int32_t n = 0;
  float mx = 0.0f, my = 0.0f, sxx = 0.0f, syy = 0.0f;
  void add(float x, float y) {
    ++n;
    mx += (x - mx) / float(n);
    my += (y - my) / float(n);
    sxx += x * x;
    syy += y * y;
  }
  // Rounding can push the difference slightly below zero; the clamp keeps the root real.
  float sd_x() const { return std::sqrt(std::max(0.0f, (sxx - float(n) * mx * mx) / float(n - 1))); }
  float sd_y() const { return std::sqrt(std::max(0.0f, (syy - float(n) * my * my) / float(n - 1))); }
};

// 1-based 50 x 50 count grid, first index along PC1.
using Grid = std::array<std::array<int32_t, grid + 2>, grid + 2>;

void log_error(int32_t a, int32_t b) { platform::run_log_write(list_directed("Error with clusters", a, b)); }

}  // namespace

float pc_adjacency_of_points(const float* x, const float* y, const bool* in_a, int32_t n, int32_t a, int32_t b) {
  Moments ma, mb;
  for (int32_t r = 0; r < n; ++r) (in_a[r] ? ma : mb).add(x[r], y[r]);
  if (n < 1 || ma.n < 2 || mb.n < 2) {
    log_error(a, b);
    return 0.0f;
  }
  const float sxa = ma.sd_x(), sya = ma.sd_y(), sxb = mb.sd_x(), syb = mb.sd_y();
  // The bin count grows with the root of the events: 400 give 20 bins, 2500 or more give 50.
  const int32_t nbins = std::min(grid, int32_t(std::trunc(std::sqrt(float(ma.n + mb.n)))));
  const float xlo = std::min(ma.mx - 2.0f * sxa, mb.mx - 2.0f * sxb);
  const float xhi = std::max(ma.mx + 2.0f * sxa, mb.mx + 2.0f * sxb);
  const float ylo = std::min(ma.my - 2.0f * sya, mb.my - 2.0f * syb);
  const float yhi = std::max(ma.my + 2.0f * sya, mb.my + 2.0f * syb);
  // One span for both axes keeps the bins square.
  const float span = std::max(xhi - xlo, yhi - ylo);
  // Every point of both clusters in one spot: no extent, no border.
  if (!(span > 0.0f)) return -1.0f;
  const float scale = float(nbins - 1) / span;

  Grid ga{}, gb{};
  for (int32_t r = 0; r < n; ++r) {
    const float fi = (x[r] - xlo) * scale + 1.0f, fj = (y[r] - ylo) * scale + 1.0f;
    // Bins below 1 or above the grid are dropped (tested in real numbers,
    // so that far points cannot overflow the conversion).
    if (!(fi >= 1.0f && fi < float(grid + 1) && fj >= 1.0f && fj < float(grid + 1))) continue;
    const int32_t i = int32_t(fi), j = int32_t(fj);
    ++(in_a[r] ? ga : gb)[size_t(i)][size_t(j)];
  }
  // A bin with a single event is emptied, so stray events add no gradient.
  for (Grid* g : {&ga, &gb})
    for (auto& row : *g)
      for (int32_t& c : row)
        if (c == 1) c = 0;

  float s = 0.0f, ea = 0.0f, eb = 0.0f, ca = 0.0f, cb = 0.0f;
  // The differences read the neighbours on both sides, so the outermost bins are left out.
  for (int32_t i = 2; i <= grid - 1; ++i)
    for (int32_t j = 2; j <= grid - 1; ++j) {
      const float ax = float(ga[size_t(i + 1)][size_t(j)] - ga[size_t(i - 1)][size_t(j)]);
      const float ay = float(ga[size_t(i)][size_t(j + 1)] - ga[size_t(i)][size_t(j - 1)]);
      const float bx = float(gb[size_t(i + 1)][size_t(j)] - gb[size_t(i - 1)][size_t(j)]);
      const float by = float(gb[size_t(i)][size_t(j + 1)] - gb[size_t(i)][size_t(j - 1)]);
      // Only opposed gradients add: ax = -4 with bx = 3 adds 12, while 4 with 3 adds nothing.
      s += std::max(0.0f, -(ax * bx + ay * by));
      ea += ax * ax + ay * ay;
      eb += bx * bx + by * by;
      ca += float(ga[size_t(i)][size_t(j)]);
      cb += float(gb[size_t(i)][size_t(j)]);
    }
  // ca and cb count only inner bins, after single events were dropped. The result can pass 100: s
  // = 12 over an energy of 9 gives 133.
  const float e = ca < cb ? ea : eb;
  return e == 0.0f ? -1.0f : 100.0f * s / e;
}

void pc_adjacency_measure(int32_t a, int32_t b, float& value, int32_t worker) {
  value = 0.0f;
  try {
    // The pair's events in event order: row r of the principal components
    // is members[r].
    std::vector<int32_t> members;
    list_pair_events(a, b, members);
    int32_t rows = int32_t(members.size());
    const int32_t dims = pc_dimensions();
    std::vector<float> pcs(size_t(std::max(rows, 1)) * size_t(dims), 0.0f);
    // The column length of pcs, fixed before the call: PC1 starts at 0 and PC2 at ld.
    const int32_t ld = std::max(rows, 1);
    if (rows > 0 && !pair_principal_components(pcs.data(), rows, a, b, worker)) {
      log_error(a, b);
      return;
    }
    rows = std::min<int32_t>(rows, int32_t(members.size()));
    std::vector<float> x(static_cast<size_t>(rows)), y(static_cast<size_t>(rows));
    // A plain array, since std::vector<bool> cannot give a bool pointer.
    std::unique_ptr<bool[]> in_a(new bool[size_t(std::max(rows, 1))]);
    for (int32_t r = 0; r < rows; ++r) {
      x[size_t(r)] = pcs[size_t(r)];
      y[size_t(r)] = pcs[size_t(ld) + size_t(r)];
      in_a[size_t(r)] = event_cluster[members[size_t(r)]] == a;
    }
    value = pc_adjacency_of_points(x.data(), y.data(), in_a.get(), rows, a, b);
  } catch (const std::bad_alloc&) {
    // Caught here because an exception must not leave the body of an OpenMP loop.
    log_error(a, b);
    value = 0.0f;
  }
}
