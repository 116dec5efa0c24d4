// Entry of the Qt front end's tests: an off-screen QApplication (widgets
// need one) drawing in the tests' own fonts, the dialog templates registered, the hook tables holding the
// program's own routines (the windows' mouse handlers among them), and a
// headless front end whose unexpected questions fail the running test.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/hook_tables.h"
#include "platform/headless/headless.h"
#include "resources.h"
#include "test_fonts.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  use_the_test_fonts();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  resources::register_dialog_templates();
  install_hook_tables();
  platform::headless::set_failure_handler(
      [](const std::string& what) { ADD_FAILURE() << "Unexpected question: " << what; });
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
