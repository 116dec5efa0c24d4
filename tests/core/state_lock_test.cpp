// The sorting-state lock: taken again by its holder, refused to others
// while held, given up by every holder's scope, and lent to readers by a
// run that waits for the user; and the work that waits for it to be free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/stage_hooks.h"
#include "core/state_lock.h"
#include "lock_holder.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/run_log.h"

TEST(SortingStateLock, HolderMayTakeItAgainOthersAreRefusedUntilItIsFree) {
  EXPECT_FALSE(sorting_state_held_by_this_thread());
  {
    SortingStateLock outer;
    SortingStateLock inner;  // the reader thread calls close_recording, which takes it too
    EXPECT_TRUE(inner.owns());
    EXPECT_TRUE(sorting_state_held_by_this_thread());
    std::atomic<int> other{-1};
    std::thread t([&] {
      SortingStateLock tried(std::try_to_lock);
      SortingStateLock waited(std::chrono::milliseconds(50));
      other.store(int(tried.owns()) + 2 * int(waited.owns()));
    });
    t.join();
    EXPECT_EQ(other.load(), 0);
    inner.unlock();
    EXPECT_TRUE(sorting_state_held_by_this_thread());  // the outer scope still holds it
  }
  EXPECT_FALSE(sorting_state_held_by_this_thread());
  std::atomic<bool> got{false};
  std::thread t([&] { got.store(SortingStateLock(std::try_to_lock).owns()); });
  t.join();
  EXPECT_TRUE(got.load());
}

// Work that waits for the sorting state: run at once while the state is
// free (or held by the caller), else on the GUI thread once the holder lets
// go, the newest request of a slot in place of one still waiting (and in
// its place in the order asked for, after the other slot's), and never
// after its owner has forgotten it.
class StateFreeActions : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_front_end(&fe_); }
  void TearDown() override {
    forget_state_free_actions(&owner_);
    platform::set_front_end(nullptr);
  }
  const char owner_ = 0;
  std::vector<std::string> ran_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(StateFreeActions, RunAtOnceWhileFreeElseOnTheGuiThreadOnceFreedNewestPerSlot) {
  const std::thread::id gui = std::this_thread::get_id();
  EXPECT_TRUE(run_when_state_free(&owner_, 1, [&] {
    EXPECT_TRUE(sorting_state_held_by_this_thread());
    ran_.push_back("at once");
  }));
  {
    SortingStateLock mine;  // held by the caller: at once too
    EXPECT_TRUE(run_when_state_free(&owner_, 1, [&] { ran_.push_back("held here"); }));
  }
  {
    HeldSortingState held;
    const auto later = [&](const char* what) {
      return [this, what, gui] {
        EXPECT_EQ(std::this_thread::get_id(), gui);
        EXPECT_TRUE(sorting_state_held_by_this_thread());
        ran_.push_back(what);
      };
    };
    EXPECT_FALSE(run_when_state_free(&owner_, 1, later("first of slot 1")));
    EXPECT_FALSE(run_when_state_free(&owner_, 2, later("slot 2")));
    EXPECT_FALSE(run_when_state_free(&owner_, 1, later("newest of slot 1")));
    EXPECT_TRUE(state_free_action_waiting(&owner_));
    pump_briefly();
    EXPECT_EQ(ran_.size(), 2u) << "nothing runs while another thread holds the state";
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 4; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"at once", "held here", "slot 2", "newest of slot 1"}));
  EXPECT_FALSE(state_free_action_waiting(&owner_));
}

TEST_F(StateFreeActions, ForgottenActionsNeverRun) {
  {
    HeldSortingState held;
    run_when_state_free(&owner_, 1, [&] { ran_.push_back("slot 1"); });
    run_when_state_free(&owner_, 2, [&] { ran_.push_back("slot 2"); });
    run_when_state_free(&owner_, 3, [&] { ran_.push_back("slot 3"); });
    forget_state_free_actions(&owner_, 2);
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"slot 1", "slot 3"}));
  {
    HeldSortingState held;
    run_when_state_free(&owner_, 1, [&] { ran_.push_back("after the owner went"); });
    forget_state_free_actions(&owner_);
    EXPECT_FALSE(state_free_action_waiting(&owner_));
  }
  pump_briefly();
  EXPECT_EQ(ran_.size(), 2u);
}

