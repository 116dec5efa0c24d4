// The windows a dialog works with on the Qt front end, with the program's
// arrangement of dialog windows installed and the clicks going through the
// window system: View, clean and split clusters, the voltage display
// dialog, Sorted waveforms and the spatio-temporal view keep their windows
// in front of one that a redraw brings forward, where the user put them and
// at their sizes (nothing laid out, nothing written into the layout); the
// dialogs that lay their windows out give the user's places and sizes back
// when they close; and View titles the cluster waveform window after the
// cluster it shows; the voltage display dialog's cluster box changes only
// for what a dialog opened over it from a window changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../templates/cluster_fixture.h"
#include "app/settings_files.h"
#include "conditioning/transform_filter_dialog.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "detection/event_detection_dialog.h"
#include "displays/cluster_waveforms.h"
#include "displays/sorted_waveforms_dialog.h"
#include "displays/spatiotemporal_view.h"
#include "displays/voltage_dialog.h"
#include "displays/voltage_record.h"
#include "graphics/dialog_windows.h"
#include "graphics/window_layout.h"
#include "graphics/window_units.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "qt_frame_test.h"
#include "qt_view_recording.h"
#include "review/cluster_view_dialog.h"
#include "review/manage_clusters_dialog.h"

namespace {

using qt_frame::settle;

std::string rect_text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// A recording of twelve channels with nine clusters, the program's
// arrangement of dialog windows, and a hook run when a dialog is on the
// screen; the settings, the layout and the sorting state as they were
// afterwards.
class QtDialogWindows : public QtFrameTest {
 protected:
  void SetUp() override {
    saved_layout_ = window_layout;
    saved_parameters_ = encode_parameter_file();
    saved_prefs_ = encode_prefs_file();
    saved_pair_ = {n_template1, n_template2};
    qt_view::make_nine_unit_recording();
    show_time_plot = show_correlograms = false;
    show_pc_display = true;
    voltage_display_scale = 0.1f;
    voltage_channel_spacing = 20;
    voltage_grey_scale = false;
    platform::set_dialog_watcher({[this](platform::Dialog& d) {
                                    arrange_dialog_windows(d);
                                    if (on_shown_) on_shown_(d);
                                  },
                                  dialog_windows_closed});
  }
  void TearDown() override {
    platform::set_dialog_watcher({});
    close_frame();
    cluster_test::close_all();
    decode_parameter_file(saved_parameters_);
    decode_prefs_file(saved_prefs_);
    window_layout = saved_layout_;
    std::tie(n_template1, n_template2) = saved_pair_;
  }

  // The frame at `geometry`, its windows' area measured into the layout as
  // the program's start does.
  void show_frame_at(QRect geometry) {
    show_frame(geometry);
    const platform::PixelRect area = platform::units_area();
    window_layout.client_width = area.width;
    window_layout.client_height = area.height;
  }
  // Whether unit a's window lies over unit b's.
  bool over(int a, int b) {
    const QList<QMdiSubWindow*> order = fe_.window()->mdi()->subWindowList(QMdiArea::StackingOrder);
    return order.indexOf(window_of(a)) > order.indexOf(window_of(b));
  }
  QRect place(int unit) {
    QMdiSubWindow* s = window_of(unit);
    return s ? s->geometry() : QRect();
  }
  void click_control(QDialog* d, int id) {
    QWidget* w = d ? d->findChild<QWidget*>(QString("control_%1").arg(id)) : nullptr;
    if (!w) {
      ADD_FAILURE() << "control " << id << " is not on the screen";
      return;
    }
    QTest::mouseClick(d->windowHandle(), Qt::LeftButton, {}, w->mapTo(d, w->rect().center()));
    settle();
  }

