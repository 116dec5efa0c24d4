// Test-spike files: hand-made files of each format read back field by
// field, the writers checked byte for byte against those files, round
// trips through the model, damaged files refused with nothing allocated,
// and the demo recording.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "conditioning/filter_settings.h"
#include "core/event_list.h"
#include "persistence/demo_recording.h"
#include "persistence/test_spike_list.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "core/program_state.h"
#include "replaced_hook.h"

namespace {

// Little-endian byte builder for hand-made files.
struct Bytes {
  // The bytes in file order. Each append method returns the builder itself, so a whole file can be
  // written as one chain that reads in the order of its layout.
  std::vector<uint8_t> b;
  Bytes& text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Low byte first, whatever the machine's own byte order. A negative value comes out in two's
  // complement: -20 is 0xFFEC and is stored as EC FF.
  Bytes& i16(int v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
    return *this;
  }
  // Takes 64 bits so that 64-bit counts and the unsigned bits from f32 both pass unchanged; only
  // the low 32 bits are stored. The shift works on an unsigned copy, so -5 gives FB FF FF FF.
  Bytes& i32(int64_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t((uint64_t(v) >> (8 * k)) & 0xFF));
    return *this;
  }
  // Copies the float's bits instead of converting its value, so a scale such as 0.195f can be
  // compared exactly after a read.
  Bytes& f32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return i32(u);
  }
};

