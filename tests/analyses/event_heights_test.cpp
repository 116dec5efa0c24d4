// Spike heights on an event-based recording laid out in records: each
// channel numbers its own records, so a sample position of one channel
// lies in a record of another time on the next, and a record of the same
// time on the next is another spike. A cluster that holds events of two
// channels is measured on its centre channel for the events of that
// channel, and each other event in its own record; the value save of
// window 50, its time plot, the
// ISI/height tool, the amplitude measures and the amplitude distributions
// all read the heights so. The heights expected are taken from the
// waveforms written here (largest minus smallest sample of the record
// meant), not from the routine that finds peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/amplitude_measures.h"
#include "analyses/event_times_plot.h"
#include "analyses/isi_height_tool.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "detection/event_peak_to_peak.h"
#include "event_record_layout.h"
#include "numerics/edit_descriptors.h"
#include "persistence/value_exports.h"

namespace {

using event_record_layout::first_sample;
using event_record_layout::Recording;
using event_record_layout::Spike;

constexpr int32_t s = 32;  // samples per waveform, at 32 kHz

// The recording (events in list order; each channel numbers its records in
// that order). Cluster 1 is a merge of a channel-1 unit and a channel-2
// unit, measured on centre channel 1:
//   event 1: channel 1, record 1, 100 ms, cluster 2 (a tall spike of another unit)
//   event 2: channel 1, record 2, 104 ms, cluster 1
//   event 3: channel 2, record 1, 104 ms, cluster 1, 3 samples after its record's event sample:
//            its own record is read; channel 1's record of 104 ms (record 2) is event 2's spike
//   event 4: channel 2, record 2, 107 ms, cluster 1: its own record (channel 2, record 2)
//   event 5: channel 1, record 3, 110 ms, cluster 1
// At sample position, events 3 and 4 would read channel 1's records 1 and 2
// (100 and 104 ms): another spike each. (Before, event 3 was read in
// channel 1's record of its time stamp, event 2's spike.)
std::vector<Spike> spikes() {
  return {{1, 100.0, 2, 0, 200}, {1, 104.0, 1, 0, 50}, {2, 104.0, 1, 3, 20}, {2, 107.0, 1, 0, 90}, {1, 110.0, 1, 0, 70}};
}
// Peaks 4 samples after each trough (A/D units), by event.
constexpr int16_t peaks[] = {0, 100, 30, 40, 30, 30};

class EventHeights : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_ = {uv_per_bit, template_window_start_ms, template_window_end_ms};
    kept_cluster_ = current_cluster;
    kept_channel_ = current_channel;
    kept_quantity_ = time_plot_quantity;
    kept_duration_ = recording_duration;
    kept_range_ = time_plot_range;
    lists_were_allocated_ = template_channels.allocated();
    uv_per_bit = 0.5f;
    template_window_start_ms = -0.3f;  // -9 .. +16 samples
    template_window_end_ms = 0.5f;
    ASSERT_TRUE(ensure_template_channels());
    for (int32_t k = 1; k <= 2; ++k) {
      template_channels(k, 1) = 1;
      n_template_channels[k] = 1;
    }
  }
  void TearDown() override {
    for (int32_t k = 1; k <= 2; ++k) {
      template_channels(k, 1) = 0;
      n_template_channels[k] = 0;
    }
    if (!lists_were_allocated_) template_channels.free();
    uv_per_bit = kept_[0];
    template_window_start_ms = kept_[1];
    template_window_end_ms = kept_[2];
    current_cluster = kept_cluster_;
    current_channel = kept_channel_;
    time_plot_quantity = kept_quantity_;
    recording_duration = kept_duration_;
    time_plot_range = kept_range_;
  }
  // The peaks after the troughs the recording writes.
  static void add_peaks(const Recording& rec) {
    for (int32_t i = 1; i <= n_events; ++i)
      voltage_data(first_sample(rec.record_of(i), s) + s / 2 + 4, event_channel[i]) = peaks[i];
  }
  // Largest minus smallest sample of record k's waveform on channel c.
  static int32_t record_height(int32_t c, int64_t k) {
    int32_t hi = -32768, lo = 32767;
    for (int64_t t = first_sample(k, s); t < first_sample(k, s) + s; ++t) {
      hi = std::max<int32_t>(hi, voltage_data(t, c));
      lo = std::min<int32_t>(lo, voltage_data(t, c));
    }
    return hi - lo;
  }
  std::array<float, 3> kept_{};
  int32_t kept_cluster_ = 0, kept_channel_ = 0, kept_quantity_ = 0;
  float kept_duration_ = 0.0f;
  std::array<float, 2> kept_range_{};
  bool lists_were_allocated_ = false;
};

