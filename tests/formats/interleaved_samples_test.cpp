// The shared de-interleaving of 16-bit frames into the voltage record:
// every fixture (odd channel counts, several pieces with a partial last
// one, files cut inside a frame, offsets, dropped and permuted channels,
// the three conversions, the record's capacity) against a plain reference
// that places one value at a time, with the parallel and the serial path;
// values stored from memory in arbitrary splits; the refusals; and the NSx
// reader on the real files of the shared test data, whose samples must be
// the values their bytes hold (and, for the file the vendor's tools
// exported, the microvolts of that export).
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/close_recording.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "formats/blackrock_nsx.h"
#include "formats/interleaved_samples.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resident_pages.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  const char* what;
  int32_t C;            // values per frame
  int64_t frames;       // frames announced
  int64_t bytes_cut;    // bytes of samples actually in the file (-1: all)
  int64_t offset;       // bytes before the first frame
  int64_t first_sample;
  int32_t rows;         // program channels
  int64_t capacity;     // max_vd_samples
};

// The file channel -> row map of a fixture: a permutation folded onto the
// rows, every fifth channel dropped, and the conversions spread around.
std::vector<InterleavedChannel> fixture_channels(const Fixture& fx) {
  std::vector<InterleavedChannel> ch(size_t(fx.C));
  for (int32_t f = 0; f < fx.C; ++f) {
    InterleavedChannel& c = ch[size_t(f)];
    c.row = (f % 5 == 4) ? 0 : (int32_t((int64_t(f) * 7 + 3) % fx.rows) + 1);
    if (f % 3 == 1) {
      c.conversion = SampleConversion::rescale;
      c.scale = 0.25f * float(1 + f % 4);
      c.reference = 0.5f;
    } else if (f % 7 == 2) {
      c.conversion = SampleConversion::offset_binary;
    }
  }
  // Later channels of a fold overwrite earlier ones in the reference as in
  // the routine only if both write the same sample: keep the rows distinct.
  std::vector<bool> used(size_t(fx.rows) + 1, false);
  for (auto& c : ch) {
    if (c.row == 0) continue;
    if (used[size_t(c.row)]) c.row = 0;
    else used[size_t(c.row)] = true;
  }
  return ch;
}

std::string fixture_bytes(const Fixture& fx) {
  std::string s(size_t(fx.offset), 'H');
  uint32_t r = uint32_t(fx.C) * 2654435761u + uint32_t(fx.frames);
  const int64_t n = fx.frames * fx.C * 2;
  s.reserve(size_t(fx.offset + n));
  for (int64_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    s.push_back(char(r >> 24));  // every bit pattern, the extremes included
  }
  if (fx.bytes_cut >= 0) s.resize(size_t(fx.offset + fx.bytes_cut));
  return s;
}

int16_t reference_value(const InterleavedChannel& c, int16_t raw) {
  switch (c.conversion) {
    case SampleConversion::copy: return raw;
    case SampleConversion::offset_binary: return int16_t(int32_t(uint16_t(raw)) - 32768);
    case SampleConversion::rescale: {
      if (c.scale == c.reference) return raw;
      float v = std::trunc(float(raw) * c.scale / c.reference);
      if (!(v >= -32768.0f)) return -32768;
      if (v > 32767.0f) return 32767;
      return int16_t(v);
    }
  }
  return 0;
}

// One value at a time: value v is file channel v mod C of frame v div C,
// stored at first_sample + frame while that is within the capacity.
void reference_store(const Fixture& fx, const std::vector<InterleavedChannel>& ch, const std::string& file) {
  const int64_t avail = (int64_t(file.size()) - fx.offset) / 2;
  const int64_t V = std::min(avail, fx.frames * fx.C);
  for (int64_t v = 0; v < V; ++v) {
    const int64_t f = v % fx.C, k = v / fx.C;
    const int64_t idx = fx.first_sample + k;
    if (idx > max_vd_samples || ch[size_t(f)].row == 0) continue;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data()) + fx.offset + 2 * v;
    voltage_data(idx, ch[size_t(f)].row) = reference_value(ch[size_t(f)], int16_t(uint16_t(p[0] | (p[1] << 8))));
  }
}

void allocate_record(const Fixture& fx) {
  max_vd_samples = int32_t(fx.capacity);
  ASSERT_TRUE(voltage_data.allocate({-250, 1}, {fx.capacity, int64_t(fx.rows) + 1}));
  // A pattern where nothing is read, to see that it is left alone.
  int16_t* d = voltage_data.data();
  for (int64_t i = 0; i < voltage_data.size(); ++i) d[i] = int16_t(i * 31 + 7);
}

