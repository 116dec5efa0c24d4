// Spike times of a spike-only recording whose records go on more than 2^31
// ms (24.8 days) after its first: every user of the records' times in whole
// milliseconds takes them in 64 bits, so that none is negative or wrapped
// round onto another. Two recordings are built byte by byte here and read
// by the program's readers: a Neuralynx tetrode file (.ntt, one tetrode,
// spikes at one time stamp whose largest waveforms lie on other channels)
// and a spike-only Plexon file of two tetrodes (.plx, trodalness 4), whose
// spikes at one time stamp lie on both tetrodes, each tetrode numbering its
// own records. The same spikes in both (ms after the first record):
//
//   event  ms                         cluster  .ntt channel  .plx tetrode
//     1    0                          1        1             1
//     2    0                          2        3             2
//     3    3 (and 400 µs)             1        1             1
//     4    T = 2,200,000,000          1        1             1
//     5    T + 2 (and 700 µs)         2        3             2
//     6    T + 4                      1        1             1
//     7    T + 4 (and 975 µs)         2        3             2
//     8    T + U + 9 = 6,494,967,305  1        1             1
//     9    T + 2U + 11                2        3             2
//
// with U = 2^32 ms: event 8 comes U + 5 ms after cluster 1's event 6, and
// event 9 U + 2 ms after event 8, intervals that 32 bits take for 5 and 2
// ms. Every expected value below is worked out by hand from this table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../formats/plexon_fixture.h"
#include "analyses/amplitude_measures.h"
#include "analyses/correlogram_engine.h"
#include "analyses/correlogram_settings.h"
#include "analyses/event_times_plot.h"
#include "analyses/isi_height_tool.h"
#include "analyses/subcluster_correlograms.h"
#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/display_settings.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/message_log.h"
#include "core/pair_settings.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "displays/voltage_traces.h"
#include "formats/neuralynx_readers.h"
#include "formats/plexon_reader.h"
#include "numerics/number_to_text.h"
#include "persistence/value_exports.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"
#include "review/cluster_view_dialog.h"
#include "templates/cluster_refresh.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t T = 2200000000;  // ms: beyond 2^31 = 2,147,483,648
constexpr int64_t U = 4294967296;  // 2^32 ms
constexpr int64_t first_us = 1000000;  // the first record's stamp: a second into the clock

struct Spike {
  int64_t ms;
  int32_t extra_us;  // µs beyond the whole ms
  int32_t cluster;
  int32_t place;  // the .ntt's channel of the largest waveform, or the .plx's tetrode
};
const std::vector<Spike> spikes = {
    {0, 0, 1, 1},         {0, 0, 2, 3},         {3, 400, 1, 1},           {T, 0, 1, 1},
    {T + 2, 700, 2, 3},   {T + 4, 0, 1, 1},     {T + 4, 975, 2, 3},       {T + U + 9, 0, 1, 1},
    {T + 2 * U + 11, 0, 2, 3},
};

// A spike's waveform of 32 samples: a trough of 400 A/D units at sample
// 16 and a smaller rebound; scaled to 0.3 on the channels it is not
// largest on.
int16_t wave(int s, bool largest) {
  const double d = (s - 16) / 2.0, r = (s - 22) / 4.0;
  return int16_t(std::lround((-400.0 * std::exp(-d * d) + 80.0 * std::exp(-r * r)) * (largest ? 1.0 : 0.3)));
}

