// Small services that every display shares: the cluster colour table and
// the colour of a cluster number or subcluster label, the rounding of a
// data range to axis limits, the L-shaped 0.5 ms / 100 µV scale bar with
// its labels, window and frame titles, and the refresh of the
// principal-component window after a preference changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "displays/frame_title.h"

constexpr int32_t cluster_colour_table_size = 4000;
// The six channel intensities the table mixes.
constexpr std::array<int32_t, 6> cluster_colour_levels{0, 60, 110, 150, 200, 255};

// Colour of cluster k (1..4000), 0x00BBGGRR; built on first use, the same
// in every run.
int32_t cluster_colour(int32_t k);
// The whole table (entry 0 unused), built if needed.
const std::array<int32_t, cluster_colour_table_size + 1>& cluster_colour_table();
// Builds the table into t: the same on every thread and in every run,
// whatever the calling thread has drawn before; the thread's generator
// state is as it was afterwards.
void make_cluster_colour_table(std::array<int32_t, cluster_colour_table_size + 1>& t);

// Cluster k's colour as the current colour of the window and of the image;
// 0 white; outside 1..max_clusters nothing changes.
void set_cluster_number_colour(int32_t k);
// Image colour for a subcluster label or cluster number: 0 white, 1..9
// subcluster_colours, 100 the delete colour, others the table entry (then
// also the window colour) when k <= max_clusters.
void set_cluster_plot_colour(int32_t k);

// Rounds lower..upper (upper >= lower) to axis limits and a tick step.
void nice_axis_limits(float& upper, float& lower, float& step, float& first_tick);

// The L-shaped scale bar into the image, 16 pixels above the bottom of a
// window of the given height with its upright at x = left; its labels on
// the window afterwards.
void draw_scale_bars(int32_t width, int32_t height, int32_t left = 15);
void draw_scale_bar_labels(int32_t width, int32_t height, int32_t left = 15);

void set_window_title(int32_t unit, const std::string& text);

// Redraws the principal-component window (unit 49) for the current
// cluster when it is open and the autosort pair stage is not running.
void redraw_pc_window_if_open();
// Installed at start-up: the redraw by the cluster views (review), the
// test of the pair stage by autosort.
extern std::function<void()> redraw_current_cluster_pcs_hook;
extern std::function<bool()> autosort_pair_stage_active_hook;
