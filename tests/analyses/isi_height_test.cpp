// The interval and spike-height dependence tool: interval bins and their
// edges, the 3-or-4-pair rule and the marks, a unit of one spike, the
// cross-unit partner search and its 100 ms reach, the dialog's read-outs.
#include <gtest/gtest.h>

#include "../core/lock_holder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "analyses/amplitude_measures.h"
#include "analyses/isi_height_tool.h"
#include "event_record_layout.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

using namespace cluster_test;

namespace {

constexpr int32_t fs = 30000;
constexpr int32_t samples_per_ms = fs / 1000;

class IsiHeight : public ::testing::Test {
 protected:
  void SetUp() override {
    make_line_recording(2, 40 * fs, 40.0f, 3.0f, fs);
    ensure_template_channels();
    template_channels(1, 1) = 1;
    template_channels(2, 1) = 1;
    template_channels(3, 1) = 1;
    n_template_channels[1] = n_template_channels[2] = n_template_channels[3] = 1;
  }
  void TearDown() override { close_all(); }
  // A spike of unit k on channel 1 at ms, trough depth amp.
  void spike(double ms, int32_t k, float amp) {
    const int32_t t = int32_t(ms * samples_per_ms);
    add_unit_spike(double(t), 0.0f, 0.0f, amp);
    add_event(t, 0.0f, 1, k);
    n_clusters = std::max(n_clusters, k);
  }
  // Events must be in time order: place them, then sort.
  void place(std::vector<std::tuple<double, int32_t, float>> spikes) {
    std::sort(spikes.begin(), spikes.end());
    for (auto& [ms, k, amp] : spikes) spike(ms, k, amp);
  }
};

// Pairs 300 ms apart (no pair between them counts) with inner intervals of
// 1, 2, 101 and 102 ms: only 2 ms (bin 1) and 101 ms (bin 50) are kept. Bin 1
// holds 4 pairs whose second spike is half the first (tested and marked),
// bin 50 holds 3 such pairs (never tested).
TEST_F(IsiHeight, WithinUnitBinsEdgesAndMarks) {
  std::vector<std::tuple<double, int32_t, float>> s;
  double t = 10.0;
  auto pair = [&](double dt) {
    s.push_back({t, 1, 200.0f});
    s.push_back({t + dt, 1, 100.0f});
    t += 300.0;
  };
  for (int i = 0; i < 4; ++i) pair(2.0);
  for (int i = 0; i < 3; ++i) pair(101.0);
  pair(1.0);
  pair(102.0);
  place(s);
  IsiHeightResult r;
  isi_height_within_unit(1, r);
  EXPECT_EQ(current_channel, 1);
  EXPECT_EQ(r.count[1], 4);
  EXPECT_EQ(r.count[50], 3);
  int32_t total = 0;
  for (int32_t k = 1; k <= isi_height_bins; ++k) total += r.count[size_t(k)];
  EXPECT_EQ(total, 7) << "1 ms, 102 ms and the 300 ms gaps are left out";
  EXPECT_NEAR(r.mean[1], 50.0f, 5.0f);
  EXPECT_EQ(r.flags[1], '*');
  EXPECT_EQ(r.flags[50], ' ') << "three pairs are never tested";
  EXPECT_EQ(r.k_best, 1);
  EXPECT_LE(50.0f * r.p_best, 1.0f);
  ASSERT_EQ(r.x.size(), 7u);
  EXPECT_EQ(r.x[0], 2.0f);
  EXPECT_EQ(r.x[6], 101.0f);
}

// Pairs of equal spikes: the means stay at 100 % and nothing is marked.
TEST_F(IsiHeight, EqualHeightsAreNotMarked) {
  std::vector<std::tuple<double, int32_t, float>> s;
  for (int i = 0; i < 6; ++i) {
    s.push_back({10.0 + 300.0 * i, 1, 150.0f});
    s.push_back({10.0 + 300.0 * i + 20.0, 1, 150.0f});
  }
  place(s);
  IsiHeightResult r;
  isi_height_within_unit(1, r);
  EXPECT_EQ(r.count[10], 6);
  EXPECT_NEAR(r.mean[10], 100.0f, 5.0f);
  for (int32_t k = 1; k <= isi_height_bins; ++k) EXPECT_EQ(r.flags[size_t(k)], ' ') << k;
}

TEST_F(IsiHeight, OneSpikeGivesNothing) {
  place({{50.0, 1, 200.0f}});
  IsiHeightResult r;
  isi_height_within_unit(1, r);
  EXPECT_EQ(r.k_best, 0);
  EXPECT_EQ(r.p_best, 100.0f);
  EXPECT_TRUE(r.x.empty());
}

// Cross-unit: b 5 ms after a is a partner; a spike of a followed by
// another unit's spikes for more than 100 ms has none, although b comes
// later; spikes of other units in between are passed over.
TEST_F(IsiHeight, CrossUnitPartners) {
  place({{10.0, 1, 200.0f},
         {15.0, 2, 120.0f},  // partner at 5 ms
         {400.0, 1, 200.0f},
         {420.0, 3, 80.0f},
         {511.0, 3, 80.0f},   // 111 ms: the search ends here
         {540.0, 2, 120.0f},  // too late
         {900.0, 1, 200.0f},
         {905.0, 3, 80.0f},
         {921.0, 2, 120.0f}});  // 21 ms, another unit in between
  IsiHeightResult r;
  isi_height_cross_unit(1, 2, r);
  ASSERT_EQ(r.x.size(), 2u);
  EXPECT_EQ(r.x[0], 5.0f);
  EXPECT_EQ(r.x[1], 21.0f);
  EXPECT_NEAR(r.y[0], 100.0f, 5.0f) << "heights in percent of their mean";
  EXPECT_EQ(r.count[2], 1);
  EXPECT_EQ(r.count[10], 1);
}

TEST_F(IsiHeight, DialogReadOuts) {
  place({{50.0, 1, 200.0f}, {600.0, 2, 100.0f}});
  current_cluster = 1;
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  responder.expect_dialog(163, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(1035), "     1");
    EXPECT_EQ(d.get_int(1011), 2) << "B is the next unit";
    d.user_press(1014);
    EXPECT_EQ(d.get_text(1030), "*") << "no bin was tested";
    EXPECT_EQ(d.get_text(1005), "   0");
    // Every read-out the tool fills is wide enough for the whole value it
    // writes (a spike count of "   224" once showed as "   22").
    for (int id : {1035, 1052, 1030, 1009, 1005}) {
      const std::string text = d.get_text(id);
      ASSERT_FALSE(text.empty()) << id;
      int chars = -1;
      for (const platform::ControlTemplate& c : d.tmpl()->controls)
        if (c.id == id) chars = c.min_chars;
      EXPECT_GE(chars, int(text.size())) << "read-out " << id << " holding \"" << text << "\"";
    }
    d.user_press(1);
  });
  isi_height_dialog();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  EXPECT_EQ(platform::unit_title(51), "ISI dependence Unit   1");
  platform::set_front_end(nullptr);
}

