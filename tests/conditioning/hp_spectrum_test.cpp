// The HP spectrum tool: its transforms against a direct DFT, the taper, the
// spectrogram's rows and scaling, the test sine and its line, the parallel
// frames against the serial ones, the sleep-stage annotations, the marker
// row of event-free samples and the saved spectra.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../detection/detection_fixture.h"
#include "conditioning/event_free_samples.h"
#include "conditioning/hp_spectrum.h"
#include "conditioning/sleep_annotations.h"
#include "conditioning/spectrum_settings.h"
#include "conditioning/spectrum_test_signals.h"
#include "conditioning/spectrum_transforms.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "graphics/graph_state.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::complex<double>> direct_dft(const std::vector<float>& re, const std::vector<float>& im) {
  const size_t n = re.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < n; ++j)
      sum += std::complex<double>(re[j], im[j]) *
             std::polar(1.0, -2.0 * std::numbers::pi * double(j) * double(k) / double(n));
    out[k] = sum / std::sqrt(double(n));
  }
  return out;
}

TEST(SpectrumTransforms, AgreeWithADirectDft) {
  std::mt19937 gen(5);
  std::normal_distribution<float> noise(0.0f, 100.0f);
  for (int32_t n : {64, 512, 1024, 4096}) {
    std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    for (auto& v : re) v = noise(gen);
    for (auto& v : im) v = noise(gen);
    const auto expect = direct_dft(re, im);
    std::vector<float> real_only(re);
    std::vector<float> power(static_cast<size_t>(n / 2 + 1));
    ASSERT_TRUE(frame_power(n, real_only.data(), power.data()));
    const auto expect_real = direct_dft(re, std::vector<float>(size_t(n), 0.0f));
    ASSERT_TRUE(spectrum_fft(n, -1, re.data(), im.data()));
    double worst = 0, worst_power = 0;
    for (int32_t k = 0; k < n; ++k) {
      worst = std::max(worst, std::abs(double(re[size_t(k)]) - expect[size_t(k)].real()));
      worst = std::max(worst, std::abs(-double(im[size_t(k)]) - expect[size_t(k)].imag()));  // sign -1 flips it
      if (k <= n / 2)
        worst_power = std::max(worst_power, std::abs(double(power[size_t(k)]) - std::norm(expect_real[size_t(k)])) /
                                                (1.0 + std::norm(expect_real[size_t(k)])));
    }
    EXPECT_LT(worst, 1e-3 * 100.0) << n;
    EXPECT_LT(worst_power, 1e-4) << n;
  }
  std::vector<float> re(100), im(100);
  EXPECT_FALSE(spectrum_fft(100, 1, re.data(), im.data()));
  EXPECT_FALSE(spectrum_fft_length(8192));
}

TEST(SpectrumTransforms, TaperWindow) {
  std::vector<float> w(512, 1.0f);
  apply_taper_window(w.data(), 512);
  EXPECT_FLOAT_EQ(w[0], 0.0f);             // i = 1
  EXPECT_FLOAT_EQ(w[255], 1.0f);           // i = N/2
  EXPECT_NEAR(w[511], -1.0f / 255.0f, 1e-6f);  // i = N: slightly negative
  EXPECT_FLOAT_EQ(w[127], 1.0f - 128.0f / 255.0f);
}

class SpectrumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detection_test::make_recording(4, 60000, 20000, 0.2f);
    set_default_spectrum_settings();
    clear_event_list();
    multi_threaded = false;
  }
  void TearDown() override {
    clear_event_list();
    multi_threaded = false;
    sleep_annotations = SleepAnnotations{};
    detection_test::close_recording_for_test();
  }
};

// 50 µV at 0.2 µV per bit: samples of 250 A/D units at most, sample 1 on,
// the samples before sample 1 untouched; the spectrogram's brightest row
// is the 32 Hz bin for every frame length.
TEST_F(SpectrumTest, TestSineAndItsLine) {
  voltage_data(0, 2) = 77;
  write_test_sine(2, 32.0, 50.0f);
  int32_t top = 0;
  for (int64_t j = 1; j <= n_samples; ++j) top = std::max<int32_t>(top, std::abs(voltage_data(j, 2)));
  EXPECT_EQ(top, 249);  // trunc(250 sin): the peak falls between samples
  EXPECT_EQ(voltage_data(0, 2), 77);
  EXPECT_EQ(voltage_data(1, 2), int16_t(std::trunc(std::sin(2 * std::numbers::pi * 32.0 / 20000.0) * 250.0)));
  spectrum_channel = 2;
  for (int32_t index : {2, 3, 4}) {
    spectrum_fft_size_index = index;
    compute_spectrogram();
    const int32_t n = spectrum_frame_length();
    int32_t best = 2;
    for (int32_t r = 2; r <= spectrogram_rows; ++r)
      if (spectrogram_at(100, r) > spectrogram_at(100, best)) best = r;
    const double bin = 32.0 * n / 20000.0;
    EXPECT_NEAR(double(best - 1), bin, 1.0) << n;
  }
  EXPECT_EQ(test_signal_prompt(false, 50.0f, 5), "This will replace channel   5 with a 32 Hz, +-  50 \xb5V test signal");
}

