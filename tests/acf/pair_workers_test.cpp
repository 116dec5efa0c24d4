// The all-units block-pair and epoch-pair comparisons: the point sets
// (sizes, point values, the block and epoch ranges, threads against one
// thread) and the worker run from the dialog's Analyse button (controls
// held, Interrupt, settings copied at the start, drawing at the end).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "acf/acf_dialog.h"
#include "acf/acf_poisson.h"
#include "acf/pair_workers.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "platform/canvas.h"
#include "platform/units.h"
#include "platform/dialog.h"
#include "platform/front_end.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/workers.h"
#include "resources.h"

namespace {

using platform::Dialog;

// Feeds synthetic units to the all-units comparisons. The point-set tests call the functions
// directly and check the four returned sets; the dialog tests start a worker, pump until it has
// ended and then read the global graph_state. Units, block and epochs are globals, so a test must
// set them before it takes a run or presses Analyse. The recording is 600 s at 2 kHz, 1,200,000
// samples, with the block on its second half.
class PairWorkersTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    sampling_frequency = 2000;
    n_samples = 2000 * 600;  // 10 minutes
    acf_limit_snr = false;
    acf_limit_min_spikes = true;
    acf_min_spikes = 100;
    acf_block_begin = 5.0f;
    acf_block_end = 10.0f;
  }
  void TearDown() override {
    // Comes first: a worker still running could otherwise go on using the front end, epochs and
    // units while they are taken down.
    platform::wait_for_workers(20000);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    n_epochs = 1;
    epoch_first_sample.fill(0);
    for (auto& c : epoch_stimulus_code) c.clear();
    AcfTest::TearDown();
  }
  // n units of gamma trains of orders 1 and 2 by turns.
  void add_units(int32_t n, double rate = 6.0) {
    // The rate rises by 1 Hz per unit and the seed changes too, so the trains differ: by default
    // 7, 8 and 9 Hz for units 1 to 3, with orders 2, 1 and 2.
    for (int32_t k = 1; k <= n; ++k) {
      const Train tr = gamma_train(rate + k, 1 + k % 2, 100 + uint64_t(k));
      add_unit(k, tr.samples, tr.offsets);
    }
    fill_acf_unit_spike_counts();
  }
  void two_epochs(const char* code1, const char* code2) {
    n_epochs = 2;
    epoch_first_sample[1] = 1;
    // Samples count from 1, so the second half of 1,200,000 samples starts at 600,001.
    epoch_first_sample[2] = n_samples / 2 + 1;
    epoch_stimulus_code[1] = code1;
    epoch_stimulus_code[2] = code2;
  }
  static std::vector<float> values(const std::vector<AcfGraphPoint>& s) {
    std::vector<float> v;
    for (const auto& p : s) v.push_back(p.value);
    return v;
  }
  static bool logged(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(PairWorkersTest, ThreeUnitsFillTheFourBlockSets) {
  add_units(3);
  add_unit(4, {5000, 9000, 400000, 900000});  // too few spikes: never compared
  fill_acf_unit_spike_counts();
  const AcfPointSets s = acf_block_pair_points(acf_pair_run_now());
  ASSERT_EQ(s[0].size(), 3u);
  EXPECT_EQ(values(s[0]), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(s[0][1].x, float(acf_unit_spike_count_of(2))) << "x of the within-unit set: the unit's spike count";
  EXPECT_GT(s[0][0].y, 0.8f) << "one train outside and inside the block";
  // A pair's point value is 1000 * a + b: 2003 is unit 2 outside against unit 3 inside. Order
  // matters here, so 3 units give 3 * 2 = 6 points; in the two sets below both trains come from
  // the same side, and a < b leaves 3.
  EXPECT_EQ(values(s[1]), (std::vector<float>{1002, 1003, 2001, 2003, 3001, 3002}))
      << "a outside the block against every other b inside it";
  EXPECT_EQ(values(s[2]), (std::vector<float>{1002, 1003, 2003}));
  EXPECT_EQ(values(s[3]), (std::vector<float>{1002, 1003, 2003}));
  // x of a pair: spikes of a outside plus spikes of b inside the block.
  const int32_t out1 = count_unit_spikes_outside_block(1), in2 = count_unit_spikes_inside_block(2);
  EXPECT_GT(out1, 1000);
  EXPECT_GT(in2, 1000);
  // Outside and inside split a unit's spikes without overlap or gap, so the two counts add up to
  // its total.
  EXPECT_EQ(out1 + count_unit_spikes_inside_block(1), acf_unit_spike_count_of(1));
  EXPECT_EQ(s[1][0].x, float(out1 + in2));
  EXPECT_EQ(count_unit_spikes_inside_block(9), 0) << "a unit without events";
}

TEST_F(PairWorkersTest, BlockPlacementDecidesWhichSetsFill) {
  add_units(3);
  struct Case {
    float begin, end;
    std::array<std::size_t, 4> sizes;
    const char* why;
  };
  // Sizes are for n = 3 units: n within-unit points, n(n - 1) cross-block pairs and n(n - 1) / 2
  // pairs on each side. A side without spikes empties the sets that need it: with the block on
  // minutes 20 to 30 of a 10 minute recording, only the outside set keeps its 3 points.
  const Case cases[] = {
      {0.0f, 10.0f, {0, 0, 0, 3}, "block over the whole recording: nothing outside it"},
      {20.0f, 30.0f, {0, 0, 3, 0}, "block after the recording: nothing inside it"},
      {2.0f, 4.0f, {3, 6, 3, 3}, "block inside the recording"},
  };
  for (const Case& c : cases) {
    acf_block_begin = c.begin;
    acf_block_end = c.end;
    const AcfPointSets s = acf_block_pair_points(acf_pair_run_now());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s[i].size(), c.sizes[i]) << c.why << ", set " << i + 1;
  }
}

TEST_F(PairWorkersTest, ThreadsGiveTheSerialSets) {
  add_units(9, 4.0);
  two_epochs("GR", "BL");
  AcfPairRun run = acf_pair_run_now();
  // One run value serves all four calls and only this flag changes, so a difference points to the
  // threading. Vectors compare element by element, so the threads must also deliver the points in
  // the serial order.
  run.threaded = false;
  const AcfPointSets block1 = acf_block_pair_points(run), epoch1 = acf_epoch_pair_points(run);
  run.threaded = true;
  const AcfPointSets blockn = acf_block_pair_points(run), epochn = acf_epoch_pair_points(run);
  EXPECT_EQ(block1[1].size(), 72u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(block1[i], blockn[i]) << "block set " << i + 1;
    EXPECT_EQ(epoch1[i], epochn[i]) << "epoch set " << i + 1;
  }
}

TEST_F(PairWorkersTest, BlankAndStimulationEpochsSwapWithTheCodes) {
  add_units(3);
  two_epochs("BL", "GR");
  const AcfPointSets a = acf_epoch_pair_points(acf_pair_run_now());
  two_epochs("GR", "BL");
  const AcfPointSets b = acf_epoch_pair_points(acf_pair_run_now());
  ASSERT_EQ(a[2].size(), 3u);
  // Set 3 follows the epoch coded BL and set 4 the other one, wherever they lie in time: with
  // BL/GR set 3 is epoch 1, with GR/BL it is epoch 2.
  EXPECT_EQ(a[2], b[3]) << "set 3 of BL/GR is set 4 of GR/BL";
  EXPECT_EQ(a[3], b[2]);
  EXPECT_EQ(a[0], b[0]);
  // The counts of set 3 (BL first) are those of epoch 1.
  const std::vector<int64_t> starts{0, 1, n_samples / 2 + 1};
  int32_t n1 = 0;
  // The first point of set 3 is the pair of units 1 and 2, so its x is the sum of their spikes
  // within epoch 1. The leading 0 in starts is a filler that lets epoch 1 sit at index 1.
  for (int32_t k : {1, 2})
    for (int32_t t : acf_unit_events(k)->sample) n1 += acf_epoch_of_sample(t, starts) == 1;
  EXPECT_EQ(a[2][0].x, float(n1));
  EXPECT_EQ(acf_epoch_of_sample(int32_t(n_samples / 2 + 1), starts), 2) << "an epoch's first sample is in it";
}

// The pages of both workers after the chi2 page (logarithmic y): the
// similarities, negative ones too, are drawn on a linear axis, and a point
// at the top right (the unit with most spikes, similarity 1) lies under the
// legend box, which covers it: fewer of set 1's pixels show than with the
// same point at the bottom right.
TEST_F(PairWorkersTest, PagesAfterTheChiSquarePageDrawSimilaritiesOnALinearAxis) {
  const uint32_t within = uint32_t(graph_colour_value(4));  // set 1's symbol colour
  // Counts exact colour matches in a copy of the canvas, so symbol pixels covered by something
  // drawn later are missing from the total.
  auto within_pixels = [within] {
    const platform::Canvas c = platform::copy_unit_canvas(51);
    int32_t n = 0;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) n += c.get_bgr(x, y) == within;
    return n;
  };
  for (bool epochs : {false, true}) {
    SCOPED_TRACE(epochs ? "epoch pairs" : "block pairs");
    std::vector<int32_t> shown;
    // The first pass puts unit 2 at the top right, the second at the bottom right. Both hold the y
    // values 1 and -0.4, so the data range stays the same and the passes differ in which marker
    // meets the legend.
    for (float corner_y : {1.0f, -0.4f}) {
      set_acf_chi2_page();
      // Forces the logarithmic scale, on which -0.4 has no place; the page code called below must
      // set it back to linear itself.
      graph_state.graph_y_scale = 1;
      AcfPointSets sets;
      // The same two y values, swapped between the left and right ends.
      const float other = corner_y == 1.0f ? -0.4f : 1.0f;
      sets[0] = {{1000.0f, other, 1.0f}, {20000.0f, corner_y, 2.0f}};
      sets[1] = {{3000.0f, 0.2f, 1002.0f}};
      sets[2] = {{5000.0f, 0.3f, 1002.0f}};
      sets[3] = {{7000.0f, 0.1f, 1002.0f}};
      if (epochs)
        show_acf_epoch_pair_sets(sets);
      else
        show_acf_block_pair_sets(sets);
      EXPECT_EQ(graph_state.graph_y_scale, 0) << "a linear similarity axis";
      ASSERT_TRUE(platform::unit_is_open(51));
      shown.push_back(within_pixels());
      if (const char* dir = std::getenv("BW_TEST_PNG_DIR"))
        platform::copy_unit_canvas(51).save_png(std::string(dir) + (epochs ? "/epoch" : "/block") +
                                                 (corner_y > 0.0f ? "_top_right.png" : "_bottom_right.png"));
    }
    EXPECT_GT(shown[0], 0);
    EXPECT_LT(shown[0], shown[1]) << "the legend covers the point at the top right";
  }
}

