// Proto-event bookkeeping shared with the recording model. Until
// proto-event detection lands there are no arrays to free.
#include "detection/proto_event_state.h"

bool proto_events_present = false;
int64_t n_proto_events = 0;
int64_t max_pe_events = 0;
int64_t max_pe_table_entries = 0;
bool proto_event_memory_failed = false;

void free_proto_events() {
  // TODO(detection): free the 13 proto-event arrays here when they exist.
  proto_events_present = false;
}
