// Background noise of a synthetic test recording and the noise
// autocorrelation of the voltage record.
#include "persistence/test_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analyses/analysis_graphs.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "numerics/random_numbers.h"
#include "persistence/test_data_state.h"
#include "persistence/test_spike_list.h"
#include "graphics/graph_state.h"
#include "platform/platform.h"
#include "platform/system.h"

const std::array<float, 30> noise_shaping_kernel = {
    100.0f, 62.97f, 21.74f, 2.69f, -5.55f, -8.39f, -8.81f, -8.9f,  -9.23f, -9.38f,
    -8.37f, -6.63f, -5.64f, -5.61f, -5.45f, -5.32f, -5.04f, -4.66f, -4.44f, -4.46f,
    -4.37f, -4.22f, -4.29f, -3.58f, -2.97f, -2.98f, -3.43f, -3.58f, -3.38f, -2.83f};

namespace {

constexpr int32_t spare_samples_after = 5000;
constexpr int32_t taps = int32_t(noise_shaping_kernel.size());

// The nearest integer to y, halves away from zero, held to -32767..32767
// (NaN gets the floor too). The same as clamping std::round(y), without its
// library call: inside the range y - trunc(y) is exact.
inline int16_t noise_sample(float y) {
  if (!(y > -32767.5f)) return -32767;
  if (y >= 32767.5f) return 32767;
  int32_t t = int32_t(y);
  float d = y - float(t);
  if (d >= 0.5f) ++t;
  else if (d <= -0.5f) --t;
  return int16_t(t);
}

constexpr int32_t filter_block = 512;

// Filters samples [i0, i0 + m) of one channel (m <= filter_block): w[i] is
// the white value of sample i (w[-29..-1] the previous channel's last).
// Each sample's sum is taken tap after tap from 0, as a plain loop over the
// taps would; a block of samples at once lets the additions of
// neighbouring samples run side by side.
void shape_block(int16_t* out, const float* w, int32_t i0, int32_t m) {
  const float* c = noise_shaping_kernel.data();
  float sum[filter_block];
  for (int32_t i = 0; i < m; ++i) sum[i] = 0.0f;
  for (int32_t k = 0; k < taps; ++k) {
    const float ck = c[k];
    const float* src = w + i0 - k;
    for (int32_t i = 0; i < m; ++i) sum[i] += ck * src[i];
  }
  for (int32_t i = 0; i < m; ++i) out[i0 + i] = noise_sample(noise_shaping_gain * sum[i]);
}

// Every channel's noise, drawn channel after channel from noise_seed. The
// draws are serial; the next channel's run as a task beside the white
// values and the filter of this one, in one team of threads for the whole
// record (a stalled thread holds up only its own piece).
void shape_record(float sigma) {
  const int32_t n = n_samples;
  std::vector<float> white(size_t(n) + size_t(taps - 1), 0.0f);  // history, then the channel
  float* w = white.data() + (taps - 1);
  GaussianStream stream = take_gaussian_stream(noise_seed);
  GaussianBatch batches[2];
  draw_gaussian_batch(stream, n, batches[0]);
  const int32_t value_block = 65536;
  const int32_t n_value_blocks = (n + value_block - 1) / value_block;
  const int32_t n_filter_blocks = (n + filter_block - 1) / filter_block;
#pragma omp parallel if (multi_threaded && n > 65536)
#pragma omp single
  {
    for (int32_t ch = 1; ch <= n_channels; ++ch) {
      const GaussianBatch* current = &batches[(ch - 1) % 2];
      GaussianBatch* next = &batches[ch % 2];
      int16_t* out = voltage_data.ptr(1, ch);
      if (ch < n_channels) {
#pragma omp task shared(stream)
        draw_gaussian_batch(stream, n, *next);
      }
#pragma omp taskloop grainsize(1)
      for (int32_t b = 0; b < n_value_blocks; ++b)
        gaussian_batch_values(*current, 0.0f, sigma, w, int64_t(b) * value_block, int64_t(b + 1) * value_block);
#pragma omp taskloop grainsize(16)
      for (int32_t b = 0; b < n_filter_blocks; ++b)
        shape_block(out, w, b * filter_block, std::min(filter_block, n - b * filter_block));
#pragma omp taskwait
      // The last white values carry over to the next channel.
      std::copy(white.end() - (taps - 1), white.end(), white.begin());
    }
  }
  put_gaussian_stream(stream, noise_seed);
}

// Exact sums and counts of one channel's products at each lag.
struct LagSums {
  std::array<int64_t, noise_ac_lags> sum{};
  std::array<int64_t, noise_ac_lags> count{};
};

LagSums channel_lag_sums(int32_t ch, std::vector<int32_t>& value, std::vector<int32_t>& present) {
  LagSums r;
  const int64_t n = n_samples;
  const int64_t first_count = n - noise_ac_lags;  // samples 1..n-50 start a product
  if (first_count <= 0) return r;
  const int16_t* v = voltage_data.ptr(1, ch);
  value.resize(size_t(n));
  present.resize(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    bool ok = v[i] != masked_sample;
    value[size_t(i)] = ok ? v[i] : 0;
    present[size_t(i)] = ok ? 1 : 0;
  }
  const int32_t* a = value.data();
  const int32_t* m = present.data();
  constexpr int64_t block = 4096;
  for (int64_t b = 0; b < first_count; b += block) {
    int64_t e = std::min(first_count, b + block);
    for (int32_t k = 0; k < noise_ac_lags; ++k) {
      int64_t s = 0, c = 0;
      for (int64_t i = b; i < e; ++i) {
        s += int64_t(a[i] * a[i + k]);
        c += m[i] & m[i + k];
      }
      r.sum[size_t(k)] += s;
      r.count[size_t(k)] += c;
    }
  }
  return r;
}

}  // namespace

