// The "Levels" analysis of the autocorrelation tool: every eligible unit of
// the recording in memory as one point of a scatter graph, x the area of
// its autocorrelation histogram over intervals up to 10 ms, y the area over
// the longer intervals. Units firing in bursts stand apart from the rest.
// Each run adds one graph set (coloured point by point by unit number) and
// keeps the earlier ones, so that several recordings can be compared in one
// picture; "Reset all" and the batch runs start the set count again.
#pragma once

#include <cstdint>
#include <vector>

// One unit's two areas, as the last run computed them.
struct AcfLevelsEntry {
  int32_t unit = 0;
  int32_t collection = 0;  // the run's graph set number
  float below_10ms = 0.0f;
  float above_10ms = 0.0f;
};
// The last run's units. Kept apart from the collected functions of the
// principal-component analysis, which a Levels run empties.
extern std::vector<AcfLevelsEntry> acf_levels_table;

// The bin that holds 10 ms on logarithmic bins of width w (hundredths of a
// decade): int(100 / w) at the checked width.
int32_t acf_levels_10ms_bin(float w);

// One run: the next collection number s (all_sets_n_units + 1) becomes
// graph set s, drawn with the sets before it. Returns s, or 0 when the
// graph has no room for another set (a message says so and nothing
// changes). At most 1000 units are taken, with a run-log line when more
// are eligible.
int32_t acf_levels_analysis();
