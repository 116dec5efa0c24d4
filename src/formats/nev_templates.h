// Templates and positions of the clusters that a NEV file's online-sorted
// units became, computed when the file is read so that it opens as a
// sorted recording.
#pragma once

// For every cluster 1..n_clusters with events: its template and position;
// an empty cluster (a unit number its channel skipped) gets
// "Warning: No events in cluster " and its number in the run log.
void make_nev_cluster_templates();
