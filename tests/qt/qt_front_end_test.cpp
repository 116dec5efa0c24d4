// The Qt front end as a person sees it, built off screen: vertical sliders
// with their minimum at the top, up-down controls as arrows without a
// number of their own, every dialog's texts whole with the longest values
// its fields hold, message boxes wide enough for their captions, dialogs at
// the top left of the windows' area, plot windows made under a dialog in
// view and clear of it, and the close box of a plot window.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QScreen>
#include <QGuiApplication>
#include <QWindow>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "numerics/typed_numbers.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/qt/qt_front_end.h"
#include "qt_frame_test.h"

namespace {

using platform::ControlKind;

std::vector<const platform::DialogTemplate*> all_templates() {
  std::vector<const platform::DialogTemplate*> v;
  for (int id = 1; id < 2000; ++id)
    if (const platform::DialogTemplate* t = platform::find_dialog_template(id)) v.push_back(t);
  return v;
}

using qt_frame::settle;

// A view of the dialog, laid out as on a screen.
std::unique_ptr<QDialog> shown_view(platform::Dialog& d) {
  std::unique_ptr<QDialog> view = platform::qt::make_dialog_view(d);
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->show();
  settle();
  return view;
}

template <class W>
W* control(QDialog& view, int id) {
  return view.findChild<W*>(QString("control_%1").arg(id));
}

// A click at the top end of a slider's groove, as a person's: the handle
// moves towards the value that stands at the top.
void click_at_top(QAbstractSlider* s) {
  const QPointF at(s->width() / 2.0, 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, s->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, s->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(s, &release);
  settle();
}

// A vertical trackbar or scroll bar has its minimum at the top (the HP
// spectrum's gamma trackbar has gamma 5.95 at position 1, by its "5.0 -"
// label, and 1.0 at 100, by "1.0 -"): a click at the top of the groove
// moves it towards the minimum, and so does the up key on a trackbar.
TEST(QtDialogs, VerticalSlidersHaveTheirMinimumAtTheTop) {
  int checked = 0;
  for (const platform::DialogTemplate* t : all_templates())
    for (const platform::ControlTemplate& c : t->controls) {
      if (!c.vertical || (c.kind != ControlKind::trackbar && c.kind != ControlKind::scroll_bar)) continue;
      SCOPED_TRACE("dialog " + std::to_string(t->id) + " control " + std::to_string(c.id));
      platform::Dialog d;
      ASSERT_TRUE(d.init(t->id));
      d.set_range(c.id, 1, 100);
      d.set_int(c.id, 50);
      std::unique_ptr<QDialog> view = shown_view(d);
      auto* slider = control<QAbstractSlider>(*view, c.id);
      ASSERT_NE(slider, nullptr);
      ASSERT_EQ(slider->value(), 50);
      click_at_top(slider);
      EXPECT_LT(slider->value(), 50) << "a click at the top moves towards the minimum";
      if (c.kind == ControlKind::trackbar) {
        d.set_int(c.id, 50);
        settle();
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(slider, &up);
        settle();
        EXPECT_EQ(d.get_int(c.id), 49) << "up moves towards the minimum";
      }
      ++checked;
    }
  EXPECT_GE(checked, 4) << "the templates hold vertical trackbars and scroll bars";
}

// An up-down control is two arrows: its position (a count the program
// turns into the value of the edit beside it) is never shown as a second
// number. Those that step along a row have left and right arrows: the
// voltage record's coarse and fine position adjust, and the Compare
// cluster pairs dialog's pair list ("Previous" and "Next" beside it) and
// its list of the first cluster's partners (under the first "Most
// similar" button); their right arrow, towards the range's maximum, stands
// to the right of the left one. Every other has up and down arrows, up
// above down.
TEST(QtDialogs, UpDownControlsAreArrowsWithoutANumber) {
  const std::set<std::pair<int, int>> sideways = {{101, 1028}, {101, 1029}, {109, 1113}, {109, 1137}};
  std::set<std::pair<int, int>> drawn_sideways;
  int checked = 0;
  for (const platform::DialogTemplate* t : all_templates()) {
    platform::Dialog d;
    ASSERT_TRUE(d.init(t->id));
    std::unique_ptr<QDialog> view = shown_view(d);
    for (const platform::ControlTemplate& c : t->controls) {
      if (c.kind != ControlKind::spin) continue;
      SCOPED_TRACE("dialog " + std::to_string(t->id) + " control " + std::to_string(c.id));
      QWidget* w = control<QWidget>(*view, c.id);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(qobject_cast<QAbstractSpinBox*>(w), nullptr);
      EXPECT_TRUE(w->findChildren<QLineEdit*>().isEmpty());
      EXPECT_TRUE(w->findChildren<QLabel*>().isEmpty());
      const QList<QToolButton*> arrows = w->findChildren<QToolButton*>();
      ASSERT_EQ(arrows.size(), 2);
      for (QToolButton* b : arrows) EXPECT_TRUE(b->text().isEmpty());
      auto* towards_min = w->findChild<QToolButton*>("towards_minimum");
      auto* towards_max = w->findChild<QToolButton*>("towards_maximum");
      ASSERT_TRUE(towards_min && towards_max);
      const QPoint at_min = towards_min->mapTo(w, QPoint(0, 0)), at_max = towards_max->mapTo(w, QPoint(0, 0));
      if (towards_max->arrowType() == Qt::RightArrow) {
        drawn_sideways.insert({t->id, c.id});
        EXPECT_EQ(towards_min->arrowType(), Qt::LeftArrow);
        EXPECT_GT(at_max.x(), at_min.x()) << "the right arrow on the right";
      } else {
        EXPECT_EQ(towards_max->arrowType(), Qt::UpArrow);
        EXPECT_EQ(towards_min->arrowType(), Qt::DownArrow);
        EXPECT_LT(at_max.y(), at_min.y()) << "up above down";
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
  EXPECT_EQ(drawn_sideways, sideways);
}

// A click on an arrow moves the position one step, as the program's
// callbacks expect: up (or right) towards the range's maximum, down (or
// left) towards its minimum; the edit beside it shows the position; at the
// end of the range nothing moves and no callback runs.
TEST(QtDialogs, ArrowsStepThePosition) {
  platform::Dialog d;
  ASSERT_TRUE(d.init(138));  // HP spectrum: channel up-down 1036 writes edit 1030
  d.set_range(1036, 1, 64);
  d.set_int(1036, 5);
  int calls = 0;
  d.set_callback(1036, [&](platform::Dialog&, int, int) { ++calls; });
  std::unique_ptr<QDialog> view = shown_view(d);
  QWidget* spin = control<QWidget>(*view, 1036);
  ASSERT_NE(spin, nullptr);
  auto* up = spin->findChild<QToolButton*>("towards_maximum");
  auto* down = spin->findChild<QToolButton*>("towards_minimum");
  ASSERT_TRUE(up && down);
  EXPECT_EQ(up->arrowType(), Qt::UpArrow);
  EXPECT_LT(up->mapTo(spin, QPoint(0, 0)).y(), down->mapTo(spin, QPoint(0, 0)).y()) << "up above down";
  up->click();
  settle();
  EXPECT_EQ(d.get_int(1036), 6);
  EXPECT_EQ(d.get_text(1030), "6");
  EXPECT_EQ(control<QLineEdit>(*view, 1030)->text(), "6");
  down->click();
  down->click();
  settle();
  EXPECT_EQ(d.get_int(1036), 4);
  EXPECT_EQ(calls, 3);
  d.set_int(1036, 1);
  down->click();
  settle();
  EXPECT_EQ(d.get_int(1036), 1);
  EXPECT_EQ(calls, 3) << "nothing at the end of the range";
  // A range given from high to low: up still goes towards its maximum.
  d.set_range(1036, 10, 1);
  d.set_int(1036, 5);
  up->click();
  settle();
  EXPECT_EQ(d.get_int(1036), 4);

  // The voltage record's coarse step: left and right arrows.
  platform::Dialog v;
  ASSERT_TRUE(v.init(101));
  v.set_int(1028, 0);
  std::unique_ptr<QDialog> vview = shown_view(v);
  QWidget* coarse = control<QWidget>(*vview, 1028);
  ASSERT_NE(coarse, nullptr);
  auto* right = coarse->findChild<QToolButton*>("towards_maximum");
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->arrowType(), Qt::RightArrow);
  right->click();
  settle();
  EXPECT_EQ(v.get_int(1028), 1);
}

// A click on a scroll bar's arrow or in its trough, as a person's: the
// position moves a hundredth or a tenth of the range and reaches the
// program with one callback; a position the program sets runs none.
TEST(QtDialogs, ScrollBarArrowsAndTroughReachTheProgram) {
  int checked = 0;
  for (const platform::DialogTemplate* t : all_templates())
    for (const platform::ControlTemplate& c : t->controls) {
      if (c.kind != ControlKind::scroll_bar) continue;
      SCOPED_TRACE("dialog " + std::to_string(t->id) + " control " + std::to_string(c.id));
      platform::Dialog d;
      ASSERT_TRUE(d.init(t->id));
      d.set_range(c.id, 0, 1000);
      d.set_int(c.id, 500);
      int calls = 0;
      d.set_callback(c.id, [&](platform::Dialog&, int, int) { ++calls; });
      std::unique_ptr<QDialog> view = shown_view(d);
      auto* bar = control<QScrollBar>(*view, c.id);
      ASSERT_NE(bar, nullptr);
      auto click = [&](QStyle::SubControl part) {
        QStyleOptionSlider o;
        o.initFrom(bar);
        o.orientation = bar->orientation();
        o.minimum = bar->minimum();
        o.maximum = bar->maximum();
        o.sliderPosition = o.sliderValue = bar->value();
        o.singleStep = bar->singleStep();
        o.pageStep = bar->pageStep();
        o.subControls = QStyle::SC_All;
        const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, part, bar);
        ASSERT_FALSE(r.isEmpty());
        const QPointF at = QRectF(r).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        settle();
      };
      click(QStyle::SC_ScrollBarAddLine);
      EXPECT_EQ(d.get_int(c.id), 510) << "the arrow towards the maximum";
      EXPECT_EQ(calls, 1);
      click(QStyle::SC_ScrollBarSubPage);
      EXPECT_EQ(d.get_int(c.id), 410) << "the trough towards the minimum";
      EXPECT_EQ(calls, 2);
      d.set_int(c.id, 900);
      settle();
      EXPECT_EQ(bar->value(), 900);
      EXPECT_EQ(calls, 2) << "the program's own position runs no callback";
      ++checked;
    }
  EXPECT_GE(checked, 4) << "the pair dialogs and the sorted waveforms hold scroll bars";
}

// The longest text each field holds, where a field holds more than a
// number of up to ten characters (the widest the program writes).
std::string longest_value(int dialog, int control) {
  static const std::map<std::pair<int, int>, std::string> table = {
      {{111, 1005}, "/home/someone/recordings/2024-03-05/probe-a/run-12.ns6"},  // file being read
      {{155, 1057}, "/home/someone/brindlewick-program-folder"},               // program folder
      {{155, 1004}, "5.00 "},
  };
  auto it = table.find({dialog, control});
  return it != table.end() ? it->second : "-123456.78";
}

// Every dialog, every field filled with the longest value it holds: every
// edit shows its whole value, every label, check box, radio button, push
// button and group caption its whole text, every combo box its longest
// entry, and the dialog stays within a 1600 x 1000 screen.
TEST(QtDialogs, EveryFieldShowsItsLongestValueWhole) {
  for (const platform::DialogTemplate* t : all_templates()) {
    SCOPED_TRACE("dialog " + std::to_string(t->id) + " \"" + t->title + "\"");
    platform::Dialog d;
    ASSERT_TRUE(d.init(t->id));
    for (const platform::ControlTemplate& c : t->controls)
      if (c.kind == ControlKind::edit && !c.multiline) d.set_text(c.id, longest_value(t->id, c.id));
    std::unique_ptr<QDialog> view = shown_view(d);
    EXPECT_LE(view->width(), 1600);
    EXPECT_LE(view->height(), 1000 - 30) << "with the title bar";
    const QRect inside = view->rect();
    for (QWidget* w : view->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->window() != view.get()) continue;
      const QRect at(w->mapTo(view.get(), QPoint(0, 0)), w->size());
      const std::string name = w->objectName().toStdString() + " " + w->metaObject()->className();
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
          qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w)) {
        EXPECT_TRUE(inside.contains(at)) << name << " lies outside the dialog";
      }
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The text area: the frame and the edit's own 2-pixel margins off.
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        const int room = e->contentsRect().width() - 2 * frame - 4;
        EXPECT_GE(room, e->fontMetrics().horizontalAdvance(e->text())) << name << " cuts \"" << e->text().toStdString() << "\"";
      } else if (qobject_cast<QToolButton*>(w)) {
        continue;
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!l->text().isEmpty()) {
          EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << name << " cuts \"" << l->text().toStdString() << "\"";
        }
      } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << name << " cuts \"" << b->text().toStdString() << "\"";
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        EXPECT_GE(g->width(), g->fontMetrics().horizontalAdvance(g->title())) << name << " cuts its caption";
      } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        int widest = 0;
        for (int k = 0; k < cb->count(); ++k) widest = std::max(widest, cb->fontMetrics().horizontalAdvance(cb->itemText(k)));
        EXPECT_GE(cb->width(), widest) << name << " cuts an entry";
      }
    }
  }
}

