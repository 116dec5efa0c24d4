// Closing a recording: back to the state in which no recording is open.
#pragma once

// Forgets the recording's channel set-up, the DUVA records, the events,
// clusters, cluster pairs and marks, resets the voltage display position,
// frees the recording arrays and sets the frame title to "Brindlewick".
// Settings, the message log, the filter history and file paths stay.
// Cannot fail; calling it twice leaves the same state.
void close_recording();
