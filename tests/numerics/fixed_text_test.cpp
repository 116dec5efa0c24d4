// Fixed-length text helpers, timer conversions and small conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "numerics/fixed_text.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/timer.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// The stamp is 16 characters long. The '#' left at index 16 shows that no NUL is written after it,
// so a caller must place its own terminator.
TEST(FixedText, DateTimeStamp) {
  std::tm when{};
  when.tm_year = 2022 - 1900;
  // std::tm counts months from 0 and years from 1900, so month 1 must come out as "02"; one-digit
  // fields are padded with a zero.
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 9;
  when.tm_min = 5;
  char text[20];
  std::memset(text, '#', sizeof text);
  date_time_stamp(text, when);
  EXPECT_EQ(std::string(text, 17), "2022-02-03_09-05#");
}

TEST(FixedText, ContainsTextEndsAtPosition255) {
  char path[256];
  std::memset(path, 'a', sizeof path);
  // Positions count from 1, so index 250 is position 251. The length 4 leaves the literal's NUL
  // out.
  std::memcpy(path + 250, ".srf", 4);  // positions 251..254
  EXPECT_TRUE(contains_text(path, ".srf", 4));
  std::memset(path, 'a', sizeof path);
  // The same text two bytes further on has its last character at position 256, beyond the searched
  // range, so it no longer counts even though it lies inside the array.
  std::memcpy(path + 252, ".srf", 4);  // positions 253..256
  EXPECT_FALSE(contains_text(path, ".srf", 4));
  // A length of 256 cannot fit into 255 searched positions, so the answer is false although the
  // path is full of 'a'.
  EXPECT_FALSE(contains_text(path, "a", 256));
  EXPECT_FALSE(contains_text(path, ".SRF", 4));
}

TEST(FixedText, CopyCString) {
  char destination[8];
  std::memset(destination, '#', sizeof destination);
  // Copying ends with the first NUL, which is copied too; "zz" after it is not, and indexes 3 and
  // 4 keep their '#'.
  copy_c_string("ab\0zz", destination, 5);
  EXPECT_EQ(std::string(destination, 5), std::string("ab\0##", 5));
  std::memset(destination, '#', sizeof destination);
  // With no NUL among the first five characters exactly five are copied and no terminator is
  // added: index 5 is still '#'.
  copy_c_string("abcdefgh", destination, 5);
  EXPECT_EQ(std::string(destination, 6), "abcde#");
  // A count of 0 leaves the destination alone, so the 'a' of the previous copy remains.
  copy_c_string("xyz", destination, 0);
  EXPECT_EQ(destination[0], 'a');
}

TEST(FixedText, AppendCrLfText) {
  char text[256];
  std::memset(text, 'c', sizeof text);
  text[249] = '\0';  // first NUL at position 250
  // CR, LF, four characters and the closing NUL take 7 bytes, indexes 249 to 255, which fills the
  // 256-byte text exactly.
  append_crlf_text(text, "wxyz", 4);
  EXPECT_EQ(std::string(text + 249, 7), std::string("\r\nwxyz\0", 7));
  std::memset(text, 'c', sizeof text);
  text[249] = '\0';
  // One character more would need index 256. The append is then dropped whole, without even the CR
  // and LF, rather than cut to fit.
  append_crlf_text(text, "vwxyz", 5);
  EXPECT_EQ(text[249], '\0');
  EXPECT_EQ(text[250], 'c');
  std::memset(text, 0, sizeof text);
  append_crlf_text(text, "", 0);
  EXPECT_EQ(std::string(text, 3), std::string("\r\n\0", 3));
  // A negative length is refused: had a line break been added, index 2 would now hold CR instead
  // of NUL. A length of 0, just above, does add the break.
  append_crlf_text(text, "q", -1);
  EXPECT_EQ(std::string(text, 3), std::string("\r\n\0", 3));
}

TEST(FixedText, LastLineFeedPosition) {
  const std::string t = "ab\ncd\ne";
  struct Case {
    int32_t n, position;
  };
  // Line feeds stand at positions 3 and 6 of the 7 characters. The search runs backwards in effect
  // from position n, n included: 6 gives 6, but 5 gives 3. An n beyond the end (8, 99) acts like
  // the full length, and 0 means that none was found.
  for (const Case& c : {Case{8, 6}, Case{5, 3}, Case{6, 6}, Case{2, 0}, Case{0, 0}, Case{-3, 0}, Case{99, 6}})
    EXPECT_EQ(last_line_feed_position(t, c.n), c.position) << c.n;
  EXPECT_EQ(last_line_feed_position("no feed", 7), 0);
}