// A group box stands around its controls: those that name it, or, for a
// box without a number (a heading), the controls of the rows it spans
// below its caption. Each lies inside the box's frame, under its caption.
TEST(QtDialogs, GroupBoxesStandAroundTheirControls) {
  for (const platform::DialogTemplate* t : all_templates()) {
    platform::Dialog d;
    ASSERT_TRUE(d.init(t->id));
    std::unique_ptr<QDialog> view = shown_view(d);
    for (const platform::ControlTemplate& g : t->controls) {
      if (g.kind != ControlKind::group_box) continue;
      SCOPED_TRACE("dialog " + std::to_string(t->id) + ", box \"" + g.label + "\"");
      QGroupBox* box = nullptr;
      for (QGroupBox* b : view->findChildren<QGroupBox*>())
        if (b->title() == QString::fromLatin1(g.label.c_str())) box = b;
      ASSERT_NE(box, nullptr);
      const int caption_bottom = box->fontMetrics().height();
      int members = 0;
      for (const platform::ControlTemplate& c : t->controls) {
        if (c.id == -1 || c.kind == ControlKind::group_box) continue;
        const bool named = g.id != -1 && c.group == g.id;
        const bool below_heading = g.id == -1 && c.row > g.row && c.row + c.row_span <= g.row + g.row_span &&
                                   c.col >= g.col && c.col + c.col_span <= g.col + g.col_span;
        if (!named && !below_heading) continue;
        QWidget* w = view->findChild<QWidget*>(QString("control_%1").arg(c.id));
        ASSERT_NE(w, nullptr) << c.id;
        ++members;
        const QRect at(w->mapTo(box, QPoint(0, 0)), w->size());
        EXPECT_TRUE(box->rect().adjusted(1, caption_bottom, -1, -1).contains(at))
            << "control " << c.id << " at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
            << " outside the box " << box->width() << "x" << box->height();
      }
      EXPECT_GT(members, 0) << "a box around nothing";
    }
  }
}

