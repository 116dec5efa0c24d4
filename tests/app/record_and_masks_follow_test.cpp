// The templates follow the voltage record and the channel masks they are
// built from: after every routine that writes the record's channel samples
// or changes a mask, made while a sort and status lists are in memory, the
// templates, channel lists and positions (as write-templates and
// write-clusters give them), the sorting summary and the status lists are
// those Recalculate templates followed by Make status lists gives, with a
// run-log line naming the cause; where the record and the masks end as
// they were, nothing is made again and nothing is said.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analyses/voltage_record_tools.h"
#include "app/default_settings.h"
#include "app/restart_recovery.h"
#include "conditioning/filter_settings.h"
#include "conditioning/preprocessing_worker.h"
#include "conditioning/recording_filters.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "detection/channel_noise.h"
#include "detection/detection_run.h"
#include "detection/event_detection_dialog.h"
#include "persistence/state_dump.h"
#include "persistence/state_files.h"
#include "persistence/work_file_commands.h"
#include "persistence/work_file_items.h"
#include "persistence/work_file_writer.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "platform/workers.h"
#include "review/duplicate_events.h"
#include "review/manage_clusters_dialog.h"
#include "review/post_process_dialog.h"
#include "../persistence/work_file_fixture.h"
#include "../templates/template_dump.h"
#include "sweeping_answers.h"

namespace {

// Answers every question with OK (Yes where it asks yes or no), except the
// mask file's (No: a file beside the demo would mask the next case's
// channels) and those `no_to` names; closes the read's Messages dialog;
// works each dialog a case opens by its steps; any other dialog is not
// asked for.
class FollowAnswers : public SweepingAnswers {
 public:
  std::map<int, std::function<void(platform::Dialog&)>> dialogs;
  std::vector<std::string> no_to;
  int on_message_box(const platform::MessageBoxRequest& r) override {
    SweepingAnswers::on_message_box(r);
    if ((r.flags & platform::mb_yes_no) != platform::mb_yes_no) return platform::answer_ok;
    if (r.text.find("mask file") != std::string::npos) return platform::answer_no;
    for (const std::string& t : no_to)
      if (r.text.find(t) != std::string::npos) return platform::answer_no;
    return platform::answer_yes;
  }
  void on_modal_dialog(platform::Dialog& d) override {
    if (closed_as_messages(d)) return;
    auto it = dialogs.find(d.template_id());
    if (it == dialogs.end()) {
      ADD_FAILURE() << "dialog " << d.template_id() << " opened";
      d.user_cancel();
      return;
    }
    it->second(d);
  }
};

// A routine that writes the record or changes a mask, made on the sorted
// demo.
struct Row {
  std::string what;
  // The command's routine and the steps of the dialogs it opens, or the
  // routine called with the sorting state held.
  std::string command;
  std::map<int, std::function<void(platform::Dialog&)>> dialogs = {};
  std::function<void()> routine = {};
  // The cause the run-log line names; empty: no line and nothing made
  // again (the record and the masks are as they were, or no cluster has
  // events left to build from).
  std::string cause = "";
  // The routine moves events itself (a new record).
  bool moves_events = false;
  std::function<void()> before = {};
  // Why the status lists' line says the pairs were computed again (every
  // such line): with a cause, what made the templates or the lists stale;
  // else this (empty: no line).
  std::string lists_cause = "";
};

class RecordAndMasksFollow : public DemoCommandsTest<FollowAnswers> {
 protected:
  RecordAndMasksFollow() : DemoCommandsTest("bw_record_and_masks_follow") {}

  void TearDown() override {
    DemoCommandsTest::TearDown();
    interrupt_requested.store(interrupt_);
    platform::reset_workers_stop();
  }

  // The default demo, Event detection, Convert channels to clusters (when
  // `clusters`), Make status lists.
  void sort_the_demo(bool clusters, const std::function<void()>& before_sort = {}) {
    open_demo_and_detect_its_events();
    if (before_sort) before_sort();
    if (clusters) {
      run("convert_channels_to_clusters");
      ASSERT_GE(n_clusters, 4);
      SortingStateLock state;
      make_status_lists();
      ASSERT_GT(n_bw_pairs, 0);
    } else {
      ASSERT_EQ(n_clusters, 0);
    }
  }

  std::string read_back(const std::string& name) {
    std::ifstream in(folder_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The templates, the clusters' centres and positions, the summary and the
  // status lists' entries, as the dumps give them.
  // Each cluster's channel list, template and spread (entry k; entry 0
  // empty), what its pairs are made of besides its events.
  struct Dumps {
    std::string templates, clusters, summary;
    std::vector<float> pairs;
    std::vector<std::vector<float>> of_clusters;
    bool operator==(const Dumps&) const = default;
  };
  Dumps dumps() {
    SortingStateLock state(for_reading);
    std::string error;
    EXPECT_TRUE(write_template_dump((folder_ / "templates.txt").string(), error)) << error;
    EXPECT_TRUE(write_cluster_summary((folder_ / "clusters.csv").string(), error)) << error;
    EXPECT_TRUE(write_summary_dump((folder_ / "summary.txt").string(), error)) << error;
    std::vector<std::vector<float>> of_clusters(size_t(n_clusters) + 1);
    for (int32_t k = 1; k <= n_clusters; ++k) {
      std::vector<float>& v = of_clusters[size_t(k)];
      for (int32_t j = 1; j <= n_template_channels[k]; ++j) v.push_back(float(template_channels(k, j)));
      for (int32_t c = 1; c <= n_channels; ++c)
        for (int32_t p = 1; p <= n_template_points; ++p) {
          v.push_back(cluster_templates(k, c, p));
          v.push_back(template_sd(k, c, p));
        }
    }
    return {read_back("templates.txt"), read_back("clusters.csv"), read_back("summary.txt"), pair_entries(),
            of_clusters};
  }

  // What Recalculate templates followed by Make status lists (while the
  // state has lists, or `with_lists`) gives.
  Dumps recalculated(bool with_lists = true) {
    run("recalculate_templates");
    {
      SortingStateLock state;
      if (n_clusters >= 2 && with_lists) make_status_lists();
    }
    return dumps();
  }

  // `seen` (the dumps after some work) equal those Recalculate templates
  // followed by Make status lists give (without lists: Recalculate
  // templates alone, the lists left out of the comparison).
  void expect_as_recalculated(const Dumps& seen, bool with_lists = true) {
    const Dumps fresh = recalculated(with_lists);
    EXPECT_EQ(seen.templates, fresh.templates) << "templates or channel lists differ from a recalculation";
    EXPECT_EQ(seen.clusters, fresh.clusters) << "centres or positions differ from a recalculation";
    EXPECT_EQ(seen.summary, fresh.summary) << "the summary differs from the one after a recalculation";
    if (with_lists) {
      EXPECT_TRUE(seen.pairs == fresh.pairs) << "the status lists differ from a fresh make";
    }
  }

  // File > Open work file `path` onto the recording in memory, with No to
  // "Repeat previous filtering?" unless `repeat`; whether it was asked.
  bool open_work_file(const std::string& path, bool repeat) {
    answers_.boxes.clear();
    answers_.file_answer = path;
    answers_.no_to = repeat ? std::vector<std::string>{} : std::vector<std::string>{"Repeat previous filtering"};
    run("open_work_file_menu");
    settle();
    answers_.no_to.clear();
    answers_.file_answer.clear();
    return asked_to_repeat();
  }
  // Whether "Repeat previous filtering?" was asked since the answers were cleared.
  bool asked_to_repeat() const {
    bool asked = false;
    for (const std::string& b : answers_.boxes) asked = asked || b.find("Repeat previous filtering") != std::string::npos;
    return asked;
  }

  static void settle() {
    platform::wait_for_workers(60000);
    ASSERT_TRUE(platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60)));
  }

