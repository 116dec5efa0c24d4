// The paths a work file keeps of its recording, 256 characters each, and
// the electrode configuration a .plx export leaves beside its file: driven
// by the scenario runner as a user would. A recording whose path is longer
// is said at its open, an export refuses to make such a path the recording
// (256 characters are taken, 257 refused with nothing written), the Exit
// box offers only what can keep the sort, a .plx, .dat or .prf read before
// never stands in the way of the state of another file, and a .plx export
// writes the configuration its read looks for, so that the state resumes
// on the same channels.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "saved_runs.h"

namespace {

using namespace saved_runs;
using RecordingPaths = SavedRuns;
using NewPlexonFile = SavedRuns;
using PlexonCopy = SavedRuns;

const fs::path corpus = fs::path(BW_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
const fs::path prf_fixture = corpus / "prf_reader" / "epochs0.prf";
const fs::path nev_fixture = corpus / "nev_reader" / "small";

// A path of exactly `length` characters under base ending in `tail`
// (".tsf", "/demo.tsf"), through folders of 100 characters; its folder is
// made.
std::string path_of_length(const fs::path& base, size_t length, const std::string& tail) {
  std::string p = base.string() + "/";
  while (length > p.size() + tail.size() + 150) p += std::string(100, 'd') + "/";
  const size_t fill = length - p.size() - tail.size();
  p += std::string(fill, 'n') + tail;
  fs::create_directories(fs::path(p).parent_path());
  return p;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Neuroscope recording (rec.xml, rec.dat) of four channels, 2 s at
// 20 kHz, with noise and the spikes of two units (on file channels 1 and 3,
// each seen smaller on the next), and a configuration beside it whose map
// is not the identity: file channels 1, 2, 3, 4 are channels 3, 1, 4, 2.
constexpr const char* permuted_cfg = "perm\n1 3 0 100\n2 1 0 0\n3 4 0 150\n4 2 0 50\n";
void write_neuroscope(const fs::path& folder, const std::string& stem) {
  constexpr int channels = 4, samples = 40000;
  std::ofstream(folder / (stem + ".xml")) << "<?xml version='1.0'?>\n<parameters>\n <acquisitionSystem>\n"
                                             "  <nBits>16</nBits>\n  <nChannels>4</nChannels>\n"
                                             "  <samplingRate>20000</samplingRate>\n  <voltageRange>20</voltageRange>\n"
                                             "  <amplification>1000</amplification>\n </acquisitionSystem>\n</parameters>\n";
  std::vector<int16_t> data(size_t(channels) * samples);
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = (seed * 1103515245u + 12345u) & 0x7fffffffu); };
  for (auto& v : data) v = int16_t(int(next() % 61) - 30);
  const int shape[16] = {-60, -300, -800, -1200, -900, -400, -50, 150, 300, 380, 400, 360, 280, 180, 90, 30};
  int k = 0;
  for (int t = 500; t < samples - 40; t += 300 + int(next() % 200), ++k) {
    const int c = k % 2 == 0 ? 0 : 2;
    const double a = k % 2 == 0 ? 1.0 : 0.6;
    for (int j = 0; j < 16; ++j) {
      data[size_t(t + j) * channels + size_t(c)] += int16_t(shape[j] * a);
      data[size_t(t + j) * channels + size_t(c + 1)] += int16_t(shape[j] * a * 0.3);
    }
  }
  std::ofstream(folder / (stem + ".dat"), std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(int16_t)));
  std::ofstream(folder / (stem + ".cfg")) << permuted_cfg;
}

