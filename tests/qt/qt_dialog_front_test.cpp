// Which dialog is in front and has the keys on the Qt front end while
// dialogs run: the dialog opened from another stays over it whatever the
// user clicks (the outer dialog, the frame minimised and restored), and
// the innermost dialog has the keyboard after it opens (its opening draws
// windows), after every message box that work raises in it and after every
// drawing it asks for, so that Escape reaches it. Clicks and keys go
// through the window system as a person's do; the window manager's part
// (activating the window that was clicked or restored) is played by asking
// the window system to activate it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "conditioning/channel_check_dialog.h"
#include "conditioning/hp_spectrum.h"
#include "graphics/graph_state.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"
#include "qt_frame_test.h"
#include "reach_promise.h"
#include "review/cluster_view_dialog.h"
#include "templates/template_builds.h"

namespace {

using qt_frame::settle;
using qt_frame::shown_dialog;

// The title of the window the keys go to ("" when none has them).
std::string keyboard_window() {
  QWidget* w = QApplication::activeWindow();
  return w ? w->windowTitle().toStdString() : std::string();
}

// Escape, pressed as a person presses it: it goes to the window that has
// the keyboard.
void press_escape() {
  if (QWindow* w = QGuiApplication::focusWindow()) QTest::keyClick(w, Qt::Key_Escape);
  settle();
}

// A click on a window as the window manager passes it on: the window is
// activated (and raised), then the button goes down and up on it.
void click_window(QWidget* window, QPoint at) {
  window->windowHandle()->requestActivate();
  settle();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
}

class QtFront : public QtFrameTest {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(reach::register_templates(err)) << err;
    show_frame(QRect(60, 40, 1400, 900));
  }
  void TearDown() override {
    platform::set_dialog_watcher({});
    close_frame();
  }
  // Where a dialog's button is, in its window.
  static QPoint button_at(QDialog* d, int id) {
    auto* b = d->findChild<QPushButton*>(QString("control_%1").arg(id));
    return b ? b->mapTo(d, b->rect().center()) : QPoint(5, 5);
  }
};

// Three dialogs, each opened from the one before. The window system keeps
// each over the one it was opened from (it is that one's dialog), and
// whatever the user clicks the innermost is in front with the keys: a
// click on the outer or the middle dialog (on a button, which does
// nothing), the frame minimised and restored. When it closes, the middle
// one has them.
TEST_F(QtFront, TheInnermostDialogStaysInFrontOfTheOnesItWasOpenedFrom) {
  platform::Dialog outer, middle, inner;
  ASSERT_TRUE(outer.init(reach::outer_template));
  ASSERT_TRUE(middle.init(reach::outer_template));
  ASSERT_TRUE(inner.init(reach::inner_template));
  middle.set_title("Middle");
  int presses = 0;
  for (platform::Dialog* d : {&outer, &middle})
    d->set_callback(reach::press_button, [&](platform::Dialog&, int, int) { ++presses; });
  std::vector<std::string> seen;
  auto note = [&](const std::string& when) { seen.push_back(when + ": keys in " + keyboard_window()); };
  outer.set_ready_hook([&](platform::Dialog& d) {
    middle.run_modal();
    d.close(1);
  });
  middle.set_ready_hook([&](platform::Dialog& d) {
    inner.run_modal();
    settle();
    note("inner closed");
    d.close(1);
  });
  inner.set_ready_hook([&](platform::Dialog& d) {
    settle();
    QDialog* o = shown_dialog("Outer");
    QDialog* m = shown_dialog("Middle");
    QDialog* i = shown_dialog("Inner");
    if (!o || !m || !i) {
      ADD_FAILURE() << "a dialog is not on the screen";
      d.close(1);
      return;
    }
    seen.push_back(std::string("inner over middle: ") +
                   (i->windowHandle()->transientParent() == m->windowHandle() ? "yes" : "no"));
    seen.push_back(std::string("middle over outer: ") +
                   (m->windowHandle()->transientParent() == o->windowHandle() ? "yes" : "no"));
    note("opened");
    click_window(o, button_at(o, reach::press_button));
    note("outer clicked");
    click_window(m, button_at(m, reach::press_button));
    note("middle clicked");
    click_window(o, QPoint(o->width() / 2, 2));
    note("outer's edge clicked");
    fe_.window()->showMinimized();
    settle();
    fe_.window()->showNormal();
    fe_.window()->windowHandle()->requestActivate();
    settle();
    note(std::string("frame restored, inner ") + (i->isVisible() ? "shown" : "hidden"));
    d.close(1);
  });
  outer.run_modal();
  settle();
  const std::vector<std::string> expected = {
      "inner over middle: yes",
      "middle over outer: yes",
      "opened: keys in Inner",
      "outer clicked: keys in Inner",
      "middle clicked: keys in Inner",
      "outer's edge clicked: keys in Inner",
      "frame restored, inner shown: keys in Inner",
      "inner closed: keys in Middle",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(presses, 0) << "a dialog under another took a press";
}

// After a message box that work raises in a running dialog is answered,
// the dialog has the keys again: Escape closes it. The box comes from a
// worker ("Finished transforming") or from a button's callback (a Yes/No
// question), over a dialog that runs alone or one opened from another.
TEST_F(QtFront, TheDialogHasTheKeysAfterABoxItsWorkRaised) {
  struct Case {
    const char* what;
    bool from_worker;
    bool nested;
  };
  for (const Case& c : {Case{"a worker's box over a dialog", true, false},
                        Case{"a callback's question over a dialog", false, false},
                        Case{"a worker's box over a dialog opened from another", true, true},
                        Case{"a callback's question over a dialog opened from another", false, true}}) {
    SCOPED_TRACE(c.what);
    platform::Dialog outer, inner;
    ASSERT_TRUE(outer.init(reach::outer_template));
    ASSERT_TRUE(inner.init(reach::inner_template));
    int answer = 0;
    inner.set_callback(reach::press_button, [&](platform::Dialog&, int, int) {
      answer = platform::message_box("Are you sure?", "Test signal", platform::mb_yes_no | platform::mb_icon_question);
    });
    // The box is answered by a click on its button once it is up.
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      QAbstractButton* b = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->button(QMessageBox::Ok);
      answerer.stop();
      QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, b->mapTo(box, b->rect().center()));
    });
    std::string keys_after;
    bool escape_closed = false;
    inner.set_ready_hook([&](platform::Dialog& d) {
      settle();
      answerer.start();
      if (c.from_worker) {
        std::atomic<bool> done{false};
        platform::start_worker("box test", [&] {
          platform::message_box("Finished transforming", "Transform", platform::mb_ok);
          done.store(true);
        });
        platform::pump_until([&] { return done.load(); });
        platform::wait_for_workers(20000);
      } else {
        QDialog* view = shown_dialog("Inner");
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, button_at(view, reach::press_button));
      }
      answerer.stop();
      settle();
      keys_after = keyboard_window();
      press_escape();
      escape_closed = !d.is_running();
      if (!escape_closed) d.close(1);
    });
    if (c.nested) {
      outer.set_ready_hook([&](platform::Dialog& d) {
        inner.run_modal();
        d.close(1);
      });
      outer.run_modal();
    } else {
      inner.run_modal();
    }
    settle();
    if (!c.from_worker) {
      EXPECT_EQ(answer, platform::answer_no);
    }
    EXPECT_EQ(keys_after, "Inner");
    EXPECT_TRUE(escape_closed) << "Escape did not reach the dialog";
    EXPECT_EQ(inner.result(), 2) << "closed by Escape, as Cancel";
  }
}

