// The Levels scatter of the autocorrelation tool.
#include "acf/levels_analysis.h"

#include <string>

#include "acf/acf_graph_sets.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/questions.h"
#include "platform/run_log.h"

// Reduces each eligible unit to two areas, the sums of its histogram up to and beyond the 10 ms
// bin, and plots them as one scatter set. The areas go into this table first and are then copied
// to the graph arrays, whose points count from 1. The set number comes from all_sets_n_units,
// which rises by one per run, so earlier sets stay on the page. A run also resets the shared bin
// range to the full one.
std::vector<AcfLevelsEntry> acf_levels_table;

// One decade is 100 hundredths and bin 0 starts at 1 ms, so a width of 5 puts 10 ms in bin 20; the
// division is cut down to a whole bin.
int32_t acf_levels_10ms_bin(float w) { return int32_t(100.0f / acf_checked_log_bin_width(w)); }

int32_t acf_levels_analysis() {
  const int32_t s = all_sets_n_units + 1;
  if (s > graph_max_sets) {
    platform::message_box("The graph holds at most " + std::to_string(graph_max_sets) +
                              " sets: press \"Reset all\" before the next Levels run.",
                          "Levels", platform::mb_ok | platform::mb_icon_information);
    return 0;
  }
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  const int32_t k10 = acf_levels_10ms_bin(acf_log_bin_width);
  all_sets_n_units = s;
  // The collected functions are emptied as a whole, so that a
  // principal-component run after this one starts from clean entries.
  const int32_t collections = all_sets_n_units;
  // The count is saved around this call so that it is still s afterwards and the next run takes s
  // + 1.
  empty_all_sets_collection();
  all_sets_n_units = collections;
  acf_levels_table.clear();

  int32_t left_out = 0;
  for (int32_t u = 1; u <= n_clusters; ++u) {
    if (!acf_unit_eligible(u)) continue;
    if (int32_t(acf_levels_table.size()) >= max_all_sets_units) {
      // Counting goes on past the limit only so that the log can say how many units were left out.
      ++left_out;
      continue;
    }
    AcfHistogram h;
    AcfIntHistogram ih;
    get_unit_acf(u, h, ih, 1, acf_n_samples(), acf_all_spikes);
    // Bins below 0 (intervals under 1 ms) are never counted, so they
    // belong to neither area.
    float below = 0.0f, above = 0.0f;
    // The 10 ms bin itself belongs to the lower area: with k10 = 20, bins 0 to 20 are summed here
    // and 21 onward below.
    for (int32_t b = acf_first_bin; b <= k10 && b <= acf_last_bin; ++b) below += h(b);
    for (int32_t b = k10 + 1; b <= acf_last_bin; ++b) above += h(b);
    acf_levels_table.push_back({u, s, below, above});
  }
  if (left_out > 0)
    platform::run_log_write(list_directed("Levels: the table holds", max_all_sets_units, "units;", left_out,
                                          "eligible units left out"));
  const int32_t n = int32_t(acf_levels_table.size());
  platform::run_log_write(list_directed("AAAAAA"));
  GraphState& g = graph_state;
  const std::size_t ss = std::size_t(s);
  for (int32_t e = 1; e <= n; ++e) {
    const AcfLevelsEntry& entry = acf_levels_table[std::size_t(e - 1)];
    g.graph_x[ss][std::size_t(e)] = entry.below_10ms;
    g.graph_y[ss][std::size_t(e)] = entry.above_10ms;
    g.graph_point_value[ss][std::size_t(e)] = float(entry.unit);
  }
  platform::run_log_write(list_directed("BBBBBB"));
  g.set_first_point[ss] = 1;
  g.set_last_point[ss] = n;
  g.graph_n_sets = s;
  g.graph_set_order[ss] = s;
  g.set_line_style[ss] = 0;
  g.set_line_colour[ss] = 0;
  g.set_symbol_size[ss] = 4;
  g.set_symbol_colour[ss] = 1;
  platform::run_log_write(list_directed("cccccc"));
  g.set_symbol_type[ss] = -1;  // each point coloured by its unit number
  g.set_legend_len[ss] = 0;
  platform::run_log_write(list_directed("dddddd"));
  draw_acf_point_page("AUC < 10 ms", "AUC > 10 ms");
  return s;
}