// Script lines.
const std::string said_long = "answer ok \"until the file has a shorter path\"\n";
std::string open_file(const std::string& path, int filter, const std::string& after = "") {
  return "menu File \"Open a recording file\"\nfile " + path + " " + std::to_string(filter) + "\n" + after +
         "dialog 111\nwait-idle\npress 1\n";
}
std::string open_another(const std::string& path, int filter, const std::string& after = "") {
  return "menu File \"Open a recording file\"\nanswer yes \"Are you sure\"\nfile " + path + " " +
         std::to_string(filter) + "\n" + after + "dialog 111\nwait-idle\npress 1\n";
}
std::string save_work_file(const std::string& path) {
  return "menu File \"Save work file\"\nfile " + path + "\nanswer ok \"Work saved in file\"\n";
}
// The export dialog with a format chosen and its Save As pressed; `asked`
// answers what comes before the file dialog, `after` what comes after it.
std::string export_to(int entry, const std::string& path, const std::string& asked, const std::string& after) {
  return "menu Export \"Sorted spike files\"\ndialog 130\nset 1072 0\nset 1108 0\nselect 1018 " +
         std::to_string(entry) + "\npress 1014\n" + asked + "file " + path + " 1\n" + after + "wait-idle\npress 1\n";
}
const std::string new_plexon = "answer ok \"Creating new Plexon file\"\n";
const std::string refused = "answer ok \"Nothing was written: choose a path of 256 characters or less\"\n";
const std::string resume = "start\nanswer yes \"Resume previous state?\"\ndialog 111\nwait-log \"Resumption was successful\"\n"
                           "wait-idle\npress 1\n";
const std::string save_at_exit = "menu File Exit\nanswer yes \"Save program state for next time?\"\n";
const std::string recalculate = "menu Review \"Recalculate templates\"\nanswer ok \"Templates recalculated\"\n";

// A recording at a path of 264 characters: the open says that its sort
// cannot be saved, and the Exit box, when the state could not be kept,
// offers the export that keeps it (not Save work file, which cannot). Each
// export that makes its file the recording (.tsf, a new .plx, .ntt, .nev)
// refuses a path of 257 characters and writes nothing; one of 256 is taken,
// and the state saved with it resumes with the same clusters.
TEST_F(RecordingPaths, ALongPathIsSaidAtTheOpenAndAnExportTakes256CharactersNot257) {
  const std::string demo = path_of_length(out_ / "long", 264, "/demo.tsf");
  auto at = [&](size_t n, const std::string& ext) { return path_of_length(out_ / "exports", n, ext); };
  fs::copy_file(nev_fixture, out_ / "small.nev");
  struct Case {
    const char* what;
    std::string open;  // opens the recording
    int entry;         // in the export list
    std::string ext, asked, taken;
  };
  const std::vector<Case> cases = {
      {".tsf", "", 8, ".tsf", "", "TSF data saved successfully"},
      {"new .plx", "", 3, ".plx", new_plexon, "Plexon recording data saved"},
      {".ntt", "write-demo t.ntt tetrode\n" + open_another("t.ntt", 2), 4, ".ntt", "",
       "Neuralynx .NTT recording data saved"},
      {".nev", open_another("small.nev", 11, "answer yes \"continue anyway\"\n"), 6, ".nev", "",
       "Blackrock .nev recording data saved"},
  };
  std::string script = "write-demo " + demo + "\n" + open_file(demo, 7, said_long) +
                       "menu File Exit\nanswer yes \"Save program state for next time?\"\n"
                       "answer no \"Exit anyway? No returns to the program, where an export to a path of 256 "
                       "characters or less keeps the sort.\"\n";
  for (const Case& c : cases) {
    script += c.open + export_to(c.entry, at(257, c.ext), c.asked, refused);
    // The one of 256 characters comes last for the demo: its state is kept.
    if (std::string(c.what) != ".tsf")
      script += export_to(c.entry, at(256, c.ext), c.asked, "answer ok \"" + c.taken + "\"\n") +
                save_work_file((out_ / "short.wrk").string());
  }
  script += open_another(demo, 7, said_long) +
            export_to(8, at(256, ".tsf"), "", "answer ok \"TSF data saved successfully\"\n") +
            "write-clusters before.csv\n" + save_at_exit;
  run("first", script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(fs::exists(at(257, c.ext)));
    EXPECT_TRUE(fs::exists(at(256, c.ext)));
  }
  EXPECT_FALSE(fs::exists(at(257, ".cfg")));  // the new .plx's configuration is not written either
  run("second", resume + "write-clusters after.csv\ncompare before.csv after.csv\n" + exit_without_saving);
}

