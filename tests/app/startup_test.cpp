#include <gtest/gtest.h>

#include "acf/all_sets.h"
#include "analyses/ampdist_state.h"
#include "analyses/template_deviations.h"
#include "displays/selection_rectangles.h"
#include "graphics/window_units.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "core/recording_paths.h"
#include "app/close_recording.h"
#include "app/startup.h"
#include "persistence/demo_recording.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "persistence/state_files.h"

namespace fs = std::filesystem;

namespace {
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_startup_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    saved_folder_ = program_folder;
    program_folder = folder_.string();
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    allow_autosaves();
    forget_kept_state_files();
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    forget_kept_state_files();
    platform::set_front_end(nullptr);
    program_folder = saved_folder_;
    fs::remove_all(folder_);
  }
  void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
  bool exists(const std::string& name) { return fs::exists(folder_ / name); }

  fs::path folder_;
  std::string saved_folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};
}  // namespace

TEST_F(StartupTest, BannerCarriesTheProcessorCount) {
  run_startup("");
  auto lines = platform::run_log_lines();
  ASSERT_FALSE(lines.empty());
  int n = platform::processor_count();
  std::string count = std::to_string(n);
  count.insert(0, 3 - count.size(), ' ');
  EXPECT_EQ(lines.front(), "This is Brindlewick version 5.00   working with " + count + "  cpus");
  EXPECT_EQ(lines.front().size(), 57u);
  EXPECT_EQ(max_clusters, 4000 - n);
  EXPECT_TRUE(startup_finished());
}

// Start-up connects the layout displays' handlers and the amplitude tool's
// deviation histogram to the ISI plot window's sections.
TEST_F(StartupTest, LayoutDisplaysAndTheDeviationHistogramAreConnected) {
  run_startup("");
  EXPECT_TRUE(bool(window_hooks.sorted_waveforms_drag));
  EXPECT_TRUE(bool(window_hooks.place_waveform_mark));
  EXPECT_TRUE(bool(window_hooks.histogram_rectangle_handler));
  ASSERT_TRUE(deviation_histogram_source.count);
  ASSERT_TRUE(deviation_histogram.allocate({1, -max_deviation_bin}, {151, max_deviation_bin}));
  deviation_histogram.fill_zero();
  deviation_histogram(5, -3) = 17;
  EXPECT_FLOAT_EQ(deviation_histogram_source.count(5, -3), 17.0f);
  EXPECT_FLOAT_EQ(deviation_histogram_source.count(152, 0), 0.0f);
  ampdist_bin_width = 7;
  EXPECT_FLOAT_EQ(deviation_histogram_source.bin_width(), 7.0f);
  deviation_histogram.free();
}

// The program thread runs start-up, says so, then idles until stopped.
TEST_F(StartupTest, ProgramThreadFinishesStartUpAndStops) {
  start_program_thread("");
  EXPECT_TRUE(platform::pump_until([] { return startup_finished(); }, std::chrono::seconds(60)));
  stop_program_thread();
  EXPECT_TRUE(exists("bw.ufl"));  // start-up has read (and created) the recent-file list
}

