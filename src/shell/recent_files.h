// The recent-file list shown at the end of the File menu: up to ten paths,
// entry 1 the most recent, kept in bw.ufl in the program folder.
#pragma once

#include <cstdint>
#include <string>

#include "shell/bounded_array.h"

extern FixedTable<std::string, 1, 10> recent_files;  // 256-byte paths
extern int32_t n_recent_files;
extern int32_t max_recent_files;

// Fills n_recent_files and recent_files from bw.ufl (start-up).
void read_recent_file_list();
// File menu command for entry k (1..10).
void open_recent_file(int32_t k);
