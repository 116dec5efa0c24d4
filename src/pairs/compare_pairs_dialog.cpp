// The Compare cluster pairs dialog.
#include "pairs/compare_pairs_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analyses/event_times_plot.h"
#include "clustering/cluster_edits.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/colour_swatches.h"
#include "core/command_guards.h"
#include "core/dialog_steps.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/followed_values.h"
#include "core/message_log.h"
#include "core/open_dialogs.h"
#include "core/method_names.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/split_settings.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "displays/cluster_waveforms.h"
#include "displays/event_colouring.h"
#include "displays/pair_display.h"
#include "displays/pc_ellipse.h"
#include "displays/pc_scatter.h"
#include "displays/voltage_record.h"
#include "core/undo_store.h"
#include "graphics/window_figures.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "pairs/guided_review.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pair_review_help.h"
#include "pairs/pair_list_steps.h"
#include "pairs/pair_match_builder.h"
#include "platform/platform.h"
#include "review/cluster_view_services.h"
#include "templates/pair_measures.h"
#include "templates/template_channels.h"

namespace {

constexpr int id_ok = 1, id_first = 1004, id_second = 1005, id_first_spin = 1007, id_second_spin = 1010;
constexpr int id_scale_edit = 1111, id_scale_spin = 1119, id_count_edit = 1012, id_count_spin = 1049;
constexpr int id_merge_stay = 1067, id_merge_start = 1071, id_resplit = 1087, id_undo = 1099;
constexpr int id_similar_first = 1077, id_similar_second = 1095, id_similar_list = 1081, id_filtered = 1113;
constexpr int id_method = 1018, id_value = 1022, id_progress = 1226, id_list_spin = 1137;
constexpr int id_templates = 1001, id_waveforms = 1003, id_error_bars = 1072, id_swap = 1093;
constexpr int id_correlograms = 1200, id_time_plot = 1194, id_time_quantity = 1195;
constexpr int id_pc_scale = 1201, id_rotate = 1202, id_zoom = 1203, id_offset = 1204;

// The controls a list build and a re-split hold back.
const int pair_controls[] = {id_ok,        id_merge_stay,    id_merge_start,    id_resplit,       id_similar_first,
                             id_similar_list, id_similar_second, id_swap,         id_method,        id_first,
                             id_second,    id_first_spin,    id_second_spin,    id_list_spin};

std::atomic<bool> list_building{false};

// The pair the dialog shows (set where its fields and windows are filled
// for it), kept apart from n_template1 and n_template2, which a dialog
// opened over this one may change (GUI thread only).
int32_t shown_first = 0, shown_second = 0;
// The pair that a list being built shows when it is done, in place of its
// entry at the list position (0: none).
int32_t kept_first = 0, kept_second = 0;

// The match method of the list the undo snapshot holds (the copy keeps the
// list, not the method it was built by), and the edit it undoes.
int32_t snapshot_method = 0;
const char* snapshot_edit = "merge";

// The dialog's own undo copy while it runs (a merge or re-split takes it,
// Undo puts it back): apart from the copy of a dialog it was opened over
// (Post-processing, Manage clusters, the guided merge), which it never
// touches.
UndoCopy* compare_copy = nullptr;

// The labels' colouring of a Re-split, from its start until its labels are
// cleared (GUI thread only).
std::optional<DialogColouring> resplit_colouring;

// The pair shown at OK becomes the current and second cluster, with the
// sorting state held for writing (the caller holds it).
void make_shown_pair_current() {
  if (n_clusters < 1) return;
  SettingsEdit guard;
  current_cluster = std::clamp(n_template1, 1, n_clusters);
  second_cluster = n_template2;
}
// Whether OK's closing has made the pair current already.
bool pair_made_current = false;

bool take_compare_snapshot() { return compare_copy && save_undo_state(*compare_copy); }
bool compare_snapshot_held() { return compare_copy && undo_state_held(*compare_copy); }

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

// The µV scale spinner (hundredths) and the PC display scale trackbar, each
// declared once for its opening, its steps and its box.
const ControlStep<float> uv_step = {id_scale_spin,  id_scale_edit,         1,       500,
                                    &pixels_per_uv, fraction_value<100>,   fraction_position<100>,
                                    nullptr,        [](float v) { return real_field(v, 5); }};
const ControlStep<float> pc_scale_step = {id_pc_scale, 0, 0, 200, &pc_display_scale, pc_display_scale_at,
                                          pc_display_scale_position};

int32_t centre_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated()) return 0;
  return n_template_channels[k] > 0 ? template_channels(k, 1) : 0;
}

