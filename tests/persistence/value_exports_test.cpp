// The value exports of the spike-height and principal-component windows,
// the event-noise export and the withdrawn feature-matrix export: the
// lines and bytes they write, which events they take, the questions they
// ask and what a failed write leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "analyses/event_times.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "core/preferences.h"
#include "detection/detection_settings.h"
#include "event_record_layout.h"
#include "export_fixture.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "persistence/value_exports.h"
#include "platform/dialog.h"
#include "templates/principal_components.h"
#include "templates/pc_points.h"
#include "core/autosort_settings.h"
#include "core/split_settings.h"

namespace {

using namespace ext;
using platform::Dialog;

class ValueExports : public ExportTest {
 protected:
  // Settings other tests of this binary read go back as they were.
  void SetUp() override {
    ExportTest::SetUp();
    saved_ = {template_window_start_ms, template_window_end_ms, starting_sigma, vscale_norm};
    saved_selection_ = pc_point_selection;
    saved_limit_ = pc_point_limit;
  }
  void TearDown() override {
    template_window_start_ms = saved_[0];
    template_window_end_ms = saved_[1];
    starting_sigma = saved_[2];
    vscale_norm = saved_[3];
    pc_point_selection = saved_selection_;
    pc_point_limit = saved_limit_;
    ExportTest::TearDown();
  }
  std::array<float, 4> saved_{};
  int32_t saved_selection_ = 0, saved_limit_ = 0;

  // Continuous, one segment, a zero record of 3000 samples; unit 1 on
  // centre channel 2 as the fixture makes it.
  void make_continuous() {
    make_recording(true);
    n_epochs = 1;
    n_samples = 3000;
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {3000 + 5000, 3}));
    max_vd_samples = 8000;
    template_window_start_ms = -0.5f;  // -15 .. +30 samples at 30 kHz
    template_window_end_ms = 1.0f;
    current_cluster = 1;
  }
  // A spike on channel c at t0: trough -depth at t0, peak +height 10
  // samples later, zero elsewhere.
  static void put_spike(int32_t c, int32_t t0, int16_t depth, int16_t height) {
    const int16_t down[] = {-50, -120, 0, -120, -50};
    for (int j = 0; j < 5; ++j) voltage_data(t0 - 2 + j, c) = j == 2 ? int16_t(-depth) : int16_t(down[j] * depth / 200);
    const int16_t up[] = {20, 50, 0, 50, 20};
    for (int j = 0; j < 5; ++j) voltage_data(t0 + 8 + j, c) = j == 2 ? height : int16_t(up[j] * height / 80);
  }
};

