// The .mcd reader through a Neuroshare library: the loader (absolute paths
// only, every function looked up), and the reads through a stand-in library
// of ours (tests/formats/neuroshare_standin) loaded by the real loader: the
// error codes, the chunked requests, the channel map, the largest item
// count, the saturating conversion and the check of every result.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "app/close_recording.h"
#include "byte_builder.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/mcd_reader.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// This has to be an absolute path: the loader refuses relative names, so with a relative folder
// here the library would never load.
const std::string standin_dir = BW_NEUROSHARE_DIR;
const std::string complete_library = standin_dir + "/neuroshare_complete.so";

struct McdEntity {
  uint32_t type = 2;  // 2 analog, 1 event
  // What the library returns for the entity record, the analog record and the samples; 0 is
  // success. They are separate so that a test can fail one call while those before it succeed.
  int32_t entity_result = 0, analog_result = 0, data_result = 0;
  double rate = 10000.0;
  double x = 0.0, y = 0.0;  // metres
  uint32_t items = 0;       // the count the entity record announces
  // Value i in volts, the first at i = 0; by default i microvolts, which the reader stores as 22 *
  // i units.
  std::function<double(uint32_t)> value = [](uint32_t i) { return double(i) * 1e-6; };
  int64_t stored = -1;  // values the library holds (-1: items)
};

struct McdFixture {
  int32_t info_result = 0, close_result = 0;
  std::vector<McdEntity> entities;
  std::string bytes() const {
    ByteBuilder b;
    b.text("BWNSFIX1", 8).i32(info_result);
    ByteBuilder info;
    info.text("MCD stream", 32).u32(uint32_t(entities.size())).f64(1e-4).f64(12.5).text("MC_Rack", 64);
    // The Neuroshare order is year, month, day of week, day, hour, minute, second, millisecond:
    // the day of the month is the 15, and the 4 before it is the weekday.
    info.u32(2011).u32(7).u32(4).u32(15).u32(13).u32(45).u32(30).u32(0).text("a comment", 256);
    b.bytes += info.bytes;
    b.u32(uint32_t(entities.size()));
    for (const McdEntity& e : entities) {
      b.i32(e.entity_result).text("label", 32).u32(e.type).u32(e.items);
      // The analog record takes 264 bytes: the rate in 8, 40 left zero, x and y at offsets 48 and
      // 56, which makes 64, and 200 zero bytes for the rest.
      b.i32(e.analog_result).f64(e.rate).zeros(40).f64(e.x).f64(e.y).zeros(264 - 64);
      // The number of values written can differ from the announced count, so an entity may claim
      // billions of items in a small file.
      uint32_t n = uint32_t(e.stored >= 0 ? e.stored : e.items);
      b.i32(e.data_result).u32(n);
      for (uint32_t i = 0; i < n; ++i) b.f64(e.value(i));
    }
    b.i32(close_result);
    return b.bytes;
  }
};

class McdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    folder_ = fs::temp_directory_path() / ("bw_mcd_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    // The recording and both logs are global to the process; they are cleared so that
    // has_message() finds only lines of the present test.
    close_recording();
    clear_message_log();
    platform::run_log_clear();
    no_config_file = true;
    // The tests' own handle keeps the stand-in's request log alive between
    // the reader's loads.
    own_ = dlopen(complete_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A fatal failure here skips the test body but not TearDown, which therefore tests own_ before
    // closing it.
    ASSERT_NE(own_, nullptr) << dlerror();
    requests_fn_ = reinterpret_cast<int32_t (*)(char*, int32_t)>(dlsym(own_, "bw_standin_requests"));
    open_files_fn_ = reinterpret_cast<int32_t (*)()>(dlsym(own_, "bw_standin_open_files"));
    requests();
  }
  void TearDown() override {
    close_recording();
    // The limit is global and the memory test lowers it; restoring it here also works when that
    // test stops at a failed assertion.
    recording_allocation_limit_bytes = std::numeric_limits<int64_t>::max();
    // fe_ is a member and dies with the test object, so the platform must not keep its address.
    platform::set_front_end(nullptr);
    if (own_) dlclose(own_);
    fs::remove_all(folder_);
  }
  // Loads a library by the real loader and reads the fixture; the code.
  int32_t read(const McdFixture& f, const std::string& library = complete_library) {
    std::string path = (folder_ / "rec.mcd").string();
    std::string bytes = f.bytes();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    NeuroshareLibrary lib;
    int32_t code = load_neuroshare_library(lib, {library});
    // Adding 100 keeps the loader's codes 1 and 2 apart from the reader's own: a missing library
    // gives 101, a missing function 102.
    if (code != 0) return 100 + code;
    int32_t mcs_error_code = 0;
    allocation_failed_ = false;
    read_mcd_file(lib.api, path, mcs_error_code, allocation_failed_, nullptr, 0);
    // For the complete library this drops only one reference: own_ holds another, so requests()
    // and open_files_fn_ still see what the read left behind.
    lib.library.unload();
    return mcs_error_code;
  }
  std::string requests() {
    char buf[4096] = {};
    requests_fn_(buf, sizeof buf);
    return buf;
  }
  bool has_message(const std::string& text) {
    // Message lines are numbered from 1, and n_message_lines is the last one.
    for (int k = 1; k <= n_message_lines; ++k)
      if (message_line_trimmed(k).find(text) != std::string::npos) return true;
    return false;
  }

  fs::path folder_;
  void* own_ = nullptr;
  int32_t (*requests_fn_)(char*, int32_t) = nullptr;
  int32_t (*open_files_fn_)() = nullptr;
  bool allocation_failed_ = false;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// One microvolt is 22 units, so volts are multiplied by 22e6 and cut toward zero: 1.4894e-3 V is
// 32766.8 and gives 32766. NaN needs a rule of its own, as converting it to an integer is
// undefined in C++.
TEST_F(McdTest, VoltsBecomeSaturatedUnits) {
  struct Case {
    double volts;
    int16_t units;
  };
  for (const Case& c : std::vector<Case>{{1e-6, 22},
                                         {-1e-6, -22},
                                         {1.5e-3, 32767},  // 33,000 saturates, never wraps
                                         {-1.5e-3, -32768},
                                         {1.4894e-3, 32766},
                                         {0.9e-7, 1},  // 1.98 cut toward zero
                                         {-0.9e-7, -1},
                                         {1e300, 32767},
                                         {std::numeric_limits<double>::quiet_NaN(), 0}})
    EXPECT_EQ(mcd_volts_to_units(c.volts), c.units) << c.volts;
}

TEST_F(McdTest, TheLoaderTriesAbsolutePathsInOrder) {
  NeuroshareLibrary lib;
  EXPECT_EQ(load_neuroshare_library(lib, {"/nonexistent/nsMCDLibrary64.so", complete_library}), 0);
  EXPECT_EQ(lib.loaded_from, complete_library);  // found by the second attempt
  EXPECT_EQ(lib.tried.size(), 2u);
  EXPECT_NE(lib.api.ns_GetAnalogData, nullptr);

  NeuroshareLibrary none;
  // Code 1 means that no path could be loaded. The relative path still counts among the tried
  // ones.
  EXPECT_EQ(load_neuroshare_library(none, {"/nonexistent/a.so", "relative/nsMCDLibrary64.so"}), 1);
  EXPECT_EQ(none.tried.size(), 2u);
  EXPECT_EQ(none.api.ns_OpenFile, nullptr);

  NeuroshareLibrary partial;
  // Code 2 means that a library was loaded but lacks a function; the loader names that function
  // and leaves the library unloaded.
  EXPECT_EQ(load_neuroshare_library(partial, {standin_dir + "/neuroshare_no_event_info.so"}), 2);
  EXPECT_EQ(partial.missing_function, "ns_GetEventInfo");
  EXPECT_FALSE(partial.library.loaded());
}

TEST_F(McdTest, CandidatesAreTheNamedLibraryThenTheOneBesideTheProgram) {
  const char* saved = std::getenv(neuroshare_library_variable);
  // The text is copied at once, because a later setenv or unsetenv may invalidate the pointer
  // getenv returned.
  std::string saved_value = saved ? saved : "";
  ::unsetenv(neuroshare_library_variable);
  std::vector<std::string> c = neuroshare_library_candidates();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], platform::executable_folder() + "/nsMCDLibrary64.so");

  ::setenv(neuroshare_library_variable, complete_library.c_str(), 1);
  c = neuroshare_library_candidates();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], complete_library);

  // A relative name could be found in the current or the data folder: it
  // is not used.
  ::setenv(neuroshare_library_variable, "nsMCDLibrary64.so", 1);
  c = neuroshare_library_candidates();
  EXPECT_EQ(c.size(), 1u);
  bool logged = false;
  for (const auto& l : platform::run_log_lines()) logged |= l.find("is not an absolute path") != std::string::npos;
  EXPECT_TRUE(logged);
  if (saved)
    ::setenv(neuroshare_library_variable, saved_value.c_str(), 1);
  else
    ::unsetenv(neuroshare_library_variable);
}

