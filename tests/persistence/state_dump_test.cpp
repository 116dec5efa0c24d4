/*
 * Checks three text writers by filling the program's global state, writing to a temporary path and
 * comparing the whole file with an exact expected string, so field order, number format and line
 * ends are all pinned. The model arrays are filled from index 1, while the local tables they are
 * copied from start at 0. These globals outlive a test, so the tests finish by clearing or
 * restoring state and deleting their output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cluster_arrays.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "core/event_list.h"
#include "persistence/state_dump.h"
#include "core/recording_model.h"

namespace fs = std::filesystem;

namespace {
std::string read_all(const fs::path& p) {
  // Binary mode keeps line ends as they are on disk; a file that cannot be opened gives an empty
  // string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(StateDump, EventListCsvInListOrderWithHeader) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("bw_dump_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  clear_event_list();
  ASSERT_TRUE(ensure_event_capacity(3));
  // The times are deliberately unsorted: 45 comes after 120, so a writer that sorted by time would
  // fail the comparison.
  int32_t times[] = {120, 45, 3000}, channels[] = {2, 7, 1}, clusters[] = {0, 3, 1};
  for (int i = 1; i <= 3; ++i) {
    event_time[i] = times[i - 1];
    event_channel[i] = channels[i - 1];
    event_cluster[i] = clusters[i - 1];
  }
  n_events = 3;
  std::string error;
  ASSERT_TRUE(write_event_list_csv((dir / "events.csv").string(), error)) << error;
  EXPECT_EQ(read_all(dir / "events.csv"),
            "event_time,event_channel,event_cluster\n120,2,0\n45,7,3\n3000,1,1\n");
  // One entry means that the writer left no helper file beside events.csv.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A folder that does not exist: refused, nothing left behind.
  EXPECT_FALSE(write_event_list_csv((dir / "missing" / "events.csv").string(), error));
  EXPECT_NE(error.find("Cannot create a file in"), std::string::npos) << error;
  clear_event_list();
  fs::remove_all(dir);
}

TEST(StateDump, RecordingSummaryNamesEachProperty) {
  fs::path p = fs::temp_directory_path() / ("bw_rec_" + std::to_string(::getpid()) + ".txt");
  // The order here fixes the indexes used to restore the values at the end, so both must change
  // together.
  int32_t saved[] = {n_channels, n_samples, sampling_frequency, recording_format, electrode_type, lockout_distance_um};
  float saved_uv = uv_per_bit;
  for (int c = 1; c <= 16; ++c) channel_noise[c] = 0.0f;
  for (int c = 1; c <= 16; ++c) channel_xy[c] = ChannelXY{int16_t(c == 2 ? -25 : 0), int16_t(10 * c)};
  n_channels = 16, n_samples = 200000, sampling_frequency = 20000, recording_format = 13, uv_per_bit = 0.25f;
  electrode_type = 10, lockout_distance_um = 150;
  // Channel 1 near channels 2 and 3, channel 3 near channel 1, the rest none.
  ASSERT_TRUE(near_channels.allocate(16, 2));
  // Column 0 holds the number of neighbours and the columns after it their channels: row 1 is 2,
  // 2, 3 and is written as "near 1 2 2 3".
  near_channels(1, 0) = 2, near_channels(1, 1) = 2, near_channels(1, 2) = 3;
  near_channels(3, 0) = 1, near_channels(3, 1) = 1;
  std::string error;
  ASSERT_TRUE(write_recording_summary(p.string(), error)) << error;
  std::string sites =
      "site 1 0 10\nnear 1 2 2 3\nsite 2 -25 20\nnear 2 0\nsite 3 0 30\nnear 3 1 1\n";
  // Channels without neighbours follow one pattern: channel 4 gives "site 4 0 40", then "near 4
  // 0".
  for (int c = 4; c <= 16; ++c)
    sites += "site " + std::to_string(c) + " 0 " + std::to_string(10 * c) + "\nnear " + std::to_string(c) + " 0\n";
  EXPECT_EQ(read_all(p),
            "n_channels 16\nn_samples 200000\nsampling_frequency 20000\nuv_per_bit 0.25\nrecording_format 13\n"
            "electrode_type 10\nlockout_distance_um 150\n"
            "noise 1 0\nnoise 2 0\nnoise 3 0\nnoise 4 0\nnoise 5 0\nnoise 6 0\nnoise 7 0\nnoise 8 0\n"
            "noise 9 0\nnoise 10 0\nnoise 11 0\nnoise 12 0\nnoise 13 0\nnoise 14 0\nnoise 15 0\nnoise 16 0\n" +
                sites);
  n_channels = saved[0], n_samples = saved[1], sampling_frequency = saved[2], recording_format = saved[3];
  electrode_type = saved[4], lockout_distance_um = saved[5];
  uv_per_bit = saved_uv;
  near_channels.free();
  for (int c = 1; c <= 16; ++c) channel_xy[c] = ChannelXY{};
  fs::remove(p);
}

TEST(StateDump, ClusterSummaryCountsEventsPerCluster) {
  fs::path p = fs::temp_directory_path() / ("bw_clu_" + std::to_string(::getpid()) + ".csv");
  clear_event_list();
  ASSERT_TRUE(ensure_event_capacity(4));
  // Cluster 1 gets one event and cluster 2 gets two; the event with cluster 0 is counted in
  // neither row.
  int32_t clusters[] = {2, 1, 2, 0};
  for (int i = 1; i <= 4; ++i) event_cluster[i] = clusters[i - 1];
  n_events = 4;
  int32_t saved = n_clusters;
  n_clusters = 2;
  cluster_position[1] = {10.0f, 20.0f};
  cluster_position[2] = {-5.5f, 0.0f};
  std::string error;
  ASSERT_TRUE(write_cluster_summary(p.string(), error)) << error;
  EXPECT_EQ(read_all(p), "cluster,n_events,centre_channel,x,y\n1,1,0,10,20\n2,2,0,-5.5,0\n");
  n_clusters = saved;
  cluster_position[1] = {};
  cluster_position[2] = {};
  clear_event_list();
  fs::remove(p);
}