// The dialog of the pair comparison with 23 clusters: the "of" field shows
// the whole count and the match value field the whole value; the cluster
// numbers are joined by one ampersand.
TEST(QtDialogs, PairComparisonFieldsShowTheirValues) {
  platform::Dialog d;
  ASSERT_TRUE(d.init(109));
  d.set_text(1057, "    23");
  d.set_text(1022, " -0.123");
  std::unique_ptr<QDialog> view = shown_view(d);
  for (int id : {1057, 1022}) {
    QLineEdit* e = control<QLineEdit>(*view, id);
    ASSERT_NE(e, nullptr);
    const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
    EXPECT_GE(e->contentsRect().width() - 2 * frame - 4, e->fontMetrics().horizontalAdvance(e->text())) << id;
  }
  // Between the two cluster numbers one ampersand ("&&" in the template).
  QStringList labels;
  for (QLabel* l : view->findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("&"));
  EXPECT_FALSE(labels.contains("&&"));
}

// The pair comparison's "rotate" trackbar carries its end labels: "0"
// under its left end and "90" under its right end, each text within a few
// pixels of the end it names, in the row below the trackbar.
TEST(QtDialogs, PairComparisonRotateTrackbarIsLabelledAtItsEnds) {
  platform::Dialog d;
  ASSERT_TRUE(d.init(109));
  std::unique_ptr<QDialog> view = shown_view(d);
  QSlider* rotate = control<QSlider>(*view, 1202);
  ASSERT_NE(rotate, nullptr);
  const QRect bar(rotate->mapTo(view.get(), QPoint(0, 0)), rotate->size());
  QLabel* zero = nullptr;
  QLabel* ninety = nullptr;
  for (QLabel* l : view->findChildren<QLabel*>()) {
    if (l->text() == "0") zero = l;
    if (l->text() == "90") ninety = l;
  }
  ASSERT_NE(zero, nullptr) << "no label \"0\"";
  ASSERT_NE(ninety, nullptr) << "no label \"90\"";
  // Where a label's text is drawn, from its alignment within its box.
  const auto text_span = [&view](QLabel* l) {
    const QRect r(l->mapTo(view.get(), l->contentsRect().topLeft()), l->contentsRect().size());
    const int w = l->fontMetrics().horizontalAdvance(l->text());
    const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    const int x = (a & Qt::AlignRight) ? r.right() + 1 - w : (a & Qt::AlignHCenter) ? r.center().x() - w / 2 : r.left();
    return std::make_pair(x, x + w);
  };
  constexpr int near = 4;
  EXPECT_NEAR(text_span(zero).first, bar.left(), near) << "\"0\" at the left end";
  EXPECT_NEAR(text_span(ninety).second, bar.right() + 1, near) << "\"90\" at the right end";
  for (QLabel* l : {zero, ninety}) {
    const QRect at(l->mapTo(view.get(), QPoint(0, 0)), l->size());
    EXPECT_GT(at.center().y(), bar.bottom()) << l->text().toStdString() << " below the trackbar";
    EXPECT_LT(at.top(), bar.bottom() + bar.height()) << l->text().toStdString() << " next to it";
  }
}

