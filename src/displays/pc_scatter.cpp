// Principal-component scatter displays.
#include "displays/pc_scatter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/split_settings.h"
#include "displays/display_colours.h"
#include "displays/drawn_clusters.h"
#include "displays/event_colouring.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_figures.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"

std::array<int32_t, 2> pc_display_centre{};
std::array<float, 2> pc_display_origin{};

namespace {

struct Mapping {
  float cx = 0.0f, cy = 0.0f, s = 1.0f, sin_t = 1.0f, cos_t = 0.0f;
  float o1 = 0.0f, o2 = 0.0f, o3 = 0.0f;
  int32_t dims = 2;
};

int32_t dimensions() { return std::clamp(n_pc_dimensions, 2, 5); }

float at(const float* v, int32_t n, int32_t row, int32_t column) { return v[int64_t(column - 1) * n + (row - 1)]; }

// Fixes the centre (half the window's size), the rotation and the
// dimensions drawn.
void fix_centre(Mapping& m) {
  const int32_t w = window_layout.pc_win_width, h = window_layout.pc_win_height;
  pc_display_centre = {w / 2, h / 2};
  m.cx = float(pc_display_centre[0]);
  m.cy = float(pc_display_centre[1]);
  const double theta = double(pc_display_angle) * 3.14159265358979323846 / 180.0;
  m.sin_t = float(std::sin(theta));
  m.cos_t = float(std::cos(theta));
  m.dims = dimensions();
}

// Opens the window and clears its picture.
void open_and_clear(int32_t mode, int32_t a, int32_t b) {
  open_pc_window(mode, a, b);
  image_init(window_layout.pc_win_width, window_layout.pc_win_height);
  image_clear(0x000000);
}

// Opens the window, clears it and fixes the centre.
void start(int32_t mode, int32_t a, int32_t b, Mapping& m) {
  open_and_clear(mode, a, b);
  fix_centre(m);
}

// Origin from every s-th row (running means).
void centre_on(const float* v, int32_t n, int32_t step, Mapping& m) {
  m.o1 = m.o2 = m.o3 = 0.0f;
  if (center_pc_points && n > 0) {
    int32_t k = 0;
    for (int32_t j = 1; j <= n; j += step) {
      ++k;
      m.o1 += (at(v, n, j, 1) - m.o1) / float(k);
      m.o2 += (at(v, n, j, 2) - m.o2) / float(k);
      if (m.dims >= 3) m.o3 += (at(v, n, j, 3) - m.o3) / float(k);
    }
  }
  pc_display_origin = {m.o1, m.o2};
}

// The point whose PC1, PC2 and PC3 are v1, v2, v3 (v3 unused below three
// dimensions).
void plot_point(float v1, float v2, float v3, const Mapping& m) {
  float x = m.cx + (v1 - m.o1) * m.s * m.sin_t;
  if (m.dims >= 3) x += (v3 - m.o3) * m.s * m.cos_t;
  const float y = m.cy - (v2 - m.o2) * m.s;
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1.0e6f || std::fabs(y) > 1.0e6f) return;
  image_set_pixel(int32_t(x), int32_t(y));
}

void plot(const float* v, int32_t n, int32_t j, const Mapping& m) {
  plot_point(at(v, n, j, 1), at(v, n, j, 2), m.dims >= 3 ? at(v, n, j, 3) : 0.0f, m);
}

void label_colour(int32_t l) {
  if (l == 0)
    image_set_colour(0xFFFFFF);
  else if (l == 10)
    image_set_colour(int32_t(delete_colour()));  // an event marked to leave
  else
    set_cluster_plot_colour(l);
}

void finish(const Mapping& m) {
  image_set_colour(0x808080);
  image_move_to(int32_t(m.cx) - 5, int32_t(m.cy));
  image_line_to(int32_t(m.cx) + 5, int32_t(m.cy));
  image_move_to(int32_t(m.cx), int32_t(m.cy) - 5);
  image_line_to(int32_t(m.cx), int32_t(m.cy) + 5);
  image_show();
}

}  // namespace

