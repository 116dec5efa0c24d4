// Multi-spike time files: the header's bytes checked against a hand-built
// copy, the whole file read back by a parser written from the layout (not
// from the writer), the time conversion, text-field lengths, masked
// channels, units without a centre channel, per-epoch files and failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>

#include "event_record_layout.h"
#include "export_fixture.h"
#include "core/pair_lists.h"
#include "core/srf_records.h"
#include "persistence/ptcs_export.h"
#include "platform/run_log.h"
#include "persistence/ptcs_file.h"
#include "persistence/tetrode_demo.h"
#include "formats/neuralynx_readers.h"
#include "templates/template_recalculation.h"

namespace {

using namespace ext;

// A .ptcs file as the layout describes it.
struct Unit {
  int64_t id = 0;
  std::string comment;
  float snr = 0, overlap = 0;
  double x = 0, y = 0, width = 0;
  std::vector<int64_t> channels;
  int64_t centre = 0, nt = 0;
  std::vector<float> mean, sd;
  std::vector<int64_t> times;
  size_t sd_count_offset = 0;  // where the deviation block's byte count starts
};
struct File {
  int64_t version = 0;
  std::string description;
  int64_t n_units = 0, n_spikes = 0, constant = 0, rate = 0;
  std::string electrode;
  std::vector<std::pair<double, double>> xy;
  std::string source;
  double start = 0;
  std::string date;
  std::vector<Unit> units;
  bool ok = false;  // read to the end, exactly
};

File parse(const std::string& bytes) {
  File f;
  Reader r(bytes);
  f.version = r.i64();
  f.description = r.text(size_t(r.i64()));
  f.n_units = r.i64();
  f.n_spikes = r.i64();
  f.constant = r.i64();
  f.rate = r.i64();
  f.electrode = r.text(size_t(r.i64()));
  int64_t n = r.i64();
  for (int64_t c = 0; c < n && !r.ran_short(); ++c) {
    double x = r.f64();
    f.xy.emplace_back(x, r.f64());
  }
  f.source = r.text(size_t(r.i64()));
  f.start = r.f64();
  f.date = r.text(size_t(r.i64()));
  for (int64_t u = 0; u < f.n_units && !r.ran_short(); ++u) {
    Unit t;
    t.id = r.i64();
    t.comment = r.text(size_t(r.i64()));
    t.snr = r.f32();
    t.overlap = r.f32();
    t.x = r.f64();
    t.y = r.f64();
    t.width = r.f64();
    int64_t m = r.i64();
    for (int64_t c = 0; c < m && !r.ran_short(); ++c) t.channels.push_back(r.i64());
    t.centre = r.i64();
    t.nt = r.i64();
    int64_t bytes_mean = r.i64();
    for (int64_t k = 0; k < bytes_mean / 4 && !r.ran_short(); ++k) t.mean.push_back(r.f32());
    t.sd_count_offset = r.at();
    int64_t bytes_sd = r.i64();
    for (int64_t k = 0; k < bytes_sd / 4 && !r.ran_short(); ++k) t.sd.push_back(r.f32());
    int64_t s = r.i64();
    for (int64_t k = 0; k < s && !r.ran_short(); ++k) t.times.push_back(r.i64());
    f.units.push_back(t);
  }
  f.ok = !r.ran_short() && r.at_end();
  return f;
}

class PtcsTest : public ExportTest {};

TEST_F(PtcsTest, HeaderBytesAreTheLayoutsAndTheWholeFileParses) {
  make_recording();
  // An event-based recording of 32-sample waveforms: event_time t lies in
  // record (t − 100) div 64 + 1, whose time stamp (µs after the file's
  // first, 1 s) times the spike. Unit 1 in records 1, 2 and 468 on
  // channel 2, unit 2 in record 3 on channel 1.
  set_events({{30000, 2, 1}, {230, 1, 2}, {100, 2, 1}, {5, 1, 0}, {164, 2, 1}});
  samples_per_event = 32;
  ASSERT_TRUE(timestamp_map.allocate({0, 1}, {468, 2}));
  timestamps_allocated = true;
  timestamp_offset = 1000000;
  timestamp_map(1, 2) = 2000;
  timestamp_map(2, 2) = 3500;
  timestamp_map(468, 2) = 15289999;
  timestamp_map(3, 1) = 4100;
  channel_masked[1] = true;  // one channel left: 1 × 3 points, an odd number of floats
  const ClusterXY before1 = cluster_position[1], before2 = cluster_position[2];
  const float width1 = cluster_width[1];
  ClusterXY fitted{};
  ASSERT_TRUE(fitted_cluster_location(1, fitted));
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("x.ptcs").string(), error)) << error;
  const std::string b = read_all(path("x.ptcs"));

  // Offsets 0..128 by hand.
  std::string description = "Multi-spike time file written by Brindlewick";
  description.resize(47, ' ');
  description += '\0';
  Bytes head;
  head.i64(3).i64(48).text(description).i64(2).i64(4).i64(4).i64(30000).i64(16).text("probe16a        ").i64(2);
  ASSERT_EQ(head.b.size(), 128u);
  ASSERT_GE(b.size(), 128u);
  EXPECT_EQ(b.substr(0, 128), head.b);

  File f = parse(b);
  ASSERT_TRUE(f.ok) << "the file is exactly as long as its fields say";
  EXPECT_EQ(f.xy, (std::vector<std::pair<double, double>>{{0.0, 0.0}, {-16.0, 50.0}}))
      << "masked channels keep their positions";
  EXPECT_EQ(f.source, "/d/ab.ns5" + std::string(7, ' ')) << "9 characters take 16 bytes";
  EXPECT_EQ(f.start, 0.0);
  EXPECT_EQ(f.date, recording_date_text);
  ASSERT_EQ(f.units.size(), 2u);

  const Unit& u1 = f.units[0];
  EXPECT_EQ(u1.id, 1);
  EXPECT_EQ(u1.comment, "");
  EXPECT_EQ(u1.snr, -1.0f) << "no noise measure on an event-based recording";
  EXPECT_EQ(u1.x, double(fitted.x));
  EXPECT_EQ(u1.y, double(fitted.y));
  EXPECT_EQ(u1.width, double(width1));
  EXPECT_EQ(u1.channels, (std::vector<int64_t>{1}));
  EXPECT_EQ(u1.centre, 1);
  EXPECT_EQ(u1.nt, 3);
  EXPECT_EQ(u1.mean, (std::vector<float>{-60.5f, -61.0f, -61.5f})) << "channel 2 only, in µV";
  EXPECT_EQ(u1.sd, (std::vector<float>{30.25f, 30.5f, 30.75f}));
  EXPECT_EQ(u1.sd_count_offset % 8, 4u) << "no padding after an odd number of floats";
  EXPECT_EQ(u1.times, (std::vector<int64_t>{1002000, 1003500, 16289999})) << "ascending, the records' time stamps";

  const Unit& u2 = f.units[1];
  EXPECT_EQ(u2.id, 2);
  EXPECT_EQ(u2.centre, -1) << "no template channel";
  EXPECT_EQ(u2.snr, -1.0f);
  EXPECT_EQ(u2.x, double(before2.x)) << "no fit without channels: the position as it is";
  EXPECT_EQ(u2.times, (std::vector<int64_t>{1004100}));

  // The fit went only into the file.
  EXPECT_EQ(cluster_position[1].x, before1.x);
  EXPECT_EQ(cluster_position[1].y, before1.y);
  EXPECT_EQ(cluster_width[1], width1);
}

