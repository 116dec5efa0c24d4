// Speed of the split engine: principal components plus the trial series of
// a 20,000-event cluster holding two units (64 channels 25 µm apart, 30 kHz,
// 2 dimensions), serially and with the parallel driver on 1 and 8 threads;
// the PCA alone; single trials; and the Jacobi method at 50 and 100 feature
// points.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <random>
#include <vector>

#include "../tests/templates/cluster_fixture.h"
#include "clustering/split_state.h"
#include "clustering/subcluster_drivers.h"
#include "clustering/subcluster_trials.h"
#include "core/split_settings.h"
#include "detection/kernel_lookup.h"
#include "templates/eigen_vectors.h"
#include "templates/principal_components.h"
#include "templates/template_builds.h"

namespace {

constexpr int32_t spikes_per_unit = 10000;

// The recording and the cluster, made once.
void make_two_unit_cluster() {
  static bool made = false;
  if (made) return;
  made = true;
  const int32_t samples = 2 * spikes_per_unit * 105 + 2000;
  cluster_test::make_line_recording(64, samples, 25.0f, 6.0f, 30000, 3);
  init_kernel_table();
  std::mt19937 rng(9);
  std::uniform_int_distribution<int32_t> jitter(0, 30);
  int32_t t = 600;
  for (int32_t i = 0; i < 2 * spikes_per_unit; ++i) {
    const bool first = i % 2 == 0;
    const float y = first ? 760.0f : 840.0f;
    cluster_test::add_unit_spike(double(t), 0.0f, y, first ? 140.0f : 110.0f);
    cluster_test::add_event(t, 0.0f, int32_t(y / 25.0f) + 1, 1);
    t += 90 + jitter(rng);
  }
  n_clusters = 1;
  make_cluster_template(1);
  n_pc_dimensions = 2;
}

// state.range(0): threads of the parallel driver, 0 for the serial one.
void BM_SplitTwoUnitCluster(benchmark::State& state) {
  make_two_unit_cluster();
  const int threads = int(state.range(0));
  int32_t T = 0;
  for (auto _ : state) {
    SplitWorkingSet w;
    w.allocate(2 * spikes_per_unit, pc_dimensions());
    clear_split_state();
    int32_t n = w.n;
    bool obvious = false;
    omp_set_num_threads(std::max(threads, 1));
    // The principal components sample in parallel too when allowed.
    multi_threaded = inner_threads_allowed = threads > 0;
    if (threads == 0)
      subcluster_current_cluster_unthreaded(w, n, 1, 0, T, false, obvious);
    else
      subcluster_current_cluster_threaded(w, n, 1, 0, T, false, obvious);
  }
  omp_set_num_threads(omp_get_num_procs());
  multi_threaded = inner_threads_allowed = false;
  state.counters["T"] = T;
}
BENCHMARK(BM_SplitTwoUnitCluster)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClusterPrincipalComponents(benchmark::State& state) {
  make_two_unit_cluster();
  std::vector<float> pc(size_t(2 * spikes_per_unit) * 2);
  for (auto _ : state) benchmark::DoNotOptimize(cluster_principal_components(pc.data(), 2 * spikes_per_unit, 1));
}
BENCHMARK(BM_ClusterPrincipalComponents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Jacobi(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::mt19937 rng(1);
  std::normal_distribution<float> g(0.0f, 1.0f);
  // A covariance-like matrix: X^T X of 500 observations.
  std::vector<float> x(size_t(500) * n);
  for (auto& v : x) v = g(rng);
  std::vector<float> a(size_t(n) * n), v(size_t(n) * n), work(size_t(n) * n);
  covariance_matrix(x.data(), n, 500, 500, a.data());
  int32_t status = 0;
  for (auto _ : state) {
    work = a;
    jacobi(work.data(), v.data(), n, status);
  }
  state.counters["status"] = status;
}
BENCHMARK(BM_Jacobi)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// One trial k on the cluster's principal components (computed once).
void BM_OneTrial(benchmark::State& state) {
  make_two_unit_cluster();
  static SplitWorkingSet w;
  if (w.n == 0) {
    w.allocate(2 * spikes_per_unit, pc_dimensions());
    cluster_principal_components(w.points.data(), w.n, 1);
  }
  const int32_t k = int32_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(subcluster_trial(w, k));
}
BENCHMARK(BM_OneTrial)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);
}  // namespace
