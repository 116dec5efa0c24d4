// The ellipse drags as a state machine: the press chooses the drag and
// keeps what it needs, each pointer move with the left button held erases
// the previous outline and draws the new one, and any other key state (the
// release included) ends the drag and stores the result.
#include "displays/pc_ellipse.h"

#include <cmath>

#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/display_settings.h"
#include "core/state_lock.h"
#include "displays/pc_scatter.h"
#include "graphics/window_layout.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_figures.h"
#include "graphics/window_units.h"
#include "numerics/small_conversions.h"
#include "platform/platform.h"

namespace {

constexpr float pi_single = 3.1415927f;
constexpr int32_t yellow = 0x00FFFF;

struct EllipseDragState {
  EllipseDrag kind = EllipseDrag::none;
  int32_t unit = 0, cluster = 0;
  std::array<float, 5> shown{};  // the outline on the window now
  bool outline_drawn = false;    // whether `shown` is on the window
  int32_t p0x = 0, p0y = 0;      // press point
  int32_t pivot_x = 0, pivot_y = 0;
  float angle_offset = 0.0f;
  std::array<float, 5> start{};
  bool moved = false;
};
EllipseDragState g_drag;

void draw_outline(const std::array<float, 5>& e) {
  window_set_figure_colour(yellow);
  window_set_exclusive_or(true);
  window_draw_ellipse(e);
}

float pointer_angle(int32_t px, int32_t py, int32_t x, int32_t y) {
  return std::atan2(float(py - y), float(x - px)) * 180.0f / pi_single;
}

// The ellipses move with their clusters when workers merge, delete or
// renumber them: one is stored with the sorting state held, and refused
// with its reason (never waited for) while running work holds it.
void refuse_ellipse() { refuse_while_state_busy("draw the ellipse again", "Ellipse"); }

void finish() {
  set_active_graphics_unit(g_drag.unit);
  SortingStateLock state(std::try_to_lock);
  if (!state.owns()) {
    // The window shows the cluster's ellipse as it was.
    if (g_drag.outline_drawn) draw_outline(g_drag.shown);
    draw_outline(g_drag.start);
    window_set_exclusive_or(false);
    const bool was_move = g_drag.kind == EllipseDrag::move;
    g_drag.kind = EllipseDrag::none;
    if (was_move) platform::set_unit_cursor(g_drag.unit, platform::CursorShape::arrow);
    refuse_ellipse();
    return;
  }
  window_set_exclusive_or(false);
  const int32_t k = g_drag.cluster;
  if (k >= 1 && k <= n_clusters) {
    switch (g_drag.kind) {
      case EllipseDrag::move:
      case EllipseDrag::stretch: cluster_ellipse[k] = g_drag.shown; break;
      case EllipseDrag::rotate: cluster_ellipse[k][4] = g_drag.shown[4]; break;
      case EllipseDrag::create:
        if (g_drag.moved && (g_drag.shown[2] > 4.0f || g_drag.shown[3] > 4.0f)) cluster_ellipse[k] = g_drag.shown;
        break;
      case EllipseDrag::none: break;
    }
  }
  // Only a move showed the hand: the arrow comes back when it ends.
  const bool was_move = g_drag.kind == EllipseDrag::move;
  g_drag.kind = EllipseDrag::none;
  if (was_move) platform::set_unit_cursor(g_drag.unit, platform::CursorShape::arrow);
}

}  // namespace

void ellipse_frame(const std::array<float, 5>& e, int32_t x, int32_t y, float& r2, int32_t& phi) {
  const float a = e[4] * pi_single / 180.0f;
  const float dx = float(x) - e[0], dy = e[1] - float(y);
  const float u = dx * std::cos(a) + dy * std::sin(a);
  const float v = -dx * std::sin(a) + dy * std::cos(a);
  r2 = (u / e[2]) * (u / e[2]) + (v / e[3]) * (v / e[3]);
  phi = int32_t(std::trunc(std::fabs(std::atan2(v, u)) * 180.0f / pi_single));
}

int32_t find_cluster_ellipse_at(int32_t x, int32_t y, int32_t& cluster) {
  cluster = 0;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    float r2 = 0.0f;
    int32_t phi = 0;
    ellipse_frame(cluster_ellipse[k], x, y, r2, phi);
    if (r2 <= 1.2f) {
      cluster = k;
      return r2 < 0.6f ? 2 : 1;
    }
  }
  return 0;
}

EllipseDrag ellipse_drag_for(const std::array<float, 5>& e, int32_t x, int32_t y) {
  float r2 = 0.0f;
  int32_t phi = 0;
  ellipse_frame(e, x, y, r2, phi);
  if (r2 < 0.6f) return EllipseDrag::move;
  if (r2 >= 0.6f && r2 <= 1.2f) {
    if (phi < 15 || std::abs(phi - 90) < 15 || std::abs(phi - 180) < 15) return EllipseDrag::rotate;
    return EllipseDrag::stretch;
  }
  return EllipseDrag::create;  // outside, or not a number
}

bool pc_ellipse_drag_active() { return g_drag.kind != EllipseDrag::none; }

