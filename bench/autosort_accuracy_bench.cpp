// Accuracy and speed of a whole autosort on the 32-channel, 12-unit, 60 s
// polytrode test recording (ground truth from its test spikes): the run is
// timed, and per unit a table says where its spikes went: missed by
// detection (no event within 0.5 ms), in the unit's own cluster (the one
// holding most of them), in another cluster, or in none, by the step that
// took them out (at the conversion: a channel with too few events, far
// from the template channels, a cluster left too small; in the first pass:
// no subcluster, too few left beside a split, the clean-up, a cluster too
// small; duplicates; clusters too small after the first pass; coincident
// events of a merge; the final check's unlisted subclusters), with the accuracy
// matched / (true + found - matched) of the own cluster and the unit's
// trough on its nearest site over the noise. A second table says how far
// the events of each unit's own cluster sit from its true spike times
// (event time plus offset minus the trough's sample): their mean and
// spread per unit, and over the well-sorted units the pooled spread. The
// third argument chooses the template alignment ("Align templates to"): 0
// keeps the default (9, peak-weighted centre of gravity), 2 aligns to the
// trough.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "app/default_settings.h"
#include "app/initial_values.h"
#include "autosort/autosort_driver.h"
#include "autosort/autosort_hooks.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_fate.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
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

// The step at which each event left every cluster (0: it did not), as the
// unclustering reports of the run say: an event seen in a cluster at the
// previous report and in none now left at this report's step.
struct EventFates {
  std::vector<int32_t> last;
  std::vector<int8_t> step;  // UnclusteringStep + 1
  void reset() {
    last.clear();
    step.clear();
  }
  void report(UnclusteringStep s) {
    const size_t n = size_t(n_events) + 1;
    if (last.size() != n) {
      // The first report of a run: every event counted as clustered before.
      last.assign(n, 1);
      step.assign(n, 0);
    }
    for (size_t e = 1; e < n; ++e) {
      if (last[e] > 0 && event_cluster[int32_t(e)] == 0 && step[e] == 0) step[e] = int8_t(int(s) + 1);
      last[e] = event_cluster[int32_t(e)];
    }
  }
};
EventFates fates;

// Columns of the fate table: each step that can take a spike out of every
// cluster, in the order they come in a run.
struct FateColumn {
  const char* title;
  UnclusteringStep step;
};
const std::vector<FateColumn> fate_columns = {
    {"ch<min", UnclusteringStep::conversion_small_channel},
    {"far", UnclusteringStep::conversion_far},
    {"cl<min", UnclusteringStep::conversion_small_cluster},
    {"fp-out", UnclusteringStep::first_pass_overflow},
    {"fp-rest", UnclusteringStep::first_pass_remainder},
    {"fp-clean", UnclusteringStep::first_pass_cleanup},
    {"fp<min", UnclusteringStep::first_pass_small_cluster},
    {"dupl", UnclusteringStep::duplicates},
    {"<min", UnclusteringStep::small_clusters},
    {"merge", UnclusteringStep::merge_coincident},
    {"final", UnclusteringStep::final_check_unlisted},
};

