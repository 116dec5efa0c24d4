// Help texts of the pair review dialogs.
#include "pairs/pair_review_help.h"

#include "platform/platform.h"
#include "resources.h"

void show_pair_review_help(const std::string& title, const std::string& heading, int entry) {
  platform::Dialog h;
  if (!h.init(173)) return;
  h.set_title(title);
  h.set_text(1005, heading);
  const std::string text = resources::load_string(entry);
  // Line breaks of the string table become the edit's line breaks.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  h.set_text(1004, out);
  h.run_modal();
}
