// The worker state that the autosort stages share with the Autosort dialog:
// the open dialog through which they show progress, the flags of the pair
// stage and of the cluster limit, the template window as it was when the
// dialog opened, the run's clock, and the three text outputs every stage
// writes to (the run log, the message log and the .log file).
//
// The stages run in the autosort worker; the dialog pointer is set by the
// dialog (window thread) before the worker starts and cleared after it has
// ended. Without a dialog (tests, scripted runs) the progress writes are
// skipped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class Dialog;
}

// Controls of the Autosort dialog (resource 136) the stages write.
constexpr int id_autosort_elapsed = 1022;
constexpr int id_autosort_found = 1060;
constexpr int id_autosort_now_on = 1056;
constexpr int id_autosort_of = 1059;
constexpr int id_autosort_with = 1057;
constexpr int id_autosort_stable = 1116;
constexpr int id_autosort_detection_bar = 1045;
constexpr int id_autosort_clustering_bar = 1226;
constexpr int id_autosort_merge_bar = 1225;
constexpr int id_autosort_pause_box = 1212;

extern std::atomic<platform::Dialog*> autosort_dlg;
// Set while the pair stage runs: the principal-component window then leaves
// its drawing to the stage.
extern std::atomic<bool> autosort_pair_stage_active;
// A split could not be applied because it would pass max_clusters; cleared
// at each Start, reported by the run's last box.
extern std::atomic<bool> autosort_cluster_limit_hit;

// Seconds the last run spent in each of its stages (0 for a stage it
// skipped or did not reach): detection; the first pass (channel clusters,
// their splitting, duplicate and small-cluster removal and the alignment
// after it); the pair stages (status lists, automerges and the
// merge-and-resplit of pairs); the final check with the last merges.
struct AutosortStageSeconds {
  double detection = 0.0, first_pass = 0.0, pair_stages = 0.0, final_check = 0.0, total = 0.0;
};
// Wall-clock seconds, and the process's processor seconds over all its
// threads (near the wall time when one thread works, near threads x wall
// when all of them do).
extern AutosortStageSeconds autosort_stage_seconds, autosort_stage_cpu_seconds;
// Seconds on a steady clock, and the process's processor seconds, for the
// stage times.
double autosort_seconds();
double autosort_cpu_seconds();

// Millisecond clock of a run.
int64_t autosort_clock();
// Minutes since t0, cut (or rounded) to 0.01.
float elapsed_minutes(int64_t t0, bool rounded = false);
// Writes the elapsed minutes into 1022 (6 characters).
void show_elapsed_time(int64_t t0, bool rounded = false);

// Dialog writes (skipped without a dialog).
void set_autosort_text(int id, const std::string& text);
void set_autosort_int(int id, int32_t value, int32_t width);
void set_autosort_bar(int id, int32_t position);
bool autosort_box_ticked(int id, bool otherwise);

// A message box of the run (its guards, its endings, the cluster limit). The run holds the sorting state throughout; while the box waits
// for the user the state is lent out (the autosave can save it, nothing
// else changes it), so the run calls this only where the state is
// consistent. Once the program is exiting nobody is waited for: the text
// goes to the run log and the answer is OK.
int autosort_message_box(std::string_view text, std::string_view caption, int flags);

// The .log file line, only while the file is kept and open.
void log_file_line(std::string_view text);
// Message log and .log file.
void log_message(std::string_view text);

// Routes the clustering engine's field writes (1056, 1057, 1059) to the
// dialog.
void install_autosort_dialog_text_hook();