void draw_pc_scatter(const float* values, int32_t n, int32_t cluster, bool show_ellipse) {
  note_clusters_drawn(pc_unit, {cluster}, principal_components_read);
  Mapping m;
  start(1, cluster, 0, m);
  n = values != nullptr ? std::max(n, 0) : 0;
  const int32_t step = n / 1000 + 1;
  centre_on(values, n, step, m);
  if (autoscale_pc_display && n > 0) {
    float q1 = 0.0f, q2 = 0.0f;
    int32_t k = 0;
    for (int32_t j = 1; j <= n; j += step) {
      ++k;
      const float d1 = at(values, n, j, 1) - m.o1, d2 = at(values, n, j, 2) - m.o2;
      q1 += (d1 * d1 - q1) / float(k);
      q2 += (d2 * d2 - q2) / float(k);
    }
    // Zero spread keeps the previous scale.
    if (q1 + q2 > 0.0f) pc_display_scale = float(window_layout.pc_win_width) / (10.0f * std::sqrt(q1 + q2));
  }
  m.s = pc_display_scale;
  int32_t j = 0;
  for (int32_t e = 1; e <= n_events && j < n; ++e) {
    if (event_cluster[e] != cluster) continue;
    ++j;
    label_colour(sub_cluster_assignments[e]);
    plot(values, n, j, m);
  }
  finish(m);
  if (show_ellipse && cluster >= 1 && cluster <= max_clusters) {
    window_set_exclusive_or(true);
    window_set_figure_colour(0x00FFFF);  // (255, 255, 0)
    window_draw_ellipse(cluster_ellipse[cluster]);
    window_set_exclusive_or(false);
  }
}

