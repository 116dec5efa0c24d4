// Import of multi-spike time files: an export read back gives the same
// spikes, units and channel mask; times round to the nearest sample; the
// first version's misplaced length is mended; damaged, foreign or
// oversized files leave the model exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "../cluster_marks.h"
#include "export_fixture.h"
#include "persistence/ptcs_file.h"
#include "core/pair_lists.h"
#include "persistence/ptcs_import.h"
#include "persistence/tetrode_demo.h"
#include "persistence/work_file_commands.h"
#include "formats/neuralynx_readers.h"

namespace {

using namespace ext;

class PtcsImportTest : public ExportTest {
 protected:
  // The record counts of an event-based recording's time-stamp columns
  // are not the recording's storage: they go back by hand.
  void TearDown() override {
    for (int32_t c = 1; c <= max_channels; ++c) n_channel_timestamps[c] = 0;
    for (int32_t g = 1; g <= 16; ++g) n_tetrode_timestamps[g] = 0;
    ExportTest::TearDown();
  }

  // The fixture's recording with `channels` channels and its voltage
  // record allocated (the import needs a recording to import into).
  void make_open_recording(int32_t channels) {
    make_recording(true);
    recording_format = format_ncs;  // sized by n_samples
    n_channels = channels;
    for (int32_t c = 1; c <= channels; ++c) {
      channel_xy[c] = {int16_t(c % 2 * 20), int16_t(c * 25)};
      channel_masked[c] = false;
    }
    ASSERT_TRUE(allocate_recording_arrays());
    ASSERT_TRUE(allocate_template_arrays());
    for (int32_t k = 1; k <= 2; ++k)
      for (int32_t c = 1; c <= channels; ++c)
        for (int32_t p = 1; p <= fixture_points; ++p) {
          cluster_templates.at(k, c, p) = float(k * 100 + c * 10 + p);
          template_sd.at(k, c, p) = float(k + c + p);
        }
  }

  // The event list and clusters as (time, cluster, channel) triples.
  static std::vector<std::tuple<int32_t, int32_t, int32_t>> events() {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> e;
    for (int32_t i = 1; i <= n_events; ++i) e.emplace_back(event_time[i], event_cluster[i], event_channel[i]);
    return e;
  }

  // A minimal file: header of `channels` channels, then the given unit
  // records (already as bytes).
  static std::string header(int64_t version, int64_t n_units, int64_t channels) {
    Bytes b;
    b.i64(version).i64(8).text("made.   ").i64(n_units).i64(0).i64(4).i64(30000).i64(16).text(std::string(16, ' '));
    b.i64(channels);
    for (int64_t c = 0; c < channels; ++c) b.f64(0.0).f64(double(c));
    b.i64(8).text("/src.srf").f64(0.0).i64(32).text(std::string(32, 'd'));
    return b.b;
  }
  static std::string unit(int64_t id, std::vector<int64_t> channels, int64_t centre, int64_t nt,
                          std::vector<int64_t> times, int64_t sd_field = -2) {
    Bytes b;
    b.i64(id).i64(0).f32(1.0f).f32(0.0f).f64(0).f64(0).f64(50);
    b.i64(int64_t(channels.size()));
    for (int64_t c : channels) b.i64(c);
    const int64_t m = int64_t(channels.size());
    b.i64(centre).i64(nt).i64(4 * m * nt);
    for (int64_t k = 0; k < m * nt; ++k) b.f32(float(k));
    // sd_field other than -2: only that length, no deviation data.
    b.i64(sd_field == -2 ? 4 * m * nt : sd_field);
    if (sd_field == -2)
      for (int64_t k = 0; k < m * nt; ++k) b.f32(float(2 * k));
    b.i64(int64_t(times.size()));
    for (int64_t t : times) b.i64(t);
    return b.b;
  }
};

TEST_F(PtcsImportTest, ExportThenImportGivesTheSameSpikesUnitsAndMask) {
  make_open_recording(8);
  channel_masked[3] = true;
  channel_masked[7] = true;
  n_template_channels[2] = 1;
  template_channels(2, 1) = 5;
  // Times that survive the round trip exactly at 30 kHz (multiples of 3
  // samples are whole microseconds) and some that do not.
  set_events({{30000, 2, 1}, {10, 5, 2}, {1, 2, 1}, {5, 1, 0}, {3, 2, 1}, {59999, 5, 2}, {12, 2, 1}});
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("r.ptcs").string(), error)) << error;
  const auto before_templates = cluster_templates(2, 5, 2);

  // A different state in memory, all of which the import replaces.
  set_events({{77, 1, 9}});
  for (int32_t c = 1; c <= 8; ++c) channel_masked[c] = false;
  n_clusters = 9;
  cluster_templates.at(2, 5, 2) = 0.0f;

  ASSERT_TRUE(import_ptcs_file(path("r.ptcs").string()));
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                          {1, 1, 2}, {3, 1, 2}, {10, 2, 5}, {12, 1, 2}, {30000, 1, 2}, {59999, 2, 5}}))
      << "time order, each on its unit's centre channel; the unsorted event is not in the file";
  for (int32_t i = 1; i <= n_events; ++i) EXPECT_EQ(event_time_offset[i], 0.0f);
  for (int32_t c = 1; c <= 8; ++c) EXPECT_EQ(channel_masked[c], c == 3 || c == 7) << c;
  EXPECT_EQ(cluster_templates(2, 5, 2), before_templates);
  EXPECT_EQ(cluster_templates(2, 3, 2), 0.0f) << "masked channels come back empty";
  EXPECT_EQ(template_channels(1, 1), 2);
  EXPECT_EQ(template_channels(2, 1), 5);
  EXPECT_EQ(n_template_points, fixture_points);
  EXPECT_EQ(srf_file_path, "/d/ab.ns5");
  EXPECT_EQ(recording_date_text, "2026-12-12T10:11:12" + std::string(13, ' '));
  EXPECT_EQ(data_file_path, path("r.ptcs").string());
}

