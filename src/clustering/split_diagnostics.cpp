// Diagnostics of the split engine.
#include "clustering/split_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "clustering/split_state.h"
#include "clustering/subcluster_trials.h"
#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/split_settings.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "templates/template_shift.h"

namespace {

// Limits a caller's T to the trial columns the tables hold; zero or a negative T leaves the loops
// over trials empty.
int32_t trials(int32_t T) { return std::clamp(T, 0, max_split_trials); }

// One line per trial: its number and entries 1..entries of the column.
void dump_table(const char* heading, const SubclusterTable& table, int32_t T, int32_t entries) {
  platform::run_log_write(heading);
  for (int32_t k = 1; k <= trials(T); ++k) {
    std::string line = list_item(k);
    for (int32_t j = 1; j <= entries; ++j) line += list_item(table(j, k));
    platform::run_log_write(line);
  }
}

bool large(const SubclusterTable& sizes, int32_t j, int32_t k) { return sizes(j, k) >= min_cluster_size; }

}  // namespace

// Entry j on the line of trial k is the label in trial k + 1 that subcluster j continues as, 0
// where no link was recorded.
void dump_cluster_map(int32_t T) { dump_table("as_cluster_map", as_cluster_map, T, 15); }

void dump_subcluster_sizes(const SubclusterTable& sizes, int32_t T) { dump_table("as_cl_sizes", sizes, T, 10); }

void dump_subcluster_scores(const SubclusterTable& scores, int32_t T) { dump_table("as_cl_scores", scores, T, 10); }

void dump_trial_lists(int32_t T) {
  platform::run_log_write("nc_ge_tszlist,n_clusters_ge_tiny_size_list");
  for (int32_t k = 1; k <= trials(T); ++k)
    platform::run_log_write(list_directed(k, nc_ge_tszlist[k], n_clusters_ge_tiny_size_list[k]));
}

// The table holds n entries per iteration, one iteration after the other: with n = 4, event 3 of
// iteration 2 is at index 6. The search stops at the first zero, lowest iteration first.
bool find_zero_assignment(std::span<const int32_t> table, int32_t n, int32_t iterations, int32_t& event,
                          int32_t& iteration) {
  event = 0;
  iteration = 0;
  // The product is taken in 64 bits so that it cannot overflow. A table too short for n times
  // iterations gives the same answer as one without zeros: false, with both outputs 0.
  if (n < 1 || iterations < 1 || int64_t(table.size()) < int64_t(n) * iterations) return false;
  for (int32_t it = 1; it <= iterations; ++it)
    for (int32_t e = 1; e <= n; ++e)
      if (table[size_t(it - 1) * size_t(n) + size_t(e - 1)] == 0) {
        event = e;
        iteration = it;
        platform::run_log_write(list_directed("zero in s_assignment at event, itnum=", e, it));
        return true;
      }
  return false;
}

// Rebuilds as_cluster_map from the label columns in two passes: the first finds trials whose
// labels are all in range, the second links neighbouring trials. The chain functions below follow
// this map.
void build_all_trial_links(const SplitWorkingSet& w, int32_t T) {
  as_cluster_map.clear();
  T = trials(T);
  std::vector<bool> sound(size_t(T) + 1, true);
  for (int32_t k = 1; k <= T; ++k) {
    const int32_t* labels = w.label_column(k);
    for (int32_t i = 0; i < w.n; ++i)
      if (labels[i] < 1 || labels[i] > max_subcluster_label) {
        // Logs the label, row and trial of the first bad label only; one is enough to rule out the
        // trial.
        platform::run_log_write(list_directed("cluster map ", labels[i], i + 1, k));
        sound[size_t(k)] = false;
        break;
      }
  }
  // Links from trial j - 1 to j go into column j - 1, so columns 2 to T - 1 are filled and column
  // 1 stays as cleared.
  for (int32_t j = 3; j <= T; ++j) {
    // A bad trial breaks the links on both its sides: with trial 4 bad and T = 6, j = 4 and 5 are
    // skipped while 3 and 6 are still linked.
    if (!sound[size_t(j)] || !sound[size_t(j - 1)]) continue;
    const TrialLinks links = link_subcluster_trial(w, j);
    for (int32_t b = 1; b <= max_subcluster_label; ++b)
      if (links[size_t(b)] != 0) as_cluster_map(b, j - 1) = links[size_t(b)];
  }
}

