// The amplitude tool's tools that act on the voltage record rather than on
// the histogram: the sample autocorrelation of a channel, a
// Kolmogorov-Smirnov test of a channel's samples against a normal
// distribution, the negative first difference of every channel, a test
// file imported as a one-channel recording, and synthetic data of a known
// amplitude distribution (Gaussian noise on channel 1; noise and Gaussian
// events at set rates on channels 1..14). Each is a button of dialog 168
// and runs in the window thread. Every tool that overwrites samples asks
// first, checks that the recording has the channels and the room it
// writes, and writes with the sorting state held (refused, with the
// reason, while running work keeps it); the forms without a dialog leave
// the state to their caller. Each moves the generation of the record's
// channel samples on (core/record_and_masks.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Dialog;
}

// "Autocor.": correlation of v(t) and v(t + lag), lags 0..1998 samples.
void plot_voltage_autocorrelation(platform::Dialog& d, int id, int type);
// "KS test": one run-log line "KS test; n= N  samples; P= P".
void ks_normality_test(platform::Dialog& d, int id, int type);
// The samples the KS test takes from channel (at most 2000), and their P.
void ks_test_of_channel(int32_t channel, int32_t& n, float& p);
// "Gradient": v(t) := v(t) − v(t + 1) on every channel, after a Yes.
void replace_by_negative_gradient(platform::Dialog& d, int id, int type);
void replace_by_negative_gradient();
// "Import": the configured test file (records of four 32-bit reals, the
// second a voltage in µV) into channel 1 of a one-channel 12.5 kHz record.
void import_amplitude_test_file(platform::Dialog& d, int id, int type);
bool import_amplitude_test_file(const std::string& path);
// "Ch1 Gauss": Gaussian noise of 10 µV on channel 1, after a Yes.
void put_gaussian_noise_channel1(platform::Dialog& d, int id, int type);
void put_gaussian_noise_channel1();
// Exponential noise on channel 1 (no button): Gaussian noise of 8 µV from
// the routine's own seed, then every sample replaced by 25·|ln u| µV with
// a random sign (u uniform); two run-log lines, then the voltage record is
// redrawn. A recording without channel 1 is refused with a message.
void put_exponential_noise_channel1();
// Adds nint(a·exp(−k²/(2w²))) to sample centre + k of channel for
// k = −5w..5w (a at the centre for w = 0; nothing for w < 0), held in the
// 16-bit range and cut at the record's ends.
void add_gaussian_pulse(int32_t centre, int32_t w, int32_t a, int32_t channel);
// "Add model events": noise and events of 20 µV spread at a rate of its
// own on each of channels 1..14 (a recording of at least 14 channels).
void add_model_events(platform::Dialog& d, int id, int type);
// "Ch 1 2x Gauss": noise and a set number of events per channel on 1..14,
// channel 12's events counted in row 15; the recording keeps 14 channels.
void add_gaussian_noise_events(platform::Dialog& d, int id, int type);
