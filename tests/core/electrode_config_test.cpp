// Electrode configuration files: the search beside the recording, the
// parsing of channel lines, the consistency check of the channel map and
// the refusal of values that have no room in the tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "app/close_recording.h"
#include "core/electrode_config.h"
#include "core/message_log.h"
#include "core/recording_model.h"

namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bw_cfg_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    clear_message_log();
    channel_xy.fill(ChannelXY{});
    channel_map.fill(0);
    no_config_file = true;
    config_file_chosen = false;
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
    channel_xy.fill(ChannelXY{});
    channel_map.fill(0);
    fs::remove_all(folder_);
  }
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  bool run_log_has(const std::string& line) {
    for (const auto& l : platform::run_log_lines())
      if (l == line) return true;
    return false;
  }
  bool run_log_has_part(const std::string& part) {
    for (const auto& l : platform::run_log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  int32_t read(const std::string& text, bool chosen = false) {
    config_file_path = write("probe.cfg", text);
    int32_t count = -1;
    read_electrode_config_file(count, chosen);
    return count;
  }

  fs::path folder_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ConfigTest, NameChannelsAndPositions) {
  EXPECT_EQ(read("linear16 probe name\r\n5, 3, -12.7, 40.9\r\n1\t1 0 0\r\n2 2 0 20\r\n", true), 3);
  EXPECT_FALSE(no_config_file);
  EXPECT_TRUE(config_file_chosen);
  EXPECT_EQ(electrode_name, "linear16 p");
  EXPECT_EQ(channel_map[5], 3);
  EXPECT_EQ(channel_xy[3].x, -12);  // integer parts, toward zero
  EXPECT_EQ(channel_xy[3].y, 40);
  EXPECT_EQ(channel_xy[2].y, 20);
  EXPECT_EQ(message_line_trimmed(n_message_lines), "Reading channel configuration file probe.cfg");
}

TEST_F(ConfigTest, LinesThatAreSkipped) {
  struct Case {
    const char* what;
    std::string text;
    int32_t count;
    const char* run_log_part;
  };
  const std::vector<Case> cases = {
      {"comment line", "p\nchannels follow\n1 1 0 0\n", 1, "Illegal character"},
      {"trailing comment", "p\n1 1 0 0\n2 2 0 10 second site\n", 1, "Illegal character"},
      {"numbers after column 79", "p\n1 1 0 0\n" + std::string(79, ' ') + "2 2 0 10\n", 1, ""},
      {"empty line", "p\n\n1 1 0 0\n\n", 1, ""},
      {"CR line ends", "p\r1 1 0 0\r2 2 0 5\r", 2, ""},
  };
  for (const auto& c : cases) {
    platform::run_log_clear();
    EXPECT_EQ(read(c.text), c.count) << c.what;
    EXPECT_FALSE(no_config_file) << c.what;
    if (*c.run_log_part) { EXPECT_TRUE(run_log_has_part(c.run_log_part)) << c.what; }
  }
}

// A channel line with fewer than four numbers is a channel the file lost
// part of (a file cut short ends so): the file is refused, with the reason
// kept for the box that tells the user, rather than read without it.
TEST_F(ConfigTest, AChannelLineCutShortRefusesTheFile) {
  struct Case {
    std::string text;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"p\n1 1 0 0\n2 2 0 10\n3 3 0",
       "line 4 holds 3 numbers where a channel needs four (file channel, channel, x, y); the file may be cut short"},
      {"p\n1 1 0 0\n2 2 0\n3 3 0 20\n",
       "line 3 holds 3 numbers where a channel needs four (file channel, channel, x, y)"},
      {"p\n1 1 0 0\n2\n", "line 3 holds 1 number where a channel needs four (file channel, channel, x, y); the "
                          "file may be cut short"},
  };
  for (const auto& c : cases) {
    platform::run_log_clear();
    read(c.text, true);
    EXPECT_TRUE(no_config_file) << c.text;
    EXPECT_FALSE(config_file_chosen);
    EXPECT_EQ(config_file_refusal, c.refusal);
    EXPECT_TRUE(run_log_has_part("has fewer than four numbers")) << c.text;
    EXPECT_TRUE(run_log_has("Channel map error in config file"));
  }
  EXPECT_EQ(config_file_refusal_text(), std::string("Electrode configuration file probe.cfg refused: ") +
                                            cases.back().refusal);
  // A good file clears the reason.
  read("p\n1 1 0 0\n");
  EXPECT_FALSE(no_config_file);
  EXPECT_EQ(config_file_refusal, "");
}

