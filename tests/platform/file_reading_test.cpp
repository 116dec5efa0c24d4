// Reading files with a reason for every refusal: what file_read_problem says
// for each kind of path, and read_file_head reading no further than asked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Fills a scratch folder with one entry per kind of path, then checks for each that the query and
// the actual read agree on the reason, an empty one meaning success.
TEST(FileReading, EveryRefusalHasItsReason) {
  fs::path dir = fs::temp_directory_path() / ("bw_file_reading_" + std::to_string(::getpid()));
  // Process ids recur, so an interrupted run may have left this folder behind.
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.ns5");
  std::ofstream(dir / "ten.bin", std::ios::binary) << "0123456789";
  std::ofstream(dir / "empty.bin", std::ios::binary);
  // Reading /dev/zero never reaches an end, so the refusal must come from the link's target, not
  // its name.
  fs::create_symlink("/dev/zero", dir / "zero.ns5");
  std::ofstream(dir / "locked.bin", std::ios::binary) << "x";
  ::chmod((dir / "locked.bin").c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads a file without permissions

  struct Case {
    const char* name;
    std::string problem;
    // An upper limit, not a required length: 100 on the ten-byte file still succeeds with ten
    // bytes.
    size_t max_bytes;
    std::string head;
  } cases[] = {
      {"ten.bin", "", 4, "0123"},
      {"ten.bin", "", 100, "0123456789"},
      {"empty.bin", "", 8, ""},
      {"missing.ns5", "No such file or directory", 8, ""},
      {"folder.ns5", "it is a folder, not a file", 8, ""},
      {"zero.ns5", "it is not a regular file", 8, ""},
      {"locked.bin", root ? "" : "Permission denied", 8, root ? "x" : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir / c.name).string();
    EXPECT_EQ(platform::file_read_problem(path), c.problem);
    // Old contents must go even on refusal, where the expected head is empty.
    std::vector<uint8_t> bytes{1, 2, 3};
    // Success must clear this too.
    std::string error = "stale";
    EXPECT_EQ(platform::read_file_head(path, c.max_bytes, bytes, error), c.problem.empty());
    EXPECT_EQ(error, c.problem);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.head);
  }
  fs::remove_all(dir);
}

}  // namespace