  // A click in a box, all of its text selected, and the keys typed over it.
  void type_into(QDialog* d, int id, const char* keys) {
    click_control(d, id);
    QTest::keyClick(d->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    for (const char* k = keys; *k; ++k) QTest::keyClick(d->windowHandle(), *k);
    settle();
  }

  std::function<void(platform::Dialog&)> on_shown_;
  WindowLayout saved_layout_;
  std::vector<uint8_t> saved_parameters_, saved_prefs_;
  std::pair<int32_t, int32_t> saved_pair_;
};

// View's windows (the cluster's waveforms 34 and components 49, the one
// lying partly over the other) stay over the voltage record when Reclaim
// lost events draws the record again, where they are; while the voltage
// display dialog opened from the record runs, the record stays over a
// window brought forward, and once it closes View's windows are in front
// again. Nothing is laid out: the layout holds what it held.
TEST_F(QtDialogWindows, ViewKeepsItsWindowsInFrontWhereTheyAre) {
  show_frame_at(QRect(40, 30, 1600, 1000));
  WindowLayout& L = window_layout;
  // Below the dialog (which opens at the top left), the one over the other.
  L.voltage_win_x = 0, L.voltage_win_y = 580, L.voltage_win_width = 600, L.voltage_win_height = 200;
  L.cluster_win_x = 300, L.cluster_win_y = 600, L.cluster_win_width = 360, L.cluster_win_height = 300;
  L.pc_win_x = 560, L.pc_win_y = 690, L.pc_win_width = 200, L.pc_win_height = 200;
  show_voltage_record();
  settle();
  const WindowLayout before = window_layout;
  std::vector<std::string> seen;
  auto note = [&](const std::string& when) {
    seen.push_back(when + ": 34 over 30 " + (over(34, 30) ? "yes" : "no") + ", 49 over 30 " +
                   (over(49, 30) ? "yes" : "no"));
  };
  QRect at34, at49, at30;
  on_shown_ = [&](platform::Dialog& d) {
    settle();
    if (d.template_id() == 101) {
      // Over View: a window brought forward by its opener goes under the
      // record.
      platform::focus_unit(cluster_waveform_unit);
      settle();
      seen.push_back(std::string("voltage display open, 34 brought forward: 30 over 34 ") +
                     (over(30, 34) ? "yes" : "no"));
      d.close(1);
      return;
    }
    if (d.template_id() != 108) return;
    QDialog* view = qt_frame::shown_dialog("View, clean and split clusters");
    if (!view || !window_of(30) || !window_of(34) || !window_of(49)) {
      ADD_FAILURE() << "the dialog or one of its windows is not on the screen";
      d.close(1);
      return;
    }
    at30 = place(30), at34 = place(34), at49 = place(49);
    EXPECT_TRUE(at34.intersects(at30) && at49.intersects(at34)) << "the windows are meant to overlap";
    note("opened");
    click_control(view, view_ids::reclaim);
    note("Reclaim lost events");
    EXPECT_EQ(rect_text(place(30)), rect_text(at30)) << "redrawn at its size, the record keeps its place";
    EXPECT_EQ(rect_text(place(34)), rect_text(at34));
    EXPECT_EQ(rect_text(place(49)), rect_text(at49)) << "not moved clear of the waveform window";
    // The next cluster: 34 and 49 drawn again, each where it is.
    type_into(view, view_ids::cluster, "2");
    EXPECT_EQ(current_cluster, 2);
    EXPECT_EQ(rect_text(place(34)), rect_text(at34));
    EXPECT_EQ(rect_text(place(49)), rect_text(at49));
    QTest::mouseDClick(frame(), Qt::LeftButton, {}, in_frame(window_of(30)->widget(), {100, 100}));
    settle();
    note("voltage display closed");
    click_control(view, view_ids::reclaim);
    note("Reclaim lost events again");
    d.user_press(view_ids::done);
  };
  view_clean_split_clusters();
  settle();
  const std::vector<std::string> expected = {
      "opened: 34 over 30 yes, 49 over 30 yes",
      "Reclaim lost events: 34 over 30 yes, 49 over 30 yes",
      "voltage display open, 34 brought forward: 30 over 34 yes",
      "voltage display closed: 34 over 30 yes, 49 over 30 yes",
      "Reclaim lost events again: 34 over 30 yes, 49 over 30 yes",
  };
  EXPECT_EQ(seen, expected);
  for (auto [now, was, what] : {std::tuple{&L.cluster_win_x, &before.cluster_win_x, "cluster x"},
                                {&L.cluster_win_y, &before.cluster_win_y, "cluster y"},
                                {&L.cluster_win_width, &before.cluster_win_width, "cluster width"},
                                {&L.cluster_win_height, &before.cluster_win_height, "cluster height"},
                                {&L.pc_win_x, &before.pc_win_x, "pc x"},
                                {&L.pc_win_y, &before.pc_win_y, "pc y"},
                                {&L.pc_win_width, &before.pc_win_width, "pc width"},
                                {&L.pc_win_height, &before.pc_win_height, "pc height"},
                                {&L.voltage_win_width, &before.voltage_win_width, "voltage width"},
                                {&L.voltage_win_height, &before.voltage_win_height, "voltage height"}})
    EXPECT_EQ(*now, *was) << what;
  EXPECT_EQ(rect_text(place(34)), rect_text(at34));
}

// The voltage display dialog goes to event 3 (typed), which shows its
// cluster 3 in the cluster box and leaves cluster 1 current. View, opened
// over it by a double click in the cluster waveform window and closed
// with Done without a change, leaves the box at 3, and nothing is said;
// View opened again, where cluster 2 is typed and Done clicked, puts 2
// into the box, and the run log says that View made it current.
TEST_F(QtDialogWindows, TheVoltageDisplaysClusterBoxChangesOnlyForWhatADialogOverItChanged) {
  show_frame_at(QRect(40, 30, 1600, 1000));
  WindowLayout& L = window_layout;
  L.voltage_win_x = 0, L.voltage_win_y = 580, L.voltage_win_width = 600, L.voltage_win_height = 200;
  L.cluster_win_x = 700, L.cluster_win_y = 500, L.cluster_win_width = 360, L.cluster_win_height = 300;
  show_pc_display = false;
  int32_t w = L.cluster_win_width, h = L.cluster_win_height;
  open_cluster_waveform_window(w, h);
  settle();
  const char* view_types = "";  // what is typed into View's cluster box before Done
  std::vector<std::string> seen;
  on_shown_ = [&](platform::Dialog& d) {
    settle();
    if (d.template_id() == 108) {
      QDialog* view = qt_frame::shown_dialog("View, clean and split clusters");
      if (*view_types) type_into(view, view_ids::cluster, view_types);
      click_control(view, view_ids::done);
      return;
    }
    if (d.template_id() != id_voltage_dialog) return;
    QDialog* shown = qt_frame::shown_dialog("Voltage Waveform Display");
    auto* box = shown ? shown->findChild<QLineEdit*>(QString("control_%1").arg(id_vd_cluster_edit)) : nullptr;
    if (!box || !window_of(cluster_waveform_unit)) {
      ADD_FAILURE() << "the dialog, its cluster box or the cluster waveform window is not on the screen";
      d.close(1);
      return;
    }
    const auto note = [&](const std::string& when) {
      settle();
      std::string said;
      for (const std::string& l : platform::run_log_lines())
        if (l.find("opened over") != std::string::npos) said += "; " + l;
      seen.push_back(when + ": box " + box->text().trimmed().toStdString() + ", current " +
                     std::to_string(current_cluster) + said);
      platform::run_log_clear();
    };
    type_into(shown, id_vd_event_edit, "3");
    note("event 3");
    const auto open_view = [&](const char* typed) {
      view_types = typed;
      QTest::mouseDClick(frame(), Qt::LeftButton, {},
                         in_frame(window_of(cluster_waveform_unit)->widget(), {100, 100}));
      settle();
    };
    open_view("");
    note("View closed");
    open_view("2");
    note("View chose 2");
    d.close(1);
  };
  platform::run_log_clear();
  voltage_display_dialog();
  settle();
  const std::vector<std::string> expected = {
      "event 3: box 3, current 1",
      "View closed: box 3, current 1",
      "View chose 2: box 2, current 2; Voltage waveform display shows cluster   2, made current in a dialog "
      "opened over it (it showed cluster   3)",
  };
  EXPECT_EQ(seen, expected);
}

// Manage clusters showing cluster 4: View, opened over it by a double click
// in the cluster waveform window, where cluster 2 is typed, deleted and
// Done clicked, leaves 2 in Manage's box (the current cluster View left),
// and the run log says that the clusters changed and cluster 4 is now 3.
TEST_F(QtDialogWindows, ManageClustersFollowsWhatADialogOverItChanged) {
  qt_frame::OkAnswers answer([](QWidget* ok) { QTest::mouseClick(ok, Qt::LeftButton); });
  show_frame_at(QRect(40, 30, 1600, 1000));
  WindowLayout& L = window_layout;
  L.cluster_win_x = 700, L.cluster_win_y = 500, L.cluster_win_width = 360, L.cluster_win_height = 300;
  show_pc_display = false;
  int32_t w = L.cluster_win_width, h = L.cluster_win_height;
  open_cluster_waveform_window(w, h);
  settle();
  std::string box_after;
  std::vector<std::string> said;
  on_shown_ = [&](platform::Dialog& d) {
    settle();
    if (d.template_id() == 108) {
      QDialog* view = qt_frame::shown_dialog("View, clean and split clusters");
      type_into(view, view_ids::cluster, "2");
      click_control(view, view_ids::delete_cluster);
      click_control(view, view_ids::done);
      return;
    }
    if (d.template_id() != manage_clusters_dialog_id) return;
    QDialog* shown = qt_frame::shown_dialog("Manage Clusters");
    auto* box = shown ? shown->findChild<QLineEdit*>("control_1005") : nullptr;
    if (!box || !window_of(cluster_waveform_unit)) {
      ADD_FAILURE() << "the dialog, its cluster box or the cluster waveform window is not on the screen";
      d.close(1);
      return;
    }
    type_into(shown, 1005, "4");
    EXPECT_EQ(current_cluster, 4);
    platform::run_log_clear();
    QTest::mouseDClick(frame(), Qt::LeftButton, {}, in_frame(window_of(cluster_waveform_unit)->widget(), {100, 100}));
    settle();
    box_after = box->text().trimmed().toStdString();
    for (const std::string& l : platform::run_log_lines())
      if (l.find("opened over") != std::string::npos) said.push_back(l);
    d.close(1);
  };
  manage_clusters();
  settle();
  EXPECT_EQ(box_after, "2");
  EXPECT_EQ(said, std::vector<std::string>{"The clusters were changed in a dialog opened over Manage clusters: cluster "
                                           "  4 is now cluster   3; Manage clusters shows cluster   2, the current "
                                           "cluster as that dialog left it"});
  EXPECT_EQ(answer.texts.size(), 1u) << "Cancel no longer undoes, and the dialog says so";
}

// The voltage display dialog, Sorted waveforms and the spatio-temporal
// view keep their window over one that a redraw brings forward, where it
// is; once the dialog has closed, that window comes forward.
TEST_F(QtDialogWindows, DialogsWithOneWindowKeepItInFront) {
  show_frame_at(QRect(40, 30, 1600, 1000));
  WindowLayout& L = window_layout;
  L.voltage_win_x = 700, L.voltage_win_y = 0, L.voltage_win_width = 600, L.voltage_win_height = 300;
  L.cluster_win_x = 700, L.cluster_win_y = 100, L.cluster_win_width = 360, L.cluster_win_height = 420;
  struct Case {
    const char* what;
    int template_id;
    int unit;   // the dialog's window
    int other;  // a window that a redraw brings forward
    std::function<void()> open;
    std::function<void()> redraw_other;
  };
  const auto redraw_record = [] { redraw_voltage_record(); };
  const auto redraw_waveforms = [] {
    int32_t first = 0;
    draw_cluster_waveforms(1, 20, first);
  };
  const Case cases[] = {
      {"voltage display", 101, voltage_unit, cluster_waveform_unit, [] { voltage_display_dialog(); }, redraw_waveforms},
      {"sorted waveforms", 144, event_display_unit, voltage_unit, [] { sorted_waveforms_dialog(); }, redraw_record},
      {"spatio-temporal view", 211, template_image_unit, voltage_unit, [] { spatiotemporal_view_dialog(); },
       redraw_record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show_voltage_record();
    redraw_waveforms();
    settle();
    bool ran = false;
    QRect at;
    on_shown_ = [&](platform::Dialog& d) {
      if (d.template_id() != c.template_id) return;
      settle();
      ran = true;
      if (!window_of(c.unit)) {
        ADD_FAILURE() << "the dialog's window is not on the screen";
        d.close(1);
        return;
      }
      at = place(c.unit);
      c.redraw_other();
      settle();
      EXPECT_TRUE(over(c.unit, c.other)) << "the dialog's window went under the window brought forward";
      EXPECT_EQ(rect_text(place(c.unit)), rect_text(at));
      d.close(1);
    };
    c.open();
    settle();
    EXPECT_TRUE(ran);
    c.redraw_other();
    settle();
    EXPECT_TRUE(over(c.other, c.unit)) << "kept in front after the dialog closed";
    on_shown_ = nullptr;
    for (int unit : platform::open_units()) platform::close_unit(unit);
    settle();
  }
}

// A window that a dialog's opening makes anew where the dialog comes up
// (Sorted waveforms' window, at its corner of the windows' area) is shown
// beside the dialog while it runs, where the user sees it, and goes to its
// own place once it has closed.
TEST_F(QtDialogWindows, AWindowADialogMakesAsItOpensIsShownBesideIt) {
  show_frame_at(QRect(40, 30, 1600, 1000));
  struct Case {
    const char* what;
    int template_id;
    int unit;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"sorted waveforms", 144, event_display_unit, [] { sorted_waveforms_dialog(); }},
  };
  const auto on_screen = [this](int unit) {
    QMdiSubWindow* s = window_of(unit);
    return s ? QRect(s->mapToGlobal(QPoint(0, 0)), s->size()) : QRect();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int unit : platform::open_units()) platform::close_unit(unit);
    settle();
    bool ran = false;
    QRect dialog, shown;
    on_shown_ = [&](platform::Dialog& d) {
      if (d.template_id() != c.template_id) return;
      settle();
      ran = true;
      if (QDialog* q = qt_frame::shown_dialog(d.title().c_str())) dialog = q->frameGeometry();
      shown = on_screen(c.unit);
      d.close(1);
    };
    c.open();
    settle();
    on_shown_ = nullptr;
    ASSERT_TRUE(ran);
    ASSERT_FALSE(dialog.isEmpty()) << "the dialog was not on the screen";
    ASSERT_FALSE(shown.isEmpty()) << "the dialog's window was not on the screen";
    const QRect own = on_screen(c.unit);
    EXPECT_TRUE(own.intersects(dialog)) << "the window's own place is meant to lie under the dialog: "
                                        << rect_text(own) << " " << rect_text(dialog);
    EXPECT_FALSE(shown.intersects(dialog)) << rect_text(shown) << " under " << rect_text(dialog);
    EXPECT_TRUE(fe_.window()->mdi()->viewport()->rect().contains(
        QRect(fe_.window()->mdi()->viewport()->mapFromGlobal(shown.topLeft()), shown.size())))
        << "inside the windows' area";
    EXPECT_NE(own.topLeft(), shown.topLeft());
  }
  for (int unit : platform::open_units()) platform::close_unit(unit);
  settle();
}

// Transform/filter and Event detection lay the voltage record out beside
// them on a frame with little room, smaller; closed untouched, they give
// the window its place and size back, and the preferences hold what they
// held.
TEST_F(QtDialogWindows, DialogsThatLayTheirWindowsOutGiveTheUsersPlacesAndSizesBack) {
  show_frame_at(QRect(40, 30, 1000, 700));
  struct Case {
    const char* what;
    int template_id;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"Transform/filter", 105, [] { transform_filter_dialog(); }},
      {"Event detection", 102, [] { event_detection_dialog(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowLayout& L = window_layout;
    L.voltage_win_x = 200, L.voltage_win_y = 40, L.voltage_win_width = 733, L.voltage_win_height = 374;
    show_voltage_record();
    settle();
    const QRect at = place(voltage_unit);
    EXPECT_EQ(at.topLeft(), QPoint(200, 40)) << "a new window opens where the layout puts it";
    const QSize picture = window_of(voltage_unit)->widget()->size();
    const std::vector<uint8_t> prefs = encode_prefs_file();
    bool ran = false;
    on_shown_ = [&](platform::Dialog& d) {
      if (d.template_id() != c.template_id) return;
      settle();
      ran = true;
      const QSize during = window_of(voltage_unit)->widget()->size();
      EXPECT_TRUE(during.width() < 733 && during.height() < 374)
          << "the frame is meant to leave too little room: " << during.width() << "x" << during.height();
      QDialog* q = qt_frame::shown_dialog(d.title().c_str());
      click_control(q, 1);  // Done
      if (d.is_running()) d.close(1);
    };
    c.open();
    settle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(L.voltage_win_width, 733);
    EXPECT_EQ(L.voltage_win_height, 374);
    EXPECT_EQ(L.voltage_win_x, 200);
    EXPECT_EQ(L.voltage_win_y, 40);
    EXPECT_TRUE(encode_prefs_file() == prefs) << "the preferences changed";
    ASSERT_NE(window_of(voltage_unit), nullptr);
    EXPECT_EQ(window_of(voltage_unit)->widget()->width(), picture.width());
    EXPECT_EQ(window_of(voltage_unit)->widget()->height(), picture.height());
    EXPECT_EQ(rect_text(place(voltage_unit)), rect_text(at));
    on_shown_ = nullptr;
  }
}

// A window the user dragged partly out of the windows' area (its lower or
// right edge some pixels beyond it) is laid out by a dialog like any other
// and, when the dialog closes, comes back where and as large as the user
// left it, partly outside again; File > Exit saving the state then
// records the user's place, not the dialog's. One the user moves while
// the dialog is open stays where the user put it.
TEST_F(QtDialogWindows, AWindowLyingPartlyOutsideTheAreaComesBackWhereTheUserLeftIt) {
  show_frame_at(QRect(40, 30, 1000, 700));
  const QSize area = fe_.window()->mdi()->viewport()->size();
  struct Case {
    const char* what;
    int template_id;
    int32_t unit;
    QPoint beyond;          // how far the user drags it past the area's bottom right corner
    bool moved_during = false;  // the user moves it while the dialog is open
  };
  const Case cases[] = {
      {"Compare cluster pairs, the components 16 px below", 109, pc_unit, {-400, 16}},
      {"the guided merge, the waveforms 30 px to the right", 142, comparison_unit, {30, -300}},
      {"Autosort, the components below and to the right", 136, pc_unit, {12, 9}},
      {"Compare cluster pairs, the components moved meanwhile", 109, pc_unit, {-400, 16}, true},
  };
  WindowLayout& L = window_layout;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    L.pc_win_x = 300, L.pc_win_y = 100, L.pc_win_width = L.pc_win_height = 350;
    L.comparison_win_x = 100, L.comparison_win_y = 50, L.comparison_win_width = 400, L.comparison_win_height = 500;
    n_template1 = 1, n_template2 = 2;
    if (c.unit == pc_unit) {
      open_pc_window(2, 1, 2);
    } else {
      int32_t w = L.comparison_win_width, h = L.comparison_win_height;
      open_waveform_comparison_window(w, h);
    }
    settle();
    QMdiSubWindow* sub = window_of(c.unit);
    ASSERT_NE(sub, nullptr);
    // Dragged by its title bar so that it reaches `beyond` past the area.
    const QRect start = sub->geometry();
    const QPoint target(c.beyond.x() > 0 ? area.width() - start.width() + c.beyond.x() : start.x(),
                        c.beyond.y() > 0 ? area.height() - start.height() + c.beyond.y() : start.y());
    const QPoint grip = in_frame(sub, platform::qt::title_bar_part(sub, QStyle::SC_TitleBarLabel).center());
    const QPoint shift = target - start.topLeft();
    QTest::mousePress(frame(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(frame(), grip + shift / 2);
    QTest::mouseMove(frame(), grip + shift);
    QTest::mouseRelease(frame(), Qt::LeftButton, {}, grip + shift);
    settle();
    const QRect user = place(c.unit);
    ASSERT_EQ(user.topLeft(), target) << "the drag did not take the window there";
    ASSERT_TRUE(user.bottom() >= area.height() || user.right() >= area.width()) << rect_text(user);
    const QSize picture = sub->widget()->size();
    const platform::UnitRect own = platform::unit_rect(c.unit);
    const auto layout_size = [&] {
      return c.unit == pc_unit ? QSize(L.pc_win_width, L.pc_win_height)
                               : QSize(L.comparison_win_width, L.comparison_win_height);
    };
    const QSize size_before = layout_size();
    platform::Dialog d;
    ASSERT_TRUE(d.init(c.template_id));
    QRect during, moved;
    on_shown_ = [&](platform::Dialog& dd) {
      settle();
      during = place(c.unit);
      if (c.moved_during) {
        // Dragged 40 px up and left from where the dialog put it.
        QMdiSubWindow* s = window_of(c.unit);
        const QPoint g = in_frame(s, platform::qt::title_bar_part(s, QStyle::SC_TitleBarLabel).center());
        QTest::mousePress(frame(), Qt::LeftButton, {}, g);
        QTest::mouseMove(frame(), g + QPoint(-20, -20));
        QTest::mouseMove(frame(), g + QPoint(-40, -40));
        QTest::mouseRelease(frame(), Qt::LeftButton, {}, g + QPoint(-40, -40));
        settle();
        moved = place(c.unit);
      }
      dd.close(1);
    };
    d.run_modal();
    settle();
    on_shown_ = nullptr;
    EXPECT_NE(rect_text(during), rect_text(user)) << "the dialog is meant to lay the window out";
    EXPECT_EQ(layout_size(), size_before) << "the layout's size for the window";
    ASSERT_NE(window_of(c.unit), nullptr);
    if (c.moved_during) {
      EXPECT_EQ(place(c.unit).topLeft(), moved.topLeft()) << "where the user moved it";
    } else {
      EXPECT_EQ(rect_text(place(c.unit)), rect_text(user)) << "where and as large as the user left it";
      EXPECT_EQ(window_of(c.unit)->widget()->size(), picture);
      const platform::UnitRect back = platform::unit_rect(c.unit);
      EXPECT_EQ(back.x, own.x);
      EXPECT_EQ(back.y, own.y);
    }
    // File > Exit saving the state: the layout's places as the preferences
    // carry them.
    save_window_positions();
    const std::vector<uint8_t> prefs = encode_prefs_file();
    const WindowLayout saved = L;
    L.pc_win_x = L.pc_win_y = L.comparison_win_x = L.comparison_win_y = 0;
    decode_prefs_file(prefs);
    const QPoint recorded = c.unit == pc_unit ? QPoint(L.pc_win_x, L.pc_win_y)
                                              : QPoint(L.comparison_win_x, L.comparison_win_y);
    EXPECT_EQ(recorded, c.moved_during ? moved.topLeft() : user.topLeft()) << "the place saved";
    L = saved;
    for (int unit : platform::open_units()) platform::close_unit(unit);
    settle();
  }
}

// The guided merge's decision dialog opens over the guided merge at every
// pair and lays out the same windows: when it closes they stay as it left
// them (no jump back and forth at each pair), and when the guided merge
// closes they come back where and as large as the user left them.
TEST_F(QtDialogWindows, ADialogOverAnotherThatLaysOutTheSameWindowsLeavesThemToIt) {
  show_frame_at(QRect(40, 30, 1000, 700));
  WindowLayout& L = window_layout;
  L.comparison_win_x = 100, L.comparison_win_y = 50, L.comparison_win_width = 400, L.comparison_win_height = 500;
  n_template1 = 1, n_template2 = 2;
  int32_t w = L.comparison_win_width, h = L.comparison_win_height;
  open_waveform_comparison_window(w, h);
  settle();
  const QRect user = place(comparison_unit);
  const WindowLayout before = window_layout;
  platform::Dialog merge, decision;
  ASSERT_TRUE(merge.init(142));
  ASSERT_TRUE(decision.init(143));
  decision.set_placement(merge, 20, -170);
  QRect under_merge, under_decision, after_decision;
  on_shown_ = [&](platform::Dialog& d) {
    settle();
    if (d.template_id() == 143) {
      under_decision = place(comparison_unit);
      d.close(1);
      return;
    }
    under_merge = place(comparison_unit);
    // The user moves the guided merge over the window: the decision
    // dialog, opened above it, lays the window out elsewhere.
    if (QDialog* m = qt_frame::shown_dialog("Guided Merge and Split")) m->move(m->pos() + QPoint(480, 300));
    settle();
    decision.run_modal();
    settle();
    after_decision = place(comparison_unit);
    d.close(1);
  };
  merge.run_modal();
  settle();
  EXPECT_NE(rect_text(under_merge), rect_text(user)) << "the window is meant to be laid out beside the dialog";
  EXPECT_NE(rect_text(under_decision), rect_text(under_merge)) << "the decision dialog is meant to lay it out anew";
  EXPECT_EQ(rect_text(after_decision), rect_text(under_decision)) << "the decision dialog closed";
  EXPECT_EQ(rect_text(place(comparison_unit)), rect_text(user)) << "the guided merge closed";
  EXPECT_EQ(L.comparison_win_x, before.comparison_win_x);
  EXPECT_EQ(L.comparison_win_y, before.comparison_win_y);
  EXPECT_EQ(L.comparison_win_width, before.comparison_win_width);
  EXPECT_EQ(L.comparison_win_height, before.comparison_win_height);
}

// View titles the cluster waveform window "Cluster " and the cluster in 4
// characters whenever it shows a cluster: at its opening, after a cluster
// typed into its box, after its spinner; a redraw of the same cluster
// leaves the title; a window closed meanwhile is made with its opener's
// title.
TEST_F(QtDialogWindows, ViewTitlesTheClusterWaveformWindowAfterItsCluster) {
  show_frame_at(QRect(40, 30, 1600, 1000));
  show_pc_display = false;
  window_layout.cluster_win_x = 800, window_layout.cluster_win_y = 0;
  std::vector<std::string> titles;
  auto note = [&](const std::string& when) {
    QMdiSubWindow* s = window_of(cluster_waveform_unit);
    titles.push_back(when + ": \"" + platform::unit_title(cluster_waveform_unit) + "\" shown as \"" +
                     (s ? s->windowTitle().toStdString() : std::string("no window")) + "\"");
  };
  on_shown_ = [&](platform::Dialog& d) {
    if (d.template_id() != 108) return;
    settle();
    QDialog* view = qt_frame::shown_dialog("View, clean and split clusters");
    note("opened");
    auto type_cluster = [&](const char* text) { type_into(view, view_ids::cluster, text); };
    type_cluster("3");
    note("3 typed");
    QWidget* spin = view->findChild<QWidget*>(QString("control_%1").arg(view_ids::cluster_spin));
    QWidget* up = spin ? spin->findChild<QWidget*>("towards_maximum") : nullptr;
    if (up) QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, up->mapTo(view, up->rect().center()));
    settle();
    note("spinner up");
    refresh_view_display(d);
    settle();
    note("drawn again");
    QMdiSubWindow* s = window_of(cluster_waveform_unit);
    if (s)
      QTest::mouseClick(frame(), Qt::LeftButton, {},
                        in_frame(s, platform::qt::title_bar_part(s, QStyle::SC_TitleBarCloseButton).center()));
    settle();
    type_cluster("5");
    note("closed, then 5 typed");
    type_cluster("6");
    note("6 typed");
    d.user_press(view_ids::done);
  };
  view_clean_split_clusters();
  settle();
  const std::vector<std::string> expected = {
      "opened: \"Cluster    1\" shown as \"Cluster 1\"",
      "3 typed: \"Cluster    3\" shown as \"Cluster 3\"",
      "spinner up: \"Cluster    4\" shown as \"Cluster 4\"",
      "drawn again: \"Cluster    4\" shown as \"Cluster 4\"",
      "closed, then 5 typed: \"Cluster    5 waveforms\" shown as \"Cluster 5 waveforms\"",
      "6 typed: \"Cluster    6\" shown as \"Cluster 6\"",
  };
  EXPECT_EQ(titles, expected);
}

// The voltage record made while the Messages dialog is up (as the demo is
// read) is shown beside the dialog, but its place stays the layout's: that
// is what the positions saved meanwhile hold, and where the window goes
// once OK closes the dialog. Dragged 185 pixels to the left by its title
// bar, saved at the exit and read back at the next start, it is shown
// beside the dialog again while the recording is read, and then comes back
// where the user left it.
TEST_F(QtDialogWindows, TheVoltageRecordComesBackWhereTheUserLeftIt) {
  show_frame_at(QRect(0, 0, 1600, 1000));
  WindowLayout& L = window_layout;
  L.voltage_win_x = 488, L.voltage_win_y = 0, L.voltage_win_width = 733, L.voltage_win_height = 374;
  // What a read of the recording does with the window while Messages is up.
  const auto read_with_messages = [&](QRect& shown_beside, QPoint& own) {
    platform::Dialog messages;
    ASSERT_TRUE(messages.init(111));
    messages.set_exclusive(true);
    QRect dialog;
    on_shown_ = [&](platform::Dialog& d) {
      if (d.template_id() != 111) return;
      settle();
      if (QDialog* q = qt_frame::shown_dialog(d.title().c_str())) dialog = q->frameGeometry();
      show_voltage_record();
      settle();
      QMdiSubWindow* w = window_of(voltage_unit);
      if (w) shown_beside = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
      save_window_positions();  // the reader thread's, while the dialog is up
      own = {L.voltage_win_x, L.voltage_win_y};
      d.close(1);
    };
    messages.run_modal();
    settle();
    on_shown_ = nullptr;
    EXPECT_FALSE(dialog.isEmpty()) << "the Messages dialog was not on the screen";
    EXPECT_FALSE(shown_beside.intersects(dialog)) << rect_text(shown_beside) << " under " << rect_text(dialog);
    EXPECT_TRUE(QRect(fe_.window()->mdi()->viewport()->mapToGlobal(QPoint(L.voltage_win_x, L.voltage_win_y)),
                      shown_beside.size())
                    .intersects(dialog))
        << "the window's own place is meant to lie under the dialog";
  };

  QRect beside;
  QPoint own;
  read_with_messages(beside, own);
  EXPECT_EQ(own, QPoint(488, 0)) << "saved while the dialog was up";
  EXPECT_EQ(place(voltage_unit).topLeft(), QPoint(488, 0)) << "OK pressed: at its place";

  // Dragged by its title bar 185 pixels to the left.
  QMdiSubWindow* w = window_of(voltage_unit);
  ASSERT_NE(w, nullptr);
  const QPoint grip = platform::qt::title_bar_part(w, QStyle::SC_TitleBarLabel).center();
  const QPoint pressed = in_frame(w, grip);
  QTest::mousePress(frame(), Qt::LeftButton, {}, pressed);
  for (int dx : {-40, -100, -185}) QTest::mouseMove(frame(), pressed + QPoint(dx, 0));
  QTest::mouseRelease(frame(), Qt::LeftButton, {}, pressed + QPoint(-185, 0));
  settle();
  ASSERT_EQ(place(voltage_unit).topLeft(), QPoint(488 - 185, 0)) << "the drag did not move the window";

  // File > Exit saving the state: the positions saved with the
  // preferences; the next start reads them.
  save_window_positions();
  const std::vector<uint8_t> prefs = encode_prefs_file();
  for (int unit : platform::open_units()) platform::close_unit(unit);
  settle();
  L.voltage_win_x = L.voltage_win_y = 0;
  decode_prefs_file(prefs);
  EXPECT_EQ(L.voltage_win_x, 303);

  read_with_messages(beside, own);
  EXPECT_EQ(own, QPoint(303, 0)) << "saved while the dialog was up";
  EXPECT_EQ(place(voltage_unit).topLeft(), QPoint(303, 0)) << "OK pressed: where the user left it";
}

// After a split in View, clean and split clusters the voltage record is
// drawn again at another size: made again, it goes to its layout place,
// under the dialog, not beside it. The principal components, closed by
// their close box and made anew while View runs, are shown beside it; made
// again at another size, they go to their own place (the layout's), not to
// the one they were shown at. After Done both stay, and the layout holds
// their places.
TEST_F(QtDialogWindows, AWindowMadeAgainAtAnotherSizeGoesWhereItsOpenerPutsIt) {
  show_frame_at(QRect(0, 0, 1600, 1000));
  WindowLayout& L = window_layout;
  L.voltage_win_x = 488, L.voltage_win_y = 0, L.voltage_win_width = 733, L.voltage_win_height = 374;
  L.cluster_win_x = 1200, L.cluster_win_y = 0;
  L.pc_win_x = 560, L.pc_win_y = 300, L.pc_win_width = L.pc_win_height = 290;
  show_voltage_record();
  settle();
  QRect dialog, voltage_during, pc_beside, pc_during;
  on_shown_ = [&](platform::Dialog& d) {
    if (d.template_id() != 108) return;
    settle();
    if (QDialog* q = qt_frame::shown_dialog(d.title().c_str())) dialog = q->frameGeometry();
    platform::user_close_unit(pc_unit);
    open_pc_window(1, 1, 0);
    settle();
    pc_beside = place(pc_unit);
    // Drawn again at another size.
    L.voltage_win_width = 640;
    redraw_voltage_record();
    L.pc_win_width = L.pc_win_height = 250;
    open_pc_window(1, 1, 0);
    settle();
    voltage_during = place(voltage_unit);
    pc_during = place(pc_unit);
    d.user_press(view_ids::done);
  };
  view_clean_split_clusters();
  settle();
  const QPoint area = fe_.window()->mdi()->viewport()->mapToGlobal(QPoint(0, 0));
  ASSERT_FALSE(dialog.isEmpty()) << "View was not on the screen";
  EXPECT_FALSE(pc_beside.translated(area).intersects(dialog)) << "made anew: beside the dialog";
  EXPECT_EQ(rect_text(voltage_during), rect_text(QRect(488, 0, voltage_during.width(), voltage_during.height())));
  EXPECT_EQ(voltage_during.width(), window_of(voltage_unit)->width()) << "made at the new size";
  EXPECT_TRUE(voltage_during.translated(area).intersects(dialog)) << "meant to lie under the dialog";
  EXPECT_EQ(pc_during.topLeft(), QPoint(560, 300));
  EXPECT_TRUE(pc_during.translated(area).intersects(dialog)) << "meant to lie under the dialog";
  EXPECT_EQ(place(voltage_unit).topLeft(), QPoint(488, 0)) << "after Done";
  EXPECT_EQ(place(pc_unit).topLeft(), QPoint(560, 300)) << "after Done";
  save_window_positions();
  EXPECT_EQ(QPoint(L.voltage_win_x, L.voltage_win_y), QPoint(488, 0));
  EXPECT_EQ(QPoint(L.pc_win_x, L.pc_win_y), QPoint(560, 300));
}

}  // namespace