// The process id in the name keeps test programs running at the same time out of each other's
// files. An existing folder is no error, so each helper can call this. The folder is shared by the
// tests of one process, and files stay in it between them.
std::filesystem::path test_dir() {
  auto dir = std::filesystem::temp_directory_path() / ("bw_tsf_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Replaces a file of the same name entirely, which the damaged-file cases need because they reuse
// one name. The stream closes on return, so the bytes are written out before the caller opens the
// path.
std::string put_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  auto p = test_dir() / name;
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p.string();
}

// A file that can't be opened gives an empty vector, so comparing it with expected bytes fails
// instead of stopping the test.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool run_log_has(const std::string& part) {
  for (const auto& l : platform::run_log_lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Message lines count from 1, like the channels, samples and events in these tests.
bool message_log_has(const std::string& part) {
  for (int k = 1; k <= n_message_lines; ++k)
    if (message_line_trimmed(k).find(part) != std::string::npos) return true;
  return false;
}

// A pattern that depends on both channel and sample, so swapped channels or a shifted read show
// up. For the positive indices used here the result lies in -10000..9999 and fits 16 bits: channel
// 1, sample 1 gives 7950 - 10000 = -2050.
int16_t sample_value(int c, int i) { return int16_t((c * 7919 + i * 31) % 20000 - 10000); }

// Format 1002 head: rate, channels, samples, scale and the channel table.
Bytes head_1002(int rate, int64_t channels, int64_t samples, float scale, const std::vector<int>& order) {
  Bytes f;
  // The text is 16 characters, so with the format number the start takes 20 bytes; the four fields
  // after it take 16 more, and the channel table begins at byte 36.
  f.text("Test spike file ").i32(1002).i32(rate).i32(channels).i32(samples).f32(scale);
  // Each entry takes 8 bytes: x, y and a 32-bit order, which is 0 where the list is too short. The
  // table stops at 64 entries, so a test can claim 4097 channels without building a table for
  // them.
  for (int64_t k = 0; k < channels && k < 64; ++k) f.i16(int(10 * k)).i16(int(-20 * k)).i32(size_t(k) < order.size() ? order[size_t(k)] : 0);
  return f;
}

// Writes all samples of one channel before the next. Places past the recording's end are filled
// with zeros, as format 1000 needs: 30,000 samples in a space of 50,000 leave 20,000 zeros per
// channel.
void add_samples(Bytes& f, int channels, int samples, int per_channel_in_file) {
  for (int c = 1; c <= channels; ++c)
    for (int i = 1; i <= per_channel_in_file; ++i) f.i16(i <= samples ? sample_value(c, i) : 0);
}

// The reader and writers work on global state, so each test starts from an emptied model. The
// completion steps are replaced by recorders, which let a test check which follow-up work a read
// asked for without doing that work.
class TsfTest : public ::testing::Test {
 protected:
  ReplacedHook<TsfCompletionSteps> keep_steps_{tsf_completion_steps};
  void SetUp() override {
    platform::set_front_end(&fe_);
    free_recording_arrays();
    clear_event_list();
    clear_test_spike_list();
    clear_message_log();
    platform::run_log_clear();
    n_channels = 0;
    n_samples = 0;
    max_vd_samples = 0;
    site_spacing = 0;
    // Sets the cluster bound that the damaged-file cases rely on: cluster 3997 there is one too
    // many.
    max_clusters = 3996;
    // INT64_MAX stands for no limit. It is set here and again in TearDown because one test lowers
    // it to 1000 bytes, which would make later reads fail.
    recording_allocation_limit_bytes = INT64_MAX;
    reset_channel_order();
    for (int c = 1; c <= max_channels; ++c) channel_xy[c] = ChannelXY{};
    // The recorders below hold this fixture's address, so they may be called only while the
    // fixture exists.
    tsf_completion_steps = {};
    tsf_completion_steps.set_cluster_count = [this](int32_t n) { clusters_set_ = n; };
    tsf_completion_steps.order_channels_by_position = [this](float deg) { order_degrees_.push_back(deg); };
    tsf_completion_steps.make_all_templates = [this]() { ++templates_made_; };
    // 77 is a marker: a site spacing of 77 after a read came from this step, any other from the
    // file.
    tsf_completion_steps.min_channel_spacing = [this](int32_t& s) {
      ++spacing_computed_;
      s = 77;
    };
  }
  // Checks that each scripted dialog or message box was really asked for, so an expected box that
  // never appears fails the test. The front end is detached last because it is a member of the
  // fixture and ends with it.
  void TearDown() override {
    free_recording_arrays();
    clear_event_list();
    clear_test_spike_list();
    recording_allocation_limit_bytes = INT64_MAX;
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
  }
  // Both results start at values that no test expects from a good read, 99 and true, so a reader
  // that forgets to set one of them is noticed.
  int32_t read(const std::string& path, bool* memory_error = nullptr) {
    int32_t status = 99;
    bool mem = true;
    read_tsf_file(path, nullptr, 0, status, mem);
    if (memory_error != nullptr) *memory_error = mem;
    return status;
  }
  void expect_nothing_allocated() {
    EXPECT_FALSE(voltage_data.allocated());
    EXPECT_EQ(cluster_templates.bytes_held(), 0);
    EXPECT_EQ(n_events, 0);
  }
  // Must stay declared before fe_, which takes its address: members are built in the order of
  // declaration and destroyed in reverse.
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  // -1 means that the step was not called. Zero can't serve for that, since a file without events
  // does set a count of 0.
  int32_t clusters_set_ = -1;
  // One entry per call, holding the angle asked for; an empty list means that the channel order
  // was left alone.
  std::vector<float> order_degrees_;
  int templates_made_ = 0;
  int spacing_computed_ = 0;
};

// Checks the reader against bytes made by hand first, then the writer against the same bytes. A
// mistake shared by reader and writer would pass a plain round trip but not this.
TEST_F(TsfTest, Format1002FixtureReadAndRewrittenByteForByte) {
  Bytes f = head_1002(30000, 3, 4, 0.195f, {3, 1, 2});
  add_samples(f, 3, 4, 4);
  f.i32(2).i32(2).i32(4).i32(0).i32(7).i32(1).i32(3);  // times 2, 4; clusters 0, 7; channels 1, 3
  // 20 + 16 + 24 + 24 + 4 + 24 = 112 bytes: start, fields, channel table, samples, event count,
  // and two events of 12 bytes each.
  ASSERT_EQ(f.b.size(), size_t(20 + 16 + 3 * 8 + 3 * 4 * 2 + 4 + 24));
  std::string path = put_file("fixture1002.tsf", f.b);

  // Leaves traces of earlier processing behind, so that the checks after the read prove that a new
  // recording clears them.
  common_mean_removed = smoothed_121 = sh_corrected = true;
  for (int k = 0; k < 3; ++k) append_filter_history(history_high_pass, 0.5f, 4.0f);
  ASSERT_EQ(read(path), 0);
  EXPECT_FALSE(common_mean_removed || smoothed_121 || sh_corrected);
  EXPECT_EQ(n_filter_history, 0);
  // Emptied whole: no later entry finds another step's value in its slot.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(filter_history_p1[size_t(k)], 0.0f) << k;
    EXPECT_EQ(filter_history_p2[size_t(k)], 0.0f) << k;
  }
  EXPECT_EQ(n_channels, 3);
  EXPECT_EQ(n_samples, 4);
  EXPECT_EQ(sampling_frequency, 30000);
  EXPECT_EQ(uv_per_bit, 0.195f);
  // The model gets room beyond the recording: 4 samples give a limit of 20,004, while the array
  // itself reaches row 50,004 and has one column more than the 3 channels. The row just after the
  // last sample must read as zero.
  EXPECT_EQ(max_vd_samples, 4 + 20000);
  EXPECT_EQ(voltage_data.upper(0), 4 + 50000);
  EXPECT_EQ(voltage_data.upper(1), 4);
  EXPECT_TRUE(continuous_recording);
  EXPECT_EQ(electrode_type, 10);
  EXPECT_EQ(n_site_columns, 2);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(channel_xy[c].x, 10 * (c - 1));
    EXPECT_EQ(channel_xy[c].y, -20 * (c - 1));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(voltage_data(i, c), sample_value(c, i)) << c << "," << i;
    EXPECT_EQ(voltage_data(5, c), 0);
  }
  EXPECT_EQ(channel_order[1], 3);
  EXPECT_EQ(channel_order[2], 1);
  EXPECT_EQ(channel_order[3], 2);
  EXPECT_TRUE(order_degrees_.empty()) << "a full order is kept";
  ASSERT_EQ(n_events, 2);
  EXPECT_EQ(event_time[1], 2);
  EXPECT_EQ(event_time[2], 4);
  EXPECT_EQ(event_cluster[1], 0);
  EXPECT_EQ(event_cluster[2], 7);
  EXPECT_EQ(event_channel[2], 3);
  // The cluster count is the highest cluster number found, not the number of different clusters:
  // events in clusters 0 and 7 give 7.
  EXPECT_EQ(clusters_set_, 7);
  EXPECT_EQ(templates_made_, 1);
  EXPECT_TRUE(message_log_has("using .tsf format 1002"));
  EXPECT_TRUE(message_log_has("There are    3 channels in the file"));
  EXPECT_TRUE(message_log_has("Sampling frequency =   30000"));
  EXPECT_TRUE(message_log_has("Making templates"));
  EXPECT_TRUE(run_log_has("reading rate ="));

  // Nothing in the model has changed since the read, so writing it must give back the same bytes,
  // with the order, positions and events in their places.
  std::string again = (test_dir() / "rewritten1002.tsf").string();
  ASSERT_TRUE(write_tsf_file(again));
  EXPECT_EQ(file_bytes(again), f.b);
  EXPECT_FALSE(std::filesystem::exists(again + ".part"));
}