// The name of match method m as shown (the table keeps padded names).
std::string method_name(int32_t m) {
  std::string s = match_method_names[m];
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void set_pair_controls(platform::Dialog& d, bool on) {
  for (int id : pair_controls) d.set_enabled(id, on);
}

// The pair controls given back, with the list's own controls only while
// the list holds an entry (sorting state held).
void give_list_controls_back(platform::Dialog& d) {
  set_pair_controls(d, true);
  const bool empty = n_pair_matches <= 0;
  for (int id : {id_list_spin, id_filtered, id_similar_first, id_similar_second, id_similar_list})
    d.set_enabled(id, !empty);
}

void set_cluster_limits(platform::Dialog& d) {
  d.set_range(id_first_spin, 1, std::max(n_clusters, 1));
  d.set_range(id_second_spin, 1, std::max(n_clusters, 1));
}

void show_pair_numbers(platform::Dialog& d) {
  d.set_int(id_first_spin, n_template1);
  d.set_text(id_first, std::to_string(n_template1));
  d.set_int(id_second_spin, n_template2);
  d.set_text(id_second, std::to_string(n_template2));
}

// The pair's principal components and the time plot drawn from them.
void show_pair_pcs() {
  if (n_template1 == n_template2) return;
  compute_pair_pc_values(n_template1, n_template2);
  draw_pair_pc_scatter(pair_pc_values.values.data(), pair_pc_values.rows, n_template1, n_template2);
  if (show_time_plot) {
    PcRows rows{pair_pc_values.values.data(), pair_pc_values.rows, pair_pc_values.rows};
    draw_event_times_plot(rows, true, false);
  }
}

// The comparison window in the view the radio buttons choose.
void draw_comparison(platform::Dialog& d) {
  if (show_pair_waveforms)
    draw_cluster_pair_display(std::clamp(d.get_int(id_count_spin), 1, 500));
  else
    draw_template_pair();
}

// What the dialog's callbacks draw, one slot each: at once while the
// sorting state is free, else as soon as it is (the pair-list worker and
// the autosave hold it), the newest request of a slot in place of one
// still waiting.
enum DrawSlot : int {
  slot_comparison,
  slot_time_plot,
  slot_pcs,
  slot_correlograms,
  slot_list_built,
  slot_step,
  slot_resplit_end,
  slot_fields
};

// The fields of the pair a and b, from the clusters, templates and lists
// as they are (state held).
void fill_compare_pair_fields(platform::Dialog& d, int32_t a, int32_t b);

void redraw_comparison(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  run_when_state_free(dp, slot_comparison, [dp] { draw_comparison(*dp); });
}

// A step through the list (the list spin, the similar-pair buttons, the
// filtered up-down), or the pair shown again after a dialog over this one:
// done at once while the sorting state is free (as it is within the
// dialog's steps, which keep their order), else as soon as it is, the
// newest in place of one still waiting. Meanwhile the controls that act on
// the pair shown, and Undo, are held back, so that nothing acts on the
// pair the step is about to replace.
void step_when_free(platform::Dialog& d, std::function<void(platform::Dialog&)> step) {
  platform::Dialog* dp = &d;
  auto undo = std::make_shared<bool>(false);
  run_when_state_free_holding_back(
      dp, slot_step, [dp, step] { step(*dp); },
      [dp, undo](bool hold) {
        if (hold) {
          *undo = dp->is_enabled(id_undo);
          set_pair_controls(*dp, false);
          for (int id : {id_undo, id_filtered}) dp->set_enabled(id, false);
        } else {
          give_list_controls_back(*dp);
          dp->set_enabled(id_undo, *undo);
        }
      });
}

// The offset mark of the time plot at zoom 0, where the plot spans the
// whole recording and does not move with the offset: a vertical line at
// the offset's place on the time axis, in exclusive-or so that it shows
// over points and axes alike.
void draw_time_plot_offset_mark() {
  if (time_plot_range[0] != 0.0f) return;
  const int32_t x = int32_t(float(window_layout.sat_win_width - 50) * time_plot_range[1] + 40.0f);
  window_set_figure_colour(0x3C600A);  // (10, 96, 60)
  window_set_exclusive_or(true);
  window_draw_line(x, 30, x, window_layout.sat_win_height - 30);
  window_set_exclusive_or(false);
}

// The time plot when it is shown; after its zoom or offset moved, with the
// offset mark.
void redraw_time_plot(platform::Dialog& d, bool with_offset_mark = false) {
  if (!show_time_plot) return;
  run_when_state_free(&d, slot_time_plot, [with_offset_mark] {
    if (!show_time_plot) return;
    PcRows rows{pair_pc_values.values.data(), pair_pc_values.rows, pair_pc_values.rows};
    draw_event_times_plot(rows, true, false);
    if (with_offset_mark) draw_time_plot_offset_mark();
  });
}

// The principal components of the pair computed and drawn again (rotation
// and scale).
void redraw_pair_pcs(platform::Dialog& d) {
  run_when_state_free(&d, slot_pcs, [] { show_pair_pcs(); });
}

// The time-plot box or quantity: the plot drawn, or its window closed (with
// any drawing of it still waiting dropped).
void time_plot_choice(platform::Dialog& d) {
  show_time_plot = d.get_logical(id_time_plot);
  if (show_time_plot) {
    redraw_time_plot(d);
    return;
  }
  forget_state_free_actions(&d, slot_time_plot);
  close_window_saving_position(sat_unit);
}

// The position scroll bars and the waveform count: the scroll positions
// become the layout centre, then the pair is drawn again.
void scroll_pair_display(platform::Dialog& d) {
  display_centre_from_position_controls(d);
  redraw_comparison(d);
}

// Shows entry e of the list (its clusters become the pair).
void show_entry(platform::Dialog& d, int32_t e) {
  if (e < 1 || e > n_pair_matches) return;
  n_template1 = pair_match_first[e];
  n_template2 = pair_match_second[e];
  show_pair_numbers(d);
  d.set_int(id_list_spin, e);
  d.set_enabled(id_undo, false);
  update_compare_pair(d);
}

// Merge and Re-split act on two clusters that exist: a cluster number
// beyond the clusters there are (another dialog, opened over this one,
// deleted or merged clusters) or the same number in both cluster boxes is
// refused with its reason, and nothing changes.
bool refuse_same_cluster(const char* action, const char* caption) {
  for (int32_t k : {n_template1, n_template2})
    if (k < 1 || k > n_clusters) {
      platform::message_box("Cluster " + format_i(k, 4) + " does not exist: there are " + format_i(n_clusters, 4) +
                                " clusters now; choose two clusters to " + action,
                            caption, platform::mb_ok | platform::mb_icon_warning);
      return true;
    }
  if (n_template1 != n_template2) return false;
  platform::message_box("Both cluster boxes hold cluster " + format_i(n_template1, 4) +
                            ": choose two different clusters to " + action,
                        caption, platform::mb_ok | platform::mb_icon_warning);
  return true;
}

// After a merge of a and b (state held): the counts and limits, and the
// pair at list entry `wanted` (the last one of a shorter list), or the
// merged cluster with its neighbour when nothing is listed any more.
void show_pair_after_merge(platform::Dialog& d, int32_t a, int32_t b, int32_t wanted) {
  d.set_text(1057, int_field(n_clusters, 4));
  set_cluster_limits(d);
  if (current_cluster > n_clusters) current_cluster = n_clusters;
  d.set_range(id_list_spin, 1, std::max(n_pair_matches, 1));
  if (n_pair_matches == 0) {
    n_template1 = std::min(a, b);
    n_template2 = n_template1 < n_clusters ? n_template1 + 1 : n_template1 - 1;
    show_pair_numbers(d);
    update_compare_pair(d);
    return;
  }
  const int32_t q = std::min(wanted, n_pair_matches);
  n_template1 = pair_match_first[q];
  n_template2 = pair_match_second[q];
  show_pair_numbers(d);
  d.set_int(id_list_spin, q);
  update_compare_pair(d);
}

void merge_displayed_pair(platform::Dialog& d, int id) {
  if (refuse_same_cluster("merge", "Merge clusters")) return;
  // The merge, the list and the pair shown next are done in one hold of the
  // state; the messages come after it, with the state free.
  StateForCommand state("merge the clusters", "Merge clusters");
  if (state.refused()) return;
  platform::set_wait_cursor(true);
  const int32_t a = n_template1, b = n_template2;
  if (take_compare_snapshot()) {
    snapshot_method = match_method;
    snapshot_edit = "merge";
    d.set_enabled(id_undo, true);
  } else
    platform::run_log_write("Not enough memory for an undo copy: this merge cannot be undone");
  const int32_t p = pair_list_position(a, b);
  merge_clusters(a, b);
  redraw_voltage_record();
  const bool one_left = n_clusters <= 1;
  if (!one_left) {
    update_pair_list_after_merge(a, b);
    show_pair_after_merge(d, a, b, id == id_merge_start || p == 0 ? 1 : p);
  } else {
    set_setting(current_cluster, std::max(n_clusters, 0));
  }
  state.unlock();
  platform::set_wait_cursor(false);
  if (tell_new_cluster)
    platform::message_box("Clusters " + format_i(a, 4) + " and " + format_i(b, 4) + " were merged", "Merge clusters",
                          platform::mb_ok | platform::mb_icon_warning);
  add_log_line("Compare templates: user merged clusters " + format_i(a, 4) + " and " + format_i(b, 4));
  if (one_left) {
    platform::message_box("Only one cluster is left - exiting dialog", "Merge clusters",
                          platform::mb_ok | platform::mb_icon_warning);
    d.close(id_ok);
  }
}

// The end of a re-split, with the sorting state held: by `lock` when the
// caller holds it (let go before the box and the list's update), or by a
// waiting action (lock null), which says its box once the state is free.
void end_resplit(platform::Dialog& d, const UgmResult& r, int32_t t1, int32_t t2, int32_t n, bool snapshot,
                 SortingStateLock* lock) {
  redraw_voltage_record();
  // apply_ugm_decision orders the pair; the dialog keeps the user's order.
  n_template1 = t1;
  n_template2 = t2;
  bool rebuild = false;
  if (n_clusters < 2) {
    current_cluster = std::max(n_clusters, 0);
    platform::set_wait_cursor(false);
    resplit_colouring.reset();
    auto say_and_close = [dp = &d] {
      platform::message_box("Only one cluster is left - exiting dialog", "Merge clusters",
                            platform::mb_ok | platform::mb_icon_warning);
      dp->close(id_ok);
    };
    if (lock) {
      lock->unlock();
      say_and_close();
    } else {
      platform::post_to_gui(say_and_close);
    }
    return;
  }
  if (r.split_applied && n_clusters == n) {
    const int32_t e = pair_list_position(t1, t2);
    if (e > 0) {
      const int64_t kk = cluster_pair_index(t1, t2, n_clusters);
      const bool stored = kk >= 1 && kk <= n_bw_pairs && kk < pair_capacity();
      pair_match_value[e] =
          pair_measure(t1, t2, stored ? rms_template_shift[kk] : 0.0f, stored ? n_shift_template[kk] : 0, 0);
    }
  } else if (n_clusters != n) {
    // Clusters went or came: the pair may no longer exist.
    if (n_template1 > n_clusters) n_template1 = n_clusters;
    if (n_template2 > n_clusters || n_template2 == n_template1)
      n_template2 = n_template1 < n_clusters ? n_template1 + 1 : n_template1 - 1;
    for (int32_t c = n + 1; c <= n_clusters; ++c) {
      std::vector<int32_t> events;
      list_cluster_events(c, events);
      for (int32_t ev : events) sub_cluster_assignments[ev] = 0;
    }
    set_cluster_limits(d);
    pair_match_position = pair_list_position(t1, t2);
    rebuild = true;
  }
  std::vector<int32_t> events;
  list_pair_events(n_template1, n_template2, events);
  for (int32_t ev : events) sub_cluster_assignments[ev] = 0;
  resplit_colouring.reset();
  platform::set_wait_cursor(false);
  // A list being built meanwhile (started when a dialog opened over the
  // manual split closed) gives the controls back once it is shown.
  if (!list_building.load()) set_pair_controls(d, true);
  d.set_enabled(id_undo, snapshot);
  if (lock) lock->unlock();
  if (rebuild)
    start_pair_list_build(d, snapshot);
  else
    update_compare_pair(d);
}

void resplit_pair(platform::Dialog& d) {
  if (refuse_same_cluster("re-split", "Re-split")) return;
  set_pair_controls(d, false);
  platform::set_wait_cursor(true);
  resplit_colouring.emplace(true);
  bool snapshot = false;
  const int32_t t1 = n_template1, t2 = n_template2;
  int32_t n = 0, k = 0;
  {
    StateForCommand state("re-split the pair", "Re-split");
    if (state.refused()) {
      resplit_colouring.reset();
      platform::set_wait_cursor(false);
      set_pair_controls(d, true);
      return;
    }
    snapshot = take_compare_snapshot();
    snapshot_method = match_method;
    snapshot_edit = "re-split";
    n = n_clusters;
    k = cluster_pair_index(t1, t2, n);
  }
  resplit_from_compare = true;
  // Takes the lock itself; not held while its manual dialog is open.
  const UgmResult r = apply_ugm_decision(k, false);
  SortingStateLock lock(command_lock_wait);
  if (lock.owns()) {
    end_resplit(d, r, t1, t2, n, snapshot, &lock);
    return;
  }
  // Running work keeps the state: the re-split ends as soon as it is free,
  // its labels and pair put right then; till then the dialog is busy (it
  // cannot close) and its pair controls stay held back.
  lock.unlock();
  d.set_busy(true);
  platform::Dialog* dp = &d;
  run_when_state_free(dp, slot_resplit_end, [dp, r, t1, t2, n, snapshot] {
    // A list being built meanwhile keeps the dialog busy until it is shown:
    // closed before, the list's end would never come.
    dp->set_busy(list_building.load());
    end_resplit(*dp, r, t1, t2, n, snapshot, nullptr);
  });
}

// Puts back the state before the last merge or re-split. The snapshot's
// list is ordered by the method in use when it was taken; when another
// method has been chosen since, the list is built again for the method the
// dialog shows, with the restored pair on show.
void undo_pair_edit(platform::Dialog& d) {
  StateForCommand state("undo the edit", "Undo");
  if (state.refused()) return;
  if (compare_copy) restore_undo_state(*compare_copy);
  d.set_enabled(id_undo, false);
  current_cluster = std::clamp(current_cluster, n_clusters > 0 ? 1 : 0, n_clusters);
  set_cluster_limits(d);
  show_pair_numbers(d);
  d.set_text(1057, int_field(n_clusters, 4));
  if (match_method != snapshot_method) {
    state.unlock();
    start_pair_list_build(d, false, true);
    return;
  }
  d.set_range(id_list_spin, 1, std::max(n_pair_matches, 1));
  d.set_int(id_list_spin, pair_match_position > 0 ? pair_match_position : 1);
  update_compare_pair(d);
}

// Shows list entry e (none for 0): `moved` becomes the partner of `kept`
// there, and Undo no longer applies.
void show_partner_entry(platform::Dialog& d, int32_t e, int32_t& moved, int32_t kept) {
  if (e == 0) return;
  moved = entry_partner(e, kept);
  show_pair_numbers(d);
  d.set_int(id_list_spin, e);
  d.set_enabled(id_undo, false);
  update_compare_pair(d);
}

void read_compare_pair_edit(platform::Dialog& d, int id) {
  if (id == id_first || id == id_second) {
    // A cluster number outside 1..n_clusters comes back as the nearer end,
    // as its up-down would hold it.
    int32_t c = 0;
    if (!typed_integer_limited(d, id, 1, std::max(n_clusters, 1), c)) return;
    if (id == id_first) {
      n_template1 = c;
      d.set_int(id_first_spin, c);
      set_setting(current_cluster, c);
      set_waveform_display_centre();
      set_display_position_controls(d);
    } else {
      n_template2 = c;
      d.set_int(id_second_spin, c);
    }
    if (n_template1 != n_template2) {
      const int32_t e = pair_list_position(n_template1, n_template2);
      d.set_int(id_list_spin, e > 0 ? e : 1);
      update_compare_pair(d);
      d.set_enabled(id_undo, false);
    }
  } else if (id == id_scale_edit) {
    // Taken when trunc(100 v) lies in 2..500.
    float x = 0.0f;
    if (!typed_number(d, id, step_range(uv_step.position, 2.0, 500.0, 0.02f, 5.01f), x)) return;
    take_typed(d, uv_step, x);
    redraw_comparison(d);
  } else if (id == id_count_edit) {
    int32_t c = 0;
    if (!typed_integer(d, id, 2, 500, c)) return;
    d.set_int(id_count_spin, c);
    redraw_comparison(d);
  }
}

}  // namespace