// A name ending in a blank: a work file keeps the recording's path padded
// with blanks and gives it back without them, so that a state saved of it
// names another file. Each export that makes its file the recording (.tsf,
// a new .plx, .ntt, .nev) refuses such a name with the reason and writes
// nothing (no .cfg either), the recording's own name with a blank added
// included (compared without blanks, it was taken for the recording written
// over itself), as is the name of a recording at a long path with a blank
// added. A recording file under such a name is refused at the open with
// the reason, nothing read.
TEST_F(RecordingPaths, ANameEndingInABlankIsRefusedByEveryExportAndAtTheOpen) {
  fs::copy_file(nev_fixture, out_ / "small.nev");
  const std::string blank_refused = "answer ok \"Nothing was written: choose a name that does not end in a blank.\"\n";
  const std::string long_demo = path_of_length(out_ / "long", 264, "/demo.tsf");
  struct Case {
    const char* what;
    std::string open;  // opens the recording
    int entry;         // in the export list
    std::string target, asked;
  };
  const std::vector<Case> cases = {
      {".tsf", "", 8, "x.tsf ", ""},
      {".tsf over the recording's name with a blank", "", 8, "demo.tsf ", ""},
      {"new .plx", "", 3, "x.plx ", new_plexon},
      {".ntt", "write-demo t.ntt tetrode\n" + open_another("t.ntt", 2), 4, "x.ntt ", ""},
      {".nev", open_another("small.nev", 11, "answer yes \"continue anyway\"\n"), 6, "x.nev ", ""},
      {".tsf over a long recording's name with a blank", "write-demo " + long_demo + "\n" +
                                                             open_another(long_demo, 7, said_long),
       8, long_demo + " ", ""},
  };
  std::string script = "write-demo demo.tsf\n" + open_file("demo.tsf", 7);
  for (const Case& c : cases)
    script += c.open + export_to(c.entry, "\"" + c.target + "\"", c.asked, blank_refused);
  run("first", script + exit_without_saving);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = fs::path(c.target).is_absolute() ? fs::path(c.target) : out_ / c.target;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(fs::path(target).replace_extension(".cfg")));
  }
  EXPECT_FALSE(fs::exists(out_ / "x.tsf"));
  EXPECT_FALSE(fs::exists(out_ / "x.plx"));
  EXPECT_FALSE(fs::exists(out_ / "x.cfg"));
  EXPECT_NE(output_.find("Plexon file not written: The name of"), std::string::npos);

  // A recording file under such a name is not opened: the readers and a
  // work file would take it for another file. The recording in memory
  // stays, and its state is kept at Exit and resumed.
  run("second", "write-demo \"b.tsf \"\n" + open_file("demo.tsf", 7) + "write-clusters before.csv\n" +
                    "menu File \"Open a recording file\"\nanswer yes \"Are you sure\"\nfile \"b.tsf \" 7\n"
                    "answer ok \"its name ends in a blank\"\n"
                    "expect-log \"No recording opened: Cannot open \"\n" +
                    "write-clusters refused.csv\ncompare before.csv refused.csv\n" + save_at_exit);
  EXPECT_NE(output_.find("Nothing was read: rename the file without the blank at its end and open it again."),
            std::string::npos);
  run("third", resume + "expect-no-log \"b.tsf \"\nwrite-clusters after.csv\ncompare before.csv after.csv\n" +
                   exit_without_saving);
}

// The autosave of a recording read earlier in the run is what the
// autorecover file holds when the state of the recording now in memory
// cannot be kept (its path is too long for a work file, so its own
// autosaves fail too): the Exit box names that other recording and does
// not offer its recovery as a way out; the long-path box at the open names
// only the exports a .tsf recording can use.
TEST_F(RecordingPaths, AFailedSaveAtExitOffersTheAutorecoverFileOnlyWhenItHoldsThisRecording) {
  const std::string demo = path_of_length(out_ / "long", 264, "/demo.tsf");
  const std::string earlier = (out_ / "earlier.tsf").string();
  run("first", "write-demo earlier.tsf\n" + open_file("earlier.tsf", 7) + "autosave\nwrite-demo " + demo + "\n" +
                   open_another(demo, 7,
                                "answer ok \"export the recording (Export > Sorted spike files: .tsf, .plx) to a path "
                                "of 256 characters or less\"\n") +
                   "menu File Exit\nanswer yes \"Save program state for next time?\"\n"
                   "answer no \"The autorecover file bw_autorecover.sav holds another recording, " + earlier +
                   ", from an earlier autosave: it keeps nothing of the sort of this recording, " + demo +
                   ", and exiting now loses that sort\"\n" + exit_without_saving);
  EXPECT_EQ(output_.find("the next start offers to recover from it"), std::string::npos);
}