// Each refusal keeps its first reason.
TEST_F(ConfigTest, RefusalsNameTheirReason) {
  struct Case {
    std::string text;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"p\n1 1 0 0\n2 3 0 0\n", "channel 2 is mapped by 0 file channels, where every channel from 1 to 3 needs "
                                "exactly one"},
      {"p\n1 1 0 0\n2 1 0 0\n", "channel 1 is mapped by 2 file channels, where every channel from 1 to 1 needs "
                                "exactly one"},
      {"p\n1 1 0 0\n4097 2 0 0\n", "line 3 has values outside the channel tables (file channel 0..4096, channel "
                                   "0..4096, x and y -32768..32767)"},
      {"just a name\n", "it holds no channel line"},
  };
  for (const auto& c : cases) {
    read(c.text);
    EXPECT_TRUE(no_config_file) << c.text;
    EXPECT_EQ(config_file_refusal, c.refusal);
  }
  config_file_path = (folder_ / "absent.cfg").string();
  int32_t count = -1;
  read_electrode_config_file(count, false);
  EXPECT_EQ(config_file_refusal_text(), "Electrode configuration file absent.cfg refused: it cannot be read");
}

// A channel fed by a file channel the recording does not have would be
// flat: the configuration does not fit the recording.
TEST_F(ConfigTest, AFileChannelBeyondTheRecordingIsNamed) {
  read("p\n1 1 0 0\n2 2 0 20\n40 3 0 40\n5 0 0 0\n");
  ASSERT_FALSE(no_config_file);
  EXPECT_EQ(config_map_beyond_recording(40), "");
  EXPECT_EQ(config_map_beyond_recording(32),
            "Electrode configuration file probe.cfg refused: channel 3 is mapped to file channel 40, but the "
            "recording has 32 channels");
  // File channel 5, dropped (channel 0), needs no file channel.
  EXPECT_EQ(config_map_beyond_recording(2),
            "Electrode configuration file probe.cfg refused: channel 3 is mapped to file channel 40, but the "
            "recording has 2 channels");
  read("p\n0 1 0 0\n1 2 0 20\n");
  EXPECT_EQ(config_map_beyond_recording(1),
            "Electrode configuration file probe.cfg refused: channel 1 is mapped to file channel 0, but the "
            "recording has 1 channel");
  no_config_file = true;
  EXPECT_EQ(config_map_beyond_recording(1), "");
}

TEST_F(ConfigTest, MappedChannelZeroDropsTheFileChannel) {
  EXPECT_EQ(read("p\n1 1 0 0\n2 0 50 50\n"), 1) << "the file channel left out gives the recording no channel";
  EXPECT_FALSE(no_config_file);
  EXPECT_EQ(channel_map[2], 0);
  EXPECT_EQ(channel_xy[1].x, 0);
}

// The count is the number of channels the recording gets: one per mapped
// channel 1..largest. A line mapping its file channel to 0 leaves it out
// and a line repeated adds nothing; counting lines instead would give the
// recording flat channels at (0, 0) that no file channel feeds. A file
// whose every line maps to 0 leaves no channel and is refused.
TEST_F(ConfigTest, TheCountIsTheChannelsOfTheRecording) {
  struct Case {
    std::string text;
    int32_t count;
    const char* run_log_line;  // "" for none about left-out channels
  };
  const std::vector<Case> cases = {
      {"p\n1 1 0 0\n2 2 0 20\n", 2, ""},
      {"p\n1 1 0 0\n2 0 50 50\n3 2 0 20\n", 2, "Config file leaves out 1 file channel (mapped to channel 0)"},
      {"p\n7 0 0 0\n3 2 0 20\n1 1 0 0\n9 0 0 0\n", 2,
       "Config file leaves out 2 file channels (mapped to channel 0)"},
      {"p\n1 1 0 0\n2 2 0 20\n2 2 0 20\n", 2, ""},
  };
  for (const auto& c : cases) {
    platform::run_log_clear();
    EXPECT_EQ(read(c.text), c.count) << c.text;
    EXPECT_FALSE(no_config_file) << c.text;
    if (*c.run_log_line)
      EXPECT_TRUE(run_log_has(c.run_log_line)) << c.text;
    else
      EXPECT_FALSE(run_log_has_part("leaves out")) << c.text;
  }
  read("p\n5 0 0 0\n6 0 10 10\n");
  EXPECT_TRUE(no_config_file);
  EXPECT_EQ(config_file_refusal, "every line maps its file channel to channel 0, which leaves no channel");
}

TEST_F(ConfigTest, TheFirstLineIsAlwaysTheName) {
  EXPECT_EQ(read("1 1 0 0\n2 1 0 10\n"), 1);
  EXPECT_EQ(electrode_name, "1 1 0 0   ");
  EXPECT_EQ(channel_map[2], 1);
}

