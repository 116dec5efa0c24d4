// File > Preferences (see preferences_dialog.h): the dialog's opening, the
// callbacks of its number fields, spins, lists and buttons, and what OK,
// Apply, Default and Cancel do to the settings.
#include "app/preferences_dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "analyses/correlogram_settings.h"
#include "app/default_settings.h"
#include "app/settings_files.h"
#include "core/cluster_arrays.h"
#include "core/colour_swatches.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/followed_values.h"
#include "core/message_log.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "core/control_steps.h"
#include "numerics/fixed_text.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"
#include "review/cluster_view_services.h"

int32_t preferences_window_choice = 1;
uint32_t swatch_custom_colours[16] = {};

namespace {

enum : int {
  id_ok = 1, id_cancel = 2,
  id_pc_scale = 1004, id_msec = 1005, id_uv = 1006, id_micron_x_spin = 1007, id_micron_x = 1009,
  id_micron_y_spin = 1011, id_default = 1014, id_autosave = 1018, id_window_list = 1023,
  id_micron_y = 1030, id_width = 1035, id_pc_scale_spin = 1036, id_height = 1056, id_axis = 1057,
  id_msec_spin = 1058, id_binwidth = 1060, id_apply = 1067, id_sticky = 1069, id_multi_threaded = 1072,
  id_autoscale_pc = 1074, id_edit_colour_1 = 1075, id_edit_delete_colour = 1085, id_binwidth_list = 1088,
  id_save_log = 1108, id_width_spin = 1113, id_height_spin = 1119, id_binwidth_spin = 1129,
  id_event_based = 1133, id_autoscale_voltage = 1135, id_axis_spin = 1137, id_edit_colour_4 = 1182,
  id_uv_spin = 1187, id_tell_new_cluster = 1194, id_verbose = 1196, id_center_pc = 1200,
  id_show_pca = 1202, id_edit_colour_2 = 1204, id_edit_colour_3 = 1220,
};

// The fixed colour the chooser opens on: red 64, green 190, blue 160.
constexpr uint32_t colour_chooser_start = 0x00A0BE40u;

const std::vector<std::string> autosave_choices = {"Never",        "every 1 min",   "every 2 mins",
                                                   "every 5 mins", "every 10 mins", "every 20 mins",
                                                   "every 30 mins", "every hour"};
const std::array<float, 9> autosave_minutes = {0.0f, 1.0e27f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 30.0f, 60.0f};
const std::vector<std::string> window_choices = {"View cluster waveforms",     "Compare cluster pairs",
                                                 "Principal components",      "Height vs time (SAT) plots",
                                                 "View sorted waveforms",     "Voltage record"};

// ------------------------------------------------------------------ number fields

enum class Shown { real4, whole4, real5 };
enum class Redraw { waveforms, pc_window, none };

// One number field with its spin (its entry of the shared form: the spin's
// range at opening, the value of a position, the position of a value and
// the position a typed value gives, in single precision), how the field
// shows the setting and what a change redraws.
struct ScaleField {
  ControlStep<float> step;
  Shown shown;
  Redraw redraw;
};

const std::array<ScaleField, 6>& scale_fields() {
  static const std::array<ScaleField, 6> fields = {{
      {{id_micron_x_spin, id_micron_x, 1, 100, &pixels_per_micron_x, fraction_value<10>, fraction_position<10>, fraction_nearest<10>}, Shown::real4, Redraw::waveforms},
      {{id_micron_y_spin, id_micron_y, 1, 100, &pixels_per_micron_y, fraction_value<10>, fraction_position<10>, fraction_nearest<10>}, Shown::real4, Redraw::waveforms},
      {{id_pc_scale_spin, id_pc_scale, 1, 32000, &pc_display_scale, fraction_value<20>, fraction_position<20>, fraction_nearest<20>}, Shown::real4, Redraw::pc_window},
      {{id_msec_spin, id_msec, 1, 200, &pixels_per_msec, multiple_value<5>, multiple_position<5>, multiple_nearest<5>}, Shown::whole4, Redraw::waveforms},
      {{id_uv_spin, id_uv, 1, 500, &pixels_per_uv, fraction_value<100>, fraction_position<100>, fraction_nearest<100>}, Shown::real5, Redraw::waveforms},
      {{id_axis_spin, id_axis, 1, 80, &vertical_axis_length_uv, multiple_value<25>, multiple_position<25>, multiple_nearest<25>}, Shown::whole4, Redraw::waveforms},
  }};
  return fields;
}

const ScaleField* field_of(int id) {
  for (auto& f : scale_fields())
    if (f.step.box == id || f.step.control == id) return &f;
  return nullptr;
}

// The correlogram bin widths share one field and spin: "Top" on tenths,
// "Middle" on halves, "Lower" on 5 ms.
const std::array<ControlStep<float>, 3>& binwidth_steps() {
  static const std::array<ControlStep<float>, 3> steps = {{
      {id_binwidth_spin, id_binwidth, 1, 20, &correlogram_binwidths[1], fraction_value<10>, fraction_position<10>, fraction_nearest<10>},
      {id_binwidth_spin, id_binwidth, 1, 20, &correlogram_binwidths[2], fraction_value<2>, fraction_position<2>, fraction_nearest<2>},
      {id_binwidth_spin, id_binwidth, 1, 20, &correlogram_binwidths[3], multiple_value<5>, multiple_position<5>, multiple_nearest<5>},
  }};
  return steps;
}

// Half away from zero, to three decimals.
float round3(float v) {
  const double s = double(v) * 1000.0;
  return float((s >= 0 ? std::floor(s + 0.5) : std::ceil(s - 0.5)) / 1000.0);
}

// A field's spin placed where its setting stands, within lo..hi.
int place_scale_spin(platform::Dialog& d, const ControlStep<float>& c, int lo, int hi) {
  return d.set_int_in_range(c.control, kept_position(*c.setting, c.position(*c.setting), c.value, lo, hi));
}

std::string shown_text(float v, Shown s) {
  switch (s) {
    case Shown::real4: return real_text(v, 4);
    case Shown::whole4: return int_text(trunc_to_int(v), 4);
    case Shown::real5: return real_text(v, 5);
  }
  return "";
}

// The number typed into a field: its first number, any above 0 (the
// displays drawn with a scale, however large, keep their pixel positions
// within reach).
bool typed_value(platform::Dialog& d, int id, float& v) {
  return typed_number(d, id, first_of(typed_range_unbounded(0.0, true)), v, 31);
}

// ------------------------------------------------------------------ redraws

// The windows are drawn from the sorting state: at once while it is free,
// else as soon as it is (a worker or the autosave holds it), one slot per
// window.
const char preference_drawings = 0;
enum DrawSlot : int { slot_cluster, slot_pair, slot_pcs, slot_voltage, slot_time_plot };

void redraw_cluster_waveforms() {
  run_when_state_free(&preference_drawings, slot_cluster, [] {
    if (window_hooks.redraw_cluster_waveforms) window_hooks.redraw_cluster_waveforms();
  });
}
void redraw_pair_display() {
  run_when_state_free(&preference_drawings, slot_pair, [] {
    if (window_hooks.redraw_pair_display) window_hooks.redraw_pair_display();
  });
}
void redraw_pc_window_if_open() {
  run_when_state_free(&preference_drawings, slot_pcs, [] {
    if (window_hooks.redraw_pc_window_if_open) window_hooks.redraw_pc_window_if_open(n_template1, n_template2);
  });
}
void redraw_voltage_record() {
  run_when_state_free(&preference_drawings, slot_voltage, [] {
    if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
  });
}

// The waveform windows; after a spin the window that had the input focus
// gets it back (the redraws bring their windows to the front).
void redraw_waveforms(bool spin_moved) {
  const int focused = spin_moved ? platform::focused_unit() : -1;
  redraw_cluster_waveforms();
  redraw_pair_display();
  if (focused >= 0) platform::focus_unit(focused);
}

void redraw_field(const ScaleField& f, bool spin_moved) {
  if (f.redraw == Redraw::waveforms) redraw_waveforms(spin_moved);
  if (f.redraw == Redraw::pc_window) redraw_pc_window_if_open();
}

// ------------------------------------------------------------------ window sizes

struct WindowChoice {
  int32_t* width;
  int32_t* height;
  int unit;
};

WindowChoice window_choice(int choice) {
  switch (choice) {
    case 1: return {&window_layout.cluster_win_width, &window_layout.cluster_win_height, cluster_waveform_unit};
    case 2: return {&window_layout.comparison_win_width, &window_layout.comparison_win_height, comparison_unit};
    case 3: return {&window_layout.pc_win_width, &window_layout.pc_win_height, pc_unit};
    case 4: return {&window_layout.sat_win_width, &window_layout.sat_win_height, sat_unit};
    case 5: return {&window_layout.sorted_win_width, &window_layout.sorted_win_height, event_display_unit};
    default: return {&window_layout.voltage_win_width, &window_layout.voltage_win_height, voltage_unit};
  }
}

int chosen_window(const platform::Dialog& d) { return std::clamp(d.get_int(id_window_list), 1, 6); }

// The chosen window after its size changed (typed: nothing for the height
// vs time plots, which redraw only after a spin).
void redraw_chosen_window(int choice, bool spin_moved) {
  switch (choice) {
    case 1: redraw_cluster_waveforms(); break;
    case 2: redraw_pair_display(); break;
    case 3: redraw_pc_window_if_open(); break;
    case 4:
      if (spin_moved) run_when_state_free(&preference_drawings, slot_time_plot, redraw_current_cluster_pcs);
      break;
    case 5: break;
    default: redraw_voltage_record(); break;
  }
}

// List 1023's selection step: the size fields and spins show the chosen
// window's size, and that window gets the input focus.
void window_selected(platform::Dialog& d) {
  const int choice = chosen_window(d);
  const WindowChoice w = window_choice(choice);
  if (choice == 3) redraw_pc_window_if_open();
  d.set_text(id_width, int_text(*w.width, 4));
  d.set_text(id_height, int_text(*w.height, 4));
  d.set_int_in_range(id_width_spin, *w.width);
  d.set_int_in_range(id_height_spin, *w.height);
  platform::focus_unit(w.unit);
}

// The size spins' step: their positions become the chosen window's size.
void size_spins_moved(platform::Dialog& d) {
  const int choice = chosen_window(d);
  const WindowChoice w = window_choice(choice);
  *w.width = d.get_int(id_width_spin);
  *w.height = d.get_int(id_height_spin);
  d.set_text(id_width, int_text(*w.width, 4));
  d.set_text(id_height, int_text(*w.height, 4));
  redraw_chosen_window(choice, true);
}

// ------------------------------------------------------------------ bin widths

int binwidth_choice(const platform::Dialog& d) { return std::clamp(d.get_int(id_binwidth_list), 1, 3); }
const ControlStep<float>& binwidth_step(const platform::Dialog& d) { return binwidth_steps()[size_t(binwidth_choice(d) - 1)]; }

void show_binwidth(platform::Dialog& d) {
  const ControlStep<float>& c = binwidth_step(d);
  d.set_text(id_binwidth, real_text(*c.setting, 4));
  int lo = 1, hi = 20;
  d.get_range(id_binwidth_spin, lo, hi);
  place_scale_spin(d, c, lo, hi);
}

// ------------------------------------------------------------------ opening copy

struct OpeningCopy {
  WindowLayout layout;
  float pixels_per_micron_x, pixels_per_micron_y, pixels_per_msec, pixels_per_uv, pc_display_scale;
  float vertical_axis_length_uv;
  std::array<float, 4> binwidths;
  bool sticky_parameters, save_log_file, treat_event_based_as_continuous, center_pc_points;
  bool autoscale_pc_display, verbose_run_log, show_pca_points;
  std::array<uint32_t, 11> colours;
};
OpeningCopy preferences_opening_copy;

void take_opening_copy() {
  OpeningCopy& c = preferences_opening_copy;
  c.layout = window_layout;
  c.pixels_per_micron_x = pixels_per_micron_x;
  c.pixels_per_micron_y = pixels_per_micron_y;
  c.pixels_per_msec = pixels_per_msec;
  c.pixels_per_uv = pixels_per_uv;
  c.pc_display_scale = pc_display_scale;
  c.vertical_axis_length_uv = vertical_axis_length_uv;
  c.binwidths = correlogram_binwidths;
  c.sticky_parameters = sticky_parameters;
  c.save_log_file = save_log_file;
  c.treat_event_based_as_continuous = treat_event_based_as_continuous;
  c.center_pc_points = center_pc_points;
  c.autoscale_pc_display = autoscale_pc_display;
  c.verbose_run_log = verbose_run_log;
  c.show_pca_points = show_pca_points;
  c.colours = subcluster_colours;
}

// ------------------------------------------------------------------ check boxes

struct CheckSetting {
  int id;
  bool* setting;
};
const std::array<CheckSetting, 10>& check_settings() {
  static const std::array<CheckSetting, 10> checks = {{
      {id_sticky, &sticky_parameters},
      {id_multi_threaded, &multi_threaded},
      {id_save_log, &save_log_file},
      {id_event_based, &treat_event_based_as_continuous},
      {id_autoscale_voltage, &autoscale_voltage_and_positions},
      {id_autoscale_pc, &autoscale_pc_display},
      {id_tell_new_cluster, &tell_new_cluster},
      {id_verbose, &verbose_run_log},
      {id_center_pc, &center_pc_points},
      {id_show_pca, &show_pca_points},
  }};
  return checks;
}

void show_autosave_choice(platform::Dialog& d) {
  int32_t choice = 9;  // none of the eight
  autosave_choice_index(autosave_interval, choice);
  d.set_int(id_autosave, choice <= 8 ? choice : 0);
}

// The log-file step of OK and Apply. With a .log file open nothing new is
// opened; the line names the file this step would open now, which within
// the minute the open one was opened in is that file itself.
void log_file_step() {
  if (save_log_file && n_samples > 0) {
    char stamp[16];
    date_time_stamp(stamp);
    const std::string name = new_log_file_name(recording_file_path, std::string(stamp, 16));
    if (!log_file_open.load()) {
      if (!open_log_file(name)) {
        log_file_open.store(false);
        save_log_file = false;
        add_log_line("Failed to open logfile");
        platform::message_box("Error opening logfile", "File open error", platform::mb_ok);
        return;
      }
      log_file_open.store(true);
    }
    add_log_line("Opening logfile: " + name);
  } else {
    close_log_file();
    log_file_open.store(false);
  }
}

// ------------------------------------------------------------------ callbacks

void scale_edit_changed(platform::Dialog& d, int id, int) {
  const ScaleField* f = field_of(id);
  float v = 0;
  if (!f || !typed_value(d, id, v)) return;
  take_typed(d, f->step, v);
  redraw_field(*f, false);
}

void scale_spin_moved(platform::Dialog& d, int id, int) {
  const ScaleField* f = field_of(id);
  if (!f) return;
  *f->step.setting = f->step.value(d.get_int(id));
  d.set_text(f->step.box, shown_text(*f->step.setting, f->shown));
  redraw_field(*f, true);
}

void size_edit_changed(platform::Dialog& d, int id, int) {
  // Any size above 0 is taken, brought to 150..1200 pixels.
  TypedRange sizes = typed_range_above(0.0, 1200.0);
  sizes.limit_hi = true;
  float v = 0;
  if (!typed_number(d, id, first_of(sizes), v, 31)) return;
  const int choice = chosen_window(d);
  const WindowChoice w = window_choice(choice);
  const int32_t size = std::clamp(trunc_to_int(v), 150, 1200);
  if (size > trunc_to_int(v)) note_typed_number(d, id, "below 150: 150 is used");
  *(id == id_width ? w.width : w.height) = size;
  d.set_int_in_range(id == id_width ? id_width_spin : id_height_spin, size);
  redraw_chosen_window(choice, false);
}

void binwidth_edit_changed(platform::Dialog& d, int, int) {
  float v = 0;
  if (!typed_value(d, id_binwidth, v)) return;
  take_typed(d, binwidth_step(d), v);
}

void binwidth_spin_moved(platform::Dialog& d, int, int) {
  const ControlStep<float>& c = binwidth_step(d);
  *c.setting = c.value(d.get_int(id_binwidth_spin));
  d.set_text(id_binwidth, real_text(*c.setting, 4));
}

// The five Edit buttons: a colour from the chooser, which opens on a fixed
// colour with the first six sub-cluster colours among its custom colours.
void edit_colour(platform::Dialog& d, int id, int) {
  uint32_t* colour = nullptr;
  bool redraw_pairs = false;
  switch (id) {
    case id_edit_colour_1: colour = &subcluster_colours[1]; redraw_pairs = true; break;
    case id_edit_colour_2: colour = &subcluster_colours[2]; redraw_pairs = true; break;
    case id_edit_colour_3: colour = &subcluster_colours[3]; break;
    case id_edit_colour_4: colour = &subcluster_colours[4]; break;
    default: colour = &delete_colour(); break;
  }
  d.set_enabled(id_ok, false);
  for (int k = 1; k <= 6; ++k) swatch_custom_colours[k - 1] = subcluster_colours[size_t(k)];
  uint32_t chosen = colour_chooser_start;
  std::array<uint32_t, 16> custom{};
  std::copy(std::begin(swatch_custom_colours), std::end(swatch_custom_colours), custom.begin());
  if (platform::choose_colour(chosen, custom)) {
    std::copy(custom.begin(), custom.end(), std::begin(swatch_custom_colours));
    *colour = chosen;
    paint_dialog_colour_swatches(d);
    if (redraw_pairs) redraw_pair_display();
  }
  d.set_enabled(id_ok, true);
}

// Spins of the display scales placed from the settings, with their fields
// (the µV scale rounded to three decimals).
void place_scale_spins(platform::Dialog& d, std::initializer_list<int> spins) {
  for (int spin : spins) {
    const ScaleField* f = field_of(spin);
    const float v = *f->step.setting;
    int lo = 1, hi = 1;
    d.get_range(spin, lo, hi);
    place_scale_spin(d, f->step, lo, hi);
    d.set_text(f->step.box, shown_text(f->shown == Shown::real5 ? round3(v) : v, f->shown));
  }
}

}  // namespace

