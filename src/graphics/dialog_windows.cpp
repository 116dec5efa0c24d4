// The windows of the dialogs that work with windows, laid out beside the
// dialogs while they are open.
#include "graphics/dialog_windows.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "graphics/window_layout.h"
#include "graphics/window_units.h"

namespace {

// The pair review's windows: the two clusters' waveforms, their principal
// components, the feature against time and the correlograms.
const std::vector<int32_t> pair_windows{comparison_unit, pc_unit, sat_unit, correlation_unit};

// A unit's place and size in the window layout, and the least client size
// it is made when there is no room for more.
struct LayoutEntry {
  int32_t* x;
  int32_t* y;
  int32_t* width;
  int32_t* height;
  int32_t min_width, min_height;
};

constexpr int32_t keeps_size = std::numeric_limits<int32_t>::max();

bool layout_entry(int32_t unit, LayoutEntry& e) {
  WindowLayout& L = window_layout;
  switch (unit) {
    case voltage_unit: e = {&L.voltage_win_x, &L.voltage_win_y, &L.voltage_win_width, &L.voltage_win_height, 320, 200}; return true;
    case cluster_waveform_unit: e = {&L.cluster_win_x, &L.cluster_win_y, &L.cluster_win_width, &L.cluster_win_height, 200, 200}; return true;
    case comparison_unit: e = {&L.comparison_win_x, &L.comparison_win_y, &L.comparison_win_width, &L.comparison_win_height, 200, 200}; return true;
    // The correlograms are drawn at fixed places in their window: a smaller
    // window would cut them off, so it keeps its size.
    case correlation_unit: e = {&L.correlation_win_x, &L.correlation_win_y, &L.correlation_win_width, &L.correlation_win_height, keeps_size, keeps_size}; return true;
    case pc_unit: e = {&L.pc_win_x, &L.pc_win_y, &L.pc_win_width, &L.pc_win_height, 150, 150}; return true;
    case sat_unit: e = {&L.sat_win_x, &L.sat_win_y, &L.sat_win_width, &L.sat_win_height, 250, 120}; return true;
    default: return false;
  }
}

// Where a closed unit would open: its layout place, or, for the windows
// that place themselves when they have none, the corner they take then.
void opening_place(int32_t unit, const LayoutEntry& e, int32_t& x, int32_t& y) {
  const WindowLayout& L = window_layout;
  x = *e.x;
  y = *e.y;
  if (x != -1 || y != -1) return;
  if (unit == pc_unit) {
    x = L.client_width - *e.width - 16;
    y = L.client_height - *e.height - 22;
  } else if (unit == sat_unit) {
    x = 0;
    y = L.client_height - *e.height - 22;
  }
  x = std::max(x, 0);
  y = std::max(y, 0);
}

// Room left between a dialog and the windows beside it, so that a frame a
// few pixels wider than reckoned covers nothing.
constexpr int dialog_margin = 4;

// A unit's rectangle in the window layout.
struct LayoutValues {
  int32_t x = -1, y = -1, width = 0, height = 0;
};

LayoutValues layout_values(const LayoutEntry& e) { return {*e.x, *e.y, *e.width, *e.height}; }

// A laid-out window as the dialog found it and as its arrangement left it.
struct ArrangedWindow {
  int32_t unit = 0;
  LayoutValues before;  // the layout's entry before the arrangement (the user's)
  bool was_open = false;
  platform::UnitRect open_before;  // where the window was, when it was open
  LayoutValues arranged;           // the layout's entry the arrangement wrote
  int user_moves = 0;              // the user's moves of it before the arrangement
};

// A dialog that keeps its windows in front, innermost last: laid out
// (with what the arrangement changed) or only kept in front.
struct DialogWindows {
  const platform::Dialog* dialog = nullptr;
  int template_id = 0;
  std::vector<int> units;
  bool laid_out = false;
  std::vector<ArrangedWindow> arranged;
};

std::mutex g_mutex;
std::vector<DialogWindows> g_dialogs;

// The dialog's arrangement undone: each window goes back to the place
// and size the user had given it before the dialog (partly outside the
// windows' area too), unless the user has moved it since: then it stays
// where the user put it. In the layout, its place goes back to what it was
// before the dialog unless the user moved the window and something wrote
// the new place (its closing); its size goes back unless something else
// has changed it since (the user's own changes stay). Nothing the
// arrangement chose stays in the layout, so none of it reaches the saved
// preferences. True when a window's size changed.
bool undo_arrangement(const std::vector<ArrangedWindow>& windows) {
  bool resized = false;
  for (const ArrangedWindow& w : windows) {
    LayoutEntry e{};
    if (!layout_entry(w.unit, e)) continue;
    const bool user_moved = platform::unit_user_moves(w.unit) != w.user_moves;
    const LayoutValues now = layout_values(e);
    if (!user_moved || (now.x == w.arranged.x && now.y == w.arranged.y)) {
      *e.x = w.before.x;
      *e.y = w.before.y;
    }
    if (now.width == w.arranged.width && now.height == w.arranged.height) {
      *e.width = w.before.width;
      *e.height = w.before.height;
    }
    if (!platform::unit_is_open(w.unit)) continue;
    const platform::UnitRect r = platform::unit_rect(w.unit);
    platform::UnitRect back = r;
    if (!user_moved || (r.x == w.arranged.x && r.y == w.arranged.y)) {
      if (w.was_open && !(w.open_before.x == -1 && w.open_before.y == -1)) {
        back.x = w.open_before.x;
        back.y = w.open_before.y;
      } else {
        opening_place(w.unit, e, back.x, back.y);
      }
    }
    if (r.width == w.arranged.width && r.height == w.arranged.height) {
      back.width = *e.width;
      back.height = *e.height;
    }
    if (back.x == r.x && back.y == r.y && back.width == r.width && back.height == r.height) continue;
    resized = resized || back.width != r.width || back.height != r.height;
    platform::set_unit_rect(w.unit, back);
  }
  return resized;
}

}  // namespace