// The import replaces the previous sort whole: its units' template
// channel lists beyond the centre channel, the templates of units the file
// does not hold, the events' sub-cluster labels and the pair status lists
// do not survive into the imported sort.
TEST_F(PtcsImportTest, ImportClearsWhatItReplaces) {
  make_open_recording(4);
  // The previous sort: three units, unit 2 on channels 4, 1 and 2, unit 3
  // with a template, labelled events, pair lists.
  n_clusters = 3;
  n_template_channels[2] = 3;
  template_channels(2, 1) = 4;
  template_channels(2, 2) = 1;
  template_channels(2, 3) = 2;
  n_template_channels[3] = 1;
  template_channels(3, 1) = 3;
  cluster_templates.at(3, 2, 2) = 55.0f;
  template_sd.at(3, 2, 2) = 5.0f;
  set_events({{100, 1, 4}, {200, 2, 2}, {300, 3, 3}});
  for (int32_t i = 1; i <= 3; ++i) sub_cluster_assignments[i] = int16_t(i);
  ASSERT_TRUE(ensure_pair_capacity(3));
  n_bw_pairs = 3;
  // Window marks and ellipses drawn on the three clusters.
  cluster_marks::ClearedAtEnd cleared;
  for (int32_t k = 1; k <= 3; ++k) cluster_marks::give(k, k);
  // The file: units 1 and 2, unit 2 centred on channel 3 (id 2), spikes at
  // samples 1, 3 and 30.
  write_all(path("two.ptcs"), header(3, 2, 4) + unit(1, {0, 1, 2, 3}, 0, 3, {33}) +
                                  unit(2, {0, 1, 2, 3}, 2, 3, {100, 1000}));
  ASSERT_TRUE(import_ptcs_file(path("two.ptcs").string()));
  EXPECT_EQ(n_clusters, 2);
  EXPECT_EQ(n_template_channels[2], 1) << "the centre channel alone";
  EXPECT_EQ(template_channels(2, 1), 3);
  EXPECT_EQ(template_channels(2, 2), 0);
  EXPECT_EQ(template_channels(2, 3), 0);
  EXPECT_EQ(n_template_channels[3], 0) << "unit 3 is gone";
  EXPECT_EQ(cluster_templates(3, 2, 2), 0.0f);
  EXPECT_EQ(template_sd(3, 2, 2), 0.0f);
  ASSERT_EQ(n_events, 3);
  for (int32_t i = 1; i <= n_events; ++i) EXPECT_EQ(sub_cluster_assignments[i], 0) << "event " << i;
  EXPECT_EQ(n_bw_pairs, 0) << "the pair lists described the units replaced";
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(cluster_marks::tag_of(k), 0) << "slot " << k;
  n_bw_pairs = 0;
}