TEST_F(McdTest, AnalogEntitiesBecomeChannelsInChunksOfAMillion) {
  McdFixture f;
  McdEntity a;
  a.items = 2500000;
  // Half a unit above each whole unit: the cut toward zero gives the unit.
  a.value = [](uint32_t i) { return (double(i % 1000) + 0.5) / 22e6; };
  // Metres become units of 10 µm: 0.0002 m gives 20, and -0.000305 m is -30.5 and gives -30.
  a.x = 0.0002;
  a.y = -0.000305;
  // The event stands between the analog entities, so that entity index and channel number part:
  // entity 2 becomes channel 2, not 3.
  McdEntity event;
  event.type = 1;
  event.items = 7;
  McdEntity b;
  b.items = 3;
  b.value = [](uint32_t i) { return i == 0 ? 1.5e-3 : (i == 1 ? -1e-6 : 1e-6); };
  b.x = 0.0004;
  f.entities = {a, event, b};
  ASSERT_EQ(read(f), 0);
  // Each request reads entity:first index+count. The 2,500,000 items take two requests of a
  // million and one of 500,000, and the event entity is never asked for samples.
  EXPECT_EQ(requests(), "0:0+1000000;0:1000000+1000000;0:2000000+500000;2:0+3;");
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(n_file_channels, 2);
  EXPECT_EQ(n_samples, 2500000);  // the largest item count
  EXPECT_EQ(sampling_frequency, 10000);
  EXPECT_FLOAT_EQ(uv_per_bit, 1.0f / 22.0f);
  // Sample i + 1 holds value i. Samples 1000001 and 2500000 are the first of the second request
  // and the last of the third, where a wrong chunk offset or length would show.
  EXPECT_EQ(voltage_data(1, 1), 0);
  EXPECT_EQ(voltage_data(2, 1), 1);
  EXPECT_EQ(voltage_data(1000, 1), 999);
  EXPECT_EQ(voltage_data(1000001, 1), 0);
  EXPECT_EQ(voltage_data(2500000, 1), 999);
  EXPECT_EQ(voltage_data(1, 2), 32767);
  EXPECT_EQ(voltage_data(2, 2), -22);
  // The second channel has three values; its samples up to the common count of 2,500,000 read
  // zero.
  EXPECT_EQ(voltage_data(4, 2), 0);
  EXPECT_EQ(channel_xy[1].x, 20);
  EXPECT_EQ(channel_xy[1].y, -30);
  EXPECT_EQ(channel_xy[2].x, 40);
  EXPECT_EQ(recording_year, 2011);
  EXPECT_EQ(recording_day, 15);
  EXPECT_EQ(recording_second, 30);
  EXPECT_TRUE(has_message("File Type: MCD stream"));
  EXPECT_TRUE(has_message("entity count=        3"));
  EXPECT_TRUE(has_message("Number of channels in file =    2"));
  EXPECT_TRUE(has_message("MCSCloseFile return =    0"));
  EXPECT_TRUE(has_message("Finished reading file!"));
  EXPECT_EQ(open_files_fn_(), 0);
}

TEST_F(McdTest, AShorterEntityLeavesTheRestOfItsChannelClear) {
  // The last analog entity is the shorter one: the sample count is still
  // the largest, and no entity writes beyond the capacity.
  McdFixture f;
  McdEntity longer, shorter;
  longer.items = 10;
  shorter.items = 5;
  f.entities = {longer, shorter};
  ASSERT_EQ(read(f), 0);
  EXPECT_EQ(n_samples, 10);
  // The capacity is the largest count, 10, plus 1000 samples.
  EXPECT_EQ(max_vd_samples, 1010);
  EXPECT_EQ(voltage_data(10, 1), 198);  // 9 µV
  // Value 4 is 4 µV, so 88 units; it is the last one the shorter entity holds.
  EXPECT_EQ(voltage_data(5, 2), 88);
  EXPECT_EQ(voltage_data(6, 2), 0);
}

TEST_F(McdTest, AConfigurationMapsEntitiesToChannels) {
  McdFixture f;
  for (int k = 0; k < 3; ++k) {
    McdEntity e;
    e.items = 4;
    e.value = [k](uint32_t i) { return (double(10 * (k + 1) + int(i)) + 0.5) / 22e6; };
    f.entities.push_back(e);
  }
  no_config_file = false;
  // Indexed by analog entity from 1, the map gives the channel that receives it, and 0 drops it.
  // Entity k (from 0) starts at the value 10 * (k + 1), so the 10 must arrive in channel 2 and the
  // 20 in channel 1.
  channel_map.fill(0);
  channel_map[1] = 2;
  channel_map[2] = 1;
  channel_map[3] = 0;  // the third entity has no channel
  n_channels = 2;
  // The entities carry the position 0, 0, so a 5 that survives the read shows that the file's
  // positions did not replace it.
  channel_xy[1] = {5, 6};
  ASSERT_EQ(read(f), 0);
  EXPECT_EQ(requests(), "0:0+4;1:0+4;2:0+4;");  // the third is requested and dropped
  EXPECT_EQ(n_channels, 2);
  EXPECT_EQ(voltage_data(1, 2), 10);
  EXPECT_EQ(voltage_data(1, 1), 20);
  EXPECT_EQ(channel_xy[1].x, 5);  // the configuration's positions stay
  EXPECT_TRUE(has_message("Number of channels in config file =    2"));
}

