// The display order of the channels from their positions: channel_order
// entry k is the channel shown at position k, the channels sorted by their
// projection on a direction in the electrode's plane.
#pragma once

// Writes channel_order 1..n_channels from channel_xy for a scan angle in
// degrees (0 orders by y, 90 by x; 1 by y with ties broken by x). Equal
// projections keep increasing channel number. Reads n_channels and
// channel_xy; entries beyond n_channels are left as they were.
void order_channels_by_position(float angle);
