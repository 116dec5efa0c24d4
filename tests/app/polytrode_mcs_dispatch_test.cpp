// Opening DUVA, .prf, .mcd and HDF5 recordings end to end, headless: the
// reader thread's steps around each reader (what is closed, asked and said
// before and after it), and which failures keep the recording in memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../formats/byte_builder.h"
#include "../formats/duva_fixture.h"
#include "../formats/hdf_fixture.h"
#include "../near_channel_rule.h"
#include "../recording_snapshot.h"
#include "app/close_recording.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/recent_files.h"
#include "app/startup.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "graphics/window_units.h"
#include "formats/hdf_browser.h"
#include "formats/mcd_reader.h"
#include "persistence/demo_recording.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

// Builds small recordings byte by byte in a scratch folder, opens them through the program's own
// open_recording_file and checks the global state the read leaves behind. A test first queues
// scripted answers in the responder, then calls open(), which queues the Messages dialog and runs
// the read. Afterwards it looks at last_read_outcome, the recording's globals, the message log and
// the run log. Those globals outlive a test, so the fixture resets them before and restores the
// folder and library setting after. Several tests open files in a row, and later checks depend on
// what an earlier open left in memory.
const std::string standin_dir = BW_NEUROSHARE_DIR;

// A stand-in Neuroshare fixture (tests/formats/neuroshare_standin) of
// `entities` analog entities of 300 samples at 20 kHz.
std::string mcd_fixture(int entities) {
  // Entity e, counted from 0, gets sample i as (100e + i % 50 + 0.5) / 22e6. The hundreds digit
  // therefore tells the entities apart, and the half keeps the scaled value off a whole number:
  // the first sample of the third entity is 200.5 / 22e6, which the tests expect back as 200. The
  // 5e-5 in the header is the sample period that belongs to the 20000 Hz written for the entities.
  ByteBuilder b;
  b.text("BWNSFIX1", 8).i32(0);
  b.text("MCD", 32).u32(uint32_t(entities)).f64(5e-5).f64(1).text("MC_Rack", 64);
  b.u32(2012).u32(5).u32(0).u32(6).u32(7).u32(8).u32(9).u32(0).text("", 256);
  b.u32(uint32_t(entities));
  for (int e = 0; e < entities; ++e) {
    b.i32(0).text("electrode", 32).u32(2).u32(300);
    // The position grows by 0.0001 per entity, which the tests expect to find as steps of 10 µm in
    // channel_xy.
    b.i32(0).f64(20000.0).zeros(40).f64(0.0001 * e).f64(0.0).zeros(200);
    b.i32(0).u32(300);
    for (int i = 0; i < 300; ++i) b.f64((double(e * 100 + i % 50) + 0.5) / 22e6);
  }
  b.i32(0);
  return b.bytes;
}

