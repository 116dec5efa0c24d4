// Save graph: writes the present graph state to a .gra file that the user
// names. Items follow each other with no length fields or filler; logicals
// are 32-bit -1 / 0; texts are their bytes only.
#include "graphics/graph_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "graphics/graph_state.h"
#include "platform/questions.h"

namespace {
// Collects the file's bytes in memory. Numbers are split by shifts, low byte first, so the stream
// is little-endian whatever the machine's own byte order; -23 as i16 becomes E9 FF.
struct ByteWriter {
  std::vector<uint8_t> bytes;
  void i16(int16_t v) {
    uint16_t u = uint16_t(v);
    bytes.push_back(uint8_t(u));
    bytes.push_back(uint8_t(u >> 8));
  }
  void i32(int32_t v) {
    uint32_t u = uint32_t(v);
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(u >> (8 * k)));
  }
  // The bit pattern is copied unchanged, so the stored real is exact; converting the value itself
  // to an integer would drop its fraction.
  void f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    i32(int32_t(u));
  }
  void logical(bool v) { i32(v ? -1 : 0); }
  // Exactly n bytes of text: the text's bytes, blank-padded when shorter.
  void text(const std::string& s, int32_t n, char pad = ' ') {
    // A text longer than n is cut at n and a shorter one is padded, so exactly n bytes go out
    // whatever the string holds.
    for (int32_t k = 0; k < n; ++k) bytes.push_back(uint8_t(size_t(k) < s.size() ? s[size_t(k)] : pad));
  }
  void zeros(int32_t n) { bytes.insert(bytes.end(), size_t(n), 0); }
};
}  // namespace

