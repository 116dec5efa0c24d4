// Test sines and saved spectra of the HP spectrum dialog (see
// spectrum_test_signals.h).
#include "conditioning/spectrum_test_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "conditioning/event_free_samples.h"
#include "conditioning/hp_spectrum.h"
#include "conditioning/spectrum_settings.h"
#include "conditioning/spectrum_transforms.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "platform/file_writer.h"
#include "platform/platform.h"
#include "platform/questions.h"

namespace {

constexpr int id_channel_spin = 1036;
constexpr int32_t max_segments = 1000, frame = 64;
constexpr float smallest_normal = 1.1754944e-38f;

void add_test_signal(platform::Dialog& d, bool one_khz) {
  const double f = one_khz ? 1000.0 : 32.0;
  const float amplitude = one_khz ? 10.0f : 50.0f;
  spectrum_channel = std::clamp(d.get_int(id_channel_spin), 1, std::max(n_channels, 1));
  if (platform::message_box(test_signal_prompt(one_khz, amplitude, spectrum_channel), "Are you sure?",
                            platform::mb_yes_no | platform::mb_icon_information) != platform::answer_yes)
    return;
  {
    // The sine replaces samples of the record: written with the sorting
    // state held, so that the templates follow the record as it is let go.
    StateForCommand state(std::string("write the ") + (one_khz ? "1 KHz" : "32 Hz") + " test signal",
                          one_khz ? "1 KHz test" : "32 Hz test");
    if (state.refused()) return;
    write_test_sine(spectrum_channel, f, amplitude);
  }
  spectrum_settings_changed(d, id_channel_spin, platform::callback_changed);
  if (window_hooks.redraw_voltage_record) window_hooks.redraw_voltage_record();
}

// The amplitudes of bins 0..31 of one windowed 64-sample frame.
void frame_amplitudes(std::array<float, frame>& x, std::array<float, 32>& amp) {
  apply_taper_window(x.data(), frame);
  std::array<float, frame / 2 + 1> power{};
  frame_power(frame, x.data(), power.data());
  for (int32_t m = 0; m < 32; ++m) amp[size_t(m)] = power[size_t(m)] < smallest_normal ? 0.0f : std::sqrt(power[size_t(m)]);
}

bool sample_readable(int64_t s) { return s >= -voltage_pre_samples && s <= max_vd_samples; }

// One frame shown in the run log: the line "signal" and its first 32
// windowed samples, then the line "pspec" and its 32 amplitudes, one value
// a line, so that a frame can be checked by hand.
void log_frame(const std::array<float, frame>& windowed, const std::array<float, 32>& amp) {
  platform::run_log_write("signal");
  for (int32_t i = 0; i < 32; ++i) platform::run_log_write(real_text(windowed[size_t(i)], 12));
  platform::run_log_write("pspec");
  for (int32_t m = 0; m < 32; ++m) platform::run_log_write(real_text(amp[size_t(m)], 12));
}

// The frame of each kind that the run log shows: the 100th.
constexpr int32_t logged_frame = 100;

}  // namespace

std::string test_signal_prompt(bool one_khz, float amplitude_uv, int32_t channel) {
  // The channel's samples are replaced, not added to: the question says so.
  return std::string("This will replace channel ") + int_text(channel, 3) + " with a " +
         (one_khz ? "1 KHz" : "32 Hz") + ", +-" + real_text(amplitude_uv, 4) + " \xb5V test signal";
}

void write_test_sine(int32_t ch, double f_hz, float amplitude_uv) {
  if (ch < 1 || ch > n_channels || !voltage_data.allocated() || sampling_frequency <= 0 || !(uv_per_bit > 0)) return;
  const double period = double(sampling_frequency) / f_hz;  // samples per turn
  for (int64_t j = 1; j <= n_samples; ++j) {
    const double turns = double(j) / period;
    const double phase = 2.0 * std::numbers::pi * (turns - std::floor(turns));
    const double v = std::trunc(std::sin(phase) * double(amplitude_uv) / double(uv_per_bit));
    voltage_data(j, ch) = int16_t(std::clamp(v, -32767.0, 32767.0));
  }
  if (n_samples >= 1) channel_samples_written();
}

void add_test_signal_32hz(platform::Dialog& d, int, int) { add_test_signal(d, false); }
void add_test_signal_1khz(platform::Dialog& d, int, int) { add_test_signal(d, true); }

