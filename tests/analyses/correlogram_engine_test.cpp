// The correlogram engine: bin rule, convention of both methods, stride and
// symmetry, periodic trains, search limits and windows, serial and threaded
// counts; subcluster correlograms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analyses/correlogram_engine.h"
#include "analyses/subcluster_correlograms.h"
#include "platform/run_log.h"
#include "event_record_layout.h"
#include "spike_train_fixture.h"

using namespace spike_train_test;

namespace {

class Correlograms : public ::testing::Test {
 protected:
  void SetUp() override { reset_spike_trains(); }
  void TearDown() override { reset_spike_trains(); }
  CorrelogramCounts counts;
  int32_t total() const {
    int32_t s = 0;
    for (int32_t k = -50; k <= 50; ++k) s += counts[k];
    return s;
  }
};

TEST_F(Correlograms, BinRule) {
  struct Case {
    float d, w;
    int32_t bin;
    const char* why;
  } cases[] = {
      {0.0f, 2.0f, 0, "zero lag"},        {0.99f, 2.0f, 0, "inside bin 0"},
      {1.0f, 2.0f, 1, "half a width: bin 1"}, {-1.0f, 2.0f, -1, "minus half a width: bin -1"},
      {1.0f, 0.2f, 5, "1 ms at 0.2 ms"},  {-101.0f, 2.0f, -51, "beyond bin -50"},
  };
  for (const Case& c : cases) EXPECT_EQ(correlogram_bin(c.d, c.w), c.bin) << c.why;
}

// b one millisecond (30 samples) after a: bin +5 at 0.2 ms, on both kinds
// of recording.
TEST_F(Correlograms, FollowerLandsInPositiveBinInBothMethods) {
  correlogram_binwidth = 0.2f;
  set_continuous_events({{3000, 1}, {3030, 2}});
  cross_correlate(1, 2, counts);
  EXPECT_EQ(counts[5], 1);
  EXPECT_EQ(total(), 1);
  cross_correlate(2, 1, counts);
  EXPECT_EQ(counts[-5], 1) << "the pair seen from b";

  set_time_stamp_events({{100, 1}, {101, 2}});
  cross_correlate(1, 2, counts);
  EXPECT_EQ(counts[5], 1);
  EXPECT_EQ(total(), 1);
}

TEST_F(Correlograms, AutocorrelogramWeights) {
  // Two spikes of one unit 2 ms apart (1000 Hz, w = 2): bins ±1, 2 each;
  // two at one sample: 4 in bin 0.
  correlogram_binwidth = 2.0f;
  set_continuous_events({{100, 1}, {102, 1}}, 1000);
  cross_correlate(1, 1, counts);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[-1], 2);
  EXPECT_EQ(total(), 4);
  set_continuous_events({{100, 1}, {100, 1}}, 1000);
  cross_correlate(1, 1, counts);
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(total(), 4);

  // Event-based: each pair adds 1 to bin +k and 1 to bin -k; a
  // same-millisecond pair of one unit is not counted (self-pairs cannot be
  // told from it).
  set_time_stamp_events({{100, 1}, {102, 1}, {300, 1}, {300, 1}});
  cross_correlate(1, 1, counts);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[-1], 1);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(total(), 2);
  EXPECT_EQ(correlogram_pair_weight(1, 1), 1) << "the chance line follows the counts";
  set_continuous_events({{100, 1}});
  EXPECT_EQ(correlogram_pair_weight(1, 1), 2);
  EXPECT_EQ(correlogram_pair_weight(1, 2), 1);
  set_time_stamp_events({{100, 1}, {102, 1}});
  set_time_stamp_events({{100, 1}, {100, 2}});
  cross_correlate(1, 2, counts);
  EXPECT_EQ(counts[0], 1) << "two units in one millisecond do count";
}

TEST_F(Correlograms, HalfWidthGoesToBinOne) {
  correlogram_binwidth = 2.0f;
  set_continuous_events({{100, 1}, {101, 2}, {200, 2}, {201, 1}}, 1000);
  cross_correlate(1, 2, counts);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[-1], 1);
  EXPECT_EQ(counts[0], 0);
}

