// The voltage record window (unit 30) as the rest of the program sees it:
// the redraw every stage calls after changing the recording, the events or
// the clusters; the first picture of a freshly read or closed recording;
// the start position and voltage scale a reader chooses; and the window's
// mouse handlers (drag to pan, pointer read-out, button-up read-out,
// double click for the Voltage Waveform Display dialog).
#pragma once

#include <cstdint>

// Redraws unit 30 when it is open (never opens it): re-opens it at
// voltage_win_width x voltage_win_height, sizes the image and draws traces
// or the grey-scale view. Any thread.
void redraw_voltage_record();
// Shows the recording from display row 1 in waveform mode, opening the
// window (after reading or closing a recording).
void show_voltage_record();
// voltage_display_scale from the mean noise of the unmasked channels, so
// that 20/1.2 times the mean noise spans one channel spacing.
void mean_channel_noise();
// voltage_display_start at the first sample (in steps of 100 from 505)
// where one of three channels leaves its value at sample 500.
void find_voltage_display_start();

// Draws into unit 30 with the current settings (the window must be open):
// makes it the drawing target, sizes the image when needed, draws traces or
// grey scale; returns the first event marked and the number of marks.
void draw_voltage_window(int32_t& first_event, int32_t& n_shown);

// Draws unit 30 after its view moved (the wheel): at once unless running
// work may reallocate what it draws, else as soon as the state is free.
void browse_voltage_window();

// Mouse handlers of unit 30.
void voltage_window_button_up(int unit, int event, int key_state, int x, int y);
void voltage_record_drag(int unit, int event, int key_state, int x, int y);
void voltage_record_pointer_move(int unit, int event, int key_state, int x, int y);
// Puts the handlers above, the dialog, the title and the redraw into the
// window hooks, the rescale and redraw after filtering into the
// conditioning hooks, and the first view of a recording into the reader's
// completion steps. Start-up calls it.
void install_voltage_window_hooks();