TEST(PcValueRows, EveryStepThEventUpToTwentyThousandLines) {
  struct Case {
    int32_t n, lines, step;
  };
  const Case cases[] = {{0, 0, 1},        {1, 1, 1},        {19999, 19999, 1}, {20000, 10000, 2},
                        {45000, 15000, 3}, {40000, 13334, 3}, {79999, 20000, 4}, {1000000, 19608, 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<int32_t> rows = pc_value_rows(c.n);
    EXPECT_EQ(int32_t(rows.size()), c.lines);
    EXPECT_LE(rows.size(), 20000u);
    for (size_t j = 0; j < rows.size(); ++j) ASSERT_EQ(rows[j], int32_t(j) * c.step);
  }
}

TEST_F(ValueExports, SpikeHeightsAgainstTimeOfTheCurrentClusterInEventOrder) {
  make_continuous();
  current_channel = 1;
  // Cluster 1's events (out of time order), one of cluster 2 and an
  // unclustered one in between; the heights are measured on channel 2.
  set_events({{2000, 2, 1}, {500, 1, 2}, {700, 2, 1}, {900, 1, 0}});
  put_spike(2, 2000, 200, 80);
  put_spike(2, 700, 40, 10);
  put_spike(1, 500, 300, 300);  // on the other channel: not read
  const std::string expected = format_f((2000 + 0.25) * 1000.0 / 30000.0, 14, 2) + "  " + format_f(140.0, 8, 1) +
                               "\r\n" + format_f((700 + 0.25) * 1000.0 / 30000.0, 14, 2) + "  " +
                               format_f(25.0, 8, 1) + "\r\n";
  EXPECT_EQ(expected, "         66.67     140.0\r\n         23.34      25.0\r\n");
  EXPECT_EQ(sat_values_text(), expected);
  EXPECT_EQ(current_channel, 2) << "the centre channel becomes the current channel";

  // Through the window's double-click: the file, then the message.
  responder_.expect_file_dialog(path("sat.txt").string());
  responder_.expect_message_box(1, "Values saved in file " + path("sat.txt").string());
  save_sat_values();
  EXPECT_EQ(read_all(path("sat.txt")), expected);

  // With several segments the times are the segments' own.
  n_epochs = 2;
  epoch_first_sample[1] = 1;
  epoch_first_sample[2] = 1001;
  epoch_start_time[1] = 0;
  epoch_start_time[2] = 100;  // s
  epoch_n_samples[1] = 1000;
  epoch_n_samples[2] = 2000;
  std::string text = sat_values_text();
  EXPECT_EQ(text.substr(0, 14), format_f(event_time_ms(1), 14, 2));
  EXPECT_GT(event_time_ms(1), 100000.0);
}

// A file dialog that, like a dialog opened over the window meanwhile,
// makes another cluster current before it answers.
class CurrentClusterChangingResponder : public platform::headless::ScriptedResponder {
 public:
  explicit CurrentClusterChangingResponder(int32_t k) : k_(k) {}
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest& r) override {
    current_cluster = k_;
    return ScriptedResponder::on_file_dialog(r);
  }

 private:
  int32_t k_;
};

// The heights saved are those of the cluster the window shows, whatever
// cluster is current at the click or becomes current while the file is
// asked for.
// On an event-based recording each spike's time is its own record's time
// stamp, also when realignment has moved its event off the record (as it
// did before events kept to their records): unit 1 (centre channel 2) at
// 1, 7 and 12 ms, the second moved 17 samples back into the slot of the
// first's record; unit 2 on channel 1, whose records share those slots.
TEST_F(ValueExports, EventBasedSpikeTimesAreTheirOwnRecords) {
  make_recording();
  event_record_layout::Recording rec({{2, 1.0, 1, 0, 40}, {1, 3.0, 2}, {2, 7.0, 1, -17, 40}, {2, 12.0, 1, 0, 40}}, 2,
                                     32, 32000, true);
  std::vector<std::string> times;
  std::istringstream lines(sat_values_text(1));
  for (std::string line; std::getline(lines, line);) times.push_back(line.substr(0, 14));
  EXPECT_EQ(times, (std::vector<std::string>{"          1.00", "          7.00", "         12.00"}));
}

// A time takes the characters its digits need: the field's 14 hold
// 99,999,999,999.00 ms (3.2 years after the first record); one of 10^11 ms
// or more widens the field, and is written whole before the two blanks and
// the height.
TEST_F(ValueExports, EventBasedSpikeTimesTooWideForTheFieldAreWrittenWhole) {
  make_recording();
  event_record_layout::Recording rec(
      {{2, 1.0, 1, 0, 40}, {2, 99999999999.0, 1, 0, 40}, {2, 123456789012.0, 1, 0, 40}, {2, 123456789013.5, 1, 0, 40}},
      2, 32, 32000, true);
  std::vector<std::string> times;
  std::istringstream lines(sat_values_text(1));
  for (std::string line; std::getline(lines, line);)
    times.push_back(line.substr(0, line.find("  ", line.find_first_not_of(' '))));
  EXPECT_EQ(times, (std::vector<std::string>{"          1.00", "99999999999.00", "123456789012.00", "123456789013.00"}));
}

