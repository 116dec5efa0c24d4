// The streaming file writer: complete-or-absent files, the old file kept on
// every failure, no temporaries left behind, and a killed writer's
// temporary removed at the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "platform/file_writer.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bw_writer_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    platform::set_write_failure_after_bytes_for_tests(-1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FileWriterTest, StreamsSmallAndLargePiecesIntoExactlyTheseBytes) {
  // Pieces below, at and above the buffer's size, so the buffered and the
  // direct paths meet at every kind of boundary; and runs of pieces that
  // fill the buffer while it grows from its first size (64 kB) to its
  // largest (1 MB) in steps.
  const std::vector<std::vector<std::size_t>> runs = {
      {1u, 3u, 4096u, 600000u, 1u, 1048576u, 5u, 3000000u, 17u},
      {65535u, 1u, 1u, 65535u, 70000u, 300000u, 131072u, 600000u, 524288u, 9u, 1048575u, 2u},
  };
  std::mt19937 rng(7);
  for (const std::vector<std::size_t>& pieces : runs) {
    std::string expected;
    platform::FileWriter w;
    ASSERT_TRUE(w.open((dir_ / "out.bin").string())) << w.error();
    for (std::size_t n : pieces) {
      std::string piece(n, '\0');
      for (auto& c : piece) c = char(rng());
      expected += piece;
      ASSERT_TRUE(w.write(piece));
    }
    ASSERT_TRUE(w.commit()) << w.error();
    EXPECT_EQ(w.bytes_written(), expected.size());
    EXPECT_EQ(read_all(dir_ / "out.bin"), expected);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"out.bin"});
  }
}

TEST_F(FileWriterTest, ReplacesAnOldFileAndKeepsItsPermissions) {
  put(dir_ / "settings.sav", "old contents");
  ::chmod((dir_ / "settings.sav").c_str(), 0640);
  std::string error;
  ASSERT_TRUE(platform::write_file((dir_ / "settings.sav").string(), "new", error)) << error;
  EXPECT_EQ(read_all(dir_ / "settings.sav"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "settings.sav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"settings.sav"});
}

TEST_F(FileWriterTest, EveryFailureKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    std::int64_t fail_after;  // bytes the "disk" takes; -1 none
    bool abandon;
  };
  const Case cases[] = {
      {"disk full at the first byte", 0, false},
      {"disk full inside the buffer's flush", 1000, false},
      {"disk full inside a large block", 2500000, false},
      {"abandoned after writing", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(dir_ / "work.wrk", "the good old file");
    platform::set_write_failure_after_bytes_for_tests(c.fail_after);
    {
      platform::FileWriter w;
      ASSERT_TRUE(w.open((dir_ / "work.wrk").string()));
      std::string block(3000000, 'x');
      w.write(block.data(), 10);
      w.write(block);
      if (c.abandon) {
        w.abandon();
      } else {
        EXPECT_FALSE(w.commit());
        EXPECT_NE(w.error().find("No space left on device"), std::string::npos) << w.error();
      }
    }
    platform::set_write_failure_after_bytes_for_tests(-1);
    EXPECT_EQ(read_all(dir_ / "work.wrk"), "the good old file");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"work.wrk"});
  }
  // A writer dropped without commit removes its temporary too.
  {
    platform::FileWriter w;
    ASSERT_TRUE(w.open((dir_ / "work.wrk").string()));
    w.write("half");
  }
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"work.wrk"});
}

TEST_F(FileWriterTest, AMissingFolderIsRefusedWithItsReason) {
  platform::FileWriter w;
  EXPECT_FALSE(w.open((dir_ / "no such folder" / "x.wrk").string()));
  EXPECT_NE(w.error().find("Cannot create a file in"), std::string::npos) << w.error();
  EXPECT_NE(w.error().find("No such file or directory"), std::string::npos) << w.error();
  EXPECT_FALSE(w.write("x"));
  EXPECT_FALSE(w.commit());
  std::string error;
  EXPECT_FALSE(platform::write_file((dir_ / "no such folder" / "x.wrk").string(), "x", error));
  EXPECT_FALSE(error.empty());
}

TEST_F(FileWriterTest, AKilledWriterLeavesTheOldFileAndItsTemporaryIsRemovedLater) {
  const fs::path target = dir_ / "bw_autorecover.sav";
  const std::string old_bytes(100000, 'o');
  put(target, old_bytes);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child streams a large new file and is killed in the middle.
    platform::FileWriter w;
    if (!w.open(target.string())) ::_exit(2);
    std::string block(4 << 20, 'n');
    w.write(block);
    w.write(block);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    for (;;) {
      w.write(block);
      ::usleep(1000);
    }
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(read_all(target), old_bytes);
  auto names = names_in(dir_);
  ASSERT_EQ(names.size(), 2u);
  std::string temporary = names[0] == "bw_autorecover.sav" ? names[1] : names[0];
  EXPECT_TRUE(platform::is_writer_temporary_name(temporary)) << temporary;
  EXPECT_GT(fs::file_size(dir_ / temporary), 0u);

  // Next start: the dead writer's temporary goes; a live one (this
  // process's own) and other files stay.
  platform::FileWriter live;
  ASSERT_TRUE(live.open((dir_ / "other.sav").string()));
  put(dir_ / ".hidden.bwtmp", "not a writer's name");
  EXPECT_EQ(platform::remove_leftover_temporaries(dir_.string()), 1);
  EXPECT_FALSE(fs::exists(dir_ / temporary));
  EXPECT_TRUE(fs::exists(live.temporary_path()));
  EXPECT_TRUE(fs::exists(dir_ / ".hidden.bwtmp"));
  EXPECT_EQ(read_all(target), old_bytes);
}