TEST_F(PairWorkersTest, AnalyseRunsTheBlockWorkerWithTheDialogHeld) {
  add_units(3);
  Dialog d;
  ASSERT_TRUE(d.init(acf_id::dialog));
  setup_acf_vs_time_dialog(d);
  EXPECT_FALSE(d.is_enabled(acf_id::interrupt));
  // Set after the dialog's setup, so that the run sees these values whatever the setup has stored.
  acf_limit_snr = false;
  acf_min_spikes = 100;
  acf_block_begin = 5.0f;
  acf_block_end = 10.0f;
  d.set_int(acf_id::analyse_choice, 8);
  ASSERT_TRUE(d.user_press(acf_id::analyse));
  // Held until the worker has drawn: every control but Interrupt, no close.
  for (int id : {acf_id::ok, acf_id::add, acf_id::analyse, acf_id::review, acf_id::all_sets, acf_id::gamma_train,
                 acf_id::window, acf_id::unit_spin, acf_id::block_begin})
    EXPECT_FALSE(d.is_enabled(id)) << id;
  EXPECT_TRUE(d.is_enabled(acf_id::interrupt));
  EXPECT_FALSE(d.user_cancel());
  EXPECT_FALSE(start_acf_block_pair_thread(d)) << "one run of a kind at a time";
  // If the worker read this again, no unit would reach the limit and set 2 would lose the 6 points
  // checked below.
  acf_min_spikes = 1000000;  // read at the start only
  ASSERT_TRUE(platform::pump_until([] { return !acf_pair_worker_running(); }, std::chrono::seconds(60)));
  EXPECT_EQ(graph_state.graph_n_sets, 4);
  EXPECT_EQ(graph_state.set_last_point[2], 6);
  EXPECT_EQ(graph_state.set_legend[4], "Cross-unit, inside block");
  EXPECT_EQ(graph_state.graph_point_value[1][3], 3.0f);
  EXPECT_EQ(graph_state.graph_x_title, "# of spikes");
  EXPECT_TRUE(d.is_enabled(acf_id::ok));
  EXPECT_TRUE(d.is_enabled(acf_id::analyse));
  EXPECT_FALSE(d.is_enabled(acf_id::interrupt));
  EXPECT_FALSE(d.busy());
  EXPECT_TRUE(logged("is running already"));
}

