// The marker row of the voltage record as a map of event-free samples:
// 1 where the recording holds data and no event is near, 0 elsewhere. The
// spectrum tool finds its noise stretches with it.
#pragma once

#include <cstdint>

// Rewrites the marker row (row n_channels + 1 of voltage_data): for
// samples j = 1..n_samples - 1 the marker is 0 where channel 1 holds 0 at
// both j and j + 1 (no data there), else 1; then around every event at
// sample t the markers t + 2a .. t + 2b (kept within the record) become 0.
// a and b are the template window's ends in samples (a normally negative).
// False, changing nothing, for tetrode (.ntt) and event-based recordings.
bool mark_event_free_samples(int32_t a, int32_t b);
// True when the markers of samples start + 1 .. start + count - 1 are all
// 1 (sample start itself is the caller's to test); true for count <= 1.
// Samples outside the record count as not free.
bool segment_is_event_free(int32_t start, int32_t count);
