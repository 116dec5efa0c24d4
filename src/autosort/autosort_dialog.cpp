// The Autosort dialog and its worker.
#include "autosort/autosort_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "autosort/autosort_driver.h"
#include "autosort/autosort_edits.h"
#include "autosort/autosort_state.h"
#include "autosort/status_lists.h"
#include "autosort/template_follow.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/dialog_steps.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/followed_values.h"
#include "core/method_names.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/split_settings.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "core/setting_ranges.h"
#include "core/template_settings.h"
#include "detection/detection_run.h"
#include "detection/detection_settings.h"
#include "displays/event_colouring.h"
#include "displays/pc_ellipse.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/workers.h"
#include "resources.h"
#include "templates/cluster_refresh.h"

namespace {

std::atomic<bool> g_running{false};

int32_t set_spin(platform::Dialog& d, int id, int32_t position, int32_t lo, int32_t hi) {
  position = std::clamp(position, lo, hi);
  d.set_range(id, lo, hi);
  d.set_int(id, position);
  return position;
}

float rate() { return float(sampling_frequency > 0 ? sampling_frequency : 1); }

// List positions 1, 2, 3 of the threshold list stand for modes 1, 0, -1.
int32_t threshold_position(int32_t mode) { return mode == 1 ? 1 : mode == 0 ? 2 : 3; }
int32_t threshold_mode_at(int32_t position) { return position == 1 ? 1 : position == 2 ? 0 : -1; }

std::string text4(float v) { return real_text(v, 4); }
std::string text5(float v) { return real_text(v, 5); }
std::string text6(float v) { return real_text(v, 6); }
float run_read(const float& setting) { return autosort_setting(setting); }
void run_write(float& setting, float v) { autosort_set(setting, v); }

// The spinners and the trackbar that stand for real settings, each with
// its rules in single precision: the multiple on tenths (a typed multiple
// to the nearest tenth), the fixed threshold on 5 µV, the template window
// on whole samples, the overlap on hundredths (a typed one at least 0.01),
// the PC display scale on 200 steps from 0.25 to 10. The settings a run
// reads go through autosort_setting and autosort_set: during a run the
// dialog goes by its own changes, which the run takes only at its read
// points (autosort/autosort_edits.h). The display scale is read only where
// the windows are drawn (the GUI thread): it takes effect at once.
const ControlStep<float> multiple_control = {
    id_as_threshold_spin, id_as_threshold, 1, 32000, &threshold_noise_multiple,
    fraction_value<10>, fraction_position<10>, fraction_nearest<10>, text6, run_read, run_write};
const ControlStep<float> fixed_threshold_control = {
    id_as_threshold_spin, id_as_threshold, -32000, 32000, &fixed_threshold_uv,
    multiple_value<5>, multiple_position<5>, nullptr, text6, run_read, run_write};
const ControlStep<float> window_start_control = {
    id_as_window_start_spin, id_as_window_start, -100, 1, &template_window_start_ms,
    [](int32_t p) { return float(p) * 1000.0f / rate(); }, [](float v) { return trunc_to_int(rate() * v / 1000.0f); },
    nullptr, text5, run_read, [](float&, float ms) { autosort_set_window_start(ms); }};
const ControlStep<float> window_end_control = {
    id_as_window_end_spin, id_as_window_end, 1, 100, &template_window_end_ms,
    [](int32_t p) { return float(p) * 1000.0f / rate(); }, [](float v) { return trunc_to_int(rate() * v / 1000.0f); },
    nullptr, text4, run_read, [](float&, float ms) { autosort_set_window_end(ms); }};
const ControlStep<float> overlap_control = {
    id_as_overlap_spin, id_as_overlap, 0, 100, &distinct_overlap_threshold, fraction_value<100>, fraction_position<100>,
    nullptr, text6, run_read, run_write, 1, 100};
const ControlStep<float> pc_scale_control = {
    id_as_pc_scale, 0, 0, 200, &pc_display_scale, pc_display_scale_at, pc_display_scale_position};

// The threshold spinner's entry in the threshold mode (none when automatic).
const ControlStep<float>* threshold_control() {
  const int32_t threshold_mode = autosort_setting(::threshold_mode);
  return threshold_mode == 0 ? &multiple_control : threshold_mode == -1 ? &fixed_threshold_control : nullptr;
}

void configure_threshold(platform::Dialog& d) {
  if (const ControlStep<float>* c = threshold_control()) {
    d.set_enabled(id_as_threshold, true);
    d.set_enabled(id_as_threshold_spin, true);
    d.set_text(id_as_threshold_unit, autosort_setting(threshold_mode) == 0 ? "x noise" : "\xb5V");
    snap_setting(d, *c);
  } else {
    d.set_text(id_as_threshold, "");
    d.set_text(id_as_threshold_unit, "");
    d.set_enabled(id_as_threshold, false);
    d.set_enabled(id_as_threshold_spin, false);
  }
}

void apply_detection_skip(platform::Dialog& d) {
  const bool skip = d.get_logical(id_as_skip_detection);
  autosort_set(autosort_skip_detection, skip);
  for (int id : {id_as_threshold_list, id_as_threshold, id_as_threshold_spin, id_as_alignment_list,
                 id_as_threshold_unit})
    d.set_enabled(id, !skip);
}

void apply_clustering_skip(platform::Dialog& d) {
  const bool skip = d.get_logical(id_as_skip_clustering);
  autosort_set(autosort_skip_clustering, skip);
  for (int id : {id_as_window_start, id_as_window_end, id_as_window_start_spin, id_as_window_end_spin,
                 id_as_realign_list, id_as_clustering_threshold, id_as_clustering_threshold_spin, id_as_min_size_spin,
                 id_as_dimensions_spin, id_autosort_found})
    d.set_enabled(id, !skip);
}

// A template window spinner moved: that edge of the window from its
// position (the template length follows it). An up-down that carries its
// end past the other end (one typed off the grid) carries the other end
// with it, so the window never ends before it starts.
void take_window_edge(platform::Dialog& d, const ControlStep<float>& c) {
  take_position(d, c);
  const float start = autosort_setting(template_window_start_ms), end = autosort_setting(template_window_end_ms);
  if (!template_window_order_problem(start, end).empty()) {
    const ControlStep<float>& other = &c == &window_start_control ? window_end_control : window_start_control;
    store_setting(other, setting_of(c));
    d.set_int_in_range(other.control, typed_position(other, setting_of(other)));
    show_setting(d, other);
  }
}

void spinner_changed(platform::Dialog& d, int id, int) {
  const int32_t p = d.get_int(id);
  switch (id) {
    case id_as_threshold_spin:
      if (const ControlStep<float>* c = threshold_control()) take_position(d, *c);
      break;
    case id_as_window_start_spin: take_window_edge(d, window_start_control); break;
    case id_as_window_end_spin: take_window_edge(d, window_end_control); break;
    case id_as_dimensions_spin:
      autosort_set(n_pc_dimensions, p);
      d.set_text(id_as_dimensions, int_text(p, 2));
      break;
    case id_as_clustering_threshold_spin:
      autosort_set(clustering_threshold, p);
      d.set_text(id_as_clustering_threshold, int_text(p, 5));
      break;
    case id_as_min_size_spin:
      autosort_set(min_cluster_size, p);
      d.set_text(id_as_min_size, int_text(p, 5));
      break;
    case id_as_overlap_spin: take_position(d, overlap_control); break;
    case id_as_pc_scale: take_position(d, pc_scale_control); break;
    default: break;
  }
}

// Numbers whose whole part is kept as a 32-bit integer: those whose
// truncation a 32-bit integer holds.
constexpr double whole_part_end = 2147483648.0;

// A window end as a refusal names it.
std::string ms_text(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g ms", double(v));
  return b;
}

// A template window end typed: any number whose offset from the alignment
// point stays within the record's length (further off, the window would
// read outside the record for every event), and within 2^30 samples (the
// offsets and the window's length stay 32-bit counts; the files' readers
// take no further).
TypedRange window_range() {
  const double limit = window_end_limit_ms(sampling_frequency), reach = template_window_reach_ms();
  const bool by_limit = limit > 0.0 && limit < reach;
  const double ms = by_limit ? limit : reach;
  TypedRange r = typed_range(-ms, ms);
  r.hi_note = by_limit ? "2^30 samples in ms" : "the record's length in ms";
  return r;
}

// The boxes whose typed values wait during a run for the run to take them.
constexpr int waiting_boxes[] = {id_as_threshold,           id_as_window_start, id_as_window_end, id_as_overlap,
                                 id_as_clustering_threshold, id_as_dimensions,   id_as_min_size};

// The value in use of box id while a value the dialog gave its setting
// waits for the run to take it (blanks at either end dropped); empty when
// none waits.
std::string value_in_use_while_waiting(int id) {
  std::string in_use;
  auto real = [&in_use](const ControlStep<float>& c) {
    if (autosort_setting(*c.setting) != *c.setting) in_use = c.text(*c.setting);
  };
  auto whole = [&in_use](const int32_t& setting) {
    if (autosort_setting(setting) != setting) in_use = std::to_string(setting);
  };
  switch (id) {
    case id_as_threshold:
      if (const ControlStep<float>* c = threshold_control()) real(*c);
      break;
    case id_as_window_start: real(window_start_control); break;
    case id_as_window_end: real(window_end_control); break;
    case id_as_overlap: real(overlap_control); break;
    case id_as_clustering_threshold: whole(clustering_threshold); break;
    case id_as_dimensions: whole(n_pc_dimensions); break;
    case id_as_min_size: whole(min_cluster_size); break;
    default: break;
  }
  const size_t a = in_use.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return in_use.substr(a, in_use.find_last_not_of(' ') - a + 1);
}

// During a run a key taken waits for the run to take the dialog's edits:
// a key of the box refused then says both, the value the taken key gave
// (taken when the run takes its edits) and the one in use till then. The
// settings guard is held from the look to the mark, so that a take of the
// run comes wholly before it or after it (settle_waiting_reasons).
void name_waiting_value(platform::Dialog& d, int id) {
  SettingsEdit guard;
  if (!autosort_edits_kept()) return;
  const std::string in_use = value_in_use_while_waiting(id);
  if (!in_use.empty()) d.set_value_waiting(id, in_use, "when the run takes its edits");
}

// The run has taken edits (under the settings guard): a box whose waiting
// value is now the setting says plainly that it stays in use.
void settle_waiting_reasons(platform::Dialog& d) {
  for (int id : waiting_boxes)
    if (value_in_use_while_waiting(id).empty()) d.take_value_waiting(id);
}

// Typed values, taken as the boxes' rules say, beyond the spinners' ranges
// too (the spinner then shows the nearer end of its range): beyond the
// rules, only numbers that the 32-bit integer a setting is kept in cannot
// hold, and window ends further off than the record is long, are refused.
void take_typed_edit(platform::Dialog& d, int id) {
  float x = 0.0f;
  switch (id) {
    case id_as_threshold:
      if (autosort_setting(threshold_mode) == -1) {
        if (!typed_number(d, id, typed_range_any(), x)) return;
        take_typed(d, fixed_threshold_control, x);
      } else if (autosort_setting(threshold_mode) == 0) {
        if (!typed_number(d, id, typed_range_unbounded(0.0, true), x)) return;
        take_typed(d, multiple_control, x);
      } else {
        // An automatic threshold takes no typed value.
        refuse_typed_number(d, id, "the threshold is found automatically");
      }
      break;
    case id_as_window_start:
      if (!typed_number(d, id, window_range(), x)) return;
      if (const std::string p = template_window_order_problem(x, autosort_setting(template_window_end_ms)); !p.empty()) {
        refuse_typed_number(d, id, p + " (it ends at " + ms_text(autosort_setting(template_window_end_ms)) + ")");
        return;
      }
      take_typed(d, window_start_control, x);
      break;
    case id_as_window_end:
      if (!typed_number(d, id, window_range(), x)) return;
      if (const std::string p = template_window_order_problem(autosort_setting(template_window_start_ms), x); !p.empty()) {
        refuse_typed_number(d, id, p + " (it starts at " + ms_text(autosort_setting(template_window_start_ms)) + ")");
        return;
      }
      take_typed(d, window_end_control, x);
      break;
    case id_as_clustering_threshold: {
      TypedRange r = typed_range_above(1.0, whole_part_end);
      r.below_hi = true;
      if (!typed_number(d, id, r, x)) return;
      const int32_t threshold = trunc_to_int(x);
      autosort_set(clustering_threshold, threshold);
      note_used_value(d, id, x, threshold, std::to_string(threshold));
      d.set_int(id_as_clustering_threshold_spin, std::clamp(threshold, 1, 32000));
      break;
    }
    case id_as_overlap:
      if (!typed_number(d, id, typed_range_unbounded(0.01, false), x)) return;
      take_typed(d, overlap_control, x);
      break;
    case id_as_dimensions: {
      if (!typed_number(d, id, typed_range(2.0, 5.0), x)) return;
      const int32_t dimensions = trunc_to_int(x);
      autosort_set(n_pc_dimensions, dimensions);
      note_used_value(d, id, x, dimensions, std::to_string(dimensions));
      d.set_int(id_as_dimensions_spin, dimensions);
      break;
    }
    case id_as_min_size: {
      int32_t k = 0;
      if (!typed_integer(d, id, 0, std::numeric_limits<int32_t>::max(), k)) return;
      autosort_set(min_cluster_size, k);
      d.set_int(id_as_min_size_spin, std::clamp(k, 1, 32000));
      break;
    }
    default: break;
  }
}

void edit_changed(platform::Dialog& d, int id, int) {
  take_typed_edit(d, id);
  if (d.is_refused(id)) name_waiting_value(d, id);
}

void show_help(platform::Dialog&, int id, int) {
  const char* topic = nullptr;
  int entry = 0;
  switch (id) {
    case id_as_help_detection: topic = "Event detection", entry = 189; break;
    case id_as_help_clustering: topic = "Clustering", entry = 188; break;
    case id_as_help_merge: topic = "Automated merge and split", entry = 190; break;
    default: return;
  }
  platform::Dialog h;
  if (!h.init(173)) return;
  h.set_title("Autosort help");
  h.set_text(1005, topic);
  h.set_text(1004, resources::help_text(entry));
  h.run_modal();
}

std::vector<std::string> names(const FixedTable<std::string, 1, 9>& table, int32_t n) {
  std::vector<std::string> v;
  for (int32_t i = 1; i <= std::clamp(n, 0, 9); ++i) v.push_back(method_name_text(table[i]));
  return v;
}

void set_running_controls(platform::Dialog& d, bool running) {
  d.set_enabled(1, !running);
  d.set_enabled(id_as_start, !running);
  d.set_enabled(id_as_done, !running);
  d.set_enabled(id_as_resume, running);
}

// The template window's controls: its two boxes and their up-downs.
constexpr int window_controls[] = {id_as_window_start, id_as_window_end, id_as_window_start_spin,
                                   id_as_window_end_spin};

// Outside a run, a change of the template window and the templates made
// again with it are one step holding the state (steps: the dialog's queue,
// core/dialog_steps.h). During a run the change waits for the run's read
// points as the other settings do (autosort/autosort_edits.h), and the run
// makes the templates follow it.
void take_window_steps(platform::Dialog& d, DialogSteps& steps) {
  std::vector<std::pair<int, platform::DialogCallback>> direct;
  for (int id : window_controls) {
    platform::DialogCallback cb = d.callback(id);
    if (!cb) continue;
    direct.emplace_back(id, cb);
    d.set_callback(id, [cb](platform::Dialog& dd, int cid, int type) {
      cb(dd, cid, type);
      platform::set_wait_cursor(true);
      follow_stale_templates();
      platform::set_wait_cursor(false);
    });
  }
  steps.take(std::vector<int>(std::begin(window_controls), std::end(window_controls)), StateUse::writing);
  for (const auto& entry : direct) {
    const int id = entry.first;
    const platform::DialogCallback cb = entry.second;
    const platform::DialogCallback stepped = d.callback(id);
    d.set_callback(id, [cb, stepped](platform::Dialog& dd, int cid, int type) {
      if (!autosort_edits_kept()) {
        stepped(dd, cid, type);
        return;
      }
      cb(dd, cid, type);
      // The run ended between the look and the change, which then took
      // effect at once: the templates follow it once the state is free.
      if (!autosort_edits_kept())
        run_step_when_state_free(&dd, StateUse::writing, [] { follow_stale_templates(); });
    });
  }
}

}  // namespace

