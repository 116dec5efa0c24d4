// The Review Peaks dialog stepping through the units into the peak export.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <random>
#include <unistd.h>

#include "acf/acf_peaks.h"
#include "acf/peak_export.h"
#include "acf/review_peaks.h"
#include "../core/lock_holder.h"
#include "acf_fixture.h"
#include "core/message_log.h"
#include "core/open_dialogs.h"
#include "core/state_lock.h"
#include "graphics/graph_state.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"
#include "platform/run_log.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

class ReviewPeaksTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    init_graph_defaults();
    clear_acf_peaks();
    folder_ = fs::temp_directory_path() / ("bw_review_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // 20 minutes at 10 kHz: unit 1 Poisson, unit 2 an 8 Hz rhythm, unit 3
    // too small to be eligible.
    sampling_frequency = 10000;
    n_samples = 10000 * 1200;
    add_unit(1, gamma_train(8.0, 1, 3).samples);
    std::mt19937_64 gen{5};
    std::normal_distribution<double> jitter(0.0, 12.0);
    std::bernoulli_distribution fires(0.8);
    std::vector<int32_t> rhythm;
    for (int32_t k = 1; k < 9590; ++k)
      if (fires(gen)) rhythm.push_back(int32_t(1.0 + (125.0 * k + jitter(gen)) * 10.0));
    add_unit(2, rhythm);
    rhythm_spikes_ = int32_t(rhythm.size());
    add_unit(3, {5, 7});
    acf_limit_snr = false;
    acf_min_spikes = 100;
    acf_show_smooth_curve = true;
    fill_acf_unit_spike_counts();
    recording_file_path = "/rec/R4 - test.tsf";
  }
  void TearDown() override {
    close_acf_peak_export();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
    recording_file_path.clear();
    AcfTest::TearDown();
  }
  fs::path folder_;
  int32_t rhythm_spikes_ = 0;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ReviewPeaksTest, StepsThroughTheUnitsIntoTheExport) {
  EXPECT_EQ(list_eligible_units(), (std::vector<int32_t>{1, 2}));
  const fs::path out = folder_ / "peaks.dat";
  ASSERT_TRUE(open_acf_peak_export(out.string()));
  float first_peak = 0.0f;
  AcfPeak kept_peak;
  platform::run_log_clear();
  responder_.expect_dialog(201, [&](platform::Dialog& d) {
    // Showing a unit writes the graph's sets (two after Add with the smooth
    // curve: the 69 bins and the 690-point curve), no line of its own
    // before them.
    const auto shown = platform::run_log_lines();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), " Calling autocorrelation"), 0);
    const auto nsets = std::find(shown.begin(), shown.end(), " nsets= 2");
    ASSERT_NE(nsets, shown.end());
    ASSERT_GE(shown.end() - nsets, 3);
    EXPECT_EQ(nsets[1], " 1 1 69");
    EXPECT_EQ(nsets[2], " 2 2 690");
    EXPECT_EQ(d.get_text(1005), "     1");
    EXPECT_EQ(d.get_text(1047), "     3");
    EXPECT_TRUE(d.user_press(1014));  // unit 1 written (no kept peaks), unit 2 shown
    EXPECT_EQ(d.get_text(1005), "     2");
    EXPECT_EQ(current_cluster, 2);
    EXPECT_NE(d.get_text(1030), "   *  ") << "the first peak's time";
    // The user clears every keep flag, then keeps the 125 ms peak only
    // (the rows are in time order; a smaller peak may come first).
    EXPECT_GE(acf_peak_table.n_acf_peaks, 1);
    d.user_press(1067);  // Delete all
    EXPECT_FALSE(d.get_logical(1069));
    const int boxes[] = {1069, 1072, 1108, 1133, 1135, 1074, 1194, 1196, 1200, 1202, 1206, 1207};
    int32_t row = 1;
    for (int32_t k = 1; k <= std::min(acf_peak_table.n_acf_peaks, 12); ++k)
      if (std::fabs(acf_peak_table.acf_peaks[std::size_t(k)].peak_time_ms - 125.0f) < 20.0f) row = k;
    d.user_set_int(boxes[row - 1], 1);
    EXPECT_TRUE(acf_peak_table.acf_peak_keep[std::size_t(row)]);
    first_peak = acf_peak_table.acf_peaks[std::size_t(row)].peak_time_ms;
    kept_peak = acf_peak_table.acf_peaks[std::size_t(row)];
    responder_.expect_message_box(platform::answer_ok, "Finished examining units!");
    d.user_press(1014);  // last unit: the message, then its line
    responder_.expect_message_box(platform::answer_ok, "Finished examining units!");
    d.user_press(1014);  // again: the message, no second line
    d.user_press(1081);  // Expand
    EXPECT_FALSE(graph_state.graph_autoscale_y);
    d.user_press(1077);  // Reset
    EXPECT_TRUE(graph_state.graph_autoscale_y);
    d.user_press(1);
  });
  review_acf_peaks();
  EXPECT_FALSE(acf_peak_export_open()) << "the export is finished when the dialog ends";
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "file  unit   nspikes   tmsec  height   sharp    peak     gof\r\n";
  ASSERT_EQ(text.size(), header.size() + 62) << text;
  // The kept peak is the unit's 125 ms rhythm, with its measures in the
  // sharp, peak and gof columns (not 0, 0, 0).
  EXPECT_NEAR(first_peak, 125.0f, 20.0f);
  EXPECT_GT(kept_peak.sharpness, 0.0f);
  EXPECT_GT(kept_peak.peak_value, 0.0f);
  EXPECT_GE(kept_peak.gof, 0.0f);
  // File 4 ("R4"), unit 2 and its spike count, then the five measures,
  // each after two blanks in 6 characters.
  const std::string line = text.substr(header.size(), 62);
  char lead[32];
  std::snprintf(lead, sizeof lead, " 4       2  %8d", rhythm_spikes_);
  EXPECT_EQ(line.substr(0, 20), lead);
  EXPECT_EQ(line.substr(60), "\r\n");
  const float measures[] = {first_peak, kept_peak.height, kept_peak.sharpness, kept_peak.peak_value, kept_peak.gof};
  for (size_t k = 0; k < 5; ++k) {
    const std::string field = line.substr(20 + 8 * k, 8);
    EXPECT_EQ(field.substr(0, 2), "  ") << k;
    EXPECT_NEAR(std::stod(field.substr(2)), measures[k], 6e-4 * std::max(1.0, std::fabs(double(measures[k])))) << field;
  }
}

