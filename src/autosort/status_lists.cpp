// The cluster-pair status lists: computing entries, making, updating and
// adding.
#include "autosort/status_lists.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "autosort/pair_overlap.h"
#include "core/cluster_arrays.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/template_arrays.h"
#include "numerics/timer.h"
#include "platform/run_log.h"
#include "templates/pair_list_sources.h"
#include "templates/pair_measures.h"
#include "templates/template_channels.h"
#include "templates/template_shift.h"

namespace {

// Works in 64 bits because the product outgrows 32 before it is halved: 50,000 clusters give
// 2,499,950,000, past the int32 limit, though the 1,249,975,000 pairs fit. Zero or one cluster
// gives 0.
int64_t pairs_of(int64_t n) { return n * (n - 1) / 2; }

// Threads of a parallel pair loop: each owns the slot n + 1 + its number,
// which must stay within the template arrays.
int32_t pair_loop_threads(int32_t n) {
  // Slots above the n clusters' own templates serve as scratch. With three left, at most three
  // threads run, so the highest slot used, n + 3, is still inside the arrays.
  const int32_t slots = max_template_clusters - n;
  return std::max(1, std::min(omp_get_max_threads(), slots));
}

// Settles a pair without any shift or overlap computation, so it needs no scratch slot. The
// overlap of -1 marks a pair that is apart, and the shift template is simply b, the
// higher-numbered cluster.
void set_channels_apart(int32_t k, int32_t b) {
  bw_templates_dont_overlap[k] = true;
  pair_correlation[k] = 0.0f;
  pair_overlap[k] = -1.0f;
  rms_template_shift[k] = 0.0f;
  n_shift_template[k] = b;
}

// Steps after the shared-channel test.
void compute_shared_entry(int32_t k, int32_t a, int32_t b, int32_t slot) {
  float shift = 0.0f;
  int32_t c = b;
  // The shift comes first because both the apart test and the overlap below take it.
  get_template_shift(a, b, shift, c);
  float r = 0.0f;
  const bool apart = templates_dont_overlap(a, b, shift, c, r);
  bw_templates_dont_overlap[k] = apart;
  pair_correlation[k] = r;
  // An apart pair keeps its correlation r, but the shift just found is dropped for the same values
  // that set_channels_apart stores.
  if (apart) {
    pair_overlap[k] = -1.0f;
    rms_template_shift[k] = 0.0f;
    n_shift_template[k] = b;
    return;
  }
  float overlap = -1.0f;
  compute_pair_overlap(a, b, slot, overlap, shift, c);
  pair_overlap[k] = overlap;
  rms_template_shift[k] = shift;
  n_shift_template[k] = c;
}

void log_timing(bool threaded, int64_t t0) {
  if (release_version || !verbose_run_log) return;
  int64_t t1 = 0;
  time_ms(t1);
  platform::run_log_write(std::string(threaded ? "threaded" : "unthreaded") + " status list updating took " +
                          std::to_string(t1 - t0) + " ms");
}

// The pairs of cluster k among n clusters, in pair-index order.
std::vector<int32_t> pairs_of_cluster(int32_t k, int32_t n) {
  // With k = 3 and n = 4 the pairs (1,3), (2,3) and (3,4) give the indices 2, 4, 6. Each pair
  // occurs once, which the parallel loop relies on.
  std::vector<int32_t> list;
  list.reserve(size_t(n));
  for (int32_t j = 1; j <= n; ++j)
    if (j != k) list.push_back(cluster_pair_index(k, j, n));
  std::sort(list.begin(), list.end());
  return list;
}

void update_serial(int32_t k) {
  // One pair at a time, so the single scratch slot n + 1 is enough.
  for (int32_t p : pairs_of_cluster(k, n_clusters)) compute_pair_status_entry(p, n_clusters + 1);
}

}  // namespace

void compute_pair_status_entry(int32_t k, int32_t slot) {
  const int32_t n = n_clusters;
  int32_t a = 0, b = 0;
  pair_index_to_clusters(k, a, b, n);
  // An index that does not decode to 1 <= a < b <= n leaves its entry untouched.
  if (a < 1 || b <= a || b > n) return;
  if (count_shared_template_channels(a, b) == 0) {
    set_channels_apart(k, b);
    return;
  }
  compute_shared_entry(k, a, b, slot);
}

