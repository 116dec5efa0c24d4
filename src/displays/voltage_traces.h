// Drawing of the voltage record window (unit 30): one trace per visible
// channel with the event overlays, the millisecond grid, the scale bars and
// the labels, or, in the read-out mode, only the line that gives the
// voltage, channel, time and sample under the pointer; and the grey-scale
// view that shows every channel as a band of grey levels. The caller opens
// the window and sizes the off-screen image to it first (redraw_voltage_record).
//
// Reads the voltage display settings, the recording model, the event list
// and the clusters' centre channels; writes voltage_event_lead and
// voltage_first_channel. Samples outside the record (before its spare
// margin or after its last sample) are drawn as 0, whatever the scale and
// window width. Draws of this window are serialised with each other.
#pragma once

#include <cstdint>

// Draws the record (readout_only false: first_event = the first event
// marked, 0 when none, n_shown = how many) or only the read-out line for
// the pointer at mouse_x, mouse_y (readout_only true; outputs 0). Nothing
// happens while no recording is loaded.
void draw_voltage_traces(int32_t& first_event, int32_t& n_shown, bool readout_only);
// The grey-scale view of every channel, with event marks.
void draw_voltage_grey_scale(int32_t& first_event, int32_t& n_shown);

// What the read-out shows for the pointer at mouse_x, mouse_y: the trace
// point nearest in height among the columns within one time-scale step of
// the pointer; found when it lies less than 4 pixels away.
struct VoltageReadout {
  bool found = false;
  int32_t distance = 1000;   // pixels
  int32_t x = 0;             // column of the point
  int32_t channel = 0;
  int32_t value = 0;         // A/D units
  float microvolts = 0.0f;   // rounded to one decimal
  float minutes = 0.0f;
  int32_t index = 0;         // sample
};
VoltageReadout voltage_readout();
// The read-out's time of sample n of channel c, in minutes: on an
// event-based recording the time stamp of the record whose slot holds the
// sample (record 1 for the lead's last slot's worth of samples), from its
// whole ms in 64 bits; otherwise the sample's time at the sampling rate.
float voltage_readout_minutes(int32_t n, int32_t c);

// Sets voltage_first_channel to the first display row whose baseline lies
// at least half a spacing plus 11 pixels below the top; unchanged when
// every row lies above.
void find_first_visible_channel();

// Left margin of the traces: 16 pixels, 24 from 100 channels on.
int32_t voltage_left_margin();
// Baseline y of display row r (first visible row f), with the gaps between
// tetrodes of a tetrode recording.
int32_t voltage_row_y(int32_t r, int32_t f);
// The display row that shows channel c (its position in channel_order), 0
// when none.
int32_t display_row_of_channel(int32_t c);

// The value drawn for pixel column k (counted from the left margin) of
// channel c, in A/D units: the stored sample at time scale 1.0, otherwise
// the interpolated one; 0 outside the record.
int32_t voltage_column_value(int32_t c, int32_t k);
