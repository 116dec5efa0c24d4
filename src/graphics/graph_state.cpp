// The graph package's record and its defaults. Start-up calls
// init_graph_defaults once; most graph displays call it again before they
// fill a graph, so a graph inherits nothing from the previous one except the
// symbol code of set 10 and the texts whose lengths are reset to 0.
#include "graphics/graph_state.h"

// The single record through which the displays and the drawing routines exchange settings and the
// current pen position. The three point arrays alone take 3 x 11 x 10001 floats, about 1.3 MB, so
// a copy does not belong on the stack.
GraphState graph_state;

namespace {
// Font numbers count from 1, so entry 0 here is font 1. The table's length is repeated as 15 in
// font_count and in the loop that copies it; all three have to change together.
const char* const default_font_names[] = {"Arial",        "Arial Black",    "Book Antiqua",  "Comic Sans MS",
                                          "Courier New",  "Franklin Gothic Medium", "Georgia", "Impact",
                                          "Lucida Console", "MS Sans Serif", "Tahoma",        "Times New Roman",
                                          "Trebuchet MS", "Verdana",        "Symbol"};
const char* const default_scheme_names[] = {"Black", "White", "Blue", "Gray"};
// Colour numbers index this table directly from 0, so the default colour 1 is Automatic.
const char* const default_colour_names[] = {"Background", "Automatic", "White",     "Black",
                                            "Red",        "Orange",    "Yellow",    "Sage",
                                            "Green",      "Turquoise", "Blue",      "Violet",
                                            "Purple",     "Light Gray", "Med. Gray", "Dark Gray"};
}  // namespace

// Codes 10 to 12, 15 and 20 to 29 have no line. Zero and negative codes pass the first test and
// count as having one.
bool symbol_has_line(int32_t code) {
  if (code < 10) return true;
  if (code == 13 || code == 14) return true;
  if (code >= 16 && code <= 19) return true;
  return code >= 30;
}

