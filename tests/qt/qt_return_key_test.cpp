// What Return presses in a dialog on the Qt front end, the key going
// through the window system as a person's does: the push button that has
// the focus; with the focus in a box or on a check box the dialog's
// default button, and in a dialog without one nothing, however often a
// button had the focus before. A dialog opens with the focus on its first
// control, so that Return in the guided merge's decision dialog just
// opened presses its first button. When a dialog takes input again after
// a dialog or message box over it closed (a help box, a dialog opened
// over it), the keys are back on the control that had them; so they are
// when a command greyed the dialog while it ran (the control that had the
// keys gets them back once it is enabled again), unless the user put them
// elsewhere meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/questions.h"
#include "qt_frame_test.h"
#include "qt_view_recording.h"
#include "review/cluster_view_dialog.h"
#include "review/post_process_dialog.h"

namespace {

using qt_frame::settle;

// A dialog with a default button and one without, each with two push
// buttons, a box and a check box.
constexpr int with_default = 9331, without_default = 9332;
constexpr int press = 1101, box = 1102, tick = 1103, other = 1104, done = 1;
// A dialog with a "?" button (1105) beside its box, whose help is the
// program's help box.
constexpr int with_help = 9333, help_button = 1105, help_box = 173;
constexpr const char* templates[] = {
    "dialog 9333 \"With a help button\" 200 80\n"
    "button 1101 \"Press\" row=0 col=0\n"
    "edit 1102 \"\" row=0 col=1\n"
    "button 1105 \"?\" row=0 col=2\n"
    "check 1103 \"Tick\" row=1 col=0\n"
    "button 1 \"Done\" row=1 col=1 default\n",
    "dialog 9331 \"With a default\" 200 80\n"
    "button 1101 \"Press\" row=0 col=0\n"
    "edit 1102 \"\" row=0 col=1\n"
    "check 1103 \"Tick\" row=1 col=0\n"
    "button 1 \"Done\" row=1 col=1 default\n",
    "dialog 9332 \"Without a default\" 200 80\n"
    "button 1101 \"Press\" row=0 col=0\n"
    "edit 1102 \"\" row=0 col=1\n"
    "check 1103 \"Tick\" row=1 col=0\n"
    "button 1104 \"Other\" row=1 col=1\n",
};

class QtReturnKey : public QtFrameTest {
 protected:
  void SetUp() override {
    for (const char* text : templates) {
      platform::DialogTemplate t;
      std::string error;
      ASSERT_TRUE(platform::parse_dialog_template(text, t, error)) << error;
      platform::register_dialog_template(t);
    }
    show_frame(QRect(60, 40, 1200, 800));
  }
  void TearDown() override { close_frame(); }
};

QWidget* control(QDialog* d, int id) { return d->findChild<QWidget*>(QString("control_%1").arg(id)); }

// The focus moved to a control with the keys (it is not clicked: a click
// on a button presses it).
void focus_on(QDialog* d, int id) {
  if (QWidget* w = control(d, id)) w->setFocus(Qt::TabFocusReason);
  settle();
}

// Return pressed in the dialog: the name of the control that had the focus
// then ("nothing" when none had it).
std::string press_return(QDialog* d) {
  QWidget* f = QApplication::focusWidget();
  std::string focused = f ? f->objectName().toStdString() : std::string("nothing");
  QTest::keyClick(d->windowHandle(), Qt::Key_Return);
  settle();
  return focused;
}

// A click in a box, then Shift+Tab: the focus on the control before it.
void click_in_box_then_back_tab(QDialog* d, int id) {
  if (QWidget* w = control(d, id)) QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {}, w->mapTo(d, w->rect().center()));
  settle();
  QTest::keyClick(d->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
  settle();
}

TEST_F(QtReturnKey, ReturnPressesTheFocusedButtonElseTheDefaultOne) {
  struct Case {
    const char* what;
    int template_id;
    std::function<void(QDialog*)> focus;  // where the focus is put before Return
    std::vector<int> pressed;             // what Return presses
  };
  const Case cases[] = {
      {"with a default: on a push button", with_default, [](QDialog* d) { focus_on(d, press); }, {press}},
      {"with a default: on the default button", with_default, [](QDialog* d) { focus_on(d, done); }, {done}},
      {"with a default: in a box", with_default, [](QDialog* d) { focus_on(d, box); }, {done}},
      {"with a default: on a check box", with_default, [](QDialog* d) { focus_on(d, tick); }, {done}},
      {"with a default: on a button, then in a box", with_default,
       [](QDialog* d) {
         focus_on(d, press);
         focus_on(d, box);
       },
       {done}},
      {"without a default: on a push button", without_default, [](QDialog* d) { focus_on(d, press); }, {press}},
      {"without a default: on the other push button", without_default, [](QDialog* d) { focus_on(d, other); },
       {other}},
      {"without a default: in a box", without_default, [](QDialog* d) { focus_on(d, box); }, {}},
      {"without a default: on a check box", without_default, [](QDialog* d) { focus_on(d, tick); }, {}},
      {"without a default: on a button, then in a box", without_default,
       [](QDialog* d) {
         focus_on(d, other);
         focus_on(d, press);
         focus_on(d, box);
       },
       {}},
      {"without a default: on a button, then on a check box", without_default,
       [](QDialog* d) {
         focus_on(d, press);
         focus_on(d, tick);
       },
       {}},
      // The voltage display dialog: a click in the "next event on channel"
      // box and Shift+Tab put the focus on its Go to (1014); its default is
      // Exit (1).
      {"voltage display: Go to after Shift+Tab", 101, [](QDialog* d) { click_in_box_then_back_tab(d, 1015); },
       {1014}},
      {"voltage display: in the channel box", 101, [](QDialog* d) { focus_on(d, 1015); }, {done}},
      {"voltage display: on the events check box", 101, [](QDialog* d) { focus_on(d, 1004); }, {done}},
      // The guided merge's decision dialog has no default button: just
      // opened, the focus is on its first control, Merge (1014).
      {"decision dialog just opened", 143, [](QDialog*) {}, {1014}},
      {"decision dialog: on Finish", 143, [](QDialog* d) { focus_on(d, 1081); }, {1081}},
      {"decision dialog: on its check box", 143, [](QDialog* d) { focus_on(d, 1072); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Dialog dialog;
    ASSERT_TRUE(dialog.init(c.template_id));
    std::vector<int> pressed;
    for (const platform::ControlTemplate& t : dialog.tmpl()->controls)
      if (t.kind == platform::ControlKind::push_button)
        dialog.set_callback(t.id, [&pressed](platform::Dialog&, int id, int) { pressed.push_back(id); });
    bool shown = false;
    std::string focus_before_return;
    dialog.set_ready_hook([&](platform::Dialog& d) {
      settle();
      QDialog* q = qt_frame::shown_dialog(d.title().c_str());
      if (!q) {
        d.close(2);
        return;
      }
      shown = true;
      c.focus(q);
      focus_before_return = press_return(q);
      d.close(2);
    });
    dialog.run_modal();
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(pressed, c.pressed) << "the focus was on " << focus_before_return;
  }
}

// The keys come back where they were when a box over the dialog closes:
// a click on "?" opens the help, Escape closes it, and Return presses "?"
// again (not the default button); with the focus on a push button or in a
// box when a dialog is opened over the dialog (as a double click in a
// window opens one) or a message box asks, Return after it closed presses
// that button, or from the box the default one.
TEST_F(QtReturnKey, AfterABoxOverTheDialogClosedReturnPressesWhatHadTheFocus) {
  enum class Over { help, dialog, message_box };
  struct Case {
    const char* what;
    int focus;  // the control with the focus before (0: "?" clicked)
    Over over;
    std::vector<int> pressed;  // what the click and Return press
  };
  const Case cases[] = {
      {"help box from \"?\"", 0, Over::help, {help_button, help_button}},
      {"a dialog over it, the focus on a push button", help_button, Over::dialog, {help_button}},
      {"a dialog over it, the focus in a box", box, Over::dialog, {done}},
      {"a dialog over it, the focus on the default button", done, Over::dialog, {done}},
      {"a message box over it, the focus on a push button", help_button, Over::message_box, {help_button}},
      {"a message box over it, the focus in a box", box, Over::message_box, {done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Dialog dialog;
    ASSERT_TRUE(dialog.init(with_help));
    std::vector<int> pressed;
    int helps = 0;
    // Each help box shown is closed by Escape, as a person closes it.
    const auto show_help = [&helps] {
      platform::Dialog h;
      ASSERT_TRUE(h.init(help_box));
      h.set_title("Help on the box");
      h.set_ready_hook([&helps](platform::Dialog& hd) {
        settle();
        ++helps;
        QDialog* q = qt_frame::shown_dialog("Help on the box");
        if (!q) {
          hd.close(2);
          return;
        }
        QTest::keyClick(q->windowHandle(), Qt::Key_Escape);
        settle();
        if (hd.is_running()) hd.close(2);
      });
      h.run_modal();
    };
    for (const platform::ControlTemplate& t : dialog.tmpl()->controls)
      if (t.kind == platform::ControlKind::push_button)
        dialog.set_callback(t.id, [&pressed, &show_help](platform::Dialog&, int id, int) {
          pressed.push_back(id);
          if (id == help_button) show_help();
        });
    bool shown = false;
    std::string focus_before_return;
    dialog.set_ready_hook([&](platform::Dialog& d) {
      settle();
      QDialog* q = qt_frame::shown_dialog(d.title().c_str());
      if (!q) {
        d.close(2);
        return;
      }
      shown = true;
      if (c.focus != 0) focus_on(q, c.focus);
      switch (c.over) {
        case Over::help:
          if (QWidget* w = control(q, help_button))
            QTest::mouseClick(q->windowHandle(), Qt::LeftButton, {}, w->mapTo(q, w->rect().center()));
          settle();
          EXPECT_EQ(helps, 1);
          break;
        case Over::dialog: {
          platform::Dialog over;
          ASSERT_TRUE(over.init(without_default));
          over.set_title("Over it");
          over.set_ready_hook([](platform::Dialog& od) {
            settle();
            if (QDialog* oq = qt_frame::shown_dialog("Over it")) {
              focus_on(oq, other);
              QTest::keyClick(oq->windowHandle(), Qt::Key_Escape);
              settle();
            }
            if (od.is_running()) od.close(2);
          });
          over.run_modal();
          break;
        }
        case Over::message_box: {
          qt_frame::OkAnswers answers([](QWidget* ok) { QTest::mouseClick(ok, Qt::LeftButton); });
          platform::message_box("Asked over the dialog", "Question", 0);
          answers.stop();
          EXPECT_EQ(answers.texts.size(), 1u);
          break;
        }
      }
      settle();
      focus_before_return = press_return(q);
      if (d.is_running()) d.close(2);
    });
    dialog.run_modal();
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(pressed, c.pressed) << "the focus was on " << focus_before_return;
  }
}

// A command that greys the dialog while it runs takes the keys from the
// control that had them (Qt moves them on to the next control, a box
// where Return presses the default button, or to none). They come back
// to it once it is enabled again, also when a box was asked meanwhile:
// Return then presses that button again. Where the user put them while
// the dialog was greyed (Tab, a click), they stay.
TEST_F(QtReturnKey, AfterTheDialogWasGreyedReturnPressesWhatHadTheFocus) {
  enum class Meanwhile { nothing, box_over_it, tab, click_in_box, type_in_box };
  struct Case {
    const char* what;
    Meanwhile meanwhile;
    std::vector<int> pressed;  // the press that greys, then what Return presses
  };
  const Case cases[] = {
      {"greyed, then enabled", Meanwhile::nothing, {press, press}},
      {"greyed, a box asked and closed, then enabled", Meanwhile::box_over_it, {press, press}},
      {"greyed, the user tabs on, then enabled", Meanwhile::tab, {press, done}},
      {"greyed, the user clicks in the box, then enabled", Meanwhile::click_in_box, {press, done}},
      {"greyed, the user types in the box, then enabled", Meanwhile::type_in_box, {press, done}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Dialog dialog;
    ASSERT_TRUE(dialog.init(with_default));
    std::vector<int> pressed;
    // "Press" greys itself and the default button, as a command greys
    // what it holds back while it runs (the keys go on to the box); the
    // test gives them back.
    const auto grey = [](platform::Dialog& d, bool on) {
      for (int id : {press, done}) d.set_enabled(id, on);
    };
    for (const platform::ControlTemplate& t : dialog.tmpl()->controls)
      if (t.kind == platform::ControlKind::push_button)
        dialog.set_callback(t.id, [&pressed, &grey](platform::Dialog& d, int id, int) {
          pressed.push_back(id);
          if (id == press && pressed.size() == 1) grey(d, false);
        });
    bool shown = false;
    std::string focus_before_return;
    dialog.set_ready_hook([&](platform::Dialog& d) {
      settle();
      QDialog* q = qt_frame::shown_dialog(d.title().c_str());
      if (!q) {
        d.close(2);
        return;
      }
      shown = true;
      if (QWidget* w = control(q, press)) QTest::mouseClick(w, Qt::LeftButton);
      settle();
      EXPECT_FALSE(control(q, press)->isEnabled());
      // Qt has moved the keys on, to the box.
      EXPECT_EQ(QApplication::focusWidget(), control(q, box));
      switch (c.meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::box_over_it: {
          qt_frame::OkAnswers answers([](QWidget* ok) { QTest::keyClick(ok->window()->windowHandle(), Qt::Key_Return); });
          platform::message_box("Asked over the greyed dialog", "Question", 0);
          answers.stop();
          EXPECT_EQ(answers.texts.size(), 1u);
          break;
        }
        case Meanwhile::tab:
          QTest::keyClick(q->windowHandle(), Qt::Key_Tab);
          break;
        case Meanwhile::click_in_box:
          if (QWidget* w = control(q, box)) QTest::mouseClick(q->windowHandle(), Qt::LeftButton, {}, w->mapTo(q, w->rect().center()));
          break;
        case Meanwhile::type_in_box:
          QTest::keyClick(q->windowHandle(), Qt::Key_5);
          break;
      }
      settle();
      grey(d, true);
      settle();
      focus_before_return = press_return(q);
      if (d.is_running()) d.close(2);
    });
    dialog.run_modal();
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(pressed, c.pressed) << "the focus was on " << focus_before_return;
  }
}

// The program's own commands that grey their dialog, on a recording of
// nine clusters: View's Split of a subcluster, whose box ("New cluster ...
// created") is closed with OK or Return; View's Autosplit, a worker with
// no box; Post-processing's Reclaim, a worker that leaves its "# restored"
// box enabled. Each is pressed with a click, and Return afterwards presses
// it again: neither View's Done nor Post-processing's OK.
class QtReturnKeyAfterACommand : public QtReturnKey {
 protected:
  void SetUp() override {
    QtReturnKey::SetUp();
    saved_ = {show_time_plot, show_correlograms, show_pc_display, tell_new_cluster};
    qt_view::make_nine_unit_recording();
    show_time_plot = show_correlograms = show_pc_display = false;
  }
  void TearDown() override {
    platform::set_dialog_watcher({});
    QtReturnKey::TearDown();
    cluster_test::close_all();
    std::tie(show_time_plot, show_correlograms, show_pc_display, tell_new_cluster) = saved_;
  }
  std::tuple<bool, bool, bool, bool> saved_;
};

// Lets Qt deliver what is queued until `ready` holds, for at most a minute
// (a worker's end reaches the dialog through the GUI thread).
bool settle_until(const std::function<bool()>& ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  settle();
  return true;
}

TEST_F(QtReturnKeyAfterACommand, ReturnPressesTheCommandAgainNotTheDefaultButton) {
  enum class Box { none, closed_by_ok, closed_by_return };
  struct Case {
    const char* what;
    int template_id;
    int command;      // the button clicked, greying the dialog while its command runs
    int split_class;  // View's Split: the label class whose events go to a new cluster (0: not a split)
    Box box;
  };
  namespace v = view_ids;
  const Case cases[] = {
      {"View: Split of subcluster 1, its box closed with OK", 108, v::split_buttons[1], 1, Box::closed_by_ok},
      {"View: Split of subcluster 1, its box closed with Return", 108, v::split_buttons[1], 1, Box::closed_by_return},
      {"View: Split of subcluster 2, its box closed with Return", 108, v::split_buttons[2], 2, Box::closed_by_return},
      {"View: Autosplit", 108, v::autosplit, 0, Box::none},
      {"Post-processing: Reclaim", post_process_dialog_id, 1077, 0, Box::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qt_view::make_nine_unit_recording();
    // Half of cluster 1's events carry the subcluster's label.
    if (c.split_class > 0)
      for (int32_t e = 1, n = 0; e <= n_events; ++e)
        if (event_cluster[e] == 1 && n++ % 2 == 0) sub_cluster_assignments[e] = int16_t(c.split_class);
    tell_new_cluster = c.box != Box::none;
    std::vector<int> pressed;
    std::vector<std::string> boxes;
    bool shown = false, still_open_after_return = false;
    std::string focus_before_return;
    const int32_t clusters_before = n_clusters;
    platform::set_dialog_watcher(
        {[&](platform::Dialog& d) {
           if (d.template_id() != c.template_id) return;
           // Every push button tells its press, then does what it does.
           for (const platform::ControlTemplate& t : d.tmpl()->controls) {
             if (t.kind != platform::ControlKind::push_button) continue;
             const platform::DialogCallback own = d.callback(t.id);
             d.set_callback(t.id, [&pressed, own](platform::Dialog& dd, int id, int type) {
               pressed.push_back(id);
               if (own)
                 own(dd, id, type);
               else
                 dd.close(id);
             });
           }
           settle();
           QDialog* q = qt_frame::shown_dialog(d.title().c_str());
           QWidget* button = q ? control(q, c.command) : nullptr;
           if (!button) {
             ADD_FAILURE() << "the dialog or its button is not on the screen";
             d.close(2);
             return;
           }
           shown = true;
           const auto idle = [&] { return d.control(c.command).enabled && button->isEnabled() && !d.busy(); };
           {
             qt_frame::OkAnswers answers(
                 c.box == Box::closed_by_return
                     ? std::function<void(QWidget*)>(
                           [](QWidget* ok) { QTest::keyClick(ok->window()->windowHandle(), Qt::Key_Return); })
                     : std::function<void(QWidget*)>([](QWidget* ok) { QTest::mouseClick(ok, Qt::LeftButton); }));
             QTest::mouseClick(q->windowHandle(), Qt::LeftButton, {}, button->mapTo(q, button->rect().center()));
             EXPECT_TRUE(settle_until(idle)) << "the command did not end";
             answers.stop();
             boxes = answers.texts;
           }
           focus_before_return = press_return(q);
           EXPECT_TRUE(settle_until(idle)) << "the command pressed again did not end";
           still_open_after_return = d.is_running();
           // Closed as by Done, or OK (no "All changes undone!" to answer).
           if (d.is_running()) d.close(1);
         },
         nullptr});
    if (c.template_id == 108)
      view_clean_split_clusters();
    else
      post_process_dialog();
    settle();
    platform::set_dialog_watcher({});
    ASSERT_TRUE(shown);
    if (c.box != Box::none) {
      EXPECT_EQ(n_clusters, clusters_before + 1);
      EXPECT_EQ(boxes, (std::vector<std::string>{"New cluster   10 created"}));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(pressed, (std::vector<int>{c.command, c.command})) << "the focus was on " << focus_before_return;
    EXPECT_TRUE(still_open_after_return);
    cluster_test::close_all();
  }
}

}  // namespace
