// What a person can reach on the Qt front end while a dialog or a question
// runs, with the mouse and the keys going through the window system (as a
// person's do, so that what a modal window blocks stays blocked): the table
// of tests/reach_promise.h, the View, clean and split clusters dialog with
// a pan of the voltage record, a mark drawn in the cluster waveform window
// and a double-click that opens a dialog inside it, and the window a click
// makes the active one, which the wheel acts on where the pointer lies on
// it in screen coordinates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComplex>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "app/frame_menus.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/review_settings.h"
#include "core/waveform_marks.h"
#include "displays/voltage_record.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"
#include "qt_frame_test.h"
#include "qt_view_recording.h"
#include "reach_promise.h"
#include "review/cluster_view_dialog.h"
#include "templates/template_builds.h"

namespace {

using qt_frame::settle;

// The frame on a 1600 x 1000 screen, moved off the screen's corner so that
// screen and frame coordinates differ.
class QtReach : public QtFrameTest {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(reach::register_templates(err)) << err;
    show_frame(QRect(60, 40, 1400, 900));
    saved_menus_ = platform::menu_bar();
    saved_tools_ = platform::toolbar();
  }
  void TearDown() override {
    platform::set_menu_bar(saved_menus_);
    platform::set_toolbar(saved_tools_);
    platform::set_close_handler(nullptr);
    platform::set_wheel_handler(nullptr);
    close_frame();
  }

  void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(w->window()->windowHandle(), button, {}, w->mapTo(w->window(), at));
  }
  static QDialog* shown_dialog(const char* title) { return qt_frame::shown_dialog(title); }

  std::vector<platform::Menu> saved_menus_;
  std::vector<platform::ToolButton> saved_tools_;
};

class QtReachTable : public QtReach {
 protected:
  void SetUp() override {
    QtReach::SetUp();
    platform::MenuItem item;
    item.label = "&Count";
    item.routine = "count";
    item.action = [this] { ++menu_runs_; };
    platform::set_menu_bar({{"&Test", {item}}});
    platform::ToolButton button;
    button.command_id = 40099;
    button.tooltip = "Count";
    button.action = [this] { ++tool_runs_; };
    platform::set_toolbar({button});
    platform::set_close_handler([this] { ++exits_; });
    platform::set_wheel_handler([this](int, int, int) { ++wheels_; });
    settle();
  }

  void open_window() {
    platform::open_unit(unit, {200, 100, "Test window", "", 700, 300});
    using namespace platform;
    for (int event : {mouse_left_down, mouse_left_up, mouse_move, mouse_left_double_click, mouse_right_down,
                      mouse_right_up})
      register_mouse_handler(unit, event, [this](int, int e, int, int, int) { ++mouse_[e]; });
    settle();
  }

  // Each action of the table as a person takes it; what reached the
  // program.
  reach::Expected play(const char* innermost, const char* outer) {
    menu_runs_ = tool_runs_ = exits_ = wheels_ = presses_inner_ = presses_outer_ = 0;
    mouse_.clear();
    open_window();
    reach::Expected got{};

    // The menu: its title, then its item in the menu that drops down.
    QMenuBar* bar = fe_.window()->menuBar();
    QTest::mouseClick(frame(), Qt::LeftButton, {}, in_frame(bar, bar->actionGeometry(bar->actions().front()).center()));
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
      if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    }
    settle();
    got.menu = menu_runs_ == 1;

    auto* tools = fe_.window()->findChild<QToolBar*>();
    QWidget* button = tools->widgetForAction(tools->actions().front());
    QTest::mouseClick(frame(), Qt::LeftButton, {}, in_frame(button, button->rect().center()));
    settle();
    got.toolbar = tool_runs_ == 1;

    fe_.window()->close();
    settle();
    got.frame_close = exits_ == 1;