// Typed key by key into the line edit, as a person types: each key reaches
// the program at once; "1" of "1e30" is taken on the way (and "1e", read as
// 1), but the whole of it is not, which changes nothing: 1 stays in use.
// The box has a red frame, its reason as its tooltip and on the dialog's
// reason line, in room the dialog keeps under its controls: its size and
// the controls' places stay. "Do It!" runs with the value in use, asking nothing, and the
// frame and the line stay. A value taken clears the frame and the line.
TEST(QtDialogs, ATypedValueNotTakenIsFramedRedAndTheCommandUsesTheValueInUse) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  platform::Dialog d;
  ASSERT_TRUE(d.init(105));  // Transform/filter: high-pass f0 in edit 1009, "Do It!" 1014
  float x = 2.5f;
  int runs = 0;
  d.set_text(1009, "2.5");
  d.set_callback(1009, [&x](platform::Dialog& dlg, int id, int) {
    float v = 0.0f;
    if (typed_number(dlg, id, typed_range_above(0.0, 5.0), v, 31)) x = v;
  });
  float x_at_run = 0.0f;
  d.set_callback(1014, [&runs, &x, &x_at_run](platform::Dialog&, int, int) {
    ++runs;
    x_at_run = x;
  });
  std::unique_ptr<QDialog> view = shown_view(d);
  QLineEdit* e = control<QLineEdit>(*view, 1009);
  QPushButton* do_it = control<QPushButton>(*view, 1014);
  auto* reason = view->findChild<QLabel*>("reason_line");
  ASSERT_TRUE(e && do_it && reason);
  EXPECT_FALSE(reason->isVisible());
  const QPoint box_at = e->mapTo(view.get(), QPoint(0, 0)), button_at = do_it->mapTo(view.get(), QPoint(0, 0));
  const int height = view->height();
  auto key = [&](int k, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(e, &press);
    settle();
  };
  e->selectAll();
  key(Qt::Key_1, "1");
  EXPECT_EQ(x, 1.0f) << "a key typed is taken at once";
  key(Qt::Key_E, "e");  // "1e" is read as 1
  key(Qt::Key_3, "3");
  EXPECT_EQ(x, 1.0f) << "1000 is refused: the 1 taken on the way stays";
  key(Qt::Key_0, "0");
  EXPECT_EQ(e->text(), "1e30");
  EXPECT_EQ(x, 1.0f);
  const std::string why = "Not taken: \"1e30\" is out of range; the value must be above 0 and at most 5; 1 stays in use";
  EXPECT_EQ(d.refusal(1009), why);
  EXPECT_NE(e->styleSheet().indexOf("#c00000"), -1) << e->styleSheet().toStdString();
  EXPECT_EQ(e->toolTip().toStdString(), why);
  EXPECT_TRUE(reason->isVisible());
  EXPECT_EQ(reason->text().toStdString(), "High-pass f0 (kHz): " + why);
  EXPECT_EQ(view->height(), height);
  // The controls stay where they were (the red frame may change the box's
  // height by a pixel).
  EXPECT_LE((e->mapTo(view.get(), QPoint(0, 0)) - box_at).manhattanLength(), 2);
  EXPECT_LE((do_it->mapTo(view.get(), QPoint(0, 0)) - button_at).manhattanLength(), 2);
  key(Qt::Key_Return, "\r");  // the typing ends
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(e->text(), "1e30");

  do_it->click();
  settle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(x_at_run, 1.0f);
  EXPECT_TRUE(responder.seen().empty()) << responder.seen().back().caption;
  EXPECT_NE(e->styleSheet().indexOf("#c00000"), -1) << e->styleSheet().toStdString();
  EXPECT_TRUE(reason->isVisible());
  EXPECT_EQ(reason->text().toStdString(), "High-pass f0 (kHz): " + why);

  e->selectAll();
  key(Qt::Key_3, "3");
  EXPECT_EQ(x, 3.0f);
  EXPECT_TRUE(e->styleSheet().isEmpty());
  EXPECT_FALSE(reason->isVisible());
  EXPECT_EQ(view->height(), height);
  do_it->click();
  settle();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(x_at_run, 3.0f);
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
}

