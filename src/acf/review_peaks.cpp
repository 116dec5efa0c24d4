// The Review Peaks dialog.
#include "acf/review_peaks.h"

#include <array>
#include <string>

#include "acf/acf_graph_sets.h"
#include "acf/acf_image_drawing.h"
#include "acf/acf_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/peak_export.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/open_dialogs.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/questions.h"
#include "platform/run_log.h"

namespace {

using platform::Dialog;

constexpr int review_dialog = 201;
constexpr std::array<int, 12> keep_boxes = {1069, 1072, 1108, 1133, 1135, 1074, 1194, 1196, 1200, 1202, 1206, 1207};

// The units under review, by their numbers now (a dialog opened over this
// one that renumbers the clusters renumbers them too) and the one on show.
struct ReviewState {
  std::vector<int32_t> units;
  int32_t position = 1;  // 1-based in units
  int32_t shown() const { return units[std::size_t(position - 1)]; }
};
ReviewState review;

// The slots of the dialog's actions that wait for the state.
constexpr int slot_counts = 0, slot_unit = 1;

void redraw_graph() {
  bool xb = false, yb = false, pb = false;
  if (layout_graph(xb, yb, pb)) draw_graph(800, 600);
}

// The unit's image over time, at the gamma and gain in use.
void draw_acf_review_image() {
  fill_acf_image_rows(current_cluster);
  draw_acf_vs_time_image();
}

void show_unit(Dialog& d) {
  graph_state.graph_n_sets = 0;
  draw_acf_review_image();
  // Without the smooth curve no peaks are looked for: the table is emptied
  // so that the previous unit's peaks are never shown or written as this one's.
  if (!acf_show_smooth_curve) clear_acf_peaks();
  add_acf_graph_set();
  const GraphState& g = graph_state;
  platform::run_log_write(list_directed("nsets=", g.graph_n_sets));
  for (int32_t s = 1; s <= g.graph_n_sets; ++s)
    platform::run_log_write(list_directed(s, g.graph_set_order[std::size_t(s)], g.set_last_point[std::size_t(s)]));
  fill_review_peaks_dialog(d);
}

// Next: the unit's kept peaks into the export, then the next unit; on the
// last unit the closing message, and its kept peaks as they stand now in
// place of those an earlier Next on it gave (the file ends with each of
// them once).
void review_peaks_next(Dialog& d, int, int) {
  // The lines are written from the unit's events and the next unit made
  // current and shown with the state held for writing, waiting at most
  // command_lock_wait; while running work keeps it, Next is refused with
  // the reason and nothing is written or changed.
  StateForCommand state("go on to the next unit", "Review Peaks");
  if (state.refused()) return;
  const int32_t n = int32_t(review.units.size());
  const int32_t p = review.position;
  if (p == n) {
    platform::message_box("Finished examining units!", "Export peak data",
                          platform::mb_ok | platform::mb_icon_information);
  }
  // The lines of the unit on show, whichever cluster another dialog opened
  // over this one made current meanwhile.
  if (p < n) {
    write_unit_peak_lines(review.shown());
  } else {
    hold_last_unit_peak_lines(review.shown());
    return;
  }
  review.position = p + 1;
  set_setting(current_cluster, review.units[std::size_t(p)]);
  show_unit(d);
}

// Expand: the y axis maximum lowered by a quarter.
void review_peaks_expand(Dialog&, int, int) {
  graph_state.graph_y_max *= 0.75f;
  graph_state.graph_autoscale_y = false;
  graph_state.graph_n_sets = 4;
  redraw_graph();
  platform::run_log_write(list_directed("After expansion, nsets=", graph_state.graph_n_sets));
}

// Reset: the y axis back to automatic scaling.
void review_peaks_reset(Dialog&, int, int) {
  graph_state.graph_autoscale_y = true;
  graph_state.graph_n_sets = 4;
  redraw_graph();
}

// Delete all: every keep flag and box off.
void review_peaks_delete_all(Dialog& d, int, int) {
  acf_peak_table.acf_peak_keep.fill(false);
  for (int box : keep_boxes) d.set_logical(box, false);
  show_acf_peak_markers();
  redraw_graph();
}

// One keep box: its peak's keep flag from the box.
void review_peaks_keep_changed(Dialog& d, int id, int) {
  for (int32_t k = 1; k <= 12; ++k)
    if (keep_boxes[std::size_t(k - 1)] == id) acf_peak_table.acf_peak_keep[std::size_t(k)] = d.get_logical(id);
  show_acf_peak_markers();
  redraw_graph();
}

// A dialog opened over this one from a window has closed. When it changed
// the clusters, the review follows its units under their new numbers;
// a unit that is no longer as it was (merged, split, cleaned or deleted;
// an empty one moved to another number, given events or deleted) leaves
// the review, as the run log says. When the unit on show left, the
// review goes on with the next unit that is still as it was, or ends, the
// peak file keeping the lines written; a box says which.
void resume_review(Dialog& d, const DialogChanges& changes) {
  if (!changes.clusters) return;
  ReviewState next;
  int32_t lost_shown = 0;
  for (std::size_t i = 0; i < review.units.size(); ++i) {
    const int32_t was = review.units[i], now = changes.now(was);
    const bool on_show = int32_t(i) + 1 == review.position;
    if (now >= 1) {
      if (on_show) next.position = int32_t(next.units.size()) + 1;
      next.units.push_back(now);
      if (now != was)
        platform::run_log_write("The clusters were changed in a dialog opened over Review Peaks: unit" + int_text(was, 4) +
                                " is now unit" + int_text(now, 4));
      continue;
    }
    platform::run_log_write("The clusters were changed in a dialog opened over Review Peaks: unit" + int_text(was, 4) +
                            changes.no_longer_text(was) + " and leaves the review");
    if (on_show) {
      lost_shown = was;
      // The next unit still as it was takes its place.
      next.position = int32_t(next.units.size()) + 1;
    }
  }
  // The units' spike counts and events, under their new numbers.
  run_when_state_free(&d, slot_counts, [] {
    fill_acf_unit_spike_counts();
    acf_forget_unit_events();
  });
  d.set_text(1047, int_text(n_clusters, 6));
  const bool ended = next.units.empty() || (lost_shown != 0 && next.position > int32_t(next.units.size()));
  if (ended) {
    review = ReviewState{};
    platform::message_box("The clusters were changed in a dialog opened over this one, and no unit left to review is "
                          "as it was: the review ends. The peak file keeps the lines written so far.",
                          "Review Peaks", platform::mb_ok | platform::mb_icon_warning);
    d.close(1);
    return;
  }
  review = std::move(next);
  if (lost_shown == 0) {
    d.set_text(1005, int_text(review.shown(), 6));
    return;
  }
  platform::message_box("The clusters were changed in a dialog opened over this one, and unit" + int_text(lost_shown, 4) +
                            changes.no_longer_text(lost_shown) + ": its peaks are not written. "
                            "The review goes on with unit" + int_text(review.shown(), 4) + ".",
                        "Review Peaks", platform::mb_ok | platform::mb_icon_warning);
  // The unit that takes its place is made current and shown with the state
  // held for writing: at once when it is free, else as soon as it is (Next
  // is held back till then, so that no line is written for a unit not
  // shown).
  Dialog* dp = &d;
  run_when_state_free_holding_back(
      dp, slot_unit,
      [dp] {
        set_setting(current_cluster, review.shown());
        show_unit(*dp);
      },
      [dp](bool held) { dp->set_enabled(1014, !held); });
}

}  // namespace