// The largest-overlap field starts from -1e10: a unit whose overlaps were
// never computed (-1 in the pair lists) carries -1, a unit without a
// partner in the lists -1e10, never a made-up 0.
TEST_F(PtcsTest, LargestOverlapField) {
  make_recording();
  struct Case {
    const char* what;
    int32_t pairs;     // n_bw_pairs
    float stored;      // pair_overlap of (1, 2)
    float expected;
  } cases[] = {
      {"no pair lists", 0, 0.0f, -1.0e10f},
      {"overlaps never computed", 1, -1.0f, -1.0f},
      {"a computed overlap", 1, 0.35f, 0.35f},
      {"an overlap of 0", 1, 0.0f, 0.0f},
  };
  ASSERT_TRUE(ensure_pair_capacity(1));
  for (const Case& c : cases) {
    n_bw_pairs = c.pairs;
    pair_overlap[cluster_pair_index(1, 2, 2)] = c.stored;
    std::string error;
    ASSERT_TRUE(write_ptcs_records(path("o.ptcs").string(), error)) << error;
    const File f = parse(read_all(path("o.ptcs")));
    ASSERT_TRUE(f.ok) << c.what;
    EXPECT_EQ(f.units[0].overlap, c.expected) << c.what;
    EXPECT_EQ(f.units[1].overlap, c.expected) << c.what;
  }
  // One cluster: no partner at all.
  n_clusters = 1;
  n_bw_pairs = 0;
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("one.ptcs").string(), error)) << error;
  const File f = parse(read_all(path("one.ptcs")));
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.units.size(), 1u);
  EXPECT_EQ(f.units[0].overlap, -1.0e10f);
  n_bw_pairs = 0;
}

