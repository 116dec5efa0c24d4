// Plexon .plx reader: the layout's fields, the voltage scales, the two
// layouts of event-based files, units turned into clusters, continuous
// files, tetrode files, the refusals of damaged files and reads of mutated
// and cut files within what their length justifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "app/close_recording.h"
#include "clustering/cluster_edits.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "formats/plexon_blocks.h"
#include "formats/plexon_layout.h"
#include "formats/plexon_reader.h"
#include "numerics/sinc_interpolation.h"
#include "plexon_fixture.h"
#include "platform/headless/headless.h"
#include "templates/template_builds.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace plx_fixture;

namespace {

// Answers every question as a user pressing the default button would.
class AnyAnswer : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest& r) override {
    int buttons = r.flags & 0xF;
    return buttons == 4 ? platform::answer_no : platform::answer_ok;
  }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.close(2); }
};

std::string identity_cfg(int channels) {
  std::string s = "fixture\n";
  for (int c = 1; c <= channels; ++c) s += std::to_string(c) + " " + std::to_string(c) + " 0 " + std::to_string(50 * c) + "\n";
  return s;
}

class PlexonReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_plx_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    recording_format = format_plx;
    treat_event_based_as_continuous = false;
  }
  void TearDown() override {
    close_recording();
    treat_event_based_as_continuous = false;
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  // Reads the file with an electrode configuration beside it (none when
  // cfg is empty); true when the recording is in memory.
  bool read(const std::string& bytes, const std::string& cfg = identity_cfg(4), const std::string& name = "f") {
    close_recording();
    data_file_path = write(name + ".plx", bytes);
    if (!cfg.empty()) write(name + ".cfg", cfg);
    recording_format = format_plx;
    bool ok = false, failed = false;
    read_plexon_plx_file(ok, failed, nullptr, 0);
    return ok && !failed && !(electrode_type != 4 && no_config_file) && n_samples > 0;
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
  // Whether `expected` are whole lines of the log, in this order (other
  // lines may come between them).
  static ::testing::AssertionResult in_order(const std::vector<std::string>& log,
                                             const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& e : expected) {
      while (at < log.size() && log[at] != e) ++at;
      if (at == log.size()) {
        std::string all;
        for (const auto& l : log) all += "\n  " + l;
        return ::testing::AssertionFailure() << "\"" << e << "\" missing or out of order in:" << all;
      }
      ++at;
    }
    return ::testing::AssertionSuccess();
  }
  // Whether `expected` are lines of the Messages one after another, the
  // first of them the only line that says something is left out.
  static ::testing::AssertionResult said_once_on_lines(const std::vector<std::string>& log,
                                                       const std::vector<std::string>& expected) {
    std::vector<size_t> left_out;
    for (size_t k = 0; k < log.size(); ++k)
      if (log[k].find("left out") != std::string::npos) left_out.push_back(k);
    if (left_out.size() != 1) return ::testing::AssertionFailure() << left_out.size() << " lines say \"left out\"";
    const size_t at = left_out[0];
    for (size_t j = 0; j < expected.size(); ++j)
      if (at + j >= log.size() || log[at + j] != expected[j])
        return ::testing::AssertionFailure() << "line " << j + 1 << " is \""
                                             << (at + j < log.size() ? log[at + j] : std::string()) << "\", not \""
                                             << expected[j] << "\"";
    return ::testing::AssertionSuccess();
  }
  static std::vector<std::string> messages() {
    std::vector<std::string> m;
    for (int k = 1; k <= n_message_lines; ++k) m.push_back(message_line_trimmed(k));
    return m;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

PlxFixtureFile event_based(int channels) {
  PlxFixtureFile sp;
  for (int c = 1; c <= channels; ++c) sp.dsp.push_back(Dsp{c, 1000, 0});
  return sp;
}

Block waveform(int32_t channel, int32_t unit, int64_t ticks, int n = 32, int16_t first = 1) {
  Block b;
  b.type = 1;
  b.channel = channel;
  b.unit = unit;
  b.ticks = ticks;
  b.samples = ramp(n, first);
  return b;
}

// ------------------------------------------------------------------ layout

TEST(PlexonLayout, TimeStampsBlockSizesAndCountTableEntries) {
  struct Case {
    int32_t upper;
    uint32_t lower;
    int64_t ticks;
  };
  for (const Case& c : {Case{1, 0, 4294967296LL}, Case{-1, 0, -4294967296LL}, Case{0, 7, 7}, Case{-1, 5, -4294967291LL}}) {
    PlxBlockHeader h;
    h.upper = c.upper;
    h.lower = c.lower;
    EXPECT_EQ(h.timestamp(), c.ticks);
    PlxBlockHeader back;
    set_plx_block_timestamp(back, c.ticks);
    EXPECT_EQ(back.upper, c.upper);
    EXPECT_EQ(back.lower, c.lower);
  }
  PlxBlockHeader empty;
  empty.n_waveforms = 0;
  empty.n_samples = 50;
  EXPECT_EQ(empty.block_bytes(), 16);  // no waveform: no samples whatever the count says
  empty.n_waveforms = 1;
  EXPECT_EQ(empty.block_bytes(), 116);
  // Channel-major, as the acquisition systems write them (channel c, unit
  // u at entry 5c + u): channel 1 unit 0 at byte 276, unit 1 at 280.
  EXPECT_EQ(plx_count_offset(plx_timestamp_counts_offset, 1, 0), 276);
  EXPECT_EQ(plx_count_offset(plx_timestamp_counts_offset, 1, 1), 280);
  EXPECT_EQ(plx_count_offset(plx_timestamp_counts_offset, 129, 4), 256 + 4 * 649);
  EXPECT_EQ(plx_count_offset(plx_waveform_counts_offset, 8, 0), 2856 + 160);
  EXPECT_EQ(plx_count_offset(plx_timestamp_counts_offset, 130, 0), -1);
  EXPECT_EQ(plx_count_offset(plx_timestamp_counts_offset, 1, 5), -1);
  EXPECT_EQ(plx_signal_name(7), "sig   7");
  EXPECT_EQ(plx_position_comment(-50, 250), "XPOS= -50  YPOS= 250");
}

TEST(PlexonLayout, VoltageScalesByVersion) {
  struct Case {
    bool slow;
    int32_t version, gain, preamp, magnitude, bits;
    double uv;
  };
  for (const Case& c : std::vector<Case>{
           {true, 101, 1, 0, 0, 0, 2.44140625},         // 5000 / 2,048,000 mV
           {true, 105, 1000, 1, 5000, 12, 2.44140625},  // 5000 / (1000 x 0.5 x 1 x 4096)
           {true, 102, 1000, 2, 0, 0, 1.220703125},
           {true, 106, 1000, 1, 2500, 16, 0.0762939453125},
           {true, 105, 0, 1, 5000, 12, 0.0},            // a zero gain gives no scale, not a division by zero
           {true, 105, 1000, 1, 5000, 32, 0.0},         // 2^32 counts as 0
           {false, 101, 1, 0, 0, 0, 1.46484375},
           {false, 100, 2, 0, 0, 0, 0.732421875},
           {false, 105, 1000, 1, 3000, 12, 1.46484375},
           {false, 103, 1000, 0, 3000, 12, 0.00146484375},  // no preamplifier field: 500 in its place
           {false, 105, 1000, 0, 3000, 12, 0.0},
       }) {
    float uv = c.slow ? plx_slow_scale_uv(c.version, c.gain, c.preamp, c.magnitude, c.bits)
                      : plx_spike_scale_uv(c.version, c.gain, c.preamp, c.magnitude, c.bits);
    EXPECT_NEAR(uv, c.uv, 1e-6 * c.uv) << c.slow << " v" << c.version << " gain " << c.gain;
  }
}

// ------------------------------------------------------------------ event-based files

TEST_F(PlexonReaderTest, EventBasedWaveformsInSlotsOfTwiceTheirLength) {
  PlxFixtureFile sp = event_based(3);
  sp.waveform_freq = 40000;
  for (int k = 0; k < 4; ++k) sp.blocks.push_back(waveform(1, 1, 40000 + 400 * k, 32, int16_t(10 * k)));
  sp.blocks.push_back(waveform(2, 0, 50000, 32, 500));  // unsorted: stored, no event
  ASSERT_TRUE(read(build(sp), identity_cfg(3))) << last_plx_refusal;
  EXPECT_FALSE(continuous_recording);
  EXPECT_EQ(electrode_type, 10);
  EXPECT_EQ(sampling_frequency, 40000);
  EXPECT_EQ(samples_per_event, 32);
  // Waveform k of channel 1 fills 100 + 64 (k - 1) .. + 31; its event lies
  // at the slot start + 16.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(voltage_data(100 + 64 * k, 1), 10 * k) << k;
    EXPECT_EQ(voltage_data(131 + 64 * k, 1), 10 * k + 31) << k;
    EXPECT_EQ(voltage_data(132 + 64 * k, 1), 0) << k;
  }
  ASSERT_EQ(n_events, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(event_time[k + 1], 116 + 64 * k);
    EXPECT_EQ(event_channel[k + 1], 1);
    EXPECT_EQ(event_cluster[k + 1], 1);
  }
  EXPECT_EQ(voltage_data(100, 2), 500);
  EXPECT_EQ(n_samples, 424);  // 292 + 32 + 100 with the fourth waveform
  // The scan's estimate is the sample just after the last slot's waveform,
  // 292 + 32, and the record holds it with a margin of 10000 samples.
  EXPECT_TRUE(run_log_has("Finished scanning event file 324"));
  EXPECT_EQ(max_vd_samples, 324 + 10000);
  EXPECT_EQ(n_channel_timestamps[1], 4);
  EXPECT_EQ(n_channel_timestamps[2], 1);
  EXPECT_EQ(timestamp_offset, 1000000);  // 40000 ticks at 40 kHz
  EXPECT_EQ(timestamp_map(2, 1), 10000);
  EXPECT_EQ(timestamp_map(1, 2), 250000);
  EXPECT_EQ(n_clusters, 1);
  EXPECT_TRUE(has_message("There is one cluster in the file"));
  // The cluster's template is the mean of its four waveforms, on channel 1
  // only: channel 2's unsorted waveform in the same slot is not its own.
  const int32_t centre_point = 1 - template_window_first_offset();
  ASSERT_TRUE(cluster_templates.slot_present(1));
  EXPECT_EQ(cluster_templates(1, 1, centre_point), (16.0f + 26.0f + 36.0f + 46.0f) / 4.0f);
  EXPECT_EQ(cluster_templates(1, 2, centre_point), 0.0f);
  EXPECT_EQ(n_template_channels[1], 1);
  EXPECT_EQ(template_channels(1, 1), 1);
  EXPECT_EQ(cluster_position[1].x, float(channel_xy[1].x));
  EXPECT_EQ(cluster_position[1].y, float(channel_xy[1].y));
}

// Every waveform lies within the record, with the 100 samples after it:
// n_samples is the largest start + S + 100. With 32-sample waveforms in
// slots of 64, a column of 3 records ends at 228 + 31 (its event at 244),
// and of 6 (a tetrode's groups too) at 420 + 31: a count after which the
// rule "start + S + 100 whenever a start lies beyond n_samples" would have
// stopped at 232 and 424, short of the last waveform and its event.
TEST_F(PlexonReaderTest, TheLastWaveformOfAColumnLiesWithinTheRecord) {
  struct Case {
    bool tetrode;
    int records;
    int32_t n_samples;
  };
  for (const Case& c : {Case{false, 3, 228 + 132}, Case{false, 4, 292 + 132}, Case{true, 6, 420 + 132}}) {
    SCOPED_TRACE(std::to_string(c.records) + (c.tetrode ? " groups" : " waveforms"));
    PlxFixtureFile sp = event_based(c.tetrode ? 4 : 3);
    if (c.tetrode) sp.trodalness = 4;
    for (int k = 0; k < c.records; ++k)
      for (int w = 0; w < (c.tetrode ? 4 : 1); ++w)
        sp.blocks.push_back(waveform(1 + w, w == 0 ? 1 : 0, 40000 + 400 * k, 32, int16_t(10 * k)));
    ASSERT_TRUE(read(build(sp), c.tetrode ? "" : identity_cfg(3))) << last_plx_refusal;
    EXPECT_EQ(n_samples, c.n_samples);
    const int64_t last = 100 + 64 * (c.records - 1);
    EXPECT_EQ(voltage_data(last + 31, 1), 10 * (c.records - 1) + 31);
    ASSERT_EQ(n_events, c.records);
    EXPECT_EQ(event_time[n_events], last + 16);
    for (int32_t i = 1; i <= n_events; ++i) EXPECT_LE(event_time[i] + 16 + 100, n_samples) << i;
  }
}

// The project's own spike-only file (three DSP channels that never share a
// time stamp, one spike a cluster), read with four sites 50 µm apart.
// Merging cluster 3 (channel 1) with cluster 4 (channel 2) builds the
// template on the reference event's channel only (the list's second event,
// cluster 3's spike on channel 1): channel 1 keeps cluster 3's spike
// (-373..77 A/D units), every other channel is 0, and channel 1 is the
// only template channel. (Before,
// channel 2 took cluster 4's spike and was a template channel too; earlier
// still, channel 1's template was the mean of cluster 3's spike and the
// spike of another time that channel 1 holds at cluster 4's position,
// -330..68.)
TEST_F(PlexonReaderTest, MergedClustersOfTwoChannelsKeepEachChannelsOwnTemplate) {
  std::ifstream in(fs::path(BW_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "plexon_reader" / "event_based.plx",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(read(bytes, identity_cfg(4), "event_based")) << last_plx_refusal;
  ASSERT_EQ(n_clusters, 9);
  int32_t of3 = 0, of4 = 0;
  for (int32_t i = 1; i <= n_events; ++i) {
    if (event_cluster[i] == 3) of3 = i;
    if (event_cluster[i] == 4) of4 = i;
  }
  ASSERT_EQ(event_channel[of3], 1);
  ASSERT_EQ(event_channel[of4], 2);
  ASSERT_LT(of4, of3) << "cluster 3's spike is the merged list's second, its reference event";
  merge_clusters(3, 4);
  ASSERT_EQ(event_cluster[of3], 3);
  ASSERT_EQ(event_cluster[of4], 3);
  // Channel 1's template: the samples of cluster 3's spike's own record
  // (the realignment leaves it on a whole-sample step).
  const int32_t lo = template_window_first_offset();
  ASSERT_EQ(int32_t(std::trunc(float(interpolation_depth) * event_time_offset[of3])), 0) << "a whole-sample step";
  float lowest = 0.0f, highest = 0.0f;
  for (int32_t p = 1; p <= n_template_points; ++p) {
    EXPECT_EQ(cluster_templates(3, 1, p), float(voltage_data(event_time[of3] + lo + p - 1, 1))) << "point " << p;
    lowest = std::min(lowest, cluster_templates(3, 1, p));
    highest = std::max(highest, cluster_templates(3, 1, p));
  }
  EXPECT_EQ(lowest, -373.0f);
  EXPECT_EQ(highest, 77.0f);
  for (int32_t c : {2, 3, 4})
    for (int32_t p = 1; p <= n_template_points; ++p) EXPECT_EQ(cluster_templates(3, c, p), 0.0f) << c << " " << p;
  ASSERT_EQ(n_template_channels[3], 1);
  EXPECT_EQ(template_channels(3, 1), 1);
}

TEST_F(PlexonReaderTest, UnitsBecomeClustersChannelByChannelWithoutEmptyOnes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> channel_unit;  // blocks in file order
    std::vector<int> clusters;                      // expected cluster of each event
    int n_clusters;
    bool deleting_2;
  };
  for (const Case& c : std::vector<Case>{
           {"units 1 and 3: cluster 2 is empty and goes", {{1, 1}, {1, 3}, {1, 1}}, {1, 2, 1}, 2, true},
           {"highest units 2, 0, 1", {{3, 1}, {1, 2}, {1, 1}}, {3, 2, 1}, 3, false},
           {"a unit the header does not announce", {{2, 4}, {1, 1}}, {2, 1}, 2, true},
       }) {
    PlxFixtureFile sp = event_based(3);
    sp.dsp[0].units = 20;  // the header's counts are not trusted
    int64_t t = 1000;
    for (auto [ch, u] : c.channel_unit) sp.blocks.push_back(waveform(ch, u, t += 1000));
    platform::run_log_clear();
    ASSERT_TRUE(read(build(sp), identity_cfg(3))) << c.what;
    ASSERT_EQ(n_events, int32_t(c.clusters.size())) << c.what;
    for (size_t i = 0; i < c.clusters.size(); ++i) EXPECT_EQ(event_cluster[int64_t(i) + 1], c.clusters[i]) << c.what;
    EXPECT_EQ(n_clusters, c.n_clusters) << c.what;
    EXPECT_EQ(run_log_has("deleting cluster 2"), c.deleting_2) << c.what;
  }
}

TEST_F(PlexonReaderTest, WaveformFrequencyZeroLaysOutAtTheTimeStampRate) {
  PlxFixtureFile sp = event_based(2);
  sp.waveform_freq = 0;
  sp.blocks = {waveform(1, 1, 40000, 32, 7), waveform(1, 1, 80000, 32, 9), waveform(2, 1, 60000, 32, 11)};
  treat_event_based_as_continuous = true;
  ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
  EXPECT_TRUE(has_message("Using A/D Frequency as Waveform Frequency"));
  EXPECT_EQ(sampling_frequency, 40000);
  // At their times, not all at sample 0.
  EXPECT_EQ(voltage_data(40000, 1), 7);
  EXPECT_EQ(voltage_data(80000, 1), 9);
  EXPECT_EQ(voltage_data(60000, 2), 11);
  EXPECT_EQ(event_time[1], 40016);
  EXPECT_EQ(timestamp_map(1, 1), 0);
  EXPECT_EQ(timestamp_map(2, 1), 1000000);
  EXPECT_EQ(timestamp_map(1, 2), 500000);
  EXPECT_TRUE(waveforms_at_their_times);
}

// Waveforms laid out at their times lie at their time stamps in samples;
// the voltage record holds at most 2,147,463,647 samples per channel. A
// file whose waveforms lie beyond that (at 40 kHz, past 14.9 hours of
// clock) is refused, saying how many samples it would need and how it can
// be read: with the preference off, the same file reads every waveform,
// one after another. One waveform beyond the limit is enough: it would be
// left out without a word in the Messages.
TEST_F(PlexonReaderTest, WaveformsAtTheirTimesBeyondTheRecordsLimitRefuseTheReadSayingHowToReadIt) {
  struct Case {
    const char* what;
    std::vector<int64_t> ticks;
    int64_t needed, beyond;  // 0: read
  };
  const int64_t far = 3000000000;  // 75,000 s at 40 kHz
  for (const Case& c : {Case{"all near", {40000, 80000}, 0, 0}, Case{"one far", {40000, far}, far + 132, 1},
                        Case{"all far", {far, far + 400, far + 2 * 4294967296LL}, far + 2 * 4294967296LL + 132, 3},
                        Case{"one sample beyond the limit", {2147463647 - 131}, 2147463647 + 1, 1}}) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp = event_based(2);
    for (int64_t t : c.ticks) sp.blocks.push_back(waveform(1, 1, t, 32, 7));
    treat_event_based_as_continuous = true;
    clear_message_log();
    const bool read_at_their_times = read(build(sp), identity_cfg(2));
    if (c.needed == 0) {
      EXPECT_TRUE(read_at_their_times) << last_plx_refusal;
      EXPECT_EQ(n_events, int32_t(c.ticks.size()));
      EXPECT_EQ(last_plx_refusal, "");
      continue;
    }
    EXPECT_FALSE(read_at_their_times);
    const std::string why = "its " + std::to_string(c.needed) +
                            " samples per channel exceed the voltage record's limit (" + std::to_string(c.beyond) +
                            " of its waveform records lie beyond it at their times): read it with the preference "
                            "\"treat event based recording as continuous\" off, which lays its waveforms out one "
                            "after another";
    EXPECT_EQ(last_plx_refusal, why);
    std::string said;
    for (const std::string& m : messages()) said += m + " ";
    EXPECT_NE(said.find("Error reading Plexon data file Plexon file refused: " + why), std::string::npos) << said;
    EXPECT_EQ(said.find("spike waveforms read"), std::string::npos) << said;
    EXPECT_EQ(n_events, 0);
    EXPECT_FALSE(voltage_data.allocated());

    treat_event_based_as_continuous = false;
    ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
    EXPECT_EQ(n_events, int32_t(c.ticks.size()));
    EXPECT_EQ(timestamp_map(int64_t(c.ticks.size()), 1), (c.ticks.back() - c.ticks.front()) * 25);
  }
}

// The header's LastTimeStamp in the Messages: right-justified in 10
// characters, and whole when it has more digits (a clock past 2.8 hours at
// 1 MHz), never a field of asterisks.
TEST_F(PlexonReaderTest, TheLastTimeStampIsSaidWhole) {
  struct Case {
    double last;
    const char* line;
  };
  for (const Case& c : {Case{0.0, " LastTimeStamp          0"}, Case{1234.0, " LastTimeStamp       1234"},
                        Case{9999999999.0, " LastTimeStamp 9999999999"},
                        Case{10000000000.0, " LastTimeStamp 10000000000"},
                        Case{2000014287365.0, " LastTimeStamp 2000014287365"},
                        Case{1698932411259371.0, " LastTimeStamp 1698932411259371"}}) {
    SCOPED_TRACE(c.line);
    PlxFixtureFile sp = event_based(2);
    sp.last_timestamp = c.last;
    sp.blocks.push_back(waveform(1, 1, 40000));
    clear_message_log();
    ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
    const std::vector<std::string> m = messages();
    EXPECT_NE(std::find(m.begin(), m.end(), c.line), m.end());
    for (const std::string& l : m) EXPECT_EQ(l.find('*'), std::string::npos) << l;
  }
}

TEST_F(PlexonReaderTest, BlocksThatCannotBePlacedAreDroppedAndCounted) {
  PlxFixtureFile sp = event_based(2);
  Block negative = waveform(1, 1, 0);
  negative.ticks = -4294967296LL + 100;  // upper field 0xFFFF
  const Block event = event_block(1, 77);  // a strobe value, not a unit
  Block two = waveform(1, 1, 3000);
  two.n_waveforms = 2;
  two.n_samples = 32;
  two.samples.resize(64);
  Block strange = waveform(1, 1, 4000);
  strange.type = 9;
  sp.blocks = {waveform(1, 1, 1000), negative, event, waveform(3, 1, 2000), two, strange, waveform(2, 2, 5000)};
  ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
  ASSERT_EQ(n_events, 2);  // the first and the last block only
  EXPECT_EQ(event_channel[1], 1);
  EXPECT_EQ(event_channel[2], 2);
  EXPECT_TRUE(run_log_has("Plexon blocks dropped: 1 with negative time stamps"));
  EXPECT_TRUE(run_log_has("Plexon blocks dropped: 1 on channels that are not read"));
  EXPECT_TRUE(run_log_has("Plexon blocks dropped: 1 of spike type without exactly one waveform"));
  EXPECT_TRUE(run_log_has("Plexon blocks dropped: 1 of unknown types"));
}

// What the reader of an event-based file says, in order: the electrode
// type, the scan, the blocks on channels it cannot place, the counts of
// blocks read, estimated and of each type, then the clusters as stacked in
// the file (empty unit numbers included) before the empty ones go.
TEST_F(PlexonReaderTest, EventBasedReadReportsItsBlocksAndClusters) {
  PlxFixtureFile sp = event_based(3);
  const Block event = event_block(1);
  sp.blocks = {waveform(1, 1, 1000), event,          waveform(0, 2, 2000), waveform(257, 0, 3000),
               waveform(5, 1, 4000), waveform(1, 3, 5000), waveform(3, 2, 6000)};
  ASSERT_TRUE(read(build(sp), identity_cfg(3))) << last_plx_refusal;
  // The scan's estimate: channel 1's first waveform starts at 100 and
  // makes it 100 + 32 = 132; its second starts at 164, beyond 132, and
  // makes it 164 + 32 = 196; channel 3's first, at 100, leaves it. Three
  // blocks taken; 496 bytes of blocks, the first taken 80 long.
  EXPECT_TRUE(in_order(platform::run_log_lines(),
                       {"Data trodalness 1= 1", "Electrode type = 10", "Finished scanning event file 196",
                        "Reading non-tetrode event based data", "Unparsed records with channel and unit #s = 0 2",
                        "Unparsed records with channel and unit #s = 5 1",
                        "Plexon blocks dropped: 3 on channels that are not read", "n_blocks in file = 3 6",
                        "Types of block= 6 1 0"}));
  EXPECT_FALSE(run_log_has("Unparsed records with channel and unit #s = 257"));
  // Highest units 3 and 2 of channels 1 and 3: five clusters in the file,
  // three with events.
  EXPECT_TRUE(in_order(messages(), {"       3 spike waveforms read", "   5 clusters in file",
                                    "Calculating templates ...", "There are    3 clusters in the file"}));
  EXPECT_EQ(n_clusters, 3);
}

// A damaged file that puts every block on a channel the reader cannot
// place says so for the first blocks and counts the rest.
TEST_F(PlexonReaderTest, UnparsedRecordsOfADamagedFileAreCounted) {
  PlxFixtureFile sp = event_based(2);
  sp.blocks.push_back(waveform(1, 1, 500));
  for (int k = 0; k < 23; ++k) sp.blocks.push_back(waveform(0, 1, 1000 + k));
  ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
  int64_t lines = 0;
  for (const auto& l : platform::run_log_lines()) lines += l == "Unparsed records with channel and unit #s = 0 1";
  EXPECT_EQ(lines, 20);
  EXPECT_TRUE(run_log_has("... and 3 more unparsed records"));
}

// ------------------------------------------------------------------ tetrode files

// A group of four whose waveform counts differ ends the reading before
// its first block: no block of it is read. A record on a channel beyond
// the channel tables ends the first pass (its line names the group as the
// file holds it, by the first check it fails) but not the read: the read
// writes the record's line, skips it and goes on; it counts in its group
// of four, and a group whose first record it was has no place for the
// other three.
TEST_F(PlexonReaderTest, TetrodeGroupsThatCannotBeGroupedAndRecordsBeyondTheChannelTables) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> second_group;  // channel, waveform count
    std::vector<std::string> lines;
    int64_t tetrode_1_records, tetrode_2_records;
    std::vector<int> tetrode_2_slot;  // channels 5..8 at sample 100
  };
  // Group 1 on channels 1..4, the group below, then a good group of
  // tetrode 1. Blocks of 32 samples (80 bytes), the one of two waveforms
  // 144: 1024 bytes of blocks.
  const std::vector<Case> cases = {
      {"counts 1 1 2 1",
       {{5, 1}, {6, 1}, {7, 2}, {8, 1}},
       {"Electrode type = 4", "Error, records not grouped in blocks of 4 1 1 2 1",
        "Finished scanning event-based recording file 132", "n_blocks in file = 5 12"},
       1, 0, {0, 0, 0, 0}},
      {"first channel 5000",
       {{5000, 1}, {6, 1}, {7, 1}, {8, 1}},
       {"Electrode type = 4", "? bad records with these unit and channel #s 5000 6 7 8 1",
        "Finished scanning event-based recording file 132", "Unparsed data record with unit and channel #s = 3 5000",
        "Plexon blocks dropped: 1 on channels that are not read",
        "Plexon blocks dropped: 3 in tetrode groups whose first record was not read", "n_blocks in file = 12 12"},
       2, 0, {0, 0, 0, 0}},
      {"third channel 5000",
       {{5, 1}, {6, 1}, {5000, 1}, {8, 1}},
       {"Different tetrode values in same block 5 6 5000 8 2 2 1250 2",
        "Finished scanning event-based recording file 132", "Unparsed data record with unit and channel #s = 3 5000",
        "Plexon blocks dropped: 1 on channels that are not read", "n_blocks in file = 12 12"},
       2, 1, {5, 6, 0, 8}},
      // A group whose first block holds no waveform and the others one:
      // 16 + 3 x 80 bytes.
      {"counts 0 1 1 1",
       {{5, 0}, {6, 1}, {7, 1}, {8, 1}},
       {"Error, records not grouped in blocks of 4 0 1 1 1", "Finished scanning event-based recording file 132",
        "n_blocks in file = 5 11"},
       1, 0, {0, 0, 0, 0}},
      {"counts differ beside channel 5000",
       {{5, 1}, {6, 1}, {5000, 1}, {8, 2}},
       {"Error, records not grouped in blocks of 4 1 1 1 2", "Finished scanning event-based recording file 132",
        "n_blocks in file = 5 12"},
       1, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp = event_based(8);
    sp.trodalness = 4;
    for (int w = 1; w <= 4; ++w) sp.blocks.push_back(waveform(w, 1, 1000, 32, int16_t(10 * w)));
    for (auto [channel, count] : c.second_group) {
      Block b = waveform(channel, 3, 2000, 32, int16_t(channel % 1000));
      b.n_waveforms = count;
      b.n_samples = 32;
      b.samples = ramp(32 * count, int16_t(channel % 1000));
      sp.blocks.push_back(b);
    }
    for (int w = 1; w <= 4; ++w) sp.blocks.push_back(waveform(w, 2, 3000, 32, int16_t(100 * w)));
    platform::run_log_clear();
    ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
    EXPECT_TRUE(in_order(platform::run_log_lines(), c.lines));
    EXPECT_FALSE(run_log_has("Plexon file:"));
    EXPECT_EQ(n_tetrode_timestamps[1], c.tetrode_1_records);
    EXPECT_EQ(n_tetrode_timestamps[2], c.tetrode_2_records);
    for (int w = 1; w <= 4; ++w) EXPECT_EQ(voltage_data(100, w), 10 * w) << w;
    // The group read after the record beyond the tables: tetrode 1's
    // second, at 100 + 64.
    for (int w = 1; w <= 4; ++w) EXPECT_EQ(voltage_data(164, w), c.tetrode_1_records == 2 ? 100 * w : 0) << w;
    // Channels 5..8 hold the records of tetrode 2's group that were placed.
    for (int w = 5; w <= 8; ++w) EXPECT_EQ(voltage_data(100, w), c.tetrode_2_slot[size_t(w - 5)]) << w;
  }
}