// Display makes unit A current and reads the events: while running work
// keeps the state, it waits half a second and is refused with the reason,
// the current cluster staying as it was.
TEST_F(IsiHeight, DisplayIsRefusedWhileRunningWorkKeepsTheState) {
  place({{50.0, 1, 200.0f}, {600.0, 2, 100.0f}});
  current_cluster = 1;
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  responder.expect_dialog(163, [&](platform::Dialog& d) {
    d.user_set_text(1004, "2");  // unit A
    {
      HeldSortingState busy;
      responder.expect_message_box(
          platform::answer_ok, "Running work is changing the sorting state; display the ISI dependence when it has finished");
      d.user_press(1014);
      EXPECT_TRUE(responder.all_used()) << "no refusal: " << responder.unused();
      EXPECT_EQ(current_cluster, 1);
    }
    d.user_press(1014);
    EXPECT_EQ(current_cluster, 2);
    d.user_press(1);
  });
  isi_height_dialog();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
}

// An event-based recording: every spike is timed by its own record, also
// when realignment has moved its event off the record (as it did before
// events kept to their records). Unit 1 on channel 1: spikes at 10 and
// 12 ms, then at 300 and 305 ms, the second of each pair moved 17 samples
// back into the slot of the first's record; troughs of 100, 50, 100 and
// 80 A/D units (the heights measured). Intervals of 2 and 5 ms, height
// ratios of 50 and 80 %.
TEST_F(IsiHeight, EventBasedSpikesAreTimedByTheirOwnRecords) {
  using event_record_layout::Spike;
  event_record_layout::Recording rec(
      {{1, 10.0, 1, 0, 100}, {1, 12.0, 1, -17, 50}, {1, 300.0, 1, 0, 100}, {1, 305.0, 1, -17, 80}}, 2, 32, 32000,
      true);
  IsiHeightResult r;
  isi_height_within_unit(1, r);
  EXPECT_EQ(r.x, (std::vector<float>{2.0f, 5.0f}));
  EXPECT_EQ(r.y, (std::vector<float>{50.0f, 80.0f}));

  // The R value of the amplitude measures: pairs 1..10 ms apart, mean 65 %,
  // standard deviation 15 sqrt(2) %.
  float value = 0.0f;
  isi_height_r_value(1, value);
  EXPECT_NEAR(value, (65.0 - 100.0) / (15.0 * std::sqrt(2.0)), 1e-4);
}

}  // namespace
