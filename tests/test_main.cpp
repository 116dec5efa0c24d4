// Test entry: an off-screen QGuiApplication (for text rasterisation) and a
// headless front end whose unexpected questions fail the running test.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/headless/headless.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  platform::headless::set_failure_handler(
      [](const std::string& what) { ADD_FAILURE() << "Unexpected question: " << what; });
  return RUN_ALL_TESTS();
}
