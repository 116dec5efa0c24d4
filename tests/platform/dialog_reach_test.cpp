// What a person can reach while a dialog or a question runs, played on the
// headless front end through the layer's entry points for user actions
// (the table of tests/reach_promise.h, which the Qt front end's test plays
// through the window system).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "reach_promise.h"

using namespace platform;

namespace {

// Answers message boxes after running what the test wants done while the
// box is up.
class PlayingResponder : public headless::ScriptedResponder {
 public:
  std::function<void()> while_asked;
  int on_message_box(const MessageBoxRequest& r) override {
    if (while_asked) while_asked();
    return ScriptedResponder::on_message_box(r);
  }
};

constexpr int unit = 77, tool = 40099;

class DialogReach : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(reach::register_templates(err)) << err;
    set_front_end(&fe_);
    saved_menus_ = menu_bar();
    saved_tools_ = toolbar();
    MenuItem item;
    item.label = "&Count";
    item.routine = "count";
    item.action = [this] { ++menu_runs_; };
    set_menu_bar({{"&Test", {item}}});
    ToolButton button;
    button.command_id = tool;
    button.action = [this] { ++tool_runs_; };
    set_toolbar({button});
    set_close_handler([this] { ++exits_; });
    set_wheel_handler([this](int, int, int) { ++wheels_; });
  }
  void TearDown() override {
    close_unit(unit);
    set_wheel_handler(nullptr);
    set_close_handler(nullptr);
    set_menu_bar(saved_menus_);
    set_toolbar(saved_tools_);
    fe_.process_events(1);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    set_front_end(nullptr);
  }

  void open_window() {
    open_unit(unit, {200, 100, "Test window", "", 10, 10});
    register_mouse_handler(unit,
                           mouse_left_down | mouse_left_up | mouse_move | mouse_left_double_click |
                               mouse_right_down | mouse_right_up | mouse_right_double_click,
                           [this](int, int, int, int, int) { ++mouse_; });
  }

  // Every action of the table, each as a person's, through the layer;
  // what reached the program.
  reach::Expected play(Dialog* innermost, Dialog* outer) {
    menu_runs_ = tool_runs_ = exits_ = mouse_ = wheels_ = presses_inner_ = presses_outer_ = 0;
    open_window();
    reach::Expected got{};
    const bool chose = choose_menu_item("Test", "Count");
    const bool pressed = press_tool_button(tool);
    pump_until([&] { return menu_runs_ == int(chose) && tool_runs_ == int(pressed); });
    got.menu = chose && menu_runs_ == 1;
    got.toolbar = pressed && tool_runs_ == 1;
    got.frame_close = user_close_frame() && exits_ == 1;
    // A left drag, a double-click and a right drag with a pointer move.
    bool all = true;
    for (int event : {mouse_left_down, mouse_move, mouse_left_up, mouse_left_double_click, mouse_right_down,
                      mouse_move, mouse_right_up, mouse_right_double_click, mouse_move})
      all = deliver_mouse_event(unit, event, 0, 20, 30) && all;
    got.window_mouse = all && mouse_ == 9;
    got.wheel = deliver_wheel_event(120, 40, 50) && wheels_ == 1;
    got.window_close = user_close_unit(unit) && !unit_is_open(unit);
    if (innermost) got.dialog = innermost->user_press(reach::press_button) && presses_inner_ == 1;
    if (outer) got.outer = outer->user_press(reach::press_button) || presses_outer_ != 0;
    close_unit(unit);
    return got;
  }

  PlayingResponder responder_;
  headless::HeadlessFrontEnd fe_{&responder_};
  std::vector<Menu> saved_menus_;
  std::vector<ToolButton> saved_tools_;
  int menu_runs_ = 0, tool_runs_ = 0, exits_ = 0, mouse_ = 0, wheels_ = 0;
  int presses_inner_ = 0, presses_outer_ = 0;
};