// The dialogs whose opening draws windows have the keys once they are on
// the screen, and Escape closes them: Channel check, HP spectrum, and View,
// clean and split clusters, on a small recording of twelve channels and
// three clusters. The window manager leaves the keys with the frame when
// a dialog appears (as one does that keeps new windows from taking them):
// the program gives them to the dialog, and they stay with it when a
// command of the dialog draws its windows again.
class QtFrontRecording : public QtFront {
 protected:
  void SetUp() override {
    QtFront::SetUp();
    saved_layout_ = window_layout;
    saved_graph_ = graph_state;
    cluster_test::make_line_recording(12, 20000, 25.0f, 3.0f, 20000);
    for (int32_t e = 0; e < 36; ++e) {
      const int32_t k = 1 + e % 3;
      cluster_test::add_unit_spike(double(300 + 500 * e), 0.0f, 25.0f * float(3 * k), 150.0f);
      cluster_test::add_event(300 + 500 * e, 0.0f, 3 * k + 1, k);
    }
    n_clusters = 3;
    pc_test::default_pc_settings();
    for (int32_t k = 1; k <= 3; ++k) make_cluster_template(k);
    current_cluster = 1;
  }
  void TearDown() override {
    QtFront::TearDown();
    cluster_test::close_all();
    window_layout = saved_layout_;
    graph_state = saved_graph_;
  }
  WindowLayout saved_layout_;
  GraphState saved_graph_;
};

TEST_F(QtFrontRecording, ADialogWhoseOpeningDrawsWindowsHasTheKeys) {
  struct Case {
    const char* what;
    const char* title;
    std::function<void()> open;
    int redraw;  // a control whose command draws the dialog's windows again
  };
  const Case cases[] = {
      {"Channel check", "Channel Check", [] { channel_check_dialog(); }, 1003},
      {"HP spectrum", "Duva HP spectrum", [] { hp_spectrum_dialog(); }, 1067},
      {"View, clean and split clusters", "View, clean and split clusters", [] { view_clean_split_clusters(); },
       view_ids::cluster_spin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string keys, keys_after_drawing;
    bool escape_closed = false, shown = false;
    platform::set_dialog_watcher({[&](platform::Dialog& d) {
                                    shown = true;
                                    // The window manager leaves the keys
                                    // with the frame whose menu was used.
                                    fe_.window()->windowHandle()->requestActivate();
                                    platform::Dialog* dialog = &d;
                                    QTimer::singleShot(0, [&, dialog] {
                                      settle();
                                      keys = keyboard_window();
                                      // A click on the control (the arrow
                                      // up of an up-down) whose command
                                      // draws through the windows' openers.
                                      QDialog* view = shown_dialog(c.title);
                                      QWidget* w = view ? view->findChild<QWidget*>(
                                                              QString("control_%1").arg(c.redraw))
                                                        : nullptr;
                                      if (auto* up = w ? w->findChild<QWidget*>("towards_maximum") : nullptr) w = up;
                                      if (w) {
                                        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {},
                                                          w->mapTo(view, w->rect().center()));
                                        settle();
                                      } else {
                                        ADD_FAILURE() << "control " << c.redraw << " is not on the screen";
                                      }
                                      keys_after_drawing = keyboard_window();
                                      press_escape();
                                      escape_closed = !dialog->is_running();
                                      if (!escape_closed) dialog->close(1);
                                    });
                                  },
                                  nullptr});
    c.open();
    platform::set_dialog_watcher({});
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(keys, c.title);
    EXPECT_EQ(keys_after_drawing, c.title);
    EXPECT_TRUE(escape_closed) << "Escape did not reach the dialog";
  }
}

}  // namespace