std::vector<int16_t> record_copy() { return {voltage_data.data(), voltage_data.data() + voltage_data.size()}; }

class InterleavedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_interleaved_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    saved_multi_threaded_ = multi_threaded;
  }
  void TearDown() override {
    multi_threaded = saved_multi_threaded_;
    close_recording();
    platform::set_front_end(nullptr);
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
  InterleavedSamples source(const Fixture& fx, const std::string& path) {
    InterleavedSamples s;
    s.path = path;
    s.data_offset = fx.offset;
    s.values_per_frame = fx.C;
    s.n_frames = fx.frames;
    s.channels = fixture_channels(fx);
    s.first_sample = fx.first_sample;
    return s;
  }

  fs::path folder_;
  bool saved_multi_threaded_ = true;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// Pieces hold 131072 / C whole frames: the frame counts below give one
// piece, several, and several with a short last one.
const std::vector<Fixture> fixtures = {
    {"one channel, a few frames", 1, 10, -1, 0, 1, 1, 1010},
    {"three channels, one piece", 3, 1000, -1, 314, 1, 3, 2000},
    {"seven channels, three pieces and a short one", 7, 3 * 18724 + 11, -1, 9, 1, 8, 60000},
    {"thirteen channels cut inside a frame", 13, 30000, (20000 * 13 + 5) * 2, 1, 1, 13, 31000},
    {"odd trailing byte", 5, 26300, 2 * 5 * 26000 + 2 * 3 + 1, 2, 1, 5, 27000},
    {"offset in the record", 65, 4100, -1, 40, 7601, 64, 12000},
    {"capacity ends before the frames", 129, 3000, -1, 0, 1, 130, 2500},
    {"first sample at the capacity", 4, 100, -1, 0, 600, 4, 600},
    {"nothing in the file", 6, 500, 0, 100, 1, 6, 1500},
    {"a frame of 385 values", 385, 1500, -1, 0, 1, 384, 2600},
};

TEST_F(InterleavedTest, FixturesMatchTheOneValueAtATimeReferenceOnBothPaths) {
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.what);
    const std::string bytes = fixture_bytes(fx);
    const std::string path = write("f.bin", bytes);
    allocate_record(fx);
    reference_store(fx, fixture_channels(fx), bytes);
    const std::vector<int16_t> expected = record_copy();
    const int64_t in_file = (int64_t(bytes.size()) - fx.offset) / 2;
    const int64_t fit = (fx.capacity - fx.first_sample + 1) * fx.C;
    for (bool parallel : {true, false}) {
      SCOPED_TRACE(parallel ? "parallel" : "serial");
      multi_threaded = parallel;
      allocate_record(fx);
      InterleavedReadResult r;
      int64_t last_done = 0, calls = 0, total_seen = 0;
      InterleavedSamples src = source(fx, path);
      src.progress = [&](int64_t done, int64_t total) {
        EXPECT_GT(done, last_done);
        last_done = done;
        total_seen = total;
        ++calls;
      };
      ASSERT_TRUE(read_interleaved_samples(src, r)) << r.error;
      EXPECT_EQ(r.values_wanted, fx.frames * fx.C);
      EXPECT_EQ(r.values_read, std::min({r.values_wanted, in_file, fit}));
      EXPECT_EQ(last_done, r.values_read);
      EXPECT_EQ(total_seen, r.values_read);
      EXPECT_EQ(calls, (r.values_read + (131072 / fx.C) * fx.C - 1) / ((131072 / fx.C) * fx.C));
      EXPECT_TRUE(record_copy() == expected);
    }
  }
}

TEST_F(InterleavedTest, ValuesFromMemoryInAnySplitMatchTheWholeRead) {
  const Fixture fx = {"split", 11, 5000, -1, 0, 3, 12, 6000};
  const std::string bytes = fixture_bytes(fx);
  allocate_record(fx);
  reference_store(fx, fixture_channels(fx), bytes);
  const std::vector<int16_t> expected = record_copy();
  std::vector<int16_t> values(size_t(fx.frames * fx.C));
  std::memcpy(values.data(), bytes.data(), values.size() * 2);
  allocate_record(fx);
  InterleavedSamples layout = source(fx, "");
  // Pieces that start and end inside frames, one of a single value.
  const std::vector<int64_t> cuts = {0, 1, 2, 13, 14, 5000, 27513, 27514, int64_t(values.size())};
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    std::string error;
    ASSERT_TRUE(store_interleaved_values(layout, values.data() + cuts[i], cuts[i], cuts[i + 1] - cuts[i], error))
        << error;
  }
  EXPECT_TRUE(record_copy() == expected);
}

