// Graph sets of the autocorrelation tool: Add, Delete, Reset, Reset all,
// Sav-Gol and the set of a range of image sections.
#include "acf/acf_graph_sets.h"

#include <algorithm>
#include <array>
#include <vector>

#include "acf/acf_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/levels_analysis.h"
#include "acf/acf_smoothing.h"
#include "acf/acf_time_image.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/clusters_drawn.h"
#include "graphics/graph.h"
#include "graphics/graph_state.h"
#include "graphics/window_units.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/questions.h"
#include "platform/run_log.h"

// Puts the tool's curves on the shared graph page held in graph_state. A routine that adds a curve
// computes a unit's histogram, picks a set number, copies the values into that set's points, which
// count from 1, and passes the page to lay_out_and_draw_acf_graph. graph_n_sets decides which
// number a new set takes, so it has to be right before points are written. g_set_units remembers
// the unit behind a set, so that a drawn page can report which units it shows. Deleting and
// resetting lower the count and redraw, leaving the old points in their arrays.
std::string acf_unit_legend(int32_t k) {
  char digits[3];
  int_to_text(k, digits, 3);
  return "Unit " + std::string(digits, 3);
}

// Styles repeat by set number, so a set keeps its look whichever unit it shows. Numbers outside
// 1..6 return before the table is indexed with s - 1.
void set_acf_set_style(int32_t s) {
  struct Style {
    int32_t symbol, line, colour;
  };
  static const Style styles[] = {{1, 4, 4}, {2, 8, 8}, {5, 10, 10}, {6, 6, 6}, {7, 5, 5}, {4, 7, 7}};
  if (s < 1 || s > 6) return;
  const Style& st = styles[s - 1];
  graph_state.set_symbol_type[std::size_t(s)] = st.symbol;
  graph_state.set_line_colour[std::size_t(s)] = st.line;
  graph_state.set_symbol_colour[std::size_t(s)] = st.colour;
}

// The lengths are stored beside the strings and must change with them, so titles should be set
// through here rather than field by field.
void set_acf_graph_titles(const std::string& x_title, const std::string& y_title) {
  GraphState& g = graph_state;
  g.graph_x_title = x_title;
  g.graph_x_title_len = int32_t(x_title.size());
  g.graph_y_title = y_title;
  g.graph_y_title_len = int32_t(y_title.size());
  g.graph_x_axis_length = 6.0f;
  g.graph_y_axis_length = 5.0f;
}

// Scale 1 is logarithmic and 0 linear. Autoscaling and error bars are left as they stand, so a
// caller that depends on them sets them itself.
void set_acf_histogram_page() {
  set_acf_graph_titles("Interval (ms)", "Normalised count");
  graph_state.graph_x_scale = 1;
  graph_state.graph_y_scale = 0;
}

// Sets every axis option that an earlier histogram page may have changed, the logarithmic x axis
// and the error bars among them, before it draws.
bool draw_acf_point_page(const std::string& x_title, const std::string& y_title) {
  GraphState& g = graph_state;
  set_acf_graph_titles(x_title, y_title);
  g.graph_x_scale = g.graph_y_scale = 0;
  g.graph_autoscale_x = g.graph_autoscale_y = true;
  g.graph_error_bars = false;
  return lay_out_and_draw_acf_graph(true);
}

namespace {

// The unit each set was added for (0: none), kept while the set still
// carries that unit's legend.
std::array<int32_t, graph_max_sets + 1> g_set_units{};

// The units the sets of the graph show.
std::vector<int32_t> units_of_sets() {
  const GraphState& g = graph_state;
  std::vector<int32_t> units;
  for (int32_t s = 1; s <= std::min(g.graph_n_sets, graph_max_sets); ++s) {
    const int32_t k = g_set_units[std::size_t(s)];
    // A set number can be reused for a curve of another kind, which leaves g_set_units out of
    // date. The unit counts when the set still has a visible legend and that legend is exactly the
    // one for unit k. A unit shown in two sets is listed once.
    if (k < 1 || g.set_legend_len[std::size_t(s)] <= 0 || g.set_legend[std::size_t(s)] != acf_unit_legend(k)) continue;
    if (std::find(units.begin(), units.end(), k) == units.end()) units.push_back(k);
  }
  return units;
}

}  // namespace

// Nothing is drawn when the layout fails, so the previous picture stays in the window while
// graph_state already holds the new sets. The result tells the caller which of the two happened.
bool lay_out_and_draw_acf_graph(bool report) {
  bool xb = false, yb = false, pb = false;
  if (layout_graph(xb, yb, pb)) {
    draw_graph(800, 600);
    // A graph of units' autocorrelations names them in its legend.
    const std::vector<int32_t> units = units_of_sets();
    if (!units.empty()) note_clusters_drawn(graph_unit, units, acf_events_read);
    return true;
  }
  if (report) platform::run_log_write(list_directed("Failed check ", xb, yb, pb));
  return false;
}