// A .plx, .dat or .prf read from a path longer than a work file keeps is
// not the recording once another file is read: the state of that one is
// saved.
TEST_F(RecordingPaths, AFileReadEarlierFromALongPathIsForgottenWhenAnotherIsRead) {
  struct Case {
    const char* what;
    std::string open;
  };
  const std::string plx = path_of_length(out_ / "plx", 259, "/event_based.plx");
  fs::copy_file(event_based_plx, plx);
  std::ofstream(fs::path(plx).replace_extension(".cfg")) << "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n";
  const fs::path dat_folder = fs::path(path_of_length(out_ / "dat", 258, "/rec.dat")).parent_path();
  write_neuroscope(dat_folder, "rec");
  const std::string prf = path_of_length(out_ / "prf", 260, "/epochs.prf");
  fs::copy_file(prf_fixture, prf);
  const std::vector<Case> cases = {
      {".plx", open_file(plx, 5, said_long)},
      {".dat", open_file((dat_folder / "rec.xml").string(), 6, said_long)},
      {".prf", open_file(prf, 4, said_long)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.what, "write-demo demo.tsf\n" + c.open + open_another("demo.tsf", 7) +
                    save_work_file((out_ / "demo.wrk").string()) + exit_without_saving);
  }
}

// A recording read from a long path (a .dat, a .prf, a .plx) exported to a
// short one: the file written is the recording, the long path is no longer
// kept (the export dialog names the file written as its source), and the
// state is saved and resumes with the clusters it was saved with. A copy
// of the .plx read becomes the .plx of the recording, with its source's
// configuration beside it, which the resume reads.
TEST_F(RecordingPaths, AnExportToAShortPathLeavesTheLongPathBehind) {
  const std::string tsf = (out_ / "short.tsf").string(), copy = (out_ / "copy.plx").string();
  const std::string tsf_export = export_to(8, tsf, "", "answer ok \"TSF data saved successfully\"\n");
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // makes the long file, returns the lines that open it
    std::string exported, export_lines;
  };
  const std::vector<Case> cases = {
      {".dat",
       [&] {
         const fs::path folder = fs::path(path_of_length(out_ / "dat", 258, "/rec.dat")).parent_path();
         write_neuroscope(folder, "rec");
         return open_file((folder / "rec.xml").string(), 6, said_long);
       },
       tsf, tsf_export},
      {".prf",
       [&] {
         const std::string prf = path_of_length(out_ / "prf", 260, "/epochs.prf");
         fs::copy_file(prf_fixture, prf);
         return open_file(prf, 4, said_long);
       },
       tsf, tsf_export},
      {".plx",
       [&] {
         const std::string plx = path_of_length(out_ / "plx", 259, "/event_based.plx");
         fs::copy_file(event_based_plx, plx);
         // A map that is not the identity.
         std::ofstream(fs::path(plx).replace_extension(".cfg")) << "three\n1 3 0 150\n2 1 0 50\n3 2 0 100\n";
         return open_file(plx, 5, said_long);
       },
       copy,
       export_to(3, copy, "", "answer no \"Overwrite voltage records\"\nanswer ok \"Plexon recording data saved\"\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    run("first", c.prepare() + "write-clusters before.csv\n" + c.export_lines +
                     "menu Export \"Sorted spike files\"\ndialog 130\nexpect-control 1005 " + c.exported +
                     "\nclose\n" + save_work_file((out_ / "short.wrk").string()) + save_at_exit);
    run("second", resume + "write-clusters after.csv\ncompare before.csv after.csv\n" + exit_without_saving);
  }
  // The copy resumed on its own configuration, its source's channel by
  // channel.
  EXPECT_EQ(read_bytes(out_ / "copy.cfg"), "three\r\n2 1 0 50\r\n3 2 0 100\r\n1 3 0 150\r\n");
  EXPECT_NE(output_.find("Reading channel configuration file copy.cfg"), std::string::npos);
}

