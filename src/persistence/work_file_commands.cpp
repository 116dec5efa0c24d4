// The two work-file commands of the File menu. Both run in the GUI thread;
// the reader and the writer take the sorting-state lock themselves and
// refuse, with a reason, when running work holds it.
#include "persistence/work_file_commands.h"

#include <algorithm>
#include <functional>

#include "conditioning/filter_replay.h"
#include "conditioning/filter_settings.h"
#include "core/command_guards.h"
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

// The state was saved from a filtered record and the record in memory is
// the raw one read from its file: as after a restore, the recorded steps are
// offered again, so that the record (and all that is measured on it, the
// noise of the sorting summary's S/N among them) is the one the state was
// saved with. No leaves the record raw, and the state says so.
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
  run_when_state_free(&g_settling, 0, std::move(action));
}

// held: the first steps, which the recording file holds already (an export
// wrote it from the filtered record); only the later ones are offered, and
// No keeps the record as its file holds it.
void repeat_filtering_of_the_state(int32_t held) {
  int a = platform::message_box("Repeat previous filtering?", "Brindlewick", platform::mb_yes_no | platform::mb_icon_question);
  settle_record([a, held] {
    if (a == platform::answer_yes) {
      platform::set_wait_cursor(true);
      set_record_filter_steps(held);
      repeat_previous_filtering(ProgressBar{}, held + 1);
      platform::set_wait_cursor(false);
    } else {
      keep_first_filter_steps(held);
      set_record_filter_steps(held);
      voltage_filtered = held > 0;
    }
  });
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
  // Whether the record in memory has been filtered in this session: a
  // state saved from a filtered record then describes it already. (A
  // history kept after a declined replay that the record does not hold is
  // no filtering of the record.)
  const bool record_filtered = voltage_filtered || n_record_filter_steps > 0;
  bool ok = false, declined = false;
  std::string reason;
  std::vector<std::string> changes;
  read_work_file(a.path, ok, declined, reason, &changes);
  if (declined) {
    tell("Work file does not belong to current data file");
  } else if (ok) {
    // A state that says it was filtered with no step to repeat describes
    // the raw record: there is nothing to ask. Nor when the recording file
    // holds every step already: the record is the filtered one the state
    // describes.
    const int32_t held = std::min(filter_steps_in_recording_file(), n_filter_history);
    // What the read left out or put back (a note of the recording file that
    // was not taken among it) is said before the question.
    auto say_retrieved = [&] {
      if (changes.empty())
        tell("Retrieved file " + trimmed(a.path));
      else
        platform::message_box("Retrieved file " + trimmed(a.path) + "\n\n" +
                                  work_file_changes_text(trimmed(a.path), changes),
                              caption, platform::mb_ok | platform::mb_icon_warning);
    };
    const bool ask = !record_filtered && n_filter_history > held;
    const bool said_first = ask && !changes.empty();
    if (said_first) say_retrieved();
    if (ask) {
      repeat_filtering_of_the_state(held);
    } else if (!record_filtered) {
      settle_record([held] {
        set_record_filter_steps(held);
        if (held == 0) voltage_filtered = false;
      });
    } else {
      // The state is taken to describe the filtered record.
      settle_record([] { set_record_filter_steps(n_filter_history); });
    }
    redraw_voltage_record();
    if (!said_first) say_retrieved();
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
