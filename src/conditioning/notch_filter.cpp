// Mains notch filter: Gaussian notches of 500 bins' standard deviation cut
// into each block's spectrum at 60 Hz and its harmonics 120, 180 and
// 240 Hz. The frequency is fixed; the notch width in hertz follows the
// sampling rate (about 14.3 Hz at 30 kHz).
#include <cmath>

#include "conditioning/frequency_filters.h"

SpectrumStep notch_spectrum_step(int32_t sampling_frequency) {
  SpectrumStep st = identity_spectrum_step();
  if (sampling_frequency <= 0) return st;
  for (int64_t h = 1; h <= 4; ++h) {
    const int64_t c = h * 62914560LL / sampling_frequency;  // bin of h x 60 Hz
    for (int64_t k = c - 2500; k <= c + 2500; ++k) {
      if (k < 0 || k > fft_block_points - 1) continue;
      const float g = float(1.0 - std::exp(-double((k - c) * (k - c)) / 500000.0));
      // Bin k and its mirror 2^20 - k are multiplied together; in the half
      // spectrum of a real channel that is the bin min(k, 2^20 - k), taken
      // twice when k is half the sampling rate (its own mirror).
      const int64_t m = k <= fft_block_half ? k : fft_block_points - k;
      st.gain[size_t(m)] *= g;
      if (k == fft_block_half) st.gain[size_t(m)] *= g;
    }
  }
  return st;
}

bool notch_filter_channels(const std::vector<int16_t*>& channels, int64_t n_samples,
                           int32_t sampling_frequency, bool parallel, const ProgressBar& bar,
                           int64_t& clipped) {
  clipped = 0;
  if (sampling_frequency <= 0) return false;
  return filter_channels_in_blocks(channels, n_samples, notch_spectrum_step(sampling_frequency),
                                   parallel, bar, clipped);
}