// The demo (no configuration) and a Neuroscope recording read through a
// configuration that is not the identity, each exported as a new .plx: the
// configuration written beside it maps channel c to file channel c at the
// channel's position (the recording's sites), and the state resumes on the
// new file with the same clusters, and templates recalculated from its
// samples equal to those recalculated before (a map other than the
// identity would put the samples on other channels).
TEST_F(NewPlexonFile, ResumesWithTheChannelsItWasSortedWith) {
  struct Case {
    const char* what;
    std::string prepare, name_line;
  };
  const std::vector<Case> cases = {
      {"demo", "write-demo demo.tsf\n" + open_file("demo.tsf", 7), ""},
      {"permuted", open_file("rec.xml", 6) +
                       "menu Pre-process \"Event detection\"\ndialog 102\npress 1014\n"
                       "wait-log \"Finished event detection\" 120\nwait-idle\npress 1\n"
                       "menu Sort \"Convert channels to clusters\"\nanswer ok \"Events clustered by channel,\"\n",
       "perm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    write_neuroscope(out_, "rec");
    run("first", c.prepare + recalculate + "write-clusters c1.csv\nwrite-templates t1.txt\nwrite-recording r1.txt\n" +
                     export_to(3, "sorted.plx", new_plexon, "answer ok \"Plexon recording data saved\"\n") +
                     save_at_exit);
    // The expected configuration, from the sites the recording was read with.
    std::string expected = c.name_line + "\r\n";
    std::ifstream sites(out_ / "r1.txt");
    int n = 0;
    for (std::string line; std::getline(sites, line);) {
      std::istringstream words(line);
      std::string key;
      int ch = 0, x = 0, y = 0;
      if (words >> key >> ch >> x >> y && key == "site") {
        expected += std::to_string(ch) + " " + std::to_string(ch) + " " + std::to_string(x) + " " + std::to_string(y) +
                    "\r\n";
        ++n;
      }
    }
    ASSERT_EQ(n, std::string(c.what) == "demo" ? 16 : 4);
    EXPECT_EQ(read_bytes(out_ / "sorted.cfg"), expected);
    run("second", resume + "expect-log \"Reading channel configuration file sorted.cfg\"\n" + recalculate +
                      "write-clusters c2.csv\nwrite-templates t2.txt\ncompare c1.csv c2.csv\ncompare t1.txt t2.txt\n" +
                      exit_without_saving);
  }
}

// A configuration file of the new file's name is there already: it is never
// replaced. One that gives the same channels (written otherwise: LF line
// ends, commas, a comment line) passes without a word; one that gives a
// channel another position is named at the export with the difference.
TEST_F(NewPlexonFile, AnExistingConfigurationIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::string existing, said;
  };
  const std::vector<Case> cases = {
      {"same channels", "another name\ncomment line\n4,4,0,150\n1,1,0,0\n2, 2, 0, 50\n3 3 0 100\n", ""},
      {"another position", "perm\n1 1 0 0\n2 2 0 50\n3 3 0 100\n4 4 20 150\n",
       "answer ok \"channel 4 lies at (20, 150)\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    write_neuroscope(out_, "rec");
    std::ofstream(out_ / "sorted.cfg") << c.existing;
    run("first", open_file("rec.xml", 6) +
                     export_to(3, "sorted.plx", new_plexon, c.said + "answer ok \"Plexon recording data saved\"\n") +
                     exit_without_saving);
    EXPECT_EQ(read_bytes(out_ / "sorted.cfg"), c.existing);
    EXPECT_TRUE(fs::exists(out_ / "sorted.plx"));
  }
}

// A copy of the .plx read becomes the .plx later exports copy: a copy of a
// filtered copy, its voltage records kept, holds the filter step its source
// holds, and says so, so that the state resumed on it filters nothing again
// (the copy exported from it again with the record in memory is itself,
// byte for byte).
TEST_F(PlexonCopy, ACopyOfAFilteredCopyHoldsTheStepsOfItsSource) {
  fs::copy_file(event_based_plx, out_ / "event_based.plx");
  std::ofstream(out_ / "event_based.cfg") << "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n";
  const std::string high_pass = "menu Pre-process Transform/filter\ndialog 105\nset 1009 0.5\nset 1133 1\npress 1014\n"
                                "answer ok \"Finished transforming\"\nwait-idle\npress 1\n";
  run("first", open_plx() + high_pass + export_plx("filtered.plx", true) + export_plx("kept.plx", false) +
                   save_at_exit);
  run("second", resume + "expect-log \"holds all 1 filter steps of the state already\"\n" +
                    export_plx("again.plx", true) + "compare kept.plx again.plx\n" + exit_without_saving);
}

}  // namespace