// The scan counts a tetrode group only once all four of its blocks pass
// its checks. Tetrode 1 holds one good group (slot 1 at 100, so the
// estimate is 100 + 32 = 132); the next group, also on tetrode 1, fails on
// a later block. Counted from its first block it would take slot 2 at
// 100 + 64 = 164 and raise the estimate to 164 + 32 = 196; not counted, the
// estimate stays 132.
TEST_F(PlexonReaderTest, TheScanCountsATetrodeGroupOnlyWhenAllFourBlocksPass) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> second_group;  // channel, waveform count
    const char* line;
  };
  const std::vector<Case> cases = {
      {"counts 1 1 2 1", {{1, 1}, {2, 1}, {3, 2}, {4, 1}}, "Error, records not grouped in blocks of 4 1 1 2 1"},
      {"channel 7 of tetrode 2", {{1, 1}, {2, 1}, {7, 1}, {4, 1}},
       "Different tetrode values in same block 1 2 7 4 1 1 2 1"},
      {"channel 5000", {{1, 1}, {2, 1}, {3, 1}, {5000, 1}},
       "Different tetrode values in same block 1 2 3 5000 1 1 1 1250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp = event_based(8);
    sp.trodalness = 4;
    for (int w = 1; w <= 4; ++w) sp.blocks.push_back(waveform(w, 1, 1000));
    for (auto [channel, count] : c.second_group) {
      Block b = waveform(channel, 2, 2000);
      b.n_waveforms = count;
      b.n_samples = 32;
      b.samples = ramp(32 * count, 1);
      sp.blocks.push_back(b);
    }
    platform::run_log_clear();
    ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
    EXPECT_TRUE(in_order(platform::run_log_lines(), {c.line, "Finished scanning event-based recording file 132"}));
    EXPECT_FALSE(run_log_has("Finished scanning event-based recording file 196"));
  }
}

