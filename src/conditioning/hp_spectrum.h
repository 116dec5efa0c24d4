// View > HP spectrum (development layout): the spectrogram of the voltage
// record, one channel or the sum of all, in 500 successive frames of 512 to
// 4096 samples, drawn as a 500 x 550 intensity picture in graphics window
// unit 43, with a spike-rate trace, frequency ticks and a row of sleep-stage
// tags; "Graph" plots the picture's frequency profile. The dialog (resource
// 138) also carries the test sines and "save spectra"
// (spectrum_test_signals.h).
//
// The frames are transformed in parallel when multi_threaded is on; each
// column is summed over the channels in channel order by one thread, so
// the picture does not depend on the thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialog.h"

constexpr int hp_spectrum_dialog_id = 138;
constexpr int32_t spectrogram_columns = 500, spectrogram_rows = 550;

// spectrogram(c, r), c 1..500, r 1..550: row r holds bin r - 1 of the frame
// starting at spectrum_start_sample + (c - 1) trunc(spectrum_step).
// Kept after drawing (the Graph button reads it).
extern std::vector<float> spectrogram;
inline float& spectrogram_at(int32_t c, int32_t r) {
  return spectrogram[size_t(c - 1) * spectrogram_rows + size_t(r - 1)];
}
// The colour of each intensity level (0x00BBGGRR), from the viridis map.
extern uint32_t spectrum_colour_table[256];
void fill_spectrum_colour_table();

// The frame length of spectrum_fft_size_index (512, 1024, 2048, 4096).
int32_t spectrum_frame_length();
// Fills spectrogram from the settings and the record (no drawing).
void compute_spectrogram();
// The intensity level 0..255 of an entry, given the largest entry m.
int32_t spectrum_level(float value, float m, float gamma);
// Computes and draws the picture into a width x height page and shows it
// in window unit 43.
void compute_hp_spectrum(int32_t width, int32_t height);
// The spike-rate overlay: per column, the events of spectrum_unit (or of
// every unit) within a step of the column's first sample.
void spike_rate_counts(std::vector<int32_t>& counts);
void draw_spike_rate_trace();

// The menu command.
void hp_spectrum_dialog();
// Reads every control and redraws (spins 1036, 1049, trackbars 1000, 1021,
// 1061, check boxes 1072, 1133, 1135, 1074).
void spectrum_settings_changed(platform::Dialog& d, int control, int event);
// Spin 1007: the step (10 x its position), then as above.
void spectrum_step_changed(platform::Dialog& d, int control, int event);
// Reads the controls into the settings and shows start time and stage
// (without drawing).
void read_spectrum_controls(platform::Dialog& d);
// "Graph": the frequency profile of the picture (rows 1..200 summed over
// the columns) in the graph window, and shown in unit 43 too, on a page of
// 600 x 400 pixels with axes 4.5 (frequency) and profile_y_axis_length
// (power) units long.
constexpr float profile_y_axis_length = 3.0f;
void graph_spectrum_profile(platform::Dialog& d, int control, int event);
// The graph of a spectrum given as values (no command calls it; the profile
// above is drawn through it): value r (from 0) at r x hz_per_bin Hz as one
// line ("Frequency (Hz)" against "Power") on a 600 x 400 page in the graph
// window. False, after the run-log line "Failed check " with the layout's
// three flags, when the page cannot be laid out.
bool graph_spectrum(const std::vector<float>& spectrum, float hz_per_bin);
