// Registry of numbered graphics windows with their canvases, pens, titles,
// geometry and mouse handlers.
#include "platform/units.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/front_end.h"
#include "platform/gui_thread.h"
#include "platform/work_scopes.h"

namespace platform {
namespace {
struct Unit {
  Canvas canvas;
  Pen pen;
  std::string title;
  UnitRect rect;  // its size and its recorded place
  std::map<int, MouseHandler> handlers;  // by single event bit
  CursorShape cursor = CursorShape::arrow;
  // Where the front end shows it (place_unit_window): placed once at
  // least, by this rectangle and at this outer size, its outer rectangle's
  // corner at shown_x, shown_y.
  bool placed = false;
  UnitRect placed_by;
  int placed_outer_width = 0, placed_outer_height = 0;
  int shown_x = 0, shown_y = 0;
  // Made anew while these dialogs ran (or gone back while they still
  // ran): shown clear of them until the last has closed, then it goes
  // back to its recorded place.
  std::vector<const Dialog*> kept_clear_of;
  bool going_back = false;
  // Made anew by a command on the GUI thread, with this many dialogs
  // running: the dialog that command opens next (before it returns to the
  // event loop) made it, and it is shown clear of that one too.
  bool for_coming_dialog = false;
  size_t made_under = 0;
  // To be placed again (clear of a dialog that began to run).
  bool place_again = false;
  // The place the user last moved it to (note_unit_position).
  bool has_user_place = false;
  int user_x = 0, user_y = 0;
};

bool has_recorded_place(const UnitRect& r) { return !(r.x == -1 && r.y == -1); }

std::recursive_mutex g_mutex;
std::map<int, Unit> g_units;
// The user's moves of each unit's window, kept when the window closes.
std::map<int, int> g_user_moves;
int g_focused = -1;
WheelHandler g_wheel;
WindowEventWrapper g_event_wrapper;

// A window's event handler, run inside the program's wrapper when it has
// one; what it does is the user's doing (a dialog it opens included).
void run_window_event(const std::function<void()>& event) {
  const UserActionScope user;
  WindowEventWrapper wrapper;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    wrapper = g_event_wrapper;
  }
  if (wrapper)
    wrapper(event);
  else
    event();
}
}  // namespace

bool unit_is_open(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_units.count(unit) != 0;
}

bool open_unit(int unit, const UnitConfig& config) {
  // A window made anew while dialogs run is shown clear of them; one its
  // opener makes again at another size goes where the opener puts it.
  const std::vector<Dialog*> running = config.recreated ? std::vector<Dialog*>{} : running_dialogs();
  // A window a command makes anew on its way to opening a dialog is that
  // dialog's: shown clear of it as well, where the user sees it.
  const bool by_command = !config.recreated && on_gui_thread();
  bool was_open;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    was_open = g_units.count(unit) != 0;
    Unit& u = g_units[unit];
    if (!was_open) u.kept_clear_of.assign(running.begin(), running.end());
    if (!was_open && by_command) {
      u.for_coming_dialog = true;
      u.made_under = running.size();
    }
    if (!was_open || u.canvas.width != config.width || u.canvas.height != config.height)
      u.canvas.resize(config.width, config.height, config.background_bgr);
    if (!was_open) u.pen.background_bgr = config.background_bgr;
    u.title = config.title;
    u.pen.font = config.font;
    u.rect.width = config.width;
    u.rect.height = config.height;
    if (config.x >= 0) u.rect.x = config.x;
    if (config.y >= 0) u.rect.y = config.y;
    g_focused = unit;
  }
  if (was_open)
    front_end().unit_changed(unit);
  else
    front_end().unit_opened(unit);
  // Once the command has returned to the event loop without opening a
  // dialog, no dialog made the window.
  if (!was_open && by_command)
    front_end().post([unit] {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      if (auto it = g_units.find(unit); it != g_units.end()) it->second.for_coming_dialog = false;
    });
  return true;
}

void close_unit(int unit) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_units.erase(unit)) return;
    if (g_focused == unit) g_focused = g_units.empty() ? -1 : g_units.rbegin()->first;
  }
  front_end().unit_closed(unit);
}