TEST_F(SpectrumTest, RowsOfEachFrameLength) {
  write_test_sine(1, 1000.0, 10.0f);
  spectrum_log_scaling = false;
  // 512: magnitudes, rows past 512 empty; 1024: powers with the mirror
  // image from row 514 on.
  spectrum_fft_size_index = 1;
  compute_spectrogram();
  for (int32_t r = 513; r <= 550; ++r) EXPECT_EQ(spectrogram_at(10, r), 0.0f) << r;
  const float magnitude = spectrogram_at(10, 27);  // 1 kHz of 20 kHz at N = 512: bin 25.6
  spectrum_fft_size_index = 2;
  compute_spectrogram();
  EXPECT_FLOAT_EQ(spectrogram_at(10, 514), spectrogram_at(10, 512));  // bins 513 and 511 mirror each other
  EXPECT_GT(spectrogram_at(10, 52), magnitude);  // power grows with the square
  // A start beyond the record gives an all-zero picture, logarithms of 0
  // at level 0.
  spectrum_start_sample = 10000000;
  spectrum_log_scaling = true;
  compute_spectrogram();
  for (int32_t r = 1; r <= 550; r += 37) EXPECT_EQ(spectrum_level(spectrogram_at(1, r), spectrogram[0], 2.0f), 0);
}

// The frequency profile's page is 600 x 400 pixels: its frequency axis
// lies on the page with room below for the tick labels and the axis
// title, and they are drawn there (an axis as long as the x axis, 4.5 of
// the page's 4.2 units, put the frequency axis below the page).
TEST_F(SpectrumTest, TheProfileGraphShowsItsFrequencyAxisAndTitle) {
  write_test_sine(1, 1000.0, 10.0f);
  compute_spectrogram();
  platform::Dialog unused;
  graph_spectrum_profile(unused, 1067, 1);
  const GraphState& g = graph_state;
  const int axis_row = int(400.0f - g.graph_y_origin * g.graph_px_per_unit_y);
  EXPECT_GT(axis_row, 0);
  EXPECT_LT(axis_row, 400 - 40) << "room for tick labels and the title below the axis";
  const platform::Canvas c = platform::copy_unit_canvas(graph_unit);
  ASSERT_EQ(c.width, 600);
  ASSERT_EQ(c.height, 400);
  const uint32_t background = c.get_bgr(599, 399);
  auto drawn = [&](int row) {
    for (int x = 0; x < c.width; ++x)
      if (c.get_bgr(x, row) != background) return true;
    return false;
  };
  // Drawn rows below the axis: the labels and, below them, the title.
  int rows = 0, last = 0;
  for (int y = std::max(axis_row + 3, 0); y < 400; ++y)
    if (drawn(y)) {
      ++rows;
      last = y;
    }
  EXPECT_GE(rows, 14) << "two lines of text below the axis";
  EXPECT_LT(last, 399) << "the title ends on the page";
  platform::close_unit(graph_unit);
  platform::close_unit(spectrum_window_unit);
}

