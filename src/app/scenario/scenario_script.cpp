// Scenario script parser.
#include "app/scenario/scenario_script.h"

#include <set>
#include <sstream>

namespace scenario {

// Splits the text into lines and each line into words, making the first word a step's verb and the
// rest its arguments. The verb must be in the fixed list here; the number and content of the
// arguments are not checked. Parsing stops at the first bad line and names it in error. Steps are
// appended to the caller's vector, so those read before the bad line stay in it.
bool parse_script(const std::string& text, std::vector<Step>& steps, std::string& error) {
  static const std::set<std::string> verbs = {
      "start", "menu",   "command", "toolbar",  "answer",   "file",       "dialog",     "set",
      "type", "select", "press", "press-at-log", "close",   "double-click", "wait-log", "expect-log", "expect-no-log", "wait-idle", "wait-enabled", "expect-disabled", "save-png",
      "sleep", "write-events", "write-recording", "write-clusters", "write-demo", "write-text", "write-moved-plx",
      "write-templates",
      "write-settings", "write-pairs", "write-marks", "write-comments", "write-summary", "compare", "expect-differ",
      "autosave", "crash", "mouse", "hold-state", "release-state", "release-state-later", "release-state-when-wanted",
      "colour", "expect-control", "expect-refused", "expect-title", "expect-closed", "save-dialog-png", "expect-file", "close-window", "expect-score",
      "wheel", "activate", "move-window"};
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    // getline removes just the newline, so with CR LF line ends the last word would otherwise keep
    // the '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    Step s;
    s.line = n;
    std::vector<std::string> words;
    size_t i = first;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= line.size()) break;
      std::string w;
      // A quote counts only at the start of a word: a"b is one plain word, while "a b"c gives the
      // two words a b and c.
      if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) {
          error = "line " + std::to_string(n) + ": unterminated quote";
          return false;
        }
        w = line.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
      }
      words.push_back(w);
    }
    // words has at least one entry here, because first points at a non-blank character.
    s.verb = words[0];
    s.args.assign(words.begin() + 1, words.end());
    if (!verbs.count(s.verb)) {
      error = "line " + std::to_string(n) + ": unknown step \"" + s.verb + "\"";
      return false;
    }
    steps.push_back(std::move(s));
  }
  return true;
}

}  // namespace scenario