// How far the events of each unit's own cluster sit from the unit's true
// spike times: d = event_time + event_time_offset - the trough's sample,
// per unit the count, mean, s.d. and mean |d - mean| of d; over the units
// whose own cluster holds at least half of their spikes, the pooled s.d.
// and the mean |d - the unit's mean|; and the share of clustered events
// whose offset is negative.
void print_event_times(const std::vector<int32_t>& event_of, const std::vector<int32_t>& own_cluster) {
  std::printf("event times - true spike times (samples), own-cluster events\n");
  std::printf("unit      n   spikes      mean      s.d.  mean|d-mean|\n");
  double sum_abs_dev = 0.0, sum_sq = 0.0;
  int64_t sum_n = 0;
  int32_t units = 0;
  for (int32_t u = 1; u <= polytrode_test_units; ++u) {
    std::vector<double> d;
    int32_t spikes = 0;
    for (int32_t k = 1; k <= n_fake_spikes; ++k) {
      if (fake_spike_cluster[size_t(k)] != u) continue;
      ++spikes;
      const int32_t e = event_of[size_t(k)];
      if (e == 0 || own_cluster[size_t(u)] == 0 || event_cluster[e] != own_cluster[size_t(u)]) continue;
      d.push_back(double(event_time[e]) + double(event_time_offset[e]) - double(fake_spike_time[size_t(k)]));
    }
    if (d.empty()) {
      std::printf("%4d  %5d  %7d\n", u, 0, spikes);
      continue;
    }
    double mean = 0.0;
    for (double x : d) mean += x;
    mean /= double(d.size());
    double sq = 0.0, abs_dev = 0.0;
    for (double x : d) {
      sq += (x - mean) * (x - mean);
      abs_dev += std::fabs(x - mean);
    }
    std::printf("%4d  %5zu  %7d  %8.3f  %8.3f  %12.4f\n", u, d.size(), spikes, mean, std::sqrt(sq / double(d.size())),
                abs_dev / double(d.size()));
    if (2 * d.size() < size_t(spikes)) continue;
    ++units;
    sum_sq += sq;
    sum_abs_dev += abs_dev;
    sum_n += int64_t(d.size());
  }
  if (sum_n > 0)
    std::printf("%d units with at least half their spikes in their own cluster, %lld events: pooled s.d. %.4f, "
                "mean |d - unit mean| %.4f samples\n",
                units, (long long)sum_n, std::sqrt(sum_sq / double(sum_n)), sum_abs_dev / double(sum_n));
  int32_t clustered = 0, negative = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] > 0) {
      ++clustered;
      if (event_time_offset[e] < 0.0f) ++negative;
    }
  std::printf("clustered events with a negative offset: %d of %d\n", negative, clustered);
}

