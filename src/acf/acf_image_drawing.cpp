// Drawing of the autocorrelation-versus-time and interval-distribution
// pictures of the autocorrelation tool.
#include "acf/acf_image_drawing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "acf/acf_settings.h"
#include "acf/acf_time_image.h"
#include "acf/acf_unit_events.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "displays/cluster_display_services.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/canvas.h"
#include "platform/units.h"

// Turns the rows of acf_image into grey pictures in the plot window, either as an autocorrelation
// over time or as interval distributions. Both compose an off-screen image, with a 3-pixel column
// per time window from x = 100 and bins rising from acf_image_base_row, and then show it. Text or
// the selection outline is put on the window afterwards, so that it lies on top. The rows must
// already be computed for the current unit, because drawing just reads them; a change of gain or
// gamma therefore needs a redraw and no recount.
float acf_gain_of_position(int32_t p) { return 2.0f * std::exp(-float(1001 - p) / 100.0f); }

float acf_gamma_of_position(int32_t q) { return float(1000 - q) / 250.0f + 1.0f; }

AcfImageLevels acf_image_levels(int32_t n_w, int32_t last) {
  AcfImageLevels lv;
  for (int32_t w = 1; w <= n_w; ++w)
    for (int32_t b = 0; b <= last; ++b) {
      const float v = acf_image_at(b, w);
      // The top comes from smoothed values so that one isolated bin does not darken the rest. Bins
      // 0, 8, 0 give a top of 4, and the 8 itself is later cut off at white. At the ends this
      // reads bins -1 and last + 1. With no positive value, top stays 0 and low 1e20.
      const float s = 0.5f * v + 0.25f * (acf_image_at(b - 1, w) + acf_image_at(b + 1, w));
      lv.top = std::max(lv.top, s);
      if (v > 0.0f) lv.low = std::min(lv.low, v);
    }
  return lv;
}

int32_t acf_grey_level(float v, const AcfImageLevels& lv, float gain, float gamma, bool log_scaling) {
  float level;
  if (log_scaling) {
    if (!(v > 0.0f)) return 0;
    // As top is smoothed and low is not, top can be below low: a lone bin of 8 gives top 4 and low
    // 8. This test covers that case and the zero divisor when both are equal.
    if (!(lv.top > lv.low)) return 255;
    const float q = (std::log(v) - std::log(lv.low)) / (std::log(lv.top) - std::log(lv.low));
    // Gain plays no part here. With low 1, top 100 and gamma 1, a value of 10 gives q = 0.5 and
    // level 132. The clamp at 0 keeps pow away from a negative base.
    level = 245.0f * std::pow(std::max(q, 0.0f), 1.0f / gamma) + 10.0f;
  } else {
    const float scale = lv.top * gain;
    if (!(scale > 0.0f) || !(v > 0.0f)) return 0;
    // With top 4, gain 0.5 and gamma 1 the scale is 2, so a value of 1 gives level 127 and values
    // from 2 up are white. A smaller gain therefore brightens the picture.
    level = 255.0f * std::pow(v / scale, 1.0f / gamma);
  }
  // Written as a negation so that a NaN level also ends as 255 and never reaches the integer
  // conversion.
  if (!(level < 255.0f)) return 255;
  return std::max(0, int32_t(level));
}

// k is 100 times the base-10 logarithm of the interval in ms, so 100 stands for 10 ms. At a bin
// width of 5 that is bin 20, 40 pixels above the base row of 220. Rounding to a whole bin first
// keeps the tick on a bin's row.
int32_t acf_interval_tick_row(int32_t k) {
  const float w = acf_checked_log_bin_width(acf_log_bin_width);
  return acf_image_base_row - 2 * int32_t(std::lround(float(k) / w));
}

namespace {

// The same level goes into all three colour bytes, so their order does not matter.
int32_t grey(int32_t level) { return level | (level << 8) | (level << 16); }

std::string base_name() { return std::filesystem::path(recording_file_path).stem().string(); }

void text_at(int32_t x, int32_t y, const std::string& text) {
  window_move_to(x, y);
  window_out_text(text);
}

}  // namespace