// The page size, the scale factors, the origin, the pen and the tick counts are not touched here
// and keep their last values.
void init_graph_defaults() {
  GraphState& g = graph_state;
  g.graph_n_sets = 0;
  g.graph_set_order.fill(0);
  // Entry 1 already names set 1 although no set is counted yet, so a display with a single set
  // need not fill in the order itself.
  g.graph_set_order[1] = 1;
  for (int s = 1; s <= graph_max_sets; ++s) {
    for (int i = 1; i <= graph_max_points; ++i) {
      g.graph_x[s][i] = float(i);
      g.graph_y[s][i] = 0.0f;
      g.graph_point_value[s][i] = 0.0f;
    }
    g.set_first_point[s] = 1;
    // A last point below the first makes the set empty; draw_legend_texts skips a set whose last
    // point is 0.
    g.set_last_point[s] = 0;
    if (s <= 9) g.set_symbol_type[s] = s;
    g.set_symbol_size[s] = 5;
    g.set_symbol_colour[s] = 1;
    g.set_line_colour[s] = 1;
    g.set_line_style[s] = 1;
    g.set_dash_length[s] = 8;
    g.set_line_width[s] = 1;
    g.set_bar_width[s] = 1.0f;
    g.set_bar_base_set[s] = 0;
    g.set_bar_base_value[s] = 0.0f;
    g.set_label_len[s] = 0;
    g.set_label_x[s] = 2.0f;
    g.set_label_y[s] = 5.0f;
    g.set_label_colour[s] = 1;
    g.set_text_font[s] = 1;
    g.set_text_font_size[s] = 12;
    g.set_label_italic[s] = false;
    g.set_legend_len[s] = 0;
    g.set_error_bar_mode[s] = 1;
    g.set_reserved_flag[s] = true;
  }

  g.graph_integer_reserved.fill(0);
  // Has to follow the fill above, which would clear these words again.
  g.graph_integer_reserved[16] = 1;
  g.graph_integer_reserved[17] = 1;
  g.graph_x_minor_ticks = g.graph_y_minor_ticks = 0;
  g.graph_x_axis_width = g.graph_y_axis_width = 2;
  g.graph_axis_colour = 1;
  g.graph_colour_scheme = 1;
  g.graph_axis_count = 1;

  g.graph_real_reserved.fill(0.0f);
  // Set after the fill for the same reason as the integer words.
  g.graph_real_reserved[14] = 1.0f;
  g.graph_x_min = 0.0f;
  g.graph_x_max = 10.0f;
  g.graph_y_min = 0.0f;
  g.graph_y_max = 10.0f;
  // With the range 0 to 10 and the first tick at 0 this step stands for ticks at 0, 2, 4, 6, 8 and
  // 10.
  g.graph_x_tick_step = g.graph_y_tick_step = 2.0f;
  g.graph_x_first_tick = g.graph_y_first_tick = 0.0f;
  g.graph_x_break_start = g.graph_x_break_end = 0.0f;
  g.graph_y_break_start = g.graph_y_break_end = 0.0f;
  g.graph_page_scale = 1250.0f;
  g.graph_legend_x = 4.0f;
  g.graph_legend_y = 5.0f;
  g.graph_x_axis_length = 4.0f;
  g.graph_y_axis_length = 3.0f;
  g.graph_x_axis_offset = g.graph_y_axis_offset = 0.0f;
  // The tick-label routines move the labels outwards by a negative length and add nothing for a
  // positive one.
  g.graph_x_tick_length = g.graph_y_tick_length = -0.08f;
  g.graph_x_minor_tick_length = g.graph_y_minor_tick_length = -0.05f;

  g.graph_x_scale = g.graph_y_scale = 0;
  g.graph_autoscale_x = g.graph_autoscale_y = true;
  g.graph_x_title_len = g.graph_y_title_len = 0;
  g.graph_x_title_font = g.graph_y_title_font = 1;
  g.graph_x_title_font_size = g.graph_y_title_font_size = 12;
  g.graph_tick_font = 1;
  g.graph_tick_font_size = 8;
  g.graph_legend_font = 1;
  g.graph_legend_font_size = 12;
  g.graph_x_title_italic = g.graph_y_title_italic = g.tick_label_italic = false;

  g.graph_error_bars = true;
  g.error_bars_auto = false;
  g.error_bar_line_width = 1;
  g.error_bar_cap_px = 5;
  g.graph_alternative_palette = true;
  // These texts are reset to their full fixed width in blanks, whereas the tick lists below are
  // filled with NULs.
  g.graph_x_tick_prefix = g.graph_x_tick_suffix = std::string(16, ' ');
  g.graph_y_tick_prefix = g.graph_y_tick_suffix = std::string(16, ' ');
  g.graph_tick_prefix_on = g.graph_tick_suffix_on = 0;
  g.graph_show_legend = true;
  g.graph_smooth_lines = true;
  g.graph_axes_at_values = false;
  g.graph_y_axis_at_x = g.graph_x_axis_at_y = 0.0f;
  g.graph_x_tick_list_on = g.graph_y_tick_list_on = false;
  g.graph_x_tick_list = g.graph_y_tick_list = std::string(80, '\0');
  g.graph_x_tick_label_angle = 0.0f;

  g.graph_reserved_flags = {false, false};
  g.graph_reserved_reals = {0.0f, 10.0f, 1.0f, 0.0f, 10.0f, 1.0f};
  g.graph_reserved_ints = {14, 1, 0, 0, 13, 1};
  g.graph_reserved_pair = {2, 2};
  g.graph_layout_done_flag = true;
  g.graph_reserved_flag_2 = true;

  g.font_count = 15;
  // Slot k takes table entry k - 1. Slots 16 to 20 lie past the table and are emptied, which also
  // removes names added there earlier.
  for (int k = 1; k <= graph_font_slots; ++k) g.font_names[k] = k <= 15 ? default_font_names[k - 1] : "";
  g.graph_scheme_count = 4;
  for (int k = 1; k <= 10; ++k) g.graph_scheme_names[k] = k <= 4 ? default_scheme_names[k - 1] : "";
  g.graph_colour_count = 16;
  for (int k = 0; k < 16; ++k) g.graph_colour_names[k] = default_colour_names[k];
}