namespace {

// The pair display made ready: where its points go and, in drawing order,
// the points drawn (every t-th row) with what gives their colour. Made from
// the events as they stand; drawn without reading them again.
struct PairPicture {
  struct Point {
    float v1 = 0.0f, v2 = 0.0f, v3 = 0.0f;
    int16_t label = 0;  // the event's subcluster mark
    bool in_a = false;  // the event belonged to cluster a
  };
  int32_t a = 0, b = 0;
  Mapping m;
  bool by_label = false;  // pair_events_coloured_by_labels when it was made
  std::vector<Point> points;
};

// Everything of the pair display but the drawing: the centre, the origin
// and (autoscale) the scale are fixed and stored as a drawing stores them,
// and the rows drawn are taken with their events' clusters and marks.
void prepare_pair(PairPicture& p, const float* values, int32_t n, int32_t a, int32_t b) {
  p.a = a;
  p.b = b;
  Mapping& m = p.m;
  fix_centre(m);
  n = values != nullptr ? std::max(n, 0) : 0;
  centre_on(values, n, n / 500 + 1, m);
  if (autoscale_pc_display && n > 0) {
    float ma1 = 0, ma2 = 0, mb1 = 0, mb2 = 0;
    int32_t na = 0, nb = 0, j = 0;
    for (int32_t e = 1; e <= n_events && j < n && !(na > 100 && nb > 100); ++e) {
      if (event_cluster[e] != a && event_cluster[e] != b) continue;
      ++j;
      if (event_cluster[e] == a) {
        ++na;
        ma1 += (at(values, n, j, 1) - ma1) / float(na);
        ma2 += (at(values, n, j, 2) - ma2) / float(na);
      } else {
        ++nb;
        mb1 += (at(values, n, j, 1) - mb1) / float(nb);
        mb2 += (at(values, n, j, 2) - mb2) / float(nb);
      }
    }
    const float d = std::sqrt((ma1 - mb1) * (ma1 - mb1) + (ma2 - mb2) * (ma2 - mb2));
    double sa = 0.0, sb = 0.0;
    int32_t ca = 0, cb = 0;
    j = 0;
    for (int32_t e = 1; e <= n_events && j < n && !(ca > 100 && cb > 100); ++e) {
      if (event_cluster[e] != a && event_cluster[e] != b) continue;
      ++j;
      const bool in_a = event_cluster[e] == a;
      const float d1 = at(values, n, j, 1) - (in_a ? ma1 : mb1), d2 = at(values, n, j, 2) - (in_a ? ma2 : mb2);
      (in_a ? sa : sb) += double(d1) * d1 + double(d2) * d2;
      ++(in_a ? ca : cb);
    }
    const float ra = ca > 0 ? float(std::sqrt(sa / ca)) : 0.0f, rb = cb > 0 ? float(std::sqrt(sb / cb)) : 0.0f;
    const float extent = d + 2.0f * std::max(ra, rb);
    // No spread (or an empty cluster): the previous scale stays.
    if (extent > 0.0f && ca > 0 && cb > 0) pc_display_scale = float(window_layout.pc_win_width) / (3.0f * extent);
  }
  m.s = pc_display_scale;
  p.by_label = pair_events_coloured_by_labels();
  const int32_t t = n / 50000 + 1;
  p.points.reserve(size_t(n / t));
  int32_t j = 0;
  for (int32_t e = 1; e <= n_events && j < n; ++e) {
    if (event_cluster[e] != a && event_cluster[e] != b) continue;
    ++j;
    if (j % t != 0) continue;
    p.points.push_back({at(values, n, j, 1), at(values, n, j, 2), m.dims >= 3 ? at(values, n, j, 3) : 0.0f,
                        sub_cluster_assignments[e], event_cluster[e] == a});
  }
}

void draw_pair_picture(const PairPicture& p) {
  open_and_clear(2, p.a, p.b);
  for (const PairPicture::Point& q : p.points) {
    if (p.by_label)
      label_colour(q.label);
    else
      image_set_colour(int32_t(subcluster_colours[q.in_a ? 1 : 2]));
    plot_point(q.v1, q.v2, q.v3, p.m);
  }
  finish(p.m);
}

// The newest picture handed over and not yet drawn.
std::mutex g_handed_mutex;
std::unique_ptr<PairPicture> g_handed;

void draw_handed_picture() {
  std::unique_ptr<PairPicture> p;
  {
    std::lock_guard<std::mutex> lock(g_handed_mutex);
    p.swap(g_handed);
  }
  if (p) draw_pair_picture(*p);
}

}  // namespace

void draw_pair_pc_scatter(const float* values, int32_t n, int32_t a, int32_t b) {
  note_clusters_drawn(pc_unit, {a, b}, pair_principal_components_read);
  PairPicture p;
  try {
    prepare_pair(p, values, n, a, b);
  } catch (const std::bad_alloc&) {
    p.points.clear();  // no room for the points: the window shows the pair's empty frame
    p.by_label = pair_events_coloured_by_labels();
  }
  note_events_colouring(pc_unit, p.by_label);
  draw_pair_picture(p);
}

void hand_pair_pc_scatter_to_window(const float* values, int32_t n, int32_t a, int32_t b) {
  // Noted here, with the state the values come from held by the run.
  note_clusters_drawn(pc_unit, {a, b}, pair_principal_components_read);
  std::unique_ptr<PairPicture> p;
  try {
    p = std::make_unique<PairPicture>();
    prepare_pair(*p, values, n, a, b);
  } catch (const std::bad_alloc&) {
    return;  // no picture this time; the sort goes on
  }
  note_events_colouring(pc_unit, p->by_label);
  {
    std::lock_guard<std::mutex> lock(g_handed_mutex);
    p.swap(g_handed);  // an older picture not yet drawn is dropped below
  }
  p.reset();
  platform::post_to_gui_once(&g_handed, draw_handed_picture);
}
