// Split state and subcluster maps: storage, trial sigmas, nearest-subcluster
// merges, size statistics and the trial listing.
#include "clustering/split_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/cluster_arrays.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/split_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/run_log.h"
#include "platform/units.h"

// Keeps what a split leaves for its judge and edits a split's label columns. The three merges
// share one path: points of subcluster s vote for the label of their nearest eligible point, the
// winning label decides how the column is rewritten, and the sizes of that trial are recounted
// from it. Eligibility can depend on those sizes, so they must match the labels before a merge.
// Points, labels and trials count from 1; a neighbour of 0 means none was found and nothing was
// changed. The listings only read this state.
SubclusterTable as_cluster_map;
FixedTable<float, 1, max_split_trials> trial_split_score;
std::atomic<bool> stop_split_trials{false};
// Eight bits suffice because stored labels stop at 100, below the 127 an int8_t can hold.
std::vector<int8_t> sigma_trial_cluster_map;
int32_t sigma_trial_cluster_map_rows = 0;
// Recursive because a driver holds it while the coordinates are computed and takes it again, on
// the same thread, when it starts the trial series.
std::recursive_mutex split_engine_mutex;

namespace {

constexpr uint32_t red_bgr = 0x000000FF;
// Starting value of the nearest-point search, and so its reach: a point at this squared distance
// or beyond can never win a vote.
constexpr float nearest_vote_start = 1e25f;
constexpr float nearest_large_start = 1e12f;
// Compared with a squared distance, so the limit is about 12.2 coordinate units.
constexpr float far_from_large = 150.0f;
constexpr int32_t max_votes = 100;  // the scan stops once more votes than this were cast

float squared_distance_2d(const SplitWorkingSet& w, int32_t i, int32_t p) {
  const float* x = w.point_column(1);
  const float* y = w.point_column(2);
  // No root is taken: the callers only compare distances, and their limits are squared too.
  const float dx = x[p - 1] - x[i - 1], dy = y[p - 1] - y[i - 1];
  return dx * dx + dy * dy;
}

// The most voted label 1..100 (lowest on a tie), 0 when none voted.
int32_t most_voted(const std::array<int32_t, max_subcluster_label + 1>& votes) {
  // Starting at 0 votes with a strict comparison gives both the tie rule and the empty result:
  // with 7 votes each for labels 3 and 5, label 3 stays.
  int32_t best = 0, best_votes = 0;
  for (int32_t j = 1; j <= max_subcluster_label; ++j)
    if (votes[size_t(j)] > best_votes) best_votes = votes[size_t(j)], best = j;
  return best;
}

// The votes of the points of subcluster s for the labels of their nearest
// other points. labels is one trial's column; `eligible(label)` says which
// labels may be voted for; limit: stop once more than 100 votes were cast.
// last_d: the squared distance found for the last point examined.
template <class Eligible>
std::array<int32_t, max_subcluster_label + 1> vote_nearest(const SplitWorkingSet& w, const int32_t* labels, int32_t s,
                                                            Eligible eligible, float start, bool limit, float& last_d) {
  // Costs one pass over all n points for each voting point, which is why the limit matters for a
  // big subcluster.
  std::array<int32_t, max_subcluster_label + 1> votes{};
  int32_t count = 0;
  last_d = start;
  for (int32_t i = 1; i <= w.n; ++i) {
    if (labels[i - 1] != s) continue;
    float best = start;
    int32_t best_label = 0;
    for (int32_t p = 1; p <= w.n; ++p) {
      const int32_t lp = labels[p - 1];
      // Skipping label s also keeps a point from being its own nearest neighbour.
      if (lp == s || !eligible(lp)) continue;
      const float d = squared_distance_2d(w, i, p);
      // Strict, so of two points equally near the one with the lower index gives its label.
      if (d < best) best = d, best_label = lp;
    }
    // Overwritten for each point of s, so it is neither a minimum nor a mean but depends on point
    // order. It stays at the start value when that point found no eligible neighbour.
    last_d = best;
    if (best_label >= 1 && best_label <= max_subcluster_label) {
      ++votes[size_t(best_label)];
      ++count;
    }
    // Tested after counting, so the scan ends with the 101st vote, and last_d then belongs to the
    // point that cast it.
    if (limit && count > max_votes) break;
  }
  return votes;
}

// Every label hi in the column becomes lo.
template <class T>
void relabel(T* column, int32_t n, int32_t from, int32_t to) {
  for (int32_t i = 0; i < n; ++i)
    if (column[i] == from) column[i] = T(to);
}

template <class T>
void recount_sizes(SplitWorkingSet& w, const T* column, int32_t k, int32_t max_label) {
  // Rows above this bound are neither zeroed nor counted: with max_label 20, sizes(21..100, k)
  // keep their former values.
  const int32_t top = std::min(max_label, max_subcluster_label);
  for (int32_t j = 1; j <= top; ++j) w.sizes(j, k) = 0;
  for (int32_t i = 0; i < w.n; ++i) {
    const int32_t l = column[i];
    if (l >= 1 && l <= top) ++w.sizes(l, k);
  }
}

std::string listing_pairs(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k, int32_t pairs) {
  std::string s;
  // A pair takes 11 characters while its numbers fit their fields: 7 for the size, 2 for the score
  // and the two brackets.
  for (int32_t j = 1; j <= pairs; ++j) s += format_i(sizes(j, k), 7) + "[" + format_i(scores(j, k), 2) + "]";
  return s;
}

}  // namespace