TEST_F(PtcsImportTest, TimesRoundToTheNearestSample) {
  struct Case {
    int64_t us;
    int32_t fs;
    int64_t sample;
  };
  for (const Case& c : std::vector<Case>{{33, 30000, 1}, {100, 30000, 3}, {1000000, 30000, 30000}, {0, 30000, 0},
                                         {16, 30000, 0}, {17, 30000, 1}, {50, 20000, 1}, {49, 20000, 1}}) {
    EXPECT_EQ(ptcs_sample_of_time(c.us, c.fs), c.sample) << c.us << " at " << c.fs;
  }
}

TEST_F(PtcsImportTest, DamagedOrForeignFilesChangeNothing) {
  make_open_recording(2);
  const auto events_before = events();
  const int32_t clusters_before = n_clusters;
  const std::string good = header(3, 1, 2) + unit(1, {0, 1}, 1, 3, {33, 100});
  struct Case {
    const char* name;
    std::string bytes;
    const char* version_line;
  };
  std::string bad_version = good;
  bad_version[0] = 4;
  const std::vector<Case> cases = {
      {"version 4", bad_version, "format in file =     4"},
      {"truncated in the times", good.substr(0, good.size() - 3), "format in file =     3"},
      {"truncated in the header", good.substr(0, 50), "format in file =     3"},
      {"more channels than the recording", header(3, 1, 3) + unit(1, {0}, 0, 3, {}), "format in file =     3"},
      {"spike count beyond the file", header(3, 1, 2) + unit(1, {0}, 0, 3, {}).substr(0, 120) +
                                          std::string(8, '\x7f'), "format in file =     3"},
      {"waveform too long", header(3, 1, 2) + unit(1, {0}, 0, 152, {}), "format in file =     3"},
      {"unit number 0", header(3, 1, 2) + unit(0, {0}, 0, 3, {}), "format in file =     3"},
      {"unit twice", header(3, 2, 2) + unit(1, {0}, 0, 3, {}) + unit(1, {0}, 0, 3, {}), "format in file =     3"},
      {"channel id outside", header(3, 1, 2) + unit(1, {2}, 0, 3, {}), "format in file =     3"},
      {"time beyond the record", header(3, 1, 2) + unit(1, {0}, 0, 3, {4000000}), "format in file =     3"},
      {"time negative", header(3, 1, 2) + unit(1, {0}, 0, 3, {-5}), "format in file =     3"},
      {"huge unit count", header(3, int64_t(1) << 40, 2), "format in file =     3"},
      {"empty file", "", "format in file = -1111"},
  };
  for (const Case& c : cases) {
    write_all(path("bad.ptcs"), c.bytes);
    clear_message_log();
    EXPECT_FALSE(import_ptcs_file(path("bad.ptcs").string())) << c.name;
    EXPECT_EQ(events(), events_before) << c.name;
    EXPECT_EQ(n_clusters, clusters_before) << c.name;
    bool said = false;
    for (int32_t k = 1; k <= n_message_lines; ++k)
      said = said || message_line_trimmed(k).find(c.version_line) != std::string::npos;
    EXPECT_TRUE(said) << c.name;
    EXPECT_EQ(platform::run_log_lines().back(), " Finished reading ptcs file -1 " + path("bad.ptcs").string())
        << c.name;
  }
  // The same file whole is taken.
  write_all(path("good.ptcs"), good);
  EXPECT_TRUE(import_ptcs_file(path("good.ptcs").string()));
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{1, 1, 2}, {3, 1, 2}}));
}

