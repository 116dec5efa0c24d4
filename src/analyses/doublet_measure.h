// The doublet pair measure: how much more often spikes of the unit with the
// smaller template follow spikes of the other unit within a short window
// than precede them, per spike of the smaller unit. A neuron whose bursts
// end in smaller spikes split into two clusters scores near 1. Match
// method 5 ("Doublet pairs") of the pair measures; reads shared arrays only,
// so the parallel loops over pairs may call it.
#pragma once

#include <cstdint>

// Measure of clusters a and b over a window of w ms (every caller passes
// 20). Differences of 1 ms or less either way are not counted, nor
// partners more than max(50, trunc(n_clusters·50·w / 1000)) events away in
// the event list. NaN when the measure does not apply (an event-based
// recording); 0 when the smaller unit has no events.
float doublet_measure(int32_t a, int32_t b, float w);
