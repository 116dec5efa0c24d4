// Autosort of the sorting recording, whose units make every stage work (a
// unit detected on two sites, two units of one shape at one place, an
// overlapping pair, a drifting unit). The whole run gives byte-identical
// clusters, events, pair lists and templates with the parallel loops off,
// on, and on three threads; the status lists kept up to date through the
// run equal lists made afresh at its end; each unit ends mostly in a
// cluster of its own. From the Autosort dialog: Interrupt during detection
// and during the pair stage ends the run with its box and leaves a
// consistent sort, and a cluster limit reached gives the limit box.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/default_settings.h"
#include "app/initial_values.h"
#include "autosort/autosort_dialog.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_run.h"
#include "detection/channel_noise.h"
#include "detection/kernel_lookup.h"
#include "persistence/demo_variants.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"
#include "templates/cluster_refresh.h"
#include "stage_fixture.h"

namespace {

namespace fs = std::filesystem;

// Everything a run leaves, as bytes.
struct SortState {
  int32_t clusters = 0, pairs = 0;
  std::vector<char> events, pair_lists, templates;
  bool operator==(const SortState&) const = default;
};

template <class T>
void append(std::vector<char>& v, const T& x) {
  const char* p = reinterpret_cast<const char*>(&x);
  v.insert(v.end(), p, p + sizeof(T));
}

SortState capture() {
  SortState s;
  s.clusters = n_clusters;
  s.pairs = n_bw_pairs;
  for (int32_t e = 1; e <= n_events; ++e) {
    append(s.events, event_time[e]);
    append(s.events, event_time_offset[e]);
    append(s.events, event_channel[e]);
    append(s.events, event_cluster[e]);
  }
  for (int32_t k = 1; k <= n_bw_pairs; ++k) {
    append(s.pair_lists, pair_correlation[k]);
    append(s.pair_lists, pair_overlap[k]);
    append(s.pair_lists, rms_template_shift[k]);
    append(s.pair_lists, n_shift_template[k]);
    append(s.pair_lists, bool(pair_user_distinct[k]));
    append(s.pair_lists, bool(pair_examined[k]));
    append(s.pair_lists, bool(bw_templates_dont_overlap[k]));
    append(s.pair_lists, pair_visit_count[k]);
  }
  for (int32_t k = 1; k <= n_clusters; ++k) {
    append(s.templates, n_template_channels[k]);
    for (int32_t j = 1; j <= n_template_channels[k]; ++j) append(s.templates, template_channels(k, j));
    append(s.templates, cluster_position[k]);
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t p = 1; p <= n_template_points; ++p) {
        append(s.templates, cluster_templates(k, c, p));
        append(s.templates, template_sd(k, c, p));
      }
  }
  return s;
}

size_t count_lines(const std::vector<std::string>& log, const std::string& prefix) {
  return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class SortingRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("bw_sorting_recording_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_TRUE(write_sorting_demo_recording((dir_ / "sorting.tsf").string()));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    saved_max_ = max_clusters;
    saved_threads_ = omp_get_max_threads();
  }
  void TearDown() override {
    max_clusters = saved_max_;
    omp_set_num_threads(saved_threads_);
    clear_event_list();
    voltage_data.free();
    n_channels = n_samples = 0;
    n_clusters = 0;
    clear_pair_status_lists();
    multi_threaded = false;
    autosort_skip_detection = autosort_skip_clustering = false;
    platform::set_front_end(nullptr);
  }
  // Opens the recording afresh with the settings of a first start.
  void open() {
    assign_initial_values();
    set_default_parameters();
    set_sorting_strategy_defaults();
    int32_t status = -1;
    bool memory_error = false;
    read_tsf_file((dir_ / "sorting.tsf").string(), nullptr, 0, status, memory_error);
    ASSERT_EQ(status, 0);
    make_channel_neighbours();
    get_channel_noise();
    compute_vscale_norm();
    set_template_length();
    fill_method_name_tables();
    init_kernel_table();
    make_near_channels();
    autosort_skip_detection = false;
    autosort_skip_clustering = false;
    autosort_interrupt.store(false);
    autosort_cluster_limit_hit.store(false);
  }
  // A whole autosort without the dialog; the run log it wrote.
  std::vector<std::string> autosort(bool threaded, int threads) {
    open();
    multi_threaded = threaded;
    omp_set_num_threads(threads);
    platform::run_log_clear();
    r_.expect_message_box(platform::answer_ok, "Finished Autosort");
    run_autosort();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    return platform::run_log_lines();
  }
  static fs::path dir_;
  int32_t saved_max_ = 0;
  int saved_threads_ = 1;
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};
fs::path SortingRecording::dir_;