// Every dialog with a box to type in keeps room under its controls for the
// reason of a marked box: a reason shown, long or short, and cleared again
// changes neither the dialog's size nor any control's place or size (the
// marked box's frame may move them by a pixel or two), so that OK, Done
// and the other buttons stay under the pointer. A reason that needs more
// than the room wraps and gives "..." for characters before its last
// clause (what stays in use), its whole text in the line's tooltip.
TEST(QtDialogs, AReasonShownOrClearedLeavesTheDialogsSizeAndControlsAlone) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  const std::string long_reason =
      "Not taken: \"123456789012345678901234567890\" is out of range; the value must be from -2.14748e+09 to below "
      "2.14748e+09 (a whole number of samples at the recording's sampling rate, not 0, and a number that the box "
      "can hold as it is typed); 2.5 stays in use";
  int checked = 0;
  for (const platform::DialogTemplate* t : all_templates()) {
    SCOPED_TRACE("dialog " + std::to_string(t->id) + " \"" + t->title + "\"");
    platform::Dialog d;
    ASSERT_TRUE(d.init(t->id));
    int box = 0;
    for (const platform::ControlTemplate& c : t->controls)
      if (c.kind == ControlKind::edit && !c.multiline && !c.read_only && d.control(c.id).visible &&
          d.control(c.id).enabled) {
        box = c.id;
        break;
      }
    if (box == 0) continue;
    std::unique_ptr<QDialog> view = shown_view(d);
    auto* reason = view->findChild<QLabel*>("reason_line");
    ASSERT_NE(reason, nullptr);
    const QSize size = view->size();
    std::map<int, QRect> places;
    int lowest = 0;
    for (const platform::ControlTemplate& c : t->controls) {
      QWidget* w = c.id > 0 ? control<QWidget>(*view, c.id) : nullptr;
      if (!w || !w->isVisible()) continue;
      places[c.id] = QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size());
      lowest = std::max(lowest, places[c.id].bottom());
    }
    // The marked box's frame is two pixels wide, which may move the
    // controls beside and under it by as much.
    auto unchanged = [&] {
      EXPECT_EQ(view->size(), size);
      for (const auto& [id, at] : places) {
        QWidget* w = control<QWidget>(*view, id);
        const QRect now(w->mapTo(view.get(), QPoint(0, 0)), w->size());
        EXPECT_LE(std::abs(now.left() - at.left()) + std::abs(now.top() - at.top()), 2) << "control " << id;
        EXPECT_LE(std::abs(now.width() - at.width()) + std::abs(now.height() - at.height()), 4) << "control " << id;
      }
    };
    const std::string name = d.box_name(box);
    for (const std::string& why : {std::string("Not taken: \"x\" is not a number; 2.5 stays in use"), long_reason}) {
      d.set_refusal(box, why);
      settle();
      unchanged();
      ASSERT_TRUE(reason->isVisible());
      const QRect line = reason->geometry();
      EXPECT_GE(line.top(), lowest) << "the reason stands under the controls";
      EXPECT_TRUE(QRect(QPoint(0, 0), view->size()).contains(line));
      const std::string whole = platform::cp1252_to_utf8(name + ": " + why);
      const std::string shown = reason->text().toStdString();
      if (shown != whole) {
        // The start and the end of the reason, with "..." for the middle.
        const size_t dots = shown.find("...");
        ASSERT_NE(dots, std::string::npos) << shown;
        const std::string head = shown.substr(0, dots), end = shown.substr(dots + 3);
        EXPECT_EQ(whole.rfind(head, 0), 0u) << shown;
        EXPECT_TRUE(whole.size() >= end.size() && whole.compare(whole.size() - end.size(), end.size(), end) == 0)
            << shown;
        EXPECT_NE(end.find("stays in use"), std::string::npos) << shown;
        EXPECT_EQ(reason->toolTip().toStdString(), whole);
      }
      EXPECT_LE(reason->heightForWidth(line.width()), line.height()) << shown;
    }
    d.set_refusal(box, "");
    settle();
    unchanged();
    EXPECT_FALSE(reason->isVisible());
    ++checked;
  }
  EXPECT_GE(checked, 20);
  platform::set_front_end(nullptr);
}

// A message box is at least as wide as its caption needs in a title bar
// (the caption in bold, an icon and three boxes): a short text under the
// caption "Post-processing" no longer cuts it to "Post-p...ssing".
TEST(QtDialogs, MessageBoxesAreWideEnoughForTheirCaptions) {
  struct Case {
    const char* caption;
    const char* text;
  };
  for (const Case& c : {Case{"Post-processing", "All changes undone!"}, Case{"Brindlewick", "OK"},
                        Case{"FILE OPEN DIALOG FAILURE", "A filename is invalid."},
                        Case{"Open a recording file", "Unrecognised file type"}}) {
    SCOPED_TRACE(c.caption);
    platform::MessageBoxRequest r;
    r.caption = c.caption;
    r.text = c.text;
    r.flags = platform::mb_ok | platform::mb_icon_information;
    std::unique_ptr<QMessageBox> box = platform::qt::make_message_box(r, nullptr);
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->show();
    settle();
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(c.caption) + 100);
    EXPECT_EQ(box->windowTitle().toStdString(), c.caption);
    box->hide();
  }
}

// A dialog of one list box and one progress bar, for the tests of what
// they show.
const platform::DialogTemplate& list_and_bar_template() {
  static platform::DialogTemplate t;
  if (t.id == 0) {
    std::string err;
    const bool ok = platform::parse_dialog_template(
        "dialog 9320 \"List and bar\" 160 100\n"
        "list 1001 \"\" row=0 col=0\n"
        "progress 1045 \"\" row=1 col=0\n",
        t, err);
    EXPECT_TRUE(ok) << err;
    platform::register_dialog_template(t);
  }
  return t;
}

