// The Manage Clusters dialog (see manage_clusters_dialog.h): the shown
// cluster's fields, the event totals, deleting, renumbering, duplicates
// and the undo on Cancel.
#include "review/manage_clusters_dialog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "clustering/cluster_edits.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/open_dialogs.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/dialog_steps.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/pair_index.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "core/undo_store.h"
#include "displays/voltage_record.h"
#include "core/control_steps.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "resources.h"
#include "review/cluster_renumbering.h"
#include "review/cluster_statistics.h"
#include "review/duplicate_events.h"
#include "templates/template_measures.h"

namespace {

constexpr const char* caption = "Manage clusters";

enum : int {
  id_ok = 1, id_cancel = 2,
  id_with_snr = 1001, id_members = 1004, id_cluster_edit = 1005, id_status = 1006, id_members_spin = 1007,
  id_n_events = 1009, id_cluster_spin = 1011, id_sort = 1014, id_sort_key = 1018, id_centre = 1022,
  id_pp_limit = 1025, id_x = 1030, id_unclustered = 1032, id_pp = 1035, id_snr_limit = 1037,
  id_with_members = 1039, id_with_pp = 1042, id_snr = 1047, id_pp_spin = 1049, id_of = 1052, id_y = 1054,
  id_total = 1057, id_percent = 1059, id_clustered = 1060, id_delete_by_criterion = 1067, id_help = 1077,
  id_delete_all = 1081, id_delete_current = 1091, id_remove_duplicates = 1097, id_on_centre = 1111,
  id_on_neighbours = 1114, id_on_other = 1117, id_snr_spin = 1119, id_centre_percent = 1121,
  id_neighbour_percent = 1123, id_other_percent = 1125, id_duplicates = 1127, id_duplicate_percent = 1131,
  id_width = 1146, id_source = 1148, id_ambiguous = 1211,
};

constexpr int help_dialog_id = 173;
constexpr int manage_help_entry = 200;

const std::vector<std::string>& manage_sort_key_names() {
  static const std::vector<std::string> names = {
      "Number of events",     "Vertical position",   "Horizontal position",  "Spike height",
      "Spike S/N ratio",      "Template quality",    "Max. cluster overlap", "Channel number"};
  return names;
}

int32_t centre_channel(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !template_channels.allocated() || n_template_channels[k] < 1)
    return 0;
  const int32_t c = template_channels(k, 1);
  return c >= 1 && c <= n_channels ? c : 0;
}

// A count as a percentage of the cluster's events, in 4 characters. An
// empty cluster has no shares: 0 x 100 / 0 is not a number and the field
// says "NaN" rather than a 0 that would read as "no events there".
std::string percent_text(int32_t count, int32_t total) {
  return real_text(float(count) * 100.0f / float(total), 4);
}

void show_event_totals(platform::Dialog& d) {
  int32_t clustered = 0;
  for (int32_t i = 1; i <= n_events; ++i) clustered += event_cluster[i] > 0;
  d.set_text(id_total, int_text(n_events, 8));
  d.set_text(id_clustered, int_text(clustered, 8));
  d.set_text(id_unclustered, int_text(n_events - clustered, 8));
  const float percent =
      n_events > 0 ? float(int32_t(float(clustered) * 100.0f / float(n_events) * 100.0f + 0.5f)) / 100.0f : 0.0f;
  d.set_text(id_percent, real_text(percent, 6));
}

void check_event_assignments(platform::Dialog& d, int32_t k) {
  const EventAssignmentCounts c = count_event_assignments(k);
  if (c.total != c.template_channel + c.neighbours + c.other)
    platform::run_log_write("ERROR CHECKING EVENT ASSIGNMENTS");
  d.set_text(id_on_centre, int_text(c.template_channel, 8));
  d.set_text(id_on_neighbours, int_text(c.neighbours, 8));
  d.set_text(id_on_other, int_text(c.other, 8));
  d.set_text(id_duplicates, int_text(c.duplicates, 8));
  d.set_text(id_centre_percent, percent_text(c.template_channel, c.total));
  d.set_text(id_neighbour_percent, percent_text(c.neighbours, c.total));
  d.set_text(id_other_percent, percent_text(c.other, c.total));
  d.set_text(id_duplicate_percent, percent_text(c.duplicates, c.total));
}

