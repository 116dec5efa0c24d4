// Mean-shift subclustering trials, their recording, linking, persistence
// scores and stop rules.
//
// The arithmetic of a step follows a fixed recipe (single-precision
// products, double-precision sums in ascending point order, the kernel
// read from the exponential table) so that a trial gives the same labels
// in whichever thread it runs. The two quadratic parts of a trial are done
// with grids instead of all-pairs scans, with the same results: the kernel
// sums visit only the grid cells under a centre's +-3 box (the candidates
// are still summed in point order), the merge sweep compares a centre only
// with the centres of the neighbouring cells (a centre's absorptions do not
// depend on the order in which its neighbours are compared), and the
// relabelling by size replays its selection sort with a tournament tree.
#include "clustering/subcluster_trials.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/split_settings.h"
#include "detection/kernel_lookup.h"

namespace {

// Applies to the first two coordinates only; distances in higher coordinates are limited just by
// the end of the kernel table.
constexpr float box_half_width = 3.0f;
// Divides the point count to give the sampling stride: 4999 points give stride 1, while 12000 give
// 12000 / 5000 + 1 = 3 and so 4000 sampled points. The sample stays at 5000 or fewer.
constexpr int32_t max_sampled_points = 5000;
constexpr int32_t tiny_subcluster_size = 5;

// Looks the weight up by squared distance in steps of 0.002, rounding down: d2 = 0.5 reads entry
// 250. The range test comes before the cast because converting an out-of-range float to an integer
// is undefined, and it is written negated so that a NaN distance also gives weight 0.
float kernel_weight(float d2) {
  const float f = 500.0f * d2;
  if (!(f < float(kernel_table_last + 1))) return 0.0f;
  return kernel_table[size_t(int32_t(f))];
}

// Segment tree over positions 1..n holding counts; query gives the first
// position of the largest count in a range.
class MaxTree {
 public:
  explicit MaxTree(const std::vector<int64_t>& counts) : n_(int32_t(counts.size()) - 1) {
    // A power of two above n, so that position p has its leaf at size_ + p. Leaf 0 and the leaves
    // past n stay 0, which better treats as no position.
    size_ = 1;
    while (size_ < n_ + 1) size_ <<= 1;
    node_.assign(size_t(2 * size_), 0);
    counts_ = &counts;
    for (int32_t p = 1; p <= n_; ++p) node_[size_t(size_ + p)] = p;
    for (int32_t v = size_ - 1; v >= 1; --v) node_[size_t(v)] = better(node_[size_t(2 * v)], node_[size_t(2 * v + 1)]);
  }
  void update(int32_t p) {
    // Starts at the parent: the leaf holds p itself whatever its count is, so only the winners
    // above it can change.
    int32_t v = (size_ + p) >> 1;
    for (; v >= 1; v >>= 1) node_[size_t(v)] = better(node_[size_t(2 * v)], node_[size_t(2 * v + 1)]);
  }
  // First position of the largest count among lo..hi (lo <= hi).
  int32_t query(int32_t lo, int32_t hi) const {
    int32_t best = 0;
    // The range is half open from here on. At each level an odd l or r marks a node that its
    // parent would mix with positions outside the range, so that node is taken on its own before
    // both ends move up.
    int32_t l = lo + size_, r = hi + size_ + 1;
    std::vector<int32_t> right;
    while (l < r) {
      if (l & 1) best = better(best, node_[size_t(l++)]);
      if (r & 1) right.push_back(node_[size_t(--r)]);
      l >>= 1;
      r >>= 1;
    }
    for (auto it = right.rbegin(); it != right.rend(); ++it) best = better(best, *it);
    return best;
  }

 private:
  // Of two positions (0 = none), the one with the larger count, the
  // earlier on a tie.
  int32_t better(int32_t a, int32_t b) const {
    if (a == 0) return b;
    if (b == 0) return a;
    const int64_t ca = (*counts_)[size_t(a)], cb = (*counts_)[size_t(b)];
    if (ca != cb) return ca > cb ? a : b;
    return a < b ? a : b;
  }
  int32_t n_;
  int32_t size_ = 1;
  std::vector<int32_t> node_;
  const std::vector<int64_t>* counts_;
};

}  // namespace

