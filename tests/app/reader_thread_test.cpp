// Opening recordings end to end, headless: File > Open and the named open
// hand over to the reader thread under the Messages dialog; the completion
// steps, the failure ends (model emptied, or kept when nothing was read),
// the configuration and mask files beside a recording, File > Close, and
// the restores from the state files.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>
#include <optional>
#include <new>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "formats/mcd_reader.h"
#include "persistence/demo_recording.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"
#include "core/channel_neighbour_tables.h"
#include "app/close_recording.h"
#include "core/electrode_config.h"
#include "core/message_log.h"
#include "app/open_recording.h"
#include "core/preferences.h"
#include "app/reader_thread.h"
#include "conditioning/filter_settings.h"
#include "app/recent_files.h"
#include "core/recording_model.h"
#include "app/restart_recovery.h"
#include "app/startup.h"
#include "core/template_settings.h"
#include "core/written_recording.h"
#include "core/template_arrays.h"
#include "core/cluster_events.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "graphics/window_layout.h"
#include "../near_channel_rule.h"
#include "../recording_snapshot.h"
#include "graphics/window_units.h"
#include "displays/voltage_traces.h"

namespace fs = std::filesystem;

namespace {

void put16(std::string& s, size_t at, int16_t v) {
  s[at] = char(uint16_t(v) & 0xFF);
  s[at + 1] = char(uint16_t(v) >> 8);
}
void put32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

// A NEURALCD file of C channels at 30 kHz with `per_channel` samples each.
std::string nsx_bytes(int32_t C, int32_t per_channel, int32_t count_field = -1) {
  std::string s(size_t(314 + 66 * C + 9), '\0');
  std::memcpy(&s[0], "NEURALCD", 8);
  put32(s, 286, 1);
  put32(s, 290, 30000);
  put16(s, 294, 2020);
  put16(s, 296, 1);
  put16(s, 300, 2);
  put32(s, 310, count_field >= 0 ? count_field : C);
  for (int32_t f = 0; f < C; ++f) {
    size_t b = size_t(314 + 66 * f);
    put16(s, b + 22, -32764);
    put16(s, b + 24, 32764);
    put16(s, b + 26, -8191);
    put16(s, b + 28, 8191);
    s[b + 30] = 'u';
  }
  put32(s, size_t(314 + 66 * C + 5), per_channel);
  for (int32_t k = 0; k < per_channel * C; ++k) {
    int16_t v = int16_t((k * 37) % 200 - 100);
    s.push_back(char(uint16_t(v) & 0xFF));
    s.push_back(char(uint16_t(v) >> 8));
  }
  return s;
}

// A format-1002 test-spike file at 20 kHz whose every sample is `value`.
bool write_even_test_spike_file(const std::string& path, int32_t channels, int32_t samples, int16_t value = 7) {
  TsfContent content;
  content.iformat = 1002;
  content.sampling_frequency = 20000;
  content.n_channels = channels;
  content.n_samples = samples;
  std::vector<int16_t> row(size_t(samples), value);
  content.channel_samples = [&](int32_t) { return row.data(); };
  return write_tsf_content(path, content);
}

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReaderThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_reader_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    saved_folder_ = program_folder;
    program_folder = folder_.string();
    restart_file_name = "bw_restart.sav";
    autorecover_file_name = "bw_autorecover.sav";
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    install_format_readers();
    saved_steps_ = reader_thread_steps;
    close_recording();
    clear_message_log();
    n_recent_files = 0;
    recording_format = 5;
    recording_file_path = "No data file";
    lockout_distance_um = 150;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::wait_for_workers(10000);
    close_recording();
    install_format_readers();
    reader_thread_steps = saved_steps_;
    resuming_restart.store(false);
    recovering_autosave.store(false);
    platform::set_front_end(nullptr);
    program_folder = saved_folder_;
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  std::string demo() {
    std::string p = (folder_ / "demo.tsf").string();
    EXPECT_TRUE(write_demo_recording(p));
    return p;
  }
  // The user waits for OK to come back and presses it.
  void expect_messages_dialog() {
    responder_.expect_dialog(111, [](platform::Dialog& d) {
      EXPECT_FALSE(d.is_enabled(id_messages_ok));
      EXPECT_FALSE(d.user_press(id_messages_ok));  // refused while reading
      ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
      EXPECT_TRUE(d.user_press(id_messages_ok));
    });
  }
  bool has_message(const std::string& text) {
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k) == text) return true;
    return false;
  }
  bool run_log_has(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  void open_named(const std::string& path) {
    bool exists = false;
    open_recording_file(path, exists);
    EXPECT_TRUE(exists);
  }

  // A 64-channel demo recording written at path and opened through the
  // reader thread, with the clusters it was written with.
  void open_sorted_demo64(const std::string& path) {
    ASSERT_TRUE(write_demo_recording(path, 64));
    expect_messages_dialog();
    open_named(path);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
    ASSERT_GT(n_clusters, 1);
  }

  fs::path folder_;
  std::string saved_folder_;
  ReaderThreadSteps saved_steps_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ReaderThreadTest, OpensTheDemoThroughTheMenuAndCompletesTheModel) {
  std::string path = demo();
  write("demo.msk", "     1 T\r\n");  // never offered for a test-spike file
  responder_.expect_file_dialog(path, 7);
  expect_messages_dialog();
  open_recording_menu();
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(recording_format, 7);
  EXPECT_EQ(n_channels, 16);
  EXPECT_EQ(n_samples, 600000);
  EXPECT_EQ(recording_file_path, path);
  EXPECT_EQ(recording_base_name, "demo");
  EXPECT_EQ(platform::frame_title(), "Brindlewick  -  " + path);
  EXPECT_TRUE(has_message("Calculating channel noise values"));
  EXPECT_TRUE(has_message("Recording duration =      0.5 mins"));
  EXPECT_TRUE(has_message("# of voltage samples per channel =     600000"));
  EXPECT_TRUE(has_message("Sampling frequency =    20000 Hz"));
  EXPECT_TRUE(has_message("Finished reading recording file!"));
  EXPECT_FALSE(channel_masked[1]);
  EXPECT_EQ(n_recent_files, 1);
  EXPECT_EQ(fs::file_size(folder_ / "bw.ufl"), 2568u);
  EXPECT_GT(channel_neighbours[1][0], 0);
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_GT(near_channel_count(1), 0);
}

// A recording of two channels opens with both in view from the program's
// first settings (spacing 20, traces 40 pixels down): the reader gives two
// channels a spacing of half the window, and the first picture starts at
// row 1, not at row 2 as the offset left for the earlier spacing put it.
TEST_F(ReaderThreadTest, ATwoChannelRecordingOpensWithBothChannelsInView) {
  SyntheticProbeRecording r;
  r.seconds = 1;
  r.sites = {{0.0, 0.0}, {0.0, 50.0}};
  r.units = {demo_unit_table[0]};
  const std::string path = (folder_ / "two.tsf").string();
  ASSERT_TRUE(write_synthetic_probe_recording(path, r));
  window_layout.voltage_win_height = 600;
  voltage_channel_spacing = 20;
  voltage_trace_offset = 40;
  close_recording();
  expect_messages_dialog();
  open_named(path);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  ASSERT_EQ(n_channels, 2);
  EXPECT_EQ(voltage_channel_spacing, 260);  // (600 - 80) / 2
  EXPECT_TRUE(platform::unit_is_open(voltage_unit));
  find_first_visible_channel();
  EXPECT_EQ(voltage_first_channel, 1);
  // Row 1 below the read-out line, row 2 above the window's bottom.
  EXPECT_EQ(voltage_row_y(1, 1), 280);
  EXPECT_EQ(voltage_row_y(2, 1), 540);
}