TEST_F(StartupTest, CommandLineFileAfterACrashAsksTheRecoveryQuestionFirst) {
  // A recording named on the command line and the autorecover file of a
  // run that did not end normally: the recovery question comes before the
  // named file is opened (and the crashed state written over). The restart
  // file is not offered.
  struct Case {
    const char* what;
    bool autorecover;
    int answer;  // 0: no question expected
  };
  const Case cases[] = {
      {"no crash state: the file is opened at once", false, 0},
      {"No: the named file is opened", true, platform::answer_no},
      {"Yes, but the state file is damaged: the named file is opened", true, platform::answer_yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    responder_.clear();
    fs::remove(folder_ / "bw_autorecover.sav");
    touch("bw_restart.sav");
    if (c.autorecover) touch("bw_autorecover.sav");
    touch("rec.xyz");
    if (c.answer != 0) responder_.expect_message_box(c.answer, "Recover information from previous run?");
    const bool restore = c.answer == platform::answer_yes;
    if (restore)
      responder_.expect_message_box(platform::answer_ok,
                                    "The data file in bw_autorecover.sav cannot be found\n\nbw_autorecover.sav: it "
                                    "ends after 1 bytes, before the end of the recording's path.");
    // The file exists but its type is unknown: that is said.
    responder_.expect_message_box(platform::answer_ok, "Unrecognised file type in command line");
    run_startup((folder_ / "rec.xyz").string());
    auto seen = responder_.seen();
    ASSERT_EQ(seen.size(), size_t(c.answer != 0 ? 2 : 1) + (restore ? 1 : 0));
    if (c.answer != 0) { EXPECT_EQ(seen[0].caption, "Brindlewick crash recovery"); }
    EXPECT_EQ(seen.back().caption, "Open a recording file");
    EXPECT_TRUE(exists("bw_restart.sav"));
    EXPECT_EQ(exists("bw_autorecover.sav"), c.autorecover);  // nothing was saved over it
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
}

TEST_F(StartupTest, RestartOfferedFirstAndDeletedAfterNo) {
  touch("bw_restart.sav");
  touch("bw_autorecover.sav");
  responder_.expect_message_box(platform::answer_no, "Resume previous state?");
  run_startup("");
  auto seen = responder_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "Brindlewick");
  EXPECT_FALSE(exists("bw_restart.sav"));
  EXPECT_TRUE(exists("bw_autorecover.sav"));  // not offered in the same start
}

TEST_F(StartupTest, FailedRestartKeepsTheRestartFile) {
  touch("bw_restart.sav");
  responder_.expect_message_box(platform::answer_yes, "Resume previous state?");
  responder_.expect_message_box(platform::answer_ok, "The data file in bw_restart.sav cannot be found");
  run_startup("");
  EXPECT_TRUE(exists("bw_restart.sav"));
  EXPECT_FALSE(resuming_restart.load());
}

// A restore that fails (a state file cut short, its recording moved) says
// why and that the state files are kept; the exit that follows deletes
// neither, and does not write over the kept restart file unasked.
TEST_F(StartupTest, AFailedRestoreKeepsBothStateFilesAndSaysSo) {
  const std::string missing = (folder_ / "moved" / "rec.ns5").string();
  auto state_file = [&](const std::string& name, size_t bytes, const std::string& recording) {
    std::string b = std::string("Brindlewick work file V8") + recording;
    b.resize(std::max<size_t>(bytes, b.size()), ' ');
    b.resize(bytes);
    std::ofstream(folder_ / name, std::ios::binary) << b;
  };
  struct Case {
    const char* what;
    bool restart;        // bw_restart.sav is offered (else bw_autorecover.sav)
    size_t bytes;
    const char* question;
    std::string said;
    const char* caption;
  };
  // A state file cut short is no read error: the part of the path it holds
  // is looked for (the first 6 of its characters after 30 bytes).
  const Case cases[] = {
      {"a restart file of 30 bytes, its path cut short", true, 30, "Resume previous state?",
       "The data file in bw_restart.sav cannot be found\n" + missing.substr(0, 6) +
           "\nbw_restart.sav: it ends after 30 bytes, before the end of the recording's path.\nbw_restart.sav is "
           "kept: the next start offers it again.\nbw_autorecover.sav is kept as well.",
       "Open a recording file"},
      {"a restart file of 279 bytes", true, 279, "Resume previous state?",
       "The data file in bw_restart.sav cannot be found\n" + missing + "\nbw_restart.sav: it ends after 279 bytes",
       "Open a recording file"},
      {"a restart file whose recording has moved", true, 2000, "Resume previous state?",
       "The data file in bw_restart.sav cannot be found", "Open a recording file"},
      {"an autorecover file of 12 bytes, ending in its header", false, 12, "Recover information from previous run?",
       "The data file in bw_autorecover.sav cannot be found\n\nbw_autorecover.sav: it ends after 12 bytes",
       "Crash recovery"},
      {"an autorecover file whose recording has moved", false, 3000, "Recover information from previous run?",
       "The data file in bw_autorecover.sav cannot be found", "Crash recovery"},
  };
  platform::set_close_handler(run_exit_sequence);
  int32_t saved_n = n_samples;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    responder_.clear();
    fs::remove(folder_ / "bw_restart.sav");
    state_file("bw_autorecover.sav", c.restart ? 5000 : c.bytes, missing);
    if (c.restart) state_file("bw_restart.sav", c.bytes, missing);
    responder_.expect_message_box(platform::answer_yes, c.question);
    responder_.expect_message_box(platform::answer_ok, c.said);
    run_startup("");
    ASSERT_EQ(responder_.seen().size(), 2u);
    EXPECT_EQ(responder_.seen()[1].caption, c.caption);
    EXPECT_NE(responder_.seen()[1].text.find("is kept: the next start offers it again"), std::string::npos)
        << responder_.seen()[1].text;
    // Nothing is loaded: the exit asks nothing and keeps both files.
    n_samples = 0;
    run_exit_sequence();
    EXPECT_EQ(exists("bw_restart.sav"), c.restart);
    EXPECT_TRUE(exists("bw_autorecover.sav"));
    // With a recording in memory, No keeps the restart file too, and the
    // question says what Yes would replace.
    if (c.restart) {
      allow_autosaves();
      n_samples = 1000;
      responder_.expect_message_box(platform::answer_no, "This replaces the earlier state kept in bw_restart.sav");
      run_exit_sequence();
      EXPECT_TRUE(exists("bw_restart.sav"));
      EXPECT_TRUE(exists("bw_autorecover.sav"));
    }
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    allow_autosaves();
  }
  n_samples = saved_n;
}

