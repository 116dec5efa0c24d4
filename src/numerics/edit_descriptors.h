// Fixed-width fields of formatted lines, written as the integer (Iw),
// fixed-point (Fw.d), text (Aw) and blank (nX) edit descriptors write them:
// a number right-justified in w characters, or w asterisks when it does not
// fit. Fw.0 writes the decimal point and no digit after it ("123."). A value
// that is not finite is spelled "NaN", "Inf" or "-Inf", right-justified,
// when the field has room (asterisks otherwise). Tables of trials,
// conversion summaries, measure files and run-log tables are built from
// them; FormattedLine strings the fields of one line together.
//
// list_directed writes items as a free-format run-log line: each item
// after one blank, integers in full, reals with up to seven significant
// digits. list_item is one such item with its blank, so that items written
// one after another never run together ("split list =" 1 2 gives
// "split list = 1 2", not "split list =12").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// Iw: the integer right-justified in w characters.
std::string format_i(int64_t value, int width);
// Fw.d: the value rounded to d decimals, right-justified in w characters.
std::string format_f(double value, int width, int decimals);
// Aw: the first w characters of the text, padded with blanks on the right
// when it is shorter.
std::string format_a(std::string_view text, int width);
// nX: n blanks.
std::string format_x(int n);

// One line of fixed-width fields, left to right.
class FormattedLine {
 public:
  FormattedLine& i(int64_t value, int width) { return add(format_i(value, width)); }
  FormattedLine& f(double value, int width, int decimals) { return add(format_f(value, width, decimals)); }
  FormattedLine& a(std::string_view text, int width) { return add(format_a(text, width)); }
  FormattedLine& x(int n) { return add(format_x(n)); }
  const std::string& str() const { return line_; }

 private:
  FormattedLine& add(const std::string& field) {
    line_ += field;
    return *this;
  }
  std::string line_;
};

// One list-directed item after its separating blank: " 12", " 0.5", " T".
std::string list_item(std::string_view text);
std::string list_item(const char* text);
std::string list_item(const std::string& text);
std::string list_item(double value);
std::string list_item(bool value);
template <class T>
  requires std::is_integral_v<T>
std::string list_item(T value) {
  return " " + std::to_string(value);
}
inline std::string list_item(float value) { return list_item(double(value)); }

// " item1 item2 ..." as a free-format line (leading blank as such lines have).
template <class... Items>
std::string list_directed(const Items&... items) {
  std::string line;
  ((line += list_item(items)), ...);
  return line;
}
