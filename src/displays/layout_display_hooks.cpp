// Filling the hook tables with the layout displays' routines.
#include "displays/layout_display_hooks.h"

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/pair_display.h"
#include "displays/pc_ellipse.h"
#include "displays/pc_scatter.h"
#include "displays/selection_rectangles.h"
#include "displays/sorted_waveforms.h"
#include "displays/sorted_waveforms_dialog.h"
#include "displays/spatiotemporal_view.h"
#include "graphics/window_units.h"

void install_layout_display_hooks() {
  WindowHooks& h = window_hooks;
  h.cluster_waveforms_drag = cluster_waveforms_drag;
  h.place_waveform_mark = place_waveform_mark;
  h.cluster_waveforms_pointer_move = cluster_waveforms_pointer_move;
  h.sorted_waveforms_drag = sorted_waveforms_drag;
  h.sorted_waveforms_pointer_move = sorted_waveforms_pointer_move;
  h.sorted_waveforms_dialog = [](int, int, int, int, int) { sorted_waveforms_dialog(); };
  h.pc_ellipse_handler = pc_ellipse_handler;
  h.pc_pointer_move = pc_pointer_move;
  h.sat_rectangle_handler = sat_rectangle_handler;
  h.sat_pointer_move = sat_pointer_move;
  h.histogram_rectangle_handler = histogram_rectangle_handler;
  h.histogram_pointer_move = histogram_pointer_move;
  h.spatiotemporal_view_dialog = [](int, int, int, int, int) { spatiotemporal_view_dialog(); };
  h.redraw_cluster_waveforms = redraw_cluster_waveforms;
  cluster_stage_hooks.redraw_cluster_waveforms = redraw_cluster_waveforms;
  cluster_stage_hooks.draw_cluster_waveforms = [](int32_t first, int32_t count) {
    int32_t first_drawn = 0;
    draw_cluster_waveforms(first, count, first_drawn);
  };
  // The comparison window (redrawn by Auto-arrange, panned by a drag) and
  // the principal-component scatter of the split engine's clusters.
  h.redraw_pair_display = redraw_pair_display;
  // The pair and cluster-waveform windows follow what other work did to
  // the clusters they show.
  cluster_stage_hooks.follow_cluster_changes = windows_follow_cluster_changes;
  h.comparison_drag = comparison_drag;
  h.comparison_pointer_move = comparison_pointer_move;
  sorting_hooks.draw_pc_scatter = draw_pc_scatter;
  // Auto-arrange redraws the principal-component window (the pair it is
  // given is not used: the window shows the current cluster).
  h.redraw_pc_window_if_open = [](int32_t, int32_t) { redraw_pc_window_if_open(); };
  // Values the window openers show in titles and use for the background.
  h.current_cluster = [] { return current_cluster; };
  h.n_template1 = [] { return n_template1; };
  h.n_template2 = [] { return n_template2; };
  h.time_plot_quantity = [] { return time_plot_quantity; };
  h.sorted_display_white_background = [] { return sorted_display_white_background; };
  h.template_centre_channel = [](int32_t k) {
    return (k >= 1 && k <= 4000 && template_channels.allocated() && n_template_channels[k] >= 1)
               ? template_channels(k, 1)
               : 0;
  };
}