std::string rounded_field(float v, int32_t w) { return real_field(std::round(v * 1000.0f) / 1000.0f, w); }

void update_compare_pair(platform::Dialog& d) {
  if (n_clusters == 1) return;
  const int32_t a = n_template1, b = n_template2;
  if (a < 1 || a > n_clusters) {
    platform::run_log_write(list_directed("Error, N_TEMPLATE1=", a));
    return;
  }
  if (b < 1 || b > n_clusters) {
    platform::run_log_write(list_directed("Error, N_TEMPLATE2=", b));
    return;
  }
  set_setting(current_cluster, a);
  shown_first = a;
  shown_second = b;
  set_waveform_display_centre();
  set_display_position_controls(d);
  show_time_plot = d.get_logical(id_time_plot);
  // The pair's fields, once what follows a change has been made again.
  platform::Dialog* dp = &d;
  fill_once_state_let_go(dp, slot_fields, [dp, a, b] {
    if (a <= n_clusters && b <= n_clusters) fill_compare_pair_fields(*dp, a, b);
  });
  draw_comparison(d);
  show_pair_pcs();
  show_pair_correlograms(d.get_logical(id_correlograms));
}

namespace {

void fill_compare_pair_fields(platform::Dialog& d, int32_t a, int32_t b) {
  d.set_text(1035, int_field(count_shared_template_channels(a, b), 3) + "/" + int_field(count_paired_channels(a, b), 3));
  d.set_text(1030, int_field(centre_channel(a), 4));
  d.set_text(1054, int_field(count_cluster_events(a), 6));
  d.set_text(1057, int_field(n_clusters, 6));
  d.set_text(1032, int_field(centre_channel(b), 4));
  d.set_text(1056, int_field(count_cluster_events(b), 6));
  const int32_t p = pair_list_position(a, b);
  int64_t k = 0;
  float overlap = 0.0f, correlation = 0.0f;
  if (p > 0) {
    d.set_text(id_value, rounded_field(pair_match_value[p], 7));
    k = a != b ? cluster_pair_index(b, a, n_clusters) : 0;
    if (k >= 1 && k <= n_bw_pairs && k < pair_capacity()) {
      overlap = pair_overlap[k];
      correlation = pair_correlation[k];
    } else {
      k = 0;
    }
  } else {
    d.set_text(id_value, "      *");
  }
  auto yes_no = [k](bool v) { return k == 0 ? std::string("*") : std::string(v ? "Yes" : "No"); };
  d.set_text(1027, overlap == -1.0f ? std::string("*") : rounded_field(overlap, 6));
  d.set_text(1034, rounded_field(correlation, 6));
  d.set_text(1146, yes_no(k != 0 && pair_is_distinct(int32_t(k))));
  d.set_text(1038, real_field(std::round(cluster_position_distance(a, b)), 6));
  d.set_text(1047, yes_no(k != 0 && pair_user_distinct[k]));
  d.set_text(1060, yes_no(overlap <= distinct_overlap_threshold));
  d.set_text(1148, yes_no(correlation < distinct_correlation_threshold));
}

}  // namespace