    // A left drag, a double-click and a right drag.
    QMdiSubWindow* sub = window_of(unit);
    QWidget* picture = sub->widget();
    QTest::mousePress(frame(), Qt::LeftButton, {}, in_frame(picture, {20, 30}));
    QTest::mouseMove(frame(), in_frame(picture, {25, 34}));
    QTest::mouseRelease(frame(), Qt::LeftButton, {}, in_frame(picture, {25, 34}));
    QTest::mouseDClick(frame(), Qt::LeftButton, {}, in_frame(picture, {40, 40}));
    QTest::mousePress(frame(), Qt::RightButton, {}, in_frame(picture, {60, 30}));
    QTest::mouseMove(frame(), in_frame(picture, {60, 50}));
    QTest::mouseRelease(frame(), Qt::RightButton, {}, in_frame(picture, {60, 50}));
    settle();
    const size_t kinds = mouse_.size();
    if (kinds != 0 && kinds != 6) ADD_FAILURE() << "only " << kinds << " of the 6 kinds of mouse events arrived";
    got.window_mouse = kinds == 6;

    // The wheel where it ends after passing up from the window (the test
    // library has no wheel of the window system).
    QWidget* area = fe_.window()->mdi()->viewport();
    const QPointF global = picture->mapToGlobal(QPointF(50, 50));
    QWheelEvent wheel(area->mapFromGlobal(global), global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
    got.wheel = wheels_ == 1;

    QTest::mouseClick(frame(), Qt::LeftButton, {},
                      in_frame(sub, platform::qt::title_bar_part(sub, QStyle::SC_TitleBarCloseButton).center()));
    settle();
    got.window_close = !platform::unit_is_open(unit);

    if (innermost) {
      auto* b = shown_dialog(innermost)->findChild<QPushButton*>(QString("control_%1").arg(reach::press_button));
      click(b, b->rect().center());
      settle();
      got.dialog = presses_inner_ == 1;
    }
    if (outer) {
      auto* b = shown_dialog(outer)->findChild<QPushButton*>(QString("control_%1").arg(reach::press_button));
      click(b, b->rect().center());
      settle();
      got.outer = presses_outer_ != 0;
    }
    platform::close_unit(unit);
    settle();
    return got;
  }

  static constexpr int unit = 77;
  int menu_runs_ = 0, tool_runs_ = 0, exits_ = 0, wheels_ = 0, presses_inner_ = 0, presses_outer_ = 0;
  std::map<int, int> mouse_;
};

TEST_F(QtReachTable, EachSituationLeavesReachableWhatThePromiseSays) {
  for (const reach::Row& row : reach::rows) {
    SCOPED_TRACE(row.name);
    reach::Expected got{};
    platform::Dialog outer, inner;
    ASSERT_TRUE(outer.init(reach::outer_template));
    ASSERT_TRUE(inner.init(reach::inner_template));
    outer.set_callback(reach::press_button, [&](platform::Dialog&, int, int) { ++presses_outer_; });
    inner.set_callback(reach::press_button, [&](platform::Dialog&, int, int) { ++presses_inner_; });
    switch (row.situation) {
      case reach::Situation::idle: got = play(nullptr, nullptr); break;
      case reach::Situation::dialog:
      case reach::Situation::exclusive_dialog:
        inner.set_exclusive(row.situation == reach::Situation::exclusive_dialog);
        inner.set_ready_hook([&](platform::Dialog& d) {
          got = play("Inner", nullptr);
          d.close(1);
        });
        inner.run_modal();
        break;
      case reach::Situation::nested_dialog:
        outer.set_ready_hook([&](platform::Dialog& d) {
          inner.run_modal();
          d.close(1);
        });
        inner.set_ready_hook([&](platform::Dialog& d) {
          got = play("Inner", "Outer");
          d.close(1);
        });
        outer.run_modal();
        break;
      case reach::Situation::question_over_dialog:
        inner.set_ready_hook([&](platform::Dialog& d) {
          // Played while the box is up; then the box is answered.
          QTimer::singleShot(0, [&] {
            got = play("Inner", nullptr);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
              box->button(QMessageBox::Ok)->click();
          });
          platform::message_box("Is this a question?", "Test", platform::mb_ok);
          d.close(1);
        });
        inner.run_modal();
        break;
    }
    settle();
    EXPECT_EQ(reach::row_text(got), reach::row_text(row.expected))
        << "menu, toolbar, frame close, window mouse, wheel, window close, dialog, outer dialog";
    EXPECT_TRUE(fe_.window()->menuBar()->isEnabled()) << "the menu bar back once the dialogs have closed";
    for (QAction* menu : fe_.window()->menuBar()->actions())
      EXPECT_TRUE(menu->isEnabled()) << menu->text().toStdString() << " back once the dialogs have closed";
  }
}