// A spectrum given as values: value r at r x hz_per_bin Hz, one line with
// the two titles, drawn in the graph window; a page that cannot be laid
// out is said in the run log with the layout's flags.
TEST_F(SpectrumTest, GraphOfASpectrumGivenAsValues) {
  ASSERT_TRUE(graph_spectrum({0.0f, 50.0f, 100.0f, 25.0f}, 2.5f));
  const GraphState& g = graph_state;
  EXPECT_EQ(g.graph_n_sets, 1);
  EXPECT_EQ(g.set_first_point[1], 1);
  EXPECT_EQ(g.set_last_point[1], 4);
  const float xs[] = {0.0f, 2.5f, 5.0f, 7.5f}, ys[] = {0.0f, 50.0f, 100.0f, 25.0f};
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(g.graph_x[1][size_t(r)], xs[r - 1]);
    EXPECT_EQ(g.graph_y[1][size_t(r)], ys[r - 1]);
  }
  EXPECT_EQ(g.graph_x_title, "Frequency (Hz)");
  EXPECT_EQ(g.graph_y_title, "Power");
  EXPECT_EQ(g.set_symbol_type[1], 0);
  EXPECT_EQ(g.set_line_style[1], 1);
  EXPECT_TRUE(platform::unit_is_open(graph_unit));
  platform::close_unit(graph_unit);
  platform::run_log_clear();
  EXPECT_FALSE(graph_spectrum({std::nanf(""), 1.0f}, 2.5f));  // no scale for a value that is not a number
  const std::vector<std::string> log = platform::run_log_lines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Failed check ", 0), 0u) << log[0];
  EXPECT_FALSE(platform::unit_is_open(graph_unit));
}

TEST_F(SpectrumTest, LevelsAndStartSample) {
  struct Case { float v, m, gamma; int32_t level; };
  for (const Case& c : std::vector<Case>{{4, 4, 2, 255}, {1, 4, 2, 127}, {0, 4, 2, 0}, {-1, 4, 2, 0},
                                          {-INFINITY, 4, 2, 0}, {NAN, 4, 2, 0}, {5, 4, 1, 255}, {1, 0, 2, 0}})
    EXPECT_EQ(spectrum_level(c.v, c.m, c.gamma), c.level) << c.v << " " << c.m;
}

TEST_F(SpectrumTest, ParallelFramesMatchTheSerialOnes) {
  for (int32_t c = 1; c <= 4; ++c) detection_test::fill_gaussian(c, 20.0f, 11 + uint32_t(c));
  spectrum_sum_channels = true;
  for (int32_t index : {1, 4}) {
    spectrum_fft_size_index = index;
    multi_threaded = false;
    compute_spectrogram();
    const std::vector<float> serial = spectrogram;
    multi_threaded = true;
    compute_spectrogram();
    EXPECT_EQ(spectrogram, serial) << index;
  }
}

TEST_F(SpectrumTest, SpikeRateCounts) {
  spectrum_step = 100.0f;
  spectrum_unit = 2;
  spectrum_sum_units = false;
  for (int32_t t : {1, 50, 99, 100, 199, 250}) {
    append_event(t, 0.0f, 1);
    event_cluster[n_events] = t == 50 ? 3 : 2;
  }
  std::vector<int32_t> counts;
  spike_rate_counts(counts);
  // Column 1 starts at sample 1: events from trunc(1 - 100) to before 101.
  // Column c counts events from trunc(t - 100) to before trunc(t + 100),
  // t = 1 + 100 (c - 1) its first sample.
  EXPECT_EQ(counts[0], 3);  // 1, 99, 100 (50 is unit 3's)
  EXPECT_EQ(counts[1], 4);  // 1, 99, 100, 199
  EXPECT_EQ(counts[2], 2);  // 199, 250
  EXPECT_EQ(counts[3], 1);  // 250
  spectrum_sum_units = true;
  spike_rate_counts(counts);
  EXPECT_EQ(counts[0], 4);
}

// Annotation files with any line ending; the midnight roll-over; the
// capacity; the stage at a time.
TEST_F(SpectrumTest, SleepAnnotations) {
  sleep_recording_start_mins = 23.0f * 60.0f + 59.0f;
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    const std::string text = std::string("W  23:59:30") + eol + "N1 00:00:00" + eol + "N2 00:00:30" + eol;
    ASSERT_TRUE(parse_sleep_annotations(text));
    ASSERT_EQ(sleep_annotations.n_annotations, 3) << int(eol[0]);
    EXPECT_FLOAT_EQ(sleep_annotations.annotation_time[1], 0.5f);
    EXPECT_FLOAT_EQ(sleep_annotations.annotation_time[2], 1.0f);
    EXPECT_FLOAT_EQ(sleep_annotations.annotation_time[3], 1.5f);
    EXPECT_EQ(sleep_annotations.annotation_tag[2], "N1");
  }
  struct Case { float t; const char* tag; };
  for (const Case& c : std::vector<Case>{{0.2f, "**"}, {0.5f, "W "}, {0.99f, "W "}, {1.2f, "N1"}, {1.5f, "**"}, {9.0f, "**"}}) {
    reset_sleep_stage_search();
    std::string tag;
    sleep_stage_at_time(c.t, tag);
    EXPECT_EQ(tag, c.tag) << c.t;
  }
  std::string many;
  for (int32_t i = 0; i < max_annotations + 10; ++i) many += "N2 10:00:00\n";
  EXPECT_FALSE(parse_sleep_annotations(many));
  EXPECT_EQ(sleep_annotations.n_annotations, max_annotations);
  sleep_recording_start_mins = 0.0f;
}

