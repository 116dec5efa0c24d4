// Synthetic spike trains and Poisson tests of the autocorrelation tool:
// "Gamma" replaces the current unit's spike times by a gamma-process train
// of its rate, "Make Poisson" by a Poisson train; the Poisson test scores
// how far each unit's rate-scaled autocorrelation lies from the flat value
// 1 of a Poisson train, in units of its scatter across time windows;
// "Poisson variance" shows how much the histogram of Poisson trains with
// the unit's spike count scatters by chance.
//
// The trains reuse the unit's own entries of the event list (each keeps
// its channel and other values and receives a new time); events left over
// leave the unit. The event list is put back in time order afterwards, so
// that every reader that walks it in time order still may.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The 32-bit congruential generator x <- 1664525 x + 1013904223 (mod 2^32);
// the result is the low 23 bits of the new state as the fraction of a real
// in [1, 2), minus 1: [0, 1) in steps of 2^-23.
float lcg32_random(int32_t& state);

// The millisecond clock the Poisson trains are seeded from (replaceable in
// tests); the seed is -|clock|.
extern std::function<int64_t()> acf_clock_ms;

// Stable sort of the whole event list by sample index and offset; false
// (nothing changed) when memory for the permutation cannot be had.
bool sort_event_list_by_time();

// The confirmation "This will overwrite the spike times for unit" with
// the unit number in 6 characters and "!", caption "Are you sure?"; true on
// Yes.
bool confirm_overwrite_spike_times(int32_t k);

// On an event-based recording a spike's time is its waveform record's
// time stamp: an event given a new time would sit on no record (or on
// another event's), so Gamma and Make Poisson are refused there with the
// run-log line acf_fixed_spike_times_line and change nothing. True when
// refused. Poisson variance, whose trains stay out of the event list, runs.
inline constexpr const char* acf_fixed_spike_times_line =
    "Not available for event-based recordings: a spike's time is its waveform record's time stamp and cannot be "
    "moved";
bool acf_refuse_new_spike_times();

// "Gamma": a train of order acf_sg_order (1..12) at the current unit's
// rate; at most 100,000 spikes; asks first.
void make_unit_gamma();
// The order-k gamma train's sample times for n spikes over the recording
// (recording_duration minutes, acf_n_samples() samples), starting from the
// counter given; at most
// `cap` times are kept. Deterministic: the generator starts at -23439.
std::vector<int32_t> gamma_train_samples(int32_t order, int32_t n, int32_t cap, int32_t& counter);
extern int32_t gamma_event_counter;

// "Make Poisson" on current_cluster at the rate of its spike count when
// the dialog opened. From the button it asks first and writes the seed and
// the closing line; from a batch it works silently. Returns the unit's
// spikes afterwards (-1 when declined, or refused while running work keeps
// the sorting state). Gamma and Make Poisson hold the sorting state from
// the first new time to the list's new order, so that a save never holds
// times of one order and clusters of another.
int32_t make_unit_poisson(bool from_button);
// Poisson times (samples from 0, with fractions) at `rate` per sample up
// to acf_n_samples() - 100, at most `cap` of them, from the 64-bit Mersenne
// Twister as it stands.
std::vector<double> poisson_train_samples(double rate, int32_t cap);

// The Poisson test of every unit whose S/N is above acf_min_snr: units and
// their chi2 values (mean over bins F..L of ((H - 1) / sigma)^2, sigma from
// the scatter across windows; NaN when fewer than two windows or no bin
// has an error). With report = 1 "Unit <k> looks Poisson <chi2>" for
// values below 1. acf_image is left with the last unit's rows.
void test_units_poisson(std::vector<int32_t>& units, std::vector<float>& values, int32_t& n_tested, int32_t report);
// The chi2 value of one unit (fills acf_image with its rows).
float unit_poisson_chi2(int32_t k);
// The Analyse item "Are units Poisson?": the test with reporting and the
// values against the units' spike counts appended to graph set 1.
void analyse_units_poisson();
// The chi2 page shared by "Are units Poisson?" and the All sets chi2
// batches: "# of spikes" against "Chi2" on log-log axes, the legend at
// (5.0, 6.2), set 1 as blue points, set 2 in colour 6, no error bars (the
// point values hold unit numbers).
void set_acf_chi2_page();

// "Poisson variance": 100 Poisson trains with the current unit's spike
// count; per bin their mean, 1 + SD and 1 + sqrt(C)/C (C the mean pair
// count) as graph sets 1..3. The unit's own events are not touched.
void estimate_poisson_variance();