// A shared value chosen in a dialog while running work keeps the state
// waits, and the run log says what will happen: the first change is made
// once the state is free; a later one takes its place, and its line says
// so, naming the one that will not be made; the same change again says
// nothing. Once free, only the last is made.
TEST_F(StateFreeActions, ADeferredChangeThatTakesThePlaceOfAWaitingOneSaysSo) {
  platform::run_log_clear();
  int value = 0;
  {
    DeferredStateChange change("Chooser");
    {
      HeldSortingState held;
      EXPECT_FALSE(change.make("cluster 2 becomes the current cluster", [&] { value = 2; }));
      EXPECT_FALSE(change.make("cluster 3 becomes the current cluster", [&] { value = 3; }));
      EXPECT_FALSE(change.make("cluster 3 becomes the current cluster", [&] { value = 3; }));
      EXPECT_EQ(value, 0);
    }
    ASSERT_TRUE(platform::pump_until([&] { return !change.waiting(); }, std::chrono::seconds(60)));
  }
  EXPECT_EQ(value, 3);
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{
                "Chooser: cluster 2 becomes the current cluster once running work lets the sorting state go",
                "Chooser: cluster 3 becomes the current cluster once running work lets the sorting state go, in place "
                "of the change waiting before (cluster 2 becomes the current cluster)"}));
}

// Steps are never replaced: every one runs, in the order taken; an owner's
// later work (a step, a drawing) never runs before its earlier work still
// waiting, even when the state could be had for it; a paused run lends the
// state to steps that only read it, each owner's up to its first that must
// change the state.
TEST_F(StateFreeActions, StepsRunEveryOneInTheOrderTakenAndAnOwnersWorkKeepsItsOrder) {
  const char other = 0;
  auto record = [this](const char* what) { return [this, what] { ran_.push_back(what); }; };
  {
    HeldSortingState held;
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("step 1")));
    EXPECT_FALSE(run_when_state_free(&owner_, 1, record("drawing")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::writing, record("step 2")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("step 3")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("step 3")));
  }
  // Freed, and not yet served: the owner's new work waits behind its own,
  // another owner's runs at once.
  EXPECT_FALSE(draw_from_sorting_state(&owner_, [this] { ran_.push_back("a later drawing"); }));
  EXPECT_TRUE(draw_from_sorting_state(&other, [this] { ran_.push_back("another owner's"); }));
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 7; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"another owner's", "step 1", "drawing", "step 2", "step 3", "step 3",
                                            "a later drawing"}));
  ran_.clear();
  {
    LentSortingStateHolder paused;
    EXPECT_TRUE(run_step_when_state_free(&owner_, StateUse::reading, record("read at once")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::writing, record("a change")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("read after the change")));
    EXPECT_FALSE(run_step_when_state_free(&other, StateUse::writing, record("another owner's change")));
    EXPECT_FALSE(run_step_when_state_free(&other, StateUse::reading, record("another owner's read")));
    const char third = 0;
    EXPECT_TRUE(run_step_when_state_free(&third, StateUse::reading, record("a third owner's read")));
    pump_briefly();
    EXPECT_EQ(ran_, (std::vector<std::string>{"read at once", "a third owner's read"}))
        << "what waits behind a change ran while the state was lent";
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 6; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"read at once", "a third owner's read", "a change",
                                            "read after the change", "another owner's change",
                                            "another owner's read"}));
  forget_state_free_actions(&other);
}

// While running work changes values in place only (a filter), a step that
// only reads and has a redraw is taken at once, the redraw made once the
// run has ended; the owner's later steps need not wait for that redraw.
TEST_F(StateFreeActions, WhileValuesChangeInPlaceAReadingStepIsTakenAtOnceAndDrawnAgainAfter) {
  auto record = [this](const char* what) { return [this, what] { ran_.push_back(what); }; };
  {
    HeldSortingState in_place(true);
    EXPECT_TRUE(run_step_when_state_free(&owner_, StateUse::reading, record("step 1"), record("redraw")));
    EXPECT_TRUE(run_step_when_state_free(&owner_, StateUse::reading, record("step 2"), record("redraw")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("step 3")))
        << "a step without a redraw waits";
    pump_briefly();
    EXPECT_EQ(ran_, (std::vector<std::string>{"step 1", "step 2"}));
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 4; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"step 1", "step 2", "redraw", "step 3"}));
}

