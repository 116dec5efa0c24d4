// Clusters that come with a recording file: the units that the acquisition
// system or an earlier sorting stored with each spike become the program's
// clusters when the file is read (Plexon units, Neuralynx cells), and the
// exports that write units back ask for each cluster's centre channel.
#pragma once

#include <cstdint>
#include <vector>

// Turns the file's units into clusters. unit[i - 1] is the unit of event i
// (0 = unsorted) and column[i - 1] its column (the channel, or the tetrode);
// the units of column 1 become the first clusters, each further column's
// units follow on, and units that never occur leave no cluster behind.
// The file's own numbering stacks column c's units from offset[c] + 1
// (offset indexed by column; empty: each column after the highest unit
// occurring in the columns before it); each number of that numbering below
// its largest one that no event has is an empty cluster, and the run log
// gets "deleting cluster " with the number it has once the empty ones
// below it have gone. Sets event_cluster, n_clusters (at most max_clusters:
// events of units beyond are left unsorted and counted in the run log),
// current_cluster 1 and blank unit comments.
void make_clusters_from_units(const std::vector<int32_t>& unit, const std::vector<int32_t>& column,
                              const std::vector<int64_t>& offset = {});

// Templates, template channels and positions of clusters 1..n_clusters,
// after a reader has made them from the file's units.
void make_read_cluster_templates();

// The centre channel of cluster k: the first of its template channels when
// its template has been built for the recording in memory, else the channel
// that most of its events lie on (the lowest on a tie); 0 for a cluster
// without events.
int32_t cluster_centre_channel(int32_t k);
// The centre channel of every cluster 1..n_clusters (entry 0 unused), in
// one pass over the events.
std::vector<int32_t> cluster_centre_channels();