// Past the record beyond the channel tables the first pass has not sized
// the voltage record: the scan's estimate is the first group's 100 + 32 =
// 132, so the record holds 10132 samples. The read takes the groups whose
// slot with the 100 samples after it fits: slot k starts at 100 + 64 (k - 1)
// and needs start + 132 <= 10132, so k <= 155. It then ends with its "max
// exceeded" lines; every event lies within the record.
TEST_F(PlexonReaderTest, GroupsBeyondTheRecordsMarginAreLost) {
  PlxFixtureFile sp = event_based(8);
  sp.trodalness = 4;
  auto group = [&sp](int first_channel, int64_t ticks) {
    for (int w = 0; w < 4; ++w) sp.blocks.push_back(waveform(first_channel + w, w == 0 ? 1 : 0, ticks, 32, 5));
  };
  group(1, 1000);
  sp.blocks.push_back(waveform(5000, 1, 1500));
  for (int w = 6; w <= 8; ++w) sp.blocks.push_back(waveform(w, 0, 1500));
  for (int k = 0; k < 200; ++k) group(1, 2000 + 100 * k);
  ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
  EXPECT_EQ(max_vd_samples, 132 + 10000);
  EXPECT_EQ(n_tetrode_timestamps[1], 155);
  EXPECT_EQ(n_events, 155);
  // n_samples is the last slot's start + 132: slot 155 at 100 + 64 x 154,
  // 9956 + 132 = 10088.
  EXPECT_TRUE(in_order(platform::run_log_lines(), {"50000000 10132", "max exceeded 155 10088"}));
  EXPECT_EQ(n_samples, 10088);
  for (int32_t i = 1; i <= n_events; ++i) EXPECT_LE(event_time[i], n_samples) << i;
  EXPECT_EQ(event_time[155], 100 + 64 * 154 + 16);
}