void autosave_choice_index(float interval, int32_t& choice) {
  if (interval >= 1000.0f) {
    choice = 1;
    return;
  }
  for (int k = 2; k <= 8; ++k)
    if (interval == autosave_minutes[size_t(k)]) choice = k;
}

void apply_preference_switches(platform::Dialog& dlg) {
  for (auto& c : check_settings()) *c.setting = dlg.get_logical(c.id);
  inner_threads_allowed = multi_threaded;
  const int choice = dlg.get_int(id_autosave);
  if (choice >= 1 && choice <= 8) autosave_interval = autosave_minutes[size_t(choice)];
  log_file_step();
  bool changed = false;
  for (int k = 1; k <= 3; ++k)
    if (!(correlogram_binwidths[size_t(k)] == preferences_opening_copy.binwidths[size_t(k)])) changed = true;
  if (changed && n_events > 0 && reader_thread_steps.get_search_limits_for_cc)
    reader_thread_steps.get_search_limits_for_cc();
}

void apply_preferences(platform::Dialog& dlg, int) {
  apply_preference_switches(dlg);
  save_prefs_file();
  if (autoscale_voltage_and_positions) {
    set_waveform_display_scales();
    place_scale_spins(dlg, {id_micron_x_spin, id_micron_y_spin, id_msec_spin, id_uv_spin, id_axis_spin});
  }
  redraw_cluster_waveforms();
  redraw_pair_display();
}

