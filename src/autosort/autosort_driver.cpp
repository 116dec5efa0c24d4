// The autosort pipeline.
#include "autosort/autosort_driver.h"

#include <exception>
#include <string>

#include "autosort/automerge.h"
#include "autosort/autosort_edits.h"
#include "autosort/autosort_state.h"
#include "autosort/final_check.h"
#include "autosort/first_pass.h"
#include "autosort/status_lists.h"
#include "autosort/template_follow.h"
#include "clustering/channel_conversion.h"
#include "clustering/cluster_edits.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_fate.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/method_names.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/proto_event_state.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "detection/automatic_thresholds.h"
#include "detection/detection_run.h"
#include "detection/detection_settings.h"
#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "platform/dialog.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "review/duplicate_events.h"
#include "templates/template_alignment.h"

namespace {

constexpr int id_skip_clustering_box = 1069;
constexpr int id_merge_safe_box = 1206;
constexpr int id_merge_split_box = 1207;
constexpr int id_realign_list = 1088;

// The run's boxes come only where the state is consistent: the state is
// lent out while they wait (autosort_message_box).
void warn(const std::string& text, const std::string& caption = "Autosort") {
  autosort_message_box(text, caption, platform::mb_ok | platform::mb_icon_warning);
}

void inform(const std::string& text, const std::string& caption) {
  autosort_message_box(text, caption, platform::mb_ok | platform::mb_icon_information);
}

void clear_examined_marks() {
  const int64_t cap = pair_capacity();
  for (int64_t k = 0; k < cap; ++k) pair_examined[k] = false;
}

// The Interrupt button (or the program's exit) asks the run to end; the
// long steps ask this as they go.
bool interrupted() { return autosort_interrupt.load(); }

// Clears the pair stage's state and reports the interrupt. A stage the
// interrupt cut short may leave clusters whose template no longer
// describes their events on the window in use (a realignment that did not
// reach them after the window was taken): they are made again before the
// box lends the state out.
void interrupt_ending() {
  autosort_pair_stage_active.store(false);
  clear_examined_marks();
  follow_stale_templates();
  inform("Autosort interrupted by user!", "Autosort");
  log_message("User terminated autosort");
}

void reset_pair_lists_and_comments() {
  reset_pair_status_lists();
  clear_unit_comments();
}

void describe_threshold() {
  if (threshold_mode == -1) {
    log_message("Detecting events with fixed threshold =" + format_i(trunc_to_int(fixed_threshold_uv), 6));
  } else if (threshold_mode == 1) {
    log_message("Detecting events with automatic thresholding");
    fit_channel_thresholds();
  } else {
    log_message("Detecting events with variable threshold =" + real_text(threshold_noise_multiple, 6) +
                " x noise level");
  }
  const int32_t m = detection_method >= 1 && detection_method <= 5 ? detection_method : 1;
  log_message("Event detection method is " + format_a(method_name_text(detection_method_names[m]), 32));
}

enum class Detection { done, ended, interrupted };

// Steps of the detection stage; the proto-event arrays are already had
// when proto-event clustering is chosen.
Detection detect(int64_t t0, bool proto_arrays_ready) {
  platform::Dialog* d = autosort_dlg.load();
  DetectionProgress progress;
  progress.dialog = d;
  progress.progress_id = id_autosort_detection_bar;
  progress.found_id = id_autosort_found;
  while (true) {
    clear_event_list();
    set_no_clusters();
    set_autosort_text(id_autosort_of, "0");
    set_autosort_text(id_autosort_stable, "");
    autosort_active = true;
    show_elapsed_time(t0);
    if (d) {
      d->set_step(id_autosort_detection_bar, 1);
      d->set_range(id_autosort_detection_bar, 0, 1000);
      d->set_int(id_autosort_detection_bar, 0);
    }
    describe_threshold();
    // The detection routines poll interrupt_requested: a run starts clear of
    // any earlier Interrupt, but not of one pressed since this run began
    // (the button sets autosort_interrupt first, so one pressed while the
    // flag is cleared is seen by the second look).
    interrupt_requested = false;
    if (autosort_interrupt.load()) interrupt_requested = true;
    if (use_spatiotemporal_lockout) {
      detect_events_lockout(progress);
      if (autosort_interrupt.load()) return Detection::interrupted;
    } else {
      bool failed = false;
      // Interrupt pressed during detection ends the run: the detection
      // ends at once, also in its search for proto-events (whose events
      // the run would not use).
      detect_events_proto_clustering(progress, failed, proto_arrays_ready, true);
      proto_arrays_ready = false;
      if (failed) return Detection::ended;
      // Only a full proto-event table repeats detection with lockout.
      if (autosort_interrupt.load()) return Detection::interrupted;
      if (detection_incomplete) {
        add_log_line("Incomplete event detection; repeating detection with STL lockout");
        warn("Repeating event detection with Spatio-temporal lockout", "Incomplete event detection");
        use_spatiotemporal_lockout = true;
        continue;
      }
    }
    break;
  }
  set_autosort_bar(id_autosort_detection_bar, 1000);
  if (n_events == 0) {
    log_message("Autosort terminated because no events were detected");
    warn("No events detected: use lower threshold");
    return Detection::ended;
  }
  platform::run_log_write("Removing any coincident events, please wait ...");
  const int32_t coincident = delete_coincident_events();
  platform::run_log_write(" finished!");
  add_log_line("  " + format_i(coincident, 8) + " coincident events were removed from the record");
  if (delete_large_events) {
    const int32_t large = remove_marked_events();
    add_log_line("  " + format_i(large, 8) + " large events were removed from the record");
  }
  log_message("  " + format_i(n_events, 8) + " events were detected");
  if (reader_thread_steps.get_search_limits_for_cc) reader_thread_steps.get_search_limits_for_cc();
  request_voltage_record_redraw();
  show_elapsed_time(t0);
  return Detection::done;
}

void report_duplicates(int32_t removed) {
  if (removed == 1) {
    add_log_line("One duplicate event was removed after 1st pass");
    platform::run_log_write("One duplicate event was removed after 1st pass");
  } else if (removed == 0) {
    add_log_line("No duplicate events after 1st pass");
    platform::run_log_write("No duplicate events found after 1st pass");
  } else {
    const std::string line = format_i(removed, 8) + " duplicate events were removed after 1st pass";
    add_log_line(line);
    platform::run_log_write(line);
  }
}

void delete_small_clusters() {
  platform::run_log_write("");
  platform::run_log_write("Deleting any clusters < threshold size ...");
  log_file_line("Deleting any clusters < threshold size ...");
  set_autosort_int(id_autosort_now_on, 1, 4);
  int32_t deleted = 0;
  for (int32_t k = 1; k <= n_clusters;) {
    n_bw_pairs = 0;
    if (count_cluster_events(k) < min_cluster_size) {
      delete_cluster(k);
      ++deleted;
    } else {
      ++k;
    }
    set_autosort_int(id_autosort_of, n_clusters, 4);
  }
  n_bw_pairs = 0;
  report_unclustering(UnclusteringStep::small_clusters);
  platform::run_log_write(" finished");
  log_file_line(" finished");
  std::string line;
  if (deleted == 1)
    line = "One cluster with <" + format_i(min_cluster_size, 4) + " members was removed";
  else if (deleted > 1)
    line = format_i(deleted, 6) + " clusters with <" + format_i(min_cluster_size, 4) + " members were removed";
  if (!line.empty()) {
    platform::run_log_write(line);
    log_message(line);
  }
  set_autosort_int(id_autosort_of, n_clusters, 6);
}

// Times the stages of a run into autosort_stage_seconds and
// autosort_stage_cpu_seconds: each end() charges the time since the
// previous one to a stage; the total covers the whole run.
class StageClock {
 public:
  StageClock()
      : start_(autosort_seconds()), last_(start_), cpu_start_(autosort_cpu_seconds()), cpu_last_(cpu_start_) {
    autosort_stage_seconds = {};
    autosort_stage_cpu_seconds = {};
  }
  ~StageClock() {
    autosort_stage_seconds.total = autosort_seconds() - start_;
    autosort_stage_cpu_seconds.total = autosort_cpu_seconds() - cpu_start_;
  }
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;
  void end(double AutosortStageSeconds::*stage) {
    const double now = autosort_seconds(), cpu = autosort_cpu_seconds();
    autosort_stage_seconds.*stage += now - last_;
    autosort_stage_cpu_seconds.*stage += cpu - cpu_last_;
    last_ = now;
    cpu_last_ = cpu;
  }

