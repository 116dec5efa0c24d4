// File > Open work file on a record that holds filter steps already (it was
// filtered in this run, or its recording file was written from a filtered
// record): the steps the record holds are compared with the work file's
// filter history, kind and parameters. A record holding the history's
// first steps is offered the rest; one holding a step the history does not
// (or in another order) is asked whether to read its recording file again;
// a record never takes a history it does not hold.
#include "work_file_fixture.h"

#include <chrono>

#include "conditioning/filter_settings.h"
#include "core/written_recording.h"
#include "persistence/work_file_commands.h"

using namespace wft;

namespace {

struct Step {
  int32_t code;
  float p1, p2;
};
const Step smooth{history_smooth_121, 0.0f, 0.0f};
const Step high_pass{history_high_pass, 0.5f, 4.0f};
const Step high_pass_03{history_high_pass, 0.3f, 4.0f};
const Step means_zero{history_zero_means, 0.0f, 0.0f};

const std::string smooth_text = "1:2:1 temporal smooth";
const std::string high_pass_text = "high-pass filter, f0 0.5 kHz, 4 poles";
const std::string other_history = "holds filter steps that the filter history of the work file does not hold";

void set_history(const std::vector<Step>& steps, int32_t held) {
  clear_filter_history();
  for (const Step& s : steps) append_filter_history(s.code, s.p1, s.p2);
  set_record_filter_steps(held);
}

std::vector<Step> history() {
  std::vector<Step> h;
  for (int32_t i = 1; i <= n_filter_history; ++i)
    h.push_back({filter_history_op[size_t(i)], filter_history_p1[size_t(i)], filter_history_p2[size_t(i)]});
  return h;
}

std::string text_of(const std::vector<Step>& steps) {
  std::string t;
  for (const Step& s : steps)
    t += std::to_string(s.code) + "(" + std::to_string(s.p1) + "," + std::to_string(s.p2) + ") ";
  return t;
}

bool same(const std::vector<Step>& a, const std::vector<Step>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || a[i].p1 != b[i].p1 || a[i].p2 != b[i].p2) return false;
  return true;
}

class OpenWorkFileHistory : public WorkFileTest {
 protected:
  void SetUp() override {
    WorkFileTest::SetUp();
    // The recording file on disk (a note of an export names it) and a
    // voltage record the steps can be repeated on.
    write_all(path("rec.ns5"), std::string(5000, 'r'));
    fill_state({40, 3, 3, false, 0, 0, {}}, 21);
    recording_format = format_ncs;
    n_channels = test_channels;
    n_samples = test_samples;
    ASSERT_TRUE(allocate_recording_arrays());
    for (int32_t c = 1; c <= n_channels; ++c)
      for (int32_t t = 1; t <= n_samples; ++t) voltage_data(t, c) = int16_t((t * 37 + c * 11) % 200 - 100);
  }
  void TearDown() override {
    clear_written_recording();
    clear_filter_history();
    voltage_filtered = false;
    WorkFileTest::TearDown();
  }

  // Saves the state with the file history given (and a note that the
  // recording file holds its first `in_file` steps, when not negative),
  // then puts the record's own history in place: `record` held whole, the
  // note in memory as `note_in_memory` steps of it (negative: none).
  fs::path save_with(const std::vector<Step>& file, int32_t in_file, const std::vector<Step>& record,
                     int32_t note_in_memory, bool filtered, int32_t record_held = -1) {
    set_history(file, int32_t(file.size()));
    voltage_filtered = !file.empty();
    clear_written_recording();
    if (in_file >= 0) note_written_recording(recording_file_path, format_ncs, in_file, false);
    std::string error;
    const fs::path p = path("state.wrk");
    EXPECT_TRUE(write_work_file_v8(p.string(), error)) << error;
    set_history(record, record_held < 0 ? int32_t(record.size()) : record_held);
    voltage_filtered = filtered;
    clear_written_recording();
    if (note_in_memory >= 0) note_written_recording(recording_file_path, format_ncs, note_in_memory, false);
    platform::run_log_clear();
    clear_message_log();
    return p;
  }

