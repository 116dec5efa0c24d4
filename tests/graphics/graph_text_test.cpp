// Tests of the graph texts: tick-label numbers (plain and exponent forms,
// thousands commas), font selection and its option string, text measuring
// with markup, and the placement of the legend.
#include <gtest/gtest.h>

#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/graph_text_window.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "platform/headless/headless.h"
#include "platform/units.h"

namespace {

struct LabelCase {
  const char* what;
  int32_t axis;  // 0 x, 1 y
  float min, max, v;
  std::string label;
  int32_t ke;
};

TEST(GraphText, TickLabels) {
  const LabelCase cases[] = {
      {"x 0..20000 exponent form", 0, 0, 20000, 20000, "2\x1E" "4", 1},
      {"mantissa 1 drawn as 10", 0, 0, 20000, 10000, "\x1D" "4", 1},
      {"x 0.00001..0.00005", 0, 0.00001f, 0.00005f, 0.00002f, "2\x1E-5", 2},
      {"y 0.00001..1 stays plain", 1, 0.00001f, 1, 0.5f, "0.5", 0},
      {"x -3000..0 comma and sign", 0, -3000, 0, -2500, "-2,500", 0},
      {"y 1234567 (comma rule)", 1, 0, 5000, 1234567, "1,234,567", 0},
      {"y up to 2e6 exponent form", 1, 0, 2000000, 1234567, "1.2346\x1E" "6", 1},
      {"y 1234.5", 1, 0, 2000, 1234.5f, "1,234.5", 0},
      {"y 1500..2500 commas", 1, 1500, 2500, 1500, "1,500", 0},
      {"x 1500..2500 no commas", 0, 1500, 2500, 1500, "1500", 0},
      {"x 1990..2020 no commas", 0, 1990, 2020, 2020, "2020", 0},
      {"x 0..4000 commas", 0, 0, 4000, 3000, "3,000", 0},
      {"fraction", 0, 0, 1, 0.35f, "0.35", 0},
      {"float noise of a step", 0, 0, 1, 0.1f * 3.0f, "0.3", 0},
      {"zero", 1, 0, 10, 0, "0", 0},
  };
  for (const LabelCase& c : cases) {
    init_graph_defaults();
    GraphState& g = graph_state;
    (c.axis == 0 ? g.graph_x_min : g.graph_y_min) = c.min;
    (c.axis == 0 ? g.graph_x_max : g.graph_y_max) = c.max;
    int32_t ke = -1;
    EXPECT_EQ(tick_label_text(c.v, c.axis, ke), c.label) << c.what;
    EXPECT_EQ(ke, c.ke) << c.what;
  }
}

// A logarithmic axis of step 2 follows the rule of every axis: a maximum
// above 10000 gives the exponent form (2048 is 2.048x10^3, its mantissa
// in the six places 8 characters leave beside "e3"), a smaller one the
// plain form with its thousands comma; a step of 10 writes its powers of
// ten as 10 with the raised exponent alone.
TEST(GraphText, PowersOfTwoOnLogarithmicAxes) {
  struct Case {
    const char* what;
    int32_t axis;
    float step, min, max, v;
    std::string label;
  } cases[] = {
      {"2048 of 1024..16384", 0, 2.0f, 1024, 16384, 2048, "2.048\x1E" "3"},
      {"16384 of 1024..16384", 0, 2.0f, 1024, 16384, 16384, "1.6384\x1E" "4"},
      {"y axis 4096 of 512..32768", 1, 2.0f, 512, 32768, 4096, "4.096\x1E" "3"},
      {"2048 of 1..8192: plain", 0, 2.0f, 1, 8192, 2048, "2,048"},
      {"y axis 4096 of 1..8192: plain", 1, 2.0f, 1, 8192, 4096, "4,096"},
      {"2097152 of 1024..16777216", 0, 2.0f, 1024, 16777216, 2097152, "2.0972\x1E" "6"},
      {"step 10: powers of ten", 0, 10.0f, 1, 100000, 1000, "\x1D" "3"},
  };
  for (const Case& c : cases) {
    init_graph_defaults();
    GraphState& g = graph_state;
    (c.axis == 0 ? g.graph_x_scale : g.graph_y_scale) = 1;
    (c.axis == 0 ? g.graph_x_tick_step : g.graph_y_tick_step) = c.step;
    (c.axis == 0 ? g.graph_x_min : g.graph_y_min) = c.min;
    (c.axis == 0 ? g.graph_x_max : g.graph_y_max) = c.max;
    int32_t ke = -1;
    EXPECT_EQ(tick_label_text(c.v, c.axis, ke), c.label) << c.what;
  }
}

TEST(GraphText, FontSelection) {
  init_graph_defaults();
  struct Case {
    int32_t index, size, style;
    std::string option;  // up to the NUL
    int32_t index_after, current_index;
  };
  const Case cases[] = {
      {0, 10, 0, "t'Arial' h20w0", 1, 1},
      {99, 12, 0, "t'Symbol' h24w0", 99, 99},
      {3, 3, 0, "t'Book Antiqua' h10w0", 3, 3},
      {1, 5, 1, "t'Arial'ih10w0", 1, 1},
      {1, 36, 2, "t'Arial' h72w0", 1, 1},
      {1, 40, 0, "t'Arial' h72w0", 1, 1},
  };
  for (const Case& c : cases) {
    int32_t index = c.index;
    graph_select_font(index, c.size, c.style);
    EXPECT_EQ(font_option_string.size(), 80u);
    EXPECT_EQ(font_option_string.substr(0, font_option_string.find('\0')), c.option);
    EXPECT_EQ(font_option_string.find_first_not_of('\0', c.option.size()), std::string::npos);
    EXPECT_EQ(index, c.index_after);
    EXPECT_EQ(current_font_index, c.current_index);
    EXPECT_EQ(current_font_size, c.size);
  }
}

TEST(GraphText, MeasuringHonoursMarkup) {
  init_graph_defaults();
  int32_t f = 1;
  graph_select_font(f, 12, 0);
  const int32_t H = graph_font_height();
  ASSERT_GT(H, 0);
  int32_t w = 0, h = 0;
  graph_text_size(4, "ab\xAC" "c", w, h);
  EXPECT_EQ(w, std::max(graph_char_width('a') + graph_char_width('b'), graph_char_width('c')));
  EXPECT_EQ(h, 2 * H);
  graph_text_size(2, "\xAC\xAC", w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 3 * H);
  graph_text_size(0, "abc", w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, H);
  // Small mode counts half widths, truncated as it goes.
  graph_text_size(3, "\xCCWW", w, h);
  int32_t e = graph_char_width('W');
  EXPECT_EQ(w, int32_t(float(int32_t(0.5f * float(e))) + 0.5f * float(e)));
  graph_text_size(3, "\xA1WW", w, h);
  EXPECT_EQ(w, 2 * e);
  std::array<int32_t, 4> rect{};
  graph_state.graph_height_px = 600;
  graph_state.graph_px_per_unit_x = graph_state.graph_px_per_unit_y = 100.0f;
  graph_text_rectangle("W", 0, 1.0f, 2.0f, rect);
  EXPECT_EQ(rect, (std::array<int32_t, 4>{100, 400, 100, 400 + H}));
}

class GraphWindowText : public testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    init_graph_defaults();
  }
  void TearDown() override {
    platform::close_unit(51);
    set_active_graphics_unit(-1);
    platform::set_front_end(nullptr);
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(GraphWindowText, MarkupMovesTheTextPosition) {
  int w = 400, h = 300;
  open_graph_window(w, h);
  GraphState& g = graph_state;
  g.graph_height_px = 300;
  g.graph_px_per_unit_x = g.graph_px_per_unit_y = 100.0f;
  int32_t f = 1;
  graph_select_font(f, 10, 0);
  const int32_t H = graph_font_height();
  g.graph_pen_x = 1.0f;
  g.graph_pen_y = 2.0f;
  // Two line breaks at angle 0: the last line starts two lines down.
  draw_graph_text(5, "a\xAC" "b\xAC" "c", 0.0f);
  EXPECT_EQ(graph_window_text_y, 100 + 2 * H);
  EXPECT_EQ(graph_window_text_x, 100 + graph_char_width('c'));
  // At 90 degrees a line break moves to the right.
  draw_graph_text(2, "\xAC" "d", 90.0f);
  EXPECT_EQ(graph_window_text_x, 100 + H);
  EXPECT_EQ(graph_window_text_rotation, 0);
  // The italic mark flips the style letter of the option string.
  draw_graph_text(2, "\xA1x", 0.0f);
  EXPECT_NE(font_option_string.find("'ih"), std::string::npos);
  draw_graph_text(2, "\xA1x", 0.0f);
  EXPECT_NE(font_option_string.find("' h"), std::string::npos);
  // The small mark selects 0.6 of the size and restores it.
  draw_graph_text(3, "\xCCx\xCC", 0.0f);
  EXPECT_EQ(current_font_size, 10);
  draw_graph_text(2, "\xCCx", 0.0f);
  EXPECT_EQ(current_font_size, 6);
}

TEST_F(GraphWindowText, LegendPositionsOutsideThePageAreMoved) {
  struct Case { float x, y, want_x, want_y; };
  const Case cases[] = {{-1.0f, -1.0f, 0.832f, 0.624f}, {20.0f, 20.0f, 6.656f, 4.992f}, {4.0f, 5.0f, 4.0f, 5.0f}};
  for (const Case& c : cases) {
    init_graph_defaults();
    GraphState& g = graph_state;
    g.graph_y[1][1] = 1.0f;
    g.graph_y[1][2] = 2.0f;
    g.set_last_point[1] = 2;
    g.graph_n_sets = 1;
    g.graph_legend_x = c.x;
    g.graph_legend_y = c.y;
    g.set_label_x[1] = -3.0f;
    draw_graph(800, 600);
    EXPECT_NEAR(g.graph_legend_x, c.want_x, 1e-4);
    EXPECT_NEAR(g.graph_legend_y, c.want_y, 1e-4);
    EXPECT_EQ(g.set_label_x[1], 0.0f);
  }
}

}  // namespace
