// Autocorrelation of the noise by channel distance and lag, and the noise
// of the longest event-free stretch.
#include "persistence/noise_statistics.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analyses/analysis_graphs.h"
#include "conditioning/recording_filters.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "detection/detection_settings.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "persistence/export_files.h"
#include "persistence/test_noise.h"
#include "platform/file_writer.h"
#include "platform/platform.h"

namespace {

// Measures how the noise of channel pairs is related, over the whole record by distance and lag,
// and inside the longest gap between events. spatiotemporal_correlation does the sums for the
// first measure, and spatiotemporal_noise_autocorrelation turns its result into a log table, a
// text file and a graph; longest_event_free_interval finds its gap first and reports to the run
// log only. Both measures group pairs with pairs_by_distance, leave out masked samples and add
// products in 128-bit integers. Channel pointers are moved back by one so that samples count from
// 1.
struct ChannelPair {
  int32_t a = 0, b = 0, bin = 0;  // bin 1..30
};

// The pairs a <= b of channels 1..n_channels within 30 bins of 50 µm.
std::vector<ChannelPair> pairs_by_distance() {
  std::vector<ChannelPair> pairs;
  for (int32_t a = 1; a <= n_channels; ++a)
    for (int32_t b = a; b <= n_channels; ++b) {
      const float d = conditioning_channel_distance(a, b);
      // Bins include their lower edge: 0 and 49.9 µm give bin 1, 50 gives bin 2, 1450 gives bin
      // 30, and 1500 gives 31 and is dropped. The range is tested on the float, before the
      // conversion to an integer.
      const float j = std::trunc(d / 50.0f + 1.0f);
      if (j >= 1.0f && j <= float(st_distance_bins)) pairs.push_back({a, b, int32_t(j)});
    }
  return pairs;
}

// The measures index channel pointers directly, so both array bounds must reach the counts used in
// the loops.
bool record_present() {
  return voltage_data.allocated() && n_channels >= 1 && n_samples >= 1 && voltage_data.upper(0) >= n_samples &&
         voltage_data.upper(1) >= n_channels;
}

using Wide = __int128;

}  // namespace

