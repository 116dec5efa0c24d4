// What the rest of the program sees of the proto-event working arrays of
// event detection: whether they exist, their capacity, and the routine that
// frees them. The arrays themselves belong to proto-event detection.
#pragma once

#include <cstdint>

extern bool proto_events_present;        // the arrays exist (shown on the voltage record)
extern int64_t n_proto_events;
extern int64_t max_pe_events;            // capacity of the last allocation; 0 before any
extern int64_t max_pe_table_entries;     // 20 x max_pe_events once allocated
extern bool proto_event_memory_failed;   // the last allocation failed even when halved twice

// Frees each proto-event array that is allocated and clears
// proto_events_present; cannot fail.
void free_proto_events();