MakeNoiseStatus make_noise_record(int32_t minutes, float noise_uv) {
  if (n_channels <= 0) return MakeNoiseStatus::no_channels;
  if (minutes < 1 || minutes > 60 || !(noise_uv >= 0.0f) || noise_uv > 100.0f || sampling_frequency <= 0 ||
      !(uv_per_bit > 0.0f))
    return MakeNoiseStatus::bad_settings;
  int64_t samples = int64_t(minutes) * 60 * int64_t(sampling_frequency);
  if (samples + spare_samples_after > std::numeric_limits<int32_t>::max()) return MakeNoiseStatus::bad_settings;
  const int64_t capacity = samples + spare_samples_after;
  const int64_t rows = int64_t(n_channels) + 1;
  // Room is checked before the old record is let go, so that a refusal
  // leaves the recording in memory as it was.
  int64_t bytes = recording_bytes_needed(n_channels, capacity);
  int64_t held = voltage_data.allocated() ? voltage_data.size() * int64_t(sizeof(int16_t)) : 0;
  if (bytes < 0 || bytes > recording_memory_available() + held) return MakeNoiseStatus::no_memory;
  if (!voltage_data.allocate({-int64_t(voltage_pre_samples), 1}, {capacity, rows})) {
    n_samples = 0;
    max_vd_samples = 0;
    return MakeNoiseStatus::no_memory;
  }
  // Filled right away: 2 MB pages take far fewer page faults.
  platform::advise_huge_pages(voltage_data.data(), voltage_data.size() * int64_t(sizeof(int16_t)));
  n_samples = int32_t(samples);
  max_vd_samples = int32_t(capacity);

  float sigma = noise_uv / uv_per_bit;
  if (sigma > 0.0f) shape_record(sigma);
  // (else the record stays all zero from its allocation)

  clear_event_list();
  channel_masked.fill(false);
  clear_test_spike_list();
  injection_batch = 0;
  channel_samples_written();
  return MakeNoiseStatus::made;
}