TEST_F(PairWorkersTest, InterruptDrawsNothingAndGivesTheDialogBack) {
  add_units(3);
  Dialog d;
  ASSERT_TRUE(d.init(acf_id::dialog));
  setup_acf_vs_time_dialog(d);
  acf_limit_snr = false;
  // Starts from an empty page, so that even a single set drawn after the interrupt would show.
  graph_state.graph_n_sets = 0;
  // Entry 6 does nothing with one epoch, so without this no worker would start and there would be
  // nothing to interrupt.
  two_epochs("BL", "GR");
  d.set_int(acf_id::analyse_choice, 6);
  ASSERT_TRUE(d.user_press(acf_id::analyse));
  ASSERT_TRUE(d.user_press(acf_id::interrupt));
  ASSERT_TRUE(platform::pump_until([] { return !acf_pair_worker_running(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(logged("Epoch pairs all units interrupted"));
  EXPECT_EQ(graph_state.graph_n_sets, 0);
  EXPECT_TRUE(d.is_enabled(acf_id::ok));
  EXPECT_FALSE(d.busy());
}

TEST_F(PairWorkersTest, AnalyseRefusesAndDeclinesByEpochCount) {
  add_units(2);
  Dialog d;
  ASSERT_TRUE(d.init(acf_id::dialog));
  setup_acf_vs_time_dialog(d);
  platform::run_log_clear();
  d.set_int(acf_id::analyse_choice, 6);  // one epoch: nothing at all
  d.user_press(acf_id::analyse);
  EXPECT_FALSE(acf_pair_worker_running());
  EXPECT_TRUE(platform::run_log_lines().empty());
  two_epochs("BL", "GR");
  for (int item : {7, 8, 9, 10}) {
    platform::run_log_clear();
    d.set_int(acf_id::analyse_choice, item);
    d.set_text(acf_id::r_value, "0.5");
    d.user_press(acf_id::analyse);
    EXPECT_FALSE(acf_pair_worker_running()) << item;
    EXPECT_EQ(platform::run_log_lines(), std::vector<std::string>{"Not available for multiple epochs"}) << item;
    EXPECT_EQ(d.get_text(acf_id::r_value), "      ") << "every press blanks r=";
  }
}

TEST_F(PairWorkersTest, NoUnitsFailTheLayoutAndComeBack) {
  Dialog d;
  ASSERT_TRUE(d.init(acf_id::dialog));
  setup_acf_vs_time_dialog(d);
  ASSERT_TRUE(start_acf_block_pair_thread(d));
  ASSERT_TRUE(platform::pump_until([] { return !acf_pair_worker_running(); }, std::chrono::seconds(60)));
  // Empty sets still count: the page gets its four sets with 0 points each, and the controls are
  // released as after a normal run.
  EXPECT_EQ(graph_state.graph_n_sets, 4);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(graph_state.set_last_point[std::size_t(s)], 0);
  EXPECT_TRUE(d.is_enabled(acf_id::ok));
  EXPECT_FALSE(d.is_enabled(acf_id::interrupt));
}

TEST_F(PairWorkersTest, AUnitShortOnOneSideLogsOnlyWhereItIsCounted) {
  add_units(2);
  // Unit 3 fires 150 times before the block and 50 times inside it: with
  // min 100 it may start a cross-block pair but never an inside one.
  std::vector<int32_t> samples;
  // At 2000 samples per second these spikes fall on seconds 10 to 159, ahead of the block at 300
  // s; the next loop fills seconds 360 to 409. The total of 200 passes the limit of 100, so only
  // the count on one side can rule the unit out.
  for (int32_t i = 0; i < 150; ++i) samples.push_back(2000 * 10 + i * 2000);
  for (int32_t i = 0; i < 50; ++i) samples.push_back(2000 * 360 + i * 2000);
  add_unit(3, samples);
  fill_acf_unit_spike_counts();
  platform::run_log_clear();
  const AcfPointSets s = acf_block_pair_points(acf_pair_run_now());
  auto lines_about = [](const std::string& head, int32_t unit) {
    int n = 0;
    // The spaces around the number keep unit 3 from matching inside 13 or 30.
    for (const auto& l : platform::run_log_lines())
      if (l.find(head) != std::string::npos && l.find(" " + std::to_string(unit) + " ") != std::string::npos) ++n;
    return n;
  };
  EXPECT_EQ(lines_about("Working on blocks in cluster", 3), 0) << "50 inside is short of min";
  EXPECT_EQ(lines_about("Working on cross-clusters 1", 3), 1);
  EXPECT_EQ(lines_about("Cross-unit, outside block", 3), 1) << "150 outside is more than min";
  EXPECT_EQ(values(s[0]), (std::vector<float>{1, 2}));
  // Unit 3 appears as a, with 150 spikes outside, but 1003 and 2003 are absent because its 50
  // spikes inside are too few for b.
  EXPECT_EQ(values(s[1]), (std::vector<float>{1002, 2001, 3001, 3002}))
      << "3 outside against 1 and 2 inside; never 3 inside";
  EXPECT_EQ(values(s[3]), (std::vector<float>{1002}));
}

}  // namespace