TEST_F(PtcsTest, CommentsAndEmptyUnitsAndNoClusters) {
  make_recording();
  std::string c(unit_comment_length, 'c');
  unit_comments[1] = c;  // 256 characters, written whole
  unit_comments[2] = "two words   ";
  set_events({{7, 1, 2}});
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("c.ptcs").string(), error)) << error;
  File f = parse(read_all(path("c.ptcs")));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.n_spikes, 1);
  EXPECT_EQ(f.units[0].comment, c);
  EXPECT_TRUE(f.units[0].times.empty()) << "a unit without events has no times";
  EXPECT_EQ(f.units[1].comment, "two words");
  EXPECT_EQ(f.units[0].channels, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(f.units[0].mean.size(), 6u);

  n_clusters = 0;
  recording_file_path = "";
  ASSERT_TRUE(write_ptcs_records(path("none.ptcs").string(), error)) << error;
  f = parse(read_all(path("none.ptcs")));
  ASSERT_TRUE(f.ok) << "the file ends after the date text";
  EXPECT_EQ(f.n_units, 0);
  EXPECT_EQ(f.n_spikes, 0);
  EXPECT_EQ(f.source, std::string(8, ' ')) << "an empty path takes 8 blanks";
}

TEST_F(PtcsTest, UnitsAreGatheredInRunsWithTheSameBytes) {
  // Four units of 3, 5, 0 and 4 interleaved events: with room for 4 times
  // per run the units go in runs {1}, {2}, {3, 4}; the file is the one
  // written in a single run.
  make_recording(true);
  n_clusters = 4;
  std::vector<Ev> ev;
  const int32_t cluster_of[] = {2, 1, 4, 2, 2, 0, 1, 4, 2, 4, 1, 4, 2};
  for (int32_t i = 0; i < 13; ++i) ev.push_back({1000 - 37 * i, 1, cluster_of[i]});
  set_events(ev);
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("one.ptcs").string(), error)) << error;
  set_ptcs_gather_budget_for_tests(4);
  const bool ok = write_ptcs_records(path("runs.ptcs").string(), error);
  set_ptcs_gather_budget_for_tests(0);
  ASSERT_TRUE(ok) << error;
  const std::string one = read_all(path("one.ptcs"));
  EXPECT_TRUE(read_all(path("runs.ptcs")) == one);
  File f = parse(one);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.units.size(), 4u);
  // Unit 4 holds samples 926, 741, 667 and 593; at 30 kHz a sample is
  // 100/3 µs, truncated: 593 -> 19766.7, 667 -> 22233.3, 741 -> 24700,
  // 926 -> 30866.7.
  EXPECT_EQ(f.units[3].times, (std::vector<int64_t>{19766, 22233, 24700, 30866}));
  EXPECT_TRUE(f.units[2].times.empty());
}