TEST_F(PlexonReaderTest, TetrodeGroupsAreSteppedAtEachBlocksOwnSize) {
  PlxFixtureFile sp = event_based(8);
  sp.trodalness = 4;
  auto group = [&](int tetrode, int unit, int64_t ticks, int16_t first) {
    for (int w = 0; w < 4; ++w) sp.blocks.push_back(waveform(4 * (tetrode - 1) + w + 1, w == 0 ? unit : 9, ticks, 32, int16_t(first + 100 * w)));
  };
  group(1, 1, 1000, 10);
  sp.blocks.push_back(event_block(257));  // between groups: 16 bytes, not a waveform
  group(2, 2, 2000, 20);
  group(1, 0, 3000, 30);
  group(2, 1, 4000, 40);
  // Highest units 1 on tetrode 1 and 2 on tetrode 2.
  ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
  EXPECT_EQ(electrode_type, 4);
  EXPECT_EQ(n_channels, 8);
  EXPECT_EQ(n_tetrode_timestamps[1], 2);
  EXPECT_EQ(n_tetrode_timestamps[2], 2);
  // Tetrode 2's first group starts at sample 100 on channels 5..8.
  for (int w = 0; w < 4; ++w) EXPECT_EQ(voltage_data(100, 5 + w), 20 + 100 * w) << w;
  // Tetrode 1's second group at 164 on channels 1..4.
  for (int w = 0; w < 4; ++w) EXPECT_EQ(voltage_data(164, 1 + w), 30 + 100 * w) << w;
  ASSERT_EQ(n_events, 3);  // the unsorted group makes none
  EXPECT_EQ(event_time[1], 116);
  EXPECT_EQ(event_channel[2], 5);
  EXPECT_EQ(event_cluster[1], 1);
  EXPECT_EQ(event_cluster[2], 3);  // unit 2 of tetrode 2 follows tetrode 1's one unit
  EXPECT_EQ(event_cluster[3], 2);
  // The tetrode layout replaces any positions.
  EXPECT_EQ(channel_xy[5].y, 200);
  EXPECT_EQ(channel_xy[6].x, -50);
  EXPECT_EQ(lockout_distance_um, 150);
}