// While a dialog runs the menus, their access keys and the toolbar show
// that they wait (disabled); a dialog opened from another disables that
// one until it closes.
TEST_F(QtReach, TheFrameAndTheOuterDialogWaitVisibly) {
  platform::Dialog outer, inner;
  ASSERT_TRUE(outer.init(reach::outer_template));
  ASSERT_TRUE(inner.init(reach::inner_template));
  platform::MenuItem item;
  item.label = "&Open";
  item.action = [] {};
  platform::set_menu_bar({{"&File", {item}}, {"&View", {item}}});
  settle();
  // "on" when every menu of the bar can be opened, "off" when none can.
  auto menus = [&] {
    int on = 0, off = 0;
    for (QAction* menu : fe_.window()->menuBar()->actions()) ++(menu->isEnabled() && menu->menu() ? on : off);
    return on > 0 && off == 0 ? "on" : off > 0 && on == 0 ? "off" : "some";
  };
  std::vector<std::string> seen;
  auto note = [&](const char* when) {
    QDialog* o = shown_dialog("Outer");
    seen.push_back(std::string(when) + ": menu bar " + menus() +
                   ", toolbar " + (fe_.window()->findChild<QToolBar*>()->isEnabled() ? "on" : "off") + ", outer " +
                   (o ? (o->isEnabled() ? "on" : "off") : "gone"));
  };
  outer.set_ready_hook([&](platform::Dialog& d) {
    note("outer");
    inner.run_modal();
    note("inner closed");
    d.close(1);
  });
  inner.set_ready_hook([&](platform::Dialog& d) {
    note("inner");
    // Alt+F, the File menu's access key, opens no menu.
    QTest::keyClick(frame(), Qt::Key_F, Qt::AltModifier);
    settle();
    seen.push_back(QApplication::activePopupWidget() ? "a menu dropped down" : "no menu");
    d.close(1);
  });
  outer.run_modal();
  settle();
  note("all closed");
  const std::vector<std::string> expected = {
      "outer: menu bar off, toolbar off, outer on",        "inner: menu bar off, toolbar off, outer off",
      "no menu",                                           "inner closed: menu bar off, toolbar off, outer on",
      "all closed: menu bar on, toolbar on, outer gone",
  };
  EXPECT_EQ(seen, expected);
}

// A window maximised while a dialog runs puts its minimise, restore and
// close buttons in the menu bar's corner: they stay the window's own while
// the menus wait. A click on the restore button gives the window back its
// size; maximised again, a click on the close button closes its unit. The
// File menu drops nothing down meanwhile.
TEST_F(QtReach, AWindowMaximisedWhileADialogRunsCanBeRestoredAndClosed) {
  platform::MenuItem item;
  item.label = "&Open";
  item.action = [] {};
  platform::set_menu_bar({{"&File", {item}}});
  platform::open_unit(38, {300, 200, "Spike waveforms comparison", "", 20, 20});
  settle();
  QMenuBar* bar = fe_.window()->menuBar();
  // A click on one of the buttons a maximised window puts in the corner.
  auto click_corner = [&](QStyle::SubControl button) {
    QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    if (!corner || !corner->isVisible()) {
      ADD_FAILURE() << "no buttons in the menu bar's corner";
      return;
    }
    QStyleOptionComplex o;
    o.initFrom(corner);
    o.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
    const QRect r = corner->style()->subControlRect(QStyle::CC_MdiControls, &o, button, corner);
    QTest::mouseClick(frame(), Qt::LeftButton, {}, in_frame(corner, r.center()));
    settle();
  };
  auto maximise = [&](QMdiSubWindow* sub) {
    QTest::mouseClick(frame(), Qt::LeftButton, {},
                      in_frame(sub, platform::qt::title_bar_part(sub, QStyle::SC_TitleBarMaxButton).center()));
    settle();
  };
  std::vector<std::string> seen;
  platform::Dialog inner;
  ASSERT_TRUE(inner.init(reach::inner_template));
  inner.set_ready_hook([&](platform::Dialog& d) {
    QMdiSubWindow* sub = window_of(38);
    if (!sub) {
      ADD_FAILURE() << "window 38 is not on the screen";
      d.close(1);
      return;
    }
    const QSize normal = sub->size();
    maximise(sub);
    seen.push_back(std::string("maximised: ") + (sub->isMaximized() ? "yes" : "no"));
    QTest::mouseClick(frame(), Qt::LeftButton, {}, in_frame(bar, bar->actionGeometry(bar->actions().front()).center()));
    settle();
    seen.push_back(QApplication::activePopupWidget() ? "a menu dropped down" : "no menu");
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    click_corner(QStyle::SC_MdiNormalButton);
    seen.push_back(std::string("restored: ") + (!sub->isMaximized() && sub->size() == normal ? "yes" : "no"));
    maximise(sub);
    click_corner(QStyle::SC_MdiCloseButton);
    seen.push_back(std::string("closed: ") + (platform::unit_is_open(38) ? "no" : "yes"));
    d.close(1);
  });
  inner.run_modal();
  settle();
  const std::vector<std::string> expected = {"maximised: yes", "no menu", "restored: yes", "closed: yes"};
  EXPECT_EQ(seen, expected);
}

