// Export > Sorted spike files > .plx of an event-based recording read in
// the layout of waveform records (a .nev, a .ntt), driven by the scenario
// runner as a user does it: the new file is a spike-only .plx of the
// recording's records, each at its own time stamp, which reopens as the
// recording it was written from (the spike-time exports of the two are the
// same, byte for byte), and whose state, saved at Exit, resumes with every
// event on its own record. Each file written is parsed block by block here
// against the source file's own bytes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/nev_fixture.h"
#include "formats/spike_only_files.h"
#include "saved_runs.h"

namespace {

using namespace saved_runs;
using spike_only_files::last_time_stamp;
using spike_only_files::nev_waves;
using spike_only_files::NevWave;
using spike_only_files::ntt_records;
using spike_only_files::NttRecord;
using spike_only_files::get32;
using plx_fixture::data_start;
using plx_fixture::read_blocks;
using plx_fixture::ReadBlock;
using SpikeOnlyPlexonFile = SavedRuns;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Script lines. The export dialog with a format chosen (duplicates kept in
// their clusters, no work file or comments after it), Save As pressed and
// the boxes that follow answered.
std::string export_to(int entry, const std::string& file, const std::string& said, const std::string& before = "") {
  return "menu Export \"Sorted spike files\"\ndialog 130\nset 1072 0\nset 1108 0\nset 1069 0\nselect 1018 " +
         std::to_string(entry) + "\npress 1014\n" + before + "file " + file + " 1\nanswer ok \"" + said +
         "\"\nwait-idle\npress 1\n";
}
std::string new_plx(const std::string& file) {
  return export_to(3, file, "Plexon recording data saved", "answer ok \"Creating new Plexon file\"\n");
}
// The spike times: the .csv and the per-unit text files.
std::string spike_times(const std::string& name) {
  return export_to(1, name + ".csv", "CSV data saved") +
         export_to(2, name + "_units.txt", "Spike times successfully exported") + "write-events " + name +
         "_events.csv\nwrite-clusters " + name + "_clusters.csv\n";
}
// File > Open: `before` answers what comes before the file dialog (whether
// the sort in memory may go), `after` what comes after it.
std::string open_file(const std::string& name, int filter, const std::string& before = "",
                      const std::string& after = "") {
  return "menu File \"Open a recording file\"\n" + before + "file " + name + " " + std::to_string(filter) + "\n" +
         after + "dialog 111\nwait-idle\npress 1\n";
}
const std::string another = "answer yes \"Are you sure\"\n";
const std::string save_at_exit = "menu File Exit\nanswer yes \"Save program state for next time?\"\n";
const std::string resume =
    "start\nanswer yes \"Resume previous state?\"\ndialog 111\nwait-log \"Resumption was successful\"\nwait-idle\npress 1\n";
const std::string recalculate = "menu Review \"Recalculate templates\"\nanswer ok \"Templates recalculated\"\n";

// The per-unit text files of an export named NAME_units.txt, as
// NAME_units_uU_cC.txt (U the unit, C its centre channel).
std::string unit_file(const std::string& name, int unit, int channel) {
  return name + "_units_u" + std::to_string(unit) + "_c" + std::to_string(channel) + ".txt";
}

// The blocks of a written .plx, with its header's clock and waveform length.
struct WrittenPlx {
  int32_t ad_frequency = 0, waveform_freq = 0, points = 0;
  double last = 0;
  std::vector<ReadBlock> blocks;
};
WrittenPlx written_plx(const fs::path& p) {
  const std::string s = read_bytes(p);
  WrittenPlx w;
  if (s.size() < 7504) return w;
  w.ad_frequency = get32(s, 136);
  w.waveform_freq = get32(s, 188);
  w.points = get32(s, 152);
  w.last = last_time_stamp(s);
  w.blocks = read_blocks(s, data_start(s));
  return w;
}

// Records of each channel (the events' record numbers, from their samples
// in the layout of waveform records: after a lead of 100 samples, record k
// takes samples 100 + 2 S (k - 1) to 100 + 2 S k - 1) and their events.
std::map<std::pair<int, int64_t>, int> events_per_record(const fs::path& events_csv, int S) {
  std::map<std::pair<int, int64_t>, int> n;
  std::ifstream in(events_csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    int t = 0, c = 0, k = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d", &t, &c, &k) == 3) ++n[{c, (t - 100) / (2 * S) + 1}];
  }
  return n;
}

// The project's .nev, read in records and its channels made clusters, is
// exported as a new .plx: one block per packet, in the file's order, each
// at the packet's time stamp (ADFrequency: the .nev's 30000 ticks a
// second), on its electrode, with its 48 samples and unit 1 (each channel's
// one cluster). The state saved at Exit resumes on it with every event
// where it was; the file opened afresh gives the .csv and per-unit text
// files of the .nev, byte for byte, and its 4 clusters of 259, 234, 218 and
// 253 events on channels 1, 3, 5 and 7.
TEST_F(SpikeOnlyPlexonFile, TheRealNevReadsBackAsTheRecordingItWasWrittenFrom) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev");
  run("first", set_preference(false) + open_nev() + convert_real_nev + spike_times("source") + new_plx("nev.plx") +
                   save_at_exit);
  ASSERT_TRUE(sorted_by_channel(read_sort(out_, "source"), real_nev_channel_sizes));
  const std::vector<NevWave> packets = nev_waves(read_bytes(real_nev));
  ASSERT_EQ(packets.size(), 964u);
  const WrittenPlx w = written_plx(out_ / "nev.plx");
  EXPECT_EQ(w.ad_frequency, 30000);
  EXPECT_EQ(w.waveform_freq, 30000);
  EXPECT_EQ(w.points, 48);
  EXPECT_EQ(w.last, 890132.0);
  ASSERT_EQ(w.blocks.size(), packets.size());
  int wrong = 0;
  for (size_t n = 0; n < packets.size() && wrong < 5; ++n) {
    const ReadBlock& b = w.blocks[n];
    const bool right = b.type == 1 && b.ticks == int64_t(packets[n].t) && b.channel == packets[n].electrode &&
                       b.unit == 1 && b.samples == packets[n].wave;
    EXPECT_TRUE(right) << "block " << n << ": ticks " << b.ticks << " (" << packets[n].t << ") channel " << b.channel
                       << " (" << packets[n].electrode << ") unit " << b.unit;
    wrong += !right;
  }
  EXPECT_TRUE(fs::exists(out_ / "nev.cfg"));

  run("second", resume + "write-events resumed_events.csv\n" + export_to(1, "resumed.csv", "CSV data saved") +
                    "compare source_events.csv resumed_events.csv\ncompare source.csv resumed.csv\n" +
                    open_file("nev.plx", 5, another) + spike_times("back") + "compare source.csv back.csv\n" +
                    "compare " + unit_file("source", 1, 1) + " " + unit_file("back", 1, 1) + "\ncompare " +
                    unit_file("source", 2, 3) + " " + unit_file("back", 2, 3) + "\ncompare " +
                    unit_file("source", 3, 5) + " " + unit_file("back", 3, 5) + "\ncompare " +
                    unit_file("source", 4, 7) + " " + unit_file("back", 4, 7) + "\n" + exit_without_saving);
  EXPECT_TRUE(sorted_by_channel(read_sort(out_, "back"), real_nev_channel_sizes));
}

// The tetrode demo (.ntt) as a new .plx: every record a group of four
// blocks at its time stamp in µs, its own channel (its largest spike's)
// first, then the tetrode's other three, each with that channel's samples
// and the record's cell as its unit. Opened, it is 450 events in 3
// clusters of 150, and its .csv is the .ntt's.
TEST_F(SpikeOnlyPlexonFile, TheTetrodeDemoReadsBackWithItsThreeClustersOf150) {
  run("first", "write-demo t.ntt tetrode\n" + open_file("t.ntt", 2) + spike_times("source") + new_plx("t.plx") +
                   open_file("t.plx", 5, another) + spike_times("back") + "compare source.csv back.csv\n" +
                   exit_without_saving);
  const std::vector<NttRecord> records = ntt_records(read_bytes(out_ / "t.ntt"));
  ASSERT_EQ(records.size(), 450u);
  const WrittenPlx w = written_plx(out_ / "t.plx");
  EXPECT_EQ(w.ad_frequency, 1000000);
  EXPECT_EQ(w.points, 32);
  ASSERT_EQ(w.blocks.size(), 4 * records.size());
  int wrong = 0;
  for (size_t r = 0; r < records.size() && wrong < 5; ++r) {
    std::vector<int32_t> order = {records[r].own_channel()};
    for (int32_t c = 1; c <= 4; ++c)
      if (c != order[0]) order.push_back(c);
    for (size_t q = 0; q < 4; ++q) {
      const ReadBlock& b = w.blocks[4 * r + q];
      const bool right = b.ticks == records[r].t && b.channel == order[q] && b.unit == records[r].cell &&
                         b.samples == records[r].wave[size_t(order[q] - 1)];
      EXPECT_TRUE(right) << "record " << r + 1 << " block " << q;
      wrong += !right;
    }
  }
  const DumpedSort back = read_sort(out_, "back");
  ASSERT_EQ(back.clusters, 3);
  int events = 0;
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(back.events_of.at(k), 150) << "cluster " << k;
    events += back.events_of.at(k);
  }
  EXPECT_EQ(events, 450);
}