// Finds the trial holding the highest score among the leading large subclusters and passes out its
// sigma; returns 0 with sigma 0 when none qualifies.
int32_t most_persistent_leading_trial(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t T,
                                      float& sigma) {
  sigma = 0.0f;
  int32_t best_k = 0, best_score = -1, best_size = -1;
  for (int32_t k = 1; k <= trials(T); ++k)
    for (int32_t j = 1; j <= std::min(nc_ge_tszlist[k], max_subcluster_label); ++j) {
      const int32_t s = scores(j, k), n = sizes(j, k);
      // Equal scores go to the larger subcluster, and equal sizes as well to the later entry, so
      // score 5 with size 80 in trials 3 and 6 gives trial 6.
      if (s > best_score || (s == best_score && n >= best_size)) best_score = s, best_size = n, best_k = k;
    }
  // Only the winner is tested: if its trial has a single large subcluster, no runner-up is tried.
  if (best_k == 0 || best_score < clustering_threshold || nc_ge_tszlist[best_k] <= 1) return 0;
  sigma = trial_sigma(best_k);
  return best_k;
}

// Sums the scores of the large subclusters among labels 1 to 5, each divided by its label: large
// labels 1, 2, 3 with scores 6, 4, 3 give 6 + 2 + 1 = 9.
float weighted_persistence_score(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k) {
  float score = 0.0f;
  int32_t n_large = 0;
  for (int32_t j = 1; j <= 5; ++j)
    if (large(sizes, j, k)) {
      score += float(scores(j, k)) / float(j);
      ++n_large;
    }
  // One large subcluster, or all five, halves the result: a lone label 1 with score 6 gives 3.
  if (n_large == 1 || n_large == 5) score *= 0.5f;
  return score;
}

// Mean score of the large subclusters among labels 1 to 5, weighted by size: sizes 300 and 100
// with scores 6 and 2, both large, give 2000 / 400 = 5. With none large the result is 0, which
// avoids dividing by zero.
float size_weighted_persistence(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k) {
  double weighted = 0.0, total = 0.0;
  for (int32_t j = 1; j <= 5; ++j)
    if (large(sizes, j, k)) {
      weighted += double(sizes(j, k)) * double(scores(j, k));
      total += double(sizes(j, k));
    }
  return total > 0.0 ? float(weighted / total) : 0.0f;
}

int32_t highest_leading_persistence(const SubclusterTable& scores, int32_t k) {
  int32_t best = 0;
  for (int32_t j = 1; j <= std::min(nc_ge_tszlist[k], max_subcluster_label); ++j) best = std::max(best, scores(j, k));
  return best;
}

// Element j - 1 is the mean of row j over trials 1..T. Zero entries count in the divisor, so 4, 0,
// 2 over three trials gives 2.
std::vector<float> mean_row_sizes(const SubclusterTable& map, int32_t T) {
  std::vector<float> mean(max_subcluster_label, 0.0f);
  T = trials(T);
  if (T < 1) return mean;
  for (int32_t j = 1; j <= max_subcluster_label; ++j) {
    int64_t sum = 0;
    for (int32_t k = 1; k <= T; ++k) sum += map(j, k);
    mean[size_t(j - 1)] = float(double(sum) / double(T));
  }
  return mean;
}

// Counts each chain once, at its first stable leading member, by marking every later member as
// seen. The links come from as_cluster_map, which must already describe the same trials as scores.
int32_t count_persistent_chains(const SubclusterTable& scores, int32_t T) {
  T = trials(T);
  SubclusterTable seen;
  int32_t chains = 0;
  for (int32_t k = 1; k <= T; ++k)
    for (int32_t j = 1; j <= std::min(nc_ge_tszlist[k], max_subcluster_label); ++j) {
      if (seen(j, k) != 0 || scores(j, k) < clustering_threshold) continue;
      ++chains;
      // The rest of the chain lies ahead; what lies before it held no
      // stable leading large subcluster, or it would have been met first.
      for (int32_t label = j, trial = k; label != 0 && trial <= T; ++trial) {
        seen(label, trial) = 1;
        // The last trial has no successor to look up, so the walk ends there.
        label = trial < max_split_trials ? as_cluster_map(label, trial) : 0;
      }
    }
  return chains;
}

void print_persistent_chains(const SubclusterTable& scores, int32_t T) {
  platform::run_log_write(list_directed("n_strings=", count_persistent_chains(scores, T)));
}

// Unclusters the events of k that carry the highest label. Their labels and the cluster numbering
// stay as they are, even if k is left empty.
int32_t remove_overflow_label_events(int32_t k) {
  if (k < 1 || k > n_clusters) return 0;
  int32_t n = 0;
  for (int32_t i = 1; i <= n_events; ++i)
    if (event_cluster[i] == k && sub_cluster_assignments[i] == max_subcluster_label) {
      event_cluster[i] = 0;
      ++n;
    }
  if (n > 0) note_event_list_changed();
  return n;
}

