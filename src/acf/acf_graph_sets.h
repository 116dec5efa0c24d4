// The autocorrelation tool's curves on the graph page: "Add" puts the
// current unit's whole-recording histogram on the page (optionally with
// its smoothed curve and peak markers), "Delete" drops the set added
// last, "Reset" empties the page, "Sav-Gol" adds the Savitzky-Golay
// smoothed histogram; "Reset all" empties the All sets accumulators. With
// them go the conventions every histogram plot of the tool shares: the
// style of a set by its number, the unit legend and the histogram page.
#pragma once

#include <cstdint>
#include <string>

// "Unit " and the unit number in 3 characters.
std::string acf_unit_legend(int32_t k);
// Symbol type and colours of set s (1..6; sets 7..10 keep theirs).
void set_acf_set_style(int32_t s);
// Titles of both axes (their lengths with them) and the tool's 6 x 5 axes.
void set_acf_graph_titles(const std::string& x_title, const std::string& y_title);
// "Interval (ms)" against "Normalised count", logarithmic x, 6 x 5.
void set_acf_histogram_page();
// The sets as points on linear, autoscaled axes without error bars under
// the two titles, laid out and drawn ("Failed check" reported).
bool draw_acf_point_page(const std::string& x_title, const std::string& y_title);
// layout_graph, then draw_graph(800, 600) when it succeeds; otherwise,
// when `report`, the run-log line "Failed check" and the three flags.
bool lay_out_and_draw_acf_graph(bool report);

void add_acf_graph_set();
void delete_last_graph_set();
void reset_graph_sets();
void reset_all_sets();
// Points of set s (1..10) zeroed; other numbers change nothing.
void clear_graph_set(int32_t s);
// A set of unit k's histogram over the image sections a..b that the
// selection rectangle spans (pixel columns x1 and x2).
void add_interval_graph_data_set(int32_t k);
void add_savgol_smoothed_acf();
