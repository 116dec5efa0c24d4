// A dialog's choices as steps: made while the sorting state is busy, they
// run once it is free, in the order made, each reading the controls as the
// user had set them when it was made (on top of what the steps before it
// wrote), with the user's later settings back at the end; meanwhile the
// dialog does not close and its commands are refused, each saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dialog_steps.h"
#include "lock_holder.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"
#include "platform/run_log.h"

namespace {

using platform::Dialog;

constexpr int box = 1004, spin = 1007, go = 1014, shown = 1010, check = 1072, command = 1081, ok = 1;

class DialogStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DialogTemplate t;
    std::string err;
    ASSERT_TRUE(platform::parse_dialog_template(
        "dialog 9031 \"Steps\" 200 100\n"
        "check 1072 \"Mark\" row=0 col=0\n"
        "edit 1004 \"\" row=0 col=1\n"
        "spin 1007 \"\" row=0 col=2\n"
        "edit 1010 \"\" row=1 col=1 readonly\n"
        "button 1014 \"Go\" row=2 col=0\n"
        "button 1081 \"Delete\" row=2 col=1\n"
        "button 1 \"OK\" row=2 col=2 default\n",
        t, err))
        << err;
    platform::register_dialog_template(t);
    platform::set_front_end(&fe_);
  }
  void TearDown() override { platform::set_front_end(nullptr); }

  // The dialog's callbacks: a typed box, an up-down that writes into the
  // box and into a read-out, and Go, which reads all three and the mark
  // (a box without a callback) and moves on from where the last Go left
  // off; each records what it read.
  void install(Dialog& d) {
    d.set_range(spin, 1, 9);
    d.set_callback(box, [this](Dialog& dd, int, int) { ran_.push_back("box " + dd.get_text(box)); });
    d.set_callback(spin, [this](Dialog& dd, int, int) {
      ran_.push_back("spin " + std::to_string(dd.get_int(spin)));
      dd.set_text(box, "from spin " + std::to_string(dd.get_int(spin)));
    });
    d.set_callback(go, [this](Dialog& dd, int, int) {
      at_ += dd.get_int(spin);
      ran_.push_back("go with \"" + dd.get_text(box) + "\" mark " + std::to_string(dd.get_int(check)) + " to " +
                     std::to_string(at_));
      dd.set_text(shown, std::to_string(at_));
    });
    d.set_callback(command, [this](Dialog&, int, int) { ran_.push_back("command"); });
  }
  // The user's steps, then what they gave: what the callbacks read, the
  // controls, and where Go left off.
  std::vector<std::string> steps(Dialog& d) {
    d.user_set_text(box, "a");
    d.user_set_int(spin, 3);
    d.user_press(go);
    d.user_set_int(check, 1);
    d.user_set_text(box, "b");
    d.user_press(go);
    d.user_set_int(check, 0);  // after the last step: stays as the user left it
    return ran_;
  }
  std::vector<std::string> outcome(Dialog& d) {
    std::vector<std::string> o = ran_;
    for (int id : {box, spin, shown, check}) o.push_back(std::to_string(d.get_int(id)) + " " + d.get_text(id));
    return o;
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  std::vector<std::string> ran_;
  int at_ = 0;
};

TEST_F(DialogStepsTest, StepsMadeWhileTheStateIsBusyGiveWhatTheyGiveWithItFree) {
  std::vector<std::string> free;
  {
    Dialog d;
    ASSERT_TRUE(d.init(9031));
    install(d);
    DialogSteps s(d, &d, "Steps");
    s.take_all_but({command}, StateUse::reading);
    steps(d);
    free = outcome(d);
  }
  EXPECT_EQ(free, (std::vector<std::string>{"box a", "spin 3", "go with \"from spin 3\" mark 0 to 3", "box b",
                                             "go with \"b\" mark 1 to 6", "0 b", "3 ", "6 6", "0 Mark"}));
  for (const BusyState& busy : busy_states) {
    SCOPED_TRACE(busy.name);
    ran_.clear();
    at_ = 0;
    platform::run_log_clear();
    Dialog d;
    ASSERT_TRUE(d.init(9031));
    install(d);
    DialogSteps s(d, &d, "Steps");
    s.take_all_but({command}, StateUse::writing);
    const std::string why =
        "Running work is changing the sorting state; the choices made in Steps are carried out when it has finished; "
        "till then the dialog does not close and its choices wait; Delete waits at most half a second for them and is "
        "dropped past it";
    const std::string not_done =
        "Running work is changing the sorting state; the choices made in Steps are carried out when it has finished; "
        "Delete was not done: press it again then";
    {
      auto holder = busy.take();
      EXPECT_TRUE(steps(d).empty()) << "a step ran while the state was busy";
      EXPECT_TRUE(s.waiting());
      EXPECT_TRUE(d.busy());
      EXPECT_EQ(d.busy_reason(), why);
      // The command and OK are refused, each saying why: the command was
      // not done, and is to be made again.
      responder_.expect_message_box(platform::answer_ok, not_done);
      responder_.expect_message_box(platform::answer_ok, why);
      d.user_press(command);
      d.mark_running(true);
      EXPECT_FALSE(d.user_press(ok));
      d.mark_running(false);
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      responder_.clear();
      pump_briefly();
      EXPECT_TRUE(ran_.empty());
    }
    ASSERT_TRUE(platform::pump_until([&] { return !s.waiting(); }, std::chrono::seconds(60)));
    EXPECT_EQ(outcome(d), free);
    EXPECT_FALSE(d.busy());
    std::vector<std::string> said;
    for (const std::string& l : platform::run_log_lines())
      if (l.rfind("Steps: ", 0) == 0) said.push_back(l);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Steps: the choices made in Steps are carried out once running work lets the sorting state "
                        "go; till then the dialog does not close and its choices wait; Delete waits at most half a "
                        "second for them and is dropped past it",
                        "Steps: not done: " + not_done, "Steps: not closed: " + why}));
  }
}

