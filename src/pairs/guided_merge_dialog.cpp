// The Guided Merge and Split dialog and the decision dialog.
#include "pairs/guided_merge_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>

#include "analyses/correlogram_displays.h"
#include "analyses/event_times_plot.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/followed_values.h"
#include "core/open_dialogs.h"
#include "core/undo_store.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/split_settings.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "displays/cluster_waveforms.h"
#include "displays/event_colouring.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "displays/voltage_record.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "pairs/guided_review.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pair_review_help.h"
#include "platform/platform.h"
#include "review/cluster_view_services.h"
#include "templates/template_channels.h"

namespace {

constexpr int id_finish = 1, id_most = 1001, id_least = 1003, id_best = 1181;
constexpr int id_scale_edit = 1060, id_scale_spin = 1036, id_begin = 1067, id_help = 1081;

constexpr int id_merge = 1014, id_distinct = 1067, id_ambiguous = 1077, id_merge_split = 1091, id_undo = 1093,
              id_dfinish = 1081, id_swap = 1087, id_show_time = 1072, id_quantity = 1018, id_correlograms = 1069;

std::string int_field(int32_t v, int32_t n) {
  std::string s(size_t(n), ' ');
  int_to_text(v, s.data(), n);
  return s;
}
std::string real_field(float v, int32_t n) {
  std::string s(size_t(n), ' ');
  real_to_text(v, s.data(), n);
  return s;
}

int32_t centre_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return 0;
  return n_template_channels[k] > 0 ? template_channels(k, 1) : 0;
}

std::atomic<bool> review_running{false};
// The Guided Merge and Split dialog while it runs: the decision dialog is
// placed beside it.
std::atomic<platform::Dialog*> ugm_dialog{nullptr};

// What the dialogs draw from their callbacks, one slot each: at once while
// the sorting state is free, else as soon as it is (the review worker
// changes clusters and replaces the pair's principal components under the
// lock; the autosave holds it while it writes).
enum DrawSlot : int { slot_pair, slot_time_plot, slot_correlograms, slot_fields, slot_none_left };

// The pair on show drawn again from a callback of `owner`.
void redraw_ugm_pair_from_dialog(const void* owner) {
  run_when_state_free(owner, slot_pair, [] { draw_ugm_pair(); });
}

// The comparison window of the pair drawn again (Swap display, panning).
void redraw_decision_comparison(const void* owner) {
  run_when_state_free(owner, slot_pair, [] { draw_cluster_pair_display(50); });
}

// The time plot of the pair on show, from its principal components.
void draw_pair_time_plot() {
  PcRows rows{pair_pc_values.values.data(), pair_pc_values.rows, pair_pc_values.rows};
  draw_event_times_plot(rows, true, false);
}

}  // namespace

float ugm_scale_value(int32_t position) { return 0.2f * std::pow(1.1040895f, float(position - 50)); }

namespace {

// The up-down's rule, trunc(50 + 7 ln(5 s) / ln 2), and a typed scale's
// nearest step, before the range limits them.
int32_t ugm_scale_rule(float s) {
  if (!(s > 0.0f)) return 1;
  return trunc_to_int(50.0f + 7.0f * std::log(5.0f * s) / 0.6931472f);
}
int32_t ugm_typed_rule(float v) { return trunc_to_int(std::log(5.0f * v) * 7.0f / 0.6931472f + 50.5f); }

// The scale up-down, declared once for its opening, its steps and its box.
const ControlStep<float> scale_step = {id_scale_spin,  id_scale_edit,   1,
                                       100,            &pixels_per_uv,  ugm_scale_value,
                                       ugm_scale_rule, ugm_typed_rule,  [](float v) { return real_field(v, 5); }};

}  // namespace

int32_t ugm_scale_position(float pixels_per_uv) { return kept_position(scale_step, pixels_per_uv); }

int32_t ugm_typed_scale_position(float v) {
  if (!(v > 0.0f) || !std::isfinite(v)) return 0;
  const int32_t p = ugm_typed_rule(v);
  return p >= 1 && p <= 100 ? typed_position(scale_step, v) : 0;
}