TEST(FixedText, AppendTextTrimmedWritesAfterTheLastCharacterThatIsNotBlank) {
  char text[256];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, "abc", 3);
  // The last character that is not blank is 'c' at position 3, so ".txt" takes positions 4 to 7
  // and the NUL position 8. The blanks after that are not touched.
  EXPECT_TRUE(append_text_trimmed(text, ".txt", 4));
  EXPECT_EQ(std::string(text, 10), std::string("abc.txt\0  ", 10));
  // A NUL after the text counts as space too; n <= 0 only places the NUL.
  EXPECT_TRUE(append_text_trimmed(text, "", 0));
  EXPECT_EQ(std::string(text, 8), std::string("abc.txt\0", 8));
  // A negative n moves the NUL back from the end of the text: the last character is at position 7,
  // and 7 - 4 leaves three characters, "abc".
  EXPECT_TRUE(append_text_trimmed(text, "", -4));
  EXPECT_EQ(std::string(text, 4), std::string("abc\0", 4));
  // Nothing to append to, no room, or too short a text: unchanged.
  char blank[256];
  std::memset(blank, ' ', sizeof blank);
  // A NUL among the blanks is skipped like a blank, so this text has no last character and the
  // append is refused.
  blank[7] = '\0';
  const std::string before(blank, 256);
  EXPECT_FALSE(append_text_trimmed(blank, "x", 1));
  EXPECT_EQ(std::string(blank, 256), before);
  std::memset(text, 'p', sizeof text);
  std::memset(text + 250, ' ', 6);  // last character at position 250
  EXPECT_TRUE(append_text_trimmed(text, "12345", 5));  // NUL at 256
  EXPECT_EQ(std::string(text + 250, 6), std::string("12345\0", 6));
  text[250] = ' ';
  std::memset(text + 251, ' ', 5);
  // From position 250 six characters would end at 256 and push the NUL to 257, so nothing is
  // written.
  EXPECT_FALSE(append_text_trimmed(text, "123456", 6));
  EXPECT_EQ(text[250], ' ');
  // Here there is room, but n asks for 3 characters of a 2-character text.
  EXPECT_FALSE(append_text_trimmed(text, "ab", 3));
  // 250 - 251 is below 0, so the NUL would land before the start of the text; the call is refused.
  EXPECT_FALSE(append_text_trimmed(text, "", -251));
  EXPECT_EQ(text[0], 'p');
}

TEST(FixedText, AppendCStringGoesOverTheFirstNul) {
  char text[256];
  std::memset(text, 'c', sizeof text);
  std::memcpy(text, "ab\0x\0", 5);
  // The first NUL, at index 2, is where writing starts, so "XYZ" also replaces the 'x' and the
  // second NUL. The new NUL goes to index 5 and the 'c' behind it survives.
  EXPECT_TRUE(append_c_string(text, "XYZ", 3));
  EXPECT_EQ(std::string(text, 7), std::string("abXYZ\0c", 7));
  // The first NUL at position 253: room for n = 3 (253 <= 256 - 3), not 4.
  std::memset(text, 'c', sizeof text);
  text[252] = '\0';
  EXPECT_FALSE(append_c_string(text, "1234", 4));
  EXPECT_EQ(std::string(text + 252, 4), std::string("\0ccc", 4));
  EXPECT_TRUE(append_c_string(text, "123", 3));
  EXPECT_EQ(std::string(text + 252, 4), std::string("123\0", 4));
  std::memset(text, 0, sizeof text);
  // Even an empty text has room for only 255 characters plus the NUL.
  EXPECT_FALSE(append_c_string(text, std::string(256, 'q'), 256));
  // A negative length is refused here, unlike in append_text_trimmed, where it shortens the text.
  EXPECT_FALSE(append_c_string(text, "q", -1));
  EXPECT_EQ(text[0], '\0');
}

TEST(FixedText, BlankOutCharStopsAtNul) {
  char text[256];
  std::memset(text, '(', sizeof text);
  std::memcpy(text, "probe(2)\0", 9);
  // The rest of the array is full of '(' as well; the one right after the NUL, at index 9, must
  // survive.
  blank_out_char(text, '(');
  blank_out_char(text, ')');
  EXPECT_EQ(std::string(text, 10), std::string("probe 2 \0(", 10));
}

TEST(FixedText, SmallHelpers) {
  char text[6] = "abcde";
  // The second argument is a position counted from 1: position 5 is index 4, so 'e' gives way to
  // the NUL.
  nul_terminate(text, 5);
  EXPECT_EQ(std::string(text), "abcd");
  clear_text(text, 3);
  EXPECT_EQ(std::string(text, 5), std::string("\0\0\0d\0", 5));
  const int32_t list[] = {3, 7, 9};
  EXPECT_TRUE(is_in_list(list, 7, 3));
  // Only the first two entries are looked at, so the 9 in third place does not count.
  EXPECT_FALSE(is_in_list(list, 9, 2));
  EXPECT_FALSE(is_in_list(list, 3, 0));
}

TEST(FixedText, AskYesNoSaveAs) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  // The scripted answer has to be queued before the call that asks for it. A reply of 6 is taken
  // as yes and 7 as no.
  r.expect_message_box(6, "Save as");
  EXPECT_TRUE(ask_yes_no_save_as("Save the file?"));
  r.expect_message_box(7, "Save as");
  EXPECT_FALSE(ask_yes_no_save_as("Save the file?"));
  ASSERT_EQ(r.seen().size(), 2u);
  EXPECT_EQ(r.seen()[0].caption, "Save as");
  // fe is a local object, so the front end must be unset before the pointer to it dangles.
  platform::set_front_end(nullptr);
}

