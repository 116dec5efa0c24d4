// Benchmark of the shared and united template-channel counts of every
// cluster pair, as the pass that sets the pairs' no-overlap flags after a
// sort takes them: entry by entry (count_shared_template_channels and
// count_union_template_channels) against channel sets built once for the
// pass (TemplateChannelSets, sets included in the time). Probes of 64 to
// 384 channels, 50 to 200 clusters; each cluster's list is its main
// channel and the channels around it, 8 to 40 of them, as a template on a
// dense probe spreads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "templates/template_channels.h"

namespace {

void make_lists(int32_t channels, int32_t clusters) {
  if (!ensure_template_channels()) return;
  n_channels = channels;
  n_clusters = clusters;
  std::mt19937 gen(uint32_t(channels * 1000 + clusters));
  std::uniform_int_distribution<int32_t> main(1, channels), spread(4, 20);
  for (int32_t k = 1; k <= clusters; ++k) {
    const int32_t m = main(gen), half = spread(gen);
    int32_t n = 0;
    template_channels(k, ++n) = m;
    for (int32_t c = std::max(1, m - half); c <= std::min(channels, m + half); ++c)
      if (c != m) template_channels(k, ++n) = c;
    n_template_channels[k] = n;
  }
}

void BM_PairChannelCountsEntryByEntry(benchmark::State& state) {
  make_lists(int32_t(state.range(0)), int32_t(state.range(1)));
  const int32_t n = n_clusters;
  for (auto _ : state) {
    int64_t total = 0;
    for (int32_t a = 1; a < n; ++a)
      for (int32_t b = a + 1; b <= n; ++b)
        total += count_shared_template_channels(a, b) + count_union_template_channels(a, b);
    benchmark::DoNotOptimize(total);
  }
  state.counters["pairs/s"] =
      benchmark::Counter(double(int64_t(n) * (n - 1) / 2), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PairChannelCountsSets(benchmark::State& state) {
  make_lists(int32_t(state.range(0)), int32_t(state.range(1)));
  const int32_t n = n_clusters;
  for (auto _ : state) {
    const TemplateChannelSets sets(n);
    int64_t total = 0;
    for (int32_t a = 1; a < n; ++a)
      for (int32_t b = a + 1; b <= n; ++b) total += sets.shared(a, b) + sets.united(a, b);
    benchmark::DoNotOptimize(total);
  }
  state.counters["pairs/s"] =
      benchmark::Counter(double(int64_t(n) * (n - 1) / 2), benchmark::Counter::kIsIterationInvariantRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t channels : {64, 384})
    for (int64_t clusters : {50, 200}) b->Args({channels, clusters});
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_PairChannelCountsEntryByEntry)->Apply(sizes);
BENCHMARK(BM_PairChannelCountsSets)->Apply(sizes);