namespace {

// The fields of the pair a and b, from the clusters and lists as they are.
void fill_ugm_fields(platform::Dialog& d, int32_t a, int32_t b) {
  d.set_text(1004, int_field(a, 4));
  d.set_text(1005, int_field(b, 4));
  d.set_text(1009, int_field(n_clusters, 6));
  d.set_text(1006, int_field(centre_channel(a), 4));
  d.set_text(1008, int_field(centre_channel(b), 4));
  d.set_text(1030, int_field(count_cluster_events(a), 6));
  d.set_text(1032, int_field(count_cluster_events(b), 6));
  const int64_t k = (a >= 1 && b >= 1 && a != b) ? cluster_pair_index(a, b, n_clusters) : 0;
  const bool stored = k >= 1 && k <= n_bw_pairs && k < pair_capacity();
  const float r = stored ? pair_correlation[k] : 0.0f;
  d.set_text(1035, real_field(std::round(100.0f * r) / 100.0f, 6));
  d.set_text(1047, real_field(stored ? pair_overlap[k] : 0.0f, 6));
  int32_t stable = 0;
  count_stable_clusters(stable);
  d.set_text(1052, int_field(stable, 4));
  int32_t left = 0;
  for (int64_t j = 1; j <= n_bw_pairs && j < pair_capacity(); ++j) left += pair_needs_examination(int32_t(j));
  d.set_text(1054, int_field(left, 4));
  d.set_text(1057, int_field(count_shared_template_channels(a, b), 3) + "/" + int_field(count_paired_channels(a, b), 3));
}

// The fields of the pair on show, filled once the review's hold is let go,
// after the templates and status lists that follow a decision have been
// made again, on the GUI thread.
void refill_ugm_fields(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  fill_once_state_let_go(dp, slot_fields, [dp, a = n_template1, b = n_template2] { fill_ugm_fields(*dp, a, b); });
}

}  // namespace

void update_ugm_dialog(platform::Dialog& d) { fill_ugm_fields(d, n_template1, n_template2); }

namespace {

// A dialog opened over the decision dialog from a window has closed (GUI
// thread; the review's worker waits for the decision). The pair is the
// decision's own again (the other dialog may have changed n_template1 and
// n_template2). When the other dialog changed the clusters, no decision
// can be made on the pair shown, which may no longer be the pair it was:
// the dialog closes with ugm_state_changed, and the review chooses its
// pair again (its Undo, which would take those changes back too, is
// withdrawn, as the dialog says). Otherwise the pair is drawn again, since
// the other dialog may have drawn into its windows; the review's Undo
// still puts back its own snapshot (a dialog over it kept its own copy
// apart), and the dialog says what else that takes back.
void resume_decision(platform::Dialog& d, const DialogChanges& changes, int32_t a, int32_t b, int32_t& decision) {
  {
    SettingsEdit guard;
    n_template1 = a;
    n_template2 = b;
  }
  const bool undo_offered = ugm_undo_copy_held();
  if (changes.clusters) {
    platform::run_log_write("The clusters changed while another dialog was open: the guided merge chooses its pair "
                            "again");
    if (undo_offered) say_undo_withdrawn("Guided merge", "Undo");
    decision = ugm_state_changed;
    d.close(1);
    return;
  }
  if (undo_offered && changes.anything_else()) say_undo_takes_back("Guided merge", "Undo", changes.other_changes_text());
  run_when_state_free(&d, slot_pair, [a, b] {
    compute_pair_pc_values(a, b);
    draw_ugm_pair();
    if (show_correlograms) plot_pair_correlograms();
  });
}

// No pair is left to examine (a dialog opened over this one deleted or
// merged clusters): the dialog shows the clusters as they are, no pair,
// and none left.
void show_no_pair_left(platform::Dialog& d) {
  for (int id : {1004, 1005, 1006, 1008, 1030, 1032, 1035, 1047, 1057}) d.set_text(id, "");
  d.set_text(1009, int_field(n_clusters, 6));
  int32_t stable = 0;
  count_stable_clusters(stable);
  d.set_text(1052, int_field(stable, 4));
  d.set_text(1054, int_field(0, 4));
}

// A dialog opened over the Guided Merge and Split dialog from a window has
// closed while no review runs (a review chooses its pair afresh for every
// question). The pair shown is chosen again from the clusters as they now
// are, by the search order the dialog shows, and shown with its labels.
void resume_guided_merge(platform::Dialog& d) {
  if (review_running.load()) return;
  platform::Dialog* dp = &d;
  run_when_state_free(dp, slot_pair, [dp] {
    if (review_running.load()) return;
    int32_t k = 0, count = 0;
    select_next_ugm_pair(dp->get_logical(id_most), dp->get_logical(id_least), dp->get_logical(id_best), k, count);
    if (count == 0) {
      show_no_pair_left(*dp);
      return;
    }
    pair_index_to_clusters(k, n_template1, n_template2, n_clusters);
    set_setting(current_cluster, n_template1);
    update_ugm_dialog(*dp);
    compute_pair_pc_values(n_template1, n_template2);
    for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
    std::vector<int32_t> events;
    list_pair_events(n_template1, n_template2, events);
    for (int32_t e : events) sub_cluster_assignments[e] = event_cluster[e] == n_template1 ? 1 : 2;
    set_waveform_display_centre();
    draw_ugm_pair();
  });
}

}  // namespace