// The 64-channel demo's spikes open as one cluster per unit: each cluster
// comes with a template of the recording's length, its channel list and a
// position beside its unit.
TEST_F(ReaderThreadTest, ClustersReadFromATestSpikeFileGetTheirTemplates) {
  std::string path = (folder_ / "demo64.tsf").string();
  ASSERT_TRUE(write_demo_recording(path, 64));
  expect_messages_dialog();
  open_named(path);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_TRUE(has_message("Making templates"));
  ASSERT_GT(n_clusters, 0);
  const int32_t points = n_template_points;
  set_template_length();  // the length this recording's rate gives
  EXPECT_EQ(points, n_template_points);
  for (int32_t k = 1; k <= n_clusters; ++k) {
    if (count_cluster_events(k) == 0) continue;
    SCOPED_TRACE("cluster " + std::to_string(k));
    EXPECT_TRUE(cluster_templates.slot_present(k));
    EXPECT_GE(n_template_channels[k], 1);
  }
}

TEST_F(ReaderThreadTest, QuestionsAndRefusalsBeforeTheReaderStarts) {
  // Cancel: nothing happens.
  responder_.expect_file_dialog("");
  open_recording_menu();
  EXPECT_EQ(recording_format, 5);
  // All files and an unknown type: said, and the old format kept.
  std::string dat = write("run.dat", "x");
  responder_.expect_file_dialog(dat, 16);
  responder_.expect_message_box(platform::answer_ok, "Unrecognised file type");
  open_recording_menu();
  EXPECT_EQ(recording_format, 5);
  // A recording in memory: asked first; No stops.
  n_samples = 10;
  responder_.expect_message_box(platform::answer_no, "will overwrite existing data in memory");
  open_recording_menu();
  n_samples = 0;
  // A named file of unknown type, and a missing one.
  bool exists = false;
  responder_.expect_message_box(platform::answer_ok, "Unrecognised file type in command line");
  open_recording_file(dat, exists);
  EXPECT_TRUE(exists);
  EXPECT_EQ(recording_format, 0) << "the command-line open leaves the code of an unknown type";
  open_recording_file((folder_ / "absent.tsf").string(), exists);
  EXPECT_FALSE(exists);
  open_recording_file("", exists);
  EXPECT_FALSE(exists);
}

// The open dialog's filter chooses the reader whenever it is one of the 15
// formats', whatever the file's name; under "All files" the name's
// extension does, in any case; a name it does not know is
// refused with "Unrecognised file type" before anything is read. A reader
// that refuses the file leaves the recording in memory and its format.
TEST_F(ReaderThreadTest, TheChosenFilterChoosesTheReaderElseTheExtension) {
  std::string path = demo();
  expect_messages_dialog();
  open_named(path);
  ASSERT_EQ(n_samples, 600000);
  std::vector<int32_t> readers_run;
  for (int32_t code = 1; code <= 15; ++code)
    format_readers[size_t(code)] = [code, &readers_run](platform::Dialog&) {
      readers_run.push_back(code);
      return ReadOutcome::refused_untouched;
    };
  struct Case {
    int32_t filter;
    const char* name;  // in the test's folder
    int32_t code;      // the reader run; 0: "Unrecognised file type"
  };
  for (const Case& c : std::vector<Case>{
           {5, "a.nev", 5},         // a .nev file under the Plexon filter is read as Plexon
           {7, "x.rhd", 7},         // an Intan file typed under "TSF format"
           {2, "tetrode.ntt", 2},
           {12, "probe.bin", 12},
           {6, "session.dat", 6},
           {1, "run.Srf", 1},
           {15, "b.tsf", 15},
           {16, "b.tsf", 7},         // All files: the name
           {16, "run.SRF", 1},
           {16, "run.Srf", 1},       // any case: vendors name their files so
           {16, "CSC14.Ncs", 3},
           {16, "Sample3.Ntt", 2},
           {16, "data.hd5", 0},      // although the HDF5 filter lists *.hd5
           {16, "data.H5", 9},
           {16, "rec.ns1/probe.bin", 14},  // a folder name never decides
           {16, "run.dat", 0},
       }) {
    SCOPED_TRACE(std::to_string(c.filter) + " " + c.name);
    const fs::path file = folder_ / c.name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "not read here";
    readers_run.clear();
    responder_.expect_message_box(platform::answer_yes, "will overwrite existing data in memory");
    responder_.expect_file_dialog(file.string(), c.filter);
    if (c.code != 0)
      expect_messages_dialog();
    else
      responder_.expect_message_box(platform::answer_ok, "Unrecognised file type");
    open_recording_menu();
    EXPECT_EQ(readers_run, c.code != 0 ? std::vector<int32_t>{c.code} : std::vector<int32_t>{});
    EXPECT_EQ(recording_format, format_tsf) << "the recording in memory keeps its format";
    EXPECT_EQ(n_samples, 600000);
    EXPECT_EQ(recording_file_path, path);
    if (c.code == 0) {
      auto seen = responder_.seen();
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().text, "Unrecognised file type");
      EXPECT_EQ(seen.back().caption, "Open a recording file");
    }
  }

  // A name typed in the dialog that is not there, and a folder: said with
  // the reason; no reader runs and the recording stays.
  readers_run.clear();
  const std::string absent = (folder_ / "absent.tsf").string();
  fs::create_directories(folder_ / "folder.tsf");
  const std::string folder = (folder_ / "folder.tsf").string();
  responder_.expect_message_box(platform::answer_yes, "will overwrite existing data in memory");
  responder_.expect_file_dialog(absent, format_tsf);
  responder_.expect_message_box(platform::answer_ok, "Cannot open " + absent + ": No such file or directory");
  open_recording_menu();
  responder_.expect_message_box(platform::answer_yes, "will overwrite existing data in memory");
  responder_.expect_file_dialog(folder, format_tsf);
  responder_.expect_message_box(platform::answer_ok, "Cannot open " + folder + ": it is a folder, not a file");
  open_recording_menu();
  EXPECT_TRUE(readers_run.empty());
  EXPECT_EQ(n_samples, 600000);
  EXPECT_EQ(recording_format, format_tsf);
  EXPECT_EQ(recording_file_path, path);
  EXPECT_NE(data_file_path, absent);
  EXPECT_NE(data_file_path, folder);
}

