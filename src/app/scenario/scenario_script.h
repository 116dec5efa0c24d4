// Parsing of scenario scripts: one step a line, words separated by blanks,
// double quotes around words with blanks, '#' starts a comment line.
#pragma once

#include <string>
#include <vector>

namespace scenario {

struct Step {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

bool parse_script(const std::string& text, std::vector<Step>& steps, std::string& error);

}  // namespace scenario
