// How the pair windows colour the events they draw (the pair comparison
// window, the principal components and the feature-versus-time plot of a
// pair): in the two pair colours, one per cluster, or by each event's
// subcluster label while a dialog that labels the events it shows is open
// (Autosort, the guided merge, Compare cluster pairs' Re-split).
//
// A dialog that chooses a colouring opens a DialogColouring for as long as
// it is open: show_subcluster_colours takes the dialog's colouring, and the
// dialog's colouring is the one in use until a dialog opened over it
// chooses another. As it closes, however it closes, the flag is put back to
// the value it had when the dialog opened, and every window drawn in a
// colouring other than the one now in use follows (displays/drawn_clusters)
// and is drawn again in it; a pair window that the dialog's work took over
// for a picture of one cluster (Autosort's principal components of the
// cluster it splits) shows its pair again, as it did when the dialog
// opened. Outside such dialogs the pair windows use the
// pair colours, whatever a single cluster's feature-versus-time plot left
// the flag at (it sets it and leaves it set): the labels are the dialogs',
// cleared as they close.
#pragma once

#include <vector>

#include "graphics/clusters_drawn.h"

// Whether a pair window drawn now colours its events by their labels:
// show_subcluster_colours, while the innermost open dialog that chose a
// colouring chose the labels. Any thread (the worker of a run draws too).
bool pair_events_coloured_by_labels();

class DialogColouring {
 public:
  // GUI thread. Dialogs nest: the last one opened closes first.
  explicit DialogColouring(bool by_labels);
  ~DialogColouring();  // end()
  DialogColouring(const DialogColouring&) = delete;
  DialogColouring& operator=(const DialogColouring&) = delete;

  // The flag back to its value at the opening and the colouring of the
  // dialog under this one (none: the pair colours) in use again; the
  // windows drawn otherwise follow, at once while the sorting state is
  // free, else as soon as it is. Once only.
  void end();

 private:
  bool ended_ = false;
  bool saved_flag_ = false;
  std::vector<ColouredDrawing> at_opening_;  // the windows' colourings as it opened
  int outer_ = 0;  // the colouring in use before: 0 none, 1 pair colours, 2 labels
};
