// Test entry: an off-screen QGuiApplication (for text rasterisation, in the
// tests' own fonts) and a headless front end whose unexpected questions
// fail the running test. The hook tables hold the program's own routines,
// as after its start-up; a test that leaves a member replaced fails, and
// the member is put back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/hook_tables.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "test_fonts.h"

namespace {

class HookTableGuard : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { saved_ = std::make_unique<SavedHookTables>(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::vector<std::string> changed = saved_->changed_members();
    if (!changed.empty()) {
      std::string names;
      for (const std::string& c : changed) names += " " + c;
      ADD_FAILURE() << "The test left hook table members replaced (use ReplacedHook):" << names;
      saved_->restore();
    }
    saved_.reset();
  }
  std::unique_ptr<SavedHookTables> saved_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  use_the_test_fonts();
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  platform::headless::set_failure_handler(
      [](const std::string& what) { ADD_FAILURE() << "Unexpected question: " << what; });
  install_hook_tables();
  // Appended last, so that it runs first when a test ends (before the
  // result is printed).
  ::testing::UnitTest::GetInstance()->listeners().Append(new HookTableGuard);
  const int result = RUN_ALL_TESTS();
  // Leave without running the exit handlers: thread pools that workers
  // started may still be tearing down their threads' state, and the GUI
  // library must not be unloaded under them. The result is all ctest reads.
  std::fflush(nullptr);
  std::_Exit(result);
}
