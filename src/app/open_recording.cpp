// Open commands and format dispatch: File > Open (file dialog whose filter
// chooses the format), the open of a named file (command line, restores),
// File > Close, the file-dialog error texts and the extension helper.
// Writes data_file_path and recording_format, then hands over to the
// reader thread under the Messages dialog.
#include "app/open_recording.h"

#include <algorithm>
#include <filesystem>

#include "graphics/window_layout.h"
#include "platform/platform.h"
#include "app/close_recording.h"
#include "core/state_lock.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "app/reader_thread.h"
#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "core/written_recording.h"

std::string recording_base_name;
int reader_thread_handle = 0;

namespace {

// The path as far as its first NUL, without trailing blanks (fixed-length
// texts carry either padding).
std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace

const std::vector<RecordingFormatEntry>& recording_format_table() {
  static const std::vector<RecordingFormatEntry> table = {
      {1, "Duva files(*.SRF)", "*.srf", {".srf"}, "DUVA"},
      {2, "Neuralynx single tetrode(*.NTT)", "*.ntt", {".ntt"}, "Neuralynx tetrode (.ntt)"},
      {3, "Neuralynx (*.NCS)", "*.ncs", {".ncs"}, "Neuralynx continuous (.ncs)"},
      {4, "PRF files(*.PRF)", "*.prf", {".prf"}, "Polytrode Recording Format (.prf)"},
      {5, "Plexon (*.PLX)", "*.plx", {".plx"}, "Plexon (.plx)"},
      {6, "Neuroscope (*.XML)", "*.xml", {".xml"}, "Neuroscope (.xml/.dat)"},
      {7, "TSF format (*.TSF)", "*.tsf", {".tsf"}, "test-spike file (.tsf)"},
      {8, "Multi Channel Systems (*.MCD)", "*.mcd", {".mcd"}, "Multi Channel Systems (.mcd)"},
      {9, "Multi Channel Systems HDF5", "*.h5; *.hdf5; *.hd5;", {".hdf5", ".h5"},
       "Multi Channel Systems HDF5"},
      {10, "Neurodata Without Borders (*.NWB)", "*.nwb; *.NWB;", {".nwb"}, "NWB"},
      {11, "Blackrock(*.NEV)", "*.nev", {".nev"}, "Blackrock events (.nev)"},
      {12, "Blackrock extended(*.NSx)", "*.ns1;*.ns2;*.ns3;*.ns4;*.ns5;*.ns6;*.ns7;*.ns8;*.ns9;",
       {".ns1", ".ns2", ".ns3", ".ns4", ".ns5", ".ns6", ".ns7", ".ns8", ".ns9"}, "Blackrock continuous (.nsx)"},
      {13, "INTAN(*.RHD)", "*.rhd", {".rhd"}, "Intan (.rhd)"},
      {14, "Neuropixels SpikeGLX (*.BIN)", "*.bin", {".bin"}, "Neuropixels SpikeGLX (.bin)"},
      {15, "Plexon PL2 (*.PL2)", "*.pl2", {".pl2"}, "Plexon .pl2"},
  };
  return table;
}

std::vector<platform::FileFilter> recording_file_filters() {
  std::vector<platform::FileFilter> f;
  for (const auto& e : recording_format_table()) f.push_back({e.filter_label, e.filter_patterns});
  f.push_back({"All files(*.*)", "*.*"});
  return f;
}

int32_t format_code_from_extension(const std::string& path) {
  // The file name's own extension, in any case: vendors' tools name their
  // files "CSC14.Ncs" or "Sample3.Ntt", and a case-sensitive file system
  // keeps the name as written.
  const std::string ext = file_name_extension(trimmed(path));
  if (ext.empty()) return 0;
  for (const auto& e : recording_format_table())
    for (const auto& known : e.extensions)
      if (ext == known) return e.code;
  return 0;
}

void recording_format_from_extension() { recording_format = format_code_from_extension(data_file_path); }

int32_t format_code_for_dialog_choice(int32_t filter_index, const std::string& path) {
  // The filter chosen decides, whatever the name: the reader checks the
  // file before anything in memory is dropped, and refuses one of another
  // format with its reason. Under "All files" the name decides.
  if (filter_index >= 1 && filter_index <= 15) return filter_index;
  return format_code_from_extension(path);
}

bool recording_file_opens(const std::string& path) {
  const std::string problem = platform::file_read_problem(path);
  if (problem.empty()) return true;
  platform::message_box("Cannot open " + path + ": " + problem, "Open a recording file",
                        platform::mb_ok | platform::mb_icon_information);
  return false;
}

std::string file_dialog_error_text(int32_t code) {
  switch (code) {
    case 1: return "The lStructSize member of a structure for the corresponding common dialog box is invalid.";
    case 2:
      return "The common dialog box procedure heroically failed during initialization. This error often occurs "
             "when insufficient memory is available.";
    case 3:
      return "The ENABLETEMPLATE flag was specified in the Flags member of a structure for the corresponding "
             "common dialog box, but the application failed to provide a corresponding template.";
    case 4:
      return "The ENABLETEMPLATE flag was specified in the Flags member of a structure for the corresponding "
             "common dialog box, butthe application failed to provide a corresponding instance handle.";
    case 5: return "The common dialog box procedure failed to load a specified string.";
    case 6: return "The common dialog box procedure failed to find a specified resource.";
    case 7: return "The common dialog box procedure failed to load a specified resource.";
    case 8: return "The common dialog box procedure failed to lock a specified resource.";
    case 9: return "The common dialog box procedure was unable to allocate memory for internal structures.";
    case 10: return "The common dialog box procedure was unable to lock the memory associated with a handle.";
    case 11:
      return "The ENABLEHOOK flag was specified in the Flags member of a structure for the corresponding common "
             "dialog box, but the application failed to provide a pointer to a corresponding hook function";
    case 0x3001: return "An attempt to subclass a list box failed because insufficient memory was available.";
    case 0x3002: return "A filename is invalid.";
    case 0x3003:
      return "The buffer for a filename is too small. (This buffer is pointed to by the lpstrFile member of the "
             "structure for a common dialog box.)";
    default: return "Unknown error number";
  }
}

void report_file_dialog_error(int32_t& code) {
  if (code == 0) return;
  int r = platform::message_box(file_dialog_error_text(code), "FILE OPEN DIALOG FAILURE",
                                platform::mb_ok | platform::mb_icon_warning);
  code = r != 0 ? r : 1;
}

void run_recording_reader(int32_t previous_format) {
  run_messages_dialog([](platform::Dialog& dlg) {
    platform::Dialog* d = &dlg;
    // Refuse the close box and Escape until the reader has finished.
    dlg.set_busy(true);
    dlg.set_enabled(id_messages_ok, false);
    reader_thread_handle =
        platform::start_worker("recording reader", [d] { read_recording_thread(*d); }, platform::Priority::normal);
  });
  // A read refused or ended before anything was cleared leaves the
  // recording in memory, and with it its format code.
  const ReadOutcome outcome = last_read_outcome.load();
  if ((outcome == ReadOutcome::refused_untouched || outcome == ReadOutcome::ended_quietly) && previous_format >= 0)
    recording_format = previous_format;
}

void open_recording_menu() {
  if (n_samples > 0) {
    int a = platform::message_box("The new file will overwrite existing data in memory and you will lose any unsaved results!",
                                  "Are you sure?", platform::mb_yes_no | platform::mb_icon_information);
    if (a != platform::answer_yes) return;
  }
  platform::FileDialogRequest req;
  req.title = "Open a recording file";
  req.filters = recording_file_filters();
  req.filter_index = std::clamp<int32_t>(recording_format, 1, 16);
  req.default_extension = "srf";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  // The platform's dialogs report no extended error: a failure shows as a
  // cancel.
  int32_t code = 0;
  report_file_dialog_error(code);
  if (!a.ok || a.path.empty() || code != 0) return;
  int32_t chosen = format_code_for_dialog_choice(a.filter_index, a.path);
  if (chosen == 0) {
    platform::message_box("Unrecognised file type", "Open a recording file",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  // Nothing is dropped for a file that cannot be read, nor for one whose
  // name the program's paths cannot keep (a blank at its end): it would be
  // read, and its state saved, as another file.
  if (const std::string refusal = open_path_refusal(a.path); !refusal.empty()) {
    platform::run_log_write("No recording opened: " + refusal);
    platform::message_box(refusal, "Open a recording file", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  if (!recording_file_opens(a.path)) return;
  int32_t previous = recording_format;
  data_file_path = a.path;
  recording_format = chosen;
  run_recording_reader(previous);
}

void open_recording_file(const std::string& name, bool& exists) {
  exists = false;
  if (name.empty()) return;
  // The name as given (the command line, a batch analysis's data set): one
  // the program's paths cannot keep (a blank at its end, a NUL) is refused
  // with its reason, whether or not a file of that name, or of the name
  // without its blanks, is there. Nothing is read and nothing is dropped.
  if (const std::string refusal = open_path_refusal(name); !refusal.empty()) {
    platform::run_log_write("No recording opened: " + refusal);
    platform::message_box(refusal, "Open a recording file", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  const std::string& path = name;
  std::error_code ec;
  exists = std::filesystem::is_regular_file(path, ec);
  if (!exists) {
    // A name that is there but is no file (a folder, most often) is said;
    // a name that is not there counts as no name, as before.
    if (std::filesystem::exists(path, ec))
      platform::message_box("Cannot open " + path + ": " + platform::file_read_problem(path), "Open a recording file",
                            platform::mb_ok | platform::mb_icon_information);
    else
      platform::run_log_write("No recording opened: " + path + " does not exist");
    return;
  }
  // Absolute, so that nothing later depends on the current folder.
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  const std::string chosen = ec ? path : abs.lexically_normal().string();
  if (format_code_from_extension(chosen) == 0) {
    // The format code says the file's type is not known, unless a
    // recording is in memory, whose format it keeps describing.
    if (n_samples <= 0) recording_format = 0;
    platform::message_box("Unrecognised file type in command line", "Open a recording file",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  // Nothing is dropped for a file that cannot be read.
  if (!recording_file_opens(chosen)) return;
  int32_t previous = recording_format;
  data_file_path = chosen;
  recording_format_from_extension();
  run_recording_reader(previous);
}

bool read_recording_file_again() {
  const std::string path = trimmed(recording_file_path);
  const int32_t format = recording_format;
  if (format < 1 || format > 15) {
    platform::message_box("The recording file " + path + " cannot be read again: its format is not known",
                          "Open a recording file", platform::mb_ok | platform::mb_icon_information);
    return false;
  }
  // Nothing is dropped for a file that cannot be read.
  if (path.empty() || !recording_file_opens(path)) return false;
  // An event-based recording comes back in the layout its events were
  // made in, whatever the preference says now; a copy of a .plx that its
  // export made the recording, with the configuration it was read with.
  if (format == format_nev || format == format_plx) layout_for_next_read = waveforms_at_their_times ? 2 : 1;
  if (format == format_plx && written_recording.plx_copy && recording_file_is_written())
    plx_config_source_for_next_read = plx_file_path;
  data_file_path = path;
  platform::run_log_write("Reading " + path + " again");
  run_recording_reader(format);
  layout_for_next_read = 0;
  plx_config_source_for_next_read.clear();
  return last_read_outcome.load() == ReadOutcome::completed && n_samples > 0;
}

void close_file_menu() {
  int a = platform::message_box("This will discard any unsaved work: Are you sure?", "Close file",
                                platform::mb_yes_no | platform::mb_icon_question);
  if (a != platform::answer_yes) return;
  SortingStateLock state_lock(command_lock_wait);
  if (!state_lock.owns()) {
    platform::message_box("Running work is changing the sorting state; close the file when it has finished",
                          "Close file", platform::mb_ok | platform::mb_icon_information);
    return;
  }
  close_recording();
  save_window_positions();
  close_graphics_windows();
  recording_file_path = "No data file";
  if (reader_thread_steps.show_voltage_record) reader_thread_steps.show_voltage_record();
  if (save_log_file && log_file_open.load()) close_log_file();
}