bool autosort_running() { return g_running.load(); }

int32_t count_undecided_pairs() { return count_pairs_to_examine(); }

void fill_autosort_dialog(platform::Dialog& d) {
  d.set_logical(id_as_skip_clustering, true);
  d.set_text(id_autosort_found, int_text(n_events, 8));
  autosort_set(autosort_skip_detection, n_events > 0);
  if (autosort_skip_clustering && n_clusters == 0) autosort_set(autosort_skip_clustering, false);
  d.set_items(id_as_threshold_list, {"Automatic", "Variable", "Fixed"});
  d.set_int(id_as_threshold_list, threshold_position(threshold_mode));
  const std::vector<std::string> aligns = names(align_method_names, n_align_methods);
  d.set_items(id_as_alignment_list, aligns);
  d.set_int(id_as_alignment_list, std::clamp(alignment_method, 1, std::max<int>(1, int(aligns.size()))));
  d.set_logical(id_as_skip_clustering, autosort_skip_clustering);
  apply_clustering_skip(d);
  d.set_logical(id_as_merge_safe, autosort_merge_safe_pairs);
  d.set_logical(id_as_merge_split, autosort_merge_split_overlaps);
  d.set_logical(id_as_skip_detection, autosort_skip_detection);
  apply_detection_skip(d);
  configure_threshold(d);
  autosort_pause.store(false);
  d.set_logical(id_autosort_pause_box, false);
  d.set_enabled(id_as_resume, false);
  // Template window on whole samples: at least one before and one after
  // the alignment point, unless a spinner put it there.
  d.set_range(id_as_window_start_spin, window_start_control.lo, window_start_control.hi);
  int32_t p = kept_position(window_start_control, autosort_setting(template_window_start_ms));
  if (p >= 0 && window_start_control.value(p) != autosort_setting(template_window_start_ms)) p = -1;
  d.set_int(id_as_window_start_spin, p);
  take_window_edge(d, window_start_control);
  place_control(d, window_end_control);
  take_window_edge(d, window_end_control);
  autosort_set(n_pc_dimensions, set_spin(d, id_as_dimensions_spin, n_pc_dimensions, 2, 5));
  d.set_text(id_as_dimensions, int_text(n_pc_dimensions, 2));
  autosort_set(clustering_threshold, set_spin(d, id_as_clustering_threshold_spin, clustering_threshold, 1, 32000));
  d.set_text(id_as_clustering_threshold, int_text(clustering_threshold, 5));
  set_spin(d, id_as_min_size_spin, min_cluster_size, 1, 32000);
  d.set_text(id_as_min_size, int_text(min_cluster_size, 5));
  d.set_range(id_autosort_detection_bar, 0, 1000);
  d.set_int(id_autosort_detection_bar, n_events > 0 ? 1000 : 0);
  d.set_range(id_autosort_clustering_bar, 0, 100);
  d.set_int(id_autosort_clustering_bar, 0);
  d.set_range(id_autosort_merge_bar, 0, 150);
  d.set_int(id_autosort_merge_bar, 0);
  const std::vector<std::string> realigns = names(realign_method_names, n_realign_methods);
  d.set_items(id_as_realign_list, realigns);
  d.set_int(id_as_realign_list, std::clamp(realign_method, 1, std::max<int>(1, int(realigns.size()))));
  snap_setting(d, overlap_control);
  place_control(d, pc_scale_control);

  for (int id : {id_as_threshold_spin, id_as_window_start_spin, id_as_window_end_spin, id_as_dimensions_spin,
                 id_as_clustering_threshold_spin, id_as_min_size_spin, id_as_overlap_spin, id_as_pc_scale})
    d.set_callback(id, spinner_changed);
  for (int id : waiting_boxes) d.set_callback(id, edit_changed);
  d.set_callback(id_as_skip_detection, [](platform::Dialog& dd, int, int) { apply_detection_skip(dd); });
  d.set_callback(id_as_skip_clustering, [](platform::Dialog& dd, int, int) { apply_clustering_skip(dd); });
  d.set_callback(id_as_threshold_list, [](platform::Dialog& dd, int, int) {
    autosort_set(threshold_mode, threshold_mode_at(dd.get_int(id_as_threshold_list)));
    configure_threshold(dd);
  });
  d.set_callback(id_as_alignment_list,
                 [](platform::Dialog& dd, int, int) { autosort_set(alignment_method, dd.get_int(id_as_alignment_list)); });
  d.set_callback(id_as_realign_list,
                 [](platform::Dialog& dd, int, int) { autosort_set(realign_method, dd.get_int(id_as_realign_list)); });
  d.set_callback(id_autosort_pause_box,
                 [](platform::Dialog& dd, int, int) { autosort_pause.store(dd.get_logical(id_autosort_pause_box)); });
  d.set_callback(id_as_resume, [](platform::Dialog&, int, int) { autosort_pause_gate.resume(); });
  // A paused worker stays paused: it sees the interrupt after Resume.
  d.set_callback(id_as_interrupt, [](platform::Dialog&, int, int) {
    autosort_interrupt.store(true);
    interrupt_requested = true;
  });
  d.set_callback(id_as_start, autosort_start);
  // Closing (Next, Done, the close box) clears the labels the run left on
  // the events and fits the display scales to the templates the run left
  // (when they are autoscaled), with the sorting state held; while running
  // work keeps it the dialog stays open with the reason.
  const auto clear_labels = [] {
    for (int32_t e = 1; e <= n_events; ++e) sub_cluster_assignments[e] = 0;
    if (autoscale_voltage_and_positions && cluster_stage_hooks.set_waveform_display_scales)
      cluster_stage_hooks.set_waveform_display_scales();
  };
  for (int id : {1, 2}) close_holding_state(d, id, id, "close Autosort", "Autosort", clear_labels);
  close_holding_state(d, id_as_done, id_as_done, "close Autosort", "Autosort", [clear_labels] {
    autosort_active = false;
    clear_labels();
  });
  for (int id : {id_as_help_detection, id_as_help_clustering, id_as_help_merge}) d.set_callback(id, show_help);
  apply_clustering_skip(d);
}

