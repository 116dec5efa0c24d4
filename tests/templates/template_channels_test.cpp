// Template channel sets: the three tests at their boundaries, the main
// channel's tie rule, list order, radius 0, grouped sharing.
#include <gtest/gtest.h>

#include "cluster_fixture.h"
#include "core/channel_neighbour_tables.h"
#include "templates/template_channels.h"

namespace {

using namespace cluster_test;

class TemplateChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(6, 100, 10.0f, 0.0f);
    n_clusters = 2;
  }
  void TearDown() override { close_all(); }
  // Template of cluster k on channel c: +h/2 at point 10, -h/2 at point 20,
  // spreads sd at both.
  void shape(int32_t k, int32_t c, float h, float sd) {
    for (int32_t p = 1; p <= n_template_points; ++p) template_sd.at(k, c, p) = 1.0f;
    cluster_templates.at(k, c, 10) = h / 2;
    cluster_templates.at(k, c, 20) = -h / 2;
    template_sd.at(k, c, 10) = sd;
    template_sd.at(k, c, 20) = sd;
  }
  void distance(int32_t a, int32_t b, float d) { channel_distance_matrix(a, b) = channel_distance_matrix(b, a) = d; }
};

TEST_F(TemplateChannels, EachTestAtItsBoundary) {
  shape(1, 3, 100.0f, 1.0f);  // main channel
  shape(1, 1, 20.0f, 1.0f);   // ratio exactly threshold 1: joins
  shape(1, 2, 19.9f, 1.0f);   // ratio just below: out
  shape(1, 4, 30.0f, 15.0f);  // S/N exactly threshold 2: out
  shape(1, 5, 50.0f, 1.0f);   // exactly the radius away: joins
  shape(1, 6, 50.0f, 1.0f);   // just beyond the radius: out
  for (int32_t c = 1; c <= 6; ++c) distance(3, c, c == 3 ? 0.0f : 10.0f);
  distance(3, 5, 250.0f);
  distance(3, 6, 250.5f);
  get_template_channels(1);
  ASSERT_EQ(n_template_channels[1], 3);
  EXPECT_EQ(template_channels(1, 1), 3);
  EXPECT_EQ(template_channels(1, 2), 1);  // further channels in increasing number
  EXPECT_EQ(template_channels(1, 3), 5);
  channel_inclusion_radius = 0.0f;  // single-channel sorting
  get_template_channels(1);
  EXPECT_EQ(n_template_channels[1], 1);
  channel_inclusion_radius = 250.0f;
  channel_masked[1] = channel_masked[5] = true;  // every other candidate masked
  get_template_channels(1);
  EXPECT_EQ(n_template_channels[1], 1);
}

TEST_F(TemplateChannels, TieGoesToTheLowerChannelAndMaskedChannelsNeverLead) {
  shape(1, 5, 80.0f, 1.0f);
  shape(1, 2, 80.0f, 1.0f);
  shape(1, 1, 90.0f, 1.0f);
  channel_masked[1] = true;
  get_template_channels(1);
  EXPECT_EQ(template_channels(1, 1), 2);
}

TEST_F(TemplateChannels, ListOperationsAndGroupedSharing) {
  template_channels(1, 1) = 3, template_channels(1, 2) = 1, template_channels(1, 3) = 4;
  n_template_channels[1] = 3;
  template_channels(2, 1) = 4, template_channels(2, 2) = 5;
  n_template_channels[2] = 2;
  EXPECT_EQ(count_shared_template_channels(1, 2), 1);
  EXPECT_EQ(count_shared_template_channels(2, 1), 1);
  EXPECT_EQ(count_union_template_channels(1, 2), 4);
  EXPECT_EQ(count_union_template_channels(1, 1), 3);
  EXPECT_EQ(count_paired_channels(1, 2), 4);
  std::vector<int32_t> common;
  common_template_channels(1, 2, common);
  EXPECT_EQ(common, std::vector<int32_t>{4});
  EXPECT_TRUE(clusters_share_channels(1, 2));
  n_template_channels[2] = 1;
  template_channels(2, 1) = 6;
  EXPECT_FALSE(clusters_share_channels(1, 2));
  electrode_type = 4;  // same group of main channels is enough
  channel_group[3] = channel_group[6] = 2;
  EXPECT_TRUE(clusters_share_channels(1, 2));
}

}  // namespace
