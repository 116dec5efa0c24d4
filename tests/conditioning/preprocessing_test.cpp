// The Transform/filter command on a recording in memory: the dialog's
// accept and clamp rules, "Do It!" with its worker, log lines and history,
// refusals, the history limit, and the replay that rebuilds the filtered
// samples from the raw ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "conditioning/filter_replay.h"
#include "conditioning/filter_settings.h"
#include "conditioning/preprocessing_worker.h"
#include "conditioning/recording_filters.h"
#include "conditioning/frequency_filters.h"
#include "conditioning/transform_filter_dialog.h"
#include "detection/channel_noise.h"
#include "numerics/sinc_interpolation.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "replaced_hook.h"
#include "state_probes.h"
#include "resources.h"
#include "core/message_log.h"
#include "core/stage_hooks.h"
#include "core/recording_model.h"
#include "core/state_lock.h"

namespace {

using platform::Dialog;

class Preprocessing : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    set_default_filter_settings();
    clear_message_log();
    conditioning_hooks = ConditioningHooks{};
    make_recording(6, 200000);
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    set_default_filter_settings();
    voltage_data.free();
    n_channels = 0;
    n_samples = 0;
  }
  ReplacedHook<ConditioningHooks> keep_hooks_{conditioning_hooks};

  // A recording of n_ch channels 50 µm apart on a line: a common 7 Hz
  // wave, a per-channel offset and noise.
  void make_recording(int32_t n_ch, int32_t n) {
    n_channels = n_ch;
    n_samples = n;
    max_vd_samples = n + 1000;
    sampling_frequency = 30000;
    uv_per_bit = 0.5f;
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {max_vd_samples, n_ch + 1}));
    uint32_t r = 7;
    for (int32_t c = 1; c <= n_ch; ++c) {
      channel_xy[c] = {0, int16_t(50 * (c - 1))};
      channel_masked[c] = false;
      for (int32_t t = 1; t <= n; ++t) {
        r = r * 1664525u + 1013904223u;
        voltage_data(t, c) = int16_t(400 * std::sin(t * 0.0015) + 30 * c + int32_t(r >> 24) - 128);
      }
    }
  }
  std::vector<int16_t> samples() const {
    std::vector<int16_t> v;
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t t = 1; t <= n_samples; ++t) v.push_back(voltage_data(t, c));
    return v;
  }
  void restore(const std::vector<int16_t>& v) {
    size_t k = 0;
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t t = 1; t <= n_samples; ++t) voltage_data(t, c) = v[k++];
  }
  bool logged(const std::string& line) const {
    for (int i = 1; i <= n_message_lines; ++i)
      if (message_line_trimmed(i) == line) return true;
    return false;
  }
  std::vector<int32_t> history_codes() const {
    return {filter_history_op.begin() + 1, filter_history_op.begin() + 1 + n_filter_history};
  }

  state_probes::ProbedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// "Do It!" with the common mean and the high-pass filter ticked: the worker
