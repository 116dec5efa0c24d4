// The Display Sorted Waveforms dialog and the autoscale of its settings.
//
// The dialog reads the templates and events of every cluster, which
// running work (Autosort holds the state for its whole run) may move or
// free: it opens with the state held for reading, and every redraw of its
// window goes through the windows' state-free drawing (made at once when
// the state can be read, else as soon as it is free). Its callbacks change
// the settings under the settings guard, and draw after it.
#include "displays/sorted_waveforms_dialog.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/channel_geometry.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/dialog_steps.h"
#include "core/followed_values.h"
#include "core/open_dialogs.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/display_settings.h"
#include "core/setting_ranges.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "displays/sorted_waveforms.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "platform/platform.h"
#include "templates/template_measures.h"

using platform::Dialog;

namespace {

std::string four_chars(float v) {
  char text[8] = {};
  real_to_text(v, text, 4);
  return std::string(text, 4);
}

std::string four_chars(int32_t v) {
  char text[8] = {};
  int_to_text(v, text, 4);
  return std::string(text, 4);
}

std::string real4(float v) { return four_chars(v); }
std::string whole4(int32_t v) { return four_chars(v); }

// The scroll bars' point of position p of 0..1000 over lo..hi, truncated.
int32_t scroll_value(int32_t p, int32_t lo, int32_t hi) {
  return int32_t(std::trunc(float(p) / 1000.0f * float(hi - lo) + float(lo)));
}
int32_t scroll_position(int32_t value, int32_t lo, int32_t hi) {
  if (hi <= lo) return 0;
  return int32_t(std::trunc(float(value - lo) * 1000.0f / float(hi - lo)));
}

// The spinners and scroll bars that stand for settings, each declared once
// for the opening, the control's own callback and its box.
const ControlStep<float> uv_step = {id_sorted_uv_spin,        id_sorted_uv_edit,             1,       100,
                                    &sorted_display_uv_scale, sorted_uv_scale_from_position, sorted_uv_scale_position,
                                    nullptr,                  real4};
const ControlStep<float> ms_step = {id_sorted_ms_spin,
                                    id_sorted_ms_edit,
                                    1,
                                    100,
                                    &sorted_display_ms_scale,
                                    sorted_ms_scale_from_position,
                                    sorted_ms_scale_position,
                                    [](float x) { return trunc_to_int(x / 5.0f + 0.5f); },
                                    real4};
const ControlStep<int32_t> axis_step = {id_sorted_axis_spin,          id_sorted_axis_edit, 0, 50,
                                        &sorted_display_voltage_axis, sorted_voltage_axis_from_position,
                                        sorted_voltage_axis_position, nullptr,             whole4};
const ControlStep<float> spacing_step = {id_sorted_spacing_spin,          id_sorted_spacing_edit,       1,       100,
                                         &sorted_display_channel_spacing, sorted_spacing_from_position,
                                         sorted_spacing_position,         nullptr,                      real4};
const ControlStep<int32_t> hscroll_step = {
    id_sorted_hscroll, 0, 0, 1000, &sorted_display_scroll[0],
    [](int32_t p) { return scroll_value(p, site_x_min, site_x_max); },
    [](int32_t v) { return scroll_position(v, site_x_min, site_x_max); }};
const ControlStep<int32_t> vscroll_step = {
    id_sorted_vscroll, 0, 0, 1000, &sorted_display_scroll[1],
    [](int32_t p) { return scroll_value(p, site_y_min, site_y_max); },
    [](int32_t v) { return scroll_position(v, site_y_min, site_y_max); }};

// The image and the window of unit 46, sized to each other (the state
// held for reading).
void draw_window() {
  if (!platform::unit_is_open(event_display_unit)) {
    int32_t w = window_layout.sorted_win_width, h = window_layout.sorted_win_height;
    open_event_display_window(w, h);
  }
  set_active_graphics_unit(event_display_unit);
  image_init_unless_sized(window_layout.sorted_win_width, window_layout.sorted_win_height);
  redraw_sorted_display();
}

// The window drawn again from the settings: at once while the state can
// be read, else as soon as it is free (the newest drawing counts).
void redraw(Dialog& d) {
  set_setting(sorted_display_show_scalebar, d.get_logical(id_sorted_scalebar));
  draw_from_sorting_state(&d, [] { draw_window(); });
}

void show_scales(Dialog& d) {
  for (const ControlStep<float>* c : {&uv_step, &ms_step, &spacing_step}) {
    place_control(d, *c);
    show_setting(d, *c);
  }
  place_control(d, axis_step);
  show_setting(d, axis_step);
}

// A scale spinner moved: the setting, its box, the redraw, and Autoscale off.
void scale_spun(Dialog& d, int id, int) {
  switch (id) {
    case id_sorted_uv_spin: take_position(d, uv_step); break;
    case id_sorted_ms_spin:
      take_position(d, ms_step);
      set_sorted_display_fits_window();
      break;
    case id_sorted_axis_spin: take_position(d, axis_step); break;
    default: take_position(d, spacing_step); break;
  }
  set_setting(sorted_display_autoscale, false);
  d.set_logical(id_sorted_autoscale, false);
  redraw(d);
}

// A number typed into one of the six boxes: the first number, when the
// position it gives its spinner lies in the spinner's range, is taken as
// typed; anything else is not.
void box_edited(Dialog& d, int id, int) {
  int32_t p = 0;
  float v = 0.0f;
  switch (id) {
    case id_sorted_thickness_edit:
      if (!typed_integer(d, id, first_whole(1, 5), p)) return;
      set_setting(sorted_display_line_thickness, p);
      d.set_int(id_sorted_thickness_spin, p);
      break;
    case id_sorted_events_edit:
      if (!typed_integer(d, id, first_whole(1, 50), p)) return;
      set_setting(sorted_display_events_shown, p);
      d.set_int(id_sorted_events_spin, p);
      break;
    case id_sorted_uv_edit: {
      // Taken when trunc(7 log2(5 v) + 50) lies in 1..100.
      const TypedRange scales = step_range([](float x) { return float(sorted_uv_scale_position(x)); }, 1.0, 100.0,
                                           sorted_uv_scale_from_position(1), sorted_uv_scale_from_position(101));
      if (!typed_number(d, id, first_of(scales), v)) return;
      take_typed(d, uv_step, v);
      break;
    }
    case id_sorted_ms_edit: {
      // Taken when trunc(v / 5 + 0.5) lies in 1..100.
      if (!typed_number(d, id, first_of(step_range(ms_step.typed, 1.0, 100.0, 2.5f, 502.5f)), v)) return;
      take_typed(d, ms_step, v);
      break;
    }
    case id_sorted_axis_edit:
      // Positions trunc(v / 10) of 1..50.
      if (!typed_integer(d, id, first_whole(10, 509), p)) return;
      take_typed(d, axis_step, p);
      break;
    case id_sorted_spacing_edit: {
      // Taken when trunc(10 v) lies in 1..100.
      auto step = [](float x) { return float(sorted_spacing_position(x)); };
      if (!typed_number(d, id, first_of(step_range(step, 1.0, 100.0, 0.1f, 10.1f)), v)) return;
      take_typed(d, spacing_step, v);
      break;
    }
    default: return;
  }
  redraw(d);
}

// A scroll bar moved: its coordinate of the scroll point. The other bar,
// and one that stands where the point puts it, leave the point as it is
// (a pan of the window puts it between two of the bars' steps).
void scroll_moved(Dialog& d, int, int) {
  take_moved_position(d, hscroll_step);
  take_moved_position(d, vscroll_step);
  redraw(d);
}

// What the dialog shows of the settings that the wheel and a pan of the
// window change while it is open (or a dialog opened over it): the
// scales' boxes with the values as they are, the up-downs and the scroll
// bars where those values put them, and Autoscale, which the wheel turns
// off.
void follow_window_changes(FollowedValues& followed, Dialog& d) {
  Dialog* dp = &d;
  followed.follow([dp] { show_scales(*dp); }, sorted_display_uv_scale, sorted_display_ms_scale,
                  sorted_display_channel_spacing, sorted_display_voltage_axis);
  followed.follow([dp] { dp->set_logical(id_sorted_autoscale, sorted_display_autoscale); }, sorted_display_autoscale);
  followed.follow(
      [dp] {
        place_control(*dp, hscroll_step);
        place_control(*dp, vscroll_step);
      },
      sorted_display_scroll);
}

}  // namespace

