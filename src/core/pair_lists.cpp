// Storage of the cluster-pair status lists, allocated on demand.
#include "core/pair_lists.h"

#include "core/cluster_arrays.h"

#include <algorithm>
#include <new>

// Keeps eight parallel arrays that share one pair number and one capacity. ensure_pair_capacity
// has to succeed before a new pair is written, and it grows all eight together. The clearing
// functions blank entries without giving memory back, and remove_cluster_pairs closes the gaps
// that a dropped cluster leaves.
PairArray<float> pair_correlation;
PairArray<float> pair_overlap;
PairArray<float> rms_template_shift;
PairArray<int32_t> n_shift_template;
PairArray<bool> pair_user_distinct;
PairArray<bool> pair_examined;
PairArray<bool> bw_templates_dont_overlap;
PairArray<int32_t> pair_visit_count;
int32_t n_bw_pairs = 0;
int64_t pair_lists_entry_limit = -1;

int64_t pair_capacity() { return pair_correlation.capacity(); }

bool ensure_pair_capacity(int64_t n) {
  if (n > max_bw_pairs) return false;
  int64_t cap = pair_capacity();
  if (n + 1 <= cap) return true;
  if (pair_lists_entry_limit >= 0 && n + 1 > pair_lists_entry_limit) return false;
  // Doubling keeps repeated small growth cheap: with 4951 entries held, a request for pair 5050
  // needs 5051 but gets 9902. The clip to pair_lists_entry_limit that follows still leaves at
  // least n + 1.
  int64_t new_cap = std::min<int64_t>(max_bw_pairs + 1, std::max<int64_t>({n + 1, 2 * cap, 4096}));
  if (pair_lists_entry_limit >= 0) new_cap = std::min(new_cap, pair_lists_entry_limit);
  auto resize_all = [](int64_t c) {
    pair_correlation.resize_to(c);
    pair_overlap.resize_to(c);
    rms_template_shift.resize_to(c);
    n_shift_template.resize_to(c);
    pair_user_distinct.resize_to(c);
    pair_examined.resize_to(c);
    bw_templates_dont_overlap.resize_to(c);
    pair_visit_count.resize_to(c);
  };
  try {
    resize_all(new_cap);
  } catch (const std::bad_alloc&) {
    // Arrays that had already grown go back to cap, since pair_capacity asks only pair_correlation
    // and speaks for all eight.
    resize_all(cap);
    return false;
  }
  return true;
}

void clear_pair_status_lists() {
  n_bw_pairs = 0;
  pair_correlation.zero();
  pair_overlap.zero();
  pair_user_distinct.zero();
  pair_examined.zero();
  bw_templates_dont_overlap.zero();
}

void reset_pair_status_lists() {
  n_bw_pairs = 0;
  pair_correlation.zero();
  // Only entries held now get -1; those added by later growth start at 0.
  std::fill(pair_overlap.data(), pair_overlap.data() + pair_overlap.capacity(), -1.0f);
  rms_template_shift.zero();
  n_shift_template.zero();
  pair_user_distinct.zero();
  pair_examined.zero();
  bw_templates_dont_overlap.zero();
  pair_visit_count.zero();
}

void move_pair_entry(int64_t src, int64_t dst) {
  pair_correlation[dst] = pair_correlation[src];
  pair_overlap[dst] = pair_overlap[src];
  rms_template_shift[dst] = rms_template_shift[src];
  n_shift_template[dst] = n_shift_template[src];
  pair_user_distinct[dst] = pair_user_distinct[src];
  pair_examined[dst] = pair_examined[src];
  bw_templates_dont_overlap[dst] = bw_templates_dont_overlap[src];
  pair_visit_count[dst] = pair_visit_count[src];
}

void remove_cluster_pairs(int32_t k) {
  // Reads n_clusters; writes the eight pair arrays and n_bw_pairs.
  const int64_t n = n_clusters;
  if (n_bw_pairs == 0 || n < 2) return;
  const int64_t total = std::min<int64_t>(n * (n - 1) / 2, pair_capacity() - 1);
  // With n = 4 and k = 2, pairs 1, 4 and 5 go, pairs 2, 3 and 6 move to 1, 2 and 3, and n_bw_pairs
  // becomes 3. Slots 4 to 6 keep their old contents.
  int64_t from = 1, to = 1, removed = 0;
  for (int64_t a = 1; a < n && from <= total; ++a)
    for (int64_t b = a + 1; b <= n && from <= total; ++b, ++from) {
      if (a == k || b == k) {
        ++removed;
        continue;
      }
      // to never passes from, so copying forward overwrites no entry still to be read.
      if (to != from) move_pair_entry(from, to);
      ++to;
    }
  n_bw_pairs = int32_t(n * (n - 1) / 2 - removed);
}
