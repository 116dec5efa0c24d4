// A scenario step that acts on a greyed control: a control greyed while its
// dialog is busy (a worker runs under it) is waited for, as a person waits
// for the worker to hand it back; one greyed while its dialog is not busy
// fails the step at once. The whole program runs through the scenario
// runner, on the sorted demo recording in Review > Realign (dialog 119):
// "Realign all templates" (1081) greys the dialog's controls, OK (1)
// among them, and makes it busy until its worker has ended; the worker
// waits for the sorting state, which the script holds and lets go two
// seconds after the press on OK has begun.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenario_process.h"

namespace fs = std::filesystem;

namespace {

const char* const open_realign = R"(write-demo sorted.tsf sorted
menu File "Open a recording file"
file sorted.tsf 7
dialog 111
wait-idle
press 1
menu Review Realign
dialog 119
)";

struct Case {
  const char* name;
  const char* steps;   // after the realign dialog has opened
  int exit_code;
  const char* output;  // a line the runner prints
};

TEST(GreyedControl, WaitedForWhileItsDialogIsBusyRefusedAtOnceOtherwise) {
  const Case cases[] = {
      // While the state is held, OK stays greyed under the waiting worker.
      {"held", R"(hold-state
press 1081
wait-enabled 1 1
)",
       1, "SCENARIO FAILED: line 11 (wait-enabled): control 1 stays disabled"},
      // OK greyed by the running worker: the press waits for it and closes
      // the dialog; Exit is then reached from the menu bar.
      {"busy", R"(hold-state
press 1081
release-state-later 2000
press 1
menu File Exit
answer no
)",
       0, "DIALOG ACTION press 1"},
      // Undo (1093) is greyed while nothing can be undone, the dialog not
      // busy: the press fails at once.
      {"free", R"(press 1093
press 1
menu File Exit
answer no
)",
       1, "SCENARIO FAILED: line 9 (press): control 1093 is disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out =
        fs::temp_directory_path() / ("bw_greyed_control_" + std::string(c.name) + "_" + std::to_string(::getpid()));
    fs::remove_all(out);
    fs::create_directories(out / "program");
    std::string output;
    EXPECT_EQ(run_scenario_script(out, c.name, std::string(open_realign) + c.steps, output), c.exit_code) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    fs::remove_all(out);
  }
}

}  // namespace
