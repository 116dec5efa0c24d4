// The shared state of the autocorrelation-versus-time tool: the settings
// of its dialog "Autocorrelation vs time" (one variable per setting, kept
// for the whole run, no file holds them), the working state that every
// analysis of the tool reads and overwrites (the image rows of the unit
// shown, the bin range in use, the window spike counts, the spike count of
// each unit when the dialog opened) and the accumulators of the "All sets"
// batch analyses.
//
// Histograms of the tool have 301 single-precision bins numbered
// -100..200; only bins 0..acf_last_bin are ever filled. The bin range
// int(300 / w) of a logarithmic bin width w is held at bin 200, so widths
// below 1.5 hundredths of a decade cover intervals up to 10^(2w) ms only
// (see acf_last_bin_for).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// ------------------------------------------------------------ settings
extern bool acf_interval_mode;          // radio "interval distribution" (else autocorrelation)
extern bool acf_log_bins;               // check "log scaling" of the histogram bins
extern float acf_bin_width_ms;          // linear bin width, ms
extern float acf_log_bin_width;         // logarithmic bin width, hundredths of a decade
extern float acf_time_window;           // seconds per image column
extern bool acf_normalise_across_time;  // rate scaling of the image rows
extern bool acf_normalise_spike_count;  // stored only
extern bool acf_normalise_functions;    // histograms scaled to unit sum
extern bool acf_limit_min_spikes;
extern int32_t acf_min_spikes;
extern bool acf_limit_pair_distance;
extern int32_t acf_max_pair_distance;  // µm
extern bool acf_limit_snr;
extern float acf_min_snr;
extern int32_t acf_match_option;  // 1 correlation, 2 areal match, 3 smoothed r
extern bool acf_block_enabled;    // check "Exclude: from"
extern float acf_block_begin, acf_block_end;  // minutes
extern bool acf_show_smooth_curve, acf_show_error_estimates;
extern bool acf_log_scaling;  // logarithmic grey levels of the image
extern int32_t acf_sg_order, acf_sg_size;
extern float asp_egain;
extern float acf_gamma, acf_gain;
extern float acf_sigma, sigma_upper, sigma_lower;
extern int32_t acf_analyse_choice;   // 1..11
extern int32_t acf_all_sets_choice;  // 1..9
extern std::array<int32_t, 4> acf_selection_rect;

// Smallest logarithmic bin width the tool works with (just below the
// bin-width control's first position, 3 x 1.1^-19 = 0.4905), and the
// largest bin number that any histogram, image row or graph set of the
// tool holds.
constexpr float acf_min_log_bin_width = 0.48f;
constexpr int32_t acf_max_last_bin = 200;
// The last bin that the section plot and the epoch and block pair plots
// draw (those below 1000 ms among bins up to it).
constexpr int32_t acf_pair_plot_last_bin = 100;
// The width held within its lower limit (NaN and widths below the limit
// give the limit).
float acf_checked_log_bin_width(float w);
// The last bin of the bin range: int(300 / w) at the checked width, at
// most acf_max_last_bin.
int32_t acf_last_bin_for(float w);

// ------------------------------------------------------------ histograms
constexpr int32_t acf_low_bin = -100;
constexpr int32_t acf_high_bin = 200;
constexpr int32_t acf_n_bins = acf_high_bin - acf_low_bin + 1;  // 301

// A histogram of the tool, indexed by bin number -100..200.
template <class T>
struct AcfBins {
  std::array<T, acf_n_bins> v{};
  T& operator()(int32_t b) { return v[std::size_t(b - acf_low_bin)]; }
  const T& operator()(int32_t b) const { return v[std::size_t(b - acf_low_bin)]; }
  void clear() { v.fill(T{}); }
};
using AcfHistogram = AcfBins<float>;
using AcfIntHistogram = AcfBins<int32_t>;

// ------------------------------------------------------------ working state
constexpr int32_t acf_max_windows = 1000;
constexpr int32_t acf_count_bins = 100;

// One 301-value row per time window 1..1000 of the unit shown (1.2 MB,
// allocated on first use). Use acf_image_at.
extern std::vector<float> acf_image;
float& acf_image_at(int32_t bin, int32_t window);
// Every value 0 (allocating the rows when needed).
void clear_acf_image();
// Spikes behind each row, windows 1..1000 (entry 0 unused).
extern std::array<int32_t, acf_max_windows + 1> acf_window_n_spikes;
// Intervals of bin 1..100 in window 1..1000 (interval distributions).
extern std::vector<int32_t> acf_count_image;
int32_t& acf_count_image_at(int32_t bin, int32_t window);
void clear_acf_count_image();

extern int32_t acf_first_bin, acf_last_bin;  // bin range in use
// Whether the window-thread histogram applies its rate normalisation
// (true except while image rows are filled).
extern bool acf_hist_normalise;
extern int32_t acf_last_n_spikes;  // earlier spikes of the last histogram
// Each unit's event count when the dialog opened, entries 0..n_clusters
// (entry 0 is 0). Read through acf_unit_spike_count_of.
extern std::vector<int32_t> acf_unit_spike_count;
int32_t acf_unit_spike_count_of(int32_t k);  // 0 outside the table
void fill_acf_unit_spike_counts();

// ------------------------------------------------------------ All sets
// The collected functions of the Levels and principal-component analyses
// (and the batch runs over them): up to 1000 entries of up to 200 values,
// entry e holding value v at all_sets_values[(e - 1) x 200 + v - 1].
// all_sets_n_values counts the entries in use, all_sets_units[e] (1..1000)
// is the collection an entry came from, all_sets_n_units the number of
// collections made (each Levels or principal-component run is one).
// all_sets_file_index is the file counter of the peak exports.
constexpr int32_t max_all_sets_values = 200000;
constexpr int32_t max_all_sets_units = 1000;
constexpr int32_t all_sets_entry_values = 200;
extern int32_t all_sets_file_index;
extern int32_t all_sets_n_values;
// 200,000 values and the 1000-entry collection list; empty until an
// analysis fills them.
extern std::vector<float> all_sets_values;
extern std::vector<int32_t> all_sets_units;
extern int32_t all_sets_n_units;
// Value v (1..200) of entry e (1..1000), the table allocated when needed.
float& all_sets_value_at(int32_t v, int32_t e);
// Collection number of entry e (1..1000), the list allocated when needed.
int32_t& all_sets_entry_collection(int32_t e);
// Every entry emptied and zeroed, the collection count back to 0 (the
// file counter is left alone).
void empty_all_sets_collection();
void clear_all_sets();

// The start-up values of every setting and an empty working state.
void reset_acf_state();
