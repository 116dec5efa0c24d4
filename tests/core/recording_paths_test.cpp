// The recording paths a work file keeps: its text fields are 256
// characters, blank-padded, and read back up to a NUL and without the
// blanks at their end. An export refuses a target the field would give back
// as another path (a name ending in a blank, a NUL) before it checks the
// length and before it lets the recording file written over itself pass; a
// recording with such a path is told at its open, naming only the exports
// it can use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/recording_model.h"
#include "core/recording_paths.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// The recording paths, format and layout as a test found them, put back
// after it.
class RecordingPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {recording_file_path, dat_file_path, plx_file_path, prf_file_path};
    saved_format_ = recording_format;
    saved_continuous_ = continuous_recording;
    dat_file_path.clear();
    plx_file_path.clear();
    prf_file_path.clear();
  }
  void TearDown() override {
    recording_file_path = saved_[0];
    dat_file_path = saved_[1];
    plx_file_path = saved_[2];
    prf_file_path = saved_[3];
    recording_format = saved_format_;
    continuous_recording = saved_continuous_;
  }
  std::vector<std::string> saved_;
  int32_t saved_format_ = 0;
  bool saved_continuous_ = true;
};

// A path of n characters: "/d/" and a name of 'n's ending in ".tsf".
std::string path_of(size_t n) { return "/d/" + std::string(n - 7, 'n') + ".tsf"; }