TEST_F(ConfigTest, AFileChannelListedTwiceCountsTwiceAndTheLaterWins) {
  EXPECT_EQ(read("p\n1 1 0 0\n1 2 0 10\n"), 2);
  EXPECT_EQ(channel_map[1], 2);
  // Channel 1 is now mapped by no file channel.
  EXPECT_TRUE(no_config_file);
  EXPECT_TRUE(run_log_has("   mapping error for channel 1; there are 0 mapped channels in file"));
}

TEST_F(ConfigTest, ChannelMapErrors) {
  struct Case {
    std::string text;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"p\n0 1 0 0\n1 2 0 0\n2 4 0 0\n", "   mapping error for channel 3; there are 0 mapped channels in file"},
      {"p\n0 1 0 0\n1 2 0 0\n2 2 0 0\n", "   mapping error for channel 2; there are 2 mapped channels in file"},
  };
  for (const auto& c : cases) {
    platform::run_log_clear();
    read(c.text, true);
    EXPECT_TRUE(no_config_file);
    EXPECT_FALSE(config_file_chosen);
    EXPECT_TRUE(run_log_has(c.line)) << c.text;
    EXPECT_TRUE(run_log_has("Channel map error in config file"));
  }
}

TEST_F(ConfigTest, ValuesWithoutRoomAreRefused) {
  for (const char* line : {"4097 1 0 0", "1 4097 0 0", "1 -1 0 0", "-1 1 0 0", "1 1 40000 0", "1 1 0 -40000", "1 1 * 0"}) {
    platform::run_log_clear();
    channel_map.fill(0);
    read(std::string("p\n") + line + "\n2 2 0 0\n");
    EXPECT_TRUE(no_config_file) << line;
    EXPECT_TRUE(run_log_has_part("has no room in the channel tables")) << line;
    EXPECT_TRUE(run_log_has("Channel map error in config file")) << line;
  }
}

TEST_F(ConfigTest, UnreadableOrEmptyFiles) {
  config_file_path = (folder_ / "absent.cfg").string();
  int32_t count = -1;
  read_electrode_config_file(count, false);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(no_config_file);
  EXPECT_TRUE(run_log_has("Error opening config file " + config_file_path));
  EXPECT_TRUE(run_log_has(" "));

  platform::run_log_clear();
  EXPECT_EQ(read(""), 0);
  EXPECT_TRUE(no_config_file);
  EXPECT_TRUE(run_log_has_part("Error opening config file"));

  platform::run_log_clear();
  EXPECT_EQ(read("just a name\n"), 0);  // no channel at all
  EXPECT_TRUE(no_config_file);
}

TEST_F(ConfigTest, SearchOrderBesideTheRecording) {
  std::string rec = write("rec.ns6", "x");
  bool chosen = true;
  // No .cfg at all: nothing asked.
  EXPECT_TRUE(find_electrode_config_file(rec, chosen));
  EXPECT_FALSE(chosen);
  // electrode.cfg only, then rec.cfg beside it: rec.cfg first.
  std::string electrode = write("electrode.cfg", "p\n");
  EXPECT_FALSE(find_electrode_config_file(rec, chosen));
  EXPECT_EQ(config_file_path, electrode);
  std::string own = write("rec.cfg", "p\n");
  EXPECT_FALSE(find_electrode_config_file(rec, chosen));
  EXPECT_EQ(config_file_path, own);
  EXPECT_FALSE(chosen);
}

// A copy of a recording written elsewhere (an exported .plx) takes the
// configuration of the file it copies when its own folder has none for
// it: its own name.cfg and the electrode.cfg of its folder come first, then
// the search a read of the source makes, then the copy's own search.
TEST_F(ConfigTest, ACopyTakesItsSourcesConfigurationWhenItsFolderHasNone) {
  fs::create_directories(folder_ / "exports");
  const std::string source = write("rec.plx", "x");
  const std::string copy = write("exports/copy.plx", "x");
  bool chosen = true;
  // Nothing anywhere: as the copy's own search, nothing asked.
  EXPECT_TRUE(find_electrode_config_file(copy, source, chosen));
  EXPECT_FALSE(chosen);
  // Each file written beside them in turn is found before the ones before
  // it: the source's own (as a read of it finds it), then the copy's
  // folder's electrode.cfg, then the copy's own name.
  for (const char* name : {"electrode.cfg", "rec.cfg", "exports/electrode.cfg", "exports/copy.cfg"}) {
    SCOPED_TRACE(name);
    const std::string written = write(name, "p\n");
    EXPECT_FALSE(find_electrode_config_file(copy, source, chosen));
    EXPECT_EQ(config_file_path, written);
    EXPECT_FALSE(chosen);
  }
  // Without a source the copy's own search alone.
  fs::remove(folder_ / "exports" / "copy.cfg");
  fs::remove(folder_ / "exports" / "electrode.cfg");
  write("exports/other.cfg", "p\n");
  responder_.expect_message_box(platform::answer_no, "Cannot find a default electrode configuration file");
  EXPECT_TRUE(find_electrode_config_file(copy, "", chosen));
  // A copy named as its own source (the .plx of the recording once a copy
  // replaced it) is the copy's own search: asked once.
  responder_.expect_message_box(platform::answer_no, "Cannot find a default electrode configuration file");
  EXPECT_TRUE(find_electrode_config_file(copy, copy, chosen));
}

