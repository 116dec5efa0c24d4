// The View, clean and split clusters dialog: opening, what it shows for the
// current cluster, Help, Reclaim and Annotate.
#include "review/cluster_view_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "analyses/correlogram_displays.h"
#include "analyses/event_times.h"
#include "analyses/event_times_plot.h"
#include "core/channel_geometry.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/dialog_steps.h"
#include "core/display_settings.h"
#include "core/empty_clusters.h"
#include "core/event_list.h"
#include "core/followed_values.h"
#include "core/open_dialogs.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/split_settings.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "core/colour_swatches.h"
#include "displays/cluster_waveforms.h"
#include "displays/pc_ellipse.h"
#include "displays/display_colours.h"
#include "displays/pc_scatter.h"
#include "displays/voltage_record.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_figures.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"
#include "resources.h"
#include "review/cluster_statistics.h"
#include "review/cluster_view_edits.h"
#include "review/cluster_view_selection.h"
#include "review/cluster_view_services.h"
#include "review/cluster_view_splits.h"
#include "review/event_marking.h"
#include "review/reclaim_lost_events.h"
#include "review/template_voltage_file.h"
#include "templates/principal_components.h"

int32_t last_viewed_cluster = -1;
bool two_labels_selected = false;
std::array<int32_t, 2> correlogram_labels{0, 0};
int32_t view_template_offset = 0;
const char view_dialog_drawings = 0;

namespace {

namespace id = view_ids;

constexpr int view_dialog_id = 108;
// A cluster chosen while the sorting state was busy waits to be shown,
// with the edit controls held back for it (GUI thread only).
bool cluster_show_waiting = false;
// The dialog's choices (its steps) wait for the state, with the edit
// controls held back for them, and why (GUI thread only).
bool steps_waiting = false;
std::string steps_reason;
// What the dialog does while anything of it waits for the state, as its
// steps say it (DialogSteps::waiting_tail).
std::string waiting_tail;
// A worker, or a command under way, holds the edit controls and the
// cluster's number back (set by a worker's thread too as it ends; the
// controls follow on the GUI thread).
std::atomic<bool> held_for_work{false};
// The cluster the dialog shows (the steps of showing a cluster last ran
// for it) and the number of clusters then (GUI thread only).
int32_t shown_cluster = 0;
int32_t shown_n_clusters = 0;

constexpr int32_t time_marker_colour = 0x3C600A;

int32_t centre_channel_of(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  return template_channels(k, 1);
}

bool current_cluster_valid() { return current_cluster >= 1 && current_cluster <= n_clusters; }

// Whether events of this label are drawn under the dialog's filter.
bool label_drawn(int32_t label) {
  if (view_all_events) return true;
  const int c = label_class(label);
  return c >= 0 && show_subcluster_label[size_t(c)];
}

// Time of event ev in whole ms: its record's time stamp on an event-based
// recording, else its alignment sample's time.
int64_t first_event_ms(int32_t ev) {
  const int32_t t = event_time[ev];
  if (event_times_from_time_stamps()) return event_record_time_stamp_ms(ev);
  return n_epochs < 2 ? plain_time_ms(t) : sample_time_ms(t);
}

// The marker line of unit 50 at the time of the first event drawn.
void move_time_marker(float minutes) {
  if (!show_time_plot || !platform::unit_is_open(sat_unit)) return;
  const int32_t w = window_layout.sat_win_width, h = window_layout.sat_win_height;
  int32_t x = 40;
  if (recording_duration > 0.0f)
    x = int32_t(std::clamp(std::trunc(float(w - 50) * minutes / recording_duration + 40.0f), -1.0e6f, 1.0e6f));
  set_active_graphics_unit(sat_unit);
  window_set_figure_colour(time_marker_colour);
  window_set_exclusive_or(true);
  if (time_marker_x != -1) window_draw_line(time_marker_x, 30, time_marker_x, h - 30);
  window_draw_line(x, 30, x, h - 30);
  window_set_exclusive_or(false);
  set_active_graphics_unit(cluster_waveform_unit);
  time_marker_x = x;
}

void reset_label_filter(platform::Dialog& d) {
  view_all_events = true;
  show_subcluster_label.fill(false);
  d.set_logical(id::view_all, true);
  for (int box : id::label_boxes) d.set_logical(box, false);
}

}  // namespace