std::vector<int32_t> dialog_window_units(int template_id) {
  switch (template_id) {
    case 109:  // Compare cluster pairs
    case 142:  // Guided merge and split
    case 143:  // its decision dialog
    case 162:  // its manual split
      return pair_windows;
    case 102:  // Event detection
    case 105:  // Transform/filter
      return {voltage_unit};
    case 136:  // Autosort: the record, the clusters' components, the pair it judges
      return {voltage_unit, pc_unit, comparison_unit};
    default: return {};
  }
}

std::vector<WindowPlace> plan_dialog_windows(int template_id, const platform::PixelRect& area,
                                             const std::vector<platform::PixelRect>& dialogs, int frame_width,
                                             int frame_height) {
  std::vector<int32_t> units;
  std::vector<platform::TileRequest> requests;
  for (int32_t unit : dialog_window_units(template_id)) {
    LayoutEntry e{};
    if (!layout_entry(unit, e)) continue;
    platform::TileRequest t;
    if (platform::unit_is_open(unit)) {
      const platform::UnitRect r = platform::unit_rect(unit);
      t.wanted.x = std::max(r.x, 0);
      t.wanted.y = std::max(r.y, 0);
    } else {
      opening_place(unit, e, t.wanted.x, t.wanted.y);
    }
    t.wanted.width = *e.width + frame_width;
    t.wanted.height = *e.height + frame_height;
    t.min_width = std::min(e.min_width, *e.width) + frame_width;
    t.min_height = std::min(e.min_height, *e.height) + frame_height;
    units.push_back(unit);
    requests.push_back(t);
  }
  std::vector<platform::PixelRect> keep_clear;
  for (const platform::PixelRect& d : dialogs)
    keep_clear.push_back({d.x - dialog_margin, d.y - dialog_margin, d.width + 2 * dialog_margin,
                          d.height + 2 * dialog_margin});
  const std::vector<platform::PixelRect> places = platform::tile_windows(area, keep_clear, requests);
  std::vector<WindowPlace> plan;
  for (size_t i = 0; i < units.size() && i < places.size(); ++i) plan.push_back({units[i], places[i]});
  return plan;
}

std::vector<int32_t> dialog_front_units(int template_id) {
  switch (template_id) {
    case 108:  // View, clean and split clusters: the cluster's waveforms, components, time plot, autocorrelogram
      return {cluster_waveform_unit, pc_unit, sat_unit, correlation_unit};
    case 101:  // Voltage record display
      return {voltage_unit};
    case 144:  // Sorted waveforms
      return {event_display_unit};
    case 211:  // Spatio-temporal view
      return {template_image_unit};
    default: return {};
  }
}

