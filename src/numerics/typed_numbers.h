// Numbers typed into dialogs' edit boxes. Every edit callback that reads a
// number goes through here: the text must hold exactly one finite number
// (parse_numbers, first 32 characters, which writes its "Illegal
// character" line to the run log for text it cannot read), and the number
// must lie in the range its setting allows, before anything converts it to
// an integer or stores it. A number outside is either not taken (the
// setting keeps its value) or, where a box's rule says so, brought to the
// nearer end of the range. Whenever what the box shows is not what is in
// effect, the box is marked with the reason (Dialog::set_refusal), which
// the front ends show beside it; a number taken as typed clears the mark.
// A marked box holds back no command: commands use the values in effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Dialog;
}

// lo..hi, each end inside the range unless marked open. A finite number
// beyond an end marked to limit is brought to that end instead of being
// refused. hi_note names what hi stands for when that is not plain ("half
// the sampling rate").
struct TypedRange {
  double lo = 0.0, hi = 0.0;
  bool above_lo = false;  // lo itself is outside
  bool below_hi = false;  // hi itself is outside
  bool limit_lo = false;  // below lo: lo is used (lo must be inside)
  bool limit_hi = false;  // above hi: hi is used (hi must be inside)
  // Text holding several numbers: the first one counts (otherwise such
  // text is not taken).
  bool first_number = false;
  // Only the number's whole part is used (typed_integer): a number nearer 0
  // than the smallest normal single-precision number is taken like any other.
  bool whole_part = false;
  std::string hi_note;
};

inline TypedRange typed_range(double lo, double hi) {
  TypedRange r;
  r.lo = lo;
  r.hi = hi;
  return r;
}
// A range whose lower end is excluded: x > lo and x <= hi.
inline TypedRange typed_range_above(double lo, double hi) {
  TypedRange r = typed_range(lo, hi);
  r.above_lo = true;
  return r;
}
// Any finite number above lo (open_lo) or from lo on: the upper end is the
// largest single-precision number, which the range's text leaves unsaid.
inline TypedRange typed_range_unbounded(double lo, bool open_lo) {
  TypedRange r = typed_range(lo, double(std::numeric_limits<float>::max()));
  r.above_lo = open_lo;
  return r;
}
// Any finite single-precision number.
inline TypedRange typed_range_any() {
  return typed_range(-double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max()));
}
// lo..hi where a number above hi is taken as hi.
inline TypedRange typed_range_capped(double lo, double hi) {
  TypedRange r = typed_range(lo, hi);
  r.limit_hi = true;
  return r;
}
// The same range with hi itself outside.
inline TypedRange below_end(TypedRange r) {
  r.below_hi = true;
  return r;
}
// A range of which the first of several typed numbers counts.
inline TypedRange first_of(TypedRange r) {
  r.first_number = true;
  return r;
}
// lo..hi where a number outside is taken as the nearer end.
inline TypedRange typed_range_limited(double lo, double hi) {
  TypedRange r = typed_range(lo, hi);
  r.limit_lo = r.limit_hi = true;
  return r;
}

// A number as the boxes' messages write it: 32000, 0.5, -4.16667, 1e+06.
std::string typed_value_text(double v);
// A single-precision value taken from a box, as a refusal of a later key
// names it when it stays in use: the shortest text that reads back as the
// same value ("1e3" taken is 1000, 1.555 is 1.555).
std::string taken_value_text(float v);

// "from 1 to 32000", "above 0 and at most 10", "from 0 to below 15 (half the
// sampling rate)".
std::string typed_range_text(const TypedRange& range);
bool typed_in_range(double x, const TypedRange& range);

enum class TypedStatus { taken, limited, not_a_number, out_of_range };

struct TypedCheck {
  TypedStatus status = TypedStatus::not_a_number;
  float value = 0.0f;  // taken: the number; limited: the end of the range used
  double typed = 0.0;  // the number read, when the text holds one finite number
  int32_t numbers = 0;  // how many numbers the text holds (0 when it cannot be read)
  std::string reason;  // empty when taken
};