void refresh_preferences_controls(platform::Dialog& dlg) {
  window_selected(dlg);
  show_autosave_choice(dlg);
  auto default_spin = [&](int spin, int lo, int hi) {
    const ScaleField* f = field_of(spin);
    dlg.set_range(spin, lo, hi);
    const int p = place_scale_spin(dlg, f->step, lo, hi);
    return std::pair{f, p};
  };
  for (int spin : {id_micron_x_spin, id_micron_y_spin}) {
    auto [f, p] = default_spin(spin, 1, 500);
    *f->step.setting = f->step.value(p);
    dlg.set_text(f->step.box, shown_text(*f->step.setting, f->shown));
    redraw_waveforms(true);
  }
  {
    auto [f, p] = default_spin(id_pc_scale_spin, 1, 200);
    *f->step.setting = f->step.value(p);
    dlg.set_text(f->step.box, shown_text(*f->step.setting, f->shown));
    redraw_pc_window_if_open();
  }
  default_spin(id_msec_spin, 1, 50);
  default_spin(id_uv_spin, 1, 500);
  // Every other control shows the settings as they now stand, so that OK
  // and Apply read what the user sees.
  place_scale_spins(dlg, {id_msec_spin, id_uv_spin, id_axis_spin});
  show_binwidth(dlg);
  for (auto& c : check_settings()) dlg.set_logical(c.id, *c.setting);
  paint_dialog_colour_swatches(dlg);
}