// Fields of cluster k (steps after the cluster number is known).
void show_cluster_fields(platform::Dialog& d, int32_t k) {
  const int32_t c = centre_channel(k);
  d.set_text(id_n_events, int_text(count_cluster_events(k), 8));
  d.set_text(id_of, int_text(n_clusters, 6));
  d.set_text(id_centre, int_text(c, 6));
  d.set_text(id_width, real_text(cluster_width[k], 6));
  const float pp = template_peak_to_peak(k) * uv_per_bit;
  d.set_text(id_pp, int_text(int32_t(std::clamp(pp, -2.0e9f, 2.0e9f)), 8));
  float noise = 0.0f;
  bool failed = true;
  if (c != 0) channel_noise_peak_to_peak(c, noise, failed);
  d.set_text(id_snr, !failed && noise > 0.0f ? real_text(pp / noise, 4) : "*");
  d.set_text(id_x, int_text(int32_t(cluster_position[k].x), 5));
  d.set_text(id_y, int_text(int32_t(cluster_position[k].y), 5));
  d.set_text(id_source, "   ");
  check_event_assignments(d, k);
  d.set_text(id_status, count_overlapping_clusters_of(k) > 0 ? "unstable" : "stable");
}

// The cluster the spinner shows, made current, with its fields (a number
// the person is typing into the cluster's box stays as typed).
void show_managed_cluster(platform::Dialog& d) {
  if (n_clusters == 0) return;
  set_setting(current_cluster, std::clamp(d.get_int(id_cluster_spin), 1, n_clusters));
  if (!d.control(id_cluster_edit).typing) d.set_text(id_cluster_edit, std::to_string(current_cluster));
  show_cluster_fields(d, current_cluster);
}

// What the dialog shows from the sorting state, one slot each.
enum ShownSlot : int { slot_cluster, slot_totals, slot_voltage };

// The cluster the spinner shows, with its fields: once the state is let
// go, after what follows a change (the templates, channel lists and
// positions made again, and the status lists), at once while it is free
// (the newest choice counts).
void show_managed_cluster_when_free(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  fill_once_state_let_go(dp, slot_cluster, [dp] { show_managed_cluster(*dp); });
}

// The event totals, likewise.
void show_event_totals_when_free(platform::Dialog& d) {
  platform::Dialog* dp = &d;
  fill_once_state_let_go(dp, slot_totals, [dp] { show_event_totals(*dp); });
}

void set_cluster_spinner(platform::Dialog& d) {
  d.set_range(id_cluster_spin, 1, std::max(n_clusters, 1));
  d.set_int(id_cluster_spin, std::max(current_cluster, 1));
}

// Delete by criterion takes its member and µV limits from the spinners,
// whose ranges end at 100 and 1000: a larger limit shown in the box is
// marked with the spinner's value, the one Delete uses.
void note_spinner_limit(platform::Dialog& d, int box, int spinner, int32_t limit) {
  const int position = d.get_int(spinner);
  if (position != limit) note_typed_number(d, box, "Delete takes the spinner's limit: " + std::to_string(position) + " is used");
}

void after_change(platform::Dialog& d) {
  set_cluster_spinner(d);
  show_managed_cluster_when_free(d);
  show_event_totals_when_free(d);
  redraw_voltage_record();
}

// The S/N limit's up-down (twentieths), declared once for the opening, its
// steps and its box.
const ControlStep<float> snr_step = {id_snr_spin,    id_snr_limit,        1,       1000,
                                     &snr_threshold, fraction_value<20>,  fraction_position<20>,
                                     nullptr,        [](float v) { return real_text(v, 6); }};

// ------------------------------------------------------------ callbacks

