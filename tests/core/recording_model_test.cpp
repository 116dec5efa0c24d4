// Recording model: capacity rules per format, allocation layout, the
// out-of-memory reports and freeing.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/preferences.h"
#include "core/proto_event_state.h"
#include "core/srf_records.h"
#include "platform/headless/headless.h"
#include "resident_pages.h"
#include "platform/platform.h"
#include "core/recording_model.h"

namespace {

// A sparse file of the given size in the test's temporary folder.
std::string sparse_file(const std::string& name, int64_t size) {
  auto dir = std::filesystem::temp_directory_path() / ("bw_recording_model_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto p = dir / name;
  { std::ofstream f(p, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(p, uintmax_t(size));
  return p.string();
}

class RecordingModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    free_recording_arrays();
    continuous_recording = true;
    treat_event_based_as_continuous = false;
    electrode_type = 10;
    n_channels = 0;
    n_samples = 0;
    max_vd_samples = 0;
    recording_allocation_limit_bytes = INT64_MAX;
  }
  void TearDown() override {
    free_recording_arrays();
    recording_allocation_limit_bytes = INT64_MAX;
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(RecordingModelTest, CapacityRulePerFormat) {
  struct Case {
    int32_t format;
    int32_t channels;
    int32_t samples;
    int64_t file_size;
    int32_t capacity;
    int32_t channels_after;
    int32_t samples_after;
    int32_t file_channels = 0;
  };
  const Case cases[] = {
      {format_ncs, 1, 100000, 0, 101000, 1, 100000},
      {format_nsx, 32, 5000, 0, 6000, 32, 5000},
      {format_rhd, 8, 0, 0, 1000, 8, 0},
      {format_ntt, 9, 0, 4000, 11000, 4, 0},                 // always 4 channels, size / 4 + 10,000
      {format_prf, 2, 0, 4001, 5001000, 2, 0},               // size / (2n) + 5,000,000
      {format_spikeglx, 3, 0, 6 * 1000 + 5, 2000, 3, 1000},  // partial sample truncated
      {format_spikeglx, 3, 0, 8 * 1000 + 7, 2000, 3, 1000, 4},  // 4 values stored per time, 3 read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    recording_format = c.format;
    n_channels = c.channels;
    n_samples = c.samples;
    n_file_channels = c.file_channels;
    data_file_path = c.file_size > 0 ? sparse_file("f" + std::to_string(c.format), c.file_size) : "";
    ASSERT_TRUE(allocate_recording_arrays());
    EXPECT_EQ(max_vd_samples, c.capacity);
    EXPECT_EQ(n_channels, c.channels_after);
    EXPECT_EQ(n_samples, c.samples_after);
    EXPECT_EQ(voltage_data.lower(0), -250);
    EXPECT_EQ(voltage_data.upper(0), c.capacity);
    EXPECT_EQ(voltage_data.upper(1), c.channels_after + 1);
    EXPECT_EQ(cluster_templates.channels(), c.channels_after);
    EXPECT_EQ(template_sd.channels(), c.channels_after);
    EXPECT_EQ(cluster_templates.bytes_held(), 0);
  }
}

TEST_F(RecordingModelTest, PlexonAndNeuroscopeKeepTheReadersCapacity) {
  recording_format = format_plx;
  n_channels = 2;
  max_vd_samples = 777;
  ASSERT_TRUE(allocate_recording_arrays());
  EXPECT_EQ(max_vd_samples, 777);
}

TEST_F(RecordingModelTest, SrfExtentFromLatestRecord) {
  n_hp_records = 3;
  hp_record_time[1] = 401;
  hp_record_n_samples[1] = 5;
  hp_record_time[2] = 4001;  // latest, first of two equal
  hp_record_n_samples[2] = 32;
  hp_record_time[3] = 4001;
  hp_record_n_samples[3] = 99;
  EXPECT_EQ(get_srf_sample_extent(), 4000 / 40 + 32 + 1);
  recording_format = format_srf;
  n_channels = 1;
  ASSERT_TRUE(allocate_recording_arrays());
  EXPECT_EQ(max_vd_samples, 133 + 10000);
  clear_srf_records();
  EXPECT_EQ(get_srf_sample_extent(), 0);
}

TEST_F(RecordingModelTest, VoltageRecordLayoutZeroedAndContiguousPerRow) {
  recording_format = format_ncs;
  n_channels = 2;
  n_samples = 10;
  ASSERT_TRUE(allocate_recording_arrays());
  EXPECT_EQ(voltage_data.size(), int64_t(1010 + 251) * 3);
  for (int64_t i = 0; i < voltage_data.size(); ++i) ASSERT_EQ(voltage_data.data()[i], 0);
  EXPECT_EQ(&voltage_data(-249, 2) - &voltage_data(-250, 2), 1);
  EXPECT_EQ(&voltage_data(-250, 2) - &voltage_data(-250, 1), 1010 + 251);
}

TEST_F(RecordingModelTest, ReadyingTakesTheMemoryOfTheSamplesToComeAndNoMore) {
  // Eight channels of 4,000,000 samples (8 MB a row): samples 1..1,000,000
  // of rows 2..4 readied, three spans 6 MB apart, with a few samples
  // written before in and out of them.
  const int64_t S = 4000000, span = 1000000 * 2;
  const int64_t per_2mb = (int64_t(2) << 20) / sysconf(_SC_PAGESIZE);
  for (bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "all processors" : "one thread");
    multi_threaded = threads;
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {S, 9}));
    const int64_t record_bytes = voltage_data.size() * 2;
    voltage_data(5, 3) = 7;
    voltage_data(S - 1, 8) = -2;
    voltage_data(-250, 1) = 11;
    ready_record_for_filling(1, 1000000, 2, 4);
    for (int32_t r = 2; r <= 4; ++r) {
      EXPECT_EQ(resident_pages(&voltage_data(1, r), span), pages_touched(&voltage_data(1, r), span)) << "row " << r;
    }
    // The rest: the pages written before, and where the system backs
    // memory with 2 MB pages those around them and the spans' ends.
    EXPECT_LE(resident_pages(voltage_data.data(), record_bytes), 3 * (span / 4096 + 1) + 9 * per_2mb);
    EXPECT_EQ(resident_pages(&voltage_data(2100000, 2), 3000000), 0);
    // What the record holds is as it was.
    for (int32_t r = 1; r <= 9; ++r)
      for (int64_t t = -250; t <= S; ++t) {
        const int16_t want = (t == 5 && r == 3) ? 7 : (t == S - 1 && r == 8) ? -2 : (t == -250 && r == 1) ? 11 : 0;
        ASSERT_EQ(voltage_data(t, r), want) << "sample " << t << " of row " << r;
      }
    voltage_data.free();
  }
  multi_threaded = true;
}

TEST_F(RecordingModelTest, ReadyingAWholeRecordJoinsItsRowsAndClipsToItsBounds) {
  // Rows 1..n_channels of samples 1..n_samples: the short gaps between rows
  // (the 250 samples before sample 1, the 1,000 after n_samples) are taken
  // with them, as one span. Bounds beyond the record are clipped; an
  // unallocated record is left alone.
  ready_record_for_filling(1, 100, 1, 1);
  recording_format = format_ncs;
  n_channels = 6;
  n_samples = 3000000;
  ASSERT_TRUE(allocate_recording_arrays());
  ready_record_for_filling(-5000, int64_t(INT32_MAX) + 10, -3, 6);
  const int64_t first = &voltage_data(-250, 1) - voltage_data.data(), last = &voltage_data(3001000, 6) - voltage_data.data();
  const int16_t* from = voltage_data.data() + first;
  EXPECT_EQ(resident_pages(from, (last - first + 1) * 2), pages_touched(from, (last - first + 1) * 2));
  // The marker row (row 7) is not among them.
  EXPECT_EQ(resident_pages(&voltage_data(1100000, 7), 3000000), 0);
  ready_record_for_filling(1, 10, 8, 100);  // rows beyond the record: nothing
  for (int64_t i = 0; i < voltage_data.size(); i += 997) ASSERT_EQ(voltage_data.data()[i], 0);
}

TEST_F(RecordingModelTest, ZeroChannelsGivesMarkerRowAndEmptyTemplates) {
  recording_format = format_ncs;
  n_channels = 0;
  n_samples = 5;
  ASSERT_TRUE(allocate_recording_arrays());
  EXPECT_EQ(voltage_data.extent(1), 1);
  EXPECT_EQ(cluster_templates.bytes_held(), 0);
}

TEST_F(RecordingModelTest, ZeroChannelsRefusedWhereTheRuleDividesByThem) {
  for (int32_t format : {int32_t(format_prf), int32_t(format_spikeglx)}) {
    recording_format = format;
    n_channels = 0;
    data_file_path = sparse_file("zero", 100);
    responder_.expect_message_box(platform::answer_ok, "Problem");
    EXPECT_FALSE(allocate_recording_arrays());
    EXPECT_FALSE(voltage_data.allocated());
  }
}

TEST_F(RecordingModelTest, TimestampArraysPerElectrodeType) {
  struct Case {
    int32_t electrode;
    int32_t channels;
    int32_t format;
    int64_t records;
    int64_t groups;
  };
  const Case cases[] = {
      {4, 6, format_plx, 5000000, 1},  // six tetrode channels make one tetrode (truncation)
      {1, 3, format_nev, 2000000, 3},
      {10, 2, format_nev, 5000000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.electrode);
    recording_format = c.format;
    electrode_type = c.electrode;
    continuous_recording = false;
    n_channels = c.channels;
    max_vd_samples = 10;
    n_samples = 10;
    ASSERT_TRUE(allocate_recording_arrays());
    ASSERT_TRUE(timestamps_allocated);
    EXPECT_EQ(timestamp_map.lower(0), 0);
    EXPECT_EQ(timestamp_map.upper(0), c.records);
    EXPECT_EQ(timestamp_map.extent(1), c.groups);
    EXPECT_EQ(timestamp_cluster_map2.lower(0), 1);
    EXPECT_EQ(timestamp_cluster_map2.upper(0), c.records);
    EXPECT_EQ(timestamp_cluster_map2.extent(1), c.groups);
  }
  // A continuous recording read next frees them and makes none.
  continuous_recording = true;
  recording_format = format_ncs;
  ASSERT_TRUE(allocate_recording_arrays());
  EXPECT_FALSE(timestamps_allocated);
  EXPECT_FALSE(timestamp_map.allocated());
}

TEST_F(RecordingModelTest, EventBasedFormatsWithoutTimestampArrays) {
  for (int32_t format : {int32_t(format_srf), int32_t(format_rhd)}) {
    recording_format = format;
    continuous_recording = false;
    n_channels = 1;
    n_samples = 1;
    ASSERT_TRUE(allocate_recording_arrays());
    EXPECT_FALSE(timestamps_allocated);
  }
}

TEST_F(RecordingModelTest, OutOfMemoryForVoltageRecord) {
  recording_format = format_ncs;
  n_channels = 4096;
  n_samples = 2000000000;  // 4096 x 2e9 x 2 bytes: about 16,384 GB, shown as "****"
  continuous_recording = false;
  treat_event_based_as_continuous = true;
  recording_allocation_limit_bytes = int64_t(1) << 40;
  platform::run_log_clear();
  responder_.expect_message_box(platform::answer_ok, "Not enough memory: about **** GB needed for recording data");
  responder_.expect_message_box(platform::answer_ok,
                                "Try turning off 'treat event based recording as continuous' option");
  EXPECT_FALSE(allocate_recording_arrays());
  EXPECT_FALSE(voltage_data.allocated());
  auto seen = responder_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Problem");
  EXPECT_EQ(seen[1].caption, "Suggestion");
  auto lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "n_channels=4096 max_vd_samples=2000001000");
}

