// Help pages: the getting-started page and the help page, HTML files that
// ship with the program, opened in the desktop's web browser.
#pragma once

#include <string>

// Opens bw_getting_started.htm (from the program folder, else from the
// folder of the program's executable) with the desktop's URL handler;
// when nothing can open it, a message box says so.
void show_getting_started();
// Opens bw_help.htm of the program folder the same way; the result is not
// examined.
void show_help_file();

// The file:// URL of an absolute path (characters outside the unreserved
// set and '/' percent-encoded, so blanks and quotes reach the browser as
// part of one path).
std::string file_url(const std::string& path);
// The page to open: program_folder/name when it exists, else the copy
// beside the executable when that exists, else program_folder/name.
std::string help_page_path(const std::string& name);
