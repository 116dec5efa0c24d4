// The Compare cluster pairs dialog's two sideways up-downs on the Qt front
// end, clicked through the window system: the one under the first "Most
// similar" button steps to the first cluster's next partner in the list
// with its right arrow and to the one before with its left arrow (the
// first cluster stays), and the pair list's ("Previous" left, "Next"
// right) to the next and the previous entry.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

#include "../pairs/four_unit_pairs.h"
#include "../templates/cluster_fixture.h"
#include "core/autosort_settings.h"
#include "core/display_settings.h"
#include "core/method_names.h"
#include "core/pair_lists.h"
#include "core/pair_match_list.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "pairs/compare_pairs_dialog.h"
#include "platform/platform.h"
#include "platform/workers.h"
#include "qt_frame_test.h"

namespace {

using qt_frame::settle;

// The four-unit sort of the pair tests (tests/pairs/four_unit_pairs.h),
// its "Cluster overlap" list (1,2) (2,3) (3,4) (1,3) (2,4), the pair (1,2)
// shown first.
class QtComparePairArrows : public QtFrameTest {
 protected:
  // The keep() calls come before the first assignment, as each takes its copy when it is called; a
  // setting kept after being changed would be restored to the test's value.
  void SetUp() override {
    keep(match_method);
    keep(multi_threaded);
    keep(tell_new_cluster);
    keep(distinct_overlap_threshold);
    keep(distinct_correlation_threshold);
    keep(show_time_plot);
    keep(show_correlograms);
    keep(show_pair_waveforms);
    keep(autoscale_voltage_and_positions);
    keep(n_template1);
    keep(n_template2);
    fill_method_name_tables();
    four_unit_pairs::make_sort();
    // A fatal assertion inside make_sort() would end only that function, so it is checked here
    // before a frame is shown. TearDown() still runs after this return, so it has to cope with a
    // frame that was not opened.
    if (HasFatalFailure()) return;
    match_method = 2;
    multi_threaded = false;
    tell_new_cluster = false;
    show_time_plot = show_correlograms = show_pair_waveforms = false;
    autoscale_voltage_and_positions = false;
    n_template1 = 1;
    n_template2 = 2;
    show_frame(QRect(40, 30, 1400, 900));
  }
  void TearDown() override {
    // The watcher goes first because the one the test installs holds references to locals of the
    // test body, which have ended by now. Workers are waited for before the frame and the lists
    // are taken down.
    platform::set_dialog_watcher({});
    EXPECT_TRUE(platform::wait_for_workers(30000)) << "a worker of this test still runs";
    close_frame();
    clear_pair_match_list();
    clear_pair_status_lists();
    cluster_test::close_all();
    // Undone last to first, so a variable kept twice ends with the value from its first keep().
    for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
  }
  // Stores a reference to v beside a copy of its present value, so v must outlive the fixture's
  // TearDown(), as the global settings do.
  template <class T>
  void keep(T& v) {
    restores_.push_back([&v, old = v] { v = old; });
  }
  std::vector<std::function<void()>> restores_;
};

TEST_F(QtComparePairArrows, SidewaysArrowsStepToTheNextOnTheRight) {
  struct Click {
    int spin;
    bool right;
    // The position counts from 1: (1,2) is 1 and (2,4) is 5.
    int32_t first, second, position;  // the pair shown after it, and the list's position
    const char* why;
  };
  // The steps build on each other, each starting from the pair the last one left, so their order
  // matters. The fifth starts at (2,3), entry 2, and passes (3,4) and (1,3), which lack 2, to
  // reach entry 5.
  const Click clicks[] = {
      {1113, true, 1, 3, 4, "1's next partner after (1,2): (1,3), entry 4"},
      {1113, true, 1, 3, 4, "no later entry holds 1: nothing changes"},
      {1113, false, 1, 2, 1, "1's partner before: (1,2), entry 1"},
      {1137, true, 2, 3, 2, "the next entry: (2,3)"},
      {1113, true, 2, 4, 5, "2's next partner: (2,4), entry 5"},
      {1113, false, 2, 3, 2, "2's nearest partner before (2,4): (2,3) (overlap 0.7, not (1,2)'s 0.9)"},
      {1137, false, 1, 2, 1, "the previous entry: (1,2)"},
      {1113, false, 1, 2, 1, "nothing before the first entry"},
  };
  bool ran = false;
  // Installed before the dialog is opened, since the clicking is done from inside this callback.
  // Dialogs with another template number are left alone.
  platform::set_dialog_watcher({[&](platform::Dialog& d) {
                                  if (d.template_id() != 109) return;
                                  ran = true;
                                  // The outcome is kept in a variable instead of asserted, so that
                                  // a list that is not ready within 60 seconds still leads to the
                                  // close below.
                                  const bool built = QTest::qWaitFor(
                                      [&] {
                                        settle();
                                        return !d.busy() && d.is_enabled(1);
                                      },
                                      60000);
                                  QDialog* q = qt_frame::shown_dialog("Compare cluster pairs");
                                  EXPECT_TRUE(built && q) << "the list is built and the dialog shown";
                                  if (built && q) {
                                    EXPECT_EQ(n_pair_matches, 5);
                                    for (const Click& c : clicks) {
                                      SCOPED_TRACE(c.why);
                                      QWidget* spin = q->findChild<QWidget*>(QString("control_%1").arg(c.spin));
                                      auto* arrow = spin ? spin->findChild<QToolButton*>(
                                                               c.right ? "towards_maximum" : "towards_minimum")
                                                         : nullptr;
                                      // Leaves only the loop: a fatal assertion would return from
                                      // the callback and skip d.close(1).
                                      if (!arrow) {
                                        ADD_FAILURE() << "control " << c.spin << " has no such arrow on the screen";
                                        break;
                                      }
                                      EXPECT_EQ(arrow->arrowType(), c.right ? Qt::RightArrow : Qt::LeftArrow);
                                      // The click goes to the dialog's window at the arrow's
                                      // centre, not to the button itself, so it also shows that
                                      // the arrow can be reached there.
                                      QTest::mouseClick(q->windowHandle(), Qt::LeftButton, {},
                                                        arrow->mapTo(q, arrow->rect().center()));
                                      settle();
                                      EXPECT_EQ(n_template1, c.first);
                                      EXPECT_EQ(n_template2, c.second);
                                      EXPECT_EQ(d.get_int(1137), c.position);
                                      // Checked after each click, also those that change nothing:
                                      // the control holds no position of its own, and the pair
                                      // shown decides where the next step starts.
                                      EXPECT_EQ(d.get_int(1113), 0) << "the partner stepper stands at 0 again";
                                    }
                                  }
                                  // Outside the condition, so the dialog is closed also when the
                                  // list was not built or an arrow was missing.
                                  d.close(1);
                                },
                                nullptr});
  compare_cluster_pairs_dialog();
  settle();
  // Without this the test would pass with no click made if the dialog had not opened.
  EXPECT_TRUE(ran);
}

}  // namespace
