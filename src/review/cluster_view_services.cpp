// Geometry and refresh services of the cluster views.
#include "review/cluster_view_services.h"

#include <cmath>
#include <new>
#include <vector>

#include "core/channel_geometry.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/setting_ranges.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/template_settings.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "review/cluster_view_dialog.h"
#include "templates/principal_components.h"
#include "core/control_steps.h"
#include "numerics/small_conversions.h"
#include "templates/template_measures.h"

namespace {

int32_t main_channel(int32_t k) {
  if (k < 1 || k > max_cluster_capacity || n_template_channels[k] < 1) return 0;
  return template_channels(k, 1);
}

}  // namespace

void set_waveform_display_scales() {
  const float span = template_window_end_ms - template_window_start_ms;
  // Any scale: the widths and heights saturate, and each scale and the
  // axis are held within their settings' ranges (at an extreme µV per bit
  // the rules below reach far beyond what a 32-bit count holds).
  int32_t w = trunc_to_int(pixels_per_msec * span);
  if ((w < 100 || w > 150) && span > 0.0f) {
    pixels_per_msec = float(held_in_setting_range("pixels_per_msec", 150.0 / double(span)));
    w = trunc_to_int(span * pixels_per_msec);
  }
  int32_t h = 0;
  if (n_clusters <= 0) {
    vertical_axis_length_uv = 150.0f;
    pixels_per_uv = 0.5f;
    h = int32_t(2.0f * 150.0f * 0.5f);
  } else {
    float sum = 0.0f;
    for (int32_t k = 1; k <= n_clusters; ++k) {
      const int32_t c = main_channel(k);
      if (c >= 1) sum += (template_channel_max(k, c) - template_channel_min(k, c)) * uv_per_bit;
    }
    const float a = sum / float(n_clusters);
    float b = vertical_axis_length_uv;
    if (a != 0.0f && std::isfinite(a)) {
      // A whole number of steps of 50, else 25, else 10 µV.
      auto axis = [a](float step) {
        return float(held_in_setting_range("vertical_axis_length_uv", double(step) * double(trunc_to_int(a / step))));
      };
      vertical_axis_length_uv = axis(50.0f);
      if (vertical_axis_length_uv == 0.0f) vertical_axis_length_uv = axis(25.0f);
      if (vertical_axis_length_uv == 0.0f) vertical_axis_length_uv = axis(10.0f);
      b = a;
    }
    h = trunc_to_int(pixels_per_uv * 2.0f * b);
    if ((h < 100 || h > 150) && b > 0.0f) {
      pixels_per_uv = float(held_in_setting_range("pixels_per_uv", 150.0 / (2.0 * double(b))));
      h = trunc_to_int(2.0f * b * pixels_per_uv);
    }
  }
  if (n_channels == 1) return;
  float best = 10000.0f;
  int32_t bi = 0, bj = 0;
  for (int32_t i = 1; i < n_channels; ++i)
    for (int32_t j = i + 1; j <= n_channels; ++j) {
      const float d = channel_distance(i, j);
      if (d != 0.0f && d < best) {
        best = d;
        bi = i;
        bj = j;
      }
    }
  float p = 0.0f;
  if (bi == 0) {
    p = float((w + 20) / 50);
  } else {
    const float dx = std::fabs(channel_xy[bi].x - channel_xy[bj].x);
    const float dy = std::fabs(channel_xy[bi].y - channel_xy[bj].y);
    if (dx < 5.0f)
      p = float(w + 40) / best;
    else if (dy < 5.0f)
      p = float(h + 40) / best;
    else if (dx > dy)
      p = 0.9f * float(w) / dx;
    else
      p = 0.9f * float(h) / dy;
  }
  pixels_per_micron_x = p;
  pixels_per_micron_y = p;
}

void cluster_view_display_centre() {
  const int32_t c = main_channel(current_cluster);
  if (c < 1 || c > n_channels) return;
  const float middle_x = float((site_x_min + site_x_max) / 2);
  if (electrode_type == 4) {
    float gx = 0.0f, gy = 0.0f;
    tetrode_centre(channel_group[c], gx, gy);
    waveform_display_centre_um = {display_fits_window ? middle_x : gx, gy};
  } else {
    waveform_display_centre_um = {display_fits_window ? middle_x : float(channel_xy[c].x), float(channel_xy[c].y)};
  }
}

namespace {

// The position scroll bars (0..1000 over the electrode's extent): position p
// stands for the centre p / 1000 x (max - min) + min, a centre c for
// int((c - min) x 1000 / (max - min)) across and int(1000 x (c - min) /
// (max - min)) down. The extent never has zero width (an axis of one value
// is widened), but a recording not yet measured could leave it so: the bars
// then rest at 0.
const ControlStep<float> position_x_step = {
    id_display_position_x, 0, 0, 1000, &waveform_display_centre_um[0],
    [](int32_t p) { return float(p) / 1000.0f * float(site_x_max - site_x_min) + float(site_x_min); },
    [](float c) {
      const int32_t w = site_x_max - site_x_min;
      return w != 0 ? trunc_to_int((c - float(site_x_min)) * 1000.0f / float(w)) : 0;
    }};
const ControlStep<float> position_y_step = {
    id_display_position_y, 0, 0, 1000, &waveform_display_centre_um[1],
    [](int32_t p) { return float(p) / 1000.0f * float(site_y_max - site_y_min) + float(site_y_min); },
    [](float c) {
      const int32_t w = site_y_max - site_y_min;
      return w != 0 ? trunc_to_int(1000.0f * (c - float(site_y_min)) / float(w)) : 0;
    }};

}  // namespace

void set_display_position_controls(platform::Dialog& dlg) {
  dlg.set_int(id_display_position_x, kept_position(position_x_step, waveform_display_centre_um[0]));
  dlg.set_int(id_display_position_y, kept_position(position_y_step, waveform_display_centre_um[1]));
}

void display_centre_from_position_controls(const platform::Dialog& dlg) {
  // Only a bar the user moved sets its coordinate: one that stands where
  // the centre puts it leaves the centre as it is, which a pan of the
  // window puts between two of the bars' steps.
  for (const ControlStep<float>* c : {&position_x_step, &position_y_step})
    if (!control_at_setting(dlg, *c)) *c->setting = c->value(dlg.get_int(c->control));
}

void follow_display_position(FollowedValues& followed, platform::Dialog& dlg) {
  platform::Dialog* d = &dlg;
  followed.follow([d] { set_display_position_controls(*d); }, waveform_display_centre_um);
}

void redraw_current_cluster_pcs() {
  if (!show_time_plot) return;
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  const int32_t n = count_cluster_events(k);
  const int32_t dims = pc_dimensions();
  try {
    std::vector<float> table(size_t(std::max(n, 1)) * size_t(dims), 0.0f);
    if (n > 0 && !cluster_principal_components(table.data(), n, k)) return;
    reset_time_marker();
    if (cluster_stage_hooks.draw_event_times_plot) cluster_stage_hooks.draw_event_times_plot(table.data(), n);
  } catch (const std::bad_alloc&) {
    return;
  }
}

void install_cluster_view_hooks() {
  cluster_stage_hooks.set_waveform_display_scales = set_waveform_display_scales;
  reader_thread_steps.set_waveform_display_scales = set_waveform_display_scales;
  cluster_stage_hooks.redraw_current_cluster_pcs = redraw_current_cluster_pcs;
  redraw_current_cluster_pcs_hook = redraw_current_cluster_pcs;
  set_waveform_display_centre_hook = cluster_view_display_centre;
  install_cluster_view_dialog_hooks();
}
