// The windows a dialog works with on the Qt front end, with the program's
// arrangement of dialog windows installed and the clicks going through the
// window system: View, clean and split clusters, the voltage display
// dialog, Sorted waveforms and the spatio-temporal view keep their windows
// in front of one that a redraw brings forward, where the user put them and
// at their sizes (nothing laid out, nothing written into the layout); the
// dialogs that lay their windows out give the user's places and sizes back
// when they close; and View titles the cluster waveform window after the
// cluster it shows.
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
#include "qt_frame_test.h"
#include "qt_view_recording.h"
#include "review/cluster_view_dialog.h"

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
