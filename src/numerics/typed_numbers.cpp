// Typed numbers checked against their ranges before use (numerical and
// utility routines).
#include "numerics/typed_numbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "numerics/number_to_text.h"
#include "numerics/text_parsing.h"
#include "platform/dialog.h"

namespace {

std::string end_text(double v) { return typed_value_text(v); }

// The typed text as the reason quotes it: blanks at either end dropped.
std::string quoted(std::string_view text) {
  text = text.substr(0, std::min<size_t>(text.size(), 32));
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return "\"\"";
  const size_t b = text.find_last_not_of(" \t\r\n");
  std::string q(1, '"');
  q.append(text.substr(a, b - a + 1));
  q += '"';
  return q;
}

// A number other than 0 nearer 0 than the smallest normal number, told by
// its bits (a comparison would see 0 where denormals are taken as 0).
bool is_denormal(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x7F800000u) == 0 && (b & 0x007FFFFFu) != 0;
}

// Whether the first number of the text, as written, is other than 0 and
// smaller in size than 1.17549435e-38. The single-precision reading may
// already have made such a number 0 (its power of ten underflows where
// denormals are flushed) or a denormal.
bool typed_too_small(std::string_view text, float read) {
  if (is_denormal(read)) return true;
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return false;
  std::string_view field = text.substr(a);
  field = field.substr(0, field.find_first_of(" \t,\r\n"));
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (ec == std::errc::result_out_of_range) return true;  // below even the denormals of double
  return ec == std::errc() && v != 0.0 && std::fabs(v) < 1.17549435e-38;
}

bool mark(platform::Dialog& d, int id, const TypedCheck& c, float& x) {
  if (c.status == TypedStatus::limited) {
    d.set_note(id, c.reason);
  } else {
    d.set_refusal(id, c.reason);
  }
  if (c.status != TypedStatus::taken && c.status != TypedStatus::limited) return false;
  x = c.value;
  if (c.status == TypedStatus::taken) d.set_value_in_use(id, taken_value_text(x));
  // Of several numbers the first is taken: the box says which.
  if (c.status == TypedStatus::taken && c.numbers > 1) note_typed_number(d, id, end_text(c.value) + " is used");
  return true;
}

}  // namespace

std::string typed_value_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string taken_value_text(float v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : typed_value_text(v);
}

std::string typed_range_text(const TypedRange& r) {
  constexpr double largest = double(std::numeric_limits<float>::max());
  if (r.lo <= -largest && r.hi >= largest && !r.above_lo && !r.below_hi) return "a number";
  if (r.hi >= double(std::numeric_limits<float>::max()) && !r.below_hi)
    return r.above_lo ? "above " + end_text(r.lo) : end_text(r.lo) + " or more";
  std::string lo = r.above_lo ? "above " + end_text(r.lo) : "from " + end_text(r.lo);
  std::string hi = r.below_hi ? "below " + end_text(r.hi) : end_text(r.hi);
  if (!r.hi_note.empty()) hi += " (" + r.hi_note + ")";
  if (r.above_lo) return lo + " and " + (r.below_hi ? hi : "at most " + hi);
  return lo + " to " + hi;
}

bool typed_in_range(double x, const TypedRange& r) {
  // Typed numbers are single precision: the ends are compared as such, so
  // that "0.1" typed is inside a range that starts at 0.1.
  const float v = float(x), lo = float(r.lo), hi = float(r.hi);
  if (!std::isfinite(x) || !std::isfinite(v)) return false;
  if (r.above_lo ? !(v > lo) : !(v >= lo)) return false;
  return r.below_hi ? v < hi : v <= hi;
}

