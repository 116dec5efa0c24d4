// Loading of the embedded dialog templates and string table.
#include "resources.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/dialog.h"
#include "platform/run_log.h"

// Parses the dialog templates and string files held as arrays of text, and serves strings by id.
// The dialog routines parse their texts again at each call, and registration hands the results to
// the platform layer. The string files are parsed once, at the first lookup, into a table that
// later lookups share; help_text works on what load_string returns.
extern const char* const bw_dialog_texts[];
extern const std::size_t bw_n_dialog_texts;
extern const char* const bw_string_texts[];
extern const std::size_t bw_n_string_texts;

namespace resources {

int register_dialog_templates() {
  int n = 0;
  for (std::size_t i = 0; i < bw_n_dialog_texts; ++i) {
    platform::DialogTemplate t;
    std::string error;
    if (!platform::parse_dialog_template(bw_dialog_texts[i], t, error)) {
      platform::run_log_write("Dialog template " + std::to_string(i + 1) + " not loaded: " + error);
      continue;
    }
    platform::register_dialog_template(std::move(t));
    ++n;
  }
  return n;
}

std::vector<int> repeated_dialog_template_ids() {
  std::map<int, int> seen;
  std::vector<int> repeated;
  for (std::size_t i = 0; i < bw_n_dialog_texts; ++i) {
    platform::DialogTemplate t;
    std::string error;
    // Testing for exactly 2 lists an id once however often it recurs: counts 1, 2, 3 give one
    // entry.
    if (platform::parse_dialog_template(bw_dialog_texts[i], t, error) && ++seen[t.id] == 2) repeated.push_back(t.id);
  }
  return repeated;
}

// String files hold entries "ID text..." where the text runs to the next
// line that starts with a number followed by a blank; "\n" in the text is a
// line break.
struct StringTable {
  std::map<int, std::string> texts;
  std::vector<int> repeated;  // ids defined more than once, in the order met
};

static const StringTable& string_table_with_repeats() {
  static StringTable st;
  static std::once_flag once;
  // Concurrent first callers wait here until the table is complete; nothing changes it afterwards,
  // so reads need no lock.
  std::call_once(once, [] {
    auto& table = st.texts;
    for (std::size_t i = 0; i < bw_n_string_texts; ++i) {
      std::istringstream in(bw_string_texts[i]);
      std::string line;
      int id = -1;
      std::string text;
      // Stores the entry gathered so far. It must run both when a new entry starts and after the
      // last line, since nothing else marks an entry's end; before the first entry id is -1 and
      // nothing is stored.
      auto flush = [&] {
        if (id >= 0) {
          while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
          // emplace leaves an existing text in place, so the first definition wins; an id defined
          // three times is listed twice.
          if (!table.emplace(id, text).second) st.repeated.push_back(id);
        }
      };
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Comment lines are dropped even inside an entry, so a continuation line cannot begin with
        // '#'.
        if (!line.empty() && line[0] == '#') continue;
        size_t sp = line.find(' ');
        // Only digits may precede the first blank: "12 Open" starts entry 12, while "12a Open"
        // continues the current one.
        bool starts_entry = sp != std::string::npos && sp > 0 &&
                            line.find_first_not_of("0123456789") == sp;
        if (starts_entry) {
          flush();
          id = std::stoi(line.substr(0, sp));
          text = line.substr(sp + 1);
        } else if (id >= 0) {
          text += "\n" + line;
        }
      }
      flush();
    }
  });
  return st;
}

static const std::map<int, std::string>& string_table() { return string_table_with_repeats().texts; }

std::vector<int> repeated_string_ids() { return string_table_with_repeats().repeated; }

std::string load_string(int id) {
  auto& t = string_table();
  auto it = t.find(id);
  return it == t.end() ? std::string() : it->second;
}

std::string help_text(int id) {
  const std::string text = load_string(id);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace resources
