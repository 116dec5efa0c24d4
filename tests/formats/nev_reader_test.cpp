// Blackrock NEV reader: units to clusters, the waveform slots and their
// time stamps, headers and packet identifiers, the voltage scale of mixed
// electrodes, the channel map, the continuous layout, and the refusal of
// damaged and cut files.
#include <climits>
#include <cmath>
#include <functional>
#include <map>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/event_records.h"
#include "core/recording_duration.h"
#include "formats/blackrock_nev.h"
#include "formats/byte_file.h"
#include "templates/template_builds.h"
#include "nev_fixture.h"

namespace {

struct Event {
  int32_t time, channel, cluster;
  bool operator==(const Event&) const = default;
};

class NevTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    recording_format = format_nev;
  }
  bool read(const NevSpec& s, bool* aborted_out = nullptr) { return read_bytes(build_nev(s), aborted_out); }
  bool read_bytes(const std::string& bytes, bool* aborted_out = nullptr) {
    data_file_path = write("x.nev", bytes);
    bool failed = false, aborted = false;
    read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
    if (aborted_out) *aborted_out = aborted;
    if (failed) close_recording();
    return !failed;
  }
  std::vector<Event> events() const {
    std::vector<Event> v;
    for (int32_t i = 1; i <= n_events; ++i) v.push_back({event_time[i], event_channel[i], event_cluster[i]});
    return v;
  }
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.time << "," << e.channel << "," << e.cluster << "}";
}

TEST_F(NevTest, UnitsOfEachElectrodeBecomeClustersNumberedAcrossElectrodes) {
  NevSpec s;
  s.electrodes = {{1, 250}, {2, 250}, {3, 250}};
  // Electrode 1: units 1..3; electrode 2: units 1, 2 and unsorted;
  // electrode 3: unit 3 only (1 and 2 skipped) and one invalid unit.
  for (auto [id, unit] : std::vector<std::pair<int, int>>{
           {1, 1}, {2, 2}, {1, 2}, {1, 3}, {2, 1}, {2, 0}, {3, 3}, {3, 255}})
    s.packets.push_back({uint32_t(100 * s.packets.size()), id, uint8_t(unit)});
  ASSERT_TRUE(read(s)) << last_nev_refusal;
  // Slots: k-th waveform of a channel at 100 + 96 (k - 1), event 24 later.
  const std::vector<Event> expected = {
      {124, 1, 1}, {124, 2, 3 + 2}, {220, 1, 2}, {316, 1, 3}, {220, 2, 3 + 1}, {316, 2, 0}, {124, 3, 5 + 3},
  };
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(n_clusters, 8);
  EXPECT_EQ(current_cluster, 1);
  EXPECT_TRUE(has_message("There are    8 clusters"));
  // Clusters 6 and 7 (units 1, 2 of electrode 3) are empty.
  EXPECT_TRUE(run_log_contains("Warning: No events in cluster 6"));
  EXPECT_TRUE(run_log_contains("Warning: No events in cluster 7"));
  EXPECT_FALSE(run_log_contains("Warning: No events in cluster 5"));
  // Every cluster with events has its template, on its own channel only
  // (another row holds another electrode's waveform at the same place),
  // its channel list and the position of that channel; the empty ones have
  // none. Clusters of one event are that event's samples.
  const int32_t centre_point = 1 - template_window_first_offset();
  for (auto [k, e] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 2}, {2, 3}, {3, 4}, {4, 5}, {8, 7}}) {
    const int32_t c = event_channel[e];
    ASSERT_TRUE(cluster_templates.slot_present(k)) << k;
    EXPECT_EQ(cluster_templates(k, c, centre_point), float(voltage_data(event_time[e], c))) << k;
    EXPECT_EQ(cluster_templates(k, c, 1), float(voltage_data(event_time[e] + template_window_first_offset(), c))) << k;
    for (int32_t other = 1; other <= n_channels; ++other)
      if (other != c) { EXPECT_EQ(cluster_templates(k, other, centre_point), 0.0f) << k << " " << other; }
    EXPECT_EQ(n_template_channels[k], 1) << k;
    EXPECT_EQ(template_channels(k, 1), c) << k;
    EXPECT_EQ(cluster_position[k].x, float(channel_xy[c].x)) << k;
    EXPECT_EQ(cluster_position[k].y, float(channel_xy[c].y)) << k;
  }
  EXPECT_EQ(channel_xy[3].x, 300);  // the default grid
  for (int32_t k : {6, 7}) EXPECT_FALSE(cluster_templates.slot_present(k)) << k;
  // The unit-255 waveform is stored in channel 3's second slot.
  EXPECT_EQ(voltage_data(196, 3), 8000);
  EXPECT_EQ(voltage_data(196 + 47, 3), 8047);
  EXPECT_EQ(n_channel_timestamps[3], 2);
}