bool make_background_noise(int32_t minutes, float noise_uv) {
  if (n_channels <= 0) {
    platform::message_box("No electrode data in memory", "Can't create test data", platform::mb_ok);
    return false;
  }
  MakeNoiseStatus st = MakeNoiseStatus::made;
  {
    // The record is made anew: with the sorting state held, so that what
    // was built from the old one follows as it is let go. A refusal
    // writes nothing: the line of the record to be made comes after it.
    StateForCommand state("make the background noise", "Make test waveform");
    if (state.refused()) return false;
    platform::run_log_write(std::to_string(int64_t(minutes) * 60 * int64_t(sampling_frequency)) + " " +
                            std::to_string(sampling_frequency));
    st = make_noise_record(minutes, noise_uv);
  }
  if (st == MakeNoiseStatus::no_memory) {
    report_recording_memory_shortage(n_channels, int64_t(minutes) * 60 * int64_t(sampling_frequency) + 5000);
    return false;
  }
  if (st != MakeNoiseStatus::made) {
    platform::message_box("Duration, noise level, sampling frequency or A/D scale out of range", "Can't create test data",
                          platform::mb_ok);
    return false;
  }
  platform::run_log_write("Done making background " + std::to_string(n_samples));
  platform::message_box("Background noise created", "Make test waveform", platform::mb_ok | platform::mb_icon_information);
  return true;
}

bool noise_autocorrelation_values(std::array<double, noise_ac_lags>& ac, std::string& why) {
  ac.fill(0.0);
  if (n_channels <= 0 || n_samples <= 0 || !voltage_data.allocated()) {
    why = "No voltage data in memory";
    return false;
  }
  std::array<__int128, noise_ac_lags> sum{};
  std::array<int64_t, noise_ac_lags> count{};
  // Channels are measured a batch at a time in parallel and added in
  // channel order, so the stop falls after the same channel as a serial
  // scan would and the sums are exact either way.
  const int32_t batch = multi_threaded ? 16 : 1;
  std::vector<LagSums> part(static_cast<size_t>(batch));
  bool stop = false;
  for (int32_t c0 = 1; c0 <= n_channels && !stop; c0 += batch) {
    int32_t nb = std::min(batch, n_channels - c0 + 1);
#pragma omp parallel if (multi_threaded && nb > 1)
    {
      std::vector<int32_t> value, present;
#pragma omp for schedule(dynamic, 1)
      for (int32_t j = 0; j < nb; ++j) part[size_t(j)] = channel_lag_sums(c0 + j, value, present);
    }
    for (int32_t j = 0; j < nb; ++j) {
      for (int32_t k = 0; k < noise_ac_lags; ++k) {
        sum[size_t(k)] += part[size_t(j)].sum[size_t(k)];
        count[size_t(k)] += part[size_t(j)].count[size_t(k)];
      }
      if (count[0] > noise_ac_product_limit) {
        stop = true;
        break;
      }
    }
  }
  if (count[0] == 0) {
    why = "Every sample is masked: no autocorrelation";
    return false;
  }
  std::array<double, noise_ac_lags> mean{};
  for (int32_t k = 0; k < noise_ac_lags; ++k)
    if (count[size_t(k)] > 0) mean[size_t(k)] = double(sum[size_t(k)]) / double(count[size_t(k)]);
  float zero_lag = float(mean[0]);
  if (zero_lag == 0.0f) {
    why = "The unmasked samples are all zero: no autocorrelation";
    return false;
  }
  for (int32_t k = 0; k < noise_ac_lags; ++k) ac[size_t(k)] = mean[size_t(k)] * 100.0 / double(zero_lag);
  return true;
}

bool noise_autocorrelation() {
  std::array<double, noise_ac_lags> ac{};
  std::string why;
  if (!noise_autocorrelation_values(ac, why)) {
    platform::message_box(why, "Get AC", platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  init_graph_defaults();
  graph_state.graph_n_sets = 0;
  std::vector<float> x(static_cast<size_t>(noise_ac_lags)), y(static_cast<size_t>(noise_ac_lags));
  for (int32_t k = 0; k < noise_ac_lags; ++k) {
    x[size_t(k)] = float(k + 1);
    y[size_t(k)] = float(ac[size_t(k)]);
  }
  fill_graph_set(1, x, y, {.symbol_type = 0, .line_colour = 3, .line_style = 1, .line_width = 1});
  set_graph_titles("Distance (sample points)", "Correlation", 4.5f, 2.8f);
  return lay_out_and_draw_graph(600, 400);
}
