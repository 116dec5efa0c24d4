// The spatio-temporal view's movie: while it plays the dialog is busy, OK
// and Play greyed; Stop ends it and gives them back, the dialog free again.
// The close box and Escape still stop a playing movie and close the view.
#include <atomic>
#include <chrono>

#include "displays/spatiotemporal_view.h"
#include "layout_test_support.h"

namespace {

class SpatiotemporalMovie : public LayoutDisplayTest {
 protected:
  // Sites at (0, 0) and (300, 60) µm and cluster 1 on site 1, its template
  // a falling ramp in a window from -0.6 to 1 ms.
  void one_cluster() {
    make_layout({{0, 0}, {300, 60}});
    template_window_start_ms = -0.6f;
    template_window_end_ms = 1.0f;
    make_cluster(1, {1});
    current_cluster = 1;
    for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(1, 1, p) = -float(p);
  }
};

// Every check is an EXPECT, so that the dialog is closed (by the last
// step, or here) whatever a check found.
void close_if_open(platform::Dialog& d) {
  if (!d.is_running()) return;
  stop_spatiotemporal_movie();
  platform::pump_until([] { return !spatiotemporal_movie_running(); }, std::chrono::seconds(60));
  d.close(2);
}

TEST_F(SpatiotemporalMovie, BusyWhileItPlaysFreeOnceStopped) {
  one_cluster();
  bool ran = false;
  responder.expect_dialog(211, [&](platform::Dialog& d) {
    ran = true;
    EXPECT_FALSE(d.busy());
    EXPECT_TRUE(d.user_press(id_st_play));
    EXPECT_TRUE(spatiotemporal_movie_running());
    EXPECT_TRUE(d.busy());
    EXPECT_FALSE(d.is_enabled(1));
    EXPECT_FALSE(d.is_enabled(id_st_play));
    EXPECT_TRUE(d.is_enabled(id_st_stop));
    EXPECT_FALSE(d.user_press(1)) << "OK is greyed while the movie plays";
    EXPECT_TRUE(d.user_press(id_st_stop));
    EXPECT_TRUE(platform::pump_until([] { return !spatiotemporal_movie_running(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(d.busy());
    EXPECT_TRUE(d.is_enabled(1));
    EXPECT_TRUE(d.is_enabled(id_st_play));
    EXPECT_TRUE(d.user_press(1));
    close_if_open(d);
  });
  spatiotemporal_view_dialog();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(spatiotemporal_movie_running());
}

TEST_F(SpatiotemporalMovie, EscapeWhileItPlaysStopsItAndCloses) {
  one_cluster();
  std::atomic<bool> stopped_before_close{false};
  bool ran = false;
  responder.expect_dialog(211, [&](platform::Dialog& d) {
    ran = true;
    EXPECT_TRUE(d.user_press(id_st_play));
    EXPECT_TRUE(d.busy());
    EXPECT_TRUE(d.user_cancel());
    stopped_before_close = !spatiotemporal_movie_running();
    close_if_open(d);
  });
  spatiotemporal_view_dialog();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(stopped_before_close.load());
  EXPECT_FALSE(spatiotemporal_movie_running());
}

}  // namespace