TEST_F(Correlograms, StrideKeepsAutocorrelogramSymmetric) {
  // 15,000 events of one unit: 30,000 references, every second used,
  // counts doubled.
  std::mt19937 g(7);
  std::vector<Ev> evs;
  int32_t t = 100;
  for (int i = 0; i < 15000; ++i) {
    t += 30 + int32_t(g() % 3000);
    evs.push_back({t, 1});
  }
  set_continuous_events(evs);
  correlogram_binwidth = 25.0f;
  get_search_limits_for_cc();
  cross_correlate(1, 1, counts);
  EXPECT_GT(total(), 0);
  for (int32_t k = 0; k <= 50; ++k) {
    EXPECT_EQ(counts[k], counts[-k]) << k;
    EXPECT_EQ(counts[k] % 2, 0) << "multiplied by the stride 2";
  }
}

TEST_F(Correlograms, PeriodicTrainPeaksAtMultiplesOfPeriod) {
  // A unit every 50 ms (1500 samples) for 20 s; at 2 ms bins the
  // autocorrelogram holds only bins ±25 and ±50.
  std::vector<Ev> evs;
  for (int32_t i = 0; i < 400; ++i) evs.push_back({1000 + 1500 * i, 1});
  set_continuous_events(evs);
  get_search_limits_for_cc();
  correlogram_binwidth = 2.0f;
  cross_correlate(1, 1, counts);
  for (int32_t k = -50; k <= 50; ++k) {
    if (k == 25 || k == -25 || k == 50 || k == -50)
      EXPECT_GT(counts[k], 0) << k;
    else
      EXPECT_EQ(counts[k], 0) << k;
  }
  EXPECT_EQ(counts[25], 2 * 399);
  EXPECT_EQ(counts[50], 2 * 398);
}

TEST_F(Correlograms, SearchLimitsAndWindows) {
  set_continuous_events({{500, 1}});
  get_search_limits_for_cc();
  EXPECT_EQ(cc_search_limits[1], 0);
  EXPECT_EQ(cc_search_limits[2], 0);
  EXPECT_EQ(cc_search_limits[3], 0);
  for (float w : {0.5f, 2.0f, 25.0f, 7.0f}) EXPECT_EQ(correlogram_search_window(w), 50) << w;

  // An event every 3 samples (0.1 ms) at 30 kHz, 20,000 events: a 25 ms
  // stretch (750 samples) spans 250 events; sampled every tenth event, the
  // first partner beyond it lies 251 events on. 100 ms: 1001; 1250 ms: 12501.
  std::vector<Ev> evs;
  for (int32_t i = 0; i < 20000; ++i) evs.push_back({1 + 3 * i, 1});
  set_continuous_events(evs);
  get_search_limits_for_cc();
  EXPECT_EQ(cc_search_limits[1], 251);
  EXPECT_EQ(cc_search_limits[2], 1001);
  EXPECT_EQ(cc_search_limits[3], 12501);
  EXPECT_EQ(correlogram_search_window(0.5f), 426);
  EXPECT_EQ(correlogram_search_window(25.0f), 18801);
  EXPECT_EQ(correlogram_search_window(10.0f), 7550) << "other widths scale the third preset's limit";
  // A preset typed far beyond any recording (1e30 ms): its window holds
  // every event, so no partner lies beyond it.
  const auto presets = correlogram_binwidths;
  correlogram_binwidths[3] = 1.0e30f;
  get_search_limits_for_cc();
  EXPECT_EQ(cc_search_limits[3], 0);
  EXPECT_EQ(correlogram_search_window(1.0e30f), 50);
  correlogram_binwidths = presets;
}

