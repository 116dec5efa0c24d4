// The graph package's record: page settings, axes, up to 10 data sets of up
// to 10000 points each, titles, legend, label and style settings, and the
// layout results. A display fills it (after init_graph_defaults), then calls
// layout_graph and draw_graph; the package reads it and writes back only
// the layout results. Save graph writes it to a .gra file.
//
// Arrays indexed by set or point are 1-based, as the graph displays number
// them: graph_x[s][i] is point i of set s, set_symbol_type[s] the code of
// set s; index 0 is unused.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

constexpr int32_t graph_max_sets = 10;
constexpr int32_t graph_max_points = 10000;
constexpr int32_t graph_max_ticks = 100;
constexpr int32_t graph_font_slots = 20;
constexpr int32_t graph_title_chars = 80;
constexpr int32_t set_label_chars = 80;
constexpr int32_t set_legend_chars = 6000;

// A point whose x or y holds exactly this value (bit pattern FF7FFFFD) is
// missing: it is skipped by autoscaling, lines, symbols and bars.
inline const float missing_point_mark = std::bit_cast<float>(uint32_t(0xFF7FFFFDu));
inline bool is_missing_point(float v) { return std::bit_cast<uint32_t>(v) == 0xFF7FFFFDu; }

template <typename T>
using PerSet = std::array<T, graph_max_sets + 1>;
using SetPoints = std::array<std::array<float, graph_max_points + 1>, graph_max_sets + 1>;

struct GraphState {
  // Data sets.
  SetPoints graph_x{};
  SetPoints graph_y{};
  SetPoints graph_point_value{};
  int32_t graph_n_sets = 0;
  PerSet<int32_t> graph_set_order{};  // entries 1..graph_n_sets are set numbers

  PerSet<int32_t> set_first_point{};
  PerSet<int32_t> set_last_point{};
  PerSet<int32_t> set_symbol_type{};
  PerSet<int32_t> set_symbol_size{};
  PerSet<int32_t> set_symbol_colour{};
  PerSet<int32_t> set_line_colour{};
  PerSet<int32_t> set_line_style{};
  PerSet<int32_t> set_dash_length{};
  PerSet<int32_t> set_line_width{};
  PerSet<float> set_bar_width{};
  PerSet<int32_t> set_bar_base_set{};
  PerSet<float> set_bar_base_value{};
  PerSet<std::string> set_label{};  // 80 characters
  PerSet<int32_t> set_label_len{};
  PerSet<float> set_label_x{};
  PerSet<float> set_label_y{};
  PerSet<int32_t> set_label_colour{};
  PerSet<int32_t> set_text_font{};
  PerSet<int32_t> set_text_font_size{};
  PerSet<bool> set_label_italic{};
  PerSet<std::string> set_legend{};  // 6000 characters
  PerSet<int32_t> set_legend_len{};
  PerSet<int32_t> set_error_bar_mode{};
  PerSet<bool> set_reserved_flag{};

  // Integer block (20 words, in file order; reserved words by word number).
  std::array<int32_t, 21> graph_integer_reserved{};  // words 1..8, 13, 14, 16, 17, 20
  int32_t graph_x_minor_ticks = 0;                    // word 9
  int32_t graph_y_minor_ticks = 0;                    // word 10
  int32_t graph_x_axis_width = 2;                     // word 11
  int32_t graph_y_axis_width = 2;                     // word 12
  int32_t graph_axis_colour = 1;                      // word 15
  int32_t graph_colour_scheme = 1;                    // word 18
  int32_t graph_axis_count = 1;                       // word 19

  // Real block (40 words, in file order; reserved words by word number).
  std::array<float, 41> graph_real_reserved{};  // words 14..27, 40
  float graph_x_min = 0.0f, graph_x_max = 10.0f;
  float graph_y_min = 0.0f, graph_y_max = 10.0f;
  float graph_x_tick_step = 2.0f, graph_y_tick_step = 2.0f;
  float graph_x_first_tick = 0.0f, graph_y_first_tick = 0.0f;
  float graph_x_break_start = 0.0f, graph_x_break_end = 0.0f;
  float graph_y_break_start = 0.0f, graph_y_break_end = 0.0f;
  float graph_page_scale = 1250.0f;
  float graph_legend_x = 4.0f, graph_legend_y = 5.0f;
  float graph_x_origin = 0.0f, graph_y_origin = 0.0f;
  float graph_x_axis_length = 4.0f, graph_y_axis_length = 3.0f;
  float graph_x_axis_offset = 0.0f, graph_y_axis_offset = 0.0f;
  float graph_x_tick_length = -0.08f, graph_y_tick_length = -0.08f;
  float graph_x_minor_tick_length = -0.05f, graph_y_minor_tick_length = -0.05f;