TEST_F(McdTest, ErrorCodesAndEveryResultChecked) {
  struct Case {
    const char* what;
    std::function<void(McdFixture&)> change;
    std::string library;
    int32_t code;
    const char* message;  // in the message log
  };
  // This replaces the whole entity list, so a case calls it first and then alters entity 0.
  auto one = [](McdFixture& f) {
    McdEntity e;
    e.items = 20;
    f.entities = {e};
  };
  // A failing call or an unusable value ends the read with -5 and a line in the log; a failed open
  // gives 3. An entity that refuses the analog call is no error: it is left out and the read
  // returns 0.
  const std::vector<Case> cases = {
      {"library missing", one, "/nonexistent/nsMCDLibrary64.so", 101, nullptr},
      {"function missing", one, standin_dir + "/neuroshare_no_event_info.so", 102, nullptr},
      {"open fails", one, standin_dir + "/neuroshare_open_fails.so", 3, nullptr},
      {"file information fails", [&](McdFixture& f) { one(f); f.info_result = -1; }, complete_library, -5,
       "the library's file information returned -1"},
      {"entity information fails", [&](McdFixture& f) { one(f); f.entities[0].entity_result = -7; },
       complete_library, -5, "information on entity 0 returned -7"},
      {"samples fail", [&](McdFixture& f) { one(f); f.entities[0].data_result = -9; }, complete_library, -5,
       "samples of entity 0 from index 0 returned -9"},
      {"sample rate 0", [&](McdFixture& f) { one(f); f.entities[0].rate = 0; }, complete_library, -5,
       "has the sample rate 0"},
      {"item count beyond 32-bit indices", [&](McdFixture& f) {
         one(f);
         // The count exceeds 2,147,483,647, the largest signed 32-bit index. With stored at 0 no
         // values are written; otherwise bytes() would build 32 GB of doubles.
         f.entities[0].items = 4000000000u;
         f.entities[0].stored = 0;
       },
       complete_library, -5, "holds 4000000000 samples"},
      {"not analog to the analog call", [&](McdFixture& f) { one(f); f.entities[0].analog_result = -1; },
       complete_library, 0, "Number of channels in file =    0"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty log and recording, or a message of an earlier case could
    // satisfy this one.
    close_recording();
    clear_message_log();
    no_config_file = true;
    McdFixture f;
    c.change(f);
    EXPECT_EQ(read(f, c.library), c.code) << c.what;
    if (c.message) {
      EXPECT_TRUE(has_message(c.message)) << c.what;
    }
    EXPECT_EQ(open_files_fn_(), 0) << c.what << ": the file is closed on every path";
  }
}

TEST_F(McdTest, TooManyChannelsAndTooLittleMemory) {
  McdFixture many;
  McdEntity e;
  e.items = 0;
  // One more than the limit of 4096, without any samples. The refusal comes before the voltage
  // record is allocated.
  many.entities.assign(4097, e);
  // The expected box is queued before the read, which waits for its answer; all_used() then shows
  // that it did appear.
  responder_.expect_message_box(platform::answer_ok, "# of channels in file exceeds upper limit of 4096");
  EXPECT_EQ(read(many), -5);
  EXPECT_TRUE(responder_.all_used());
  EXPECT_FALSE(voltage_data.allocated());

  McdFixture big;
  e.items = 100000;
  e.value = [](uint32_t) { return 0.0; };
  big.entities = {e};
  // 100,000 samples of two bytes need at least 200,000 bytes, twice this limit. The read then
  // returns -1 rather than -5, sets the flag and still closes the file.
  recording_allocation_limit_bytes = 100000;
  responder_.expect_message_box(platform::answer_ok, "Not enough memory");
  EXPECT_EQ(read(big), -1);
  EXPECT_TRUE(allocation_failed_);
  EXPECT_TRUE(has_message("Not enough memory - closing file"));
  EXPECT_TRUE(responder_.all_used());
  EXPECT_EQ(open_files_fn_(), 0);
}

TEST_F(McdTest, PositionsBeyondTheSixteenBitRangeAreHeldAtItsLimits) {
  McdFixture f;
  McdEntity e;
  e.items = 3;
  // At 100,000 units per metre the positions come to 100,000 and -50,000, both outside
  // -32768..32767.
  e.x = 1.0;  // 100,000 µm x 0.1
  e.y = -0.5;
  f.entities = {e};
  ASSERT_EQ(read(f), 0);
  EXPECT_EQ(channel_xy[1].x, 32767);
  EXPECT_EQ(channel_xy[1].y, -32768);
  EXPECT_TRUE(has_message("Warning: channel positions beyond the 16-bit range"));
}

}  // namespace
