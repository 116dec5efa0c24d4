// Test entry: an off-screen QGuiApplication (for text rasterisation) and a
// headless front end whose unexpected questions fail the running test.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/headless/headless.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  platform::headless::set_failure_handler(
      [](const std::string& what) { ADD_FAILURE() << "Unexpected question: " << what; });
  const int result = RUN_ALL_TESTS();
  // Leave without running the exit handlers: thread pools that workers
  // started may still be tearing down their threads' state, and the GUI
  // library must not be unloaded under them. The result is all ctest reads.
  std::fflush(nullptr);
  std::_Exit(result);
}
