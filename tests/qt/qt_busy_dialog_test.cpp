// A busy dialog on the Qt front end says why it is busy: View, clean and
// split clusters with a cluster chosen while running work keeps the
// sorting state shows the busy cursor and the reason under its controls
// (Done and the commands greyed meanwhile), and its close box (Escape)
// answers with a box that gives the reason; once the cluster is shown all
// is back in use.
#include <gtest/gtest.h>

// Before the Qt headers, whose "slots" keyword it uses as a name.
#include "../autosort/sorting_fixture.h"
#include "../core/lock_holder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/method_names.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/review_settings.h"
#include "platform/gui_thread.h"
#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"
#include "platform/run_log.h"
#include "qt_frame_test.h"
#include "review/cluster_view_dialog.h"

namespace {

using qt_frame::settle;

// Runs the real dialog over a small sorted recording and looks at it from inside a dialog watcher,
// while the sorting state is held and again after it is let go. The fixture sets the frame, the
// recording and the globals that the dialog starts from. The watcher must be set before the dialog
// is opened; it types, presses keys and copies what the widgets show into locals of the test. The
// expectations are checked after the dialog has returned, against those locals, the answered
// message boxes and the run log.
class QtBusyDialog : public QtFrameTest {
 protected:
  void SetUp() override {
    show_frame(QRect(60, 40, 1400, 900));
    fill_method_name_tables();
    sorting_test::make_sorted_recording(true);
    // Minutes, from samples over samples per second; the casts come before the division, so that
    // 90 seconds give 1.5 and not a truncated 1.
    recording_duration = float(n_samples) / float(sampling_frequency) / 60.0f;
    // Differs from the 3 typed later, so that the final check on current_cluster proves a change.
    current_cluster = 1;
    last_viewed_cluster = -1;
    show_time_plot = false;
    show_correlograms = false;
    settle();
  }
  void TearDown() override {
    // The watcher holds references to locals of the test body, which are gone by now, so it is
    // dropped before closing the frame can run any more events.
    platform::set_dialog_watcher({});
    close_frame();
    cluster_test::close_all();
  }
};

TEST_F(QtBusyDialog, ViewWaitingForTheStateSaysWhyAndItsCloseBoxSaysSo) {
  // Every message box is answered by a click on its OK button, and its
  // text kept.
  qt_frame::OkAnswers answer([](QWidget* ok) { QTest::mouseClick(ok, Qt::LeftButton); });

  // Compared whole, with the three spaces before the 3; the label, the message box and the tail of
  // the refusal's log line must all give this same text.
  const std::string why =
      "Running work is changing the sorting state; cluster   3 is shown when it has finished; till then the dialog "
      "does not close and its choices wait; Delete, realign, Mark, Windows, Ellipse, Rectangle, Invert, Unmark, "
      "Reclaim, Autosplit, Fixed split, Split and Annotate are greyed";
  // Stays false when the watcher returns early or the wait runs out. Most of the flags below
  // likewise start at the value that fails, so a step never reached cannot pass.
  bool checked = false;
  std::string reason_while_waiting, reason_after;
  bool cursor_busy = false, cursor_after = true, done_off = false, done_after = false, open_after_escape = false;
  platform::run_log_clear();
  platform::set_dialog_watcher({[&](platform::Dialog& d) {
                                  if (d.template_id() != 108) return;
                                  QDialog* view = qt_frame::shown_dialog("View, clean and split clusters");
                                  if (!view) return;
                                  auto* box = view->findChild<QLineEdit*>(QString("control_%1").arg(view_ids::cluster));
                                  auto* done = view->findChild<QPushButton*>(QString("control_%1").arg(view_ids::done));
                                  auto* reason = view->findChild<QLabel*>("reason_line");
                                  if (!box || !done || !reason) return;
                                  {
                                    // Lives to the end of this block, so whatever is to be seen
                                    // during the wait has to be read inside it.
                                    HeldSortingState held;
                                    box->setFocus();
                                    // The typed 3 replaces the number in the box; added to a 1 it
                                    // would name another cluster.
                                    box->selectAll();
                                    QTest::keyClicks(box, "3");
                                    settle();
                                    done_off = !done->isEnabled();
                                    // A hidden label counts as no reason, whatever text it still
                                    // carries.
                                    reason_while_waiting = reason->isVisible() ? reason->text().toStdString() : "";
                                    cursor_busy = view->cursor().shape() == Qt::BusyCursor;
                                    if (const char* dir = std::getenv("BW_QT_PNG_DIR"))
                                      view->grab().save(QString(dir) + "/view_waiting.png");
                                    // The close box, as Escape gives it.
                                    QTest::keyClick(view->windowHandle(), Qt::Key_Escape);
                                    settle();
                                    open_after_escape = view->isVisible();
                                  }
                                  // Comes after the block that holds the state, since the dialog
                                  // could not stop being busy before; the limit turns a hang into
                                  // a failure.
                                  checked = platform::pump_until([&] { return !d.busy(); }, std::chrono::seconds(60));
                                  settle();
                                  done_after = done->isEnabled();
                                  reason_after = reason->isVisible() ? reason->text().toStdString() : "";
                                  cursor_after = view->cursor().shape() == Qt::BusyCursor;
                                  // Ends the dialog, so that the call that opened it returns to
                                  // the test.
                                  QTest::mouseClick(done, Qt::LeftButton);
                                },
                                nullptr});
  view_clean_split_clusters();
  settle();
  answer.stop();

  ASSERT_TRUE(checked) << "the cluster was never shown";
  EXPECT_TRUE(done_off) << "Done usable while the cluster waits";
  EXPECT_EQ(reason_while_waiting, why);
  EXPECT_TRUE(cursor_busy);
  EXPECT_TRUE(open_after_escape) << "closed while the cluster waited";
  // Equality with a single entry also fails if Escape brought no box, or more than one.
  EXPECT_EQ(answer.texts, std::vector<std::string>{why});
  // The log was cleared before the dialog opened, so a match comes from this run; each flag, once
  // set, stays set over the later lines.
  bool logged_wait = false, logged_refusal = false;
  for (const std::string& l : platform::run_log_lines()) {
    logged_wait = logged_wait || l == "View, clean and split clusters: cluster   3 is shown once running work lets "
                                      "the sorting state go; till then the dialog does not close and its choices "
                                      "wait; Delete, realign, Mark, Windows, Ellipse, Rectangle, Invert, Unmark, "
                                      "Reclaim, Autosplit, Fixed split, Split and Annotate are greyed";
    logged_refusal = logged_refusal || l == "View, clean and split clusters: not closed: " + why;
  }
  EXPECT_TRUE(logged_wait);
  EXPECT_TRUE(logged_refusal);
  EXPECT_TRUE(done_after);
  EXPECT_EQ(reason_after, "");
  EXPECT_FALSE(cursor_after);
  EXPECT_EQ(current_cluster, 3);
  EXPECT_FALSE(view_dialog_open());
}

}  // namespace
