// Refreshing clusters from their events: one cluster after its membership
// changed (template, feature alignment, sliding realignment, template and
// position), and every cluster's template, channels and position.
#pragma once

#include <cstdint>
#include <span>

// Template, align_events, sliding realignment, template again and position
// of cluster k. A cluster without events keeps its template and channel
// list and gets its position from them again.
void rebuild_cluster_template(int32_t k);
void rebuild_cluster_template(int32_t k, std::span<const int32_t> events);
// make_cluster_template and compute_cluster_position for every cluster;
// parallel over clusters when multi_threaded is set. False when a template
// could not be given memory; the user has then been told (the box "Not
// enough memory: about G additional GB needed for templates").
bool make_all_templates();
// Thread count of the parallel loops over clusters: 1 unless multi_threaded.
int cluster_loop_threads();
