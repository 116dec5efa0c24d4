// Review > Realign (see realign_dialog.h): opening and closing, the
// single-cluster realignments with their undo, and the two "Realign All"
// workers.
#include "templates/realign_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/settings_guard.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "detection/detection_settings.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/timer.h"
#include "numerics/typed_numbers.h"
#include "platform/gui_thread.h"
#include "platform/platform.h"
#include "platform/questions.h"
#include "platform/workers.h"
#include "templates/event_realignment.h"
#include "templates/principal_components.h"
#include "templates/template_alignment.h"
#include "templates/template_builds.h"

std::atomic<bool> realign_worker_running{false};

namespace {

enum : int {
  id_ok = 1, id_undo_all = 2,
  id_cluster = 1004, id_events = 1005, id_spinner = 1007, id_spread = 1009, id_template_realign = 1014,
  id_template_method = 1018, id_event_method = 1023, id_progress_events = 1045, id_mean_spread = 1047,
  id_event_realign = 1067, id_event_realign_all = 1077, id_template_realign_all = 1081, id_event_undo = 1091,
  id_template_undo = 1093, id_progress_templates = 1225,
};

constexpr int32_t cluster_window_unit = 34;

// What the dialog keeps from its opening to its closing.
struct RealignState {
  std::vector<int32_t> saved_times;
  std::vector<float> saved_offsets;
  int32_t saved_cluster = 0;  // the cluster the saved times belong to
};
RealignState state;

// The controls a worker disables for its whole run.
constexpr int worker_controls[] = {id_ok,           id_undo_all,    id_template_realign, id_event_realign,
                                   id_template_realign_all, id_event_realign_all, id_event_undo,
                                   id_template_undo, id_template_method, id_event_method, id_spinner,
                                   id_cluster,      id_events,      id_spread,           id_mean_spread};
constexpr int realign_buttons[] = {id_template_realign, id_event_realign, id_template_realign_all,
                                   id_event_realign_all};

float round3(float x) { return float(std::trunc(double(x) * 1000.0 + 0.5) / 1000.0); }

void redraw_cluster_views() {
  if (cluster_stage_hooks.redraw_cluster_waveforms) cluster_stage_hooks.redraw_cluster_waveforms();
  if (cluster_stage_hooks.redraw_current_cluster_pcs) cluster_stage_hooks.redraw_current_cluster_pcs();
}

void redraw_all() {
  redraw_cluster_views();
  if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
}

void show_events_and_spread(platform::Dialog& d) {
  d.set_text(id_events, int_text(count_cluster_events(current_cluster), 8));
  d.set_text(id_spread, real_text(realign_template_spread_uv(current_cluster), 8));
}

void show_mean_spread(platform::Dialog& d) { d.set_text(id_mean_spread, real_text(realign_mean_spread_uv(), 8)); }

void set_realign_buttons(platform::Dialog& d, bool on) {
  for (int id : realign_buttons) d.set_enabled(id, on);
}

// Keeps the current cluster's event times and offsets, in event order.
void save_cluster_times() {
  std::vector<int32_t> events;
  list_cluster_events(current_cluster, events);
  state.saved_times.resize(events.size());
  state.saved_offsets.resize(events.size());
  for (size_t j = 0; j < events.size(); ++j) {
    state.saved_times[j] = event_time[events[j]];
    state.saved_offsets[j] = event_time_offset[events[j]];
  }
  state.saved_cluster = current_cluster;
}

void after_single_realignment() {
  redraw_all();
  if (cluster_stage_hooks.update_status_lists_for_cluster)
    cluster_stage_hooks.update_status_lists_for_cluster(current_cluster);
}

// Every cluster realigned by the method of its group's combo, the group's
// bar showing the progress; the current cluster stays.
void realign_every_cluster(platform::Dialog* d, bool templates) {
  const int bar = templates ? id_progress_templates : id_progress_events;
  auto progress = [d, bar](int32_t p) { d->set_int(bar, p); };
  // The whole realignment changes events and templates: the autosave and
  // the commands wait for it.
  SortingStateLock lock;
  const int32_t cluster_before = current_cluster;
  if (templates) {
    realign_method = d->get_int(id_template_method);
    align_all_templates(progress);
  } else {
    event_realign_method = d->get_int(id_event_method);
    init_timer_frequency();
    int64_t t0 = 0, t1 = 0;
    time_ms(t0);
    const bool parallel = multi_threaded;
    realign_all_clusters(event_realign_method, progress);
    time_ms(t1);
    // The parallel loop's time only in the development layout; the serial
    // loop's always.
    if (parallel && !release_version)
      platform::run_log_write(list_directed("Parallel realign clusters took ", t1 - t0, "msecs"));
    else if (!parallel)
      platform::run_log_write(list_directed("Serial realign clusters took ", t1 - t0, "msecs"));
  }
  current_cluster = cluster_before;
}

// A worker's run: the controls off, the bar at 0, the work, the bar at
// 100, the spreads and redraws, the controls back (each Undo as before).
void run_realign_all(platform::Dialog* d, bool templates, bool template_undo_was, bool event_undo_was) {
  const int bar = templates ? id_progress_templates : id_progress_events;
  realign_every_cluster(d, templates);
  d->set_int(bar, 100);
  platform::run_on_gui([d, template_undo_was, event_undo_was] {
    // The fields and windows from the realigned state: at once while it is
    // free, else as soon as it is.
    run_when_state_free(d, 0, [d] {
      show_events_and_spread(*d);
      show_mean_spread(*d);
      redraw_all();
    });
    set_realign_controls_enabled(*d, true);
    d->set_enabled(id_template_undo, template_undo_was);
    d->set_enabled(id_event_undo, event_undo_was);
    d->set_busy(false);
  });
  realign_worker_running.store(false);
}

void start_worker(platform::Dialog& d, bool templates) {
  // Pressed behind the person's choices that wait for the state (the
  // press runs with takings of the state refused), the worker would take
  // the state before them and grey the controls they are made on: refused
  // with its reason, as a command that takes the state is.
  if (state_takings_refused_here()) {
    refuse_while_state_busy(templates ? "realign all templates" : "realign all clusters", "Realign All");
    return;
  }
  if (n_clusters == 0 || realign_worker_running.exchange(true)) return;
  const int bar = templates ? id_progress_templates : id_progress_events;
  const bool template_undo_was = d.is_enabled(id_template_undo), event_undo_was = d.is_enabled(id_event_undo);
  // Off before the worker starts, so that no second press can slip in.
  set_realign_controls_enabled(d, false);
  d.set_busy(true);
  d.set_range(bar, 0, 100);
  d.set_step(bar, 1);
  d.set_int(bar, 0);
  platform::Dialog* dlg = &d;
  platform::start_worker(
      templates ? "realign all templates" : "realign all clusters",
      [dlg, templates, template_undo_was, event_undo_was] {
        run_realign_all(dlg, templates, template_undo_was, event_undo_was);
      },
      platform::Priority::below_normal,
      [dlg, template_undo_was, event_undo_was](const std::string&) {
        // A failed run gives the dialog back so that it can be closed.
        platform::post_to_gui([dlg, template_undo_was, event_undo_was] {
          set_realign_controls_enabled(*dlg, true);
          dlg->set_enabled(id_template_undo, template_undo_was);
          dlg->set_enabled(id_event_undo, event_undo_was);
          dlg->set_busy(false);
        });
        realign_worker_running.store(false);
      });
}

// A dialog opened over this one from a window has closed. The dialog
// works on the current cluster, which the other dialog may have changed:
// its spinner follows the clusters as they now are and shows the current
// cluster. When the other dialog changed the clusters, neither the saved
// times of the last realignment nor the snapshot that Cancel puts back
// describe them any more: both undos are withdrawn.
void resume_realign(platform::Dialog& d, const DialogChanges& changes) {
  const int32_t n = std::max(n_clusters, 1);
  d.set_range(id_spinner, 1, n);
  // The spinner shows what the registry brought it to (the cluster made
  // current over the dialog, else its own under its number now): the
  // dialog works on that cluster.
  const int32_t k = std::clamp(d.get_int(id_spinner), 1, n);
  if (changes.clusters || changes.made_current() || k != current_cluster) {
    d.set_enabled(id_template_undo, false);
    d.set_enabled(id_event_undo, false);
  }
  if (n_clusters >= 1) set_setting(current_cluster, k);
  d.set_int(id_spinner, k);
  d.set_text(id_cluster, int_text(current_cluster, 4));
  platform::Dialog* dp = &d;
  run_when_state_free(dp, 0, [dp] {
    show_events_and_spread(*dp);
    show_mean_spread(*dp);
    redraw_cluster_views();
  });
}

}  // namespace