TEST_F(TsfTest, Format1002PartialBlockNoEventsAndZeroOrderEntry) {
  const int samples = 50001;  // two whole blocks and one single sample per channel
  Bytes f = head_1002(25000, 2, samples, 1.0f, {2, 0});
  add_samples(f, 2, samples, samples);
  f.i32(0);
  std::string path = put_file("partial1002.tsf", f.b);
  ASSERT_EQ(read(path), 0);
  EXPECT_EQ(voltage_data(50001, 1), sample_value(1, 50001));
  EXPECT_EQ(voltage_data(1, 2), sample_value(2, 1));
  EXPECT_EQ(voltage_data(50001, 2), sample_value(2, 50001));
  EXPECT_EQ(n_events, 0);
  EXPECT_EQ(clusters_set_, 0);
  EXPECT_EQ(templates_made_, 0);
  EXPECT_TRUE(run_log_has("No clusters present in file"));
  EXPECT_FALSE(run_log_has("sleep recording started at"));
  ASSERT_EQ(order_degrees_.size(), 1u);
  EXPECT_EQ(order_degrees_[0], 1.0f) << "one zero entry recomputes the order at 1 degree";

  // With the optional sleep start after the zero event count.
  f.f32(12.5f);
  // The same bytes with 4 more at the end. The run log is emptied before this second read so that
  // a line from the first one can't satisfy the check.
  path = put_file("sleep1002.tsf", f.b);
  platform::run_log_clear();
  ASSERT_EQ(read(path), 0);
  EXPECT_EQ(sleep_recording_start_mins, 12.5f);
  EXPECT_TRUE(run_log_has("sleep recording started at"));
}

// The start on the sleep-stage clock is the recording's own: a file that
// gives none leaves 0, whatever a file read earlier gave.
TEST_F(TsfTest, SleepStartIsZeroUnlessTheFileGivesOne) {
  // One byte sequence serves for two files: it is saved as it stands, then saved again with the
  // start added. The start, 1/60 minute or one second, has no exact float, but the stored bits
  // come back unchanged, so an exact comparison works.
  Bytes f = head_1002(25000, 1, 10, 1.0f, {1});
  add_samples(f, 1, 10, 10);
  f.i32(0);
  const std::string without = put_file("no_sleep_start.tsf", f.b);
  f.f32(1.0f / 60.0f);
  const std::string with = put_file("sleep_start.tsf", f.b);
  Bytes g;
  // A format 1000 file with one channel of 10 samples, filled up to a block of 25,000. It ends
  // right after the samples.
  g.text("Test spike file ").i32(1000);
  for (int k = 1; k <= 54; ++k) g.i16(0).i16(0);
  g.i32(25000).i32(0);
  for (int k = 0; k < 64; ++k) g.i16(1);
  g.i16(1).i32(1).i32(10);
  add_samples(g, 1, 10, 25000);
  const std::string format_1000 = put_file("no_sleep_1000.tsf", g.b);
  struct Step {
    const std::string& path;
    float start;
  };
  // A file with a start is read before each one without, so a value left over from the earlier
  // read would show. That is why the first file appears twice.
  const Step steps[] = {{with, 1.0f / 60.0f}, {without, 0.0f}, {with, 1.0f / 60.0f}, {format_1000, 0.0f}};
  for (const Step& s : steps) {
    ASSERT_EQ(read(s.path), 0) << s.path;
    EXPECT_EQ(sleep_recording_start_mins, s.start) << s.path;
  }
}

