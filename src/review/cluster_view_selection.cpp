// Display and selection callbacks of the View, clean and split clusters
// dialog.
#include "review/cluster_view_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "analyses/event_times_plot.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/review_settings.h"
#include "core/split_settings.h"
#include "core/state_lock.h"
#include "displays/cluster_display_services.h"
#include "displays/pc_ellipse.h"
#include "displays/pc_scatter.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "platform/platform.h"
#include "review/cluster_view_dialog.h"
#include "review/event_marking.h"
#include "templates/principal_components.h"

namespace {

namespace id = view_ids;

bool current_cluster_valid() { return current_cluster >= 1 && current_cluster <= n_clusters; }

// The current cluster's principal components (n rows); false when they
// cannot be had.
bool current_cluster_pcs(std::vector<float>& table, int32_t& n) {
  // The table is filled column by column: row r (from 1) of the first component is at r - 1, of
  // the second at n + r - 1. An empty cluster still gets one row of zeros and counts as success,
  // without the components being computed.
  n = count_cluster_events(current_cluster);
  try {
    table.assign(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
  } catch (const std::bad_alloc&) {
    platform::run_log_write("Not enough memory for the principal components of this cluster");
    return false;
  }
  return n == 0 || cluster_principal_components(table.data(), n, current_cluster);
}

// The correlograms of the labels chosen (or the cluster's autocorrelogram),
// drawn once no worker changes the events.
void show_correlograms_for_selection() {
  // The action reads the check box and the labels when it runs, not when it is queued. A drawing
  // that had to wait therefore shows the latest choice, or nothing if the correlograms were
  // switched off meanwhile.
  run_when_state_free(&view_dialog_drawings, view_slot_correlograms, [] {
    if (!show_correlograms) return;
    if (two_labels_selected)
      plot_subcluster_correlograms(correlogram_labels[0], correlogram_labels[1]);
    else
      plot_autocorrelogram();
  });
}

void select_subcluster_label(platform::Dialog& d, int control_id) {
  const auto it = std::find(id::label_boxes.begin(), id::label_boxes.end(), control_id);
  if (it == id::label_boxes.end()) return;
  // The place of the box in label_boxes is its label class, which is also the index into
  // show_subcluster_label.
  const size_t cls = size_t(it - id::label_boxes.begin());
  show_subcluster_label[cls] = d.get_logical(control_id);
  if (show_subcluster_label[cls]) {
    view_all_events = false;
    d.set_logical(id::view_all, false);
  }
  // Must follow the new flag, from which it picks the correlogram labels. It also turns "view all"
  // back on when the last label box was cleared.
  update_subcluster_correlograms(d);
  refresh_view_display(d);
}

void select_view_all(platform::Dialog& d) {
  // "View all" and the label boxes exclude each other. Switching it on clears all six boxes;
  // switching it off checks label 1, so that at least one class stays selected.
  view_all_events = d.get_logical(id::view_all);
  if (!view_all_events)
    show_subcluster_label[1] = true;
  else
    show_subcluster_label.fill(false);
  for (size_t c = 0; c < 6; ++c) d.set_logical(id::label_boxes[c], show_subcluster_label[c]);
  refresh_view_display(d);
}

// The components are computed and the labels written under one hold of the state, so the table
// rows still match the events. If the components cannot be had, the labels stay as they were.
void mark_ellipse_button(platform::Dialog& d, int control_id) {
  if (!current_cluster_valid()) return;
  {
    StateForCommand state("mark the events in the ellipse", "Ellipse");
    if (state.refused()) return;
    std::vector<float> table;
    int32_t n = 0;
    if (!current_cluster_pcs(table, n)) return;
    mark_events_in_ellipse(table.data(), n);
  }
  show_view_cluster(d, control_id);
}

void mark_events_in_rectangle(platform::Dialog& d) {
  if (!show_time_plot || !current_cluster_valid()) return;
  // Declared outside the block because the plot drawn at the end uses the same table after the
  // state is let go.
  std::vector<float> table;
  int32_t n = 0;
  {
    StateForCommand state("mark the events in the rectangle", "Rectangle");
    if (state.refused()) return;
    if (!current_cluster_pcs(table, n)) return;
    int32_t w = 0, h = 0;
    get_window_size(sat_unit, w, h);
    // A window that reports no size is replaced by its size in the layout, so the points are still
    // placed in a real area.
    if (w <= 0 || h <= 0) w = window_layout.sat_win_width, h = window_layout.sat_win_height;
    mark_events_in_time_rectangle(table.data(), n, w, h);
  }
  show_subcluster_sizes(d);
  refresh_view_display(d);
  reset_time_marker();
  // The table is moved into the action, which may run after this function has returned; a
  // reference to it would be dangling by then.
  run_when_state_free(&view_dialog_drawings, view_slot_time_marks, [table = std::move(table), n] {
    draw_event_times_plot(PcRows{table.data(), n, n}, false, true);
  });
}

}  // namespace

// Only labels 0 to 4 count towards the pair. With 1 and 3 checked the pair is {1, 3}; with one,
// three or more checked it is reset to {0, 0} and two_labels_selected is false.
void update_subcluster_correlograms(platform::Dialog& d) {
  int32_t checked = 0;
  std::array<int32_t, 2> labels{0, 0};
  for (int32_t l = 0; l <= 4; ++l)
    if (show_subcluster_label[size_t(l)]) {
      if (checked < 2) labels[size_t(checked)] = l;
      ++checked;
    }
  two_labels_selected = checked == 2;
  correlogram_labels = two_labels_selected ? labels : std::array<int32_t, 2>{0, 0};
  if (show_correlograms) show_correlograms_for_selection();
  // Looks at all six boxes, unlike the count above: with only the box for labels above 4 checked,
  // "view all" stays off.
  if (std::none_of(show_subcluster_label.begin(), show_subcluster_label.end(), [](bool b) { return b; })) {
    view_all_events = true;
    d.set_logical(id::view_all, true);
  }
}

// Works in window pixels: each event's first two components are placed as scatter coordinates,
// turned by the ellipse's angle and tested against its semi-axes. Every event visited gets 1 or 0,
// so earlier labels of the cluster are overwritten, also when the ellipse is empty.
void mark_events_in_ellipse(const float* pc, int32_t n) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters || k > max_cluster_capacity) return;
  const float s = pc_display_scale;
  pc_scatter_scale_x = pc_scatter_scale_y = s;
  const int32_t cx_win = window_layout.pc_win_width / 2, cy_win = window_layout.pc_win_height / 2;
  pc_display_centre = {cx_win, cy_win};
  const std::array<float, 5>& el = cluster_ellipse[k];
  const float cx = std::trunc(el[0]), cy = std::trunc(el[1]), a = el[2], b = el[3];
  const float theta = el[4] * 3.1415927f / 180.0f;
  const float ct = std::cos(theta), st = std::sin(theta);
  // A zero semi-axis is an ellipse never drawn: it holds no point.
  const bool empty = !(a != 0.0f && b != 0.0f && std::isfinite(a) && std::isfinite(b));
  const float ox = pc_display_origin[0], oy = pc_display_origin[1];
  int32_t r = 0;
  // r counts the cluster's events in list order and so names the table row of event e; the loop
  // stops at n so that no row past the table is read.
  for (int32_t e = 1; e <= n_events && r < n; ++e) {
    if (event_cluster[e] != k) continue;
    ++r;
    int16_t label = 0;
    if (!empty && pc != nullptr) {
      // With n = 100, the third event of the cluster reads entries 2 and 102.
      const float pc1 = pc[r - 1], pc2 = pc[int64_t(n) + r - 1];
      const float X = (pc1 - ox) * s + float(cx_win) - cx;
      // The sign is turned because window rows grow downwards while the component grows upwards.
      const float Y = -s * (pc2 - oy) + float(cy_win) - cy;
      const float U = X * ct - Y * st - 1.0f, V = X * st + Y * ct - 1.0f;
      // With a = 20 and b = 10, U = 10 and V = 5 give 0.25 + 0.25 = 0.5, which is inside. A sum of
      // exactly 1 is outside.
      if (U * U / (a * a) + V * V / (b * b) < 1.0f) label = 1;
    }
    sub_cluster_assignments[e] = label;
  }
}

