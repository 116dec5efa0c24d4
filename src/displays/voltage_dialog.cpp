// The Voltage Waveform Display dialog's opening and callbacks. The up-down
// controls map exponentially onto the scales (five time-scale steps double
// it; seven voltage-scale steps double it); the trackbar maps 1..270 onto
// the record. Typed numbers count only when the text parses into exactly
// one number; anything else is ignored without a redraw.
//
// The dialog reads the voltage record and the event list, which running
// work (Autosort holds the state for its whole run; detection grows the
// event list) may reallocate or free: it opens with the state held for
// reading, and each control's action (a redraw, a jump to an event) is a
// step of the dialog, taken at once when the state can be read, else as
// soon as it is free, every one in the order taken with the controls as
// they were then (a Go starts where the jump before it left the display).
// The settings the actions change are changed under the settings guard.
#include "displays/voltage_dialog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/proto_event_state.h"
#include "displays/display_colours.h"
#include "core/display_settings.h"
#include "displays/voltage_record.h"
#include "displays/voltage_traces.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "core/command_guards.h"
#include "core/followed_values.h"
#include "core/open_dialogs.h"
#include "core/control_steps.h"
#include "core/dialog_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"
#include "core/recording_model.h"
#include "core/setting_ranges.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"

namespace {

using platform::Dialog;

// The owner of the drawing made as the dialog closes.
const char voltage_dialog_closing = 0;

// How the cluster box reads a number among n clusters.
TypedWhole cluster_box_rule(int32_t n) { return whole_of_number_in(1, n); }

// A start limited to 1..hi (1 when the record is shorter than hi allows).
int32_t limit_start(int64_t s, int64_t hi) { return int32_t(std::max<int64_t>(1, std::min(s, hi))); }

int32_t win_width() { return window_layout.voltage_win_width; }
int32_t win_height() { return window_layout.voltage_win_height; }

void set_spin_with_buddy(Dialog& d, int spin, int edit, int32_t v) {
  d.set_int(spin, v);
  d.set_text(edit, std::to_string(v));
}

void set_trackbar(Dialog& d) {
  voltage_trackbar_position = trackbar_position_of_start(voltage_display_start);
  d.set_int(id_vd_position_trackbar, voltage_trackbar_position);
}

void write_start_index(Dialog& d) { d.set_text(id_vd_index_edit, int_text(voltage_display_start, 9)); }

// The spacing in its box as it is, its up-down at it within 1..500 (the
// wheel spaces the traces up to 100000 pixels apart).
void show_spacing(Dialog& d) {
  voltage_channel_spacing = std::max(voltage_channel_spacing, 1);
  d.set_int_in_range(id_vd_spacing_spin, voltage_channel_spacing);
  d.set_text(id_vd_spacing_edit, std::to_string(voltage_channel_spacing));
}

void set_time_scale_from_spin(Dialog& d) {
  voltage_time_scale = time_scale_from_position(d.get_int(id_vd_time_scale_spin));
  d.set_text(id_vd_time_scale_edit, real_text(voltage_time_scale, 5));
}

// Where the channel scroll bar opens: at the position whose offset is the
// traces' offset in use, when there is one (so a scroll the bar made comes
// back as it was left, whatever the spacing), otherwise at the first
// visible row.
// The refresh step's offset of the traces is spacing - (q - 1) x spacing +
// 20 at position q.
int32_t channel_scroll_position() {
  const int64_t sp = voltage_channel_spacing, from_top = sp + 20 - int64_t(voltage_trace_offset);
  if (sp >= 1 && from_top >= 0 && from_top % sp == 0 && from_top / sp + 1 <= int64_t(n_channels) + 9)
    return int32_t(from_top / sp + 1);
  find_first_visible_channel();
  return voltage_first_channel;
}

int32_t centre_channel_of(int32_t k) {
  if (k < 1 || k > max_cluster_capacity || !template_channels.allocated()) return 0;
  return template_channels(k, 1);
}

// First step of every jump to an event: the channel's row near the middle.
void centre_on_channel(Dialog& d, int32_t channel) {
  int32_t sp = std::max(voltage_channel_spacing, 1);
  int32_t rows = (win_height() - 20) / sp;
  int32_t r = display_row_of_channel(channel);
  if (r == 0) return;
  voltage_first_channel = std::max(r - rows / 2, 1);
  d.set_int(id_vd_channel_scroll, voltage_first_channel);
  // The offset the bar stands for, which the refresh step keeps.
  voltage_trace_offset = voltage_channel_spacing - (voltage_first_channel - 1) * voltage_channel_spacing + 20;
}

std::string minutes_text() {
  if (!event_times_from_time_stamps()) {
    if (sampling_frequency <= 0) return real_text(0.0f, 8);
    return real_text(float(voltage_display_start) / float(sampling_frequency) / 60.0f, 8);
  }
  if (electrode_type == 4 && n_tetrodes == 1) {
    float minutes = 0.0f;
    if (samples_per_event > 0 && timestamp_map.allocated()) {
      int64_t k = (int64_t(voltage_display_start) - 100) / (2 * int64_t(samples_per_event)) + 1;
      if (k >= 1) {
        // A position past the last record shows the last record's time.
        k = std::min<int64_t>(k, timestamp_map.upper(0));
        if (timestamp_map.lower(1) <= 1 && timestamp_map.upper(1) >= 1)
          minutes = float(double(timestamp_map(k, 1)) / 6.0e7);
      }
    }
    return real_text(minutes, 8);
  }
  return "multiple";
}

// The dialog draws into the voltage record's window: closed by its close
// box while the dialog is open, it is opened again for the dialog's next
// drawing, as the dialog's opening opens it.
void open_window_again() {
  if (platform::unit_is_open(voltage_unit)) return;
  int32_t w = win_width(), h = win_height();
  open_voltage_window(w, h);
  set_window_title(voltage_unit, recording_file_path);
  image_init(win_width(), win_height());
}

void redraw_window() {
  open_window_again();
  int32_t first = 0, n = 0;
  draw_voltage_window(first, n);
}

}  // namespace

