// Proto-event clustering detection: every threshold crossing of every
// channel is a proto-event, a point in a scaled space-time; one scout point
// per proto-event climbs the voltage-weighted density of its neighbours by
// mean-shift steps, scout points that meet are merged, and every surviving
// scout point becomes one event, placed by the "Align to" feature.
#pragma once

#include <cstdint>

#include "detection/detection_run.h"

// Runs the detection (the caller has emptied the event list and fitted
// automatic thresholds when asked). failed is set only when the proto-event
// arrays cannot be had (after the message "Not enough memory for
// proto-event arrays, please use STL method instead"). When
// arrays_allocated is true the caller has just allocated them.
// An interrupt during the search for proto-events (the first stage) ends
// the search and the run goes on with the proto-events found so far
// (detection_incomplete set); with end_on_interrupt, for a caller that
// ends its own work on the interrupt, the run ends there instead with no
// events. An interrupt in a later stage always ends the run with none.
// The search reads the interrupt as it scans (every 32 samples of a
// channel and before it keeps each proto-event) and then keeps the
// proto-events up to the last sample that every channel was scanned
// through, none after. The later stages read it in their loops, the
// parallel ones too. detection_interrupt says where a run was stopped. An
// interrupt that comes once the whole record has been searched falls in
// the second stage.
void detect_events_proto_clustering(const DetectionProgress& progress, bool& failed, bool arrays_allocated = false,
                                    bool end_on_interrupt = false);

// Watches a run, for the tests: proto_event is called from the searching
// tasks (any thread) with each sample that passed the detection test,
// before the search reads the interrupt and keeps it; stage with 2, 3 and
// 4 as each later stage begins. Both null in the program.
struct ProtoEventWatch {
  void (*proto_event)(int32_t c, int64_t t) = nullptr;
  void (*stage)(int stage) = nullptr;
};
extern ProtoEventWatch proto_event_watch;

// One mean-shift step of every active, non-isolated scout point; returns
// the largest step length. The parallel twin gives identical positions.
float sec_move_scout_points();
float sec_move_scout_points_threaded();
// The merge step: each active scout point, in index order, absorbs the
// active scout points up to 100 indices after it that lie within 0.5
// sigma, relabelling the proto-events up to 50 indices after it; returns
// the number of scout points merged away. The threaded form searches the
// close pairs in parallel and gives the same result.
int32_t merge_sec_points();
int32_t merge_sec_points_threaded();

// Tests that no detection uses: sample t of channel c is above both of
// its neighbouring samples or below both; and the proto-event test that
// takes a sample passing the detection test only when its size is larger
// than at the same sample on each of the channel's unmasked neighbour
// channels (channel_neighbours).
bool is_three_sample_extremum(int32_t c, int64_t t);
bool passes_proto_event_test_over_neighbours(int32_t c, int64_t t);
