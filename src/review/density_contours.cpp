// Density image and selectivity contours: the count image, its peak, the
// sector radii and the contour test.
#include "review/density_contours.h"

#include <algorithm>
#include <cmath>

namespace {

// Small enough that a cell index, and the difference of two of them, fits easily in 32 bits.
constexpr float far_cell = 1.0e6f;
constexpr float two_pi = 6.2831855f;
// Indexed by level - 1, in the order Low, Medium, High.
constexpr std::array<float, contour_levels> level_fraction = {0.98f, 0.9f, 0.8f};

// NINT of v (halves away from zero), held within ±1,000,000.
int32_t nearest_cell(float v) {
  // The negated comparison is also true for a value that is not a number, which then goes to the
  // positive limit. Both limits are tested before the conversion, since converting an out-of-range
  // float to an integer is undefined.
  if (!(v > -far_cell)) return std::isnan(v) ? int32_t(far_cell) : -int32_t(far_cell);
  if (!(v < far_cell)) return int32_t(far_cell);
  return int32_t(std::round(v));
}

// Squares in floating point: an index of 1,000,000 squared would overflow a 32-bit integer.
float cell_distance(int32_t di, int32_t dj) {
  const float fi = float(di), fj = float(dj);
  return std::sqrt(fi * fi + fj * fj);
}

}  // namespace

void get_image_cell(float x, float y, float x0, float y0, int32_t& i, int32_t& j) {
  // Doubling gives cells of half a unit: an offset of 1.3 becomes 2.6 and lands in cell 3, an
  // offset of -0.25 becomes -0.5 and lands in cell -1.
  i = nearest_cell(2.0f * (x - x0));
  j = nearest_cell(2.0f * (y - y0));
}

int32_t get_image_sector(int32_t i, int32_t j, int32_t i0, int32_t j0, int32_t n) {
  if (n < 1) return 1;
  float angle = std::atan2(float(j - j0), float(i - i0)) * 180.0f / 3.1415927f;
  if (angle < 0.0f) angle += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360, which would give sector n + 1; it is
  // folded back to the first sector.
  if (angle == 360.0f) angle = 0.0f;
  // With n = 12, a cell at (-1, 5) from the peak has an angle of about 101.3 degrees, so 3.38 + 1
  // truncates to sector 4.
  const int32_t s = int32_t(float(n) * angle / 360.0f + 1.0f);
  return std::clamp(s, 1, n);
}

void build_density_image(DensityImage& image, const float* x, const float* y, int32_t n, float x0, float y0) {
  image.clear();
  for (int32_t r = 0; r < n; ++r) {
    int32_t i = 0, j = 0;
    get_image_cell(x[r], y[r], x0, y0, i, j);
    if (std::abs(i) <= density_half_size && std::abs(j) <= density_half_size) ++image.at(i, j);
  }
}

void build_density_image(DensityImage& image, const float* x, const float* y, const uint8_t* include, int32_t n,
                         float x0, float y0) {
  image.clear();
  for (int32_t r = 0; r < n; ++r) {
    if (include[r] == 0) continue;
    int32_t i = 0, j = 0;
    get_image_cell(x[r], y[r], x0, y0, i, j);
    if (std::abs(i) <= density_half_size && std::abs(j) <= density_half_size) ++image.at(i, j);
  }
}

bool find_image_peak(const DensityImage& image, int32_t& i0, int32_t& j0) {
  i0 = 0;
  j0 = 0;
  // Starting at 0 with a strict comparison means an empty cell never counts as a peak, and a later
  // cell of equal count does not replace the first.
  int32_t best = 0;
  bool found = false;
  for (int32_t i = -density_half_size; i <= density_half_size; ++i)
    for (int32_t j = -density_half_size; j <= density_half_size; ++j)
      if (image.at(i, j) > best) {
        best = image.at(i, j);
        i0 = i;
        j0 = j;
        found = true;
      }
  return found;
}