void set_unit_title(int unit, const std::string& title) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_units.find(unit);
    if (it == g_units.end()) return;
    it->second.title = title;
  }
  front_end().unit_changed(unit);
}

std::string unit_title(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  return it == g_units.end() ? std::string() : it->second.title;
}

UnitRect unit_rect(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  return it == g_units.end() ? UnitRect{} : it->second.rect;
}

void set_unit_rect(int unit, const UnitRect& r) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_units.find(unit);
    if (it == g_units.end()) return;
    Unit& u = it->second;
    u.rect = r;
    if (r.width > 0 && r.height > 0 && (r.width != u.canvas.width || r.height != u.canvas.height)) {
      Canvas old = u.canvas;
      u.canvas.resize(r.width, r.height, 0);
      canvas_blit(u.canvas, 0, 0, old, 0, 0, old.width, old.height);
    }
  }
  front_end().unit_changed(unit);
}

UnitRect unit_screen_rect(int unit) {
  UnitRect r;
  run_on_gui([&] {
    PixelRect frame;
    int cx = 0, cy = 0;
    if (front_end().unit_on_screen(unit, frame, cx, cy)) r = {frame.x, frame.y, frame.width, frame.height};
  });
  return r;
}

bool unit_point_on_screen(int unit, int x, int y, int& screen_x, int& screen_y) {
  bool ok = false;
  run_on_gui([&] {
    PixelRect frame;
    int cx = 0, cy = 0;
    ok = front_end().unit_on_screen(unit, frame, cx, cy);
    screen_x = cx + x;
    screen_y = cy + y;
  });
  return ok;
}

bool user_close_unit(int unit) {
  if (!windows_reachable() || !unit_is_open(unit)) return false;
  close_unit(unit);
  return true;
}

void note_unit_position(int unit, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end()) return;
  Unit& u = it->second;
  // The front end's own moves: where it first shows a new window, and to
  // where it placed it.
  if (!u.placed || (x == u.shown_x && y == u.shown_y)) return;
  u.rect.x = x;
  u.rect.y = y;
  u.placed_by = u.rect;
  u.shown_x = x;
  u.shown_y = y;
  u.kept_clear_of.clear();
  u.going_back = false;
  u.has_user_place = true;
  u.user_x = x;
  u.user_y = y;
  ++g_user_moves[unit];
}

int unit_user_moves(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const auto it = g_user_moves.find(unit);
  return it == g_user_moves.end() ? 0 : it->second;
}

bool unit_placement_due(int unit, int outer_width, int outer_height) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end()) return false;
  const Unit& u = it->second;
  const UnitRect& r = u.rect;
  const UnitRect& p = u.placed_by;
  return !u.placed || u.going_back || u.place_again || r.x != p.x || r.y != p.y || r.width != p.width || r.height != p.height ||
         outer_width != u.placed_outer_width || outer_height != u.placed_outer_height;
}

PixelRect place_unit_window(int unit, const PixelRect& at, const PixelRect& area,
                            const std::vector<PixelRect>& keep_clear) {
  const std::vector<Dialog*> running = running_dialogs();
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end()) return at;
  Unit& u = it->second;
  // Inside the area where it fits: its recorded place, or, for a window
  // nobody placed, where the front end has it.
  const bool recorded = has_recorded_place(u.rect);
  PixelRect wanted = at;
  if (recorded) {
    wanted.x = u.rect.x;
    wanted.y = u.rect.y;
  }
  // The place the user gave it stays, also partly outside the area.
  const bool users_place = recorded && u.has_user_place && u.rect.x == u.user_x && u.rect.y == u.user_y;
  const PixelRect inside = users_place ? wanted : place_window(wanted, area, {});
  if (recorded) {
    u.rect.x = inside.x;
    u.rect.y = inside.y;
  }
  PixelRect shown = inside;
  if (u.going_back) {
    // Back from a place clear of dialogs that have all closed: clear of
    // those still open.
    u.going_back = false;
    shown = place_window(inside, area, keep_clear);
    if (shown.x != inside.x || shown.y != inside.y)
      u.kept_clear_of.assign(running.begin(), running.end());
    else
      u.kept_clear_of.clear();
  } else if (!u.kept_clear_of.empty()) {
    shown = place_window(inside, area, keep_clear);
  }
  u.placed = true;
  u.place_again = false;
  u.placed_by = u.rect;
  u.placed_outer_width = at.width;
  u.placed_outer_height = at.height;
  u.shown_x = shown.x;
  u.shown_y = shown.y;
  return shown;
}

