// Density image and selectivity contours: the geometry by which the
// reclaiming of lost events decides whether a point lies well inside a
// cluster in the plane of the cluster's first two principal components.
// The cluster's points are counted into a coarse image (101 x 101 cells of
// half a unit) around their medians; the fullest cell is the peak; for each
// of twelve angular sectors around the peak three radii (Low, Medium and
// High selectivity) enclose 98%, 90% and 80% of the sector's mean radial
// profile, smoothed around the circle. An elongated or lopsided cluster
// thus gets long radii where its points extend and short ones elsewhere.
//
// Pure computations on the values passed; nothing shared is read or
// written, so any thread may use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int32_t density_half_size = 50;               // cell indices -50..50
constexpr int32_t density_side = 2 * density_half_size + 1;
constexpr int32_t max_density_sectors = 16;
constexpr int32_t contour_sectors = 12;                 // every use
constexpr int32_t contour_levels = 3;                   // 1 Low, 2 Medium, 3 High

// Cell counts, both indices -50..50 (i follows component 1, j component 2).
class DensityImage {
 public:
  int32_t& at(int32_t i, int32_t j) { return cells_[index(i, j)]; }
  int32_t at(int32_t i, int32_t j) const { return cells_[index(i, j)]; }
  void clear() { cells_.fill(0); }

 private:
  static std::size_t index(int32_t i, int32_t j) {
    return std::size_t(i + density_half_size) * density_side + std::size_t(j + density_half_size);
  }
  std::array<int32_t, density_side * density_side> cells_{};
};

// Radius (in cells) of the contour of level 1..3 in sector 1..16.
struct SectorRadii {
  std::array<std::array<float, max_density_sectors>, contour_levels> r{};
  float& at(int32_t sector, int32_t level) { return r[std::size_t(level - 1)][std::size_t(sector - 1)]; }
  float at(int32_t sector, int32_t level) const { return r[std::size_t(level - 1)][std::size_t(sector - 1)]; }
};

// The cell of point (x, y) about the centre (x0, y0): i = NINT(2 (x - x0)),
// j = NINT(2 (y - y0)), single precision, halves away from zero. Not
// limited to the image; a value beyond ±1,000,000 (or not a number) is
// held at ±1,000,000 so that far points stay far without overflowing.
void get_image_cell(float x, float y, float x0, float y0, int32_t& i, int32_t& j);

// Sector 1..n of cell (i, j) seen from the peak (i0, j0): the angle of the
// vector in degrees (single precision, 0 <= angle < 360) times n / 360,
// plus 1, truncated. The peak itself lies in sector 1; a point on a
// boundary angle belongs to the sector that starts there.
int32_t get_image_sector(int32_t i, int32_t j, int32_t i0, int32_t j0, int32_t n);

// Counts the n points (x[r], y[r]) into the image about (x0, y0); points
// outside the image are dropped. The image is cleared first.
void build_density_image(DensityImage& image, const float* x, const float* y, int32_t n, float x0, float y0);
// Same, for the points r whose include[r] is not 0.
void build_density_image(DensityImage& image, const float* x, const float* y, const uint8_t* include, int32_t n,
                         float x0, float y0);

// The fullest cell, scanning i from -50 (outer) and j from -50 (inner):
// the first of equally full cells wins. False for an empty image, which
// has no peak (i0, j0 are then 0).
bool find_image_peak(const DensityImage& image, int32_t& i0, int32_t& j0);

// The radius table of sectors 1..ns (1..16) and the three levels about the
// peak (i0, j0), from the mean radial profile of each sector out to 50
// cells (bins 0..50, a cell in bin NINT(distance); the peak in bin 0 of
// every sector): the first bin at which the running sum of the profile
// exceeds 98%, 90% or 80% of the sector's total (2.0 when the total is 0),
// then smoothed with weights 1/4, 1/2, 1/4 around the circle.
void get_sector_radii(const DensityImage& image, int32_t half_size, int32_t i0, int32_t j0, int32_t ns,
                      SectorRadii& radii);

// Where a point lies against a contour: its distance from the peak in
// cells and the radius of the contour of its sector (12 sectors).
struct ContourPosition {
  float distance = 0.0f;
  float radius = 0.0f;
  bool inside() const { return distance < radius; }   // accepted by the first test
  bool outside() const { return distance > radius; }  // rejected by the final test
};
ContourPosition contour_position(float x, float y, float x0, float y0, int32_t i0, int32_t j0,
                                 const SectorRadii& radii, int32_t level);
