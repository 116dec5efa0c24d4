// Channel mask file: its line layout, its name beside the recording, and
// the question that guards it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/mask_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/recording_model.h"

namespace {

std::string read_text(const std::string& path) {
  // Binary mode keeps the CR LF pairs as they stand in the file, which the layout checks compare
  // byte for byte. A file that cannot be opened reads as an empty string.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class MaskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    // One folder per test and process: ctest runs the tests of this file
    // side by side, each alone and all of them in one process.
    dir_ = std::filesystem::temp_directory_path() / ("bw_mask_test_" + std::to_string(::getpid())) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The masks are globals indexed from 1, so a mask set by one test would otherwise reach the
    // next one run in the same process.
    for (int c = 1; c <= max_channels; ++c) channel_masked[c] = false;
  }
  void TearDown() override {
    // An expected question that was never asked fails the test here.
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    n_channels = 0;
    std::error_code ec;
    // The parent is the folder named by the process id, so the whole of it goes; the next test's
    // SetUp creates it again. With the error code, a failed removal does not throw.
    std::filesystem::remove_all(dir_.parent_path(), ec);
  }
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  std::filesystem::path dir_;
};

TEST_F(MaskFileTest, NamesBesideTheRecording) {
  struct Case { const char* recording; const char* mask; } cases[] = {
      {"/data/rec.ns5", "/data/rec.msk"},
      {"/data/rec.v2.tsf", "/data/rec.v2.msk"},
      {"/data.d/rec", "/data.d/rec.msk"},     // a dot in a folder is no extension
      {"/data/rec.msk", "/data/rec.msk.msk"}, // never the recording itself
  };
  for (auto& c : cases) EXPECT_EQ(mask_file_name(c.recording), c.mask) << c.recording;
}

TEST_F(MaskFileTest, WrittenOnYesWithOneLinePerChannel) {
  n_channels = 3;
  channel_masked[2] = true;
  recording_file_path = (dir_ / "rec.tsf").string();
  responder_.expect_message_box(platform::answer_yes, "Save/replace mask file (.msk)?");
  ASSERT_TRUE(save_mask_file());
  EXPECT_EQ(read_text((dir_ / "rec.msk").string()), "     1 F\r\n     2 T\r\n     3 F\r\n");

  // The mask must differ from what the file says, or a file written in spite of the No would look
  // the same.
  channel_masked[2] = false;
  responder_.expect_message_box(platform::answer_no, "Channel masks have changed");
  EXPECT_FALSE(save_mask_file());
  EXPECT_EQ(read_text((dir_ / "rec.msk").string()), "     1 F\r\n     2 T\r\n     3 F\r\n") << "No leaves the file";

  n_channels = 4096;
  // Each line takes 10 characters: the number right-aligned in 6, a blank, the letter, CR and LF.
  // Channel 4096 therefore starts at 4095 * 10 = 40950, and its line ends the text.
  EXPECT_EQ(mask_file_text().substr(4095 * 10), "  4096 F\r\n");
}

TEST_F(MaskFileTest, FailedWriteIsToldWithItsReason) {
  n_channels = 2;
  // SetUp creates only dir_, so the folder named here does not exist and the write fails.
  recording_file_path = (dir_ / "no such folder" / "rec.tsf").string();
  responder_.expect_message_box(platform::answer_yes, "Save/replace mask file (.msk)?");
  responder_.expect_message_box(platform::answer_ok, "Could not write the mask file");
  EXPECT_FALSE(save_mask_file());
  bool reason = false;
  for (auto& s : responder_.seen())
    if (s.caption == "Error" && s.text.find("No such file or directory") != std::string::npos) reason = true;
  EXPECT_TRUE(reason);
}

}  // namespace
