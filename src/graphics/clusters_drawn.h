// What the windows that draw clusters drew: each drawing notes its
// clusters as they were, particular clusters (a cluster, a pair, a unit's
// correlograms) or every cluster (the voltage record's events in their
// clusters' colours, the sorted waveforms, the confusion matrix of all
// units). A cluster is noted by its number and by its identity, a
// fingerprint of its events (their indices and times) and of its template:
// a cluster renumbered, merged, split, cleaned or deleted is no longer the
// one the window drew, even under the same number, and one whose template
// was made again is drawn again. displays/drawn_clusters has the
// windows follow what changed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// Called by a drawing with the state readable: the window `unit` shows
// these clusters, as they are now.
void note_clusters_drawn(int32_t unit, std::initializer_list<int32_t> clusters);
// `title_without_them`: the window's title once it shows them no more
// (empty: the window's usual one, see show_no_clusters).
void note_clusters_drawn(int32_t unit, const std::vector<int32_t>& clusters,
                         const std::string& title_without_them = "");
// The window shows every cluster, as the clusters are now, with their
// templates when `templates` (a window of particular clusters is taken to
// show their templates).
void note_every_cluster_drawn(int32_t unit, bool templates = false);
// The window shows no cluster any more (cleared, or drawn anew with
// something else).
void forget_clusters_drawn(int32_t unit);

// What the window last noted: every cluster, or the clusters by number.
struct ClustersDrawn {
  bool every = false;
  std::vector<int32_t> clusters;
  std::string title_without_them;
};
std::optional<ClustersDrawn> clusters_drawn(int32_t unit);
// The units with a record, in order.
std::vector<int32_t> units_with_clusters_drawn();

// Whether the clusters the window last drew hold the events they held
// then, under the same numbers (true for a window that noted none). Reads
// the state: the caller holds it, or it is free.
bool drawn_clusters_unchanged(int32_t unit);
// The windows with a record whose clusters changed since they drew them,
// in the order of their units, from one pass over the event list whatever
// the number of windows. Reads the state as drawn_clusters_unchanged does.
std::vector<int32_t> windows_whose_clusters_changed();
