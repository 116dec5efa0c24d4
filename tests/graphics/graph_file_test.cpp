// Tests of the graph file: exact size and bytes of the default graph, the
// contribution of points, labels, legends and titles, and the Save graph
// command's questions and messages.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "graphics/graph_file.h"
#include "graphics/graph_state.h"
#include "platform/headless/headless.h"

namespace {

// Checks the byte layout of a saved graph and the menu command that saves it. The layout tests
// reset the shared graph_state, change a few fields, build the bytes with graph_file_bytes and
// read them back at fixed offsets, least significant byte first. The SaveGraph tests run
// save_graph_menu against scripted answers and then look at the folder. Since graph_state outlives
// a test, init_graph_defaults has to come before the changes.
int32_t i32_at(const std::vector<uint8_t>& b, size_t off) {
  return int32_t(uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24);
}
// The four bytes are copied as a bit pattern, not converted as a number: 00 00 20 41 is read as
// 0x41200000, which is 10.0f.
float f32_at(const std::vector<uint8_t>& b, size_t off) {
  int32_t v = i32_at(b, off);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

TEST(GraphFile, DefaultGraphIs6790BytesWithItsFields) {
  init_graph_defaults();
  std::vector<uint8_t> b = graph_file_bytes();
  // Stops the test on a wrong size, because the indexing below has no bounds check.
  ASSERT_EQ(b.size(), 6790u);
  EXPECT_EQ(b[0], 0xE9);
  EXPECT_EQ(b[1], 0xFF);
  // Integer block words 11, 12, 15, 16, 18, 19.
  EXPECT_EQ(i32_at(b, 2 + 4 * 10), 2);
  // Word n, counted from 1, lies at 2 + 4 * (n - 1), behind the two leading bytes: word 12 is at
  // 46.
  EXPECT_EQ(i32_at(b, 2 + 4 * 11), 2);
  EXPECT_EQ(i32_at(b, 2 + 4 * 14), 1);
  EXPECT_EQ(i32_at(b, 2 + 4 * 15), 1);
  EXPECT_EQ(i32_at(b, 2 + 4 * 17), 1);
  EXPECT_EQ(i32_at(b, 2 + 4 * 18), 1);
  EXPECT_EQ(i32_at(b, 98), 1);    // colour scheme again
  EXPECT_EQ(i32_at(b, 122), 8);   // tick font size
  EXPECT_EQ(f32_at(b, 134 + 4 * 1), 10.0f);   // x max
  EXPECT_EQ(f32_at(b, 134 + 4 * 12), 1250.0f);  // page scale
  EXPECT_EQ(f32_at(b, 134 + 4 * 13), 1.0f);   // reserved word 14
  EXPECT_EQ(f32_at(b, 134 + 4 * 27), 4.0f);   // legend x
  EXPECT_EQ(f32_at(b, 134 + 4 * 35), -0.08f);  // x tick length
  EXPECT_EQ(i32_at(b, 334), 1);   // set_first_point(1)
  EXPECT_EQ(i32_at(b, 414 + 4 * 8), 9);  // set 9's symbol code
  EXPECT_EQ(i32_at(b, 414 + 4 * 9), 0);  // set 10 keeps its code
  EXPECT_EQ(f32_at(b, 974), 1.0f);  // bar width
  // Holds only while the graph has no points or texts: those start at 1054 too and push the
  // trailer back.
  const size_t t = 1054;  // trailer
  EXPECT_EQ(i32_at(b, t + 0), -1);  // show legend
  EXPECT_EQ(i32_at(b, t + 4), 0);
  EXPECT_EQ(b[t + 432], ' ');
  EXPECT_EQ(i32_at(b, t + 496), -1);  // error bars
  EXPECT_EQ(i32_at(b, t + 504), -1);
  EXPECT_EQ(i32_at(b, t + 544), 1);
  EXPECT_EQ(i32_at(b, t + 548), 5);
  EXPECT_EQ(f32_at(b, t + 604), 10.0f);
  EXPECT_EQ(i32_at(b, t + 624), 14);
  EXPECT_EQ(i32_at(b, t + 640), 13);
  EXPECT_EQ(i32_at(b, t + 648), 2);
  EXPECT_EQ(i32_at(b, t + 656), 1);  // set order
  EXPECT_EQ(i32_at(b, t + 696), 0);  // n sets
  EXPECT_EQ(i32_at(b, t + 716), -1);
  EXPECT_EQ(i32_at(b, t + 724), 0);
  EXPECT_EQ(i32_at(b, t + 728), -1);
  for (size_t k = t + 732; k < b.size(); ++k) ASSERT_EQ(b[k], 0) << k;  // zeros, not user comments
}

TEST(GraphFile, VariablePartFollowsSetNumbers) {
  struct Case {
    const char* what;
    void (*setup)();
    size_t extra;
  };
  // A point costs 12 bytes (three floats) and a text one byte per character, so 3 points add 36.
  const Case cases[] = {
      {"3 points", [] { graph_state.set_last_point[1] = 3; }, 36},
      {"first 5 last 8 still writes 1..8",
       [] {
         // The size follows the last point alone: 8 * 12 = 96, not the 48 bytes of points 5 to 8.
         graph_state.set_first_point[2] = 5;
         graph_state.set_last_point[2] = 8;
       },
       96},
      {"set beyond n_sets",
       [] {
         // graph_n_sets does not limit what is written: the single point of set 10 still adds its
         // 12 bytes.
         graph_state.graph_n_sets = 1;
         graph_state.set_last_point[10] = 1;
       },
       12},
      {"title of 13", [] {
         graph_state.graph_x_title = "Time (ms) abc";
         graph_state.graph_x_title_len = 13;
       }, 13},
      {"negative title length", [] { graph_state.graph_y_title_len = -4; }, 0},
      {"legend and label", [] {
         graph_state.set_legend[3] = "Unit 1";
         graph_state.set_legend_len[3] = 6;
         graph_state.set_label[3] = "A";
         graph_state.set_label_len[3] = 1;
       }, 7},
  };
  for (const Case& c : cases) {
    init_graph_defaults();
    graph_state.graph_x_title.clear();
    c.setup();
    EXPECT_EQ(graph_file_bytes().size(), 6790u + c.extra) << c.what;
  }
  init_graph_defaults();
  graph_state.set_last_point[1] = 2;
  graph_state.graph_y[1][1] = 7.5f;
  graph_state.graph_point_value[1][2] = -1.0f;
  graph_state.graph_x_title = "Lag";
  graph_state.graph_x_title_len = 3;
  std::vector<uint8_t> b = graph_file_bytes();
  // Values are grouped by kind, not by point: with two points, x lies at +0 and +4, y at +8 and
  // +12, the third value at +16 and +20, and the title follows at +24.
  EXPECT_EQ(f32_at(b, 1054), 1.0f);       // x of point 1
  EXPECT_EQ(f32_at(b, 1054 + 8), 7.5f);   // y of point 1
  EXPECT_EQ(f32_at(b, 1054 + 20), -1.0f);  // third value of point 2
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 1054 + 24), 3), "Lag");
  init_graph_defaults();
}

