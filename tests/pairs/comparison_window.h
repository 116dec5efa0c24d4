// A small comparison window for the pair review's display tests, and
// pixel counts that say what the window shows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/channel_geometry.h"
#include "core/cluster_arrays.h"
#include "core/template_arrays.h"
#include "core/display_settings.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "graphics/window_layout.h"
#include "platform/canvas.h"
#include "templates/template_sources.h"

namespace comparison_window {

// Runs its step when the scope ends, also when a failed assertion leaves
// a dialog's script early: the step closes the dialog, so that a failure
// is reported instead of leaving the dialog open for ever.
struct OnReturn {
  std::function<void()> step;
  ~OnReturn() { step(); }
};

// Saves a canvas when BW_TEST_PNG_DIR names a folder (for looking at).
inline void keep_png(const platform::Canvas& c, const std::string& name) {
  if (const char* dir = std::getenv("BW_TEST_PNG_DIR")) c.save_png(std::string(dir) + "/" + name + ".png");
}

// Pixels of a canvas in either of the two cluster colours, right of x0
// (left of it the channel numbers carry discs in those colours).
inline int32_t pair_colour_pixels(const platform::Canvas& c, int x0 = 0) {
  int32_t n = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = x0; x < c.width; ++x) {
      const uint32_t v = c.get_bgr(x, y);
      n += v == subcluster_colours[1] || v == subcluster_colours[2];
    }
  return n;
}

// The most black pixels between x0 and x1 in any row from y0 to y1: a
// baseline drawn two pixels wide lies in one or two of the rows around the
// channel's origin.
inline int32_t black_in_rows(const platform::Canvas& c, int y0, int y1, int x0, int x1) {
  int32_t most = 0;
  for (int y = y0; y <= y1; ++y) {
    int32_t n = 0;
    for (int x = x0; x <= x1; ++x) n += c.get_bgr(x, y) == 0;
    most = std::max(most, n);
  }
  return most;
}

// The comparison window 300 pixels high with the layout at 2.5 pixels per
// µm down the line of sites (25 µm apart): the window's middle row
// (150) holds the centre, so with channel 1 at the centre channels 1..3
// are in view and 4..8 lie below the window. The settings are put back
// afterwards.
class SmallComparisonWindow {
 public:
  SmallComparisonWindow() : layout_(window_layout) {
    window_layout.comparison_win_width = 400;
    window_layout.comparison_win_height = 300;
    window_layout.sat_win_width = 510;
    window_layout.sat_win_height = 250;
    pixels_per_micron_x = 2.0f;
    pixels_per_micron_y = 2.5f;
    pixels_per_msec = 50.0f;
    pixels_per_uv = 0.5f;
    vertical_axis_length_uv = 100.0f;
    template_window_start_ms = -0.5f;
    template_window_end_ms = 1.0f;
    subcluster_colours[1] = 0x0000FF;  // red
    subcluster_colours[2] = 0x00C000;  // green
    channel_position_extent();
    // The tests' templates were built before the window above was set, and
    // the drawings pinned here are of them: they are taken as made on it,
    // or the first change of the state would make them again on it.
    for (int32_t k = 1; k <= std::min(n_clusters, max_template_clusters); ++k) {
      TemplateSource s = cluster_templates.source(k);
      if (s.made == TemplateSource::Made::none) continue;
      s.window = template_window_in_use();
      cluster_templates.set_source(k, s);
    }
  }
  ~SmallComparisonWindow() {
    window_layout = layout_;
    pixels_per_micron_x = scales_[0];
    pixels_per_micron_y = scales_[1];
    pixels_per_msec = scales_[2];
    pixels_per_uv = scales_[3];
    vertical_axis_length_uv = scales_[4];
    template_window_start_ms = scales_[5];
    template_window_end_ms = scales_[6];
    subcluster_colours = colours_;
  }

 private:
  WindowLayout layout_;
  std::array<uint32_t, 11> colours_ = subcluster_colours;
  float scales_[7] = {pixels_per_micron_x, pixels_per_micron_y, pixels_per_msec,         pixels_per_uv,
                      vertical_axis_length_uv, template_window_start_ms, template_window_end_ms};
};

// The most pixels that are not white between x0 and x1 in any row from
// y0 to y1.
inline int32_t drawn_in_rows(const platform::Canvas& c, int y0, int y1, int x0, int x1) {
  int32_t most = 0;
  for (int y = y0; y <= y1; ++y) {
    int32_t n = 0;
    for (int x = x0; x <= x1; ++x) n += c.get_bgr(x, y) != 0xFFFFFFu;
    most = std::max(most, n);
  }
  return most;
}

}  // namespace comparison_window