TEST_F(ValueExports, SpikeHeightsSavedAreOfTheClusterTheWindowShows) {
  make_continuous();
  // Cluster 1 on centre channel 2, cluster 2 on centre channel 1, one
  // event each: 140 µV at 66.67 ms and (250 + 250) x 0.5 = 250 µV at
  // 16.68 ms.
  n_template_channels[2] = 1;
  template_channels(2, 1) = 1;
  set_events({{2000, 2, 1}, {500, 1, 2}});
  put_spike(2, 2000, 200, 80);
  put_spike(1, 500, 250, 250);
  const std::string heights1 = "         66.67     140.0\r\n", heights2 = "         16.68     250.0\r\n";
  ASSERT_EQ(sat_values_text(2), heights2);

  // The window shows cluster 1; cluster 2 is current at the click.
  note_window_cluster(sat_unit, 1);
  current_cluster = 2;
  responder_.expect_file_dialog(path("shown.txt").string());
  responder_.expect_message_box(1, "Values saved in file " + path("shown.txt").string());
  save_sat_values();
  EXPECT_EQ(read_all(path("shown.txt")), heights1);

  // The window shows no one cluster: cluster 1, current at the click, even
  // though the file dialog's time made cluster 2 current.
  note_window_cluster(sat_unit, 0);
  current_cluster = 1;
  CurrentClusterChangingResponder changing(2);
  platform::headless::HeadlessFrontEnd fe{&changing};
  platform::set_front_end(&fe);
  changing.expect_file_dialog(path("clicked.txt").string());
  changing.expect_message_box(1, "Values saved in file " + path("clicked.txt").string());
  save_sat_values();
  platform::set_front_end(&fe_);
  EXPECT_TRUE(changing.all_used()) << changing.unused();
  EXPECT_EQ(current_cluster, 2);
  EXPECT_EQ(read_all(path("clicked.txt")), heights1);
}

TEST_F(ValueExports, EmptyClusterGivesAnEmptyFileAndAFailedWriteKeepsTheOldFile) {
  make_continuous();
  set_events({{1000, 2, 1}});
  current_cluster = 2;  // no events
  write_all(path("old.txt"), "old");
  responder_.expect_file_dialog(path("empty.txt").string());
  responder_.expect_message_box(1, "Values saved in file");
  save_pc_values();
  EXPECT_EQ(read_all(path("empty.txt")), "");

  current_cluster = 1;
  set_events({{2000, 2, 1}});
  put_spike(2, 2000, 200, 80);
  platform::set_write_failure_after_bytes_for_tests(0);
  responder_.expect_file_dialog(path("old.txt").string());
  responder_.expect_message_box(1, "Failed to save file " + path("old.txt").string());
  save_sat_values();
  EXPECT_EQ(read_all(path("old.txt")), "old");

  responder_.expect_file_dialog("");  // cancelled: nothing asked, nothing written
  save_sat_values();
  EXPECT_EQ(files(), (std::vector<std::string>{"empty.txt", "old.txt"}));

  // No current cluster: said before any file dialog, nothing written.
  for (int32_t k : {0, n_clusters + 1}) {
    current_cluster = k;
    responder_.expect_message_box(1, "No cluster is shown: there are no values to save");
    save_sat_values();
    responder_.expect_message_box(1, "No cluster is shown: there are no values to save");
    save_pc_values();
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"empty.txt", "old.txt"}));
}