// An event-based recording's event_time is a place in the program's layout
// of its waveform records, not a time: its spikes are timed by their
// records' time stamps. On the tetrode demo (a Neuralynx file whose
// records carry their units as cell numbers) each unit's .ptcs times are
// the time stamps of its records in the file, and the .csv export gives
// the same times.
TEST_F(PtcsTest, EventBasedSpikesAreTimedByTheirRecordsTimeStamps) {
  const std::string ntt = path("tetrode.ntt").string();
  ASSERT_TRUE(write_tetrode_demo_recording(ntt));
  // The file's own records, after its 16 kB header: 304 bytes each, the
  // time stamp in µs in bytes 0..7, the cell number in bytes 12..15.
  std::map<int64_t, std::vector<int64_t>> stamps;
  const std::string raw = read_all(ntt);
  for (size_t at = 16384; at + 304 <= raw.size(); at += 304) {
    int64_t t = 0;
    uint32_t cell = 0;
    std::memcpy(&t, raw.data() + at, 8);
    std::memcpy(&cell, raw.data() + at + 12, 4);
    stamps[cell].push_back(t);
  }
  ASSERT_EQ(stamps.size(), 3u);

  ASSERT_NO_FATAL_FAILURE(ext::open_ntt_recording(ntt));
  ASSERT_EQ(n_clusters, 3);
  std::string error;
  ASSERT_TRUE(write_ptcs_records(path("t.ptcs").string(), error)) << error;
  ASSERT_TRUE(write_csv_spike_file(path("t.csv").string(), error)) << error;
  const File f = parse(read_all(path("t.ptcs")));
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.units.size(), 3u);

  // The .csv lines: seconds (5 decimals), unit, channel.
  std::map<int64_t, std::vector<std::string>> csv;
  std::istringstream lines(read_all(path("t.csv")));
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    std::string seconds = line.substr(0, comma);
    seconds.erase(0, seconds.find_first_not_of(' '));
    csv[std::stoll(line.substr(comma + 1))].push_back(seconds);
  }
  for (int64_t u = 1; u <= 3; ++u) {
    std::vector<int64_t> expected = stamps[u];
    std::sort(expected.begin(), expected.end());
    const std::vector<int64_t>& times = f.units[size_t(u - 1)].times;
    EXPECT_EQ(times, expected) << "unit " << u;
    // The same times as the .csv export, to its 5 decimals.
    std::vector<std::string> ptcs_seconds;
    for (int64_t t : times) {
      char text[32];
      std::snprintf(text, sizeof text, "%.5f", double(t) / 1.0e6);
      ptcs_seconds.push_back(text);
    }
    std::vector<std::string> csv_seconds = csv[u];
    std::sort(csv_seconds.begin(), csv_seconds.end(),
              [](const std::string& a, const std::string& b) { return std::stod(a) < std::stod(b); });
    EXPECT_EQ(ptcs_seconds, csv_seconds) << "unit " << u;
  }
}

