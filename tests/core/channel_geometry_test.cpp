// Channel geometry: distances, tetrode centres, site extent and spacing,
// the channel order by scan angle, and the distance matrix with its
// neighbour lists on small layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

namespace {

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_xy.fill(ChannelXY{});
    channel_neighbours.fill({});
    electrode_type = 10;
    n_channels = 0;
  }
  void TearDown() override {
    channel_xy.fill(ChannelXY{});
    channel_neighbours.fill({});
    channel_distance_matrix.free();
    reset_channel_order();
    n_channels = 0;
  }
  void place(const std::vector<std::pair<int, int>>& xy) {
    n_channels = int32_t(xy.size());
    for (size_t i = 0; i < xy.size(); ++i) channel_xy[int64_t(i) + 1] = {int16_t(xy[i].first), int16_t(xy[i].second)};
  }
  std::vector<int32_t> neighbours(int32_t c) {
    std::vector<int32_t> v;
    for (int k = 1; k <= channel_neighbours[c][0]; ++k) v.push_back(channel_neighbours[c][size_t(k)]);
    return v;
  }
  std::vector<int32_t> order() {
    std::vector<int32_t> v;
    for (int k = 1; k <= n_channels; ++k) v.push_back(channel_order[k]);
    return v;
  }
};

TEST_F(GeometryTest, DistanceAndTetrodeCentre) {
  place({{0, 0}, {30, 40}, {0, 0}});
  EXPECT_FLOAT_EQ(channel_distance(1, 2), 50.0f);
  EXPECT_FLOAT_EQ(channel_distance(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(channel_distance(1, 3), 0.0f);
  place({{0, 0}, {20, 0}, {0, 20}, {20, 20}});
  for (int w = 1; w <= 4; ++w) tetrode_channels[1][w] = w;
  float x = 0, y = 0;
  tetrode_centre(1, x, y);
  EXPECT_FLOAT_EQ(x, 10.0f);
  EXPECT_FLOAT_EQ(y, 10.0f);
}

TEST_F(GeometryTest, ClustersInTheSameGroup) {
  ASSERT_TRUE(ensure_template_channels());
  for (int c = 1; c <= 8; ++c) channel_group[c] = (c - 1) / 4 + 1;  // two tetrodes
  template_channels(1, 1) = 3;
  template_channels(2, 1) = 4;
  template_channels(3, 1) = 5;
  template_channels(4, 1) = 0;  // no template channel
  EXPECT_TRUE(clusters_in_same_group(1, 2));
  EXPECT_FALSE(clusters_in_same_group(2, 3));
  EXPECT_FALSE(clusters_in_same_group(1, 4));
  for (int k = 1; k <= 4; ++k) template_channels(k, 1) = 0;
  channel_group.fill(0);
}

TEST_F(GeometryTest, SiteExtentWidensSingleValuedAxes) {
  struct Case {
    std::vector<std::pair<int, int>> xy;
    int x0, y0, x1, y1;
  };
  const std::vector<Case> cases = {
      {{{0, 0}, {0, 100}, {0, 300}}, -10, 0, 10, 300},  // one column
      {{{5, 7}}, -5, -3, 15, 17},                       // one channel
      {{{-20, 40}, {30, -5}}, -20, -5, 30, 40},
  };
  for (const auto& c : cases) {
    place(c.xy);
    channel_position_extent();
    EXPECT_EQ(site_x_min, c.x0);
    EXPECT_EQ(site_y_min, c.y0);
    EXPECT_EQ(site_x_max, c.x1);
    EXPECT_EQ(site_y_max, c.y1);
  }
  // No channels: channel 1's stored position, widened on both axes.
  n_channels = 0;
  channel_xy[1] = {3, 4};
  channel_position_extent();
  EXPECT_EQ(site_x_min, -7);
  EXPECT_EQ(site_y_max, 14);
}

TEST_F(GeometryTest, MinimumVerticalSpacing) {
  int32_t s = -1;
  place({{0, 0}});
  min_channel_spacing(s);
  EXPECT_EQ(s, 0);
  place({{0, 0}, {10, 25}, {20, 25}, {0, 75}});
  min_channel_spacing(s);
  EXPECT_EQ(s, 25);
  place({{0, 10}, {40, 10}});
  min_channel_spacing(s);
  EXPECT_EQ(s, 100000);
  EXPECT_EQ(min_channel_x(), 0);
  EXPECT_EQ(max_channel_x(), 40);
  n_channels = 0;
  EXPECT_EQ(min_channel_x(), INT32_MIN);
  EXPECT_EQ(max_channel_y(), INT32_MIN);
}

TEST_F(GeometryTest, OrderByScanAngle) {
  struct Case {
    float angle;
    std::vector<int32_t> expected;
  };
  const std::vector<Case> cases = {
      {0.0f, {1, 2, 3}},   // by y, the tie at y = 50 to the lower channel
      {1.0f, {2, 1, 3}},   // x breaks the tie
      {90.0f, {2, 3, 1}},  // by x; y still weighs very slightly
      {-1.0f, {1, 2, 3}},  // the other way: larger x first among equal y
  };
  for (const auto& c : cases) {
    place({{30, 50}, {0, 50}, {0, 100}});
    order_channels_by_position(c.angle);
    EXPECT_EQ(order(), c.expected) << c.angle;
  }
  // No channels: the table is untouched; entries beyond n keep their values.
  reset_channel_order();
  channel_order[1] = 7;
  n_channels = 0;
  order_channels_by_position(1.0f);
  EXPECT_EQ(channel_order[1], 7);
  place({{0, 10}, {0, 0}});
  channel_order[3] = 99;
  order_channels_by_position(0.0f);
  EXPECT_EQ(order(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(channel_order[3], 99);
}

// The order, the matrix and the neighbour lists on large layouts (channels
// on a probe's grid, so that many distances and projections are equal, and
// a count that is no multiple of four) against their definitions worked
// one channel at a time: the order picks the smallest projection left,
// again and again; each distance is computed on its own; a channel's
// neighbours are the others closer than 1.2 times its nearest, six at most.
TEST_F(GeometryTest, LargeLayoutsGiveWhatTheDefinitionsWorkedOneByOneGive) {
  uint32_t seed = 12345;
  auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t n : {1, 5, 203, 1027}) {
    for (int layout = 0; layout < 3; ++layout) {
      std::vector<std::pair<int, int>> xy;
      for (int32_t c = 0; c < n; ++c) {
        if (layout == 0)  // a four-column probe at 20 µm, some sites doubled
          xy.push_back({int(c % 4) * 20, int(c / 4) * 20 - (next() % 7 == 0 ? 20 : 0)});
        else if (layout == 1)  // packed at random into 600 µm square: many ties
          xy.push_back({int(next() >> 16) % 601 - 300, int(next() >> 16) % 601 - 300});
        else  // anywhere, up to the limits of the positions
          xy.push_back({int(int32_t(next() >> 16) - 32768), int(int32_t(next() >> 16) - 32768)});
      }
      place(xy);
      SCOPED_TRACE(std::to_string(n) + " channels, layout " + std::to_string(layout));
      for (float angle : {0.0f, 30.0f, 90.0f, -45.0f, 179.0f, std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> p(size_t(n) + 1);
        const float theta = angle * 3.14159f / 180.0f, s = std::sin(theta), co = std::cos(theta);
        for (int32_t c = 1; c <= n; ++c) p[size_t(c)] = float(channel_xy[c].x) * s + float(channel_xy[c].y) * co;
        std::vector<int32_t> want;
        for (int32_t k = 1; k <= n; ++k) {
          float best = 100000.0f;
          int32_t chosen = 0;
          for (int32_t c = 1; c <= n; ++c)
            if (p[size_t(c)] < best) best = p[size_t(c)], chosen = c;
          want.push_back(chosen);
          p[size_t(chosen)] = 1000000.0f;
        }
        order_channels_by_position(angle);
        ASSERT_EQ(order(), want) << angle;
      }
      ASSERT_TRUE(make_channel_neighbours());
      // The entries are computed when first read; reads from several
      // threads at once all see them (one computes them).
      ASSERT_TRUE(channel_distance_matrix.pending());
      std::vector<int64_t> wrong(8, 0);
      std::vector<std::thread> readers;
      for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
          for (int32_t i = 1 + t; i <= n; i += 8)
            for (int32_t j = 1; j <= n; ++j) {
              const float dx = float(channel_xy[i].x) - float(channel_xy[j].x);
              const float dy = float(channel_xy[i].y) - float(channel_xy[j].y);
              if (channel_distance_matrix(i, j) != std::sqrt(dx * dx + dy * dy)) ++wrong[size_t(t)];
            }
        });
      for (auto& r : readers) r.join();
      ASSERT_EQ(wrong, std::vector<int64_t>(8, 0));
      ASSERT_FALSE(channel_distance_matrix.pending());
      for (int32_t i = 1; i <= n; ++i) {
        float nearest = 1.0e20f;
        for (int32_t j = 1; j <= n; ++j) {
          const float dx = float(channel_xy[i].x) - float(channel_xy[j].x);
          const float dy = float(channel_xy[i].y) - float(channel_xy[j].y);
          const float d = std::sqrt(dx * dx + dy * dy);
          ASSERT_EQ(channel_distance_matrix(i, j), d) << i << "," << j;
          if (j != i) nearest = std::min(nearest, d);
        }
        std::vector<std::pair<float, int32_t>> close;
        if (nearest < 100.0f)
          for (int32_t j = 1; j <= n; ++j)
            if (j != i && channel_distance_matrix(i, j) < float(1.2 * double(nearest)))
              close.push_back({channel_distance_matrix(i, j), j});
        std::sort(close.begin(), close.end());
        if (close.size() > 6) close.resize(6);
        std::vector<int32_t> list;
        for (const auto& c : close) list.push_back(c.second);
        std::sort(list.begin(), list.end());
        ASSERT_EQ(neighbours(i), list) << i;
      }
    }
  }
}

TEST_F(GeometryTest, NeighbourListsOnSmallLayouts) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> xy;
    std::vector<std::vector<int32_t>> lists;
  };
  const std::vector<Case> cases = {
      {"one channel", {{0, 0}}, {{}}},
      {"30 um apart", {{0, 0}, {0, 30}}, {{2}, {1}}},
      {"150 um apart", {{0, 0}, {0, 150}}, {{}, {}}},
      {"same position", {{0, 0}, {0, 0}, {10, 0}}, {{}, {}, {1, 2}}},
      {"asymmetric", {{0, 0}, {20, 0}, {-23, 0}}, {{2, 3}, {1}, {1}}},
      {"column pitch 20", {{0, 0}, {0, 20}, {0, 40}, {0, 60}}, {{2}, {1, 3}, {2, 4}, {3}}},
      {"square pitch 50",
       {{0, 0}, {50, 0}, {100, 0}, {0, 50}, {50, 50}, {100, 50}, {0, 100}, {50, 100}, {100, 100}},
       {{2, 4}, {1, 3, 5}, {2, 6}, {1, 5, 7}, {2, 4, 6, 8}, {3, 5, 9}, {4, 8}, {5, 7, 9}, {6, 8}}},
  };
  for (const auto& c : cases) {
    channel_neighbours.fill({});
    place(c.xy);
    ASSERT_TRUE(make_channel_neighbours()) << c.what;
    for (size_t i = 0; i < c.lists.size(); ++i) EXPECT_EQ(neighbours(int32_t(i) + 1), c.lists[i]) << c.what << " " << i + 1;
  }
}

