// The Event Detection dialog and its worker: quantisation of the settings
// when the dialog opens, the acceptance rules of its edits, the worker's
// log lines and outcomes, the event-time check on closing, and a whole run
// from Start to "Finished event detection".
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../core/lock_holder.h"
#include "core/cluster_arrays.h"
#include "core/state_lock.h"
#include "detection/event_detection_dialog.h"
#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "numerics/number_to_text.h"
#include "core/proto_event_state.h"
#include "detection_fixture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "core/message_log.h"
#include "core/method_names.h"

using namespace detection_test;

namespace {

class DetectionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::register_dialog_templates();
    fill_method_name_tables();
    default_detection_settings();
    threshold_mode = 0;
    use_spatiotemporal_lockout = true;
    delete_large_events = true;
    large_event_limit_uv = 1000.0f;
    mask_noise_level_uv = 5.0f;
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    clear_message_log();
    synthetic_spikes(8, 60000, 10.0f, 60, 150.0f, 3);
    make_near_channels();
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    close_recording_for_test();
    clear_event_list();
    free_proto_events();
    proto_event_memory_limit_bytes = -1;
    default_detection_settings();
  }
  bool message_has(const std::string& line) {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k) == line) return true;
    return false;
  }
  bool run_log_has(const std::string& text) {
    for (auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Opens the dialog, runs script inside it, then closes it with Done.
  void with_dialog(std::function<void(platform::Dialog&)> script) {
    r_.expect_dialog(102, [script](platform::Dialog& d) {
      script(d);
      d.user_press(1);
    });
    event_detection_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  // Twenty spikes placed by the test, 2800 samples (93 ms) apart, each on
  // the next channel of the line, 150 µV deep in noise of sd 5 µV, under a
  // fixed threshold of 100 µV: a spike's neighbours reach 75 µV, so each
  // spike is one event with either lockout.
  void place_twenty_spikes() {
    close_recording_for_test();
    make_recording(8, 60000);
    line_layout(25.0f);
    for (int32_t c = 1; c <= 8; ++c) fill_gaussian(c, 5.0f, 11u + uint32_t(c));
    for (int32_t k = 0; k < 20; ++k) add_spike(1 + k % 8, 2000 + 2800 * k, 150.0f);
    make_near_channels();
    threshold_mode = -1;
    fixed_threshold_uv = 100.0f;
  }
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
};

TEST_F(DetectionDialog, QuantisationWhenOpening) {
  noise_window_secs = 15;
  lockout_time_ms = 0.5f;
  detection_method = 4;
  with_dialog([](platform::Dialog& d) {
    EXPECT_EQ(d.get_int(1036), 1);
    EXPECT_EQ(d.get_int(1217), 15);
    EXPECT_EQ(d.get_text(1057), "   0.2");  // 6 samples at 30 kHz
    EXPECT_FALSE(d.is_enabled(1081));      // Interrupt
    EXPECT_EQ(d.get_int(1018), 4);
    EXPECT_EQ(d.get_items(1084).size(), 9u);
  });
  EXPECT_EQ(noise_window_secs, 10);
  EXPECT_FLOAT_EQ(lockout_time_ms, 0.5f);
  sampling_frequency = 25000;
  with_dialog([](platform::Dialog& d) { EXPECT_EQ(d.get_int(1217), 12); });
  EXPECT_FLOAT_EQ(lockout_time_ms, 0.48f);
}

// Each box's acceptance rule, typed as a person would: what is taken, the
// setting and up-down position it gives, and what is not taken (the
// setting stays). The spatial sigma, distance and multiple boxes refuse
// only 0 and take any size, the noise window any whole part of 1 s or
// more; the up-downs show the nearest end of their ranges.
TEST_F(DetectionDialog, EditAcceptance) {
  struct Case {
    int id;
    const char* text;
    bool taken;
    double value;      // the setting afterwards (when taken)
    int spin_position;  // the up-down beside the box afterwards (when taken)
    const char* line = "";  // the run-log line of an illegal character
  };
  const std::vector<Case> cases = {
      {1009, "2.5", false, 0, 0},        {1009, "-80", true, -80, -16},       {1009, "-3", true, -3, 0},
      {1009, "200000", true, 200000, 32000},
      {1030, "0", false, 0, 0},          {1030, "4.5", true, 4.5, 45},        {1030, "-2", true, -2, -20},
      {1030, "5000", true, 5000, 32000}, {1030, "abc", false, 0, 0, "Illegal character 97 a 1"},
      {1025, "12 x", false, 0, 0, "Illegal character 120 x 4"},
      {1035, "0", false, 0, 0},          {1035, "100000", true, 100000, 10000}, {1035, "-20", false, 0, 0},
      {1035, "0.5", false, 0, 0},        {1035, "1.9", true, 1, 1},
      {1035, "2147483000", true, 2147483000.0, 32000},                          {1035, "0.99", false, 0, 0},
      {1047, "0", false, 0, 0},          {1047, "-50", true, -50, 1},          {1047, "40000", true, 40000, 32000},
      {1047, "12.7", true, 12, 12},      {1047, "3e9", false, 0, 0},
      {1025, "0", false, 0, 0},          {1025, "-30", true, -30, 1},          {1025, "50000", true, 50000, 32000},
      {1027, "0", false, 0, 0},          {1054, "0", false, 0, 0},             {1054, "-1", false, 0, 0},
      // Times of any length above 0 (here 30 samples per ms); their
      // up-downs stop at 32000 samples.
      {1054, "0.5", true, 0.5, 15},      {1054, "5000", true, 5000, 32000},   {1054, "1e30", true, 1e30, 32000},
      {1027, "0.1", true, 0.1, 3},       {1027, "2000", true, 2000, 32000},   {1027, "3e38", true, 3e38, 32000},
      {1027, "-2", false, 0, 0},
      // Widths become trunc(30 x + 0.5) samples, which a 32-bit integer
      // must hold: 71582784 ms gives 2147483520 samples, the next single-
      // precision number, 71582792, gives 2147483760 and is not taken.
      {1057, "-1", false, 0, 0},         {1057, "0.2", true, 6, 6},            {1057, "200", true, 6000, 100},
      {1057, "0.01", true, 0, 1},        {1057, "71582784", true, 2147483520.0, 100},
      {1057, "71582792", false, 0, 0},
      {1148, "0", false, 0, 0},          {1148, "-5", false, 0, 0},            {1148, "2e6", true, 2e6, 32000},
      {1111, "0.05", false, 0, 0},       {1111, "0.1", true, 0.1, 1},          {1111, "200000", true, 200000, 32000},
      {1004, "9", false, 0, 0},          {1004, "8", true, 8, 0},
  };
  auto setting = [](int id) -> double {
    switch (id) {
      case 1009: return fixed_threshold_uv;
      case 1030: return threshold_noise_multiple;
      case 1035: return noise_window_secs;
      case 1047: return lockout_distance_um;
      case 1025: return proto_event_sigma_um;
      case 1027: return proto_event_sigma_ms;
      case 1054: return lockout_time_ms;
      case 1057: return detection_window_width;
      case 1148: return large_event_limit_uv;
      case 1111: return mask_noise_level_uv;
      default: return current_channel;
    }
  };
  auto spin_of = [](int id) {
    switch (id) {
      case 1009: return 1007;
      case 1030: return 1011;
      case 1035: return 1036;
      case 1047: return 1049;
      case 1025: return 1137;
      case 1148: return 1113;
      case 1111: return 1119;
      case 1054: return 1217;
      case 1027: return 1218;
      case 1057: return 1058;
      default: return 0;
    }
  };
  with_dialog([&](platform::Dialog& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
      const double before = setting(c.id);
      const int spin = spin_of(c.id), spin_before = spin ? d.get_int(spin) : 0;
      d.set_enabled(c.id, true);  // the rules, whatever the mode enables
      platform::run_log_clear();
      d.user_set_text(c.id, c.text);
      std::vector<std::string> lines;
      for (const std::string& l : platform::run_log_lines())
        if (l.find("Illegal character") != std::string::npos) lines.push_back(l);
      EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
      EXPECT_EQ(d.is_refused(c.id), !c.taken) << d.refusal(c.id);
      EXPECT_FLOAT_EQ(float(setting(c.id)), float(c.taken ? c.value : before));
      if (spin) {
        EXPECT_EQ(d.get_int(spin), c.taken ? c.spin_position : spin_before);
      }
      EXPECT_EQ(d.get_text(c.id), c.text);  // the box keeps what was typed
    }
    EXPECT_EQ(d.refusal(1047).rfind("Not taken: \"3e9\" is out of range; the value must be from -2.14748e+09 to "
                                    "below 2.14748e+09",
                                    0),
              0u)
        << d.refusal(1047);
    EXPECT_EQ(d.refusal(1035), "Not taken: \"0.99\"; the window must be 1 s or more; 2147483008 stays in use");
    EXPECT_EQ(d.refusal(1057), "Not taken: \"71582792\" is out of range; the value must be above 0 and below "
                               "7.15828e+07 (a window of 2^31 samples); 71582784 stays in use");
  });
}

// The noise window box refuses a window whose whole part is below 1 s,
// and any other text it does not take with the range it takes,
// with the reason and the window in use, and the Dynamic read-outs of the
// channel and time sliders take the box's text only when the box takes it:
// after a refused text the window in use stays, and the box keeps its
// reason; a text the box takes is the window the read-out measures.
TEST_F(DetectionDialog, TheNoiseWindowReadOutsTakeOnlyAWindowTheBoxTakes) {
  static_noise = false;
  noise_window_secs = 10;
  struct Case {
    const char* text;
    int32_t window;      // in use afterwards
    const char* reason;  // "" when taken as typed
  };
  const Case cases[] = {
      {"0", 10, "Not taken: \"0\"; the window must be 1 s or more; 10 stays in use"},
      {"0.5", 10, "Not taken: \"0.5\"; the window must be 1 s or more; 10 stays in use"},
      {"-20", 10, "Not taken: \"-20\"; the window must be 1 s or more; 10 stays in use"},
      {"-0.5", 10, "Not taken: \"-0.5\"; the window must be 1 s or more; 10 stays in use"},
      {"1", 1, ""},
      {"0", 1, "Not taken: \"0\"; the window must be 1 s or more; 1 stays in use"},
      // Text that is no number, or a number no 32-bit window holds, is
      // told the range the box takes.
      {"abc", 1, "Not taken: \"abc\" is not a number; the value must be from 1 to below 2.14748e+09; 1 stays in use"},
      {"3e9", 1, "Not taken: \"3e9\" is out of range; the value must be from 1 to below 2.14748e+09; 1 stays in use"},
      {"-3e9", 1, "Not taken: \"-3e9\" is out of range; the value must be from 1 to below 2.14748e+09; 1 stays in use"},
      {"30", 30, ""},
  };
  with_dialog([&](platform::Dialog& d) {
    EXPECT_EQ(noise_window_secs, 10);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      d.user_set_text(1035, c.text);
      EXPECT_EQ(noise_window_secs, c.window);
      EXPECT_EQ(d.refusal(1035), c.reason);
      for (int slider : {1021, 1000}) {
        d.user_set_int(slider, slider == 1021 ? 50 : 2);
        EXPECT_EQ(noise_window_secs, c.window) << slider;
        EXPECT_EQ(d.refusal(1035), c.reason) << slider;
        EXPECT_EQ(d.get_text(1035), c.text) << slider;
      }
      d.user_set_int(1000, 1);
    }
  });
  EXPECT_EQ(noise_window_secs, 30);
}