// Gives each test its own scratch folder, a headless front end and an empty program state. Tests
// change process-wide globals and one environment variable, so whatever is saved in SetUp has to
// be put back in TearDown, or a later test in the same process would inherit it.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep runs in parallel from sharing a folder. Leftovers
    // under the same name are removed first, since a stray .cfg beside a recording would change
    // which questions the read asks.
    folder_ = fs::temp_directory_path() / ("bw_dispatch_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    saved_folder_ = program_folder;
    program_folder = folder_.string();
    resources::register_dialog_templates();
    // The front end goes in before close_recording and the first open, so that whatever they show
    // reaches the scripted responder.
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    install_format_readers();
    close_recording();
    clear_message_log();
    n_recent_files = 0;
    recording_file_path = "No data file";
    lockout_distance_um = 150;
    // The variable is cleared for the test so that a library set up on the developer's machine
    // cannot be picked up. Its text is copied before that, because the pointer from getenv need
    // not stay valid once the environment changes. had_library_ tells a variable that was unset
    // from one set to an empty string.
    const char* named = std::getenv(neuroshare_library_variable);
    saved_library_ = named ? named : "";
    had_library_ = named != nullptr;
    ::unsetenv(neuroshare_library_variable);
  }
  void TearDown() override {
    // An answer that was queued but not asked for fails the test, so a queued message box also
    // proves that the box was shown.
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    // Workers get up to 10 seconds to finish before the recording is closed and the front end is
    // taken away, as they may still be using both.
    platform::wait_for_workers(10000);
    close_recording();
    platform::set_front_end(nullptr);
    program_folder = saved_folder_;
    if (had_library_)
      ::setenv(neuroshare_library_variable, saved_library_.c_str(), 1);
    else
      ::unsetenv(neuroshare_library_variable);
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    // The stream is a temporary, destroyed at the end of this statement. The file is thus closed
    // and complete before its path is handed to a reader. Binary mode keeps the bytes unchanged.
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  void expect_messages_dialog() {
    // Plays the user at the Messages dialog: pumps events until OK is enabled, for at most 60
    // seconds, then presses it. The checks after open() rely on this wait, since the dialog is not
    // dismissed before the program enables the button.
    responder_.expect_dialog(111, [](platform::Dialog& d) {
      ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
      EXPECT_TRUE(d.user_press(id_messages_ok));
    });
  }
  // Opens a file as the command line does; `then` queues the answers to
  // what the read asks (after the Messages dialog, which opens first).
  void open(const std::string& path, const std::function<void()>& then = nullptr) {
    // The Messages dialog is queued before `then` runs, so a dialog the read opens itself, such as
    // the HDF5 browser, comes second in the script. exists starts as false, so the check below
    // proves that the call set it.
    expect_messages_dialog();
    if (then) then();
    bool exists = false;
    open_recording_file(path, exists);
    EXPECT_TRUE(exists);
  }
  // The demo recording in memory.
  void load_demo() {
    // The demo serves as the recording that a refused read must leave alone; its sample count,
    // 600000, is 30 seconds at 20000 Hz.
    std::string p = (folder_ / "demo.tsf").string();
    ASSERT_TRUE(write_demo_recording(p));
    open(p);
    ASSERT_EQ(n_samples, 600000);
  }
  void expect_demo_kept() {
    // These are the values load_demo leaves behind. A read that dropped the recording before
    // failing would show up here.
    EXPECT_EQ(n_samples, 600000);
    EXPECT_EQ(n_channels, 16);
    EXPECT_EQ(recording_format, 7);
    EXPECT_EQ(sampling_frequency, 20000);
  }
  bool has_message(const std::string& text) {
    // Lines count from 1. The text is searched within one line at a time, so a text that runs on
    // into a second line is not found and callers must pass a part that fits on one.
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) return true;
    return false;
  }
  bool run_log_has(const std::string& part) {
    // The run log is separate from the message log; the tests read the numeric error codes here.
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  std::string saved_folder_, saved_library_;
  bool had_library_ = false;
  // Must stay above fe_: members are built in order of declaration and destroyed in reverse, so
  // the responder exists before the front end takes its address and outlives it.
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(DispatchTest, DuvaFilesAreLaidOutByTheirProbe) {
  SrfBuilder f;
  f.layout(20, 25000, 500, 10, "pt16b_HS27").spikes(1, 50000).spikes(40001, 50000);
  const std::string path = write("rec.srf", f.bytes());
  open(path);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(srf_file_path, path);
  // Checked with ASSERT because calling an empty std::function in the next line would throw.
  ASSERT_TRUE(window_hooks.srf_file_path);
  EXPECT_EQ(window_hooks.srf_file_path(), path);  // the title of the spectrum window
  EXPECT_EQ(recording_format, format_srf);
  EXPECT_EQ(n_channels, 20);
  // The count agrees with two overlapping records: 50000 values over 20 channels are 2500 samples,
  // and a start 40000 µs after the first is 1000 samples at 25 kHz, which gives 1000 + 2500 =
  // 3500.
  EXPECT_EQ(n_samples, 3500);
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(channel_xy[1].x, -27);
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_GT(near_channel_count(1), 0);
  EXPECT_TRUE(has_message("Reading DUVA data file"));
  EXPECT_TRUE(has_message("Finished reading recording file!"));
  // A damaged DUVA file is refused before the recording in memory is
  // dropped.
  open(write("bad.srf", f.bytes().substr(0, 3000)));
  // The cut at 3000 bytes leaves the 2050-byte header and 950 bytes of the layout record. The 3500
  // samples checked next are those of the good file opened before.
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  EXPECT_EQ(n_samples, 3500);
  EXPECT_EQ(recording_format, format_srf);
  EXPECT_TRUE(has_message("DUVA file refused: the file ends inside a probe layout record"));
}

TEST_F(DispatchTest, PrfFilesAreCombinedEpochs) {
  ByteBuilder b;
  b.text("Polytrode Data  ", 16).i32(-1).text("", 1024).text("pt16b_HS27", 64).text("2010", 32).i32(10000).i32(20);
  // The per-channel tables follow one another, each complete for the 20 channels before the next
  // begins. None of them holds -27, so the x position checked below has to come from the probe
  // name.
  for (int c = 1; c <= 20; ++c) b.i32(0);
  for (int c = 1; c <= 20; ++c) b.i32(0);
  for (int c = 1; c <= 20; ++c) b.i32(0).i32(20 * c);
  for (int c = 1; c <= 20; ++c) b.f32(0.5f);
  b.i32(2);
  for (int e = 0; e < 2; ++e) {
    // Each epoch is a 256-byte name, two 64-bit numbers, the second being its samples per channel,
    // and then 20 × 500 values.
    b.text(e == 0 ? "blank" : "driftbar", 256).i64(60 * e).i64(500);
    for (int k = 0; k < 20 * 500; ++k) b.i16(int16_t(k % 100 - 50));
  }
  open(write("rec.prf", b.bytes));
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_epochs, 2);
  // At 10000 Hz the second after each epoch is 10000 samples: 2 × (500 + 10000) = 21000.
  EXPECT_EQ(n_samples, 21000);  // two epochs of 500 samples, each followed by one second
  EXPECT_EQ(prf_file_path, (folder_ / "rec.prf").string());
  EXPECT_EQ(channel_xy[1].x, -27);  // the probe's layout, 20 sites for 20 channels
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_GT(near_channel_count(1), 0);
  EXPECT_TRUE(has_message("Reading Polytrode Recording Format file (.prf)"));
  EXPECT_TRUE(has_message("Finished reading combined duva file!"));
}

