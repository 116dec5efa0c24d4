// The recent-file list shown at the end of the File menu: up to ten paths,
// entry 1 the most recent, kept in bw.ufl in the program folder (2,568
// bytes: int32 capacity 10, int32 count, ten 256-byte entries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bounded_array.h"

constexpr int32_t recent_entry_bytes = 256;
constexpr int32_t recent_file_bytes = 8 + 10 * recent_entry_bytes;

extern FixedTable<std::string, 1, 10> recent_files;  // 256-byte paths, NUL-padded
extern int32_t n_recent_files;
extern int32_t max_recent_files;

// Fills n_recent_files and recent_files from bw.ufl (start-up); a missing
// file is created empty, a count outside 0..10 is clamped.
void read_recent_file_list();
// Moves data_file_path to the front, saves bw.ufl and relabels the menu.
void update_recent_file_list();
// Saves bw.ufl (temporary file renamed over it); false when it failed.
bool write_recent_file_list();
// Relabels the numbered File-menu items and inserts the item of a new entry.
void relabel_recent_file_menu();
// File menu command for entry k (1..10).
void open_recent_file(int32_t k);
void open_recent_file_entry(int32_t k);
// A path as a 256-byte entry (NUL-padded); "" when it does not fit.
std::string recent_entry(const std::string& path);
// Breaks a text into at most four lines of at most `width` characters,
// each ending after the last blank within its width or at the end of the
// text; stops early when a line ends at or past `limit` (or 256). Returns
// the number of lines, or 5 when the text needs more than four.
int32_t wrap_text_into_lines(const std::string& text, int32_t width, std::vector<std::string>& lines, int32_t limit);