TEST_F(StartupTest, AutorecoverOfferedWhenNoRestartFileAndLeftOverTmpRemoved) {
  touch("bw_autorecover.sav");
  touch("bw_autorecover.tmp");
  responder_.expect_message_box(platform::answer_no, "Recover information from previous run?");
  run_startup("");
  EXPECT_EQ(responder_.seen().at(0).caption, "Brindlewick crash recovery");
  EXPECT_FALSE(exists("bw_autorecover.tmp"));
  EXPECT_TRUE(exists("bw_autorecover.sav"));  // kept after No
}

TEST_F(StartupTest, NoStateFileNoQuestion) {
  run_startup((folder_ / "missing.ns5").string());  // a missing file counts as none
  EXPECT_TRUE(responder_.seen().empty());
  auto lines = platform::run_log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "No recording opened: " + (folder_ / "missing.ns5").string() + " does not exist"),
            lines.end());
}

// A folder named on the command line is not silently passed over.
TEST_F(StartupTest, AFolderOnTheCommandLineIsSaid) {
  fs::create_directories(folder_ / "session.ns5");
  responder_.expect_message_box(platform::answer_ok,
                                "Cannot open " + (folder_ / "session.ns5").string() + ": it is a folder, not a file");
  run_startup((folder_ / "session.ns5").string());
  ASSERT_EQ(responder_.seen().size(), 1u);
  EXPECT_EQ(responder_.seen()[0].caption, "Open a recording file");
  EXPECT_EQ(n_samples, 0);
}

TEST(IdleLoop, AutosaveDueFromTheStampTakenBeforeTheSleep) {
  struct Case {
    int64_t t0, t;
    float interval;
    bool due;
  } cases[] = {
      {0, 299, 5.0f, false}, {0, 300, 5.0f, true}, {100, 159, 1.0f, false},
      {100, 160, 1.0f, true}, {0, 0, 0.0f, true},  // interval 0: every pass
      {0, 1000000, 1.0e27f, false},                 // "Never"
  };
  for (auto& c : cases) EXPECT_EQ(autosave_due(c.t0, c.t, c.interval), c.due) << c.t0 << " " << c.t;
}

TEST(IdleLoop, WritesTheLineOnEverySaveEvenWithNothingLoaded) {
  allow_autosaves();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::run_log_clear();
  float saved_interval = autosave_interval;
  autosave_interval = 1.0f;
  std::atomic<bool> stop{false};
  int64_t now = 1000;
  int passes = 0;
  // Each pass advances the injected clock by 20 s: saves after 60 s.
  run_idle_loop(
      stop, [&] { return now; },
      [&](int ms) {
        EXPECT_EQ(ms, 500);
        now += 20;
        if (++passes == 10) stop.store(true);
      });
  autosave_interval = saved_interval;
  int saves = 0;
  for (auto& l : platform::run_log_lines()) saves += (l == "Saving autorecover data");
  // Stamps 1000,1020,...,1180: saves at 1060 and 1120 (1180 is the 10th pass, stopped).
  EXPECT_EQ(saves, 2);
  platform::set_front_end(nullptr);
}

TEST_F(StartupTest, ExitWaitsForARunningAutosaveAndNoAutosaveStartsAfterIt) {
  touch("bw_autorecover.sav");
  int32_t saved_n = n_samples;
  n_samples = 0;  // nothing in memory: no question
  allow_autosaves();
  // An autosave that has the state and is writing (held inside its
  // before-write step until released).
  std::atomic<bool> in_save{false}, release{false}, exited{false};
  std::thread saver([&] {
    save_autorecover([&] {
      in_save.store(true);
      while (!release.load()) platform::sleep_ms(2);
    });
  });
  while (!in_save.load()) platform::sleep_ms(2);
  std::thread exiting([&] {
    run_exit_sequence();
    exited.store(true);
  });
  platform::sleep_ms(200);
  EXPECT_FALSE(exited.load());
  EXPECT_TRUE(exists("bw_autorecover.sav"));
  release.store(true);
  saver.join();
  exiting.join();
  EXPECT_TRUE(exited.load());
  EXPECT_FALSE(exists("bw_autorecover.sav"));
  EXPECT_TRUE(platform::quit_requested());
  // Once the exit has begun no autosave starts.
  n_samples = 1000;
  EXPECT_EQ(save_autorecover(), StateSaveOutcome::exit_begun);
  EXPECT_FALSE(exists("bw_autorecover.sav"));
  n_samples = saved_n;
  allow_autosaves();
}