void arrange_dialog_windows(platform::Dialog& dialog) {
  const int id = dialog.template_id();
  const std::vector<int32_t> units = dialog_window_units(id);
  DialogWindows entry;
  entry.dialog = &dialog;
  entry.template_id = id;
  if (units.empty()) {
    // Kept in front where they are, at their sizes.
    const std::vector<int32_t> front = dialog_front_units(id);
    if (front.empty()) return;
    entry.units.assign(front.begin(), front.end());
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_dialogs.push_back(entry);
    }
    platform::keep_units_in_front(entry.units, false);
    return;
  }
  entry.units.assign(units.begin(), units.end());
  entry.laid_out = true;
  int frame_width = 0, frame_height = 0;
  platform::unit_frame_extra(frame_width, frame_height);
  const std::vector<WindowPlace> plan =
      plan_dialog_windows(id, platform::units_area(), platform::dialog_rects(), frame_width, frame_height);
  bool resized = false;
  for (const WindowPlace& p : plan) {
    LayoutEntry e{};
    if (!layout_entry(p.unit, e)) continue;
    ArrangedWindow w;
    w.unit = p.unit;
    w.before = layout_values(e);
    w.was_open = platform::unit_is_open(p.unit);
    if (w.was_open) w.open_before = platform::unit_rect(p.unit);
    w.user_moves = platform::unit_user_moves(p.unit);
    // The layout holds the arrangement while the dialog is open, so that
    // a window drawn again meanwhile is made where and as large as it is.
    *e.x = p.outer.x;
    *e.y = p.outer.y;
    *e.width = std::max(p.outer.width - frame_width, 1);
    *e.height = std::max(p.outer.height - frame_height, 1);
    w.arranged = layout_values(e);
    entry.arranged.push_back(w);
    if (!platform::unit_is_open(p.unit)) continue;
    platform::UnitRect r = platform::unit_rect(p.unit);
    const bool new_size = r.width != *e.width || r.height != *e.height;
    if (!new_size && r.x == *e.x && r.y == *e.y) continue;
    resized = resized || new_size;
    r = {*e.x, *e.y, *e.width, *e.height};
    platform::set_unit_rect(p.unit, r);
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dialogs.push_back(entry);
  }
  platform::keep_units_in_front(entry.units, true);
  if (resized && window_hooks.redraw_dialog_windows) window_hooks.redraw_dialog_windows(id);
}

void dialog_windows_closed(platform::Dialog& dialog) {
  DialogWindows closed;
  std::vector<ArrangedWindow> give_back;
  std::vector<int> in_front;
  bool apart = true;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find_if(g_dialogs.begin(), g_dialogs.end(), [&](const DialogWindows& a) { return a.dialog == &dialog; });
    if (it == g_dialogs.end()) return;
    closed = *it;
    g_dialogs.erase(it);
    // A window that a dialog under this one lays out too stays as it is
    // (the guided merge's decision dialog opens and closes at every pair):
    // that dialog gives it back when it closes. The others come back as
    // the user left them.
    for (const ArrangedWindow& w : closed.arranged) {
      ArrangedWindow* under = nullptr;
      for (auto d = g_dialogs.rbegin(); d != g_dialogs.rend() && !under; ++d)
        for (ArrangedWindow& u : d->arranged)
          if (u.unit == w.unit) under = &u;
      if (under)
        under->arranged = w.arranged;
      else
        give_back.push_back(w);
    }
    if (!g_dialogs.empty()) {
      in_front = g_dialogs.back().units;
      apart = g_dialogs.back().laid_out;
    }
  }
  // The dialog under this one, if any, has its windows in front again.
  const bool resized = undo_arrangement(give_back);
  platform::keep_units_in_front(in_front, apart);
  if (resized && window_hooks.redraw_dialog_windows) window_hooks.redraw_dialog_windows(closed.template_id);
}

void install_dialog_window_arrangement() {
  platform::set_dialog_watcher({arrange_dialog_windows, dialog_windows_closed});
}