TEST_F(PlexonReaderTest, TetrodeGroupMixingTetrodesEndsTheReadingThere) {
  PlxFixtureFile sp = event_based(8);
  sp.trodalness = 4;
  for (int w = 1; w <= 4; ++w) sp.blocks.push_back(waveform(w, 1, 1000));
  for (int w : {1, 2, 7, 8}) sp.blocks.push_back(waveform(w, 1, 2000));
  for (int w = 5; w <= 8; ++w) sp.blocks.push_back(waveform(w, 1, 3000));
  ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
  EXPECT_EQ(n_tetrode_timestamps[1], 1);  // no block of the mixed group was read
  EXPECT_EQ(n_tetrode_timestamps[2], 0);
  EXPECT_TRUE(run_log_has("Different tetrode values in same block"));
  EXPECT_FALSE(run_log_has("max exceeded"));
  for (int w = 1; w <= 2; ++w) EXPECT_EQ(voltage_data(164, w), 0) << w;
}

// Every spike block keeps its place in its group of four, whether or not
// its samples can be used. Three groups of 32-sample blocks, units 1 on
// every block: channels 1..4, then the second group as below, then 1..4.
// Slots of 64 samples from 100: group 2 at 164, group 3 at 228 with its
// event at 228 + 16 = 244 on channel 1. A first block left out (channel 0,
// on tetrode (0 - 1) / 4 + 1 = 1, or a negative time stamp) keeps its
// group's slot but stores nothing and makes no event; a later one left out
// stores nothing; a group of four blocks without waveforms is passed over
// whole; an event block inside a group shifts nothing.
TEST_F(PlexonReaderTest, EveryTetrodeBlockKeepsItsPlaceInItsGroup) {
  struct Case {
    const char* what;
    std::vector<Block> second;
    int64_t group_3_start;
    std::vector<int> slot_164;  // channels 1..4 at sample 164 (value first + 0)
    std::vector<std::pair<int, int>> events;  // time, channel
  };
  auto block = [](int channel, int64_t ticks) { return waveform(channel, 1, ticks, 32, int16_t(20 + channel)); };
  Block negative = block(1, 0);
  negative.ticks = -4294967296LL + 2000;  // upper field 0xFFFF
  Block later_negative = block(3, 0);
  later_negative.ticks = -4294967296LL + 2000;
  auto empty = [](int channel) {
    Block b = waveform(channel, 1, 2000, 32);
    b.n_waveforms = 0;
    b.samples.clear();
    return b;
  };
  const Block event = event_block(1, 7);
  const std::vector<Case> cases = {
      {"first channel 0",
       {block(0, 2000), block(2, 2000), block(3, 2000), block(4, 2000)},
       228,
       {0, 22, 23, 24},
       {{116, 1}, {244, 1}}},
      {"first time stamp negative",
       {negative, block(2, 2000), block(3, 2000), block(4, 2000)},
       228,
       {0, 22, 23, 24},
       {{116, 1}, {244, 1}}},
      {"second channel 0",
       {block(1, 2000), block(0, 2000), block(3, 2000), block(4, 2000)},
       228,
       {21, 0, 23, 24},
       {{116, 1}, {180, 1}, {244, 1}}},
      {"third time stamp negative: its time is not looked at",
       {block(1, 2000), block(2, 2000), later_negative, block(4, 2000)},
       228,
       {21, 22, 23, 24},
       {{116, 1}, {180, 1}, {244, 1}}},
      {"four blocks without waveforms", {empty(1), empty(2), empty(3), empty(4)}, 164, {1, 2, 3, 4}, {{116, 1}, {180, 1}}},
      {"an event block inside the group",
       {block(1, 2000), block(2, 2000), event, block(3, 2000), block(4, 2000)},
       228,
       {21, 22, 23, 24},
       {{116, 1}, {180, 1}, {244, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp = event_based(4);
    sp.trodalness = 4;
    for (int w = 1; w <= 4; ++w) sp.blocks.push_back(block(w, 1000));
    for (const Block& b : c.second) sp.blocks.push_back(b);
    for (int w = 1; w <= 4; ++w) sp.blocks.push_back(waveform(w, 1, 3000, 32, int16_t(w)));
    ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
    const int64_t last = c.group_3_start;
    EXPECT_EQ(n_tetrode_timestamps[1], (last - 100) / 64 + 1);
    for (int w = 1; w <= 4; ++w) {
      EXPECT_EQ(voltage_data(100, w), 20 + w) << w;
      if (last == 228) {
        EXPECT_EQ(voltage_data(164, w), c.slot_164[size_t(w - 1)]) << w;
      }
      // Group 3's waveform w holds w, w + 1, .., w + 31.
      EXPECT_EQ(voltage_data(int32_t(last), w), w) << w;
      EXPECT_EQ(voltage_data(int32_t(last) + 31, w), w + 31) << w;
    }
    ASSERT_EQ(n_events, int32_t(c.events.size()));
    for (size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(event_time[int64_t(i) + 1], c.events[i].first) << i;
      EXPECT_EQ(event_channel[int64_t(i) + 1], c.events[i].second) << i;
    }
  }
}

// A continuous tetrode file numbers its units channel by channel, as every
// continuous file does: four channels declaring one unit each, two spikes
// of unit 1 on each, make clusters 1 to 4 (channel m's unit 1 is 1 + the
// m - 1 units declared before it), two events each.
TEST_F(PlexonReaderTest, ContinuousTetrodeFileNumbersUnitsChannelByChannel) {
  PlxFixtureFile sp;
  sp.trodalness = 4;
  for (int c = 1; c <= 4; ++c) {
    sp.dsp.push_back(Dsp{c, 1000, 1});
    sp.slow.push_back(Slow{c - 1, 1000, 1000, 1, "FP0" + std::to_string(c)});
    Block a;
    a.type = 5;
    a.channel = c - 1;
    a.samples = ramp(40, 1);
    sp.blocks.push_back(a);
  }
  for (int round = 0; round < 2; ++round)
    for (int c = 1; c <= 4; ++c) sp.blocks.push_back(waveform(c, 1, 40 * (4 * round + c)));
  ASSERT_TRUE(read(build(sp), "")) << last_plx_refusal;
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(electrode_type, 4);
  ASSERT_EQ(n_events, 8);
  EXPECT_EQ(n_clusters, 4);
  for (int32_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(event_channel[i], (i - 1) % 4 + 1) << i;
    EXPECT_EQ(event_cluster[i], (i - 1) % 4 + 1) << i;
  }
}

// ------------------------------------------------------------------ continuous files

TEST_F(PlexonReaderTest, ContinuousFileWithSpikesAtTheSlowChannelsRate) {
  PlxFixtureFile sp;
  sp.dsp = {Dsp{1, 1000, 0}, Dsp{2, 1000, 0}, Dsp{5, 1000, 2}};
  sp.n_event_channels = 1;
  sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}, Slow{2, 40000, 1000, 1, "WB"}};
  sp.last_timestamp = 0;  // not used to size the record
  Block a;
  a.type = 5;
  a.channel = 0;
  a.ticks = 0;
  a.samples = ramp(10, 1);
  Block b = a;
  b.channel = 1;
  b.samples = ramp(10, 101);
  Block c = a;
  c.ticks = 400;  // 10 samples later at 1000 Hz
  c.samples = ramp(10, 11);
  Block d = b;
  d.ticks = 400;
  d.samples = ramp(7, 111);
  Block wb = a;  // an unused slow channel of another rate
  wb.channel = 2;
  wb.ticks = 200;
  sp.blocks = {a, b, c, d, wb, waveform(2, 1, 4 * 40), waveform(1, 2, 8 * 40), waveform(2, 0, 12 * 40)};
  std::string cfg = "two\n1 1 0 0\n2 2 0 50\n";
  ASSERT_TRUE(read(build(sp), cfg)) << last_plx_refusal;
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(sampling_frequency, 1000);
  EXPECT_NEAR(uv_per_bit, 2.44140625, 1e-6);
  EXPECT_EQ(n_samples, 20);
  EXPECT_EQ(voltage_data(1, 1), 1);
  EXPECT_EQ(voltage_data(11, 1), 11);
  EXPECT_EQ(voltage_data(20, 1), 20);
  EXPECT_EQ(voltage_data(17, 2), 117);
  EXPECT_EQ(voltage_data(18, 2), 0);
  ASSERT_EQ(n_events, 3);
  EXPECT_EQ(event_time[1], 4);  // ticks / 40
  EXPECT_EQ(event_channel[1], 2);
  // Channel 1's only unit (2) is the first cluster, channel 2's unit 1 the second.
  EXPECT_EQ(event_cluster[2], 1);
  EXPECT_EQ(event_cluster[1], 2);
  EXPECT_EQ(event_cluster[3], 0);
  EXPECT_EQ(n_clusters, 2);
  EXPECT_TRUE(has_message("There are" + std::string("   2") + " sorted units on channel" + "   5"));
  EXPECT_TRUE(has_message("There is   " + std::string("   1") + " Event Channel"));
  EXPECT_TRUE(has_message("There are    3 Slow Channels"));
  EXPECT_TRUE(has_message("There are    2 clusters in the file"));
}

// The run log of a continuous file: no line of an event scan; a block that
// the file ends inside has its line with the block type, its samples, the
// first sample missing (counted from 0, as the block's samples are), its
// time in samples and the samples of the record before it.
TEST_F(PlexonReaderTest, ContinuousFileCutInsideABlock) {
  PlxFixtureFile sp;
  sp.dsp = {Dsp{1, 1000, 0}};
  sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}};
  for (int k = 0; k < 3; ++k) {
    Block a;
    a.type = 5;
    a.channel = 0;
    a.ticks = 400 * k;  // 10 samples apart at 1000 Hz
    a.samples = ramp(10, int16_t(10 * k + 1));
    sp.blocks.push_back(a);
  }
  std::string bytes = build(sp);
  bytes.resize(bytes.size() - 2 * 6);  // the last block keeps 4 of its 10 samples
  ASSERT_TRUE(read(bytes, identity_cfg(1))) << last_plx_refusal;
  EXPECT_TRUE(in_order(platform::run_log_lines(), {"Early end to file 5 10 4 20 20"}));
  EXPECT_EQ(voltage_data(24, 1), 24);
  for (const std::string& l : platform::run_log_lines()) EXPECT_NE(l.rfind("Finished scanning", 0), 0u) << l;
}

