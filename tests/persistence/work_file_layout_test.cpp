// What a version-8 work file records of its recording in its reserved
// block (the layout of an event-based recording's events, and the file an
// export wrote and made the recording file), and what a read does with it:
// events saved in the other layout than the one the recording in memory
// was read in are put on their own waveforms, or the file is refused with
// the reason; a file that records no layout has it told from its events.
// The oracle of every position is a fresh read of the same file in the
// layout concerned.
#include "work_file_fixture.h"

#include <algorithm>
#include <chrono>

#include "core/event_records.h"
#include "core/record_and_masks.h"
#include "core/written_recording.h"
#include "formats/blackrock_nev.h"
#include "formats/plexon_reader.h"
#include "persistence/export_files.h"
#include "persistence/work_file_block.h"
#include "persistence/work_file_commands.h"
#include "templates/template_sources.h"

using namespace wft;

namespace {

const fs::path real_nev = fs::path(BW_SHARED_DIR) / "data" / "formats" / "blackrock" / "spec2_3" / "FileSpec2.3001.nev";
const fs::path event_based_plx = fs::path(BW_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "plexon_reader" / "event_based.plx";

// The events as the list holds them.
struct Event {
  int32_t time = 0, channel = 0, cluster = 0, initial = 0;
  bool operator==(const Event&) const = default;
};
std::vector<Event> event_rows() {
  std::vector<Event> rows;
  for (int32_t i = 1; i <= n_events; ++i)
    rows.push_back({event_time[i], event_channel[i], event_cluster[i], initial_event_time[i]});
  return rows;
}
void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.time << ", ch " << e.channel << ", cl " << e.cluster << ", init " << e.initial << "}";
}

std::string words(std::initializer_list<uint32_t> w) {
  std::string b;
  for (uint32_t v : w) b.append(reinterpret_cast<const char*>(&v), 4);
  return b;
}
std::string padded(const std::string& s, size_t n) {
  std::string t = s;
  t.resize(n, ' ');
  return t;
}

class WorkFileLayoutTest : public WorkFileTest {
 protected:
  void TearDown() override {
    treat_event_based_as_continuous = false;
    clear_written_recording();
    WorkFileTest::TearDown();
  }
  // Reads the real .nev file in one layout (no electrode configuration).
  void read_nev(bool at_their_times) {
    close_recording();
    no_config_file = true;
    treat_event_based_as_continuous = at_their_times;
    recording_format = format_nev;
    data_file_path = recording_file_path = real_nev.string();
    bool failed = true, aborted = true;
    read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
    ASSERT_FALSE(failed) << last_nev_refusal;
    ASSERT_EQ(waveforms_at_their_times, at_their_times);
  }
  // Reads the project's spike-only .plx (3 DSP channels) with a 3-site
  // configuration beside a copy of it.
  void read_plx(bool at_their_times) {
    close_recording();
    const fs::path copy = path("event_based.plx");
    if (!fs::exists(copy)) {
      fs::copy_file(event_based_plx, copy);
      write_all(path("event_based.cfg"), "three\n1 1 0 50\n2 2 0 100\n3 3 0 150\n");
    }
    treat_event_based_as_continuous = at_their_times;
    recording_format = format_plx;
    data_file_path = recording_file_path = copy.string();
    bool ok = false, failed = false;
    read_plexon_plx_file(ok, failed, nullptr, 0);
    ASSERT_TRUE(ok && !failed && !no_config_file) << last_plx_refusal;
    ASSERT_EQ(waveforms_at_their_times, at_their_times);
  }
  void read_recording(bool plx, bool at_their_times) {
    if (plx)
      read_plx(at_their_times);
    else
      read_nev(at_their_times);
  }
  // One cluster per channel that holds events, numbered in channel order.
  void cluster_by_channel() {
    std::vector<int32_t> channels;
    for (int32_t i = 1; i <= n_events; ++i) channels.push_back(event_channel[i]);
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    for (int32_t i = 1; i <= n_events; ++i)
      event_cluster[i] = int32_t(std::lower_bound(channels.begin(), channels.end(), event_channel[i]) - channels.begin()) + 1;
    n_clusters = int32_t(channels.size());
    n_bw_pairs = 0;
  }
  std::string saved(const std::string& name, bool with_block = true) {
    std::string b = state_bytes(name);
    if (!with_block) {
      const Offsets o = offsets_of(b);
      std::fill(b.begin() + long(o.reserved), b.begin() + long(o.reserved + 400), '\0');
      write_all(path(name), b);
    }
    return b;
  }
};

// ------------------------------------------------------------ the block

TEST_F(WorkFileLayoutTest, TheReservedBlockHoldsTheLayoutAndTheWrittenRecordingFile) {
  struct Case {
    const char* what;
    bool continuous, at_their_times;
    WrittenRecording written;
    std::string words;  // the first 20 bytes
    std::string stamp;  // bytes 276-291: the file's size and time
  };
  const std::string no_stamp(16, '\0');
  const Case cases[] = {
      {"a continuous recording, nothing exported", true, false, WrittenRecording{}, words({0x31525742u, 0, 0, 0, 0}),
       no_stamp},
      {"records, a copy of the .plx with its samples", false, false, WrittenRecording{"/data/copy.plx", 5, 0, true},
       words({0x31525742u, 1, 0, 0xFFFFFFFFu, 5}), no_stamp},
      {"at their times, a .tsf holding two steps", false, true, WrittenRecording{"/data/out.tsf", 7, 2, false},
       words({0x31525742u, 2, 2, 0, 7}), no_stamp},
      {"a .tsf with its size and time", true, false,
       WrittenRecording{"/data/timed.tsf", 7, 1, false, 0x0000000123456789, 1700000000123456789},
       words({0x31525742u, 0, 1, 0, 7}), words({0x23456789u, 0x00000001u, 0x3d85cd15u, 0x17979cfeu})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill_state({3, 1, 5, false, 0, 2, {}}, 8);
    // The record holds the steps the state says it does.
    set_record_filter_steps(voltage_filtered ? n_filter_history : 0);
    continuous_recording = c.continuous;
    waveforms_at_their_times = c.at_their_times;
    written_recording = c.written;
    const std::string b = state_bytes();
    const Offsets o = offsets_of(b);
    EXPECT_EQ(b.substr(o.reserved, 4), "BWR1");
    EXPECT_EQ(b.substr(o.reserved, 20), c.words);
    EXPECT_EQ(b.substr(o.reserved + 20, 256), padded(c.written.path, 256));
    EXPECT_EQ(b.substr(o.reserved + 276, 16), c.stamp);
    // Nothing waits to follow the record or the masks in a state without
    // templates: the templates and lists describe what is written.
    EXPECT_EQ(b.substr(o.reserved + 292, 4), words({1}));
    EXPECT_EQ(b.substr(o.reserved + 296, 104), std::string(104, '\0'));
    // The file's other bytes are where they always were.
    EXPECT_EQ(int64_t(b.size()), work_file_v8_size());
    continuous_recording = true;
    waveforms_at_their_times = false;
  }
}

// Bytes 292-295 say whether the templates, channel lists and status lists
// written describe the record and the masks written: 1 while nothing waits
// to follow either, 2 while a channel list chosen under other masks waits
// (a mask ticked in a dialog that is still open), a template built from
// another state of the record's samples waits, or the record holds other
// steps than the state says.
TEST_F(WorkFileLayoutTest, TheBlockSaysWhetherTheTemplatesDescribeTheRecordAndMasksWritten) {
  fill_state({40, 2, 5, false, 0, 2, {}}, 11);
  int32_t events_of_1 = 0;
  for (int32_t i = 1; i <= n_events; ++i) events_of_1 += event_cluster[i] == 1 ? 1 : 0;
  ASSERT_GT(events_of_1, 0);
  voltage_filtered = true;
  set_record_filter_steps(n_filter_history);
  // Cluster 1's template built from its events and the record in memory,
  // its channel list chosen under the masks in effect.
  TemplateSource built;
  built.made = TemplateSource::Made::built;
  built.window = template_window_in_use();
  built.events = cluster_events_digests(1)[1];
  built.samples = channel_samples_generation();
  built.masks_known = true;
  built.masks = channel_masks_digest();
  cluster_templates.set_source(1, built);
  const auto note = [&] {
    const std::string b = state_bytes();
    return get_u32(b, offsets_of(b).reserved + 292);
  };
  EXPECT_EQ(note(), 1u) << "nothing waits";
  channel_masked[2] = !channel_masked[2];
  EXPECT_EQ(note(), 2u) << "the channel list waits for the mask ticked";
  channel_masked[2] = !channel_masked[2];
  EXPECT_EQ(note(), 1u);
  channel_samples_written();
  EXPECT_EQ(note(), 2u) << "the template waits for the record written";
  built.samples = channel_samples_generation();
  cluster_templates.set_source(1, built);
  EXPECT_EQ(note(), 1u);
  set_record_filter_steps(n_filter_history - 1);
  EXPECT_EQ(note(), 2u) << "the record holds fewer steps than the state says";
  voltage_filtered = false;
  set_record_filter_steps(0);
  EXPECT_EQ(note(), 1u) << "a state that says its record is not filtered, on the raw record";
}

// The note of the written recording file is state: every read puts the
// file's in place (none when the file records none), so that a save after
// it writes it again; a block whose words make no sense records nothing.
TEST_F(WorkFileLayoutTest, ReadsRestoreTheNoteOfTheWrittenFileAndLeaveOutOneThatMakesNoSense) {
  fill_state({4, 2, 5, false, 0, 3, {}}, 9);
  note_written_recording("/data/sorted.tsf", format_tsf, 2, false);
  written_recording.file_size = 5000;
  written_recording.file_time_ns = 1700000000123456789;
  std::string b = state_bytes("noted.wrk");
  const Offsets o = offsets_of(b);
  clear_written_recording();
  std::string reason;
  ASSERT_TRUE(read(path("noted.wrk"), &reason)) << reason;
  EXPECT_EQ(written_recording, (WrittenRecording{"/data/sorted.tsf", format_tsf, 2, false, 5000, 1700000000123456789}));
  EXPECT_TRUE(same_bytes(without_message_block(state_bytes("again.wrk")), without_message_block(b)));

  struct Bad {
    const char* what;
    size_t at;
    uint32_t value;
    std::string said;
  };
  const Bad bad[] = {
      {"a layout of 7", 4, 7, "the layout 7 is none of 0, 1 and 2"},
      {"a format code of 16", 16, 16, "the format code 16 is outside 0..15"},
      {"51 filter steps", 8, 51, "the filter-step count 51 is outside 0..50"},
      {"more steps than its history", 8, 4, "holds 4 filter steps does not fit its filter history of 3 steps"},
      {"a negative file size", 280, 0x80000000u, "the written file's size -9223372036854770808 is negative"},
      {"a templates note of 3", 292, 3, "the note of its templates 3 is none of 0, 1 and 2"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    std::string e = b;
    put_u32(e, o.reserved + c.at, c.value);
    write_all(path("bad.wrk"), e);
    note_written_recording("/data/in-memory.plx", format_plx, 0, true);
    ASSERT_TRUE(read(path("bad.wrk"), &reason)) << reason;
    EXPECT_TRUE(changed(c.said)) << changes_text();
    EXPECT_EQ(written_recording, WrittenRecording{});
  }
  // A block of zeros (a file of an earlier writer) records nothing.
  std::string zeros = b;
  std::fill(zeros.begin() + long(o.reserved), zeros.begin() + long(o.reserved + 400), '\0');
  write_all(path("zeros.wrk"), zeros);
  note_written_recording("/data/in-memory.plx", format_plx, 0, true);
  ASSERT_TRUE(read(path("zeros.wrk"), &reason)) << reason;
  EXPECT_EQ(changes_text(), "");
  EXPECT_EQ(written_recording, WrittenRecording{});
}

// A restore reads the recording's path, format, the .plx read last and
// the block before the recording: found by stepping over the items by
// their counts, in states of every shape.
TEST_F(WorkFileLayoutTest, TheStartOfAStateFileGivesItsBlockWithoutReadingTheRest) {
  const Shape shapes[] = {
      {0, 0, 41, false, 0, 0, {}},
      {7, 0, 41, false, 1, 0, {}},
      {9, 2, 5, true, 3, 1, {{1, "c"}}},
      {4, 3, 151, false, 0, 2, {}},
  };
  int seed = 30;
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(seed);
    fill_state(sh, uint32_t(seed++));
    plx_file_path = "/data/read.plx";
    continuous_recording = false;
    note_written_recording("/data/exported.plx", format_plx, 1, true);
    state_bytes("state.sav");
    continuous_recording = true;
    work_file::StateFileStart start;
    std::string why;
    ASSERT_TRUE(work_file::read_state_file_start(path("state.sav").string(), start, why)) << why;
    EXPECT_EQ(start.recording_path, recording_file_path);
    EXPECT_EQ(start.plx_file_path, "/data/read.plx");
    EXPECT_EQ(start.recording_format, 12);
    EXPECT_TRUE(start.block.tagged);
    EXPECT_EQ(start.block.layout, 1);
    EXPECT_EQ(start.block.written, (WrittenRecording{"/data/exported.plx", format_plx, 1, true}));
  }
  // Cut before its block, or not a version 8 file: nothing is read.
  const std::string whole = read_all(path("state.sav"));
  write_all(path("cut.sav"), whole.substr(0, offsets_of(whole).reserved + 100));
  work_file::StateFileStart start;
  std::string why;
  EXPECT_FALSE(work_file::read_state_file_start(path("cut.sav").string(), start, why));
  EXPECT_EQ(why, "the file ends inside the reserved block");
  EXPECT_EQ(start.recording_format, 12);
  std::string v7 = whole;
  v7[23] = '7';
  write_all(path("v7.sav"), v7);
  EXPECT_FALSE(work_file::read_state_file_start(path("v7.sav").string(), start, why));
}

// ------------------------------------------------------------ the layouts

// A real .nev and the project's spike-only .plx, sorted one cluster per
// channel, saved in one layout and opened on the recording read in the
// other: every event lands on the position a fresh read in that layout
// gives its waveform, with its cluster; an event moved within its waveform
// (by realignment, or made by a detection within it) keeps its place
// there. The same when the file records no layout (an earlier writer's):
// the events tell it.
TEST_F(WorkFileLayoutTest, EventsSavedInTheOtherLayoutLandOnTheirOwnWaveforms) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  struct Case {
    const char* what;
    bool plx, saved_at_their_times, with_block;
  };
  const Case cases[] = {
      {".nev saved in records, read at their times", false, false, true},
      {".nev saved at their times, read in records", false, true, true},
      {".nev in records, no block", false, false, false},
      {".nev at their times, no block", false, true, false},
      {".plx saved in records, read at their times", true, false, true},
      {".plx saved at their times, read in records", true, true, true},
      {".plx in records, no block", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The oracle: each layout's fresh read.
    read_recording(c.plx, !c.saved_at_their_times);
    const std::vector<Event> fresh_target = event_rows();
    std::vector<double> seconds_target;
    for (int32_t i = 1; i <= n_events; ++i) seconds_target.push_back(event_time_seconds(i));
    read_recording(c.plx, c.saved_at_their_times);
    ASSERT_EQ(int32_t(fresh_target.size()), n_events);
    ASSERT_GE(n_events, 9);
    cluster_by_channel();
    // Event 2 realigned by 3 samples within its waveform, event 3 to just
    // before its waveform (at their times, where nothing holds it there);
    // event 4 as a detection makes it: its detection time 2 samples off the
    // reader's.
    event_time[2] += 3;
    event_time[3] -= samples_per_event / 2 + 1;
    event_time[4] += 2;
    initial_event_time[4] += 2;
    std::vector<Event> expected = fresh_target;
    for (size_t i = 0; i < expected.size(); ++i) expected[i].cluster = event_cluster[int32_t(i) + 1];
    expected[1].time += 3;
    expected[2].time -= samples_per_event / 2 + 1;
    expected[3].time += 2;
    expected[3].initial += 2;
    saved("sorted.wrk", c.with_block);

    read_recording(c.plx, !c.saved_at_their_times);
    platform::run_log_clear();
    std::string reason;
    ASSERT_TRUE(read(path("sorted.wrk"), &reason)) << reason;
    EXPECT_EQ(changes_text(), "");
    EXPECT_EQ(event_rows(), expected);
    EXPECT_TRUE(run_log_has("were put on the same waveforms"));
    // The exported times are those of the events as a fresh read makes them.
    EXPECT_EQ(event_time_seconds(1), seconds_target[0]);
    EXPECT_EQ(event_time_seconds(int32_t(n_events)), seconds_target.back());
  }
}

// An event that has no place on its own waveform in the layout in memory
// refuses the file: nothing changes, and the reason names the preference.
// A file whose events fit neither layout (an event added by hand between
// the waveforms) is read as it lies, and the run log says why.
TEST_F(WorkFileLayoutTest, AnEventWithoutItsWaveformRefusesTheFileAndAnUntoldLayoutIsSaid) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  read_nev(true);
  cluster_by_channel();
  // Event 7 moved a waveform's length past the end of its waveform: in
  // records it has no place (the slot holds the waveform and as many
  // samples after it).
  event_time[7] = initial_event_time[7] + 2 * samples_per_event;
  saved("moved.wrk");
  read_nev(false);
  const std::vector<Event> before = event_rows();
  std::string reason;
  EXPECT_FALSE(read(path("moved.wrk"), &reason));
  EXPECT_NE(reason.find("Preferences' \"treat event based recording as continuous\" off when it was read"),
            std::string::npos)
      << reason;
  EXPECT_NE(reason.find("event 7 (channel " + std::to_string(before[6].channel)), std::string::npos) << reason;
  EXPECT_NE(reason.find("lies 120 samples from the start of its 48-sample waveform (record "), std::string::npos)
      << reason;
  EXPECT_EQ(event_rows(), before);
  EXPECT_EQ(n_clusters, 0);

  // No block, and an event added by hand (no detection time) on no
  // waveform in either layout: before the first.
  read_nev(true);
  cluster_by_channel();
  event_time[7] = initial_event_time[7];
  const int32_t last = n_events;
  ASSERT_TRUE(ensure_event_capacity(last + 1));
  event_time[last + 1] = 50;
  event_channel[last + 1] = event_channel[last];
  event_cluster[last + 1] = 0;
  initial_event_time[last + 1] = 0;
  n_events = last + 1;
  saved("by_hand.wrk", false);
  read_nev(false);
  platform::run_log_clear();
  ASSERT_TRUE(read(path("by_hand.wrk"), &reason)) << reason;
  EXPECT_TRUE(run_log_has("the layout they were saved in cannot be told from them (they fit neither layout)"));
}

}  // namespace