// Above a million events the search writes one run-log line, begun before
// the work and finished after it; at a million or fewer it writes none.
// With an event every 2000 samples (66.7 ms) at 30 kHz, the 25 ms window
// (750 samples) reaches no neighbour, the 100 ms one (3000) the next event
// but not the eleventh, the 1250 ms one (37500) eleven but not 21.
TEST_F(Correlograms, SearchLimitsOfAMillionEventsReportOnOneLine) {
  for (int32_t n : {1000000, 1000001}) {
    SCOPED_TRACE(n);
    std::vector<Ev> evs(size_t(n), Ev{0, 1});
    for (int32_t i = 0; i < n; ++i) evs[size_t(i)].t = 1 + 2000 * i;
    set_continuous_events(evs);
    platform::run_log_clear();
    get_search_limits_for_cc();
    EXPECT_EQ(cc_search_limits[1], 1);
    EXPECT_EQ(cc_search_limits[2], 11);
    EXPECT_EQ(cc_search_limits[3], 21);
    const std::vector<std::string> lines = platform::run_log_lines();
    if (n == 1000000) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "Getting search limits for cross-correlation ... done");
    }
  }
  platform::run_log_clear();
}

// The search limit of one window in ms, and the scaled search window on
// its own, for the train of an event every 3 samples at 30 kHz: a 40 ms
// stretch (1200 samples) spans 400 events, so the first sampled partner
// beyond it lies 401 events on; with limit 3 = 12501 at 25 ms, a width of
// 2 ms (a preset) scales to trunc(2 x 500.04) = 1000 and a window of
// 50 + 1.5 x 1000 = 1550.
TEST_F(Correlograms, SearchLimitOfOneWindowAndScaledWindow) {
  std::vector<Ev> evs;
  for (int32_t i = 0; i < 20000; ++i) evs.push_back({1 + 3 * i, 1});
  set_continuous_events(evs);
  EXPECT_EQ(get_search_limit_for_window(40), 401);
  EXPECT_EQ(get_search_limit_for_window(1000000), 0) << "longer than the recording";
  get_search_limits_for_cc();
  EXPECT_EQ(proportional_search_window(2.0f), 1550);
  EXPECT_EQ(correlogram_search_window(2.0f), 1551) << "the preset's own limit 1001";
}

// The sliding scan of the time-stamp method against every spike of a
// compared with every spike of b, on random trains with coincidences.
TEST_F(Correlograms, TimeStampScanFindsEveryPairOnce) {
  std::mt19937 g(3);
  std::vector<Ev> evs;
  int32_t t = 100;
  for (int i = 0; i < 3000; ++i) {
    t += int32_t(g() % 7);
    evs.push_back({t, 1 + int32_t(g() % 3)});
  }
  set_time_stamp_events(evs);
  for (float w : {0.5f, 2.0f, 3.0f}) {
    correlogram_binwidth = w;
    for (auto [a, b] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 3}}) {
      CorrelogramCounts scan, all;
      cross_correlate(a, b, scan);
      cross_correlate_time_stamps_all_pairs(a, b, all);
      int64_t sum = 0;
      for (int32_t k = -50; k <= 50; ++k) {
        EXPECT_EQ(scan[k], all[k]) << w << " " << a << b << " " << k;
        sum += all[k];
      }
      EXPECT_GT(sum, 0);
    }
  }
}

TEST_F(Correlograms, ThreadedCountsEqualSerial) {
  std::mt19937 g(11);
  std::vector<Ev> evs;
  int32_t t = 100;
  for (int i = 0; i < 40000; ++i) {
    t += 1 + int32_t(g() % 60);
    evs.push_back({t, 1 + int32_t(g() % 5)});
  }
  set_continuous_events(evs);
  get_search_limits_for_cc();
  for (float w : {0.5f, 2.0f, 25.0f}) {
    correlogram_binwidth = w;
    CorrelogramCounts serial, threaded;
    multi_threaded = false;
    cross_correlate(2, 3, serial);
    multi_threaded = true;
    cross_correlate(2, 3, threaded);
    for (int32_t k = -50; k <= 50; ++k) EXPECT_EQ(serial[k], threaded[k]) << w << " " << k;
  }
}

TEST_F(Correlograms, UnitWithoutEventsAndWidthZero) {
  set_continuous_events({{100, 1}, {130, 2}});
  n_clusters = 3;
  cross_correlate(1, 3, counts);
  EXPECT_EQ(total(), 0);
  correlogram_binwidth = 0.0f;
  cross_correlate(1, 2, counts);
  EXPECT_EQ(total(), 0);
}