// The first part of the exit with the program going on: the question is
// asked and the autorecover file goes as at exit, but no settings file is
// written and autosaves start again.
TEST_F(StartupTest, ExitSequenceWithoutQuitLeavesTheProgramRunning) {
  touch("bw_autorecover.sav");
  const int32_t saved_n = n_samples;
  n_samples = 1000;
  responder_.expect_message_box(platform::answer_no, "Save program state for next time?");
  exit_sequence_without_quit();
  EXPECT_FALSE(exists("bw_autorecover.sav"));
  EXPECT_FALSE(exists("bw_restart.sav"));
  EXPECT_FALSE(exists("bw_parameters.sav"));
  EXPECT_FALSE(exists("bw_prefs.sav"));
  n_samples = 0;
  EXPECT_EQ(save_autorecover(), StateSaveOutcome::nothing_loaded);  // not exit_begun
  n_samples = saved_n;
}

// The two exit roads differ in the restart file: the close box leaves an
// older one as it is unless Yes replaces it; File > Exit deletes it before
// the state is saved. Both then delete the autorecover file, unless the
// restart file could not be written.
TEST_F(StartupTest, TheCloseBoxKeepsAnOlderRestartFileAndFileExitDeletesIt) {
  platform::set_close_handler(run_exit_sequence);
  struct Case {
    const char* what;
    int32_t samples;
    int answer;        // 0: not asked
    bool save_fails;
    bool restart_after_close_box;  // bw_restart.sav exists afterwards
    bool restart_after_file_exit;
    bool new_restart;        // ... and is a new work file
    bool autorecover_after;  // bw_autorecover.sav exists afterwards
  };
  const Case cases[] = {
      {"nothing in memory", 0, 0, false, true, false, false, false},
      {"No", 1000, platform::answer_no, false, true, false, false, false},
      {"Yes", 1000, platform::answer_yes, false, true, true, true, false},
      {"Yes, the save fails, and Yes to exiting all the same", 1000, platform::answer_yes, true, true, false, false,
       true},
  };
  int32_t saved_n = n_samples;
  for (bool menu : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (menu ? ", File > Exit" : ", close box"));
    responder_.clear();
    allow_autosaves();
    touch("bw_restart.sav");
    touch("bw_autorecover.sav");
    n_samples = c.samples;
    if (c.answer != 0) responder_.expect_message_box(c.answer, "Save program state for next time?");
    if (c.save_fails) responder_.expect_message_box(platform::answer_yes, "Failed to save file bw_restart.sav");
    platform::set_write_failure_after_bytes_for_tests(c.save_fails ? 0 : -1);
    if (menu)
      exit_program();
    else
      run_exit_sequence();
    platform::set_write_failure_after_bytes_for_tests(-1);
    const bool restart_after = menu ? c.restart_after_file_exit : c.restart_after_close_box;
    EXPECT_EQ(exists("bw_restart.sav"), restart_after);
    if (restart_after) {
      std::ifstream in(folder_ / "bw_restart.sav", std::ios::binary);
      char header[24] = {};
      in.read(header, 24);
      EXPECT_EQ(std::string(header, 24) == "Brindlewick work file V8", c.new_restart);
    }
    EXPECT_EQ(exists("bw_autorecover.sav"), c.autorecover_after);
    if (c.save_fails) {
      bool logged = false;
      for (auto& l : platform::run_log_lines()) logged |= l.find("Failed to save file bw_restart.sav") == 0;
      EXPECT_TRUE(logged);
    }
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  n_samples = saved_n;
  allow_autosaves();
}

// A recording named on the command line skips the restart question: the
// state saved for next time was never offered, so no exit deletes it, by
// either road; only Yes would replace it, and the question says so.
TEST_F(StartupTest, ARestartFileNotOfferedAtStartSurvivesTheExit) {
  platform::set_close_handler(run_exit_sequence);
  struct Case {
    const char* what;
    int32_t samples;
    int answer;  // 0: not asked
    bool menu;   // File > Exit, else the close box
  };
  const Case cases[] = {
      {"close box, nothing in memory", 0, 0, false},
      {"close box, No", 1000, platform::answer_no, false},
      {"File > Exit, nothing in memory", 0, 0, true},
      {"File > Exit, No", 1000, platform::answer_no, true},
  };
  const std::string saved_state = "the state an earlier run saved";
  const int32_t saved_n = n_samples;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    responder_.clear();
    allow_autosaves();
    std::ofstream(folder_ / "bw_restart.sav", std::ios::binary) << saved_state;
    touch("rec.xyz");
    responder_.expect_message_box(platform::answer_ok, "Unrecognised file type in command line");
    run_startup((folder_ / "rec.xyz").string());
    n_samples = c.samples;
    if (c.answer != 0)
      responder_.expect_message_box(
          c.answer, "Save program state for next time?\nThis replaces the earlier state kept in bw_restart.sav.");
    if (c.menu)
      exit_program();
    else
      run_exit_sequence();
    std::ifstream in(folder_ / "bw_restart.sav", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, saved_state);
    EXPECT_FALSE(exists("bw_autorecover.sav"));
    EXPECT_TRUE(exists("bw_parameters.sav"));  // the exit went on to the settings
    fs::remove(folder_ / "bw_parameters.sav");
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  n_samples = saved_n;
  allow_autosaves();
}

