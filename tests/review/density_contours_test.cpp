// Density image, peak, sector radii and the contour test: worked cases on
// hand-made images and a synthetic Gaussian blob.
#include "review/density_contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(DensityImage, CellsRoundHalvesAwayFromZeroAndHoldFarPoints) {
  struct Case {
    float x, x0;
    int32_t i;
  };
  const Case cases[] = {
      {1.25f, 0.0f, 3},    // 2.5 -> 3
      {-1.25f, 0.0f, -3},  // -2.5 -> -3
      {0.74f, 0.0f, 1},    // 1.48 -> 1
      {10.0f, 10.25f, -1}, // -0.5 -> -1
      {3.0f, 3.0f, 0},
      {1.0e9f, 0.0f, 1000000},  // held, not overflowed
      {-1.0e9f, 0.0f, -1000000},
  };
  for (const Case& c : cases) {
    int32_t i = 0, j = 0;
    get_image_cell(c.x, 0.0f, c.x0, 0.0f, i, j);
    EXPECT_EQ(i, c.i) << c.x << " about " << c.x0;
    EXPECT_EQ(j, 0);
  }
  int32_t i = 0, j = 0;
  get_image_cell(std::nanf(""), 0.0f, 0.0f, 0.0f, i, j);
  EXPECT_EQ(i, 1000000) << "a point that is not a number counts as far away";
}

