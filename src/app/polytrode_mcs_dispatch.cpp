// The reader thread's steps around the DUVA, .prf, HDF5 (NWB and Multi
// Channel Systems) and .mcd readers. Reads data_file_path and
// recording_format; writes hdf_file_path, prf_file_path, the electrode
// configuration and continuous_recording through the readers' results.
#include "app/polytrode_mcs_dispatch.h"

#include <algorithm>

#include "app/close_recording.h"
#include "app/frame_menus.h"
#include "core/channel_order.h"
#include "core/electrode_config.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "formats/duva_reader.h"
#include "formats/hdf_browser.h"
#include "formats/hdf_readers.h"
#include "formats/mcd_reader.h"
#include "formats/prf_reader.h"
#include "platform/platform.h"

namespace {

// A configuration file that was refused: the recording is read without it,
// and the user is told why.
void say_configuration_refused() {
  // The reason goes to the message list as well as the box, so it can still be read there once the
  // box is closed.
  add_message(config_file_refusal_text());
  platform::message_box(config_file_refusal_text() + ": the recording is read without it", "Electrode channels",
                        platform::mb_ok | platform::mb_icon_warning);
}


// Cuts the text at its first NUL, then drops trailing blanks; leading and inner blanks stay.
// "a.h5", two blanks, a NUL and more text gives "a.h5". Without a NUL, find returns npos and
// substr takes the whole string; an empty or all-blank string gives an empty one.
std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Both HDF5 formats: configuration search, the reader, its result.
ReadOutcome read_hdf(platform::Dialog& dlg, bool nwb) {
  bool chosen = false;
  // True means that no configuration file was found; `chosen` is handed on unchanged to
  // read_electrode_config_file below.
  const bool no_configuration = find_electrode_config_file(data_file_path, chosen);
  if (no_configuration) {
    int a = platform::message_box("Cannot find electrode configuration file, continue anyway?", "Warning",
                                  platform::mb_yes_no | platform::mb_icon_warning);
    // Answering no ends the read before hdf_file_path is set or a reader has run.
    if (a != platform::answer_yes) return ReadOutcome::ended_quietly;
  }
  // Neither HDF5 reader is passed a path, so this is set before they are called.
  hdf_file_path = trimmed(data_file_path);
  add_message(nwb ? "Reading NWB data file (beta)" : "Reading MCS HDF data file (beta)");
  HdfReadResult r;
  if (nwb)
    read_nwb_hdf_file(r, &dlg, id_messages_progress);
  else
    read_mcs_hdf_file(r, &dlg, id_messages_progress);
  if (r.allocation_failed || r.cancelled || r.status != 0) {
    platform::run_log_write("Error # " + std::to_string(r.status) + " reading hdf file");
    // The reader reports whether it had already closed the old recording. If it had, there is
    // nothing to go back to and the read counts as failed; if not, the recording in memory still
    // stands and the outcome says so.
    return r.recording_closed ? ReadOutcome::failed : ReadOutcome::refused_untouched;
  }
  // The configuration is applied only after a successful read, and its channel count is not used
  // here, whereas read_mcd takes n_channels from it before reading.
  if (!no_configuration) {
    int32_t count = 0;
    read_electrode_config_file(count, chosen);
    if (no_config_file) say_configuration_refused();
  }
  // The near-channel lists follow the distance matrix, which the
  // completion builds for the new layout.
  order_channels_by_position(1.0f);
  return ReadOutcome::completed;
}

}  // namespace

// The model is emptied first, so every refusal from here on is `failed`, never
// `refused_untouched`.
ReadOutcome read_duva(platform::Dialog& dlg) {
  close_recording();
  add_message("Reading DUVA data file");
  bool ok = false, allocation_failed = false;
  read_srf_file(ok, allocation_failed, !release_version, &dlg, id_messages_progress);
  if (allocation_failed || !ok) return ReadOutcome::failed;
  // Only a completed read replaces data_file_path; after a failure it keeps the name that was
  // asked for.
  data_file_path = srf_file_path;
  continuous_recording = true;
  return ReadOutcome::completed;
}