bool spatiotemporal_correlation(SpatiotemporalCorrelation& r, std::string& why) {
  // The counts are added to further down, so they must start at zero; a failed call also leaves
  // the result empty.
  r = {};
  if (!record_present()) {
    why = "No voltage data in memory";
    return false;
  }
  const std::vector<ChannelPair> pairs = pairs_by_distance();
  std::vector<const int16_t*> v(size_t(n_channels) + 1);
  for (int32_t c = 1; c <= n_channels; ++c) v[size_t(c)] = voltage_data.ptr(1, c) - 1;  // v[c][i] is sample i
  const int64_t n = n_samples;
  // The last sample taken: the one after which bin 1 holds more than the
  // limit of lag-0 products (a cheap serial count fixes it, so that the
  // sums below may be shared among threads and still stop at the same place).
  int64_t last = n;
  {
    int64_t zero_lag = 0;
    for (int64_t i = 1; i <= n; ++i) {
      // A masked sample on channel 1 drops that moment for all pairs. The summing loop makes the
      // same test; the two must agree, or the stopping place would not match the products summed.
      if (v[1][i] == masked_sample) continue;
      for (const ChannelPair& p : pairs)
        if (p.bin == 1 && v[size_t(p.a)][i] != masked_sample && v[size_t(p.b)][i] != masked_sample) ++zero_lag;
      // Tested after all pairs of a sample, so the last sample is taken whole. With 4 unmasked
      // products per sample and a limit of 800,000,000, it stops at sample 200,000,001.
      if (zero_lag > noise_ac_product_limit) {
        last = i;
        break;
      }
    }
  }
  std::array<std::array<Wide, st_lags>, st_distance_bins> sum{};
  // A product is at most 2^30, so one pair adds at most 2^38 per lag in a block, which leaves room
  // for 2^24 pairs.
  constexpr int64_t block = 256;  // int64 partial sums cannot overflow within a block
  const int64_t n_blocks = (last + block - 1) / block;
#pragma omp parallel if (multi_threaded && n_blocks > 1)
  {
    // Each thread adds into its own arrays. Integer sums do not depend on the order of addition,
    // so the merge gives the same totals for any division of the blocks.
    std::array<std::array<Wide, st_lags>, st_distance_bins> my_sum{};
    std::array<std::array<int64_t, st_lags>, st_distance_bins> my_count{};
    std::array<std::array<int64_t, st_lags>, st_distance_bins> part{};
#pragma omp for schedule(dynamic, 4)
    for (int64_t b = 0; b < n_blocks; ++b) {
      for (auto& row : part) row.fill(0);
      // With last = 600 the blocks cover 1..256, 257..512 and 513..600.
      const int64_t i0 = b * block + 1, i1 = std::min(last, (b + 1) * block);
      for (int64_t i = i0; i <= i1; ++i) {
        if (v[1][i] == masked_sample) continue;
        // The limit is the record's end n, not last: the second sample of a product may lie beyond
        // the stopping place. At i = n only lag 0 remains.
        const int64_t lags = std::min<int64_t>(st_lags, n - i + 1);
        for (const ChannelPair& p : pairs) {
          const int16_t x = v[size_t(p.a)][i];
          if (x == masked_sample) continue;
          const int16_t* w = v[size_t(p.b)] + i;
          auto& s = part[size_t(p.bin - 1)];
          auto& c = my_count[size_t(p.bin - 1)];
          for (int64_t k = 0; k < lags; ++k) {
            if (w[k] == masked_sample) continue;
            s[size_t(k)] += int64_t(x) * w[k];
            ++c[size_t(k)];
          }
        }
      }
      for (int32_t j = 0; j < st_distance_bins; ++j)
        for (int32_t k = 0; k < st_lags; ++k) my_sum[size_t(j)][size_t(k)] += part[size_t(j)][size_t(k)];
    }
#pragma omp critical(spatiotemporal_sums)
    for (int32_t j = 0; j < st_distance_bins; ++j)
      for (int32_t k = 0; k < st_lags; ++k) {
        sum[size_t(j)][size_t(k)] += my_sum[size_t(j)][size_t(k)];
        r.count[size_t(j)][size_t(k)] += my_count[size_t(j)][size_t(k)];
      }
  }
  for (int32_t j = 0; j < st_distance_bins; ++j)
    for (int32_t k = 0; k < st_lags; ++k)
      if (r.count[size_t(j)][size_t(k)] > 0)
        r.value[size_t(j)][size_t(k)] = double(sum[size_t(j)][size_t(k)]) / double(r.count[size_t(j)][size_t(k)]);
  const double zero = r.value[0][0];
  // Bin 1 at lag 0 is the divisor for every value, so an empty or zero mean must be caught here.
  if (r.count[0][0] == 0 || zero == 0.0) {
    why = r.count[0][0] == 0 ? "Every sample is masked: no autocorrelation"
                             : "The unmasked samples are all zero: no autocorrelation";
    r = {};
    return false;
  }
  // A mean of 20 against a bin 1 lag-0 mean of 50 becomes 40; that reference entry itself becomes
  // 100.
  for (auto& row : r.value)
    for (double& x : row) x *= 100.0 / zero;
  // Searched from the top, so empty bins below the highest filled one still count and are reported
  // with value 0.
  for (int32_t j = st_distance_bins; j >= 1; --j)
    if (r.count[size_t(j - 1)][0] > 0) {
      r.n_bins = j;
      break;
    }
  return true;
}

