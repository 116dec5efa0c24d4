// Typed numbers checked against their ranges: what each text gives, and the
// run-log line that text parse_numbers cannot read leaves behind, as for
// any line the program parses.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <string>
#include <vector>

#include "numerics/typed_numbers.h"
#include "platform/dialog.h"
#include "platform/run_log.h"

namespace {

// A dialog of one edit box, 1009, to type into.
bool open_one_box_dialog(platform::Dialog& d) {
  platform::DialogTemplate t;
  std::string err;
  if (!platform::parse_dialog_template("dialog 9101 \"Typed\" 100 50\nedit 1009 \"\" row=0 col=0\n", t, err))
    return false;
  platform::register_dialog_template(t);
  return d.init(9101);
}

class TypedNumbers : public ::testing::Test {
 protected:
  void SetUp() override { platform::run_log_clear(); }
  void TearDown() override { platform::run_log_clear(); }
};

TEST_F(TypedNumbers, EachTextGivesItsStatusAndTheParseLine) {
  struct Case {
    const char* text;
    TypedStatus status;
    float value;
    const char* log;  // the run-log line ("" none)
  };
  const TypedRange range = typed_range_limited(0.0, 50.0);
  const Case cases[] = {
      {"12", TypedStatus::taken, 12.0f, ""},
      {" 2.5e1 ", TypedStatus::taken, 25.0f, ""},
      {"70", TypedStatus::limited, 50.0f, ""},
      {"-3", TypedStatus::limited, 0.0f, ""},
      {"abc", TypedStatus::not_a_number, 0.0f, "Illegal character 97 a 1"},
      {"12a", TypedStatus::not_a_number, 0.0f, "Illegal character 97 a 3"},
      {"nan", TypedStatus::not_a_number, 0.0f, "Illegal character 110 n 1"},
      {"1e3x", TypedStatus::not_a_number, 0.0f, "Illegal character 120 x 4"},
      {"", TypedStatus::not_a_number, 0.0f, ""},
      {"1 2", TypedStatus::not_a_number, 0.0f, ""},
      {"*", TypedStatus::not_a_number, 0.0f, ""},
      // A number too large for single precision is a number, refused for
      // its size even where the range brings numbers beyond its ends to them.
      {"1e99", TypedStatus::out_of_range, 0.0f, ""},
      {"-1e39", TypedStatus::out_of_range, 0.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    platform::run_log_clear();
    const TypedCheck got = check_typed_number(c.text, range);
    EXPECT_EQ(got.status, c.status) << got.reason;
    if (c.status == TypedStatus::out_of_range) {
      EXPECT_EQ(got.reason, std::string("Not taken: \"") + c.text +
                                "\" is larger in size than 3.40282347e+38, the largest number the program holds; the "
                                "value must be from 0 to 50");
    }
    if (c.status == TypedStatus::taken || c.status == TypedStatus::limited) {
      EXPECT_EQ(got.value, c.value);
    }
    const std::vector<std::string> lines = platform::run_log_lines();
    if (*c.log) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.log);
    } else {
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
  }
}

// The count of numbers read lets a box that takes the first of several
// tell them from one.
TEST_F(TypedNumbers, CountsTheNumbersRead) {
  EXPECT_EQ(check_typed_number("3 4", first_of(typed_range_any())).numbers, 2);
  EXPECT_EQ(check_typed_number(" 7.25 ", typed_range_any()).numbers, 1);
  EXPECT_EQ(check_typed_number("3 x", first_of(typed_range_any())).numbers, 0);
  EXPECT_EQ(check_typed_number("", typed_range_any()).numbers, 0);
}

// A box's typed check writes the line as well, and says why in the box.
TEST_F(TypedNumbers, ABoxWithAnIllegalCharacterWritesTheParseLine) {
  platform::Dialog d;
  ASSERT_TRUE(open_one_box_dialog(d));
  d.set_text(1009, "4x");
  float x = 1.0f;
  int32_t k = 1;
  EXPECT_FALSE(typed_number(d, 1009, typed_range(0.0, 10.0), x));
  EXPECT_FALSE(typed_integer(d, 1009, 0, 10, k));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(d.refusal(1009).rfind("Not taken: \"4x\" is not a number", 0), 0u) << d.refusal(1009);
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"Illegal character 120 x 2", "Illegal character 120 x 2"}));
}