// Both sliders are live in the idle dialog, from its opening on and again
// after a run, whether Static or Dynamic is chosen; choosing Static itself
// leaves the time slider to the Dynamic read-out.
TEST_F(DetectionDialog, SlidersLiveInTheIdleDialog) {
  static_noise = true;
  with_dialog([](platform::Dialog& d) {
    EXPECT_TRUE(d.get_logical(1031));
    EXPECT_TRUE(d.is_enabled(1000));
    EXPECT_TRUE(d.is_enabled(1021));
    d.user_press(1031);
    EXPECT_FALSE(d.is_enabled(1021));
    d.user_press(1014);
    ASSERT_TRUE(platform::pump_until([] { return !detection_running(); }));
    EXPECT_TRUE(d.get_logical(1031));
    EXPECT_TRUE(d.is_enabled(1000));
    EXPECT_TRUE(d.is_enabled(1021));
  });
}

TEST_F(DetectionDialog, MaskButtonsAndMethodEnable) {
  channel_masked[3] = true;
  with_dialog([](platform::Dialog& d) {
    mask_noise_level_uv = 5.0f;
    d.user_press(1067);  // "Mask" if noise < 5 µV: every channel has about 10
    EXPECT_TRUE(channel_masked[3]);  // never unmasks
    EXPECT_FALSE(channel_masked[1]);
    d.user_select(1018, 1);
    EXPECT_FALSE(d.is_enabled(1057));
    EXPECT_FALSE(d.is_enabled(1058));
    d.user_select(1018, 5);
    EXPECT_TRUE(d.is_enabled(1057));
  });
  // The masks changed: the mask file is offered (and declined here).
  r_.expect_dialog(102, [](platform::Dialog& d) {
    d.user_press(1087);  // Mask all
    d.user_press(1);
  });
  r_.expect_message_box(platform::answer_no, "Save/replace mask file");
  event_detection_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  for (int c = 1; c <= 4096; ++c) channel_masked[c] = false;
}