// A file opened under another format's filter (a test-spike file under
// each of the 14 others) goes to that format's reader, which refuses it
// with its reason before anything in memory is dropped: the recording and
// its sort stay as they were, its file and format with them.
TEST_F(ReaderThreadTest, AFileUnderAnotherFormatsFilterIsRefusedAndTheRecordingKept) {
  const std::string demo64 = (folder_ / "demo64.tsf").string();
  ASSERT_NO_FATAL_FAILURE(open_sorted_demo64(demo64));
  const RecordingSnapshot before = RecordingSnapshot::take();

  const std::string other = (folder_ / "other.tsf").string();
  ASSERT_TRUE(write_even_test_spike_file(other, 2, 100));

  // The .mcd reader looks for the library only where the program's folder
  // and the variable say: here it finds none.
  const char* named = std::getenv(neuroshare_library_variable);
  const std::optional<std::string> library = named ? std::optional<std::string>(named) : std::nullopt;
  ::unsetenv(neuroshare_library_variable);
  struct Case {
    int32_t filter;
    const char* said;  // the message-log line begins with this ("": none)
    const char* box;   // the box begins with this ("": no box)
  };
  for (const Case& c : std::vector<Case>{
           {1, "DUVA file refused: the file is shorter than its 2050-byte header", ""},
           {2, "Neuralynx file refused: it is shorter than the 16,384-byte Neuralynx header",
            "Error reading .ntt file: it is shorter"},
           {3, "Neuralynx file refused: it is shorter than the 16,384-byte Neuralynx header",
            "Error reading .ncs file: it is shorter"},
           {4, "PRF file refused: it does not begin with \"Polytrode Data\"", ""},
           {5, "Plexon file refused: it is not a Plexon file: it begins with 54 65 73 74, not \"PLEX\"", ""},
           {6, "Neuroscope file refused: the .xml file gives no channel count",
            "Error reading xml data file: the .xml file gives no channel count"},
           {8, "Can't find nsMCDLibrary64.dll", "Can't find nsMCDLibrary64.dll"},
           {9, "HDF5 file refused: it is not an HDF5 file (it holds no HDF5 signature)", ""},
           {10, "HDF5 file refused: it is not an HDF5 file (it holds no HDF5 signature)", ""},
           {11, "NEV file refused: it is not a NEV file", "Error reading .nev file: it is not a NEV file"},
           {12, "NSx file refused: it is not an NSx file", "Error reading .nsx file: it is not an NSx file"},
           {13, "RHD file refused: it is not an Intan RHD2000 file (no RHD2000 magic number)", ""},
           {14, "Neuropixels file refused: geometry.txt cannot be read", ""},
           {15, "", "Sorry, .pl2 format support is not fully implemented yet"},
       }) {
    SCOPED_TRACE("filter " + std::to_string(c.filter));
    clear_message_log();
    responder_.expect_message_box(platform::answer_yes, "will overwrite existing data in memory");
    responder_.expect_file_dialog(other, c.filter);
    if (*c.box != '\0') responder_.expect_message_box(platform::answer_ok, c.box);
    expect_messages_dialog();
    open_recording_menu();
    EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
    bool said = *c.said == '\0', aborted = false;
    for (int m = 1; m <= n_message_lines; ++m) {
      said |= message_line_trimmed(m).rfind(c.said, 0) == 0;
      aborted |= message_line_trimmed(m).rfind("Aborting read of", 0) == 0;
    }
    EXPECT_TRUE(said) << c.said;
    EXPECT_TRUE(aborted);
    EXPECT_EQ(RecordingSnapshot::take(), before) << describe(RecordingSnapshot::take());
  }
  if (library) ::setenv(neuroshare_library_variable, library->c_str(), 1);
  EXPECT_EQ(recording_format, format_tsf);
  EXPECT_EQ(recording_file_path, demo64);
}

TEST_F(ReaderThreadTest, FormatsNotBuiltYetKeepTheRecordingInMemory) {
  std::string path = demo();
  expect_messages_dialog();
  open_named(path);
  ASSERT_EQ(n_samples, 600000);
  struct Case {
    const char* name;
    const char* message;
    bool box;
  };
  for (const Case& c : std::vector<Case>{
                                         {"a.pl2", "Sorry, .pl2 format support is not fully implemented yet", true}}) {
    std::string other = write(c.name, "x");
    if (c.box) responder_.expect_message_box(platform::answer_ok, c.message);
    expect_messages_dialog();
    open_named(other);
    EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched) << c.name;
    if (!c.box) { EXPECT_TRUE(has_message(c.message)) << c.name; }
    EXPECT_TRUE(has_message("Aborting read of " + other)) << c.name;
    EXPECT_EQ(n_samples, 600000) << c.name;
    EXPECT_EQ(recording_format, 7) << c.name;
    EXPECT_EQ(recording_file_path, path) << c.name;
  }
}

