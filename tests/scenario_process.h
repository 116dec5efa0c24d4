// Runs a script through the scenario runner (the whole program, headless)
// in a process of its own, for tests that drive the program as a user does.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Writes the script as out/NAME.scn and runs it with out as the output
// folder and out/program as the program folder; output receives what the
// runner prints. Returns the runner's exit code (-1 when it did not run).
inline int run_scenario_script(const std::filesystem::path& out, const std::string& name, const std::string& script,
                               std::string& output) {
  const std::filesystem::path scn = out / (name + ".scn");
  std::ofstream(scn) << script;
  const std::string cmd = std::string("QT_QPA_PLATFORM=offscreen '") + BW_SCENARIO_EXE + "' '" + scn.string() +
                          "' --out '" + out.string() + "' --program-folder '" + (out / "program").string() +
                          "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
