// Window-side drawing through the unit's pen, with a cache of rasterised
// short texts (pixel offsets from the text position per font, rotation and
// text: the text's own pixels and the rest of its cell).
#include "displays/window_text.h"

#include <map>
#include <mutex>
#include <tuple>

#include "graphics/off_screen_image.h"
#include "platform/platform.h"

namespace {

// Neither list holds a colour, so one mask serves a text in whatever colours the pen has when it
// is drawn.
struct TextMask {
  std::vector<std::pair<int16_t, int16_t>> offsets;  // set pixels relative to the position
  std::vector<std::pair<int16_t, int16_t>> cell;     // the cell's other pixels
};

std::mutex g_cache_mutex;
std::map<std::tuple<std::string, int, std::string>, TextMask> g_cache;
// Counted in bytes: a text of 12 is cached, one of 13 is drawn directly each time.
constexpr size_t max_cached_text = 12;
constexpr size_t max_cache_entries = 20000;

// Returns the mask for this font, rotation and text, rasterising it on first use, or null for a
// text too long to cache. Colour and write mode are left out of the key because the scratch
// drawing overrides both.
const TextMask* cached_mask(const platform::Pen& pen, std::string_view text) {
  if (text.size() > max_cached_text) return nullptr;
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  auto key = std::make_tuple(pen.font, pen.text_rotation, std::string(text));
  auto it = g_cache.find(key);
  if (it != g_cache.end()) return &it->second;
  // A full cache is emptied whole rather than trimmed, so the text that finds 20000 entries
  // becomes the only one.
  if (g_cache.size() >= max_cache_entries) g_cache.clear();
  // The text position sits in the middle of a 320 by 320 scratch, leaving room on every side for
  // rotated text; offsets run from -160 to 159.
  constexpr int half = 160;
  platform::Canvas scratch;
  scratch.resize(2 * half, 2 * half, 0x000000);
  platform::Pen p = pen;
  p.colour_bgr = 0xFFFFFF;
  // The tests below look for exact colours. In exclusive-or mode white over the grey cell would
  // give 0x7F7F7F, which matches neither.
  p.mode = platform::WriteMode::copy;
  p.x = half;
  p.y = half;
  TextMask mask;
  // The cell in grey, then the text in white over it.
  p.colour_bgr = 0x808080;
  platform::canvas_text_cell(scratch, p, text);
  p.colour_bgr = 0xFFFFFF;
  if (platform::canvas_text(scratch, p, text)) {
    for (int y = 0; y < scratch.height; ++y)
      for (int x = 0; x < scratch.width; ++x) {
        const uint32_t v = scratch.get_bgr(x, y);
        if (v == 0xFFFFFF) mask.offsets.emplace_back(int16_t(x - half), int16_t(y - half));
        if (v == 0x808080) mask.cell.emplace_back(int16_t(x - half), int16_t(y - half));
      }
  }
  return &g_cache.emplace(key, std::move(mask)).first->second;
}

// The characters in the window's colour; with_cell first paints the rest
// of the text's cell in the window's background colour (so a label written
// again in place shows only the new text), except in exclusive-or mode.
void draw_text_locked(platform::Canvas& c, const platform::Pen& p, int32_t x, int32_t y, std::string_view text,
                      bool with_cell) {
  const bool opaque = with_cell && p.mode == platform::WriteMode::copy;
  platform::Pen back = p;
  back.colour_bgr = p.background_bgr;
  const TextMask* m = cached_mask(p, text);
  // Too long for the cache: the canvas draws it through copies of the pen moved to x, y, so the
  // unit's own pen position stays as it was.
  if (m == nullptr) {
    platform::Pen q = p;
    q.x = x;
    q.y = y;
    back.x = x;
    back.y = y;
    if (opaque) platform::canvas_text_cell(c, back, text);
    platform::canvas_text(c, q, text);
    return;
  }
  if (opaque)
    for (auto [dx, dy] : m->cell) platform::canvas_set_pixel(c, back, x + dx, y + dy);
  // Each offset occurs once in the mask, so exclusive-or mode never flips a pixel back within one
  // text.
  for (auto [dx, dy] : m->offsets) platform::canvas_set_pixel(c, p, x + dx, y + dy);
}

// Runs f on the active unit's canvas and pen. With no active unit f is not called, so setters do
// nothing and getters return their initial value.
template <class F>
void with_active_pen(F&& f) {
  int32_t unit = active_graphics_unit();
  if (unit < 0) return;
  platform::with_unit_canvas(unit, [&](platform::Canvas& c, platform::Pen& p) { f(c, p); });
}

}  // namespace

void window_set_colour(int32_t colour) {
  // The mask drops the top byte: 0x120000FF is stored as 0x0000FF, red in this byte order.
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { p.colour_bgr = uint32_t(colour) & 0xFFFFFFu; });
}

int32_t window_colour() {
  int32_t colour = 0;
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { colour = int32_t(p.colour_bgr); });
  return colour;
}

void window_set_background(int32_t colour) {
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { p.background_bgr = uint32_t(colour) & 0xFFFFFFu; });
}

int32_t window_background() {
  // White is the answer when no unit is active.
  int32_t colour = 0xFFFFFF;
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { colour = int32_t(p.background_bgr); });
  return colour;
}

void window_set_font(const std::string& option) {
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { p.font = option; });
}

void window_set_text_rotation(int32_t tenths) {
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { p.text_rotation = tenths; });
}

void window_move_to(int32_t x, int32_t y) {
  with_active_pen([&](platform::Canvas&, platform::Pen& p) {
    p.x = x;
    p.y = y;
  });
}

namespace {

// Draws at the pen's position without advancing it: a second text without window_move_to lands on
// the first.
void out_text(std::string_view text, bool with_cell) {
  with_active_pen([&](platform::Canvas& c, platform::Pen& p) { draw_text_locked(c, p, p.x, p.y, text, with_cell); });
}

// The whole batch shares one canvas access and is drawn in list order, later texts over earlier
// ones. The pen's position is neither used nor changed.
void out_texts(const std::vector<WindowText>& texts, bool with_cell) {
  if (texts.empty()) return;
  with_active_pen([&](platform::Canvas& c, platform::Pen& p) {
    for (const WindowText& t : texts) draw_text_locked(c, p, t.x, t.y, t.text, with_cell);
  });
}

}  // namespace

void window_out_text(std::string_view text) { out_text(text, false); }
void window_out_texts(const std::vector<WindowText>& texts) { out_texts(texts, false); }
void window_rewrite_text(std::string_view text) { out_text(text, true); }
void window_rewrite_texts(const std::vector<WindowText>& texts) { out_texts(texts, true); }

void window_fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  with_active_pen([&](platform::Canvas& c, platform::Pen& p) { platform::canvas_rectangle(c, p, true, x1, y1, x2, y2); });
}

// Measured afresh on each call, without the mask cache; 0 when no unit is active.
int32_t window_text_width(std::string_view text) {
  int32_t width = 0;
  with_active_pen([&](platform::Canvas&, platform::Pen& p) { width = platform::canvas_text_extent(p, text); });
  return width;
}