void set_realign_controls_enabled(platform::Dialog& d, bool on) {
  for (int id : worker_controls) d.set_enabled(id, on);
}

float realign_template_spread_uv(int32_t k) { return round3(template_spread(k) * uv_per_bit); }

float realign_mean_spread_uv() {
  if (n_clusters < 1) return 0.0f;
  double sum = 0.0;
  for (int32_t k = 1; k <= n_clusters; ++k) sum += double(template_spread(k)) * double(uv_per_bit);
  return round3(float(sum / double(n_clusters)));
}

void realign_select_cluster(platform::Dialog& d, int, int) {
  // The saved times belong to the cluster shown: a change of cluster waits
  // for running work (a move of the spinner or a typed number waits in the
  // dialog's queue till the state is free; otherwise it is refused and the
  // spinner shows the cluster in effect again). The spinner's echo of a
  // refused choice (the cluster in effect) then has nothing to change or
  // say.
  const int32_t k = d.get_int(id_spinner);
  if (k < 1 || k > n_clusters) return;
  std::optional<StateForCommand> taken;
  std::optional<SortingStateLock> echo;
  if (k != current_cluster) {
    taken.emplace("choose the cluster", "Realign");
    if (taken->refused()) {
      if (!taken->waits()) d.set_int(id_spinner, current_cluster);
      return;
    }
  } else {
    echo.emplace(command_lock_wait);
    if (!echo->owns()) return;
  }
  current_cluster = k;
  show_events_and_spread(d);
  if (platform::unit_is_open(cluster_window_unit)) redraw_cluster_views();
  d.set_enabled(id_template_undo, false);
  d.set_enabled(id_event_undo, false);
}