TEST_F(DispatchTest, McdWithoutALibraryKeepsTheRecordingInMemory) {
  load_demo();
  std::string path = write("rec.mcd", mcd_fixture(2));
  // SetUp has unset the library variable, so this open has to search the default place, beside the
  // executable.
  responder_.expect_message_box(platform::answer_ok, "Can't find nsMCDLibrary64.dll");
  open(path);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  expect_demo_kept();
  EXPECT_TRUE(has_message("Can't find nsMCDLibrary64.dll"));
  EXPECT_TRUE(has_message("Looked for the Neuroshare library at: " + platform::executable_folder() +
                          "/nsMCDLibrary64.so"));
  EXPECT_TRUE(has_message("Aborting read of " + path));
  // The three ways the library can fail have codes of their own: 1 for no library found, 2 for a
  // library lacking a function, 3 for one that cannot open the file. The run log is not cleared
  // between opens, and the differing codes keep an earlier line from satisfying a later check.
  EXPECT_TRUE(run_log_has("mcs_error_code= 1"));
  auto seen = responder_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().caption, "Missing dll");

  ::setenv(neuroshare_library_variable, (standin_dir + "/neuroshare_no_event_info.so").c_str(), 1);
  responder_.expect_message_box(platform::answer_ok, "Library functions missing in nsMCDLibrary64.dll");
  open(path);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  expect_demo_kept();
  EXPECT_TRUE(run_log_has("mcs_error_code= 2"));
}

