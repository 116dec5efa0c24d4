// Storage of the Compare cluster pairs dialog's pair list.
#include "core/pair_match_list.h"

#include <algorithm>
#include <new>

// Holds the list as three parallel arrays that grow together and are freed together. Room has to
// be made before entries are written, and clearing gives the memory back, so the next build grows
// from nothing.
PairArray<float> pair_match_value;
PairArray<int32_t> pair_match_first;
PairArray<int32_t> pair_match_second;
int32_t n_pair_matches = 0;
int32_t pair_match_position = 0;

int64_t pair_match_capacity() { return pair_match_value.capacity(); }

bool ensure_pair_match_capacity(int64_t n) {
  if (n > max_bw_pairs) return false;
  int64_t cap = pair_match_capacity();
  if (n + 1 <= cap) return true;
  int64_t new_cap = std::min<int64_t>(max_bw_pairs + 1, std::max<int64_t>({n + 1, 2 * cap, 4096}));
  try {
    pair_match_value.resize_to(new_cap);
    pair_match_first.resize_to(new_cap);
    pair_match_second.resize_to(new_cap);
  } catch (const std::bad_alloc&) {
    // pair_match_value grows first and is the one pair_match_capacity asks, so it must shrink back
    // when a later array fails.
    pair_match_value.resize_to(cap);
    pair_match_first.resize_to(cap);
    pair_match_second.resize_to(cap);
    return false;
  }
  return true;
}

void clear_pair_match_list() {
  pair_match_value.release();
  pair_match_first.release();
  pair_match_second.release();
  n_pair_matches = 0;
  pair_match_position = 0;
}
