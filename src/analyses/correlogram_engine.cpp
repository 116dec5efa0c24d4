// Correlogram engine and search limits (spike-train analyses).
#include "analyses/correlogram_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analyses/correlogram_settings.h"
#include "analyses/event_times.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "numerics/edit_descriptors.h"
#include "numerics/small_conversions.h"
#include "platform/run_log.h"

namespace {

// Spans of the search limits are measured from every tenth event to every
// tenth event after it.
constexpr int32_t limit_sample_step = 10;
constexpr int32_t max_references = 20000;
// Estimated partner visits below which the reference loop runs on one thread.
constexpr double parallel_work_threshold = 2.0e6;
using LocalCounts = std::array<int32_t, 101>;

// Adds n to bin k when it lies in −50..50; the shared counts take atomic
// adds so that the threads of the reference loop may count together.
inline void add_to_bin(CorrelogramCounts& counts, int32_t k, int32_t n) {
  if (k < -50 || k > 50) return;
  int32_t& c = counts[k];
#pragma omp atomic
  c += n;
}

}  // namespace

int32_t get_search_limit_for_window(int32_t window_ms) {
  int64_t span_samples = int64_t(sampling_frequency) * window_ms / 1000;
  const int32_t n = n_events;
  const int32_t* t = event_time.data();
  int32_t limit = 0;
  // A window longer than the events' whole span has no event beyond it.
  if (n >= 2) {
    const auto [lo, hi] = std::minmax_element(t + 1, t + n + 1);
    if (int64_t(*hi) - int64_t(*lo) <= span_samples) return 0;
  }
  int32_t n_refs = n < 1 ? 0 : (n - 1 + limit_sample_step - 1) / limit_sample_step;  // r = 1, 11, ... < n
#pragma omp parallel for schedule(static) reduction(max : limit) if (multi_threaded && n_refs > 1000)
  for (int32_t ri = 0; ri < n_refs; ++ri) {
    int32_t r = 1 + ri * limit_sample_step;
    for (int64_t q = int64_t(r) + 1; q <= n; q += limit_sample_step) {
      if (int64_t(t[q]) - t[r] > span_samples) {
        limit = std::max(limit, int32_t(q - r));
        break;
      }
    }
  }
  return limit;
}

int32_t correlogram_bin(float d, float w) {
  float k = std::trunc((std::fabs(d) + w / 2.0f) / w);
  if (!(k <= 1.0e6f)) return 1000000;  // far outside; also NaN
  int32_t b = int32_t(k);
  return d < 0.0f ? -b : b;
}

int32_t correlogram_search_window(float w) {
  for (int i = 1; i <= 3; ++i)
    if (w == correlogram_binwidths[size_t(i)]) return int32_t(1.5f * float(cc_search_limits[size_t(i)]) + 50.0f);
  return proportional_search_window(w);
}

int32_t proportional_search_window(float w) {
  float w3 = correlogram_binwidths[3];
  if (!(w3 > 0.0f)) return 50;
  float scaled = std::trunc(w * (float(cc_search_limits[3]) / w3));
  float m = 50.0f + 1.5f * scaled;
  if (!(m < 2.0e9f)) return 2000000000;
  return int32_t(m);
}

void get_search_limits_for_cc() {
  const bool many = n_events > 1000000;
  if (many) platform::run_log_write("Getting search limits for cross-correlation ...");
  for (int i = 1; i <= 3; ++i)
    cc_search_limits[size_t(i)] =
        get_search_limit_for_window(trunc_to_int(50.0f * correlogram_binwidths[size_t(i)]));  // saturates
  if (many) platform::run_log_extend_last_line(" done");
}

void cross_correlate_event_lists(std::span<const int32_t> list_a, std::span<const int32_t> list_b, bool same,
                                 float w, int32_t m, CorrelogramCounts& counts) {
  counts.fill(0);
  if (!(w > 0.0f) || sampling_frequency <= 0) return;
  const int64_t n_a = int64_t(list_a.size()), n_b = int64_t(list_b.size());
  const int64_t n = n_a + n_b;
  if (n == 0) return;
  const int64_t stride = n / max_references + 1;
  const int64_t n_refs = (n + stride - 1) / stride;
  const float f = 1000.0f / float(sampling_frequency);
  const int32_t* t = event_time.data();
  const int64_t last_event = n_events;

  // Partners of reference e: the events of `other` after e, up to e + m,
  // counted into `into` (a thread's own counts).
  auto count_partners = [&](int32_t e, std::span<const int32_t> other, bool reference_first, LocalCounts& into) {
    int64_t upper = std::min<int64_t>(int64_t(e) + m, last_event);
    auto it = std::upper_bound(other.begin(), other.end(), e);
    for (; it != other.end() && *it <= upper; ++it) {
      int32_t j = *it;
      float d = float(reference_first ? t[j] - t[e] : t[e] - t[j]) * f;
      int32_t k = correlogram_bin(d, w);
      if (k >= -50 && k <= 50) into[size_t(k + 50)] += 1;
    }
  };
  auto count_references = [&](int64_t first, int64_t last, LocalCounts& into) {
    for (int64_t ri = first; ri < last; ++ri) {
      int64_t p = ri * stride;
      bool of_a = p < n_a;
      int32_t e = of_a ? list_a[size_t(p)] : list_b[size_t(p - n_a)];
      // Reference of a: partners of b follow it. Reference of b: partners
      // of a, counted as a before b. One unit: both.
      if (of_a || same) count_partners(e, list_b, true, into);
      if (!of_a || same) count_partners(e, list_a, false, into);
    }
  };

  // The partners a reference meets, roughly: the other unit's share of the
  // m events after it. Short scans cost less than starting threads.
  const double share = double(std::max(n_a, n_b)) / double(std::max<int64_t>(last_event, 1));
  const double work = double(n_refs) * (1.0 + 2.0 * share * double(m));
  if (multi_threaded && work > parallel_work_threshold) {
    // Each thread counts its share of the references on its own counts,
    // then adds them to the shared ones atomically: integer sums, so the
    // counts equal the serial ones whatever the number of threads.
#pragma omp parallel
    {
      LocalCounts local{};
#pragma omp for schedule(static)
      for (int64_t ri = 0; ri < n_refs; ++ri) count_references(ri, ri + 1, local);
      for (int32_t k = -50; k <= 50; ++k) add_to_bin(counts, k, local[size_t(k + 50)]);
    }
  } else {
    LocalCounts local{};
    count_references(0, n_refs, local);
    for (int32_t k = -50; k <= 50; ++k) counts[k] = local[size_t(k + 50)];
  }
  if (stride > 1)
    for (int32_t k = -50; k <= 50; ++k) counts[k] = int32_t(int64_t(counts[k]) * stride);
}

