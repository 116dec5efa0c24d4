// Small services of the analyses: code lists, the data-set character of a
// file name, and the emptying of the graph data.
#include <gtest/gtest.h>

#include <string>

#include "analyses/analysis_services.h"
#include "analyses/correlogram_settings.h"
#include "graphics/graph_state.h"

namespace {

// The search covers the first n entries: "t2" stands third, so n = 2 misses it and n = 3 finds it.
TEST(CodeInList, TableOfCases) {
  const std::string list[] = {"t1", "W ", "t2", "N"};
  struct Case {
    const char* code;
    int32_t n;
    bool found;
    const char* why;
  } cases[] = {
      {"t1", 0, false, "n = 0 reads nothing"},      {"t1", -3, false, "negative n"},
      {"t1", 1, true, "first entry"},              {"t2", 2, false, "entries beyond n are not read"},
      {"t2", 3, true, "the entry n only"},          {"W", 4, true, "one letter equals the letter and a blank"},
      {"N ", 4, true, "stored one letter, asked padded"}, {"t3", 4, false, "absent"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_in_list(list, c.code, c.n), c.found) << c.why;
  // With n = 0 no entry is read, so the list pointer may be null.
  EXPECT_FALSE(code_in_list(nullptr, "t1", 0));
}

// The name starts after the last slash or backslash, and its extension does not count: "x.tsf"
// gives a blank, not the dot. A dot in a folder name cuts nothing off, so "/my.folder/qz" still
// gives 'z'.
TEST(FileNameSecondChar, TableOfCases) {
  struct Case {
    const char* path;
    char c;
  } cases[] = {
      {"C:\\sets\\a3b.tsf", '3'}, {"/a/b7.x.tsf", '7'}, {"/data/rec12.srf", 'e'}, {"", ' '},
      {"          ", ' '},         {"/data/", ' '},      {"/data/x.tsf", ' '},     {"/my.folder/q", ' '},
      {"/my.folder/qz", 'z'},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name_second_char(c.path), c.c) << c.path;
}

TEST(ClearGraphData, EmptiesDataKeepsStyles) {
  // Every field gets a non-zero value first, so a zero afterwards can only come from the clearing.
  graph_state.graph_n_sets = 2;
  graph_state.graph_x[1][5] = 3.0f;
  graph_state.graph_y[2][7] = 4.0f;
  graph_state.graph_point_value[10][10000] = 5.0f;
  graph_state.set_last_point[2] = 7;
  graph_state.set_symbol_type[2] = 11;
  graph_state.set_line_colour[1] = 4;
  graph_state.graph_x_title = "Voltage";
  clear_graph_data();
  EXPECT_EQ(graph_state.graph_n_sets, 0);
  EXPECT_EQ(graph_state.graph_x[1][5], 0.0f);
  EXPECT_EQ(graph_state.graph_y[2][7], 0.0f);
  EXPECT_EQ(graph_state.graph_point_value[10][10000], 0.0f);
  EXPECT_EQ(graph_state.set_last_point[2], 0);
  EXPECT_EQ(graph_state.set_symbol_type[2], 11);
  EXPECT_EQ(graph_state.set_line_colour[1], 4);
  EXPECT_EQ(graph_state.graph_x_title, "Voltage");
  // The styles and title outlive clear_graph_data in the shared graph_state, hence this further
  // call. EXPECT checks do not return early, so it runs even after one fails.
  init_graph_defaults();
}

}  // namespace