// "Read" of the amplitude-distribution dialog lists the distinct tags in
// combo 1023, starting with the first annotation's: a file without any
// time gives one entry of two blanks.
TEST_F(SpectrumTest, ReadListsTheTagsStartingWithTheFirstAnnotations) {
  resources::register_dialog_templates();
  const fs::path folder = fs::temp_directory_path() / ("bw_annotations_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string saved_path = recording_file_path;
  recording_file_path = (folder / "night.tsf").string();
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> items;
  };
  for (const Case& c : std::vector<Case>{
           {"no time", "Epoch  Stage\nscored by hand\n", {"  "}},
           {"three tags", "W  10:00:00\nN2 10:01:00\nW  10:02:00\nN3 10:03:00\n", {"W ", "N2", "N3"}}}) {
    std::ofstream(folder / "night.txt", std::ios::binary) << c.text;
    platform::Dialog d;
    ASSERT_TRUE(d.init(168));
    read_sleep_annotations(d, id_ampdist_read_annotations, 0);
    EXPECT_EQ(d.get_items(id_ampdist_tag_combo), c.items) << c.what;
    EXPECT_EQ(sleep_annotations.annotation_tag_list[1], c.items[0]) << c.what;
  }
  recording_file_path = saved_path;
  platform::run_log_clear();
  fs::remove_all(folder);
}

TEST_F(SpectrumTest, EventFreeSamplesAndSavedSpectra) {
  detection_test::make_recording(4, 100000, 20000, 0.2f);
  for (int32_t c = 1; c <= 4; ++c) detection_test::fill_gaussian(c, 20.0f, 3 + uint32_t(c));
  template_window_start_ms = -0.5f;  // a = -10 samples at 20 kHz
  template_window_end_ms = 0.5f;     // b = 10
  for (int32_t t : {5000, 5100, 30000}) append_event(t, 0.0f, 2);
  ASSERT_TRUE(mark_event_free_samples(-10, 10));
  const int32_t marker = n_channels + 1;
  EXPECT_EQ(voltage_data(4980, marker), 0);
  EXPECT_EQ(voltage_data(5020, marker), 0);
  EXPECT_EQ(voltage_data(4979, marker), 1);
  EXPECT_TRUE(segment_is_event_free(4900, 64));
  EXPECT_FALSE(segment_is_event_free(4930, 64));
  EXPECT_TRUE(segment_is_event_free(4979, 1));
  EXPECT_FALSE(segment_is_event_free(n_samples - 10, 64));  // past the record

  SavedSpectra s;
  ASSERT_TRUE(compute_saved_spectra(s));
  EXPECT_EQ(s.noise_segments, 1000);
  EXPECT_EQ(s.noise_frames, 4 * 1000);
  EXPECT_EQ(s.spike_frames, 3);  // every event, fewer than the segments
  EXPECT_GT(s.noise[5], 0.0f);
  channel_masked[3] = true;
  ASSERT_TRUE(compute_saved_spectra(s));
  EXPECT_EQ(s.noise_frames, 3 * 1000);

  // A record of 1100 samples has no noise segment: zeros throughout.
  detection_test::make_recording(2, 1100, 20000, 0.2f);
  ASSERT_TRUE(compute_saved_spectra(s));
  EXPECT_EQ(s.noise_segments, 0);
  EXPECT_EQ(s.noise_frames, 0);
  EXPECT_EQ(s.noise[3], 0.0f);
  continuous_recording = false;
  EXPECT_FALSE(compute_saved_spectra(s));

  for (auto [v, text] : std::vector<std::pair<float, std::string>>{
           {0.0f, "   0.000"}, {1234.5678f, "1234.568"}, {-12.25f, " -12.250"}, {123456.0f, "********"}})
    EXPECT_EQ(f8_3(v), text) << v;
}