float voltage_scale_from_position(int32_t p) { return 0.2f * std::pow(1.104089f, float(p - 50)); }

float time_scale_from_position(int32_t p) {
  // Below position 370 the power is no normal single (0 or a denormal) and
  // above 1639 it is infinite: the scale is held to the setting's range, the
  // smallest normal single to the largest, which the settings files read
  // back.
  return float(held_in_setting_range("voltage_time_scale", double(std::pow(1.1486983f, float(p - 1000)))));
}

int32_t start_of_trackbar_position(int32_t p) {
  const int32_t s = int32_t(double(p - 1) / 269.0 * double(n_samples) + 1.0);
  return limit_start(s, int64_t(n_samples) - win_width());
}

namespace {

// The rules' positions, before the controls' ranges limit them.
int32_t voltage_scale_rule(float s) {
  if (!(s > 0.0f)) return 1;
  return trunc_to_int((std::log(s) - (-1.609438f)) / 0.09902101f + 50.0f);
}

int32_t time_scale_rule(float t) {
  if (!(t > 0.0f)) return 1;
  return trunc_to_int(std::log(t) / 0.13862942f + 1000.0f);
}

// The record's start in whole samples grows with the record: the trackbar's
// rule is worked in double precision.
int32_t trackbar_rule(int32_t start) {
  if (n_samples <= 0) return 1;
  return trunc_to_int(269.0 * double(start - 1) / double(n_samples)) + 1;
}

std::string text4(float v) { return real_text(v, 4); }
std::string text5(float v) { return real_text(v, 5); }

// The dialog's controls that stand for a setting.
const ControlStep<float> voltage_scale_control = {id_vd_voltage_scale_spin, id_vd_voltage_scale_edit, 1, 100,
                                                  &voltage_display_scale, voltage_scale_from_position,
                                                  voltage_scale_rule, nullptr, text4};
const ControlStep<float> time_scale_control = {id_vd_time_scale_spin, id_vd_time_scale_edit, 1, 2000,
                                               &voltage_time_scale, time_scale_from_position, time_scale_rule,
                                               nullptr, text5};
const ControlStep<int32_t> trackbar_control = {id_vd_position_trackbar, 0, 1, 270, &voltage_display_start,
                                               start_of_trackbar_position, trackbar_rule};

// The time scale from its up-down when the user moved the up-down, and in
// any case written into its box.
void take_moved_time_scale(Dialog& d) {
  take_moved_position(d, time_scale_control);
  show_setting(d, time_scale_control);
}

}  // namespace

