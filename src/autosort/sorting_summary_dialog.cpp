// The sorting summary dialog.
#include "autosort/sorting_summary_dialog.h"

#include <algorithm>
#include <cmath>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/followed_values.h"
#include "core/open_dialogs.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/template_settings.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/run_log.h"
#include "review/cluster_statistics.h"
#include "templates/template_measures.h"

std::vector<int32_t> summary_row_order;
int32_t summary_sort_column = 0;
std::array<int32_t, 8> summary_sort_direction{0, 1, 1, 1, 1, 1, 1, 1};

namespace {

constexpr int summary_columns[7] = {1067, 1081, 1077, 1087, 1091, 1093, 1095};

int32_t main_channel(int32_t k) {
  return n_template_channels[k] > 0 && template_channels.allocated() ? template_channels(k, 1) : 0;
}

// Peak-to-peak of k's template on its main channel in µV (0 without one).
float amplitude_uv(int32_t k) {
  const int32_t c = main_channel(k);
  return c > 0 ? template_channel_peak_to_peak(k, c) * uv_per_bit : 0.0f;
}

// Other clusters whose pair with k is not distinct.
int32_t overlapping_partners(int32_t k) { return count_overlapping_clusters_of(k); }

std::vector<int32_t> event_counts() {
  std::vector<int32_t> counts(size_t(std::max(n_clusters, 0)) + 1, 0);
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t c = event_cluster[e];
    if (c >= 1 && c <= n_clusters) ++counts[size_t(c)];
  }
  return counts;
}

void reset_row_order() {
  summary_row_order.resize(size_t(std::max(n_clusters, 0)));
  for (int32_t p = 1; p <= n_clusters; ++p) summary_row_order[size_t(p - 1)] = p;
}

void fill_fields(platform::Dialog& d) {
  int32_t clustered = 0;
  for (int32_t e = 1; e <= n_events; ++e)
    if (event_cluster[e] > 0) ++clustered;
  d.set_text(1004, recording_file_path.substr(0, 256));
  d.set_text(1005, recording_format_name(recording_format));
  d.set_text(1022, int_text(n_events, 8));
  d.set_text(1008, int_text(clustered, 8));
  d.set_text(1019, int_text(n_events - clustered, 8));
  const float percent =
      n_events > 0 ? std::trunc(float(clustered) * 100.0f / float(n_events) * 100.0f + 0.5f) / 100.0f : 0.0f;
  d.set_text(id_summary_percent, real_text(percent, 6));
  d.set_text(1006, int_text(n_clusters, 4));
  int32_t stable = 0;
  count_stable_clusters(stable);
  d.set_text(1015, int_text(stable, 4));
}

}  // namespace

std::string recording_format_name(int32_t code) {
  switch (code) {
    case 1: return "duva file";
    case 2: return "tetrode (.ntt) file";
    case 4: return "combined polytrode (.prf) file";
    case 5: return "Plexon (.plx) file";
    case 6: return "Neuroscope (.xml/.dat) file";
    case 7: return "test data (.tsf) file";
    case 8: return "NEUROSHARE (.mcd) file";
    case 11: return "Utah array (.nev) file";
    case 14: return "IMEC Neuropixels array";
    default: return "";
  }
}

std::string summary_table_row(int32_t k) {
  std::string status;
  if (n_bw_pairs == 0)
    status = " unknown";
  else
    status = overlapping_partners(k) == 0 ? "  stable" : "unstable";
  // A cluster without template channels has no main channel and no
  // amplitude: both fields stay blank rather than show a made-up value.
  const int32_t channel = main_channel(k);
  const std::string channel_field = channel > 0 ? int_text(channel, 4) : std::string(4, ' ');
  const std::string amplitude_field =
      channel > 0 ? real_text((std::trunc(10.0f * amplitude_uv(k)) + 0.5f) / 10.0f, 6) : std::string(6, ' ');
  return "    " + int_text(k, 4) + '\t' + channel_field + '\t' + int_text(int32_t(cluster_position[k].y), 5) + '\t' +
         int_text(count_cluster_events(k), 8) + '\t' + amplitude_field + '\t' + real_text(cluster_snr[k], 4) + '\t' +
         status + "\r\n";
}

