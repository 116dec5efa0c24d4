// Graph fonts: the font of a graph text is chosen from the font-name table
// by index, size (points, doubled into a pixel height of 10..72) and style,
// written as an option string ("t'Arial' h24w0") that the window's text
// output takes. The current selection is kept for the text drawer, which
// edits the option string for italics and selects smaller sizes. Texts are
// measured in the current font, honouring the line-break, italic and
// small-font markup bytes.
#include <algorithm>
#include <map>
#include <mutex>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "platform/canvas.h"
#include "platform/run_log.h"

std::string font_option_string(80, '\0');
int32_t current_font_index = 1;
int32_t current_font_size = 12;

namespace {
// Metrics per option string, measured once.
struct FontMetrics {
  int32_t height = 0;
  int32_t average_width = 0;
  std::array<int32_t, 256> char_width{};
  bool found = false;
};
std::mutex g_metrics_mutex;
std::map<std::string, FontMetrics> g_metrics;

std::string active_option() {
  size_t end = font_option_string.find('\0');
  return font_option_string.substr(0, end);
}

const FontMetrics& metrics_of(const std::string& option) {
  std::lock_guard<std::mutex> lock(g_metrics_mutex);
  auto it = g_metrics.find(option);
  if (it != g_metrics.end()) return it->second;
  FontMetrics m;
  platform::FontInfo fi = platform::font_info(option);
  m.found = fi.found;
  m.height = fi.pixel_height;
  m.average_width = fi.average_width;
  platform::Pen pen;
  pen.font = option;
  for (int c = 0; c < 256; ++c) {
    char ch = char(c);
    m.char_width[size_t(c)] = c < 32 ? 0 : platform::canvas_text_extent(pen, std::string_view(&ch, 1));
  }
  return g_metrics.emplace(option, m).first->second;
}
}  // namespace

void graph_select_font(int32_t& font_index, int32_t size, int32_t style) {
  const GraphState& g = graph_state;
  if (font_index < 1) font_index = 1;
  int32_t k = std::min(font_index, g.font_count);
  std::string name = k >= 1 ? g.font_names[size_t(k)] : std::string("Arial");
  size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  int32_t h = 2 * size;
  if (h > 72) h = 72;
  if (h < 10) h = 10;
  std::string opt = "t'" + name + "'" + (style == 1 ? "i" : " ") + "h" + std::to_string(h) + "w0";
  opt.resize(80, '\0');
  font_option_string = opt;
  if (!metrics_of(active_option()).found)
    platform::run_log_write("Problem loading Font string=" + active_option());
  current_font_index = font_index;
  current_font_size = size;
}

int32_t graph_font_height() { return metrics_of(active_option()).height; }
int32_t graph_font_average_width() { return metrics_of(active_option()).average_width; }
int32_t graph_char_width(char c) { return metrics_of(active_option()).char_width[uint8_t(c)]; }

void graph_text_size(int32_t n, std::string_view text, int32_t& width, int32_t& height) {
  int32_t count = std::min<int32_t>(std::min(n, 4096), int32_t(text.size()));
  const FontMetrics& m = metrics_of(active_option());
  int32_t w = 0, W = 0, lines = 1;
  bool half = false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t c = uint8_t(text[size_t(i)]);
    if (c == 0xAC) {
      W = std::max(W, w);
      w = 0;
      ++lines;
    } else if (c == 0xA1) {
    } else if (c == 0xCC) {
      half = !half;
    } else {
      int32_t e = m.char_width[c];
      w = half ? int32_t(float(w) + 0.5f * float(e)) : w + e;
    }
  }
  width = std::max(W, w);
  height = m.height * lines;
}

void graph_text_rectangle(std::string_view text, int32_t n, float x, float y, std::array<int32_t, 4>& rect) {
  const GraphState& g = graph_state;
  int32_t w = 0, h = 0;
  graph_text_size(n, text, w, h);
  int32_t left = int32_t(x * g.graph_px_per_unit_x);
  int32_t top = int32_t(float(g.graph_height_px) - y * g.graph_px_per_unit_y);
  rect = {left, top, n < 1 ? left : left + w, top + h};
}