// A read of a few megabytes into a record fresh from its allocation (next
// to no page of it taken yet), as a reader's first read is: its memory is taken
// before the de-interleaving, and that changes nothing the record holds.
// The values match the one-value-at-a-time placement into another fresh
// record (the samples before the first and after the last, and the marker
// row, read zero), and the record's resident memory is that of the rows'
// samples: from the first read sample of row 1 to the last of row C, and
// at most a page at each end beyond it.
TEST_F(InterleavedTest, AFreshRecordIsFilledAlikeAndTakesTheMemoryOfItsSamplesOnly) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  struct Case {
    Fixture fx;
    bool every_channel_kept;  // rows 1..C in order, all copied
  };
  const std::vector<Case> cases = {
      {{"32 channels, all kept, 2.6 MB", 32, 40000, -1, 0, 1, 32, 41000}, true},
      {{"19 channels folded, some dropped, cut inside a frame", 19, 70000, (61111 * 19 + 7) * 2, 330, 1, 19, 71000},
       false},
  };
  for (const Case& c : cases) {
    const Fixture& fx = c.fx;
    SCOPED_TRACE(fx.what);
    std::vector<InterleavedChannel> ch = fixture_channels(fx);
    if (c.every_channel_kept)
      for (int32_t f = 0; f < fx.C; ++f) ch[size_t(f)] = {f + 1, SampleConversion::copy, 1.0f, 1.0f};
    const std::string bytes = fixture_bytes(fx);
    const std::string path = write("big.bin", bytes);
    max_vd_samples = int32_t(fx.capacity);
    ASSERT_TRUE(voltage_data.allocate({-250, 1}, {fx.capacity, int64_t(fx.rows) + 1}));
    reference_store(fx, ch, bytes);
    const std::vector<int16_t> expected = record_copy();
    for (bool parallel : {true, false}) {
      SCOPED_TRACE(parallel ? "parallel" : "serial");
      multi_threaded = parallel;
      voltage_data.free();
      // Reserved as the readers' records are, taking memory as written.
      ASSERT_TRUE(voltage_data.allocate({-250, 1}, {fx.capacity, int64_t(fx.rows) + 1}, recording_reserve_bytes));
      // (A record freed with few pages in memory is kept, cleared, for the
      // next of its size: those few may be in memory already.)
      const int64_t before = resident_pages(voltage_data.data(), voltage_data.size() * 2);
      ASSERT_LE(before, 256);
      InterleavedSamples src = source(fx, path);
      src.channels = ch;
      InterleavedReadResult r;
      ASSERT_TRUE(read_interleaved_samples(src, r)) << r.error;
      // (Counted before the values are read back: a page only read counts
      // as in memory too.)
      const int64_t resident = resident_pages(voltage_data.data(), voltage_data.size() * 2);
      if (c.every_channel_kept) {
        const int64_t frames = r.values_read / fx.C;
        const int64_t span = (&voltage_data(frames, fx.C) + 1 - &voltage_data(1, 1)) * 2;
        EXPECT_GE(resident, span / page);
        EXPECT_LE(resident, span / page + 2 + before);
      }
      EXPECT_TRUE(record_copy() == expected);
    }
    voltage_data.free();
  }
}