namespace {

// The list just built shown (GUI thread, sorting state held): the controls
// given back, the pair at the list position, the method's name; Undo only
// when asked for and the undo store still holds its snapshot. True when the
// list is empty.
bool show_built_pair_list(platform::Dialog& d, bool undo_after) {
  give_list_controls_back(d);
  const bool empty = n_pair_matches <= 0;
  if (!empty) {
    d.set_range(id_list_spin, 1, n_pair_matches);
    // A position beyond a shortened list shows its last entry.
    const int32_t e = std::clamp(pair_match_position > 0 ? pair_match_position : 1, 1, n_pair_matches);
    d.set_int(id_list_spin, e);
    n_template1 = pair_match_first[e];
    n_template2 = pair_match_second[e];
    if (kept_first >= 1 && kept_second >= 1 && kept_first <= n_clusters && kept_second <= n_clusters) {
      // The pair shown before the list was built again, under its numbers
      // now: at its entry when it is listed.
      n_template1 = kept_first;
      n_template2 = kept_second;
      const int32_t p = pair_list_position(n_template1, n_template2);
      if (p > 0) d.set_int(id_list_spin, p);
    }
    if (match_method == 5) {
      show_correlograms = true;
      d.set_logical(id_correlograms, true);
    } else if (match_method == 6) {
      show_time_plot = true;
      d.set_logical(id_time_plot, true);
    }
  } else {
    d.set_text(id_value, "      *");
  }
  kept_first = kept_second = 0;
  show_pair_numbers(d);
  update_compare_pair(d);
  d.set_int(id_progress, 100);
  d.set_text(id_method, method_name(match_method));
  d.set_enabled(id_undo, undo_after && compare_snapshot_held());
  return empty;
}

// The dialog given back after a list build: what the person chose while
// it was built is made now.
void end_pair_list_build(platform::Dialog& d) {
  d.set_busy(false);
  list_building.store(false);
  changes_shown(d);
}

// The dialog given back after a build that failed or was stopped (GUI
// thread): the controls as the list left allows, the method's name again.
void hand_back_unbuilt_list(platform::Dialog& d, bool undo_after) {
  give_list_controls_back(d);
  d.set_enabled(id_undo, undo_after && compare_snapshot_held());
  d.set_text(id_method, method_name(match_method));
  end_pair_list_build(d);
}

}  // namespace

