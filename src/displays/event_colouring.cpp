// The pair windows' colouring and the dialogs that choose it.
#include "displays/event_colouring.h"

#include <atomic>

#include "core/display_settings.h"
#include "displays/drawn_clusters.h"
#include "graphics/clusters_drawn.h"

namespace {

// The colouring chosen by the innermost open dialog that chose one: 0 none
// (the pair colours), 1 the pair colours, 2 the labels. Written on the GUI
// thread, read by any drawing.
std::atomic<int> g_chosen{0};

}  // namespace

bool pair_events_coloured_by_labels() { return g_chosen.load() == 2 && show_subcluster_colours; }

DialogColouring::DialogColouring(bool by_labels) {
  saved_flag_ = show_subcluster_colours;
  // The pair windows as they are: the labelling dialog's work may take one
  // over for a picture of one cluster.
  if (by_labels) at_opening_ = coloured_drawings();
  outer_ = g_chosen.exchange(by_labels ? 2 : 1);
  show_subcluster_colours = by_labels;
}

DialogColouring::~DialogColouring() { end(); }

void DialogColouring::end() {
  if (ended_) return;
  ended_ = true;
  show_subcluster_colours = saved_flag_;
  g_chosen.store(outer_);
  recolour_windows(at_opening_, pair_events_coloured_by_labels());
  if (!windows_to_recolour().empty()) windows_follow_cluster_changes();
}