// A report in two parts that waited for the state: its reading runs in
// its place in the queue with the state held, its second part right after
// with the state let go and before the work queued after it; what that
// part asks for runs at once, before the owner's work queued after the
// report, which then runs in its order. The `ready` of a step that waited
// runs before any waiting work, the report's included. A report forgotten
// with its owner never runs; the work set aside behind a report is
// forgotten with its owner too.
TEST_F(StateFreeActions, AReportRunsItsSecondPartFreeOfTheStateBeforeTheWorkQueuedAfterIt) {
  const char reporter = 0, other_reporter = 0;
  auto record = [this](const char* what) { return [this, what] { ran_.push_back(what); }; };
  {
    HeldSortingState held;
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("step before")));
    EXPECT_FALSE(run_when_state_free_then(
        &reporter,
        [this] {
          EXPECT_TRUE(sorting_state_held_by_this_thread());
          ran_.push_back("report read");
        },
        [this] {
          EXPECT_FALSE(sorting_state_held_by_this_thread());
          ran_.push_back("report told");
          EXPECT_TRUE(run_when_state_free(&owner_, 1, [this] { ran_.push_back("drawing the report asks for"); }))
              << "the owner's work set aside behind the report does not hold it back";
        }));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::writing, record("step after"),
                                          {}, record("ready of the step after")));
    EXPECT_FALSE(run_step_when_state_free(&owner_, StateUse::reading, record("second step after")));
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 7; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"ready of the step after", "step before", "report read", "report told",
                                            "drawing the report asks for", "step after", "second step after"}));
  EXPECT_FALSE(state_free_action_waiting(&owner_));
  ran_.clear();
  // Two reports, each with work queued after it: each report's second
  // part runs before the work after it, and that work before the next.
  {
    HeldSortingState held;
    run_when_state_free_then(&reporter, record("first read"), record("first told"));
    run_step_when_state_free(&owner_, StateUse::reading, record("a"));
    run_when_state_free_then(&other_reporter, record("second read"), record("second told"));
    run_step_when_state_free(&owner_, StateUse::reading, record("b"));
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 6; }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, (std::vector<std::string>{"first read", "first told", "a", "second read", "second told", "b"}));
  ran_.clear();
  // Free: both parts at once, in this order.
  EXPECT_TRUE(run_when_state_free_then(&reporter, record("read now"), record("told now")));
  EXPECT_EQ(ran_, (std::vector<std::string>{"read now", "told now"}));
  ran_.clear();
  {
    HeldSortingState held;
    run_when_state_free_then(&reporter, record("forgotten read"), record("forgotten told"));
    forget_state_free_actions(&reporter);
    run_when_state_free_then(&reporter, record("read"), [this] {
      ran_.push_back("told");
      forget_state_free_actions(&owner_);
    });
    run_step_when_state_free(&owner_, StateUse::reading, record("a step of an owner gone meanwhile"));
  }
  ASSERT_TRUE(platform::pump_until([&] { return ran_.size() == 2; }, std::chrono::seconds(60)));
  pump_briefly();
  EXPECT_EQ(ran_, (std::vector<std::string>{"read", "told"}));
  EXPECT_FALSE(state_free_actions_waiting());
}