// Checks a typed text (its first max_chars characters) against a range.
// A finite number beyond an end that limits is brought to it (status
// limited); beyond any other end it is refused (out_of_range), and so is a
// number other than 0 smaller in size than 1.17549435e-38, the smallest
// normal single-precision number: the program computes with denormals
// flushed to zero, so it would count as 0 (unless only the whole part is
// used); and so is a number larger in size than 3.40282347e+38, the
// largest single-precision number ("1e39", "1e308"), whatever the range
// (also one that limits). Text that
// is empty, holds an illegal character, more than one number (unless the
// range takes the first) or a lone "*" (read as the missing-value mark) is
// not_a_number; an illegal character also gets parse_numbers' "Illegal
// character " line in the run log (unless report_illegal is false).
TypedCheck check_typed_number(std::string_view text, const TypedRange& range, size_t max_chars = 32,
                              bool report_illegal = true);
// Whether the first number of a text, read as `read` in single precision,
// is other than 0 and smaller in size than 1.17549435e-38, the smallest
// normal single-precision number: read as a denormal, or written as such a
// number (which the reading may have made 0 where denormals are flushed).
bool typed_below_smallest_normal(std::string_view text, float read);

// The number typed into edit box id, checked against range: true with x
// set when it is taken (or limited to an end); false, with nothing to
// change, otherwise. The box is marked with the reason, or cleared when the
// number is taken as typed.
bool typed_number(platform::Dialog& d, int id, const TypedRange& range, float& x, size_t max_chars = 32);
// Marks edit box id as taken otherwise than typed, with what is used ("150
// is used"); the caller has taken the number.
void note_typed_number(platform::Dialog& d, int id, const std::string& note);
// Where a number taken is used otherwise than typed (its whole part, a
// whole number of samples, the nearest step), marks edit box id with what
// is used ("12 is used"); nothing when used equals typed.
void note_used_value(platform::Dialog& d, int id, double typed, double used, const std::string& used_text);
// Marks edit box id as not taken for a rule that a range cannot say ("the
// value must not be 0") and returns false.
bool refuse_typed_number(platform::Dialog& d, int id, const std::string& rule);
// A whole number: the typed number truncated toward zero, which must lie in
// lo..hi (the text "12.7" gives 12, and the box says "12 is used").
struct TypedWhole {
  int32_t lo = 0, hi = 0;
  bool limit = false;         // a finite number outside: the nearer end is used
  bool first_number = false;  // of several numbers the first counts
  // The number typed, not only its whole part, must lie in lo..hi ("4.5"
  // of 1..4 is not taken, "1.7" is taken as 1).
  bool number_in_range = false;
  size_t max_chars = 32;
};
bool typed_integer(platform::Dialog& d, int id, const TypedWhole& whole, int32_t& k);
// The whole number typed_integer takes for `text` by the rule `whole`
// (nothing when it takes none), without marking a box or writing to the
// run log: what a box of that rule would take, read elsewhere.
std::optional<int32_t> typed_whole_value(std::string_view text, const TypedWhole& whole);
inline bool typed_integer(platform::Dialog& d, int id, int32_t lo, int32_t hi, int32_t& k, size_t max_chars = 32) {
  TypedWhole w;
  w.lo = lo, w.hi = hi, w.max_chars = max_chars;
  return typed_integer(d, id, w, k);
}
// lo..hi, of several typed numbers the first counting.
inline TypedWhole first_whole(int32_t lo, int32_t hi, size_t max_chars = 32) {
  TypedWhole w;
  w.lo = lo, w.hi = hi, w.first_number = true, w.max_chars = max_chars;
  return w;
}
// lo..hi, a number outside taken as the nearer end.
inline TypedWhole limited_whole(int32_t lo, int32_t hi) {
  TypedWhole w;
  w.lo = lo, w.hi = hi, w.limit = true;
  return w;
}
inline bool typed_integer_limited(platform::Dialog& d, int id, int32_t lo, int32_t hi, int32_t& k) {
  return typed_integer(d, id, limited_whole(lo, hi), k);
}
// lo..hi for the number typed itself, its whole part taken.
inline TypedWhole whole_of_number_in(int32_t lo, int32_t hi) {
  TypedWhole w;
  w.lo = lo, w.hi = hi, w.number_in_range = true;
  return w;
}

// A box whose number is the position of an up-down beside it (its buddy):
// a whole number within the up-down's range is taken as its position and
// the up-down's callback runs as for a click; any other text is refused.
void tie_edit_to_spin(platform::Dialog& d, int edit, int spin);