TEST(DensityImage, SectorsStartAtTheirBoundaryAngle) {
  struct Case {
    int32_t di, dj, sector;
  };
  const Case cases[] = {
      {0, 0, 1},          // the peak itself
      {5, 0, 1},          // 0 degrees
      {0, 5, 4},          // 90 degrees starts sector 4
      {-5, 0, 7},         // 180 degrees starts sector 7
      {0, -5, 10},        // 270 degrees starts sector 10
      {5, 5, 2},          // 45 degrees
      {10000, -1, 12},    // just below 360
      {10000000, -1, 1},  // so close to 360 that it rounds to 360: taken as 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(get_image_sector(3 + c.di, -2 + c.dj, 3, -2, 12), c.sector) << c.di << "," << c.dj;
}

TEST(DensityImage, PeakIsTheFirstFullestCellInScanOrderAndAnEmptyImageHasNone) {
  DensityImage image;
  int32_t i0 = 7, j0 = 7;
  EXPECT_FALSE(find_image_peak(image, i0, j0));
  image.at(3, -2) = 5;
  image.at(-1, 4) = 5;
  image.at(-1, 6) = 5;
  image.at(20, 20) = 4;
  ASSERT_TRUE(find_image_peak(image, i0, j0));
  EXPECT_EQ(i0, -1);  // smallest i first ...
  EXPECT_EQ(j0, 4);   // ... then smallest j
}

TEST(DensityImage, PointsOutsideTheImageAreDroppedNotClamped) {
  const std::vector<float> x = {0.0f, 0.2f, 25.0f, 25.4f, -30.0f};
  const std::vector<float> y = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  DensityImage image;
  build_density_image(image, x.data(), y.data(), int32_t(x.size()), 0.0f, 0.0f);
  EXPECT_EQ(image.at(0, 0), 2);
  EXPECT_EQ(image.at(50, 0), 1);  // 25.0 -> cell 50; 25.4 -> 51 dropped
  EXPECT_EQ(image.at(-50, 0), 0);
  const std::vector<uint8_t> include = {0, 1, 1, 1, 1};
  build_density_image(image, x.data(), y.data(), include.data(), int32_t(x.size()), 0.0f, 0.0f);
  EXPECT_EQ(image.at(0, 0), 1) << "points left out do not count";
}

// Peak of 10 at the origin and 10 more in one ring of sector 1 (cells
// (3,0) and (3,1), distances 3 and 3.16): the sector's profile is 10 at r = 0
// and 5 at r = 3, so every level's radius is 3 there and 0 elsewhere;
// smoothing gives 1.5 in sector 1 and 0.75 in its two neighbours (a sector
// with nothing beyond the peak gets a quarter of its neighbours' sum).
TEST(SectorRadii, OneLoadedSectorWorkedExample) {
  DensityImage image;
  image.at(0, 0) = 10;
  image.at(3, 0) = 10;
  SectorRadii radii;
  get_sector_radii(image, 50, 0, 0, 12, radii);
  for (int32_t level = 1; level <= 3; ++level) {
    EXPECT_FLOAT_EQ(radii.at(1, level), 1.5f) << level;
    EXPECT_FLOAT_EQ(radii.at(2, level), 0.75f) << level;
    EXPECT_FLOAT_EQ(radii.at(12, level), 0.75f) << level;
    for (int32_t s = 3; s <= 11; ++s) EXPECT_FLOAT_EQ(radii.at(s, level), 0.0f) << s;
  }
}

TEST(SectorRadii, ACellOnABoundaryAngleBelongsToTheSectorStartingThere) {
  DensityImage image;
  image.at(0, 0) = 10;
  image.at(0, 5) = 1000;  // 90 degrees: sector 4, bin 5 with (-1,5) and (-2,5)
  SectorRadii radii;
  get_sector_radii(image, 50, 0, 0, 12, radii);
  EXPECT_FLOAT_EQ(radii.at(4, 1), 2.5f);
  EXPECT_FLOAT_EQ(radii.at(3, 1), 1.25f);
  EXPECT_FLOAT_EQ(radii.at(5, 1), 1.25f);
}

TEST(SectorRadii, CellsCountOutToDistanceFiftyPointFourAndNoFurther) {
  struct Case {
    int32_t i, j;
    float sector1;  // smoothed radius of sector 1
  };
  const Case cases[] = {
      {50, 6, 25.0f},  // distance 50.36: bin 50
      {50, 7, 25.0f},  // 50.49: still bin 50
      {50, 8, 0.0f},   // 50.64: NINT 51, ignored
  };
  for (const Case& c : cases) {
    DensityImage image;
    image.at(0, 0) = 100;
    image.at(c.i, c.j) = 1000000;
    SectorRadii radii;
    get_sector_radii(image, 50, 0, 0, 12, radii);
    EXPECT_FLOAT_EQ(radii.at(1, 1), c.sector1) << c.i << "," << c.j;
  }
}

TEST(SectorRadii, ZeroPeakGivesRadiusTwoAndTheContourIsStrict) {
  DensityImage image;  // every count 0, peak given by hand
  SectorRadii radii;
  get_sector_radii(image, 50, 0, 0, 12, radii);
  for (int32_t level = 1; level <= 3; ++level)
    for (int32_t s = 1; s <= 12; ++s) EXPECT_FLOAT_EQ(radii.at(s, level), 2.0f);
  struct Case {
    float x;
    bool inside, outside;
  };
  const Case cases[] = {
      {0.5f, true, false},   // distance 1
      {1.0f, false, false},  // distance 2 = radius: neither
      {1.5f, false, true},   // distance 3
  };
  for (const Case& c : cases) {
    const ContourPosition p = contour_position(c.x, 0.0f, 0.0f, 0.0f, 0, 0, radii, 2);
    EXPECT_EQ(p.inside(), c.inside) << c.x;
    EXPECT_EQ(p.outside(), c.outside) << c.x;
  }
}

// A Gaussian blob, wider along component 1 than along component 2, with its
// centre off the medians' cell.
struct Blob {
  std::vector<float> x, y;
  float x0 = 0, y0 = 0;
  DensityImage image;
  int32_t i0 = 0, j0 = 0;
  SectorRadii radii;
};

Blob make_blob() {
  Blob b;
  std::mt19937 rng(3);
  std::normal_distribution<float> gx(1.0f, 4.0f), gy(-0.5f, 1.5f);
  for (int32_t r = 0; r < 20000; ++r) {
    b.x.push_back(gx(rng));
    b.y.push_back(gy(rng));
  }
  build_density_image(b.image, b.x.data(), b.y.data(), int32_t(b.x.size()), b.x0, b.y0);
  EXPECT_TRUE(find_image_peak(b.image, b.i0, b.j0));
  get_sector_radii(b.image, 50, b.i0, b.j0, 12, b.radii);
  return b;
}

TEST(SectorRadii, GaussianBlobPeakRadiiInQuartersNestedAndFollowingTheShape) {
  const Blob b = make_blob();
  EXPECT_NEAR(b.i0, 2, 6);  // the blob's centre (1, -0.5) is cell (2, -1); wide along i
  EXPECT_NEAR(b.j0, -1, 2);
  for (int32_t s = 1; s <= 12; ++s) {
    for (int32_t level = 1; level <= 3; ++level) {
      const float r = b.radii.at(s, level);
      EXPECT_EQ(r * 4.0f, std::round(r * 4.0f)) << "radius in quarters: " << s << "," << level;
      EXPECT_GT(r, 0.0f);
    }
    EXPECT_GE(b.radii.at(s, 1), b.radii.at(s, 2)) << s;
    EXPECT_GE(b.radii.at(s, 2), b.radii.at(s, 3)) << s;
  }
  // Along component 1 (sectors 1 and 7) the blob reaches farther than along
  // component 2 (sectors 4 and 10).
  EXPECT_GT(b.radii.at(1, 1), b.radii.at(4, 1));
  EXPECT_GT(b.radii.at(7, 1), b.radii.at(10, 1));
}

TEST(SectorRadii, PointsInsideAHigherSelectivityAreInsideEveryLowerOne) {
  const Blob b = make_blob();
  int32_t in_low = 0, in_high = 0;
  for (size_t r = 0; r < b.x.size(); ++r) {
    const bool low = contour_position(b.x[r], b.y[r], b.x0, b.y0, b.i0, b.j0, b.radii, 1).inside();
    const bool medium = contour_position(b.x[r], b.y[r], b.x0, b.y0, b.i0, b.j0, b.radii, 2).inside();
    const bool high = contour_position(b.x[r], b.y[r], b.x0, b.y0, b.i0, b.j0, b.radii, 3).inside();
    EXPECT_TRUE(!high || medium);
    EXPECT_TRUE(!medium || low);
    in_low += low;
    in_high += high;
  }
  EXPECT_GT(in_low, in_high);
  EXPECT_GT(in_high, 0);
}

}  // namespace