// The layout is set purely by the order of the calls: moving, adding or dropping one shifts
// everything after it. The header's 1054 bytes are 2 for the first integer, 80 for the integer
// block, 52 for the 13 words after it, 160 for the reals and 760 for 19 per-set arrays of ten
// entries.
std::vector<uint8_t> graph_file_bytes() {
  const GraphState& g = graph_state;
  ByteWriter w;
  w.i16(-23);
  // Integer block, words 1..20.
  for (int word = 1; word <= 20; ++word) {
    switch (word) {
      case 9: w.i32(g.graph_x_minor_ticks); break;
      case 10: w.i32(g.graph_y_minor_ticks); break;
      case 11: w.i32(g.graph_x_axis_width); break;
      case 12: w.i32(g.graph_y_axis_width); break;
      case 15: w.i32(g.graph_axis_colour); break;
      case 18: w.i32(g.graph_colour_scheme); break;
      case 19: w.i32(g.graph_axis_count); break;
      // Words with no named field come from the reserved array at their own word number, so its
      // slot 0 is not written.
      default: w.i32(g.graph_integer_reserved[size_t(word)]); break;
    }
  }
  w.i32(g.graph_x_scale);
  w.i32(g.graph_y_scale);
  // Only the title lengths go here; the title texts follow after the last set's data.
  w.i32(g.graph_x_title_len);
  w.i32(g.graph_y_title_len);
  w.i32(g.graph_colour_scheme);
  w.i32(g.graph_x_title_font);
  w.i32(g.graph_y_title_font);
  w.i32(g.graph_x_title_font_size);
  w.i32(g.graph_y_title_font_size);
  w.i32(g.graph_tick_font);
  w.i32(g.graph_tick_font_size);
  w.i32(g.graph_legend_font);
  w.i32(g.graph_legend_font_size);
  // Real block, words 1..40.
  const float named[] = {g.graph_x_min,         g.graph_x_max,         g.graph_y_min,        g.graph_y_max,
                         g.graph_x_tick_step,   g.graph_y_tick_step,   g.graph_x_first_tick, g.graph_y_first_tick,
                         g.graph_x_break_start, g.graph_x_break_end,   g.graph_y_break_start, g.graph_y_break_end,
                         g.graph_page_scale};
  // Words count from 1 but named counts from 0, hence word - 1. The limit 13 must equal the number
  // of entries in named. Words 14 to 27 and 40 come from the reserved reals.
  for (int word = 1; word <= 40; ++word) {
    if (word <= 13) w.f32(named[word - 1]);
    else if (word == 28) w.f32(g.graph_legend_x);
    else if (word == 29) w.f32(g.graph_legend_y);
    else if (word == 30) w.f32(g.graph_x_origin);
    else if (word == 31) w.f32(g.graph_y_origin);
    else if (word == 32) w.f32(g.graph_x_axis_length);
    else if (word == 33) w.f32(g.graph_y_axis_length);
    else if (word == 34) w.f32(g.graph_x_axis_offset);
    else if (word == 35) w.f32(g.graph_y_axis_offset);
    else if (word == 36) w.f32(g.graph_x_tick_length);
    else if (word == 37) w.f32(g.graph_y_tick_length);
    else if (word == 38) w.f32(g.graph_x_minor_tick_length);
    else if (word == 39) w.f32(g.graph_y_minor_tick_length);
    else w.f32(g.graph_real_reserved[size_t(word)]);
  }
  // Per-set arrays start at slot 1. All graph_max_sets entries are written even when the graph
  // uses fewer sets, which keeps the header's size fixed.
  auto per_set_i = [&](const PerSet<int32_t>& a) {
    for (int s = 1; s <= graph_max_sets; ++s) w.i32(a[size_t(s)]);
  };
  auto per_set_f = [&](const PerSet<float>& a) {
    for (int s = 1; s <= graph_max_sets; ++s) w.f32(a[size_t(s)]);
  };
  per_set_i(g.set_last_point);
  per_set_i(g.set_first_point);
  per_set_i(g.set_bar_base_set);
  per_set_i(g.set_symbol_type);
  per_set_i(g.set_symbol_size);
  per_set_i(g.set_symbol_colour);
  per_set_i(g.set_line_colour);
  per_set_i(g.set_label_colour);
  per_set_i(g.set_line_style);
  per_set_i(g.set_dash_length);
  per_set_i(g.set_line_width);
  per_set_i(g.set_text_font);
  per_set_i(g.set_text_font_size);
  per_set_i(g.set_label_len);
  per_set_i(g.set_legend_len);
  per_set_f(g.set_label_x);
  per_set_f(g.set_label_y);
  per_set_f(g.set_bar_width);
  per_set_f(g.set_bar_base_value);

  // Variable part. Counts are bounded by the capacities of the record so
  // that a bad count can never read past a set or a text.
  for (int s = 1; s <= graph_max_sets; ++s) {
    // A set with a zero or negative count writes no points, but its label and legend can still
    // follow.
    int32_t n = std::min(g.set_last_point[size_t(s)], graph_max_points);
    if (n > 0) {
      // Points are stored as three runs, not as triples: with n = 3, three x, then three y, then
      // three point values, 36 bytes in all. They start at point 1 even if the set's first point
      // is later.
      for (int i = 1; i <= n; ++i) w.f32(g.graph_x[size_t(s)][size_t(i)]);
      for (int i = 1; i <= n; ++i) w.f32(g.graph_y[size_t(s)][size_t(i)]);
      for (int i = 1; i <= n; ++i) w.f32(g.graph_point_value[size_t(s)][size_t(i)]);
    }
    int32_t nl = std::min(g.set_label_len[size_t(s)], set_label_chars);
    if (nl > 0) w.text(g.set_label[size_t(s)], nl);
    int32_t ng = std::min(g.set_legend_len[size_t(s)], set_legend_chars);
    if (ng > 0) w.text(g.set_legend[size_t(s)], ng);
  }
  // Titles obey the same bound as labels and legends, and a length of zero or less leaves no bytes
  // at all.
  int32_t nx = std::min(g.graph_x_title_len, graph_title_chars), ny = std::min(g.graph_y_title_len, graph_title_chars);
  if (nx > 0) w.text(g.graph_x_title, nx);
  if (ny > 0) w.text(g.graph_y_title, ny);

  // Trailer.
  w.logical(g.graph_show_legend);
  w.logical(g.graph_x_tick_list_on);
  w.logical(g.graph_y_tick_list_on);
  w.f32(g.graph_x_tick_label_angle);
  w.zeros(256);
  // The tick lists are filled up with zero bytes, unlike the prefixes and suffixes below, which
  // are filled with blanks.
  w.text(g.graph_x_tick_list, 80, '\0');
  w.text(g.graph_y_tick_list, 80, '\0');
  w.text(g.graph_x_tick_prefix, 16);
  w.text(g.graph_x_tick_suffix, 16);
  w.text(g.graph_y_tick_prefix, 16);
  w.text(g.graph_y_tick_suffix, 16);
  w.logical(g.graph_error_bars);
  w.logical(g.error_bars_auto);
  for (int s = 1; s <= graph_max_sets; ++s) w.logical(g.set_reserved_flag[size_t(s)]);
  w.i32(g.error_bar_line_width);
  w.i32(g.error_bar_cap_px);
  per_set_i(g.set_error_bar_mode);
  // These reserved arrays are written whole, so their declared sizes are part of the file format:
  // resizing one would move all that follows.
  for (bool b : g.graph_reserved_flags) w.logical(b);
  for (float f : g.graph_reserved_reals) w.f32(f);
  for (int32_t v : g.graph_reserved_ints) w.i32(v);
  for (int32_t v : g.graph_reserved_pair) w.i32(v);
  per_set_i(g.graph_set_order);
  w.i32(g.graph_n_sets);
  w.f32(g.graph_y_axis_at_x);
  w.f32(g.graph_x_axis_at_y);
  w.logical(g.graph_layout_done_flag);
  w.logical(g.graph_reserved_flag_2);
  w.logical(g.graph_autoscale_x);
  w.logical(g.graph_autoscale_y);
  w.logical(g.graph_axes_at_values);
  w.logical(g.graph_alternative_palette);
  // The text block and the integer after it carry nothing of the graph: zeros.
  w.zeros(5000);
  w.i32(0);
  // bytes is a member of a local object, so a plain return would copy the whole buffer; the
  // explicit move hands it over.
  return std::move(w.bytes);
}