  void check_rows(const std::vector<Row>& rows);

  static std::vector<std::string> lines_holding(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) found.push_back(l);
    return found;
  }

  static std::vector<int64_t> event_places() {
    std::vector<int64_t> v;
    for (int32_t e = 1; e <= n_events; ++e) {
      v.push_back(event_cluster[e]);
      v.push_back(event_time[e]);
      v.push_back(int64_t(event_time_offset[e] * 1000.0f));
    }
    return v;
  }

 private:
  RecentFilesKept recent_;
  SettingsKept settings_;
  const bool interrupt_ = interrupt_requested.load();
};

// Until the dialog has done its work and given its controls back.
bool settled(platform::Dialog& d, int control = 1) {
  return platform::pump_until([&] { return !d.busy() && d.is_enabled(control); }, std::chrono::seconds(120));
}

// Presses the buttons in turn (each once the dialog has settled), then
// `close` (a dialog that is still open).
std::function<void(platform::Dialog&)> presses(std::vector<int> buttons, int close = 1) {
  return [buttons, close](platform::Dialog& d) {
    for (int b : buttons) {
      ASSERT_TRUE(settled(d)) << "before " << b;
      d.user_press(b);
    }
    ASSERT_TRUE(settled(d));
    if (!d.is_running()) return;
    if (close == 2)
      d.user_cancel();
    else
      d.user_press(close);
  };
}

// Transform/filter: the boxes ticked, Do It!, then Done once the run has ended.
std::function<void(platform::Dialog&)> filter_with(std::vector<int> boxes,
                                                    std::function<void(platform::Dialog&)> also = {}) {
  return [boxes, also](platform::Dialog& d) {
    ASSERT_TRUE(settled(d));
    for (int b : boxes) d.user_set_int(b, 1);
    if (also) also(d);
    d.user_press(1014);
    ASSERT_TRUE(settled(d, 1014));
    d.user_press(1);
  };
}

// Channel check: channel 3 selected, its mask ticked (and unticked), OK.
std::function<void(platform::Dialog&)> channel_check_mask_3(bool back) {
  return [back](platform::Dialog& d) {
    d.user_set_text(1035, "3");
    d.user_set_int(1108, 1);
    if (back) d.user_set_int(1108, 0);
    d.user_press(1);
  };
}

constexpr int transform = 105, event_detection = 102, channel_check = 169, test_waveform = 137,
              amplitude = 168, hp_spectrum = 138;


void hold_and(const std::function<void()>& f) {
  SortingStateLock state;
  f();
}

// Each row from the sorted demo with status lists: afterwards the
// templates, clusters, summary and status lists are those a recalculation
// gives, with one line naming the cause, or (no cause) nothing was made
// again and nothing said.
void RecordAndMasksFollow::check_rows(const std::vector<Row>& rows) {
  const std::string masks = "the channel masks changed";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string lists_cause = r.cause.empty() ? r.lists_cause
                                    : r.cause == masks ? "the channel masks having changed"
                                                       : "their templates having changed";
    sort_the_demo(true, r.before);
    const Dumps before = dumps();
    const std::vector<int64_t> places = event_places();
    platform::run_log_clear();
    answers_.dialogs = r.dialogs;
    if (r.routine) r.routine();
    if (!r.command.empty()) run(r.command);
    settle();
    const Dumps after = dumps();
    const std::vector<std::string> made = lines_holding(" made again");
    const std::vector<std::string> chosen = lines_holding(" chosen again");
    if (!r.moves_events) {
      EXPECT_EQ(event_places(), places) << "the record or the masks moved events";
    }
    EXPECT_TRUE(lines_holding("realigned").empty()) << "a realignment was said";
    const std::vector<std::string> lists = lines_holding("Status lists:");
    if (!lists_cause.empty()) {
      EXPECT_FALSE(lists.empty()) << "the status lists were not computed again";
    }
    for (const std::string& l : lists)
      EXPECT_TRUE(!lists_cause.empty() && l.find(lists_cause) != std::string::npos) << l;
    if (r.cause.empty()) {
      EXPECT_TRUE(made.empty()) << made.front();
      EXPECT_TRUE(chosen.empty()) << chosen.front();
      if (!r.moves_events) {
        EXPECT_TRUE(after == before) << "nothing changed, yet the templates or lists did";
        EXPECT_TRUE(lines_holding("Status lists:").empty()) << "nothing changed, yet pairs were computed again";
      }
    } else {
      EXPECT_FALSE(after.templates == before.templates && after.clusters == before.clusters)
          << "the templates and clusters are as they were: the case shows nothing";
      const std::vector<std::string>& said = r.cause == masks ? chosen : made;
      ASSERT_EQ(said.size(), 1u) << "one line says what was made again";
      EXPECT_NE(said.front().find(r.cause), std::string::npos) << said.front();
      if (r.cause == masks) {
        EXPECT_TRUE(made.empty()) << "a mask change built a template: " << made.front();
        EXPECT_EQ(after.templates.substr(after.templates.find("\ncluster,channel")),
                  before.templates.substr(before.templates.find("\ncluster,channel")))
            << "a template's values changed with the masks";
      }
    }
    expect_as_recalculated(after);
  }
}