int32_t voltage_scale_position(float s) { return kept_position(voltage_scale_control, s); }
int32_t time_scale_position(float t) { return kept_position(time_scale_control, t); }
int32_t trackbar_position_of_start(int32_t start) { return kept_position(trackbar_control, start); }

void refresh_voltage_display(Dialog& d, int, int) {
  show_proto_events = d.get_logical(id_vd_proto_events);
  show_events = d.get_logical(id_vd_events);
  show_cluster_colours = d.get_logical(id_vd_cluster_colours);
  show_cluster_numbers = d.get_logical(id_vd_cluster_numbers);
  show_msec_grid = d.get_logical(id_vd_msec_grid);
  show_template_channel = d.get_logical(id_vd_template_channel);
  reverse_contrast = d.get_logical(id_vd_reverse_contrast);
  voltage_grey_scale = d.get_logical(id_vd_grey_scale);
  // The time scale, the spacing and the traces' offset from their
  // controls when the user moved them: a control that stands where its
  // setting puts it leaves the setting as it is (a wheel zoom or a drag of
  // the window, or a typed scale, between two of its steps or beyond its
  // range).
  const bool offset_at_bar = d.get_int(id_vd_channel_scroll) == channel_scroll_position();
  take_moved_time_scale(d);
  const int32_t spin = std::clamp(d.get_int(id_vd_spacing_spin), 1, 500);
  const bool spacing_moved = spin != std::clamp(voltage_channel_spacing, 1, 500);
  if (spacing_moved) voltage_channel_spacing = spin;
  if (spacing_moved || !offset_at_bar) {
    int32_t q = d.get_int(id_vd_channel_scroll);
    voltage_trace_offset = voltage_channel_spacing - (q - 1) * voltage_channel_spacing + 20;
  }
  open_window_again();
  int32_t first = 0, n = 0;
  draw_voltage_window(first, n);
  d.set_text(id_vd_first_shown, int_text(first, 8));
  d.set_text(id_vd_last_shown, int_text(first + n - 1, 8));
  d.set_text(id_vd_minutes, minutes_text());
}

void voltage_scale_spin_changed(Dialog& d, int, int) {
  take_position(d, voltage_scale_control);
  refresh_voltage_display(d, id_vd_voltage_scale_spin, platform::callback_changed);
}

// The dialog's write of the current cluster, while it is open, and the
// cluster an action chose (0: none).
DeferredStateChange* g_current_change = nullptr;
int32_t g_chosen_cluster = 0;

// The cluster the dialog's up-down holds becomes current: noted by the
// action (under the settings guard, which takes nothing else) and made
// current after it (make_chosen_cluster_current).
void make_cluster_current(int32_t k) {
  if (k < 1 || k > n_clusters) return;
  if (g_current_change) {
    g_chosen_cluster = k;
    return;
  }
  // The callbacks run outside the dialog's own run (its set-up alone):
  // made current with the state held for writing, as soon as it is free.
  run_when_state_free(&g_chosen_cluster, 0, [k] {
    if (k >= 1 && k <= n_clusters) set_setting(current_cluster, k);
  });
}

// The next event of the cluster the up-down holds.
void cluster_navigation(Dialog& d) {
  int32_t k = d.get_int(id_vd_cluster_spin);
  int32_t centre = centre_channel_of(k);
  centre_on_channel(d, centre);
  int64_t a = std::max<int64_t>(int64_t(voltage_display_start) + voltage_event_lead + 1, 0);
  int64_t found = 0;
  for (int64_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == k && event_time[i] > a) {
      found = i;
      break;
    }
  int64_t start = found ? int64_t(event_time[found]) - voltage_event_lead : int64_t(n_samples) - 50;
  start = std::min<int64_t>(start, int64_t(n_samples) - voltage_event_lead);
  voltage_display_start = limit_start(start, start);
  set_trackbar(d);
  mark_selected_event = true;
  marked_sample = voltage_display_start;
  marked_channel = centre;
  refresh_voltage_display(d, id_vd_go_to_cluster_event, platform::callback_clicked);
  if (found) {
    d.set_text(id_vd_event_edit, int_text(int32_t(found), 8));
    d.set_text(id_vd_index_edit, int_text(event_time[found], 9));
  } else {
    d.set_text(id_vd_event_edit, "");
    d.set_text(id_vd_index_edit, "");
  }
}