TEST_F(TsfTest, Format1000FixtureReadAndRewrittenByteForByte) {
  const int channels = 2, samples = 30000;  // two blocks (50,000 samples) per channel
  Bytes f;
  f.text("Test spike file ").i32(1000);
  for (int k = 1; k <= 54; ++k) f.i16(k).i16(100 + k);
  f.i32(20000).i32(1000000);
  for (int k = 0; k < 64; ++k) f.i16(k + 1);
  f.i16(5000).i32(channels).i32(samples);
  // 20 for the start, 54 positions of 4 bytes (216), rate and clock (8), 64 gains (128), then
  // internal gain, channels and samples (10): 382 in all.
  ASSERT_EQ(f.b.size(), 382u);
  add_samples(f, channels, samples, 50000);
  // After the samples come the site spacing, 45, and the spike count, 2; then all times, all
  // clusters and all channels, not one spike after another.
  f.i32(45).i32(2).i32(100).i32(2000).i32(1).i32(2).i32(1).i32(2);
  ASSERT_EQ(f.b.size(), size_t(382 + channels * 100000 + 8 + 12 * 2));
  std::string path = put_file("fixture1000.tsf", f.b);

  ASSERT_EQ(read(path), 0);
  EXPECT_EQ(n_channels, channels);
  EXPECT_EQ(n_samples, samples);
  // This layout has no scale field, so the scale must come from the reader. Comparing the bits
  // fixes it to the last place.
  uint32_t bits;
  std::memcpy(&bits, &uv_per_bit, 4);
  EXPECT_EQ(bits, 0x3E79FFFEu);
  // The room beyond the recording depends on the format: 2,000,000 samples here against 20,000 for
  // format 1002.
  EXPECT_EQ(max_vd_samples, samples + 2000000);
  EXPECT_EQ(channel_xy[54].x, 54);
  EXPECT_EQ(channel_xy[54].y, 154);
  EXPECT_EQ(voltage_data(30000, 2), sample_value(2, 30000));
  EXPECT_EQ(voltage_data(1, 2), sample_value(2, 1)) << "the second channel starts 100,000 bytes on";
  EXPECT_EQ(master_clock_frequency, 1000000);
  EXPECT_EQ(hp_external_gains[63], 64);
  EXPECT_EQ(hp_internal_gain, 5000);
  EXPECT_EQ(site_spacing, 45);
  EXPECT_EQ(spacing_computed_, 0) << "a file spacing is kept";
  ASSERT_EQ(n_fake_spikes, 2);
  EXPECT_EQ(fake_spike_time[2], 2000);
  EXPECT_EQ(fake_spike_cluster[2], 2);
  EXPECT_EQ(fake_spike_channel[1], 1);
  // In this format the test spikes stay in their own list; format 1001 also makes events of them.
  EXPECT_EQ(n_events, 0);
  EXPECT_TRUE(message_log_has("       2 test spikes present"));

  std::string again = (test_dir() / "rewritten1000.tsf").string();
  ASSERT_TRUE(write_test_tsf(again));
  EXPECT_EQ(file_bytes(again), f.b);

  // Ending right after the samples: no spacing, no test spikes, still read.
  f.b.resize(382 + channels * 100000);
  // The file is now 200,382 bytes, 32 fewer than before. The message log is emptied because the
  // first read has already reported test spikes there.
  path = put_file("bare1000.tsf", f.b);
  clear_message_log();
  ASSERT_EQ(read(path), 0);
  EXPECT_EQ(n_fake_spikes, 0);
  EXPECT_EQ(site_spacing, 77) << "spacing from min_channel_spacing";
  EXPECT_FALSE(message_log_has("test spikes present"));
}