TEST_F(NevTest, SlotsTimeStampsAndRecordingProperties) {
  NevSpec s;
  s.packets = {{30, 1, 0}, {4000000000u, 1, 0}, {60, 2, 0}};
  ASSERT_TRUE(read(s));
  EXPECT_EQ(samples_per_event, 48);
  EXPECT_EQ(n_samples, 2 * 48 * 2 + 1000);
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_file_channels, 2);
  EXPECT_EQ(sampling_frequency, 30000);
  EXPECT_FLOAT_EQ(uv_per_bit, 0.25f);
  EXPECT_FALSE(continuous_recording);
  EXPECT_EQ(electrode_type, 1);
  EXPECT_EQ(timestamp_offset, 1000);  // the first packet, 30 ticks
  EXPECT_FLOAT_EQ(template_window_start_ms, -0.8f);
  EXPECT_FLOAT_EQ(template_window_end_ms, 0.8f);
  EXPECT_EQ(n_template_points, 49);
  // µs from the first packet in 64-bit integers: 4e9 ticks at 30 kHz,
  // beyond the int32 range.
  EXPECT_EQ(timestamp_map(1, 1), 0);
  EXPECT_EQ(timestamp_map(2, 1), int64_t(4000000000) * 1000000 / 30000 - 1000);
  EXPECT_EQ(timestamp_map(1, 2), 1000);
  // Waveforms: the first of each channel at 100, the second at 196; the
  // gaps stay 0.
  EXPECT_EQ(voltage_data(100, 1), 1000);
  EXPECT_EQ(voltage_data(147, 1), 1047);
  EXPECT_EQ(voltage_data(148, 1), 0);
  EXPECT_EQ(voltage_data(196, 1), 2000);
  EXPECT_EQ(voltage_data(100, 2), 3000);
  EXPECT_EQ(channel_group[2], 2);
  EXPECT_EQ(recording_year, 2021);
  EXPECT_EQ(recording_second, 33);
  for (const char* m : {"Fixture writer", "fixture comment", "There are    2 channels", "Sample Frequency = 30000 Hz",
                        "Reading waveforms, please wait ...", "There are        3 events", "There are    0 clusters"})
    EXPECT_TRUE(has_message(m)) << m;
  // Default grid, no warning.
  EXPECT_EQ(channel_xy[2].x, 150);
  EXPECT_EQ(n_site_columns, 10);
  EXPECT_FALSE(message_contains("missing config file"));
}

TEST_F(NevTest, HeadersAndPacketIdentifiers) {
  NevSpec s;
  s.other_headers = {"NEUEVLBL", "MAPFILE ", "ODDHEADR", "DIGLABEL"};
  s.packets = {{1, 0, 0}, {2, 9, 0}, {3, -1, 0}, {4, 2, 1}};
  ASSERT_TRUE(read(s));
  EXPECT_EQ(events(), (std::vector<Event>{{124, 2, 1}}));
  EXPECT_TRUE(run_log_contains("5 Unrecognised extended header ODDHEADR"));
  EXPECT_FALSE(run_log_contains("MAPFILE"));
  EXPECT_TRUE(run_log_contains("Unrecognised packet id = 9"));
  EXPECT_TRUE(run_log_contains("Unrecognised packet id = -1"));
  EXPECT_FALSE(run_log_contains("Unrecognised packet id = 0"));
  EXPECT_EQ(n_clusters, 1);
  EXPECT_TRUE(has_message("There is one cluster"));
}