float sorted_uv_scale_from_position(int32_t p) { return 0.2f * std::pow(2.0f, float(p - 50) / 7.0f); }
int32_t sorted_uv_scale_position(float v) {
  if (!(v > 0.0f)) return 0;
  return int32_t(std::trunc(std::clamp(7.0f * std::log2(5.0f * v) + 50.0f, -1.0e9f, 1.0e9f)));
}
float sorted_ms_scale_from_position(int32_t p) { return 5.0f * float(p); }
int32_t sorted_ms_scale_position(float v) { return int32_t(std::trunc(std::clamp(v / 5.0f, -1.0e9f, 1.0e9f))); }
int32_t sorted_voltage_axis_from_position(int32_t p) { return 10 * p; }
int32_t sorted_voltage_axis_position(int32_t v) { return v / 10; }
float sorted_spacing_from_position(int32_t p) { return float(p) / 10.0f; }
int32_t sorted_spacing_position(float v) { return int32_t(std::trunc(std::clamp(10.0f * v, -1.0e9f, 1.0e9f))); }

void set_sorted_display_fits_window() {
  display_fits_window =
      trunc_to_int(float(site_x_max - site_x_min) * sorted_display_channel_spacing + 50.0f +
                   (template_window_end_ms - template_window_start_ms) * sorted_display_ms_scale) <=
      window_layout.sorted_win_width;
}