TEST_F(EventHeights, EveryReaderMeasuresAnEventInARecordOfItsOwnTime) {
  Recording rec(spikes(), 2, s, 32000, true);
  add_peaks(rec);
  // Cluster 1's events 2..5: channel 1's record 2, channel 2's records 1
  // and 2 for events 3 and 4, channel 1's record 3.
  const std::vector<int32_t> events = {2, 3, 4, 5};
  const std::vector<int32_t> heights = {record_height(1, 2), record_height(2, 1), record_height(2, 2),
                                        record_height(1, 3)};
  ASSERT_EQ(heights, (std::vector<int32_t>{80, 60, 120, 100}));
  ASSERT_EQ(record_height(1, 1), 300) << "the spike at event 3's position on channel 1";

  // The height itself, as the amplitude distributions take it.
  for (size_t j = 0; j < events.size(); ++j)
    EXPECT_EQ(event_peak_to_peak(events[j]), float(heights[j])) << "event " << events[j];
  EXPECT_EQ(event_peak_to_peak(1), 300.0f);

  // Window 50's value save: the records' times and the heights in µV.
  std::istringstream lines(sat_values_text(1));
  std::vector<std::string> saved, expected;
  for (std::string line; std::getline(lines, line);) saved.push_back(line.substr(16, 8));
  for (int32_t h : heights) expected.push_back(format_f(double(h) * 0.5, 8, 1));
  EXPECT_EQ(saved, expected);

  // Window 50's time plot: the largest height of the cluster is event 4's
  // own, not the other unit's spike.
  current_cluster = 1;
  float top = 0.0f;
  max_event_peak_to_peak(top);
  EXPECT_EQ(top, 120.0f * 0.5f);
  // Events 2 and 3 share a time stamp but are two spikes, each at its
  // own record's height.
  recording_duration = 0.002f;  // 120 ms: the whole recording in view
  time_plot_range = {0.0f, 0.0f};
  std::vector<TimePlotPoint> points;
  time_plot_points(PcRows{}, false, 500, 300, points);
  ASSERT_EQ(points.size(), 4u);
  for (const TimePlotPoint& p : points) ASSERT_TRUE(p.shown) << "event " << p.event;
  EXPECT_LT(points[0].y, points[1].y) << "event 2 (80) above event 3 (60)";
  EXPECT_LT(points[2].y, points[3].y) << "event 4 (120) above event 5 (100)";

  // The ISI/height tool: pairs 3 ms apart (104 -> 107 -> 110 ms; events 2
  // and 3 share a time and make no pair), the second's height in percent
  // of the first's.
  IsiHeightResult r;
  isi_height_within_unit(1, r);
  const float up = float(heights[2]) * 100.0f / float(heights[1]);
  const float down = float(heights[3]) * 100.0f / float(heights[2]);
  EXPECT_EQ(r.x, (std::vector<float>{3.0f, 3.0f}));
  EXPECT_EQ(r.y, (std::vector<float>{up, down}));

  // The amplitude measures' R value over the same two pairs.
  const double p1 = 100.0 * heights[2] / heights[1], p2 = 100.0 * heights[3] / heights[2];
  const double mean = (p1 + p2) / 2.0, sd = std::fabs(p1 - p2) / std::sqrt(2.0);
  float value = 0.0f;
  isi_height_r_value(1, value);
  EXPECT_NEAR(value, (mean - 100.0) / sd, 1e-4);
}

// Where an event is read on a channel: on the continuous layout and on the
// event's own column, at its position; on another column in the event's
// own record, also where that column has a record of the event's time
// stamp (another spike).
TEST_F(EventHeights, AnEventIsReadInTheRecordOfItsOwnTime) {
  Recording rec(spikes(), 2, s, 32000, false);
  struct Case {
    int32_t event, channel;
    EventReading at;
    const char* why;
  } cases[] = {
      {2, 1, {1, int32_t(first_sample(2, s) + 16)}, "its own channel"},
      {3, 1, {2, int32_t(first_sample(1, s) + 19)}, "channel 1's record of 104 ms is event 2's: its own record"},
      {2, 2, {1, int32_t(first_sample(2, s) + 16)}, "channel 2's record of 104 ms is event 3's: its own record"},
      {3, 2, {2, int32_t(first_sample(1, s) + 19)}, "its own channel"},
      {4, 1, {2, int32_t(first_sample(2, s) + 16)}, "channel 1 has no record of 107 ms: its own record"},
      {1, 2, {1, int32_t(first_sample(1, s) + 16)}, "channel 2 has no record of 100 ms: its own record"},
      {5, 2, {1, int32_t(first_sample(3, s) + 16)}, "channel 2 has no record of 110 ms: its own record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const EventReading at = event_reading_on(c.event, c.channel);
    EXPECT_EQ(at.channel, c.at.channel);
    EXPECT_EQ(at.sample, c.at.sample);
  }
  // A channel outside the recording has no height to give.
  EXPECT_EQ(event_height_on(3, 0), 0);
  EXPECT_EQ(event_height_on(3, 3), 0);
  // No record in the table (its count not set): the event's own record.
  n_channel_timestamps[1] = 0;
  EXPECT_EQ(event_reading_on(3, 1).channel, 2);
  n_channel_timestamps[1] = 3;
  // Read with the waveforms at their times: no records, the position on
  // the channel asked.
  waveforms_at_their_times = true;
  const EventReading plain = event_reading_on(4, 1);
  EXPECT_EQ(plain.channel, 1);
  EXPECT_EQ(plain.sample, event_time[4]);
}

}  // namespace
