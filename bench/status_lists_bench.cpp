// Speed of the cluster-pair status lists: a make for 200 clusters (64
// channels 25 µm apart, 30 kHz, 100 spikes per unit, units spread along the
// probe), serially and in parallel; and adding one cluster to the lists of
// 2,000 clusters (the one-pass move of all entries plus the new pairs).
#include <benchmark/benchmark.h>

#include <omp.h>

#include <random>

#include "../tests/templates/pc_fixture.h"
#include "autosort/status_lists.h"
#include "core/pair_lists.h"
#include "detection/kernel_lookup.h"
#include "templates/cluster_refresh.h"
#include "templates/template_channels.h"

namespace {

// n units (and clusters), spikes_per_unit spikes each, along 64 channels.
void make_units(int32_t n, int32_t spikes_per_unit) {
  static int32_t made = 0;
  if (made == n) return;
  made = n;
  const int32_t samples = 20 * 30000;
  cluster_test::make_line_recording(64, samples, 25.0f, 4.0f, 30000, 3);
  pc_test::default_pc_settings();
  init_kernel_table();
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> when(100, samples - 100);
  std::uniform_real_distribution<float> amp(60.0f, 160.0f);
  struct S {
    int32_t t, k;
  };
  std::vector<S> spikes;
  std::vector<float> y(size_t(n) + 1), a(size_t(n) + 1);
  for (int32_t k = 1; k <= n; ++k) {
    y[size_t(k)] = 1575.0f * float(k - 1) / float(std::max(n - 1, 1));
    a[size_t(k)] = amp(rng);
    for (int32_t i = 0; i < spikes_per_unit; ++i) spikes.push_back({when(rng), k});
  }
  std::sort(spikes.begin(), spikes.end(), [](const S& p, const S& q) { return p.t < q.t; });
  for (const S& s : spikes) {
    cluster_test::add_unit_spike(double(s.t), 0.0f, y[size_t(s.k)], a[size_t(s.k)]);
    cluster_test::add_event(s.t, 0.0f, int32_t(y[size_t(s.k)] / 25.0f + 0.5f) + 1, s.k);
  }
  n_clusters = n;
  for (int32_t k = 1; k <= n; ++k) rebuild_cluster_template(k);
  get_all_template_channels();
  make_all_templates();
}

void BM_MakeStatusLists200(benchmark::State& state) {
  make_units(200, 100);
  multi_threaded = state.range(0) > 0;
  if (multi_threaded) omp_set_num_threads(int(state.range(0)));
  for (auto _ : state) make_status_lists();
  state.counters["pairs"] = double(n_bw_pairs);
  multi_threaded = false;
}
BENCHMARK(BM_MakeStatusLists200)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddClusterAt2000(benchmark::State& state) {
  make_units(2000, 10);
  multi_threaded = true;
  omp_set_num_threads(8);
  const int32_t n = 2000;
  ensure_pair_capacity(int64_t(n) * (n - 1) / 2);
  for (auto _ : state) {
    state.PauseTiming();
    // Lists of clusters 1..1999 (entries as a make would leave them).
    n_clusters = n - 1;
    n_bw_pairs = (n - 1) * (n - 2) / 2;
    for (int32_t k = 1; k <= n_bw_pairs; ++k) pair_overlap[k] = -1.0f;
    n_clusters = n;
    state.ResumeTiming();
    add_cluster_to_status_lists();
  }
  multi_threaded = false;
}
BENCHMARK(BM_AddClusterAt2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