void clear_split_state() {
  as_cluster_map.clear();
  trial_split_score.fill(0.0f);
  nc_ge_tszlist.fill(0);
  n_clusters_ge_tiny_size_list.fill(0);
}

// Trial 1 has scale 1, trial 3 about 1.21 and trial 6 about 1.61, so each sigma is a tenth above
// the one before.
float trial_scale(int32_t k) { return float(std::pow(double(1.1f), k - 1)); }

float trial_sigma(int32_t k) { return trial_scale(k) * starting_sigma; }

void nearest_subcluster(SplitWorkingSet& w, int32_t s, int32_t& nearest, int32_t k, int32_t max_label) {
  nearest = 0;
  // Two dimensions are required because the distance reads coordinate columns 1 and 2.
  if (w.n < 1 || w.dims < 2) return;
  int32_t* labels = w.label_column(k);
  float last_d = 0.0f;
  auto votes = vote_nearest(w, labels, s, [max_label](int32_t l) { return l >= 1 && l <= max_label; },
                            nearest_vote_start, true, last_d);
  nearest = most_voted(votes);
  if (nearest == 0) return;
  // The surviving number may be s itself: with s = 3 and nearest = 7 the sevens become threes, and
  // the caller still gets 7, a label the column no longer holds.
  relabel(labels, w.n, std::max(s, nearest), std::min(s, nearest));
  recount_sizes(w, labels, k, max_label);
}

void merge_into_nearest_subcluster(SplitWorkingSet& w, int32_t s, int32_t& nearest, int32_t k, int32_t max_label) {
  nearest = 0;
  // The copy is indexed by its own row count, so a copy made for another number of points, or a
  // trial out of range, is refused before any pointer is formed.
  if (w.n < 1 || w.dims < 2 || sigma_trial_cluster_map_rows != w.n || k < 1 || k > max_split_trials ||
      sigma_trial_cluster_map.size() < size_t(w.n) * max_split_trials)
    return;
  int8_t* column = sigma_trial_cluster_map.data() + size_t(k - 1) * size_t(w.n);
  // Widened because the vote reads 32-bit labels. Only the votes use this temporary; the
  // relabelling below writes to the 8-bit column.
  std::vector<int32_t> labels(column, column + w.n);
  float last_d = 0.0f;
  auto votes = vote_nearest(w, labels.data(), s, [max_label](int32_t l) { return l >= 1 && l <= max_label; },
                            nearest_vote_start, false, last_d);
  nearest = most_voted(votes);
  if (nearest == 0) return;
  relabel(column, w.n, std::max(s, nearest), std::min(s, nearest));
  // w.sizes now describes the copy, while the label column in w itself is unchanged.
  recount_sizes(w, column, k, max_label);
}

void nearest_large_subcluster(SplitWorkingSet& w, int32_t s, int32_t& nearest, int32_t k) {
  nearest = 0;
  if (w.n < 1 || w.dims < 2) return;
  int32_t* labels = w.label_column(k);
  const SubclusterTable& sizes = w.sizes;
  float last_d = 0.0f;
  // Reads the sizes as they stood before the merge, since they are not touched until the votes are
  // in.
  auto large = [&sizes, k](int32_t l) {
    return l >= 1 && l <= max_subcluster_label && sizes(l, k) >= min_cluster_size;
  };
  auto votes = vote_nearest(w, labels, s, large, nearest_large_start, true, last_d);
  nearest = most_voted(votes);
  if (nearest == 0) return;
  // One decision for the whole subcluster, taken from the last point examined: at 12 units (144)
  // all of s joins nearest, at 13 units (169) all of it gets label 100. Here s gives up its number
  // even when it is the lower one, and nearest reports the voted label in both cases.
  relabel(labels, w.n, s, last_d <= far_from_large ? nearest : max_subcluster_label);
  // All 100 rows are zeroed but only labels up to 50 are counted again, so events sent to label
  // 100 do not show up in sizes(100, k).
  for (int32_t j = 1; j <= max_subcluster_label; ++j) w.sizes(j, k) = 0;
  for (int32_t i = 0; i < w.n; ++i)
    if (labels[i] >= 1 && labels[i] <= 50) ++w.sizes(labels[i], k);
}

