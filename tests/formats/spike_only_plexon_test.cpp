// A new .plx file written from an event-based recording read in the layout
// of waveform records (a .nev, a .ntt): a spike-only file with one spike
// block per waveform record (a group of four on a tetrode), each at the
// record's own time stamp on the source's clock, on the record's own
// channel, with the record's own samples and the unit of the cluster of its
// first clustered event. Every file written is parsed block by block here,
// independently of the program's layout code, against the source file's
// own bytes; it is read back through the reader. Continuous recordings and
// event-based ones read with their waveforms at their times keep the bytes
// they were written with before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/program_state.h"
#include "core/template_settings.h"
#include "formats/blackrock_nev.h"
#include "formats/neuralynx_readers.h"
#include "formats/plexon_export.h"
#include "formats/plexon_reader.h"
#include "in_process_read.h"
#include "nev_fixture.h"
#include "persistence/demo_recording.h"
#include "persistence/export_files.h"
#include "persistence/tetrode_demo.h"
#include "persistence/tsf_file.h"
#include "plexon_fixture.h"
#include "reader_test_support.h"
#include "spike_only_files.h"

namespace fs = std::filesystem;

namespace {

using namespace spike_only_files;
using plx_fixture::data_start;
using plx_fixture::get16;
using plx_fixture::get32;
using plx_fixture::read_blocks;
using plx_fixture::ReadBlock;

// FNV-1a, 64 bits, of a file's bytes.
uint64_t digest(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

class SpikeOnlyPlexon : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    layout_for_next_read = 0;
  }
  void TearDown() override {
    n_template_channels.fill(0);
    treat_event_based_as_continuous = false;
    ReaderTest::TearDown();
  }
  // Reads the .nev bytes as the recording in memory: without a
  // configuration its electrodes are the channels; with one, the caller's
  // (no_config_file off, n_channels, channel_map) maps them.
  void open_nev(const std::string& bytes, const std::string& name, bool without_configuration = true) {
    const bool configured = !without_configuration;
    const int32_t channels = n_channels;
    close_recording();
    no_config_file = !configured;
    if (configured) n_channels = channels;
    data_file_path = write(name, bytes);
    recording_format = format_nev;
    bool failed = true, aborted = true;
    read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
    ASSERT_FALSE(failed) << last_nev_refusal;
    ASSERT_FALSE(aborted);
    recording_file_path = data_file_path;
  }
  void open_ntt(const std::string& path) {
    close_recording();
    data_file_path = path;
    recording_format = format_ntt;
    bool ok = false, aborted = true;
    read_neuralynx_ntt_file(path, ok, aborted, nullptr, 0);
    ASSERT_TRUE(ok);
    ASSERT_FALSE(aborted);
    recording_file_path = path;
  }
  static void set_centre(int32_t k, int32_t c) {
    ASSERT_TRUE(ensure_template_channels());
    n_template_channels[k] = 1;
    template_channels(k, 1) = c;
  }
  // Export > Sorted spike files, Plexon, to `path` (the save dialog's
  // answer): the box that ends it is `box`; whether it says it saved.
  bool export_plx(const std::string& path, const std::string& box = "Plexon recording data saved") {
    responder_.expect_file_dialog(path);
    responder_.expect_message_box(platform::answer_ok, box);
    bool saved = false;
    write_plexon_plx_file(saved, nullptr, 0);
    return saved;
  }
  // Reads the .plx at `path` as File > Open does (the configuration beside
  // it, written by the export, for a file that is not a tetrode file).
  void open_plx(const std::string& path) {
    close_recording();
    no_config_file = true;
    data_file_path = path;
    recording_format = format_plx;
    bool ok = false, failed = true;
    read_plexon_plx_file(ok, failed, nullptr, 0);
    ASSERT_TRUE(ok) << last_plx_refusal;
    ASSERT_FALSE(failed);
    ASSERT_FALSE(no_config_file && electrode_type != 4);
    recording_file_path = path;
  }
  // Time (µs) of each event of the recording in memory, as the spike-time
  // exports give it.
  static std::vector<int64_t> event_stamps() {
    std::vector<int64_t> us;
    for (int32_t i = 1; i <= n_events; ++i) us.push_back(event_time_stamp_us(i));
    return us;
  }
};