void autosort_thread(platform::Dialog* d) {
  set_running_controls(*d, true);
  // The run takes these two at its start, with the dialog's other changes.
  autosort_set(alignment_method, std::clamp(d->get_int(id_as_alignment_list), 1, 9));
  autosort_set(min_cluster_size, d->get_int(id_as_min_size_spin));
  autosort_dlg.store(d);
  run_autosort();
  autosort_dlg.store(nullptr);
  end_keeping_autosort_edits();
  set_running_controls(*d, false);
  d->set_busy(false);
  g_running.store(false);
}

void autosort_start(platform::Dialog& d, int, int) {
  if (g_running.exchange(true)) return;
  autosort_interrupt.store(false);
  autosort_cluster_limit_hit.store(false);
  // The dialog cannot be closed while the worker writes to it.
  d.set_busy(true);
  set_running_controls(d, true);
  // From now until the run ends, what the dialog changes waits for the
  // run's read points.
  platform::Dialog* dp = &d;
  keep_autosort_edits([dp] { settle_waiting_reasons(*dp); });
  platform::start_worker(
      "autosort", [dp] { autosort_thread(dp); }, platform::Priority::below_normal,
      [dp](const std::string&) {
        autosort_dlg.store(nullptr);
        end_keeping_autosort_edits();
        autosort_pair_stage_active.store(false);
        set_running_controls(*dp, false);
        dp->set_busy(false);
        g_running.store(false);
      });
}