void channel_navigation(Dialog& d, int32_t channel) {
  centre_on_channel(d, channel);
  int64_t a = std::max<int64_t>(int64_t(voltage_display_start) + voltage_event_lead + 1, 0);
  int64_t found = 0, last = 0;
  for (int64_t i = 1; i <= n_events; ++i) {
    if (event_channel[i] != channel) continue;
    last = i;
    if (event_time[i] > a) {
      found = i;
      break;
    }
  }
  if (!found) found = last;  // no wrap: the channel's last event again
  int64_t start;
  if (found) {
    start = int64_t(event_time[found]) - voltage_event_lead;
    if (start >= int64_t(n_samples) - 50) start = int64_t(n_samples) - voltage_event_lead;
  } else {
    start = int64_t(n_samples) - voltage_event_lead;
  }
  voltage_display_start = limit_start(start, start);
  set_trackbar(d);
  mark_selected_event = true;
  marked_sample = voltage_display_start;
  marked_channel = channel;
  refresh_voltage_display(d, id_vd_go_to_channel_event, platform::callback_clicked);
  if (found) {
    d.set_text(id_vd_event_edit, int_text(int32_t(found), 8));
    d.set_text(id_vd_index_edit, int_text(event_time[found], 9));
  } else {
    d.set_text(id_vd_event_edit, "");
    d.set_text(id_vd_index_edit, "");
  }
}

// Typed values, each within the range its setting allows, so that no typed
// value reaches a conversion it does not fit.
void voltage_dialog_edit_changed(Dialog& d, int id, int) {
  float v = 0.0f;
  int32_t k = 0;
  switch (id) {
    case id_vd_voltage_scale_edit:
      // Any scale above 0; the traces of a large one run off the window.
      if (!typed_number(d, id, typed_range_unbounded(0.0, true), v)) return;
      take_typed(d, voltage_scale_control, v);
      redraw_window();
      break;
    case id_vd_time_scale_edit:
      // Any scale above 0 (the next refresh takes the up-down's again).
      if (!typed_number(d, id, typed_range_unbounded(0.0, true), v)) return;
      take_typed(d, time_scale_control, v);
      redraw_window();
      break;
    case id_vd_spacing_edit:
      // Any number: its whole part, limited to 1..500.
      if (!typed_integer_limited(d, id, 1, 500, k)) return;
      voltage_channel_spacing = k;
      d.set_int(id_vd_spacing_spin, voltage_channel_spacing);
      redraw_window();
      break;
    case id_vd_cluster_edit:
      // A number from 1 to the cluster count (4.5 of 4 clusters is not),
      // its whole part the cluster; nothing to choose from without clusters.
      if (!typed_integer(d, id, cluster_box_rule(n_clusters), k)) return;
      d.set_int(id_vd_cluster_spin, k);
      make_cluster_current(k);
      cluster_navigation(d);
      break;
    case id_vd_channel_edit:
      if (!typed_number(d, id, typed_range(1.0, double(n_channels)), v)) return;
      k = trunc_to_int(v);
      note_used_value(d, id, v, k, std::to_string(k));
      d.set_int(id_vd_channel_spin, k);
      channel_navigation(d, k);
      break;
    default: break;
  }
}

void go_to_next_cluster_event(Dialog& d, int, int) {
  make_cluster_current(d.get_int(id_vd_cluster_spin));
  cluster_navigation(d);
}

void go_to_next_channel_event(Dialog& d, int, int) {
  int32_t c = d.get_int(id_vd_channel_spin);
  if (c < 1 || c > n_channels) return;
  channel_navigation(d, c);
}

