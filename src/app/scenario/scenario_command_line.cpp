// The scenario runner's command line: its options, its usage, and the
// reasons a word of it is refused.
#include "app/scenario/scenario_command_line.h"

#include "app/scenario/scenario_paths.h"

#include <algorithm>
#include <utility>

namespace scenario {

// Printed for -h and --help, and by main after the reason when parse_command_line refuses the
// words. An option added to the table in parse_command_line needs its lines here too.
const char* const usage_text =
    "usage: brindlewick-scenario SCRIPT [--program-folder DIR] [--out DIR] [--file RECORDING]\n"
    "Plays SCRIPT, a script of user actions, against the whole program without a\n"
    "display (docs/scenarios.md). Exits with the program's exit code, or with 1\n"
    "and a line \"SCENARIO FAILED: ...\" when a step cannot be done.\n"
    "  --program-folder DIR  the folder of the settings and state files (default: a\n"
    "                        fresh temporary folder, removed when the run ends)\n"
    "  --out DIR             where relative paths of the script go (default: the\n"
    "                        current folder)\n"
    "  --file RECORDING      the command-line recording, opened at start-up\n"
    "  -h, --help            print this text\n";

// Walks the words once from left to right and stops at the first one it refuses; `line` then keeps
// what was read before it.
bool parse_command_line(const std::vector<std::string>& words, CommandLine& line, std::string& error) {
  line = CommandLine{};
  // Looked for ahead of everything else, so "--out --help" asks for the usage instead of failing
  // for a missing value. The script stays empty then, so a caller must test `help` before using
  // the paths.
  if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return w == "-h" || w == "--help"; })) {
    line.help = true;
    return true;
  }
  // Each option is paired with the field it fills, so one table serves both to recognise a word
  // and to store its value.
  const std::pair<const char*, std::string CommandLine::*> options[] = {
      {"--program-folder", &CommandLine::program_folder}, {"--out", &CommandLine::out}, {"--file", &CommandLine::file}};
  // A flag rather than a test of line.script, because an empty word also counts as the script.
  bool have_script = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty() || w[0] != '-') {
      if (have_script) {
        error = "one script at a time: " + line.script + " and " + w;
        return false;
      }
      line.script = w;
      have_script = true;
      continue;
    }
    // The whole word must match: "--out=dir" is an unknown option.
    const auto option = std::find_if(std::begin(options), std::end(options), [&](const auto& o) { return w == o.first; });
    if (option == std::end(options)) {
      error = "unknown option " + w;
      return false;
    }
    // The next word is the value, unless there is none or it is one of
    // the options itself.
    const bool value_given = i + 1 < words.size() && !words[i + 1].empty() &&
                             std::none_of(std::begin(options), std::end(options),
                                          [&](const auto& o) { return words[i + 1] == o.first; });
    // "--out --file x" fails here for --out, while "--out -x" takes "-x" as the folder.
    if (!value_given) {
      error = w + " needs a value";
      return false;
    }
    // Stepping past the value keeps it from being read as the script. A repeated option
    // overwrites: "--out a --out b" leaves b.
    line.*(option->second) = words[++i];
  }
  if (!have_script) {
    error = "no script given";
    return false;
  }
  return true;
}

// Reports only the first obstacle, the script's before the folders'; line.file is not looked at
// here.
bool check_command_line_paths(const CommandLine& line, std::string& error) {
  error = unreadable_file(line.script);
  if (!error.empty()) return false;
  const std::pair<const char*, const std::string*> folders[] = {{"--program-folder", &line.program_folder},
                                                                {"--out", &line.out}};
  for (const auto& [option, value] : folders) {
    // Not given: main falls back to a temporary program folder, or to the current folder for
    // --out.
    if (value->empty()) continue;
    const std::string why = folder_in_the_way(*value);
    if (!why.empty()) {
      error = std::string(option) + " " + *value + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace scenario