// Right after running work lets the state go, before the serving its
// release posted has run, the choices that waited are still queued: a
// command made then (the command, OK, the close box) is not refused for
// them. The waiting choices are made first, then the command is judged:
// the command runs after them, and OK and the close box close the dialog;
// nothing says "not done" or "not closed", and no box is shown.
TEST_F(DialogStepsTest, ACommandMadeAsTheStateComesFreeComesAfterTheWaitingChoices) {
  struct Case {
    const char* what;
    std::function<void(Dialog&)> make;
    bool runs_command;  // else it closes the dialog
  };
  const Case cases[] = {
      {"the command", [](Dialog& d) { d.user_press(command); }, true},
      {"OK", [](Dialog& d) { d.user_press(ok); }, false},
      {"the close box", [](Dialog& d) { d.user_cancel(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ran_.clear();
    at_ = 0;
    platform::run_log_clear();
    Dialog d;
    ASSERT_TRUE(d.init(9031));
    install(d);
    DialogSteps s(d, &d, "Steps");
    s.take_all_but({command}, StateUse::writing);
    d.mark_running(true);
    {
      HeldSortingState holder;
      d.user_set_int(spin, 3);
      d.user_press(go);
      ASSERT_TRUE(s.waiting());
    }
    // Nothing has pumped the GUI thread's queue: the serving the release
    // posted has not run.
    ASSERT_TRUE(s.waiting()) << "the choices were made before the command";
    ASSERT_TRUE(d.busy());
    c.make(d);
    std::vector<std::string> expected = {"spin 3", "go with \"from spin 3\" mark 0 to 3"};
    if (c.runs_command) expected.push_back("command");
    EXPECT_EQ(ran_, expected);
    EXPECT_FALSE(s.waiting());
    EXPECT_FALSE(d.busy());
    EXPECT_EQ(d.is_running(), c.runs_command) << "the dialog closed, or did not";
    for (const std::string& l : platform::run_log_lines()) {
      EXPECT_EQ(l.find("not done"), std::string::npos) << l;
      EXPECT_EQ(l.find("not closed"), std::string::npos) << l;
    }
    d.mark_running(false);
    // What the release posted finds nothing left to make.
    pump_briefly();
    EXPECT_EQ(ran_, expected);
  }
}

// A command pressed while a step waits, the state held past the command's
// wait, is refused, and its text says what will happen: it can be pressed
// again once the step is made, or, when the step greys it as it is made
// (declared so), that the step ends what the command would do; a step
// that greys it only sometimes says when. The state let go within the
// wait, the step is made first and the command judged on what it left:
// made, or, greyed by the step, refused with that reason (named by what
// the dialog declared, or else in general words).
TEST_F(DialogStepsTest, ACommandBehindAWaitingStepIsToldWhatTheStepWillLeave) {
  enum class Greys { no, declared, declared_when, undeclared };
  struct Case {
    const char* what;
    Greys greys;
    LetGo let_go;
    const char* said;  // the box and the run-log line after "not done: "; "" for none
    bool command_runs, command_enabled;
  };
  const std::string busy = "Running work is changing the sorting state; the choices made in Steps are carried out "
                           "when it has finished; ";
  const Case cases[] = {
      {"Go leaves Delete, state kept", Greys::no, LetGo::when_told, "Delete was not done: press it again then", false,
       true},
      {"Go leaves Delete, state let go", Greys::no, LetGo::when_wanted, "", true, true},
      {"Go greys Delete, state kept", Greys::declared, LetGo::when_told,
       "Delete was not done, and the Go waiting before it ends the deletion", false, false},
      {"Go greys Delete at times, state kept", Greys::declared_when, LetGo::when_told,
       "Delete was not done, and the Go waiting before it ends the deletion when it moves on", false, false},
      {"Go greys Delete, state let go", Greys::declared, LetGo::when_wanted,
       "Delete was not done: the Go made before it ended the deletion", false, false},
      {"Go greys Delete undeclared, state let go", Greys::undeclared, LetGo::when_wanted,
       "Delete was not done: the choices made before it put it out of use", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ran_.clear();
    at_ = 0;
    platform::run_log_clear();
    Dialog d;
    ASSERT_TRUE(d.init(9031));
    install(d);
    if (c.greys != Greys::no)
      d.set_callback(go, [this](Dialog& dd, int, int) {
        ran_.push_back("go");
        dd.set_enabled(command, false);
      });
    DialogSteps s(d, &d, "Steps");
    s.take_all_but({command}, StateUse::writing);
    if (c.greys == Greys::declared) s.steps_grey({go}, command, "the Go", [] { return "the deletion"; });
    if (c.greys == Greys::declared_when)
      s.steps_grey({go}, command, "the Go", [] { return "the deletion"; }, "when it moves on");
    const std::string said = c.said[0] == '\0' ? std::string()
                             : c.let_go == LetGo::when_told ? busy + c.said
                                                            : std::string(c.said);
    if (!said.empty()) responder_.expect_message_box(platform::answer_ok, said);
    d.mark_running(true);
    {
      LockHolder<int> holder([] { return 0; }, c.let_go);
      d.user_press(go);
      ASSERT_TRUE(s.waiting());
      d.user_press(command);
      EXPECT_EQ(holder.released(), c.let_go == LetGo::when_wanted) << "the command's wait";
    }
    ASSERT_TRUE(platform::pump_until([&] { return !s.waiting(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    responder_.clear();
    EXPECT_EQ(std::find(ran_.begin(), ran_.end(), "command") != ran_.end(), c.command_runs);
    EXPECT_EQ(d.is_enabled(command), c.command_enabled);
    std::vector<std::string> lines;
    for (const std::string& l : platform::run_log_lines())
      if (l.starts_with("Steps: not done")) lines.push_back(l);
    EXPECT_EQ(lines, said.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Steps: not done: " + said});
    d.mark_running(false);
  }
}

// The keys of one typing, taken while the state is busy, wait in one queue
// and run in order once it is free, each as it runs with the state free: a
// first key taken (it changes a value and writes a read-out) takes effect,
// and a continuation refused changes nothing, the box showing what was
// typed with its reason, which names the value the taken key gave.
TEST_F(DialogStepsTest, KeysTypedWhileTheStateIsBusyRunInOrderEachAsWithTheStateFree) {
  struct Outcome {
    int value;
    std::vector<std::string> ran;
    std::string box_text, refusal, shown_text;
    bool refused;
    bool operator==(const Outcome&) const = default;
  };
  int value = 0;
  const auto run = [&](const BusyState* busy) {
    ran_.clear();
    value = 5;
    Dialog d;
    EXPECT_TRUE(d.init(9031));
    d.set_text(box, "5");
    d.set_text(shown, "at 5");
    // Values 1 to 9 are taken (the read-out follows); others refused.
    d.set_callback(box, [&](Dialog& dd, int, int) {
      const std::string t = dd.get_text(box);
      ran_.push_back("box " + t);
      const int v = std::atoi(t.c_str());
      if (v < 1 || v > 9) {
        dd.set_refusal(box, "Not taken: \"" + t + "\": from 1 to 9");
        return;
      }
      value = v;
      dd.set_text(shown, "at " + std::to_string(v));
    });
    DialogSteps s(d, &d, "Steps");
    s.take_all_but({}, StateUse::writing);
    {
      std::unique_ptr<StateHolderThread> holder;
      if (busy) holder = busy->take();
      d.user_type_text(box, "1");
      d.user_type_text(box, "12");
      d.user_finish_text(box);
      if (busy) {
        EXPECT_TRUE(ran_.empty()) << "a key ran while the state was busy";
        EXPECT_EQ(value, 5);
      }
    }
    EXPECT_TRUE(platform::pump_until([&] { return !s.waiting(); }, std::chrono::seconds(60)));
    return Outcome{value, ran_, d.get_text(box), d.refusal(box), d.get_text(shown), d.is_refused(box)};
  };
  const Outcome free = run(nullptr);
  EXPECT_EQ(free, (Outcome{1, {"box 1", "box 12"}, "12", "Not taken: \"12\": from 1 to 9; 1 stays in use", "at 1",
                           true}));
  for (const BusyState& busy : busy_states) {
    SCOPED_TRACE(busy.name);
    const Outcome held = run(&busy);
    EXPECT_EQ(held.value, free.value);
    EXPECT_EQ(held.ran, free.ran);
    EXPECT_EQ(held.box_text, free.box_text);
    EXPECT_EQ(held.refusal, free.refusal);
    EXPECT_EQ(held.shown_text, free.shown_text);
    EXPECT_EQ(held.refused, free.refused);
  }
}

}  // namespace