// One number typed into a box: the cluster int(x) of 1..n_clusters, a
// member or µV limit int(x) of 1 or more, an S/N limit x whose position
// int(20 x) is 0 or more. Each up-down goes to its position within its
// range.
void manage_clusters_edit_changed(platform::Dialog& d, int id, int) {
  int32_t k = 0;
  float x = 0.0f;
  if (id == id_cluster_edit) {
    if (!typed_integer(d, id, 1, n_clusters, k)) return;
    if (k == current_cluster && d.get_int(id_cluster_spin) == k) return;  // the spinner's own echo
    d.set_int(id_cluster_spin, k);
    show_managed_cluster_when_free(d);
  } else if (id == id_members) {
    if (!typed_integer(d, id, 1, std::numeric_limits<int32_t>::max(), k)) return;
    delete_min_members = k;
    d.set_int_in_range(id_members_spin, delete_min_members);
    note_spinner_limit(d, id, id_members_spin, k);
  } else if (id == id_pp_limit) {
    if (!typed_integer(d, id, 1, std::numeric_limits<int32_t>::max(), k)) return;
    delete_max_pp_uv = k;
    d.set_int_in_range(id_pp_spin, delete_max_pp_uv);
    note_spinner_limit(d, id, id_pp_spin, k);
  } else if (id == id_snr_limit) {
    // Taken when its position int(20 x) is 0 or more: any x above -0.05.
    if (!typed_number(d, id, typed_range_unbounded(-0.05, true), x)) return;
    take_typed(d, snr_step, x);
  }
}

void snr_spinner_changed(platform::Dialog& d, int, int) { take_position(d, snr_step); }

void sort_clusters_by_key(platform::Dialog& d, int, int) {
  if (n_clusters == 0) return;
  StateForCommand state("sort the clusters", caption);
  if (state.refused()) return;
  renumber_clusters_by_manage_key(d.get_int(id_sort_key));
  platform::run_log_write("Updating cluster number");
  current_cluster = 1;
  d.set_int(id_cluster_spin, 1);
  show_managed_cluster_when_free(d);
  redraw_voltage_record();
}

void delete_by_criteria(platform::Dialog& d, int, int) {
  delete_criterion = d.get_logical(id_with_members) ? 1
                     : d.get_logical(id_with_pp)    ? 2
                     : d.get_logical(id_ambiguous)  ? 4
                     : d.get_logical(id_with_snr)   ? 5
                                                    : delete_criterion;
  delete_min_members = d.get_int(id_members_spin);
  delete_max_pp_uv = d.get_int(id_pp_spin);
  int32_t deleted = 0;
  {
    StateForCommand state("delete the clusters", caption);
    if (state.refused()) return;
    deleted = delete_clusters_by_criterion_of_dialog(delete_criterion);
    after_change(d);
  }
  platform::message_box(int_text(deleted, 4) + " clusters were deleted", "Cluster management ",
                        platform::mb_ok | platform::mb_icon_information);
}

void delete_current_cluster(platform::Dialog& d, int, int) {
  if (n_clusters == 0) return;
  StateForCommand state("delete the cluster", caption);
  if (state.refused()) return;
  current_cluster = std::clamp(d.get_int(id_cluster_spin), 1, n_clusters);
  delete_cluster(current_cluster);
  after_change(d);
}

void delete_all_managed_clusters(platform::Dialog& d, int, int) {
  delete_all_cluster_assignments();  // asks "Are you sure?" itself
  // The limit follows the clusters that are left, whatever the answer was.
  d.set_range(id_cluster_spin, 1, std::max(n_clusters, 1));
  show_event_totals_when_free(d);
  redraw_voltage_record();
}

void remove_cluster_duplicates(platform::Dialog& d, int, int) {
  StateForCommand state("remove the duplicates", caption);
  if (state.refused()) return;
  int32_t found = 0, removed = 0;
  remove_duplicate_events_from_clusters(true, found, removed);
  note_event_list_changed();
  show_managed_cluster_when_free(d);
  show_event_totals_when_free(d);
  if (removed == 0) platform::run_log_write("No duplicate events");
}