TEST_F(RecordAndMasksFollow, EveryWriterOfTheRecordLeavesWhatRecalculateTemplatesGives) {
  const std::string record = "the voltage record changed";
  const std::string amplitude_file = (folder_ / "amplitude_test.bin").string();
  {
    // Records of four 32-bit reals, the second a voltage in µV.
    std::ofstream out(amplitude_file, std::ios::binary);
    for (int32_t i = 0; i < 200000; ++i) {
      const float r[4] = {float(i), 30.0f * float((i * 7919) % 23 - 11), 0.0f, 0.0f};
      out.write(reinterpret_cast<const char*>(r), sizeof r);
    }
  }
  const std::vector<Row> rows = {
      {"Transform/filter: high-pass Butterworth filter", "transform_filter_dialog",
       {{transform, filter_with({1133})}}, {}, record},
      {"Transform/filter: 1:2:1 smooth and the 60 Hz notch", "transform_filter_dialog",
       {{transform, filter_with({1108, 1202})}}, {}, record},
      {"Transform/filter: common mean removed, compressive transform", "transform_filter_dialog",
       {{transform, filter_with({1069, 1135})}}, {}, record},
      {"Transform/filter: refused (a low-pass corner of 0 kHz)", "transform_filter_dialog",
       {{transform, filter_with({1133, 1196}, [](platform::Dialog& d) { d.user_set_text(1009, "0"); })}}},
      {"Transform/filter: stopped at the program's exit before its first step", "", {},
       [] {
         FilterRun run;
         run.high_pass = true;
         run.f0_khz = 0.5f;
         run.poles = 4;
         platform::request_workers_stop();
         pp_thread(run, nullptr);
         platform::reset_workers_stop();
       }},
      {"the sample-and-hold correction", "", {}, [] { hold_and(sample_hold_correction); }, record},
      {"Make test waveform: Inject", "make_test_waveform_dialog", {{test_waveform, presses({1081}, 2)}}, {},
       record},
      {"Make test waveform: Inject all", "make_test_waveform_dialog", {{test_waveform, presses({1151}, 2)}}, {},
       record},
      {"Make test waveform: Mask events", "make_test_waveform_dialog", {{test_waveform, presses({1093}, 2)}}, {},
       record},
      {"Make test waveform: Mask non-events", "make_test_waveform_dialog",
       {{test_waveform, presses({1149}, 2)}}, {}, record},
      {"Make test waveform: Make (a background without events: every cluster empty keeps its own)",
       "make_test_waveform_dialog", {{test_waveform, presses({1077}, 2)}}, {}, "", true, {},
       "their events having changed"},
      {"Event amplitude distribution: Gradient", "amplitude_distribution_dialog",
       {{amplitude, presses({1095})}}, {}, record},
      {"Event amplitude distribution: Ch1 Gauss", "amplitude_distribution_dialog",
       {{amplitude, presses({1087})}}, {}, record},
      {"Event amplitude distribution: Add model events", "amplitude_distribution_dialog",
       {{amplitude, presses({1093})}}, {}, record},
      {"Event amplitude distribution: Ch 1 2x Gauss (the recording keeps 14 channels)",
       "amplitude_distribution_dialog", {{amplitude, presses({1081})}}, {}, record},
      {"the amplitude test file imported (one channel at 12.5 kHz: the window moves too)", "", {},
       [amplitude_file] { hold_and([&] { ASSERT_TRUE(import_amplitude_test_file(amplitude_file)); }); },
       "the template window changed; the voltage record changed"},
      {"a Gaussian pulse added on channel 3", "", {},
       [] { hold_and([] { add_gaussian_pulse(event_time[1], 3, 400, 3); }); }, record},
      {"exponential noise on channel 1", "", {}, [] { hold_and(put_exponential_noise_channel1); }, record},
      {"HP spectrum: 32 Hz test", "hp_spectrum_dialog", {{hp_spectrum, presses({1014})}}, {}, record},
      {"HP spectrum: 1 KHz test", "hp_spectrum_dialog", {{hp_spectrum, presses({1081})}}, {}, record},
  };
  check_rows(rows);
}

TEST_F(RecordAndMasksFollow, EveryMaskChangeLeavesWhatRecalculateTemplatesGives) {
  const std::string masks = "the channel masks changed";
  const std::vector<Row> rows = {
      {"Channel check: channel 3 masked", "channel_check_dialog", {{channel_check, channel_check_mask_3(false)}},
       {}, masks},
      {"Channel check: channel 3 masked and unmasked again", "channel_check_dialog",
       {{channel_check, channel_check_mask_3(true)}}},
      {"Event detection: channel 3 masked, Done without Start", "event_detection_dialog",
       {{event_detection,
         [](platform::Dialog& d) {
           d.user_set_int(1000, 3);
           d.user_set_int(1069, 1);
           d.user_press(1);
         }}},
       {}, masks},
      {"Event detection: Mask all, Done", "event_detection_dialog", {{event_detection, presses({1087})}}, {},
       masks},
      {"Event detection: Mask if noise < 100 µV, Done", "event_detection_dialog",
       {{event_detection,
         [](platform::Dialog& d) {
           d.user_set_text(1111, "100");
           d.user_press(1067);
           d.user_press(1);
         }}},
       {}, masks},
      {"Event detection: Mask all, Unmask all, Done", "event_detection_dialog",
       {{event_detection, presses({1087, 1077})}}},
      {"Event detection: Unmask all (channel 3 masked before the sort), Done", "event_detection_dialog",
       {{event_detection, presses({1077})}}, {}, masks, false, [] { channel_masked[3] = true; }},
  };
  check_rows(rows);
}

// A filter run on a recording with events but no clusters makes nothing
// and says nothing.
TEST_F(RecordAndMasksFollow, AFilterWithEventsButNoClustersMakesNothing) {
  sort_the_demo(false);
  platform::run_log_clear();
  answers_.dialogs = {{transform, filter_with({1133})}};
  run("transform_filter_dialog");
  settle();
  bool filtered = false;
  for (const std::string& l : message_log_snapshot()) filtered = filtered || l.find("High-pass filtering done") == 0;
  ASSERT_TRUE(filtered) << "the filter did not run";
  EXPECT_EQ(n_clusters, 0);
  EXPECT_TRUE(lines_holding(" made again").empty());
  EXPECT_TRUE(lines_holding(" chosen again").empty());
  EXPECT_TRUE(lines_holding("Status lists:").empty());
}