// A cluster without a template has no centre channel to measure its
// heights on (a recording just opened, its clusters read without
// templates): the reason is said before any file is asked for, and no file
// is written, whichever cluster the window shows.
TEST_F(ValueExports, SpikeHeightsOfAClusterWithoutATemplateAreRefusedBeforeAnyFileIsAsked) {
  make_continuous();
  set_events({{2000, 2, 1}, {500, 1, 2}});
  put_spike(2, 2000, 200, 80);
  n_template_channels[1] = 0;  // cluster 1: no template; cluster 2 none either
  for (int32_t shown : {1, 0, 2}) {
    SCOPED_TRACE(shown);
    note_window_cluster(sat_unit, shown);
    const int32_t k = shown >= 1 ? shown : current_cluster;
    responder_.expect_message_box(1, "Cluster " + std::to_string(k) +
                                         " has no template yet, so no channel to measure its spike heights on: "
                                         "Review > Recalculate templates makes one");
    save_sat_values();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  note_window_cluster(sat_unit, 0);
  EXPECT_TRUE(files().empty());
}

// The file holds the first two components of the cluster's events, in
// event order, as the component routine gives them (columns 1 and 2 of its
// column-major table).
TEST_F(ValueExports, PrincipalComponentValuesOfTheCurrentCluster) {
  make_continuous();
  std::vector<Ev> ev;
  for (int e = 0; e < 6; ++e) {
    const int32_t t = 300 + 400 * e;
    ev.push_back({t, 2, e == 2 ? 2 : 1});
    // Over the whole window, a different mixture of two shapes per event.
    for (int32_t j = -15; j <= 30; ++j) {
      voltage_data(t + j, 2) = int16_t((e + 1) * (j + 20) * 3 - (e % 3) * j * j / 4);
      voltage_data(t + j, 1) = int16_t(-(6 - e) * (30 - j) * 2 + e * e * j);
    }
  }
  set_events(ev);
  for (int32_t i = 1; i <= n_events; ++i) event_time_offset[i] = 0.0f;  // whole samples, no interpolation
  pc_point_selection = pc_points_distributed;  // over -15..+30 on both channels
  pc_point_limit = 10;
  starting_sigma = 1.0f;
  vscale_norm = 1.0f;
  const int32_t n = 5, dims = pc_dimensions();
  std::vector<float> pc(size_t(n * dims));
  ASSERT_TRUE(cluster_principal_components(pc.data(), n, 1));
  std::string expected;
  for (int j = 0; j < n; ++j) expected += format_f(pc[size_t(j)], 12, 3) + "  " + format_f(pc[size_t(n + j)], 12, 3) + "\r\n";
  EXPECT_NE(pc[0], pc[1]) << "the fixture's events differ";
  responder_.expect_file_dialog(path("pc.dat").string());
  responder_.expect_message_box(1, "Values saved in file " + path("pc.dat").string());
  save_pc_values();
  EXPECT_EQ(read_all(path("pc.dat")), expected);
}

TEST_F(ValueExports, FeatureMatricesAreWithdrawn) {
  close_recording();
  responder_.expect_message_box(1, "No events or clusters not defined yet");
  export_feature_matrices();
  make_continuous();
  responder_.expect_file_dialog(path("f.efm").string());
  export_feature_matrices();
  auto log = platform::run_log_lines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "This feature removed for the present");
  EXPECT_EQ(log.back(), "Export feature matrices to " + path("f.efm").string() + " failed");
  EXPECT_TRUE(files().empty());
}

TEST_F(ValueExports, WithdrawnCoordinateExportWritesItsStubLineAndSaysItFailed) {
  responder_.expect_file_dialog(path("xy.txt").string());
  export_cluster_coordinates();
  EXPECT_EQ(read_all(path("xy.txt")), "         0         3\r\n");
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"Saving 0 points", "Export cluster coordinates to", path("xy.txt").string(),
                                      "failed."}));
  responder_.expect_file_dialog("");  // cancelled: nothing
  export_cluster_coordinates();
  EXPECT_EQ(platform::run_log_lines().size(), 4u);
}