void realign_template_of_cluster(platform::Dialog& d, int, int) {
  StateForCommand taken("realign the template", "Realign template");
  if (taken.refused()) return;
  if (n_clusters == 0 || current_cluster < 1 || current_cluster > n_clusters) return;
  set_realign_buttons(d, false);
  save_cluster_times();
  realign_method = d.get_int(id_template_method);
  align_template(current_cluster);
  make_cluster_template(current_cluster);
  compute_cluster_position(current_cluster);
  show_events_and_spread(d);
  show_mean_spread(d);
  after_single_realignment();
  set_realign_buttons(d, true);
  d.set_enabled(id_ok, true);
  d.set_enabled(id_template_undo, true);
}

void realign_events_of_cluster(platform::Dialog& d, int, int) {
  StateForCommand taken("realign the events", "Realign events");
  if (taken.refused()) return;
  if (n_clusters == 0 || current_cluster < 1 || current_cluster > n_clusters) return;
  set_realign_buttons(d, false);
  event_realign_method = d.get_int(id_event_method);
  save_cluster_times();
  realign_events_in_cluster(current_cluster);
  // Its template, channel list and position from the events as they now
  // lie; the mean spread over the clusters moves with its spread.
  make_cluster_template(current_cluster);
  show_events_and_spread(d);
  show_mean_spread(d);
  set_realign_buttons(d, true);
  d.set_enabled(id_ok, true);
  d.set_enabled(id_event_undo, true);
  after_single_realignment();
}

void undo_cluster_realignment(platform::Dialog& d, int, int) {
  // The saved times belong to one cluster; the spinner disables both Undo
  // buttons when it moves, so this is the cluster shown.
  StateForCommand taken("undo the realignment", "Undo realignment");
  if (taken.refused()) return;
  if (state.saved_cluster != current_cluster || current_cluster < 1) return;
  std::vector<int32_t> events;
  list_cluster_events(current_cluster, events);
  const size_t n = std::min(events.size(), state.saved_times.size());
  for (size_t j = 0; j < n; ++j) {
    event_time[events[j]] = state.saved_times[j];
    event_time_offset[events[j]] = state.saved_offsets[j];
  }
  make_cluster_template(current_cluster);
  compute_cluster_position(current_cluster);
  show_events_and_spread(d);
  show_mean_spread(d);
  redraw_all();
  if (n_bw_pairs != 0 && n_clusters > 1 && cluster_stage_hooks.update_status_lists_for_cluster)
    cluster_stage_hooks.update_status_lists_for_cluster(current_cluster);
}