// runs while the dialog stays open (Done refused), logs each step, records
// codes 2 and 5 and unticks the two boxes.
TEST_F(Preprocessing, DoItRunsTheWorkerAndRecordsTheSteps) {
  const auto raw = samples();
  responder_.expect_message_box(platform::answer_ok, "Finished transforming");
  responder_.expect_dialog(105, [&](Dialog& d) {
    d.user_set_int(1069, 1);
    d.user_set_int(1133, 1);
    ASSERT_TRUE(d.user_press(1014));
    EXPECT_FALSE(d.is_enabled(1014));
    EXPECT_FALSE(d.user_press(1));  // Done refused while the worker runs
    ASSERT_TRUE(platform::pump_until([] { return !preprocessing_running.load(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(d.is_enabled(1014));
    EXPECT_FALSE(d.get_logical(1069));
    EXPECT_FALSE(d.get_logical(1133));
    int lo, hi;
    d.get_range(1045, lo, hi);
    EXPECT_EQ(hi, 100 + 6 + 2);
    EXPECT_EQ(d.get_int(1045), hi);
    EXPECT_TRUE(d.user_press(1));
  });
  transform_filter_dialog();
  EXPECT_TRUE(logged("Common mean subtracted"));
  EXPECT_TRUE(logged("High-pass filtering done with f0=   0.5 and   4 poles"));
  EXPECT_EQ(history_codes(), (std::vector<int32_t>{2, 5}));
  EXPECT_FLOAT_EQ(filter_history_p1[2], 0.5f);
  EXPECT_FLOAT_EQ(filter_history_p2[2], 4.0f);
  EXPECT_TRUE(voltage_filtered);
  EXPECT_TRUE(common_mean_removed);
  EXPECT_FALSE(filter_high_pass);
  EXPECT_NE(samples(), raw);
}

// "Finished transforming" waits for the user with the run complete and the
// state free: the record is marked filtered, and the autosave saves it.
TEST_F(Preprocessing, TheFinishedBoxWaitsWithTheFilteredStateFree) {
  state_probes::ScratchProgramFolder folder;
  voltage_filtered = false;
  responder_.expect_message_box(platform::answer_ok, "Finished transforming");
  responder_.probe_box("Finished transforming", [] {
    EXPECT_TRUE(voltage_filtered);
    EXPECT_EQ(n_filter_history, 1);
    EXPECT_EQ(save_autorecover(), StateSaveOutcome::saved);
    SortingStateLock writer(std::try_to_lock);
    EXPECT_TRUE(writer.owns());
  });
  responder_.expect_dialog(105, [&](Dialog& d) {
    d.user_set_int(1108, 1);
    ASSERT_TRUE(d.user_press(1014));
    ASSERT_TRUE(platform::pump_until([] { return !preprocessing_running.load(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(d.user_press(1));
  });
  transform_filter_dialog();
  EXPECT_TRUE(responder_.all_probed());
  EXPECT_TRUE(voltage_filtered);
}

// The boxes ticked for a run open ticked again, except those of the steps
// that run once (the common mean here), which the run unticked.
TEST_F(Preprocessing, TicksOfARunOpenAgainAsTheRunLeftThem) {
  struct Box {
    int id;
    bool ticked, after;
  };
  const Box boxes[] = {{1194, true, true},   // channel means ~ 0
                       {1069, true, false},  // common mean: runs once
                       {1072, true, true},   // spatial smooth
                       {1108, true, true},   // 1:2:1 smooth
                       {1133, false, false}, {1135, false, false}, {1200, false, false}, {1202, false, false}};
  responder_.expect_message_box(platform::answer_ok, "Finished transforming");
  responder_.expect_dialog(105, [&](Dialog& d) {
    for (const Box& b : boxes) d.user_set_int(b.id, b.ticked ? 1 : 0);
    ASSERT_TRUE(d.user_press(1014));
    ASSERT_TRUE(platform::pump_until([] { return !preprocessing_running.load(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(d.user_press(1));
  });
  transform_filter_dialog();
  EXPECT_EQ(history_codes(), (std::vector<int32_t>{1, 2, 3, 4}));
  responder_.expect_dialog(105, [&](Dialog& d) {
    for (const Box& b : boxes) EXPECT_EQ(d.get_logical(b.id), b.after) << "box " << b.id;
    EXPECT_TRUE(d.user_press(1));
  });
  transform_filter_dialog();
}

TEST_F(Preprocessing, NoRecordingMeansNoDialog) {
  n_samples = 0;
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  transform_filter_dialog();
}

// A high-pass corner below one bin of the spectrum (0 included) is taken
// by its box and leaves every bin as it is: the samples come back as they
// were but for the ramps of the record's two ends (one block, no seam).
// The same corner for a low-pass run, and a phase corner of 0, are refused
// at "Do It!" with their reasons and change nothing.
TEST_F(Preprocessing, HighPassCornerBelowOneBinRunsLowPassAndPhaseAreRefused) {
  const auto raw = samples();
  responder_.expect_message_box(platform::answer_ok,
                                "Low-pass filter f0 is below one bin of the spectrum: filter not applied");
  responder_.expect_message_box(platform::answer_ok, "f0 is too low");
  responder_.expect_message_box(platform::answer_ok, "Finished transforming");
  auto run = [](Dialog& d) {
    ASSERT_TRUE(d.user_press(1014));
    ASSERT_TRUE(platform::pump_until([] { return !preprocessing_running.load(); }, std::chrono::seconds(60)));
  };
  responder_.expect_dialog(105, [&](Dialog& d) {
    d.user_set_text(1009, "0");
    EXPECT_FALSE(d.is_refused(1009)) << d.refusal(1009);
    EXPECT_FLOAT_EQ(high_pass_f0, 0.0f);
    EXPECT_EQ(d.get_int(1036), 1);
    d.user_set_int(1133, 1);
    d.user_set_int(1196, 1);  // make low pass
    run(d);
    EXPECT_EQ(samples(), raw);
    d.user_set_int(1133, 0);
    d.user_set_int(1196, 0);
    d.user_set_int(1200, 1);
    d.user_set_text(1035, "0");
    run(d);
    EXPECT_EQ(samples(), raw);
    d.user_set_int(1200, 0);
    d.user_set_int(1133, 1);
    run(d);
    EXPECT_FALSE(d.get_logical(1133));
    EXPECT_TRUE(d.user_press(1));
  });
  transform_filter_dialog();
  EXPECT_EQ(history_codes(), std::vector<int32_t>{5});
  EXPECT_FLOAT_EQ(filter_history_p1[1], 0.0f);
  const auto out = samples();
  for (int32_t c = 1; c <= n_channels; ++c) {
    const size_t row = size_t(c - 1) * size_t(n_samples);
    for (int32_t t = 65; t <= n_samples - 64; ++t)
      ASSERT_EQ(out[row + size_t(t - 1)], raw[row + size_t(t - 1)]) << "channel " << c << " sample " << t;
    // The rising ramp: the first sample fades to 0, sample 33 to half.
    EXPECT_EQ(out[row], 0);
    EXPECT_NEAR(out[row + 32], raw[row + 32] * 0.5, 1.0);
  }
}

// The edits' accept and clamp rules.
TEST_F(Preprocessing, EditsAcceptAndClamp) {
  Dialog d;
  ASSERT_TRUE(d.init(105));
  setup_transform_filter_dialog(d);
  d.user_set_text(1004, "0");
  EXPECT_FLOAT_EQ(spatial_smooth_radius, 50.0f);
  d.user_set_text(1030, "0");
  EXPECT_EQ(high_pass_poles, 4);
  d.user_set_text(1030, "0.5, 2");  // two numbers: ignored
  EXPECT_EQ(high_pass_poles, 4);
  d.user_set_text(1030, "12");
  EXPECT_EQ(high_pass_poles, 12);
  EXPECT_EQ(d.get_int(1049), 10);
  // The corners at 30 kHz: from 0 (a corner below the first bin,
  // 30000 / 1048576000 = 2.86102e-05 kHz, high-passes nothing) to below
  // 15 kHz, where the high-pass curve would clear the record.
  d.user_set_text(1009, "0");
  EXPECT_FLOAT_EQ(high_pass_f0, 0.0f);
  EXPECT_EQ(d.get_int(1036), 1);
  d.user_set_text(1009, "2.8e-05");
  EXPECT_FLOAT_EQ(high_pass_f0, 2.8e-05f);
  EXPECT_EQ(butterworth_settings_problem(high_pass_f0, 4, sampling_frequency, false), "");
  EXPECT_NE(butterworth_settings_problem(high_pass_f0, 4, sampling_frequency, true), "");
  d.user_set_text(1009, "15");
  EXPECT_TRUE(d.is_refused(1009));
  EXPECT_EQ(d.refusal(1009).rfind("Not taken: \"15\" is out of range; the value must be from 0 to below 15 (half "
                                  "the sampling rate, kHz)",
                                  0),
            0u)
      << d.refusal(1009);
  EXPECT_FLOAT_EQ(high_pass_f0, 2.8e-05f);
  d.user_set_text(1009, "-0.1");
  EXPECT_TRUE(d.is_refused(1009));
  d.user_set_text(1009, "2.9e-05");
  EXPECT_FLOAT_EQ(high_pass_f0, 2.9e-05f);
  EXPECT_EQ(d.get_int(1036), 1);
  EXPECT_EQ(butterworth_settings_problem(high_pass_f0, 4, sampling_frequency, true), "");
  d.user_set_text(1005, "12.5");
  EXPECT_FLOAT_EQ(compress_75pc_point, 12.0f);
  EXPECT_EQ(d.get_int(1011), 12);
  d.user_set_text(1005, "5000");
  EXPECT_FLOAT_EQ(compress_75pc_point, 2000.0f);
  d.user_set_text(1047, "-30");
  EXPECT_FLOAT_EQ(phase_shift_per_decade, 200.0f);
  d.user_set_text(1047, "1x");  // illegal character: ignored
  EXPECT_FLOAT_EQ(phase_shift_per_decade, 200.0f);
  d.user_set_text(1004, "75");
  EXPECT_FLOAT_EQ(spatial_smooth_radius, 75.0f);
  EXPECT_EQ(d.get_int(1007), 15);
  // Up-downs write the settings and their edits.
  d.user_set_int(1137, -200);
  EXPECT_FLOAT_EQ(phase_shift_per_decade, -1000.0f);
  d.user_set_int(1036, 3);
  EXPECT_FLOAT_EQ(high_pass_f0, 0.3f);
  EXPECT_EQ(d.get_text(1009), " 0.3");
  d.user_set_int(1049, 2);
  EXPECT_EQ(high_pass_poles, 2);
  EXPECT_EQ(d.get_text(1030), "2");
}

// A radius above 0 and a phase corner and shift from 0 on are taken
// however large; their up-downs go to the end of their ranges. The
// radius's up-down itself reaches 16000 µm.
TEST_F(Preprocessing, LargeRadiusPhaseCornerAndShiftAreTaken) {
  Dialog d;
  ASSERT_TRUE(d.init(105));
  setup_transform_filter_dialog(d);
  d.user_set_int(1007, 3200);
  EXPECT_FLOAT_EQ(spatial_smooth_radius, 16000.0f);
  struct Case {
    int edit;
    const char* text;
    float* setting;
    float value;
    int spin, position;
  };
  const Case cases[] = {
      {1004, "16000", &spatial_smooth_radius, 16000.0f, 1007, 3200},
      {1004, "12000", &spatial_smooth_radius, 12000.0f, 1007, 2400},
      {1004, "1e6", &spatial_smooth_radius, 1.0e6f, 1007, 3200},
      {1035, "3500", &phase_correct_f0, 3500.0f, 1058, 32000},
      {1035, "0", &phase_correct_f0, 0.0f, 1058, 1},
      {1047, "1500", &phase_shift_per_decade, 1500.0f, 1137, 200},
      {1047, "0", &phase_shift_per_decade, 0.0f, 1137, 0},
  };
  for (const Case& c : cases) {
    d.user_set_text(c.edit, c.text);
    EXPECT_FLOAT_EQ(*c.setting, c.value) << c.text;
    EXPECT_EQ(d.get_int(c.spin), c.position) << c.text;
  }
  // Still refused: a radius of 0, negative corners and shifts.
  d.user_set_text(1004, "0");
  EXPECT_FLOAT_EQ(spatial_smooth_radius, 1.0e6f);
  d.user_set_text(1035, "-1");
  EXPECT_FLOAT_EQ(phase_correct_f0, 0.0f);
  d.user_set_text(1047, "-5");
  EXPECT_FLOAT_EQ(phase_shift_per_decade, 0.0f);
}

// 1e30 typed into f0 and nan into poles, key by key: both boxes are
// refused, each reason said in its box, and each key of "nan" gets the
// parse line of its illegal character. The "1" of "1e30" (and "1e") was
// taken at once and stays in use. "Do It!" asks nothing and filters with
// the values in use, which the reasons name (1 kHz, 4 poles).
TEST_F(Preprocessing, DoItUsesTheValuesInUseWhileABoxHoldsAValueNotTaken) {
  const auto raw = samples();
  platform::run_log_clear();
  responder_.expect_message_box(platform::answer_ok, "Finished transforming");
  responder_.expect_dialog(105, [&](Dialog& d) {
    d.user_set_int(1133, 1);
    for (const char* keys : {"1", "1e", "1e3", "1e30"}) d.user_type_text(1009, keys);
    d.user_finish_text(1009);
    for (const char* keys : {"n", "na", "nan"}) d.user_type_text(1030, keys);
    d.user_finish_text(1030);
    EXPECT_FLOAT_EQ(high_pass_f0, 1.0f);
    EXPECT_EQ(high_pass_poles, 4);
    EXPECT_EQ(d.refusal(1009),
              "Not taken: \"1e30\" is out of range; the value must be from 0 to below 15 (half the sampling rate, "
              "kHz); 1 stays in use");
    EXPECT_EQ(d.refusal(1030),
              "Not taken: \"nan\" is not a number; the value must be above 0 and at most 2.14748e+09; 4 stays in use");
    EXPECT_TRUE(d.user_press(1014));
    ASSERT_TRUE(platform::pump_until([] { return !preprocessing_running.load(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(d.is_refused(1009));
    EXPECT_TRUE(d.is_refused(1030));
    d.user_cancel();
  });
  transform_filter_dialog();
  EXPECT_NE(samples(), raw);
  std::string filtered;
  for (int i = 1; i <= n_message_lines; ++i)
    if (message_line_trimmed(i).rfind("High-pass filtering done with f0=", 0) == 0) filtered = message_line_trimmed(i);
  EXPECT_TRUE(filtered.ends_with(" and   4 poles")) << filtered;
  EXPECT_FLOAT_EQ(std::stof(filtered.substr(filtered.find('=') + 1)), 1.0f) << filtered;
  EXPECT_EQ(platform::run_log_lines(), (std::vector<std::string>(3, "Illegal character 110 n 1")));
  platform::run_log_clear();
}

// Typed poles: any number above 0, truncated (below 1 it is no pole, with
// which "Do It!" does not filter), up to the largest count a 32-bit integer
// holds (2147483647 reads as the real 2^31); the up-down shows the nearest
// of its 1..10. 0, negative counts, larger ones and what is not a number
// change nothing.
TEST_F(Preprocessing, TypedPolesAnyWholeCount) {
  Dialog d;
  ASSERT_TRUE(d.init(105));
  setup_transform_filter_dialog(d);
  struct Case {
    const char* text;
    int32_t poles, position;
  };
  for (const Case& c : {Case{"150", 150, 10}, Case{"101", 101, 10}, Case{"12.7", 12, 10}, Case{"1.9", 1, 1},
                        Case{"1e6", 1000000, 10}, Case{"2147483520", 2147483520, 10},
                        Case{"2147483647", 2147483647, 10}, Case{"0.99", 0, 1}, Case{"3", 3, 3}}) {
    d.user_set_text(1030, c.text);
    EXPECT_FALSE(d.is_refused(1030)) << c.text << ": " << d.refusal(1030);
    EXPECT_EQ(high_pass_poles, c.poles) << c.text;
    EXPECT_EQ(d.get_int(1049), c.position) << c.text;
  }
  for (const char* text : {"0", "-2", "2147483904", "1e30", "nan", "x"}) {
    d.user_set_text(1030, "4");
    d.user_set_text(1030, text);
    EXPECT_TRUE(d.is_refused(1030)) << text;
    EXPECT_EQ(high_pass_poles, 4) << text;
    EXPECT_EQ(d.get_int(1049), 4) << text;
  }
  EXPECT_EQ(d.refusal(1030), "Not taken: \"x\" is not a number; the value must be above 0 and at most 2.14748e+09; 4 stays in use");
  d.user_set_text(1030, "4");
}

// The largest pole count filters (the curve is then a sharp step at the
// corner: no loop over poles, no table by pole), is recorded in the
// history as the real 2^31 and replays to the same samples.
TEST_F(Preprocessing, LargestPoleCountFiltersAndReplays) {
  for (int64_t k : {int64_t(0), int64_t(1000), int64_t(17475), int64_t(17476), int64_t(17477), int64_t(100000)}) {
    const float high = butterworth_gain(k, 17476, std::numeric_limits<int32_t>::max(), false);
    const float low = butterworth_gain(k, 17476, std::numeric_limits<int32_t>::max(), true);
    const float want_high = k < 17476 ? 0.0f : k == 17476 ? float(1.0 - 1.0 / std::sqrt(2.0)) : 1.0f;
    EXPECT_FLOAT_EQ(high, want_high) << k;
    EXPECT_FLOAT_EQ(low, k < 17476 ? 1.0f : k == 17476 ? float(1.0 / std::sqrt(2.0)) : 0.0f) << k;
  }
  const auto raw = samples();
  FilterRun run;
  run.high_pass = true;
  run.f0_khz = 0.5f;
  run.poles = std::numeric_limits<int32_t>::max();
  pp_thread(run, nullptr);
  ASSERT_EQ(history_codes(), (std::vector<int32_t>{5}));
  EXPECT_EQ(filter_history_p2[1], 2147483648.0f);
  const auto filtered = samples();
  EXPECT_NE(filtered, raw);
  restore(raw);
  clear_filter_done_flags();
  high_pass_poles = 4;
  repeat_previous_filtering({});
  EXPECT_EQ(samples(), filtered);
  EXPECT_EQ(high_pass_poles, std::numeric_limits<int32_t>::max());
  high_pass_poles = 4;
}

TEST_F(Preprocessing, OpeningRoundsThePhaseSettings) {
  phase_correct_f0 = 2.07f;
  phase_shift_per_decade = 203.0f;
  Dialog d;
  ASSERT_TRUE(d.init(105));
  setup_transform_filter_dialog(d);
  EXPECT_FLOAT_EQ(phase_correct_f0, 2.0f);
  EXPECT_FLOAT_EQ(phase_shift_per_decade, 200.0f);
  EXPECT_FALSE(d.get_logical(1196));
}

// Every step recorded, then replayed on the raw record with other current
// settings: the samples come back identical, because the history holds
// what each step needs (the smooth's radius and the phase corner too); the
// replay leaves the radius and the phase corner setting as they are.
TEST_F(Preprocessing, HistoryReplayRebuildsTheSamplesExactly) {
  const auto raw = samples();
  FilterRun run;
  run.zero_means = run.common_mean = run.spatial_smooth = run.smooth_121 = true;
  run.phase_correction = run.high_pass = run.notch = run.compress = true;
  run.radius_um = 60.0f;
  run.phase_f0_khz = 1.5f;
  run.shift_per_decade = 100.0f;
  run.f0_khz = 0.3f;
  run.poles = 3;
  run.compress_point_uv = 80.0f;
  pp_thread(run, nullptr);
  EXPECT_EQ(history_codes(), (std::vector<int32_t>{1, 2, 3, 4, 7, 5, 6, 8}));
  EXPECT_FLOAT_EQ(filter_history_p1[3], spatial_smooth_radius_recorded);
  EXPECT_FLOAT_EQ(filter_history_p2[3], 60.0f);
  EXPECT_FLOAT_EQ(filter_history_p1[5], 1.5f);
  EXPECT_FLOAT_EQ(filter_history_p2[5], 100.0f);
  const auto filtered = samples();

  restore(raw);
  clear_filter_done_flags();
  spatial_smooth_radius = 500.0f;  // typed after the smooth was made
  phase_correct_f0 = 2.0f;
  high_pass_f0 = 0.5f;
  clear_message_log();
  repeat_previous_filtering({});
  EXPECT_EQ(samples(), filtered);
  EXPECT_FLOAT_EQ(spatial_smooth_radius, 500.0f);
  EXPECT_FLOAT_EQ(phase_correct_f0, 2.0f);
  EXPECT_FLOAT_EQ(high_pass_f0, 0.3f);
  EXPECT_EQ(high_pass_poles, 3);
  EXPECT_FLOAT_EQ(compress_75pc_point, 80.0f);
  EXPECT_TRUE(logged("Repeating previous filtering:"));
  EXPECT_TRUE(logged(" - applying high pass filter with   3 poles and f0=   0.3KHz"));
  EXPECT_TRUE(logged("Finished filtering!"));
  EXPECT_EQ(n_filter_history, 8);  // the replay leaves the history as it was
}

// The reader thread replays through the installed step, on the Messages
// dialog's progress bar, which ends full.
TEST_F(Preprocessing, ReaderThreadReplaysThroughTheInstalledStep) {
  install_filter_replay_step();
  ASSERT_TRUE(reader_thread_steps.repeat_previous_filtering);
  append_filter_history(4);
  append_filter_history(2);
  Dialog d;
  ASSERT_TRUE(d.init(111));
  reader_thread_steps.repeat_previous_filtering(d, 1);
  int lo, hi;
  d.get_range(1045, lo, hi);
  EXPECT_EQ(hi, 6 + 100 + 1);
  EXPECT_EQ(d.get_int(1045), hi);
  EXPECT_TRUE(logged("Temporal 1:2:1 smooth done"));
  EXPECT_TRUE(logged("Common mean subtracted"));
}

// A spatial smooth records the radius it was made with: the replay
// smooths with it whatever radius is typed by then, and leaves that
// setting. An entry written without it (its slots holding what another
// step left there, or an earlier writer's radius followed by 0) smooths
// with the current radius.
TEST_F(Preprocessing, SpatialSmoothReplaysWithTheRadiusItWasMadeWith) {
  make_recording(6, 20000);
  const auto raw = samples();
  ASSERT_TRUE(spatial_smooth({}, 30.0f));
  const auto at_30 = samples();
  restore(raw);
  ASSERT_TRUE(spatial_smooth({}, 500.0f));
  const auto at_500 = samples();
  restore(raw);
  ASSERT_NE(at_30, at_500);

  clear_filter_history();
  FilterRun run;
  run.spatial_smooth = true;
  run.radius_um = 30.0f;
  pp_thread(run, nullptr);
  ASSERT_EQ(history_codes(), (std::vector<int32_t>{history_spatial_smooth}));
  ASSERT_EQ(samples(), at_30);
  restore(raw);
  spatial_smooth_radius = 500.0f;
  repeat_previous_filtering({});
  EXPECT_EQ(samples(), at_30);
  EXPECT_FLOAT_EQ(spatial_smooth_radius, 500.0f);
  restore(raw);

  struct Case {
    const char* what;
    float p1, p2;
  };
  const Case cases[] = {
      {"a high-pass step's values", 0.5f, 4.0f},
      {"a phase correction's values", 0.0f, 200.0f},
      {"an earlier writer's radius", 30.0f, 0.0f},
      {"the mark without a usable radius", spatial_smooth_radius_recorded, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_filter_history();
    append_filter_history(history_spatial_smooth, c.p1, c.p2);
    repeat_previous_filtering({});
    EXPECT_EQ(samples(), at_500);
    EXPECT_FLOAT_EQ(spatial_smooth_radius, 500.0f);
    restore(raw);
  }
}

TEST_F(Preprocessing, ReplayTakesParametersFromTheEntries) {
  struct Entry { int32_t code; float p1, p2; };
  const std::vector<Entry> history{{5, 0.3f, 3.9f}, {8, 100.0f, 0.0f}, {2, 0, 0}, {7, 0.0f, 150.0f}, {42, 1, 1}, {6, 0, 0}};
  for (const Entry& e : history) append_filter_history(e.code, e.p1, e.p2);
  phase_correct_f0 = 1.2f;
  repeat_previous_filtering({});
  EXPECT_FLOAT_EQ(high_pass_f0, 0.3f);
  EXPECT_EQ(high_pass_poles, 3);
  EXPECT_FLOAT_EQ(compress_75pc_point, 100.0f);
  EXPECT_FLOAT_EQ(phase_shift_per_decade, 150.0f);
  EXPECT_TRUE(logged("Hardware phase distortion corrected at f= 1.2KHz and 150 degs per decade"));
  EXPECT_TRUE(logged("60 + 120 Hz notch filtering completed"));
  EXPECT_TRUE(common_mean_removed);
  // An entry that records the corner it was applied with (15 kHz, above
  // half the 30 kHz rate) is corrected at it; the setting stays.
  clear_filter_history();
  clear_message_log();
  append_filter_history(history_phase_correction, 15.0f, 100.0f);
  repeat_previous_filtering({});
  EXPECT_TRUE(logged("Hardware phase distortion corrected at f=  15KHz and 100 degs per decade"));
  EXPECT_FLOAT_EQ(phase_correct_f0, 1.2f);
  // An entry whose parameters make no filter is skipped with a line: a
  // low-pass corner below one bin (the high-pass one is a filter that
  // leaves every bin).
  clear_filter_history();
  append_filter_history(-5, 0.0f, 4.0f);
  const auto before = samples();
  repeat_previous_filtering({});
  EXPECT_EQ(samples(), before);
}

// The 1/f step measures the noise first and rescales each filtered channel
// to it (over the whole record when it is shorter than the usual window).
TEST_F(Preprocessing, OneOverFRescalesToTheNoiseMeasuredBefore) {
  get_channel_noise();
  std::vector<float> before;
  for (int32_t c = 1; c <= n_channels; ++c) before.push_back(channel_noise[c]);
  ASSERT_TRUE(one_over_f_filter({}));
  for (int32_t c = 1; c <= n_channels; ++c) {
    double sum = 0, sq = 0;
    for (int32_t t = 1; t <= n_samples; ++t) {
      sum += voltage_data(t, c);
      sq += double(voltage_data(t, c)) * voltage_data(t, c);
    }
    const double sd = std::sqrt((sq - sum * sum / n_samples) / (n_samples - 1));
    EXPECT_NEAR(sd, before[size_t(c - 1)], 0.02 * before[size_t(c - 1)]) << c;
  }
  EXPECT_TRUE(logged("1/f filtering completed"));
}

TEST_F(Preprocessing, DoneOnceStepsAndMaskedCommonMean) {
  for (int32_t c = 1; c <= n_channels; ++c) channel_masked[c] = true;
  FilterRun run;
  run.zero_means = true;
  run.common_mean = true;
  pp_thread(run, nullptr);
  const auto after_first = samples();
  EXPECT_TRUE(logged("Common mean subtracted"));
  EXPECT_EQ(history_codes(), (std::vector<int32_t>{1, 2}));
  pp_thread(run, nullptr);  // both held off by their done-once flags
  EXPECT_EQ(samples(), after_first);
  EXPECT_EQ(n_filter_history, 2);
}

// The record in memory holds the first h of the history's two steps (a
// 1:2:1 smooth, then a high-pass filter): the rest were kept by a declined
// replay. A notch applied then cannot follow steps the record lacks: the
// history is first cut to the h steps, the run log names those dropped,
// and the history describes the record again (a replay of it on the raw
// samples gives the record, sample for sample).
TEST_F(Preprocessing, AStepOnARecordLackingLaterStepsCutsTheHistoryFirst) {
  make_recording(3, 20000);
  const auto raw = samples();
  struct Case {
    int32_t held;
    std::vector<int32_t> codes_after;
    std::string dropped;  // in the run-log line ("" : no line)
  };
  const Case cases[] = {
      {2, {4, 5, 6}, ""},
      {1, {4, 6}, "dropped, as the record does not hold it: step 2: high-pass filter, f0 0.5 kHz, 4 poles"},
      {0, {6},
       "dropped, as the record does not hold them: step 1: 1:2:1 temporal smooth; step 2: high-pass filter, f0 "
       "0.5 kHz, 4 poles"},
  };
  FilterRun smooth, high_pass, notch;
  smooth.smooth_121 = true;
  high_pass.high_pass = true;
  high_pass.f0_khz = 0.5f;
  high_pass.poles = 4;
  notch.notch = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    restore(raw);
    set_default_filter_settings();
    // The record gets the first `held` steps; the history all of them.
    if (c.held >= 1) pp_thread(smooth, nullptr);
    if (c.held >= 2) pp_thread(high_pass, nullptr);
    ASSERT_EQ(n_record_filter_steps, c.held);
    if (c.held < 1) append_filter_history(history_smooth_121);
    if (c.held < 2) append_filter_history(history_high_pass, 0.5f, 4.0f);
    set_record_filter_steps(c.held);
    ASSERT_EQ(history_codes(), (std::vector<int32_t>{4, 5}));
    platform::run_log_clear();
    pp_thread(notch, nullptr);
    EXPECT_EQ(history_codes(), c.codes_after);
    EXPECT_EQ(n_record_filter_steps, n_filter_history);
    std::vector<std::string> cut;
    for (const std::string& line : platform::run_log_lines())
      if (line.find("The filter history is cut") != std::string::npos) cut.push_back(line);
    if (c.dropped.empty()) {
      EXPECT_TRUE(cut.empty());
    } else {
      ASSERT_EQ(cut.size(), 1u);
      EXPECT_EQ(cut[0], "The filter history is cut to the " + std::to_string(c.held) +
                            (c.held == 1 ? " step" : " steps") +
                            " the voltage record holds before the new step is recorded; " + c.dropped);
    }
    const auto record = samples();
    ASSERT_NE(record, raw);
    restore(raw);
    repeat_previous_filtering({});
    EXPECT_EQ(samples(), record);
    EXPECT_EQ(n_record_filter_steps, n_filter_history);
  }
}

// A full history would make the saved state unreplayable: the 51st smooth
// is neither applied nor recorded, and the log says so.
TEST_F(Preprocessing, FullHistoryStopsFurtherSteps) {
  make_recording(2, 3000);
  FilterRun run;
  run.smooth_121 = true;
  for (int i = 0; i < 50; ++i) pp_thread(run, nullptr);
  EXPECT_EQ(n_filter_history, 50);
  const auto before = samples();
  pp_thread(run, nullptr);
  EXPECT_EQ(n_filter_history, 50);
  EXPECT_EQ(samples(), before);
  EXPECT_TRUE(logged("Filter history full (50 steps): further steps were not applied"));
}

TEST_F(Preprocessing, LowPassAndProgressWeights) {
  FilterRun run;
  run.high_pass = run.low_pass = true;
  run.f0_khz = 3.0f;
  run.poles = 2;
  EXPECT_EQ(filter_run_progress_total(run), 6);
  run.common_mean = run.spatial_smooth = run.notch = true;
  EXPECT_EQ(filter_run_progress_total(run), 6 + 100 + 100 + 6);
  // The phase correction and the high-pass step (Butterworth or 1/f)
  // together weigh n_channels once.
  run.phase_correction = true;
  EXPECT_EQ(filter_run_progress_total(run), 6 + 100 + 100 + 6);
  run.one_over_f = true;
  EXPECT_EQ(filter_run_progress_total(run), 6 + 100 + 100 + 6);
  run.high_pass = false;
  EXPECT_EQ(filter_run_progress_total(run), 6 + 100 + 100 + 6);
  run.phase_correction = false;
  EXPECT_EQ(filter_run_progress_total(run), 100 + 100 + 6);
  // The replay weighs each per-channel entry, the 1/f filter too, once.
  for (int32_t code : {1, 9, 5, 2, 3, 42}) append_filter_history(code, 0.5f, 2.0f);
  EXPECT_EQ(filter_history_progress_total(), 6 + 6 + 6 + 100 + 100);
  clear_filter_history();
  run.high_pass = true;
  run.one_over_f = false;
  run.common_mean = run.spatial_smooth = run.notch = false;
  pp_thread(run, nullptr);
  EXPECT_EQ(history_codes(), (std::vector<int32_t>{-5}));
  EXPECT_TRUE(logged("Low-pass filtering done with f0=     3 and   2 poles"));
}

}  // namespace

namespace {

// Channels of a bank are moved back by (c - 1)/40 of a sample; the bank's
// first channels and those above 54 keep their samples.
TEST(SampleHold, ShiftsBankChannelsByTheirSamplingDelay) {
  n_channels = 56;
  n_samples = 400;
  max_vd_samples = 1400;
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {max_vd_samples, 57}));
  const double period = 100.0;
  for (int32_t c = 1; c <= 56; ++c)
    for (int32_t t = -250; t <= max_vd_samples; ++t)
      voltage_data(t, c) = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * t / period)));
  const int32_t depth = interpolation_depth;
  platform::run_log_clear();
  sample_hold_correction();
  EXPECT_EQ(interpolation_depth, depth);
  for (int32_t c : {1, 33, 55, 56})
    for (int32_t t = 1; t <= 400; ++t)
      ASSERT_EQ(voltage_data(t, c), int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * t / period)))) << c;
  for (int32_t c : {2, 17, 32, 34, 54}) {
    const double delay = (c <= 32 ? c - 1 : c - 33) / 40.0;
    for (int32_t t = 20; t <= 380; t += 7)
      EXPECT_NEAR(voltage_data(t, c), 10000 * std::sin(2 * 3.14159265358979 * (t - delay) / period), 60)
          << "channel " << c << " sample " << t;
  }
  int lines = 0;
  for (const std::string& l : platform::run_log_lines()) lines += l.rfind("S&H done on channel", 0) == 0;
  EXPECT_EQ(lines, 31 + 21);
  voltage_data.free();
  n_channels = 0;
  n_samples = 0;
}

}  // namespace