TEST_F(DispatchTest, McdThroughANamedLibrary) {
  ::setenv(neuroshare_library_variable, (standin_dir + "/neuroshare_complete.so").c_str(), 1);
  std::string path = write("rec.mcd", mcd_fixture(3));
  open(path);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(recording_format, format_mcd);
  EXPECT_EQ(n_channels, 3);
  EXPECT_EQ(n_samples, 300);
  EXPECT_EQ(sampling_frequency, 20000);
  // Sample 1 of channel 3, entity 2 counted from 0: 2 × 100 + 0, plus the half that is dropped.
  EXPECT_EQ(voltage_data(1, 3), 200);
  EXPECT_EQ(channel_xy[2].x, 10);
  // The near-channel lists follow the layout read (channels 10 µm apart).
  EXPECT_EQ(model_near_lists_against_rule(), "");
  // The channels lie at 0, 10 and 20 µm, so each one counts the other two and not itself.
  EXPECT_EQ(model_near_counts(), "ch1=2 ch2=2 ch3=2");
  EXPECT_TRUE(has_message("Reading Multi Channel Systems data file (.mcd)"));
  EXPECT_TRUE(has_message("Finished reading file!"));

  // With a configuration beside it, used on Yes: file channel 3 only.
  write("rec.cfg", "probe\r\n3 1 0 0\r\n");
  responder_.expect_message_box(platform::answer_yes, "An electrode configuration file exists for this recording");
  open(path);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_channels, 1);
  // The first sample of file channel 3 again, now stored as channel 1, the only one the
  // configuration names.
  EXPECT_EQ(voltage_data(1, 1), 200);
  EXPECT_TRUE(has_message("Number of channels in config file =    1"));

  // A library that cannot open the file: said before the recording in
  // memory is dropped, which stays.
  ::setenv(neuroshare_library_variable, (standin_dir + "/neuroshare_open_fails.so").c_str(), 1);
  // Without the configuration this open has no question to ask about it, and the one box queued is
  // the error.
  fs::remove(folder_ / "rec.cfg");
  responder_.expect_message_box(platform::answer_ok, "Error reading file: the Neuroshare library cannot open it");
  open(path);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  EXPECT_EQ(n_samples, 300);
  // One channel, not three: what stays is the recording read with the configuration, the last that
  // completed.
  EXPECT_EQ(n_channels, 1);
  EXPECT_TRUE(run_log_has("mcs_error_code= 3"));
}

