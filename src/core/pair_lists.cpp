// Storage of the cluster-pair status lists, allocated on demand.
#include "core/pair_lists.h"

#include <algorithm>
#include <new>

PairArray<float> pair_correlation;
PairArray<float> pair_overlap;
PairArray<float> rms_template_shift;
PairArray<int32_t> n_shift_template;
PairArray<bool> pair_user_distinct;
PairArray<bool> pair_examined;
PairArray<bool> bw_templates_dont_overlap;
PairArray<int32_t> pair_visit_count;
int32_t n_bw_pairs = 0;

int64_t pair_capacity() { return pair_correlation.capacity(); }

bool ensure_pair_capacity(int64_t n) {
  if (n > max_bw_pairs) return false;
  int64_t cap = pair_capacity();
  if (n + 1 <= cap) return true;
  int64_t new_cap = std::min<int64_t>(max_bw_pairs + 1, std::max<int64_t>({n + 1, 2 * cap, 4096}));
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