// Every spike of an event-based recording is written with its own
// record's time stamp, in the .ptcs, .csv and per-unit text files alike,
// also when realignment has moved its event off the record (as it did
// before events kept to their records): here channel 1's second event lies
// 17 samples before its record's event sample, in the slot of the record
// before. Records of two channels share slot positions and are told apart
// by their stamps.
TEST_F(PtcsTest, EventBasedSpikesAreWrittenWithTheirOwnRecordsTimes) {
  make_recording();
  using event_record_layout::Spike;
  // Unit 1 on channel 2 (its centre), unit 2 on channel 1.
  event_record_layout::Recording rec({{2, 1.0, 1}, {1, 2.5, 2}, {2, 7.0, 1, -17}, {1, 9.0, 2, -17}, {2, 12.0, 1}});
  timestamp_offset = 1000000;
  std::string error, failed;
  ASSERT_TRUE(write_ptcs_records(path("x.ptcs").string(), error)) << error;
  ASSERT_TRUE(write_csv_spike_file(path("x.csv").string(), error)) << error;
  ASSERT_TRUE(write_unit_spike_files(path("x.txt").string(), error, failed)) << error;
  const File f = parse(read_all(path("x.ptcs")));
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.units.size(), 2u);
  EXPECT_EQ(f.units[0].times, (std::vector<int64_t>{1001000, 1007000, 1012000}));
  EXPECT_EQ(f.units[1].times, (std::vector<int64_t>{1002500, 1009000}));
  EXPECT_EQ(read_all(path("x.csv")),
            "     1.00100,    1,    2\r\n"
            "     1.00250,    2,    1\r\n"
            "     1.00700,    1,    2\r\n"
            "     1.00900,    2,    1\r\n"
            "     1.01200,    1,    2\r\n");
  EXPECT_EQ(read_all(path("x_u1_c2.txt")), "     1.00100\r\n     1.00700\r\n     1.01200\r\n");
  EXPECT_EQ(read_all(path("x_u2_c0.txt")), "     1.00250\r\n     1.00900\r\n");
  timestamp_offset = 0;
}

TEST_F(PtcsTest, TimesAreTruncatedMicroseconds) {
  sampling_frequency = 30000;
  struct Case {
    int64_t sample, origin, us;
  };
  for (const Case& c : std::vector<Case>{{1, 0, 33}, {3, 0, 100}, {30000, 0, 1000000}, {30001, 30001, 0},
                                         {2147483647, 0, 71582788233}})
    EXPECT_EQ(ptcs_spike_time_us(c.sample, c.origin), c.us) << c.sample;
  struct Path {
    const char* path;
    int64_t field;
  };
  for (const Path& p : std::vector<Path>{{"", 8}, {"a", 8}, {"12345678", 8}, {"123456789", 16}, {"ab   ", 8}})
    EXPECT_EQ(ptcs_path_field_length(p.path), p.field) << p.path;
  EXPECT_EQ(ptcs_path_field_length(std::string(256, 'p')), 256);
}