// A dialog that a worker opens (through the GUI thread, while it waits)
// runs inside the dialog that is open, as the innermost one: the open one
// waits until it has closed, and the worker gets the button that closed
// it.
TEST_F(QtReach, ADialogAWorkerOpensRunsInsideTheOpenOne) {
  platform::Dialog outer, inner;
  ASSERT_TRUE(outer.init(reach::outer_template));
  ASSERT_TRUE(inner.init(reach::inner_template));
  std::atomic<int> code{0};
  bool outer_waited = false;
  inner.set_ready_hook([&](platform::Dialog&) {
    QDialog* o = shown_dialog("Outer");
    outer_waited = o && !o->isEnabled() && !platform::dialog_reachable(outer);
    auto* done = shown_dialog("Inner")->findChild<QPushButton*>("control_1");
    click(done, done->rect().center());
  });
  outer.set_ready_hook([&](platform::Dialog& d) {
    platform::start_worker("dialog test", [&] { code.store(inner.run_modal()); });
    EXPECT_TRUE(platform::wait_for_workers(20000));
    d.close(1);
  });
  outer.run_modal();
  settle();
  EXPECT_TRUE(outer_waited);
  EXPECT_EQ(code.load(), 1);
  EXPECT_TRUE(fe_.window()->menuBar()->isEnabled());
}

// A dialog a worker opens while an exclusive dialog (the Messages dialog
// of a read) or a question is up runs over it and is answered by a click
// on its button, through the window system: it is not left blocked behind
// the window that takes all input. Each case ends the inner dialog by hand
// when the click did not, so that a fault fails the test instead of
// hanging it.
TEST_F(QtReach, ADialogAWorkerOpensOverAnExclusiveDialogOrAQuestionTakesTheClick) {
  for (const bool under_question : {false, true}) {
    SCOPED_TRACE(under_question ? "under a question" : "under an exclusive dialog");
    platform::Dialog outer, inner;
    ASSERT_TRUE(outer.init(reach::outer_template));
    ASSERT_TRUE(inner.init(reach::inner_template));
    std::atomic<int> code{0};
    std::atomic<bool> asking{false};
    bool clicked_closed = false, reachable = false, windows_blocked = false;
    inner.set_ready_hook([&](platform::Dialog& d) {
      reachable = platform::dialog_reachable(inner);
      windows_blocked = !platform::windows_reachable();
      auto* done = shown_dialog("Inner")->findChild<QPushButton*>("control_1");
      click(done, done->rect().center());
      settle();
      clicked_closed = !d.is_running();
      if (!clicked_closed) d.close(2);
    });
    auto open_inner = [&] {
      platform::start_worker("dialog test", [&] {
        while (under_question && !asking.load()) platform::sleep_ms(2);
        code.store(inner.run_modal());
        if (under_question) {
          // The question is answered once the dialog has closed.
          platform::post_to_gui([] {
            for (QWidget* w : QApplication::topLevelWidgets())
              if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->accept();
          });
        }
      });
    };
    if (under_question) {
      QTimer::singleShot(20, [&] { asking.store(true); });
      open_inner();
      platform::message_box("A question", "Test", platform::mb_ok);
      EXPECT_TRUE(platform::wait_for_workers(20000));
    } else {
      outer.set_exclusive(true);
      outer.set_ready_hook([&](platform::Dialog& d) {
        open_inner();
        EXPECT_TRUE(platform::wait_for_workers(20000));
        d.close(1);
      });
      outer.run_modal();
    }
    settle();
    EXPECT_TRUE(reachable);
    EXPECT_TRUE(windows_blocked);
    EXPECT_TRUE(clicked_closed);
    EXPECT_EQ(code.load(), 1);
    EXPECT_TRUE(platform::frame_reachable());
  }
}