TEST_F(NevTest, NoWaveformHeaderLeavesTheScaleAndGivesNoChannels) {
  NevSpec s;
  s.electrodes = {};
  s.packets = {{1, 1, 0}};
  uv_per_bit = 0.7f;
  ASSERT_TRUE(read(s));
  EXPECT_EQ(n_channels, 0);  // the reader thread then refuses the recording
  EXPECT_FLOAT_EQ(uv_per_bit, 0.7f);
  EXPECT_TRUE(run_log_contains("Unrecognised packet id = 1"));
}

TEST_F(NevTest, TheLowestElectrodesScaleHoldsAndOthersAreRescaledSaturating) {
  NevSpec s;
  s.electrodes = {{3, 21516}, {1, 250}, {2, 125}};
  s.packets = {{1, 3, 0, {100, -100, 1000, -1000, 0}}, {2, 2, 0, {101, -101, 7}}, {3, 1, 0, {5}}};
  ASSERT_TRUE(read(s));
  EXPECT_FLOAT_EQ(uv_per_bit, 0.25f);
  const float r3 = 21.516f / 0.25f;
  EXPECT_EQ(voltage_data(100, 3), int16_t(std::trunc(100 * r3)));
  EXPECT_EQ(voltage_data(101, 3), int16_t(std::trunc(-100 * r3)));
  EXPECT_EQ(voltage_data(102, 3), 32767);
  EXPECT_EQ(voltage_data(103, 3), -32768);
  EXPECT_EQ(voltage_data(100, 2), 50);   // half the scale: 101 x 0.5, truncated
  EXPECT_EQ(voltage_data(101, 2), -50);
  EXPECT_EQ(voltage_data(100, 1), 5);    // the reference electrode is copied
}

TEST_F(NevTest, AChannelMapPicksAndMovesElectrodes) {
  NevSpec s;
  s.electrodes = {{1, 250}, {2, 250}, {3, 250}};
  s.packets = {{1, 1, 1}, {2, 2, 1}, {3, 3, 2}, {4, 2, 0}};
  no_config_file = false;
  n_channels = 2;
  channel_map[1] = 0;  // electrode 1 unused: no event, no samples
  channel_map[2] = 1;
  channel_map[3] = 2;
  ASSERT_TRUE(read(s));
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_file_channels, 3);
  EXPECT_EQ(events(), (std::vector<Event>{{124, 1, 1}, {124, 2, 1 + 2}, {220, 1, 0}}));
  EXPECT_EQ(voltage_data(100, 1), 2000);  // electrode 2's first waveform
  EXPECT_EQ(voltage_data(196, 1), 4000);
  EXPECT_EQ(voltage_data(100, 2), 3000);
  EXPECT_EQ(n_samples, 2 * 48 * 2 + 1000);
  for (int f = 1; f <= 3; ++f) channel_map[f] = 0;
}

TEST_F(NevTest, TheContinuousLayoutPlacesWaveformsAtTheirTimes) {
  treat_event_based_as_continuous = true;
  NevSpec s;
  s.resolution = 30000;
  s.rate = 30000;
  // 16,777,217 is the first integer a single-precision product misses.
  s.packets = {{300, 1, 1}, {16777217, 1, 2}, {600, 2, 0}};
  ASSERT_TRUE(read(s));
  EXPECT_EQ(n_samples, 16777217 + 48);  // the last waveform ends the record
  EXPECT_EQ(voltage_data(300, 1), 1000);
  EXPECT_EQ(voltage_data(16777217, 1), 2000);
  EXPECT_EQ(voltage_data(16777217 + 47, 1), 2047);
  EXPECT_EQ(voltage_data(600, 2), 3000);
  EXPECT_EQ(events(), (std::vector<Event>{{324, 1, 1}, {16777241, 1, 2}, {624, 2, 0}}));
  // Each channel's time stamps are kept in this layout too (µs, toward
  // zero, from the first packet's), and from them the place of every
  // waveform in either layout.
  EXPECT_EQ(n_channel_timestamps[1], 2);
  EXPECT_EQ(n_channel_timestamps[2], 1);
  EXPECT_EQ(timestamp_offset, 10000);
  EXPECT_EQ(timestamp_map(1, 1), 0);
  EXPECT_EQ(timestamp_map(2, 1), 559240566 - 10000);
  EXPECT_EQ(timestamp_map(1, 2), 20000 - 10000);
  struct Place {
    int64_t k;
    int32_t c;
    EventLayout layout;
    int64_t start;
  };
  for (const Place& p : {Place{1, 1, EventLayout::at_their_times, 300}, Place{2, 1, EventLayout::at_their_times, 16777217},
                         Place{1, 2, EventLayout::at_their_times, 600}, Place{2, 1, EventLayout::records, 196}}) {
    int64_t start = 0;
    EXPECT_TRUE(record_start_in_layout(p.k, p.c, p.layout, start));
    EXPECT_EQ(start, p.start) << p.k << " " << p.c;
  }
  int64_t start = 0;
  EXPECT_FALSE(record_start_in_layout(2, 2, EventLayout::at_their_times, start));  // channel 2 has one
}

