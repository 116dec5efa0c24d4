// Within- and across-unit comparisons of the autocorrelation tool.
#include "acf/unit_comparisons.h"

#include <algorithm>

#include "acf/acf_graph_sets.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/histogram_match.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"

// The split event itself falls in the second half, because histogram ranges leave out their upper
// end. With 7 spikes h is 3, so the time of the third event is returned, and in a list in time
// order the first two lie before it.
int32_t acf_half_split(int32_t k) {
  const auto u = acf_unit_events(k);
  if (u->size() == 0) return 1;
  int32_t h = acf_unit_spike_count_of(k) / 2;
  // The count dates from the opening of the dialog while the list is current, so h can point past
  // the list's end. A count of 100 gives 50: with 40 events now h becomes 20, with 60 it stays 50.
  if (h > u->size()) h = u->size() / 2;
  // Also covers h = 0, for which h - 1 would index before the list.
  if (h <= 1) return u->sample[0];
  return u->sample[std::size_t(h - 1)];
}

namespace {

struct Halves {
  AcfHistogram first, second;
  AcfIntHistogram first_int, second_int;
};

// Both calls use the same split as end and as start of a half-open range, so no spike is taken
// into both halves. The range starts at sample 1, and a split of 1 leaves the first half empty.
Halves halves_of(int32_t k, const AcfParams& p) {
  Halves h;
  const auto u = acf_unit_events(k);
  const int32_t split = acf_half_split(k);
  unit_acf(*u, p, h.first, &h.first_int, 1, split, acf_all_spikes);
  unit_acf(*u, p, h.second, &h.second_int, split, acf_n_samples(), acf_all_spikes);
  return h;
}

// The bin range is replaced by the full one for the current logarithmic bin width, so a range left
// in the shared state by an earlier histogram does not affect the comparison.
AcfMatchParams match_params(const AcfParams& p) {
  AcfMatchParams m = acf_match_params_now();
  m.first_bin = 0;
  m.last_bin = acf_last_bin_for(p.log_bin_width);
  return m;
}

// unit_acf leaves the shared bin range alone, so the comparisons set it here once they are done.
void finish_bin_range(const AcfParams& p) {
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(p.log_bin_width);
}

// Points are counted from 0 in the vector but from 1 in the graph arrays, hence the i - 1.
void plot_points(const std::vector<AcfCorrelationPoint>& points, int32_t s, int32_t colour, const char* y_title) {
  GraphState& g = graph_state;
  const int32_t n = std::min<int32_t>(int32_t(points.size()), graph_max_points);
  if (n < int32_t(points.size()))
    platform::run_log_write(list_directed(int32_t(points.size()) - n, "points beyond the graph set's room are not plotted"));
  for (int32_t i = 1; i <= n; ++i) {
    g.graph_x[std::size_t(s)][std::size_t(i)] = float(points[std::size_t(i - 1)].n);
    g.graph_y[std::size_t(s)][std::size_t(i)] = points[std::size_t(i - 1)].r;
    g.graph_point_value[std::size_t(s)][std::size_t(i)] = 0.0f;
  }
  // The set number doubles as the number of sets: plotting set 2 keeps set 1 in the graph with
  // whatever it last held, while plotting set 1 leaves set 2 out.
  g.graph_n_sets = s;
  g.graph_set_order[std::size_t(s)] = s;
  g.set_last_point[std::size_t(s)] = n;
  g.set_symbol_size[std::size_t(s)] = 4;
  g.set_symbol_type[std::size_t(s)] = 1;
  g.set_line_colour[std::size_t(s)] = colour;
  g.set_symbol_colour[std::size_t(s)] = colour;
  g.set_line_style[std::size_t(s)] = 0;
  g.set_legend_len[std::size_t(s)] = 0;
  set_acf_graph_titles("# of spikes", y_title);
  g.graph_y_scale = 0;
  lay_out_and_draw_acf_graph(true);
}

}  // namespace