void autosort_dialog() {
  if (require_recording_data()) return;
  platform::Dialog d;
  {
    // The opening changes the state (the template length, and templates
    // that follow a window its controls put on whole samples): with it held.
    StateForCommand state("open Autosort", "Autosort");
    if (state.refused()) return;
    {
      SettingsEdit guard;
      set_template_length();
      inner_threads_allowed = multi_threaded;
      first_pass_split_mode = true;
      subsample_trial_points = true;
    }
    // From here on the dialog follows the templates as they stand: a later
    // change of their events or of the template window makes them again.
    adopt_template_sources();
    autosort_active = true;
    autosort_cluster_limit_hit.store(false);
    if (!d.init(autosort_dialog_id)) {
      platform::run_log_write("Autosort dialog template missing");
      return;
    }
    fill_autosort_dialog(d);
    follow_stale_templates();
  }
  // While no run keeps the dialog's changes aside, a change of the template
  // window takes effect at once and the templates are made again with it,
  // holding the state: while running work keeps the state, the change
  // waits in the dialog's queue (with the keys typed after it).
  DialogSteps window_steps(d, &d, "Autosort");
  window_steps.refuse_while_waiting({id_as_start});
  take_window_steps(d, window_steps);
  // The PC scale's trackbar follows a scale set by a dialog opened over
  // this one from a window.
  FollowedValues followed;
  platform::Dialog* dp = &d;
  followed.follow([dp] { place_control(*dp, pc_scale_control); }, pc_display_scale);
  // While the dialog is open the pair windows colour events by their
  // labels: the pair stages' scatters show the split they make. However it
  // closes, the windows drawn so are drawn again in their own colours.
  DialogColouring colouring(true);
  d.run_modal();
  colouring.end();
  // Whichever way the dialog was left: the templates that no longer
  // describe their events, or whose events were aligned on another window,
  // are made again (with the status lists) before the guided merge reads
  // them.
  realign_stale_templates_at_closing();
  if (autosort_active && count_undecided_pairs() > 0 && sorting_hooks.guided_merge_dialog)
    sorting_hooks.guided_merge_dialog();
}
