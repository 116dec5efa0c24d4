// NWB and Multi Channel Systems HDF5 readers over fixtures written with the
// HDF5 library: both storage orientations (contiguous and chunked with
// deflate, serial and parallel) give the same voltage record; Cancel and
// every refusal before the read keep the recording in memory with its rate
// and scale; a failed read of the samples abandons the read; the "Data"
// group's texts; and the real files of the shared test data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "formats/hdf_browser.h"
#include "formats/hdf_readers.h"
#include "numerics/number_to_text.h"
#include "hdf_fixture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

// Each test writes or picks an HDF5 file, scripts the browser dialog, runs one of the two readers
// and checks the globals it leaves behind. In most fixtures the samples come from v(), so
// expect_recording_of_v() can recompute what belongs at a position instead of keeping a copy.
// Dialogs and message boxes have to be announced to the responder before the reader runs, since
// the reader opens them while it works. The recording, its rate and scale and both logs are
// global, so SetUp and TearDown reset them between tests, and tests with several cases do so again
// between cases.
constexpr int32_t n_ch = 32;
constexpr int32_t n_t = 1000;

// Value of time point s (0-based) of channel c (1-based).
int16_t v(int32_t s, int32_t c) { return int16_t((s * 7 + c * 1000) % 30000 - 15000); }

// Row-major with time first. Time point 2 of channel 3 with 32 channels lies at 2 * 32 + 2 = 66
// and holds 14 + 3000 - 15000 = -11986. Neighbours differ by 7 in time and by 1000 across
// channels, except where the modulo wraps, so swapped dimensions show up.
std::vector<int16_t> samples_by_channels(int32_t S, int32_t C) {
  std::vector<int16_t> x(size_t(S) * size_t(C));
  for (int32_t s = 0; s < S; ++s)
    for (int32_t c = 1; c <= C; ++c) x[size_t(s) * size_t(C) + size_t(c - 1)] = v(s, c);
  return x;
}
// The same values with the channel first: time point 2 of channel 3 with 1000 samples lies at 2 *
// 1000 + 2 = 2002 and is again -11986.
std::vector<int16_t> channels_by_samples(int32_t S, int32_t C) {
  std::vector<int16_t> x(size_t(S) * size_t(C));
  for (int32_t c = 1; c <= C; ++c)
    for (int32_t s = 0; s < S; ++s) x[size_t(c - 1) * size_t(S) + size_t(s)] = v(s, c);
  return x;
}

// Overwrites the start of the first chunk of a chunked data set, so that
// its decompression fails.
void corrupt_first_chunk(const std::string& file, const std::string& dataset) {
  // The library is used only to find where the chunk lies. The fixture must be closed by now, and
  // this handle is closed too before the bytes are changed through stdio.
  hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  hid_t d = H5Dopen2(f, dataset.c_str(), H5P_DEFAULT);
  hsize_t origin[2] = {0, 0};
  unsigned mask = 0;
  haddr_t address = 0;
  hsize_t size = 0;
  H5Dget_chunk_info_by_coord(d, origin, &mask, &address, &size);
  H5Dclose(d);
  H5Fclose(f);
  // A chunk longer than 16 bytes keeps the damage inside it. The assertion leaves only this
  // helper, not the calling test.
  ASSERT_GT(size, 16u);
  // "r+b" changes bytes in place; a "w" mode would empty the file.
  FILE* out = std::fopen(file.c_str(), "r+b");
  std::fseek(out, long(address), SEEK_SET);
  // Deflated data begins with a zlib header, and 0xFF bytes are no valid one, so decompression
  // stops with an error instead of yielding wrong samples.
  for (int i = 0; i < 16; ++i) std::fputc(0xFF, out);
  std::fclose(out);
}

class HdfReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    resources::register_dialog_templates();
    // Some tests provoke HDF5 errors on purpose; this stops the library from printing its error
    // stack for them. The setting is made once for the suite.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  void SetUp() override {
    // Process id and test name keep apart the folders of tests that run at the same time.
    folder_ = fs::temp_directory_path() / ("bw_hdf_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    multi_threaded = true;
  }
  void TearDown() override {
    close_recording();
    // AnAllocationFailureIsReported lowers this limit; left low, it would make the allocations of
    // later tests fail.
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    multi_threaded = true;
    // fe_ is a member and dies with the test object, so the platform must not keep its address.
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  std::string file(const std::string& name) { return (folder_ / name).string(); }

  // A script that double-clicks the components of `path`, types the rate
  // and scale (when given) and presses Read; or Cancel when cancel is set.
  static std::function<void(platform::Dialog&)> choose(const std::string& path, const std::string& rate = "20000",
                                                       const std::string& scale = "0.5", bool cancel = false) {
    // Captured by copy, because the script runs later, inside read(), when the caller's strings
    // may be gone.
    return [=](platform::Dialog& d) {
      // Position 1 skips the leading slash. For "/Data/Stream_0/ChannelData" the names are cut at
      // 1, 6 and 15; the last has no slash after it and ends the loop.
      size_t at = 1;
      while (at < path.size()) {
        size_t end = path.find('/', at);
        std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The list is fetched again at each level, since opening an entry changes what it shows.
        auto items = d.get_items(id_hdf_members);
        auto it = std::find(items.begin(), items.end(), name);
        // A missing name ends the script here, before Read or Cancel is pressed.
        ASSERT_NE(it, items.end()) << name;
        // List entries count from 1, the iterator distance from 0.
        d.user_double_click(id_hdf_members, int(it - items.begin()) + 1);
        if (end == std::string::npos) break;
        at = end + 1;
      }
      // An empty rate or scale leaves the field alone, so a test can see what the browser filled
      // in by itself.
      if (!rate.empty()) d.user_set_text(id_hdf_rate, rate);
      if (!scale.empty()) d.user_set_text(id_hdf_scale, scale);
      d.user_press(cancel ? id_hdf_cancel : id_hdf_read);
    };
  }
  HdfReadResult read(bool nwb, const std::string& path, std::function<void(platform::Dialog&)> script,
                     platform::Dialog* progress = nullptr) {
    // The reader takes its path from this global, not from an argument.
    hdf_file_path = path;
    recording_format = nwb ? format_nwb : format_mcs_hdf;
    // Queued before the reader is called, because the reader opens the browser before it returns.
    responder_.expect_dialog(hdf_dialog_id, std::move(script));
    HdfReadResult r;
    if (nwb)
      read_nwb_hdf_file(r, progress, id_messages_progress);
    else
      read_mcs_hdf_file(r, progress, id_messages_progress);
    // Catches a dialog or message box that was announced but did not appear, including boxes the
    // test queued before calling read().
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    return r;
  }
  // A recording in memory before the read: 2 channels of 10 samples.
  void load_previous_recording() {
    recording_format = format_tsf;
    // The dimensions must be set before allocate_recording_arrays(), which takes no arguments. The
    // sample 77 written afterwards marks these arrays, so a later check can tell whether they
    // survived.
    n_channels = 2;
    n_samples = 10;
    continuous_recording = true;
    recording_format = format_nwb;
    ASSERT_TRUE(allocate_recording_arrays());
    voltage_data(3, 1) = 77;
    sampling_frequency = 30000;
    uv_per_bit = 0.25f;
    electrode_name = "previous  ";
  }
  void expect_previous_recording_kept(const HdfReadResult& r) {
    // The sample 77 shows that the arrays were left alone; rate and scale show that what the
    // dialog held did not reach the globals.
    EXPECT_FALSE(r.recording_closed);
    EXPECT_EQ(n_samples, 10);
    EXPECT_EQ(voltage_data(3, 1), 77);
    EXPECT_EQ(sampling_frequency, 30000);
    EXPECT_FLOAT_EQ(uv_per_bit, 0.25f);
    EXPECT_EQ(electrode_name, "previous  ");
  }
  void expect_recording_of_v(int32_t S, int32_t C) {
    ASSERT_EQ(n_channels, C);
    ASSERT_EQ(n_samples, S);
    // The arrays run from sample -250 to S + 1000. Real samples are 1 to S, and the margins on
    // both sides must be zero.
    ASSERT_EQ(max_vd_samples, S + 1000);
    for (int32_t c = 1; c <= C; ++c) {
      for (int32_t s = -250; s <= 0; ++s) ASSERT_EQ(voltage_data(s, c), 0) << s << " " << c;
      // Samples of the recording count from 1 and those of v() from 0, hence s - 1.
      for (int32_t s = 1; s <= S; ++s) ASSERT_EQ(voltage_data(s, c), v(s - 1, c)) << s << " " << c;
      for (int32_t s = S + 1; s <= S + 1000; ++s) ASSERT_EQ(voltage_data(s, c), 0) << s << " " << c;
    }
    // Row C + 1 follows the last channel and must be zero over the whole range, margins included.
    for (int32_t s = -250; s <= S + 1000; ++s) ASSERT_EQ(voltage_data(s, C + 1), 0) << "marker row " << s;
  }
  bool has_message(const std::string& text) {
    // Message lines are numbered from 1. The text may stand anywhere in a line, so numbers before
    // or after it need not be known.
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// The run log's rate lines of a read, each up to its "=" (checked to end
// in " MBytes/s").
std::vector<std::string> rate_lines() {
  std::vector<std::string> out;
  for (const std::string& l : platform::run_log_lines()) {
    const size_t eq = l.find("rate =");
    if (eq == std::string::npos) continue;
    // Room for "rate =" (6 characters) and " MBytes/s" (9), so that the two cannot overlap.
    EXPECT_GE(l.size(), eq + 6 + 9) << l;
    EXPECT_EQ(l.substr(l.size() - 9), " MBytes/s") << l;
    // The speed differs from run to run, so only the part up to "=" is kept for comparison.
    out.push_back(l.substr(0, eq + 6));
  }
  return out;
}
// Samples-first data leaves two rate lines and channels-first data one, so these lists also show
// which way the reader went.
const std::vector<std::string> samples_by_channels_rates = {"initial read, rate =", "redimensioning rate ="};
const std::vector<std::string> channels_by_samples_rates = {"reading rate ="};

TEST_F(HdfReaderTest, BothOrientationsAndLayoutsGiveTheSameRecording) {
  const std::string path = file("orientations.nwb");
  {
    // The inner block closes the file before the reader opens it.
    HdfFixtureFile f(path);
    f.dataset<int16_t>("/sc", H5T_NATIVE_INT16, {n_t, n_ch}, samples_by_channels(n_t, n_ch));
    f.dataset<int16_t>("/cs", H5T_NATIVE_INT16, {n_ch, n_t}, channels_by_samples(n_t, n_ch));
    // 1000 samples are no multiple of 64, nor of the 128 in the next data set, so the last chunk
    // in time is only partly filled and the readers must cope with it.
    f.dataset<int16_t>("/sc_z", H5T_NATIVE_INT16, {n_t, n_ch}, samples_by_channels(n_t, n_ch), {64, 8}, true);
    f.dataset<int16_t>("/cs_z", H5T_NATIVE_INT16, {n_ch, n_t}, channels_by_samples(n_t, n_ch), {8, 128}, true);
    // The same values in 32 bits: the reader has to convert them to 16 and still end with an equal
    // recording.
    f.dataset<int32_t>("/sc_32", H5T_NATIVE_INT32, {n_t, n_ch},
                       [] {
                         std::vector<int32_t> x;
                         for (int16_t s : samples_by_channels(n_t, n_ch)) x.push_back(s);
                         return x;
                       }());
  }
  struct Case {
    const char* dataset;
    bool parallel;
  };
  for (const Case& c : std::vector<Case>{{"/sc", true},
                                         {"/sc", false},
                                         {"/cs", true},
                                         {"/sc_z", true},
                                         {"/sc_z", false},
                                         {"/cs_z", true},
                                         {"/sc_32", true}}) {
    SCOPED_TRACE(std::string(c.dataset) + (c.parallel ? " parallel" : " serial"));
    // SetUp runs once for the whole test. Without these resets a message or rate line of the
    // previous case could satisfy the checks of this one.
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    multi_threaded = c.parallel;
    HdfReadResult r = read(true, path, choose(c.dataset));
    ASSERT_EQ(r.status, 0);
    // A prefix test: "/sc", "/sc_z" and "/sc_32" are samples-first, the rest channels-first.
    EXPECT_EQ(rate_lines(), std::string(c.dataset).rfind("/sc", 0) == 0 ? samples_by_channels_rates
                                                                         : channels_by_samples_rates);
    EXPECT_TRUE(r.recording_closed);
    EXPECT_EQ(sampling_frequency, 20000);
    EXPECT_FLOAT_EQ(uv_per_bit, 0.5f);
    EXPECT_EQ(electrode_type, 10);
    expect_recording_of_v(n_t, n_ch);
    EXPECT_TRUE(has_message("There are   32 channels in the folder"));
    EXPECT_TRUE(has_message("Finished reading hdf file"));
  }
}

TEST_F(HdfReaderTest, EqualDimensionsAreSamplesByChannelsAndWideValuesAreClipped) {
  const std::string path = file("square.nwb");
  {
    HdfFixtureFile f(path);
    // With equal dimensions the shape does not tell which one is time. v() is not symmetric, so
    // the check below passes only if the first dimension is taken as samples.
    f.dataset<int16_t>("/square", H5T_NATIVE_INT16, {300, 300}, samples_by_channels(300, 300));
    // Elements 0 and 1 are sample 1 of channels 1 and 2; the 5 around them shows that clipping
    // leaves other values alone.
    std::vector<int32_t> wide(300 * 2, 5);
    wide[0] = 40000;
    wide[1] = -40000;
    f.dataset<int32_t>("/wide", H5T_NATIVE_INT32, {300, 2}, wide);
  }
  ASSERT_EQ(read(true, path, choose("/square")).status, 0);
  expect_recording_of_v(300, 300);
  close_recording();
  ASSERT_EQ(read(true, path, choose("/wide")).status, 0);
  // Cutting 40000 to its low 16 bits would give -25536, and -40000 would give 25536; the limits
  // show that values are clipped and not wrapped.
  EXPECT_EQ(voltage_data(1, 1), 32767);
  EXPECT_EQ(voltage_data(1, 2), -32768);
  EXPECT_EQ(voltage_data(2, 1), 5);
}

// NWB stores voltages as floating-point volts (value x conversion). They
// are read at a scale that puts the largest value at about 30,000 units
// (three significant digits, rounded up), filled into an empty Voltage
// scaling field and shown in the question asked before the read; a scale
// the user types is used instead, values beyond the 16-bit range clipped;
// No returns to the browser. Values are k x 10 nV (float32, volts) or
// k x 0.05 µV (float64 with conversion 1e-6), k up to 30,000 in size.
TEST_F(HdfReaderTest, FloatingPointVoltsAreReadAtAScaleFittingTheirRange) {
  // The single -30000 at time point 7 of channel 2 is the largest in size and so fixes the scale.
  // The others start at 1001 - 29999 = -28998 and stay smaller.
  auto k = [](int32_t s, int32_t c) { return s == 7 && c == 2 ? -30000 : (s * 37 + c * 1001) % 59999 - 29999; };
  constexpr int32_t S = 400, C = 4;
  const std::string path = file("floats.nwb");
  {
    HdfFixtureFile f(path);
    std::vector<float> by_samples(size_t(S) * C);
    std::vector<double> by_channels(size_t(S) * C);
    for (int32_t t = 0; t < S; ++t)
      for (int32_t c = 1; c <= C; ++c) {
        // k = -30000 becomes -0.0003 V, that is 300 µV in size; divided by 30000 units this gives
        // 0.01 µV per unit.
        by_samples[size_t(t) * C + size_t(c - 1)] = float(k(t, c) * 1e-8);
        // The values are in microvolts, and the conversion of 1e-6 below makes them volts: 30000 *
        // 0.05 = 1500 µV, or 0.05 µV per unit.
        by_channels[size_t(c - 1) * S + size_t(t)] = k(t, c) * 0.05;
      }
    f.dataset<float>("/acquisition/ElectricalSeries/data", H5T_NATIVE_FLOAT, {S, C}, by_samples);
    f.attribute<float>("/acquisition/ElectricalSeries/data", "conversion", H5T_NATIVE_FLOAT, {1.0f});
    f.text_attribute("/acquisition/ElectricalSeries/data", "unit", "volts");
    f.dataset<double>("/acquisition/Microvolts/data", H5T_NATIVE_DOUBLE, {C, S}, by_channels);
    f.attribute<float>("/acquisition/Microvolts/data", "conversion", H5T_NATIVE_FLOAT, {1e-6f});
  }
  struct Case {
    const char* what;
    std::string dataset, typed_scale, question;
    float scale;
    std::string shown;  // the Voltage scaling field after the data set is chosen
    int32_t factor;     // sample = factor x k, clipped
    bool samples_first;
  };
  // An empty typed scale lets the browser propose one. The third case halves the proposal, so
  // samples double (factor 2): 300 / 0.005 = 60000 units, beyond 32767 * 0.005 = 163.835 µV. In
  // the questions µ is the single byte B5; the V after it ends the hex escape, which a hex digit
  // would prolong.
  const Case cases[] = {
      {"float32 volts, samples x channels", "/acquisition/ElectricalSeries/data", "",
       "This data set holds 32-bit floating-point values (volts = value x 1). They are read as 16-bit samples at "
       "0.01 \xB5V per A/D unit: the largest, 300 \xB5V, becomes 30000. Read them at this scale?",
       0.01f, "  0.01", 1, true},
      {"float64 microvolts, channels x samples", "/acquisition/Microvolts/data", "",
       "64-bit floating-point values (volts = value x 1e-06). They are read as 16-bit samples at 0.05 \xB5V per A/D "
       "unit: the largest, 1500 \xB5V, becomes 30000.",
       0.05f, "  0.05", 1, false},
      {"a finer scale typed by the user", "/acquisition/ElectricalSeries/data", "0.005",
       "at 0.005 \xB5V per A/D unit: the largest, 300 \xB5V, would be 60000 units and is clipped to 32767, as is every "
       "value beyond 163.835 \xB5V.",
       0.005f, "0.005", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    // The question comes up while the script presses Read, so its answer has to be waiting before
    // read() starts.
    responder_.expect_message_box(platform::answer_yes, c.question);
    std::string shown;
    HdfReadResult r = read(true, path, [&](platform::Dialog& d) {
      // choose() returns a script, which is run here at once so that the field can be read after
      // it.
      choose(c.dataset, "20000", c.typed_scale)(d);
      shown = d.get_text(id_hdf_scale);
      if (d.is_running()) d.user_press(id_hdf_cancel);  // Read refused: the test fails, the browser ends
    });
    ASSERT_EQ(r.status, hdf_status_ok);
    EXPECT_EQ(shown, c.shown) << "the field filled in, or as typed";
    EXPECT_FLOAT_EQ(uv_per_bit, c.scale);
    EXPECT_EQ(sampling_frequency, 20000);
    ASSERT_EQ(n_channels, C);
    ASSERT_EQ(n_samples, S);
    // Mismatches are counted, so a wrong scale gives one failure and not up to 1600.
    int64_t wrong = 0;
    for (int32_t t = 0; t < S; ++t)
      for (int32_t ch = 1; ch <= C; ++ch)
        wrong += voltage_data(t + 1, ch) != std::clamp(c.factor * k(t, ch), -32768, 32767);
    EXPECT_EQ(wrong, 0);
    // Sample 8 is time point 7, where k is -30000. With factor 2 it would be -60000 and is clipped
    // to -32768.
    EXPECT_EQ(voltage_data(8, 2), c.factor == 1 ? -30000 : -32768);
    EXPECT_EQ(voltage_data(S + 1, 1), 0);
    EXPECT_EQ(rate_lines(), c.samples_first ? samples_by_channels_rates : channels_by_samples_rates);
  }

  // No to the question: back to the browser, where Cancel keeps the
  // recording that was in memory.
  close_recording();
  // Loaded after the cases above, so that the refused read has a recording to preserve.
  load_previous_recording();
  responder_.expect_message_box(platform::answer_no, "Read them at this scale?");
  HdfReadResult r = read(true, path, [](platform::Dialog& d) {
    choose("/acquisition/ElectricalSeries/data", "20000", "")(d);
    // The answer No must leave the browser open; otherwise there would be nothing to cancel.
    EXPECT_TRUE(d.is_running());
    d.user_press(id_hdf_cancel);
  });
  EXPECT_EQ(r.status, hdf_status_cancelled);
  expect_previous_recording_kept(r);
}

TEST_F(HdfReaderTest, CancelKeepsTheRecordingWithItsRateAndScale) {
  const std::string path = file("cancel.h5");
  {
    HdfFixtureFile f(path);
    f.dataset<int16_t>("/Data/Stream_0/ChannelData", H5T_NATIVE_INT16, {4, 300}, channels_by_samples(300, 4));
    // One row for each of the 4 channels. They would give 20000 samples per second and 0.059605 µV
    // per unit, unlike the 30000 and 0.25 of the recording in memory.
    f.info_channel("/Data/Stream_0/InfoChannel", std::vector<HdfFixtureFile::InfoRow>(4, {50, -12, 59605}));
  }
  load_previous_recording();
  // The table fills the fields, then the user cancels.
  HdfReadResult r = read(false, path, choose("/Data/Stream_0/ChannelData", "", "", true));
  EXPECT_EQ(r.status, hdf_status_cancelled);
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(has_message("User cancelled operation"));
  expect_previous_recording_kept(r);
  // The recording is still there after the first Cancel. Now the rate and scale are typed and the
  // other reader is used, and neither value may reach the globals.
  r = read(true, path, choose("/Data/Stream_0/ChannelData", "25000", "2", true));
  EXPECT_EQ(r.status, hdf_status_cancelled);
  expect_previous_recording_kept(r);
}

TEST_F(HdfReaderTest, RefusalsBeforeTheReadKeepTheRecording) {
  const std::string path = file("refusals.h5");
  {
    HdfFixtureFile f(path);
    // The file has no "/Data", which the Multi Channel Systems reader asks for. The shape is that
    // of the second refusal below, but here the missing group decides the status.
    f.dataset<int16_t>("/rows/tall", H5T_NATIVE_INT16, {5000, 300}, std::vector<int16_t>(5000 * 300, 1));
    f.make_group("/NotData");
  }
  load_previous_recording();
  // No group "Data" at the root: status -7, after browsing.
  HdfReadResult r = read(false, path, choose("/rows/tall"));
  EXPECT_EQ(r.status, hdf_status_data_group);
  expect_previous_recording_kept(r);
  // A multi-channel data set must be channels x samples: 5000 rows are refused.
  {
    HdfFixtureFile f(file("tall.h5"));
    f.dataset<int16_t>("/Data/tall", H5T_NATIVE_INT16, {5000, 300}, std::vector<int16_t>(5000 * 300, 1));
  }
  // With "/Data" present the dimensions are looked at. That reader takes the first one as
  // channels, and 5000 exceeds 4096.
  r = read(false, file("tall.h5"), choose("/Data/tall"));
  EXPECT_EQ(r.status, hdf_status_too_many_channels);
  EXPECT_TRUE(has_message("at most 4096 channels can be read"));
  expect_previous_recording_kept(r);
  // A file that is no HDF5 file: status -9, no browser.
  std::FILE* junk = std::fopen(file("junk.nwb").c_str(), "wb");
  std::fputs("not an HDF5 file", junk);
  std::fclose(junk);
  // The reader is called directly, because read() announces a browser that does not open here and
  // would report it as unused.
  hdf_file_path = file("junk.nwb");
  HdfReadResult j;
  read_nwb_hdf_file(j, nullptr, 0);
  EXPECT_EQ(j.status, hdf_status_file);
  expect_previous_recording_kept(j);
}

TEST_F(HdfReaderTest, AFailedReadOfTheSamplesAbandonsTheRead) {
  const std::string path = file("corrupt.nwb");
  {
    HdfFixtureFile f(path);
    // Two chunks of 500 samples for all 32 channels. Only the first gets damaged, so half of the
    // data stays readable and the read must still be given up. "/cs" is split in time the same
    // way.
    f.dataset<int16_t>("/sc", H5T_NATIVE_INT16, {n_t, n_ch}, samples_by_channels(n_t, n_ch), {500, 32}, true);
    f.dataset<int16_t>("/cs", H5T_NATIVE_INT16, {n_ch, n_t}, channels_by_samples(n_t, n_ch), {32, 500}, true);
  }
  // Done after the block above, when the fixture has written and closed the file.
  corrupt_first_chunk(path, "/sc");
  corrupt_first_chunk(path, "/cs");
  for (const char* dataset : {"/sc", "/cs"}) {
    // Loaded afresh for each data set, since the failing read closes the recording. Unlike the
    // refusals, this error comes when the old recording is already gone.
    load_previous_recording();
    clear_message_log();
    HdfReadResult r = read(true, path, choose(dataset));
    EXPECT_EQ(r.status, hdf_status_read_error) << dataset;
    EXPECT_TRUE(r.recording_closed) << dataset;
    EXPECT_TRUE(has_message("could not be read: read abandoned")) << dataset;
    EXPECT_FALSE(has_message("Finished reading hdf file")) << dataset;
  }
}

TEST_F(HdfReaderTest, AnAllocationFailureIsReported) {
  const std::string path = file("alloc.nwb");
  {
    HdfFixtureFile f(path);
    f.dataset<int16_t>("/sc", H5T_NATIVE_INT16, {n_t, n_ch}, samples_by_channels(n_t, n_ch));
  }
  // The samples alone need 1000 * 32 * 2 = 64000 bytes, so the allocation is bound to exceed the
  // limit. TearDown lifts it again.
  recording_allocation_limit_bytes = 1000;
  responder_.expect_message_box(platform::answer_ok, "Not enough memory");
  HdfReadResult r = read(true, path, choose("/sc"));
  EXPECT_TRUE(r.allocation_failed);
  // The old recording is closed before the new arrays are requested, so a failure leaves none in
  // memory.
  EXPECT_TRUE(r.recording_closed);
  EXPECT_FALSE(voltage_data.allocated());
}

TEST_F(HdfReaderTest, TheDataGroupGivesDateAndArrayName) {
  struct Case {
    std::string date;
    int32_t day, month, year;
  };
  // The number before the month name is taken as the day and the one after it as the year,
  // whatever their size, so "2019 March 12" gives day 2019 and year 12. German month names count
  // too. Without a month the 5 becomes the day, and month and year are 0.
  for (const Case& c : std::vector<Case>{{"12 March 2019", 12, 3, 2019},
                                         {"2019 March 12", 2019, 3, 12},  // a date that begins with the year
                                         {"Donnerstag, 27. Februar 2014", 27, 2, 2014},
                                         {"no month here 5", 5, 0, 0}}) {
    SCOPED_TRACE(c.date);
    const std::string path = file("mcs.h5");
    {
      HdfFixtureFile f(path);
      f.make_group("/Data");
      f.text_attribute("/Data", "Date", c.date);
      // Sixteen letters and a line end: the log shows the name without the line end, while
      // electrode_name keeps the first 10 letters.
      f.text_attribute("/Data", "MeaName", "ABCDEFGHIJKLMNOP\r\n");
      f.text_attribute("/Data", "MeaLayout", "8x8");
      f.dataset<int16_t>("/Data/Recording_0/AnalogStream/Stream_0/ChannelData", H5T_NATIVE_INT16, {4, 300},
                         channels_by_samples(300, 4));
      f.info_channel("/Data/Recording_0/AnalogStream/Stream_0/InfoChannel",
                     std::vector<HdfFixtureFile::InfoRow>(4, {50, -12, 59605}));
    }
    close_recording();
    clear_message_log();
    platform::Dialog progress;
    // A dialog with nothing but a progress bar is enough for the reader to report to. Its template
    // must be registered before init() can find it by id.
    platform::DialogTemplate t;
    t.id = 9926;
    platform::ControlTemplate bar;
    bar.id = id_messages_progress;
    bar.kind = platform::ControlKind::progress_bar;
    t.controls.push_back(bar);
    platform::register_dialog_template(t);
    ASSERT_TRUE(progress.init(9926));
    HdfReadResult r = read(false, path, choose("/Data/Recording_0/AnalogStream/Stream_0/ChannelData", "", ""), &progress);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(progress.get_int(id_messages_progress), 95);
    EXPECT_EQ(recording_day, c.day);
    EXPECT_EQ(recording_month, c.month);
    EXPECT_EQ(recording_year, c.year);
    EXPECT_EQ(electrode_name, "ABCDEFGHIJ");
    EXPECT_EQ(n_channels, 4);
    EXPECT_EQ(n_samples, 300);
    // Nothing was typed, so the rate comes from the table: a tick of 50 µs gives 1,000,000 / 50.
    EXPECT_EQ(sampling_frequency, 20000);
    // The exponent -12 refers to volts; in microvolts it is -12 + 6 = -6, which gives 0.059605 µV
    // per unit.
    EXPECT_FLOAT_EQ(uv_per_bit, 59605.0f * std::pow(10.0f, -6.0f));
    expect_recording_of_v(300, 4);
    // The messages of a normal read, in this order.
    const std::vector<std::string> order = {"Recording date = " + c.date,
                                            "MEA name = ABCDEFGHIJKLMNOP",
                                            "MEA layout = 8x8",
                                            "MEA serial number =",
                                            "Sampling frequency in HDF file=   20000",
                                            "Voltage scaling factor=",
                                            "Reading, please wait ...",
                                            "Finished reading hdf file"};
    // k is not set back between messages, so a message is found only at or after the line of the
    // one before it. If one is missing, k runs past the end and the later ones fail as well.
    int k = 1;
    // Lines are compared by their beginning, because values follow some of the texts. The serial
    // number line is expected although the fixture stores no such attribute.
    for (const std::string& m : order) {
      while (k <= n_message_lines && message_line_trimmed(k).rfind(m, 0) != 0) ++k;
      EXPECT_LE(k, n_message_lines) << "missing or out of order: " << m;
    }
  }
}

// ---------------------------------------------------------------- real files

const fs::path real_folder = fs::path(BW_SHARED_DIR) / "data" / "formats";

TEST_F(HdfReaderTest, RealMultiChannelSystemsFile) {
  fs::path p = real_folder / "mcs_hdf5" / "2014-02-27T08-30-03W8SpikeCutoutsAndTimestampsAndRawData.h5";
  // Without the shared recordings the test is skipped and does not fail.
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  // Entry 1 of the member list five times: Data, Recording_0, AnalogStream,
  // Stream_0, ChannelData.
  auto script = [](platform::Dialog& d) {
    for (int k = 0; k < 5; ++k) {
      d.user_select(id_hdf_members, 1);
      d.user_double_click(id_hdf_members, 1);
    }
    EXPECT_EQ(d.get_text(id_hdf_folder), "/Data/Recording_0/AnalogStream/Stream_0/ChannelData");
    // The rate was not typed: the browser took it from the file's table, with a leading blank from
    // the number format.
    EXPECT_EQ(d.get_text(id_hdf_rate), " 20000");
    d.user_press(id_hdf_read);
  };
  HdfReadResult r = read(false, p.string(), script);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(n_channels, 8);
  EXPECT_EQ(n_samples, 158024);
  EXPECT_EQ(sampling_frequency, 20000);
  EXPECT_FLOAT_EQ(uv_per_bit, 381469.0f * 0.001f);
  EXPECT_EQ(recording_day, 27);
  EXPECT_EQ(recording_month, 2);
  EXPECT_EQ(recording_year, 2014);
  EXPECT_TRUE(has_message("MEA name = Linear8"));
  // Names shorter than 10 characters are padded with blanks.
  EXPECT_EQ(electrode_name, "Linear8   ");
  // The samples as the library converts them, channel by channel.
  hid_t f = H5Fopen(p.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  hid_t d = H5Dopen2(f, "/Data/Recording_0/AnalogStream/Stream_0/ChannelData", H5P_DEFAULT);
  // The whole data set is read a second time directly through the library, channel after channel,
  // as a reference that does not depend on the reader.
  std::vector<int16_t> all(size_t(8) * 158024);
  ASSERT_GE(H5Dread(d, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data()), 0);
  H5Dclose(d);
  H5Fclose(f);
  // The first two samples, one further in and the last of each channel; an error in the offset or
  // in the orientation would show at these places.
  for (int c = 1; c <= 8; ++c)
    for (int s : {1, 2, 1000, 158024}) EXPECT_EQ(voltage_data(s, c), all[size_t(c - 1) * 158024 + size_t(s - 1)]);
}

TEST_F(HdfReaderTest, RealNwbFileOfFloatingPointVoltsIsNotReadable) {
  fs::path p = real_folder / "nwb" / "ecephys_tutorial_v2.5.0.nwb";
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  load_previous_recording();
  // The box appears when Read is pressed in the script, so it is announced beforehand.
  responder_.expect_message_box(platform::answer_ok, "Check dimensions: this is probably not a valid data folder!");
  auto script = [](platform::Dialog& d) {
    // Finds the entry by name, so the test does not depend on its place in the list. Its assertion
    // leaves this lambda only, and the script goes on.
    auto open = [&d](const char* name) {
      auto items = d.get_items(id_hdf_members);
      auto it = std::find(items.begin(), items.end(), name);
      ASSERT_NE(it, items.end()) << name;
      d.user_select(id_hdf_members, int(it - items.begin()) + 1);
      d.user_double_click(id_hdf_members, int(it - items.begin()) + 1);
    };
    open("acquisition");
    open("ElectricalSeries");
    auto items = d.get_items(id_hdf_members);
    int k = int(std::find(items.begin(), items.end(), "data") - items.begin()) + 1;
    d.user_select(id_hdf_members, k);
    EXPECT_EQ(d.get_text(id_hdf_type), "Data");
    // The browser shows the dimensions in reverse of the file's order: 50 samples x 4 channels
    // appear as 4 x 50.
    EXPECT_EQ(d.get_text(id_hdf_dimensions), "4        x50      ");
    auto attributes = d.get_items(id_hdf_attributes);
    int u = int(std::find(attributes.begin(), attributes.end(), "unit") - attributes.begin()) + 1;
    d.user_select(id_hdf_attributes, u);
    EXPECT_EQ(d.get_text(id_hdf_attribute_value), " volts");
    d.user_double_click(id_hdf_members, k);
    // Read is refused with the message box and the browser stays open, so Cancel must follow to
    // end it. That is why the status is "cancelled" and the earlier recording remains.
    d.user_press(id_hdf_read);  // 50 float64 samples
    d.user_press(id_hdf_cancel);
  };
  HdfReadResult r = read(true, p.string(), script);
  EXPECT_EQ(r.status, hdf_status_cancelled);
  EXPECT_TRUE(has_message("User cancelled operation"));
  expect_previous_recording_kept(r);
}

}  // namespace