 private:
  double start_, last_, cpu_start_, cpu_last_;
};

// The slot under the dialog of the stable count's showing once the run
// lets the state go.
constexpr int autosort_stable_slot = id_autosort_stable;

// The number of stable clusters: shown now, as the run goes, and shown
// again once the run lets the sorting state go, after the templates and
// status lists that follow its last changes have been made again (on the
// GUI thread; dropped when the dialog closes first).
void show_stable_count() {
  int32_t stable = 0;
  count_stable_clusters(stable);
  set_autosort_int(id_autosort_stable, stable, 4);
  if (platform::Dialog* d = autosort_dlg.load())
    fill_once_state_let_go(d, autosort_stable_slot, [d] {
      int32_t now = 0;
      count_stable_clusters(now);
      d->set_text(id_autosort_stable, int_text(now, 4));
    });
}

}  // namespace

void run_autosort() {
  // The run changes the whole sorting state: it holds it throughout (the
  // autosave and the GUI commands wait or say it is busy), lending it out
  // only while it waits for the user.
  SortingStateLock state_lock;
  // However the run ends, still holding the state: the dialog's changes
  // that waited for the run become the settings (a template window among
  // them), and every template made stale by the run or by them is made
  // again before anyone else reads it.
  struct RunEnd {
    RunEnd() = default;
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;
    ~RunEnd() {
      end_keeping_autosort_edits();
      // Also while a failure unwinds the run (the worker reports it): what
      // cannot be made now stays stale for the next check to find.
      try {
        follow_stale_templates();
      } catch (const std::exception& e) {
        platform::run_log_write(std::string("Templates not made again at the end of the run: ") + e.what());
      }
    }
  } run_end;
  // Read point: the run starts from the dialog's settings as they stand,
  // with templates on the window it takes.
  take_autosort_edits(true);
  follow_stale_templates();
  if (autosort_skip_detection && n_events == 0) {
    warn("There are no events, turn event detection back on");
    return;
  }
  if (autosort_skip_clustering && n_clusters == 0) {
    warn("There are no clusters, turn clustering back on");
    return;
  }
  StageClock clock;
  autosort_remove_duplicates = true;
  relabel_extra_subclusters = true;
  discard_small_subclusters = true;
  use_template_shift = true;
  autosort_skip_clustering = autosort_box_ticked(id_skip_clustering_box, autosort_skip_clustering);
  const int64_t t0 = autosort_clock();
  platform::run_log_write("");
  platform::run_log_write("Beginning autosort");
  log_message("Beginning autosort");
  if (platform::Dialog* d = autosort_dlg.load()) {
    for (int id : {id_autosort_merge_bar, id_autosort_clustering_bar}) {
      d->set_step(id, 1);
      d->set_int(id, 0);
    }
  }

  if (!(autosort_skip_detection && autosort_skip_clustering)) {
    // The proto-event memory is made sure of before anything is cleared.
    const bool detecting = !autosort_skip_detection;
    bool proto_ready = false;
    if (detecting && !use_spatiotemporal_lockout) {
      free_proto_events();
      if (!allocate_proto_events()) {
        warn("Not enough memory for proto-event arrays, please use STL method instead", "Memory error");
        return;
      }
      proto_ready = true;
    }
    reset_pair_lists_and_comments();
    if (detecting) {
      const Detection r = detect(t0, proto_ready);
      clock.end(&AutosortStageSeconds::detection);
      if (r == Detection::interrupted) {
        interrupt_ending();
        return;
      }
      if (r == Detection::ended) return;
    }
    set_autosort_int(id_autosort_found, n_events, 8);
    convert_channels_to_clusters_auto(interrupted);
    set_autosort_int(id_autosort_of, n_clusters, 4);
    if (interrupted()) return interrupt_ending();
    const std::string clustered = "Events clustered based on channel assignments; " + format_i(n_clusters, 4) +
                                  " initial clusters";
    add_log_line(clustered);
    platform::run_log_write(clustered);
    log_file_line(clustered);
    platform::run_log_write(" Realigning all clusters ... ");
    log_file_line("Realigning all clusters");
    add_log_line("Realigning all clusters after channel-based clustering");
    align_all_templates({}, interrupted);
    platform::run_log_write("finished");
    show_elapsed_time(t0);
    if (interrupted()) return interrupt_ending();

    autosort_first_pass(t0);
    show_elapsed_time(t0, true);
    if (autosort_interrupt.load()) {
      log_message("User terminated autosort");
      return;
    }
    log_message("Finished first pass. Time so far =" + real_text(elapsed_minutes(t0, true), 6) + " minutes");
    add_log_line(format_i(n_clusters, 4) + (n_clusters == 1 ? " cluster found" : " clusters found"));
    log_file_line(format_i(n_clusters, 4) + " clusters found");

    int32_t found = 0, removed = 0;
    remove_duplicate_events_from_clusters(true, found, removed);
    report_unclustering(UnclusteringStep::duplicates);
    report_duplicates(removed);
    delete_small_clusters();
    // Fewer than two clusters: no pair to merge or split; the counts are
    // in the dialog and the logs already.
    if (n_clusters < 2) return;
    if (autosort_interrupt.load()) {
      interrupt_ending();
      return;
    }
    // Read point: the second realignment takes the template window and the
    // realignment method the dialog shows now (changes made since the
    // start waited for this point).
    take_autosort_edits(true);
    if (platform::Dialog* d = autosort_dlg.load()) {
      const int m = d->get_int(id_realign_list);
      if (m >= 1 && m <= 9) realign_method = m;
    }
    platform::run_log_write("");
    platform::run_log_write("Aligning templates ...");
    log_file_line("Aligning templates ...");
    align_all_templates({}, interrupted);
    current_cluster = 1;
    platform::run_log_write("finished");
    log_file_line("finished");
    if (autosort_interrupt.load()) {
      interrupt_ending();
      return;
    }
  }

  clock.end(&AutosortStageSeconds::first_pass);
  // Read point before the pair stages: the dialog's changes except the
  // template window, which the templates were built with (a change of it
  // waits for the end of the run, when the templates follow it).
  take_autosort_edits(false);
  log_file_line("Making status lists ... ");
  if (interrupted()) return interrupt_ending();
  if (!make_status_lists({}, interrupted)) {
    // Without the lists every pair would count as distinct and no merge or
    // split could be judged: the run stops here and says so.
    log_message("Autosort stopped: not enough memory for the pair status lists of" + format_i(n_clusters, 5) +
                " clusters");
    warn("Not enough memory for the pair status lists of " + std::to_string(n_clusters) +
         " clusters: autosort stopped before merging and splitting pairs.");
    return;
  }
  show_stable_count();
  autosort_merge_safe_pairs = autosort_box_ticked(id_merge_safe_box, autosort_merge_safe_pairs);
  autosort_merge_split_overlaps = autosort_box_ticked(id_merge_split_box, autosort_merge_split_overlaps);
  if (autosort_interrupt.load()) {
    interrupt_ending();
    return;
  }
  int32_t merges = 0;
  if (autosort_merge_safe_pairs) {
    automerge_safe_pairs(t0, 0, 20, merges);
    if (autosort_interrupt.load()) return interrupt_ending();
  }
  if (autosort_merge_split_overlaps) {
    autosort_pair_stage_active.store(true);
    autosort_pair_stage(t0, 20, 120);
    if (autosort_interrupt.load()) return interrupt_ending();
  }
  if (autosort_merge_safe_pairs) {
    automerge_safe_pairs(t0, 120, 130, merges);
    if (autosort_interrupt.load()) return interrupt_ending();
  }
  clock.end(&AutosortStageSeconds::pair_stages);
  if (autosort_merge_split_overlaps) {
    autosort_final_check(t0, 130, 140);
    if (autosort_interrupt.load()) return interrupt_ending();
  }
  platform::run_log_write("Doing final search for merges ...");
  if (autosort_merge_safe_pairs) {
    automerge_safe_pairs(t0, 140, 150, merges);
    platform::run_log_write(list_item(merges));
    if (merges == 0)
      platform::run_log_write("Finished final merging check, no merges made");
    else if (merges == 1)
      platform::run_log_write("Finished final merging check, 1 merge made");
    else
      platform::run_log_write("Finished final merging check," + format_i(merges, 5) + " merges made");
  }

  clock.end(&AutosortStageSeconds::final_check);
  set_autosort_bar(id_autosort_merge_bar, 150);
  // The counts and the last word come from templates and lists that
  // describe the clusters as the run leaves them.
  follow_stale_templates();
  current_cluster = 1;
  autosort_pair_stage_active.store(false);
  clear_examined_marks();
  log_message(format_i(n_clusters, 4) + " clusters found");
  set_autosort_int(id_autosort_of, n_clusters, 4);
  show_stable_count();
  show_elapsed_time(t0);
  log_message("Finished autosort. Total time taken=" + real_text(elapsed_minutes(t0), 6) + " minutes");
  log_message("");
  int32_t stable = 0;
  count_stable_clusters(stable);
  if (autosort_cluster_limit_hit.load())
    inform("You are at, or close to, the maximum number of clusters the program can support. Autosort did not "
           "complete.",
           "Warning!");
  else if (stable == n_clusters)
    inform("Finished Autosort!", "Done!");
  else
    inform("Finished Autosort, now do Guided Merge", "Done!");
}