// ------------------------------------------------------------------ the real .nev

// The project's .nev, read in records: channel 1's events alternate
// between clusters 1 and 2 (list order), channels 3, 5 and 7 are clusters
// 3, 4 and 5, and one event of channel 3 is in no cluster. The new file
// holds one block per packet, in the file's order, each at the packet's own
// time stamp in the file's ticks (30000 a second), on its electrode, with
// its 48 samples and its cluster's unit on that channel; nothing else. Read
// back, it is the recording it was written from: the same events (the
// unclustered one an unsorted record), times, channels, clusters and
// records.
TEST_F(SpikeOnlyPlexon, TheProjectsNevIsWrittenPacketByPacketAtItsOwnTimeStamps) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << real_nev << " is not present";
  const std::string source = file_bytes(real_nev.string());
  const std::vector<NevWave> packets = nev_waves(source);
  ASSERT_EQ(packets.size(), 964u);
  ASSERT_NO_FATAL_FAILURE(open_nev(source, "real.nev"));
  ASSERT_EQ(n_events, 964);
  ASSERT_EQ(samples_per_event, 48);
  ASSERT_FALSE(waveforms_at_their_times);
  // The packets are the events, in file order.
  const std::map<int32_t, int32_t> cluster_of_channel = {{3, 3}, {5, 4}, {7, 5}};
  std::vector<int32_t> expected_unit(packets.size());
  int32_t channel_1_events = 0, channel_3_events = 0, unclustered = 0;
  n_clusters = 5;
  for (int32_t i = 1; i <= n_events; ++i) {
    ASSERT_EQ(event_channel[i], packets[size_t(i - 1)].electrode) << i;
    const int32_t c = event_channel[i];
    if (c == 1) {
      event_cluster[i] = 1 + channel_1_events++ % 2;
    } else if (c == 3 && ++channel_3_events == 10) {
      event_cluster[i] = 0;
      unclustered = i;
    } else {
      event_cluster[i] = cluster_of_channel.at(c);
    }
    // Channel 1's clusters are its units 1 and 2; each other channel's
    // cluster its unit 1.
    expected_unit[size_t(i - 1)] = event_cluster[i] == 0 ? 0 : c == 1 ? event_cluster[i] : 1;
  }
  for (int32_t k = 1; k <= 5; ++k) set_centre(k, k <= 2 ? 1 : 2 * k - 3);
  const std::vector<int64_t> stamps = event_stamps();
  std::vector<int32_t> times, channels, clusters;
  for (int32_t i = 1; i <= n_events; ++i) {
    times.push_back(event_time[i]);
    channels.push_back(event_channel[i]);
    clusters.push_back(event_cluster[i]);
  }
  const int32_t channels_in_file = n_channels;

  const std::string path = (folder_ / "nev.plx").string();
  ASSERT_TRUE(export_plx(path));
  const std::string s = file_bytes(path);
  // The file header: the file's clock, the waveforms' length, the last
  // time stamp, the slow channels without samples.
  EXPECT_EQ(get32(s, 136), 30000) << "ADFrequency: the .nev's time resolution";
  EXPECT_EQ(get32(s, 188), 30000) << "WaveformFreq";
  EXPECT_EQ(get32(s, 152), 48) << "points per waveform";
  EXPECT_EQ(get32(s, 140), channels_in_file);
  uint32_t last = 0;
  for (const NevWave& w : packets) last = std::max(last, w.t);
  EXPECT_EQ(last_time_stamp(s), double(last));
  EXPECT_EQ(last, 890132u);
  int32_t event_counts = 0;
  for (int32_t e = 0; e < 512; ++e) event_counts += get32(s, 5456 + 4 * size_t(e)) != 0;
  EXPECT_EQ(event_counts, 0) << "entries of the event table: the slow channels hold no samples";
  // The blocks: one per packet, in its order.
  const std::vector<ReadBlock> blocks = read_blocks(s, data_start(s));
  ASSERT_EQ(blocks.size(), packets.size());
  int32_t wrong = 0;
  std::map<std::pair<int32_t, int32_t>, int32_t> counted;
  for (size_t n = 0; n < blocks.size(); ++n) {
    const ReadBlock& b = blocks[n];
    const NevWave& w = packets[n];
    const bool right = b.type == 1 && b.ticks == int64_t(w.t) && b.channel == w.electrode && b.n_waveforms == 1 &&
                       b.n_samples == 48 && b.samples == w.wave && b.unit == expected_unit[n];
    EXPECT_TRUE(right) << "block " << n << ": type " << b.type << " ticks " << b.ticks << " (" << w.t << ") channel "
                       << b.channel << " (" << w.electrode << ") unit " << b.unit << " (" << expected_unit[n] << ")";
    wrong += !right;
    ++counted[{b.channel, b.unit}];
    if (wrong > 5) break;
  }
  ASSERT_EQ(wrong, 0);
  // Count tables and the channel headers' unit counts from the blocks.
  for (int32_t c = 0; c < 130; ++c)
    for (int32_t u = 0; u < 5; ++u) {
      const auto it = counted.find({c, u});
      const int32_t n = it == counted.end() ? 0 : it->second;
      EXPECT_EQ(count_entry(s, 256, c, u), n) << c << " " << u;
      EXPECT_EQ(count_entry(s, 2856, c, u), n) << c << " " << u;
    }
  EXPECT_EQ(count_entry(s, 256, 1, 1), 130);
  EXPECT_EQ(count_entry(s, 256, 3, 0), 1);
  for (int32_t c = 1; c <= channels_in_file; ++c) {
    const size_t at = 7504 + 1020 * size_t(c - 1);
    EXPECT_EQ(get32(s, at + 64), c);
    EXPECT_EQ(get32(s, at + 96), c == 1 ? 2 : (c == 3 || c == 5 || c == 7) ? 1 : 0) << "units of channel " << c;
  }

  // Read back: every clustered event at its own time, channel, cluster and
  // place in its record; the unclustered one is an unsorted record.
  ASSERT_NO_FATAL_FAILURE(open_plx(path));
  EXPECT_FALSE(continuous_recording);
  EXPECT_FALSE(waveforms_at_their_times);
  EXPECT_EQ(samples_per_event, 48);
  EXPECT_EQ(sampling_frequency, 30000);
  ASSERT_EQ(n_events, 963);
  EXPECT_EQ(n_clusters, 5);
  const std::vector<int64_t> back = event_stamps();
  int32_t j = 0;
  for (int32_t i = 1; i <= 964; ++i) {
    if (i == unclustered) continue;
    ++j;
    ASSERT_EQ(back[size_t(j - 1)], stamps[size_t(i - 1)]) << "event " << i;
    ASSERT_EQ(event_channel[j], channels[size_t(i - 1)]) << "event " << i;
    ASSERT_EQ(event_cluster[j], clusters[size_t(i - 1)]) << "event " << i;
    ASSERT_EQ(event_time[j], times[size_t(i - 1)]) << "event " << i;
  }
  EXPECT_EQ(column_record_count(3), 234) << "the unclustered event's record is kept";
  // Each record's samples, on its own channel.
  std::map<int32_t, int64_t> record;
  for (const NevWave& w : packets) {
    const int64_t k = ++record[w.electrode];
    const int64_t first = record_first_sample(k);
    for (size_t p = 0; p < w.wave.size(); ++p)
      ASSERT_EQ(voltage_data(first + int64_t(p), w.electrode), w.wave[p]) << w.electrode << " record " << k;
  }
}