int32_t ugm_decision_dialog() {
  OpenDialog open(143, "Guided merge decision", DialogOpener::dialog_below);
  if (open.refused()) return ugm_no_decision;
  open.watch_cluster_data();
  platform::Dialog d;
  if (!d.init(143)) return ugm_no_decision;
  const StateFreeActionsOwner drawings(&d);
  // Above the guided merge dialog, a little to the right, so that both can
  // be read.
  if (platform::Dialog* parent = ugm_dialog.load()) d.set_placement(*parent, 20, -170);
  d.set_int(id_quantity, std::clamp(time_plot_quantity, 1, 3));
  d.set_logical(id_correlograms, show_correlograms);
  d.set_logical(id_show_time, show_time_plot);
  int32_t decision = ugm_no_decision;
  auto decide = [&decision](int32_t code) {
    return [&decision, code](platform::Dialog& dd, int, int) {
      decision = code;
      if (code == ugm_finish) {
        SettingsEdit guard;
        current_cluster = n_template1;
        second_cluster = n_template2;
      }
      dd.close(1);
    };
  };
  d.set_callback(id_merge, decide(ugm_merge));
  d.set_callback(id_distinct, decide(ugm_mark_distinct));
  d.set_callback(id_ambiguous, decide(ugm_ambiguous));
  d.set_callback(id_merge_split, decide(ugm_merge_and_split));
  d.set_callback(id_undo, decide(ugm_undo));
  d.set_callback(id_dfinish, decide(ugm_finish));
  d.set_callback(id_swap, [](platform::Dialog& dd, int, int) {
    pair_display_order = -pair_display_order;
    redraw_decision_comparison(&dd);
  });
  // The position scroll bars pan the comparison window over the
  // electrode, so that channels of either cluster out of view can be
  // brought into it.
  d.set_range(id_display_position_x, 0, 1000);
  d.set_range(id_display_position_y, 0, 1000);
  set_display_position_controls(d);
  for (int id : {id_display_position_x, id_display_position_y})
    d.set_callback(id, [](platform::Dialog& dd, int, int) {
      display_centre_from_position_controls(dd);
      redraw_decision_comparison(&dd);
    });
  d.set_callback(1095, [](platform::Dialog&, int, int) {
    show_pair_review_help("Guided merge and split help", "Choices", 192);
  });
  d.set_callback(id_show_time, [](platform::Dialog& dd, int, int) {
    show_time_plot = dd.get_logical(id_show_time);
    if (!show_time_plot) {
      forget_state_free_actions(&dd, slot_time_plot);
      close_window_saving_position(sat_unit);
      return;
    }
    run_when_state_free(&dd, slot_time_plot, [] {
      if (show_time_plot) draw_pair_time_plot();
    });
  });
  // The quantity draws the plot whether "show" is ticked or not.
  d.set_callback(id_quantity, [](platform::Dialog& dd, int, int) {
    time_plot_quantity = std::clamp(dd.get_int(id_quantity), 1, 3);
    run_when_state_free(&dd, slot_time_plot, [] { draw_pair_time_plot(); });
  });
  d.set_callback(id_correlograms, [](platform::Dialog& dd, int, int) {
    pair_correlograms_box(&dd, slot_correlograms, dd.get_logical(id_correlograms));
  });
  platform::Dialog* dp = &d;
  // The position bars follow a pan of the comparison window.
  FollowedValues followed;
  follow_display_position(followed, d);
  const int32_t a = n_template1, b = n_template2;
  open.on_resume(
      [dp, a, b, &decision](const DialogChanges& changes) { resume_decision(*dp, changes, a, b, decision); });
  // The decisions on the pair shown are not carried out once the clusters
  // changed at all (the dialog closes then, and the review chooses its
  // pair again); Swap display and the help act on no cluster.
  open.presses_need_clusters_unchanged(d, {id_merge, id_distinct, id_ambiguous, id_merge_split, id_undo, id_dfinish});
  open.presses_act_on_nothing_shown(d, {id_swap, 1095});
  d.run_modal();
  return decision;
}

