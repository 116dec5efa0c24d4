#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "detection/event_list.h"
#include "persistence/state_dump.h"
#include "shell/recording_model.h"

namespace fs = std::filesystem;

namespace {
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(StateDump, EventListCsvInListOrderWithHeader) {
  fs::path dir = fs::temp_directory_path() / ("bw_dump_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  clear_event_list();
  ASSERT_TRUE(ensure_event_capacity(3));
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
  EXPECT_FALSE(fs::exists(dir / "events.csv.tmp"));
  // A folder that does not exist: refused, nothing left behind.
  EXPECT_FALSE(write_event_list_csv((dir / "missing" / "events.csv").string(), error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
  clear_event_list();
  fs::remove_all(dir);
}

TEST(StateDump, RecordingSummaryNamesEachProperty) {
  fs::path p = fs::temp_directory_path() / ("bw_rec_" + std::to_string(::getpid()) + ".txt");
  int32_t saved[] = {n_channels, n_samples, sampling_frequency, recording_format};
  float saved_uv = uv_per_bit;
  n_channels = 16, n_samples = 200000, sampling_frequency = 20000, recording_format = 13, uv_per_bit = 0.25f;
  std::string error;
  ASSERT_TRUE(write_recording_summary(p.string(), error)) << error;
  EXPECT_EQ(read_all(p),
            "n_channels 16\nn_samples 200000\nsampling_frequency 20000\nuv_per_bit 0.25\nrecording_format 13\n");
  n_channels = saved[0], n_samples = saved[1], sampling_frequency = saved[2], recording_format = saved[3];
  uv_per_bit = saved_uv;
  fs::remove(p);
}
