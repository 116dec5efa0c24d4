// Principal components of the collected autocorrelation functions.
#include "acf/acf_pca.h"

#include <algorithm>
#include <cmath>

#include "acf/acf_curve_routines.h"
#include "acf/acf_graph_sets.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "platform/run_log.h"
#include "templates/eigen_vectors.h"

// Adds autocorrelation functions to a collection that outlives the call, then analyses everything
// collected so far and leaves the scores in the graph sets. Each eligible unit becomes one column
// of the shared table, with its bins as rows. The covariance over the bins gives eigenvectors, and
// a dot product with the first two places a function on the page. The entry and run counters are
// globals, so a second run sees the first run's columns, and the labelling depends on whether
// there are any.
std::string acf_pca_labels(const std::vector<int32_t>& units) {
  std::string text;
  for (int32_t u : units) text += int_text(u, 3) + " ";
  return text;
}

namespace {

// The unit's function over bins 0..n-1 into entry e: the histogram as it
// is, or its natural logarithm with every zero bin replaced by half the
// smallest non-zero value (one run-log line per replaced bin).
void store_function(const AcfHistogram& h, int32_t n, bool log_pca, int32_t e) {
  // Bins count from 0 and table rows from 1, hence the shift by one.
  if (!log_pca) {
    for (int32_t b = 0; b < n; ++b) all_sets_value_at(b + 1, e) = h(b);
    return;
  }
  float q = 1.0e20f;
  for (int32_t b = 0; b < n; ++b)
    if (h(b) != 0.0f) q = std::min(q, h(b));
  for (int32_t b = 0; b < n; ++b) {
    float v = h(b);
    // With a smallest non-zero value of 0.4, an empty bin is stored as ln 0.2 = -1.61, just below
    // the lowest real bin, where ln 0 would be minus infinity.
    if (v == 0.0f) {
      platform::run_log_write(list_directed("substituting for zero value in PCA analysis"));
      v = q / 2.0f;
    }
    all_sets_value_at(b + 1, e) = std::log(v);
  }
}

}  // namespace

AcfPcaResult acf_pca_analysis(bool log_pca) {
  AcfPcaResult result;
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  const int32_t n = acf_last_bin + 1;
  result.n_bins = n;
  // The run number tags this run's entries so that later pages can tell the runs apart by colour.
  // It advances even when no unit is added.
  const int32_t s = all_sets_n_units + 1;
  all_sets_n_units = s;

  // The time block is left out only when its box is on.
  const int32_t block_mode = acf_ticked_block_mode();
  std::vector<int32_t> units;
  int32_t left_out = 0;
  for (int32_t u = 1; u <= n_clusters; ++u) {
    if (!acf_unit_eligible(u)) continue;
    // The loop goes on after the table is full so that the units left out can be counted for the
    // run log.
    if (all_sets_n_values >= max_all_sets_units) {
      ++left_out;
      continue;
    }
    units.push_back(u);
    const int32_t e = ++all_sets_n_values;
    AcfHistogram h;
    AcfIntHistogram ih;
    get_unit_acf(u, h, ih, 1, acf_n_samples(), block_mode);
    store_function(h, n, log_pca, e);
    all_sets_entry_collection(e) = s;
  }
  // The range is restated from n, so it is right whatever the calls in the loop did to these
  // globals.
  acf_first_bin = 0;
  acf_last_bin = n - 1;
  if (left_out > 0)
    platform::run_log_write(list_directed("PCA: the collection holds", max_all_sets_units, "functions;", left_out,
                                          "eligible units left out"));
  const int32_t m = all_sets_n_values;
  result.n_entries = m;
  result.n_new = int32_t(units.size());
  if (m == 0) {
    platform::run_log_write(list_directed("PCA: no unit has been collected, nothing to analyse"));
    return result;
  }
  platform::run_log_write(list_directed("getting covariance for ", n, "x", m));

  // Covariance over the bins, divisor m, straight from the collection.
  const std::size_t nn = std::size_t(n);
  std::vector<float> c(nn * nn), v(nn * nn), lambda(nn);
  all_sets_value_at(1, 1);  // the table allocated
  simple_covariance_matrix(all_sets_values.data(), n, m, c.data());
  for (int32_t i = 0; i < std::min(8, n); ++i) {
    FormattedLine line;
    for (int32_t j = 0; j < std::min(8, n); ++j) line.f(c[std::size_t(j) * nn + std::size_t(i)], 8, 3).x(1);
    platform::run_log_write(line.str());
  }
  jacobi_sorted_by_magnitude(c.data(), v.data(), lambda.data(), n, result.failed);
  result.eigenvalues = lambda;

  GraphState& g = graph_state;
  std::vector<float> x(nn);
  for (int32_t e = 1; e <= m; ++e) {
    for (int32_t b = 0; b < n; ++b) x[std::size_t(b)] = all_sets_value_at(b + 1, e);
    // No mean is subtracted from x. That shifts all points by the same amount along an axis and
    // leaves their distances unchanged.
    g.graph_x[1][std::size_t(e)] = vector_dot_product(x.data(), v.data(), n);
    // Eigenvectors lie one after the other, n floats each, so the second starts at nn. With a
    // single bin there is none, and reading there would pass the end of v.
    g.graph_y[1][std::size_t(e)] = n > 1 ? vector_dot_product(x.data(), v.data() + nn, n) : 0.0f;
    g.graph_point_value[1][std::size_t(e)] = float(all_sets_entry_collection(e) + 2);
  }
  g.graph_n_sets = 1;
  g.graph_set_order[1] = 1;
  g.set_first_point[1] = 1;
  g.set_last_point[1] = m;
  g.set_symbol_colour[1] = 1;
  g.set_line_colour[1] = 0;
  g.set_line_style[1] = 0;
  g.set_symbol_size[1] = 4;
  // The eigenvalue spectrum, kept as set 2 but not drawn.
  for (int32_t k = 1; k <= n; ++k) {
    g.graph_x[2][std::size_t(k)] = float(k);
    g.graph_y[2][std::size_t(k)] = lambda[std::size_t(k - 1)];
    g.graph_point_value[2][std::size_t(k)] = 0.0f;
  }
  g.set_first_point[2] = 1;
  g.set_last_point[2] = n;

  // Labels need a collection filled by this run alone, since units holds no numbers from earlier
  // runs. With 40 old and 30 new functions, m is 70, n_new is 30, and the points are coloured.
  result.labelled = m == result.n_new && m <= acf_pca_max_labels;
  if (m == result.n_new && !result.labelled)
    platform::run_log_write(list_directed("PCA: more than", acf_pca_max_labels,
                                          "units; points are coloured instead of labelled"));
  if (result.labelled) {
    g.set_symbol_type[1] = 13;
    g.set_legend[1] = acf_pca_labels(units);
    g.set_legend_len[1] = int32_t(g.set_legend[1].size());
    g.set_text_font[1] = 1;
    g.set_text_font_size[1] = 4;
  } else {
    g.set_symbol_type[1] = -1;  // each point coloured by its collection
    g.set_legend_len[1] = 0;
  }
  draw_acf_point_page("PC 1", "PC 2");

  platform::run_log_write(list_directed("Eigenvalues are:"));
  for (int32_t k = 1; k <= std::min(20, n); ++k)
    platform::run_log_write(list_directed(k, std::fabs(lambda[std::size_t(k - 1)])));
  platform::run_log_write(list_directed("FFFFFFF"));
  return result;
}
