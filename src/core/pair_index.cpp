// Pair numbering and the pair status tests over the cluster-pair status
// lists (read as they stand; nothing here allocates or locks).
#include "core/pair_index.h"

#include <algorithm>
#include <vector>

#include "core/autosort_settings.h"
#include "core/pair_lists.h"
#include "core/cluster_arrays.h"

namespace {
// Entry k as the lists hold it: pairs beyond n_bw_pairs are not held (the
// arrays may still carry values of an earlier sort there).
template <class T>
T pair_entry(const PairArray<T>& a, int32_t k) {
  return (k >= 1 && k <= n_bw_pairs && k < a.capacity()) ? a[k] : T{};
}
}  // namespace

void pair_index_to_clusters(int32_t k, int32_t& i, int32_t& j, int32_t n) {
  if (k <= 0) return;
  int32_t row = 1, r = n - 1;
  while (k > r && r > 0) {
    k -= r;
    r -= 1;
    row += 1;
  }
  i = row;
  j = row + k;
}

bool pair_is_distinct(int32_t k) {
  return pair_entry(pair_overlap, k) <= distinct_overlap_threshold || pair_entry(pair_user_distinct, k) ||
         pair_entry(pair_correlation, k) < distinct_correlation_threshold ||
         pair_entry(bw_templates_dont_overlap, k);
}

bool pair_needs_examination(int32_t k) { return !pair_entry(pair_examined, k) && !pair_is_distinct(k); }

void count_stable_clusters(int32_t& count) {
  int32_t n = n_clusters;
  count = 0;
  if (n < 1) return;
  // One pass over the pairs: a pair that is not distinct makes both its
  // clusters unstable.
  std::vector<char> unstable(size_t(n) + 1, 0);
  int32_t k = 0;
  for (int32_t a = 1; a < n; ++a)
    for (int32_t b = a + 1; b <= n; ++b) {
      ++k;
      if (!pair_is_distinct(k)) unstable[size_t(a)] = unstable[size_t(b)] = 1;
    }
  for (int32_t c = 1; c <= n; ++c)
    if (!unstable[size_t(c)]) ++count;
}

void select_next_ugm_pair(bool most_overlap, bool least_overlap, bool best_match, int32_t& pair, int32_t& count) {
  const int64_t n = n_clusters;
  pair = no_pair;
  count = 0;
  // Only the pairs the lists hold: a choice never declares lists built.
  const int32_t total = int32_t(std::min<int64_t>(n * (n - 1) / 2, n_bw_pairs));
  if (total < 1) return;
  float vmax = -1.0e20f, vmin = 1.0e20f;
  for (int32_t k = 1; k <= total; ++k) {
    if (!pair_needs_examination(k)) continue;
    ++count;
    if (most_overlap) {
      float v = pair_entry(pair_overlap, k);
      if (v > vmax) vmax = v, pair = k;
    } else if (least_overlap) {
      float v = pair_entry(pair_overlap, k);
      if (v < vmin) vmin = v, pair = k;
    } else if (best_match) {
      float v = pair_entry(pair_correlation, k);
      if (v < vmin) vmin = v, pair = k;
    }
  }
}
