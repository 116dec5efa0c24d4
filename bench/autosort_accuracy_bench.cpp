// Accuracy and speed of a whole autosort on the 32-channel, 12-unit, 60 s
// polytrode test recording (ground truth from its test spikes): the run is
// timed, and per unit the accuracy matched / (true + found - matched) of
// its best cluster is printed, a true spike matching an event of the
// cluster within 0.5 ms (each event used once), with the unit's trough on
// its nearest site over the noise.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/default_settings.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_hooks.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "detection/kernel_lookup.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"

namespace {

void print_accuracy() {
  const int32_t window = polytrode_test_sampling_frequency / 2000;  // 0.5 ms
  // Events of each cluster sorted by time.
  std::vector<std::vector<int32_t>> times(size_t(n_clusters) + 1);
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] >= 1 && event_cluster[e] <= n_clusters) times[size_t(event_cluster[e])].push_back(event_time[e]);
  std::vector<int32_t> all_times;
  for (int32_t e = 1; e <= n_events; ++e) all_times.push_back(event_time[e]);
  std::sort(all_times.begin(), all_times.end());
  for (auto& t : times) std::sort(t.begin(), t.end());
  double sum = 0.0;
  int32_t counted = 0;
  std::printf("unit  trough/noise  spikes  detected  cluster  found  matched  accuracy\n");
  for (int32_t u = 1; u <= polytrode_test_units; ++u) {
    std::vector<int32_t> truth;
    for (int32_t k = 1; k <= n_fake_spikes; ++k)
      if (fake_spike_cluster[size_t(k)] == u) truth.push_back(fake_spike_time[size_t(k)]);
    int32_t detected = 0;
    for (int32_t s : truth) {
      auto it = std::lower_bound(all_times.begin(), all_times.end(), s - window);
      if (it != all_times.end() && *it <= s + window) ++detected;
    }
    int32_t best = 0, best_matched = 0;
    for (int32_t c = 1; c <= n_clusters; ++c) {
      const std::vector<int32_t>& t = times[size_t(c)];
      std::vector<bool> used(t.size(), false);
      int32_t matched = 0;
      for (int32_t s : truth) {
        auto it = std::lower_bound(t.begin(), t.end(), s - window);
        for (; it != t.end() && *it <= s + window; ++it)
          if (!used[size_t(it - t.begin())]) {
            used[size_t(it - t.begin())] = true;
            ++matched;
            break;
          }
      }
      if (matched > best_matched) best_matched = matched, best = c;
    }
    const DemoUnit& du = polytrode_test_unit_table[size_t(u - 1)];
    double nearest = 1e30;
    for (int32_t ch = 1; ch <= polytrode_test_channels; ++ch) {
      double x = 0, y = 0;
      polytrode_test_site_position(ch, x, y);
      nearest = std::min(nearest, std::sqrt((x - du.x_um) * (x - du.x_um) + (y - du.y_um) * (y - du.y_um) +
                                            du.z_um * du.z_um));
    }
    const double snr = du.amplitude_uv / (1.0 + (nearest / 40.0) * (nearest / 40.0)) / demo_noise_uv;
    const int32_t found = best > 0 ? int32_t(times[size_t(best)].size()) : 0;
    const double acc = double(best_matched) / double(int32_t(truth.size()) + found - best_matched);
    std::printf("%4d  %12.1f  %6zu  %8d  %7d  %5d  %7d  %8.3f\n", u, snr, truth.size(), detected, best, found,
                best_matched, acc);
    if (snr >= 8.0) sum += acc, ++counted;
  }
  std::printf("clusters %d; mean accuracy over %d units with trough >= 8 x noise: %.3f\n", n_clusters, counted,
              counted > 0 ? sum / counted : 0.0);
}

void BM_AutosortPolytrode(benchmark::State& state) {
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::headless::set_failure_handler([](const std::string&) {});
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bw_autosort_accuracy";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "polytrode.tsf").string();
  write_polytrode_test_recording(path);
  for (auto _ : state) {
    state.PauseTiming();
    int32_t status = -1;
    bool memory_error = false;
    read_tsf_file(path, nullptr, 0, status, memory_error);
    make_channel_neighbours();
    fill_method_name_tables();
    set_default_parameters();
    init_kernel_table();
    make_near_channels();
    install_autosort_hooks();
    if (state.range(1) > 0) detection_method = int32_t(state.range(1));
    multi_threaded = state.range(0) > 0;
    omp_set_num_threads(std::max<int>(1, int(state.range(0))));
    autosort_skip_detection = false;
    autosort_skip_clustering = false;
    autosort_interrupt.store(false);
    r.expect_message_box(platform::answer_ok, "");
    state.ResumeTiming();
    run_autosort();
    state.PauseTiming();
    print_accuracy();
    if (const char* f = std::getenv("BW_AUTOSORT_LOG")) {
      if (FILE* out = std::fopen(f, "w")) {
        for (const auto& l : platform::run_log_lines()) std::fprintf(out, "%s\n", l.c_str());
        std::fclose(out);
      }
    }
    state.ResumeTiming();
  }
  platform::set_front_end(nullptr);
  std::filesystem::remove_all(dir);
}
// Default detection (dynamic multiphasic filter), then the bipolar threshold.
BENCHMARK(BM_AutosortPolytrode)->Args({8, 0})->Args({8, 2})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