void realign_all_clusters_in_window_thread(platform::Dialog& d, int, int) {
  if (n_clusters == 0 || realign_worker_running.load()) return;
  // On the GUI thread: the state is waited for as a command waits for it,
  // and held from the first event moved to the last redraw.
  StateForCommand state("realign all clusters", "Realign All");
  if (state.refused()) return;
  set_realign_buttons(d, false);
  d.set_range(id_progress_events, 0, 100);
  d.set_int(id_progress_events, 0);
  realign_every_cluster(&d, false);
  d.set_int(id_progress_events, 100);
  show_events_and_spread(d);
  show_mean_spread(d);
  redraw_all();
  set_realign_buttons(d, true);
}

void print_current_template_values() {
  platform::run_log_write("Printing values");
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  for (int32_t j = 1; j <= n_template_channels[k]; ++j) {
    const int32_t c = template_channels(k, j);
    std::string line = "Ch" + int_text(c, 5) + ":";
    for (int32_t p = 1; p <= n_template_points; ++p) line += real_text(cluster_templates(k, c, p), 9);
    platform::run_log_write(line);
  }
}

void redraw_cluster_displays_first_50_events() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  const int32_t n = std::min(count_cluster_events(k), 50);
  if (n > 0 && sorting_hooks.draw_pc_scatter) {
    std::vector<float> table(size_t(n) * size_t(pc_dimensions()), 0.0f);
    if (cluster_principal_components(table.data(), n, k)) sorting_hooks.draw_pc_scatter(table.data(), n, k, true);
  }
  if (cluster_stage_hooks.draw_cluster_waveforms) cluster_stage_hooks.draw_cluster_waveforms(1, 50);
}

void start_realign_all_templates(platform::Dialog& d, int, int) { start_worker(d, true); }
void start_realign_all_clusters(platform::Dialog& d, int, int) { start_worker(d, false); }