// Fills entries 1 to n_bw_pairs, which the caller must have set along with the capacity. False
// means it was stopped with some entries not computed; the caller then clears the lists.
bool make_status_lists_threaded(const StatusListProgress& progress, const StatusListStop& stop) {
  const int32_t n = n_clusters;
  const int32_t total = n_bw_pairs;
  if (total < 1) {
    if (progress) progress(100);
    return true;
  }
  if (!multi_threaded) {
    for (int32_t k = 1; k <= total; ++k) {
      if (stop && stop()) return false;
      compute_pair_status_entry(k, n + 1);
      if (progress) progress(int32_t(100.0f * float(k) / float(total)));
    }
    note_all_pairs_computed();
    return true;
  }
  // An OpenMP loop cannot be left by return or break, so a stop raises this flag and the remaining
  // iterations fall through. Pairs are handed out one by one because their cost varies: those
  // sharing no channel finish almost at once.
  std::atomic<bool> stopped{false};
#pragma omp parallel for schedule(dynamic, 1) num_threads(pair_loop_threads(n))
  for (int32_t k = 1; k <= total; ++k) {
    if (stopped.load(std::memory_order_relaxed)) continue;
    // Called from every worker thread, possibly at the same time, so the callback must tolerate
    // that.
    if (stop && stop()) {
      stopped.store(true, std::memory_order_relaxed);
      continue;
    }
    // With n = 10, thread 0 works in slot 11 and thread 3 in slot 14, so no two threads share
    // scratch.
    compute_pair_status_entry(k, n + 1 + omp_get_thread_num());
    // Only thread 0 reports, so the callback never runs concurrently. It may not get the last
    // pair, hence the explicit 100 after the loop.
    if (progress && omp_get_thread_num() == 0) progress(int32_t(100.0f * float(k) / float(total)));
  }
  if (stopped.load()) return false;
  note_all_pairs_computed();
  if (progress) progress(100);
  return true;
}

// Returns false only when memory runs out. A stopped make also returns true, with the lists reset.
bool make_status_lists(const StatusListProgress& progress, const StatusListStop& stop) {
  const int64_t n = n_clusters;
  const int64_t total = pairs_of(std::max<int64_t>(n, 0));
  if (!ensure_pair_capacity(total)) {
    reset_pair_status_lists();  // the old entries describe other clusters
    platform::run_log_write("Not enough memory for the status lists of " + std::to_string(n) + " clusters");
    return false;
  }
  const int64_t cap = pair_capacity();
  // Clears the whole capacity, not just the pairs in use. The -10 keeps an entry not yet computed
  // distinct from the -1 of an apart pair.
  for (int64_t k = 0; k < cap; ++k) {
    pair_user_distinct[k] = false;
    pair_examined[k] = false;
    bw_templates_dont_overlap[k] = false;
    pair_overlap[k] = -10.0f;
    rms_template_shift[k] = 0.0f;
    n_shift_template[k] = 0;
  }
  // Must be set before the make below, which takes its pair total from here: 4 clusters give 6.
  n_bw_pairs = int32_t(total);
  if (progress) progress(0);
  // Lists half made would describe some pairs only: a make stopped
  // leaves none.
  if (!make_status_lists_threaded(progress, stop)) reset_pair_status_lists();
  for (int64_t k = 0; k < cap; ++k) {
    pair_user_distinct[k] = false;
    pair_examined[k] = false;
    pair_visit_count[k] = 0;
  }
  return true;
}

