// The Post-process dialog (see post_process_dialog.h): opening and
// closing with the undo store, the counts, the settings of its rows, the
// steps that run in the window thread and the three workers.
#include "review/post_process_dialog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/open_dialogs.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "displays/voltage_record.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/gui_thread.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/work_scopes.h"
#include "platform/workers.h"
#include "resources.h"
#include "review/alignment_cleaning.h"
#include "review/duplicate_events.h"
#include "review/event_marking.h"
#include "review/post_process_steps.h"

std::atomic<bool> post_process_worker_running{false};

namespace {

enum : int {
  id_ok = 1, id_undo = 2,
  id_increasing = 1001, id_decreasing = 1003,
  id_n_clusters = 1004, id_n_events = 1005, id_delete_spin = 1007, id_n_unclustered = 1009,
  id_mark_spin = 1011, id_remove_labels = 1014, id_delete_measure = 1018, id_relocated = 1022,
  id_alignment_help = 1029, id_found = 1030, id_high = 1031, id_removed_marked = 1032,
  id_delete_limit = 1035, id_percent = 1037, id_alignment_bar = 1045, id_deleted = 1047,
  id_below_limit = 1052, id_duplicate_pairs = 1054, id_mark_threshold = 1056, id_restored = 1060,
  id_relocate = 1067, id_reclaim_help = 1071, id_reclaim = 1077, id_delete_labelled = 1081,
  id_reorder_key = 1084, id_remove_duplicates = 1087, id_remove_aligned = 1091, id_delete_clusters = 1093,
  id_reorder = 1095, id_mark_aligned = 1097, id_mark_duplicates = 1099, id_low = 1181, id_medium = 1184,
  id_reclaim_bar = 1225, id_delete_bar = 1226,
};

constexpr int help_dialog_id = 173;
constexpr int lost_events_help = 181, alignment_help = 199;
constexpr const char* caption = "Post-processing";

// Every control that changes the sorting state or a setting that a worker
// reads: off while a worker runs.
constexpr int worker_controls[] = {
    id_ok, id_undo, id_relocate, id_delete_labelled, id_reclaim, id_remove_duplicates, id_remove_aligned,
    id_delete_clusters, id_reorder, id_mark_aligned, id_mark_duplicates, id_remove_labels, id_mark_threshold,
    id_mark_spin, id_delete_limit, id_delete_spin, id_delete_measure, id_reorder_key, id_low, id_medium,
    id_high, id_increasing, id_decreasing,
};
// The cluster-deletion row, for continuous recordings only.
constexpr int delete_row[] = {id_delete_clusters, id_delete_limit, id_delete_spin};

bool deletion_row_available() { return continuous_recording; }

void set_worker_controls(platform::Dialog& d, bool on) {
  for (int id : worker_controls) d.set_enabled(id, on);
  if (on && !deletion_row_available())
    for (int id : delete_row) d.set_enabled(id, false);
  d.set_busy(!on);
}

void redraw_after_change() {
  redraw_voltage_record();
  if (window_hooks.redraw_cluster_waveforms) window_hooks.redraw_cluster_waveforms();
  if (window_hooks.redraw_pair_display) window_hooks.redraw_pair_display();
}

int32_t delete_measure() { return post_delete_measure == 1 ? 1 : 2; }

// The up-downs that stand for settings, each declared once for its
// opening, its steps and its box: the score threshold on tenths, and the
// deletion limit on tenths of S/N (a typed one between 0.1 and 15) or on 50
// events.
const ControlStep<float> mark_step = {id_mark_spin,          id_mark_threshold,      1,       500,
                                      &mark_threshold,       fraction_value<10>,     fraction_position<10>,
                                      nullptr,               [](float v) { return real_text(v, 6); }};
const ControlStep<float> snr_step = {id_delete_spin,
                                     id_delete_limit,
                                     1,
                                     2000,
                                     &snr_threshold,
                                     fraction_value<10>,
                                     fraction_position<10>,
                                     nullptr,
                                     snr_limit_text,
                                     nullptr,
                                     nullptr,
                                     1,
                                     150};
const ControlStep<int32_t> count_step = {id_delete_spin,
                                         id_delete_limit,
                                         1,
                                         2000,
                                         &post_delete_limit,
                                         [](int32_t p) { return 50 * p; },
                                         [](int32_t v) { return v / 50; },
                                         nullptr,
                                         events_limit_text};

// The clusters below the deletion limit as its count last showed them
// (GUI thread): Delete acts on these alone.
ClustersBelowLimit shown_below_limit;
// The count for a limit the person set waits for running work to let the
// sorting state go (its box blank meanwhile), for the limit in these words.
bool below_count_waiting = false;
std::string waiting_limit;
// The person's action (platform::user_actions_begun) as which a waiting
// count was made into its blank box: that action was made on no count.
std::optional<uint64_t> made_into_blank_at;

// The count of clusters below the deletion limit in use, and which they are.
void fill_count_below_limit(platform::Dialog& d) {
  shown_below_limit = clusters_below_delete_limit(delete_measure());
  d.set_text(id_below_limit, int_text(int32_t(shown_below_limit.below.size()), 6));
  if (below_count_waiting) made_into_blank_at = platform::user_actions_begun();
  below_count_waiting = false;
  waiting_limit.clear();
}

// Whether the count shown was on show when the person's action running now
// began (a count made into a blank box as it began was not).
bool count_on_show() {
  return !below_count_waiting && made_into_blank_at != platform::user_actions_begun();
}

// The cluster-deletion row from up-down position p: the limit, its edit
// and the count of clusters below it. A limit the person is typing stays
// as typed, and in use, as does the limit in use when `from_position` is
// false (a refresh that no step of the dialog asked for).
void apply_delete_position(platform::Dialog& d, bool from_position) {
  if (from_position && !d.control(id_delete_limit).typing) {
    if (delete_measure() == 1)
      take_position(d, snr_step);
    else
      take_position(d, count_step);
  }
  fill_count_below_limit(d);
}

// What the dialog shows from the sorting state, one slot each.
enum CountSlot : int { slot_below_limit, slot_counts };

// Every count of the dialog, from the state as it is (held); the deletion
// limit taken again from its up-down when `limit_from_position`.
void fill_post_process_counts(platform::Dialog& d, bool limit_from_position);

// The counts shown again other than after a step of the dialog (a refused
// Delete, whose line named the limit in use; the return from a dialog
// opened over this one): the limit stays the one in use.
void refresh_counts_keeping_limit(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  fill_once_state_let_go(dp, slot_counts, [dp] { fill_post_process_counts(*dp, false); });
}

// The count of clusters below the deletion limit in use, shown once the
// state is let go, after what follows a change (the limit itself is in
// effect at once).
void show_count_below_limit(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  auto made = std::make_shared<bool>(false);
  fill_once_state_let_go(dp, slot_below_limit, [dp, made] {
    *made = true;
    fill_count_below_limit(*dp);
  });
  // Made now, or as soon as this thread lets its own hold go.
  if (*made || sorting_state_held_by_this_thread()) return;
  // Running work keeps the state: the box shows no count till it is made
  // for the limit in use, and the run log says so (again for a limit set
  // while the count for another waits).
  const std::string limit = delete_limit_words(delete_measure());
  d.set_text(id_below_limit, "");
  if (!below_count_waiting || limit != waiting_limit)
    platform::run_log_write(std::string(caption) + ": the count of clusters with " + limit +
                            " is made once running work lets the sorting state go" +
                            (below_count_waiting ? ", in place of that for " + waiting_limit : ""));
  below_count_waiting = true;
  waiting_limit = limit;
}

int delete_position_of_setting() {
  return delete_measure() == 1 ? kept_position(snr_step, snr_threshold) : kept_position(count_step, post_delete_limit);
}

void show_help(int entry, const std::string& heading) {
  platform::Dialog h;
  if (!h.init(help_dialog_id)) return;
  h.set_title("Post-processing help");
  h.set_text(1005, heading);
  h.set_text(1004, resources::help_text(entry));
  h.run_modal();
}

// ------------------------------------------------------------ callbacks

void select_delete_criterion(platform::Dialog& d, int, int) {
  const int item = d.get_int(id_delete_measure);
  if (item != 1 && item != 2) return;
  post_delete_measure = item;
  const int p = delete_position_of_setting();
  d.set_int(id_delete_spin, p);
  if (item == 1) {
    d.set_text(id_delete_limit, snr_limit_text(snr_threshold));
  } else {
    d.set_text(id_delete_limit, events_limit_text(post_delete_limit));
  }
  show_count_below_limit(d);
}

void step_delete_limit(platform::Dialog& d, int, int) {
  if (delete_measure() == 1)
    take_position(d, snr_step);
  else
    take_position(d, count_step);
  show_count_below_limit(d);
}

// A setting in tenths of an up-down's position, shown in 6 characters.
void step_tenths(platform::Dialog& d, int spin_id, int field_id, float& setting) {
  setting = float(d.get_int(spin_id)) / 10.0f;
  d.set_text(field_id, real_text(setting, 6));
}

void step_mark_threshold(platform::Dialog& d, int, int) { take_position(d, mark_step); }

void edit_post_process_value(platform::Dialog& d, int id, int) {
  float v = 0.0f;
  if (id == id_mark_threshold) {
    // Any threshold from 0 on; the up-down shows the nearest position.
    if (!typed_number(d, id, typed_range_unbounded(0.0, false), v)) return;
    take_typed(d, mark_step, v);
    return;
  }
  if (delete_measure() == 1) {
    // Any S/N limit is used at once; the up-down goes to trunc(10 v),
    // raised to 1 and lowered to 150, and the next refresh of the counts
    // takes the limit from it.
    if (!deletion_row_available()) return;
    if (!typed_number(d, id, typed_range_any(), v)) return;
    take_typed(d, snr_step, v);
  } else {
    // Any whole event count (the number truncated); the up-down shows it
    // in steps of 50 within its range.
    int32_t spikes = 0;
    if (!typed_integer(d, id, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), spikes))
      return;
    take_typed(d, count_step, spikes);
  }
  show_count_below_limit(d);
}