TEST_F(ValueExports, PairMatchValuesGoToTheChosenFileOrSayWhyNot) {
  make_continuous();
  responder_.expect_file_dialog(path("pairs.txt").string());
  export_pair_match_values();
  const std::string text = read_all(path("pairs.txt"));
  // The header and the one pair of the fixture's two clusters.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.substr(0, 12), "     a     b");
  EXPECT_EQ(text.substr(text.find("\r\n") + 2, 12), "     1     2");
  auto log = platform::run_log_lines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Values saved in");
  EXPECT_EQ(log.back(), path("pairs.txt").string());
  platform::run_log_clear();
  const std::string missing = path("no folder/pairs.txt").string();
  responder_.expect_file_dialog(missing);
  export_pair_match_values();
  log = platform::run_log_lines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], " Save");
  EXPECT_EQ(log[1], missing);
  EXPECT_EQ(log[2], "failed.");
}

TEST_F(ValueExports, EventNoiseBytesPerCluster) {
  make_continuous();
  for (int32_t t = -250; t <= 8000 - 250; ++t) voltage_data(t, 1) = int16_t(t % 1000);
  // Cluster 1: near the start (samples -39.. read), in the middle, and
  // one whose window runs past the stored record (zeros there).
  set_events({{10, 2, 1}, {1500, 1, 2}, {1200, 2, 1}, {7780, 2, 1}});
  const std::string b = event_noise_bytes(1, 1);
  int32_t head[4];
  std::memcpy(head, b.data(), 16);
  EXPECT_EQ(head[0], fixture_points);
  EXPECT_EQ(head[1], 3);
  EXPECT_EQ(head[2], 1);
  EXPECT_EQ(head[3], 1);
  ASSERT_EQ(b.size(), 16u + 3u * fixture_points * 2u);
  auto sample = [&](int e, int j) {
    int16_t v;
    std::memcpy(&v, b.data() + 16 + (e * fixture_points + j) * 2, 2);
    return v;
  };
  for (int j = 0; j < fixture_points; ++j) {
    EXPECT_EQ(sample(0, j), int16_t((10 - 49 + j) % 1000));
    EXPECT_EQ(sample(1, j), int16_t((1200 - 49 + j) % 1000));
  }
  // 7780 - 49 = 7731 .. 7733: inside the record (upper index 7750).
  EXPECT_EQ(sample(2, 0), int16_t(7731 % 1000));
  set_events({{7800, 2, 1}});  // 7751.. is beyond the record
  const std::string past = event_noise_bytes(1, 1);
  ASSERT_EQ(past.size(), 16u + fixture_points * 2u);
  EXPECT_EQ(past.substr(16), std::string(fixture_points * 2, '\0'));
  EXPECT_EQ(event_noise_bytes(1, 3), "") << "no channel 3";
  EXPECT_EQ(event_noise_bytes(3, 1), "") << "no cluster 3";
}

