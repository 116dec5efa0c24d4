#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/message_log.h"

namespace {
std::string text_without_blanks(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

TEST(MessageSplit, LineLengthsFollowTheBlankRule) {
  std::string with_blank = text_without_blanks(150);
  with_blank[89] = ' ';  // position 90
  struct Case {
    std::string text;
    std::vector<size_t> lengths;
    const char* why;
  } cases[] = {
      {text_without_blanks(100), {100}, "100 characters stay one line"},
      {text_without_blanks(101), {101}, "101 without blanks: one line of 101"},
      {with_blank, {90, 60}, "cut after the blank at position 90"},
      {text_without_blanks(250), {101, 101, 48}, "no blanks: 1-101, 102-202, 203-250"},
      {text_without_blanks(202), {101, 101}, "exactly two lines"},
      {text_without_blanks(600), {101, 101, 101}, "a line may not start at 256 or later"},
  };
  for (auto& c : cases) {
    auto lines = split_message(c.text);
    ASSERT_EQ(lines.size(), c.lengths.size()) << c.why;
    size_t pos = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), c.lengths[i]) << c.why << ", line " << i + 1;
      EXPECT_EQ(lines[i], c.text.substr(pos, c.lengths[i])) << c.why;
      pos += c.lengths[i];
    }
  }
}

TEST(MessageSplit, NeverMoreThanFourLines) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "abcd ";
  auto lines = split_message(words);
  EXPECT_EQ(lines.size(), 3u);  // 300 characters: lines start at 1, 101, 201
  std::string many;
  for (int i = 0; i < 20; ++i) many += std::string(40, 'x') + " ";
  EXPECT_LE(split_message(many).size(), 4u);
}

// A text of phrases goes on lines of at most 100 characters, as many whole
// phrases on each as fit, and each line is a message of its own: add_message
// neither breaks a phrase nor drops one past its fourth line, and the log
// holds the lines in order.
TEST(MessagePhrases, LinesHoldWholePhrasesAndNoneIsLost) {
  const std::string p40(40, 'a'), p59(59, 'b'), p60(60, 'c'), p100(100, 'd'), p120(120, 'e');
  struct Case {
    const char* what;
    std::vector<std::string> phrases, lines;
  } cases[] = {
      {"two that fit on one line (40 + 1 + 59 = 100)", {p40, p59}, {p40 + " " + p59}},
      {"one character too many goes on", {p40, p60}, {p40, p60}},
      {"empty phrases are no phrases", {"", p40, ""}, {p40}},
      {"a phrase of 100 alone", {"x", p100, "y"}, {"x", p100, "y"}},
      {"twelve phrases of 40: two a line, six lines", std::vector<std::string>(12, p40),
       std::vector<std::string>(6, p40 + " " + p40)},
      {"a phrase longer than a line stands alone", {p40, p120, p40}, {p40, p120, p40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(message_phrase_lines(c.phrases), c.lines);
  }
  // Six lines of phrases in the log, each whole, none cut by the four-line
  // rule of a single message.
  clear_message_log();
  add_message_phrases(std::vector<std::string>(12, p40));
  ASSERT_EQ(n_message_lines, 6);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(message_line_trimmed(k), p40 + " " + p40) << "line " << k;
  clear_message_log();
}

TEST(MessageLog, DropsOldestLinesJustEnoughWhenFull) {
  clear_message_log();
  for (int i = 1; i <= 1022; ++i) add_log_line("line " + std::to_string(i));
  std::string words;
  for (int i = 0; i < 5; ++i) words += std::string(59, 'w') + " ";
  ASSERT_EQ(split_message(words).size(), 4u);  // lines 1-60, 61-120, 121-180, 181-240
  add_message(words);
  EXPECT_EQ(n_message_lines, 1024);
  EXPECT_EQ(message_line_trimmed(1), "line 3");  // lines 1 and 2 dropped
  EXPECT_EQ(message_line_trimmed(1020), "line 1022");
  EXPECT_EQ(message_lines[0].size(), 256u);

  add_message(text_without_blanks(250));  // 3 lines more
  EXPECT_EQ(n_message_lines, 1024);
  EXPECT_EQ(message_line_trimmed(1), "line 6");
  EXPECT_EQ(trimmed(message_lines[1023]), text_without_blanks(250).substr(202));

  add_log_line(std::string(300, 'z'));
  EXPECT_EQ(message_line_trimmed(1024), std::string(256, 'z'));
  EXPECT_EQ(message_line_trimmed(1), "line 7");
  clear_message_log();
}

TEST(MessageLog, ShortMessageKeepsLeadingBlanks) {
  clear_message_log();
  add_message("   indented");
  add_message("");
  EXPECT_EQ(n_message_lines, 2);
  EXPECT_EQ(message_line_trimmed(1), "   indented");
  EXPECT_EQ(message_line_trimmed(2), "");
  clear_message_log();
}

// An observer on another thread (the scenario runner's printer) sees every
// line once, in order, while a worker writes: lines it could not take
// before they left the full log are counted as lost, never repeated.
TEST(MessageLog, ObserverSeesEachLineOnceWhileAnotherThreadWrites) {
  clear_message_log();
  int64_t seen = n_message_lines_added.load();
  const int total = 20000;
  std::thread writer([] {
    for (int i = 1; i <= total; ++i) add_log_line("line " + std::to_string(i));
  });
  std::vector<int> got;
  int64_t lost_total = 0;
  auto take = [&] {
    int64_t lost = 0;
    for (const std::string& l : message_lines_since(seen, lost)) got.push_back(std::stoi(l.substr(5)));
    lost_total += lost;
  };
  while (got.size() + size_t(lost_total) < size_t(total)) take();
  writer.join();
  take();
  EXPECT_EQ(got.size() + size_t(lost_total), size_t(total));
  for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]) << "at " << i;
  EXPECT_TRUE(message_log_contains("line 20000"));
  EXPECT_FALSE(message_log_contains("line 20001"));
  clear_message_log();
}