bool unit_shown_position(int unit, int& x, int& y) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end() || !it->second.placed) return false;
  x = it->second.shown_x;
  y = it->second.shown_y;
  return true;
}

void units_dialog_running(const Dialog& dialog) {
  const std::vector<Dialog*> running = running_dialogs();
  const auto at = std::find(running.begin(), running.end(), &dialog);
  if (at == running.end()) return;
  const size_t under = size_t(at - running.begin());
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  for (auto& [unit, u] : g_units) {
    if (!u.for_coming_dialog) continue;
    u.for_coming_dialog = false;
    if (u.made_under != under) continue;
    u.kept_clear_of.push_back(&dialog);
    u.place_again = true;
  }
  // The front end places them once the dialog is on the screen.
}

void units_dialog_closed(const Dialog& dialog) {
  std::vector<int> going_back;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& [unit, u] : g_units) {
      std::vector<const Dialog*>& k = u.kept_clear_of;
      if (std::find(k.begin(), k.end(), &dialog) == k.end()) continue;
      k.erase(std::remove(k.begin(), k.end(), &dialog), k.end());
      if (!k.empty()) continue;
      // A window shown apart from its recorded place goes back there; one
      // with no recorded place stays where it is.
      if (u.placed && has_recorded_place(u.rect) && (u.shown_x != u.rect.x || u.shown_y != u.rect.y)) {
        u.going_back = true;
        going_back.push_back(unit);
      }
    }
  }
  for (int unit : going_back) front_end().unit_changed(unit);
}

namespace {
int64_t overlap(const PixelRect& a, const PixelRect& b) {
  const int64_t w = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width) - std::max(a.x, b.x);
  const int64_t h = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The corner coordinate that keeps [c, c + size) inside [lo, lo + length),
// the low end first when it cannot.
int inside(int c, int size, int lo, int length) { return std::max(lo, std::min(c, lo + length - size)); }
}  // namespace

PixelRect place_window(const PixelRect& wanted, const PixelRect& area, const std::vector<PixelRect>& keep_clear) {
  PixelRect best = wanted;
  best.x = inside(wanted.x, wanted.width, area.x, area.width);
  best.y = inside(wanted.y, wanted.height, area.y, area.height);
  auto covered = [&](const PixelRect& r) {
    int64_t sum = 0;
    for (const PixelRect& k : keep_clear) sum += overlap(r, k);
    return sum;
  };
  int64_t best_cover = covered(best);
  if (best_cover == 0) return best;
  // Candidate corners: where the window was asked for, and flush against
  // each side of each dialog, every one kept inside the area.
  std::vector<int> xs{best.x}, ys{best.y};
  for (const PixelRect& k : keep_clear) {
    xs.push_back(inside(k.x - wanted.width, wanted.width, area.x, area.width));
    xs.push_back(inside(k.x + k.width, wanted.width, area.x, area.width));
    ys.push_back(inside(k.y - wanted.height, wanted.height, area.y, area.height));
    ys.push_back(inside(k.y + k.height, wanted.height, area.y, area.height));
  }
  const PixelRect start = best;
  int64_t best_distance = 0;
  for (int x : xs)
    for (int y : ys) {
      PixelRect r = wanted;
      r.x = x;
      r.y = y;
      const int64_t cover = covered(r);
      const int64_t distance = std::abs(int64_t(x) - start.x) + std::abs(int64_t(y) - start.y);
      if (cover < best_cover || (cover == best_cover && distance < best_distance)) {
        best = r;
        best_cover = cover;
        best_distance = distance;
      }
    }
  return best;
}

namespace {
int64_t right(const PixelRect& r) { return int64_t(r.x) + r.width; }
int64_t bottom(const PixelRect& r) { return int64_t(r.y) + r.height; }
bool contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && right(inner) <= right(outer) && bottom(inner) <= bottom(outer);
}