bool view_dialog_open() { return dialog_is_open(view_dialog_id); }

void reset_time_marker() { time_marker_x = -1; }

int label_class(int32_t label) {
  if (label < 0) return -1;
  return label <= 4 ? int(label) : 5;
}

float sigma_of_position(int32_t p) {
  return std::trunc(0.5f + 100.0f * 5.0f * std::pow(1.1f, float(p - 20))) / 100.0f;
}

int32_t position_of_sigma(float sigma) {
  if (!(sigma > 0.0f)) return 0;
  return trunc_to_int(std::log(sigma / 5.0f) / 0.09531020f + 20.001f);
}

const ControlStep<float>& view_threshold_step() {
  static const ControlStep<float> step = {id::threshold_spin,
                                          id::threshold,
                                          1,
                                          500,
                                          &mark_threshold,
                                          [](int32_t p) { return float(p) * 0.1f; },
                                          fraction_position<10>,
                                          nullptr,
                                          [](float v) { return real_text(v, 6); }};
  return step;
}

const ControlStep<float>& view_sigma_step() {
  static const ControlStep<float> step = {id::sigma_spin,     id::sigma,        0,       100,
                                          &fixed_split_sigma, sigma_of_position, position_of_sigma, nullptr,
                                          [](float v) { return real_text(v, 6); }};
  return step;
}

const ControlStep<float>& view_uv_step() {
  static const ControlStep<float> step = {id::pixels_per_uv_spin, id::pixels_per_uv,     1,       500,
                                          &pixels_per_uv,         fraction_value<100>,   fraction_position<100>,
                                          nullptr,                [](float v) { return real_text(v, 6); }};
  return step;
}

const ControlStep<float>& view_pc_scale_step() {
  static const ControlStep<float> step = {id::pc_scale, 0, 0, 200, &pc_display_scale, pc_display_scale_at,
                                          pc_display_scale_position};
  return step;
}

void show_subcluster_sizes(platform::Dialog& d) {
  std::array<int32_t, 6> counts{};
  const int32_t k = current_cluster;
  if (k >= 1 && k <= n_clusters)
    for (int32_t e = 1; e <= n_events; ++e) {
      if (event_cluster[e] != k) continue;
      const int c = label_class(sub_cluster_assignments[e]);
      if (c >= 0) ++counts[size_t(c)];
    }
  for (size_t c = 0; c < 6; ++c) d.set_text(id::size_fields[c], int_text(counts[c], 8));
}

void show_subcluster_sizes_and_redraw(platform::Dialog& d) {
  show_subcluster_sizes(d);
  refresh_view_display(d);
  redraw_view_pcs();
}

