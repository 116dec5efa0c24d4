// Canvas storage and the window drawing primitives: pixel-exact lines,
// rectangles, ellipses and polygons with copy or exclusive-or writes, and
// text rasterised without anti-aliasing through QtGui.
#include "platform/canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/system.h"

namespace platform {

// Draws the program's window graphics into an in-memory pixel store and saves that store through
// Qt's image writer. Lines, rectangles, ellipses, polygons and text all end in canvas_set_pixel,
// which drops pixels off the canvas and applies the pen's copy or exclusive-or mode; filling,
// resizing and block copying write the store directly. Text takes a detour: the pen's font option
// is parsed again at each call, Qt draws the string into a scratch image, and the covered pixels
// are then set like any others. Qt font work is serialised by g_text_mutex, while pixel writes
// take no lock, so the caller must keep two threads off one canvas.
void Canvas::resize(int w, int h, uint32_t bgr) {
  width = std::clamp(w, 0, max_canvas_side);
  height = std::clamp(h, 0, max_canvas_side);
  pixels.assign(size_t(width) * size_t(height), bgr_to_pixel(bgr));
}

void Canvas::clear(uint32_t bgr) { std::fill(pixels.begin(), pixels.end(), bgr_to_pixel(bgr)); }

bool Canvas::save_png(const std::string& path) const { return save_image(path, "PNG"); }

bool Canvas::save_image(const std::string& path, const char* format) const {
  // An empty canvas has no pixel data to hand to QImage, so it is reported as a failed save.
  if (width <= 0 || height <= 0) return false;
  // This QImage borrows the pixel vector instead of owning memory; width * 4 is the row length in
  // bytes, with no padding between rows.
  QImage img(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
             QImage::Format_RGB32);
  return img.copy().save(QString::fromStdString(path), format);
}

void canvas_set_pixel(Canvas& c, const Pen& p, int x, int y) {
  if (!c.contains(x, y)) return;
  uint32_t& px = c.pixels[size_t(y) * c.width + x];
  uint32_t v = bgr_to_pixel(p.colour_bgr);
  // The exclusive-or leaves the top byte at FF. White over 0xFF102030 gives 0xFFEFDFCF, and white
  // again gives 0xFF102030 back.
  if (p.mode == WriteMode::exclusive_or)
    px = 0xFF000000u | ((px ^ v) & 0x00FFFFFFu);
  else
    px = v;
}

// Integer Bresenham line with both end points drawn, so a zero-length line is one pixel. Parts off
// the canvas are still walked, which keeps the dash pattern and the slope right where the line
// enters.
void canvas_line_to(Canvas& c, Pen& p, int x, int y) {
  int x0 = p.x, y0 = p.y;
  int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  int k = 0;
  for (;;) {
    // The mask is read from its top bit and repeats after 16 pixels. 0xCCCC draws pixels 0 and 1
    // and skips 2 and 3; k starts at 0 in each call, so the pattern restarts with each segment.
    if (p.line_style & (0x8000u >> (k & 15))) canvas_set_pixel(c, p, x0, y0);
    ++k;
    if (x0 == x && y0 == y) break;
    // Both tests use the same e2, so one pass can step in x and y together. From (0,0) to (3,1)
    // the pixels are (0,0), (1,0), (2,1), (3,1).
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
  p.x = x;
  p.y = y;
}

void canvas_rectangle(Canvas& c, const Pen& p, bool fill, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (fill) {
    // Clipping the loop bounds first keeps a rectangle far larger than the canvas from costing
    // time for pixels that would be dropped.
    for (int y = std::max(y1, 0); y <= std::min(y2, c.height - 1); ++y)
      for (int x = std::max(x1, 0); x <= std::min(x2, c.width - 1); ++x) canvas_set_pixel(c, p, x, y);
    return;
  }
  Pen q = p;
  // Each edge pixel once, so that an XOR rectangle drawn twice vanishes.
  for (int x = x1; x <= x2; ++x) {
    canvas_set_pixel(c, q, x, y1);
    if (y2 != y1) canvas_set_pixel(c, q, x, y2);
  }
  // The corners belong to the horizontal edges, so the sides run strictly between them: a 3 by 3
  // outline is 6 + 2 = 8 pixels.
  for (int y = y1 + 1; y < y2; ++y) {
    canvas_set_pixel(c, q, x1, y);
    if (x2 != x1) canvas_set_pixel(c, q, x2, y);
  }
}

void canvas_ellipse(Canvas& c, const Pen& p, bool fill, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  double cx = 0.5 * (x1 + x2), cy = 0.5 * (y1 + y2);
  double a = 0.5 * (x2 - x1), b = 0.5 * (y2 - y1);
  // A box one pixel wide or high would divide by zero below; it becomes a filled bar, even when an
  // outline was asked for.
  if (a <= 0 || b <= 0) {
    canvas_rectangle(c, p, true, x1, y1, x2, y2);
    return;
  }
  // Per row, the span of pixels whose centres lie inside the ellipse.
  std::vector<std::pair<int, int>> spans;
  for (int y = y1; y <= y2; ++y) {
    double t = (y - cy) / b;
    double h = 1.0 - t * t;
    // Rounding can carry t * t just past 1 at the first and last rows, and the square root needs a
    // value that is not negative.
    if (h < 0) h = 0;
    double w = a * std::sqrt(h);
    // For the box 0..4 by 0..4, row 0 gives the span 2..2 and row 1 gives 0..4, since w is about
    // 1.73 there.
    spans.push_back({int(std::lround(cx - w)), int(std::lround(cx + w))});
  }
  auto inside = [&](int x, int y) {
    // Rows beyond the box count as outside, which makes the top and bottom spans part of the
    // outline.
    if (y < y1 || y > y2) return false;
    auto [l, r] = spans[size_t(y - y1)];
    return x >= l && x <= r;
  };
  for (int y = y1; y <= y2; ++y) {
    auto [l, r] = spans[size_t(y - y1)];
    for (int x = l; x <= r; ++x) {
      // Outline: inside pixels with a 4-neighbour outside.
      if (fill || !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))
        canvas_set_pixel(c, p, x, y);
    }
  }
}

void canvas_polygon(Canvas& c, const Pen& p, bool fill, const std::vector<int>& xy) {
  size_t n = xy.size() / 2;
  if (n == 0) return;
  if (!fill) {
    Pen q = p;
    // Starting at the last vertex makes the first segment the closing one. The pen is a copy, so
    // the caller's position does not move.
    q.x = xy[2 * (n - 1)];
    q.y = xy[2 * (n - 1) + 1];
    for (size_t i = 0; i < n; ++i) canvas_line_to(c, q, xy[2 * i], xy[2 * i + 1]);
    return;
  }
  int ymin = xy[1], ymax = xy[1];
  for (size_t i = 0; i < n; ++i) ymin = std::min(ymin, xy[2 * i + 1]), ymax = std::max(ymax, xy[2 * i + 1]);
  ymin = std::max(ymin, 0);
  ymax = std::min(ymax, c.height - 1);
  for (int y = ymin; y <= ymax; ++y) {
    std::vector<double> xs;
    // Rows are sampled at their centre. Vertices have whole coordinates, so yc never meets one,
    // and a horizontal edge is never a crossing, which keeps yb - ya from being zero below.
    double yc = y + 0.5;
    for (size_t i = 0; i < n; ++i) {
      size_t j = (i + 1) % n;
      double ya = xy[2 * i + 1], yb = xy[2 * j + 1];
      double xa = xy[2 * i], xb = xy[2 * j];
      if ((ya <= yc && yb > yc) || (yb <= yc && ya > yc)) xs.push_back(xa + (yc - ya) * (xb - xa) / (yb - ya));
    }
    std::sort(xs.begin(), xs.end());
    // Sorted crossings are filled in pairs, the even-odd rule. The square (0,0) to (4,4) has
    // crossings 0 and 4 on row 0 and fills x = 0..3; row 4 has none, so the right and bottom edges
    // stay out, unlike canvas_rectangle.
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      for (int x = int(std::ceil(xs[k] - 0.5)); x <= int(std::floor(xs[k + 1] - 0.5)); ++x)
        canvas_set_pixel(c, p, x, y);
  }
}

namespace {
struct ParsedFont {
  QFont font;
  bool ok = false;
};

// Reads the option letter by letter in any case and order, skipping characters it does not know.
// "t'Courier'h12w8f" gives Courier, 12 pixels high, average width 8, fixed pitch; what is left out
// keeps the defaults set here.
ParsedFont parse_font_option(std::string_view opt) {
  ParsedFont r;
  std::string face = "Arial";
  int height = 14, width = 0;
  bool bold = false, italic = false, underline = false, fixed = false;
  for (size_t i = 0; i < opt.size(); ++i) {
    char ch = char(std::tolower(static_cast<unsigned char>(opt[i])));
    if (ch == 't' && i + 1 < opt.size() && opt[i + 1] == '\'') {
      size_t end = opt.find('\'', i + 2);
      if (end == std::string_view::npos) end = opt.size();
      face = std::string(opt.substr(i + 2, end - i - 2));
      // Stops on the closing quote, which the loop then steps over, so letters inside a face name
      // are not read as options.
      i = end;
    } else if (ch == 'h' || ch == 'w') {
      size_t j = i + 1;
      int v = 0;
      while (j < opt.size() && std::isdigit(static_cast<unsigned char>(opt[j]))) v = v * 10 + (opt[j++] - '0');
      (ch == 'h' ? height : width) = v;
      i = j - 1;
    } else if (ch == 'e') {
      bold = true;
    } else if (ch == 'i') {
      italic = true;
    } else if (ch == 'u') {
      underline = true;
    } else if (ch == 'f') {
      fixed = true;
    }
  }
  // Qt fonts need a running QGuiApplication; without one ok stays false and the callers fall back.
  if (!QGuiApplication::instance()) return r;
  QFont f(QString::fromStdString(face));
  if (fixed) f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(std::max(height, 1));
  f.setBold(bold);
  f.setItalic(italic);
  f.setUnderline(underline);
  f.setStyleStrategy(QFont::NoAntialias);
  if (width > 0) {
    QFontMetrics fm(f);
    int avg = std::max(fm.averageCharWidth(), 1);
    // Stretch is a percentage of the natural width: width 8 with a natural average of 10 gives 80.
    // Width 0 skips this and keeps the font's own proportions.
    f.setStretch(std::clamp(100 * width / avg, 1, 4000));
  }
  r.font = f;
  r.ok = true;
  return r;
}

std::mutex g_text_mutex;  // QFont database access from several threads
}  // namespace

FontInfo font_info(std::string_view font_option) {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  FontInfo fi;
  ParsedFont pf = parse_font_option(font_option);
  if (!pf.ok) return fi;
  QFontMetrics fm(pf.font);
  fi.pixel_height = fm.height();
  fi.average_width = fm.averageCharWidth();
  fi.ascent = fm.ascent();
  fi.found = true;
  return fi;
}

int canvas_text_extent(const Pen& p, std::string_view text) {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  ParsedFont pf = parse_font_option(p.font);
  // Without a usable font the width is estimated at 8 pixels a byte, so "abc" measures 24.
  if (!pf.ok) return int(text.size()) * 8;
  QFontMetrics fm(pf.font);
  return fm.horizontalAdvance(QString::fromStdString(cp1252_to_utf8(text)));
}

namespace {
// Sets, in the pen's colour, the pixels of the text (or of its cell) drawn
// with the pen's font and rotation at the pen position.
bool rasterise_text(Canvas& c, const Pen& p, std::string_view text, bool cell) {
  QImage img;
  int ox = 0, oy = 0;
  {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    ParsedFont pf = parse_font_option(p.font);
    if (!pf.ok) return false;
    QString s = QString::fromStdString(cp1252_to_utf8(text));
    QFontMetrics fm(pf.font);
    int w = fm.horizontalAdvance(s) + 2, h = fm.height() + 2;
    // The text turns about its top-left corner at the centre of the scratch image. The sum w + h
    // is at least the diagonal, so at any angle the text fits: 30 by 16 gives 46, against a
    // diagonal of 34.
    int side = w + h;
    img = QImage(2 * side, 2 * side, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.translate(side, side);
    // The pen counts tenths of a degree counter-clockwise while Qt turns clockwise, hence the
    // sign: 900 becomes -90 and the text reads upwards.
    painter.rotate(-p.text_rotation / 10.0);
    if (cell) {
      painter.fillRect(QRect(0, 0, fm.horizontalAdvance(s), fm.height()), QColor(255, 255, 255));
    } else {
      painter.setFont(pf.font);
      painter.setPen(QColor(255, 255, 255));
      // drawText expects the baseline, so moving down by the ascent puts the top of the line at
      // the pen position.
      painter.drawText(0, fm.ascent(), s);
    }
    painter.end();
    ox = p.x - side;
    oy = p.y - side;
  }
  for (int y = 0; y < img.height(); ++y) {
    // The scratch image serves as a mask: its alpha decides coverage, and the colour and write
    // mode come from the pen.
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(row[x]) > 127) canvas_set_pixel(c, p, ox + x, oy + y);
  }
  return true;
}
}  // namespace

bool canvas_text(Canvas& c, const Pen& p, std::string_view text) { return rasterise_text(c, p, text, false); }

bool canvas_text_cell(Canvas& c, const Pen& p, std::string_view text) { return rasterise_text(c, p, text, true); }

void canvas_blit(Canvas& dst, int dx, int dy, const Canvas& src, int sx, int sy, int w, int h) {
  for (int y = 0; y < h; ++y) {
    int ty = dy + y, fy = sy + y;
    // Source and target are tested separately, so a block that overhangs either canvas copies just
    // the part present in both and leaves the rest of dst alone.
    if (ty < 0 || ty >= dst.height || fy < 0 || fy >= src.height) continue;
    for (int x = 0; x < w; ++x) {
      int tx = dx + x, fx = sx + x;
      if (tx < 0 || tx >= dst.width || fx < 0 || fx >= src.width) continue;
      dst.pixels[size_t(ty) * dst.width + tx] = src.pixels[size_t(fy) * src.width + fx];
    }
  }
}

}  // namespace platform