void restore_default_preferences(platform::Dialog& dlg, int) {
  // The format code of a recording in memory is that recording's, not a
  // display preference: it stays while a recording is loaded.
  const int32_t format = recording_format;
  set_default_display_prefs();
  if (n_samples > 0) set_setting(recording_format, format);
  refresh_preferences_controls(dlg);
}

void cancel_preferences() {
  const OpeningCopy& c = preferences_opening_copy;
  pixels_per_micron_x = c.pixels_per_micron_x;
  pixels_per_micron_y = c.pixels_per_micron_y;
  pixels_per_msec = c.pixels_per_msec;
  pixels_per_uv = c.pixels_per_uv;
  pc_display_scale = c.pc_display_scale;
  sticky_parameters = c.sticky_parameters;
  window_layout.voltage_win_width = c.layout.voltage_win_width;
  window_layout.voltage_win_height = c.layout.voltage_win_height;
  window_layout.cluster_win_width = c.layout.cluster_win_width;
  window_layout.cluster_win_height = c.layout.cluster_win_height;
  window_layout.comparison_win_width = c.layout.comparison_win_width;
  window_layout.comparison_win_height = c.layout.comparison_win_height;
  window_layout.pc_win_width = c.layout.pc_win_width;
  window_layout.pc_win_height = c.layout.pc_win_height;
  window_layout.sat_win_width = c.layout.sat_win_width;
  window_layout.sat_win_height = c.layout.sat_win_height;
  window_layout.sorted_win_width = c.layout.sorted_win_width;
  window_layout.sorted_win_height = c.layout.sorted_win_height;
  correlogram_binwidths = c.binwidths;
  treat_event_based_as_continuous = c.treat_event_based_as_continuous;
  vertical_axis_length_uv = c.vertical_axis_length_uv;
  center_pc_points = c.center_pc_points;
  autoscale_pc_display = c.autoscale_pc_display;
  verbose_run_log = c.verbose_run_log;
  show_pca_points = c.show_pca_points;
  for (size_t k = 1; k <= 10; ++k) subcluster_colours[k] = c.colours[k];
  save_log_file = c.save_log_file;
  // Cancel leaves the scales as they were at opening, and autoscaling,
  // which would set them anew, off.
  autoscale_voltage_and_positions = false;
  redraw_cluster_waveforms();
  redraw_pair_display();
  redraw_pc_window_if_open();
  redraw_voltage_record();
}

