// Split-pair, distance, Levels and principal-component batch analyses.
#include "acf/all_sets_unit_analyses.h"

#include <vector>

#include "acf/acf_graph_sets.h"
#include "acf/acf_pca.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/histogram_match.h"
#include "acf/levels_analysis.h"
#include "acf/unit_acf.h"
#include "acf/unit_comparisons.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "templates/template_channels.h"

namespace {

// Points appended to one graph set across the data sets; a full set takes
// no more, with one run-log line.
class SetFiller {
 public:
  // Binds the filler to one graph set without touching that set. Emptying is left to clear(),
  // which the batches call from `prepare`, so a user who declines to replace the recording keeps
  // the points already plotted.
  explicit SetFiller(int32_t s) : s_(s) {}
  // Points are numbered from 1, so first 1 with last 0 means an empty set. The full-set message is
  // armed again for the new batch.
  void clear() {
    graph_state.set_first_point[std::size_t(s_)] = 1;
    graph_state.set_last_point[std::size_t(s_)] = 0;
    full_reported_ = false;
  }
  // The point count lives in graph_state, not in this object, so code that changes set_last_point
  // between two calls also moves where the next point goes. `last` is raised before the store: the
  // first point after clear() lands at index 1 and the highest index used is graph_max_points.
  void add(float x, float y) {
    GraphState& g = graph_state;
    int32_t& last = g.set_last_point[std::size_t(s_)];
    if (last >= graph_max_points) {
      if (!full_reported_)
        platform::run_log_write(list_directed("Graph set", s_, "is full: further points are not plotted"));
      full_reported_ = true;
      return;
    }
    ++last;
    g.graph_x[std::size_t(s_)][std::size_t(last)] = x;
    g.graph_y[std::size_t(s_)][std::size_t(last)] = y;
    g.graph_point_value[std::size_t(s_)][std::size_t(last)] = 0.0f;
  }
  int32_t count() const { return graph_state.set_last_point[std::size_t(s_)]; }

 private:
  int32_t s_;
  bool full_reported_ = false;
};

// Scatter style: line style 0 leaves the symbols unjoined, since neighbouring points come from
// unrelated units.
void style_points(int32_t s, int32_t symbol) {
  GraphState& g = graph_state;
  const std::size_t i = std::size_t(s);
  g.set_symbol_type[i] = symbol;
  g.set_line_style[i] = 0;
  g.set_symbol_size[i] = 4;
}

// The title lengths are kept apart from the strings, so each must be taken again after its string
// is assigned.
void set_titles(const char* x, const char* y, float x_length, float y_length) {
  GraphState& g = graph_state;
  g.graph_x_title = x;
  g.graph_x_title_len = int32_t(g.graph_x_title.size());
  g.graph_y_title = y;
  g.graph_y_title_len = int32_t(g.graph_y_title.size());
  g.graph_x_axis_length = x_length;
  g.graph_y_axis_length = y_length;
  g.graph_error_bars = false;
  g.graph_autoscale_x = g.graph_autoscale_y = true;
}

void log_bins_used() { platform::run_log_write(list_directed("Using bins ", acf_first_bin, acf_last_bin)); }

// Clears the point counts of all graph sets and puts the nine drawing places back in natural
// order. It must run once per batch, not once per data set, or the sets collected from earlier
// data sets would be lost.
void prepare_collection_page() {
  GraphState& g = graph_state;
  for (int32_t k = 1; k <= 9; ++k) g.graph_set_order[std::size_t(k)] = k;
  for (int32_t k = 1; k <= graph_max_sets; ++k) g.set_last_point[std::size_t(k)] = 0;
  g.graph_n_sets = 0;
}

}  // namespace

