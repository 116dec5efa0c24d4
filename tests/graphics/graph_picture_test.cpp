// Pictures of complete graphs drawn in the graph window on the headless
// front end, saved as PNG files for inspection, with checks of what must
// be on the page: axes, curves in their colours, histogram bars, the
// legend box and the texts.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/units.h"

namespace {

// Draws whole graphs through draw_graph and judges them by the pixels that reach the window. Each
// test fills the shared graph_state, draws at 800 x 600, copies the canvas of unit 51, saves it as
// a picture and counts pixels of the expected colours. The counts are lower bounds, so small
// shifts in the drawing do not break a test. Pictures go to the folder named by BW_GRAPH_PICTURES,
// or else to a temporary one named after the process, and are left there.
std::filesystem::path picture_folder() {
  const char* keep = std::getenv("BW_GRAPH_PICTURES");
  std::filesystem::path p = keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path() / ("bw_graph_pictures_" + std::to_string(::getpid()));
  std::filesystem::create_directories(p);
  return p;
}

// Text and length are separate fields of the state and have to be changed together.
void set_legend(int s, const std::string& text) {
  graph_state.set_legend[size_t(s)] = text;
  graph_state.set_legend_len[size_t(s)] = int32_t(text.size());
}

void set_title(std::string& field, int32_t& len, const std::string& text) {
  field = text;
  len = int32_t(text.size());
}

// Only exact matches count, so the blended pixels at anti-aliased edges are left out. The colour
// has blue in the high byte and red in the low one: 0x2A22CD is red 0xCD, green 0x22, blue 0x2A.
int count_colour(const platform::Canvas& c, uint32_t bgr) {
  int n = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.get_bgr(x, y) == bgr) ++n;
  return n;
}

class GraphPicture : public testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    init_graph_defaults();
  }
  void TearDown() override {
    // Drawing opened the graph window as unit 51; it is closed while the front end is still
    // installed.
    platform::close_unit(51);
    set_active_graphics_unit(-1);
    platform::set_front_end(nullptr);
  }
  // Has to precede fe_, whose initialiser takes its address.
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(GraphPicture, TwoCurvesAHistogramAndALegend) {
  GraphState& g = graph_state;
  const int n = 60;
  for (int i = 1; i <= n; ++i) {
    // 60 points in steps of 0.25 run from 0 to 14.75, about the span of the 15 histogram bars.
    float t = float(i - 1) * 0.25f;
    g.graph_x[1][size_t(i)] = t;
    g.graph_y[1][size_t(i)] = 40.0f + 30.0f * std::sin(t * 0.5f);
    g.graph_x[2][size_t(i)] = t;
    g.graph_y[2][size_t(i)] = 35.0f + 25.0f * std::cos(t * 0.4f);
  }
  for (int i = 1; i <= 15; ++i) {
    g.graph_x[3][size_t(i)] = float(i);
    // A bell curve with its peak of 30 at 7 and a standard deviation of 3: at 10 it has fallen to
    // 30 * exp(-0.5), about 18.2.
    g.graph_y[3][size_t(i)] = 30.0f * std::exp(-0.5f * (float(i) - 7.0f) * (float(i) - 7.0f) / 9.0f);
  }
  g.set_last_point[1] = n;
  g.set_symbol_type[1] = 0;
  g.set_line_colour[1] = 4;  // red
  g.set_line_width[1] = 2;
  set_legend(1, "Unit 1 (sine)");
  g.set_last_point[2] = n;
  g.set_symbol_type[2] = 1;
  g.set_symbol_size[2] = 5;
  g.set_symbol_colour[2] = 10;  // blue
  g.set_line_colour[2] = 10;
  g.set_line_style[2] = 2;
  set_legend(2, "Unit 2 (dashed)");
  g.set_last_point[3] = 15;
  g.set_symbol_type[3] = 11;
  g.set_symbol_colour[3] = 13;  // light grey fill
  g.set_line_colour[3] = 3;
  g.set_line_style[3] = 1;
  set_legend(3, "Histogram");
  g.graph_n_sets = 3;
  g.graph_set_order[1] = 1;
  g.graph_set_order[2] = 2;
  g.graph_set_order[3] = 3;
  g.graph_x_axis_length = 6.0f;
  g.graph_y_axis_length = 3.6f;
  g.graph_legend_x = 4.4f;
  g.graph_legend_y = 6.1f;  // above the plot area
  set_title(g.graph_x_title, g.graph_x_title_len, "Time (ms)");
  set_title(g.graph_y_title, g.graph_y_title_len, "Rate (spikes/s)");
  bool xb = false, yb = false, pb = false;
  // Confirms that the page can be drawn before any pixel is judged.
  ASSERT_TRUE(layout_graph(xb, yb, pb));
  draw_graph(800, 600);

  platform::Canvas c = platform::copy_unit_canvas(51);
  ASSERT_EQ(c.width, 800);
  ASSERT_TRUE(c.save_png((picture_folder() / "two_curves_histogram_legend.png").string()));
  EXPECT_GT(count_colour(c, 0x2A22CD), 300);  // the red curve
  EXPECT_GT(count_colour(c, 0xAF7700), 100);  // the blue symbols
  EXPECT_GT(count_colour(c, 0xD0D0D0), 2000);  // the histogram fill
  // The axes: two black pixel lines at the origin.
  int x0 = int(g.graph_x_origin * g.graph_px_per_unit_x);
  // The origin is measured upwards from the bottom of the page, canvas rows downwards from the
  // top, hence the subtraction from the height.
  int y0 = int(600.0f - g.graph_y_origin * g.graph_px_per_unit_y);
  // Both samples lie 100 pixels along an axis, away from the corner where the two meet.
  EXPECT_EQ(c.get_bgr(x0 + 100, y0), 0u);
  EXPECT_EQ(c.get_bgr(x0, y0 - 100), 0u);
}

}  // namespace