// A full disk at exit: the restart file cannot be written. The box says
// only what is true of the autorecover file: it is offered as the way out
// (the next start recovers from it) only when it holds this recording; one
// an autosave of another recording left keeps nothing of this sort, and the
// box names that recording; one that names no recording keeps nothing
// either. No keeps the program open with nothing lost (autosaves go on; the
// exit can be tried again).
TEST_F(StartupTest, AFailedSaveAtExitSaysWhatIsTrueAndLetsTheUserStay) {
  platform::set_close_handler(run_exit_sequence);
  enum class Autorecover { none, this_recording, another, empty };
  struct Case {
    const char* what;
    Autorecover autorecover;
    int answer;
    std::string said;
  };
  const std::string here = (folder_ / "rec.tsf").string(), other = (folder_ / "earlier" / "other.tsf").string();
  const Case cases[] = {
      {"the autorecover file of this recording, and No", Autorecover::this_recording, platform::answer_no,
       "The autorecover file bw_autorecover.sav of the last autosave is kept: it holds this recording, " + here +
           "; the next start offers to recover from it (without the changes made since that autosave)."},
      {"the autorecover file of another recording, and No", Autorecover::another, platform::answer_no,
       "The autorecover file bw_autorecover.sav holds another recording, " + other +
           ", from an earlier autosave: it keeps nothing of the sort of this recording, " + here +
           ", and exiting now loses that sort (the next start offers to recover the other recording's state)."},
      {"an autorecover file naming no recording, and No", Autorecover::empty, platform::answer_no,
       "The autorecover file bw_autorecover.sav is kept, but it ends after 1 bytes, before the end of the "
       "recording's path: it keeps nothing of this sort, and exiting now loses the sorting state."},
      {"no autorecover file, and No", Autorecover::none, platform::answer_no,
       "There is no autorecover file: exiting now loses the sorting state."},
      {"no autorecover file, and Yes", Autorecover::none, platform::answer_yes, "There is no autorecover file"},
  };
  // A state file's start: its 24-byte header and the recording's path in
  // 256 blank-padded characters.
  auto state_naming = [](const std::string& path) {
    std::string b = "Brindlewick work file V8" + path;
    b.resize(24 + 256, ' ');
    return b + std::string(100, '\0');
  };
  const int32_t saved_n = n_samples;
  const std::string saved_path = recording_file_path;
  std::ofstream(here) << "x";
  recording_file_path = here;
  for (bool menu : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (menu ? ", File > Exit" : ", close box"));
    responder_.clear();
    allow_autosaves();
    fs::remove(folder_ / "bw_autorecover.sav");
    fs::remove(folder_ / "bw_parameters.sav");
    touch("bw_restart.sav");
    switch (c.autorecover) {
      case Autorecover::none: break;
      case Autorecover::this_recording:
        std::ofstream(folder_ / "bw_autorecover.sav", std::ios::binary) << state_naming(here);
        break;
      case Autorecover::another:
        std::ofstream(folder_ / "bw_autorecover.sav", std::ios::binary) << state_naming(other);
        break;
      case Autorecover::empty: touch("bw_autorecover.sav"); break;
    }
    const bool autorecover = c.autorecover != Autorecover::none;
    n_samples = 1000;
    platform::run_log_clear();
    responder_.expect_message_box(platform::answer_yes, "Save program state for next time?");
    responder_.expect_message_box(c.answer, c.said);
    platform::set_write_failure_after_bytes_for_tests(0);
    if (menu)
      exit_program();
    else
      run_exit_sequence();
    platform::set_write_failure_after_bytes_for_tests(-1);
    const auto seen = responder_.seen();
    ASSERT_EQ(seen.size(), 2u);
    const auto& box = seen[1];
    EXPECT_EQ(box.caption, "Exit Brindlewick");
    EXPECT_EQ(box.text.rfind("Failed to save file bw_restart.sav\n", 0), 0u) << box.text;
    // Only one statement, the true one: the recovery is offered only from
    // a file of this recording.
    EXPECT_EQ(box.text.find("There is no autorecover file") != std::string::npos, !autorecover) << box.text;
    EXPECT_EQ(box.text.find("the next start offers to recover from it") != std::string::npos,
              c.autorecover == Autorecover::this_recording)
        << box.text;
    EXPECT_EQ(box.text.find("exiting now loses") != std::string::npos, c.autorecover != Autorecover::this_recording)
        << box.text;
    const bool stayed = c.answer == platform::answer_no;
    // The earlier one, not a half file; staying keeps it on either road,
    // and only File > Exit, once certain, deletes it.
    EXPECT_EQ(exists("bw_restart.sav"), stayed || !menu);
    EXPECT_EQ(exists("bw_autorecover.sav"), autorecover);
    // Staying: the settings are not saved as at an exit (the failing disk
    // makes that save fail too, which the run log says), and autosaves go on.
    bool settings_saved = false;
    for (auto& l : platform::run_log_lines()) settings_saved |= l.find("bw_parameters.sav") != std::string::npos;
    EXPECT_EQ(settings_saved, !stayed);
    if (stayed) { EXPECT_NE(save_autorecover(), StateSaveOutcome::exit_begun); }
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
  n_samples = saved_n;
  recording_file_path = saved_path;
  allow_autosaves();
}