void guided_merge_dialog() {
  if (require_recording_data() || require_clusters()) return;
  if (review_running.load()) return;
  OpenDialog open(142, "Guided merge and split");
  if (open.refused()) return;
  if (n_bw_pairs == 0 && n_clusters >= 2) {
    // Clusters just formed or edited without lists: there is nothing to
    // choose from yet (a choice never makes the lists itself).
    platform::message_box("The cluster-pair status lists have not been made for these clusters: use Sort > Make "
                          "status lists first.",
                          "Guided merge", platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  int32_t k = 0, count = 0;
  bool most = true, least = false, best = false;
  {
    // The opening waits for running work as a command does, else it is
    // refused with its reason; nothing is changed before the state is
    // held.
    StateForCommand state("open Guided merge", "Guided merge");
    if (state.refused()) return;
    if (pair_search_order < 1 || pair_search_order > 3) set_setting(pair_search_order, 1);
    most = pair_search_order == 1, least = pair_search_order == 2, best = pair_search_order == 3;
    select_next_ugm_pair(most, least, best, k, count);
  }
  if (count == 0) {
    platform::message_box("There are no pairs to examine!", "Guided merge",
                          platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  // The scales, the pair and its labels are set with the state held again,
  // until the first pair is drawn; the dialog then waits for the user with
  // the state free.
  StateForCommand state("open Guided merge", "Guided merge");
  if (state.refused()) return;
  resplit_from_compare = false;
  // The pair windows colour the events by the review's labels while the
  // dialog is open; however it closes, the windows drawn so are drawn
  // again in their own colours.
  DialogColouring colouring(true);
  if (autoscale_voltage_and_positions) set_waveform_display_scales();
  const int32_t saved_dimensions = n_pc_dimensions;
  platform::Dialog d;
  if (!d.init(142)) return;
  const StateFreeActionsOwner drawings(&d);
  pair_display_order = 1;
  d.set_logical(id_most, most);
  d.set_logical(id_least, least);
  d.set_logical(id_best, best);
  place_control(d, scale_step);
  show_setting(d, scale_step);
  d.set_callback(id_scale_spin, [](platform::Dialog& dd, int, int) {
    take_position(dd, scale_step);
    pair_display_order = -pair_display_order;
    redraw_ugm_pair_from_dialog(&dd);
  });
  d.set_callback(id_scale_edit, [](platform::Dialog& dd, int, int) {
    // The scales whose nearest step is one of the up-down's 100, each
    // typed scale taken as typed.
    auto step = [](float x) { return x > 0.0f ? ugm_typed_rule(x) : -1; };
    const TypedRange steps = step_range(step, 1.0, 100.0, 0.0015f, 29.7f, 0.0f);
    float v = 0.0f;
    if (!typed_number(dd, id_scale_edit, first_of(steps), v)) return;
    if (ugm_typed_scale_position(v) == 0) return;
    take_typed(dd, scale_step, v);
    pair_display_order = -pair_display_order;
    redraw_ugm_pair_from_dialog(&dd);
  });
  d.set_callback(id_help, [](platform::Dialog&, int, int) {
    show_pair_review_help("Guided merge and split help", "Selection of cluster pairs", 191);
  });
  d.set_callback(id_begin, [](platform::Dialog& dd, int, int) {
    if (review_running.exchange(true)) return;
    ugm_finished = false;
    const bool m = dd.get_logical(id_most), l = dd.get_logical(id_least), b = dd.get_logical(id_best);
    for (int id : {id_begin, id_help, id_finish}) dd.set_enabled(id, false);
    dd.set_busy(true);
    platform::Dialog* dp = &dd;
    auto end = [dp] {
      for (int id : {id_begin, id_help, id_finish}) dp->set_enabled(id, true);
      dp->set_busy(false);
      review_running.store(false);
    };
    platform::start_worker(
        "guided merge",
        [dp, m, l, b, end] {
          GuidedReviewSteps steps;
          steps.show_pair = [dp] {
            SortingStateLock lock;
            refill_ugm_fields(*dp);
            set_waveform_display_centre();
            draw_ugm_pair();
            if (show_correlograms) plot_pair_correlograms();
          };
          steps.ask = [] { return ugm_decision_dialog(); };
          steps.decision_done = [dp] { refill_ugm_fields(*dp); };
          steps.merge_and_split = [](int32_t pair, bool force_manual) { apply_ugm_decision(pair, force_manual); };
          // After Finish the fields keep the last pair shown; when no pair
          // is left, they show none, as the dialog opened afresh would.
          if (run_guided_review(m, l, b, steps))
            fill_once_state_let_go(dp, slot_none_left, [dp] { show_no_pair_left(*dp); });
          end();
        },
        platform::Priority::below_normal, [end](const std::string&) { end(); });
  });
  // Finish (and the close box) clears the review's labels with the state
  // held; while running work keeps it the dialog stays open with the
  // reason. The review may have merged and split clusters: the voltage
  // record shows the events in their new clusters.
  for (int id : {id_finish, 2})
    close_holding_state(d, id, id, "close Guided merge", "Guided merge", [] {
      redraw_voltage_record();
      for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
    });
  {
    pair_index_to_clusters(k, n_template1, n_template2, n_clusters);
    current_cluster = n_template1;
    update_ugm_dialog(d);
    compute_pair_pc_values(n_template1, n_template2);
    platform::run_log_write("Setting sub_cluster_assignments " + std::to_string(n_template1) + " " +
                            std::to_string(n_template2));
    std::vector<int32_t> events;
    list_pair_events(n_template1, n_template2, events);
    for (int32_t e : events) sub_cluster_assignments[e] = event_cluster[e] == n_template1 ? 1 : 2;
    lay_out_pair_display();
    set_waveform_display_centre();
    draw_ugm_pair();
  }
  state.unlock();
  ugm_dialog.store(&d);
  platform::Dialog* dp = &d;
  open.on_resume([dp](const DialogChanges&) { resume_guided_merge(*dp); });
  // The scale's box and up-down follow the wheel over the comparison
  // window and a scale set by a dialog opened over this one.
  FollowedValues followed;
  followed.follow(
      [dp] {
        place_control(*dp, scale_step);
        show_setting(*dp, scale_step);
      },
      pixels_per_uv);
  const int closed_by = d.run_modal();
  ugm_dialog.store(nullptr);
  if (closed_by == id_finish)
    pair_search_order = d.get_logical(id_most) ? 1 : d.get_logical(id_least) ? 2 : d.get_logical(id_best) ? 3 : 1;
  set_setting(n_pc_dimensions, saved_dimensions);
}
