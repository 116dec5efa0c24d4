// The recent-file list: bw.ufl's exact layout and round trip, the
// move-to-front rule, the numbered File-menu items, reopening an entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "app/frame_menus.h"
#include "app/recent_files.h"
#include "core/recording_model.h"
#include "app/startup.h"

namespace fs = std::filesystem;

namespace {

// Each test runs against the program's own globals (program_folder, the list and its counts), so
// SetUp points them at a private folder and TearDown puts them back. Without that, bw.ufl would be
// written to the real program folder.
class RecentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests that run at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("bw_ufl_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    saved_folder_ = program_folder;
    program_folder = folder_.string();
    platform::set_front_end(&fe_);
    n_samples = 0;
  }
  void TearDown() override {
    // Fails a test that queued an answer for a message box which never opened.
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    // Cleared here because fe_ is destroyed with the fixture, and the platform would otherwise
    // keep a dangling pointer.
    platform::set_front_end(nullptr);
    program_folder = saved_folder_;
    n_recent_files = 0;
    fs::remove_all(folder_);
  }
  // A list of n paths "/rec/fK.tsf", entry 1 = f1, and a File menu showing it.
  void make_list(int n) {
    n_recent_files = n;
    // Slots count from 1. All ten are filled, blank past n, so no path from an earlier test stays
    // behind.
    for (int k = 1; k <= 10; ++k) recent_files[k] = recent_entry(k <= n ? "/rec/f" + std::to_string(k) + ".tsf" : "");
    std::vector<std::string> shown;
    for (int k = 1; k <= n; ++k) shown.push_back(recent_files[k]);
    platform::set_menu_bar({build_file_menu(shown)});
    // Kept equal to the items just built into the menu; the update tests start from a list and
    // menu that agree.
    n_recent_menu_items = n;
  }
  // Entries are padded with NULs to 256 characters, so the path is what stands before the first
  // NUL.
  std::string entry(int k) { return recent_files[k].substr(0, recent_files[k].find('\0')); }
  std::vector<std::string> file_menu_labels() {
    std::vector<std::string> v;
    auto menus = platform::menu_bar();
    for (const auto& it : menus.at(0).items) v.push_back(it.separator ? "-" : it.label);
    return v;
  }
  std::string ufl() { return (folder_ / "bw.ufl").string(); }