// A write-templates dump without its standard deviations (which follow
// the channels' noise, measured over the whole voltage record, whose
// length differs between the .nev and the .plx reader): the template
// channel lists and every mean.
std::string template_means(const fs::path& p) {
  std::ifstream in(p);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    int k = 0, c = 0, q = 0;
    char mean[64] = {0};
    if (std::sscanf(line.c_str(), "%d,%d,%d,%63[^,]", &k, &c, &q, mean) == 4)
      kept += std::to_string(k) + "," + std::to_string(c) + "," + std::to_string(q) + "," + mean + "\n";
    else
      kept += line + "\n";
  }
  return kept;
}

// A spike waveform of 48 samples on a little noise: none (flat), one, a
// large one, or two.
enum class Wave { flat, spike, large, two };
std::vector<int16_t> waveform(Wave kind, uint32_t& seed) {
  std::vector<int16_t> w(48);
  for (auto& v : w) {
    seed = seed * 1103515245u + 12345u;
    v = int16_t(int((seed >> 16) % 41) - 20);
  }
  const int shape[16] = {-60, -300, -800, -1200, -900, -400, -50, 150, 300, 380, 400, 360, 280, 180, 90, 30};
  auto put = [&](int at, double a) {
    for (int j = 0; j < 16 && at + j < 48; ++j) w[size_t(at + j)] = int16_t(w[size_t(at + j)] + int(shape[j] * a));
  };
  if (kind == Wave::spike) put(10, 0.4);
  if (kind == Wave::large) put(10, 8.0);
  if (kind == Wave::two) put(4, 0.4), put(28, 0.4);
  return w;
}

