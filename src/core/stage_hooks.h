// Hook tables for the calls that must go up the folder order: a lower
// stage calls through a member here, and the stage above that owns the
// routine fills the member in at start-up. Both programs fill every member
// (app/hook_tables.cpp installs them and checks that none is left empty);
// the callers' test for an empty member only matters where a stage runs
// without the stages above it, as in its unit tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/split_working_set.h"
#include "platform/dialog.h"

// Steps of the recording reader thread's completion (the programs' open
// command) that belong to the stages: the stage that owns a step installs
// it. Stages also call some of them directly (detection recomputes the
// correlogram search limits after a run).
struct ReaderThreadSteps {
  std::function<void()> align_all_templates;
  std::function<void()> find_voltage_display_start;
  std::function<void()> set_waveform_display_scales;
  std::function<void()> get_search_limits_for_cc;
  std::function<void()> mean_channel_noise;
  std::function<void()> show_voltage_record;
  std::function<void()> redraw_voltage_record;
  // Replays the filter history from entry first_step on.
  std::function<void(platform::Dialog& dlg, int32_t first_step)> repeat_previous_filtering;
  // Reads a saved state (work-file layout) on top of the recording; ok
  // false on failure, bad_name when the name was unusable; changes gets
  // what the read left out or put back (one line each), which the caller
  // says to the user.
  std::function<void(const std::string& path, bool& ok, bool& bad_name, std::vector<std::string>& changes)>
      read_work_file;
};
extern ReaderThreadSteps reader_thread_steps;

// Calls of the format readers that go up to the programs: a reader that
// lets the user choose what to read (the HDF5 readers) drops the recording
// in memory only once the choice is made.
struct FormatReaderHooks {
  std::function<void()> close_recording;
};
extern FormatReaderHooks format_reader_hooks;

// Routines of the programs themselves (src/app) that the stages call: an
// export that makes the file it wrote the recording's file puts it first
// in the recent-file list.
struct ProgramHooks {
  std::function<void()> update_recent_file_list;
  // Reads the recording file in memory again from its file, in the format
  // and the layout it was read in, as File > Open reads a file (the sort,
  // the filter history and the record in memory are dropped; the Messages
  // dialog is shown while it reads): Open work file does so when the user
  // wants a work file's filter steps repeated on the raw record. True when
  // the record read again is in memory; false when the file could not be
  // read (said to the user), the model then as the read left it.
  std::function<bool()> read_recording_file_again;
};
extern ProgramHooks program_hooks;

// Routines of the template and pair stages that a work-file read runs to
// rebuild what an older file version does not hold (template channel
// lists, templates, the per-pair test of channel overlap).
struct WorkFileSteps {
  std::function<void()> get_all_template_channels;
  std::function<void()> make_all_templates;
  // The no-overlap flag of every pair of the n_clusters clusters, from the
  // pair's template shift and the channel test at that shift.
  std::function<void()> recompute_pair_overlap_flags;
};
extern WorkFileSteps work_file_steps;

// Calls of the template and cluster stages up to autosort, the waveform
// displays and the principal-component window.
struct ClusterStageHooks {
  // Recomputes the pair status-list entries of every pair of cluster k.
  std::function<void(int32_t k)> update_status_lists_for_cluster;
  // After n_clusters was raised by one: opens and computes the pair
  // status-list entries of the new cluster n_clusters.
  std::function<void()> add_cluster_to_status_lists;
  // Waveform display scales from the templates of all clusters.
  std::function<void()> set_waveform_display_scales;
  // Redraws of the cluster-waveform window (unit 34) and of the current
  // cluster's principal components (unit 49), each only when open.
  std::function<void()> redraw_cluster_waveforms;
  std::function<void()> redraw_current_cluster_pcs;
  // Draws the current cluster in the cluster-waveform window with at most
  // count of its events from running number first.
  std::function<void(int32_t first, int32_t count)> draw_cluster_waveforms;
  // Draws the event-versus-time plot (unit 50) of the current cluster from
  // its n events' principal components (n x n_pc_dimensions, column-major),
  // the quantity chosen by time_plot_quantity.
  std::function<void(const float* values, int32_t n)> draw_event_times_plot;
  // After work that may have changed the clusters has let the sorting
  // state go (on the GUI thread, once for however many such lettings go
  // came meanwhile): the windows that show particular clusters (the pair
  // window, the cluster-waveform window, the principal-component window)
  // are drawn again, or closed, when those clusters are no longer as they
  // drew them.
  std::function<void()> follow_cluster_changes;
  // Called by the sorting-state lock as work that changed the state lets
  // it go (on that work's thread, the state still held, not while a
  // waiting run has lent it out): every template, channel list and
  // position that no longer describes its cluster's events on the template
  // window in use is made again, with the pair status-list entries of
  // those clusters, before anyone else can read them.
  std::function<void()> follow_stale_templates_at_release;
};
extern ClusterStageHooks cluster_stage_hooks;

// Calls of the principal-component code and the split engine up to the
// pair engine of autosort, the pair review, the analyses and the
// principal-component window.
struct SortingHooks {
  // The merge-or-split judge of a split: scores trials 1..T of the working
  // set (it may merge small subclusters of a trial into their neighbours,
  // changing that trial's labels and sizes) and chooses a trial; split_list
  // then holds that trial's non-empty subclusters 1..10 in order. can_split
  // when there are at least two.
  std::function<void(SplitWorkingSet& w, int32_t T, std::array<int32_t, 100>& split_list, int32_t& split_count,
                     int32_t& chosen_trial, bool& can_split)>
      merge_and_split_pair;
  // Match method 5: the doublet measure of clusters a and b within a window
  // of window_ms; NaN when it does not apply to the recording (event-based
  // time stamps), which the pair ranking keeps apart from every real value.
  std::function<void(int32_t a, int32_t b, float& result, float window_ms)> doublet_measure;
  // Match method 7: the principal-component adjacency of a and b; option
  // is the worker's number in parallel pair loops.
  std::function<void(int32_t a, int32_t b, float& result, int32_t option)> pc_adjacency_measure;
  // Draws the n events of cluster k (rows of values, n x n_pc_dimensions,
  // column-major) in the principal-component window, each in its
  // subcluster label's colour.
  std::function<void(const float* values, int32_t n, int32_t k, bool option)> draw_pc_scatter;
  // Sets the text of an edit control of the Autosort dialog (resource 136)
  // from its worker.
  std::function<void(int id, const std::string& text)> set_autosort_dialog_text;
  // The Guided merge/split dialog, opened when the Autosort dialog closes
  // with undecided pairs left.
  std::function<void()> guided_merge_dialog;
};
extern SortingHooks sorting_hooks;

// Calls of the autocorrelation tool up to the programs.
struct AcfHooks {
  // Opens a recording file as File > Open does (the previous recording and
  // its units are dropped; the Messages dialog is shown while it reads).
  // True when the file existed and a recording is now in memory.
  std::function<bool(const std::string& path)> open_recording;
};
extern AcfHooks acf_hooks;
