// A refused change on the Qt front end: a check box clicked, a radio
// button clicked, a combo box's entry chosen with the keyboard, a trackbar
// moved with the keyboard and an up-down's arrow clicked, each refused by
// its callback as a command is refused while running work holds the
// sorting state: the widgets show the value in use again already while
// the refusal's box is up, and after it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "core/command_guards.h"
#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"
#include "qt_frame_test.h"

namespace {

using qt_frame::settle;

// These ids repeat the numbers in the template text of SetUp, and the tests find each Qt widget by
// the name "control_" plus the same number. An id changed in one place has to change in all three.
constexpr int check = 1001, radio_a = 1002, radio_b = 1003, combo = 1005, trackbar = 1007, box = 1009, spin = 1010;

class QtRefusedChoice : public QtFrameTest {
 protected:
  // The template has to be registered under 9041 before a test calls init(9041). A parse error
  // stops the set-up with the parser's message.
  void SetUp() override {
    platform::DialogTemplate t;
    std::string err;
    ASSERT_TRUE(platform::parse_dialog_template(
        "dialog 9041 \"Refused choices\" 220 120\n"
        "check 1001 \"Show\" row=0 col=0\n"
        "radio 1002 \"A\" row=1 col=0 group=3001\n"
        "radio 1003 \"B\" row=1 col=1 group=3001\n"
        "combo 1005 \"\" row=2 col=0 items=\"one|two|three\"\n"
        "trackbar 1007 \"\" row=3 col=0 colspan=2 min=0 max=10\n"
        "edit 1009 \"\" row=4 col=0\n"
        "spin 1010 \"\" row=4 col=1 buddy=1009 min=1 max=20\n"
        "button 1 \"OK\" row=5 col=1 default\n",
        t, err))
        << err;
    platform::register_dialog_template(t);
    show_frame(QRect(60, 40, 1000, 700));
  }
  // The watcher is cleared first because its lambda holds references to locals of the test body,
  // which are gone by now.
  void TearDown() override {
    platform::set_dialog_watcher({});
    close_frame();
  }
};

// What the widgets show.
std::string widgets(QDialog* d) {
  auto* c = d->findChild<QCheckBox*>("control_1001");
  auto* a = d->findChild<QRadioButton*>("control_1002");
  auto* b = d->findChild<QRadioButton*>("control_1003");
  auto* cb = d->findChild<QComboBox*>("control_1005");
  auto* s = d->findChild<QSlider*>("control_1007");
  auto* e = d->findChild<QLineEdit*>("control_1009");
  // This text can never equal the expected state, so a missing widget fails the comparisons
  // instead of being dereferenced.
  if (!c || !a || !b || !cb || !s || !e) return "widgets missing";
  // The bools print as 0 or 1: with A chosen and B not, the radios read "10".
  return "check " + std::to_string(c->isChecked()) + ", radios " + std::to_string(a->isChecked()) +
         std::to_string(b->isChecked()) + ", combo " + cb->currentText().toStdString() + ", trackbar " +
         std::to_string(s->value()) + ", box " + e->text().toStdString();
}

TEST_F(QtRefusedChoice, TheWidgetsShowTheValueInUseWhileTheRefusalIsSaidAndAfter) {
  platform::Dialog d;
  ASSERT_TRUE(d.init(9041));
  d.set_logical(radio_a, true);
  // Entries count from 1 here: 2 is "two", as the expected text below says. Like the 4 and the 5,
  // it leaves room for the change to move the value upwards.
  d.set_int(combo, 2);
  d.set_int(trackbar, 4);
  d.set_int(spin, 5);
  d.set_text(box, "5");
  // The same refusal stands behind every control that is changed, so no callback accepts a new
  // value.
  for (int id : {check, radio_a, radio_b, combo, trackbar, box, spin})
    d.set_callback(id, [](platform::Dialog&, int, int) { refuse_while_state_busy("make the change", "Refused"); });
  const std::string in_use = "check 0, radios 10, combo two, trackbar 4, box 5";

  QDialog* shown = nullptr;
  std::vector<std::string> while_said;
  // The widgets are read before OK is clicked, while the box is still up. Read after the click,
  // they would only repeat what `after` records.
  qt_frame::OkAnswers answer([&](QWidget* ok) {
    settle();
    if (shown) while_said.push_back(widgets(shown));
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  struct Change {
    const char* what;
    std::function<void(QDialog*)> make;
  };
  // Each entry changes one control, and would show in the text if it were accepted: the radios
  // would go from "10" to "01", for example.
  const Change changes[] = {
      {"check box clicked", [](QDialog* w) { w->findChild<QCheckBox*>("control_1001")->click(); }},
      {"radio button clicked", [](QDialog* w) { w->findChild<QRadioButton*>("control_1003")->click(); }},
      {"combo entry chosen",
       [](QDialog* w) {
         auto* cb = w->findChild<QComboBox*>("control_1005");
         cb->setFocus();
         QTest::keyClick(cb, Qt::Key_Down);
       }},
      {"trackbar moved",
       [](QDialog* w) {
         auto* s = w->findChild<QSlider*>("control_1007");
         s->setFocus();
         QTest::keyClick(s, Qt::Key_Right);
       }},
      {"up-down arrow clicked",
       [](QDialog* w) {
         // The arrows belong to the up-down (1010), not to its box (1009). One step towards the
         // maximum would take 5 to 6.
         QWidget* arrows = w->findChild<QWidget*>("control_1010");
         arrows->findChild<QAbstractButton*>("towards_maximum")->click();
       }},
  };
  // Both run parallel to `changes` and `while_said`: index k is the same change in all four.
  std::vector<std::string> before, after;
  bool ran = false;
  platform::set_dialog_watcher({[&](platform::Dialog& dd) {
                                  if (dd.template_id() != 9041) return;
                                  // Setting `shown` also starts the recording in the OK handler,
                                  // which skips boxes answered before it.
                                  shown = qt_frame::shown_dialog("Refused choices");
                                  if (!shown) return;
                                  settle();
                                  // All changes are made in one open dialog, so each `before` also
                                  // shows that the earlier refusals left nothing behind.
                                  for (const Change& c : changes) {
                                    before.push_back(widgets(shown));
                                    c.make(shown);
                                    settle();
                                    // The box is answered, and what it queued is done.
                                    for (int k = 0; k < 50 && while_said.size() < before.size(); ++k) {
                                      // At most 50 waits of 20 ms, about a second per change. On
                                      // the third change `before` holds three entries, and the
                                      // wait ends once `while_said` does too; a change that raises
                                      // no box runs out the wait and leaves `while_said` short.
                                      QTest::qWait(20);
                                      settle();
                                    }
                                    after.push_back(widgets(shown));
                                  }
                                  ran = true;
                                  QTest::mouseClick(shown->findChild<QPushButton*>("control_1"), Qt::LeftButton);
                                },
                                nullptr});
  // The watcher makes all the changes inside this call, which returns once the dialog has closed.
  d.run_modal();
  answer.stop();
  ASSERT_TRUE(ran);
  // Checked before the loop, which would otherwise read past the end of `while_said`.
  ASSERT_EQ(while_said.size(), std::size(changes)) << "a change was not refused";
  for (size_t k = 0; k < std::size(changes); ++k) {
    SCOPED_TRACE(changes[k].what);
    EXPECT_EQ(before[k], in_use);
    EXPECT_EQ(while_said[k], in_use);
    EXPECT_EQ(after[k], in_use);
  }
  // The dialog's own stored values are checked as well, since the widgets could show the old value
  // while the dialog kept the refused one.
  EXPECT_EQ(d.get_int(combo), 2);
  EXPECT_EQ(d.get_int(spin), 5);
}

}  // namespace
