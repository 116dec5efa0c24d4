// The template image view and its dialog.
#include "displays/template_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/open_dialogs.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"

using platform::Dialog;

std::vector<int64_t> template_image_sums;
int32_t template_image_cluster = 0;
int64_t template_image_peak = 0;

namespace {

int32_t g_sum_count = 0;
// What the kept sums were computed from: the cluster's events (their
// number and a hash of their times) and the recording with the state of
// its samples, so that sums are dropped when events or clusters change
// under the same cluster number, and when the samples were written (a
// filter).
uint64_t g_events_signature = 0;

uint64_t events_signature(int32_t k) {
  uint64_t h = 1469598103934665603ull ^ uint64_t(n_events) ^ (uint64_t(uint32_t(n_channels)) << 32);
  h = (h ^ channel_samples_generation()) * 1099511628211ull;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] == k) h = (h ^ uint64_t(uint32_t(event_time[e]))) * 1099511628211ull;
  return h;
}

void compute_sums(int32_t k) {
  ++g_sum_count;
  template_image_sums.assign(size_t(template_image_channels) * template_image_points, 0);
  const int32_t nch = std::min(n_channels, template_image_channels);
  const int64_t hi = voltage_data.allocated() ? voltage_data.upper(0) : 0;
  // Each channel sums the events it holds a record of (every event, but on
  // the records layout of an event-based recording), there.
  const bool every = events_on_every_channel();
  std::vector<int64_t> shift(size_t(std::max(nch, 0)) + 1, 0);
  std::vector<char> held(size_t(std::max(nch, 0)) + 1, 1);
  for (int32_t e = 1; e <= n_events; ++e) {
    if (event_cluster[e] != k) continue;
    if (!every)
      for (int32_t c = 1; c <= nch; ++c) held[size_t(c)] = event_shift_on(e, c, shift[size_t(c)]) ? 1 : 0;
    for (int32_t p = 1; p <= template_image_points; ++p) {
      const int64_t t = int64_t(event_time[e]) + p - 126;
      if (every && (t < 1 || t > hi)) continue;
      for (int32_t c = 1; c <= nch; ++c) {
        if (!held[size_t(c)]) continue;
        const int64_t there = t + shift[size_t(c)];
        if (there < 1 || there > hi) continue;
        template_image_sums[size_t(c - 1) * template_image_points + size_t(p - 1)] += voltage_data(int32_t(there), c);
      }
    }
  }
  int64_t peak = int64_t(std::llabs(template_image_sums[0]));
  for (int32_t c = 1; c <= template_image_channels; ++c)
    for (int32_t p = 1; p <= 250; ++p)
      peak = std::max<int64_t>(peak, std::llabs(template_image_sums[size_t(c - 1) * template_image_points + size_t(p - 1)]));
  template_image_peak = peak;
}

// The gamma trackbar: gamma = (p - 1) / 20 + 1, p = trunc((gamma - 1) x 20
// + 1), 1..100 (gamma 1.0 to 5.95), declared once for its opening and its
// moves.
const ControlStep<float> gamma_step = {
    id_ti_gamma, 0, 1, 100, &template_image_gamma, [](int32_t p) { return float(p - 1) / 20.0f + 1.0f; },
    [](float g) { return trunc_to_int((g - 1.0f) * 20.0f + 1.0f); }};

void redraw(Dialog& d) {
  take_position(d, gamma_step);
  // The image reads the cluster's events and the recording: drawn at once
  // when the state can be read, else as soon as it is free.
  Dialog* dp = &d;
  draw_from_sorting_state(dp, [dp] {
    draw_template_image(std::clamp(dp->get_int(id_ti_cluster_spin), 1, std::max(n_clusters, 1)),
                        dp->get_int(id_ti_column_spin));
  });
}

}  // namespace

int32_t template_image_sum_count() { return g_sum_count; }

int32_t template_image_grey(int64_t s, int64_t peak, float gamma, bool masked) {
  if (masked || peak == 0) return 128;
  const double v = double(s) / double(peak);
  double f = 0.0;
  if (v > 0.0)
    f = std::pow(v, 1.0 / gamma);
  else if (v < 0.0)
    f = -std::pow(-v, 1.0 / gamma);
  return std::clamp(int32_t(std::trunc(128.0 * f + 128.0)), 0, 255);
}

