// Automatic per-channel detection thresholds from amplitude histograms and
// a Gaussian least-squares fit of their centre.
#include "detection/automatic_thresholds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "detection/amplitude_histogram.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "numerics/lm_fit.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"

// Derives a lower and an upper detection threshold for each channel and stores them in these two
// tables. fit_channel_thresholds runs fit_one_channel_threshold per channel, which bins the
// samples, loads the bins into fit_data, fits a Gaussian with lm_fit and looks for the bins that
// exceed it. Sides left at 0 are then filled in, and the µV values are converted to A/D units.
// channel_noise and uv_per_bit must hold the recording's values beforehand, since they set the
// starting width and the scale.
FixedTable<float, 1, 4096> channel_upper_threshold;
FixedTable<float, 1, 4096> channel_lower_threshold;

namespace {

constexpr int32_t n_bins = 2001;  // bins -1000..1000

std::string fixed_field(float x, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, double(x));
  std::string s(buf);
  // A number too wide for its field becomes asterisks, so the columns keep their width: -123.45 in
  // F6.2 needs seven characters and prints as six asterisks.
  if (int(s.size()) > width) s.assign(size_t(width), '*');
  return s;
}

std::string list_real(float x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(x));
  return buf;
}

}  // namespace

std::string channel_threshold_line(int32_t c, float lower_uv, float upper_uv) {
  char num[16];
  std::snprintf(num, sizeof num, "%4d", c);
  std::string n(num);
  if (n.size() > 4) n = "****";
  return "Thresholds for channel " + n + " = " + fixed_field(lower_uv, 6, 2) + "  " + fixed_field(upper_uv, 6, 2);
}

void fit_one_channel_threshold(int32_t c, int32_t* histogram, float& lower_uv, float& upper_uv, bool& fit_error,
                               float* params) {
  std::fill(histogram, histogram + n_bins, 0);
  int32_t bmin = 0, bmax = 0;
  if (n_samples > 100 && voltage_data.allocated() && c >= 1 && c <= voltage_data.upper(1)) {
    const int16_t* v = voltage_data.ptr(0, c);
    // Reads every fifth sample and leaves out 50 at both ends of the record; 101 samples give just
    // i = 50.
    for (int64_t i = 50; i <= int64_t(n_samples) - 51; i += 5) {
      int32_t x = v[i];
      if (x == 0) continue;
      // Plain division would put -3..3 all into bin 0. Here -1 and -4 go to bin -1 and -5 goes to
      // bin -2, so bins are four values wide on both sides.
      int32_t b = x >= 0 ? x / 4 : -((-x + 3) / 4);  // floor(x / 4)
      if (b < -1000 || b > 1000) continue;
      ++histogram[b + 1000];
      bmin = std::min(bmin, b);
      bmax = std::max(bmax, b);
    }
  }
  // Zeros were skipped: bin 0 holds three of its four values.
  histogram[1000] = int32_t(int64_t(histogram[1000]) * 4 / 3);

  FitData& fd = fit_data;
  // Both limits started at 0, so the range includes bin 0 and there is at least one point even
  // without data.
  int32_t np = bmax - bmin + 1;
  std::fill(fd.fit_x, fd.fit_x + max_fit_points, 0.0f);
  std::fill(fd.fit_y, fd.fit_y + max_fit_points, 0.0f);
  float ymax = 0.0f;
  for (int32_t b = bmin; b <= bmax; ++b) {
    int32_t k = b - bmin;
    fd.fit_y[k] = float(histogram[b + 1000]);
    fd.fit_x[k] = (4.0f * float(b) + 0.5f) * uv_per_bit;
    ymax = std::max(ymax, fd.fit_y[k]);
  }
  fd.fit_n_points = np;
  fd.fit_model = 4;

  float a[max_fit_parameters] = {};
  int32_t ia[max_fit_parameters] = {};
  // Starting values: the tallest bin as height, a centre near zero, and the channel's noise in µV
  // as width.
  a[0] = ymax;
  a[1] = 1.0f;
  a[2] = channel_noise[c] * uv_per_bit;
  ia[0] = ia[1] = ia[2] = 1;
  int32_t niter = 0;
  bool failed = false;
  lm_fit(a, ia, 3, 500, niter, failed);
  fit_error = failed;
  for (int i = 0; i < 3; ++i) params[i] = a[i];

  lower_uv = 0.0f;
  upper_uv = 0.0f;
  bool have_upper = false;
  float p1 = a[0], p2 = a[1], p3 = a[2];
  for (int32_t k = 0; k < np; ++k) {
    // An empty bin has no count to compare with, and would divide by zero below.
    if (fd.fit_y[k] <= 0.0f) continue;
    float x = fd.fit_x[k];
    float d = x - p2;
    float r = p1 * std::exp(-(d * d) / (2.0f * p3 * p3)) / fd.fit_y[k];
    // Written as a negation so that a NaN from a bad fit is rejected too. A prediction of 5
    // against a count of 60 gives 0.083 and passes.
    if (!(r <= 0.1f)) continue;
    // Bins run upward, so on the negative side the last hit, nearest zero, overwrites the earlier
    // ones, while the positive side must hold on to its first.
    if (x < 0.0f) lower_uv = x;
    if (x > 0.0f && !have_upper) {
      upper_uv = x;
      have_upper = true;
    }
  }
}

