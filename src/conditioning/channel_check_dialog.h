// Pre-process > Channel check (and the toolbar's "Check channel integrity"):
// runs the channel integrity check (channel_check.h) and shows its result
// in the modal dialog "Channel Check" (resource 169): the problem list, the
// two deviations of a selected channel, a check box that masks or unmasks
// it (the check is refitted at once), and one of two graphs in the graph
// window (unit 51): every channel's net deviations, or the pair
// correlations against distance with the fitted curve. When a mask changed,
// closing offers to save the mask file and renews the display
// normalisation. Runs on the GUI thread.
// Reads and writes: channel_masked, channel_check_state, the graph state.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

constexpr int channel_check_dialog_id = 169;

// Settings of the dialog, reset at every opening.
extern bool check_show_channel_numbers;  // labels on the single-channel correlation graph
extern bool check_single_channel;        // the correlation graph shows one channel's pairs
extern int32_t check_view_channel;       // that channel

void channel_check_dialog();

// Shared steps of the callbacks.
void show_selected_channel_deviation(platform::Dialog& dlg);
void apply_problem_selection(platform::Dialog& dlg);
void redraw_channel_check_graph(platform::Dialog& dlg);
void draw_net_deviation_graph();
void draw_correlation_vs_distance();
// Exchanges the positions of channels a and b in channel_xy and runs the
// whole check again (cutoff, pair correlations, fit, evaluation, and on
// the dialog when one is given its list, deviations and graph); no control
// of the dialog calls it. Refused, with a run-log line and nothing
// changed, unless a and b are two different channels 1..n_channels; and
// with its reason while running work keeps the sorting state.
bool exchange_channels_and_recheck(platform::Dialog* dlg, int32_t a, int32_t b);