// The View, clean and split clusters dialog on a small recording of nine
// units, from inside its own loop: a left drag in the voltage record pans
// it, a right drag in the cluster waveform window stores a waveform window
// for the cluster shown, a double-click in the voltage record opens the
// voltage display dialog inside it (the View dialog waiting meanwhile), and
// neither the menu nor the toolbar starts a command.
class QtViewDialog : public QtReach {
 protected:
  void SetUp() override {
    QtReach::SetUp();
    saved_layout_ = window_layout;
    saved_ = {show_time_plot,        show_correlograms,       show_pc_display,       voltage_display_scale,
              voltage_time_scale,    voltage_channel_spacing, voltage_trace_offset,  voltage_first_channel,
              voltage_display_start, voltage_grey_scale};
    window_layout.voltage_win_width = 600;
    window_layout.voltage_win_height = 300;
    window_layout.cluster_win_width = 400;
    window_layout.cluster_win_height = 500;
    // Below and right of where the View dialog opens (at the top left of
    // the windows' area, 1002 x 557 of its 1400 x 830), so that the presses
    // reach the windows: the windows stay where the layout puts them.
    window_layout.voltage_win_x = 0, window_layout.voltage_win_y = 560;
    window_layout.cluster_win_x = 1000, window_layout.cluster_win_y = 0;
    qt_view::make_nine_unit_recording();
    show_time_plot = show_correlograms = show_pc_display = false;
    n_waveform_marks[1] = 0;
    voltage_display_scale = 0.1f;
    voltage_channel_spacing = 20;
    voltage_trace_offset = 40;
    voltage_first_channel = 1;
    voltage_grey_scale = false;
    show_voltage_record();
    settle();
  }
  void TearDown() override {
    platform::set_dialog_watcher({});
    for (int32_t k = 1; k <= 9; ++k) n_waveform_marks[k] = 0;
    QtReach::TearDown();
    cluster_test::close_all();
    window_layout = saved_layout_;
    std::tie(show_time_plot, show_correlograms, show_pc_display, voltage_display_scale, voltage_time_scale,
             voltage_channel_spacing, voltage_trace_offset, voltage_first_channel, voltage_display_start,
             voltage_grey_scale) = saved_;
  }
  WindowLayout saved_layout_;
  // The display settings the test sets, as they were.
  std::tuple<bool, bool, bool, float, float, int32_t, int32_t, int32_t, int32_t, bool> saved_;
};

