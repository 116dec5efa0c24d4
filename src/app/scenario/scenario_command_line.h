// The scenario runner's command line (docs/scenarios.md):
//   brindlewick-scenario SCRIPT [--program-folder DIR] [--out DIR] [--file RECORDING]
// The options may come before or after SCRIPT; -h or --help in any place
// asks for the usage.
#pragma once

#include <string>
#include <vector>

namespace scenario {

struct CommandLine {
  bool help = false;           // -h or --help was given: print usage_text, nothing else
  std::string script;          // SCRIPT
  std::string program_folder;  // --program-folder, empty when not given
  std::string out;             // --out, empty when not given
  std::string file;            // --file, empty when not given
};

// What -h and --help print.
extern const char* const usage_text;

// Reads the words after the program's name. False, with the reason, when a
// word cannot be used: an unknown option, an option without its value, no
// SCRIPT or more than one.
bool parse_command_line(const std::vector<std::string>& words, CommandLine& line, std::string& error);

// Checks the paths of a command line that parse_command_line took, before
// anything runs: SCRIPT must be a file that can be read (a folder is none),
// --program-folder and --out a folder or a path where one can be made (an
// existing file there, or a file on the way to it, is refused). False,
// with the path and the reason, otherwise.
bool check_command_line_paths(const CommandLine& line, std::string& error);

}  // namespace scenario