std::string summary_table_text() {
  std::string text;
  for (int32_t k : summary_row_order)
    if (k >= 1 && k <= n_clusters) text += summary_table_row(k);
  return text;
}

void sort_summary_table(platform::Dialog& d, int id, int) {
  int32_t column = 0;
  for (int32_t c = 0; c < 7; ++c)
    if (summary_columns[c] == id) column = c + 1;
  if (column == 0) return;
  const int32_t direction = column == summary_sort_column ? -summary_sort_direction[size_t(column)] : 1;
  summary_sort_direction[size_t(column)] = direction;
  summary_sort_column = column;
  reset_row_order();
  const int32_t n = n_clusters;
  const std::vector<int32_t> counts = event_counts();
  std::vector<float> key(static_cast<size_t>(n));
  for (int32_t p = 1; p <= n; ++p) {
    float& k = key[size_t(p - 1)];
    switch (column) {
      case 1: k = float(p); break;
      case 2: k = float(main_channel(p)); break;
      case 3: k = cluster_position[p].y; break;
      case 4: k = float(counts[size_t(p)]); break;
      case 5:
        if (main_channel(p) <= 0) {
          k = 0.0f;
          platform::run_log_write("Error with nchan=0 during sorting");
        } else {
          k = amplitude_uv(p);
        }
        break;
      case 6: k = cluster_snr[p]; break;
      default: k = overlapping_partners(p) == 0 ? 1.0f : 0.0f; break;
    }
  }
  // Row j takes the place of the best so far m when its key is as good or
  // better (the last of equal keys wins); a NaN key (S/N of a cluster whose
  // noise cannot be had) is worse than any number, in either direction.
  auto takes_place = [direction](float kj, float km) {
    if (km != km) return true;
    if (kj != kj) return false;
    return direction == 1 ? kj <= km : kj >= km;
  };
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t m = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (takes_place(key[size_t(j)], key[size_t(m)])) m = j;
    std::swap(key[size_t(i)], key[size_t(m)]);
    std::swap(summary_row_order[size_t(i)], summary_row_order[size_t(m)]);
  }
  d.set_text(id_summary_table, summary_table_text());
}

void refresh_summary_table(platform::Dialog& d, int, int) { d.set_text(id_summary_table, summary_table_text()); }

void sorting_summary_dialog() {
  if (require_recording_data() || require_clusters()) return;
  // The signal-to-noise ratios are worked out and the table filled with the
  // state held (waiting at most command_lock_wait for running work, else
  // refused with the reason); the dialog then waits for the user with the
  // state free. Taken before the dialog counts as open: a refused opening
  // is no dialog over the one under it.
  StateForCommand state("show the sorting summary", "Sorting summary");
  if (state.refused()) return;
  OpenDialog open(151, "Sorting summary");
  if (open.refused()) return;
  // Told also when the templates or the status lists changed over it.
  open.watch_cluster_data();
  platform::Dialog d;
  if (!d.init(151)) return;
  const StateFreeActionsOwner drawings(&d);
  // The current cluster as it was, put back at the close; one that a
  // dialog opened over this one from a window makes current is the one
  // put back instead.
  int32_t saved = current_cluster;
  FollowedValues followed;
  followed.follow([&saved] { saved = current_cluster; }, current_cluster);
  compute_cluster_snrs();
  reset_row_order();
  fill_fields(d);
  for (int id : summary_columns) d.set_callback(id, sort_summary_table);
  d.set_callback(id_summary_table, refresh_summary_table);
  d.set_text(id_summary_table, summary_table_text());
  state.unlock();
  // A dialog opened over this one from a window has closed: when it
  // changed the clusters, their templates (the channel, amplitude and S/N
  // columns) or the status lists (the stable status), the table is made
  // again from them.
  platform::Dialog* dp = &d;
  open.on_resume([dp](const DialogChanges& changes) {
    if (!changes.clusters && !changes.templates && !changes.pair_lists) return;
    fill_once_state_let_go(dp, 0, [dp] {
      compute_cluster_snrs();
      reset_row_order();
      fill_fields(*dp);
      dp->set_text(id_summary_table, summary_table_text());
    });
  });
  d.run_modal();
  if (n_clusters >= 1) set_setting(current_cluster, std::clamp(saved, 1, n_clusters));
}