// A list box shows the entries the program holds after every refill, also
// when their number stays the same (an HDF folder of one member opened
// from another of one: "Data" becomes "Recording_0"); a double-click on an
// entry shown selects that entry of the program's list.
TEST(QtDialogs, AListBoxShowsTheEntriesTheProgramHolds) {
  list_and_bar_template();
  struct Refill {
    const char* what;
    std::vector<std::string> before, after;
  };
  for (const Refill& r : {Refill{"one entry for another", {"Data"}, {"Recording_0"}},
                          Refill{"two entries swapped", {"Analog", "Digital"}, {"Digital", "Analog"}},
                          Refill{"the same entries", {"Data", "Info"}, {"Data", "Info"}},
                          Refill{"one entry more", {"Data"}, {"Data", "Info"}},
                          Refill{"all entries gone", {"Data"}, {}}}) {
    SCOPED_TRACE(r.what);
    platform::Dialog d;
    ASSERT_TRUE(d.init(9320));
    std::vector<std::string> opened;
    d.set_callback(1001, [&](platform::Dialog& dlg, int id, int type) {
      if (type == platform::callback_double_click) opened.push_back(dlg.get_items(id)[size_t(dlg.get_int(id) - 1)]);
    });
    d.set_items(1001, r.before);
    std::unique_ptr<QDialog> view = shown_view(d);
    auto* list = control<QListWidget>(*view, 1001);
    ASSERT_NE(list, nullptr);
    d.set_items(1001, r.after);
    settle();
    std::vector<std::string> shown;
    for (int k = 0; k < list->count(); ++k) shown.push_back(list->item(k)->text().toStdString());
    EXPECT_EQ(shown, r.after);
    // A double-click on each entry shown, through the window system, opens
    // that entry.
    for (int k = 0; k < list->count(); ++k) {
      const QPoint at = list->visualItemRect(list->item(k)).center();
      QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(view.get(), at));
      settle();
    }
    EXPECT_EQ(opened, shown);
  }
}

// A progress bar shows a value above its range full and one below it
// empty: a read sets its own range 0..100 and ends at 115 (which the
// program goes on holding), a bar given 95 and then 115 shows 100. Within
// the range it shows the value.
TEST(QtDialogs, AProgressBarShowsAValueOutsideItsRangeAtItsEnd) {
  list_and_bar_template();
  struct Case {
    const char* what;
    int min, max;
    std::vector<int> values;
    int shown;
  };
  for (const Case& c : {Case{"95 then 115 in 0..100", 0, 100, {95, 115}, 100},
                        Case{"94 then 110, 112, 115", 0, 100, {94, 110, 112, 115}, 100},
                        Case{"17 then 115", 0, 100, {17, 115}, 100},
                        Case{"50 then -3", 0, 100, {50, -3}, 0},
                        Case{"6 then 9 in 0..9", 0, 9, {6, 9}, 9},
                        Case{"40 then 71 in 0..100", 0, 100, {40, 71}, 71},
                        Case{"30 in 20..40, then 10", 20, 40, {30, 10}, 20}}) {
    SCOPED_TRACE(c.what);
    platform::Dialog d;
    ASSERT_TRUE(d.init(9320));
    d.set_range(1045, c.min, c.max);
    std::unique_ptr<QDialog> view = shown_view(d);
    auto* bar = control<QProgressBar>(*view, 1045);
    ASSERT_NE(bar, nullptr);
    for (int v : c.values) {
      d.set_int(1045, v);
      settle();
    }
    EXPECT_EQ(bar->value(), c.shown);
    EXPECT_EQ(d.get_int(1045), c.values.back()) << "the program holds its value";
  }
}

// The main window with its windows' area, on a 1600 x 1000 screen.
class QtWindows : public QtFrameTest {
 protected:
  void SetUp() override { show_frame(QRect(0, 0, 1600, 1000)); }
  void TearDown() override { close_frame(); }
  // A unit's window on the screen.
  QRect screen_rect(QMdiSubWindow* s) { return QRect(s->mapToGlobal(QPoint(0, 0)), s->size()); }
  QWidget* area() { return fe_.window()->mdi()->viewport(); }
  // A dialog on the screen other than `other`.
  static QWidget* shown_dialog(const QWidget* other = nullptr) {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w != other && qobject_cast<QDialog*>(w)) found = w;
    return found;
  }
  QRect area_on_screen() { return QRect(area()->mapToGlobal(QPoint(0, 0)), area()->size()); }
};

