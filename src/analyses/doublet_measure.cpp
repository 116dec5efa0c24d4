// Doublet pair measure (spike-train analyses).
#include "analyses/doublet_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analyses/analysis_services.h"
#include "analyses/event_times.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/recording_model.h"
#include "templates/template_measures.h"

// Counts how often b fires after a against before a within w ms, relative to the event count of
// the unit with the smaller template. A positive result means that the smaller unit tends to
// follow the larger. NaN marks times taken from time stamps.
float doublet_measure(int32_t a, int32_t b, float w) {
  if (event_times_from_time_stamps()) return std::numeric_limits<float>::quiet_NaN();
  if (sampling_frequency <= 0) return 0.0f;
  float reach = float(n_clusters * 50) * w / 1000.0f;
  // With 20 clusters and w = 100 the reach is 100 positions; w = 10 gives 10, raised to 50. The
  // cap keeps the float within what the conversion can hold.
  int64_t m = std::max<int64_t>(50, reach < 2.0e9f ? int64_t(reach) : int64_t(2000000000));
  const float f = 1000.0f / float(sampling_frequency);

  std::vector<int32_t> list_a, list_b;
  list_cluster_events(a, list_a);
  list_cluster_events(b, list_b);
  const int32_t* t = event_time.data();
  int64_t after = 0, before = 0;
  // Partners of e: b's events within m list positions either side.
  auto first = list_b.begin();
  for (int32_t e : list_a) {
    // The search resumes from the last start, which is right only while both lists ascend.
    first = std::lower_bound(first, list_b.end(), int64_t(e) - m,
                             [](int32_t x, int64_t v) { return int64_t(x) < v; });
    for (auto it = first; it != list_b.end() && int64_t(*it) <= int64_t(e) + m; ++it) {
      float d = float(t[*it] - t[e]) * f;
      if (std::fabs(d) > w) continue;
      // Lags within 1 ms either way count for neither side; at 25000 Hz, 20 samples are 0.8 ms and
      // are ignored.
      if (d > 1.0f) ++after;
      if (d < -1.0f) ++before;
    }
  }

  int32_t ma = unit_main_channel(a), mb = unit_main_channel(b);
  float pa = ma > 0 ? template_channel_peak_to_peak(a, ma) : 0.0f;
  float pb = mb > 0 ? template_channel_peak_to_peak(b, mb) : 0.0f;
  int32_t n = pa <= pb ? int32_t(list_a.size()) : int32_t(list_b.size());
  if (n == 0) return 0.0f;
  float v = float(after - before) / float(n);
  // The sign turns when b has the larger template; flat templates keep v.
  if (pa + pb != 0.0f && (pa - pb) / (pa + pb) < 0.0f) return -v;
  return v;
}