TEST_F(RecordingModelTest, OutOfMemoryEstimateInGigabytes) {
  recording_format = format_ncs;
  n_channels = 64;
  n_samples = 99999000;  // 2 x 64 x 1e8 = 12.8e9 bytes -> 13
  recording_allocation_limit_bytes = 1000;
  responder_.expect_message_box(platform::answer_ok, "Not enough memory: about   13 GB needed for recording data");
  EXPECT_FALSE(allocate_recording_arrays());
}

TEST_F(RecordingModelTest, TemplatesTakeNoMemoryUntilBuilt) {
  // A recording that claims many channels costs nothing for templates at
  // open; each cluster's channels are taken 64 at a time, when a row among
  // them is first written.
  recording_format = format_ncs;
  n_channels = 1000;
  n_samples = 10;
  recording_allocation_limit_bytes = 100000000;
  ASSERT_TRUE(allocate_recording_arrays());
  EXPECT_EQ(cluster_templates.bytes_held(), 0);
  EXPECT_EQ(cluster_templates.channels(), 1000);
  cluster_templates.at(7, 1000, 151) = 2.5f;  // channels 961..1000, the last 40
  EXPECT_EQ(cluster_templates.bytes_held(), int64_t(40) * 151 * 4);
  cluster_templates.at(7, 960, 1) = 1.5f;  // channels 897..960
  cluster_templates.at(7, 897, 2) = 0.5f;
  EXPECT_EQ(cluster_templates.bytes_held(), int64_t(104) * 151 * 4);
  EXPECT_EQ(cluster_templates(7, 1000, 151), 2.5f);
  EXPECT_EQ(cluster_templates(7, 960, 1), 1.5f);
  EXPECT_EQ(cluster_templates(7, 897, 2), 0.5f);
  EXPECT_EQ(cluster_templates(7, 896, 1), 0.0f);  // a group never written
  EXPECT_EQ(cluster_templates.row_if_present(7, 896), nullptr);
  EXPECT_EQ(cluster_templates(6, 1000, 151), 0.0f);
  EXPECT_EQ(cluster_templates.bytes_held(), int64_t(104) * 151 * 4);
  free_recording_arrays();
  EXPECT_EQ(cluster_templates.bytes_held(), 0);
}