TEST_F(PtcsImportTest, FirstVersionLengthMendedAndEmptyUnitsAddNothing) {
  make_open_recording(2);
  // Version 1 wrote 24 where the deviation block's length belongs; the
  // real length follows. Unit 2 has no spikes; unit 3's follow on.
  std::string u1 = unit(1, {0, 1}, 1, 24, {33}, 24);
  Bytes rest;
  rest.i64(4 * 2 * 24);
  for (int k = 0; k < 48; ++k) rest.f32(float(3 * k));
  rest.i64(1).i64(33);
  // Replace the tail after the "24" field: no deviation data, count, time.
  u1 = u1.substr(0, u1.size() - 16) + rest.b;
  const std::string file = header(1, 3, 2) + u1 + unit(2, {0, 1}, 0, 24, {}) + unit(3, {0, 1}, 0, 24, {100});
  write_all(path("v1.ptcs"), file);
  platform::run_log_clear();
  ASSERT_TRUE(import_ptcs_file(path("v1.ptcs").string()));
  bool mended = false;
  for (const auto& l : platform::run_log_lines()) mended = mended || l == " Correcting error in iformat=1 ptcs file";
  EXPECT_TRUE(mended);
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{1, 1, 2}, {3, 3, 1}}));
  EXPECT_EQ(template_sd(1, 2, 24), 3.0f * 47 / uv_per_bit);
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(current_cluster, 3);
}

TEST_F(PtcsImportTest, SortByTimeIsStable) {
  make_recording();
  set_events({{50, 1, 1}, {10, 2, 2}, {50, 2, 3}, {10, 1, 4}, {5, 2, 5}});
  platform::run_log_clear();
  sort_events_by_time();
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                          {5, 5, 2}, {10, 2, 2}, {10, 4, 1}, {50, 1, 1}, {50, 3, 2}}));
  for (int32_t i = 1; i <= n_events; ++i) EXPECT_EQ(event_time_offset[i], 0.25f);
  EXPECT_TRUE(platform::run_log_lines().empty()) << "fewer than 500 events: no progress line";
}

// The lines of the run log that are a number alone (the sort's progress).
std::vector<std::string> number_lines() {
  std::vector<std::string> out;
  for (const auto& l : platform::run_log_lines())
    if (!l.empty() && l.find_first_not_of(" 0123456789") == std::string::npos) out.push_back(l);
  return out;
}

// Sorting puts every 500th place of the sorted list in the run log: the
// import of 1,234 spikes (two units, their times interleaved) writes 500
// and 1000 and nothing past the last place; sorting 1,000 events writes
// 500 and 1000, the last place being a 500th one.
TEST_F(PtcsImportTest, SortingWritesEveryFiveHundredthPlaceToTheRunLog) {
  make_open_recording(2);
  // Unit 1 at 100, 300, ... µs; unit 2 at 200, 400, ... µs (3 and 6, 9
  // and 12 ... samples at 30 kHz).
  std::vector<int64_t> odd, even;
  for (int64_t k = 0; k < 617; ++k) {
    odd.push_back(100 + 200 * k);
    even.push_back(200 + 200 * k);
  }
  write_all(path("many.ptcs"), header(3, 2, 2) + unit(1, {0, 1}, 0, 3, odd) + unit(2, {0, 1}, 1, 3, even));
  platform::run_log_clear();
  ASSERT_TRUE(import_ptcs_file(path("many.ptcs").string()));
  ASSERT_EQ(n_events, 1234);
  EXPECT_EQ(number_lines(), (std::vector<std::string>{" 500", " 1000"}));
  EXPECT_EQ(event_time[500], 1500) << "the 500th spike in time: 50,000 µs at 30 kHz";
  // The progress lines come before the import says it has finished.
  const auto lines = platform::run_log_lines();
  const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at(" 1000"), at(" Finished reading ptcs file 0 " + path("many.ptcs").string()));

  std::vector<Ev> reversed;
  for (int32_t t = 1000; t >= 1; --t) reversed.push_back({t, 1, 1});
  set_events(reversed);
  platform::run_log_clear();
  sort_events_by_time();
  EXPECT_EQ(number_lines(), (std::vector<std::string>{" 500", " 1000"}));
  EXPECT_EQ(event_time[1], 1);
  EXPECT_EQ(event_time[1000], 1000);
}