// A continuous file's samples and spikes lie at their times in samples
// (ticks x the slow channels' rate / the ticks per second); the voltage
// record holds at most 2,147,463,647 samples per channel. Every
// continuous block within that limit, of a channel read or not, sets how
// far the record reaches; a block whose samples would end beyond it is
// left out: one of a channel not read with a run-log line, one of a channel
// read, and a spike block beyond it, in the Messages too (how many, of
// which file and program channels, from which time stamp, and why). A file
// none of whose continuous blocks lies within the limit is refused with its
// cause: the samples per channel the farthest needs, the limit, the blocks
// beyond it and the first one's time stamp. Here 40 ticks a sample: FP01 to
// FP05 at 1000 Hz, 40,000 ticks a second, file channel 1 (and the spikes of
// DSP channel 1) read, or file channels 1 to 4; the others not.
TEST_F(PlexonReaderTest, ContinuousBlocksBeyondTheRecordsLimitAreLeftOutAndSaid) {
  auto slow = [](int32_t channel, int64_t ticks) {
    Block b;
    b.type = 5;
    b.channel = channel;
    b.ticks = ticks;
    b.samples = ramp(10, int16_t(100 * channel + 1));
    return b;
  };
  const int64_t far = 120000000000;  // 3,000,000,000 samples, 833.3 hours
  const int64_t edge = (2147463647LL - 10) * 40;  // its 10 samples end at the limit
  const std::string one_cfg = "one\n1 1 0 0\n", four_cfg = "four\n1 1 0 0\n2 2 0 50\n3 3 0 100\n4 4 0 150\n";
  // The limit and why, as the reader says it for one block and for more.
  auto it_lies = [](int64_t stamp) {
    return " at time stamp " + std::to_string(stamp) +
           ": it lies beyond the voltage record's limit of 2147463647 samples per channel at its time";
  };
  auto they_lie = [](int64_t stamp) {
    return ", from time stamp " + std::to_string(stamp) +
           " on: they lie beyond the voltage record's limit of 2147463647 samples per channel at their times";
  };
  // The Messages say what, then where and why, each on lines of at most
  // 100 characters that break where the sense does.
  auto it_lies_lines = [](int64_t stamp) {
    return std::vector<std::string>{"at time stamp " + std::to_string(stamp) +
                                        " it lies beyond the voltage record's limit",
                                    "of 2147463647 samples per channel at its time"};
  };
  auto they_lie_lines = [](int64_t stamp) {
    return std::vector<std::string>{"from time stamp " + std::to_string(stamp) +
                                        " on they lie beyond the voltage record's limit",
                                    "of 2147463647 samples per channel at their times"};
  };
  auto lines = [](std::vector<std::string> what, const std::vector<std::string>& why) {
    what.insert(what.end(), why.begin(), why.end());
    return what;
  };
  const std::string refused_far =
      "its 3000000010 samples per channel exceed the voltage record's limit of 2147463647 (";
  const std::string from_far = ", from time stamp 120000000000 on, 833.3 hours into the file's clock)";
  struct Case {
    const char* what;
    std::string cfg;
    std::vector<Block> blocks;
    // Refused: the cause. Read: the samples per channel, the events, the
    // Messages' lines (none: not said there) and the run-log lines of what
    // is left out beyond the limit, in order.
    std::string cause;
    int32_t n_samples = 0, n_events = 0;
    std::vector<std::string> said{};
    std::vector<std::string> logged{};
  };
  const std::vector<Case> cases = {
      {"a block of a channel read a month on", one_cfg, {slow(0, 0), slow(0, far)}, "", 10, 0,
       lines({"Plexon file: left out 1 continuous block of file channel 1 (program channel 1):"}, it_lies_lines(far)),
       {"Plexon file: left out 1 continuous block of file channel 1 (program channel 1)" + it_lies(far)}},
      {"a block of a channel not read a month on", one_cfg, {slow(0, 0), slow(1, far)}, "", 10, 0, {},
       {"Plexon file: left out 1 continuous block of file channel 2 (not read: no program channel)" + it_lies(far)}},
      {"a spike a month on", one_cfg, {slow(0, 0), waveform(1, 1, 40), waveform(1, 1, far)}, "", 10, 1,
       lines({"Plexon file: left out 1 spike block:"}, it_lies_lines(far)),
       {"Plexon file: left out 1 spike block" + it_lies(far)}},
      {"blocks of both channels and spikes a month on", one_cfg,
       {slow(0, 0), slow(1, 0), slow(0, far + 400), slow(1, far), slow(0, far + 800), waveform(1, 1, far + 80),
        waveform(1, 2, far + 120), waveform(2, 1, far + 160)},
       "", 10, 0,
       lines({"Plexon file: left out 2 continuous blocks, of file channel 1 (program channel 1),",
              "and 2 spike blocks:"},
             they_lie_lines(far + 80)),
       {"Plexon file: left out 2 continuous blocks of file channel 1 (program channel 1)" + they_lie(far + 400),
        "Plexon file: left out 1 continuous block of file channel 2 (not read: no program channel)" + it_lies(far),
        "Plexon file: left out 2 spike blocks" + they_lie(far + 80)}},
      {"blocks of two channels read a month on", four_cfg,
       {slow(0, 0), slow(1, 0), slow(1, far + 40), slow(0, far + 80)}, "", 10, 0,
       lines({"Plexon file: left out 2 continuous blocks of file channels 1 (program channel 1)",
              "and 2 (program channel 2):"},
             they_lie_lines(far + 40)),
       {"Plexon file: left out 1 continuous block of file channel 1 (program channel 1)" + it_lies(far + 80),
        "Plexon file: left out 1 continuous block of file channel 2 (program channel 2)" + it_lies(far + 40)}},
      {"blocks of five channels, four read, and spikes a month on", four_cfg,
       {slow(0, 0), slow(4, far), slow(3, far + 40), slow(2, far + 80), slow(1, far + 120), slow(0, far + 160),
        slow(0, far + 560), waveform(1, 1, far + 200), waveform(4, 1, far + 240)},
       "", 10, 0,
       lines({"Plexon file: left out 5 continuous blocks, of file channels 1 (program channel 1),",
              "2 (program channel 2), 3 (program channel 3) and 1 other (named in the run log), and 2 spike blocks:"},
             they_lie_lines(far + 40)),
       {"Plexon file: left out 2 continuous blocks of file channel 1 (program channel 1)" + they_lie(far + 160),
        "Plexon file: left out 1 continuous block of file channel 2 (program channel 2)" + it_lies(far + 120),
        "Plexon file: left out 1 continuous block of file channel 3 (program channel 3)" + it_lies(far + 80),
        "Plexon file: left out 1 continuous block of file channel 4 (program channel 4)" + it_lies(far + 40),
        "Plexon file: left out 1 continuous block of file channel 5 (not read: no program channel)" + it_lies(far),
        "Plexon file: left out 2 spike blocks" + they_lie(far + 200)}},
      {"a block one sample beyond the limit", one_cfg, {slow(0, 0), slow(0, edge + 40)}, "", 10, 0,
       lines({"Plexon file: left out 1 continuous block of file channel 1 (program channel 1):"},
             it_lies_lines(edge + 40)),
       {"Plexon file: left out 1 continuous block of file channel 1 (program channel 1)" + it_lies(edge + 40)}},
      // No continuous block within the limit: no record to read.
      {"the one block, of a channel not read, a month on", one_cfg, {slow(1, far)},
       refused_far + "1 continuous block lies beyond it at its time" + from_far},
      {"every block a month on", one_cfg, {slow(0, far), waveform(1, 1, far + 40), slow(0, far + 400)},
       "its 3000000020 samples per channel exceed the voltage record's limit of 2147463647 (2 continuous and 1 "
       "spike blocks lie beyond it at their times" + from_far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp;
    sp.dsp = {Dsp{1, 1000, 2}, Dsp{2, 1000, 1}, Dsp{3, 1000, 0}, Dsp{4, 1000, 1}, Dsp{5, 1000, 0}};
    for (int32_t n = 0; n < 5; ++n) sp.slow.push_back(Slow{n, 1000, 1000, 1, "FP0" + std::to_string(n + 1)});
    sp.blocks = c.blocks;
    for (const bool at_their_times : {false, true}) {
      SCOPED_TRACE(at_their_times ? "at their times" : "in records");
      treat_event_based_as_continuous = at_their_times;
      clear_message_log();
      platform::run_log_clear();
      const bool was_read = read(build(sp), c.cfg);
      std::string said;
      for (const std::string& m : messages()) said += m + " ";
      EXPECT_EQ(said.find("no channel"), std::string::npos) << said;
      std::vector<std::string> logged;
      for (const std::string& l : platform::run_log_lines())
        if (l.rfind("Plexon file: left out", 0) == 0) logged.push_back(l);
      if (!c.cause.empty()) {
        EXPECT_FALSE(was_read);
        EXPECT_EQ(last_plx_refusal, c.cause + ": continuous samples lie at their times whatever the preferences "
                                              "say, so no setting reads it");
        EXPECT_NE(said.find("Error reading Plexon data file Plexon file refused: " + c.cause + " A .plx file's "
                            "continuous samples lie at their times whatever the preferences say: no setting reads "
                            "this file"),
                  std::string::npos)
            << said;
        EXPECT_FALSE(voltage_data.allocated());
        EXPECT_EQ(n_events, 0);
        EXPECT_FALSE(run_log_has("Plexon blocks dropped"));
        EXPECT_TRUE(logged.empty());
        continue;
      }
      ASSERT_TRUE(was_read) << last_plx_refusal;
      EXPECT_EQ(last_plx_refusal, "");
      EXPECT_EQ(said.find("refused"), std::string::npos) << said;
      EXPECT_EQ(n_samples, c.n_samples);
      EXPECT_EQ(n_events, c.n_events);
      // The blocks within the limit are read: channel 1's block at tick 0
      // fills samples 1 to 10 with its ramp from 1.
      for (int32_t t = 1; t <= 10; ++t) EXPECT_EQ(voltage_data(t, 1), t) << "sample " << t;
      // The Messages say it once, whole, on these lines one after
      // another, and only for what is read.
      if (c.said.empty()) {
        EXPECT_EQ(said.find("left out"), std::string::npos) << said;
      } else {
        EXPECT_TRUE(said_once_on_lines(messages(), c.said)) << said;
      }
      EXPECT_EQ(logged, c.logged);
      // The run log's count of the blocks dropped counts them too.
      const size_t beyond = c.logged.size();
      EXPECT_EQ(run_log_has("beyond the voltage record's limit or outside the record"), beyond > 0);
    }
  }
}

// What the read itself takes or drops near the limit is read as before:
// a spike of a channel not read, a spike stamped before the record's first
// sample, and a block whose samples end at the limit (a record that large
// is more memory than this test allows: the read ends at the allocation).
TEST_F(PlexonReaderTest, ContinuousBlocksAtTheLimitOrDroppedByTheReadAreNotLeftOut) {
  auto slow = [](int64_t ticks) {
    Block b;
    b.type = 5;
    b.channel = 0;
    b.ticks = ticks;
    b.samples = ramp(10, 1);
    return b;
  };
  const int64_t far = 120000000000;
  const int64_t edge = (2147463647LL - 10) * 40;
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::string told;  // a run-log line holding this, or the box that ends the read
  };
  const std::vector<Case> cases = {
      {"a spike of a channel not read a month on", {slow(0), waveform(2, 1, far)},
       "Plexon blocks dropped: 1 on channels that are not read"},
      {"a spike before the record's first sample", {slow(0), waveform(1, 1, 20)},
       "Plexon blocks dropped: 1 beyond the voltage record's limit or outside the record"},
      {"a block ending at the limit", {slow(0), slow(edge)}, "Not enough memory: about    4 GB needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp;
    sp.dsp = {Dsp{1, 1000, 1}, Dsp{2, 1000, 1}};
    sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}};
    sp.blocks = c.blocks;
    clear_message_log();
    platform::run_log_clear();
    recording_allocation_limit_bytes = int64_t(1) << 30;
    const bool memory_short = c.told.rfind("Not enough memory", 0) == 0;
    if (memory_short) responder_.expect_message_box(platform::answer_ok, c.told);
    const bool was_read = read(build(sp), "one\n1 1 0 0\n");
    std::string said;
    for (const std::string& m : messages()) said += m + " ";
    EXPECT_EQ(last_plx_refusal, "");
    EXPECT_EQ(said.find("refused"), std::string::npos) << said;
    EXPECT_EQ(said.find("left out"), std::string::npos) << said;
    EXPECT_FALSE(run_log_has("Plexon file: left out"));
    if (memory_short) {
      EXPECT_TRUE(responder_.all_used()) << responder_.unused();
      EXPECT_FALSE(was_read);
      continue;
    }
    EXPECT_TRUE(was_read);
    EXPECT_EQ(n_samples, 10);
    EXPECT_EQ(n_events, 0);
    EXPECT_TRUE(run_log_has(c.told)) << c.told;
  }
}