// The recording's times count from its first waveform packet, as a .ntt's
// and a .plx's do: timestamp_offset is the earliest stamp (µs) of the
// waveform packets read, wherever it lies in the file (after digital-input
// packets, packets of electrodes that are not read, or later stamps), and
// each record keeps its packet's stamp in µs minus that one: the offset
// plus the record is the packet's own stamp to the µs (a difference of
// ticks made µs could fall 1 µs short of it). The same in both layouts,
// where the waveforms at their times stay at the samples of their ticks.
// The duration runs from the first packet to the last.
TEST_F(NevTest, TimesCountFromTheEarliestWaveformPacket) {
  struct Case {
    const char* what;
    std::vector<NevPacket> packets;
    int64_t offset;
    bool at_their_times_too;
  };
  const std::vector<Case> cases = {
      {"a digital packet first", {{5, 0, 0}, {90, 1, 1}, {300, 2, 0}, {600, 1, 2}}, 3000, true},
      {"out of time order", {{600, 1, 1}, {300, 2, 0}, {90, 1, 2}}, 3000, true},
      {"a packet of an electrode not read first", {{7, 9, 0}, {90, 1, 1}, {300, 2, 0}}, 3000, true},
      // 1 tick = 33 µs, 3 ticks = 100 µs: 67 µs apart, not the 66 of 2 ticks.
      {"ticks that are no whole µs", {{1, 1, 0}, {3, 1, 0}, {5, 2, 0}}, 33, true},
      // 143,165,566,666 µs and 143,165,576,500 µs: 9,834 µs apart (295 ticks
      // make 9,833 µs).
      {"near the top of the clock", {{4294967000u, 1, 0}, {4294967295u, 2, 0}, {4294967100u, 1, 0}}, 143165566666,
       false},
  };
  for (const Case& c : cases) {
    for (bool at_their_times : {false, true}) {
      if (at_their_times && !c.at_their_times_too) continue;
      SCOPED_TRACE(std::string(c.what) + (at_their_times ? ", at their times" : ", in records"));
      close_recording();
      treat_event_based_as_continuous = at_their_times;
      NevSpec s;
      s.packets = c.packets;
      ASSERT_TRUE(read(s)) << last_nev_refusal;
      EXPECT_EQ(waveforms_at_their_times, at_their_times);
      EXPECT_EQ(timestamp_offset, c.offset);
      // Each channel's records in file order: the packets of electrodes 1
      // and 2.
      std::map<int32_t, int64_t> k_of, last_of;
      int64_t first = INT64_MAX;
      for (const NevPacket& p : c.packets) {
        if (p.id < 1 || p.id > 2) continue;
        const int64_t k = ++k_of[p.id];
        const int64_t us = int64_t(p.t) * 1000000 / 30000;
        first = std::min(first, us);
        last_of[p.id] = us;
        ASSERT_LE(k, column_record_count(p.id));
        EXPECT_EQ(timestamp_offset + timestamp_map(k, p.id), us) << "channel " << p.id << " record " << k;
        EXPECT_GE(timestamp_map(k, p.id), 0);
        if (!at_their_times) continue;
        // The waveform at the sample of its tick (30,000 a second at
        // 30,000 Hz), found there from its stamp as well.
        int64_t start = 0;
        EXPECT_TRUE(record_start_in_layout(k, p.id, EventLayout::at_their_times, start));
        EXPECT_EQ(start, int64_t(p.t)) << "channel " << p.id << " record " << k;
      }
      EXPECT_EQ(first, c.offset);
      if (at_their_times) continue;
      // In records: to the latest of the channels' last records, in whole
      // ms from the first packet.
      compute_recording_duration();
      const int64_t last = std::max(last_of[1], last_of[2]);
      EXPECT_EQ(recording_duration, float((last - first) / 1000) / 60000.0f);
    }
  }
  treat_event_based_as_continuous = false;
}

