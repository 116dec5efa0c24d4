// The unit histogram of the autocorrelation tool, on which every analysis
// of the tool rests: the histogram of the intervals from each spike of a
// unit to every later spike up to 2000 ms (the autocorrelation), or to its
// next spike only (the interval histogram), restricted to spikes in a
// half-open range of samples of the tool's clock (acf_unit_events.h: the
// records' time stamps on an event-based recording) and, optionally,
// outside or inside the time block; counted per millisecond of interval and, when asked, scaled
// against the spike rate so that a train firing at random gives about 1.
// With it go the unit limits of the dialog (spike count, S/N, distance of
// a pair) and the block test.
//
// The computing routines take their settings as an AcfParams copy and
// their spikes as an AcfUnitEvents list and write only their own outputs,
// so worker threads may run them side by side; get_unit_acf and
// asp_get_interval_hist are the window-thread forms that read the settings
// now, take the cached list of the unit and leave the bin range and the
// spike count in the tool's shared state.
#pragma once

#include <cstdint>

#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"

// The settings a histogram reads, copied at the start of an operation.
struct AcfParams {
  bool interval_mode = false;
  bool log_bins = true;
  float bin_width_ms = 10.0f;
  float log_bin_width = 4.3923f;  // already checked (at least 3.0)
  bool hist_normalise = true;
  bool normalise_functions = false;
  bool block_enabled = false;
  float block_begin = 0.0f, block_end = 600.0f;  // minutes
  int32_t sampling_frequency = 1;
};
AcfParams acf_params_now();

// What one histogram call found.
struct AcfCounts {
  int32_t first_bin = 0;
  int32_t last_bin = 0;
  int32_t n_spikes = 0;  // spikes taken as the earlier spike of a pair
};

// Block modes.
constexpr int32_t acf_all_spikes = 0;
constexpr int32_t acf_outside_block = 1;
constexpr int32_t acf_inside_block = 2;

// Bin of an interval dt (ms): linear, trunc(|dt / bin width|); logarithmic,
// floor(100 log10|dt| / w) with the quotient rounded to single precision.
// A zero interval on logarithmic bins has no bin: acf_no_bin.
constexpr int32_t acf_no_bin = -1000000;
int32_t acf_interval_bin(double dt, const AcfParams& p);
// Width in ms of bin b: the linear width, or 10^((b+1)w/100) - 10^(bw/100).
float acf_bin_width_of(int32_t b, const AcfParams& p);

// The block mode of the analyses over the whole recording that honour the
// "Exclude: from" box: mode 1 (the time block left out) when it is
// ticked, mode 0 (every spike) otherwise.
int32_t acf_ticked_block_mode();

// Whether clock sample t lies in the block: begin <= t / (fs x 60) < end,
// single precision.
bool acf_time_in_block(int32_t t, const AcfParams& p);
bool acf_time_in_block(int32_t t);

// The histogram of list u over spikes first <= t < last with the block
// mode; in interval mode the interval histogram (below). ih, when given,
// receives the per-ms values truncated toward zero, before any rate
// scaling. Results are the same whether or not u is in time order; a list
// in time order skips straight to the range.
// counts, when given, receives the raw number of pairs (intervals) per bin.
AcfCounts unit_acf(const AcfUnitEvents& u, const AcfParams& p, AcfHistogram& h, AcfIntHistogram* ih,
                   int32_t first, int32_t last, int32_t block_mode, AcfHistogram* counts = nullptr);
// The interval histogram: intervals from each spike to the next one in the
// list, per ms, always rate-scaled (1000 T / N^2 with T the seconds of
// [first, last] outside the block) and, with normalise_functions, to unit
// sum. Block mode 0 leaves the block out only when block_enabled is on.
AcfCounts unit_interval_hist(const AcfUnitEvents& u, const AcfParams& p, AcfHistogram& h,
                             AcfIntHistogram* ih, int32_t first, int32_t last, int32_t block_mode,
                             AcfHistogram* counts = nullptr);

// Window-thread forms on the settings now and the cached list of unit k:
// they set acf_first_bin and acf_last_bin; get_unit_acf also sets
// acf_last_n_spikes in autocorrelation mode.
AcfCounts get_unit_acf(int32_t k, AcfHistogram& h, AcfIntHistogram& ih, int32_t first, int32_t last,
                       int32_t block_mode);
AcfCounts asp_get_interval_hist(int32_t k, AcfHistogram& h, int32_t first, int32_t last);

// Unit limits of the dialog. A unit passes with at least acf_min_spikes
// spikes (when limited) and an S/N above acf_min_snr (when limited).
bool acf_unit_eligible(int32_t k);
// Both units' spike counts, then the distance (equal passes), then both
// S/N ratios, stopping at the first failure.
bool acf_pair_eligible(int32_t a, int32_t b);
// Units 1..n_clusters that pass.
int32_t count_eligible_units();
