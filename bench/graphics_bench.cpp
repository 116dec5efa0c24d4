// Benchmarks of the graphics hot paths: anti-aliased curves of 10,000
// points, a 1,000-bar histogram, wide image lines, and putting a large
// image on a window.
#include <benchmark/benchmark.h>

#include <cmath>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "platform/units.h"

namespace {

// Each benchmark of the graph or of image lines starts here, as the library may call a benchmark
// function several times to settle its iteration count. The defaults come first so that the page
// size and set count written after them stand; the page gets the size of the image.
void prepare_page(int w, int h) {
  init_graph_defaults();
  set_active_graphics_unit(-1);
  image_init(w, h);
  image_clear(0xFFFFFF);
  GraphState& g = graph_state;
  g.graph_width_px = w;
  g.graph_height_px = h;
  g.graph_n_sets = 1;
}

// The argument is the line width. The y values swing between 10 and 90 over about 16 periods
// (10,000 steps of 0.01 radian); graph_x is used as prepare_page left it.
void BM_Curve10000Points(benchmark::State& state) {
  prepare_page(800, 600);
  GraphState& g = graph_state;
  for (int i = 1; i <= 10000; ++i) g.graph_y[1][size_t(i)] = 50.0f + 40.0f * std::sin(float(i) * 0.01f);
  g.set_last_point[1] = 10000;
  g.set_symbol_type[1] = 0;
  g.set_line_width[1] = int32_t(state.range(0));
  bool xb, yb, pb;
  // Laid out once, after the points and the set's style are in place, so the layout stays out of
  // the timing while the transform of each point is in it.
  layout_graph(xb, yb, pb);
  for (auto _ : state) {
    image_set_line_style(1, 1, g.set_line_width[1]);
    // Starts again at the first point, or each pass after the first would also draw a line back
    // from point 10,000. The image is not cleared between passes, so later ones draw over the same
    // pixels.
    graph_move_to(graph_transform_x(g.graph_x[1][1]), graph_transform_y(g.graph_y[1][1]));
    for (int i = 2; i <= 10000; ++i) graph_line_to(graph_transform_x(g.graph_x[1][size_t(i)]), graph_transform_y(g.graph_y[1][size_t(i)]));
    benchmark::DoNotOptimize(off_screen_image.image_buffer.data());
  }
}
BENCHMARK(BM_Curve10000Points)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CurveSymbols10000Points(benchmark::State& state) {
  prepare_page(800, 600);
  GraphState& g = graph_state;
  for (int i = 1; i <= 10000; ++i) g.graph_y[1][size_t(i)] = 50.0f + 40.0f * std::sin(float(i) * 0.01f);
  g.set_last_point[1] = 10000;
  bool xb, yb, pb;
  layout_graph(xb, yb, pb);
  for (auto _ : state) {
    for (int i = 1; i <= 10000; ++i)
      draw_graph_symbol(1, graph_transform_x(g.graph_x[1][size_t(i)]), graph_transform_y(g.graph_y[1][size_t(i)]), 5);
    benchmark::DoNotOptimize(off_screen_image.image_buffer.data());
  }
}
BENCHMARK(BM_CurveSymbols10000Points)->Unit(benchmark::kMillisecond);

void BM_Histogram1000Bars(benchmark::State& state) {
  prepare_page(800, 600);
  GraphState& g = graph_state;
  // A bell curve peaking at 100 at bar 500, with a spread of 150 bars: bar 350 gets 100 *
  // exp(-0.5), about 60.7, and bar 1 only about 0.4, so the bars range from tall to almost flat.
  for (int i = 1; i <= 1000; ++i) g.graph_y[1][size_t(i)] = 100.0f * std::exp(-0.5f * std::pow((float(i) - 500.0f) / 150.0f, 2.0f));
  g.set_last_point[1] = 1000;
  g.set_symbol_type[1] = 11;
  g.set_symbol_colour[1] = 13;
  // Here the argument is the line style, not the width as in the curve benchmark.
  g.set_line_style[1] = int32_t(state.range(0));
  bool xb, yb, pb;
  layout_graph(xb, yb, pb);
  for (auto _ : state) {
    draw_bar_sets();
    benchmark::DoNotOptimize(off_screen_image.image_buffer.data());
  }
}
BENCHMARK(BM_Histogram1000Bars)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_WideImageLines(benchmark::State& state) {
  prepare_page(1200, 1000);
  image_set_colour(0x0000FF);
  for (auto _ : state) {
    image_set_line_style(1, 1, int32_t(state.range(0)));
    image_move_to_real(1.0f, 1.0f);
    // Most steps go 37 across and 53 along y, but the remainders wrap and give long lines too: k =
    // 32 ends at (1184, 696) and k = 33 at (21, 749). The end points stay inside the 1200 x 1000
    // image.
    for (int k = 0; k < 100; ++k) image_line_to_real(float((k * 37) % 1200), float((k * 53) % 1000));
    benchmark::DoNotOptimize(off_screen_image.image_buffer.data());
  }
}
BENCHMARK(BM_WideImageLines)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

// 10,000 short thin segments like a waveform's (about 5 pixels along and
// up to 10 across), drawn the quick way (0) and pixel by pixel (1).
void BM_ShortThinImageLines(benchmark::State& state) {
  prepare_page(1200, 900);
  image_set_colour(0x0000FF);
  const bool by_pixels = state.range(0) == 1;
  for (auto _ : state) {
    image_set_line_style(1, 1, 1);
    image_move_to_real(10.0f, 450.0f);
    for (int k = 1; k <= 10000; ++k) {
      const float x = 10.0f + float(k % 230) * 5.0f, y = 450.0f + 10.0f * std::sin(float(k) * 0.7f);
      // Every 230th step goes back to x = 10 without drawing, so x stays within 10 to 1155 on the
      // 1200-wide image.
      if (k % 230 == 0) {
        image_move_to_real(x, y);
      } else if (by_pixels) {
        image_line_to_real_by_pixels(x, y);
      } else {
        image_line_to_real(x, y);
      }
    }
    benchmark::DoNotOptimize(off_screen_image.image_buffer.data());
  }
  // Counts steps of the loop, so the 43 moves among the 10,000 are items too.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ShortThinImageLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ImageShowLarge(benchmark::State& state) {
  platform::UnitConfig cfg;
  cfg.width = 1400;
  cfg.height = 1000;
  platform::open_unit(99, cfg);
  set_active_graphics_unit(99);
  image_init(1400, 1000);
  image_clear(0x336699);
  for (auto _ : state) image_show();
  // Closed on each call because the next call opens unit 99 again; the active unit goes back to -1
  // so that it doesn't name a closed one.
  platform::close_unit(99);
  set_active_graphics_unit(-1);
}
BENCHMARK(BM_ImageShowLarge)->Unit(benchmark::kMillisecond);

void BM_ImageInitLarge(benchmark::State& state) {
  platform::UnitConfig cfg;
  cfg.width = 1400;
  cfg.height = 1000;
  platform::open_unit(99, cfg);
  set_active_graphics_unit(99);
  // The unit is opened and made active before the loop, so only the set-up of the image is timed.
  for (auto _ : state) image_init(1400, 1000);
  platform::close_unit(99);
  set_active_graphics_unit(-1);
}
BENCHMARK(BM_ImageInitLarge)->Unit(benchmark::kMillisecond);

}  // namespace
