// The program's resources: dialog templates (resources/dialogs/*.dlg) and
// the string table (resources/strings/*.str), embedded at build time.
#pragma once

#include <string>
#include <vector>

namespace resources {

// Parses and registers every dialog template; returns the number loaded.
// A template that does not parse is reported on the run log and skipped.
int register_dialog_templates();
// Ids that more than one dialog template carries (a later one would replace
// an earlier one when registered): none should be.
std::vector<int> repeated_dialog_template_ids();
// A string-table entry by id ("" when there is none).
std::string load_string(int id);
// Ids that more than one entry of the string files defines (the first
// definition met is the one kept): each id has one text, so none should be.
std::vector<int> repeated_string_ids();
// The same entry for a multi-line edit box: each "\n" of the table
// becomes a line break (CR LF); "" when there is none.
std::string help_text(int id);

}  // namespace resources
