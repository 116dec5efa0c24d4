// Speed of the numerical routines on the hot paths: sinc interpolation
// (per event × channel × template point), the median of a channel's
// samples for noise levels, one Gaussian fit of 10,000 points, the index
// sort and the standard deviation over the 1/f filter's 17 M samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "numerics/lm_fit.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/sorting.h"
#include "numerics/statistics.h"

namespace {

// Times five numerical routines, each on synthetic input made before its loop from a fixed seed or
// formula, so repeated runs see the same numbers. Calls that need preparation get it outside the
// timing: the sinc kernel is built first, and the Gaussian points go into the global fit_data,
// since lm_fit takes only start values and settings as arguments. Passing the results to
// DoNotOptimize keeps the compiler from dropping the work.
void BM_SincInterpolate(benchmark::State& state) {
  make_sinc_kernel();
  std::vector<int16_t> samples(1 << 16);
  std::mt19937 gen(1);
  for (auto& s : samples) s = int16_t(gen() % 2000) - 1000;
  int32_t t = 100;
  for (auto _ : state) {
    float v = sinc_interpolate_samples(samples.data() + t, 3 + (t & 7) - 4);
    benchmark::DoNotOptimize(v);
    // t runs from 100 to 65,435 and wraps, leaving 100 samples on either side inside the
    // 65,536-sample buffer for the kernel's reach.
    t = t + 1 < int32_t(samples.size()) - 100 ? t + 1 : 100;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SincInterpolate);

void BM_MedianOfChannelSamples(benchmark::State& state) {
  std::mt19937 gen(2);
  std::vector<float> source(size_t(state.range(0)));
  for (auto& v : source) v = std::fabs(float(int(gen() % 4000) - 2000));
  std::vector<float> work;
  for (auto _ : state) {
    // Each pass starts from the same unsorted values, whatever median_of leaves in work; the copy
    // is part of the measured time.
    work = source;
    benchmark::DoNotOptimize(median_of(work.data(), int32_t(work.size())));
  }
}
BENCHMARK(BM_MedianOfChannelSamples)->Arg(10000);

void BM_GaussianFit10000Points(benchmark::State& state) {
  fit_data.fit_model = 4;
  fit_data.fit_n_points = 10000;
  for (int32_t i = 0; i < 10000; ++i) {
    const float x = -50.0f + 0.01f * float(i);
    fit_data.fit_x[i] = x;
    fit_data.fit_y[i] = 1000.0f * std::exp(-(x - 3) * (x - 3) / (2 * 12.0f * 12.0f)) + 5.0f * std::sin(float(i));
  }
  const int32_t ia[3] = {1, 1, 1};
  for (auto _ : state) {
    // Resets the guess on each pass; otherwise the next fit would start from the converged answer.
    // The data peak at x = 3 with height 1000 and width 12.
    float a[20] = {800.0f, 0.0f, 10.0f};
    int32_t niter = 0;
    bool status = false;
    lm_fit(a, ia, 3, 500, niter, status);
    benchmark::DoNotOptimize(a[0]);
  }
}
BENCHMARK(BM_GaussianFit10000Points)->Unit(benchmark::kMillisecond);

void BM_IndexSort(benchmark::State& state) {
  std::mt19937 gen(3);
  std::vector<float> values(size_t(state.range(0)));
  for (auto& v : values) v = float(gen() % 100000);
  std::vector<int32_t> index(values.size());
  for (auto _ : state) {
    index_sort(int32_t(values.size()), values.data(), index.data());
    benchmark::DoNotOptimize(index.data());
  }
}
BENCHMARK(BM_IndexSort)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StdDevRange(benchmark::State& state) {
  // The extra element keeps index 20,000,000 valid.
  std::vector<float> values(20000001, 1.5f);
  for (size_t i = 0; i < values.size(); i += 7) values[i] = -3.0f;
  for (auto _ : state) {
    float result = 0;
    std_dev_range(values.data(), int64_t(values.size()), 3000000, 20000000, result);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_StdDevRange)->Unit(benchmark::kMillisecond);

}  // namespace
