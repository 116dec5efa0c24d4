// Fixed-width fields: integers, fixed point, texts and blanks, overflow
// into asterisks, non-finite values; free-format items.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numerics/edit_descriptors.h"

namespace {

// Each row is formatted while the table is built, then compared as a whole string, so blanks
// count. A number too wide for its field fills it with asterisks instead of losing digits: 12345
// in width 4 gives "****", and "-Inf" needs four places, so width 3 gives "***". Text is cut or
// padded on the right instead.
TEST(EditDescriptors, FieldTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string got, want;
    const char* why;
  } cases[] = {
      {format_i(12345, 4), "****", "I4 too narrow"},
      {format_i(-123, 4), "-123", "I4 just fits"},
      {format_i(7, 6), "     7", "I6"},
      {format_f(-1.5, 8, 3), "  -1.500", "F8.3"},
      {format_f(123.0, 10, 0), "      123.", "F10.0 keeps its point"},
      {format_f(0.126, 9, 2), "     0.13", "rounded"},
      {format_f(12345.678, 6, 2), "******", "F6.2 overflow"},
      {format_f(std::nan(""), 6, 2), "   NaN", "NaN spelled"},
      {format_f(inf, 6, 2), "   Inf", "Inf"},
      {format_f(-inf, 8, 3), "    -Inf", "-Inf"},
      {format_f(-inf, 3, 1), "***", "no room for -Inf"},
      {format_a("     *", 6), "     *", "A6 unchanged"},
      {format_a("ab", 4), "ab  ", "A4 padded"},
      {format_a("abcdef", 3), "abc", "A3 cut"},
      {format_x(3), "   ", "3X"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's reason tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.why;
}

TEST(EditDescriptors, LineOfFields) {
  FormattedLine line;
  // Each call appends its field and returns the line for chaining. The widths 2+2+4+2+8+1+6 make
  // 25 characters, so 14 in width 4 after two blanks shows four blanks before it.
  line.i(2, 2).x(2).i(14, 4).x(2).f(10.5, 8, 3).x(1).a("  0.25", 6);
  EXPECT_EQ(line.str(), " 2    14    10.500   0.25");
}

TEST(EditDescriptors, ListDirected) {
  EXPECT_EQ(list_directed("LM fit maxits, itnum", 500, 17), " LM fit maxits, itnum 500 17");
  EXPECT_EQ(list_directed("x", 0.5f, -2.25), " x 0.5 -2.25");
  EXPECT_EQ(list_directed(std::nan("")), " NaN");
}

// Every item brings its own leading blank, so plain concatenation keeps 1 and 2 apart as " 1 2",
// and the fixed text before them must not end in one.
TEST(EditDescriptors, ListItemsWrittenOneAfterAnotherStayApart) {
  // Run-log lines built item by item: two numbers never run together.
  const struct {
    std::string got, want;
  } cases[] = {
      {"split list =" + list_item(1) + list_item(2), "split list = 1 2"},
      {"Paused for clusters" + list_item(11) + list_item(12), "Paused for clusters 11 12"},
      {"initial, final clusters =" + list_item(12) + list_item(12), "initial, final clusters = 12 12"},
      {"overlap =" + list_item(0.25f) + list_item(true), "overlap = 0.25 T"},
      {list_item(int64_t(-3)) + list_item("x"), " -3 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
