// Window marks and ellipses of a test's clusters: a slot given the marks
// and ellipse of a recognisable cluster (its tag in every field), read back
// as the tag of the cluster they came from, and every slot cleared when the
// test ends (other tests of the binary find none).
#pragma once

#include <cstdint>
#include <string>

#include "core/cluster_arrays.h"
#include "core/waveform_marks.h"

namespace cluster_marks {

// Slot k holds `tag` marks (1..50), each on channel tag at time tag + 0.5
// with pixels and limits made of tag, and an ellipse centred at (tag, 2 tag).
inline void give(int32_t k, int32_t tag) {
  n_waveform_marks[k] = tag;
  for (int32_t m = 0; m < tag; ++m) {
    waveform_marks[k][size_t(m)] = {tag, 10 * tag, 20 * tag};
    waveform_mark_limits[k][size_t(m)] = {-tag, tag};
    waveform_mark_time[k][size_t(m)] = float(tag) + 0.5f;
    waveform_mark_channel[k][size_t(m)] = tag;
  }
  cluster_ellipse[k] = {float(tag), float(2 * tag), 3.0f, 4.0f, 5.0f};
}

// The tag of what slot k holds: 0 for no marks and no ellipse, -1 for
// anything that is not one cluster's whole set.
inline int32_t tag_of(int32_t k) {
  const int32_t n = n_waveform_marks[k];
  const auto& e = cluster_ellipse[k];
  if (n == 0) {
    for (float v : e)
      if (v != 0.0f) return -1;
    return 0;
  }
  if (n < 1 || n > max_waveform_marks || e[0] != float(n) || e[1] != float(2 * n)) return -1;
  for (int32_t m = 0; m < n; ++m)
    if (waveform_mark_channel[k][size_t(m)] != n || waveform_mark_time[k][size_t(m)] != float(n) + 0.5f ||
        waveform_marks[k][size_t(m)][1] != 10 * n || waveform_mark_limits[k][size_t(m)][1] != n)
      return -1;
  return n;
}

// Slot k holds the comment "comment <tag>", blank-padded as the program
// keeps comments.
inline void give_comment(int32_t k, int32_t tag) {
  std::string text = "comment " + std::to_string(tag);
  text.resize(size_t(unit_comment_length), ' ');
  unit_comments[k] = text;
}

// The tag of slot k's comment: 0 for a blank or empty one, -1 for any other
// text.
inline int32_t comment_tag(int32_t k) {
  const std::string& c = unit_comments[k];
  if (c.find_first_not_of(' ') == std::string::npos) return 0;
  for (int32_t tag = 1; tag <= 50; ++tag) {
    std::string text = "comment " + std::to_string(tag);
    text.resize(size_t(unit_comment_length), ' ');
    if (c == text) return tag;
  }
  return -1;
}

// Clears every slot's marks, ellipse and comment when the scope ends.
struct ClearedAtEnd {
  ~ClearedAtEnd() {
    clear_waveform_marks();
    cluster_ellipse.fill({});
    clear_unit_comments();
  }
};

}  // namespace cluster_marks