// A counting sort by cell: bounds first, then the number of points per cell, then the point
// numbers. Needs dims of at least 2, since the first two coordinates of each point are read.
void PlaneGrid::build(const float* pts, int32_t count, int32_t dims, double min_width) {
  bool any = false;
  double xlo = 0.0, xhi = 0.0, ylo = 0.0, yhi = 0.0;
  for (int32_t q = 0; q < count; ++q) {
    const float x = pts[size_t(q) * size_t(dims)], y = pts[size_t(q) * size_t(dims) + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // The first finite point seeds both bounds, so the initial zeros do not stretch the grid to
    // the origin.
    if (!any) xlo = xhi = x, ylo = yhi = y, any = true;
    xlo = std::min(xlo, double(x)), xhi = std::max(xhi, double(x));
    ylo = std::min(ylo, double(y)), yhi = std::max(yhi, double(y));
  }
  cell_of.assign(size_t(count), -1);
  if (!any) {
    // An empty grid is marked by nx = 0, which shift_centre checks before it asks for a cell
    // range.
    nx = ny = 0;
    start.assign(1, 0);
    items.clear();
    return;
  }
  x0 = xlo;
  y0 = ylo;
  // Coarser cells when there are few points: more candidates per query
  // but no large empty grid to clear.
  const double cells = std::clamp(2.0 * std::sqrt(double(count)), 2.0, double(max_cells_per_axis));
  // Dividing by cells - 1 leaves room for the point on the upper edge. With 10000 points cells is
  // 200; an extent of 398 then gives width 2 (if min_width is no larger) and nx = 199 + 1 = 200.
  wx = std::max(min_width, (xhi - xlo) / (cells - 1.0));
  wy = std::max(min_width, (yhi - ylo) / (cells - 1.0));
  nx = int32_t((xhi - xlo) / wx) + 1;
  ny = int32_t((yhi - ylo) / wy) + 1;
  start.assign(size_t(nx) * size_t(ny) + 1, 0);
  for (int32_t q = 0; q < count; ++q) {
    const float x = pts[size_t(q) * size_t(dims)], y = pts[size_t(q) * size_t(dims) + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // Keeps a point at the upper edge in the last cell should the division round up.
    const int32_t cx = std::min(nx - 1, int32_t((double(x) - x0) / wx));
    const int32_t cy = std::min(ny - 1, int32_t((double(y) - y0) / wy));
    const int32_t cell = cy * nx + cx;
    cell_of[size_t(q)] = cell;
    // Counted one place to the right, so that the running sum turns counts into start offsets:
    // cells holding 2, 0 and 1 points give start = 0, 2, 2, 3.
    ++start[size_t(cell) + 1];
  }
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  items.assign(size_t(start.back()), 0);
  // The next free slot of each cell. Filling in point order is what keeps the items of a cell
  // ascending.
  fill.assign(start.begin(), start.end() - 1);
  for (int32_t q = 0; q < count; ++q)
    if (cell_of[size_t(q)] >= 0) items[size_t(fill[size_t(cell_of[size_t(q)])]++)] = q;
}

bool PlaneGrid::axis_range(double a, double b, double origin, double width, int32_t cells, int32_t& lo, int32_t& hi) {
  // Negated so that a NaN end, as from a non-finite centre, gives an empty range.
  if (!(a <= b)) return false;
  // Kept in double until clamped, since a far-off end might not fit an int32_t. With origin 0,
  // width 2 and 5 cells, the interval -1 to 4.5 gives floors -1 and 2, hence cells 0 to 2.
  const double fa = std::floor((a - origin) / width), fb = std::floor((b - origin) / width);
  if (fb < 0.0 || fa > double(cells - 1)) return false;
  lo = fa < 0.0 ? 0 : int32_t(fa);
  hi = fb > double(cells - 1) ? cells - 1 : int32_t(fb);
  return true;
}

bool start_trial_centres(TrialCentres& t, SplitWorkingSet& w, int32_t k) {
  if (w.dims < 2 || w.dims > max_trial_dimensions || k < 1 || k > max_split_trials) return false;
  t.n = w.n;
  t.dims = w.dims;
  t.nc = w.n;
  t.merges = 0;
  t.passes = 0;
  // Only the pointer is taken here. The column is written after the last allocation, so a failure
  // in this function leaves it untouched.
  t.labels = w.label_column(k);
  // Points, merge radius and small-step length are all divided by the same scale, so the kernel
  // table and the box keep one fixed size in every trial.
  const float s = trial_scale(k);
  const float r = merge_radius / s;
  t.h = r / 2.0f;
  t.tol = subcluster_min_move / s;
  t.stride = subsample_trial_points ? t.n / max_sampled_points + 1 : 1;
  const size_t n = size_t(t.n), dims = size_t(t.dims);
  try {
    t.p.resize(n * dims);
    // One entry more than there are points, because centres are numbered from 1 and entry 0 goes
    // unused.
    t.frozen.assign(n + 1, 0);
    t.small_steps.assign(n + 1, 0);
    // Transposes as it scales: w.points holds one coordinate of all points after another, whereas
    // p holds the coordinates of a point together.
    for (size_t i = 0; i < n; ++i)
      for (size_t d = 0; d < dims; ++d) t.p[i * dims + d] = w.points[d * n + i] / s;
    t.c = t.p;
    // Rounded up, so the last partial stride still contributes its first point: 12001 points at
    // stride 3 give 4001 samples.
    const int32_t m = t.n > 0 ? (t.n + t.stride - 1) / t.stride : 0;
    t.sampled.resize(size_t(m) * dims);
    for (int32_t q = 0; q < m; ++q)
      std::copy_n(&t.p[size_t(q) * size_t(t.stride) * dims], dims, &t.sampled[size_t(q) * dims]);
    t.sample_grid.build(t.sampled.data(), m, t.dims, double(box_half_width));
    t.candidate_bits.assign((size_t(m) + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t i = 1; i <= t.n; ++i) t.labels[i - 1] = i;
  return true;
}

// Reads the fixed sampled points and changes only centre i and its counters, so the order in which
// the centres of a pass are shifted does not affect the result.
bool shift_centre(TrialCentres& t, int32_t i) {
  const size_t dims = size_t(t.dims);
  float* ci = &t.c[size_t(i - 1) * dims];
  const float cx = ci[0], cy = ci[1];
  double acc[max_trial_dimensions] = {0.0};
  double weight_sum = 0.0;
  const int32_t m = int32_t(t.sampled.size() / dims);

  // Has to be called in ascending q, as the rounding of the sums depends on the order of the
  // additions.
  auto add_point = [&](int32_t q) {
    const float* sp = &t.sampled[size_t(q) * dims];
    const float dx = std::fabs(sp[0] - cx), dy = std::fabs(sp[1] - cy);
    // Rejects NaN and infinite differences too. The full scan below relies on this, since it also
    // meets the points that the grid left out.
    if (!(dy <= box_half_width && dx <= box_half_width)) return;
    float d2 = dx * dx + dy * dy;
    for (size_t d = 2; d < dims; ++d) {
      const float e = sp[d] - ci[d];
      d2 += e * e;
    }
    const float wgt = kernel_weight(d2);
    // Sums offsets from the centre rather than positions, so acc divided by weight_sum is directly
    // the shift towards the weighted mean.
    for (size_t d = 0; d < dims; ++d) acc[d] += double((sp[d] - ci[d]) * wgt);
    weight_sum += double(wgt);
  };

  // The grid cells under the box, widened a little so that rounding in
  // the box test cannot reach a point outside them.
  const double margin = 1e-3 + 1e-6 * std::fabs(double(cx)) + 1e-6 * std::fabs(double(cy));
  const PlaneGrid& grid = t.sample_grid;
  int32_t x_lo = 0, x_hi = -1, y_lo = 0, y_hi = -1;
  const bool any =
      grid.nx > 0 &&
      PlaneGrid::axis_range(double(cx) - box_half_width - margin, double(cx) + box_half_width + margin, grid.x0, grid.wx,
                            grid.nx, x_lo, x_hi) &&
      PlaneGrid::axis_range(double(cy) - box_half_width - margin, double(cy) + box_half_width + margin, grid.y0, grid.wy,
                            grid.ny, y_lo, y_hi);
  if (any) {
    // When the box reaches the whole grid, marking candidates would gain nothing; a plain scan
    // gives the same order and add_point still applies the exact test.
    if (x_lo == 0 && y_lo == 0 && x_hi == grid.nx - 1 && y_hi == grid.ny - 1) {
      for (int32_t q = 0; q < m; ++q) add_point(q);
    } else {
      // Candidates marked in a bit set, then visited in point order.
      size_t word_lo = t.candidate_bits.size(), word_hi = 0;
      for (int32_t cy_ = y_lo; cy_ <= y_hi; ++cy_)
        for (int32_t cx_ = x_lo; cx_ <= x_hi; ++cx_) {
          const int32_t cell = cy_ * grid.nx + cx_;
          for (int32_t e = grid.start[size_t(cell)]; e < grid.start[size_t(cell) + 1]; ++e) {
            const int32_t q = grid.items[size_t(e)];
            const size_t wd = size_t(q) >> 6;
            // Point 70 becomes bit 6 of word 1, and is recovered below as 1 * 64 + 6.
            t.candidate_bits[wd] |= uint64_t(1) << (q & 63);
            word_lo = std::min(word_lo, wd);
            word_hi = std::max(word_hi, wd);
          }
        }
      for (size_t wd = word_lo; wd <= word_hi && wd < t.candidate_bits.size(); ++wd) {
        uint64_t bits = t.candidate_bits[wd];
        // Each word is cleared as it is read, because the next call expects the bit set to be all
        // zero.
        t.candidate_bits[wd] = 0;
        while (bits != 0) {
          const int b = std::countr_zero(bits);
          bits &= bits - 1;
          add_point(int32_t(wd * 64 + size_t(b)));
        }
      }
    }
  }

  // No sampled point carries weight here, so there is no direction to move in and the division
  // below would fail. A centre with a NaN in its first two coordinates also ends up here.
  if (weight_sum <= 0.0) {
    t.frozen[size_t(i)] = 1;
    return false;
  }
  // With a gain of 1 the centre would land on the weighted mean; other gains scale the step. An
  // acc of 2 with weight_sum 4 and gain 1 moves it by 0.5.
  const float g = float(double(clustering_gain) / weight_sum);
  double length2 = 0.0;
  for (size_t d = 0; d < dims; ++d) {
    const float step = float(acc[d] * double(g));
    ci[d] += step;
    length2 += double(step * step);
  }
  // Small steps are counted over the whole trial, not in a row: a larger step in between does not
  // reset the count.
  if (std::sqrt(length2) < double(t.tol)) ++t.small_steps[size_t(i)];
  if (t.small_steps[size_t(i)] > subcluster_max_small_moves) t.frozen[size_t(i)] = 1;
  return t.frozen[size_t(i)] == 0;
}

void merge_close_centres(TrialCentres& t) {
  ++t.merges;
  const int32_t nc = t.nc;
  const float h = t.h;
  if (nc < 2 || !(h > 0.0f)) return;
  const size_t dims = size_t(t.dims);
  const float h2 = h * h;
  PlaneGrid& g = t.centre_grid;
  // Cells slightly wider than h guarantee that two centres closer than h lie in the same or in
  // adjoining cells, so the 3 by 3 block around a centre is enough.
  g.build(t.c.data(), nc, t.dims, double(h) * (1.0 + 1e-5));
  std::vector<uint8_t>& absorbed = t.absorbed;
  std::vector<int32_t>& absorber = t.absorber;
  absorbed.assign(size_t(nc) + 1, 0);
  absorber.assign(size_t(nc) + 1, 0);
  bool any = false;
  for (int32_t i = 1; i <= nc; ++i) {
    // An absorbed centre absorbs nothing itself, so merging does not chain. With centres at 0,
    // 0.8h and 1.6h on a line, the first takes the second, and the third survives as number 2.
    if (absorbed[size_t(i)]) continue;
    const int32_t cell = g.cell_of[size_t(i - 1)];
    // A centre with a non-finite plane coordinate is in no cell and so stays unmerged.
    if (cell < 0) continue;
    const float* ci = &t.c[size_t(i - 1) * dims];
    const int32_t cx = cell % g.nx, cy = cell / g.nx;
    for (int32_t yy = std::max(0, cy - 1); yy <= std::min(g.ny - 1, cy + 1); ++yy)
      for (int32_t xx = std::max(0, cx - 1); xx <= std::min(g.nx - 1, cx + 1); ++xx) {
        const int32_t nb = yy * g.nx + xx;
        for (int32_t e = g.start[size_t(nb)]; e < g.start[size_t(nb) + 1]; ++e) {
          const int32_t j = g.items[size_t(e)] + 1;
          if (j <= i || absorbed[size_t(j)]) continue;
          const float* cj = &t.c[size_t(j - 1) * dims];
          if (!(std::fabs(ci[0] - cj[0]) < h) || !(std::fabs(ci[1] - cj[1]) <= h)) continue;
          float d2 = 0.0f;
          for (size_t d = 0; d < dims; ++d) {
            const float e2 = ci[d] - cj[d];
            d2 += e2 * e2;
          }
          if (d2 < h2) {
            absorbed[size_t(j)] = 1;
            absorber[size_t(j)] = i;
            any = true;
          }
        }
      }
  }
  if (!any) return;
  std::vector<int32_t>& new_index = t.new_index;
  new_index.assign(size_t(nc) + 1, 0);
  int32_t kept = 0;
  // Survivors move down in place. Since kept is at most j, a copy does not overwrite a centre
  // still to be read. Frozen flags and step counts must move along with the coordinates.
  for (int32_t j = 1; j <= nc; ++j) {
    if (absorbed[size_t(j)]) continue;
    new_index[size_t(j)] = ++kept;
    if (kept != j) {
      std::copy_n(&t.c[size_t(j - 1) * dims], dims, &t.c[size_t(kept - 1) * dims]);
      t.frozen[size_t(kept)] = t.frozen[size_t(j)];
      t.small_steps[size_t(kept)] = t.small_steps[size_t(j)];
    }
  }
  // One lookup suffices because an absorber is itself a survivor: only lower-numbered centres
  // could absorb it, and they had their turn before it did. It needs the survivors' numbers, hence
  // the separate loop.
  for (int32_t j = 1; j <= nc; ++j)
    if (absorbed[size_t(j)]) new_index[size_t(j)] = new_index[size_t(absorber[size_t(j)])];
  for (int32_t i = 0; i < t.n; ++i) t.labels[i] = new_index[size_t(t.labels[i])];
  t.nc = kept;
}

void relabel_subclusters_by_size(int32_t* labels, int32_t n, int32_t nc) {
  if (nc < 2) return;
  std::vector<int64_t> count(size_t(nc) + 1, 0);
  for (int32_t i = 0; i < n; ++i)
    if (labels[i] >= 1 && labels[i] <= nc) ++count[size_t(labels[i])];
  // origin[q] is the old label whose count now stands at position q; it is inverted into new_label
  // at the end.
  std::vector<int32_t> origin(size_t(nc) + 1);
  for (int32_t q = 0; q <= nc; ++q) origin[size_t(q)] = q;
  MaxTree tree(count);
  // Counts 3, 5, 5 show the tie rule: position 1 swaps with 2 (5, 3, 5), then 2 with 3 (5, 5, 3).
  // Old labels 2, 3, 1 become 1, 2, 3.
  for (int32_t q = 1; q < nc; ++q) {
    const int32_t p = tree.query(q + 1, nc);
    if (count[size_t(p)] > count[size_t(q)]) {
      std::swap(count[size_t(p)], count[size_t(q)]);
      std::swap(origin[size_t(p)], origin[size_t(q)]);
      // Both updates come after the swap, since the tree compares the counts as they stand at that
      // moment.
      tree.update(p);
      tree.update(q);
    }
  }
  std::vector<int32_t> new_label(size_t(nc) + 1, 0);
  for (int32_t q = 1; q <= nc; ++q) new_label[size_t(origin[size_t(q)])] = q;
  for (int32_t i = 0; i < n; ++i)
    if (labels[i] >= 1 && labels[i] <= nc) labels[i] = new_label[size_t(labels[i])];
}

bool subcluster_trial(SplitWorkingSet& w, int32_t k, bool& ran) {
  TrialCentres t;
  return run_subcluster_trial(t, w, k, ran);
}

bool run_subcluster_trial(TrialCentres& t, SplitWorkingSet& w, int32_t k, bool& ran) {
  ran = false;
  // The stop flag is read only here, so a trial that has begun runs to its end. A skipped trial
  // also returns true; ran is what tells the two apart.
  if (stop_split_trials.load(std::memory_order_acquire)) return true;
  ran = true;
  if (!start_trial_centres(t, w, k)) return false;
  try {
    // Merging before the first pass spares the kernel sums for points that already lie closer than
    // h together.
    merge_close_centres(t);
    const int32_t max_passes = std::max(1, subcluster_max_iterations);
    for (;;) {
      int32_t active = 0;
      // Centre numbers hold still during a pass, because merging waits until each unfrozen centre
      // has moved.
      const int32_t nc = t.nc;
      for (int32_t i = 1; i <= nc; ++i)
        if (!t.frozen[size_t(i)] && shift_centre(t, i)) ++active;
      merge_close_centres(t);
      ++t.passes;
      // The active count is taken before the merge. A pass that leaves no centre active ends the
      // trial, after its merge has been made.
      if (active == 0 || t.passes >= max_passes) break;
    }
    relabel_subclusters_by_size(t.labels, t.n, t.nc);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool subcluster_trial(SplitWorkingSet& w, int32_t k) {
  bool ran = false;
  return subcluster_trial(w, k, ran);
}

// Adds to the size column without clearing it, so sizes of trial k must be zero on entry;
// recording a trial twice would double them.
void record_subcluster_trial(SplitWorkingSet& w, int32_t k) {
  int32_t* labels = w.label_column(k);
  int32_t* sizes = w.sizes.column(k);
  for (int32_t i = 0; i < w.n; ++i) {
    // The last label gathers the points of all subclusters from there on, so its size can exceed
    // those before it.
    if (labels[i] >= max_subcluster_label) labels[i] = max_subcluster_label;
    if (labels[i] >= 1) ++sizes[labels[i] - 1];
  }
  // Both counts read the size column and therefore follow the loop that fills it.
  nc_ge_tszlist[k] = leading_large_subclusters(w.sizes, k);
  n_clusters_ge_tiny_size_list[k] = non_tiny_subclusters(w.sizes, k);
}

int32_t leading_large_subclusters(const SubclusterTable& sizes, int32_t k) {
  // Stops at the first small one even if a later label is large: with a minimum of 20, sizes 50,
  // 30, 10, 40 give 2.
  for (int32_t j = 1; j <= max_subcluster_label; ++j)
    if (sizes(j, k) < min_cluster_size) return std::min(j - 1, max_split_trials);
  return max_split_trials;
}

int32_t non_tiny_subclusters(const SubclusterTable& sizes, int32_t k) {
  int32_t not_tiny = 0;
  for (int32_t j = 1; j <= max_subcluster_label; ++j)
    if (sizes(j, k) >= tiny_subcluster_size) ++not_tiny;
  return not_tiny;
}

// Takes its upper limit from nc_ge_tszlist, so trial k must be recorded as well as scored.
int32_t stable_leading_subclusters(const SubclusterTable& scores, int32_t k) {
  int32_t stable = 0;
  for (int32_t j = 1; j <= std::min(nc_ge_tszlist[k], max_subcluster_label); ++j)
    if (scores(j, k) >= clustering_threshold) ++stable;
  return stable;
}

TrialLinks link_subcluster_trial(const SplitWorkingSet& w, int32_t j) {
  TrialLinks links{};
  int32_t m = 0;
  for (int32_t l = max_subcluster_label; l >= 1; --l)
    if (w.sizes(l, j) > 0) {
      m = l;
      break;
    }
  // Without points there is nothing to link, and when the capped label is in use no links are made
  // for this trial, as that label may mix several subclusters.
  if (m == 0 || m == max_subcluster_label) return links;
  constexpr size_t row = size_t(max_subcluster_label) + 1;
  // hist has one row per subcluster of trial j and one column per label of trial j - 1, counting
  // the points they share.
  std::vector<int32_t> hist(size_t(m + 1) * row, 0), count(size_t(m + 1), 0);
  const int32_t* now = w.label_column(j);
  const int32_t* before = w.label_column(j - 1);
  for (int32_t i = 0; i < w.n; ++i) {
    const int32_t a = now[i], b = before[i];
    if (a < 1 || a > m) continue;
    ++count[size_t(a)];
    if (b >= 1 && b <= max_subcluster_label) ++hist[size_t(a) * row + size_t(b)];
  }
  for (int32_t a = 1; a <= m; ++a) {
    const int32_t cnt = count[size_t(a)];
    if (cnt == 0) continue;
    int32_t bmax = 0, best = 0;
    // The strict comparison gives a tie to the lowest label of the earlier trial.
    for (int32_t b = 1; b <= max_subcluster_label; ++b)
      if (hist[size_t(a) * row + size_t(b)] > best) best = hist[size_t(a) * row + size_t(b)], bmax = b;
    if (bmax == 0) continue;
    // The percentage of a's points that did not come from bmax: 190 of 200 gives 5. It is measured
    // on the new subcluster, so b may have lost many points and still be carried on.
    const float shortfall = float(std::abs(best - cnt)) * 100.0f / float(cnt);
    // When several subclusters qualify for the same b, the highest-numbered one holds the link.
    if (shortfall < split_test_threshold) links[size_t(bmax)] = a;
  }
  return links;
}

void score_subcluster_trial(SubclusterTable& scores, int32_t T) {
  scores.clear();
  if (T < 1) return;
  T = std::min(T, max_split_trials);
  std::array<std::array<uint8_t, max_subcluster_label + 1>, max_split_trials + 1> visited{};
  std::array<int32_t, max_split_trials + 1> member{};
  // Chains are not started at trial T itself (unless T is 1), so a subcluster that first appears
  // there keeps score 0.
  const int32_t last_start = std::max(1, T - 1);
  for (int32_t q = 1; q <= last_start; ++q)
    for (int32_t j = 1; j <= max_subcluster_label; ++j) {
      // Already part of a chain begun at an earlier trial; starting again here would overwrite its
      // score with a shorter length.
      if (visited[size_t(q)][size_t(j)]) continue;
      int32_t length = 0, label = j;
      for (int32_t trial = q; trial <= T && label != 0; ++trial) {
        member[size_t(trial)] = label;
        ++length;
        // The map entry of a label at one trial is its label at the next, and 0 ends the chain.
        label = trial < max_split_trials ? as_cluster_map(label, trial) : 0;
      }
      for (int32_t trial = q; trial < q + length; ++trial) {
        // Each member gets the full length of its chain, not its place in it: a subcluster
        // followed through trials 3 to 6 scores 4 in all four. Labels without points are not
        // skipped and can score 1.
        scores(member[size_t(trial)], trial) = length;
        visited[size_t(trial)][size_t(member[size_t(trial)])] = 1;
      }
    }
}

bool TrialSeriesAnalysis::analyse(int32_t t, bool& obvious) {
  obvious = false;
  as_cluster_map.clear();
  // Begins at 3, so trial 1 is not linked to trial 2 and its chains have length 1.
  for (int32_t j = 3; j <= t; ++j) {
    // Links are computed once and reused by later calls, so the labels of trials j and j - 1 must
    // be recorded and final before the first call that reaches j.
    if (!linked_[size_t(j)]) {
      links_[size_t(j)] = link_subcluster_trial(w_, j);
      linked_[size_t(j)] = true;
    }
    for (int32_t b = 1; b <= max_subcluster_label; ++b)
      if (links_[size_t(j)][size_t(b)] != 0) as_cluster_map(b, j - 1) = links_[size_t(j)][size_t(b)];
  }
  score_subcluster_trial(w_.scores, t);
  // Points of the current trial whose subcluster has not persisted long enough, read from the
  // scores just computed.
  unstable_ = 0;
  for (int32_t j = 1; j <= max_subcluster_label; ++j)
    if (w_.scores(j, t) < clustering_threshold) unstable_ += w_.sizes(j, t);
  // Needs at least two subclusters that are not tiny, plus a large one whose score is 1.5 times
  // the threshold: a threshold of 4 would ask for 6.
  if (first_pass_split_mode && n_clusters_ge_tiny_size_list[t] > 1) {
    for (int32_t j = 1; j <= nc_ge_tszlist[t]; ++j)
      if (float(w_.scores(j, t)) >= 1.5f * float(clustering_threshold)) {
        obvious = true;
        return true;
      }
  }
  // Fires when too few points remain in unstable subclusters to form a cluster, or when at most
  // two points lie outside subcluster 1. The minimum trial number applies to this rule only.
  if (t > 5 && (unstable_ < min_cluster_size || int64_t(w_.n) - w_.sizes(1, t) <= 2)) return true;
  return false;
}

// Uses the scores left by the last analysis, which should be that of trial T: an earlier trial's
// scores then reflect how long its subclusters lasted up to T, not just up to that trial.
void count_stable_subclusters(const SplitWorkingSet& w, int32_t T) {
  for (int32_t t = 1; t <= std::min(T, max_split_trials); ++t) {
    n_clusters_ge_threshold_list[t] = stable_leading_subclusters(w.scores, t);
    n_clusters_ge_tiny_size_list[t] = non_tiny_subclusters(w.sizes, t);
  }
}