// A filter step that leaves the masked channels alone, made with every
// channel masked, writes no sample: the record's state is as it was,
// nothing is made again and nothing is said; the step itself is done.
TEST_F(RecordAndMasksFollow, AFilterStepThatWritesNoChannelLeavesTheRecordAsItWas) {
  struct Step {
    std::string what;
    int box;
    std::string done;
  };
  const std::vector<Step> steps = {{"common mean removed", 1069, "Common mean subtracted"},
                                   {"the 1:2:1 smooth", 1108, "Temporal 1:2:1 smooth done"},
                                   {"the spatial smooth", 1072, "Spatial smooth done"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    sort_the_demo(true);
    {
      SortingStateLock state;
      for (int32_t c = 1; c <= n_channels; ++c) channel_masked[c] = true;
    }
    settle();
    const Dumps before = dumps();
    const uint64_t generation = channel_samples_generation();
    platform::run_log_clear();
    clear_message_log();
    answers_.dialogs = {{transform, filter_with({step.box})}};
    run("transform_filter_dialog");
    settle();
    bool done = false;
    for (const std::string& l : message_log_snapshot()) done = done || l.find(step.done) == 0;
    ASSERT_TRUE(done) << "the step did not run";
    EXPECT_EQ(channel_samples_generation(), generation) << "a step that wrote no sample moved the record on";
    EXPECT_TRUE(lines_holding(" made again").empty()) << lines_holding(" made again").front();
    EXPECT_TRUE(lines_holding(" chosen again").empty()) << lines_holding(" chosen again").front();
    EXPECT_TRUE(lines_holding("Status lists:").empty()) << lines_holding("Status lists:").front();
    EXPECT_TRUE(dumps() == before) << "the templates, clusters or lists changed";
  }
}

// A work file's templates count as built from the record its state
// describes: after Yes to "Repeat previous filtering?" nothing is made
// again (the templates are those saved); after No they are made again from
// the record as read, with a line that says why.
TEST_F(RecordAndMasksFollow, AWorkFilesTemplatesAreMadeAgainOnlyWhenItsFilteringIsNotRepeated) {
  for (const bool repeat : {true, false}) {
    SCOPED_TRACE(repeat ? "Yes to Repeat previous filtering" : "No to Repeat previous filtering");
    sort_the_demo(true);
    answers_.dialogs = {{transform, filter_with({1133})}};
    run("transform_filter_dialog");
    settle();
    ASSERT_EQ(n_filter_history, 1);
    const Dumps saved = dumps();
    const auto noise_now = [] {
      std::vector<float> v;
      for (int32_t c = 1; c <= n_channels; ++c) v.push_back(channel_noise[c]);
      return v;
    };
    const std::vector<float> saved_noise = noise_now();
    const std::string path = (folder_ / "filtered.wrk").string();
    std::string error;
    {
      SortingStateLock state(for_reading);
      ASSERT_TRUE(write_work_file_v8(path, error)) << error;
    }
    // The raw recording again, and the work file read onto it.
    close_recording();
    open_demo(16);
    // The noise of the raw record, measured afresh (the read puts the
    // state's own in its place).
    std::vector<float> raw_noise;
    {
      SortingStateLock state;
      estimate_channel_noise();
      raw_noise = noise_now();
    }
    ASSERT_NE(raw_noise, saved_noise) << "the filter left the noise as it was";
    platform::run_log_clear();
    answers_.dialogs.clear();
    ASSERT_TRUE(open_work_file(path, repeat)) << "the filtering was not offered";
    const Dumps read = dumps();
    const std::vector<std::string> made = lines_holding(" made again");
    // The channel noise the S/N is measured against: the state's own on the
    // record it was saved with, else that of the record as read.
    EXPECT_EQ(noise_now(), repeat ? saved_noise : raw_noise);
    EXPECT_EQ(lines_holding("Channel noise measured again").size(), repeat ? 0u : 1u);
    if (repeat) {
      EXPECT_TRUE(made.empty()) << made.front();
      EXPECT_EQ(read.templates, saved.templates) << "the saved templates were not kept";
      EXPECT_EQ(read.clusters, saved.clusters);
      EXPECT_TRUE(read.pairs == saved.pairs) << "the saved status lists were not kept";
    } else {
      ASSERT_EQ(made.size(), 1u);
      EXPECT_NE(made.front().find("the voltage record is not filtered as in the saved state"), std::string::npos)
          << made.front();
      EXPECT_NE(read.templates, saved.templates) << "the templates of the filtered record were kept";
    }
    expect_as_recalculated(read);
  }
}

// ------------------------------------------------------------ a dialog over a mask dialog
// A mask dialog (Channel check, Event detection's mask boxes) open, and a
// dialog opened over it that builds templates while the masks ticked there
// are not those the mask dialog leaves: as the mask dialog closes, every
// channel list chosen under other masks than those it leaves is chosen
// again, whoever chose it; where every list was chosen under those masks,
// nothing is.

namespace over_mask {

constexpr int view = 108, compare = 109, manage = manage_clusters_dialog_id, post_process = post_process_dialog_id;
constexpr int cluster_waveform_window = 34, comparison_window = 38;

// The dialog opened over the mask dialog: how a person (or, for the two
// that no window opens, the program) opens it, and what it builds there.
struct Over {
  std::string what;
  int dialog;
  std::function<void()> open;
  std::function<void(platform::Dialog&)> work;
};

void double_click(int unit) {
  ASSERT_TRUE(platform::unit_is_open(unit)) << "window " << unit << " is not open";
  ASSERT_TRUE(platform::deliver_mouse_event(unit, platform::mouse_left_double_click, platform::mouse_key_left, 150, 200));
}

// View: cluster 1, the RMS distance marking at 1.2, Mark, its label 1
// split off as a new cluster (its answer OK), Done.
Over view_split() {
  return {"View splits cluster 1", view, [] { double_click(cluster_waveform_window); },
          [](platform::Dialog& d) {
            ASSERT_TRUE(settled(d));
            d.user_set_int(1007, 1);
            d.user_select(1018, 2);
            d.user_set_text(1052, "1.2");
            d.user_press(1081);
            ASSERT_TRUE(settled(d));
            const int32_t before = n_clusters;
            d.user_press(1149);
            ASSERT_TRUE(settled(d));
            EXPECT_EQ(n_clusters, before + 1) << "no cluster was split off";
            d.user_press(1);
          }};
}

// Compare cluster pairs: clusters 2 and 3 merged, closed by its box.
Over compare_merge() {
  return {"Compare merges clusters 2 and 3", compare, [] { double_click(comparison_window); },
          [](platform::Dialog& d) {
            ASSERT_TRUE(settled(d));
            d.user_set_text(1004, "2");
            d.user_set_text(1005, "3");
            ASSERT_TRUE(settled(d));
            const int32_t before = n_clusters;
            d.user_press(1067);
            ASSERT_TRUE(settled(d));
            EXPECT_EQ(n_clusters, before - 1) << "the clusters were not merged";
            d.user_cancel();
          }};
}

// Post-processing: the events out of alignment removed (cluster 4 loses
// one and its template is built again), OK.
Over post_processing_clean() {
  return {"Post-processing removes the events out of alignment", post_process, [] { post_process_dialog(); },
          presses({1091})};
}

// Manage clusters (a development-layout dialog): the duplicate events removed
// (cluster 4 loses one; its template is made again as the state is let go), OK.
Over manage_duplicates() {
  return {"Manage clusters removes a duplicate event", manage, [] { manage_clusters(); },
          [](platform::Dialog& d) {
            int32_t found = 0, removed = 0;
            remove_duplicate_events_from_clusters(false, found, removed);
            ASSERT_GT(found, 0) << "no duplicate event to remove";
            d.user_press(1097);
            ASSERT_TRUE(settled(d));
            d.user_press(1);
          }};
}

// A row: the mask dialog, the channel whose mask it ticks, the mask
// before it opens, while the dialog over it works and as it closes.
struct MaskRow {
  std::string what;
  int mask_dialog;
  int32_t channel;
  bool before, while_over, at_close;
  Over over;
  // The lists chosen again as the mask dialog closes (else nothing is).
  bool chosen_again;
};

}  // namespace over_mask

class ChannelListsUnderAMaskDialog : public RecordAndMasksFollow {
 protected:
  void check_rows(const std::vector<over_mask::MaskRow>& rows);

  // A duplicate of an event of cluster 4: the event after it in the list
  // moved to one sample after it and given to cluster 4.
  static void make_a_duplicate_in_cluster_4() {
    SortingStateLock state;
    for (int32_t e = 1; e + 2 <= n_events; ++e)
      if (event_cluster[e] == 4 && event_cluster[e + 1] != 4 && event_time[e + 2] > event_time[e] + 1) {
        event_time[e + 1] = event_time[e] + 1;
        event_time_offset[e + 1] = event_time_offset[e];
        event_cluster[e + 1] = 4;
        return;
      }
    ADD_FAILURE() << "no event of cluster 4 to duplicate";
  }
};

void ChannelListsUnderAMaskDialog::check_rows(const std::vector<over_mask::MaskRow>& rows) {
  using namespace over_mask;
  const std::string masks_changed = "the channel masks changed", masks_having = "the channel masks having changed";
  const std::string path = (folder_ / "over_a_mask_dialog.wrk").string();
  for (const MaskRow& r : rows) {
    SCOPED_TRACE(r.what + " (" + r.over.what + ")");
    sort_the_demo(true);
    {
      // The mask before, the lists following it as the state is let go.
      SortingStateLock state;
      channel_masked[r.channel] = r.before;
    }
    if (r.over.dialog == manage) make_a_duplicate_in_cluster_4();
    // Windows 34 and 38 opened (View, Compare opened and closed).
    answers_.dialogs = {{view, presses({})}, {compare, presses({}, 2)}};
    run("view_clean_split_clusters");
    run("compare_cluster_pairs_dialog");
    settle();
    Dumps at_ok;
    bool worked = false;
    // The channel's box ticked the other way and back, ending `masked`.
    const auto ticks = [&](platform::Dialog& d, bool masked) {
      const int box = r.mask_dialog == channel_check ? 1108 : 1069;
      if (r.mask_dialog == channel_check)
        d.user_set_text(1035, std::to_string(r.channel));
      else
        d.user_set_int(1000, r.channel);
      d.user_set_int(box, masked ? 0 : 1);
      d.user_set_int(box, masked ? 1 : 0);
      ASSERT_EQ(channel_masked[r.channel], masked) << "the mask was not ticked";
    };
    answers_.dialogs = {
        {r.mask_dialog,
         [&](platform::Dialog& d) {
           ASSERT_TRUE(settled(d));
           ticks(d, r.while_over);
           r.over.open();
           ASSERT_TRUE(settled(d));
           ticks(d, r.at_close);
           settle();
           at_ok = dumps();
           platform::run_log_clear();
           d.user_press(1);
         }},
        {r.over.dialog, [&](platform::Dialog& d) {
           r.over.work(d);
           worked = true;
         }}};
    run(r.mask_dialog == channel_check ? "channel_check_dialog" : "event_detection_dialog");
    settle();
    ASSERT_TRUE(worked) << "the dialog over the mask dialog did not open";
    ASSERT_EQ(channel_masked[r.channel], r.at_close);
    // Right after the mask dialog's OK.
    const Dumps closed = dumps();
    const std::vector<std::string> chosen = lines_holding(" chosen again"), made = lines_holding(" made again"),
                                   status = lines_holding("Status lists:");
    EXPECT_TRUE(made.empty()) << made.front();
    if (r.chosen_again) {
      EXPECT_EQ(chosen.size(), 1u) << "one line says the lists were chosen again";
      for (const std::string& l : chosen) EXPECT_NE(l.find(masks_changed), std::string::npos) << l;
      EXPECT_NE(closed.clusters, at_ok.clusters) << "no centre moved: the case shows nothing";
      for (const std::string& l : status) EXPECT_NE(l.find(masks_having), std::string::npos) << l;
    } else {
      EXPECT_TRUE(chosen.empty()) << chosen.front();
      EXPECT_TRUE(status.empty()) << status.front();
      EXPECT_TRUE(closed == at_ok) << "nothing was to follow, yet something changed";
    }
    // Saved as it is, then what a recalculation gives.
    answers_.dialogs.clear();
    answers_.file_answer = path;
    run("save_work_file_menu");
    answers_.file_answer.clear();
    ASSERT_TRUE(std::filesystem::exists(path)) << "the work file was not saved";
    const Dumps fresh = recalculated();
    EXPECT_EQ(closed.templates, fresh.templates) << "templates or channel lists differ from a recalculation";
    EXPECT_EQ(closed.clusters, fresh.clusters) << "centres or positions differ from a recalculation";
    EXPECT_EQ(closed.summary, fresh.summary) << "the summary differs from the one after a recalculation";
    EXPECT_TRUE(closed.pairs == fresh.pairs) << "the status lists differ from a fresh make";
    // The work file opened again.
    platform::run_log_clear();
    answers_.file_answer = path;
    run("open_work_file_menu");
    settle();
    answers_.file_answer.clear();
    const Dumps read = dumps();
    EXPECT_TRUE(lines_holding(" chosen again").empty()) << lines_holding(" chosen again").front();
    EXPECT_TRUE(lines_holding(" made again").empty()) << lines_holding(" made again").front();
    EXPECT_EQ(read.templates, fresh.templates) << "the work file's templates or channel lists";
    EXPECT_EQ(read.clusters, fresh.clusters) << "the work file's centres or positions";
    EXPECT_EQ(read.summary, fresh.summary) << "the work file's summary";
    EXPECT_TRUE(read.pairs == fresh.pairs) << "the work file's status lists";
    std::filesystem::remove(path);
  }
}

// The rows of one mask dialog: the four dialogs, each building templates
// under masks the mask dialog then leaves otherwise (the masks at its
// close as at its opening, or not); and the masks ticked and ticked back
// before a dialog over it builds (nothing to follow).
std::vector<over_mask::MaskRow> rows_of(int mask_dialog) {
  using namespace over_mask;
  return {
      {"channel 3 unmasked, then masked again", mask_dialog, 3, true, false, true, view_split(), true},
      {"channel 3 masked, left masked", mask_dialog, 3, false, true, true, view_split(), true},
      {"channel 3 masked and unmasked again before the split, and after it", mask_dialog, 3, false, false, false,
       view_split(), false},
      {"channel 5 masked, then unmasked again", mask_dialog, 5, false, true, false, compare_merge(), true},
      {"channel 5 unmasked, then masked again", mask_dialog, 5, true, false, true, compare_merge(), true},
      {"channel 9 masked, then unmasked again", mask_dialog, 9, false, true, false, post_processing_clean(), true},
      {"channel 9 unmasked, then masked again", mask_dialog, 9, true, false, true, manage_duplicates(), true},
  };
}

TEST_F(ChannelListsUnderAMaskDialog, ChannelCheckLeavesWhatRecalculateTemplatesGives) {
  check_rows(rows_of(channel_check));
}

TEST_F(ChannelListsUnderAMaskDialog, EventDetectionsMaskBoxesLeaveWhatRecalculateTemplatesGives) {
  check_rows(rows_of(event_detection));
}

// ------------------------------------------------------------ the ways a saved state comes in

// How a sort saved after a high-pass filter (and a mask) comes back, the
// answer to "Repeat previous filtering?" when it is asked, and what the
// run log says of it. Whatever way and answer, the templates, channel
// lists, positions, summary and status lists are those Recalculate
// templates followed by Make status lists give on the record and masks the
// state comes in with.
enum class WayIn {
  restart,        // saved at exit, resumed
  autorecover,    // autosaved, recovered after a crash
  work_file,      // File > Save work file, File > Open work file on the raw recording
  without_note,   // the same file with the bytes that say its templates describe its record zeroed
  build_before,   // the file as the build before the templates followed the record wrote it
  version_2,      // a version 2 file (templates made as it is read), on the record as it was saved
};
enum class SavedSort { neither, filtered, filtered_and_masked };

struct WayInRow {
  WayIn way;
  SavedSort sort;
  int answer;  // to "Repeat previous filtering?"; 0 when it is not asked
  // The cause the line "Templates of N clusters made again: ..." names,
  // and whether N counts every cluster made again or only those that came
  // out otherwise than the state brought them; empty: nothing made again,
  // nothing said. The status lists follow with their line where a
  // cluster's template or channel list came out otherwise.
  std::string cause;
  bool counts_those_changed = false;
};

std::string way_text(const WayInRow& r) {
  static const char* const ways[] = {"restart", "autorecover", "work file", "work file without its note",
                                     "work file of the build before", "version 2 file"};
  static const char* const sorts[] = {"neither filtered nor masked", "filtered", "filtered and masked"};
  return std::string(ways[int(r.way)]) + ", " + sorts[int(r.sort)] +
         (r.answer == 0 ? "" : r.answer == platform::answer_yes ? ", Yes" : ", No");
}

std::string clusters_named(int32_t n) { return std::to_string(n) + (n == 1 ? " cluster" : " clusters"); }

class SavedStatesFollow : public RecordAndMasksFollow {
 protected:
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  static void write_to(const std::string& path) {
    std::string error;
    ASSERT_TRUE(write_work_file_v8(path, error)) << error;
  }

  // The sorted demo with status lists, a work file of it (before.wrk),
  // then as `sort` says the high-pass filter and channel 3 masked in
  // Channel check. Returns the dumps of the sort before the filter.
  Dumps make_saved_sort(SavedSort sort) {
    sort_the_demo(true);
    const Dumps before = dumps();
    write_to(file("before.wrk"));
    if (sort != SavedSort::neither) {
      answers_.dialogs = {{transform, filter_with({1133})}};
      run("transform_filter_dialog");
      settle();
      EXPECT_EQ(n_filter_history, 1);
    }
    if (sort == SavedSort::filtered_and_masked) {
      answers_.dialogs = {{channel_check, channel_check_mask_3(false)}};
      run("channel_check_dialog");
      settle();
      EXPECT_TRUE(channel_masked[3]);
    }
    answers_.dialogs.clear();
    return before;
  }

  // The state in memory saved the way `way` saves it.
  void save(WayIn way) {
    switch (way) {
      case WayIn::restart:
        ASSERT_TRUE(save_restart_state());
        break;
      case WayIn::autorecover:
        allow_autosaves();
        ASSERT_EQ(save_autorecover(), StateSaveOutcome::saved);
        break;
      case WayIn::work_file:
        write_to(file("state.wrk"));
        break;
      case WayIn::without_note: {
        write_to(file("state.wrk"));
        std::string b = wft::read_all(file("state.wrk"));
        const size_t note = wft::offsets_of(b).reserved + 292;
        ASSERT_EQ(wft::get_u32(b, note), 1u) << "the writer does not say the templates describe the record";
        wft::put_u32(b, note, 0);
        wft::write_all(file("state.wrk"), b);
        break;
      }
      case WayIn::build_before: {
        // The build before wrote the templates, channel lists, positions
        // and status lists of the sort as it was before the filter and the
        // mask (it followed neither), and nothing in bytes 292 on.
        write_to(file("state.wrk"));
        std::string b = wft::read_all(file("state.wrk"));
        const std::string old = wft::read_all(file("before.wrk"));
        const wft::Offsets o = wft::offsets_of(b), p = wft::offsets_of(old);
        ASSERT_TRUE(o.ne == p.ne && o.nc == p.nc && o.nch == p.nch && o.np == p.np && o.npair == p.npair);
        ASSERT_EQ(b.substr(o.reserved, 4), "BWR1");
        b.replace(o.templates, o.template_shift_flags - o.templates, old, o.templates, o.template_shift_flags - o.templates);
        wft::put_u32(b, o.reserved + 292, 0);
        wft::write_all(file("state.wrk"), b);
        break;
      }
      case WayIn::version_2:
        write_version_2(file("state.wrk"));
        break;
    }
  }

  // A version 2 file of the state in memory: its events, masks, noise and
  // settings as that layout holds them (54 channel entries, no templates,
  // no status lists, no filter history).
  static void write_version_2(const std::string& path) {
    std::string b = "Brindlewick work file V2";
    std::string name = recording_file_path;
    name.resize(256, ' ');
    b += name;
    const auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    i32(n_events);
    i32(n_clusters);
    i32(current_cluster);
    for (int32_t e = 1; e <= n_events; ++e) i32(event_time[e]);
    for (int32_t e = 1; e <= n_events; ++e) i32(event_channel[e]);
    for (int32_t e = 1; e <= n_events; ++e) i32(event_cluster[e]);
    for (int32_t e = 1; e <= n_events; ++e) f32(event_time_offset[e]);
    b.append(size_t(64) * size_t(n_events) + 128, '\0');
    for (int32_t c = 1; c <= 54; ++c) i32(c <= n_channels && channel_masked[c] ? -1 : 0);
    for (int32_t c = 1; c <= 54; ++c) f32(c <= n_channels ? channel_noise[c] : 0.0f);
    work_file::ScalarImage image;
    image.capture();
    using work_file::layout;
    const std::vector<std::vector<int>> rows = {
        layout({"noise_window_secs", "noise_measure", "static_noise", "threshold_mode", "fixed_threshold_uv",
                "threshold_noise_multiple", "lockout_distance_um", "detection_method", "alignment_method",
                "template_window_start_ms", "template_window_end_ms", "spatial_smooth_radius",
                "detection_window_width"}),
        layout({"pc_display_angle", "pc_display_offset_x", "pc_display_offset_y", "pc_display_x_scale",
                "pc_display_y_scale", "unused_pc_display_value", "pc_display_offset_y", 16, 1, "n_pc_dimensions"}),
        layout({3, "merge_radius", 5, 6, 5, "unused_flag_4", 1, "subcluster_count_limit", 1}),
        layout({"proto_event_sigma_um", "proto_event_sigma_ms", 9, "autosort_first_pass_option", 1,
                "realign_method", 1, "unused_flag_2", "unused_flag_3", "min_cluster_size", "clustering_threshold",
                "unused_cluster_setting", 1, "mark_threshold", 1}),
        layout({"interpolation_depth", "interpolation_width"}),
    };
    for (const std::vector<int>& row : rows)
      for (int k : row) i32(k >= 0 ? int32_t(image.words[size_t(k)]) : 0);
    wft::write_all(path, b);
  }

  // The state brought back the way `r` says, with its answer.
  void bring_back(const WayInRow& r) {
    close_recording();
    answers_.boxes.clear();
    answers_.no_to = r.answer == platform::answer_no ? std::vector<std::string>{"Repeat previous filtering"}
                                                      : std::vector<std::string>{};
    platform::run_log_clear();
    switch (r.way) {
      case WayIn::restart: {
        bool ok = false;
        restart_saved_state(ok);
        resuming_restart.store(false);
        ASSERT_TRUE(ok);
        break;
      }
      case WayIn::autorecover:
        recovering_autosave.store(true);
        EXPECT_TRUE(recover_autosaved_state());
        recovering_autosave.store(false);
        break;
      default:
        open_demo(16);
        if (r.way == WayIn::version_2 && r.sort != SavedSort::neither) {
          // The record filtered as the state's was (the file holds no
          // filter history: the one in memory stays).
          answers_.dialogs = {{transform, filter_with({1133})}};
          run("transform_filter_dialog");
          settle();
          answers_.dialogs.clear();
        }
        platform::run_log_clear();
        open_work_file(file("state.wrk"), r.answer != platform::answer_no);
        return;
    }
    settle();
    answers_.no_to.clear();
  }

  void check_ways_in(WayIn way);
};

// The table: every way in, Yes and No (when asked), filtered, filtered and
// masked, neither.
std::vector<WayInRow> ways_in_table() {
  const int yes = platform::answer_yes, no = platform::answer_no;
  const std::string not_as_saved = "the voltage record is not filtered as in the saved state";
  const std::string not_recorded = "the work file does not record that they describe its filtered record";
  std::vector<WayInRow> rows;
  for (WayIn way : {WayIn::restart, WayIn::autorecover, WayIn::work_file, WayIn::without_note, WayIn::build_before,
                    WayIn::version_2})
    for (SavedSort sort : {SavedSort::neither, SavedSort::filtered, SavedSort::filtered_and_masked}) {
      if (sort == SavedSort::neither || way == WayIn::version_2) {
        // No filter step to repeat: nothing is asked, the state is taken
        // as it is (a version 2 file's templates are made as it is read).
        rows.push_back({way, sort, 0, ""});
        continue;
      }
      // Yes: the saved templates describe the record, unless the file does
      // not say so (they are then made again: as they were when written
      // now, otherwise when the build before wrote them).
      rows.push_back({way, sort, yes, way == WayIn::build_before ? not_recorded : "", true});
      rows.push_back({way, sort, no, not_as_saved});
    }
  return rows;
}

void SavedStatesFollow::check_ways_in(WayIn way) {
  const std::vector<WayInRow> table = ways_in_table();
  for (SavedSort sort : {SavedSort::neither, SavedSort::filtered, SavedSort::filtered_and_masked}) {
    const Dumps before_steps = make_saved_sort(sort);
    const Dumps saved = dumps();
    const bool masked = channel_masked[3];
    save(way);
    if (HasFatalFailure()) return;
    for (const WayInRow& r : table) {
      if (r.way != way || r.sort != sort) continue;
      SCOPED_TRACE(way_text(r));
      bring_back(r);
      if (HasFatalFailure()) return;
      EXPECT_EQ(asked_to_repeat(), r.answer != 0);
      EXPECT_EQ(channel_masked[3], masked) << "the masks are not the state's";
      const Dumps read = dumps();
      const std::vector<std::string> made = lines_holding(" made again");
      const std::vector<std::string> lists = lines_holding("Status lists:");
      // The clusters whose channel list, template or spread came out
      // otherwise than the state brought them.
      const Dumps& brought = r.way == WayIn::build_before ? before_steps : saved;
      int32_t changed = 0;
      for (int32_t k = 1; k <= n_clusters; ++k)
        changed += read.of_clusters.at(size_t(k)) != brought.of_clusters.at(size_t(k)) ? 1 : 0;
      if (r.cause.empty() || (r.counts_those_changed && changed == 0)) {
        EXPECT_TRUE(made.empty()) << made.front();
        if (r.way != WayIn::version_2) {
          EXPECT_EQ(read.templates, brought.templates) << "the templates brought were not kept";
        }
      } else {
        ASSERT_EQ(made.size(), 1u) << "one line says what was made again";
        EXPECT_EQ(made.front(),
                  "Templates of " + clusters_named(r.counts_those_changed ? changed : n_clusters) + " made again: " + r.cause);
      }
      if (changed == 0 || r.way == WayIn::version_2) {
        EXPECT_TRUE(lists.empty()) << lists.front();
        if (r.way != WayIn::version_2) {
          EXPECT_TRUE(read.pairs == brought.pairs) << "the status lists brought were not kept";
        }
      } else {
        ASSERT_EQ(lists.size(), 1u) << "one line says the status lists followed";
        EXPECT_EQ(lists.front().find("Status lists: the pairs of " + clusters_named(changed) + " computed again"), 0u)
            << lists.front();
      }
      if (r.way == WayIn::build_before && r.answer == platform::answer_yes) {
        EXPECT_GT(changed, 0) << "the templates are those the build before wrote: the row shows nothing";
      }
      if (r.answer == platform::answer_no && r.way != WayIn::build_before) {
        EXPECT_GT(changed, 0) << "the templates of the filtered record were kept: the row shows nothing";
      }
      if (r.way == WayIn::version_2) {
        EXPECT_EQ(n_bw_pairs, 0) << "the file holds no status lists";
      }
      expect_as_recalculated(read, r.way != WayIn::version_2);
    }
  }
}

// An autosave made while Channel check is open, after a mask was ticked
// there, holds channel lists chosen under the masks before it: the file
// says its lists do not describe its masks, and a recovery chooses them
// again (with the templates made again), naming why, the status lists
// following. Saved once the dialog has closed, the file says they do.
TEST_F(SavedStatesFollow, AStateSavedWhileAMaskDialogIsOpenHasItsListsMadeAgain) {
  sort_the_demo(true);
  const std::string autorecover = program_file(autorecover_file_name);
  const auto note = [&] {
    const std::string b = wft::read_all(autorecover);
    return wft::get_u32(b, wft::offsets_of(b).reserved + 292);
  };
  Dumps written;
  answers_.dialogs = {{channel_check, [&](platform::Dialog& d) {
                         d.user_set_text(1035, "3");
                         d.user_set_int(1108, 1);
                         allow_autosaves();
                         ASSERT_EQ(save_autorecover(), StateSaveOutcome::saved);
                         written = dumps();
                         d.user_press(1);
                       }}};
  run("channel_check_dialog");
  settle();
  answers_.dialogs.clear();
  ASSERT_TRUE(channel_masked[3]);
  EXPECT_EQ(note(), 2u) << "the file says the lists describe masks they were not chosen under";
  close_recording();
  platform::run_log_clear();
  recovering_autosave.store(true);
  EXPECT_TRUE(recover_autosaved_state());
  recovering_autosave.store(false);
  settle();
  ASSERT_TRUE(channel_masked[3]);
  const Dumps read = dumps();
  int32_t changed = 0;
  for (int32_t k = 1; k <= n_clusters; ++k)
    changed += read.of_clusters.at(size_t(k)) != written.of_clusters.at(size_t(k)) ? 1 : 0;
  ASSERT_GT(changed, 0) << "no list holds channel 3: the case shows nothing";
  EXPECT_EQ(lines_holding(" made again"),
            std::vector<std::string>{"Templates of " + clusters_named(changed) +
                                     " made again: the work file records that they did not describe its record and "
                                     "channel masks when it was written"});
  const std::vector<std::string> lists = lines_holding("Status lists:");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists.front().find("Status lists: the pairs of " + clusters_named(changed) + " computed again"), 0u)
      << lists.front();
  expect_as_recalculated(read);
  // Saved now, with nothing waiting: the file says they describe it.
  ASSERT_EQ(save_autorecover(), StateSaveOutcome::saved);
  EXPECT_EQ(note(), 1u);
}