class SaveGraph : public testing::Test {
 protected:
  void SetUp() override {
    platform::set_front_end(&fe_);
    dir_ = std::filesystem::temp_directory_path() / ("bw_graph_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    init_graph_defaults();
  }
  void TearDown() override {
    // A scripted dialog or message box that the command did not ask for fails the test here.
    EXPECT_TRUE(r_.all_used()) << r_.unused();
    platform::set_front_end(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Declared before fe_, which is built with its address, so it is also destroyed after fe_.
  platform::headless::ScriptedResponder r_;
  platform::headless::HeadlessFrontEnd fe_{&r_};
  std::filesystem::path dir_;
};

TEST_F(SaveGraph, WritesTheFileAndSaysSo) {
  std::string path = (dir_ / "g.gra").string();
  r_.expect_file_dialog(path);
  r_.expect_message_box(platform::answer_ok, "Graph saved successfully");
  save_graph_menu();
  EXPECT_EQ(std::filesystem::file_size(path), 6790u);
}

TEST_F(SaveGraph, CancelWritesNothing) {
  r_.expect_file_dialog("");
  save_graph_menu();
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(SaveGraph, AFailedWriteIsReportedNotCalledSuccess) {
  // The parent folder is never created, so the file cannot be opened for writing.
  std::string path = (dir_ / "missing_folder" / "g.gra").string();
  r_.expect_file_dialog(path);
  r_.expect_message_box(platform::answer_ok, "Could not write");
  save_graph_menu();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
