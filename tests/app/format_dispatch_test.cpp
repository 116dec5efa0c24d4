// Format dispatch: the format code from a file's name (the file name's
// extension only, any case), from the open dialog's filter, the file
// filters themselves, the extension helper and the dialog error texts.
#include <gtest/gtest.h>

#include <vector>

#include "app/open_recording.h"
#include "core/recording_model.h"

namespace {

TEST(FormatDispatch, EveryExtensionGivesItsCode) {
  struct Case {
    const char* ext;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {".srf", 1},  {".ntt", 2},  {".ncs", 3},  {".prf", 4},  {".plx", 5},  {".xml", 6},  {".tsf", 7},
      {".mcd", 8},  {".hdf5", 9}, {".h5", 9},   {".hd5", 9},  {".nwb", 10}, {".nev", 11}, {".ns1", 12},
      {".ns2", 12}, {".ns3", 12}, {".ns4", 12}, {".ns5", 12}, {".ns6", 12}, {".ns7", 12}, {".ns8", 12},
      {".ns9", 12}, {".rhd", 13}, {".bin", 14}, {".pl2", 15},
  };
  for (const auto& c : cases) {
    std::string lower = std::string("/data/run") + c.ext;
    std::string upper = lower;
    for (size_t i = 9; i < upper.size(); ++i) upper[i] = char(std::toupper(upper[i]));
    EXPECT_EQ(format_code_from_name(lower), c.code) << lower;
    EXPECT_EQ(format_code_from_name(upper), c.code) << upper;
  }
}

TEST(FormatDispatch, OnlyTheFileNameDecides) {
  struct Case {
    const char* path;
    int32_t code;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"/x.srf/run.nev", 11, "a dot in a folder name is not an extension"},
      {"/rec.ns1/probe.bin", 14, "the file's own extension wins"},
      {"/data/run.Srf", 1, "mixed case is recognised"},
      {"/data/run", 0, "no extension"},
      {"/data.ns5/run", 0, "no extension, dot in the folder"},
      {"/data/run.ns10", 0, "not an NSx extension"},
      {"/data/run.txt", 0, "unknown"},
      {"/data/run.tsf.bak", 0, "the last extension counts"},
      {"C:\\x.srf\\run.nev", 11, "backslash folders too"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_code_from_name(c.path), c.code) << c.path << ": " << c.why;
  EXPECT_EQ(format_code_from_name(std::string("/data/run.tsf") + std::string(3, '\0')), 7);
  EXPECT_EQ(format_code_from_name("/data/run.tsf   "), 7);
}

// A name whose extension names a format is read by that format's reader
// whatever filter was showing; the filter decides for other names.
TEST(FormatDispatch, TheExtensionDecidesOverTheChosenFilter) {
  struct Case {
    int32_t filter;
    const char* path;
    int32_t code;
  };
  for (const Case& c : std::vector<Case>{
           {7, "/d/x.rhd", 13},    // an Intan file typed under "TSF format"
           {5, "/d/a.nev", 11},    // Plexon filter, .nev name
           {15, "/d/a.tsf", 7},
           {7, "/d/a.TSF", 7},     // its own filter, any case
           {16, "/d/a.tsf", 7},    // All files: the name
           {16, "/d/a.dat", 0},    // All files and no known extension
           {6, "/d/session.dat", 6},  // no known extension: the filter
           {3, "/d/noextension", 3},
           {0, "/d/a.ns6", 12},
       })
    EXPECT_EQ(format_code_for_dialog_choice(c.filter, c.path), c.code) << c.filter << " " << c.path;
}

TEST(FormatDispatch, FiltersInCodeOrderThenAllFiles) {
  auto f = recording_file_filters();
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f[0].label, "Duva files(*.SRF)");
  EXPECT_EQ(f[6].label, "TSF format (*.TSF)");
  EXPECT_EQ(f[11].label, "Blackrock extended(*.NSx)");
  EXPECT_EQ(f[11].patterns, "*.ns1;*.ns2;*.ns3;*.ns4;*.ns5;*.ns6;*.ns7;*.ns8;*.ns9;");
  EXPECT_EQ(f[14].label, "Plexon PL2 (*.PL2)");
  EXPECT_EQ(f[15].label, "All files(*.*)");
  EXPECT_EQ(f[15].patterns, "*.*");
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(recording_format_table()[i].code, int32_t(i) + 1);
}

TEST(FormatDispatch, ReplaceExtensionLooksAtTheFileNameOnly) {
  struct Case {
    const char* name;
    const char* ext;
    int32_t n;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/rec/a.ns6", ".msk", 4, "/rec/a.msk"},
      {"/my.data/file", ".wrk", 4, "/my.data/file.wrk"},  // never cut at the folder's dot
      {"C:\\my.data\\file", ".wrk", 4, "C:\\my.data\\file.wrk"},
      {"/rec/a.b.ns6", ".cfg", 4, "/rec/a.b.cfg"},
      {"/rec/a.ns6", ".wrk", 0, "/rec/a"},
      {"/rec/a.ns6", ".hdf5", 3, "/rec/a.hd"},
      {"a", ".x", 2, "a.x"},
  };
  for (const auto& c : cases) {
    std::string s = c.name;
    replace_extension(s, c.ext, c.n);
    EXPECT_EQ(s, c.expected) << c.name;
  }
  EXPECT_EQ(replace_file_extension("/r/x.tsf", ".msk"), "/r/x.msk");
}

TEST(FormatDispatch, FileDialogErrorTexts) {
  EXPECT_EQ(file_dialog_error_text(0x3002), "A filename is invalid.");
  EXPECT_EQ(file_dialog_error_text(1),
            "The lStructSize member of a structure for the corresponding common dialog box is invalid.");
  EXPECT_EQ(file_dialog_error_text(12), "Unknown error number");
  for (int32_t c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x3001, 0x3002, 0x3003})
    EXPECT_LE(file_dialog_error_text(c).size(), 210u) << c;
  int32_t code = 0;
  report_file_dialog_error(code);  // nothing shown for 0
  EXPECT_EQ(code, 0);
}

}  // namespace