// The windows that show particular clusters look whether those changed
// (cluster_stage_hooks.follow_cluster_changes) once the state comes free
// after a holder that took it to change it: on the GUI thread, once for
// however many such holders let it go meanwhile. A reader's hold, and a
// drawing's (which only shows the state, also where its routines take the
// state again), call for no look.
TEST_F(StateFreeActions, AWriterLettingTheStateGoHasTheWindowsLookOnceOnTheGuiThread) {
  const std::thread::id gui = std::this_thread::get_id();
  const std::function<void()> saved = cluster_stage_hooks.follow_cluster_changes;
  std::atomic<int> looks{0};
  std::atomic<bool> elsewhere{false};
  cluster_stage_hooks.follow_cluster_changes = [&] {
    if (std::this_thread::get_id() != gui) elsewhere.store(true);
    ++looks;
  };
  struct Case {
    const char* what;
    std::function<void()> hold;
    int looks;
  };
  const Case cases[] = {
      {"a reader", [] { SortingStateLock reading(for_reading); }, 0},
      {"a reader that tried", [] { SortingStateLock reading(std::try_to_lock, for_reading); }, 0},
      {"a drawing made at once", [this] { run_when_state_free(&owner_, 1, [] { SortingStateLock again; }); }, 0},
      {"a writer on the GUI thread", [] { SortingStateLock writing; }, 1},
      {"a writer that took it again", [] {
         SortingStateLock outer;
         SortingStateLock inner;
       }, 1},
      {"three writers on another thread",
       [] {
         std::thread t([] {
           for (int k = 0; k < 3; ++k) SortingStateLock writing;
         });
         t.join();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    looks.store(0);
    c.hold();
    pump_briefly();
    EXPECT_EQ(looks.load(), c.looks);
  }
  EXPECT_FALSE(elsewhere.load());
  cluster_stage_hooks.follow_cluster_changes = saved;
}

TEST_F(StateFreeActions, NotServedInsideAHolderOfTheGuiThread) {
  // GUI work pumped while this thread holds the state (its change half
  // made) does not run what waits; the release does.
  {
    HeldSortingState held;
    run_when_state_free(&owner_, 1, [&] { ran_.push_back("served"); });
  }
  {
    SortingStateLock mine;
    pump_briefly();
    EXPECT_TRUE(ran_.empty());
  }
  ASSERT_TRUE(platform::pump_until([&] { return !ran_.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(ran_, std::vector<std::string>{"served"});
}

namespace {

// A thread that holds the state like a run and does what the test tells
// it, one step at a time.
class HoldingRun {
 public:
  enum Step { hold, lend, take_back, end };
  HoldingRun() : thread_([this] { body(); }) { wait_done(hold); }
  ~HoldingRun() {
    if (thread_.joinable()) {
      order(end);
      thread_.join();
    }
  }
  void order(Step s) {
    std::lock_guard<std::mutex> l(m_);
    ordered_ = s;
    cv_.notify_all();
  }
  void wait_done(Step s) {
    std::unique_lock<std::mutex> l(m_);
    ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(60), [&] { return done_ >= s; }));
  }
  bool done(Step s) {
    std::lock_guard<std::mutex> l(m_);
    return done_ >= s;
  }
  void join() { thread_.join(); }

 private:
  void await(Step s) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return ordered_ >= s; });
  }
  void say(Step s) {
    std::lock_guard<std::mutex> l(m_);
    done_ = s;
    cv_.notify_all();
  }
  void body() {
    SortingStateLock lock;
    SortingStateLock again;  // a stage takes it once more
    say(hold);
    {
      await(lend);
      LentSortingState lent;
      say(lend);
      await(take_back);
    }
    say(take_back);
    EXPECT_TRUE(sorting_state_held_by_this_thread());
    await(end);
  }
  std::mutex m_;
  std::condition_variable cv_;
  Step ordered_ = hold;
  int done_ = -1;
  std::thread thread_;
};

}  // namespace

// A run that lends the state while it waits for the user: readers come in,
// writers are kept out until the run has ended (also a writer that waits),
// and the run takes the state back only once a reader has finished.
TEST(SortingStateLock, ALentStateAdmitsReadersOnlyAndIsTakenBackAfterThem) {
  HoldingRun run;
  EXPECT_FALSE(SortingStateLock(std::try_to_lock, for_reading).owns());  // held, not lent
  EXPECT_FALSE(sorting_state_lent());
  run.order(HoldingRun::lend);
  run.wait_done(HoldingRun::lend);
  EXPECT_TRUE(sorting_state_lent());
  EXPECT_FALSE(SortingStateLock(std::try_to_lock).owns());
  EXPECT_FALSE(SortingStateLock(std::chrono::milliseconds(20)).owns());
  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    SortingStateLock waits;
    writer_in.store(true);
  });
  {
    SortingStateLock reader(std::try_to_lock, for_reading);
    ASSERT_TRUE(reader.owns());
    SortingStateLock nested(std::chrono::milliseconds(20));  // the reader's own routines take it again
    EXPECT_TRUE(nested.owns());
    run.order(HoldingRun::take_back);
    // The run waits for the reader: it cannot have the state while this
    // scope holds it.
    EXPECT_FALSE(run.done(HoldingRun::take_back));
  }
  run.wait_done(HoldingRun::take_back);
  EXPECT_FALSE(sorting_state_lent());
  EXPECT_FALSE(writer_in.load());  // the run holds the state again
  run.order(HoldingRun::end);
  run.join();
  writer.join();
  EXPECT_TRUE(writer_in.load());
  EXPECT_TRUE(SortingStateLock(std::try_to_lock).owns());
}

// Lending in a thread that does not hold the state does nothing.
TEST(SortingStateLock, LendingWithoutTheStateChangesNothing) {
  {
    LentSortingState nothing;
    EXPECT_FALSE(sorting_state_lent());
    SortingStateLock writer(std::try_to_lock);
    EXPECT_TRUE(writer.owns());
  }
  EXPECT_FALSE(sorting_state_held_by_this_thread());
}