// ------------------------------------------------------------------ the tetrode demo

// The tetrode demo (.ntt): every record becomes a group of four blocks at
// its time stamp in µs (ADFrequency 1,000,000), its own channel first (the
// channel of its largest spike, where its event lies), then the other three
// in order, each with that channel's 32 samples and the record's unit (its
// cell, the clusters being numbered per tetrode). Read back: 450 events in
// 3 clusters of 150, at their own times and channels.
TEST_F(SpikeOnlyPlexon, TheTetrodeDemoIsWrittenAsGroupsOfFourAtTheirOwnTimeStamps) {
  const std::string ntt = (folder_ / "t.ntt").string();
  ASSERT_TRUE(write_tetrode_demo_recording(ntt));
  const std::vector<NttRecord> records = ntt_records(file_bytes(ntt));
  ASSERT_EQ(records.size(), 450u);
  ASSERT_NO_FATAL_FAILURE(open_ntt(ntt));
  ASSERT_EQ(n_events, 450);
  ASSERT_EQ(n_clusters, 3);
  ASSERT_EQ(electrode_type, 4);
  for (int32_t i = 1; i <= n_events; ++i) ASSERT_EQ(event_channel[i], records[size_t(i - 1)].own_channel()) << i;
  const std::vector<int64_t> stamps = event_stamps();
  std::vector<int32_t> channels, clusters;
  for (int32_t i = 1; i <= n_events; ++i) {
    channels.push_back(event_channel[i]);
    clusters.push_back(event_cluster[i]);
  }

  const std::string path = (folder_ / "t.plx").string();
  ASSERT_TRUE(export_plx(path));
  EXPECT_FALSE(fs::exists(folder_ / "t.cfg")) << "a tetrode file is read without one";
  const std::string s = file_bytes(path);
  EXPECT_EQ(get32(s, 136), 1000000) << "ADFrequency: the stamps' µs";
  EXPECT_EQ(get32(s, 188), 32000);
  EXPECT_EQ(get32(s, 152), 32);
  EXPECT_EQ(uint8_t(s[200]), 4);
  EXPECT_EQ(last_time_stamp(s), double(records.back().t));
  const std::vector<ReadBlock> blocks = read_blocks(s, data_start(s));
  ASSERT_EQ(blocks.size(), 4 * records.size());
  int32_t wrong = 0;
  for (size_t r = 0; r < records.size() && wrong < 5; ++r) {
    const NttRecord& x = records[r];
    std::vector<int32_t> order = {x.own_channel()};
    for (int32_t c = 1; c <= 4; ++c)
      if (c != order[0]) order.push_back(c);
    for (size_t q = 0; q < 4; ++q) {
      const ReadBlock& b = blocks[4 * r + q];
      const int32_t c = order[q];
      const bool right = b.type == 1 && b.ticks == x.t && b.channel == c && b.unit == x.cell && b.n_waveforms == 1 &&
                         b.samples == x.wave[size_t(c - 1)];
      EXPECT_TRUE(right) << "record " << r + 1 << " block " << q << ": ticks " << b.ticks << " (" << x.t
                         << ") channel " << b.channel << " (" << c << ") unit " << b.unit << " (" << x.cell << ")";
      wrong += !right;
    }
  }
  ASSERT_EQ(wrong, 0);
  for (int32_t c = 1; c <= 4; ++c) {
    for (int32_t u = 1; u <= 3; ++u) EXPECT_EQ(count_entry(s, 256, c, u), 150) << c << " " << u;
    EXPECT_EQ(count_entry(s, 256, c, 0), 0);
    EXPECT_EQ(get32(s, 7504 + 1020 * size_t(c - 1) + 96), 3) << "units of channel " << c;
  }

  ASSERT_NO_FATAL_FAILURE(open_plx(path));
  EXPECT_EQ(electrode_type, 4);
  ASSERT_EQ(n_events, 450);
  ASSERT_EQ(n_clusters, 3);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(count_cluster_events(k), 150);
  EXPECT_EQ(event_stamps(), stamps);
  for (int32_t i = 1; i <= n_events; ++i) {
    ASSERT_EQ(event_channel[i], channels[size_t(i - 1)]) << i;
    ASSERT_EQ(event_cluster[i], clusters[size_t(i - 1)]) << i;
  }
}