// A continuous file numbers its units channel by channel after the units
// its spike channel headers declare for the channels before: the clusters
// keep the numbering of the units that occur, and the run log names the
// numbers of the file's numbering below its largest that no spike has, each
// as it is once the empty ones below have gone.
TEST_F(PlexonReaderTest, ContinuousFilesEmptyClustersByTheDeclaredUnits) {
  struct Case {
    const char* what;
    int32_t declared_1, declared_2;
    std::vector<std::pair<int, int>> spikes;  // channel, unit
    std::vector<int> clusters;
    int deleting_lines;
    const char* deleting = "";
  };
  const Case cases[] = {
      // Units 1 of channel 1 and 1 of channel 2 are the file's 1 and 5:
      // 2, 3 and 4 are empty, each "2" as it goes.
      {"four declared on channel 1", 4, 0, {{1, 1}, {2, 1}}, {1, 2}, 3, "deleting cluster 2"},
      // Unit 2 of channel 1 and unit 1 of channel 2 are the file's 2 and 1.
      {"none declared", 0, 0, {{1, 2}, {2, 1}}, {1, 2}, 0},
      {"unit 3 alone on channel 2", 1, 0, {{2, 3}}, {1}, 3, "deleting cluster 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlxFixtureFile sp;
    sp.dsp = {Dsp{1, 1000, c.declared_1}, Dsp{2, 1000, c.declared_2}};
    sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}};
    for (int ch = 0; ch < 2; ++ch) {
      Block a;
      a.type = 5;
      a.channel = ch;
      a.samples = ramp(20, 1);
      sp.blocks.push_back(a);
    }
    int64_t t = 0;
    for (auto [ch, u] : c.spikes) sp.blocks.push_back(waveform(ch, u, t += 200));
    platform::run_log_clear();
    ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
    ASSERT_EQ(n_events, int32_t(c.spikes.size()));
    for (size_t i = 0; i < c.clusters.size(); ++i) EXPECT_EQ(event_cluster[int64_t(i) + 1], c.clusters[i]) << i;
    const auto log = platform::run_log_lines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("deleting cluster", 0) == 0; }),
              c.deleting_lines);
    if (c.deleting_lines > 0) {
      EXPECT_EQ(std::count(log.begin(), log.end(), std::string(c.deleting)), c.deleting_lines);
    }
  }
}

// Spike blocks whose length differs from the spike block before, and
// blocks of types the reader does not know (their six fields, one a
// line; the first 20 blocks, then a count).
TEST_F(PlexonReaderTest, ContinuousFileReportsLengthChangesAndBlocksOfOtherTypes) {
  PlxFixtureFile sp;
  sp.dsp = {Dsp{1, 1000, 1}};
  sp.slow = {Slow{0, 40000, 1000, 1, "WB01"}};
  Block a;
  a.type = 5;
  a.channel = 0;
  a.samples = ramp(100, 1);
  sp.blocks = {a};
  for (int n : {32, 32, 24, 24, 32}) sp.blocks.push_back(waveform(1, 1, 10 * int64_t(sp.blocks.size()), n));
  for (int k = 0; k < 22; ++k) {
    Block odd = waveform(1, 6, 4294967296LL * 2 + 77, 8);
    odd.type = 9;
    odd.channel = 300 + k;
    sp.blocks.push_back(odd);
  }
  ASSERT_TRUE(read(build(sp), identity_cfg(1))) << last_plx_refusal;
  EXPECT_EQ(n_events, 5);
  const std::vector<std::string> log = platform::run_log_lines();
  EXPECT_TRUE(in_order(log, {"Spike block length change 2 24 32", "Spike block length change 4 32 24",
                             "Bad data, datatype= 9", "2", "77", "300", "6", "1", "8", "Bad data, datatype= 9", "2",
                             "77", "301", "6", "1", "8", "... and 2 more blocks of other types",
                             "Plexon blocks dropped: 22 of unknown types"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "Bad data, datatype= 9"), 20);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("Spike block length change", 0) == 0; }),
            2);
}

