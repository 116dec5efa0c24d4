// The "Export spike files" dialog, its worker and the follow-up files.
//
// The dialog runs in the GUI thread; each "Save As" starts one worker
// (normal priority) that reads the controls, exports and gives the dialog
// back. While it runs, "Done" and "Save As" are disabled and the dialog is
// busy, so one export runs at a time and the dialog cannot close under it.
// The writers ask for their file names from the worker (the platform runs
// the file dialogs on the GUI thread) and take the sorting-state lock only
// while they write, never across a question to the user.
#include "persistence/export_spike_files.h"

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/open_dialogs.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/state_lock.h"
#include "detection/detection_settings.h"
#include "formats/blackrock_nev_export.h"
#include "formats/neuralynx_ntt_export.h"
#include "formats/neuroscope_events.h"
#include "formats/plexon_export.h"
#include "numerics/file_names.h"
#include "numerics/number_to_text.h"
#include "persistence/export_files.h"
#include "persistence/ptcs_export.h"
#include "persistence/sorted_tsf_export.h"
#include "persistence/text_spike_exports.h"
#include "persistence/work_file_writer.h"
#include "platform/platform.h"
#include "review/duplicate_events.h"

bool save_comments_in_txt = false;

namespace {

enum ExportFormat : int32_t {
  export_csv = 1,
  export_unit_text = 2,
  export_plexon = 3,
  export_neuralynx = 4,
  export_neuroscope = 5,
  export_blackrock = 6,
  export_ptcs = 7,
  export_tsf = 8,
};

constexpr const char* caption_export = "Export data";
constexpr const char* caption_refused = "Can't save data";

std::string comment_text(int32_t k) {
  std::string c = unit_comments[k].substr(0, unit_comments[k].find('\0'));
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

bool any_unit_commented() {
  for (int32_t k = 1; k <= std::min(n_clusters, max_cluster_capacity); ++k)
    if (!comment_text(k).empty()) return true;
  return false;
}

void inform(const std::string& text, const std::string& caption) {
  platform::message_box(text, caption, platform::mb_ok | platform::mb_icon_information);
}

void warn(const std::string& text, const std::string& caption) {
  platform::message_box(text, caption, platform::mb_ok | platform::mb_icon_warning);
}

// The dialog back in the user's hands.
void end_export(platform::Dialog& d) {
  d.set_enabled(id_export_done, true);
  d.set_enabled(id_export_save_as, true);
  d.set_busy(false);
}

// The work file and the comments file beside an export that succeeded. A
// follow-up that would replace the exported file (or the recording file)
// is refused; a failed one is said.
void write_follow_up_files() {
  const std::string exported = trimmed_text(export_file_name);
  if (save_work_file_after_export) {
    std::string wrk = follow_up_work_file_name(exported);
    std::string error;
    if (wrk == exported || is_recording_file(wrk)) {
      warn("The work file would replace " + wrk + "; it was not saved", caption_export);
    } else if (write_work_file_v8(wrk, error)) {
      inform("Saved work file " + wrk, caption_export);
    } else {
      platform::run_log_write("Failed to save work file " + wrk + ": " + error);
      warn("Failed to save work file " + wrk + "\n" + error, caption_export);
    }
  }
  if (save_comments_in_txt) {
    std::string txt = follow_up_comments_file_name(exported);
    std::string error;
    if (is_recording_file(txt)) {
      warn("The comments file would replace " + txt + "; it was not saved", caption_export);
    } else if (write_comments_file(txt, error)) {
      inform("Saved comments file " + txt, caption_export);
    } else {
      platform::run_log_write("Failed to save comments file " + txt + ": " + error);
      warn("Failed to save comments file " + txt + "\n" + error, caption_export);
    }
  }
}

}  // namespace

const std::vector<std::string>& export_format_labels() {
  static const std::vector<std::string> labels = {
      ".csv file (.csv)",  "unit numbered *_#.txt files", "Plexon (.plx)",
      "Neuralynx (.ntt)",  "Neuroscope (.evt)",           "Blackrock (.nev)",
      "Multi-spike time file (.ptcs)", ".tsf file (.tsf)"};
  return labels;
}

int32_t default_export_format(int32_t format) {
  switch (format) {
    case format_plx: return export_plexon;
    case format_ntt: return export_neuralynx;
    case format_neuroscope: return export_neuroscope;
    case format_nev: return export_blackrock;
    case format_tsf: return export_tsf;
    default: return export_csv;
  }
}

std::string follow_up_work_file_name(const std::string& exported) {
  return replace_file_extension(trimmed_text(exported), ".wrk");
}

std::string follow_up_comments_file_name(const std::string& exported) { return trimmed_text(exported) + ".txt"; }

std::string comments_file_bytes() {
  std::string b = "Comments on units sorted from data file: " + trimmed_text(recording_file_path) + "\r\n";
  b += std::string("Exported by Brindlewick ") + program_version + " \r\n\r\n";
  for (int32_t k = 1; k <= std::min(n_clusters, max_cluster_capacity); ++k) {
    std::string c = comment_text(k);
    if (c.empty()) continue;
    b += "Unit " + int_text(k, 4) + "\r\n" + c + "\r\n\r\n";
  }
  return b;
}

bool write_comments_file(const std::string& path, std::string& error) {
  return platform::write_file(path, comments_file_bytes(), error);
}

void export_spike_files(platform::Dialog& d) {
  // 1. The controls as they are now.
  const int32_t choice = d.get_int(id_export_format);
  remove_duplicates_before_export = d.get_logical(id_export_remove_duplicates);
  save_work_file_after_export = d.get_logical(id_export_save_work_file);
  save_comments_in_txt = d.get_logical(id_export_save_comments);
  // 2. The dialog's buttons wait for the export.
  d.set_enabled(id_export_done, false);
  d.set_enabled(id_export_save_as, false);
  d.set_range(id_export_progress, 0, 100);
  d.set_step(id_export_progress, 1);
  d.set_int(id_export_progress, 0);
  // 3. Duplicates out first, when asked.
  if (remove_duplicates_before_export) {
    int32_t found = 0, removed = 0;
    {
      SortingStateLock state;
      remove_duplicate_events_from_clusters(true, found, removed);
    }
    d.set_text(id_export_n_duplicates, int_text(0, 6));
  }
  // 4. The writer names its own file.
  export_file_name.clear();
  data_file_path.clear();
  bool ok = false;
  platform::Dialog* bar = &d;
  // 5. The writer of the chosen format, or the reason it cannot run.
  switch (choice) {
    case export_csv: write_csv_spikes(ok, bar, id_export_progress); break;
    case export_unit_text: write_unit_text_files(ok, bar, id_export_progress); break;
    case export_plexon:
      if (!plexon_export_is_copy()) inform("Creating new Plexon file", caption_export);
      write_plexon_plx_file(ok, bar, id_export_progress);
      break;
    case export_neuralynx:
      if (recording_format != format_ntt) {
        warn("No Neuralynx data in memory", caption_refused);
        end_export(d);
        return;
      }
      write_neuralynx_ntt_file(ok, bar, id_export_progress);
      break;
    case export_neuroscope: export_neuroscope_events(ok, bar, id_export_progress); break;
    case export_blackrock:
      if (recording_format != format_nev) {
        warn("No Blackrock .nev data in memory", caption_refused);
        end_export(d);
        return;
      }
      write_blackrock_nev_file(ok, bar, id_export_progress);
      break;
    case export_ptcs:
      if (recording_format == format_prf) {
        write_ptcs_epochs(ok);
      } else {
        write_ptcs_file(ok);
      }
      break;
    case export_tsf:
      if (!continuous_recording) {
        warn("TSF export not supported for  event based recording", caption_refused);
        end_export(d);
        return;
      }
      export_sorted_tsf(ok, bar, id_export_progress);
      break;
    default: end_export(d); return;
  }
  // 6. What was exported.
  d.set_text(id_export_exported, recording_format == format_prf ? std::string("Multiple epoch files")
                                                                 : trimmed_text(data_file_path));
  // 7. The follow-up files, only after a complete export.
  if (ok) write_follow_up_files();
  // 8. The dialog is the user's again.
  end_export(d);
}

void start_export_thread(platform::Dialog& d) {
  // One export at a time: "Done" and "Save As" wait from the press on, not
  // only once the worker runs (a second press before then would start a
  // second export over the same file names and dialog).
  d.set_enabled(id_export_done, false);
  d.set_enabled(id_export_save_as, false);
  d.set_busy(true);
  platform::Dialog* dp = &d;
  // A failure that ends the worker early gives the dialog back.
  platform::start_worker(
      "export spike files", [dp] { export_spike_files(*dp); }, platform::Priority::normal,
      [dp](const std::string&) { end_export(*dp); });
}

namespace {

// A dialog opened over this one from a window has closed. When it changed
// the clusters, the number of clusters and of duplicate events are shown
// for the clusters as they now are (the export takes them as they are).
void resume_export_spike_files(platform::Dialog& d, const DialogChanges& changes) {
  if (!changes.clusters) return;
  platform::Dialog* dp = &d;
  run_when_state_free(dp, 0, [dp] {
    int32_t found = 0, removed = 0;
    remove_duplicate_events_from_clusters(false, found, removed);
    dp->set_text(id_export_n_clusters, int_text(n_clusters, 4));
    dp->set_text(id_export_n_duplicates, int_text(found, 6));
  });
}

}  // namespace

void export_spike_files_dialog() {
  if (require_recording_data()) return;
  OpenDialog open(export_dialog_id, "Export spike files");
  if (open.refused()) return;
  if (detection_incomplete)
    platform::message_box(
        "Event detection was probably incomplete due to memory limitations or was interrupted manually before "
        "completion.",
        "Warning", platform::mb_ok | platform::mb_icon_warning);
  platform::Dialog d;
  if (!d.init(export_dialog_id)) {
    platform::run_log_write("Export spike files dialog template missing");
    return;
  }
  d.set_text(id_export_source, export_source_path());
  d.set_text(id_export_n_clusters, int_text(n_clusters, 4));
  int32_t found = 0, removed = 0;
  {
    SortingStateLock state(command_lock_wait);
    if (!state.owns()) {
      platform::message_box("Running work is changing the sorting state; export when it has finished",
                            "Export spike files", platform::mb_ok | platform::mb_icon_information);
      return;
    }
    remove_duplicate_events_from_clusters(false, found, removed);
  }
  d.set_text(id_export_n_duplicates, int_text(found, 6));
  save_comments_in_txt = any_unit_commented();
  d.set_logical(id_export_remove_duplicates, remove_duplicates_before_export);
  d.set_logical(id_export_save_work_file, save_work_file_after_export);
  d.set_logical(id_export_save_comments, save_comments_in_txt);
  d.set_range(id_export_progress, 0, 100);
  d.set_int(id_export_progress, 0);
  d.set_items(id_export_format, export_format_labels());
  d.set_int(id_export_format, default_export_format(recording_format));
  d.set_callback(id_export_save_as, [](platform::Dialog& dlg, int, int) { start_export_thread(dlg); });
  const StateFreeActionsOwner drawings(&d);
  platform::Dialog* dp = &d;
  open.on_resume([dp](const DialogChanges& changes) { resume_export_spike_files(*dp, changes); });
  d.run_modal();
}