void put_le(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The .ntt: a 16,384-byte header, then a 304-byte record a spike: its
// stamp in µs (8 bytes), the spike channel (4), the cell (4), eight
// features (4 each), then 32 samples of the four channels, interleaved.
std::string ntt_bytes() {
  std::string b =
      "######## Neuralynx Data File Header\r\n-SamplingFrequency 32000\r\n-ADBitVolts 0.0000001 0.0000001 "
      "0.0000001 0.0000001\r\n-WaveformLength 32\r\n";
  b.resize(16384, '\0');
  for (const Spike& x : spikes) {
    std::string r(304, '\0');
    put_le(r, 0, uint64_t(first_us + x.ms * 1000 + x.extra_us), 8);
    put_le(r, 12, uint64_t(x.cluster), 4);
    for (int s = 1; s <= 32; ++s)
      for (int c = 1; c <= 4; ++c) put_le(r, size_t(48 + 8 * (s - 1) + 2 * (c - 1)), uint16_t(wave(s, c == x.place)), 2);
    b += r;
  }
  return b;
}

// The .plx: eight DSP channels in two tetrodes, 40,000 ticks a second
// (25 µs a tick); each spike a group of four blocks on its tetrode's
// channels, unit 1 on the first, the largest waveform there.
std::string plx_bytes() {
  plx_fixture::PlxFixtureFile f;
  f.trodalness = 4;
  for (int c = 1; c <= 8; ++c) f.dsp.push_back(plx_fixture::Dsp{c, 1000, 1});
  for (const Spike& x : spikes) {
    const int64_t ticks = (first_us + x.ms * 1000 + x.extra_us) / 25;
    for (int w = 0; w < 4; ++w) {
      plx_fixture::Block b;
      b.channel = 4 * (x.place == 1 ? 0 : 1) + w + 1;
      b.unit = w == 0 ? 1 : 0;
      b.ticks = ticks;
      for (int s = 1; s <= 32; ++s) b.samples.push_back(wave(s, w == 0));
      f.blocks.push_back(b);
    }
  }
  return plx_fixture::build(f);
}

// One user of the times: what it gives, as text, and what it must give.
struct Use {
  const char* user;
  std::function<std::string()> got;
  std::string expected;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

std::string bins(const CorrelogramCounts& counts) {
  std::vector<std::string> parts;
  for (int32_t k = -50; k <= 50; ++k)
    if (counts[k] != 0) parts.push_back(std::to_string(k) + ":" + std::to_string(counts[k]));
  return joined(parts);
}

// The correlogram of clusters a and b (a = b: the autocorrelogram) in
// 1-ms bins.
std::string correlogram(int32_t a, int32_t b) {
  correlogram_binwidth = 1.0f;
  CorrelogramCounts c;
  cross_correlate(a, b, c);
  return bins(c);
}

std::string isi_bins(const IsiHeightResult& r) {
  std::vector<std::string> parts;
  for (int32_t k = 1; k <= isi_height_bins; ++k)
    if (r.count[size_t(k)] != 0) parts.push_back(std::to_string(k) + ":" + std::to_string(r.count[size_t(k)]));
  return joined(parts) + " (" + std::to_string(r.x.size()) + " points)";
}

std::string fixed(double v, int decimals) {
  char s[64];
  std::snprintf(s, sizeof s, "%.*f", decimals, v);
  return s;
}

class LateRecordsTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_late_records_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    resources::register_dialog_templates();
    saved_binwidth_ = correlogram_binwidth;
    saved_range_ = time_plot_range;
    saved_quantity_ = time_plot_quantity;
    saved_views_ = {show_time_plot, show_correlograms, show_pc_display};
    time_plot_range = {0.0f, 0.0f};
    time_plot_quantity = 1;
    show_time_plot = show_correlograms = show_pc_display = false;
    treat_event_based_as_continuous = false;
    layout_for_next_read = 0;
    no_config_file = true;
  }
  void TearDown() override {
    close_recording();
    for (int32_t k = 1; k <= 4000; ++k) n_template_channels[k] = 0;
    correlogram_binwidth = saved_binwidth_;
    time_plot_range = saved_range_;
    time_plot_quantity = saved_quantity_;
    show_time_plot = saved_views_[0], show_correlograms = saved_views_[1], show_pc_display = saved_views_[2];
    for (int u : platform::open_units()) platform::close_unit(u);
    clear_message_log();
    platform::run_log_clear();
    platform::set_front_end(nullptr);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The bytes written to `name` and read as File > Open reads them; then
  // the duration as after a read, and every cluster's template.
  void open(const std::string& name, const std::string& bytes) {
    close_recording();
    for (int32_t k = 1; k <= 4000; ++k) n_template_channels[k] = 0;
    const fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    data_file_path = p.string();
    bool ok = false, failed = true;
    if (p.extension() == ".ntt") {
      recording_format = format_ntt;
      read_neuralynx_ntt_file(data_file_path, ok, failed, nullptr, 0);
      ASSERT_TRUE(ok && !failed) << last_neuralynx_refusal;
    } else {
      recording_format = format_plx;
      read_plexon_plx_file(ok, failed, nullptr, 0);
      ASSERT_TRUE(ok && !failed) << last_plx_refusal;
    }
    recording_file_path = data_file_path;
    compute_recording_duration();
    ASSERT_TRUE(make_all_templates());
    current_cluster = 1;
  }

  // View, clean and split clusters on cluster 1, one event drawn, the
  // position bar at p: the time field.
  std::string view_time_at(int32_t p) {
    std::string shown;
    responder_.expect_dialog(108, [&](platform::Dialog& d) {
      d.user_set_int(view_ids::count_bar, 1);
      d.user_set_int(view_ids::position_bar, p);
      shown = d.get_text(view_ids::event_number) + " at" + d.get_text(view_ids::event_minutes);
      d.user_press(view_ids::done);
    });
    current_cluster = 1;
    view_clean_split_clusters();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    return shown;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  float saved_binwidth_ = 0.0f;
  std::array<float, 2> saved_range_{};
  int32_t saved_quantity_ = 1;
  std::array<bool, 3> saved_views_{};
};

TEST_F(LateRecordsTimes, EveryUserTakesTheMillisecondsWhole) {
  const std::vector<Use> uses = {
      {"each event's record time stamp",
       [] {
         std::vector<std::string> v;
         for (int32_t i = 1; i <= n_events; ++i) v.push_back(std::to_string(event_record_time_stamp_ms(i)));
         return joined(v);
       },
       // T + U + 9 = 6,494,967,305; T + 2U + 11 = 10,789,934,603.
       "0 0 3 2200000000 2200000002 2200000004 2200000004 6494967305 10789934603"},
      {"the record time stamp of each event's sample on its channel",
       [] {
         std::vector<std::string> v;
         for (int32_t i = 1; i <= n_events; ++i)
           v.push_back(std::to_string(record_time_stamp_ms(event_time[i], event_channel[i])));
         return joined(v);
       },
       "0 0 3 2200000000 2200000002 2200000004 2200000004 6494967305 10789934603"},
      {"the voltage window's read-out, minutes at each event's sample",
       [] {
         std::vector<std::string> v;
         for (int32_t i = 1; i <= n_events; ++i)
           v.push_back(fixed(voltage_readout_minutes(event_time[i], event_channel[i]), 2));
         return joined(v);
       },
       // T / 60000 = 36666.667 (in single precision 36666.668, the
       // spacing there 1/256); (T + U + 9) / 60000 = 108249.45508, in
       // single precision 108249.453125 (spacing 1/128); (T + 2U + 11) /
       // 60000 = 179832.24338, in single precision 179832.25 (1/64).
       "0.00 0.00 0.00 36666.67 36666.67 36666.67 36666.67 108249.45 179832.25"},
      {"the spike amplitude-time value file of cluster 1, its times",
       [] {
         std::vector<std::string> v;
         const std::string text = sat_values_text(1);
         for (size_t at = 0; at < text.size();) {
           const size_t end = text.find("\r\n", at);
           const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
           v.push_back(line.substr(line.find_first_not_of(' '), 14 - line.find_first_not_of(' ')));
           at = end == std::string::npos ? text.size() : end + 2;
         }
         return joined(v);
       },
       "0.00 3.00 2200000000.00 2200000004.00 6494967305.00"},
      {"the spike amplitude-time value file of cluster 2, its times",
       [] {
         const std::string text = sat_values_text(2);
         const size_t last = text.rfind("\r\n", text.size() - 3);
         const std::string line = text.substr(last + 2);
         return std::to_string(std::count(text.begin(), text.end(), '\n')) + " lines, the last at" + line.substr(0, 14);
       },
       "4 lines, the last at10789934603.00"},
      {"the event-times plot of cluster 1, 640 x 480, its x pixels",
       [] {
         std::vector<TimePlotPoint> points;
         time_plot_points(PcRows{}, false, 640, 480, points);
         std::vector<std::string> v;
         for (const TimePlotPoint& q : points) v.push_back(q.shown ? std::to_string(q.x) : "-");
         return joined(v);
       },
       // The duration is the last stamp's ms in single precision over
       // 60000 (ms 10,789,934,603 -> 10,789,935,104 -> 179832.25 min):
       // D = 10,789,935,000 ms across 590 pixels from x = 40. T:
       // 40 + trunc(2.2e9 x 590 / D) = 40 + 120; T + 4 the same;
       // T + U + 9: 40 + trunc(355.149) = 395.
       "40 40 160 160 395"},
      {"the ISI-height tool within cluster 1, pairs per 2-ms bin",
       [] {
         IsiHeightResult r;
         isi_height_within_unit(1, r);
         return isi_bins(r);
       },
       // Intervals 3 (bin 1), T - 3, 4 (bin 2), U + 5: not 5 ms.
       "1:1 2:1 (2 points)"},
      {"the ISI-height tool from cluster 1 to 2, partners per bin",
       [] {
         IsiHeightResult r;
         isi_height_cross_unit(1, 2, r);
         return isi_bins(r);
       },
       // Event 4 (T) finds event 5 two ms later: bin 1. Events 1 and 6
       // find a spike at their own ms (no bin), event 3 none within 100 ms,
       // event 8 none: event 9 lies U + 2 ms later.
       "1:1 (1 points)"},
      {"the amplitude measures, cluster 1's intervals within 10 ms",
       [] {
         platform::run_log_clear();
         float r = 0.0f;
         isi_height_r_value(1, r);
         for (const std::string& l : platform::run_log_lines())
           if (const size_t at = l.find("percent within 10 msecs="); at != std::string::npos)
             return fixed(std::stod(l.substr(at + 24)), 1) + " %";
         return std::string("no line");
       },
       // Of its 5 events' 4 intervals, 3 and 4 ms: 2 of 5 events.
       "40.0 %"},
      {"the cross-correlogram of clusters 1 and 2, 1-ms bins", [] { return correlogram(1, 2); },
       // 2's spike minus 1's: 0 - 0, 0 - 3, T+2 - T, T+4 - T, T+2 - (T+4),
       // T+4 - (T+4); bin of d: trunc(|d| + 0.5), signed.
       "-3:1 -2:1 0:2 2:1 4:1"},
      {"the autocorrelogram of cluster 1, 1-ms bins", [] { return correlogram(1, 1); },
       "-4:1 -3:1 3:1 4:1"},
      {"the subcluster correlogram of labels 1 and 2 in cluster 1",
       [] {
         // Labels: event 1 (0) and 4 (T) 1; 3 (3), 6 (T + 4), 8 (T + U + 9) 2.
         for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = 0;
         sub_cluster_assignments[1] = sub_cluster_assignments[4] = 1;
         sub_cluster_assignments[3] = sub_cluster_assignments[6] = sub_cluster_assignments[8] = 2;
         correlogram_binwidth = 1.0f;
         current_cluster = 1;
         CorrelogramCounts c;
         cross_correlate_subcluster_time_stamps(1, 2, c);
         for (int32_t i = 1; i <= n_events; ++i) sub_cluster_assignments[i] = 0;
         return bins(c);
       },
       "3:1 4:1"},
      {"View's time field at cluster 1's third and last event",
       [this] { return view_time_at(600) + " / " + view_time_at(1000); },
       // One event drawn: the bar at 600 draws the third of cluster 1's 5
       // (trunc(599 x 4 / 999) + 1 = 3), event 4 at T, 36666.668 minutes
       // (to three decimals, in 8 characters); the bar at 1000 the last,
       // event 8, 108249.453.
       "       4 at36666.67 /        8 at108249.5"},
  };
  struct Recording {
    const char* name;
    std::string bytes;
    std::vector<int32_t> channels;  // of the events, as the file lays them out
  };
  const Recording recordings[] = {
      {"late.ntt", ntt_bytes(), {1, 3, 1, 1, 3, 1, 3, 1, 3}},
      {"late.plx", plx_bytes(), {1, 5, 1, 1, 5, 1, 5, 1, 5}},
  };
  for (const Recording& rec : recordings) {
    SCOPED_TRACE(rec.name);
    open(rec.name, rec.bytes);
    if (HasFatalFailure()) return;
    // The recording as the table describes it.
    ASSERT_EQ(n_events, int32_t(spikes.size()));
    for (int32_t i = 1; i <= n_events; ++i) {
      ASSERT_EQ(event_cluster[i], spikes[size_t(i - 1)].cluster) << "event " << i;
      ASSERT_EQ(event_channel[i], rec.channels[size_t(i - 1)]) << "event " << i;
    }
    ASSERT_TRUE(event_times_from_time_stamps());
    for (const Use& u : uses) EXPECT_EQ(u.got(), u.expected) << u.user;
  }
}

}  // namespace