// With the waveforms at their times a file whose clock reads near 2^32
// ticks is refused: its samples would pass the voltage record's limit of
// 2^31 - 1 - 2000 samples per channel (at 30,000 ticks and samples a
// second, a waveform of S samples at tick t ends at t + S). The refusal
// names the samples per channel and the packets beyond the limit, and what
// to do: laid out one after another its waveforms fit, unless one channel
// holds more than the 2,000,000 records a channel keeps (then no setting
// reads it).
TEST_F(NevTest, AtTheirTimesAClockNearItsTopIsRefusedSayingWhatToDo) {
  const std::string other_layout =
      "read it with the preference \"treat event based recording as continuous\" off, which lays its waveforms "
      "out one after another";
  NevSpec both;
  both.packets = {{4294967000u, 1, 0}, {4294967295u, 2, 0}};
  NevSpec last;
  last.packets = {{1000u, 1, 0}, {4294967295u, 2, 0}};
  // 2,000,001 packets of one sample on electrode 1, the last at the top.
  NevSpec crowded;
  crowded.packet_bytes = 10;
  std::string crowded_bytes = build_nev(crowded);
  for (uint32_t k = 1; k <= 2000001; ++k) {
    const uint32_t t = k == 2000001 ? 4294967295u : k;
    for (int i = 0; i < 4; ++i) crowded_bytes.push_back(char((t >> (8 * i)) & 0xFF));
    crowded_bytes += std::string("\x01\x00\x00\x00\x07\x00", 6);
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"both packets near the top", build_nev(both),
       "its 4294967343 samples per channel exceed the voltage record's limit (2 of its waveform packets lie beyond "
       "it at their times): " + other_layout},
      {"the last packet at the top", build_nev(last),
       "its 4294967343 samples per channel exceed the voltage record's limit (1 of its waveform packets lie beyond "
       "it at their times): " + other_layout},
      {"more records on a channel than it keeps", crowded_bytes,
       "its 4294967296 samples per channel exceed the voltage record's limit (1 of its waveform packets lie beyond "
       "it at their times): no setting reads it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    treat_event_based_as_continuous = true;
    EXPECT_FALSE(read_bytes(c.bytes));
    EXPECT_EQ(last_nev_refusal, c.refusal);
    treat_event_based_as_continuous = false;
    const bool read_in_records = read_bytes(c.bytes);
    EXPECT_EQ(read_in_records, c.refusal.ends_with(other_layout)) << last_nev_refusal;
  }
  treat_event_based_as_continuous = false;
}

