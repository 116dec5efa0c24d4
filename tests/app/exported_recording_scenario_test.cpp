// A recording file that an export wrote and made the recording file holds
// what the export wrote: the filtered record (a .plx copy with its voltage
// records overwritten, a new .plx of another recording), in a file whose
// name may not tell its type, beside no electrode configuration of its
// own. The whole program, driven by the scenario runner, saves the state
// after such an export and brings it back: the record is not filtered a
// second time (a second export is the first, byte for byte), the file is
// read in the format it was written in, and a copy of a .plx is read with
// the configuration of the file it copies, which the export wrote beside
// it.
#include <fstream>
#include <string>

#include "saved_runs.h"

namespace {

using namespace saved_runs;
using ExportedRecording = SavedRuns;

const char* const high_pass = "menu Pre-process Transform/filter\ndialog 105\nset 1009 0.5\nset 1133 1\npress 1014\n"
                              "answer ok \"Finished transforming\"\nwait-idle\npress 1\n";

// The project's spike-only .plx high-passed at 0.5 kHz and exported with
// its voltage records overwritten, into a folder of its own that held no
// electrode configuration: after a restart or a crash recovery nothing
// asks to filter the exported file again, it is read with the
// configuration the export wrote beside it (the .plx's), and the .plx
// exported again is the first export. A state saved by an earlier version,
// which names the .plx read and left the copy without a configuration of
// its own, reads the copy with that of the .plx it copies.
TEST_F(ExportedRecording, AFilteredPlexonCopyComesBackAsItWasWritten) {
  for (const Restore& c : restores)
    for (const bool earlier_state : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (earlier_state ? ", state of an earlier version" : ""));
      fresh_folder();
      fs::copy_file(event_based_plx, out_ / "event_based.plx");
      std::ofstream(out_ / "event_based.cfg") << "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n";
      fs::create_directories(out_ / "exports");
      run("first", open_plx() + high_pass + export_plx("exports/filtered.plx", true) + c.save);
      ASSERT_TRUE(fs::exists(out_ / "exports" / "filtered.cfg"));
      std::string read_with = "Reading channel configuration file filtered.cfg";
      if (earlier_state) {
        // The .plx path of the state (after the header and the recording's
        // and the .dat's paths) names the file read, and the copy has no
        // configuration of its own.
        fs::remove(out_ / "exports" / "filtered.cfg");
        std::string source = (out_ / "event_based.plx").string();
        source.resize(256, ' ');
        std::fstream state(out_ / "program" / (std::string(c.what) == "resume" ? "bw_restart.sav" : "bw_autorecover.sav"),
                           std::ios::in | std::ios::out | std::ios::binary);
        state.seekp(24 + 256 + 256);
        state.write(source.data(), 256);
        ASSERT_TRUE(state.good());
        read_with = "Reading the electrode configuration of ";
      }
      run("second", c.restore + "dialog 111\nwait-log \"" + c.restored + "\"\nwait-idle\npress 1\n" +
                        "expect-log \"" + read_with + "\"\n" +
                        "expect-log \"holds all 1 filter steps of the state already\"\n" +
                        export_plx("exports/again.plx", true) + "compare exports/filtered.plx exports/again.plx\n" +
                        exit_without_saving);
    }
}

// The demo exported as a new .plx under a name whose extension tells no
// type: the restore reads it as the .plx it is (the state's recording
// format is the demo's .tsf), with the electrode configuration beside it.
TEST_F(ExportedRecording, AFileWhoseNameTellsNoTypeIsReadInTheFormatItWasWrittenIn) {
  for (const Restore& c : restores) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    std::ofstream cfg(out_ / "electrode.cfg");
    cfg << "demo\n";
    for (int k = 1; k <= 16; ++k) cfg << k << " " << k << " " << (k % 2) * 28 << " " << 25 * k << "\n";
    cfg.close();
    run("first", "write-demo demo.tsf\nmenu File \"Open a recording file\"\nfile demo.tsf 7\ndialog 111\nwait-idle\n"
                 "press 1\nmenu Export \"Sorted spike files\"\ndialog 130\nset 1072 0\nset 1108 0\nselect 1018 3\n"
                 "press 1014\nanswer ok \"Creating new Plexon file\"\nfile demo.sorted 1\n"
                 "answer ok \"Plexon recording data saved\"\nwait-idle\npress 1\nwrite-recording first.txt\n" +
                     c.save);
    run("second", c.restore + "dialog 111\nwait-log \"" + c.restored + "\"\nwait-idle\npress 1\n" +
                      "expect-log \"is not told by its name: it is read as format 5\"\n" +
                      "expect-log \"Reading Plexon data file (.plx)\"\n" + exit_without_saving);
  }
}

// The demo exported as a .tsf under the name y.plx (unfiltered, so the
// state's note of the file written counts no filter step): the note, which
// names the file as it is (its path, size and time), tells the format the
// restore reads it in, the .tsf it is, not the .plx its name tells, and the
// sort comes back. A real .plx of another size copied over y.plx since is
// no longer the file the note names: it is read as the .plx it is.
TEST_F(ExportedRecording, ANotedFileIsReadInTheFormatItWasWrittenInWhateverItsNameTells) {
  for (const Restore& c : restores)
    for (const bool replaced : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (replaced ? ", y.plx replaced by a real .plx" : ""));
      fresh_folder();
      run("first", "write-demo demo.tsf\nmenu File \"Open a recording file\"\nfile demo.tsf 7\ndialog 111\n"
                   "wait-idle\npress 1\n" +
                       export_as(8, "y.plx", "TSF data saved successfully") + "write-clusters before.csv\n" + c.save);
      ASSERT_TRUE(fs::exists(out_ / "y.plx"));
      ASSERT_NE(fs::file_size(out_ / "y.plx"), fs::file_size(event_based_plx));
      if (replaced) {
        fs::copy_file(event_based_plx, out_ / "y.plx", fs::copy_options::overwrite_existing);
        std::ofstream(out_ / "y.cfg") << "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n";
        // Read as a .plx; the demo's state does not fit its 3 channels.
        run("second", c.restore + "dialog 111\nwait-log \"Reading Plexon data file (.plx)\"\nwait-idle\npress 1\n" +
                          "answer ok \"it holds 16 channels and the recording 3\"\n" +
                          "expect-no-log \"the format its export wrote it in\"\n" +
                          "expect-no-log \"Error reading tsf data file\"\n" + exit_without_saving);
      } else {
        run("second", c.restore + "dialog 111\nwait-log \"" + c.restored + "\"\nwait-idle\npress 1\n" +
                          "expect-log \"is read as format 7, the format its export wrote it in\"\n" +
                          "expect-no-log \"Plexon file refused\"\n" +
                          "write-clusters after.csv\ncompare before.csv after.csv\n" + exit_without_saving);
      }
    }
}

}  // namespace