// Builds the pair list of the chosen method in a worker. Undo waits for the
// list: disabled while it is built (a snapshot put back under the worker
// would leave the list and the pair on show from two states), and enabled
// again afterwards with undo_after while the store holds its snapshot (an
// Undo after a change of method builds the list again, see undo_pair_edit).
// Everything the finished list changes is done on the GUI thread with the
// sorting state held, where no other callback can come in between.
void start_pair_list_build(platform::Dialog& d, bool undo_after, bool keep_pair) {
  if (list_building.exchange(true)) return;
  // What the person chooses meanwhile (the choices made while the report of
  // a dialog closed over this one waited among them) is made on the list
  // built, once it is shown (end_pair_list_build).
  hold_choices_till_shown(d);
  d.set_busy(true);
  d.set_text(id_method, "Please wait ...");
  set_pair_controls(d, false);
  for (int id : {id_undo, id_filtered}) d.set_enabled(id, false);
  d.set_range(id_progress, 0, 100);
  d.set_int(id_progress, 0);
  d.set_step(id_progress, 1);
  platform::Dialog* dp = &d;
  platform::start_worker(
      "pair list",
      [dp, undo_after, keep_pair, t1 = n_template1, t2 = n_template2] {
        bool stopped = false;
        {
          SortingStateLock lock;
          match_method = std::clamp(dp->get_int(id_method), 1, 7);
          auto progress = [dp](int32_t percent) { dp->set_int(id_progress, percent); };
          // At program exit the build ends at the next pair, with the list
          // empty; the dialog is handed back without a word.
          const PairListStop stop = [] { return platform::workers_stop_requested(); };
          if (multi_threaded)
            get_template_pair_match_list_threaded(progress, stop);
          else
            get_template_pair_match_list(progress, stop);
          stopped = platform::workers_stop_requested();
          if (keep_pair) pair_match_position = pair_list_position(t1, t2);
        }
        if (stopped) {
          platform::post_to_gui([dp, undo_after] { hand_back_unbuilt_list(*dp, undo_after); });
          return;
        }
        // The dialog stays busy (it cannot close) until the list is shown.
        platform::post_to_gui([dp, undo_after] {
          run_when_state_free(dp, slot_list_built, [dp, undo_after] {
            const bool empty = show_built_pair_list(*dp, undo_after);
            // Said without the sorting state held.
            platform::post_to_gui([dp, empty] {
              if (empty)
                platform::message_box("There are no pairs in this list", "Pair comparisons",
                                      platform::mb_ok | platform::mb_icon_information);
              end_pair_list_build(*dp);
            });
          });
        });
      },
      platform::Priority::below_normal, [dp, undo_after](const std::string&) {
        platform::post_to_gui([dp, undo_after] { hand_back_unbuilt_list(*dp, undo_after); });
      });
}