namespace {

// The opening copy of a scale field's setting.
float& opening_copy_of(const float* setting) {
  OpeningCopy& c = preferences_opening_copy;
  if (setting == &pixels_per_micron_x) return c.pixels_per_micron_x;
  if (setting == &pixels_per_micron_y) return c.pixels_per_micron_y;
  if (setting == &pixels_per_msec) return c.pixels_per_msec;
  if (setting == &pixels_per_uv) return c.pixels_per_uv;
  if (setting == &pc_display_scale) return c.pc_display_scale;
  return c.vertical_axis_length_uv;
}

// The scales the wheel over the waveform windows changes, and those that a
// dialog opened over this one from a window sets (View's and Compare's
// autoscale, their scale boxes): each field shows its scale as it now is,
// its spin where that scale puts it, and the scale becomes the one Cancel
// puts back, since this dialog did not set it. Likewise a cluster made
// current there becomes the one the dialog puts back however it closes.
void follow_changes_elsewhere(FollowedValues& followed, platform::Dialog& dlg, int32_t& saved_current_cluster) {
  platform::Dialog* d = &dlg;
  for (const ScaleField& f : scale_fields()) {
    const ScaleField* fp = &f;
    followed.follow(
        [d, fp] {
          const float v = *fp->step.setting;
          int lo = 1, hi = 1;
          d->get_range(fp->step.control, lo, hi);
          place_scale_spin(*d, fp->step, lo, hi);
          d->set_text(fp->step.box, shown_text(v, fp->shown));
          opening_copy_of(fp->step.setting) = v;
        },
        *f.step.setting);
  }
  int32_t* saved = &saved_current_cluster;
  followed.follow([saved] { *saved = current_cluster; }, current_cluster);
}

}  // namespace

