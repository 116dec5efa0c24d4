// The last entry of the export dialog: the recording in memory, as it now
// is (after any filtering), saved with its sort as a test-spike file of
// format 1002, so that it can be reopened later as a recording whose
// spikes are known. After a successful save the new file is the
// recording's file.
#pragma once

#include "platform/dialog.h"

// Writer contract of the export dialog (persistence/export_files.h): the
// save dialog (proposing the recording's name with ".tsf"), the file, then
// "TSF data saved successfully" or "Error saving .tsf data" with the
// reason. On success recording_file_path, the frame title and
// export_file_name name the new file.
void export_sorted_tsf(bool& ok, platform::Dialog* progress, int progress_id);
