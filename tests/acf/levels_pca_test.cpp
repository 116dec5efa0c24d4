// The Levels scatter and the principal components of the units'
// autocorrelation functions: which intervals each Levels area takes, the
// set per run and its limit, the collection growing from run to run, the
// covariance and eigenvalues, labels against colours, the log form, the
// time block and the bounds of the collection.
#include <cmath>
#include <string>
#include <vector>

#include "acf/acf_curve_routines.h"
#include "acf/acf_graph_sets.h"
#include "acf/acf_pca.h"
#include "acf/levels_analysis.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

class LevelsPcaTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    sampling_frequency = 20000;
    n_samples = 20000 * 600;  // 10 minutes
    acf_limit_snr = false;
    acf_min_spikes = 100;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    acf_levels_table.clear();
    AcfTest::TearDown();
  }
  // Doublets: a spike every 2.5 s and a second one `gap_ms` after it, so
  // that the only interval under 2 s is the gap.
  std::vector<int32_t> doublets(double gap_ms, double from_s = 0.0) {
    std::vector<int32_t> t;
    for (double s = from_s + 0.5; s * sampling_frequency + gap_ms * 20.0 < n_samples - 1; s += 2.5) {
      t.push_back(int32_t(s * sampling_frequency));
      t.push_back(int32_t(s * sampling_frequency + gap_ms * 20.0));
    }
    return t;
  }
  int32_t count_logged(const std::string& line) {
    int32_t n = 0;
    for (const auto& l : platform::run_log_lines()) n += l == line ? 1 : 0;
    return n;
  }
  bool logged(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(LevelsPcaTest, TenMillisecondBin) {
  const struct {
    float w;
    int32_t k10;
  } cases[] = {{4.3923f, 22}, {3.0f, 33}, {5.0f, 20}, {10.0f, 10}, {1.0f, 100}, {0.0f, 208} /* 0.48 */};
  for (const auto& c : cases) EXPECT_EQ(acf_levels_10ms_bin(c.w), c.k10) << c.w;
}

TEST_F(LevelsPcaTest, LevelsAreasByInterval) {
  // Each unit fires doublets of one gap; which area holds it.
  const struct {
    double gap_ms;
    bool below, above;
  } cases[] = {
      {3.0, true, false},    // bin 10
      {10.0, true, false},   // bin 22, the 10 ms bin
      {10.5, false, true},   // bin 23
      {500.0, false, true},  // bin 61
      {0.8, false, false},   // below 1 ms: no bin is counted
  };
  int32_t k = 0;
  for (const auto& c : cases) add_unit(++k, doublets(c.gap_ms));
  add_unit(++k, {});  // no spikes at all
  fill_acf_unit_spike_counts();
  acf_limit_min_spikes = false;
  EXPECT_EQ(acf_levels_analysis(), 1);
  ASSERT_EQ(acf_levels_table.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    const AcfLevelsEntry& e = acf_levels_table[i];
    EXPECT_EQ(e.below_10ms > 0.0f, cases[i].below) << cases[i].gap_ms;
    EXPECT_EQ(e.above_10ms > 0.0f, cases[i].above) << cases[i].gap_ms;
  }
  EXPECT_EQ(acf_levels_table[5].below_10ms, 0.0f) << "a unit without spikes sits at the origin";
  EXPECT_EQ(acf_levels_table[5].above_10ms, 0.0f);

  // Worked value of the 3 ms unit: n doublets put n intervals into bin 10,
  // counted per ms of the bin and scaled by T / N^2 (T the recording in ms,
  // N = 2n - 1 spikes: the unit's last spike starts no interval).
  const int32_t n = int32_t(doublets(3.0).size()) / 2;
  const double width = std::pow(10.0, 11 * 4.3923 / 100) - std::pow(10.0, 10 * 4.3923 / 100);
  const double want = n / width * (double(n_samples) / 20.0) / (double(2 * n - 1) * (2 * n - 1));
  EXPECT_NEAR(acf_levels_table[0].below_10ms, want, want * 1e-3);

  // The set: x and y the areas, point values the unit numbers, coloured by
  // them, no legend, both axes linear.
  const GraphState& g = graph_state;
  EXPECT_EQ(g.graph_n_sets, 1);
  EXPECT_EQ(g.set_last_point[1], 6);
  EXPECT_EQ(g.set_symbol_type[1], -1);
  EXPECT_EQ(g.set_legend_len[1], 0);
  EXPECT_EQ(g.graph_x[1][1], acf_levels_table[0].below_10ms);
  EXPECT_EQ(g.graph_y[1][4], acf_levels_table[3].above_10ms);
  EXPECT_EQ(g.graph_point_value[1][6], 6.0f);
  EXPECT_EQ(g.graph_x_title, "AUC < 10 ms");
  EXPECT_EQ(g.graph_y_title, "AUC > 10 ms");
  EXPECT_EQ(g.graph_x_scale, 0);
  for (const char* line : {" AAAAAA", " BBBBBB", " cccccc", " dddddd"}) EXPECT_EQ(count_logged(line), 1) << line;
}

TEST_F(LevelsPcaTest, LevelsTableHoldsAThousandUnits) {
  // 1001 small units (three spikes each, 4 ms apart, at different times).
  for (int32_t k = 1; k <= 1001; ++k) {
    const int32_t t = 10000 * k;
    add_unit(k, {t, t + 80, t + 160});
  }
  fill_acf_unit_spike_counts();
  acf_limit_min_spikes = false;
  EXPECT_EQ(acf_levels_analysis(), 1);
  EXPECT_EQ(acf_levels_table.size(), 1000u);
  EXPECT_EQ(graph_state.set_last_point[1], 1000);
  EXPECT_EQ(acf_levels_table.back().unit, 1000);
  EXPECT_TRUE(logged(" Levels: the table holds 1000 units; 1 eligible units left out"));
}

TEST_F(LevelsPcaTest, LevelsSetPerRunUpToTen) {
  add_unit(1, doublets(3.0));
  add_unit(2, doublets(50.0));
  fill_acf_unit_spike_counts();
  for (int32_t run = 1; run <= 3; ++run) EXPECT_EQ(acf_levels_analysis(), run);
  EXPECT_EQ(graph_state.graph_n_sets, 3);
  EXPECT_EQ(graph_state.set_last_point[3], 2);
  EXPECT_EQ(graph_state.graph_x[1][1], graph_state.graph_x[3][1]) << "the same units three times";

  acf_min_spikes = 1000000;  // no unit passes: an empty set, still counted
  EXPECT_EQ(acf_levels_analysis(), 4);
  EXPECT_EQ(graph_state.set_last_point[4], 0);
  EXPECT_EQ(all_sets_n_units, 4);

  all_sets_n_units = 10;
  responder_.expect_message_box(platform::answer_ok, "at most 10 sets");
  EXPECT_EQ(acf_levels_analysis(), 0);
  EXPECT_EQ(all_sets_n_units, 10) << "a refused run changes nothing";
  EXPECT_EQ(graph_state.graph_n_sets, 4);

  reset_all_sets();
  EXPECT_EQ(all_sets_n_units, 0);
  EXPECT_TRUE(acf_levels_table.empty());
}

// Twelve units of different firing patterns: gamma trains of orders 1 to 4
// at 6 to 17 Hz.
class PcaTest : public LevelsPcaTest {
 protected:
  void SetUp() override {
    LevelsPcaTest::SetUp();
    sampling_frequency = 10000;
    n_samples = 10000 * 240;
    for (int32_t k = 1; k <= 12; ++k) {
      const Train t = gamma_train(6.0 + k, 1 + k % 4, uint64_t(k));
      add_unit(k, t.samples, t.offsets);
    }
    fill_acf_unit_spike_counts();
  }
};

TEST_F(PcaTest, OneRecordingLabelledThenColouredByCollection) {
  AcfPcaResult r = acf_pca_analysis(false);
  EXPECT_EQ(r.n_bins, 69);
  EXPECT_EQ(r.n_entries, 12);
  EXPECT_TRUE(logged(" getting covariance for  69 x 12"));
  const GraphState& g = graph_state;
  EXPECT_TRUE(r.labelled);
  EXPECT_EQ(g.set_symbol_type[1], 13);
  EXPECT_EQ(g.set_legend[1], "  1   2   3   4   5   6   7   8   9  10  11  12 ");
  EXPECT_EQ(g.set_legend_len[1], 48);
  EXPECT_EQ(g.set_last_point[1], 12);
  EXPECT_EQ(g.set_last_point[2], 69) << "the eigenvalue spectrum, kept but not drawn";
  EXPECT_EQ(g.graph_n_sets, 1);
  EXPECT_EQ(g.graph_x_title, "PC 1");

  // Eigenvalues by decreasing magnitude; their sum is the total variance
  // of the functions over the bins, taken with divisor m.
  for (std::size_t k = 1; k < r.eigenvalues.size(); ++k)
    EXPECT_GE(std::fabs(r.eigenvalues[k - 1]), std::fabs(r.eigenvalues[k]));
  double total = 0.0, trace = 0.0;
  for (int32_t b = 1; b <= 69; ++b) {
    double s = 0.0, s2 = 0.0;
    for (int32_t e = 1; e <= 12; ++e) {
      s += all_sets_value_at(b, e);
      s2 += double(all_sets_value_at(b, e)) * all_sets_value_at(b, e);
    }
    total += (s2 - s * s / 12.0) / 12.0;
  }
  for (float l : r.eigenvalues) trace += l;
  EXPECT_NEAR(trace, total, 1e-3 * total);
  // The points' x coordinates are the functions projected on the first
  // eigenvector, so their variance (divisor m) is the first eigenvalue.
  double sx = 0.0, sx2 = 0.0;
  for (int32_t e = 1; e <= 12; ++e) {
    sx += g.graph_x[1][std::size_t(e)];
    sx2 += double(g.graph_x[1][std::size_t(e)]) * g.graph_x[1][std::size_t(e)];
  }
  EXPECT_NEAR((sx2 - sx * sx / 12.0) / 12.0, r.eigenvalues[0], 2e-3 * r.eigenvalues[0]);
  EXPECT_EQ(count_logged(" Eigenvalues are:"), 1);
  EXPECT_TRUE(logged("FFFFFFF"));

  // A second press adds the same units again: 24 entries, points coloured
  // by collection (3 for the first, 4 for the second), no labels.
  r = acf_pca_analysis(false);
  EXPECT_EQ(r.n_entries, 24);
  EXPECT_FALSE(r.labelled);
  EXPECT_EQ(g.set_symbol_type[1], -1);
  EXPECT_EQ(g.set_legend_len[1], 0);
  EXPECT_EQ(g.graph_point_value[1][12], 3.0f);
  EXPECT_EQ(g.graph_point_value[1][13], 4.0f);
  EXPECT_EQ(all_sets_value_at(5, 3), all_sets_value_at(5, 15)) << "the same function collected twice";
}

TEST_F(PcaTest, LevelsEmptiesTheCollection) {
  acf_pca_analysis(false);
  acf_min_spikes = 2000;  // fewer units pass for Levels
  ASSERT_GT(acf_levels_analysis(), 0);
  EXPECT_EQ(all_sets_n_values, 0);
  for (int32_t v = 1; v <= 69; ++v) EXPECT_EQ(all_sets_value_at(v, 1), 0.0f) << v;
  acf_min_spikes = 100;
  const AcfPcaResult r = acf_pca_analysis(false);
  EXPECT_EQ(r.n_entries, 12) << "only this run's functions, nothing left from before";
  EXPECT_TRUE(r.labelled);
  EXPECT_EQ(all_sets_entry_collection(1), 3);
}

TEST_F(LevelsPcaTest, LogFormReplacesZeroBins) {
  add_unit(1, doublets(3.0));  // only bin 10 is occupied
  fill_acf_unit_spike_counts();
  const AcfPcaResult r = acf_pca_analysis(true);
  ASSERT_EQ(r.n_entries, 1);
  EXPECT_EQ(count_logged(" substituting for zero value in PCA analysis"), 68);
  AcfHistogram h;
  AcfIntHistogram ih;
  get_unit_acf(1, h, ih, 1, n_samples, acf_all_spikes);
  EXPECT_FLOAT_EQ(all_sets_value_at(11, 1), std::log(h(10)));
  EXPECT_FLOAT_EQ(all_sets_value_at(1, 1), std::log(h(10) / 2.0f));
  EXPECT_FLOAT_EQ(all_sets_value_at(69, 1), std::log(h(10) / 2.0f));
}

TEST_F(LevelsPcaTest, TimeBlockLeftOutOnlyWhenItsBoxIsOn) {
  add_unit(1, doublets(20.0, 300.0));  // fires in the second half only
  fill_acf_unit_spike_counts();
  acf_block_begin = 5.0f;
  acf_block_end = 10.0f;
  for (bool box : {true, false}) {
    reset_all_sets();
    acf_block_enabled = box;
    ASSERT_EQ(acf_pca_analysis(false).n_entries, 1);
    float sum = 0.0f;
    for (int32_t v = 1; v <= 69; ++v) sum += all_sets_value_at(v, 1);
    EXPECT_EQ(sum > 0.0f, !box) << "box " << box;
  }
}

TEST_F(LevelsPcaTest, EmptyAndFullCollections) {
  const AcfPcaResult none = acf_pca_analysis(false);
  EXPECT_EQ(none.n_entries, 0);
  EXPECT_TRUE(logged("no unit has been collected"));
  EXPECT_FALSE(logged("getting covariance"));

  for (int32_t k = 1; k <= 3; ++k) add_unit(k, doublets(3.0 * k));
  fill_acf_unit_spike_counts();
  all_sets_value_at(1, 1);
  all_sets_n_values = 999;
  const AcfPcaResult r = acf_pca_analysis(false);
  EXPECT_EQ(r.n_entries, 1000);
  EXPECT_EQ(r.n_new, 1);
  EXPECT_TRUE(logged(" PCA: the collection holds 1000 functions; 2 eligible units left out"));
}

TEST(AcfPcaLabels, UnitNumbersInThreeCharacters) {
  EXPECT_EQ(acf_pca_labels({1, 42, 999, 1000}), "  1  42 999 *** ");
  EXPECT_EQ(acf_pca_labels({}), "");
}

TEST(AcfPcaSort, EqualMagnitudesSwapIntoPlace) {
  // Jacobi leaves a diagonal matrix as it is: |2| (first), |2| (second),
  // |3|; the selection sort ends with 3, the second 2, the first 2.
  float a[9] = {2, 0, 0, 0, -2, 0, 0, 0, 3}, v[9], d[3];
  bool failed = true;
  jacobi_sorted_by_magnitude(a, v, d, 3, failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(d[0], 3.0f);
  EXPECT_EQ(d[1], -2.0f);
  EXPECT_EQ(d[2], 2.0f);
  const float want[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};  // columns e3, e2, e1
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::fabs(v[i]), want[i]) << i;
}

}  // namespace
