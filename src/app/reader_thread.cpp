// The recording reader thread and the steps around the format readers:
// configuration search, the per-format table, the failure end, the
// completion of the recording model, the .log file, the mask file and the
// restore of a saved state. Reads data_file_path, recording_format,
// resuming_restart, recovering_autosave; writes the recording model through
// the readers and recording_file_path, recording_base_name, the display
// spacing, the filter history flags and channel_masked.
#include "app/reader_thread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "core/record_and_masks.h"
#include "core/state_lock.h"
#include "core/recording_paths.h"
#include "core/setting_ranges.h"
#include "core/cluster_arrays.h"
#include "conditioning/filter_settings.h"
#include "detection/channel_noise.h"
#include "core/event_list.h"
#include "core/display_settings.h"
#include "displays/frame_title.h"
#include "formats/blackrock_nev.h"
#include "formats/neuralynx_readers.h"
#include "formats/plexon_reader.h"
#include "formats/hdf_readers.h"
#include "formats/prf_reader.h"
#include "formats/duva_reader.h"
#include "formats/blackrock_nsx.h"
#include "formats/intan_rhd.h"
#include "formats/neuroscope.h"
#include "formats/spikeglx.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/small_conversions.h"
#include "numerics/file_names.h"
#include "numerics/fixed_text.h"
#include "numerics/number_to_text.h"
#include "core/recording_duration.h"
#include "core/mask_file.h"
#include "persistence/tsf_file.h"
#include "templates/cluster_refresh.h"
#include "persistence/work_file_reader.h"
#include "platform/platform.h"
#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "app/close_recording.h"
#include "core/electrode_config.h"
#include "core/message_log.h"
#include "app/open_recording.h"
#include "app/plexon_neuralynx_open.h"
#include "app/polytrode_mcs_dispatch.h"
#include "core/srf_records.h"
#include "core/stage_hooks.h"
#include "core/preferences.h"
#include "app/recent_files.h"
#include "core/recording_model.h"
#include "app/startup.h"
#include "core/template_settings.h"
#include "core/written_recording.h"

namespace fs = std::filesystem;

std::array<FormatReader, 16> format_readers;

std::atomic<ReadOutcome> last_read_outcome{ReadOutcome::failed};
std::atomic<bool> last_restore_succeeded{false};