// The run log shows the 100th noise frame of channel 1 and the 100th event
// frame when its event lies on channel 1: "signal" and the first 32
// windowed samples, "pspec" and the 32 amplitudes. The fixture: 4 channels
// of 20000 samples at 20 kHz, never 0 (every sample is event-free unless
// an event is near); a template window of -0.5..0.5 ms (a = -10, b = 10);
// 120 events every 50 samples from sample 10000, so that no 64 free
// samples lie between them. The noise segments start at 1000 + 64 s
// (s = 0..139) before the events, so the 100th starts at 1000 + 99 x 64 =
// 7336; event 100 lies at 10000 + 99 x 50 = 14950, its frame from
// 14950 - 10 + 1 on. Window w(i) = 1 - |i - 32| / 31; amplitudes from a
// direct DFT divided by sqrt(64) = 8.
TEST_F(SpectrumTest, HundredthFramesInTheRunLog) {
  const float start_ms = template_window_start_ms, end_ms = template_window_end_ms;
  template_window_start_ms = -0.5f;
  template_window_end_ms = 0.5f;
  detection_test::make_recording(4, 20000, 20000, 0.2f);
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> pick(-300, 300);
  for (int32_t c = 1; c <= 4; ++c)
    for (int64_t j = -250; j <= max_vd_samples; ++j) {
      const int v = pick(gen);
      voltage_data(j, c) = int16_t(v == 0 ? 7 : v);
    }

  struct Frame {
    std::vector<double> windowed, amplitude;
  };
  auto expected_frame = [](int64_t first, int32_t c) {
    Frame f;
    std::vector<double> x(64);
    for (int32_t i = 1; i <= 64; ++i)
      x[size_t(i - 1)] = double(voltage_data(first + i - 1, c)) * (1.0 - std::abs(double(i) - 32.0) / 31.0);
    f.windowed.assign(x.begin(), x.begin() + 32);
    for (int32_t m = 0; m < 32; ++m) {
      std::complex<double> sum = 0;
      for (int32_t j = 0; j < 64; ++j) sum += x[size_t(j)] * std::polar(1.0, -2.0 * std::numbers::pi * j * m / 64.0);
      f.amplitude.push_back(std::abs(sum) / 8.0);
    }
    return f;
  };
  // The frames the run log holds, in order.
  auto logged_frames = [] {
    std::vector<Frame> frames;
    const std::vector<std::string> log = platform::run_log_lines();
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i] != "signal") continue;
      Frame f;
      EXPECT_GE(log.size(), i + 66);
      if (log.size() < i + 66) break;
      for (size_t k = 1; k <= 32; ++k) f.windowed.push_back(std::stod(log[i + k]));
      EXPECT_EQ(log[i + 33], "pspec");
      for (size_t k = 34; k <= 65; ++k) f.amplitude.push_back(std::stod(log[i + k]));
      frames.push_back(f);
    }
    return frames;
  };
  auto same = [](const Frame& got, const Frame& want, const char* what) {
    for (size_t i = 0; i < 32; ++i) {
      EXPECT_NEAR(got.windowed[i], want.windowed[i], 1e-3 + 1e-5 * std::abs(want.windowed[i])) << what << " sample " << i + 1;
      EXPECT_NEAR(got.amplitude[i], want.amplitude[i], 1e-3 + 1e-5 * want.amplitude[i]) << what << " bin " << i;
    }
  };
  const Frame noise = expected_frame(7336 + 1, 1), event = expected_frame(14950 - 10 + 1, 1);

  struct Case {
    int32_t channel_of_event_100;
    bool channel_1_masked;
    std::vector<const Frame*> shown;
  };
  const Case cases[] = {{1, false, {&noise, &event}}, {2, false, {&noise}}, {1, true, {&event}}};
  for (const Case& c : cases) {
    clear_event_list();
    for (int32_t e = 1; e <= 120; ++e) append_event(10000 + 50 * (e - 1), 0.0f, e == 100 ? c.channel_of_event_100 : 2);
    channel_masked[1] = c.channel_1_masked;
    platform::run_log_clear();
    SavedSpectra s;
    ASSERT_TRUE(compute_saved_spectra(s));
    EXPECT_EQ(s.noise_segments, 140 + (19900 - 15971 - 1) / 64 + 1);
    EXPECT_EQ(s.spike_frames, 120);
    const std::vector<Frame> frames = logged_frames();
    ASSERT_EQ(frames.size(), c.shown.size()) << c.channel_of_event_100 << c.channel_1_masked;
    for (size_t k = 0; k < frames.size(); ++k) same(frames[k], *c.shown[k], c.shown[k] == &noise ? "noise" : "event");
  }
  channel_masked[1] = false;
  template_window_start_ms = start_ms;
  template_window_end_ms = end_ms;
}

}  // namespace