void draw_acf_vs_time_image() {
  int32_t width = acf_image_width, height = acf_image_height;
  open_acf_plot_window(width, height);
  move_window(acf_plot_unit, acf_image_window_x, acf_image_window_y);
  // The picture names its unit, the current cluster.
  note_clusters_drawn(acf_plot_unit, {current_cluster}, acf_events_read);
  image_init(acf_image_width, acf_image_height);
  image_clear(0xFFFFFF);
  const int32_t y0 = acf_image_base_row;
  const int32_t n_w = acf_window_count(acf_time_window);
  // The shared bin range is set again from the present bin width at each drawing, so the rows of
  // acf_image must have been made with that same width.
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  const int32_t first = acf_first_bin, last = acf_last_bin;
  const AcfImageLevels lv = acf_image_levels(n_w, last);
  for (int32_t w = 1; w <= n_w; ++w) {
    const int32_t x = 100 + 3 * (w - 1);
    // Window 167 starts at 598 and is the last one drawn. Later windows still counted in
    // acf_image_levels, so they can affect the brightness of the visible ones.
    if (x > acf_image_width) break;
    for (int32_t b = first; b <= last; ++b) {
      image_set_colour(grey(acf_grey_level(acf_image_at(b, w), lv, acf_gain, acf_gamma, acf_log_scaling)));
      const int32_t y = y0 - 2 * (b - first);
      for (int32_t dx = 0; dx < 3; ++dx) {
        image_set_pixel(x + dx, y);
        image_set_pixel(x + dx, y + 1);
      }
    }
  }
  image_set_colour(0);
  for (int32_t k = 0; k <= 300; k += 100) {
    const int32_t yk = acf_interval_tick_row(k);
    image_move_to(84, yk);
    image_line_to(90, yk);
  }
  image_move_to(90, y0);
  image_line_to(90, acf_interval_tick_row(300));
  const int32_t seconds = sampling_frequency > 0 ? acf_n_samples() / sampling_frequency : 0;
  // One tick more than the full 10-minute steps, so that the axis reaches past the end: 1500 s
  // gives K = 3 and ticks at 0, 10, 20 and 30 minutes.
  const int32_t K = seconds / 600 + 1;
  // A tick every 10 minutes at 1800 / window pixels (3 per window of
  // window seconds). A window of a few microseconds, or of 0 s or less,
  // puts ticks at places no pixel index can hold: only ticks within a
  // million pixels of the picture are drawn (the picture clips the rest).
  auto tick_at = [&](int32_t k, float from) { return double(float(k) * 1800.0f / acf_time_window + from); };
  auto drawable = [](double x) { return std::fabs(x) <= 1.0e6; };
  for (int32_t k = 0; k <= K; ++k) {
    const double x = tick_at(k, 100.0f);
    if (!drawable(x)) continue;
    image_move_to(int32_t(x), y0 + 12);
    image_line_to(int32_t(x), y0 + 6);
  }
  const double axis_end = tick_at(K, 100.0f);
  // The axis line is clamped rather than skipped, since converting an infinite or NaN position to
  // an integer is undefined. NaN gives a line of no length at 100.
  image_move_to(std::isnan(axis_end) ? 100 : int32_t(std::clamp(axis_end, -1.0e6, 1.0e6)), y0 + 6);
  image_line_to(100, y0 + 6);
  const int32_t x0 = 3 * n_w + 112;
  for (int32_t i = 0; i <= 120; ++i) {
    // This is the linear formula of acf_grey_level with i / 120 in place of the value over top. At
    // gain 0.5 and gamma 1 the bar is white from i = 60 up.
    float level = 255.0f * std::pow(float(i) / 120.0f / acf_gain, 1.0f / acf_gamma);
    image_set_colour(grey(level >= 255.0f ? 255 : std::max(0, int32_t(level))));
    for (int32_t x = x0; x <= x0 + 10; ++x) image_set_pixel(x, y0 - 10 - i);
  }
  image_set_colour(0);
  image_move_to(x0, y0 - 10);
  image_line_to(x0, y0 - 130);
  image_line_to(x0 + 10, y0 - 130);
  image_line_to(x0 + 10, y0 - 10);
  image_line_to(x0, y0 - 10);
  for (int32_t row : {y0 - 10, y0 - 130}) {
    image_move_to(x0 + 10, row);
    image_line_to(x0 + 13, row);
  }
  image_show();

  window_set_colour(0);
  window_set_font("t'Arial'h15w0pe");
  const int32_t y300 = acf_interval_tick_row(300), y100 = acf_interval_tick_row(100);
  text_at(100, y300 - 25, "Unit" + int_text(current_cluster, 3) + "  " + base_name());
  window_set_font("t'Arial'h14w0pe");
  text_at(66, y0 - 8, int_text(1, 4));
  text_at(63, y100 - 8, int_text(10, 4));
  text_at(59, acf_interval_tick_row(200) - 8, int_text(100, 4));
  text_at(56, y300 - 8, int_text(1000, 4));
  for (int32_t k = 0; k <= K; ++k)
    if (drawable(tick_at(k, 100.0f)))
      text_at(int32_t(tick_at(k, 87.0f)) - (k == 0 ? 1 : 0), y0 + 12, int_text(10 * k, 4));
  text_at(x0 + 15, y0 - 18, "0");
  text_at(x0 + 15, y0 - 138, "max");
  const std::string time_title = "Time (minutes)";
  text_at((3 * n_w) / 2 - window_text_width(time_title) / 2 + 100, y0 + 27, time_title);
  window_set_text_rotation(900);
  text_at(45, y100 + 12, "Interval (ms)");
  // The rotation is window state, so it is put back to keep later text horizontal.
  window_set_text_rotation(0);
}

