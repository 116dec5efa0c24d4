// A diagnostic of the merge-or-split judge (Review > Test decisions, in the
// development menus): every cluster pair that shares a template channel is
// clustered as one pool and judged, without changing any cluster, and the
// pair's status-list values and measures go to nnd_merge1.dat (the judge
// would merge) or nnd_split1.dat (it would split) in the current folder, so
// that the two groups can be compared when the thresholds are tuned.
#pragma once

#include <cstdint>
#include <string>

// The header line both files start with.
std::string test_decision_header();
// One pair's line: a, b, the pair's overlap, correlation and shift (pair k),
// rms template difference, union and shared channel counts, distance,
// distinct flag, diag (0 merge, 1 split).
std::string test_decision_line(int32_t a, int32_t b, int32_t k, bool split);

// The menu command: writes both files in `folder` (empty: the current
// folder), each under a temporary name renamed into place when complete.
// False (and a run-log line) when a file cannot be written; false, with
// the reason, while running work keeps the sorting state.
bool test_decisions(const std::string& folder = "");
