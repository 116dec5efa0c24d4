// The program's frame on the Qt front end, for tests whose clicks and keys
// go through the window system: letting Qt deliver what is queued, finding
// a dialog on the screen and a unit's window in the frame, and mapping a
// widget's point into the frame window, where a click on the frame lands.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRect>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"

namespace qt_frame {

// Lets Qt deliver what is queued (posted events, shows, activations).
inline void settle() {
  for (int k = 0; k < 20; ++k) QApplication::processEvents();
}

// A dialog on the screen with this title; null when there is none.
inline QDialog* shown_dialog(const char* title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
  return nullptr;
}

// Answers every message box by a click on its OK button (made by `click`)
// and keeps its text, while it lives or until stop().
class OkAnswers {
 public:
  explicit OkAnswers(std::function<void(QWidget*)> click) {
    QObject::connect(&timer_, &QTimer::timeout, [this, click] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      texts.push_back(box->text().toStdString());
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) click(ok);
    });
    timer_.start(20);
  }
  void stop() { timer_.stop(); }
  std::vector<std::string> texts;  // the boxes answered, in order

 private:
  QTimer timer_;
};

}  // namespace qt_frame

// A test with the frame shown as the program's front end.
class QtFrameTest : public ::testing::Test {
 protected:
  // Makes the frame the front end and shows it at `geometry`.
  void show_frame(QRect geometry) {
    platform::set_front_end(&fe_);
    fe_.window()->setGeometry(geometry);
    fe_.window()->show();
    qt_frame::settle();
  }
  // Closes every unit's window and takes the frame away as front end.
  void close_frame() {
    for (int unit : platform::open_units()) platform::close_unit(unit);
    qt_frame::settle();
    platform::set_front_end(nullptr);
  }

  QWindow* frame() { return fe_.window()->windowHandle(); }
  // A point of a widget of the frame in the frame window's coordinates.
  QPoint in_frame(const QWidget* w, QPoint p) { return frame()->mapFromGlobal(w->mapToGlobal(p)); }
  // The frame's window of a unit; null when it has none.
  QMdiSubWindow* window_of(int unit) {
    const QString title = QString::fromStdString(platform::unit_title(unit)).simplified();
    for (QMdiSubWindow* s : fe_.window()->mdi()->subWindowList())
      if (s->windowTitle() == title) return s;
    return nullptr;
  }

  platform::qt::QtFrontEnd fe_;
};