// A state the build before saved after its filter steps were declined (a
// recovery with No keeps them to offer again, and says its record is not
// filtered), still holding the templates of the filtered record, as that
// build did not follow the record: opened on the raw recording with No
// again, its templates are made again from the raw record, as it does not
// say they describe it.
TEST_F(SavedStatesFollow, AStateOfTheBuildBeforeWithItsStepsDeclinedIsMadeAgain) {
  make_saved_sort(SavedSort::filtered);
  const Dumps saved = dumps();
  write_to(file("state.wrk"));
  std::string b = wft::read_all(file("state.wrk"));
  const wft::Offsets o = wft::offsets_of(b);
  // voltage_filtered, the fourth word of group A: false.
  ASSERT_EQ(wft::get_i32(b, o.group_a + 3 * 4), -1);
  wft::put_i32(b, o.group_a + 3 * 4, 0);
  wft::put_u32(b, o.reserved + 292, 0);
  wft::write_all(file("state.wrk"), b);
  close_recording();
  open_demo(16);
  platform::run_log_clear();
  EXPECT_TRUE(open_work_file(file("state.wrk"), false));
  const Dumps read = dumps();
  EXPECT_NE(read.templates, saved.templates) << "the templates of the filtered record were kept";
  EXPECT_EQ(lines_holding(" made again"),
            std::vector<std::string>{"Templates of " + clusters_named(n_clusters) +
                                     " made again: the work file does not record that they describe its record"});
  EXPECT_EQ(lines_holding("Status lists:").size(), 1u);
  expect_as_recalculated(read);
}

TEST_F(SavedStatesFollow, ARestartStateFollowsItsRecord) { check_ways_in(WayIn::restart); }
TEST_F(SavedStatesFollow, AnAutorecoverStateFollowsItsRecord) { check_ways_in(WayIn::autorecover); }
TEST_F(SavedStatesFollow, AWorkFileFollowsItsRecord) { check_ways_in(WayIn::work_file); }
TEST_F(SavedStatesFollow, AWorkFileWithoutItsNoteFollowsItsRecord) { check_ways_in(WayIn::without_note); }
TEST_F(SavedStatesFollow, AWorkFileOfTheBuildBeforeFollowsItsRecord) { check_ways_in(WayIn::build_before); }
TEST_F(SavedStatesFollow, AVersion2WorkFileFollowsItsRecord) { check_ways_in(WayIn::version_2); }

}  // namespace