namespace {

void draw_view_pcs() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  const bool scatter = show_pc_display;
  if (!scatter && !show_time_plot) return;
  const int32_t n = count_cluster_events(k);
  try {
    std::vector<float> table(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
    if (n > 0 && !cluster_principal_components(table.data(), n, k)) return;
    if (scatter) draw_pc_scatter(table.data(), n, k, true);
    if (show_time_plot) {
      reset_time_marker();
      draw_event_times_plot(PcRows{table.data(), n, n}, false, true);
    }
  } catch (const std::bad_alloc&) {
    platform::run_log_write("Not enough memory to show the principal components of this cluster");
  }
}

void draw_view_display(platform::Dialog& d) {
  const int32_t r = d.get_int(id::count_bar), p = d.get_int(id::position_bar);
  const int32_t kc = current_cluster;
  int32_t k = 0;
  if (kc >= 1 && kc <= n_clusters)
    for (int32_t e = 1; e <= n_events; ++e)
      if (event_cluster[e] == kc && label_drawn(sub_cluster_assignments[e])) ++k;
  const int32_t m = std::min(r, k);
  const int32_t first = int32_t(int64_t(p - 1) * int64_t(k - m) / 999 + 1);
  d.set_text(id::n_drawn, int_text(m, 4));
  d.set_text(id::first_drawn, int_text(first, 6));
  display_centre_from_position_controls(d);
  view_template_offset = 50 - d.get_int(id::offset_bar);
  waveform_display_shift = view_template_offset;
  int32_t ev = 0;
  draw_cluster_waveforms(first, m, ev);
  d.set_text(id::event_number, m == 1 ? int_text(ev, 8) : std::string());
  float minutes = 0.0f;
  if (ev < 1) {
    d.set_text(id::event_minutes, "");
  } else {
    minutes = float(double(first_event_ms(ev)) / 60000.0);
    d.set_text(id::event_minutes, real_text(std::trunc(minutes * 1000.0f + 0.5f) / 1000.0f, 8));
  }
  move_time_marker(minutes);
}

// The windows of the cluster shown drawn (all of them unless only some are
// named).
void show_shown_cluster(platform::Dialog& d);

// The edit controls, Reclaim and Annotate in use unless work holds them
// back or what the dialog shows waits for the state; the cluster's number
// held back only by work. While anything holds them back the dialog is
// busy (it refuses to close), saying why when it waits for the state.
void apply_view_hold(platform::Dialog& d) {
  const bool waiting = cluster_show_waiting || steps_waiting;
  const bool commands = !held_for_work && !waiting;
  for (int c : view_edit_controls) d.set_enabled(c, commands);
  for (int c : {id::reclaim, id::annotate}) d.set_enabled(c, commands);
  for (int c : {id::cluster, id::cluster_spin}) d.set_enabled(c, !held_for_work);
  std::string why;
  if (cluster_show_waiting)
    why = "Running work is changing the sorting state; cluster" + int_text(d.get_int(id::cluster_spin), 4) +
          " is shown when it has finished; " + waiting_tail;
  else if (steps_waiting)
    why = steps_reason;
  d.set_busy(held_for_work || waiting, why);
}

void show_cluster_now(platform::Dialog& d, int changed) {
  if (cluster_show_waiting) {
    cluster_show_waiting = false;
    apply_view_hold(d);
  }
  d.set_text(id::n_clusters, int_text(n_clusters, 4));
  d.set_range(id::cluster_spin, 1, std::max(n_clusters, 1));
  current_cluster = d.get_int(id::cluster_spin);
  shown_n_clusters = n_clusters;
  shown_cluster = 0;
  if (n_clusters == 0) return;
  if (!current_cluster_valid()) {
    current_cluster = std::clamp(current_cluster, 1, n_clusters);
    d.set_int(id::cluster_spin, current_cluster);
  }
  shown_cluster = current_cluster;
  d.set_text(id::cluster, std::to_string(current_cluster));
  if (!autoscale_voltage_and_positions) {
    set_waveform_display_centre();
  } else if (changed != -1) {
    set_waveform_display_scales();
    set_waveform_display_centre();
  }
  set_display_position_controls(d);
  reset_label_filter(d);
  two_labels_selected = false;
  correlogram_labels = {0, 0};
  view_template_offset = 0;
  d.set_int(id::offset_bar, 50);
  show_shown_cluster(d);
}

// The fields of cluster k that derive from the clusters.
void fill_cluster_fields(platform::Dialog& d, int32_t k) {
  const int32_t n = count_cluster_events(k);
  d.set_text(id::events, int_text(n, 8));
  d.set_text(id::centre_channel, int_text(centre_channel_of(k), 4));
  int32_t overlapping = 0;
  count_overlapping_clusters(overlapping);
  d.set_text(id::status, overlapping == 0 ? "stable" : "unstable");
  show_subcluster_sizes(d);
}

// What the dialog shows of the cluster it shows, from the state as it is
// (the filter, the offset and the display's place as they stand): the
// waveform window's title, the cluster's fields and subcluster sizes, the
// waveform display, the principal components and the correlograms.
void show_shown_cluster(platform::Dialog& d) {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  title_cluster_waveform_window(k);
  const int32_t n = count_cluster_events(k);
  const int32_t m = std::min(d.get_int(id::count_bar), n);
  d.set_text(id::n_drawn, int_text(m, 4));
  const int32_t first = int32_t(int64_t(n - m) * int64_t(d.get_int(id::position_bar) - 1) / 999 + 1);
  d.set_text(id::first_drawn, int_text(first, 8));
  fill_cluster_fields(d, k);
  draw_view_display(d);
  draw_view_pcs();
  if (show_correlograms) {
    if (two_labels_selected)
      plot_subcluster_correlograms(correlogram_labels[0], correlogram_labels[1]);
    else
      plot_autocorrelogram();
  }
}

}  // namespace

