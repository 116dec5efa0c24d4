// Opening a named recording without a dialog (command line, recent files,
// restores).
#pragma once

#include <string>

// Opens the file when it exists; `exists` says whether it does.
void open_recording_file(const std::string& name, bool& exists);