TEST_F(RecordingPathsTest, AnExportRefusesANameTheWorkFileWouldGiveBackAsAnotherFileBeforeAnyExemption) {
  const std::string nul_path = std::string("/d/x") + '\0' + "y.tsf";
  struct Case {
    const char* what;
    std::string recording, target;
    std::string refused;  // the whole reason ("" when taken)
  };
  const std::string blank_reason_tail =
      ". The file an export writes becomes the recording, and a work file keeps the path of its recording padded "
      "with blanks, which it drops when it reads the path back (it would name \"/d/x.tsf\", another file), so that "
      "its sort could not be saved and brought back. Nothing was written: choose a name that does not end in a "
      "blank.";
  const std::string long_reason = "The path " + path_of(257) +
                                  " is 257 characters long. The file an export writes becomes the recording, and a "
                                  "work file keeps the path of its recording in at most 256 characters, so that its "
                                  "sort could not be saved. Nothing was written: choose a path of 256 characters or "
                                  "less.";
  const std::vector<Case> cases = {
      {"a plain name", "/d/r.tsf", "/d/x.tsf", ""},
      {"a blank inside the name", "/d/r.tsf", "/d/x y.tsf", ""},
      {"a name ending in a blank", "/d/r.tsf", "/d/x.tsf ", "The name of \"/d/x.tsf \" ends in a blank" + blank_reason_tail},
      {"a name ending in two blanks", "/d/r.tsf", "/d/x.tsf  ",
       "The name of \"/d/x.tsf  \" ends in 2 blanks" + blank_reason_tail},
      {"the recording's name with a blank added", "/d/x.tsf", "/d/x.tsf ",
       "The name of \"/d/x.tsf \" ends in a blank" + blank_reason_tail},
      {"a NUL in the path", "/d/r.tsf", nul_path,
       "The path \"/d/x\\0y.tsf\" holds a NUL character. The file an export writes becomes the recording, and a work "
       "file keeps the path of its recording only up to a NUL (it would name \"/d/x\"), so that its sort could not "
       "be saved. Nothing was written: choose a name without it."},
      {"256 characters", "/d/r.tsf", path_of(256), ""},
      {"257 characters", "/d/r.tsf", path_of(257), long_reason},
      {"257 characters, the recording written over itself", path_of(257), path_of(257), ""},
      {"the long recording's name with a blank added", path_of(257), path_of(257) + " ",
       "The name of \"" + path_of(257) + " \" ends in a blank. The file an export writes becomes the recording, and a "
       "work file keeps the path of its recording padded with blanks, which it drops when it reads the path back "
       "(it would name \"" + path_of(257) + "\", another file), so that its sort could not be saved and brought back. "
       "Nothing was written: choose a name that does not end in a blank."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording_file_path = c.recording;
    EXPECT_EQ(export_path_refusal(c.target), c.refused);
  }
}

// The open of a recording whose path a work file cannot keep says so, with
// the exports this recording can use (the .tsf export only from a
// continuous recording, the .ntt and .nev exports only from a recording
// read in their format), and the state cannot be saved, for that reason.
TEST_F(RecordingPathsTest, TheOpenSaysWhyTheSortCannotBeSavedAndNamesTheExportsThisRecordingCanUse) {
  struct Case {
    const char* what;
    std::string path;
    int32_t format;
    bool continuous;
    std::string warning_part, reason;
  };
  const std::vector<Case> cases = {
      {"a .tsf at a long path", "/long" + path_of(258), format_tsf, true,
       "export the recording (Export > Sorted spike files: .tsf, .plx) to a path of 256 characters or less",
       "the path /long" + path_of(258) + " is longer than 256 characters"},
      {"a .ntt at a long path", "/long" + path_of(258), format_ntt, false,
       "export the recording (Export > Sorted spike files: .plx, .ntt) to a path of 256 characters or less",
       "the path /long" + path_of(258) + " is longer than 256 characters"},
      {"a .nev at a long path", "/long" + path_of(258), format_nev, false,
       "export the recording (Export > Sorted spike files: .plx, .nev) to a path of 256 characters or less",
       "the path /long" + path_of(258) + " is longer than 256 characters"},
      {"a spike-only .plx at a long path", "/long" + path_of(258), format_plx, false,
       "export the recording (Export > Sorted spike files: .plx) to a path of 256 characters or less",
       "the path /long" + path_of(258) + " is longer than 256 characters"},
      {"a .tsf whose name ends in a blank", "/d/x.tsf ", format_tsf, true,
       "The name of this recording's file ends in a blank:\n\"/d/x.tsf \"\nA work file keeps the path of its "
       "recording padded with blanks, which it drops when it reads the path back (it would name \"/d/x.tsf\"), so "
       "the sort of this recording cannot be saved (File > Save work file, the autosave, the state kept at exit) "
       "while the file has this name: rename it and open it again, or export the recording (Export > Sorted spike "
       "files: .tsf, .plx) to a name that does not end in a blank, which makes the file written the recording.",
       "the name of \"/d/x.tsf \" ends in a blank, which a work file drops (it would name \"/d/x.tsf\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording_file_path = c.path;
    recording_format = c.format;
    continuous_recording = c.continuous;
    const std::string warning = long_recording_path_warning();
    EXPECT_NE(warning.find(c.warning_part), std::string::npos) << warning;
    EXPECT_EQ(recording_path_not_kept_reason(), c.reason);
  }
  // A path the work file keeps: nothing to say.
  recording_file_path = path_of(256);
  EXPECT_EQ(long_recording_path_warning(), "");
  EXPECT_EQ(recording_path_not_kept_reason(), "");
  // A .plx read for the recording from a path ending in a blank is a saved
  // path too.
  plx_file_path = "/d/p.plx ";
  EXPECT_EQ(recording_path_not_kept().path, "/d/p.plx ");
  EXPECT_EQ(recording_path_not_kept().fault, SavedPathFault::ends_in_blank);
}

// The open refuses a file whose name the program's paths do not keep (the
// readers and a work file drop a blank at its end, and cut at a NUL), and
// opens any other, a long path too (said after the read).
TEST_F(RecordingPathsTest, TheOpenRefusesANameThePathsDoNotKeep) {
  EXPECT_EQ(open_path_refusal("/d/b.tsf"), "");
  EXPECT_EQ(open_path_refusal("/d/b c.tsf"), "");
  EXPECT_EQ(open_path_refusal("/long" + path_of(258)), "");
  EXPECT_EQ(open_path_refusal("/d/b.tsf "),
            "Cannot open \"/d/b.tsf \": its name ends in a blank. The program reads a recording, and a work file keeps "
            "its path, without the blanks at the end of the path (as \"/d/b.tsf\", another file), so that this file "
            "could not be read as itself nor its sort saved. Nothing was read: rename the file without the blank at "
            "its end and open it again.");
  EXPECT_EQ(open_path_refusal(std::string("/d/b") + '\0' + ".tsf"),
            "Cannot open \"/d/b\\0.tsf\": its path holds a NUL character. The program reads a recording, and a work "
            "file keeps its path, only up to a NUL (as \"/d/b\"), so that this file could not be read as itself nor "
            "its sort saved. Nothing was read.");
}

}  // namespace

