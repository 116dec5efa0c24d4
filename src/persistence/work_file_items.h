// The scalar items of the work file: every setting and single value the
// file carries, by its name in the file layout, with its type and its home
// in memory. The groups of the current layout and the scalar runs of the
// older versions are lists of these names (a "reserved" entry is a 4-byte
// word that is read and dropped), so each version's layout reads like its
// table. A reader fills a ScalarImage (taken from memory first, so items a
// version does not store keep their values) and the image is put back only
// when the whole file has been read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/setting_ranges.h"

namespace work_file {

enum class ItemType : uint8_t { i32, f32, b32 };

// An item: its name in the file layout, its type, its home in memory and
// the declared range of its setting (core/setting_ranges), which a loaded
// value must lie in.
struct ScalarItem {
  const char* name;
  ItemType type;
  void* home;
  const SettingRange* range;
};

// Every scalar item, in a fixed order (the order of the settings dump).
const std::vector<ScalarItem>& scalar_items();
// Index of an item by name; aborts on a name that is not in the table (a
// fault in a layout list, caught by the layout tests).
int item_index(const char* name);
// "reserved": a word read and dropped.
constexpr const char* reserved = "reserved";
// A list of names (reserved allowed) resolved to indices (-1 = reserved).
std::vector<int> resolve_layout(const std::vector<const char*>& names);

// A layout list written like a version's table: names, and counts of
// reserved words between them.
struct LayoutEntry {
  LayoutEntry(const char* n) : name(n) {}            // NOLINT: entries read like the table
  LayoutEntry(int words) : reserved_words(words) {}  // NOLINT
  const char* name = nullptr;
  int reserved_words = 0;
};
std::vector<int> layout(std::initializer_list<LayoutEntry> entries);

// Groups A to E of the current layout, and items 43 and 44.
const std::vector<int>& group_a();
const std::vector<int>& group_b();
const std::vector<int>& group_c();
const std::vector<int>& group_d();
const std::vector<int>& group_e();
const std::vector<int>& template_shift_flags();

// The file words of all scalar items: bool32 as -1 / 0, read back by its
// lowest bit.
struct ScalarImage {
  std::vector<uint32_t> words;
  // The words of the values in memory now.
  void capture();
  // Puts every word back into its home.
  void apply() const;
  int32_t get_i32(const char* name) const;
  float get_f32(const char* name) const;
  bool get_b32(const char* name) const;
  void set_i32(const char* name, int32_t v);
  void set_f32(const char* name, float v);
  void set_b32(const char* name, bool v);
};

// A number as the read's messages write it (9 significant digits).
std::string number_text(double v);

// Brings loaded values outside their declared ranges back, each said in
// changes (and in the run log): the value in memory is kept when it lies in
// the range, else 1 (the current cluster or channel of a state with fewer
// of them), or 0 for a real (a window end beyond the reach of the
// recording read). A pair of values out of their order (a template window that
// ends before it starts) keeps both values in memory. n_clusters and
// n_channels are those of the state being loaded.
void check_loaded_settings(ScalarImage& image, const ScalarImage& before, int32_t n_clusters, int32_t n_channels,
                           std::vector<std::string>& changes);

// "name value" lines of every scalar item, in table order (reals with 9
// significant digits, logicals T or F).
std::string settings_dump_text();

}  // namespace work_file
