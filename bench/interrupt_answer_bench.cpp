// How soon the long workers answer their Interrupt, on the benchmarks'
// 64-channel, 30 kHz, 10-minute recording (synthetic_recording.h). Each
// worker runs in a thread of its own, as in the program, on all cores
// unless a row says otherwise, while this thread plays the window thread
// (it answers the boxes the worker asks). At the row's point the flags its
// Interrupt button sets are raised, and the time until the worker returns
// is the row's time (answer_s). A row whose work ended before its point
// says so (ended = 1, its time the run's own length, run_s). Timings vary
// with the machine's load: the rows are for comparing, not for tests.
//
// The rows:
// - LockoutAnswer: the Event detection worker with spatio-temporal lockout
//   after delay_ms; settings 0 are the benchmarks', 1 "x noise" -1 and a
//   lockout time of 1000 ms, 2 the same with 1e30 ms (every alignment
//   window the whole record), 3 and 4 settings 0 and 1 with the parallel
//   loops off;
// - ProtoEventAnswer: the worker with proto-event clustering; a press in
//   its search for proto-events keeps what was found and makes its events
//   (search_s: the press to the search's end), one in a later stage ends
//   the run; ProtoEventSecondPress: a second press 300 ms after one in the
//   search;
// - AutosortStages: the stages' lengths of a whole autosort; AutosortAnswer:
//   the autosort (Autosort's Interrupt) pressed at a point of each stage,
//   named by the run-log lines the stages write (the row's label);
// - AcfPairAnswer: the autocorrelation tool's block-pair (0) and epoch-pair
//   (1) comparisons over the clusters of the channels' events;
// - PairListExitAnswer: Compare cluster pairs' list of pairs by each
//   matching method (no Interrupt: the program's exit ends it at its next
//   pair) over the clusters of the channels' events;
// - FilterExitAnswer: the Transform/filter worker with the high-pass and
//   notch steps (it has no Interrupt: the program's exit stops it between
//   steps, a step begun runs to its end);
// - ChannelCheckRun and SpectrogramRun: the Channel Check and the HP
//   spectrum's "sum all" spectrogram, which run on the window thread
//   without an Interrupt: their whole length.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acf/acf_settings.h"
#include "acf/pair_workers.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_hooks.h"
#include "autosort/autosort_state.h"
#include "clustering/channel_conversion.h"
#include "conditioning/channel_check.h"
#include "conditioning/hp_spectrum.h"
#include "conditioning/preprocessing_worker.h"
#include "conditioning/spectrum_settings.h"
#include "core/pair_settings.h"
#include "pairs/pair_match_builder.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/proto_event_state.h"
#include "core/recording_model.h"
#include "app/default_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_run.h"
#include "detection/detection_settings.h"
#include "detection/event_detection_dialog.h"
#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "platform/headless/headless.h"
#include "platform/gui_thread.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "resources.h"
#include "synthetic_recording.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Keeps the voltage record the first row made; a row that changes it
// (the filter) makes it again for the rows after it.
bool g_recording_intact = false;
void build_recording() {
  if (g_recording_intact) return;
  build_synthetic_recording();
  g_recording_intact = true;
}

// Answers every box with OK (the interrupted autosort says so in one).
class AnswerEveryBox : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest&) override { return platform::answer_ok; }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.user_cancel(); }
};

struct HeadlessRun {
  AnswerEveryBox answers;
  platform::headless::HeadlessFrontEnd fe{&answers};
  HeadlessRun() {
    resources::register_dialog_templates();
    platform::set_front_end(&fe);
    platform::headless::set_failure_handler([](const std::string&) {});
  }
  ~HeadlessRun() { platform::set_front_end(nullptr); }
};

struct Answer {
  bool ended = false;      // the work ended before the delay
  double run_s = 0.0;      // start to end
  double answer_s = 0.0;   // interrupt to end
};

// Runs work in a thread; once `due` has returned (on this thread, which
// runs the boxes the work asks, as the program's window thread does)
// raises the interrupt and waits for the work to end.
Answer interrupt_when(const std::function<void(const std::function<bool()>& ended)>& due,
                      const std::function<void()>& work, const std::function<void()>& raise) {
  std::atomic<bool> done{false};
  const Clock::time_point start = Clock::now();
  std::thread worker([&] {
    work();
    done.store(true);
  });
  auto ended = [&] { return done.load(); };
  due(ended);
  Answer a;
  if (done.load()) {
    worker.join();
    a.ended = true;
    a.run_s = seconds_since(start);
    return a;
  }
  const Clock::time_point raised = Clock::now();
  raise();
  while (!platform::pump_until(ended, std::chrono::hours(1))) {
  }
  a.answer_s = seconds_since(raised);
  a.run_s = seconds_since(start);
  worker.join();
  return a;
}

