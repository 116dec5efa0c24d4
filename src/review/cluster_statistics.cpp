// Cluster statistics services: overlapping partners, channel noise in
// peak-to-peak terms, the worst overlap of a cluster.
#include "review/cluster_statistics.h"

#include <algorithm>
#include <cmath>

#include "core/cluster_arrays.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "templates/template_measures.h"

void count_overlapping_clusters(int32_t& count) { count = count_overlapping_clusters_of(current_cluster); }

int32_t count_overlapping_clusters_of(int32_t k) {
  int32_t count = 0;
  // With fewer than two clusters there is no pair to test.
  if (n_clusters < 2 || k < 1 || k > n_clusters) return 0;
  for (int32_t j = 1; j <= n_clusters; ++j) {
    if (j == k) continue;
    if (!pair_is_distinct(cluster_pair_index(k, j, n_clusters))) ++count;
  }
  return count;
}

void channel_noise_peak_to_peak(int32_t ch, float& noise, bool& failed) {
  // Set first, so that each early return below reports failure without touching noise.
  failed = true;
  if (!continuous_recording || ch < 1 || ch > n_channels || n_samples < 1 || sampling_frequency <= 0) return;
  if (!voltage_data.allocated() || voltage_data.upper(1) < ch || voltage_data.upper(0) < n_samples) return;
  const float fs = float(sampling_frequency);
  // The window ends become sample offsets from the centre, truncated toward zero. At 25000 Hz a
  // window from -0.5 to 1.0 ms gives a = -12 and b = 25, a stretch of 38 samples.
  const int64_t a = int64_t(template_window_start_ms * fs / 1000.0f);
  const int64_t b = int64_t(fs * template_window_end_ms / 1000.0f);
  // A stretch no longer than the record guarantees 1 - a <= n_samples - b, so the two clamps in
  // the loop cannot work against each other.
  if (b < a || b - a + 1 > n_samples) return;
  // The spread of the stretches; a record shorter than the spread keeps
  // every stretch inside 1..n_samples.
  const int64_t step = std::max<int64_t>(0, (int64_t(n_samples) - 5000) / 1000);
  const int16_t* row = voltage_data.ptr(1, ch) - 1;  // row[s] = sample s
  int64_t sum = 0, counted = 0;
  for (int64_t i = 0; i <= 999; ++i) {
    // With 1005000 samples step is 1000, and the centres run from 1000 to 1000000.
    int64_t centre = 1000 + i * step;
    centre = std::min<int64_t>(centre, int64_t(n_samples) - b);
    centre = std::max<int64_t>(centre, 1 - a);
    int32_t largest = -10000, smallest = 10000;
    for (int64_t s = centre + a; s <= centre + b; ++s) {
      largest = std::max<int32_t>(largest, row[s]);
      smallest = std::min<int32_t>(smallest, row[s]);
    }
    int32_t pp = largest - smallest;
    if (pp == 0) continue;
    sum += pp;
    ++counted;
  }
  if (counted == 0) return;
  // The mean is in raw voltage steps until uv_per_bit turns it into µV.
  noise = float(sum) / float(counted) * uv_per_bit;
  failed = false;
}

float largest_pair_overlap(int32_t k) {
  float overlap = -1.0e10f;
  if (k < 1 || k > n_clusters) return overlap;
  const int64_t stored = pair_capacity();
  for (int32_t j = 1; j <= n_clusters; ++j) {
    if (j == k) continue;
    int64_t p = cluster_pair_index(k, j, n_clusters);
    // Pairs beyond the storage or beyond the number of pairs in use hold no overlap to compare.
    if (p < 1 || p >= stored || p > n_bw_pairs) continue;
    overlap = std::max(overlap, pair_overlap[p]);
  }
  return overlap;
}

void max_pair_overlap(int32_t k, float& overlap) { overlap = std::max(0.0f, largest_pair_overlap(k)); }

void compute_cluster_snrs() {
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) {
    // The first channel in the list is the main one; 0 stands for none and leaves failed true
    // below.
    const int32_t h = n_template_channels[k] > 0 ? template_channels(k, 1) : 0;
    float noise = 0.0f;
    bool failed = true;
    if (h >= 1 && h <= n_channels) channel_noise_peak_to_peak(h, noise, failed);
    // Written as a negated test so that a NaN noise also gives -1, and the division never sees
    // zero. With uv_per_bit 0.5, a template peak-to-peak of 200 and noise of 25 µV, the S/N is 4.
    if (failed || !(noise > 0.0f))
      cluster_snr[k] = -1.0f;
    else
      cluster_snr[k] = uv_per_bit * template_peak_to_peak(k) / noise;
  }
}