void show_manage_clusters_help(platform::Dialog&, int, int) {
  platform::Dialog h;
  if (!h.init(help_dialog_id)) return;
  h.set_title("Cluster management help");
  h.set_text(1005, "     ");
  h.set_text(1004, resources::help_text(manage_help_entry));
  h.run_modal();
}

}  // namespace

EventAssignmentCounts count_event_assignments(int32_t k) {
  EventAssignmentCounts counts;
  std::vector<int32_t> events;
  list_cluster_events(k, events);
  counts.total = int32_t(events.size());
  const int32_t c = centre_channel(k);
  std::vector<int32_t> neighbours;
  if (c != 0) {
    const int32_t n = std::clamp(channel_neighbours[c][0], 0, 6);
    for (int32_t j = 1; j <= n; ++j) neighbours.push_back(channel_neighbours[c][size_t(j)]);
  }
  // On an event-based recording laid out in records the channels number
  // their own records: the events are compared on the acquisition clock
  // (events_coincide), the ones with a time stamp through their clock
  // times in order, the few without one each.
  if (event_times_from_time_stamps()) {
    std::vector<__int128> clock;
    std::vector<int32_t> unstamped;
    for (int32_t e : events) {
      __int128 at = 0;
      if (event_clock_time(e, at))
        clock.push_back(at);
      else
        unstamped.push_back(e);
    }
    std::sort(clock.begin(), clock.end());
    for (int32_t e : events) {
      const int32_t ch = event_channel[e];
      if (c != 0 && ch == c) {
        ++counts.template_channel;
        continue;
      }
      if (c != 0 && std::find(neighbours.begin(), neighbours.end(), ch) != neighbours.end()) {
        ++counts.neighbours;
        continue;
      }
      ++counts.other;
      __int128 at = 0;
      if (!event_clock_time(e, at)) {
        for (int32_t j : events)
          if (j != e && events_coincide(e, j, 4)) ++counts.duplicates;
        continue;
      }
      const __int128 reach = __int128(4) * 1000000;
      const auto lo = std::lower_bound(clock.begin(), clock.end(), at - reach);
      const auto hi = std::upper_bound(clock.begin(), clock.end(), at + reach);
      counts.duplicates += int32_t(hi - lo) - 1;  // not the event itself
      for (int32_t j : unstamped)
        if (events_coincide(e, j, 4)) ++counts.duplicates;
    }
    return counts;
  }
  // Times in order, so that the events within 5 samples of one are found by
  // two binary searches instead of a pass over the whole list.
  std::vector<int32_t> times;
  times.reserve(events.size());
  for (int32_t e : events) times.push_back(event_time[e]);
  std::sort(times.begin(), times.end());
  for (int32_t e : events) {
    const int32_t ch = event_channel[e];
    if (c != 0 && ch == c) {
      ++counts.template_channel;
    } else if (c != 0 && std::find(neighbours.begin(), neighbours.end(), ch) != neighbours.end()) {
      ++counts.neighbours;
    } else {
      ++counts.other;
      const int64_t t = event_time[e];
      const auto lo = std::lower_bound(times.begin(), times.end(), int32_t(std::max<int64_t>(t - 4, INT32_MIN)));
      const auto hi = std::upper_bound(times.begin(), times.end(), int32_t(std::min<int64_t>(t + 4, INT32_MAX)));
      counts.duplicates += int32_t(hi - lo) - 1;  // not the event itself
    }
  }
  return counts;
}

int32_t delete_clusters_by_criterion_of_dialog(int32_t criterion) {
  const int32_t remembered = current_cluster;
  int32_t deleted = 0;
  if (criterion == 4) {
    std::vector<int32_t> noted;
    for (int32_t k = 1; k <= n_clusters; ++k)
      for (int32_t j = 1; j <= n_clusters; ++j)
        if (j != k && !pair_is_distinct(cluster_pair_index(k, j, n_clusters))) {
          noted.push_back(k);
          break;
        }
    // Highest first, so that every note still names its unit.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) delete_cluster(*it);
    deleted = int32_t(noted.size());
  } else if (criterion == 1 || criterion == 2 || criterion == 5) {
    if (criterion == 5) compute_cluster_snrs();
    auto fails = [criterion](int32_t m) {
      if (criterion == 1) return count_cluster_events(m) < delete_min_members;
      if (criterion == 2) return float(delete_max_pp_uv) > template_peak_to_peak(m) * uv_per_bit;
      return cluster_snr[m] >= 0.0f && snr_threshold > cluster_snr[m];  // unknown S/N: kept
    };
    int32_t m = 1;
    while (m <= n_clusters) {
      if (fails(m)) {
        delete_cluster(m);
        ++deleted;
      } else {
        ++m;
      }
    }
  }
  set_setting(current_cluster, std::min(n_clusters, remembered));
  note_event_list_changed();
  return deleted;
}