// Per true unit: its spikes, those detection missed (no event within
// 0.5 ms), those in the unit's own cluster (the one holding most of its
// spikes), in another cluster, and in none, by the step that took them
// out; the accuracy matched / (true + found - matched) of the own cluster.
void print_fates() {
  const int32_t window = polytrode_test_sampling_frequency / 2000;  // 0.5 ms
  // Events in time order, each given to at most one true spike (the
  // nearest free one within the window, spikes taken in time order).
  std::vector<int32_t> order;
  for (int32_t e = 1; e <= n_events; ++e) order.push_back(e);
  std::sort(order.begin(), order.end(), [](int32_t a, int32_t b) { return event_time[a] < event_time[b]; });
  std::vector<int32_t> times;
  for (int32_t e : order) times.push_back(event_time[e]);
  std::vector<char> taken(size_t(n_events) + 1, 0);
  std::vector<int32_t> spikes(size_t(n_fake_spikes) + 1);
  for (int32_t k = 1; k <= n_fake_spikes; ++k) spikes[size_t(k)] = k;
  std::sort(spikes.begin() + 1, spikes.end(),
            [](int32_t a, int32_t b) { return fake_spike_time[size_t(a)] < fake_spike_time[size_t(b)]; });
  std::vector<int32_t> event_of(size_t(n_fake_spikes) + 1, 0);
  for (size_t j = 1; j < spikes.size(); ++j) {
    const int32_t k = spikes[j], t = fake_spike_time[size_t(k)];
    auto it = std::lower_bound(times.begin(), times.end(), t - window);
    int32_t best = 0, best_d = window + 1;
    for (; it != times.end() && *it <= t + window; ++it) {
      const int32_t e = order[size_t(it - times.begin())];
      if (!taken[size_t(e)] && std::abs(*it - t) < best_d) best_d = std::abs(*it - t), best = e;
    }
    if (best > 0) taken[size_t(best)] = 1, event_of[size_t(k)] = best;
  }
  std::vector<int32_t> cluster_size(size_t(n_clusters) + 1, 0);
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] >= 1 && event_cluster[e] <= n_clusters) ++cluster_size[size_t(event_cluster[e])];

  std::printf("unit  trough/noise  spikes  missed  own  other");
  for (const FateColumn& c : fate_columns) std::printf(" %8s", c.title);
  std::printf("  cluster  found  accuracy\n");
  double sum = 0.0;
  int32_t counted = 0;
  std::vector<int64_t> totals(fate_columns.size() + 4, 0);
  std::vector<int32_t> own_cluster(size_t(polytrode_test_units) + 1, 0);
  for (int32_t u = 1; u <= polytrode_test_units; ++u) {
    std::map<int32_t, int32_t> per_cluster;
    int32_t n = 0, missed = 0;
    std::vector<int32_t> by_column(fate_columns.size(), 0);
    for (int32_t k = 1; k <= n_fake_spikes; ++k) {
      if (fake_spike_cluster[size_t(k)] != u) continue;
      ++n;
      const int32_t e = event_of[size_t(k)];
      if (e == 0) {
        ++missed;
        continue;
      }
      if (event_cluster[e] > 0) {
        ++per_cluster[event_cluster[e]];
        continue;
      }
      const int s = fates.step.size() > size_t(e) ? fates.step[size_t(e)] - 1 : -1;
      for (size_t c = 0; c < fate_columns.size(); ++c)
        if (int(fate_columns[c].step) == s) ++by_column[c];
    }
    int32_t own = 0, cluster = 0, in_clusters = 0;
    for (auto [c, count] : per_cluster) {
      in_clusters += count;
      if (count > own) own = count, cluster = c;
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
    own_cluster[size_t(u)] = cluster;
    const int32_t found = cluster > 0 ? cluster_size[size_t(cluster)] : 0;
    const double acc = double(own) / double(n + found - own);
    std::printf("%4d  %12.1f  %6d  %6d  %4d  %5d", u, snr, n, missed, own, in_clusters - own);
    for (int32_t v : by_column) std::printf(" %8d", v);
    std::printf("  %7d  %5d  %8.3f\n", cluster, found, acc);
    totals[0] += n, totals[1] += missed, totals[2] += own, totals[3] += in_clusters - own;
    for (size_t c = 0; c < by_column.size(); ++c) totals[4 + c] += by_column[c];
    if (snr >= 8.0) sum += acc, ++counted;
  }
  print_event_times(event_of, own_cluster);
  std::printf(" all  %12s  %6lld  %6lld  %4lld  %5lld", "", (long long)totals[0], (long long)totals[1],
              (long long)totals[2], (long long)totals[3]);
  for (size_t c = 0; c < fate_columns.size(); ++c) std::printf(" %8lld", (long long)totals[4 + c]);
  std::printf("\n");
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
    // As the program opens a recording: its start-up settings, then the
    // channel noise and the scales that follow from it.
    assign_initial_values();
    set_default_parameters();
    set_sorting_strategy_defaults();
    read_tsf_file(path, nullptr, 0, status, memory_error);
    make_channel_neighbours();
    get_channel_noise();
    compute_vscale_norm();
    set_template_length();
    fill_method_name_tables();
    init_kernel_table();
    make_near_channels();
    install_autosort_hooks();
    if (state.range(2) > 0) realign_method = int32_t(state.range(2));
    if (state.range(1) > 0) {
      // The given method with spatio-temporal lockout.
      detection_method = int32_t(state.range(1));
      use_spatiotemporal_lockout = true;
    }
    multi_threaded = state.range(0) > 0;
    omp_set_num_threads(std::max<int>(1, int(state.range(0))));
    autosort_skip_detection = false;
    autosort_skip_clustering = false;
    autosort_interrupt.store(false);
    r.expect_message_box(platform::answer_ok, "");
    fates.reset();
    unclustering_observer = [](UnclusteringStep s) { fates.report(s); };
    state.ResumeTiming();
    run_autosort();
    state.PauseTiming();
    unclustering_observer = nullptr;
    std::printf("detection method %d (%s), %s; templates aligned by %d (%s)\n", detection_method,
                detection_method_names[detection_method].c_str(),
                use_spatiotemporal_lockout ? "spatio-temporal lockout" : "proto-event clustering", realign_method,
                realign_method_names[realign_method].c_str());
    print_fates();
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
// Default detection (dynamic multiphasic filter, proto-event clustering),
// then the bipolar threshold with spatio-temporal lockout; then the
// default detection with the templates aligned to their troughs.
BENCHMARK(BM_AutosortPolytrode)
    ->ArgNames({"threads", "detection", "align"})
    ->Args({8, 0, 0})
    ->Args({8, 2, 0})
    ->Args({8, 0, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
