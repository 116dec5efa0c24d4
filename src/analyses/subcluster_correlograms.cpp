// Subcluster correlograms (spike-train analyses).
#include "analyses/subcluster_correlograms.h"

#include <algorithm>
#include <vector>

#include "analyses/correlogram_settings.h"
#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"

// Counts and correlates the events of current_cluster by their subcluster label.
// cross_correlate_subclusters clears the counts, then either hands over to the time-stamp method
// or pairs each listed event with later ones inside a window of event numbers. The time-stamp
// method collects one list of times per label and leaves the pairing to
// cross_correlate_time_lists.
int32_t count_subcluster_events(int32_t s) {
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == current_cluster && sub_cluster_assignments[i] == s) ++n;
  return n;
}

void cross_correlate_subclusters(int32_t s1, int32_t s2, CorrelogramCounts& counts) {
  counts.fill(0);
  const float w = correlogram_binwidth;
  // Without a usable bin width or sampling rate the counts stay cleared; the negated test also
  // catches a NaN.
  if (!(w > 0.0f) || sampling_frequency <= 0) return;
  if (event_times_from_time_stamps()) {
    cross_correlate_subcluster_time_stamps(s1, s2, counts);
    return;
  }
  std::vector<int32_t> list;
  list_cluster_events(current_cluster, list);
  // The unit correlogram's window, margin included, so that a preset whose
  // limit is 0 still searches 50 events.
  const int64_t m = correlogram_search_window(w);
  // Milliseconds per sample: at 25,000 Hz it is 0.04, so 50 samples make 2 ms.
  const float f = 1000.0f / float(sampling_frequency);
  const int32_t* t = event_time.data();
  const int16_t* label = sub_cluster_assignments.data();
  const int64_t n = int64_t(list.size());
  const int64_t last_event = n_events;

#pragma omp parallel for schedule(static) if (multi_threaded && n > 64)
  // Threads share nothing they write except counts, whose increments are atomic. Starting q after
  // p meets each pair once and keeps an event from pairing with itself.
  for (int64_t p = 0; p < n; ++p) {
    int32_t e = list[size_t(p)];
    int32_t c = label[e];
    if (c != s1 && c != s2) continue;
    // The window counts events of all clusters, not just listed ones: event 1000 with m = 50
    // reaches up to 1050. The inner loop ends at the first entry beyond it, which relies on the
    // list ascending.
    int64_t upper = std::min<int64_t>(int64_t(e) + m, last_event);
    for (int64_t q = p + 1; q < n && list[size_t(q)] <= upper; ++q) {
      int32_t j = list[size_t(q)];
      int32_t cj = label[j];
      if (c == s1 && cj == s2) {
        // The interval is the time of s2 less that of s1, so s2 firing later lands at positive k.
        int32_t k = correlogram_bin(float(t[j] - t[e]) * f, w);
        if (k >= -50 && k <= 50) {
          int32_t& slot = counts[k];
#pragma omp atomic
          slot += 1;
        }
      }
      // Not an else: for a single label both tests hold, and the pair is entered at both signs.
      if (c == s2 && cj == s1) {
        int32_t k = correlogram_bin(float(t[e] - t[j]) * f, w);
        if (k >= -50 && k <= 50) {
          int32_t& slot = counts[k];
#pragma omp atomic
          slot += 1;
        }
      }
    }
  }
}

void cross_correlate_subcluster_time_stamps(int32_t s1, int32_t s2, CorrelogramCounts& counts) {
  std::vector<int64_t> ta, tb;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] != current_cluster) continue;
    int32_t c = sub_cluster_assignments[i];
    if (c != s1 && c != s2) continue;
    const int64_t ms = event_record_time_stamp_ms(i);
    // Two separate tests, so that with one label the same times go into both lists.
    if (c == s1) ta.push_back(ms);
    if (c == s2) tb.push_back(ms);
  }
  // Coincidences of two different labels count; only one label's own
  // same-millisecond pairs (self-pairs among them) are skipped.
  cross_correlate_time_lists(ta, tb, s1 == s2, 1, correlogram_binwidth, counts);
}
