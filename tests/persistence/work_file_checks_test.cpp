// What the work-file readers do with values they cannot use, the same for
// every version: refuse the file naming the value (the state in memory
// stays as it was), or leave the value out or put the one in memory back
// and say so; and a last comment record cut short by the end of the file.
#include "work_file_fixture.h"
#include "old_work_files.h"

#include <functional>
#include <limits>

#include "persistence/work_file_commands.h"
#include "persistence/work_file_staging.h"

using namespace wft;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Where the items of the older layouts start (header and saved name first).
constexpr size_t v1_to_v3_events = 24 + 256 + 12;
constexpr size_t v7_events = 24 + 256 + 3 * 256 + 16;
constexpr size_t v4_to_v6_events = v7_events + 4;
// Group A of version 8: word 1 high_pass_f0, 14 and 15 the template window.
constexpr size_t high_pass_word = 1, window_start_word = 14, window_end_word = 15;

class WorkFileChecks : public WorkFileTest {
 protected:
  // A hand-filled version-8 state of 12 events, 3 clusters of 6 points,
  // pairs, 2 message lines, 2 filter steps and a comment; its bytes.
  std::string v8_file() {
    fill_state({12, 3, 6, true, 2, 2, {{2, "kept comment"}}}, 71);
    return state_bytes("good.wrk");
  }
  // Version 4 to 7 and 1 to 3 files as their layouts have them.
  std::string old_file(int version, std::map<std::string, float> reals = {}) {
    old_files::OldFile f;
    f.version = version;
    f.reals = std::move(reals);
    return old_files::build_old(f, recording_file_path);
  }
  std::string oldest_file(int version, std::map<std::string, float> reals = {}) {
    return old_files::build_v1_to_v3(version, recording_file_path, 6, 3, 5, reals);
  }
};

TEST_F(WorkFileChecks, EveryVersionRefusesValuesThatCannotBeUsedAndNamesThem) {
  struct Case {
    const char* what;
    std::function<std::string()> file;
    const char* reason;
  };
  const Case cases[] = {
      {"v3: an offset of 2",
       [&] {
         std::string b = oldest_file(3);
         put_f32(b, v1_to_v3_events + 12 * 6 + 4 * 3, 2.0f);  // event 4
         return b;
       },
       "the time offset of event 4 (2) is outside -1..1"},
      {"v5: an offset of -1.5",
       [&] {
         std::string b = old_file(5);
         put_f32(b, v4_to_v6_events + 12 * 3, -1.5f);  // event 1
         return b;
       },
       "the time offset of event 1 (-1.5) is outside -1..1"},
      {"v8: an offset of 1e30",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).events + 12 * 12 + 4, 1.0e30f);  // event 2
         return b;
       },
       "the time offset of event 2 (1.00000002e+30) is outside -1..1"},
      {"v8: a template value that is not a number",
       [&] {
         std::string b = v8_file();
         // Cluster fastest, then channel, then point: cluster 2, channel 3, point 2.
         put_f32(b, offsets_of(b).templates + 4 * ((1 * 4 + 2) * 3 + 1), not_a_number);
         return b;
       },
       "the template of cluster 2 (channel 3, point 2) is not a number"},
      {"v8: a negative template spread",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).templates + 4 * (3 * 4 * 6), -1.0f);  // the spreads' first value
         return b;
       },
       "the template spread of cluster 1 (channel 1, point 1) is -1"},
      {"v8: an infinite cluster position",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).cluster_position + 4 * 3, infinity);  // y of cluster 2
         return b;
       },
       "the position of cluster 2 is inf"},
      {"v8: a cluster width that is not a number",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).cluster_width + 4 * 2, not_a_number);
         return b;
       },
       "the width of cluster 3 is not a number"},
      {"v8: a pair correlation that is not a number",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).pairs + 4 * 2, not_a_number);
         return b;
       },
       "the correlation of pair 3 is not a number"},
      {"v8: a window mark at no time",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.n_waveform_marks, 2);
         put_f32(b, o.waveform_mark_time + 4, not_a_number);
         return b;
       },
       "window mark 2 of cluster 1 is at time not a number"},
      {"v8: a window mark at an infinite time",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.n_waveform_marks, 1);
         put_f32(b, o.waveform_mark_time, -infinity);
         return b;
       },
       "window mark 1 of cluster 1 is at time -inf, not a finite value"},
      {"v8: a channel outside the recording among a cluster's own channels",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         // Cluster 2 has two channels; its list's second place (cluster
         // fastest: entry 1 * 3 + 1) names channel 40 of a 4-channel recording.
         put_i32(b, o.n_template_channels + 4 * 1, 2);
         put_i32(b, o.template_channels + 4 * (1 * 3 + 1), 40);
         return b;
       },
       "a template channel list of cluster 2 names a channel outside 1..4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.file();
    fill_state({5, 2, 4, true, 1, 1, {{1, "in memory"}}}, 72);
    const std::string before = state_bytes("before.wrk");
    write_all(path("bad.wrk"), bytes);
    std::string reason;
    EXPECT_FALSE(read(path("bad.wrk"), &reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_TRUE(same_bytes(state_bytes("after.wrk"), before));
  }
}