TEST_F(ValueExports, EventNoiseAsksEachClustersChannelInTheChosenFolder) {
  make_continuous();
  set_events({{1000, 2, 1}, {1500, 1, 2}, {1200, 2, 1}});
  responder_.expect_file_dialog(path("anything.bin").string());
  std::vector<std::string> prompts, reasons;
  // Cluster 1: 0 and "2x" are refused and asked again, then 2.
  for (const char* typed : {"0", "2x", "2"})
    responder_.expect_dialog(event_noise_channel_dialog_id, [&, typed](Dialog& d) {
      prompts.push_back(d.get_text(id_event_noise_prompt));
      reasons.push_back(d.get_text(id_event_noise_reason));
      d.user_set_text(id_event_noise_channel, typed);
      d.user_press(1);
    });
  responder_.expect_dialog(event_noise_channel_dialog_id, [](Dialog& d) {
    d.user_set_text(id_event_noise_channel, " 1 ");
    d.user_press(1);
  });
  export_event_noise();
  EXPECT_EQ(prompts, (std::vector<std::string>(3, "Input channel # to export for cluster 1:")));
  EXPECT_EQ(reasons, (std::vector<std::string>{"", "Channel must be 1..2", "Channel must be 1..2"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"event_noise_for_cluster 1.bin", "event_noise_for_cluster 2.bin"}));
  EXPECT_EQ(read_all(path("event_noise_for_cluster 1.bin")), event_noise_bytes(1, 2));
  EXPECT_EQ(read_all(path("event_noise_for_cluster 2.bin")), event_noise_bytes(2, 1));
  // The only run-log lines are the parse reports of the "2x" typed above:
  // a whole export ends without a message.
  for (const std::string& line : platform::run_log_lines())
    EXPECT_EQ(line, "Illegal character 120 x 2") << "a whole export ends without a message";

  // Cancel at cluster 2 keeps cluster 1's new file and says where it stopped.
  fs::remove(path("event_noise_for_cluster 2.bin"));
  responder_.expect_file_dialog(path("event_noise_for_cluster 1.bin").string());
  responder_.expect_dialog(event_noise_channel_dialog_id, [](Dialog& d) {
    d.user_set_text(id_event_noise_channel, "1");
    d.user_press(1);
  });
  responder_.expect_dialog(event_noise_channel_dialog_id, [](Dialog& d) { d.user_press(2); });
  export_event_noise();
  EXPECT_EQ(read_all(path("event_noise_for_cluster 1.bin")), event_noise_bytes(1, 1));
  EXPECT_EQ(files(), (std::vector<std::string>{"event_noise_for_cluster 1.bin"}));
  auto log = platform::run_log_lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "Event noise export stopped at cluster 2"), log.end());

  // A file that cannot be written is reported and ends the export.
  platform::set_write_failure_after_bytes_for_tests(0);
  responder_.expect_file_dialog(path("x.bin").string());
  responder_.expect_dialog(event_noise_channel_dialog_id, [](Dialog& d) {
    d.user_set_text(id_event_noise_channel, "2");
    d.user_press(1);
  });
  responder_.expect_message_box(1, "Failed to save file " + path("event_noise_for_cluster 1.bin").string());
  export_event_noise();
  EXPECT_EQ(read_all(path("event_noise_for_cluster 1.bin")), event_noise_bytes(1, 1)) << "the old file stays";
}

// A dialog opened over the question from a window (View, which deletes
// cluster 1 there) renumbers the clusters: the channel typed for "cluster
// 2" was for the cluster that is now 1, and cluster 2 now holds other
// events. The export ends with the reason, before writing any file for a
// cluster it did not ask about; cluster 1's file, written before, stays.
TEST_F(ValueExports, EventNoiseEndsWhenADialogOverItChangesTheClusters) {
  make_continuous();
  set_events({{1000, 2, 1}, {1500, 1, 2}, {1200, 2, 3}, {1300, 1, 3}});
  n_clusters = 3;
  const std::string cluster1 = event_noise_bytes(1, 2);
  responder_.expect_file_dialog(path("anything.bin").string());
  responder_.expect_dialog(event_noise_channel_dialog_id, [](Dialog& d) {
    d.user_set_text(id_event_noise_channel, "2");
    d.user_press(1);
  });
  responder_.expect_dialog(event_noise_channel_dialog_id, [](Dialog& d) {
    {
      OpenDialog view(108, "View, clean and split clusters");
      SortingStateLock state;
      for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = std::max(event_cluster[i] - 1, 0);
      n_clusters = 2;
    }
    d.user_set_text(id_event_noise_channel, "1");
    d.user_press(1);
  });
  responder_.expect_message_box(1, "The clusters were changed in a dialog opened over this export: it ends before "
                                   "cluster 2, so that no channel is used for a cluster it was not typed for. The "
                                   "file of cluster 1 holds that cluster as it was; export again");
  export_event_noise();
  EXPECT_EQ(files(), (std::vector<std::string>{"event_noise_for_cluster 1.bin"}));
  EXPECT_EQ(read_all(path("event_noise_for_cluster 1.bin")), cluster1);
}

}  // namespace