// ------------------------------------------------------------------ records without events

// A byte-built .nev: channel 1's third packet has unit 255 (a record without
// an event), and its fourth packet's event is deleted; record 1 of channel
// 1 holds a second event (of cluster 3) after its own; cluster 1 is merged
// across channels (channel 1's events and channel 2's first), cluster 2 is
// channel 2's other two. Every record is written, in time order, with the
// unit of its first clustered event numbered on its own channel: cluster 1
// is unit 1 on both channels and cluster 2 unit 2 on channel 2, so the two
// clusters stay apart when the file is read; the records without an event
// are unsorted. Read back, every record keeps its number, time stamp and
// samples, and every sorted one has its event where the first read put it.
TEST_F(SpikeOnlyPlexon, EveryRecordKeepsItsNumberWithOrWithoutAnEvent) {
  NevSpec plan;
  plan.packets = {{100, 1, 1}, {100, 2, 2}, {200, 1, 1}, {250, 2, 2},
                  {300, 1, 255}, {400, 1, 1}, {400, 2, 2}, {500, 1, 1}};
  const std::string bytes = build_nev(plan);
  const std::vector<NevWave> packets = nev_waves(bytes);
  ASSERT_EQ(packets.size(), 8u);
  ASSERT_NO_FATAL_FAILURE(open_nev(bytes, "rec.nev"));
  ASSERT_EQ(n_events, 7);
  ASSERT_EQ(event_channel[5], 1);  // the packet at 400 on channel 1
  delete_event(5);
  ASSERT_EQ(n_events, 6);
  ASSERT_TRUE(append_event(int32_t(record_first_sample(1) + 5), 0.0f, 1));
  n_clusters = 3;
  const int32_t cluster[] = {1, 1, 1, 2, 2, 1, 3};
  for (int32_t i = 1; i <= 7; ++i) event_cluster[i] = cluster[i - 1];
  set_centre(1, 1);
  set_centre(2, 2);
  set_centre(3, 1);
  ASSERT_EQ(column_record_count(1), 5);
  ASSERT_EQ(column_record_count(2), 3);
  std::vector<int32_t> times;
  for (int32_t i = 1; i <= n_events; ++i) times.push_back(event_time[i]);

  const std::string path = (folder_ / "rec.plx").string();
  ASSERT_TRUE(export_plx(path));
  const std::string s = file_bytes(path);
  const std::vector<ReadBlock> blocks = read_blocks(s, data_start(s));
  struct Expected {
    int64_t ticks;
    int32_t channel, unit;
    size_t packet;  // in the source's order, from 0
  };
  const std::vector<Expected> expected = {{100, 1, 1, 0}, {100, 2, 1, 1}, {200, 1, 1, 2}, {250, 2, 2, 3},
                                          {300, 1, 0, 4}, {400, 2, 2, 6}, {400, 1, 0, 5}, {500, 1, 1, 7}};
  ASSERT_EQ(blocks.size(), expected.size());
  for (size_t n = 0; n < blocks.size(); ++n) {
    SCOPED_TRACE("block " + std::to_string(n));
    EXPECT_EQ(blocks[n].type, 1);
    EXPECT_EQ(blocks[n].ticks, expected[n].ticks);
    EXPECT_EQ(blocks[n].channel, expected[n].channel);
    EXPECT_EQ(blocks[n].unit, expected[n].unit);
    EXPECT_EQ(blocks[n].samples, packets[expected[n].packet].wave);
  }
  EXPECT_EQ(get32(s, 7504 + 96), 1) << "channel 1's units";
  EXPECT_EQ(get32(s, 7504 + 1020 + 96), 2) << "channel 2's units";
  EXPECT_EQ(count_entry(s, 256, 1, 0), 2);
  EXPECT_EQ(count_entry(s, 256, 1, 1), 3);
  EXPECT_EQ(count_entry(s, 256, 2, 1), 1);
  EXPECT_EQ(count_entry(s, 256, 2, 2), 2);
  EXPECT_EQ(last_time_stamp(s), 500.0);

  ASSERT_NO_FATAL_FAILURE(open_plx(path));
  ASSERT_EQ(column_record_count(1), 5);
  ASSERT_EQ(column_record_count(2), 3);
  for (auto [c, k, us] : std::vector<std::array<int64_t, 3>>{
           {1, 1, 3333}, {1, 2, 6666}, {1, 3, 10000}, {1, 4, 13333}, {1, 5, 16666}, {2, 1, 3333}, {2, 2, 8333}, {2, 3, 13333}}) {
    int64_t stamp = 0;
    ASSERT_TRUE(record_time_stamp(k, int32_t(c), stamp));
    EXPECT_EQ(timestamp_offset + stamp, us) << "channel " << c << " record " << k;
  }
  // Records keep their numbers: record k of a channel holds its k-th
  // packet's samples.
  std::map<int32_t, int64_t> record;
  for (const NevWave& w : packets) {
    const int64_t k = ++record[w.electrode];
    for (size_t p = 0; p < w.wave.size(); ++p)
      ASSERT_EQ(voltage_data(record_first_sample(k) + int64_t(p), w.electrode), w.wave[p]) << w.electrode << " " << k;
  }
  // The sorted records' events, in the file's order: channel 1's records 1,
  // 2 and 5 (cluster 1), channel 2's record 1 (unit 1: cluster 2) and 2 and
  // 3 (unit 2: cluster 3).
  const std::vector<std::array<int32_t, 3>> events = {{times[0], 1, 1}, {times[1], 2, 2}, {times[2], 1, 1},
                                                      {times[3], 2, 3}, {times[4], 2, 3}, {times[5], 1, 1}};
  ASSERT_EQ(n_events, int32_t(events.size()));
  for (int32_t i = 1; i <= n_events; ++i) {
    EXPECT_EQ(event_time[i], events[size_t(i - 1)][0]) << i;
    EXPECT_EQ(event_channel[i], events[size_t(i - 1)][1]) << i;
    EXPECT_EQ(event_cluster[i], events[size_t(i - 1)][2]) << i;
  }
}

