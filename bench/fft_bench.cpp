// Speed of the 2^20-point transform of the frequency-domain filters: the
// FFTW form against the table-driven radix-2 form, and the table build.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numerics/fft.h"

namespace {

// The sine's period is about 6283 samples (2π / 0.001), so 2^20 points hold roughly 167 cycles;
// the imaginary part is zeroed, making the input purely real.
void fill(std::vector<float>& re, std::vector<float>& im) {
  for (size_t n = 0; n < re.size(); ++n) {
    re[n] = float(std::sin(0.001 * double(n)) * 100.0);
    im[n] = 0.0f;
  }
}

void BM_FftFftw(benchmark::State& state) {
  std::vector<float> re(fft_size), im(fft_size);
  fill(re, im);
  // The buffers are filled once, outside the timing, so each later iteration transforms the output
  // of the one before.
  for (auto _ : state) {
    fft_in_place_fftw(1, re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
  }
}
BENCHMARK(BM_FftFftw)->Unit(benchmark::kMillisecond);

void BM_FftRadix2(benchmark::State& state) {
  // The radix-2 form reads these shared tables, so they must exist before the loop; building them
  // here keeps their cost out of the measured time.
  make_fft_tables();
  std::vector<float> re(fft_size), im(fft_size);
  fill(re, im);
  for (auto _ : state) {
    fft_in_place_radix2(1, re.data(), im.data(), fft_sin, fft_cos, fft_bit_reversal);
    benchmark::DoNotOptimize(re.data());
  }
}
BENCHMARK(BM_FftRadix2)->Unit(benchmark::kMillisecond);

void BM_FftTablesInto(benchmark::State& state) {
  std::vector<float> s(fft_size), c(fft_size);
  std::vector<int32_t> br(fft_size);
  for (auto _ : state) {
    // Rebuilt in full on every iteration, into local buffers instead of the shared tables that the
    // radix-2 benchmark passes.
    make_fft_tables_into(s.data(), c.data(), nullptr, br.data());
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FftTablesInto)->Unit(benchmark::kMillisecond);

}  // namespace
