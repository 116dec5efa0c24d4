// One way through the Autosort dialog, driven as a person drives it, for
// the tests that leave the dialog every way it can be left: Start (or
// not), "pause" ticked at Start or as the run logs a line, Interrupt at a
// pause or as the run logs a line, the close box tried at the first pause,
// Resume at each pause, and once the run has ended (every pair left
// undecided) the way out: Done, Next or the close box. What a test does at
// each pause and once the run has ended is its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "autosort/autosort_dialog.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "detection/detection_run.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/run_log.h"

// The person's part of a way.
struct AutosortWay {
  bool start = true;                // Start pressed (else straight to the way out)
  bool pause = false;               // "pause" ticked at Start
  std::string pause_at_line{};      // "pause" ticked as the run logs a line holding this
  int interrupt_at_pause = 0;       // Interrupt at this pause (0: none)
  std::string interrupt_at_line{};  // Interrupt as the run logs a line holding this
  bool close_at_pause = false;      // the close box tried at the first pause (it is refused)
  int way_out = id_as_done;         // id_as_done, 1 Next, 2 the close box
};

// The test's part of a way.
struct AlongAutosortWay {
  // Made at each pause before Interrupt or Resume: the pause's number (from
  // 1) and the pair the run announced for it ("i j" of "Paused for clusters
  // i j"; empty at a pause of a single cluster).
  std::function<void(platform::Dialog&, int pause, const std::string& announced)> at_pause = {};
  // How many pauses are made when Interrupt does not end them: "pause" is
  // unticked at the last.
  int pauses_without_interrupt = 1;
  // Made once the run has ended, before the way out: how many pauses it
  // made.
  std::function<void(platform::Dialog&, int pauses)> after_run = {};
  // Every pair is left undecided before the way out, so that Next and the
  // close box hand over to the guided merge: after a run, and without one
  // too when this is set.
  bool undecided_without_run = false;
};

// Drives the open dialog d through way w; returns once the way out has been
// pressed.
inline void drive_autosort_way(platform::Dialog& d, const AutosortWay& w, const AlongAutosortWay& test) {
  if (w.start) {
    std::mutex m;
    std::atomic<int> pauses{0};
    std::string pending;
    std::vector<std::string> announced;  // per pause
    std::atomic<bool> pause_asked{w.pause_at_line.empty()}, interrupted{false};
    // The writer of a line sets what Interrupt, or the "pause" box, sets
    // before it goes on: a pause counts from then.
    const int observer = platform::add_run_log_observer([&](const std::string& line) {
      if (!w.pause_at_line.empty() && line.find(w.pause_at_line) != std::string::npos && !pause_asked.exchange(true))
        autosort_pause.store(true);
      if (!w.interrupt_at_line.empty() && line.find(w.interrupt_at_line) != std::string::npos &&
          !interrupted.exchange(true)) {
        autosort_interrupt.store(true);
        interrupt_requested = true;
      }
      std::lock_guard<std::mutex> lock(m);
      if (line.rfind("Paused for clusters ", 0) == 0) pending = line.substr(20);
      if (pause_asked.load() && line.find("Paused, press resume button to continue") != std::string::npos) {
        announced.push_back(pending);
        pending.clear();
        ++pauses;
      }
    });
    bool pausing = w.pause || !w.pause_at_line.empty();
    const int last_pause = w.interrupt_at_pause > 0 ? w.interrupt_at_pause : test.pauses_without_interrupt;
    if (w.pause) d.user_set_int(id_autosort_pause_box, 1);
    d.user_press(id_as_start);
    for (int pause = 1; pausing; ++pause) {
      ASSERT_TRUE(platform::pump_until(
          [&] { return (pauses.load() >= pause && autosort_pause_gate.waiting()) || !autosort_running(); },
          std::chrono::minutes(10)));
      if (!autosort_running()) break;
      if (test.at_pause) {
        std::string pair;
        {
          std::lock_guard<std::mutex> lock(m);
          pair = announced[size_t(pause - 1)];
        }
        test.at_pause(d, pause, pair);
      }
      if (pause == 1 && w.close_at_pause) {
        d.user_cancel();
        EXPECT_TRUE(d.is_running()) << "closed while the run waits at its pause";
      }
      if (pause == w.interrupt_at_pause) d.user_press(id_as_interrupt);
      if (pause >= last_pause) {
        d.user_set_int(id_autosort_pause_box, 0);
        autosort_pause.store(false);
        pausing = false;
      }
      d.user_press(id_as_resume);
    }
    ASSERT_TRUE(platform::pump_until([] { return !autosort_running(); }, std::chrono::minutes(10)));
    if (test.after_run) test.after_run(d, pauses.load());
    platform::remove_run_log_observer(observer);
    if (!w.interrupt_at_line.empty()) {
      EXPECT_TRUE(interrupted.load()) << "no line holds " << w.interrupt_at_line;
    }
  }
  if (w.start || test.undecided_without_run) {
    distinct_overlap_threshold = -1.0f;
    distinct_correlation_threshold = -1.0f;
  }
  if (w.way_out == 2)
    d.user_cancel();
  else
    d.user_press(w.way_out);
}