TEST_F(QtViewDialog, TheWindowsAnswerTheMouseWhileTheDialogRuns) {
  int menu_runs = 0, tool_runs = 0;
  platform::MenuItem item;
  item.label = "&Count";
  item.action = [&] { ++menu_runs; };
  platform::set_menu_bar({{"&File", {item}}});
  platform::ToolButton button;
  button.command_id = 40099;
  button.action = [&] { ++tool_runs; };
  platform::set_toolbar({button});
  settle();

  int32_t start_after_pan = 0;
  std::vector<int> dialogs_seen;
  bool view_waited = false;
  platform::set_dialog_watcher({[&](platform::Dialog& d) {
                                  dialogs_seen.push_back(d.template_id());
                                  if (d.template_id() == 101) {
                                    // Opened by the double-click, inside the View dialog.
                                    QDialog* view = shown_dialog("View, clean and split clusters");
                                    view_waited = view && !view->isEnabled();
                                    d.close(1);
                                    return;
                                  }
                                  if (d.template_id() != 108) return;
                                  QWidget* voltage = window_of(30)->widget();
                                  QWidget* waveforms = window_of(34)->widget();
                                  // A left drag of 100 pixels to the left, in four moves.
                                  voltage_time_scale = 1.0f;
                                  voltage_display_start = 1000;
                                  QTest::mousePress(frame(), Qt::LeftButton, {}, in_frame(voltage, {300, 100}));
                                  for (int x : {275, 250, 225, 200})
                                    QTest::mouseMove(frame(), in_frame(voltage, {x, 100}));
                                  QTest::mouseRelease(frame(), Qt::LeftButton, {}, in_frame(voltage, {200, 100}));
                                  settle();
                                  start_after_pan = voltage_display_start;
                                  // A right drag down the cluster waveform window.
                                  QTest::mousePress(frame(), Qt::RightButton, {}, in_frame(waveforms, {150, 200}));
                                  for (int y : {220, 240, 260})
                                    QTest::mouseMove(frame(), in_frame(waveforms, {150, y}));
                                  QTest::mouseRelease(frame(), Qt::RightButton, {}, in_frame(waveforms, {150, 260}));
                                  settle();
                                  // The menu and the toolbar start nothing.
                                  QMenuBar* bar = fe_.window()->menuBar();
                                  QTest::mouseClick(frame(), Qt::LeftButton, {},
                                                    in_frame(bar, bar->actionGeometry(bar->actions().front()).center()));
                                  auto* tools = fe_.window()->findChild<QToolBar*>();
                                  QWidget* b = tools->widgetForAction(tools->actions().front());
                                  QTest::mouseClick(frame(), Qt::LeftButton, {}, in_frame(b, b->rect().center()));
                                  settle();
                                  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu dropped down";
                                  // The double-click: the voltage display dialog opens inside this one.
                                  QTest::mouseDClick(frame(), Qt::LeftButton, {}, in_frame(voltage, {300, 150}));
                                  settle();
                                  d.user_press(view_ids::done);
                                },
                                nullptr});
  view_clean_split_clusters();
  settle();
  // 1000.5 + 100 pixels / 1 pixel per sample, truncated.
  EXPECT_EQ(start_after_pan, 1100);
  ASSERT_EQ(n_waveform_marks[1], 1) << "no waveform window stored for cluster 1";
  // Its column where the button went down; from the row under the press to
  // where it was let go.
  EXPECT_EQ(waveform_marks[1][0][0], 150);
  EXPECT_EQ(waveform_marks[1][0][1], 200);
  EXPECT_EQ(waveform_marks[1][0][2], 260);
  EXPECT_EQ(dialogs_seen, (std::vector<int>{108, 101}));
  EXPECT_TRUE(view_waited) << "the View dialog took input while the dialog opened from it ran";
  EXPECT_EQ(menu_runs, 0);
  EXPECT_EQ(tool_runs, 0);
}