// No unit passes the limits: no dialog, no message, nothing written. The
// export open before stays open (the dialog that closes it never ran) and
// holds its header only, though the peak table holds a kept peak.
TEST_F(ReviewPeaksTest, NoEligibleUnitNoDialog) {
  const fs::path out = folder_ / "peaks.dat";
  ASSERT_TRUE(open_acf_peak_export(out.string()));
  acf_peak_table.n_acf_peaks = 1;
  acf_peak_table.acf_peaks[1].peak_time_ms = 125.0f;
  acf_peak_table.acf_peak_keep[1] = true;
  acf_min_spikes = 1000000;
  current_cluster = 2;
  platform::run_log_clear();
  clear_message_log();
  review_acf_peaks();  // an unexpected dialog or message box would fail the test
  EXPECT_TRUE(platform::run_log_lines().empty());
  EXPECT_TRUE(message_log_snapshot().empty());
  EXPECT_EQ(current_cluster, 2);
  EXPECT_TRUE(acf_peak_export_open());
  close_acf_peak_export();
  std::ifstream in(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "file  unit   nspikes   tmsec  height   sharp    peak     gof\r\n");
}

// The peak lines in the export after the header, each unit's number and
// spike count (the first 20 characters of its line).
std::vector<std::string> line_heads(const fs::path& out) {
  std::ifstream in(out, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> heads;
  const std::string header = "file  unit   nspikes   tmsec  height   sharp    peak     gof\r\n";
  if (text.compare(0, header.size(), header) != 0) return {"no header"};
  for (size_t at = header.size(); at + 62 <= text.size(); at += 62) heads.push_back(text.substr(at, 20));
  return heads;
}

// On the last unit each Next shows the closing box and gives the unit's
// kept peaks as they stand then: the file ends with those of the last Next,
// each once, whatever the keep boxes were at an earlier Next. The actions:
// D Delete all, N Next, a digit ticks that row's keep box.
TEST_F(ReviewPeaksTest, TheLastUnitEndsTheFileWithItsPeaksAsTheLastNextLeftThem) {
  struct Case {
    const char* actions;
    std::vector<int32_t> kept_rows;  // the lines of unit 2, in order
  };
  const Case cases[] = {
      {"DN1N", {1}},     // a row ticked after the first Next still reaches the file
      {"D12NDN", {}},    // Delete all after a Next takes its lines back
      {"D1N2NN", {1, 2}},
      {"D1NNN", {1}},    // Next again with nothing changed: each line once
      {"D2N", {2}},
  };
  const int boxes[] = {1069, 1072, 1108, 1133, 1135, 1074, 1194, 1196, 1200, 1202, 1206, 1207};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    const fs::path out = folder_ / "peaks.dat";
    ASSERT_TRUE(open_acf_peak_export(out.string()));
    std::vector<float> times;
    responder_.expect_dialog(201, [&](platform::Dialog& d) {
      d.user_press(1067);
      d.user_press(1014);  // unit 1, nothing kept; unit 2 on show, the last
      ASSERT_EQ(d.get_text(1005), "     2");
      ASSERT_GE(acf_peak_table.n_acf_peaks, 2);
      for (int32_t k = 1; k <= 2; ++k) times.push_back(acf_peak_table.acf_peaks[std::size_t(k)].peak_time_ms);
      for (const char* a = c.actions; *a; ++a) {
        if (*a == 'D') {
          d.user_press(1067);
        } else if (*a == 'N') {
          responder_.expect_message_box(platform::answer_ok, "Finished examining units!");
          d.user_press(1014);
          EXPECT_TRUE(responder_.all_used()) << "no closing box: " << responder_.unused();
          EXPECT_EQ(d.get_text(1005), "     2");
        } else {
          d.user_set_int(boxes[*a - '1'], 1);
        }
      }
      d.user_press(1);
    });
    review_acf_peaks();
    EXPECT_FALSE(acf_peak_export_open());
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char lead[32];
    std::snprintf(lead, sizeof lead, " 4       2  %8d", rhythm_spikes_);
    const std::string header = "file  unit   nspikes   tmsec  height   sharp    peak     gof\r\n";
    std::vector<std::string> got_times;
    const std::vector<std::string> heads = line_heads(out);
    for (std::size_t k = 0; k < heads.size(); ++k) {
      EXPECT_EQ(heads[k], lead) << k;
      got_times.push_back(text.substr(header.size() + 62 * k + 20, 8));
    }
    std::vector<std::string> want_times;
    for (int32_t row : c.kept_rows) want_times.push_back("  " + real_text(times[std::size_t(row - 1)], 6));
    EXPECT_EQ(got_times, want_times);
    EXPECT_EQ(text.size(), header.size() + 62 * c.kept_rows.size()) << text;
    TearDown();
    SetUp();
  }
}

