// Values of the "Autocorrelation vs time" dialog and the results of its
// "All sets" analyses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

extern float acf_time_window;      // seconds
extern float acf_log_bin_width;
extern int32_t acf_analyse_choice;
extern int32_t acf_all_sets_choice;
extern float acf_sigma, sigma_upper, sigma_lower;
extern bool acf_normalise_functions, acf_log_scaling, acf_show_smooth_curve;
extern int32_t acf_min_unit_events;
extern int32_t acf_pair_limit;
extern float acf_min_snr;
extern float acf_block_begin, acf_block_end;  // minutes
extern std::array<int32_t, 4> acf_selection_rect;

constexpr int32_t max_all_sets_values = 200000;
constexpr int32_t max_all_sets_units = 1000;
// 200,000 values and the 1000-entry unit list of the All sets analyses;
// empty (all 0) until an analysis fills them.
extern std::vector<float> all_sets_values;
extern std::vector<int32_t> all_sets_units;
extern int32_t all_sets_n_units;
void clear_all_sets();