std::vector<int32_t> list_eligible_units() {
  std::vector<int32_t> units;
  for (int32_t k = 1; k <= n_clusters; ++k)
    if (acf_unit_eligible(k)) units.push_back(k);
  return units;
}

void fill_review_peaks_dialog(Dialog& d) {
  d.set_text(1005, int_text(current_cluster, 6));
  d.set_text(1009, int_text(acf_unit_spike_count_of(current_cluster), 8));
  for (int32_t k = 1; k <= 12; ++k) {
    d.set_text(1029 + k, "   *  ");
    d.set_logical(keep_boxes[std::size_t(k - 1)], acf_peak_table.acf_peak_keep[std::size_t(k)]);
  }
  for (int32_t k = 1; k <= std::min(acf_peak_table.n_acf_peaks, 12); ++k)
    d.set_text(1029 + k, real_text(acf_peak_table.acf_peaks[std::size_t(k)].peak_time_ms, 6));
}

void review_acf_peaks() {
  // The units are listed and the first made current and shown with the
  // state held for writing, waiting at most command_lock_wait, else the
  // review is refused with the reason; the dialog then waits for the user
  // with the state free. Taken before the dialog counts as open.
  StateForCommand state("review the peaks", "Review Peaks");
  if (state.refused()) return;
  review = ReviewState{};
  review.units = list_eligible_units();
  if (review.units.empty()) return;
  OpenDialog open(review_dialog, "Review Peaks", DialogOpener::dialog_below);
  if (open.refused()) return;
  Dialog d;
  if (!d.init(review_dialog)) return;
  const StateFreeActionsOwner waiting(&d);
  d.set_text(1004, recording_file_path);
  set_setting(current_cluster, review.units[0]);
  d.set_text(1009, int_text(acf_unit_spike_count_of(current_cluster), 8));
  d.set_text(1047, int_text(n_clusters, 6));
  d.set_callback(1014, review_peaks_next);
  d.set_callback(1081, review_peaks_expand);
  d.set_callback(1077, review_peaks_reset);
  d.set_callback(1067, review_peaks_delete_all);
  for (int box : keep_boxes) d.set_callback(box, review_peaks_keep_changed);
  show_unit(d);
  state.unlock();
  Dialog* dp = &d;
  open.on_resume([dp](const DialogChanges& changes) { resume_review(*dp, changes); });
  // Next and Delete all act on the unit on show: made while the report of
  // a dialog closed over this one waits, they are carried out only when
  // that unit is still as it was and still on show after the report. The
  // axis buttons and OK act on no unit.
  open.presses_act_on(
      d,
      [] { return review.units.empty() ? std::vector<int32_t>{} : std::vector<int32_t>{review.shown()}; }, "unit");
  open.presses_act_on_nothing_shown(d, {1081, 1077, 1, 2});
  d.run_modal();
  review = ReviewState{};
  close_acf_peak_export();
}