bool any_false(std::span<const bool> flags) {
  return std::any_of(flags.begin(), flags.end(), [](bool f) { return !f; });
}

void point_set_spread(const float* x, const float* y, int32_t n, float& sd_x, float& sd_y) {
  sd_x = sd_y = 0.0f;
  if (n < 2) return;
  // Samples evenly so that at most 1000 points are used: n = 2500 gives step 3 and 834 points.
  const int32_t step = n / 1000 + 1;
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0;
  int32_t m = 0;
  for (int32_t i = 0; i < n; i += step) {
    sx += x[i], sy += y[i], sxx += double(x[i]) * x[i], syy += double(y[i]) * y[i];
    ++m;
  }
  if (m < 2) return;
  // Rounding can make the difference slightly negative for nearly equal values; the floor at 0
  // keeps the square root from giving NaN.
  sd_x = float(std::sqrt(std::max(0.0, (sxx - sx * sx / m) / (m - 1))));
  sd_y = float(std::sqrt(std::max(0.0, (syy - sy * sy / m) / (m - 1))));
}

// Writes two equal bell curves, the second displaced by shift points, into the two slots above
// n_clusters and returns what get_template_shift measures between them. Shared arrays hold test
// values meanwhile, so nothing else may read them until they are put back. A return of 0 can also
// mean that there was no room for the test.
float template_shift_self_test(float shift) {
  const int32_t a = n_clusters + 1, b = n_clusters + 2;
  const int32_t points = std::clamp(n_template_points, 0, max_template_points);
  if (b > TemplateChannelLists::max_lists || b > max_template_clusters || n_channels < 1 || points < 3 ||
      !ensure_template_channels() || !cluster_templates.ensure_slot(a) || !cluster_templates.ensure_slot(b))
    return 0.0f;
  // What is changed, to be put back.
  const std::vector<float> old_a(cluster_templates.row(a, 1), cluster_templates.row(a, 1) + points),
      old_b(cluster_templates.row(b, 1), cluster_templates.row(b, 1) + points);
  const int32_t old_na = n_template_channels[a], old_nb = n_template_channels[b];
  const int32_t old_la = template_channels(a, 1), old_lb = template_channels(b, 1);
  const bool old_flag = pair_shift_alignment;
  std::vector<int32_t> old_clusters;
  const int32_t n_moved = std::min(n_events, 3);
  for (int32_t i = 1; i <= n_moved; ++i) old_clusters.push_back(event_cluster[i]);

  const float middle = float(points + 1) / 2.0f;
  for (int32_t p = 1; p <= points; ++p) {
    // With 32 points the middle is 16.5, so a shift of 2 puts the second peak at 18.5.
    const float da = float(p) - middle, db = float(p) - middle - shift;
    cluster_templates.at(a, 1, p) = 100.0f * std::exp(-da * da / 18.0f);
    cluster_templates.at(b, 1, p) = 100.0f * std::exp(-db * db / 18.0f);
  }
  template_channels(a, 1) = template_channels(b, 1) = 1;
  n_template_channels[a] = n_template_channels[b] = 1;
  // The first two events are lent to a and the third to b; with fewer than three events b gets
  // none.
  for (int32_t i = 1; i <= n_moved; ++i) event_cluster[i] = i <= 2 ? a : b;
  note_event_list_changed();
  pair_shift_alignment = true;
  float measured = 0.0f;
  int32_t shifted = 0;
  get_template_shift(a, b, measured, shifted);

  pair_shift_alignment = old_flag;
  for (int32_t i = 1; i <= n_moved; ++i) event_cluster[i] = old_clusters[size_t(i - 1)];
  // The event numbers changed a second time, so anything derived from the lent ones must be told
  // again.
  note_event_list_changed();
  std::copy(old_a.begin(), old_a.end(), cluster_templates.row(a, 1));
  std::copy(old_b.begin(), old_b.end(), cluster_templates.row(b, 1));
  template_channels(a, 1) = old_la, template_channels(b, 1) = old_lb;
  n_template_channels[a] = old_na, n_template_channels[b] = old_nb;
  return measured;
}

// Exactly max_clusters passes; above it the user is warned, the count is cut to the limit and true
// is returned.
bool guard_cluster_limit() {
  if (n_clusters <= max_clusters) return false;
  platform::message_box("Number of clusters has reached upper limit", "Warning!", platform::mb_ok | platform::mb_icon_warning);
  n_clusters = max_clusters;
  return true;
}