// A recording a test-data import made of a text file cannot be read back
// by a restart: the Exit question says so, with what keeps the work, while
// that file is the recording; Cancel returns to the program. Once another
// recording is read, or an export has made its file the recording, the
// question is the plain one again.
TEST_F(StartupTest, TheExitQuestionSaysWhenARestartCannotReopenTheRecording) {
  const std::string saved_path = recording_file_path;
  const std::string spikes = (folder_ / "easy_spikes.txt").string();
  struct Case {
    const char* what;
    std::function<void()> after;  // what follows the import ({}: nothing)
    bool said;
  };
  const Case cases[] = {
      {"after the import", {}, true},
      {"another recording read", [] { forget_other_format_paths(format_tsf); }, false},
      {"an export made its file the recording", [] { forget_source_paths_after_export(""); }, false},
      {"the recording's path changed without either", [&] { recording_file_path = spikes + ".tsf"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording_file_path = spikes;
    note_recording_from_import(spikes, "the spike-time file of the benchmark import", "import the benchmark data again");
    if (c.after) c.after();
    const std::string question = save_state_question();
    EXPECT_EQ(question.rfind("Save program state for next time?", 0), 0u) << question;
    const std::string told = "\n\nThe recording's path is now " + spikes +
                             ", the spike-time file of the benchmark import, which is no recording file: the next "
                             "start cannot read it as one, so a state kept for it (at exit, or by the autosave for a "
                             "crash recovery) cannot be brought back. A work file keeps the work: File > Save work "
                             "file, then, after you import the benchmark data again, File > Open work file. Cancel "
                             "returns to the program.";
    if (c.said)
      EXPECT_EQ(question, "Save program state for next time?" + told);
    else
      EXPECT_EQ(question, "Save program state for next time?");
  }
  forget_other_format_paths(format_tsf);
  recording_file_path = saved_path;
}

TEST(IdleLoop, ABusySortingStateMovesTheSaveToTheNextPass) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::run_log_clear();
  allow_autosaves();
  float saved_interval = autosave_interval;
  autosave_interval = 1.0f;
  // Another thread holds the sorting state (a detection run, say).
  std::atomic<bool> held{false}, release{false};
  std::thread worker([&] {
    SortingStateLock lock;
    held.store(true);
    while (!release.load()) platform::sleep_ms(2);
  });
  while (!held.load()) platform::sleep_ms(2);
  auto saves = [] {
    int n = 0;
    for (auto& l : platform::run_log_lines()) n += (l == "Saving autorecover data");
    return n;
  };
  std::atomic<bool> stop{false};
  int64_t now = 1000;
  int passes = 0;
  std::vector<int> saves_before_pass;
  // Stamps 1000, 1020, ...: due from the 4th pass on; the state is busy
  // until the 6th pass's sleep, so the save happens in the 6th pass and the
  // next one an interval after it.
  run_idle_loop(
      stop, [&] { return now; },
      [&](int) {
        saves_before_pass.push_back(saves());
        now += 20;
        if (++passes == 6) {
          release.store(true);
          worker.join();
        }
        if (passes == 10) stop.store(true);
      });
  EXPECT_EQ(saves_before_pass, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 2}));
  autosave_interval = saved_interval;
  platform::set_front_end(nullptr);
}

TEST_F(StartupTest, ExitAsksToSaveWhenARecordingIsInMemory) {
  int32_t saved_n = n_samples;
  n_samples = 1000;
  responder_.expect_message_box(platform::answer_no, "Save program state for next time?");
  run_exit_sequence();
  EXPECT_EQ(responder_.seen().at(0).caption, "Exit Brindlewick");
  n_samples = saved_n;
}