Answer interrupt_after(int64_t delay_ms, const std::function<void()>& work, const std::function<void()>& raise) {
  return interrupt_when(
      [delay_ms](const std::function<bool()>& ended) {
        platform::pump_until(ended, std::chrono::milliseconds(delay_ms));
      },
      work, raise);
}

// A point of a run named by its run-log lines: the lines holding each
// marker in turn, the last one `occurrence` times, then offset_ms more.
struct RunPoint {
  const char* stage;
  std::vector<const char*> markers;
  int occurrence = 1;
  int64_t offset_ms = 0;
};

Answer interrupt_at(const RunPoint& point, const std::function<void()>& work, const std::function<void()>& raise) {
  std::atomic<bool> reached{false};
  size_t next = 0;
  int seen = 0;
  const int handle = platform::add_run_log_observer([&](const std::string& line) {
    if (reached.load() || next >= point.markers.size()) return;
    if (line.find(point.markers[next]) == std::string::npos) return;
    if (next + 1 < point.markers.size()) {
      ++next;
      return;
    }
    if (++seen >= point.occurrence) reached.store(true);
  });
  const Answer a = interrupt_when(
      [&](const std::function<bool()>& ended) {
        while (!platform::pump_until([&] { return ended() || reached.load(); }, std::chrono::hours(1))) {
        }
        if (!ended()) platform::pump_until(ended, std::chrono::milliseconds(point.offset_ms));
      },
      work, raise);
  platform::remove_run_log_observer(handle);
  return a;
}

void report(benchmark::State& state, const Answer& a, int64_t delay_ms) {
  state.SetIterationTime(a.ended ? a.run_s : a.answer_s);
  if (delay_ms >= 0) state.counters["delay_ms"] = double(delay_ms);
  state.counters["answer_s"] = a.ended ? 0.0 : a.answer_s;
  state.counters["run_s"] = a.run_s;
  state.counters["ended"] = a.ended ? 1.0 : 0.0;
  state.counters["events"] = double(n_events);
}

void raise_detection_interrupt() { interrupt_requested = true; }

// No events yet and no Interrupt pending, the lockout as asked for.
void fresh_detection(bool spatiotemporal_lockout) {
  clear_event_list();
  interrupt_requested = false;
  use_spatiotemporal_lockout = spatiotemporal_lockout;
}

void run_detection() { event_detection_thread(nullptr); }

// Settings 0: the benchmarks'; 1: "x noise" -1, 1000 ms; 2: -1, 1e30 ms;
// 3 and 4: 0 and 1 with "Multi-threaded code" off.
void set_lockout_settings(int64_t which) {
  set_bench_detection_settings();
  multi_threaded = which < 3;
  if (which >= 3) which -= 3;
  if (which >= 1) {
    threshold_noise_multiple = -1.0f;
    lockout_time_ms = which == 1 ? 1000.0f : 1e30f;
  }
}

