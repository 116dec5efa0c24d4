// The two work-file commands of the File menu. Both run in the GUI thread;
// the reader and the writer take the sorting-state lock themselves and
// refuse, with a reason, when running work holds it.
#include "persistence/work_file_commands.h"

#include <algorithm>
#include <functional>

#include "conditioning/filter_replay.h"
#include "conditioning/filter_settings.h"
#include "core/command_guards.h"
#include "core/message_log.h"
#include "core/stage_hooks.h"
#include "core/record_and_masks.h"
#include "core/state_lock.h"
#include "core/recording_model.h"
#include "core/written_recording.h"
#include "displays/voltage_record.h"
#include "numerics/file_names.h"
#include "persistence/work_file_reader.h"
#include "persistence/work_file_writer.h"
#include "platform/platform.h"

namespace {

constexpr const char* caption = "Brindlewick work file";

std::vector<platform::FileFilter> work_file_filters() {
  return {{"Work files(*.WRK)", "*.wrk"}, {"All files(*.*)", "*.*"}};
}

std::string trimmed(const std::string& s) {
  std::string t = s.substr(0, s.find('\0'));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void tell(const std::string& text) {
  platform::message_box(text, caption, platform::mb_ok | platform::mb_icon_information);
}

// The state was saved from a record filtered further than the one in
// memory, which holds the first steps of its history (none when it is the
// raw one read from its file): as after a restore, the later steps are
// offered, so that the record (and all that is measured on it, the noise of
// the sorting summary's S/N among them) is the one the state was saved
// with. No keeps the record with the steps it holds, and the state says so.
//
// What the read state asks of the record is done with the state held: at
// once when it can be had within command_lock_wait, else as soon as it is
// free (never dropped: the state would describe a record it does not have).
const char g_settling = 0;

void settle_record(std::function<void()> action) {
  {
    SortingStateLock lock(command_lock_wait);
    if (lock.owns()) {
      action();
      return;
    }
  }
  // A step that changes the state: what follows the record (its templates)
  // is made as it lets the state go.
  run_step_when_state_free(&g_settling, StateUse::writing, std::move(action));
}

// held: the first steps, which the record holds already (its recording
// file holds them, or they were applied to it); only the later ones are
// offered, and No keeps the record with those it holds. filtered: the
// record was filtered before (a run that recorded no step included).
void repeat_filtering_of_the_state(int32_t held, bool filtered) {
  if (held > 0)
    add_message("The voltage record holds the first " + std::to_string(held) + " of the " +
                std::to_string(n_filter_history) + " filter steps: the others are offered");
  int a = platform::message_box("Repeat previous filtering?", "Brindlewick", platform::mb_yes_no | platform::mb_icon_question);
  settle_record([a, held, filtered] {
    if (a == platform::answer_yes) {
      platform::set_wait_cursor(true);
      set_record_filter_steps(held);
      repeat_previous_filtering(ProgressBar{}, held + 1);
      voltage_filtered = true;
      platform::set_wait_cursor(false);
    } else {
      keep_first_filter_steps(held);
      set_record_filter_steps(held);
      voltage_filtered = held > 0 || filtered;
    }
    // The state's templates describe the record as it was saved: taken as
    // they are when the record holds its steps, else made again from it.
    settle_saved_state_record(n_record_filter_steps);
  });
}

// One entry of a filter history: its code and both parameters.
struct FilterStep {
  int32_t code = 0;
  float p1 = 0.0f, p2 = 0.0f;
};

// Entries first..last of the history in memory.
std::vector<FilterStep> history_steps(int32_t first, int32_t last) {
  std::vector<FilterStep> steps;
  for (int32_t i = std::max(first, 1); i <= last && i <= max_filter_history; ++i)
    steps.push_back({filter_history_op[size_t(i)], filter_history_p1[size_t(i)], filter_history_p2[size_t(i)]});
  return steps;
}

// Whether two entries are the same step: the same kind, with the same
// values of the parameters that step is made with (a slot the step does
// not use may hold anything an earlier writer left there).
bool same_step(const FilterStep& a, const FilterStep& b) {
  if (a.code != b.code) return false;
  switch (a.code) {
    case history_spatial_smooth: return recorded_smooth_radius(a.p1, a.p2) == recorded_smooth_radius(b.p1, b.p2);
    case history_high_pass:
    case history_low_pass:
    case history_phase_correction: return a.p1 == b.p1 && a.p2 == b.p2;
    case history_compress: return a.p1 == b.p1;
    default: return true;
  }
}

std::string steps_text(const std::vector<FilterStep>& steps) {
  if (steps.empty()) return "no filter step";
  std::string text;
  for (size_t i = 0; i < steps.size(); ++i)
    text += (i == 0 ? "" : "; ") + ("step " + std::to_string(i + 1) + ": " +
                                    filter_entry_text(steps[i].code, steps[i].p1, steps[i].p2));
  return text;
}

// Makes the history the steps given (the record holds them all).
void put_history(const std::vector<FilterStep>& steps) {
  clear_filter_history();
  const size_t n = std::min(steps.size(), size_t(max_filter_history));
  for (size_t i = 0; i < n; ++i) {
    filter_history_op[i + 1] = steps[i].code;
    filter_history_p1[i + 1] = steps[i].p1;
    filter_history_p2[i + 1] = steps[i].p2;
  }
  n_filter_history = int32_t(n);
  set_record_filter_steps(n_filter_history);
}

void say_retrieved(const std::string& path, const std::vector<std::string>& changes) {
  if (changes.empty())
    tell("Retrieved file " + path);
  else
    platform::message_box("Retrieved file " + path + "\n\n" + work_file_changes_text(path, changes), caption,
                          platform::mb_ok | platform::mb_icon_warning);
}

// The record in memory holds filter steps that the history of the work
// just read does not (or not in that order): that history cannot be taken
// as the record's, nor can its steps be repeated on this record. Asked
// before anything else: Yes reads the recording file again, reads the work
// file again onto the new record, as a resume does, and repeats its steps;
// No keeps the record and the sort just read on it, with the record's own
// history. said: the changes of the first read, said already.
void settle_other_history(const std::string& path, const std::vector<FilterStep>& record_steps,
                          bool filtered, const WrittenRecording& note_before, bool note_counted,
                          const std::vector<std::string>& said) {
  const std::string held_text = steps_text(record_steps);
  const std::string file_text = steps_text(history_steps(1, n_filter_history));
  const std::string recording = trimmed(recording_file_path);
  const int a = platform::message_box(
      "The voltage record in memory holds filter steps that the filter history of the work file does not hold "
      "(or not in that order).\n\nThe record holds: " + held_text + ".\nThe work file " + path +
          " was saved with: " + file_text + ".\n\nRead the recording file " + recording +
          " again and repeat the work file's filter steps on it?\n\nYes reads the recording file again, reads the "
          "work file onto it and repeats its filter steps: the sort as it was saved. No keeps the record as it is, "
          "with the sort just read on it and the record's own filter history.",
      caption, platform::mb_yes_no | platform::mb_icon_question);
  const auto keep_the_record = [&] {
    settle_record([record_steps, filtered, note_before, note_counted] {
      put_history(record_steps);
      voltage_filtered = filtered || !record_steps.empty();
      // The record's own account of its recording file, when it gave one.
      if (note_counted) written_recording = note_before;
      // The state's templates describe another record: made again from this one.
      settle_saved_state_record(-1);
    });
    platform::run_log_write("Open work file " + path + ": the record keeps its own filter history (" + held_text +
                            "); the work file's filter history (" + file_text +
                            ") is not taken, as the record does not hold it");
    redraw_voltage_record();
    tell("Retrieved file " + path + "\n\nThe voltage record keeps its own filter history: " + held_text + ".");
  };
  if (a != platform::answer_yes) {
    keep_the_record();
    return;
  }
  platform::run_log_write("Open work file " + path + ": the recording file " + recording +
                          " is read again, as the record holds (" + held_text + ") and the work file was saved with (" +
                          file_text + ")");
  const bool read = program_hooks.read_recording_file_again && program_hooks.read_recording_file_again();
  if (!read) {
    if (n_samples > 0 && n_channels > 0) {
      // The read was refused before it dropped anything: the record and
      // the sort read on it are still in memory.
      platform::run_log_write("The recording file " + recording + " could not be read again: the record is kept");
      keep_the_record();
    } else {
      platform::run_log_write("Open work file " + path + ": the recording file " + recording +
                              " could not be read again");
      tell("Failed to read the recording file " + recording + " again: the work file " + path + " was not read onto it");
    }
    return;
  }
  bool ok = false, declined = false;
  std::string reason;
  std::vector<std::string> changes;
  {
    const SavedStateSettledByCaller settled_below;
    read_work_file(path, ok, declined, reason, &changes);
  }
  if (declined) {
    tell("Work file does not belong to current data file");
    return;
  }
  if (!ok) {
    platform::run_log_write("Failed to read file " + path + ": " + reason);
    tell("Failed to read file " + path + "\n" + reason);
    return;
  }
  // The record is the one read from its file: it holds the steps its file
  // holds, and the others are repeated (the user has asked for them).
  const int32_t held = std::min(filter_steps_in_recording_file(), n_filter_history);
  settle_record([held] {
    set_record_filter_steps(held);
    if (n_filter_history > held) {
      platform::set_wait_cursor(true);
      repeat_previous_filtering(ProgressBar{}, held + 1);
      platform::set_wait_cursor(false);
    }
    voltage_filtered = n_filter_history > 0;
    settle_saved_state_record(n_record_filter_steps);
  });
  redraw_voltage_record();
  say_retrieved(path, changes == said ? std::vector<std::string>{} : changes);
}

}  // namespace

std::string proposed_work_file_name() { return replace_file_extension(trimmed(recording_file_path), ".wrk"); }

void open_work_file_menu() {
  if (n_channels == 0 || n_samples == 0) {
    platform::message_box("No recording data in memory", "Error ", platform::mb_ok | platform::mb_icon_information);
    return;
  }
  platform::FileDialogRequest req;
  req.title = "Open Brindlewick Work File";
  req.filters = work_file_filters();
  req.filter_index = 1;
  req.default_extension = "wrk";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return;
  // What the record in memory holds, before the read replaces the history:
  // the first n_record_filter_steps steps of the history in memory. When
  // the history in memory counts steps of its recording file (an export
  // wrote the file, or a state read onto it said so), those are among
  // them; otherwise the history counts from the file as read, which the
  // work file's note may say holds steps of its own.
  const bool filtered = voltage_filtered;
  const std::vector<FilterStep> steps_applied = history_steps(1, std::min(n_record_filter_steps, n_filter_history));
  const bool note_counted = filter_steps_in_recording_file() > 0;
  const WrittenRecording note_before = written_recording;
  bool ok = false, declined = false;
  std::string reason;
  std::vector<std::string> changes;
  {
    // The record the state's templates describe is settled below, as its
    // filter steps are repeated or not.
    const SavedStateSettledByCaller settled_below;
    read_work_file(a.path, ok, declined, reason, &changes);
  }
  if (declined) {
    tell("Work file does not belong to current data file");
  } else if (ok) {
    const std::string path = trimmed(a.path);
    const int32_t n = std::clamp(n_filter_history, 0, max_filter_history);
    // The steps of the work file's history the recording file holds (an
    // export wrote it from the filtered record), as its note says.
    const int32_t in_file = std::min(filter_steps_in_recording_file(), n);
    // (Not when the read kept the history in memory: the note counts steps
    // of a history that was not taken.)
    std::vector<FilterStep> record_steps =
        note_counted || !work_file_history_taken ? std::vector<FilterStep>{} : history_steps(1, in_file);
    record_steps.insert(record_steps.end(), steps_applied.begin(), steps_applied.end());
    const std::vector<FilterStep> file_steps = history_steps(1, n);
    const bool first_steps = record_steps.size() <= file_steps.size() &&
                             std::equal(record_steps.begin(), record_steps.end(), file_steps.begin(), same_step);
    const int32_t held = int32_t(record_steps.size());
    // What the read left out or put back (a note of the recording file that
    // was not taken among it) is said before any question.
    const bool ask = !first_steps || n > held;
    const bool said_first = ask && !changes.empty();
    if (said_first) say_retrieved(path, changes);
    if (!first_steps) {
      settle_other_history(path, record_steps, filtered, note_before, note_counted,
                           said_first ? changes : std::vector<std::string>{});
      return;
    }
    if (ask) {
      // The record holds the first steps of the history: the rest are
      // offered, as at a resume.
      repeat_filtering_of_the_state(held, filtered);
    } else {
      // The record holds the work file's whole history (none, or a
      // state saved from a record filtered as this one).
      settle_record([held, filtered] {
        set_record_filter_steps(held);
        voltage_filtered = held > 0 || filtered;
        settle_saved_state_record(n_record_filter_steps);
      });
    }
    redraw_voltage_record();
    if (!said_first) say_retrieved(path, changes);
  } else {
    platform::run_log_write("Failed to read file " + a.path + ": " + reason);
    tell("Failed to read file " + a.path + "\n" + reason);
  }
}

void save_work_file_menu() {
  if (require_recording_data()) return;
  platform::FileDialogRequest req;
  req.save = true;
  req.title = "Save work file";
  req.filters = work_file_filters();
  req.filter_index = 1;
  req.initial_path = proposed_work_file_name();
  req.default_extension = "wrk";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  if (!a.ok || a.path.empty()) return;
  std::string error;
  if (write_work_file_v8(a.path, error)) {
    tell("Work saved in file " + trimmed(a.path));
  } else {
    platform::run_log_write("Failed to save file " + a.path + ": " + error);
    tell("Failed to save file " + a.path + "\n" + error);
  }
}