// The menu command: without a recording only the guard's message; with
// one, the open dialog and the import of the chosen file; cancelled,
// nothing.
TEST_F(PtcsImportTest, TheCommandAsksForTheFile) {
  responder_.expect_message_box(platform::answer_ok, "No recording data in memory");
  import_ptcs_events();

  make_open_recording(2);
  write_all(path("u.ptcs"), header(3, 1, 2) + unit(4, {0, 1}, 0, 3, {100}));
  responder_.expect_file_dialog("");
  import_ptcs_events();
  EXPECT_EQ(n_clusters, 2) << "cancelled: the sort in memory stays";
  responder_.expect_file_dialog(path("u.ptcs").string());
  import_ptcs_events();
  EXPECT_EQ(n_clusters, 4);
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{3, 4, 1}}));
  // The last two run-log lines, list-directed (so starting with a blank).
  const std::vector<std::string> lines = platform::run_log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], " n_template_points= 3");
  EXPECT_EQ(lines.back(), " Finished reading ptcs file 0 " + path("u.ptcs").string());
}


// A unit exported without template channels has centre channel -1 in the
// file. Imported, its events go on the first channel the unit lists (not
// on channel 0), so the work file saved afterwards opens again.
TEST_F(PtcsImportTest, AUnitWithoutCentreChannelGoesOnItsFirstListedChannel) {
  make_open_recording(16);
  channel_masked[1] = true;  // the units list channels 2..16
  n_template_channels[2] = 0;
  set_events({{300, 2, 1}, {30, 4, 2}, {3000, 7, 2}});
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("own.ptcs").string(), error)) << error;
  {
    // Our own writer wrote -1 for unit 2: the centre field follows the
    // unit's 15 channel ids.
    const std::string bytes = read_all(path("own.ptcs"));
    ASSERT_NE(bytes.find(Bytes().i64(14).i64(15).i64(-1).b), std::string::npos);
  }
  platform::run_log_clear();
  ASSERT_TRUE(import_ptcs_file(path("own.ptcs").string()));
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{30, 2, 2}, {300, 1, 2}, {3000, 2, 2}}))
      << "unit 2's events on channel 2, the first of its list";
  EXPECT_EQ(template_channels(2, 1), 2);
  EXPECT_EQ(n_template_channels[2], 1);
  bool said = false;
  for (const auto& l : platform::run_log_lines())
    said = said || l == "Unit 2 has no centre channel in the file: its events go on channel 2, the first it lists";
  EXPECT_TRUE(said);

  // Saved and opened again.
  responder_.expect_file_dialog(path("after.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Work saved in file " + path("after.wrk").string());
  save_work_file_menu();
  set_events({{5, 1, 1}});
  responder_.expect_file_dialog(path("after.wrk").string());
  responder_.expect_message_box(platform::answer_ok, "Retrieved file " + path("after.wrk").string());
  open_work_file_menu();
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{30, 2, 2}, {300, 1, 2}, {3000, 2, 2}}));

  // A unit with spikes, no centre channel and no channel listed has no
  // channel for its events: the file is refused, with the reason.
  const auto before = events();
  write_all(path("nowhere.ptcs"), header(3, 1, 2) + unit(1, {}, -1, 3, {100}));
  clear_message_log();
  EXPECT_FALSE(import_ptcs_file(path("nowhere.ptcs").string()));
  EXPECT_EQ(events(), before);
  bool named = false;
  for (int32_t k = 1; k <= n_message_lines; ++k)
    named = named || message_line_trimmed(k) ==
                         "Nothing imported: unit 1 has no centre channel and lists no channel for its spikes";
  EXPECT_TRUE(named);
  // Without spikes such a unit has no event to place: it comes in.
  write_all(path("empty.ptcs"), header(3, 2, 2) + unit(1, {}, -1, 3, {}) + unit(2, {0, 1}, 1, 3, {100}));
  EXPECT_TRUE(import_ptcs_file(path("empty.ptcs").string()));
  EXPECT_EQ(n_template_channels[1], 0);
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{3, 2, 2}}));
}