TEST_F(SortingRecording, EveryStageWorksAndSerialEqualsParallel) {
  const std::vector<std::string> log = autosort(false, 1);
  const SortState serial = capture();
  // Every stage had work: splits in the first pass, merges of safe pairs,
  // merge-and-resplit of overlapping pairs, splits in the final check.
  EXPECT_GE(count_lines(log, "Looking for subclusters in cluster"), 8u);
  EXPECT_GE(count_lines(log, "Automerge #"), 1u);
  EXPECT_GE(count_lines(log, "Merging & splitting clusters"), 1u);
  const auto finished = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("Finished final check for subclusters; made", 0) == 0;
  });
  ASSERT_NE(finished, log.end());
  EXPECT_NE(*finished, "Finished final check for subclusters; made    0 further splits");
  // Every unit mostly in a cluster of its own.
  std::map<int32_t, std::map<int32_t, int32_t>> per_unit;
  for (int32_t k = 1; k <= n_fake_spikes; ++k) {
    const int32_t t = fake_spike_time[size_t(k)];
    int32_t best = 0, best_d = 11;
    for (int32_t e = 1; e <= n_events; ++e) {
      const int32_t d = std::abs(event_time[e] - t);
      if (d < best_d && channel_distance_matrix(fake_spike_channel[size_t(k)], event_channel[e]) <= 60.0f)
        best_d = d, best = e;
    }
    ++per_unit[fake_spike_cluster[size_t(k)]][best > 0 ? event_cluster[best] : 0];
  }
  std::map<int32_t, int32_t> owner;  // cluster -> unit
  for (const auto& [unit, clusters] : per_unit) {
    int32_t spikes = 0, best = 0, best_count = 0;
    for (auto [c, count] : clusters) {
      spikes += count;
      if (c != 0 && count > best_count) best = c, best_count = count;
    }
    EXPECT_GE(best_count * 10, spikes * 6) << "unit " << unit;
    EXPECT_EQ(owner.count(best), 0u) << "units " << owner[best] << " and " << unit << " share cluster " << best;
    owner[best] = unit;
  }
  // The lists kept through the run are the lists made afresh.
  expect_lists_as_made_afresh("after the run");

  const SortState before_check = serial;
  autosort(true, std::max(2, omp_get_num_procs()));
  EXPECT_TRUE(capture() == before_check) << "parallel on every processor";
  autosort(true, 3);
  EXPECT_TRUE(capture() == before_check) << "parallel on three threads";
}

// Presses Interrupt from the worker's side the first time `control`
// changes while `now` says the stage is under way.
class InterruptAt : public platform::Dialog::View {
 public:
  InterruptAt(platform::Dialog& d, int control, std::function<bool(int position)> now)
      : d_(d), control_(control), now_(std::move(now)) {}
  void control_changed(int id) override {
    if (id != control_ || pressed_.load()) return;
    if (now_(d_.get_int(id)) && !pressed_.exchange(true)) d_.user_press(id_as_interrupt);
  }
  void title_changed() override {}
  void closed() override {}
  bool pressed() const { return pressed_.load(); }

 private:
  platform::Dialog& d_;
  int control_;
  std::function<bool(int)> now_;
  std::atomic<bool> pressed_{false};
};

