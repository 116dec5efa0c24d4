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

}  // namespace scenario
