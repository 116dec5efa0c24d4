// The Make test waveform dialog: its set-up, derived fields and buttons.
#include "persistence/test_waveform_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_guards.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "displays/voltage_record.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "persistence/test_data_imports.h"
#include "persistence/test_data_state.h"
#include "persistence/test_injection.h"
#include "persistence/test_noise.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/platform.h"
#include "templates/template_measures.h"

using platform::Dialog;

namespace {

std::string int_field(int32_t v, int32_t width) {
  std::string s(size_t(width), ' ');
  int_to_text(v, s.data(), width);
  return s;
}
std::string real_field(float v, int32_t width) {
  std::string s(size_t(width), ' ');
  real_to_text(v, s.data(), width);
  return s;
}

// Template height in µV (whole, truncated) and its centre channel.
int32_t template_uv(int32_t k, float fraction) {
  if (k < 1 || k > n_clusters) return 0;
  return trunc_to_int(fraction * template_peak_to_peak(k) * uv_per_bit);  // saturates at any µV per bit
}
int32_t first_template_channel(int32_t k) {
  if (k < 1 || k > n_clusters || k > TemplateChannelLists::max_lists || !template_channels.allocated() ||
      n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

void show_total(Dialog& d) { d.set_text(id_tw_total, int_field(n_fake_spikes, 6)); }

// The spike count: the whole part of the first number in box 1009, 0 when
// the box holds no number or a character that is no part of one (the run
// log names it). A count beyond the 32-bit range is its nearest end. The
// box says which count is used when that is not what it shows.
int32_t typed_spike_count(Dialog& d) {
  const TypedCheck c = check_typed_number(d.get_text(id_tw_spike_count), first_of(typed_range_any()));
  const int32_t n = c.status == TypedStatus::taken ? trunc_to_int(c.typed) : 0;
  d.set_refusal(id_tw_spike_count, "");
  if (c.status != TypedStatus::taken || c.numbers > 1)
    note_typed_number(d, id_tw_spike_count, std::to_string(n) + " is used");
  else
    note_used_value(d, id_tw_spike_count, c.typed, n, std::to_string(n));
  return n;
}

// The settings of an injection, read once per command.
void read_injection_settings(Dialog& d, InjectionSettings& s) {
  s.n_spikes = typed_spike_count(d);
  s.scale1 = float(d.get_int(id_tw_scale1_spin)) / 100.0f;
  s.scale2 = float(d.get_int(id_tw_scale2_spin)) / 100.0f;
  test_waveform_spins[0] = d.get_int(id_tw_time_offset_spin);
  s.time_offset = test_waveform_spins[0];
  s.time_scatter_ms = test_waveform_spins[1];
  s.offset_steps = test_waveform_spins[2];
  s.move_steps = inject_move_steps;
  // The second template the dialog shows (another dialog may have set
  // n_template2 meanwhile; its up-down sets n_template2 with the state
  // held).
  s.template2 = d.get_int(id_tw_template2_spin);
  test_waveform_random_times = d.get_logical(id_tw_random_times);
  test_waveform_original_position = d.get_logical(id_tw_original_position);
  inject_add_template2 = d.get_logical(id_tw_add_template2);
  s.random_times = test_waveform_random_times;
  s.original_position = test_waveform_original_position;
  s.add_template2 = inject_add_template2;
}

void make_button(Dialog& d, int, int) {
  for (int id : {id_tw_save_as, id_tw_inject, id_tw_make}) d.set_enabled(id, false);
  const int32_t minutes = std::clamp(d.get_int(id_tw_duration_spin), 1, 60);
  const float noise = float(std::clamp(d.get_int(id_tw_noise_spin), 0, 100));
  bool made = make_background_noise(minutes, noise);
  for (int id : {id_tw_save_as, id_tw_inject, id_tw_make}) d.set_enabled(id, true);
  if (made) {
    show_total(d);
    redraw_voltage_record();
  }
}

void inject_button(Dialog& d, int, int) {
  InjectionSettings s;
  read_injection_settings(d, s);
  inject_template_spikes(std::clamp(d.get_int(id_tw_template1_spin), 1, std::max(n_clusters, 1)), s);
  show_total(d);
  redraw_voltage_record();
}

void inject_all_button(Dialog& d, int, int) {
  InjectionSettings s;
  read_injection_settings(d, s);
  inject_all_templates(s);
  show_total(d);
  redraw_voltage_record();
}

// After an import the clusters and the test spikes may have changed: the
// template spinners take the new cluster range.
void imported(Dialog& d) {
  d.set_range(id_tw_template1_spin, 1, n_clusters);
  d.set_range(id_tw_template2_spin, 1, n_clusters);
  update_template1_fields(d, id_tw_template1_spin, 0);
  update_template2_fields(d, id_tw_template2_spin, 0);
  show_total(d);
  redraw_voltage_record();
}

// A dialog opened over this one from a window has closed: each template
// up-down has followed its cluster (the registry brought them up to date);
// their fields follow.
void resume_test_waveform(Dialog& d, const DialogChanges&) {
  SortingStateLock state(command_lock_wait, for_reading);
  if (!state.owns()) return;
  update_template1_fields(d, id_tw_template1_spin, 0);
  update_template2_fields(d, id_tw_template2_spin, 0);
}

}  // namespace

void update_scaled_amplitudes(Dialog& d, int, int) {
  d.set_text(id_tw_scaled1,
             int_field(template_uv(test_waveform_spins[3], float(d.get_int(id_tw_scale1_spin)) / 100.0f), 6));
  d.set_text(id_tw_scaled2, int_field(template_uv(n_template2, float(d.get_int(id_tw_scale2_spin)) / 100.0f), 6));
}

void update_template1_fields(Dialog& d, int, int) {
  test_waveform_spins[3] = d.get_int(id_tw_template1_spin);
  const int32_t k = test_waveform_spins[3];
  d.set_text(id_tw_template1_pp, int_field(template_uv(k, 1.0f), 6));
  d.set_text(id_tw_template1_channel, int_field(first_template_channel(k), 4));
  d.set_text(id_tw_scaled1, int_field(template_uv(k, float(d.get_int(id_tw_scale1_spin)) / 100.0f), 6));
}

void update_template2_fields(Dialog& d, int, int) {
  n_template2 = d.get_int(id_tw_template2_spin);
  const int32_t k = n_template2;
  d.set_text(id_tw_template2_pp, int_field(template_uv(k, 1.0f), 6));
  d.set_text(id_tw_template2_channel, int_field(first_template_channel(k), 4));
  d.set_text(id_tw_scaled2, int_field(template_uv(k, float(d.get_int(id_tw_scale2_spin)) / 100.0f), 6));
}

void update_time_fields(Dialog& d, int, int) {
  test_waveform_spins[0] = d.get_int(id_tw_time_offset_spin);
  const float ms = sampling_frequency > 0 ? float(test_waveform_spins[0]) * 1000.0f / float(sampling_frequency) : 0.0f;
  d.set_text(id_tw_time_offset_ms, real_field(ms, 6));
  test_waveform_spins[1] = d.get_int(id_tw_scatter_spin);
  d.set_text(id_tw_scatter_ms, real_field(float(test_waveform_spins[1]), 6));
}

void update_position_fields(Dialog& d, int, int) {
  inject_move_steps = d.get_int(id_tw_move_spin);
  d.set_text(id_tw_move_um, int_field(inject_move_steps * site_spacing, 6));
  test_waveform_spins[2] = d.get_int(id_tw_offset_steps_spin);
  d.set_text(id_tw_offset_um, int_field(test_waveform_spins[2] * site_spacing, 6));
}

namespace {

// A time (ms) or distance (µm) typed into the box an up-down of whole steps
// writes: taken at the nearest step within the up-down's range, the box
// saying which value that is when it is not the one typed.
void typed_steps(Dialog& d, int edit, int spin, double unit, const char* what,
                 void (*moved)(Dialog&, int, int)) {
  if (!(unit > 0.0)) {
    refuse_typed_number(d, edit, std::string("there is no ") + what + " step on this recording");
    return;
  }
  int lo = 0, hi = 0;
  d.get_range(spin, lo, hi);
  float x = 0.0f;
  if (!typed_number(d, edit, typed_range(double(std::min(lo, hi)) * unit, double(std::max(lo, hi)) * unit), x))
    return;
  const int32_t p = std::clamp(int32_t(std::lround(double(x) / unit)), std::min(lo, hi), std::max(lo, hi));
  d.set_int(spin, p);
  moved(d, spin, platform::callback_changed);
  char used[32];
  std::snprintf(used, sizeof used, "%g", double(p) * unit);
  note_used_value(d, edit, x, double(p) * unit, used);
}

}  // namespace

void make_test_waveform_dialog() {
  OpenDialog open(137, "Make test waveform");
  if (open.refused()) return;
  Dialog d;
  if (!d.init(137)) return;
  n_template1 = 1;
  n_template2 = 1;

  d.set_range(id_tw_template1_spin, 1, n_clusters);
  d.set_int(id_tw_template1_spin, test_waveform_spins[3]);
  d.set_range(id_tw_template2_spin, 1, n_clusters);
  d.set_int(id_tw_template2_spin, n_template2);
  for (int id : {id_tw_scale1_spin, id_tw_scale2_spin}) {
    d.set_range(id, 1, 500);
    d.set_int(id, 100);
    d.set_callback(id, update_scaled_amplitudes);
  }
  d.set_text(1047, "100");
  d.set_text(1052, "100");
  d.set_callback(id_tw_template1_spin, update_template1_fields);
  // Template 2 becomes the second template (n_template2): with the state
  // held, refused with the reason while running work keeps it.
  d.set_callback(id_tw_template2_spin,
                 holding_state_for_command("choose the second template", "Make test waveform", update_template2_fields));
  d.set_text(1035, std::to_string(test_waveform_spins[3]));
  d.set_text(1046, std::to_string(n_template2));
  update_template1_fields(d, id_tw_template1_spin, 0);
  update_template2_fields(d, id_tw_template2_spin, 0);

  d.set_range(id_tw_duration_spin, 1, 60);
  d.set_int(id_tw_duration_spin, 2);
  d.set_text(1054, "2");
  d.set_range(id_tw_noise_spin, 0, 100);
  d.set_int(id_tw_noise_spin, 10);
  d.set_text(1056, "10");

  d.set_logical(id_tw_random_times, test_waveform_random_times);
  d.set_logical(id_tw_regular_times, !test_waveform_random_times);
  d.set_range(id_tw_time_offset_spin, -100, 100);
  d.set_int(id_tw_time_offset_spin, test_waveform_spins[0]);
  d.set_range(id_tw_scatter_spin, 1, 20);
  d.set_int(id_tw_scatter_spin, std::clamp(test_waveform_spins[1], 1, 20));
  d.set_callback(id_tw_time_offset_spin, update_time_fields);
  d.set_callback(id_tw_scatter_spin, update_time_fields);
  update_time_fields(d, id_tw_time_offset_spin, 0);

  d.set_logical(id_tw_original_position, test_waveform_original_position);
  d.set_logical(id_tw_move, !test_waveform_original_position);
  d.set_range(id_tw_move_spin, -10, 10);
  d.set_int(id_tw_move_spin, inject_move_steps);
  d.set_range(id_tw_offset_steps_spin, -10, 10);
  d.set_int(id_tw_offset_steps_spin, test_waveform_spins[2]);
  d.set_callback(id_tw_move_spin, update_position_fields);
  d.set_callback(id_tw_offset_steps_spin, update_position_fields);
  update_position_fields(d, id_tw_move_spin, 0);

  d.set_logical(id_tw_add_template2, inject_add_template2);

  // The boxes beside the up-downs: a number typed moves its up-down (times
  // and distances to the nearest step); one out of range is refused.
  for (auto [edit, spin] : {std::pair{1056, id_tw_noise_spin}, std::pair{1054, id_tw_duration_spin},
                            std::pair{1035, id_tw_template1_spin}, std::pair{1046, id_tw_template2_spin},
                            std::pair{1047, id_tw_scale1_spin}, std::pair{1052, id_tw_scale2_spin},
                            std::pair{int(id_tw_scatter_ms), id_tw_scatter_spin}})
    tie_edit_to_spin(d, edit, spin);
  d.set_callback(id_tw_time_offset_ms, [](Dialog& dlg, int id, int) {
    typed_steps(dlg, id, id_tw_time_offset_spin, sampling_frequency > 0 ? 1000.0 / sampling_frequency : 0.0,
                "sample", update_time_fields);
  });
  d.set_callback(id_tw_move_um, [](Dialog& dlg, int id, int) {
    typed_steps(dlg, id, id_tw_move_spin, double(site_spacing), "site", update_position_fields);
  });
  d.set_callback(id_tw_offset_um, [](Dialog& dlg, int id, int) {
    typed_steps(dlg, id, id_tw_offset_steps_spin, double(site_spacing), "site", update_position_fields);
  });

  d.set_callback(id_tw_make, make_button);
  d.set_callback(id_tw_inject, inject_button);
  d.set_callback(id_tw_inject_all, inject_all_button);
  d.set_callback(id_tw_test, [](Dialog&, int, int) { test_event_detection(); });
  // The masks write the record's samples: with the sorting state held.
  d.set_callback(id_tw_mask_events, [](Dialog&, int, int) {
    {
      StateForCommand state("mask the events' samples", "Mask events");
      if (state.refused()) return;
      mask_events();
    }
    redraw_voltage_record();
  });
  d.set_callback(id_tw_mask_non_events, [](Dialog&, int, int) {
    {
      StateForCommand state("mask the samples between events", "Mask non-events");
      if (state.refused()) return;
      mask_non_events();
    }
    redraw_voltage_record();
  });
  d.set_callback(id_tw_get_ac, [](Dialog&, int, int) { noise_autocorrelation(); });
  d.set_callback(id_tw_save_as, [](Dialog&, int, int) { save_test_tsf(); });
  d.set_callback(id_tw_import_benchmark, [](Dialog& dlg, int, int) {
    if (import_benchmark_spike_file()) imported(dlg);
  });
  d.set_callback(id_tw_import_shapes, [](Dialog& dlg, int, int) {
    if (import_spike_shape_collection()) imported(dlg);
  });
  d.set_callback(id_tw_in_silico, [](Dialog&, int, int) { import_in_silico_recording(); });

  d.set_text(id_tw_spike_count, int_field(1000, 6));
  show_total(d);
  Dialog* dp = &d;
  open.shows_clusters(d, {{id_tw_template1_spin, 1035}, {id_tw_template2_spin, 1046}}, "template");
  // Inject injects the two templates shown, Inject all the second with
  // every other; the other commands act on the record or on files.
  open.presses_act_on_boxes(d, {id_tw_inject_all}, {1});
  open.presses_act_on_nothing_shown(d, {id_tw_make, id_tw_test, id_tw_mask_events, id_tw_mask_non_events, id_tw_get_ac,
                                        id_tw_save_as, id_tw_import_benchmark, id_tw_import_shapes, id_tw_in_silico, 1,
                                        2});
  open.on_resume([dp](const DialogChanges& changes) { resume_test_waveform(*dp, changes); });

  // OK discards the events and clusters with the state held for writing,
  // so that the windows that drew them follow as it is let go; while
  // running work keeps the state, OK is refused with the reason and the
  // dialog stays open.
  close_holding_state(d, 1, 1, "discard the events and clusters", "Make test waveform", [] {
    clear_event_list();
    set_no_clusters();
  });
  d.run_modal();
}