TypedCheck check_typed_number(std::string_view text, const TypedRange& range, size_t max_chars, bool report_illegal) {
  TypedCheck c;
  text = text.substr(0, std::min(text.size(), max_chars));
  float values[max_parsed_numbers];
  int32_t n = 0;
  bool error = false;
  // An illegal character is reported in the run log as for any line read
  // by parse_numbers; the box gives its own reason besides.
  parse_numbers(text, values, n, error, report_illegal);
  c.numbers = error ? 0 : n;
  const std::string wanted = "the value must be " + typed_range_text(range);
  const bool one = n == 1 || (n > 1 && range.first_number);
  if (!error && one && std::isinf(values[0])) {
    // Written as digits (an exponent), the number read in single precision
    // is beyond its largest value: a number, but larger than any the
    // program holds, refused for its size as one too small is, whatever
    // the range.
    c.typed = values[0];
    c.status = TypedStatus::out_of_range;
    c.reason = "Not taken: " + quoted(text) + " is larger in size than 3.40282347e+38, the largest number the program "
               "holds; " + wanted;
    return c;
  }
  if (error || !one || !std::isfinite(values[0]) || is_missing_value(values[0])) {
    c.status = TypedStatus::not_a_number;
    if (!error && n == 0)
      c.reason = "Not taken: no number typed; " + wanted;
    else if (!error && n > 1 && !range.first_number)
      c.reason = "Not taken: " + quoted(text) + " is more than one number; " + wanted;
    else
      c.reason = "Not taken: " + quoted(text) + " is not a number; " + wanted;
    return c;
  }
  const double x = values[0];
  c.typed = x;
  if (!range.whole_part && typed_too_small(text, values[0])) {
    c.status = TypedStatus::out_of_range;
    c.reason = "Not taken: " + quoted(text) + " is smaller in size than 1.17549435e-38, which the program computes as 0; " +
               wanted;
    return c;
  }
  if (typed_in_range(x, range)) {
    c.status = TypedStatus::taken;
    c.value = float(x);
    return c;
  }
  const bool low = float(x) < float(range.lo) || (range.above_lo && float(x) <= float(range.lo));
  if (low ? range.limit_lo && !range.above_lo : range.limit_hi && !range.below_hi) {
    c.status = TypedStatus::limited;
    c.value = float(low ? range.lo : range.hi);
    c.reason = quoted(text) + " is " + (low ? "below " : "above ") + end_text(low ? range.lo : range.hi) + ": " +
               end_text(c.value) + " is used";
    return c;
  }
  c.status = TypedStatus::out_of_range;
  c.reason = "Not taken: " + quoted(text) + " is out of range; " + wanted;
  return c;
}

bool typed_below_smallest_normal(std::string_view text, float read) { return typed_too_small(text, read); }

bool typed_number(platform::Dialog& d, int id, const TypedRange& range, float& x, size_t max_chars) {
  return mark(d, id, check_typed_number(d.get_text(id), range, max_chars), x);
}

void note_typed_number(platform::Dialog& d, int id, const std::string& note) {
  d.set_note(id, quoted(d.get_text(id)) + ": " + note);
}

void note_used_value(platform::Dialog& d, int id, double typed, double used, const std::string& used_text) {
  if (float(typed) != float(used)) note_typed_number(d, id, used_text + " is used");
}

bool refuse_typed_number(platform::Dialog& d, int id, const std::string& rule) {
  d.set_refusal(id, "Not taken: " + quoted(d.get_text(id)) + "; " + rule);
  return false;
}