bool spatiotemporal_noise_autocorrelation() {
  SpatiotemporalCorrelation r;
  std::string why;
  if (!spatiotemporal_correlation(r, why)) {
    platform::message_box(why, "Spatiotemporal autocorrelation", platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  std::string text;
  for (int32_t j = 1; j <= r.n_bins; ++j) {
    const auto& v = r.value[size_t(j - 1)];
    const auto& c = r.count[size_t(j - 1)];
    platform::run_log_write(format_i((j - 1) * 50, 6) + "  " + format_f(v[0], 8, 2) + "  " + format_f(v[1], 8, 2) +
                            "  " + format_i(c[0], 12) + format_i(c[1], 12));
    for (double x : v) text += format_f(x, 8, 2);
    text += "\r\n";
  }
  namespace fs = std::filesystem;
  const std::string folder = recording_folder();
  const std::string path = (folder.empty() ? fs::path("ST-autocorrelation.txt")
                                           : fs::path(folder) / "ST-autocorrelation.txt")
                               .string();
  std::string error;
  // Written before the graph is touched: a failed save leaves the current graph as it was.
  if (!platform::write_file(path, text, error)) {
    platform::run_log_write(error);
    platform::message_box("Failed to save file " + path + "\n" + error, "Spatiotemporal autocorrelation",
                          platform::mb_ok | platform::mb_icon_warning);
    return false;
  }
  platform::run_log_write("Data saved in file " + path);
  init_graph_defaults();
  graph_state.graph_n_sets = 0;
  std::vector<float> x(size_t(r.n_bins)), y(size_t(r.n_bins));
  // One curve per lag, in sets 1 to 5; each bin is plotted at its lower edge, 0, 50, 100 µm and so
  // on.
  for (int32_t lag = 0; lag < 5; ++lag) {
    for (int32_t j = 1; j <= r.n_bins; ++j) {
      x[size_t(j - 1)] = float((j - 1) * 50);
      y[size_t(j - 1)] = float(r.value[size_t(j - 1)][size_t(lag)]);
    }
    fill_graph_set(lag + 1, x, y, {.symbol_type = 0, .line_colour = lag + 1, .line_style = 1, .line_width = 1});
  }
  set_graph_titles("Distance (microns)", "Correlation", 4.5f, 2.8f);
  return lay_out_and_draw_graph(600, 400);
}

EventFreeInterval find_longest_event_free_interval() {
  EventFreeInterval gap;
  if (n_events < 2) return gap;
  // A sorted copy, because neighbours in the event list need not be neighbours in time; the list
  // itself keeps its order.
  std::vector<int32_t> t(static_cast<size_t>(n_events));
  for (int32_t i = 1; i <= n_events; ++i) t[size_t(i - 1)] = event_time[i];
  std::sort(t.begin(), t.end());
  // The strict comparison keeps the first of equal gaps: times 100, 100, 400, 700 give 100 to 400.
  // If all events share one time, the gap stays 0.
  for (size_t i = 1; i < t.size(); ++i)
    if (int64_t(t[i]) - t[i - 1] > int64_t(gap.end) - gap.start) gap = {t[i - 1], t[i]};
  return gap;
}

double longest_event_free_interval() {
  const EventFreeInterval gap = find_longest_event_free_interval();
  if (gap.samples() <= 0 || sampling_frequency <= 0) return 0.0;
  const double seconds = double(gap.samples()) / double(sampling_frequency);
  if (gap.start <= 49 || gap.end <= 49 || !record_present()) return seconds;
  // Event times may lie beyond the record, so the gap is cut to it; if nothing remains, the loops
  // add nothing and the percentages are 0.
  const int64_t t0 = std::max<int64_t>(gap.start, 1), t1 = std::min<int64_t>(gap.end, n_samples);
  current_channel = 1;
  platform::run_log_write(list_directed("t free=", seconds));
  const int16_t* v1 = voltage_data.ptr(1, 1) - 1;
  std::array<Wide, 30> lag_sum{};
  // These are sums, not means, so longer lags have fewer products: samples 1000 to 1099 give 100
  // at lag 0 and 71 at lag 29 when none is masked.
  for (int32_t k = 0; k < 30; ++k)
    for (int64_t i = t0; i + k <= t1; ++i)
      if (v1[i] != masked_sample && v1[i + k] != masked_sample) lag_sum[size_t(k)] += int64_t(v1[i]) * v1[i + k];
  for (int32_t k = 0; k < 30; ++k) {
    const double pct = lag_sum[0] != 0 ? double(lag_sum[size_t(k)]) * 100.0 / double(lag_sum[0]) : 0.0;
    platform::run_log_write(format_i(k, 4) + format_f(pct, 10, 2));
  }
  std::array<Wide, st_distance_bins> bin_sum{};
  std::array<int64_t, st_distance_bins> bin_count{};
  for (const ChannelPair& p : pairs_by_distance()) {
    const int16_t* a = voltage_data.ptr(1, p.a) - 1;
    const int16_t* b = voltage_data.ptr(1, p.b) - 1;
    for (int64_t i = t0; i <= t1; ++i)
      if (a[i] != masked_sample && b[i] != masked_sample) {
        bin_sum[size_t(p.bin - 1)] += int64_t(a[i]) * b[i];
        ++bin_count[size_t(p.bin - 1)];
      }
  }
  // Bins hold different numbers of pairs, so means are compared here; an empty bin gives 0. The
  // index is 0-based, mean(0) being bin 1.
  auto mean = [&](int32_t j) {
    return bin_count[size_t(j)] > 0 ? double(bin_sum[size_t(j)]) / double(bin_count[size_t(j)]) : 0.0;
  };
  for (int32_t j = 0; j < st_distance_bins; ++j) {
    const double pct = mean(0) != 0.0 ? mean(j) * 100.0 / mean(0) : 0.0;
    platform::run_log_write(format_i(j * 50, 6) + format_f(pct, 10, 2) + format_i(bin_count[size_t(j)], 12));
  }
  return seconds;
}