void pc_ellipse_handler(int unit, int, int, int x, int y) {
  // No cluster to hold an ellipse, or the window shows a pair of clusters
  // (which has no ellipse): the press does nothing. The ellipse belongs to
  // the cluster whose components the window shows (a dialog opened over
  // the one that drew them may have made another cluster current).
  if (current_cluster < 1 || current_cluster > n_clusters || pc_window_mode == 2) return;
  if (!platform::unit_is_open(unit)) return;
  const int32_t k = window_cluster(unit);
  if (k < 1 || k > n_clusters) {
    platform::run_log_write("The principal-component window was drawn before the clusters changed: no ellipse is "
                            "drawn on it until it is drawn again");
    return;
  }
  if (!SortingStateLock(std::try_to_lock).owns()) {
    refuse_ellipse();
    return;
  }
  set_active_graphics_unit(unit);
  mouse_x = x;
  mouse_y = y;
  const std::array<float, 5> e = cluster_ellipse[k];
  g_drag = EllipseDragState{};
  g_drag.unit = unit;
  g_drag.cluster = k;
  g_drag.kind = ellipse_drag_for(e, x, y);
  g_drag.shown = e;
  g_drag.start = e;
  g_drag.outline_drawn = true;  // the scatter display drew it
  g_drag.p0x = x;
  g_drag.p0y = y;
  switch (g_drag.kind) {
    case EllipseDrag::rotate:
      g_drag.pivot_x = pixel_position(e[0]);
      g_drag.pivot_y = pixel_position(e[1]);
      g_drag.angle_offset = e[4] - pointer_angle(g_drag.pivot_x, g_drag.pivot_y, x, y);
      break;
    case EllipseDrag::create:
      // The old outline goes; the new one appears with the first move.
      draw_outline(e);
      window_set_exclusive_or(false);
      g_drag.outline_drawn = false;
      g_drag.shown = {float(x), float(y), 0.0f, 0.0f, 18.0f};
      break;
    case EllipseDrag::move: platform::set_unit_cursor(unit, platform::CursorShape::hand); break;
    default: break;
  }
  // Rotations, stretches and new ellipses leave the cursor as it is, during
  // the drag and after it; a move shows the hand, then the arrow.
}

void pc_pointer_move(int unit, int, int key_state, int x, int y) {
  if (g_drag.kind == EllipseDrag::none || unit != g_drag.unit) return;
  set_active_graphics_unit(unit);
  if (g_drag.kind == EllipseDrag::move) platform::set_unit_cursor(unit, platform::CursorShape::hand);
  if (g_drag.kind != EllipseDrag::move) {
    mouse_x = x;
    mouse_y = y;
  }
  if (key_state != platform::mouse_key_left) {
    finish();
    return;
  }
  if (g_drag.outline_drawn) draw_outline(g_drag.shown);
  std::array<float, 5> q = g_drag.shown;
  switch (g_drag.kind) {
    case EllipseDrag::move:
      q[0] += float(x - mouse_x);
      q[1] += float(y - mouse_y);
      mouse_x = x;
      mouse_y = y;
      break;
    case EllipseDrag::rotate:
      q[4] = pointer_angle(g_drag.pivot_x, g_drag.pivot_y, x, y) + g_drag.angle_offset;
      break;
    case EllipseDrag::stretch: {
      const int32_t hx = (x - g_drag.p0x) / 2, hy = (y - g_drag.p0y) / 2;
      q[2] = g_drag.start[2] + float(hx);
      q[3] = g_drag.start[3] + float(hy);
      q[0] = std::trunc(g_drag.start[0]) + float(hx);
      q[1] = std::trunc(g_drag.start[1]) + float(hy);
      break;
    }
    case EllipseDrag::create:
      q = {float((g_drag.p0x + x) / 2), float((g_drag.p0y + y) / 2), float(std::abs(x - g_drag.p0x) / 2),
           float(std::abs(y - g_drag.p0y) / 2), 18.0f};
      g_drag.moved = true;
      break;
    case EllipseDrag::none: break;
  }
  g_drag.shown = q;
  draw_outline(q);
  g_drag.outline_drawn = true;
  window_set_exclusive_or(false);
}

float pc_display_scale_at(int32_t p) { return float(p) * 9.75f / 200.0f + 0.25f; }

int32_t pc_display_scale_position(float s) { return trunc_to_int((s - 0.25f) * 200.0f / 9.75f); }

void set_pc_display_scale_position(int32_t position) {
  const int32_t cx = window_layout.pc_win_width / 2, cy = window_layout.pc_win_height / 2;
  pc_display_centre = {cx, cy};
  const float old_scale = pc_display_scale;
  pc_display_scale = pc_display_scale_at(position);
  if (!(old_scale > 0.0f)) return;
  const float f = pc_display_scale / old_scale;
  for (int32_t k = 1; k <= n_clusters && k <= max_cluster_capacity; ++k) {
    auto& el = cluster_ellipse[k];
    el[0] = (el[0] - float(cx)) * f + float(cx);
    el[1] = (el[1] - float(cy)) * f + float(cy);
    el[2] *= f;
    el[3] *= f;
  }
}
