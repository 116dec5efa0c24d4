// The program's texts are 8-bit: the micro sign is the byte 0xB5 and the
// plus-minus sign 0xB1, and the Qt front end converts them to Unicode when
// it shows them. A character outside ASCII typed into a string or character
// literal of src/ is stored as its UTF-8 bytes and shown as two wrong
// characters ("Âµm"): such literals are written with escapes ("\xB5m"),
// and comments may hold any character. Dialog templates and string tables
// are embedded byte for byte, so they hold the 8-bit bytes themselves and
// never a character in its UTF-8 form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool non_ascii(const std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) > 127) return true;
  return false;
}

// The lines of C++ source text whose string or character literals hold a
// byte outside ASCII. Comments are passed over; raw strings, escaped
// quotes and digit separators (1'000) are read as the compiler reads them.
std::vector<int> lines_with_non_ascii_literals(const std::string& s) {
  std::vector<int> found;
  int line = 1;
  auto note = [&](size_t from, size_t to, int at_line) {
    if (non_ascii(s, from, to) && (found.empty() || found.back() != at_line)) found.push_back(at_line);
  };
  auto count_lines = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < s.size(); ++i) line += s[i] == '\n';
  };
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      size_t end = s.find('\n', i);
      i = end == std::string::npos ? s.size() : end;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      end = end == std::string::npos ? s.size() : end + 2;
      count_lines(i, end);
      i = end;
    } else if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"' && (i == 0 || !is_word_char(s[i - 1]) ||
                                                                   s[i - 1] == '8' || s[i - 1] == 'u' ||
                                                                   s[i - 1] == 'U' || s[i - 1] == 'L')) {
      // R"delim( ... )delim"
      const size_t open = s.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      size_t end = s.find(close, open);
      end = end == std::string::npos ? s.size() : end + close.size();
      const int at = line;
      count_lines(i, end);
      note(i, end, at);
      i = end;
    } else if (c == '"' || (c == '\'' && (i == 0 || !is_word_char(s[i - 1]) || s[i - 1] == 'u' ||
                                          s[i - 1] == 'U' || s[i - 1] == 'L' || s[i - 1] == '8'))) {
      // A digit separator (1'000) is a quote after a digit or letter of a
      // number; a character literal's prefix (u'x') is a letter too, and a
      // number never ends in u8/u/U/L followed by a quote.
      if (c == '\'' && i > 0 && (s[i - 1] >= '0' && s[i - 1] <= '9')) {
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      note(i, j + 1, line);
      i = j + 1;
    } else if (c == '\'' && i > 0 && is_word_char(s[i - 1])) {
      ++i;  // a digit separator
    } else {
      ++i;
    }
  }
  return found;
}

// The lines of an 8-bit text that hold a character in its UTF-8 form: a
// lead byte 0xC2..0xF4 followed by its continuation bytes 0x80..0xBF.
std::vector<int> lines_with_utf8_characters(const std::string& s) {
  std::vector<int> found;
  int line = 1;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') ++line;
    if (c < 0xC2 || c > 0xF4) continue;
    const size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    bool continued = i + n < s.size();
    for (size_t k = 1; k <= n && continued; ++k) continued = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (continued && (found.empty() || found.back() != line)) found.push_back(line);
  }
  return found;
}

TEST(SourceTexts, TheScanFindsLiteralsOutsideAsciiAndPassesOverComments) {
  struct Case {
    const char* what;
    std::string source;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"a micro sign typed into a string", "auto t = \"10 \xC2\xB5m\";\n", {1}},
      {"the same written as an escape", "auto t = \"10 \\xB5m\";\n", {}},
      {"a plus-minus sign after an escaped quote", "auto t = \"say \\\"x\\\" \xC2\xB1 1\";\n", {1}},
      {"a character literal", "char c = '\xC2\xB5';\n", {1}},
      {"a raw string over two lines", "int a;\nauto t = R\"x(one\n\xC2\xB5 two)x\";\n", {2}},
      {"comments of both kinds", "int a;  // 5 \xC2\xB5m\n/* \xC2\xB1 1\n more */ int b;\n", {}},
      {"a digit separator before a literal", "int n = 1'000; auto t = \"\xC2\xB5V\";\n", {1}},
      {"a comment marker inside a string", "auto t = \"http://x \xC2\xB5\";\n", {1}},
      {"a literal after a block comment of two lines", "/* a\n b */ auto t = \"\xC2\xB5\";\n", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_with_non_ascii_literals(c.source), c.lines);
  }
  // Templates: the 8-bit micro and plus-minus signs pass, their UTF-8
  // forms (and a character of three bytes) are found.
  const Case templates[] = {
      {"8-bit signs", "static -1 \"pixels/\xB5V\"\nstatic -1 \"\xB1 1\"\n", {}},
      {"a UTF-8 micro sign", "static -1 \"a\"\nstatic -1 \"pixels/\xC2\xB5V\"\n", {2}},
      {"a UTF-8 dash", "static -1 \"1 \xE2\x80\x93 2\"\n", {1}},
  };
  for (const Case& c : templates) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_with_utf8_characters(c.source), c.lines);
  }
}

TEST(SourceTexts, NoLiteralOfTheProgramHoldsACharacterOutsideAscii) {
  const fs::path root(BW_SOURCE_DIR);
  std::string faults;
  int files = 0;
  for (const char* folder : {"src", "resources"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      const std::string text = read_bytes(e.path());
      if (ext == ".cpp" || ext == ".h") {
        ++files;
        for (int line : lines_with_non_ascii_literals(text))
          faults += "\n  " + fs::relative(e.path(), root).string() + ":" + std::to_string(line);
      } else if (ext == ".dlg" || ext == ".str") {
        // Embedded byte for byte: 8-bit texts.
        ++files;
        for (int line : lines_with_utf8_characters(text))
          faults += "\n  " + fs::relative(e.path(), root).string() + ":" + std::to_string(line);
      }
    }
  }
  EXPECT_GT(files, 500);  // the tree was found
  EXPECT_EQ(faults, "") << "texts with characters in their UTF-8 form (in C++ write \\xB5 for the micro sign, "
                           "\\xB1 for plus-minus; in templates the bytes 0xB5, 0xB1):"
                        << faults;
}

}  // namespace
