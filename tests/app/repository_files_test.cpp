// The files the program keeps in its program folder are never part of the
// repository: a fresh clone's File menu must not list a recording that does
// not exist, and running the program from the project folder (as run.sh
// does) must leave every tracked file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Output of a shell command run in the source folder; false when it could
// not be run or failed.
bool run_in_source(const std::string& command, std::string& out) {
  std::string full = "cd '" + std::string(BW_SOURCE_DIR) + "' && " + command + " 2>/dev/null";
  std::FILE* p = ::popen(full.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  out.clear();
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return ::pclose(p) == 0;
}

TEST(RepositoryFiles, ProgramFolderFilesAreNeitherTrackedNorPickedUp) {
  std::string out;
  if (!run_in_source("git rev-parse --is-inside-work-tree", out)) GTEST_SKIP() << "not a git checkout";
  const char* const written[] = {"bw.ufl", "bw_prefs.sav", "bw_parameters.sav", "bw_restart.sav",
                                 "bw_autorecover.sav", "bw_autorecover.tmp", ".bw_prefs.sav.123.abcdef.bwtmp"};
  for (const char* name : written) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(run_in_source(std::string("git ls-files -- '") + name + "'", out));
    EXPECT_EQ(out, "") << "tracked";
    EXPECT_TRUE(run_in_source(std::string("git check-ignore -q --no-index -- '") + name + "'", out)) << "not ignored";
  }
}

}  // namespace