// Another dialog opened over the review (the voltage display, View) makes
// another cluster current: Next still writes the lines of the unit on show,
// under its number, and leaves the current cluster as the other dialog
// made it.
TEST_F(ReviewPeaksTest, LinesAreThoseOfTheUnitOnShowWhateverIsMadeCurrentOverIt) {
  const fs::path out = folder_ / "peaks.dat";
  ASSERT_TRUE(open_acf_peak_export(out.string()));
  responder_.expect_dialog(201, [&](platform::Dialog& d) {
    d.user_press(1014);  // unit 1 (no kept peaks), then unit 2 on show
    ASSERT_EQ(d.get_text(1005), "     2");
    d.user_press(1067);
    d.user_set_int(1069, 1);  // its first peak kept
    {
      OpenDialog over(101, "Voltage waveform display");
      current_cluster = 1;
    }
    responder_.expect_message_box(platform::answer_ok, "Finished examining units!");
    d.user_press(1014);
    EXPECT_EQ(current_cluster, 1);
    d.user_press(1);
  });
  review_acf_peaks();
  char head[32];
  std::snprintf(head, sizeof head, " 4       2  %8d", rhythm_spikes_);
  EXPECT_EQ(line_heads(out), (std::vector<std::string>{head}));
}

// A dialog opened over the review deletes cluster 1, the unit on show (the
// others are renumbered): the review says that its peaks are not written,
// goes on with the next unit still as it was (unit 2, now cluster 1) and
// writes its lines under the number it has now. Were no unit left, it
// would end (the second case: the rhythmic unit, on show, is deleted).
TEST_F(ReviewPeaksTest, AUnitChangedOverTheReviewIsLeftOutAndTheOthersFollowed) {
  struct Case {
    bool first_shown;  // cluster 1 deleted while unit 1 is on show; else unit 2 while it is
    const char* box;
  };
  const Case cases[] = {
      {true, "unit   1 is no longer as it was (merged, split, cleaned or deleted): its peaks are not written. The "
             "review goes on with unit   1."},
      {false, "no unit left to review is as it was: the review ends. The peak file keeps the lines written so far."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    const fs::path out = folder_ / "peaks.dat";
    ASSERT_TRUE(open_acf_peak_export(out.string()));
    const int32_t gone = c.first_shown ? 1 : 2;
    responder_.expect_dialog(201, [&](platform::Dialog& d) {
      if (!c.first_shown) d.user_press(1014);  // unit 1 written (no kept peaks), unit 2 on show
      responder_.expect_message_box(platform::answer_ok, c.box);
      {
        OpenDialog view(108, "View, clean and split clusters");
        SortingStateLock state;
        for (int32_t e = 1; e <= n_events; ++e)
          if (event_cluster[e] >= gone) event_cluster[e] = event_cluster[e] == gone ? 0 : event_cluster[e] - 1;
        n_clusters = 2;
      }
      if (!c.first_shown) {
        EXPECT_FALSE(d.is_running()) << "the review ended";
        return;
      }
      EXPECT_EQ(d.get_text(1005), "     1");
      EXPECT_EQ(d.get_text(1047), "     2");
      EXPECT_EQ(current_cluster, 1);
      d.user_press(1067);
      d.user_set_int(1069, 1);
      responder_.expect_message_box(platform::answer_ok, "Finished examining units!");
      d.user_press(1014);
      d.user_press(1);
    });
    review_acf_peaks();
    EXPECT_FALSE(acf_peak_export_open());
    char head[32];
    std::snprintf(head, sizeof head, " 4       1  %8d", rhythm_spikes_);
    EXPECT_EQ(line_heads(out), c.first_shown ? std::vector<std::string>{head} : std::vector<std::string>{});
    // The clusters as the fixture made them, for the next case.
    TearDown();
    SetUp();
  }
}

// A press made in the review while the report of a dialog closed over it
// waits for the state (View, opened from a window, deletes a cluster and
// closes while running work keeps the state) acts on the unit on show at
// the press: it is carried out only when that unit is still as it was and
// still on show after the report, else not, with its line. Next and
// Delete all on a unit deleted meanwhile are not carried out (the review
// goes on with the next unit, which the user has not seen yet: no line of
// it written, its keep flags as they are); Next on a unit only renumbered
// is carried out under its new number. With the state held past the
// press's wait, Next waits behind the report and is then carried out, or
// not, on the same terms.
TEST_F(ReviewPeaksTest, APressWhileTheReportWaitsActsOnlyOnTheUnitItShowed) {
  const std::string prefix = "Review Peaks: not done, ";
  const std::string gone = " is no longer as it was (merged, split, cleaned or deleted)";
  struct Case {
    const char* what;
    bool second_on_show;  // Next first: unit 2 on show
    int32_t deleted;      // the cluster View deletes
    int press;
    bool state_comes_free;
    std::vector<std::string> boxes;  // the message boxes after the press, in order
    std::string line;                // the line the press gives ("" none)
    bool carried_out;
  };
  const std::string goes_on = "unit   1 is no longer as it was (merged, split, cleaned or deleted): its peaks are "
                              "not written. The review goes on with unit   1.";
  const Case cases[] = {
      {"Next, unit on show deleted", false, 1, 1014, true, {goes_on}, prefix + "Next: unit   1" + gone, false},
      {"Delete all, unit on show deleted", false, 1, 1067, true, {goes_on}, prefix + "Delete all: unit   1" + gone,
       false},
      {"Next, unit on show renumbered", true, 1, 1014, true, {"Finished examining units!"}, "", true},
      {"Next, the state held past the wait, unit on show deleted", false, 1, 1014, false, {goes_on},
       prefix + "Next: unit   1" + gone, false},
      {"Next, the state held past the wait, unit on show renumbered", true, 1, 1014, false,
       {"Finished examining units!"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = folder_ / "peaks.dat";
    ASSERT_TRUE(open_acf_peak_export(out.string()));
    responder_.expect_dialog(201, [&](platform::Dialog& d) {
      if (c.second_on_show) d.user_press(1014);  // unit 1 written (no kept peaks), unit 2 on show
      std::unique_ptr<HeldSortingState> busy;
      {
        OpenDialog view(108, "View, clean and split clusters");
        {
          SortingStateLock state;
          for (int32_t e = 1; e <= n_events; ++e)
            if (event_cluster[e] >= c.deleted)
              event_cluster[e] = event_cluster[e] == c.deleted ? 0 : event_cluster[e] - 1;
          n_clusters = 2;
        }
        busy = std::make_unique<HeldSortingState>();
      }
      ASSERT_FALSE(last_told(d).has_value()) << "the report waits";
      platform::run_log_clear();
      // The report still waits for its turn when the press is made.
      if (c.state_comes_free) busy->release();
      for (const std::string& box : c.boxes) responder_.expect_message_box(platform::answer_ok, box);
      d.user_press(c.press);
      if (!c.state_comes_free) {
        // The press waits behind the report.
        const auto waits = platform::run_log_lines();
        EXPECT_NE(std::find(waits.begin(), waits.end(),
                            "Review Peaks: Next waits for running work to let the sorting state go: the dialog is told "
                            "first what changed over it"),
                  waits.end());
        busy->release();
        EXPECT_TRUE(platform::pump_until([&] { return last_told(d).has_value(); }, std::chrono::seconds(60)));
      }
      pump_briefly();
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      ASSERT_TRUE(last_told(d).has_value());
      const auto lines = platform::run_log_lines();
      const bool said = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Review Peaks: not done") != std::string::npos;
      });
      if (c.line.empty())
        EXPECT_FALSE(said);
      else
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.line) != lines.end()) << c.line;
      // The unit on show: the one after the deleted unit, shown by the
      // report, or (carried out) the same after the last Next.
      EXPECT_EQ(d.get_text(1005), "     1");
      // Not carried out, the unit the review went on with is current, as
      // it made it.
      if (!c.carried_out) { EXPECT_EQ(current_cluster, 1); }
      if (c.press == 1067) {
        // Its keep flags as the report showed them: some kept, and the
        // boxes show them.
        ASSERT_GE(acf_peak_table.n_acf_peaks, 1);
        bool any = false;
        const int boxes[] = {1069, 1072, 1108, 1133, 1135, 1074, 1194, 1196, 1200, 1202, 1206, 1207};
        for (int32_t k = 1; k <= std::min(acf_peak_table.n_acf_peaks, 12); ++k) {
          any = any || acf_peak_table.acf_peak_keep[std::size_t(k)];
          EXPECT_EQ(d.get_logical(boxes[k - 1]), acf_peak_table.acf_peak_keep[std::size_t(k)]) << k;
        }
        EXPECT_TRUE(any) << "Delete all was carried out";
      }
      d.user_press(1);
    });
    review_acf_peaks();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    // Carried out, Next on the last unit gives its kept peaks (those the
    // rhythmic unit's valid peaks keep) under its number now, 1; else
    // nothing is written (the Poisson unit keeps none).
    char head[32];
    std::snprintf(head, sizeof head, " 4       1  %8d", rhythm_spikes_);
    const std::vector<std::string> got = line_heads(out);
    EXPECT_EQ(got.empty(), !c.carried_out);
    for (const std::string& h : got) EXPECT_EQ(h, head);
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// The review makes its units current one after another, a change of the
// sorting state: while running work keeps the state, or a paused run has
// lent it to readers only, its opening and its Next wait half a second and
// are refused with the reason, and nothing changes (no dialog, or the same
// unit on show and current); once the state is free Next goes on.
TEST_F(ReviewPeaksTest, OpeningAndNextAreRefusedWhileTheStateIsBusy) {
  const std::string busy_text = "Running work is changing the sorting state; ";
  for (const BusyState& h : busy_states) {
    SCOPED_TRACE(h.name);
    current_cluster = 3;
    auto busy = h.take();
    responder_.expect_message_box(platform::answer_ok, busy_text + "review the peaks when it has finished");
    review_acf_peaks();
    EXPECT_TRUE(responder_.all_used()) << "no refusal: " << responder_.unused();
    responder_.clear();
    EXPECT_EQ(current_cluster, 3);
    EXPECT_EQ(open_dialog_count(), 0);
  }
  responder_.expect_dialog(201, [&](platform::Dialog& d) {
    ASSERT_EQ(current_cluster, 1);
    for (const BusyState& h : busy_states) {
      SCOPED_TRACE(h.name);
      auto busy = h.take();
      responder_.expect_message_box(platform::answer_ok, busy_text + "go on to the next unit when it has finished");
      d.user_press(1014);
      EXPECT_TRUE(responder_.all_used()) << "no refusal: " << responder_.unused();
      responder_.clear();
      busy.reset();
      EXPECT_EQ(current_cluster, 1);
      EXPECT_EQ(d.get_text(1005), "     1");
    }
    d.user_press(1014);
    EXPECT_EQ(current_cluster, 2);
    EXPECT_EQ(d.get_text(1005), "     2");
    d.user_press(1);
  });
  review_acf_peaks();
}

}  // namespace
