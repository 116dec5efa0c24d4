// The doublet pair measure (sign, window edges, reach, not applicable), and
// the Cross-correlate spike trains dialog: bin-width positions, typed and
// spun values, units, Print values.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "../core/lock_holder.h"

#include "analyses/correlogram_displays.h"
#include "analyses/cross_correlation_dialog.h"
#include "analyses/doublet_measure.h"
#include "core/cluster_arrays.h"
#include "core/pair_settings.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "spike_train_fixture.h"

using namespace spike_train_test;

namespace {

// Unit k's template on channel k: a trough of depth `height` at point 5.
void give_template(int32_t k, float height) {
  ensure_template_channels();
  n_template_channels[k] = 1;
  template_channels(k, 1) = k;
  cluster_templates.at(k, k, 5) = -height;
}

class Doublet : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_spike_trains();
    n_channels = 4;
    n_template_points = 9;
    cluster_templates.reset(4);
  }
  void TearDown() override {
    reset_spike_trains();
    cluster_templates.reset(0);
    n_template_channels.fill(0);
  }
  // Unit 1 every 100 ms (3000 samples); unit 2 `delay_samples` after each.
  void trains(int32_t delay_samples, int n = 50) {
    std::vector<Ev> evs;
    for (int i = 0; i < n; ++i) {
      int32_t t = 5000 + 3000 * i;
      if (delay_samples < 0) evs.push_back({t + delay_samples, 2});
      evs.push_back({t, 1});
      if (delay_samples >= 0) evs.push_back({t + delay_samples, 2});
    }
    set_continuous_events(evs);
  }
};

TEST_F(Doublet, SmallerUnitFollowingOrLeading) {
  give_template(1, 200.0f);
  give_template(2, 100.0f);
  struct Case {
    int32_t delay;  // samples at 30 kHz
    float result;
    const char* why;
  } cases[] = {
      {90, 1.0f, "+3 ms"},
      {-90, -1.0f, "-3 ms"},
      {30, 0.0f, "exactly +1.0 ms is not counted"},
      {-30, 0.0f, "exactly -1.0 ms is not counted"},
      {599, 1.0f, "just inside the window (20 ms)"},
      {630, 0.0f, "beyond the window"},
  };
  for (const Case& c : cases) {
    trains(c.delay);
    EXPECT_FLOAT_EQ(doublet_measure(1, 2, 20.0f), c.result) << c.why;
    EXPECT_FLOAT_EQ(doublet_measure(2, 1, 20.0f), c.result) << c.why << " (order of the pair)";
  }
}

TEST_F(Doublet, EqualTemplatesTakeTheFirstUnitsCount) {
  give_template(1, 100.0f);
  give_template(2, 100.0f);
  trains(90, 40);
  EXPECT_FLOAT_EQ(doublet_measure(1, 2, 20.0f), 1.0f);
  EXPECT_FLOAT_EQ(doublet_measure(2, 1, 20.0f), -1.0f) << "b leads a: a after b minus a before b";
}

TEST_F(Doublet, ReachAndGuards) {
  give_template(1, 200.0f);
  give_template(2, 100.0f);
  // 60 unclustered events between a and its follower: beyond the reach of
  // 50 events at 20 ms with few clusters.
  std::vector<Ev> evs{{5000, 1}};
  for (int i = 1; i <= 60; ++i) evs.push_back({5000 + i, 3});
  evs.push_back({5090, 2});
  set_continuous_events(evs);
  n_clusters = 3;
  EXPECT_FLOAT_EQ(doublet_measure(1, 2, 20.0f), 0.0f);
  n_clusters = 100;  // reach 100 events
  give_template(3, 1.0f);
  EXPECT_FLOAT_EQ(doublet_measure(1, 2, 20.0f), 1.0f);

  set_continuous_events({{5000, 1}});
  n_clusters = 2;
  EXPECT_FLOAT_EQ(doublet_measure(1, 2, 20.0f), 0.0f) << "no spikes in the smaller unit";

  set_time_stamp_events({{100, 1}, {103, 2}});
  EXPECT_TRUE(std::isnan(doublet_measure(1, 2, 20.0f))) << "not applicable: not a value";
}