TEST_F(PlexonReaderTest, SlowChannelsOfAnotherGainAreRescaledSaturating) {
  PlxFixtureFile sp;
  sp.version = 106;
  sp.bits_slow = 16;
  sp.max_slow_mv = 2500;
  sp.slow = {Slow{0, 40000, 500, 1, "WB01"}, Slow{2, 40000, 250, 1, "WB03"}};
  Block a;
  a.type = 5;
  a.channel = 0;
  a.samples = {1000, -1000, 20001, -30000};
  Block b = a;
  b.channel = 2;
  b.samples = {1, 2, 3, 4};
  sp.blocks = {a, b};
  ASSERT_TRUE(read(build(sp), "ch 1 and 3\n1 1 0 0\n3 2 0 50\n")) << last_plx_refusal;
  // The last channel in use (gain 250) gives the scale; gain 500 halves.
  EXPECT_NEAR(uv_per_bit, 0.305176, 1e-5);
  EXPECT_EQ(voltage_data(1, 1), 500);
  EXPECT_EQ(voltage_data(2, 1), -500);
  EXPECT_EQ(voltage_data(3, 1), 10000);
  EXPECT_EQ(voltage_data(1, 2), 1);

  // The other way round, samples would double: they saturate.
  std::swap(sp.slow[0].gain, sp.slow[1].gain);
  ASSERT_TRUE(read(build(sp), "ch 1 and 3\n1 1 0 0\n3 2 0 50\n")) << last_plx_refusal;
  EXPECT_EQ(voltage_data(3, 1), 32767);
  EXPECT_EQ(voltage_data(4, 1), -32768);
  EXPECT_EQ(voltage_data(1, 1), 2000);
}

TEST_F(PlexonReaderTest, RefusalsSayWhyAndLeaveNothingLoaded) {
  auto good = [] {
    PlxFixtureFile sp;
    sp.dsp = {Dsp{1, 1000, 0}};
    sp.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}};
    Block a;
    a.type = 5;
    a.samples = ramp(10, 1);
    sp.blocks = {a};
    return sp;
  };
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    std::string cfg;
    const char* reason;
  };
  std::string cfg2 = identity_cfg(2);
  std::vector<Case> cases = {
      {"not PLEX", [&] { std::string s = build(good()); s[0] = 'X'; return s; }, cfg2, "it is not a Plexon file"},
      {"cut in the file header", [&] { return build(good()).substr(0, 3000); }, cfg2, "shorter than the 7504-byte"},
      {"cut in the channel headers", [&] { return build(good()).substr(0, 7504 + 1020 + 100); }, cfg2,
       "ends inside its channel headers"},
      {"a negative count", [&] { std::string s = build(good()); put32(s, 144, -1); return s; }, cfg2,
       "negative channel count"},
      {"no time-stamp frequency", [&] { std::string s = build(good()); put32(s, 136, 0); return s; }, cfg2,
       "ADFrequency) is 0 Hz"},
      {"no slow channel in use", [&] { return build(good()); }, "far\n7 1 0 0\n", "slow channels is in use"},
      {"slow channels of two rates", [&] { PlxFixtureFile sp = good(); sp.slow[1].rate = 2000; return build(sp); }, cfg2,
       "different rates"},
      {"a slow channel of rate 0", [&] { PlxFixtureFile sp = good(); sp.slow[0].rate = 0; return build(sp); }, cfg2,
       "is sampled at 0 Hz"},
      {"a tetrode file of two channels", [&] { PlxFixtureFile sp = event_based(2); sp.trodalness = 4; sp.blocks = {waveform(1, 1, 5)}; return build(sp); },
       "", "at least 4 spike channels"},
  };
  for (const Case& c : cases) {
    clear_message_log();
    EXPECT_FALSE(read(c.bytes(), c.cfg)) << c.what;
    EXPECT_NE(last_plx_refusal.find(c.reason), std::string::npos) << c.what << ": " << last_plx_refusal;
    EXPECT_TRUE(has_message("Error reading Plexon data file")) << c.what;
    EXPECT_FALSE(voltage_data.allocated()) << c.what;
  }
}

TEST_F(PlexonReaderTest, WithoutAConfigurationTheReadStopsBeforeTheData) {
  PlxFixtureFile sp = event_based(2);
  sp.blocks = {waveform(1, 1, 5)};
  write("other.cfg", identity_cfg(2));  // a configuration of another name: asked for one
  responder_.expect_message_box(platform::answer_no, "choose a specific one");
  responder_.expect_message_box(platform::answer_ok, "Cannot find electrode configuration file, aborting read");
  EXPECT_FALSE(read(build(sp), ""));
  EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  EXPECT_TRUE(no_config_file);
  EXPECT_FALSE(voltage_data.allocated());
}

TEST_F(PlexonReaderTest, ABlockWithANegativeCountEndsTheBlocksThere) {
  PlxFixtureFile sp = event_based(2);
  Block bad = waveform(1, 1, 3000);
  bad.n_samples = -5;
  bad.samples.clear();
  sp.blocks = {waveform(1, 1, 1000), waveform(2, 1, 2000), bad, waveform(1, 1, 4000)};
  ASSERT_TRUE(read(build(sp), identity_cfg(2))) << last_plx_refusal;
  EXPECT_EQ(n_events, 2);
  EXPECT_TRUE(run_log_has("negative waveform or sample count"));
}

TEST_F(PlexonReaderTest, MutatedAndCutFilesAreReadWithinWhatTheirLengthJustifies) {
  AnyAnswer any;
  platform::headless::HeadlessFrontEnd fe{&any};
  platform::set_front_end(&fe);
  PlxFixtureFile ev = event_based(3);
  for (int k = 0; k < 12; ++k) ev.blocks.push_back(waveform(1 + k % 3, k % 4, 1000 * (k + 1), 24, int16_t(k)));
  PlxFixtureFile co;
  co.dsp = {Dsp{1, 1000, 1}};
  co.slow = {Slow{0, 1000, 1000, 1, "FP01"}, Slow{1, 1000, 1000, 1, "FP02"}, Slow{2, 1000, 1000, 1, "FP03"}};
  for (int k = 0; k < 9; ++k) {
    Block a;
    a.type = 5;
    a.channel = k % 3;
    a.ticks = 400 * (k / 3);
    a.samples = ramp(10, int16_t(k));
    co.blocks.push_back(a);
  }
  co.blocks.push_back(waveform(1, 1, 80));
  PlxFixtureFile te = event_based(4);
  te.trodalness = 4;
  for (int g = 0; g < 3; ++g)
    for (int w = 1; w <= 4; ++w) te.blocks.push_back(waveform(w, g, 1000 * (g + 1), 16));
  const int64_t template_bytes = 0;  // templates take no memory at open
  uint32_t r = 20250612;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  int read_count = 0;
  for (const std::string& good : {build(ev), build(co), build(te)}) {
    const bool tetrode = good[200] == 4;
    for (int trial = 0; trial < 80; ++trial) {
      std::string bytes = good;
      int flips = 1 + int(next() % 8);
      for (int i = 0; i < flips; ++i) {
        // Mostly the header fields and the block headers.
        size_t at = (next() % 2) ? size_t(next() % 256) : size_t(next() % uint32_t(bytes.size()));
        bytes[at] = char(next() >> 24);
      }
      if (trial % 3 == 0) bytes.resize(size_t(next() % uint32_t(bytes.size() + 1)));
      // What a file of this length can justify: the template arrays of the
      // channels in use, the voltage record of its samples in slots (or at
      // the fixture's times) and its records' time stamps.
      const int64_t L = int64_t(bytes.size());
      const int64_t channels = 4;
      recording_allocation_limit_bytes = template_bytes * channels + (channels + 1) * 2 * (2 * L + 50000) +
                                         channels * (L / 16 + 1) * 10 + 4096;
      bool ok = read(bytes, tetrode ? "" : identity_cfg(3));
      recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
      if (ok) {
        ++read_count;
        EXPECT_GE(n_channels, 1);
        EXPECT_LE(n_samples, max_vd_samples) << trial;
        for (int32_t i = 1; i <= n_events; ++i) {
          EXPECT_GE(event_channel[i], 1);
          EXPECT_LE(event_channel[i], n_channels);
          EXPECT_GE(event_time[i], 0);
          EXPECT_LE(event_time[i], n_samples);
          EXPECT_LE(event_cluster[i], n_clusters);
        }
      } else if (!voltage_data.allocated()) {
        EXPECT_EQ(n_samples, 0) << trial;
      }
    }
  }
  EXPECT_GT(read_count, 20);  // many mutations leave a readable file
  close_recording();
  platform::set_front_end(&fe_);
}

}  // namespace
