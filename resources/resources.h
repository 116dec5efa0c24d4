// The program's resources: dialog templates (resources/dialogs/*.dlg) and
// the string table (resources/strings/*.str), embedded at build time.
#pragma once

#include <string>

namespace resources {

// Parses and registers every dialog template; returns the number loaded.
// A template that does not parse is reported on the run log and skipped.
int register_dialog_templates();
// A string-table entry by id ("" when there is none).
std::string load_string(int id);
// The same entry for a multi-line edit box: each "\n" of the table
// becomes a line break (CR LF); "" when there is none.
std::string help_text(int id);

}  // namespace resources
