// A responder for reads of damaged files: every question is answered as
// its default button would be (such files may ask for more memory than a
// test allows), and nothing fails the test by asking.
#pragma once

#include "platform/headless/headless.h"

class DefaultAnswers : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest&) override { return platform::answer_ok; }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.close(2); }
};