void draw_interval_distribution_image(int32_t n_w) {
  int32_t width = acf_image_width, height = acf_image_height;
  open_acf_plot_window(width, height);
  note_clusters_drawn(acf_plot_unit, {current_cluster}, acf_events_read);
  image_init(acf_image_width, acf_image_height);
  image_clear(0);
  float largest = 0.0f;
  // The maximum also covers bins -100 to 0, which are not drawn, so the brightest visible cell can
  // stay below 255.
  for (int32_t w = 1; w <= n_w; ++w)
    for (int32_t b = -100; b <= 100; ++b) largest = std::max(largest, acf_image_at(b, w));
  // Each window a 3-pixel column from x = 100, each bin a row upward from
  // the base line, so no cell lies on another.
  for (int32_t w = 1; w <= n_w; ++w) {
    const int32_t x = 100 + 3 * (w - 1);
    if (x > acf_image_width) break;
    for (int32_t b = 1; b <= acf_count_bins; ++b) {
      const float v = acf_image_at(b, w);
      // The cap at 255 handles drawn bins that exceed the maximum found above, and an image
      // without positive values stays black.
      const int32_t level = largest > 0.0f && v > 0.0f ? std::min(255, int32_t(255.0f * v / largest)) : 0;
      image_set_colour(grey(level));
      for (int32_t dx = 0; dx < 3; ++dx) image_set_pixel(x + dx, acf_image_base_row - b);
    }
  }
  image_show();
  const auto& r = acf_selection_rect;
  platform::with_unit_canvas(acf_plot_unit, [&](platform::Canvas& c, platform::Pen& p) {
    const platform::Pen saved = p;
    p.colour_bgr = 0xFFFF;
    // Exclusive-or lets the outline be removed by drawing the same rectangle again, without
    // rebuilding the picture. The pen is restored afterwards so that other drawing in this window
    // does not inherit the mode or colour.
    p.mode = platform::WriteMode::exclusive_or;
    platform::canvas_rectangle(c, p, false, r[0], r[1], r[2], r[3]);
    p = saved;
  });
}
