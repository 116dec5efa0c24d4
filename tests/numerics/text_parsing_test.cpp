// Text-to-number parsing: fields, separators, the missing-value mark, the
// illegal-character report and the simpler number finders.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/run_log.h"

namespace {

// Runs tables of short texts through the parsers and compares count, values and error state.
// parse_numbers is used in two forms: one fills the caller's array, count and error flag, the
// other returns the count and leaves its results in the globals parsed_numbers and parse_error.
// Both the values and the run log matter, because an illegal character is reported there. The
// later tests cover finders with simpler rules, which do not read numbers the same way.
struct ParseCase {
  std::string line;
  std::vector<float> values;
  // An error does not empty the result: numbers completed before the bad character stay in values,
  // while the one being read is dropped, as in "1 2.3.4", which keeps only 1.
  bool error;
};

class ParseNumbers : public ::testing::Test {
 protected:
  void SetUp() override { platform::run_log_clear(); }
};

TEST_F(ParseNumbers, Table) {
  // The mark is compared like any other value, so it has to be an ordinary number; NaN would fail
  // against itself. Only "*" gives it, while an empty field as in "1,,2" gives 0.
  const float missing = missing_value_mark();
  const float inf = std::numeric_limits<float>::infinity();
  const ParseCase cases[] = {
      {"12 34.5,-6e2", {12, 34.5f, -600}, false},
      {"1 2 *  4", {1, 2, missing, 4}, false},
      {"1,,2", {1, 0, 2}, false},
      {"1 ,2", {1, 0, 2}, false},
      {"1e3 1E+3 1000", {1000, 1000, 1000}, false},
      {"2.5e-3", {0.0025f}, false},
      // A zero is zero whatever its exponent; other values overflow to
      // infinity or underflow to zero in the single-precision power.
      {"0e99 -0E+45 0.0e40 000e4577776380187970", {0, 0, 0, 0}, false},
      {"1e99 -2e40 1e-99", {inf, -inf, 0}, false},
      {"1e-0-5", {1e-5f}, false},
      {"\t+7\t-", {7, 0}, false},
      {"", {}, false},
      {"      ", {}, false},
      {"3 \n 4", {3}, false},           // LF between fields ends the line
      {"3\r4", {3}, false},             // CR ends the field and the line
      {"5 x 7", {5}, true},
      {"7\n", {}, true},                // LF right after a number is illegal
      {"1e5-3", {}, true},              // a sign after the exponent's digits
      {"1 2.3.4", {1}, true},           // a second point
      {"8 *", {8, missing}, false},     // "*" just before the end of the text
      {"1234567890123456789012345678901 5", {}, false},  // a field over 29 characters ends the line
  };
  for (const auto& c : cases) {
    int32_t n = -1;
    // Starts as the opposite of what is expected, so a flag that is never set fails the case.
    bool error = !c.error;
    // No case yields −99, so the slot just after the last value reveals a write too many.
    std::vector<float> values(100, -99.0f);
    parse_numbers(c.line, values.data(), n, error);
    EXPECT_EQ(error, c.error) << '[' << c.line << ']';
    ASSERT_EQ(n, int32_t(c.values.size())) << '[' << c.line << ']';
    for (int32_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(values[size_t(i)], c.values[size_t(i)]) << '[' << c.line << "] " << i;
    EXPECT_EQ(values[size_t(n)], -99.0f) << "wrote past the values of [" << c.line << ']';
  }
}

TEST_F(ParseNumbers, IllegalCharacterIsReportedOnTheRunLog) {
  int32_t n = parse_numbers("5 x 7");
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(parse_error);
  EXPECT_EQ(parsed_numbers[0], 5.0f);
  ASSERT_EQ(platform::run_log_lines().size(), 1u);
  // The line gives the character's code, the character and its position counted from 1. The 7
  // behind it is not read.
  EXPECT_EQ(platform::run_log_lines()[0], "Illegal character 120 x 3");
}

TEST_F(ParseNumbers, AtMostOneHundredValues) {
  std::string line;
  for (int i = 1; i <= 101; ++i) line += std::to_string(i) + " ";
  // The 101st number is dropped without an error.
  EXPECT_EQ(parse_numbers(line), 100);
  EXPECT_FALSE(parse_error);
  EXPECT_EQ(parsed_numbers[99], 100.0f);
}

TEST_F(ParseNumbers, ScanStopsAtTheNulOfAFixedBuffer) {
  char buffer[16];
  std::memset(buffer, ' ', sizeof buffer);
  std::memcpy(buffer, "42", 2);
  buffer[15] = '\0';
  // The view covers all 16 characters, its length including the NUL. The NUL must end the scan
  // quietly instead of being reported as illegal.
  EXPECT_EQ(parse_numbers(std::string_view(buffer, sizeof buffer)), 1);
  EXPECT_EQ(parsed_numbers[0], 42.0f);
  EXPECT_TRUE(platform::run_log_lines().empty());
}

TEST(ParseReals, NumbersAnywhereInAText) {
  // These finders know no exponents, so "1.5e3" is two numbers. A minus right after a digit only
  // separates, giving 3 and 4 for "3-4", but after other text it is a sign.
  const struct {
    std::string text;
    std::vector<double> values;
  } cases[] = {
      {"x=12.5 y=-3", {12.5, -3}},
      {"3-4", {3, 4}},
      {"1.5e3", {1.5, 3}},
      {"1.2.3", {}},
      {"ch 3: 1.5 mV", {3, 1.5}},
      {"a+5", {5}},
      {"7+8", {}},  // "+" right after a number ends the text
      {"no numbers", {}},
  };
  for (const auto& c : cases) {
    float reals[50];
    double doubles[50];
    int32_t nr = -1, nd = -1;
    parse_reals(c.text, reals, nr);
    parse_doubles(c.text, doubles, nd);
    // Has to stop the test on a mismatch, since the loop below indexes the expected values by the
    // count read.
    ASSERT_EQ(nr, int32_t(c.values.size())) << c.text;
    ASSERT_EQ(nd, int32_t(c.values.size())) << c.text;
    for (int32_t i = 0; i < nr; ++i) {
      EXPECT_FLOAT_EQ(reals[i], float(c.values[size_t(i)])) << c.text;
      EXPECT_DOUBLE_EQ(doubles[i], c.values[size_t(i)]) << c.text;
    }
  }
}

TEST(ParseReals, AtMostFiftyNumbers) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "1 ";
  float values[50];
  int32_t n = 0;
  // The array has exactly 50 places, so the limit is what keeps the other ten numbers from running
  // past its end.
  parse_reals(text, values, n);
  EXPECT_EQ(n, 50);
}

TEST(ParseIntegers, LeadingInteger) {
  // The integer must begin at the first character: a leading space or "+" gives 0. Digits are read
  // up to the first other character, and a value too large becomes the type's maximum.
  const struct {
    std::string text;
    int64_t value;
  } cases[] = {{"-123abc", -123}, {" 5", 0}, {"+5", 0}, {"42", 42}, {"", 0}, {"-", 0},
               {"99999999999999999999999", std::numeric_limits<int64_t>::max()}};
  for (const auto& c : cases) {
    // No case expects −1, so a result of 0 shows that the output was really written.
    int64_t v8 = -1;
    parse_int8(c.text, v8);
    EXPECT_EQ(v8, c.value) << c.text;
  }
  int32_t v4 = 0;
  parse_int4("-2147483647", v4);
  EXPECT_EQ(v4, -2147483647);
  parse_int4("99999999999", v4);
  EXPECT_EQ(v4, std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(is_number_start('.'));
  // "+" counts as a possible start here, although parse_int8 gives 0 for "+5".
  EXPECT_TRUE(is_number_start('+'));
  EXPECT_FALSE(is_number_start('e'));
}

}  // namespace