// Which rows of a slot were ever handed out for writing: a scan over
// channels (channel by channel, or from mark to mark) passes the others by
// as zeros, so the marks must follow every way a row is written, copied,
// moved or cleared.
TEST_F(RecordingModelTest, TemplateRowsKnowWhetherTheyWereWritten) {
  recording_format = format_ncs;
  n_channels = 130;  // three words of marks
  n_samples = 10;
  recording_allocation_limit_bytes = 100000000;
  ASSERT_TRUE(allocate_recording_arrays());
  // Each channel asked in turn; the scan from mark to mark finds the same.
  auto written = [](int32_t k) {
    std::vector<int32_t> v, scanned;
    for (int32_t c = 0; c <= 131; ++c)
      if (cluster_templates.row_written(k, c)) v.push_back(c);
    for (int32_t c = cluster_templates.next_written_row(k, 0); c != 0; c = cluster_templates.next_written_row(k, c + 1))
      scanned.push_back(c);
    EXPECT_EQ(scanned, v) << "slot " << k;
    return v;
  };
  using List = std::vector<int32_t>;
  EXPECT_EQ(written(3), List{});  // no slot
  cluster_templates.at(3, 64, 1) = 1.0f;
  ASSERT_NE(cluster_templates.row(3, 65), nullptr);
  cluster_templates.at(3, 130, 151) = 2.0f;
  cluster_templates.at(3, 131, 1) = 5.0f;  // beyond the channels: written nowhere
  EXPECT_EQ(written(3), (List{64, 65, 130}));
  EXPECT_EQ(written(4), List{});
  EXPECT_TRUE(cluster_templates.ensure_slot(4));  // a slot alone marks nothing
  EXPECT_EQ(written(4), List{});
  // A copy takes the marks of its source; a copy of a slot never written
  // leaves zeros (and may keep marks: reading a marked row of zeros is
  // right, only an unmarked row that holds values would not be).
  cluster_templates.copy_slot(3, 5);
  EXPECT_EQ(written(5), (List{64, 65, 130}));
  EXPECT_EQ(cluster_templates(5, 130, 151), 2.0f);
  cluster_templates.copy_slot(9, 5);
  EXPECT_EQ(cluster_templates(5, 130, 151), 0.0f);
  // A copy over a slot with values where its source has none leaves zeros.
  cluster_templates.at(6, 1, 5) = 4.0f;
  cluster_templates.copy_slot(3, 6);
  EXPECT_EQ(cluster_templates(6, 1, 5), 0.0f);
  EXPECT_EQ(cluster_templates(6, 64, 1), 1.0f);
  EXPECT_EQ(written(6), (List{64, 65, 130}));
  // Renumbering moves the marks with the blocks.
  cluster_templates.at(1, 2, 1) = 7.0f;
  const int32_t perm[] = {3, 1, 2};  // slot 1 takes 3's block, 2 takes 1's, 3 takes 2's
  cluster_templates.permute_slots(3, perm);
  EXPECT_EQ(written(1), (List{64, 65, 130}));
  EXPECT_EQ(written(2), List{2});
  EXPECT_EQ(written(3), List{});
  EXPECT_EQ(cluster_templates(2, 2, 1), 7.0f);
  // Slots restored from a flat copy hold values anywhere: all marked.
  // The flat copy is channel-major per slot, 151 points per channel.
  std::vector<float> flat(size_t(3 * cluster_templates.slot_values()), -1.0f);
  cluster_templates.copy_out(3, flat.data());
  const auto flat_at = [&](int32_t k, int32_t c, int32_t p) {
    return flat[size_t(((k - 1) * 130 + (c - 1)) * 151 + (p - 1))];
  };
  EXPECT_EQ(flat_at(1, 64, 1), 1.0f);
  EXPECT_EQ(flat_at(1, 130, 151), 2.0f);
  EXPECT_EQ(flat_at(2, 2, 1), 7.0f);
  EXPECT_EQ(std::count(flat.begin(), flat.end(), 0.0f), std::ptrdiff_t(flat.size()) - 3);
  cluster_templates.reset(130);
  ASSERT_TRUE(cluster_templates.copy_in(2, flat.data()));
  EXPECT_EQ(written(1).size(), 130u);
  EXPECT_EQ(written(2).size(), 130u);
  EXPECT_EQ(cluster_templates(1, 64, 1), 1.0f);
  EXPECT_EQ(cluster_templates(1, 130, 151), 2.0f);
  EXPECT_EQ(cluster_templates(2, 2, 1), 7.0f);
  EXPECT_EQ(cluster_templates.bytes_held(), int64_t(2) * 130 * 151 * 4);
  free_recording_arrays();
  EXPECT_EQ(written(1), List{});
}