namespace {

void sets_exceeded() {
  platform::message_box("Number of sets exceeded", "Graph data", platform::mb_ok | platform::mb_icon_information);
}

void set_unit_legend(int32_t s, int32_t k) {
  graph_state.set_legend[std::size_t(s)] = acf_unit_legend(k);
  // The length is that of acf_unit_legend: 5 characters of "Unit " and 3 of number. units_of_sets
  // compares the same text, so the legend and g_set_units are written together here.
  graph_state.set_legend_len[std::size_t(s)] = 8;
  g_set_units[std::size_t(s)] = k;
}

}  // namespace

void add_acf_graph_set() {
  GraphState& g = graph_state;
  const bool smooth = acf_show_smooth_curve;
  const int32_t n_new = smooth ? 2 : 1;
  if (smooth)
    for (int32_t s = 1; s <= graph_max_sets; ++s) g.set_legend_len[std::size_t(s)] = 0;
  if (g.graph_n_sets + n_new > graph_max_sets) {
    sets_exceeded();
    return;
  }
  AcfHistogram h, err;
  AcfIntHistogram ih;
  get_unit_acf(current_cluster, h, ih, 0, acf_n_samples(), acf_ticked_block_mode());
  // The errors from the unit's own windows: acf_image may hold another
  // unit's rows (after the Poisson test) or rows of other windows.
  acf_unit_bin_errors(current_cluster, h, err);
  int32_t s;
  // With the smoothed curve the page starts afresh: the histogram becomes set 1 and the curve set
  // 2, whatever was there before. Without it the histogram is appended, so with 3 sets present it
  // becomes set 4.
  if (smooth) {
    g.graph_n_sets = 2;
    s = 1;
  } else {
    g.graph_n_sets += 1;
    s = g.graph_n_sets;
  }
  g.graph_set_order[std::size_t(s)] = s;
  build_acf_points_set(h, err, s);
  g.graph_error_bars = acf_show_error_estimates;
  bool curve = false;
  if (smooth) {
    g.graph_set_order[2] = 2;
    // The curve is built from set 1, so build_acf_points_set must have filled that set first. The
    // peak search then reads the curve from set 2 and the histogram heights from set 1, each from
    // point 1 on.
    curve = build_smoothed_acf_curve(1);
    if (curve) {
      find_acf_peaks(&g.graph_x[2][1], &g.graph_y[2][1], &g.graph_point_value[2][1], g.set_last_point[2],
                     &g.graph_y[1][1], g.set_last_point[1]);
    } else {
      // The page keeps the histogram alone; no stale peaks stay behind.
      g.graph_n_sets = 1;
      clear_acf_peaks();
    }
  }
  set_unit_legend(s, current_cluster);
  g.graph_legend_x = 5.0f;
  g.graph_legend_y = 6.0f;
  g.set_symbol_size[std::size_t(s)] = 4;
  set_acf_set_style(s);
  // The histogram is left as symbols and the curve as a line. The curve gets no legend of its own,
  // and error bars are switched off even when the setting asks for them.
  if (smooth && curve) {
    g.set_symbol_type[2] = 0;
    g.set_line_style[2] = 1;
    g.set_line_colour[2] = 4;
    g.set_legend_len[2] = 0;
    g.set_line_style[1] = 0;
    g.graph_error_bars = false;
  } else {
    g.set_line_style[std::size_t(s)] = 1;
  }
  set_acf_histogram_page();
  // The peak markers use sets 3 and 4, so their places in the drawing order are filled before they
  // are shown.
  if (smooth && curve) {
    g.graph_set_order[3] = 3;
    g.graph_set_order[4] = 4;
    show_acf_peak_markers();
  }
  lay_out_and_draw_acf_graph(false);
  // The markers count as sets just for this drawing. Taking them off again leaves the histogram
  // and its curve, so the next set added starts at 3 and overwrites the markers.
  if (smooth && curve) g.graph_n_sets -= 2;
}

// With no sets left this returns without redrawing. Otherwise lowering the count is enough to hide
// the last set, and its number is the next one to be reused.
void delete_last_graph_set() {
  if (graph_state.graph_n_sets == 0) return;
  graph_state.graph_n_sets -= 1;
  draw_graph(800, 600);
}

void reset_graph_sets() {
  graph_state.graph_n_sets = 0;
  for (int32_t s = 1; s <= graph_max_sets; ++s) graph_state.set_legend_len[std::size_t(s)] = 0;
  draw_graph(800, 600);
}

void reset_all_sets() {
  all_sets_file_index = 1;
  empty_all_sets_collection();
  acf_levels_table.clear();
}

// Zeroes the coordinates and point values and nothing else: the set's last point, legend and place
// in the count stay as they are.
void clear_graph_set(int32_t s) {
  if (s < 1 || s > graph_max_sets) return;
  graph_state.graph_x[std::size_t(s)].fill(0.0f);
  graph_state.graph_y[std::size_t(s)].fill(0.0f);
  graph_state.graph_point_value[std::size_t(s)].fill(0.0f);
}