// After a restore that failed, the exit question says only what is true of
// the state files that exist: nothing of a restart file when there is none,
// that Yes replaces the kept restart file when there is one, and that it
// could not be restored only when its own restore failed.
TEST_F(StartupTest, TheExitQuestionAfterAFailedRestoreSaysWhatIsTrueOfTheFilesThatExist) {
  platform::set_close_handler(run_exit_sequence);
  struct Case {
    const char* what;
    size_t autorecover_bytes;  // 0: none
    size_t restart_bytes;      // 0: none
    bool command_line;         // a recording named on the command line
    const char* start_question;
    const char* question;      // the exit question, whole
  };
  const Case cases[] = {
      {"a damaged autorecover file and no restart file", 12, 0, false, "Recover information from previous run?",
       "Save program state for next time?"},
      {"a damaged autorecover file beside a restart file, a recording named", 12, 3000, true,
       "Recover information from previous run?",
       "Save program state for next time?\nThis replaces the earlier state kept in bw_restart.sav."},
      {"a damaged restart file", 0, 100, false, "Resume previous state?",
       "Save program state for next time?\nThis replaces the earlier state kept in bw_restart.sav, which could not "
       "be restored."},
  };
  const int32_t saved_n = n_samples;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    responder_.clear();
    allow_autosaves();
    for (const char* name : {"bw_restart.sav", "bw_autorecover.sav"}) fs::remove(folder_ / name);
    auto state_file = [&](const std::string& name, size_t bytes) {
      std::string b = "Brindlewick work file V8";
      b.resize(bytes, ' ');
      std::ofstream(folder_ / name, std::ios::binary) << b;
    };
    if (c.autorecover_bytes > 0) state_file("bw_autorecover.sav", c.autorecover_bytes);
    if (c.restart_bytes > 0) state_file("bw_restart.sav", c.restart_bytes);
    responder_.expect_message_box(platform::answer_yes, c.start_question);
    responder_.expect_message_box(platform::answer_ok, "is kept: the next start offers it again");
    if (c.command_line) {
      touch("rec.xyz");
      responder_.expect_message_box(platform::answer_ok, "Unrecognised file type in command line");
    }
    run_startup(c.command_line ? (folder_ / "rec.xyz").string() : "");
    n_samples = 1000;
    responder_.expect_message_box(platform::answer_no, "Save program state for next time?");
    run_exit_sequence();
    ASSERT_FALSE(responder_.seen().empty());
    EXPECT_EQ(responder_.seen().back().text, c.question);
    // No keeps what could not be restored and makes no restart file.
    EXPECT_EQ(exists("bw_restart.sav"), c.restart_bytes > 0);
    EXPECT_EQ(exists("bw_autorecover.sav"), c.autorecover_bytes > 0);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    n_samples = saved_n;
  }
  allow_autosaves();
}

// Escape or the close box on "Save program state for next time?" answer
// Cancel, and Cancel goes back to the program: nothing is saved or
// deleted, the program does not quit, autosaves and running work go on,
// and the exit can be asked again (the program quits only then).
TEST_F(StartupTest, CancelOnTheExitQuestionReturnsToTheProgramWithNothingLost) {
  platform::set_close_handler(run_exit_sequence);
  forget_kept_state_files();
  platform::reset_workers_stop();
  const int32_t saved_n = n_samples;
  touch("bw_restart.sav");
  touch("bw_autorecover.sav");
  fs::remove(folder_ / "bw_parameters.sav");
  n_samples = 1000;
  responder_.expect_message_box(platform::answer_cancel, "Save program state for next time?");
  exit_program();
  ASSERT_EQ(responder_.seen().size(), 1u);
  EXPECT_EQ(responder_.seen()[0].caption, "Exit Brindlewick");
  EXPECT_FALSE(platform::workers_stop_requested());
  EXPECT_TRUE(exists("bw_restart.sav"));
  EXPECT_TRUE(exists("bw_autorecover.sav"));
  EXPECT_FALSE(exists("bw_parameters.sav"));  // not saved as at an exit
  EXPECT_NE(save_autorecover(), StateSaveOutcome::exit_begun);
  // Asked again, No exits; the close box leaves the restart file.
  responder_.expect_message_box(platform::answer_no, "Save program state for next time?");
  run_exit_sequence();
  EXPECT_TRUE(exists("bw_parameters.sav"));
  EXPECT_TRUE(exists("bw_restart.sav"));
  EXPECT_FALSE(exists("bw_autorecover.sav"));
  n_samples = saved_n;
  allow_autosaves();
  platform::reset_workers_stop();
}

// A template that a build could not give memory (a build whose command does
// not say so itself) is said by the idle loop, once.
TEST(IdleLoop, SaysATemplateMemoryShortageOnce) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const int32_t saved_channels = n_channels;
  n_channels = 300;
  cluster_templates.reset(n_channels);
  take_template_memory_shortage();
  template_allocation_limit_bytes.store(0);
  EXPECT_EQ(cluster_templates.row(5, 1), nullptr);
  template_allocation_limit_bytes.store(std::numeric_limits<int64_t>::max());
  r.expect_message_box(platform::answer_ok, "Not enough memory: about    1 additional GB needed for templates");
  std::atomic<bool> stop{false};
  int passes = 0;
  const float saved_interval = autosave_interval;
  autosave_interval = 1.0e27f;
  run_idle_loop(
      stop, [] { return int64_t(0); },
      [&](int) {
        if (++passes == 3) stop.store(true);
      });
  autosave_interval = saved_interval;
  EXPECT_TRUE(r.all_used()) << r.unused();
  EXPECT_EQ(r.seen().size(), 1u);
  cluster_templates.reset(0);
  n_channels = saved_channels;
  platform::set_front_end(nullptr);
}

