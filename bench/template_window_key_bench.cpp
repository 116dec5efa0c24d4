// What one accepted key of the template window costs the idle Autosort
// dialog on the 64-channel demo (16 units as clusters, 10 s at 20 kHz):
// the window moved by one sample and every template, channel list and
// position made again with it, then the pair status lists, as the dialog
// does on the GUI thread for each key. Rows for the parallel loops off (1)
// and on (8 threads); the counters give the clusters, events and pairs.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/close_recording.h"
#include "app/hook_tables.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "autosort/status_lists.h"
#include "autosort/template_follow.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "persistence/demo_recording.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "templates/cluster_refresh.h"

namespace {

// Answers OK to every question and closes the read's Messages dialog once
// the read has ended.
class Answers : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest&) override { return platform::answer_ok; }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override {
    if (d.template_id() == 111) {
      platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60));
      d.user_press(id_messages_ok);
      return;
    }
    d.user_cancel();
  }
};

bool open_the_demo() {
  static bool opened = false;
  static bool ok = false;
  if (opened) return ok;
  opened = true;
  static Answers answers;
  static platform::headless::HeadlessFrontEnd fe{&answers};
  resources::register_dialog_templates();
  platform::set_front_end(&fe);
  install_hook_tables();
  install_format_readers();
  const std::string path = (std::filesystem::temp_directory_path() / "bw_bench_demo64.tsf").string();
  if (!write_demo_recording(path, 64)) return false;
  bool exists = false;
  open_recording_file(path, exists);
  SortingStateLock state;
  ok = last_read_outcome.load() == ReadOutcome::completed && n_clusters > 1;
  if (ok) ok = make_all_templates() && make_status_lists();
  return ok;
}

void BM_TemplateWindowKeyOnThe64ChannelDemo(benchmark::State& state) {
  if (!open_the_demo()) {
    state.SkipWithError("the 64-channel demo could not be opened");
    return;
  }
  multi_threaded = state.range(0) > 1;
  inner_threads_allowed = multi_threaded;
  omp_set_num_threads(int(state.range(0)));
  SortingStateLock held;
  const float start = template_window_start_ms, step = 1000.0f / float(sampling_frequency);
  int keys = 0;
  for (auto _ : state) {
    template_window_start_ms = start - step * float(++keys % 2);
    set_template_length();
    benchmark::DoNotOptimize(follow_stale_templates().templates.size());
  }
  template_window_start_ms = start;
  set_template_length();
  follow_stale_templates();
  state.counters["clusters"] = n_clusters;
  state.counters["events"] = n_events;
  state.counters["pairs"] = n_bw_pairs;
}

BENCHMARK(BM_TemplateWindowKeyOnThe64ChannelDemo)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