TEST_F(GeometryTest, MatrixIsSymmetricAndZeroBeyondTheChannels) {
  place({{0, 0}, {30, 40}, {-10, 5}});
  ASSERT_TRUE(make_channel_neighbours());
  EXPECT_FLOAT_EQ(channel_distance_matrix(1, 2), 50.0f);
  EXPECT_FLOAT_EQ(channel_distance_matrix(2, 1), 50.0f);
  EXPECT_FLOAT_EQ(channel_distance_matrix(3, 3), 0.0f);
  EXPECT_FLOAT_EQ(channel_distance_matrix(1, 4), 0.0f);
  EXPECT_FLOAT_EQ(channel_distance_matrix(4096, 4096), 0.0f);
  // Running twice gives the same tables.
  auto first = channel_neighbours;
  ASSERT_TRUE(make_channel_neighbours());
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(channel_neighbours[c], first[c]);
}

TEST_F(GeometryTest, AtMostSixNeighboursTheNearestKept) {
  // Channel 1 with four others at 10 µm, three at 9.9 µm and one at 11 µm:
  // all eight pass the 1.2 x 9.9 µm test; the three at 9.9 µm and the
  // lowest three of the four at 10 µm stay.
  place({{0, 0}, {10, 0}, {0, 10}, {-10, 0}, {0, -10}, {11, 0}, {7, 7}, {-7, 7}, {7, -7}});
  ASSERT_TRUE(make_channel_neighbours());
  EXPECT_EQ(channel_neighbours[1][0], 6);
  EXPECT_EQ(neighbours(1), (std::vector<int32_t>{2, 3, 4, 7, 8, 9}));
}

TEST_F(GeometryTest, UtahArraysGetNoNeighbours) {
  electrode_type = 1;
  place({{0, 0}, {0, 30}});
  ASSERT_TRUE(make_channel_neighbours());
  EXPECT_EQ(channel_neighbours[1][0], 0);
  EXPECT_EQ(channel_neighbours[2][0], 0);
}

TEST_F(GeometryTest, NoChannelsLeavesRowsAndGivesAZeroMatrix) {
  channel_neighbours[1] = {2, 5, 6, 0, 0, 0, 0};
  n_channels = 0;
  ASSERT_TRUE(make_channel_neighbours());
  EXPECT_EQ(channel_neighbours[1][0], 2);
  EXPECT_FLOAT_EQ(channel_distance_matrix(1, 2), 0.0f);
}

}  // namespace