void fit_channel_thresholds() {
  ampdist_correct_truncation = false;
  int32_t n = std::min<int32_t>(n_channels, max_channels);
  if (n < 1) return;
  // Entry 0 is unused so that channel numbers index directly; p holds three parameters per
  // channel.
  std::vector<float> lower(size_t(n) + 1, 0.0f), upper(size_t(n) + 1, 0.0f), p(3 * (size_t(n) + 1), 0.0f);
  // Bytes rather than vector<bool>, whose packed bits would make threads writing neighbouring
  // channels race.
  std::vector<uint8_t> error(size_t(n) + 1, 0);
  // Channels are fitted independently (each thread has its own fit_data);
  // the last channel is fitted again in this thread so that the shared
  // histogram and this thread's fit_data end with its data.
#pragma omp parallel if (multi_threaded && n > 1)
  {
    std::vector<int32_t> hist(n_bins);
#pragma omp for schedule(dynamic, 1)
    for (int32_t c = 1; c < n; ++c) {
      bool e = false;
      fit_one_channel_threshold(c, hist.data(), lower[size_t(c)], upper[size_t(c)], e, &p[3 * size_t(c)]);
      error[size_t(c)] = e;
    }
  }
  {
    std::vector<int32_t> hist(n_bins);
    bool e = false;
    fit_one_channel_threshold(n, hist.data(), lower[size_t(n)], upper[size_t(n)], e, &p[3 * size_t(n)]);
    error[size_t(n)] = e;
    amplitude_histogram.fill(0);
    for (int32_t b = -1000; b <= 1000; ++b) amplitude_histogram[b] = hist[size_t(b + 1000)];
  }
  // Logged after the parallel loop, so the lines come in channel order.
  for (int32_t c = 1; c <= n; ++c) {
    if (!error[size_t(c)]) continue;
    platform::run_log_write("Fitting error on channel " + std::to_string(c));
    platform::run_log_write(list_real(p[3 * size_t(c)]) + " " + list_real(p[3 * size_t(c) + 1]) + " " +
                            list_real(p[3 * size_t(c) + 2]));
  }

  // Fill sides without a threshold with the mean of the others.
  double su = 0.0, sl = 0.0;
  int32_t nu = 0, nl = 0;
  for (int32_t c = 1; c <= n; ++c) {
    // 0 stands for a missing side. The sums are complete before anything is filled in, so filled
    // values do not enter the mean: 40, 0, 60 fills the gap with 50.
    if (upper[size_t(c)] != 0.0f) su += upper[size_t(c)], ++nu;
    if (lower[size_t(c)] != 0.0f) sl += lower[size_t(c)], ++nl;
  }
  bool replaced = false, fallback = false;
  for (int32_t c = 1; c <= n; ++c) {
    // No channel at all has a threshold on a side: that side falls back to
    // the variable threshold of the channel instead of a mean of nothing.
    float variable = threshold_noise_multiple * channel_noise[c] * uv_per_bit;
    if (upper[size_t(c)] == 0.0f) {
      replaced = true;
      if (nu > 0) {
        upper[size_t(c)] = float(su / nu);
      } else {
        // The absolute value fixes the side whatever the sign of the multiple: upper above zero,
        // lower below.
        upper[size_t(c)] = std::fabs(variable);
        fallback = true;
      }
    }
    if (lower[size_t(c)] == 0.0f) {
      replaced = true;
      if (nl > 0) {
        lower[size_t(c)] = float(sl / nl);
      } else {
        lower[size_t(c)] = -std::fabs(variable);
        fallback = true;
      }
    }
  }
  if (!replaced) {
    write_log_file_line("Channel thresholds");
  } else {
    const char* text = "Fixing some zero values derived from voltage shoulders";
    if (verbose_run_log) platform::run_log_write(text);
    write_log_file_line(text);
  }
  if (fallback)
    platform::run_log_write("No channel has an automatic threshold on one side; using the variable threshold there");

  for (int32_t c = 1; c <= n; ++c) {
    float u = upper[size_t(c)], l = lower[size_t(c)];
    // An upper threshold of 20.7 units is stored as 21.2 and truncates to 21; a lower one of -20.7
    // becomes -21.2 and truncates to -21.
    channel_upper_threshold[c] = u / uv_per_bit + 0.5f;
    channel_lower_threshold[c] = l / uv_per_bit - 0.5f;
    // Masked channels get thresholds as well; just their log line is left out.
    if (!channel_masked[c]) write_log_file_line(channel_threshold_line(c, l, u));
  }
}