TEST_F(TsfTest, Format1001BuildsEventsFromTestSpikes) {
  Bytes f;
  f.text("Test spike file ").i32(1001).i32(20000).i32(2).i32(10).f32(0.5f);
  // The position table has 56 entries whatever the channel count, here 2, so the samples start at
  // the same place in each format 1001 file.
  for (int k = 1; k <= 56; ++k) f.i16(k).i16(-k);
  add_samples(f, 2, 10, 10);
  f.i32(0).i32(0).i32(4);
  f.i32(1).i32(2).i32(3).i32(4);         // times
  f.i32(3).i32(1).i32(5).i32(4001);      // clusters
  f.i32(1).i32(2).i32(2).i32(1);         // channels
  std::string path = put_file("f1001.tsf", f.b);
  ASSERT_EQ(read(path), 0);
  // All four spikes are kept as test spikes, but the one in cluster 4001 makes no event, which
  // leaves three. The cluster count is again the highest number among the events, 5, and no
  // templates are made.
  EXPECT_EQ(n_fake_spikes, 4);
  ASSERT_EQ(n_events, 3);
  EXPECT_EQ(event_cluster[1], 3);
  EXPECT_EQ(event_cluster[2], 1);
  EXPECT_EQ(event_cluster[3], 5);
  EXPECT_EQ(clusters_set_, 5);
  EXPECT_EQ(templates_made_, 0);
  // Clusters 3 and 5 each get a log line, but cluster 1, which follows the higher 3, gets none.
  EXPECT_TRUE(run_log_has("Cl, ch= 3 1"));
  EXPECT_TRUE(run_log_has("Cl, ch= 5 2"));
  EXPECT_FALSE(run_log_has("Cl, ch= 1"));
  EXPECT_TRUE(run_log_has("n_clusters, n_events= 5 3"));
  EXPECT_EQ(channel_xy[2].y, -2);
  EXPECT_EQ(channel_xy[3].x, 0) << "positions beyond the file's channels are cleared";
  EXPECT_EQ(uv_per_bit, 0.5f);
}

TEST_F(TsfTest, ModelRoundTripThroughFormat1002) {
  n_channels = 5;
  // At 25,000 samples to a block this makes two whole blocks and a part of 10,000, so both kinds
  // are written and read.
  n_samples = 60000;
  sampling_frequency = 24000;
  uv_per_bit = 0.1f;
  recording_format = format_tsf;
  data_file_path = "x.tsf";
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {n_samples + 10, n_channels + 1}));
  for (int c = 1; c <= n_channels; ++c) {
    channel_xy[c] = {int16_t(c * 3), int16_t(-c * 50)};
    // The order is reversed, 5 to 1, so it can't be confused with a default one, and it has no
    // zero entry that would make the reader work it out anew.
    channel_order[c] = n_channels + 1 - c;
    for (int i = 1; i <= n_samples; ++i) voltage_data(i, c) = sample_value(c, i);
  }
  ASSERT_TRUE(ensure_event_capacity(3));
  n_events = 3;
  for (int k = 1; k <= 3; ++k) {
    event_time[k] = 1000 * k;
    event_cluster[k] = k;
    event_channel[k] = k + 1;
  }
  std::string path = (test_dir() / "roundtrip.tsf").string();
  ASSERT_TRUE(write_tsf_file(path));
  EXPECT_EQ(message_line_trimmed(n_message_lines), "Saving .tsf file iformat=1002");
  // 36 + 40 + 600,000 + 4 + 36 = 600,116 bytes. The samples are not filled up to whole blocks in
  // this format.
  int64_t expected = 36 + 5 * 8 + 2LL * 5 * 60000 + 4 + 36;
  EXPECT_EQ(int64_t(std::filesystem::file_size(path)), expected);

  // Drops the samples, events and order from memory so that the checks below see what the file
  // brought back.
  free_recording_arrays();
  clear_event_list();
  reset_channel_order();
  ASSERT_EQ(read(path), 0);
  EXPECT_EQ(n_channels, 5);
  EXPECT_EQ(n_samples, 60000);
  EXPECT_EQ(sampling_frequency, 24000);
  EXPECT_EQ(uv_per_bit, 0.1f);
  for (int c = 1; c <= 5; ++c) {
    EXPECT_EQ(channel_xy[c].x, c * 3);
    EXPECT_EQ(channel_xy[c].y, -c * 50);
    EXPECT_EQ(channel_order[c], 6 - c);
    // Steps of 997 check 61 samples per channel, the last at 59,821, so the final sample gets its
    // own check.
    for (int i = 1; i <= n_samples; i += 997) ASSERT_EQ(voltage_data(i, c), sample_value(c, i));
    EXPECT_EQ(voltage_data(n_samples, c), sample_value(c, n_samples));
  }
  ASSERT_EQ(n_events, 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(event_time[k], 1000 * k);
    EXPECT_EQ(event_cluster[k], k);
    EXPECT_EQ(event_channel[k], k + 1);
  }
}

