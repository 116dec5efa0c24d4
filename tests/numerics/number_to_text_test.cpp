// Number fields: the worked tables of the number-to-text routines, the '*'
// overflow rules, the missing-value mark and the exponent forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "numerics/number_to_text.h"

namespace {

// The field written into a buffer that already holds '#' beyond it, so
// that any write past the field shows.
template <typename Fn, typename Value>
std::string field_in_buffer(Fn fn, Value x, int n, int buffer_size = 24) {
  // The buffer must be at least n long. It is returned whole so that a test can look at the bytes
  // behind the field as well.
  std::string buffer(size_t(buffer_size), '#');
  fn(x, buffer.data(), n);
  return buffer;
}

std::string blanks_to_b(std::string s) {
  for (char& c : s)
    if (c == ' ') c = 'b';
  return s;
}

struct RealCase {
  float x;
  int n;
  const char* field;  // 'b' for blank
};

TEST(RealToText, WorkedTable) {
  // Decimals fill what the sign, integer part and point leave: 123.456 in 6 positions gives
  // "123.46", but with a minus only "-123.5". Trailing zeros go, and the leading zero is given up
  // when space is short, so 2/3 in 4 positions is ".667". A number too wide fills the field with
  // stars, while 2.5e9 shows a single one.
  const RealCase cases[] = {
      {0.0f, 6, "bbbbb0"},          {0.5f, 6, "bbb0.5"},        {-0.5f, 6, "bb-0.5"},
      {123.456f, 6, "123.46"},      {-123.456f, 6, "-123.5"},   {100.0f, 6, "bbb100"},
      {3.14159265f, 8, "3.141593"}, {0.1f, 10, "bbbbbbb0.1"},   {0.123456789f, 6, ".12346"},
      {0.000012f, 8, "0.000012"},   {2.0f / 3.0f, 4, ".667"},   {-2.0f / 3.0f, 4, "-.67"},
      {-0.001f, 5, "-.001"},        {-0.001f, 4, "bb-0"},       {9.99996f, 6, "bbbb10"},
      {1e-11f, 6, "bbbbb0"},        {-1e-11f, 6, "bbbbb0"},     {1234567.0f, 6, "******"},
      {12345.0f, 4, "****"},        {2.5e9f, 6, "bbbbb*"},
  };
  for (const auto& c : cases) {
    std::string got = field_in_buffer(real_to_text, c.x, c.n);
    // Only the first n characters are the field; the check after it makes sure that the rest of
    // the buffer is still '#'.
    EXPECT_EQ(blanks_to_b(got.substr(0, size_t(c.n))), c.field) << "x=" << c.x << " n=" << c.n;
    EXPECT_EQ(got.substr(size_t(c.n)), std::string(24 - size_t(c.n), '#'))
        << "wrote past the field for x=" << c.x;
  }
}

TEST(RealToText, MissingValueMarkShowsOneStar) {
  float mark = missing_value_mark();
  // Compared as bits because the mark is one exact pattern. It is an ordinary finite number, not a
  // NaN, so is_missing_value has to be asked before it is used in arithmetic.
  EXPECT_EQ(std::bit_cast<uint32_t>(mark), 0xFF7FFFFDu);
  EXPECT_TRUE(is_missing_value(mark));
  EXPECT_EQ(real_text(mark, 6), "     *");
  EXPECT_EQ(real_text_exp(mark, 8), "       *");
}

TEST(RealToText, RoundingCarryBeyondTheFieldShowsStars) {
  // The integer part fits before rounding but not after: '*' rather than a
  // wrong number, and never a sign written before the field.
  EXPECT_EQ(field_in_buffer(real_to_text, 9999.7f, 4).substr(0, 5), "****#");
  EXPECT_EQ(field_in_buffer(real_to_text, 99999.6f, 5).substr(0, 6), "*****#");
  // "-9" would fit into two positions, but rounding gives "-10", which needs three, as the next
  // line shows.
  EXPECT_EQ(field_in_buffer(real_to_text, -9.7f, 2).substr(0, 3), "**#");
  EXPECT_EQ(real_text(-9.7f, 3), "-10");
  EXPECT_EQ(field_in_buffer(real_to_text, -0.3f, 1).substr(0, 2), "*#");
}

TEST(RealToText, SpecialValuesKeepPositionsAfterTheirText) {
  std::string nan_field = field_in_buffer(real_to_text, std::nanf(""), 8);
  // Special texts start at the left of the field instead of ending at its right. Here "NaN" and a
  // NUL take four positions, blanks follow up to position 7, and position 8 keeps what it held
  // before.
  EXPECT_EQ(nan_field.substr(0, 9), std::string("NaN\0   #", 8) + "#");
  std::string inf = field_in_buffer(real_to_text, std::numeric_limits<float>::infinity(), 6);
  EXPECT_EQ(inf.substr(0, 6), std::string("Inf\0 #", 6));
  std::string minus_inf = field_in_buffer(real_to_text, -std::numeric_limits<float>::infinity(), 6);
  EXPECT_EQ(minus_inf.substr(0, 6), "-Inf #");
  // A field narrower than the text gets the text cut to the field.
  EXPECT_EQ(field_in_buffer(real_to_text, std::nanf(""), 2).substr(0, 3), "Na#");
  std::string d_inf = field_in_buffer(double_to_text, -std::numeric_limits<double>::infinity(), 12);
  EXPECT_EQ(d_inf.substr(0, 12), std::string("-Infinity\0 #", 12));
}

TEST(RealToText, NothingWrittenForAnEmptyField) {
  // A width of zero or less leaves the buffer untouched, with no star to mark the overflow.
  EXPECT_EQ(field_in_buffer(real_to_text, 1.5f, 0).substr(0, 2), "##");
  EXPECT_EQ(field_in_buffer(int_to_text, 5, 0).substr(0, 2), "##");
  EXPECT_EQ(field_in_buffer(int_to_text, 5, -3).substr(0, 2), "##");
}

TEST(DoubleToText, WorkedExamples) {
  const struct {
    double x;
    int n;
    const char* field;
  } cases[] = {
      {30000.0, 12, "bbbbbbb30000"},     {29999.999, 12, "bbb29999.999"}, {-0.125, 12, "bbbbbb-0.125"},
      {1234567.891, 12, "b1234567.891"}, {1.5e10, 12, "bbbbbb1.5e10"},    {-1e-12, 8, "bbbbbb-0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(blanks_to_b(double_text(c.x, c.n)), c.field) << "x=" << c.x;
}

TEST(ExponentForms, WorkedExamples) {
  // The exponent has no plus sign or padding, which leaves more room for digits. For 999990 in 8
  // positions "9.9999e5" would lose a digit, so the mantissa drops its leading zero instead and
  // the exponent goes up by one: ".99999e6".
  const RealCase real_cases[] = {
      {12345.0f, 8, "1.2345e4"}, {0.001234f, 8, "1.234e-3"}, {-5e-12f, 10, "bbbb-5e-12"},
      {6.02e23f, 8, "b6.02e23"}, {1.0f, 8, "bbbbb1e0"},      {0.0f, 8, "bbbbbbb0"},
      {999990.0f, 8, ".99999e6"},
  };
  for (const auto& c : real_cases)
    EXPECT_EQ(blanks_to_b(real_text_exp(c.x, c.n)), c.field) << "x=" << c.x;
  EXPECT_EQ(blanks_to_b(double_text_exp(123456.0, 10)), "b1.23456e5");
  EXPECT_EQ(blanks_to_b(double_text_exp(-2.5e-7, 10)), "bbb-2.5e-7");
  // An exponent of three digits simply takes one position more from the field.
  EXPECT_EQ(blanks_to_b(double_text_exp(1.5e150, 10)), "bbb1.5e150");
  EXPECT_EQ(blanks_to_b(double_text_exp(-1e-300, 10)), "bbb-1e-300");
  EXPECT_EQ(blanks_to_b(double_text(2e200, 12)), "bbbbbbb2e200");
}

struct IntCase {
  // 64 bits wide so that one table type serves both integer routines; the 32-bit test narrows the
  // value again.
  int64_t i;
  int n;
  const char* field;
};

TEST(IntToText, Table) {
  // The sign needs a position of its own: 1234 fits into 4, -1234 does not.
  const IntCase cases[] = {
      {0, 4, "bbb0"},         {-7, 4, "bb-7"},         {1234, 4, "1234"},
      {-1234, 4, "****"},     {9999999, 7, "9999999"}, {10000000, 7, "*******"},
      {-2147483647, 11, "-2147483647"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(blanks_to_b(int_text(int32_t(c.i), c.n)), c.field) << "i=" << c.i;
  // Twelve positions would hold the 11 characters, yet stars are expected: the smallest 32-bit
  // integer has no positive counterpart. The 64-bit routine does print its smallest value in full.
  EXPECT_EQ(int_text(std::numeric_limits<int32_t>::min(), 12), "************");
}

TEST(IntToText, SixtyFourBit) {
  const IntCase cases[] = {
      {0, 8, "bbbbbbb0"},
      {123456789012LL, 20, "bbbbbbbb123456789012"},
      {-9000000000LL, 10, "**********"},
      {-9000000000LL, 11, "-9000000000"},
      {std::numeric_limits<int64_t>::max(), 20, "b9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), 20, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(blanks_to_b(int8_text(c.i, c.n)), c.field) << "i=" << c.i;
}

TEST(SpecialText, OnlyForNanAndInfinities) {
  char text[12];
  std::memset(text, '#', sizeof text);
  // For an ordinary number the function returns false and must leave the text as it was.
  EXPECT_FALSE(special_real_text(1.0f, text));
  EXPECT_EQ(text[0], '#');
  EXPECT_TRUE(special_real_text(-std::numeric_limits<float>::infinity(), text));
  // Four characters are written for a float, so "-Inf" has no NUL behind it and must not be read
  // as a C string.
  EXPECT_EQ(std::string(text, 5), "-Inf#");
  EXPECT_TRUE(special_double_text(std::numeric_limits<double>::infinity(), text));
  // The double form writes nine characters here, the last of them a NUL.
  EXPECT_EQ(std::string(text, 10), std::string("Infinity\0#", 10));
  EXPECT_FALSE(special_double_text(0.0, text));
}

}  // namespace

namespace {

// Every field either holds a number within half a unit of its last shown
// decimal (allowing for single-precision scaling) or the '*' overflow
// forms, and ends at position n.
TEST(RealToText, FieldsReadBackWithinTheirShownPrecision) {
  // A fixed start gives the same 20000 numbers in each run, so a failure can be repeated.
  uint32_t state = 2024;
  auto next = [&state] {
    // Unsigned arithmetic wraps at 2^32, which this generator relies on.
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (int trial = 0; trial < 20000; ++trial) {
    // Widths run from 3 to 10 and powers of ten from -6 to 7, so that many numbers fit only after
    // rounding and some not at all.
    const int n = 3 + int(next() % 8);
    const float magnitude = std::pow(10.0f, float(int(next() % 14)) - 6.0f);
    float x = magnitude * float(next() % 100000) / 10000.0f;
    if (next() % 2) x = -x;
    const std::string field = real_text(x, n);
    ASSERT_EQ(field.size(), size_t(n));
    if (field.find('*') != std::string::npos) {
      const bool all_stars = field == std::string(size_t(n), '*');
      // The two overflow forms are a field full of stars and a lone star at the right end; a mix
      // of digits and stars would be an error.
      const bool blank_star = field == std::string(size_t(n - 1), ' ') + "*";
      EXPECT_TRUE(all_stars || blank_star) << x << " [" << field << "]";
      // A field of stars has no value to read back.
      continue;
    }
    ASSERT_NE(field.back(), ' ') << x << " [" << field << "]";
    const double shown = std::strtod(field.c_str(), nullptr);
    const size_t point = field.find('.');
    // Everything after the point up to position n is a decimal, which holds only because the field
    // ends without blanks. "123.46" has its point at index 3 of 6, so 6 - 1 - 3 = 2 decimals and
    // half a unit is 0.005.
    const int decimals = point == std::string::npos ? 0 : n - 1 - int(point);
    const double half_unit = 0.5 * std::pow(10.0, -decimals);
    // The second term grows with the number, because a float carries only about seven digits
    // whatever the field could show.
    EXPECT_LE(std::fabs(shown - double(x)), half_unit * 1.0001 + 1e-6 * std::fabs(double(x)))
        << x << " in " << n << " [" << field << "]";
  }
}

}  // namespace
