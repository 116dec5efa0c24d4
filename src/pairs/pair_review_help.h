// The help window of the pair review dialogs: a heading and a text from
// the string table in the small help dialog.
#pragma once

#include <string>

void show_pair_review_help(const std::string& title, const std::string& heading, int entry);