TEST_F(SortingRecording, InterruptDuringDetectionAndDuringThePairStage) {
  struct Case {
    const char* what;
    int control;
    std::function<bool(int)> now;
  };
  const Case cases[] = {
      // The detection bar between its ends.
      {"detection", 1045, [](int v) { return v > 0 && v < 1000; }},
      // The merge bar once the pair stage has begun.
      {"pair stage", 1225, [](int) { return autosort_pair_stage_active.load(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    bool pressed = false;
    r_.expect_dialog(autosort_dialog_id, [&](platform::Dialog& d) {
      InterruptAt interrupt(d, c.control, c.now);
      d.user_set_int(id_as_skip_detection, 0);  // the file's own spikes are not the events to sort
      d.attach_view(&interrupt);
      d.user_press(id_as_start);
      ASSERT_TRUE(platform::pump_until([&] { return !autosort_running(); }, std::chrono::seconds(120)));
      d.detach_view(&interrupt);
      pressed = interrupt.pressed();
      d.user_press(id_as_done);
    });
    r_.expect_message_box(platform::answer_ok, "Autosort interrupted by user!");
    autosort_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    EXPECT_TRUE(pressed);
    // What the run leaves is consistent: no pair marked examined, the pair
    // stage over, and lists (when made) that describe the clusters.
    EXPECT_FALSE(autosort_pair_stage_active.load());
    for (int32_t k = 1; k <= n_bw_pairs; ++k) ASSERT_FALSE(pair_examined[k]) << k;
    for (int32_t e = 1; e <= n_events; ++e) ASSERT_LE(event_cluster[e], n_clusters);
    if (n_bw_pairs > 0) expect_lists_as_made_afresh(c.what);
  }
}

// Interrupt pressed as a step of the run begins (a run-log line it writes
// first) ends the run in that step: the steps after it never start (their
// lines never come), no event moves after the press, the clusters keep
// templates and positions made from their events, and the run ends with
// its box. The interrupt comes from within the run, as the line is written.
TEST_F(SortingRecording, AnInterruptEndsTheRunInTheStepItFallsIn) {
  struct Case {
    const char* at;                   // the line the interrupt comes with
    std::vector<const char*> after;  // lines of the steps that must not start after it
    bool detecting = false;           // the event list is made afresh after the line
  };
  const Case cases[] = {
      // The search for proto-events ends and the run ends with it.
      {"Allocating memory for", {"Compiling table", "Forming clusters"}, true},
      // The templates of the channels' clusters are made but no event is
      // realigned.
      {"Forming clusters based on", {" Realigning all clusters", "Looking for subclusters"}},
      {" Realigning all clusters", {"Looking for subclusters"}},
      {"Aligning templates", {"Automerging", "Merging & splitting"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    open();
    use_spatiotemporal_lockout = false;
    multi_threaded = true;
    platform::run_log_clear();
    std::vector<int32_t> times;
    std::vector<float> offsets;
    bool pressed = false;
    std::vector<std::string> late_lines;
    const int observer = platform::add_run_log_observer([&](const std::string& line) {
      if (pressed) {
        for (const char* prefix : c.after)
          if (line.find(prefix) != std::string::npos) late_lines.push_back(line);
        return;
      }
      if (line.find(c.at) == std::string::npos) return;
      pressed = true;
      times.assign(event_time.data() + 1, event_time.data() + n_events + 1);
      offsets.assign(event_time_offset.data() + 1, event_time_offset.data() + n_events + 1);
      autosort_interrupt.store(true);
      interrupt_requested = true;
    });
    r_.expect_message_box(platform::answer_ok, "Autosort interrupted by user!");
    run_autosort();
    platform::remove_run_log_observer(observer);
    autosort_interrupt.store(false);
    interrupt_requested = false;
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(late_lines.empty()) << late_lines.front();
    EXPECT_EQ(n_bw_pairs, 0);
    if (c.detecting) {
      EXPECT_EQ(n_events, 0);  // the detection ended with none
      continue;
    }
    // No event moved after the press.
    ASSERT_EQ(size_t(n_events), times.size());
    EXPECT_TRUE(std::equal(times.begin(), times.end(), event_time.data() + 1));
    EXPECT_TRUE(std::equal(offsets.begin(), offsets.end(), event_time_offset.data() + 1));
    // The templates are those the events give.
    ASSERT_GE(n_clusters, 2);
    const SortState left = capture();
    ASSERT_TRUE(make_all_templates());
    EXPECT_TRUE(capture().templates == left.templates);
  }
}

// Answers every message box with OK and keeps their texts.
class AnswerEveryBox : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest& r) override {
    std::lock_guard<std::mutex> lock(m_);
    boxes_.push_back(r.text);
    return platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.user_cancel(); }
  std::vector<std::string> boxes() const {
    std::lock_guard<std::mutex> lock(m_);
    return boxes_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> boxes_;
};

TEST_F(SortingRecording, ClusterLimitGivesItsBox) {
  // The channel clusters of a first run plus one: splits reach the limit
  // (each place that meets it may say so), the run goes on to its end, and
  // its last box says that it did not complete.
  platform::run_log_clear();
  autosort(false, 1);
  int32_t channel_clusters = 0;
  for (const std::string& l : platform::run_log_lines())
    if (l.rfind("Events clustered based on channel assignments;", 0) == 0)
      channel_clusters = std::stoi(l.substr(l.find(';') + 1));
  ASSERT_GT(channel_clusters, 1);
  AnswerEveryBox answers;
  platform::headless::HeadlessFrontEnd fe(&answers);
  platform::set_front_end(&fe);
  open();
  max_clusters = channel_clusters + 1;
  run_autosort();
  platform::set_front_end(&fe_);
  const std::vector<std::string> boxes = answers.boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(),
            "You are at, or close to, the maximum number of clusters the program can support. Autosort did not "
            "complete.");
  EXPECT_TRUE(autosort_cluster_limit_hit.load());
  EXPECT_LE(n_clusters, max_clusters);
  for (int32_t e = 1; e <= n_events; ++e) ASSERT_LE(event_cluster[e], n_clusters);
}

}  // namespace
