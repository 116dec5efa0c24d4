// Autosort paused on the Qt front end, with the mouse and the keys going
// through the window system: a double-click on the cluster waveform window
// and on the comparison window, whose dialogs make a cluster current as
// they open, is refused with the reason (a message box, answered by its
// OK button) instead of opening a dialog that waits for the lent state
// without end; the Autosort dialog stays in reach, and its pause box and
// Resume, pressed with the mouse, run it to its end.
#include <gtest/gtest.h>

// Before the Qt headers, whose "slots" keyword it uses as a name.
#include "../autosort/sorting_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <string>
#include <vector>

#include "autosort/autosort_dialog.h"
#include "autosort/autosort_state.h"
#include "core/autosort_settings.h"
#include "core/cluster_arrays.h"
#include "core/method_names.h"
#include "core/open_dialogs.h"
#include "core/split_settings.h"
#include "core/state_lock.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/gui_thread.h"
#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"
#include "qt_frame_test.h"
#include "platform/workers.h"

namespace {

using qt_frame::settle;

class QtPausedAutosort : public QtFrameTest {
 protected:
  void SetUp() override {
    show_frame(QRect(60, 40, 1400, 900));
    saved_layout_ = window_layout;
    saved_points_ = n_template_points;
    fill_method_name_tables();
    sorting_test::make_sorted_recording(true);
    // The run starts at the status lists with only the merge-and-resplit
    // stage, and pauses after its first pair.
    distinct_overlap_threshold = 0.15f;
    n_pc_dimensions = 2;
    min_cluster_size = 50;
    autosort_skip_clustering = true;
    autosort_merge_safe_pairs = false;
    autosort_interrupt.store(false);
    settle();
  }
  void TearDown() override {
    platform::set_dialog_watcher({});
    EXPECT_TRUE(platform::wait_for_workers(30000)) << "a worker of this test still runs";
    close_frame();
    cluster_test::close_all();
    autosort_skip_detection = autosort_skip_clustering = false;
    autosort_merge_safe_pairs = true;
    autosort_interrupt.store(false);
    template_window_start_ms = -0.8f;
    template_window_end_ms = 0.8f;
    n_template_points = saved_points_;
    window_layout = saved_layout_;
  }

  static void click(QWidget* w) {
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), w->rect().center()));
  }
  static QDialog* shown_dialog(const char* title) { return qt_frame::shown_dialog(title); }

  WindowLayout saved_layout_;
  int32_t saved_points_ = 0;
};

TEST_F(QtPausedAutosort, WindowDialogsThatChangeTheStateAreRefusedAndResumeStaysInReach) {
  int32_t w = 400, h = 300;
  open_cluster_waveform_window(w, h);
  w = 400, h = 300;
  open_waveform_comparison_window(w, h);
  settle();
  ASSERT_NE(window_of(cluster_waveform_unit), nullptr);
  ASSERT_NE(window_of(comparison_unit), nullptr);

  // Every message box is answered by a click on its OK button, and its
  // text kept.
  qt_frame::OkAnswers answer(click);

  std::vector<int> other_dialogs;
  bool paused = false, reachable = false, resume_on = false, interrupt_on = false, ended = false;
  platform::set_dialog_watcher({[&](platform::Dialog& d) {
                                  if (d.template_id() != autosort_dialog_id) {
                                    // Opened over the paused run: put away so that the test ends.
                                    other_dialogs.push_back(d.template_id());
                                    d.close(2);
                                    return;
                                  }
                                  d.user_set_int(id_autosort_pause_box, 1);
                                  d.user_press(id_as_start);
                                  // The drawings the pause lets run (the pair, its principal
                                  // components) bring their windows forward: they are done
                                  // before the test brings its own window to the front.
                                  paused = platform::pump_until(
                                      [] { return autosort_pause_gate.waiting() && !state_free_actions_waiting(); },
                                      std::chrono::seconds(60));
                                  if (!paused) return;
                                  settle();
                                  for (int unit : {cluster_waveform_unit, comparison_unit}) {
                                    platform::focus_unit(unit);
                                    settle();
                                    QWidget* picture = window_of(unit)->widget();
                                    const QPoint at = in_frame(picture, {60, 60});
                                    EXPECT_EQ(fe_.window()->childAt(at), picture)
                                        << "another window lies over the point of unit " << unit;
                                    QTest::mouseDClick(frame(), Qt::LeftButton, {}, at);
                                    settle();
                                  }
                                  QDialog* autosort = shown_dialog("Autosort");
                                  auto* pause_box = autosort->findChild<QCheckBox*>(
                                      QString("control_%1").arg(id_autosort_pause_box));
                                  auto* resume = autosort->findChild<QPushButton*>(
                                      QString("control_%1").arg(id_as_resume));
                                  auto* interrupt = autosort->findChild<QPushButton*>(
                                      QString("control_%1").arg(id_as_interrupt));
                                  reachable = autosort->isEnabled() && platform::dialog_reachable(d);
                                  resume_on = resume && resume->isEnabled();
                                  interrupt_on = interrupt && interrupt->isEnabled();
                                  if (pause_box && resume) {
                                    click(pause_box);
                                    click(resume);
                                  }
                                  ended = platform::pump_until([] { return !autosort_running(); },
                                                               std::chrono::seconds(60));
                                  settle();
                                  if (!ended) {
                                    // Resume never reached the run: it is let go so that the test ends.
                                    d.user_set_int(id_autosort_pause_box, 0);
                                    autosort_pause_gate.resume();
                                    platform::pump_until([] { return !autosort_running(); },
                                                         std::chrono::seconds(60));
                                  }
                                  d.user_press(id_as_done);
                                },
                                nullptr});
  autosort_dialog();
  settle();
  answer.stop();

  ASSERT_TRUE(paused) << "the run never paused";
  EXPECT_EQ(other_dialogs, std::vector<int>{}) << "a dialog opened over the paused run";
  const std::vector<std::string> expected = {
      "Running work is changing the sorting state; open View, clean and split clusters when it has finished",
      "Running work is changing the sorting state; open Compare cluster pairs when it has finished",
      "Finished Autosort!",
  };
  EXPECT_EQ(answer.texts, expected);
  EXPECT_TRUE(reachable) << "the Autosort dialog did not take input after the refusals";
  EXPECT_TRUE(resume_on);
  EXPECT_TRUE(interrupt_on);
  EXPECT_TRUE(ended) << "Resume, pressed with the mouse, did not run Autosort to its end";
  EXPECT_EQ(open_dialog_count(), 0);
  EXPECT_TRUE(fe_.window()->menuBar()->isEnabled());
}

}  // namespace