TEST_F(WorkFileChecks, EveryVersionLeavesOutOrPutsBackWhatItCanAndSaysSo) {
  struct Case {
    const char* what;
    std::function<std::string()> file;
    std::function<void()> check;  // after the read, on the state read
    const char* said;             // "" when nothing is to be said
  };
  float memory_value = 0.0f;  // the value in memory before the read, where a case needs it
  float window_in_memory[2] = {0.0f, 0.0f};
  const Case cases[] = {
      {"v7: an event at sample 2e9 is left out",
       [&] {
         std::string b = old_file(7);
         put_i32(b, v7_events + 4, 2000000000);
         return b;
       },
       [] {
         EXPECT_EQ(n_events, 2);
         EXPECT_EQ(event_time[2], 300);  // the third moved down with its channel
         EXPECT_EQ(event_channel[2], 4);
       },
       "1 event outside the recording (samples 1..10000) left out"},
      {"v3: an event at sample 0 is left out",
       [&] {
         std::string b = oldest_file(3);
         put_i32(b, v1_to_v3_events, 0);
         return b;
       },
       [] {
         EXPECT_EQ(n_events, 5);
         EXPECT_EQ(event_time[1], 100);
       },
       "1 event outside the recording"},
      {"v8: two events far outside", 
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.events + 4 * 3, -929693596);
         put_i32(b, o.events + 4 * 7, test_samples + 1);
         return b;
       },
       [] { EXPECT_EQ(n_events, 10); }, "2 events outside the recording"},
      // The Transform box takes any corner from 0 to below half the
      // sampling rate (below one bin the high-pass changes no bin), its
      // up-down up to 320 kHz ("Do It!" refuses one the filter cannot
      // apply to the recording in memory).
      {"v8: a high-pass corner of 1.4e-43 kHz is read as it is",
       [&] {
         std::string b = v8_file();
         memory_value = 0.75f;
         put_u32(b, offsets_of(b).group_a + 4 * high_pass_word, 100u);  // a number that flushes to zero
         return b;
       },
       [&] { EXPECT_EQ(high_pass_f0, 1.40129846e-43f); }, ""},
      {"v8: a high-pass corner of 0 is read as it is",
       [&] {
         std::string b = v8_file();
         memory_value = 0.75f;
         put_f32(b, offsets_of(b).group_a + 4 * high_pass_word, 0.0f);
         return b;
       },
       [&] { EXPECT_EQ(high_pass_f0, 0.0f); }, ""},
      {"v8: the lowest corner the Transform box takes is read as it is",
       [&] {
         std::string b = v8_file();
         memory_value = 0.75f;
         put_f32(b, offsets_of(b).group_a + 4 * high_pass_word, 2.9e-05f);
         return b;
       },
       [] { EXPECT_EQ(high_pass_f0, 2.9e-05f); }, ""},
      {"v7: a high-pass corner above the Nyquist frequency is read as it is",
       [&] {
         memory_value = 0.75f;
         return old_file(7, {{"high_pass_f0", 20.0f}});
       },
       [&] { EXPECT_EQ(high_pass_f0, 20.0f); }, ""},
      {"v7: a negative high-pass corner",
       [&] {
         memory_value = 0.75f;
         return old_file(7, {{"high_pass_f0", -1.0f}});
       },
       [&] { EXPECT_EQ(high_pass_f0, memory_value); },
       "high_pass_f0 (-1) is outside the numbers from 0 on; the value in memory (0.75) is kept"},
      {"v8: a window of -150 to 300 ms (the Autosort box takes it) is read as it is",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_f32(b, o.group_a + 4 * window_start_word, -150.0f);
         put_f32(b, o.group_a + 4 * window_end_word, 300.0f);
         return b;
       },
       [] {
         EXPECT_EQ(template_window_start_ms, -150.0f);
         EXPECT_EQ(template_window_end_ms, 300.0f);
       },
       ""},
      // Any window whose ends are numbers within 2^30 samples of the
      // alignment point (35791392 ms at 30 kHz, the nearest float below
      // 2^30 / 30 ms) and that does not end before it starts is read as it
      // is; one that does not keeps the window in memory.
      {"v8: a window at 35791392 ms, 2^30 samples at 30 kHz, is read as it is",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_f32(b, o.group_a + 4 * window_start_word, 35791392.0f);
         put_f32(b, o.group_a + 4 * window_end_word, 35791392.0f);
         return b;
       },
       [] {
         EXPECT_EQ(template_window_start_ms, 35791392.0f);
         EXPECT_EQ(template_window_end_ms, 35791392.0f);
       },
       ""},
      {"v1: a window from -2^28 to -24 ms keeps the window in memory",
       [&] { return oldest_file(1, {{"template_window_start_ms", -268435456.0f}, {"template_window_end_ms", -24.0f}}); },
       [&] {
         EXPECT_EQ(template_window_start_ms, window_in_memory[0]);
         EXPECT_EQ(template_window_end_ms, window_in_memory[1]);
       },
       "template_window_start_ms (-268435456) is outside -35791392..35791392 (2^30 samples either side); the value "
       "in memory ("},
      {"v8: a window end at 35791396 ms, beyond 2^30 samples, keeps the end in memory",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_f32(b, o.group_a + 4 * window_start_word, 0.0f);
         put_f32(b, o.group_a + 4 * window_end_word, 35791396.0f);
         return b;
       },
       [&] {
         EXPECT_EQ(template_window_start_ms, 0.0f);
         EXPECT_EQ(template_window_end_ms, window_in_memory[1]);
       },
       "template_window_end_ms (35791396) is outside -35791392..35791392"},
      {"v7: a window ending 334 ms after the alignment point is read as it is",
       [&] { return old_file(7, {{"template_window_start_ms", -1.0f}, {"template_window_end_ms", 334.0f}}); },
       [] { EXPECT_EQ(template_window_end_ms, 334.0f); }, ""},
      {"v3: a window of 1e6 to 1e6 + 2 ms is read as it is",
       [&] { return oldest_file(3, {{"template_window_start_ms", 1.0e6f}, {"template_window_end_ms", 1.000002e6f}}); },
       [] { EXPECT_EQ(template_window_start_ms, 1.0e6f); }, ""},
      {"v8: a window of one sample (the Autosort up-downs at their ends) is read as it is",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_f32(b, o.group_a + 4 * window_start_word, 0.05f);
         put_f32(b, o.group_a + 4 * window_end_word, 0.05f);
         return b;
       },
       [] {
         EXPECT_EQ(template_window_start_ms, 0.05f);
         EXPECT_EQ(template_window_end_ms, 0.05f);
       },
       ""},
      {"v2: a reversed window keeps the window in memory",
       [&] { return oldest_file(2, {{"template_window_start_ms", 0.8f}, {"template_window_end_ms", -0.8f}}); },
       [&] {
         EXPECT_EQ(template_window_start_ms, window_in_memory[0]);
         EXPECT_EQ(template_window_end_ms, window_in_memory[1]);
       },
       "template_window_start_ms (0.800000012) lies after template_window_end_ms (-0.800000012); the values in "
       "memory ("},
      {"v8: a reversed window keeps the window in memory",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_f32(b, o.group_a + 4 * window_start_word, 1.0f);
         put_f32(b, o.group_a + 4 * window_end_word, 0.5f);
         return b;
       },
       [&] { EXPECT_EQ(template_window_end_ms, window_in_memory[1]); },
       "template_window_start_ms (1) lies after template_window_end_ms (0.5)"},
      {"v7: a window that starts at no number keeps its start in memory",
       [&] { return old_file(7, {{"template_window_start_ms", not_a_number}}); },
       [&] { EXPECT_EQ(template_window_start_ms, window_in_memory[0]); },
       "template_window_start_ms is not a number; the value in memory ("},
      {"v8: an overlap threshold of 5 (the Autosort box takes it) is read as it is",
       [&] {
         std::string b = v8_file();
         memory_value = 0.5f;
         put_f32(b, offsets_of(b).group_d + 4 * 4, 5.0f);
         return b;
       },
       [&] { EXPECT_EQ(distinct_overlap_threshold, 5.0f); }, ""},
      {"v8: an overlap threshold of -2",
       [&] {
         std::string b = v8_file();
         memory_value = 0.5f;
         put_f32(b, offsets_of(b).group_d + 4 * 4, -2.0f);
         return b;
       },
       [&] { EXPECT_EQ(distinct_overlap_threshold, memory_value); },
       "distinct_overlap_threshold (-2) is outside the numbers from -1 on; the value in memory (0.5) is kept"},
      {"v5: a point limit of 5000",
       [&] {
         old_files::OldFile f;
         f.version = 5;
         f.ints = {{"pc_point_limit", 5000}};
         return old_files::build_old(f, recording_file_path);
       },
       [] { EXPECT_EQ(pc_point_limit, 50); }, "pc_point_limit (5000) is outside 1..100; the value in memory (50) is kept"},
      {"v8: negative noise keeps the measured noise",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).channel_noise + 4, -1.0f);
         return b;
       },
       [] { EXPECT_EQ(channel_noise[2], 7.0f); },
       "the noise of 1 channel (channel 2: -1) is not a usable value; the noise measured on the recording is kept"},
      // A filtered record may be flat where the raw one read before the
      // filtering is repeated is not: the saved noise of 0 is the state's.
      {"v8: no noise on a channel the recording shows noise on is read as it is",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).channel_noise + 8, 0.0f);
         return b;
       },
       [] { EXPECT_EQ(channel_noise[3], 0.0f); }, ""},
      {"v8: no noise on a channel flat in the recording too",
       [&] {
         std::string b = v8_file();
         put_f32(b, offsets_of(b).channel_noise + 12, 0.0f);
         return b;
       },
       [] { EXPECT_EQ(channel_noise[4], 0.0f); }, ""},
      // A mark's time comes from its pixel and the display's ms scale: at
      // 0.001 pixels per ms, 64 pixels from the alignment point at 20 kHz
      // are 64 / 0.001 ms x 20 samples per ms = 1280000 samples.
      {"v8: window marks far from the alignment point are read as they are",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.n_waveform_marks, 2);
         put_f32(b, o.waveform_mark_time, 1280000.0f);
         put_f32(b, o.waveform_mark_time + 4, -3.0e38f);
         return b;
       },
       [] {
         EXPECT_EQ(n_waveform_marks[1], 2);
         EXPECT_EQ(waveform_mark_time[1][0], 1280000.0f);
         EXPECT_EQ(waveform_mark_time[1][1], -3.0e38f);
       },
       ""},
      {"v8: a detection time outside the recording",
       [&] {
         std::string b = v8_file();
         put_i32(b, offsets_of(b).initial_event_time + 4, 99999);
         return b;
       },
       [] {
         EXPECT_EQ(initial_event_time[2], 0);
         EXPECT_EQ(n_events, 12);
       },
       "the detection times of 1 event lie outside the recording and were left out"},
      {"v8: a filter step at 1e30 kHz keeps the history in memory, and the record unfiltered",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 5);
         put_f32(b, o.filter_arrays + 4 * 2, 1.0e30f);
         put_u32(b, o.group_a + 4 * 3, 0xFFFFFFFFu);  // voltage_filtered
         return b;
       },
       [] {
         EXPECT_EQ(n_filter_history, 1);
         EXPECT_EQ(filter_history_op[1], 4);
         EXPECT_FALSE(voltage_filtered);
       },
       "filter step 1 (code 5, 1.00000002e+30, "},
      // A spatial smooth written without its radius (no mark in its first
      // slot) uses the current radius: whatever its slots hold (a radius
      // of 16000 recorded by an earlier writer, what another step left
      // there) is kept.
      {"v8: spatial smooth steps with anything in their slots are kept",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 3);
         put_i32(b, o.filter_arrays + 4, 3);
         put_f32(b, o.filter_arrays + 4 * 2, 16000.0f);
         put_f32(b, o.filter_arrays + 4 * 3, -7.0f);
         put_f32(b, o.filter_arrays + 4 * 4, not_a_number);
         return b;
       },
       [] {
         EXPECT_EQ(n_filter_history, 2);
         EXPECT_EQ(filter_history_op[1], 3);
         EXPECT_EQ(filter_history_op[2], 3);
       },
       ""},
      // One that records its radius needs one the radius box takes.
      {"v8: a spatial smooth that records a radius of 30 um is kept with it",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 3);
         put_f32(b, o.filter_arrays + 4 * 2, spatial_smooth_radius_recorded);
         put_f32(b, o.filter_arrays + 4 * 4, 30.0f);
         return b;
       },
       [] {
         EXPECT_EQ(n_filter_history, 2);
         EXPECT_EQ(filter_history_p1[1], spatial_smooth_radius_recorded);
         EXPECT_EQ(filter_history_p2[1], 30.0f);
       },
       ""},
      {"v8: a spatial smooth that records a radius of 0 keeps the history in memory",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 3);
         put_f32(b, o.filter_arrays + 4 * 2, spatial_smooth_radius_recorded);
         put_f32(b, o.filter_arrays + 4 * 4, 0.0f);
         return b;
       },
       [] { EXPECT_EQ(n_filter_history, 1); }, "filter step 1 (code 3, -1, 0) cannot be repeated"},
      // A phase correction's corner, at or above half the sampling rate
      // too (30 kHz here), as the correction takes it.
      {"v8: a phase correction at 20 kHz is kept",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 7);
         put_f32(b, o.filter_arrays + 4 * 2, 20.0f);
         put_f32(b, o.filter_arrays + 4 * 4, 200.0f);
         return b;
       },
       [] {
         EXPECT_EQ(n_filter_history, 2);
         EXPECT_EQ(filter_history_p1[1], 20.0f);
       },
       ""},
      {"v8: a phase correction at -1 kHz keeps the history in memory",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 7);
         put_f32(b, o.filter_arrays + 4 * 2, -1.0f);
         return b;
       },
       [] { EXPECT_EQ(n_filter_history, 1); }, "filter step 1 (code 7, -1, "},
      // Pole counts: any whole count a 32-bit integer holds (the largest is
      // recorded as the real 2^31); below 1 or beyond 2^31 the step cannot
      // be repeated.
      {"v8: a high-pass step of 2^31 - 1 poles is kept",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 5);
         put_f32(b, o.filter_arrays + 4 * 2, 0.5f);
         put_f32(b, o.filter_arrays + 4 * 4, 2147483648.0f);
         return b;
       },
       [] {
         EXPECT_EQ(n_filter_history, 2);
         EXPECT_EQ(filter_history_op[1], 5);
         EXPECT_EQ(filter_history_p2[1], 2147483648.0f);
       },
       ""},
      {"v8: a high-pass step of 5000 poles is kept",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, -5);
         put_f32(b, o.filter_arrays + 4 * 2, 0.5f);
         put_f32(b, o.filter_arrays + 4 * 4, 5000.0f);
         return b;
       },
       [] {
         EXPECT_EQ(n_filter_history, 2);
         EXPECT_EQ(filter_history_p2[1], 5000.0f);
       },
       ""},
      {"v8: a high-pass step of 0.5 poles keeps the history in memory",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 5);
         put_f32(b, o.filter_arrays + 4 * 2, 0.5f);
         put_f32(b, o.filter_arrays + 4 * 4, 0.5f);
         return b;
       },
       [] { EXPECT_EQ(n_filter_history, 1); },
       "filter step 1 (code 5, 0.5, 0.5) cannot be repeated"},
      {"v8: a high-pass step of 3e9 poles keeps the history in memory",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         put_i32(b, o.filter_arrays, 5);
         put_f32(b, o.filter_arrays + 4 * 2, 0.5f);
         put_f32(b, o.filter_arrays + 4 * 4, 3.0e9f);
         return b;
       },
       [] { EXPECT_EQ(n_filter_history, 1); },
       "filter step 1 (code 5, 0.5, 3e+09) cannot be repeated"},
      {"v8: channels left after a cluster's own channels (earlier writers) are read as 0",
       [&] {
         std::string b = v8_file();
         Offsets o = offsets_of(b);
         // Cluster 1 has one channel, 2; its third and fourth places (cluster
         // fastest: entries 2 * 3 and 3 * 3) name channels 40 and -7 of a
         // 4-channel recording. Cluster 3 has no channels and a 9 in place 1.
         put_i32(b, o.n_template_channels, 1);
         put_i32(b, o.template_channels, 2);
         put_i32(b, o.template_channels + 4 * (2 * 3), 40);
         put_i32(b, o.template_channels + 4 * (3 * 3), -7);
         put_i32(b, o.n_template_channels + 4 * 2, 0);
         put_i32(b, o.template_channels + 4 * 2, 9);
         return b;
       },
       [] {
         EXPECT_EQ(n_template_channels[1], 1);
         EXPECT_EQ(template_channels(1, 1), 2);
         EXPECT_EQ(template_channels(1, 3), 0);
         EXPECT_EQ(template_channels(1, 4), 0);
         EXPECT_EQ(n_template_channels[3], 0);
         EXPECT_EQ(template_channels(3, 1), 0);
       },
       "3 places after the template channels of a cluster named a channel outside 1..4 (cluster 3: channel 9) and "
       "were read as 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.file();
    const float kept = memory_value;
    fill_state({5, 2, 4, true, 1, 1, {{1, "in memory"}}}, 73);
    window_in_memory[0] = template_window_start_ms;
    window_in_memory[1] = template_window_end_ms;
    high_pass_f0 = kept;
    distinct_overlap_threshold = kept;
    pc_point_limit = 50;
    for (int32_t ch = 1; ch <= test_channels; ++ch) channel_noise[ch] = ch == 4 ? 0.0f : 7.0f;
    n_filter_history = 1;
    filter_history_op[1] = 4;
    voltage_filtered = false;
    write_all(path("odd.wrk"), bytes);
    std::string reason;
    ASSERT_TRUE(read(path("odd.wrk"), &reason)) << reason;
    c.check();
    if (*c.said == '\0')
      EXPECT_TRUE(changes_.empty()) << changes_text();
    else
      EXPECT_TRUE(changed(c.said)) << changes_text();
  }
}

