// Epoch and block pair comparisons of the current unit.
#include "acf/pair_comparisons.h"

#include <string>

#include "acf/acf_dialog.h"
#include "acf/acf_graph_sets.h"
#include "acf/acf_peaks.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/histogram_match.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/questions.h"
#include "platform/run_log.h"

namespace {

// Compares two parts of the current unit's recording and adds both histograms to the graph page as
// neighbouring sets. Both entry points build a pair, which also yields the similarity, then
// reserve two set numbers, write the legends, fill the curves and redraw. They differ in how the
// spikes are split, in which bins are plotted, and in whether room on the page is checked before
// or after the computing. The current cluster, the bin range and the graph state are shared with
// the rest of the tool.
struct Pair {
  AcfHistogram h1, h2;
  AcfIntHistogram i1, i2;
  float r = 0.0f;
};

Pair build_pair(int32_t first1, int32_t last1, int32_t mode1, int32_t first2, int32_t last2, int32_t mode2,
                bool tell_each) {
  Pair p;
  const AcfParams params = acf_params_now();
  const auto u = acf_unit_events(current_cluster);
  platform::run_log_write("Getting paired histograms");
  if (tell_each) platform::run_log_write("Getting histogram 1");
  unit_acf(*u, params, p.h1, &p.i1, first1, last1, mode1);
  if (tell_each) platform::run_log_write("Getting histogram 2");
  unit_acf(*u, params, p.h2, &p.i2, first2, last2, mode2);
  // The range must be set before the comparison, since the short form of
  // compare_interval_histograms reads it from the settings. It stays at the full range afterwards.
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(params.log_bin_width);
  p.r = compare_interval_histograms(p.h1, p.h2, p.i1, p.i2);
  return p;
}

bool room_for_two() {
  // Two sets are added at a time, so with 8 on the page the last pair becomes sets 9 and 10.
  if (graph_state.graph_n_sets < 9) return true;
  platform::message_box("Number of sets exceeded", "Graph data", platform::mb_ok | platform::mb_icon_information);
  return false;
}

// Sets s and s + 1 from bins -5..100 whose abscissa passes `keep`.
template <class Keep>
void fill_two(const Pair& p, int32_t s, Keep keep) {
  GraphState& g = graph_state;
  int32_t n = 0;
  for (int32_t b = -5; b <= acf_pair_plot_last_bin; ++b) {
    const float x = acf_bin_time_ms(b);
    if (!keep(b, x)) continue;
    // Counts kept bins only, so the points lie without gaps from slot 1 and both sets end at the
    // same n.
    ++n;
    for (int32_t t : {s, s + 1}) {
      g.graph_x[std::size_t(t)][std::size_t(n)] = x;
      g.graph_point_value[std::size_t(t)][std::size_t(n)] = 0.0f;
    }
    g.graph_y[std::size_t(s)][std::size_t(n)] = p.h1(b);
    g.graph_y[std::size_t(s + 1)][std::size_t(n)] = p.h2(b);
  }
  g.set_last_point[std::size_t(s)] = n;
  g.set_last_point[std::size_t(s + 1)] = n;
  g.graph_set_order[std::size_t(s)] = s;
  g.graph_set_order[std::size_t(s + 1)] = s + 1;
  g.set_symbol_size[std::size_t(s)] = 4;
  set_acf_set_style(s);
  // Comes after set_acf_set_style so that style 1 stands whatever that call chose.
  g.set_line_style[std::size_t(s)] = 1;
  set_acf_histogram_page();
}

void set_legend(int32_t s, const std::string& text) {
  graph_state.set_legend[std::size_t(s)] = text;
  graph_state.set_legend_len[std::size_t(s)] = int32_t(text.size());
}

}  // namespace

float acf_epoch_pair_current_unit(platform::Dialog* dialog) {
  if (!room_for_two()) return 0.0f;
  GraphState& g = graph_state;
  g.graph_n_sets += 2;
  // The count is already raised here: with 2 sets before, it is now 4 and the pair takes sets 3
  // and 4.
  const int32_t s = g.graph_n_sets - 1;
  const int32_t boundary = int32_t(epoch_first_sample[2]);
  // The second range runs to the last sample, so in a recording with more than two epochs the
  // later ones are counted in with epoch 2.
  const Pair p = build_pair(1, boundary, acf_all_spikes, boundary, acf_n_samples(), acf_all_spikes, true);
  const std::string r_text = real_text(p.r, 6);
  platform::run_log_write("Correlation =" + r_text);
  if (dialog != nullptr) dialog->set_text(acf_id::r_value, r_text);
  platform::run_log_write("Putting up graphs");
  const std::string u = "Unit " + int_text(current_cluster, 3);
  set_legend(s, u + " Epoch 1");
  set_legend(s + 1, u + " Epoch 2");
  g.graph_legend_x = 5.0f;
  g.graph_legend_y = 6.0f;
  fill_two(p, s, [](int32_t b, float x) { return b >= 0 && x < 1000.0f; });
  lay_out_and_draw_acf_graph(true);
  return p.r;
}

float acf_block_pair_current_unit() {
  // Built before the room check so that r exists even when the page is full; the bin range is then
  // reset in that case too.
  const Pair p = build_pair(1, acf_n_samples(), acf_outside_block, 1, acf_n_samples(), acf_inside_block, false);
  if (!room_for_two()) return p.r;
  GraphState& g = graph_state;
  const int32_t s = g.graph_n_sets + 1;
  g.graph_n_sets += 2;
  const std::string u = "Unit " + int_text(current_cluster, 3);
  set_legend(s, u + " outside block");
  set_legend(s + 1, u + " inside block");
  g.graph_legend_x = 4.5f;
  g.graph_legend_y = 6.0f;
  g.set_line_style[std::size_t(s + 1)] = 1;
  fill_two(p, s, [](int32_t, float x) { return x > 1.0f && x < 1000.0f; });
  lay_out_and_draw_acf_graph(true);
  return p.r;
}