// Escape and the close box answer a message box only where it has an
// answer that means "not now": the exit's question "Save program state for
// next time?" (Yes, No, Cancel) takes them as Cancel, which keeps the
// program open, never as No, which would end it; a box with OK alone takes
// them as OK. A Yes/No question ("Recover information from previous run?",
// where No lets the next autosave overwrite what a crash left) has no such
// answer: it stays up until Yes or No is pressed.
TEST_F(QtWindows, EscapeAndTheCloseBoxAnswerOnlyWhereTheBoxHasCancel) {
  const std::function<void(QWidget*)> escape = [](QWidget* w) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &key);
  };
  const std::function<void(QWidget*)> close_box = [](QWidget* w) { w->close(); };
  const std::function<void(QWidget*)> press_no = [](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::No)->click();
  };
  struct Case {
    const char* what;
    int flags;
    std::function<void(QWidget*)> act;
    const char* buttons;
    int answer;  // 0: the box stays up (then Yes answers it)
  };
  const Case cases[] = {
      {"Escape on Yes/No/Cancel", platform::mb_yes_no_cancel, escape, "Cancel,No,Yes", platform::answer_cancel},
      {"the close box on Yes/No/Cancel", platform::mb_yes_no_cancel, close_box, "Cancel,No,Yes",
       platform::answer_cancel},
      {"No on Yes/No/Cancel", platform::mb_yes_no_cancel, press_no, "Cancel,No,Yes", platform::answer_no},
      {"Escape on Yes/No", platform::mb_yes_no, escape, "No,Yes", 0},
      {"the close box on Yes/No", platform::mb_yes_no, close_box, "No,Yes", 0},
      {"No on Yes/No", platform::mb_yes_no, press_no, "No,Yes", platform::answer_no},
      {"Escape on OK", platform::mb_ok, escape, "OK", platform::answer_ok},
      {"Escape on OK/Cancel", platform::mb_ok_cancel, escape, "Cancel,OK", platform::answer_cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList buttons;
    bool stayed_up = false;
    QTimer::singleShot(50, [&] {
      QWidget* w = QApplication::activeModalWidget();
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box)
        for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
      if (w) c.act(w);
      settle();
      stayed_up = box && box->isVisible() && QApplication::activeModalWidget() == box;
      if (stayed_up) box->button(QMessageBox::Yes)->click();
    });
    const int answer = platform::message_box("Save program state for next time?", "Exit Brindlewick",
                                             c.flags | platform::mb_icon_question);
    if (c.answer == 0) {
      EXPECT_TRUE(stayed_up) << "answered " << answer;
      EXPECT_EQ(answer, platform::answer_yes);
    } else {
      EXPECT_FALSE(stayed_up);
      EXPECT_EQ(answer, c.answer);
    }
    buttons.sort();
    EXPECT_EQ(buttons.join(",").toStdString(), c.buttons);
  }
}

// A dialog opens at the top left of the windows' area; a plot window that
// its callbacks make anew goes beside it, inside the area, while the place
// asked for stays the window's own (unit_rect) and is where the window goes
// when the dialog closes; one dragged under the dialog and brought forward
// by its opener stays where it was put. A window asked for past the right
// edge comes inside, with no scroll bar.
TEST_F(QtWindows, PlotWindowsOpenInViewBesideTheDialog) {
  platform::Dialog d;
  ASSERT_TRUE(d.init(109));
  QRect dialog_rect;
  QPoint w48_beside, w38_dragged;
  d.set_ready_hook([&](platform::Dialog& dlg) {
    settle();
    // What the test looks at, or, when it is missing, the dialog closed.
    const auto there = [&dlg](auto* w, const char* what) {
      if (!w) {
        ADD_FAILURE() << what << " is not on the screen";
        dlg.close(1);
      }
      return w != nullptr;
    };
    QWidget* dialog = shown_dialog();
    if (!there(dialog, "the dialog")) return;
    dialog_rect = dialog->frameGeometry();
    EXPECT_EQ(dialog_rect.topLeft(), area()->mapToGlobal(QPoint(0, 0)));
    platform::open_unit(48, {373, 490, "Auto- and cross-correlations", "", 100, 100});
    platform::focus_unit(48);
    settle();
    QMdiSubWindow* w48 = window_of(48);
    if (!there(w48, "unit 48's window")) return;
    EXPECT_TRUE(QRect(area()->mapToGlobal(QPoint(100, 100)), w48->size()).intersects(dialog_rect))
        << "the place asked for is meant to lie under the dialog";
    EXPECT_FALSE(screen_rect(w48).intersects(dialog_rect));
    EXPECT_TRUE(area_on_screen().contains(screen_rect(w48)));
    w48_beside = w48->pos();
    // The model keeps the place asked for, not the one shown.
    EXPECT_EQ(platform::unit_rect(48).x, 100);
    EXPECT_EQ(platform::unit_rect(48).y, 100);
    // Drawn again and brought forward by its opener: not moved.
    platform::with_unit_canvas(48, [](platform::Canvas& c, platform::Pen&) { c.clear(0xFFFFFF); });
    platform::focus_unit(48);
    settle();
    EXPECT_EQ(w48->pos(), w48_beside);

    // Unit 38 made anew beside the dialog, dragged under it, then brought
    // forward by its opener: where it was put.
    platform::open_unit(38, {380, 500, "Spike waveforms comparison", "", 60, 60});
    settle();
    QMdiSubWindow* w38 = window_of(38);
    if (!there(w38, "unit 38's window")) return;
    w38->move(50, 50);
    settle();
    EXPECT_EQ(platform::unit_rect(38).x, 50) << "a drag is recorded";
    EXPECT_EQ(platform::unit_rect(38).y, 50);
    platform::focus_unit(38);
    settle();
    w38_dragged = w38->pos();
    dlg.close(1);
  });
  d.run_modal();
  settle();
  EXPECT_EQ(w38_dragged, QPoint(50, 50));
  ASSERT_NE(window_of(48), nullptr);
  EXPECT_EQ(window_of(48)->pos(), QPoint(100, 100)) << "the dialog closed: at its own place";
  EXPECT_EQ(window_of(38)->pos(), QPoint(50, 50)) << "the dialog closed: where the user put it";
  platform::close_unit(38);
  settle();

  platform::open_unit(38, {380, 500, "Spike waveforms comparison", "", 1500, 0});
  settle();
  QMdiSubWindow* w38 = window_of(38);
  ASSERT_NE(w38, nullptr);
  EXPECT_LE(w38->x() + w38->width(), area()->width()) << "moved in from the right edge";
  EXPECT_EQ(platform::unit_rect(38).x, w38->x());
  EXPECT_TRUE(area_on_screen().contains(screen_rect(w38)));
  EXPECT_FALSE(fe_.window()->mdi()->horizontalScrollBar()->isVisible());
}