  // Page and layout results.
  int32_t graph_width_px = 800, graph_height_px = 600;
  float graph_px_per_unit_x = 1250.0f / 13.0f, graph_px_per_unit_y = 1250.0f / 13.0f;
  float graph_pen_x = 0.0f, graph_pen_y = 0.0f;
  int32_t graph_x_scale = 0, graph_y_scale = 0;  // 0 linear, 1 logarithmic, 2 probability
  bool graph_autoscale_x = true, graph_autoscale_y = true;
  int32_t graph_x_auto_minor = 0, graph_y_auto_minor = 0;
  std::array<float, graph_max_ticks + 1> graph_x_tick_values{};
  std::array<float, graph_max_ticks + 1> graph_y_tick_values{};
  int32_t graph_x_tick_count = 0, graph_y_tick_count = 0;

  // Titles and fonts.
  std::string graph_x_title, graph_y_title;  // 80 characters each
  int32_t graph_x_title_len = 0, graph_y_title_len = 0;
  int32_t graph_x_title_font = 1, graph_x_title_font_size = 12;
  int32_t graph_y_title_font = 1, graph_y_title_font_size = 12;
  int32_t graph_tick_font = 1, graph_tick_font_size = 8;
  int32_t graph_legend_font = 1, graph_legend_font_size = 12;
  bool graph_x_title_italic = false, graph_y_title_italic = false, tick_label_italic = false;

  // Error bars, palette, legend and switches.
  bool graph_error_bars = true, error_bars_auto = false;
  int32_t error_bar_line_width = 1, error_bar_cap_px = 5;
  bool graph_alternative_palette = true;
  std::string graph_x_tick_prefix, graph_x_tick_suffix;  // 16 characters each, blanks
  std::string graph_y_tick_prefix, graph_y_tick_suffix;
  int32_t graph_tick_prefix_on = 0, graph_tick_suffix_on = 0;
  bool graph_show_legend = true;
  bool graph_smooth_lines = true;
  bool graph_axes_at_values = false;
  float graph_y_axis_at_x = 0.0f, graph_x_axis_at_y = 0.0f;
  bool graph_x_tick_list_on = false, graph_y_tick_list_on = false;
  std::string graph_x_tick_list, graph_y_tick_list;  // 80 characters each, NULs
  std::array<uint8_t, 8> graph_fill_pattern{};
  float graph_x_tick_label_angle = 0.0f;

  // Reserved words carried by the graph file.
  std::array<bool, 2> graph_reserved_flags{};          // false, false
  std::array<float, 6> graph_reserved_reals{};         // 0, 10, 1, 0, 10, 1
  std::array<int32_t, 6> graph_reserved_ints{};        // 14, 1, 0, 0, 13, 1
  std::array<int32_t, 2> graph_reserved_pair{};        // 2, 2
  bool graph_layout_done_flag = true;                  // set by every layout
  bool graph_reserved_flag_2 = true;

  // Name tables.
  std::array<std::string, graph_font_slots + 1> font_names{};  // 1-based
  int32_t font_count = 0;
  std::array<std::string, 11> graph_scheme_names{};  // 1-based: schemes 0..3 in entries 1..4
  int32_t graph_scheme_count = 0;
  std::array<std::string, 16> graph_colour_names{};  // indices 0..15
  int32_t graph_colour_count = 0;
};

extern GraphState graph_state;

// Resets the graph settings and data sets to their defaults and fills the
// name tables (texts of titles, labels and legends are not cleared; set 10
// keeps its symbol code).
void init_graph_defaults();

// True when a set's symbol code draws a connecting line.
bool symbol_has_line(int32_t code);