// ------------------------------------------------------------------ stamps a block cannot hold

// A block's time stamp has 48 bits, the upper 16 signed: a record whose
// stamp is 2^47 ticks or more, or before 0, refuses the export with the
// reason before anything is written (neither the .plx nor its
// configuration); 2^47 - 1 ticks is written.
TEST_F(SpikeOnlyPlexon, AStampABlockCannotHoldRefusesTheExportBeforeAnythingIsWritten) {
  const int64_t limit = int64_t(1) << 47;
  struct Case {
    const char* what;
    bool tetrode;
    int64_t stamp;  // µs: the .ntt's last record, or the .nev's offset
    bool written;
  };
  for (const Case& c : {Case{".ntt at 2^47 - 1", true, limit - 1, true}, Case{".ntt at 2^47", true, limit, false},
                        Case{".nev beyond", false, 5000000000000000000, false},
                        Case{".nev before 0", false, -1000000, false}}) {
    SCOPED_TRACE(c.what);
    const std::string path = (folder_ / "big.plx").string();
    fs::remove(path);
    fs::remove(folder_ / "big.cfg");
    if (c.tetrode) {
      const std::string ntt = (folder_ / "t.ntt").string();
      ASSERT_TRUE(write_tetrode_demo_recording(ntt));
      std::string b = file_bytes(ntt);
      const size_t at = b.size() - 304;
      for (int i = 0; i < 8; ++i) b[at + size_t(i)] = char((uint64_t(c.stamp) >> (8 * i)) & 0xFF);
      write("t.ntt", b);
      ASSERT_NO_FATAL_FAILURE(open_ntt(ntt));
    } else {
      NevSpec plan;
      plan.packets = {{100, 1, 1}, {200, 2, 1}};
      ASSERT_NO_FATAL_FAILURE(open_nev(build_nev(plan), "rec.nev"));
      timestamp_offset = c.stamp;
    }
    if (c.written) {
      ASSERT_TRUE(export_plx(path));
      const std::string s = file_bytes(path);
      EXPECT_EQ(read_blocks(s, data_start(s)).back().ticks, c.stamp);
      EXPECT_EQ(last_time_stamp(s), double(c.stamp));
      continue;
    }
    EXPECT_FALSE(export_plx(path, "Error saving Plexon data"));
    EXPECT_NE(responder_.seen().back().text.find("2^47"), std::string::npos) << responder_.seen().back().text;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(folder_ / "big.cfg"));
    EXPECT_NE(recording_file_path, path);
  }
}