TEST_F(RecordingModelTest, OutOfMemoryForTimestampMap) {
  recording_format = format_nev;
  continuous_recording = false;
  electrode_type = 10;
  n_channels = 8;
  n_samples = 10;
  recording_allocation_limit_bytes = 100000000;  // 5e6 x 8 x 8 bytes does not fit
  responder_.expect_message_box(platform::answer_ok, "Not enough memory for timestamp map");
  EXPECT_FALSE(allocate_recording_arrays());
  EXPECT_TRUE(voltage_data.allocated());
  EXPECT_FALSE(timestamps_allocated);
  EXPECT_EQ(cluster_templates.bytes_held(), 0);
}

TEST_F(RecordingModelTest, SizeOverflowCountsAsFailedAllocation) {
  using A = BoundedArray<int16_t, 2>;
  EXPECT_EQ(A::byte_count({-250, 1}, {INT64_MAX / 2, 5}), -1);
  EXPECT_EQ(A::byte_count({-250, 1}, {-300, 5}), 0);  // negative extent counts as zero
  EXPECT_EQ(A::byte_count({-250, 1}, {0, 2}), 251 * 2 * 2);
}

TEST_F(RecordingModelTest, FreeingTwiceIsSilentAndClearsState) {
  recording_format = format_ncs;
  n_channels = 1;
  n_samples = 3;
  proto_events_present = true;
  ASSERT_TRUE(allocate_recording_arrays());
  free_recording_arrays();
  free_recording_arrays();
  EXPECT_EQ(n_samples, 0);
  EXPECT_FALSE(voltage_data.allocated());
  EXPECT_EQ(cluster_templates.bytes_held(), 0);
  EXPECT_EQ(template_sd.bytes_held(), 0);
  EXPECT_FALSE(proto_events_present);
}

TEST(ChannelTables, OrderIsIdentityAtStart) {
  for (int32_t c = 1; c <= max_channels; ++c) ASSERT_EQ(channel_order[c], c);
}

}  // namespace