TEST_F(DispatchTest, HdfFilesAskForAConfigurationThenBrowse) {
  load_demo();
  std::string path = (folder_ / "rec.nwb").string();
  {
    // The inner block ends the fixture's life before the path is opened for reading. Values count
    // up along the rows, x[i] = i, so a swapped row and column would show in the check at the end.
    HdfFixtureFile f(path);
    std::vector<int16_t> x(400 * 2);
    for (size_t i = 0; i < x.size(); ++i) x[i] = int16_t(i);
    f.dataset<int16_t>("/acquisition/data", H5T_NATIVE_INT16, {400, 2}, x);
  }
  // No to "continue anyway?": a blank line, nothing else.
  responder_.expect_message_box(platform::answer_no, "Cannot find electrode configuration file, continue anyway?");
  open(path);
  // Answering No has its own outcome, distinct from refused_untouched, which Cancel in the browser
  // gives further down.
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::ended_quietly);
  expect_demo_kept();
  // Yes, then Cancel in the browser: the recording stays.
  responder_.expect_message_box(platform::answer_yes, "continue anyway?");
  open(path, [this] {
    // Queued through `then`, so that it follows the Messages dialog in the script.
    responder_.expect_dialog(hdf_dialog_id, [](platform::Dialog& d) { d.user_press(id_hdf_cancel); });
  });
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  expect_demo_kept();
  EXPECT_TRUE(has_message("User cancelled operation"));
  EXPECT_TRUE(run_log_has("Error # -100 reading hdf file"));
  // With a configuration beside it: read, its positions used.
  write("rec.cfg", "probe\r\n1 1 0 0\r\n2 2 0 25\r\n");
  // No message box is queued for this open: with a configuration present the HDF5 read is expected
  // to go straight to the browser, whereas the .mcd read asks first.
  open(path, [this] {
    responder_.expect_dialog(hdf_dialog_id, [](platform::Dialog& d) {
      // Two double-clicks on the first member go down the path /acquisition/data, one level each.
      // The fixture writes no rate or scale, so both are typed before Read is pressed.
      d.user_double_click(id_hdf_members, 1);
      d.user_double_click(id_hdf_members, 1);
      d.user_set_text(id_hdf_rate, "30000");
      d.user_set_text(id_hdf_scale, "0.195");
      d.user_press(id_hdf_read);
    });
  });
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(recording_format, format_nwb);
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_samples, 400);
  EXPECT_EQ(sampling_frequency, 30000);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.195f);
  EXPECT_EQ(channel_xy[2].y, 25);
  // Row 2, column 2 of a dataset two columns wide is x[(2 - 1) × 2 + 1] = x[3] = 3.
  EXPECT_EQ(voltage_data(2, 2), 3);
  // Channels 25 µm apart are near each other for detection.
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_EQ(model_near_counts(), "ch1=1 ch2=1");
  EXPECT_TRUE(has_message("Reading NWB data file (beta)"));
}