TEST_F(NevTest, DamagedHeadersAreRefusedWithTheirReason) {
  NevSpec good;
  good.packets = {{1, 1, 1}, {2, 2, 0}};
  const std::string bytes = build_nev(good);
  recording_allocation_limit_bytes = allocation_for(2, 2 * 48 + 1000, 1);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"type", [](std::string& s) { s[3] = 'X'; },
       "it is not a NEV file: its first bytes are 4E 45 55 58 41 4C 45 56 (\"NEUXALEV\"), where a NEV file has "
       "\"NEURALEV\""},
      {"format 3.0", [](std::string& s) { s.replace(0, 8, "BREVENTS"); },
       "it is a NEV file of file format 3.0 (\"BREVENTS\", 64-bit time stamps), which is not read: only "
       "\"NEURALEV\" files (formats 2.1 to 2.3) are"},
      {"cut inside the type", [](std::string& s) { s.resize(5); }, "shorter than its 336-byte basic header"},
      {"empty", [](std::string& s) { s.clear(); }, "the file is empty"},
      {"packet size 8", [](std::string& s) { put_i32_at(s, 16, 8); }, "packet size 8"},
      {"packet size 9", [](std::string& s) { put_i32_at(s, 16, 9); }, "packet size 9"},
      {"packet size huge", [](std::string& s) { put_i32_at(s, 16, 1 << 30); }, "packet size"},
      {"negative packet size", [](std::string& s) { put_i32_at(s, 16, -104); }, "packet size"},
      {"resolution 0", [](std::string& s) { put_i32_at(s, 20, 0); }, "time-stamp resolution 0"},
      {"rate 0", [](std::string& s) { put_i32_at(s, 24, 0); }, "sampling rate 0"},
      {"negative header count", [](std::string& s) { put_i32_at(s, 332, -1); }, "extended headers"},
      {"headers beyond the file", [](std::string& s) { put_i32_at(s, 332, 1 << 26); }, "extended headers"},
      {"electrode 4097", [](std::string& s) { put_i16_at(s, 336 + 8, 4097); }, "electrode number 4097"},
      {"scale 0", [](std::string& s) { put_i16_at(s, 336 + 12, 0); }, "digitisation factor of 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = bytes;
    c.damage(bad);
    EXPECT_FALSE(read_bytes(bad));
    EXPECT_NE(last_nev_refusal.find(c.reason), std::string::npos) << last_nev_refusal;
    EXPECT_TRUE(message_contains("NEV file refused: "));
    EXPECT_EQ(n_events, 0);
    EXPECT_FALSE(voltage_data.allocated());
    clear_message_log();
  }
}

TEST_F(NevTest, CapacitiesOfTheModelAreRefusedBeforeAllocating) {
  {
    SCOPED_TRACE("more units than clusters");
    NevSpec s;
    s.electrodes.clear();
    for (int e = 1; e <= 40; ++e) {
      s.electrodes.push_back({e, 250});
      s.packets.push_back({uint32_t(e), e, 127});
    }
    EXPECT_FALSE(read(s));
    EXPECT_NE(last_nev_refusal.find("units exceed the limit of " + std::to_string(max_clusters)), std::string::npos)
        << last_nev_refusal;
  }
  {
    SCOPED_TRACE("more waveforms on a channel than time stamps");
    // 2,000,001 packets of one sample each (10 bytes).
    NevSpec s;
    s.packet_bytes = 10;
    std::string bytes = build_nev(s);
    std::string packet(10, '\0');
    put_i16_at(packet, 4, 1);
    bytes.reserve(bytes.size() + 10 * size_t(max_timestamps_utah + 1));
    for (int32_t k = 0; k <= max_timestamps_utah; ++k) bytes += packet;
    recording_allocation_limit_bytes = 64 << 20;
    EXPECT_FALSE(read_bytes(bytes));
    EXPECT_NE(last_nev_refusal.find("2000001 waveforms"), std::string::npos) << last_nev_refusal;
  }
}

TEST_F(NevTest, EveryCutOfTheFileIsRefusedOrReadWithinItsLength) {
  NevSpec s;
  s.packet_bytes = 24;  // 8 samples
  for (int k = 0; k < 12; ++k) s.packets.push_back({uint32_t(10 * k), 1 + k % 2, uint8_t(k % 3)});
  const std::string whole = build_nev(s);
  const size_t data = 336 + 32 * 3;
  // What the whole file justifies: 2 channels of 2 x 8 x 6 + 1000 samples,
  // 6 waveforms each.
  recording_allocation_limit_bytes = allocation_for(2, 2 * 8 * 6 + 1000, 6);
  for (size_t len = 0; len <= whole.size(); ++len) {
    SCOPED_TRACE(len);
    bool aborted = true;
    bool ok = read_bytes(whole.substr(0, len), &aborted);
    EXPECT_FALSE(aborted);
    if (len < data) {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(last_nev_refusal.empty());  // a cut inside the type too
    } else {
      ASSERT_TRUE(ok) << last_nev_refusal;
      EXPECT_EQ(n_events, int32_t((len - data) / 24));  // a cut last packet is not read
    }
    close_recording();
  }
}

}  // namespace