// The free part of the area as maximal rectangles (they may overlap one
// another): `used` is taken out of each rectangle it meets, which leaves
// the strips of that rectangle left of, right of, above and below it.
void take_out(std::vector<PixelRect>& free, const PixelRect& used) {
  std::vector<PixelRect> next;
  for (const PixelRect& f : free) {
    if (overlap(f, used) == 0) {
      next.push_back(f);
      continue;
    }
    if (used.x > f.x) next.push_back({f.x, f.y, used.x - f.x, f.height});
    if (right(used) < right(f)) next.push_back({int(right(used)), f.y, int(right(f) - right(used)), f.height});
    if (used.y > f.y) next.push_back({f.x, f.y, f.width, used.y - f.y});
    if (bottom(used) < bottom(f)) next.push_back({f.x, int(bottom(used)), f.width, int(bottom(f) - bottom(used))});
  }
  // Drop the rectangles that lie inside another (the first of two equal
  // ones is kept).
  free.clear();
  for (size_t i = 0; i < next.size(); ++i) {
    bool inside_other = false;
    for (size_t j = 0; j < next.size() && !inside_other; ++j)
      if (i != j && contains(next[j], next[i]) && (!contains(next[i], next[j]) || j < i)) inside_other = true;
    if (!inside_other) free.push_back(next[i]);
  }
}

// The place of a width x height window in a free rectangle nearest to
// (x, y), over all free rectangles that take it; false when none does.
bool nearest_free_place(const std::vector<PixelRect>& free, int width, int height, int x, int y, PixelRect& place) {
  bool found = false;
  int64_t best = 0;
  for (const PixelRect& f : free) {
    if (f.width < width || f.height < height) continue;
    const int px = inside(x, width, f.x, f.width), py = inside(y, height, f.y, f.height);
    const int64_t distance = std::abs(int64_t(px) - x) + std::abs(int64_t(py) - y);
    if (!found || distance < best || (distance == best && (py < place.y || (py == place.y && px < place.x)))) {
      found = true;
      best = distance;
      place = {px, py, width, height};
    }
  }
  return found;
}

// One pass of tile_windows with every window asked for at `scale` of its
// full size; false when a window could not be placed at its least size.
bool tile_pass(const PixelRect& area, const std::vector<PixelRect>& keep_clear, const std::vector<TileRequest>& windows,
               double scale, std::vector<PixelRect>& placed) {
  std::vector<PixelRect> free{area};
  for (const PixelRect& k : keep_clear) take_out(free, k);
  placed.clear();
  for (const TileRequest& t : windows) {
    const int w = std::max(t.min_width, int(t.wanted.width * scale));
    const int h = std::max(t.min_height, int(t.wanted.height * scale));
    PixelRect p;
    if (!nearest_free_place(free, w, h, t.wanted.x, t.wanted.y, p)) {
      // Smaller, in proportion, to the largest size a free place takes.
      double fit = 0.0;
      for (const PixelRect& f : free) fit = std::max(fit, std::min(double(f.width) / w, double(f.height) / h));
      const int fw = int(w * fit), fh = int(h * fit);
      if (fw < t.min_width || fh < t.min_height || !nearest_free_place(free, fw, fh, t.wanted.x, t.wanted.y, p))
        return false;
    }
    placed.push_back(p);
    take_out(free, p);
  }
  return true;
}
}  // namespace

