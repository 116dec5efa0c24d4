// Installation of the analyses' hooks.
#include "analyses/analysis_hooks.h"

#include "analyses/ampdist_state.h"
#include "analyses/correlogram_displays.h"
#include "analyses/correlogram_engine.h"
#include "analyses/cross_correlation_dialog.h"
#include "analyses/doublet_measure.h"
#include "analyses/event_times_plot.h"
#include "analyses/template_deviations.h"
#include "core/stage_hooks.h"
#include "displays/drawn_clusters.h"
#include "displays/selection_rectangles.h"
#include "graphics/window_units.h"

void install_analysis_hooks() {
  reader_thread_steps.get_search_limits_for_cc = [] { get_search_limits_for_cc(); };
  sorting_hooks.doublet_measure = [](int32_t a, int32_t b, float& result, float w) { result = doublet_measure(a, b, w); };
  window_hooks.cross_correlation_dialog = [](int, int, int, int, int) { cross_correlation_dialog(); };
  // The cluster view's time plot: the current cluster with its selection
  // rectangle.
  cluster_stage_hooks.draw_event_times_plot = [](const float* values, int32_t n) {
    draw_event_times_plot(PcRows{values, n, n}, false, true);
  };
  // The feature-versus-time window follows what other work did to the
  // clusters it drew.
  set_window_follower(sat_unit, follow_time_plot);
  set_window_follower(correlation_unit, follow_correlation_window);
  // The amplitude tool's deviation histogram for the sections of the ISI
  // plot window.
  deviation_histogram_source.count = [](int32_t t, int32_t v) {
    if (!deviation_histogram.allocated() || t < deviation_histogram.lower(0) || t > deviation_histogram.upper(0) ||
        v < deviation_histogram.lower(1) || v > deviation_histogram.upper(1))
      return 0.0f;
    return float(deviation_histogram(t, v));
  };
  deviation_histogram_source.bin_width = [] { return float(ampdist_bin_width); };
  deviation_histogram_source.log_scaling = [] { return ampdist_log_scaling; };
}