  fs::path folder_;
  std::string saved_folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(RecentFilesTest, FileLayoutAndRoundTrip) {
  make_list(3);
  ASSERT_TRUE(write_recent_file_list());
  // An 8-byte header and ten slots of 256 bytes: 8 + 10 * 256 = 2568, however many entries are in
  // use.
  ASSERT_EQ(fs::file_size(ufl()), 2568u);
  std::ifstream in(ufl(), std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two little-endian 32-bit integers, the slot count 10 and the entry count 3. The explicit
  // length 8 is needed because the literal holds NULs.
  EXPECT_EQ(b.substr(0, 8), std::string("\x0a\0\0\0\x03\0\0\0", 8));
  EXPECT_EQ(b.substr(8, 12), "/rec/f1.tsf" + std::string(1, '\0'));
  EXPECT_EQ(b.substr(8 + 256, 11), "/rec/f2.tsf");
  EXPECT_EQ(b.substr(8 + 3 * 256, 256), std::string(256, '\0'));  // unused slots written too

  // The list in memory is spoilt first, so the values checked below can only come from the file.
  n_recent_files = 0;
  recent_files[1] = "";
  read_recent_file_list();
  EXPECT_EQ(n_recent_files, 3);
  EXPECT_EQ(entry(1), "/rec/f1.tsf");
  EXPECT_EQ(entry(3), "/rec/f3.tsf");
  EXPECT_EQ(recent_files[1].size(), 256u);
}

TEST_F(RecentFilesTest, MissingShortAndOutOfRangeFiles) {
  read_recent_file_list();
  EXPECT_EQ(n_recent_files, 0);
  ASSERT_TRUE(fs::exists(ufl()));  // created empty
  EXPECT_EQ(fs::file_size(ufl()), 0u);

  struct Case {
    int32_t count;
    size_t bytes;
    int32_t expected;
  };
  // A count of 99 is capped at 10 and -4 becomes 0. A count of 5 in a 520-byte file gives the 2
  // entries that are wholly there, and 6 bytes cut the header short, giving 0.
  for (const Case& c : std::vector<Case>{{99, 2568, 10}, {-4, 2568, 0}, {5, 8 + 2 * 256, 2}, {5, 6, 0}}) {
    std::string b(2568, '\0');
    b[0] = 10;
    // The count goes in at byte 4, low byte first; the unsigned cast makes -4 come out as FC FF FF
    // FF.
    for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = char((uint32_t(c.count) >> (8 * i)) & 0xFF);
    b.resize(c.bytes);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the read.
    std::ofstream(ufl(), std::ios::binary | std::ios::trunc).write(b.data(), std::streamsize(b.size()));
    read_recent_file_list();
    EXPECT_EQ(n_recent_files, c.expected) << c.count << " " << c.bytes;
  }
}

// The list has a fixed size: a file that has grown past it (here by a
// megabyte) is read as far as the list goes; a folder of that name is
// reported and leaves the list empty.
TEST_F(RecentFilesTest, OnlyTheListsOwnSizeIsRead) {
  make_list(2);
  ASSERT_TRUE(write_recent_file_list());
  std::ofstream(ufl(), std::ios::binary | std::ios::app) << std::string(1 << 20, 'x');
  read_recent_file_list();
  EXPECT_EQ(n_recent_files, 2);
  EXPECT_EQ(entry(2), "/rec/f2.tsf");

  fs::remove(ufl());
  fs::create_directory(ufl());
  // Cleared so that the message found below comes from this read.
  platform::run_log_clear();
  read_recent_file_list();
  EXPECT_EQ(n_recent_files, 0);
  bool said = false;
  for (const auto& l : platform::run_log_lines()) said |= l.find("it is a folder, not a file") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST_F(RecentFilesTest, ReadingEntryFourOfSixMovesItToTheFront) {
  make_list(6);
  data_file_path = "/rec/f4.tsf";
  update_recent_file_list();
  EXPECT_EQ(n_recent_files, 6);
  std::vector<std::string> expected = {"/rec/f4.tsf", "/rec/f1.tsf", "/rec/f2.tsf",
                                       "/rec/f3.tsf", "/rec/f5.tsf", "/rec/f6.tsf"};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(entry(k), expected[size_t(k - 1)]);
  auto labels = file_menu_labels();
  // Nine fixed items and a separator take indexes 0 to 9, so entry k stands at index 9 + k.
  EXPECT_EQ(labels[10], "&1: /rec/f4.tsf");
  EXPECT_EQ(labels[11], "&2: /rec/f1.tsf");
  EXPECT_EQ(labels[15], "&6: /rec/f6.tsf");
  EXPECT_EQ(fs::file_size(ufl()), 2568u);
}

TEST_F(RecentFilesTest, ANewFileWithTenEntriesDropsTheLast) {
  make_list(10);
  data_file_path = "/rec/new.tsf";
  update_recent_file_list();
  EXPECT_EQ(n_recent_files, 10);
  EXPECT_EQ(entry(1), "/rec/new.tsf");
  EXPECT_EQ(entry(10), "/rec/f9.tsf");
  auto labels = file_menu_labels();
  // Ten leading items, ten entries, then the closing separator and Exit.
  EXPECT_EQ(labels.size(), 10u + 10u + 2u);  // no item inserted
  EXPECT_EQ(labels[19], "1&0: /rec/f9.tsf");
}

TEST_F(RecentFilesTest, ReadingEntryOneChangesNothing) {
  make_list(2);
  data_file_path = "/rec/f1.tsf";
  update_recent_file_list();
  // make_list writes no file, so one existing here would mean the update had saved the list.
  EXPECT_FALSE(fs::exists(ufl()));  // not rewritten
  EXPECT_EQ(entry(2), "/rec/f2.tsf");
}

TEST_F(RecentFilesTest, AFourthFileInsertsAnItemBeforeTheSeparator) {
  make_list(3);
  data_file_path = "/rec/new.tsf";
  update_recent_file_list();
  auto labels = file_menu_labels();
  std::vector<std::string> tail(labels.begin() + 9, labels.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"-", "&1: /rec/new.tsf", "&2: /rec/f1.tsf", "&3: /rec/f2.tsf",
                                             "&4: /rec/f3.tsf", "-", "E&xit"}));
  EXPECT_EQ(n_recent_menu_items, 4);
}

TEST_F(RecentFilesTest, AnEntryWhoseFileIsGoneSaysSo) {
  make_list(2);
  responder_.expect_message_box(platform::answer_ok, "Can't find file /rec/f2.tsf");
  open_recent_file(2);
  EXPECT_EQ(responder_.seen().at(0).caption, "Open file failed");
  EXPECT_EQ(entry(1), "/rec/f1.tsf");
}

// An entry is recognised as the open commands recognise a name: the
// extensions of the format table, in any case.
TEST_F(RecentFilesTest, AnEntryOfUnknownTypeIsRefused) {
  for (const char* name : {"notes.txt", "run.Tsv", "data.hd5"}) {
    std::string p = (folder_ / name).string();
    // The file must exist, or the missing-file message would be the one shown.
    std::ofstream(p) << "x";
    make_list(0);
    n_recent_files = 1;
    recent_files[1] = recent_entry(p);
    responder_.expect_message_box(platform::answer_ok, "Unrecognised file type");
    open_recent_file(1);
    EXPECT_TRUE(responder_.all_used()) << name;
  }
}

TEST_F(RecentFilesTest, WrapTextIntoLines) {
  std::vector<std::string> lines;
  // The break falls after a space, which stays on the line: "aaa bbb " fills the width of 8
  // exactly.
  EXPECT_EQ(wrap_text_into_lines("aaa bbb ccc", 8, lines, 256), 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"aaa bbb ", "ccc"}));
  // With no space to break at, the text is cut at the width: 50 / 10 = 5 lines.
  EXPECT_EQ(wrap_text_into_lines(std::string(50, 'x'), 10, lines, 256), 5);
  // The first line's 4 characters already pass the limit of 3, so the second is not made.
  EXPECT_EQ(wrap_text_into_lines("abcdefgh", 4, lines, 3), 1);  // stops once past the limit
}

}  // namespace