namespace {

// Why a format's reader would refuse the file at a path, from what its
// header and its size show (the checks the reader makes before it reads
// samples; "" when they pass); it changes nothing.
using FileCheck = std::string (*)(const std::string& path);

std::string trimmed(const std::string& s);

// A format's reader behind the check of the chosen file: the file is
// checked before the recording in memory is dropped or any question is
// asked, and one the check refuses is named with its reason (in the
// message log and, for the formats whose refusals the reader thread shows
// in a box, in a box) while the recording in memory, and its sort, stay as
// they were.
FormatReader checked(FileCheck check, const char* refused, const char* box, FormatReader read) {
  return [=](platform::Dialog& dlg) {
    const std::string why = check(trimmed(data_file_path));
    if (why.empty()) return read(dlg);
    add_message(refused + why);
    if (box != nullptr)
      platform::message_box(std::string(box) + ": " + why, "Open a recording file",
                            platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::refused_untouched;
  };
}

// A check that says a refusal itself, as the format's reader would (its
// run-log lines and, for some refusals, the reader's own box; told_in_box
// says whether it showed one).
using TellingFileCheck = std::string (*)(const std::string& path, bool& told_in_box);

// The same as above for such a check: the reader thread's box names the
// reason only when the check showed no box of its own, so a refused file
// gets one box.
FormatReader checked(TellingFileCheck check, const char* refused, const char* box, FormatReader read) {
  return [=](platform::Dialog& dlg) {
    bool told_in_box = false;
    const std::string why = check(trimmed(data_file_path), told_in_box);
    if (why.empty()) return read(dlg);
    add_message(refused + why);
    if (box != nullptr && !told_in_box)
      platform::message_box(std::string(box) + ": " + why, "Open a recording file",
                            platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::refused_untouched;
  };
}

// The SpikeGLX check, saying as the reader does when geometry.txt is what
// is wrong.
std::string spikeglx_files_problem(const std::string& path) {
  std::string why = spikeglx_file_problem(path);
  if (why.rfind("geometry.txt", 0) == 0) add_message("Error reading Site geometry file");
  return why;
}

// The configuration step of the Neuroscope, Blackrock and Intan formats.
// False when the user declined to go on without a configuration (nothing
// has been cleared then). A configuration file that is refused is named
// with its reason, and the user chooses whether to go on without it.
bool configuration_step() {
  bool chosen = false;
  if (!find_electrode_config_file(data_file_path, chosen)) {
    // The file is read into the tables of the recording still in memory:
    // they are put back when its refusal ends the open.
    const std::string name = electrode_name;
    const auto map = channel_map;
    const auto xy = channel_xy;
    const bool none = no_config_file, was_chosen = config_file_chosen;
    int32_t count = 0;
    read_electrode_config_file(count, chosen);
    if (no_config_file) {
      electrode_name = name;
      channel_map = map;
      channel_xy = xy;
      no_config_file = none;
      config_file_chosen = was_chosen;
      const int a = platform::message_box(config_file_refusal_text() + ".\nContinue without it?", "Warning",
                                          platform::mb_yes_no | platform::mb_icon_warning);
      if (a != platform::answer_yes) return false;
      close_recording();
      return true;
    }
    const std::string new_name = electrode_name;
    const auto new_map = channel_map;
    const auto new_xy = channel_xy;
    close_recording();
    electrode_name = new_name;
    channel_map = new_map;
    channel_xy = new_xy;
    no_config_file = false;
    config_file_chosen = chosen;
    n_channels = count;
    return true;
  }
  int a = platform::message_box("Cannot find electrode configuration file, continue anyway?", "Warning",
                                platform::mb_yes_no | platform::mb_icon_warning);
  if (a != platform::answer_yes) return false;
  close_recording();
  return true;
}

// After a read that placed its channels by the configuration file: false,
// after saying why, when the file maps a channel to a file channel the
// recording does not have (that channel would be flat).
bool configuration_fits_recording() {
  const std::string why = config_map_beyond_recording(n_file_channels);
  if (why.empty()) return true;
  add_message(why);
  platform::message_box(why, "Open a recording file", platform::mb_ok | platform::mb_icon_warning);
  return false;
}

ReadOutcome read_tsf(platform::Dialog& dlg) {
  close_recording();
  int32_t status = 0;
  bool memory_error = false;
  read_tsf_file(data_file_path, &dlg, id_messages_progress, status, memory_error);
  if (status != 0 || memory_error) {
    // The box names the reason: memory only when memory was short.
    const std::string& why = last_tsf_read.refusal;
    platform::message_box(why.empty() ? "Error reading tsf data file" : "Error reading tsf data file: " + why,
                          memory_error ? "Possibly not enough memory" : "Open a recording file",
                          platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::failed;
  }
  continuous_recording = true;
  return ReadOutcome::completed;
}

ReadOutcome read_nsx(platform::Dialog& dlg) {
  if (!configuration_step()) return ReadOutcome::refused_untouched;
  add_message("Opening Blackrock Microsystems Extended .NSx file");
  bool failed = false, aborted = false;
  read_blackrock_nsx_file(data_file_path, failed, aborted, &dlg, id_messages_progress);
  if (aborted) return ReadOutcome::failed;
  if (failed) {
    add_message("Error opening Blackrock Microsystems NSx file (Utah array)");
    platform::message_box(last_nsx_refusal.empty() ? "Error reading .nsx file"
                                                   : "Error reading .nsx file: " + last_nsx_refusal,
                          "Open a recording file", platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::failed;
  }
  return ReadOutcome::completed;
}

ReadOutcome read_nev(platform::Dialog& dlg) {
  if (!configuration_step()) return ReadOutcome::refused_untouched;
  add_message("Opening Blackrock Microsystems NEV file (Utah array)");
  bool failed = false, aborted = false;
  read_blackrock_nev_file(data_file_path, failed, aborted, &dlg, id_messages_progress);
  if (aborted) return ReadOutcome::failed;
  if (failed) {
    add_message("Error opening Blackrock Microsystems NEV file (Utah array)");
    platform::message_box(last_nev_refusal.empty() ? "Error reading .nev file"
                                                   : "Error reading .nev file: " + last_nev_refusal,
                          "Open a recording file", platform::mb_ok | platform::mb_icon_information);
    return ReadOutcome::failed;
  }
  return ReadOutcome::completed;
}

ReadOutcome read_rhd(platform::Dialog& dlg) {
  if (!configuration_step()) return ReadOutcome::refused_untouched;
  add_message("Reading INTAN RHD2000 data file (.rhd)");
  bool failed = false, aborted = false;
  read_intan_rhd_file(data_file_path, failed, aborted, &dlg, id_messages_progress);
  continuous_recording = true;
  if (failed || aborted || !configuration_fits_recording()) return ReadOutcome::failed;
  return ReadOutcome::completed;
}

ReadOutcome read_spikeglx(platform::Dialog& dlg) {
  close_recording();
  add_message("Reading IMEC Neuropixels data file (.bin)");
  bool failed = false, aborted = false;
  read_neuropixels_file(failed, aborted, &dlg, id_messages_progress);
  if (failed || aborted) return ReadOutcome::failed;
  continuous_recording = true;
  return ReadOutcome::completed;
}

ReadOutcome read_neuroscope(platform::Dialog& dlg) {
  if (!configuration_step()) return ReadOutcome::refused_untouched;
  add_message("Reading Neuroscope data file (.dat/.xml)");
  bool ok = false, stop = false;
  read_neuroscope_xml(ok, stop, &dlg, id_messages_progress);
  if (stop) return ReadOutcome::failed;
  if (!ok) {
    platform::message_box("Error reading xml data file", "Unrecognised file format or missing .dat file",
                          platform::mb_ok);
    return ReadOutcome::failed;
  }
  electrode_type = 10;
  bool failed = false;
  read_neuroscope_dat(ok, failed, &dlg, id_messages_progress);
  if (failed || !ok || !configuration_fits_recording()) return ReadOutcome::failed;
  dat_file_path = data_file_path;
  continuous_recording = true;
  replace_extension(data_file_path, ".xml", 4);
  return ReadOutcome::completed;
}

ReadOutcome refuse_pl2(platform::Dialog&) {
  platform::message_box("Sorry, .pl2 format support is not fully implemented yet", "Read Plexon .PL2 file",
                        platform::mb_ok | platform::mb_icon_information);
  return ReadOutcome::refused_untouched;
}

std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void failure_end(platform::Dialog& dlg, bool clear_model) {
  if (clear_model) {
    close_recording();
    close_graphics_windows();
  }
  add_message("Aborting read of " + trimmed(data_file_path));
  add_message(" ");
  (void)dlg;
}

void open_new_log_file() {
  close_log_file();
  char stamp[16];
  date_time_stamp(stamp);
  // A recording opened twice within one minute would write over the first
  // log: the later one gets a number.
  const std::string name = new_log_file_name(trimmed(recording_file_path), std::string(stamp, 16));
  if (!open_log_file(name)) {
    log_file_open.store(false);
    save_log_file = false;
    add_message("Failed to open logfile");
    platform::message_box("Error opening logfile", "File open error", platform::mb_ok);
    return;
  }
  platform::run_log_write("Opening logfile: " + name);
  platform::run_log_write(" ");
  log_file_open.store(true);
  add_message("Opening logfile:");
  add_message(name);
}

void restore_steps(platform::Dialog& dlg, bool resume) {
  const std::string& name = resume ? restart_file_name : autorecover_file_name;
  add_message(resume ? "Resuming previous state" : "Reading autorecover file");
  bool ok = false, bad_name = false;
  std::vector<std::string> changes;
  if (reader_thread_steps.read_work_file) {
    // The record the state's templates describe is settled below, as its
    // filter steps are repeated or not.
    const SavedStateSettledByCaller settled_here;
    reader_thread_steps.read_work_file(program_file(name), ok, bad_name, changes);
  }
  if (ok) {
    if (reader_thread_steps.redraw_voltage_record) reader_thread_steps.redraw_voltage_record();
    // The record was read from its file: raw, unless an export wrote that
    // file from the filtered record, in which case it holds the first steps
    // of the history already (the state's note says how many). The
    // question is asked when the state brings steps to repeat on it; the
    // steps the file holds are never repeated. A state that says it was
    // filtered with no step recorded (nothing a step changed, or steps the
    // read could not keep) describes the raw record.
    const int32_t held = std::min(filter_steps_in_recording_file(), n_filter_history);
    set_record_filter_steps(held);
    // What the read left out or put back is said before the question, so
    // that it is answered knowing it (a note of the recording file that was
    // not taken, and why, among it).
    const bool ask = n_filter_history > held;
    bool told = false;
    if (ask && !changes.empty()) {
      platform::message_box(work_file_changes_text(name, changes), "Brindlewick work file",
                            platform::mb_ok | platform::mb_icon_warning);
      told = true;
    }
    if (ask) {
      if (held > 0)
        add_message("The recording file holds the first " + std::to_string(held) + " of the " +
                    std::to_string(n_filter_history) + " filter steps: the others are offered");
      int a = platform::message_box("Repeat previous filtering?", "Brindlewick",
                                    platform::mb_yes_no | platform::mb_icon_question);
      if (a == platform::answer_yes) {
        if (reader_thread_steps.repeat_previous_filtering) reader_thread_steps.repeat_previous_filtering(dlg, held + 1);
        set_record_filter_steps(n_filter_history);
        settle_saved_state_record(n_record_filter_steps);
        if (reader_thread_steps.redraw_voltage_record) reader_thread_steps.redraw_voltage_record();
      } else {
        // The record stays as its file holds it; a restart state drops the
        // steps the file does not hold (an autorecover state keeps them, for
        // a later recovery to offer again: the record holds only the first).
        // The state's templates, when they describe a record with other
        // steps, are made again from this one as the state is let go.
        if (resume) keep_first_filter_steps(held);
        voltage_filtered = held > 0;
        settle_saved_state_record(held);
      }
    } else if (held > 0) {
      add_message("The recording file holds all " + std::to_string(held) +
                  " filter steps of the state already: nothing is repeated");
      settle_saved_state_record(held);
    } else {
      voltage_filtered = false;
      settle_saved_state_record(0);
    }
    if (changes.empty()) {
      add_message(resume ? "Resumption was successful" : "Autorecover successfull");
    } else {
      // Part of the state was left out or put back: said, and not called
      // a success.
      add_message(std::string(resume ? "Resumption was incomplete: " : "Autorecover was incomplete: ") +
                  std::to_string(changes.size()) + (changes.size() == 1 ? " part" : " parts") + " of " + name +
                  " left out or put back (see the run log)");
      if (!told)
        platform::message_box(work_file_changes_text(name, changes), "Brindlewick work file",
                              platform::mb_ok | platform::mb_icon_warning);
    }
    last_restore_succeeded = true;
    return;
  }
  if (bad_name) {
    add_message((resume ? "Bad resume file name " : "Autorecover failed; bad file name ") + name);
  } else {
    add_message((resume ? "Resume failed; error reading " : "Autorecover failed; error reading ") + name);
    if (resume)
      platform::run_log_write(name + " " + (resuming_restart.load() ? "T" : "F") + " " +
                              (recovering_autosave.load() ? "T" : "F"));
  }
}

void completion_steps(platform::Dialog& dlg) {
  // 1-4. The layout of the new recording is final here, whatever the
  // format: the distance matrix and, from it, the near-channel lists of
  // detection are built for it (a list built before the matrix would find
  // no channel near any other).
  make_channel_neighbours();
  make_near_channels();
  // What an export noted of the recording file before belongs to that one.
  clear_written_recording();
  recording_file_path = data_file_path;
  // The .plx, .dat or .prf file read for an earlier recording is not this
  // one's.
  forget_other_format_paths(recording_format);
  update_recent_file_list();
  recording_base_name = fs::path(trimmed(recording_file_path)).stem().string();
  std::string title = "Brindlewick  -  " + trimmed(recording_file_path);
  if (config_file_chosen) title += " + " + config_file_path;
  set_frame_title(title);
  // 5-10.
  dlg.set_int(id_messages_progress, 110);
  add_message("Calculating channel noise values");
  get_channel_noise();
  voltage_filtered = false;
  clear_filter_history();
  compute_vscale_norm();
  compute_recording_duration();
  add_message("Recording duration = " + real_text(recording_duration, 8) + " mins");
  add_message("# of voltage samples per channel = " + int_text(n_samples, 10));
  add_message("# of events saved in file = " + int_text(n_events, 10));
  if (recording_format == format_spikeglx)
    add_message("Sampling frequency = " + double_text(sampling_frequency_exact, 12) + " Hz");
  else
    add_message("Sampling frequency = " + int_text(sampling_frequency, 8) + " Hz");
  // 11. The template length in points follows this recording's sampling
  // rate (it was computed for the previous recording's, or the start-up
  // default's), before the window is checked against it.
  set_template_length();
  bool changed = false;
  check_spike_window(changed);
  if (changed && n_clusters > 0) {
    add_message("Recalculating templates and realigning");
    if (reader_thread_steps.align_all_templates) reader_thread_steps.align_all_templates();
  }
  // 12-13.
  voltage_channel_spacing = voltage_spacing_for(recording_format, n_channels, window_layout.voltage_win_height);
  if (reader_thread_steps.find_voltage_display_start) reader_thread_steps.find_voltage_display_start();
  if (autoscale_voltage_and_positions && reader_thread_steps.set_waveform_display_scales)
    reader_thread_steps.set_waveform_display_scales();
  save_window_positions();
  close_graphics_windows();
  dlg.set_int(id_messages_progress, 112);
  // 14-16.
  if (save_log_file) open_new_log_file();
  if (n_events > 0 && !resuming_restart.load() && reader_thread_steps.get_search_limits_for_cc)
    reader_thread_steps.get_search_limits_for_cc();
  add_message("Finished reading recording file!");
  add_message(" ");
  // A path a work file cannot keep (longer than its field, a name ending in
  // a blank): said once, now, rather than at the first save that fails.
  say_if_recording_path_not_kept();
  // 17-18.
  if (recording_format != format_tsf) read_mask_file();
  if (reader_thread_steps.mean_channel_noise) reader_thread_steps.mean_channel_noise();
  if (reader_thread_steps.show_voltage_record) reader_thread_steps.show_voltage_record();
  dlg.set_int(id_messages_progress, 115);
  // 19.
  if (resuming_restart.load())
    restore_steps(dlg, true);
  else if (recovering_autosave.load())
    restore_steps(dlg, false);
}

}  // namespace

void install_tsf_completion_steps() {
  tsf_completion_steps.min_channel_spacing = [](int32_t& spacing) { min_channel_spacing(spacing); };
  tsf_completion_steps.make_channel_neighbours = [] { make_channel_neighbours(); };
  tsf_completion_steps.order_channels_by_position = [](float degrees) { order_channels_by_position(degrees); };
  tsf_completion_steps.make_near_channels = [] { make_near_channels(); };
  tsf_completion_steps.set_cluster_count = [](int32_t n) {
    n_clusters = n;
    current_cluster = 1;
  };
  // A file whose spikes open as clusters gets their templates, channel
  // lists and positions, at the template length of this recording's rate.
  tsf_completion_steps.make_all_templates = [] {
    set_template_length();
    make_all_templates();
  };
  // A test-spike file stands where a DUVA file would: its path is the one
  // the spectrum window names.
  tsf_completion_steps.set_source_path = [](const std::string& path) { srf_file_path = path; };
  window_hooks.srf_file_path = [] { return srf_file_path; };
}

void install_format_readers() {
  install_tsf_completion_steps();
  // Each file is checked first (the .mcd reader checks it through the
  // library it loads, the .pl2 reader reads nothing). The formats whose
  // refusals were shown in a box keep their box.
  // A damaged .tsf file is told as its reader tells it: the run-log lines,
  // and the reader's own boxes for too many channels and an early end.
  format_readers[format_tsf] =
      checked(report_tsf_file_problem, "Refused .tsf file: ", "Error reading tsf data file", read_tsf);
  format_readers[format_nsx] = checked(nsx_file_problem, "NSx file refused: ", "Error reading .nsx file", read_nsx);
  format_readers[format_srf] = checked(srf_file_problem, "DUVA file refused: ", nullptr, read_duva);
  format_readers[format_prf] = checked(prf_file_problem, "PRF file refused: ", nullptr, read_prf);
  format_readers[format_mcd] = read_mcd;
  format_readers[format_mcs_hdf] =
      checked(hdf_file_problem, "HDF5 file refused: ", nullptr, read_mcs_hdf);
  format_readers[format_nwb] = checked(hdf_file_problem, "HDF5 file refused: ", nullptr, read_nwb);
  format_readers[format_plx] = checked(plx_file_problem, "Plexon file refused: ", nullptr, read_plx);
  format_readers[format_ntt] =
      checked(ntt_file_problem, "Neuralynx file refused: ", "Error reading .ntt file", read_ntt);
  format_readers[format_ncs] =
      checked(ncs_file_problem, "Neuralynx file refused: ", "Error reading .ncs file", read_ncs);
  format_reader_hooks.close_recording = [] { close_recording(); };
  format_readers[format_nev] = checked(nev_file_problem, "NEV file refused: ", "Error reading .nev file", read_nev);
  format_readers[format_rhd] = checked(rhd_file_problem, "RHD file refused: ", nullptr, read_rhd);
  format_readers[format_spikeglx] =
      checked(spikeglx_files_problem, "Neuropixels file refused: ", nullptr, read_spikeglx);
  format_readers[format_neuroscope] =
      checked(neuroscope_file_problem, "Neuroscope file refused: ", "Error reading xml data file", read_neuroscope);
  format_readers[format_pl2] = refuse_pl2;
  format_readers[0] = nullptr;
}

namespace {
void read_recording_steps(platform::Dialog& dlg);
}

// The thread's top: whatever a reader throws (memory that cannot be had, a
// fault in a reader) ends the read as a failure that the Messages dialog
// shows; the recording is closed, so nothing half read stays, and the
// dialog is given back to the user.
void read_recording_thread(platform::Dialog& dlg) {
  std::string what;
  try {
    read_recording_steps(dlg);
    return;
  } catch (const std::bad_alloc&) {
    what = "not enough memory";
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "an unknown error";
  }
  try {
    platform::run_log_write("The recording reader stopped: " + what);
    add_message("Reading stopped: " + what);
    failure_end(dlg, true);
  } catch (...) {
  }
  last_read_outcome = ReadOutcome::failed;
  dlg.set_busy(false);
  dlg.set_enabled(id_messages_ok, true);
}

namespace {

void read_recording_steps(platform::Dialog& dlg) {
  // The read replaces the recording and, for a restore, the sorting state:
  // the thread holds the state until it enables OK.
  SortingStateLock state_lock;
  // 1. The opener starts this thread once the dialog exists.
  dlg.set_busy(true);
  dlg.set_text(id_messages_file_name, trimmed(data_file_path));
  if (n_message_lines > 0) add_message(" ");
  dlg.set_enabled(id_messages_ok, false);
  dlg.set_range(id_messages_progress, 0, 115);
  dlg.set_step(id_messages_progress, 1);
  dlg.set_int(id_messages_progress, 0);

  last_restore_succeeded = false;
  int32_t code = recording_format;
  ReadOutcome outcome = ReadOutcome::failed;
  if (code >= 1 && code <= 15 && format_readers[size_t(code)]) outcome = format_readers[size_t(code)](dlg);
  // A recording without channels cannot be shown or sorted.
  if (outcome == ReadOutcome::completed && (n_channels < 1 || n_samples < 1)) {
    add_message("The file holds no channel or no sample");
    outcome = ReadOutcome::failed;
  }
  switch (outcome) {
    case ReadOutcome::completed:
      completion_steps(dlg);
      break;
    case ReadOutcome::failed:
      failure_end(dlg, true);
      break;
    case ReadOutcome::refused_untouched:
      failure_end(dlg, false);
      break;
    case ReadOutcome::ended_quietly:
      add_message(" ");
      break;
  }
  last_read_outcome = outcome;
  state_lock.unlock();
  // Last act: the user may close the dialog.
  dlg.set_busy(false);
  dlg.set_enabled(id_messages_ok, true);
}

}  // namespace

void check_spike_window(bool& changed) {
  changed = false;
  float f = float(sampling_frequency);
  // Whole samples of any window kept (a window read from the parameter
  // file may be far longer than a 32-bit count of samples).
  const int64_t span = int64_t(trunc_to_int(std::trunc(template_window_end_ms * f / 1000.0f))) -
                       int64_t(trunc_to_int(std::trunc(template_window_start_ms * f / 1000.0f)));
  // A short window far from the alignment point (2^30 samples or more at
  // this rate, carried from a recording at a lower rate) is shortened too:
  // its sample offsets would not fit a 32-bit count.
  const double limit = window_end_limit_ms(sampling_frequency);
  const bool within = limit <= 0.0 || (std::fabs(double(template_window_start_ms)) <= limit &&
                                       std::fabs(double(template_window_end_ms)) <= limit);
  if (span <= 150 && within) return;
  template_window_start_ms = -75000.0f / f;
  template_window_end_ms = 74000.0f / f;
  set_template_length();
  platform::run_log_write("-75 74 " + std::to_string(template_window_start_ms) + " " +
                          std::to_string(template_window_end_ms));
  add_message("The spike temporal window was shortened to prevent overflow");
  changed = true;
}

void close_graphics_windows() {
  for (int unit : {46, 38, 34, 49, 48, 47, 50, 51, 45})
    if (platform::unit_is_open(unit)) platform::close_unit(unit);
}

int32_t voltage_spacing_for(int32_t format, int32_t channels, int32_t window_height) {
  if (format == format_ntt) return 60;
  if (channels <= 0) return 20;
  // A window lower than 81 pixels still gets one pixel between traces.
  if (channels <= 16) return std::max((window_height - 80) / channels, 1);
  return 20;
}

namespace {

// One mask line: a channel number, then its flag (T or F, also written
// .T., True, .false. ...), separated by blanks, tabs or a comma. False when
// the line cannot be read so.
bool read_mask_line(const std::string& line, int64_t& channel, bool& flag) {
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
  const size_t digits = j;
  while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
  // At most 9 digits: any value of them fits, and a channel number needs 4.
  if (j == digits || j - digits > 9 || (j < line.size() && !separator(line[j]))) return false;
  channel = std::stoll(line.substr(i, j - i));
  while (j < line.size() && separator(line[j])) ++j;
  if (j < line.size() && line[j] == '.') ++j;
  if (j >= line.size()) return false;
  const char f = char(std::toupper(static_cast<unsigned char>(line[j])));
  if (f != 'T' && f != 'F') return false;
  flag = f == 'T';
  return true;
}

}  // namespace

int32_t apply_mask_file_text(const std::string& text) {
  channel_masked.fill(false);
  int32_t applied = 0;
  std::istringstream in(text);
  std::string line;
  int32_t skipped = 0, line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;  // a blank line holds nothing
    int64_t k = 0;
    bool flag = false;
    if (!read_mask_line(line, k, flag)) {
      // Reading ends at a line that cannot be read; what was read before
      // it stands.
      platform::run_log_write("Mask file: reading ended at line " + std::to_string(line_number) +
                              ", which is not a channel number and a T or F flag: " + line);
      break;
    }
    if (k < 1 || k > std::min(n_channels, max_channels)) {
      ++skipped;
      continue;
    }
    channel_masked[int32_t(k)] = flag;
    ++applied;
  }
  if (skipped > 0)
    platform::run_log_write("Mask file: " + std::to_string(skipped) + " lines without a channel of this recording skipped");
  return applied;
}

void read_mask_file() {
  std::string path = trimmed(recording_file_path);
  std::string name = fs::path(path).filename().string();
  if (name.find('.') == std::string::npos) return;  // no extension: no distinct mask file
  std::string mask = mask_file_name(path);
  std::error_code ec;
  if (!fs::is_regular_file(mask, ec)) return;
  int a = platform::message_box("Read associated mask file (.msk)?", "Channel mask file exists",
                                platform::mb_yes_no | platform::mb_icon_information);
  if (a != platform::answer_yes) return;
  std::ifstream in(mask, std::ios::binary);
  if (in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    apply_mask_file_text(ss.str());
  }
  if (reader_thread_steps.redraw_voltage_record) reader_thread_steps.redraw_voltage_record();
}
