// Peak-to-peak height of one event: measured on the event's own channel, or
// on its cluster's centre channel once it belongs to a cluster; and the
// height of an event on a channel named by the caller. Every event is
// read from its own record (event_reading_on): on the records layout of an
// event-based recording the centre channel for the events of that channel
// (or its tetrode), every other event on its own channel.
#pragma once

#include <cstdint>

// Largest local peak minus deepest local trough (A/D units) around the
// event's time; 0 for an event number outside 1..n_events or a channel
// outside the recording.
float event_peak_to_peak(int32_t i);

// find_event_peak for event i on channel c, at the channel and sample
// event_reading_on gives (the indices are samples of that channel).
void find_event_peak_of(int32_t i, int32_t c, int32_t& i_peak, int32_t& i_trough, int32_t& v_peak,
                        int32_t& v_trough);
// Largest local peak minus deepest local trough (A/D units) of event i on
// channel c, read as find_event_peak_of reads it; 0 for a channel outside
// 1..n_channels (a missing peak or trough counts as 0).
int32_t event_height_on(int32_t i, int32_t c);