namespace {

TEST_F(GraphPicture, LogarithmicAxisErrorBarsAndExponentLabels) {
  GraphState& g = graph_state;
  for (int i = 1; i <= 12; ++i) {
    g.graph_x[1][size_t(i)] = float(i) * 2000.0f;
    // Grows from 5.4 at i = 1 to about 3470 at i = 12, so the logarithmic axis has to reach the
    // next power of ten, 10000.
    g.graph_y[1][size_t(i)] = 3.0f * std::pow(1.8f, float(i));
    g.graph_point_value[1][size_t(i)] = 1.5f;  // a factor on the log axis
  }
  g.set_last_point[1] = 12;
  g.set_symbol_type[1] = 2;
  g.set_symbol_size[1] = 9;
  g.set_symbol_colour[1] = 8;
  g.set_line_colour[1] = 8;
  g.set_line_style[1] = 3;
  // The literal is split after \xA1 because the A that follows would be read as another
  // hexadecimal digit. The \xA1 marks switch italics on and off around the letter.
  set_legend(1, "Amplitude \xA1" "A\xA1 (\xB5V)");
  g.graph_n_sets = 1;
  g.graph_y_scale = 1;
  g.graph_x_axis_length = 5.5f;
  g.graph_y_axis_length = 4.0f;
  g.graph_legend_x = 2.2f;
  g.graph_legend_y = 5.5f;
  set_title(g.graph_x_title, g.graph_x_title_len, "Time since start (s)");
  set_title(g.graph_y_title, g.graph_y_title_len, "Size");
  // No separate layout_graph call is needed: draw_graph works out the ranges checked below.
  draw_graph(800, 600);
  platform::Canvas c = platform::copy_unit_canvas(51);
  ASSERT_TRUE(c.save_png((picture_folder() / "log_axis_error_bars.png").string()));
  EXPECT_EQ(g.graph_y_min, 1.0f);
  EXPECT_EQ(g.graph_y_max, 10000.0f);
  // One minor tick for each multiple from 2 to 9 between two powers of ten.
  EXPECT_EQ(g.graph_y_minor_ticks, 8);
  EXPECT_GT(count_colour(c, 0x009E43), 100);
}

TEST_F(GraphPicture, SymbolGalleryAndTextSet) {
  GraphState& g = graph_state;
  const int32_t codes[9] = {1, 2, 4, 5, 7, 9, 30, 33, 35};
  for (int s = 1; s <= 9; ++s) {
    for (int i = 1; i <= 4; ++i) {
      g.graph_x[size_t(s)][size_t(i)] = float(i);
      // Odd points are raised by 0.2, so each set zigzags within its own band, from s to s + 0.2,
      // clear of its neighbours.
      g.graph_y[size_t(s)][size_t(i)] = float(s) + 0.2f * float(i % 2);
    }
    g.set_last_point[size_t(s)] = 4;
    g.set_symbol_type[size_t(s)] = codes[s - 1];
    g.set_symbol_size[size_t(s)] = 11;
    // Sets 1 to 9 take colours 4 to 12, so set 1 has the red that is counted at the end.
    g.set_symbol_colour[size_t(s)] = 3 + s;
    g.set_line_colour[size_t(s)] = 3 + s;
    g.set_line_style[size_t(s)] = s % 5;
    set_legend(s, "code " + std::to_string(codes[s - 1]));
    g.graph_set_order[size_t(s)] = s;
  }
  // A text set: each point labelled with one word.
  for (int i = 1; i <= 3; ++i) {
    // To the right of the symbol sets, whose x values end at 4.
    g.graph_x[10][size_t(i)] = 4.5f;
    g.graph_y[10][size_t(i)] = 2.0f * float(i);
  }
  g.set_last_point[10] = 3;
  g.set_symbol_type[10] = 13;
  g.set_line_style[10] = 0;
  g.set_symbol_colour[10] = 4;
  // In a set of type 13 the legend text supplies the words, separated by commas, one for each of
  // the three points; one comma is followed by a space.
  set_legend(10, "alpha, beta,gamma");
  g.graph_set_order[10] = 10;
  g.graph_n_sets = 10;
  // A short x axis leaves the right of the page free for the legend at 6.1.
  g.graph_x_axis_length = 3.6f;
  g.graph_y_axis_length = 4.5f;
  g.graph_legend_x = 6.1f;
  g.graph_legend_y = 5.9f;
  draw_graph(800, 600);
  platform::Canvas c = platform::copy_unit_canvas(51);
  ASSERT_TRUE(c.save_png((picture_folder() / "symbols_and_text_set.png").string()));
  EXPECT_GT(count_colour(c, 0x2A22CD), 50);  // the red words and symbols
}

}  // namespace