void remove_subcluster_labels(platform::Dialog& d, int, int) {
  const std::string text = "All sub-cluster labelling removed; events remain in clusters";
  {
    StateForCommand state("remove the labels", caption);
    if (state.refused()) return;
    remove_all_subcluster_labels();
    update_post_process_counts(d);
  }
  add_log_line(text);
  platform::message_box(text, caption, platform::mb_ok | platform::mb_icon_information);
}

void delete_marked_events(platform::Dialog& d, int, int) {
  int32_t n = 0;
  {
    StateForCommand state("delete the marked events", caption);
    if (state.refused()) return;
    n = count_labelled_clustered_events();
  }
  const int answer = platform::message_box("This will delete " + int_text(n, 8) + " marked events from clusters!",
                                           "Are you sure?", platform::mb_yes_no | platform::mb_icon_information);
  if (answer != platform::answer_yes) return;
  StateForCommand state("delete the marked events", caption);
  if (state.refused()) return;
  const int32_t removed = delete_labelled_events();
  update_post_process_counts(d);
  add_log_line("Post-processing:" + int_text(removed, 8) + " marked events removed from clusters");
}

void mark_duplicates(platform::Dialog& d, int, int) {
  StateForCommand state("mark the duplicates", caption);
  if (state.refused()) return;
  const int32_t pairs = mark_duplicate_events();
  d.set_text(id_removed_marked, int_text(pairs, 8));
  update_post_process_counts(d);
}