void get_sector_radii(const DensityImage& image, int32_t half_size, int32_t i0, int32_t j0, int32_t ns,
                      SectorRadii& radii) {
  // Both arguments are held to the sizes of the fixed arrays and of the image, so the loops below
  // cannot index outside them.
  ns = std::clamp(ns, 1, max_density_sectors);
  half_size = std::clamp(half_size, 0, density_half_size);
  constexpr int32_t bins = density_half_size + 1;
  std::array<std::array<float, bins>, max_density_sectors> sum{};
  std::array<std::array<int32_t, bins>, max_density_sectors> cells{};

  const float w = two_pi / float(ns);
  std::array<float, max_density_sectors> lo{}, hi{};
  for (int32_t s = 0; s < ns; ++s) {
    lo[size_t(s)] = float(s) * w;
    hi[size_t(s)] = w + lo[size_t(s)];
  }
  // Each cell's angle and ring once; it joins every sector whose [lo, hi)
  // holds the angle (the bounds compared exactly as computed above).
  for (int32_t i = -half_size; i <= half_size; ++i)
    for (int32_t j = -half_size; j <= half_size; ++j) {
      const float count = float(image.at(i, j));
      // The peak cell has no direction of its own, so it is counted in ring 0 of each sector and
      // every profile starts from the same value.
      if (i == i0 && j == j0) {
        for (int32_t s = 0; s < ns; ++s) {
          sum[size_t(s)][0] += count;
          cells[size_t(s)][0] += 1;
        }
        continue;
      }
      float a = std::atan2(float(j - j0), float(i - i0));
      if (a < 0.0f) a += two_pi;
      const int32_t r = int32_t(std::round(cell_distance(i - i0, j - j0)));
      // A peak away from the middle can have cells farther off than the last ring: from (50, 50)
      // the opposite corner is about 141 cells away. Such cells are left out.
      if (r > density_half_size) continue;
      // No early exit after a match: the upper bound of one sector and the lower bound of the next
      // are computed differently and may differ by a rounding step, so an angle there can fall in
      // two sectors or in none.
      for (int32_t s = 0; s < ns; ++s)
        if (lo[size_t(s)] <= a && a < hi[size_t(s)]) {
          sum[size_t(s)][size_t(r)] += count;
          cells[size_t(s)][size_t(r)] += 1;
        }
    }

  std::array<std::array<float, max_density_sectors>, contour_levels> raw{};
  for (int32_t s = 0; s < ns; ++s) {
    std::array<float, bins> profile{};
    float total = 0.0f;
    for (int32_t r = 0; r < bins; ++r) {
      // The mean per cell, not the sum, because outer rings hold more cells. A ring without cells
      // in this sector keeps 0.
      if (cells[size_t(s)][size_t(r)] > 0) profile[size_t(r)] = sum[size_t(s)][size_t(r)] / float(cells[size_t(s)][size_t(r)]);
      total += profile[size_t(r)];
    }
    for (int32_t level = 0; level < contour_levels; ++level) {
      const float limit = level_fraction[size_t(level)] * total;
      float radius = 2.0f;
      float running = 0.0f;
      for (int32_t r = 0; r < bins; ++r) {
        running += profile[size_t(r)];
        // For a profile of 10, 7, 2, 1 the total is 20 and the running sums are 10, 17, 19, 20.
        // The limits 19.6, 18 and 16 are first exceeded at rings 3, 2 and 1. With a total of 0 the
        // comparison never holds and the preset radius stays.
        if (running > limit) {
          radius = float(r);
          break;
        }
      }
      raw[size_t(level)][size_t(s)] = radius;
    }
  }
  for (int32_t level = 0; level < contour_levels; ++level)
    for (int32_t s = 0; s < ns; ++s) {
      // Adding ns before the remainder keeps the index from going negative at sector 0. The
      // smoothing reads the raw radii, so the order of sectors does not matter: a radius of 8
      // between two of 4 becomes 6.
      const float before = raw[size_t(level)][size_t((s + ns - 1) % ns)];
      const float after = raw[size_t(level)][size_t((s + 1) % ns)];
      radii.r[size_t(level)][size_t(s)] = 0.25f * (before + after) + 0.5f * raw[size_t(level)][size_t(s)];
    }
}

ContourPosition contour_position(float x, float y, float x0, float y0, int32_t i0, int32_t j0,
                                 const SectorRadii& radii, int32_t level) {
  int32_t i = 0, j = 0;
  get_image_cell(x, y, x0, y0, i, j);
  // The sector is looked up among twelve, so the radii must have been computed with
  // contour_sectors and about the same centre and peak as passed here.
  const int32_t s = get_image_sector(i, j, i0, j0, contour_sectors);
  ContourPosition p;
  p.distance = cell_distance(i - i0, j - j0);
  p.radius = radii.at(s, std::clamp(level, 1, contour_levels));
  return p;
}