void add_interval_graph_data_set(int32_t k) {
  GraphState& g = graph_state;
  const int32_t a = (acf_selection_rect[0] - 10) / 3 + 1;
  const int32_t b = (acf_selection_rect[2] - 10) / 3 + 1;
  platform::run_log_write(list_directed("Getting new graph data for sections ", a, " to ", b));
  int32_t s;
  // A full page does not stop this routine, unlike Add: after the message the last set is
  // overwritten with the new histogram.
  if (g.graph_n_sets >= graph_max_sets) {
    sets_exceeded();
    s = graph_max_sets;
  } else {
    g.graph_n_sets += 1;
    s = g.graph_n_sets;
  }
  g.graph_set_order[std::size_t(s)] = s;
  set_unit_legend(s, k);
  g.graph_legend_x = 4.5f;
  g.graph_legend_y = 6.0f;
  // The histogram of the unit over the samples of sections a..b (time
  // windows of the image), clamped to the windows that exist.
  AcfHistogram h;
  AcfIntHistogram ih;
  const auto windows = acf_time_windows(acf_time_window);
  const int32_t n_w = int32_t(windows.size());
  // The selection may run in either direction, so the smaller section becomes the start. The upper
  // bound is at least 1 because std::clamp needs its low limit not to exceed the high one, even
  // with no windows. In that case h is not filled from the unit.
  const int32_t lo = std::clamp(std::min(a, b), 1, std::max(n_w, 1));
  const int32_t hi = std::clamp(std::max(a, b), 1, std::max(n_w, 1));
  if (n_w >= 1)
    get_unit_acf(k, h, ih, windows[std::size_t(lo - 1)].first, windows[std::size_t(hi - 1)].last, acf_all_spikes);
  int32_t p = 0;
  for (int32_t bin = 0; bin <= acf_pair_plot_last_bin; ++bin) {
    const float t = acf_bin_time_ms(bin);
    // Bins at 1000 ms or later are left out. p advances after this test, so the stored points stay
    // contiguous from 1 and p ends as the number of points.
    if (!(t < 1000.0f)) continue;
    ++p;
    g.graph_x[std::size_t(s)][std::size_t(p)] = t;
    // The loop runs to a fixed last bin, which can lie beyond the last bin of the present bin
    // width. Such bins are plotted as 0 instead of being read from h.
    g.graph_y[std::size_t(s)][std::size_t(p)] = bin <= acf_last_bin_for(acf_log_bin_width) ? h(bin) : 0.0f;
    g.graph_point_value[std::size_t(s)][std::size_t(p)] = 0.0f;
  }
  g.set_last_point[std::size_t(s)] = p;
  g.set_symbol_size[std::size_t(s)] = 4;
  set_acf_set_style(s);
  g.set_line_style[std::size_t(s)] = 1;
  set_acf_histogram_page();
  lay_out_and_draw_acf_graph(true);
}

void add_savgol_smoothed_acf() {
  GraphState& g = graph_state;
  const int32_t s = acf_sg_size;
  std::vector<float> c;
  // The filter spans s bins on either side of the centre, so a size of 4 gives 9 coefficients.
  // Derivative order 0 asks for smoothed values. When no filter can be made, the page and the bin
  // range are left untouched.
  if (!savgol(c, 2 * s + 1, s, s, 0, acf_sg_order)) return;
  AcfHistogram h;
  AcfIntHistogram ih;
  get_unit_acf(current_cluster, h, ih, 0, acf_n_samples(), acf_ticked_block_mode());
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  const int32_t L = acf_last_bin;
  std::vector<float> y(std::size_t(L) + 1), sm(std::size_t(L) + 1);
  for (int32_t b = 0; b <= L; ++b) y[std::size_t(b)] = h(b);
  smooth_acf_points(y.data(), L + 1, c, sm.data());
  if (g.graph_n_sets >= graph_max_sets) return;
  const int32_t k = g.graph_n_sets + 1;
  g.graph_n_sets = k;
  g.graph_set_order[std::size_t(k)] = k;
  // Bins count from 0 and graph points from 1, so bin b goes to point b + 1 and bins 0..L fill L +
  // 1 points.
  for (int32_t j = 1; j <= L + 1; ++j) {
    g.graph_x[std::size_t(k)][std::size_t(j)] = acf_bin_time_ms(j - 1);
    g.graph_y[std::size_t(k)][std::size_t(j)] = sm[std::size_t(j - 1)];
    g.graph_point_value[std::size_t(k)][std::size_t(j)] = 0.0f;
  }
  g.set_last_point[std::size_t(k)] = L + 1;
  g.set_line_style[std::size_t(k)] = 1;
  lay_out_and_draw_acf_graph(false);
}
