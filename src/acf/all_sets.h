// The "All sets" batch of the autocorrelation tool: one analysis run over
// a fixed list of data sets (a recording and its work file each), loaded
// into memory one after another. The folder and the data sets come from
// the text file acf_all_sets.txt in the program folder:
//
//     # comment
//     folder /data/sets
//     set R1 - m065_PFC.tsf | R1 - m065_PFC.wrk
//     set R2 - m065_TEO.tsf | R2 - m065_TEO.wrk
//
// one `set` line per data set (at most nine), the recording and its work
// file separated by " | "; names that are not absolute are taken in the
// folder, and result files go to the folder. The process's working folder
// is never changed. A data set whose recording or work file cannot be read
// is skipped with a run-log line. Replacing the recording in memory is
// confirmed first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int32_t all_sets_max_data_sets = 9;
inline constexpr const char* all_sets_config_file = "acf_all_sets.txt";

struct AllSetsDataSet {
  std::string recording, work_file;  // absolute
};
struct AllSetsConfig {
  std::string folder;
  std::vector<AllSetsDataSet> sets;
};
// Reads the configuration; false with the reason (file, line) otherwise.
bool read_all_sets_config(const std::string& path, AllSetsConfig& config, std::string& error);

// How the batch loads a data set: open the recording (true when one is in
// memory afterwards) and read the work file onto it (ok, declined).
// Start-up installs the program's own routines (install_acf_hooks); tests
// load their data sets in their place.
struct AllSetsSteps {
  std::function<bool(const std::string& path)> open_recording;
  std::function<void(const std::string& path, bool& ok, bool& declined)> read_work_file;
  // The units' S/N (cluster_snr) of the data set loaded.
  std::function<void()> compute_cluster_snrs;
};
extern AllSetsSteps all_sets_steps;

// The frame: for each data set that loads, `analyse(s)` on its units, with
// the sorting state held from the units' S/N values to the current unit
// given back (a data set whose state running work keeps is skipped with
// the reason).
// False when the user declines to replace the recording in memory;
// `prepare`, when given, runs once the batch goes ahead, before the first
// data set is loaded.
bool run_all_sets(const AllSetsConfig& config, bool compute_duration, const std::function<void(int32_t s)>& analyse,
                  const std::function<void()>& prepare = {});

// The batch analyses, entry `choice` (1..9) of the list beside the "All
// sets" button; the configuration is read from the program folder.
// log_pca is the dialog's "log PCA" box, read by entry 5.
void acf_all_sets_analysis(int32_t choice, bool log_pca = false);
// Entry 6: the valid peaks of every eligible unit's smoothed curve, one
// line each in all_peaks.dat after a 56-character header. Returns the lines.
int32_t acf_peak_data_all_sets(const AllSetsConfig& config);
inline constexpr const char* all_peaks_header = "file  unit     nspikes    tmsec   height   sharp    peak";
// Entry 7: every unit above the S/N limit, chi2 against spike count.
void acf_all_sets_chi2_poisson(const AllSetsConfig& config);
// Entry 8: as 7, then every unit made Poisson and tested again into set
// 2; each data set's own spike times are put back afterwards.
void acf_all_sets_poisson_control(const AllSetsConfig& config);
// Entry 9: the whole-recording histogram of every eligible unit as rows of
// little-endian 4-byte reals in All_ACF_functions.bin. Returns the rows.
int32_t acf_all_sets_export_acfs(const AllSetsConfig& config);
// The test of the units in memory into graph set p (1 or 2) for data set
// d: x the unit's spike count, y its chi2 value; set 1's point values are
// 10000 d + unit.
void plot_units_poisson_chi2(int32_t p, int32_t d);