// A damaged file of each kind the readers see from a file's header and its
// size (and, for a test-spike file, its events) is refused before anything
// in memory is dropped: the box names the
// reason, the read ends with "Aborting read of", and the recording in
// memory (a 64-channel recording with its clusters) and its sort stay as
// they were, its file and format with them.
TEST_F(ReaderThreadTest, ADamagedFileOfEachKindLeavesTheRecordingAndItsSortAsTheyWere) {
  const std::string demo64 = (folder_ / "demo64.tsf").string();
  ASSERT_NO_FATAL_FAILURE(open_sorted_demo64(demo64));
  const RecordingSnapshot before = RecordingSnapshot::take();

  std::string nlx = "######## Neuralynx Data File Header\r\n";
  nlx.resize(16384, '\0');
  std::string long_waves = "######## Neuralynx Data File Header\r\n-WaveformLength 40\r\n";
  long_waves.resize(16384, '\0');
  auto ncs_record = [](int64_t time, int32_t rate) {
    std::string r(1044, '\0');
    put32(r, 0, int32_t(time));
    put32(r, 4, int32_t(time >> 32));
    put32(r, 12, rate);
    put32(r, 16, 512);
    return r;
  };
  auto ntt_record = [](int64_t time) {
    std::string r(304, '\0');
    put32(r, 0, int32_t(time));
    put32(r, 4, int32_t(time >> 32));
    return r;
  };
  // A format-1002 test-spike file of 2 channels x 100 samples, cut inside
  // its samples (its header and positions, 36 + 16 bytes, then 60 bytes).
  const std::string whole_tsf = (folder_ / "whole.tsf").string();
  ASSERT_TRUE(write_even_test_spike_file(whole_tsf, 2, 100, 7));
  const std::string tsf_bytes = whole_file(whole_tsf);
  const std::string big_tsf = (folder_ / "big.tsf").string();
  ASSERT_TRUE(write_even_test_spike_file(big_tsf, 4097, 1, 0));
  const std::string big_bytes = whole_file(big_tsf);
  // The same file with an event beyond its samples: after the samples
  // (byte 36 + 16 + 400), the event count 2, then times, clusters and
  // channels.
  std::string late_bytes = tsf_bytes.substr(0, 36 + 16 + 400) + std::string(4 * 7, '\0');
  for (auto [at, v] : std::vector<std::pair<size_t, int32_t>>{{0, 2}, {4, 50}, {8, 500}, {12, 1}, {16, 1}, {20, 1}, {24, 2}})
    put32(late_bytes, 452 + at, v);
  std::string rhd_magic(4, '\0');
  put32(rhd_magic, 0, int32_t(0xC6912702u));

  struct Case {
    const char* name;
    std::string bytes;
    const char* box;     // the box begins with this, then ": " and the reason ("": no box)
    const char* reason;  // the reason begins with this
    std::map<std::string, std::string> beside{};  // files written beside it
  };
  // The message-log line before the reason, by extension.
  const std::map<std::string, std::string> refused = {
      {".tsf", "Refused .tsf file: "}, {".ns5", "NSx file refused: "},        {".nev", "NEV file refused: "},
      {".rhd", "RHD file refused: "},   {".ncs", "Neuralynx file refused: "}, {".ntt", "Neuralynx file refused: "},
      {".plx", "Plexon file refused: "}, {".xml", "Neuroscope file refused: "},
      {".bin", "Neuropixels file refused: "}};
  const std::vector<Case> cases = {
      // (A .tsf file cut short or of too many channels gets its reader's
      // own box: DamagedTestSpikeFilesAreToldAsTheirReaderTellsThem.)
      {"other.tsf", "Not a test spike file", "Error reading tsf data file",
       "it is not a test-spike file: it begins \"Not a test spike\""},
      {"empty.tsf", "", "Error reading tsf data file", "the file is empty"},
      {"late.tsf", late_bytes, "Error reading tsf data file", "event 2 lies at sample 500, outside 1..100"},
      {"bad.ns5", nsx_bytes(2, 10, 5000), "Error reading .nsx file", "its channel count 5000 is outside 1..4096"},
      {"version3.ns5", "BRSMPGRP" + std::string(400, '\0'), "Error reading .nsx file",
       "it is an NSx file of file format 3.0 (\"BRSMPGRP\", 64-bit time stamps)"},
      {"short.ns5", nsx_bytes(2, 10).substr(0, 200), "Error reading .nsx file",
       "the file is shorter than its basic header (200 of 314 bytes)"},
      {"cut.ns5", nsx_bytes(8, 10).substr(0, 314 + 66 * 3), "Error reading .nsx file",
       "the file is shorter than its channel headers"},
      {"bad.nev", "NEURALXX" + std::string(400, '\0'), "Error reading .nev file",
       "it is not a NEV file: its first bytes are 4E 45 55 52 41 4C 58 58"},
      {"version3.nev", "BREVENTS" + std::string(400, '\0'), "Error reading .nev file",
       "it is a NEV file of file format 3.0 (\"BREVENTS\", 64-bit time stamps)"},
      {"short.nev", "NEURALEV" + std::string(100, '\0'), "Error reading .nev file",
       "the file is shorter than its 336-byte basic header"},
      {"bad.rhd", std::string(100, '\1'), "",
       "it is not an Intan RHD2000 file (no RHD2000 magic number)"},
      {"short.rhd", rhd_magic + std::string(6, '\0'), "", ""},
      {"short.ncs", std::string(100, '\0'), "Error reading .ncs file",
       "it is shorter than the 16,384-byte Neuralynx header (100 bytes)"},
      {"empty.ncs", nlx, "Error reading .ncs file", "it holds no records"},
      {"rate0.ncs", nlx + ncs_record(0, 0), "Error reading .ncs file",
       "its first record gives a sampling rate of 0 Hz"},
      {"short.ntt", std::string(100, '\0'), "Error reading .ntt file",
       "it is shorter than the 16,384-byte Neuralynx header (100 bytes)"},
      {"long.ntt", long_waves + ntt_record(1000), "Error reading .ntt file", "its -WaveformLength is not 32 samples"},
      {"empty.ntt", nlx, "Error reading .ntt file", "it holds no spike records"},
      {"negative.ntt", nlx + ntt_record(-5), "Error reading .ntt file",
       "the time stamp of its first record is negative (-5"},
      {"bad.plx", "XXXX" + std::string(100, '\0'), "",
       "it is not a Plexon file: it begins with 58 58 58 58"},
      {"short.plx", "PLEX" + std::string(100, '\0'), "",
       "it is shorter than the 7504-byte Plexon file header (104 bytes)"},
      {"nochannels.xml", "<samplingRate>20000</samplingRate>\n", "Error reading xml data file",
       "the .xml file gives no channel count (nChannels) within 1..4096"},
      {"norate.xml", "<nChannels>4</nChannels>\n", "Error reading xml data file",
       "the .xml file gives no sampling rate (samplingRate) within 1 Hz..10 MHz"},
      {"nodat.xml", "<nChannels>4</nChannels>\n<samplingRate>1000</samplingRate>\n", "Error reading xml data file",
       "there is no .dat file"},
      {"nogeometry.bin", std::string(100, '\0'), "", "geometry.txt cannot be read"},
      {"nometa.bin", std::string(100, '\0'), "", "there is no matching .meta file",
       {{"geometry.txt", "0 0\n0 20\n"}}},
      {"fewsaved.bin", std::string(100, '\0'), "", "nSavedChans 1 is outside 2..8192",
       {{"geometry.txt", "0 0\n0 20\n"},
        {"fewsaved.meta", "imSampRate=30000\nnSavedChans=1\nsnsApLfSy=2,0,1\n"}}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file in a folder of its own, with the files said beside it.
    const fs::path dir = folder_ / ("case" + std::to_string(++k));
    fs::create_directories(dir);
    for (const auto& [name, text] : c.beside) std::ofstream(dir / name, std::ios::binary) << text;
    const std::string bad = (dir / c.name).string();
    std::ofstream(bad, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    const bool box = *c.box != '\0';
    if (box) responder_.expect_message_box(platform::answer_ok, std::string(c.box) + ": " + c.reason);
    const int seen_before = int(responder_.seen().size());
    clear_message_log();
    expect_messages_dialog();
    open_named(bad);
    EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
    // (The message breaks the long path over lines.)
    bool aborted = false;
    for (int m = 1; m <= n_message_lines; ++m) aborted |= message_line_trimmed(m).rfind("Aborting read of", 0) == 0;
    EXPECT_TRUE(aborted);
    const std::string line = refused.at(fs::path(c.name).extension().string()) + c.reason;
    bool said = false;
    for (int m = 1; m <= n_message_lines; ++m) said |= message_line_trimmed(m).rfind(line, 0) == 0;
    EXPECT_TRUE(said) << line;
    EXPECT_EQ(RecordingSnapshot::take(), before) << describe(RecordingSnapshot::take());
    // The Messages dialog, and the box when the format has one.
    auto seen = responder_.seen();
    EXPECT_EQ(int(seen.size()) - seen_before, box ? 2 : 1);
    if (box) {
      bool shown = false;
      for (const auto& v : seen) shown |= v.text.rfind(std::string(c.box) + ": " + c.reason, 0) == 0;
      EXPECT_TRUE(shown);
    }
  }
  EXPECT_EQ(recording_format, format_tsf);
  EXPECT_EQ(recording_file_path, demo64);
  EXPECT_EQ(n_recent_files, 1);  // only the recording in memory
}

// A damaged .tsf file, refused before the recording in memory is dropped,
// is told as the test-spike reader tells it: its run-log lines, and one
// box: the reader's own for too many channels ("Can't read file") and for
// a file that ends early ("Error", warning icon), the reader thread's
// "Error reading tsf data file: " with the reason for the others. The
// files are built byte by byte.
TEST_F(ReaderThreadTest, DamagedTestSpikeFilesAreToldAsTheirReaderTellsThem) {
  const std::string demo = this->demo();
  expect_messages_dialog();
  open_named(demo);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  const RecordingSnapshot before = RecordingSnapshot::take();

  struct Bytes {
    std::string b;
    Bytes& text(const std::string& t) {
      b += t;
      return *this;
    }
    Bytes& i32(int32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
      return *this;
    }
    Bytes& i16(int16_t v) {
      b.push_back(char(uint16_t(v) & 0xFF));
      b.push_back(char(uint16_t(v) >> 8));
      return *this;
    }
    Bytes& f32(float f) {
      uint32_t u = 0;
      std::memcpy(&u, &f, 4);
      return i32(int32_t(u));
    }
  };
  // Format 1002: 2 channels of 3 samples at 20 kHz, then its events.
  auto head_1002 = [](int32_t channels) {
    Bytes h;
    h.text("Test spike file ").i32(1002).i32(20000).i32(channels).i32(3).f32(0.5f);
    for (int32_t c = 1; c <= std::min(channels, 2); ++c) h.i16(0).i16(int16_t(50 * c)).i32(c);
    return h;
  };
  Bytes samples = head_1002(2);
  for (int k = 0; k < 6; ++k) samples.i16(int16_t(k));
  Bytes with_events = samples;
  with_events.i32(2).i32(1).i32(3).i32(1).i32(1).i32(1).i32(2);
  // Format 1000 of 4097 channels: positions, rate, clock, gains, then the counts.
  Bytes wide_1000;
  wide_1000.text("Test spike file ").i32(1000);
  for (int k = 0; k < 54; ++k) wide_1000.i16(0).i16(0);
  wide_1000.i32(20000).i32(0);
  for (int k = 0; k < 64; ++k) wide_1000.i16(1);
  wide_1000.i16(1).i32(4097).i32(3);
  // Format 1001 of 1 channel and 2 samples whose test-spike arrays are cut.
  Bytes spikes_1001;
  spikes_1001.text("Test spike file ").i32(1001).i32(20000).i32(1).i32(2).f32(1.0f);
  for (int k = 0; k < 56; ++k) spikes_1001.i16(0).i16(0);
  spikes_1001.i16(7).i16(8).i32(0).i32(0).i32(2).i32(1).i32(2).i32(1);

  const std::string error_opening = "Error opening tsf file";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> run_log;  // the reader's lines, in order
    std::string box, caption;          // the one box
    int icon;
    std::string reason;  // after "Refused .tsf file: " in the Messages dialog
  };
  const int information = platform::mb_icon_information, warning = platform::mb_icon_warning;
  const std::string tsf_box = "Error reading tsf data file: ";
  const std::string not_tsf = "it is not a test-spike file: it begins \"Test spike file_\", where a test-spike file "
                              "begins \"Test spike file \"";
  const std::vector<Case> cases = {
      {"magic.tsf", Bytes().text("Test spike file_").i32(1002).b, {"Error reading tsf file"}, tsf_box + not_tsf,
       "Open a recording file", information, not_tsf},
      {"f999.tsf", Bytes().text("Test spike file ").i32(999).b, {"Unrecognised .tsf format", error_opening},
       tsf_box + "its format number 999 is not one of 1000..1003", "Open a recording file", information,
       "its format number 999 is not one of 1000..1003"},
      {"f1004.tsf", Bytes().text("Test spike file ").i32(1004).b, {"Unrecognised .tsf format", error_opening},
       tsf_box + "its format number 1004 is not one of 1000..1003", "Open a recording file", information,
       "its format number 1004 is not one of 1000..1003"},
      {"wide1002.tsf", head_1002(4097).b, {error_opening}, "# of channels in file exceeds upper limit of 4096",
       "Can't read file", 0, "its channel count 4097 exceeds the limit of 4096"},
      {"wide1000.tsf", wide_1000.b, {}, "# of channels in file exceeds upper limit of 4096", "Can't read file", 0,
       "its channel count 4097 exceeds the limit of 4096"},
      {"header.tsf", Bytes().text("Test spike file ").i32(1002).i32(20000).b,
       {"Refused .tsf file: the file ends inside its header", error_opening}, "Early end to file", "Error", warning,
       "the file ends inside its header"},
      {"samples.tsf", samples.b.substr(0, samples.b.size() - 1),
       {"Refused .tsf file: the file ends inside the samples", error_opening}, "Early end to file", "Error", warning,
       "the file ends inside the samples"},
      {"count.tsf", samples.b, {"Refused .tsf file: the file ends before the event count", error_opening},
       "Early end to file", "Error", warning, "the file ends before the event count"},
      {"events.tsf", with_events.b.substr(0, with_events.b.size() - 2),
       {"Refused .tsf file: the file ends inside the event arrays", error_opening}, "Early end to file", "Error",
       warning, "the file ends inside the event arrays"},
      {"spikes.tsf", spikes_1001.b, {"Refused .tsf file: the file ends inside the test-spike arrays", error_opening},
       "Early end to file", "Error", warning, "the file ends inside the test-spike arrays"},
  };
  // The run-log lines the reader writes on a refusal.
  const std::vector<std::string> reader_lines = {"Error reading tsf file", "Unrecognised .tsf format", error_opening};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.bytes);
    platform::run_log_clear();
    clear_message_log();
    responder_.clear();
    responder_.expect_message_box(platform::answer_ok, c.box);
    expect_messages_dialog();
    open_named(path);
    EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
    std::vector<std::string> lines;
    for (const std::string& l : platform::run_log_lines())
      if (l.rfind("Refused .tsf file: ", 0) == 0 ||
          std::find(reader_lines.begin(), reader_lines.end(), l) != reader_lines.end())
        lines.push_back(l);
    EXPECT_EQ(lines, c.run_log);
    std::vector<platform::headless::ScriptedResponder::Seen> boxes;
    for (const auto& v : responder_.seen())
      if (v.kind == "message box") boxes.push_back(v);
    ASSERT_EQ(boxes.size(), 1u) << "one box";
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].flags & (platform::mb_icon_information | platform::mb_icon_warning), c.icon);
    // (The Messages dialog breaks a long line: its start is compared.)
    const std::string said = ("Refused .tsf file: " + c.reason).substr(0, 60);
    bool found = false;
    for (int m = 1; m <= n_message_lines; ++m) found |= message_line_trimmed(m).rfind(said, 0) == 0;
    EXPECT_TRUE(found) << said;
    EXPECT_EQ(RecordingSnapshot::take(), before) << describe(RecordingSnapshot::take());
  }
}

