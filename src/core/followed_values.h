// Values an open dialog shows that something other than the dialog can
// change while it is open: the wheel or a drag in a graphics window (the
// display scales, the layout centre, the record's start), a right
// double-click there (saving the template voltages sets the current
// channel), a dialog opened over it by a double-click (it makes another
// cluster current, sets a scale). A dialog names each such value together
// with the routine that shows it anew (its box with the value as it is, its
// up-down, trackbar or scroll bar at the matching position). Every event a
// graphics window takes, mouse or wheel, with whatever dialog the event
// opens and runs, goes through run_window_event: it reads the followed
// values of the dialogs open before the event and, once the event has
// been handled, runs the routine of each value the event changed. A
// dialog's own callbacks never run inside a window's event, so what the
// dialog changes itself is never reported back to it.
//
// The same report keeps a value that a dialog copied at its opening to put
// back at its close: its routine takes the new value as the one to put
// back, so that the close never takes back a change made elsewhere.
//
// Followers are made and dropped on any thread. The routines run on the
// thread that delivers the window's events (the GUI thread), with the
// followers' lock held (so that a dialog that closes meanwhile waits for
// its routine to end): they set controls and the dialog's own copies, and
// never wait for anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

class FollowedValues {
 public:
  FollowedValues();
  ~FollowedValues();
  FollowedValues(const FollowedValues&) = delete;
  FollowedValues& operator=(const FollowedValues&) = delete;

  // `shown` runs once after a window's event that changed any of `values`
  // (read as the bytes they are held in).
  template <class... T>
  void follow(std::function<void()> shown, const T&... values) {
    static_assert((std::is_trivially_copyable_v<T> && ...), "a followed value is compared as its bytes");
    add({FollowedBytes{&values, sizeof(T)}...}, std::move(shown));
  }

  struct FollowedBytes {
    const void* at;
    size_t size;
  };

 private:
  void add(std::vector<FollowedBytes> values, std::function<void()> shown);
  uint64_t serial_ = 0;
};

// Runs a window's event (a mouse or wheel handler) and then the routines of
// the values it changed, of every follower made before it. Installed as
// the platform's window event wrapper once a follower is made.
void run_window_event(const std::function<void()>& event);

// The number of followers (for tests).
int follower_count();