void redraw_view_pcs() { run_when_state_free(&view_dialog_drawings, view_slot_pcs, draw_view_pcs); }

void refill_view_cluster_fields(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  fill_once_state_let_go(&view_dialog_drawings, view_slot_fields, [dp] {
    // The cluster shown (a cluster still waiting to be shown fills them).
    if (cluster_show_waiting || shown_cluster != current_cluster || shown_cluster < 1 || shown_cluster > n_clusters)
      return;
    dp->set_text(id::n_clusters, int_text(n_clusters, 4));
    fill_cluster_fields(*dp, shown_cluster);
  });
}

void refresh_view_display(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  run_when_state_free(&view_dialog_drawings, view_slot_display, [dp] { draw_view_display(*dp); });
}

void show_view_cluster(platform::Dialog& d, int changed) {
  platform::Dialog* dp = &d;
  if (run_when_state_free(&view_dialog_drawings, view_slot_cluster, [dp, changed] { show_cluster_now(*dp, changed); }))
    return;
  if (!cluster_show_waiting) {
    cluster_show_waiting = true;
    apply_view_hold(d);
    platform::run_log_write("View, clean and split clusters: cluster" + int_text(d.get_int(id::cluster_spin), 4) +
                            " is shown once running work lets the sorting state go; " + waiting_tail);
  }
}

namespace {

// The current cluster brought into the spinner and shown.
void show_current_cluster(platform::Dialog& d) {
  const int32_t n = std::max(n_clusters, 1);
  d.set_range(id::cluster_spin, 1, n);
  d.set_int(id::cluster_spin, std::clamp(current_cluster, 1, n));
  show_view_cluster(d, current_cluster != shown_cluster ? 1 : -1);
}

// A dialog opened over this one from a window has closed. When it made
// another cluster current or changed the clusters, the dialog shows the
// current cluster as it now is; otherwise its windows are drawn again,
// since the other dialog may have drawn into them.
void resume_view(platform::Dialog& d, const DialogChanges& changes) {
  if (changes.clusters || current_cluster != shown_cluster || n_clusters != shown_n_clusters) {
    show_current_cluster(d);
    return;
  }
  show_subcluster_sizes_and_redraw(d);
  if (show_correlograms)
    run_when_state_free(&view_dialog_drawings, view_slot_correlograms, [] { plot_autocorrelogram(); });
}

// The controls whose callbacks act on the cluster shown: all but the
// cluster's own number, the help buttons and Done.
bool acts_on_shown_cluster(int control_id) {
  for (int c : {id::cluster, id::cluster_spin, id::help_cleaning, id::help_manual, id::help_lost, id::help_autosplit,
                id::done})
    if (c == control_id) return false;
  return true;
}

}  // namespace

bool view_shows_current_cluster(platform::Dialog& d) {
  // A cluster waiting to be shown holds the edit controls back meanwhile;
  // what the display controls change, its showing takes up.
  if (cluster_show_waiting) return true;
  if (current_cluster == shown_cluster && n_clusters == shown_n_clusters) return true;
  const int32_t k = current_cluster;
  show_current_cluster(d);
  platform::run_log_write("Cluster" + int_text(k, 4) +
                          " was made current elsewhere: View, clean and split clusters shows it now; the command "
                          "was not carried out");
  return false;
}

void set_view_controls_enabled(platform::Dialog& d, bool on) {
  // The cluster number and the other state-changing buttons are held back
  // too, so that a worker's cluster cannot change under it; what waits for
  // the state keeps the edit controls held back after the work. A worker
  // that ends gives them back through the GUI thread (the dialog stays
  // busy, so open, till then).
  held_for_work.store(!on);
  if (platform::on_gui_thread()) {
    apply_view_hold(d);
    return;
  }
  platform::Dialog* dp = &d;
  platform::post_to_gui([dp] { apply_view_hold(*dp); });
}