TEST_F(TsfTest, DamagedFilesRefusedWithNothingAllocated) {
  Bytes good = head_1002(20000, 2, 3, 1.0f, {1, 2});
  add_samples(good, 2, 3, 3);
  good.i32(1).i32(2).i32(1).i32(2);
  // The whole file is 80 bytes: start to 20, fields to 36, channel table to 52, samples to 64,
  // then the count and one event. So cuts at 30, 40 and 60 fall inside the fields, table and
  // samples, 64 falls just before the count, and 79 lacks only the last byte.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.b.begin(), good.b.begin() + long(n)); };
  // A file that is complete except for the values given. With 3 samples, 2 channels and the
  // cluster bound of 3996, valid events have time 1..3, cluster 0..3996 and channel 1..2.
  auto with_event = [&](int time, int cluster, int channel) {
    Bytes f = head_1002(20000, 2, 3, 1.0f, {1, 2});
    add_samples(f, 2, 3, 3);
    f.i32(1).i32(time).i32(cluster).i32(channel);
    return f.b;
  };
  Bytes bad_magic;
  bad_magic.text("Test spike file_").i32(1002);
  // Claims 4 x 10^9 bytes of samples, more than a signed 32-bit size can hold, and has none. The
  // refusal must come from the file's length before any memory is asked for.
  Bytes huge_samples = head_1002(20000, 2, 1000000000, 1.0f, {1, 2});
  Bytes huge_events = head_1002(20000, 1, 1, 1.0f, {1});
  huge_events.i16(5).i32(max_events + 1);
  Bytes many_events = head_1002(20000, 1, 1, 1.0f, {1});
  // 1000 is an allowed count, but its 12,000 bytes of events are not in the file.
  many_events.i16(5).i32(1000);
  Bytes no_channels = head_1002(20000, 0, 3, 1.0f, {});
  Bytes no_rate = head_1002(0, 1, 1, 1.0f, {1});
  no_rate.i16(1).i32(0);
  Bytes wide_1001;
  wide_1001.text("Test spike file ").i32(1001).i32(20000).i32(57).i32(1).f32(1.0f);
  Bytes f1003;
  f1003.text("Test spike file ").i32(1003).i32(20000).i32(2).i32(3).f32(1.0f).i16(0).i16(0).i16(0).i16(0);
  Bytes bad_spikes_1001;
  bad_spikes_1001.text("Test spike file ").i32(1001).i32(20000).i32(1).i32(2).f32(1.0f);
  for (int k = 0; k < 56; ++k) bad_spikes_1001.i16(0).i16(0);
  bad_spikes_1001.i16(1).i16(2).i32(0).i32(0).i32(-5);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* run_log;   // expected run-log line part
    const char* refusal;   // expected refusal reason part ("" = none)
    const char* box;       // expected message box part ("" = none)
  } cases[] = {
      {"empty", {}, "Error reading tsf file", "the file is empty", ""},
      {"magic only", cut(16), "Error reading tsf file", "shorter than its header (16 of 20 bytes)", ""},
      {"bad magic", bad_magic.b, "Error reading tsf file", "it is not a test-spike file: it begins", ""},
      {"format 999", Bytes().text("Test spike file ").i32(999).b, "Unrecognised .tsf format",
       "format number 999 is not one of 1000..1003", ""},
      {"format 1004", Bytes().text("Test spike file ").i32(1004).b, "Unrecognised .tsf format",
       "format number 1004", ""},
      {"header cut", cut(30), "Error opening tsf file", "ends inside its header", "Early end to file"},
      {"table cut", cut(40), "Error opening tsf file", "ends inside its channel table", "Early end to file"},
      {"samples cut", cut(60), "Error opening tsf file", "ends inside the samples", "Early end to file"},
      {"before event count", cut(64), "Error opening tsf file", "before the event count", "Early end to file"},
      {"events cut", cut(good.b.size() - 1), "Error opening tsf file", "inside the event arrays", "Early end to file"},
      {"sample count beyond file", huge_samples.b, "Error opening tsf file", "inside the samples", "Early end to file"},
      {"event count beyond limit", huge_events.b, "Error opening tsf file", "exceeds the limit", ""},
      {"event count beyond file", many_events.b, "Error opening tsf file", "inside the event arrays", "Early end to file"},
      {"event time 0", with_event(0, 1, 1), "Error opening tsf file", "lies at sample 0", ""},
      {"event time past end", with_event(4, 1, 1), "Error opening tsf file", "lies at sample 4", ""},
      {"event channel 3", with_event(1, 1, 3), "Error opening tsf file", "on channel 3", ""},
      {"event cluster too big", with_event(1, 3997, 1), "Error opening tsf file", "has cluster 3997", ""},
      {"negative cluster", with_event(1, -1, 1), "Error opening tsf file", "has cluster -1", ""},
      {"no channels", no_channels.b, "Error opening tsf file", "channel count 0", ""},
      {"no rate", no_rate.b, "Error opening tsf file", "sampling frequency 0", ""},
      {"4097 channels", head_1002(20000, 4097, 1, 1.0f, {}).b, "Error opening tsf file",
       "channel count 4097 exceeds the limit of 4096", "# of channels in file exceeds upper limit of 4096"},
      {"1001 with 57 channels", wide_1001.b, "Error opening tsf file", "56 channels only", ""},
      {"1001 negative spike count", bad_spikes_1001.b, "Error opening tsf file", "test-spike count -5", ""},
      {"1003", f1003.b, "Error opening tsf file", "format 1003 holds no samples", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::run_log_clear();
    clear_message_log();
    // A box is scripted only for the cases that name one. The all_used check at the end of each
    // round then ties a box that never appeared to its own case.
    if (*c.box) responder_.expect_message_box(platform::answer_ok, c.box);
    bool mem = true;
    EXPECT_EQ(read(put_file("damaged.tsf", c.bytes), &mem), -1);
    // False tells a damaged file from a lack of memory, as both return -1.
    EXPECT_FALSE(mem);
    EXPECT_TRUE(run_log_has(c.run_log));
    // Every refusal has its reason, in the Messages dialog too (the one
    // with its own box says it there).
    EXPECT_NE(last_tsf_read.refusal.find(c.refusal), std::string::npos) << last_tsf_read.refusal;
    if (std::string(c.name) != "4097 channels") { EXPECT_TRUE(message_log_has("Refused .tsf file: ")); }
    expect_nothing_allocated();
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
  }

  platform::run_log_clear();
  clear_message_log();
  EXPECT_EQ(read((test_dir() / "no such file.tsf").string()), -1);
  EXPECT_TRUE(run_log_has("Error opening tsf file"));
  EXPECT_EQ(last_tsf_read.refusal, "No such file or directory");
  // A folder chosen in File > Open is refused with what it is.
  std::filesystem::create_directories(test_dir() / "folder.tsf");
  EXPECT_EQ(read((test_dir() / "folder.tsf").string()), -1);
  EXPECT_EQ(last_tsf_read.refusal, "it is a folder, not a file");
}