// A number other than 0 nearer 0 than 1.17549435e-38, the smallest normal
// single-precision number, would be computed as 0 (denormals are flushed):
// no real box takes it, whatever its range and whatever the thread's
// floating-point mode; a small normal number is taken, and an integer box
// takes such a number's whole part, 0.
TEST_F(TypedNumbers, NumbersNearerZeroThanTheSmallestNormalAreNotTaken) {
  struct Case {
    const char* text;
    TypedRange range;
    TypedStatus status;
    float value;
    const char* reason;
  };
  const std::string tiny = " is smaller in size than 1.17549435e-38, which the program computes as 0; ";
  const Case cases[] = {
      {"1e-40", typed_range_unbounded(0.0, true), TypedStatus::out_of_range, 0.0f,
       "the value must be above 0"},
      {"-1e-40", typed_range_any(), TypedStatus::out_of_range, 0.0f, "the value must be a number"},
      {"1.1754942e-38", typed_range(0.0, 10.0), TypedStatus::out_of_range, 0.0f, "the value must be from 0 to 10"},
      {"+1e-400", typed_range_unbounded(0.0, false), TypedStatus::out_of_range, 0.0f, "the value must be 0 or more"},
      {"1.2e-37", typed_range_unbounded(0.0, true), TypedStatus::taken, 1.2e-37f, ""},
      {"0", typed_range(0.0, 10.0), TypedStatus::taken, 0.0f, ""},
      {"0e-50", typed_range(0.0, 10.0), TypedStatus::taken, 0.0f, ""},
  };
  const unsigned saved_mode = _mm_getcsr();
  for (bool flushed : {false, true}) {
    if (flushed) _mm_setcsr(saved_mode | 0x8040);  // denormals flushed, in and out
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (flushed ? ", denormals flushed" : ""));
      const TypedCheck got = check_typed_number(c.text, c.range);
      EXPECT_EQ(got.status, c.status) << got.reason;
      if (c.status == TypedStatus::taken) {
        EXPECT_FLOAT_EQ(got.value, c.value);
        EXPECT_EQ(got.reason, "");
      } else {
        EXPECT_EQ(got.reason, "Not taken: \"" + std::string(c.text) + "\"" + tiny + c.reason);
      }
    }
  }
  _mm_setcsr(saved_mode);
  platform::Dialog d;
  ASSERT_TRUE(open_one_box_dialog(d));
  d.set_text(1009, "1e-40");
  int32_t k = 5;
  EXPECT_TRUE(typed_integer(d, 1009, 0, 10, k));
  EXPECT_EQ(k, 0);
  float x = 2.0f;
  EXPECT_FALSE(typed_number(d, 1009, typed_range(0.0, 10.0), x));
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(d.refusal(1009), "Not taken: \"1e-40\"" + tiny + "the value must be from 0 to 10");
}

// A whole-number box whose range takes 0 takes a number's whole part: a
// number between -1 and 1 other than 0 gives 0, and the box says so,
// whether it is written plainly ("0.3") or nearer 0 than the smallest
// normal number ("1e-50", which reads as 0 where denormals are flushed);
// 0 itself is taken as typed. The same in either floating-point mode.
TEST_F(TypedNumbers, AWholeNumberBoxSaysWhenItsNumberTruncatesTo0) {
  struct Case {
    const char* text;
    const char* note;  // "" when taken as typed
  };
  const Case cases[] = {
      {"0.3", "\"0.3\": 0 is used"},     {"-0.5", "\"-0.5\": 0 is used"},
      {"1e-50", "\"1e-50\": 0 is used"}, {"-1e-50", "\"-1e-50\": 0 is used"},
      {"1e-40", "\"1e-40\": 0 is used"}, {"+1e-400", "\"+1e-400\": 0 is used"},
      {"0", ""},                           {"0e-50", ""},
      {"-0", ""},                          {"2.5", "\"2.5\": 2 is used"},
  };
  platform::Dialog d;
  ASSERT_TRUE(open_one_box_dialog(d));
  const unsigned saved_mode = _mm_getcsr();
  for (bool flushed : {false, true}) {
    if (flushed) _mm_setcsr(saved_mode | 0x8040);  // denormals flushed, in and out
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (flushed ? ", denormals flushed" : ""));
      d.set_text(1009, c.text);
      int32_t k = 7;
      EXPECT_TRUE(typed_integer(d, 1009, 0, 10, k));
      EXPECT_EQ(k, std::string(c.text) == "2.5" ? 2 : 0);
      EXPECT_FALSE(d.is_refused(1009));
      EXPECT_EQ(d.refusal(1009), c.note);
    }
  }
  _mm_setcsr(saved_mode);
}


