// The electrode configuration file (.cfg): a text file that names the
// electrode and, per channel used, gives its channel number in the data
// file, its number in the program and its position in µm. Finding it beside
// a recording (or letting the user choose one) and reading it into
// electrode_name, channel_map and channel_xy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern std::string config_file_path;  // the file in use
extern bool config_file_chosen;       // picked by hand in the file dialog and read without error
// Why the last read_electrode_config_file refused its file ("" when it
// read it, or read none): shown to the user by the callers.
extern std::string config_file_refusal;

// Looks for rec.cfg, then electrode.cfg, beside data_path (only when the
// folder holds any .cfg file), else offers a file dialog. Returns true when
// no configuration file is to be used; false when config_file_path names
// the file to read. chosen is true when the user picked it.
bool find_electrode_config_file(const std::string& data_path, bool& chosen);
// The same for a data file that is a copy of another (source_path, empty
// for none), whose configuration serves the copy: the copy's own two names
// (its name with .cfg, electrode.cfg in its folder), then the search a read
// of the source makes, then, when that finds none, the copy's own search.
// A source that is the data file itself is the plain search.
bool find_electrode_config_file(const std::string& data_path, const std::string& source_path, bool& chosen);
// One channel line of a configuration file: the channel's number in the
// data file, its number in the program and its position in µm.
struct ConfigChannel {
  int32_t file_channel = 0, channel = 0, x = 0, y = 0;
};
// The text of a configuration file: the electrode name (its first 10
// characters) on the first line, then one line per channel, its four
// numbers separated by blanks; CR LF line ends.
std::string electrode_config_text(const std::string& name, const std::vector<ConfigChannel>& channels);
// Whether the configuration file at path gives a recording these channels,
// read as read_electrode_config_file reads it: each file channel listed
// feeds its channel at its position, and no other file channel feeds one.
// The name line is not compared. False with the first difference (or the
// reason the file cannot be read) in why.
bool config_file_gives_channels(const std::string& path, const std::vector<ConfigChannel>& channels,
                                std::string& why);
// Reads config_file_path: count = the channels it gives the recording (the
// mapped channels 1..largest; a line mapping its file channel to channel 0
// leaves that file channel out and adds none). Sets
// electrode_name, channel_map, channel_xy, no_config_file and
// config_file_chosen. Inconsistent maps, values without room in the tables,
// a channel line with fewer than four numbers (a file cut short) and files
// without channels leave no_config_file true, with the first reason in
// config_file_refusal (and run-log lines for each).
void read_electrode_config_file(int32_t& count, bool chosen);
// The reason, naming the configuration file, why its channel map does not
// fit a recording of n_file_channels channels: a program channel mapped to
// a file channel the recording does not have would come out flat. "" when
// every mapped channel has its file channel (or no configuration is used).
std::string config_map_beyond_recording(int32_t n_file_channels);
// "Electrode configuration file NAME refused: REASON" for the last refusal.
std::string config_file_refusal_text();
// Writes the first 40 characters of a text to the run log, one line each:
// position, code and character (a diagnostic aid).
void dump_text_characters(const std::string& text);