void view_dialog_help(int control_id) {
  struct Topic {
    int button;
    const char* heading;
    int entry;
  };
  static const Topic topics[] = {{id::help_manual, "Manual splitting", 194},
                                 {id::help_cleaning, "Cleaning", 195},
                                 {id::help_autosplit, "Autosplit", 196},
                                 {id::help_lost, "Lost events", 181}};
  for (const Topic& t : topics) {
    if (t.button != control_id) continue;
    platform::Dialog h;
    if (!h.init(173)) return;
    h.set_title("View, clean and split clusters help");
    h.set_text(1005, t.heading);
    h.set_text(1004, resources::help_text(t.entry).substr(0, 2500));
    h.run_modal();
    return;
  }
}

void view_reclaim_lost_events(platform::Dialog& d, int control_id) {
  if (!current_cluster_valid()) return;
  platform::set_wait_cursor(true);
  reclaim_selectivity = d.get_logical(id::low) ? 1 : d.get_logical(id::high) ? 3 : 2;
  {
    StateForCommand state("reclaim the lost events", "Reclaim lost events");
    if (state.refused()) {
      platform::set_wait_cursor(false);
      return;
    }
    int32_t restored = 0;
    reclaim_cluster_lost_events(current_cluster, restored);
  }
  platform::set_wait_cursor(false);
  show_view_cluster(d, control_id);
  redraw_voltage_record();
}

void annotate_unit() {
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) return;
  // The comments are read and written with the state held: the autosave
  // writes them, and cluster edits move them.
  const auto refuse = [k](const char* what) { refuse_while_state_busy(what + int_text(k, 4), "Annotate unit"); };
  std::string comment;
  // The unit by one of its events (and its size), to find it again when a
  // dialog opened over this one from a window renumbers the clusters; an
  // empty unit by what it keeps, under its own number.
  int32_t event = 0, size = 0;
  uint64_t kept = 0;
  {
    SortingStateLock state(command_lock_wait);
    if (!state.owns()) {
      refuse("annotate unit");
      return;
    }
    comment = unit_comments[k].substr(0, 256);
    event = first_event_of(k);
    size = count_cluster_events(k);
    if (size == 0) kept = empty_cluster_digest_of(k);
  }
  OpenDialog open(186, "Annotate unit", DialogOpener::dialog_below);
  if (open.refused()) return;
  bool clusters_changed = false;
  open.on_resume([&clusters_changed](const DialogChanges& changes) {
    if (changes.clusters) clusters_changed = true;
  });
  platform::Dialog a;
  if (!a.init(186)) return;
  a.set_title("Annotate unit" + int_text(k, 4));
  a.set_text(1004, comment);
  if (a.run_modal() != 1) return;
  comment = a.get_text(1004).substr(0, 256);
  SortingStateLock state(command_lock_wait);
  if (!state.owns()) {
    refuse("the comment was not stored: annotate unit");
    return;
  }
  int32_t unit = k;
  if (clusters_changed) {
    // The unit is the cluster that now holds its event, when that cluster
    // is the unit as it was (as many events): renumbered only. Merged,
    // split, cleaned or deleted, the comment belongs to no cluster there is.
    // An empty unit is the empty cluster of its number that keeps what it
    // kept: moved to another number, given events or deleted, it is not.
    if (size == 0)
      unit = k <= n_clusters && count_cluster_events(k) == 0 && empty_cluster_digest_of(k) == kept ? k : 0;
    else
      unit = event == 0 ? 0 : cluster_of_event(event);
    if (unit < 1 || unit > n_clusters || count_cluster_events(unit) != size) {
      state.unlock();
      const std::string how = size == 0 ? "(an empty cluster moved to another number, given events or deleted)"
                                        : "(merged, split, cleaned or deleted)";
      platform::message_box("The clusters were changed in a dialog opened over this one, and unit" + int_text(k, 4) +
                                " is no longer a cluster as it was " + how + ": the comment was not stored.",
                            "Annotate unit", platform::mb_ok | platform::mb_icon_warning);
      return;
    }
    if (unit != k)
      platform::run_log_write("The clusters were changed in a dialog opened over Annotate unit: unit" + int_text(k, 4) +
                              " is now cluster" + int_text(unit, 4) + ", which the comment is stored with");
  }
  unit_comments[unit] = comment;
}