namespace {

// The entries of the pairs `all` (pair indices among n_clusters), in
// parallel.
void update_pairs_threaded(const std::vector<int32_t>& all) {
  const int32_t n = n_clusters;
  // Pairs whose templates share no channel are settled at once; the others
  // need a shift and an overlap and go to the parallel loop.
  std::vector<int32_t> work;
  work.reserve(all.size());
  for (int32_t p : all) {
    const int32_t j = p;
    int32_t a = 0, b = 0;
    pair_index_to_clusters(j, a, b, n);
    if (count_shared_template_channels(a, b) == 0)
      set_channels_apart(j, b);
    else
      work.push_back(j);
  }
  // Threads write entries without a lock, so the list must not name a pair twice. A single pair
  // runs on one thread, in slot n + 1.
  const int32_t m = int32_t(work.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(pair_loop_threads(n)) if (m > 1)
  for (int32_t i = 0; i < m; ++i) {
    int32_t a = 0, b = 0;
    pair_index_to_clusters(work[size_t(i)], a, b, n);
    compute_shared_entry(work[size_t(i)], a, b, n + 1 + omp_get_thread_num());
  }
}

}  // namespace

// Leaves capacity, n_bw_pairs and the note of computed pairs to the caller.
void update_status_lists_threaded(int32_t k) { update_pairs_threaded(pairs_of_cluster(k, n_clusters)); }

void update_status_lists_for_cluster(int32_t k) {
  const int32_t n = n_clusters;
  // No pairs means there are no lists to update; this never starts them.
  if (n_bw_pairs == 0 || n <= 1 || k < 1 || k > n) return;
  if (!ensure_pair_capacity(pairs_of(n))) {
    platform::run_log_write("Not enough memory for the status lists of " + std::to_string(n) + " clusters");
    return;
  }
  n_bw_pairs = int32_t(pairs_of(n));
  int64_t t0 = 0;
  time_ms(t0);
  if (multi_threaded)
    update_status_lists_threaded(k);
  else
    update_serial(k);
  const int32_t computed[] = {k};
  note_pairs_computed(computed);
  log_timing(multi_threaded, t0);
}

void update_status_lists_for_clusters(std::span<const int32_t> clusters) {
  const int32_t n = n_clusters;
  if (n_bw_pairs == 0 || n <= 1) return;
  std::vector<int32_t> pairs;
  for (int32_t k : clusters)
    if (k >= 1 && k <= n) {
      const std::vector<int32_t> of_k = pairs_of_cluster(k, n);
      pairs.insert(pairs.end(), of_k.begin(), of_k.end());
    }
  if (pairs.empty()) return;
  if (!ensure_pair_capacity(pairs_of(n))) {
    platform::run_log_write("Not enough memory for the status lists of " + std::to_string(n) + " clusters");
    return;
  }
  n_bw_pairs = int32_t(pairs_of(n));
  // Each pair once, in pair-index order.
  std::sort(pairs.begin(), pairs.end());
  // Clusters 2 and 3 of 4 give 1, 4, 5 and 2, 4, 6. Pair (2,3), index 4, comes twice and would
  // otherwise be written by two threads at once.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  if (multi_threaded)
    update_pairs_threaded(pairs);
  else
    for (int32_t p : pairs) compute_pair_status_entry(p, n + 1);
  note_pairs_computed(clusters);
}

// Expects n_clusters to count the new cluster already, as number n, while the lists still hold the
// pairs of the other n - 1. Old entries are moved, not recomputed.
void add_cluster_to_status_lists() {
  const int32_t n = n_clusters;
  if (n_bw_pairs == 0 || n <= 1) return;
  if (!ensure_pair_capacity(pairs_of(n))) {
    platform::run_log_write("Not enough memory for the status lists of " + std::to_string(n) + " clusters");
    return;
  }
  int64_t t0 = 0;
  time_ms(t0);
  // Pair (a, b) of the n - 1 old clusters moves from its old index to its
  // index among n clusters, a - 1 places further on (one new entry (i, n)
  // opens at the end of each row i < a). New indices never fall below old
  // ones, so one pass from the top down moves every entry exactly once.
  const int32_t old_n = n - 1;
  // Going from 3 to 4 clusters, (2,3) moves from index 3 to 4, which frees 3 for (1,4). Row 1
  // stays where it is.
  for (int32_t a = old_n - 1; a >= 1; --a)
    for (int32_t b = old_n; b > a; --b) {
      const int64_t from = cluster_pair_index(a, b, old_n), to = cluster_pair_index(a, b, n);
      if (from != to) move_pair_entry(from, to);
    }
  // These places can still hold what a moved pair left behind, so without the clearing a new pair
  // could inherit another pair's user mark or visit count.
  for (int32_t i = 1; i < n; ++i) {
    const int64_t p = cluster_pair_index(i, n, n);
    pair_correlation[p] = 0.0f;
    pair_overlap[p] = 0.0f;
    rms_template_shift[p] = 0.0f;
    n_shift_template[p] = 0;
    pair_user_distinct[p] = false;
    pair_examined[p] = false;
    bw_templates_dont_overlap[p] = false;
    pair_visit_count[p] = 0;
  }
  n_bw_pairs = int32_t(pairs_of(n));
  if (!release_version) platform::run_log_write("Updating lists for cluster " + std::to_string(n));
  if (multi_threaded)
    update_status_lists_threaded(n);
  else
    update_serial(n);
  const int32_t computed[] = {n};
  note_pairs_computed(computed);
  log_timing(multi_threaded, t0);
}

int32_t count_pairs_to_examine() {
  int32_t count = 0;
  // Pair indices start at 1; without lists the loop does not run and the count is 0.
  for (int32_t k = 1; k <= n_bw_pairs; ++k)
    if (pair_needs_examination(k)) ++count;
  return count;
}
