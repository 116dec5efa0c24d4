// The HP spectrum dialog's test sines and saved spectra: "32 Hz test" and
// "1 KHz test" replace one channel with a sine of known frequency and
// amplitude, so the spectrogram's axis and scale can be checked against a
// known line; "save spectra" writes the mean 64-point amplitude spectra of
// event-free stretches (pspec_noise.dat) and of the detected events
// (pspec_spikes.dat) beside the recording.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dialog.h"

// The confirmation text of a test sine of f_hz at amplitude_uv on a channel.
std::string test_signal_prompt(bool one_khz, float amplitude_uv, int32_t channel);
// Replaces channel ch's samples 1..n_samples with
// trunc(sin(2 pi f j / rate) amplitude_uv / uv_per_bit) (kept within the
// 16-bit range). The caller holds the sorting state for writing; the two
// buttons take it after their question (refused, with the reason, while
// running work keeps it).
void write_test_sine(int32_t ch, double f_hz, float amplitude_uv);
void add_test_signal_32hz(platform::Dialog& d, int control, int event);
void add_test_signal_1khz(platform::Dialog& d, int control, int event);

struct SavedSpectra {
  std::array<float, 32> noise{}, spikes{};
  int32_t noise_segments = 0, noise_frames = 0, spike_frames = 0;
};
// The two mean spectra (A/D units), without writing the files. The run log
// gets the progress lines and, for the 100th noise frame of channel 1 and
// the 100th event frame when its event lies on channel 1, the frame's
// first 32 windowed samples after a line "signal" and its 32 amplitudes
// after a line "pspec", one value a line. False when the event-free
// samples cannot be marked (tetrode and event-based recordings).
bool compute_saved_spectra(SavedSpectra& out);
// One line of the files: F8.3, eight asterisks when too wide.
std::string f8_3(float v);
void save_spectra(platform::Dialog& d, int control, int event);
