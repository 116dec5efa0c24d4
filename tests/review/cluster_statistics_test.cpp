// Tests of the cluster statistics services: channel noise in peak-to-peak
// terms, the worst overlap of a cluster and the count of its undecided
// partners.
#include <gtest/gtest.h>

#include "app/close_recording.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "review/cluster_statistics.h"

namespace {

class ClusterStatistics : public ::testing::Test {
 protected:
  void SetUp() override { close_recording(); }
  void TearDown() override { close_recording(); }

  // A continuous recording of `samples` samples on 2 channels; channel 1
  // alternates between -10 and +10 inside 1..samples and holds ±1000 in
  // the spare samples around it, channel 2 is flat.
  void make_recording(int32_t samples) {
    recording_format = format_nsx;
    continuous_recording = true;
    sampling_frequency = 30000;
    uv_per_bit = 0.25f;
    n_channels = 2;
    n_samples = samples;
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
    ASSERT_TRUE(allocate_recording_arrays());
    for (int64_t s = voltage_data.lower(0); s <= voltage_data.upper(0); ++s) {
      bool inside = s >= 1 && s <= samples;
      voltage_data(s, 1) = int16_t((s % 2 == 0 ? 1 : -1) * (inside ? 10 : 1000));
      voltage_data(s, 2) = 7;
    }
  }
};

TEST_F(ClusterStatistics, ChannelNoisePeakToPeak) {
  make_recording(60000);
  float noise = -5.0f;
  bool failed = true;
  channel_noise_peak_to_peak(1, noise, failed);
  EXPECT_FALSE(failed);
  EXPECT_FLOAT_EQ(noise, 20.0f * 0.25f);

  // A flat channel fails and leaves the value alone.
  noise = -5.0f;
  channel_noise_peak_to_peak(2, noise, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(noise, -5.0f);

  // Samples all above 10000: the smallest never drops below its start.
  for (int32_t s = 1; s <= n_samples; ++s) voltage_data(s, 2) = int16_t(s % 2 == 0 ? 12000 : 11000);
  channel_noise_peak_to_peak(2, noise, failed);
  EXPECT_FALSE(failed);
  EXPECT_FLOAT_EQ(noise, (12000.0f - 10000.0f) * 0.25f);

  // An event-based recording and a channel out of range fail.
  continuous_recording = false;
  noise = -5.0f;
  channel_noise_peak_to_peak(1, noise, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(noise, -5.0f);
  continuous_recording = true;
  channel_noise_peak_to_peak(3, noise, failed);
  EXPECT_TRUE(failed);
}

TEST_F(ClusterStatistics, ShortRecordsAreMeasuredInsideTheRecord) {
  // 3000 and 4500 samples: the even spread would start stretches before
  // sample 1 or past the end; the ±1000 outside would show.
  for (int32_t samples : {60, 3000, 4500, 5999}) {
    SCOPED_TRACE(samples);
    close_recording();
    make_recording(samples);
    float noise = 0.0f;
    bool failed = true;
    channel_noise_peak_to_peak(1, noise, failed);
    EXPECT_FALSE(failed);
    EXPECT_FLOAT_EQ(noise, 5.0f);
  }
  // A record shorter than the template window cannot be measured.
  close_recording();
  make_recording(40);
  float noise = 0.0f;
  bool failed = false;
  channel_noise_peak_to_peak(1, noise, failed);
  EXPECT_TRUE(failed);
}

TEST_F(ClusterStatistics, WorstOverlapAndUndecidedPartners) {
  n_clusters = 4;
  float overlap = -3.0f;
  max_pair_overlap(2, overlap);
  EXPECT_EQ(overlap, 0.0f) << "no pair lists";
  n_bw_pairs = 6;
  ASSERT_TRUE(ensure_pair_capacity(6));
  for (int32_t k = 1; k <= 6; ++k) pair_overlap[k] = -1.0f;
  max_pair_overlap(2, overlap);
  EXPECT_EQ(overlap, 0.0f) << "overlaps not computed never show";
  pair_overlap[cluster_pair_index(2, 4, 4)] = 0.35f;
  pair_overlap[cluster_pair_index(1, 2, 4)] = 0.2f;
  pair_overlap[cluster_pair_index(1, 3, 4)] = 0.9f;  // not a pair of 2
  max_pair_overlap(2, overlap);
  EXPECT_FLOAT_EQ(overlap, 0.35f);
  max_pair_overlap(5, overlap);
  EXPECT_EQ(overlap, 0.0f) << "no such cluster";

  // Pairs of cluster 2: (1,2) overlap 0.2 and (2,4) 0.35 are not distinct
  // while their correlation is high; (2,3) is distinct by its overlap.
  for (int32_t k = 1; k <= 6; ++k) pair_correlation[k] = 0.99f;
  pair_overlap[cluster_pair_index(2, 3, 4)] = 0.0f;
  current_cluster = 2;
  int32_t count = -1;
  count_overlapping_clusters(count);
  EXPECT_EQ(count, 2);
  pair_user_distinct[cluster_pair_index(2, 4, 4)] = true;
  count_overlapping_clusters(count);
  EXPECT_EQ(count, 1);
  n_clusters = 0;
  count_overlapping_clusters(count);
  EXPECT_EQ(count, 0);
  clear_pair_status_lists();
}

}  // namespace
