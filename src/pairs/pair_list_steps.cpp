// Steps through the pair match list and its update after a merge.
#include "pairs/pair_list_steps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "numerics/sorting.h"
#include "pairs/pair_match_builder.h"
#include "templates/pair_measures.h"

namespace {

// These routines search, compact and reorder the parallel arrays pair_match_first,
// pair_match_second and pair_match_value, whose entries run 1..n_pair_matches, so that 0 is free
// to mean no entry. What counts as better follows match_method_ascending. The update after a merge
// works in place and ends in sort_pair_list; it reads n_clusters and the stored shifts in the new
// numbering, so the clusters themselves must be merged first.
bool holds(int32_t e, int32_t k) { return pair_match_first[e] == k || pair_match_second[e] == k; }

}  // namespace

int32_t pair_list_position(int32_t a, int32_t b) {
  // The scan also ends at the last index the arrays hold, whatever n_pair_matches says.
  const int32_t n = std::min<int64_t>(n_pair_matches, pair_match_capacity() - 1);
  for (int32_t e = 1; e <= n; ++e)
    if ((pair_match_first[e] == a && pair_match_second[e] == b) ||
        (pair_match_first[e] == b && pair_match_second[e] == a))
      return e;
  return 0;
}

int32_t entry_partner(int32_t e, int32_t k) { return pair_match_first[e] == k ? pair_match_second[e] : pair_match_first[e]; }

int32_t next_partner_entry(int32_t first, int32_t second, bool forward) {
  const int32_t p = pair_list_position(first, second);
  if (p == 0) return 0;
  const int32_t n = n_pair_matches;
  const bool ascending = match_method_ascending(match_method);
  const float v = pair_match_value[p];
  int32_t best = 0;
  float best_d = 0.0f;
  if (forward) {
    for (int32_t j = p + 1; j <= n; ++j) {
      if (!holds(j, first) || holds(j, second)) continue;
      const float d = pair_match_value[j] - v;
      // Ascending lists: the smallest d >= 0; descending: the largest d <= 0.
      if (ascending ? d < 0.0f : d > 0.0f) continue;
      // The strict comparison leaves ties with the entry met first. In an ascending list with v =
      // 4 and later values 7, 5, 5, the differences are 3, 1, 1 and the first 5 is taken.
      if (best == 0 || (ascending ? d < best_d : d > best_d)) best = j, best_d = d;
    }
  } else {
    for (int32_t j = p - 1; j >= 1; --j) {
      if (!holds(j, first) || holds(j, second)) continue;
      const float d = pair_match_value[j] - v;
      if (ascending ? d > 0.0f : d < 0.0f) continue;
      if (best == 0 || std::fabs(d) < std::fabs(best_d)) best = j, best_d = d;
    }
  }
  return best;
}

int32_t most_similar_entry(int32_t k) {
  const bool ascending = match_method_ascending(match_method);
  int32_t best = 0;
  for (int32_t e = 1; e <= n_pair_matches; ++e) {
    if (!holds(e, k)) continue;
    const float v = pair_match_value[e];
    if (best == 0 || (ascending ? v < pair_match_value[best] : v > pair_match_value[best])) best = e;
  }
  return best;
}

void sort_pair_list() {
  const int32_t m = n_pair_matches;
  if (m < 1) return;
  const bool ascending = match_method_ascending(match_method);
  const size_t count = static_cast<size_t>(m);
  // The columns are copied out because writing back in rank order would overwrite entries not yet
  // read.
  std::vector<float> keys(count), values(count);
  std::vector<int32_t> first(count), second(count), index(count);
  for (int32_t e = 1; e <= m; ++e) {
    values[size_t(e - 1)] = pair_match_value[e];
    // Negated keys let one ascending sort serve both directions: 0.9 and 0.4 become -0.9 and -0.4,
    // so 0.9 comes first.
    keys[size_t(e - 1)] = ascending ? pair_match_value[e] : -pair_match_value[e];
    first[size_t(e - 1)] = pair_match_first[e];
    second[size_t(e - 1)] = pair_match_second[e];
  }
  index_sort(m, keys.data(), index.data());
  const int32_t kept = std::min(m, max_pair_matches_shown);
  for (int32_t e = 1; e <= kept; ++e) {
    const size_t r = size_t(index[size_t(e - 1)] - 1);
    pair_match_value[e] = values[r];
    pair_match_first[e] = first[r];
    pair_match_second[e] = second[r];
  }
  n_pair_matches = kept;
}

void update_pair_list_after_merge(int32_t a, int32_t b) {
  // A cluster merged with itself leaves the clusters as they were: so
  // does the list.
  if (a == b || a < 1 || b < 1) return;
  const int32_t hi = std::max(a, b), lo = std::min(a, b);
  int32_t kept = 0;
  for (int32_t e = 1; e <= n_pair_matches; ++e) {
    // kept never passes e, so the entries can be moved down in place. Merging 3 and 5 drops (5,
    // 7), turns (3, 7) into (3, 6) and leaves (2, 4).
    if (holds(e, hi)) continue;
    ++kept;
    pair_match_value[kept] = pair_match_value[e];
    pair_match_first[kept] = pair_match_first[e] > hi ? pair_match_first[e] - 1 : pair_match_first[e];
    pair_match_second[kept] = pair_match_second[e] > hi ? pair_match_second[e] - 1 : pair_match_second[e];
  }
  for (int32_t e = kept + 1; e <= n_pair_matches; ++e) {
    pair_match_value[e] = 0.0f;
    pair_match_first[e] = 0;
    pair_match_second[e] = 0;
  }
  n_pair_matches = kept;
  if (kept == 0) return;
  for (int32_t e = 1; e <= kept; ++e) {
    // lo is below hi, so the renumbering left it unchanged and the test still finds its entries.
    if (!holds(e, lo)) continue;
    const int32_t i = pair_match_first[e], j = pair_match_second[e];
    const int64_t k = cluster_pair_index(i, j, n_clusters);
    // A pair without a stored shift is measured unshifted instead of reading outside the arrays.
    const bool stored = i != j && k >= 1 && k <= n_bw_pairs && k < pair_capacity();
    pair_match_value[e] = pair_measure(i, j, stored ? rms_template_shift[k] : 0.0f, stored ? n_shift_template[k] : 0, 0);
  }
  sort_pair_list();
}
