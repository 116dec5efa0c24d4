// Gives back the memory of the eight pair arrays (capacity 0), as a
// program that has sorted nothing holds them: a test of what happens when
// they must grow starts from here.
#pragma once

#include "core/pair_lists.h"

inline void release_pair_arrays() {
  n_bw_pairs = 0;
  for (auto* a : {&pair_correlation, &pair_overlap, &rms_template_shift}) a->release();
  n_shift_template.release();
  pair_user_distinct.release();
  pair_examined.release();
  bw_templates_dont_overlap.release();
  pair_visit_count.release();
}