namespace {

// A dialog opened over this one from a window has closed (GUI thread). The
// pair shown is the dialog's own again. When the other dialog changed the
// clusters, the list (built over the clusters as they were) is built
// again and shows the pair under its clusters' new numbers while both are
// as they were (else its entry at the list position); Undo, whose copy
// would also take back what the other dialog did, is withdrawn, and the
// dialog says so. When only the templates, the pair lists or the marks
// changed, Undo stays, and the dialog says what it would take back too.
// Otherwise the pair is shown again, since the other dialog may have drawn
// into its windows.
void resume_compare(platform::Dialog& d, const DialogChanges& changes) {
  if (shown_first >= 1 && shown_second >= 1) {
    n_template1 = shown_first;
    n_template2 = shown_second;
  }
  if (compare_copy) {
    bool withdrawn = false;
    resume_undo_copy(*compare_copy, withdrawn, changes, "Compare cluster pairs", "Undo");
  }
  if (changes.clusters) {
    const int32_t a = changes.now(shown_first), b = changes.now(shown_second);
    if (a >= 1 && b >= 1 && a != b) {
      kept_first = a;
      kept_second = b;
      platform::run_log_write("The clusters changed while another dialog was open: Compare cluster pairs builds its "
                              "pair list again and shows clusters " + format_i(shown_first, 4) + " and " +
                              format_i(shown_second, 4) + " as " + format_i(a, 4) + " and " + format_i(b, 4));
    } else {
      platform::run_log_write("The clusters changed while another dialog was open: Compare cluster pairs builds its "
                              "pair list again; the pair it showed is no longer two clusters as they were");
    }
    set_cluster_limits(d);
    d.set_text(1057, int_field(n_clusters, 4));
    pair_match_position = d.get_int(id_list_spin);
    start_pair_list_build(d, false);
    return;
  }
  step_when_free(d, [](platform::Dialog& d2) {
    show_pair_numbers(d2);
    update_compare_pair(d2);
  });
}

}  // namespace

