// The Sorting strategy dialog: settings snapped to their spinners' grids
// when it opens, the acceptance rules of typed values, the interpolation
// table rebuilt at once, Restore defaults,
// the point-selection list, and OK against Cancel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "autosort/sorting_strategy_dialog.h"
#include "core/autosort_settings.h"
#include "core/message_log.h"
#include "core/split_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

class StrategyDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    set_sorting_strategy_defaults();
    starting_sigma = 5.0f;
    channel_registration_cog = true;
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    clear_message_log();
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    set_sorting_strategy_defaults();
    starting_sigma = 5.0f;
  }
  // Opens the dialog (after its warning), runs the script, closes with
  // the given button.
  void with_dialog(std::function<void(platform::Dialog&)> script, int close_with = 1) {
    r_.expect_message_box(platform::answer_ok, "critically affect sorting performance");
    r_.expect_dialog(172, [script, close_with](platform::Dialog& d) {
      script(d);
      d.user_press(close_with);
    });
    sorting_strategy_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  int run_log_count(const std::string& text) {
    int n = 0;
    for (auto& l : platform::run_log_lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(StrategyDialog, OpeningSnapsToTheSpinnerGrids) {
  channel_inclusion_radius = 255.0f;
  starting_sigma = 6.0f;
  distinct_overlap_threshold = 0.1555f;
  with_dialog([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(1011), 25);
    EXPECT_EQ(d.get_text(1005), " 250");
    EXPECT_EQ(d.get_int(1058), 21);
    EXPECT_EQ(d.get_text(1009), "  5.5");
    EXPECT_EQ(d.get_int(1119), 155);
    int lo = -1, hi = -1;
    d.get_range(1058, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
  });
  EXPECT_FLOAT_EQ(channel_inclusion_radius, 250.0f);
  EXPECT_FLOAT_EQ(starting_sigma, 5.5f);
  EXPECT_FLOAT_EQ(distinct_overlap_threshold, 0.155f);
  // The sigma spinner's ends.
  EXPECT_NEAR(strategy_spin_value(1058, 0), 0.743, 1e-3);
  EXPECT_NEAR(strategy_spin_value(1058, 100), 10242.0, 1.0);
}

struct TypedCase {
  int edit;
  const char* text;
  bool accepted;
  int spin;           // spinner that moves
  int spin_position;  // its position afterwards (when accepted)
};

TEST_F(StrategyDialog, TypedValues) {
  const std::vector<TypedCase> cases = {
      {1056, "0", false, 1119, 0},         {1056, "0.0005", false, 1119, 0},
      {1056, "0.001", true, 1119, 1},      {1056, "1.0", true, 1119, 1000},
      {1056, "1.001", false, 1119, 0},     {1054, "-0.5", false, 1113, 0},
      {1030, "0.236", true, 1036, 24},     {1030, "1.01", false, 1036, 0},
      {1005, "254", true, 1011, 25},       {1005, "255", true, 1011, 26},
      {1004, "0.005", false, 1007, 0},     {1004, "5", true, 1007, 500},
      {1025, "abc", false, 1217, 0},       {1027, "2.5", true, 1218, 25},
      // Within one step above the top: the step is still the top one.
      {1030, "1.004", true, 1036, 100},    {1030, "1.006", false, 1036, 0},
      {1035, "10.04", true, 1049, 100},    {1035, "10.06", false, 1049, 0},
      {1005, "50004", true, 1011, 5000},   {1005, "50006", false, 1011, 0},
      {1056, "1.0005", true, 1119, 1000},  {1056, "1.0011", false, 1119, 0},
      {1054, "1.005", true, 1113, 100},    {1054, "1.011", false, 1113, 0},
      {1004, "5.005", true, 1007, 500},    {1004, "5.011", false, 1007, 0},
      {1025, "10.05", true, 1217, 100},    {1025, "10.11", false, 1217, 0},
      {1027, "0.1", true, 1218, 1},        {1027, "0.09", false, 1218, 0},
      {1030, "0", true, 1036, 0},          {1030, "-0.01", false, 1036, 0},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.edit));
    with_dialog([&c](platform::Dialog& d) {
      const int before = d.get_int(c.spin);
      platform::run_log_clear();
      d.user_set_text(c.edit, c.text);
      // Text that is no number gets the parse line of its illegal character.
      const std::vector<std::string> lines = platform::run_log_lines();
      if (std::string(c.text) == "abc")
        EXPECT_EQ(lines, std::vector<std::string>{"Illegal character 97 a 1"});
      else
        EXPECT_TRUE(lines.empty()) << lines.front();
      EXPECT_EQ(d.get_int(c.spin), c.accepted ? c.spin_position : before);
      EXPECT_EQ(d.get_text(c.edit), c.text);  // the typed text stays in the box
    });
  }
  // An accepted value is kept as typed, not cut to the grid; at the next
  // opening the typed threshold is cut to the lower hundredth.
  with_dialog([](platform::Dialog& d) { d.user_set_text(1030, "0.236"); });
  EXPECT_FLOAT_EQ(template_channel_threshold1, 0.236f);
  with_dialog([](platform::Dialog& d) { EXPECT_EQ(d.get_int(1036), 23); });
  EXPECT_FLOAT_EQ(template_channel_threshold1, 0.23f);
}

// The recluster box has no callback: only the text in it at OK counts. The
// whole part of its first number is taken when it is 1 or more (and a
// 32-bit count holds it); any other text keeps the count, and the run log
// says why.
TEST_F(StrategyDialog, ReclusterCountAtOk) {
  struct Case {
    const char* text;
    int32_t result;
    const char* why;  // "" when taken
  };
  const std::string range = "; the value must be a whole number from 1 to 2147483647; ";
  for (const Case& c : std::vector<Case>{{"12.7", 12, ""},
                                         {"0", 12, "\"0\" is out of range"},
                                         {"x", 12, "\"x\" is not a number"},
                                         {"-4", 12, "\"-4\" is out of range"},
                                         {"*", 12, "\"*\" is not a number"},
                                         {"", 12, "no number typed"},
                                         {"2e7", 20000000, ""},
                                         {"3e9", 20000000, "\"3e9\" is out of range"},
                                         {"0.5", 20000000, "\"0.5\" is out of range"},
                                         {"7 8", 7, ""},
                                         {"3", 3, ""}}) {
    const int32_t before = recluster_if_deleted;
    with_dialog([&c](platform::Dialog& d) {
      d.user_set_text(1019, c.text);
      platform::run_log_clear();
    });
    EXPECT_EQ(recluster_if_deleted, c.result) << c.text;
    std::vector<std::string> said;
    if (std::string(c.text) == "x") said.push_back("Illegal character 120 x 1");
    if (*c.why) said.push_back("Recluster count not taken: " + std::string(c.why) + range + std::to_string(before) +
                               " stays in use");
    EXPECT_EQ(platform::run_log_lines(), said) << c.text;
  }
  // Typing alone changes nothing: 25 and then "x" before OK keeps the count
  // the dialog opened with, and 25 before Cancel too.
  recluster_if_deleted = 10;
  with_dialog([](platform::Dialog& d) {
    platform::run_log_clear();
    d.user_set_text(1019, "25");
    EXPECT_EQ(recluster_if_deleted, 10);
    d.user_set_text(1019, "x");
    EXPECT_TRUE(platform::run_log_lines().empty()) << platform::run_log_lines().front();
  });
  EXPECT_EQ(recluster_if_deleted, 10);
  with_dialog([](platform::Dialog& d) { d.user_set_text(1019, "25"); }, 2);
  EXPECT_EQ(recluster_if_deleted, 10);
}

TEST_F(StrategyDialog, InterpolationRebuiltAtOnceAndPutBackByCancel) {
  const float entry_10_at_depth_10 = sinc_kernel[10];
  with_dialog(
      [&](platform::Dialog& d) {
        d.user_set_text(1060, "12");
        EXPECT_EQ(interpolation_depth, 12);
        EXPECT_EQ(d.get_int(1187), 12);
        EXPECT_NE(sinc_kernel[10], entry_10_at_depth_10);
      },
      2);
  EXPECT_TRUE(message_log_contains("Recalculating interpolation table"));
  EXPECT_EQ(run_log_count("Changing interpolation parameters, depth, width = 12 6"), 1);
  EXPECT_EQ(interpolation_depth, 10);
  EXPECT_EQ(sinc_kernel[10], entry_10_at_depth_10);  // rebuilt for depth 10 again

  // Typed and then OK: logged once, not again at OK.
  platform::run_log_clear();
  with_dialog([](platform::Dialog& d) { d.user_set_text(1060, "12"); });
  EXPECT_EQ(interpolation_depth, 12);
  EXPECT_EQ(run_log_count("Changing interpolation parameters"), 1);

  // The spinner alone writes its position into the box, which applies it.
  with_dialog([](platform::Dialog& d) { d.user_set_int(1216, 7); });
  EXPECT_EQ(interpolation_width, 7);
}

// A typing refused on the way ("5" of "51" taken at once, "51" refused)
// leaves the depth the taken key gave in use, with its table, and the run
// log's last line on the interpolation names it; OK keeps it, Cancel puts
// back the depth of the opening with its table (the tables are compared
// entry by entry with ones built for those depths).
TEST_F(StrategyDialog, ARefusedDepthLeavesTheDepthOfItsTakenKeyWithItsTable) {
  // The tables of depths 5 and 10 (width 6), and of width 9 (depth 10),
  // made before any dialog runs.
  std::map<std::pair<int32_t, int32_t>, std::array<float, sinc_kernel_size>> tables;
  for (const auto& [depth, width] : {std::pair{5, 6}, std::pair{10, 6}, std::pair{10, 9}}) {
    interpolation_depth = depth;
    interpolation_width = width;
    make_sinc_kernel();
    tables[{depth, width}] = sinc_kernel;
  }
  set_sorting_strategy_defaults();
  auto type_keys = [](platform::Dialog& d, int id, const std::string& text) {
    for (size_t k = 1; k <= text.size(); ++k) d.user_type_text(id, text.substr(0, k));
    d.user_finish_text(id);
  };
  auto last_interpolation_line = [] {
    std::string last;
    for (const std::string& l : platform::run_log_lines())
      if (l.find("Changing interpolation parameters") != std::string::npos) last = l;
    return last;
  };
  struct Case {
    const char* first;  // typed and taken before ("" none)
    int close_with;
    int32_t depth;  // in use afterwards
  };
  for (const Case c : {Case{"12", 1, 5}, Case{"12", 2, 10}, Case{"", 2, 10}, Case{"", 1, 5}}) {
    SCOPED_TRACE(std::string(c.first) + (c.close_with == 1 ? " OK" : " Cancel"));
    set_sorting_strategy_defaults();
    with_dialog(
        [&](platform::Dialog& d) {
          if (*c.first) type_keys(d, 1060, c.first);
          type_keys(d, 1060, "51");
          EXPECT_TRUE(d.is_refused(1060));
          EXPECT_EQ(d.refusal(1060).substr(d.refusal(1060).rfind("; ")), "; 5 stays in use");
          EXPECT_EQ(interpolation_depth, 5);
          EXPECT_EQ(d.get_int(1187), 5);
          EXPECT_TRUE(sinc_kernel == tables.at({5, 6})) << "the table of depth 5 is in use";
          EXPECT_EQ(last_interpolation_line(), " Changing interpolation parameters, depth, width = 5 6");
        },
        c.close_with);
    EXPECT_EQ(interpolation_depth, c.depth);
    EXPECT_TRUE(sinc_kernel == tables.at({c.depth, 6}));
  }
  // The width box likewise: "9" of "90" taken.
  set_sorting_strategy_defaults();
  with_dialog([&](platform::Dialog& d) { type_keys(d, 1022, "90"); });
  EXPECT_EQ(interpolation_width, 9);
  EXPECT_TRUE(sinc_kernel == tables.at({10, 9}));
}

// Depth and width each take 1..50, whatever the other is: the kernel table
// has room for 50 x 50.
TEST_F(StrategyDialog, DepthAndWidthTakeTheirWholeRanges) {
  interpolation_width = 50;
  make_sinc_kernel();
  with_dialog([](platform::Dialog& d) {
    d.user_set_text(1060, "50");  // 50 x 50 = 2500
    EXPECT_FALSE(d.is_refused(1060)) << d.refusal(1060);
    EXPECT_EQ(d.get_int(1187), 50);
    d.user_set_text(1060, "51");
    EXPECT_TRUE(d.is_refused(1060));
    EXPECT_EQ(d.get_int(1187), 50);
  });
  EXPECT_EQ(interpolation_depth, 50);
  EXPECT_EQ(interpolation_width, 50);
  // The kernel reaches 50 samples at 1/50 of a sample: 20.5 samples off
  // (entry 1025, past 1000) the windowed sinc is positive; from 50 samples
  // off (entry 2500) on it is 0.
  EXPECT_GT(sinc_kernel[1025], 0.0f);
  EXPECT_EQ(sinc_kernel[2500], 0.0f);
  interpolation_depth = 10;
  interpolation_width = 6;
  make_sinc_kernel();
}

TEST_F(StrategyDialog, RestoreDefaultsLeavesSigmaAndRegistration) {
  starting_sigma = 5.5f;
  channel_registration_cog = false;
  with_dialog([](platform::Dialog& d) {
    d.user_set_text(1030, "0.5");
    d.user_set_text(1056, "0.3");
    d.user_set_int(1219, 80);
    d.user_select(1084, 2);
    d.user_set_int(1058, 25);
    d.user_press(1097);
    EXPECT_EQ(d.get_int(1084), 6);  // "voltage plus gradient"
    EXPECT_EQ(d.get_int(1219), 50);
    EXPECT_EQ(d.get_int(1036), 20);
    EXPECT_EQ(d.get_int(1058), 25);  // the sigma spinner stays
  });
  EXPECT_FLOAT_EQ(template_channel_threshold1, 0.2f);
  EXPECT_FLOAT_EQ(distinct_overlap_threshold, 0.15f);
  EXPECT_EQ(pc_point_selection, 4);
  EXPECT_EQ(pc_point_limit, 50);
  EXPECT_NEAR(starting_sigma, 5.0 * std::pow(1.1, 5), 1e-4);
  EXPECT_FALSE(channel_registration_cog);
}

TEST_F(StrategyDialog, PointSelectionListAndFlagsAtOk) {
  const int32_t codes[6] = {0, -1, 1, 2, 3, 4};
  for (int p = 1; p <= 6; ++p) {
    with_dialog([p](platform::Dialog& d) { d.user_select(1084, p); });
    EXPECT_EQ(pc_point_selection, codes[p - 1]) << p;
  }
  with_dialog([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(1084), 6);
    d.user_press(1003);   // Max V
    d.user_press(1133);   // one cluster per tetrode
    d.user_press(1108);   // equal numbers off
  });
  EXPECT_FALSE(channel_registration_cog);
  EXPECT_TRUE(force_one_cluster_per_tetrode);
  EXPECT_FALSE(use_equal_numbers_for_overlap);
}