// The target is replaced only once a complete temporary file exists, so a failed write leaves an
// earlier graph of that name as it was.
bool write_graph_file(const std::string& path) {
  std::vector<uint8_t> bytes = graph_file_bytes();
  namespace fs = std::filesystem;
  fs::path target(path);
  fs::path temp = target;
  // The suffix is appended to the full name: plot.gra is first written as plot.gra.tmp.
  temp += ".tmp";
  std::FILE* f = std::fopen(temp.string().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that it runs even after a short write. It also flushes the last
  // buffered bytes, so a full disk may show up only here.
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (ok) {
    fs::rename(temp, target, ec);
    ok = !ec;
  }
  // Covers a failed write, close and rename alike; ok is already false, so the outcome of the
  // removal does not matter.
  if (!ok) fs::remove(temp, ec);
  return ok;
}

void save_graph_menu() {
  platform::FileDialogRequest req;
  req.save = true;
  req.title = "Save graph";
  req.filters = {{"Graph files(*.GRA)", "*.gra"}, {"All files(*.*)", "*.*"}};
  req.filter_index = 1;
  req.default_extension = "gra";
  platform::FileDialogAnswer a = platform::file_dialog(req);
  // A cancelled dialog or an empty name ends the command without a message.
  if (!a.ok || a.path.empty()) return;
  if (!write_graph_file(a.path)) {
    platform::message_box("Could not write the graph file " + a.path, "Save graph",
                          platform::mb_ok | platform::mb_icon_error);
    return;
  }
  platform::message_box("Graph saved successfully", "Save graph", platform::mb_ok | platform::mb_icon_warning);
}
