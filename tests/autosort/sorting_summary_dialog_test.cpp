// The sorting summary: the header fields (% clustered, format name), the
// exact table rows with their status, the S/N mark of a recording without
// a continuous record, and the column sorts (ascending, then reversed, the
// last of equal keys first).
#include <gtest/gtest.h>

#include "autosort/sorting_summary_dialog.h"
#include "platform/dialog.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "numerics/number_to_text.h"
#include "resources.h"
#include "review/cluster_statistics.h"
#include "sorting_fixture.h"

namespace {

class SortingSummary : public ::testing::Test {
 protected:
  // 1000 events, 954 of them in clusters 1..3 (500, 300, 154); cluster 1
  // and 2 on channel 2, cluster 3 on channel 5; templates of 80, 40 and
  // 12.3 A/D units peak-to-peak (1 µV each).
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    cluster_test::make_line_recording(8, 100000, 25.0f, 0.0f);
    for (int32_t e = 1; e <= 1000; ++e)
      cluster_test::add_event(50 + 90 * e, 0.0f, 1, e <= 500 ? 1 : e <= 800 ? 2 : e <= 954 ? 3 : 0);
    // Channel 5 alternates 0 and 5: every stretch the noise measure takes
    // spans 5 A/D units, so its noise is 5 µV peak to peak. Channel 2
    // stays flat: no noise can be measured there.
    for (int32_t s = 1; s <= n_samples; ++s) voltage_data(s, 5) = int16_t(s % 2 == 0 ? 5 : 0);
    n_clusters = 3;
    const int32_t channel[4] = {0, 2, 2, 5};
    const float pp[4] = {0, 80.0f, 40.0f, 12.3f};
    for (int32_t k = 1; k <= 3; ++k) {
      template_channels(k, 1) = channel[k];
      n_template_channels[k] = 1;
      cluster_templates.at(k, channel[k], 20) = -pp[k];
      cluster_position[k].y = 30.7f * float(k);
    }
    recording_format = 3;
    recording_file_path = "/data/x.bin";
    summary_sort_column = 0;
    summary_sort_direction.fill(1);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    cluster_test::close_all();
    clear_pair_status_lists();
  }
  std::vector<int32_t> order() const { return summary_row_order; }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(SortingSummary, FieldsAndRows) {
  r_.expect_dialog(151, [](platform::Dialog& d) {
    EXPECT_EQ(d.get_text(1022), "    1000");
    EXPECT_EQ(d.get_text(1008), "     954");
    EXPECT_EQ(d.get_text(1019), "      46");
    EXPECT_NE(d.get_text(id_summary_percent).find("95.4"), std::string::npos) << d.get_text(id_summary_percent);
    EXPECT_EQ(d.get_text(1005), "");
    EXPECT_EQ(d.get_text(1006), "   3");
    const std::string table = d.get_text(id_summary_table);
    ASSERT_EQ(table.size(), 3u * 51u);
    // No lists: every status unknown. 12.3 µV shows as 12.35; S/N 12.3 / 5.
    EXPECT_EQ(table.substr(102, 51), "       3\t   5\t   92\t     154\t 12.35\t2.46\t unknown\r\n");
    // Clusters 1 and 2 sit on the flat channel: S/N -1.
    EXPECT_EQ(table.substr(0, 51), "       1\t   2\t   30\t     500\t 80.05\t  -1\t unknown\r\n");
    d.user_press(1);
  });
  sorting_summary_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(recording_format_name(7), "test data (.tsf) file");
}

TEST_F(SortingSummary, StatusWithListsAndSorting) {
  ASSERT_TRUE(ensure_pair_capacity(3));
  n_bw_pairs = 3;
  pair_overlap[cluster_pair_index(1, 2, 3)] = 0.9f;  // 1 and 2 mixed
  pair_correlation[cluster_pair_index(1, 2, 3)] = 0.95f;
  pair_overlap[cluster_pair_index(1, 3, 3)] = -1.0f;
  pair_overlap[cluster_pair_index(2, 3, 3)] = -1.0f;
  r_.expect_dialog(151, [this](platform::Dialog& d) {
    const std::string table = d.get_text(id_summary_table);
    EXPECT_EQ(table.substr(41, 8), "unstable");
    EXPECT_EQ(table.substr(102 + 41, 8), "  stable");
    struct Step {
      int button;
      std::vector<int32_t> rows;
    };
    const Step steps[] = {
        {1081, {2, 1, 3}},  // channel ascending: the later of the two on channel 2 first
        {1081, {3, 1, 2}},  // reversed
        {1081, {2, 1, 3}},  // ascending again
        {1087, {3, 2, 1}},  // events ascending
        {1095, {2, 1, 3}},  // status: unstable (0) before stable (1)
    };
    for (const Step& s : steps) {
      d.user_press(s.button);
      EXPECT_EQ(order(), s.rows) << s.button;
      EXPECT_EQ(d.get_text(id_summary_table).substr(4, 4), int_text(s.rows[0], 4));
    }
    // Typing into the table puts it back.
    d.user_set_text(id_summary_table, "x");
    EXPECT_EQ(d.get_text(id_summary_table).size(), 3u * 51u);
    d.user_press(1);
  });
  sorting_summary_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  // A recording without a continuous record has no noise: S/N -1.
  continuous_recording = false;
  compute_cluster_snrs();
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(cluster_snr[k], -1.0f);
  continuous_recording = true;
}

TEST_F(SortingSummary, TableColumnsAndAClusterWithoutATemplate) {
  // The table edit has a tab stop at each column heading; a cluster with no
  // template channels shows blank channel and amplitude fields (not "0"
  // and "0.05"), and its row keeps the 51 characters of every row.
  const platform::DialogTemplate* t = platform::find_dialog_template(151);
  ASSERT_NE(t, nullptr);
  const platform::ControlTemplate* table = t->find(id_summary_table);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->multiline);
  EXPECT_TRUE(table->tab_columns);
  EXPECT_EQ(table->col_span, 7);  // one column per heading button
  for (int id : {1067, 1081, 1077, 1087, 1091, 1093, 1095}) {
    const platform::ControlTemplate* b = t->find(id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->row, table->row - 1);
  }
  n_template_channels[2] = 0;
  compute_cluster_snrs();
  const std::string row = summary_table_row(2);
  EXPECT_EQ(row, "       2\t    \t   61\t     300\t      \t  -1\t unknown\r\n");
}

TEST_F(SortingSummary, SortingBySnrPutsAnUnknownRatioLast) {
  // S/N 2.5, NaN, 1.0: ascending 3, 1, then 2; descending 1, 3, then 2.
  r_.expect_dialog(151, [](platform::Dialog& d) {
    cluster_snr[1] = 2.5f;
    cluster_snr[2] = std::nanf("");
    cluster_snr[3] = 1.0f;
    d.user_press(1093);
    EXPECT_EQ(summary_row_order, (std::vector<int32_t>{3, 1, 2}));
    d.user_press(1093);
    EXPECT_EQ(summary_row_order, (std::vector<int32_t>{1, 3, 2}));
    d.user_press(1);
  });
  sorting_summary_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
}

}  // namespace
