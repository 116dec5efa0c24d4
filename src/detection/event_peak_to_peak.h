// Peak-to-peak height of one event, for the amplitude-distribution
// analyses: measured on the event's own channel, or on its cluster's
// centre channel once it belongs to a cluster.
#pragma once

#include <cstdint>

// Largest local peak minus deepest local trough (A/D units) around the
// event's time; 0 for an event number outside 1..n_events or a channel
// outside the recording.
float event_peak_to_peak(int32_t i);