TEST_F(TsfTest, MemoryFailureLeavesNothingAllocated) {
  Bytes f = head_1002(20000, 2, 100, 1.0f, {1, 2});
  add_samples(f, 2, 100, 100);
  f.i32(0);
  std::string path = put_file("memory.tsf", f.b);
  // The samples alone need only 400 bytes and would fit; it is the room the reader adds beyond the
  // recording that exceeds 1000.
  recording_allocation_limit_bytes = 1000;
  bool mem = false;
  EXPECT_EQ(read(path, &mem), -1);
  EXPECT_TRUE(mem);
  EXPECT_TRUE(run_log_has("Memory allocation error"));
  EXPECT_TRUE(run_log_has("Requested samples= 100 # channels= 2"));
  EXPECT_TRUE(run_log_has("Error opening tsf file"));
  EXPECT_EQ(last_tsf_read.refusal, "not enough memory for 2 channels of 100 samples");
  expect_nothing_allocated();
}

TEST_F(TsfTest, FailedWriteLeavesTargetAlone) {
  n_channels = 1;
  n_samples = 10;
  // With samples in memory, the two failures below can only come from the folder that does not
  // exist. Once the arrays are freed, the last write has a usable path and fails for want of data.
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {20, 2}));
  std::string missing = (test_dir() / "no_folder" / "x.tsf").string();
  EXPECT_FALSE(write_tsf_file(missing));
  EXPECT_FALSE(write_test_tsf(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));
  free_recording_arrays();
  EXPECT_FALSE(write_tsf_file((test_dir() / "nothing.tsf").string())) << "nothing in memory";
}

TEST_F(TsfTest, DemoRecordingIsReadableAndRepeatable) {
  std::string a = (test_dir() / "demo_a.tsf").string(), b = (test_dir() / "demo_b.tsf").string();
  ASSERT_TRUE(write_demo_recording(a));
  ASSERT_TRUE(write_demo_recording(b));
  EXPECT_EQ(file_bytes(a), file_bytes(b));
  ASSERT_EQ(read(a), 0);
  EXPECT_EQ(n_channels, demo_channels);
  EXPECT_EQ(n_samples, demo_sampling_frequency * demo_seconds);
  EXPECT_EQ(sampling_frequency, demo_sampling_frequency);
  EXPECT_GT(n_fake_spikes, 100);
  EXPECT_EQ(n_events, n_fake_spikes);
  EXPECT_EQ(clusters_set_, demo_units);
  // Each cluster number sets its own bit, so the final value shows which units occurred; a spike
  // in cluster 0 would set the lowest bit and fail the check. Times may repeat but must not go
  // back.
  int previous = 0, units_seen = 0;
  for (int k = 1; k <= n_fake_spikes; ++k) {
    EXPECT_GE(fake_spike_time[size_t(k)], previous);
    previous = fake_spike_time[size_t(k)];
    units_seen |= 1 << fake_spike_cluster[size_t(k)];
  }
  EXPECT_EQ(units_seen, 0b1111110);  // units 1 to 6
  // A spike's trough stands out of the noise on its own channel.
  int t = fake_spike_time[1], ch = fake_spike_channel[1];
  EXPECT_LT(voltage_data(t, ch) * uv_per_bit, -60.0f);
}

}  // namespace