int32_t all_sets_split_pair_analysis(const AllSetsConfig& config) {
  SetFiller within(1), cross(2);
  const bool ran = run_all_sets(
      config, true,
      [&](int32_t) {
        std::vector<AcfCorrelationPoint> w = get_within_unit_correlations();
        // The cap applies to each data set separately and keeps the first points in the order
        // returned: with a limit of 1000, 1030 points lose the last 30. Cross-unit points have no
        // such cap and are bounded only by the room in graph set 2.
        if (int32_t(w.size()) > max_all_sets_units) {
          platform::run_log_write(list_directed(int32_t(w.size()) - max_all_sets_units,
                                                "within-unit points beyond", max_all_sets_units, "left out"));
          w.resize(std::size_t(max_all_sets_units));
        }
        for (const AcfCorrelationPoint& p : w) within.add(float(p.n), p.r);
        for (const AcfCorrelationPoint& p : get_cross_unit_correlations()) cross.add(float(p.n), p.r);
      },
      [&] {
        within.clear();
        cross.clear();
      });
  if (!ran) return 0;
  GraphState& g = graph_state;
  g.graph_n_sets = 2;
  g.graph_set_order[1] = 1;
  g.graph_set_order[2] = 2;
  style_points(1, 1);
  style_points(2, 4);
  g.set_legend[1] = "Within-unit";
  // The legend length is typed by hand and must match the text: "Within-unit" has 11 characters,
  // "Cross-unit" 10.
  g.set_legend_len[1] = 11;
  g.set_legend[2] = "Cross-unit";
  g.set_legend_len[2] = 10;
  set_titles("# of spikes", "Correlation", 6.0f, 5.0f);
  g.graph_x_scale = 1;
  g.graph_y_scale = 0;
  lay_out_and_draw_acf_graph(false);
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  log_bins_used();
  return within.count() + cross.count();
}

int32_t all_sets_correlation_vs_distance(const AllSetsConfig& config) {
  SetFiller points(1);
  const bool ran = run_all_sets(
      config, true,
      [&](int32_t) {
        const AcfParams p = acf_params_now();
        // The full bin range is set before acf_match_params_now() is called, so that the match
        // parameters are taken with it in place.
        acf_first_bin = 0;
        acf_last_bin = acf_last_bin_for(p.log_bin_width);
        const AcfMatchParams m = acf_match_params_now();
        struct Unit {
          int32_t k;
          AcfHistogram h;
          AcfIntHistogram ih;
        };
        // Rebuilt for each data set, so units are compared only with units of the same recording.
        // Each histogram is formed once here and reused for all its pairs.
        std::vector<Unit> units;
        for (int32_t k = 1; k <= n_clusters; ++k) {
          if (!acf_unit_eligible(k)) continue;
          units.push_back({k, {}, {}});
          unit_acf(*acf_unit_events(k), p, units.back().h, &units.back().ih, 1, acf_n_samples(), acf_all_spikes);
        }
        // Both (a, b) and (b, a) are plotted, so u eligible units give u(u - 1) points: 4 units
        // give 12. A data set with fewer than two eligible units adds none.
        for (const Unit& a : units)
          for (const Unit& b : units)
            if (a.k != b.k)
              points.add(cluster_position_distance(a.k, b.k), compare_interval_histograms(a.h, b.h, a.ih, b.ih, m));
      },
      [&] { points.clear(); });
  if (!ran) return 0;
  GraphState& g = graph_state;
  g.graph_n_sets = 1;
  g.graph_set_order[1] = 1;
  style_points(1, 1);
  // Zero lengths drop legends left by an earlier graph; the old strings themselves stay in place.
  for (int32_t s = 1; s <= graph_max_sets; ++s) g.set_legend_len[std::size_t(s)] = 0;
  set_titles("Unit separation (um)", "Correlation", 5.0f, 4.0f);
  g.graph_x_scale = g.graph_y_scale = 0;
  lay_out_and_draw_acf_graph(false);
  log_bins_used();
  return points.count();
}

void all_sets_levels(const AllSetsConfig& config) {
  run_all_sets(
      config, true, [](int32_t) { acf_levels_analysis(); },
      [] {
        // Done in `prepare` so that the graph sets and the unit count build up over the data sets
        // and start from nothing for each batch.
        prepare_collection_page();
        all_sets_n_units = 0;
      });
}

void all_sets_pca(const AllSetsConfig& config, bool log_pca) {
  run_all_sets(
      config, true, [log_pca](int32_t) { acf_pca_analysis(log_pca); },
      [] {
        // The file index and the collection are reset together before the first data set loads, so
        // units of a previous batch do not mix with the new ones.
        all_sets_file_index = 1;
        empty_all_sets_collection();
        prepare_collection_page();
      });
}
