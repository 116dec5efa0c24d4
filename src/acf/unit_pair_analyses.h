// Analyses of the autocorrelation tool that compare every unit with every
// other one in the window thread: the similarity of two units' histograms
// against the distance between them or the sum of their spike widths;
// whether each unit resembles itself (early against late part of the
// recording) more than it resembles the others, with the counts written
// to "Correlation comparisons.dat"; and the similarity of every unit
// between recording epochs 1 and 2 beside that of pairs of units in the
// blank epoch. Each unit's histogram is built once per run and kept for
// all the pairs it joins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Result files of these analyses go to the folder of the recording in
// memory (the working folder when it has none).
std::string acf_result_file_path(const std::string& name);

// Graph set 1: one point per eligible pair a < b, y the similarity, x the
// distance between the units (option 1) or the sum of their spike widths
// in ms (option 2). At most one graph set of points; the rest are dropped
// with a run-log line. Returns the number of pairs plotted.
int32_t plot_cross_unit_correlation(int32_t x_option);

// The pair-counted autocorrelation of unit k in windows of twice the
// dialog's time window: acf_image rows and acf_count_image, bins 1..100,
// per ms of bin width with logarithmic bins, in per cent of each row with
// "normalise across time". Returns N, the last window holding a pair.
int32_t fill_pair_time_acf_image(int32_t k);

// One line of "Correlation comparisons.dat".
struct SelfCrossRecord {
  int32_t unit = 0, score = 0, compared = 0, n_spikes = 0;
};
std::string self_cross_record_line(const SelfCrossRecord& r);
// "Is Cs > Cd?": for each eligible unit the number of eligible partners
// whose whole-recording similarity exceeds the unit's early-against-late
// similarity. The early part ends with the window of the unit's middle
// spike (at most one window before its last); a unit with no pair in any
// window is skipped with a run-log line. The similarity is the correlation
// (match option 1) or the areal match (2); with any other option each
// comparison writes "invalid match option" to the run log and gives 0, so
// no partner scores. Writes the file (returned path empty when it could
// not be written) and returns the records.
std::vector<SelfCrossRecord> compare_self_and_cross_similarity(std::string* written_path = nullptr);

// Set 1: each unit with more than acf_min_spikes spikes in both epochs,
// its epoch 1 against its epoch 2; set 2: pairs of units within the blank
// epoch ("BL", epoch 2 first). Stops after set 1 with "Cannot locate a
// blank epoch" when neither epoch is blank.
void acf_epoch_similarity_all_units();
