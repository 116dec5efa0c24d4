// Templates of the clusters read from a NEV file. Reads the event list and
// n_clusters; writes the run log and, through the template stage, the
// templates, template channels and positions.
#include "formats/nev_templates.h"

#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"

void make_nev_cluster_templates() {
  std::vector<int64_t> count(size_t(n_clusters) + 1, 0);
  for (int32_t i = 1; i <= n_events; ++i) {
    int32_t k = event_cluster[i];
    if (k >= 1 && k <= n_clusters) ++count[size_t(k)];
  }
  for (int32_t k = 1; k <= n_clusters; ++k)
    if (count[size_t(k)] == 0) platform::run_log_write("Warning: No events in cluster " + std::to_string(k));
  // An empty cluster gets no template; its position stays (0, 0). The
  // reader has built the channel distances the template channels need.
  if (n_clusters > 0) make_all_templates();
}