TEST_F(DetectionDialog, MaskChangesWaitForTheSortingState) {
  // The masks are part of the saved state: while another thread holds it
  // (the autosave writing the work file), each way of changing them waits
  // and then acts. Channel 1 is the one shown; every channel's noise is
  // about 10 µV, so "Mask" if noise below 15 µV takes them all.
  struct Case {
    const char* what;
    bool masked_before;
    std::function<void(platform::Dialog&)> act;
  };
  const Case cases[] = {
      {"Mask box", false, [](platform::Dialog& d) { d.user_set_int(1069, 1); }},
      {"Mask all", false, [](platform::Dialog& d) { d.user_press(1087); }},
      {"Unmask all", true, [](platform::Dialog& d) { d.user_press(1077); }},
      {"Mask quiet channels", false,
       [](platform::Dialog& d) {
         mask_noise_level_uv = 15.0f;
         d.user_press(1067);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 1; k <= 4096; ++k) channel_masked[k] = c.masked_before;
    r_.expect_dialog(102, [&c](platform::Dialog& d) {
      d.user_set_int(1000, 1);
      LockHolder<bool> holder([] { return bool(channel_masked[1]); }, LetGo::when_wanted);
      c.act(d);
      EXPECT_EQ(holder.seen(), c.masked_before);  // nothing changed while the lock was held
      EXPECT_EQ(bool(channel_masked[1]), !c.masked_before);
      d.user_press(1);
    });
    r_.expect_message_box(platform::answer_no, "Save/replace mask file");
    event_detection_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  for (int k = 1; k <= 4096; ++k) channel_masked[k] = false;
}

TEST_F(DetectionDialog, MaskChangesAreRefusedWhileRunningWorkKeepsTheState) {
  // Running work that keeps the state longer than a command waits (a long
  // autosave, a worker): each way of changing the masks says why it is
  // refused and changes nothing, the Mask box shows the mask in effect, and
  // the dialog closes without offering a mask file.
  struct Case {
    const char* what;
    bool masked_before;
    const char* reason;
    std::function<void(platform::Dialog&)> act;
  };
  const Case cases[] = {
      {"Mask box", false, "mask the channel", [](platform::Dialog& d) { d.user_set_int(1069, 1); }},
      {"Unmask box", true, "unmask the channel", [](platform::Dialog& d) { d.user_set_int(1069, 0); }},
      {"Mask all", false, "mask all channels", [](platform::Dialog& d) { d.user_press(1087); }},
      {"Unmask all", true, "unmask all channels", [](platform::Dialog& d) { d.user_press(1077); }},
      {"Mask quiet channels", false, "mask the quiet channels",
       [](platform::Dialog& d) {
         mask_noise_level_uv = 15.0f;
         d.user_press(1067);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 1; k <= 4096; ++k) channel_masked[k] = c.masked_before;
    r_.expect_dialog(102, [&c](platform::Dialog& d) {
      d.user_set_int(1000, 1);
      LockHolder<bool> holder([] { return bool(channel_masked[1]); });
      c.act(d);
      EXPECT_FALSE(holder.released()) << "the change waited for the running work to end";
      EXPECT_EQ(holder.seen(), c.masked_before);
      EXPECT_EQ(bool(channel_masked[1]), c.masked_before);
      EXPECT_EQ(d.get_logical(1069), c.masked_before);
      d.user_press(1);
    });
    r_.expect_message_box(platform::answer_ok,
                          std::string("Running work is changing the sorting state; ") + c.reason + " when it has finished");
    event_detection_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
  }
  for (int k = 1; k <= 4096; ++k) channel_masked[k] = false;
}

TEST_F(DetectionDialog, HelpTexts) {
  std::string heading, text, title;
  r_.expect_dialog(102, [](platform::Dialog& d) {
    d.user_press(1093);
    d.user_press(1);
  });
  r_.expect_dialog(173, [&](platform::Dialog& h) {
    title = h.title();
    heading = h.get_text(1005);
    text = h.get_text(1004);
    h.user_press(1);
  });
  event_detection_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(title, "Event detection help");
  EXPECT_EQ(heading, "Detection method");
  EXPECT_NE(text.find("Windowed Teager"), std::string::npos);
}

TEST_F(DetectionDialog, EventTimeCheck) {
  clear_event_list();
  for (int i = 0; i < 100; ++i) append_event(0, 0.0f, 1);
  append_event(500, 0.0f, 1);
  EXPECT_EQ(check_event_times(), 100);
  EXPECT_EQ(n_events, 101);
  append_event(n_samples + 1, 0.0f, 1);
  EXPECT_EQ(check_event_times(), 101);
  EXPECT_EQ(n_events, 0);
  EXPECT_TRUE(run_log_has("Too many errors; deleting events"));
  EXPECT_TRUE(run_log_has("bad event time 0 1"));
}

// The check as the dialog closes may delete every event: while running work
// holds the sorting state, it waits for it, and is made once it is free.
TEST_F(DetectionDialog, TheClosingEventTimeCheckWaitsForRunningWork) {
  clear_event_list();
  for (int i = 0; i < 101; ++i) append_event(0, 0.0f, 1);
  append_event(500, 0.0f, 1);
  ASSERT_EQ(n_events, 102);
  {
    LockHolder<int32_t> holder([] { return n_events; });
    r_.expect_dialog(102, [](platform::Dialog& d) { d.user_press(1); });
    event_detection_dialog();
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    EXPECT_EQ(n_events, 102) << "the events were deleted under running work";
    EXPECT_EQ(holder.seen(), 102);
  }
  platform::pump_until([] { return n_events == 0; }, std::chrono::seconds(60));
  EXPECT_EQ(n_events, 0) << "the check was not made once the state came free";
  EXPECT_TRUE(run_log_has("Too many errors; deleting events"));
}

TEST_F(DetectionDialog, WorkerLogLines) {
  threshold_mode = 0;
  threshold_noise_multiple = 4.5f;
  noise_measure = 2;
  detection_method = 4;
  event_detection_thread(nullptr);
  EXPECT_TRUE(message_has("Detection method is Dynamic multiphasic filter"));
  EXPECT_TRUE(message_has("with variable threshold =   4.5 x median noise"));
  EXPECT_TRUE(message_has("window width =   0.2 msecs"));
  EXPECT_TRUE(run_log_has("Event detection method is: Dynamic multiphasic filter"));
  EXPECT_TRUE(run_log_has("Finished event detection"));
  // Fixed threshold, Bipolar: no window line; no large-event line when off.
  clear_message_log();
  threshold_mode = -1;
  fixed_threshold_uv = 50.0f;
  detection_method = 2;
  delete_large_events = false;
  event_detection_thread(nullptr);
  EXPECT_TRUE(message_has("with fixed threshold =    50"));
  for (int k = 1; k <= n_message_lines; ++k) {
    EXPECT_EQ(message_line_trimmed(k).find("window width"), std::string::npos);
    EXPECT_EQ(message_line_trimmed(k).find("large events"), std::string::npos);
  }
  EXPECT_EQ(n_clusters, 0);
  // The count line gives the number of spikes placed.
  place_twenty_spikes();
  clear_message_log();
  event_detection_thread(nullptr);
  EXPECT_TRUE(message_has("  " "      20" " events detected"));
  EXPECT_EQ(n_events, 20);
}

TEST_F(DetectionDialog, ProtoMemoryFailureKeepsThePreviousEvents) {
  event_detection_thread(nullptr);
  int32_t before = n_events;
  ASSERT_GT(before, 0);
  use_spatiotemporal_lockout = false;
  proto_event_memory_limit_bytes = 0;
  clear_message_log();
  r_.expect_message_box(platform::answer_ok, "Not enough memory for proto-event arrays");
  event_detection_thread(nullptr);
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(n_events, before);
  EXPECT_EQ(n_message_lines, 0);
  EXPECT_TRUE(proto_event_memory_failed);
  // The next opening forces lockout detection and locks the choice.
  proto_event_memory_limit_bytes = -1;
  with_dialog([](platform::Dialog& d) {
    EXPECT_TRUE(d.get_logical(1211));
    EXPECT_FALSE(d.is_enabled(1233));
  });
  EXPECT_TRUE(use_spatiotemporal_lockout);
  proto_event_memory_failed = false;
}

// The twenty spikes, each one event with either lockout: "# found" reads 20.
TEST_F(DetectionDialog, StartRunsTheWorkerToTheEnd) {
  place_twenty_spikes();
  for (bool stl : {true, false}) {
    use_spatiotemporal_lockout = stl;
    platform::run_log_clear();
    with_dialog([&](platform::Dialog& d) {
      d.user_press(1014);
      platform::pump_until([] { return !detection_running(); });
      EXPECT_TRUE(d.is_enabled(1014));
      EXPECT_FALSE(d.is_enabled(1081));
      EXPECT_EQ(d.get_text(1060), "      20");
      EXPECT_EQ(d.get_int(1045), 1000);
    });
    EXPECT_TRUE(run_log_has("Finished event detection")) << stl;
    EXPECT_EQ(n_events, 20) << stl;
  }
}

// While another thread keeps the sorting state (an autosave writing it),
// Start is refused with its reason: no run starts, and the number its
// threshold box holds (2.5 µV, refused as typed, which Start would take)
// is not taken.
TEST_F(DetectionDialog, StartIsRefusedWhileRunningWorkKeepsTheState) {
  place_twenty_spikes();
  r_.expect_message_box(platform::answer_ok,
                        "Running work is changing the sorting state; start the detection when it has finished");
  with_dialog([&](platform::Dialog& d) {
    d.user_set_text(1009, "2.5");
    ASSERT_TRUE(d.is_refused(1009));
    HeldSortingState held;
    d.user_press(1014);
    EXPECT_FALSE(detection_running());
    EXPECT_TRUE(d.is_enabled(1014));
    EXPECT_EQ(fixed_threshold_uv, 100.0f) << "taken while the state was held";
  });
  EXPECT_EQ(n_events, 0);
  EXPECT_FALSE(run_log_has("Finished event detection"));
}

// Start reads the fixed threshold, the multiple, the lockout distance and
// the lockout time afresh: any number the box holds is taken, also one the
// box refused as it was typed (the distance as its whole part, which must
// fit 32 bits); text that is not such a number keeps the setting, and the
// box keeps saying which value stays in use. The run then goes to its end.
TEST_F(DetectionDialog, StartTakesAnyNumberItsFourBoxesHold) {
  struct Case {
    int id;
    const char* text;
    double value;  // the setting after Start
    bool kept;     // Start did not take the text: the box's mark stays
  };
  const Case cases[] = {
      {1009, "2.5", 2.5, false},   {1009, "-1", -1, false},       {1009, "x", 80, true},
      {1009, "1e39", 80, true},    {1030, "0", 0, false},         {1047, "0", 0, false},
      {1047, "12.7", 12, false},   {1047, "-3", -3, false},       {1047, "150.7", 150, false},
      {1047, "-3e9", 150, true},   {1047, "2147483648", 150, true}, {1047, "1e10", 150, true},
      {1047, "-2147483648", -2147483648.0, false}, {1054, "0", 0, false}, {1054, "-1", -1, false},
      {1054, "-0.25", -0.25, false}, {1054, "abc", 0.5, true},    {1054, "1e-40", 0.5, true},
  };
  auto setting = [](int id) -> double {
    switch (id) {
      case 1009: return fixed_threshold_uv;
      case 1030: return threshold_noise_multiple;
      case 1047: return lockout_distance_um;
      default: return lockout_time_ms;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
    default_detection_settings();  // 80 µV, 5 x noise, 150 µm, 0.5 ms
    threshold_mode = c.id == 1009 ? -1 : 0;
    use_spatiotemporal_lockout = true;
    platform::run_log_clear();
    clear_message_log();
    with_dialog([&](platform::Dialog& d) {
      d.set_enabled(c.id, true);
      d.user_set_text(c.id, c.text);
      d.user_press(1014);
      ASSERT_TRUE(platform::pump_until([] { return !detection_running(); }));
      if (c.kept)
        EXPECT_TRUE(d.refusal(c.id).ends_with(" stays in use")) << d.refusal(c.id);
      else
        EXPECT_FALSE(d.is_refused(c.id)) << d.refusal(c.id);
    });
    EXPECT_EQ(setting(c.id), double(float(c.value)));
    EXPECT_TRUE(run_log_has("Finished event detection"));
  }
  // The threshold 2.5 µV is logged as its whole part.
  default_detection_settings();
  threshold_mode = -1;
  clear_message_log();
  with_dialog([&](platform::Dialog& d) {
    d.user_set_text(1009, "2.5");
    EXPECT_TRUE(d.is_refused(1009));
    d.user_press(1014);
    ASSERT_TRUE(platform::pump_until([] { return !detection_running(); }));
    EXPECT_FALSE(d.is_refused(1009)) << d.refusal(1009);  // 2.5 is in use now
    d.user_set_text(1009, "1");
    EXPECT_TRUE(d.refusal(1009).ends_with("; 2.5 stays in use")) << d.refusal(1009);
  });
  EXPECT_TRUE(message_has("with fixed threshold =     2"));
  EXPECT_EQ(fixed_threshold_uv, 2.5f);
}

// While the worker runs, Interrupt and the four "?" buttons stay live; the
// parameters, Start and Done do not. The worker waits here for the sorting
// state, which the test holds, so the detecting state lasts.
TEST_F(DetectionDialog, HelpButtonsStayLiveWhileDetecting) {
  std::vector<std::string> headings;
  r_.expect_dialog(102, [](platform::Dialog& d) {
    {
      SortingStateLock hold;
      d.user_press(1014);
      EXPECT_TRUE(detection_running());
      for (int id : {1091, 1093, 1095, 1099}) EXPECT_TRUE(d.is_enabled(id)) << id;
      EXPECT_TRUE(d.is_enabled(1081));
      for (int id : {1, 1014, 1000, 1021, 1030, 1047, 1054, 1018, 1084}) EXPECT_FALSE(d.is_enabled(id)) << id;
      for (int id : {1091, 1093, 1095, 1099}) EXPECT_TRUE(d.user_press(id)) << id;
    }
    ASSERT_TRUE(platform::pump_until([] { return !detection_running(); }));
    d.user_press(1);
  });
  for (int k = 0; k < 4; ++k)
    r_.expect_dialog(173, [&headings](platform::Dialog& h) {
      headings.push_back(h.get_text(1005));
      h.user_press(1);
    });
  event_detection_dialog();
  EXPECT_TRUE(r_.all_used()) << r_.unused();
  EXPECT_EQ(headings, (std::vector<std::string>{"Thresholding method", "Detection method", "Alignment method",
                                                "Spatio-temporal window"}));
}

// Typed times longer than the whole record. Three spikes on one channel,
// 150 µV deep under a fixed threshold of 100 µV: a lockout of 0.5 ms finds
// each; a lockout of 1e30 ms aligns every candidate to the deepest trough of
// the record and locks out the rest, so one event. A temporal sigma of 3e38
// ms (its window of samples beyond single precision) still puts every event
// on the record.
TEST_F(DetectionDialog, TimesLongerThanTheRecordRunToTheEnd) {
  close_recording_for_test();
  make_recording(1, 60000);
  line_layout(25.0f);
  fill_gaussian(1, 5.0f, 21u);
  const int32_t spikes[] = {10000, 30000, 50000};
  for (int32_t t : spikes) add_spike(1, t, 150.0f);
  make_near_channels();
  threshold_mode = -1;
  fixed_threshold_uv = 100.0f;
  auto run = [&](bool stl, int box, const char* text) {
    use_spatiotemporal_lockout = stl;
    platform::run_log_clear();
    with_dialog([&](platform::Dialog& d) {
      d.user_set_text(box, text);
      EXPECT_FALSE(d.is_refused(box)) << d.refusal(box);
      d.user_press(1014);
      platform::pump_until([] { return !detection_running(); });
    });
    EXPECT_TRUE(run_log_has("Finished event detection"));
    EXPECT_FALSE(run_log_has("bad event time"));
  };
  auto near_a_spike = [&](int32_t t) {
    for (int32_t s : spikes)
      if (std::abs(t - s) <= 2) return true;
    return false;
  };
  run(true, 1054, "0.5");
  EXPECT_EQ(n_events, 3);
  run(true, 1054, "1e30");
  ASSERT_EQ(n_events, 1);
  EXPECT_TRUE(near_a_spike(event_time[1])) << event_time[1];
  run(false, 1027, "3e38");
  EXPECT_GE(n_events, 1);
  for (int32_t e = 1; e <= n_events; ++e) EXPECT_TRUE(near_a_spike(event_time[e])) << e << " " << event_time[e];
}

// Where an Interrupt falls in a run, raised from inside the run so that it
// falls at a known point: in the scan, as it reaches a sample of channel 4
// that passes the detection test (lockout detection's candidates, the
// search's proto-events), or as a later stage of proto-event clustering
// begins.
struct InterruptAt {
  static inline std::atomic<int64_t> sample{-1};
  static inline std::atomic<int> stage{0};
  static inline std::atomic<bool> raised{false};
  static void at_sample(int32_t c, int64_t t) {
    if (c == 4 && t == sample.load()) {
      raised = true;
      interrupt_requested = true;
    }
  }
  static void at_stage(int k) {
    if (k == stage.load()) {
      raised = true;
      interrupt_requested = true;
    }
  }
  static void arm(int64_t t, int k) {
    sample = t;
    stage = k;
    raised = false;
    lockout_scan_watch = {&at_sample, nullptr};
    proto_event_watch = {&at_sample, &at_stage};
  }
  static void disarm() {
    lockout_scan_watch = {};
    proto_event_watch = {};
    sample = -1;
    stage = 0;
  }
};

// Started from the dialog, a run that Interrupt stops says in the message
// log and the run log where it stopped and what it kept, and closing the
// dialog then warns "Event detection was incomplete."; a run that nothing
// stops says neither. Four channels 250 µm apart (none near another), a
// flat record of 100,000 samples and 80 spikes, spike j with its trough at
// 600 + 1200 j on channel 1 + j % 4, found under a fixed threshold of -80
// µV by the Unipolar test at its trough only: each spike is one event, at
// its trough ("Detection time"), by either method. Stopped in the scan as
// it reaches channel 4's spike at sample s, a run keeps the events of the
// spikes before s and none after, and says so; stopped in a later stage of
// proto-event clustering, it keeps none, and says in which stage instead
// of "Finished event detection" and an event count.
TEST_F(DetectionDialog, AnInterruptedRunSaysWhereItStoppedAndWhatItKept) {
  close_recording_for_test();
  make_recording(4, 100000);
  line_layout(250.0f);
  make_near_channels();
  struct Spike {
    int32_t t, c;
  };
  std::vector<Spike> spikes;
  for (int32_t j = 0; j < 80; ++j) {
    spikes.push_back({600 + 1200 * j, 1 + j % 4});
    add_spike(1 + j % 4, 600 + 1200 * j, 200.0f + 2.0f * float(j));
  }
  threshold_mode = -1;
  fixed_threshold_uv = -80.0f;
  detection_method = 1;
  alignment_method = 9;
  delete_large_events = false;
  multi_threaded = false;
  const std::string searched_to = "Event detection was interrupted after sample ";
  const std::string not_searched = "; the samples after it were not searched";
  struct Case {
    const char* name;
    bool lockout;
    int64_t sample;  // a spike of channel 4 that raises the interrupt (-1: none)
    int stage;       // a later stage whose start raises it (0: none)
    int32_t kept;    // the spikes whose events are kept, the first ones
    std::string message, run_log;  // the lines that say so ("": none)
  };
  const Case cases[] = {
      {"lockout, uninterrupted", true, -1, 0, 80, "", ""},
      {"lockout, in the scan at spike 3", true, 4200, 0, 3,
       searched_to + "4199 of 100000: the events found up to it are kept" + not_searched,
       searched_to + "4199 of 100000: the events found up to it are kept" + not_searched},
      {"proto-events, uninterrupted", false, -1, 0, 80, "", ""},
      {"proto-events, in the search at spike 63 (third time slice)", false, 76200, 0, 63,
       searched_to + "76199 of 100000: events were made from the proto-events found up to it" + not_searched,
       searched_to + "76199 of 100000: events were made from the proto-events found up to it" + not_searched},
      {"proto-events, the neighbour table", false, -1, 2, 0,
       "Event detection was interrupted while compiling the proto-event table: no events kept",
       "Event detection interrupted while compiling the proto-event table: no events kept"},
      {"proto-events, the scout points", false, -1, 3, 0,
       "Event detection was interrupted while moving and merging the scout points: no events kept",
       "Event detection interrupted while moving and merging the scout points: no events kept"},
      {"proto-events, the events", false, -1, 4, 0,
       "Event detection was interrupted while placing the events: no events kept",
       "Event detection interrupted while placing the events: no events kept"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    use_spatiotemporal_lockout = k.lockout;
    platform::run_log_clear();
    clear_message_log();
    const bool interrupted = k.sample >= 0 || k.stage != 0;
    if (interrupted) r_.expect_message_box(platform::answer_ok, "Event detection was incomplete.");
    InterruptAt::arm(k.sample, k.stage);
    with_dialog([&](platform::Dialog& d) {
      d.user_press(1014);
      EXPECT_TRUE(platform::pump_until([] { return !detection_running(); }, std::chrono::seconds(60)));
    });
    const bool raised = InterruptAt::raised.load();
    InterruptAt::disarm();
    EXPECT_EQ(raised, interrupted);
    EXPECT_EQ(detection_incomplete, interrupted);
    // The events kept: those of the first spikes, at their troughs.
    std::vector<std::pair<int32_t, int32_t>> found, expected;
    for (int32_t e = 1; e <= n_events; ++e) found.push_back({event_time[e], event_channel[e]});
    for (int32_t j = 0; j < k.kept; ++j) expected.push_back({spikes[size_t(j)].t, spikes[size_t(j)].c});
    EXPECT_EQ(found, expected);
    // What the logs say.
    const std::string count = "  " + int_text(k.kept, 8) + " events detected";
    EXPECT_EQ(message_has(count), k.stage == 0);
    EXPECT_EQ(run_log_has("Finished event detection"), k.stage == 0);
    if (!k.message.empty()) {
      EXPECT_TRUE(message_has("  " + k.message)) << k.message;
      EXPECT_TRUE(run_log_has(k.run_log)) << k.run_log;
    }
    EXPECT_EQ(run_log_has("interrupted"), interrupted);
    bool says_interrupted = false;
    for (int l = 1; l <= n_message_lines; ++l)
      says_interrupted = says_interrupted || message_line_trimmed(l).find("interrupted") != std::string::npos;
    EXPECT_EQ(says_interrupted, interrupted);
  }
  interrupt_requested = false;
}

}  // namespace