// The changes of a read are said: in the result box of File > Open work
// file, and by the reader itself in a box when its caller shows none.
TEST_F(WorkFileChecks, TheChangesOfAReadAreSaidInABox) {
  std::string b = v8_file();
  put_i32(b, offsets_of(b).events + 4, test_samples + 5);
  write_all(path("beyond.wrk"), b);
  // The record in memory holds the steps the state was saved with: nothing
  // is offered to repeat.
  set_record_filter_steps(n_filter_history);
  responder_.expect_file_dialog(path("beyond.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Retrieved file " + path("beyond.wrk").string());
  open_work_file_menu();
  auto seen = responder_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.back().text.find("with these changes:\n - 1 event outside the recording"), std::string::npos)
      << seen.back().text;
  EXPECT_EQ(n_events, 11);
  responder_.expect_message_box(platform::answer_ok, "Read " + path("beyond.wrk").string() + " with these changes:");
  bool ok = false, declined = false;
  read_work_file(path("beyond.wrk").string(), ok, declined);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(run_log_has("Removed 1 events with invalid time indices"));
}

// A last comment record cut short by the end of the file (a save cut off
// in its last bytes) costs only that comment.
TEST_F(WorkFileChecks, ACutLastCommentRecordLeavesOutOnlyThatComment) {
  for (int version : {5, 6, 7, 8}) {
    std::string whole;
    if (version == 8) {
      fill_state({4, 3, 3, false, 0, 1, {{1, "first note"}, {3, "second note"}}}, 74);
      whole = state_bytes("comments.wrk");
    } else {
      old_files::OldFile f;
      f.version = version;
      f.nc = 3;
      f.comments = {{1, "first note"}, {3, "second note"}};
      whole = old_files::build_old(f, recording_file_path);
    }
    const size_t last = whole.size() - (8 + 11);  // the second record
    for (size_t cut : {last + 3, last + 8, last + 10, whole.size() - 1}) {
      SCOPED_TRACE("version " + std::to_string(version) + ", cut at " + std::to_string(cut - last));
      fill_state({2, 3, 3, false, 0, 0, {{3, "in memory"}}}, 75);
      write_all(path("cut.wrk"), whole.substr(0, cut));
      std::string reason;
      ASSERT_TRUE(read(path("cut.wrk"), &reason)) << reason;
      EXPECT_EQ(unit_comments[1].substr(0, 11), "first note ");
      // A file that reached its comments holds every comment: the cut one
      // is blank, not the one in memory.
      EXPECT_EQ(unit_comments[3].substr(0, 9), std::string(9, ' '));
      EXPECT_TRUE(changed("its last unit comment record is cut short by the end of the file and was left out"))
          << changes_text();
    }
  }
}