// The decision dialog is asked for 20 pixels right of and 170 above the
// corner of the dialog it stands beside: taller than 170 pixels it would
// cover that dialog's top, so it goes above it, whole and on the screen,
// and no taller than its controls need.
TEST_F(QtWindows, ADialogPlacedBesideAnotherLeavesItInView) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  platform::Dialog outer;
  ASSERT_TRUE(outer.init(142));
  outer.run_modeless();
  settle();
  QWidget* outer_view = shown_dialog();
  ASSERT_NE(outer_view, nullptr);
  outer_view->move(screen.x() + 100, screen.y() + 320);
  settle();

  platform::Dialog inner;
  ASSERT_TRUE(inner.init(143));
  inner.set_placement(outer, 20, -170);
  QRect outer_rect, inner_rect;
  int fitting_height = 0;
  QTimer::singleShot(50, [&] {
    settle();
    if (QWidget* w = shown_dialog(outer_view)) {
      inner_rect = w->frameGeometry();
      fitting_height = w->minimumSizeHint().height() + (w->frameGeometry().height() - w->height());
    }
    outer_rect = outer_view->frameGeometry();
    inner.close(1);
  });
  inner.run_modal();
  outer.close(1);
  settle();
  ASSERT_FALSE(inner_rect.isEmpty());
  EXPECT_FALSE(inner_rect.intersects(outer_rect)) << "the dialog beside it stays in view";
  EXPECT_LT(inner_rect.bottom(), outer_rect.top()) << "there is room above it";
  EXPECT_EQ(inner_rect.left(), outer_rect.left() + 20);
  EXPECT_TRUE(screen.contains(inner_rect));
  EXPECT_EQ(inner_rect.height(), fitting_height) << "no taller than its controls need";
}

// A plot window's title shows whole in its title bar: the blanks of the
// program's fixed-width number fields show as one, and a window narrower
// than its title is made wide enough for it (the style draws the title in
// bold, in the label part its buttons leave).
TEST_F(QtWindows, PlotTitlesShowWhole) {
  struct Case {
    int unit, side;
    const char* title;
    const char* shown;
  };
  for (const Case& c : {Case{49, 290, "PC values for clusters    4 and    5", "PC values for clusters 4 and 5"},
                        Case{49, 150, "PC values for clusters   12 and   13", "PC values for clusters 12 and 13"},
                        Case{48, 373, "Auto- and cross-correlations", "Auto- and cross-correlations"}}) {
    SCOPED_TRACE(c.title);
    platform::open_unit(c.unit, {c.side, c.side, c.title, "", 600, 100});
    settle();
    QMdiSubWindow* w = window_of(c.unit);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), c.shown);
    QStyleOptionTitleBar o;
    o.initFrom(w);
    o.rect = QRect(0, 0, w->width(), w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w));
    o.text = w->windowTitle();
    o.icon = w->windowIcon();
    o.titleBarFlags = w->windowFlags();
    o.titleBarState = w->windowState();
    o.subControls = QStyle::SC_All;
    const QRect label = w->style()->subControlRect(QStyle::CC_TitleBar, &o, QStyle::SC_TitleBarLabel, w);
    QFont bold = w->font();
    bold.setBold(true);
    EXPECT_GE(label.width(), QFontMetrics(bold).horizontalAdvance(w->windowTitle())) << "window " << w->width();
    EXPECT_GE(w->widget()->width(), c.side) << "the whole picture";
    EXPECT_EQ(w->widget()->height(), c.side);
    platform::close_unit(c.unit);
    settle();
  }
}

// The close box of a plot window closes its unit: the next opener opens it
// again, in view.
TEST_F(QtWindows, AWindowClosedByItsCloseBoxOpensAgain) {
  platform::open_unit(30, {790, 600, "/data/run.tsf", "", 488, 0});
  settle();
  QMdiSubWindow* w = window_of(30);
  ASSERT_NE(w, nullptr);
  w->close();
  settle();
  EXPECT_FALSE(platform::unit_is_open(30));
  EXPECT_EQ(window_of(30), nullptr);
  platform::open_unit(30, {790, 600, "/data/run.tsf", "", 488, 0});
  settle();
  w = window_of(30);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(area_on_screen().contains(screen_rect(w)));
}

// Only the left and the right button reach a window's handlers: the
// middle button goes down, up and double-clicks without reaching them (a
// middle double-click on the voltage record opened its dialog as a left
// one would).
TEST_F(QtWindows, OnlyTheLeftAndRightButtonsReachTheHandlers) {
  platform::open_unit(30, {300, 200, "/data/run.tsf", "", 400, 100});
  settle();
  QMdiSubWindow* sub = window_of(30);
  ASSERT_NE(sub, nullptr);
  using namespace platform;
  std::set<int> arrived;
  for (int event : {mouse_left_down, mouse_left_up, mouse_left_double_click, mouse_right_down, mouse_right_up,
                    mouse_right_double_click})
    register_mouse_handler(30, event, [&](int, int e, int, int, int) { arrived.insert(e); });
  struct Case {
    const char* what;
    Qt::MouseButton button;
    std::set<int> events;
  };
  const Case cases[] = {
      {"left", Qt::LeftButton, {mouse_left_down, mouse_left_up, mouse_left_double_click}},
      {"right", Qt::RightButton, {mouse_right_down, mouse_right_up, mouse_right_double_click}},
      {"middle", Qt::MiddleButton, {}},
  };
  QWindow* frame = fe_.window()->windowHandle();
  const QPoint at = frame->mapFromGlobal(sub->widget()->mapToGlobal(QPoint(100, 80)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arrived.clear();
    QTest::mouseClick(frame, c.button, {}, at);
    QTest::mouseDClick(frame, c.button, {}, at);
    settle();
    EXPECT_EQ(arrived, c.events);
  }
}

}  // namespace
