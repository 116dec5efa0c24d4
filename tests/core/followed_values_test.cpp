// The values open dialogs follow: what a window's event (a mouse handler,
// the wheel, a dialog the event opens and runs) changes of them is shown
// once the event has been handled, by the dialogs open before it; what a
// dialog changes itself, outside a window's event, is never reported back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/followed_values.h"
#include "platform/platform.h"

namespace {

constexpr int unit = 91;

class FollowedValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::open_unit(unit, {120, 80, "Followed values", "", 10, 10}));
    platform::register_mouse_handler(unit, platform::mouse_left_double_click | platform::mouse_move,
                                     [this](int, int, int, int, int) {
                                       if (current_) (*current_)();
                                     });
  }
  void TearDown() override {
    platform::close_unit(unit);
    platform::set_wheel_handler(nullptr);
    EXPECT_EQ(follower_count(), 0);
  }
  // One event of the window, as the front end delivers it (an event may
  // come inside another's handler, as in a dialog the first one opened).
  void window_event(std::function<void()> handler) {
    std::function<void()>* outer = current_;
    current_ = &handler;
    EXPECT_TRUE(platform::deliver_mouse_event(unit, platform::mouse_move, 0, 5, 5));
    current_ = outer;
  }
  std::function<void()>* current_ = nullptr;
};

TEST_F(FollowedValuesTest, AWindowEventShowsWhatItChanged) {
  float scale = 1.0f;
  int32_t cluster = 3;
  std::array<float, 2> centre{10.0f, 20.0f};
  struct Case {
    const char* what;
    std::function<void()> event;
    int scale_shown, place_shown;
  } cases[] = {
      {"nothing changed", [] {}, 0, 0},
      {"the scale", [&] { scale = 1.5f; }, 1, 0},
      {"one value of a pair", [&] { centre[1] = 21.0f; }, 0, 1},
      {"the cluster, of the same pair's watch", [&] { cluster = 6; }, 0, 1},
      {"all of them", [&] { scale = 2.0f, cluster = 2, centre[0] = 0.0f; }, 1, 1},
      {"changed and put back within the event", [&] { scale = 9.0f, scale = 2.0f; }, 0, 0},
  };
  FollowedValues followed;
  int scale_shown = 0, place_shown = 0;
  followed.follow([&] { ++scale_shown; }, scale);
  followed.follow([&] { ++place_shown; }, cluster, centre);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scale_shown = place_shown = 0;
    window_event(c.event);
    EXPECT_EQ(scale_shown, c.scale_shown);
    EXPECT_EQ(place_shown, c.place_shown);
  }
  // The dialog's own change (a callback: no window's event) is never
  // reported, neither now nor at the next event.
  scale_shown = 0;
  scale = 4.0f;
  window_event([] {});
  EXPECT_EQ(scale_shown, 0);
}

TEST_F(FollowedValuesTest, TheWheelIsAWindowEvent) {
  float scale = 1.0f;
  platform::set_wheel_handler([&](int delta, int, int) { scale *= delta > 0 ? 2.0f : 0.5f; });
  FollowedValues followed;
  float shown = 0.0f;
  followed.follow([&] { shown = scale; }, scale);
  ASSERT_TRUE(platform::deliver_wheel_event(120, 0, 0));
  EXPECT_EQ(shown, 2.0f);
  ASSERT_TRUE(platform::deliver_wheel_event(-120, 0, 0));
  EXPECT_EQ(shown, 1.0f);
}

// A double-click opens a dialog over the one open (a nested run): the
// dialog opened is not told of the event that opened it, the one under it
// is told of what the dialog over it changed once that event ends, and an
// event inside the dialog over it tells both at once. A dialog that
// closes is not told any more.
TEST_F(FollowedValuesTest, ADialogOpenedByTheEventAndTheOneUnderIt) {
  int32_t cluster = 3;
  FollowedValues under;
  std::string log;
  under.follow([&] { log += "under " + std::to_string(cluster) + ";"; }, cluster);
  window_event([&] {
    auto over = std::make_unique<FollowedValues>();
    over->follow([&] { log += "over " + std::to_string(cluster) + ";"; }, cluster);
    cluster = 4;  // the opening of the dialog over it makes a cluster current
    EXPECT_EQ(log, "");
    window_event([&] { cluster = 5; });  // an event inside it
    EXPECT_EQ(log, "under 5;over 5;");
    log.clear();
    cluster = 6;  // the dialog over it, by its own command
    over.reset();
  });
  EXPECT_EQ(log, "under 6;");
  EXPECT_EQ(follower_count(), 1);
}

}  // namespace