void BM_LockoutAnswer(benchmark::State& state) {
  build_recording();
  HeadlessRun headless;
  const int64_t delay = state.range(1);
  for (auto _ : state) {
    set_lockout_settings(state.range(0));
    fresh_detection(true);
    const Answer a = interrupt_after(delay, run_detection, raise_detection_interrupt);
    interrupt_requested = false;
    report(state, a, delay);
    state.counters["incomplete"] = detection_incomplete ? 1.0 : 0.0;
  }
  set_bench_detection_settings();
  multi_threaded = true;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A press in the search for proto-events ends the search and the run goes
// on with what was found: besides the run's end (answer_s), search_s is the
// time from the press to the search's end (the run log's "Compiling table"
// line, or the run's end when nothing was found), in_search 1 when the
// press fell in the search.
void BM_ProtoEventAnswer(benchmark::State& state) {
  build_recording();
  HeadlessRun headless;
  multi_threaded = true;
  const int64_t delay = state.range(0);
  for (auto _ : state) {
    set_bench_detection_settings();
    fresh_detection(false);
    std::atomic<int64_t> pressed{0}, search_ended{0};
    const int handle = platform::add_run_log_observer([&](const std::string& line) {
      if (search_ended.load() == 0 && line.find("Compiling table") != std::string::npos) search_ended = now_ns();
    });
    const Answer a = interrupt_after(delay, run_detection, [&] {
      pressed = now_ns();
      raise_detection_interrupt();
    });
    platform::remove_run_log_observer(handle);
    interrupt_requested = false;
    report(state, a, delay);
    const int64_t end = search_ended.load() != 0 ? search_ended.load() : pressed.load() + int64_t(a.answer_s * 1e9);
    const bool in_search = !a.ended && end >= pressed.load();
    state.counters["in_search"] = in_search ? 1.0 : 0.0;
    state.counters["search_s"] = in_search ? double(end - pressed.load()) * 1e-9 : 0.0;
    state.counters["proto_events"] = double(n_proto_events);
    state.counters["incomplete"] = detection_incomplete ? 1.0 : 0.0;
    free_proto_events();
  }
}

// An Interrupt in the search for proto-events keeps what was found and
// goes on to make its events; a second Interrupt 300 ms later ends that:
// the row's time is the answer to the second press.
void BM_ProtoEventSecondPress(benchmark::State& state) {
  build_recording();
  HeadlessRun headless;
  multi_threaded = true;
  const int64_t delay = state.range(0);
  for (auto _ : state) {
    set_bench_detection_settings();
    fresh_detection(false);
    const Answer a = interrupt_when(
        [delay](const std::function<bool()>& ended) {
          platform::pump_until(ended, std::chrono::milliseconds(delay));
          raise_detection_interrupt();
          platform::pump_until(ended, std::chrono::milliseconds(300));
        },
        run_detection, raise_detection_interrupt);
    interrupt_requested = false;
    report(state, a, delay);
    free_proto_events();
  }
}

// The autosort's tables and settings, as the autosort tests make them.
void prepare_autosort() {
  make_channel_neighbours();
  fill_method_name_tables();
  set_default_parameters();
  init_kernel_table();
  set_bench_detection_settings();
  install_autosort_hooks();
  multi_threaded = true;
  autosort_skip_detection = false;
  autosort_skip_clustering = false;
  autosort_interrupt.store(false);
  autosort_cluster_limit_hit.store(false);
  interrupt_requested = false;
  clear_event_list();
  n_clusters = 0;
}

void BM_AutosortStages(benchmark::State& state) {
  build_recording();
  HeadlessRun headless;
  for (auto _ : state) {
    prepare_autosort();
    run_autosort();
    const AutosortStageSeconds& st = autosort_stage_seconds;
    state.counters["detect_s"] = st.detection;
    state.counters["first_s"] = st.first_pass;
    state.counters["pairs_s"] = st.pair_stages;
    state.counters["final_s"] = st.final_check;
    state.counters["total_s"] = st.total;
    state.counters["clusters"] = double(n_clusters);
    if (std::getenv("BW_BENCH_RUN_LOG"))
      for (const std::string& line : platform::run_log_lines()) std::fprintf(stderr, "%s\n", line.c_str());
    platform::run_log_clear();
  }
}

// Points in each stage of the autosort of the recording, by the run-log
// lines the stages write (the status lists, which write none, come right
// after the second realignment's "finished").
const RunPoint autosort_points[] = {
    {"proto-event search", {"Allocating memory for"}, 1, 500},
    {"proto-event table", {"Compiling table"}, 1, 0},
    {"channel clusters", {"Forming clusters based on"}, 1, 0},
    {"first realignment", {"Realigning all clusters"}, 1, 0},
    {"first pass, 1st cluster", {"Looking for subclusters"}, 1, 0},
    {"first pass, 1st cluster, later", {"Looking for subclusters"}, 1, 300},
    {"first pass, 20th cluster", {"Looking for subclusters"}, 20, 100},
    {"first pass, 60th cluster", {"Looking for subclusters"}, 60, 200},
    {"small clusters", {"Deleting any clusters < threshold"}, 1, 0},
    {"second realignment", {"Aligning templates"}, 1, 0},
    {"status lists", {"Aligning templates", "finished"}, 1, 0},
    {"status lists, 300 ms in", {"Aligning templates", "finished"}, 1, 300},
    {"status lists, 1 s in", {"Aligning templates", "finished"}, 1, 1000},
    {"automerge", {"Automerge #"}, 3, 0},
    {"pair stage", {"Merging & splitting clusters"}, 1, 100},
    {"final check", {"Checking cluster"}, 5, 0},
    {"final merges", {"Doing final search for merges"}, 1, 0},
};

void BM_AutosortAnswer(benchmark::State& state) {
  build_recording();
  HeadlessRun headless;
  const RunPoint& point = autosort_points[state.range(0)];
  state.SetLabel(point.stage);
  for (auto _ : state) {
    prepare_autosort();
    const Answer a = interrupt_at(point, [] { run_autosort(); },
                                  [] {
                                    autosort_interrupt.store(true);
                                    interrupt_requested = true;
                                  });
    autosort_interrupt.store(false);
    interrupt_requested = false;
    report(state, a, -1);
    state.counters["clusters"] = double(n_clusters);
    platform::run_log_clear();
  }
}

// The events of the benchmarks' detection, one cluster per channel.
void sorted_by_channel() {
  static bool sorted = false;
  if (sorted && g_recording_intact) return;
  build_recording();
  prepare_autosort();
  detect_events_lockout({});
  convert_channels_to_clusters_auto();
  fill_acf_unit_spike_counts();
  acf_limit_snr = false;
  acf_limit_min_spikes = true;
  acf_min_spikes = 100;
  acf_block_begin = 2.0f;
  acf_block_end = 6.0f;
  sorted = true;
}

void BM_AcfPairAnswer(benchmark::State& state) {
  sorted_by_channel();
  const bool epochs = state.range(0) == 1;
  const int64_t delay = state.range(1);
  std::atomic<bool> interrupt{false};
  AcfPairRun run = acf_pair_run_now();
  run.threaded = true;
  run.interrupt = &interrupt;
  for (auto _ : state) {
    interrupt = false;
    const Answer a = interrupt_after(
        delay,
        [&] {
          const AcfPointSets s = epochs ? acf_epoch_pair_points(run) : acf_block_pair_points(run);
          benchmark::DoNotOptimize(s[0].size());
        },
        [&] { interrupt = true; });
    report(state, a, delay);
    state.counters["units"] = double(run.n_units);
    platform::run_log_clear();
  }
}

// Compare cluster pairs' list of pairs (no Interrupt: the program's exit
// ends it at its next pair), over the clusters of the channels' events,
// by each matching method.
void BM_PairListExitAnswer(benchmark::State& state) {
  sorted_by_channel();
  multi_threaded = true;
  match_method = int32_t(state.range(0));
  const int64_t delay = state.range(1);
  for (auto _ : state) {
    const Answer a = interrupt_after(
        delay,
        [] {
          get_template_pair_match_list_threaded({}, [] { return platform::workers_stop_requested(); });
        },
        [] { platform::request_workers_stop(); });
    platform::reset_workers_stop();
    report(state, a, delay);
    state.counters["clusters"] = double(n_clusters);
  }
}

void BM_FilterExitAnswer(benchmark::State& state) {
  build_recording();
  multi_threaded = true;
  const int64_t delay = state.range(0);
  for (auto _ : state) {
    FilterRun run;
    run.high_pass = true;
    run.notch = true;
    const Answer a = interrupt_after(delay, [run] { pp_thread(run, nullptr); }, [] { platform::request_workers_stop(); });
    platform::reset_workers_stop();
    g_recording_intact = false;  // the steps filtered it
    report(state, a, delay);
  }
}

void BM_ChannelCheckRun(benchmark::State& state) {
  build_recording();
  multi_threaded = true;
  for (auto _ : state) {
    channel_check_state.channel_check_seed = -1;
    get_channel_check_cutoff();
    sample_channel_pair_correlations();
    fit_correlation_vs_distance();
    evaluate_channel_problems(nullptr);
    benchmark::DoNotOptimize(channel_check_state.n_channel_pairs);
  }
}

void BM_SpectrogramRun(benchmark::State& state) {
  build_recording();
  multi_threaded = true;
  set_default_spectrum_settings();
  spectrum_sum_channels = true;
  spectrum_fft_size_index = 4;
  for (auto _ : state) {
    compute_spectrogram();
    benchmark::DoNotOptimize(spectrogram.data());
  }
}

}  // namespace

BENCHMARK(BM_LockoutAnswer)
    ->ArgNames({"settings", "delay_ms"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {300, 1000, 3000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtoEventAnswer)
    ->ArgName("delay_ms")
    ->DenseRange(50, 400, 50)
    ->DenseRange(600, 1400, 200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtoEventSecondPress)
    ->ArgName("delay_ms")
    ->Arg(100)
    ->Arg(200)
    ->Arg(600)
    ->Arg(800)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosortStages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AutosortAnswer)
    ->ArgName("point")
    ->DenseRange(0, int(std::size(autosort_points)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcfPairAnswer)
    ->ArgNames({"epochs", "delay_ms"})
    ->ArgsProduct({{0, 1}, {20, 100}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairListExitAnswer)
    ->ArgNames({"method", "delay_ms"})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6, 7}, {20}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterExitAnswer)
    ->ArgName("delay_ms")
    ->Arg(500)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelCheckRun)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrogramRun)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