void mark_events_in_time_rectangle(const float* pc, int32_t n, int32_t w, int32_t h) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  std::vector<TimePlotPoint> points;
  // The points are computed for the same w and h as the plot window, so they compare directly with
  // time_plot_rect, which is in its pixels.
  time_plot_points(PcRows{pc, n, n}, false, w, h, points);
  const auto& R = time_plot_rect;
  for (const TimePlotPoint& p : points) {
    if (!p.shown) continue;  // outside the plotted span: kept as it was
    // A point on the border counts as outside, and a shown point outside loses any label it had.
    const bool inside = R[0] < p.x && p.x < R[2] && R[1] < p.y && p.y < R[3];
    sub_cluster_assignments[p.event] = inside ? 1 : 0;
  }
}

void view_edit_changed(platform::Dialog& d, int control_id) {
  // Each box takes one number v above 0 whose position on its spinner lies
  // in the positions the box allows; anything else changes nothing.
  float x = 0.0f;
  switch (control_id) {
    case id::cluster: {
      int32_t k = 0;
      // Text that is not a cluster number from 1 to n_clusters leaves both the spinner and the
      // display alone.
      if (!typed_integer(d, control_id, 1, n_clusters, k)) return;
      // The spinner holds the choice; the cluster becomes current as it
      // is shown.
      d.set_int(id::cluster_spin, k);
      show_view_cluster(d, control_id);
      return;
    }
    case id::pixels_per_uv:
      // Positions trunc(100 x) of 1..500.
      if (!typed_number(d, control_id, below_end(typed_range(0.01, 5.01)), x)) return;
      // The range ends below 5.01 because 5.009 still truncates to position 500, while 5.01 would
      // be position 501.
      take_typed(d, view_uv_step(), x);
      refresh_view_display(d);
      return;
    case id::threshold: {
      // Positions trunc(10 x) of 1..100 set the threshold and the spinner.
      // Mark reads this box itself and uses its first number, so no number
      // is refused here: one the spinner cannot show changes nothing until
      // Mark. Text that holds no number is refused.
      const TypedCheck c = check_typed_number(d.get_text(control_id), mark_threshold_range());
      d.set_refusal(control_id, c.status == TypedStatus::taken ? std::string() : c.reason);
      if (c.status == TypedStatus::taken && c.numbers == 1 && c.value > 0.0f) {
        const int32_t p = view_threshold_step().position(c.value);
        // A typed 4.5 is position 45 and is taken at once; 0.05 is position 0 and leaves the
        // threshold alone.
        if (p >= 1 && p <= 100) take_typed(d, view_threshold_step(), c.value);
      }
      // Should a later typing be refused, Mark falls back on the threshold
      // as it stands: that is the value a refusal names.
      d.set_value_in_use(control_id, typed_value_text(mark_threshold));
      return;
    }
    // A typed 10 gives 27.27, so the spinner goes to 27, the step for 9.74, while the sigma stays
    // 10. The truncation is towards zero, so values down to about 0.676 still count as position 0.
    case id::sigma: {
      // Positions int(ln(x / 5) / 0.0953102 + 20.001) of 0..100. The sigma
      // keeps the value typed; the spinner shows the grid step below it.
      static const TypedRange sigmas = step_range([](float s) { return float(position_of_sigma(s)); }, 0.0, 100.0,
                                                  0.676f, 11265.0f, std::numeric_limits<float>::min());
      if (!typed_number(d, control_id, sigmas, x)) return;
      take_typed(d, view_sigma_step(), x);
      return;
    }
    default:
      return;
  }
}