float count_small_subcluster_events(const SubclusterTable& sizes, int32_t k) {
  float sum = 0.0f;
  // Relies on the large subclusters having the lowest labels; a large one behind the leading run
  // would be summed as well.
  for (int32_t j = nc_ge_tszlist[k] + 1; j <= max_subcluster_label; ++j) sum += float(sizes(j, k));
  return sum;
}

float subcluster_size_sd(const SubclusterTable& sizes, int32_t k) {
  int32_t c = 0;
  float sum = 0.0f;
  for (int32_t j = 1; j <= max_subcluster_label; ++j) {
    const int32_t s = sizes(j, k);
    // The test for a positive size keeps empty rows out if min_cluster_size is 0.
    if (s >= min_cluster_size && s > 0) ++c, sum += float(s);
  }
  if (c == 0) return 0.0f;
  const float mean = sum / float(c);
  float ss = 0.0f;
  for (int32_t j = 1; j <= max_subcluster_label; ++j) {
    const int32_t s = sizes(j, k);
    if (s >= min_cluster_size && s > 0) ss += (mean - float(s)) * (mean - float(s));
  }
  // Divides by c, not c - 1: qualifying sizes 40 and 60 have mean 50 and give 10, and a single one
  // gives 0.
  return std::sqrt(ss / float(c));
}

void print_subcluster_trials_wide(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t chosen,
                                  int32_t T) {
  T = std::clamp(T, 0, max_split_trials);
  const std::string header =
      "  # sigma  nc nt nz smax   C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]     C6[S6]";
  // The terms are the column widths of a line in order, the 6 being the blank plus sigma, and the
  // last product eleven pairs of 11 characters: 145 in all.
  const std::string rule(size_t(3 + 6 + 4 + 3 + 3 + 5 + 11 * 11), '_');
  platform::run_log_write(rule);
  platform::run_log_write(header);
  for (int32_t k = 1; k <= T; ++k) {
    int32_t top = 0;
    for (int32_t j = 1; j <= max_subcluster_label; ++j) top = std::max(top, scores(j, k));
    const std::string line = format_i(k, 3) + " " + format_f(trial_sigma(k), 5, 1) + format_i(nc_ge_tszlist[k], 4) +
                             format_i(n_clusters_ge_threshold_list[k], 3) +
                             format_i(n_clusters_ge_tiny_size_list[k], 3) + format_i(top, 5) +
                             listing_pairs(sizes, scores, k, 11);
    platform::run_log_write_coloured(line, k == chosen ? red_bgr : 0);
  }
  platform::run_log_write(rule);
}

void print_subcluster_trials(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t chosen, int32_t T) {
  // Keeps k within the per-trial lists; a negative T lists no trial.
  T = std::clamp(T, 0, max_split_trials);
  if (verbose_run_log) {
    // The focus is moved only for the listing and handed back below, provided that unit is still
    // open by then.
    const int previous = platform::focused_unit();
    platform::focus_unit(0);
    platform::run_log_write("  # sigma  nc nt    sc     C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]");
    for (int32_t k = 1; k <= T; ++k) {
      std::string line = format_i(k, 3) + " " + format_f(trial_sigma(k), 5, 1) + format_i(nc_ge_tszlist[k], 4) +
                         format_i(n_clusters_ge_threshold_list[k], 3) + " " + format_f(trial_split_score[k], 5, 1) +
                         listing_pairs(sizes, scores, k, 5);
      platform::run_log_write_coloured(line, k == chosen ? red_bgr : 0);
    }
    if (previous != 0 && platform::unit_is_open(previous)) platform::focus_unit(previous);
  }
  if (save_log_file && log_file_open.load()) {
    write_log_file_line("   # sigma  nc nt       C1[S1]     C2[S2]     C3[S3]     C4[S4]     C5[S5]     C6[S6]");
    // The file has no colour, so the chosen trial gets a star; star plus I3 is as wide as I4,
    // which keeps the columns aligned.
    for (int32_t k = 1; k <= T; ++k)
      write_log_file_line((k == chosen ? "*" + format_i(k, 3) : format_i(k, 4)) + " " +
                          format_f(trial_sigma(k), 5, 1) + format_i(nc_ge_tszlist[k], 4) +
                          format_i(n_clusters_ge_threshold_list[k], 3) + listing_pairs(sizes, scores, k, 6));
  }
}
