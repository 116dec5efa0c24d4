// The lists of method names shown in the combo boxes of the detection,
// realignment, autosort and pair-comparison dialogs. Each entry is a
// 32-byte field: the name, a NUL, then blanks (code page 1252 bytes).
#pragma once

#include <cstdint>
#include <string>

#include "core/bounded_array.h"

constexpr int32_t method_name_field = 32;

extern FixedTable<std::string, 1, 5> detection_method_names;
extern FixedTable<std::string, 1, 9> align_method_names;
extern int32_t n_align_methods;
extern FixedTable<std::string, 1, 9> realign_method_names;
extern int32_t n_realign_methods;
extern FixedTable<std::string, 1, 10> event_realign_method_names;
extern int32_t n_event_realign_methods;
extern FixedTable<std::string, 1, 7> match_method_names;
extern int32_t n_match_methods;
// Entry 1 "Automatic" stands for threshold_mode 1, 2 "Variable" for 0, 3 "Fixed" for -1.
extern FixedTable<std::string, 1, 3> threshold_mode_names;

// A name as its 32-byte field.
std::string method_name_field_of(const std::string& name);
// The name before the NUL of a field.
std::string method_name_text(const std::string& field);
// Table F entry <-> threshold_mode.
int32_t threshold_mode_of_entry(int32_t entry);
int32_t threshold_entry_of_mode(int32_t mode);

// Fills every table and its count.
void fill_method_name_tables();