// The arrays of a body are not cleared before the read fills them: every
// element must still come from the file, entry 0 of a 1-based array is 0,
// and a read that fails (the file refused) leaves no element unwritten. The arrays here held
// other values before, so a skipped element would show.
TEST_F(WorkFileChecks, AnArrayHoldsTheFileValuesOrIsClearedWhenTheReadFails) {
  constexpr int32_t n = 100000;  // larger than the reader's buffer: read straight into the array
  std::string bytes(size_t(n) * 4, '\0');
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = 3 * i - 7;
    std::memcpy(bytes.data() + size_t(i) * 4, &v, 4);
  }
  for (bool one_based : {false, true}) {
    SCOPED_TRACE(one_based ? "1-based" : "0-based");
    write_all(path("array.bin"), bytes);
    work_file::Source in;
    std::string reason;
    ASSERT_TRUE(in.open(path("array.bin").string(), reason)) << reason;
    work_file::FileArray<int32_t> small(5, 99), whole(size_t(n) + 2, 99);
    ASSERT_TRUE(in.array(small, 5, "the first values", one_based));
    ASSERT_EQ(small.size(), 5u + one_based);
    if (one_based) {
      EXPECT_EQ(small[0], 0);
    }
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(small[size_t(i) + one_based], 3 * i - 7);
    // The file becomes shorter after it was opened: the rest cannot be read.
    fs::resize_file(path("array.bin"), 4 * 1000);
    EXPECT_FALSE(in.array(whole, n - 5, "the other values", one_based));
    EXPECT_EQ(in.reason(), "Cannot read the other values: the file became shorter");
    ASSERT_EQ(whole.size(), size_t(n) - 5 + one_based);
    // Each element is its file value or 0, never what the array held.
    if (one_based) {
      EXPECT_EQ(whole[0], 0);
    }
    int64_t unwritten = 0;
    for (int32_t i = 0; i < n - 5; ++i) {
      const int32_t v = whole[size_t(i) + one_based];
      if (v != 0 && v != 3 * (i + 5) - 7) ++unwritten;
    }
    EXPECT_EQ(unwritten, 0);
  }
}

}  // namespace