// The frame's close box, or File > Exit once the menus are up, while
// start-up is still under way (here the moment the Messages dialog of the
// recording named on the command line has been answered): the exit waits
// for the end of start-up, and then asks with the state start-up leaves:
// the recording in memory, and the earlier restart file kept for the next
// start, which the question names and No leaves as it was.
TEST_F(StartupTest, AnExitAskedForDuringStartUpFollowsItsEnd) {
  const std::string recording = (folder_ / "demo.tsf").string();
  ASSERT_TRUE(write_demo_recording(recording));
  platform::set_close_handler(run_exit_sequence);
  for (bool file_exit : {false, true}) {
    SCOPED_TRACE(file_exit ? "File > Exit" : "the close box");
    responder_.clear();
    forget_kept_state_files();
    platform::reset_workers_stop();
    allow_autosaves();
    std::ofstream(folder_ / "bw_restart.sav") << "earlier state";
    size_t asked_at_once = 0;
    responder_.expect_dialog(111, [&](platform::Dialog& d) {
      ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
      EXPECT_TRUE(d.user_press(id_messages_ok));
      const size_t before = responder_.seen().size();
      if (file_exit)
        exit_program();
      else
        run_exit_sequence();
      asked_at_once = responder_.seen().size() - before;
    });
    responder_.expect_message_box(platform::answer_no, "This replaces the earlier state kept in bw_restart.sav");
    platform::run_log_clear();
    run_startup(recording);
    EXPECT_EQ(asked_at_once, 0u) << "the exit did not wait for start-up";
    EXPECT_TRUE(platform::pump_until([&] { return responder_.all_used(); }, std::chrono::seconds(60)))
        << responder_.unused();
    const auto lines = platform::run_log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "The program is still starting: the exit follows once start-up has finished"),
              lines.end());
    std::ifstream in(folder_ / "bw_restart.sav");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "earlier state");
    platform::wait_for_workers(10000);
    close_recording();
  }
  forget_kept_state_files();
  allow_autosaves();
  platform::reset_workers_stop();
}

// A name is read as given: "b.tsf " (the name ending in a blank) is not
// "b.tsf". Named on the command line it is refused with its reason, a box
// and a run-log line, whether "b.tsf " is there, "b.tsf" beside it or
// neither; nothing is read (no Messages dialog opens) and nothing is said
// not to exist. A batch analysis's data set named so (All sets) is refused
// the same way and skipped.
TEST_F(StartupTest, ANameEndingInABlankIsRefusedWithItsReasonOnTheCommandLineAndInTheBatch) {
  const std::string blank = (folder_ / "b.tsf ").string(), plain = (folder_ / "b.tsf").string();
  const std::string refusal =
      "Cannot open \"" + blank +
      "\": its name ends in a blank. The program reads a recording, and a work file keeps its path, without the "
      "blanks at the end of the path (as \"" + plain +
      "\", another file), so that this file could not be read as itself nor its sort saved. Nothing was read: "
      "rename the file without the blank at its end and open it again.";
  struct Case {
    const char* what;
    bool with_blank, without_blank;
  };
  for (const Case& c : {Case{"both, side by side", true, true}, Case{"only b.tsf with the blank", true, false},
                        Case{"only b.tsf", false, true}, Case{"neither", false, false}}) {
    SCOPED_TRACE(c.what);
    fs::remove(blank);
    fs::remove(plain);
    if (c.with_blank) {
      ASSERT_TRUE(write_demo_recording(blank, 16));
    }
    if (c.without_blank) {
      ASSERT_TRUE(write_demo_recording(plain, 64));
    }
    ASSERT_EQ(fs::exists(blank), c.with_blank);
    close_recording();
    responder_.clear();
    platform::run_log_clear();
    responder_.expect_message_box(platform::answer_ok, refusal);
    run_startup(blank);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    const auto seen = responder_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, refusal);
    EXPECT_EQ(seen[0].caption, "Open a recording file");
    EXPECT_EQ(n_channels, 0);
    EXPECT_EQ(n_samples, 0);
    const auto lines = platform::run_log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No recording opened: " + refusal), lines.end());
    for (const std::string& l : lines) EXPECT_EQ(l.find("does not exist"), std::string::npos) << l;

    // The batch: All sets with this data set.
    responder_.clear();
    platform::run_log_clear();
    responder_.expect_message_box(platform::answer_ok, refusal);
    AllSetsConfig config;
    config.folder = folder_.string();
    config.sets.push_back({blank, (folder_ / "b.wrk").string()});
    bool analysed = false;
    EXPECT_TRUE(run_all_sets(config, false, [&analysed](int32_t) { analysed = true; }));
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    EXPECT_FALSE(analysed);
    EXPECT_EQ(n_samples, 0);
    const auto batch = platform::run_log_lines();
    EXPECT_NE(std::find(batch.begin(), batch.end(), "No recording opened: " + refusal), batch.end());
  }
  close_recording();
}