void compare_cluster_pairs_dialog() {
  if (require_recording_data() || require_clusters()) return;
  if (n_clusters == 1) return;
  // The opening makes a pair and a cluster current and sets the display
  // scales: it takes the state as a command that changes it does, waiting
  // at most command_lock_wait, before any of those changes, and keeps it
  // until the list build starts. While running work keeps the state, a
  // paused Autosort included (it lends the state to readers only), the
  // opening is refused with the reason: no list build then waits for the
  // state without end in a dialog that cannot be closed, with the dialog
  // under it out of reach. Taken before the dialog counts as open: a
  // refused opening is no dialog over the one under it.
  StateForCommand state("open Compare cluster pairs", "Compare cluster pairs");
  if (state.refused()) return;
  OpenDialog open(109, "Compare cluster pairs");
  if (open.refused()) return;
  open.watch_cluster_data();
  // The dialog's own undo copy, freed when it closes; a copy of a dialog
  // under this one (Post-processing, Realign) stays as it is.
  UndoCopy copy;
  compare_copy = &copy;
  struct CopyGone {
    ~CopyGone() { compare_copy = nullptr; }
  } copy_gone;
  if (autoscale_voltage_and_positions) set_waveform_display_scales();
  // The pair windows show the pair in its two colours while the dialog is
  // open (a Re-split colours them by its labels while it runs).
  DialogColouring colouring(false);
  pair_display_order = 1;
  platform::Dialog d;
  if (!d.init(109)) return;
  const StateFreeActionsOwner drawings(&d);
  std::vector<std::string> names;
  for (int32_t m = 1; m <= n_match_methods; ++m) names.push_back(method_name(m));
  d.set_items(id_method, names);
  if (match_method >= 5 || match_method < 1) set_setting(match_method, 2);
  d.set_int(id_method, match_method);
  if (second_cluster > n_clusters) second_cluster = 1;
  d.set_int(id_time_quantity, std::clamp(time_plot_quantity, 1, 3));
  // A valid pair to show first.
  if (n_template1 >= n_clusters) {
    n_template1 = n_clusters - 1;
    n_template2 = n_clusters;
  }
  if (n_template1 < 1 || n_template1 > n_clusters) n_template1 = 1;
  if (n_template2 < 1 || n_template2 > n_clusters) n_template2 = 2;
  if (n_template1 == n_template2) n_template2 = n_template1 + 1;
  if (n_template2 > n_clusters) n_template1 = 1, n_template2 = 2;
  set_setting(current_cluster, n_template1);
  set_cluster_limits(d);
  show_pair_numbers(d);
  d.set_text(1057, int_field(n_clusters, 4));
  show_setting(d, uv_step);
  place_control(d, uv_step);
  d.set_int(id_count_spin, 50);
  d.set_text(id_count_edit, "50");
  place_control(d, pc_scale_step);
  d.set_enabled(id_pc_scale, !autoscale_pc_display);
  d.set_int(id_rotate, 0);
  d.set_enabled(id_rotate, n_pc_dimensions >= 3);
  d.set_int(id_zoom, 1);
  d.set_int(id_offset, 1);
  time_plot_range = {0.0f, 0.0f};
  d.set_text(1150, "overlap <" + real_field(distinct_overlap_threshold, 4) + "?");
  d.set_text(1151, "correlation <" + real_field(distinct_correlation_threshold, 4) + "?");
  d.set_logical(id_correlograms, show_correlograms);
  d.set_logical(id_time_plot, show_time_plot);
  d.set_logical(id_error_bars, show_error_bars);
  d.set_logical(id_waveforms, show_pair_waveforms);
  d.set_logical(id_templates, !show_pair_waveforms);
  d.set_int(id_filtered, 0);
  d.set_enabled(id_undo, false);
  // The layout centred on the first cluster, and the position scroll
  // bars over the electrode's extent set from it.
  d.set_range(id_display_position_x, 0, 1000);
  d.set_range(id_display_position_y, 0, 1000);
  lay_out_pair_display();
  set_waveform_display_centre();
  set_display_position_controls(d);
  // The colours of the first and second cluster, as the displays draw
  // them, beside the cluster numbers.
  paint_dialog_colour_swatches(d);

  for (int id : {id_first, id_second, id_scale_edit, id_count_edit})
    d.set_callback(id, [](platform::Dialog& dd, int cid, int) { read_compare_pair_edit(dd, cid); });
  d.set_callback(id_first_spin, [](platform::Dialog& dd, int, int) {
    dd.set_text(id_first, std::to_string(dd.get_int(id_first_spin)));
    read_compare_pair_edit(dd, id_first);
  });
  d.set_callback(id_second_spin, [](platform::Dialog& dd, int, int) {
    dd.set_text(id_second, std::to_string(dd.get_int(id_second_spin)));
    read_compare_pair_edit(dd, id_second);
  });
  d.set_callback(id_scale_spin, [](platform::Dialog& dd, int, int) {
    take_position(dd, uv_step);
    redraw_comparison(dd);
  });
  d.set_callback(id_count_spin, [](platform::Dialog& dd, int, int) {
    dd.set_text(id_count_edit, std::to_string(dd.get_int(id_count_spin)));
    scroll_pair_display(dd);
  });
  for (int id : {id_display_position_x, id_display_position_y})
    d.set_callback(id, [](platform::Dialog& dd, int, int) { scroll_pair_display(dd); });
  d.set_callback(id_list_spin, [](platform::Dialog& dd, int, int) {
    step_when_free(dd, [](platform::Dialog& d2) { show_entry(d2, d2.get_int(id_list_spin)); });
  });
  d.set_callback(id_similar_list, [](platform::Dialog& dd, int, int) {
    step_when_free(dd, [](platform::Dialog& d2) { show_entry(d2, 1); });
  });
  // The right arrow steps to the next pair of the first cluster, the left
  // one to the previous; the spinner goes back to 0 and Undo is greyed
  // whatever its position was.
  d.set_callback(id_filtered, [](platform::Dialog& dd, int, int) {
    const int p = dd.get_int(id_filtered);
    dd.set_int(id_filtered, 0);
    step_when_free(dd, [p](platform::Dialog& d2) {
      d2.set_enabled(id_undo, false);
      if (p != 1 && p != -1) return;
      const int32_t e = next_partner_entry(n_template1, n_template2, p == 1);
      show_partner_entry(d2, e, n_template2, n_template1);
    });
  });
  d.set_callback(id_similar_first, [](platform::Dialog& dd, int, int) {
    step_when_free(dd, [](platform::Dialog& d2) {
      show_partner_entry(d2, most_similar_entry(n_template1), n_template2, n_template1);
    });
  });
  d.set_callback(id_similar_second, [](platform::Dialog& dd, int, int) {
    step_when_free(dd, [](platform::Dialog& d2) {
      show_partner_entry(d2, most_similar_entry(n_template2), n_template1, n_template2);
    });
  });
  for (int id : {id_merge_stay, id_merge_start})
    d.set_callback(id, [](platform::Dialog& dd, int cid, int) { merge_displayed_pair(dd, cid); });
  d.set_callback(id_resplit, [](platform::Dialog& dd, int, int) { resplit_pair(dd); });
  d.set_callback(id_undo, [](platform::Dialog& dd, int, int) { undo_pair_edit(dd); });
  // A new method orders the list afresh; the last edit can still be undone.
  d.set_callback(id_method, [](platform::Dialog& dd, int, int) {
    pair_match_position = 0;
    start_pair_list_build(dd, dd.is_enabled(id_undo));
  });
  d.set_callback(id_correlograms, [](platform::Dialog& dd, int, int) {
    pair_correlograms_box(&dd, slot_correlograms, dd.get_logical(id_correlograms));
  });
  d.set_callback(id_time_plot, [](platform::Dialog& dd, int, int) { time_plot_choice(dd); });
  d.set_callback(id_time_quantity, [](platform::Dialog& dd, int, int) {
    time_plot_quantity = std::clamp(dd.get_int(id_time_quantity), 1, 3);
    time_plot_choice(dd);
  });
  d.set_callback(id_zoom, [](platform::Dialog& dd, int, int) {
    time_plot_range[0] = float(dd.get_int(id_zoom) - 1) / 100.0f;
    redraw_time_plot(dd, true);
  });
  // The offset places the plot's span and also chooses the waveforms
  // shown: only events from that point of the recording on.
  d.set_callback(id_offset, [](platform::Dialog& dd, int, int) {
    time_plot_range[1] = float(dd.get_int(id_offset) - 1) / 1000.0f;
    redraw_time_plot(dd, true);
    if (show_pair_waveforms) redraw_comparison(dd);
  });
  d.set_callback(id_rotate, [](platform::Dialog& dd, int, int) {
    set_setting(pc_display_angle, 90.0f - float(dd.get_int(id_rotate)));
    redraw_pair_pcs(dd);
  });
  if (!autoscale_pc_display)
    d.set_callback(id_pc_scale, [](platform::Dialog& dd, int, int) {
      set_pc_display_scale_position(dd.get_int(id_pc_scale));
      redraw_pair_pcs(dd);
    });
  d.set_callback(id_error_bars, [](platform::Dialog& dd, int, int) {
    show_error_bars = dd.get_logical(id_error_bars);
    if (!show_pair_waveforms) redraw_comparison(dd);
  });
  d.set_callback(id_swap, [](platform::Dialog& dd, int, int) {
    pair_display_order = -pair_display_order;
    redraw_comparison(dd);
  });
  for (int id : {id_templates, id_waveforms})
    d.set_callback(id, [](platform::Dialog& dd, int, int) {
      if (n_clusters == 1) return;
      show_pair_waveforms = dd.get_logical(id_waveforms);
      redraw_comparison(dd);
    });
  // OK makes the pair shown current, with the state held for writing: while
  // running work keeps it, the closing is refused with the reason and the
  // dialog stays open.
  pair_made_current = false;
  close_holding_state(d, id_ok, id_ok, "close Compare cluster pairs", "Compare cluster pairs", [] {
    make_shown_pair_current();
    pair_made_current = true;
  });
  d.set_callback(1205, [](platform::Dialog&, int, int) {
    show_pair_review_help("Compare cluster pairs help", "Comparing cluster pairs", 197);
  });
  d.set_callback(1206, [](platform::Dialog&, int, int) {
    show_pair_review_help("Compare cluster pairs help", "Comparison measures", 198);
  });

  shown_first = shown_second = 0;
  kept_first = kept_second = 0;
  platform::Dialog* dp = &d;
  // The choices (the pair, the steps through the list, the displays) are
  // steps that keep their order while the state is busy; the edits, the
  // method (it builds the list afresh) and OK are commands, refused while
  // choices wait.
  DialogSteps steps(d, &d, "Compare cluster pairs");
  steps.take_all_but({id_merge_stay, id_merge_start, id_resplit, id_undo, id_method, id_ok}, StateUse::writing,
                     {1205, 1206});
  // The steps that change the pair shown grey Undo as they are made: Undo
  // pressed while one of them waits says that it ends the undo.
  const auto undo_ends = [] { return std::string("the undo of the ") + snapshot_edit; };
  steps.steps_grey({id_list_spin}, id_undo, "the list choice", undo_ends);
  steps.steps_grey({id_similar_list}, id_undo, "the list's Most similar", undo_ends);
  steps.steps_grey({id_filtered}, id_undo, "the step to another pair of the first cluster", undo_ends);
  steps.steps_grey({id_similar_first}, id_undo, "the first cluster's Most similar", undo_ends,
                   "when the list holds a pair of that cluster");
  steps.steps_grey({id_similar_second}, id_undo, "the second cluster's Most similar", undo_ends,
                   "when the list holds a pair of that cluster");
  steps.steps_grey({id_first, id_first_spin, id_second, id_second_spin}, id_undo, "the choice of a cluster",
                   undo_ends, "when it names another cluster than the other box shows");
  open.on_resume([dp](const DialogChanges& changes) { resume_compare(*dp, changes); });
  // The merges are decisions on the pair shown, not carried out once the
  // clusters changed at all. Re-split acts on the pair shown, each "Most
  // similar" beside a cluster on that cluster; the list's "Most similar",
  // Swap display, Undo (the dialog's own copy), the help and OK on
  // neither.
  open.presses_need_clusters_unchanged(d, {id_merge_stay, id_merge_start});
  open.presses_act_on(
      d, [dp] { return std::vector<int32_t>{dp->get_int(id_first_spin), dp->get_int(id_second_spin)}; }, "cluster",
      {id_resplit});
  open.presses_act_on(d, [dp] { return std::vector<int32_t>{dp->get_int(id_first_spin)}; }, "cluster",
                      {id_similar_first});
  open.presses_act_on(d, [dp] { return std::vector<int32_t>{dp->get_int(id_second_spin)}; }, "cluster",
                      {id_similar_second});
  open.presses_act_on_nothing_shown(d, {id_similar_list, id_swap, id_undo, 1205, 1206, id_ok, 2});
  // A report of the clusters changed over the dialog withdraws the undo
  // copy, and the list built again leaves Undo greyed.
  open.reports_end(d, {id_undo}, report_withdraws_undo, "the undo");
  // The cluster boxes (a number past an end is that end), which the resume
  // brings up to date with the list it builds again.
  open.takes_cluster_choices(
      d, {{id_first_spin, id_first, {}, limited_whole(1, 1)}, {id_second_spin, id_second, {}, limited_whole(1, 1)}},
      "cluster");
  // What the wheel, a pan or a dialog opened over this one from a window
  // changes of what the dialog shows: the µV scale's box as it is and its
  // up-down where it puts it, the PC scale's trackbar, the position bars.
  FollowedValues followed;
  followed.follow(
      [dp] {
        show_setting(*dp, uv_step);
        place_control(*dp, uv_step);
      },
      pixels_per_uv);
  followed.follow([dp] { place_control(*dp, pc_scale_step); }, pc_display_scale);
  follow_display_position(followed, d);
  pair_match_position = 1;
  state.unlock();
  start_pair_list_build(d, false);
  const int closed_by = d.run_modal();
  if (closed_by == id_ok && !pair_made_current) {
    // Closed by the dialog itself (one cluster left after a merge): the
    // pair is made current once the state is had for writing, at most
    // command_lock_wait from now, else the run log says why it was not.
    SortingStateLock written(command_lock_wait);
    if (written.owns())
      make_shown_pair_current();
    else
      platform::run_log_write(
          "Compare cluster pairs closed without making its pair current: running work is changing the sorting state");
  }
  set_setting(pc_display_angle, 90.0f);
  time_plot_range = {0.0f, 0.0f};
  pair_pc_values = PairPcValues{};
  resplit_colouring.reset();  // a Re-split ends before its dialog
  colouring.end();
}