float compare_unit_acfs(int32_t a, int32_t b) {
  const AcfParams p = acf_params_now();
  const AcfMatchParams m = match_params(p);
  float r;
  // Comparing a unit with itself over the same spikes would say nothing, so a == b is taken as a
  // request for first half against second half.
  if (a != b) {
    AcfHistogram h1, h2;
    AcfIntHistogram i1, i2;
    unit_acf(*acf_unit_events(a), p, h1, &i1, 1, acf_n_samples(), acf_all_spikes);
    unit_acf(*acf_unit_events(b), p, h2, &i2, 1, acf_n_samples(), acf_all_spikes);
    r = compare_interval_histograms(h1, h2, i1, i2, m);
  } else {
    const Halves h = halves_of(a, p);
    r = compare_interval_histograms(h.first, h.second, h.first_int, h.second_int, m);
  }
  finish_bin_range(p);
  return r;
}

std::vector<AcfCorrelationPoint> get_within_unit_correlations() {
  const AcfParams p = acf_params_now();
  const AcfMatchParams m = match_params(p);
  std::vector<AcfCorrelationPoint> out;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    if (!acf_unit_eligible(k)) continue;
    const Halves h = halves_of(k, p);
    out.push_back({acf_unit_spike_count_of(k), compare_interval_histograms(h.first, h.second, h.first_int,
                                                                           h.second_int, m)});
  }
  finish_bin_range(p);
  return out;
}

std::vector<AcfCorrelationPoint> get_cross_unit_correlations() {
  const AcfParams p = acf_params_now();
  const AcfMatchParams m = match_params(p);
  std::vector<int32_t> eligible;
  for (int32_t k = 1; k <= n_clusters; ++k)
    if (acf_unit_eligible(k)) eligible.push_back(k);
  // Each unit's halves once; the pairs then only compare.
  std::vector<Halves> halves;
  // The halves of every eligible unit stay in memory together, with halves[i] belonging to
  // eligible[i]; the pair loop relies on the two vectors running in step.
  halves.reserve(eligible.size());
  for (int32_t k : eligible) halves.push_back(halves_of(k, p));
  std::vector<AcfCorrelationPoint> out;
  platform::CappedRunLogLines dropped;
  dropped.limit = acf_cross_pair_lines;
  for (std::size_t ia = 0; ia < eligible.size(); ++ia) {
    const int32_t a = eligible[ia];
    // The last unit is not taken as a, but it still serves as b. With units 1 to 3 all eligible
    // the pairs are (1,2), (1,3), (2,1) and (2,3).
    if (a > n_clusters - 1) continue;
    for (std::size_t ib = 0; ib < eligible.size(); ++ib) {
      if (ib == ia) continue;
      // The loop goes on past the limit so that every dropped pair is counted. With 72 units, all
      // eligible, there are 71 x 71 = 5041 pairs: 41 are dropped, 10 of them get a line and the
      // closing line counts 31.
      if (int32_t(out.size()) >= acf_max_cross_pairs) {
        // Each dropped pair is told, up to a few: thousands of units
        // would otherwise flood the run log with millions of lines.
        if (dropped.take()) platform::run_log_write(acf_cross_pairs_exceeded_line);
        continue;
      }
      const int32_t b = eligible[ib];
      const float r = compare_interval_histograms(halves[ia].first, halves[ib].second, halves[ia].first_int,
                                                  halves[ib].second_int, m);
      // The mean count is an integer division: 101 and 200 spikes give 150.
      out.push_back({(acf_unit_spike_count_of(a) + acf_unit_spike_count_of(b)) / 2, r});
    }
  }
  if (dropped.beyond() > 0)
    platform::run_log_write(
        list_directed(dropped.beyond(), "further pairs dropped past the limits of arrays rvals and nvals"));
  finish_bin_range(p);
  return out;
}

void plot_within_unit_correlations(const std::vector<AcfCorrelationPoint>& points) {
  plot_points(points, 2, 3, "Cross or within-unit Correlation");
}

void plot_cross_unit_correlations(const std::vector<AcfCorrelationPoint>& points) {
  plot_points(points, 1, 4, "Cross-unit Correlation");
}

void within_unit_correlation() { plot_within_unit_correlations(get_within_unit_correlations()); }

void across_unit_correlation() { plot_cross_unit_correlations(get_cross_unit_correlations()); }