void preferences_dialog() {
  take_opening_copy();
  int32_t saved_current_cluster = current_cluster;
  platform::Dialog dlg;
  if (!dlg.init(preferences_dialog_id)) return;
  FollowedValues followed;

  for (auto& c : check_settings()) dlg.set_logical(c.id, *c.setting);
  dlg.set_items(id_autosave, autosave_choices);
  show_autosave_choice(dlg);
  dlg.set_items(id_binwidth_list, {"Top", "Middle", "Lower"});
  dlg.set_int(id_binwidth_list, 1);
  dlg.set_range(id_binwidth_spin, 1, 20);
  show_binwidth(dlg);
  dlg.set_items(id_window_list, window_choices);
  dlg.set_int(id_window_list, std::clamp(preferences_window_choice, 1, 6));
  dlg.set_range(id_width_spin, 150, 1200);
  dlg.set_range(id_height_spin, 150, 1200);
  window_selected(dlg);

  for (auto& f : scale_fields()) {
    const int p = place_control(dlg, f.step);
    if (f.step.control == id_pc_scale_spin) {
      // The PC scale keeps only what the spin can hold (steps of 0.05).
      pc_display_scale = f.step.value(p);
      redraw_pc_window_if_open();
    }
    const float v = *f.step.setting;
    dlg.set_text(f.step.box, shown_text(f.shown == Shown::real5 ? round3(v) : v, f.shown));
  }
  size_spins_moved(dlg);

  for (auto& f : scale_fields()) {
    dlg.set_callback(f.step.box, scale_edit_changed);
    dlg.set_callback(f.step.control, scale_spin_moved);
  }
  dlg.set_callback(id_width, size_edit_changed);
  dlg.set_callback(id_height, size_edit_changed);
  dlg.set_callback(id_width_spin, [](platform::Dialog& d, int, int) { size_spins_moved(d); });
  dlg.set_callback(id_height_spin, [](platform::Dialog& d, int, int) { size_spins_moved(d); });
  dlg.set_callback(id_binwidth, binwidth_edit_changed);
  dlg.set_callback(id_binwidth_spin, binwidth_spin_moved);
  dlg.set_callback(id_window_list, [](platform::Dialog& d, int, int) { window_selected(d); });
  dlg.set_callback(id_binwidth_list, [](platform::Dialog& d, int, int) { show_binwidth(d); });
  dlg.set_callback(id_apply, [](platform::Dialog& d, int id, int) { apply_preferences(d, id); });
  dlg.set_callback(id_default, [](platform::Dialog& d, int id, int) { restore_default_preferences(d, id); });
  for (int id : {id_edit_colour_1, id_edit_colour_2, id_edit_colour_3, id_edit_colour_4, id_edit_delete_colour})
    dlg.set_callback(id, edit_colour);
  paint_dialog_colour_swatches(dlg);
  follow_changes_elsewhere(followed, dlg, saved_current_cluster);

  const int code = dlg.run_modal();
  if (code == id_ok) {
    apply_preference_switches(dlg);
    preferences_window_choice = chosen_window(dlg);
  } else {
    cancel_preferences();
  }
  // Put back as a cluster there is: a dialog opened over this one may have
  // deleted clusters.
  if (n_clusters >= 1) set_setting(current_cluster, std::clamp(saved_current_cluster, 1, n_clusters));
}

void start_swatch_thread(platform::Dialog& dlg) {
  platform::Dialog* d = &dlg;
  platform::post_to_gui([d] { paint_dialog_colour_swatches(*d); });
}