namespace {

TEST_F(TsfTest, SaveAsButtonWritesFormat1000ThatOpensAgain) {
  n_channels = 2;
  n_samples = 100;
  sampling_frequency = 20000;
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {200, 3}));
  // Only channel 2 gets a ramp; the saved file is judged here by its size and its spike list, not
  // by its samples.
  for (int i = 1; i <= 100; ++i) voltage_data(i, 2) = int16_t(i);
  recording_file_path = (test_dir() / "wave.ns5").string();
  std::string target = (test_dir() / "saved_wave.tsf").string();
  std::filesystem::remove(target);

  responder_.expect_file_dialog("");  // cancelled: no file, no message
  save_test_tsf();
  EXPECT_FALSE(std::filesystem::exists(target));

  responder_.expect_file_dialog(target);
  responder_.expect_message_box(platform::answer_ok, "Test waveform saved successfully");
  save_test_tsf();
  // Each channel's 100 samples are filled up to a block of 25,000, or 50,000 bytes. The last 8
  // bytes are the spacing and a spike count of zero.
  ASSERT_EQ(int64_t(std::filesystem::file_size(target)), 382 + 2 * 50000 + 8);
  auto seen = responder_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().caption, "Save test spikes");

  // A test-spike list with spikes outside the recording (one injected
  // before the record or after it, template 2 moved off the probe's sites,
  // a list left from a longer recording) is saved as it is, and the saved
  // file opens again: its reader leaves those spikes out and says so.
  struct Spikes {
    int32_t time, channel;
  };
  // With 100 samples and 2 channels, each entry breaks one bound: channel 0, time 250, time 0,
  // time -90 and channel 3.
  const Spikes stray[] = {{50, 0}, {250, 1}, {0, 2}, {-90, 1}, {50, 3}};
  for (const Spikes& bad : stray) {
    SCOPED_TRACE(std::to_string(bad.time) + " on " + std::to_string(bad.channel));
    // Needed in each round, because reading the saved file at the end of the round before cut the
    // list to one spike.
    ASSERT_TRUE(set_test_spike_count(2));
    fake_spike_time[1] = 10, fake_spike_channel[1] = 1, fake_spike_cluster[1] = 2;
    fake_spike_time[2] = bad.time, fake_spike_channel[2] = bad.channel, fake_spike_cluster[2] = 3;
    std::filesystem::remove(target);
    responder_.expect_file_dialog(target);
    responder_.expect_message_box(platform::answer_ok, "Test waveform saved successfully");
    save_test_tsf();
    const std::vector<uint8_t> saved = file_bytes(target);
    ASSERT_EQ(saved.size(), size_t(382 + 2 * 50000 + 8 + 2 * 12));
    // The list as the layout writes it: count, times, clusters, channels.
    Bytes tail;
    // 28 bytes, compared with the end of the file. The spacing just before the count is not part
    // of the comparison.
    tail.i32(2).i32(10).i32(bad.time).i32(2).i32(3).i32(1).i32(bad.channel);
    EXPECT_TRUE(std::equal(tail.b.begin(), tail.b.end(), saved.end() - long(tail.b.size())));
    clear_message_log();
    ASSERT_EQ(read(target), 0) << last_tsf_read.refusal;
    EXPECT_EQ(n_fake_spikes, 1);
    EXPECT_EQ(fake_spike_time[1], 10);
    EXPECT_EQ(fake_spike_channel[1], 1);
    EXPECT_TRUE(message_log_has("1 test spike of the file left out: outside the recording's samples or channels"));
    EXPECT_TRUE(message_log_has("       1 test spikes present"));
  }
  // Within the recording, the same list is saved, and reads back as saved.
  ASSERT_TRUE(set_test_spike_count(2));
  fake_spike_time[1] = 10, fake_spike_channel[1] = 1, fake_spike_cluster[1] = 2;
  // Sample 100 on channel 2 is the last one the recording has: the bounds themselves count as
  // inside.
  fake_spike_time[2] = 100, fake_spike_channel[2] = 2, fake_spike_cluster[2] = 2;
  responder_.expect_file_dialog(target);
  responder_.expect_message_box(platform::answer_ok, "Test waveform saved successfully");
  save_test_tsf();
  ASSERT_EQ(int64_t(std::filesystem::file_size(target)), 382 + 2 * 50000 + 8 + 2 * 12);
  clear_message_log();
  ASSERT_EQ(read(target), 0);
  EXPECT_EQ(n_fake_spikes, 2);
  EXPECT_FALSE(message_log_has("left out"));
  clear_test_spike_list();

  // A folder that does not exist makes the save fail after a name has been chosen, which must be
  // reported in a box, unlike a cancelled dialog.
  std::string unwritable = (test_dir() / "no_folder" / "w.tsf").string();
  responder_.expect_file_dialog(unwritable);
  responder_.expect_message_box(platform::answer_ok, "could not be saved");
  save_test_tsf();
  EXPECT_FALSE(std::filesystem::exists(unwritable));
}

}  // namespace