void remove_duplicates(platform::Dialog& d, int, int) {
  StateForCommand state("remove the duplicates", caption);
  if (state.refused()) return;
  const int32_t removed = remove_duplicates_and_empty_clusters();
  d.set_text(id_removed_marked, int_text(removed, 8));
  update_post_process_counts(d);
  redraw_after_change();
}

void relocate(platform::Dialog& d, int, int) {
  StateForCommand state("relocate the events", caption);
  if (state.refused()) return;
  int32_t relocated = 0;
  if (!relocate_events(relocated)) {
    state.unlock();
    platform::message_box("Initial event times not present in data", caption,
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  d.set_text(id_relocated, int_text(relocated, 6));
  update_post_process_counts(d);
  redraw_after_change();
}

void reorder_cluster_numbers(platform::Dialog& d, int, int) {
  if (n_clusters == 0) return;
  reorder_key = d.get_int(id_reorder_key);
  reorder_increasing = d.get_logical(id_increasing);
  ReorderResult r;
  {
    StateForCommand state("reorder the clusters", caption);
    if (state.refused()) return;
    r = reorder_clusters_by_key(reorder_key, reorder_increasing);
  }
  if (r == ReorderResult::event_based_snr) {
    platform::message_box("Can't sort based on S/N ratio for event based recording!", caption,
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  if (r == ReorderResult::no_marked_events) {
    platform::message_box("There are no marked events!", caption, platform::mb_ok | platform::mb_icon_information);
    return;
  }
  redraw_voltage_record();
}

// ------------------------------------------------------------ workers

// Runs body in a worker with the worker controls off and the dialog busy;
// hands the dialog back when it ends, also after a failure.
void start_post_process_worker(platform::Dialog& d, const std::string& name, std::function<void(platform::Dialog&)> body) {
  if (post_process_worker_running.exchange(true)) return;
  set_worker_controls(d, false);
  platform::Dialog* dlg = &d;
  auto give_back = [dlg] {
    platform::post_to_gui([dlg] { set_worker_controls(*dlg, true); });
    post_process_worker_running.store(false);
  };
  platform::start_worker(
      name,
      [dlg, body, give_back] {
        body(*dlg);
        give_back();
      },
      platform::Priority::below_normal, [give_back](const std::string&) { give_back(); });
}

void prepare_bar(platform::Dialog& d, int bar) {
  d.set_range(bar, 0, 100);
  d.set_int(bar, 0);
  d.set_step(bar, 1);
}

void alignment_clean_clusters(platform::Dialog& d, bool mark) {
  prepare_bar(d, id_alignment_bar);
  int32_t cleaned = 0, marked = 0;
  {
    SortingStateLock lock;
    alignment_clean_all_clusters([&d](int32_t p) { d.set_int(id_alignment_bar, p); }, cleaned, marked, mark);
    if (mark) {
      platform::run_log_write("Alignment marking marked " + std::to_string(marked) + " events");
      d.set_text(id_found, int_text(marked, 8));
    } else {
      add_log_line("Post-processing: alignment cleaning removed" + int_text(cleaned, 8) + " events from clusters");
      platform::run_log_write("Alignment cleaning removed " + std::to_string(cleaned) + " events");
      d.set_text(id_found, int_text(cleaned, 8));
    }
    update_post_process_counts(d);
  }
  d.set_int(id_alignment_bar, 100);
  platform::run_on_gui(redraw_after_change);
}

void reclaim_lost_events(platform::Dialog& d) {
  prepare_bar(d, id_reclaim_bar);
  reclaim_selectivity = d.get_logical(id_low) ? 1 : d.get_logical(id_high) ? 3 : 2;
  platform::set_wait_cursor(true);
  {
    SortingStateLock lock;
    const int32_t nc = n_clusters;
    int last = -1;
    reclaim_all_clusters([&](int32_t k, int32_t total) {
      d.set_text(id_restored, int_text(total, 8));
      const int p = int(100.0f * float(k) / float(std::max(nc, 1)));
      if (p != last) {
        d.set_int(id_reclaim_bar, p);
        last = p;
      }
    });
    update_post_process_counts(d);
  }
  platform::set_wait_cursor(false);
  platform::run_on_gui(redraw_after_change);
}

// Whether Delete was pressed on a count made for the limit in use
// (`on_show`: the count was on show at the press, `shown` the clusters it
// showed); if not, the run log says so and the count is shown (the state
// held).
bool count_made_for_limit(platform::Dialog& d, const ClustersBelowLimit& shown, bool on_show,
                          const ClustersBelowLimit& now) {
  const bool same_limit = shown.criterion == now.criterion &&
                          (now.criterion == 1 ? shown.snr_limit == now.snr_limit
                                              : shown.events_limit == now.events_limit);
  if (on_show && same_limit) return true;
  platform::run_log_write(std::string(caption) + ": not done, Delete: the count for " + delete_limit_words(now) +
                          " had not been made; it shows " + std::to_string(now.below.size()) +
                          " now: press Delete again");
  refresh_counts_keeping_limit(d);
  return false;
}

// Whether the clusters below the limit now are those the count showed
// (`shown`); if not, the run log says what changed and the count is shown
// again (the state held).
bool below_limit_as_shown(platform::Dialog& d, const ClustersBelowLimit& shown, const ClustersBelowLimit& now) {
  const std::string change = clusters_below_limit_change(shown, now);
  if (change.empty()) return true;
  platform::run_log_write(std::string(caption) + ": not done, Delete: the clusters with " + delete_limit_words(now) +
                          " are no longer those its count showed: " + change + "; the count shows" +
                          int_text(int32_t(now.below.size()), 4) + " now");
  refresh_counts_keeping_limit(d);
  return false;
}

// Deletes the clusters below the limit that its count showed (`shown`, on
// show at the press when `on_show`), and only those.
void delete_clusters_by_criterion(platform::Dialog& d, const ClustersBelowLimit& shown, bool on_show) {
  const int32_t measure = delete_measure();
  int32_t n_below = 0, nc = 0;
  {
    SortingStateLock lock;
    const ClustersBelowLimit now = clusters_below_delete_limit(measure);
    if (!count_made_for_limit(d, shown, on_show, now)) return;
    if (!below_limit_as_shown(d, shown, now)) return;
    n_below = int32_t(now.below.size());
    nc = n_clusters;
  }
  if (nc == 0 || n_below == 0) return;
  if (n_below == nc &&
      platform::message_box("This will delete all the clusters!", "Are you sure?",
                            platform::mb_yes_no | platform::mb_icon_information) != platform::answer_yes)
    return;
  prepare_bar(d, id_delete_bar);
  int32_t deleted = 0;
  {
    SortingStateLock lock;
    // What the question's wait let change.
    if (!below_limit_as_shown(d, shown, clusters_below_delete_limit(measure))) return;
    deleted = delete_clusters_below_limit(
        measure, [&](int32_t done) { d.set_int(id_delete_bar, int(100.0f * float(done) / float(n_below))); });
    d.set_text(id_deleted, int_text(deleted, 4));
    if (deleted > 0)
      add_log_line("Post-processing: " + int_text(deleted, 4) + " clusters were deleted ");
    update_post_process_counts(d);
  }
  platform::run_on_gui(redraw_after_change);
}

void start_alignment_clean_worker(platform::Dialog& d, int id, int) {
  const bool mark = id == id_mark_aligned;
  start_post_process_worker(d, "alignment cleaning", [mark](platform::Dialog& dlg) { alignment_clean_clusters(dlg, mark); });
}

void start_reclaim_worker(platform::Dialog& d, int, int) {
  start_post_process_worker(d, "reclaim lost events", [](platform::Dialog& dlg) { reclaim_lost_events(dlg); });
}

void start_delete_clusters_worker(platform::Dialog& d, int, int) {
  if (!deletion_row_available()) return;
  // The clusters the count shows at the press.
  start_post_process_worker(d, "delete clusters", [shown = shown_below_limit, on_show = count_on_show()](
                                                      platform::Dialog& dlg) {
    delete_clusters_by_criterion(dlg, shown, on_show);
  });
}

}  // namespace

void step_alignment_sd_limit(platform::Dialog& d, int spin_id, int field_id) {
  step_tenths(d, spin_id, field_id, alignment_sd_limit);
}

void update_post_process_counts(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  fill_once_state_let_go(dp, slot_counts, [dp] { fill_post_process_counts(*dp, true); });
}

namespace {

void fill_post_process_counts(platform::Dialog& d, bool limit_from_position) {
  d.set_text(id_n_clusters, int_text(n_clusters, 4));
  d.set_text(id_n_events, int_text(n_events, 8));
  int32_t unclustered = 0;
  for (int32_t i = 1; i <= n_events; ++i) unclustered += event_cluster[i] <= 0;
  d.set_text(id_n_unclustered, int_text(unclustered, 8));
  const float percent =
      n_events > 0 ? std::trunc(100.0f * (100.0f * float(n_events - unclustered) / float(n_events)) + 0.5f) / 100.0f
                   : 0.0f;
  d.set_text(id_percent, real_text(percent, 6));
  int32_t found = 0, removed = 0;
  remove_duplicate_events_from_clusters(false, found, removed);
  d.set_text(id_duplicate_pairs, int_text(found, 8));
  // A limit the person set after the step asked for this refresh, whose
  // count waits and whose line named it, stays in use.
  apply_delete_position(d, limit_from_position && !below_count_waiting);
  d.set_text(id_restored, int_text(count_clustered_events_with_label(1), 8));
  d.set_text(id_found, int_text(count_clustered_events_with_label(2), 8));
}

}  // namespace

void post_process_dialog() {
  if (require_recording_data() || require_clusters()) return;
  OpenDialog open(post_process_dialog_id, "Post-processing");
  if (open.refused()) return;
  open.watch_cluster_data();
  // The dialog's own undo copy: a dialog opened over this one from a
  // window keeps its copy apart and never touches this one.
  UndoCopy copy;
  platform::Dialog dlg;
  if (!dlg.init(post_process_dialog_id)) return;
  const StateFreeActionsOwner drawings(&dlg);
  // When a dialog opened over this one from a window changed the clusters,
  // the counts are shown again, and Undo (or the close box) no longer puts
  // the snapshot back (it would take those changes back too), as the
  // dialog says as soon as it resumes. While the clusters are as it left
  // them, Undo puts its snapshot back.
  bool undo_withdrawn = false;
  {
    StateForCommand state("open Post-processing", caption);
    if (state.refused()) return;
    if (!save_undo_state(copy))
      platform::run_log_write("Not enough memory for an undo copy: post-processing cannot be undone");
  }

  dlg.set_items(id_delete_measure, {"S/N ratio", "# of spikes"});
  post_delete_measure = delete_measure();
  dlg.set_int(id_delete_measure, post_delete_measure);
  dlg.set_range(id_delete_spin, 1, 2000);
  dlg.set_int(id_delete_spin, delete_position_of_setting());

  std::vector<std::string> keys;
  for (int32_t key = 1; key <= n_reorder_keys; ++key) keys.push_back(reorder_key_name(key));
  dlg.set_items(id_reorder_key, keys);
  dlg.set_int(id_reorder_key, std::clamp(reorder_key, 1, n_reorder_keys));

  snap_setting(dlg, mark_step);

  dlg.set_logical(reclaim_selectivity == 1 ? id_low : reclaim_selectivity == 3 ? id_high : id_medium, true);
  for (int id : {id_found, id_deleted, id_removed_marked}) dlg.set_text(id, "   ");
  dlg.set_logical(reorder_increasing ? id_increasing : id_decreasing, true);
  for (int bar : {id_alignment_bar, id_reclaim_bar, id_delete_bar}) prepare_bar(dlg, bar);

  dlg.set_callback(id_relocate, relocate);
  dlg.set_callback(id_mark_duplicates, mark_duplicates);
  dlg.set_callback(id_remove_duplicates, remove_duplicates);
  dlg.set_callback(id_mark_aligned, start_alignment_clean_worker);
  dlg.set_callback(id_remove_aligned, start_alignment_clean_worker);
  dlg.set_callback(id_mark_threshold, edit_post_process_value);
  dlg.set_callback(id_mark_spin, step_mark_threshold);
  dlg.set_callback(id_alignment_help, [](platform::Dialog&, int, int) { show_help(alignment_help, "Alignment cleaning"); });
  dlg.set_callback(id_reclaim, start_reclaim_worker);
  dlg.set_callback(id_reclaim_help, [](platform::Dialog&, int, int) { show_help(lost_events_help, "Lost events"); });
  dlg.set_callback(id_delete_measure, select_delete_criterion);
  dlg.set_callback(id_delete_limit, edit_post_process_value);
  dlg.set_callback(id_delete_spin, step_delete_limit);
  dlg.set_callback(id_reorder, reorder_cluster_numbers);
  dlg.set_callback(id_remove_labels, remove_subcluster_labels);
  dlg.set_callback(id_delete_labelled, delete_marked_events);
  if (deletion_row_available()) {
    dlg.set_callback(id_delete_clusters, start_delete_clusters_worker);
  } else {
    for (int id : delete_row) dlg.set_enabled(id, false);
  }

  // The counts, shown as soon as the state is free.
  shown_below_limit = {};
  below_count_waiting = false;
  waiting_limit.clear();
  made_into_blank_at.reset();
  platform::Dialog* dp = &dlg;
  update_post_process_counts(dlg);
  UndoCopy* cp = &copy;
  open.on_resume([dp, cp, &undo_withdrawn](const DialogChanges& changes) {
    refresh_counts_keeping_limit(*dp);
    resume_undo_copy(*cp, undo_withdrawn, changes, caption, "Undo");
  });
  // Delete acts on the clusters its count shows below the limit: pressed
  // while the report of a dialog closed over this one waits, it is carried
  // out only when those are still as they were and the count shows them
  // after the report (0: it showed none).
  open.presses_act_on(
      dlg,
      [] {
        // None while the count waits (its box is blank).
        std::vector<int32_t> shown = below_count_waiting ? std::vector<int32_t>{} : shown_below_limit.below;
        if (shown.empty()) shown.push_back(0);
        return shown;
      },
      "cluster", {id_delete_clusters});
  // A report of the clusters changed over the dialog withdraws the undo
  // copy: Undo then only closes the dialog.
  open.reports_end(dlg, {id_undo}, report_withdraws_undo, "the undo", "leaves the clusters as they are");
  // Undo (and the close box) puts the copy back with the state held: while
  // running work keeps it, Undo is refused with the reason and the dialog
  // stays open. Withdrawn, the copy is only dropped.
  bool restored = false, undone = false;
  auto undo_all = [&restored, &undone, &undo_withdrawn, &copy] {
    if (!undo_withdrawn) restored = restore_undo_state(copy);
    free_undo_state(copy);
    undone = true;
  };
  close_holding_state(dlg, id_undo, id_undo, "undo the changes", caption, undo_all);
  const int code = dlg.run_modal();
  // The dialog cannot close while a worker runs (it is busy then); wait
  // for a worker that is just handing the controls back.
  platform::pump_until([] { return !post_process_worker_running.load(); });
  if (below_count_waiting) {
    platform::run_log_write(std::string(caption) + ": the count of clusters with " + waiting_limit +
                            " was not made: the dialog closed first");
    below_count_waiting = false;
  }
  if (code == id_ok) {
    free_undo_state(copy);
    return;
  }
  if (!undone) {
    // Closed without Undo's callback (the program ending).
    StateForCommand state("undo the changes", caption);
    if (state.refused()) return;
    undo_all();
  }
  if (undo_withdrawn) {
    platform::message_box(undo_withdrawn_text, caption, platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  redraw_after_change();
  if (restored)
    platform::message_box("All changes undone!", caption, platform::mb_ok | platform::mb_icon_information);
  else
    platform::message_box(undo_not_possible_text, caption, platform::mb_ok | platform::mb_icon_warning);
}