void draw_template_image(int32_t k, int32_t column) {
  int32_t w = 250, h = 378;
  open_template_image_window(w, h);
  set_active_graphics_unit(template_image_unit);
  image_init(250, 378);
  image_clear(0xFFFFFF);
  const uint64_t signature = events_signature(k);
  if (k != template_image_cluster || signature != g_events_signature ||
      template_image_sums.size() != size_t(template_image_channels) * template_image_points) {
    compute_sums(k);
    g_events_signature = signature;
  }
  int32_t y0 = 28;
  const int32_t n = std::min(n_channels, template_image_channels);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t c = channel_order[i];
    if (c < 1 || c > n) continue;
    const int32_t x = channel_xy[c].x;
    const bool in_column = (column == 1 && x < 0) || (column == 2 && x == 0) || (column == 3 && x > 0);
    if (!in_column) continue;
    for (int32_t p = 90; p <= 160; ++p) {
      const int64_t s = template_image_sums[size_t(c - 1) * template_image_points + size_t(p - 1)];
      const int32_t L = template_image_grey(s, template_image_peak, template_image_gamma, channel_masked[c]);
      image_set_colour(L | (L << 8) | (L << 16));
      for (int32_t y = y0; y <= y0 + 9; ++y) {
        image_set_pixel(51 + 2 * (p - 90), y);
        image_set_pixel(52 + 2 * (p - 90), y);
      }
    }
    y0 += 10;
  }
  image_show();
  template_image_cluster = k;
  note_clusters_drawn(template_image_unit, {k}, {.samples = true, .masks = true});
}

void view_template_image() {
  if (require_recording_data() || require_clusters()) return;
  if (n_channels > template_image_channels) {
    platform::message_box("The template image shows electrodes of at most 54 channels; this recording has " +
                              std::to_string(n_channels) + ".",
                          "Template image", platform::mb_icon_information);
    return;
  }
  // The first image is drawn from the state as it is now (held for
  // reading); the dialog waits for the user with the state free. Taken
  // before the dialog counts as open: an opening refused while running
  // work keeps the state is no dialog over the one under it.
  StateForCommand state(for_reading, "open the template image", "Template image");
  if (state.refused()) return;
  OpenDialog open(212, "Template image");
  if (open.refused()) return;
  Dialog d;
  if (!d.init(212)) return;
  const StateFreeActionsOwner drawings(&d);
  const int32_t k = std::clamp(current_cluster, 1, n_clusters);
  d.set_range(id_ti_cluster_spin, 1, n_clusters);
  d.set_int(id_ti_cluster_spin, k);
  d.set_text(id_ti_cluster_edit, std::to_string(k));
  d.set_range(id_ti_column_spin, 1, 3);
  d.set_int(id_ti_column_spin, 1);
  d.set_text(id_ti_column_edit, "1");
  place_control(d, gamma_step);
  auto changed = [](Dialog& dlg, int, int) { redraw(dlg); };
  d.set_callback(id_ti_cluster_spin, changed);
  d.set_callback(id_ti_column_spin, changed);
  d.set_callback(id_ti_gamma, changed);
  // Typed cluster and column numbers move their up-downs.
  tie_edit_to_spin(d, id_ti_cluster_edit, id_ti_cluster_spin);
  tie_edit_to_spin(d, id_ti_column_edit, id_ti_column_spin);
  redraw(d);
  state.unlock();
  // A dialog opened over this one from a window has closed: the cluster
  // up-down has followed its cluster (the registry brought it up to date),
  // and the image is drawn again from the clusters as they now are.
  Dialog* dp = &d;
  open.shows_clusters(d, {{id_ti_cluster_spin, id_ti_cluster_edit}}, "cluster");
  open.presses_act_on_nothing_shown(d, {1, 2});
  open.on_resume([dp](const DialogChanges&) { redraw(*dp); });
  // OK makes the cluster shown current, with the state held for writing:
  // while running work keeps it, OK is refused with the reason and the
  // dialog stays open.
  close_holding_state(d, 1, 1, "close the template image", "Template image", [dp] {
    const int32_t shown = dp->get_int(id_ti_cluster_spin);
    if (shown >= 1 && shown <= n_clusters) set_setting(current_cluster, shown);
  });
  d.run_modal();
}
