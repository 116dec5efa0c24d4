// What the windows that show particular clusters drew: the pair window
// (unit 38, the pair n_template1, n_template2), the cluster-waveform
// window (unit 34, the current cluster) and the principal-component window
// (unit 49, a cluster or a pair). Each drawing notes its clusters as they
// were (their numbers and their events); when the clusters change under a
// window by other work (an Autosort run, a dialog's edit), the window no
// longer shows what its title names, and following the change draws it
// again from the clusters as they are now (the principal-component window
// then shows the current cluster), or closes the pair window when its
// pair is no longer two clusters.
#pragma once

#include <cstdint>
#include <initializer_list>

// Called by a drawing with the state readable: the window `unit` shows
// these clusters, as they are now.
void note_clusters_drawn(int32_t unit, std::initializer_list<int32_t> clusters);
// Whether the clusters the window last drew hold the events they held
// then, under the same numbers (true for a window that noted none). Reads
// the state: the caller holds it, or it is free.
bool drawn_clusters_unchanged(int32_t unit);
// The windows whose clusters changed are drawn again (the pair window is
// closed when its pair is no longer two clusters): at once while the
// sorting state is free, else as soon as it is. GUI thread.
void windows_follow_cluster_changes();
