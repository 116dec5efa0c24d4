// Units of a recording file as clusters, their templates, and the centre
// channels that the unit-writing exports group clusters by. Reads and writes
// the event list's cluster numbers, n_clusters, current_cluster and the unit
// comments; builds the clusters' templates, channel lists and positions
// through the template stage.
#include "formats/file_clusters.h"

#include <algorithm>
#include <unordered_map>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "platform/platform.h"
#include "templates/cluster_refresh.h"

void make_clusters_from_units(const std::vector<int32_t>& unit, const std::vector<int32_t>& column,
                              const std::vector<int64_t>& offset) {
  n_clusters = 0;
  clear_unit_comments();
  const int64_t n = std::min<int64_t>(n_events, int64_t(std::min(unit.size(), column.size())));
  // The (column, unit) pairs that occur, in column order then unit order:
  // the stacked numbering with its empty numbers taken out.
  std::vector<int64_t> keys;
  for (int64_t i = 0; i < n; ++i)
    if (unit[size_t(i)] > 0) keys.push_back((int64_t(column[size_t(i)]) << 32) | int64_t(unit[size_t(i)]));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  // The numbers of the file's own numbering that occur. Without offsets
  // given, each column's units follow the highest unit of the columns
  // before it.
  std::vector<int64_t> numbers;
  {
    int64_t stacked = 0, previous_column = -1, highest = 0;
    for (int64_t key : keys) {
      const int64_t col = key >> 32, u = key & 0xFFFFFFFF;
      int64_t base = 0;
      if (!offset.empty()) {
        base = (col >= 0 && col < int64_t(offset.size())) ? offset[size_t(col)] : 0;
      } else {
        if (col != previous_column) stacked += highest, highest = 0;
        highest = u;  // keys come in unit order within a column
        base = stacked;
      }
      previous_column = col;
      numbers.push_back(base + u);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // Each number below the largest that no event has was an empty cluster;
  // as each goes, the numbers above it move down by one.
  platform::CappedRunLogLines deleted;
  int64_t kept = 0, previous = 0;
  for (int64_t number : numbers) {
    if (number < 1) continue;
    for (int64_t gap = number - previous - 1; gap > 0; --gap) {
      if (deleted.count >= deleted.limit) {
        deleted.count += gap;  // beyond the lines written, only counted
        break;
      }
      if (deleted.take()) platform::run_log_write("deleting cluster " + std::to_string(kept + 1));
    }
    ++kept;
    previous = number;
  }
  deleted.finish("empty clusters deleted");

  int64_t left_unsorted = 0;
  for (int64_t i = 0; i < n; ++i) {
    int32_t c = 0;
    if (unit[size_t(i)] > 0) {
      int64_t key = (int64_t(column[size_t(i)]) << 32) | int64_t(unit[size_t(i)]);
      int64_t rank = (std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()) + 1;
      if (rank <= max_clusters) {
        c = int32_t(rank);
      } else {
        ++left_unsorted;
      }
    }
    event_cluster[i + 1] = c;
  }
  if (left_unsorted > 0)
    platform::run_log_write(std::to_string(left_unsorted) + " events of units beyond the limit of " +
                            std::to_string(max_clusters) + " clusters left in no cluster");
  n_clusters = int32_t(std::min<int64_t>(int64_t(keys.size()), max_clusters));
  current_cluster = 1;
}

void make_read_cluster_templates() {
  // The template length in points follows this recording's sampling rate,
  // not the previous recording's.
  set_template_length();
  if (n_clusters < 1) return;
  // The template channels are chosen by their distance to the main channel:
  // the distance matrix must describe this recording's sites before the
  // builds (the open builds it again afterwards, which is cheap).
  make_channel_neighbours();
  make_all_templates();
}

std::vector<int32_t> cluster_centre_channels() {
  std::vector<int32_t> centre(size_t(std::max(n_clusters, 0)) + 1, 0);
  std::vector<char> have(centre.size(), 0);
  if (template_channels.allocated()) {
    for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) {
      // Channel lists outlive a closed recording; only a cluster whose
      // template was built since the open has a list of this recording.
      if (n_template_channels[k] < 1 || !cluster_templates.slot_present(k)) continue;
      int32_t c = template_channels(k, 1);
      if (c >= 1 && c <= n_channels) {
        centre[size_t(k)] = c;
        have[size_t(k)] = 1;
      }
    }
  }
  // The rest: the channel most of the cluster's events lie on.
  std::unordered_map<int64_t, int64_t> counts;
  for (int32_t i = 1; i <= n_events; ++i) {
    int32_t k = event_cluster[i];
    if (k < 1 || k > n_clusters || have[size_t(k)]) continue;
    ++counts[(int64_t(k) << 32) | uint32_t(event_channel[i])];
  }
  std::vector<int64_t> best(centre.size(), 0);
  for (const auto& [key, count] : counts) {
    int32_t k = int32_t(key >> 32), c = int32_t(key & 0xFFFFFFFF);
    if (count > best[size_t(k)] || (count == best[size_t(k)] && c < centre[size_t(k)])) {
      best[size_t(k)] = count;
      centre[size_t(k)] = c;
    }
  }
  return centre;
}

int32_t cluster_centre_channel(int32_t k) {
  if (k < 1 || k > n_clusters) return 0;
  return cluster_centre_channels()[size_t(k)];
}