void cross_correlate(int32_t a, int32_t b, CorrelogramCounts& counts) {
  counts.fill(0);
  float w = correlogram_binwidth;
  if (!(w > 0.0f)) return;
  if (event_times_from_time_stamps()) {
    cross_correlate_time_stamps(a, b, counts);
    return;
  }
  std::vector<int32_t> list_a, list_b;
  list_cluster_events(a, list_a);
  if (a == b) {
    cross_correlate_event_lists(list_a, list_a, true, w, correlogram_search_window(w), counts);
  } else {
    list_cluster_events(b, list_b);
    cross_correlate_event_lists(list_a, list_b, false, w, correlogram_search_window(w), counts);
  }
}

void cross_correlate_time_lists(std::span<const int64_t> ta, std::span<const int64_t> tb, bool same, int32_t weight,
                                float w, CorrelogramCounts& counts) {
  counts.fill(0);
  if (!(w > 0.0f)) return;
  const int64_t window = int64_t(50.0f * w);
  const int64_t n_b = int64_t(tb.size());
  // A pair of spikes: b at tb(j) after (or before) a at ta(i).
  auto count = [&](int64_t x, int64_t y) {
    const int64_t d = y - x;
    if (d == 0 && same) return;
    if (d > window || d < -window) return;
    add_to_bin(counts, correlogram_bin(float(d), w), weight);
  };
  int64_t q = 0;  // pivot, 1-based into tb (0: before the first)
  for (size_t i = 0; i < ta.size(); ++i) {
    const int64_t x = ta[i];
    int64_t g = q;
    while (g >= 1 && x - tb[size_t(g - 1)] <= window) {
      count(x, tb[size_t(g - 1)]);
      --g;
    }
    int64_t f = q + 1;
    while (f <= n_b && tb[size_t(f - 1)] - x <= window) {
      count(x, tb[size_t(f - 1)]);
      ++f;
    }
    q = (g + f) / 2;
  }
  for (auto* list : {&ta, &tb})
    for (size_t i = 0; i + 1 < list->size(); ++i) {
      const int64_t step = (*list)[i + 1] - (*list)[i];
      if (step < 0) platform::run_log_write(list_directed("Events out of order", int64_t(i + 1), step));
    }
}

int32_t correlogram_pair_weight(int32_t a, int32_t b) { return a == b && !event_times_from_time_stamps() ? 2 : 1; }

namespace {

// The whole-millisecond time stamps of the events of a and of b, in event
// order (a unit's events in both lists when a = b).
void time_stamp_lists(int32_t a, int32_t b, std::vector<int64_t>& ta, std::vector<int64_t>& tb) {
  ta.clear();
  tb.clear();
  for (int32_t i = 1; i <= n_events; ++i) {
    int32_t k = event_cluster[i];
    if (k != a && k != b) continue;
    const int64_t ms = event_record_time_stamp_ms(i);
    if (k == a) ta.push_back(ms);
    if (k == b) tb.push_back(ms);
  }
}

}  // namespace

void cross_correlate_time_stamps(int32_t a, int32_t b, CorrelogramCounts& counts) {
  std::vector<int64_t> ta, tb;
  time_stamp_lists(a, b, ta, tb);
  cross_correlate_time_lists(ta, tb, a == b, 1, correlogram_binwidth, counts);
}

void cross_correlate_time_stamps_all_pairs(int32_t a, int32_t b, CorrelogramCounts& counts) {
  counts.fill(0);
  const float w = correlogram_binwidth;
  if (!(w > 0.0f)) return;
  std::vector<int64_t> ta, tb;
  time_stamp_lists(a, b, ta, tb);
  const int64_t window = int64_t(50.0f * w);
  for (int64_t x : ta)
    for (int64_t y : tb) {
      const int64_t d = y - x;
      if ((d == 0 && a == b) || d > window || d < -window) continue;
      add_to_bin(counts, correlogram_bin(float(d), w), 1);
    }
}