TEST_F(DialogReach, EachSituationLeavesReachableWhatThePromiseSays) {
  for (const reach::Row& row : reach::rows) {
    SCOPED_TRACE(row.name);
    reach::Expected got{};
    Dialog outer, inner;
    ASSERT_TRUE(outer.init(reach::outer_template));
    ASSERT_TRUE(inner.init(reach::inner_template));
    outer.set_callback(reach::press_button, [&](Dialog&, int, int) { ++presses_outer_; });
    inner.set_callback(reach::press_button, [&](Dialog&, int, int) { ++presses_inner_; });
    switch (row.situation) {
      case reach::Situation::idle: got = play(nullptr, nullptr); break;
      case reach::Situation::dialog:
      case reach::Situation::exclusive_dialog:
        inner.set_exclusive(row.situation == reach::Situation::exclusive_dialog);
        responder_.expect_dialog(reach::inner_template, [&](Dialog& d) {
          got = play(&d, nullptr);
          d.close(1);
        });
        inner.run_modal();
        break;
      case reach::Situation::nested_dialog:
        outer.set_callback(reach::open_button, [&](Dialog&, int, int) { inner.run_modal(); });
        responder_.expect_dialog(reach::outer_template, [&](Dialog& d) {
          d.user_press(reach::open_button);
          d.close(1);
        });
        responder_.expect_dialog(reach::inner_template, [&](Dialog& d) {
          got = play(&d, &outer);
          d.close(1);
        });
        outer.run_modal();
        break;
      case reach::Situation::question_over_dialog:
        responder_.expect_dialog(reach::inner_template, [&](Dialog& d) {
          responder_.while_asked = [&] { got = play(&d, nullptr); };
          responder_.expect_message_box(answer_ok, "Is this a question?");
          message_box("Is this a question?", "Test", mb_ok);
          responder_.while_asked = nullptr;
          d.close(1);
        });
        inner.run_modal();
        break;
    }
    EXPECT_EQ(reach::row_text(got), reach::row_text(row.expected))
        << "menu, toolbar, frame close, window mouse, wheel, window close, dialog, outer dialog";
    // Once everything has closed, the frame is reached again.
    EXPECT_TRUE(frame_reachable());
    EXPECT_TRUE(windows_reachable());
  }
}

// The rule follows the dialogs as they open and close: the innermost is
// the one opened last, and the one under it is reached again when it has
// closed.
TEST_F(DialogReach, TheInnermostDialogIsTheOneOpenedLast) {
  Dialog outer, inner;
  ASSERT_TRUE(outer.init(reach::outer_template));
  ASSERT_TRUE(inner.init(reach::inner_template));
  std::vector<std::string> seen;
  auto note = [&](const char* when) {
    seen.push_back(std::string(when) + ": " + std::to_string(running_dialogs().size()) + " running, outer " +
                   (dialog_reachable(outer) ? "reached" : "waits") + ", inner " +
                   (dialog_reachable(inner) ? "reached" : "waits"));
  };
  outer.set_callback(reach::open_button, [&](Dialog&, int, int) {
    inner.run_modal();
    note("inner closed");
  });
  responder_.expect_dialog(reach::outer_template, [&](Dialog& d) {
    note("outer runs");
    d.user_press(reach::open_button);
    d.close(1);
  });
  responder_.expect_dialog(reach::inner_template, [&](Dialog& d) {
    note("inner runs");
    d.close(1);
  });
  outer.run_modal();
  note("all closed");
  // A dialog that does not run waits only for an exclusive dialog or a
  // question, so both count as reached once nothing runs.
  const std::vector<std::string> expected = {
      "outer runs: 1 running, outer reached, inner reached",
      "inner runs: 2 running, outer waits, inner reached",
      "inner closed: 1 running, outer reached, inner reached",
      "all closed: 0 running, outer reached, inner reached",
  };
  EXPECT_EQ(seen, expected);
}

// A dialog opened while a message box is up (a worker's, whose run the
// GUI thread makes inside the box's) is the innermost: it takes its presses,
// also after the box was answered, and the windows and the frame wait until
// both have gone.
TEST_F(DialogReach, ADialogOpenedWhileAQuestionIsUpIsTheInnermost) {
  Dialog inner;
  ASSERT_TRUE(inner.init(reach::inner_template));
  inner.set_callback(reach::press_button, [&](Dialog&, int, int) { ++presses_inner_; });
  std::vector<std::string> seen;
  auto note = [&](const char* when) {
    seen.push_back(std::string(when) + ": inner " + (dialog_reachable(inner) ? "reached" : "waits") + ", windows " +
                   (windows_reachable() ? "reached" : "wait") + ", frame " + (frame_reachable() ? "reached" : "waits"));
  };
  responder_.while_asked = [&] {
    note("asked");
    inner.run_modal();
  };
  responder_.expect_message_box(answer_ok, "A question");
  responder_.expect_dialog(reach::inner_template, [&](Dialog& d) {
    note("inner runs");
    d.user_press(reach::press_button);
    d.close(1);
  });
  message_box("A question", "Test", mb_ok);
  note("all closed");
  const std::vector<std::string> expected = {
      "asked: inner waits, windows wait, frame waits",
      "inner runs: inner reached, windows wait, frame waits",
      "all closed: inner reached, windows reached, frame reached",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(presses_inner_, 1);
}

}  // namespace