TEST(BinwidthPositions, AtThirtyKilohertz) {
  sampling_frequency = 30000;
  struct Case {
    int32_t p;
    float w;
  } cases[] = {{6, 0.2f}, {29, 29.0f / 30.0f}, {30, 1.0f}, {31, 2.0f}, {250, 221.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(binwidth_of_position(c.p), c.w) << c.p;
    EXPECT_EQ(position_of_binwidth(binwidth_of_position(c.p)), c.p) << c.p;
  }
  EXPECT_FLOAT_EQ(rounded_binwidth(binwidth_of_position(29)), 0.967f);
  EXPECT_EQ(position_of_binwidth(2.0f), 31);
  EXPECT_EQ(position_of_binwidth(0.25f), 7);
  EXPECT_FLOAT_EQ(rounded_binwidth(binwidth_of_position(7)), 0.233f);
  sampling_frequency = 500;  // under 1 kHz every position is whole ms
  EXPECT_FLOAT_EQ(binwidth_of_position(1), 2.0f);
  EXPECT_FLOAT_EQ(binwidth_of_position(9), 10.0f);
  EXPECT_EQ(position_of_binwidth(10.0f), 9);
}

TEST(CorrelogramDisplay, TickStepsAndExpectedCounts) {
  struct Case {
    float w, step;
  } cases[] = {{0.5f, 20.0f}, {2.0f, 50.0f}, {25.0f, 1000.0f}, {0.002f, 0.0f}, {0.2f, 5.0f}, {100.0f, 2500.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(correlogram_tick_step(c.w), c.step) << c.w;
  recording_duration = 2.0f;
  EXPECT_FLOAT_EQ(expected_count(0.5f, 1200, 600), 0.5f * 1200 * 600 / 120000.0f);
  recording_duration = 0.0f;
  EXPECT_FLOAT_EQ(expected_count(0.5f, 1200, 600), 0.0f) << "no duration: no line";
}

class CrossCorrelationDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    reset_spike_trains();
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    // Two units, b 1 ms after a, 30 s at 30 kHz; a recording in memory.
    std::vector<Ev> evs;
    for (int i = 0; i < 100; ++i) {
      evs.push_back({10000 + 9000 * i, 1});
      evs.push_back({10030 + 9000 * i, 2});
    }
    set_continuous_events(evs);
    n_samples = 900000;
    n_channels = 1;
    voltage_data.allocate({-250, 1}, {1000, 2});
    get_search_limits_for_cc();
    n_template1 = 1;
    n_template2 = 2;
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    voltage_data.free();
    n_samples = 0;
    reset_spike_trains();
  }
  void with_dialog(std::function<void(platform::Dialog&)> script) {
    r_.expect_dialog(158, [script](platform::Dialog& d) {
      script(d);
      d.user_press(1);
    });
    cross_correlation_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

// A typed bin width is taken when it is above 0 and its position lies in
// 1..250 (at 30 kHz: p = trunc(30 w) below 1 ms, trunc(w + 30) - 1 from
// 1 ms on); the width of that position is used.
TEST_F(CrossCorrelationDialog, TypedWidthTakenWhenItsPositionIsOneOfTheUpDowns) {
  struct Case {
    const char* text;
    bool taken;
    int position;
    float width;
    const char* line = "";  // the run-log line of an illegal character
  };
  const Case cases[] = {
      {"221.5", true, 250, 221.0f}, {"222", false, 0, 0.0f},       {"0.04", true, 1, 1.0f / 30.0f},
      {"2 ms", false, 0, 0.0f, "Illegal character 109 m 3"},
      {"0.03", false, 0, 0.0f},     {"0", false, 0, 0.0f},         {"-5", false, 0, 0.0f},
      {"2", true, 31, 2.0f},        {"1e30", false, 0, 0.0f},
  };
  with_dialog([&](platform::Dialog& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const float before = correlogram_binwidth;
      const int position_before = d.get_int(id_cc_binwidth_spin);
      platform::run_log_clear();
      d.user_set_text(id_cc_binwidth_edit, c.text);
      std::vector<std::string> lines;
      for (const std::string& l : platform::run_log_lines())
        if (l.find("Illegal character") != std::string::npos) lines.push_back(l);
      EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
      EXPECT_EQ(d.is_refused(id_cc_binwidth_edit), !c.taken) << d.refusal(id_cc_binwidth_edit);
      EXPECT_EQ(d.get_int(id_cc_binwidth_spin), c.taken ? c.position : position_before);
      EXPECT_FLOAT_EQ(correlogram_binwidth, c.taken ? c.width : before);
    }
  });
}

// At 30 kHz position 7 stands for 7/30 ms, shown as 0.233, which typed
// would give position 6. Whichever way the width came (typed as 0.25, the
// up-down, the dialog's opening), a text refused with no key taken ("x1")
// leaves the width itself, the up-down, the trackbar and the correlogram in
// window 47 as they were, and the box names the width that stays in use;
// "1e30" typed key by key takes its "1" (and "1e") at once, and the refused
// rest leaves all as the "1" left it, which the box names.
TEST_F(CrossCorrelationDialog, ARefusedTypingLeavesTheWidthTheControlsAndTheWindowAsTheTakenKeysLeftThem) {
  const float seven = 7.0f / 30.0f;
  const float saved = correlogram_binwidth;
  const char* ways[] = {"typed", "up-down", "opening"};
  auto type_keys = [](platform::Dialog& d, const std::string& typed) {
    for (size_t k = 1; k <= typed.size(); ++k) d.user_type_text(id_cc_binwidth_edit, typed.substr(0, k));
    d.user_finish_text(id_cc_binwidth_edit);
  };
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    correlogram_binwidth = std::string(way) == "opening" ? seven : 1.0f;
    with_dialog([&](platform::Dialog& d) {
      if (std::string(way) == "typed") d.user_set_text(id_cc_binwidth_edit, "0.25");
      if (std::string(way) == "up-down") d.user_set_int(id_cc_binwidth_spin, 7);
      ASSERT_EQ(d.get_int(id_cc_binwidth_spin), 7);
      ASSERT_EQ(correlogram_binwidth, seven);
      ASSERT_EQ(d.get_text(id_cc_binwidth_edit), " 0.233");
      for (const bool taken : {false, true}) {
        const int trackbar = d.get_int(id_cc_binwidth_trackbar), spin = d.get_int(id_cc_binwidth_spin);
        const float width = correlogram_binwidth;
        if (taken) {
          d.user_type_text(id_cc_binwidth_edit, "1");
          EXPECT_EQ(correlogram_binwidth, 1.0f);
        }
        const platform::Canvas before = platform::copy_unit_canvas(cross_correlogram_unit);
        const int trackbar_now = d.get_int(id_cc_binwidth_trackbar), spin_now = d.get_int(id_cc_binwidth_spin);
        type_keys(d, taken ? "1e30" : "x1");
        EXPECT_EQ(correlogram_binwidth, taken ? 1.0f : width);
        EXPECT_EQ(d.get_int(id_cc_binwidth_spin), taken ? spin_now : spin);
        EXPECT_EQ(d.get_int(id_cc_binwidth_trackbar), taken ? trackbar_now : trackbar);
        EXPECT_TRUE(d.refusal(id_cc_binwidth_edit).ends_with(taken ? "; 1 stays in use" : "; 0.233 stays in use"))
            << d.refusal(id_cc_binwidth_edit);
        const platform::Canvas after = platform::copy_unit_canvas(cross_correlogram_unit);
        ASSERT_GT(before.width, 0);
        EXPECT_EQ(after.width, before.width);
        EXPECT_TRUE(after.pixels == before.pixels) << "window 47 changed with the refused text";
      }
    });
  }
  correlogram_binwidth = saved;
}

TEST_F(CrossCorrelationDialog, OpensOnThePairAndFollowsTheControls) {
  correlogram_binwidth = 0.01f;  // shorter than a sample: position 1
  with_dialog([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(id_cc_binwidth_spin), 1);
    EXPECT_FLOAT_EQ(correlogram_binwidth, 1.0f / 30.0f);
    EXPECT_EQ(d.get_text(id_cc_first_spikes), "   100");
    EXPECT_EQ(current_cluster, 2) << "the second unit is made current last";
    d.user_set_text(id_cc_binwidth_edit, "0.25");
    EXPECT_EQ(d.get_int(id_cc_binwidth_spin), 7);
    EXPECT_EQ(d.get_text(id_cc_binwidth_edit), " 0.233");
    d.user_set_text(id_cc_binwidth_edit, "2");
    EXPECT_EQ(d.get_int(id_cc_binwidth_spin), 31);
    EXPECT_FLOAT_EQ(correlogram_binwidth, 2.0f);
    d.user_set_text(id_cc_binwidth_edit, "abc");  // ignored
    d.user_set_text(id_cc_binwidth_edit, "300");  // position beyond 250: ignored
    EXPECT_FLOAT_EQ(correlogram_binwidth, 2.0f);
    d.user_set_int(id_cc_binwidth_trackbar, 6);
    EXPECT_FLOAT_EQ(correlogram_binwidth, 0.2f);
    d.user_set_text(id_cc_first_unit_edit, "3");  // no such unit
    EXPECT_EQ(n_template1, 1);
    d.user_set_int(id_cc_autocorrelation_trackbar, 2);
    EXPECT_EQ(n_template1, 2);
    EXPECT_EQ(n_template2, 2);
    EXPECT_EQ(d.get_int(id_cc_first_unit_trackbar), 2);
    EXPECT_EQ(d.get_text(id_cc_first_unit_edit), "2");
    d.user_set_int(id_cc_first_unit_spin, 1);  // through the buddy edit
    EXPECT_EQ(n_template1, 1);
    EXPECT_EQ(current_cluster, 1);
  });
  EXPECT_EQ(platform::unit_title(47), "Units   1 &   2 cross-correlation");
}

