// How each window follows when the clusters it drew changed.
#include "displays/drawn_clusters.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/settings_guard.h"
#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/pair_display.h"
#include "displays/pc_scatter.h"
#include "displays/sorted_waveforms.h"
#include "displays/sorted_waveforms_dialog.h"
#include "displays/voltage_record.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "templates/principal_components.h"

namespace {

std::mutex g_mutex;
std::map<int32_t, std::function<void()>> g_followers;  // guarded by g_mutex

constexpr uint32_t white = 0xFFFFFF, black = 0x000000;

// The title a window has when it shows no cluster ("": its title names
// none as it is) and its background.
struct NoClusters {
  std::string title;
  uint32_t background;
};
NoClusters no_clusters_of(int32_t unit) {
  switch (unit) {
    case cluster_waveform_unit: return {"Cluster waveforms", white};
    case comparison_unit: return {"Spike waveforms comparison", white};
    case event_display_unit: return {"", sorted_display_white_background ? white : black};
    case cross_correlogram_unit: return {"Spike train cross correlograms", white};
    case correlation_unit: return {"Auto- and cross-correlations", white};
    case pc_unit: return {"Principal Components display", black};
    case sat_unit: return {" ", black};
    case graph_unit: return {"", uint32_t(scheme_background_colour()) & 0xFFFFFFu};
    default: return {"", white};  // 30, 42, 45, 52: their titles name no cluster
  }
}

// The pair window: drawn again for its pair, closed when its numbers no
// longer name two clusters.
void follow_pair_window() {
  const int32_t a = n_template1, b = n_template2;
  if (a >= 1 && b >= 1 && a <= n_clusters && b <= n_clusters && a != b) {
    redraw_pair_display();
  } else {
    forget_clusters_drawn(comparison_unit);
    platform::close_unit(comparison_unit);
  }
}

// The principal-component window: a picture of one cluster shows the
// current cluster again; a pair's picture, which this stage cannot make,
// is cleared (the pair stage installs a follower that draws the pair).
// Left as it is while the autosort pair stage draws into it.
void follow_pc_window() {
  if (autosort_pair_stage_active_hook && autosort_pair_stage_active_hook()) return;
  const std::optional<ClustersDrawn> drawn = clusters_drawn(pc_unit);
  if (drawn && drawn->clusters.size() == 2)
    show_no_clusters(pc_unit);
  else
    follow_pc_window_of_current_cluster();
}

// The sorted waveforms drawn again as their dialog's opening draws them:
// with Autoscale on, the scales and the channel spacing are chosen again
// from the templates now held (with no cluster left they stay as they
// were); scales the user set stay.
void follow_sorted_waveforms() {
  if (sorted_display_autoscale && n_clusters > 0) {
    SettingsEdit guard;
    autoscale_sorted_display();
  }
  set_active_graphics_unit(event_display_unit);
  image_init_unless_sized(window_layout.sorted_win_width, window_layout.sorted_win_height);
  redraw_sorted_display();
}

// The cluster-waveform window shows the current cluster again; without
// one it is cleared.
void follow_cluster_waveforms() {
  if (current_cluster >= 1 && current_cluster <= n_clusters)
    redraw_cluster_waveforms();
  else
    show_no_clusters(cluster_waveform_unit);
}

// The scales of the waveform windows (the cluster-waveform window and the
// pair window share them).
std::array<float, 5> waveform_scales() {
  return {pixels_per_msec, pixels_per_uv, vertical_axis_length_uv, pixels_per_micron_x, pixels_per_micron_y};
}

// With Preferences' autoscale of voltage and positions on, the waveform
// windows among those that follow are drawn at the scales that View's and
// Compare's openings choose from the templates now held; when those
// differ from the scales in use, the other waveform window that is open
// follows too, so that both show the scales in use.
void choose_waveform_scales_again(std::vector<int32_t>& units) {
  const auto follows = [&units](int32_t unit) { return std::find(units.begin(), units.end(), unit) != units.end(); };
  if (!autoscale_voltage_and_positions || !cluster_stage_hooks.set_waveform_display_scales) return;
  if (!follows(cluster_waveform_unit) && !follows(comparison_unit)) return;
  const std::array<float, 5> before = waveform_scales();
  {
    SettingsEdit guard;
    cluster_stage_hooks.set_waveform_display_scales();
  }
  if (waveform_scales() == before) return;
  for (int32_t unit : {cluster_waveform_unit, comparison_unit})
    if (!follows(unit) && platform::unit_is_open(unit) && clusters_drawn(unit)) units.push_back(unit);
  std::sort(units.begin(), units.end());
}

// How a window follows when no stage installed its own way.
void follow_by_default(int32_t unit) {
  switch (unit) {
    case voltage_unit: redraw_voltage_record(); break;
    case cluster_waveform_unit: follow_cluster_waveforms(); break;
    case comparison_unit: follow_pair_window(); break;
    case event_display_unit: follow_sorted_waveforms(); break;
    case pc_unit: follow_pc_window(); break;
    default: show_no_clusters(unit); break;
  }
}

// The window cleared to its background, titled after no cluster, keeping
// its record (it follows later).
void blank_window(int32_t unit, const std::string& title, uint32_t background_bgr) {
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& p) {
    p.background_bgr = background_bgr & 0xFFFFFFu;
    c.clear(background_bgr & 0xFFFFFFu);
  });
  if (!title.empty()) platform::set_unit_title(unit, title);
  if (unit == cluster_waveform_unit || unit == pc_unit || unit == sat_unit) note_window_cluster(unit, 0);
}

