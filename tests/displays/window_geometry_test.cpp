// Window geometry services: the size a display draws into is the window's
// client area (a 640 x 480 window gives 640 x 480, no frame taken off), a
// window that is not open has none, and moving a window keeps its size.
#include <gtest/gtest.h>

#include "displays/cluster_display_services.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

TEST(WindowGeometry, ClientSizeAndMove) {
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  platform::UnitConfig c;
  c.width = 640;
  c.height = 480;
  c.x = 10;
  c.y = 20;
  ASSERT_TRUE(platform::open_unit(48, c));
  int32_t w = 0, h = 0;
  get_window_size(48, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  move_window(48, 200, 150);
  const platform::UnitRect r = platform::unit_rect(48);
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 150);
  get_window_size(48, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  platform::close_unit(48);
  get_window_size(48, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  move_window(48, 5, 5);  // not open: nothing happens
  EXPECT_FALSE(platform::unit_is_open(48));
  platform::set_front_end(nullptr);
}

}  // namespace