TEST_F(PtcsTest, EpochFilesHoldTheirOwnUnitsFromTheirFirstSample) {
  make_recording(true);  // epochs combined from .prf files: a continuous record
  n_epochs = 3;
  epoch_first_sample[1] = 1;
  epoch_first_sample[2] = 1001;
  epoch_first_sample[3] = 2001;
  epoch_names[1] = "/d/e1.prf";
  epoch_names[2] = "/d/e2.prf";
  epoch_names[3] = "/d/e3.prf";
  // Epoch 1: units 1 and 2; epoch 2: only unit 2, one event on its first
  // sample; epoch 3: no sorted event.
  set_events({{1, 2, 1}, {1000, 1, 2}, {1001, 1, 2}, {1031, 1, 2}, {2001, 1, 0}});
  struct Case {
    int32_t e;
    bool written;
    std::vector<int64_t> ids;
    std::vector<std::vector<int64_t>> times;
  };
  const std::vector<Case> cases = {
      {1, true, {1, 2}, {{0}, {33300}}},
      {2, true, {2}, {{0, 1000}}},
      {3, false, {}, {}},
  };
  for (const Case& c : cases) {
    const fs::path p = path("e" + std::to_string(c.e) + ".ptcs");
    bool written = true;
    std::string error;
    platform::run_log_clear();
    ASSERT_TRUE(write_combined_prf_export(c.e, p.string(), written, error)) << error;
    EXPECT_EQ(written, c.written) << c.e;
    // A list-directed line, so it starts with a blank.
    const std::vector<std::string> told =
        c.written ? std::vector<std::string>{" Exporting " + std::to_string(c.ids.size()) + " from epoch " +
                                             std::to_string(c.e)}
                  : std::vector<std::string>{};
    EXPECT_EQ(platform::run_log_lines(), told) << c.e;
    if (!c.written) {
      EXPECT_FALSE(fs::exists(p)) << "an epoch without sorted spikes gets no file";
      continue;
    }
    File f = parse(read_all(p));
    ASSERT_TRUE(f.ok) << c.e;
    std::string description = "Exported from combined multi-epoch .prf files";
    description += '\0';
    description += "  ";
    EXPECT_EQ(f.description, description);
    EXPECT_EQ(f.source, "/d/e" + std::to_string(c.e) + ".prf" + std::string(7, ' '));
    ASSERT_EQ(f.units.size(), c.ids.size()) << c.e;
    int64_t total = 0;
    for (size_t u = 0; u < c.ids.size(); ++u) {
      EXPECT_EQ(f.units[u].id, c.ids[u]) << "unit numbers are kept";
      EXPECT_EQ(f.units[u].times, c.times[u]) << "epoch " << c.e << " unit " << c.ids[u];
      EXPECT_EQ(f.units[u].comment, "");
      total += int64_t(f.units[u].times.size());
    }
    EXPECT_EQ(f.n_spikes, total);
    EXPECT_EQ(f.n_units, int64_t(c.ids.size()));
  }
}

TEST_F(PtcsTest, AFailedWriteLeavesTheOldFileAndSaysWhy) {
  make_recording();
  const fs::path p = path("old.ptcs");
  write_all(p, "old contents");
  std::string error;
  platform::set_write_failure_after_bytes_for_tests(100);
  EXPECT_FALSE(write_ptcs_records(p.string(), error));
  platform::set_write_failure_after_bytes_for_tests(-1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_all(p), "old contents");
  EXPECT_EQ(files(), (std::vector<std::string>{"old.ptcs"})) << "no temporary left";

  error.clear();
  EXPECT_FALSE(write_ptcs_records(path("missing/x.ptcs").string(), error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;

  recording_file_path = p.string();
  error.clear();
  EXPECT_FALSE(write_ptcs_records(p.string(), error)) << "the recording file itself is never replaced";
  EXPECT_EQ(read_all(p), "old contents");
}

TEST_F(PtcsTest, AFileSizeLimitIsAFailureNotACrash) {
  // The kernel's own refusal (as on a full disk): the process's file size
  // limit below the file's size.
  make_recording();
  const fs::path p = path("limit.ptcs");
  write_all(p, "old contents");
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool ok = write_ptcs_records(p.string(), error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_all(p), "old contents");
  EXPECT_EQ(files(), (std::vector<std::string>{"limit.ptcs"}));
}

}  // namespace

namespace {

using namespace ext;

class PtcsSideFileTest : public ExportTest {
 protected:
  // A DUVA recording of three display records starting at 100, 200 and
  // 300 µs, with digital values stamped on and around those starts.
  void make_duva(int16_t header_version) {
    make_recording();
    recording_format = format_srf;
    recording_file_path = path("rec.srf").string();
    srf_file_path = recording_file_path;
    n_display_records = 3;
    display_header_version = header_version;
    for (int32_t r = 1; r <= 3; ++r) {
      display_record_time[r] = 100 * r;
      std::string h(display_record_header_bytes, char(r));
      float x = 1.5f * float(r), y = -2.0f;
      std::memcpy(&h[52], &x, 4);
      std::memcpy(&h[56], &y, 4);
      display_record_headers[r] = h;
      display_record_short_name[r] = "stim" + std::to_string(r);
      display_record_text[r] = "line one\nline two\npartial";
    }
    n_sval_records = 4;
    const int64_t t[] = {50, 199, 200, 301};
    const int16_t v[] = {1, 2, -1, 4};
    for (int32_t i = 1; i <= 4; ++i) {
      sval_record_time[i] = t[i - 1];
      sval_record_value[i] = v[i - 1];
    }
  }
  static std::string din(std::vector<std::pair<int64_t, int64_t>> records) {
    Bytes b;
    for (auto [t, v] : records) b.i64(t).i64(v);
    return b.b;
  }
};

TEST_F(PtcsSideFileTest, EachDisplayRecordGetsItsDigitalValuesAndStimulusCopy) {
  make_duva(100);
  write_all(path("rec_exp_03.stt"), "kept");
  responder_.expect_file_dialog(path("out.ptcs").string());
  responder_.expect_message_box(platform::answer_ok, "Spike data from   2 units saved");
  bool ok = false;
  write_ptcs_file(ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"out.ptcs", "rec_exp_01.din", "rec_exp_01.stt", "rec_exp_02.din",
                                               "rec_exp_02.stt", "rec_exp_03.din", "rec_exp_03.stt"}));
  EXPECT_EQ(read_all(path("rec_exp_01.din")), din({{199, 2}})) << "[start(1), start(2))";
  EXPECT_EQ(read_all(path("rec_exp_02.din")), din({{200, 65535}})) << "a stamp on a start goes only there";
  EXPECT_EQ(read_all(path("rec_exp_03.din")), din({{301, 4}}));
  const std::string stt = read_all(path("rec_exp_02.stt"));
  ASSERT_EQ(stt.size(), 3012u);
  EXPECT_EQ(stt.substr(0, 2996), display_record_headers[2]);
  EXPECT_EQ(stt.substr(2996), "stim2" + std::string(11, ' '));
  EXPECT_EQ(read_all(path("rec_exp_03.stt")), "kept") << "an existing copy is left as it is";
  EXPECT_EQ(export_file_name, path("out.ptcs").string());
}

