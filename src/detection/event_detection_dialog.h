// The Event Detection command: its dialog (template 102), which measures
// and shows each channel's noise, edits the detection settings and the
// channel masks, and starts the detection worker; and the worker, which
// empties the event list, runs one detection method, removes coincident and
// over-large events and reports the counts.
#pragma once

#include <cstdint>

namespace platform {
class Dialog;
}

// Pre-process > Event detection and toolbar button 40013.
void event_detection_dialog();

// The dialog while it runs (the worker reports through it).
extern platform::Dialog* detection_dlg;
extern int detection_thread_handle;  // id of the last worker started, 0 none

// The Start and Interrupt buttons.
void start_event_detection(platform::Dialog& d);
void interrupt_event_detection(platform::Dialog& d);

// The worker's run (also callable directly, e.g. by tests, with the dialog
// to report through; nullptr reports nowhere).
void event_detection_thread(platform::Dialog* d);
// True while a detection worker runs.
bool detection_running();

// The check made when the dialog closes: events whose time lies outside
// 1..n_samples are reported on the run log; above 100 of them every event
// is deleted. Returns the number found.
int32_t check_event_times();