void install_view_selection_callbacks(platform::Dialog& d) {
  for (int edit : {id::cluster, id::pixels_per_uv, id::threshold, id::sigma})
    d.set_callback(edit, [](platform::Dialog& dd, int cid, int) { view_edit_changed(dd, cid); });
  d.set_callback(id::pixels_per_uv_spin, [](platform::Dialog& dd, int, int) {
    take_position(dd, view_uv_step());
    refresh_view_display(dd);
  });
  // Decided once, as the callbacks are installed: with autoscaling on, the trackbar gets no
  // callback here.
  if (!autoscale_pc_display)
    d.set_callback(id::pc_scale, [](platform::Dialog& dd, int, int) {
      set_pc_display_scale_position(dd.get_int(id::pc_scale));
      redraw_view_pcs();
    });
  for (int box : id::label_boxes)
    d.set_callback(box, [](platform::Dialog& dd, int cid, int) { select_subcluster_label(dd, cid); });
  d.set_callback(id::view_all, [](platform::Dialog& dd, int, int) { select_view_all(dd); });
  d.set_callback(id::correlograms, [](platform::Dialog& dd, int, int) {
    show_correlograms = dd.get_logical(id::correlograms);
    if (show_correlograms) {
      show_correlograms_for_selection();
      return;
    }
    // A drawing still waiting for the state is dropped before the window closes.
    forget_state_free_actions(&view_dialog_drawings, view_slot_correlograms);
    close_window_saving_position(correlation_unit);
  });
  d.set_callback(id::time_plot, [](platform::Dialog& dd, int, int) {
    show_time_plot = dd.get_logical(id::time_plot);
    if (show_time_plot)
      redraw_view_pcs();
    else
      close_window_saving_position(sat_unit);
  });
  d.set_callback(id::time_quantity, [](platform::Dialog& dd, int, int) {
    // Keeps the quantity within 1 to 3 whatever the control returns.
    time_plot_quantity = std::clamp(dd.get_int(id::time_quantity), 1, 3);
    redraw_view_pcs();
  });
  d.set_callback(id::rectangle, [](platform::Dialog& dd, int, int) { mark_events_in_rectangle(dd); });
  d.set_callback(id::ellipse, [](platform::Dialog& dd, int cid, int) { mark_ellipse_button(dd, cid); });
}