TEST_F(ReaderThreadTest, ANeuroscopePairOpensAsTheXmlFile) {
  write("pair.dat", std::string(4 * 2 * 5, '\1'));  // 4 channels, 5 samples of 257
  std::string xml = write("pair.xml", "<nChannels>4</nChannels>\n<samplingRate>1000</samplingRate>\n");
  responder_.expect_message_box(platform::answer_yes, "Cannot find electrode configuration file, continue anyway?");
  expect_messages_dialog();
  open_named(xml);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_channels, 4);
  EXPECT_EQ(n_samples, 5);
  EXPECT_EQ(voltage_data(5, 4), 257);
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(electrode_type, 10);
  EXPECT_EQ(recording_file_path, xml);
  EXPECT_EQ(dat_file_path, (folder_ / "pair.dat").string());
  EXPECT_TRUE(has_message("Finished reading recording file!"));
  EXPECT_EQ(model_near_lists_against_rule(), "");
}

// Neuralynx files (a tetrode file, and a continuous file of two channels,
// read in the tetrode layout) open with the near-channel lists of that
// layout.
TEST_F(ReaderThreadTest, NeuralynxFilesOpenWithTheNearChannelsOfTheTetrodeLayout) {
  std::string header = "######## Neuralynx Data File Header\r\n-WaveformLength 32\r\n";
  header.resize(16384, '\0');
  std::string ntt = header;
  for (int r = 0; r < 3; ++r) {
    std::string rec(304, '\0');
    put32(rec, 0, 1000 * (r + 1));
    for (int k = 0; k < 32 * 4; ++k) put16(rec, 48 + 2 * size_t(k), int16_t(k % 32 == 8 ? -300 : 0));
    ntt += rec;
  }
  expect_messages_dialog();
  open_named(write("t.ntt", ntt));
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_channels, 4);
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_GT(near_channel_count(1), 0);

  std::string ncs = header;
  for (int r = 0; r < 4; ++r) {
    std::string rec(1044, '\0');
    put32(rec, 0, 16000 * (r / 2));
    put32(rec, 8, 5 + r % 2);
    put32(rec, 12, 32000);
    put32(rec, 16, 512);
    ncs += rec;
  }
  expect_messages_dialog();
  open_named(write("c.ncs", ncs));
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_EQ(model_near_counts(), "ch1=1 ch2=1");
}

TEST_F(ReaderThreadTest, NoToTheConfigurationQuestionKeepsTheModel) {
  std::string path = demo();
  expect_messages_dialog();
  open_named(path);
  std::string rec = write("rec.ns5", nsx_bytes(4, 50));
  responder_.expect_message_box(platform::answer_no, "continue anyway?");
  expect_messages_dialog();
  open_named(rec);
  EXPECT_EQ(n_samples, 600000);
  EXPECT_TRUE(has_message("Aborting read of " + rec));
}