TEST_F(CrossCorrelationDialog, PrintValuesWritesTheFirstUnitsAutocorrelogram) {
  // Unit 1 every 300 ms: at 25 ms bins its autocorrelogram holds 2 × 99 in
  // bins ±12 and nothing else within ±20 bins.
  correlogram_binwidth = 25.0f;
  with_dialog([](platform::Dialog& d) {
    d.user_set_int(id_cc_second_unit_trackbar, 2);
    platform::run_log_clear();
    d.user_press(id_cc_print_values);
  });
  auto lines = platform::run_log_lines();
  ASSERT_EQ(lines.size(), 42u);
  EXPECT_EQ(lines[0], " Time (ms)  Count (spikes)");
  EXPECT_EQ(lines[1], "  -500.00     0");
  EXPECT_EQ(lines[1 + 8], "  -300.00   198");
  EXPECT_EQ(lines[21], "     0.00     0");
  EXPECT_EQ(lines[21 + 12], "   300.00   198");
  EXPECT_EQ(lines[41], "   500.00     0");
}

// The same train on an event-based recording (time stamps every 300 ms):
// each pair of spikes adds 1 to bin +12 and 1 to bin -12.
// The units chosen become the pair and the current cluster, a change of the
// sorting state. While a paused run has lent the state to readers only, the
// dialog draws its own units at once and leaves the pair and the current
// cluster to the run (its opening too); while running work keeps the
// state, they are taken as soon as it is free.
TEST_F(CrossCorrelationDialog, UnitsChosenBecomeThePairOnlyWithTheStateHeldForWriting) {
  current_cluster = 1;
  {
    LentSortingStateHolder paused;
    with_dialog([](platform::Dialog& d) {
      d.user_set_int(id_cc_autocorrelation_trackbar, 2);
      EXPECT_EQ(d.get_text(id_cc_first_unit_edit), "2");
      EXPECT_EQ(platform::unit_title(47), "Unit   2 autocorrelation") << "the dialog's own pair drawn";
      EXPECT_EQ(n_template1, 1);
      EXPECT_EQ(n_template2, 2);
      EXPECT_EQ(current_cluster, 1);
    });
    EXPECT_EQ(n_template1, 1);
    EXPECT_EQ(current_cluster, 1);
  }
  pump_briefly();
  EXPECT_EQ(n_template1, 1) << "a choice of a closed dialog";
  with_dialog([](platform::Dialog& d) {
    EXPECT_EQ(current_cluster, 2) << "the second unit is made current at the opening";
    std::optional<HeldSortingState> busy(std::in_place);
    d.user_set_int(id_cc_first_unit_trackbar, 2);
    pump_briefly();
    EXPECT_EQ(n_template1, 1);
    busy.reset();
    EXPECT_TRUE(platform::pump_until([] { return n_template1 == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(n_template2, 2);
    EXPECT_EQ(current_cluster, 2);
  });
}

TEST_F(CrossCorrelationDialog, PrintValuesOfAnEventBasedRecordingCountEachPairOnce) {
  std::vector<Ev> evs;
  for (int i = 0; i < 100; ++i) {
    evs.push_back({100 + 300 * i, 1});
    evs.push_back({101 + 300 * i, 2});
  }
  set_time_stamp_events(evs);
  correlogram_binwidth = 25.0f;
  with_dialog([](platform::Dialog& d) {
    platform::run_log_clear();
    d.user_press(id_cc_print_values);
  });
  auto lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 42u);
  EXPECT_EQ(lines[0], " Time (ms)  Count (spikes)");
  EXPECT_EQ(lines[1 + 8], "  -300.00    99");
  EXPECT_EQ(lines[21], "     0.00     0");
  EXPECT_EQ(lines[21 + 12], "   300.00    99");
}

}  // namespace
