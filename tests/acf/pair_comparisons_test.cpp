// Epoch and block pairs of the current unit on the graph page.
#include <string>

#include "acf/pair_comparisons.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

// Each test starts from one gamma train in unit 1, 600 s at 10 kHz, with the block on minutes 5 to
// 10, the second half. A comparison adds two curves to the global graph_state, so the tests steer
// it by setting the set count between steps.
class PairComparisonsTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    sampling_frequency = 10000;
    n_samples = 10000 * 600;
    const Train tr = gamma_train(10.0, 2, 17);
    add_unit(1, tr.samples, tr.offsets);
    current_cluster = 1;
    acf_block_begin = 5.0f;
    acf_block_end = 10.0f;
  }
  void TearDown() override {
    // A scripted answer left over means that an expected message box never came up, so the
    // refusals are checked here as well.
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    n_epochs = 1;
    epoch_first_sample.fill(0);
    AcfTest::TearDown();
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(PairComparisonsTest, BlockPair) {
  const float r = acf_block_pair_current_unit();
  EXPECT_GT(r, 0.8f) << "one gamma train outside and inside the block";
  const GraphState& g = graph_state;
  EXPECT_EQ(g.graph_n_sets, 2);
  EXPECT_EQ(g.set_legend[1], "Unit   1 outside block");
  EXPECT_EQ(g.set_legend_len[1], 22);
  EXPECT_EQ(g.set_legend_len[2], 21);
  EXPECT_EQ(g.set_last_point[1], 68) << "bins 1..68: x strictly between 1 and 1000 ms";
  EXPECT_GT(g.graph_x[1][1], 1.0f);
  // A page of nine sets: the similarity still comes back, nothing is added.
  graph_state.graph_n_sets = 9;
  // Nine sets leave room for one more, but a pair needs two, so neither curve is added.
  responder_.expect_message_box(platform::answer_ok, "Number of sets exceeded");
  EXPECT_EQ(acf_block_pair_current_unit(), r);
  EXPECT_EQ(graph_state.graph_n_sets, 9);
  // Narrow bins of 0.02 decades: the curves stop at bin 100 (100 ms), though
  // bins up to 149 lie below 1000 ms.
  graph_state.graph_n_sets = 0;
  // A bin lies at 10^(bin * width / 100) ms: bin 100 at 10^2 = 100 ms, bin 149 at 10^2.98, about
  // 955 ms.
  acf_log_bin_width = 2.0f;
  acf_block_pair_current_unit();
  EXPECT_EQ(graph_state.set_last_point[1], 100) << "bins 1..100";
  EXPECT_EQ(graph_state.set_last_point[2], 100);
  EXPECT_FLOAT_EQ(graph_state.graph_x[1][100], 100.0f);
}

TEST_F(PairComparisonsTest, EpochPairs) {
  n_epochs = 2;
  epoch_first_sample[1] = 1;
  epoch_first_sample[2] = 10000 * 300 + 1;
  // Each run adds two sets, so five runs fill the page to ten and the sixth meets the message box.
  for (int run = 1; run <= 5; ++run) {
    acf_epoch_pair_current_unit(nullptr);
    EXPECT_EQ(graph_state.graph_n_sets, 2 * run);
  }
  EXPECT_EQ(graph_state.set_legend[9], "Unit   1 Epoch 1");
  EXPECT_EQ(graph_state.set_last_point[10], 69) << "bins 0..68";
  responder_.expect_message_box(platform::answer_ok, "Number of sets exceeded");
  acf_epoch_pair_current_unit(nullptr);
  EXPECT_EQ(graph_state.graph_n_sets, 10);
  bool said = false;
  for (const auto& l : platform::run_log_lines()) said |= l.rfind("Correlation =", 0) == 0;
  EXPECT_TRUE(said);
  // Narrow bins of 0.02 decades: bins 0..100 only (up to 100 ms).
  graph_state.graph_n_sets = 0;
  acf_log_bin_width = 2.0f;
  acf_epoch_pair_current_unit(nullptr);
  EXPECT_EQ(graph_state.set_last_point[1], 101) << "bins 0..100";
  // This curve starts at bin 0, so bin 100 is point 101; the block pair's curve starts at bin 1
  // and has it at point 100.
  EXPECT_FLOAT_EQ(graph_state.graph_x[2][101], 100.0f);
}

}  // namespace
