// The Cross-correlate spike trains dialog (spike-train analyses).
//
// The dialog counts the units' events and correlates their trains, which
// running work (Autosort holds the state for its whole run) may rewrite:
// it opens with the state held for reading, its redraws go through the
// windows' state-free drawing (at once while the state can be read, else
// as soon as it is free), and its callbacks change the settings under the
// settings guard before they draw.
#include "analyses/cross_correlation_dialog.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "analyses/correlogram_displays.h"
#include "analyses/correlogram_engine.h"
#include "analyses/correlogram_settings.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "platform/platform.h"

namespace {

using platform::Dialog;

constexpr int32_t white = 16777215;
constexpr int32_t max_position = 250;

// A unit's up-down with its edit.
int32_t set_unit_spin(Dialog& d, int spin, int edit, int32_t k) {
  k = d.set_int_in_range(spin, k);
  d.set_text(edit, std::to_string(k));
  return k;
}

void show_spikes(Dialog& d, int id, int32_t k) { d.set_text(id, int_text(count_cluster_events(k), 6)); }

// The width to three decimals (7/30 ms shows as 0.233, which typed would
// give 6/30); the width itself stays as it is.
void show_binwidth(Dialog& d) {
  d.set_text(id_cc_binwidth_edit, real_text(rounded_binwidth(correlogram_binwidth), 6));
}

// Clears the picture and draws the correlogram of the pair a, b.
void correlate_and_draw(int32_t a, int32_t b) {
  int32_t w = 300, h = 300;
  open_cross_correlogram_window(w, h);
  image_init(300, 300);
  image_clear(white);
  CorrelogramCounts counts;
  cross_correlate(a, b, counts);
  plot_correlogram(counts, a, b);
}

// The units' event counts and their correlogram, from the units the
// up-downs hold (the state held for reading).
void show_units_now(Dialog& d) {
  const int32_t a = d.get_int(id_cc_first_unit_spin), b = d.get_int(id_cc_second_unit_spin);
  show_spikes(d, id_cc_first_spikes, a);
  show_spikes(d, id_cc_second_spikes, b);
  correlate_and_draw(a, b);
}

// The same, drawn at once while the state can be read, else as soon as it
// is free (the newest drawing counts).
void redraw(Dialog& d) {
  Dialog* dp = &d;
  draw_from_sorting_state(dp, [dp] { show_units_now(*dp); });
}

// The dialog's write of the pair and the current cluster, while it is open.
DeferredStateChange* g_shared_change = nullptr;

// The dialog's units become the pair (n_template1, n_template2) and
// `current` the current cluster, a change of the sorting state made once
// the state can be had for writing. The dialog draws its own units (its
// up-downs) meanwhile: while running work keeps the state, a paused run
// included (it lends the state to readers only, and its steps read the
// pair and the current cluster), a unit chosen is only a display choice
// until the state is free.
void share_units(Dialog& d, int32_t current) {
  if (!g_shared_change) return;
  const int32_t a = d.get_int(id_cc_first_unit_spin), b = d.get_int(id_cc_second_unit_spin);
  g_shared_change->make("units " + std::to_string(a) + " and " + std::to_string(b) + " become the pair and unit " +
                            std::to_string(current) + " the current cluster",
                        [a, b, current] {
                          if (a < 1 || a > n_clusters || b < 1 || b > n_clusters) return;
                          SettingsEdit guard;
                          n_template1 = a;
                          n_template2 = b;
                          if (current >= 1 && current <= n_clusters) current_cluster = current;
                        });
}

// Unit k chosen as the first (or second) unit: it becomes current, and the
// pair is drawn.
void unit_changed(Dialog& d, bool first, int32_t k) {
  k = first ? set_unit_spin(d, id_cc_first_unit_spin, id_cc_first_unit_edit, k)
            : set_unit_spin(d, id_cc_second_unit_spin, id_cc_second_unit_edit, k);
  share_units(d, k);
  d.set_int_in_range(first ? id_cc_first_unit_trackbar : id_cc_second_unit_trackbar, k);
  redraw(d);
}

// The width of the bin-width up-down's position becomes the one in use.
void binwidth_position_changed(Dialog& d) {
  set_setting(correlogram_binwidth, binwidth_of_position(d.get_int(id_cc_binwidth_spin)));
  show_binwidth(d);
  redraw(d);
}

// A dialog opened over this one from a window has closed: the units have
// followed their clusters (the registry brought the boxes and their
// trackbars up to date), the Autocorrelation trackbar's range follows the
// clusters as they now are, and the units the dialog shows are drawn again
// (the other dialog may have changed the pair and drawn into the window).
void resume_cross_correlation(Dialog& d) {
  d.set_range(id_cc_autocorrelation_trackbar, 1, std::max(n_clusters, 1));
  redraw(d);
}

// Print values: the autocorrelation of the first unit the dialog shows in
// the run log, with the state held for reading.
void print_values(Dialog& d) {
  StateForCommand state(for_reading, "print the values", "Cross-correlate spike trains");
  if (state.refused()) return;
  cc_print_values(d.get_int(id_cc_first_unit_spin));
}

void unit_typed(Dialog& d, int id) {
  int32_t k = 0;
  if (!typed_integer(d, id, 1, n_clusters, k)) return;
  unit_changed(d, id == id_cc_first_unit_edit, k);
}

// The bin width's up-down, declared once for the opening, its steps and a
// typed width.
const ControlStep<float>& binwidth_step() {
  static const ControlStep<float> step = {id_cc_binwidth_spin, id_cc_binwidth_edit, 1, max_position,
                                          &correlogram_binwidth, binwidth_of_position, position_of_binwidth};
  return step;
}

// A typed width above 0 whose position lies among the up-down's.
void binwidth_typed(Dialog& d) {
  float v = 0.0f;
  const TypedRange widths =
      step_range([](float w) { return float(position_of_binwidth(w)); }, 1.0, double(max_position),
                 binwidth_of_position(1), binwidth_of_position(max_position) + 1.0f, 0.0f);
  if (!typed_number(d, id_cc_binwidth_edit, widths, v)) return;
  const int32_t p = position_of_binwidth(v);
  if (p < 1 || p > max_position) return;
  d.set_int_in_range(id_cc_binwidth_spin, typed_position(binwidth_step(), v));
  binwidth_position_changed(d);
}

void on_control(Dialog& d, int id, int /*type*/) {
  switch (id) {
    case id_cc_first_unit_edit:
    case id_cc_second_unit_edit: unit_typed(d, id); break;
    case id_cc_binwidth_edit: binwidth_typed(d); break;
    case id_cc_binwidth_spin: binwidth_position_changed(d); break;
    case id_cc_binwidth_trackbar:
      d.set_int_in_range(id_cc_binwidth_spin, d.get_int(id_cc_binwidth_trackbar));
      binwidth_position_changed(d);
      break;
    case id_cc_first_unit_trackbar: unit_changed(d, true, d.get_int(id_cc_first_unit_trackbar)); break;
    case id_cc_second_unit_trackbar: unit_changed(d, false, d.get_int(id_cc_second_unit_trackbar)); break;
    case id_cc_autocorrelation_trackbar: {
      const int32_t k = set_unit_spin(d, id_cc_first_unit_spin, id_cc_first_unit_edit,
                                      d.get_int(id_cc_autocorrelation_trackbar));
      set_unit_spin(d, id_cc_second_unit_spin, id_cc_second_unit_edit, k);
      share_units(d, k);
      d.set_int_in_range(id_cc_first_unit_trackbar, k);
      d.set_int_in_range(id_cc_second_unit_trackbar, k);
      redraw(d);
      break;
    }
    case id_cc_print_values: print_values(d); break;
    default: break;
  }
}

}  // namespace