namespace {

// Open work file on a recording file that an export wrote from the
// filtered record (the state's note names it, the steps it holds of the two
// (a 1:2:1 smooth, a high-pass filter), and its size and time once
// written): the steps it holds are not offered again; No keeps them, and
// the record stays called filtered. The file is known by what it is: the
// same file spelled through "x/../" or a link to its folder, or moved with
// its work file (the same size and time). A note that does not fit is said
// before the question, and none of its steps is taken as held: a note of
// another file, of a file moved when the note records no size and time (a
// block of an earlier writer), of a file replaced since (by one of another
// size, or of the same size written later), or a block with a word it
// cannot hold. A file replaced under a note without size and time is
// taken as before, by its path.
TEST_F(WorkFileLayoutTest, OpenWorkFileOffersOnlyTheStepsTheRecordingFileDoesNotHold) {
  enum class Open { as_written, dot_dot, link, moved, replaced_larger, replaced_same_size, elsewhere, bad_layout };
  struct Case {
    const char* what;
    Open open;
    bool stamped;            // the note records size and time
    int32_t held;            // noted, of the 2 steps
    int32_t taken;           // of them taken as held
    std::string said_first;  // in the box before the question ("": none)
  };
  const std::string both = "(step 1: 1:2:1 temporal smooth; step 2: high-pass filter, f0 0.5 kHz, 4 poles)";
  const std::string first = "(step 1: 1:2:1 temporal smooth)";
  const fs::path out = path("out") / "sorted.tsf";
  const Case cases[] = {
      {"the file holds both steps", Open::as_written, true, 2, 2, ""},
      {"the file holds the first", Open::as_written, true, 1, 1, ""},
      {"spelled through x/../", Open::dot_dot, true, 1, 1, ""},
      {"through a link to its folder", Open::link, true, 1, 1, ""},
      {"moved with its work file", Open::moved, true, 1, 1, ""},
      {"moved, a note without size and time", Open::moved, false, 1, 0,
       "is not at the path the export wrote, " + out.string() + ": the 1 filter step noted as held by that file " +
           first + " is not taken as held by it"},
      {"replaced by a larger file", Open::replaced_larger, true, 2, 0,
       "is no longer the file the export wrote there (its size or modification time is not the one noted): the 2 "
       "filter steps that file was written with " + both + " are not taken as held by it"},
      {"replaced by a file of the same size", Open::replaced_same_size, true, 2, 0,
       "is no longer the file the export wrote there (its size or modification time is not the one noted): the 2 "
       "filter steps that file was written with " + both + " are not taken as held by it"},
      {"replaced, a note without size and time", Open::replaced_larger, false, 1, 1, ""},
      {"another file holds both", Open::elsewhere, true, 2, 0,
       "is not at the path the export wrote, /data/elsewhere.tsf: the 2 filter steps noted as held by that file " +
           both + " are not taken as held by it"},
      {"a block with a layout of 7", Open::bad_layout, true, 1, 0,
       "its reserved block records no usable value (the layout 7 is none of 0, 1 and 2)"},
  };
  const std::string exported(4000, 'e');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("out"));
    fs::remove_all(path("moved"));
    fs::remove(path("link"));
    fs::create_directories(path("out"));
    write_all(out, exported);
    // The file's modification time set to a known moment, 2021-03-04
    // 05:06:06 UTC (whole and even seconds, which every file system keeps),
    // so that the note is checked against a time of the test's own.
    constexpr int64_t known_ns = 1614834366LL * 1000000000LL;
    fs::last_write_time(out, std::chrono::file_clock::from_sys(
                                 std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(known_ns))));
    fill_state({3, 1, 3, false, 0, 2, {}}, 16);
    filter_history_op[1] = history_smooth_121;
    filter_history_op[2] = history_high_pass;
    filter_history_p1[2] = 0.5f;
    filter_history_p2[2] = 4.0f;
    voltage_filtered = true;
    recording_file_path = out.string();
    note_written_recording(c.open == Open::elsewhere ? "/data/elsewhere.tsf" : out.string(), format_tsf, c.held,
                           false);
    if (c.open != Open::elsewhere) {
      ASSERT_EQ(written_recording.file_size, 4000);
      ASSERT_EQ(written_recording.file_time_ns, known_ns);
    }
    std::string b = state_bytes("out/sorted.wrk");
    const Offsets o = offsets_of(b);
    if (!c.stamped) std::fill(b.begin() + long(o.reserved + 276), b.begin() + long(o.reserved + 292), '\0');
    if (c.open == Open::bad_layout) put_u32(b, o.reserved + 4, 7);
    write_all(path("out") / "sorted.wrk", b);
    fs::path work_file = path("out") / "sorted.wrk";
    // The recording file as it is opened.
    switch (c.open) {
      case Open::dot_dot: recording_file_path = (path("out") / ".." / "out" / "sorted.tsf").string(); break;
      case Open::link:
        fs::create_directory_symlink(path("out"), path("link"));
        recording_file_path = (path("link") / "sorted.tsf").string();
        break;
      case Open::moved:
        fs::rename(path("out"), path("moved"));
        recording_file_path = (path("moved") / "sorted.tsf").string();
        work_file = path("moved") / "sorted.wrk";
        break;
      case Open::replaced_larger: write_all(out, std::string(4100, 'r')); break;
      case Open::replaced_same_size: {
        const auto written_at = fs::last_write_time(out);
        write_all(out, std::string(4000, 'r'));
        fs::last_write_time(out, written_at + std::chrono::seconds(1));
        break;
      }
      default: break;
    }
    // The recording file read afresh.
    const int32_t first_op = filter_history_op[1];
    clear_filter_history();
    voltage_filtered = false;
    clear_written_recording();
    platform::run_log_clear();
    const bool asked = c.taken < 2;
    const std::string retrieved = "Retrieved file " + work_file.string();
    responder_.expect_file_dialog(work_file.string());
    if (!c.said_first.empty()) responder_.expect_message_box(platform::answer_ok, retrieved);
    if (asked) responder_.expect_message_box(platform::answer_no, "Repeat previous filtering?");
    if (c.said_first.empty()) responder_.expect_message_box(platform::answer_ok, retrieved);
    open_work_file_menu();
    const int32_t history = asked ? c.taken : 2;
    ASSERT_TRUE(platform::pump_until([&] { return n_filter_history == history; }, std::chrono::seconds(60)));
    const auto seen = responder_.seen();
    ASSERT_GE(seen.size(), 2u);
    if (!c.said_first.empty()) {
      EXPECT_NE(seen[1].text.find(c.said_first), std::string::npos) << seen[1].text;
    } else {
      // Nothing was left out: the "Retrieved file" box, after the question
      // when one is asked, carries no changes, and no box but it says
      // "Retrieved file".
      int retrieved_boxes = 0;
      for (const auto& box : seen)
        if (box.text.rfind("Retrieved file", 0) == 0) {
          ++retrieved_boxes;
          EXPECT_EQ(box.text, retrieved);
        }
      EXPECT_EQ(retrieved_boxes, 1);
      EXPECT_EQ(seen.back().text, retrieved);
    }
    EXPECT_EQ(voltage_filtered, c.taken > 0);
    EXPECT_EQ(n_record_filter_steps, c.taken);
    if (history >= 1) { EXPECT_EQ(filter_history_op[1], first_op); }
    if (history < 2) { EXPECT_EQ(filter_history_op[2], 0); }
    // A file moved with its note of size and time is the file written,
    // and the note now names it where it is.
    if (c.open == Open::moved && c.stamped) {
      EXPECT_TRUE(run_log_has("is the file the export wrote as " + out.string()));
      EXPECT_EQ(written_recording.path, recording_file_path);
    }
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    responder_.clear();
  }
  fs::remove(path("link"));
}

}  // namespace