// A .nev of two electrodes with 60 packets each, 0.1 s apart (channel 2's
// 50 ms after channel 1's), 0.25 µV per unit: channel 1's 7th packet has
// unit 255 (no event), channel 2's 6th unit 0 (an event in no cluster), the
// others units 1 and 2; channel 1's 3rd is flat, its 5th holds two spikes
// and its 9th one too large (over 1000 µV).
std::string records_nev() {
  NevSpec plan;
  uint32_t seed = 5;
  for (int n = 1; n <= 60; ++n)
    for (int ch = 1; ch <= 2; ++ch) {
      const Wave kind = ch == 2 ? Wave::spike
                        : n == 3 ? Wave::flat
                        : n == 5 ? Wave::two
                        : n == 9 ? Wave::large
                                 : Wave::spike;
      const int unit = ch == 1 ? (n == 7 ? 255 : 1) : (n == 6 ? 0 : 2);
      plan.packets.push_back({uint32_t(3000 * n + (ch == 2 ? 1500 : 0)), ch, uint8_t(unit), waveform(kind, seed)});
    }
  return build_nev(plan);
}

// The byte-built .nev, sorted as the file gives it (a record whose packet
// has unit 255 holds no event) or after Event detection (which finds no
// event in the flat record, two in the record of two spikes, and deletes
// the large one's) and Convert channels to clusters, is exported as a new
// .plx: every record has its block, in time order, those without a
// clustered event unsorted. The state saved at Exit resumes on that file
// with every event on its own record: the events, their time stamps in the
// .csv and the templates recalculated from the records' samples are those
// saved.
TEST_F(SpikeOnlyPlexonFile, EveryEventResumesOnItsOwnRecord) {
  struct Case {
    const char* what;
    std::string sort;
    // Channel 1's records (1..60) with no event, and with two.
    std::set<int64_t> empty, doubled;
    std::set<int64_t> unsorted;  // channel 1's records written with unit 0 (channel 2's 6th too, unsorted in the file)
  };
  const std::string detect =
      "menu Pre-process \"Event detection\"\ndialog 102\nset 1072 1\npress 1014\nwait-log \"Finished event detection\" "
      "120\nwait-idle\npress 1\nexpect-log \"1 large events were removed\"\n"
      "menu Sort \"Convert channels to clusters\"\nanswer ok \"Events clustered by channel,    2 clusters found.\"\n";
  const std::vector<Case> cases = {
      {"the file's units", "", {7}, {}, {7}},
      {"detected", detect, {3, 9}, {5}, {3, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_folder();
    const std::string bytes = records_nev();
    std::ofstream(out_ / "rec.nev", std::ios::binary) << bytes;
    run("first", set_preference(false) + open_file("rec.nev", 11, "", "answer yes \"continue anyway\"\n") + c.sort +
                     recalculate + "write-templates saved_templates.csv\n" + new_plx("rec.plx") +
                     spike_times("saved") + save_at_exit);
    // What is compared is there: the records without an event and with two.
    const std::map<std::pair<int, int64_t>, int> per_record = events_per_record(out_ / "saved_events.csv", 48);
    for (int64_t k = 1; k <= 60; ++k) {
      const auto it = per_record.find({1, k});
      const int n = it == per_record.end() ? 0 : it->second;
      EXPECT_EQ(n, c.empty.count(k) ? 0 : c.doubled.count(k) ? 2 : 1) << "channel 1 record " << k;
    }
    // Every record's block, in time order, at its packet's stamp.
    const std::vector<NevWave> packets = nev_waves(bytes);
    const WrittenPlx w = written_plx(out_ / "rec.plx");
    ASSERT_EQ(w.blocks.size(), 120u);
    std::map<int, int64_t> record;
    for (size_t n = 0; n < packets.size(); ++n) {
      const ReadBlock& b = w.blocks[n];
      const int64_t k = ++record[packets[n].electrode];
      EXPECT_EQ(b.ticks, int64_t(packets[n].t)) << n;
      EXPECT_EQ(b.channel, packets[n].electrode) << n;
      EXPECT_EQ(b.samples, packets[n].wave) << n;
      // Each channel's one cluster is its unit 1.
      const bool unsorted = packets[n].electrode == 1 ? c.unsorted.count(k) > 0 : c.sort.empty() && k == 6;
      EXPECT_EQ(b.unit, unsorted ? 0 : 1) << "channel " << packets[n].electrode << " record " << k;
    }

    run("second", resume + recalculate + "write-templates resumed_templates.csv\n" + spike_times("resumed") +
                      "compare saved_events.csv resumed_events.csv\ncompare saved.csv resumed.csv\n" +
                      exit_without_saving);
    const std::string saved = template_means(out_ / "saved_templates.csv");
    ASSERT_NE(saved.find("cluster 2 "), std::string::npos) << "two clusters with templates";
    EXPECT_EQ(template_means(out_ / "resumed_templates.csv"), saved);
  }
}

}  // namespace