// What a whole-number box takes, read without the box (as the dialogs'
// registry reads a number typed while it waits): each rule's spellings of
// a number give that number, and the same as typed_integer takes in a box,
// which it marks; nothing where the box takes nothing. The reading writes
// nothing to the run log, not even for text with an illegal character.
TEST_F(TypedNumbers, AWholeNumberReadWithoutTheBoxIsWhatTheBoxTakes) {
  struct Case {
    const char* rule;
    TypedWhole whole;
    const char* text;
    int32_t k;  // 0: nothing taken
  };
  const TypedWhole plain = [] {
    TypedWhole w;
    w.lo = 1, w.hi = 4;
    return w;
  }();
  const Case cases[] = {
      {"1..4", plain, "3", 3},
      {"1..4", plain, " 3", 3},
      {"1..4", plain, "3.0", 3},
      {"1..4", plain, "3.", 3},
      {"1..4", plain, "+3", 3},
      {"1..4", plain, "3e0", 3},
      {"1..4", plain, "0.3e1", 3},
      {"1..4", plain, "3.9", 3},
      {"1..4", plain, "4.5", 4},  // its whole part lies in the range
      {"1..4", plain, "5", 0},
      {"1..4", plain, "0.5", 0},
      {"1..4", plain, "3 4", 0},  // two numbers
      {"1..4", plain, "3x", 0},
      {"1..4", plain, "+", 0},
      {"1..4", plain, "", 0},
      {"first of 1..4", first_whole(1, 4), "3 4", 3},
      {"first of 1..4", first_whole(1, 4), "3.0, 1", 3},
      {"first of 1..4", first_whole(1, 4), "5 1", 0},
      {"limited 1..4", limited_whole(1, 4), "9", 4},
      {"limited 1..4", limited_whole(1, 4), "-7", 1},
      {"limited 1..4", limited_whole(1, 4), "0", 1},
      {"limited 1..4", limited_whole(1, 4), "3e0", 3},
      {"limited 1..4", limited_whole(1, 4), "1e39", 0},  // too large to hold
      {"limited 1..4", limited_whole(1, 4), "3 4", 0},
      {"number in 1..4", whole_of_number_in(1, 4), "1.7", 1},
      {"number in 1..4", whole_of_number_in(1, 4), "4", 4},
      {"number in 1..4", whole_of_number_in(1, 4), "4.5", 0},  // the number itself lies beyond 4
      {"number in 1..4", whole_of_number_in(1, 4), "0.5", 0},
      {"none to choose from", whole_of_number_in(1, 0), "1", 0},
      {"none to choose from", []{ TypedWhole w; w.lo = 1, w.hi = 0; return w; }(), "1", 0},
  };
  platform::Dialog d;
  ASSERT_TRUE(open_one_box_dialog(d));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": \"" + c.text + "\"");
    platform::run_log_clear();
    const std::optional<int32_t> read = typed_whole_value(c.text, c.whole);
    EXPECT_TRUE(platform::run_log_lines().empty()) << platform::run_log_lines().front();
    EXPECT_EQ(read.value_or(0), c.k);
    EXPECT_EQ(read.has_value(), c.k != 0);
    d.set_text(1009, c.text);
    int32_t k = -99;
    const bool taken = typed_integer(d, 1009, c.whole, k);
    EXPECT_EQ(taken, read.has_value()) << d.refusal(1009);
    if (taken) { EXPECT_EQ(k, c.k); }
  }
}

}  // namespace