void go_to_event(Dialog& d, int, int) {
  int32_t n = 0;
  if (!typed_integer(d, id_vd_event_edit, 1, n_events, n)) return;
  int32_t channel = event_channel[n];
  centre_on_channel(d, channel);
  marked_sample = std::max(event_time[n] - voltage_event_lead, 0);
  voltage_display_start = limit_start(marked_sample, int64_t(n_samples) - win_width());
  set_trackbar(d);
  mark_selected_event = true;
  marked_channel = channel;
  d.set_text(id_vd_index_edit, int_text(event_time[n], 9));
  if (event_cluster[n] > 0) set_spin_with_buddy(d, id_vd_cluster_spin, id_vd_cluster_edit, event_cluster[n]);
  set_spin_with_buddy(d, id_vd_channel_spin, id_vd_channel_edit, channel);
  refresh_voltage_display(d, id_vd_go_to_event, platform::callback_clicked);
}

void go_to_sample_index(Dialog& d, int, int) {
  int32_t i = 0;
  if (!typed_integer(d, id_vd_index_edit, 51, n_samples - 1, i)) return;
  voltage_display_start = limit_start(i - voltage_event_lead, int64_t(n_samples) - 250);
  set_trackbar(d);
  mark_selected_event = false;
  refresh_voltage_display(d, id_vd_go_to_index, platform::callback_clicked);
}

void voltage_trackbar_moved(Dialog& d, int, int) {
  voltage_trackbar_position = d.get_int(id_vd_position_trackbar);
  take_position(d, trackbar_control);
  write_start_index(d);
  refresh_voltage_display(d, id_vd_position_trackbar, platform::callback_changed);
}

namespace {
void nudge(Dialog& d, int id, bool coarse) {
  int32_t p = d.get_int(id);
  d.set_int(id, 0);
  take_moved_time_scale(d);
  if (p != 0) {
    // A click moves the start by the whole samples of the step, the same
    // number either way, so a left click undoes a right one. The scale of
    // an up-down step is a rounded power (five steps give 1.9999998, not
    // 2): a step within a thousandth of a sample of a whole number is that
    // number (125 samples coarse and 10 fine at time scale 2).
    const double step = coarse ? 250.0 / double(voltage_time_scale) : 5.0 + 10.0 / double(voltage_time_scale);
    const int64_t samples = int64_t(std::floor(std::clamp(step, 0.0, 1.0e12) + 1.0e-3));
    const int64_t s = int64_t(voltage_display_start) + (p > 0 ? samples : -samples);
    const int64_t hi = coarse ? int64_t(n_samples) - 250 : int64_t(n_samples) - win_width();
    voltage_display_start = limit_start(s, hi);
  }
  set_trackbar(d);
  write_start_index(d);
  refresh_voltage_display(d, id, platform::callback_changed);
}
}  // namespace

void nudge_voltage_display_coarse(Dialog& d, int id, int) { nudge(d, id, true); }
void nudge_voltage_display_fine(Dialog& d, int id, int) { nudge(d, id, false); }

