// Where events leave every cluster while the clusters are formed and
// sorted: each step that takes events out of their clusters reports, right
// after it has done so, which step it was. An accuracy study installs an
// observer that compares event_cluster with what it saw at the previous
// report, and so learns at which step each true spike was lost. The
// programs install none; a report then costs one test.
#pragma once

#include <functional>

enum class UnclusteringStep {
  conversion_small_channel,   // a channel with too few events forms no cluster
  conversion_far,             // events far from their cluster's template channels
  conversion_small_cluster,   // clusters left too small by the far events
  first_pass_overflow,        // events of no subcluster when one is split off
  first_pass_remainder,       // too few events left beside the subcluster split off
  first_pass_cleanup,         // the last attempt's clean-up of a cluster
  first_pass_small_cluster,   // a cluster below the minimum size after its split
  duplicates,                 // duplicate events after the first pass
  small_clusters,             // clusters below the minimum size after the first pass
  merge_coincident,           // coincident events of a merged cluster
  final_check_unlisted,       // subclusters the final check's split list leaves out
};

extern std::function<void(UnclusteringStep)> unclustering_observer;

inline void report_unclustering(UnclusteringStep step) {
  if (unclustering_observer) unclustering_observer(step);
}