bool renumber_clusters_by_manage_key(int32_t item) {
  switch (item) {
    case 1: return renumber_clusters_by_size(true);
    case 2: return renumber_clusters_by_position(2, true);
    case 3: return renumber_clusters_by_position(1, true);
    case 4: return renumber_clusters_by_pp_amplitude(false);
    case 5: return renumber_clusters_by_snr(false);
    case 6: return renumber_clusters_by_template_quality(false);
    case 7: return renumber_clusters_by_ambiguity(false);
    case 8: return renumber_clusters_by_channel(true);
    default: return false;
  }
}

void manage_clusters() {
  if (require_recording_data() || require_clusters()) return;
  OpenDialog open(manage_clusters_dialog_id, "Manage clusters");
  if (open.refused()) return;
  open.watch_cluster_data();
  // The dialog's own undo copy: a dialog opened over this one from a
  // window keeps its copy apart and never touches this one.
  UndoCopy copy;
  platform::Dialog dlg;
  if (!dlg.init(manage_clusters_dialog_id)) return;
  const StateFreeActionsOwner drawings(&dlg);
  // When a dialog opened over this one from a window changed the clusters,
  // Cancel no longer puts the snapshot back (it would take those changes
  // back too), and the dialog says so as soon as it resumes. While the
  // clusters are as it left them, Cancel puts its snapshot back.
  bool undo_withdrawn = false;
  // The undo copy and the fields are taken with the state held; while
  // running work keeps it the dialog does not open, with the reason.
  StateForCommand opening("open Cluster management", caption);
  if (opening.refused()) return;
  if (!save_undo_state(copy))
    platform::run_log_write("Not enough memory for an undo copy: Cancel cannot undo these changes");
  dlg.set_items(id_sort_key, manage_sort_key_names());
  dlg.set_int(id_sort_key, 1);
  if (current_cluster < 1 || current_cluster > n_clusters) current_cluster = 1;
  dlg.set_range(id_members_spin, 1, 100);
  dlg.set_int(id_members_spin, std::clamp(delete_min_members, 1, 100));
  dlg.set_text(id_members, std::to_string(delete_min_members));
  note_spinner_limit(dlg, id_members, id_members_spin, delete_min_members);
  set_cluster_spinner(dlg);
  show_managed_cluster(dlg);
  dlg.set_range(id_pp_spin, 1, 1000);
  dlg.set_int(id_pp_spin, std::clamp(delete_max_pp_uv, 1, 1000));
  dlg.set_text(id_pp_limit, std::to_string(delete_max_pp_uv));
  note_spinner_limit(dlg, id_pp_limit, id_pp_spin, delete_max_pp_uv);
  snap_setting(dlg, snr_step);
  switch (delete_criterion) {
    case 1: dlg.set_logical(id_with_members, true); break;
    case 2: dlg.set_logical(id_with_pp, true); break;
    case 4: dlg.set_logical(id_ambiguous, true); break;
    case 5: dlg.set_logical(id_with_snr, true); break;
    default: break;
  }
  dlg.set_callback(id_cluster_spin, [](platform::Dialog& d, int, int) { show_managed_cluster_when_free(d); });
  dlg.set_callback(id_members_spin, [](platform::Dialog& d, int, int) {
    delete_min_members = d.get_int(id_members_spin);
    d.set_text(id_members, std::to_string(delete_min_members));
  });
  dlg.set_callback(id_pp_spin, [](platform::Dialog& d, int, int) {
    delete_max_pp_uv = d.get_int(id_pp_spin);
    d.set_text(id_pp_limit, std::to_string(delete_max_pp_uv));
  });
  dlg.set_callback(id_snr_spin, snr_spinner_changed);
  dlg.set_callback(id_sort, sort_clusters_by_key);
  dlg.set_callback(id_delete_by_criterion, delete_by_criteria);
  dlg.set_callback(id_delete_all, delete_all_managed_clusters);
  dlg.set_callback(id_delete_current, delete_current_cluster);
  dlg.set_callback(id_remove_duplicates, remove_cluster_duplicates);
  dlg.set_callback(id_help, show_manage_clusters_help);
  for (int id : {id_members, id_cluster_edit, id_snr_limit, id_pp_limit}) dlg.set_callback(id, manage_clusters_edit_changed);
  show_event_totals(dlg);
  // The choices (the cluster shown and made current, the deletion limits)
  // are steps that keep their order while the state is busy; the deletions
  // and the sorting are commands, refused while choices wait, and OK and
  // Cancel (the dialog busy meanwhile) wait for them too.
  DialogSteps steps(dlg, &dlg, "Manage clusters");
  steps.take_all_but({id_sort, id_delete_by_criterion, id_delete_all, id_delete_current, id_remove_duplicates},
                     StateUse::writing, {id_help});
  opening.unlock();
  // A dialog opened over this one from a window has closed: the registry
  // brings the cluster spinner up to date with what that dialog changed
  // (and says so in the run log), and the cluster it shows is shown, and
  // made current, with the totals as they now are.
  platform::Dialog* dp = &dlg;
  UndoCopy* cp = &copy;
  open.shows_current_cluster(dlg, {id_cluster_spin, id_cluster_edit}, "cluster");
  // Delete acts on the cluster shown; the deletions by criteria, the
  // sorting, the removal of duplicates, Help, OK and Cancel on none.
  open.presses_act_on_nothing_shown(
      dlg, {id_sort, id_delete_by_criterion, id_delete_all, id_remove_duplicates, id_help, id_ok, id_cancel});
  // A report of the clusters changed over the dialog withdraws the undo
  // copy: Cancel then only closes the dialog.
  open.reports_end(dlg, {id_cancel}, report_withdraws_undo, "the undo", "leaves the clusters as they are");
  open.on_resume([dp, cp, &undo_withdrawn](const DialogChanges& changes) {
    show_managed_cluster_when_free(*dp);
    show_event_totals_when_free(*dp);
    run_when_state_free(dp, slot_voltage, [] { redraw_voltage_record(); });
    resume_undo_copy(*cp, undo_withdrawn, changes, caption, "Cancel");
  });

  // Cancel puts the copy back with the state held: while running work
  // keeps it, Cancel is refused with the reason and the dialog stays open.
  bool restored = false, undone = false;
  auto undo_all = [&restored, &undone, &undo_withdrawn, &copy] {
    if (!undo_withdrawn) restored = restore_undo_state(copy);
    free_undo_state(copy);
    if (current_cluster > n_clusters) current_cluster = n_clusters;
    undone = true;
  };
  close_holding_state(dlg, id_cancel, id_cancel, "undo the changes", caption, undo_all);
  const int code = dlg.run_modal();
  if (code == id_ok) {
    free_undo_state(copy);
    return;
  }
  if (!undone) {
    // Closed without Cancel's callback (the program ending).
    StateForCommand state("undo the changes", caption);
    if (state.refused()) return;
    undo_all();
  }
  if (undo_withdrawn) {
    platform::message_box(undo_withdrawn_text, caption, platform::mb_ok | platform::mb_icon_warning);
    return;
  }
  redraw_voltage_record();
  if (restored)
    platform::message_box("All changes undone!", "Manage clusters", platform::mb_ok | platform::mb_icon_information);
  else
    platform::message_box(undo_not_possible_text, "Manage clusters", platform::mb_ok | platform::mb_icon_warning);
}