void view_clean_split_clusters() {
  if (require_recording_data() || require_clusters()) return;
  // The opening changes the state (the display scales, a cluster made
  // current) and shows the first cluster from it: it takes the state as a
  // command that changes it does, waiting at most command_lock_wait, and
  // keeps it until that cluster is shown; the dialog then waits for the
  // user with the state free. While running work keeps the state, a paused
  // Autosort included (it lends the state to readers only), the opening is
  // refused with the reason, so that no dialog waits for the state without
  // end with the dialog under it out of reach. Taken before the dialog
  // counts as open: a refused opening is no dialog over the one under it.
  StateForCommand state("open View, clean and split clusters", "View, clean and split clusters");
  if (state.refused()) return;
  OpenDialog open(view_dialog_id, "View, clean and split clusters");
  if (open.refused()) return;
  // 2-3. Scales, and the window laid out with them.
  if (autoscale_voltage_and_positions) set_waveform_display_scales();
  const float s = template_window_start_ms, e = template_window_end_ms;
  int32_t W = window_layout.cluster_win_width, H = window_layout.cluster_win_height;
  // Both saturate for any scale (the offset then lies far off the window).
  display_fits_window =
      trunc_to_int(50.0f + (e - s) * pixels_per_msec + pixels_per_micron_x * float(site_x_max - site_x_min)) <= W;
  display_offset_x = trunc_to_int(float(W / 2) - (e + s) / 2.0f * pixels_per_msec);
  display_offset_y = H / 2;
  open_cluster_waveform_window(W, H);
  // 4-5.
  if (current_cluster < 1 || current_cluster > n_clusters) set_setting(current_cluster, 1);
  set_waveform_display_centre();
  const int32_t kept_dimensions = n_pc_dimensions;
  const float kept_sigma = starting_sigma;

  // 6. The dialog and its controls.
  platform::Dialog d;
  if (!d.init(view_dialog_id)) return;
  const StateFreeActionsOwner drawings(&view_dialog_drawings);
  cluster_show_waiting = steps_waiting = false;
  held_for_work.store(false);
  view_template_offset = 0;
  d.set_range(id::cluster_spin, 1, n_clusters);
  d.set_int(id::cluster_spin, current_cluster);
  d.set_text(id::cluster, std::to_string(current_cluster));
  d.set_text(id::n_clusters, int_text(n_clusters, 4));
  d.set_text(id::events, int_text(count_cluster_events(current_cluster), 8));
  d.set_text(id::centre_channel, int_text(centre_channel_of(current_cluster), 4));
  place_control(d, view_pc_scale_step());
  d.set_enabled(id::pc_scale, !autoscale_pc_display);
  show_setting(d, view_uv_step());
  place_control(d, view_uv_step());
  if (mark_method == 1) mark_channels = 3;
  d.set_int(id::method, std::clamp(mark_method, 1, 5));
  d.set_int(id::channels, std::clamp(mark_channels, 1, 3));
  snap_setting(d, view_threshold_step());
  d.set_int(id::low, reclaim_selectivity == 1);
  d.set_int(id::medium, reclaim_selectivity != 1 && reclaim_selectivity != 3);
  d.set_int(id::high, reclaim_selectivity == 3);
  snap_setting(d, view_sigma_step());
  d.set_range(id::progress, 0, 100);
  d.set_int(id::progress, 0);
  d.set_logical(id::view_all, true);
  d.set_int(id::count_bar, 50);
  d.set_int(id::position_bar, 1);
  d.set_int(id::offset_bar, 50);
  d.set_logical(id::correlograms, show_correlograms);
  d.set_logical(id::time_plot, show_time_plot);
  d.set_int(id::time_quantity, std::clamp(time_plot_quantity, 1, 3));
  paint_dialog_colour_swatches(d);
  install_view_selection_callbacks(d);
  install_view_edit_callbacks(d);
  install_event_marking_callbacks(d);
  install_view_split_callbacks(d);
  for (int help : {id::help_cleaning, id::help_manual, id::help_lost, id::help_autosplit})
    d.set_callback(help, [](platform::Dialog&, int cid, int) { view_dialog_help(cid); });
  d.set_callback(id::reclaim, [](platform::Dialog& dd, int cid, int) { view_reclaim_lost_events(dd, cid); });
  d.set_callback(id::annotate, [](platform::Dialog&, int, int) { annotate_unit(); });
  for (int bar : {id::count_bar, id::position_bar, id::offset_bar, int(id_display_position_x), int(id_display_position_y)})
    d.set_callback(bar, [](platform::Dialog& dd, int, int) { refresh_view_display(dd); });
  // Every command acts on the cluster shown: when another cluster has been
  // made current meanwhile, the dialog shows it first.
  for (const platform::ControlTemplate& c : d.tmpl()->controls) {
    if (!acts_on_shown_cluster(c.id)) continue;
    platform::DialogCallback cb = d.callback(c.id);
    if (!cb) continue;
    d.set_callback(c.id, [cb](platform::Dialog& dd, int cid, int type) {
      if (view_shows_current_cluster(dd)) cb(dd, cid, type);
    });
  }
  platform::Dialog* dp = &d;
  // The choices are steps that keep their order while the state is busy,
  // the commands held back meanwhile; the commands (and Help) are none.
  DialogSteps steps(d, &view_dialog_drawings, "View, clean and split clusters");
  steps.hold_with(
      [dp](bool held, const std::string& reason) {
        steps_waiting = held;
        steps_reason = reason;
        apply_view_hold(*dp);
      },
      DialogSteps::HeldCommands::greyed);
  // A cluster chosen that waits is named: what the dialog will show.
  steps.describe_with([dp] {
    int32_t k = 0;
    const TypedCheck c = check_typed_number(dp->get_text(id::cluster), typed_range(1.0, double(n_clusters)));
    if (c.status == TypedStatus::taken) k = trunc_to_int(c.value);
    if (k != shown_cluster && k >= 1) return "cluster" + int_text(k, 4) + " is shown";
    return std::string("the choices made in View, clean and split clusters are carried out");
  });
  std::vector<int> commands(view_edit_controls.begin(), view_edit_controls.end());
  commands.push_back(id::reclaim);
  commands.push_back(id::annotate);
  steps.take_all_but(commands, StateUse::writing,
                     {id::help_cleaning, id::help_manual, id::help_lost, id::help_autosplit});
  waiting_tail = steps.waiting_tail();
  open.shows_current_cluster(d, {id::cluster_spin, id::cluster}, "cluster");
  // Every command acts on the cluster shown, but the help buttons and Done.
  open.presses_act_on_nothing_shown(
      d, {id::help_cleaning, id::help_manual, id::help_lost, id::help_autosplit, id::done, 2});
  open.on_resume([dp](const DialogChanges& changes) { resume_view(*dp, changes); });
  // What the wheel, a pan or a dialog opened over this one from a window
  // changes of what the dialog shows: the µV scale's box as it is and its
  // up-down where it puts it, the PC scale's trackbar, the position bars.
  FollowedValues followed;
  followed.follow(
      [dp] {
        show_setting(*dp, view_uv_step());
        place_control(*dp, view_uv_step());
      },
      pixels_per_uv);
  followed.follow([dp] { place_control(*dp, view_pc_scale_step()); }, pc_display_scale);
  follow_display_position(followed, d);

  // 7-8. Shown at once: this thread holds the state.
  set_display_position_controls(d);
  show_view_cluster(d, last_viewed_cluster != current_cluster ? 1 : -1);
  state.unlock();
  // 10-11.
  d.run_modal();
  {
    // The clustering settings as they were, put back as one edit.
    SettingsEdit guard;
    n_pc_dimensions = kept_dimensions;
    starting_sigma = kept_sigma;
  }
  last_viewed_cluster = current_cluster;
}

void install_cluster_view_dialog_hooks() {
  window_hooks.view_clean_split_clusters = [](int, int, int, int, int) { view_clean_split_clusters(); };
  window_hooks.save_template_voltages = [](int, int, int, int, int) { save_template_voltages(); };
}