// A press on a window makes it the program's active window, whichever
// part of it is pressed (its picture, its title bar; the run log's text),
// also when the program brought another to the front last.
TEST_F(QtReach, APressMakesAWindowTheActiveOne) {
  platform::open_unit(38, {300, 200, "Spike waveforms comparison", "", 20, 20});
  platform::open_unit(34, {300, 200, "Cluster    1 waveforms", "", 500, 20});
  platform::open_run_log_window("Brindlewick run log", 900, 20, 300, 300);
  settle();
  QMdiSubWindow* w38 = window_of(38);
  QMdiSubWindow* w34 = window_of(34);
  ASSERT_TRUE(w38 && w34);
  QMdiSubWindow* log = nullptr;
  for (QMdiSubWindow* s : fe_.window()->mdi()->subWindowList())
    if (s->windowTitle() == "Brindlewick run log") log = s;
  ASSERT_NE(log, nullptr);
  struct Case {
    const char* what;
    std::function<void()> press;
    int active;
  };
  const Case cases[] = {
      {"the picture of 38", [&] { click(w38->widget(), {100, 100}); }, 38},
      {"the title bar of 34", [&] { click(w34, platform::qt::title_bar_part(w34, QStyle::SC_TitleBarLabel).center()); }, 34},
      {"a double-click on 38", [&] {
         QTest::mouseDClick(frame(), Qt::LeftButton, {}, in_frame(w38->widget(), {50, 50}));
       }, 38},
      {"the run log's text", [&] { click(log->widget(), {50, 50}); }, 0},
      {"a right click on 34", [&] { click(w34->widget(), {60, 60}, Qt::RightButton); }, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::focus_unit(c.active == 38 ? 34 : 38);  // the program brings the other forward
    settle();
    c.press();
    settle();
    EXPECT_EQ(platform::focused_unit(), c.active);
  }
  // Ctrl+Tab, the keys that step through the windows, makes the next one
  // the active unit too.
  platform::focus_unit(34);
  settle();
  QTest::keyClick(w34->widget()->windowHandle() ? w34->widget()->windowHandle() : frame(), Qt::Key_Tab,
                  Qt::ControlModifier);
  settle();
  QMdiSubWindow* now = fe_.window()->mdi()->activeSubWindow();
  ASSERT_NE(now, w34);
  EXPECT_EQ(platform::focused_unit(), now == w38 ? 38 : now == log ? 0 : -1);
}

// The wheel over the frame zooms the active window where the pointer lies
// on that window as the screen shows it (its border and title bar
// included), with the frame anywhere on the screen: both are taken in
// screen coordinates.
TEST_F(QtReach, TheWheelActsWhereThePointerLiesOnTheActiveWindow) {
  platform::set_wheel_handler(mouse_wheel_handler);
  platform::open_unit(38, {300, 200, "Spike waveforms comparison", "", 400, 300});
  settle();
  platform::focus_unit(38);
  settle();
  QMdiSubWindow* sub = window_of(38);
  ASSERT_NE(sub, nullptr);
  QWidget* picture = sub->widget();
  const float saved = pixels_per_uv;
  struct Case {
    const char* where;
    QPoint global;
    bool zooms;
  };
  const QPoint outer = sub->mapToGlobal(QPoint(0, 0));
  const Case cases[] = {
      {"the picture's top-left pixel", picture->mapToGlobal(QPoint(0, 0)), true},
      {"the picture's bottom-right pixel", picture->mapToGlobal(QPoint(299, 199)), true},
      {"the title bar", outer + QPoint(sub->width() / 2, 4), true},
      {"the window's bottom-right corner (an edge)", outer + QPoint(sub->width(), sub->height()), true},
      {"a pixel right of the window", outer + QPoint(sub->width() + 1, 10), false},
      {"a pixel below the window", outer + QPoint(10, sub->height() + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    pixels_per_uv = 0.5f;
    const QPointF local = fe_.window()->mdi()->viewport()->mapFromGlobal(QPointF(c.global));
    QWheelEvent wheel(local, QPointF(c.global), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(fe_.window()->mdi()->viewport(), &wheel);
    settle();
    EXPECT_FLOAT_EQ(pixels_per_uv, c.zooms ? 0.5f * 1.1040895f : 0.5f);
  }
  pixels_per_uv = saved;
}

// The run log's close box hides it: the lines written meanwhile reach it
// (nothing is written through a window that is gone), and opening it again,
// as Windows > Auto-arrange does, shows it with every line.
TEST_F(QtReach, TheRunLogClosedByItsCloseBoxKeepsItsLinesAndComesBack) {
  auto run_log = [&]() -> QMdiSubWindow* {
    for (QMdiSubWindow* s : fe_.window()->mdi()->subWindowList())
      if (s->windowTitle() == "Brindlewick run log") return s;
    return nullptr;
  };
  platform::open_run_log_window("Brindlewick run log", 0, 0, 480, 400);
  settle();
  QMdiSubWindow* log = run_log();
  ASSERT_NE(log, nullptr);
  QTest::mouseClick(frame(), Qt::LeftButton, {},
                    in_frame(log, platform::qt::title_bar_part(log, QStyle::SC_TitleBarCloseButton).center()));
  settle();
  ASSERT_TRUE(run_log() == nullptr || !run_log()->isVisible()) << "the close box left the run log on the screen";
  platform::run_log_write("A line written while the run log is closed,");
  platform::run_log_extend_last_line(" and its end");
  platform::run_log_write("and one more line.");
  settle();
  platform::open_run_log_window("Brindlewick run log", 0, 0, 480, 400);
  settle();
  log = run_log();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->isVisible());
  auto* text = qobject_cast<QPlainTextEdit*>(log->widget());
  ASSERT_NE(text, nullptr);
  const QStringList lines = text->toPlainText().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2].toStdString(), "A line written while the run log is closed, and its end");
  EXPECT_EQ(lines.back().toStdString(), "and one more line.");
}

}  // namespace