// ---------------------------------------------------------------- timer

int64_t fake_counter_value = 0;
// A plain function over a global, so that a test sets the time by assigning fake_counter_value.
int64_t fake_counter() { return fake_counter_value; }

class Timer : public ::testing::Test {
 protected:
  // Runs after a failed test too, so no fake source leaks into the next one. The frequency is
  // initialised after the source is changed because it belongs to the source in use.
  void TearDown() override {
    set_timer_counter_source(nullptr, 0);
    init_timer_frequency();
  }
};

TEST_F(Timer, ConversionsAreExact) {
  // 12345678 counts at 10 million per second are 1234.5678 ms; the fraction is cut off, not
  // rounded.
  EXPECT_EQ(scale_counter(12345678, 1000, 10000000), 1234);
  EXPECT_EQ(scale_counter(12345678, 1000000, 10000000), 1234567);
  // Multiplying first would give 10^19, more than a signed 64-bit integer holds, yet the exact
  // quotient is expected.
  EXPECT_EQ(scale_counter(10000000000000LL, 1000000, 10000000), 1000000000000LL);
  EXPECT_EQ(scale_counter(10000000000000LL, 1000, 10000000), 1000000000LL);
  // A frequency above 2^31 counts per second.
  EXPECT_EQ(scale_counter(3000000000LL * 7 + 5, 1000, 3000000000LL), 7000);
}

TEST_F(Timer, ReadsTheCounterSource) {
  set_timer_counter_source(fake_counter, 10000000);
  // Zero stands for a timer that has not been initialised, in which state time_ms must not divide
  // by it.
  timer_frequency = 0;
  int64_t t = -5;
  fake_counter_value = 12345678;
  time_ms(t);
  EXPECT_EQ(t, -5);  // before init the caller's variable is untouched
  init_timer_frequency();
  time_ms(t);
  EXPECT_EQ(t, 1234);
  time_us(t);
  EXPECT_EQ(t, 1234567);
}

TEST_F(Timer, WaitMs) {
  init_timer_frequency();
  int64_t t0 = 0, t1 = 0;
  time_ms(t0);
  wait_ms(20);
  time_ms(t1);
  // Both readings are rounded down, so 20 ms really waited always show as at least 20. There is no
  // upper bound, since the system may wake the thread late.
  EXPECT_GE(t1 - t0, 20);
  // Zero and negative waits have to return; the test would hang here otherwise.
  wait_ms(0);
  wait_ms(-3);
}

// ---------------------------------------------------------------- small conversions

TEST(SmallConversions, MonthFromText) {
  EXPECT_EQ(month_from_text("Tue Mar 02 10:11:12 2021"), 3);
  EXPECT_EQ(month_from_text("2021-03-02"), 0);
  // January wins although December stands first: the months are tried in calendar order, not in
  // order of appearance.
  EXPECT_EQ(month_from_text("Dec ... Jan"), 1);
  // Upper and lower case count as different.
  EXPECT_EQ(month_from_text("mar"), 0);
  std::string late(256, ' ');
  late.replace(252, 3, "Oct");  // positions 253..255
  EXPECT_EQ(month_from_text(late), 10);
  late = std::string(256, ' ');
  late.replace(253, 3, "Oct");  // positions 254..256
  EXPECT_EQ(month_from_text(late), 0);
}

TEST(SmallConversions, LeftJustify) {
  char text[10] = "   abc  #";
  // The three leading blanks move behind the text, so the field keeps its width of 8 and the '#'
  // after it is not reached.
  left_justify(text, 8);
  EXPECT_EQ(std::string(text, 9), "abc     #");
  char unchanged[9] = "x  abc  ";
  left_justify(unchanged, 8);
  EXPECT_EQ(std::string(unchanged, 8), "x  abc  ");
  char blanks[9] = "        ";
  left_justify(blanks, 8);
  EXPECT_EQ(std::string(blanks, 8), "        ");
}

TEST(SmallConversions, RoundToInt) {
  const struct {
    float x;
    // Halves round away from zero, and a value too large for 32 bits gives the largest integer.
    int32_t r;
  } cases[] = {{2.5f, 3}, {-2.5f, -3}, {0.4f, 0}, {-0.4f, 0}, {1e12f, 2147483647}};
  for (const auto& c : cases) {
    EXPECT_EQ(round_to_int(c.x), c.r) << c.x;
    EXPECT_EQ(round_double_to_int(double(c.x)), c.r) << c.x;
  }
}

TEST(SmallConversions, ErrorFunction) {
  for (float x : {-3.0f, -1.0f, -0.2f, 0.0f, 0.5f, 1.0f, 2.0f})
    EXPECT_NEAR(error_function(x), std::erf(x), 2e-7f) << x;
  float mark = missing_value_mark();
  // The mark must pass through unchanged in meaning: it is a huge negative number, for which the
  // plain error function would give -1.
  EXPECT_TRUE(is_missing_value(error_function(mark)));
}

}  // namespace
