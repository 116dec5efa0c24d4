// A responder for tests that open dialogs through their commands and work
// in each: every question is answered with OK and kept ("caption: text"),
// a file dialog is answered with file_answer (cancelled while it is empty),
// no colour is chosen, and the Messages dialog of a recording being read is
// closed with its OK once the read has ended.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/message_log.h"
#include "platform/gui_thread.h"
#include "platform/headless/headless.h"

class SweepingAnswers : public platform::headless::Responder {
 public:
  std::vector<std::string> boxes;  // the questions asked
  std::string file_answer;

  int on_message_box(const platform::MessageBoxRequest& r) override {
    boxes.push_back(r.caption + ": " + r.text);
    return platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override {
    platform::FileDialogAnswer a;
    a.ok = !file_answer.empty();
    a.path = file_answer;
    a.filter_index = 1;
    return a;
  }
  bool on_choose_colour(uint32_t&) override { return false; }

 protected:
  static constexpr int messages_dialog = 111;
  // Whether d is a read's Messages dialog; if so, it is closed with its OK
  // once the read has ended.
  static bool closed_as_messages(platform::Dialog& d) {
    if (d.template_id() != messages_dialog) return false;
    EXPECT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
    d.user_press(id_messages_ok);
    return true;
  }
};