// A damaged file of each of these formats (DUVA, .prf, HDF5 and NWB, and
// an .mcd file the library cannot open) is refused before anything in
// memory is dropped or any question asked: a recording with its clusters
// and their sort stays as it was.
TEST_F(DispatchTest, ADamagedFileOfEachKindLeavesTheRecordingAndItsSortAsTheyWere) {
  const std::string demo64 = (folder_ / "demo64.tsf").string();
  ASSERT_TRUE(write_demo_recording(demo64, 64));
  open(demo64);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  // More than one cluster is required, or an unchanged snapshot would say little about the sort.
  ASSERT_GT(n_clusters, 1);
  // Taken once and compared after every damaged file. The demo is not loaded again in between, so
  // damage by one case would also fail those after it.
  const RecordingSnapshot before = RecordingSnapshot::take();

  SrfBuilder srf;
  srf.layout(20, 25000, 500, 10, "pt16b_HS27").spikes(1, 50000);
  // Stays a header without records, for the case that finds no probe layout.
  SrfBuilder bare;
  SrfBuilder odd;
  odd.raw("ZZ");
  SrfBuilder no_gain;
  // The third argument is the internal gain, here 0; the rest matches the good file, so the gain
  // alone is the reason for refusal.
  no_gain.layout(20, 25000, 0, 10, "pt16b_HS27").spikes(1, 50000);
  ByteBuilder prf_head;
  prf_head.text("Polytrode Data  ", 16).i32(-1).text("", 1024).text("pt16b_HS27", 64).text("2010", 32).i32(10000).i32(2);
  // A copy, so that prf_head keeps the bare header that short.prf is cut from.
  ByteBuilder prf = prf_head;
  for (int k = 0; k < 2; ++k) prf.i32(0);
  for (int k = 0; k < 2; ++k) prf.i32(0);
  for (int k = 0; k < 2; ++k) prf.i32(0).i32(20 * k);
  for (int k = 0; k < 2; ++k) prf.f32(0.5f);
  prf.i32(1).text("blank", 256).i64(0).i64(500);
  for (int k = 0; k < 2 * 100; ++k) prf.i16(1);  // 100 of the 500 samples announced
  const std::string nwb_path = (folder_ / "whole.nwb").string();
  {
    HdfFixtureFile f(nwb_path);
    std::vector<int16_t> x(4000 * 2, 3);
    f.dataset<int16_t>("/acquisition/data", H5T_NATIVE_INT16, {4000, 2}, x);
  }
  std::string nwb;
  {
    // Read back only after the fixture's block has ended, so that these are the bytes of the
    // finished file, to be cut in half below.
    std::ifstream in(nwb_path, std::ios::binary);
    nwb.assign(std::istreambuf_iterator<char>(in), {});
  }

  struct Case {
    const char* name;
    std::string bytes;
    std::string said;  // the message-log line begins with this
  };
  // The extension picks the reader and the content picks the check that refuses. For the DUVA
  // cuts, the voltage record begins at byte 3778, so 3000 bytes end inside the layout record
  // before it, while dropping the last 10 bytes ends inside the voltage record. The first 30 bytes
  // of the .prf header still hold the opening text, so that file fails on length instead. Half an
  // NWB file keeps its beginning and is refused by the HDF5 library, unlike the garbage, which is
  // not recognised as HDF5.
  const std::vector<Case> cases = {
      {"short.srf", std::string(100, '\0'), "DUVA file refused: the file is shorter than its 2050-byte header"},
      {"cut.srf", srf.bytes().substr(0, 3000), "DUVA file refused: the file ends inside a probe layout record"},
      {"cutsamples.srf", srf.bytes().substr(0, srf.bytes().size() - 10),
       "DUVA file refused: the file ends inside the voltage record at byte 3778"},
      {"bare.srf", bare.bytes(),
       "DUVA file refused: it holds no layout record of a spike-band probe (20 or 54 channels)"},
      {"odd.srf", odd.bytes(), "DUVA file refused: the record at byte 2050 has the unknown id 0x5A 0x5A"},
      {"nogain.srf", no_gain.bytes(),
       "DUVA file refused: the spike-band probe's gain is not positive (internal 0, external 10)"},
      {"other.prf", "Something else entirely", "PRF file refused: it does not begin with \"Polytrode Data\""},
      {"short.prf", prf_head.bytes.substr(0, 30), "PRF file refused: the file is shorter than its header"},
      {"cut.prf", prf.bytes,
       "PRF file refused: epoch 1 announces 500 samples per channel, which the file does not hold"},
      {"garbage.h5", std::string(4000, 'x'), "HDF5 file refused: it is not an HDF5 file"},
      {"cut.nwb", nwb.substr(0, nwb.size() / 2),
       "HDF5 file refused: the HDF5 library cannot open it: it is damaged or cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bad = write(c.name, c.bytes);
    // Emptied before each open, so that the texts found below come from this case and not from an
    // earlier one.
    clear_message_log();
    open(bad);
    EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
    EXPECT_TRUE(has_message(c.said)) << c.said;
    EXPECT_TRUE(has_message("Aborting read of"));  // the long path goes on in the next lines
    EXPECT_EQ(RecordingSnapshot::take(), before) << describe(RecordingSnapshot::take());
  }
  // An .mcd file the library cannot open.
  ::setenv(neuroshare_library_variable, (standin_dir + "/neuroshare_open_fails.so").c_str(), 1);
  const std::string mcd = write("rec.mcd", mcd_fixture(2));
  // The .mcd case stands outside the table because it needs the library variable set and an error
  // box answered; the table's cases queue no box, so a question from them would be unexpected.
  open(mcd, [&] {
    responder_.expect_message_box(platform::answer_ok, "Error reading file: the Neuroshare library cannot open it");
  });
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  EXPECT_EQ(RecordingSnapshot::take(), before) << describe(RecordingSnapshot::take());
  EXPECT_EQ(recording_format, format_tsf);
  // The path also still names the demo, so the refused file has not taken its place as the current
  // recording.
  EXPECT_EQ(recording_file_path, demo64);
}

}  // namespace
