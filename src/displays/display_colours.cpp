// Cluster colours, axis limits, the shared scale bar and window titles.
#include "displays/display_colours.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

#include "core/display_settings.h"
#include "displays/window_text.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/random_numbers.h"
#include "platform/platform.h"
#include "core/program_state.h"

std::function<void()> redraw_current_cluster_pcs_hook;
std::function<bool()> autosort_pair_stage_active_hook;

namespace {

std::array<int32_t, cluster_colour_table_size + 1> g_table{};
std::once_flag g_table_built;

int32_t rgb(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

// Restores the calling thread's shuffle generator when it goes out of
// scope, after giving it the state of a thread that has never drawn.
class FreshShuffleState {
 public:
  FreshShuffleState() : saved_(uniform_shuffle_state()) { set_uniform_shuffle_state(UniformShuffleState{}); }
  ~FreshShuffleState() { set_uniform_shuffle_state(saved_); }
  FreshShuffleState(const FreshShuffleState&) = delete;
  FreshShuffleState& operator=(const FreshShuffleState&) = delete;

 private:
  UniformShuffleState saved_;
};

void build_cluster_colour_table() { make_cluster_colour_table(g_table); }

}  // namespace

// The table: the 214 mixtures of the six levels (no black, no white) in a
// fixed shuffled order with the six pure colours pinned to entries 1..6,
// then random colours up to 4000. A negative seed refills the shuffle
// table but keeps the generator's last draw, which would make the order
// depend on whatever the thread drew before: the draws here start from the
// state of a fresh thread, and the thread's own state is put back after.
void make_cluster_colour_table(std::array<int32_t, cluster_colour_table_size + 1>& table) {
  FreshShuffleState fresh;
  table.fill(0);
  int32_t n = 0;
  int32_t limit = std::min(max_clusters, cluster_colour_table_size);
  for (int32_t b : cluster_colour_levels)
    for (int32_t g : cluster_colour_levels)
      for (int32_t r : cluster_colour_levels) {
        if ((r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255)) continue;
        if (n + 1 > limit) continue;
        table[size_t(++n)] = rgb(r, g, b);
      }
  int32_t seed = -3;
  for (int32_t i = 1; i <= n; ++i) {
    float u1 = uniform_random(seed);
    float u2 = uniform_random(seed);
    int32_t a = int32_t(u1 * float(n) + 1.0f), c = int32_t(u2 * float(n) + 1.0f);
    std::swap(table[size_t(a)], table[size_t(c)]);
  }
  const std::array<int32_t, 6> pure{rgb(255, 0, 0),   rgb(0, 255, 0),   rgb(0, 0, 255),
                                    rgb(255, 255, 0), rgb(255, 0, 255), rgb(0, 255, 255)};
  for (int32_t k = 1; k <= n; ++k)
    for (int32_t f = 0; f < 6; ++f)
      if (table[size_t(k)] == pure[size_t(f)]) {
        std::swap(table[size_t(k)], table[size_t(f + 1)]);
        break;
      }
  for (int32_t k = n + 1; k <= cluster_colour_table_size; ++k)
    table[size_t(k)] = int32_t(uniform_random(seed) * 16777215.0f);
}

const std::array<int32_t, cluster_colour_table_size + 1>& cluster_colour_table() {
  std::call_once(g_table_built, build_cluster_colour_table);
  return g_table;
}

int32_t cluster_colour(int32_t k) {
  if (k < 1 || k > cluster_colour_table_size) return 0xFFFFFF;
  return cluster_colour_table()[size_t(k)];
}

void set_cluster_number_colour(int32_t k) {
  cluster_colour_table();
  if (k == 0) {
    window_set_colour(0xFFFFFF);
    image_set_colour(0xFFFFFF);
  } else if (k >= 1 && k <= std::min(max_clusters, cluster_colour_table_size)) {
    window_set_colour(cluster_colour(k));
    image_set_colour(cluster_colour(k));
  }
}

void set_cluster_plot_colour(int32_t k) {
  if (k == 0) {
    image_set_colour(0xFFFFFF);
  } else if (k >= 1 && k <= 9) {
    image_set_colour(int32_t(subcluster_colours[size_t(k)]));
  } else if (k == 100) {
    image_set_colour(int32_t(delete_colour()));
  } else {
    cluster_colour_table();
    if (k >= 1 && k <= std::min(max_clusters, cluster_colour_table_size)) {
      window_set_colour(cluster_colour(k));
      image_set_colour(cluster_colour(k));
    }
  }
}

void nice_axis_limits(float& upper, float& lower, float& step, float& first_tick) {
  if (upper == lower) {
    upper += 1.0f;
    lower -= 1.0f;
  }
  float range = upper - lower;
  float l = std::log10(range);
  int32_t e = l < 0.0f ? int32_t(l - 1.0f) : int32_t(l);
  float p = std::pow(10.0f, float(e));
  int32_t q = int32_t(range / p);
  if (q <= 0)
    step = 1.0f;
  else if (q <= 2)
    step = 0.5f * p;
  else if (q <= 4)
    step = p;
  else
    step = 2.5f * p;
  float old_upper = upper, old_lower = lower;
  upper = (std::trunc((old_upper - 0.1f * step) / step) + 1.0f) * step;
  if (old_upper < 0.0f) upper -= step;
  lower = std::trunc(old_lower / step) * step;
  if (old_lower < 0.0f) lower -= step;
  if (old_lower > 0.0f && 0.5f * old_upper > old_lower) lower = 0.0f;
  first_tick = lower;
}

void draw_scale_bars(int32_t, int32_t height, int32_t left) {
  image_set_colour(0x000000);
  int32_t b = height - 16;
  image_move_to(left, pixel_position(float(b) - 100.0f * pixels_per_uv));
  image_line_to(left, b);
  image_line_to(pixel_position(0.5f * pixels_per_msec + float(left)), b);
}

void draw_scale_bar_labels(int32_t, int32_t height, int32_t left) {
  int32_t b = height - 16;
  int32_t x1 = pixel_position(0.5f * pixels_per_msec + float(left));
  window_set_font("t'Arial'h14w6pe");
  window_move_to((x1 + left) / 2 - 17, b);
  window_out_text("0.5 ms");
  window_set_font("t'Arial'h12w6pe");
  window_set_text_rotation(900);
  window_move_to(left - 13, (pixel_position(float(b) - 100.0f * pixels_per_uv) + b) / 2 + 20);
  window_out_text("100 \xB5V");
  window_set_text_rotation(0);
}

void set_window_title(int32_t unit, const std::string& text) {
  if (platform::unit_is_open(unit)) platform::set_unit_title(unit, text);
}

void redraw_pc_window_if_open() {
  if (!platform::unit_is_open(pc_unit)) return;
  if (autosort_pair_stage_active_hook && autosort_pair_stage_active_hook()) return;
  if (redraw_current_cluster_pcs_hook) redraw_current_cluster_pcs_hook();
}
