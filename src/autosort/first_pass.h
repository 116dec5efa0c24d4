// Two stages of the autosort run. The first pass breaks the initial
// one-per-channel clusters down: every unsettled cluster is split by the
// clustering engine, sweep after sweep, until a whole sweep leaves every
// cluster settled; clusters that fall below the minimum size are deleted
// on the way. The pair stage then works through the cluster pairs that are
// not yet distinct, always the most overlapping first, merging and
// re-splitting each (at most four times per pair).
//
// Both run in the autosort worker and report in the Autosort dialog.
#pragma once

#include <cstdint>

void autosort_first_pass(int64_t t0);

// The candidate of the pair stage: the pair with the largest overlap among
// the pairs that are not distinct and were visited fewer than four times
// (the first in pair order on ties; overlaps at or below 0 never chosen);
// left = the number of candidates. 0 when none is chosen.
int32_t choose_overlapping_pair(int32_t& left);

void autosort_pair_stage(int64_t t0, int32_t progress_start, int32_t progress_end);