// An event-based recording's event_time is a place in the program's layout
// of its waveform records (after a lead of 100 samples, 2 × 32 samples per
// record, the event 16 samples in), and its export times each spike by its
// record's time stamp. Imported again, every spike goes back on its record:
// the tetrode demo's 450 events come back as the reader made them (unit 1's
// first at sample 116, its record 1), time, channel and unit.
TEST_F(PtcsImportTest, AnEventBasedRecordingsExportComesBackOnItsRecords) {
  const std::string ntt = path("tetrode.ntt").string();
  ASSERT_TRUE(write_tetrode_demo_recording(ntt));
  ASSERT_NO_FATAL_FAILURE(ext::open_ntt_recording(ntt));
  ASSERT_EQ(n_events, 450);
  // Units 1 and 2 lie beside site 1, unit 3 beside site 3.
  const int32_t centre[] = {0, 1, 1, 3};
  for (int32_t k = 1; k <= 3; ++k) {
    n_template_channels[k] = 1;
    template_channels(k, 1) = centre[k];
  }
  const auto before = events();
  ASSERT_EQ(before.front(), std::make_tuple(116, 1, 1)) << "record 1: unit 1 on site 1";
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("t.ptcs").string(), error)) << error;

  set_events({{5, 1, 2}});
  n_clusters = 9;
  platform::run_log_clear();
  clear_message_log();
  ASSERT_TRUE(import_ptcs_file(path("t.ptcs").string()));
  EXPECT_EQ(n_clusters, 3);
  EXPECT_EQ(events(), before);
  for (const auto& l : platform::run_log_lines()) EXPECT_EQ(l.find("Left out"), std::string::npos) << l;
}

// A hand-made event-based recording of three channels, each its own column
// of time stamps (records of 10 samples: record k's event at sample
// 100 + 20 (k - 1) + 5), time stamps from the file's first at 1 s:
//   channel 1: records at 1.000, 1.001, 1.001 s; channel 2: 1.001, 1.004 s;
//   channel 3: 1.006 s.
// Unit 1 (centred on channel 1) has spikes at 1.000, 1.001 (three times)
// and 1.002 s, unit 2 (centred on channel 2) at 1.001, 1.004 and 1.006 s.
// Unit 1 takes channel 1's three records and, for its third 1.001, channel
// 2's; its 1.002 matches no record. Unit 2's 1.001 finds every record of
// that time taken; its 1.004 goes on channel 2, its 1.006 on channel 3
// (the only record of that time). Both left-out kinds are said, with their
// count and first time; a file none of whose spikes has a record is refused
// and changes nothing; treated as continuous the times are samples again.
TEST_F(PtcsImportTest, EventBasedSpikesGoOnTheRecordsOfTheirTimes) {
  make_recording(true);
  continuous_recording = false;
  recording_format = format_nev;
  electrode_type = 1;
  n_channels = 3;
  n_samples = 1060;
  samples_per_event = 10;
  timestamp_records_wanted = 3;
  for (int32_t c = 1; c <= 3; ++c) channel_masked[c] = false;
  ASSERT_TRUE(allocate_recording_arrays());
  ASSERT_TRUE(timestamp_map.allocated());
  timestamp_offset = 1000000;
  const std::vector<std::vector<int64_t>> stamps = {{0, 1000, 1000}, {1000, 4000}, {6000}};
  for (int32_t c = 1; c <= 3; ++c) {
    n_channel_timestamps[c] = int32_t(stamps[size_t(c - 1)].size());
    for (size_t k = 0; k < stamps[size_t(c - 1)].size(); ++k)
      timestamp_map(int64_t(k) + 1, c) = stamps[size_t(c - 1)][k];
  }
  const std::string file = header(3, 2, 3) +
                           unit(1, {0, 1, 2}, 0, 3, {1000000, 1001000, 1001000, 1001000, 1002000}) +
                           unit(2, {0, 1, 2}, 1, 3, {1001000, 1004000, 1006000});
  write_all(path("e.ptcs"), file);
  platform::run_log_clear();
  clear_message_log();
  ASSERT_TRUE(import_ptcs_file(path("e.ptcs").string()));
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                          {105, 1, 1}, {105, 1, 2}, {105, 2, 3}, {125, 1, 1}, {125, 2, 2}, {145, 1, 1}}))
      << "(sample, unit, channel) in layout order";
  const std::string no_record =
      "Left out 1 of the file's 8 spikes whose time no waveform record of the recording has (the first at "
      "1002000 \xB5s, of unit 1)";
  const std::string taken =
      "Left out 1 of the file's 8 spikes whose waveform records other spikes of the file took (the first at "
      "1001000 \xB5s, of unit 2)";
  for (const std::string& line : {no_record, taken}) {
    const auto run_log = platform::run_log_lines();
    EXPECT_NE(std::find(run_log.begin(), run_log.end(), line), run_log.end()) << line;
    bool in_messages = false;
    for (int32_t k = 1; k <= n_message_lines; ++k) in_messages = in_messages || message_line_trimmed(k) == line;
    EXPECT_TRUE(in_messages) << line;
  }

  // No spike on any record: refused with the reason, the model unchanged.
  const auto imported = events();
  write_all(path("none.ptcs"), header(3, 1, 3) + unit(4, {0, 1, 2}, 0, 3, {1002000, 1003000}));
  clear_message_log();
  EXPECT_FALSE(import_ptcs_file(path("none.ptcs").string()));
  EXPECT_EQ(events(), imported);
  EXPECT_EQ(n_clusters, 2);
  bool said = false;
  for (int32_t k = 1; k <= n_message_lines; ++k)
    said = said || message_line_trimmed(k) ==
                       "Nothing imported: no spike time of the file is the time stamp of a waveform record of the "
                       "recording (the first at 1002000 \xB5s, of unit 4)";
  EXPECT_TRUE(said);

  // Read with the waveforms at their times, a time is a sample at the rate
  // (30 kHz).
  waveforms_at_their_times = true;
  write_all(path("c.ptcs"), header(3, 1, 3) + unit(1, {0, 1, 2}, 1, 3, {1000, 10000}));
  ASSERT_TRUE(import_ptcs_file(path("c.ptcs").string()));
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{30, 1, 2}, {300, 1, 2}}));
  waveforms_at_their_times = false;
}