  bool message_has(const std::string& text) {
    for (const std::string& l : message_log_snapshot())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// The three ways a record's steps can stand to the work file's history,
// with both answers where a question comes, on records filtered in this
// run and on a record whose recording file holds a step already.
TEST_F(OpenWorkFileHistory, TheRecordNeverTakesAHistoryItDoesNotHold) {
  struct Case {
    const char* what;
    std::vector<Step> file;
    int32_t in_file;  // the work file's note: steps its recording file holds (-1: no note)
    std::vector<Step> record;
    int32_t note_in_memory;  // the note in memory before the read (-1: none)
    bool filtered;           // the record was filtered in this run
    const char* question;    // "" none, "repeat" or "other"
    int answer;
    std::vector<Step> after;
    bool filtered_after;
    std::string log_line;  // in the run log ("" none)
    int32_t record_held = -1;  // of the record's history, the steps it holds (-1: all)
  };
  const std::string kept = "the record keeps its own filter history (step 1: " + smooth_text + "; step 2: " +
                           high_pass_text + "); the work file's filter history (step 1: " + smooth_text +
                           ") is not taken, as the record does not hold it";
  const Case cases[] = {
      // The record holds the file's first step: the second is offered.
      {"first of two, No", {smooth, high_pass}, -1, {smooth}, -1, true, "repeat", platform::answer_no, {smooth}, true, ""},
      {"first of two, Yes", {smooth, high_pass}, -1, {smooth}, -1, true, "repeat", platform::answer_yes,
       {smooth, high_pass}, true, ""},
      // A raw record, as before.
      {"raw record, No", {smooth, high_pass}, -1, {}, -1, false, "repeat", platform::answer_no, {}, false, ""},
      // Equal: nothing is asked.
      {"equal", {smooth, high_pass}, -1, {smooth, high_pass}, -1, true, "", 0, {smooth, high_pass}, true, ""},
      {"equal, both raw", {}, -1, {}, -1, false, "", 0, {}, false, ""},
      // A step the file's history does not hold: the record and its own
      // history are kept on No.
      {"a step more, No", {smooth}, -1, {smooth, high_pass}, -1, true, "other", platform::answer_no,
       {smooth, high_pass}, true, kept},
      {"another order, No", {smooth, high_pass}, -1, {high_pass, smooth}, -1, true, "other", platform::answer_no,
       {high_pass, smooth}, true, "the record keeps its own filter history (step 1: " + high_pass_text},
      {"another parameter, No", {high_pass}, -1, {high_pass_03}, -1, true, "other", platform::answer_no,
       {high_pass_03}, true, "(step 1: high-pass filter, f0 0.3 kHz, 4 poles)"},
      {"another kind, No", {smooth}, -1, {means_zero}, -1, true, "other", platform::answer_no, {means_zero}, true,
       "(step 1: channel means made zero)"},
      {"a filtered record, a raw state, No", {}, -1, {smooth}, -1, true, "other", platform::answer_no, {smooth}, true,
       "the work file's filter history (no filter step) is not taken"},
      // The recording file holds the first step (an export wrote it),
      // read afresh and smoothed... high-passed in this run: the record
      // holds both.
      {"the file holds the first, the run applied the second", {smooth, high_pass}, 1, {high_pass}, -1, true, "", 0,
       {smooth, high_pass}, true, ""},
      {"the file holds the only step, the run applied another", {smooth}, 1, {high_pass}, -1, true, "other",
       platform::answer_no, {smooth, high_pass}, true, kept},
      // A state whose history cannot be repeated (a step of an unknown
      // kind) leaves the history in memory, whatever its note counts.
      {"the state's history is not taken", {{77, 0.0f, 0.0f}}, 1, {smooth}, -1, true, "", 0, {smooth}, true, ""},
      {"the state's history is not taken, the record holds its first step", {{77, 0.0f, 0.0f}}, 1,
       {smooth, high_pass}, -1, true, "repeat", platform::answer_no, {smooth}, true, "", 1},
      // A history kept in memory beyond the steps the record holds (a
      // replay declined at a recovery) is none of the record's.
      {"the record holds the first of its history", {smooth}, -1, {smooth, high_pass}, -1, true, "", 0, {smooth},
       true, "", 1},
      // The history in memory counts the file's step already (an export
      // made it the recording in this run).
      {"the history counts the file's step", {smooth, high_pass}, 1, {smooth}, 1, true, "repeat",
       platform::answer_no, {smooth}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = save_with(c.file, c.in_file, c.record, c.note_in_memory, c.filtered, c.record_held);
    ASSERT_TRUE(same(history(), c.record)) << text_of(history());
    ASSERT_EQ(n_record_filter_steps, c.record_held < 0 ? int32_t(c.record.size()) : c.record_held);
    int rereads = 0;
    ReplacedHook reread(program_hooks.read_recording_file_again, [&rereads] {
      ++rereads;
      return false;
    });
    // What the read left out (a step that cannot be repeated) is said
    // before a question.
    const bool said_first = *c.question != '\0' && !c.file.empty() && c.file[0].code == 77;
    responder_.expect_file_dialog(p.string());
    if (said_first) responder_.expect_message_box(platform::answer_ok, "cannot be repeated");
    if (std::string(c.question) == "repeat") responder_.expect_message_box(c.answer, "Repeat previous filtering?");
    if (std::string(c.question) == "other") responder_.expect_message_box(c.answer, other_history);
    if (!said_first || std::string(c.question) == "other")
      responder_.expect_message_box(platform::answer_ok, "Retrieved file " + p.string());
    open_work_file_menu();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    const auto seen = responder_.seen();
    responder_.clear();
    EXPECT_EQ(rereads, 0);
    EXPECT_TRUE(same(history(), c.after)) << text_of(history());
    EXPECT_EQ(n_record_filter_steps, int32_t(c.after.size()));
    EXPECT_EQ(voltage_filtered, c.filtered_after);
    if (!c.log_line.empty()) {
      EXPECT_TRUE(run_log_has(c.log_line)) << c.log_line;
    }
    // The box names both histories before it asks.
    if (std::string(c.question) == "other") {
      ASSERT_GE(seen.size(), 2u);
      EXPECT_NE(seen[1].text.find("The record holds: "), std::string::npos) << seen[1].text;
      EXPECT_NE(seen[1].text.find(" was saved with: "), std::string::npos) << seen[1].text;
      EXPECT_NE(seen[1].text.find("Read the recording file " + path("rec.ns5").string() + " again"),
                std::string::npos)
          << seen[1].text;
      EXPECT_EQ(seen[1].flags & platform::mb_yes_no, platform::mb_yes_no);
    }
    const size_t held = c.record_held < 0 ? c.record.size() : size_t(c.record_held);
    if (std::string(c.question) == "repeat" && held > 0 && n_record_filter_steps == int32_t(held)) {
      EXPECT_TRUE(message_has("The voltage record holds the first " + std::to_string(held) + " of the "));
    }
  }
}

// Yes to reading the recording file again: the record is read again from
// its file, the work file read onto it once more and its steps repeated
// (those its recording file does not hold), with no second question. When
// the file cannot be read again and the record is still in memory, it is
// kept with its own history; when the read dropped it, that is said.
TEST_F(OpenWorkFileHistory, YesReadsTheRecordingAgainAndRepeatsTheFilesSteps) {
  struct Case {
    const char* what;
    int32_t in_file;       // the work file's note
    int outcome;           // 1 read again, 0 refused (record kept), -1 failed (record gone)
    std::vector<Step> after;
    std::vector<std::string> repeated, not_repeated;  // message lines
  };
  const std::string smoothing = " - doing 1:2:1 temporal smooth";
  const std::string high_passing = " - applying high pass filter";
  const Case cases[] = {
      {"read again, both steps repeated", -1, 1, {smooth, high_pass}, {smoothing, high_passing}, {}},
      {"read again, the file holds the first", 1, 1, {smooth, high_pass}, {high_passing}, {smoothing}},
      {"refused, the record kept", -1, 0, {high_pass, smooth}, {}, {smoothing, high_passing}},
      {"failed, nothing in memory", -1, -1, {}, {}, {smoothing, high_passing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = save_with({smooth, high_pass}, c.in_file, {high_pass, smooth}, -1, true);
    const int32_t events = n_events;
    ASSERT_GT(events, 0);
    int rereads = 0;
    ReplacedHook reread(program_hooks.read_recording_file_again, [&] {
      ++rereads;
      if (c.outcome < 0) {
        // The model was emptied by a read that failed.
        n_samples = 0;
        clear_filter_history();
        return false;
      }
      if (c.outcome == 0) return false;
      // The record read afresh: raw, no history, the file's own events.
      clear_filter_history();
      voltage_filtered = false;
      clear_written_recording();
      n_events = 0;
      n_clusters = 0;
      return true;
    });
    responder_.expect_file_dialog(p.string());
    responder_.expect_message_box(platform::answer_yes, other_history);
    if (c.outcome > 0) responder_.expect_message_box(platform::answer_ok, "Retrieved file " + p.string());
    if (c.outcome == 0) responder_.expect_message_box(platform::answer_ok, "Retrieved file " + p.string());
    if (c.outcome < 0) responder_.expect_message_box(platform::answer_ok, "Failed to read the recording file");
    open_work_file_menu();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    responder_.clear();
    EXPECT_EQ(rereads, 1);
    EXPECT_TRUE(same(history(), c.after)) << text_of(history());
    EXPECT_EQ(n_record_filter_steps, int32_t(c.after.size()));
    if (c.outcome > 0) {
      EXPECT_EQ(n_events, events) << "the work file was not read onto the record read again";
      EXPECT_TRUE(voltage_filtered);
    }
    for (const std::string& line : c.repeated) EXPECT_TRUE(message_has(line)) << line;
    for (const std::string& line : c.not_repeated) EXPECT_FALSE(message_has(line)) << line;
    if (c.outcome < 0) {
      n_samples = test_samples;
    }
  }
}

}  // namespace