TEST_F(ReaderThreadTest, NsxWithItsConfigurationAndMaskFileBeside) {
  std::string rec = write("rec.ns5", nsx_bytes(4, 50));
  write("rec.cfg", "tetrode\n1 2 0 0\n2 1 0 20\n3 3 20 0\n4 0 20 20\n");
  write("rec.msk", "     1 F\r\n     2 T\r\n  5000 T\r\n");
  responder_.expect_message_box(platform::answer_yes, "Read associated mask file (.msk)?");
  expect_messages_dialog();
  // The template length of a 25 kHz recording before: ±0.8 ms is 41 points.
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  sampling_frequency = 25000;
  set_template_length();
  ASSERT_EQ(n_template_points, 41);
  open_named(rec);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_channels, 3);  // file channel 4, mapped to channel 0, is left out
  EXPECT_EQ(n_file_channels, 4);
  EXPECT_EQ(electrode_name, "tetrode   ");
  EXPECT_TRUE(has_message("Reading channel configuration file rec.cfg"));
  EXPECT_TRUE(has_message("Opening Blackrock Microsystems Extended .NSx file"));
  EXPECT_FALSE(has_message("NB these will not support proper sorting"));
  EXPECT_EQ(platform::frame_title(), "Brindlewick  -  " + rec);  // found, not chosen
  EXPECT_TRUE(channel_masked[2]);
  EXPECT_FALSE(channel_masked[1]);
  EXPECT_TRUE(run_log_has("Mask file: 1 lines without a channel of this recording skipped"));
  EXPECT_EQ(sampling_frequency, 30000);
  EXPECT_EQ(n_template_points, 49);  // ±0.8 ms at 30 kHz
  // 3 channels in a 600-pixel window: (600 - 80) / 3.
  EXPECT_EQ(voltage_channel_spacing, 173);
  // The configuration's sites 20 µm apart are near each other; no channel
  // that no file channel feeds sits at (0, 0) beside them.
  EXPECT_EQ(model_near_lists_against_rule(), "");
  EXPECT_EQ(model_near_counts(), "ch1=2 ch2=2 ch3=2");
}

// A configuration file that cannot be used is named with its reason in the
// box: one that maps a channel to a file channel the recording does not
// have refuses the read (that channel would be flat); one that is refused
// on its own (a line cut short) is offered to be left out, and No keeps
// the recording in memory.
TEST_F(ReaderThreadTest, AConfigurationThatDoesNotFitIsNamedWithItsReason) {
  std::string path = demo();
  expect_messages_dialog();
  open_named(path);
  std::string rec = write("rec.ns5", nsx_bytes(4, 50));

  write("rec.cfg", "tetrode\n1 1 0 0\n2 2 0 20\n9 3 20 0\n4 4 20 20\n");
  responder_.expect_message_box(platform::answer_ok,
                                "Error reading .nsx file: Electrode configuration file rec.cfg refused: channel 3 is "
                                "mapped to file channel 9, but the recording has 4 channels");
  expect_messages_dialog();
  open_named(rec);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::failed);

  expect_messages_dialog();
  open_named(path);
  ASSERT_EQ(n_samples, 600000);
  write("rec.cfg", "tetrode\n1 1 0 0\n2 2 0 20\n3 3 20");
  responder_.expect_message_box(platform::answer_no,
                                "Electrode configuration file rec.cfg refused: line 4 holds 3 numbers where a channel "
                                "needs four (file channel, channel, x, y); the file may be cut short.\nContinue "
                                "without it?");
  expect_messages_dialog();
  open_named(rec);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::refused_untouched);
  EXPECT_EQ(n_samples, 600000);  // the demo is still in memory, as it was
  EXPECT_EQ(n_channels, demo_channels);
  EXPECT_TRUE(no_config_file);

  // Yes reads the recording without it, every file channel in its place.
  responder_.expect_message_box(platform::answer_yes, "line 4 holds 3 numbers");
  expect_messages_dialog();
  open_named(rec);
  ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
  EXPECT_EQ(n_channels, 4);
  EXPECT_TRUE(has_message("Warning: missing config file: assigning default channel positions"));
}

TEST_F(ReaderThreadTest, LogFilesBesideTheRecordingAreNeverWrittenOver) {
  std::string path = demo();
  bool saved = save_log_file;
  save_log_file = true;
  for (int i = 0; i < 2; ++i) {
    expect_messages_dialog();
    open_named(path);
  }
  save_log_file = saved;
  close_log_file();
  int logs = 0;
  for (const auto& e : fs::directory_iterator(folder_))
    if (e.path().extension() == ".log") ++logs;
  EXPECT_EQ(logs, 2);  // within the same minute, unless the clock turned
  EXPECT_TRUE(has_message("Opening logfile:"));
}

TEST_F(ReaderThreadTest, AReaderThatYieldsNoChannelFails) {
  format_readers[3] = [](platform::Dialog&) {
    n_channels = 0;
    n_samples = 0;
    return ReadOutcome::completed;
  };
  std::string p = write("empty.ncs", "x");
  expect_messages_dialog();
  open_named(p);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::failed);
  EXPECT_TRUE(has_message("The file holds no channel or no sample"));
  EXPECT_TRUE(has_message("Aborting read of " + p));
}

// A reader that throws (here: memory that cannot be had, after it has
// allocated part of the recording) ends the read as a failure: the
// Messages dialog says why and comes back to the user, nothing half read
// stays, and the program goes on to read the next file.
TEST_F(ReaderThreadTest, AReaderThatThrowsFailsAndTheProgramGoesOn) {
  format_readers[3] = [](platform::Dialog&) -> ReadOutcome {
    n_channels = 2;
    n_samples = 100;
    recording_format = format_ncs;
    if (!allocate_recording_arrays()) return ReadOutcome::failed;
    throw std::bad_alloc();
  };
  std::string p = write("throws.ncs", "x");
  expect_messages_dialog();
  open_named(p);
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::failed);
  EXPECT_TRUE(has_message("Reading stopped: not enough memory"));
  EXPECT_TRUE(has_message("Aborting read of " + p));
  EXPECT_EQ(n_samples, 0);
  EXPECT_FALSE(voltage_data.allocated());
  expect_messages_dialog();
  open_named(demo());
  EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed);
}

TEST_F(ReaderThreadTest, CloseAsksThenEmptiesTheModel) {
  std::string path = demo();
  expect_messages_dialog();
  open_named(path);
  responder_.expect_message_box(platform::answer_no, "This will discard any unsaved work: Are you sure?");
  close_file_menu();
  EXPECT_EQ(n_samples, 600000);
  responder_.expect_message_box(platform::answer_yes, "Close file");
  close_file_menu();
  EXPECT_EQ(n_samples, 0);
  EXPECT_EQ(recording_file_path, "No data file");
  EXPECT_TRUE(has_message("Finished reading recording file!"));  // the message log stays
}

TEST(ReaderThreadRules, ChannelSpacingSpikeWindowAndMaskLines) {
  EXPECT_EQ(voltage_spacing_for(7, 4, 600), 130);
  EXPECT_EQ(voltage_spacing_for(7, 16, 600), 32);
  EXPECT_EQ(voltage_spacing_for(7, 17, 600), 20);
  EXPECT_EQ(voltage_spacing_for(2, 4, 600), 60);
  EXPECT_EQ(voltage_spacing_for(7, 0, 600), 20);
  // A window of 1200 pixels gives 1120 for one channel, 560 for two; one
  // lower than 81 pixels still gives 1 pixel between traces.
  EXPECT_EQ(voltage_spacing_for(7, 1, 1200), 1120);
  EXPECT_EQ(voltage_spacing_for(7, 2, 1200), 560);
  EXPECT_EQ(voltage_spacing_for(7, 1, 50), 1);
  EXPECT_EQ(voltage_spacing_for(7, 16, 60), 1);

  float s0 = template_window_start_ms, e0 = template_window_end_ms;
  int32_t fs0 = sampling_frequency;
  template_window_start_ms = -0.8f;
  template_window_end_ms = 0.8f;
  sampling_frequency = 30000;
  bool changed = true;
  check_spike_window(changed);
  EXPECT_FALSE(changed);
  sampling_frequency = 100000;
  check_spike_window(changed);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(template_window_start_ms, -0.75f);
  EXPECT_FLOAT_EQ(template_window_end_ms, 0.74f);
  // A short window far off (typed on a long recording at a low rate, kept
  // in the parameter file): at 100 kHz, 2^30 samples are 10737418.24 ms.
  template_window_start_ms = 10737418.0f;
  template_window_end_ms = 10737418.0f;
  check_spike_window(changed);
  EXPECT_FALSE(changed);
  template_window_end_ms = 10737419.0f;
  check_spike_window(changed);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(template_window_start_ms, -0.75f);
  EXPECT_FLOAT_EQ(template_window_end_ms, 0.74f);
  template_window_start_ms = s0;
  template_window_end_ms = e0;
  sampling_frequency = fs0;

  int32_t n0 = n_channels;
  n_channels = 3;
  EXPECT_EQ(apply_mask_file_text("     1 T\r\n     2 F\n     3   T\n     0 T\n  4097 T\nrubbish\n"), 3);
  EXPECT_TRUE(channel_masked[1]);
  EXPECT_FALSE(channel_masked[2]);
  EXPECT_TRUE(channel_masked[3]);
  channel_masked.fill(false);
  n_channels = n0;
}

