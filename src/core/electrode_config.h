// The electrode configuration file (.cfg): a text file that names the
// electrode and, per channel used, gives its channel number in the data
// file, its number in the program and its position in µm. Finding it beside
// a recording (or letting the user choose one) and reading it into
// electrode_name, channel_map and channel_xy.
#pragma once

#include <cstdint>
#include <string>

extern std::string config_file_path;  // the file in use
extern bool config_file_chosen;       // picked by hand in the file dialog and read without error

// Looks for rec.cfg, then electrode.cfg, beside data_path (only when the
// folder holds any .cfg file), else offers a file dialog. Returns true when
// no configuration file is to be used; false when config_file_path names
// the file to read. chosen is true when the user picked it.
bool find_electrode_config_file(const std::string& data_path, bool& chosen);
// Reads config_file_path: count = channel lines accepted. Sets
// electrode_name, channel_map, channel_xy, no_config_file and
// config_file_chosen. Inconsistent maps, values without room in the tables
// and files without channels leave no_config_file true (run-log lines say
// why).
void read_electrode_config_file(int32_t& count, bool chosen);
// Writes the first 40 characters of a text to the run log, one line each:
// position, code and character (a diagnostic aid).
void dump_text_characters(const std::string& text);