ReadOutcome read_prf(platform::Dialog& dlg) {
  close_recording();
  add_message("Reading Polytrode Recording Format file (.prf)");
  dlg.step_it(id_messages_progress);
  bool ok = false, allocation_failed = false;
  read_prf_file(ok, &dlg, id_messages_progress, allocation_failed);
  if (allocation_failed || !ok) return ReadOutcome::failed;
  // Set, like the path and the continuous flag, only once the reader has succeeded.
  electrode_type = 10;
  prf_file_path = data_file_path;
  continuous_recording = true;
  add_message("Finished reading combined duva file!");
  return ReadOutcome::completed;
}

ReadOutcome read_mcs_hdf(platform::Dialog& dlg) { return read_hdf(dlg, false); }

ReadOutcome read_nwb(platform::Dialog& dlg) { return read_hdf(dlg, true); }

ReadOutcome read_mcd(platform::Dialog& dlg) {
  // The library is loaded before the recording in memory is dropped: a
  // missing library leaves that recording as it was.
  NeuroshareLibrary lib;
  // 0 means the library is ready, 1 that it was not found; any other code is reported as a missing
  // function.
  int32_t code = load_neuroshare_library(lib, neuroshare_library_candidates());
  if (code != 0) {
    platform::run_log_write("mcs_error_code= " + std::to_string(code));
    if (code == 1) {
      std::string tried;
      // Joins the paths with a comma between them: "/a" and "/b" become "/a, /b".
      for (const std::string& p : lib.tried) tried += (tried.empty() ? "" : ", ") + p;
      if (tried.empty()) tried = "no path (the program's folder is unknown)";
      add_message("Can't find nsMCDLibrary64.dll");
      add_message("Looked for the Neuroshare library at: " + tried);
      platform::message_box("Can't find nsMCDLibrary64.dll\nLooked for the Neuroshare library at: " + tried +
                                "\nSet BW_NEUROSHARE_LIBRARY to the absolute path of a Linux build of the library.",
                            "Missing dll", platform::mb_ok | platform::mb_icon_information);
    } else {
      add_message("Library functions missing in nsMCDLibrary64.dll");
      add_message("Missing function: " + lib.missing_function + " in " + lib.tried.back());
      platform::message_box("Library functions missing in nsMCDLibrary64.dll", "Access error",
                            platform::mb_ok | platform::mb_icon_information);
    }
    return ReadOutcome::refused_untouched;
  }
  // The file is checked through the library before the recording in
  // memory is dropped: one the library cannot read leaves it as it was.
  if (const std::string why = mcd_file_problem(lib.api, trimmed(data_file_path)); !why.empty()) {
    lib.library.unload();
    platform::run_log_write("mcs_error_code= 3");
    add_message("MCD file refused: " + why);
    platform::message_box("Error reading file: " + why, "Access error", platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::refused_untouched;
  }
  // From here the old recording is given up. Both refusals above return before this line, so they
  // leave electrode_type as it was.
  electrode_type = 10;
  close_recording();
  add_message("Reading Multi Channel Systems data file (.mcd)");
  bool chosen = false;
  // False means a file was found, hence the negation. Unlike for HDF5, the user is asked when a
  // configuration exists, not when it is missing; answering no reads the recording without it.
  if (!find_electrode_config_file(data_file_path, chosen)) {
    int a = platform::message_box("An electrode configuration file exists for this recording, use it?",
                                  "Electrode channels", platform::mb_yes_no | platform::mb_icon_question);
    if (a == platform::answer_yes) {
      int32_t count = 0;
      read_electrode_config_file(count, chosen);
      if (!no_config_file)
        n_channels = count;
      else
        say_configuration_refused();
    }
  }
  int32_t mcs_error_code = 0;
  bool allocation_failed = false;
  read_mcd_file(lib.api, trimmed(data_file_path), mcs_error_code, allocation_failed, &dlg, id_messages_progress);
  // Unloaded before the result is looked at, so each return below leaves the library released;
  // lib.api must not be called after this.
  lib.library.unload();
  if (allocation_failed) return ReadOutcome::failed;
  if (mcs_error_code != 0) {
    platform::run_log_write("mcs_error_code= " + std::to_string(mcs_error_code));
    // Only 3 and -5 have a box of their own; other non-zero codes appear just in the run log, but
    // they fail the read all the same.
    if (mcs_error_code == 3)
      platform::message_box("Error reading file", "Access error", platform::mb_ok | platform::mb_icon_information);
    else if (mcs_error_code == -5)
      platform::message_box("Error accessing MCD format file", "Access error",
                            platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::failed;
  }
  order_channels_by_position(1.0f);
  continuous_recording = true;
  return ReadOutcome::completed;
}
