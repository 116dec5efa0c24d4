// Installing pair review's routines into the hook tables of lower stages.
#include "pairs/pair_review_hooks.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "analyses/event_times_plot.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "displays/voltage_record.h"
#include "graphics/dialog_windows.h"
#include "graphics/window_units.h"
#include "pairs/compare_pairs_dialog.h"
#include "pairs/guided_merge_dialog.h"
#include "pairs/guided_review.h"
#include "pairs/manual_split_dialog.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pc_adjacency.h"
#include "templates/principal_components.h"

namespace {

// The windows of a dialog drawn again at the sizes its opening gave them:
// the pair under review in the pair dialogs' windows, the record and the
// current cluster elsewhere. At once while no worker holds the sorting
// state, else as soon as none does.
void draw_dialog_windows(int32_t dialog_id);
const char dialog_window_drawings = 0;
void redraw_dialog_windows(int32_t dialog_id) {
  run_when_state_free(&dialog_window_drawings, dialog_id, [dialog_id] { draw_dialog_windows(dialog_id); });
}

void draw_dialog_windows(int32_t dialog_id) {
  const std::vector<int32_t> units = dialog_window_units(dialog_id);
  const auto uses = [&](int32_t unit) {
    return platform::unit_is_open(unit) && std::find(units.begin(), units.end(), unit) != units.end();
  };
  const bool pair_review = dialog_id == 109 || dialog_id == 142 || dialog_id == 143 || dialog_id == 162;
  if (uses(voltage_unit)) redraw_voltage_record();
  if (uses(comparison_unit)) {
    if (pair_review && dialog_id != 109)
      draw_cluster_pair_display(50);
    else
      redraw_pair_display();
  }
  if (uses(pc_unit)) {
    if (pair_review && pair_pc_values.rows > 0)
      draw_pair_pc_scatter(pair_pc_values.values.data(), pair_pc_values.rows, n_template1, n_template2);
    else if (!pair_review && window_hooks.redraw_pc_window_if_open)
      window_hooks.redraw_pc_window_if_open(n_template1, n_template2);
  }
  if (uses(sat_unit) && pair_review && show_time_plot && pair_pc_values.rows > 0)
    draw_event_times_plot(PcRows{pair_pc_values.values.data(), pair_pc_values.rows, pair_pc_values.rows}, true, false);
  if (uses(correlation_unit) && pair_review && show_correlograms && n_template1 >= 1 && n_template2 >= 1)
    plot_pair_correlograms();
}

// The pair (n_template1, n_template2) when it names two clusters.
bool pair_shown(int32_t& a, int32_t& b) {
  a = n_template1;
  b = n_template2;
  return a >= 1 && b >= 1 && a <= n_clusters && b <= n_clusters && a != b;
}

// The pair's principal components, made apart from those a review keeps.
bool pair_pcs_now(int32_t a, int32_t b, std::vector<float>& values, int32_t& rows) {
  rows = 0;
  int32_t n = count_pair_events(a, b);
  try {
    values.assign(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int32_t capacity = n;
  if (n <= 0 || !pair_principal_components(values.data(), n, a, b, 0) || n != capacity) return false;
  rows = n;
  return true;
}

bool autosort_pair_stage_runs() { return autosort_pair_stage_active_hook && autosort_pair_stage_active_hook(); }

// The principal-component window after other work changed the clusters it
// drew: a pair's picture is drawn again for the pair while it names two
// clusters, a cluster's for the current cluster. Left as it is while the
// autosort pair stage draws into it.
void follow_pc_window() {
  if (autosort_pair_stage_runs()) return;
  const std::optional<ClustersDrawn> drawn = clusters_drawn(pc_unit);
  if (!drawn || drawn->clusters.size() != 2) {
    follow_pc_window_of_current_cluster();
    return;
  }
  int32_t a = 0, b = 0, rows = 0;
  std::vector<float> values;
  if (pair_shown(a, b) && pair_pcs_now(a, b, values, rows))
    draw_pair_pc_scatter(values.data(), rows, a, b);
  else
    show_no_clusters(pc_unit);
}

// The feature-versus-time window likewise.
void follow_time_plot_of_pair() {
  if (autosort_pair_stage_runs()) return;
  const std::optional<ClustersDrawn> drawn = clusters_drawn(sat_unit);
  if (!drawn || drawn->clusters.size() != 2) {
    follow_time_plot_of_current_cluster();
    return;
  }
  int32_t a = 0, b = 0, rows = 0;
  std::vector<float> values;
  if (pair_shown(a, b) && pair_pcs_now(a, b, values, rows))
    draw_event_times_plot(PcRows{values.data(), rows, rows}, true, false);
  else
    show_time_plot_of_no_cluster();
}

}  // namespace

void install_pair_review_hooks() {
  set_window_follower(pc_unit, follow_pc_window);
  set_window_follower(sat_unit, follow_time_plot_of_pair);
  sorting_hooks.pc_adjacency_measure = pc_adjacency_measure;
  // Autosort's way on to the guided merge.
  sorting_hooks.guided_merge_dialog = guided_merge_dialog;
  // A double click in the comparison window opens Compare cluster pairs.
  window_hooks.compare_cluster_pairs_dialog = [](int, int, int, int, int) { compare_cluster_pairs_dialog(); };
  // A merge-and-split decision asks the user through the manual split
  // dialog, and shows the guided merge's pair with the labels of an
  // automatic split before it is applied.
  manual_split_runner = [](SplitWorkingSet&, int32_t n_trials) { manual_split_dialog(n_trials); };
  draw_ugm_pair_hook = draw_ugm_pair;
  window_hooks.redraw_dialog_windows = redraw_dialog_windows;
}
