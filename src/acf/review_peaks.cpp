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
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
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

struct ReviewState {
  std::vector<int32_t> units;
  int32_t position = 1;  // 1-based in units
  std::vector<bool> written;
};
ReviewState review;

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

// Next: the unit's kept peaks into the export (once per unit), then the
// next unit, or the closing message after the last.
void review_peaks_next(Dialog& d, int, int) {
  const int32_t n = int32_t(review.units.size());
  const int32_t p = review.position;
  if (p == n) {
    platform::message_box("Finished examining units!", "Export peak data",
                          platform::mb_ok | platform::mb_icon_information);
  }
  if (!review.written[std::size_t(p - 1)]) {
    write_unit_peak_lines();
    review.written[std::size_t(p - 1)] = true;
  }
  if (p == n) return;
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
  review = ReviewState{};
  review.units = list_eligible_units();
  if (review.units.empty()) return;
  review.written.assign(review.units.size(), false);
  Dialog d;
  if (!d.init(review_dialog)) return;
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
  d.run_modal();
  close_acf_peak_export();
}
