// Temporary stand-ins until the recent-file list lands: the list is empty.
// TODO(opening): replace with the recent-file list and its file bw.ufl.
#include "platform/platform.h"
#include "shell/recent_files.h"

FixedTable<std::string, 1, 10> recent_files;
int32_t n_recent_files = 0;
int32_t max_recent_files = 10;

void read_recent_file_list() { n_recent_files = 0; }

void open_recent_file(int32_t k) {
  platform::run_log_write("Recent file " + std::to_string(k) + " is not available yet");
}