std::vector<PixelRect> tile_windows(const PixelRect& area, const std::vector<PixelRect>& keep_clear,
                                    const std::vector<TileRequest>& windows) {
  // The windows in the order given, and, should that leave one without a
  // place, the hardest to place (the largest least size) first.
  std::vector<size_t> given(windows.size()), hardest_first;
  for (size_t i = 0; i < windows.size(); ++i) given[i] = i;
  hardest_first = given;
  std::stable_sort(hardest_first.begin(), hardest_first.end(), [&](size_t a, size_t b) {
    return int64_t(windows[a].min_width) * windows[a].min_height > int64_t(windows[b].min_width) * windows[b].min_height;
  });
  std::vector<PixelRect> placed;
  for (int tenths = 10; tenths >= 5; --tenths)
    for (const std::vector<size_t>* order : {&given, &hardest_first}) {
      std::vector<TileRequest> ordered;
      for (size_t i : *order) ordered.push_back(windows[i]);
      std::vector<PixelRect> p;
      if (!tile_pass(area, keep_clear, ordered, tenths / 10.0, p)) continue;
      placed.assign(windows.size(), PixelRect{});
      for (size_t k = 0; k < order->size(); ++k) placed[(*order)[k]] = p[k];
      return placed;
    }
  // No layout without overlaps: each window at its least size where it
  // covers the dialogs and the windows placed before it least.
  placed.clear();
  std::vector<PixelRect> covered = keep_clear;
  for (const TileRequest& t : windows) {
    PixelRect least = t.wanted;
    least.width = std::max(t.min_width, std::min(t.wanted.width, area.width));
    least.height = std::max(t.min_height, std::min(t.wanted.height, area.height));
    const PixelRect p = place_window(least, area, covered);
    placed.push_back(p);
    covered.push_back(p);
  }
  return placed;
}

PixelRect units_area() {
  PixelRect r;
  run_on_gui([&] { r = front_end().units_area(); });
  return r;
}

std::vector<PixelRect> dialog_rects() {
  std::vector<PixelRect> v;
  run_on_gui([&] { v = front_end().dialog_rects(); });
  return v;
}

void unit_frame_extra(int& width, int& height) {
  run_on_gui([&] { front_end().unit_frame_extra(width, height); });
}

void keep_units_in_front(const std::vector<int>& units, bool apart) {
  run_on_gui([&] { front_end().units_in_front(units, apart); });
}

int focused_unit() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_focused;
}

bool user_activate_unit(int unit) {
  if (!windows_reachable()) return false;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (unit != 0 && !g_units.count(unit)) return false;
  g_focused = unit;
  return true;
}

void focus_unit(int unit) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_units.count(unit)) return;
    g_focused = unit;
  }
  front_end().focus_unit(unit);
}

std::vector<int> open_units() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::vector<int> v;
  for (auto& [k, u] : g_units) v.push_back(k);
  return v;
}

bool with_unit_canvas(int unit, const std::function<void(Canvas&, Pen&)>& fn) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_units.find(unit);
    if (it == g_units.end()) return false;
    fn(it->second.canvas, it->second.pen);
  }
  front_end().unit_changed(unit);
  return true;
}

Canvas copy_unit_canvas(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  return it == g_units.end() ? Canvas{} : it->second.canvas;
}

bool put_unit_canvas(int unit, const Canvas& c) {
  return with_unit_canvas(unit, [&](Canvas& dst, Pen&) { dst = c; });
}

void register_mouse_handler(int unit, int mask, MouseHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end()) return;
  for (int bit = 1; bit <= 64; bit <<= 1)
    if (mask & bit) it->second.handlers[bit] = handler;
}

void unregister_mouse_handler(int unit, int mask) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end()) return;
  for (int bit = 1; bit <= 64; bit <<= 1)
    if (mask & bit) it->second.handlers.erase(bit);
}

bool deliver_mouse_event(int unit, int event, int key_state, int x, int y) {
  if (!windows_reachable()) return false;
  MouseHandler h;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_units.find(unit);
    if (it == g_units.end()) return false;
    auto hit = it->second.handlers.find(event);
    if (hit == it->second.handlers.end()) return false;
    h = hit->second;
  }
  run_window_event([&] { h(unit, event, key_state, x, y); });
  return true;
}

void set_unit_cursor(int unit, CursorShape shape) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_units.find(unit);
    if (it == g_units.end()) return;
    it->second.cursor = shape;
  }
  front_end().unit_changed(unit);
}

CursorShape unit_cursor(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  return it == g_units.end() ? CursorShape::arrow : it->second.cursor;
}

void set_wheel_handler(WheelHandler h) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_wheel = std::move(h);
}

bool deliver_wheel_event(int delta, int screen_x, int screen_y) {
  if (!windows_reachable()) return false;
  WheelHandler h;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    h = g_wheel;
  }
  if (!h) return false;
  run_window_event([&] { h(delta, screen_x, screen_y); });
  return true;
}

void set_window_event_wrapper(WindowEventWrapper w) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_event_wrapper = std::move(w);
}

}  // namespace platform