void init_voltage_dialog(Dialog& d) {
  voltage_display_start = limit_start(voltage_display_start, int64_t(n_samples) - win_width());
  d.set_int(id_vd_waveforms, voltage_grey_scale ? 0 : 1);
  d.set_int(id_vd_grey_scale, voltage_grey_scale ? 1 : 0);
  if (!proto_events_present) show_proto_events = false;
  d.set_logical(id_vd_proto_events, show_proto_events);
  d.set_enabled(id_vd_proto_events, proto_events_present);
  d.set_logical(id_vd_events, show_events);
  d.set_logical(id_vd_cluster_colours, show_cluster_colours);
  d.set_logical(id_vd_cluster_numbers, show_cluster_numbers);
  d.set_logical(id_vd_msec_grid, show_msec_grid);
  d.set_logical(id_vd_template_channel, show_template_channel);
  d.set_logical(id_vd_reverse_contrast, reverse_contrast);
  d.set_text(id_vd_event_edit, "");
  d.set_text(id_vd_index_edit, "");
  d.set_range(id_vd_channel_spin, 1, std::max(n_channels, 1));
  set_spin_with_buddy(d, id_vd_channel_spin, id_vd_channel_edit, 1);
  d.set_range(id_vd_cluster_spin, 1, std::max(n_clusters, 1));
  set_spin_with_buddy(d, id_vd_cluster_spin, id_vd_cluster_edit, std::clamp(current_cluster, 1, std::max(n_clusters, 1)));
  place_control(d, voltage_scale_control);
  show_setting(d, voltage_scale_control);
  place_control(d, time_scale_control);
  show_setting(d, time_scale_control);
  d.set_range(id_vd_spacing_spin, 1, 500);
  show_spacing(d);
  d.set_range(id_vd_position_trackbar, trackbar_control.lo, trackbar_control.hi);
  set_trackbar(d);
  d.set_text(id_vd_minutes, minutes_text());
  d.set_range(id_vd_coarse, -5, 5);
  d.set_int(id_vd_coarse, 0);
  d.set_range(id_vd_fine, -5, 5);
  d.set_int(id_vd_fine, 0);
  d.set_range(id_vd_channel_scroll, 1, n_channels + 9);
  d.set_int_in_range(id_vd_channel_scroll, channel_scroll_position());

  for (int id : {id_vd_waveforms, id_vd_grey_scale, id_vd_proto_events, id_vd_events, id_vd_cluster_colours,
                 id_vd_cluster_numbers, id_vd_msec_grid, id_vd_template_channel, id_vd_reverse_contrast,
                 id_vd_channel_scroll, id_vd_time_scale_spin, id_vd_spacing_spin})
    d.set_callback(id, refresh_voltage_display);
  d.set_callback(id_vd_go_to_event, go_to_event);
  d.set_callback(id_vd_event_edit, go_to_event);
  d.set_callback(id_vd_go_to_index, go_to_sample_index);
  d.set_callback(id_vd_index_edit, go_to_sample_index);
  d.set_callback(id_vd_go_to_channel_event, go_to_next_channel_event);
  d.set_callback(id_vd_go_to_cluster_event, go_to_next_cluster_event);
  for (int id : {id_vd_channel_edit, id_vd_cluster_edit, id_vd_voltage_scale_edit, id_vd_time_scale_edit,
                 id_vd_spacing_edit})
    d.set_callback(id, voltage_dialog_edit_changed);
  d.set_callback(id_vd_voltage_scale_spin, voltage_scale_spin_changed);
  d.set_callback(id_vd_position_trackbar, voltage_trackbar_moved);
  d.set_callback(id_vd_coarse, nudge_voltage_display_coarse);
  d.set_callback(id_vd_fine, nudge_voltage_display_fine);

  // Both scales become values of their up-downs' steps.
  set_time_scale_from_spin(d);
  voltage_scale_spin_changed(d, id_vd_voltage_scale_spin, platform::callback_changed);
}

namespace {

// A cluster an action chose becomes current, a change of the sorting
// state made once the state can be had for writing: the dialog's actions
// run with the state held for reading (a paused run lends it to readers
// only, and its steps read the current cluster), so the dialog goes to the
// cluster's events at once and the cluster becomes current as soon as the
// state is free.
void make_chosen_cluster_current() {
  const int32_t k = g_chosen_cluster;
  g_chosen_cluster = 0;
  if (!g_current_change || k == 0) return;
  g_current_change->make("cluster " + std::to_string(k) + " becomes the current cluster", [k] {
    if (k >= 1 && k <= n_clusters) set_setting(current_cluster, k);
  });
}

// Each control's callback a step of the dialog that reads the state (core/
// dialog_steps.h): taken at once while the state can be read, else in the
// order taken, with the controls as they were, as soon as it is free; with
// the settings guard held around what it changes (reading the state under
// the guard is allowed; the guard is taken after the state). A cluster it
// chose becomes current after it.
void take_steps(DialogSteps& steps, Dialog& d) {
  for (const platform::ControlTemplate& c : d.tmpl()->controls) {
    platform::DialogCallback cb = d.callback(c.id);
    if (!cb) continue;
    d.set_callback(c.id, [cb](Dialog& dd, int id, int type) {
      {
        SettingsEdit guard;
        cb(dd, id, type);
      }
      make_chosen_cluster_current();
    });
  }
  steps.take_all_but({}, StateUse::reading);
  // While running work changes values in place only (a filter), the steps
  // are taken at once and the record drawn again once the work has ended.
  Dialog* dp = &d;
  steps.redraw_after_in_place([dp] {
    SettingsEdit guard;
    refresh_voltage_display(*dp, id_vd_waveforms, platform::callback_changed);
  });
}

// A dialog opened over this one from a window has closed: the registry
// brought the cluster up-down up to date with what that dialog changed,
// and the record is drawn again (its colours follow the clusters).
void resume_voltage_dialog(Dialog& d) {
  Dialog* dp = &d;
  draw_from_sorting_state(dp, 0, [dp] {
    SettingsEdit guard;
    refresh_voltage_display(*dp, id_vd_waveforms, platform::callback_changed);
  });
}

// What the dialog shows of the settings that the wheel and a drag of the
// voltage record change while it is open: the boxes show the values as
// they are, the up-downs, the trackbar and the channel bar stand where
// those values put them, the position in minutes and the events drawn
// follow the record's start. (The cluster box changes only for what a
// dialog opened over this one changed: the registry of open dialogs
// brings it up to date when that dialog closes.)
void follow_window_changes(FollowedValues& followed, Dialog& d) {
  Dialog* dp = &d;
  followed.follow(
      [dp] {
        place_control(*dp, voltage_scale_control);
        show_setting(*dp, voltage_scale_control);
      },
      voltage_display_scale);
  followed.follow(
      [dp] {
        place_control(*dp, time_scale_control);
        show_setting(*dp, time_scale_control);
      },
      voltage_time_scale);
  followed.follow([dp] { show_spacing(*dp); }, voltage_channel_spacing);
  followed.follow([dp] { dp->set_int_in_range(id_vd_channel_scroll, channel_scroll_position()); },
                  voltage_channel_spacing, voltage_trace_offset);
  followed.follow(
      [dp] {
        set_trackbar(*dp);
        write_start_index(*dp);
        dp->set_text(id_vd_minutes, minutes_text());
      },
      voltage_display_start);
  followed.follow(
      [dp] {
        const auto [first, n] = voltage_events_drawn;
        dp->set_text(id_vd_first_shown, int_text(first, 8));
        dp->set_text(id_vd_last_shown, int_text(first + n - 1, 8));
      },
      voltage_events_drawn);
}

}  // namespace

