// File > Open work file and File > Save work file (with their toolbar
// buttons "Open a work file" and "Save work file"): load a work file onto
// the recording in memory, or save the whole sorting state beside it.
#pragma once

#include <string>

void open_work_file_menu();
void save_work_file_menu();

// The name Save work file proposes: the recording's path with ".wrk" in
// place of its extension.
std::string proposed_work_file_name();
