// Export of the sorted recording as a test-spike file (.tsf, format 1002).
#include "persistence/sorted_tsf_export.h"

#include "conditioning/filter_settings.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/state_lock.h"
#include "core/written_recording.h"
#include "displays/frame_title.h"
#include "numerics/file_names.h"
#include "persistence/export_files.h"
#include "persistence/tsf_file.h"
#include "platform/platform.h"

// Asks for a file name, writes the recording with its sort there, and makes that file the
// recording's own. ok is cleared first and set only on the last line, so a cancelled dialog, a
// refused path or a failed write returns with ok false and the recording's names unchanged.
void export_sorted_tsf(bool& ok, platform::Dialog* progress, int progress_id) {
  ok = false;
  std::string path;
  std::string proposed = replace_file_extension(trimmed_text(recording_file_path), ".tsf");
  if (!ask_export_file_name("Save recording and sort as a test-spike file",
                            {{"Test (*.TSF)", "*.tsf"}, {"All files(*.*)", "*.*"}}, "tsf", proposed, path))
    return;
  // A refused path ends the export before write_tsf_file can touch a file of that name.
  if (const std::string refusal = export_path_refusal(path); !refusal.empty()) {
    platform::run_log_write("Error saving .tsf data: " + refusal);
    platform::message_box(refusal, "Export sorted data", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  set_export_progress(progress, progress_id, 0);
  std::string error;
  bool written = false;
  {
    // One lock covers the write and the change of recording_file_path and export_file_name, so
    // both describe the state that was written. It ends with this block, before the message boxes
    // wait for the user.
    SortingStateLock state;
    written = write_tsf_file(path, error, progress, progress_id);
    if (written) {
      recording_file_path = path;
      export_file_name = path;
      // The file holds the record as it is now, with the filter steps the
      // record holds.
      note_written_recording(path, format_tsf, n_record_filter_steps, false);
      forget_source_paths_after_export("");
    }
  }
  if (!written) {
    platform::run_log_write("Error saving .tsf data: " + error);
    platform::message_box("Error saving .tsf data\n" + error, "Export sorted data",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  set_export_progress(progress, progress_id, 100);
  platform::message_box("TSF data saved successfully", "Export TSF data",
                        platform::mb_ok | platform::mb_icon_information);
  set_frame_title("Brindlewick  -  " + path);
  ok = true;
}
