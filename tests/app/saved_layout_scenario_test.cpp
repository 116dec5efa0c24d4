// The layout of an event-based recording (waveform records, or the
// waveforms at their times, as "treat event based recording as continuous"
// stood at the read) goes with the sort that is saved: the whole program,
// driven by the scenario runner, sorts a real .nev and the project's
// spike-only .plx, saves the state (restart file at exit, autorecover file
// before a crash, or a work file), turns the preference over and brings the
// sort back. The exports after it are those before it, byte for byte.
#include <fstream>
#include <string>

#include "saved_runs.h"

namespace {

using namespace saved_runs;
using SavedLayout = SavedRuns;

// A real .nev read in records, its channels made clusters and its .nev
// exported (which becomes the recording file); the preference is then
// ticked and the state saved, at exit or by the autosave before a crash.
// The next start brings it back in the layout it was saved in: the .csv
// and a second .nev export are the first ones. What is compared is first
// checked to be there: the 4 clusters of the file's channels, each on its
// own channel, and their units in the exported packets.
TEST_F(SavedLayout, ARestoredNevSortComesBackInItsOwnLayout) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  for (const Restore& c : restores) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev", fs::copy_options::overwrite_existing);
    run("first", set_preference(false) + open_nev() + convert_real_nev + dump_sort("converted") +
                     export_nev("exported.nev") + export_csv("first.csv") + set_preference(true) + c.save);
    ASSERT_TRUE(sorted_by_channel(read_sort(out_, "converted"), real_nev_channel_sizes));
    ASSERT_TRUE(nev_units_by_channel(out_ / "exported.nev", {1, 3, 5, 7}));
    run("second", c.restore + "answer yes \"continue anyway\"\ndialog 111\nwait-log \"" + c.restored +
                      "\"\nwait-idle\npress 1\n" +
                      "expect-log \"The recording is read with its waveforms in records, as\"\n" +
                      export_csv("second.csv") + export_nev("again.nev") + "compare first.csv second.csv\n" +
                      "compare exported.nev again.nev\n" + exit_without_saving);
  }
}

// Save work file, Close, the preference turned over, the same recording
// opened again and the work file opened: "Retrieved file", with every
// event on its own waveform in the layout now in memory; the exports are
// those the recording read fresh in that layout gives (the project's .plx,
// whose units are its clusters), and the .nev export writes the units the
// sort gave the packets (the real .nev's 4 channels as clusters, each on
// its own channel, checked to be there).
TEST_F(SavedLayout, AWorkFileOpenedOnTheOtherLayoutPutsEveryEventOnItsWaveform) {
  struct Case {
    const char* what;
    bool plx, saved_at_their_times;
  };
  const Case cases[] = {
      {".plx saved in records", true, false},
      {".plx saved at their times", true, true},
      {".nev saved in records", false, false},
      {".nev saved at their times", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.plx && !fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
    fresh_folder();
    if (c.plx) {
      fs::copy_file(event_based_plx, out_ / "event_based.plx", fs::copy_options::overwrite_existing);
      std::ofstream(out_ / "event_based.cfg") << "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n";
    } else {
      fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev", fs::copy_options::overwrite_existing);
    }
    const std::string open = c.plx ? open_plx() : open_nev();
    const std::string sort = c.plx ? std::string() : convert_real_nev + dump_sort("converted");
    const std::string name = c.plx ? "event_based" : "FileSpec2.3001";
    // The oracle: the recording read fresh in the other layout.
    const std::string fresh = c.plx ? export_csv("fresh.csv") : std::string();
    const std::string compare =
        c.plx ? "compare fresh.csv converted.csv\n" : "compare first.nev second.nev\n";
    run("work_file", set_preference(!c.saved_at_their_times) + open + fresh + "menu File Close\nanswer yes \"discard\"\n" +
                         set_preference(c.saved_at_their_times) + open + sort + "menu File \"Save work file\"\nfile " +
                         name + ".wrk\nanswer ok \"Work saved in file\"\n" +
                         (c.plx ? std::string() : export_nev("first.nev")) +
                         "menu File Close\nanswer yes \"discard\"\n" + set_preference(!c.saved_at_their_times) + open +
                         "menu File \"Open work file\"\nfile " + name + ".wrk\nanswer ok \"Retrieved file\"\n" +
                         "expect-log \"were put on the same waveforms\"\n" +
                         (c.plx ? export_csv("converted.csv") : export_nev("second.nev")) + compare +
                         set_preference(false) + exit_without_saving);
    if (!c.plx) {
      // The sort compared: the file's 4 channels as clusters, their units
      // in the packets of both exports.
      EXPECT_TRUE(sorted_by_channel(read_sort(out_, "converted"), real_nev_channel_sizes));
      EXPECT_TRUE(nev_units_by_channel(out_ / "first.nev", {1, 3, 5, 7}));
    }
  }
}

}  // namespace
