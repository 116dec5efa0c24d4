// The proto-event arrays of proto-event clustering detection: one record
// per threshold crossing (a proto-event) with its scout point, and the
// neighbour table built from them. Their capacity follows the recording
// (30,000 proto-events per channel and minute plus 2,000, between 50 and
// 500 million); the storage grows on demand up to that capacity, and the
// allocation is refused (and halved, twice) when the worst case would not
// fit in the memory the system has available, so that a run never
// over-commits the machine. After a successful run only pe_time and
// pe_channel stay, for the voltage record display.
#pragma once

#include <cstdint>
#include <vector>

extern bool proto_events_present;        // the arrays exist (shown on the voltage record)
extern int64_t n_proto_events;
extern int64_t max_pe_events;            // capacity of the last allocation; 0 before any
extern int64_t max_pe_table_entries;     // 20 x max_pe_events once allocated (max_pe_table)
extern bool proto_event_memory_failed;   // the last allocation failed even when halved twice

// The thirteen arrays, 1-based (entry 0 unused). pe_neighbour_table holds
// for each proto-event its count followed by its neighbours' indices.
extern std::vector<int16_t> pe_voltage;
extern std::vector<int16_t> pe_channel;
extern std::vector<int32_t> pe_time;
extern std::vector<int64_t> pe_list_start;  // 0 = scout point merged away (inactive)
extern std::vector<int32_t> pe_label;
extern std::vector<float> pe_x, pe_y;       // channel position / proto_event_sigma_um
extern std::vector<double> pe_t;            // pe_time / sigma_t
extern std::vector<float> scout_x, scout_y;
extern std::vector<double> scout_t;
extern std::vector<uint8_t> pe_isolated;
extern std::vector<int64_t> pe_neighbour_table;

// Bytes per proto-event of capacity that a full run may need (the 56 of
// the records and 160 of the neighbour table).
constexpr int64_t proto_event_bytes = 56 + 160;

// Memory the arrays may take, in bytes: by default 80 % of the memory the
// system reports as available; tests set a limit (-1 = the default).
extern int64_t proto_event_memory_limit_bytes;
int64_t proto_event_memory_budget();
// Test hook: when positive, the capacity rule is capped at this value.
extern int64_t proto_event_capacity_cap;

// Sets max_pe_events from the recording and makes the arrays ready,
// halving the request twice when memory is short; run-log lines as it
// goes. False (and proto_event_memory_failed set) when it finally fails.
bool allocate_proto_events();
// Frees each proto-event array that is allocated and clears
// proto_events_present and n_proto_events; cannot fail.
void free_proto_events();
// Frees the eleven arrays other than pe_time and pe_channel.
void free_proto_event_work_arrays();