// A mask file is read line by line up to a line that cannot be read (no
// channel number and T or F flag): that line ends the reading, and the
// lines before it stand. Lines naming no channel of the recording are
// skipped, blank lines hold nothing.
TEST_F(ReaderThreadTest, MaskFileReadingEndsAtALineThatCannotBeRead) {
  struct Case {
    const char* what;
    const char* text;
    std::array<bool, 4> masked;  // channels 1..4 afterwards
    int32_t applied;
    int ended_at;  // the line that ended the reading; 0: read to the end
  };
  const std::vector<Case> cases = {
      {"a word", "     1 T\r\nrubbish\r\n     3 T\r\n", {true, false, false, false}, 1, 2},
      {"no flag", "1 T\n2\n3 T\n", {true, false, false, false}, 1, 2},
      {"a flag that is no logical", "1 T\n2 X\n3 T\n", {true, false, false, false}, 1, 2},
      {"letters after the number", "1 T\n2x T\n3 T\n", {true, false, false, false}, 1, 2},
      {"a number no integer holds", "1 T\n99999999999 T\n3 T\n", {true, false, false, false}, 1, 2},
      {"at the first line", "T 1\n2 T\n", {false, false, false, false}, 0, 1},
      {"the other spellings of a flag", "1 .TRUE.\n2,F\n3\tt\n4 .false.\n", {true, false, true, false}, 4, 0},
      {"blank lines", "1 T\n\n   \r\n3 T\n", {true, false, true, false}, 2, 0},
      {"channels of no recording", "-2 T\n5 T\n4 T\n", {false, false, false, true}, 1, 0},
  };
  const int32_t n0 = n_channels;
  n_channels = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::run_log_clear();
    channel_masked[2] = true;  // cleared by every read
    EXPECT_EQ(apply_mask_file_text(c.text), c.applied);
    for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(channel_masked[k], c.masked[size_t(k - 1)]) << "channel " << k;
    EXPECT_EQ(run_log_has("Mask file: reading ended at line " + std::to_string(c.ended_at) + ","), c.ended_at != 0);
    EXPECT_EQ(run_log_has("Mask file: reading ended"), c.ended_at != 0);
  }
  channel_masked.fill(false);
  n_channels = n0;
}

// ---------------------------------------------------------------- restores

std::string state_file(const std::string& path, size_t size = 280) {
  std::string s(280, '\0');
  std::memcpy(&s[0], "Brindlewick work file V8", 24);
  std::memcpy(&s[24], path.data(), std::min<size_t>(path.size(), 256));
  s.resize(size);
  return s;
}

