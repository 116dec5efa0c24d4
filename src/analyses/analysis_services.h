// Small services of the analyses that other parts of the program rely on:
// the test whether a two-character code is in a list (the sleep-stage tags
// that the annotation reader collects) and the data-set character of a
// recording's file name (the second character of its name without folder
// and extension), which batch analyses and measure files number data sets
// by; and the main channel of a unit, which every unit analysis measures
// on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when code equals one of list[0..n-1] (entries 1..n), compared as
// two-character texts whose trailing blanks do not count; false for n < 1.
// Entries beyond n are never read.
bool code_in_list(const std::string* list, std::string_view code, int32_t n);

// The second character of the file-name part of path (the last component
// without its extension, which runs from that component's last '.'); a
// blank when the part has fewer than two characters.
char file_name_second_char(const std::string& path);

// First entry of unit k's template channel list; 0 when it has none.
int32_t unit_main_channel(int32_t k);

// n! exactly, for n up to 20 (the largest that 64 bits hold); 1 for n < 1,
// −1 for n above 20 (no caller).
int64_t factorial(int32_t n);