void realign_dialog() {
  if (require_recording_data() || require_clusters()) return;
  OpenDialog open(realign_dialog_id, "Realign");
  if (open.refused()) return;
  open.watch_cluster_data();
  // The dialog's own undo copy: a dialog opened over this one from a
  // window keeps its copy apart and never touches this one.
  UndoCopy copy;
  platform::Dialog dlg;
  if (!dlg.init(realign_dialog_id)) return;
  const StateFreeActionsOwner drawings(&dlg);
  // When a dialog opened over this one from a window changed the clusters,
  // Undo all (or the close box) no longer puts the snapshot back (it would
  // take those changes back too), as the dialog says as soon as it
  // resumes. While the clusters are as it left them, Undo all puts its
  // snapshot back.
  bool undo_withdrawn = false;
  {
    StateForCommand opening("open Realign", "Realign");
    if (opening.refused()) return;
    if (!save_undo_state(copy))
      platform::run_log_write("Not enough memory for an undo copy: Cancel cannot undo these changes");
    if (current_cluster < 1 || current_cluster > n_clusters) current_cluster = 1;
    // The scales are worked out from the templates and changed with the
    // state held, as every change of it is.
    if (autoscale_voltage_and_positions && cluster_stage_hooks.set_waveform_display_scales)
      cluster_stage_hooks.set_waveform_display_scales();
  }
  state = RealignState{};
  state.saved_times.reserve(size_t(std::max(n_events, 0)));
  state.saved_offsets.reserve(size_t(std::max(n_events, 0)));

  std::vector<std::string> names;
  for (int32_t m = 1; m <= n_realign_methods; ++m) names.push_back(method_name_text(realign_method_names[m]));
  dlg.set_items(id_template_method, names);
  dlg.set_int(id_template_method, realign_method);
  const int32_t opening_method = realign_method;
  names.clear();
  for (int32_t m = 1; m <= n_event_realign_methods; ++m) names.push_back(method_name_text(event_realign_method_names[m]));
  dlg.set_items(id_event_method, names);
  dlg.set_int(id_event_method, event_realign_method);

  dlg.set_range(id_spinner, 1, n_clusters);
  dlg.set_int(id_spinner, current_cluster);
  dlg.set_text(id_cluster, int_text(current_cluster, 4));
  show_events_and_spread(dlg);
  show_mean_spread(dlg);
  for (int bar : {id_progress_templates, id_progress_events}) {
    dlg.set_range(bar, 0, 100);
    dlg.set_int(bar, 0);
  }

  dlg.set_callback(id_spinner, realign_select_cluster);
  dlg.set_callback(id_cluster, [](platform::Dialog& d, int, int) {
    // A typed cluster number moves the spinner as the arrows would.
    int32_t k = 0;
    if (!typed_integer(d, id_cluster, first_whole(1, n_clusters), k)) return;
    if (k == current_cluster && d.get_int(id_spinner) == k) return;  // the spinner's own echo
    d.set_int(id_spinner, k);
    realign_select_cluster(d, id_spinner, platform::callback_changed);
  });
  dlg.set_callback(id_template_realign, realign_template_of_cluster);
  dlg.set_callback(id_event_realign, realign_events_of_cluster);
  dlg.set_callback(id_template_realign_all, start_realign_all_templates);
  dlg.set_callback(id_event_realign_all, start_realign_all_clusters);
  dlg.set_callback(id_template_undo, undo_cluster_realignment);
  dlg.set_callback(id_event_undo, undo_cluster_realignment);
  dlg.set_enabled(id_template_undo, false);
  dlg.set_enabled(id_event_undo, false);

  // Undo all (and the close box) puts the copy back with the state held:
  // while running work keeps it, the dialog stays open with the reason.
  bool restored = false, undone = false;
  auto undo_all = [&restored, &undone, &undo_withdrawn, &copy] {
    if (undo_withdrawn) {
      undone = true;
      return;
    }
    restored = restore_undo_state(copy);
    redraw_all();
    undone = true;
  };
  close_holding_state(dlg, id_undo_all, id_undo_all, "undo the realignments", "Realign", undo_all);
  redraw_cluster_views();
  platform::Dialog* dp = &dlg;
  UndoCopy* cp = &copy;
  open.on_resume([dp, cp, &undo_withdrawn](const DialogChanges& changes) {
    resume_realign(*dp, changes);
    resume_undo_copy(*cp, undo_withdrawn, changes, "Realign", "Undo all");
  });
  // The spinner and its box show the current cluster (the first of several
  // typed numbers counts).
  open.shows_current_cluster(dlg, {id_spinner, id_cluster, {}, first_whole(1, 1)}, "cluster");
  // Realign and Undo act on the cluster of that box: the up-down's, or a
  // cluster typed into the box whose key waits (what the person sees
  // there); Realign All, OK and Undo all on none.
  open.presses_act_on_boxes(dlg, {id_template_realign, id_event_realign, id_template_undo, id_event_undo}, {0});
  open.presses_act_on_nothing_shown(dlg, {id_template_realign_all, id_event_realign_all, id_ok, id_undo_all});
  // What ends the undos before they are pressed: a cluster chosen greys
  // both Undo buttons (the saved times belong to the cluster shown before),
  // and so does a report of the clusters changed, or of another cluster
  // made current, over the dialog; such a report withdraws the copy of
  // Undo all, which then leaves the clusters as they are.
  open.choices_end(dlg, {id_spinner, id_cluster}, {id_template_undo, id_event_undo}, "the undo");
  open.reports_end(
      dlg, {id_template_undo, id_event_undo},
      [](const DialogChanges& c) { return c.clusters || c.made_current(); }, "the undo");
  open.reports_end(dlg, {id_undo_all}, report_withdraws_undo, "the undo", "leaves the clusters as they are");
  const int code = dlg.run_modal();
  // The dialog cannot close while a worker runs (it is busy then); wait
  // for a worker that is just handing the controls back.
  platform::pump_until([] { return !realign_worker_running.load(); });

  if (code != id_ok) {
    if (!undone) {
      // Closed without Undo all's callback (the program ending).
      StateForCommand state("undo the realignments", "Realign");
      if (!state.refused()) undo_all();
    }
    if (undone && undo_withdrawn)
      platform::message_box(undo_withdrawn_text, "Realign", platform::mb_ok | platform::mb_icon_warning);
    else if (undone && !restored)
      platform::message_box(undo_not_possible_text, "Realign", platform::mb_ok | platform::mb_icon_warning);
  }
  if (realign_method != opening_method) {
    const int answer = platform::message_box("Continue to use newly selected template realignment method?",
                                             "What do you want to do?",
                                             platform::mb_yes_no | platform::mb_icon_information);
    if (answer == platform::answer_no) set_setting(realign_method, opening_method);
  }
  state = RealignState{};
  free_undo_state(copy);
}
