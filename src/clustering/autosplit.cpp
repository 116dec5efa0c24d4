// Autosplit of the current cluster and the renumbering of one trial's
// subclusters.
#include "clustering/autosplit.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "templates/principal_components.h"

// Builds an old-to-new label map from w.sizes: it starts as the identity, and each empty label
// lowers its own entry and those above it by one, so a non-empty label ends at its rank. With
// sizes 40, 0, 25, 0, 12, labels 1, 3, 5 become 1, 2, 3. w.sizes itself keeps the old numbering.
void renumber_subclusters(SplitWorkingSet& w, int32_t k) {
  std::array<int32_t, max_subcluster_label + 1> map{};
  for (int32_t j = 1; j <= max_subcluster_label; ++j) map[size_t(j)] = j;
  for (int32_t j = 1; j <= max_subcluster_label; ++j)
    if (w.sizes(j, k) == 0)
      for (int32_t l = j; l <= max_subcluster_label; ++l) --map[size_t(l)];
  int32_t* labels = w.label_column(k);
  for (int32_t i = 0; i < w.n; ++i)
    if (labels[i] >= 1 && labels[i] <= max_subcluster_label) labels[i] = map[size_t(labels[i])];
}

bool autosplit_current_cluster(const SplitProgress& progress) {
  std::lock_guard<std::recursive_mutex> engine(split_engine_mutex);
  platform::run_log_write("");
  const int32_t c = current_cluster;
  const int32_t main_channel =
      (c >= 1 && c <= TemplateChannelLists::max_lists && n_template_channels[c] >= 1 && template_channels.allocated())
          ? template_channels(c, 1)
          : 0;
  int32_t n = count_cluster_events(c);
  SplitWorkingSet w;
  // Allocated before any setting or split state is touched, so this failure has nothing to put
  // back.
  if (!w.allocate(n, pc_dimensions())) {
    platform::message_box("Not enough memory to split this cluster", "Autosplit", 0x30);
    return false;
  }
  platform::run_log_write(" Looking for subclusters in cluster " + format_i(c, 4) + " with " + format_i(n, 8) +
                          " events on channel " + format_i(main_channel, 5));
  // Both the failed trials and a cluster that cannot be split put this value back.
  const float kept_sigma = fixed_split_sigma;
  first_pass_split_mode = false;
  clear_split_state();
  int32_t T = 0;
  bool obvious = false;
  if (!subcluster_cluster_trials(w, n, c, 0, T, false, obvious, progress)) {
    fixed_split_sigma = kept_sigma;
    platform::message_box("Not enough memory to split this cluster", "Autosplit", 0x30);
    return false;
  }
  std::array<int32_t, 100> split_list{};
  int32_t split_count = 0, chosen = 0;
  bool can_split = false;
  // Without the hook can_split stays false, and the cluster is treated as having no subclusters.
  if (sorting_hooks.merge_and_split_pair)
    sorting_hooks.merge_and_split_pair(w, T, split_list, split_count, chosen, can_split);
  // chosen indexes a trial column and its sigma below, so a number outside the trials counts as no
  // split.
  if (chosen < 1 || chosen > max_split_trials) can_split = false;
  fixed_split_sigma = can_split ? trial_sigma(chosen) : kept_sigma;
  if (verbose_run_log) print_subcluster_trials(w.sizes, w.scores, can_split ? chosen : 0, T);
  std::vector<int32_t> events;
  list_cluster_events(c, events);
  if (!can_split) {
    platform::run_log_write("Cannot find subclusters");
    // Clears marks left from an earlier split; true is still returned, because false is kept for
    // lack of memory.
    for (int32_t e : events) sub_cluster_assignments[e] = 0;
    return true;
  }
  platform::run_log_write("Can split this cluster");
  // Must precede the marking below, or empty subclusters would leave gaps in the marks.
  renumber_subclusters(w, chosen);
  const int32_t rows = std::min(w.n, int32_t(events.size()));
  // Row m belongs to the m-th listed event. Labels drop by one, so 1, 2, 3 are stored as 0, 1, 2,
  // and label 0 stays 0 instead of becoming -1.
  for (int32_t m = 1; m <= rows; ++m)
    sub_cluster_assignments[events[size_t(m - 1)]] = int16_t(std::max(w.label(m, chosen) - 1, 0));
  return true;
}