TEST_F(StrategyDialog, CancelPutsEverythingBack) {
  starting_sigma = 6.0f;
  with_dialog(
      [](platform::Dialog& d) {
        d.user_set_int(1058, 30);
        d.user_set_text(1054, "0.4");
        d.user_set_int(1217, 30);
        d.user_press(1135);
      },
      2);
  EXPECT_FLOAT_EQ(starting_sigma, 6.0f);
  EXPECT_FLOAT_EQ(distinct_correlation_threshold, 0.1f);
  EXPECT_FLOAT_EQ(merge_radius, 1.0f);
  EXPECT_TRUE(use_multiplicative_matching);
}

TEST_F(StrategyDialog, HelpButtonsShowTheirTopics) {
  std::string topic, text;
  r_.expect_message_box(platform::answer_ok);
  r_.expect_dialog(172, [&](platform::Dialog& d) {
    d.user_press(1092);
    d.user_press(1);
  });
  r_.expect_dialog(173, [&](platform::Dialog& h) {
    EXPECT_EQ(h.title(), "Strategy help");
    topic = h.get_text(1005);
    text = h.get_text(1004);
    h.user_press(1);
  });
  sorting_strategy_dialog();
  EXPECT_EQ(topic, "Starting sigma");
  EXPECT_NE(text.find("bandwidth"), std::string::npos);
}

}  // namespace
