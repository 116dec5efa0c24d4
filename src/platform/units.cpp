// Registry of numbered graphics windows with their canvases, pens, titles,
// geometry and mouse handlers.
#include "platform/units.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/front_end.h"

namespace platform {
namespace {
struct Unit {
  Canvas canvas;
  Pen pen;
  std::string title;
  UnitRect rect;
  std::map<int, MouseHandler> handlers;  // by single event bit
  CursorShape cursor = CursorShape::arrow;
};

std::recursive_mutex g_mutex;
std::map<int, Unit> g_units;
int g_focused = -1;
WheelHandler g_wheel;
}  // namespace

bool unit_is_open(int unit) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_units.count(unit) != 0;
}

bool open_unit(int unit, const UnitConfig& config) {
  bool was_open;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    was_open = g_units.count(unit) != 0;
    Unit& u = g_units[unit];
    if (!was_open || u.canvas.width != config.width || u.canvas.height != config.height)
      u.canvas.resize(config.width, config.height, config.background_bgr);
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

UnitRect unit_screen_rect(int unit) { return unit_rect(unit); }

void user_close_unit(int unit) { close_unit(unit); }

void note_unit_position(int unit, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  auto it = g_units.find(unit);
  if (it == g_units.end()) return;
  it->second.rect.x = x;
  it->second.rect.y = y;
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

int focused_unit() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return g_focused;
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
  MouseHandler h;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    auto it = g_units.find(unit);
    if (it == g_units.end()) return false;
    auto hit = it->second.handlers.find(event);
    if (hit == it->second.handlers.end()) return false;
    h = hit->second;
  }
  h(unit, event, key_state, x, y);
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

void deliver_wheel_event(int delta, int screen_x, int screen_y) {
  WheelHandler h;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    h = g_wheel;
  }
  if (h) h(delta, screen_x, screen_y);
}

}  // namespace platform