// On a tetrode recording a record spans its tetrode's channels: a spike on
// a record of its unit's tetrode goes on the unit's centre channel; one
// whose time only a record of another tetrode has goes on that tetrode's
// channel of largest range in the record (channel 7 here).
TEST_F(PtcsImportTest, TetrodeSpikesGoOnTheirUnitsChannelOrTheLargestOfTheRecord) {
  make_recording(true);
  continuous_recording = false;
  recording_format = format_nev;  // sized by n_samples
  electrode_type = 4;
  n_channels = 8;
  n_samples = 1040;
  samples_per_event = 10;
  timestamp_records_wanted = 2;
  for (int32_t c = 1; c <= 8; ++c) {
    channel_masked[c] = false;
    channel_group[c] = (c - 1) / 4 + 1;
  }
  ASSERT_TRUE(allocate_recording_arrays());
  ASSERT_EQ(timestamp_map.upper(1), 2);
  timestamp_offset = 0;
  n_tetrode_timestamps[1] = 1;
  n_tetrode_timestamps[2] = 2;
  timestamp_map(1, 1) = 500;
  timestamp_map(1, 2) = 700;
  timestamp_map(2, 2) = 900;
  // Tetrode 2's record 2 (samples 120..129): channel 7 swings 90, the
  // others 40 (channel 5) or less; a larger swing on channel 8 lies outside
  // the record.
  voltage_data(121, 5) = 40;
  voltage_data(122, 7) = -60;
  voltage_data(128, 7) = 30;
  voltage_data(130, 8) = 500;
  write_all(path("t.ptcs"), header(3, 1, 8) + unit(1, {0, 1, 2, 3, 4, 5, 6, 7}, 1, 3, {500, 900}));
  ASSERT_TRUE(import_ptcs_file(path("t.ptcs").string()));
  EXPECT_EQ(events(), (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{105, 1, 2}, {125, 1, 7}}));
}

}  // namespace