// ------------------------------------------------------------------ the bytes of the other layouts

// A continuous recording (the demo) and the .nev read with its waveforms at
// their times are written as before, byte for byte (the digests of the
// files written before the spike-only file came; the recording's date is
// set so that the header does not take the day of the export). At their
// times every spike block lies at its event's time in samples, which the
// .csv gives in seconds.
TEST_F(SpikeOnlyPlexon, ContinuousAndAtTheirTimesFilesKeepTheirBytes) {
  auto fix_date = [] {
    recording_year = 2020;
    recording_month = 1;
    recording_day = 2;
    recording_hour = 3;
    recording_minute = 4;
    recording_second = 5;
  };
  {
    SCOPED_TRACE("demo");
    const std::string tsf = (folder_ / "demo.tsf").string();
    ASSERT_TRUE(write_demo_recording(tsf));
    int32_t status = -1;
    bool memory_error = false;
    close_recording();
    read_tsf_file(tsf, nullptr, 0, status, memory_error);
    ASSERT_EQ(status, 0);
    ASSERT_GT(n_events, 0);
    for (int32_t i = 1; i <= n_events; ++i) n_clusters = std::max(n_clusters, event_cluster[i]);
    for (int32_t k = 1; k <= n_clusters; ++k) set_centre(k, 1 + (3 * k) % n_channels);
    fix_date();
    const std::string path = (folder_ / "demo.plx").string();
    std::string reason;
    ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
    const std::string s = file_bytes(path);
    EXPECT_EQ(read_blocks(s, data_start(s)).front().type, 5);
    EXPECT_EQ(digest(s), 0xf5afe1693335e126u) << std::hex << digest(s);
  }
  if (!fs::exists(real_nev)) GTEST_SKIP() << real_nev << " is not present";
  {
    SCOPED_TRACE(".nev at their times");
    treat_event_based_as_continuous = true;
    // Its electrodes 1, 3, 5 and 7 (the ones with packets) as channels 1
    // to 4, so that the file holds 4 channels of 0.89 million samples.
    const auto map_before = channel_map;
    no_config_file = false;
    n_channels = 4;
    for (int32_t p = 1; p <= max_channels; ++p) channel_map[p] = p <= 7 && p % 2 == 1 ? (p + 1) / 2 : 0;
    open_nev(file_bytes(real_nev.string()), "real.nev", false);
    channel_map = map_before;
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waveforms_at_their_times);
    ASSERT_EQ(n_channels, 4);
    ASSERT_EQ(n_events, 964);
    n_clusters = 4;
    for (int32_t i = 1; i <= n_events; ++i) event_cluster[i] = event_channel[i];
    for (int32_t k = 1; k <= 4; ++k) set_centre(k, k);
    fix_date();
    const std::string path = (folder_ / "times.plx").string();
    std::string reason;
    ASSERT_TRUE(write_new_plexon_file(path, nullptr, 0, reason)) << reason;
    const std::string s = file_bytes(path);
    EXPECT_EQ(digest(s), 0x85128f4b7171ab14u) << std::hex << digest(s);
    std::vector<ReadBlock> spikes;
    for (const ReadBlock& b : read_blocks(s, data_start(s)))
      if (b.type == 1) spikes.push_back(b);
    ASSERT_EQ(spikes.size(), 964u);
    for (int32_t i = 1; i <= n_events; ++i) {
      ASSERT_EQ(spikes[size_t(i - 1)].ticks, event_time[i]) << i;
      ASSERT_EQ(double(spikes[size_t(i - 1)].ticks) / 30000.0, event_time_seconds(i)) << i;
    }
  }
}

}  // namespace
