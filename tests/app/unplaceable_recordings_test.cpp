// Recordings whose clock ran so long before they began that their samples,
// laid out at their times, lie beyond the voltage record's limit: the
// project's real continuous .plx with every block moved on by 3,000,000,000
// ticks (20.8 hours at 40 kHz, its LastTimeStamp with them), and its real
// .nev moved to the top of its 32-bit clock. Opened through the reader
// thread with "treat event based recording as continuous" on and off, each
// that cannot be read is refused in the Messages with its cause (the
// numbers read here from the files' own bytes, by the byte layouts of the
// formats, independently of the readers) and what to do, never as a file
// that holds no channel; the model is left closed, as closing it again
// shows. The files as they are still read as before, and the .plx with
// only its last continuous block moved on is read without that block,
// saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/scenario/moved_plx.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "nev_clock_start.h"
#include "persistence/work_file_commands.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "recording_snapshot.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

const fs::path real_plx = fs::path(BW_SHARED_DIR) / "data/formats/plexon/16sp_lfp_with_2coords.plx";

// The .plx layout: a 7504-byte file header (ticks per second at byte 136,
// the spike, event and slow channel header counts at 140, 144 and 148,
// LastTimeStamp, a 64-bit real, at 192), channel headers of 1020, 296 and
// 296 bytes, then blocks of a 16-byte header (type at 0; the time stamp's
// upper 16 bits, signed, at 2 and its lower 32 bits at 4; the channel at
// 8; waveforms at 12 and samples per waveform at 14) and their samples.
int32_t le_i32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return int32_t(v);
}
int32_t le_i16(const std::string& b, size_t at) {
  return int16_t(uint16_t(uint8_t(b[at]) | (uint16_t(uint8_t(b[at + 1])) << 8)));
}
size_t plx_data_start(const std::string& b) {
  return 7504 + 1020 * size_t(le_i32(b, 140)) + 296 * size_t(le_i32(b, 144) + le_i32(b, 148));
}

struct PlxBlock {
  size_t at = 0;
  int32_t type = 0, channel = 0;
  int64_t ticks = 0, samples = 0;
};
std::vector<PlxBlock> plx_blocks(const std::string& b) {
  std::vector<PlxBlock> out;
  size_t at = plx_data_start(b);
  while (at + 16 <= b.size()) {
    PlxBlock k;
    k.at = at;
    k.type = le_i16(b, at);
    k.ticks = int64_t(le_i16(b, at + 2)) * 4294967296LL + int64_t(uint32_t(le_i32(b, at + 4)));
    k.channel = le_i16(b, at + 8);
    k.samples = int64_t(le_i16(b, at + 12)) * le_i16(b, at + 14);
    out.push_back(k);
    at += 16 + 2 * size_t(k.samples);
  }
  return out;
}

// The .plx with the blocks `which` names moved on by `ticks` (every block
// with the LastTimeStamp, or its last continuous block), as the scenario
// runner's write-moved-plx step writes it.
std::string moved_plx(std::string b, int64_t ticks, scenario::PlxMove which = scenario::PlxMove::every_block) {
  std::string why;
  EXPECT_TRUE(scenario::move_plx_blocks(b, ticks, which, why)) << why;
  return b;
}

// The wide-band channels WB01..WB08 (file channels 1..8, sampled at 40
// kHz, the rate of the file's clock) as program channels 1..8. Their slow
// channels hold no block; the field potentials' blocks set how far the
// record reaches, and the spike blocks of channels 1..8 become events.
const char* const wide_band_cfg = "WB01-08\n1 1 0 0\n2 2 0 50\n3 3 0 100\n4 4 0 150\n5 5 0 200\n6 6 0 250\n"
                                  "7 7 0 300\n8 8 0 350\n";

// What a continuous .plx read through that configuration needs, by the
// format's rule (samples at their time stamps, every continuous block
// reaching its stamp + its samples, a spike an event at its stamp).
struct PlxNeeds {
  int64_t continuous = 0, spikes = 0, reach = 0, first_stamp = -1;
};
PlxNeeds plx_needs(const std::string& b) {
  PlxNeeds n;
  for (const PlxBlock& k : plx_blocks(b)) {
    const bool continuous = k.type == 5, spike = k.type == 1 && k.channel >= 1 && k.channel <= 8;
    if (!continuous && !spike) continue;
    if (n.first_stamp < 0) n.first_stamp = k.ticks;
    ++(continuous ? n.continuous : n.spikes);
    n.reach = std::max(n.reach, k.ticks + (continuous ? k.samples : 0));
  }
  return n;
}