void voltage_display_dialog() {
  if (require_recording_data()) return;
  // The first picture is made from the state as it is now; the dialog
  // waits for the user with the state free.
  // Taken before the dialog counts as open: an opening refused while
  // running work keeps the state is no dialog over the one under it.
  StateForCommand state(for_reading, "display the voltage record", "Voltage waveform display");
  if (state.refused()) return;
  OpenDialog open(id_voltage_dialog, "Voltage waveform display");
  if (open.refused()) return;
  mark_selected_event = false;
  int32_t w = window_layout.voltage_win_width, h = window_layout.voltage_win_height;
  open_voltage_window(w, h);
  set_window_title(voltage_unit, recording_file_path);
  image_init(window_layout.voltage_win_width, window_layout.voltage_win_height);
  image_clear(0xFFFFFF);
  Dialog d;
  if (!d.init(id_voltage_dialog)) {
    platform::run_log_write("Dialog template 101 is missing");
    return;
  }
  const StateFreeActionsOwner drawings(&d);
  DeferredStateChange current_change("Voltage waveform display");
  g_current_change = &current_change;
  struct ChangeGone {
    ~ChangeGone() { g_current_change = nullptr; }
  } change_gone;
  FollowedValues followed;
  {
    SettingsEdit guard;
    init_voltage_dialog(d);
  }
  follow_window_changes(followed, d);
  state.unlock();
  DialogSteps steps(d, &d, "Voltage waveform display");
  take_steps(steps, d);
  Dialog* dp = &d;
  open.shows_current_cluster(d, {id_vd_cluster_spin, id_vd_cluster_edit, {}, cluster_box_rule(n_clusters)}, "cluster");
  // The next event of the cluster shown is found from it; the other jumps
  // go to an event, a sample or a channel's event, whatever the cluster.
  open.presses_act_on_nothing_shown(d, {id_vd_go_to_event, id_vd_go_to_index, id_vd_go_to_channel_event, id_vd_exit, 2});
  open.on_resume([dp](const DialogChanges&) { resume_voltage_dialog(*dp); });
  d.run_modal();
  // The dialog's last callbacks may have drawn only part of the window (a
  // read-out, a ring): once it is closed the whole window is drawn afresh,
  // so that it shows one picture of the settings the dialog left.
  draw_from_sorting_state(&voltage_dialog_closing, [] { redraw_voltage_record(); });
}
