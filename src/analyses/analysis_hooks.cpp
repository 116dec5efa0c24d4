// Installation of the analyses' hooks.
#include "analyses/analysis_hooks.h"

#include "analyses/correlogram_engine.h"
#include "analyses/cross_correlation_dialog.h"
#include "analyses/doublet_measure.h"
#include "core/stage_hooks.h"
#include "graphics/window_units.h"

void install_analysis_hooks() {
  reader_thread_steps.get_search_limits_for_cc = [] { get_search_limits_for_cc(); };
  sorting_hooks.doublet_measure = [](int32_t a, int32_t b, float& result, float w) { result = doublet_measure(a, b, w); };
  window_hooks.cross_correlation_dialog = [](int, int, int, int, int) { cross_correlation_dialog(); };
}
