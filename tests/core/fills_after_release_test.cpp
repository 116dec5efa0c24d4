// A dialog's fill of the values it derives from the sorting state, asked
// for by a thread that holds the state: made only once that thread has let
// the last level of its hold go, after what follows its change (the
// templates made again as the hold is let go), on the GUI thread; the
// newest of a slot counts, and an owner that forgets its actions drops it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "lock_holder.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"

namespace {

class FillsAfterRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    saved_follow_ = cluster_stage_hooks.follow_stale_templates_at_release;
    // What follows a change as it is let go: noted, as the templates made
    // again would be.
    cluster_stage_hooks.follow_stale_templates_at_release = [this] { ++follows_; };
  }
  void TearDown() override {
    forget_state_free_actions(&owner_);
    cluster_stage_hooks.follow_stale_templates_at_release = saved_follow_;
    platform::set_front_end(nullptr);
  }
  // A fill that notes what it saw: how many changes had been followed, the
  // thread it ran on and whether it held the state.
  std::function<void()> fill(const std::string& what) {
    return [this, what] {
      const bool gui = std::this_thread::get_id() == gui_;
      const bool held = sorting_state_held_by_this_thread();
      std::lock_guard<std::mutex> lock(m_);
      happened_.push_back(what + " after " + std::to_string(follows_.load()) + (gui ? "" : " off the GUI thread") +
                          (held ? "" : " without the state"));
    };
  }
  std::vector<std::string> happened() {
    std::lock_guard<std::mutex> lock(m_);
    return happened_;
  }
  bool settled() {
    return platform::pump_until([] { return !state_free_actions_waiting(); }, std::chrono::seconds(60));
  }

  const char owner_ = 0;
  const std::thread::id gui_ = std::this_thread::get_id();
  std::mutex m_;
  std::vector<std::string> happened_;
  std::atomic<int> follows_{0};  // the changes followed as they were let go
  std::function<void()> saved_follow_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(FillsAfterRelease, AskedInsideAHoldOfTheGuiThreadMadeAfterWhatFollowsItsChange) {
  {
    SortingStateLock command;
    {
      SortingStateLock again;  // a routine of the command takes it again
      fill_once_state_let_go(&owner_, 1, fill("first"));
    }
    EXPECT_TRUE(happened().empty()) << "made inside the hold";
    fill_once_state_let_go(&owner_, 1, fill("counts"));  // the newest of the slot counts
    fill_once_state_let_go(&owner_, 2, fill("cluster"));
    EXPECT_TRUE(happened().empty()) << "made inside the hold";
  }
  // Made as the hold ended, after its change was followed, in the order
  // asked, each with the state held.
  EXPECT_EQ(happened(), (std::vector<std::string>{"counts after 1", "cluster after 1"}));
}

TEST_F(FillsAfterRelease, AskedByAWorkerMadeOnTheGuiThreadAfterItsRelease) {
  std::atomic<bool> asked{false};
  std::thread worker([&] {
    SortingStateLock work;
    fill_once_state_let_go(&owner_, 1, fill("counts"));
    asked.store(true);
  });
  worker.join();
  EXPECT_TRUE(asked.load());
  ASSERT_TRUE(settled());
  EXPECT_EQ(happened(), (std::vector<std::string>{"counts after 1"}));
  // Asked by a worker that holds nothing: on the GUI thread too.
  happened_.clear();
  follows_.store(0);
  std::thread free_worker([&] { fill_once_state_let_go(&owner_, 1, fill("free")); });
  free_worker.join();
  ASSERT_TRUE(settled());
  EXPECT_EQ(happened(), (std::vector<std::string>{"free after 0"}));
}

TEST_F(FillsAfterRelease, WhileOthersHoldTheStateMadeOnceTheyLetItGo) {
  {
    HeldSortingState held;
    fill_once_state_let_go(&owner_, 1, fill("counts"));
    platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(happened().empty()) << "made while running work kept the state";
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(happened(), (std::vector<std::string>{"counts after 1"}));
}

TEST_F(FillsAfterRelease, AnOwnerThatForgetsItsActionsDropsTheFillsItAskedFor) {
  std::thread worker([&] {
    SortingStateLock work;
    fill_once_state_let_go(&owner_, 1, fill("counts"));
    // The dialog closes (forgets its actions) before the work lets go.
    forget_state_free_actions(&owner_);
  });
  worker.join();
  {
    SortingStateLock command;
    fill_once_state_let_go(&owner_, 2, fill("cluster"));
    forget_state_free_actions(&owner_, 2);
  }
  ASSERT_TRUE(settled());
  platform::pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(follows_.load(), 2) << "the case shows nothing";
  EXPECT_TRUE(happened().empty());
}

}  // namespace