TEST_F(Correlograms, TimeStampListsOutOfOrderAreReported) {
  platform::run_log_clear();
  set_time_stamp_events({{100, 1}, {90, 1}, {95, 2}});
  correlogram_binwidth = 2.0f;
  cross_correlate(1, 2, counts);
  bool seen = false;
  for (const auto& l : platform::run_log_lines()) seen = seen || l.find("Events out of order") != std::string::npos;
  EXPECT_TRUE(seen);
}

// Subclusters of cluster 1: labels 1 and 2 take part, 0, 3 and 100 not.
TEST_F(Correlograms, Subclusters) {
  set_continuous_events({{1000, 1, 1},
                         {1030, 1, 2},
                         {1060, 1, 0},
                         {1090, 1, 100},
                         {1120, 1, 3},
                         {1150, 1, 1},
                         {2000, 2, 1}});
  current_cluster = 1;
  correlogram_binwidth = 0.2f;
  cross_correlate_subclusters(1, 2, counts);
  EXPECT_EQ(counts[5], 1) << "label 2 one millisecond after label 1";
  EXPECT_EQ(counts[-20], 1) << "label 1 four ms after label 2";
  EXPECT_EQ(total(), 2);
  cross_correlate_subclusters(1, 1, counts);
  EXPECT_EQ(counts[25], 1);
  EXPECT_EQ(counts[-25], 1);
  EXPECT_EQ(total(), 2) << "one per side, not doubled; cluster 2 is not seen";
  EXPECT_EQ(count_subcluster_events(1), 2);
  cross_correlate_subclusters(4, 4, counts);
  EXPECT_EQ(total(), 0);

  // A preset whose limit is 0 still searches 50 events.
  correlogram_binwidths[1] = 0.2f;
  cc_search_limits[1] = 0;
  cross_correlate_subclusters(1, 2, counts);
  EXPECT_EQ(total(), 2);

  // Event-based: coincidences of two labels count; one label's do not.
  set_time_stamp_events({{100, 1, 1}, {100, 1, 2}, {200, 1, 1}, {200, 1, 1}});
  current_cluster = 1;
  correlogram_binwidth = 2.0f;
  cross_correlate_subclusters(1, 2, counts);
  EXPECT_EQ(counts[0], 1);
  cross_correlate_subclusters(1, 1, counts);
  EXPECT_EQ(counts[0], 0);
}

// On an event-based recording every spike is timed by its own record,
// also when realignment has moved its event off the record (as it did
// before events kept to their records): units 1 and 2 on one channel, each
// spike of unit 2 3 ms after one of unit 1 in the next record, its event
// moved 17 samples back into the slot of unit 1's record. The units'
// correlograms, Compare's all-pairs count and the subcluster correlograms
// of the two as labels of one cluster show the 3 ms lag, never 0.
TEST_F(Correlograms, EventBasedSpikesAreTimedByTheirOwnRecords) {
  std::vector<event_record_layout::Spike> spikes;
  for (int i = 0; i < 10; ++i) {
    spikes.push_back({1, 100.0 * i + 10.0, 1});
    spikes.push_back({1, 100.0 * i + 13.0, 2, -17});
  }
  event_record_layout::Recording rec(spikes, 1);
  correlogram_binwidth = 1.0f;
  cross_correlate(1, 2, counts);
  EXPECT_EQ(counts[3], 10);
  EXPECT_EQ(total(), 10);
  cross_correlate_time_stamps_all_pairs(1, 2, counts);
  EXPECT_EQ(counts[3], 10);
  EXPECT_EQ(total(), 10);

  for (int32_t i = 1; i <= n_events; ++i) {
    sub_cluster_assignments[i] = int16_t(event_cluster[i]);
    event_cluster[i] = 1;
  }
  current_cluster = 1;
  cross_correlate_subclusters(1, 2, counts);
  EXPECT_EQ(counts[3], 10);
  EXPECT_EQ(total(), 10);
}

}  // namespace