// The voltage record holds at most 2^31 - 1 - 20,000 samples per channel
// of a .plx, 2^31 - 1 - 2,000 of a .nev.
constexpr int64_t plx_limit = 2147463647, nev_limit = 2147481647;

class UnplaceableRecordings : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_unplaceable_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    saved_folder_ = program_folder;
    program_folder = folder_.string();
    resources::register_dialog_templates();
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    install_format_readers();
    close_recording();
    clear_message_log();
    saved_preference_ = treat_event_based_as_continuous;
    layout_for_next_read = 0;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::wait_for_workers(10000);
    close_recording();
    treat_event_based_as_continuous = saved_preference_;
    platform::set_front_end(nullptr);
    program_folder = saved_folder_;
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  // Opens the file by name, waits for the Messages dialog's OK and presses
  // it.
  void open(const std::string& path) {
    responder_.expect_dialog(111, [](platform::Dialog& d) {
      ASSERT_TRUE(platform::pump_until([&] { return d.is_enabled(id_messages_ok); }, std::chrono::seconds(60)));
      EXPECT_TRUE(d.user_press(id_messages_ok));
    });
    bool exists = false;
    open_recording_file(path, exists);
    EXPECT_TRUE(exists);
  }
  // The Messages as one text, each line trimmed and followed by a blank.
  static std::string messages() {
    std::string said;
    for (int k = 1; k <= n_message_lines; ++k) said += message_line_trimmed(k) + " ";
    return said;
  }
  static std::vector<std::string> message_lines() {
    std::vector<std::string> lines;
    for (int k = 1; k <= n_message_lines; ++k) lines.push_back(message_line_trimmed(k));
    return lines;
  }
  static bool run_log_has(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  std::string saved_folder_;
  bool saved_preference_ = false;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(UnplaceableRecordings, ARecordingBeyondTheRecordsLimitIsRefusedWithItsCauseAndWhatToDo) {
  if (!fs::exists(real_plx) || !fs::exists(nev_clock::real_nev)) GTEST_SKIP() << "shared test recordings absent";
  const std::string plx = nev_clock::file_bytes(real_plx), nev = nev_clock::file_bytes(nev_clock::real_nev);
  const std::string far_plx = moved_plx(plx, 3000000000), top_nev = nev_clock::moved(nev, nev_clock::move_to_top(nev));
  ASSERT_FALSE(top_nev.empty());

  // The .plx moved on: its 40,864 continuous blocks and 9,294 spike blocks
  // all lie beyond the limit at their times.
  const PlxNeeds far = plx_needs(far_plx), near = plx_needs(plx);
  ASSERT_EQ(far.continuous, 40864);
  ASSERT_EQ(far.spikes, 9294);
  ASSERT_EQ(far.first_stamp, near.first_stamp + 3000000000);
  char hours[32];
  std::snprintf(hours, sizeof hours, "%.1f", double(far.first_stamp) / 40000.0 / 3600.0);
  ASSERT_EQ(std::string(hours), "20.8");
  const std::string plx_cause = "its " + std::to_string(far.reach) +
                                " samples per channel exceed the voltage record's limit of " +
                                std::to_string(plx_limit) + " (40864 continuous and 9294 spike blocks lie beyond it "
                                "at their times, from time stamp " + std::to_string(far.first_stamp) + " on, " +
                                hours + " hours into the file's clock)";
  // The .nev at the top of its clock, laid out at its packets' times (30,000
  // ticks a second, 30,000 samples a second, 48 samples a waveform): it
  // ends at its last packet's stamp + 48, and every waveform packet lies
  // beyond the limit.
  ASSERT_EQ(nev_clock::ticks_per_second(top_nev), 30000);
  ASSERT_EQ(nev_clock::u32_at(top_nev, 24), 30000u);
  ASSERT_EQ(nev_clock::packet_bytes(top_nev), 8u + 2u * 48u);
  int64_t nev_beyond = 0;
  for (const nev_clock::Packet& p : nev_clock::waveform_packets(top_nev)) nev_beyond += int64_t(p.ticks) + 48 > nev_limit;
  ASSERT_EQ(nev_beyond, 964);
  const int64_t nev_samples = int64_t(nev_clock::last_stamp(top_nev)) + 48;
  // In records, two waveforms' room each on the channel with the most of
  // them, and 1000 samples more.
  std::map<int32_t, int64_t> per_electrode;
  for (const nev_clock::Packet& p : nev_clock::waveform_packets(top_nev)) ++per_electrode[p.electrode];
  int64_t most = 0;
  for (const auto& [electrode, count] : per_electrode) most = std::max(most, count);
  ASSERT_EQ(nev_samples, 4294967343);
  const std::string nev_why = "its " + std::to_string(nev_samples) +
                              " samples per channel exceed the voltage record's limit (" +
                              std::to_string(nev_beyond) +
                              " of its waveform packets lie beyond it at their times): read it with the preference "
                              "\"treat event based recording as continuous\" off, which lays its waveforms out one "
                              "after another";

  struct Case {
    const char* what;
    std::string name, bytes;
    bool at_their_times;
    // A refusal: the Messages hold these texts, in this order; a box says
    // `box` ("" for none). Else the read gives n_samples samples and
    // n_events events.
    std::vector<std::string> said;
    std::string box;
    int64_t n_samples, n_events;
  };
  const std::vector<Case> cases = {
      {"the .plx moved on, at their times", "far.plx", far_plx, true,
       {"Error reading Plexon data file Plexon file refused: " + plx_cause,
        "A .plx file's continuous samples lie at their times whatever the preferences say: no setting reads this "
        "file", "Aborting read of "},
       "", 0, 0},
      {"the .plx moved on, in records", "far.plx", far_plx, false,
       {"Error reading Plexon data file Plexon file refused: " + plx_cause,
        "A .plx file's continuous samples lie at their times whatever the preferences say: no setting reads this "
        "file", "Aborting read of "},
       "", 0, 0},
      {"the .nev at the top of its clock, at their times", "top.nev", top_nev, true,
       {"NEV file refused: " + nev_why, "Aborting read of "}, "Error reading .nev file: " + nev_why, 0, 0},
      // The same files read as they always were.
      {"the .nev at the top of its clock, in records", "top.nev", top_nev, false, {}, "", 2 * 48 * most + 1000, 964},
      {"the .plx as it is, at their times", "near.plx", plx, true, {}, "", near.reach, 9294},
      {"the .plx as it is, in records", "near.plx", plx, false, {}, "", near.reach, 9294},
      {"the .nev as it is, at their times", "real.nev", nev, true, {}, "",
       int64_t(nev_clock::last_stamp(nev)) + 48, 964},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A .plx with its configuration beside it; a .nev in a folder of its
    // own, without one.
    const bool plx_file = c.name.ends_with(".plx");
    if (!plx_file) fs::create_directories(folder_ / "nev");
    const std::string path = write((plx_file ? "" : "nev/") + c.name, c.bytes);
    if (plx_file) write(fs::path(c.name).replace_extension(".cfg").string(), wide_band_cfg);
    // A recording in memory before each open: the open asks nothing, and
    // a refusal empties the model.
    const std::string demo = write("before.plx", plx);
    write("before.cfg", wide_band_cfg);
    treat_event_based_as_continuous = false;
    open(demo);
    ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed);
    ASSERT_GT(n_samples, 0);

    treat_event_based_as_continuous = c.at_their_times;
    clear_message_log();
    platform::run_log_clear();
    responder_.clear();
    if (!plx_file) responder_.expect_message_box(platform::answer_yes, "continue anyway");
    if (!c.box.empty()) responder_.expect_message_box(platform::answer_ok, c.box);
    open(path);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    const std::string said = messages();
    EXPECT_EQ(said.find("no channel"), std::string::npos) << said;
    EXPECT_EQ(said.find("No channel"), std::string::npos) << said;
    if (c.said.empty()) {
      EXPECT_EQ(last_read_outcome.load(), ReadOutcome::completed) << said;
      EXPECT_EQ(n_samples, c.n_samples);
      EXPECT_EQ(n_events, c.n_events);
      EXPECT_EQ(said.find("refused"), std::string::npos) << said;
      continue;
    }
    size_t from = 0;
    for (const std::string& text : c.said) {
      const size_t at = said.find(text, from);
      EXPECT_NE(at, std::string::npos) << "\"" << text << "\" not in order in: " << said;
      if (at != std::string::npos) from = at + text.size();
    }
    // The box says the whole reason, what to do included.
    bool box_seen = false;
    for (const auto& s : responder_.seen())
      if (s.kind == "message box" && s.text.rfind("Error reading", 0) == 0) {
        EXPECT_EQ(s.text, c.box);
        box_seen = true;
      }
    EXPECT_EQ(box_seen, !c.box.empty());
    // Refused before a block was placed: no drop is counted as the reason.
    EXPECT_FALSE(run_log_has("Plexon blocks dropped"));
    // The model is closed: nothing read stays, and closing it again changes
    // nothing.
    EXPECT_EQ(last_read_outcome.load(), ReadOutcome::failed);
    EXPECT_EQ(n_samples, 0);
    EXPECT_EQ(n_events, 0);
    EXPECT_EQ(n_clusters, 0);
    EXPECT_FALSE(voltage_data.allocated());
    EXPECT_FALSE(timestamp_map.allocated());
    EXPECT_EQ(timestamp_offset, 0);
    EXPECT_FALSE(waveforms_at_their_times);
    const RecordingSnapshot after = RecordingSnapshot::take();
    close_recording();
    EXPECT_TRUE(RecordingSnapshot::take() == after) << describe(after);
    // The next command finds no recording.
    responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
    open_work_file_menu();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }
}