float binwidth_of_position(int32_t p) {
  int32_t s = sampling_frequency / 1000;
  if (p < s) return float(p) / float(s);
  return float(p - s + 1);
}

int32_t position_of_binwidth(float w) {
  if (!std::isfinite(w)) return 0;
  float p;
  if (w < 1.0f)
    p = std::trunc(w * float(sampling_frequency) / 1000.0f);
  else
    p = std::trunc(w + float(sampling_frequency / 1000)) - 1.0f;
  if (p < -1.0e6f) return -1000000;
  if (p > 1.0e6f) return 1000000;
  return int32_t(p);
}

float rounded_binwidth(float w) { return std::trunc(w * 1000.0f + 0.5f) / 1000.0f; }

void cc_print_values() { cc_print_values(n_template1); }

void cc_print_values(int32_t k) {
  platform::run_log_write(list_directed("Time (ms)  Count (spikes)"));
  CorrelogramCounts counts;
  cross_correlate(k, k, counts);
  for (int32_t k = -20; k <= 20; ++k)
    platform::run_log_write(format_f(double(float(k) * correlogram_binwidth), 9, 2) + format_i(counts[k], 6));
}

void cross_correlation_dialog() {
  if (require_recording_data() || require_clusters() || n_clusters < 1) return;
  // The first correlograms are made from the state as it is now; the
  // dialog waits for the user with the state free.
  // Taken before the dialog counts as open: an opening refused while
  // running work keeps the state is no dialog over the one under it.
  StateForCommand state(for_reading, "cross-correlate the spike trains", "Cross-correlate spike trains");
  if (state.refused()) return;
  OpenDialog open(158, "Cross-correlate spike trains");
  if (open.refused()) return;
  // The pair shown first (held for reading here: what the dialog makes of
  // the shared pair is written once the state can be had for writing).
  const int32_t first = n_clusters == 1 ? 1 : n_template1, second = n_clusters == 1 ? 1 : n_template2;

  Dialog d;
  if (!d.init(158)) return;
  const StateFreeActionsOwner drawings(&d);
  DeferredStateChange shared_change("Cross-correlate spike trains");
  g_shared_change = &shared_change;
  struct ChangeGone {
    ~ChangeGone() { g_shared_change = nullptr; }
  } change_gone;
  for (int id : {id_cc_first_unit_spin, id_cc_second_unit_spin, id_cc_first_unit_trackbar,
                 id_cc_second_unit_trackbar, id_cc_autocorrelation_trackbar})
    d.set_range(id, 1, n_clusters);
  set_unit_spin(d, id_cc_first_unit_spin, id_cc_first_unit_edit, first);
  d.set_int_in_range(id_cc_first_unit_trackbar, first);
  d.set_int_in_range(id_cc_autocorrelation_trackbar, first);
  set_unit_spin(d, id_cc_second_unit_spin, id_cc_second_unit_edit, second);
  d.set_int_in_range(id_cc_second_unit_trackbar, second);

  // A width shorter than one sample has no position: the first is used.
  d.set_range(id_cc_binwidth_spin, 1, max_position);
  d.set_range(id_cc_binwidth_trackbar, 1, max_position);
  const int32_t p = kept_position(binwidth_step(), correlogram_binwidth);
  d.set_int_in_range(id_cc_binwidth_spin, p);
  d.set_int_in_range(id_cc_binwidth_trackbar, p);
  set_setting(correlogram_binwidth, binwidth_of_position(p));
  show_binwidth(d);

  // The positions read back: units kept inside 1..n_clusters.
  const int32_t a = d.get_int(id_cc_first_unit_spin), b = d.get_int(id_cc_second_unit_spin);
  d.set_int_in_range(id_cc_first_unit_trackbar, a);
  d.set_int_in_range(id_cc_second_unit_trackbar, b);
  show_spikes(d, id_cc_first_spikes, a);
  show_spikes(d, id_cc_second_spikes, b);
  correlate_and_draw(a, b);
  state.unlock();
  // They become the pair, the second unit the current cluster.
  share_units(d, b);
  Dialog* dp = &d;
  open.shows_clusters(d,
                      {{id_cc_first_unit_spin, id_cc_first_unit_edit,
                        {id_cc_first_unit_trackbar, id_cc_autocorrelation_trackbar}},
                       {id_cc_second_unit_spin, id_cc_second_unit_edit, {id_cc_second_unit_trackbar}}},
                      "unit");
  open.on_resume([dp](const DialogChanges&) { resume_cross_correlation(*dp); });
  // Print values prints those of the two units shown; Done acts on none.
  open.presses_act_on_nothing_shown(d, {1, 2});

  for (int id : {id_cc_first_unit_edit, id_cc_second_unit_edit, id_cc_binwidth_edit, id_cc_binwidth_spin,
                 id_cc_binwidth_trackbar, id_cc_first_unit_trackbar, id_cc_second_unit_trackbar,
                 id_cc_autocorrelation_trackbar, id_cc_print_values})
    d.set_callback(id, on_control);
  d.run_modal();
}
