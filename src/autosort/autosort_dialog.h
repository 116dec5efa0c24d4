// The Autosort dialog (Sort > Autosort, resource 136): the settings of the
// three stages (event detection, clustering, merge and split), Start, which
// runs the pipeline in a worker while the dialog stays usable for pause,
// Resume and Interrupt, and the ways out: Done, Next (the guided merge when
// undecided pairs remain) and the close box, each after the templates made
// stale by the window or by a run are made again (autosort/template_follow.h).
#pragma once

#include <cstdint>
#include <functional>

namespace platform {
class Dialog;
}

constexpr int autosort_dialog_id = 136;
constexpr int id_as_skip_detection = 1209;
constexpr int id_as_threshold_list = 1018;
constexpr int id_as_threshold = 1004;
constexpr int id_as_threshold_spin = 1007;
constexpr int id_as_threshold_unit = 1047;
constexpr int id_as_alignment_list = 1198;
constexpr int id_as_skip_clustering = 1069;
constexpr int id_as_window_start = 1005;
constexpr int id_as_window_start_spin = 1011;
constexpr int id_as_window_end = 1009;
constexpr int id_as_window_end_spin = 1216;
constexpr int id_as_realign_list = 1088;
constexpr int id_as_dimensions = 1111;
constexpr int id_as_dimensions_spin = 1040;
constexpr int id_as_clustering_threshold = 1015;
constexpr int id_as_clustering_threshold_spin = 1020;
constexpr int id_as_min_size = 1193;
constexpr int id_as_min_size_spin = 1049;
constexpr int id_as_pc_scale = 1061;
constexpr int id_as_resume = 1077;
constexpr int id_as_merge_safe = 1206;
constexpr int id_as_merge_split = 1207;
constexpr int id_as_overlap = 1054;
constexpr int id_as_overlap_spin = 1043;
constexpr int id_as_start = 1067;
constexpr int id_as_interrupt = 1075;
constexpr int id_as_done = 1091;
constexpr int id_as_help_detection = 1097;
constexpr int id_as_help_clustering = 1093;
constexpr int id_as_help_merge = 1095;

// The menu command.
void autosort_dialog();
// Fills an initialised dialog 136 from the settings (the opening steps).
void fill_autosort_dialog(platform::Dialog& d);
// Start: clears the interrupt and runs the worker; from then until the run
// ends, the dialog's changes of settings wait for the run's read points
// (autosort/autosort_edits.h).
void autosort_start(platform::Dialog& d, int id, int type);
// The worker: the controls locked, run_autosort, the controls unlocked and
// the dialog's changes taking effect at once again.
void autosort_thread(platform::Dialog* d);
bool autosort_running();
// Pairs that are neither examined nor distinct.
int32_t count_undecided_pairs();