void autoscale_sorted_display() {
  const float d = template_window_end_ms - template_window_start_ms;
  const float g = uv_per_bit;
  // Widths and heights saturate, and every scale and the axis are held
  // within their settings' ranges: at an extreme µV per bit the peak is far
  // beyond what a 32-bit count holds.
  // 1. One waveform 100 to 150 pixels wide.
  int32_t w = trunc_to_int(sorted_display_ms_scale * d + 0.5f);
  if ((w < 100 || w > 150) && d > 0.0f) {
    sorted_display_ms_scale = float(held_in_setting_range("sorted_display_ms_scale", 150.0 / double(d)));
    w = trunc_to_int(d * sorted_display_ms_scale + 0.5f);
  }
  // 2. The largest template peak on the clusters' centre channels, µV.
  float M = 0.0f;
  for (int32_t k = 1; k <= std::min(n_clusters, 4000); ++k) {
    if (!template_channels.allocated() || n_template_channels[k] < 1) continue;
    const int32_t c = template_channels(k, 1);
    if (c < 1 || c > n_channels) continue;
    M = std::max({M, std::fabs(g * template_channel_max(k, c)), std::fabs(g * template_channel_min(k, c))});
  }
  // 3. The voltage axis.
  if (M == 0.0f) {
    M = float(sorted_display_voltage_axis);
  } else if (M > 10.0f) {
    // One step of 50 (or 10) µV below the peak's whole number of steps.
    const int64_t step = M > 100.0f ? 50 : 10;
    const int64_t axis = int64_t(trunc_to_int(M / float(step))) * step - step;
    sorted_display_voltage_axis = int32_t(held_in_setting_range("sorted_display_voltage_axis", double(axis)));
  } else {
    sorted_display_voltage_axis = 10;
  }
  // 4. One waveform 100 to 150 pixels high.
  int32_t h = trunc_to_int(sorted_display_uv_scale * 2.0f * M);
  if ((h < 100 || h > 150) && M > 0.0f) {
    sorted_display_uv_scale = float(held_in_setting_range("sorted_display_uv_scale", 150.0 / (2.0 * double(M))));
    h = trunc_to_int(2.0f * M * sorted_display_uv_scale);
  }
  // 5. The closest pair of channels (the first found wins a tie).
  float dmin = 10000.0f;
  int32_t a = 0, b = 0;
  for (int32_t i = 1; i <= n_channels; ++i)
    for (int32_t j = i + 1; j <= n_channels; ++j) {
      const float dist = channel_distance(i, j);
      if (dist < 10000.0f && dist < dmin) dmin = dist, a = i, b = j;
    }
  // 6. That pair 1.2 waveform sizes apart. Without such a pair, or with two
  // channels at one place, the spacing stays as it was.
  if (a == 0 || !(dmin > 0.0f)) return;
  const float ax = std::fabs(float(channel_xy[a].x - channel_xy[b].x));
  const float ay = std::fabs(float(channel_xy[a].y - channel_xy[b].y));
  const float r = std::sqrt(ax * ax + ay * ay);
  if (!(r > 0.0f)) return;
  sorted_display_channel_spacing = float(held_in_setting_range(
      "sorted_display_channel_spacing", std::trunc(2.0f * (float(w / 2) + float(h / 2 - w / 2) * ay / r)) * 1.2f / dmin));
}