// The text of a configuration (the name, a line per channel) is read back
// as written, and a file is compared with channels as the reader takes it:
// the same channels written otherwise are the same, and the first
// difference is named.
TEST_F(ConfigTest, AConfigurationWrittenIsReadBackAndComparedChannelByChannel) {
  const std::vector<ConfigChannel> channels = {{2, 1, 0, 50}, {3, 2, -20, 100}, {1, 3, 0, 150}};
  const std::string text = electrode_config_text("perm      ", channels);
  EXPECT_EQ(text, "perm\r\n2 1 0 50\r\n3 2 -20 100\r\n1 3 0 150\r\n");
  EXPECT_EQ(electrode_config_text(std::string("linear16 probe"), {}), "linear16 p\r\n");
  EXPECT_EQ(electrode_config_text(std::string("ab\0cd", 5), {}), "ab\r\n");
  EXPECT_EQ(read(text), 3);
  EXPECT_FALSE(no_config_file);
  EXPECT_EQ(electrode_name, "perm      ");
  EXPECT_EQ(channel_map[2], 1);
  EXPECT_EQ(channel_map[3], 2);
  EXPECT_EQ(channel_map[1], 3);
  EXPECT_EQ(channel_xy[2].x, -20);
  EXPECT_EQ(channel_xy[2].y, 100);
  EXPECT_EQ(channel_xy[3].y, 150);

  struct Case {
    const char* what;
    std::string file, why;  // why: "" when the file gives the channels
  };
  const Case cases[] = {
      {"written so", text, ""},
      {"otherwise", "other\n1,3,0,150\nchannel two:\n2 1 0 50\n3\t2\t-20.7\t100.2\n", ""},
      {"a later line of a file channel stands", "p\n2 1 9 9\n3 2 -20 100\n1 3 0 150\n2 1 0 50\n", ""},
      {"another position", "p\n2 1 0 50\n3 2 -20 101\n1 3 0 150\n",
       "channel 2 lies at (-20, 101) \xB5m there, at (-20, 100) \xB5m here"},
      {"another map", "p\n2 2 0 50\n3 1 -20 100\n1 3 0 150\n", "file channel 2 feeds channel 2 there, channel 1 here"},
      {"a channel left out", "p\n2 1 0 50\n3 2 -20 100\n", "file channel 1 feeds channel 0 there, channel 3 here"},
      {"a channel more", "p\n2 1 0 50\n3 2 -20 100\n1 3 0 150\n4 4 0 200\n",
       "file channel 4 feeds channel 4 there, no channel here"},
      {"a line cut short", "p\n2 1 0\n3 2 -20 100\n1 3 0 150\n", "its line 2 is not a channel the reader takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("existing.cfg", c.file);
    std::string why;
    EXPECT_EQ(config_file_gives_channels(path, channels, why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
  std::string why;
  EXPECT_FALSE(config_file_gives_channels((folder_ / "none.cfg").string(), channels, why));
  EXPECT_EQ(why, "it cannot be read");
}

TEST_F(ConfigTest, OtherConfigurationsAreOfferedInTheFileDialog) {
  std::string rec = write("rec.ns6", "x");
  std::string other = write("other.CFG", "p\n");
  bool chosen = false;
  responder_.expect_message_box(platform::answer_no, "Cannot find a default electrode configuration file");
  EXPECT_TRUE(find_electrode_config_file(rec, chosen));

  responder_.expect_message_box(platform::answer_yes, "Looking for file");
  responder_.expect_file_dialog("");  // cancelled
  EXPECT_TRUE(find_electrode_config_file(rec, chosen));

  responder_.expect_message_box(platform::answer_yes, "Looking for file");
  responder_.expect_file_dialog(other);
  EXPECT_FALSE(find_electrode_config_file(rec, chosen));
  EXPECT_TRUE(chosen);
  EXPECT_EQ(config_file_path, other);
}

}  // namespace