namespace {

// How a whole-number box reads a text: taken as typed (its whole part),
// taken as an end it cannot be told from, brought to an end, or refused.
enum class WholeOutcome { taken, at_end, limited, refused };
struct WholeReading {
  WholeOutcome outcome = WholeOutcome::refused;
  int32_t k = 0;
  bool low = false;  // limited: below the range
  TypedCheck check;
  std::string text;  // the text read (its first max_chars characters)
};

WholeReading read_whole(std::string_view typed, const TypedWhole& w, bool report_illegal) {
  WholeReading out;
  const int32_t lo = w.lo, hi = w.hi;
  TypedRange r;
  if (w.number_in_range) {
    r = typed_range(double(lo), double(hi));
  } else {
    // Truncation toward zero keeps every x with lo <= trunc(x) <= hi: the
    // open interval (lo - 1, hi + 1), with the ends themselves inside
    // when the truncation would not leave the range from that side.
    r = typed_range(double(lo) - (lo > 0 ? 0.0 : 1.0), double(hi) + (hi < 0 ? 0.0 : 1.0));
    r.above_lo = lo <= 0;
    r.below_hi = hi >= 0;
  }
  r.first_number = w.first_number;
  r.whole_part = true;
  out.text = std::string(typed.substr(0, std::min(typed.size(), w.max_chars)));
  out.check = check_typed_number(out.text, r, w.max_chars, report_illegal);
  const TypedCheck& c = out.check;
  if (c.status == TypedStatus::taken) {
    out.outcome = WholeOutcome::taken;
    out.k = int32_t(std::trunc(c.value));
    return out;
  }
  if (lo > hi) return out;
  // Numbers are read in single precision: beyond 2^24 an end of the range
  // typed as it is may read as a real just outside it (2147483647 reads as
  // 2^31). A number that cannot be told from an end is that end.
  if (c.status == TypedStatus::out_of_range &&
      (float(c.typed) == float(double(hi)) || float(c.typed) == float(double(lo)))) {
    out.outcome = WholeOutcome::at_end;
    out.k = float(c.typed) == float(double(hi)) ? hi : lo;
    return out;
  }
  // A number beyond an end is used as that end where the box says so (one
  // too large for single precision is refused for its size all the same).
  if (c.status == TypedStatus::out_of_range && w.limit && std::isfinite(c.typed)) {
    out.low = float(c.typed) < float(r.lo) || (r.above_lo && float(c.typed) <= float(r.lo));
    out.outcome = WholeOutcome::limited;
    out.k = out.low ? lo : hi;
  }
  return out;
}

}  // namespace

std::optional<int32_t> typed_whole_value(std::string_view text, const TypedWhole& whole) {
  const WholeReading w = read_whole(text, whole, false);
  if (w.outcome == WholeOutcome::refused) return std::nullopt;
  return w.k;
}

bool typed_integer(platform::Dialog& d, int id, const TypedWhole& w, int32_t& k) {
  const WholeReading read = read_whole(d.get_text(id), w, true);
  const TypedCheck& c = read.check;
  const std::string& text = read.text;
  switch (read.outcome) {
    case WholeOutcome::taken:
      d.set_refusal(id, "");
      k = read.k;
      d.set_value_in_use(id, std::to_string(k));
      // Its whole part, or the first of several numbers: the box says
      // which (a number nearer 0 than the smallest normal one too, which
      // reads as 0 where denormals are flushed: "1e-50" is no more 0 than
      // "0.3" is).
      if (c.numbers > 1 || (k == 0 && typed_too_small(text, c.value)))
        note_typed_number(d, id, std::to_string(k) + " is used");
      else
        note_used_value(d, id, c.value, k, std::to_string(k));
      return true;
    case WholeOutcome::at_end:
      d.set_refusal(id, "");
      k = read.k;
      d.set_value_in_use(id, std::to_string(k));
      return true;
    case WholeOutcome::limited: {
      k = read.k;
      d.set_note(id, quoted(text) + " is " + (read.low ? "below " : "above ") + std::to_string(k) + ": " +
                         std::to_string(k) + " is used");
      return true;
    }
    case WholeOutcome::refused: break;
  }
  // No whole number lies in an empty range (clusters or channels to choose
  // from when there are none): say so rather than name the range.
  if (w.lo > w.hi) {
    d.set_refusal(id, "Not taken: " + quoted(text) + "; there is nothing to choose from");
    return false;
  }
  // Name the whole numbers, not the interval that truncates onto them.
  std::string reason = c.reason;
  const std::string wanted =
      "the value must be a whole number from " + std::to_string(w.lo) + " to " + std::to_string(w.hi);
  const size_t cut = reason.find("the value must be");
  if (cut != std::string::npos) reason = reason.substr(0, cut) + wanted;
  d.set_refusal(id, reason);
  return false;
}

void tie_edit_to_spin(platform::Dialog& d, int edit, int spin) {
  d.set_callback(edit, [spin](platform::Dialog& dlg, int id, int) {
    int lo = 0, hi = 0;
    dlg.get_range(spin, lo, hi);
    int32_t k = 0;
    if (!typed_integer(dlg, id, std::min(lo, hi), std::max(lo, hi), k)) return;
    dlg.set_int(spin, k);
    dlg.run_callback(spin, platform::callback_changed);
  });
}
