// Format codes 5 (.plx), 2 (.ntt) and 3 (.ncs) of the reader thread. Each
// empties the model first; a refused file ends in the failure end (model
// empty, "Aborting read of "), the user having been told why in the
// Messages dialog (and, for the Neuralynx files, in a message box).
#include "app/plexon_neuralynx_open.h"

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/neuralynx_readers.h"
#include "formats/plexon_reader.h"
#include "platform/platform.h"

ReadOutcome read_plx(platform::Dialog& dlg) {
  close_recording();
  add_message("Reading Plexon data file (.plx)");
  bool ok = false, error = false;
  read_plexon_plx_file(ok, error, &dlg, id_messages_progress);
  if (error) return ReadOutcome::failed;
  if (electrode_type != 4 && no_config_file) return ReadOutcome::failed;
  if (!ok) return ReadOutcome::failed;
  plx_file_path = data_file_path;
  return ReadOutcome::completed;
}

ReadOutcome read_ntt(platform::Dialog& dlg) {
  close_recording();
  add_message("Reading tetrode data file (.ntt)");
  bool ok = false, aborted = false;
  read_neuralynx_ntt_file(data_file_path, ok, aborted, &dlg, id_messages_progress);
  if (aborted) return ReadOutcome::failed;
  if (!ok) {
    platform::message_box("Error reading .ntt file: " + last_neuralynx_refusal, "Open a recording file",
                          platform::mb_ok);
    return ReadOutcome::failed;
  }
  return ReadOutcome::completed;
}

ReadOutcome read_ncs(platform::Dialog& dlg) {
  close_recording();
  add_message("Reading Neuralynx continuous recording data file (.ncs)");
  bool ok = false, aborted = false;
  read_ncs_file(data_file_path, ok, aborted, &dlg, id_messages_progress);
  if (aborted) return ReadOutcome::failed;
  if (!ok) {
    platform::message_box("Error reading .ncs file: " + last_neuralynx_refusal, "Open a recording file",
                          platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::failed;
  }
  continuous_recording = true;
  return ReadOutcome::completed;
}
