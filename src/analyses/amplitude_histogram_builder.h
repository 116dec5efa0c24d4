// The amplitude histogram builder: turns the analysis type chosen in the
// amplitude tool (raw samples, extrema, slopes, samples inside or outside
// events, a unit's interpolated waveform samples, deviations from its
// template, a synthetic test distribution) into amplitude_histogram, which
// the graph, the fits and the exports start from. Also the services it
// rests on: the active sample range of a channel, the event-free sample
// mask (the voltage record's marker row), the raw-sample histogram with its
// annotation restriction and excluded ranges, and the per-point sub-event
// graph of analysis type 13.
//
// Runs in the window thread; the sample scans use all processors when
// multi_threaded is on, with the same counts as a serial scan.
#pragma once

#include <cstdint>

// The spike window in samples around an event's alignment sample:
// trunc(template_window_start_ms · rate / 1000) .. trunc(end · rate / 1000).
void spike_window_samples(int32_t& window_start, int32_t& window_end);

// The samples of a channel without its leading and trailing runs of one
// value: the analyses visit first .. last − 1. k0 is the start of the
// varying part before the 3-sample margin (first = k0 + 3).
struct ActiveSampleRange {
  int32_t k0 = 2, first = 5, last = 0;
};
ActiveSampleRange find_active_sample_range(int32_t channel);
void find_active_sample_range(int32_t channel, int32_t& first, int32_t& last);

// Rewrites the marker row as the event-free mask: 1 where channel 1 is not
// flat at zero, 0 from event_time + 2·window_start to event_time +
// 2·window_end around every event (kept inside the record). ok false on an
// event-based or .ntt recording (nothing changes).
void mark_event_free_samples(int32_t window_start, int32_t window_end, bool& ok);

// Analysis types 1 and 10: samples every sample_step from the channel's
// active range, on the channel or on every channel (masked ones too).
void histogram_raw_samples(int32_t channel, bool all_channels, int32_t sample_step, int32_t& n_entered);

// Analysis type 10: clears the histogram; the LFP values themselves are not
// kept in memory, so a recording that brought LFP records gets a message
// saying so ("This LFP channel does not exist" for a channel above 10),
// and one without LFP records an empty histogram. all_channels (channels
// 1..10) changes nothing while no values are kept.
void histogram_lfp_samples(int32_t channel, bool all_channels);
// first = max(2, n_lfp_samples + 1) + 3 and second = 0 when n_lfp_samples > 0,
// else n_lfp_samples (no caller; the first argument is not used).
void lfp_sample_bounds(int32_t unused, int32_t& first, int32_t& second);

// Fills amplitude_histogram for ampdist_analysis_type; sets n_entered and,
// for a completed build, the occupied range (the lowest and highest
// non-empty bins; −2000..2000 when none). channel (in/out) is the channel
// argument of the type's rule.
void build_amplitude_histogram(int32_t unit, bool all_channels, int32_t& channel, int32_t& n_entered,
                               int32_t sample_step);

// The synthetic test distribution's seed (continues from build to build).
extern int32_t distribution_test_seed;

// Type 13: per-point counts of deviations beyond ±3 sigma (µV) of the
// unit's events from its template on channel, the events' subcluster labels
// (1 above, 2 below, 0 within, as at the window's last point), and their
// graph.
void plot_sub_event_distribution(float sigma, int32_t unit, int32_t channel);