// The title of the window without clusters and its background.
NoClusters without_clusters(int32_t unit) {
  NoClusters n = no_clusters_of(unit);
  const std::optional<ClustersDrawn> d = clusters_drawn(unit);
  if (d && !d->title_without_them.empty()) n.title = d->title_without_them;
  return n;
}

// While a paused run has lent the state out, the windows show what the run
// drew (the pair it pauses at), and follow once it has let the state go,
// as its end does. A window of particular clusters drawn before the run,
// whose clusters the run has changed, shows none of them meanwhile: it is
// cleared, its title naming no cluster, so that neither its picture nor
// its title names clusters that are no longer those numbers.
void blank_windows_the_run_did_not_draw() {
  const uint64_t run = sorting_state_hold_number();
  for (int32_t unit : windows_whose_clusters_changed()) {
    const std::optional<ClustersDrawn> d = clusters_drawn(unit);
    if (!d || d->every || d->hold >= run || !platform::unit_is_open(unit)) continue;
    const NoClusters n = without_clusters(unit);
    blank_window(unit, n.title, n.background);
  }
}

// The windows to follow, in the order of their units: those whose clusters
// changed and those drawn in another colouring than the one now in use.
std::vector<int32_t> windows_to_follow() {
  std::vector<int32_t> units = windows_whose_clusters_changed();
  for (int32_t unit : windows_to_recolour())
    if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  std::sort(units.begin(), units.end());
  return units;
}

// With the state held: each window whose clusters changed, or whose
// colouring is no longer the one in use, follows.
void follow_now() {
  if (sorting_state_lent()) return;
  for (int32_t unit : units_with_clusters_drawn())
    if (!platform::unit_is_open(unit)) forget_clusters_drawn(unit);
  std::vector<int32_t> units = windows_to_follow();
  std::erase_if(units, [](int32_t unit) { return !platform::unit_is_open(unit); });
  choose_waveform_scales_again(units);
  for (int32_t unit : units) {
    std::function<void()> follower;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      const auto f = g_followers.find(unit);
      if (f != g_followers.end()) follower = f->second;
    }
    if (follower)
      follower();
    else
      follow_by_default(unit);
  }
}

const char g_owner = 0, g_pause_owner = 0;

}  // namespace

void set_window_follower(int32_t unit, std::function<void()> follow) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (follow)
    g_followers[unit] = std::move(follow);
  else
    g_followers.erase(unit);
}

void show_no_clusters(int32_t unit) {
  const NoClusters n = without_clusters(unit);
  show_no_clusters(unit, n.title, n.background);
}

void show_no_clusters(int32_t unit, const std::string& title, uint32_t background_bgr) {
  forget_clusters_drawn(unit);
  if (!platform::unit_is_open(unit)) return;
  blank_window(unit, title, background_bgr);
}

void follow_pc_window_of_current_cluster() {
  if (!platform::unit_is_open(pc_unit)) {
    forget_clusters_drawn(pc_unit);
    return;
  }
  const int32_t k = current_cluster;
  if (k < 1 || k > n_clusters) {
    show_no_clusters(pc_unit);
    return;
  }
  const int32_t n = count_cluster_events(k);
  try {
    std::vector<float> table(size_t(std::max(n, 1)) * size_t(pc_dimensions()), 0.0f);
    if (n > 0 && !cluster_principal_components(table.data(), n, k)) {
      show_no_clusters(pc_unit);
      return;
    }
    draw_pc_scatter(table.data(), n, k, true);
  } catch (const std::bad_alloc&) {
    show_no_clusters(pc_unit);
  }
}

void windows_follow_cluster_changes() {
  if (units_with_clusters_drawn().empty()) return;
  // At a pause only reading is granted: the state as the run left it. The
  // windows follow at the run's end, as it lets the state go.
  if (sorting_state_lent()) {
    run_when_state_free_then(&g_pause_owner, blank_windows_the_run_did_not_draw, [] {});
    return;
  }
  run_when_state_free(&g_owner, 0, follow_now);
}