// The side files come first: a .ptcs file that cannot be written (here
// it would replace the recording itself) finds them already written.
TEST_F(PtcsSideFileTest, SideFilesAreWrittenBeforeTheRecords) {
  make_duva(100);
  responder_.expect_file_dialog(path("rec.srf").string());
  responder_.expect_message_box(platform::answer_ok, "Error saving multi-spike time file " + path("rec.srf").string());
  bool ok = true;
  write_ptcs_file(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(files(), (std::vector<std::string>{"rec_exp_01.din", "rec_exp_01.stt", "rec_exp_02.din", "rec_exp_02.stt",
                                               "rec_exp_03.din", "rec_exp_03.stt"}));
  EXPECT_EQ(read_all(path("rec_exp_02.din")), din({{200, 65535}}));
}

TEST_F(PtcsSideFileTest, TextHeaderCopiesAddThreeLinesEachTime) {
  make_duva(110);
  n_display_records = 1;
  const std::string record_text = display_record_text[1];
  const std::string expected = "line one\nline two\n# next 2 lines added by Brindlewick Program\nd.xposDeg =      1.5\n"
                               "d.yposDeg =       -2\n";
  for (const char* name : {"a.ptcs", "b/b.ptcs"}) {
    fs::create_directories(path("b"));
    responder_.expect_file_dialog(path(name).string());
    responder_.expect_message_box(platform::answer_ok, "units saved");
    bool ok = false;
    write_ptcs_file(ok);
    ASSERT_TRUE(ok);
    const fs::path th = path(name).parent_path() / "rec.textheader";
    EXPECT_EQ(read_all(th), expected) << name;
    EXPECT_EQ(read_all(th.parent_path() / "rec.din"), din({{50, 1}, {199, 2}, {200, 65535}, {301, 4}}))
        << "one display record: every digital value";
  }
  EXPECT_EQ(display_record_text[1], record_text) << "the record stays as read";
}

}  // namespace