// A save of a work file in the user's folder that was killed left its
// temporary there: the next save of that file removes it, and only what is
// surely a dead writer's temporary of that very file.
TEST_F(FileWriterTest, TheNextSaveOfAFileRemovesItsDeadWritersTemporaries) {
  const fs::path target = dir_ / "session.wrk";
  put(target, "old");
  // 2147483646 is above any process id of this system: no such writer runs.
  const std::string dead = ".session.wrk.2147483646.Ab12Cd.bwtmp";
  const auto age = [&](const std::string& name, int seconds_ago) {
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  };
  struct Leftover {
    const char* name;
    int seconds_ago;
    bool removed;
  };
  const std::string live_pid = std::to_string(::getppid());
  const Leftover leftovers[] = {
      {".session.wrk.2147483646.Ab12Cd.bwtmp", 3600, true},   // the dead writer's, an hour old
      {".session.wrk.2147483645.Zz99Yy.bwtmp", 600, true},    // another dead one
      {".session.wrk.2147483644.Qq11Rr.bwtmp", 5, false},     // written moments ago: may be another computer's
      {".other.wrk.2147483646.Ab12Cd.bwtmp", 3600, false},    // another file's
      {".session.wrk.2147483646.Ab12Cd.tmp", 3600, false},    // not our pattern
      {".session.wrk.x.2147483646.Ab12Cd.bwtmp", 3600, false},  // a file named session.wrk.x
      {"session.wrk.2147483646.Ab12Cd.bwtmp", 3600, false},   // not hidden: not ours
  };
  for (const Leftover& l : leftovers) {
    put(dir_ / l.name, "left over");
    age(l.name, l.seconds_ago);
  }
  // A running process's temporary (the parent of this test) and a link
  // with the dead writer's pattern stay too.
  const std::string running = ".session.wrk." + live_pid + ".Ab12Cd.bwtmp";
  put(dir_ / running, "in the middle of a save");
  age(running, 3600);
  fs::create_symlink(target, dir_ / ".session.wrk.2147483643.Lk00Lk.bwtmp");
  std::string error;
  ASSERT_TRUE(platform::write_file(target.string(), "new", error)) << error;
  EXPECT_EQ(read_all(target), "new");
  for (const Leftover& l : leftovers) EXPECT_EQ(fs::exists(dir_ / l.name), !l.removed) << l.name;
  EXPECT_TRUE(fs::exists(dir_ / running));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".session.wrk.2147483643.Lk00Lk.bwtmp"));
  EXPECT_FALSE(fs::exists(dir_ / dead));
}

TEST_F(FileWriterTest, FinishedFilesAreRenamedOnlyByCommit) {
  // Several files written to completion, none in place until each is
  // committed; the ones abandoned instead leave their old file and no
  // temporary.
  put(dir_ / "a.txt", "old a");
  put(dir_ / "b.txt", "old b");
  platform::FileWriter a, b;
  ASSERT_TRUE(a.open((dir_ / "a.txt").string()));
  ASSERT_TRUE(b.open((dir_ / "b.txt").string()));
  ASSERT_TRUE(a.write("new a"));
  ASSERT_TRUE(b.write("new b"));
  ASSERT_TRUE(a.finish());
  ASSERT_TRUE(b.finish());
  EXPECT_TRUE(a.finished());
  EXPECT_EQ(read_all(dir_ / "a.txt"), "old a");
  EXPECT_EQ(names_in(dir_).size(), 4u) << "two finished temporaries beside the two targets";
  EXPECT_FALSE(a.write("more")) << "a finished file takes no more bytes";
  ASSERT_TRUE(a.commit());
  b.abandon();
  EXPECT_EQ(read_all(dir_ / "a.txt"), "new a");
  EXPECT_EQ(read_all(dir_ / "b.txt"), "old b");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.txt", "b.txt"}));
  {
    platform::FileWriter c;
    ASSERT_TRUE(c.open((dir_ / "c.txt").string()));
    ASSERT_TRUE(c.write("c"));
    ASSERT_TRUE(c.finish());
  }  // destroyed finished but not committed
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(FileWriterNames, TemporaryNamesAreRecognisedExactly) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".bw_prefs.sav.1234.aB3xYz.bwtmp", true},
      {".a.b.c.wrk.99.zzzzzz.bwtmp", true},
      {"bw_prefs.sav.1234.aB3xYz.bwtmp", false},  // no leading dot
      {".bw_prefs.sav.12a4.aB3xYz.bwtmp", false},  // pid not a number
      {".bw_prefs.sav.1234.aB3xY.bwtmp", false},   // tag of 5
      {".bw_prefs.sav.1234.aB3xYz.tmp", false},
      {"bw_autorecover.tmp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::is_writer_temporary_name(c.name), c.temporary) << c.name;
}

}  // namespace