TEST_F(ReaderThreadTest, RestartFailuresKeepTheFile) {
  // Every failure is said in a box that says the file is kept.
  bool ok = true;
  responder_.expect_message_box(platform::answer_ok,
                                "The state in bw_restart.sav could not be restored: it cannot be opened.\n"
                                "bw_restart.sav is kept: the next start offers it again.");
  restart_saved_state(ok);  // no file
  EXPECT_FALSE(ok);
  EXPECT_TRUE(run_log_has("Failed to read file bw_restart.sav"));

  // A file that ends inside the path is no read error: the part of the
  // path it holds is looked for, and not found.
  std::string path = demo();
  const size_t cut = 24 + path.size() - 4;  // "/.../demo"
  write("bw_restart.sav", state_file(path, cut));
  platform::run_log_clear();
  responder_.expect_message_box(platform::answer_ok,
                                "The data file in bw_restart.sav cannot be found\n" + path.substr(0, path.size() - 4) +
                                    "\nbw_restart.sav: it ends after " + std::to_string(cut) +
                                    " bytes, before the end of the recording's path.\nbw_restart.sav is kept");
  restart_saved_state(ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(run_log_has("Looking for " + path.substr(0, path.size() - 4)));
  EXPECT_FALSE(run_log_has("Failed to read file"));

  write("bw_restart.sav", state_file((folder_ / "gone.tsf").string()));
  responder_.expect_message_box(platform::answer_ok, "The data file in bw_restart.sav cannot be found");
  restart_saved_state(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(responder_.seen().back().caption, "Open a recording file");
  EXPECT_TRUE(run_log_has("Looking for " + (folder_ / "gone.tsf").string()));

  // The recording exists under a name the open commands do not recognise:
  // refused before any reader runs.
  const std::string unknown = (folder_ / "run.tsv").string();
  fs::copy_file(path, unknown);
  write("bw_restart.sav", state_file(unknown));
  responder_.expect_message_box(platform::answer_ok, "the type of its recording " + unknown +
                                                         " is not one the program reads");
  restart_saved_state(ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(run_log_has("Unrecognised file type of the recording in bw_restart.sav: " + unknown));

  // The recording exists, but the state file ends after its path (whole
  // when the file ends right after it): the recording is read, the state
  // is refused, and the file is kept.
  install_work_file_steps();
  const std::vector<std::pair<size_t, std::string>> cut_after_path = {
      {280, "the file ends inside the .dat path"}, {24 + path.size(), "the file is shorter than a work file's header"}};
  for (const auto& [size, reason] : cut_after_path) {
    SCOPED_TRACE(size);
    write("bw_restart.sav", state_file(path, size));
    clear_message_log();
    expect_messages_dialog();
    responder_.expect_message_box(platform::answer_ok, "The state in bw_restart.sav could not be restored: " + reason);
    restart_saved_state(ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has_message("The saved state was refused: " + reason));
    EXPECT_TRUE(has_message("Resume failed; error reading bw_restart.sav"));
    EXPECT_EQ(n_samples, 600000);
    EXPECT_TRUE(fs::exists(folder_ / "bw_restart.sav"));
  }
}

TEST_F(ReaderThreadTest, RestartReadsTheRecordingThenTheState) {
  // The recording under a name in mixed case, as vendors' tools write them.
  const std::string path = (folder_ / "Demo3.Tsf").string();
  fs::rename(demo(), path);
  write("bw_restart.sav", state_file(path));
  std::string asked;
  bool give_ok = true;
  reader_thread_steps.read_work_file = [&](const std::string& p, bool& ok, bool& bad_name,
                                          std::vector<std::string>&) {
    asked = p;
    ok = give_ok;
    bad_name = false;
  };
  bool ok = false;
  expect_messages_dialog();
  restart_saved_state(ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(asked, (folder_ / "bw_restart.sav").string());
  EXPECT_TRUE(run_log_has("Restarting with " + path));
  EXPECT_TRUE(has_message("Resuming previous state"));
  EXPECT_TRUE(has_message("Resumption was successful"));
  EXPECT_EQ(n_samples, 600000);

  // A state that cannot be read leaves the recording and reports failure.
  give_ok = false;
  clear_message_log();
  expect_messages_dialog();
  responder_.expect_message_box(platform::answer_ok,
                                "The state in bw_restart.sav could not be restored: the state could not be read.");
  restart_saved_state(ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(has_message("Resume failed; error reading bw_restart.sav"));
  EXPECT_EQ(n_samples, 600000);
}

// A restore that read the state with changes says so and is not called a
// success; "Repeat previous filtering?" is asked only when the state brings
// steps to repeat, and a record left raw (no step, or No) is not called
// filtered. No drops a restart state's history; an autorecover state keeps
// it.
TEST_F(ReaderThreadTest, ARestoreSaysWhatItLeftOutAndAsksOnlyWithStepsToRepeat) {
  const std::string path = demo();
  write("bw_restart.sav", state_file(path));
  write("bw_autorecover.sav", state_file(path));
  std::vector<std::string> to_say;
  int32_t steps = 0;
  reader_thread_steps.read_work_file = [&](const std::string&, bool& ok, bool& bad_name,
                                          std::vector<std::string>& changes) {
    ok = true;
    bad_name = false;
    voltage_filtered = true;
    clear_filter_history();
    for (int32_t k = 0; k < steps; ++k) append_filter_history(history_smooth_121);
    changes = to_say;
  };
  reader_thread_steps.repeat_previous_filtering = [](platform::Dialog&, int32_t) { ADD_FAILURE() << "nothing to repeat"; };
  bool ok = false;
  // A filter step the read could not keep: no question, the record is raw.
  to_say = {"filter step 1 (code 7, -1, 200) cannot be repeated; the filter history in memory is kept"};
  expect_messages_dialog();
  responder_.expect_message_box(platform::answer_ok, "bw_restart.sav with these changes:\n - filter step 1 (code 7");
  restart_saved_state(ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(has_message("Resumption was incomplete: 1 part of bw_restart.sav left out or put back (see the run "
                          "log)"));
  EXPECT_FALSE(has_message("Resumption was successful"));
  EXPECT_FALSE(voltage_filtered);
  EXPECT_EQ(n_filter_history, 0);
  // A step to repeat, declined: a restart state drops its history.
  to_say.clear();
  steps = 1;
  clear_message_log();
  write("bw_restart.sav", state_file(path));
  expect_messages_dialog();
  responder_.expect_message_box(platform::answer_no, "Repeat previous filtering?");
  restart_saved_state(ok);
  EXPECT_TRUE(has_message("Resumption was successful"));
  EXPECT_FALSE(voltage_filtered);
  EXPECT_EQ(n_filter_history, 0);
  // The same from the autorecover file keeps the history.
  clear_message_log();
  expect_messages_dialog();
  responder_.expect_message_box(platform::answer_no, "Repeat previous filtering?");
  resuming_restart.store(false);  // as start-up leaves the flags
  recovering_autosave.store(true);
  recover_autosaved_state();
  recovering_autosave.store(false);
  EXPECT_TRUE(has_message("Autorecover successfull"));
  EXPECT_FALSE(voltage_filtered);
  EXPECT_EQ(n_filter_history, 1);
  // With a step to repeat, what the read left out (here the note of the
  // recording file, whose block held a word it cannot hold) is said before
  // the question, so that it is answered knowing it; once.
  to_say = {"its reserved block records no usable value (the layout 7 is none of 0, 1 and 2): what it says of "
            "the recording file is left out"};
  steps = 1;
  clear_message_log();
  write("bw_restart.sav", state_file(path));
  expect_messages_dialog();
  responder_.expect_message_box(platform::answer_ok, "bw_restart.sav with these changes:\n - its reserved block");
  responder_.expect_message_box(platform::answer_no, "Repeat previous filtering?");
  restart_saved_state(ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(has_message("Resumption was incomplete: 1 part of bw_restart.sav left out or put back (see the run "
                          "log)"));
  EXPECT_EQ(n_filter_history, 0);
}

// A state whose recording file an export wrote from the filtered record
// (the state's note says how many of its filter steps the file holds):
// only the later steps are offered and replayed; with none later nothing is
// asked and the record stays called filtered, with its history; No keeps
// the steps the file holds (a restart state drops only the later ones) and
// the record stays filtered. A note of another file changes nothing.
TEST_F(ReaderThreadTest, AStateOnAnExportedFileRepeatsOnlyTheStepsTheFileDoesNotHold) {
  const std::string path = demo();
  struct Case {
    const char* what;
    bool resume;
    std::string noted_file;  // "" : the recording file itself
    int32_t held;            // of 2 steps
    int answer;              // 0: no question
    int32_t first_replayed;  // 0: no replay
    int32_t history_after;
    bool filtered_after;
    int32_t record_after;  // the steps the record holds
  };
  const Case cases[] = {
      {"resume, the file holds both", true, "", 2, 0, 0, 2, true, 2},
      {"resume, the file holds one, Yes", true, "", 1, platform::answer_yes, 2, 2, true, 2},
      {"resume, the file holds one, No", true, "", 1, platform::answer_no, 0, 1, true, 1},
      {"resume, the file holds none, No", true, "", 0, platform::answer_no, 0, 0, false, 0},
      {"resume, another file holds both, Yes", true, "/data/other.tsf", 2, platform::answer_yes, 1, 2, true, 2},
      {"recovery, the file holds both", false, "", 2, 0, 0, 2, true, 2},
      {"recovery, the file holds one, No", false, "", 1, platform::answer_no, 0, 2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.resume ? "bw_restart.sav" : "bw_autorecover.sav", state_file(path));
    reader_thread_steps.read_work_file = [&](const std::string&, bool& ok, bool& bad_name, std::vector<std::string>&) {
      ok = true;
      bad_name = false;
      voltage_filtered = true;
      clear_filter_history();
      append_filter_history(history_smooth_121);
      append_filter_history(history_notch);
      note_written_recording(c.noted_file.empty() ? recording_file_path : c.noted_file, format_tsf, c.held, false);
    };
    int32_t replayed_from = 0;
    reader_thread_steps.repeat_previous_filtering = [&](platform::Dialog&, int32_t first) { replayed_from = first; };
    clear_message_log();
    expect_messages_dialog();
    if (c.answer != 0) responder_.expect_message_box(c.answer, "Repeat previous filtering?");
    if (c.resume) {
      bool ok = false;
      restart_saved_state(ok);
      EXPECT_TRUE(ok);
    } else {
      recovering_autosave.store(true);
      recover_autosaved_state();
      recovering_autosave.store(false);
    }
    resuming_restart.store(false);
    EXPECT_TRUE(has_message(c.resume ? "Resumption was successful" : "Autorecover successfull"));
    EXPECT_EQ(replayed_from, c.first_replayed);
    EXPECT_EQ(n_filter_history, c.history_after);
    EXPECT_EQ(voltage_filtered, c.filtered_after);
    EXPECT_EQ(n_record_filter_steps, c.record_after);
    if (c.history_after >= 1) { EXPECT_EQ(filter_history_op[1], history_smooth_121); }
    EXPECT_EQ(filter_history_op[2], c.history_after == 2 ? history_notch : 0);
  }
}

TEST_F(ReaderThreadTest, RecoveryFailures) {
  responder_.expect_message_box(platform::answer_ok, "The state in bw_autorecover.sav could not be restored: it "
                                                     "cannot be opened.");
  recover_autosaved_state();
  EXPECT_TRUE(run_log_has("Autorecover failed; early end to file bw_autorecover.sav"));
  // Cut short, with no path: nothing is looked for but the empty path.
  write("bw_autorecover.sav", state_file("", 100));
  responder_.expect_message_box(platform::answer_ok, "The data file in bw_autorecover.sav cannot be found\n\n"
                                                     "bw_autorecover.sav: it ends after 100 bytes");
  recover_autosaved_state();
  write("bw_autorecover.sav", state_file((folder_ / "gone.ns5").string()));
  responder_.expect_message_box(platform::answer_ok, "The data file in bw_autorecover.sav cannot be found");
  recover_autosaved_state();
  EXPECT_EQ(responder_.seen().back().caption, "Crash recovery");
}

}  // namespace