void sorted_waveforms_dialog() {
  if (require_recording_data() || require_clusters()) return;
  // The scales and the first picture are made from the state as it is
  // now; the dialog waits for the user with the state free.
  // Taken before the dialog counts as open: an opening refused while
  // running work keeps the state is no dialog over the one under it.
  StateForCommand state(for_reading, "display the sorted waveforms", "Display sorted waveforms");
  if (state.refused()) return;
  OpenDialog open(144, "Display sorted waveforms");
  if (open.refused()) return;
  {
    SettingsEdit guard;
    fill_sorted_event_picks();
    if (sorted_display_autoscale) autoscale_sorted_display();
    set_sorted_display_fits_window();
  }
  int32_t w = window_layout.sorted_win_width, h = window_layout.sorted_win_height;
  open_event_display_window(w, h);
  set_active_graphics_unit(event_display_unit);
  image_init(window_layout.sorted_win_width, window_layout.sorted_win_height);

  Dialog d;
  if (!d.init(144)) return;
  const StateFreeActionsOwner drawings(&d);
  FollowedValues followed;
  d.set_items(id_sorted_channels, {"Centre channel", "Nearest neighbours", "Template channels", "All channels"});
  d.set_int(id_sorted_channels, std::clamp(sorted_display_channels, 1, 4));
  d.set_range(id_sorted_events_spin, 1, 50);
  d.set_int(id_sorted_events_spin, std::clamp(sorted_display_events_shown, 1, 50));
  d.set_text(id_sorted_events_edit, std::to_string(std::clamp(sorted_display_events_shown, 1, 50)));
  d.set_range(id_sorted_thickness_spin, 1, 5);
  d.set_int(id_sorted_thickness_spin, std::clamp(sorted_display_line_thickness, 1, 5));
  d.set_text(id_sorted_thickness_edit, std::to_string(std::clamp(sorted_display_line_thickness, 1, 5)));
  d.set_range(id_sorted_uv_spin, 1, 100);
  d.set_range(id_sorted_ms_spin, 1, 100);
  d.set_range(id_sorted_axis_spin, 0, 50);
  d.set_range(id_sorted_spacing_spin, 1, 100);
  show_scales(d);
  d.set_logical(id_sorted_templates, !sorted_display_show_events);
  d.set_logical(id_sorted_events, sorted_display_show_events);
  d.set_logical(id_sorted_white, sorted_display_white_background);
  d.set_logical(id_sorted_axes, sorted_display_show_axes);
  d.set_logical(id_sorted_scalebar, sorted_display_show_scalebar);
  d.set_logical(id_sorted_channel_numbers, sorted_display_show_channel_numbers);
  d.set_logical(id_sorted_cluster_numbers, sorted_display_show_cluster_numbers);
  d.set_logical(id_sorted_autoscale, sorted_display_autoscale);

  // The scroll point, drawn at the window's top centre: channel 1 on the
  // first opening in a run, and again when a point left from another
  // layout lies outside this one.
  const auto [X, Y] = sorted_display_scroll;
  if (sorted_display_first_open || X < site_x_min || X > site_x_max || Y < site_y_min || Y > site_y_max) {
    SettingsEdit guard;
    sorted_display_scroll = {channel_xy[1].x, channel_xy[1].y};
    sorted_display_first_open = false;
  }
  place_control(d, hscroll_step);
  place_control(d, vscroll_step);

  auto radio = [](Dialog& dlg, int, int) {
    {
      SettingsEdit guard;
      sorted_display_show_events = dlg.get_logical(id_sorted_events);
      if (sorted_display_show_events) {
        sorted_display_line_thickness = 1;
        dlg.set_int(id_sorted_thickness_spin, 1);
        dlg.set_text(id_sorted_thickness_edit, "1");
      }
    }
    redraw(dlg);
  };
  d.set_callback(id_sorted_templates, radio);
  d.set_callback(id_sorted_events, radio);
  d.set_callback(id_sorted_events_spin, [](Dialog& dlg, int, int) {
    set_setting(sorted_display_events_shown, std::clamp(dlg.get_int(id_sorted_events_spin), 1, 50));
    dlg.set_text(id_sorted_events_edit, std::to_string(sorted_display_events_shown));
    redraw(dlg);
  });
  d.set_callback(id_sorted_thickness_spin, [](Dialog& dlg, int, int) {
    set_setting(sorted_display_line_thickness, std::clamp(dlg.get_int(id_sorted_thickness_spin), 1, 5));
    dlg.set_text(id_sorted_thickness_edit, std::to_string(sorted_display_line_thickness));
    redraw(dlg);
  });
  d.set_callback(id_sorted_channels, [](Dialog& dlg, int, int) {
    set_setting(sorted_display_channels, std::clamp(dlg.get_int(id_sorted_channels), 1, 4));
    redraw(dlg);
  });
  for (int id : {id_sorted_uv_spin, id_sorted_ms_spin, id_sorted_axis_spin, id_sorted_spacing_spin})
    d.set_callback(id, scale_spun);
  for (int id : {id_sorted_events_edit, id_sorted_thickness_edit, id_sorted_uv_edit, id_sorted_ms_edit,
                 id_sorted_axis_edit, id_sorted_spacing_edit})
    d.set_callback(id, box_edited);
  auto check = [](bool& setting) {
    return [&setting](Dialog& dlg, int id, int) {
      set_setting(setting, dlg.get_logical(id));
      redraw(dlg);
    };
  };
  d.set_callback(id_sorted_white, check(sorted_display_white_background));
  d.set_callback(id_sorted_axes, check(sorted_display_show_axes));
  d.set_callback(id_sorted_scalebar, check(sorted_display_show_scalebar));
  d.set_callback(id_sorted_channel_numbers, check(sorted_display_show_channel_numbers));
  d.set_callback(id_sorted_cluster_numbers, check(sorted_display_show_cluster_numbers));
  d.set_callback(id_sorted_autoscale, [](Dialog& dlg, int, int) {
    set_setting(sorted_display_autoscale, dlg.get_logical(id_sorted_autoscale));
    if (!sorted_display_autoscale) {
      redraw(dlg);
      return;
    }
    // The scales come from the templates: worked out with the picture.
    set_setting(sorted_display_show_scalebar, dlg.get_logical(id_sorted_scalebar));
    Dialog* dp = &dlg;
    draw_from_sorting_state(dp, 1, [dp] {
      {
        SettingsEdit guard;
        autoscale_sorted_display();
      }
      show_scales(*dp);
      draw_window();
    });
  });
  d.set_callback(id_sorted_shuffle, [](Dialog& dlg, int, int) {
    {
      SettingsEdit guard;
      fill_sorted_event_picks();
    }
    redraw(dlg);
  });
  d.set_callback(id_sorted_hscroll, scroll_moved);
  d.set_callback(id_sorted_vscroll, scroll_moved);
  set_setting(sorted_display_show_scalebar, d.get_logical(id_sorted_scalebar));
  follow_window_changes(followed, d);
  draw_window();
  state.unlock();
  // Drawn again when a dialog opened over this one from a window closes:
  // the clusters may have changed.
  Dialog* dp = &d;
  // Every choice is a step that keeps its order while the state is busy (a
  // scale set after Autoscale stays set), the picture drawn from the state
  // read; while running work changes values in place only, the choices are
  // taken at once and the window drawn again once it has ended.
  DialogSteps steps(d, &d, "Sorted waveforms");
  steps.take_all_but({}, StateUse::reading);
  steps.redraw_after_in_place([] { draw_window(); });
  open.on_resume([dp](const DialogChanges&) { redraw(*dp); });
  d.run_modal();
}
