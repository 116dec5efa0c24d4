// The sorting summary (View > Sorting statistics, resource 151): a one-page
// account of the sort in memory (file, format, event and cluster counts,
// the share of clustered events, the stable clusters) and a table of one
// row per cluster (number, main channel, y position, events, peak-to-peak
// amplitude, S/N, stability) that sorts by any column. The column and
// direction of the last sort persist for the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Dialog;
}

constexpr int id_summary_table = 1146;
constexpr int id_summary_percent = 1025;

extern std::vector<int32_t> summary_row_order;  // cluster shown in each row
extern int32_t summary_sort_column;              // 1..7, 0 before the first sort
extern std::array<int32_t, 8> summary_sort_direction;  // [1..7]: 1 ascending, -1 descending

// The menu command.
void sorting_summary_dialog();
// Name of a recording format in the File type field (blank when unnamed).
std::string recording_format_name(int32_t code);
// The 51-character row of cluster k (ending in CR LF).
std::string summary_table_row(int32_t k);
// The rows in summary_row_order.
std::string summary_table_text();
// The column buttons: sorts the rows (the same column again reverses).
void sort_summary_table(platform::Dialog& d, int id, int type);
// Any change of the table text puts the table back.
void refresh_summary_table(platform::Dialog& d, int id, int type);
