// The interval and spike-height dependence tool (Review > ISI Height plot,
// development layout): how the height of a spike depends on the interval
// since the spike before it, within one unit (the second spike of a close
// pair in percent of the first) and across two units (the heights of unit
// B's spikes that first follow a spike of unit A, in percent of their
// mean). Intervals fall in 2 ms bins 1..50 (2..101 ms); a bin whose mean
// departs from 100 % with a t-test probability of at most 1/50 % (the 1 %
// level shared among the 50 bins) is marked '*'. The plot goes to window 51.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t isi_height_bins = 50;
constexpr int32_t max_isi_height_points = 10000;

// One analysis: the plotted points (x interval in ms, y height measure; at
// most 10,000, the last one overwritten by every further pair), the per-bin
// statistics of all pairs, the marks, and the most significant bin.
struct IsiHeightResult {
  std::vector<float> x, y;
  std::array<int32_t, isi_height_bins + 1> count{};  // bins 1..50
  std::array<float, isi_height_bins + 1> mean{}, sd{};
  std::array<char, isi_height_bins + 1> flags{};     // '*' or ' ' (entry 0 unused)
  int32_t k_best = 0;
  float p_best = 100.0f;  // percent
};

// Spike time of event i in whole ms (64-bit) for this tool: its record's
// time stamp on an event-based recording, the plain scale with one segment,
// else sample_time_ms.
int64_t isi_spike_time_ms(int32_t i);

// Within unit a, on its main channel (which becomes current_channel),
// each spike read from its own record (event_height_on). Pairs
// whose first spike has height 0 are left out.
void isi_height_within_unit(int32_t a, IsiHeightResult& r);
// Across units: for each spike of a, the first later spike of b within
// 100 ms (spikes of other units in between are passed over), its height on
// its own channel against the interval. The plotted heights are in percent
// of their mean (raw values kept when their sum is 0, with the run-log line
// "ysum=0"); the bins test each partner's height in percent of the mean of
// all partners' heights.
void isi_height_cross_unit(int32_t a, int32_t b, IsiHeightResult& r);

// The scatter plot, marks and axes in window 51 (280 × 240), titled; it
// shows the events of `units`.
void draw_isi_height_plot(const IsiHeightResult& r, const std::string& title, const std::vector<int32_t>& units);

void isi_height_dialog();
