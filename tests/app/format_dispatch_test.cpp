// Format dispatch: the format code from a file's name (the file name's
// extension only, in any case, for the open commands, the
// recent files and the restores), from the open dialog's filter, the
// file filters themselves, the extension helper and the dialog error texts.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/open_recording.h"
#include "core/recording_model.h"

namespace {

// The rule the recent files and the restores share with the open
// commands: only the file name's own extension decides, in any case;
// padding after the name is not part of it.
TEST(FormatDispatch, OnlyTheFileNameDecides) {
  struct Case {
    const char* path;
    int32_t code;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"/x.srf/run.nev", 11, "a dot in a folder name is not an extension"},
      {"/rec.ns1/probe.bin", 14, "the file's own extension wins"},
      {"/data/run.Srf", 1, "mixed case, as vendors' tools write it"},
      {"/data/CSC14.Ncs", 3, "a Neuralynx channel file"},
      {"/data/run.SRF", 1, "upper case"},
      {"/data/run.hd5", 0, "not an extension of the format table"},
      {"/data/run", 0, "no extension"},
      {"/data.ns5/run", 0, "no extension, dot in the folder"},
      {"/data/run.ns10", 0, "not an NSx extension"},
      {"/data/run.txt", 0, "unknown"},
      {"/data/run.tsf.bak", 0, "the last extension counts"},
      {"C:\\x.srf\\run.nev", 11, "backslash folders too"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_code_from_extension(c.path), c.code) << c.path << ": " << c.why;
  EXPECT_EQ(format_code_from_extension(std::string("/data/run.tsf") + std::string(3, '\0')), 7);
  EXPECT_EQ(format_code_from_extension("/data/run.tsf   "), 7);
}

// The open dialog: one of the 15 format filters decides, whatever the
// name (the reader then checks the file); under "All files" (16, or no
// filter reported) the file name's extension decides, in any case, and
// only the extensions the format table lists.
TEST(FormatDispatch, TheChosenFilterDecidesElseTheExtension) {
  struct Case {
    int32_t filter;
    const char* path;
    int32_t code;
  };
  for (const Case& c : std::vector<Case>{
           {5, "/d/a.nev", 5},        // Plexon filter, .nev name: read as Plexon
           {7, "/d/x.rhd", 7},        // an Intan file typed under "TSF format"
           {15, "/d/a.tsf", 15},
           {7, "/d/a.TSF", 7},
           {6, "/d/session.dat", 6},  // no known extension: the filter
           {3, "/d/noextension", 3},
           {12, "/d/probe.bin", 12},
           {1, "/d/run.Srf", 1},      // mixed case under a format filter: the filter
           {16, "/d/a.tsf", 7},       // All files: the name
           {16, "/d/a.TSF", 7},
           {16, "/d/run.Srf", 1},     // mixed case as well
           {16, "/d/Sample3.Ntt", 2},
           {16, "/d/data.hd5", 0},    // listed by the HDF5 filter, not recognised by name
           {16, "/d/data.hdf5", 9},
           {16, "/d/data.HDF5", 9},
           {16, "/d/data.Hdf5", 9},
           {16, "/d/data.Hd5", 0},
           {16, "/d/data.h5", 9},
           {16, "/d/data.H5", 9},
           {16, "/d/a.NWB", 10},
           {16, "/d/a.ns6", 12},
           {16, "/d/a.NS9", 12},
           {16, "/d/a.ns10", 0},
           {16, "/rec.ns1/probe.bin", 14},  // a folder name never decides
           {16, "C:\\x.srf\\run.nev", 11},
           {16, "/d/a.dat", 0},
           {16, "/d/noextension", 0},
           {0, "/d/a.ns6", 12},       // no filter reported: the name
           {17, "/d/a.plx", 5},
       })
    EXPECT_EQ(format_code_for_dialog_choice(c.filter, c.path), c.code) << c.filter << " " << c.path;
}

// The command line and "All files": every extension of the table in any
// spelling of its letters; nothing else.
TEST(FormatDispatch, OpenCommandsKnowEveryExtensionInAnyCase) {
  struct Case {
    const char* ext;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {".srf", 1},  {".ntt", 2},  {".ncs", 3},  {".prf", 4},  {".plx", 5},  {".xml", 6},  {".tsf", 7},
      {".mcd", 8},  {".hdf5", 9}, {".h5", 9},   {".nwb", 10}, {".nev", 11}, {".ns1", 12}, {".ns2", 12},
      {".ns3", 12}, {".ns4", 12}, {".ns5", 12}, {".ns6", 12}, {".ns7", 12}, {".ns8", 12}, {".ns9", 12},
      {".rhd", 13}, {".bin", 14}, {".pl2", 15},
  };
  for (const auto& c : cases) {
    const std::string lower = std::string("/data/run") + c.ext;
    std::string upper = lower, first = lower, alternate = lower;
    for (size_t i = 9; i < upper.size(); ++i) {
      upper[i] = char(std::toupper(upper[i]));
      if (i % 2 == 0) alternate[i] = upper[i];  // ".nS5", ".hDf5"
    }
    first[10] = char(std::toupper(first[10]));  // ".Ncs"
    for (const std::string& name : {lower, upper, first, alternate})
      EXPECT_EQ(format_code_from_extension(name), c.code) << name;
    EXPECT_EQ(format_code_from_extension(first + "   "), c.code) << "blank-padded";
  }
  EXPECT_EQ(format_code_from_extension("/data/run.hd5"), 0);
  EXPECT_EQ(format_code_from_extension("/data/run.HD5"), 0);
  EXPECT_EQ(format_code_from_extension("/data/run.Ns10"), 0);
  EXPECT_EQ(format_code_from_extension("/x.srf/run"), 0);
  const std::string saved_path = data_file_path;
  const int32_t saved_format = recording_format;
  data_file_path = "/x.plx/run.Nev";
  recording_format = 5;
  recording_format_from_extension();
  EXPECT_EQ(recording_format, 11);
  data_file_path = "/x.plx/run.Txt";
  recording_format_from_extension();
  EXPECT_EQ(recording_format, 0);
  data_file_path = saved_path;
  recording_format = saved_format;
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