// The real .plx with only its last continuous block (slow channel 143,
// file channel 144) moved on, as a clock that ran on before that block was
// stored leaves it; the other 40,863 continuous blocks in place. The blocks
// within the voltage record's limit are read, each continuous block, of a
// channel read or not, setting how far the record reaches; the far one is
// left out: with a run-log line when its channel is not read (the 64
// wide-band channels, sampled at 40 kHz as is the clock), said in the
// Messages too, before the read ends, when it is (the 16 field potentials
// at 1000 Hz, 40 ticks a sample, the block moved on far enough that its
// samples end beyond the limit). The samples per channel and the events
// expected follow from the file's own bytes by the format's rule. A
// configuration of the 64 wide-band channels and file channel 144 takes
// slow channels of two rates: refused for that, as before.
TEST_F(UnplaceableRecordings, ThePlxWithOneFarBlockIsReadAndWhatIsLeftOutIsSaid) {
  if (!fs::exists(real_plx)) GTEST_SKIP() << "shared test recordings absent";
  const std::string plx = nev_clock::file_bytes(real_plx);
  // File channels first..last as channels 1.., and `also` after them.
  auto cfg = [](const std::string& name, int first, int last, int also = 0) {
    std::string s = name + "\n";
    int c = 0;
    auto line = [](int f, int c) {
      return std::to_string(f) + " " + std::to_string(c + 1) + " 0 " + std::to_string(50 * c) + "\n";
    };
    for (int f = first; f <= last; ++f, ++c) s += line(f, c);
    if (also > 0) s += line(also, c);
    return s;
  };
  // What a read at `ticks_per_sample` takes by the format's rule: the
  // record reaches as far as the continuous blocks within the limit do (a
  // block at tick t of S samples to t / ticks_per_sample + S), a spike of
  // file channels 1..spike_channels within the record is an event; and the
  // last continuous block's stamp.
  struct Read {
    int64_t n_samples = 0, n_events = 0, last_stamp = 0;
  };
  auto expected = [](const std::string& bytes, int64_t ticks_per_sample, int spike_channels) {
    Read r;
    for (const PlxBlock& k : plx_blocks(bytes))
      if (k.type == 5) {
        const int64_t end = k.ticks / ticks_per_sample + k.samples;
        if (end <= plx_limit) r.n_samples = std::max(r.n_samples, end);
        r.last_stamp = k.ticks;
      }
    for (const PlxBlock& k : plx_blocks(bytes))
      r.n_events += k.type == 1 && k.channel >= 1 && k.channel <= spike_channels && k.ticks / ticks_per_sample >= 1 &&
                    k.ticks / ticks_per_sample <= r.n_samples;
    return r;
  };
  const std::string one_far = moved_plx(plx, 3000000000, scenario::PlxMove::last_continuous_block);
  const std::string very_far = moved_plx(plx, 100000000000, scenario::PlxMove::last_continuous_block);
  const Read wide = expected(one_far, 1, 64), field = expected(very_far, 40, 0);
  // Issue 115's numbers: the file as it was read before.
  ASSERT_EQ(wide.n_samples, 638427);
  ASSERT_EQ(wide.n_events, 9294);
  ASSERT_EQ(wide.last_stamp, 3000638421);
  ASSERT_EQ(field.n_samples, 15966);
  ASSERT_EQ(field.last_stamp, 100000638421);
  // At 1000 Hz the block moved on by 3,000,000,000 ticks still lies within
  // the limit: moved 100,000,000,000, its samples end beyond it.
  ASSERT_LE((3000000000 + 638421) / 40 + 6, plx_limit);
  ASSERT_GT(field.last_stamp / 40 + 6, plx_limit);
  const std::string why = ": it lies beyond the voltage record's limit of 2147463647 samples per channel at its time";
  // The Messages break where the sense does: what, then where and why, no
  // number alone on a line.
  const std::vector<std::string> field_said = {
      "Plexon file: left out 1 continuous block of file channel 144 (program channel 16):",
      "at time stamp " + std::to_string(field.last_stamp) + " it lies beyond the voltage record's limit",
      "of 2147463647 samples per channel at its time"};

  struct Case {
    const char* what;
    std::string bytes, cfg;
    // Read: the samples per channel and events, the run-log line and the
    // Messages' lines of the block left out (none: not said). Refused: the
    // cause.
    int64_t n_samples, n_events;
    std::string logged;
    std::vector<std::string> said;
    std::string cause{};
  };
  const std::vector<Case> cases = {
      {"the 64 wide-band channels", one_far, cfg("WB01-64", 1, 64), wide.n_samples, wide.n_events,
       "Plexon file: left out 1 continuous block of file channel 144 (not read: no program channel) at time stamp " +
           std::to_string(wide.last_stamp) + why,
       {}},
      {"the 16 field potentials", very_far, cfg("FP01-16", 129, 144), field.n_samples, 0,
       "Plexon file: left out 1 continuous block of file channel 144 (program channel 16) at time stamp " +
           std::to_string(field.last_stamp) + why,
       field_said},
      {"the 64 wide-band channels and file channel 144", one_far, cfg("WB01-64+FP16", 1, 64, 144), 0, 0, "", {},
       "the slow channels in use are sampled at different rates: WB64 at 40000 Hz, FP16 at 1000 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("moved.plx", c.bytes);
    write("moved.cfg", c.cfg);
    for (const bool at_their_times : {false, true}) {
      SCOPED_TRACE(at_their_times ? "at their times" : "in records");
      treat_event_based_as_continuous = at_their_times;
      close_recording();
      clear_message_log();
      platform::run_log_clear();
      responder_.clear();
      open(path);
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      const std::string said = messages();
      std::vector<std::string> logged;
      for (const auto& l : platform::run_log_lines())
        if (l.rfind("Plexon file: left out", 0) == 0) logged.push_back(l);
      if (!c.cause.empty()) {
        EXPECT_EQ(last_read_outcome.load(), ReadOutcome::failed);
        EXPECT_NE(said.find("Plexon file refused: " + c.cause), std::string::npos) << said;
        EXPECT_TRUE(logged.empty());
        EXPECT_EQ(n_samples, 0);
        continue;
      }
      ASSERT_EQ(last_read_outcome.load(), ReadOutcome::completed) << said;
      EXPECT_EQ(said.find("refused"), std::string::npos) << said;
      EXPECT_EQ(n_samples, c.n_samples);
      EXPECT_EQ(n_events, c.n_events);
      EXPECT_EQ(logged, std::vector<std::string>{c.logged});
      const size_t finished = said.find("Finished reading recording file!");
      ASSERT_NE(finished, std::string::npos) << said;
      if (c.said.empty()) {
        EXPECT_EQ(said.find("left out"), std::string::npos) << said;
      } else {
        // Said once, on these lines one after another, before the read
        // ends.
        const std::vector<std::string> lines = message_lines();
        std::vector<size_t> left_out;
        size_t end = lines.size();
        for (size_t k = 0; k < lines.size(); ++k) {
          if (lines[k].find("left out") != std::string::npos) left_out.push_back(k);
          if (lines[k].find("Finished reading recording file!") != std::string::npos) end = k;
        }
        ASSERT_EQ(left_out.size(), 1u) << said;
        ASSERT_LE(left_out[0] + c.said.size(), end) << said;
        for (size_t j = 0; j < c.said.size(); ++j) EXPECT_EQ(lines[left_out[0] + j], c.said[j]);
      }
    }
  }
}

}  // namespace