std::string f8_3(float v) {
  char b[64];
  std::snprintf(b, sizeof b, "%8.3f", double(v));
  std::string s = b;
  return s.size() > 8 || !std::isfinite(v) ? std::string(8, '*') : s;
}

bool compute_saved_spectra(SavedSpectra& out) {
  out = SavedSpectra{};
  const int32_t a = int32_t(std::trunc(template_window_start_ms * float(sampling_frequency) / 1000.0f));
  const int32_t b = int32_t(std::trunc(template_window_end_ms * float(sampling_frequency) / 1000.0f));
  if (!mark_event_free_samples(a, b)) return false;
  platform::run_log_write("Starting to calculate spectra");

  std::vector<int32_t> starts;
  if (n_samples - 100 > 1000) {
    const int32_t marker = n_channels + 1;
    for (int32_t i = 1000; i < n_samples - 100 && int32_t(starts.size()) < max_segments;) {
      if (voltage_data(i, marker) == 1 && segment_is_event_free(i, frame)) {
        starts.push_back(i);
        i += frame;
      } else {
        ++i;
      }
    }
  }
  out.noise_segments = int32_t(starts.size());
  platform::run_log_write("Found " + int_text(out.noise_segments, 6));
  std::string first = "";
  for (size_t k = 0; k < std::min<size_t>(3, starts.size()); ++k) first += int_text(starts[k], 10);
  platform::run_log_write(first);

  std::array<float, frame> x{};
  std::array<float, 32> amp{};
  for (int32_t c = 1; c <= std::min(4, n_channels); ++c) {
    if (channel_masked[c]) continue;
    int32_t frames_of_channel = 0;
    for (int32_t s0 : starts) {
      for (int32_t i = 1; i <= frame; ++i) x[size_t(i - 1)] = float(voltage_data(int64_t(s0) + i, c));
      frame_amplitudes(x, amp);  // x is left windowed
      ++out.noise_frames;
      if (c == 1 && ++frames_of_channel == logged_frame) log_frame(x, amp);
      for (int32_t m = 0; m < 32; ++m)
        out.noise[size_t(m)] += (amp[size_t(m)] - out.noise[size_t(m)]) / float(out.noise_frames);
    }
  }
  const int32_t n_event_frames = std::min(out.noise_segments, n_events);
  for (int32_t e = 1; e <= n_event_frames; ++e) {
    const int32_t ch = event_channel[e];
    if (ch < 1 || ch > n_channels) continue;
    const int64_t first_sample = int64_t(event_time[e]) + a + 1, last_sample = int64_t(event_time[e]) + a + frame;
    // Samples around the record are used as they stand, within the
    // record's storage; a frame reaching beyond that storage is passed over.
    if (!sample_readable(first_sample) || !sample_readable(last_sample)) continue;
    for (int32_t i = 1; i <= frame; ++i) x[size_t(i - 1)] = float(voltage_data(int64_t(event_time[e]) + a + i, ch));
    frame_amplitudes(x, amp);
    ++out.spike_frames;
    if (out.spike_frames == logged_frame && ch == 1) log_frame(x, amp);
    for (int32_t m = 0; m < 32; ++m)
      out.spikes[size_t(m)] += (amp[size_t(m)] - out.spikes[size_t(m)]) / float(out.spike_frames);
  }
  return true;
}

void save_spectra(platform::Dialog&, int, int) {
  SavedSpectra s;
  if (!compute_saved_spectra(s)) {
    platform::run_log_write("Cannot make a mask");
    return;
  }
  // The files go beside the recording, whatever the current folder.
  const std::filesystem::path folder = std::filesystem::path(recording_file_path).parent_path();
  for (const auto& [name, values] : {std::pair{"pspec_noise.dat", &s.noise}, std::pair{"pspec_spikes.dat", &s.spikes}}) {
    std::string text;
    for (float v : *values) text += f8_3(v) + "\n";
    const std::string path = (folder / name).string();
    platform::FileWriter w;
    if (!w.open(path) || !w.write(text) || !w.commit()) {
      platform::message_box("Cannot write " + path + ": " + w.error(), "Save spectra",
                            platform::mb_ok | platform::mb_icon_warning);
      return;
    }
    platform::run_log_write("Spectrum written to " + path);
  }
}