TEST_F(InterleavedTest, LayoutsThatDoNotFitTheRecordAreRefusedWithTheirReason) {
  const Fixture fx = {"small", 4, 10, -1, 0, 1, 4, 100};
  const std::string path = write("s.bin", fixture_bytes(fx));
  struct Case {
    const char* what;
    std::function<void(InterleavedSamples&)> damage;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no values per frame", [](InterleavedSamples& s) { s.values_per_frame = 0; }, "no values per frame"},
      {"list shorter than the frame", [](InterleavedSamples& s) { s.channels.pop_back(); },
       "the channel list has 3 entries for 4 values per frame"},
      {"row past the record", [](InterleavedSamples& s) { s.channels[2].row = 6; },
       "file channel 3 goes to row 6, outside the voltage record"},
      {"negative row", [](InterleavedSamples& s) { s.channels[0].row = -1; }, "file channel 1 goes to row -1"},
      {"first sample before the record", [](InterleavedSamples& s) { s.first_sample = -251; },
       "the first sample -251 is outside the voltage record"},
      {"first sample after the record", [](InterleavedSamples& s) { s.first_sample = 102; },
       "the first sample 102 is outside"},
      {"negative frame count", [](InterleavedSamples& s) { s.n_frames = -1; }, "the frame count -1 is out of range"},
      {"huge frame count", [](InterleavedSamples& s) { s.n_frames = int64_t(1) << 62; }, "is out of range"},
      {"negative offset", [](InterleavedSamples& s) { s.data_offset = -2; }, "negative offset"},
      {"missing file", [](InterleavedSamples& s) { s.path += ".missing"; },
       "it cannot be opened: No such file or directory"},
      {"a folder", [this](InterleavedSamples& s) { s.path = folder_.string(); }, "it is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    allocate_record(fx);
    const std::vector<int16_t> before = record_copy();
    InterleavedSamples src = source(fx, path);
    src.channels[0].row = 1;  // channel 1 is kept, so that a read would change the record
    c.damage(src);
    InterleavedReadResult r;
    EXPECT_FALSE(read_interleaved_samples(src, r));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    EXPECT_TRUE(record_copy() == before);
  }
  voltage_data.free();
  InterleavedReadResult r;
  EXPECT_FALSE(read_interleaved_samples(source(fx, path), r));
  EXPECT_EQ(r.error, "the voltage record is not allocated");
}

// ---------------------------------------------------------------- real files

const fs::path real_folder = "/work/shared/data/formats/blackrock";

// The sample value of packet sample k (from 0) of file channel f (from 0),
// read from the file's bytes by the NSx layout: after a 314-byte header
// and C 66-byte channel headers a 9-byte packet header ("NEURALCD"), or
// after a 32-byte header and C 4-byte channel ids ("NEURALSG"), the
// samples follow as little-endian int16, one per channel per time.
int16_t nsx_file_sample(const std::string& bytes, int64_t k, int32_t f) {
  const bool cd = bytes.compare(0, 8, "NEURALCD") == 0;
  int32_t C = 0;
  std::memcpy(&C, bytes.data() + (cd ? 310 : 28), 4);
  const int64_t first = cd ? 314 + 66 * int64_t(C) + 9 : 32 + 4 * int64_t(C);
  const int64_t at = first + 2 * (k * C + f);
  return int16_t(uint16_t(uint8_t(bytes[size_t(at)])) | uint16_t(uint8_t(bytes[size_t(at + 1)]) << 8));
}

// Opens a real NSx file without a configuration file, as the dispatcher
// does; false when the reader refused it.
bool read_real_nsx(const fs::path& p) {
  close_recording();
  no_config_file = true;
  recording_format = format_nsx;
  bool failed = true, aborted = false;
  read_blackrock_nsx_file(p.string(), failed, aborted, nullptr, 0);
  return !failed;
}

TEST_F(InterleavedTest, RealNsxFilesGiveTheSamplesOfTheirBytes) {
  if (!fs::exists(real_folder)) GTEST_SKIP() << "shared test recordings absent";
  struct Sample {
    int64_t k;  // packet sample, from 0
    int32_t f;  // file channel, from 0
    int16_t value;
  };
  struct Case {
    const char* file;
    int32_t channels;
    int64_t first;      // record index of packet sample 0
    int64_t n_samples;  // the record's length
    std::vector<Sample> samples;  // decoded by hand from the file's bytes
  };
  const std::vector<Case> cases = {
      // Time stamp 114000 at 30000 ticks/s and 2000 Hz: 7600 samples before.
      {"mne_ns3/Test_anonymized.ns3", 5, 7601, 7700,
       {{0, 0, -11}, {0, 1, 425}, {0, 4, -765}, {1, 0, -18}, {1, 4, -787}, {50, 0, -237}, {99, 1, 311}, {99, 4, -397}}},
      {"mne_ns3/test_NEURALCD_raw.ns3", 128, 1, 100,
       {{0, 0, 1}, {50, 0, 10}, {50, 1, 11}, {50, 127, 137}, {99, 127, 1}}},
      {"mne_ns3/test_NEURALSG_raw.ns3", 128, 1, 100,
       {{0, 0, 1}, {0, 1, 0}, {0, 2, 25600}, {0, 4, 256}, {50, 4, 2560}, {50, 5, 2816}, {50, 127, -31488}}},
      {"spec2_1/l101210-001.ns2", 6, 1, 3641,
       {{0, 0, 137}, {0, 1, 761}, {0, 5, 12869}, {1, 0, 125}, {1820, 4, 260}, {3640, 0, 232}, {3640, 5, 12881}}},
  };
  for (const Case& c : cases) {
    const fs::path p = real_folder / c.file;
    const std::string bytes((std::istreambuf_iterator<char>(std::ifstream(p, std::ios::binary).rdbuf())), {});
    for (const Sample& v : c.samples) ASSERT_EQ(nsx_file_sample(bytes, v.k, v.f), v.value) << c.file;
    std::ifstream in(p, std::ios::binary);
    NsxHeader h;
    std::string reason;
    ASSERT_TRUE(read_nsx_header(in, int64_t(fs::file_size(p)), h, reason)) << c.file << ": " << reason;
    for (bool parallel : {true, false}) {
      SCOPED_TRACE(std::string(c.file) + (parallel ? " parallel" : " serial"));
      multi_threaded = parallel;
      ASSERT_TRUE(read_real_nsx(p)) << last_nsx_refusal;
      EXPECT_EQ(n_channels, c.channels);
      EXPECT_EQ(n_samples, c.n_samples);
      for (const Sample& v : c.samples)
        EXPECT_EQ(voltage_data(c.first + v.k, v.f + 1), v.value) << "sample " << v.k << " of channel " << v.f + 1;
      // Every sample of the packet as the file holds it; nothing before it.
      for (int32_t f = 0; f < c.channels; ++f) {
        for (int64_t k = 0; k <= c.n_samples - c.first; ++k)
          ASSERT_EQ(voltage_data(c.first + k, f + 1), nsx_file_sample(bytes, k, f)) << k << " " << f;
        for (int64_t t = 1; t < c.first; ++t) ASSERT_EQ(voltage_data(t, f + 1), 0) << t;
      }
      const std::vector<int16_t> got = record_copy();
      Fixture fx{c.file, h.n_file_channels, h.n_values / h.n_file_channels, -1, h.data_offset, h.start_offset + 1,
                 n_channels, max_vd_samples};
      std::vector<InterleavedChannel> ch(size_t(h.n_file_channels));
      for (int32_t f = 0; f < h.n_file_channels; ++f) {
        ch[size_t(f)].row = f + 1;
        if (h.scale[size_t(f)] != uv_per_bit)
          ch[size_t(f)] = {f + 1, SampleConversion::rescale, h.scale[size_t(f)], uv_per_bit};
      }
      voltage_data.fill_zero();
      reference_store(fx, ch, bytes);
      EXPECT_TRUE(record_copy() == got);
    }
  }
}

// The vendor's own export of l101210-001.ns2 (ns2_data.txt beside it) in
// microvolts: the first three samples of each of the six analog inputs and
// the last three it exported (samples 3638..3640; it stops one sample
// before the end of the file's data).
TEST_F(InterleavedTest, NsxAnalogInputsInMicrovoltsAsTheVendorExportedThem) {
  const fs::path p = real_folder / "spec2_1/l101210-001.ns2";
  if (!fs::exists(p)) GTEST_SKIP() << "shared test recordings absent";
  const double exported[6][6] = {
      {20905.17773438, 19074.06835938, 16785.1796875, 36927.39453125, 37537.765625, 36622.2109375},
      {116122.9296875, 113986.6328125, 111850.3359375, 131534.765625, 132602.921875, 131687.359375},
      {17853.328125, 16327.40234375, 14038.51367188, 33875.54296875, 34638.5078125, 33875.54296875},
      {16785.1796875, 14801.4765625, 12512.58886719, 32959.98828125, 33417.765625, 32959.98828125},
      {24719.9921875, 23041.47460938, 20752.5859375, 48371.8359375, 48982.20703125, 47608.875},
      {1963713.5, 1964323.875, 1962035.0, 1961424.625, 1964476.375, 1967070.5},
  };
  ASSERT_TRUE(read_real_nsx(p)) << last_nsx_refusal;
  ASSERT_EQ(n_channels, 6);
  const int64_t at[6] = {1, 2, 3, 3638, 3639, 3640};
  for (int32_t c = 1; c <= 6; ++c)
    for (int j = 0; j < 6; ++j)
      // The export is in single precision: within its rounding (1.2e-7 of
      // the value, 0.24 µV at 2 V).
      EXPECT_NEAR(double(voltage_data(at[j], c)) * double(uv_per_bit), exported[c - 1][j],
                  std::max(0.01, 1.2e-7 * std::abs(exported[c - 1][j])))
          << "channel " << c << " sample " << at[j];
}

}  // namespace
